#pragma once
// The particle tests' fixture: the object system with the Core, engine,
// render base and particle classes, a level built in code with its level
// info and a local player stand-in, particle services whose answers each
// test sets, and a fixed start of the random generator.

#include "core/LogOutput.h"
#include "engine/level/Level.h"
#include "mesh_anim/particles/Emitter.h"
#include "mesh_anim/particles/ParticleEmitter.h"
#include "mesh_anim/particles/ParticleServices.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class ALevelInfo;
class FIniSettingsStore;
class FSettingsStore;

class FTestParticleServices : public FParticleServices
{
public:
    int32_t GetDetailLevel() override { return Detail; }
    int32_t GetSpawnMeshVertexCount(UObject*) override { return int32_t(MeshVertices.size()); }
    FSpawnMeshVertex GetSpawnMeshVertex(UObject*, int32_t Index) override
    {
        MeshVerticesRead.push_back(Index);
        return MeshVertices[size_t(Index)];
    }
    // A floor at FloorZ when HasFloor: a sphere moving down through it hits.
    bool SweepSphere(AActor*, const FVector& Start, float, const FVector& Move, FParticleHit& Hit) override
    {
        ++Sweeps;
        const FVector End = Start + Move;
        if (!HasFloor || !(Start.Z >= FloorZ && End.Z < FloorZ))
            return false;
        const float T = (Start.Z - FloorZ) / (Start.Z - End.Z);
        Hit.Location = Start + Move * T;
        Hit.Normal = FVector(0.0f, 0.0f, 1.0f);
        return true;
    }
    bool HasPhysicsParticles(AActor*) override { return Physics; }
    bool RegisterPhysicsParticle(AActor*, UParticleEmitter*, int32_t Slot) override
    {
        Registered.push_back(Slot);
        return true;
    }
    void ReleasePhysicsParticle(AActor*, UParticleEmitter*, int32_t Slot) override { Released.push_back(Slot); }
    void ReadPhysicsPositions(AActor*, UParticleEmitter* E, FVector* Positions) override
    {
        for (int32_t I = 0; I < E->Particles.Num(); ++I)
            Positions[I] = PhysicsPosition;
    }
    bool GetPhysicsContact(AActor*, UParticleEmitter*, int32_t, FParticleHit& Hit) override
    {
        Hit = Contact;
        return true;
    }
    bool AcceptsParticleForces(AActor*) override { return true; }
    bool HasAudio() override { return Audio; }
    void PlaySound(AActor*, UObject* Sound) override { Played.push_back(Sound); }

    int32_t Detail = 2;
    std::vector<FSpawnMeshVertex> MeshVertices;
    std::vector<int32_t> MeshVerticesRead;
    bool HasFloor = false;
    float FloorZ = 0.0f;
    int32_t Sweeps = 0;
    bool Audio = false;
    bool Physics = false;
    std::vector<int32_t> Registered;
    std::vector<int32_t> Released;
    FVector PhysicsPosition;
    FParticleHit Contact;
    std::vector<UObject*> Played;
};

class FQuietLog : public FFeedbackOutput
{
public:
    void WriteWithPrefix(const char16_t*, const char16_t*) override {}
    void WriteEvent(const char16_t*, FName) override {}
};

class ParticleTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // A level with its level info; the local player stand-in stands at Viewer.
    void MakeLevel(const FVector& Viewer = FVector());
    AEmitter* SpawnEmitter(const FVector& Location = FVector());
    // A new emitter of the class appended to the actor's list (owner set).
    template <class T>
    T* AddEmitter(AEmitter* Actor)
    {
        T* E = static_cast<T*>(UObject::MakeObject(T::StaticClass(), Actor, FName(), 0));
        Actor->EmitterList.AddItem(E);
        E->Owner = Actor;
        return E;
    }
    // An emitter with an owner but outside any level (the model's own tests).
    template <class T = UParticleEmitter>
    T* LooseEmitter()
    {
        if (!Loose)
            Loose =
                static_cast<AEmitter*>(UObject::MakeObject(AEmitter::StaticClass(), GetTransientPackage(), FName(), 0));
        return AddEmitter<T>(Loose);
    }
    // One level tick.
    void Tick(float DeltaSeconds, int32_t TickType = LevelTick_All);
    // The level's emitter actors that are not being destroyed.
    bool IsAlive(AActor* Actor) const;

    FTestParticleServices Services;
    ULevel* Level = nullptr;
    ALevelInfo* Info = nullptr;
    AActor* Viewer = nullptr;
    AEmitter* Loose = nullptr;

private:
    FQuietLog Log;
    FIniSettingsStore* Settings = nullptr;
    FSettingsStore* SavedSettings = nullptr;
    FLogOutput* SavedLog = nullptr;
    FFeedbackOutput* SavedWarning = nullptr;
};

// Unit-flat helpers.
inline int32_t LiveParticles(const UParticleEmitter* E)
{
    int32_t Count = 0;
    for (const FParticle& P : E->Particles)
        Count += P.IsAlive() ? 1 : 0;
    return Count;
}
