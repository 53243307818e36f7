/*
 * Starts and ends the pawn's walking, walk-hacking and hyper-crouched states, and computes the
 * weights for turning in place and crawling. The begin functions choose the look controls and
 * record the new state on the pawn; the two mixes take a time step and push weights and rates into
 * its animation nodes. Both mixes read slot weights back, because one motion has to fade out
 * before the next change is made. A process-wide generator, shared by all pawns, hands out variant
 * numbers.
 */
#include "pawn/movement/WalkingStates.h"

#include "core/Random.h"
#include "core/math/Rotator.h"
#include "engine/actor/ControllerRecords.h"
#include "mesh_anim/skeletal/anim/AnimChannel.h"
#include "mesh_anim/skeletal/asset/AnimationData.h"
#include "pawn/actions/MoveAnimSets.h"
#include "pawn/core/PawnEffects.h"
#include "pawn/core/PawnLimbs.h"
#include "pawn/core/PawnMesh.h"

#include <algorithm>
#include <cmath>

namespace
{
// Angle units per degree.
constexpr float UnitsPerDegree = 182.04445f;
// An armed spy that stops stands this long before it turns in place.
constexpr float TurnSettleSeconds = 0.75f;
// Below this horizontal speed the hyper-crouched pawn counts as still.
constexpr float CrawlStillSpeed = 2.0f;

bool ArmedSpy(const APawn* Pawn)
{
    return Pawn->bIsSpy && Pawn->WeaponLoaded == 1;
}

// The process-wide variant generator: a counter hashed into a running value.
struct FVariantGenerator
{
    bool bSeeded = false;
    uint32_t Counter = 0;
    uint32_t Hash = 2166136261u;
};
FVariantGenerator GVariants;

float LowFraction(uint32_t Hash)
{
    return float(Hash & 0x7FFFFFu) / float(0x800000u);
}
} // namespace

bool IsPawnCrouched(const APawn* Pawn)
{
    return (Pawn->MoveFlags & MoveFlag_IsCrouched) != 0;
}

float SlotWeight(const FAnimChannels* Node, int32_t Index)
{
    const FAnimChannel* C = Node ? Node->GetChannel(Index) : nullptr;
    return C ? C->Weight : 0.0f;
}

// Masking to 16 bits removes whole turns, and the upper half is then folded to negative: 65000 to
// 500 gives 1036, the reverse gives -1036. An exact half turn stays at +32768.
int32_t WrappedYawDelta(int32_t From, int32_t To)
{
    const int32_t Delta = (To - From) & 0xFFFF;
    return Delta > 32768 ? Delta - 65536 : Delta;
}

// Follows first children down nested groups; an empty group, another channel kind or a missing
// sequence gives 0, so callers must check before dividing by it.
float AuthoredRate(const FAnimChannel* Channel)
{
    while (Channel && Channel->IsGroup())
        Channel = static_cast<const FAnimChannels*>(Channel)->GetChannel(0);
    if (!Channel || Channel->Kind != ACK_Sequence)
        return 0.0f;
    const auto* Sequence = static_cast<const FAnimSequenceChannel*>(Channel)->Sequence;
    return Sequence ? Sequence->Rate : 0.0f;
}

void PawnWalkingBeginState(APawn* Pawn)
{
    const AController* Controller = Pawn->Controller;
    // The foot and aim controls stay off for a rolling pawn, and for a non-spy whose controller's
    // remote role is not autonomous proxy.
    const bool bLookFree = (Controller && Controller->msNetwork.RemoteRole != ROLE_AutonomousProxy && !Pawn->bIsSpy) ||
                           (Pawn->PawnFlags & PawnFlag_Rolling);
    SetLookControlFlags(Pawn, IK_FootAndAim, !bLookFree);
    if (!Pawn->bIsSpy)
    {
        SetLookControlFlags(Pawn, IK_LookAnim, true);
        SetLookControlFlags(Pawn, IK_HeadLook | IK_ViewLook, false);
    }
    else
        SetLookControlFlags(Pawn, IK_ViewLook, false);
    Pawn->TargetElementId = -1;
    Pawn->PawnState = PawnStates::Walking;
    if (!(Pawn->PawnFlags & PawnFlag_AimGridHolds))
        Pawn->WeaponGripMode = 1;
}

void PawnWalkingEndState(APawn* Pawn)
{
    if (!Pawn->Controller || Pawn->bIsSpy)
        SetFootPlacementBlend(Pawn, false, 0.1f);
    Pawn->WeaponGripMode = 0;
}

