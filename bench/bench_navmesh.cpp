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

#include "ai/NavMeshGenerator.h"
#include "ai/nav/NavMesh.h"
#include "ai/nav/NavPathSmoothing.h"
#include "ai/nav/NavTriangleSearch.h"
#include "core/Names.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#if MG_BENCH_DETOUR
#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <DetourNavMeshQuery.h>
#endif

#if MG_BENCH_BOOST_GRAPH
#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/astar_search.hpp>
#endif

namespace
{
constexpr int32_t QueryCount = 256;
constexpr float CellSize = 100.0f;

struct FQuery
{
    int32_t Start;
    int32_t Goal;
};

#if MG_BENCH_DETOUR
constexpr int32_t TileCells = 64;

// The mesh as Detour tiles: one polygon per triangle, in the triangles'
// order within each tile; edges on a tile border become portals.
struct FDetourMesh
{
    dtNavMesh* Mesh = nullptr;
    dtNavMeshQuery* Query = nullptr;
    std::vector<dtPolyRef> RefOf; // by triangle

    ~FDetourMesh()
    {
        dtFreeNavMeshQuery(Query);
        dtFreeNavMesh(Mesh);
    }

    bool Build(const FNavCellGrid& Grid, const UNavMesh& Nav)
    {
        const int32_t TilesX = (Grid.Width() + TileCells - 1) / TileCells;
        const int32_t TilesY = (Grid.Height() + TileCells - 1) / TileCells;
        Mesh = dtAllocNavMesh();
        dtNavMeshParams Params{};
        Params.tileWidth = Params.tileHeight = float(TileCells) * CellSize;
        Params.maxTiles = TilesX * TilesY;
        Params.maxPolys = TileCells * TileCells * 2;
        if (dtStatusFailed(Mesh->init(&Params)))
            return false;
        RefOf.assign(size_t(Nav.NumTriangles()), 0);
        for (int32_t TY = 0; TY < TilesY; ++TY)
            for (int32_t TX = 0; TX < TilesX; ++TX)
                if (!AddTile(Grid, Nav, TX, TY))
                    return false;
        Query = dtAllocNavMeshQuery();
        return dtStatusSucceed(Query->init(Mesh, 65535));
    }

