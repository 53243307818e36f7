/*
 * Raises real signals in the test process and checks that the installed handler passes them to a
 * callback as console events. Record is that callback: it stores the event in the Recorder behind
 * its context pointer, under the lock, then releases the semaphore. The test waits on the
 * semaphore before it reads the list. A Recorder has to outlive its installation, because its
 * address is handed to the handler.
 */
#include "platform/win32/ConsoleSignals.h"
#include "platform/win32/Sync.h"

#include <gtest/gtest.h>

#include <csignal>
#include <vector>

namespace
{

struct Recorder
{
    plat::CriticalSection Lock;
    std::vector<plat::ConsoleEvent> Events;
    plat::Semaphore Received{0, 100};
    bool Handled = true;
};

bool Record(plat::ConsoleEvent Event, void* Context)
{
    auto* R = static_cast<Recorder*>(Context);
    {
        plat::ScopeLock Guard(R->Lock);
        R->Events.push_back(Event);
    }
    // Released only after the event is stored, so a waiter that got through three times finds
    // three events in the list.
    R->Received.Release();
    return R->Handled;
}

} // namespace

TEST(PlatformConsoleSignals, SignalsReachTheCallbackInOrder)
{
    // A disposition set before installation comes back afterwards.
    struct sigaction Ignore = {};
    Ignore.sa_handler = SIG_IGN;
    struct sigaction Before;
    ASSERT_EQ(sigaction(SIGHUP, &Ignore, &Before), 0);

    Recorder R;
    ASSERT_TRUE(plat::InstallConsoleControlHandler(Record, &R));
    raise(SIGINT);
    raise(SIGTERM);
    raise(SIGHUP);
    for (int I = 0; I < 3; ++I)
        ASSERT_TRUE(R.Received.Wait(10000));
    {
        plat::ScopeLock Guard(R.Lock);
        EXPECT_EQ(R.Events,
                  (std::vector<plat::ConsoleEvent>{plat::ConsoleEvent::Interrupt, plat::ConsoleEvent::Terminate,
                                                   plat::ConsoleEvent::Hangup}));
    }

    // Installing again replaces the callback without a second watcher.
    Recorder Second;
    ASSERT_TRUE(plat::InstallConsoleControlHandler(Record, &Second));
    raise(SIGINT);
    ASSERT_TRUE(Second.Received.Wait(10000));
    EXPECT_EQ(R.Events.size(), 3u);

    plat::UninstallConsoleControlHandler();
    plat::UninstallConsoleControlHandler(); // a second call does nothing
    struct sigaction After;
    // Puts back the disposition from before the test and reads, in the same call, what the
    // uninstall left behind.
    ASSERT_EQ(sigaction(SIGHUP, &Before, &After), 0);
    EXPECT_EQ(After.sa_handler, SIG_IGN);

    // And it can be installed once more.
    Recorder Third;
    ASSERT_TRUE(plat::InstallConsoleControlHandler(Record, &Third));
    raise(SIGTERM);
    ASSERT_TRUE(Third.Received.Wait(10000));
    plat::UninstallConsoleControlHandler();
}

TEST(PlatformConsoleSignalsDeathTest, UnhandledEventEndsTheProcessBySignal)
{
    // The threadsafe style runs the test binary afresh for the child, so threads started by
    // earlier tests cannot upset it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Record returns false here, so the child has to die of SIGTERM itself, not exit with a code.
    // The endless wait keeps it alive until then.
    EXPECT_EXIT(
        {
            static Recorder R;
            R.Handled = false;
            plat::InstallConsoleControlHandler(Record, &R);
            raise(SIGTERM);
            for (;;)
                R.Received.Wait();
        },
        ::testing::KilledBySignal(SIGTERM), "");
}
