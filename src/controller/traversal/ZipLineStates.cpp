// The zip-line family: while the riding sequences play the stick asks the
// pawn to speed up (forward) or brake (back) and the crouch button lets go.
// Speeding and braking are the pawn's own modes: the controller only sends
// the actions that start and end them, and the pawn's handlers set its ride
// flags and play the start and end sequences. The physics slides the pawn
// down the line and hands it on at the far end or onto a pipe.

#include "controller/core/StateBodyNatives.h"
#include "controller/player/InputMapper.h"
#include "controller/traversal/TraversalGraph.h"
#include "engine/EngineSubsystems.h"
#include "engine/actor/ControllerRecords.h"
#include "mesh_anim/skeletal/anim/AnimChannel.h"
#include "object/objects/NativeTables.h"
#include "pawn/core/PawnMesh.h"
#include "pawn/movement/ZipLineRiding.h"

namespace Traversal
{
namespace
{
constexpr float SpeedUpRequest = 1.5f;
constexpr float BrakeRequest = -1.0f;
constexpr uint32_t LetGoBit = 1u << 11;
// The force-feedback effect of the ride and its strengths.
constexpr int32_t RideFeedbackEffect = 8;
constexpr uint8_t RideFeedback = 30;
constexpr uint8_t FastRideFeedback = 40;

// The ride's request along the line. The local ride does not read it; the
// deciding side alone writes it, so a copy that rides by the replicated
// velocity keeps that velocity.
void SetRideRequest(AController* C, float Along)
{
    if (DecidesLocally(C))
        C->Pawn->DesiredVelocity = FVector(Along, 0.0f, 0.0f);
}

void LetGo(AController* C)
{
    C->Pawn->TargetElementId = -1;
    SendChangeAction(C, Action::ZipLineLetGo, true);
    SendChangeState(C, u"SpyInTheAir");
}

bool Plays(const APawn* Pawn, const FName& Sequence)
{
    return ChannelPlaysAny(Pawn, 0, &Sequence, 1);
}

bool OnZipLine_PawnMove(AController* C, const FStateEventArgs&)
{
    APawn* Pawn = C->Pawn;
    if (!Pawn || Pawn->iCurrentGE < 0)
        return false;
    SetRideRequest(C, 0.0f);
    // The riding sequences: the three loops, the braking end (the braking
    // start played backwards), the speeding start and the speeding end.
    const FName& SpeedStart = Pawn->Action203Anim;
    const FName& SpeedEnd = Pawn->Action204Anim;
    const FName& BrakeEnd = Pawn->Action205Anim;
    const FName Riding[6] = {
        Pawn->ZipLineAnims[1], Pawn->ZipLineAnims[3], Pawn->ZipLineAnims[5], BrakeEnd, SpeedStart, SpeedEnd};
    if (!ChannelPlaysAny(Pawn, 0, Riding, 6))
        return false;
    const bool bSlow = (Pawn->bZipLineSlow & ZipLineFlag_Slow) != 0;
    const bool bSpeed = (Pawn->bZipLineSlow & ZipLineFlag_Speed) != 0;
    const FAnimChannels* Set = PawnChannels(Pawn);
    const FAnimChannel* Channel0 = Set ? Set->GetChannel(0) : nullptr;
    const bool bBlend = Channel0 && Channel0->Kind == ACK_Blend;
    const uint32_t R = C->ActionRequests;
    if (Pawn->TargetElementId == -1)
    {
        if (R & Request::Back)
        {
            SetRideRequest(C, BrakeRequest);
            if (!bSlow && !bSpeed && !Plays(Pawn, SpeedEnd) && !Plays(Pawn, BrakeEnd) && !bBlend)
            {
                SendChangeAction(C, Action::ZipLineBrakeStart, true);
                return false;
            }
            if (bSpeed && !Plays(Pawn, SpeedEnd))
            {
                SendChangeAction(C, Action::ZipLineSpeedEnd, true);
                return false;
            }
        }
        else if (R & Request::Forward)
        {
            SetRideRequest(C, SpeedUpRequest);
            if (!bSlow && !bSpeed && !Plays(Pawn, SpeedStart) && !Plays(Pawn, SpeedEnd) && !bBlend)
            {
                SendChangeAction(C, Action::ZipLineSpeedStart, true);
                return false;
            }
            if (bSlow && !Plays(Pawn, BrakeEnd))
            {
                SendChangeAction(C, Action::ZipLineBrakeEnd, true);
                return false;
            }
        }
        else if (!(C->InputStateFlags & LetGoBit))
        {
            if (bSpeed && !Plays(Pawn, SpeedEnd) && !Plays(Pawn, SpeedStart))
                SendChangeAction(C, Action::ZipLineSpeedEnd, true);
            else if (bSlow && !Plays(Pawn, BrakeEnd))
                SendChangeAction(C, Action::ZipLineBrakeEnd, true);
            return false;
        }
    }
    if (C->InputStateFlags & LetGoBit)
        LetGo(C);
    return false;
}

bool GrabZipLine_FromFall_PawnMove(AController* C, const FStateEventArgs&)
{
    APawn* Pawn = C->Pawn;
    if (!Pawn)
        return false;
    SetRideRequest(C, 0.0f);
    if (Pawn->iCurrentGE >= 0 && (C->InputStateFlags & LetGoBit))
        LetGo(C);
    return false;
}

bool OnZipLine_BeginState(AController* C, const FStateEventArgs&)
{
    CountEntry(C, 0, 6);
    return false;
}

// The local player feels the ride through the pad: the ride's effect, harder
// on the fast ride (a running effect only takes the new strength); then the
// plain tick.
bool OnZipLine_PlayerTick(AController* C, const FStateEventArgs& Args)
{
    auto* Player = Cast<APlayerController>(C);
    if (Player && C->Pawn && Player->IsLocalController())
        if (auto* Viewport = Cast<UViewport>(Player->Player))
        {
            const bool bFast = (C->Pawn->bZipLineSlow & ZipLineFlag_Speed) != 0;
            Viewport->StartForceFeedback(RideFeedbackEffect, bFast ? FastRideFeedback : RideFeedback, 1);
        }
    return PlainPlayerTick(C, Args);
}

// Leaving the line ends the ride's effect on the local player's pad.
bool OnZipLine_EndState(AController* C, const FStateEventArgs&)
{
    auto* Player = Cast<APlayerController>(C);
    if (Player && Player->IsLocalController())
        if (auto* Viewport = Cast<UViewport>(Player->Player))
            Viewport->StopForceFeedback(RideFeedbackEffect);
    return false;
}

bool GrabZipLine_FromFall_BeginState(AController* C, const FStateEventArgs&)
{
    GrabEntry(C, 0, true);
    return false;
}

const FStateBodyRow Rows[] = {
    {u"OnZipLine", EStateEvent::BeginState, &OnZipLine_BeginState},
    {u"OnZipLine", EStateEvent::PawnMove, &OnZipLine_PawnMove},
    {u"OnZipLine", EStateEvent::PlayerTick, &OnZipLine_PlayerTick, true},
    {u"OnZipLine", EStateEvent::EndState, &OnZipLine_EndState, true},
    {u"GrabZipLine_FromFall", EStateEvent::BeginState, &GrabZipLine_FromFall_BeginState},
    {u"GrabZipLine_FromFall", EStateEvent::PawnMove, &GrabZipLine_FromFall_PawnMove},
};

constexpr auto PawnMove = &execStateEvent<EStateEvent::PawnMove>;
constexpr auto PlayerTick = &execStateEvent<EStateEvent::PlayerTick>;
constexpr auto BeginState = &execStateEvent<EStateEvent::BeginState>;
constexpr auto SeqAnimEnd = &execStateEvent<EStateEvent::CtrlSeqAnimEnd>;

const FNativeFunctionRow Natives[] = {
    {1873, BeginState, u"AController", u"execGrabZipLine_FromFall_BeginState"},
    {1874, PawnMove, u"AController", u"execGrabZipLine_FromFall_PawnMove"},
    {1877, BeginState, u"AController", u"execOnZipLine_BeginState"},
    {1878, PawnMove, u"AController", u"execOnZipLine_PawnMove"},
    {2480, SeqAnimEnd, u"AController", u"execGrabZipLine_FromFall_CtrlSeqAnimEnd"},
    {2481, SeqAnimEnd, u"AController", u"execOnZipLine_CtrlSeqAnimEnd"},
    {2482, SeqAnimEnd, u"AController", u"execOnZipLine_To_PipeH_CtrlSeqAnimEnd"},
    {2483, SeqAnimEnd, u"AController", u"execOnZipLine_To_PipeV_CtrlSeqAnimEnd"},
    {1847, PlayerTick, u"APlayerController", u"execGrabZipLine_FromPipe_PlayerTick"},
    {1848, PlayerTick, u"APlayerController", u"execGrabZipLine_FromFall_PlayerTick"},
    {1881, PlayerTick, u"APlayerController", u"execOnZipLine_PlayerTick"},
    {2799, &execStateEvent<EStateEvent::EndState>, u"APlayerController", u"execOnZipLine_EndState"},
};
} // namespace

const FStateBodyRow* GetZipLineStateRows(int32_t& Count)
{
    Count = int32_t(sizeof(Rows) / sizeof(Rows[0]));
    return Rows;
}

const FNativeFunctionRow* GetZipLineNativeRows(int32_t& Count)
{
    Count = int32_t(sizeof(Natives) / sizeof(Natives[0]));
    return Natives;
}
} // namespace Traversal
