// Overhead of one frame of the task dispatcher with empty tasks: the cost of
// waking the workers, running nothing and waiting for them, in microseconds
// per frame (the Time column). The engine's case is list 0 here and list 1 on a worker.
// "sleeps" counts the process's voluntary context switches per frame (a thread
// that waited in the kernel) and "preempted" its involuntary ones (all
// threads, from getrusage); system calls per frame are counted from outside,
// e.g. strace -f -c -e trace=futex on the Counted cases, which run exactly
// 20,000 frames each (--benchmark_filter=Counted/lists:3/paced:0 and so on).
//
// The Paced cases leave a gap between frames, as a game's frame-rate cap
// does, so that the workers run out of polling and sleep: the hand-offs then
// cost what they cost in a paced game (the gap's own sleep adds one).

#include "core/TaskDispatcher.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

namespace
{

class FEmptyTask final : public FPerfTaskType
{
public:
    FEmptyTask() : FPerfTaskType(u"Empty") {}
    void Run(float) override { benchmark::ClobberMemory(); }
};

rusage ProcessUsage()
{
    rusage Usage{};
    getrusage(RUSAGE_SELF, &Usage);
    return Usage;
}

// Arg: which lists get a task, as bits (1 = list 0, 2 = list 1, ...).
void RunFrames(benchmark::State& State, unsigned GapMicroseconds)
{
    const int32_t UsedLists = int32_t(State.range(0));
    FTaskDispatcher Dispatcher;
    FEmptyTask Tasks[FFrameTaskLists::ListCount];
    FFrameTaskLists Lists;
    for (int32_t L = 0; L < FFrameTaskLists::ListCount; ++L)
        if (UsedLists & (1 << L))
            Lists.AddTask(L, &Tasks[L], u"EMPTY");
    const rusage Before = ProcessUsage();
    for (auto _ : State)
    {
        if (GapMicroseconds)
        {
            State.PauseTiming();
            usleep(GapMicroseconds);
            State.ResumeTiming();
        }
        Dispatcher.RunFrameTasks(&Lists, FFrameTaskLists::ListCount, 0.016f);
    }
    const rusage After = ProcessUsage();
    State.counters["sleeps"] =
        benchmark::Counter(double(After.ru_nvcsw - Before.ru_nvcsw), benchmark::Counter::kAvgIterations);
    State.counters["preempted"] =
        benchmark::Counter(double(After.ru_nivcsw - Before.ru_nivcsw), benchmark::Counter::kAvgIterations);
}

void BM_DispatcherFrame(benchmark::State& State)
{
    RunFrames(State, 0);
}

void BM_DispatcherFramePaced(benchmark::State& State)
{
    RunFrames(State, 2000);
}

void BM_DispatcherFrameCounted(benchmark::State& State)
{
    RunFrames(State, State.range(1) ? 2000 : 0);
}

} // namespace

BENCHMARK(BM_DispatcherFrame)->Arg(0x1)->ArgName("lists")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_DispatcherFrame)->Arg(0x3)->ArgName("lists")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_DispatcherFrame)->Arg(0xF)->ArgName("lists")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_DispatcherFramePaced)->Arg(0x3)->ArgName("lists")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_DispatcherFramePaced)->Arg(0xF)->ArgName("lists")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_DispatcherFrameCounted)
    ->Args({0x3, 0})
    ->Args({0x3, 1})
    ->ArgNames({"lists", "paced"})
    ->Iterations(20000)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

BENCHMARK_MAIN();