void PawnWalkHackingBeginState(APawn* Pawn)
{
    SetLookControlFlags(Pawn, IK_FootAndAim, false);
    SetLookControlFlags(Pawn, IK_ViewLook, true);
    Pawn->TargetElementId = -1;
    Pawn->PawnState = PawnStates::WalkHacking;
    // Starts the smoothed aim at the present view, so no value from an earlier state carries over.
    Pawn->AimSmoothedYaw = Pawn->ViewYaw;
    Pawn->AimSmoothedPitch = Pawn->ViewPitch;
}

void PawnIsHyperCrouchedBeginState(APawn* Pawn)
{
    SetPawnCameraMode(Pawn, 16, false);
    ReplaceLookControlFlags(Pawn, 0, 0.1f);
    Pawn->TargetElementId = -1;
    Pawn->PawnState = PawnStates::HyperCrouched;
}

// Turns the yaw gap between view and body into a signed amount C from -1 to 1, splits it into a
// small and a large turn for one side, and steps the node's channels toward that. The returned
// weights are the targets, so the channels may still lag behind them.
FTurnWeights MixTurnInPlace(APawn* Pawn, float DeltaTime)
{
    int32_t Angle = (Pawn->ViewYaw - Pawn->msPosition.Rotation.Yaw) & 0xFFFF;
    float RateFactor = 1.0f;
    const bool bArmedSpy = ArmedSpy(Pawn);
    if (bArmedSpy)
    {
        const float Now = Pawn->LevelTimeSeconds();
        const FVector Moving = EffectiveVelocity(*Pawn);
        const float Speed = std::sqrt(Moving.X * Moving.X + Moving.Y * Moving.Y);
        if (Speed >= (IsPawnCrouched(Pawn) ? Pawn->TurnMoveSpeedCrouched : Pawn->TurnMoveSpeed))
            Pawn->TurnStillSince = Now;
        // Once settled, the blend starts at about a fifth of its speed and reaches full speed 0.4
        // seconds later: 0.4 * 2 + 0.2 = 1. Until then a zero angle lets the turn layers fade out.
        if (Now > Pawn->TurnStillSince + TurnSettleSeconds)
            RateFactor = std::min((Now - Pawn->TurnStillSince - TurnSettleSeconds) * 2.0f + 0.2f, 1.0f);
        else
            Angle = 0;
    }
    if (Angle > 32768)
        Angle -= 65536;
    float C = float(Angle) / 32768.0f;
    // Past a quarter turn the large turn takes over, spread over TurnAngle.
    const float TurnSpan = Pawn->TurnAngle * UnitsPerDegree;
    // With a TurnAngle of 90, a gap of 20480 units (112.5 degrees) gives about 4096 / 16384 + 0.5
    // = 0.75, so the small turn has full weight and the large one 0.5.
    if (C > 0.5f)
        C = TurnSpan != 0.0f ? float(Angle - 16384) / TurnSpan + 0.5f : 1.0f;
    else if (C < -0.5f)
        C = TurnSpan != 0.0f ? float(Angle + 16384) / TurnSpan - 0.5f : -1.0f;
    C = std::clamp(C, -1.0f, 1.0f);

    // Near a half turn the sign of C can flip between frames, so TurnSide holds on to the side
    // last used. With a bias of 0.1 after a positive turn, C = -0.95 sums to -1.05 and is treated
    // as +1; the side changes only once C is about -0.9 or nearer zero.
    if (Pawn->TurnSide + C > 1.0f)
    {
        C = -1.0f;
        Pawn->TurnSide = Pawn->TurnSideBias;
    }
    else if (Pawn->TurnSide + C < -1.0f)
    {
        C = 1.0f;
        Pawn->TurnSide = -Pawn->TurnSideBias;
    }
    else
        Pawn->TurnSide = C > 0.0f ? -Pawn->TurnSideBias : Pawn->TurnSideBias;

    FTurnWeights Out;
    float* W = Out.W;
    if (C < -0.5f)
    {
        W[0] = 1.0f;
        W[2] = -1.0f - 2.0f * C;
    }
    else if (C < 0.0f)
        W[0] = -2.0f * C;
    else if (C <= 0.5f)
        W[1] = 2.0f * C;
    else
    {
        W[1] = 1.0f;
        W[3] = 2.0f * C - 1.0f;
    }

    // Pawns other than an armed spy take a step of 1, the whole range of a weight, so their turn
    // is not spread over time.
    const float Step =
        bArmedSpy ? (Pawn->TurnBlendTime > 0.0f ? DeltaTime / Pawn->TurnBlendTime * RateFactor : 1.0f) : 1.0f;
    FAnimChannels* Node = Pawn->BaseAnimNode;
    if (!Node)
        return Out;
    // Sub-channels 1/3 turn one way, 2/4 the other: the side that is not
    // wanted fades first, the wanted side follows once it is silent.
    const bool bFirstSide = W[0] != 0.0f;
    const int32_t Out1 = bFirstSide ? 2 : 1, Out2 = bFirstSide ? 4 : 3;
    const int32_t In1 = bFirstSide ? 1 : 2, In2 = bFirstSide ? 3 : 4;
    FAnimChannels::StepChannelWeight(Node, Out1, W[Out1 - 1], Step);
    FAnimChannels::StepChannelWeight(Node, Out2, W[Out2 - 1], Step);
    const bool bOtherSideSounds = SlotWeight(Node, Out1) != 0.0f;
    FAnimChannels::StepChannelWeight(Node, In1, bOtherSideSounds ? 0.0f : W[In1 - 1], Step);
    FAnimChannels::StepChannelWeight(Node, In2, bOtherSideSounds ? 0.0f : W[In2 - 1], Step);
    return Out;
}

