/*
 * Moves points, directions and whole coordinate systems between frames, and converts frames to
 * matrices, rotators and quaternions. TransformPointByCoords subtracts the origin and measures
 * along the axes; directions skip the subtraction. The rotations build a frame and apply it
 * through TransformCoordsByCoords, while the inverses compute axes that undo the measurement.
 */
#include "core/math/Coords.h"

#include <cmath>

#include "core/math/MathUtil.h"

FCoords MakeCoordsFromAxes(const FVector& Origin, const FVector& X, const FVector& Y, const FVector& Z)
{
    return FCoords(Origin, X, Y, Z);
}

FVector TransformPointByCoords(const FCoords& C, const FVector& P)
{
    const FVector Local = P - C.Origin;
    return {Local | C.XAxis, Local | C.YAxis, Local | C.ZAxis};
}

FVector TransformVectorByCoords(const FCoords& C, const FVector& V)
{
    return {V | C.XAxis, V | C.YAxis, V | C.ZAxis};
}

void TransformCoordsByCoords(const FCoords& T, FCoords& C)
{
    // T must not be the same object as C: the origin and axes are overwritten one after another
    // while T is still being read.
    C.Origin = TransformPointByCoords(T, C.Origin);
    C.XAxis = TransformVectorByCoords(T, C.XAxis);
    C.YAxis = TransformVectorByCoords(T, C.YAxis);
    C.ZAxis = TransformVectorByCoords(T, C.ZAxis);
}

FCoords FCoords::TransformBy(const FCoords& T) const
{
    FCoords Result = *this;
    TransformCoordsByCoords(T, Result);
    return Result;
}

namespace
{
struct FSinCos
{
    float C, S;
};

FSinCos SinCosOfUnits(int32_t Units)
{
    const float Angle = UnitsToRadians(Units);
    return {std::cos(Angle), std::sin(Angle)};
}
} // namespace

FCoords FCoords::RotatedBy(const FRotator& R) const
{
    const auto [CR, SR] = SinCosOfUnits(R.Roll);
    const auto [CP, SP] = SinCosOfUnits(R.Pitch);
    const auto [CY, SY] = SinCosOfUnits(R.Yaw);
    FCoords Result = *this;
    // Roll, then pitch, then yaw; another order gives another orientation. Each frame is centred
    // at zero, so Origin turns as well.
    TransformCoordsByCoords(FCoords(ZeroVector, {1, 0, 0}, {0, CR, SR}, {0, -SR, CR}), Result);
    TransformCoordsByCoords(FCoords(ZeroVector, {CP, 0, -SP}, {0, 1, 0}, {SP, 0, CP}), Result);
    TransformCoordsByCoords(FCoords(ZeroVector, {CY, -SY, 0}, {SY, CY, 0}, {0, 0, 1}), Result);
    return Result;
}

FCoords FCoords::InverseRotatedBy(const FRotator& R) const
{
    const auto [CR, SR] = SinCosOfUnits(R.Roll);
    const auto [CP, SP] = SinCosOfUnits(R.Pitch);
    const auto [CY, SY] = SinCosOfUnits(R.Yaw);
    FCoords Result = *this;
    // The transposed frames of RotatedBy in reverse order: yaw, the last turn applied there, has
    // to be undone first.
    TransformCoordsByCoords(FCoords(ZeroVector, {CY, SY, 0}, {-SY, CY, 0}, {0, 0, 1}), Result);
    TransformCoordsByCoords(FCoords(ZeroVector, {CP, 0, SP}, {0, 1, 0}, {-SP, 0, CP}), Result);
    TransformCoordsByCoords(FCoords(ZeroVector, {1, 0, 0}, {0, CR, -SR}, {0, SR, CR}), Result);
    return Result;
}

