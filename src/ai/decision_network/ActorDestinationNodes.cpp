// Nodes 10, 13 and 14: destinations that bring the mercenary to an actor it
// sees (to engage it), to one it lost (to search for it) or within a throw
// of it (with the grenade action as a coalition). All of them run only
// while the mercenary has something to fight with, and leave an actor that
// another mercenary has claimed to that one unless they clearly beat it.

#include "ai/decision_network/ActorNodes.h"

#include "ai/decision_network/AIBrain.h"
#include "ai/decision_network/ClaimRules.h"
#include "ai/decision_network/Q15.h"
#include "ai/decision_network/StimulusIO.h"

#include <algorithm>

namespace
{
// The claim rule with the entry's two claims: the stronger one counts, and
// it is this controller's only when it is strictly the stronger.
uint32_t TwoClaimRule(uint32_t V, uint32_t Readiness, const FItemClaimGroup& Claim, const FActorFeatures& A)
{
    const uint32_t Best = std::max(Claim.ClaimScore, A.ClaimScore2);
    // Equal scores clear both flags, so a tie leaves Mine at 0 even when both claims are this
    // controller's. ComputeActorFeatures sets the second score to 0, and then any positive first
    // score decides alone.
    const uint32_t Mine = std::max(Q15Mul(Q15Flag(Claim.ClaimScore < A.ClaimScore2), A.ClaimIsMine2),
                                   Q15Mul(Q15Flag(A.ClaimScore2 < Claim.ClaimScore), Claim.ClaimIsMine));
    return ClaimRule(V, Readiness, Best, Mine);
}

// The share of the path length that counts: a full threat counts half.
float ThreatWeightedLength(const FActorFeatures& A, float PathLength)
{
    const uint32_t Open = Q15One - A.ThreatLevel; // unsigned: a missing record gives 33095
    // The factor falls from 32768 at no threat to 16384 at full threat, so a path of 1,000 units
    // counts as 1,000 or as 500.
    const int32_t K = TruncateToInt(double(float(Open) * 0.5f + 16384.0f));
    return float(K) / 32768.0f * PathLength;
}

// Node 10 engages and node 14 searches. They share the readiness gain and the claim rule, and
// differ in the value band and in whether the actor must be seen or lost.
class FEngageSearchNode final : public FCachedGainNode
{
public:
    FEngageSearchNode(int32_t InIndex, uint32_t InKind) : FCachedGainNode(InKind, 0x01), Index(InIndex) {}

    uint32_t Kernel(FStimulusContext& Context, int32_t) override
    {
        return Index == 10 ? EngageValue(Context) : SearchValue(Context);
    }

    void FillPayload(FStimulusContext& Context, int32_t, FStimulusEntry& E) override
    {
        if (Index == 10)
            E.Payload0 = 0x6666;
        else
        {
            const uint32_t Alerted = ItemActor(Context).ModeIs1;
            // ModeIs1 is either 0 or full, so one product is zero and the maximum picks the other:
            // about 0.8 for an alerted actor, about 0.2 otherwise.
            E.Payload0 = int32_t(std::max(Q15Mul(Alerted, 0x6666u), Q15Mul(Q15One - Alerted, 0x1999u)));
        }
        E.Payload1 = int32_t(ProximityPayload(ItemDistance(Context).DistLocation));
    }

private:
    uint32_t CachedGain(FStimulusContext& Context) override { return Readiness(Context); }

    // Tuning 0 while the magazine or the grenades give something to fight with.
    uint32_t Readiness(FStimulusContext& Context)
    {
        // Bit 0x01 marks the gain as stale. CachedGain and both value methods come through here,
        // so whichever asks first computes it and the others read Extra[1].
        if (!(State->Extra[0] & 0x01))
            return State->Extra[1];
        State->Extra[0] &= ~0x01u;
        const FSelfFeatures& F = SelfFeaturesOf(Context, SG_Tuning | SG_Weapon);
        const uint32_t Armed = Q15Flag(F.ClipFill != 0);
        const uint32_t Grenades = Q15Flag(F.GrenadeCount > 0.0f);
        State->Extra[1] = Q15Mul(F.Tuning[0], std::max(Armed, Grenades));
        return State->Extra[1];
    }

