/*
 * Mixes the animation of a spy hanging from a ledge, and sets the camera mode and look flags when
 * the hang begins. Each mix step checks that channel 0 shows a hang pose and that the pawn holds a
 * ledge element, then measures how near the pawn is to an end of the ledge. Near an end the shimmy
 * channels fade; elsewhere the speed across the facing decides which channel gains weight and how
 * fast both play. Between steps, TraversalGrabTime tells whether the grab set may still be in use,
 * and ShimmyAnimPosition lets the next step notice that the cycle has wrapped.
 */
#include "pawn/movement/LedgeHangingState.h"

#include "engine/actor/ControllerRecords.h"
#include "engine/geometry/GeometryQueries.h"
#include "mesh_anim/skeletal/SkeletalMeshInstance.h"
#include "mesh_anim/skeletal/anim/AnimChannel.h"
#include "pawn/actions/BasicActions.h"
#include "pawn/actions/MoveAnimSets.h"
#include "pawn/core/PawnEffects.h"
#include "pawn/core/PawnMesh.h"
#include "pawn/movement/ClimbTypes.h"
#include "pawn/movement/LedgeHanging.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int32_t HangChannel = 0;
constexpr int32_t ShimmyA = 6;
constexpr int32_t ShimmyB = 7;
constexpr float BlendIn = 0.15f;
// Weight per second, the reciprocal of BlendIn: a full change from 0 to 1 takes 0.15 seconds.
constexpr float WeightRate = 6.6666665f;
constexpr float DefaultShimmySpeed = 80.0f;
constexpr uint8_t HangCameraMode = 8;
constexpr uint32_t HangLookFlags = 4;

// Gates the whole mix: with any other animation on channel 0, or none, the shimmy channels are
// left untouched.
bool IsHangPose(const APawn* Pawn, FName Name)
{
    if (Name.IsNone())
        return false;
    const APawn& Climb = *Pawn;
    if (Name == Climb.LedgeGrabHangAnim || Name == Pawn->LedgeHangAnim)
        return true;
    return std::find(std::begin(Pawn->LedgeHangAltAnims), std::end(Pawn->LedgeHangAltAnims), Name) !=
           std::end(Pawn->LedgeHangAltAnims);
}

bool IsAltHang(const APawn* Pawn, FName Name)
{
    return !Name.IsNone() && std::find(std::begin(Pawn->LedgeHangAltAnims), std::end(Pawn->LedgeHangAltAnims),
                                       Name) != std::end(Pawn->LedgeHangAltAnims);
}

// Both cases clear ACF_ActivateOnBlendEnd, so an explicit start or stop leaves no activation
// pending from an earlier blend.
void SetPlayBits(FAnimChannel* C, bool bPlay)
{
    if (!C)
        return;
    if (bPlay)
        C->Flags = (C->Flags | ACF_Playing) & ~ACF_ActivateOnBlendEnd;
    else
        C->Flags &= ~(ACF_Playing | ACF_ActivateOnBlendEnd);
}

// Near an end: the shimmy channels fade and stop.
void FadeShimmy(FAnimChannels* Root)
{
    for (int32_t Index : {ShimmyA, ShimmyB})
    {
        FAnimChannel* C = Root->GetChannel(Index);
        // A channel already heading for zero is skipped, so calling this on every frame near an
        // end does not restart its fade.
        if (!C || C->TargetWeight == 0.0f)
            continue;
        FAnimChannels::SetChannelBlend(Index, Root, BlendIn, 0.0f, false);
        if (C->IsPlaying())
            C->Flags |= ACF_ActivateOnBlendEnd;
    }
    SetPlayBits(Root->GetChannel(ShimmyA), false);
    SetPlayBits(Root->GetChannel(ShimmyB), false);
}

