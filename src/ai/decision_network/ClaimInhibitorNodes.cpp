// The claim inhibitor nodes (49, 51, 54, 56, 58 and 63): an inhibitor entry
// for every item another controller claims, which damps destination
// candidates around it so that the controllers spread out.

#include "ai/decision_network/ClaimInhibitorNodes.h"

#include "ai/decision_network/AIBrain.h"
#include "ai/decision_network/ClaimRules.h"
#include "ai/decision_network/Q15.h"
#include "ai/decision_network/StimulusIO.h"
#include "ai/decision_network/StimulusNetwork.h"

namespace
{
class FClaimInhibitorNode final : public FStimulusNode
{
public:
    FClaimInhibitorNode(int32_t InIndex, uint32_t InKind) : FStimulusNode(InKind, true), Index(InIndex)
    {
        ConstantGain = 0x8000;
    }

    uint32_t Kernel(FStimulusContext& Context, int32_t) override
    {
        const FItemClaimGroup& Claim = ItemClaim(Context);
        const uint32_t Foreign = 0x8000u - Claim.ClaimIsMine;
        const uint32_t Claimed = Q15Flag(Claim.ClaimScore != 0);
        // The constant word of the self cache's stance group.
        RefreshSelfGroup(Context.Network->SelfInput->Cache, *Context.Brain, SG_Stance);
        switch (Index)
        {
        case 49:
            return Q15Mul(Claimed, Foreign, ItemPath(Context).Reachable, 0x8000u);
        case 51:
            return Q15Mul(Claimed, Foreign);
        case 63:
            return Q15Max(Q15Mul(Claimed, Foreign), 0x4000u);
        default: // 54, 56, 58
            return Q15Mul(Foreign, 0x8000u, Claimed);
        }
    }

    void FillPayload(FStimulusContext& Context, int32_t, FStimulusEntry& E) override
    {
        E.Payload0 = 0;
        E.Payload1 = int32_t(ProximityPayload(ItemDistance(Context).DistLocation));
    }

private:
    int32_t Index;
};
} // namespace

bool IsClaimInhibitorNode(int32_t Index)
{
    return Index == 49 || Index == 51 || Index == 54 || Index == 56 || Index == 58 || Index == 63;
}

std::unique_ptr<FStimulusNode> MakeClaimInhibitorNode(int32_t Index, uint32_t Kind)
{
    return std::make_unique<FClaimInhibitorNode>(Index, Kind);
}
