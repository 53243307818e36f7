#pragma once
// The grenade throw a mercenary plans: the launch angle and speed that land
// a launched grenade on a target, and the test that its arc is clear of the
// level. The thinking thread asks for it when it plans a launch; the combat
// tick then launches at the speed found.

#include "core/math/Vector.h"

#include <cstdint>
#include <functional>

// What the launcher and its grenade set (their class defaults).
struct FAILaunchSettings
{
    float Drag = 0.0f;    // the grenade's air drag (the velocity loses Drag x time a second)
    float MinSine = 0.0f; // the launcher's lowest and highest launch angle, as sines
    float MaxSine = 1.0f;
    float LaunchSpeed = 0.0f; // the launcher's base launch speed
};

// The launch found: speed and pitch (65536 a turn).
struct FAILaunch
{
    bool Found = false;
    float Speed = 0.0f;
    int32_t Pitch = 0;
};

// True when the segment between the two points hits the level.
using FAISegmentBlocked = std::function<bool(const FVector& From, const FVector& To)>;

// Whether the arc from P at angle A (radians) toward Target, launched at
// speed L with drag G and a flight time of K seconds, is clear in ten steps.
bool TraceThrowArc(const FVector& P, const FVector& Target, float A, float L, float G, float K,
                   const FAISegmentBlocked& Blocked);

// The launch toward Target. AimOrigin (the knowledge's copy of the weapon's
// aim origin) is first moved back along AimRotation by its distance from the
// eye: the throw starts from the shoulder that distance away from the eye.
FAILaunch SolveGrenadeLaunch(const FVector& Target, FVector& AimOrigin, const FRotator& AimRotation,
                             const FVector& EyeLocation, const FAILaunchSettings& Settings,
                             const FAISegmentBlocked& Blocked);
