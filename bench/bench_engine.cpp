// The game engine's frame overhead with no level loaded: one AdvanceFrame on
// a dedicated server and on a client with the placeholder devices (the frame
// body, the task dispatch with "ActorTick" here and "Rendering" on a worker,
// and the after-frame steps). Reported as time per frame.

#include "core/LogOutput.h"
#include "core/Names.h"
#include "engine/Engine.h"
#include "engine/EngineClasses.h"
#include "object/CoreClasses.h"
#include "object/CoreStartup.h"
#include "object/ObjectTable.h"
#include "object/Package.h"

#include <benchmark/benchmark.h>

namespace
{

// Starts the object system and a game engine for the given command line;
// the engine stays up until the object system goes down.
UGameEngine* StartEngine(const char16_t* CommandLine)
{
    if (!NamesInitialized())
        RegisterBuiltInNames();
    static FNullOutput Quiet;
    GLogOutput = &Quiet;
    StoreCommandLine(CommandLine);
    RegisterCorePackage();
    RegisterEngineCoreClasses();
    InitObjectSystem(u"");
    auto* Engine = static_cast<UGameEngine*>(
        UObject::MakeObject(UGameEngine::StaticClass(), GetTransientPackage(), FName(), 0));
    Engine->StartUp();
    return Engine;
}

void StopEngine(UGameEngine* Engine)
{
    Engine->ShutDown();
    ShutdownObjectSystem();
}

void RunFrames(benchmark::State& State, const char16_t* CommandLine)
{
    UGameEngine* Engine = StartEngine(CommandLine);
    Engine->AdvanceFrame(0.016f); // starts the dispatcher's workers
    for (auto _ : State)
        Engine->AdvanceFrame(0.016f);
    State.SetItemsProcessed(State.iterations());
    StopEngine(Engine);
}

void EngineFrameServer(benchmark::State& State)
{
    RunFrames(State, u"\"Game.exe\" -SERVER");
}
BENCHMARK(EngineFrameServer)->Unit(benchmark::kMicrosecond);

void EngineFrameClient(benchmark::State& State)
{
    RunFrames(State, u"\"Game.exe\" -nosound");
}
BENCHMARK(EngineFrameClient)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
