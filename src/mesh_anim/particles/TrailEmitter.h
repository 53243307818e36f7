#pragma once
// UTrailEmitter: a ring of trail points per particle slot that records where
// the particle has been; drawn as a ribbon (or two crossed ribbons) that
// turns towards the camera.

#include "mesh_anim/particles/ParticleEmitter.h"

struct FParticleTrailData
{
    FVector Location;
    FColor Color;
    float Size = 0.0f;
    double Time = 0.0;
};

struct FParticleTrailInfo
{
    int32_t TrailIndex = 0;
    int32_t NumPoints = 0;
    FVector LastLocation;
};

// Trails hold at least this many points, and at most this many per slot.
inline constexpr int32_t MinTrailPoints = 3;
inline constexpr int32_t MaxTrailPoints = 4096;

class UTrailEmitter : public UParticleEmitter
{
    MG_DECLARE_CLASS(UTrailEmitter, UParticleEmitter, u"TrailEmitter")

public:
    UTrailEmitter() = default;

    void Initialize() override;
    void CleanUp() override;
    void UpdateParticles(float DeltaSeconds, float Distance) override;
    int32_t Render(const FParticleScene& Scene, const FParticleLights& Lights, const FParticleLights& MoreLights,
                   FRenderInterface* RI) override;
    void PostEditChange(FName PropertyName) override;

    // Writes the ribbon vertices of every drawn trail; their number.
    int32_t FillRibbons(struct FLineVertex* Destination, int32_t Capacity, const FVector& CameraLocation) const;
    // Writes the ribbon indices; their number.
    int32_t FillRibbonIndices(uint16_t* Destination, int32_t Capacity) const;
    // The trails drawn and their vertex, triangle and index counts.
    int32_t CountTrails(int32_t& Vertices, int32_t& Triangles, int32_t& Indices) const;

    int32_t TrailPointCapacity = MinTrailPoints;
    float PointSpacing = 0.0f;
    TArray<FParticleTrailData> TrailData;
    TArray<FParticleTrailInfo> TrailInfo;
    int32_t TrailShape = 0;
    float FacingTurn = 0.0f;
};
