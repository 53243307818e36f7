/*
 * Works out how strongly a point is lit by reading light actors into FLightSource copies and
 * narrowing them in stages. ComputeLightLevelAtPoint gathers the lights that can touch a sphere
 * around the viewer, keeps those that hold the point, and sums them after a line check for
 * shadows. Frustum, box and front-box lights are tested against six inward-facing planes, the
 * other shapes by distance. Nothing is cached between calls: volumes are rebuilt and actor fields
 * reread for each test.
 */
#include "physics/light/LightLevel.h"

#include "core/math/Box.h"
#include "engine/actor/Actor.h"
#include "engine/collision/CheckHit.h"
#include "engine/collision/CollisionHash.h"
#include "engine/collision/Primitive.h"
#include "engine/level/Level.h"
#include "engine/model/Model.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float ConeUnitsToRadians = 0.006159986f; // pi / 510
constexpr float InverseByte = 0.003921569f;
constexpr uint32_t LightFlag_OwnZoneOnly = 0x20;
constexpr uint32_t LightFlag_CastsShadows = 0x80;
constexpr int32_t MaxLeafLights = 255;
constexpr uint32_t ShadowTraceFlags = 16;

// Must list exactly the shapes that BuildLightVolume can fill: callers test this first, then use
// the volume without looking at the returned bool.
bool IsVolumeShape(uint8_t Shape)
{
    return Shape == LS_Frustum || Shape == LS_Box || Shape == LS_FrontBox;
}

// A radius field turned into a distance: 0 stays 0 (not used).
float RadiusDistance(float Value)
{
    // A field of 3 gives 100. Without the special case a field of 0 would give 25 instead of no
    // distance at all.
    return Value != 0.0f ? (Value + 1.0f) * 25.0f : 0.0f;
}

// Full strength between the inner and outer distance, a linear fall from the
// outer distance to the reach, nothing elsewhere.
float RangeAttenuation(float T, float Inner, float Outer, float Reach)
{
    // Points closer than Inner get nothing, so a nonzero inner distance leaves a dark core. With
    // Inner 0, Outer 100 and Reach 300, a point at 200 gets (300 - 200) / (300 - 100) = 0.5.
    if (Inner <= T && T <= Outer)
        return 1.0f;
    if (Outer < T && T <= Reach && Reach > Outer)
        return (Reach - T) / (Reach - Outer);
    return 0.0f;
}

void LightAxes(const FLightSource& Light, FVector& X, FVector& Y, FVector& Z)
{
    X = LightDirection(Light);
    const float Yaw = float(Light.Rotation.Yaw) * (6.2831855f / 65536.0f);
    // Y comes from the yaw alone, so it stays level and defined even when X points straight up or
    // down. Yaw 0 gives (0, 1, 0) and yaw 16384, a quarter turn, gives (-1, 0, 0). The roll has no
    // part in Y or Z.
    Y = FVector(-std::sin(Yaw), std::cos(Yaw), 0.0f);
    Z = FVector(X.Y * Y.Z - X.Z * Y.Y, X.Z * Y.X - X.X * Y.Z, X.X * Y.Y - X.Y * Y.X);
    const float ZLength = std::sqrt(Z.SizeSquared());
    if (ZLength > 0.0f)
        Z = Z * (1.0f / ZLength);
}

// The plane through A, B and C, turned to face Inside.
FPlane InwardPlane(const FVector& A, const FVector& B, const FVector& C, const FVector& Inside)
{
    const FVector U = B - A;
    const FVector V = C - A;
    FVector N(U.Y * V.Z - U.Z * V.Y, U.Z * V.X - U.X * V.Z, U.X * V.Y - U.Y * V.X);
    const float Length = std::sqrt(N.SizeSquared());
    // Three corners in a line leave N zero, and the plane then measures 0 for every point. A
    // strict inside test against such a plane fails everywhere.
    if (Length > 0.0f)
        N = N * (1.0f / Length);
    FPlane Plane(N, N | A);
    // The order of A, B and C does not matter, because the sign is settled here. Normal and
    // distance are negated together, which keeps the same plane and only swaps its faces.
    if (Plane.PlaneDot(Inside) < 0.0f)
        Plane = FPlane(N * -1.0f, -(N | A));
    return Plane;
}

