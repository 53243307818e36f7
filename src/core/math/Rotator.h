#pragma once
// A rotation as three integer angles in 65,536 units a turn (16,384 a quarter
// turn). Values outside one turn are allowed and wrap.

#include <cstdint>

struct FQuat;
struct FMatrix;

struct FRotator
{
    int32_t Pitch = 0;
    int32_t Yaw = 0;
    int32_t Roll = 0;

    constexpr FRotator() = default;
    constexpr FRotator(int32_t InPitch, int32_t InYaw, int32_t InRoll) : Pitch(InPitch), Yaw(InYaw), Roll(InRoll) {}

    // Component-wise, wrapping on overflow; both return a copy of the new value.
    FRotator operator+=(const FRotator& Other);
    FRotator operator-=(const FRotator& Other);
    FRotator operator+(const FRotator& Other) const;
    FRotator operator-(const FRotator& Other) const;
    bool operator==(const FRotator& Other) const = default;

    // General conversion, kept away from the exact vertical; normalised.
    FQuat ToQuat() const;
    // The skeletal animation form (pitch on X, yaw on Y, roll on Z); normalised.
    FQuat ToQuatSimple() const;

    // The rotator of a rotation matrix (the inverse of MakeRotationMatrixFromAngles).
    static FRotator FromCoordsAxes(const FMatrix& M);
};
static_assert(sizeof(FRotator) == 12);

// Moves Current toward Target (both taken as 16-bit angles) the shorter way
// round by at most Step; returns the 16-bit result.
int32_t TurnAngleToward(int32_t Current, int32_t Target, float Step);

// Moves Current toward Target the shorter way round, by at most |StepUp| when
// turning up and |StepDown| (given negative) when turning down; 16-bit result.
int32_t TurnAngleTowardLimited(int32_t Target, int32_t Current, int32_t StepDown, int32_t StepUp);

// Current + truncate(clamp(Target - Current, -Rate*Scale, Rate*Scale)).
int32_t StepIntToward(int32_t Current, int32_t Target, float Rate, float Scale);
