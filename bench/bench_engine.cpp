// The game engine's frame overhead with no level loaded: one frame as the
// launcher's main loop runs it (FLaunchEngine::AdvanceFrame) on a dedicated
// server and on a client with the placeholder devices (the frame body, the
// task dispatch with "ActorTick" here and "Rendering" on a worker, and the
// after-frame steps). The engine is wired as in the program: every package's
// classes with the engine's records, the placeholders, the engine made from
// class Engine.GameEngine by the launcher's factory. Reported as time per
// frame.
//
// Runs on the program's own allocator and operator new, then again on the
// system heap for comparison (ShippedAllocator.h).

#include "Launch/GameEngineLaunch.h"
#include "Launch/Launcher.h"
#include "core/LogOutput.h"
#include "core/Names.h"
#include "object/objects/ObjectTable.h"
#include "object/startup/CoreStartup.h"
#include "registration/PackageRegistration.h"

#include "ShippedAllocator.h"

#include <benchmark/benchmark.h>

namespace
{

// Starts the object system with every native class and a game engine for
// the given command line; the engine stays up until StopEngine.
FLaunchEngine* StartEngine(const char16_t* CommandLine)
{
    if (!NamesInitialized())
        RegisterBuiltInNames();
    static FNullOutput Quiet;
    GLogOutput = &Quiet;
    StoreCommandLine(CommandLine);
    RegisterAllNativeClasses();
    InitObjectSystem(u"");
    return CreateLaunchGameEngine(FEngineStartRequest());
}

void StopEngine(FLaunchEngine* Engine)
{
    Engine->Exit();
    delete Engine;
    ShutdownObjectSystem();
}

void RunFrames(benchmark::State& State, const char16_t* CommandLine)
{
    FLaunchEngine* Engine = StartEngine(CommandLine);
    if (!Engine)
    {
        State.SkipWithError("the game engine did not start");
        return;
    }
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

int main(int Argc, char** Argv)
{
    return RunBenchmarksOnShippedAllocator(Argc, Argv);
}
