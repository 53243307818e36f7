#pragma once
// UBeamEmitter: every particle becomes a beam, a polyline from the particle
// to an end point chosen by one of six rules, shaped by coarse and fine
// noise, optionally spawning branch particles into a sibling emitter. The
// beam points are computed once, at the particle's birth.

#include "mesh_anim/particles/ParticleEmitter.h"

struct FParticleBeamEndPoint
{
    FName ActorTag;
    FRangeVector Offset;
    float Weight = 0.0f;
};

struct FParticleBeamScale
{
    FVector FrequencyScale;
    float RelativeLength = 0.0f;
};

struct FParticleBeamData
{
    FVector Location;
    float Along = 0.0f;
};

// Beam flags, noise flags, branch and link-up flags.
inline constexpr uint32_t PBF_TriggeredEndPoint = 0x1;
inline constexpr uint32_t PBN_UseFineNoiseKeys = 0x1;
inline constexpr uint32_t PBN_UseCoarseNoiseKeys = 0x2;
inline constexpr uint32_t PBN_NoiseMovesEndPoint = 0x4;
inline constexpr uint32_t PBB_UseBranches = 0x1;
inline constexpr uint32_t PBL_LinkedLifeSpan = 0x1;

// The most coarse or fine points of one beam.
inline constexpr int32_t MaxBeamPoints = 4096;

class UBeamEmitter : public UParticleEmitter
{
    MG_DECLARE_CLASS(UBeamEmitter, UParticleEmitter, u"BeamEmitter")

public:
    UBeamEmitter() = default;

    void Initialize() override;
    void CleanUp() override;
    void Scale(float Factor) override;
    void UpdateParticles(float DeltaSeconds, float Distance) override;
    int32_t Render(const FParticleScene& Scene, const FParticleLights& Lights, const FParticleLights& MoreLights,
                   FRenderInterface* RI) override;
    void PostEditChange(FName PropertyName) override;
    virtual void ResolveEndPointActors();
    void ComputeBeam(int32_t Slot);
    // The end point a unit draw picks; -1 for none.
    int32_t ChooseEndPoint(float Unit) const;

    FRange BeamLengthRange;
    TArray<FParticleBeamEndPoint> BeamTargets;
    uint8_t EndPointSource = 0;
    int32_t BeamSheets = 0;
    uint32_t BeamFlags = 0;
    FRangeVector CoarseNoiseRange;
    int32_t CoarsePointCount = 2;
    FRangeVector FineNoiseRange;
    int32_t FinePointCount = 2;
    TArray<FParticleBeamScale> CoarseNoiseKeys;
    TArray<FParticleBeamScale> FineNoiseKeys;
    float CoarseNoiseKeyRepeats = 0.0f;
    float FineNoiseKeyRepeats = 0.0f;
    uint32_t BeamNoiseFlags = 0;
    uint32_t BranchFlags = 0;
    FRange BranchChanceRange;
    FRange BranchPointRange;
    int32_t BranchEmitterIndex = -1;
    FRange BranchSpawnCountRange;
    uint32_t LinkupFlags = 0;
    int32_t SheetCount = 1;
    int32_t VerticesPerBeam = 0;
    int32_t IndicesPerBeam = 0;
    int32_t TrianglesPerBeam = 0;
    float TotalEndPointWeight = 0.0f;
    TArray<FParticleBeamData> FinePointData;
    TArray<FVector> CoarsePointData;
    TArray<AActor*> EndPointActors;
    float BeamTime = 0.0f;
};
