// Nodes 11, 12, 15, 16, 17 and 23 to 25: what the mercenary does about an
// actor it knows (fire at one it sees for sure, strike one at arm's length,
// close in on its own claimed target while short of ammunition, act on an
// armed actor in the firing band, on a suspicious one it can take down and
// on an armed one straight ahead) and the gaze that watches actors of
// interest. Node 25 damps the take-down candidates while other actors are
// within reach and not merely suspicious.

#include "ai/decision_network/ActorNodes.h"

#include "ai/decision_network/AIBrain.h"
#include "ai/decision_network/ClaimRules.h"
#include "ai/decision_network/Q15.h"
#include "ai/decision_network/StimulusIO.h"

#include <algorithm>

namespace
{
class FActorActionNode final : public FStimulusNode
{
public:
    FActorActionNode(int32_t InIndex, uint32_t InKind) : FStimulusNode(InKind, InIndex == 25), Index(InIndex) {}

    uint32_t ComputeBaseGain(FStimulusContext& Context) override;
    uint32_t Kernel(FStimulusContext& Context, int32_t) override;
    void FillPayload(FStimulusContext&, int32_t, FStimulusEntry& E) override
    {
        switch (Index)
        {
        case 11: E.Payload1 = 5; break;
        case 12:
            E.Payload0 = 0x5999;
            E.Payload1 = 1;
            break;
        case 15: E.Payload1 = 10; break;
        case 16:
            E.Payload0 = 0x6666;
            E.Payload1 = 11;
            break;
        case 17:
            E.Payload0 = 0x6666;
            E.Payload1 = 6;
            break;
        case 24: E.Payload1 = 11; break;
        default: E.Payload1 = 12; break; // 23 and 25
        }
    }

private:
    uint32_t FireValue(FStimulusContext& Context);
    uint32_t WatchValue(FStimulusContext& Context);
    uint32_t ContactValue(FStimulusContext& Context);
    uint32_t LowAmmoValue(FStimulusContext& Context);
    uint32_t ArmedTargetValue(FStimulusContext& Context);
    uint32_t NearTargetValue(FStimulusContext& Context);
    uint32_t FacingTargetValue(FStimulusContext& Context);
    uint32_t ReachableActorValue(FStimulusContext& Context);

