/*
 * Turns a light actor's properties into a record with precomputed ranges and cone terms, then
 * evaluates that record at a point. SetFromActor must run before any evaluation, which the
 * constructor sees to; later changes to the actor reach the stored fields only through another
 * call. AttenuationAt weighs distance and surface angle, ColourAt works without a surface normal,
 * and UpdateImportance ranks the light against a bounding sphere. They branch on the stored Kind,
 * and the stored reciprocals may be infinite, so they are applied through ClampedRangeFactor.
 */
#include "render/scene/LightInfo.h"

#include "core/math/Coords.h"

#include <algorithm>
#include <cmath>
#include <limits>

float GRenderLightScale = 1.0f / 1024.0f;

namespace
{
constexpr float InverseByte = 0.003921569f;

// 1 / Range, +infinity for a range of 0 (no division by zero: the caller's
// float traps stay quiet).
float SafeInverse(float Range)
{
    if (Range == 0.0f)
        return std::numeric_limits<float>::infinity();
    return 1.0f / Range;
}

float Clamp01(float Value)
{
    return std::clamp(Value, 0.0f, 1.0f);
}
} // namespace

float ClampedRangeFactor(float Value, float Inverse)
{
    // The negated test also sends NaN to 0, and it keeps a Value of 0 away from an infinite
    // Inverse, where the product would be NaN.
    if (!(Value > 0.0f))
        return 0.0f;
    if (std::isinf(Inverse))
        return Inverse > 0.0f ? 1.0f : 0.0f;
    return Clamp01(Value * Inverse);
}

FLightInfo::FLightInfo(AActor* InActor) : Actor(InActor)
{
    Flags &= ~LIF_PassBits;
    Fade = 1.0f;
    CosOuterCone = 0.0f;
    InvConeRange = 0.0f;
    Revision = -1;
    SetFromActor();
}

void FLightInfo::SetFromActor()
{
    if (!Actor)
        return;
    const FLightModule& Light = Actor->msLight;
    const FLightShapeFields& Shape = Actor->LightShape;
    Kind = Shape.LightKind;

    FilledLightScale = GRenderLightScale;
    // Colour bytes become fractions of 1 before scaling: with a multiplier of 2 and a light scale
    // of 1/1024, a channel of 255 gives about 2/1024.
    const float K = Light.LightMultiplier * GRenderLightScale * InverseByte;
    Color = FPlane(K * float(Light.LightColor.R), K * float(Light.LightColor.G), K * float(Light.LightColor.B),
                   K * 0.5f);
    Position = Actor->msPosition.Location;

    // A radius property of 7 gives 200 units. The two inner radii keep 0 as 0 instead of becoming
    // 25, so 0 means no dark core and a fall-off that starts at the light itself.
    Radius = (Light.LightRadius + 1.0f) * 25.0f;
    MinRadius = Shape.MinRadius != 0.0f ? (Shape.MinRadius + 1.0f) * 25.0f : 0.0f;
    FalloffStart = Shape.FalloffStartRadius != 0.0f ? (Shape.FalloffStartRadius + 1.0f) * 25.0f : 0.0f;
    InvFalloffLength = SafeInverse(Radius - FalloffStart);

    // Point lights keep whatever Direction held; none of the evaluations reads it for that kind.
    if (Kind != LK_Point)
    {
        const FCoords Unit(FVector(0.0f, 0.0f, 0.0f), FVector(1.0f, 0.0f, 0.0f), FVector(0.0f, 1.0f, 0.0f),
                           FVector(0.0f, 0.0f, 1.0f));
        Direction = Unit.RotatedBy(Actor->msPosition.Rotation).XAxis;
    }
    if (Kind == LK_Spot)
    {
        CosOuterCone = std::cos(Shape.OuterCone * LightConeUnitsToRadians);
        InvConeRange = SafeInverse(std::cos(Shape.InnerCone * LightConeUnitsToRadians) - CosOuterCone);
    }
    Fade = 1.0f;

    // A dynamic light is not marked as changed static, so at most one of the two bits is set. The
    // other bits survive a refill: 0x81 becomes 0x82 when a dynamic light turns static and
    // changed.
    const bool Dynamic = (Light.LightFlags & LF_DynamicLight) != 0 || IsDynamicLightKind(Kind);
    const bool Changed = !Dynamic && ((Light.LightFlags & LF_LightChanged) != 0 || Actor->IsBeingDeleted());
    Flags = (Flags & ~(LIF_Dynamic | LIF_ChangedStatic)) | (Dynamic ? LIF_Dynamic : 0u) |
            (Changed ? LIF_ChangedStatic : 0u);
    Revision = Actor->RenderStamp;
}

float FLightInfo::DistanceFactor(float Distance) const
{
    if (Distance <= MinRadius)
        return 0.0f;
    if (Distance <= FalloffStart)
        return 1.0f;
    // Radius > Distance > FalloffStart here unless the light is past its
    // radius, which the clamp sends to 0; equal radii never reach the division.
    if (Distance >= Radius)
        return 0.0f;
    return Clamp01((Radius - Distance) / (Radius - FalloffStart));
}

