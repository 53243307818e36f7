#include "core/TaskDispatcher.h"

#include "core/LogOutput.h"
#include "core/NoDestroy.h"
#include "core/TaggedNew.h"
#include "core/TaskProfiler.h"
#include "core/WorkerThread.h"
#include "platform/win32/Atomics.h"
#include "platform/win32/Clock.h"
#include "platform/win32/Sync.h"
#include "platform/win32/TextFormat.h"

#include <atomic>
#include <exception>
#include <mutex>
#include <utility>

namespace
{

// A counting hand-off between the threads of a frame: Post adds a unit and
// Wait takes one. A waiter polls for some microseconds before it sleeps,
// since a frame's hand-offs mostly come that soon when frames follow closely
// (a worker's list ends, the next frame starts); the sleep is one system call
// with nothing between the polls and it, and a post makes a system call only
// when the waiter sleeps. The sleeper count is raised before the count is
// read again, and a post raises the count before it reads the sleepers, so
// one of the two always sees the other: no wake-up is lost.
class FHandOff
{
public:
    constexpr FHandOff() = default;
    FHandOff(const FHandOff&) = delete;
    FHandOff& operator=(const FHandOff&) = delete;

    void Post()
    {
        Count.fetch_add(1, std::memory_order_seq_cst);
        if (Sleepers.load(std::memory_order_seq_cst) != 0)
            plat::WakeByAddressSingle(Count);
    }

    void Wait()
    {
        for (int32_t Poll = 0; Poll < SpinPolls; ++Poll)
        {
            if (TryTake())
                return;
            CpuRelax();
        }
        Sleepers.fetch_add(1, std::memory_order_seq_cst);
        for (;;)
        {
            int32_t Seen = Count.load(std::memory_order_seq_cst);
            if (Seen > 0)
            {
                if (Count.compare_exchange_weak(Seen, Seen - 1, std::memory_order_acquire, std::memory_order_relaxed))
                    break;
                continue;
            }
            plat::WaitOnAddress(Count, Seen);
        }
        Sleepers.fetch_sub(1, std::memory_order_relaxed);
    }

    // Forgets units nobody took (no thread may be waiting).
    void Reset() { Count.store(0, std::memory_order_relaxed); }

private:
    // Polls, each a pause instruction (a few to some tens of nanoseconds):
    // about two to fifteen microseconds in all.
    static constexpr int32_t SpinPolls = 256;

    static void CpuRelax()
    {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#elif defined(__aarch64__)
        asm volatile("yield");
#endif
    }

    bool TryTake()
    {
        int32_t Seen = Count.load(std::memory_order_relaxed);
        return Seen > 0 &&
               Count.compare_exchange_strong(Seen, Seen - 1, std::memory_order_acquire, std::memory_order_relaxed);
    }

