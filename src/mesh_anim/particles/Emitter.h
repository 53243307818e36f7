#pragma once
// AEmitter: the actor that places a particle effect in a level. It owns an
// ordered list of emitters, gives them their owner, a shared random offset
// and the distance to the local viewer, updates them once a tick, decides
// when the effect is finished (destroy, restart, or disable single
// emitters), merges their boxes into its own and hands them to the drawing.

#include "core/Array.h"
#include "core/Names.h"
#include "core/math/Box.h"
#include "core/math/Coords.h"
#include "engine/actor/Actor.h"
#include "mesh_anim/particles/ParticleTypes.h"

#include <cstdint>

class FRenderInterface;
class UParticleEmitter;
class UParticleMaterial;
struct FParticleScene;
struct FParticleLights;
struct FNativeFunctionRow;

// EmitterActorFlags.
inline constexpr uint32_t EAF_DestroyWhenDone = 0x1;
inline constexpr uint32_t EAF_RestartWhenDone = 0x2;
// EmitterRuntimeFlags.
inline constexpr uint32_t ERF_ForceCollision = 0x1;
inline constexpr uint32_t ERF_OwnsEmitters = 0x2;
inline constexpr uint32_t ERF_SimulatedOnClients = 0x4;
inline constexpr uint32_t ERF_SpawnFrameValid = 0x10;

class AEmitter : public AActor
{
    MG_DECLARE_CLASS(AEmitter, AActor, u"Emitter")

public:
    AEmitter() = default;

    void AfterLoad() override;
    void TearDown() override;
    void AddToCollisionHash() override;
    // The level's tick of an emitter actor.
    int32_t TickActor(float DeltaSeconds, int32_t TickType) override;

    int32_t TickEmitters(float DeltaSeconds, int32_t TickType);
    virtual void Initialize();
    virtual void Kill();
    // Every emitter not disabled is asked to draw (the renderer's draw of
    // the actor); the particles drawn.
    int32_t RenderEmitters(const FParticleScene& Scene, const FParticleLights& Lights,
                           const FParticleLights& MoreLights, FRenderInterface* RI);

    TArray<UParticleEmitter*> EmitterList;
    uint32_t EmitterActorFlags = 0;
    FRangeVector PositionShiftRange;
    FRange RestartTimerRange;
    TArray<FName> InitialEvents;
    int32_t ActorInitialized = 0;
    FBox BoundingBox;
    FVector PositionShift;
    float ForceCollisionRadius = 0.0f;
    float ForceCollisionHeight = 0.0f;
    float RestartTimer = 0.0f;
    UParticleMaterial* ParticleMaterial = nullptr;
    uint32_t EmitterRuntimeFlags = 0;
    FCoords SpawnFrame;
    FCoords ActorFrame;
};

// Lets an emitter actor finish: it is killed (no more spawning) and left to
// end by itself. False for any other actor (the caller destroys those).
bool ExpireEmitterActor(AActor* Actor);

// The script natives of the emitter actor (Kill, ReplicateTrigger, onSMS,
// PreBeginPlay, Trigger).
const FNativeFunctionRow* GetEmitterNativeRows(int32_t& Count);
