#pragma once
// USparkEmitter: every live particle drawn as a chain of line segments
// along the ballistic path it has flown since its birth.

#include "mesh_anim/particles/ParticleEmitter.h"

struct FParticleSparkData
{
    float SegmentDelay = 0.0f;
    float TimeBetweenSegments = 0.0f;
    FVector SpawnPosition;
    FVector StartVelocity;
};

class USparkEmitter : public UParticleEmitter
{
    MG_DECLARE_CLASS(USparkEmitter, UParticleEmitter, u"SparkEmitter")

public:
    USparkEmitter() = default;

    void Initialize() override;
    void CleanUp() override;
    void UpdateParticles(float DeltaSeconds, float Distance) override;
    int32_t Render(const FParticleScene& Scene, const FParticleLights& Lights, const FParticleLights& MoreLights,
                   FRenderInterface* RI) override;
    void PostEditChange(FName PropertyName) override;

    FRange SegmentCountRange;
    FRange SegmentDelayRange;
    FRange SegmentIntervalRange;
    TArray<FParticleSparkData> SparkData;
    int32_t NumSegments = 0;
    int32_t VerticesPerSpark = 0;
    int32_t VerticesPerSparkCopy = 0;
    int32_t SegmentsPerSpark = 0;
};

// The most segments a spark is drawn with.
inline constexpr int32_t MaxSparkSegments = 1024;
