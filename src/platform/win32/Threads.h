#pragma once
// System threads: creation with a name, stack size and priority hint, an
// optional suspended start, join; and the calling thread's id, sleep, yield.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace plat
{

// Process-local thread id: never 0 and never reused. A thread created here
// has its id before it first runs; any other thread gets one on first use.
using ThreadId = uint32_t;

ThreadId CurrentThreadId();

// The name that debuggers and the system's task list show for the calling
// thread (the first 15 bytes of its UTF-8 form).
void SetCurrentThreadName(const char16_t* Name);

void SleepMilliseconds(uint32_t Milliseconds);
void YieldThread();

// A hint only: lowering takes effect (as the thread's nice value), raising
// is tried and silently fails without the privilege for it.
enum class ThreadPriority
{
    Lowest,
    BelowNormal,
    Normal,
    AboveNormal,
    Highest,
};

struct ThreadOptions
{
    const char16_t* Name = nullptr;
    size_t StackSize = 0; // 0: the system default; smaller sizes are raised to 64 KiB
    ThreadPriority Priority = ThreadPriority::Normal;
    bool StartSuspended = false; // the procedure runs only after Resume()
};

using ThreadProcedure = void (*)(void* Argument);

class Thread
{
public:
    Thread();
    // Joins a thread that was started and not detached (resuming it first).
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // False when this object has a thread that is still running or the
    // system refuses one. A thread whose procedure has returned is joined first.
    bool Start(ThreadProcedure Procedure, void* Argument, const ThreadOptions& Options = {});
    // Lets a thread started suspended run; does nothing otherwise.
    void Resume();
    // Waits for the procedure to return and releases the system thread; the
    // object can then be started again. False when there is nothing to join
    // or when called from the thread itself.
    bool Join();
    // Lets the thread run on without this object.
    void Detach();

    bool IsStarted() const;
    bool HasFinished() const; // the procedure has returned
    ThreadId GetId() const;   // 0 when not started

private:
    struct State;
    static void* Entry(void* Raw);
    std::shared_ptr<State> Shared;
    unsigned long Handle = 0;
    bool Joinable = false;
};

} // namespace plat
