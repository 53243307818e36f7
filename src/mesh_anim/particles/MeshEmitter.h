#pragma once
// UMeshEmitter: particles drawn as instances of a static mesh, one draw per
// live particle and mesh section, each with its own transform (pre-pivot,
// size, spin, location, and the owner's frame when the particles live in the
// owner's space) and colour. Its bounds grow by the mesh's extent at the
// largest start size.

#include "mesh_anim/particles/ParticleEmitter.h"

class UMaterial;
class UStaticMesh;

class UMeshEmitter : public UParticleEmitter
{
    MG_DECLARE_CLASS(UMeshEmitter, UParticleEmitter, u"MeshEmitter")

public:
    UMeshEmitter() = default;

    void Initialize() override;
    void UpdateParticles(float DeltaSeconds, float Distance) override;
    // The number of particle instances drawn (a particle drawn in two
    // sections counts twice).
    int32_t Render(const FParticleScene& Scene, const FParticleLights& Lights, const FParticleLights& MoreLights,
                   FRenderInterface* RI) override;
    bool HasOpaqueParts() override;
    void PostEditChange(FName PropertyName) override;

    // The material section Index draws with: the owner's skin, else the
    // mesh's material, else the placeholder material.
    UMaterial* SectionMaterial(int32_t Index) const;
    // The particle's mesh-to-world matrix.
    FMatrix ParticleMatrix(const FParticle& P) const;

    UStaticMesh* StaticMesh = nullptr;
    FVector MeshHalfExtent; // half-size of the mesh's box, set by Initialize
    // Below 1 the particles draw in the fading pass (3), at 1 in pass 1.
    float Fade = 1.0f;
};

// The spin angle in rotation units of a start value and a rate at an age:
// truncated toward zero, wrapped into one turn; 0 when not finite.
int32_t MeshParticleSpinUnits(float Start, float Rate, float Age);

// Declares the mesh emitter's own stored properties (its mesh).
void DeclareMeshEmitterProperties(UObject* Defaults);
