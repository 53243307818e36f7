#include "physics/PhysicsParticleServices.h"

#include "engine/actor/Actor.h"
#include "physics/PhysicsServices.h"
#include "physics/queries/SweepTests.h"
#include "physics/scene/PhysicsScene.h"

namespace
{
FPhysicsScene* SceneOf(AActor* Owner)
{
    return Owner ? GetLevelPhysicsScene(Owner->OwningLevel) : nullptr;
}

FPhysicsParticleServices Services;
FParticleServices* Previous = nullptr;
bool Installed = false;
} // namespace

bool FPhysicsParticleServices::SweepSphere(AActor* Owner, const FVector& Start, float Radius, const FVector& Move,
                                           FParticleHit& Hit)
{
    FPhysicsScene* Scene = SceneOf(Owner);
    if (!Scene)
        return false;
    FSweepHit Sweep;
    AActor* HitActor = nullptr;
    if (!Scene->SweepSphere(Owner, Sweep, HitActor, Start, Radius, Move, 0, 0))
        return false;
    Hit.Location = Sweep.Location;
    Hit.Normal = Sweep.Normal;
    return true;
}

bool FPhysicsParticleServices::LineCheck(AActor* Owner, const FVector& Start, const FVector& End,
                                         FVector& HitLocation)
{
    FPhysicsScene* Scene = SceneOf(Owner);
    if (!Scene)
        return false;
    // Every collision group blocks a particle's line.
    FPhysicsHit Hit;
    if (Scene->RayCheck(Owner, &Hit, 1, Start, End - Start, 0xFFFFFFFFu, 0, 0) < 1)
        return false;
    HitLocation = Hit.Impact;
    return true;
}

void InstallPhysicsParticleServices()
{
    if (Installed)
        return;
    Previous = &ParticleServices();
    SetParticleServices(&Services);
    Installed = true;
}

void UninstallPhysicsParticleServices()
{
    if (!Installed)
        return;
    SetParticleServices(Previous);
    Previous = nullptr;
    Installed = false;
}
