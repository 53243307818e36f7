#include "Launch/AllocatorLock.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

TEST(AllocatorLock, IsReentrantAndExcludesOtherThreads)
{
    FAllocatorLock Lock;
    Lock.Lock();
    Lock.Lock();
    EXPECT_TRUE(Lock.IsHeldByCurrentThread());
    bool OtherSawItHeld = false;
    std::thread([&] { OtherSawItHeld = !Lock.IsHeldByCurrentThread(); }).join();
    EXPECT_TRUE(OtherSawItHeld);
    Lock.Unlock();
    EXPECT_TRUE(Lock.IsHeldByCurrentThread());
    Lock.Unlock();
    EXPECT_FALSE(Lock.IsHeldByCurrentThread());

    // An unguarded read-modify-write that only the lock keeps whole; some
    // threads re-enter, and enough of them contend to reach the sleeping path.
    uint64_t Counter = 0;
    constexpr int Threads = 8;
    constexpr int Rounds = 50000;
    std::vector<std::thread> Workers;
    for (int Id = 0; Id < Threads; ++Id)
        Workers.emplace_back(
            [&, Id]
            {
                for (int Round = 0; Round < Rounds; ++Round)
                {
                    Lock.Lock();
                    if (Id % 2)
                        Lock.Lock();
                    const uint64_t Seen = Counter;
                    if (Round % 1000 == 0)
                        std::this_thread::yield(); // hold it long enough for others to sleep
                    Counter = Seen + 1;
                    if (Id % 2)
                        Lock.Unlock();
                    Lock.Unlock();
                }
            });
    for (std::thread& Worker : Workers)
        Worker.join();
    EXPECT_EQ(Counter, uint64_t(Threads) * Rounds);
}

TEST(AllocatorLock, ScopesTakeTheLockOnceThreadsExist)
{
    // This test program has already started threads (above or in gtest), so
    // scopes take the lock; the flag never goes back to single-threaded.
    std::thread([] {}).join();
    EXPECT_FALSE(IsProcessSingleThreaded());
    FAllocatorLock Lock;
    {
        FAllocatorScope Outer(Lock);
        FAllocatorScope Inner(Lock);
        EXPECT_TRUE(Lock.IsHeldByCurrentThread());
    }
    EXPECT_FALSE(Lock.IsHeldByCurrentThread());
}
