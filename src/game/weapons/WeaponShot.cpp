/*
 * Works out a shot's scatter, push and damage kind from plain values, keeping no state beyond the
 * FWeaponSpread a caller passes in. AddShotSpread raises its Spread, RecoverSpread lowers it, and
 * ApplySpread reads it as a percentage when bending the aim.
 */
#include "game/weapons/WeaponShot.h"

#include "core/Random.h"
#include "core/math/MathUtil.h"

#include <algorithm>
#include <cmath>

void ApplySpread(FRotator& Aim, const FWeaponSpread& Spread, float Distance)
{
    // Written as negated tests so that a NaN also leaves the aim untouched.
    if (!(Spread.Spread > 0.0f) || !(Distance > 0.0f))
        return;
    float ExtentYaw = Spread.Yaw;
    float ExtentPitch = Spread.Pitch;
    // Shrinking the extents keeps the angle constant at close range: extent 50 at full range 1000
    // becomes 25 at 500, and both ratios are 0.05.
    if (Spread.FullRange > Distance)
    {
        const float Scale = Distance / Spread.FullRange;
        ExtentYaw *= Scale;
        ExtentPitch *= Scale;
    }
    const float Fraction = Spread.Spread * 0.01f;
    const float R1 = RandomUnitFloat();
    const float R2 = RandomUnitFloat();
    const float YawOffset = Fraction * std::atan(ExtentYaw / Distance) * kRadiansToUnits * (2.0f * R1 - 1.0f);
    const float PitchOffset = Fraction * std::atan(ExtentPitch / Distance) * kRadiansToUnits * (2.0f * R2 - 1.0f);
    Aim.Yaw = TruncateToInt(double(float(Aim.Yaw) + YawOffset));
    Aim.Pitch = TruncateToInt(double(float(Aim.Pitch) + PitchOffset));
}

void AddShotSpread(FWeaponSpread& Spread)
{
    const float Sum = Spread.Spread + Spread.SpreadPerShot;
    // The sum is refused, not clamped: 98 plus 5 stays 98.
    if (!(Sum > 100.0f))
        Spread.Spread = Sum;
}

void RecoverSpread(FWeaponSpread& Spread, float SinceLastShot, float DeltaTime)
{
    if (!(SinceLastShot > Spread.RecoveryDelay))
        return;
    if (Spread.Spread > 0.0f)
        Spread.Spread -= Spread.DecayRate * DeltaTime;
    // One long tick can take the spread below zero; ApplySpread then does nothing until shots
    // raise it above zero again.
    Spread.Spread = std::max(Spread.Spread, -Spread.Floor);
}

FVector ShotPush(const FVector& Direction, int32_t Damage)
{
    const float SizeSquared = Direction.SizeSquared();
    if (SizeSquared < kNormalizeThreshold)
        return Direction;
    // Damage 10 gives length 20; from 15 upwards the push stays at 30.
    const float Length = std::min(2.0f * float(Damage), 30.0f);
    const float Scale = Length / std::sqrt(SizeSquared);
    return FVector(Direction.X * Scale, Direction.Y * Scale, Direction.Z * Scale);
}

bool IsReportedHitNearTarget(const FVector& TargetLocation, const FVector& HitLocation)
{
    const FVector Offset(TargetLocation.X - HitLocation.X, TargetLocation.Y - HitLocation.Y,
                         TargetLocation.Z - HitLocation.Z);
    return Offset.SizeSquared() < 160000.0f;
}

FShotDamageKind ShotDamageKind(bool bThroughBinocular, uint8_t BaseType)
{
    if (bThroughBinocular)
        return FShotDamageKind{15, 2};
    return FShotDamageKind{BaseType, 1};
}
