#pragma once
// USpriteEmitter: particles drawn as textured quads, sorted back to front,
// oriented by FacingMode, optionally spun, lit and cut from a texture grid.
// UFlicFlocEmitter shares every operation.

#include "mesh_anim/particles/ParticleEmitter.h"

struct FParticleVertex;

struct FParticleSortKey
{
    float Depth = 0.0f; // a whole number: camera depth x 1000
    int32_t Slot = 0;
};

// The most quads one sprite draw makes (16-bit indices).
inline constexpr int32_t MaxSpriteQuads = 16384;

class USpriteEmitter : public UParticleEmitter
{
    MG_DECLARE_CLASS(USpriteEmitter, UParticleEmitter, u"SpriteEmitter")

public:
    USpriteEmitter() = default;

    void Initialize() override;
    void CleanUp() override;
    void UpdateParticles(float DeltaSeconds, float Distance) override;
    int32_t Render(const FParticleScene& Scene, const FParticleLights& Lights, const FParticleLights& MoreLights,
                   FRenderInterface* RI) override;
    void PostEditChange(FName PropertyName) override;
    // Writes four vertices per active particle (at most Quads); 0.
    virtual int32_t FillQuads(FParticleVertex* Destination, const FParticleScene& Scene, int32_t Quads);

    FVector ProjectionNormal;
    FVector ProjectionNormalUnit;
    uint8_t FacingMode = 0;
    TArray<FParticleSortKey> SortKeys;
    FParticleLights DrawLights;
    FParticleLights DrawMoreLights;
};

class UFlicFlocEmitter : public USpriteEmitter
{
    MG_DECLARE_CLASS(UFlicFlocEmitter, USpriteEmitter, u"FlicFlocEmitter")

public:
    UFlicFlocEmitter() = default;
};