    std::atomic<int32_t> Count{0};
    std::atomic<int32_t> Sleepers{0};
};

constexpr int32_t WorkerCount = FFrameTaskLists::ListCount;
constexpr size_t WorkerStackSize = 1048576;

// Process-wide dispatcher state, shared by every dispatcher. Worker 0 is not
// created: list 0 runs on the thread that calls RunFrameTasks.
struct FDispatcherState
{
    int32_t InstanceCount = 0;
    FFrameTaskLists* CurrentLists = nullptr;
    float CurrentDelta = 0.0f;
    int32_t TimingFlag = 0;
    int32_t StopFlag = 0;
    int32_t PendingWorkers = 0;
    FHandOff Done;               // the last released worker's list has run
    FHandOff Start[WorkerCount]; // a worker's list is ready (or the stop flag set)
    plat::Thread* WorkerThreads[WorkerCount] = {};
};

constinit FDispatcherState State;
// What a worker's task threw in the current frame; the caller rethrows it.
std::exception_ptr Failures[WorkerCount];
// Guards construction and destruction of dispatchers (and so the workers).
constinit TNoDestroy<std::mutex> LifetimeMutex;
// Held for the whole of a frame: frames never overlap.
constinit TNoDestroy<std::mutex> FrameMutex;
thread_local bool InsideFrame = false;

bool IsWorkerRunning(int32_t Index)
{
    return State.WorkerThreads[Index] != nullptr;
}

void RunTaskList(const TArray<FFrameTaskEntry>& List, float Delta, bool Timing)
{
    // The count is taken once: an entry added meanwhile waits for the next frame.
    const int32_t Count = List.Num();
    for (int32_t I = 0; I < Count && I < List.Num(); ++I)
    {
        FPerfTaskType* Task = List[I].Task;
        if (!Task)
            continue;
        if (Timing)
        {
            const uint64_t Start = plat::ReadCycleCounter();
            Task->Run(Delta);
            const uint64_t End = plat::ReadCycleCounter();
            RecordPerfEvent(Task->TaskId, 0, PerfType_ParallelTick, Start, End);
        }
        else
        {
            Task->Run(Delta);
        }
    }
}

void TaskWorkerMain(void* Argument)
{
    const int32_t Index = int32_t(reinterpret_cast<intptr_t>(Argument));
    FHandOff& Start = State.Start[Index];
    const char16_t* NamedAfter = nullptr;
    for (;;)
    {
        Start.Wait();
        // The hand-off orders these reads after the caller's writes.
        if (State.StopFlag)
            return;
        const FFrameTaskLists* Lists = State.CurrentLists;
        const TArray<FFrameTaskEntry>& List = Lists->Lists[Index];
        if (List.Num() > 0 && List[0].Label && List[0].Label != NamedAfter)
        {
            NamedAfter = List[0].Label;
            plat::SetCurrentThreadName(NamedAfter);
        }
        try
        {
            RunTaskList(List, State.CurrentDelta, State.TimingFlag != 0);
        }
        catch (...)
        {
            Failures[Index] = std::current_exception();
        }
        if (plat::AtomicDecrement(State.PendingWorkers) == 0)
            State.Done.Post();
    }
}

// Waits for the released workers even when a task of this thread throws.
struct FWorkerJoin
{
    bool Waiting = false;
    ~FWorkerJoin()
    {
        if (Waiting)
        {
            // Leaving by an exception of this thread: that one wins.
            State.Done.Wait();
            for (std::exception_ptr& Failure : Failures)
                Failure = nullptr;
        }
        InsideFrame = false;
    }
};

} // namespace

FPerfTaskType::FPerfTaskType(const char16_t* Name) : TaskId(RegisterPerfTaskType(FString(Name ? Name : u"")))
{
}

bool FFrameTaskLists::AddTask(int32_t ListIndex, FPerfTaskType* Task, const char16_t* Label)
{
    if (ListIndex < 0 || ListIndex >= ListCount || !Task)
        return false;
    FFrameTaskEntry Entry;
    Entry.Task = Task;
    Entry.ListIndex = ListIndex;
    Entry.Label = Label;
    Lists[ListIndex].AddItem(Entry);
    return true;
}

void FTaskDispatcherBase::PrepareFrame(FFrameTaskLists*, int32_t, float)
{
}

void FTaskDispatcherBase::RunFrameTasks(FFrameTaskLists* Lists, int32_t ListCount, float DeltaSeconds)
{
    if (!Lists)
        return;
    if (InsideFrame)
    {
        FLogOutput::WriteFormatted(GLogOutput, u"Frame tasks asked for from inside a frame task: refused");
        return;
    }
    std::lock_guard<std::mutex> FrameLock(FrameMutex.Value);
    InsideFrame = true;
    FWorkerJoin Join;

    State.TimingFlag = GPerfCapturing;
    State.CurrentLists = Lists;
    State.CurrentDelta = DeltaSeconds;
    PrepareFrame(Lists, ListCount, DeltaSeconds);
    const bool Timing = State.TimingFlag != 0;
    if (Timing)
        RegisterCurrentPerfThread(u"Game Thread");

    bool Release[WorkerCount] = {};
    bool RunHere[WorkerCount] = {};
    int32_t Marked = 0;
    for (int32_t I = 1; I < WorkerCount; ++I)
    {
        if (Lists->Lists[I].Num() == 0)
            continue;
        if (IsWorkerRunning(I))
        {
            Release[I] = true;
            ++Marked;
        }
        else
        {
            RunHere[I] = true;
        }
    }
    plat::AtomicStore(State.PendingWorkers, Marked);
    for (int32_t I = 1; I < WorkerCount; ++I)
        if (Release[I])
            State.Start[I].Post();
    Join.Waiting = Marked > 0;

    RunTaskList(Lists->Lists[0], DeltaSeconds, Timing);
    for (int32_t I = 1; I < WorkerCount; ++I)
        if (RunHere[I])
            RunTaskList(Lists->Lists[I], DeltaSeconds, Timing);

    if (Join.Waiting)
    {
        Join.Waiting = false;
        State.Done.Wait();
    }
    // A task that threw on a worker leaves the frame here, as it would have
    // on this thread; the worker itself carries on.
    for (int32_t I = 1; I < WorkerCount; ++I)
        if (Failures[I])
            std::rethrow_exception(std::exchange(Failures[I], nullptr));
}

