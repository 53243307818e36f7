// The look gaze nodes, both at tuning weight 3:
// - node 35 on input 4 (the knowledge base's 14 look slots): a slot open to
//   the view draws the gaze once the controller has not looked along it for
//   about its glance memory, and keeps it for the second after it looked;
// - node 44 on input 8 (the route points as look points): a point not
//   looked at for two to seven seconds, near the current view and within
//   the pitch range, draws the gaze, the nearer the more.

#include "ai/decision_network/LookSlotNode.h"

#include "ai/decision_network/AIBrain.h"
#include "ai/decision_network/Q15.h"
#include "ai/decision_network/StimulusIO.h"
#include "ai/knowledge/KnowledgeBase.h"
#include "ai/knowledge/KnowledgeEntry.h"

#include <algorithm>
#include <cmath>

namespace
{
// The shared preparation: tuning weight 3.
class FLookGazeNode : public FStimulusNode
{
public:
    explicit FLookGazeNode(uint32_t InKind) : FStimulusNode(InKind, false) {}

    uint32_t ComputeBaseGain(FStimulusContext& Context) override
    {
        return SelfFeaturesOf(Context, SG_Tuning).Tuning[3];
    }
};

class FLookSlotNode final : public FLookGazeNode
{
public:
    explicit FLookSlotNode(uint32_t InKind) : FLookGazeNode(InKind) {}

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

class FLookPointNode final : public FLookGazeNode
{
public:
    explicit FLookPointNode(uint32_t InKind) : FLookGazeNode(InKind) {}

    uint32_t Kernel(FStimulusContext& Context, int32_t) override
    {
        const auto* Point = dynamic_cast<const FAIKBTypedEntry*>(ContextEntry(Context));
        if (!Point)
            return 0;
        const float Age = Context.Brain->Self.TimeNow - Point->LookPointTime;
        const uint32_t A = RiseQ15(Age, 2.0f, 7.0f, 6553.6f);
        const uint32_t Mark = Q15Flag(Point->IsConfirmed());
        // Regardless of the direction while the condition ratio is 0 (or
        // past 1.0), else the nearer the current view the better.
        const uint32_t B = Q15Flag(Q15One - SelfFeaturesOf(Context, SG_Condition).ConditionRatio >= Q15One);
        const FItemDirectionGroup& Direction = ItemDirection(Context);
        const uint32_t View = Q15Mul(FallQ15(std::abs(Direction.ViewYaw), 0.0f, 3.15f, 10402.539f),
                                     FallQ15(std::abs(Direction.ViewPitch), 0.0f, 3.15f, 10402.539f));
        const uint32_t H = uint32_t(
            TruncateToInt(double(float(FallQ15(Point->LookPointRange, 0.0f, 600.0f, 54.613335f)) * 0.5f + 16384.0f)));
        return Q15Mul(A, Mark, std::max(B, View), H, Direction.InPitchRange);
    }

    void FillPayload(FStimulusContext&, int32_t, FStimulusEntry& E) override
    {
        E.Payload1 = 1; // look at the point
    }
};
} // namespace

std::unique_ptr<FStimulusNode> MakeLookSlotNode(int32_t Index, uint32_t Kind)
{
    if (Index == 35)
        return std::make_unique<FLookSlotNode>(Kind);
    if (Index == 44)
        return std::make_unique<FLookPointNode>(Kind);
    return nullptr;
}
