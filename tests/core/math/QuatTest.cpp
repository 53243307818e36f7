/*
 * Tests quaternion normalising, rotation, alignment and interpolation, and the conversions between
 * quaternions and rotators. There are two separate conversion pairs with different axis layouts:
 * ToQuat with ToRotator, and ToQuatSimple with ToRotatorQuantized. Each pair is checked by a round
 * trip and by single-axis angles that show which component each angle lands on. Angles are in
 * units of 65536 to a turn, and a quaternion holds the sine and cosine of half the angle.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/math/MathTestUtil.h"

TEST(Quat, NormalizeFallsBackBelowTheThreshold)
{
    FQuat Q(0, 0, 0, 0.001f);
    // The fallback overwrites Q with a fixed value that is not of unit length itself, so the false
    // return is the only sign that Q is not normalised.
    EXPECT_FALSE(Q.Normalize());
    EXPECT_EQ(Q, FQuat(0, 0, 0.1f, 0));

    Q = FQuat(0, 0, 0, 2);
    EXPECT_TRUE(Q.Normalize());
    EXPECT_EQ(Q, FQuat(0, 0, 0, 1));

    // The length is sqrt(1 + 4 + 4 + 16) = 5, so each component is divided by 5.
    Q = FQuat(1, 2, 2, 4);
    EXPECT_TRUE(Q.Normalize());
    EXPECT_TRUE(QuatNear(Q, FQuat(0.2f, 0.4f, 0.4f, 0.8f)));
}

TEST(Quat, RotateDotAlignAndSlerp)
{
    const float H = std::sqrt(0.5f);
    // A quarter turn has a half angle of 45 degrees, whose sine and cosine are both sqrt(0.5).
    const FQuat QuarterZ(0, 0, H, H);
    EXPECT_TRUE(VectorNear(QuarterZ.Rotate(UnitX), UnitY));
    EXPECT_TRUE(VectorNear(QuarterZ.Rotate(UnitZ), UnitZ));
    EXPECT_EQ(FQuat::Dot(FQuat(1, 2, 3, 4), FQuat(5, 6, 7, 8)), 70.0f);

    FQuat A(0, 0, 0, 1);
    // The dot product is -1, so A is negated to lie on the same side as the argument. The negative
    // zeros compare equal to 0.
    A.AlignWith(FQuat(0, 0, 0.1f, -1));
    EXPECT_EQ(A, FQuat(-0.0f, -0.0f, -0.0f, -1));
    FQuat B(0, 0, 0, 1);
    // Here the dot product is 0.1, and B keeps its sign.
    B.AlignWith(FQuat(0, 0, 1, 0.1f));
    EXPECT_EQ(B, FQuat(0, 0, 0, 1));

    const FQuat Identity(0, 0, 0, 1);
    EXPECT_TRUE(QuatNear(FQuat::Slerp(Identity, QuarterZ, 0.0f), Identity));
    EXPECT_TRUE(QuatNear(FQuat::Slerp(Identity, QuarterZ, 1.0f), QuarterZ));
    // Halfway to a quarter turn is 45 degrees, so the half angle is pi / 8.
    const float E = std::sin(kPi / 8);
    EXPECT_TRUE(QuatNear(FQuat::Slerp(Identity, QuarterZ, 0.5f), FQuat(0, 0, E, std::cos(kPi / 8))));
    // A cosine of 1 or more returns the first quaternion unchanged.
    EXPECT_EQ(FQuat::Slerp(QuarterZ, QuarterZ, 0.3f), QuarterZ);
    // The dot product is 1.5, so the shortcut also applies to a quaternion that is not of unit
    // length, and it comes back without being normalised.
    EXPECT_EQ(FQuat::Slerp(FQuat(0, 0, 0, 1.5f), FQuat(0, 0, 0, 1), 0.5f), FQuat(0, 0, 0, 1.5f));
    // Opposite quaternions (just past -1 by rounding) give no NaN.
    const FQuat Odd = FRotator(1234, 5678, 9012).ToQuat();
    const FQuat Blend = FQuat::Slerp(Odd, FQuat(-Odd.X, -Odd.Y, -Odd.Z, -Odd.W), 0.25f);
    EXPECT_FALSE(std::isnan(Blend.X) || std::isnan(Blend.W));
}

TEST(Quat, RotatorToQuatFormula)
{
    EXPECT_TRUE(QuatNear(FRotator(0, 0, 0).ToQuat(), FQuat(0, 0, 0, 1)));
    // Pure angles land on their own component.
    const float Y = 8192 * kUnitsToHalfRadians;
    // Yaw lands on Z, roll on X and pitch on Y.
    EXPECT_TRUE(QuatNear(FRotator(0, 8192, 0).ToQuat(), FQuat(0, 0, std::sin(Y), std::cos(Y))));
    EXPECT_TRUE(QuatNear(FRotator(0, 0, 8192).ToQuat(), FQuat(std::sin(Y), 0, 0, std::cos(Y))));
    EXPECT_TRUE(QuatNear(FRotator(8192, 0, 0).ToQuat(), FQuat(0, std::sin(Y), 0, std::cos(Y))));

    // A pitch on the vertical is moved 4 units off it: down from +16384, up
    // from -16384 and from three quarters of a turn.
    const float Up = 16380 * kUnitsToHalfRadians;
    // Moving the pitch by 4 units turns the half angle by about 1.9e-4 radians and shifts the
    // components by about 1.4e-4, which the tolerance of 1e-6 resolves clearly.
    EXPECT_TRUE(QuatNear(FRotator(16384, 0, 0).ToQuat(), FQuat(0, std::sin(Up), 0, std::cos(Up)), 1e-6f));
    EXPECT_TRUE(QuatNear(FRotator(-16384, 0, 0).ToQuat(), FQuat(0, -std::sin(Up), 0, std::cos(Up)), 1e-6f));
    // 49152 is the same direction as -16384, but the angle is not reduced by a turn first. The
    // result is the negative of the one above, near (0, 0.707, 0, -0.707).
    const float Three = (49152 + 4) * kUnitsToHalfRadians;
    EXPECT_TRUE(QuatNear(FRotator(49152, 0, 0).ToQuat(), FQuat(0, std::sin(Three), 0, std::cos(Three)), 1e-6f));
    // Pitches that only come near the vertical are not adjusted.
    const float Near = 16383 * kUnitsToHalfRadians;
    EXPECT_TRUE(QuatNear(FRotator(16383, 0, 0).ToQuat(), FQuat(0, std::sin(Near), 0, std::cos(Near)), 1e-6f));
}

TEST(Quat, ToRotatorInvertsToQuat)
{
    // Pitch stays inside a quarter turn either way, because beyond that the same orientation can
    // come back as a different set of angles.
    const FRotator Cases[] = {{0, 0, 0},          {1000, 2000, 3000},    {-8000, 30000, -20000}, {15000, -32000, 100},
                              {-15500, 0, 32000}, {4000, 16384, -16384}, {0, -12345, 0}};
    for (const FRotator& R : Cases)
        EXPECT_TRUE(RotatorNear(R.ToQuat().ToRotator(), R, 2));
}

TEST(Quat, SimpleFormRoundTripsThroughTheQuantisedConversion)
{
    const FRotator Cases[] = {{0, 0, 0}, {4000, 8000, 12000}, {-4000, 20000, -30000}, {12000, -100, 400}};
    for (const FRotator& R : Cases)
    {
        const FRotator Back = R.ToQuatSimple().ToRotatorQuantized();
        // The mask brings a negative angle into one turn and down to a multiple of 4, so -4000
        // becomes 61536. The slack of 4 allows one quantisation step either way.
        EXPECT_TRUE(RotatorNear(Back, FRotator(R.Pitch & 0xFFFC, R.Yaw & 0xFFFC, R.Roll & 0xFFFC), 4))
            << R.Pitch << " " << R.Yaw << " " << R.Roll;
    }
    // The simple form puts pitch on X, yaw on Y and roll on Z.
    const float A = 8192 * kUnitsToHalfRadiansSimple;
    // ToQuat puts the same pitch on Y, so the results of the two forms cannot be mixed.
    EXPECT_TRUE(QuatNear(FRotator(8192, 0, 0).ToQuatSimple(), FQuat(std::sin(A), 0, 0, std::cos(A))));
    EXPECT_TRUE(QuatNear(FRotator(0, 8192, 0).ToQuatSimple(), FQuat(0, std::sin(A), 0, std::cos(A))));
    EXPECT_TRUE(QuatNear(FRotator(0, 0, 8192).ToQuatSimple(), FQuat(0, 0, std::sin(A), std::cos(A))));
}

TEST(Quat, QuantisedAnglesAreMultiplesOfFourInOneTurn)
{
    uint32_t Seed = 12345;
    auto Next = [&Seed]
    {
        // The fixed seed makes the run repeatable, and the unsigned arithmetic wraps. The shift
        // keeps 24 bits, which a float holds exactly, and the result lies from -1 up to but not
        // including 1.
        Seed = Seed * 1664525u + 1013904223u;
        return float(Seed >> 8) / 16777216.0f * 2.0f - 1.0f;
    };
    for (int I = 0; I < 300; ++I)
    {
        FQuat Q(Next(), Next(), Next(), Next());
        Q.Normalize();
        const FRotator R = Q.ToRotatorQuantized();
        for (int32_t Angle : {R.Pitch, R.Yaw, R.Roll})
        {
            EXPECT_EQ(Angle % 4, 0);
            EXPECT_GE(Angle, 0);
            // 65532 is the largest multiple of 4 below a full turn of 65536, so a full turn must
            // come back as 0.
            EXPECT_LE(Angle, 65532);
        }
    }
    // Straight up: the twist goes into the roll and the yaw is 0.
    const FQuat Up = FRotator(16384, 0, 0).ToQuatSimple();
    EXPECT_EQ(Up.ToRotatorQuantized().Yaw, 0);
}