// A volume along X from Near to Far (distances from Origin) whose half sizes
// grow linearly from (NearW, NearH) to (FarW, FarH).
void FillVolume(FConvexVolume& Volume, const FVector& Origin, const FVector& X, const FVector& Y, const FVector& Z,
                float Near, float Far, float NearW, float NearH, float FarW, float FarH)
{
    const float Depth[2] = {Near, Far};
    const float W[2] = {NearW, FarW};
    const float H[2] = {NearH, FarH};
    // Corner order: the near/far bit lowest, then the sides.
    const float Sides[4][2] = {{1.0f, 1.0f}, {-1.0f, 1.0f}, {-1.0f, -1.0f}, {1.0f, -1.0f}};
    // Even indices are near corners and odd ones far: Side 2 with End 1 writes Corners[5], the far
    // corner at (-W, -H). The plane building below depends on this layout.
    for (int32_t Side = 0; Side < 4; ++Side)
        for (int32_t End = 0; End < 2; ++End)
            Volume.Corners[Side * 2 + End] =
                Origin + X * Depth[End] + Y * (Sides[Side][0] * W[End]) + Z * (Sides[Side][1] * H[End]);
    // The mean of the corners lies within the convex volume, so it serves both as the centre of
    // the bounding sphere and as the point that the planes are turned to face.
    FVector Centre;
    for (const FVector& Corner : Volume.Corners)
        Centre = Centre + Corner * 0.125f;
    float Radius = 0.0f;
    for (const FVector& Corner : Volume.Corners)
        Radius = std::max(Radius, std::sqrt((Corner - Centre).SizeSquared()));
    Volume.Bounds = FSphere(Centre, Radius);
    const FVector* C = Volume.Corners;
    Volume.Planes[0] = InwardPlane(C[0], C[2], C[4], Centre); // near
    Volume.Planes[1] = InwardPlane(C[1], C[3], C[5], Centre); // far
    for (int32_t Side = 0; Side < 4; ++Side)
    {
        // Each side plane takes one near-far edge and the near corner of the next side; the last
        // side wraps round and uses corners 6, 7 and 0. If the near face has shrunk to a point,
        // the first and third corners coincide and the normal comes out zero.
        const int32_t Next = (Side + 1) % 4;
        Volume.Planes[2 + Side] = InwardPlane(C[Side * 2], C[Side * 2 + 1], C[Next * 2], Centre);
    }
}

bool ZoneFilterPasses(const FLightSource& Light, const FPointRegion& Zone)
{
    // The own-zone flag takes precedence: when it is set, the zone list is not consulted.
    if (Light.bZoneOnly)
        return Zone.ZoneNumber == Light.ZoneNumber;
    if (!Light.ZoneList || Light.ZoneList->Num() == 0)
        return true;
    for (AZoneInfo* Listed : *Light.ZoneList)
        if (Listed == Zone.Zone)
            return true;
    return false;
}

// This is an overlap test, not containment: the sphere is refused only when it lies wholly behind
// one plane. A large sphere near an edge can pass while still outside, which suits a coarse
// gather. With radius 0 it becomes a strict inside test for the centre.
bool SphereInsideVolume(const FConvexVolume& Volume, const FVector& Centre, float Radius)
{
    for (const FPlane& Plane : Volume.Planes)
        if (Plane.PlaneDot(Centre) <= -Radius)
            return false;
    return true;
}

void AddUnique(TArray<AActor*>& List, AActor* Actor)
{
    for (AActor* Known : List)
        if (Known == Actor)
            return;
    List.AddItem(Actor);
}
} // namespace

FLightSource ReadLightSource(const AActor& Light)
{
    // The light module carries type, colour, brightness (the multiplier),
    // radius and flags; the render's shape fields the kind, the radii and the
    // cones; the volume shapes' reach and half extents are the projected
    // lighting module's range, width and height.
    FLightSource Source;
    // The const is dropped only to fill the pointer field; nothing is written through it here.
    // Focus, falloff and zone list are not assigned and keep their defaults of 1, 0 and null, so a
    // frustum read this way has parallel sides and the own-zone flag is the only zone filter.
    Source.Actor = const_cast<AActor*>(&Light);
    Source.Location = Light.msPosition.Location;
    Source.Rotation = Light.msPosition.Rotation;
    Source.LightType = Light.msLight.LightType;
    Source.LightShape = Light.LightShape.LightKind;
    Source.Brightness = Light.msLight.LightMultiplier;
    Source.LightColor = Light.msLight.LightColor;
    Source.LightRadius = Light.msLight.LightRadius;
    Source.InnerRadius = Light.LightShape.MinRadius;
    Source.OuterRadius = Light.LightShape.FalloffStartRadius;
    Source.LightCone = Light.LightShape.OuterCone;
    Source.LightInnerCone = Light.LightShape.InnerCone;
    Source.LightRange = Light.msUmbrallLighting.UmbrallRange;
    Source.LightWidth = Light.msUmbrallLighting.SpotWidth;
    Source.LightHeight = Light.msUmbrallLighting.SpotHeight;
    Source.bLightShadows = (Light.msLight.LightFlags & LightFlag_CastsShadows) != 0;
    Source.bZoneOnly = (Light.msLight.LightFlags & LightFlag_OwnZoneOnly) != 0;
    Source.ZoneNumber = Light.msPosition.ZoneRegion.ZoneNumber;
    return Source;
}

