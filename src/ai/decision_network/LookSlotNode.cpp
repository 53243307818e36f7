// Node 35 on input 4 (the knowledge base's 14 look slots): a slot open to
// the view draws the gaze once the controller has not looked along it for
// about its glance memory, and keeps it for the second after it looked.

#include "ai/decision_network/LookSlotNode.h"

#include "ai/decision_network/AIBrain.h"
#include "ai/decision_network/Q15.h"
#include "ai/decision_network/StimulusIO.h"
#include "ai/knowledge/KnowledgeBase.h"

#include <algorithm>

namespace
{
class FLookSlotNode final : public FStimulusNode
{
public:
    explicit FLookSlotNode(uint32_t InKind) : FStimulusNode(InKind, false) {}

    uint32_t ComputeBaseGain(FStimulusContext& Context) override
    {
        return SelfFeaturesOf(Context, SG_Tuning).Tuning[3];
    }

    uint32_t Kernel(FStimulusContext& Context, int32_t) override
    {
        const FAIKBLookDirection* Slot = CurrentSlot(Context);
        if (!Slot)
            return 0;
        const FSelfKnowledge& Self = Context.Brain->Self;
        const float Memory = float(Self.GlanceMemory);
        const float Recent = std::min(Self.TimeNow - Slot->Timer, Memory);
        const float Left = Memory - Recent;
        const uint32_t Just = Q15Flag(Recent <= 1.0f);
        const uint32_t Due = FallQ15(Left, -0.2f, 1.0f, 27306.666f);
        const uint32_t Hurt = SelfFeaturesOf(Context, SG_Condition).ConditionRatio == 0 ? 6553u : 0u;
        const uint32_t Open = RiseQ15(Slot->Weight, 0.2f, 1.0f, 40960.0f);
        return Q15Mul(std::max(std::max(Just, Due), Hurt), Open);
    }

    void FillPayload(FStimulusContext& Context, int32_t, FStimulusEntry& E) override
    {
        E.Payload1 = 2; // the reference rotation turned by the slot's angles
        if (const FAIKBLookDirection* Slot = CurrentSlot(Context))
        {
            E.PayloadF0 = float(Slot->Yaw) * 9.58738e-05f;
            E.PayloadF1 = float(Slot->Pitch) * 9.58738e-05f;
        }
    }

private:
    static const FAIKBLookDirection* CurrentSlot(const FStimulusContext& Context)
    {
        return static_cast<const FAIKBLookDirection*>(Context.Item);
    }
};
} // namespace

std::unique_ptr<FStimulusNode> MakeLookSlotNode(int32_t Index, uint32_t Kind)
{
    return Index == 35 ? std::make_unique<FLookSlotNode>(Kind) : nullptr;
}
