#pragma once
// Light records: what the renderer knows of a light actor. Every consumer
// (the scene passes, the per-actor light lists, light maps, mesh vertex
// lighting) reads the record, never the actor's light properties. A record
// hangs on its actor (AActor::LightRecord) and is refilled whenever the
// actor's render stamp moves on (GetActorLightRecord, ActorRecords.h).
//
// Evaluations never produce NaN: a point at the light's own position gets
// no light, and an infinite fall-off or cone range (equal radii, equal
// cones) acts as a hard edge instead of multiplying zero by infinity.

#include "core/Array.h"
#include "core/math/ConvexVolume.h"
#include "core/math/Matrix.h"
#include "core/math/Vector.h"
#include "engine/actor/Actor.h"

#include <cstdint>

class FActorRenderRecord;
class FShadowSceneNode;

enum ELightKind : uint8_t
{
    LK_Point = 0,
    LK_Spot = 1,
    LK_Directional = 2,
    LK_DynamicFrustum = 3,
    LK_DynamicPoint = 4,
    LK_Hemisphere = 5,
    LK_DynamicHemisphere = 6,
};

// The kinds never baked into light maps, with the extended record.
constexpr bool IsDynamicLightKind(uint8_t Kind)
{
    return Kind == LK_DynamicFrustum || Kind == LK_DynamicPoint || Kind == LK_DynamicHemisphere;
}

// Record flag bits; bits 2-8 belong to the scene passes.
inline constexpr uint32_t LIF_Dynamic = 0x1;
inline constexpr uint32_t LIF_ChangedStatic = 0x2;
inline constexpr uint32_t LIF_PassBits = 0x1FC;

// 255 cone units are a quarter turn.
inline constexpr float LightConeUnitsToRadians = 0.006159986f;

// The render device's light scale (it starts at 1/1024; the device's scene
// pass updates it). Records filled afterwards use the new value.
extern float GRenderLightScale;

class FLightInfo : public FActorLightRecord
{
public:
    explicit FLightInfo(AActor* InActor);
    ~FLightInfo() override = default;

    // Refills every field from Actor.
    void SetFromActor();
    // The light's strength on a surface element at Point with Normal.
    float AttenuationAt(const FVector& Point, const FVector& Normal) const;
    // The light's colour at Point (alpha 0 except for directional lights).
    FPlane ColourAt(const FVector& Point) const;
    // Writes Importance for a bounding sphere; below 1 means not lit.
    void UpdateImportance(const FVector& Point, float SphereRadius);

    virtual bool IsShadowRecord() const { return false; }

    AActor* Actor = nullptr;
    int32_t Revision = -1;
    uint8_t Kind = LK_Point; // the actor's light kind when last filled
    FPlane Color;
    FVector Position;
    FVector Direction;
    float MinRadius = 0.0f;
    float FalloffStart = 0.0f;
    float Radius = 0.0f;
    float InvFalloffLength = 0.0f;
    float CosOuterCone = 0.0f;
    float InvConeRange = 0.0f;
    uint32_t Flags = 0;
    int32_t Importance = 0;
    float Fade = 1.0f;
    float DistanceFade = 0.0f;
    // The light scale the colour was filled with: a record filled before the
    // device's scale changed is filled again.
    float FilledLightScale = 0.0f;
    // The deferred light collection's mark: the collection pass that last
    // tested the light and what it found (its checks that do not depend on
    // the leaf run once per pass).
    uint32_t CollectPass = 0;
    uint8_t CollectState = 0;

protected:
    // The shared distance factor of the attenuation: 0 inside MinRadius, 1 up
    // to FalloffStart, then linear to 0 at Radius.
    float DistanceFactor(float Distance) const;
};

// The extended record of the dynamic kinds (3, 4 and 6). A frustum light
// also has the near plane's point, the frustum depth and six inward planes.
class FShadowLightInfo : public FLightInfo
{
public:
    explicit FShadowLightInfo(AActor* InActor) : FLightInfo(InActor) {}
    // A slot this record owns forgets it.
    ~FShadowLightInfo() override;
    bool IsShadowRecord() const override { return true; }

    FVector SecondPosition;
    float FrustumDepth = 0.0f;
    FConvexVolume LightVolume;
    int32_t ShadowSlot = -1;
    // -1: not drawn this frame; else its place among the drawn lights.
    int32_t VisibleIndex = -1;
    // How strong its shadow is at the view's distance.
    float ShadowFade = 0.0f;
    // The zones the light reaches (the shadow render's zone list; face 0's).
    TArray<int32_t> LightZones;

    // The shadow view of the frame (ComputeShadowMatrices): the bounding
    // sphere's centre (its radius is Radius), the eye and its axes (forward,
    // right, up), the depth range, the used part of the shadow texture and
    // the matrices of the view, its projection, the texture lookup (with the
    // device's bias) and the lookup of the used sub-rectangle.
    FVector BoundCentre;
    FVector ShadowOrigin;
    FVector ShadowAxes[3];
    float NearDistance = 0.0f;
    float FarDistance = 0.0f;
    float DepthScale = 0.0f;
    int32_t ShadowViewport[2] = {0, 0};
    float ShadowUVScale[2] = {1.0f, 1.0f};
    FMatrix LightView = IdentityMatrix;
    FMatrix LightProjection = IdentityMatrix;
    FMatrix ShadowTextureMatrix = IdentityMatrix;
    FMatrix ShadowLookupMatrix = IdentityMatrix;
    // The shadow view the last shadow map render built (frame memory: valid
    // during the frame that built it only).
    FShadowSceneNode* ShadowNode = nullptr;

    // What a full shadow render saw, per face (face 1: the second face of a
    // two-sided light), so that later frames draw only these. Records come
    // first by static actors (their count kept); Generation is the record
    // release count when they were taken: a record freed since makes the
    // lists stale.
    struct FFaceLists
    {
        TArray<int32_t> Leaves;
        TArray<int32_t> Nodes;
        TArray<FActorRenderRecord*> StaticMeshes;
        int32_t StaticMeshStaticCount = 0;
        TArray<FActorRenderRecord*> Casters;
        int32_t CasterStaticCount = 0;
        TArray<int32_t> Zones;
        uint64_t Generation = 0;
    };
    FFaceLists Faces[2];
};

// Shadow record flag bits (FLightInfo::Flags) of the frame's light choice.
// The projection of a shadow record: bit 3 alone orthographic around the
// light (depth scale 0.5, two faces), bits 2 and 3 orthographic with depth
// scale 1, bit 2 alone a parallel box, neither a perspective frustum. Bit 3
// also marks the record directional for the pass sequence.
inline constexpr uint32_t SLF_Parallel = 0x4;
inline constexpr uint32_t SLF_Directional = 0x8;
inline constexpr uint32_t SLF_Listed = 0x10;
// Also: the cached face lists of a full shadow render are valid.
inline constexpr uint32_t SLF_ZoneRestricted = 0x20;
inline constexpr uint32_t SLF_ViewTested = 0x40;
inline constexpr uint32_t SLF_InView = 0x80;
inline constexpr uint32_t SLF_ShadowMap = 0x100;

// (Value) × Inverse clamped to [0, 1], where Inverse may be +infinity
// (a zero-length range): then any positive value gives 1, never NaN.
float ClampedRangeFactor(float Value, float Inverse);
