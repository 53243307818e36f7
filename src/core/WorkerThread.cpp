#include "core/WorkerThread.h"

#include "core/String.h"
#include "core/TaggedNew.h"
#include "core/TaskProfiler.h"

#include <new>

constinit FThreadCreationFault GThreadCreationFault = nullptr;

bool CreateEngineThread(plat::Thread& Thread, plat::ThreadProcedure Procedure, void* Argument,
                        const plat::ThreadOptions& Options)
{
    if (GThreadCreationFault && GThreadCreationFault(Options.Name))
        return false;
    return Thread.Start(Procedure, Argument, Options);
}

FWorkerThread::FWorkerThread()
{
    ControlLock = NewTagged<plat::CriticalSection>(u"new");
    RunLock = NewTagged<plat::CriticalSection>(u"new");
    if (!ControlLock || !RunLock)
    {
        DeleteTagged(ControlLock);
        DeleteTagged(RunLock);
        throw std::bad_alloc();
    }
}

FWorkerThread::~FWorkerThread()
{
    // Only reached with a running thread when a derived StopAndWait did not
    // stop it: the base operation is the last resort.
    FWorkerThread::StopAndWait(true);
    // The thread's last steps after its body (releasing the locks) may still
    // be under way: let them finish before the locks go.
    SystemThread.Join();
    DeleteTagged(RunLock);
    DeleteTagged(ControlLock);
}

bool FWorkerThread::Start()
{
    plat::ScopeLock Lock(*ControlLock);
    if (ThreadHandle)
        return false;
    // A previous run has left its body; collect its system thread.
    SystemThread.Join();

    plat::ThreadOptions Options;
    Options.Name = GetThreadName();
    const int32_t StackSize = GetStackSize();
    Options.StackSize = StackSize > 0 ? size_t(StackSize) : 0;
    Options.StartSuspended = true;
    if (!CreateEngineThread(SystemThread, &FWorkerThread::ThreadEntry, this, Options))
        return false;
    ThreadHandle = &SystemThread;
    ThreadId = SystemThread.GetId();
    ++RunNumber;
    if (const char16_t* Name = GetThreadName())
        RegisterPerfThread(ThreadId, FString(Name), GetAffinity());
    // Still under ControlLock: a body that ends at once cannot clear the
    // handle before it was stored.
    SystemThread.Resume();
    return true;
}

bool FWorkerThread::IsRunning()
{
    plat::ScopeLock Lock(*ControlLock);
    return ThreadHandle != nullptr;
}

uint32_t FWorkerThread::GetThreadId()
{
    plat::ScopeLock Lock(*ControlLock);
    return ThreadId;
}

void FWorkerThread::ThreadEntry(void* Argument)
{
    FWorkerThread* Self = static_cast<FWorkerThread*>(Argument);
    Self->RunLock->Enter();
    Self->Run();
    Self->ControlLock->Enter();
    Self->ThreadHandle = nullptr;
    Self->ThreadId = 0;
    Self->StopRequested = 0;
    Self->ControlLock->Leave();
    Self->RunLock->Leave();
}

bool FWorkerThread::StopAndWait(bool RequestStop)
{
    uint32_t Run;
    {
        plat::ScopeLock Lock(*ControlLock);
        if (!ThreadHandle || ThreadId == plat::CurrentThreadId())
            return false;
        if (RequestStop)
            StopRequested = 1;
        Run = RunNumber;
    }
    for (;;)
    {
        // While the body runs its thread holds RunLock, so this blocks until
        // the end; the short sleep only covers the moment between creation
        // and the new thread taking RunLock.
        RunLock->Enter();
        ControlLock->Enter();
        const bool Ended = !ThreadHandle || RunNumber != Run;
        ControlLock->Leave();
        RunLock->Leave();
        if (Ended)
            return true;
        plat::SleepMilliseconds(1);
    }
}

int32_t FWorkerThread::GetAffinity()
{
    return -1;
}

const char16_t* FWorkerThread::GetThreadName()
{
    return nullptr;
}

const char* FWorkerThread::GetThreadNameAnsi()
{
    return nullptr;
}

bool FWorkerThread::IsStopRequested()
{
    plat::ScopeLock Lock(*ControlLock);
    return StopRequested != 0;
}

void FWorkerThread::RequestStop()
{
    plat::ScopeLock Lock(*ControlLock);
    StopRequested = 1;
}
