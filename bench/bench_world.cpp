// Queries of the level's world data.
//
// Box queries of the geometry element set (FGeometrySet::CollectInBox, its
// k-d partition) on 1,000 and 10,000 elements, against a brute-force scan of
// the elements' bounding boxes and against Boost.Geometry's R-tree (packed,
// when Boost is found) over the same boxes, on the same pawn-sized query
// boxes. The element density stays the same: the level's area grows with
// the element count.
//
// Line checks of the BSP model against a brute-force scan of the same
// polygons: a hall with floating pillars, rays between random points of its
// empty space.

#include "../tests/engine/model/ModelTestSupport.h"
#include "EngineObjectSystem.h"

#include "core/Names.h"
#include "engine/EngineClasses.h"
#include "engine/PendingSubsystems.h"
#include "engine/collision/CheckHit.h"
#include "engine/geometry/GeometrySet.h"
#include "engine/model/Model.h"
#include "object/objects/Class.h"
#include "object/objects/NativeClassTable.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "object/startup/CoreClasses.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <vector>

#if MG_HAVE_BOOST_GEOMETRY
#include <boost/geometry.hpp>
#include <boost/geometry/geometries/box.hpp>
#include <boost/geometry/geometries/point.hpp>
#include <boost/geometry/index/rtree.hpp>
#endif

namespace
{
// The queries and rays are made ahead of time, so the timed loops only step through them, wrapping
// round after the last.
constexpr int32_t QueryCount = 4096;
constexpr float QuerySize = 256.0f;

// Also used for the rays of FHall, where Min is the start and Max the end; there Min may be the
// larger on an axis.
struct FBoxQuery
{
    FVector Min;
    FVector Max;
};

// A level's worth of elements: a square of 4,000 units a side per 1,000.
struct FElementWorld
{
    explicit FElementWorld(int32_t Count)
    {
        // The area grows in step with the count: 1,000 elements give a side of 4,000 units, 10,000
        // give about 12,649.
        const float Side = 4000.0f * std::sqrt(float(Count) / 1000.0f);
        std::mt19937 Random{uint32_t(Count)};
        std::uniform_real_distribution<float> Position(0.0f, Side);
        std::uniform_real_distribution<float> Height(0.0f, 500.0f);
        std::uniform_real_distribution<float> Offset(-150.0f, 150.0f);
        const int32_t Kinds[] = {GEK_Pole, GEK_Fence, GEK_HandOverHand, GEK_Ledge, GEK_Ladder, GEK_Pipe, GEK_ZipLine};
        for (int32_t I = 0; I < Count; ++I)
        {
            const FVector A(Position(Random), Position(Random), Height(Random));
            const uint32_t Shape = Random() % 3;
            // A third of the elements are upright, 64 to 264 units tall; a third lie level,
            // reaching up to 150 units either way in X and Y; the rest slope freely. The kind is
            // drawn separately, so it says nothing about the shape.
            const FVector B = Shape == 0   ? A + FVector(0, 0, 64.0f + Height(Random) * 0.4f)
                              : Shape == 1 ? A + FVector(Offset(Random), Offset(Random), 0)
                                           : A + FVector(Offset(Random), Offset(Random), Offset(Random));
            Set.Elements.AddItem(CreateGeometryElement(Kinds[Random() % 7], A, B, A));
        }
        // Done once all elements are in and before any query, since CollectInBox searches the
        // partition.
        Set.RebuildPartition();
        for (FGeometryElement* Element : Set.Elements)
        {
            FBoxQuery Bounds;
            Element->GetBounds(Bounds.Min, Bounds.Max);
            ElementBounds.push_back(Bounds);
        }
        for (int32_t I = 0; I < QueryCount; ++I)
        {
            // Centers come from the same ranges as the elements' first points, so boxes near the
            // edge hang partly outside the level; in height a box can span from -128 up to 628.
            const FVector Center(Position(Random), Position(Random), Height(Random));
            const FVector Half(QuerySize / 2, QuerySize / 2, QuerySize / 2);
            Queries.push_back({Center - Half, Center + Half});
        }
#if MG_HAVE_BOOST_GEOMETRY
        std::vector<FValue> Values;
        // Each box travels with its element pointer, so a tree query yields the elements
        // themselves, as the other two searches do.
        for (size_t I = 0; I < ElementBounds.size(); ++I)
            Values.push_back({ToBox(ElementBounds[I]), Set.Elements[int32_t(I)]});
        Tree = std::make_unique<FTree>(Values); // packed (bulk loaded)
#endif
    }

