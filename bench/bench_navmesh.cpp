// Path search and path smoothing on generated navigation meshes, against two
// peers on the same meshes and the same queries. The scenes (the argument):
//   0: an open field of about 10,000 triangles with a fifth of the cells
//      blocked, queries between random triangles;
//   1: the same field at about 100,000 triangles;
//   2: a maze of about 10,000 triangles with few loops: long winding
//      corridors with a turn every few cells;
//   3: 8 x 8 rooms of 8 x 8 cells joined by short corridors: wide rooms and
//      narrow doors;
//   4: the field of scene 0 with short queries (goal within 12 cells).
//
//   Search/Ours:      FindTrianglePath, cost mode 0, no surface bits: step
//                     costs between edge midpoints, H the distance between
//                     triangle centres.
//   Search/Detour:    dtNavMeshQuery::findPath on the same triangles (one
//                     Detour polygon per triangle, tiles of 64 x 64 cells),
//                     start and end at the triangles' centres: its costs are
//                     the same distances between edge midpoints (plus the
//                     last leg to the end point, and H scaled by 0.999).
//   Search/OursCentres: FindTrianglePath on the mesh with surface bit 0x1
//                     everywhere: every step costs 5 x the centre distance.
//   Search/Boost:     boost::astar_search_no_init on the triangle graph with
//                     exactly those edge weights and the same H; the touched
//                     vertices are reset after each query (no O(V) start-up).
//   Smooth/Ours:      BuildSmoothedNavPath on the corridors Ours found.
//   Smooth/Detour:    dtNavMeshQuery::findStraightPath on the same corridors.
//
// Figures are paths per second (items/s). The peers are optional: without
// Detour (librecast-dev) or Boost.Graph (libboost-dev) their rows are left
// out.

#include "NavBenchPeers.h"

#include "ai/nav/NavPathSmoothing.h"
#include "core/Names.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