void PawnIsHyperCrouchedMix(APawn* Pawn, float DeltaTime)
{
    if (!PawnSkeletalInstance(Pawn))
        return;
    FAnimChannels* Root = PawnChannels(Pawn);
    FAnimChannels* Crawl = Pawn->AuxAnimNodes[5];
    const FVector& V = Pawn->msPhysics.Velocity;
    const FVector Facing = RotatorToDirection(Pawn->msPosition.Rotation);
    if (Crawl)
        Crawl->SetReversed(V.X * Facing.X + V.Y * Facing.Y < 0.0f);
    const float Step = Pawn->MoveBlendTime > 0.0f ? DeltaTime / Pawn->MoveBlendTime : 1.0f;
    const float Speed = std::sqrt(V.X * V.X + V.Y * V.Y);
    if (Speed < CrawlStillSpeed)
    {
        FAnimChannels::StepChannelWeight(Root, 4, 0.0f, Step);
        // Rewinds only after the crawl has faded to silence, so the jump to the start is not seen.
        if (SlotWeight(Root, 4) == 0.0f && Crawl)
            if (FAnimChannel* First = Crawl->GetChannel(0))
                First->SetPosition(0.0f);
        return;
    }
    FAnimChannels::StepChannelWeight(Root, 4, 1.0f, Step);
    if (!Crawl)
        return;
    const float Walk = Pawn->HyperCrouchWalkSpeed, Run = Pawn->HyperCrouchRunSpeed;
    const float Rate0 = AuthoredRate(Crawl->GetChannel(0));
    const float Ratio = Rate0 > 0.0f ? AuthoredRate(Crawl->GetChannel(1)) / Rate0 : 1.0f;
    float Blend = 0.0f, Rate = 0.0f;
    if (Speed < Walk)
        Rate = Pawn->AnimNaturalSpeeds[0] > 0.0f ? Speed / Pawn->AnimNaturalSpeeds[0] : 1.0f;
    else if (Speed < Run)
    {
        // Speed is at least Walk and below Run here, so the divisor is above zero. With Walk 50,
        // Run 150 and Ratio 2, a speed of 100 gives Blend 0.5 and Rate 100 / (1.5 * 50) = 1.33.
        Blend = (Speed - Walk) / (Run - Walk);
        Rate = Speed / ((Ratio * Blend + 1.0f - Blend) * Walk);
    }
    else
    {
        Blend = 1.0f;
        Rate = Ratio * Run > 0.0f ? Speed / (Ratio * Run) : 1.0f;
    }
    if (FAnimChannel* First = Crawl->GetChannel(0))
        First->SetRate(Rate);
    FAnimChannels::StepChannelWeight(Crawl, 1, Blend, Step);
}

void ResetAnimVariantGenerator()
{
    GVariants = FVariantGenerator();
}

int32_t PickAnimVariant(int32_t Mode, int32_t Previous)
{
    if (!GVariants.bSeeded)
    {
        GVariants.Counter = NextPseudoRandom();
        GVariants.bSeeded = true;
    }
    int32_t Result = 0;
    // Runs at least eleven rounds, then goes on until the draw differs from Previous. A Previous
    // outside 0 to 3 cannot match, so the loop then ends after eleven.
    for (int32_t Round = 0; Round < 11 || Result == Previous; ++Round)
    {
        GVariants.Counter += Mode == 1 ? 2u : 1u;
        for (int32_t Byte = 0; Byte < 4; ++Byte)
        {
            GVariants.Hash ^= (GVariants.Counter >> (8 * Byte)) & 0xFFu;
            GVariants.Hash *= 16777619u;
        }
        Result = int32_t(LowFraction(GVariants.Hash) * 3.99f);
    }
    // The bonus draw reads the hash's next 23 bits, so it does not follow
    // the variant itself.
    if (Mode == 1 && LowFraction(GVariants.Hash >> 9) < 0.1f)
        Result += 3;
    return Result;
}
