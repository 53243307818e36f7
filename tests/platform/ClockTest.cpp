/*
 * Checks the platform timers and calendar time against a clock that the tests control. A test sets
 * or advances the manual clock in nanoseconds, then reads it back through the free functions in
 * plat, which go through whichever clock is installed. That installed clock is shared by the whole
 * process, so it has to be reset before the manual one is destroyed. Calendar checks also pin the
 * process time zone to UTC.
 */
#include "platform/win32/Clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace
{

// Installs a manual clock for one test and restores the system clock after.
class PlatformClock : public ::testing::Test
{
protected:
    // The clock is installed by address, so TearDown must reset it while the fixture, and Manual
    // with it, still exists.
    void SetUp() override { plat::SetClock(&Manual); }
    void TearDown() override { plat::ResetClock(); }

    plat::ManualClock Manual;
};

// Runs the test in the UTC time zone and restores the previous zone after.
class UtcZone
{
public:
    UtcZone()
    {
        // The value is copied because the setenv below may invalidate the pointer from getenv.
        // HadZone keeps an unset TZ apart from an empty one.
        if (const char* Zone = getenv("TZ"))
            Saved = Zone, HadZone = true;
        setenv("TZ", "UTC", 1);
        // The C library picks up a changed TZ here, and again after the restore.
        tzset();
    }
    ~UtcZone()
    {
        if (HadZone)
            setenv("TZ", Saved.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::string Saved;
    bool HadZone = false;
};

} // namespace

TEST_F(PlatformClock, CountersFollowTheInstalledClock)
{
    Manual.SetMonotonic(2'000'000'000);
    EXPECT_EQ(plat::ReadPerformanceCounter(), 20'000'000);
    EXPECT_EQ(plat::ReadMillisecondTimer(), 2000u);
    EXPECT_EQ(plat::ReadCycleCounter(), 2'000'000'000u); // one cycle per nanosecond
    // The counter ticks every 100 ns, so the odd 50 ns are dropped: 1,500,000,050 ns gives
    // 15,000,000 ticks.
    Manual.Advance(1'500'000'050);
    EXPECT_EQ(plat::ReadPerformanceCounter() - 20'000'000, 15 * plat::PerformanceFrequency / 10);
    EXPECT_EQ(plat::ReadMillisecondTimer(), 3500u);
    Manual.AdvanceMilliseconds(1);
    EXPECT_EQ(plat::ReadMillisecondTimer(), 3501u);
    Manual.Advance(-5); // time never runs backwards
    EXPECT_EQ(plat::ReadMillisecondTimer(), 3501u);
}

TEST_F(PlatformClock, MillisecondTimerWrapsAt32Bits)
{
    // This is 5 ms short of 2^32 ms. The cast comes first because shifting a 32-bit int by 32 is
    // undefined.
    Manual.SetMonotonic((int64_t(1) << 32) * 1'000'000 - 5'000'000);
    const uint32_t Before = plat::ReadMillisecondTimer();
    EXPECT_EQ(Before, 0xFFFFFFFBu);
    Manual.AdvanceMilliseconds(10);
    const uint32_t After = plat::ReadMillisecondTimer();
    EXPECT_EQ(After, 5u);
    EXPECT_EQ(After - Before, 10u); // the unsigned difference survives the wrap
}

TEST_F(PlatformClock, AutoAdvanceLetsWaitingLoopsFinish)
{
    Manual.SetAutoAdvance(1'000'000);
    const uint32_t Start = plat::ReadMillisecondTimer();
    int Reads = 0;
    while (plat::ReadMillisecondTimer() - Start < 200)
        ++Reads;
    // Each read moves the clock 1 ms, so the 200th read in the condition sees a difference of 200
    // and ends the loop after 199 passes.
    EXPECT_EQ(Reads, 199);
    const uint64_t Cycles = plat::ReadCycleCounter();
    EXPECT_EQ(plat::ReadCycleCounter() - Cycles, 1'000'000u);
}

TEST_F(PlatformClock, LocalTimeBreaksDownTheWallClock)
{
    UtcZone Zone;
    // Sunday 29 February 2004, 13:45:30.250 UTC.
    Manual.SetWall(int64_t(1078062330) * 1'000'000'000 + 250'000'000);
    plat::LocalTime T = plat::GetLocalTime();
    EXPECT_EQ(T.Year, 2004);
    EXPECT_EQ(T.Month, 2);
    EXPECT_EQ(T.Day, 29);
    EXPECT_EQ(T.DayOfWeek, 0);
    EXPECT_EQ(T.Hour, 13);
    EXPECT_EQ(T.Minute, 45);
    EXPECT_EQ(T.Second, 30);
    EXPECT_EQ(T.Millisecond, 250);
    EXPECT_EQ(plat::ReadWallClockSeconds(), 1078062330);

    // The wall time moves with the monotonic time, also across midnight.
    Manual.AdvanceMilliseconds((10 * 3600 + 14 * 60 + 29) * 1000LL + 800);
    // 13:45:30.250 plus 10:14:29.800 is 24:00:00.050, which crosses from the leap day into Monday
    // 1 March.
    T = plat::GetLocalTime();
    EXPECT_EQ(T.Month, 3);
    EXPECT_EQ(T.Day, 1);
    EXPECT_EQ(T.DayOfWeek, 1);
    EXPECT_EQ(T.Hour, 0);
    EXPECT_EQ(T.Minute, 0);
    EXPECT_EQ(T.Second, 0);
    EXPECT_EQ(T.Millisecond, 50);

    // Before 1970 the milliseconds still count forwards within the second.
    Manual.SetWall(-1'500'000'000);
    // -1.5 s rounds down to second -2, 23:59:58, plus 500 ms.
    T = plat::GetLocalTime();
    EXPECT_EQ(T.Year, 1969);
    EXPECT_EQ(T.Second, 58);
    EXPECT_EQ(T.Millisecond, 500);
}

TEST(PlatformSystemClock, RunsForwardAfterReset)
{
    plat::ManualClock Manual(5);
    plat::SetClock(&Manual);
    EXPECT_EQ(&plat::GetClock(), &Manual);
    plat::ResetClock();
    EXPECT_NE(&plat::GetClock(), &Manual);
    const int64_t First = plat::ReadPerformanceCounter();
    const int64_t Second = plat::ReadPerformanceCounter();
    // Two reads may fall within the same tick, so equal values are allowed.
    EXPECT_GE(Second, First);
    EXPECT_GT(First, 0);
    EXPECT_NEAR(double(plat::ReadWallClockSeconds()), double(time(nullptr)), 2.0);
    EXPECT_GE(plat::GetLocalTime().Year, 2020);
}
