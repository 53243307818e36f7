// The objective nodes on input 9.

#include "ai/decision_network/ObjectiveNodes.h"

#include "ai/decision_network/AIBrain.h"
#include "ai/decision_network/ClaimRules.h"
#include "ai/decision_network/Q15.h"
#include "ai/decision_network/StimulusIO.h"
#include "ai/knowledge/KnowledgeEntry.h"

#include <algorithm>

namespace
{
// The defaults are what a missing item or one of another type yields; Value 0 and CheckAge 0 then
// make the visit score of node 45 come out as 0.
struct FObjectiveFacts
{
    uint32_t Hacking = 0;
    uint32_t Value = 0;
    float GlanceRecent = 0.0f;
    float GlanceLeft = 0.0f;
    float CheckAge = 0.0f;
    float CheckPeriod = 0.0f;
    float PeriodBandLow = 0.0f;
    float PeriodBandHigh = 0.0f;
};

FObjectiveFacts ReadObjective(const FStimulusContext& Context)
{
    FObjectiveFacts F;
    const auto* Objective = dynamic_cast<const FAIKBObjectiveEntry*>(ContextEntry(Context));
    if (!Objective)
        return F;
    const FSelfKnowledge& Self = Context.Brain->Self;
    const float Memory = float(Self.GlanceMemory);
    F.Hacking = Q15Flag(Objective->ObjectiveState == 1);
    F.Value = FloatToQ15(Objective->Weight);
    // Capping at the glance memory keeps GlanceLeft from going negative, however long ago the last
    // glance was. With a memory of 60 and a glance 50 seconds ago, Recent is 50 and Left is 10.
    F.GlanceRecent = std::min(Self.TimeNow - Objective->GlanceTime, Memory);
    F.GlanceLeft = Memory - F.GlanceRecent;
    F.CheckAge = Self.TimeNow - Objective->CheckTime;
    F.CheckPeriod = Objective->CheckPeriod;
    F.PeriodBandLow = Objective->PeriodBandLow;
    F.PeriodBandHigh = Objective->PeriodBandHigh;
    return F;
}

// 0 at or below Lo, 0x8000 at or above Hi, linear in between (a zero span
// is only reached through the ends, so it never divides).
uint32_t RiseBetween(float X, float Lo, float Hi)
{
    // The low end is tested first, so when Lo equals Hi that very value gives 0 and anything above
    // it gives 1.0. Between 1 and 5, X = 3 gives 16384.
    if (X <= Lo)
        return 0;
    if (X >= Hi)
        return Q15One;
    return uint32_t(TruncateToInt(double((X - Lo) / (Hi - Lo) * 32768.0f)));
}

class FObjectiveNode final : public FStimulusNode
{
public:
    FObjectiveNode(int32_t InIndex, uint32_t InKind) : FStimulusNode(InKind, InIndex == 46), Index(InIndex) {}

    uint32_t ComputeBaseGain(FStimulusContext& Context) override
    {
        if (Index == 46)
            return ConstantGain;
        if (Index == 45)
        {
            // Marking the gain stale first forces ObjectiveGain to compute it anew instead of
            // returning the value left in Extra[1].
            State->Extra[0] |= 0x01;
            return ObjectiveGain(Context);
        }
        const FSelfFeatures& F = Team(Context);
        // Unlike node 45, the glance has no gain when no team-0 player has lives left; it needs
        // one unaccounted for.
        return Q15Mul(F.Tuning[4], Q15Flag(F.UnaccountedTeamZero > 0.0f));
    }

    void Evaluate(FStimulusContext& Context, FStimulusEntry* Selections) override
    {
        // The bit is set before the base evaluation, so the first kernel call of the pass
        // recomputes the gain and the calls for further items share it.
        if (Index == 45)
            State->Extra[0] |= 0x01;
        FStimulusNode::Evaluate(Context, Selections);
    }