FVector LightDirection(const FLightSource& Light)
{
    return RotatorToDirection(Light.Rotation);
}

float LightRadiusReach(const FLightSource& Light)
{
    // Zero is not special here, unlike in RadiusDistance: a radius of 0 still reaches 25, and 7
    // reaches 200.
    return (Light.LightRadius + 1.0f) * 25.0f;
}

bool BuildLightVolume(const FLightSource& Light, FConvexVolume& Volume)
{
    FVector X, Y, Z;
    LightAxes(Light, X, Y, Z);
    const FVector& S = Light.Location;
    const float Range = Light.LightRange;
    switch (Light.LightShape)
    {
    case LS_Frustum:
    {
        float R = Light.LightFocus;
        // The threshold keeps 1 - R away from zero. From 0.99 up the apex would be very far off,
        // so the sides are made parallel instead.
        if (R < 0.99f)
        {
            // R is the near opening as a fraction of the far one, and A the distance that puts the
            // apex where the sides meet. With R 0.5 and Range 1000, A is 1000: the near face sits
            // at the light with half the width, and the far face is 2000 from the apex, 1000 in
            // front of the light.
            R = std::max(R, 0.0f);
            // Focus 0 puts the apex on the light: a volume of no opening
            // that holds no point.
            const float A = R * Range / (1.0f - R);
            const FVector Apex = S - X * A;
            FillVolume(Volume, Apex, X, Y, Z, A, A + Range, R * Light.LightWidth, R * Light.LightHeight,
                       Light.LightWidth, Light.LightHeight);
        }
        else
            FillVolume(Volume, S, X, Y, Z, 0.0f, Range, Light.LightWidth, Light.LightHeight, Light.LightWidth,
                       Light.LightHeight);
        return true;
    }
    // A cube of side 2 * Range centred on the light and turned with it; width and height are not
    // used. The front box below keeps only the half ahead of the light.
    case LS_Box: FillVolume(Volume, S, X, Y, Z, -Range, Range, Range, Range, Range, Range); return true;
    case LS_FrontBox: FillVolume(Volume, S, X, Y, Z, 0.0f, Range, Range, Range, Range, Range); return true;
    default: return false;
    }
}

bool LightReachesSphere(const FLightSource& Light, const FVector& Centre, float Radius, const FPointRegion& Zone)
{
    // A brightness of exactly zero is refused, but a negative one passes and can lower the sum
    // later.
    if (Light.LightType == 0 || Light.Brightness == 0.0f || !ZoneFilterPasses(Light, Zone))
        return false;
    if (IsVolumeShape(Light.LightShape))
    {
        FConvexVolume Volume;
        BuildLightVolume(Light, Volume);
        return SphereInsideVolume(Volume, Centre, Radius);
    }
    if (Light.LightShape == LS_Everywhere)
        return true;
    // Spot cones and the facing of half-space lights are ignored at this stage; LightAttenuationAt
    // applies them for the point itself.
    return std::sqrt((Centre - Light.Location).SizeSquared()) <= LightRadiusReach(Light) + Radius;
}

bool LightHoldsPoint(const FLightSource& Light, const FVector& Point)
{
    if (IsVolumeShape(Light.LightShape))
    {
        FConvexVolume Volume;
        BuildLightVolume(Light, Volume);
        return IsPointInsideFrustum(Volume, Point);
    }
    const float Reach = LightRadiusReach(Light);
    // Comparing squares saves the root. LS_Everywhere lands here too, so ComputeLightLevelAtPoint
    // counts such a light only within its radius reach.
    return (Point - Light.Location).SizeSquared() <= Reach * Reach;
}

