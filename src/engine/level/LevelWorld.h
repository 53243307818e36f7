#pragma once
// The records of the level's moves, line checks and radius effects: the
// move options, the physics contact report, the explosive record and the
// gradient noise tables.

#include "core/math/Vector.h"
#include "engine/level/LevelHits.h"

#include <cstdint>

class AActor;
class UClass;
class UObject;

// Options of ULevel::MoveActorSwept and ULevel::MoveActorAndAttached.
inline constexpr uint32_t MoveOption_Test = 0x1;        // move, but no events, children or render change
inline constexpr uint32_t MoveOption_IgnorePawns = 0x2; // pawns do not block
inline constexpr uint32_t MoveOption_IgnoreBases = 0x4; // the mover's own bases do not block
inline constexpr uint32_t MoveOption_NoBlock = 0x8;     // the whole delta is applied whatever is hit

// Trace flags of the moves and line checks.
inline constexpr uint32_t Trace_Pawns = 0x01;
inline constexpr uint32_t Trace_Movers = 0x02;
inline constexpr uint32_t Trace_Level = 0x04;
inline constexpr uint32_t Trace_Others = 0x08;
inline constexpr uint32_t Trace_Actors = 0x10;
inline constexpr uint32_t Trace_ProjTargets = 0x20;
inline constexpr uint32_t Trace_Blocking = 0x40;
inline constexpr uint32_t Trace_WorldGeometry = 0x80;
inline constexpr uint32_t Trace_LevelGeometry = 0x100;
inline constexpr uint32_t Trace_FirstBlocking = 0x400;
inline constexpr uint32_t Trace_Material = 0x1000; // a level surface's hit names its material
inline constexpr uint32_t Trace_KeepFlags = 0x10000;
inline constexpr uint32_t Trace_PassBackdrop = 0x20000;
// What the moves trace for a colliding actor.
inline constexpr uint32_t Trace_MoveActors = Trace_Actors | Trace_Others;
inline constexpr uint32_t Trace_MoveWorld = Trace_WorldGeometry | Trace_Level | Trace_Movers;

// One pair of actors whose physics bodies touched during a simulation step.
struct FParticleCollision
{
    FVector Position;
    FVector Normal;
    UObject* System = nullptr;      // the particle system (the render side's)
    uint8_t* SystemFlags = nullptr; // its flag byte: bit 7 marks a collision
    float CollisionRadius = 0.0f;   // the system's collision radius
};
struct FPhysicsContact
{
    FVector Normal; // from ActorA toward ActorB
    FVector Point;
    AActor* ActorA = nullptr;
    AActor* ActorB = nullptr;
    FParticleCollision* ParticleA = nullptr;
    FParticleCollision* ParticleB = nullptr;
};

// What an explosive actor (grenades, explosive objects, drones) explodes with.
struct FExplosiveRecord
{
    UClass* EffectClass = nullptr;
    UObject* BlastSound = nullptr;
    int32_t Radius = 0; // 0: no range limit
    int32_t InnerRadius = 0;
    int32_t Damage = 0;
    uint8_t DamageType = 0;
    uint32_t ExplosiveFlags = 0; // bit 0: exploded
};
inline constexpr uint32_t Explosive_Exploded = 0x1;

// Gradient noise tables; entries 256 to 513 repeat entries 0 to 257.
inline constexpr int32_t NoiseTableSize = 514;
struct FNoiseTables
{
    int32_t Value = 0;
    int32_t Permutation[NoiseTableSize] = {};
    FVector Gradient3[NoiseTableSize];
    float Gradient2[NoiseTableSize][2] = {};
    float Gradient1[NoiseTableSize] = {};
};
// Fills the tables from the engine's random generator.
void BuildNoiseTables(FNoiseTables& Tables);
