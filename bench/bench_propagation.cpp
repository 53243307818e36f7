// Sound propagation against its plain peers, on the same work:
//
//   Propagation/ComputeObject/N: one object's paths to the microphone in a
//       hall of N wall nodes (pillars of 4 nodes scattered over it, so most
//       pairs of points are hidden from each other), the object's visible
//       nodes recomputed each time as after a move. us per object, and
//       objects_per_period: how many such computations fit in one 1/15 s
//       pass on one core (the goal: 64).
//   Propagation/ComputeObjectMicroStill/N: the same with the microphone
//       moving once every 64 objects, as in one pass over 64 moved objects.
//   Propagation/SegmentClear/N and .../SegmentBruteForce/N: the blocking
//       test through the zone's sorted segments against a test of every wall
//       segment, 4096 varied queries over the same hall.
//   Propagation/PortalGraph/N and .../BoostFloydWarshall/N: the portal route
//       table of a grid of N x N empty rooms joined by portals, against
//       Boost.Graph's all-pairs shortest paths on the same portal graph.
//
// Data: pillars and queries from a fixed random generator; rooms of 10 m.

#include "sound_engine/base/SndMemory.h"
#include "sound_engine/propagation/RPSP.h"

#include <benchmark/benchmark.h>

#if MG_HAVE_BOOST_GRAPH
#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/floyd_warshall_shortest.hpp>
#endif

#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

