// Node 43 on input 7: while the controller stands on a triangle of some
// cost class, the safe spot (the nearest triangle without cost) draws it
// with a value of at most 0.2 that falls with the path length.

#include "ai/decision_network/SafeSpotNode.h"

#include "ai/decision_network/AIBrain.h"
#include "ai/decision_network/ClaimRules.h"
#include "ai/decision_network/Q15.h"
#include "ai/decision_network/StimulusIO.h"

namespace
{
class FSafeSpotNode final : public FStimulusNode
{
public:
    explicit FSafeSpotNode(uint32_t InKind) : FStimulusNode(InKind, false) {}

    uint32_t ComputeBaseGain(FStimulusContext& Context) override
    {
        const FSelfFeatures& F = SelfFeaturesOf(Context, SG_Tuning | SG_Count);
        return Q15Mul(F.Tuning[7], RiseQ15(F.SelfCountB, 0.4f, 1.0f, 54613.332f));
    }

    uint32_t Kernel(FStimulusContext& Context, int32_t) override
    {
        const FItemPathGroup& Path = ItemPath(Context);
        return Q15Mul(PathLengthFactor(Path.PathLength), 6553u, Path.Reachable);
    }

    void FillPayload(FStimulusContext&, int32_t, FStimulusEntry& E) override
    {
        E.Payload0 = 0x4000;
        E.Payload1 = 0x8000;
    }
};
} // namespace

std::unique_ptr<FStimulusNode> MakeSafeSpotNode(int32_t Index, uint32_t Kind)
{
    return Index == 43 ? std::make_unique<FSafeSpotNode>(Kind) : nullptr;
}
