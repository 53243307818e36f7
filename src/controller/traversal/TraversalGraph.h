#pragma once
// What every traversal family shares: the animation-end table (which state
// follows the end of each transition's sequences), the leave-by-jump table
// (how a transition is left in the air), the hold states' graph, the pawn
// action ids, the animation channel queries, and the common steps of the
// families (grab entry, statistics on entry, the plain player tick, the
// crouch request). The tables are data walked by one function each; the
// families (ledge, ladder, ...) add the bodies that decide on input.

#include "controller/core/StateMachine.h"
#include "core/Names.h"
#include "core/math/Vector.h"

#include <cstdint>

class AController;
class APawn;
class APlayerController;
struct FNativeFunctionRow;

namespace Traversal
{
// Pawn action ids the traversal states send.
namespace Action
{
inline constexpr int32_t RailEscapeStand = 1;
inline constexpr int32_t ArriveStanding = 19;
inline constexpr int32_t TopLedgeClimbEnd = 20;
inline constexpr int32_t LedgeLetGo = 28;
inline constexpr int32_t LedgeClimbLow = 29;
inline constexpr int32_t LedgeClimb = 30;
inline constexpr int32_t LedgeClimbKind5 = 41;
inline constexpr int32_t LedgeClimbKind4 = 42;
inline constexpr int32_t LedgeClimbKind3 = 43;
inline constexpr int32_t HackRelease = 46;
inline constexpr int32_t HackTake = 47;
inline constexpr int32_t PipeVLetGo = 50;
inline constexpr int32_t PipeVSlideStart = 68;
inline constexpr int32_t PipeVSlideStop = 69;
inline constexpr int32_t PipeHLetGo = 71;
inline constexpr int32_t PipeHHalfTurn = 72;
inline constexpr int32_t PipeHToFourPoint = 77;
inline constexpr int32_t PipeHToFire = 78;
inline constexpr int32_t FourPointToHands = 79;
inline constexpr int32_t FourPointToFire = 80;
inline constexpr int32_t FourPointLetGo = 81;
inline constexpr int32_t FireToHands = 82;
inline constexpr int32_t PipeHFireLetGo = 83;
inline constexpr int32_t FourPointFireBack = 84;
inline constexpr int32_t FourPointFireLetGo = 85;
inline constexpr int32_t FenceJumpOff = 118;
inline constexpr int32_t SpecialMoveEnd = 152;
inline constexpr int32_t LedgeHoistShimmy = 171;
inline constexpr int32_t LadderJumpOff = 186;
inline constexpr int32_t LadderHalfTurnA = 187;
inline constexpr int32_t LadderHalfTurnB = 188;
inline constexpr int32_t LadderSlide = 191;
inline constexpr int32_t ZipLineLetGo = 201;
inline constexpr int32_t ZipLineSpeedStart = 203;
inline constexpr int32_t ZipLineSpeedEnd = 204;
inline constexpr int32_t ZipLineBrakeStart = 205;
inline constexpr int32_t ZipLineBrakeEnd = 206;
inline constexpr int32_t StandUpright = 297;
inline constexpr int32_t StandCrouched = 298;
inline constexpr int32_t TransitionCrouch = 300;
inline constexpr int32_t LeavePipeFire = 370;
} // namespace Action

// --- The animation-end table ------------------------------------------------------

// What follows a group of a state's sequences.
enum class ENext : uint8_t
{
    State,      // Next
    SpyIsOne,   // SpyWalking when IsSpy is 1, else MercWalking
    SpyNotZero, // SpyWalking when IsSpy is not 0, else MercWalking
    NoChange,   // the state's own step decides (no state change here)
    Custom,     // the state's own step decides the next state
};

struct FAnimEndGroup
{
    uint8_t Count = 0; // sequences of the group (0: unused group)
    ENext Kind = ENext::State;
    const char16_t* Next = nullptr;
};

// Extra steps of a row, in this order before the state change.
namespace AnimEndStep
{
inline constexpr uint8_t CountRailEscape = 1u << 0; // statistics A13, before the role test
inline constexpr uint8_t ClearsTarget = 1u << 1;    // the pawn's target element = -1
inline constexpr uint8_t PipeForwardMove = 1u << 2; // the pipe family's forward move request
inline constexpr uint8_t AuthorityOnly = 1u << 3;   // only the authority runs the row
} // namespace AnimEndStep

// One transition state: its sequences (by group, in the order the pawn's
// TraversalAnims row holds them) and what follows them. Family: the part of
// the traversal work that owns the state (the row is registered by the
// generic walker only for the families marked generic).
struct FAnimEndRow
{
    const char16_t* State;
    uint8_t Family;
    FAnimEndGroup Groups[2];
    uint8_t Steps = 0;
    bool bTestsNode = false; // compares NodeName with "RootNode" (its family's own body)
};

// The families of the traversal states.
namespace Family
{
inline constexpr uint8_t Fence = 1, Ledge = 2, Ladder = 3, PipeH = 4, PipeV = 5, ZipLine = 6, Fall = 7, Interest = 8;
} // namespace Family

const FAnimEndRow* AnimEndRows(int32_t& Count);
// The row of a state (its index in the table through OutIndex), or null.
const FAnimEndRow* FindAnimEndRow(FName State, int32_t* OutIndex = nullptr);
// Which sequence of the state's row SeqName is (0-based over all groups) and
// its group; -1 when the pawn's row does not list it. None never matches.
int32_t MatchAnimEndSequence(const APawn* Pawn, int32_t RowIndex, FName SeqName, int32_t& OutGroup);
// The state a row's group leads to for a controller of that side (None for
// NoChange and Custom, and for a row or group outside the table).
FName AnimEndNextState(uint8_t IsSpy, int32_t RowIndex, int32_t Group);

// The animation-end transition: on the deciding side, channel 0, with a
// pawn, the state's row: a listed sequence runs the row's steps and changes
// state (Custom groups call OnCustom with the sequence's group). Returns
// whether the sequence was one of the state's.
using FCustomAnimEnd = void (*)(AController* C, int32_t Group, int32_t Sequence);
bool RunAnimEnd(AController* C, const FStateEventArgs& Args, FCustomAnimEnd OnCustom = nullptr);

// --- The leave-by-jump table ---------------------------------------------------------

enum class ETrigger : uint8_t
{
    Bit0,      // InputStateFlags bit 0
    Bit1,      // InputStateFlags bit 1
    Jump,      // RequestJump
    Profile,   // bit 0 under control scheme 1, else RequestJump; nothing without a profile
    RailJump,  // Profile, and channel 0 at least 0.3 through its sequence
    Family,    // the family's own test (passed in)
};

namespace LeaveRecord
{
inline constexpr uint16_t Time = 1u << 0;          // LeaveTime, request bits 5 and 6 cleared
inline constexpr uint16_t LeftCurrent = 1u << 1;   // last left element = the current one
inline constexpr uint16_t LeftTarget = 1u << 2;    // last left element = the target one
inline constexpr uint16_t Location = 1u << 3;      // where it was left
inline constexpr uint16_t Height = 1u << 4;        // LeaveHeight
inline constexpr uint16_t ClearTarget = 1u << 5;   // target element = -1
inline constexpr uint16_t EscapeElement = 1u << 6; // on an element: left current, height = its start's Z
} // namespace LeaveRecord

enum class EAirState : uint8_t
{
    Spy,     // SpyInTheAir
    BySpyIsOne, // SpyInTheAir when IsSpy is 1, else MercInTheAir
};

struct FLeaveRow
{
    const char16_t* States[4];
    ETrigger Trigger;
    bool bCrouchCheck;
    bool bNeedsLeaveAllowed;
    uint16_t Records;
    int32_t Action;
    EAirState Next;
    bool bEndsTick;
};

const FLeaveRow* LeaveRows(int32_t& Count);
const FLeaveRow* FindLeaveRow(FName State);
// The row's trigger as this tick's requests set it (FamilyTrigger for ETrigger::Family).
bool LeaveTriggered(const AController* C, const FLeaveRow& Row, bool FamilyTrigger = false);
// Leaves by jump when the row's trigger, the crouch check and LeaveAllowed
// pass: records, action, the air state. True when it left.
bool TryLeaveByJump(AController* C, const FLeaveRow& Row, bool FamilyTrigger = false);

// --- The hold states' graph ----------------------------------------------------------

// A hold state and the transitions its own natives start.
struct FHoldRow
{
    const char16_t* State;
    uint8_t Family;
    const char16_t* Next[5];
};
const FHoldRow* HoldRows(int32_t& Count);

// --- Channel queries (the pawn's channel set) ---------------------------------------

// The sequence on channel N (None when missing or empty).
FName ChannelAnimName(const APawn* Pawn, int32_t Channel);
// The sequence's length in seconds (1 without a channel, 0 without a sequence).
float ChannelRate(const APawn* Pawn, int32_t Channel);
// The total root motion of the channel's sequence; false without one.
bool ChannelQuery(const APawn* Pawn, int32_t Channel, FVector& OutMotion);
// Play position 0..1 (0 without a channel).
float ChannelPosition(const APawn* Pawn, int32_t Channel);
// Whether channel 0 plays one of the given sequences (None never counts).
bool ChannelPlaysAny(const APawn* Pawn, int32_t Channel, const FName* Names, int32_t Count);

// --- Common steps ---------------------------------------------------------------------

// The profile's control scheme; -1 without a profile.
int32_t ProfileControlScheme();
// Camera mode of a grab (0: none) and fall damage when the authority's pawn was falling.
void GrabEntry(AController* C, uint8_t CameraMode, bool bFallDamage);
// Statistics: group A or E counter for the local human player.
void CountEntry(AController* C, int32_t Group, int32_t Counter);
// LeaveHeight = the level's offset + Z.
void SetLeaveHeight(AController* C, float Z);
// The crouch request during a transition (action 300).
void CrouchRequest(AController* C);
// The crouch check of a leave: true when the pawn may stand (or stands).
bool CrouchCheckPasses(APawn* Pawn);
// The view update (default limits) and PawnMove.
void ViewUpdate(AController* C, float Dt);
void RaisePawnMove(AController* C, float Dt);
bool PlainPlayerTick(AController* C, const FStateEventArgs& Args);
// Leaving by jump by the state's row; unless that ended the tick, the plain tick.
bool LeaveThenTick(AController* C, const FStateEventArgs& Args);
// The animation-end transition without steps of the state's own.
bool AnimEndBody(AController* C, const FStateEventArgs& Args);
// Sets the pawn's movement request (the element's own axes) and clears bCycleDone.
void SetMoveRequest(APawn* Pawn, const FVector& Request);

// Stepping onto an element from above, a button pressed: whether it is the
// one that leaves by jumping (bit 0 without a profile or under control
// scheme 1; otherwise the jump button over ground, bit 0 over a drop).
bool FromTopLeaveTrigger(AController* C, uint32_t ProbeTraceFlags);
// Stepping back off an element's top onto the floor when the stick asks for
// back and there is floor below: records, the stand-up action, the walking
// state (a mercenary's view levelled when asked). True when it stepped off.
bool StepBackOntoFloor(AController* C, float BackThreshold, bool bLevelMercView);

// --- The pipe families' shared values ------------------------------------------------------

// GroundControl times the pawn class's pipe speed factor (1 when it names none).
float PipeSpeedFactor(APawn* Pawn);
// Whether the pawn is blocked on its pipe (its class's flag; false when it has none).
bool PipeBusy(APawn* Pawn);
// The hands grip's forward request (the grab and the transfers that end on a pipe).
void PipeForwardRequest(AController* C);

// The view's yaw limits while firing from a horizontal pipe, relative to the
// pawn's yaw, from what the traces round the pawn hit: straight ahead, beside
// it ahead, straight behind and beside it behind.
struct FAimYawLimits
{
    int32_t Min = 0;
    int32_t Max = 0;
};
struct FPipeFireTraces
{
    bool bFront = false, bFrontSide = false, bBack = false, bBackSide = false;
};
// One contiguous interval on the side the view faces (ViewYawOffset: the
// view's yaw minus the pawn's; 0 counts as the negative side).
FAimYawLimits PipeFireYawLimits(const FPipeFireTraces& Traces, int32_t ViewYawOffset);

// Fills the pawn's TraversalAnims rows from its own sequence settings (the
// sequences its traversal actions play); rows without settings stay None.
void FillTraversalAnims(APawn& Pawn);

// The state rows and native rows of the traversal work.
const FStateBodyRow* GetStateRows(int32_t& Count);
const FNativeFunctionRow* GetNativeRows(int32_t& Count);
// The families' own rows (one file each).
const FStateBodyRow* GetLedgeStateRows(int32_t& Count);
const FStateBodyRow* GetLadderStateRows(int32_t& Count);
const FStateBodyRow* GetFenceStateRows(int32_t& Count);
const FStateBodyRow* GetPipeHStateRows(int32_t& Count);
const FStateBodyRow* GetPipeVStateRows(int32_t& Count);
const FStateBodyRow* GetZipLineStateRows(int32_t& Count);
const FNativeFunctionRow* GetLedgeNativeRows(int32_t& Count);
const FNativeFunctionRow* GetLadderNativeRows(int32_t& Count);
const FNativeFunctionRow* GetFenceNativeRows(int32_t& Count);
const FNativeFunctionRow* GetPipeHNativeRows(int32_t& Count);
const FNativeFunctionRow* GetPipeVNativeRows(int32_t& Count);
const FNativeFunctionRow* GetZipLineNativeRows(int32_t& Count);
} // namespace Traversal
