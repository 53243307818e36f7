// Nodes 60 and 61 on the stimulus entries of input 15: the nearer, surer
// and stronger a stimulus, the more it draws the gaze; one between 200 and
// 5,000 path units (best at 500) draws the controller to it.

#include "ai/decision_network/StimulusItemNodes.h"

#include "ai/decision_network/Q15.h"
#include "ai/decision_network/StimulusIO.h"
#include "ai/knowledge/KnowledgeEntry.h"

#include <algorithm>

namespace
{
class FStimulusItemNode final : public FStimulusNode
{
public:
    FStimulusItemNode(int32_t InIndex, uint32_t InKind) : FStimulusNode(InKind, false), Index(InIndex) {}

    uint32_t Kernel(FStimulusContext& Context, int32_t) override
    {
        const FAIKBEntry* Entry = ContextEntry(Context);
        if (!Entry)
            return 0;
        const uint32_t Certainty = FloatToQ15(Entry->Freshness);
        const uint32_t Intensity = FloatToQ15(Entry->Intensity);
        if (Index == 60)
            return Q15Mul(FallQ15(ItemDistance(Context).DistAim, 100.0f, 10000.0f, 3.3098991f), Certainty, Intensity);
        const FItemPathGroup& Path = ItemPath(Context);
        return Q15Mul(Certainty, Intensity, RiseQ15(Path.PathLength, 200.0f, 500.0f, 109.22667f), Path.Reachable,
                      FallQ15(Path.PathLength, 0.0f, 5000.0f, 6.5536f));
    }

    void FillPayload(FStimulusContext& Context, int32_t, FStimulusEntry& E) override
    {
        if (Index == 60)
        {
            E.Payload1 = 1; // look at the item
            return;
        }
        E.Payload0 = 0x4000;
        E.Payload1 = int32_t(std::max(RiseQ15(ItemDistance(Context).DistAim, 300.0f, 1000.0f, 46.811428f), 0x4000u));
    }

private:
    int32_t Index;
};
} // namespace

std::unique_ptr<FStimulusNode> MakeStimulusItemNode(int32_t Index, uint32_t Kind)
{
    if (Index == 60 || Index == 61)
        return std::make_unique<FStimulusItemNode>(Index, Kind);
    return nullptr;
}
