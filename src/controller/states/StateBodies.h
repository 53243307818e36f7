#pragma once
// The native bodies of the movement states, by family, and the rows that
// register them under their state and event names. Helpers the families
// share sit here too.

#include "controller/core/StateMachine.h"

class APawn;
class APlayerController;
struct FNativeFunctionRow;

// Each family's rows (states/*.cpp); RegisterMovementStates adds them all.
const FStateBodyRow* GetWalkingStateRows(int32_t& Count);
const FStateBodyRow* GetWalkToStateRows(int32_t& Count);
const FStateBodyRow* GetRollLandingStateRows(int32_t& Count);
const FStateBodyRow* GetSprintDroneStateRows(int32_t& Count);
const FStateBodyRow* GetTwoHandedStateRows(int32_t& Count);
const FStateBodyRow* GetInTheAirStateRows(int32_t& Count);
const FNativeFunctionRow* GetInTheAirNativeRows(int32_t& Count);
const FStateBodyRow* GetPlayerTickRows(int32_t& Count);
const FStateBodyRow* GetRoundStartStateRows(int32_t& Count);
const FStateBodyRow* GetBinocularStateRows(int32_t& Count);
const FStateBodyRow* GetSpawnReadinessStateRows(int32_t& Count);
void RegisterMovementStates();

// The default movement: the pawn is asked for no move (neither a velocity
// for its physics nor a forced move for the searches to follow).
bool DefaultPawnMove(AController* Controller, const FStateEventArgs& Args);
// The floor and wall factor of a walk's acceleration: max(0.5, c^2) with c
// the sine between the push and the floor normal (or the wall's in-plane
// direction); a crouched spy's push is capped at 0.45.
void ShapeWalkAccel(APawn* Pawn, FVector& Accel, bool bCrouchCap);
// Whether slot Index of the pawn's mesh plays Sequence with a weight (or,
// with bTarget, a target weight) other than zero.
bool ChannelPlays(APawn* Pawn, int32_t Index, FName Sequence, bool bTarget);
// The pawn's horizontal speed.
float HorizontalSpeed(const APawn* Pawn);
// Half-width of the aim cone: the body turns back within it at most Rate a second.
void KeepBodyWithinAimCone(AController* Controller, int32_t AimYaw, float MaxAngleDeg, float Rate, float DeltaTime);
// The mercenary looks through the view rotation (the camera turns it).
void UpdateMercenaryLook(APlayerController* Player, float DeltaTime);
// Ends a walk-to (arrival, refusal, timeout): see WalkTo.cpp.
void CancelWalkTo(AController* Controller, bool bQuiet);
// Where the controller is the local viewer's, its progression counter
// Counter of group A counts one more.
void CountProgressA(AController* Controller, int32_t Counter);
// The walk-to starts from a walking state: fills nothing (the caller has), enters the side's walk-to state.
void StartWalkTo(AController* Controller);
// Stands when crouched and able to, then action 18 and the side's air state.
void JumpFromGround(AController* Controller, const char16_t* AirState);
// A jump from the ground when the pawn can stand: true when it jumped;
// a crouched pawn without room to stand drops the request.
bool JumpIfAble(AController* Controller, const char16_t* AirState);
// The start-speed hysteresis of the walks: a speed below the start speed
// (less the hysteresis) is 0; the hysteresis is 10 while walking, else 0.
float ApplyStartHysteresis(AController* Controller, APawn* Pawn, float Speed);
// The sprint's look-ahead yaw: the view yaw moved by the look input, in one turn.
int32_t SprintLookAheadYaw(int32_t ViewYaw, float Look);

// The takedown: whether the asker's pawn can take the knocked-out target
// down from where it stands (alive both, the target walking and held by no
// other, within MaxDist across and 30 units up or down as if both stood,
// nothing of the world between them); the first spy the controller can take
// down; and the start of the walk to it (false when there is none).
bool CanTerminateTarget(APawn* Target, AController* Asker, float MaxDist);
APawn* FindTakedownVictim(AController* C);
bool StartTakedown(AController* C);
// The server's answer to a takedown request (the walk-to spot or a
// refusal, the spy held and sent to its takedown state), the asking
// mercenary's handling of either answer, the knock-out of a spy whose
// mercenary is gone, and the blow (damage kind 11) that ends the takedown.
void AskPermissionToTerminate(AController* C, APawn* Target);
void OkToTerminateAtPos(AController* C, APawn* Target, const FVector& Pos, AActor* Base);
void CantTerminate(AController* C, APawn* Target);
void FailToTerminate(AController* C, APawn* Victim);
void KillTerminated(AController* C);
const FNativeFunctionRow* GetTakedownNativeRows(int32_t& Count);
const FStateBodyRow* GetTakedownStateRows(int32_t& Count);

// The mercenary's rail jump: the spot before a rail ahead of the view it can
// jump from where it stands, and the yaw of the jump (false when none); and
// the walking state's step that shows the hint or, with the grab button
// down, walks to the spot (true when the walk started).
bool FindMercRailJump(AController* C, FVector& OutPoint, int32_t& OutYaw);
bool UpdateMercRailJump(AController* C);