    bool AddTile(const FNavCellGrid& Grid, const UNavMesh& Nav, int32_t TX, int32_t TY)
    {
        const int32_t X0 = TX * TileCells, Y0 = TY * TileCells;
        std::vector<int32_t> LocalVertex(size_t(TileCells + 1) * size_t(TileCells + 1), -1);
        std::vector<unsigned short> Verts, Polys, Flags;
        std::vector<unsigned char> Areas;
        std::vector<int32_t> Triangles; // local polygon -> triangle
        auto Vertex = [&](int32_t CX, int32_t CY)
        {
            int32_t& Slot = LocalVertex[size_t(CY) * size_t(TileCells + 1) + size_t(CX)];
            if (Slot < 0)
            {
                Slot = int32_t(Verts.size() / 3);
                Verts.push_back(uint16_t(CX));
                Verts.push_back(0);
                Verts.push_back(uint16_t(CY));
            }
            return uint16_t(Slot);
        };
        std::vector<int32_t> LocalOf(size_t(Nav.NumTriangles()), -1);
        for (int32_t Y = Y0; Y < Y0 + TileCells && Y < Grid.Height(); ++Y)
            for (int32_t X = X0; X < X0 + TileCells && X < Grid.Width(); ++X)
                if (Grid.IsOpen(X, Y))
                    for (int32_t Half = 0; Half < 2; ++Half)
                    {
                        LocalOf[size_t(Grid.TriangleOf(X, Y) + Half)] = int32_t(Triangles.size());
                        Triangles.push_back(Grid.TriangleOf(X, Y) + Half);
                    }
        if (Triangles.empty())
            return true;
        for (int32_t T : Triangles)
        {
            const FNavTriangle& Tri = Nav.Triangles[T];
            for (int32_t C = 0; C < 3; ++C)
            {
                const FVector& V = Nav.Vertices[Tri.Vertex[C]];
                Polys.push_back(Vertex(int32_t(V.X / CellSize) - X0, int32_t(V.Y / CellSize) - Y0));
            }
            for (int32_t C = 0; C < 3; ++C)
            {
                const int32_t N = Tri.Neighbour[C];
                if (N == NavNone)
                    Polys.push_back(0xffff);
                else if (LocalOf[size_t(N)] >= 0)
                    Polys.push_back(uint16_t(LocalOf[size_t(N)]));
                else
                {
                    // A portal to the next tile: which side of this one?
                    const FVector& A = Nav.Vertices[Tri.Vertex[C]];
                    const FVector& B = Nav.Vertices[Tri.Vertex[(C + 1) % 3]];
                    const float MinX = float(X0) * CellSize, MaxX = float(X0 + TileCells) * CellSize;
                    const float MinY = float(Y0) * CellSize, MaxY = float(Y0 + TileCells) * CellSize;
                    uint16_t Side = 0xf;
                    if (A.X == MinX && B.X == MinX)
                        Side = 0;
                    else if (A.Y == MaxY && B.Y == MaxY)
                        Side = 1;
                    else if (A.X == MaxX && B.X == MaxX)
                        Side = 2;
                    else if (A.Y == MinY && B.Y == MinY)
                        Side = 3;
                    Polys.push_back(uint16_t(0x8000 | Side));
                }
            }
            Flags.push_back(1);
            Areas.push_back(0);
        }
        dtNavMeshCreateParams Params{};
        Params.verts = Verts.data();
        Params.vertCount = int(Verts.size() / 3);
        Params.polys = Polys.data();
        Params.polyFlags = Flags.data();
        Params.polyAreas = Areas.data();
        Params.polyCount = int(Triangles.size());
        Params.nvp = 3;
        Params.tileX = TX;
        Params.tileY = TY;
        Params.bmin[0] = float(X0) * CellSize;
        Params.bmin[1] = 0.0f;
        Params.bmin[2] = float(Y0) * CellSize;
        Params.bmax[0] = float(X0 + TileCells) * CellSize;
        Params.bmax[1] = 10.0f;
        Params.bmax[2] = float(Y0 + TileCells) * CellSize;
        Params.walkableHeight = 2.0f;
        Params.walkableRadius = 0.5f;
        Params.walkableClimb = 1.0f;
        Params.cs = CellSize;
        Params.ch = 1.0f;
        Params.buildBvTree = true;
        unsigned char* Data = nullptr;
        int DataSize = 0;
        if (!dtCreateNavMeshData(&Params, &Data, &DataSize))
            return false;
        dtTileRef TileRef = 0;
        if (dtStatusFailed(Mesh->addTile(Data, DataSize, DT_TILE_FREE_DATA, 0, &TileRef)))
        {
            dtFree(Data);
            return false;
        }
        const dtPolyRef Base = Mesh->getPolyRefBase(Mesh->getTileByRef(TileRef));
        for (size_t I = 0; I < Triangles.size(); ++I)
            RefOf[size_t(Triangles[I])] = Base | dtPolyRef(I);
        return true;
    }

