// The game rules' hot paths against their plain peers, in one run:
// - the interest point's transition lookup (the last entry of the state,
//   then the first matching event) through the class table's index and by
//   scanning the table, against a plain array
//   state machine (state x event -> next state) over the same table, and
//   against the lookup with a deep copy of the registry per event (what a
//   dispatch that copies its registry pays);
// - the progression save (temporary file, flush, rename) against a raw
//   write, fsync and rename of the same 420 bytes;
// - a bullet hit's decal in the pool of 50 (facing, merge, recycle and
//   placement) against a plain ring buffer of 50 decals given the same
//   facing and placement (goal: within 2x).

#include "BenchScratchFolder.h"

#include "game/actors/InterestMachine.h"
#include "game/actors/InterestPlanning.h"
#include "game/actors/InterestTableIndex.h"
#include "game/versus/ProgressFile.h"
#include "game/weapons/DecalPool.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
constexpr int32_t StateCount = 12;
constexpr int32_t SMSCount = 8;

struct FTables
{
    std::vector<FName> States;
    FTransitionTable Transitions;
    FRegistryTable Registry;
    FPredecessorIndex Predecessors;
    // The plain peer: next state index by (state, SMS id), -1 for none.
    std::vector<int32_t> Plain;
};

const FTables& Tables()
{
    static const FTables Built = []
    {
        FTables T;
        for (int32_t S = 0; S < StateCount; ++S)
        {
            const std::u16string Name = u"BenchState" + std::u16string(1, char16_t(u'A' + S));
            T.States.push_back(FName(Name.c_str()));
            InterestTables::AddInteractionTableEntry(T.Transitions, T.States.back());
            InterestTables::AddFirstPair(T.Registry, T.States.back(), IA_SendEvents, S);
            InterestTables::AddSecondPair(T.Registry, T.States.back(), IA_SetTimer, 0);
        }
        TArray<int32_t> SMS;
        for (int32_t Id = 1; Id <= SMSCount; ++Id)
            SMS.AddItem(Id);
        InterestTables::FillInteractionActionLists(T.Transitions, {31, 32}, SMS, {1, 2}, {4}, {}, {}, true);
        T.Plain.assign(size_t(StateCount * (SMSCount + 1)), -1);
        std::mt19937 Random(7);
        for (int32_t S = 0; S < StateCount; ++S)
            for (int32_t Id = 1; Id <= SMSCount; ++Id)
                if (Random() % 3 != 0)
                {
                    const int32_t To = int32_t(Random() % StateCount);
                    InterestTables::AddObjectInteraction(T.Transitions, T.Predecessors, T.States[size_t(S)], IE_SMS,
                                                         Id, T.States[size_t(To)]);
                    T.Plain[size_t(S * (SMSCount + 1) + Id)] = To;
                }
        return T;
    }();
    return Built;
}

// The varied events of a run: (state, SMS id) pairs.
std::vector<std::pair<int32_t, int32_t>> Events()
{
    std::mt19937 Random(11);
    std::vector<std::pair<int32_t, int32_t>> Out(4096);
    for (auto& Event : Out)
        Event = {int32_t(Random() % StateCount), int32_t(1 + Random() % SMSCount)};
    return Out;
}

// The class table's index, registered for the table as a class keeps it.
const FTables& IndexedTables()
{
    static const FInterestTableIndex Index(Tables().Transitions);
    return Tables();
}

// What a dispatch looks up: through the registered index.
FName LookUp(const FTables& T, int32_t State, int32_t Id)
{
    return InterestTables::FindTransitionTarget(T.Transitions, T.States[size_t(State)], IE_SMS, Id);
}

void BM_TableDispatchLookup(benchmark::State& State)
{
    const FTables& T = IndexedTables();
    const auto List = Events();
    size_t Next = 0;
    for (auto _ : State)
    {
        const auto& [From, Id] = List[Next++ & 4095];
        benchmark::DoNotOptimize(LookUp(T, From, Id));
    }
    State.SetItemsProcessed(State.iterations());
}
BENCHMARK(BM_TableDispatchLookup);

