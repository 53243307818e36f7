// The vertical pipe family: the spy climbs (a released stick lets the
// climbing cycle on channel 4 finish in the direction it plays), turns
// round the pipe, slides down fast and lets go. The grab from a fall climbs
// already once its animation is a fifth through; the step onto the pipe
// from above can be undone by stepping back onto the floor. The pipe
// physics reads the move request with Z = climbing speed and X = turning
// speed, and starts the exits at the pipe's ends itself.

#include "controller/core/StateBodyNatives.h"
#include "controller/player/InputMapper.h"
#include "controller/traversal/TraversalGraph.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/geometry/GeometryQueries.h"
#include "engine/level/Level.h"
#include "mesh_anim/skeletal/anim/AnimChannel.h"
#include "object/objects/NativeTables.h"
#include "pawn/core/PawnMesh.h"
#include "pawn/movement/PawnSweeps.h"
#include "pawn/movement/PipeTypes.h"

#include <algorithm>

namespace Traversal
{
namespace
{
constexpr float ClimbSpeed = 180.0f;
constexpr float SlideSpeed = 600.0f;
constexpr float TurnSpeed = 25000.0f;
constexpr float SlideProbe = 31.25f;
constexpr int32_t CycleChannel = 4;
constexpr uint8_t PipeCameraMode = 10;
constexpr uint32_t CycleDone = 1u << 0; // of the pawn's AnimFlags, set by the pipe's mixing
constexpr uint32_t LetGoBit = 1u << 1;
constexpr uint32_t SlideBit = 1u << 2;

// The climbing cycle on channel 4: whether it plays and whether backwards (down).
struct FCycle
{
    bool bPlays = false;
    bool bReversed = false;
};
FCycle CycleOf(APawn* Pawn)
{
    const FAnimChannels* Set = PawnChannels(Pawn);
    if (!Set)
        return {};
    const FAnimChannel* Channel = Set->GetChannel(CycleChannel);
    const bool bPlays = Channel && Channel->IsPlaying() && Channel->Weight > 0.0f && Channel->GetRate() > 0.0f;
    return {bPlays, Set->ChannelIsReversed(CycleChannel)};
}

bool Channel0IsBlend(APawn* Pawn)
{
    const FAnimChannels* Set = PawnChannels(Pawn);
    const FAnimChannel* Channel = Set ? Set->GetChannel(0) : nullptr;
    return Channel && Channel->Kind == ACK_Blend;
}

void LetGo(AController* C)
{
    C->Pawn->TargetElementId = -1;
    SendChangeAction(C, Action::PipeVLetGo, true);
    SendChangeState(C, u"SpyInTheAir");
}

// Climbing at Speed: up or down as asked where the playing cycle allows,
// else the playing cycle finishes in its own direction.
void Climb(AController* C, float Speed, bool bDownAllowed)
{
    APawn* Pawn = C->Pawn;
    const FCycle Cycle = CycleOf(Pawn);
    const uint32_t R = C->ActionRequests;
    if ((R & Request::Up) && (!Cycle.bPlays || !Cycle.bReversed))
    {
        Pawn->AnimFlags &= ~CycleDone;
        Pawn->DesiredVelocity.Z = Speed;
    }
    else if ((R & Request::Down) && (!Cycle.bPlays || Cycle.bReversed) && bDownAllowed)
    {
        Pawn->AnimFlags &= ~CycleDone;
        Pawn->DesiredVelocity.Z = -Speed;
    }
    else if (!(Pawn->AnimFlags & CycleDone))
        Pawn->DesiredVelocity.Z = Cycle.bReversed ? -Speed : Speed;
}

// The slide may start only well above the pipe's lower end and over a free drop.
bool CanSlide(APawn* Pawn, bool bSliding)
{
    FVector A, B, Dir;
    if (!Pawn->OwningLevel || !GetGeometryElementSegment(*Pawn->OwningLevel, Pawn->iCurrentGE, A, B, Dir))
        return false;
    const float Bottom = std::min(A.Z, B.Z);
    if (!(Pawn->msPosition.Location.Z > Bottom + Pawn->CollisionCylinder.CollisionHeight + 8.0f))
        return false;
    if (bSliding)
        return true;
    FPostureCylinder Probe = Pawn->CollisionCylinder;
    Probe.Center = FVector();
    Probe.Axis = FVector(0.0f, 0.0f, 1.0f);
    FMoveHit Hit;
    const FVector L = Pawn->msPosition.Location;
    return !LineCheckForMove(Pawn, Probe, Hit, L - FVector(0.0f, 0.0f, SlideProbe), L, 1u, 0, 0.0001f);
}

bool SpyOnPipeV_PawnMove(AController* C, const FStateEventArgs&)
{
    APawn* Pawn = C->Pawn;
    if (!Pawn)
        return false;
    Pawn->DesiredVelocity = FVector();
    const bool bSliding = (Pawn->TraversalFlags & TraversalFlag_SlidingPipe) != 0;
    const bool bBraking = (Pawn->TraversalFlags & TraversalFlag_BrakingPipe) != 0;
    const bool bWantsSlide =
        (C->InputStateFlags & SlideBit) || (ChannelPlaysAny(Pawn, 0, &Pawn->Action68Anim, 1) && Channel0IsBlend(Pawn));
    if (bWantsSlide && !bBraking && Pawn->iCurrentGE != -1 && CanSlide(Pawn, bSliding))
    {
        if (!bSliding)
            SendChangeAction(C, Action::PipeVSlideStart, true);
        // Holding up while sliding brakes to half the stick's deflection.
        Pawn->DesiredVelocity.Z = (C->ActionRequests & Request::Up) ? C->InputMagnitude * 0.5f : -SlideSpeed;
        C->StrafeSide = 0;
    }
    else if (bSliding && Pawn->TargetElementId == -1)
        SendChangeAction(C, Action::PipeVSlideStop, true);
    else
        Climb(C, ClimbSpeed * PipeSpeedFactor(Pawn), true);
    if (C->ActionRequests & Request::Left)
        Pawn->DesiredVelocity.X = PipeSpeedFactor(Pawn) * TurnSpeed;
    else if (C->ActionRequests & Request::Right)
        Pawn->DesiredVelocity.X = -PipeSpeedFactor(Pawn) * TurnSpeed;
    if (C->InputStateFlags & LetGoBit)
        LetGo(C);
    return false;
}

bool SpyGrabPipeV_PawnMove(AController* C, const FStateEventArgs&)
{
    APawn* Pawn = C->Pawn;
    C->StrafeSide = 0;
    if (!Pawn)
        return false;
    Pawn->DesiredVelocity = FVector();
    const uint32_t R = C->ActionRequests;
    if (PipeBusy(Pawn) ||
        (!(R & (Request::Up | Request::Down)) && (Pawn->AnimFlags & CycleDone) && !(C->InputStateFlags & LetGoBit)))
        return false;
    // The climb starts a fifth through the grab, faster as it goes on.
    const float Position = ChannelPosition(Pawn, 0);
    if (Position < 0.2f)
        return false;
    const float Speed = std::clamp((Position + 1.0f) * 90.0f, 90.0f, 180.0f) * PipeSpeedFactor(Pawn);
    int32_t Row = -1;
    const bool bFirstGrab =
        FindAnimEndRow(FName(u"SpyGrabPipeV"), &Row) && ChannelPlaysAny(Pawn, 0, &Pawn->TraversalAnims[Row][0], 1);
    Climb(C, Speed, bFirstGrab);
    if (C->InputStateFlags & LetGoBit)
        LetGo(C);
    return false;
}

bool SpyOnPipeV_BeginState(AController* C, const FStateEventArgs&)
{
    CountEntry(C, 0, 10);
    return false;
}

bool SpyGrabPipeV_BeginState(AController* C, const FStateEventArgs&)
{
    GrabEntry(C, PipeCameraMode, true);
    return false;
}

bool SpyGrabPipeV_FromTop_BeginState(AController* C, const FStateEventArgs&)
{
    GrabEntry(C, PipeCameraMode, false);
    return false;
}

// Stepping onto the pipe from above: a leave by jump once allowed, or back
// onto the floor, else the climb.
bool SpyGrabPipeV_FromTop_PlayerTick(AController* C, const FStateEventArgs& Args)
{
    APawn* Pawn = C->Pawn;
    if (!Pawn)
        return false;
    const bool bPressed = (C->InputStateFlags & 1u) || (C->ActionRequests & Request::Jump);
    if (bPressed && (Pawn->LeaveAllowed & 1u))
    {
        const FLeaveRow* Row = FindLeaveRow(ControllerStateName(C));
        if (Row && TryLeaveByJump(C, *Row, FromTopLeaveTrigger(C, 1u)))
            return false;
    }
    else if (StepBackOntoFloor(C, 0.45f, false))
        return false;
    return PlainPlayerTick(C, Args);
}

// Out at the top: leave by jump, else the crouch request and the tick.
bool SpyOutTopPipeV_PlayerTick(AController* C, const FStateEventArgs& Args)
{
    if (!C->Pawn)
        return false;
    const FLeaveRow* Row = FindLeaveRow(ControllerStateName(C));
    if (Row && TryLeaveByJump(C, *Row) && Row->bEndsTick)
        return false;
    CrouchRequest(C);
    return PlainPlayerTick(C, Args);
}

const FStateBodyRow Rows[] = {
    {u"SpyOnPipeV", EStateEvent::BeginState, &SpyOnPipeV_BeginState},
    {u"SpyOnPipeV", EStateEvent::PawnMove, &SpyOnPipeV_PawnMove},
    {u"SpyGrabPipeV", EStateEvent::BeginState, &SpyGrabPipeV_BeginState},
    {u"SpyGrabPipeV", EStateEvent::PawnMove, &SpyGrabPipeV_PawnMove},
    {u"SpyGrabPipeV_FromTop", EStateEvent::BeginState, &SpyGrabPipeV_FromTop_BeginState},
    {u"SpyGrabPipeV_FromTop", EStateEvent::PlayerTick, &SpyGrabPipeV_FromTop_PlayerTick, true},
    {u"SpyOutTopPipeV", EStateEvent::PlayerTick, &SpyOutTopPipeV_PlayerTick, true},
};

constexpr auto PawnMove = &execStateEvent<EStateEvent::PawnMove>;
constexpr auto PlayerTick = &execStateEvent<EStateEvent::PlayerTick>;
constexpr auto BeginState = &execStateEvent<EStateEvent::BeginState>;
constexpr auto SeqAnimEnd = &execStateEvent<EStateEvent::CtrlSeqAnimEnd>;

const FNativeFunctionRow Natives[] = {
    {1392, BeginState, u"AController", u"execSpyGrabPipeV_BeginState"},
    {1393, PawnMove, u"AController", u"execSpyGrabPipeV_PawnMove"},
    {1395, PawnMove, u"AController", u"execSpyOnPipeV_PawnMove"},
    {1413, BeginState, u"AController", u"execSpyOnPipeV_BeginState"},
    {1893, BeginState, u"AController", u"execSpyGrabPipeV_FromTop_BeginState"},
    {2451, SeqAnimEnd, u"AController", u"execSpyGrabPipeV_CtrlSeqAnimEnd"},
    {2452, SeqAnimEnd, u"AController", u"execSpyGrabPipeV_FromTop_CtrlSeqAnimEnd"},
    {2453, SeqAnimEnd, u"AController", u"execSpyOutTopPipeV_CtrlSeqAnimEnd"},
    {2454, SeqAnimEnd, u"AController", u"execSpyOutLedgePipeV_CtrlSeqAnimEnd"},
    {2455, SeqAnimEnd, u"AController", u"execSpyOutFromPipeVToPipeH_CtrlSeqAnimEnd"},
    {2456, SeqAnimEnd, u"AController", u"execSpyOutFromPipeVToZipLine_CtrlSeqAnimEnd"},
    {1397, PlayerTick, u"APlayerController", u"execSpyGrabPipeV_PlayerTick"},
    {1400, PlayerTick, u"APlayerController", u"execSpyOutTopPipeV_PlayerTick"},
    {1410, PlayerTick, u"APlayerController", u"execSpyOnPipeV_PlayerTick"},
    {1438, PlayerTick, u"APlayerController", u"execSpyOutLedgePipeV_PlayerTick"},
    {1535, PlayerTick, u"APlayerController", u"execSpyOutFromPipeVToPipeH_PlayerTick"},
    {1896, PlayerTick, u"APlayerController", u"execSpyGrabPipeV_FromTop_PlayerTick"},
};
} // namespace

const FStateBodyRow* GetPipeVStateRows(int32_t& Count)
{
    Count = int32_t(sizeof(Rows) / sizeof(Rows[0]));
    return Rows;
}

const FNativeFunctionRow* GetPipeVNativeRows(int32_t& Count)
{
    Count = int32_t(sizeof(Natives) / sizeof(Natives[0]));
    return Natives;
}
} // namespace Traversal
