#include "Launch/AllocatorLock.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{
// Rounds of polling before a contender sleeps, with the pauses between polls
// doubling up to MaxPauses: a few microseconds in all. The sections this lock
// guards (a batch of blocks moved between a thread's cache and the pools)
// mostly last well under that.
constexpr int SpinRounds = 10;
constexpr int MaxPauses = 64;

inline void CpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}
} // namespace

void FAllocatorLock::LockContended()
{
    // Polls back off exponentially: every read pulls the lock's cache line
    // away from the holder, so polling less often lets it finish sooner.
    for (int Round = 0, Pauses = 1; Round < SpinRounds; ++Round, Pauses = Pauses < MaxPauses ? Pauses * 2 : Pauses)
    {
        for (int Pause = 0; Pause < Pauses; ++Pause)
            CpuRelax();
        if (State.load(std::memory_order_relaxed) == 0)
        {
            uint32_t Expected = 0;
            if (State.compare_exchange_weak(Expected, 1, std::memory_order_acquire, std::memory_order_relaxed))
                return;
        }
    }
    // Mark the lock contended before sleeping, so the holder's release wakes
    // someone. Taking it this way leaves it marked: the next release may wake
    // a thread that is not there, which costs a system call and nothing else.
    while (State.exchange(Contended, std::memory_order_acquire) != 0)
        syscall(SYS_futex, reinterpret_cast<uint32_t*>(&State), FUTEX_WAIT_PRIVATE, Contended, nullptr, nullptr, 0);
}

void FAllocatorLock::WakeOne()
{
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&State), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}
