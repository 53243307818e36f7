/*
 * Turns a pawn's walking velocity and body turning into the weights, play rates and positions of
 * its animation channels. Both entry points run the same mix, which takes the faster of two
 * velocities, gets the turn weights and then hands over to either the standing or the moving
 * branch. The turn rate, last yaw, stride scale and lean stay on the pawn between calls, because
 * each step eases them on from their previous values. A pawn without a skeletal instance or root
 * channels is left without any channel changes.
 */
#include "pawn/movement/WalkingMix.h"

#include "core/math/Rotator.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/collision/CollisionHash.h"
#include "engine/level/Level.h"
#include "engine/level/LevelHits.h"
#include "mesh_anim/skeletal/anim/AnimChannel.h"
#include "pawn/actions/BasicActions.h"
#include "pawn/core/PawnEffects.h"
#include "pawn/core/PawnLimbs.h"
#include "pawn/core/PawnMesh.h"
#include "pawn/core/PawnReset.h"
#include "pawn/movement/PawnSweeps.h"
#include "pawn/movement/WalkingStates.h"

#include <algorithm>
#include <cmath>

FWalkMixTuning GWalkMixTuning;

namespace
{
// A full blend of the turn and window channels in 0.15 s.
constexpr float QuickBlendRate = 6.6666665f;
// A turn faster than this (angle units per second) plays the turn channels.
constexpr float TurnChannelRate = 5000.0f;
constexpr uint32_t PawnFlag_HackingPose = 0x2000000;
// The stride correction and the slope hold the walk below this speed.
constexpr float NoRunThreshold = 10000.0f;
// Takes the place of the limit above in the hacking mix.
constexpr float NoRunThresholdHacking = 1000.0f;
// The lean probe: a capsule of this radius swept this far around the chest.
constexpr float LeanProbeRadius = 25.0f;
// The hit time is a share of this reach, so a time of 0.5 means a wall 17.5 units away from the
// start of the sweep.
constexpr float LeanProbeReach = 35.0f;
// Lean change per second: from upright to a full lean takes 0.2 s, from one full lean to the
// opposite one 0.4 s.
constexpr float LeanRate = 5.0f;

// What the helpers share during one mix. Mix checks Root before passing this on, so they use it
// without a null test.
struct FMix
{
    APawn* Pawn;
    FAnimChannels* Root;
    float DeltaTime;
    bool bHacking;
};

float HorizontalSpeed(const FVector& V)
{
    return std::sqrt(V.X * V.X + V.Y * V.Y);
}

// Marks a channel as playing (bit 0 on, bit 1 off).
void Arm(FAnimChannels* Node, int32_t Index)
{
    if (FAnimChannel* C = Node ? Node->GetChannel(Index) : nullptr)
        C->Flags = (C->Flags | ACF_Playing) & ~ACF_ActivateOnBlendEnd;
}

void SetRate(FAnimChannels* Node, int32_t Index, float Rate)
{
    if (FAnimChannel* C = Node ? Node->GetChannel(Index) : nullptr)
        C->SetRate(Rate);
}

// A missing node or channel reads as rate 0, which the callers take as no movement.
float PlayRate(const FAnimChannels* Node, int32_t Index)
{
    const FAnimChannel* C = Node ? Node->GetChannel(Index) : nullptr;
    return C ? C->GetRate() : 0.0f;
}

// Safe to call on each step: the name test keeps a running sequence from being started again, and
// an empty name leaves the channel as it is.
void PlayUnlessPlaying(APawn* Pawn, FAnimChannels* Root, int32_t Channel, FName Sequence, int32_t Flags, float Blend)
{
    if (Root && !Sequence.IsNone() && Root->ChannelAnimName(Channel) != Sequence)
        PlayPawnSequence(Pawn, Channel, Sequence, Flags, Blend, 1.0f);
}

void SetUpperWeightsNow(FAnimChannels* Node, const FTurnWeights& W, int32_t Count)
{
    for (int32_t I = 0; I < Count; ++I)
        FAnimChannels::SetChannelWeightNow(I + 1, Node, W.W[I]);
}

// Eases channel 16 toward a weight chosen by stance and movement, or toward 0 once the pose flag
// is off.
void HackingPose(const FMix& M, bool bStill)
{
    APawn* Pawn = M.Pawn;
    const bool bPose = (Pawn->PawnFlags & PawnFlag_HackingPose) != 0;
    const bool bCrouched = IsPawnCrouched(Pawn);
    float Target = 0.0f;
    if (bPose)
    {
        PlayUnlessPlaying(Pawn, M.Root, 16, bCrouched ? Pawn->HackPoseAnimCrouched : Pawn->HackPoseAnim, 384, 0.0f);
        SetRate(M.Root, 16, 1.0f);
        const FWalkMixTuning& T = GWalkMixTuning;
        Target = bCrouched ? (bStill ? T.HackPoseWeightStill : T.HackPoseWeightMoving)
                           : (bStill ? T.HackPoseWeightStillStanding : T.HackPoseWeightMovingStanding);
    }
    // Asks for a new blend only when the target changes, so a blend under way is not requested
    // again on each step.
    if (FAnimChannel* C = M.Root->GetChannel(16); C && C->TargetWeight != Target)
        FAnimChannels::SetChannelBlend(16, M.Root, 0.3f, Target, false);
}

// The six sweeps of the lean probe: their hit times (1 when free).
void SweepLeanProbe(APawn* Pawn, float OutTimes[6])
{
    const FVector Aim = RotatorToDirection(FRotator(Pawn->ViewPitch, Pawn->msPosition.Rotation.Yaw, 0));
    const FVector F = HorizontalUnit(Aim);
    const FVector E = FVector(F.Y, -F.X, 0.0f);
    // The order matters, as LeanTargets reads the times by index: ahead, behind, back and front on
    // the -E side, back and front on the +E side. Neighbouring directions lie 60 degrees apart.
    // With F = (1, 0), E is (0, -1), so entries 2 and 3 point toward +Y.
    const FVector Dirs[6] = {F, -F, F * -0.5f - E * 0.866f, F * 0.5f - E * 0.866f, F * -0.5f + E * 0.866f,
                             F * 0.5f + E * 0.866f};
    const FVector& L = Pawn->msPosition.Location;
    const float Chest = L.Z + (IsPawnCrouched(Pawn) ? 20.0f : 47.0f);
    // The upright capsule covers the heights from Chest + 35 * Aim.Z to Chest + 25, with 25.1 more
    // at both ends. A level aim gives a centre 12.5 above the chest and a half height of 37.6;
    // looking straight down gives 5 below and 55.1, so the probe follows the aim.
    const float CentreZ = Chest + (LeanProbeRadius + LeanProbeReach * Aim.Z) * 0.5f;
    const float HalfHeight = std::fabs(LeanProbeRadius - LeanProbeReach * Aim.Z) * 0.5f + 25.1f;
    const float Segment = std::max(HalfHeight - LeanProbeRadius, 0.0f);
    FCollisionHash* Hash = Pawn->OwningLevel ? Pawn->OwningLevel->CollisionHash : nullptr;
    for (int32_t I = 0; I < 6; ++I)
    {
        OutTimes[I] = 1.0f;
        if (!Hash)
            continue;
        // Starts with the probe's side flush with the pawn's collision radius in the swept
        // direction, so the reach counts from the body's surface and not from its centre.
        const FVector Centre = FVector(L.X, L.Y, CentreZ) + Dirs[I] * (Pawn->GetCollisionRadius() - LeanProbeRadius);
        const FCapsule Probe{Centre - FVector(0, 0, Segment), Centre + FVector(0, 0, Segment), LeanProbeRadius, 0};
        FMoveHit Hit;
        ResetPawnHit(Hit);
        if (Hash->SweepCapsule(nullptr, Hit, Probe, Dirs[I] * LeanProbeReach, 0x400, 0xF, 0.0001f))
            OutTimes[I] = Hit.Time;
    }
}

// Sweeps for walls, turns the hit times into a target lean and moves the stored lean toward it by
// a limited step. The sign of the lean picks the sequence and its size becomes the channel weight.
void MercenaryLean(const FMix& M, const FTurnWeights& W)
{
    APawn* Pawn = M.Pawn;
    float Times[6];
    SweepLeanProbe(Pawn, Times);
    float Forward = 0.0f, Side = 0.0f;
    LeanTargets(Times, W.W[0], W.W[1], Forward, Side);
    const float MaxStep = LeanRate * M.DeltaTime;
    Pawn->LeanSide += std::clamp(Side - Pawn->LeanSide, -MaxStep, MaxStep);
    Pawn->LeanForward += std::clamp(Forward - Pawn->LeanForward, -MaxStep, MaxStep);
    const bool bCrouched = IsPawnCrouched(Pawn);
    const FName* A = Pawn->LeanAnims;
    // The sequence changes where the lean crosses zero, when the weight is small and the swap
    // hardly shows.
    const FName ForwardAnim = Pawn->LeanForward > 0.0f ? (bCrouched ? A[0] : A[2]) : (bCrouched ? A[1] : A[7]);
    const FName SideAnim = Pawn->LeanSide > 0.0f ? (bCrouched ? A[3] : A[4]) : (bCrouched ? A[5] : A[6]);
    PlayUnlessPlaying(Pawn, M.Root, 16, ForwardAnim, 448, 0.0f);
    PlayUnlessPlaying(Pawn, M.Root, 17, SideAnim, 448, 0.0f);
    FAnimChannels::SetChannelWeightNow(16, M.Root, std::fabs(Pawn->LeanForward));
    FAnimChannels::SetChannelWeightNow(17, M.Root, std::fabs(Pawn->LeanSide));
}

// A spy's turn channel (2 or 3) while turning that way, faded otherwise.
void SpyTurnChannel(const FMix& M, int32_t Channel, bool bTurning, float RateScale)
{
    const float Step = M.DeltaTime * QuickBlendRate;
    if (bTurning)
    {
        Arm(M.Root, Channel);
        FAnimChannels::StepChannelWeight(M.Root, Channel, IsPawnCrouched(M.Pawn) ? 0.75f : 0.5f, Step);
        SetRate(M.Root, Channel, RateScale);
        return;
    }
    BlendChannelRange(M.Pawn, Channel, Channel + 1, Step);
    // The play bits go only after the fade has ended, so the turn keeps animating while it is
    // still visible.
    if (SlotWeight(M.Root, Channel) == 0.0f)
        FAnimChannels::ClearPlayBits(M.Root, Channel);
}

// Fades the walk out through channel 4, measures how fast the body turns, and drives the turn
// channels from that: 2 and 3 for a spy, 2 and the upper node for a mercenary.
void StandStill(const FMix& M, const FTurnWeights& W, float C)
{
    APawn* Pawn = M.Pawn;
    const float Dt = M.DeltaTime;
    Pawn->PawnFlags &= ~PawnFlag_ProbablyOnSteps;
    Pawn->StrideScale = 1.0f;
    FAnimChannels::StepChannelWeight(M.Root, 4, 0.0f, C);
    if (SlotWeight(M.Root, 4) != 0.0f)
        SetUpperWeightsNow(Pawn->UpperAnimNode, W, 4);
    else
        FAnimChannels::ClearPlayBits(M.Root, 4);

    // The turning speed, smoothed unless this machine's player drives it
    // (its own view turns it) or the step is too long to smooth over.
    const int32_t YawNow = Pawn->msPosition.Rotation.Yaw;
    // The wrapped difference takes the short way round: from yaw 65000 to 500 is a turn of 1036,
    // not 64500 back. A step of zero length counts as no turn.
    const float Turned = Dt > 0.0f ? float(WrappedYawDelta(Pawn->PhysicsChangeYaw, YawNow)) / Dt : 0.0f;
    const bool bServer = Pawn->msNetwork.Role > ROLE_AutonomousProxy;
    const float Window = bServer ? 0.1f : 0.3f, Scale = bServer ? 10.0f : 3.3333333f;
    const bool bLocalPlayer = Pawn->Controller && Pawn->Controller->IsLocalController();
    // Scale is 1 / Window, so this is a weighted average. With a window of 0.1, a step of 0.02, an
    // old rate of 10000 and a new one of 20000, the result is (0.08 * 10000 + 0.02 * 20000) * 10 =
    // 12000. A stored rate of 0 has nothing to smooth from and takes the new value directly.
    if (Pawn->TurnRate != 0.0f && Dt < Window && !bLocalPlayer)
        Pawn->TurnRate = ((Window - Dt) * Pawn->TurnRate + Turned * Dt) * Scale;
    else
        Pawn->TurnRate = Turned;
    // A turn of 24000 units per second plays at normal speed, 12000 at half.
    const float RateScale = std::fabs(Pawn->TurnRate) / 24000.0f;
    const float Quick = Dt * QuickBlendRate;

    if (Pawn->bIsSpy)
    {
        if (!M.bHacking || Pawn->WeaponLoaded <= 1)
        {
            SpyTurnChannel(M, 2, Pawn->TurnRate < -TurnChannelRate, RateScale);
            SpyTurnChannel(M, 3, Pawn->TurnRate > TurnChannelRate, RateScale);
        }
        else
            BlendChannelRange(Pawn, 2, 4, Quick);
    }
    else if (M.bHacking)
    {
        SetUpperWeightsNow(Pawn->MercUpperAnimNode, W, 2);
        FAnimChannels::StepChannelWeight(M.Root, 2, RateScale > 0.01f ? 1.0f : 0.0f, Quick);
        SetRate(M.Root, 2, 2.5f * RateScale);
    }
    else if (FAnimChannels* Upper = Pawn->MercUpperAnimNode)
    {
        SetUpperWeightsNow(Upper, W, 4);
        const FMoveAnimSet& Set = Pawn->MoveAnimSets[IsPawnCrouched(Pawn) ? MAS_Crouch : MAS_Stand];
        // Sub-channel 0 stands for the whole set: when its sequence is not the one for the current
        // stance, the five are replaced together, skipping empty names.
        if (Upper->ChannelAnimName(0) != Set.MercUpperAnims[0])
            for (int32_t Sub = 0; Sub < 5; ++Sub)
                if (!Set.MercUpperAnims[Sub].IsNone())
                    Upper->PlayOnChannel(Sub, Set.MercUpperAnims[Sub], 78, 0.1f, 1.0f, 0.0f, FName());
        Upper->SetReversed(!(Pawn->TurnRate < -TurnChannelRate));
        // Scales the upper node's rate by the turn in half circles per second: at rate 1, a turn
        // of 16384 units per second gives 0.5.
        const float Rho = std::fabs(PlayRate(Upper, 0) * Pawn->TurnRate / 32768.0f);
        if (FAnimChannel* Channel2 = M.Root->GetChannel(2))
        {
            if (Rho == 0.0f)
                Channel2->Flags &= ~ACF_Playing;
            else
                Channel2->Flags |= ACF_Playing;
            Channel2->SetRate(Rho == 0.0f ? 1.0f : Rho);
        }
        FAnimChannels::StepChannelWeight(M.Root, 2, RateScale > 0.01f ? 1.0f : 0.0f, Quick);
    }
    // Stored last, since the turn above is measured from the previous step's yaw.
    Pawn->PhysicsChangeYaw = YawNow;
}

// Chooses between walk and run by speed, then sets the blend weights and one play rate that keeps
// the feet matched to the ground speed. Velocity is a copy, so the corrections below change the
// animation and not the motion.
void Move(const FMix& M, const FTurnWeights& W, FVector Velocity, float C)
{
    APawn* Pawn = M.Pawn;
    const float Dt = M.DeltaTime;
    const bool bCrouched = IsPawnCrouched(Pawn);
    const bool bRemoteMerc =
        !Pawn->bIsSpy && Pawn->Controller && Pawn->Controller->msNetwork.RemoteRole != ROLE_AutonomousProxy;
    if (!Pawn->bIsSpy)
        BlendChannelRange(Pawn, 2, 3, C);
    const float T0 = Pawn->CurrentSpeedThresholds[0], T1 = Pawn->CurrentSpeedThresholds[1];
    const bool bSlow = !((!bCrouched && HorizontalSpeed(EffectiveVelocity(*Pawn)) > T0) || bRemoteMerc);
    SetFootPlacementBlend(Pawn, bSlow, 0.1f);
    float D = T0;
    FAnimChannels* Layer0 = Pawn->LayerAnimNodes[0];
    const float N0 = Pawn->AnimNaturalSpeeds[0], N1 = Pawn->AnimNaturalSpeeds[1], N2 = Pawn->AnimNaturalSpeeds[2];

    if (bSlow)
    {
        // On steps the feet must land on the treads: the cycle is shortened
        // to fit a whole number of strides per step.
        const FVector& Step = Pawn->StepVector;
        const float StepLengthSq = Step.X * Step.X + Step.Y * Step.Y;
        if ((Pawn->PawnFlags & PawnFlag_ProbablyOnSteps) && StepLengthSq > 225.0f)
        {
            const float L = std::sqrt(StepLengthSq);
            // Moving against the step vector makes this negative, which leads to the unscaled
            // stride below.
            const float Cos = HorizontalUnit(Velocity) | FVector(Step.X / L, Step.Y / L, 0.0f);
            const float Cycles = PlayRate(Layer0, 0) * N0 * Cos / (2.0f * L);
            if (Cycles < 0.9f)
                Pawn->StrideScale = 1.0f;
            else
            {
                const float MaxStep = 10.0f * Dt;
                Pawn->StrideScale += std::clamp(1.0f / Cycles - Pawn->StrideScale, -MaxStep, MaxStep);
                // Dividing by a smaller scale makes the cycle faster: at 0.5, a speed of 60 counts
                // as 120 in the choices below.
                if (Pawn->StrideScale != 0.0f)
                    Velocity = Velocity * (1.0f / Pawn->StrideScale);
                // Without the raised limit the scaled-up speed could pass T0 and blend the run in
                // on the stairs.
                D = M.bHacking ? NoRunThresholdHacking : NoRunThreshold;
            }
        }
        // Applies to slopes steeper than about 26 degrees, unless the velocity points nearly
        // straight along the normal.
        if (bCrouched && (Pawn->PawnFlags & PawnFlag_OnSlope) && Pawn->slopeNormal.Z < 0.9f &&
            std::fabs(Velocity.NormalOrZero() | Pawn->slopeNormal) < 0.9f)
            D = M.bHacking ? NoRunThresholdHacking : NoRunThreshold;
    }

    BlendChannelRange(Pawn, 2, 4, C);
    if (SlotWeight(M.Root, 2) == 0.0f && SlotWeight(M.Root, 3) == 0.0f)
    {
        FAnimChannels::ClearPlayBits(M.Root, 2);
        FAnimChannels::ClearPlayBits(M.Root, 3);
    }
    Arm(M.Root, 4);
    // Rewinds only while the channel is invisible; doing so at a higher weight would make the pose
    // jump.
    if (SlotWeight(M.Root, 4) == 0.0f)
        if (FAnimChannel* Channel4 = M.Root->GetChannel(4))
            Channel4->SetPosition(0.0f);

    Pawn->TurnRate = 0.0f;
    float H = 1.0f;
    // Keeps the yaw current while moving, so the first standing step does not count turns made on
    // the way. The zero turn rate above likewise lets that step start without smoothing.
    Pawn->PhysicsChangeYaw = Pawn->msPosition.Rotation.Yaw;
    // From here C paces only the walk and run blends, now a quarter of a second long; channel 4
    // uses MoveStep instead.
    if (Pawn->WeaponLoaded != 1 || Pawn->bBinocularOn)
        C = Dt * 4.0f;

    const FVector Facing = HorizontalUnit(RotatorToDirection(Pawn->msPosition.Rotation));
    const bool bBackwards = (Velocity.X * Facing.X + Velocity.Y * Facing.Y) < 0.0f;
    for (FAnimChannels* Layer : Pawn->LayerAnimNodes)
        if (Layer)
            Layer->SetReversed(bBackwards);

    const bool bStairRun = Pawn->bIsSpy && !bSlow && (Pawn->PawnFlags & (PawnFlag_ProbablyOnSteps | PawnFlag_OnSlope));
    const float S = HorizontalSpeed(Velocity);
    // The two ends of the blend compare their sequences' authored rates.
    const float C0 = AuthoredRate(Layer0 ? Layer0->GetChannel(0) : nullptr);
    FAnimChannels* RunSource = (Pawn->bIsSpy && !bSlow) ? Pawn->SpyStandAnimNode : Layer0;
    const float C1 = AuthoredRate(RunSource ? RunSource->GetChannel(1) : nullptr);
    const float StandC1 = AuthoredRate(Pawn->SpyStandAnimNode ? Pawn->SpyStandAnimNode->GetChannel(1) : nullptr);
    // B is the weight of the run over the walk, R the play rate of channel 0, G the weight of
    // channel 1 on the spy's stand node, and H the weight of channel 4.
    float B = 0.0f, R = 1.0f, G = 1.0f;
    if (S < D)
    {
        R = N0 > 0.0f ? S / N0 : 1.0f;
        // Below the slowest allowed rate the walk is faded rather than slowed further. If the
        // minimum were 0.5, a rate of 0.25 would become rate 0.5 at weight 0.5.
        if (R < GWalkMixTuning.MinWalkRate)
        {
            H = R / GWalkMixTuning.MinWalkRate;
            R = GWalkMixTuning.MinWalkRate;
        }
    }
    else if (bStairRun)
    {
        B = 1.0f;
        // With N2 = 200 and N1 = 400, a speed of 300 gives G = 0.5 and no speed correction, while
        // 500 gives G = 1 and a factor of 500 / 400 = 1.25. The min and max below allow either
        // speed to be the larger.
        G = N1 != N2 ? std::clamp((S - N2) / (N1 - N2), 0.0f, 1.0f) : 1.0f;
        const float Span = std::clamp(S, std::min(N1, N2), std::max(N1, N2));
        R = (StandC1 > 0.0f ? C0 / StandC1 : 1.0f) * (Span > 0.0f ? S / Span : 1.0f);
    }
    else if (S < T1)
    {
        // With T0 = 100, T1 = 300 and S = 150, B is 0.25. Natural speeds of 100 and 400 then blend
        // to 175 and authored rates of 1 and 2 to 1.25, so R = (1 / 1.25) * (150 / 175), about
        // 0.69.
        B = T1 != T0 ? std::clamp((S - T0) / (T1 - T0), 0.0f, 1.0f) : 1.0f;
        const float Rates = C0 + (C1 - C0) * B;
        const float Natural = N0 + (N1 - N0) * B;
        R = (Rates > 0.0f ? C0 / Rates : 1.0f) * (Natural > 0.0f ? S / Natural : 1.0f);
    }
    else
    {
        B = 1.0f;
        R = (C1 > 0.0f ? C0 / C1 : 1.0f) * (N1 > 0.0f ? S / N1 : 1.0f);
    }

    const float MoveStep = Pawn->MoveBlendTime > 0.0f ? Dt / Pawn->MoveBlendTime : 1.0f;
    FAnimChannels::StepChannelWeight(M.Root, 4, H, MoveStep);
    for (FAnimChannels* Layer : Pawn->LayerAnimNodes)
        FAnimChannels::StepChannelWeight(Layer, 1, B, C);
    FAnimChannels::StepChannelWeight(Pawn->SpyStandAnimNode, 1, G, C);
    const bool bArmedSpy = Pawn->bIsSpy && Pawn->WeaponLoaded == 1;
    // For pawns other than an armed spy the step is 1, so the upper weights arrive at once.
    const float TurnStep = bArmedSpy && Pawn->TurnBlendTime > 0.0f ? Dt / Pawn->TurnBlendTime : 1.0f;
    for (int32_t I = 0; I < 4; ++I)
        FAnimChannels::StepChannelWeight(Pawn->UpperAnimNode, I + 1, W.W[I], TurnStep);

    // The layers stay in step with the first.
    SetRate(Layer0, 0, R);
    // Equal rates alone would keep any offset between the layers, so the first layer's position is
    // copied to the others as well.
    const float Position = Layer0 ? Layer0->GetPosition() : 0.0f;
    for (int32_t I = 1; I < 5; ++I)
        if (FAnimChannels* Layer = Pawn->LayerAnimNodes[I])
            if (FAnimChannel* First = Layer->GetChannel(0))
            {
                First->SetRate(R);
                First->SetPosition(Position);
            }
}

// Runs one animation step: picks the velocity, gets the turn weights, updates pose and lean in the
// normal mix, then stands or moves.
void Mix(APawn* Pawn, float DeltaTime, bool bHacking)
{
    FVector Velocity = Pawn->msPhysics.Velocity;
    const FVector Effective = EffectiveVelocity(*Pawn);
    if (HorizontalSpeed(Effective) > HorizontalSpeed(Velocity))
        Velocity = Effective;
    if (!PawnSkeletalInstance(Pawn))
        return;
    const FMix M{Pawn, PawnChannels(Pawn), DeltaTime, bHacking};
    if (!M.Root)
        return;
    // Compares the squared speed, so below about 1.4 units per second the pawn counts as standing.
    const bool bStill = Velocity.X * Velocity.X + Velocity.Y * Velocity.Y < 2.0f;

    FTurnWeights W;
    if (bHacking)
    {
        // The view yaw is only borrowed: it is replaced while the turn weights are worked out and
        // put back right after.
        const int32_t ViewYaw = Pawn->ViewYaw;
        if (AActor* Device = Pawn->HackedActor)
        {
            // Face the device, approached smoothly.
            const FVector To = Device->msPosition.Location - Pawn->msPosition.Location;
            // The factor is 32768 / pi, from radians to angle units: a quarter circle becomes
            // 16384.
            const int32_t Yaw = int32_t(std::atan2(To.Y, To.X) * 10430.378f);
            // Stays below 1 for any step length, so the yaw cannot overshoot: a step of 0.1 s
            // covers 0.25 of the remaining angle, 0.3 s covers half.
            const float Share = 50.0f * DeltaTime / (50.0f * DeltaTime + 15.0f);
            Pawn->AimSmoothedYaw += int32_t(float(WrappedYawDelta(Pawn->AimSmoothedYaw, Yaw)) * Share);
            Pawn->ViewYaw = Pawn->AimSmoothedYaw;
        }
        W = MixTurnInPlace(Pawn, DeltaTime);
        Pawn->ViewYaw = ViewYaw;
    }
    else
    {
        HackingPose(M, bStill);
        if (Pawn->PawnFlags & PawnFlag_Rolling)
        {
            // Through a window: the walk layers and turns step aside.
            const float Step = DeltaTime * QuickBlendRate;
            FAnimChannels::StepChannelWeight(M.Root, 4, 0.0f, Step);
            FAnimChannels::StepChannelWeight(M.Root, 1, 0.0f, Step);
            if (SlotWeight(M.Root, 4) == 0.0f)
                FAnimChannels::ClearPlayBits(M.Root, 4);
            BlendChannelRange(Pawn, 2, 3, Step);
            // Leaves before the turn weights, the lean and the standing or moving branch, which
            // would otherwise raise these channels again.
            return;
        }
        const int32_t ViewYaw = Pawn->ViewYaw;
        // The pose uses the body's own yaw in place of the view's while the turn weights are
        // computed.
        if (Pawn->PawnFlags & PawnFlag_HackingPose)
            Pawn->ViewYaw = Pawn->msPosition.Rotation.Yaw;
        W = MixTurnInPlace(Pawn, DeltaTime);
        Pawn->ViewYaw = ViewYaw;
        if (Pawn->Controller && Pawn->Controller->msNetwork.RemoteRole != ROLE_AutonomousProxy && !Pawn->bIsSpy)
            MercenaryLean(M, W);
    }

    const float C = Pawn->MoveBlendTime > 0.0f ? DeltaTime / Pawn->MoveBlendTime : 1.0f;
    if (!bHacking)
    {
        if (Pawn->bIsSpy && Pawn->bBinocularOn)
            PlayUnlessPlaying(Pawn, M.Root, 11, IsPawnCrouched(Pawn) ? Pawn->BinocularCrouchAnim : Pawn->BinocularAnim, 12,
                              0.2f);
        // Fades channel 1 only while it still holds the idle break, so another sequence there
        // keeps its weight.
        if (!Pawn->IdleBreakAnim.IsNone() && M.Root->ChannelAnimName(1) == Pawn->IdleBreakAnim)
            FAnimChannels::StepChannelWeight(M.Root, 1, 0.0f, C);
    }
    if (bStill)
        StandStill(M, W, C);
    else
        Move(M, W, Velocity, C);
}
} // namespace