// The spy's traversals from the ground. CanReachWalkToPoint: whether the
// pawn's cylinder walks from From to To (within 0.1 squared across there is
// nothing to walk) and ends within 40 units of To's height. DetectRail: the
// rail ahead along Direction from the pawn (moved by Offset): it fills the
// walk-to record and the pawn's traversal element and answers the move type
// (21/22 a rail jump, 25-28 a rail escape; 0 none). ChooseSpyTraversal: on
// the interact request the candidate's walk-to starts (true when it did).
bool CanReachWalkToPoint(AController* C, const FVector& From, const FVector& To);
int32_t DetectRail(AController* C, const FVector& Offset, const FVector& Direction);
bool ChooseSpyTraversal(AController* C, float DeltaTime);

// DetectLedgeEscape: the floor edge ahead along Direction (from the pawn
// moved by Offset) that the spy can climb down from to hang below it: fills
// the walk-to record and the pawn's traversal element and answers the move
// type (11-16; 0 none). FindRailJump: the rail beside the spy's path that a
// jump with the stick released takes it over sideways onto the ledge below:
// 1 with the spot, the yaw and the move type (23 or 24), else 0.
// FindVaultTarget: the low obstacle ahead along Direction the running spy
// vaults: the spot before it and its element, the pawn's VaultHeight set.
// HasHyperCrouchClearance: room for the crawl cylinder on the floor at Point
// along Direction and back. TryHyperCrouchEntry: a crouched spy pushing
// into a low obstacle with room to crawl under it starts the crawl (true).
// FindFallLedge: the ledge a spy walking off an edge hangs from: its index
// (-1 none; the last that qualified), FallLedgeYaw written for it.
int32_t DetectLedgeEscape(AController* C, const FVector& Offset, const FVector& Direction);
// The low passage ahead: the face of an obstacle the spy's body meets square
// on within Reach along Direction, with room for the crawl under it. Entry is
// where the body meets the face, Yaw faces into the passage; the two shape
// flags tell whether the standing body has room on the floor beyond the face
// at the near (110) and the far (235) distance. DetectLowEscape turns it into
// a move type: 34 (room near and far, the crawl clear over 290) or 35 (its
// end hit late), 35 (far only, clear over 235), 33 (near only, clear over
// 110), 36 (no room: the crawl is entered; clear over 110); 0 none.
struct FLowPassage
{
    FVector Entry;
    int32_t Yaw = 0;
    bool bOpensFar = false;
    bool bOpensNear = false;
};
bool FindLowPassage(APawn* Pawn, const FVector& Origin, const FVector& Direction, float Reach, FLowPassage& Out);
int32_t DetectLowEscape(AController* C, const FVector& Offset, const FVector& Direction);
int32_t FindRailJump(AController* C, FVector& OutPoint, int32_t& OutYaw, uint8_t& OutMoveType);
bool FindVaultTarget(AController* C, const FVector& Direction, FVector& OutPoint, int32_t& OutElement);
bool HasHyperCrouchClearance(APawn* Pawn, const FVector& Point, const FVector& Direction);
bool TryHyperCrouchEntry(AController* C);
int32_t FindFallLedge(AController* C);
// The posture a rail jump is taken in: upright, since the walk to the jump's
// spot and the jump's animation both start standing (the rail is vaulted,
// not crawled under or hung from). A crouched pawn stands up first; with no
// room to stand it takes no rail jump (false).
bool TakeRailJumpPosture(AController* C);

// ControllerFlags bits of the movement states.
namespace CtrlFlag
{
inline constexpr uint32_t ForwardJump = 1u << 1;
inline constexpr uint32_t WalkToGranted = 1u << 4;
inline constexpr uint32_t GrabAnimPlaying = 1u << 5;
inline constexpr uint32_t CoopGranted = 1u << 7;
inline constexpr uint32_t WalkToDone = 1u << 10;
// The detectors that run on every tick, not only on the interact request.
inline constexpr uint32_t AutoDetectLowEscape = 1u << 11;
inline constexpr uint32_t AutoDetectLedgeEscape = 1u << 12;
inline constexpr uint32_t AutoDetectRail = 1u << 13;
} // namespace CtrlFlag

// Pawn flag bits the states read (the pawn's status word).
namespace PawnStatus
{
inline constexpr uint32_t OnFloor = 1u << 4;
inline constexpr uint32_t Rolling = 1u << 5;
inline constexpr uint32_t MayInteract = 1u << 9;
inline constexpr uint32_t RolledFromCrouch = 1u << 16;
inline constexpr uint32_t RollCrouchAsked = 1u << 19;
inline constexpr uint32_t LowEscape = 1u << 20;
inline constexpr uint32_t HasGrabCandidate = 1u << 25;
inline constexpr uint32_t Busy = 1u << 26;
} // namespace PawnStatus