    uint32_t EngageValue(FStimulusContext& Context)
    {
        const uint32_t Ready = Readiness(Context);
        const FItemPathGroup& Path = ItemPath(Context);
        const FActorFeatures& A = ItemActor(Context);
        const uint32_t Cost = PathCostFactor(1000.0f, 32.768f, Path.PathCost);
        const uint32_t Length = PathLengthFactor(ThreatWeightedLength(A, Path.PathLength));
        // An actor that is not alerted still keeps half of the path's worth.
        const uint32_t P = Q15Mul(Cost, Length, std::max(A.ModeIs1, 0x4000u));
        // The band of the actor's threat state.
        const uint32_t Calm = Q15Mul(Q15One - A.ThreatFull, Q15One - A.Status2);
        double Lo = 0.75, Hi = 0.949981689453125;
        // Neither full threat nor status 2 gives the band 0.70 to 0.90; full threat without status
        // 2 starts where that ends, 0.90 to 1.0; status 2 keeps 0.75 to 0.95.
        if (Calm == Q15One)
            Lo = 0.699981689453125, Hi = 0.899993896484375;
        else if (A.Status2 == 0)
            Lo = 0.899993896484375, Hi = 1.0;
        // P places the value within the band: in the calm band a P of 16384 gives 22937 + 3277 =
        // 26214, about 0.8.
        const uint32_t V = uint32_t(TruncateToInt(Lo * 32768.0 + (Hi - Lo) * double(P)));
        const uint32_t G = TwoClaimRule(V, Ready, ItemClaim(Context), A);
        const uint32_t Sure = Q15Mul(Q15One - A.MarkC, std::max(A.Certainty, Q15One), Path.Seen);
        const FSelfFeatures& F = SelfFeaturesOf(Context, SG_Weapon);
        const uint32_t Aimed = Q15Mul(Q15Flag(F.GrenadeCount > 0.0f), A.AimFlag);
        // With a grenade in hand and a launch already aimed at this actor, engaging is cut to
        // about 0.95, which favours the throw of node 13.
        const uint32_t W = std::max(Q15One - Aimed, 0x7999u);
        return Q15Mul(G, Path.Reachable, Sure, W);
    }

    uint32_t SearchValue(FStimulusContext& Context)
    {
        const uint32_t Ready = Readiness(Context);
        const FItemPathGroup& Path = ItemPath(Context);
        const FActorFeatures& A = ItemActor(Context);
        // The age rises to full weight at 600, so 300 gives 16384.
        uint32_t Aged = A.Age <= 0.0f ? 0u : A.Age >= 600.0f ? Q15One : uint32_t(TruncateToInt(double(A.Age * 54.613335f)));
        // A negative age, from a perception later than the brain's own time, got 0 above and is
        // raised to full weight here.
        Aged = std::max(Aged, Q15Flag(A.Age < 0.0f));
        // A freshly lost actor's path counts as almost no length, however far it is; at age 300
        // and no threat, 1,000 units count as 500. Distance thus weighs more as the trail gets
        // old.
        const float X = ThreatWeightedLength(A, Path.PathLength) * (float(Aged) / 32768.0f);
        const uint32_t Length = PathLengthFactor(X);
        const uint32_t M = std::max(A.ModeIs1, 0x7333u);
        const uint32_t Product = Q15Mul(A.Certainty, Length, M);
        // The result runs from 6553 to 26214, about 0.2 to 0.8, before the claim rule, so a search
        // stays below the 0.90 at which engaging a full threat without status 2 begins.
        const uint32_t V = uint32_t(TruncateToInt(double(float(Product) * 0.600006103515625f + 6553.0f)));
        const uint32_t G = TwoClaimRule(V, Ready, ItemClaim(Context), A);
        // This is the counterpart of EngageValue's test: a derived entry or an unseen actor is
        // searched for, while one plainly seen gives 0 here.
        const uint32_t Lost = std::max(A.MarkC, Q15One - Path.Seen);
        return Q15Mul(G, Path.Reachable, A.StatusNot3, Lost, Q15One - A.GroupOnly);
    }

    int32_t Index;
};

// Node 13: a throw at the actor, as a destination and the throw action that
// only survive together.
class FGrenadeNode final : public FCachedGainNode
{
public:
    explicit FGrenadeNode(uint32_t InKind) : FCachedGainNode(InKind, 0x03) {}

