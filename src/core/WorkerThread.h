#pragma once
// FWorkerThread: the base of every long-lived worker thread (network, AI
// thinking, physics simulation, movie decompression, streamed video, usage
// tracking). The base owns the system thread, starts it, lets the body poll
// for a stop request and waits for the end of the thread. Named threads are
// registered with the task profiler when they start.
//
// A worker is created as TWorkerThread<Derived>, never as Derived alone:
//
//     class FNetworkThread : public FWorkerThread { ... Run() polls IsStopRequested() ... };
//     TWorkerThread<FNetworkThread> Network(...);
//
// The wrapper's destructor stops the thread while the whole object, the
// derived state included, is still alive; only then do the derived members
// go. (The base destructor alone would run after them, under a live body.)
// Derived classes that are not wrapped cannot be instantiated.
//
// Locks: the thread holds RunLock from the start of its procedure to its end;
// ControlLock guards ThreadHandle, ThreadId and StopRequested. RunLock is
// always taken before ControlLock.

#include "platform/win32/Sync.h"
#include "platform/win32/Threads.h"

#include <cstdint>

// Creates a system thread for engine code (the worker base and the frame
// dispatcher). False when the system refuses one.
bool CreateEngineThread(plat::Thread& Thread, plat::ThreadProcedure Procedure, void* Argument,
                        const plat::ThreadOptions& Options);

// Test seam: when set, CreateEngineThread asks it first and fails, as a
// system without room for another thread would, when it answers true.
using FThreadCreationFault = bool (*)(const char16_t* Name);
extern FThreadCreationFault GThreadCreationFault;

template <class T>
class TWorkerThread;

class FWorkerThread
{
public:
    FWorkerThread(const FWorkerThread&) = delete;
    FWorkerThread& operator=(const FWorkerThread&) = delete;

    // Starts the thread. False when a thread is already running or the
    // system could not create one (the object then stays not running).
    bool Start();

    bool IsRunning();
    // System id of the running thread; 0 when none.
    uint32_t GetThreadId();

    // Slot order is part of the interface.

    // Ends the thread: false when none runs (or when called by the thread
    // itself, which cannot wait for its own end); otherwise, when asked,
    // requests a stop, then returns true once the thread has ended. With
    // false it only waits for a body that ends by itself. An override may
    // wake its body first and then call this with true.
    virtual bool StopAndWait(bool RequestStop);
    // The thread's body, on the new thread: loops until IsStopRequested()
    // and returns (or returns by itself). It must not hold ControlLock when
    // it returns.
    virtual void Run() = 0;
    // Stack size in bytes for the system thread (0 or less: the default).
    virtual int32_t GetStackSize() = 0;
    // Processor hint, recorded by the profiler only; -1.
    virtual int32_t GetAffinity();
    // The thread's name; a thread with a name is registered with the
    // profiler when it starts. None by default.
    virtual const char16_t* GetThreadName();
    virtual const char* GetThreadNameAnsi();

protected:
    // No thread is created yet; both locks are made.
    FWorkerThread();
    // Stops a thread that still runs (TWorkerThread has done so already),
    // collects the system thread and frees the locks. Must not run on the
    // worker's own thread.
    ~FWorkerThread();

    // For the body: reads the stop flag under ControlLock.
    bool IsStopRequested();
    // Sets the stop flag under ControlLock (for overrides that wake the body).
    void RequestStop();

    plat::Thread* ThreadHandle = nullptr; // the running thread; null when none
    uint32_t ThreadId = 0;
    plat::CriticalSection* ControlLock = nullptr;
    plat::CriticalSection* RunLock = nullptr;
    int32_t StopRequested = 0;

private:
    static void ThreadEntry(void* Argument);

    // Only TWorkerThread can name this key, so only it can implement the
    // operation below and be instantiated.
    struct FWrapperKey
    {
    };
    template <class T>
    friend class TWorkerThread;
    virtual void CreatedAsWrapper(FWrapperKey) = 0;

    plat::Thread SystemThread;
    uint32_t RunNumber = 0; // counts starts, so a stop never waits for a later run
};

// The concrete form of every worker: stops the thread first thing in its
// destructor, through the most derived StopAndWait, while all state lives.
template <class T>
class TWorkerThread final : public T
{
public:
    using T::T;
    TWorkerThread() = default;
    ~TWorkerThread() { this->StopAndWait(true); }

private:
    void CreatedAsWrapper(typename FWorkerThread::FWrapperKey) override {}
};