float LightAttenuationAt(const FLightSource& Light, const FVector& P)
{
    const FVector& S = Light.Location;
    const float F = IsVolumeShape(Light.LightShape) ? Light.LightRange : LightRadiusReach(Light);
    const float A = RadiusDistance(Light.InnerRadius);
    const float B = RadiusDistance(Light.OuterRadius);
    const float T = std::sqrt((P - S).SizeSquared());
    const FVector D = LightDirection(Light);
    switch (Light.LightShape)
    {
    // A box light still fades by straight distance, so the corners of its cube, which lie further
    // away than Range, get nothing.
    case LS_Omni:
    case LS_Box: return RangeAttenuation(T, A, B, F);
    case LS_Everywhere: return 1.0f;
    case LS_Spot:
    {
        // The negated comparisons also send NaN to 0. With a non-negative inner distance, T > A
        // keeps T above zero for the division by T further down.
        if (!(F - T > 0.0f) || !(T > A))
            return 0.0f;
        float C = 1.0f;
        if (T > B)
        {
            C = F > B ? (F - T) / (F - B) : 0.0f;
            if (!(C > 0.0f))
                return 0.0f;
        }
        const float Along = D | (P - S);
        if (!(Along > 0.0f))
            return 0.0f;
        // The blend runs over cosines, not angles. With an outer cone of 255 and an inner cone of
        // 0, E is about 0 and Span about 1, so a point 60 degrees off the axis has Along / T = 0.5
        // and gets half strength.
        const float E = std::cos(Light.LightCone * ConeUnitsToRadians);
        const float Span = std::cos(Light.LightInnerCone * ConeUnitsToRadians) - E;
        // Equal cones: a hard edge instead of a division by zero.
        const float G = Span != 0.0f ? (Along / T - E) / Span : (Along / T - E >= 0.0f ? 1.0f : -1.0f);
        return G < 0.0f ? 0.0f : std::min(G, 1.0f) * C;
    }
    case LS_Frustum:
    {
        if (!LightHoldsPoint(Light, P))
            return 0.0f;
        float R = Light.LightFocus;
        const float Range = Light.LightRange;
        FVector Origin = S;
        float A2 = A, B2 = B, E = Range;
        // The threshold and apex formula must match those in BuildLightVolume, or the fade would
        // no longer line up with the planes. All distances are shifted to start at the apex and
        // are measured along the axis, not radially.
        if (R < 0.99f)
        {
            R = std::max(R, 0.0f);
            const float Apex = R * Range / (1.0f - R);
            Origin = S - D * Apex;
            A2 = A + Apex;
            B2 = B + Apex;
            E = Range + Apex;
        }
        const float G = D | (P - Origin);
        const float Falloff = std::clamp(Light.LightFalloff, 0.0f, 0.99f);
        // H is where the fade would reach zero, set so that the strength left at E equals Falloff.
        // With E 1000, B2 200 and Falloff 0.5, H is 1800, and at G = 1000 the result is 800 / 1600
        // = 0.5. The clamp to 0.99 keeps the divisor above zero.
        const float H = (E - B2 * Falloff) / (1.0f - Falloff);
        if (!(G > A2) || H == B2)
            return 0.0f;
        return std::clamp((H - G) / (H - B2), 0.0f, 1.0f);
    }
    case LS_HalfSpace:
    case LS_FrontBox:
        // The product is negative only for points ahead of the light; a point exactly on the
        // dividing plane gets nothing.
        if (!((D | (S - P)) < 0.0f))
            return 0.0f;
        return RangeAttenuation(T, A, B, F);
    default: return 0.0f;
    }
}

float LightLuminance(const FLightSource& Light)
{
    const FColor& C = Light.LightColor;
    // A pure red light (R 255) of brightness 2 gives 0.299 * 255 * 2 / 255 = 0.598.
    return (0.114f * float(C.B) + 0.587f * float(C.G) + 0.299f * float(C.R)) * Light.Brightness * InverseByte;
}

