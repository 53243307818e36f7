// Nodes 0 to 9: the controller itself as the only item. Between them they
// give every output a candidate in every pass (staying, an idle action, a
// gaze along the view, movement modes).

#include "ai/decision_network/SelfNodes.h"

#include "ai/decision_network/AIBrain.h"
#include "ai/decision_network/Q15.h"
#include "ai/decision_network/StimulusIO.h"
#include "ai/decision_network/StimulusNetwork.h"

#include <algorithm>

namespace
{
// One class serves all ten nodes, with Index choosing the gain, the score formula and the payload.
class FSelfNode final : public FStimulusNode
{
public:
    FSelfNode(int32_t InIndex, uint32_t InKind) : FStimulusNode(InKind, false), Index(InIndex) {}

    uint32_t ComputeBaseGain(FStimulusContext& Context) override
    {
        if (Index != 5)
            return ConstantGain;
        FSelfFeatures& F = Features(Context, SG_Senses);
        // Node 5 runs at full gain while SelfBit2 is set and at about 0.6 otherwise.
        return Q15Max(F.SelfBit2, 0x4CCC);
    }

    uint32_t Kernel(FStimulusContext& Context, int32_t Slot) override;
    void FillPayload(FStimulusContext&, int32_t Slot, FStimulusEntry& E) override;

private:
    static FSelfFeatures& Features(FStimulusContext& Context, uint8_t Groups)
    {
        return SelfFeaturesOf(Context, Groups);
    }

