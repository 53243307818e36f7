// The gadget-stock nodes on input 5.

#include "ai/decision_network/GadgetStockNodes.h"

#include "ai/decision_network/AIBrain.h"
#include "ai/decision_network/ClaimRules.h"
#include "ai/decision_network/Q15.h"
#include "ai/decision_network/StimulusIO.h"

namespace
{
// 1.0 without grenades, 0.5 with one, 0 from two.
uint32_t GrenadeShortage(const FSelfFeatures& F)
{
    return FallQ15(F.GrenadeCount, 0.0f, 2.0f, 16384.0f);
}

// The index chosen at construction selects the payload, the kernel and the gain, and only node 36
// hands the base class the flag 0x01, the bit its cached gain is kept under.
class FGadgetStockNode final : public FCachedGainNode
{
public:
    FGadgetStockNode(int32_t InIndex, uint32_t InKind) : FCachedGainNode(InKind, InIndex == 36 ? 0x01 : 0x00), Index(InIndex)
    {
    }

    void FillPayload(FStimulusContext&, int32_t, FStimulusEntry& E) override
    {
        switch (Index)
        {
        // Only this case writes Payload0; nodes 37 and 38 leave it as the caller set it.
        case 36:
            E.Payload0 = 0x4000;
            E.Payload1 = 0x8000;
            break;
        case 37: E.Payload1 = 9; break; // take from the stock
        default: E.Payload1 = 4; break;
        }
    }

    uint32_t Kernel(FStimulusContext& Context, int32_t) override
    {
        const FItemPathGroup& Path = ItemPath(Context);
        if (Index == 37)
            return ItemNoPathOrFocusLocked(Context);
        if (Index == 38)
            return PathLengthFactor(Path.PathLength);
        // At most 0.4, less the longer and costlier the path.
        const uint32_t D = Q15Mul(Path.Reachable, PathCostFactor(500.0f, 65.536f, Path.PathCost),
                                  PathLengthFactor(Path.PathLength));
        // The factor is 13107/32768, so a reachable stock with full path factors (D = 32768) gives
        // 13107, and an unreachable one gives 0 whatever its path costs.
        const uint32_t I = uint32_t(TruncateToInt(double(float(D) * 0.399993896484375f)));
        const FItemClaimGroup& Claim = ItemClaim(Context);
        return ClaimRule(I, CachedGain(Context), Claim.ClaimScore, Claim.ClaimIsMine);
    }

private:
    uint32_t CachedGain(FStimulusContext& Context) override
    {
        const FSelfFeatures& F = SelfFeaturesOf(Context, SG_Tuning | SG_Weapon);
        if (Index == 38)
            return 0; // the gaze at a stock never runs
        if (Index == 37)
            return Q15Mul(GrenadeShortage(F), F.Tuning[8]);
        // Bit 0x01 of Extra[0] marks the gain in Extra[1] as stale. It is cleared on recomputing,
        // so later items reuse the stored product until the bit is set again. With one grenade the
        // gain is half of Tuning[8]; with two or more it is 0.
        if (State->Extra[0] & 0x01)
        {
            State->Extra[0] &= ~0x01u;
            State->Extra[1] = Q15Mul(F.Tuning[8], GrenadeShortage(F));
        }
        return State->Extra[1];
    }

    int32_t Index;
};
} // namespace

std::unique_ptr<FStimulusNode> MakeGadgetStockNode(int32_t Index, uint32_t Kind)
{
    if (Index >= 36 && Index <= 38)
        return std::make_unique<FGadgetStockNode>(Index, Kind);
    return nullptr;
}