    uint32_t Kernel(FStimulusContext& Context, int32_t) override
    {
        switch (Index)
        {
        case 45: return VisitValue(Context);
        case 46:
        {
            const FItemClaimGroup& Claim = ItemClaim(Context);
            SelfFeaturesOf(Context, SG_Stance); // the group of the constant word 0x8000
            // The product is nonzero only for a reachable objective with a claim score that is not
            // this controller's own, so a controller never inhibits its own objective.
            return Q15Mul(Q15One - Claim.ClaimIsMine, ItemPath(Context).Reachable, Q15One,
                          Q15Flag(Claim.ClaimScore != 0));
        }
        default:
        {
            const FObjectiveFacts F = ReadObjective(Context);
            // The pull grows as the glance memory runs out: with 10 seconds left it is 10 *
            // 1622.1782, or 16221, about half.
            const uint32_t G = F.GlanceLeft <= -0.2f  ? Q15One
                               : F.GlanceLeft >= 20.0f ? 0u
                                                       : uint32_t(TruncateToInt(double((20.0f - F.GlanceLeft) * 1622.1782f)));
            const FAIKBEntry* Entry = ContextEntry(Context);
            const uint32_t Mark = Q15Flag(Entry && Entry->IsConfirmed());
            // A glance within the last second counts fully, which holds the gaze on the objective
            // just after its glance time is renewed. An unconfirmed objective scores 0 either way.
            return Q15Mul(std::max(G, Q15Flag(F.GlanceRecent <= 1.0f)), Mark);
        }
        }
    }

    void FillPayload(FStimulusContext& Context, int32_t, FStimulusEntry& E) override
    {
        if (Index == 47)
        {
            E.Payload1 = 1; // look at the objective
            return;
        }
        E.Payload0 = Index == 45 ? 0x4000 : 0;
        E.Payload1 = int32_t(ProximityPayload(ItemDistance(Context).DistLocation));
    }

private:
    static FSelfFeatures& Team(FStimulusContext& Context)
    {
        FSelfFeatures& F = SelfFeaturesOf(Context, SG_Tuning);
        // The team counts are refreshed by a separate call, not through the group mask, so read
        // them only from the record returned here.
        RefreshSelfTeamGroup(F, *Context.Brain);
        return F;
    }

    // Tuning 4 while a team-0 player is unaccounted for, or none has lives.
    uint32_t ObjectiveGain(FStimulusContext& Context)
    {
        if (!(State->Extra[0] & 0x01))
            return State->Extra[1];
        State->Extra[0] &= ~0x01u;
        const FSelfFeatures& F = Team(Context);
        // W is either 0 or 1.0, so the gain is the whole of Tuning[4] or nothing.
        const uint32_t W =
            std::max(Q15One - Q15Flag(F.TeamZeroWithLives > 0.0f), Q15Flag(F.UnaccountedTeamZero > 0.0f));
        State->Extra[1] = Q15Mul(F.Tuning[4], W);
        return State->Extra[1];
    }

    uint32_t VisitValue(FStimulusContext& Context)
    {
        const uint32_t Gain = ObjectiveGain(Context);
        const FObjectiveFacts F = ReadObjective(Context);
        const FItemPathGroup& Path = ItemPath(Context);
        // A long period counts the path at full length, a short one at half.
        const uint32_t R = RiseBetween(F.CheckPeriod, F.PeriodBandLow, F.PeriodBandHigh);
        // This maps R from 0..32768 to 16384..32768. A period in the middle of its band gives
        // 24576, so a path of 2000 counts as 1500.
        const int32_t S = TruncateToInt(double(float(R) * 0.5f + 16384.0f));
        const uint32_t Length = PathLengthFactor(float(S) / 32768.0f * Path.PathLength);
        // Due from one second after the last check, fully at its period.
        const uint32_t Due = F.CheckAge <= 1.0f ? 0u : RiseBetween(F.CheckAge, 1.0f, F.CheckPeriod);
        const uint32_t V = Q15Mul(Path.Reachable, Length, Due, F.Value);
        // An objective in state 1 scores 0 here; otherwise a full V of 32768 becomes 9830, the
        // most a visit can bring into the claim rule.
        const uint32_t I = F.Hacking ? 0u : uint32_t(TruncateToInt(double(float(V) * 0.29998779296875f)));
        // No entry links a second claim to the objective: its own claim counts.
        const FItemClaimGroup& Claim = ItemClaim(Context);
        const uint32_t G = ClaimRule(I, Gain, Claim.ClaimScore, Claim.ClaimIsMine);
        // This gate acts on the claim rule's result, so an objective checked within the last half
        // second scores 0 whatever the rule returns.
        return Q15Mul(G, Q15Flag(F.CheckAge > 0.5f));
    }

    int32_t Index;
};
} // namespace

std::unique_ptr<FStimulusNode> MakeObjectiveNode(int32_t Index, uint32_t Kind)
{
    // Kernel and FillPayload treat any index they do not name as node 47 or 46, so this range test
    // is what keeps other indices out.
    if (Index >= 45 && Index <= 47)
        return std::make_unique<FObjectiveNode>(Index, Kind);
    return nullptr;
}
