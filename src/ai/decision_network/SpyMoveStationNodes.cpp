// Nodes 50 and 52 on the spy-move stations of input 11, both at tuning
// weight 16. Node 50 counts a station's path the shorter the higher its spy
// score (half its length at a score of 1.0), wants it cheap to reach and
// respects another controller's claim; node 52 looks at a marked station
// that needs no path or is the reached target.

#include "ai/decision_network/SpyMoveStationNodes.h"

#include "ai/decision_network/AIBrain.h"
#include "ai/decision_network/ClaimRules.h"
#include "ai/decision_network/Q15.h"
#include "ai/decision_network/StimulusIO.h"
#include "ai/knowledge/KnowledgeEntry.h"

#include <algorithm>
#include <cstdint>

namespace
{
class FSpyMoveStationNode final : public FStimulusNode
{
public:
    FSpyMoveStationNode(int32_t InIndex, uint32_t InKind) : FStimulusNode(InKind, false), Index(InIndex) {}

    uint32_t ComputeBaseGain(FStimulusContext& Context) override
    {
        return SelfFeaturesOf(Context, SG_Tuning).Tuning[16];
    }

    uint32_t Kernel(FStimulusContext& Context, int32_t) override
    {
        const FAIKBEntry* Entry = ContextEntry(Context);
        if (!Entry)
            return 0;
        if (Index == 52)
            return Q15Mul(ItemNoPathOrFocusLocked(Context), Q15Flag(Entry->IsConfirmed()));
        const auto* Station = dynamic_cast<const FAIKBTypedEntry*>(Entry);
        const uint32_t Value = FloatToQ15(Station ? Station->StationValue : 0.0f);
        // A score above 1.0 (a station weight below 1) counts as 1.0: the
        // path never shrinks below half its length.
        const int64_t Short = std::max<int64_t>(0, int64_t(Q15One) - int64_t(Value));
        const uint32_t H = uint32_t(TruncateToInt(double(float(Short) * 0.5f + 16384.0f)));
        const FItemPathGroup& Path = ItemPath(Context);
        const float L = float(H) / 32768.0f * Path.PathLength;
        const uint32_t U =
            Q15Mul(Path.Reachable, PathLengthFactor(L), PathCostFactor(1000.0f, 32.768f, Path.PathCost));
        const FItemClaimGroup& Claim = ItemClaim(Context);
        return ClaimRule(ScaleDestination(U, 0.79998779296875f), SelfFeaturesOf(Context, SG_Tuning).Tuning[16],
                         Claim.ClaimScore, Claim.ClaimIsMine);
    }

    void FillPayload(FStimulusContext& Context, int32_t, FStimulusEntry& E) override
    {
        if (Index == 52)
        {
            E.Payload1 = 4; // look at a location of the station
            return;
        }
        E.Payload0 = 0x6666;
        E.Payload1 = int32_t(ProximityPayload(ItemDistance(Context).DistLocation));
    }

private:
    int32_t Index;
};
} // namespace

std::unique_ptr<FStimulusNode> MakeSpyMoveStationNode(int32_t Index, uint32_t Kind)
{
    if (Index == 50 || Index == 52)
        return std::make_unique<FSpyMoveStationNode>(Index, Kind);
    return nullptr;
}
