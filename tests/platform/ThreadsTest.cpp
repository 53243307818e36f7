/*
 * Runs real threads to check the thread, lock, semaphore, event, thread-local and atomic wrappers.
 * A started thread gets a pointer to a struct or value on the test's own stack and reports by
 * writing there; plain results are read after Join, which orders the two sides. Flags, events and
 * semaphores set the order where both run at once, so outcomes do not hang on timing, apart from a
 * few short waits that are meant to expire.
 */
#include "platform/win32/Threads.h"
#include "platform/win32/Atomics.h"
#include "platform/win32/Sync.h"
#include "platform/win32/ThreadLocal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <pthread.h>
#include <vector>

namespace
{

// Shared by the test and its thread. Held is atomic because both sides use it at once; the other
// fields are plain, so the test reads them after Join.
struct Probe
{
    plat::ThreadId SeenId = 0;
    char Name[32] = {};
    size_t StackSize = 0;
    int Runs = 0;
    std::atomic<bool> Held{false}; // the thread waits while set
};

void RecordThread(void* Arg)
{
    auto* P = static_cast<Probe*>(Arg);
    // Spinning here keeps the thread alive for as long as the test needs it to be running, which
    // makes the refused second Start certain.
    while (P->Held.load())
        plat::YieldThread();
    P->SeenId = plat::CurrentThreadId();
    pthread_getname_np(pthread_self(), P->Name, sizeof(P->Name));
    pthread_attr_t Attributes;
    if (pthread_getattr_np(pthread_self(), &Attributes) == 0)
    {
        // Asks for the stack the thread really got, not the size requested, so that the raising of
        // tiny sizes can be seen.
        pthread_attr_getstacksize(&Attributes, &P->StackSize);
        pthread_attr_destroy(&Attributes);
    }
    ++P->Runs;
}

} // namespace

TEST(PlatformThreads, ThreadRunsWithItsIdNameAndStackAndCanBeRestarted)
{
    Probe P;
    plat::Thread T;
    EXPECT_EQ(T.GetId(), 0u);
    plat::ThreadOptions Options;
    Options.Name = u"Network Thread Long Name";
    Options.StackSize = 1048576;
    Options.Priority = plat::ThreadPriority::BelowNormal;
    P.Held = true; // still running at the second start below
    ASSERT_TRUE(T.Start(RecordThread, &P, Options));
    const plat::ThreadId Id = T.GetId();
    EXPECT_NE(Id, 0u);
    EXPECT_NE(Id, plat::CurrentThreadId());
    EXPECT_FALSE(T.Start(RecordThread, &P)); // already has a running thread
    P.Held = false;
    ASSERT_TRUE(T.Join());
    EXPECT_FALSE(T.Join());
    EXPECT_EQ(P.SeenId, Id); // the id is known before the thread runs
    // Linux thread names hold 15 characters and a terminator, so the name is cut just after its
    // second space.
    EXPECT_STREQ(P.Name, "Network Thread ");
    EXPECT_GE(P.StackSize, 1048576u);

    // Tiny stacks are raised to a usable size.
    Options.StackSize = 100;
    ASSERT_TRUE(T.Start(RecordThread, &P, Options));
    ASSERT_TRUE(T.Join());
    EXPECT_GE(P.StackSize, 64u * 1024);
    EXPECT_EQ(P.Runs, 2);
    EXPECT_NE(P.SeenId, Id); // ids are never reused

    // A thread that has returned but was not joined does not block a restart.
    ASSERT_TRUE(T.Start(RecordThread, &P));
    // Waiting for the end also means the earlier thread is done with P before the next one starts,
    // so the plain Runs counter has one writer at a time.
    while (!T.HasFinished())
        plat::YieldThread();
    EXPECT_TRUE(T.Start(RecordThread, &P));
    EXPECT_TRUE(T.Join());
    // Four starts were accepted; the one refused while Held was set adds nothing.
    EXPECT_EQ(P.Runs, 4);
}

TEST(PlatformThreads, SuspendedThreadRunsOnlyAfterResume)
{
    struct Gate
    {
        plat::Event Ran{true};
    } G;
    plat::Thread T;
    plat::ThreadOptions Options;
    Options.StartSuspended = true;
    ASSERT_TRUE(T.Start([](void* Arg) { static_cast<Gate*>(Arg)->Ran.Set(); }, &G, Options));
    // Nothing else sets the event, so with the thread suspended this wait must run into its limit.
    EXPECT_FALSE(G.Ran.Wait(20));
    EXPECT_FALSE(T.HasFinished());
    T.Resume();
    EXPECT_TRUE(G.Ran.Wait());
    ASSERT_TRUE(T.Join());

    // Destroying an object whose thread is still suspended resumes and joins it.
    {
        plat::Thread Suspended;
        ASSERT_TRUE(Suspended.Start([](void* Arg) { static_cast<Gate*>(Arg)->Ran.Set(); }, &G, Options));
        // Ran is still set from the first part. Clearing it after Start is no race, because the
        // suspended thread cannot set it until the destructor at the end of this block resumes it.
        G.Ran.Reset();
    }
    EXPECT_TRUE(G.Ran.IsSet());
}

