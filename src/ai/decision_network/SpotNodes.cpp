// The destination nodes on the level's spots, each with its gain cached per
// item (bit 0 of the state's flag word):
// - node 48 on the due spots of input 10: a spot's appeal rises from one
//   second after its last visit to full at its period, falls with the path
//   length, is scaled by the spot's weight and respects another
//   controller's claim; it runs at tuning weight 12 while team-0 players
//   with lives outnumber the open threats, or while none has a life left;
// - node 53 on the contested spots of input 12, while threats are open: a
//   weak tier that must beat the spot's claim and a strong one that must
//   also beat the rival pressure of the moment;
// - node 55 on the window spots of input 13, while team-0 players with
//   lives outnumber the open threats: a spot just reached holds the
//   mercenary for its fresh window, then counts by its age again.
#include "ai/decision_network/SpotNodes.h"

#include "ai/decision_network/AIBrain.h"
#include "ai/decision_network/ClaimRules.h"
#include "ai/decision_network/Q15.h"
#include "ai/decision_network/StimulusIO.h"

#include <algorithm>

namespace
{
// The self features with the tuning and the team group up to date.
FSelfFeatures& Team(FStimulusContext& Context)
{
    FSelfFeatures& F = SelfFeaturesOf(Context, SG_Tuning);
    RefreshSelfTeamGroup(F, *Context.Brain);
    return F;
}

// A fresh spot counts fully within its window after the arrival; one not
// fresh by the age ramp toward its period.
uint32_t SpotTimingValue(const FSpotTimingGroup& T)
{
    const uint32_t A = Q15Mul(Q15Flag(T.FreshWindow >= T.SpotAge), T.FreshFlag);
    const uint32_t B = Q15Mul(Q15One - T.FreshFlag, AgeRampQ15(T.SpotAge, T.SpotPeriod));
    return std::max(A, B);
}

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
            const FSelfFeatures& F = Team(Context);
            const uint32_t NoneWithLives = Q15One - Q15Flag(F.TeamZeroWithLives > 0.0f);
            const uint32_t Unaccounted = Q15Flag(F.UnaccountedTeamZero > 0.0f);
            State->Extra[1] = Q15Mul(F.Tuning[12], std::max(Unaccounted, NoneWithLives));
        }
        return State->Extra[1];
    }
};

class FContestedOrWindowSpotNode final : public FCachedGainNode
{
public:
    FContestedOrWindowSpotNode(int32_t InIndex, uint32_t InKind) : FCachedGainNode(InKind, 0x01), Index(InIndex) {}

    uint32_t Kernel(FStimulusContext& Context, int32_t) override
    {
        const uint32_t G = CachedGain(Context);
        const FItemPathGroup& Path = ItemPath(Context);
        const FSpotTimingGroup& Timing = ItemSpotTiming(Context);
        const uint32_t U = Q15Mul(PathLengthFactor(Path.PathLength), Path.Reachable, Timing.SpotWeight,
                                  SpotTimingValue(Timing));
        const FItemClaimGroup& Claim = ItemClaim(Context);
        const uint32_t V1 = ClaimRule(ScaleDestination(U, 0.29998779296875f), G, Claim.ClaimScore, Claim.ClaimIsMine);
        if (Index == 55)
            return V1;
        // The strong tier must also beat the rival pressure: the smallest of
        // an unaccounted team-0 player, the strongest foreign claim and a
        // single threat.
        const FSelfFeatures& F = Team(Context);
        const uint32_t M = std::min({Q15Flag(F.UnaccountedTeamZero > 0.0f), F.RivalClaimMax, Q15One - F.MultipleThreats});
        const uint32_t C = std::max(Claim.ClaimScore, M);
        const uint32_t V2 = ClaimRule(ScaleDestination(U, 0.70001220703125f) + 0x0CCC, G, C, Claim.ClaimIsMine);
        return std::max(V1, V2);
    }

    void FillPayload(FStimulusContext& Context, int32_t, FStimulusEntry& E) override
    {
        const uint32_t Proximity = ProximityPayload(ItemDistance(Context).DistLocation);
        if (Index == 53)
        {
            E.Payload0 = 0x4000;
            E.Payload1 = int32_t(Proximity);
            return;
        }
        E.Payload0 = 0x1999;
        E.Payload1 = int32_t(Q15Mul(Proximity, Q15One - ItemNoPathOrFocusLocked(Context)));
    }

private:
    uint32_t CachedGain(FStimulusContext& Context) override
    {
        if (State->Extra[0] & 0x01)
        {
            State->Extra[0] &= ~0x01u;
            const FSelfFeatures& F = Team(Context);
            if (Index == 55)
                State->Extra[1] = Q15Mul(F.Tuning[11], Q15Flag(F.UnaccountedTeamZero > 0.0f));
            else
            {
                const uint32_t A = std::max(Q15Flag(F.UnaccountedTeamZero <= 0.0f), Q15Flag(F.MarkedItemCount <= 0));
                const uint32_t B = std::max(Q15Mul(F.ChallengeTwo, A), Q15One - F.ChallengeTwo);
                State->Extra[1] = Q15Mul(F.Tuning[9], B, Q15Flag(F.OpenThreats > 0.0f));
            }
        }
        return State->Extra[1];
    }

    int32_t Index;
};
} // namespace

std::unique_ptr<FStimulusNode> MakeSpotNode(int32_t Index, uint32_t Kind)
{
    if (Index == 48)
        return std::make_unique<FDueSpotNode>(Kind);
    if (Index == 53 || Index == 55)
        return std::make_unique<FContestedOrWindowSpotNode>(Index, Kind);
    return nullptr;
}
