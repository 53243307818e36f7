// The grenade-spot nodes, active only while the mercenary carries grenades
// (at tuning weight 10). Node 57 proposes going to an active spot that is
// not linked only through its second link word: recently reported spots
// count by their age, well-reported or certain ones by their reports and
// certainty; the age discounts the path (a spot reported this instant
// counts as at hand, one ten minutes old by its full path), and the higher
// of the spot's two claim slots must be beaten by 0.05 unless this
// controller holds it. Node 59 proposes the throw (action 13) from a spot
// the pawn stands on (within 50 units horizontally), with the value of the
// spot's region as the throw's argument.

#include "ai/decision_network/FragSpotNodes.h"

#include "ai/decision_network/AIBrain.h"
#include "ai/decision_network/ClaimRules.h"
#include "ai/decision_network/Q15.h"
#include "ai/decision_network/StimulusIO.h"
#include "ai/knowledge/KnowledgeBase.h"
#include "ai/knowledge/KnowledgeEntry.h"
#include "ai/nav/NavMesh.h"

#include <algorithm>

namespace
{
// What the kernels read of a grenade spot's entry.
struct FFragFacts
{
    uint32_t Active = 0;
    float RegionValue = 0.0f;
    uint32_t ClaimIsMineA = 0;
    uint32_t ClaimScoreA = 0;
    uint32_t ClaimIsMineB = 0;
    uint32_t ClaimScoreB = 0;
    uint32_t Certainty = 0;
    int32_t ReportCount = 0;
    float MarkAge = 0.0f;
    uint32_t LinkBOnly = 0;
};

// The value a region keeps (its first group's); 0 for an index the mesh
// has no region for.
int32_t RegionValueOf(const UNavMesh* Mesh, int32_t Region)
{
    if (!Mesh || Region < 0 || Region >= Mesh->RegionGroups.Num() || Mesh->RegionGroups[Region].Num() == 0)
        return 0;
    return Mesh->RegionGroups[Region][0].Value;
}

FFragFacts ReadFragSpot(const FStimulusContext& Context)
{
    FFragFacts F;
    const auto* Spot = dynamic_cast<const FAIKBTypedEntry*>(ContextEntry(Context));
    if (!Spot)
        return F;
    const FAIKBFragSpot& S = Spot->Frag;
    const UAIKnowledgeBase& Kb = Context.Brain->KnowledgeBase;
    F.Active = uint32_t(S.Active) * Q15One;
    F.RegionValue = float(RegionValueOf(Kb.NavMesh, S.RegionIndex));
    F.ClaimIsMineA = Q15Flag(S.ClaimerA && S.ClaimerA == Kb.Controller);
    F.ClaimScoreA = S.ClaimScoreA;
    F.ClaimIsMineB = Q15Flag(S.ClaimerB && S.ClaimerB == Kb.Controller);
    F.ClaimScoreB = S.ClaimScoreB;
    F.Certainty = FloatToQ15(Spot->Freshness);
    F.ReportCount = S.ReportCount;
    F.MarkAge = Context.Brain->Self.TimeNow - S.MarkTime;
    F.LinkBOnly = Q15Flag(S.LinkA == 0 && S.LinkB != 0);
    return F;
}

class FFragSpotNode final : public FCachedGainNode
{
public:
    FFragSpotNode(int32_t InIndex, uint32_t InKind)
        : FCachedGainNode(InKind, InIndex == 57 ? 0x01 : 0x00), Index(InIndex)
    {
    }

    uint32_t Kernel(FStimulusContext& Context, int32_t) override
    {
        if (Index == 59)
            return Q15Flag(ItemDistance(Context).DistLocation2D < 50.0f);
        return GoValue(Context);
    }

    void FillPayload(FStimulusContext& Context, int32_t, FStimulusEntry& E) override
    {
        if (Index == 59)
        {
            E.Payload1 = 13; // throw from here
            E.PayloadF0 = ReadFragSpot(Context).RegionValue;
            return;
        }
        E.Payload0 = 0x4000;
        E.Payload1 = int32_t(ProximityPayload(ItemDistance(Context).DistLocation));
    }

private:
    uint32_t CachedGain(FStimulusContext& Context) override
    {
        if (Index == 59)
            return GainValue(Context);
        if (State->Extra[0] & 0x01)
        {
            State->Extra[0] &= ~0x01u;
            State->Extra[1] = GainValue(Context);
        }
        return State->Extra[1];
    }

    static uint32_t GainValue(FStimulusContext& Context)
    {
        const FSelfFeatures& F = SelfFeaturesOf(Context, SG_Tuning | SG_Weapon);
        return Q15Mul(Q15Flag(F.GrenadeCount > 0.0f), Q15One, F.Tuning[10]);
    }

    uint32_t GoValue(FStimulusContext& Context)
    {
        const uint32_t G = CachedGain(Context);
        const FFragFacts S = ReadFragSpot(Context);
        // The leading claim slot; this controller's when it holds a slot of
        // that score.
        const uint32_t C = std::max(S.ClaimScoreA, S.ClaimScoreB);
        const uint32_t M = std::max(Q15Mul(S.ClaimIsMineA, Q15Flag(S.ClaimScoreA >= C)),
                                    Q15Mul(S.ClaimIsMineB, Q15Flag(S.ClaimScoreB >= C)));
        const float A = S.MarkAge;
        const uint32_t Up = A <= 0.0f ? Q15Flag(A < 0.0f) : RiseQ15(A, 0.0f, 600.0f, 54.613335f);
        const uint32_t Down = FallQ15(A, 0.0f, 600.0f, 54.613335f);
        const FItemPathGroup& Path = ItemPath(Context);
        const uint32_t P = PathLengthFactor(float(Up) / 32768.0f * Path.PathLength);
        const uint32_t K =
            std::max({Down, Q15Mul(S.Certainty, 0x7333u), Q15Mul(S.Certainty, Q15Flag(float(S.ReportCount) >= 2.0f)),
                      Q15Flag(float(S.ReportCount) >= 3.0f)});
        const uint32_t U = Q15Mul(Path.Reachable, P, Q15One - S.LinkBOnly, S.Active, K);
        return ClaimRule(ScaleDestination(U, 0.899993896484375f), G, C, M);
    }

    int32_t Index;
};
} // namespace

std::unique_ptr<FStimulusNode> MakeFragSpotNode(int32_t Index, uint32_t Kind)
{
    if (Index == 57 || Index == 59)
        return std::make_unique<FFragSpotNode>(Index, Kind);
    return nullptr;
}