void FTaskDispatcherBase::StartWorkers()
{
    std::lock_guard<std::mutex> FrameLock(FrameMutex.Value);
    State.CurrentLists = nullptr;
    for (int32_t I = 1; I < WorkerCount; ++I)
    {
        if (IsWorkerRunning(I))
            continue;
        plat::Thread* Thread = NewTagged<plat::Thread>(u"new");
        if (!Thread)
            continue;
        char16_t Name[32];
        plat::FormatText(Name, 32, u"Task Worker %i", I);
        plat::ThreadOptions Options;
        Options.Name = Name;
        Options.StackSize = WorkerStackSize;
        Options.StartSuspended = true;
        State.Start[I].Reset();
        if (!CreateEngineThread(*Thread, TaskWorkerMain, reinterpret_cast<void*>(intptr_t(I)), Options))
        {
            FLogOutput::WriteFormatted(GLogOutput,
                                       u"Task worker %i could not be created; its list runs on the game thread", I);
            DeleteTagged(Thread);
            continue;
        }
        State.WorkerThreads[I] = Thread;
        RegisterPerfThread(Thread->GetId(), FString(Name), -1);
        OnWorkerCreated(I, *Thread, Thread->GetId());
        Thread->Resume();
    }
}

void FTaskDispatcherBase::StopWorkers()
{
    std::lock_guard<std::mutex> FrameLock(FrameMutex.Value);
    plat::AtomicStore(State.StopFlag, 1);
    for (int32_t I = 1; I < WorkerCount; ++I)
    {
        if (!IsWorkerRunning(I))
            continue;
        State.Start[I].Post();
        State.WorkerThreads[I]->Join();
        DeleteTagged(State.WorkerThreads[I]);
        State.WorkerThreads[I] = nullptr;
        State.Start[I].Reset();
    }
    State.Done.Reset();
    State.CurrentLists = nullptr;
    plat::AtomicStore(State.StopFlag, 0);
}

FTaskDispatcher::FTaskDispatcher()
{
    std::lock_guard<std::mutex> Lock(LifetimeMutex.Value);
    if (State.InstanceCount++ == 0)
        StartWorkers();
}

FTaskDispatcher::~FTaskDispatcher()
{
    std::lock_guard<std::mutex> Lock(LifetimeMutex.Value);
    if (--State.InstanceCount == 0)
        StopWorkers();
}

int32_t FTaskDispatcher::CountRunningWorkers()
{
    std::lock_guard<std::mutex> Lock(LifetimeMutex.Value);
    int32_t Count = 0;
    for (int32_t I = 1; I < WorkerCount; ++I)
        Count += IsWorkerRunning(I) ? 1 : 0;
    return Count;
}

uint32_t FTaskDispatcher::GetWorkerThreadId(int32_t WorkerIndex)
{
    std::lock_guard<std::mutex> Lock(LifetimeMutex.Value);
    if (WorkerIndex < 1 || WorkerIndex >= WorkerCount || !IsWorkerRunning(WorkerIndex))
        return 0;
    return State.WorkerThreads[WorkerIndex]->GetId();
}