    int32_t Index;
};

uint32_t FActorActionNode::ComputeBaseGain(FStimulusContext& Context)
{
    switch (Index)
    {
    case 11:
    {
        // Tuning 1 shaped by the ammunition curve at the magazine fill.
        const FSelfFeatures& F = SelfFeaturesOf(Context, SG_Tuning | SG_Weapon);
        return Q15Mul(F.Tuning[1], F.AmmoCurve);
    }
    case 15:
    {
        // Tuning 13, back in full four seconds after the last strike.
        const FSelfFeatures& F = SelfFeaturesOf(Context, SG_Cooldown | SG_Tuning | SG_Condition);
        const uint32_t Ramp = RiseQ15(F.CooldownElapsed, 0.0f, 4.0f, 8192.0f);
        return Q15Mul(Q15One - F.PawnMode23, F.Tuning[13], std::max(F.CooldownUnset, Ramp));
    }
    case 16:
    {
        // Tuning 14 while the reserve runs low and the stance allows it.
        const FSelfFeatures& F = SelfFeaturesOf(Context, SG_Tuning | SG_Weapon | SG_Stance);
        const uint32_t Low = F.AmmoFill <= 0.1f   ? Q15One
                             : F.AmmoFill >= 0.7f ? 0u
                                                  : uint32_t(TruncateToInt(double((0.7f - F.AmmoFill) * 54613.336f)));
        return Q15Mul(F.Tuning[14], Low, Q15Flag(F.StanceReady >= Q15One));
    }
    case 17:
    {
        // Tuning 1 shaped by the ammunition curve, off in mode 23, and a
        // ramp of the reserve over [-0.1, 0.1] (half at an empty reserve).
        const FSelfFeatures& F = SelfFeaturesOf(Context, SG_Tuning | SG_Weapon | SG_Condition);
        const uint32_t Reserve = F.AmmoFill <= -0.1f  ? 0u
                                 : F.AmmoFill >= 0.1f ? Q15One
                                                      : uint32_t(TruncateToInt(double((F.AmmoFill + 0.1f) * 163840.0f)));
        return Q15Mul(F.AmmoCurve, F.Tuning[1], Q15One - F.PawnMode23, Reserve);
    }
    case 23: return SelfFeaturesOf(Context, SG_Tuning).Tuning[15];
    case 24: return Q15Flag(SelfFeaturesOf(Context, SG_Stance).StanceReady != 0);
    default:
        return ConstantGain;
    }
}

uint32_t FActorActionNode::Kernel(FStimulusContext& Context, int32_t)
{
    switch (Index)
    {
    case 11: return FireValue(Context);
    case 12: return WatchValue(Context);
    case 15: return ContactValue(Context);
    case 16: return LowAmmoValue(Context);
    case 17: return ArmedTargetValue(Context);
    case 23: return NearTargetValue(Context);
    case 24: return FacingTargetValue(Context);
    default: return ReachableActorValue(Context);
    }
}

uint32_t FActorActionNode::FireValue(FStimulusContext& Context)
{
    const FActorFeatures& A = ItemActor(Context);
    const uint32_t Cone = ItemViewCone(Context);
    const uint32_t Seen = ItemPath(Context).Seen;
    const uint32_t Sure = Q15Flag(A.Certainty > 0x7999);
    return Q15Mul(A.Intensity, A.Certainty, Cone, Seen, 0x7999u, Sure, A.StatusNot3);
}

uint32_t FActorActionNode::WatchValue(FStimulusContext& Context)
{
    const FActorFeatures& A = ItemActor(Context);
    const float D = ItemDistance(Context).DistLocation;
    const uint32_t Near = FallQ15(D, 100.0f, 10000.0f, 3.309899f);
    const uint32_t SeenSure = Q15Mul(ItemPath(Context).Seen, Q15Flag(A.Certainty >= Q15One));
    const uint32_t Fresh = FallQ15(A.Age, 0.0f, 600.0f, 54.613335f);
    const uint32_t Blend =
        uint32_t(TruncateToInt(double(float(std::max(SeenSure, Fresh)) * 0.20001220703125f + 26214.0f)));
    const uint32_t U = Q15Mul(A.Certainty, Near, Blend);
    // The focus's proximity: falling to 0 at 150 units, then from almost
    // 1.0 just beyond to 0 at 500.
    const uint32_t Outer = Q15Mul(Q15Flag(D > 150.0f), FallQ15(D, 150.0f, 500.0f, 93.622856f));
    const uint32_t Inner = Q15Mul(Q15Flag(D <= 150.0f), FallQ15(D, 0.0f, 150.0f, 218.45334f));
    const uint32_t Focus = Q15Mul(A.IsFocusEntry, 0x3333u, A.Certainty, std::max(Outer, Inner), A.ModeIs1);
    const uint32_t Interest = std::max({A.MarkD, SeenSure, A.MarkA, Focus});
    return Q15Mul(U, Interest, ItemDirection(Context).InPitchRange);
}

uint32_t FActorActionNode::ContactValue(FStimulusContext& Context)
{
    const FActorFeatures& A = ItemActor(Context);
    const float D = ItemDistance(Context).DistAim;
    const uint32_t Sure = Q15Flag(A.Certainty > 0x7D70);
    // Dropping onto the controller within 400 units, or at arm's length:
    // 110 units behind, 80 in front.
    const uint32_t Dropping = Q15Flag(A.DroppingOnMe != 0 && D <= 400.0f);
    const uint32_t Behind = Q15Mul(A.Behind, Q15Flag(D <= 110.0f));
    const uint32_t Front = Q15Mul(Q15One - A.Behind, Q15Flag(D <= 80.0f));
    const uint32_t M = std::max({Dropping, Behind, Front});
    return Q15Mul(Sure, Q15One - A.Status1, A.MarkD, M, Q15One - A.AimFlag);
}

uint32_t FActorActionNode::LowAmmoValue(FStimulusContext& Context)
{
    const FActorFeatures& A = ItemActor(Context);
    const uint32_t Band = WindowQ15(ItemDistance(Context).DistAim, -50.0f, 50.0f, 950.0f, 1050.0f, 327.68f, 0.01f);
    const uint32_t Yaw =
        WindowQ15(ItemDirection(Context).ViewYaw, -0.4f, -0.20000002f, 0.20000002f, 0.4f, 163840.0f, 5.0f);
    const uint32_t Line = TestDirectNavLine(Context);
    const uint32_t Mine = ItemClaim(Context).ClaimIsMine;
    const uint32_t Sure = std::max(ItemPath(Context).Seen, Q15Flag(A.Certainty > 0x7EB8));
    return Q15Mul(Q15One - A.Status1, A.MarkD, Band, Yaw, Line, Mine, Sure, A.StatusNot3);
}

uint32_t FActorActionNode::ArmedTargetValue(FStimulusContext& Context)
{
    const FActorFeatures& A = ItemActor(Context);
    const float D = ItemDistance(Context).DistAim;
    // Full up to 800 units from the eye, nothing from 1,500; nothing within 150.
    const uint32_t Band = FallQ15(D, 800.0f, 1500.0f, 46.811428f);
    const uint32_t Far = Q15Flag(D > 150.0f);
    // Confirmed knowledge counts when fully certain, or above 0.9 with the
    // senses' word; otherwise it must be seen at above 0.99.
    const uint32_t WordB = SelfFeaturesOf(Context, SG_Senses).SelfWordB;
    const uint32_t Sure = std::max(Q15Flag(A.Certainty >= Q15One), Q15Mul(WordB, Q15Flag(A.Certainty > 0x7333)));
    const uint32_t Strong =
        std::max(Q15Mul(ItemPath(Context).Seen, Q15Flag(A.Certainty > 0x7EB8)), Q15Mul(A.MarkD, Sure));
    return Q15Mul(Band, ItemViewCone(Context), A.Intensity, A.Certainty, Far, Strong, A.StatusNot3);
}

uint32_t FActorActionNode::NearTargetValue(FStimulusContext& Context)
{
    const FActorFeatures& A = ItemActor(Context);
    const uint32_t Near = FallQ15(ItemDistance(Context).DistAim2D, 300.0f, 800.0f, 65.536f);
    return Q15Mul(Near, Q15One - A.MarkC, TestDirectNavLine(Context), A.Status1, A.SubjectCode,
                  Q15Flag(A.Certainty >= 0x7D70));
}

uint32_t FActorActionNode::FacingTargetValue(FStimulusContext& Context)
{
    const FActorFeatures& A = ItemActor(Context);
    const uint32_t Facing =
        WindowQ15(ItemDirection(Context).ViewYaw, -0.4f, -0.20000002f, 0.20000002f, 0.4f, 163840.0f, 5.0f);
    const uint32_t Reach = WindowQ15(ItemDistance(Context).DistAim, -150.0f, -50.0f, 450.0f, 550.0f, 327.68f, 0.01f);
    const uint32_t Seen = std::max(ItemPath(Context).Seen, Q15Flag(A.Certainty > 0x7EB8));
    return Q15Mul(A.MarkD, Facing, TestDirectNavLine(Context), A.MarkB, Reach, Seen);
}

uint32_t FActorActionNode::ReachableActorValue(FStimulusContext& Context)
{
    const FActorFeatures& A = ItemActor(Context);
    // No path asked (0) or none found (-1) counts as within reach.
    const uint32_t Reach = FallQ15(ItemPath(Context).PathLength, 500.0f, 3000.0f, 13.1072f);
    // The certainty rescaled so that 0.9 counts fully.
    const uint32_t C = A.Certainty == 0 ? 0u : A.Certainty >= 0x7333 ? Q15One : RatioToQ15(int32_t(A.Certainty), 0x7333);
    return Q15Mul(Reach, Q15One - A.Status1, C);
}
} // namespace

std::unique_ptr<FStimulusNode> MakeActorActionNode(int32_t Index, uint32_t Kind)
{
    if (Index == 11 || Index == 12 || (Index >= 15 && Index <= 17) || (Index >= 23 && Index <= 25))
        return std::make_unique<FActorActionNode>(Index, Kind);
    return nullptr;
}
