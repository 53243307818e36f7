/*
 * Prepares navigation queries and, when their libraries are compiled in, two other searches over
 * the same triangles to set beside the engine's own. MakeQueries picks start and goal triangles
 * that are connected to each other, so a path exists wherever links run both ways. FDetourMesh
 * cuts the cell grid into square tiles, turns each triangle into a Detour polygon and keeps a
 * table from triangle index to polygon reference. BuildBoostGraph makes each triangle a vertex
 * with the same index, and FBoostSearch runs A* over that graph, reusing its arrays between
 * queries. Triangle indices are thus the common key: a query applies to either peer without
 * translation beyond RefOf.
 */
#pragma once
// The navigation benchmarks' shared ground: generated meshes' queries and
// the two peers on the same triangles, Detour (one polygon per triangle, in
// tiles) and Boost.Graph (the triangle graph searched with A*). The peers
// are compiled in when their packages are installed (MG_BENCH_DETOUR,
// MG_BENCH_BOOST_GRAPH).

#include "ai/NavMeshGenerator.h"
#include "ai/nav/NavMesh.h"
#include "ai/nav/NavTriangleSearch.h"

#include <cstdint>
#include <limits>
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

namespace NavBench
{
constexpr int32_t QueryCount = 256;
// World units along one cell side. AddTile divides vertex positions by it to get cell corners, so
// it has to match the spacing the mesh was generated with.
constexpr float CellSize = 100.0f;

struct FQuery
{
    // Both are triangle indices, not vertices or cells, and MakeQueries makes them differ.
    int32_t Start;
    int32_t Goal;
};

#if MG_BENCH_DETOUR
// Cells along one tile side. A tile holds at most 64 * 64 * 2 = 8192 polygons and 65 * 65 = 4225
// corners, so the indices of both fit Detour's 16-bit fields and leave the 0x8000 bit free to mark
// portals.
constexpr int32_t TileCells = 64;

// The mesh as Detour tiles: one polygon per triangle, in the triangles'
// order within each tile; edges on a tile border become portals.
struct FDetourMesh
{
    dtNavMesh* Mesh = nullptr;
    dtNavMeshQuery* Query = nullptr;
    // Stays 0, Detour's null reference, for a triangle that no tile has taken in.
    std::vector<dtPolyRef> RefOf; // by triangle

    ~FDetourMesh()
    {
        // The query goes first because it holds a pointer to the mesh.
        dtFreeNavMeshQuery(Query);
        dtFreeNavMesh(Mesh);
    }

    bool Build(const FNavCellGrid& Grid, const UNavMesh& Nav)
    {
        // Rounded up so that a partly filled last tile is kept: a grid 100 cells wide gives (100 +
        // 63) / 64 = 2 tiles.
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
        // 65535 nodes is the most that Detour's 16-bit node indices allow. A search that needs
        // more runs out of nodes and can return only a partial path.
        return dtStatusSucceed(Query->init(Mesh, 65535));
    }

