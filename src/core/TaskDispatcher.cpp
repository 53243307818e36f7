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

#include <exception>
#include <mutex>
#include <utility>

namespace
{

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
    plat::Semaphore* DoneSemaphore = nullptr;
    plat::Semaphore* StartSemaphores[WorkerCount] = {};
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
    plat::Semaphore& Start = *State.StartSemaphores[Index];
    const char16_t* NamedAfter = nullptr;
    for (;;)
    {
        Start.Wait();
        // The semaphore orders these reads after the caller's writes.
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
            State.DoneSemaphore->Release();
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
            State.DoneSemaphore->Wait();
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
            State.StartSemaphores[I]->Release();
    Join.Waiting = Marked > 0;

    RunTaskList(Lists->Lists[0], DeltaSeconds, Timing);
    for (int32_t I = 1; I < WorkerCount; ++I)
        if (RunHere[I])
            RunTaskList(Lists->Lists[I], DeltaSeconds, Timing);

    if (Join.Waiting)
    {
        Join.Waiting = false;
        State.DoneSemaphore->Wait();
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
    if (!State.DoneSemaphore)
        State.DoneSemaphore = NewTagged<plat::Semaphore>(u"new", 0, 1);
    if (!State.DoneSemaphore)
        return; // no worker can report its end: every list runs on the caller
    for (int32_t I = 1; I < WorkerCount; ++I)
    {
        if (IsWorkerRunning(I))
            continue;
        plat::Semaphore* Start = NewTagged<plat::Semaphore>(u"new", 0, 1);
        plat::Thread* Thread = NewTagged<plat::Thread>(u"new");
        if (!Start || !Thread)
        {
            DeleteTagged(Start);
            DeleteTagged(Thread);
            continue;
        }
        char16_t Name[32];
        plat::FormatText(Name, 32, u"Task Worker %i", I);
        plat::ThreadOptions Options;
        Options.Name = Name;
        Options.StackSize = WorkerStackSize;
        Options.StartSuspended = true;
        State.StartSemaphores[I] = Start;
        if (!CreateEngineThread(*Thread, TaskWorkerMain, reinterpret_cast<void*>(intptr_t(I)), Options))
        {
            FLogOutput::WriteFormatted(GLogOutput,
                                       u"Task worker %i could not be created; its list runs on the game thread", I);
            State.StartSemaphores[I] = nullptr;
            DeleteTagged(Start);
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
        State.StartSemaphores[I]->Release();
        State.WorkerThreads[I]->Join();
        DeleteTagged(State.WorkerThreads[I]);
        DeleteTagged(State.StartSemaphores[I]);
        State.WorkerThreads[I] = nullptr;
        State.StartSemaphores[I] = nullptr;
    }
    DeleteTagged(State.DoneSemaphore);
    State.DoneSemaphore = nullptr;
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
