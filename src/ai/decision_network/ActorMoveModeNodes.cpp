// Nodes 18 to 22 and 26: how the mercenary moves while it knows of an
// actor. The movement mode follows the vision aid in use (none, the torch,
// "MTV" or "EMF"), so switching the aid moves the candidates from one node
// to another in the next pass; node 26 pairs the pursuit mode with a
// destination as one coalition. Node 18 damps destinations near an actor
// another controller has claimed. Nodes 18 and 20 are wired with gain 0 and
// never run; their kernels stand ready all the same.

#include "ai/decision_network/ActorNodes.h"

#include "ai/decision_network/AIBrain.h"
#include "ai/decision_network/ClaimRules.h"
#include "ai/decision_network/Q15.h"
#include "ai/decision_network/StimulusIO.h"

#include <algorithm>

namespace
{
class FActorMoveModeNode final : public FStimulusNode
{
public:
    FActorMoveModeNode(int32_t InIndex, uint32_t InKind) : FStimulusNode(InKind, InIndex == 18), Index(InIndex) {}

    uint32_t Kernel(FStimulusContext& Context, int32_t Slot) override
    {
        switch (Index)
        {
        case 18: return ClaimedValue(Context);
        case 19: return NormalVisionValue(Context);
        case 20: return MtvVisionValue(Context);
        case 21: return EmfVisionValue(Context);
        case 22: return TorchValue(Context);
        default: return Slot == 0 ? PursuitDestinationValue(Context) : PursuitModeValue(Context);
        }
    }

    void FillPayload(FStimulusContext& Context, int32_t Slot, FStimulusEntry& E) override
    {
        switch (Index)
        {
        case 18: E.Payload1 = int32_t(ProximityPayload(ItemDistance(Context).DistLocation)); break;
        case 19: E.Payload1 = 1; break;
        case 20: E.Payload1 = 3; break;
        case 21:
            E.Payload0 = 0x4000;
            E.Payload1 = 4;
            break;
        case 22: E.Payload1 = 2; break;
        default: // 26: the destination (mode 0) and the pursuit mode
            E.Payload0 = 0x4000;
            E.Payload1 = Slot == 0 ? 0 : 4;
            break;
        }
    }

private:
    FSelfFeatures& Senses(FStimulusContext& Context)
    {
        return SelfFeaturesOf(Context, SG_Senses | SG_Condition | SG_Count);
    }

    uint32_t ClaimedValue(FStimulusContext& Context)
    {
        const FItemClaimGroup& Claim = ItemClaim(Context);
        return Q15Mul(Q15One - Claim.ClaimIsMine, ItemPath(Context).Reachable, Q15Flag(Claim.ClaimScore != 0));
    }

    uint32_t NormalVisionValue(FStimulusContext& Context)
    {
        const FSelfFeatures& F = Senses(Context);
        const FActorFeatures& A = ItemActor(Context);
        return Q15Mul(Q15One - F.SelfBit2, Q15One - F.SelfBit1, Q15One - F.SelfFlagB, Q15One - A.MarkC,
                      Q15Flag(A.Certainty >= 0x7D70));
    }

    uint32_t MtvVisionValue(FStimulusContext& Context)
    {
        const FSelfFeatures& F = Senses(Context);
        const FActorFeatures& A = ItemActor(Context);
        // Falls from 1 to 0 as the condition goes from 0 to half.
        const uint32_t R = F.ConditionRatio;
        const uint32_t Q = R == 0 ? Q15One : R >= 0x4000 ? 0u : RatioToQ15(int32_t(0x4000 - R), 0x4000);
        return Q15Mul(Q15One - A.MarkC, Q15Flag(A.Certainty >= 0x7D70), F.SelfBit1, ItemPath(Context).Seen,
                      Q15One - F.SelfState2, Q);
    }

    // The actor as a reason for the pursuit mode: seen with the "EMF" aid,
    // the current target in status 2 or marked, or in status 2 at Status2Weight.
    static uint32_t PursuitReason(const FSelfFeatures& F, const FActorFeatures& A, uint32_t Seen,
                                  uint32_t Status2Weight)
    {
        const uint32_t E = Q15Mul(Seen, F.SelfBit2, Q15Flag(A.Certainty >= 0x7999), Q15One - A.MarkC);
        const uint32_t TargetMarked = Q15Mul(A.IsTargetEntry, A.MarkA);
        const uint32_t TargetStatus2 = Q15Mul(A.Status2, A.IsTargetEntry);
        return std::max({E, TargetStatus2, TargetMarked, Q15Mul(A.Status2, Status2Weight)});
    }

    uint32_t EmfVisionValue(FStimulusContext& Context)
    {
        const FSelfFeatures& F = Senses(Context);
        const FActorFeatures& A = ItemActor(Context);
        const uint32_t M = PursuitReason(F, A, ItemPath(Context).Seen, 0x4CCC);
        // Full up to a condition of 0.2, nothing at 1.0.
        const uint32_t R = F.ConditionRatio;
        const uint32_t Q = R <= 0x1999 ? Q15One : R >= Q15One ? 0u : RatioToQ15(int32_t(Q15One - R), 0x6667);
        const float D = ItemDistance(Context).DistAim;
        const uint32_t Near = Q15Flag(D < 2500.0f);
        const uint32_t Fall = FallQ15(D, 0.0f, 4000.0f, 8.192f);
        return Q15Mul(Q15One - F.SelfState2, M, Q, Near, Fall, A.Certainty, Q15One - A.GroupOnly);
    }

    uint32_t TorchValue(FStimulusContext& Context)
    {
        const FSelfFeatures& F = Senses(Context);
        const FActorFeatures& A = ItemActor(Context);
        return Q15Mul(Q15One - A.MarkC, F.SelfFlagB, ItemPath(Context).Seen, Q15Flag(A.Certainty >= 0x7999));
    }

    // The same for every entry of the pass: the condition just fell to
    // nothing, or has been back for more than five seconds, on free ground.
    uint32_t PursuitDestinationValue(FStimulusContext& Context)
    {
        const FSelfFeatures& F = Senses(Context);
        const uint32_t Fresh = Q15Mul(Q15Flag(F.SinceConditionZero <= 3.0f), Q15Flag(F.ConditionRatio == 0));
        const uint32_t Back = Q15Mul(Q15Flag(F.SinceConditionZero > 5.0f), Q15Flag(F.ConditionRatio > 0));
        const uint32_t V = Q15Mul(std::max(Fresh, Back), Q15Flag(F.SelfCountB <= 0.0f), Q15One - F.SelfFlagC);
        return ScaleDestination(V, 0.699981689453125f);
    }

    uint32_t PursuitModeValue(FStimulusContext& Context)
    {
        const FSelfFeatures& F = Senses(Context);
        const FActorFeatures& A = ItemActor(Context);
        const uint32_t M = PursuitReason(F, A, ItemPath(Context).Seen, 0x5999);
        const float D = ItemDistance(Context).DistAim;
        const uint32_t Fall = FallQ15(D, 0.0f, 4000.0f, 8.192f);
        return Q15Mul(M, Q15One - F.SelfState2, Fall, Q15Flag(D <= 2000.0f), A.Certainty, Q15One - A.GroupOnly);
    }

    int32_t Index;
};
} // namespace

std::unique_ptr<FStimulusNode> MakeActorMoveModeNode(int32_t Index, uint32_t Kind)
{
    if ((Index >= 18 && Index <= 22) || Index == 26)
        return std::make_unique<FActorMoveModeNode>(Index, Kind);
    return nullptr;
}
