#include "Launch/AllocatorLock.h"

#include <ctime>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{
// Rounds of polling before a contender sleeps. The sections this lock guards
// mostly last tens of nanoseconds, so a holder usually lets go within them.
constexpr int SpinRounds = 16;
constexpr int MaxPauses = 256;

// A sleeper re-checks the lock at least this often, which bounds the delay
// when a release misses it (see Unlock).
constexpr long SleepLimitNanoseconds = 1000000;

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
    Sleepers.fetch_add(1, std::memory_order_seq_cst);
    for (;;)
    {
        uint32_t Expected = 0;
        if (State.compare_exchange_strong(Expected, 1, std::memory_order_acquire, std::memory_order_relaxed))
            break;
        // Sleeps only while the lock is still held (the kernel re-checks).
        const timespec Limit{0, SleepLimitNanoseconds};
        syscall(SYS_futex, reinterpret_cast<uint32_t*>(&State), FUTEX_WAIT_PRIVATE, 1u, &Limit, nullptr, 0);
    }
    Sleepers.fetch_sub(1, std::memory_order_relaxed);
}

void FAllocatorLock::WakeOne()
{
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&State), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}