    bool AddTile(const FNavCellGrid& Grid, const UNavMesh& Nav, int32_t TX, int32_t TY)
    {
        const int32_t X0 = TX * TileCells, Y0 = TY * TileCells;
        // One slot for each cell corner, with one more corner than cells per side; -1 until the
        // corner is first used.
        std::vector<int32_t> LocalVertex(size_t(TileCells + 1) * size_t(TileCells + 1), -1);
        std::vector<unsigned short> Verts, Polys, Flags;
        std::vector<unsigned char> Areas;
        std::vector<int32_t> Triangles; // local polygon -> triangle
        // Gives the tile's index for a corner and adds it on first use, so triangles that meet
        // there share one vertex. Corner (3, 2) uses slot 2 * 65 + 3 = 133. The height is written
        // as 0 between the two, since Detour's second axis points up.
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
        // Triangle to local polygon, -1 for triangles outside this tile. It is filled for the
        // whole tile before any polygon is written, because a neighbour may come later in the
        // order.
        std::vector<int32_t> LocalOf(size_t(Nav.NumTriangles()), -1);
        for (int32_t Y = Y0; Y < Y0 + TileCells && Y < Grid.Height(); ++Y)
            for (int32_t X = X0; X < X0 + TileCells && X < Grid.Width(); ++X)
                if (Grid.IsOpen(X, Y))
                    for (int32_t Half = 0; Half < 2; ++Half)
                    {
                        LocalOf[size_t(Grid.TriangleOf(X, Y) + Half)] = int32_t(Triangles.size());
                        Triangles.push_back(Grid.TriangleOf(X, Y) + Half);
                    }
        // A tile without open cells is a success with nothing to add; dtCreateNavMeshData refuses
        // empty input, which would make Build fail.
        if (Triangles.empty())
            return true;
        for (int32_t T : Triangles)
        {
            const FNavTriangle& Tri = Nav.Triangles[T];
            for (int32_t C = 0; C < 3; ++C)
            {
                const FVector& V = Nav.Vertices[Tri.Vertex[C]];
                // Each polygon takes six entries: three corners here, then three neighbours. Entry
                // C of the second group belongs to the edge from corner C to corner (C + 1) % 3.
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
                    // Detour numbers the sides 0 for low X, 1 for high Y (its Z), 2 for high X and
                    // 3 for low Y. The exact comparisons rely on vertices lying on multiples of
                    // CellSize; an edge that matches no side keeps 0xf, which Detour treats as a
                    // solid border.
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
            // Detour's default filter passes a polygon only if it shares a flag bit with the
            // filter, so 0 here would make it impassable.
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
        // Scales the local corners back to world units: in the tile with X0 = 64, corner 3 lies at
        // 6400 + 3 * 100 = 6700.
        Params.cs = CellSize;
        Params.ch = 1.0f;
        Params.buildBvTree = true;
        unsigned char* Data = nullptr;
        int DataSize = 0;
        if (!dtCreateNavMeshData(&Params, &Data, &DataSize))
            return false;
        dtTileRef TileRef = 0;
        // With DT_TILE_FREE_DATA the mesh owns Data once the tile is added. On failure ownership
        // stays here, hence the dtFree below.
        if (dtStatusFailed(Mesh->addTile(Data, DataSize, DT_TILE_FREE_DATA, 0, &TileRef)))
        {
            dtFree(Data);
            return false;
        }
        // The base reference carries the tile with polygon index 0. Detour keeps the input order,
        // so or-ing in the local index gives each triangle's reference.
        const dtPolyRef Base = Mesh->getPolyRefBase(Mesh->getTileByRef(TileRef));
        for (size_t I = 0; I < Triangles.size(); ++I)
            RefOf[size_t(Triangles[I])] = Base | dtPolyRef(I);
        return true;
    }

    static void ToDetour(const FVector& V, float* Out)
    {
        // Swaps Y and Z, as Detour has Y up; Out needs room for three floats.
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

// Thrown to leave the search at the goal, since Boost's A* has no other early exit.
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
    // A pointer because Boost takes the visitor by value; copies must all write to the one list
    // that Run resets from.
    std::vector<FBoostVertex>* Touched;
    void discover_vertex(FBoostVertex V, const FBoostGraph&) { Touched->push_back(V); }
    void examine_vertex(FBoostVertex V, const FBoostGraph&)
    {
        // Stops when the goal is taken from the queue, not when it is first discovered, as a
        // cheaper route may still turn up in between.
        if (V == Goal)
            throw FBoostFound{};
    }
};

// The triangle graph with the search's own step costs as edge weights.
inline std::unique_ptr<FBoostGraph> BuildBoostGraph(const UNavMesh& Mesh)
{
    auto Graph = std::make_unique<FBoostGraph>(size_t(Mesh.NumTriangles()));
    for (int32_t T = 0; T < Mesh.NumTriangles(); ++T)
        for (int32_t N : Mesh.Triangles[T].Neighbour)
            if (N >= 0)
            {
                FVector Unused;
                // Each triangle adds only its outgoing edges; the way back is added when the
                // neighbour's turn comes. Measuring from T's centre, not from a point that depends
                // on the route, keeps the weight fixed per edge.
                boost::add_edge(FBoostVertex(T), FBoostVertex(N),
                                StepCost(Mesh, N, T, Mesh.Triangles[T].Center, Unused), *Graph);
            }
    return Graph;
}

// astar_search_no_init from a triangle to another, H the distance between
// centres; the touched vertices are reset after each query (no O(V) start-up).
class FBoostSearch
{
public:
    // Sets the state that every Run expects and restores: distances and ranks at the largest
    // float, all vertices white. The graph is held by reference and must outlive the search, and
    // the shared arrays allow one Run at a time.
    explicit FBoostSearch(const FBoostGraph& InGraph)
        : Graph(InGraph), Predecessor(boost::num_vertices(InGraph)),
          Distance(boost::num_vertices(InGraph), std::numeric_limits<float>::max()),
          Rank(boost::num_vertices(InGraph), std::numeric_limits<float>::max()),
          Color(boost::num_vertices(InGraph), boost::white_color)
    {
    }
    // The path's cost (the largest float when the goal cannot be reached).
    float Run(const UNavMesh& Mesh, int32_t From, int32_t To)
    {
        const float Infinity = std::numeric_limits<float>::max();
        auto Index = boost::get(boost::vertex_index, Graph);
        FBoostHeuristic H;
        H.Mesh = &Mesh;
        H.Goal = Mesh.Triangles[To].Center;
        FBoostVisitor Visitor;
        Visitor.Goal = FBoostVertex(To);
        Visitor.Touched = &Touched;
        const FBoostVertex Start(From);
        // The no_init form leaves the start's values to the caller. The start is also listed as
        // touched by hand; a second listing by the visitor does no harm.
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
        // Must be read before the reset below. It is 0 when From equals To, and still the largest
        // float when the goal was never reached.
        const float Found = Distance[size_t(To)];
        // Only discovered vertices had their distance, rank or colour changed, so resetting these
        // is enough. Predecessor keeps old entries, which the returned cost does not depend on.
        for (FBoostVertex V : Touched)
        {
            Distance[V] = Rank[V] = Infinity;
            Color[V] = boost::white_color;
        }
        Touched.clear();
        return Found;
    }

private:
    const FBoostGraph& Graph;
    std::vector<FBoostVertex> Predecessor;
    std::vector<float> Distance, Rank;
    std::vector<boost::default_color_type> Color;
    std::vector<FBoostVertex> Touched;
};
#endif

// Queries between random triangles of the largest connected part.
std::vector<FQuery> MakeQueries(const UNavMesh& Mesh, uint32_t Seed)
{
    const int32_t Count = Mesh.NumTriangles();
    // The number of the connected part each triangle belongs to, -1 while unvisited.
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
                    // Marked when pushed, not when popped, so no triangle enters the stack twice.
                    Part[size_t(N)] = Next;
                    Stack.push_back(N);
                }
        }
        // On a tie the part found first wins, which keeps the choice repeatable.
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
    // Equal pairs are drawn again, so the loop ends only if the largest part holds at least two
    // triangles.
    while (int32_t(Queries.size()) < QueryCount)
    {
        // Braces fix the order of the two draws, start before goal, so a given seed and mesh yield
        // the same queries each time.
        const FQuery Query{Members[Random() % Members.size()], Members[Random() % Members.size()]};
        if (Query.Start != Query.Goal)
            Queries.push_back(Query);
    }
    return Queries;
}
} // namespace NavBench
