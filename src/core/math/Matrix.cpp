/*
 * Implements the row-vector 4x4 matrix: products, point and plane transforms, inverses, and
 * conversions between matrices, angles and quaternions. The determinant and the general inverse
 * both start from one set of 2x2 minors. Transforming a plane takes two matrices from the caller,
 * the transform itself and its cofactor matrix, so the latter can be computed once and used for
 * many planes. Extracting angles from axes builds a roll-free frame with the angle-to-matrix
 * function and measures the roll against it.
 */
#include "core/math/Matrix.h"

#include <cmath>

#include "core/math/MathUtil.h"

bool FMatrix::operator==(const FMatrix& Other) const
{
    // Entries are compared exactly, without tolerance; a NaN makes a matrix unequal even to
    // itself.
    for (int Row = 0; Row < 4; ++Row)
        for (int Column = 0; Column < 4; ++Column)
            if (M[Row][Column] != Other.M[Row][Column])
                return false;
    return true;
}

FMatrix FMatrix::Multiply(const FMatrix& A, const FMatrix& B)
{
    // The product is built in a local, so MultiplyInPlace can pass the matrix it is about to
    // overwrite.
    FMatrix Result;
    for (int Row = 0; Row < 4; ++Row)
        for (int Column = 0; Column < 4; ++Column)
            Result.M[Row][Column] = A.M[Row][0] * B.M[0][Column] + A.M[Row][1] * B.M[1][Column] +
                                    A.M[Row][2] * B.M[2][Column] + A.M[Row][3] * B.M[3][Column];
    return Result;
}

void FMatrix::MultiplyInPlace(const FMatrix& Other)
{
    *this = Multiply(*this, Other);
}

FVector FMatrix::TransformPoint(const FVector& P) const
{
    return {P.X * M[0][0] + P.Y * M[1][0] + P.Z * M[2][0] + M[3][0],
            P.X * M[0][1] + P.Y * M[1][1] + P.Z * M[2][1] + M[3][1],
            P.X * M[0][2] + P.Y * M[1][2] + P.Z * M[2][2] + M[3][2]};
}

// Unlike TransformPoint this uses column 3 and the given W: W = 0 leaves out the translation, W =
// 1 adds it once.
FPlane FMatrix::TransformPlane(const FPlane& V) const
{
    return {V.X * M[0][0] + V.Y * M[1][0] + V.Z * M[2][0] + V.W * M[3][0],
            V.X * M[0][1] + V.Y * M[1][1] + V.Z * M[2][1] + V.W * M[3][1],
            V.X * M[0][2] + V.Y * M[1][2] + V.Z * M[2][2] + V.W * M[3][2],
            V.X * M[0][3] + V.Y * M[1][3] + V.Z * M[2][3] + V.W * M[3][3]};
}

