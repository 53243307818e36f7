// Line checks of a level with 1,000 actors in a BSP room.
//
// BM_LevelLineCheck runs the level's MultiLineCheck (the room's model and the
// actors the collision hash finds along the ray, every contact in time order,
// records on the frame memory stack) against BM_BruteForceLineCheck, which
// checks the model and then every actor's cylinder on the same rays and
// orders the same contacts. Both count the heap allocations made while they
// run (operator new and the engine's allocator); the level's check makes none
// once the memory stack has its chunk.

#include "../tests/engine/model/ModelTestSupport.h"
#include "CountingNew.h"
#include "EngineObjectSystem.h"

#include "core/Memory.h"
#include "core/MemoryStack.h"
#include "core/Names.h"
#include "engine/EngineClasses.h"
#include "engine/EngineServices.h"
#include "engine/PendingSubsystems.h"
#include "engine/actor/InfoActors.h"
#include "engine/collision/CheckHit.h"
#include "engine/collision/Primitive.h"
#include "engine/level/Level.h"
#include "engine/model/Model.h"
#include "object/objects/Class.h"
#include "object/objects/NativeClassTable.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "object/startup/CoreClasses.h"
#include "physics/PhysicsManager.h"
#include "physics/PhysicsServices.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <random>
#include <vector>


namespace
{
constexpr int32_t RayCount = 4096;
constexpr float RoomSide = 8192.0f;
constexpr float RoomHeight = 512.0f;

struct FRay
{
    FVector Start;
    FVector End;
};

// A room with the actors standing in it, and rays between random points of it.
struct FActorLevel
{
    explicit FActorLevel(int32_t ActorCount)
    {
        StartEngineObjectSystem();
        GAllocator = &CountingAllocator();

        UObject* Map = UObject::MakeObject(UPackage::StaticClass(), nullptr, FName(u"BenchMap", FNAME_Add), 0);
        AddToGlobalObjectList(Map);
        Level = static_cast<ULevel*>(UObject::MakeObject(ULevel::StaticClass(), Map, FName(), 0));
        AddToGlobalObjectList(Level);
        Info = static_cast<ALevelInfo*>(
            Level->SpawnActorOfClass(ALevelInfo::StaticClass(), FName(), FVector(), FRotator()));

        Room = static_cast<UModel*>(UObject::MakeObject(UModel::StaticClass(), Map, FName(), 0));
        FBspFixtureBuilder Builder;
        Builder.AddRect(2, 0.0f, {0, 0, 0}, {RoomSide, RoomSide, 0}, 1, nullptr);
        Builder.AddRect(2, RoomHeight, {0, 0, 0}, {RoomSide, RoomSide, 0}, -1, nullptr);
        Builder.AddRect(0, 0.0f, {0, 0, 0}, {0, RoomSide, RoomHeight}, 1, nullptr);
        Builder.AddRect(0, RoomSide, {0, 0, 0}, {0, RoomSide, RoomHeight}, -1, nullptr);
        Builder.AddRect(1, 0.0f, {0, 0, 0}, {RoomSide, 0, RoomHeight}, 1, nullptr);
        Builder.AddRect(1, RoomSide, {0, 0, 0}, {RoomSide, 0, RoomHeight}, -1, nullptr);
        Builder.Build(Room, nullptr, nullptr, nullptr);
        Level->Model = Room;
        // The level's collision object comes from the physics services.
        InstallPhysicsServices();
        if (!GPhysicsManager.GetSdk())
            GPhysicsManager.Init(FPhysicsManagerParams());
        Level->CollisionHash = GEngineServices.Physics->CreateCollisionHash(Level);

        std::mt19937 Random(11);
        std::uniform_real_distribution<float> Unit(0.0f, 1.0f);
        for (int32_t I = 0; I < ActorCount; ++I)
        {
            const float Radius = 20.0f + Unit(Random) * 40.0f;
            const float Height = 40.0f + Unit(Random) * 40.0f;
            const FVector Location(Radius + Unit(Random) * (RoomSide - 2.0f * Radius),
                                   Radius + Unit(Random) * (RoomSide - 2.0f * Radius), Height);
            AActor* Actor = Level->SpawnActorOfClass(AActor::StaticClass(), FName(), Location, FRotator());
            Actor->msCollision.CollisionRadius = Radius;
            Actor->msCollision.CollisionHeight = Height;
            Actor->msCollision.CollisionFlags = CF_CollideActors | CF_BlockActors | CF_BlockPlayers;
            Level->CollisionHash->UpdateActor(Actor);
            Actors.push_back(Actor);
        }
        // Rays of up to 2,048 units (the reach of a weapon's trace) at body height.
        while (Rays.size() < size_t(RayCount))
        {
            const FVector Start(Unit(Random) * RoomSide, Unit(Random) * RoomSide, 10.0f + Unit(Random) * 150.0f);
            const FVector Reach((Unit(Random) - 0.5f) * 2.0f, (Unit(Random) - 0.5f) * 2.0f,
                                (Unit(Random) - 0.5f) * 0.2f);
            Rays.push_back({Start, Start + Reach * 2048.0f});
        }
    }