// Turns closeness (0 free, 1 touching) into lean amounts from -1 to 1. A lone wall ahead at time
// 0.4 gives forward 0.6; one at entry 3 with time 0.2 and zero weights gives forward 0.4 and side
// 0.8. W1 and W2 each mute the walls on one side.
void LeanTargets(const float HitTimes[6], float W1, float W2, float& OutForward, float& OutSide)
{
    float B[6];
    for (int32_t I = 0; I < 6; ++I)
        B[I] = 1.0f - HitTimes[I];
    // A wall close ahead outweighs those behind: with B[0] = 1 and zero weights Mid is 0, and
    // entries 1, 2 and 4 drop out.
    const float Mid = 1.0f - B[0] * B[0] * (1.0f - W1 - W2);
    const float F3 = B[3] * (1.0f - W1), F5 = B[5] * (1.0f - W2);
    const float F2 = B[2] * Mid * (1.0f - W1), F4 = B[4] * Mid * (1.0f - W2);
    OutForward = std::clamp(B[0] - B[1] * Mid + (F3 + F5 - F2 - F4) * 0.5f, -1.0f, 1.0f);
    OutSide = std::clamp(F3 + F2 - F5 - F4, -1.0f, 1.0f);
}

void PawnWalkingMix(APawn* Pawn, float DeltaTime)
{
    Mix(Pawn, DeltaTime, false);
}

// The hacking variant turns toward the hacked device, if there is one, and skips the pose, lean,
// rolling, binocular and idle break steps.
void PawnWalkHackingMix(APawn* Pawn, float DeltaTime)
{
    Mix(Pawn, DeltaTime, true);
}
