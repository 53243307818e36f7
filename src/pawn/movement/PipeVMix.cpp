/*
 * Chooses each tick what a pawn on a vertical pipe plays on channel 0 (the idles) and on channel 4
 * (the climb or the turn). PawnOnPipeVMix first steps aside for certain animations, then picks the
 * normal or the grab set, and then hands over to the still or the climbing mix by vertical speed.
 * The two mixes share bIsStopped, so that each change between them starts its animation once, and
 * bLadderHandSide, which the climb updates from the cycle position and the idle choice reads.
 */
#include "pawn/movement/PipeVMix.h"

#include "engine/actor/ControllerRecords.h"
#include "mesh_anim/skeletal/SkeletalMeshInstance.h"
#include "mesh_anim/skeletal/anim/AnimChannel.h"
#include "pawn/actions/BasicActions.h"
#include "pawn/core/PawnMesh.h"
#include "pawn/movement/LedgeHangingState.h"
#include "pawn/movement/PipeTypes.h"

#include <cmath>

namespace
{
constexpr uint32_t CycleDoneFlag = 0x1; // of AnimFlags
constexpr int32_t CycleChannel = 4;
// A climb at this speed plays the cycle at its natural rate.
constexpr float NaturalClimbSpeed = 145.0f;
constexpr float StillSpeed = 0.5f;

struct FPipeVSet
{
    FName Climb, Idle, IdleOtherHand;
    FName HandIdle(bool bOtherHand) const { return bOtherHand ? IdleOtherHand : Idle; }
};

bool IsTakeHold(const APawn* Pawn, FName C0)
{
    // None is ruled out first, since an empty channel 0 would otherwise match any of these pawn
    // animations that is unset.
    return !C0.IsNone() && (C0 == Pawn->Action52Anim || C0 == Pawn->AnimPipeVTakeHold || C0 == Pawn->Action53Anim);
}

// Present, active, weighted and running forward in time.
bool IsEntryActive(const FAnimChannels* Root, int32_t Index)
{
    const FAnimChannel* C = Root->GetChannel(Index);
    return C && C->IsPlaying() && C->Weight > 0.0f && ChannelRateScale(Root, Index) > 0.0f;
}

// Moves the cycle to a play position (the incoming side of a cross-fade).
void SetCyclePosition(FAnimChannels* Root, float Position)
{
    FAnimChannel* C = Root->GetChannel(CycleChannel);
    // A blend channel holds two sub-channels; number 1 is the incoming one, so the outgoing side
    // keeps its own position.
    if (C && C->Kind == ACK_Blend)
        C = static_cast<FAnimChannels*>(C)->GetChannel(1);
    if (C)
        C->SetPosition(Position);
}

// Gives 0 without an instance, a name or a matching sequence, so a caller must test the result
// before dividing by it.
int32_t FrameCount(APawn* Pawn, FName Sequence)
{
    USkeletalMeshInstance* Instance = PawnSkeletalInstance(Pawn);
    const FSequenceRecord* Seq = Instance && !Sequence.IsNone() ? Instance->ChannelFindSequence(Sequence) : nullptr;
    return Seq ? Seq->NumFrames : 0;
}

// Not climbing: the turning layer while moving round the pipe, else the
// cycle fades out; the idle of the hand that is up comes once.
void MixStill(APawn* Pawn, FAnimChannels* Root, const FPipeVSet& S, FName Idle, bool bSliding)
{
    const FVector& V = Pawn->msPhysics.Velocity;
    const FName C4 = Root->ChannelAnimName(CycleChannel);
    const float Rate = Pawn->AnimRates.PipeAnimRate;
    const FName Turn = Pawn->bLadderHandSide ? Pawn->AnimPipeVTurnOtherHand : Pawn->AnimPipeVTurn;
    if (std::sqrt(V.X * V.X + V.Y * V.Y) > StillSpeed && !bSliding)
    {
        // The turn starts only when another animation is on the channel; restarting it each tick
        // would hold it on its first frames.
        if (C4 != Turn)
            PlayPawnSequence(Pawn, CycleChannel, Turn, 8, 0.15f, Rate * Pawn->SlowMotion);
        if (FAnimChannel* C = Root->GetChannel(CycleChannel))
        {
            MarkChannelActive(C);
            C->TargetWeight = 1.0f;
            C->BlendTimeLeft = 0.1f;
        }
    }
    else if (IsEntryActive(Root, CycleChannel) &&
             (C4 == Pawn->AnimPipeVTurn || C4 == Pawn->AnimPipeVTurnOtherHand || C4 == S.Climb))
    {
        FAnimChannel* C = Root->GetChannel(CycleChannel);
        C->SetEventsEnabled(false);
        C->Flags &= ~(ACF_Playing | ACF_ActivateOnBlendEnd);
        C->TargetWeight = 0.0f;
        C->BlendTimeLeft = 0.1f;
    }
    // bIsStopped lets the idle start once per stop. MixClimb clears it, so the next stop starts
    // the idle again.
    if (!Pawn->bIsStopped)
    {
        Pawn->bIsStopped = 1;
        if (bSliding)
            PlayPawnSequence(Pawn, 0, Idle, 8, 0.3f, Rate);
        else
            PlayPawnSequence(Pawn, 0, Idle, 9, 0.0f, Rate);
    }
    Pawn->AnimFlags |= CycleDoneFlag;
}

// Climbing: the cycle runs at the climb's speed and direction; its marks
// tell which hand is up and when a cycle is done.
void MixClimb(APawn* Pawn, FAnimChannels* Root, const FPipeVSet& S, bool bTakeHold, float DeltaTime)
{
    const float VZ = Pawn->msPhysics.Velocity.Z;
    float P = Root->ChannelPosition(CycleChannel);
    if (FAnimChannel* C = Root->GetChannel(CycleChannel))
    {
        MarkChannelActive(C);
        if (!bTakeHold)
        {
            // A normal climb takes full weight at once. During a take-hold the weight is left
            // alone, so the 0.25 second blend set up below can run.
            C->Weight = C->TargetWeight = 1.0f;
            C->BlendTimeLeft = 0.0f;
        }
    }
    if (Pawn->bIsStopped)
    {
        Pawn->bIsStopped = 0;
        const int32_t Frames = FrameCount(Pawn, S.Climb);
        // The cycle starts at the half that matches the raised hand, advanced by one tick. With a
        // rate of 30, a tick of 0.1 and 30 frames the advance is 0.1, so P is 0.1, or 0.6 for the
        // other hand. A sequence without frames adds nothing.
        P = (Frames > 0 ? ChannelRateScale(Root, CycleChannel) * DeltaTime / float(Frames) : 0.0f) +
            (Pawn->bLadderHandSide ? 0.5f : 0.0f);
        PlayPawnSequence(Pawn, CycleChannel, S.Climb, 9, 0.0f, Pawn->AnimRates.PipeAnimRate);
        if (bTakeHold)
        {
            if (Root->GetChannel(CycleChannel))
            {
                FAnimChannels::SilenceChannel(Root, CycleChannel);
                FAnimChannel* C = Root->GetChannel(CycleChannel);
                C->TargetWeight = 1.0f;
                C->BlendTimeLeft = 0.25f;
            }
        }
        else if (FAnimChannel* C0 = Root->GetChannel(0))
            C0->Flags &= ~(ACF_Playing | ACF_ActivateOnBlendEnd);
        // The position is set after the play call, because the climb must be on the channel before
        // it can be moved to P.
        SetCyclePosition(Root, P);
    }
    if (FAnimChannel* C = Root->GetChannel(CycleChannel))
    {
        // A climb at 72.5 plays at half rate and one at 290 at double rate; going down plays the
        // same cycle backwards.
        C->SetRate(std::fabs(VZ) / NaturalClimbSpeed);
        C->SetReversed(VZ <= 0.0f);
    }
    const float Q = Pawn->ShimmyAnimPosition;
    // Q is the last tick's position and P this tick's. Going from 0.44 to 0.46, from 0.51 to 0.49,
    // or wrapping from 0.98 to 0.02 marks a cycle done.
    if ((Q < 0.45f && P > 0.45f) || (Q > 0.5f && P < 0.5f) || P > 0.95f)
        Pawn->AnimFlags |= CycleDoneFlag;
    // The side is 1 in the middle half of the cycle and changes at the quarter marks in both
    // directions: 0.2 to 0.3 sets it, and 0.3 to 0.2 clears it.
    if ((Q < 0.25f || Q > 0.75f) && P > 0.25f && P < 0.75f)
        Pawn->bLadderHandSide = 1;
    else if (Q > 0.25f && Q < 0.75f && (P < 0.25f || P > 0.75f))
        Pawn->bLadderHandSide = 0;
    Pawn->ShimmyAnimPosition = P;
}
} // namespace

