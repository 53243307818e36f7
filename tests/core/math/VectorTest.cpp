/*
 * Tests vector conversion to angles, normalising, comparison, rotation about an axis, stepping
 * toward a point and the operators. Much of it pins down behaviour at the limits: lengths near
 * zero, differences equal to a tolerance, cosines just past 1 and ties between axes. Directions
 * follow one convention throughout, with yaw turning X toward Y and positive pitch raising toward
 * Z. Values are compared exactly where the result must be untouched or exact, and within a
 * tolerance where roots or trigonometry are involved.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/math/MathTestUtil.h"

TEST(Vector, ToRotatorUsesTheYawAndPitchFactors)
{
    struct Case
    {
        FVector Direction;
        int32_t Pitch, Yaw;
    };
    // Yaw uses 10430.06 (so a yaw of pi is 32,766), pitch 10430.378.
    const Case Cases[] = {
        {{1, 0, 0}, 0, 0},    {{-1, 0, 0}, 0, 32766},   {{0, 1, 0}, 0, 16383},          {{0, -1, 0}, 0, -16383},
        {{1, 1, 0}, 0, 8191}, {{-1, -1, 0}, 0, -24575}, {{0, 0, 1}, 16383, 0},          {{0, 0, -1}, -16383, 0},
        {{1, 0, 1}, 8191, 0}, {{3, 4, 5}, 8191, 9671},  {{-2, 0.5f, -1}, -4710, 30211},
    };
    // The angles are cut toward zero and not rounded. A yaw of pi gives pi * 10430.06 = 32766.9999
    // and so 32766, and (-1, -1, 0) gives -24575.25 and so -24575, where a floor would give
    // -24576.
    for (const Case& C : Cases)
    {
        EXPECT_EQ(C.Direction.ToRotator(), FRotator(C.Pitch, C.Yaw, 0))
            << C.Direction.X << ", " << C.Direction.Y << ", " << C.Direction.Z;
        EXPECT_EQ(C.Direction.ToPitch(), C.Pitch);
        EXPECT_EQ(C.Direction.ToYaw(), C.Yaw);
    }
}

TEST(Vector, NormalisationNeverDividesBelowTheThreshold)
{
    // 0.00005^2 = 2.5e-9 lies below 1e-8.
    const FVector Tiny(0.00005f, 0, 0);
    // Below the threshold the functions that return a vector give zero, while those that work in
    // place leave the vector as it was. A caller of SetLength therefore cannot assume that the new
    // length was reached.
    EXPECT_EQ(Tiny.NormalOrZero(), ZeroVector);
    EXPECT_EQ(Tiny.SafeUnit(), ZeroVector);
    FVector Kept = Tiny;
    EXPECT_FALSE(Kept.NormalizeIfLong());
    EXPECT_EQ(Kept, Tiny);
    Kept.SetLength(10.0f);
    EXPECT_EQ(Kept, Tiny);

    const FVector Small(0.0002f, 0, 0); // 4e-8: long enough
    EXPECT_TRUE(VectorNear(Small.NormalOrZero(), UnitX));

    FVector V(3, 4, 0);
    EXPECT_TRUE(VectorNear(V.NormalOrZero(), FVector(0.6f, 0.8f, 0)));
    EXPECT_TRUE(VectorNear(V.UnitCopy(), FVector(0.6f, 0.8f, 0)));
    // The length is still 5 because NormalOrZero and UnitCopy return a new vector and leave V
    // alone.
    EXPECT_FLOAT_EQ(V.Length(), 5.0f);
    EXPECT_TRUE(V.NormalizeIfLong());
    EXPECT_TRUE(VectorNear(V, FVector(0.6f, 0.8f, 0)));
    V.SetLength(10.0f);
    EXPECT_TRUE(VectorNear(V, FVector(6, 8, 0), 1e-5f));
}

TEST(Vector, Comparisons)
{
    EXPECT_TRUE(FVector(0, 0, 0).IsNullVector());
    // Negative zero compares equal to zero, so it still counts as null.
    EXPECT_TRUE(FVector(-0.0f, 0, 0).IsNullVector());
    EXPECT_FALSE(FVector(0, 1e-30f, 0).IsNullVector());

    EXPECT_TRUE(IsVectorNearlyZero(FVector(0.00009f, -0.00009f, 0)));
    // The limit is strict as well: a component whose size is exactly 0.0001f is no longer nearly
    // zero.
    EXPECT_FALSE(IsVectorNearlyZero(FVector(0, 0, -0.0001f)));

    EXPECT_TRUE(VectorsEqual(FVector(1, 2, 3), FVector(1, 2, 3)));
    EXPECT_FALSE(VectorsEqual(FVector(1, 2, 3), FVector(1, 2, 3.0001f)));
    EXPECT_TRUE(FVector(1, 2, 3) != FVector(1, 2.5f, 3));
    EXPECT_FALSE(FVector(1, 2, 3) != FVector(1, 2, 3));

    // The tolerance is strict.
    EXPECT_TRUE(VectorsNearlyEqual(FVector(1, 1, 1), FVector(1.25f, 1, 1), 0.5f));
    // 1, 1.5 and 0.5 are exact in binary, so the difference equals the tolerance with no rounding
    // to blur the case.
    EXPECT_FALSE(VectorsNearlyEqual(FVector(1, 1, 1), FVector(1.5f, 1, 1), 0.5f));
}

TEST(Vector, AngleBetweenClampsAndHandlesZeroLength)
{
    EXPECT_FLOAT_EQ(FVector(1, 0, 0).AngleBetween(FVector(0, 5, 0)), kPi / 2);
    EXPECT_FLOAT_EQ(FVector(1, 0, 0).AngleBetween(FVector(-2, 0, 0)), kPi);
    // A zero vector has no direction, and the result is defined as 0 so that no division by its
    // length can produce NaN.
    EXPECT_EQ(FVector(0, 0, 0).AngleBetween(FVector(1, 0, 0)), 0.0f);
    // Rounding would push the cosine of parallel vectors above 1.
    const FVector Odd(0.1f, 0.7f, 0.3f);
    const float Angle = Odd.AngleBetween(Odd * 3.0f);
    EXPECT_FALSE(std::isnan(Angle));
    // The tolerance is wide because acos is steep near 1: a cosine too small by 6e-8 already gives
    // an angle of about 3.5e-4.
    EXPECT_NEAR(Angle, 0.0f, 1e-3f);
}

TEST(Vector, RotatorDirectionFollowsTheAngleConvention)
{
    const FRotator Cases[] = {{0, 0, 0},     {0, 16384, 0},        {4096, 0, 0}, {-3000, 20000, 1234},
                              {16384, 0, 0}, {1000, -40000, 65536}};
    for (const FRotator& R : Cases)
    {
        const float P = UnitsToRadians(R.Pitch), Y = UnitsToRadians(R.Yaw);
        // Roll does not appear in the formula, since turning about the direction itself does not
        // change it. The cases with a roll check that it is ignored.
        const FVector Expected(std::cos(P) * std::cos(Y), std::cos(P) * std::sin(Y), std::sin(P));
        EXPECT_TRUE(VectorNear(RotatorToDirection(R), Expected)) << R.Pitch << " " << R.Yaw << " " << R.Roll;
    }
}

TEST(Vector, PerpendicularAxes)
{
    FVector A, B;
    // Mostly vertical: the reference is X.
    BuildPerpendicularAxes(FVector(0, 0, 1), A, B);
    EXPECT_EQ(A, FVector(1, 0, 0));
    // B is the cross product A ^ D, which fixes its sign: (1, 0, 0) ^ (0, 0, 1) = (0, -1, 0).
    EXPECT_EQ(B, FVector(0, -1, 0));
    // Otherwise the reference is Z.
    BuildPerpendicularAxes(FVector(1, 0, 0), A, B);
    EXPECT_EQ(A, FVector(0, 0, 1));
    EXPECT_EQ(B, FVector(0, 1, 0));
    // Ties between |Z| and |X| do not count as vertical.
    BuildPerpendicularAxes(FVector(0.7071068f, 0, 0.7071068f), A, B);
    // Z less its part along the direction is (-0.5, 0, 0.5), which is then normalised. With X as
    // the reference the signs would be the other way round.
    EXPECT_TRUE(VectorNear(A, FVector(-0.7071068f, 0, 0.7071068f)));

    for (const FVector& D : {FVector(0.3f, -0.4f, 0.866f), FVector(-0.6f, 0.8f, 0), FVector(0.1f, 0.2f, -0.97f)})
    {
        // The sample directions are only roughly of unit length, so they are normalised before the
        // axes are built from them.
        const FVector Unit = D.NormalOrZero();
        BuildPerpendicularAxes(Unit, A, B);
        EXPECT_NEAR(A | Unit, 0.0f, 1e-6f);
        EXPECT_NEAR(B | Unit, 0.0f, 1e-6f);
        EXPECT_NEAR(A | B, 0.0f, 1e-6f);
        EXPECT_NEAR(A.Length(), 1.0f, 1e-6f);
        EXPECT_NEAR(B.Length(), 1.0f, 1e-6f);
    }
}

TEST(Vector, RotateAboutAxisIsRightHanded)
{
    EXPECT_TRUE(VectorNear(RotateAboutAxis(UnitX, UnitZ, 16384), UnitY));
    EXPECT_TRUE(VectorNear(RotateAboutAxis(UnitY, UnitX, 16384), UnitZ));
    // -81920 units reduce to -16384, a quarter turn backwards, which takes X to -Y.
    EXPECT_TRUE(VectorNear(RotateAboutAxis(UnitX, UnitZ, -16384 - 65536), -UnitY));
    // The component along the axis stays.
    EXPECT_TRUE(VectorNear(RotateAboutAxis(FVector(1, 0, 5), UnitZ, 32768), FVector(-1, 0, 5)));
}

TEST(Vector, MovePointTowardStopsAtTheTarget)
{
    // The step is the product of the last two arguments, 2 * 1.5 = 3 units along X.
    EXPECT_TRUE(VectorNear(MovePointToward(FVector(0, 0, 0), FVector(10, 0, 0), 2.0f, 1.5f), FVector(3, 0, 0)));
    // The distance of about 1.41 is shorter than the step of 3, so the target is returned exactly
    // and not overshot.
    EXPECT_EQ(MovePointToward(FVector(0, 0, 0), FVector(1, 1, 0), 2.0f, 1.5f), FVector(1, 1, 0));
    // With no distance and no step there is nothing to divide by, and the point must still come
    // back unchanged.
    EXPECT_EQ(MovePointToward(FVector(4, 4, 4), FVector(4, 4, 4), 0.0f, 0.0f), FVector(4, 4, 4));
}

TEST(Vector, ArithmeticOperators)
{
    const FVector A(1, 2, 3), B(-4, 5, 0.5f);
    EXPECT_EQ(A + B, FVector(-3, 7, 3.5f));
    EXPECT_EQ(A - B, FVector(5, -3, 2.5f));
    EXPECT_EQ(A * 2.0f, FVector(2, 4, 6));
    EXPECT_EQ(2.0f * A, FVector(2, 4, 6));
    EXPECT_EQ(A * B, FVector(-4, 10, 1.5f));
    // The | operator is the dot product, -4 + 10 + 1.5 = 7.5, and ^ is the cross product. Both
    // bind more weakly than + and == in C++, so mixed expressions need brackets.
    EXPECT_EQ(A | B, 7.5f);
    EXPECT_EQ(UnitX ^ UnitY, UnitZ);
    // The components come to (-14, -12.5, 13), all different, so a swapped term or sign would
    // show.
    EXPECT_EQ(A ^ B, FVector(2 * 0.5f - 3 * 5, 3 * -4 - 1 * 0.5f, 1 * 5 - 2 * -4));
}