FCoords FCoords::OrthonormalInverse() const
{
    // Swapping rows and columns inverts the axes only when they are unit length and perpendicular;
    // scaled or skewed axes need Inverted.
    return FCoords(-TransformVectorByCoords(*this, Origin), {XAxis.X, YAxis.X, ZAxis.X}, {XAxis.Y, YAxis.Y, ZAxis.Y},
                   {XAxis.Z, YAxis.Z, ZAxis.Z});
}

namespace
{
// Rows of the inverse of the 3x3 matrix whose rows are the axes, by cofactors
// over the determinant.
void InvertAxes(const FCoords& C, bool GuardZeroDeterminant, FCoords& Out)
{
    const FVector& X = C.XAxis;
    const FVector& Y = C.YAxis;
    const FVector& Z = C.ZAxis;
    float Det = X.X * (Y.Y * Z.Z - Y.Z * Z.Y) - X.Y * (Y.X * Z.Z - Y.Z * Z.X) + X.Z * (Y.X * Z.Y - Y.Y * Z.X);
    // With the guard, linearly dependent axes give finite cofactor rows instead of a division by
    // zero.
    if (GuardZeroDeterminant && Det == 0.0f)
        Det = 1.0f;
    const float R = 1.0f / Det;
    Out.XAxis = FVector(Y.Y * Z.Z - Y.Z * Z.Y, X.Z * Z.Y - X.Y * Z.Z, X.Y * Y.Z - X.Z * Y.Y) * R;
    Out.YAxis = FVector(Y.Z * Z.X - Y.X * Z.Z, X.X * Z.Z - X.Z * Z.X, X.Z * Y.X - X.X * Y.Z) * R;
    Out.ZAxis = FVector(Y.X * Z.Y - Y.Y * Z.X, X.Y * Z.X - X.X * Z.Y, X.X * Y.Y - X.Y * Y.X) * R;
}
} // namespace

FCoords FCoords::Inverted() const
{
    FCoords Result;
    InvertAxes(*this, true, Result);
    Result.Origin = -TransformVectorByCoords(*this, Origin);
    return Result;
}

FCoords FCoords::InvertedAboutOrigin() const
{
    FCoords Result;
    InvertAxes(*this, false, Result);
    // The origin goes through the inverted axes here, but through the original ones in Inverted.
    // With axes of length 2 along X, Y and Z and Origin (4, 0, 0), this gives (-2, 0, 0) and
    // Inverted gives (-8, 0, 0).
    Result.Origin = TransformVectorByCoords(Result, -Origin);
    return Result;
}

FCoords FCoords::Concatenate(const FCoords& B) const
{
    return FCoords(Origin + TransformVectorByCoords(*this, B.Origin), TransformVectorByCoords(B, XAxis),
                   TransformVectorByCoords(B, YAxis), TransformVectorByCoords(B, ZAxis));
}

FCoords FCoords::RelativeTo(const FCoords& B) const
{
    const FCoords InverseA = Inverted();
    const FCoords InverseB = B.Inverted();
    return FCoords(TransformVectorByCoords(InverseA, B.Origin - Origin),
                   TransformVectorByCoords(InverseA, InverseB.XAxis), TransformVectorByCoords(InverseA, InverseB.YAxis),
                   TransformVectorByCoords(InverseA, InverseB.ZAxis));
}

FMatrix FCoords::ToMatrix() const
{
    // Axes go in columns so that a row vector times the matrix gives the dot products of
    // TransformPointByCoords; the last row is the constant part of (P - Origin) | Axis.
    return FMatrix::FromRows(FPlane(XAxis.X, YAxis.X, ZAxis.X, 0.0f), FPlane(XAxis.Y, YAxis.Y, ZAxis.Y, 0.0f),
                             FPlane(XAxis.Z, YAxis.Z, ZAxis.Z, 0.0f),
                             FPlane(-(Origin | XAxis), -(Origin | YAxis), -(Origin | ZAxis), 1.0f));
}

