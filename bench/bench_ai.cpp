// The mercenaries' thinking side against its peers:
//
//   Resolve/Ours:    ResolveAIPathRequest for a fresh request from the
//                    mercenary's triangle to a goal (hierarchical search over
//                    the macro graph, the first legs refined), then the path
//                    smoothed through the corridor as publishing does.
//   Resolve/Detour:  dtNavMeshQuery::findPath plus findStraightPath on the
//                    same triangles (one Detour polygon per triangle).
//   Resolve/Boost:   boost::astar_search on the triangle graph with the
//                    search's own step costs (surface cost 5 everywhere: every
//                    step costs 5 x the centre distance, for all three rows).
//   Snapshot/Ours:   the game thread's copy of one mercenary's controller
//                    and pawn into its knowledge (field by field, inside the
//                    update's hold of the knowledge's ThinkLock).
//   Snapshot/Memcpy: a memcpy of the same number of bytes.
//
//   ThinkSteps:      8, 16 and 32 mercenaries thinking on the real thread.
//   ThinkAtFrameRate: 16 mercenaries thinking at a 30 Hz server's pace, as
//                    a share of one core.
//   NetworkPass:     one decision-network pass, busy and worst case (the
//                    worst case also after the cost map changed, so that
//                    nothing searched by earlier passes serves, and with
//                    every path length searched on its own, as before passes
//                    shared their searches), against the same pair kernels
//                    in a flat loop (below).
//
// Meshes of about 10,000 and 100,000 triangles (open fields with a fifth of
// the cells blocked) and of about 9,000 triangles of rooms joined by
// corridors (argument 1: a region per room and corridor, macro nodes
// between them). Figures are requests (or
// copies) per second. The peers are optional: without Detour (librecast-dev)
// or Boost.Graph (libboost-dev) their rows are left out.

#include "EngineObjectSystem.h"
#include "NavBenchPeers.h"
#include "ai/decision_network/BusyKnowledge.h"

#include "ai/AIClasses.h"
#include "ai/controller/AIController.h"
#include "ai/decision_network/AIBrain.h"
#include "ai/decision_network/StimulusNetwork.h"
#include "ai/knowledge/DeviceEntries.h"
#include "ai/knowledge/KnowledgeBase.h"
#include "ai/knowledge/PathRequests.h"
#include "ai/nav/NavCellGrid.h"
#include "ai/nav/NavPathSmoothing.h"
#include "ai/thread/AIThinkSlices.h"
#include "ai/thread/AIThinkingThread.h"
#include "platform/win32/Clock.h"
#include "engine/actor/ControllerRecords.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>

