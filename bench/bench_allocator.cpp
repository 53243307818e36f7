// The pooled allocator against the C library's malloc on the same work:
// mixed sizes from 8 to 32,768 bytes (as many requests per octave), on one
// and on two threads. Every benchmark replays the same pre-drawn sequence of
// sizes and slots, so both allocators do identical work.
//
//   Churn: each thread keeps 2,048 live blocks and replaces a random one per
//          operation (free, then allocate a new size).
//   Burst: each thread allocates 256 blocks and frees them all, in the order
//          they were allocated; pools fill up and empty again.
//   Small: as Churn, with sizes from 8 to 256 bytes.
//
// The process starts a thread before the benchmarks run, so that both
// allocators work as they would in the game, where other threads exist.
// With --single_threaded_process it does not; then run only the threads:1
// cases (e.g. --benchmark_filter=threads:1), since the first two-thread case
// makes the process multi-threaded for good. The pooled allocator skips its
// lock while the process has a single thread.

#include "Launch/WindowsAllocator.h"
#include "core/Random.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace
{
constexpr size_t Operations = size_t(1) << 16;
constexpr size_t ChurnBlocks = 2048;
constexpr size_t BurstBlocks = 256;

struct FWork
{
    std::vector<uint32_t> Sizes;
    std::vector<uint32_t> Slots;
};

// Sizes spread evenly over the octaves between MinSize and MaxSize.
FWork MakeWork(uint32_t Seed, uint32_t MinShift, uint32_t MaxShift)
{
    std::mt19937 Random(Seed);
    FWork Work;
    Work.Sizes.resize(Operations);
    Work.Slots.resize(Operations);
    for (size_t Index = 0; Index < Operations; ++Index)
    {
        const uint32_t Shift = MinShift + Random() % (MaxShift - MinShift);
        const uint32_t Octave = 1u << Shift;
        Work.Sizes[Index] = Octave + Random() % (Octave + 1); // up to 2^MaxShift inclusive
        Work.Slots[Index] = Random() % ChurnBlocks;
    }
    return Work;
}

const FWork& MixedWork(int Thread)
{
    static const FWork Work[2] = {MakeWork(1, 3, 15), MakeWork(2, 3, 15)};
    return Work[Thread % 2];
}

const FWork& SmallWork(int Thread)
{
    static const FWork Work[2] = {MakeWork(3, 3, 8), MakeWork(4, 3, 8)};
    return Work[Thread % 2];
}

struct FMalloc
{
    static void* Allocate(size_t Size) { return std::malloc(Size); }
    static void Free(void* Block) { std::free(Block); }
};

struct FPooled
{
    static void* Allocate(size_t Size) { return GWindowsAllocator.Allocate(Size, u"Bench"); }
    static void Free(void* Block) { GWindowsAllocator.Deallocate(Block); }
};

// The same allocator allowed to keep the pages of its 64 latest emptied pools (4 MiB).
constinit FWindowsAllocator GRetainingAllocator(FWindowsAllocator::DefaultArenaSize, 64);
struct FRetaining
{
    static void* Allocate(size_t Size) { return GRetainingAllocator.Allocate(Size, u"Bench"); }
    static void Free(void* Block) { GRetainingAllocator.Deallocate(Block); }
};

template <typename FAllocator>
void Churn(benchmark::State& State, const FWork& Work)
{
    std::vector<void*> Live(ChurnBlocks);
    for (size_t Slot = 0; Slot < ChurnBlocks; ++Slot)
        Live[Slot] = FAllocator::Allocate(Work.Sizes[Operations - 1 - Slot]);
    size_t Next = 0;
    for (auto _ : State)
    {
        const uint32_t Slot = Work.Slots[Next];
        FAllocator::Free(Live[Slot]);
        auto* Block = static_cast<char*>(FAllocator::Allocate(Work.Sizes[Next]));
        *Block = char(Next);
        benchmark::DoNotOptimize(Block);
        Live[Slot] = Block;
        Next = (Next + 1) & (Operations - 1);
    }
    for (void* Block : Live)
        FAllocator::Free(Block);
    State.SetItemsProcessed(int64_t(State.iterations()));
}

template <typename FAllocator>
void Burst(benchmark::State& State, const FWork& Work)
{
    void* Live[BurstBlocks];
    size_t Next = 0;
    for (auto _ : State)
    {
        for (size_t Slot = 0; Slot < BurstBlocks; ++Slot)
        {
            auto* Block = static_cast<char*>(FAllocator::Allocate(Work.Sizes[(Next + Slot) & (Operations - 1)]));
            *Block = char(Slot);
            Live[Slot] = Block;
        }
        benchmark::ClobberMemory();
        for (void* Block : Live)
            FAllocator::Free(Block);
        Next = (Next + BurstBlocks) & (Operations - 1);
    }
    // One item is one allocation and its free.
    State.SetItemsProcessed(int64_t(State.iterations()) * int64_t(BurstBlocks));
}

void BM_Churn_Malloc(benchmark::State& State)
{
    Churn<FMalloc>(State, MixedWork(State.thread_index()));
}
void BM_Churn_Pooled(benchmark::State& State)
{
    Churn<FPooled>(State, MixedWork(State.thread_index()));
}
void BM_Burst_Malloc(benchmark::State& State)
{
    Burst<FMalloc>(State, MixedWork(State.thread_index()));
}
void BM_Burst_Pooled(benchmark::State& State)
{
    Burst<FPooled>(State, MixedWork(State.thread_index()));
}
void BM_Churn_Retaining(benchmark::State& State)
{
    Churn<FRetaining>(State, MixedWork(State.thread_index()));
}
void BM_Burst_Retaining(benchmark::State& State)
{
    Burst<FRetaining>(State, MixedWork(State.thread_index()));
}
void BM_Small_Malloc(benchmark::State& State)
{
    Churn<FMalloc>(State, SmallWork(State.thread_index()));
}
void BM_Small_Pooled(benchmark::State& State)
{
    Churn<FPooled>(State, SmallWork(State.thread_index()));
}
} // namespace

BENCHMARK(BM_Churn_Malloc)->Threads(1)->Threads(2)->UseRealTime();
BENCHMARK(BM_Churn_Pooled)->Threads(1)->Threads(2)->UseRealTime();
BENCHMARK(BM_Churn_Retaining)->Threads(1)->Threads(2)->UseRealTime();
BENCHMARK(BM_Burst_Malloc)->Threads(1)->Threads(2)->UseRealTime();
BENCHMARK(BM_Burst_Pooled)->Threads(1)->Threads(2)->UseRealTime();
BENCHMARK(BM_Burst_Retaining)->Threads(1)->Threads(2)->UseRealTime();
BENCHMARK(BM_Small_Malloc)->Threads(1)->Threads(2)->UseRealTime();
BENCHMARK(BM_Small_Pooled)->Threads(1)->Threads(2)->UseRealTime();

int main(int Argc, char** Argv)
{
    bool SingleThreaded = false;
    for (int Index = 1; Index < Argc; ++Index)
    {
        if (std::strcmp(Argv[Index], "--single_threaded_process") == 0)
        {
            SingleThreaded = true;
            for (int Rest = Index; Rest + 1 < Argc; ++Rest)
                Argv[Rest] = Argv[Rest + 1];
            --Argc;
            break;
        }
    }
    if (!SingleThreaded)
        std::thread([] {}).join();
    benchmark::Initialize(&Argc, Argv);
    if (benchmark::ReportUnrecognizedArguments(Argc, Argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
