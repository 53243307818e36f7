#pragma once
// What the particle emitters need of the subsystems around them: the
// client's detail level and the local viewer, the vertices of a spawn mesh,
// the physics scene (sphere sweeps, physics-driven particles), the audio
// subsystem, lights and the owner's render queries. The base answers as a
// silent, physics-free, unlit game at high detail with no spawn meshes; the
// subsystems that build these install their own answers with
// SetParticleServices at start-up.

#include "core/math/Plane.h"
#include "core/math/Vector.h"

#include <cstdint>

class AActor;
class FLightInfo;
class UObject;
class UParticleEmitter;

struct FParticleHit
{
    FVector Location;
    FVector Normal;
};

// One vertex of a spawn mesh: position, normal and colour (0xAARRGGBB).
struct FSpawnMeshVertex
{
    FVector Position;
    FVector Normal;
    uint32_t Color = 0xFFFFFFFFu;
};

class FParticleServices
{
public:
    virtual ~FParticleServices() = default;

    // Detail level: 0 low, 1 medium, 2 high.
    virtual int32_t GetDetailLevel() { return 2; }
    // The view location of the local player's controller (its location here).
    virtual FVector GetViewLocation(AActor* Controller);

    // The spawn mesh's render vertices.
    virtual int32_t GetSpawnMeshVertexCount(UObject*) { return 0; }
    virtual FSpawnMeshVertex GetSpawnMeshVertex(UObject*, int32_t) { return {}; }

    // Physics: a sweep of a sphere from Start along Move through the
    // owner's level; true on a hit.
    virtual bool SweepSphere(AActor*, const FVector&, float, const FVector&, FParticleHit&) { return false; }
    // A first-blocking line check from Start to End for the owner.
    virtual bool LineCheck(AActor*, const FVector&, const FVector&, FVector&) { return false; }
    virtual bool HasPhysicsParticles(AActor*) { return false; }
    virtual bool RegisterPhysicsParticle(AActor*, UParticleEmitter*, int32_t) { return false; }
    virtual void ReleasePhysicsParticle(AActor*, UParticleEmitter*, int32_t) {}
    // Writes the positions of the emitter's physics-driven particles, one per slot.
    virtual void ReadPhysicsPositions(AActor*, UParticleEmitter*, FVector*) {}
    virtual bool GetPhysicsContact(AActor*, UParticleEmitter*, int32_t, FParticleHit&) { return false; }
    virtual void RebuildPhysics(AActor*) {}

    // Audio.
    virtual bool HasAudio() { return false; }
    virtual void PlaySound(AActor*, UObject*) {}

    // Lights: a light's RGBA contribution at a point, and its colour times its
    // distance factor at a point (the line and ribbon kinds light by that).
    virtual FPlane LightContribution(FLightInfo*, const FVector&) { return FPlane(); }
    virtual FPlane LightColorAt(FLightInfo*, const FVector&) { return FPlane(); }
    virtual float GetLightBrightnessScale() { return 1.0f; }
    virtual int32_t GetParticleMaterialValue() { return 1; }

    // Owner queries of the drawing: the no-lighting actor flag, the answer
    // for the pass-one value, the location held in the render information.
    virtual bool OwnerHasNoLighting(AActor*) { return false; }
    virtual int32_t QueryOwnerPassValue(AActor*, int32_t) { return 0; }
    virtual FVector GetOwnerRenderLocation(AActor* Owner);
    // Whether a touching actor takes forces from particles.
    virtual bool AcceptsParticleForces(AActor*) { return false; }
};

// The installed services (the base when none was installed).
FParticleServices& ParticleServices();
// Installs services (null restores the base).
void SetParticleServices(FParticleServices* Services);