namespace
{

void* Allocate(size_t Size)
{
    return std::malloc(Size ? Size : 1);
}
void* Reallocate(void* Block, size_t Size)
{
    return std::realloc(Block, Size ? Size : 1);
}

struct FHall
{
    std::vector<SNDNodeRecord> Nodes;
    std::vector<SNDWallRecord> Walls;
    std::unique_ptr<SNDZone> Zone;
    float Size = 0.f;
};

// A square hall with N / 4 - 1 pillars (the hall's own walls are 4 nodes).
FHall& Hall(int32_t NodeCount)
{
    static std::vector<std::pair<int32_t, std::unique_ptr<FHall>>> Cache;
    for (auto& [Count, Made] : Cache)
        if (Count == NodeCount)
            return *Made;
    SND_SetMemoryHooks(Allocate, Reallocate, std::free);
    auto Made = std::make_unique<FHall>();
    const int32_t Pillars = NodeCount / 4 - 1;
    Made->Size = 10.f * std::sqrt(float(Pillars + 1)) + 10.f;
    auto AddWall = [&](std::vector<std::pair<float, float>> Points) {
        const int32_t First = int32_t(Made->Nodes.size());
        for (auto [X, Y] : Points)
            Made->Nodes.push_back({int32_t(Made->Nodes.size()), X, Y, 0, 0});
        Made->Walls.push_back({int32_t(Made->Walls.size()), 1, First, uint32_t(Points.size())});
    };
    const float S = Made->Size;
    AddWall({{0, 0}, {S, 0}, {S, S}, {0, S}});
    std::mt19937 Random(11);
    std::uniform_real_distribution<float> Place(2.f, S - 4.f), Side(0.5f, 2.f);
    for (int32_t Pillar = 0; Pillar < Pillars; ++Pillar)
    {
        const float X = Place(Random), Y = Place(Random), W = Side(Random), H = Side(Random);
        AddWall({{X, Y}, {X + W, Y}, {X + W, Y + H}, {X, Y + H}});
    }
    SNDZoneDescription D;
    D.ZoneId = 1;
    D.NodeCount = uint32_t(Made->Nodes.size());
    D.Nodes = Made->Nodes.data();
    D.WallCount = uint32_t(Made->Walls.size());
    D.Walls = Made->Walls.data();
    Made->Zone.reset(new SNDZone);
    const SndPropArray<SNDZone*> None;
    Made->Zone->Build(D, None, SndNoPath, nullptr, 0);
    Cache.emplace_back(NodeCount, std::move(Made));
    return *Cache.back().second;
}

// MicroMoves: the microphone's visible nodes are recomputed with every
// object (the worst case). Otherwise the microphone moves once every 64
// objects, as in a pass where it moved and every object moved too.
template <bool MicroMoves>
void ComputeObject(benchmark::State& State)
{
    FHall& H = Hall(int32_t(State.range(0)));
    SndSetPropagationThreadEnabled(false);
    RPSP_InitSoundPropagation();
    SNDPropagationManager& Manager = *SndGetPropagationManager();
    // The hall is lent to the manager for the run.
    Manager.Zones.Add(H.Zone.get());
    std::mt19937 Random(5);
    std::uniform_real_distribution<float> Place(1.f, H.Size - 1.f);
    std::vector<std::pair<float, float>> Points;
    for (int Index = 0; Index < 256; ++Index)
        Points.emplace_back(Place(Random), Place(Random));
    SNDSoundObject Object;
    SNDPropagatedType Type;
    Object.Type = &Type;
    Object.Zone = H.Zone.get();
    Manager.MicroB.Position.Zone = H.Zone.get();
    size_t Next = 0;
    for (auto _ : State)
    {
        const auto& [OX, OY] = Points[Next++ % Points.size()];
        Object.Position.X = OX, Object.Position.Y = OY;
        Object.InvalidateVisible();
        if (MicroMoves || Next % 64 == 1)
        {
            const auto& [MX, MY] = Points[(Next * 7) % Points.size()];
            Manager.MicroB.Position.X = MX, Manager.MicroB.Position.Y = MY;
            Manager.MicroB.InvalidateVisible();
        }
        Manager.ComputeObject(Object);
        benchmark::DoNotOptimize(Object.Path1.Length);
    }
    State.counters["us_per_object"] =
        benchmark::Counter(double(State.iterations()) * 1e-6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    State.counters["objects_per_period"] =
        benchmark::Counter(double(State.iterations()) / 15.0, benchmark::Counter::kIsRate);
    Manager.Zones.Remove(H.Zone.get());
    RPSP_DesinitSoundPropagation();
}
BENCHMARK(ComputeObject<true>)->Name("Propagation/ComputeObject")->Arg(10)->Arg(100)->Arg(500)->Arg(1000)->Arg(2000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(ComputeObject<false>)->Name("Propagation/ComputeObjectMicroStill")->Arg(100)->Arg(1000)->Arg(2000)
    ->Unit(benchmark::kMicrosecond);

template <bool Brute>
void SegmentTest(benchmark::State& State)
{
    FHall& H = Hall(int32_t(State.range(0)));
    std::mt19937 Random(3);
    std::uniform_real_distribution<float> Place(0.f, H.Size), Length(-8.f, 8.f);
    std::vector<float> Queries;
    for (int Index = 0; Index < 4096; ++Index)
    {
        const float X = Place(Random), Y = Place(Random);
        Queries.insert(Queries.end(), {X, Y, X + Length(Random), Y + Length(Random)});
    }
    int64_t Clear = 0;
    for (auto _ : State)
        for (size_t Index = 0; Index < Queries.size(); Index += 4)
            Clear += Brute ? H.Zone->IsSegmentClearBruteForce(Queries[Index], Queries[Index + 1], Queries[Index + 2],
                                                              Queries[Index + 3])
                           : H.Zone->IsSegmentClear(Queries[Index], Queries[Index + 1], Queries[Index + 2],
                                                    Queries[Index + 3]);
    benchmark::DoNotOptimize(Clear);
    State.SetItemsProcessed(int64_t(State.iterations()) * 4096);
}
BENCHMARK(SegmentTest<false>)->Name("Propagation/SegmentClear")->Arg(100)->Arg(1000)->Arg(2000);
BENCHMARK(SegmentTest<true>)->Name("Propagation/SegmentBruteForce")->Arg(100)->Arg(1000)->Arg(2000);

// A grid of N x N empty rooms; a portal on every inner edge.
struct FGrid
{
    std::vector<SNDZone*> Zones;
};

void MakeGrid(SNDPropagationManager& Manager, int32_t N)
{
    std::vector<SNDZone*> Zones;
    for (int32_t Index = 0; Index < N * N; ++Index)
    {
        SNDZoneDescription D;
        D.ZoneId = Index + 1;
        Zones.push_back(Manager.AddZone(D));
    }
    for (int32_t Y = 0; Y < N; ++Y)
        for (int32_t X = 0; X < N; ++X)
        {
            const float CX = 10.f * float(X), CY = 10.f * float(Y);
            if (X + 1 < N)
                Manager.CreatePortal({Zones[size_t(Y * N + X)], Zones[size_t(Y * N + X + 1)], CX + 10, CY + 4, CX + 10,
                                      CY + 6, 0, 3, 0});
            if (Y + 1 < N)
                Manager.CreatePortal({Zones[size_t(Y * N + X)], Zones[size_t((Y + 1) * N + X)], CX + 4, CY + 10, CX + 6,
                                      CY + 10, 0, 3, 0});
        }
}

void PortalGraph(benchmark::State& State)
{
    SND_SetMemoryHooks(Allocate, Reallocate, std::free);
    SndSetPropagationThreadEnabled(false);
    RPSP_InitSoundPropagation();
    SNDPropagationManager& Manager = *SndGetPropagationManager();
    MakeGrid(Manager, int32_t(State.range(0)));
    for (auto _ : State)
        benchmark::DoNotOptimize(Manager.BuildPortalGraph());
    State.counters["portals"] = double(Manager.Portals.Num());
    RPSP_DesinitSoundPropagation();
}
BENCHMARK(PortalGraph)->Name("Propagation/PortalGraph")->Arg(4)->Arg(8)->Arg(12)->Unit(benchmark::kMillisecond);

#if MG_HAVE_BOOST_GRAPH
void BoostFloydWarshall(benchmark::State& State)
{
    SND_SetMemoryHooks(Allocate, Reallocate, std::free);
    SndSetPropagationThreadEnabled(false);
    RPSP_InitSoundPropagation();
    SNDPropagationManager& Manager = *SndGetPropagationManager();
    MakeGrid(Manager, int32_t(State.range(0)));
    using Graph = boost::adjacency_list<boost::vecS, boost::vecS, boost::undirectedS, boost::no_property,
                                        boost::property<boost::edge_weight_t, float>>;
    const int32_t Count = Manager.Portals.Num();
    for (int32_t Index = 0; Index < Count; ++Index)
        Manager.Portals[Index]->Index = uint32_t(Index);
    for (auto _ : State)
    {
        // The same edges (portals sharing a zone) and lengths as the table.
        Graph G{size_t(Count)};
        SndPropArray<SNDPortal*> Neighbours;
        for (SNDPortal* Portal : Manager.Portals)
        {
            Manager.PortalNeighbours(Portal, nullptr, Neighbours);
            for (SNDPortal* Other : Neighbours)
                if (Other->Index > Portal->Index)
                    boost::add_edge(Portal->Index, Other->Index, Manager.PortalDistance(Portal, Other), G);
        }
        std::vector<std::vector<float>> Distance(static_cast<size_t>(Count), std::vector<float>(static_cast<size_t>(Count)));
        benchmark::DoNotOptimize(boost::floyd_warshall_all_pairs_shortest_paths(G, Distance));
    }
    RPSP_DesinitSoundPropagation();
}
BENCHMARK(BoostFloydWarshall)->Name("Propagation/BoostFloydWarshall")->Arg(4)->Arg(8)->Arg(12)
    ->Unit(benchmark::kMillisecond);
#endif

} // namespace

BENCHMARK_MAIN();
