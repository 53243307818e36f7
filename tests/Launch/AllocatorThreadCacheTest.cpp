// The pooled allocator's per-thread caches, its kept large mappings and its
// batched return of emptied pools: what a caller and the walk can see.

#include "Launch/WindowsAllocator.h"
#include "platform/win32/VirtualMemory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

namespace
{
using EBlockKind = FWindowsAllocator::EBlockKind;

constexpr size_t TestArena = size_t(256) << 20;

// Runs Body on a thread of its own and lets the test act while that thread
// is parked half-way: Body calls Park(), the test calls Resume().
class FParkedThread
{
public:
    template <typename FBody>
    explicit FParkedThread(FBody Body) : Thread([this, Body] { Body(*this); })
    {
        while (State.load() == 0)
            std::this_thread::yield();
    }
    ~FParkedThread() { Join(); }

    // Called by the body: tells the test it is parked and waits for Resume.
    void Park()
    {
        State.store(1);
        while (State.load() != 2)
            std::this_thread::yield();
    }
    void Resume() { State.store(2); }
    void Join()
    {
        Resume();
        if (Thread.joinable())
            Thread.join();
    }

private:
    std::atomic<int> State{0};
    std::thread Thread;
};
} // namespace

TEST(AllocatorThreadCache, AThreadGetsBackWhatItFreedAndItsCacheIsBounded)
{
    FWindowsAllocator Alloc(TestArena);
    // Class 40: 8 KiB blocks, 8 to a pool.
    constexpr uint32_t Class = 40;
    const size_t Size = FWindowsAllocator::BlockSizeOfClass(Class);
    const uint32_t Limit = FWindowsAllocator::CacheLimitOfClass(Class);
    FParkedThread Worker(
        [&](FParkedThread& Self)
        {
            std::vector<void*> Blocks;
            for (uint32_t Index = 0; Index < 4 * Limit; ++Index)
                Blocks.push_back(Alloc.Allocate(Size, u"Test"));
            // The latest freed block is the next one this thread gets.
            void* Last = Blocks.back();
            Alloc.Deallocate(Last);
            EXPECT_EQ(Alloc.Allocate(Size, u"Test"), Last);
            for (void* Block : Blocks)
                Alloc.Deallocate(Block);
            Self.Park();
        });
    // The worker's cache keeps some of its freed blocks, at most its limit;
    // the rest went back to the pools, and the pools they emptied are gone.
    // A walk on this thread does not touch the worker's cache.
    FWindowsAllocator::FPoolWalk Walk = Alloc.WalkPools();
    EXPECT_EQ(Walk.Faults, 0u);
    EXPECT_GT(Walk.BlocksInUse, 0u);
    EXPECT_LE(Walk.BlocksInUse, Limit);
    EXPECT_EQ(Walk.ThreadCaches, 1u);

    // When the thread ends its cache goes back.
    Worker.Join();
    Walk = Alloc.WalkPools();
    EXPECT_EQ(Walk.Faults, 0u);
    EXPECT_EQ(Walk.BlocksInUse, 0u);
    EXPECT_EQ(Walk.Pools + Walk.FullPools, 0u);
    EXPECT_EQ(Walk.ThreadCaches, 0u);
    Alloc.ReleaseAllMemory();
}

TEST(AllocatorThreadCache, BlocksFreedOnAnotherThreadServeThatThread)
{
    FWindowsAllocator Alloc(TestArena);
    std::vector<void*> Made;
    for (int Index = 0; Index < 50; ++Index)
    {
        Made.push_back(Alloc.Allocate(48, u"Test"));
        std::memset(Made.back(), Index, 48);
    }
    std::set<void*> Reused;
    std::thread(
        [&]
        {
            for (void* Block : Made)
                Alloc.Deallocate(Block);
            for (size_t Index = 0; Index < Made.size(); ++Index)
                Reused.insert(Alloc.Allocate(48, u"Test"));
            for (void* Block : Reused)
                Alloc.Deallocate(Block);
        })
        .join();
    EXPECT_EQ(Reused, std::set<void*>(Made.begin(), Made.end()));
    const FWindowsAllocator::FPoolWalk Walk = Alloc.WalkPools();
    EXPECT_EQ(Walk.Faults, 0u);
    EXPECT_EQ(Walk.BlocksInUse, 0u);
    Alloc.ReleaseAllMemory();
}

TEST(AllocatorThreadCache, ReleasingTheAllocatorDetachesTheCachesOfIdleThreads)
{
    FWindowsAllocator Alloc(TestArena);
    std::atomic<bool> SecondRoundOk{false};
    FParkedThread Worker(
        [&](FParkedThread& Self)
        {
            Alloc.Deallocate(Alloc.Allocate(100, u"Test"));
            Self.Park();
            // Its cache was emptied and detached meanwhile: it starts over.
            void* Block = Alloc.Allocate(100, u"Test");
            std::memset(Block, 1, 100);
            SecondRoundOk = Block && Alloc.DescribeBlock(Block).Kind == EBlockKind::Pooled;
            Alloc.Deallocate(Block);
        });
    EXPECT_EQ(Alloc.WalkPools().ThreadCaches, 1u);
    Alloc.ReleaseAllMemory();
    EXPECT_EQ(Alloc.WalkPools().ThreadCaches, 0u);
    Worker.Join();
    EXPECT_TRUE(SecondRoundOk.load());
    FWindowsAllocator::FPoolWalk Walk = Alloc.WalkPools();
    EXPECT_EQ(Walk.Faults, 0u);
    EXPECT_EQ(Walk.BlocksInUse, 0u);
    Alloc.ReleaseAllMemory();
}

