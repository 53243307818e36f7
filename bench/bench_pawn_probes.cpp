// The pawn's probes of the world.
//
// ElementsNear/N: the level's nearest-element search (its k-d partition) on
// N random elements (1,000 and 10,000) over a 4,000-unit square, at varied
// points with a 300-unit radius and room for 16 answers. BruteForce/N: the
// same answers by scanning every element. Rtree/N: Boost.Geometry's rtree
// over the elements' bounding boxes (built once, outside the timing), then
// the same distance filter and order. Goal: at least 10x faster than the
// scan at 10,000. The counters "leaves" and "entries" give how much of the
// partition the query box reaches; the search prunes further as its output
// fills.
//
// FloorWalk: a standing spy's cylinder walked 600 units along a floor (steps
// of a radius, each a sweep and a floor probe). StraightSweep: one sweep of
// the same cylinder over the same path (the floor of the cost).

#include "../tests/pawn/AnalyticCollisionHash.h"
#include "EngineObjectSystem.h"

#include "engine/actor/InfoActors.h"
#include "engine/geometry/GeometryElement.h"
#include "engine/geometry/GeometryQueries.h"
#include "engine/geometry/GeometrySet.h"
#include "engine/level/LevelHits.h"
#include "pawn/geometry/CylinderSweeps.h"

#include <benchmark/benchmark.h>
#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>

#include <algorithm>
#include <random>
#include <vector>

