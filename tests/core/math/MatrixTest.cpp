/*
 * Tests matrix products, point and plane transforms, inverses, rotation builders, conversion to
 * quaternions and sphere transforms. All of it rests on the row-vector convention: a point
 * multiplies from the left, the left factor of a product acts first, and translation sits in row
 * 3. Expected values are either worked out by hand or reached by a second route, such as a
 * transpose, an inverse or the rotated unit axes. Exact comparison is used where the arithmetic
 * leaves no doubt about rounding, and the near checks elsewhere.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/math/MathTestUtil.h"

namespace
{
FMatrix Transposed(const FMatrix& M)
{
    FMatrix T;
    for (int Row = 0; Row < 4; ++Row)
        for (int Column = 0; Column < 4; ++Column)
            T.M[Row][Column] = M.M[Column][Row];
    return T;
}

// The last column is deliberately not (0, 0, 0, 1), so a transformed point can have a w other than
// 1. For (1, 1, 1) it is 0.1 + 0 - 0.2 + 1 = 0.9, and a division by w would show up in the result.
const FMatrix General = FMatrix::FromRows(FPlane(2, -1, 0.5f, 0.1f), FPlane(0.3f, 3, -2, 0), FPlane(1, 0.25f, 4, -0.2f),
                                          FPlane(-5, 7, 2, 1));
} // namespace

TEST(Matrix, ProductTransformsByTheLeftFactorFirst)
{
    const FMatrix Move = MakeTranslationMatrix(FVector(1, 2, 3));
    const FMatrix Scale = MakeScaleMatrix(FVector(2, 2, 2));
    // The origin first moves to (1, 2, 3) and is then doubled. In the other order the scale leaves
    // the origin where it is, and only the move shows.
    EXPECT_EQ((Move * Scale).TransformPoint(ZeroVector), FVector(2, 4, 6));
    EXPECT_EQ((Scale * Move).TransformPoint(ZeroVector), FVector(1, 2, 3));
    EXPECT_EQ(FMatrix::Multiply(Move, Scale), Move * Scale);

    FMatrix InPlace = Move;
    // The in-place form must put the scale on the right as well, so it has to match Move * Scale
    // and not Scale * Move.
    InPlace.MultiplyInPlace(Scale);
    EXPECT_EQ(InPlace, Move * Scale);

    // A golden product with every element in play.
    const FMatrix A =
        FMatrix::FromRows(FPlane(1, 2, 3, 4), FPlane(5, 6, 7, 8), FPlane(9, 10, 11, 12), FPlane(13, 14, 15, 16));
    const FMatrix B =
        FMatrix::FromRows(FPlane(1, 0, 2, 0), FPlane(0, 1, 0, 3), FPlane(-1, 0, 1, 0), FPlane(0, 2, 0, 1));
    // Each element is a row of A times a column of B. The first is 1*1 + 2*0 + 3*-1 + 4*0 = -2,
    // and the last in that row is 2*3 + 4*1 = 10.
    const FMatrix Expected = FMatrix::FromRows(FPlane(-2, 10, 5, 10), FPlane(-2, 22, 17, 26), FPlane(-2, 34, 29, 42),
                                               FPlane(-2, 46, 41, 58));
    EXPECT_EQ(A * B, Expected);
}

TEST(Matrix, PointAndPlaneTransforms)
{
    // Points take the translation row; no division by w.
    EXPECT_EQ(General.TransformPoint(FVector(1, 1, 1)),
              FVector(2 + 0.3f + 1 - 5, -1 + 3 + 0.25f + 7, 0.5f - 2 + 4 + 2));
    // TransformPlane multiplies all four components as a plain row vector, so a 1 in X returns row
    // 0 with its fourth element, 0.1.
    const FPlane P = General.TransformPlane(FPlane(1, 0, 0, 0));
    EXPECT_EQ(P, FPlane(2, -1, 0.5f, 0.1f));
    // W weights row 3 in the same way: 2 * (-5, 7, 2, 1) = (-10, 14, 4, 2).
    const FPlane Q = General.TransformPlane(FPlane(0, 0, 0, 2));
    EXPECT_EQ(Q, FPlane(-10, 14, 4, 2));
    EXPECT_EQ(MakeScaleMatrix(FVector(2, 3, 4)).TransformPoint(FVector(1, 1, 1)), FVector(2, 3, 4));
}

TEST(Matrix, InverseByCofactors)
{
    // The cases are a matrix with a free last column, a rotation with translation, and a scaled
    // rotation whose negative Z factor makes the determinant negative.
    const FMatrix Cases[] = {
        General,
        MakeRotationMatrixFromAngles(1000, 2000, 3000) * MakeTranslationMatrix(FVector(10, -20, 30)),
        MakeScaleMatrix(FVector(2, 0.5f, -3)) * MakeRotationMatrix(FRotator(-5000, 12000, 700)),
    };
    for (const FMatrix& M : Cases)
    {
        EXPECT_TRUE(MatrixNear(M * M.Inverted(), IdentityMatrix, 1e-5f));
        EXPECT_TRUE(MatrixNear(M.Inverted() * M, IdentityMatrix, 1e-5f));
    }

    // A zero determinant gives the identity.
    EXPECT_EQ(FMatrix().Inverted(), IdentityMatrix);
    // Row 1 is twice row 0, and these small integers are exact in float, so the determinant is
    // exactly 0 and not just close to it.
    const FMatrix Singular =
        FMatrix::FromRows(FPlane(1, 2, 3, 0), FPlane(2, 4, 6, 0), FPlane(0, 0, 1, 0), FPlane(0, 0, 0, 1));
    EXPECT_EQ(Singular.Determinant(), 0.0f);
    EXPECT_EQ(Singular.Inverted(), IdentityMatrix);

    EXPECT_FLOAT_EQ(MakeScaleMatrix(FVector(2, 3, 4)).Determinant(), 24.0f);
    EXPECT_NEAR(General.Determinant(), 43.6425f, 1e-3f);
}

TEST(Matrix, AffineInverseIsTheCofactorMatrix)
{
    const FMatrix M = MakeScaleMatrix(FVector(2, 0.5f, -3)) * MakeRotationMatrixFromAngles(300, -9000, 4000) *
                      MakeTranslationMatrix(FVector(5, 6, 7));
    // Despite its name, the result is not divided by the determinant, and it carries no
    // translation: the last row and column are those of the identity.
    const FMatrix Cofactors = M.AffineInverse();
    // The inverse transposed, times the determinant, in the upper 3x3 part.
    FMatrix Expected = Transposed(M.Inverted());
    // The scales multiply to 2 * 0.5 * -3 = -3, so a missing factor or a lost sign would both be
    // noticed.
    const float Det = M.Determinant();
    for (int Row = 0; Row < 4; ++Row)
        for (int Column = 0; Column < 4; ++Column)
            Expected.M[Row][Column] =
                (Row < 3 && Column < 3) ? Expected.M[Row][Column] * Det : (Row == Column ? 1.0f : 0.0f);
    EXPECT_TRUE(MatrixNear(Cofactors, Expected, 1e-4f));
}

TEST(Matrix, TransformNormalSafeKeepsPointsInFront)
{
    struct Case
    {
        FMatrix M;
        FPlane Plane;
        FPlane Expected;
    };
    // A plane holds the points whose dot product with the normal equals W, so moving z = 5 up by 3
    // gives W = 8. In the mirrored case the point (0, 0, 6) in front goes to (0, 0, -6), and -1 *
    // -6 - 5 = 1 is still in front. Stretching X by 2 doubles W from 3 to 6 while the normal stays
    // at unit length.
    const Case Cases[] = {
        {MakeTranslationMatrix(FVector(0, 0, 3)), FPlane(0, 0, 1, 5), FPlane(0, 0, 1, 8)},
        {MakeScaleMatrix(FVector(1, 1, -1)), FPlane(0, 0, 1, 5), FPlane(0, 0, -1, 5)},
        {MakeScaleMatrix(FVector(2, 1, 1)), FPlane(1, 0, 0, 3), FPlane(1, 0, 0, 6)},
        {MakeRotationMatrixFromAngles(0, 16384, 0), FPlane(1, 0, 0, 2), FPlane(0, 1, 0, 2)},
    };
    for (const Case& C : Cases)
    {
        const FPlane Result = TransformNormalSafe(C.M, C.Plane, C.M.AffineInverse());
        // VectorNear sees only the normal of the plane, so W needs its own check.
        EXPECT_TRUE(VectorNear(Result, C.Expected));
        EXPECT_NEAR(Result.W, C.Expected.W, 1e-5f);
    }

    // In general: a point in front stays in front at the same side.
    const FMatrix M = MakeScaleMatrix(FVector(1, 2, -0.5f)) * MakeRotationMatrix(FRotator(100, 9000, -3000)) *
                      MakeTranslationMatrix(FVector(1, -2, 3));
    const FPlane Plane(FVector(1, 2, 2).NormalOrZero(), 4);
    const FPlane Moved = TransformNormalSafe(M, Plane, M.AffineInverse());
    for (float Offset : {-3.0f, 0.5f, 2.0f})
    {
        // The normal has unit length, so PlaneDot(Point) comes to (W + Offset) - W = Offset. The
        // offsets therefore put one point behind the plane and two in front.
        const FVector Point = FVector(Plane) * (Plane.W + Offset) + FVector(2, -1, 0); // (2,-1,0) lies in the plane
        const float Before = Plane.PlaneDot(Point);
        const float After = Moved.PlaneDot(M.TransformPoint(Point));
        // Only the side is compared, because the uneven scale in M changes the distance itself.
        EXPECT_EQ(Before > 0, After > 0) << Offset;
    }
}

TEST(Matrix, RotationBuilders)
{
    const FRotator Cases[] = {{0, 0, 0}, {2000, 10000, -3000}, {-12000, -30000, 20000}, {16000, 500, 32000}};
    for (const FRotator& R : Cases)
    {
        // The arguments go in as roll, yaw, pitch, while FRotator is built as pitch, yaw, roll.
        // Passing them in the rotator's order would swap pitch and roll.
        const FMatrix M = MakeRotationMatrixFromAngles(R.Roll, R.Yaw, R.Pitch);
        // Row 0 is the direction; the rows are the rotated unit axes.
        const FCoords Axes = UnitCoords.RotatedBy(R);
        EXPECT_TRUE(VectorNear(FVector(M.GetRow(0)), RotatorToDirection(R)));
        EXPECT_TRUE(VectorNear(FVector(M.GetRow(1)), Axes.YAxis));
        EXPECT_TRUE(VectorNear(FVector(M.GetRow(2)), Axes.ZAxis));
        // MakeRotationMatrix is its transpose (inverse).
        EXPECT_TRUE(MatrixNear(MakeRotationMatrix(R), Transposed(M)));
        EXPECT_TRUE(MatrixNear(MakeRotationMatrix(R) * M, IdentityMatrix));
        // FromCoordsAxes reads the rotator back.
        EXPECT_TRUE(RotatorNear(FRotator::FromCoordsAxes(M), R, 1));
    }
    // MakeRotationMatrix turns world directions into the local frame.
    const FRotator R(3000, -7000, 1200);
    // The direction that R points in is the local X axis, so it must come out as UnitX.
    EXPECT_TRUE(VectorNear(MakeRotationMatrix(R).TransformPoint(RotatorToDirection(R)), UnitX));
}

TEST(Matrix, ToQuatOfRotationMatrices)
{
    EXPECT_TRUE(QuatNear(IdentityMatrix.ToQuat(), FQuat(0, 0, 0, 1)));
    // The single-axis cases lie near half a turn, where W is small and the trace of the 3x3 part
    // is negative. A yaw of 30000 is about 164.8 degrees, with a trace near 1 + 2 * -0.965 =
    // -0.93. Yaw, roll and pitch then make Z, X and Y the largest component in turn.
    const FRotator Cases[] = {{0, 0, 0},          {0, 30000, 0},        {0, 0, -31000},
                              {30000, 0, 0},      {2000, 10000, -3000}, {-12000, -30000, 20000},
                              {16000, 500, 32000}};
    for (const FRotator& R : Cases)
    {
        const FMatrix M = MakeRotationMatrixFromAngles(R.Roll, R.Yaw, R.Pitch);
        const FQuat Q = M.ToQuat();
        EXPECT_NEAR(Q.SizeSquared(), 1.0f, 1e-5f);
        // The quaternion turns vectors as the matrix does: Rotate(Q, v) = v * M.
        for (const FVector& V : {UnitX, UnitY, UnitZ, FVector(0.3f, -0.5f, 0.8f)})
            EXPECT_TRUE(VectorNear(Q.Rotate(V), M.TransformPoint(V), 2e-5f))
                << R.Pitch << " " << R.Yaw << " " << R.Roll;
    }
}

TEST(Sphere, TransformedByScalesWithTheLongestRow)
{
    const FSphere S(FVector(1, 0, 0), 2);
    const FMatrix M = MakeScaleMatrix(FVector(1, 3, 2)) * MakeTranslationMatrix(FVector(0, 5, 0));
    // The centre goes through the whole matrix, (1, 0, 0) to (1, 5, 0). The radius takes the
    // largest of the row lengths 1, 3 and 2, giving 2 * 3 = 6, so that the sphere still encloses
    // the stretched shape.
    const FSphere T = S.TransformedBy(M);
    EXPECT_EQ(FVector(T), FVector(1, 5, 0));
    EXPECT_FLOAT_EQ(T.W, 6.0f);
}
