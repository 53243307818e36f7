// The tooltips' once-per-second pass: one whole second handed to the rules
// of the thirty hints in a match of sixteen pawns (the local one, fifteen
// others near and far, their player infos, four guns, four objectives and
// eight open points), in the recovery sub-mode (the most rules) and in game
// mode 1. Goal: under 20 us per pass.
//
//   TooltipSecond/Recovery: us per pass, sub-mode 0.
//   TooltipSecond/ModeOne:  us per pass, game mode 1.

#include "EngineObjectSystem.h"

#include "game/GameClasses.h"
#include "game/versus/ToolTips.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace
{
class FCountingOutput final : public FTooltipOutput
{
public:
    bool HasMessageActor() override { return true; }
    void ShowMessage(UObject*, uint8_t, float) override { ++Shown; }
    void PlayVoice(int32_t) override { ++Voices; }
    int64_t Shown = 0;
    int64_t Voices = 0;
};

void RegisterTooltipClasses()
{
    RegisterBenchEngineClasses();
    int32_t Count = 0;
    const FNativeClassRow* Rows = GetSpecificNativeRecords(Count);
    RegisterNativeClassRows(FName(u"MGXSpecific", FNAME_Add), Rows, Count);
}

FTooltipMatch MakeMatch(FMatchModes Modes)
{
    FTooltipMatch M;
    M.bValid = true;
    M.Modes = Modes;
    M.Health = 100;
    M.Speed = 250.0f;
    M.MaxSpeed = 400.0f;
    M.AreaValue = 2;
    M.Score = 40.0f;
    M.TimeValue = 120.0f;
    M.bStarted = true;
    for (int32_t I = 0; I < 15; ++I)
    {
        M.LivePawns.push_back(FVector(float(600 + 300 * I), float(100 * I), 0.0f));
        M.Others.push_back({float(10 * I), I % 4});
    }
    for (int32_t I = 0; I < 4; ++I)
    {
        M.Guns.push_back({I == 3, I});
        M.Objectives.push_back({uint8_t(I % 2 ? 36 : 34), I == 0});
    }
    for (int32_t I = 0; I < 8; ++I)
        M.OpenPoints.push_back(FVector(float(200 * I + 700), 50.0f, 0.0f));
    return M;
}

void RunPasses(benchmark::State& State, FMatchModes Modes)
{
    StartObjectSystemOnce(&RegisterTooltipClasses, true);
    const FBenchLevel Made = MakeBenchLevel(u"BenchTooltips");
    auto* Tips = static_cast<AToolTips*>(
        Made.Level->SpawnActorOfClass(AToolTips::StaticClass(), FName(), FVector(), FRotator()));
    Tips->PostNetBeginPlay();
    Tips->PlayerLevel = 1;
    Tips->ShowInterval = 30.0f;
    FTooltipMatch Match = MakeMatch(Modes);
    FCountingOutput Out;
    Tips->StepTooltips(0.0f, Match, Out);
    Tips->StepTooltips(0.0f, Match, Out);
    for (auto _ : State)
    {
        Tips->StepTooltips(1.0f, Match, Out);
        benchmark::DoNotOptimize(Tips->Tooltips[0].Counter);
    }
    State.counters["shown"] = double(Out.Shown);
}

void BM_TooltipSecondRecovery(benchmark::State& State)
{
    RunPasses(State, {2, 0});
}
BENCHMARK(BM_TooltipSecondRecovery)->Name("TooltipSecond/Recovery")->Unit(benchmark::kMicrosecond);

void BM_TooltipSecondModeOne(benchmark::State& State)
{
    RunPasses(State, {1, 0});
}
BENCHMARK(BM_TooltipSecondModeOne)->Name("TooltipSecond/ModeOne")->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
