// The decision network's fixed-point arithmetic and the protocol pieces
// that need no knowledge: conversions with their NaN and wrap cases, the
// ramps, the hysteresis curve, the gaze kernel's axis factor, node ordering
// and the best-entry selection.

#include "ai/decision_network/ClaimRules.h"
#include "ai/decision_network/Q15.h"
#include "ai/decision_network/StimulusIO.h"
#include "ai/decision_network/StimulusNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

TEST(Q15, FloatConversionTruncatesAndGivesADefinedValueOutOfRange)
{
    struct Case
    {
        float In;
        uint32_t Out;
    };
    const Case Cases[] = {
        {1.0f, 0x8000u},
        {0.5f, 0x4000u},
        {0.29998779296875f, 0x2666u},
        {0.99999f, 32767u},                                  // truncated, not rounded
        {-0.01f, uint32_t(-327)},                            // negative values wrap as unsigned
        {std::numeric_limits<float>::quiet_NaN(), 0x80000000u}, // NaN: INT32_MIN as unsigned
        {1e10f, 0x80000000u},                                // beyond the int range
        {-1e10f, 0x80000000u},
    };
    for (const Case& C : Cases)
        EXPECT_EQ(FloatToQ15(C.In), C.Out) << C.In;
}

TEST(Q15, RatioCoversBothZeroAndTheWideDivisor)
{
    struct Case
    {
        int32_t A, B;
        uint32_t Out;
    };
    const Case Cases[] = {
        {1, 2, 0x4000u},
        {5, -3, 0x8000u}, // a > b gives 1.0 even for a negative b
        {-1, 4, 0u},
        {0, 0, 0u}, // no division by zero
        {0x10000, 0x20000, 0x4000u}, // 64-bit division: the shift would overflow 32 bits
        {0x3999 - 0x3000, 0x0CCD, (uint32_t(0x3999 - 0x3000) << 15) / 0x0CCDu},
    };
    for (const Case& C : Cases)
        EXPECT_EQ(RatioToQ15(C.A, C.B), C.Out) << C.A << "/" << C.B;
}

TEST(Q15, ProductsReduceTheLeftOperandAndWrapInThirtyTwoBits)
{
    EXPECT_EQ(Q15Mul(0x8000, 0x8000), 0x8000u);
    EXPECT_EQ(Q15Mul(0x4000, 0x7333), 0x3999u);
    // Only the low 17 bits of the left operand count.
    EXPECT_EQ(Q15Mul(0x28000, 0x8000), 0x8000u);
    // The product wraps in 32 bits before the shift.
    const uint32_t Wrapped = uint32_t(uint64_t(0x1FFFF) * 0xFFFFFFFFull) >> 15;
    EXPECT_EQ(Q15Mul(0x1FFFF, 0xFFFFFFFFu), Wrapped);
    // A chain is taken left to right.
    EXPECT_EQ(Q15Mul(0x8000, 0x4000, 0x4000), Q15Mul(Q15Mul(0x8000, 0x4000), 0x4000));
}

TEST(Q15, RampsFollowTheirStoredFactors)
{
    EXPECT_EQ(FallQ15(0.3f, 0.125f, 0.5f, 87381.336f), 17476u);
    EXPECT_EQ(FallQ15(0.125f, 0.125f, 0.5f, 87381.336f), 0x8000u);
    EXPECT_EQ(FallQ15(0.5f, 0.125f, 0.5f, 87381.336f), 0u);
    EXPECT_EQ(RiseQ15(3.0f, 0.0f, 6.0f, 5461.3335f), uint32_t(TruncateToInt(double(3.0f * 5461.3335f))));
    EXPECT_EQ(DownQ15(0x2CCC), 0x8000u);
    EXPECT_EQ(DownQ15(0x3999), 0u);
    EXPECT_EQ(UpQ15(0x3000), (uint32_t(0x3000 - 0x2CCC) << 15) / 0x0CCDu);
    EXPECT_EQ(WrapAngleUnits(40000), 40000 - 65536);
    EXPECT_EQ(WrapAngleUnits(-32769), 32767);
}

TEST(Q15, GazeAxisFactorHasNoNaNForTwoZeroOffsets)
{
    uint32_t PonQ = 1, QonP = 1;
    GazeAxisFactor(0, 0, PonQ, QonP);
    EXPECT_EQ(PonQ, 0x8000u);
    EXPECT_EQ(QonP, 0x8000u);
    // Same side: the smaller offset receives the full influence.
    GazeAxisFactor(1000, 3000, PonQ, QonP);
    const float S = 1.0f - 2000.0f / 8192.0f;
    EXPECT_EQ(QonP, 0x8000u);
    EXPECT_EQ(PonQ, FloatToQ15(S + (1.0f - S) * 1000.0f / 3000.0f));
    GazeAxisFactor(-3000, -1000, PonQ, QonP);
    EXPECT_EQ(PonQ, 0x8000u);
    EXPECT_EQ(QonP, FloatToQ15(S + (1.0f - S) * 1000.0f / 3000.0f));
    // Opposite sides: the closeness alone; beyond 8192 apart nothing.
    GazeAxisFactor(-1000, 1000, PonQ, QonP);
    EXPECT_EQ(PonQ, FloatToQ15(1.0f - 2000.0f / 8192.0f));
    EXPECT_EQ(QonP, PonQ);
    GazeAxisFactor(-5000, 5000, PonQ, QonP);
    EXPECT_EQ(PonQ, 0u);
}

