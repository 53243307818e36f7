// Node 48 on the due spots of input 10: a spot's appeal rises from one
// second after its last visit to full at its period, falls with the path
// length, is scaled by the spot's weight and respects another controller's
// claim. The node runs at the pawn's tuning weight 12 while team-0 players
// with lives outnumber the open threats, or while none has a life left.

#include "ai/decision_network/SpotNodes.h"

#include "ai/decision_network/AIBrain.h"
#include "ai/decision_network/ClaimRules.h"
#include "ai/decision_network/Q15.h"
#include "ai/decision_network/StimulusIO.h"

#include <algorithm>

namespace
{
class FDueSpotNode final : public FCachedGainNode
{
public:
    explicit FDueSpotNode(uint32_t InKind) : FCachedGainNode(InKind, 0x01) {}

    uint32_t Kernel(FStimulusContext& Context, int32_t) override
    {
        const uint32_t G = CachedGain(Context);
        const FSpotTimingGroup& Timing = ItemSpotTiming(Context);
        const FItemPathGroup& Path = ItemPath(Context);
        const uint32_t R = AgeRampQ15(Timing.SpotAge, Timing.SpotPeriod);
        const uint32_t U = Q15Mul(Path.Reachable, R, Timing.SpotWeight, PathLengthFactor(Path.PathLength));
        const uint32_t D = ScaleDestination(U, 0.29998779296875f);
        const FItemClaimGroup& Claim = ItemClaim(Context);
        return ClaimRule(D, G, Claim.ClaimScore, Claim.ClaimIsMine);
    }

    void FillPayload(FStimulusContext& Context, int32_t, FStimulusEntry& E) override
    {
        E.Payload0 = 0x4000;
        E.Payload1 = int32_t(ProximityPayload(ItemDistance(Context).DistLocation));
    }

private:
    uint32_t CachedGain(FStimulusContext& Context) override
    {
        if (State->Extra[0] & 0x01)
        {
            State->Extra[0] &= ~0x01u;
            FSelfFeatures& F = SelfFeaturesOf(Context, SG_Tuning);
            RefreshSelfTeamGroup(F, *Context.Brain);
            const uint32_t NoneWithLives = Q15One - Q15Flag(F.TeamZeroWithLives > 0.0f);
            const uint32_t Unaccounted = Q15Flag(F.UnaccountedTeamZero > 0.0f);
            State->Extra[1] = Q15Mul(F.Tuning[12], std::max(Unaccounted, NoneWithLives));
        }
        return State->Extra[1];
    }
};
} // namespace

std::unique_ptr<FStimulusNode> MakeSpotNode(int32_t Index, uint32_t Kind)
{
    return Index == 48 ? std::make_unique<FDueSpotNode>(Kind) : nullptr;
}