namespace
{
namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;
using FPoint = bg::model::point<float, 3, bg::cs::cartesian>;
using FBox = bg::model::box<FPoint>;
using FEntry = std::pair<FBox, FGeometryElement*>;

constexpr float Side = 4000.0f;
constexpr float Radius = 300.0f;
constexpr int32_t Capacity = 16;
const int32_t Kinds[] = {GEK_Pole, GEK_Fence, GEK_HandOverHand, GEK_Ledge, GEK_Ladder, GEK_Pipe, GEK_ZipLine};

struct FElementWorld
{
    FBenchLevel Made;
    std::vector<FVector> Points;
    bgi::rtree<FEntry, bgi::quadratic<16>> Tree;
};

FElementWorld StartElements(int32_t Count)
{
    StartEngineObjectsForRun([] {});
    FElementWorld World;
    World.Made = MakeBenchLevel(u"BenchProbeLevel");
    FGeometrySet& Set = World.Made.Level->GeometrySet;
    std::mt19937 Random{uint32_t(Count)};
    std::uniform_real_distribution<float> Position(0.0f, Side);
    std::uniform_real_distribution<float> Height(0.0f, 400.0f);
    std::uniform_real_distribution<float> Offset(-150.0f, 150.0f);
    for (int32_t I = 0; I < Count; ++I)
    {
        const FVector A(Position(Random), Position(Random), Height(Random));
        const FVector B = (I % 3) ? A + FVector(Offset(Random), Offset(Random), 0.0f)
                                  : A + FVector(0.0f, 0.0f, 100.0f + Height(Random) * 0.5f);
        Set.Elements.AddItem(CreateGeometryElement(Kinds[I % 7], A, B, A + FVector(0.0f, 10.0f, 0.0f)));
    }
    Set.RebuildPartition();
    for (int32_t I = 0; I < Set.GetCombinedCount(); ++I)
    {
        FGeometryElement* E = Set.GetElement(I);
        FVector Min, Max;
        E->GetBounds(Min, Max);
        World.Tree.insert({FBox(FPoint(Min.X, Min.Y, Min.Z), FPoint(Max.X, Max.Y, Max.Z)), E});
    }
    for (int32_t I = 0; I < 256; ++I)
        World.Points.emplace_back(Position(Random), Position(Random), Height(Random));
    return World;
}

void StopElements()
{
    ShutdownObjectSystem();
    ResetNativeTables();
}

// The search's order: by distance, ties by combined index.
void KeepNearest(std::vector<std::pair<float, FGeometryElement*>>& Found)
{
    std::sort(Found.begin(), Found.end(),
              [](const auto& A, const auto& B)
              { return A.first < B.first || (A.first == B.first && A.second->GlobalIndex < B.second->GlobalIndex); });
    if (Found.size() > size_t(Capacity))
        Found.resize(size_t(Capacity));
}

void ElementsNear(benchmark::State& State)
{
    FElementWorld World = StartElements(int32_t(State.range(0)));
    FGeometryElement* Out[Capacity];
    size_t Next = 0;
    int64_t Answers = 0;
    for (auto _ : State)
    {
        const FVector& P = World.Points[Next++ % World.Points.size()];
        Answers += FindGeometryElementsNear(*World.Made.Level, P, Radius, GEK_All, Out, Capacity, 0, 0, 0);
        benchmark::DoNotOptimize(Out);
    }
    State.counters["answers"] = benchmark::Counter(double(Answers), benchmark::Counter::kAvgIterations);
    // How much of the partition a query reads: leaves and their entries.
    TArray<FGeometrySet::FLeafRange> Ranges;
    double Leaves = 0.0, Entries = 0.0;
    for (const FVector& P : World.Points)
    {
        World.Made.Level->GeometrySet.FindLeafRanges(Ranges, P - FVector(Radius, Radius, Radius),
                                                     P + FVector(Radius, Radius, Radius));
        Leaves += Ranges.Num();
        for (const FGeometrySet::FLeafRange& Range : Ranges)
            Entries += Range.Last - Range.First;
    }
    State.counters["leaves"] = Leaves / double(World.Points.size());
    State.counters["entries"] = Entries / double(World.Points.size());
    StopElements();
}

void BruteForce(benchmark::State& State)
{
    FElementWorld World = StartElements(int32_t(State.range(0)));
    const FGeometrySet& Set = World.Made.Level->GeometrySet;
    std::vector<std::pair<float, FGeometryElement*>> Found;
    size_t Next = 0;
    for (auto _ : State)
    {
        const FVector& P = World.Points[Next++ % World.Points.size()];
        Found.clear();
        for (int32_t I = 0; I < Set.GetCombinedCount(); ++I)
        {
            FGeometryElement* E = Set.GetElement(I);
            const float D = E->DistanceToPoint(P);
            if (D < Radius && Set.IsActive(*E))
                Found.emplace_back(D, E);
        }
        KeepNearest(Found);
        benchmark::DoNotOptimize(Found.data());
    }
    StopElements();
}

void Rtree(benchmark::State& State)
{
    FElementWorld World = StartElements(int32_t(State.range(0)));
    std::vector<FEntry> Hits;
    std::vector<std::pair<float, FGeometryElement*>> Found;
    size_t Next = 0;
    for (auto _ : State)
    {
        const FVector& P = World.Points[Next++ % World.Points.size()];
        Hits.clear();
        Found.clear();
        const FBox Query(FPoint(P.X - Radius, P.Y - Radius, P.Z - Radius),
                         FPoint(P.X + Radius, P.Y + Radius, P.Z + Radius));
        World.Tree.query(bgi::intersects(Query), std::back_inserter(Hits));
        for (const FEntry& Hit : Hits)
        {
            const float D = Hit.second->DistanceToPoint(P);
            if (D < Radius)
                Found.emplace_back(D, Hit.second);
        }
        KeepNearest(Found);
        benchmark::DoNotOptimize(Found.data());
    }
    StopElements();
}

struct FFloorWorld
{
    FBenchLevel Made;
    FAnalyticCollisionHash* Hash = nullptr;
};

FFloorWorld StartFloor()
{
    StartEngineObjectsForRun([] {});
    FFloorWorld World;
    World.Made = MakeBenchLevel(u"BenchWalkLevel");
    World.Made.Info->ActorFlags2 |= AF2_WorldGeometry;
    World.Hash = new FAnalyticCollisionHash;
    World.Hash->WorldActor = World.Made.Info;
    World.Made.Level->CollisionHash = World.Hash;
    World.Hash->AddBox(FVector(-1000, -1000, -100), FVector(1000, 1000, 0), 3);
    // A few crates beside the path, so the hash has more than the floor.
    for (int32_t I = 0; I < 8; ++I)
        World.Hash->AddBox(FVector(-600.0f + float(I) * 150.0f, 80, 0), FVector(-560.0f + float(I) * 150.0f, 120, 40),
                           1);
    FPostureCylinder Stand;
    Stand.CollisionHeight = 44.0f;
    Stand.CollisionRadius = 16.0f;
    World.Made.Info->PostureCylinders[int32_t(EPostureCylinder::SpyStand)] = Stand;
    return World;
}

void FloorWalk(benchmark::State& State)
{
    FFloorWorld World = StartFloor();
    FVector End, Normal;
    int32_t NoFloor = 0;
    for (auto _ : State)
    {
        const bool bArrived = SweepCylinderAgainstGeometry(World.Made.Info, FVector(-300, 0, 44.15f),
                                                           FVector(300, 0, 44.15f), 1, false, End, Normal, NoFloor, 1);
        benchmark::DoNotOptimize(bArrived);
    }
    StopElements();
}

void StraightSweep(benchmark::State& State)
{
    FFloorWorld World = StartFloor();
    const FPostureCylinder& Stand = World.Made.Info->Cylinder(EPostureCylinder::SpyStand);
    FMoveHit Hit;
    for (auto _ : State)
    {
        const int32_t Blocked = LineCheckAgainstCylinder(FVector(-300, 0, 44.15f), Stand, 1, Hit, World.Made.Info,
                                                         FVector(300, 0, 44.15f), nullptr, 0);
        benchmark::DoNotOptimize(Blocked);
    }
    StopElements();
}
} // namespace

BENCHMARK(ElementsNear)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BruteForce)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(Rtree)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(FloorWalk)->Unit(benchmark::kMicrosecond);
BENCHMARK(StraightSweep)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
