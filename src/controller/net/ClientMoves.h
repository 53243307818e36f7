#pragma once
// Client moves and position correction. The owning client moves its own
// pawn at once with the full movement physics and reports each interval of
// movement to the server (at most one report per 0.03 s of moving time, plus
// one at each change of base). The server checks a report by replaying the
// reported displacement through the pawn's physics, corrects the client when
// the two disagree by more than 20 units, and leaves the smoothing record
// that its pawn tick follows (the pawn's move toward the reported place).
// Repeated failed corrections escalate to a forced check and then to a
// full resynchronisation.
//
// The per-controller records of this work live beside the controllers (a
// side table keyed by the controller); the smoothing record the pawn's tick
// reads is the player controller's own (PendingMove* fields).

#include "core/math/Rotator.h"
#include "core/math/Vector.h"

#include <cstdint>
#include <string>

class AActor;
class APawn;
class APlayerController;
class UObject;

namespace ControllerNet
{
// Bits of APlayerController::PlayerControllerFlags.
inline constexpr uint32_t PCF_ForcePositionCheck = 1u << 21;
inline constexpr uint32_t PCF_ResyncRequested = 1u << 22;
inline constexpr uint32_t PCF_SyncAcknowledged = 1u << 23;

// Client time after which the server's copy, still in another physics mode
// than its client's walking or falling reports, takes the client's mode.
inline constexpr float ModeDisagreementLimit = 0.5f;
// How far from the server's copy a client's place may be for the copy to
// take it: half a second of running and a margin. A report farther off is
// still only dropped, so a client cannot move its pawn anywhere by claiming
// a walk while the server holds it on an element.
inline constexpr float ModeTakeOverDistance = 256.0f;

// Bits of a report's MoveFlags: the base is set, the physics-change actor
// is set, the pawn's controller-input bit.
inline constexpr uint32_t ReportFlag_Based = 1u << 0;
inline constexpr uint32_t ReportFlag_PhysicsChangeActor = 1u << 1;
inline constexpr uint32_t ReportFlag_ControllerInput = 1u << 2;
// How long after a change of physics mode a report still names the actor
// the pawn's script recorded with it (seconds).
inline constexpr float PhysicsChangeActorWindow = 0.51f;

// The largest error (squared units) a check leaves uncorrected.
inline constexpr float MaxPositionErrorSquared = 400.0f;
// Moving time a client gathers before it reports.
inline constexpr float MoveReportInterval = 0.03f;
// The server's time stamp after a resynchronisation: every report is old
// until the client acknowledges.
inline constexpr float ResyncTimeStamp = 1e12f;
// How far across a teleport of the server's own making must carry a remote
// player's pawn for its client to be made to take the server's place: beyond
// what one slow frame of following the client's reports moves it.
inline constexpr float ServerPlacementReach = 64.0f;
// How long the server waits for a report from the place it corrected its
// client to before it sends the correction again.
inline constexpr float PlacementRetryTime = 0.5f;
// How many times it sends it again before it resynchronises the client.
inline constexpr int32_t PlacementRetriesBeforeResync = 4;

// The client's move accumulator.
struct FPendingMove
{
    float Delta = 0.0f;
    FVector Displacement;
    FVector Location; // relative to Base when Base is set
    AActor* Base = nullptr;
    uint8_t Physics = 0;
};

// One report, as the server reads it from the call.
struct FClientMoveReport
{
    FVector PhysicsChangeLocation;
    FVector AimPoint;
    FVector Location;
    FVector Velocity;
    AActor* Base = nullptr;
    AActor* PhysicsChangeActor = nullptr;
    float TimeStamp = 0.0f;
    float DeltaTime = 0.0f;
    float PhysicsChangeTime = 0.0f;
    int32_t PawnYaw = 0;
    int32_t ViewPitch = 0;
    int32_t ViewYaw = 0;
    uint8_t Physics = 0;
    uint8_t Posture = 0;
    uint8_t PreviousPhysics = 0;
    uint8_t PhysicsChangePosture = 0;
    uint32_t MoveFlags = 0;
};

// What this work keeps for one player controller, on either side.
struct FMoveState
{
    // The client's side.
    FPendingMove PendingMove;
    FPendingMove CurrentFrameMove;
    FVector FrameStartLocation;
    uint8_t MissCount = 0;
    float FailureTimer = -1.0f;
    float LastCorrectionTime = 0.0f;
    uint8_t ResyncState = 0;
    FVector ResyncLocation;
    FRotator ResyncRotation;
    bool bPossessionNoted = false; // the client's controller took its body
    // The server's side.
    bool bTellStateWhenBound = false; // the client missed its state: no connection yet
    bool bServerSeen = false;         // ServerSeenLocation holds a place
    FVector ServerSeenLocation;       // where the server last saw the pawn between moves of its own making
    bool bAwaitingPlacement = false;  // the client was corrected to a place of the server's, no report from there yet
    float PlacementSentTime = 0.0f;   // server level time that correction went out
    int32_t PlacementRetries = 0;     // corrections sent again since the placement
    float ServerClientTime = 0.0f;
    int32_t SameFrameMoveCount = 0;
    float ClientSpeedEstimate = 0.0f;
    float LastPositionCheckTime = 0.0f;
    float LastMoveTimeStamp = 0.0f;
    float LastMoveReceiveTime = 0.0f;
    float MoveCatchUpTime = 0.0f;
    float MismatchSince = -1.0f; // client time of the first report in another mode; -1: none
    FVector SmoothOffset;
    FVector ReportedVelocity;
    FVector ReportedLocation;
    FVector PositionError;
    int32_t SmoothPitchTarget = 0, SmoothPawnYawTarget = 0, SmoothYawTarget = 0;
    int32_t SmoothPitchStart = 0, SmoothPawnYawStart = 0, SmoothYawStart = 0;
    // Counts for the checks and the tests.
    int32_t Accepted = 0;    // reports that reached the check
    int32_t Refused = 0;     // reports refused as malformed (non-finite, no duration)
    int32_t Corrections = 0; // ErrorOnPosition calls sent (server) or applied (client)
    int32_t Resyncs = 0;     // resynchronisations sent (server) or received (client)
    int32_t Placements = 0;  // teleports of the server's making sent to the client as its place
};

// The record of a controller (made on first use; a new pawn starts it afresh).
FMoveState& MoveStateOf(APlayerController* Controller);
// Forgets every record (tests, level change).
void ResetMoveStates();

// The client's tick of its own pawn after the player tick: the physics step
// framed by the move record, then the accumulation and sending.
void TickOwnPawn(APlayerController* Controller, float DeltaSeconds);
// What follows the physics step of a local player's pawn, wherever the step
// ran (a client's own-pawn tick, or the authority's pawn tick): the state's
// PostPhysics event, then the pawn's view angles. False when the event left
// the player without that pawn (nothing more is done for it this frame).
bool AfterOwnPawnPhysics(APlayerController* Controller, APawn* Pawn, float DeltaSeconds);
// The pawn's view angles on the player's own machine, once a frame: a
// mercenary's from the controller's ViewRotation, a spy's from its camera
// record (CameraYaw, CameraPitch). A client's own pawn takes them after its
// move; the authority's local player after its state's tick and again after
// its pawn's physics step.
void TakePlayersView(const APlayerController* Controller, APawn* Pawn);
// The report of a client's gathered interval (its pawn's values now, the
// interval's time, place and displacement); empty without a pawn or time.
FClientMoveReport BuildMoveReport(APlayerController* Controller, const FPendingMove& Move, float TimeStamp);
// The two halves of the frame's move record around the pawn's physics step.
void BeginFrameMove(APlayerController* Controller);
void EndFrameMove(APlayerController* Controller, float DeltaSeconds);

// The server's acceptance of one report.
void AcceptClientMove(APlayerController* Controller, const FClientMoveReport& Report);
// Whether a report can be checked at all: every float finite and an interval
// of positive length (a peer's garbage must not reach the pawn's physics).
bool IsSaneReport(const FClientMoveReport& Report);
// The client's correction (PositionError is the server's error times 10).
void ApplyPositionError(APlayerController* Controller, float TimeStamp, const FVector& PositionError);
// The escalation: the client's request (true: resynchronise now; false:
// force the next check), the server tick's handling of its flags, the
// client's receipt of the resynchronisation and the server's receipt of
// the acknowledgement.
void NotePlayerNeedsReinit(APlayerController* Controller, bool bReinit);
void TickServerEscalation(APlayerController* Controller);
void ReceiveResynchronize(APlayerController* Controller, uint8_t PawnState, const FVector& Location,
                          const FRotator& Rotation, int32_t CurrentGE, uint8_t WeaponLoaded, bool bIsCrouched);
void NotePlayerIsSynchronized(APlayerController* Controller, float TimeStamp);
// The server's own placement of a remote player's pawn (a teleport it made
// itself: a console or script placement, a respawn's) while the client
// decides the pawn's moves: the client's reports would pull the server's
// copy back where they say, so the client is corrected (ErrorOnPosition)
// from its last reported place to the server's, and no report or action of
// it is followed until a report comes from there (AwaitsPlacement, which
// sends the correction again when none came in time). True when it was
// sent. NoteServerSeen keeps the pawn's place as one of the client's own
// making (its reports, its actions).
bool TakeServerPlacement(APlayerController* Controller);
bool AwaitsPlacement(APlayerController* Controller, const FClientMoveReport& Report);
void NoteServerSeen(APlayerController* Controller);

// The process-wide receive statistics of the debug display.
struct FMoveReceiveEntry
{
    float ReceiveTime = 0.0f;
    int32_t LostMoves = 0;
    uint8_t InOrder = 1;
    uint8_t SameFrame = 0;
    uint8_t Dropped = 0;
};
struct FMoveReceiveStats
{
    static constexpr int32_t Size = 300;
    FMoveReceiveEntry Entries[Size];
    int32_t Tail = 0;
    int32_t Head = 0;
    int32_t OutOfOrder = 0;
    int32_t SameFrame = 0;
    int32_t Lost = 0;
    int32_t Dropped = 0;

    // A new entry at the head; the oldest leaves when the ring is full.
    FMoveReceiveEntry& Add(float ReceiveTime);
    // Entries older than 3 s leave from the tail.
    void Expire(float Now);
    int32_t Count() const { return (Head - Tail + Size) % Size; }
    // The debug line ("SendMovePkt/s ..."); percentages of no moves show 0.
    std::u16string DebugLine(float Now, bool bNewStcr);
};
FMoveReceiveStats& MoveReceiveStats();
void ResetMoveReceiveStats();

// The natives of the remote calls (registered by the controller work).
void execSendMoveToServer(UObject* Object, void* Params, void* Result, uint32_t* Bits);
void execErrorOnPosition(UObject* Object, void* Params, void* Result, uint32_t* Bits);
void execPlayerNeedsReinit(UObject* Object, void* Params, void* Result, uint32_t* Bits);
void execResynchronizePlayer(UObject* Object, void* Params, void* Result, uint32_t* Bits);
void execPlayerIsSyncronized(UObject* Object, void* Params, void* Result, uint32_t* Bits);
} // namespace ControllerNet
