#include "Launch/AllocatorLock.h"

#include <climits>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#if __has_include(<sys/single_threaded.h>)
#include <sys/single_threaded.h>
#define MG_HAS_SINGLE_THREADED_FLAG 1
#endif

namespace
{
// Rounds of polling before a contender sleeps. The sections this lock guards
// last tens of nanoseconds, so a holder almost always lets go within them.
constexpr int SpinRounds = 200;

inline void CpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

long Futex(std::atomic<uint32_t>* Word, int Operation, uint32_t Value)
{
    return syscall(SYS_futex, reinterpret_cast<uint32_t*>(Word), Operation, Value, nullptr, nullptr, 0);
}
} // namespace

bool IsProcessSingleThreaded()
{
#ifdef MG_HAS_SINGLE_THREADED_FLAG
    return __libc_single_threaded != 0;
#else
    return false;
#endif
}

void FAllocatorLock::LockContended()
{
    for (int Round = 0; Round < SpinRounds; ++Round)
    {
        CpuRelax();
        if (State.load(std::memory_order_relaxed) == Free)
        {
            uint32_t Expected = Free;
            if (State.compare_exchange_weak(Expected, Locked, std::memory_order_acquire, std::memory_order_relaxed))
                return;
        }
    }
    // Announce a sleeper; whoever unlocks sees it and wakes one. A thread that
    // gets the lock this way keeps the "waiters" mark, which at worst costs
    // one needless wake.
    while (State.exchange(LockedWithWaiters, std::memory_order_acquire) != Free)
        Futex(&State, FUTEX_WAIT_PRIVATE, LockedWithWaiters);
}

void FAllocatorLock::WakeOne()
{
    Futex(&State, FUTEX_WAKE_PRIVATE, 1);
}
