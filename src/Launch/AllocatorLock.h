#pragma once
// The allocator's lock: re-entrant, one compare-and-swap when it is free, a
// short spin and then a futex wait when another thread holds it.

#include <atomic>
#include <cstdint>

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
        uint32_t Expected = Free;
        if (!State.compare_exchange_strong(Expected, Locked, std::memory_order_acquire, std::memory_order_relaxed))
            LockContended();
        Owner.store(Self, std::memory_order_relaxed);
        Depth = 1;
    }

    void Unlock()
    {
        if (--Depth != 0)
            return;
        Owner.store(0, std::memory_order_relaxed);
        if (State.exchange(Free, std::memory_order_release) == LockedWithWaiters)
            WakeOne();
    }

    bool IsHeldByCurrentThread() const { return Owner.load(std::memory_order_relaxed) == CurrentThreadToken(); }

private:
    static constexpr uint32_t Free = 0;
    static constexpr uint32_t Locked = 1;
    static constexpr uint32_t LockedWithWaiters = 2;

    static uintptr_t CurrentThreadToken()
    {
        static thread_local char Token;
        return reinterpret_cast<uintptr_t>(&Token);
    }

    void LockContended();
    void WakeOne();

    std::atomic<uint32_t> State{Free};
    std::atomic<uintptr_t> Owner{0};
    uint32_t Depth = 0;
};

// True while the process runs a single thread: nothing can contend for a
// lock then, and the allocator skips it. Thread creation clears it before
// the new thread runs.
bool IsProcessSingleThreaded();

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
