// Node 62, the only node with four outputs: for a marked item of input 16
// whose straight distance fits the band of 400 to 750 units it proposes, as
// one coalition, going there (refused for an item another controller
// claims), looking at it, the action of code 5 when it lies dead ahead and
// the movement mode 4. The band value is computed once per item (bit 0 of
// the state's flag word marks it stale). As wired its base gain is 0, so it
// does not run unless given a gain.

#include "ai/decision_network/BandTargetNode.h"

#include "ai/decision_network/AIBrain.h"
#include "ai/decision_network/ClaimRules.h"
#include "ai/decision_network/Q15.h"
#include "ai/decision_network/StimulusIO.h"
#include "ai/knowledge/KnowledgeEntry.h"

namespace
{
enum EBandSlot : int32_t
{
    Band_Destination,
    Band_Gaze,
    Band_Action,
    Band_MoveMode,
};

class FBandTargetNode final : public FStimulusNode
{
public:
    explicit FBandTargetNode(uint32_t InKind) : FStimulusNode(InKind, false) {}

    uint32_t ComputeBaseGain(FStimulusContext&) override
    {
        if (Weight != 0)
            State->Extra[0] |= 0x01;
        return ConstantGain;
    }

    void Evaluate(FStimulusContext& Context, FStimulusEntry* Selections) override
    {
        State->Extra[0] |= 0x01;
        FStimulusNode::Evaluate(Context, Selections);
    }

    uint32_t Kernel(FStimulusContext& Context, int32_t Slot) override
    {
        const uint32_t Band = BandValue(Context);
        switch (Slot)
        {
        case Band_Destination:
        {
            const FItemClaimGroup& Claim = ItemClaim(Context);
            return Claim.ClaimScore != 0 && Claim.ClaimIsMine == 0 ? 0u : Band;
        }
        case Band_Action:
        {
            // A triangle: full only dead ahead, nothing at 0.1 radian off.
            const FItemDirectionGroup& D = ItemDirection(Context);
            return Q15Mul(WindowQ15(D.ViewYaw, -0.1f, 0.0f, 0.0f, 0.1f, 327680.0f, 10.0f), Band,
                          WindowQ15(D.ViewPitch, -0.1f, 0.0f, 0.0f, 0.1f, 327680.0f, 10.0f));
        }
        default: return Band;
        }
    }

    void FillPayload(FStimulusContext&, int32_t Slot, FStimulusEntry& E) override
    {
        switch (Slot)
        {
        case Band_Destination: E.Payload0 = 0x4000; break;
        case Band_Gaze: E.Payload1 = 1; break;      // at the item
        case Band_Action: E.Payload1 = 5; break;    // parameter 0.0
        default: E.Payload1 = 4; break;             // movement mode 4
        }
    }

private:
    uint32_t BandValue(FStimulusContext& Context)
    {
        if (State->Extra[0] & 0x01)
        {
            State->Extra[0] &= ~0x01u;
            const FAIKBEntry* Entry = ContextEntry(Context);
            const uint32_t Mark = Q15Flag(Entry && Entry->IsConfirmed());
            const uint32_t Band =
                WindowQ15(ItemDistance(Context).DistAim, 100.0f, 400.0f, 750.0f, 1050.0f, 109.22667f, 0.0033333334f);
            State->Extra[1] = Q15Mul(Mark, Band);
        }
        return State->Extra[1];
    }
};
} // namespace

std::unique_ptr<FStimulusNode> MakeBandTargetNode(int32_t Index, uint32_t Kind)
{
    return Index == 62 ? std::make_unique<FBandTargetNode>(Kind) : nullptr;
}