TEST(PlatformThreads, CriticalSectionIsRecursiveAndExclusive)
{
    plat::CriticalSection Section;
    Section.Enter();
    // The second entry by the same thread raises the hold to two, so two Leave calls are needed
    // below before another thread can enter.
    EXPECT_TRUE(Section.TryEnter());
    EXPECT_TRUE(Section.IsHeldByCurrentThread());

    struct Shared
    {
        plat::CriticalSection* Section;
        bool OtherGotIt = true;
        bool OtherLeaveIgnored = false;
    } S{&Section};
    auto TryFromOtherThread = [](void* Arg)
    {
        auto* Sh = static_cast<Shared*>(Arg);
        Sh->Section->Leave(); // not the owner: must do nothing
        // TryEnter rather than Enter: the test holds the section while it waits in Join, so a
        // blocking call here would deadlock.
        Sh->OtherGotIt = Sh->Section->TryEnter();
        if (Sh->OtherGotIt)
            Sh->Section->Leave();
    };
    plat::Thread T;
    ASSERT_TRUE(T.Start(TryFromOtherThread, &S));
    T.Join();
    EXPECT_FALSE(S.OtherGotIt);

    Section.Leave();
    EXPECT_TRUE(Section.IsHeldByCurrentThread()); // still held once
    Section.Leave();
    EXPECT_FALSE(Section.IsHeldByCurrentThread());
    Section.Leave(); // extra leave is ignored
    // The ignored Leave must not have upset the count: another thread can now enter, and leave
    // again.
    ASSERT_TRUE(T.Start(TryFromOtherThread, &S));
    T.Join();
    EXPECT_TRUE(S.OtherGotIt);

    // Many threads incrementing under the lock lose no update.
    struct Counter
    {
        plat::CriticalSection Lock;
        long Value = 0;
    } C;
    std::vector<plat::Thread> Threads(4);
    for (plat::Thread& Worker : Threads)
        ASSERT_TRUE(Worker.Start(
            [](void* Arg)
            {
                auto* Ct = static_cast<Counter*>(Arg);
                for (int I = 0; I < 20000; ++I)
                {
                    // Both locks take the same section. Inner is released first and the section
                    // stays held until Outer goes too, so the plain increment is covered and 4 x
                    // 20000 gives 80000.
                    plat::ScopeLock Outer(Ct->Lock);
                    plat::ScopeLock Inner(Ct->Lock);
                    ++Ct->Value;
                }
            },
            &C));
    for (plat::Thread& Worker : Threads)
        Worker.Join();
    EXPECT_EQ(C.Value, 80000);
}

TEST(PlatformThreads, SemaphoreCountsAndRefusesToPassItsMaximum)
{
    // The arguments are the starting count and the maximum; a start of 5 is lowered to the maximum
    // of 2.
    plat::Semaphore Clamped(5, 2);
    EXPECT_EQ(Clamped.GetCount(), 2);
    plat::Semaphore S(0, 3);
    EXPECT_FALSE(S.Wait(0));
    // Starts at a value no count can have, so the checks show that Release stored the old count,
    // even when it refused.
    int32_t Previous = -1;
    EXPECT_TRUE(S.Release(2, &Previous));
    EXPECT_EQ(Previous, 0);
    EXPECT_FALSE(S.Release(2, &Previous)); // 2 + 2 > 3: refused, unchanged
    EXPECT_EQ(Previous, 2);
    EXPECT_FALSE(S.Release(0));
    EXPECT_FALSE(S.Release(-1));
    EXPECT_EQ(S.GetCount(), 2);
    EXPECT_TRUE(S.Wait(0));
    EXPECT_TRUE(S.Wait());
    EXPECT_FALSE(S.Wait(10)); // a short real time-out

    // A producer releasing one unit at a time wakes a consumer each time.
    struct Pipe
    {
        plat::Semaphore Items{0, 1};
        plat::Semaphore Room{1, 1};
        int Received = 0;
    } P;
    plat::Thread Consumer;
    ASSERT_TRUE(Consumer.Start(
        [](void* Arg)
        {
            auto* Pp = static_cast<Pipe*>(Arg);
            for (int I = 0; I < 1000; ++I)
            {
                Pp->Items.Wait();
                ++Pp->Received;
                Pp->Room.Release();
            }
        },
        &P));
    for (int I = 0; I < 1000; ++I)
    {
        // Room is released after the consumer has taken an item, so Items is back at 0 here.
        // Without this wait a second Release could pass the maximum of 1 and be refused.
        ASSERT_TRUE(P.Room.Wait());
        ASSERT_TRUE(P.Items.Release());
    }
    Consumer.Join();
    EXPECT_EQ(P.Received, 1000);
}

