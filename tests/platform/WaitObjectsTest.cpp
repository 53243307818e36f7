/*
 * Tests mutexes and events that share one wait call, alone or as a list of objects. A helper
 * thread takes the mutex, reports it through one event and keeps it until a second event is set,
 * so the tests know who owns the mutex at each check. The objects live on the test's stack, so
 * each test joins its threads before it returns.
 */
#include "platform/win32/Threads.h"
#include "platform/win32/WaitObjects.h"

#include <gtest/gtest.h>

#include <atomic>

namespace
{

struct FHolder
{
    plat::WaitableMutex* Mutex;
    plat::WaitableEvent* Taken;
    plat::WaitableEvent* Release;
};

// Taken is set once the mutex is owned, never before. The release comes from the same thread,
// since a mutex can be released by its owner alone.
void HoldMutex(void* Argument)
{
    auto* Holder = static_cast<FHolder*>(Argument);
    plat::WaitForObject(*Holder->Mutex);
    Holder->Taken->Set();
    plat::WaitForObject(*Holder->Release);
    Holder->Mutex->Release();
}

} // namespace

TEST(PlatformWaitObjects, MutexesAreRecursiveAndOwnedByOneThread)
{
    plat::WaitableMutex Mutex(true); // owned once by this thread
    EXPECT_TRUE(Mutex.IsOwnedByCurrentThread());
    EXPECT_EQ(plat::WaitForObject(Mutex, 0), plat::WaitObject0);
    // Owned once from the constructor and once from the wait, so two releases succeed and the
    // third is refused.
    EXPECT_TRUE(Mutex.Release());
    EXPECT_TRUE(Mutex.Release());
    EXPECT_FALSE(Mutex.Release()); // no longer ours
    EXPECT_FALSE(Mutex.IsOwnedByCurrentThread());

    plat::WaitableEvent Taken(true), Release(true);
    FHolder Holder{&Mutex, &Taken, &Release};
    plat::Thread Other;
    ASSERT_TRUE(Other.Start(HoldMutex, &Holder));
    // Without this wait the zero-time attempt below could get the mutex before the other thread
    // does.
    plat::WaitForObject(Taken);
    EXPECT_EQ(plat::WaitForObject(Mutex, 0), plat::WaitTimedOut);
    EXPECT_FALSE(Mutex.Release()); // held by the other thread
    Release.Set();
    EXPECT_EQ(plat::WaitForObject(Mutex), plat::WaitObject0); // waits until the other lets go
    EXPECT_TRUE(Mutex.Release());
    Other.Join();
}

TEST(PlatformWaitObjects, AutoResetEventsLetOneWaitThroughAndManualOnesStaySet)
{
    // The arguments are manual reset and starting state, so both events start set and differ in
    // whether a wait clears them.
    plat::WaitableEvent Auto(false, true), Manual(true, true);
    EXPECT_EQ(plat::WaitForObject(Auto, 0), plat::WaitObject0);
    EXPECT_EQ(plat::WaitForObject(Auto, 0), plat::WaitTimedOut);
    EXPECT_EQ(plat::WaitForObject(Manual, 0), plat::WaitObject0);
    EXPECT_EQ(plat::WaitForObject(Manual, 0), plat::WaitObject0);
    Manual.Reset();
    EXPECT_EQ(plat::WaitForObject(Manual, 0), plat::WaitTimedOut);
    EXPECT_EQ(plat::WaitForObject(Manual, 5), plat::WaitTimedOut);
}

TEST(PlatformWaitObjects, AWaitOnSeveralTakesTheFirstReadyInListOrder)
{
    plat::WaitableMutex Mutex;
    plat::WaitableEvent Event(false);
    plat::WaitableObject* Objects[2] = {&Mutex, &Event};
    Event.Set();
    EXPECT_EQ(plat::WaitForAnyObject(Objects, 2, 0), plat::WaitObject0); // both ready: the mutex
    EXPECT_TRUE(Mutex.Release());
    // The wait on the list took the mutex alone. This wait clears the event, which the last part
    // relies on.
    EXPECT_EQ(plat::WaitForObject(Event, 0), plat::WaitObject0); // the event was not consumed

    EXPECT_EQ(plat::WaitForAnyObject(Objects, 0), plat::WaitFailed);
    plat::WaitableObject* WithNull[2] = {&Mutex, nullptr};
    EXPECT_EQ(plat::WaitForAnyObject(WithNull, 2), plat::WaitFailed);

    // Another thread holds the mutex: a wait without limit ends with the
    // event another thread sets later.
    plat::WaitableEvent Taken(true), Release(true);
    FHolder Holder{&Mutex, &Taken, &Release};
    plat::Thread Other;
    ASSERT_TRUE(Other.Start(HoldMutex, &Holder));
    plat::WaitForObject(Taken);
    std::atomic<uint32_t> Result{0xFFu};
    plat::Thread Waiter;
    struct FWait
    {
        plat::WaitableObject** Objects;
        std::atomic<uint32_t>* Result;
    } Wait{Objects, &Result};
    ASSERT_TRUE(Waiter.Start(
        [](void* Argument) {
            auto* Each = static_cast<FWait*>(Argument);
            Each->Result->store(plat::WaitForAnyObject(Each->Objects, 2));
        },
        &Wait));
    // The waiter may not be waiting yet; the event stays set until it is taken.
    Event.Set();
    Waiter.Join();
    EXPECT_EQ(Result.load(), plat::WaitObject0 + 1);
    // The mutex is let go after the waiter has ended, otherwise its wait could have returned index
    // 0 instead of 1.
    Release.Set();
    Other.Join();
}
