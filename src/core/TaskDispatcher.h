#pragma once
// The frame task dispatcher. Each frame the engine hands it four task lists:
// list 0 runs on the calling (game) thread while lists 1, 2 and 3 each run on
// a worker thread of their own; the frame returns when every list has run.
// While the task profiler captures a frame, every task run is timed with the
// cycle counter and recorded.
//
// The workers are process-wide: the first dispatcher constructed starts them
// and the last one destroyed stops them. A frame allocates nothing and hands
// work only to the workers whose lists hold tasks: one hand-off per such
// worker, one atomic decrement per released worker and one wait for the last.
// A waiting thread polls briefly before it sleeps, so frames that follow each
// other closely make no system call and switch no thread.

#include "core/Array.h"
#include "platform/win32/Threads.h"

#include <cstdint>

// The base of every frame task.
class FPerfTaskType
{
public:
    // Registers the name with the profiler; runs are recorded under the id.
    explicit FPerfTaskType(const char16_t* Name);
    FPerfTaskType(const FPerfTaskType&) = delete;
    FPerfTaskType& operator=(const FPerfTaskType&) = delete;
    virtual ~FPerfTaskType() = default;

    // Called by the dispatcher on the thread of the task's list.
    virtual void Run(float DeltaSeconds) = 0;

    int32_t TaskId = 0;
};

struct FFrameTaskEntry
{
    FPerfTaskType* Task = nullptr; // not owned
    int32_t ListIndex = 0;
    // Short label of the list's work ("ACTORS_TICK", "RENDER"); a worker
    // takes the label of its list's first entry as its thread name.
    const char16_t* Label = nullptr;
};

class FFrameTaskLists
{
public:
    static constexpr int32_t ListCount = 4;

    FFrameTaskLists() = default;
    FFrameTaskLists(const FFrameTaskLists&) = delete;
    FFrameTaskLists& operator=(const FFrameTaskLists&) = delete;
    virtual ~FFrameTaskLists() = default;

    // Appends {task, list index, label} to the list. False (nothing added)
    // for a list index outside 0 to 3 or a null task.
    bool AddTask(int32_t ListIndex, FPerfTaskType* Task, const char16_t* Label);

    TArray<FFrameTaskEntry> Lists[ListCount];
};

// What runs a frame's task lists.
class FFrameTaskRunner
{
public:
    virtual ~FFrameTaskRunner() = default;
    virtual void RunFrameTasks(FFrameTaskLists* Lists, int32_t ListCount, float DeltaSeconds) = 0;
};

// Runs the lists on the process-wide workers.
class FTaskDispatcherBase : public FFrameTaskRunner
{
public:
    // Runs one frame: list 0 here, lists 1 to 3 on their workers at the same
    // time, then waits for the workers. The list count is passed on to
    // PrepareFrame only; four lists are always handled. A list whose worker
    // could not be created runs here after list 0. A frame asked for from
    // inside a frame task of the same thread is refused (nothing runs); two
    // threads asking at once run their frames one after the other.
    void RunFrameTasks(FFrameTaskLists* Lists, int32_t ListCount, float DeltaSeconds) override;

    // Called for each worker between its creation and its start.
    virtual void OnWorkerCreated(int32_t WorkerIndex, plat::Thread& Thread, uint32_t ThreadId) = 0;
    // Called at the start of every frame.
    virtual void PrepareFrame(FFrameTaskLists* Lists, int32_t ListCount, float DeltaSeconds);

protected:
    FTaskDispatcherBase() = default;

    // Creates the workers (each registered with the task profiler as
    // "Task Worker <n>").
    void StartWorkers();
    // Wakes each worker with the stop flag set, waits for its end and frees it.
    static void StopWorkers();
};

class FTaskDispatcher final : public FTaskDispatcherBase
{
public:
    // The first construction (after every earlier one was destroyed) starts
    // the workers.
    FTaskDispatcher();
    // The last destruction stops them.
    ~FTaskDispatcher() override;

    void OnWorkerCreated(int32_t, plat::Thread&, uint32_t) override {}

    // Workers 1 to 3 that are running (for tests and diagnostics).
    static int32_t CountRunningWorkers();
    static uint32_t GetWorkerThreadId(int32_t WorkerIndex);
};
