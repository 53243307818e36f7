// The light level at a point, as the mercenaries' senses ask for it, on a
// level of 64 lights (an 8 x 8 grid 400 units apart, omni, spot, box and
// front-box lights in turn, every volume light shadowing) with walls every
// 1000 units along X that cut the shadow lines:
//
//   LightLevel/Ours:       ComputeLightLevelAtPoint with the viewer standing
//                          at the point (the lights that reach the viewer,
//                          those whose volume holds the point, one line
//                          check a shadowing light).
//   LightLevel/BruteForce: every light of the level tested for the point,
//                          with the same line checks.
//
// Figures are queries per second; the need is 32 mercenaries at 60 Hz, 1920
// queries a second. The line checks counter shows the checks a query.

#include "EngineObjectSystem.h"

#include "engine/actor/ControllerRecords.h"
#include "engine/collision/CheckHit.h"
#include "engine/collision/CollisionHash.h"
#include "physics/light/LightLevel.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
constexpr int32_t GridSide = 8;
constexpr float Spacing = 400.0f;
constexpr float WallSpacing = 1000.0f;
constexpr int32_t QueryCount = 1024;

// Walls are the planes X = k x 1000: a line crossing one is blocked.
class FPlaneWalls final : public FCollisionHash
{
public:
    void AddActor(AActor*) override {}
    void RemoveActor(AActor*) override {}
    void UpdateActor(AActor*) override {}
    FCheckHit* GatherActorHits(FMemoryStack&, FCheckHit* List, const FVector&, const FVector&, const FVector&,
                               uint32_t, AActor*) override
    {
        return List;
    }
    int32_t LineCheck(AActor*, FCheckHit& Result, int32_t, const FVector& Start, const FVector& Delta, uint32_t,
                      int32_t, int32_t) override
    {
        ++Checks;
        const float From = std::floor(Start.X / WallSpacing), To = std::floor((Start.X + Delta.X) / WallSpacing);
        if (From == To)
            return 0;
        Result.Time = 0.5f;
        return 1;
    }
    bool SweepCapsule(AActor*, FMoveHit&, const FCapsule&, const FVector&, uint32_t, int32_t, float) override
    {
        return false;
    }
    bool OverlapCapsule(AActor*, const FCapsule&, uint32_t) override { return false; }
    int64_t Checks = 0;
};

struct FLitLevel
{
    FBenchLevel Made;
    FPlaneWalls* Walls = nullptr; // owned by the level
    APawn* Viewer = nullptr;
    std::vector<FVector> Queries;
};

FLitLevel& LitLevel()
{
    static FLitLevel* Level = nullptr;
    if (Level)
        return *Level;
    StartEngineObjectSystem();
    Level = new FLitLevel;
    Level->Made = MakeBenchLevel(u"BenchLightLevel");
    ULevel& L = *Level->Made.Level;
    Level->Walls = new FPlaneWalls;
    L.CollisionHash = Level->Walls;
    const uint8_t Shapes[4] = {LS_Omni, LS_Spot, LS_Box, LS_FrontBox};
    for (int32_t Y = 0; Y < GridSide; ++Y)
        for (int32_t X = 0; X < GridSide; ++X)
        {
            AActor* Light = L.SpawnActorOfClass(AActor::StaticClass(), FName(),
                                                FVector(float(X) * Spacing, float(Y) * Spacing, 200.0f),
                                                FRotator(-16384, 0, 0));
            Light->msLight.LightType = 1;
            Light->msLight.LightMultiplier = 1.0f;
            Light->msLight.LightColor = FColor(255, 255, 255);
            Light->msLight.LightRadius = 12.0f; // reach 325
            Light->msLight.LightCone = 64.0f;
            Light->LightShape.LightKind = Shapes[(X + Y) % 4];
            Light->msUmbrallLighting.UmbrallRange = 400.0f;
            Light->msLight.LightFlags |= 0x80; // shadows
            L.LightList.AddItem(Light);
        }
    Level->Viewer = static_cast<APawn*>(L.SpawnActorOfClass(APawn::StaticClass(), FName(), FVector(), FRotator()));
    std::mt19937 Random(7);
    std::uniform_real_distribution<float> Across(-200.0f, float(GridSide) * Spacing);
    for (int32_t I = 0; I < QueryCount; ++I)
        Level->Queries.push_back(FVector(Across(Random), Across(Random), 40.0f));
    return *Level;
}

// Every light of the level, tested for the point with the same rules.
float BruteForceLightAt(const ULevel& Level, const FVector& Point, AActor* Viewer)
{
    TArray<AActor*> Holding;
    for (AActor* Actor : Level.LightList)
        if (Actor && LightHoldsPoint(ReadLightSource(*Actor), Point))
            Holding.AddItem(Actor);
    return SumLightAtPoint(Point, Holding, Viewer, true);
}

template <class FQuery>
void RunQueries(benchmark::State& State, FQuery Query)
{
    FLitLevel& Level = LitLevel();
    Level.Walls->Checks = 0;
    size_t Next = 0;
    float Sum = 0.0f;
    for (auto _ : State)
    {
        const FVector& Point = Level.Queries[Next];
        Next = (Next + 1) % Level.Queries.size();
        Level.Viewer->msPosition.Location = Point;
        Sum += Query(Level, Point);
    }
    benchmark::DoNotOptimize(Sum);
    State.counters["queries/s"] = benchmark::Counter(double(State.iterations()), benchmark::Counter::kIsRate);
    State.counters["checks/query"] = double(Level.Walls->Checks) / double(std::max<int64_t>(1, State.iterations()));
    State.counters["need/s"] = 32.0 * 60.0;
}

void LightLevelOurs(benchmark::State& State)
{
    RunQueries(State, [](FLitLevel& Level, const FVector& Point) {
        return ComputeLightLevelAtPoint(Point, false, nullptr, Level.Viewer, true);
    });
}
BENCHMARK(LightLevelOurs)->Name("LightLevel/Ours");

void LightLevelBruteForce(benchmark::State& State)
{
    RunQueries(State, [](FLitLevel& Level, const FVector& Point) {
        return BruteForceLightAt(*Level.Made.Level, Point, Level.Viewer);
    });
}
BENCHMARK(LightLevelBruteForce)->Name("LightLevel/BruteForce");
} // namespace

BENCHMARK_MAIN();
