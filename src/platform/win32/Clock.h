#pragma once
// Time. Every reading here comes from one process-wide clock: the system's
// by default, or a clock installed for tests (ManualClock) that moves only
// when the test moves it.

#include <atomic>
#include <cstdint>

namespace plat
{

// Ticks of the performance counter per second: one tick is 100 ns.
constexpr int64_t PerformanceFrequency = 10'000'000;

// Monotonic ticks at PerformanceFrequency from an arbitrary origin.
int64_t ReadPerformanceCounter();

// Milliseconds on a 32-bit timer that wraps about every 49.7 days; the time
// between two readings is their unsigned difference.
uint32_t ReadMillisecondTimer();

// The processor's cycle counter on the system clock; on a ManualClock one
// cycle is one nanosecond (1 GHz), so code timing with cycles is repeatable.
uint64_t ReadCycleCounter();

// Whole seconds since 1970-01-01 UTC.
int64_t ReadWallClockSeconds();

struct LocalTime
{
    int Year = 0;
    int Month = 0;     // 1 to 12
    int DayOfWeek = 0; // 0 = Sunday
    int Day = 0;       // 1 to 31
    int Hour = 0;
    int Minute = 0;
    int Second = 0;
    int Millisecond = 0;
};

// The wall time in the process's time zone.
LocalTime GetLocalTime();

class Clock
{
public:
    virtual ~Clock() = default;
    virtual int64_t MonotonicNanoseconds() = 0; // never decreases
    virtual int64_t WallNanoseconds() = 0;      // since 1970-01-01 UTC
    virtual uint64_t CycleCount() = 0;
};

class ManualClock final : public Clock
{
public:
    // The wall time starts at WallStart (ns since 1970) and moves together
    // with the monotonic time.
    explicit ManualClock(int64_t MonotonicStart = 0, int64_t WallStart = 0);

    void Advance(int64_t Nanoseconds);
    void AdvanceMilliseconds(int64_t Milliseconds) { Advance(Milliseconds * 1'000'000); }
    // Moves the monotonic time anywhere (tests may go back); the wall time stays.
    void SetMonotonic(int64_t Nanoseconds);
    void SetWall(int64_t Nanoseconds);
    // Every monotonic or cycle reading first advances the clock by this step,
    // so code that waits in a loop for time to pass still finishes.
    void SetAutoAdvance(int64_t Nanoseconds);

    int64_t MonotonicNanoseconds() override;
    int64_t WallNanoseconds() override;
    uint64_t CycleCount() override;

private:
    std::atomic<int64_t> Monotonic;
    std::atomic<int64_t> WallOffset;
    std::atomic<int64_t> Step{0};
};

// Installs the process-wide clock (not owned; it must outlive its use).
// Null, like ResetClock, restores the system clock.
void SetClock(Clock* NewClock);
void ResetClock();
Clock& GetClock();

} // namespace plat