    ULevel* Level = nullptr;
    ALevelInfo* Info = nullptr;
    UModel* Room = nullptr;
    std::vector<AActor*> Actors;
    std::vector<FRay> Rays;
};

FActorLevel& World()
{
    static std::unique_ptr<FActorLevel> Made;
    if (!Made)
        Made = std::make_unique<FActorLevel>(1000);
    return *Made;
}

constexpr uint32_t Flags = Trace_Level | Trace_Pawns | Trace_Actors;

void BM_LevelLineCheck(benchmark::State& State)
{
    FActorLevel& W = World();
    size_t Next = 0;
    int64_t Contacts = 0;
    // One check first: the memory stack takes its chunk.
    {
        FMemoryStackMark Mark(GMemoryStack);
        W.Level->MultiLineCheck(GMemoryStack, W.Rays[0].Start, W.Rays[0].End, FVector(), W.Info, Flags);
        Mark.Pop();
    }
    const int64_t Before = Allocations();
    for (auto _ : State)
    {
        const FRay& Ray = W.Rays[Next++ % RayCount];
        FMemoryStackMark Mark(GMemoryStack);
        for (const FCheckHit* Hit = W.Level->MultiLineCheck(GMemoryStack, Ray.Start, Ray.End, FVector(), W.Info, Flags);
             Hit; Hit = Hit->Next)
            ++Contacts;
        Mark.Pop();
    }
    State.counters["contacts"] = double(Contacts) / double(State.iterations());
    State.counters["allocs/check"] = double(Allocations() - Before) / double(State.iterations());
    State.SetItemsProcessed(int64_t(State.iterations()));
}

void BM_BruteForceLineCheck(benchmark::State& State)
{
    FActorLevel& W = World();
    size_t Next = 0;
    int64_t Contacts = 0;
    std::vector<FCheckHit> Hits;
    Hits.reserve(W.Actors.size() + 1);
    const int64_t Before = Allocations();
    for (auto _ : State)
    {
        const FRay& Ray = W.Rays[Next++ % RayCount];
        Hits.clear();
        FCheckHit Hit;
        if (!W.Room->CollideLine(Hit, nullptr, Ray.End, Ray.Start, FVector(), 0, Flags))
            Hits.push_back(Hit);
        for (AActor* Actor : W.Actors)
        {
            FCheckHit ActorHit;
            if (!Actor->GetPrimitive()->LineCheck(ActorHit, Actor, Ray.End, Ray.Start, FVector(), 0, Flags))
                Hits.push_back(ActorHit);
        }
        // In time order, as the level hands them out.
        for (size_t I = 1; I < Hits.size(); ++I)
            for (size_t J = I; J > 0 && Hits[J].Time < Hits[J - 1].Time; --J)
                std::swap(Hits[J], Hits[J - 1]);
        Contacts += int64_t(Hits.size());
        benchmark::DoNotOptimize(Hits.data());
    }
    State.counters["contacts"] = double(Contacts) / double(State.iterations());
    State.counters["allocs/check"] = double(Allocations() - Before) / double(State.iterations());
    State.SetItemsProcessed(int64_t(State.iterations()));
}
} // namespace

BENCHMARK(BM_LevelLineCheck);
BENCHMARK(BM_BruteForceLineCheck);

BENCHMARK_MAIN();