FRotator FCoords::GetRotation() const
{
    const float Flat = XAxis.X * XAxis.X + XAxis.Y * XAxis.Y;
    const int32_t Pitch = RadiansToUnits(std::atan2(double(XAxis.Z), std::sqrt(double(Flat))));
    const int32_t Yaw = RadiansToUnits(std::atan2(double(XAxis.Y), double(XAxis.X)));
    // S has the same pitch and yaw but no roll, so the angle of Y and Z against S.YAxis is the
    // roll left over. The X axis alone cannot show it.
    const FCoords S = UnitCoords.RotatedBy(FRotator(Pitch, Yaw, 0));
    const int32_t Roll = RadiansToUnits(std::atan2(double(ZAxis | S.YAxis), double(YAxis | S.YAxis)));
    return {Pitch, Yaw, Roll};
}

FQuat FCoords::ToQuat() const
{
    const FVector& X = XAxis;
    const FVector& Y = YAxis;
    const FVector& Z = ZAxis;
    FQuat Q;
    const float Trace = X.X + Y.Y + Z.Z;
    // Orthonormal axes are assumed; the branches then keep the root they divide by well above
    // zero. Unit axes have trace 3, so S = 0.5 / 2 = 0.25 and W = 1.
    if (Trace > 0.0f)
    {
        const float S = 0.5f / std::sqrt(Trace + 1.0f);
        Q.W = 0.25f / S;
        Q.X = (Z.Y - Y.Z) * S;
        Q.Y = (X.Z - Z.X) * S;
        Q.Z = (Y.X - X.Y) * S;
    }
    else if (X.X > Y.Y && X.X > Z.Z)
    {
        // A half turn about X has the diagonal (1, -1, -1): T = sqrt(4) = 2, so X = 1 and the
        // rest, W included, are 0.
        const float T = std::sqrt(X.X - Y.Y - Z.Z + 1.0f);
        const float S = 0.5f / T;
        Q.X = T * 0.5f;
        Q.Y = (Y.X + X.Y) * S;
        Q.Z = (Z.X + X.Z) * S;
        // Same sign convention as the trace branch, so that the result does not
        // jump to another rotation when the trace crosses 0.
        Q.W = (Z.Y - Y.Z) * S;
    }
    else if (Y.Y > Z.Z)
    {
        const float T = std::sqrt(Y.Y - X.X - Z.Z + 1.0f);
        const float S = 0.5f / T;
        Q.Y = T * 0.5f;
        Q.X = (Y.X + X.Y) * S;
        Q.Z = (Z.Y + Y.Z) * S;
        Q.W = (X.Z - Z.X) * S;
    }
    else
    {
        const float T = std::sqrt(Z.Z - X.X - Y.Y + 1.0f);
        const float S = 0.5f / T;
        Q.Z = T * 0.5f;
        Q.X = (Z.X + X.Z) * S;
        Q.Y = (Z.Y + Y.Z) * S;
        Q.W = (Y.X - X.Y) * S;
    }
    return Q;
}

void MakeAxisAngleRotation(FCoords& C, const FVector& A, float AngleRadians)
{
    const float Cos = std::cos(AngleRadians);
    const float Sin = std::sin(AngleRadians);
    const float T = 1.0f - Cos;
    // A must be unit length, or the frame scales as well as turns. With A = (0, 0, 1) and a
    // quarter turn, an X axis of (1, 0, 0) becomes (0, -1, 0).
    const FCoords Frame(ZeroVector, {Cos + A.X * A.X * T, A.X * A.Y * T + A.Z * Sin, A.X * A.Z * T - A.Y * Sin},
                        {A.X * A.Y * T - A.Z * Sin, Cos + A.Y * A.Y * T, A.Y * A.Z * T + A.X * Sin},
                        {A.X * A.Z * T + A.Y * Sin, A.Y * A.Z * T - A.X * Sin, Cos + A.Z * A.Z * T});
    TransformCoordsByCoords(Frame, C);
}
