#pragma once
// Two short-lived visual effects a gun leaves behind: the tracer of a shot
// (a stretched mesh from the muzzle to the impact that spins, thins and fades
// within 2.5 s) and the shaft of light where a shot pierced a surface (its
// intensity follows the lights around it; close rays share the first one's
// intensity, and a ray fades 15 s after it was set up unless others lean on
// it). Each keeps private copies of its mesh's materials so fading one trace
// leaves the others alone.

#include "engine/actor/Actor.h"
#include "object/objects/NativeTables.h"

#include <cstdint>

// AFireTrace::TraceFlags.
inline constexpr uint32_t TraceFlag_Active = 0x1;
// ALightRay::RayFlags and RefreshFlags.
inline constexpr uint32_t RayFlag_Leader = 0x1;
inline constexpr uint32_t RayRefresh_Due = 0x1;

// Seconds a tracer lives, and when its fade begins.
inline constexpr float TraceLifeSeconds = 2.5f;
inline constexpr float TraceFadeStartSeconds = 1.8f;
// Seconds a light ray lives without followers, and how long its fade lasts.
inline constexpr float RayLifeSeconds = 15.0f;
inline constexpr float RayFadeSeconds = 0.5f;
// Rays closer than this squared distance lean on the same leader.
inline constexpr float RayShareSquaredDistance = 30000.0f;

class AFireTrace : public AActor
{
    MG_DECLARE_CLASS(AFireTrace, AActor, u"FireTrace")

public:
    AFireTrace() = default;
    static void StaticConstructor(UObject* DefaultObject);

    // Stretches the tracer from where it stands to End and moves it there,
    // with private copies of its mesh's materials in front of its skins.
    void StartFireTrace(const FVector& End);
    // Velocity along the rotation at the trace speed; the slot-4 sound.
    void PostNetBeginPlay();
    int32_t TickActor(float DeltaSeconds, int32_t TickType) override;
    // A tracer never enters the collision hash.
    void AddToCollisionHash() override {}
    void TearDown() override;
    bool IsActive() const { return (TraceFlags & TraceFlag_Active) != 0; }

    float fTraceSpeed = 0.0f;
    FVector TraceEnd;
    uint32_t TraceFlags = 0;
    float fTraceTime = 0.0f;
    // The glow the tracer's materials are drawn with.
    float fTraceGlow = 0.0f;
};

class ALightRay : public AActor
{
    MG_DECLARE_CLASS(ALightRay, AActor, u"LightRay")

public:
    ALightRay() = default;
    static void StaticConstructor(UObject* DefaultObject);

    // Joins a leader nearby or becomes one; copies the emissive materials
    // and applies the first intensity.
    void StartLightRay(float MaxLength, int32_t ValueA, int32_t ValueB, int32_t ValueC);
    // Scales the shaft and sets its emissive skins' opacity and glow.
    void ApplyIntensity(float Intensity);
    int32_t TickActor(float DeltaSeconds, int32_t TickType) override;
    void TearDown() override;
    bool IsLeader() const { return (RayFlags & RayFlag_Leader) != 0; }

    uint32_t RayFlags = 0;
    float fBaseIntensity = 0.0f;
    float fTorchIntensity = 0.0f;
    int32_t FollowerCount = 0;
    ALightRay* LeaderRay = nullptr;
    float fRecomputeTimer = 0.0f;
    float fSpawnTime = 0.0f;
    uint32_t RefreshFlags = 0;
    float fMaxLength = 0.0f;
    int32_t RayWord = 0;
    float fFadeStartTime = 0.0f;
    int32_t SetupValues[3] = {};
    TArray<AActor*> NearbyLights;

private:
    void ReleaseLeader();
    float TorchIntensity() const;
};

// The base intensity of a leading ray at a place: the brightness the level's
// lights add up to there. Until the renderer offers its light sum this reads
// the lights' own brightness (one named seam).
float LightRayBaseIntensity(ALightRay* Ray);

// Replaces the first slots of an actor's skins with private copies of its
// mesh's materials (only those of MaterialClass when given).
void InsertPrivateMaterialCopies(AActor* Actor, UClass* MaterialClass);

const FNativeFunctionRow* GetShotEffectNativeRows(int32_t& Count);
