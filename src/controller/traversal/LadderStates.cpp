// The ladder family: the hold state climbs, slides, turns round and jumps
// off on the player's requests; the grabs and exits end on their
// animations. A mercenary's camera is free on a ladder within limits
// around the pawn's facing; a spy's follows the ordinary view update. The
// pawn's ladder physics climbs from the move request (Z = climbing speed).

#include "controller/core/ControllerMath.h"
#include "controller/core/StateBodyNatives.h"
#include "controller/player/InputMapper.h"
#include "controller/traversal/TraversalGraph.h"
#include "core/MemoryStack.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/PawnTypes.h"
#include "engine/geometry/GeometryQueries.h"
#include "engine/level/Level.h"
#include "engine/level/LevelHits.h"
#include "object/objects/NativeTables.h"
#include "pawn/core/PawnPostures.h"
#include "pawn/movement/LadderChecks.h"
#include "pawn/movement/PawnSweeps.h"

#include <algorithm>
#include <cmath>

using namespace ControllerMath;

namespace Traversal
{
namespace
{
// Units for the Z request before scaling. OnLadder_PawnMove multiplies this one by the pawn's
// ground control and ladder speed scale, whereas SlideSpeed goes out unscaled.
constexpr float ClimbSpeed = 180.0f;
constexpr float SlideSpeed = 600.0f;
constexpr int32_t ClimbCycleChannel = 4;
constexpr uint8_t LadderCameraMode = 9;
constexpr uint8_t ClimbUpAllowed = 1u << 1;
constexpr uint8_t ClimbDownAllowed = 1u << 2;
constexpr uint32_t JumpOffBit = 1u << 5;
constexpr uint32_t SlideBit = 1u << 6;
// The mercenary's free look on a ladder, around the pawn's facing.
constexpr int32_t LadderYawLimit = 13000;
// Rotation units, 65536 to a full turn: the view may go about 44 degrees below the pawn's own
// pitch and about 71 degrees above it.
constexpr int32_t LadderPitchDown = -8000;
constexpr int32_t LadderPitchUp = 13000;
constexpr int32_t HalfTurnPitchDown = -3500;
constexpr float LookRate = 32.0f;
// Units per second, multiplied by the tick's length to give the step. A tick of 0.02 s gives a
// step of 1000 units.
constexpr float YawTurnRate = 50000.0f;

// Whether the pawn's current ladder lets it slide (asked every tick).
bool LadderAllowsSlide(const APawn* Pawn)
{
    // The level is tested first because the query takes it by reference.
    return Pawn->OwningLevel && GeometryElementAllowsSlide(*Pawn->OwningLevel, Pawn->iCurrentGE);
}

// The transition sequences during which OnLadder gives no control: both of
// the grab from the walk, the four of the grab from a fall, both of the
// half turn and six of the eight of the grab from the top.
bool PlaysLadderTransition(const APawn* Pawn)
{
    static constexpr struct
    {
        const char16_t* State;
        int32_t Count;
    } Sources[] = {{u"GrabLadder_FromWalk", 2}, {u"GrabLadder_FromFall", 4}, {u"OnLadder_HalfTurn", 2},
                   {u"GrabLadder_FromTop", 6}};
    for (const auto& Source : Sources)
    {
        int32_t Row = -1;
        // Row starts at -1 and is a valid index only after the lookup succeeds, so the lookup must
        // stay on the left of the &&. A state name without a row is passed over and the next
        // source is tried.
        if (FindAnimEndRow(FName(Source.State), &Row) &&
            ChannelPlaysAny(Pawn, 0, Pawn->TraversalAnims[Row], Source.Count))
            return true;
    }
    return false;
}

const char16_t* AirState(const AController* C)
{
    return C->IsSpy == 1 ? u"SpyInTheAir" : u"MercInTheAir";
}

float Look(float Axis, float Magnitude)
{
    // Dead zone on the product, before time and rate are applied: 0.5 * 1.5 = 0.75 gives no turn,
    // while 0.5 * 4 = 2 passes unchanged.
    const float V = Axis * Magnitude;
    return std::fabs(V) < 1.0f ? 0.0f : V;
}

void SetView(AController* C, const FRotator& R)
{
    // Rotation and direction are written as a pair so that readers of either see the same view.
    C->ViewRotation = R;
    C->ViewDirection = ForwardOf(R);
}

// --- OnLadder ---------------------------------------------------------------------------

bool OnLadder_PawnMove(AController* C, const FStateEventArgs&)
{
    APawn* Pawn = C->Pawn;
    if (!Pawn)
        return false;
    // Cleared ahead of the early returns below, so a transition leaves the pawn without a velocity
    // request. A released stick also stops the climb, as nothing from the last tick is carried
    // over.
    Pawn->DesiredVelocity = FVector();
    if (PlaysLadderTransition(Pawn) || Pawn->WeaponLoaded == 3)
        return false;
    // With no animation on the cycle channel, both directions are accepted. While one plays, the
    // pawn's climb flags decide which direction may be requested.
    const bool bCycle = !ChannelAnimName(Pawn, ClimbCycleChannel).IsNone();
    bool bSlideNow = false;
    // The drop is checked only to start a slide. Once bSpeedDown is set the check is skipped, and
    // holding the button is enough on a ladder that allows sliding.
    if (LadderAllowsSlide(Pawn) && (C->InputStateFlags & SlideBit) && (Pawn->bSpeedDown || IsDropClear(Pawn)))
    {
        // Sent only at the start; a slide already under way would otherwise send the action again
        // on each tick.
        if (!Pawn->bSpeedDown)
            SendChangeAction(C, Action::LadderSlide, true);
        SetMoveRequest(Pawn, FVector(0.0f, 0.0f, -SlideSpeed));
        bSlideNow = true;
    }
    // bSlideNow covers the tick in which the slide begins, when bSpeedDown may still be clear;
    // without it a held stick would replace the slide request with a climb. If bSpeedDown is set
    // but the button is released, neither branch makes a request.
    if (!Pawn->bSpeedDown && !bSlideNow)
    {
        // For example, ground control 0.5 and a ladder scale of 1.2 give 180 * 0.5 * 1.2 = 108,
        // sent as +108 for up or -108 for down. Up wins when both are requested.
        const float Speed = ClimbSpeed * Pawn->GroundControl * Pawn->LadderSpeedScale;
        if (C->ActionRequests & Request::Up)
        {
            if (!bCycle || (Pawn->LadderClimbFlags & ClimbUpAllowed))
                SetMoveRequest(Pawn, FVector(0.0f, 0.0f, Speed));
        }
        else if (C->ActionRequests & Request::Down)
        {
            if (!bCycle || (Pawn->LadderClimbFlags & ClimbDownAllowed))
                SetMoveRequest(Pawn, FVector(0.0f, 0.0f, -Speed));
        }
        // Turning round needs a stopped pawn and room on the chosen side, left being tried first.
        // Both turns return at once, so the jump below cannot send a second state change in the
        // same tick.
        if (Pawn->bIsStopped)
        {
            if ((C->ActionRequests & Request::Left) && CanStepAroundLadder(Pawn, true))
            {
                SendChangeAction(C, Action::LadderHalfTurnA, true);
                SendChangeState(C, u"OnLadder_HalfTurn");
                return false;
            }
            if ((C->ActionRequests & Request::Right) && CanStepAroundLadder(Pawn, false))
            {
                SendChangeAction(C, Action::LadderHalfTurnB, true);
                SendChangeState(C, u"OnLadder_HalfTurn");
                return false;
            }
        }
    }
    // Stands outside the climbing block, so the player can also jump off during a slide.
    if ((C->InputStateFlags & JumpOffBit) && CrouchCheckPasses(Pawn))
    {
        SendChangeAction(C, Action::LadderJumpOff, true);
        SendChangeState(C, AirState(C));
    }
    return false;
}

bool OnLadder_BeginState(AController* C, const FStateEventArgs&)
{
    // Without a pawn the mercenary's values are used.
    const bool bSpyPawn = C->Pawn && C->Pawn->bIsSpy;
    CountEntry(C, bSpyPawn ? 0 : 4, bSpyPawn ? 3 : 5);
    return false;
}

bool GrabLadder_FromWalk_BeginState(AController* C, const FStateEventArgs&)
{
    GrabEntry(C, LadderCameraMode, false);
    return false;
}

bool GrabLadder_FromFall_BeginState(AController* C, const FStateEventArgs&)
{
    GrabEntry(C, LadderCameraMode, true);
    return false;
}

bool HoldStill(AController* C, const FStateEventArgs&)
{
    // Bound as the PawnMove body of the three grab states: the stick has no effect on velocity
    // while the grab plays.
    if (C->Pawn)
        C->Pawn->DesiredVelocity = FVector();
    return false;
}

// --- The mercenary's ladder camera ----------------------------------------------------------

void ClearGesture(AController* C)
{
    if (auto* P = Cast<APlayerController>(C))
        P->PlayerControllerFlags &= ~PCFlag::GestureAllowed;
}

void OnLadderCamera(AController* C, float Dt)
{
    ClearGesture(C);
    const FRotator Body = C->Pawn->msPosition.Rotation;
    FRotator V = C->ViewRotation;
    // The look input becomes whole rotation units: an input of 200 over 0.02 s adds 200 * 0.02 *
    // 32 = 128. The cast drops any fraction.
    V.Yaw += int32_t(Look(C->LookX, C->LookMagnitude) * Dt * LookRate);
    V.Pitch += int32_t(Look(C->LookY, C->LookMagnitude) * Dt * LookRate);
    // The limit applies to the wrapped difference from the body, not to the raw angle. With the
    // body at 1000 and the view at 65000, the difference 64000 wraps to -1536, which is within
    // limits, and the view becomes -536, the same heading as 65000.
    const int32_t Yaw = std::clamp(Wrap16(int64_t(V.Yaw) - Body.Yaw), -LadderYawLimit, LadderYawLimit);
    const int32_t Pitch = std::clamp(Wrap16(int64_t(V.Pitch) - Body.Pitch), LadderPitchDown, LadderPitchUp);
    SetView(C, FRotator(Body.Pitch + Pitch, Body.Yaw + Yaw, 0));
}

void GrabCamera(AController* C, float Dt)
{
    APawn* Pawn = C->Pawn;
    FVector S, B, U;
    // Without a current element, a level or a segment there is nothing to turn toward, so the view
    // stays as it is for this tick.
    if (Pawn->iCurrentGE < 0 || !Pawn->OwningLevel ||
        !GetGeometryElementSegment(*Pawn->OwningLevel, Pawn->iCurrentGE, S, B, U))
        return;
    const FVector D = SafeUnit(B - Pawn->msPosition.Location);
    // Picks whichever of the two opposite directions points the same way as D. With D = (1,0,0)
    // and U = (-1,0,0) the dot product is -1, so the target is (1,0,0).
    const FVector Target = Dot(D, U) > 0.0f ? U : U * -1.0f;
    FRotator V = C->ViewRotation;
    V.Yaw = TurnAngleToward(V.Yaw, YawOf(Target), YawTurnRate * Dt);
    C->ViewDirection = ForwardOf(V);
    const float Step = 18000.0f * Dt;
    if (Unsigned16(V.Pitch) < 57536)
        V.Pitch = TurnAngleToward(V.Pitch, 57536, Step);
    if (Unsigned16(V.Pitch) > 13000)
        V.Pitch = TurnAngleToward(V.Pitch, 13000, Step);
    C->ViewRotation = V;
}

void HalfTurnCamera(AController* C, float Dt)
{
    FRotator V = C->ViewRotation;
    // Yaw follows the turning body and ignores the player's sideways look; only pitch stays under
    // the player's control.
    V.Yaw = TurnAngleToward(V.Yaw, C->Pawn->msPosition.Rotation.Yaw, YawTurnRate * Dt);
    // Wrapping must come before the clamp: a stored pitch of 65000 means -536 and is kept, but
    // unwrapped it would be clamped to 13000.
    V.Pitch = std::clamp(Wrap16(int64_t(V.Pitch) + int32_t(Look(C->LookY, C->LookMagnitude) * Dt * LookRate)),
                         HalfTurnPitchDown, LadderPitchUp);
    SetView(C, FRotator(V.Pitch, V.Yaw, 0));
}

void ToPlateformCamera(AController* C, float Dt)
{
    // Only pitch is eased, toward level, by a step of 600 units in a 0.02 s tick; yaw is left
    // alone.
    C->ViewRotation.Pitch = TurnAngleToward(C->ViewRotation.Pitch, 0, 30000.0f * Dt);
}

void ToWalkCamera(AController* C, float Dt)
{
    FRotator V = C->ViewRotation;
    V.Yaw = TurnAngleToward(V.Yaw, C->Pawn->msPosition.Rotation.Yaw, YawTurnRate * Dt);
    SetView(C, V);
}

void FromTopCamera(AController* C, float)
{
    ClearGesture(C);
    // Yaw is set to the body's at once rather than eased, and roll is dropped; the player's pitch
    // is kept.
    SetView(C, FRotator(C->ViewRotation.Pitch, C->Pawn->msPosition.Rotation.Yaw, 0));
}

using FCamera = void (*)(AController*, float);

// The camera of the family (a mercenary's own, a spy's view update), then PawnMove.
void CameraAndMove(AController* C, float Dt, FCamera MercCamera)
{
    // Callers must have checked the pawn, since the mercenary cameras read it without a test.
    if (C->IsSpy == 1)
        ViewUpdate(C, Dt);
    else
    {
        MercCamera(C, Dt);
        ApplyControllerRotation(C);
    }
    // Raised last because PawnMove can change the state; nothing after it here depends on the old
    // one.
    RaisePawnMove(C, Dt);
}

bool LeaveByRow(AController* C)
{
    // The row is found by the current state's name, so one helper serves several states; a state
    // without a row never leaves this way.
    const FLeaveRow* Row = FindLeaveRow(ControllerStateName(C));
    return Row && TryLeaveByJump(C, *Row);
}

bool OnLadder_PlayerTick(AController* C, const FStateEventArgs& Args)
{
    // No leave test here, because OnLadder_PawnMove handles the jump itself.
    if (C->Pawn)
        CameraAndMove(C, Args.DeltaTime, &OnLadderCamera);
    return false;
}

bool GrabLadder_PlayerTick(AController* C, const FStateEventArgs& Args)
{
    // A successful leave ends the tick, so the grab's camera and move do not run after it.
    if (C->Pawn && !LeaveByRow(C))
        CameraAndMove(C, Args.DeltaTime, &GrabCamera);
    return false;
}

bool OnLadder_HalfTurn_PlayerTick(AController* C, const FStateEventArgs& Args)
{
    if (C->Pawn && !LeaveByRow(C))
        CameraAndMove(C, Args.DeltaTime, &HalfTurnCamera);
    return false;
}

bool OnLadder_ToPlateform_PlayerTick(AController* C, const FStateEventArgs& Args)
{
    if (!C->Pawn || LeaveByRow(C))
        return false;
    CrouchRequest(C);
    CameraAndMove(C, Args.DeltaTime, &ToPlateformCamera);
    return false;
}

bool OnLadder_ToWalk_Dn_PlayerTick(AController* C, const FStateEventArgs& Args)
{
    if (C->Pawn)
        CameraAndMove(C, Args.DeltaTime, &ToWalkCamera);
    return false;
}

// Stepping down onto the ladder from its top: the exit up and away, the
// step back onto the floor, else the climb.
bool GrabLadder_FromTop_PlayerTick(AController* C, const FStateEventArgs& Args)
{
    APawn* Pawn = C->Pawn;
    if (!Pawn)
        return false;
    const FVector L = Pawn->msPosition.Location;
    // A jump request takes over the whole tick: even when the exit is refused, the step back, the
    // camera and PawnMove are skipped.
    if ((C->InputStateFlags & 1u) || (C->ActionRequests & Request::Jump))
    {
        if (FromTopLeaveTrigger(C, C->IsSpy == 1 ? 1u : 4u) && CrouchCheckPasses(Pawn))
        {
            // The element and the position from the start of the tick are stored before the action
            // and state change go out.
            Pawn->ReleasedElementId = Pawn->iCurrentGE;
            Pawn->ReleasedElementPoint = L;
            SendChangeAction(C, Action::LadderJumpOff, true);
            SendChangeState(C, AirState(C));
        }
        return false;
    }
    if (StepBackOntoFloor(C, 0.75f, true))
        return false;
    CameraAndMove(C, Args.DeltaTime, &FromTopCamera);
    return false;
}

// One body may serve several states. The PlayerTick rows, and only those, set the last field to
// true.
const FStateBodyRow Rows[] = {
    {u"OnLadder", EStateEvent::BeginState, &OnLadder_BeginState},
    {u"OnLadder", EStateEvent::PawnMove, &OnLadder_PawnMove},
    {u"OnLadder", EStateEvent::PlayerTick, &OnLadder_PlayerTick, true},
    {u"GrabLadder_FromWalk", EStateEvent::BeginState, &GrabLadder_FromWalk_BeginState},
    {u"GrabLadder_FromWalk", EStateEvent::PawnMove, &HoldStill},
    {u"GrabLadder_FromWalk", EStateEvent::CtrlSeqAnimEnd, &AnimEndBody},
    {u"GrabLadder_FromWalk", EStateEvent::PlayerTick, &GrabLadder_PlayerTick, true},
    {u"GrabLadder_FromFall", EStateEvent::BeginState, &GrabLadder_FromFall_BeginState},
    {u"GrabLadder_FromFall", EStateEvent::PawnMove, &HoldStill},
    {u"GrabLadder_FromFall", EStateEvent::CtrlSeqAnimEnd, &AnimEndBody},
    {u"GrabLadder_FromFall", EStateEvent::PlayerTick, &GrabLadder_PlayerTick, true},
    {u"GrabLadder_FromTop", EStateEvent::PawnMove, &HoldStill},
    {u"GrabLadder_FromTop", EStateEvent::CtrlSeqAnimEnd, &AnimEndBody},
    {u"GrabLadder_FromTop", EStateEvent::PlayerTick, &GrabLadder_FromTop_PlayerTick, true},
    {u"OnLadder_HalfTurn", EStateEvent::CtrlSeqAnimEnd, &AnimEndBody},
    {u"OnLadder_HalfTurn", EStateEvent::PlayerTick, &OnLadder_HalfTurn_PlayerTick, true},
    {u"OnLadder_ToPlateform", EStateEvent::CtrlSeqAnimEnd, &AnimEndBody},
    {u"OnLadder_ToPlateform", EStateEvent::PlayerTick, &OnLadder_ToPlateform_PlayerTick, true},
    {u"OnLadder_ToWalk_Dn", EStateEvent::CtrlSeqAnimEnd, &AnimEndBody},
    {u"OnLadder_ToWalk_Dn", EStateEvent::PlayerTick, &OnLadder_ToWalk_Dn_PlayerTick, true},
};

// One instance per event, shared by the natives of every state, so the function pointer alone does
// not tell which state is meant.
constexpr auto PawnMove = &execStateEvent<EStateEvent::PawnMove>;
constexpr auto PlayerTick = &execStateEvent<EStateEvent::PlayerTick>;
constexpr auto BeginState = &execStateEvent<EStateEvent::BeginState>;
constexpr auto SeqAnimEnd = &execStateEvent<EStateEvent::CtrlSeqAnimEnd>;

// PlayerTick natives are registered on APlayerController, the others on AController.
const FNativeFunctionRow Natives[] = {
    {1472, PawnMove, u"AController", u"execGrabLadder_FromTop_PawnMove"},
    {1832, BeginState, u"AController", u"execGrabLadder_FromWalk_BeginState"},
    {1833, PawnMove, u"AController", u"execGrabLadder_FromWalk_PawnMove"},
    {1835, BeginState, u"AController", u"execGrabLadder_FromFall_BeginState"},
    {1836, PawnMove, u"AController", u"execGrabLadder_FromFall_PawnMove"},
    {1838, BeginState, u"AController", u"execOnLadder_BeginState"},
    {1839, PawnMove, u"AController", u"execOnLadder_PawnMove"},
    {2473, SeqAnimEnd, u"AController", u"execGrabLadder_FromWalk_CtrlSeqAnimEnd"},
    {2474, SeqAnimEnd, u"AController", u"execGrabLadder_FromFall_CtrlSeqAnimEnd"},
    {2475, SeqAnimEnd, u"AController", u"execGrabLadder_FromTop_CtrlSeqAnimEnd"},
    {2476, SeqAnimEnd, u"AController", u"execOnLadder_HalfTurn_CtrlSeqAnimEnd"},
    {2477, SeqAnimEnd, u"AController", u"execOnLadder_ToPlateform_CtrlSeqAnimEnd"},
    {2478, SeqAnimEnd, u"AController", u"execOnLadder_ToWalk_Dn_CtrlSeqAnimEnd"},
    {1489, PlayerTick, u"APlayerController", u"execGrabLadder_FromTop_PlayerTick"},
    {1842, PlayerTick, u"APlayerController", u"execGrabLadder_FromWalk_PlayerTick"},
    {1843, PlayerTick, u"APlayerController", u"execGrabLadder_FromFall_PlayerTick"},
    {1844, PlayerTick, u"APlayerController", u"execOnLadder_PlayerTick"},
    {1845, PlayerTick, u"APlayerController", u"execOnLadder_HalfTurn_PlayerTick"},
    {1846, PlayerTick, u"APlayerController", u"execOnLadder_ToPlateform_PlayerTick"},
    {1867, PlayerTick, u"APlayerController", u"execOnLadder_ToWalk_Dn_PlayerTick"},
};
} // namespace

const FStateBodyRow* GetLadderStateRows(int32_t& Count)
{
    // Counted from the array itself, so a new row needs no change here. The table is static and
    // stays owned by this unit.
    Count = int32_t(sizeof(Rows) / sizeof(Rows[0]));
    return Rows;
}

const FNativeFunctionRow* GetLadderNativeRows(int32_t& Count)
{
    Count = int32_t(sizeof(Natives) / sizeof(Natives[0]));
    return Natives;
}
} // namespace Traversal
