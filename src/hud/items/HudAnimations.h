#pragma once
// The animations event codes start on a HUD item: a transition that moves
// the item from one pose to another and fades it, and additive animations
// that wobble and fade it on top. Their curves hold percentages (a value of
// 100 is the whole way, full opacity, or the whole factor); a curve whose
// flag is clear or that is missing counts as absent.
//
// A transition's position component at a time is from + (to - from) x
// curve / 100, its rotation component the same truncated to an integer, its
// opacity curve / 100. An additive animation's curves are read directly by
// the items and scaled by its factors.

#include "core/math/Rotator.h"
#include "core/math/Vector.h"

#include <cstdint>

class FSerializer;
class UCurve;

class FHudTransitionAnim;
class FHudAdditiveAnim;

// What both kinds carry.
class FHudAnimation
{
public:
    virtual ~FHudAnimation() = default;
    virtual FHudTransitionAnim* AsTransition() { return nullptr; }
    virtual FHudAdditiveAnim* AsAdditive() { return nullptr; }

    bool HasOpacity() const { return UseOpacity && OpacityCurve; }
    bool HasPosition(int32_t Axis) const { return UsePosition[Axis] && PositionCurves[Axis]; }
    bool HasRotation(int32_t Axis) const { return UseRotation[Axis] && RotationCurves[Axis]; }
    // The opacity curve at Time (seconds) / 100; 1 without one.
    float OpacityAt(double Time) const;
    // The raw value of a curve at Time (seconds).
    static float CurveAt(const UCurve* Curve, double Time);
    // Passes the curves through a reference walk.
    void StreamReferences(FSerializer& Ar);

    int32_t UseOpacity = 0;
    UCurve* OpacityCurve = nullptr;
    int32_t UsePosition[3] = {0, 0, 0}; // X, Y, Z
    UCurve* PositionCurves[3] = {nullptr, nullptr, nullptr};
    int32_t UseRotation[3] = {0, 0, 0}; // pitch, yaw, roll
    UCurve* RotationCurves[3] = {nullptr, nullptr, nullptr};
    float Duration = 0.0f; // seconds
};

class FHudTransitionAnim final : public FHudAnimation
{
public:
    FHudTransitionAnim* AsTransition() override { return this; }
    // Component Axis of the position at Time; Fallback without its curve.
    float PositionAt(int32_t Axis, double Time, float Fallback) const;
    // Component Axis (pitch, yaw, roll) of the rotation at Time.
    int32_t RotationAt(int32_t Axis, double Time, int32_t Fallback) const;

    // Filled by the item when an event starts the transition.
    FVector FromPosition;
    FVector ToPosition;
    FRotator FromRotation;
    FRotator ToRotation;
};

class FHudAdditiveAnim final : public FHudAnimation
{
public:
    FHudAdditiveAnim* AsAdditive() override { return this; }
    // The offsets the animation adds after Elapsed seconds: each curve read
    // at the earlier of Elapsed and its own end, / 100, times its factor
    // (the rotation truncated to an integer).
    float PositionOffsetAt(int32_t Axis, double Elapsed) const;
    int32_t RotationOffsetAt(int32_t Axis, double Elapsed) const;

    float PositionFactors[3] = {1.0f, 1.0f, 1.0f};
    int32_t RotationFactors[3] = {1, 1, 1};
};

// Component Axis (0, 1, 2) of a vector and a rotator.
float& VectorAxis(FVector& V, int32_t Axis);
int32_t& RotatorAxis(FRotator& R, int32_t Axis);