float FLightInfo::AttenuationAt(const FVector& Point, const FVector& Normal) const
{
    if (Kind == LK_Directional)
    {
        const float D = Direction | Normal;
        // Only surfaces facing the light get any, up to 2 for a unit normal met head-on.
        return D < 0.0f ? -2.0f * D : 0.0f;
    }
    const FVector Source = Kind == LK_DynamicFrustum && IsShadowRecord()
                               ? static_cast<const FShadowLightInfo*>(this)->SecondPosition
                               : Position;
    const FVector L = Source - Point;
    const float Distance = std::sqrt(L.SizeSquared());
    const float M = DistanceFactor(Distance);
    // A point at the light itself (distance 0) has M = 0: no division.
    if (M <= 0.0f)
        return 0.0f;
    // The absolute value lights both sides of the surface, unlike the directional case.
    const float Facing = std::fabs(L | Normal) / Distance * M;
    if (Kind == LK_Spot)
    {
        if (Facing <= 0.0f)
            return 0.0f;
        // L points towards the light, so it is negated to measure along the beam; C / Distance is
        // then the cosine compared with the outer cone.
        const float C = Direction | (FVector(0.0f, 0.0f, 0.0f) - L);
        if (C <= 0.0f)
            return 0.0f;
        return ClampedRangeFactor(C / Distance - CosOuterCone, InvConeRange) * Facing;
    }
    if (Kind == LK_DynamicFrustum || Kind == LK_Hemisphere || Kind == LK_DynamicHemisphere)
    {
        if ((Direction | L) >= 0.0f)
            return 0.0f;
    }
    return Facing;
}

FPlane FLightInfo::ColourAt(const FVector& Point) const
{
    const auto Scaled = [this](float F) { return FPlane(Color.X * F, Color.Y * F, Color.Z * F, 0.0f); };
    const FPlane Zero(0.0f, 0.0f, 0.0f, 0.0f);
    const auto PointFactor = [this](float Distance) -> float
    {
        if (Distance <= MinRadius)
            return 0.0f;
        // FalloffStart needs no test of its own: nearer than that the product exceeds 1 and is
        // clamped.
        return ClampedRangeFactor(Radius - Distance, InvFalloffLength);
    };

    switch (Kind)
    {
    case LK_Point:
    case LK_DynamicPoint:
        return Scaled(PointFactor(std::sqrt((Position - Point).SizeSquared())));
    case LK_Spot:
    {
        const float Distance = std::sqrt((Position - Point).SizeSquared());
        const float M = PointFactor(Distance);
        if (M <= 0.0f)
            return Zero;
        const float C = Direction | (Point - Position);
        if (C <= 0.0f)
            return Zero;
        return Scaled(ClampedRangeFactor(C / Distance - CosOuterCone, InvConeRange) * M);
    }
    case LK_Directional:
        return Color;
    case LK_DynamicFrustum:
    {
        if (!IsShadowRecord())
            return Zero;
        const FShadowLightInfo& Shadow = *static_cast<const FShadowLightInfo*>(this);
        if (!IsPointInsideFrustum(Shadow.LightVolume, Point))
            return Zero;
        // Depth along the light's direction replaces distance here, so MinRadius and the fall-off
        // cut flat slices through the frustum.
        const float C = Direction | (Point - Shadow.SecondPosition);
        if (C <= MinRadius)
            return Zero;
        const float F = ClampedRangeFactor(Shadow.FrustumDepth - C, InvFalloffLength);
        if (F <= 0.0f)
            return Zero;
        return Scaled(F);
    }
    case LK_Hemisphere:
    case LK_DynamicHemisphere:
        if (!((Direction | (Position - Point)) < 0.0f))
            return Zero;
        return Scaled(PointFactor(std::sqrt((Position - Point).SizeSquared())));
    default:
        return Zero;
    }
}

void FLightInfo::UpdateImportance(const FVector& Point, float SphereRadius)
{
    if (Kind == LK_Directional)
    {
        // The largest value the clamp at the end allows, so no other light can outrank a
        // directional one.
        Importance = 2147483646;
        return;
    }
    const FVector ToPoint = Point - Position;
    const float DistanceSquared = ToPoint.SizeSquared();
    if (Kind == LK_Spot)
    {
        const float Length = std::sqrt(DistanceSquared);
        const FVector V = Length > 0.0f ? ToPoint * (1.0f / Length) : FVector(0.0f, 0.0f, 0.0f);
        const float D = Direction | V;
        const float OuterCone = Actor ? Actor->LightShape.OuterCone : 0.0f;
        if (D <= 0.0f || D <= std::cos(OuterCone * LightConeUnitsToRadians))
        {
            Importance = 0;
            return;
        }
    }
    if (Kind == LK_Hemisphere && (Direction | (Position - Point)) >= 0.0f)
    {
        Importance = 0;
        return;
    }
    const float Reach = Radius + SphereRadius;
    const float Brightness = Actor ? Actor->msLight.LightMultiplier : 0.0f;
    if (!(Reach * Reach > 0.0f))
    {
        // No reach at all: nothing can be lit (and no division by zero).
        Importance = 0;
        return;
    }
    // Falls with the squared distance: Radius 200, sphere radius 50, distance 125 and brightness 1
    // give (1 - 0.25) * 1024 = 768. Beyond the reach a positive brightness gives a negative value,
    // which counts as not lit.
    const double X = (1.0 - double(DistanceSquared) / (double(Reach) * double(Reach))) * double(Brightness) * 1024.0;
    const double Rounded = std::floor(X + 0.5);
    // Only NaN differs from itself; converting it to an integer would be undefined.
    if (!(Rounded == Rounded))
        Importance = 0;
    else
        Importance = int32_t(std::clamp(Rounded, -2147483648.0, 2147483646.0));
}
