// The program's allocator against its peers on the same work: the C library's
// malloc (glibc), and mimalloc and jemalloc where they are installed (loaded
// at run time, so that neither replaces malloc for the rest of the program).
// The program's allocator is called as the program calls it: installed as
// GAllocator and reached through it.
//
// Sizes are mixed from 8 to 32,768 bytes (as many requests per octave), on one
// and on two threads. Every benchmark replays the same pre-drawn sequence of
// sizes and slots, so every allocator does identical work.
//
//   Churn: each thread keeps 2,048 live blocks and replaces a random one per
//          operation (free, then allocate a new size).
//   Burst: each thread allocates 256 blocks and frees them all, in the order
//          they were allocated.
//   Small: as Churn, with sizes from 8 to 256 bytes.
//
// BM_<mix>/<allocator> measures throughput (items_per_second: one item is
// one allocation and its free). BM_Latency<mix>/<allocator> replays the same
// work timing every single call with the cycle counter and reports, over all
// threads, the 50th, 99th and 99.9th percentile and the longest call in
// nanoseconds (percentiles to within 1/16 of an octave, and no finer than the
// cycle counter's own resolution), how often the threads slept (a voluntary
// context switch: a lock or a system call that blocked) and how often they
// were preempted. Of the calls that took over a millisecond (over_1ms), those
// that are the allocator's own doing are its stalls (stalls_1ms): the calls
// during which the thread slept (a lock's wait is the allocator's, whatever
// kept the holder), and those during which it kept running. A call is taken
// as not running when, over it and the up to 256 calls before it, the thread
// was preempted (its count of involuntary switches moved) or its processor
// time fell short of the elapsed time by over half a millisecond (the thread
// or, on a virtual machine, its processor was descheduled).
//
// The process starts a thread before the benchmarks run, so that every
// allocator works as it would in the game, where other threads exist.

#include "Launch/WindowsAllocator.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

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

// ---------------------------------------------------------------------------
// The allocators

struct FAllocatorApi
{
    std::string Name;
    void* (*Allocate)(size_t) = nullptr;
    void (*Free)(void*) = nullptr;
};

void* ShippedAllocate(size_t Size)
{
    return GAllocator->Allocate(Size, u"Bench");
}

void ShippedFree(void* Block)
{
    GAllocator->Deallocate(Block);
}

// A peer library loaded on its own: its malloc and free serve only the calls
// made through these pointers.
bool LoadPeer(const char* Path, FAllocatorApi& Api)
{
    void* Library = dlopen(Path, RTLD_NOW | RTLD_LOCAL);
    if (!Library)
        return false;
    Api.Allocate = reinterpret_cast<void* (*)(size_t)>(dlsym(Library, "malloc"));
    Api.Free = reinterpret_cast<void (*)(void*)>(dlsym(Library, "free"));
    return Api.Allocate && Api.Free;
}

std::vector<FAllocatorApi> FindAllocators()
{
    std::vector<FAllocatorApi> Found;
    Found.push_back(FAllocatorApi{"shipped", &ShippedAllocate, &ShippedFree});
    Found.push_back(FAllocatorApi{"glibc", &std::malloc, &std::free});
    struct FPeer
    {
        const char* Name;
        const char* Path;
    };
    const FPeer Peers[] = {
#ifdef MG_MIMALLOC_PATH
        {"mimalloc", MG_MIMALLOC_PATH},
#endif
#ifdef MG_JEMALLOC_PATH
        {"jemalloc", MG_JEMALLOC_PATH},
#endif
        {nullptr, nullptr},
    };
    for (const FPeer& Peer : Peers)
    {
        FAllocatorApi Api{Peer.Name ? Peer.Name : ""};
        if (Peer.Path && LoadPeer(Peer.Path, Api))
            Found.push_back(Api);
    }
    return Found;
}

// ---------------------------------------------------------------------------
// Latency

// The cycle counter, read before and after each call, and its rate.
inline uint64_t ReadCycles()
{
#if defined(__x86_64__) || defined(__i386__)
    return __rdtsc();
#else
    return uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
#endif
}

double MeasureNanosecondsPerCycle()
{
    const auto Start = std::chrono::steady_clock::now();
    const uint64_t StartCycles = ReadCycles();
    while (std::chrono::steady_clock::now() - Start < std::chrono::milliseconds(50))
    {
    }
    const uint64_t Cycles = ReadCycles() - StartCycles;
    const double Nanoseconds =
        double(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - Start).count());
    return Cycles ? Nanoseconds / double(Cycles) : 1.0;
}

