#include "hud/items/HudAnimations.h"

#include "core/Serializer.h"
#include "hud/items/HudMath.h"
#include "object/objects/StreamForms.h"
#include "render_base/curves/Curve.h"

namespace
{
// Curves hold percentages.
constexpr float Percent = 0.01f;
} // namespace

float FHudAnimation::CurveAt(const UCurve* Curve, double Time)
{
    return EvaluateHudCurve(Curve, float(Time));
}

float FHudAnimation::OpacityAt(double Time) const
{
    return HasOpacity() ? CurveAt(OpacityCurve, Time) * Percent : 1.0f;
}

void FHudAnimation::StreamReferences(FSerializer& Ar)
{
    ObjStream::TypedRef(Ar, OpacityCurve);
    for (int32_t Axis = 0; Axis < 3; ++Axis)
    {
        ObjStream::TypedRef(Ar, PositionCurves[Axis]);
        ObjStream::TypedRef(Ar, RotationCurves[Axis]);
    }
}

float FHudTransitionAnim::PositionAt(int32_t Axis, double Time, float Fallback) const
{
    if (!HasPosition(Axis))
        return Fallback;
    FVector From = FromPosition, To = ToPosition;
    const float A = VectorAxis(From, Axis), B = VectorAxis(To, Axis);
    return A + (B - A) * CurveAt(PositionCurves[Axis], Time) * Percent;
}

int32_t FHudTransitionAnim::RotationAt(int32_t Axis, double Time, int32_t Fallback) const
{
    if (!HasRotation(Axis))
        return Fallback;
    FRotator From = FromRotation, To = ToRotation;
    const int32_t A = RotatorAxis(From, Axis), B = RotatorAxis(To, Axis);
    return A + int32_t(float(B - A) * CurveAt(RotationCurves[Axis], Time) * Percent);
}

namespace
{
double ClampToCurveEnd(const UCurve* Curve, double Elapsed)
{
    const double End = double(HudCurveEndTime(Curve));
    return Elapsed < End ? Elapsed : End;
}
} // namespace

float FHudAdditiveAnim::PositionOffsetAt(int32_t Axis, double Elapsed) const
{
    const UCurve* Curve = PositionCurves[Axis];
    return CurveAt(Curve, ClampToCurveEnd(Curve, Elapsed)) * Percent * PositionFactors[Axis];
}

int32_t FHudAdditiveAnim::RotationOffsetAt(int32_t Axis, double Elapsed) const
{
    const UCurve* Curve = RotationCurves[Axis];
    return int32_t(CurveAt(Curve, ClampToCurveEnd(Curve, Elapsed)) * Percent * float(RotationFactors[Axis]));
}

float& VectorAxis(FVector& V, int32_t Axis)
{
    return Axis == 0 ? V.X : Axis == 1 ? V.Y : V.Z;
}

int32_t& RotatorAxis(FRotator& R, int32_t Axis)
{
    return Axis == 0 ? R.Pitch : Axis == 1 ? R.Yaw : R.Roll;
}