    static void ToDetour(const FVector& V, float* Out)
    {
        Out[0] = V.X;
        Out[1] = V.Z;
        Out[2] = V.Y;
    }
};
#endif

#if MG_BENCH_BOOST_GRAPH
using FBoostGraph = boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS, boost::no_property,
                                          boost::property<boost::edge_weight_t, float>>;
using FBoostVertex = boost::graph_traits<FBoostGraph>::vertex_descriptor;

struct FBoostFound
{
};

struct FBoostHeuristic : boost::astar_heuristic<FBoostGraph, float>
{
    const UNavMesh* Mesh;
    FVector Goal;
    float operator()(FBoostVertex V) const { return (Goal - Mesh->Triangles[int32_t(V)].Center).Length(); }
};

struct FBoostVisitor : boost::default_astar_visitor
{
    FBoostVertex Goal;
    std::vector<FBoostVertex>* Touched;
    void discover_vertex(FBoostVertex V, const FBoostGraph&) { Touched->push_back(V); }
    void examine_vertex(FBoostVertex V, const FBoostGraph&)
    {
        if (V == Goal)
            throw FBoostFound{};
    }
};
#endif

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

// Queries between random triangles of the largest connected part.
std::vector<FQuery> MakeQueries(const UNavMesh& Mesh, uint32_t Seed)
{
    const int32_t Count = Mesh.NumTriangles();
    std::vector<int32_t> Part(size_t(Count), -1);
    int32_t Largest = -1, LargestSize = 0;
    for (int32_t T = 0, Next = 0; T < Count; ++T)
    {
        if (Part[size_t(T)] >= 0)
            continue;
        int32_t Size = 0;
        std::vector<int32_t> Stack{T};
        Part[size_t(T)] = Next;
        while (!Stack.empty())
        {
            const int32_t U = Stack.back();
            Stack.pop_back();
            ++Size;
            for (int32_t N : Mesh.Triangles[U].Neighbour)
                if (N >= 0 && Part[size_t(N)] < 0)
                {
                    Part[size_t(N)] = Next;
                    Stack.push_back(N);
                }
        }
        if (Size > LargestSize)
        {
            LargestSize = Size;
            Largest = Next;
        }
        ++Next;
    }
    std::vector<int32_t> Members;
    for (int32_t T = 0; T < Count; ++T)
        if (Part[size_t(T)] == Largest)
            Members.push_back(T);
    std::mt19937 Random(Seed);
    std::vector<FQuery> Queries;
    while (int32_t(Queries.size()) < QueryCount)
    {
        const FQuery Query{Members[Random() % Members.size()], Members[Random() % Members.size()]};
        if (Query.Start != Query.Goal)
            Queries.push_back(Query);
    }
    return Queries;
}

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
    W.Graph = std::make_unique<FBoostGraph>(size_t(W.Centres.NumTriangles()));
    for (int32_t T = 0; T < W.Centres.NumTriangles(); ++T)
        for (int32_t N : W.Centres.Triangles[T].Neighbour)
            if (N >= 0)
            {
                FVector Unused;
                boost::add_edge(FBoostVertex(T), FBoostVertex(N),
                                StepCost(W.Centres, N, T, W.Centres.Triangles[T].Center, Unused), *W.Graph);
            }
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
    const FBoostGraph& Graph = *W.Graph;
    const size_t Count = boost::num_vertices(Graph);
    const float Infinity = std::numeric_limits<float>::max();
    std::vector<FBoostVertex> Predecessor(Count);
    std::vector<float> Distance(Count, Infinity), Rank(Count, Infinity);
    std::vector<boost::default_color_type> Color(Count, boost::white_color);
    std::vector<FBoostVertex> Touched;
    auto Index = boost::get(boost::vertex_index, Graph);
    int64_t Paths = 0;
    double Total = 0.0;
    for (auto _ : State)
        for (const FQuery& Q : W.Queries)
        {
            FBoostHeuristic H;
            H.Mesh = &W.Centres;
            H.Goal = W.Centres.Triangles[Q.Goal].Center;
            FBoostVisitor Visitor;
            Visitor.Goal = FBoostVertex(Q.Goal);
            Visitor.Touched = &Touched;
            const FBoostVertex Start(Q.Start);
            Distance[Start] = 0.0f;
            Rank[Start] = H(Start);
            Predecessor[Start] = Start;
            Touched.push_back(Start);
            try
            {
                boost::astar_search_no_init(
                    Graph, Start, H, Visitor, boost::make_iterator_property_map(Predecessor.begin(), Index),
                    boost::make_iterator_property_map(Rank.begin(), Index),
                    boost::make_iterator_property_map(Distance.begin(), Index), boost::get(boost::edge_weight, Graph),
                    boost::make_iterator_property_map(Color.begin(), Index), Index, std::less<float>(),
                    boost::closed_plus<float>(Infinity), Infinity, 0.0f);
            }
            catch (const FBoostFound&)
            {
            }
            Total += Distance[size_t(Q.Goal)];
            for (FBoostVertex V : Touched)
            {
                Distance[V] = Rank[V] = Infinity;
                Color[V] = boost::white_color;
            }
            Touched.clear();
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