    FGeometrySet Set;
    std::vector<FBoxQuery> ElementBounds;
    std::vector<FBoxQuery> Queries;

#if MG_HAVE_BOOST_GEOMETRY
    using FPoint = boost::geometry::model::point<float, 3, boost::geometry::cs::cartesian>;
    using FBox3 = boost::geometry::model::box<FPoint>;
    using FValue = std::pair<FBox3, FGeometryElement*>;
    using FTree = boost::geometry::index::rtree<FValue, boost::geometry::index::rstar<16>>;
    static FBox3 ToBox(const FBoxQuery& Box)
    {
        return FBox3(FPoint(Box.Min.X, Box.Min.Y, Box.Min.Z), FPoint(Box.Max.X, Box.Max.Y, Box.Max.Z));
    }
    std::unique_ptr<FTree> Tree;
#endif
};

// The fixture of type T built from Size (the benchmark's argument), made on
// first use and kept for the rest of the run.
template <class T>
T& FixtureOfSize(int32_t Size)
{
    // Each T has its own map, so an element world and a hall of the same size cannot be confused.
    // Benchmarks ask for their fixture before the timed loop, which keeps the building out of the
    // measurement.
    static std::map<int32_t, std::unique_ptr<T>> Made;
    // Looking up a new size inserts a null pointer, which the test below takes as not yet made.
    std::unique_ptr<T>& Entry = Made[Size];
    if (!Entry)
        Entry = std::make_unique<T>(Size);
    return *Entry;
}

void BM_SetCollectInBox(benchmark::State& State)
{
    FElementWorld& World = FixtureOfSize<FElementWorld>(int32_t(State.range(0)));
    TArray<FGeometryElement*> Result;
    size_t Next = 0;
    int64_t Found = 0;
    for (auto _ : State)
    {
        const FBoxQuery& Query = World.Queries[Next++ % QueryCount];
        // The current capacity is passed as the room to keep, so that the loop times the search
        // and not the allocator, like clear() in the other two benchmarks.
        Result.Empty(Result.Capacity());
        World.Set.CollectInBox(Result, Query.Min, Query.Max);
        Found += Result.Num();
        benchmark::DoNotOptimize(Result.GetData());
    }
    // The mean number of elements per query. The contenders run different numbers of iterations
    // and may stop partway through the query list, so their means can differ slightly even when
    // the results agree.
    State.counters["found"] = double(Found) / double(State.iterations());
}

void BM_BruteForceInBox(benchmark::State& State)
{
    FElementWorld& World = FixtureOfSize<FElementWorld>(int32_t(State.range(0)));
    std::vector<FGeometryElement*> Result;
    // Ample room: at 1,000 elements per 4,000 by 4,000 units, a 256 by 256 footprint holds the
    // first points of about four elements, so push_back should not have to grow the list while
    // timed.
    Result.reserve(1024);
    size_t Next = 0;
    int64_t Found = 0;
    for (auto _ : State)
    {
        const FBoxQuery& Query = World.Queries[Next++ % QueryCount];
        Result.clear();
        const size_t Count = World.ElementBounds.size();
        for (size_t I = 0; I < Count; ++I)
        {
            const FBoxQuery& Box = World.ElementBounds[I];
            // Two boxes overlap when their ranges meet on all three axes. The comparisons are
            // inclusive, so touching counts: an element from 100 to 200 in X meets a query from
            // 200 to 456. Boost's intersects counts touching boxes too.
            if (Box.Min.X <= Query.Max.X && Box.Max.X >= Query.Min.X && Box.Min.Y <= Query.Max.Y &&
                Box.Max.Y >= Query.Min.Y && Box.Min.Z <= Query.Max.Z && Box.Max.Z >= Query.Min.Z)
                Result.push_back(World.Set.Elements[int32_t(I)]);
        }
        Found += int64_t(Result.size());
        benchmark::DoNotOptimize(Result.data());
    }
    State.counters["found"] = double(Found) / double(State.iterations());
}

#if MG_HAVE_BOOST_GEOMETRY
void BM_RTreeInBox(benchmark::State& State)
{
    FElementWorld& World = FixtureOfSize<FElementWorld>(int32_t(State.range(0)));
    std::vector<FElementWorld::FValue> Result;
    Result.reserve(1024);
    size_t Next = 0;
    int64_t Found = 0;
    for (auto _ : State)
    {
        const FBoxQuery& Query = World.Queries[Next++ % QueryCount];
        Result.clear();
        // Converting the query to a Boost box is part of the time measured here.
        World.Tree->query(boost::geometry::index::intersects(FElementWorld::ToBox(Query)), std::back_inserter(Result));
        Found += int64_t(Result.size());
        benchmark::DoNotOptimize(Result.data());
    }
    State.counters["found"] = double(Found) / double(State.iterations());
}
BENCHMARK(BM_RTreeInBox)->Arg(1000)->Arg(10000);
#endif

// The same sizes are used for every box search, so all of them share one world per size from
// FixtureOfSize.
BENCHMARK(BM_SetCollectInBox)->Arg(1000)->Arg(10000);
BENCHMARK(BM_BruteForceInBox)->Arg(1000)->Arg(10000);

// ---------------------------------------------------------------------------
// BSP line checks.

struct FHall
{
    explicit FHall(int32_t Pillars)
    {
        // The object system must be running before the model object can be made.
        StartEngineObjectSystem();
        UObject* Outer = GetTransientPackage();
        Model = static_cast<UModel*>(UObject::MakeObject(UModel::StaticClass(), Outer, FName(), 0));
        AddToGlobalObjectList(Model);
        FBspFixtureBuilder Builder;
        Builder.SplitterCandidates = 24;
        Builder.ComputeHullBounds = false;
        const float Side = 4096.0f;
        const float Height = 512.0f;
        // The hall, facing inwards.
        Builder.AddRect(2, 0.0f, {0, 0, 0}, {Side, Side, 0}, 1, nullptr);
        // The arguments are the axis of the plane's normal (0 for X, 1 for Y, 2 for Z), the
        // position along that axis, the rectangle's two corners and the direction it faces. The
        // ceiling takes -1 to face down, as the floor takes 1 to face up.
        Builder.AddRect(2, Height, {0, 0, 0}, {Side, Side, 0}, -1, nullptr);
        Builder.AddRect(0, 0.0f, {0, 0, 0}, {0, Side, Height}, 1, nullptr);
        Builder.AddRect(0, Side, {0, 0, 0}, {0, Side, Height}, -1, nullptr);
        Builder.AddRect(1, 0.0f, {0, 0, 0}, {Side, 0, Height}, 1, nullptr);
        Builder.AddRect(1, Side, {0, 0, 0}, {Side, 0, Height}, -1, nullptr);
        // Floating pillars on a jittered grid, facing outwards.
        std::mt19937 Random(3);
        std::uniform_real_distribution<float> Unit(0.0f, 1.0f);
        // Rounded down, so a count that is not a square gives fewer pillars: 150 would give 12 a
        // side, 144 in all. The sizes used, 100 and 400, give exactly 10 and 20.
        const int32_t PerSide = int32_t(std::sqrt(float(Pillars)));
        const float Cell = Side / float(PerSide);
        for (int32_t Row = 0; Row < PerSide; ++Row)
            for (int32_t Column = 0; Column < PerSide; ++Column)
            {
                const float Size = 48.0f + Unit(Random) * 96.0f;
                // The pillar stays at least 16 units inside its cell on each side, so no two
                // touch. This needs a cell wider than 176 units, the largest pillar (144) plus
                // both margins: 20 a side gives 204.8, while 24 a side would be too many.
                const FVector Min(Cell * Column + 16.0f + Unit(Random) * (Cell - Size - 32.0f),
                                  Cell * Row + 16.0f + Unit(Random) * (Cell - Size - 32.0f),
                                  48.0f + Unit(Random) * 200.0f);
                // The underside is 48 to 248 units up and the pillar 64 to 192 tall, so its top
                // stays at or below 440, clear of the ceiling at 512.
                const FVector Max = Min + FVector(Size, Size, 64.0f + Unit(Random) * 128.0f);
                // The signs are the reverse of the hall's: the face at the maximum looks along its
                // axis and the one at the minimum against it, which makes the inside of the pillar
                // solid.
                Builder.AddRect(2, Max.Z, Min, Max, 1, nullptr);
                Builder.AddRect(2, Min.Z, Min, Max, -1, nullptr);
                Builder.AddRect(0, Max.X, Min, Max, 1, nullptr);
                Builder.AddRect(0, Min.X, Min, Max, -1, nullptr);
                Builder.AddRect(1, Max.Y, Min, Max, 1, nullptr);
                Builder.AddRect(1, Min.Y, Min, Max, -1, nullptr);
            }
        Builder.Build(Model, nullptr, nullptr, nullptr);
        // Taken from the same builder as the model, so that the brute-force scan and the BSP check
        // test the same surfaces.
        Polygons = Builder.BlockingPolygons();
        // Rays between random points of the empty space.
        while (Rays.size() < size_t(QueryCount))
        {
            const FVector Start(Unit(Random) * Side, Unit(Random) * Side, Unit(Random) * Height);
            const FVector End(Unit(Random) * Side, Unit(Random) * Side, Unit(Random) * Height);
            FCheckHit Hit;
            // A nonzero result means the point is clear. Pairs with an end inside a pillar are
            // thrown away and drawn again until there are 4,096 rays; a pillar may still stand
            // between the two ends.
            if (Model->CollidePoint(Hit, nullptr, Start, FVector(), 0) &&
                Model->CollidePoint(Hit, nullptr, End, FVector(), 0))
                Rays.push_back({Start, End});
        }
    }

