#pragma once
// How brightly a point is lit, computed from the level's light actors without
// rendering: the lights that may reach a viewer are gathered from the BSP
// leaves around it and the level's light list, those whose volume holds the
// point are kept, shadowed ones are dropped by a line check, and the rest add
// their luminance times brightness times attenuation. The AI weighs a pawn's
// visibility by it and the player's pawn keeps its own light value.

#include "core/Array.h"
#include "core/math/Color.h"
#include "core/math/ConvexVolume.h"
#include "core/math/Rotator.h"
#include "core/math/Vector.h"
#include "engine/PointRegion.h"

#include <cstdint>

class AActor;
class AZoneInfo;

// How a light spreads (the light kind byte of the actor).
enum ELightShape : uint8_t
{
    LS_Omni = 0,
    LS_Spot = 1,
    LS_Everywhere = 2,
    LS_Frustum = 3,
    LS_Box = 4,
    LS_HalfSpace = 5,
    LS_FrontBox = 6,
};

// A light's fields as the light level reads them.
struct FLightSource
{
    AActor* Actor = nullptr;
    FVector Location;
    FRotator Rotation;
    uint8_t LightType = 0;
    uint8_t LightShape = LS_Omni;
    float Brightness = 0.0f;
    FColor LightColor;
    float LightRadius = 0.0f;
    float InnerRadius = 0.0f; // 0: not used
    float OuterRadius = 0.0f; // 0: not used
    float LightCone = 0.0f;   // 255 units a right angle
    float LightInnerCone = 0.0f;
    float LightRange = 0.0f;
    float LightFocus = 1.0f;
    float LightFalloff = 0.0f;
    float LightWidth = 0.0f;
    float LightHeight = 0.0f;
    bool bLightShadows = false;
    bool bZoneOnly = false;
    uint8_t ZoneNumber = 0;
    const TArray<AZoneInfo*>* ZoneList = nullptr; // null or empty: every zone
};

// The one place that maps an actor's light fields onto the light level's.
FLightSource ReadLightSource(const AActor& Light);

// The light's unit direction (its rotation's X axis).
FVector LightDirection(const FLightSource& Light);
// (LightRadius + 1) * 25: the reach of the omni, spot and half-space shapes.
float LightRadiusReach(const FLightSource& Light);
// Fills the inward-facing volume of a frustum, box or front-box light; false
// for the other shapes.
bool BuildLightVolume(const FLightSource& Light, FConvexVolume& Volume);
// Whether the light may light a sphere in the viewer's zone.
bool LightReachesSphere(const FLightSource& Light, const FVector& Centre, float Radius, const FPointRegion& Zone);
// Whether the point lies in the light's volume (strictly inside for the
// volume shapes, within the radius reach for the others).
bool LightHoldsPoint(const FLightSource& Light, const FVector& Point);
// The attenuation of the light at a point, 0 to 1.
float LightAttenuationAt(const FLightSource& Light, const FVector& Point);
// The light's luminance times brightness, in the units of the light level
// (a white light of brightness 1 gives 1).
float LightLuminance(const FLightSource& Light);

// The lights that may reach the viewer: those of the BSP leaves its box
// touches (up to 255 distinct ones) and then those of the level's light list
// (or, when no view has filled it, the level's lit actors), most recently
// collected first.
void CollectLightsAroundActor(AActor* Viewer, TArray<AActor*>& Out);
// The summed light of the lights at the point; shadowed volume lights are
// left out (the viewer does not shadow itself when ShadowToggle is set).
float SumLightAtPoint(const FVector& Point, const TArray<AActor*>& Lights, AActor* Viewer, bool ShadowToggle);
// The light level at a point as the viewer's lights give it (0 without a
// viewer or with SkipGathering); Excluded is left out.
float ComputeLightLevelAtPoint(const FVector& Point, bool SkipGathering, AActor* Excluded, AActor* Viewer,
                               bool ShadowToggle);
