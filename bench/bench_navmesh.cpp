// Path search and path smoothing on generated navigation meshes of about
// 10,000 and 100,000 triangles (open fields with a fifth of the cells
// blocked), against two peers on the same meshes and the same queries:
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

FWorld& World(int32_t Size)
{
    static std::unique_ptr<FWorld> Worlds[2];
    std::unique_ptr<FWorld>& Slot = Worlds[Size == 10000 ? 0 : 1];
    if (Slot)
        return *Slot;
    if (!NamesInitialized())
        RegisterBuiltInNames();
    Slot = std::make_unique<FWorld>();
    FWorld& W = *Slot;
    // A fifth of the cells blocked: side = sqrt(triangles / 2 / 0.8).
    const int32_t Side = Size == 10000 ? 79 : 250;
    W.Grid = MakeFieldGrid(Side, Side, 42, 0.2, CellSize);
    W.Grid.Build(W.Midpoints);
    for (int32_t Y = 0; Y < Side; ++Y)
        for (int32_t X = 0; X < Side; ++X)
            W.Grid.SetFlags(X, Y, NAVTRI_Cost5);
    W.Grid.Build(W.Centres);
    W.Queries = MakeQueries(W.Midpoints, 7);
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
    std::fprintf(stderr, "mesh of %d triangles, %d vertices, %d queries\n", W.Midpoints.NumTriangles(),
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
BENCHMARK(BM_Search_Ours)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_Search_OursCentres(benchmark::State& State)
{
    SearchOurs(State, true);
}
BENCHMARK(BM_Search_OursCentres)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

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
BENCHMARK(BM_Search_Detour)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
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
BENCHMARK(BM_Search_Boost)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
#endif

void BM_Smooth_Ours(benchmark::State& State)
{
    FWorld& W = World(int32_t(State.range(0)));
    TArray<FNavPathPoint> Points;
    int64_t Paths = 0, Emitted = 0;
    for (auto _ : State)
        for (size_t I = 0; I < W.Queries.size(); ++I)
        {
            const FQuery& Q = W.Queries[I];
            BuildSmoothedNavPath(W.Midpoints.Triangles[Q.Goal].Center, W.Midpoints,
                                 W.Midpoints.Triangles[Q.Start].Center, W.Corridors[I], Points);
            Emitted += Points.Num();
            ++Paths;
        }
    State.SetItemsProcessed(Paths);
    State.counters["mean_points"] = double(Emitted) / double(Paths);
}
BENCHMARK(BM_Smooth_Ours)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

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
    int64_t Paths = 0, Emitted = 0;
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
            ++Paths;
        }
    State.SetItemsProcessed(Paths);
    State.counters["mean_points"] = double(Emitted) / double(Paths);
}
BENCHMARK(BM_Smooth_Detour)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
#endif
} // namespace

BENCHMARK_MAIN();
