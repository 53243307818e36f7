#pragma once
// 4x4 float matrix, row-major (M[row][column]). Points are row vectors
// multiplied on the left, (x, y, z, 1) * M; the translation lies in row 3; the
// product A * B transforms by A first, then by B.

#include "core/math/Plane.h"
#include "core/math/Quat.h"

struct FMatrix
{
    float M[4][4] = {};

    static constexpr FMatrix FromRows(const FPlane& Row0, const FPlane& Row1, const FPlane& Row2, const FPlane& Row3)
    {
        FMatrix Result;
        const FPlane* Rows[4] = {&Row0, &Row1, &Row2, &Row3};
        for (int Row = 0; Row < 4; ++Row)
        {
            Result.M[Row][0] = Rows[Row]->X;
            Result.M[Row][1] = Rows[Row]->Y;
            Result.M[Row][2] = Rows[Row]->Z;
            Result.M[Row][3] = Rows[Row]->W;
        }
        return Result;
    }

    bool operator==(const FMatrix& Other) const;

    FPlane GetRow(int Row) const { return FPlane(M[Row][0], M[Row][1], M[Row][2], M[Row][3]); }

    // A * B.
    static FMatrix Multiply(const FMatrix& A, const FMatrix& B);
    FMatrix operator*(const FMatrix& Other) const { return Multiply(*this, Other); }
    // This matrix becomes this * Other.
    void MultiplyInPlace(const FMatrix& Other);

    // x, y, z of (P, 1) * M, with no division by w.
    FVector TransformPoint(const FVector& P) const;
    // The row vector V * M.
    FPlane TransformPlane(const FPlane& V) const;

    float Determinant() const;
    // The general inverse; the identity when the determinant is exactly 0.
    FMatrix Inverted() const;
    // The cofactor matrix of the upper 3x3 part (the inverse transposed times
    // the determinant) with row 3 = (0, 0, 0, 1): it transforms plane normals.
    FMatrix AffineInverse() const;
    // The quaternion of a rotation matrix, normalised.
    FQuat ToQuat() const;
};
static_assert(sizeof(FMatrix) == 64);

inline constexpr FMatrix IdentityMatrix =
    FMatrix::FromRows(FPlane(1, 0, 0, 0), FPlane(0, 1, 0, 0), FPlane(0, 0, 1, 0), FPlane(0, 0, 0, 1));

FMatrix MakeTranslationMatrix(const FVector& V);
FMatrix MakeScaleMatrix(const FVector& V);
// The rotation whose row 0 is the direction of (Pitch, Yaw, Roll).
FMatrix MakeRotationMatrixFromAngles(int32_t Roll, int32_t Yaw, int32_t Pitch);
// The inverse (transpose) of MakeRotationMatrixFromAngles: Yaw * Pitch * Roll.
// It turns world directions into the rotator's local frame.
FMatrix MakeRotationMatrix(const FRotator& R);

// The plane transformed by M, given Cofactors = M.AffineInverse(): the normal
// through the cofactor matrix, made unit (zero below 1e-8) and flipped when M
// mirrors; W from the transformed point Normal * W.
FPlane TransformNormalSafe(const FMatrix& M, const FPlane& Plane, const FMatrix& Cofactors);
