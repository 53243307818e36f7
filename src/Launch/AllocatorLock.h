#pragma once
// The allocator's lock: re-entrant; one compare-and-swap to take it when it
// is free and one exchange to give it back. A contender spins briefly, then
// sleeps on a futex. The lock word says whether anyone may sleep (0 free,
// 1 held, 2 held with sleepers), and a release that finds 2 wakes one
// sleeper: the word and the sleep are checked together by the kernel, so no
// wake-up is lost and no sleeper needs a time limit.

#include <atomic>
#include <cstdint>

#if __has_include(<sys/single_threaded.h>)
#include <sys/single_threaded.h>
#define MG_HAS_SINGLE_THREADED_FLAG 1
#endif

class FAllocatorLock
{
public:
    constexpr FAllocatorLock() = default;
    FAllocatorLock(const FAllocatorLock&) = delete;
    FAllocatorLock& operator=(const FAllocatorLock&) = delete;

    void Lock()
    {
        const uintptr_t Self = CurrentThreadToken();
        // Only this thread ever stores its own token, so a relaxed read that
        // sees it proves this thread already holds the lock.
        if (Owner.load(std::memory_order_relaxed) == Self)
        {
            ++Depth;
            return;
        }
        uint32_t Expected = 0;
        if (!State.compare_exchange_strong(Expected, 1, std::memory_order_acquire, std::memory_order_relaxed))
            LockContended();
        Owner.store(Self, std::memory_order_relaxed);
        Depth = 1;
    }

    void Unlock()
    {
        if (--Depth != 0)
            return;
        Owner.store(0, std::memory_order_relaxed);
        if (State.exchange(0, std::memory_order_release) == Contended)
            WakeOne();
    }

    bool IsHeldByCurrentThread() const { return Owner.load(std::memory_order_relaxed) == CurrentThreadToken(); }

private:
    static uintptr_t CurrentThreadToken()
    {
        static thread_local char Token;
        return reinterpret_cast<uintptr_t>(&Token);
    }

    void LockContended();
    void WakeOne();

    static constexpr uint32_t Contended = 2;

    std::atomic<uint32_t> State{0}; // 0 free, 1 held, 2 held and someone may sleep
    std::atomic<uintptr_t> Owner{0};
    uint32_t Depth = 0;
};

// True while the process runs a single thread: nothing can contend for a
// lock then, and the allocator skips it. Thread creation clears the flag
// before the new thread runs.
inline bool IsProcessSingleThreaded()
{
#ifdef MG_HAS_SINGLE_THREADED_FLAG
    return __libc_single_threaded != 0;
#else
    return false;
#endif
}

// Holds the lock for a scope, or nothing while the process is single-threaded
// (a scope that skipped the lock remembers that and skips the release too).
class FAllocatorScope
{
public:
    explicit FAllocatorScope(FAllocatorLock& InLock) : Held(IsProcessSingleThreaded() ? nullptr : &InLock)
    {
        if (Held)
            Held->Lock();
    }
    ~FAllocatorScope()
    {
        if (Held)
            Held->Unlock();
    }
    FAllocatorScope(const FAllocatorScope&) = delete;
    FAllocatorScope& operator=(const FAllocatorScope&) = delete;

private:
    FAllocatorLock* Held;
};