namespace
{
// The 2x2 minors of rows 2 and 3 and of rows 0 and 1, shared by the
// determinant and the inverse (Laplace expansion by complementary minors).
struct FMinors
{
    float Low[6];  // rows 0, 1: columns 01, 02, 03, 12, 13, 23
    float High[6]; // rows 2, 3: same column pairs
};

FMinors ComputeMinors(const float (&M)[4][4])
{
    static constexpr int Pairs[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
    FMinors Result;
    for (int I = 0; I < 6; ++I)
    {
        const int A = Pairs[I][0], B = Pairs[I][1];
        Result.Low[I] = M[0][A] * M[1][B] - M[0][B] * M[1][A];
        Result.High[I] = M[2][A] * M[3][B] - M[2][B] * M[3][A];
    }
    return Result;
}

// A term is negative when its two column numbers plus 1 (for rows 0 and 1) add up to an odd
// number, as for 02 and 13.
float DeterminantFromMinors(const FMinors& N)
{
    // Pairs (01,23), (02,13), (03,12), (12,03), (13,02), (23,01).
    return N.Low[0] * N.High[5] - N.Low[1] * N.High[4] + N.Low[2] * N.High[3] + N.Low[3] * N.High[2] -
           N.Low[4] * N.High[1] + N.Low[5] * N.High[0];
}
} // namespace

float FMatrix::Determinant() const
{
    return DeterminantFromMinors(ComputeMinors(M));
}

FMatrix FMatrix::Inverted() const
{
    const FMinors N = ComputeMinors(M);
    const float Det = DeterminantFromMinors(N);
    if (Det == 0.0f)
        return IdentityMatrix;

    // Adjugate from the 2x2 minors: entry [j][i] is the cofactor of M[i][j].
    const float(&A)[4][4] = M;
    const float* L = N.Low;
    const float* H = N.High;
    FMatrix R;
    // Columns 0 and 1 of the result leave out row 0 or 1 of M, so rows 2 and 3 stay whole and the
    // High minors serve; columns 2 and 3 use the Low minors in the same way.
    R.M[0][0] = A[1][1] * H[5] - A[1][2] * H[4] + A[1][3] * H[3];
    R.M[0][1] = -A[0][1] * H[5] + A[0][2] * H[4] - A[0][3] * H[3];
    R.M[0][2] = A[3][1] * L[5] - A[3][2] * L[4] + A[3][3] * L[3];
    R.M[0][3] = -A[2][1] * L[5] + A[2][2] * L[4] - A[2][3] * L[3];
    R.M[1][0] = -A[1][0] * H[5] + A[1][2] * H[2] - A[1][3] * H[1];
    R.M[1][1] = A[0][0] * H[5] - A[0][2] * H[2] + A[0][3] * H[1];
    R.M[1][2] = -A[3][0] * L[5] + A[3][2] * L[2] - A[3][3] * L[1];
    R.M[1][3] = A[2][0] * L[5] - A[2][2] * L[2] + A[2][3] * L[1];
    R.M[2][0] = A[1][0] * H[4] - A[1][1] * H[2] + A[1][3] * H[0];
    R.M[2][1] = -A[0][0] * H[4] + A[0][1] * H[2] - A[0][3] * H[0];
    R.M[2][2] = A[3][0] * L[4] - A[3][1] * L[2] + A[3][3] * L[0];
    R.M[2][3] = -A[2][0] * L[4] + A[2][1] * L[2] - A[2][3] * L[0];
    R.M[3][0] = -A[1][0] * H[3] + A[1][1] * H[1] - A[1][2] * H[0];
    R.M[3][1] = A[0][0] * H[3] - A[0][1] * H[1] + A[0][2] * H[0];
    R.M[3][2] = -A[3][0] * L[3] + A[3][1] * L[1] - A[3][2] * L[0];
    R.M[3][3] = A[2][0] * L[3] - A[2][1] * L[1] + A[2][2] * L[0];

    // For a scale of 2 on x, y and z, Det is 8 and R.M[0][0] is 2 * 2 = 4 before this step, 0.5
    // after it.
    const float InvDet = 1.0f / Det;
    for (auto& Row : R.M)
        for (float& Value : Row)
            Value *= InvDet;
    return R;
}

// Each of the first three rows is the cross product of the other two rows of M, in cyclic order.
// There is no division, so a singular matrix needs no special case. A scale of (2, 3, 4) gives the
// diagonal (12, 8, 6), which is 24 / (2, 3, 4).
FMatrix FMatrix::AffineInverse() const
{
    FMatrix R;
    R.M[0][0] = M[1][1] * M[2][2] - M[1][2] * M[2][1];
    R.M[0][1] = M[1][2] * M[2][0] - M[1][0] * M[2][2];
    R.M[0][2] = M[1][0] * M[2][1] - M[1][1] * M[2][0];
    R.M[1][0] = M[2][1] * M[0][2] - M[2][2] * M[0][1];
    R.M[1][1] = M[2][2] * M[0][0] - M[2][0] * M[0][2];
    R.M[1][2] = M[2][0] * M[0][1] - M[2][1] * M[0][0];
    R.M[2][0] = M[0][1] * M[1][2] - M[0][2] * M[1][1];
    R.M[2][1] = M[0][2] * M[1][0] - M[0][0] * M[1][2];
    R.M[2][2] = M[0][0] * M[1][1] - M[0][1] * M[1][0];
    R.M[3][3] = 1.0f;
    return R;
}

FQuat FMatrix::ToQuat() const
{
    FQuat Q;
    const float Trace = M[0][0] + M[1][1] + M[2][2];
    // For a rotation the trace is 4 W^2 - 1, so T is 2 W and S is 1 / (4 W). A quarter turn taking
    // X to Y has trace 1, giving W and Z of about 0.7071.
    if (Trace > 0.0f)
    {
        const float T = std::sqrt(Trace + 1.0f);
        Q.W = T * 0.5f;
        const float S = 0.5f / T;
        Q.X = (M[1][2] - M[2][1]) * S;
        Q.Y = (M[2][0] - M[0][2]) * S;
        Q.Z = (M[0][1] - M[1][0]) * S;
    }
    else
    {
        int I = 0;
        if (M[1][1] > M[0][0])
            I = 1;
        if (M[2][2] > M[I][I])
            I = 2;
        const int J = (I + 1) % 3;
        const int K = (J + 1) % 3;
        const float T = std::sqrt(M[I][I] - M[J][J] - M[K][K] + 1.0f);
        float Q3[3];
        Q3[I] = T * 0.5f;
        const float S = 0.5f / T;
        Q.W = (M[J][K] - M[K][J]) * S;
        Q3[J] = (M[I][J] + M[J][I]) * S;
        Q3[K] = (M[I][K] + M[K][I]) * S;
        Q.X = Q3[0];
        Q.Y = Q3[1];
        Q.Z = Q3[2];
    }
    Q.Normalize();
    return Q;
}

FMatrix MakeTranslationMatrix(const FVector& V)
{
    FMatrix R = IdentityMatrix;
    R.M[3][0] = V.X;
    R.M[3][1] = V.Y;
    R.M[3][2] = V.Z;
    return R;
}

FMatrix MakeScaleMatrix(const FVector& V)
{
    FMatrix R;
    R.M[0][0] = V.X;
    R.M[1][1] = V.Y;
    R.M[2][2] = V.Z;
    R.M[3][3] = 1.0f;
    return R;
}

// The order Roll, Yaw, Pitch differs from the Pitch, Yaw, Roll of FRotator, and a mix-up still
// compiles because all three are integers.
FMatrix MakeRotationMatrixFromAngles(int32_t Roll, int32_t Yaw, int32_t Pitch)
{
    const float P = UnitsToRadians(Pitch), Yw = UnitsToRadians(Yaw), R = UnitsToRadians(Roll);
    const float CP = std::cos(P), SP = std::sin(P);
    const float CY = std::cos(Yw), SY = std::sin(Yw);
    const float CR = std::cos(R), SR = std::sin(R);
    return FMatrix::FromRows(
        FPlane(CP * CY, CP * SY, SP, 0.0f), FPlane(SR * SP * CY - CR * SY, SR * SP * SY + CR * CY, -SR * CP, 0.0f),
        FPlane(-(CR * SP * CY + SR * SY), SR * CY - CR * SP * SY, CR * CP, 0.0f), FPlane(0.0f, 0.0f, 0.0f, 1.0f));
}

FMatrix MakeRotationMatrix(const FRotator& Rot)
{
    const float P = UnitsToRadians(Rot.Pitch), Yw = UnitsToRadians(Rot.Yaw), R = UnitsToRadians(Rot.Roll);
    const float CP = std::cos(P), SP = std::sin(P);
    const float CY = std::cos(Yw), SY = std::sin(Yw);
    const float CR = std::cos(R), SR = std::sin(R);
    const FPlane LastRow(0.0f, 0.0f, 0.0f, 1.0f);
    const FMatrix YawM = FMatrix::FromRows(FPlane(CY, -SY, 0, 0), FPlane(SY, CY, 0, 0), FPlane(0, 0, 1, 0), LastRow);
    const FMatrix PitchM = FMatrix::FromRows(FPlane(CP, 0, -SP, 0), FPlane(0, 1, 0, 0), FPlane(SP, 0, CP, 0), LastRow);
    const FMatrix RollM = FMatrix::FromRows(FPlane(1, 0, 0, 0), FPlane(0, CR, SR, 0), FPlane(0, -SR, CR, 0), LastRow);
    // With row vectors the leftmost factor acts first: the yaw is taken off, then the pitch, then
    // the roll.
    return YawM * PitchM * RollM;
}

FPlane TransformNormalSafe(const FMatrix& M, const FPlane& Plane, const FMatrix& Cofactors)
{
    const FPlane Turned = Cofactors.TransformPlane(FPlane(Plane.X, Plane.Y, Plane.Z, 0.0f));
    FVector Normal = FVector(Turned.X, Turned.Y, Turned.Z).NormalOrZero();
    // The cofactors carry the sign of the determinant. Mirroring x leaves the normal (1,0,0)
    // unchanged in Turned, and this flip makes it (-1,0,0).
    if (M.Determinant() < 0.0f)
        Normal = -Normal;
    // With a unit normal, Normal * W is a point on the plane. Moving the plane (0,0,1) with W = 5
    // by 3 along z gives Base = (0,0,8) and the new W = 8.
    const FVector Base = M.TransformPoint(FVector(Plane.X, Plane.Y, Plane.Z) * Plane.W);
    return FPlane(Normal, Normal | Base);
}

FRotator FRotator::FromCoordsAxes(const FMatrix& M)
{
    // Rounds to the nearest unit, whereas RadiansToUnits truncates.
    auto Round = [](double Radians) { return TruncateToInt(std::floor(Radians * double(kRadiansToUnits) + 0.5)); };
    const float Flat = M.M[0][0] * M.M[0][0] + M.M[0][1] * M.M[0][1];
    // Using atan2 with the horizontal length needs no clamping and keeps the pitch within a
    // quarter turn; a vertical row 0 gives 16384 and, from atan2(0, 0), a yaw of 0.
    const int32_t Pitch = Round(std::atan2(double(M.M[0][2]), std::sqrt(double(Flat))));
    const int32_t Yaw = Round(std::atan2(double(M.M[0][1]), double(M.M[0][0])));

    // Rows 1 and 2 of M differ from this roll-free frame only by the roll, so their parts along
    // its row 1 are the roll's cosine and sine.
    const FMatrix S = MakeRotationMatrixFromAngles(0, Yaw, Pitch);
    auto Dot3 = [&](int RowM, int RowS)
    { return M.M[RowM][0] * S.M[RowS][0] + M.M[RowM][1] * S.M[RowS][1] + M.M[RowM][2] * S.M[RowS][2]; };
    const int32_t Roll = Round(std::atan2(double(Dot3(2, 1)), double(Dot3(1, 1))));
    return {Pitch, Yaw, Roll};
}