// The same lookup by scanning the table (what a table without an index pays).
void BM_TableDispatchScan(benchmark::State& State)
{
    const FTables& T = Tables();
    const auto List = Events();
    size_t Next = 0;
    for (auto _ : State)
    {
        const auto& [From, Id] = List[Next++ & 4095];
        benchmark::DoNotOptimize(
            InterestTables::ScanTransitionTarget(T.Transitions, T.States[size_t(From)], IE_SMS, Id));
    }
    State.SetItemsProcessed(State.iterations());
}
BENCHMARK(BM_TableDispatchScan);

void BM_TableDispatchWithRegistryCopy(benchmark::State& State)
{
    const FTables& T = IndexedTables();
    const auto List = Events();
    size_t Next = 0;
    for (auto _ : State)
    {
        const auto& [From, Id] = List[Next++ & 4095];
        FRegistryTable Copy(T.Registry);
        benchmark::DoNotOptimize(Copy.GetData());
        benchmark::DoNotOptimize(LookUp(T, From, Id));
    }
    State.SetItemsProcessed(State.iterations());
}
BENCHMARK(BM_TableDispatchWithRegistryCopy);

void BM_PlainArrayStateMachine(benchmark::State& State)
{
    const FTables& T = Tables();
    const auto List = Events();
    size_t Next = 0;
    for (auto _ : State)
    {
        const auto& [From, Id] = List[Next++ & 4095];
        const int32_t To = T.Plain[size_t(From * (SMSCount + 1) + Id)];
        benchmark::DoNotOptimize(To < 0 ? FName() : T.States[size_t(To)]);
    }
    State.SetItemsProcessed(State.iterations());
}
BENCHMARK(BM_PlainArrayStateMachine);

// A planning query (the events of a state that lead to another) read through
// const references to the class table, as the queries do.
void BM_PlanningQuery(benchmark::State& State)
{
    const FTables& T = Tables();
    const auto List = Events();
    size_t Next = 0;
    TArray<FInterestEvent> Out;
    for (auto _ : State)
    {
        const auto& [From, Id] = List[Next++ & 4095];
        Out.Empty(8);
        benchmark::DoNotOptimize(CollectTransitions(
            T.Transitions, Out, T.States[size_t(From)], T.States[size_t(Id % StateCount)]));
    }
    State.SetItemsProcessed(State.iterations());
}
BENCHMARK(BM_PlanningQuery);

// The same query on a copy of the table made for it (a query that takes the
// table by value).
void BM_PlanningQueryOnTableCopy(benchmark::State& State)
{
    const FTables& T = Tables();
    const auto List = Events();
    size_t Next = 0;
    TArray<FInterestEvent> Out;
    for (auto _ : State)
    {
        const auto& [From, Id] = List[Next++ & 4095];
        Out.Empty(8);
        const FTransitionTable Copy(T.Transitions);
        benchmark::DoNotOptimize(CollectTransitions(Copy, Out, T.States[size_t(From)],
                                                                    T.States[size_t(Id % StateCount)]));
    }
    State.SetItemsProcessed(State.iterations());
}
BENCHMARK(BM_PlanningQueryOnTableCopy);

FProgressRecord VariedRecord(int32_t Seed)
{
    std::mt19937 Random{uint32_t(Seed)};
    FProgressRecord Record;
    Record.Reset(8);
    for (uint8_t& Counter : Record.Counters)
        Counter = uint8_t(Random());
    for (uint16_t& Score : Record.ChallengeScore)
        Score = uint16_t(Random());
    return Record;
}

void BM_ProgressSave(benchmark::State& State)
{
    FBenchScratchFolder Folder("progress");
    const std::string Path = Folder.Path("Evolution_Bench.dat");
    const FProgressRecord Records[2] = {VariedRecord(1), VariedRecord(2)};
    int32_t Turn = 0;
    for (auto _ : State)
        benchmark::DoNotOptimize(SaveProgressFileAt(FString(Path.c_str()), Records[Turn++ & 1]));
}
BENCHMARK(BM_ProgressSave)->UseRealTime();

