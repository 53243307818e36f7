/*
 * Tests coordinate frames, each an origin with three axes: carrying points, vectors and other
 * frames into them, rotating, inverting and joining them, and converting them to matrices and
 * quaternions. Going into a frame subtracts its origin and takes the dot product with each axis,
 * and the expected values below follow from that. Many checks are round trips or compare two
 * routes to the same result. Rotator angles count 65536 to a full turn, while axis and angle
 * rotation takes radians.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "core/math/MathTestUtil.h"

namespace
{
// Each pitch stays within a quarter turn and each yaw and roll within a half turn. A rotation then
// has a single such triple, so the angles read back can be compared directly.
const FRotator Rotations[] = {{0, 0, 0},           {0, 16384, 0},        {2000, 10000, -3000}, {-12000, -30000, 20000},
                              {16000, 500, 32000}, {-700, 31000, -31000}};

// A coordinate system with skewed, scaled axes and an origin.
const FCoords Skewed(FVector(1, -2, 3), FVector(2, 0.5f, 0), FVector(-0.25f, 1.5f, 0.5f), FVector(0.3f, 0, -3));
} // namespace

TEST(Coords, PointsAndVectors)
{
    const FCoords C(FVector(1, 2, 3), FVector(0, 1, 0), FVector(-1, 0, 0), FVector(0, 0, 2));
    // The point less the origin is (1, 0, 1), and its dot products with the axes are 0, -1 and 2.
    EXPECT_EQ(TransformPointByCoords(C, FVector(2, 2, 4)), FVector(0, -1, 2));
    // A vector has no position, so the origin is left out: (2, 2, 4) gives 2, -2 and 8.
    EXPECT_EQ(TransformVectorByCoords(C, FVector(2, 2, 4)), FVector(2, -2, 8));
    FCoords Moved = UnitCoords;
    Moved.Origin = FVector(1, 1, 1);
    // Changes its second argument in place. The origin goes through as a point, (0, -1, -2)
    // becoming (-1, 0, -4), and the axes as vectors.
    TransformCoordsByCoords(C, Moved);
    EXPECT_EQ(Moved, FCoords(FVector(-1, 0, -4), FVector(0, -1, 0), FVector(1, 0, 0), FVector(0, 0, 2)));
    // TransformBy returns the result instead, which leaves the shared UnitCoords unchanged.
    EXPECT_EQ(UnitCoords.TransformBy(C),
              FCoords(FVector(-2, 1, -6), FVector(0, -1, 0), FVector(1, 0, 0), FVector(0, 0, 2)));
    EXPECT_EQ(MakeCoordsFromAxes(FVector(1, 2, 3), UnitY, UnitZ, UnitX),
              FCoords(FVector(1, 2, 3), UnitY, UnitZ, UnitX));
}

TEST(Coords, RotatedByAndBack)
{
    const FCoords Yawed = UnitCoords.RotatedBy(FRotator(0, 16384, 0));
    EXPECT_TRUE(VectorNear(Yawed.XAxis, UnitY));
    EXPECT_TRUE(VectorNear(Yawed.YAxis, -UnitX));
    EXPECT_TRUE(VectorNear(Yawed.ZAxis, UnitZ));

    for (const FRotator& R : Rotations)
    {
        EXPECT_TRUE(CoordsNear(UnitCoords.RotatedBy(R).InverseRotatedBy(R), UnitCoords));
        // The skewed frame shows that undoing a rotation does not depend on unit or perpendicular
        // axes.
        EXPECT_TRUE(CoordsNear(Skewed.InverseRotatedBy(R).RotatedBy(R), Skewed, 2e-5f));
        EXPECT_TRUE(VectorNear(UnitCoords.RotatedBy(R).XAxis, RotatorToDirection(R)));
    }
    // The direction alone is the rotated X axis to the last bit.
    std::mt19937 Stream(7);
    // The range goes past a full turn both ways, so angles that wrap are covered too.
    std::uniform_int_distribution<int32_t> Angle(-100000, 100000);
    for (int32_t I = 0; I < 2000; ++I)
    {
        const FRotator R(Angle(Stream), Angle(Stream), Angle(Stream));
        // Compared without a tolerance, so both functions must round alike. Reordering the
        // arithmetic in just one of them can break this.
        EXPECT_TRUE(VectorsEqual(RotatorToDirection(R), UnitCoords.RotatedBy(R).XAxis))
            << R.Pitch << " " << R.Yaw << " " << R.Roll;
    }
    // Positive pitch turns X toward +Z; positive roll turns Y toward -Z.
    EXPECT_TRUE(VectorNear(UnitCoords.RotatedBy(FRotator(16384, 0, 0)).XAxis, UnitZ));
    EXPECT_TRUE(VectorNear(UnitCoords.RotatedBy(FRotator(0, 0, 16384)).YAxis, -UnitZ));
}

TEST(Coords, GetRotationReadsTheRotatorBack)
{
    // The tolerance is one rotator unit, 1/65536 of a turn.
    for (const FRotator& R : Rotations)
        EXPECT_TRUE(RotatorNear(UnitCoords.RotatedBy(R).GetRotation(), R, 1))
            << R.Pitch << " " << R.Yaw << " " << R.Roll;
    // The origin and the axis lengths play no part.
    FCoords Scaled = UnitCoords.RotatedBy(FRotator(1000, 2000, 3000));
    Scaled.Origin = FVector(5, 5, 5);
    // Doubles one axis only, so a uniform scale is not what makes the angles survive.
    Scaled.XAxis *= 2.0f;
    EXPECT_TRUE(RotatorNear(Scaled.GetRotation(), FRotator(1000, 2000, 3000), 1));
}

TEST(Coords, InversesUndoTheTransform)
{
    const FVector Points[] = {{0, 0, 0}, {1, 2, 3}, {-4, 0.5f, 10}};
    for (const FVector& P : Points)
    {
        // Goes into the frame first and then through the inverse, which must bring back P.
        const FVector Local = TransformPointByCoords(Skewed, P);
        EXPECT_TRUE(VectorNear(TransformPointByCoords(Skewed.Inverted(), Local), P, 2e-5f));
    }

    FCoords Rigid = UnitCoords.RotatedBy(FRotator(2000, 10000, -3000));
    Rigid.Origin = FVector(4, -5, 6);
    // The axes of Rigid are of unit length and perpendicular, and for such a frame both inverses
    // must agree.
    EXPECT_TRUE(CoordsNear(Rigid.OrthonormalInverse(), Rigid.Inverted()));
    EXPECT_TRUE(CoordsNear(Rigid.Inverted().Inverted(), Rigid, 2e-5f));

    // A zero determinant counts as 1: no infinities.
    const FCoords Flat(FVector(1, 1, 1), UnitX, UnitX, UnitZ);
    // The X and Y axes of Flat are equal, so its determinant is 0 and a plain division would give
    // infinities.
    const FCoords FlatInverse = Flat.Inverted();
    EXPECT_TRUE(std::isfinite(FlatInverse.XAxis.X) && std::isfinite(FlatInverse.YAxis.Y));
    EXPECT_EQ(FlatInverse.Origin, FVector(-1, -1, -1));

    // The origin about the new axes.
    const FCoords Doubled(FVector(2, 0, 0), FVector(2, 0, 0), FVector(0, 2, 0), FVector(0, 0, 2));
    // Doubled maps X to (X - 2) * 2. Undoing that is X / 2 + 2, or (X + 4) * 0.5, so the inverse
    // has its origin at -4.
    EXPECT_TRUE(CoordsNear(Doubled.Inverted(),
                           FCoords(FVector(-4, 0, 0), FVector(0.5f, 0, 0), FVector(0, 0.5f, 0), FVector(0, 0, 0.5f))));
    // Here the origin is the old one negated and measured along the new axes, -2 * 0.5 = -1. The
    // result is thus a different frame from Inverted().
    EXPECT_TRUE(CoordsNear(Doubled.InvertedAboutOrigin(),
                           FCoords(FVector(-1, 0, 0), FVector(0.5f, 0, 0), FVector(0, 0.5f, 0), FVector(0, 0, 0.5f))));
}

TEST(Coords, ConcatenateAndRelativeTo)
{
    const FCoords A(FVector(1, 2, 3), UnitX, UnitY, UnitZ);
    const FCoords B(FVector(4, 5, 6), FVector(0, 1, 0), FVector(-1, 0, 0), UnitZ);
    // The origins are simply added, without passing through B's axes, whereas the axes of A are
    // transformed by B. TransformBy would treat the origin differently.
    EXPECT_EQ(A.Concatenate(B), FCoords(FVector(5, 7, 9), FVector(0, -1, 0), FVector(1, 0, 0), UnitZ));

    const FCoords Here(FVector(1, 0, 0), UnitX, UnitY, UnitZ);
    const FCoords There(FVector(3, 0, 0), UnitX, UnitY, UnitZ);
    // The origin is the offset from Here to There, 3 - 1 = 2, so swapping the two would flip its
    // sign.
    EXPECT_EQ(Here.RelativeTo(There), FCoords(FVector(2, 0, 0), UnitX, UnitY, UnitZ));
}

TEST(Coords, ToMatrixMatchesPointTransform)
{
    const FMatrix M = Skewed.ToMatrix();
    // The zero point isolates the translation part of the matrix, which the frame's origin must
    // supply.
    for (const FVector& P : {FVector(0, 0, 0), FVector(1, 2, 3), FVector(-4, 0.5f, 10)})
        EXPECT_TRUE(VectorNear(M.TransformPoint(P), TransformPointByCoords(Skewed, P), 2e-5f));
}

TEST(Coords, AxisAngleRotation)
{
    FCoords C = UnitCoords;
    MakeAxisAngleRotation(C, UnitZ, kPi / 2);
    // The frame's X axis turns to -Y. Points carried into the frame therefore turn the other way,
    // and (1, 0, 0) becomes (0, 1, 0).
    EXPECT_TRUE(CoordsNear(C, FCoords(ZeroVector, FVector(0, -1, 0), FVector(1, 0, 0), UnitZ)));

    // Rotating the frame about an axis by an angle and back gives it again.
    const FVector Axis = FVector(1, 2, -2).NormalOrZero();
    FCoords D = Skewed;
    MakeAxisAngleRotation(D, Axis, 0.7f);
    // The rotation builds on what the frame already holds, so the opposite angle about the same
    // unit axis cancels it.
    MakeAxisAngleRotation(D, Axis, -0.7f);
    EXPECT_TRUE(CoordsNear(D, Skewed, 2e-5f));
}

TEST(Coords, ToQuatMatchesTheMatrixForm)
{
    // Includes rotations of more than 120 degrees, where the trace is not
    // positive and each branch of the conversion is used.
    const FRotator Cases[] = {{0, 0, 0},
                              {0, 30000, 0},
                              {0, 0, -31000},
                              {30000, 0, 0},
                              {0, 0, 25000},
                              {2000, 10000, -3000},
                              {-12000, -30000, 20000},
                              {16000, 500, 32000},
                              {-700, 31000, -31000}};
    // For example, 30000 units are about 165 degrees, and the trace 1 + 2 * cos is then about
    // -0.93.
    for (const FRotator& R : Cases)
    {
        const FCoords C = UnitCoords.RotatedBy(R);
        FQuat Q = C.ToQuat();
        // Must come before Normalize, which would hide a wrong length.
        EXPECT_NEAR(Q.SizeSquared(), 1.0f, 1e-4f);
        Q.Normalize();
        // A quaternion and its negative stand for the same rotation, so comparing components could
        // fail for equal results.
        EXPECT_TRUE(SameRotation(Q, C.ToMatrix().ToQuat(), 1e-4f)) << R.Pitch << " " << R.Yaw << " " << R.Roll;
        // It turns vectors as the frame's matrix does.
        for (const FVector& V : {UnitX, UnitY, FVector(0.3f, -0.5f, 0.8f)})
            EXPECT_TRUE(VectorNear(Q.Rotate(V), C.ToMatrix().TransformPoint(V), 1e-4f))
                << R.Pitch << " " << R.Yaw << " " << R.Roll;
    }
}
