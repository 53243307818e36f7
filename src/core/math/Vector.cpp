/*
 * Implements the vector operations that need square roots, trigonometry or random numbers. The
 * normalising methods share one squared-length threshold and differ in what they do below it:
 * leave the vector, return zero or, in UnitCopy, not check at all. Angles pass between radians and
 * integer units at the edges of the functions, with the trigonometry done in radians.
 */
#include "core/math/Vector.h"

#include <cmath>

#include "core/Random.h"
#include "core/math/Coords.h"
#include "core/math/MathUtil.h"

float FVector::Length() const
{
    return std::sqrt(SizeSquared());
}

bool FVector::NormalizeIfLong()
{
    const float SquareSum = SizeSquared();
    if (SquareSum >= kNormalizeThreshold)
    {
        const float Scale = 1.0f / std::sqrt(SquareSum);
        X *= Scale;
        Y *= Scale;
        Z *= Scale;
        return true;
    }
    return false;
}

FVector FVector::UnitCopy() const
{
    // A zero vector would make Scale infinite and the components NaN, so the caller must rule it
    // out.
    const float Scale = 1.0f / std::sqrt(SizeSquared());
    return {X * Scale, Y * Scale, Z * Scale};
}

FVector FVector::NormalOrZero() const
{
    const float SquareSum = SizeSquared();
    if (SquareSum < kNormalizeThreshold)
        return ZeroVector;
    const float Scale = 1.0f / std::sqrt(SquareSum);
    return {X * Scale, Y * Scale, Z * Scale};
}

void FVector::SetLength(float NewLength)
{
    const float SquareSum = SizeSquared();
    if (SquareSum >= kNormalizeThreshold)
    {
        const float Scale = NewLength / std::sqrt(SquareSum);
        X *= Scale;
        Y *= Scale;
        Z *= Scale;
    }
}

float FVector::AngleBetween(const FVector& Other) const
{
    const float Lengths = Length() * Other.Length();
    if (Lengths == 0.0f)
        return 0.0f;
    // Rounding can push the quotient for parallel vectors just past 1 or -1, where acos returns
    // NaN, hence the clamps below.
    float Cosine = (*this | Other) / Lengths;
    if (Cosine > 1.0f)
        Cosine = 1.0f;
    if (Cosine < -1.0f)
        Cosine = -1.0f;
    return std::acos(Cosine);
}

int32_t FVector::ToPitch() const
{
    const float Flat = X * X + Y * Y;
    // The horizontal length is never negative, so the angle stays within a quarter turn either
    // side of level, and a vertical vector needs no special case.
    return RadiansToUnits(std::atan2(double(Z), std::sqrt(double(Flat))), kRadiansToUnits);
}

int32_t FVector::ToYaw() const
{
    return RadiansToUnits(std::atan2(double(Y), double(X)), kRadiansToYawUnits);
}

FRotator FVector::ToRotator() const
{
    // A direction says nothing about spin around itself, so roll is 0.
    return {ToPitch(), ToYaw(), 0};
}

bool IsVectorNearlyZero(const FVector& V)
{
    return std::fabs(V.X) < 0.0001f && std::fabs(V.Y) < 0.0001f && std::fabs(V.Z) < 0.0001f;
}

bool VectorsEqual(const FVector& A, const FVector& B)
{
    return A == B;
}

bool VectorsNearlyEqual(const FVector& A, const FVector& B, float Tolerance)
{
    return std::fabs(A.X - B.X) < Tolerance && std::fabs(A.Y - B.Y) < Tolerance && std::fabs(A.Z - B.Z) < Tolerance;
}

FVector RotatorToDirection(const FRotator& R)
{
    // The X axis of the unit system rotated by R, the same products the
    // rotation makes (the roll leaves the X axis where it is), without
    // rotating the other two axes.
    const float Pitch = UnitsToRadians(R.Pitch), Yaw = UnitsToRadians(R.Yaw);
    const float CP = std::cos(Pitch), SP = std::sin(Pitch);
    const float CY = std::cos(Yaw), SY = std::sin(Yaw);
    return FVector(CP * CY, CP * SY, SP);
}

// Direction must be of unit length, or the subtraction does not remove exactly its own component.
// For (0,0,1) the reference is X, giving AxisA (1,0,0) and AxisB (0,-1,0). Direction is read again
// after AxisA is written, so the two must not be the same object.
void BuildPerpendicularAxes(const FVector& Direction, FVector& AxisA, FVector& AxisB)
{
    const float AbsX = std::fabs(Direction.X);
    const float AbsY = std::fabs(Direction.Y);
    const float AbsZ = std::fabs(Direction.Z);
    const FVector& Reference = (AbsZ > AbsX && AbsZ > AbsY) ? UnitX : UnitZ;
    AxisA = (Reference - Direction * (Reference | Direction)).NormalOrZero();
    AxisB = AxisA ^ Direction;
}

FVector RotateAboutAxis(const FVector& V, const FVector& Axis, int32_t AngleUnits)
{
    const float Angle = UnitsToRadians(AngleUnits);
    const float C = std::cos(Angle);
    const float S = std::sin(Angle);
    // Rodrigues' formula: X turned about Z by 16,384 units has cosine 0 and sine 1, leaving Z ^ X,
    // which is Y.
    return V * C + (Axis ^ V) * S + Axis * ((Axis | V) * (1.0f - C));
}

FVector MovePointToward(const FVector& From, const FVector& To, float Rate, float Scale)
{
    const float Step = Rate * Scale;
    const FVector Delta = To - From;
    const float Distance = Delta.Length();
    // With a Step of 0 or more, passing this test means Distance is above 0, so the division is
    // valid. A target within reach is returned exactly, without overshoot.
    if (Distance > Step)
        return From + Delta * (Step / Distance);
    return To;
}

FVector RandomUnitVector()
{
    for (;;)
    {
        const float X = 2.0f * RandomUnitFloat() - 1.0f;
        const float Y = 2.0f * RandomUnitFloat() - 1.0f;
        const float Z = 2.0f * RandomUnitFloat() - 1.0f;
        const float SquareSum = X * X + Y * Y + Z * Z;
        // Keeping the corners of the cube would favour diagonal directions. Redraws mean that the
        // number of generator steps used varies from call to call.
        if (SquareSum > 1.0f || SquareSum == 0.0f)
            continue;
        const float Scale = 1.0f / std::sqrt(SquareSum);
        return {X * Scale, Y * Scale, Z * Scale};
    }
}
