/*
 * Tests the scalar helpers, the start-up constants and the byte colour type. The emphasis is on
 * edge input: halves, negative values, NaN, infinity and numbers too large for an int, all of
 * which have a fixed expected result. One test changes a global switch and must put it back for
 * the tests that run later.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/math/MathTestUtil.h"

TEST(ScalarMath, RoundingAndTruncation)
{
    struct Case
    {
        float Value;
        int32_t Floor, Round;
    };
    // Halves round upward, as floor(x + 0.5) does, so -1.5 gives -1 and not -2, and -2.7 gives
    // floor(-2.2) = -3.
    const Case Cases[] = {
        {0.0f, 0, 0},    {0.5f, 0, 1},    {0.49f, 0, 0},
        {1.5f, 1, 2},    {-0.5f, -1, 0},  {-0.51f, -1, -1},
        {-1.5f, -2, -1}, {-2.7f, -3, -3}, {1e6f + 0.5f, 1000000, 1000001},
    };
    for (const Case& C : Cases)
    {
        EXPECT_EQ(FloorToInt(C.Value), C.Floor) << C.Value;
        EXPECT_EQ(RoundToInt(C.Value), C.Round) << C.Value;
    }

    // Values that do not fit give the processor's integer indefinite value.
    EXPECT_EQ(TruncateToInt(std::numeric_limits<double>::quiet_NaN()), INT32_MIN);
    EXPECT_EQ(TruncateToInt(3e9), INT32_MIN);
    EXPECT_EQ(TruncateToInt(-3e9), INT32_MIN);
    EXPECT_EQ(TruncateToInt(-2.9), -2);
    // The largest int is exact as a double, so it still fits; as a float it would round up to
    // 2^31.
    EXPECT_EQ(TruncateToInt(2147483647.0), INT32_MAX);
    EXPECT_EQ(FloorToInt(std::numeric_limits<float>::infinity()), INT32_MIN);
}

TEST(ScalarMath, AngleUnitsReduceModuloATurnKeepingTheSign)
{
    EXPECT_EQ(UnitsToRadians(0), 0.0f);
    EXPECT_EQ(UnitsToRadians(65536), 0.0f);
    EXPECT_EQ(UnitsToRadians(16384 + 65536), UnitsToRadians(16384));
    // The remainder of -81920 is -16384, so the result is a negative quarter turn and not three
    // quarters of one.
    EXPECT_EQ(UnitsToRadians(-16384 - 65536), -UnitsToRadians(16384));
    // INT32_MIN is -32768 whole turns, which leaves a remainder of 0.
    EXPECT_EQ(UnitsToRadians(INT32_MIN), 0.0f);
    EXPECT_NEAR(UnitsToRadians(16384), kPi / 2, 1e-6f);
    EXPECT_EQ(UnitsToRadians(1), 9.58738e-5f);
}

TEST(ScalarMath, MathErrorHandlerFollowsTheSwitch)
{
    // The rest of the test relies on the switch being off at the start, so a wrong state stops it
    // here.
    ASSERT_FALSE(GMathExceptionsEnabled);
    FMathErrorRecord Record;
    Record.Name = "log";
    EXPECT_EQ(MathErrorHandler(&Record), 0);
    GMathExceptionsEnabled = true;
    EXPECT_EQ(MathErrorHandler(&Record), 1);
    // The EXPECT checks above do not leave the test when they fail, so this reset is still
    // reached.
    GMathExceptionsEnabled = false;
}

// The NaN below is compared by its bits because a NaN is never equal to itself.
TEST(ScalarMath, StartUpValues)
{
    // The physics "not set" value is the quiet NaN 0xFFC00000.
    EXPECT_EQ(std::bit_cast<uint32_t>(GPhysicsUnsetValue), 0xFFC00000u);

    for (int Row = 0; Row < 4; ++Row)
        for (int Column = 0; Column < 4; ++Column)
            EXPECT_EQ(IdentityMatrix.M[Row][Column], Row == Column ? 1.0f : 0.0f);
    EXPECT_EQ(UnitCoords, FCoords(ZeroVector, UnitX, UnitY, UnitZ));
    EXPECT_EQ(UnitX, FVector(1, 0, 0));
    EXPECT_EQ(UnitY, FVector(0, 1, 0));
    EXPECT_EQ(UnitZ, FVector(0, 0, 1));
    EXPECT_EQ(OneVector, FVector(1, 1, 1));
}

TEST(Color, BytesAreStoredBlueGreenRedAlpha)
{
    const FColor C(0x11, 0x22, 0x33, 0x44);
    uint8_t Bytes[4];
    static_assert(sizeof(FColor) == 4);
    std::memcpy(Bytes, &C, 4);
    EXPECT_EQ(Bytes[0], 0x33);
    EXPECT_EQ(Bytes[1], 0x22);
    EXPECT_EQ(Bytes[2], 0x11);
    EXPECT_EQ(Bytes[3], 0x44);
    // Read as a little-endian word, the bytes 33 22 11 44 put alpha on top, followed by red, green
    // and blue.
    EXPECT_EQ(C.ToPacked(), 0x44112233u);
}

TEST(Color, FromLinearFloorsAndClamps)
{
    const float NaN = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        float R, G, B, A;
        FColor Expected;
    };
    // Each channel is multiplied by 255, floored and held to 0..255: 0.5 gives 127.5 and so 127,
    // and 0.999 gives 254.7 and so 254. NaN becomes 0.
    const Case Cases[] = {
        {1.0f, 0.5f, 0.0f, 2.0f, FColor(255, 127, 0, 255)},
        {-1.0f, 0.999f, 0.1f, 0.004f, FColor(0, 254, 25, 1)},
        {NaN, 0.2f, 1e30f, -1e30f, FColor(0, 51, 255, 0)},
    };
    for (const Case& C : Cases)
        EXPECT_EQ(FColor::FromLinear(C.R, C.G, C.B, C.A), C.Expected);
}
