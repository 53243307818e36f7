/*
 * Turns nanosecond readings of the current clock into performance-counter ticks, milliseconds,
 * seconds and calendar fields. The free functions fetch that clock through GetClock at the time of
 * the call, so a change by SetClock shows in the next reading. ManualClock keeps wall time as an
 * offset from its monotonic time, so one addition moves both.
 */
#include "platform/win32/Clock.h"

#include "platform/win32/SystemInfo.h"

#include <time.h>

namespace plat
{
namespace
{

int64_t ReadSystemClock(clockid_t Id)
{
    timespec Now;
    clock_gettime(Id, &Now);
    return int64_t(Now.tv_sec) * 1'000'000'000 + Now.tv_nsec;
}

class SystemClock final : public Clock
{
public:
    int64_t MonotonicNanoseconds() override { return ReadSystemClock(CLOCK_MONOTONIC); }
    int64_t WallNanoseconds() override { return ReadSystemClock(CLOCK_REALTIME); }
    uint64_t CycleCount() override { return ReadTimeStampCounter(); }
};

SystemClock TheSystemClock;
std::atomic<Clock*> Installed{nullptr};

// Rounds towards minus infinity for a positive Divisor, where C++ division rounds towards zero.
// For -1 and 1'000'000'000 the quotient is 0 and the remainder -1, so the result is -1.
int64_t FloorDivide(int64_t Value, int64_t Divisor)
{
    const int64_t Quotient = Value / Divisor;
    return (Value % Divisor < 0) ? Quotient - 1 : Quotient;
}

} // namespace

Clock& GetClock()
{
    // Acquire pairs with the release in SetClock, so a thread that sees the new pointer also sees
    // the clock's construction.
    Clock* Current = Installed.load(std::memory_order_acquire);
    return Current ? *Current : TheSystemClock;
}

void SetClock(Clock* NewClock)
{
    Installed.store(NewClock, std::memory_order_release);
}

void ResetClock()
{
    SetClock(nullptr);
}

int64_t ReadPerformanceCounter()
{
    return FloorDivide(GetClock().MonotonicNanoseconds(), 1'000'000'000 / PerformanceFrequency);
}

uint32_t ReadMillisecondTimer()
{
    return uint32_t(uint64_t(FloorDivide(GetClock().MonotonicNanoseconds(), 1'000'000)));
}

uint64_t ReadCycleCounter()
{
    return GetClock().CycleCount();
}

int64_t ReadWallClockSeconds()
{
    return FloorDivide(GetClock().WallNanoseconds(), 1'000'000'000);
}

LocalTime GetLocalTime()
{
    // One reading supplies both seconds and milliseconds; two could straddle a second boundary.
    const int64_t Wall = GetClock().WallNanoseconds();
    const time_t Seconds = time_t(FloorDivide(Wall, 1'000'000'000));
    tm Parts{};
    LocalTime Result;
    if (!localtime_r(&Seconds, &Parts))
        return Result;
    Result.Year = Parts.tm_year + 1900;
    Result.Month = Parts.tm_mon + 1;
    Result.DayOfWeek = Parts.tm_wday;
    Result.Day = Parts.tm_mday;
    Result.Hour = Parts.tm_hour;
    Result.Minute = Parts.tm_min;
    Result.Second = Parts.tm_sec > 59 ? 59 : Parts.tm_sec; // no leap second
    // Floored seconds keep this in 0 to 999: a Wall of -1 gives Seconds -1 and 999 ms.
    Result.Millisecond = int((Wall - int64_t(Seconds) * 1'000'000'000) / 1'000'000);
    return Result;
}

ManualClock::ManualClock(int64_t MonotonicStart, int64_t WallStart)
    : Monotonic(MonotonicStart), WallOffset(WallStart - MonotonicStart)
{
}

void ManualClock::Advance(int64_t Nanoseconds)
{
    Monotonic.fetch_add(Nanoseconds > 0 ? Nanoseconds : 0);
}

void ManualClock::SetMonotonic(int64_t Nanoseconds)
{
    // Keeps the wall time where it is.
    const int64_t Wall = WallNanoseconds();
    Monotonic.store(Nanoseconds);
    WallOffset.store(Wall - Nanoseconds);
}

void ManualClock::SetWall(int64_t Nanoseconds)
{
    WallOffset.store(Nanoseconds - Monotonic.load());
}

void ManualClock::SetAutoAdvance(int64_t Nanoseconds)
{
    Step.store(Nanoseconds > 0 ? Nanoseconds : 0);
}

int64_t ManualClock::MonotonicNanoseconds()
{
    // Returns the time after the step: at time 100 with Step 5 the reading is 105.
    const int64_t Increment = Step.load();
    return Monotonic.fetch_add(Increment) + Increment;
}

int64_t ManualClock::WallNanoseconds()
{
    return Monotonic.load() + WallOffset.load();
}

uint64_t ManualClock::CycleCount()
{
    return uint64_t(MonotonicNanoseconds());
}

} // namespace plat
