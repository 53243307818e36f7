#pragma once
// The small conversions the camera code shares: angles read as signed 16-bit
// values, the axes of a rotation, float steps toward a target, and the
// float-to-int truncation with its input guarded (a NaN or infinite step
// from a zero time or a zero-length direction counts as no step).

#include "core/math/MathUtil.h"
#include "core/math/Rotator.h"
#include "core/math/Vector.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace CameraMath
{
// The low 16 bits as a signed angle (above 32,768 minus 65,536).
inline int32_t Signed(int32_t Angle)
{
    const int32_t Low = Angle & 0xFFFF;
    return Low > 32768 ? Low - 65536 : Low;
}

inline int32_t Trunc(double Value)
{
    if (!std::isfinite(Value))
        return 0;
    return TruncateToInt(std::clamp(Value, -2147483648.0, 2147483647.0));
}

inline float Finite(float Value)
{
    return std::isfinite(Value) ? Value : 0.0f;
}

// Current moved toward Target by at most MaxStep (MaxStep >= 0).
inline float StepToward(float Current, float Target, float MaxStep)
{
    const float Step = std::clamp(Target - Current, -std::fabs(MaxStep), std::fabs(MaxStep));
    return Current + Finite(Step);
}

// Current moved toward Target by at most MaxStep as a vector.
inline FVector StepToward(const FVector& Current, const FVector& Target, float MaxStep)
{
    const FVector Delta = Target - Current;
    const float Length = Delta.Length();
    if (!(Length > MaxStep) || Length <= 0.0f)
        return Target;
    return Current + Delta * (std::max(MaxStep, 0.0f) / Length);
}

// An int angle moved toward Target by at most MaxStep, the float
// difference clamped and the step truncated.
inline int32_t StepAngle(int32_t Current, int32_t Target, float MaxStep)
{
    const float Step = std::clamp(float(Target - Current), -std::fabs(MaxStep), std::fabs(MaxStep));
    return Current + Trunc(Step);
}

// The axes of a rotation: X forward, Y right, Z up.
inline void Axes(const FRotator& R, FVector& X, FVector& Y, FVector& Z)
{
    const double P = UnitsToRadians(R.Pitch), W = UnitsToRadians(R.Yaw), L = UnitsToRadians(R.Roll);
    const float SP = float(std::sin(P)), CP = float(std::cos(P));
    const float SY = float(std::sin(W)), CY = float(std::cos(W));
    const float SR = float(std::sin(L)), CR = float(std::cos(L));
    X = FVector(CP * CY, CP * SY, SP);
    Y = FVector(SR * SP * CY - CR * SY, SR * SP * SY + CR * CY, -SR * CP);
    Z = FVector(-(CR * SP * CY + SR * SY), CY * SR - CR * SP * SY, CR * CP);
}

inline FVector Forward(const FRotator& R)
{
    FVector X, Y, Z;
    Axes(R, X, Y, Z);
    return X;
}

// Local (x forward, y right, z up) expressed in the frame of R.
inline FVector InFrame(const FRotator& R, const FVector& Local)
{
    FVector X, Y, Z;
    Axes(R, X, Y, Z);
    return X * Local.X + Y * Local.Y + Z * Local.Z;
}

inline float HorizontalLength(const FVector& V)
{
    return std::sqrt(V.X * V.X + V.Y * V.Y);
}
} // namespace CameraMath