    UModel* Model = nullptr;
    std::vector<FFixturePolygon> Polygons;
    std::vector<FBoxQuery> Rays; // start, end
};

void BM_BspLineCheck(benchmark::State& State)
{
    FHall& World = FixtureOfSize<FHall>(int32_t(State.range(0)));
    size_t Next = 0;
    int64_t Hits = 0;
    for (auto _ : State)
    {
        const FBoxQuery& Ray = World.Rays[Next++ % QueryCount];
        FCheckHit Hit;
        // The end is passed before the start, the opposite of BruteForceFirstHit. A result of 0
        // means the line was blocked, hence the comparison.
        Hits += World.Model->CollideLine(Hit, nullptr, Ray.Max, Ray.Min, FVector(), 0, 0) == 0;
        benchmark::DoNotOptimize(Hit.Time);
    }
    // The share of rays that hit something, to be compared with the brute-force benchmark's share
    // for the same hall.
    State.counters["hit"] = double(Hits) / double(State.iterations());
    State.counters["nodes"] = double(World.Model->Nodes.Num());
    State.counters["polygons"] = double(World.Polygons.size());
}

void BM_BruteForceLineCheck(benchmark::State& State)
{
    FHall& World = FixtureOfSize<FHall>(int32_t(State.range(0)));
    size_t Next = 0;
    int64_t Hits = 0;
    for (auto _ : State)
    {
        const FBoxQuery& Ray = World.Rays[Next++ % QueryCount];
        float Time = 0.0f;
        FVector Normal;
        // Every polygon list entry is a candidate here, so the time follows the polygon count; the
        // result adds 1 for a hit.
        Hits += BruteForceFirstHit(World.Polygons, Ray.Min, Ray.Max, Time, Normal);
        benchmark::DoNotOptimize(Time);
    }
    State.counters["hit"] = double(Hits) / double(State.iterations());
}

void BM_BspQuickLineCheck(benchmark::State& State)
{
    FHall& World = FixtureOfSize<FHall>(int32_t(State.range(0)));
    size_t Next = 0;
    for (auto _ : State)
    {
        const FBoxQuery& Ray = World.Rays[Next++ % QueryCount];
        // This check takes no hit record, so there is no place or time of impact to read; the
        // result is used only to keep the call from being optimized away.
        benchmark::DoNotOptimize(World.Model->QuickCollideLine(Ray.Max, Ray.Min));
    }
}

BENCHMARK(BM_BspLineCheck)->Arg(100)->Arg(400);
BENCHMARK(BM_BspQuickLineCheck)->Arg(100)->Arg(400);
BENCHMARK(BM_BruteForceLineCheck)->Arg(100)->Arg(400);
} // namespace

BENCHMARK_MAIN();
