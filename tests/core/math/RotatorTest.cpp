#include <gtest/gtest.h>

#include "core/math/MathTestUtil.h"

TEST(Rotator, CompoundOperatorsWrapAndReturnTheNewValue)
{
    FRotator R(INT32_MAX, 10, -5);
    const FRotator Copy = (R += FRotator(1, 20, -10));
    EXPECT_EQ(R, FRotator(INT32_MIN, 30, -15));
    EXPECT_EQ(Copy, R);
    const FRotator Back = (R -= FRotator(1, 30, 0));
    EXPECT_EQ(R, FRotator(INT32_MAX, 0, -15));
    EXPECT_EQ(Back, R);
    EXPECT_EQ(FRotator(1, 2, 3) + FRotator(10, 20, 30), FRotator(11, 22, 33));
    EXPECT_EQ(FRotator(1, 2, 3) - FRotator(10, 20, 30), FRotator(-9, -18, -27));
}

TEST(Rotator, TurnAngleTowardTakesTheShorterWay)
{
    struct Case
    {
        int32_t Current, Target;
        float Step;
        int32_t Expected;
    };
    const Case Cases[] = {
        {65000, 100, 300, 65300},          // up across 0, over 636 units
        {65000, 100, 700, 100},            // within the step: the target
        {100, 65000, 300, 65336},          // down across 0
        {1000, 2000, 300, 1300},           // up
        {2000, 1000, 300, 1700},           // down
        {1000, 1000, 300, 1000},           // equal
        {0, 32768, 10, 65526},             // half a turn wraps past 0 (down)
        {32768, 0, 10, 32778},             // half a turn wraps past 0 (up)
        {65536 + 1000, -63536, 300, 1300}, // inputs taken as 16-bit angles
        {1000, 2000, 0.75f, 1000},         // the moved angle is truncated
        {1000, 2000, 1000, 2000},          // a step equal to the distance reaches the target
        {0, 65000, 0.5f, 0},               // truncation toward zero of -0.5
    };
    for (const Case& C : Cases)
        EXPECT_EQ(TurnAngleToward(C.Current, C.Target, C.Step), C.Expected)
            << C.Current << " -> " << C.Target << " by " << C.Step;
}

TEST(Rotator, TurnAngleTowardLimitedUsesSeparateStepsUpAndDown)
{
    struct Case
    {
        int32_t Target, Current, Down, Up, Expected;
    };
    const Case Cases[] = {
        {2000, 1000, -300, 200, 1200},  // up, limited by the up step
        {1000, 2000, -300, 200, 1700},  // down, limited by the down step
        {1100, 1000, -300, 200, 1100},  // within the up step
        {65000, 100, -300, 200, 65336}, // down across 0
        {100, 65000, -300, 200, 65200}, // up across 0
        {32768, 0, -300, 200, 200},     // half a turn: the direct way (up)
        {0, 32768, -300, 200, 32468},   // half a turn: the direct way (down)
        {500, 500, -300, 200, 500},     // equal
        {2000, 1000, 300, -200, 1200},  // the signs of the limits do not matter
        {2000 + 65536, 1000, -300, INT32_MIN, 2000},
    };
    for (const Case& C : Cases)
        EXPECT_EQ(TurnAngleTowardLimited(C.Target, C.Current, C.Down, C.Up), C.Expected)
            << C.Current << " -> " << C.Target;
}

TEST(Rotator, StepIntTowardClampsTheStep)
{
    EXPECT_EQ(StepIntToward(0, 100, 10.0f, 2.0f), 20);
    EXPECT_EQ(StepIntToward(0, -100, 10.0f, 2.0f), -20);
    EXPECT_EQ(StepIntToward(0, 5, 10.0f, 2.0f), 5);
    EXPECT_EQ(StepIntToward(0, 100, 1.5f, 1.0f), 1);
    EXPECT_EQ(StepIntToward(10, -100, 1.5f, 1.0f), 9);
    EXPECT_EQ(StepIntToward(INT32_MIN, INT32_MAX, 1.0f, 100.0f), INT32_MIN + 100);
}