namespace
{
class FFixedNode final : public FStimulusNode
{
public:
    FFixedNode() : FStimulusNode(0x1234, false) {}
};
} // namespace

TEST(StimulusProtocol, OrderingMatchesAStableSortOfThePriorities)
{
    std::mt19937 Random(7);
    std::vector<FFixedNode> Nodes(64);
    for (int32_t Round = 0; Round < 20; ++Round)
    {
        std::vector<FStimulusNode*> Order, Expected;
        for (FFixedNode& Node : Nodes)
        {
            Node.Priority = Random() % 6;
            Order.push_back(&Node);
        }
        Expected = Order;
        std::stable_sort(Expected.begin(), Expected.end(),
                         [](const FStimulusNode* A, const FStimulusNode* B) { return A->Priority < B->Priority; });
        SortNodesByPriority(Order.data(), int32_t(Order.size()));
        EXPECT_EQ(Order, Expected);
    }
}

TEST(StimulusProtocol, SelectBestTakesTheHighestScoreOfTheLatestIndexAndSkipsInhibitors)
{
    FStimulusPool Pool(8);
    const uint32_t Scores[] = {0x100, 0x300, 0x300, 0x500, 0};
    const int32_t Inhibitors[] = {0, 0, 0, 1, 0};
    for (int32_t I = 0; I < 5; ++I)
    {
        Pool.Entries[size_t(I)]->Score = Scores[I];
        Pool.Entries[size_t(I)]->Inhibitor = Inhibitors[I];
    }
    Pool.Count = 5;
    EXPECT_EQ(SelectBest(Pool), Pool.Entries[2]) << "ties go to the highest index; the inhibitor never";
    Pool.TakeLatest = 1;
    EXPECT_EQ(SelectBest(Pool), Pool.Entries[4]) << "the latest non-inhibitor, whatever its score";
    Pool.TakeLatest = 0;
    for (int32_t I = 0; I < 5; ++I)
        Pool.Entries[size_t(I)]->Score = 0;
    EXPECT_EQ(SelectBest(Pool), nullptr) << "a score of 0 is never selected";
}

TEST(StimulusProtocol, HysteresisLiftsTheSameItemAndKindAlongItsCurve)
{
    FFixedNode Node;
    FStimulusNodeState State;
    State.Hysteresis = 0x4000;
    Node.State = &State;
    FStimulusPool Pool(1); // gain 0x0CCC
    int32_t Item = 0;
    FStimulusContext Context;
    Context.Item = &Item;
    FStimulusEntry Selection;
    Selection.Item = &Item;
    Selection.Kind = Node.Kind;
    Selection.Score = 0x8000;
    // b = 0x0666 and d = 0x3CCD: the curve through (0, 0), (d, 0x8000 - d), (0x8000, 0x8000).
    const int64_t D = 0x3CCD;
    EXPECT_EQ(ApplyHysteresis(0, Selection, Context, Node, Pool), 0u);
    EXPECT_EQ(ApplyHysteresis(uint32_t(D), Selection, Context, Node, Pool), uint32_t(0x8000 - D));
    EXPECT_EQ(ApplyHysteresis(0x2000, Selection, Context, Node, Pool), uint32_t((int64_t(0x2000) << 15) / D - 0x2000));
    EXPECT_EQ(ApplyHysteresis(0x6000, Selection, Context, Node, Pool),
              uint32_t(((int64_t(0x6000) - 0x10000) * D + 0x40000000) / (0x8000 - D)));
    EXPECT_EQ(ApplyHysteresis(0x8000, Selection, Context, Node, Pool), 0x8000u);
    // Another kind or another item: unchanged.
    Selection.Kind = 0x4321;
    EXPECT_EQ(ApplyHysteresis(0x2000, Selection, Context, Node, Pool), 0x2000u);
    Selection.Kind = Node.Kind;
    int32_t Other = 0;
    Selection.Item = &Other;
    EXPECT_EQ(ApplyHysteresis(0x2000, Selection, Context, Node, Pool), 0x2000u);
}