    int32_t Index;
};

// Scores are Q15. Multiplying flags acts as a logical and, Q15Max as an or, and a constant inside
// Q15Max sets a floor.
uint32_t FSelfNode::Kernel(FStimulusContext& Context, int32_t Slot)
{
    switch (Index)
    {
    case 0:
    {
        FSelfFeatures& F = Features(Context, SG_Condition | SG_Level);
        // The level is a raw float, so it is clamped before the conversion, which does no clamping
        // itself.
        return Q15Mul(Q15Flag(F.ConditionRatio != 0), FloatToQ15(std::clamp(F.SelfLevelA, 0.0f, 1.0f)));
    }
    case 2:
    {
        FSelfFeatures& F = Features(Context, SG_Senses);
        // The factor is 32768 / 17. The time ramp sinks below the 0.8 floor about 6.4 seconds
        // after the change; from then on only a low SelfLevelB can lift the value. It matters only
        // while SelfFlagB is set, as the score is otherwise full.
        const uint32_t Lit = Q15Max(FallQ15(F.SinceTimeB, 3.0f, 20.0f, 1927.5294f),
                                    Q15Max(DownQ15(F.SelfLevelB), 0x6666));
        return Q15Mul(0x8000u - F.SelfFlagC, Q15Max(0x8000u - F.SelfFlagB, Q15Mul(F.SelfFlagB, Lit)));
    }
    case 4:
    {
        FSelfFeatures& F = Features(Context, SG_Senses);
        return Q15Max(0x6666, UpQ15(F.SelfLevelB));
    }
    case 5:
    {
        FSelfFeatures& F = Features(Context, SG_Count | SG_Condition | SG_Senses);
        const uint32_t Calm = ReadSelfCalm(F, *Context.Brain);
        if (Slot == 0)
        {
            // Full during the first 3 seconds after the fall to 0 while the condition is still 0,
            // or once it is above 0 and more than 5 seconds have passed since that fall; 0 in
            // between.
            const uint32_t W =
                Q15Max(Q15Mul(Q15Flag(F.SinceConditionZero <= 3.0f), Q15Flag(F.ConditionRatio == 0)),
                       Q15Mul(Q15Flag(F.ConditionRatio != 0), Q15Flag(F.SinceConditionZero > 5.0f)));
            const uint32_t V = Q15Mul(Q15Flag(F.SelfCountB <= 0.0f), W, 0x8000u - F.SelfFlagC, Calm);
            // V is either 0 or 0x8000 here, so slot 0 scores 0, 9830 or 19660.
            const float Factor = F.SelfBit2 == 0 ? 0.29998779f : 0.5999756f;
            return uint32_t(TruncateToInt(double(float(V) * Factor)));
        }
        const uint32_t Dark = Q15Mul(0x8000u - F.SelfLevelB, 0x3333);
        return Q15Mul(Calm, Q15Max(Q15Mul(FallQ15(F.SinceTimeB, 0.0f, 6.0f, 5461.3335f), F.SelfBit2),
                                   Q15Max(Dark, F.SelfFlagD)));
    }
    case 6:
    {
        FSelfFeatures& F = Features(Context, SG_Count | SG_Condition | SG_Stance);
        // All four conditions must hold, so the score is 0 or 1.0. Having no focus reads as a path
        // length of 0 and fails the last one.
        return Q15Mul(F.StanceReady, Q15Flag(F.ConditionRatio > 0x3333), Q15Flag(F.SelfCountB >= 2.0f),
                      Q15Flag(F.FocusPathLength > 100.0f));
    }
    case 7:
    {
        FSelfFeatures& F = Features(Context, SG_Condition | SG_Senses);
        // Falls from full at a ratio of 0.2 to 0 at 1.0; 0x6667 is the width of that range, 0x8000
        // - 0x1999. A ratio of 0x4000 gives 20479, about 0.62.
        const uint32_t H = F.ConditionRatio <= 0x1999   ? 0x8000u
                           : F.ConditionRatio >= 0x8000 ? 0u
                                                        : RatioToQ15(int32_t(0x8000 - F.ConditionRatio), 0x6667);
        uint32_t M = Q15Max(F.SelfFlagD, F.SelfWordB);
        // The 0.8 floor means the other terms count only where they rise above it.
        M = Q15Max(M, Q15Max(UpQ15(F.SelfLevelB), 0x6666));
        M = Q15Max(M, Q15Mul(FallQ15(F.SinceTimeB, 0.0f, 10.0f, 3276.8f), F.SelfBit2));
        M = Q15Max(M, Q15Mul(0x8000u - F.SelfBit2, RiseQ15(F.SinceTimeD, 0.0f, 6.0f, 5461.3335f)));
        return Q15Mul(H, M, 0x8000u - F.SelfState2);
    }
    case 8:
    {
        FSelfFeatures& F = Features(Context, SG_Senses);
        return Q15Mul(F.SelfWordB, 3276);
    }
    case 9:
    {
        FSelfFeatures& F = Features(Context, SG_Weapon | SG_Condition);
        // An empty condition needs only a fill below 1 for the full score. Otherwise the ramp
        // decides: a fill of 0.25 gives 0.25 * 87381.336, or 21845.
        return Q15Max(Q15Mul(Q15Flag(F.AmmoFill < 1.0f), Q15Flag(F.ConditionRatio == 0)),
                      FallQ15(F.AmmoFill, 0.125f, 0.5f, 87381.336f));
    }
    case 3:
        return 0; // base gain 0: never runs
    default:
        return 0x8000u; // node 1: its score is its gain
    }
}

void FSelfNode::FillPayload(FStimulusContext&, int32_t Slot, FStimulusEntry& E)
{
    // Indexed directly by the node number. Nodes 3 and 5 choose by slot and return before the
    // tables are read.
    static constexpr int32_t Payload0[10] = {0, 0, 0, 0, 0, 0, 0, 0x1999, 0x6666, 0};
    static constexpr int32_t Payload1[10] = {0, 0, 2, 0, 1, 0, 11, 4, 6, 7};
    if (Index == 3)
    {
        E.Payload0 = Slot == 0 ? 0x4000 : 0;
        E.Payload1 = Slot == 0 ? 0 : 3;
        return;
    }
    if (Index == 5)
    {
        E.Payload0 = 0x1999;
        E.Payload1 = Slot == 0 ? 0 : 4;
        return;
    }
    E.Payload0 = Payload0[Index];
    E.Payload1 = Payload1[Index];
}
} // namespace

// Index is not checked here, unlike in the factories that return null; the caller must keep it
// within 0 to 9, the extent of the payload tables.
std::unique_ptr<FStimulusNode> MakeSelfNode(int32_t Index, uint32_t Kind)
{
    return std::make_unique<FSelfNode>(Index, Kind);
}
