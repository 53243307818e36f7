/*
 * Rotates vectors by quaternions, blends them, and converts them to and from integer rotators.
 * There are two component layouts: ToQuat and ToRotator keep roll, pitch and yaw in X, Y and Z,
 * while ToQuatSimple and ToRotatorQuantized keep pitch, yaw and roll there. A quaternion must go
 * back through the partner of the function that made it. Slerp does not choose the shorter way
 * round, so AlignWith has to come first where that matters.
 */
#include "core/math/Quat.h"

#include <cmath>

#include "core/math/MathUtil.h"

// Expands q V q* without building a matrix. A quaternion that is not of unit length also scales
// the result by its squared length.
FVector FQuat::Rotate(const FVector& V) const
{
    const FVector U(X, Y, Z);
    return U * (2.0f * (U | V)) + V * (W * W - (U | U)) + (U ^ V) * (2.0f * W);
}

float FQuat::Dot(const FQuat& A, const FQuat& B)
{
    return A.X * B.X + A.Y * B.Y + A.Z * B.Z + A.W * B.W;
}

bool FQuat::Normalize()
{
    const float SquareSum = SizeSquared();
    // NaN fails this test as well and ends in the fallback, which is not of unit length.
    if (SquareSum >= 0.00001f)
    {
        const float Length = std::sqrt(SquareSum);
        X /= Length;
        Y /= Length;
        Z /= Length;
        W /= Length;
        return true;
    }
    *this = FQuat(0.0f, 0.0f, 0.1f, 0.0f);
    return false;
}

// Q and -Q are the same rotation; this keeps whichever lies nearer to Other, so it negates when
// their dot product is below 0.
void FQuat::AlignWith(const FQuat& Other)
{
    const FQuat Minus(X - Other.X, Y - Other.Y, Z - Other.Z, W - Other.W);
    const FQuat Plus(X + Other.X, Y + Other.Y, Z + Other.Z, W + Other.W);
    if (Minus.SizeSquared() > Plus.SizeSquared())
        *this = FQuat(-X, -Y, -Z, -W);
}

FQuat FQuat::Slerp(const FQuat& A, const FQuat& B, float Alpha)
{
    float Cosine = Dot(A, B);
    // Equal inputs would make SinAngle 0 and the weights 0 / 0.
    if (Cosine >= 1.0f)
        return A;
    // Rounding can leave the cosine of opposite quaternions just below -1.
    if (Cosine < -1.0f)
        Cosine = -1.0f;
    const float Angle = std::acos(Cosine);
    const float SinAngle = std::sin(Angle);
    // For unit quaternions 90 degrees apart and Alpha 0.5, both weights are sin 45 / sin 90, about
    // 0.7071.
    const float WeightA = std::sin((1.0f - Alpha) * Angle) / SinAngle;
    const float WeightB = std::sin(Alpha * Angle) / SinAngle;
    return {A.X * WeightA + B.X * WeightB, A.Y * WeightA + B.Y * WeightB, A.Z * WeightA + B.Z * WeightB,
            A.W * WeightA + B.W * WeightB};
}

FRotator FQuat::ToRotator() const
{
    // Rounding can push the sine just past 1 for a pitch of a quarter turn.
    float SinPitch = -2.0f * (Z * X - Y * W);
    // Past 1 asin would return NaN, which TruncateToInt turns into INT32_MIN.
    if (SinPitch > 1.0f)
        SinPitch = 1.0f;
    if (SinPitch < -1.0f)
        SinPitch = -1.0f;
    const float YawY = 2.0f * (Z * W + X * Y);
    const float YawX = W * W + X * X - Y * Y - Z * Z;
    const float RollY = 2.0f * (Z * Y + X * W);
    const float RollX = W * W - X * X - Y * Y + Z * Z;
    return {RadiansToUnits(std::asin(double(SinPitch))), RadiansToUnits(std::atan2(double(YawY), double(YawX))),
            RadiansToUnits(std::atan2(double(RollY), double(RollX)))};
}

FRotator FQuat::ToRotatorQuantized() const
{
    const float A = 1.0f - 2.0f * (Y * Y + X * X);
    const float B = 2.0f * (Y * W + Z * X);
    // F is the cosine of the pitch; near 0 both A and B vanish and their atan2 says nothing about
    // the yaw.
    const float F = std::sqrt(A * A + B * B);

    const double PitchAngle = std::atan2(double(2.0f * (X * W - Z * Y)), double(F));
    double YawAngle, RollAngle;
    if (std::fabs(F) < 0.0001f)
    {
        // Near the vertical the whole twist goes into the roll.
        YawAngle = 0.0;
        RollAngle = std::atan2(double(2.0f * (W * Z - Y * X)), double(1.0f - 2.0f * (Y * Y + Z * Z)));
    }
    else
    {
        YawAngle = std::atan2(double(B), double(A));
        RollAngle = std::atan2(double(2.0f * (W * Z + Y * X)), double(1.0f - 2.0f * (Z * Z + X * X)));
    }
    // The mask wraps to one turn and drops the two low bits. A quarter turn becomes 16383, then
    // 16380; minus a quarter turn becomes -16383, then 49152.
    auto Quantize = [](double Angle) { return RadiansToUnits(Angle, kRadiansToQuantizedUnits) & 0xFFFC; };
    return {Quantize(PitchAngle), Quantize(YawAngle), Quantize(RollAngle)};
}

FQuat FRotator::ToQuat() const
{
    // Keep away from the exact vertical, where the conversion back is unstable.
    int32_t AdjustedPitch = Pitch;
    // Step is a multiple of 8192 at a quarter turn up or down. Pitch 16384 gives 8192 and moves to
    // 16380; -16384 gives 0 and moves to -16380, so both shift toward the horizontal.
    const int32_t Step = Pitch / 4 + 16384 / 4;
    if (Step % 8192 == 0)
        AdjustedPitch = (Step % 16384 == 0) ? Pitch + 4 : Pitch - 4;

    const float P = float(AdjustedPitch) * kUnitsToHalfRadians;
    const float Yw = float(Yaw) * kUnitsToHalfRadians;
    const float R = float(Roll) * kUnitsToHalfRadians;
    const float CP = std::cos(P), SP = std::sin(P);
    const float CY = std::cos(Yw), SY = std::sin(Yw);
    const float CR = std::cos(R), SR = std::sin(R);

    FQuat Q(SR * CP * CY - CR * SP * SY, CR * SP * CY + SR * CP * SY, CR * CP * SY - SR * SP * CY,
            CR * CP * CY + SR * SP * SY);
    Q.Normalize();
    return Q;
}

// Uses a slightly larger angle factor than ToQuat and does not shift a vertical pitch.
FQuat FRotator::ToQuatSimple() const
{
    const float P = float(Pitch) * kUnitsToHalfRadiansSimple;
    const float Yw = float(Yaw) * kUnitsToHalfRadiansSimple;
    const float R = float(Roll) * kUnitsToHalfRadiansSimple;
    const float CP = std::cos(P), SP = std::sin(P);
    const float CY = std::cos(Yw), SY = std::sin(Yw);
    const float CR = std::cos(R), SR = std::sin(R);

    FQuat Q(CR * SP * CY + SR * CP * SY, CR * CP * SY - SR * SP * CY, SR * CP * CY - CR * SP * SY,
            CR * CP * CY + SR * SP * SY);
    Q.Normalize();
    return Q;
}