namespace
{
using namespace NavBench;

struct FWorld
{
    FNavCellGrid Grid{1, 1};
    UNavMesh Midpoints; // surface bits 0
    UNavMesh Centres;   // surface bit 0x1 everywhere
    std::vector<FQuery> Queries;
    std::vector<TArray<int32_t>> Corridors; // from Ours on Midpoints
#if MG_BENCH_DETOUR
    FDetourMesh Detour;
    bool DetourReady = false;
#endif
#if MG_BENCH_BOOST_GRAPH
    std::unique_ptr<FBoostGraph> Graph;
#endif
};

constexpr int32_t SceneCount = 5;

// Queries from random triangles of the largest connected part to a triangle
// of that part whose centre lies within Reach of the start's.
std::vector<FQuery> MakeNearQueries(const UNavMesh& Mesh, uint32_t Seed, float Reach)
{
    const std::vector<FQuery> Far = MakeQueries(Mesh, Seed);
    std::mt19937 Random(Seed);
    std::vector<FQuery> Queries;
    for (const FQuery& Q : Far)
    {
        const FVector& From = Mesh.Triangles[Q.Start].Center;
        // Another triangle of the same part near the start: a short walk
        // over random neighbours stays in the part.
        int32_t Goal = Q.Start;
        for (int32_t Step = 0; Step < 400; ++Step)
        {
            const int32_t Next = Mesh.Triangles[Goal].Neighbour[Random() % 3];
            if (Next >= 0 && (Mesh.Triangles[Next].Center - From).SizeSquared() <= Reach * Reach)
                Goal = Next;
        }
        if (Goal != Q.Start)
            Queries.push_back(FQuery{Q.Start, Goal});
    }
    return Queries;
}

FNavCellGrid MakeSceneGrid(int32_t Scene)
{
    switch (Scene)
    {
    case 1: // a fifth of the cells blocked: side = sqrt(triangles / 2 / 0.8)
        return MakeFieldGrid(250, 250, 42, 0.2, CellSize);
    case 2: return MakeMazeGrid(50, 50, 42, 0.1, CellSize);
    case 3: return MakeRoomsGrid(8, 8, 8, 4, 42, CellSize);
    default: return MakeFieldGrid(79, 79, 42, 0.2, CellSize);
    }
}

FWorld& World(int32_t Scene)
{
    static std::unique_ptr<FWorld> Worlds[SceneCount];
    std::unique_ptr<FWorld>& Slot = Worlds[Scene];
    if (Slot)
        return *Slot;
    if (!NamesInitialized())
        RegisterBuiltInNames();
    Slot = std::make_unique<FWorld>();
    FWorld& W = *Slot;
    W.Grid = MakeSceneGrid(Scene);
    W.Grid.Build(W.Midpoints);
    for (int32_t Y = 0; Y < W.Grid.Height(); ++Y)
        for (int32_t X = 0; X < W.Grid.Width(); ++X)
            W.Grid.SetFlags(X, Y, NAVTRI_Cost5);
    W.Grid.Build(W.Centres);
    W.Queries = Scene == 4 ? MakeNearQueries(W.Midpoints, 7, 12.0f * CellSize) : MakeQueries(W.Midpoints, 7);
    FNavCostMap Map;
    for (const FQuery& Q : W.Queries)
    {
        TArray<int32_t>& Corridor = W.Corridors.emplace_back();
        FindTrianglePath(W.Midpoints, Map, 0, Q.Start, Q.Goal, &Corridor, nullptr, -1, 0.0f);
    }
#if MG_BENCH_DETOUR
    W.DetourReady = W.Detour.Build(W.Grid, W.Midpoints);
    if (!W.DetourReady)
        std::fprintf(stderr, "Detour mesh could not be built\n");
#endif
#if MG_BENCH_BOOST_GRAPH
    W.Graph = BuildBoostGraph(W.Centres);
#endif
    std::fprintf(stderr, "scene %d: mesh of %d triangles, %d vertices, %d queries\n", Scene, W.Midpoints.NumTriangles(),
                 W.Midpoints.Vertices.Num(), int(W.Queries.size()));
    return W;
}

void SearchOurs(benchmark::State& State, bool CentreCosts)
{
    FWorld& W = World(int32_t(State.range(0)));
    const UNavMesh& Mesh = CentreCosts ? W.Centres : W.Midpoints;
    FNavCostMap Map;
    TArray<int32_t> Path;
    int64_t Paths = 0, Steps = 0;
    double Total = 0.0;
    for (auto _ : State)
        for (const FQuery& Q : W.Queries)
        {
            const float Length = FindTrianglePath(Mesh, Map, 0, Q.Start, Q.Goal, &Path, nullptr, -1, 0.0f);
            benchmark::DoNotOptimize(Length);
            Total += Length;
            Steps += Path.Num();
            ++Paths;
        }
    State.SetItemsProcessed(Paths);
    State.counters["mean_length"] = Total / double(Paths);
    State.counters["mean_triangles"] = double(Steps) / double(Paths);
}

void BM_Search_Ours(benchmark::State& State)
{
    SearchOurs(State, false);
}
BENCHMARK(BM_Search_Ours)->DenseRange(0, SceneCount - 1)->ArgName("scene")->Unit(benchmark::kMillisecond);

void BM_Search_OursCentres(benchmark::State& State)
{
    SearchOurs(State, true);
}
BENCHMARK(BM_Search_OursCentres)->DenseRange(0, SceneCount - 1)->ArgName("scene")->Unit(benchmark::kMillisecond);

#if MG_BENCH_DETOUR
void BM_Search_Detour(benchmark::State& State)
{
    FWorld& W = World(int32_t(State.range(0)));
    if (!W.DetourReady)
    {
        State.SkipWithError("no Detour mesh");
        return;
    }
    dtQueryFilter Filter;
    std::vector<dtPolyRef> Path(65536);
    int64_t Paths = 0, Steps = 0, Partial = 0;
    for (auto _ : State)
        for (const FQuery& Q : W.Queries)
        {
            float Start[3], End[3];
            FDetourMesh::ToDetour(W.Midpoints.Triangles[Q.Start].Center, Start);
            FDetourMesh::ToDetour(W.Midpoints.Triangles[Q.Goal].Center, End);
            int Count = 0;
            const dtStatus Status =
                W.Detour.Query->findPath(W.Detour.RefOf[size_t(Q.Start)], W.Detour.RefOf[size_t(Q.Goal)], Start, End,
                                         &Filter, Path.data(), &Count, int(Path.size()));
            benchmark::DoNotOptimize(Count);
            Partial += (Status & DT_PARTIAL_RESULT) ? 1 : 0;
            Steps += Count;
            ++Paths;
        }
    State.SetItemsProcessed(Paths);
    State.counters["mean_triangles"] = double(Steps) / double(Paths);
    State.counters["partial"] = double(Partial) / double(Paths);
}
BENCHMARK(BM_Search_Detour)->DenseRange(0, SceneCount - 1)->ArgName("scene")->Unit(benchmark::kMillisecond);
#endif

#if MG_BENCH_BOOST_GRAPH
void BM_Search_Boost(benchmark::State& State)
{
    FWorld& W = World(int32_t(State.range(0)));
    FBoostSearch Search(*W.Graph);
    int64_t Paths = 0;
    double Total = 0.0;
    for (auto _ : State)
        for (const FQuery& Q : W.Queries)
        {
            Total += Search.Run(W.Centres, Q.Start, Q.Goal);
            ++Paths;
        }
    State.SetItemsProcessed(Paths);
    State.counters["mean_length"] = Total / double(Paths);
}
BENCHMARK(BM_Search_Boost)->DenseRange(0, SceneCount - 1)->ArgName("scene")->Unit(benchmark::kMillisecond);
#endif

void BM_Smooth_Ours(benchmark::State& State)
{
    FWorld& W = World(int32_t(State.range(0)));
    TArray<FNavPathPoint> Points;
    int64_t Paths = 0, Emitted = 0, Triangles = 0;
    for (auto _ : State)
        for (size_t I = 0; I < W.Queries.size(); ++I)
        {
            const FQuery& Q = W.Queries[I];
            BuildSmoothedNavPath(W.Midpoints.Triangles[Q.Goal].Center, W.Midpoints,
                                 W.Midpoints.Triangles[Q.Start].Center, W.Corridors[I], Points);
            Emitted += Points.Num();
            Triangles += W.Corridors[I].Num();
            ++Paths;
        }
    State.SetItemsProcessed(Paths);
    State.counters["mean_points"] = double(Emitted) / double(Paths);
    State.counters["mean_triangles"] = double(Triangles) / double(Paths);
}
BENCHMARK(BM_Smooth_Ours)->DenseRange(0, SceneCount - 1)->ArgName("scene")->Unit(benchmark::kMillisecond);

#if MG_BENCH_DETOUR
void BM_Smooth_Detour(benchmark::State& State)
{
    FWorld& W = World(int32_t(State.range(0)));
    if (!W.DetourReady)
    {
        State.SkipWithError("no Detour mesh");
        return;
    }
    std::vector<std::vector<dtPolyRef>> Corridors;
    for (const TArray<int32_t>& Corridor : W.Corridors)
    {
        std::vector<dtPolyRef>& Refs = Corridors.emplace_back();
        for (int32_t T : Corridor)
            Refs.push_back(W.Detour.RefOf[size_t(T)]);
    }
    std::vector<float> Straight(3 * 4096);
    int64_t Paths = 0, Emitted = 0, Triangles = 0;
    for (auto _ : State)
        for (size_t I = 0; I < W.Queries.size(); ++I)
        {
            const FQuery& Q = W.Queries[I];
            float Start[3], End[3];
            FDetourMesh::ToDetour(W.Midpoints.Triangles[Q.Start].Center, Start);
            FDetourMesh::ToDetour(W.Midpoints.Triangles[Q.Goal].Center, End);
            int Count = 0;
            W.Detour.Query->findStraightPath(Start, End, Corridors[I].data(), int(Corridors[I].size()), Straight.data(),
                                             nullptr, nullptr, &Count, 4096, 0);
            Emitted += Count;
            Triangles += int64_t(Corridors[I].size());
            ++Paths;
        }
    State.SetItemsProcessed(Paths);
    State.counters["mean_points"] = double(Emitted) / double(Paths);
    // Every row has the same counters (the CSV output needs it).
    State.counters["mean_triangles"] = double(Triangles) / double(Paths);
}
BENCHMARK(BM_Smooth_Detour)->DenseRange(0, SceneCount - 1)->ArgName("scene")->Unit(benchmark::kMillisecond);
#endif
} // namespace

BENCHMARK_MAIN();