// The grab set while the grab animation still runs, else the loop set.
void ChooseAnimations(APawn* Pawn, FAnimChannels* Root, FName Hang)
{
    APawn& Climb = *Pawn;
    FName HangAnim = Climb.LedgeGrabHangAnim, A = Climb.LedgeGrabShimmyAnimA, B = Climb.LedgeGrabShimmyAnimB;
    const float Length = LedgeGrabHangLength(Pawn);
    // A grab of length 1 begun at time 10 keeps its set until time 11. A missing sequence has
    // length 0, so the loop set is taken at once.
    if (!(Length > Pawn->LevelTimeSeconds() - Pawn->TraversalGrabTime))
    {
        HangAnim = Pawn->LedgeHangAnim;
        A = Pawn->LedgeShimmyAnimA;
        B = Pawn->LedgeShimmyAnimB;
        // Zero stops the mix from calling this again, so the loop set has to be started below in
        // this same pass.
        Pawn->TraversalGrabTime = 0.0f;
    }
    // An alternate hang pose is left playing rather than replaced by the standard one.
    if (Hang != HangAnim && !IsAltHang(Pawn, Hang))
        PlayPawnSequence(Pawn, HangChannel, HangAnim, SEQ_Loop, BlendIn, 1.0f, 0.0f, FName());
    // Channel A's name stands for the pair: B is started only together with A, so both come from
    // the same set.
    if (Root->ChannelAnimName(ShimmyA) != A)
    {
        const float Rate = Pawn->AnimRates.LedgeAnimRate;
        PlayPawnSequence(Pawn, ShimmyA, A, SEQ_Loop, BlendIn, Rate, 0.0f, FName());
        PlayPawnSequence(Pawn, ShimmyB, B, SEQ_Loop, BlendIn, Rate, 0.0f, FName());
        for (int32_t Index : {ShimmyA, ShimmyB})
            if (FAnimChannel* C = Root->GetChannel(Index))
                C->SetPosition(C->GetPosition());
    }
}

// M is the signed speed across the facing. The targets are written only when it exceeds 1 either
// way; otherwise the caller's zeros stand and both channels lose weight.
void MixMotion(APawn* Pawn, FAnimChannels* Root, float M, float& TargetA, float& TargetB)
{
    APawn& Climb = *Pawn;
    FAnimChannel* A = Root->GetChannel(ShimmyA);
    FAnimChannel* B = Root->GetChannel(ShimmyB);
    if (M == 0.0f)
    {
        Pawn->AnimFlags |= 0x1u; // the shimmy cycle counts as done
        Climb.ShimmyAnimPosition = 0.0f;
        // Stopping and rewinding wait until neither channel has weight, because rewinding one that
        // is still fading would make the visible pose jump.
        const bool bSilent = !(A && A->Weight > 0.0f) && !(B && B->Weight > 0.0f);
        if (bSilent)
            for (FAnimChannel* C : {A, B})
                if (C)
                {
                    SetPlayBits(C, false);
                    C->SetPosition(0.0f);
                }
        return;
    }
    SetPlayBits(A, true);
    SetPlayBits(B, true);
    if (M > 1.0f)
        TargetB = 1.0f;
    else if (M < -1.0f)
        TargetA = 1.0f;
    else
        return;
    if (!A)
        return;
    // B takes A's position whichever of them is weighted, so a reversal of direction blends
    // between matching phases. A therefore has to keep playing even at zero weight.
    if (B)
        B->SetPosition(A->GetPosition());
    float Natural = DefaultShimmySpeed;
    FVector Motion;
    A->GetTotalMotion(Motion, nullptr);
    const float Flat = std::sqrt(Motion.X * Motion.X + Motion.Y * Motion.Y);
    if (Flat > 0.1f && A->GetRate() > 0.0f)
        Natural = Flat / A->GetRate();
    // With the default of 80, a shimmy at 120 either way plays at rate 1.5.
    const float Rate = std::fabs(M) / Natural;
    A->SetRate(Rate);
    if (B)
        B->SetRate(Rate);
    float P = A->GetPosition();
    if (P < 0.001f)
        P = 0.0f;
    // A position lower than the last one means the cycle has wrapped: going from 0.95 to 0.02 sets
    // the bit, and the next forward step clears it.
    if (P < Climb.ShimmyAnimPosition)
        Pawn->AnimFlags |= 0x1u;
    else
        Pawn->AnimFlags &= ~0x1u;
    Climb.ShimmyAnimPosition = P;
}
} // namespace