void CollectLightsAroundActor(AActor* Viewer, TArray<AActor*>& Out)
{
    if (!Viewer)
        return;
    UPrimitive* Primitive = Viewer->GetPrimitive();
    const FBox Box = Primitive ? Primitive->GetCollisionBoundingBox(Viewer)
                               : FBox(Viewer->msPosition.Location, Viewer->msPosition.Location);
    FVector Centre, HalfSize;
    Box.CenterAndHalfSize(Centre, HalfSize);
    // Half the box's diagonal, so the sphere encloses the whole box: half sizes 3, 4 and 12 give
    // 13. A viewer without a primitive is treated as a point with radius 0.
    const float Radius = std::sqrt(HalfSize.SizeSquared());
    const FPointRegion& Zone = Viewer->msPosition.ZoneRegion;
    ULevel* Level = Viewer->OwningLevel;

    // Each collected light goes to the head of the list.
    TArray<AActor*> Collected;
    UModel* Model = Level ? Cast<UModel>(Level->Model) : nullptr;
    if (Model)
    {
        TArray<int32_t> Leaves;
        Model->FindLeavesTouchingBox(Box, Leaves, false);
        int32_t Distinct = 0;
        for (int32_t Leaf : Leaves)
        {
            if (Leaf < 0 || Leaf >= Model->Leaves.Num())
                continue;
            // LightActors holds runs of lights ended by a null entry, and LeafLink is where the
            // leaf's run starts. A negative link means an empty run.
            for (int32_t Link = Model->Leaves[Leaf].LeafLink;
                 Link >= 0 && Link < Model->LightActors.Num() && Model->LightActors[Link]; ++Link)
            {
                AActor* Light = Model->LightActors[Link];
                if (!LightReachesSphere(ReadLightSource(*Light), Centre, Radius, Zone))
                    continue;
                bool Known = false;
                for (AActor* Seen : Collected)
                    Known = Known || Seen == Light;
                // One light can be listed by several leaves, so repeats are dropped here. At the
                // cap the remaining leaf lights are passed over; lights from the level's own list
                // do not count towards it.
                if (Known || Distinct >= MaxLeafLights)
                    continue;
                Collected.AddItem(Light);
                ++Distinct;
            }
        }
    }
    if (Level && Level->LightList.Num() > 0)
    {
        // These are not compared with the leaf lights, so the same actor can appear twice in the
        // output. ComputeLightLevelAtPoint removes the repeats; another caller has to allow for
        // them.
        for (AActor* Light : Level->LightList)
            if (Light && LightReachesSphere(ReadLightSource(*Light), Centre, Radius, Zone))
                Collected.AddItem(Light);
    }
    else if (Level)
    {
        // Only a view fills the light list: a level nobody watches (a
        // dedicated server) takes its lamps from its actors, or its AI would
        // see nothing lit at all.
        FLevelActorLists& Lists = Level->Actors;
        FListIterationLock Lock(Lists, ActorList_All);
        for (AActor* Light : Lists[ActorList_All].Actors)
            if (Light && Light != Viewer && Light->msLight.LightType != 0 &&
                LightReachesSphere(ReadLightSource(*Light), Centre, Radius, Zone))
                Collected.AddItem(Light);
    }
    // Out is appended to, not cleared.
    for (int32_t Index = Collected.Num() - 1; Index >= 0; --Index)
        Out.AddItem(Collected[Index]);
}

float SumLightAtPoint(const FVector& Point, const TArray<AActor*>& Lights, AActor* Viewer, bool ShadowToggle)
{
    float Total = 0.0f;
    // Without a viewer, level or collision hash no shadow test can run, and shadowing lights count
    // as unobstructed.
    FCollisionHash* Hash = Viewer && Viewer->OwningLevel ? Viewer->OwningLevel->CollisionHash : nullptr;
    for (AActor* Actor : Lights)
    {
        if (!Actor)
            continue;
        const FLightSource Light = ReadLightSource(*Actor);
        // Only volume shapes are traced; the shadow flag on an omni or spot light has no effect
        // here.
        if (IsVolumeShape(Light.LightShape) && Light.bLightShadows && Hash)
        {
            // The viewer's own body never shadows the point when asked so.
            FCheckHit Hit;
            if (Hash->LineCheck(ShadowToggle ? Viewer : nullptr, Hit, 1, Light.Location, Point - Light.Location,
                                ShadowTraceFlags, 0, 0))
                continue;
        }
        Total += LightLuminance(Light) * LightAttenuationAt(Light, Point);
    }
    // Lights of negative brightness subtract, so the sum is floored at zero. There is no upper
    // limit: several bright lights can exceed 1.
    return std::max(Total, 0.0f);
}

float ComputeLightLevelAtPoint(const FVector& Point, bool SkipGathering, AActor* Excluded, AActor* Viewer,
                               bool ShadowToggle)
{
    if (!Viewer || SkipGathering)
        return 0.0f;
    TArray<AActor*> Gathered;
    CollectLightsAroundActor(Viewer, Gathered);
    TArray<AActor*> Kept;
    // Testing the point before summing spares line checks for lights that cannot contribute, and
    // AddUnique stops a light found through both a leaf and the level's list from counting twice.
    for (AActor* Light : Gathered)
        if (Light && Light != Excluded && LightHoldsPoint(ReadLightSource(*Light), Point))
            AddUnique(Kept, Light);
    return SumLightAtPoint(Point, Kept, Viewer, ShadowToggle);
}
