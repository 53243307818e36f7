#pragma once
// The program's particle services with the physics answering for the
// particles' collision: sphere sweeps and line checks through the owner's
// level physics scene (the owner's own bodies are not hit), and the
// particles that ask for physics: a sphere each in the scene, whose
// positions and contacts the particle system reads back.

#include "mesh_anim/particles/EngineParticleServices.h"

class FPhysicsParticleServices final : public FEngineParticleServices
{
public:
    bool SweepSphere(AActor* Owner, const FVector& Start, float Radius, const FVector& Move,
                     FParticleHit& Hit) override;
    bool LineCheck(AActor* Owner, const FVector& Start, const FVector& End, FVector& HitLocation) override;
    bool HasPhysicsParticles(AActor* Owner) override;
    bool RegisterPhysicsParticle(AActor* Owner, UParticleEmitter* Emitter, int32_t Slot) override;
    void ReleasePhysicsParticle(AActor* Owner, UParticleEmitter* Emitter, int32_t Slot) override;
    void ReadPhysicsPositions(AActor* Owner, UParticleEmitter* Emitter, FVector* Out) override;
    bool GetPhysicsContact(AActor* Owner, UParticleEmitter* Emitter, int32_t Slot, FParticleHit& Hit) override;
    void RebuildPhysics(AActor* Owner) override;
};

// Installs them in place of the services installed before (once);
// uninstalling puts those back.
void InstallPhysicsParticleServices();
void UninstallPhysicsParticleServices();