float LedgeGrabHangLength(APawn* Pawn)
{
    return GrabSequenceLength(Pawn, Pawn->LedgeGrabHangAnim);
}

float GrabSequenceLength(APawn* Pawn, FName Sequence)
{
    USkeletalMeshInstance* Instance = PawnSkeletalInstance(Pawn);
    if (!Instance || Sequence.IsNone())
        return 0.0f;
    const FSequenceRecord* Seq = Instance->ChannelFindSequence(Sequence);
    if (!Seq)
        return 0.0f;
    // In float: a rate below 1 truncated to an integer would divide by zero.
    // A rate at or below zero gives no length, which counts as elapsed.
    if (!(Seq->Rate > 0.0f))
        return 0.0f;
    // A sequence of 32 frames at rate 30 gives (32 - 2) / 30 = 1 second.
    return std::max(float(Seq->NumFrames - 2) / Seq->Rate, 0.0f);
}

void PawnHangingOnLedgeBeginState(APawn* Pawn)
{
    SetPawnCameraMode(Pawn, HangCameraMode, false);
    Pawn->PawnState = PawnStates::HangingOnLedge;
    ReplaceLookControlFlags(Pawn, HangLookFlags, 0.1f);
}

void PawnHangingOnLedgeEndState(APawn* Pawn)
{
    Pawn->bReadyForHoistClimb = 0;
}

void PawnHangingOnLedgeMix(APawn* Pawn, float DeltaTime)
{
    FAnimChannels* Root = PawnChannels(Pawn);
    if (!Root || !Pawn->OwningLevel || !Pawn->Level)
        return;
    const FName Hang = Root->ChannelAnimName(HangChannel);
    if (!IsHangPose(Pawn, Hang) || Pawn->iCurrentGE < 0)
        return;
    FVector A, B, N;
    if (!GetGeometryElementSegment(*Pawn->OwningLevel, Pawn->iCurrentGE, A, B, N))
        return;
    // A local copy, so a change of element found here affects only this step's measurements and is
    // not written back to iCurrentGE.
    int32_t Current = Pawn->iCurrentGE;
    FindAdjoiningLedge(Pawn, Current, A, B, N);
    const FVector U = (B - A).NormalOrZero();
    const float Length = (B - A).Length();
    const ALevelInfo& Info = *Pawn->Level;
    const FVector Source = Pawn->msPosition.Location - N * Info.LedgeHangDistance;
    const float T = std::clamp((Source - A) | U, 0.0f, Length);
    const float Margin = Info.LedgeEndMargin - Info.LedgeHangDistance;
    // T is the distance along the ledge from A, with any adjoining element already joined on, so a
    // continued joint does not count as an end. With a margin of 20 on a length of 200, T = 190
    // leaves 10 and fades. A ledge shorter than twice the margin fades everywhere. Returning here
    // also puts off the change from grab set to loop set until the pawn is clear of the end.
    if (std::min(T, Length - T) < Margin)
    {
        FadeShimmy(Root);
        return;
    }
    const FVector Facing = RotatorToDirection(Pawn->msPosition.Rotation);
    const FVector& V = Pawn->msPhysics.Velocity;
    // The flat cross product of facing and velocity, which ignores motion toward or away from the
    // wall. Facing (1, 0) with velocity (0, 80) gives -80, which raises channel A; the opposite
    // motion raises B.
    const float M = Facing.Y * V.X - Facing.X * V.Y;
    if (Pawn->TraversalGrabTime != 0.0f)
        ChooseAnimations(Pawn, Root, Hang);
    float TargetA = 0.0f, TargetB = 0.0f;
    MixMotion(Pawn, Root, M, TargetA, TargetB);
    const float Step = DeltaTime * WeightRate;
    FAnimChannels::StepChannelWeight(Root, ShimmyA, TargetA, Step);
    FAnimChannels::StepChannelWeight(Root, ShimmyB, TargetB, Step);
}
