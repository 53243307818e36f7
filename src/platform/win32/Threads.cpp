/*
 * Runs system threads on pthreads and gives them process-local ids. Start fills a shared State
 * block and passes a reference to Entry, which on the new thread sets id, name and priority, waits
 * until it is released and then calls the procedure. The object and its thread share that block,
 * so either may let go of it first. Join and Detach both resume the thread before anything else,
 * because one left suspended would never end.
 */
#include "platform/win32/Threads.h"

#include "platform/win32/TextConvert.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

#include <cerrno>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace plat
{

static_assert(sizeof(pthread_t) == sizeof(unsigned long), "the handle holds a pthread_t");

namespace
{

std::atomic<ThreadId> NextThreadId{1};
thread_local ThreadId CurrentId = 0;

// Zero stands for a thread without an id, so the loop passes over it when the 32-bit counter
// wraps. Relaxed order is enough: only the counter itself matters.
ThreadId AllocateThreadId()
{
    ThreadId Id;
    do
        Id = NextThreadId.fetch_add(1, std::memory_order_relaxed);
    while (Id == 0);
    return Id;
}

constexpr size_t MinimumStackSize = 64 * 1024;

// A higher nice value means less processor time, so lower priorities give positive steps. Normal
// falls to the default, and ApplyPriority takes 0 as nothing to do.
int NiceDelta(ThreadPriority Priority)
{
    switch (Priority)
    {
    case ThreadPriority::Lowest: return 10;
    case ThreadPriority::BelowNormal: return 5;
    case ThreadPriority::AboveNormal: return -5;
    case ThreadPriority::Highest: return -10;
    default: return 0;
    }
}

void ApplyPriority(ThreadPriority Priority)
{
    const int Delta = NiceDelta(Priority);
    if (!Delta)
        return;
    // On Linux the nice value belongs to each thread, addressed by its tid.
    const id_t Tid = id_t(syscall(SYS_gettid));
    // -1 is also a valid nice value, so errno, cleared first, is what tells a failure.
    errno = 0;
    const int Base = getpriority(PRIO_PROCESS, Tid);
    if (errno)
        return;
    int Nice = Base + Delta;
    // Linux nice values run from -20 to 19: a base of 15 with Lowest gives 25, cut to 19.
    Nice = Nice < -20 ? -20 : Nice > 19 ? 19 : Nice;
    setpriority(PRIO_PROCESS, Tid, Nice);
}

} // namespace

struct Thread::State
{
    ThreadProcedure Procedure = nullptr;
    void* Argument = nullptr;
    ThreadId Id = 0;
    std::u16string Name;
    ThreadPriority Priority = ThreadPriority::Normal;

    std::mutex Mutex;
    std::condition_variable Resumed;
    bool Released = true;
    std::atomic<bool> Finished{false};
};

void* Thread::Entry(void* Raw)
{
    // The thread keeps its own reference: a detached thread may outlive the object.
    std::shared_ptr<Thread::State>* Holder = static_cast<std::shared_ptr<Thread::State>*>(Raw);
    // The holder from Start has done its work once its reference is moved here; Start deletes it
    // only when no thread was created.
    std::shared_ptr<Thread::State> S = std::move(*Holder);
    delete Holder;

    CurrentId = S->Id;
    if (!S->Name.empty())
        SetCurrentThreadName(S->Name.c_str());
    ApplyPriority(S->Priority);
    {
        std::unique_lock<std::mutex> Lock(S->Mutex);
        // The predicate also covers a Resume that came before this wait, and spurious wakeups.
        S->Resumed.wait(Lock, [&] { return S->Released; });
    }
    S->Procedure(S->Argument);
    // Pairs with the acquire load in HasFinished: who sees true also sees what the procedure
    // wrote.
    S->Finished.store(true, std::memory_order_release);
    return nullptr;
}

ThreadId CurrentThreadId()
{
    if (!CurrentId)
        CurrentId = AllocateThreadId();
    return CurrentId;
}

void SetCurrentThreadName(const char16_t* Name)
{
    char Narrow[16];
    CopyToUtf8(Narrow, sizeof(Narrow), Name);
    pthread_setname_np(pthread_self(), Narrow);
}

void SleepMilliseconds(uint32_t Milliseconds)
{
    // 1500 ms becomes 1 s and 500000000 ns; the nanosecond field must stay below one second.
    timespec Remaining{time_t(Milliseconds / 1000), long(Milliseconds % 1000) * 1000000L};
    // When a signal interrupts the sleep, Remaining holds the time left, so the retry sleeps only
    // for that.
    while (nanosleep(&Remaining, &Remaining) != 0 && errno == EINTR)
    {
    }
}

void YieldThread()
{
    sched_yield();
}

Thread::Thread() = default;

Thread::~Thread()
{
    if (Joinable)
        Join();
}

bool Thread::Start(ThreadProcedure Procedure, void* Argument, const ThreadOptions& Options)
{
    if (Joinable && HasFinished())
        Join(); // the previous run has ended: only its system thread remains
    if (Joinable || !Procedure)
        return false;
    auto S = std::make_shared<State>();
    S->Procedure = Procedure;
    S->Argument = Argument;
    S->Id = AllocateThreadId();
    if (Options.Name)
        S->Name = Options.Name;
    S->Priority = Options.Priority;
    S->Released = !Options.StartSuspended;

    pthread_attr_t Attributes;
    if (pthread_attr_init(&Attributes) != 0)
        return false;
    if (Options.StackSize)
    {
        size_t Size = Options.StackSize < MinimumStackSize ? MinimumStackSize : Options.StackSize;
        const size_t Page = size_t(sysconf(_SC_PAGESIZE));
        // Whole pages, since the system may refuse other sizes: with 4096-byte pages, 70000
        // becomes 73728.
        Size = (Size + Page - 1) / Page * Page;
        pthread_attr_setstacksize(&Attributes, Size);
    }
    auto* Holder = new std::shared_ptr<State>(S);
    pthread_t Created;
    const int Error = pthread_create(&Created, &Attributes, Entry, Holder);
    pthread_attr_destroy(&Attributes);
    if (Error != 0)
    {
        delete Holder;
        return false;
    }
    // Set only after creation succeeded, so a refused thread leaves nothing to join.
    Shared = std::move(S);
    Handle = Created;
    Joinable = true;
    return true;
}

void Thread::Resume()
{
    if (!Shared)
        return;
    {
        std::lock_guard<std::mutex> Lock(Shared->Mutex);
        Shared->Released = true;
    }
    Shared->Resumed.notify_all();
}

bool Thread::Join()
{
    // A thread that joined itself would wait forever.
    if (!Joinable || pthread_equal(pthread_t(Handle), pthread_self()))
        return false;
    Resume();
    if (pthread_join(pthread_t(Handle), nullptr) != 0)
        return false;
    Joinable = false;
    // From here GetId gives 0 and HasFinished gives false, even though the procedure did return.
    Shared.reset();
    return true;
}

void Thread::Detach()
{
    if (!Joinable)
        return;
    Resume();
    pthread_detach(pthread_t(Handle));
    Joinable = false;
    Shared.reset();
}

bool Thread::IsStarted() const
{
    return Joinable;
}

bool Thread::HasFinished() const
{
    return Shared && Shared->Finished.load(std::memory_order_acquire);
}

ThreadId Thread::GetId() const
{
    return Shared ? Shared->Id : 0;
}

} // namespace plat