TEST(PlatformThreads, EventsResetManuallyOrAutomatically)
{
    // The first argument chooses manual reset and the second, used below, the starting state. A
    // manual event stays set through both waits until Reset.
    plat::Event Manual(true);
    EXPECT_FALSE(Manual.Wait(0));
    Manual.Set();
    EXPECT_TRUE(Manual.Wait(0));
    EXPECT_TRUE(Manual.Wait(0));
    Manual.Reset();
    EXPECT_FALSE(Manual.Wait(0));

    plat::Event Auto(false, true);
    EXPECT_TRUE(Auto.Wait(0));
    EXPECT_FALSE(Auto.Wait(0));
    EXPECT_FALSE(Auto.Wait(5));

    // One Set of an auto-reset event lets exactly one of two waiters through.
    struct Shared
    {
        plat::Event Go{false};
        plat::Semaphore Done{0, 2};
        int Passed = 0;
    } S;
    auto Waiter = [](void* Arg)
    {
        auto* Sh = static_cast<Shared*>(Arg);
        Sh->Go.Wait();
        plat::AtomicIncrement(Sh->Passed);
        Sh->Done.Release();
    };
    plat::Thread A, B;
    ASSERT_TRUE(A.Start(Waiter, &S));
    ASSERT_TRUE(B.Start(Waiter, &S));
    // It does not matter whether a waiter has reached Wait yet: the event stays set until one of
    // them takes it.
    S.Go.Set();
    ASSERT_TRUE(S.Done.Wait());
    EXPECT_FALSE(S.Go.IsSet());
    EXPECT_EQ(plat::AtomicLoad(S.Passed), 1);
    // This second Set has to follow the first waiter's Done. Setting an event that is still set
    // would merge the two, and one waiter would never wake.
    S.Go.Set();
    A.Join();
    B.Join();
    EXPECT_EQ(S.Passed, 2);
}

TEST(PlatformThreads, ThreadLocalSlotsHoldOneValuePerThread)
{
    plat::ThreadLocalSlot Slot;
    ASSERT_TRUE(Slot.IsValid());
    int Mine = 1;
    EXPECT_EQ(Slot.Get(), nullptr);
    EXPECT_TRUE(Slot.Set(&Mine));
    struct Shared
    {
        plat::ThreadLocalSlot* Slot;
        // Starts as &Mine, so a null afterwards proves that the thread looked and found its own
        // slot empty.
        void* SeenBefore;
        void* SeenAfter = nullptr;
    } S{&Slot, &Mine};
    plat::Thread T;
    ASSERT_TRUE(T.Start(
        [](void* Arg)
        {
            auto* Sh = static_cast<Shared*>(Arg);
            Sh->SeenBefore = Sh->Slot->Get();
            Sh->Slot->Set(Arg);
            Sh->SeenAfter = Sh->Slot->Get();
        },
        &S));
    T.Join();
    EXPECT_EQ(S.SeenBefore, nullptr);
    EXPECT_EQ(S.SeenAfter, &S);
    // The thread stored &S in the same slot; this thread's value must not have changed.
    EXPECT_EQ(Slot.Get(), &Mine);
}

TEST(PlatformThreads, AtomicHelpers)
{
    int32_t Value = 0;
    std::vector<plat::Thread> Threads(4);
    for (plat::Thread& T : Threads)
        ASSERT_TRUE(T.Start(
            [](void* Arg)
            {
                for (int I = 0; I < 50000; ++I)
                    plat::AtomicIncrement(*static_cast<int32_t*>(Arg));
            },
            &Value));
    for (plat::Thread& T : Threads)
        T.Join();
    EXPECT_EQ(Value, 200000);

    // Increment, decrement and add return the new value, while exchange and compare-exchange
    // return the old one.
    EXPECT_EQ(plat::AtomicDecrement(Value), 199999);
    EXPECT_EQ(plat::AtomicAdd(Value, 1), 200000);
    EXPECT_EQ(plat::AtomicExchange(Value, 7), 200000);
    // The new value comes before the expected one. The returned 7 differs from the expected 8,
    // which is how a caller sees that nothing was stored.
    EXPECT_EQ(plat::AtomicCompareExchange(Value, 9, 8), 7); // no match: unchanged
    EXPECT_EQ(Value, 7);
    EXPECT_EQ(plat::AtomicCompareExchange(Value, 9, 7), 7);
    EXPECT_EQ(Value, 9);

    int32_t Edge = INT_MAX;
    EXPECT_EQ(plat::AtomicIncrement(Edge), INT_MIN); // wraps like the system call
    void* Pointer = nullptr;
    EXPECT_EQ(plat::AtomicCompareExchange(Pointer, static_cast<void*>(&Edge), static_cast<void*>(nullptr)), nullptr);
    EXPECT_EQ(plat::AtomicLoad(Pointer), &Edge);
}

TEST(PlatformThreads, CurrentThreadIdIsStableAndNonZero)
{
    // Zero is what GetId gives for an object without a thread, so no running thread may have it.
    const plat::ThreadId Id = plat::CurrentThreadId();
    EXPECT_NE(Id, 0u);
    EXPECT_EQ(plat::CurrentThreadId(), Id);
    plat::YieldThread();
    plat::SleepMilliseconds(0);
}