void MarkChannelActive(FAnimChannel* C)
{
    if (!C)
        return;
    C->Flags |= ACF_Playing;
    C->Flags &= ~ACF_ActivateOnBlendEnd;
}

float ChannelRateScale(const FAnimChannels* Channels, int32_t Channel)
{
    const FAnimChannel* C = Channels ? Channels->GetChannel(Channel) : nullptr;
    if (C && C->Kind == ACK_Blend)
        C = static_cast<const FAnimChannels*>(C)->GetChannel(1);
    return C && C->Kind == ACK_Sequence ? C->GetRate() : 0.0f;
}

void PawnOnPipeVMix(APawn* Pawn, float DeltaTime)
{
    const bool bLocal = Pawn->Controller && Pawn->Controller->msNetwork.RemoteRole != ROLE_AutonomousProxy;
    if (bLocal && (Pawn->HangFlags & 1u))
        return; // still being pulled onto the pipe
    FAnimChannels* Root = PawnChannels(Pawn);
    if (!Root)
        return;
    const FName C0 = Root->ChannelAnimName(0);
    if (!C0.IsNone() && C0 == Pawn->Action69Anim)
        return;
    const bool bTakeHold = IsTakeHold(Pawn, C0);
    FPipeVSet S{Pawn->AnimPipeVClimb, Pawn->AnimPipeVIdle, Pawn->AnimPipeVIdleOtherHand};
    // A nonzero TraversalGrabTime keeps the grab set in use for the length of its other-hand idle.
    // With a length of 0.5 and a grab at 10.0, time 10.3 still uses it; at 10.6 the time is
    // cleared and the normal set blends in over 0.2.
    if (Pawn->TraversalGrabTime != 0.0f && !bTakeHold)
    {
        float Blend = 0.01f;
        if (GrabSequenceLength(Pawn, Pawn->AnimPipeVGrabIdleOtherHand) >
            Pawn->LevelTimeSeconds() - Pawn->TraversalGrabTime)
            S = {Pawn->AnimPipeVGrabClimb, Pawn->AnimPipeVGrabIdle, Pawn->AnimPipeVGrabIdleOtherHand};
        else
        {
            Pawn->TraversalGrabTime = 0.0f;
            Blend = 0.2f;
        }
        const float Rate = Pawn->AnimRates.PipeAnimRate;
        const FName Idle = S.HandIdle(Pawn->bLadderHandSide != 0);
        if (C0 != Idle)
            PlayPawnSequence(Pawn, 0, Idle, 8, Blend, Rate);
        const FName C4 = Root->ChannelAnimName(CycleChannel);
        if (C4 != S.Climb && C4 != Pawn->AnimPipeVTurn && C4 != Pawn->AnimPipeVTurnOtherHand)
        {
            // Swapping the climb between sets keeps the old cycle position, so the hands do not
            // jump. A turn on the channel is left alone.
            const float Kept = Root->ChannelPosition(CycleChannel);
            PlayPawnSequence(Pawn, CycleChannel, S.Climb, 8, Blend, Rate);
            SetCyclePosition(Root, Kept);
        }
    }
    const FName Idle = S.HandIdle(Pawn->bLadderHandSide != 0);
    const bool bSliding = (Pawn->TraversalFlags & TraversalFlag_SlidingPipe) != 0;
    if (std::fabs(Pawn->msPhysics.Velocity.Z) <= StillSpeed)
    {
        if (!bTakeHold)
            MixStill(Pawn, Root, S, Idle, bSliding);
        return;
    }
    if (bSliding || (Pawn->TraversalFlags & TraversalFlag_BrakingPipe))
    {
        // Sliding and braking leave the channels untouched but still report the cycle as done.
        Pawn->AnimFlags |= CycleDoneFlag;
        return;
    }
    MixClimb(Pawn, Root, S, bTakeHold, DeltaTime);
}
