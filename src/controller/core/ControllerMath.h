#pragma once
// Angle and direction helpers of the controller states: 65,536 units a
// turn; differences are reduced to signed 16-bit values before they are
// compared; the yaw of a direction is atan2(Y, X) x 10430.06.

#include "core/math/MathUtil.h"
#include "core/math/Rotator.h"
#include "core/math/Vector.h"

#include <cmath>
#include <cstdint>

class AActor;
class AController;
class APawn;

namespace ControllerMath
{
// An angle difference as a signed 16-bit value (-32768..32767).
inline int32_t Wrap16(int64_t Angle)
{
    return int32_t(int16_t(uint16_t(uint64_t(Angle) & 0xFFFFu)));
}
// An angle taken into 0..65535.
inline int32_t Unsigned16(int64_t Angle)
{
    return int32_t(uint64_t(Angle) & 0xFFFFu);
}
// The yaw of a direction, to the nearest unit.
inline int32_t YawOf(const FVector& V)
{
    return int32_t(std::lround(std::atan2(double(V.Y), double(V.X)) * double(kRadiansToYawUnits)));
}
// The forward axis of a rotation.
inline FVector ForwardOf(const FRotator& R)
{
    const float P = UnitsToRadians(R.Pitch), Y = UnitsToRadians(R.Yaw);
    return FVector(std::cos(P) * std::cos(Y), std::cos(P) * std::sin(Y), std::sin(P));
}
// The horizontal forward and right axes of a yaw, unit length.
inline FVector FlatForward(int32_t Yaw)
{
    const float Y = UnitsToRadians(Yaw);
    return FVector(std::cos(Y), std::sin(Y), 0.0f);
}
inline FVector FlatRight(int32_t Yaw)
{
    const float Y = UnitsToRadians(Yaw);
    return FVector(-std::sin(Y), std::cos(Y), 0.0f);
}
inline float SizeXY(const FVector& V)
{
    return std::sqrt(V.X * V.X + V.Y * V.Y);
}
inline FVector Flat(const FVector& V)
{
    return FVector(V.X, V.Y, 0.0f);
}
inline float Dot(const FVector& A, const FVector& B)
{
    return A.X * B.X + A.Y * B.Y + A.Z * B.Z;
}
inline FVector Cross(const FVector& A, const FVector& B)
{
    return FVector(A.Y * B.Z - A.Z * B.Y, A.Z * B.X - A.X * B.Z, A.X * B.Y - A.Y * B.X);
}
inline FVector SafeUnit(const FVector& V)
{
    const float L = std::sqrt(Dot(V, V));
    return L > 1e-4f ? V * (1.0f / L) : FVector();
}
} // namespace ControllerMath

// The level time of the controller's level (0 without one).
float LevelTimeOf(const AActor* Actor);
// Turns the pawn to the rotation by a zero-length move.
void SetPawnRotation(APawn* Pawn, const FRotator& Rotation);
void SetPawnYaw(APawn* Pawn, int32_t Yaw);
// The controller's own rotation follows its ViewRotation (a zero-length swept move).
void ApplyControllerRotation(AController* Controller);
// The pawn stands crouched (its posture).
bool IsCrouched(const APawn* Pawn);
// Whether the pawn's standing cylinder fits where it is.
bool CanStand(APawn* Pawn);
