// Overhead of one frame of the task dispatcher with empty tasks: the cost of
// waking the workers, running nothing and waiting for them, in microseconds
// per frame (the Time column). The engine's case is list 0 here and list 1 on a worker.

#include "core/TaskDispatcher.h"

#include <benchmark/benchmark.h>

namespace
{

class FEmptyTask final : public FPerfTaskType
{
public:
    FEmptyTask() : FPerfTaskType(u"Empty") {}
    void Run(float) override { benchmark::ClobberMemory(); }
};

// Arg: which lists get a task, as bits (1 = list 0, 2 = list 1, ...).
void BM_DispatcherFrame(benchmark::State& State)
{
    const int32_t UsedLists = int32_t(State.range(0));
    FTaskDispatcher Dispatcher;
    FEmptyTask Tasks[FFrameTaskLists::ListCount];
    FFrameTaskLists Lists;
    for (int32_t L = 0; L < FFrameTaskLists::ListCount; ++L)
        if (UsedLists & (1 << L))
            Lists.AddTask(L, &Tasks[L], u"EMPTY");
    for (auto _ : State)
        Dispatcher.RunFrameTasks(&Lists, FFrameTaskLists::ListCount, 0.016f);
}

} // namespace

BENCHMARK(BM_DispatcherFrame)->Arg(0x1)->ArgName("lists")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_DispatcherFrame)->Arg(0x3)->ArgName("lists")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_DispatcherFrame)->Arg(0xF)->ArgName("lists")->Unit(benchmark::kMicrosecond)->UseRealTime();

BENCHMARK_MAIN();
