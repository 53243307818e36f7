// The level's actor tick and its spawning and destruction.
//
// ActorTick: one level tick over N actors whose class has an empty native
// tick, against a plain loop of virtual TickActor calls over the same actors
// (the cost of the level's walk: holes, tick parity, owners, the deferred
// passes and the tick's fixed steps). Reported as time per actor.
//
// SpawnDestroy: 10,000 actors of a script class with its spawn and destroy
// events (PreBeginPlay, BeginPlay, PostBeginPlay, PostNetBeginPlay,
// Destroyed) spawned, destroyed and freed by the clean-up. Reported as
// spawn-and-destroy pairs per second.

#include "object/ScriptAssembler.h"

#include "EngineObjectSystem.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace ScriptAsm;

namespace
{
// An actor whose native tick does nothing but note that it ticked (as every
// tick does, so that the level does not tick it again in the same tick).
class ABenchActor : public AActor
{
    MG_DECLARE_CLASS(ABenchActor, AActor, u"BenchActor")

public:
    ABenchActor() { msNetwork.Role = ROLE_Authority; }
    int32_t TickActor(float, int32_t) override
    {
        MarkTickedIn(OwningLevel);
        return 1;
    }
};
MG_IMPLEMENT_CLASS(ABenchActor)

struct FWorld
{
    ULevel* Level = nullptr;
    ALevelInfo* Info = nullptr;
    UClass* Scripted = nullptr;
};

FWorld StartWorld()
{
    StartEngineObjectsForRun([] { RegisterNativeClass<ABenchActor>(FName(u"Engine"), 0, UObject::StaticClass()); });
    EnableBenchScripts();

    FWorld World;
    const FBenchLevel Made = MakeBenchLevel(u"BenchLevel");
    UPackage* Package = Made.Package;
    World.Level = Made.Level;
    World.Info = Made.Info;
    World.Info->LocalPlayerController = World.Info;

    // The script class: each spawn and destroy event is a script function.
    FScriptClassBuilder B(Package, u"ScriptedBenchActor", ABenchActor::StaticClass());
    for (const char16_t* Event : {u"PreBeginPlay", u"BeginPlay", u"PostBeginPlay", u"PostNetBeginPlay", u"Destroyed"})
    {
        FScriptAssembler Code;
        Code.ReturnNothing();
        B.Function(Event).Code(Code);
    }
    World.Scripted = B.Finish();
    return World;
}

void StopWorld()
{
    ScriptsEnabled = 0;
    ShutdownObjectSystem();
    ResetNativeTables();
}

void ActorTick(benchmark::State& State)
{
    FWorld World = StartWorld();
    std::vector<AActor*> Actors;
    for (int64_t I = 0; I < State.range(0); ++I)
        Actors.push_back(World.Level->SpawnActorOfClass(ABenchActor::StaticClass(), FName(), FVector(), FRotator()));
    for (auto _ : State)
        World.Level->Tick(LevelTick_All, 0.016f);
    State.SetItemsProcessed(State.iterations() * State.range(0));
    // Seconds per actor (shown with SI prefixes: "n" is nanoseconds).
    State.counters["per_actor"] = benchmark::Counter(double(State.iterations() * State.range(0)),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    StopWorld();
}

void VirtualCallLoop(benchmark::State& State)
{
    FWorld World = StartWorld();
    std::vector<AActor*> Actors;
    for (int64_t I = 0; I < State.range(0); ++I)
        Actors.push_back(World.Level->SpawnActorOfClass(ABenchActor::StaticClass(), FName(), FVector(), FRotator()));
    for (auto _ : State)
    {
        int32_t Sum = 0;
        for (AActor* Actor : Actors)
            Sum += Actor->TickActor(0.016f, LevelTick_All);
        benchmark::DoNotOptimize(Sum);
    }
    State.SetItemsProcessed(State.iterations() * State.range(0));
    State.counters["per_actor"] = benchmark::Counter(double(State.iterations() * State.range(0)),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    StopWorld();
}

void SpawnDestroy(benchmark::State& State)
{
    FWorld World = StartWorld();
    constexpr int32_t Count = 10000;
    std::vector<AActor*> Actors(Count);
    for (auto _ : State)
    {
        for (int32_t I = 0; I < Count; ++I)
            Actors[size_t(I)] = World.Level->SpawnActorOfClass(World.Scripted, FName(), FVector(), FRotator());
        for (AActor* Actor : Actors)
            World.Level->DestroyLevelActor(Actor);
        World.Level->CleanupDestroyedActors(0);
        World.Level->CleanupDestroyedActors(1);
    }
    State.SetItemsProcessed(State.iterations() * Count);
    StopWorld();
}
} // namespace

BENCHMARK(ActorTick)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(VirtualCallLoop)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(SpawnDestroy)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
