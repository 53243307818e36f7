// Frame and quaternion conversions of the skeletal code and its pose blend.

#include "mesh_anim/skeletal/SkeletalMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace
{
constexpr float Tolerance = 1e-5f;

void ExpectNear(const FVector& A, const FVector& B, float Eps = Tolerance)
{
    EXPECT_NEAR(A.X, B.X, Eps);
    EXPECT_NEAR(A.Y, B.Y, Eps);
    EXPECT_NEAR(A.Z, B.Z, Eps);
}

void ExpectNear(const FQuat& A, const FQuat& B, float Eps = Tolerance)
{
    EXPECT_NEAR(A.X, B.X, Eps);
    EXPECT_NEAR(A.Y, B.Y, Eps);
    EXPECT_NEAR(A.Z, B.Z, Eps);
    EXPECT_NEAR(A.W, B.W, Eps);
}

FQuat AboutZ(float Radians)
{
    return {0.0f, 0.0f, std::sin(Radians / 2), std::cos(Radians / 2)};
}

TEST(SkeletalMath, UnpackNormal10ReadsThreeOffsetFields)
{
    const uint32_t Mid = 511u | (511u << 10) | (511u << 20);
    EXPECT_EQ(UnpackNormal10(Mid), FVector(0, 0, 0));
    EXPECT_EQ(UnpackNormal10(0), FVector(-511, -511, -511));
    EXPECT_EQ(UnpackNormal10(0x3FFFFFFFu), FVector(512, 512, 512));
    // The two top bits are not part of any field.
    EXPECT_EQ(UnpackNormal10(Mid | 0xC0000000u), FVector(0, 0, 0));
    EXPECT_EQ(UnpackNormal10(1u | (600u << 10) | (1000u << 20)), FVector(-510, 89, 489));
}

TEST(SkeletalMath, ShearRateSnapsByBand)
{
    const struct
    {
        float Rate, Expected;
    } Cases[] = {{0.6f, 0.5f},    {-0.6f, -0.5f}, {0.7f, 0.55f},  {-0.7f, -0.55f}, {0.3f, 0.25f},
                 {-0.3f, -0.25f}, {0.04f, 0.0f},  {-0.05f, 0.0f}, {0.0f, 0.0f}};
    for (const auto& Case : Cases)
        EXPECT_NEAR(SnapShearRate(Case.Rate), Case.Expected, 1e-6f) << Case.Rate;
}

TEST(SkeletalMath, DivideByScaleScalesAxesAndDividesOrigin)
{
    FCoords C = UnitCoords;
    C.Origin = FVector(4, 0, 0);
    const FCoords Result = DividedByScale(C, FScaleAndShear{{2, 2, 2}, 0.0f, 0});
    EXPECT_EQ(Result.Origin, FVector(2, 0, 0));
    EXPECT_EQ(Result.XAxis, FVector(2, 0, 0));
    EXPECT_EQ(Result.YAxis, FVector(0, 2, 0));
    EXPECT_EQ(Result.ZAxis, FVector(0, 0, 2));

    // Shear axis 1 puts the snapped rate into the Y component of the shear
    // frame's X axis; the unit frame taken into it picks that up per axis.
    FCoords Sheared = UnitCoords;
    DivideByScale(Sheared, FScaleAndShear{{1, 1, 1}, 0.6f, 1});
    EXPECT_EQ(Sheared.XAxis, FVector(1, 0, 0));
    EXPECT_EQ(Sheared.YAxis, FVector(0.5f, 1, 0));
    EXPECT_EQ(Sheared.ZAxis, FVector(0, 0, 1));

    FCoords Unsheared = UnitCoords;
    DivideByScale(Unsheared, FScaleAndShear{{1, 1, 1}, 0.9f, 7});
    EXPECT_EQ(Unsheared, UnitCoords);
}

TEST(SkeletalMath, MatrixColumnsBecomeAxes)
{
    FMatrix M;
    float Value = 1.0f;
    for (auto& Row : M.M)
        for (float& Element : Row)
            Element = Value++;
    const FCoords C = FCoordsFromMatrix(M);
    EXPECT_EQ(C.Origin, FVector(13, 14, 15));
    EXPECT_EQ(C.XAxis, FVector(1, 5, 9));
    EXPECT_EQ(C.YAxis, FVector(2, 6, 10));
    EXPECT_EQ(C.ZAxis, FVector(3, 7, 11));
}

TEST(SkeletalMath, QuatToCoordsMatchesTheQuaternionsRotation)
{
    EXPECT_EQ(QuatToCoords(FQuat(0, 0, 0, 1)), UnitCoords);
    const FQuat Q = AboutZ(std::numbers::pi_v<float> / 2);
    const FCoords C = QuatToCoordsAt(Q, FVector(1, 2, 3));
    EXPECT_EQ(C.Origin, FVector(1, 2, 3));
    // Rows of the rotation: a point taken into the frame is rotated by Q.
    const FVector P(1, 0, 0);
    ExpectNear(TransformVectorByCoords(C, P), Q.Rotate(P));
    ExpectNear(TransformVectorByCoords(C, FVector(0, 1, 0)), Q.Rotate(FVector(0, 1, 0)));
    // Not renormalised: (1, 0, 0, 1) is read as it stands.
    EXPECT_EQ(QuatToCoords(FQuat(1, 0, 0, 1)).YAxis, FVector(0, -1, -2));
    EXPECT_EQ(QuatToCoords(FQuat(1, 0, 0, 1)).ZAxis, FVector(0, 2, -1));
}

TEST(SkeletalMath, RotateTowardsStepsAtMostTheLimit)
{
    const FQuat From(0, 0, 0, 1);
    const FQuat To = AboutZ(1.0f); // quaternion angle 0.5 radians
    EXPECT_EQ(RotateTowards(From, To, 0.0f), From);
    EXPECT_EQ(RotateTowards(From, To, 0.6f), To);
    EXPECT_EQ(RotateTowards(To, To, 0.1f), To);
    // Limited to 0.25 of the quaternions' 0.5: halfway, a 0.5 radian turn.
    ExpectNear(RotateTowards(From, To, 0.25f), AboutZ(0.5f));
}

TEST(SkeletalMath, BlendSlerpCases)
{
    const FQuat A(0, 0, 0, 1);
    // Nearly equal: the first comes back unchanged.
    const FQuat Near(0.0001f, 0, 0, 1);
    EXPECT_EQ(BlendSlerp(A, Near, 0.5f), A);
    // Far apart (cosine below 0.55): spherical, so halfway is the half turn.
    ExpectNear(BlendSlerp(A, AboutZ(2.0f), 0.5f), AboutZ(1.0f));
    ExpectNear(BlendSlerp(A, AboutZ(2.0f), 0.25f), AboutZ(0.5f));
    // Close (cosine above 0.55): a normalised linear blend.
    const FQuat B = AboutZ(1.0f);
    FQuat Linear(B.X * 0.25f, B.Y * 0.25f, B.Z * 0.25f, 0.75f + B.W * 0.25f);
    Linear.Normalize();
    ExpectNear(BlendSlerp(A, B, 0.25f), Linear);
    // Opposite quaternions cancel: the degenerate result is (0, 0, 0.1, 0).
    EXPECT_EQ(BlendSlerp(FQuat(1, 0, 0, 0), FQuat(-1, 0, 0, 0), 0.5f), FQuat(0, 0, 0.1f, 0));
}

TEST(SkeletalMath, QuatProductAndInverse)
{
    const FQuat A = AboutZ(0.3f);
    const FQuat B = AboutZ(0.5f);
    ExpectNear(QuatProduct(A, B), AboutZ(0.8f));
    ExpectNear(QuatProduct(QuatInverse(A), A), FQuat(0, 0, 0, 1));
    const FQuat Doubled(0, 0, 0, 2);
    ExpectNear(QuatInverse(Doubled), FQuat(0, 0, 0, 0.5f));
    EXPECT_EQ(QuatInverse(FQuat()), FQuat());
    EXPECT_EQ(AlignedTo(FQuat(0, 0, 0, -1), FQuat(0, 0, 0, 1)), FQuat(0, 0, 0, 1));
}
} // namespace
