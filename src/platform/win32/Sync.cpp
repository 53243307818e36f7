/*
 * Builds the semaphore and the event from a mutex, a condition variable and one shared time-out
 * helper, and the critical section from a mutex with an owner and a depth. A successful wait takes
 * its unit or signal before it lets go of the mutex. The address waits go straight to the Linux
 * futex call.
 */
#include "platform/win32/Sync.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <ctime>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace plat
{
namespace
{

// Waits on a condition with the platform's millisecond time-out rules.
template <class Predicate>
bool WaitFor(std::condition_variable& Condition, std::unique_lock<std::mutex>& Lock, uint32_t TimeoutMs,
             Predicate Ready)
{
    if (TimeoutMs == WaitForever)
    {
        Condition.wait(Lock, Ready);
        return true;
    }
    // Ready is tested before sleeping, so a time-out of 0 is a poll, and once more when the time
    // runs out.
    return Condition.wait_for(Lock, std::chrono::milliseconds(TimeoutMs), Ready);
}

} // namespace

void CriticalSection::Enter()
{
    const ThreadId Me = CurrentThreadId();
    // Relaxed order is enough: a thread's id is stored here by that thread alone, so a match can't
    // be stale.
    if (Owner.load(std::memory_order_relaxed) == Me)
    {
        ++Depth;
        return;
    }
    Mutex.lock();
    Owner.store(Me, std::memory_order_relaxed);
    Depth = 1;
}

bool CriticalSection::TryEnter()
{
    const ThreadId Me = CurrentThreadId();
    if (Owner.load(std::memory_order_relaxed) == Me)
    {
        ++Depth;
        return true;
    }
    if (!Mutex.try_lock())
        return false;
    Owner.store(Me, std::memory_order_relaxed);
    Depth = 1;
    return true;
}

void CriticalSection::Leave()
{
    if (Owner.load(std::memory_order_relaxed) != CurrentThreadId())
        return;
    if (--Depth == 0)
    {
        // Cleared before the unlock; afterwards it could wipe out the id of the next owner.
        Owner.store(0, std::memory_order_relaxed);
        Mutex.unlock();
    }
}

bool CriticalSection::IsHeldByCurrentThread() const
{
    return Owner.load(std::memory_order_relaxed) == CurrentThreadId();
}

Semaphore::Semaphore(int32_t Initial, int32_t InMaximum)
{
    // Maximum comes first because Count is clamped to it: Initial 5 with InMaximum 3 starts at 3.
    Maximum = InMaximum < 1 ? 1 : InMaximum;
    Count = Initial < 0 ? 0 : Initial > Maximum ? Maximum : Initial;
}

bool Semaphore::Wait(uint32_t TimeoutMs)
{
    std::unique_lock<std::mutex> Lock(Mutex);
    if (!WaitFor(Available, Lock, TimeoutMs, [this] { return Count > 0; }))
        return false;
    --Count;
    return true;
}

bool Semaphore::Release(int32_t Added, int32_t* Previous)
{
    {
        std::lock_guard<std::mutex> Lock(Mutex);
        // Written even when the release is refused below.
        if (Previous)
            *Previous = Count;
        // The subtraction can't overflow as Count + Added could. With Maximum 10 and Count 8,
        // adding 3 is refused.
        if (Added < 1 || Added > Maximum - Count)
            return false;
        Count += Added;
    }
    // Notified after the lock is gone, so a woken thread need not wait for it.
    if (Added == 1)
        Available.notify_one();
    else
        Available.notify_all();
    return true;
}

int32_t Semaphore::GetCount() const
{
    std::lock_guard<std::mutex> Lock(Mutex);
    return Count;
}

Event::Event(bool InManualReset, bool InitiallySet) : ManualReset(InManualReset), State(InitiallySet)
{
}

void Event::Set()
{
    {
        std::lock_guard<std::mutex> Lock(Mutex);
        State = true;
    }
    if (ManualReset)
        Signalled.notify_all();
    else
        Signalled.notify_one();
}

void Event::Reset()
{
    std::lock_guard<std::mutex> Lock(Mutex);
    State = false;
}

bool Event::Wait(uint32_t TimeoutMs)
{
    std::unique_lock<std::mutex> Lock(Mutex);
    if (!WaitFor(Signalled, Lock, TimeoutMs, [this] { return State; }))
        return false;
    // Consumed under the same lock that saw it, so one Set lets one waiter through. Several Sets
    // before a wait count as one.
    if (!ManualReset)
        State = false;
    return true;
}

bool Event::IsSet() const
{
    std::lock_guard<std::mutex> Lock(Mutex);
    return State;
}

namespace
{
long Futex(std::atomic<int32_t>& Value, int Operation, int32_t Argument, const timespec* Timeout)
{
    static_assert(sizeof(std::atomic<int32_t>) == sizeof(int32_t));
    return syscall(SYS_futex, reinterpret_cast<int32_t*>(&Value), Operation, Argument, Timeout, nullptr, 0);
}
} // namespace

bool WaitOnAddress(std::atomic<int32_t>& Value, int32_t Undesired, uint32_t TimeoutMs)
{
    timespec Limit{};
    if (TimeoutMs != WaitForever)
    {
        // 2500 ms becomes 2 s and 500000000 ns.
        Limit.tv_sec = time_t(TimeoutMs / 1000);
        Limit.tv_nsec = long(TimeoutMs % 1000) * 1000000;
    }
    const long Result = Futex(Value, FUTEX_WAIT_PRIVATE, Undesired, TimeoutMs == WaitForever ? nullptr : &Limit);
    // A value that already differs (EAGAIN) or a signal (EINTR) also gives true, so callers must
    // look at Value again.
    return Result == 0 || errno != ETIMEDOUT;
}

void WakeByAddressSingle(std::atomic<int32_t>& Value)
{
    Futex(Value, FUTEX_WAKE_PRIVATE, 1, nullptr);
}

void WakeByAddressAll(std::atomic<int32_t>& Value)
{
    Futex(Value, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr);
}

} // namespace plat
