#pragma once
// The program's particle services with the physics answering for the
// particles' collision: sphere sweeps and line checks through the owner's
// level physics scene (the owner's own bodies are not hit). The physics
// particles themselves (registered, simulated particles) come later.

#include "mesh_anim/particles/EngineParticleServices.h"

class FPhysicsParticleServices final : public FEngineParticleServices
{
public:
    bool SweepSphere(AActor* Owner, const FVector& Start, float Radius, const FVector& Move,
                     FParticleHit& Hit) override;
    bool LineCheck(AActor* Owner, const FVector& Start, const FVector& End, FVector& HitLocation) override;
};

// Installs them in place of the services installed before (once);
// uninstalling puts those back.
void InstallPhysicsParticleServices();
void UninstallPhysicsParticleServices();
