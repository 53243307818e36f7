// The console nodes on input 6.

#include "ai/decision_network/ECCNodes.h"

#include "ai/decision_network/AIBrain.h"
#include "ai/decision_network/ClaimRules.h"
#include "ai/decision_network/Q15.h"
#include "ai/decision_network/StimulusIO.h"
#include "ai/knowledge/DeviceEntries.h"
#include "ai/knowledge/KnowledgeBase.h"

#include <algorithm>

namespace
{
// What the kernels read of a console's entry.
struct FECCFacts
{
    uint32_t Hacked = 0;
    uint32_t NotOn = 0;
    uint32_t Value = 0;
    float SystemErrorAge = 0.0f;
    uint32_t InSystemError = 0;
    float TroubleCount = 0.0f;
};

// An entry that is null or of another type leaves every fact at zero, which brings nodes 40 to 42
// to a value of 0.
FECCFacts ReadECC(const FStimulusContext& Context)
{
    FECCFacts F;
    const auto* ECC = dynamic_cast<const FAIKBECCEntry*>(ContextEntry(Context));
    if (!ECC)
        return F;
    const uint8_t S = ECC->State;
    F.Hacked = Q15Flag(S == 2);
    // State 2 sets both Hacked and NotOn.
    F.NotOn = Q15Flag(S == 1 || S == 2 || S == 3 || S == 5 || S == 6);
    F.Value = FloatToQ15(ECC->Weight);
    // A negative SystemErrorTime counts as age 0, so TimeNow is not measured from it.
    F.SystemErrorAge = ECC->SystemErrorTime >= 0.0f ? Context.Brain->Self.TimeNow - ECC->SystemErrorTime : 0.0f;
    F.InSystemError = Q15Flag(S == ECCState_SystemError);
    F.TroubleCount = float(ECC->TroubleCount);
    return F;
}

class FECCNode final : public FStimulusNode
{
public:
    FECCNode(int32_t InIndex, uint32_t InKind) : FStimulusNode(InKind, InIndex == 39), Index(InIndex) {}

    uint32_t ComputeBaseGain(FStimulusContext& Context) override
    {
        // Nodes 40 to 42 share tuning weight 4, which nodes 41 and 42 also pass to ClaimRule
        // through Gain.
        return Index == 39 ? ConstantGain : SelfFeaturesOf(Context, SG_Tuning).Tuning[4];
    }

    uint32_t Kernel(FStimulusContext& Context, int32_t) override
    {
        switch (Index)
        {
        case 39:
        {
            const FItemClaimGroup& Claim = ItemClaim(Context);
            SelfFeaturesOf(Context, SG_Stance); // the group of the constant word 0x8000
            return Q15Mul(Q15One - Claim.ClaimIsMine, ItemPath(Context).Reachable, Q15One,
                          Q15Flag(Claim.ClaimScore != 0));
        }
        case 40:
            // The larger of the two words acts as an "or": either one is enough for a console that
            // is not on.
            return Q15Mul(ReadECC(Context).NotOn,
                          std::max(Q15One - ItemPath(Context).HasPath, ItemNoPathOrFocusLocked(Context)));
        case 41: return VisitValue(Context);
        default: return RepairValue(Context);
        }
    }

    void FillPayload(FStimulusContext& Context, int32_t, FStimulusEntry& E) override
    {
        if (Index == 40)
        {
            E.Payload0 = 0x4000;
            E.Payload1 = 9; // use the console
            return;
        }
        E.Payload0 = Index == 39 ? 0 : 0x4000;
        // At 100 units this gives 100 * 81.92 + 16384 = 24576, halfway between 0x4000 and 0x8000.
        E.Payload1 = int32_t(ProximityPayload(ItemDistance(Context).DistLocation));
    }

private:
    uint32_t Gain(FStimulusContext& Context) { return SelfFeaturesOf(Context, SG_Tuning).Tuning[4]; }

    // Half the console's weight, falling with the square of the path factor.
    uint32_t VisitValue(FStimulusContext& Context)
    {
        const FItemPathGroup& Path = ItemPath(Context);
        const FECCFacts F = ReadECC(Context);
        const uint32_t L = PathLengthFactor(Path.PathLength);
        // With a weight of 1.0 and a path of 10,000 units, L is about 0.5, so the result is about
        // 0.5 * 0.5 * 0.5 = 0.125.
        const uint32_t Half = uint32_t(TruncateToInt(double(float(Q15Mul(L, F.Value, L)) * 0.5f)));
        const FItemClaimGroup& Claim = ItemClaim(Context);
        // ClaimRule returns Half whole or 0; the gain only enters its comparison. Against another
        // controller's claim of 0.05, a Half of 0.125 stays at gain 1.0 (0.125 > 0.10) and drops
        // to 0 at gain 0.5 (0.0625).
        const uint32_t G = ClaimRule(Half, Gain(Context), Claim.ClaimScore, Claim.ClaimIsMine);
        // PathLengthFactor is full for a length of -1, so Reachable has to rule out a console
        // without a path. InSystemError leaves such consoles to RepairValue.
        return Q15Mul(G, std::max(F.NotOn, F.Hacked), Path.Reachable, Q15One - F.InSystemError);
    }

    // A console in system error with more than two troubles: rising from
    // the error over a delay that shortens from 60 s at two troubles to none
    // at ten.
    uint32_t RepairValue(FStimulusContext& Context)
    {
        constexpr float DelayLimit = 60.0f, CountLimit = 10.0f;
        const FItemPathGroup& Path = ItemPath(Context);
        const FECCFacts F = ReadECC(Context);
        const uint32_t L = PathLengthFactor(Path.PathLength);
        const float N = F.TroubleCount;
        // Six troubles give (10 - 6) / 8 = 0.5, hence a delay T of 30 seconds; an error 15 seconds
        // old then makes B 16384.
        const uint32_t A = N <= 2.0f         ? Q15One
                           : N >= CountLimit ? 0u
                                             : uint32_t(TruncateToInt(double((CountLimit - N) / (CountLimit - 2.0f) * 32768.0f)));
        const float T = float(A) / 32768.0f * DelayLimit;
        // The order of the tests keeps the division from meeting T = 0, since any positive age is
        // then already at or past T.
        const uint32_t B = F.SystemErrorAge <= 0.0f ? 0u
                           : F.SystemErrorAge >= T  ? Q15One
                                                    : uint32_t(TruncateToInt(double(F.SystemErrorAge / T * 32768.0f)));
        // From ten troubles on T is 0 and the value is full at once, even at age 0, where B alone
        // would be 0.
        const uint32_t M = std::max(B, Q15Flag(T <= 0.0f));
        // Two troubles or fewer give 0 here, however old the error is. L enters once, so distance
        // weighs less than in VisitValue.
        const uint32_t V = Q15Mul(F.Value, L, M, Q15Flag(N > 2.0f));
        const uint32_t Half = uint32_t(TruncateToInt(double(float(V) * 0.5f)));
        const FItemClaimGroup& Claim = ItemClaim(Context);
        const uint32_t G = ClaimRule(Half, Gain(Context), Claim.ClaimScore, Claim.ClaimIsMine);
        return Q15Mul(Path.Reachable, F.InSystemError, G);
    }

    int32_t Index;
};
} // namespace

std::unique_ptr<FStimulusNode> MakeECCNode(int32_t Index, uint32_t Kind)
{
    // This range is what lets the kernel's default case stand for node 42 alone.
    if (Index >= 39 && Index <= 42)
        return std::make_unique<FECCNode>(Index, Kind);
    return nullptr;
}