double NanosecondsPerCycle()
{
    static const double Rate = MeasureNanosecondsPerCycle();
    return Rate;
}

// Durations in cycles, in buckets of 1/16 octave; the longest kept exactly.
struct FHistogram
{
    static constexpr uint32_t SubBits = 4;
    static constexpr uint32_t Buckets = 64 << SubBits;
    uint64_t Counts[Buckets] = {};
    uint64_t Total = 0;
    uint64_t Longest = 0;
    uint64_t OverMillisecond = 0;
    uint64_t Stalls = 0; // over a millisecond without being preempted
    uint64_t MillisecondCycles = 0;

    static uint32_t BucketOf(uint64_t Cycles)
    {
        if (Cycles < (1u << SubBits))
            return uint32_t(Cycles);
        const uint32_t Bit = uint32_t(63 - __builtin_clzll(Cycles));
        const uint32_t Sub = uint32_t(Cycles >> (Bit - SubBits)) & ((1u << SubBits) - 1);
        return ((Bit - SubBits + 1) << SubBits) + Sub;
    }
    // The largest duration that falls into a bucket.
    static uint64_t UpperBound(uint32_t Bucket)
    {
        if (Bucket < (1u << SubBits))
            return Bucket;
        const uint32_t Bit = (Bucket >> SubBits) + SubBits - 1;
        const uint64_t Sub = Bucket & ((1u << SubBits) - 1);
        return ((uint64_t(1) << SubBits | Sub) + 1) << (Bit - SubBits);
    }

    // Returns whether the call took over a millisecond.
    bool Add(uint64_t Cycles)
    {
        ++Counts[BucketOf(Cycles)];
        ++Total;
        Longest = std::max(Longest, Cycles);
        if (Cycles <= MillisecondCycles)
            return false;
        ++OverMillisecond;
        return true;
    }
    void Merge(const FHistogram& Other)
    {
        for (uint32_t Bucket = 0; Bucket < Buckets; ++Bucket)
            Counts[Bucket] += Other.Counts[Bucket];
        Total += Other.Total;
        Longest = std::max(Longest, Other.Longest);
        OverMillisecond += Other.OverMillisecond;
        Stalls += Other.Stalls;
    }
    uint64_t Percentile(double Fraction) const
    {
        const uint64_t Wanted = uint64_t(double(Total) * Fraction);
        uint64_t Seen = 0;
        for (uint32_t Bucket = 0; Bucket < Buckets; ++Bucket)
        {
            Seen += Counts[Bucket];
            if (Seen > Wanted)
                return std::min(UpperBound(Bucket), Longest);
        }
        return Longest;
    }
};

// The threads of one latency run pool their histograms; the first thread
// reports the whole.
struct FLatencyRun
{
    std::mutex Mutex;
    FHistogram Merged;
    long Preempted = 0;
    long Slept = 0;
    std::atomic<int> Arrived{0};
    std::atomic<int> Left{0};
};
FLatencyRun GLatencyRun;

struct FSwitches
{
    long Preempted = 0;
    long Slept = 0;

    static FSwitches OfThisThread()
    {
        rusage Usage{};
        getrusage(RUSAGE_THREAD, &Usage);
        return FSwitches{Usage.ru_nivcsw, Usage.ru_nvcsw};
    }
    FSwitches Since(const FSwitches& Before) const
    {
        return FSwitches{Preempted - Before.Preempted, Slept - Before.Slept};
    }
};

// What the thread had had of the processor, against the cycle counter.
struct FRunningWindow
{
    FSwitches Switches;
    uint64_t Cycles = 0;
    int64_t ProcessorNanoseconds = 0;

    static FRunningWindow Now()
    {
        FRunningWindow Window;
        Window.Switches = FSwitches::OfThisThread();
        timespec Time{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &Time);
        Window.ProcessorNanoseconds = int64_t(Time.tv_sec) * 1000000000 + Time.tv_nsec;
        Window.Cycles = ReadCycles();
        return Window;
    }
    // Whether a long call that ended at Later was the allocator's doing: the
    // thread slept in it, or ran all the time from this window until Later.
    bool StalledItselfUntil(const FRunningWindow& Later) const
    {
        if (Later.Switches.Slept != Switches.Slept)
            return true;
        const double Elapsed = double(Later.Cycles - Cycles) * NanosecondsPerCycle();
        const double Ran = double(Later.ProcessorNanoseconds - ProcessorNanoseconds);
        return Later.Switches.Preempted == Switches.Preempted && Elapsed - Ran < 500000.0;
    }
};