    uint32_t Kernel(FStimulusContext& Context, int32_t Slot) override
    {
        return Slot == 0 ? ApproachValue(Context) : ThrowChance(Context);
    }

    void FillPayload(FStimulusContext& Context, int32_t Slot, FStimulusEntry& E) override
    {
        if (Slot == 0)
        {
            E.Payload0 = 0x6666;
            E.Payload1 = 0;
            return;
        }
        E.Payload0 = 0;
        E.Payload1 = 8;
        // The launch speed goes with the throw action; ThrowChance is 0 when there is none.
        E.PayloadF0 = ItemActor(Context).AimReach;
    }

private:
    uint32_t CachedGain(FStimulusContext& Context) override { return Readiness(Context); }

    // Unlike the engage and search nodes, a loaded magazine does not count here: without a grenade
    // the gain is 0.
    uint32_t Readiness(FStimulusContext& Context)
    {
        if (State->Extra[0] & 0x01)
        {
            State->Extra[0] &= ~0x01u;
            State->Extra[1] = Q15Flag(SelfFeaturesOf(Context, SG_Weapon).GrenadeCount > 0.0f) & 0x1FFFFu;
        }
        return State->Extra[1];
    }

    uint32_t ThrowChance(FStimulusContext& Context)
    {
        // Both slots need this value, the approach through ApproachValue, so it is kept in
        // Extra[2] until bit 0x02 marks it stale again.
        if (!(State->Extra[0] & 0x02))
            return State->Extra[2];
        State->Extra[0] &= ~0x02u;
        const FActorFeatures& A = ItemActor(Context);
        const float DistAim = ItemDistance(Context).DistAim;
        const uint32_t Has = Q15Flag(A.AimReach > 0.0f);
        // An actor that cannot be reached on foot counts as fully certain, so a throw is still
        // considered when walking there is impossible.
        const uint32_t Q = std::max(A.Certainty, Q15One - ItemPath(Context).Reachable);
        const uint32_t U = Q15Flag(Q >= Q15One);
        // Below full certainty any distance beyond 500 units counts fully.
        const uint32_t Far = Q15Mul(Q15One - U, Q15Flag(DistAim > 500.0f));
        // At full certainty the value climbs with distance instead, from 0 at 500 units through
        // half at 1,250 to full at 2,000.
        const uint32_t Near = Q15Mul(U, RiseQ15(DistAim, 500.0f, 2000.0f, 21.845333f));
        // An aimed launch overrides both distance rules.
        const uint32_t B = std::max({Far, Near, A.AimFlag});
        // Certainty up to about 0.9 gives nothing and from about 0.97 counts fully. The divisor
        // 0x8F5 is the width between the two limits and must change with them.
        const uint32_t G = Q <= 0x7333 ? 0u : Q >= 0x7C28 ? Q15One : RatioToQ15(int32_t(Q - 0x7333), 0x8F5);
        State->Extra[2] = Q15Mul(Has, B, G);
        return State->Extra[2];
    }

    uint32_t ApproachValue(FStimulusContext& Context)
    {
        const FItemClaimGroup& Claim = ItemClaim(Context);
        const uint32_t Ready = Readiness(Context);
        // A full throw chance gives 29491, about 0.9, before the claim rule.
        uint32_t U = uint32_t(TruncateToInt(double(float(ThrowChance(Context)) * 0.899993896484375f)));
        U = ClaimRule(U, Ready, Claim.ClaimScore, Claim.ClaimIsMine);
        const FActorFeatures& A = ItemActor(Context);
        // Once the launch is aimed, the flag lifts both this value and the tuning weight below to
        // full, so neither another's claim nor a low tuning holds the approach back; status 3
        // still cancels it.
        const uint32_t M = std::max(U, A.AimFlag);
        const uint32_t W = std::max(SelfFeaturesOf(Context, SG_Tuning).Tuning[6], A.AimFlag);
        return Q15Mul(M, A.StatusNot3, W);
    }
};
} // namespace

std::unique_ptr<FStimulusNode> MakeActorDestinationNode(int32_t Index, uint32_t Kind)
{
    if (Index == 10 || Index == 14)
        return std::make_unique<FEngageSearchNode>(Index, Kind);
    if (Index == 13)
        return std::make_unique<FGrenadeNode>(Kind);
    // An index not handled here yields null, so the caller must check the result.
    return nullptr;
}
