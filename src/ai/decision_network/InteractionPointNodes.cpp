// The interaction-point nodes. Node 32 is a coalition of a destination and
// the use action (code 9): a point scores at most 0.55 of its interest,
// only while the knowledge of it is less than a second old, less the
// further and costlier the path, and not at all when another controller
// holds a claim this one cannot beat; the use action comes once the point's
// thing is the locked focus. Node 33 makes an inhibitor entry for every
// point another controller claims; node 34 proposes looking at a seen point
// not refreshed for more than ten seconds.

#include "ai/decision_network/InteractionPointNodes.h"

#include "ai/decision_network/AIBrain.h"
#include "ai/decision_network/ClaimRules.h"
#include "ai/decision_network/Q15.h"
#include "ai/decision_network/StimulusIO.h"
#include "ai/knowledge/KnowledgeEntry.h"

#include <algorithm>
#include <cmath>

namespace
{
// The point's interest (Q15) and the seconds since its last refresh.
struct FPointFacts
{
    uint32_t Interest = 0;
    float TouchAge = 0.0f;
};

FPointFacts ReadPoint(const FStimulusContext& Context)
{
    FPointFacts F;
    const FAIKBEntry* Entry = ContextEntry(Context);
    if (!Entry)
        return F;
    // Interest outside [0, 1] (or not a number) is held to that range (0).
    if (const auto* Point = dynamic_cast<const FAIKBInteractionEntry*>(Entry);
        Point && std::isfinite(Point->InterestAverage))
        F.Interest = FloatToQ15(std::clamp(Point->InterestAverage, 0.0f, 1.0f));
    F.TouchAge = Context.Brain->Self.TimeNow - Entry->LastPerceivedTime;
    return F;
}

class FInteractionPointNode final : public FStimulusNode
{
public:
    FInteractionPointNode(int32_t InIndex, uint32_t InKind) : FStimulusNode(InKind, InIndex == 33), Index(InIndex) {}

    uint32_t ComputeBaseGain(FStimulusContext& Context) override
    {
        if (Index == 33)
            return ConstantGain;
        const uint32_t Tuning2 = SelfFeaturesOf(Context, SG_Tuning).Tuning[2];
        return Index == 34 ? Tuning2 & 0x1FFFFu : Tuning2;
    }

    uint32_t Kernel(FStimulusContext& Context, int32_t Slot) override
    {
        const FPointFacts F = ReadPoint(Context);
        if (Index == 33)
        {
            const FItemClaimGroup& Claim = ItemClaim(Context);
            SelfFeaturesOf(Context, SG_Stance); // the group of the constant word 0x8000
            return Q15Mul(Q15One - Claim.ClaimIsMine, Q15One, Q15Flag(Claim.ClaimScore != 0));
        }
        if (Index == 34)
            return Q15Mul(ItemPath(Context).Seen, Q15Flag(F.TouchAge > 10.0f));
        if (Slot == 1)
        {
            const uint32_t NoPath = Q15One - ItemPath(Context).HasPath;
            return Q15Mul(std::max(NoPath, ItemNoPathOrFocusLocked(Context)), F.Interest);
        }
        return UseValue(Context, F);
    }

    void FillPayload(FStimulusContext& Context, int32_t Slot, FStimulusEntry& E) override
    {
        if (Index == 34)
        {
            E.Payload1 = 4; // at a location of the item
            return;
        }
        if (Index == 32 && Slot == 1)
        {
            E.Payload1 = 9; // use the point
            return;
        }
        E.Payload0 = Index == 32 ? 0x1999 : 0;
        E.Payload1 = int32_t(ProximityPayload(ItemDistance(Context).DistLocation));
    }

private:
    uint32_t UseValue(FStimulusContext& Context, const FPointFacts& F)
    {
        const FItemPathGroup& Path = ItemPath(Context);
        const uint32_t Fresh = Q15Flag(F.TouchAge < 1.0f);
        uint32_t D = Q15Mul(Path.HasPath, Path.Reachable, PathCostFactor(1000.0f, 32.768f, Path.PathCost),
                            PathLengthFactor(Path.PathLength));
        D = Q15Mul(D, F.Interest, Fresh);
        const uint32_t I = ScaleDestination(D, 0.54998779296875f);
        const FItemClaimGroup& Claim = ItemClaim(Context);
        return ClaimRule(I, SelfFeaturesOf(Context, SG_Tuning).Tuning[2], Claim.ClaimScore, Claim.ClaimIsMine);
    }

    int32_t Index;
};
} // namespace

std::unique_ptr<FStimulusNode> MakeInteractionPointNode(int32_t Index, uint32_t Kind)
{
    if (Index >= 32 && Index <= 34)
        return std::make_unique<FInteractionPointNode>(Index, Kind);
    return nullptr;
}