void ReportLatency(benchmark::State& State, const FHistogram& Mine, const FSwitches& Switches)
{
    const int Threads = State.threads();
    {
        std::lock_guard<std::mutex> Lock(GLatencyRun.Mutex);
        GLatencyRun.Merged.Merge(Mine);
        GLatencyRun.Preempted += Switches.Preempted;
        GLatencyRun.Slept += Switches.Slept;
    }
    GLatencyRun.Arrived.fetch_add(1);
    while (GLatencyRun.Arrived.load() < Threads)
        std::this_thread::yield();
    if (State.thread_index() == 0)
    {
        const FHistogram& All = GLatencyRun.Merged;
        const double Scale = NanosecondsPerCycle();
        State.counters["p50_ns"] = double(All.Percentile(0.50)) * Scale;
        State.counters["p99_ns"] = double(All.Percentile(0.99)) * Scale;
        State.counters["p999_ns"] = double(All.Percentile(0.999)) * Scale;
        State.counters["max_ns"] = double(All.Longest) * Scale;
        State.counters["over_1ms"] = double(All.OverMillisecond);
        State.counters["stalls_1ms"] = double(All.Stalls);
        State.counters["preempted"] = double(GLatencyRun.Preempted);
        State.counters["slept"] = double(GLatencyRun.Slept);
    }
    // The last thread out clears the pool for the next run.
    if (GLatencyRun.Left.fetch_add(1) + 1 == Threads)
    {
        GLatencyRun.Merged = FHistogram{};
        GLatencyRun.Preempted = 0;
        GLatencyRun.Slept = 0;
        GLatencyRun.Arrived.store(0);
        GLatencyRun.Left.store(0);
    }
}

// Times one call into the histogram (or not at all). Every 256 calls it notes
// how far the thread has run, so that a long call can be told apart from one
// during which the thread did not run.
template <bool Timed>
struct FTimer
{
    FHistogram* Histogram = nullptr;
    uint64_t Start = 0;
    uint32_t Calls = 0;
    FRunningWindow Window;

    void Begin()
    {
        if constexpr (Timed)
        {
            if ((Calls++ & 255) == 0)
                Window = FRunningWindow::Now();
            Start = ReadCycles();
        }
    }
    void End()
    {
        if constexpr (Timed)
        {
            if (Histogram->Add(ReadCycles() - Start))
            {
                const FRunningWindow Now = FRunningWindow::Now();
                if (Window.StalledItselfUntil(Now))
                    ++Histogram->Stalls;
                Window = Now;
            }
        }
    }
};

// ---------------------------------------------------------------------------
// The work

template <bool Timed>
void Churn(benchmark::State& State, const FAllocatorApi& Api, const FWork& Work)
{
    auto Histogram = std::make_unique<FHistogram>();
    Histogram->MillisecondCycles = uint64_t(1e6 / NanosecondsPerCycle());
    FTimer<Timed> Timer;
    Timer.Histogram = Histogram.get();
    std::vector<void*> Live(ChurnBlocks);
    for (size_t Slot = 0; Slot < ChurnBlocks; ++Slot)
        Live[Slot] = Api.Allocate(Work.Sizes[Operations - 1 - Slot]);
    const FSwitches SwitchesBefore = FSwitches::OfThisThread();
    size_t Next = 0;
    for (auto _ : State)
    {
        const uint32_t Slot = Work.Slots[Next];
        Timer.Begin();
        Api.Free(Live[Slot]);
        Timer.End();
        Timer.Begin();
        auto* Block = static_cast<char*>(Api.Allocate(Work.Sizes[Next]));
        Timer.End();
        *Block = char(Next);
        benchmark::DoNotOptimize(Block);
        Live[Slot] = Block;
        Next = (Next + 1) & (Operations - 1);
    }
    const FSwitches Switches = FSwitches::OfThisThread().Since(SwitchesBefore);
    for (void* Block : Live)
        Api.Free(Block);
    State.SetItemsProcessed(int64_t(State.iterations()));
    if constexpr (Timed)
        ReportLatency(State, *Histogram, Switches);
}