// The path factors take (limit - x) * slope in double before truncating: a
// float product rounds up to the next whole number where the exact product
// falls a hair short of it (1.6384 and 32.768 are not exact as floats).
TEST(ClaimRules, PathFactorsTruncateTheirProductTakenInDouble)
{
    const auto FloatProduct = [](float Limit, float X, float Slope)
    { return X <= 0.0f ? 0x8000u : X >= Limit ? 0u : uint32_t(std::trunc((Limit - X) * Slope)); };
    struct
    {
        const char* What;
        uint32_t Value;    // the double model
        uint32_t AsFloat;  // a float product
    } Cases[] = {
        {"length 10,000", PathLengthFactor(10000.0f), FloatProduct(20000.0f, 10000.0f, 1.6384f)},
        {"length 15,000 (a station of value 1 at 30,000)", PathLengthFactor(15000.0f),
         FloatProduct(20000.0f, 15000.0f, 1.6384f)},
        {"length 10,000 squared, as the console visit takes it",
         Q15Mul(Q15Mul(PathLengthFactor(10000.0f), 0x8000u), PathLengthFactor(10000.0f)),
         Q15Mul(Q15Mul(FloatProduct(20000.0f, 10000.0f, 1.6384f), 0x8000u), FloatProduct(20000.0f, 10000.0f, 1.6384f))},
        {"cost 500 of 1,000", PathCostFactor(1000.0f, 32.768f, 500), FloatProduct(1000.0f, 500.0f, 32.768f)},
        {"cost 250 of 500", PathCostFactor(500.0f, 65.536f, 250), FloatProduct(500.0f, 250.0f, 65.536f)},
        {"a fifth of the length factor at 10,000", Q15Mul(PathLengthFactor(10000.0f), 6553u),
         Q15Mul(FloatProduct(20000.0f, 10000.0f, 1.6384f), 6553u)},
    };
    const uint32_t Expected[][2] = {{16383, 16384}, {8191, 8192}, {8191, 8192}, {16384, 16384}, {16384, 16384}, {3276, 3276}};
    for (size_t I = 0; I < std::size(Cases); ++I)
    {
        EXPECT_EQ(Cases[I].Value, Expected[I][0]) << Cases[I].What;
        EXPECT_EQ(Cases[I].AsFloat, Expected[I][1]) << Cases[I].What << " as a float product";
    }
}

TEST(ClaimRules, TheRampsPathFactorsClaimRuleAndProximityPayloadFollowTheirShapes)
{
    EXPECT_EQ(PathLengthFactor(-1.0f), 0x8000u) << "no path gives the full factor";
    EXPECT_EQ(PathLengthFactor(0.0f), 0x8000u);
    EXPECT_EQ(PathLengthFactor(20000.0f), 0u);
    EXPECT_EQ(PathCostFactor(1000.0f, 32.768f, 500), 16384u);
    EXPECT_EQ(PathCostFactor(500.0f, 65.536f, 500), 0u);
    EXPECT_EQ(PathCostFactor(500.0f, 65.536f, 0), 0x8000u);

    EXPECT_EQ(ProximityPayload(0.0f), 0x4000u);
    EXPECT_EQ(ProximityPayload(10.0f), 0x4333u);
    EXPECT_EQ(ProximityPayload(199.99f), 0x7FFFu);
    EXPECT_EQ(ProximityPayload(200.0f), 0x8000u);
    EXPECT_EQ(ProximityPayload(5000.0f), 0x8000u);

    // Another controller's claim of 0.5: kept only beyond 0.55.
    EXPECT_EQ(ClaimRule(0x4667, 0x8000, 0x4000, 0), 0x4667u);
    EXPECT_EQ(ClaimRule(0x4666, 0x8000, 0x4000, 0), 0u);
    EXPECT_EQ(ClaimRule(0x1000, 0x8000, 0x4000, 0x8000), 0x1000u) << "its own claim never drops an item";
    EXPECT_EQ(ClaimRule(0x1000, 0x8000, 0, 0), 0x1000u) << "no claim";
    EXPECT_EQ(ClaimRule(0x8000, 0x4000, 0x4000, 0), 0u) << "the weighted value is compared";

    EXPECT_EQ(AgeRampQ15(1.0f, 5.0f), 0u);
    EXPECT_EQ(AgeRampQ15(-2.0f, 5.0f), 0u);
    EXPECT_EQ(AgeRampQ15(3.0f, 5.0f), 0x4000u);
    EXPECT_EQ(AgeRampQ15(1.5f, 1.2f), 0x8000u);
    EXPECT_EQ(WindowQ15(5.0f, 0.0f, 10.0f, 20.0f, 30.0f, 3276.8f, 3276.8f), uint32_t(TruncateToInt(5.0 * double(3276.8f))));
    EXPECT_EQ(WindowQ15(15.0f, 0.0f, 10.0f, 20.0f, 30.0f, 3276.8f, 3276.8f), 0x8000u);
    EXPECT_EQ(WindowQ15(30.0f, 0.0f, 10.0f, 20.0f, 30.0f, 3276.8f, 3276.8f), 0u);
}