TEST(AllocatorThreadCache, RunningOutOfArenaGivesBackTheCallersCachedBlocks)
{
    // Two granules. The cached blocks of one class hold both; a request of
    // another class succeeds once they go back.
    FWindowsAllocator Alloc(2 * FWindowsAllocator::GranuleSize);
    std::vector<void*> Blocks;
    for (int Index = 0; Index < 4; ++Index)
        Blocks.push_back(Alloc.Allocate(32768, u"Test"));
    EXPECT_EQ(Alloc.Allocate(32768, u"Test"), nullptr);
    for (void* Block : Blocks)
        Alloc.Deallocate(Block);
    void* Other = Alloc.Allocate(24, u"Test");
    ASSERT_NE(Other, nullptr);
    Alloc.Deallocate(Other);
    EXPECT_EQ(Alloc.WalkPools().Faults, 0u);
    Alloc.ReleaseAllMemory();
}

TEST(AllocatorLargeMappings, FreedMappingsAreKeptWithinTheBudgetAndReusedWhenTheyFit)
{
    FWindowsAllocator Alloc(TestArena, 0, size_t(1) << 20); // keeps up to 1 MiB, no mapping over 256 KiB
    void* First = Alloc.Allocate(200 * 1024, u"Test");
    std::memset(First, 7, 200 * 1024);
    Alloc.Deallocate(First);
    FWindowsAllocator::FPoolWalk Walk = Alloc.WalkPools();
    EXPECT_EQ(Walk.LargeBlocks, 0u);
    EXPECT_EQ(Walk.CachedMappings, 1u);
    EXPECT_EQ(Alloc.DescribeBlock(First).Kind, EBlockKind::Foreign);

    // A request that the kept mapping holds with little waste takes it; the
    // block's recorded sizes are the request's.
    void* Again = Alloc.Allocate(180 * 1024 + 1, u"Test");
    EXPECT_EQ(Again, First);
    FWindowsAllocator::FBlockInfo Info = Alloc.DescribeBlock(Again);
    EXPECT_EQ(Info.Kind, EBlockKind::Large);
    EXPECT_EQ(Info.UsableSize, 180u * 1024 + 1);
    if (plat::GetSystemPageSize() == 4096)
    {
        EXPECT_EQ(Info.SystemSize, 184u * 1024);
    }
    // Reallocation follows the request's size, not the mapping's.
    EXPECT_NE(Alloc.Reallocate(Again, 200 * 1024, u"Test"), Again);
    Walk = Alloc.WalkPools();
    EXPECT_EQ(Walk.LargeBlocks, 1u);

    // A request far smaller than the kept mapping gets its own.
    void* Small = Alloc.Allocate(40000, u"Test");
    EXPECT_NE(Small, First);
    Alloc.Deallocate(Small);

    // Mappings over a quarter of the budget are not kept, and the budget
    // bounds what is.
    Alloc.Deallocate(Alloc.Allocate(300 * 1024, u"Test"));
    std::vector<void*> Many;
    for (int Index = 0; Index < 8; ++Index)
        Many.push_back(Alloc.Allocate(250 * 1024, u"Test"));
    for (void* Block : Many)
        Alloc.Deallocate(Block);
    Walk = Alloc.WalkPools();
    EXPECT_LE(Walk.CachedMappingBytes, size_t(1) << 20);
    EXPECT_GE(Walk.CachedMappings, 3u);
    Alloc.ReleaseAllMemory();
    EXPECT_EQ(Alloc.WalkPools().CachedMappings, 0u);
}

TEST(AllocatorRetention, WhenTheBudgetIsFullTheOlderHalfGivesItsPagesBack)
{
    FWindowsAllocator Alloc(TestArena, 4);
    std::vector<void*> Blocks;
    for (uint32_t Class = 40; Class < 45; ++Class)
        Blocks.push_back(Alloc.Allocate(FWindowsAllocator::BlockSizeOfClass(Class), u"Test"));
    const void* Newest = Alloc.DescribeBlock(Blocks.back()).PoolBase;
    for (void* Block : Blocks)
        Alloc.Deallocate(Block);
    // Four kept; the fifth emptied pool sent the two oldest back.
    FWindowsAllocator::FPoolWalk Walk = Alloc.WalkPools();
    EXPECT_EQ(Walk.Faults, 0u);
    EXPECT_EQ(Walk.RetainedGranules, 3u);
    EXPECT_EQ(Walk.FreeGranules, 2u);
    void* Reused = Alloc.Allocate(24, u"Test");
    EXPECT_EQ(Alloc.DescribeBlock(Reused).PoolBase, Newest);
    Alloc.Deallocate(Reused);
    Alloc.ReleaseAllMemory();
}