template <bool Timed>
void Burst(benchmark::State& State, const FAllocatorApi& Api, const FWork& Work)
{
    auto Histogram = std::make_unique<FHistogram>();
    Histogram->MillisecondCycles = uint64_t(1e6 / NanosecondsPerCycle());
    FTimer<Timed> Timer;
    Timer.Histogram = Histogram.get();
    void* Live[BurstBlocks];
    const FSwitches SwitchesBefore = FSwitches::OfThisThread();
    size_t Next = 0;
    for (auto _ : State)
    {
        for (size_t Slot = 0; Slot < BurstBlocks; ++Slot)
        {
            Timer.Begin();
            auto* Block = static_cast<char*>(Api.Allocate(Work.Sizes[(Next + Slot) & (Operations - 1)]));
            Timer.End();
            *Block = char(Slot);
            Live[Slot] = Block;
        }
        benchmark::ClobberMemory();
        for (void* Block : Live)
        {
            Timer.Begin();
            Api.Free(Block);
            Timer.End();
        }
        Next = (Next + BurstBlocks) & (Operations - 1);
    }
    const FSwitches Switches = FSwitches::OfThisThread().Since(SwitchesBefore);
    // One item is one allocation and its free.
    State.SetItemsProcessed(int64_t(State.iterations()) * int64_t(BurstBlocks));
    if constexpr (Timed)
        ReportLatency(State, *Histogram, Switches);
}

void RegisterAll()
{
    static const std::vector<FAllocatorApi> Allocators = FindAllocators();
    struct FMix
    {
        const char* Name;
        void (*Run)(benchmark::State&, const FAllocatorApi&, const FWork&);
        void (*Timed)(benchmark::State&, const FAllocatorApi&, const FWork&);
        const FWork& (*Work)(int);
    };
    const FMix Mixes[] = {
        {"Churn", &Churn<false>, &Churn<true>, &MixedWork},
        {"Burst", &Burst<false>, &Burst<true>, &MixedWork},
        {"Small", &Churn<false>, &Churn<true>, &SmallWork},
    };
    for (bool Timed : {false, true})
    {
        for (const FMix& Mix : Mixes)
        {
            for (const FAllocatorApi& Api : Allocators)
            {
                const std::string Name = std::string(Timed ? "BM_Latency" : "BM_") + Mix.Name + "/" + Api.Name;
                auto* Run = Timed ? Mix.Timed : Mix.Run;
                const FAllocatorApi* Allocator = &Api;
                auto* WorkOf = Mix.Work;
                benchmark::RegisterBenchmark(Name.c_str(), [Run, Allocator, WorkOf](benchmark::State& State)
                                             { Run(State, *Allocator, WorkOf(State.thread_index())); })
                    ->Threads(1)
                    ->Threads(2)
                    ->UseRealTime();
            }
        }
    }
}

// jemalloc keeps its thread state in the static TLS block, which has little
// room for libraries loaded later; the program starts itself again with
// more room set aside (a loader tunable) before it loads the peers.
void ReserveStaticTlsForPeers(char** Argv)
{
#ifdef MG_JEMALLOC_PATH
    const char* Tunables = std::getenv("GLIBC_TUNABLES");
    if (Tunables && std::strstr(Tunables, "glibc.rtld.optional_static_tls"))
        return;
    std::string Setting = "glibc.rtld.optional_static_tls=65536";
    if (Tunables && *Tunables)
        Setting = std::string(Tunables) + ":" + Setting;
    setenv("GLIBC_TUNABLES", Setting.c_str(), 1);
    execv("/proc/self/exe", Argv);
    // Without the re-start jemalloc's column is left out.
#else
    (void)Argv;
#endif
}
} // namespace

int main(int Argc, char** Argv)
{
    ReserveStaticTlsForPeers(Argv);
    // As the program's entry does.
    GWindowsAllocator.Startup();
    GAllocator = &GWindowsAllocator;
    std::thread([] {}).join();
    benchmark::Initialize(&Argc, Argv);
    if (benchmark::ReportUnrecognizedArguments(Argc, Argv))
        return 1;
    (void)NanosecondsPerCycle();
    RegisterAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