namespace
{
using namespace NavBench;

struct FWorld
{
    FNavCellGrid Grid{1, 1};
    UNavMesh Mesh;
    std::vector<FQuery> Queries;
    UAIKnowledgeBase* Kb = nullptr;
#if MG_BENCH_DETOUR
    FDetourMesh Detour;
    bool DetourReady = false;
#endif
#if MG_BENCH_BOOST_GRAPH
    std::unique_ptr<FBoostGraph> Graph;
#endif
};

// The engine's and the AI's classes; the object system shuts down at exit,
// before the class records go.
void StartObjects()
{
    StartObjectSystemOnce(
        []
        {
            RegisterBenchEngineClasses();
            int32_t Count = 0;
            const FNativeClassRow* Rows = GetAINativeRecords(Count);
            RegisterNativeClassRows(FName(u"Engine", FNAME_Add), Rows, Count);
        },
        true);
}

// The rooms data set's key: about 10,000 triangles of rooms and corridors,
// a region each, so the request runs the hierarchical search over macro
// nodes.
constexpr int32_t RoomsMesh = 1;

// The worlds and the mercenary live until the process ends (the object
// system's shutdown at exit takes their objects).
FWorld& World(int32_t Size)
{
    static FWorld* Worlds[3] = {};
    FWorld*& Slot = Worlds[Size == 10000 ? 0 : Size == RoomsMesh ? 2 : 1];
    if (Slot)
        return *Slot;
    StartObjects();
    Slot = new FWorld;
    FWorld& W = *Slot;
    if (Size == RoomsMesh)
        W.Grid = MakeRoomsGrid(9, 9, 7, 3, 42, CellSize);
    else
    {
        // A fifth of the cells blocked: side = sqrt(triangles / 2 / 0.8).
        const int32_t Side = Size == 10000 ? 79 : 250;
        W.Grid = MakeFieldGrid(Side, Side, 42, 0.2, CellSize);
    }
    // Every step costs 5 x the distance between centres: costs a fixed-weight
    // graph can carry exactly, so that Boost.Graph searches the same problem.
    for (int32_t Y = 0; Y < W.Grid.Height(); ++Y)
        for (int32_t X = 0; X < W.Grid.Width(); ++X)
            W.Grid.SetFlags(X, Y, NAVTRI_Cost5);
    W.Grid.Build(W.Mesh);
    AddMacroGraph(W.Mesh, W.Grid);
    W.Queries = MakeQueries(W.Mesh, 11);
    W.Kb =
        Cast<UAIKnowledgeBase>(UObject::MakeObject(UAIKnowledgeBase::StaticClass(), GetTransientPackage(), FName(), 0));
    W.Kb->NavMesh = &W.Mesh;
#if MG_BENCH_DETOUR
    W.DetourReady = W.Detour.Build(W.Grid, W.Mesh);
    if (!W.DetourReady)
        std::fprintf(stderr, "Detour mesh could not be built\n");
#endif
#if MG_BENCH_BOOST_GRAPH
    W.Graph = BuildBoostGraph(W.Mesh);
#endif
    std::fprintf(stderr, "mesh of %d triangles, %d macro nodes, %d queries\n", W.Mesh.NumTriangles(),
                 W.Mesh.MacroNodes.Num(), int(W.Queries.size()));
    return W;
}

void BM_Resolve_Ours(benchmark::State& State)
{
    FWorld& W = World(int32_t(State.range(0)));
    UAIKnowledgeBase& Kb = *W.Kb;
    TArray<FNavPathPoint> Points;
    int64_t Requests = 0, Reached = 0, Emitted = 0;
    for (auto _ : State)
        for (const FQuery& Q : W.Queries)
        {
            const FVector Start = W.Mesh.Triangles[Q.Start].Center;
            const FVector Goal = W.Mesh.Triangles[Q.Goal].Center;
            Kb.Snapshot.NavTriangle = Q.Start;
            Kb.Snapshot.SelfLocation = Start;
            FAIPathInfo Info;
            ResolveAIPathRequest(Kb, Info, Goal);
            if (Info.PathLength >= 0.0f)
            {
                ++Reached;
                BuildSmoothedNavPath(Goal, W.Mesh, Start, Info.TrianglePath, Points);
                Emitted += Points.Num();
            }
            ++Requests;
        }
    State.SetItemsProcessed(Requests);
    State.counters["reached"] = double(Reached) / double(Requests);
    State.counters["mean_points"] = double(Emitted) / double(std::max<int64_t>(Reached, 1));
}
BENCHMARK(BM_Resolve_Ours)->Arg(10000)->Arg(100000)->Arg(RoomsMesh)->Unit(benchmark::kMillisecond);

#if MG_BENCH_DETOUR
void BM_Resolve_Detour(benchmark::State& State)
{
    FWorld& W = World(int32_t(State.range(0)));
    if (!W.DetourReady)
    {
        State.SkipWithError("no Detour mesh");
        return;
    }
    dtQueryFilter Filter;
    std::vector<dtPolyRef> Path(65536);
    std::vector<float> Straight(3 * 4096);
    int64_t Requests = 0, Emitted = 0;
    for (auto _ : State)
        for (const FQuery& Q : W.Queries)
        {
            float Start[3], End[3];
            FDetourMesh::ToDetour(W.Mesh.Triangles[Q.Start].Center, Start);
            FDetourMesh::ToDetour(W.Mesh.Triangles[Q.Goal].Center, End);
            int Count = 0;
            W.Detour.Query->findPath(W.Detour.RefOf[size_t(Q.Start)], W.Detour.RefOf[size_t(Q.Goal)], Start, End,
                                     &Filter, Path.data(), &Count, int(Path.size()));
            int Points = 0;
            W.Detour.Query->findStraightPath(Start, End, Path.data(), Count, Straight.data(), nullptr, nullptr, &Points,
                                             4096, 0);
            Emitted += Points;
            ++Requests;
        }
    State.SetItemsProcessed(Requests);
    State.counters["mean_points"] = double(Emitted) / double(Requests);
}
BENCHMARK(BM_Resolve_Detour)->Arg(10000)->Arg(100000)->Arg(RoomsMesh)->Unit(benchmark::kMillisecond);
#endif

#if MG_BENCH_BOOST_GRAPH
void BM_Resolve_Boost(benchmark::State& State)
{
    FWorld& W = World(int32_t(State.range(0)));
    FBoostSearch Search(*W.Graph);
    int64_t Requests = 0;
    double Total = 0.0;
    for (auto _ : State)
        for (const FQuery& Q : W.Queries)
        {
            Total += Search.Run(W.Mesh, Q.Start, Q.Goal);
            ++Requests;
        }
    State.SetItemsProcessed(Requests);
    State.counters["mean_length"] = Total / double(Requests);
}
BENCHMARK(BM_Resolve_Boost)->Arg(10000)->Arg(100000)->Arg(RoomsMesh)->Unit(benchmark::kMillisecond);
#endif

// One mercenary of a level: its controller, its pawn and its knowledge.
struct FMerc
{
    UAIKnowledgeBase* Kb = nullptr;
};

FMerc& Merc()
{
    static FMerc* Made = nullptr;
    if (Made)
        return *Made;
    StartObjects();
    Made = new FMerc;
    const FBenchLevel Level = MakeBenchLevel(u"BenchAILevel");
    auto* Controller = static_cast<AAIController*>(
        Level.Level->SpawnActorOfClass(AAIController::StaticClass(), FName(), FVector(), FRotator()));
    auto* Pawn = static_cast<APawn*>(
        Level.Level->SpawnActorOfClass(APawn::StaticClass(), FName(), FVector(100, 200, 40), FRotator(0, 4096, 0)));
    Pawn->Health = 100;
    Controller->Pawn = Pawn;
    Pawn->Controller = Controller;
    Controller->EyeLocation = FVector(100, 200, 100);
    Controller->EyeDirection = FVector(1, 0, 0);
    Made->Kb =
        Cast<UAIKnowledgeBase>(UObject::MakeObject(UAIKnowledgeBase::StaticClass(), GetTransientPackage(), FName(), 0));
    Made->Kb->Controller = Controller;
    return *Made;
}

// The copy as the game-thread update makes it: inside the update's hold of
// the knowledge base's ThinkLock.
void BM_Snapshot_Ours(benchmark::State& State)
{
    UAIKnowledgeBase& Kb = *Merc().Kb;
    plat::ScopeLock Lock(*Kb.ThinkLock);
    for (auto _ : State)
    {
        Kb.SnapshotControllerStateLocked();
        benchmark::DoNotOptimize(Kb.Snapshot);
    }
    State.SetItemsProcessed(State.iterations());
    State.counters["bytes"] = double(sizeof(FAIKBSnapshot));
}
BENCHMARK(BM_Snapshot_Ours);

// The same copy taking ThinkLock itself (callers outside the update).
void BM_Snapshot_OursTakingTheLock(benchmark::State& State)
{
    UAIKnowledgeBase& Kb = *Merc().Kb;
    for (auto _ : State)
    {
        Kb.SnapshotControllerState();
        benchmark::DoNotOptimize(Kb.Snapshot);
    }
    State.SetItemsProcessed(State.iterations());
}
BENCHMARK(BM_Snapshot_OursTakingTheLock);

void BM_Snapshot_Memcpy(benchmark::State& State)
{
    // The same bytes from a controller-sized source.
    std::vector<unsigned char> From(sizeof(FAIKBSnapshot), 7), To(sizeof(FAIKBSnapshot));
    for (auto _ : State)
    {
        std::memcpy(To.data(), From.data(), To.size());
        benchmark::DoNotOptimize(To.data());
        benchmark::ClobberMemory();
    }
    State.SetItemsProcessed(State.iterations());
    State.counters["bytes"] = double(sizeof(FAIKBSnapshot));
}
BENCHMARK(BM_Snapshot_Memcpy);
// Think steps on the real thinking thread: N mercenaries of a rooms level,
// each with its decision network pass, two spies known to all of them (so the
// search-point and launch passes have work), the game thread running frames
// as the level tick does, as fast as it can: every mercenary asks to think,
// the one waiting longest is synchronised. The thread sleeps 2 ms whenever
// a pass finds nobody ready. Reported: think steps a second, the share of
// steps the thread skipped on a busy ThinkLock, and the passes' wall-time
// budget (the longest slice and the slices past twice their budget).
struct FThinkLevel
{
    FBenchLevel Level;
    FNavCellGrid Grid{1, 1};
    UNavMesh* Mesh = nullptr;
    std::vector<AAIController*> Mercs;
    std::vector<APawn*> Spies;
};

FThinkLevel& ThinkLevel(int32_t Count)
{
    static std::map<int32_t, FThinkLevel*> Levels;
    FThinkLevel*& Slot = Levels[Count];
    if (Slot)
        return *Slot;
    StartObjects();
    Slot = new FThinkLevel;
    FThinkLevel& T = *Slot;
    const std::u16string Name = u"BenchThink" + std::u16string(1, char16_t(u'A' + Levels.size()));
    T.Level = MakeBenchLevel(Name.c_str());
    T.Grid = MakeRoomsGrid(4, 4, 6, 2, 9, CellSize);
    T.Mesh = Cast<UNavMesh>(UObject::MakeObject(UNavMesh::StaticClass(), T.Level.Package, FName(), 0));
    T.Grid.Build(*T.Mesh);
    AddMacroGraph(*T.Mesh, T.Grid);
    const auto Open = OpenCells(T.Grid);
    for (size_t I = 0; I < Open.size(); I += Open.size() / 6)
    {
        FNavRoutePoint Point;
        Point.Location = T.Grid.CellCenter(Open[I].first, Open[I].second) + FVector(0, 0, 40);
        T.Mesh->RoutePoints.AddItem(Point);
    }
    SetLevelNavMesh(T.Level.Level, T.Mesh);
    const auto Place = [&](size_t I) { return T.Grid.CellCenter(Open[I].first, Open[I].second) + FVector(0, 0, 40); };
    std::vector<APawn*> Spies;
    for (size_t I : {Open.size() / 3, Open.size() * 2 / 3})
    {
        auto* Spy = static_cast<APawn*>(
            T.Level.Level->SpawnActorOfClass(APawn::StaticClass(), FName(), Place(I), FRotator()));
        Spy->Health = 100;
        Spy->bIsSpy = 1;
        Spies.push_back(Spy);
    }
    for (int32_t M = 0; M < Count; ++M)
    {
        auto* AI = static_cast<AAIController*>(
            T.Level.Level->SpawnActorOfClass(AAIController::StaticClass(), FName(), FVector(), FRotator()));
        auto* Pawn = static_cast<APawn*>(T.Level.Level->SpawnActorOfClass(
            APawn::StaticClass(), FName(), Place(size_t(M) * Open.size() / size_t(Count)), FRotator()));
        Pawn->Health = 100;
        AI->Pawn = Pawn;
        Pawn->Controller = AI;
        AI->NextController = T.Level.Info->ControllerList;
        T.Level.Info->ControllerList = AI;
        InitAIController(*AI, 1);
        ResetAIControllerForLevel(*AI);
        T.Mercs.push_back(AI);
    }
    T.Spies = Spies;
    return T;
}

// Before a mercenary's synchronisation (its thinking half is not running:
// its think state is 1): the two spies known for sure, their search points
// reached, so that both passes of the next think step have work.
void KeepSpiesKnown(FThinkLevel& T, UAIKnowledgeBase& Kb)
{
    for (APawn* Spy : T.Spies)
    {
        auto* Entry = static_cast<FAIKBPawnEntry*>(Kb.FindEntryFor(AIKB_EnemyPawn, Spy));
        if (!Entry)
            Entry = static_cast<FAIKBPawnEntry*>(
                Kb.Entry(AIKB_EnemyPawn, CreateKnowledgeEntry(Kb, Spy, AIKB_EnemyPawn, 0)));
        Entry->Location = Spy->msPosition.Location + FVector(float(Kb.RegistryIndex % 7) * 30.0f, 0, 0);
        Entry->SetAwareness(true);
        Entry->Freshness = 1.0f;
        Entry->SearchReached = 1;
    }
}

// One frame's requests: every merc asks to think, and of those whose thought
// is done the one that waited longest is taken (its spies kept known) for
// the game thread's synchronization, as the level tick takes one a frame.
AAIController* RequestThinksAndTakeOldest(FThinkLevel& T)
{
    AAIController* Oldest = nullptr;
    for (AAIController* AI : T.Mercs)
    {
        RequestThink(*AI);
        if (AI->ThinkState.load() == 1 && (!Oldest || AI->LastAIUpdateTime < Oldest->LastAIUpdateTime))
            Oldest = AI;
    }
    if (Oldest)
        KeepSpiesKnown(T, *Oldest->KnowledgeBase);
    return Oldest;
}

void BM_ThinkSteps(benchmark::State& State)
{
    FThinkLevel& T = ThinkLevel(int32_t(State.range(0)));
    AIThinkingThread& Thread = GetAIThinkingThread();
    Thread.ThinkStep.store(&StepAIControllerOnThread);
    Thread.Start();
    {
        plat::ScopeLock Lock(Thread.AILock);
        Thread.TakeLevel(T.Level.Info, 7);
    }
    const uint64_t Steps0 = Thread.Steps.load(), Skipped0 = Thread.Skipped.load();
    const uint64_t Slices0 = GAISliceCounters.SearchSlices.load() + GAISliceCounters.LaunchSlices.load();
    const uint64_t Overrun0 = GAISliceCounters.SlicesOverrun.load();
    GAISliceCounters.LongestSlice.store(0);
    int64_t Frames = 0, Synced = 0;
    for (auto _ : State)
    {
        T.Level.Info->TimeSeconds += 0.01f;
        if (AAIController* Oldest = RequestThinksAndTakeOldest(T))
            Synced += UpdateAIFromGameThread(*Oldest) ? 1 : 0;
        ++Frames;
    }
    {
        plat::ScopeLock Lock(Thread.AILock);
        Thread.TakeLevel(nullptr, 1);
    }
    const double Steps = double(Thread.Steps.load() - Steps0), Skipped = double(Thread.Skipped.load() - Skipped0);
    State.counters["steps_per_s"] = benchmark::Counter(Steps, benchmark::Counter::kIsRate);
    State.counters["synced_share"] = double(Synced) / double(std::max<int64_t>(Frames, 1));
    State.counters["skip_rate"] = Skipped / std::max(1.0, Steps + Skipped);
    State.counters["slices"] =
        double(GAISliceCounters.SearchSlices.load() + GAISliceCounters.LaunchSlices.load() - Slices0);
    State.counters["slices_over_2x"] = double(GAISliceCounters.SlicesOverrun.load() - Overrun0);
    State.counters["longest_slice_ms"] = double(GAISliceCounters.LongestSlice.load()) * 1000.0 /
                                         double(plat::PerformanceFrequency);
}
BENCHMARK(BM_ThinkSteps)->Arg(8)->Arg(16)->Arg(32)->UseRealTime()->MinTime(2.0);

// Mercenaries thinking at the pace the game gives them: frames of a 30 Hz
// server, each synchronising the mercenary that waited longest, and the
// thread stepping it before the next frame (a real frame leaves it the
// time). Reported: the think steps' own time as a share of one core over
// the level's time, and the think steps a mercenary gets a second.
std::atomic<int64_t> GTimedStepTicks{0};

int32_t TimedThinkStep(UAIKnowledgeBase& Kb)
{
    const int64_t Start = plat::ReadPerformanceCounter();
    const int32_t Stepped = StepAIControllerOnThread(Kb);
    GTimedStepTicks.fetch_add(plat::ReadPerformanceCounter() - Start, std::memory_order_relaxed);
    return Stepped;
}

void BM_ThinkAtFrameRate(benchmark::State& State)
{
    constexpr float FrameSeconds = 1.0f / 30.0f;
    const int32_t Count = int32_t(State.range(0));
    FThinkLevel& T = ThinkLevel(Count);
    AIThinkingThread& Thread = GetAIThinkingThread();
    Thread.ThinkStep.store(&TimedThinkStep);
    Thread.Start();
    {
        plat::ScopeLock Lock(Thread.AILock);
        Thread.TakeLevel(T.Level.Info, 7);
    }
    const uint64_t Steps0 = Thread.Steps.load();
    GTimedStepTicks.store(0);
    int64_t Frames = 0;
    for (auto _ : State)
    {
        T.Level.Info->TimeSeconds += FrameSeconds;
        AAIController* Oldest = RequestThinksAndTakeOldest(T);
        if (Oldest)
        {
            if (UpdateAIFromGameThread(*Oldest))
                for (int64_t Spin = 0; Spin < 100'000'000 && Oldest->ThinkState.load() == 3; ++Spin)
                    std::this_thread::yield();
        }
        ++Frames;
    }
    {
        plat::ScopeLock Lock(Thread.AILock);
        Thread.TakeLevel(nullptr, 1);
    }
    Thread.ThinkStep.store(&StepAIControllerOnThread);
    const double LevelSeconds = double(Frames) * FrameSeconds;
    const double StepSeconds = double(GTimedStepTicks.load()) / double(plat::PerformanceFrequency);
    State.counters["core_share"] = StepSeconds / std::max(LevelSeconds, 1e-9);
    State.counters["steps_per_merc_s"] =
        double(Thread.Steps.load() - Steps0) / std::max(LevelSeconds, 1e-9) / double(Count);
}
BENCHMARK(BM_ThinkAtFrameRate)->Arg(16)->UseRealTime()->MinTime(2.0);
// The decision network: one full pass of an armed controller on a busy
// fixture (argument 1: 10 seen, sure enemies with throw solutions, 50
// input-2 items, 40 spots, a third of them claimed by someone else, 10
// consoles in system error, 10 due objectives, 10 noises) and on the worst
// case (argument 12: 500 such enemies and twelve times as many of the rest,
// so that every output's pool of candidates is full and input 2 is at its
// fixed capacity) against
// the same number of pair kernels run in a flat loop over the pools the
// pass left; the ordering of 64 nodes against std::stable_sort on the same
// keys; and FVector::ToRotator against a raw atan2 as the feature refreshes
// use it.
struct FNetworkFixture
{
    std::shared_ptr<FStimulusNetwork> Network;
    std::unique_ptr<FAIBrain> Brain;
    int64_t PairCalls = 0; // pair kernels of one pass
    int32_t PoolsFull = 0; // pools at their capacity after a pass
};

FNetworkFixture& NetworkFixture(int32_t Scale)
{
    static std::map<int32_t, FNetworkFixture*> Fixtures;
    FNetworkFixture*& Fixture = Fixtures[Scale];
    if (Fixture)
        return *Fixture;
    FWorld& W = World(RoomsMesh);
    // The busy fixture shares the world's knowledge; the worst case has
    // knowledge of its own.
    UAIKnowledgeBase* Own = W.Kb;
    if (Scale != 1)
    {
        Own = Cast<UAIKnowledgeBase>(
            UObject::MakeObject(UAIKnowledgeBase::StaticClass(), GetTransientPackage(), FName(), 0));
        Own->NavMesh = &W.Mesh;
    }
    UAIKnowledgeBase& Kb = *Own;
    Fixture = new FNetworkFixture;
    Fixture->Network = ConstructStimulusNetwork();
    Fixture->Brain = std::make_unique<FAIBrain>(Kb, Fixture->Network);
    // Most candidates of the movement-mode, action and gaze outputs are
    // enemies: the worst case knows enough of them to fill those pools too.
    FBusyKnowledge Scene;
    Scene.Enemies = Scale == 1 ? 10 : 500;
    Scene.Scale = Scale;
    AddBusyKnowledge(Kb, Scene);
    PrepareBusySelf(Kb, *Fixture->Brain, W.Queries.front().Start);
    Fixture->Brain->UpdateStimulusNetwork(0);
    for (const FStimulusPool& Pool : Fixture->Brain->Pools)
    {
        Fixture->PairCalls += int64_t(Pool.Count) * (Pool.Count - 1) / 2;
        Fixture->PoolsFull += Pool.Count >= Pool.Capacity ? 1 : 0;
    }
    return *Fixture;
}

// Argument 2: whether the pass shares its path searches (0: each path
// length searched on its own, as before the memo; 1: with what earlier
// passes searched; 2: the cost map changed before each pass, so only the
// pass's own searches are shared).
void BM_NetworkPass(benchmark::State& State)
{
    FNetworkFixture& F = NetworkFixture(int32_t(State.range(0)));
    UAIKnowledgeBase& Kb = F.Brain->KnowledgeBase;
    SetPathCostMemoEnabled(State.range(1) != 0);
    for (auto _ : State)
    {
        if (State.range(1) == 2)
            MarkCostMapChanged(Kb.CostMap);
        F.Brain->UpdateStimulusNetwork(0);
    }
    SetPathCostMemoEnabled(true);
    State.SetItemsProcessed(State.iterations());
    State.counters["pair_kernels"] = double(F.PairCalls);
    State.counters["pools_full"] = double(F.PoolsFull);
    if (Kb.PathCosts)
        State.counters["memo_records"] =
            double(Kb.PathCosts->Searches.NumRecords() + Kb.PathCosts->FromSelf.NumRecords());
    for (size_t O = 0; O < F.Brain->Pools.size(); ++O)
        State.counters["pool" + std::to_string(O)] = double(F.Brain->Pools[O].Count);
}
BENCHMARK(BM_NetworkPass)->Args({1, 1})->Args({12, 1})->Args({12, 2})->Args({12, 0})->Unit(benchmark::kMicrosecond);

void BM_NetworkPairKernelsFlat(benchmark::State& State)
{
    FNetworkFixture& F = NetworkFixture(int32_t(State.range(0)));
    FStimulusNetwork& N = *F.Network;
    N.Wire(*F.Brain);
    uint32_t Sink = 0;
    for (auto _ : State)
        for (size_t O = 0; O < F.Brain->Pools.size(); ++O)
        {
            const FStimulusPool& Pool = F.Brain->Pools[O];
            for (int32_t I = 0; I < Pool.Count; ++I)
                for (int32_t J = I + 1; J < Pool.Count; ++J)
                {
                    uint32_t PonQ = 0, QonP = 0;
                    N.Outputs[O]->PairKernel(*F.Brain, *Pool.Entries[size_t(J)], *Pool.Entries[size_t(I)], PonQ, QonP);
                    Sink += PonQ + QonP;
                }
        }
    benchmark::DoNotOptimize(Sink);
    State.SetItemsProcessed(State.iterations());
    State.counters["pair_kernels"] = double(F.PairCalls);
}
BENCHMARK(BM_NetworkPairKernelsFlat)->Arg(1)->Arg(12)->Unit(benchmark::kMicrosecond);

struct FOrderingKeys
{
    std::vector<std::unique_ptr<FStimulusNode>> Nodes;
    std::vector<std::vector<uint32_t>> Rounds;
};

class FBenchNode final : public FStimulusNode
{
public:
    FBenchNode() : FStimulusNode(0, false) {}
};

FOrderingKeys& OrderingKeys()
{
    static FOrderingKeys Keys;
    if (Keys.Nodes.empty())
    {
        uint32_t Seed = 12345;
        for (int32_t I = 0; I < 64; ++I)
            Keys.Nodes.push_back(std::make_unique<FBenchNode>());
        for (int32_t R = 0; R < 64; ++R)
        {
            std::vector<uint32_t> Round;
            for (int32_t I = 0; I < 64; ++I)
            {
                Seed = Seed * 1103515245u + 12345u;
                // Most nodes share a few priorities, as prepared passes do.
                Round.push_back((Seed >> 16) % 5 == 0 ? 0u : 0x4000u + ((Seed >> 8) % 8));
            }
            Keys.Rounds.push_back(Round);
        }
    }
    return Keys;
}

// Orders the 64 nodes of each round of keys in turn with Sort.
template <class FSort>
void OrderNodes(benchmark::State& State, FSort Sort)
{
    FOrderingKeys& K = OrderingKeys();
    std::vector<FStimulusNode*> Order(64);
    size_t R = 0;
    for (auto _ : State)
    {
        const std::vector<uint32_t>& Round = K.Rounds[R++ % K.Rounds.size()];
        for (size_t I = 0; I < 64; ++I)
        {
            K.Nodes[I]->Priority = Round[I];
            Order[I] = K.Nodes[I].get();
        }
        Sort(Order);
        benchmark::DoNotOptimize(Order.data());
    }
}

void BM_OrderNodes_Insertion(benchmark::State& State)
{
    OrderNodes(State, [](std::vector<FStimulusNode*>& Order) { SortNodesByPriority(Order.data(), 64); });
}
BENCHMARK(BM_OrderNodes_Insertion);

void BM_OrderNodes_StableSort(benchmark::State& State)
{
    OrderNodes(State,
               [](std::vector<FStimulusNode*>& Order)
               {
                   std::stable_sort(Order.begin(), Order.end(), [](const FStimulusNode* A, const FStimulusNode* B)
                                    { return A->Priority < B->Priority; });
               });
}
BENCHMARK(BM_OrderNodes_StableSort);

std::vector<FVector> Directions()
{
    std::vector<FVector> Out;
    for (int32_t I = 0; I < 1024; ++I)
        Out.emplace_back(std::cos(float(I)) * 100.0f, std::sin(float(I) * 1.3f) * 100.0f, float(I % 17) - 8.0f);
    return Out;
}

void BM_Direction_ToRotator(benchmark::State& State)
{
    const std::vector<FVector> Dirs = Directions();
    int64_t Sum = 0;
    for (auto _ : State)
        for (const FVector& D : Dirs)
        {
            const FRotator R = D.ToRotator();
            Sum += R.Yaw + R.Pitch;
        }
    benchmark::DoNotOptimize(Sum);
    State.SetItemsProcessed(State.iterations() * int64_t(Dirs.size()));
}
BENCHMARK(BM_Direction_ToRotator);

void BM_Direction_Atan2(benchmark::State& State)
{
    const std::vector<FVector> Dirs = Directions();
    int64_t Sum = 0;
    for (auto _ : State)
        for (const FVector& D : Dirs)
        {
            const float Yaw = std::atan2(D.Y, D.X);
            const float Pitch = std::atan2(D.Z, std::sqrt(D.X * D.X + D.Y * D.Y));
            Sum += int64_t(Yaw * 10430.06f) + int64_t(Pitch * 10430.378f);
        }
    benchmark::DoNotOptimize(Sum);
    State.SetItemsProcessed(State.iterations() * int64_t(Dirs.size()));
}
BENCHMARK(BM_Direction_Atan2);

} // namespace

BENCHMARK_MAIN();
