/*
 * Checks the process-wide pseudo-random generator, whose state is the pair GRandomValue and
 * GRandomStep. A test seeds the pair, draws, and compares the outcome with a calculation done by
 * hand. Each draw moves the state, so seeding again with the same pair replays the same sequence,
 * which the float and vector tests rely on.
 */
#include "core/Random.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/math/Vector.h"

namespace
{
// Saves and restores the process-wide generator around each test.
class RandomTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SavedValue = GRandomValue;
        SavedStep = GRandomStep;
    }
    void TearDown() override
    {
        GRandomValue = SavedValue;
        GRandomStep = SavedStep;
    }
    static void Seed(uint32_t Value, uint32_t Step)
    {
        GRandomValue = Value;
        GRandomStep = Step;
    }

private:
    uint32_t SavedValue = 0;
    uint32_t SavedStep = 0;
};
} // namespace

TEST_F(RandomTest, StepsHashTheCounterWithFnv1)
{
    struct Case
    {
        uint32_t Value, Step, Expected;
    };
    // 0x4B95F515 is the 32-bit FNV-1 hash of four zero bytes.
    const Case Cases[] = {
        {0x811C9DC5u, 0, 0x4B95F515u},
        {0x4B95F515u, 1, 0x4BB53254u},
    };
    for (const Case& C : Cases)
    {
        Seed(C.Value, C.Step);
        EXPECT_EQ(NextPseudoRandom(), C.Expected);
        EXPECT_EQ(GRandomValue, C.Expected);
        EXPECT_EQ(GRandomStep, C.Step + 1);
    }

    // The same two values chained from the start state.
    Seed(0x811C9DC5u, 0);
    EXPECT_EQ(NextPseudoRandom(), 0x4B95F515u);
    EXPECT_EQ(NextPseudoRandom(), 0x4BB53254u);
}

TEST_F(RandomTest, CounterBytesAreMixedLowestFirstAndTheCounterWraps)
{
    // The counter is hashed before it is raised, so four 0xFF bytes go in and only then does it
    // wrap to 0.
    Seed(0x12345678u, 0xFFFFFFFFu);
    uint32_t Expected = 0x12345678u;
    for (uint32_t Byte : {0xFFu, 0xFFu, 0xFFu, 0xFFu})
        Expected = (Expected ^ Byte) * 16777619u;
    EXPECT_EQ(NextPseudoRandom(), Expected);
    EXPECT_EQ(GRandomStep, 0u);

    // Four different bytes reveal the mixing order, which the equal bytes above cannot.
    Seed(0, 0x01020304u);
    Expected = 0;
    for (uint32_t Byte : {0x04u, 0x03u, 0x02u, 0x01u})
        Expected = (Expected ^ Byte) * 16777619u;
    EXPECT_EQ(NextPseudoRandom(), Expected);
}

TEST_F(RandomTest, UnitFloatIsTheLow23BitsAsAFraction)
{
    Seed(0x811C9DC5u, 0);
    for (int I = 0; I < 2000; ++I)
    {
        // Keeps the state so that the raw draw and the float draw start from the same point.
        const uint32_t Value = GRandomValue, Step = GRandomStep;
        const uint32_t Raw = NextPseudoRandom();
        Seed(Value, Step);
        const float F = RandomUnitFloat();
        // 8388608 is 2 to the 23rd: 0x400000 gives 0.5, and the largest value, 0x7FFFFF, stays
        // just below 1.
        EXPECT_EQ(F, float(Raw & 0x7FFFFFu) / 8388608.0f);
        ASSERT_GE(F, 0.0f);
        ASSERT_LT(F, 1.0f);
    }
}

TEST_F(RandomTest, UnitVectorHasLengthOneAndUsesWholeTriplesOfSteps)
{
    Seed(0x811C9DC5u, 1000);
    for (int I = 0; I < 500; ++I)
    {
        const uint32_t Before = GRandomStep;
        const FVector V = RandomUnitVector();
        // Each attempt takes three draws and a rejected one is repeated whole, so the count is 3,
        // 6, 9 and so on.
        const uint32_t Used = GRandomStep - Before;
        ASSERT_GE(Used, 3u);
        EXPECT_EQ(Used % 3, 0u);
        EXPECT_NEAR(V.Length(), 1.0f, 1e-6f);
    }
}

TEST_F(RandomTest, UnitVectorIsTheFirstDrawInsideTheBall)
{
    // Replay the draws by hand and compare with the generator's choice.
    Seed(0xDEADBEEFu, 77);
    float X, Y, Z;
    do
    {
        // Maps the range from 0 up to 1 onto -1 up to 1, so 0.75 becomes 0.5. Separate statements
        // fix the order of the draws as X, Y, Z.
        X = 2.0f * RandomUnitFloat() - 1.0f;
        Y = 2.0f * RandomUnitFloat() - 1.0f;
        Z = 2.0f * RandomUnitFloat() - 1.0f;
    } while (X * X + Y * Y + Z * Z > 1.0f);
    // Scaling by the inverse length moves the accepted point onto the sphere.
    const float Scale = 1.0f / std::sqrt(X * X + Y * Y + Z * Z);
    const uint32_t Steps = GRandomStep;

    Seed(0xDEADBEEFu, 77);
    const FVector V = RandomUnitVector();
    EXPECT_EQ(V, FVector(X * Scale, Y * Scale, Z * Scale));
    // Equal counters show that both sides rejected the same number of points.
    EXPECT_EQ(GRandomStep, Steps);
}