void BM_RawWriteFsyncRename(benchmark::State& State)
{
    FBenchScratchFolder Folder("progress_raw");
    const std::string Path = Folder.Path("Evolution_Raw.dat");
    const std::string Temporary = Path + ".tmp";
    FProgressBytes Bytes[2];
    MakeProgressFileBytes(VariedRecord(1), Bytes[0]);
    MakeProgressFileBytes(VariedRecord(2), Bytes[1]);
    int32_t Turn = 0;
    for (auto _ : State)
    {
        const FProgressBytes& Data = Bytes[Turn++ & 1];
        const int File = ::open(Temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        benchmark::DoNotOptimize(::write(File, Data.data(), Data.size()));
        ::fsync(File);
        ::close(File);
        std::rename(Temporary.c_str(), Path.c_str());
    }
}
BENCHMARK(BM_RawWriteFsyncRename)->UseRealTime();
} // namespace

// Hits spread over a wall (some close enough to merge), from shots at
// varied angles; the same list for both peers.
struct FHitList
{
    std::vector<FVector> Hits;
    std::vector<FVector> Directions;
    FHitList()
    {
        std::mt19937 Random(7);
        std::uniform_real_distribution<float> Spot(-3000.0f, 3000.0f), Angle(-0.9f, 0.9f);
        for (int32_t I = 0; I < 4096; ++I)
        {
            Hits.emplace_back(0.0f, Spot(Random), Spot(Random) * 0.2f);
            const float A = Angle(Random);
            Directions.emplace_back(std::cos(A), std::sin(A), 0.0f);
        }
    }
};

const FHitList& Hits()
{
    static const FHitList List;
    return List;
}

void FillSizes(FPooledDecal* Decals)
{
    for (int32_t I = 0; I < DecalPoolSize; ++I)
        for (int32_t L = 0; L <= DecalMaxLevel; ++L)
            Decals[I].Sizes[L] = 0.5f * float(L + 1);
}

void BM_DecalPoolAddImpact(benchmark::State& State)
{
    FPooledDecal Pool[DecalPoolSize];
    FillSizes(Pool);
    const FHitList& List = Hits();
    const FVector Normal(-1, 0, 0), Player(-500, 0, 0);
    size_t At = 0;
    for (auto _ : State)
    {
        const FDecalFacing Facing = ComputeDecalFacing(Normal, List.Directions[At]);
        FDecalChoice Choice = ChooseDecalSlot(Pool, DecalPoolSize, List.Hits[At], 0.5f / Facing.Cosine,
                                              Facing.Cosine, Player, !Facing.bMerge);
        for (int32_t Freed : Choice.Freed)
            Pool[Freed].bInUse = false;
        if (Choice.bPlace)
            PlaceDecal(Pool[Choice.Slot], Choice.Center, Choice.Level, Facing);
        benchmark::DoNotOptimize(Choice.Slot);
        At = (At + 1) & 4095;
    }
}
BENCHMARK(BM_DecalPoolAddImpact);

void BM_DecalRingBuffer(benchmark::State& State)
{
    FPooledDecal Ring[DecalPoolSize];
    FillSizes(Ring);
    const FHitList& List = Hits();
    const FVector Normal(-1, 0, 0);
    size_t At = 0;
    int32_t Next = 0;
    for (auto _ : State)
    {
        const FDecalFacing Facing = ComputeDecalFacing(Normal, List.Directions[At]);
        PlaceDecal(Ring[Next], List.Hits[At], 0, Facing);
        benchmark::DoNotOptimize(Ring[Next]);
        Next = Next + 1 == DecalPoolSize ? 0 : Next + 1;
        At = (At + 1) & 4095;
    }
}
BENCHMARK(BM_DecalRingBuffer);

BENCHMARK_MAIN();
