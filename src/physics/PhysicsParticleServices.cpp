/*
 * Answers the particle system's collision questions from two sources reached through the owning
 * actor: the level's physics scene for sweeps and line checks, and the actor's particle physics
 * object for spheres that live in that scene. A missing scene or particle object gives a false
 * result or leaves the output unwritten, so emitters keep running without physics. The single
 * service object holds no state of its own; installing it remembers the services it replaces, and
 * uninstalling needs that memory to put them back.
 */
#include "physics/PhysicsParticleServices.h"

#include "engine/actor/Actor.h"
#include "mesh_anim/particles/ParticleEmitter.h"
#include "physics/PhysicsServices.h"
#include "physics/particles/ParticlePhysicsObject.h"
#include "physics/queries/SweepTests.h"
#include "physics/scene/PhysicsScene.h"

#include <algorithm>
#include <vector>

namespace
{
FPhysicsScene* SceneOf(AActor* Owner)
{
    return Owner ? GetLevelPhysicsScene(Owner->OwningLevel) : nullptr;
}

// An actor whose physics object is of another kind, such as a rigid body or a rope, counts as
// having no particles.
FParticlePhysicsObject* ParticlesOf(AActor* Owner)
{
    FPhysicsObject* Object = FPhysicsScene::GetPhysicsObject(Owner);
    return Object ? Object->AsParticles() : nullptr;
}

FPhysicsParticleServices Services;
// Meaningful only while Installed is true; uninstalling sets it back to null.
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
    // Hit is filled only after a hit, so on a miss the caller's values stay as they were.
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
    // The ray is passed as a start and an offset: a line from X 10 to X 30 goes in as 10 and 20.
    // There is room for one hit, and a count below 1 is a miss.
    if (Scene->RayCheck(Owner, &Hit, 1, Start, End - Start, 0xFFFFFFFFu, 0, 0) < 1)
        return false;
    HitLocation = Hit.Impact;
    return true;
}

bool FPhysicsParticleServices::HasPhysicsParticles(AActor* Owner)
{
    return ParticlesOf(Owner) != nullptr;
}

bool FPhysicsParticleServices::RegisterPhysicsParticle(AActor* Owner, UParticleEmitter* Emitter, int32_t Slot)
{
    FParticlePhysicsObject* Object = ParticlesOf(Owner);
    // The slot must be tested before Particles[Slot] is read for the call below.
    if (!Object || !Emitter || !Emitter->Particles.IsValidIndex(Slot))
        return false;
    return Object->CreateParticleBody(Emitter, Slot, Emitter->Particles[Slot]);
}

void FPhysicsParticleServices::ReleasePhysicsParticle(AActor* Owner, UParticleEmitter* Emitter, int32_t Slot)
{
    if (FParticlePhysicsObject* Object = ParticlesOf(Owner))
        Object->ReleaseParticleBody(Emitter, Slot);
}

void FPhysicsParticleServices::ReadPhysicsPositions(AActor* Owner, UParticleEmitter* Emitter, FVector* Out)
{
    FParticlePhysicsObject* Object = ParticlesOf(Owner);
    if (!Object || !Emitter || !Out)
        return;
    // The caller's array holds one entry per particle; slots beyond it are
    // not written.
    std::vector<FVector> Positions;
    Object->GetParticlePositions(Emitter, Positions);
    // Out must have room for as many entries as PhysicsPositions. A negative count is raised to 0
    // before the cast, since it would otherwise become a huge size. With 12 positions and 8
    // entries, 8 are copied.
    const size_t Count = std::min(Positions.size(), size_t(std::max(Emitter->PhysicsPositions.Num(), 0)));
    for (size_t I = 0; I < Count; ++I)
        Out[I] = Positions[I];
}

bool FPhysicsParticleServices::GetPhysicsContact(AActor* Owner, UParticleEmitter* Emitter, int32_t Slot,
                                                 FParticleHit& Hit)
{
    FParticlePhysicsObject* Object = ParticlesOf(Owner);
    const FParticleBody* Body = Object ? Object->GetParticleBody(Emitter, Slot) : nullptr;
    if (!Body)
        return false;
    Hit.Location = Body->ContactLocation;
    Hit.Normal = Body->ContactNormal;
    return true;
}

void FPhysicsParticleServices::RebuildPhysics(AActor* Owner)
{
    // The spheres belong to slots that were made with the object: an
    // emitter that changed its slots gets a fresh object.
    if (!ParticlesOf(Owner))
        return;
    if (FPhysicsScene* Scene = SceneOf(Owner))
        Scene->CreateActorPhysics(Owner, 0, false);
}

void InstallPhysicsParticleServices()
{
    // A second install would store this object as its own predecessor, and uninstalling could then
    // never bring the earlier services back.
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
