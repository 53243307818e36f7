#include "Launch/WindowsAllocator.h"

#include "core/Random.h"
#include "platform/win32/VirtualMemory.h"

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#define MG_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MG_TEST_ASAN 1
#endif
#endif

#if MG_TEST_ASAN
#include <sanitizer/lsan_interface.h>
#endif

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <thread>
#include <vector>

namespace
{
using EBlockKind = FWindowsAllocator::EBlockKind;

constexpr size_t TestArena = size_t(256) << 20;

// Each test gets its own allocator over its own arena, and gives every page
// back at the end.
class WindowsAllocatorTest : public ::testing::Test
{
protected:
    WindowsAllocatorTest() { Alloc.Startup(); }
    ~WindowsAllocatorTest() override { Alloc.ReleaseAllMemory(); }

    void* Allocate(size_t Size) { return Alloc.Allocate(Size, u"Test"); }
    void* Reallocate(void* Block, size_t Size) { return Alloc.Reallocate(Block, Size, u"Test"); }
    void Free(void* Block) { Alloc.Deallocate(Block); }
    FWindowsAllocator::FBlockInfo Info(const void* Block) { return Alloc.DescribeBlock(Block); }

    // Block index of a pooled block inside its pool.
    size_t IndexInPool(const void* Block)
    {
        const FWindowsAllocator::FBlockInfo Described = Info(Block);
        return size_t(static_cast<const uint8_t*>(Block) - static_cast<const uint8_t*>(Described.PoolBase)) /
               Described.UsableSize;
    }

    // Sets the generator so the next pool of a class with Blocks blocks
    // starts its first run split at a known block; returns that block.
    static uint32_t SeedNextSplit(uint32_t Value, uint32_t Counter, uint32_t Blocks)
    {
        GRandomValue = Value;
        GRandomStep = Counter;
        const uint32_t Next = NextPseudoRandom();
        GRandomValue = Value;
        GRandomStep = Counter;
        return Next % Blocks;
    }

    FWindowsAllocator Alloc{TestArena};
};

void Fill(void* Block, size_t Size, uint8_t Seed)
{
    auto* Bytes = static_cast<uint8_t*>(Block);
    for (size_t Index = 0; Index < Size; ++Index)
        Bytes[Index] = uint8_t(Seed + Index * 7);
}

bool Holds(const void* Block, size_t Size, uint8_t Seed)
{
    const auto* Bytes = static_cast<const uint8_t*>(Block);
    for (size_t Index = 0; Index < Size; ++Index)
        if (Bytes[Index] != uint8_t(Seed + Index * 7))
            return false;
    return true;
}
} // namespace

TEST(WindowsAllocatorClasses, SizesMapToTheSmallestClassThatHoldsThem)
{
    struct FCase
    {
        size_t Size;
        uint32_t Class;
        uint32_t BlockSize;
    };
    const FCase Cases[] = {
        {1, 0, 8},          {7, 0, 8},          {8, 0, 8},          {9, 1, 10},         {10, 1, 10},
        {11, 2, 12},        {14, 3, 14},        {15, 4, 16},        {16, 4, 16},        {17, 5, 20},
        {24, 6, 24},        {33, 9, 40},        {64, 12, 64},       {65, 13, 80},       {1000, 28, 1024},
        {24577, 47, 28672}, {28672, 47, 28672}, {28673, 48, 32768}, {32768, 48, 32768},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Size);
        EXPECT_EQ(FWindowsAllocator::SizeClassOf(Case.Size), Case.Class);
        EXPECT_EQ(FWindowsAllocator::BlockSizeOfClass(Case.Class), Case.BlockSize);
    }
    EXPECT_EQ(FWindowsAllocator::BlocksPerPoolOfClass(1), 6553u);
    EXPECT_EQ(FWindowsAllocator::BlocksPerPoolOfClass(48), 2u);

    // Every size up to the largest class: its class holds it and the class
    // below does not.
    for (size_t Size = 1; Size <= FWindowsAllocator::MaxPooledSize; ++Size)
    {
        const uint32_t Class = FWindowsAllocator::SizeClassOf(Size);
        ASSERT_LT(Class, FWindowsAllocator::NumSizeClasses);
        ASSERT_GE(FWindowsAllocator::BlockSizeOfClass(Class), Size);
        if (Class > 0)
        {
            ASSERT_LT(FWindowsAllocator::BlockSizeOfClass(Class - 1), Size);
        }
    }
}

TEST_F(WindowsAllocatorTest, ZeroSizesNullBlocksAndLifecycle)
{
    EXPECT_EQ(Allocate(0), nullptr);
    Free(nullptr);
    EXPECT_EQ(Reallocate(nullptr, 0), nullptr);

    void* Block = Reallocate(nullptr, 40);
    ASSERT_NE(Block, nullptr);
    EXPECT_EQ(Info(Block).Kind, EBlockKind::Pooled);
    EXPECT_EQ(Reallocate(Block, 0), nullptr);
    EXPECT_EQ(Alloc.WalkPools().Pools, 0u);

    EXPECT_TRUE(Alloc.IsStarted());
    EXPECT_EQ(GSystemPageSize, plat::GetSystemPageSize());
    FMemoryStats Stats;
    Stats.Counters[2] = 5;
    Alloc.GetMemoryStats(&Stats);
    Alloc.GetMemoryStats(nullptr);
    for (uint32_t Counter : Stats.Counters)
        EXPECT_EQ(Counter, 0u);

    // Shutting down only lowers the flag; a second start-up keeps live pools.
    void* Kept = Allocate(100);
    Fill(Kept, 100, 3);
    Alloc.Shutdown();
    EXPECT_FALSE(Alloc.IsStarted());
    Alloc.Startup();
    EXPECT_EQ(Info(Kept).Kind, EBlockKind::Pooled);
    EXPECT_TRUE(Holds(Kept, 100, 3));
    Free(Kept);
}

TEST_F(WindowsAllocatorTest, LargestPooledSizeAndFirstLargeSize)
{
    void* Pooled = Allocate(32768);
    const FWindowsAllocator::FBlockInfo PooledInfo = Info(Pooled);
    EXPECT_EQ(PooledInfo.Kind, EBlockKind::Pooled);
    EXPECT_EQ(PooledInfo.SizeClass, 48u);
    EXPECT_EQ(PooledInfo.UsableSize, 32768u);
    EXPECT_EQ(PooledInfo.SystemSize, 65536u);

    const size_t Page = plat::GetSystemPageSize();
    void* Large = Allocate(32769);
    const FWindowsAllocator::FBlockInfo LargeInfo = Info(Large);
    EXPECT_EQ(LargeInfo.Kind, EBlockKind::Large);
    EXPECT_EQ(LargeInfo.UsableSize, 32769u);
    EXPECT_EQ(LargeInfo.SystemSize, (32769 + Page - 1) / Page * Page);
    EXPECT_EQ(uintptr_t(Large) % Page, 0u);
    Fill(Large, 32769, 9);
    EXPECT_TRUE(Holds(Large, 32769, 9));

    const FWindowsAllocator::FPoolWalk Walk = Alloc.WalkPools();
    EXPECT_EQ(Walk.LargeBlocks, 1u);
    EXPECT_EQ(Walk.LargeBytes, 32769u);
    Free(Large);
    Free(Pooled);
    EXPECT_EQ(Alloc.WalkPools().LargeBlocks, 0u);
}

TEST_F(WindowsAllocatorTest, NineAndTenByteRequestsShareTenByteBlocks)
{
    void* Nine = Allocate(9);
    void* Ten = Allocate(10);
    EXPECT_EQ(Info(Nine).SizeClass, 1u);
    EXPECT_EQ(Info(Nine).PoolBase, Info(Ten).PoolBase);
    EXPECT_EQ(Info(Ten).UsableSize, 10u);
    const FWindowsAllocator::FPoolWalk Walk = Alloc.WalkPools();
    EXPECT_EQ(Walk.Pools, 1u);
    EXPECT_EQ(Walk.BlocksInUse + Walk.FreeBlocks, 6553u);
    Free(Nine);
    Free(Ten);
}

TEST_F(WindowsAllocatorTest, NewPoolStartsAtPseudoRandomBlockAndConsumesRunsFromTheEnd)
{
    // Class 40 (8 KiB blocks) holds 8 blocks. Find generator states that split
    // the pool at block 5 and at block 0 (no split).
    constexpr uint32_t Class = 40;
    const uint32_t Blocks = FWindowsAllocator::BlocksPerPoolOfClass(Class);
    const size_t Size = FWindowsAllocator::BlockSizeOfClass(Class);
    ASSERT_EQ(Blocks, 8u);
    auto FindCounter = [&](uint32_t WantedSplit)
    {
        uint32_t Counter = 0;
        while (SeedNextSplit(1234u, Counter, Blocks) != WantedSplit)
            ++Counter;
        return Counter;
    };
    const uint32_t SplitAtFive = FindCounter(5);
    const uint32_t NoSplit = FindCounter(0);

    SeedNextSplit(1234u, SplitAtFive, Blocks);
    std::vector<void*> Taken;
    std::vector<size_t> Order;
    for (uint32_t Index = 0; Index < Blocks; ++Index)
    {
        Taken.push_back(Allocate(Size));
        Order.push_back(IndexInPool(Taken.back()));
    }
    // The run [0, 5) goes first from its end, then the run [5, 8).
    EXPECT_EQ(Order, (std::vector<size_t>{4, 3, 2, 1, 0, 7, 6, 5}));
    FWindowsAllocator::FPoolWalk Walk = Alloc.WalkPools();
    EXPECT_EQ(Walk.FullPools, 1u);
    EXPECT_EQ(Walk.Pools, 0u);
    EXPECT_EQ(Walk.Faults, 0u);
    const void* FirstBase = Info(Taken[0]).PoolBase;

    // Freeing the last block releases the pool at once; the next request of
    // the class builds a new pool (in the same granule) with a new split.
    for (void* Block : Taken)
        Free(Block);
    Walk = Alloc.WalkPools();
    EXPECT_EQ(Walk.Pools + Walk.FullPools, 0u);
    EXPECT_EQ(Walk.FreeGranules, 1u);

    SeedNextSplit(1234u, NoSplit, Blocks);
    void* Again = Allocate(Size);
    EXPECT_EQ(Info(Again).PoolBase, FirstBase);
    EXPECT_EQ(IndexInPool(Again), Blocks - 1);
    EXPECT_EQ(GRandomStep, NoSplit + 1);
    Free(Again);
}

TEST_F(WindowsAllocatorTest, RefillsTakeRunsWholeOrInPartInTheOrderSingleTakesWould)
{
    // Class 36 (4 KiB blocks) holds 16 blocks; a thread's refill brings 8.
    constexpr uint32_t Class = 36;
    const uint32_t Blocks = FWindowsAllocator::BlocksPerPoolOfClass(Class);
    const size_t Size = FWindowsAllocator::BlockSizeOfClass(Class);
    ASSERT_EQ(Blocks, 16u);
    ASSERT_EQ(FWindowsAllocator::CacheLimitOfClass(Class) / 2, 8u);
    uint32_t NoSplit = 0;
    while (SeedNextSplit(99u, NoSplit, Blocks) != 0)
        ++NoSplit;
    SeedNextSplit(99u, NoSplit, Blocks);

    // One run of 16: the first refill takes its upper half, the second the rest.
    std::vector<void*> Taken;
    std::vector<size_t> Order;
    for (uint32_t Index = 0; Index < Blocks; ++Index)
    {
        Taken.push_back(Allocate(Size));
        Order.push_back(IndexInPool(Taken.back()));
    }
    std::vector<size_t> Descending(Blocks);
    for (uint32_t Index = 0; Index < Blocks; ++Index)
        Descending[Index] = Blocks - 1 - Index;
    EXPECT_EQ(Order, Descending);
    const void* FirstBase = Info(Taken[0]).PoolBase;

    // Blocks 9, 3, 2 and 1 back in the pool (the flush returns the thread's
    // latest first): four runs of one, 1 at the head. A refill takes all four
    // and stops at the pool's end rather than open a new pool; the next
    // refill opens one.
    for (size_t Index : {1, 2, 3, 9})
        Free(Taken[Blocks - 1 - Index]);
    Alloc.FlushThreadCache();
    SeedNextSplit(99u, NoSplit, Blocks);
    Order.clear();
    std::vector<void*> Again;
    for (int Index = 0; Index < 5; ++Index)
    {
        Again.push_back(Allocate(Size));
        Order.push_back(IndexInPool(Again.back()));
    }
    EXPECT_EQ(Order, (std::vector<size_t>{1, 2, 3, 9, Blocks - 1}));
    for (int Index = 0; Index < 4; ++Index)
        EXPECT_EQ(Info(Again[size_t(Index)]).PoolBase, FirstBase);
    EXPECT_NE(Info(Again[4]).PoolBase, FirstBase);
    EXPECT_EQ(Info(Again[0]).PoolBlocksInUse, int32_t(Blocks));

    for (size_t Index = 0; Index < Blocks; ++Index)
        if (Index != 1 && Index != 2 && Index != 3 && Index != 9)
            Free(Taken[Blocks - 1 - Index]);
    for (void* Block : Again)
        Free(Block);
    const FWindowsAllocator::FPoolWalk Walk = Alloc.WalkPools();
    EXPECT_EQ(Walk.Pools + Walk.FullPools, 0u);
    EXPECT_EQ(Walk.Faults, 0u);
}

TEST_F(WindowsAllocatorTest, FreedBlocksComeBackFirstAndFullPoolsRejoinAtTheHead)
{
    // Class 48 has two blocks per pool: three requests need two pools.
    void* A = Allocate(32768);
    void* B = Allocate(32768);
    void* C = Allocate(32768);
    EXPECT_EQ(Info(A).PoolBase, Info(B).PoolBase);
    EXPECT_NE(Info(A).PoolBase, Info(C).PoolBase);
    FWindowsAllocator::FPoolWalk Walk = Alloc.WalkPools();
    EXPECT_EQ(Walk.FullPools, 1u);
    EXPECT_EQ(Walk.Pools, 1u);

    // Freeing a block of the full pool puts that pool first again.
    Free(A);
    Walk = Alloc.WalkPools();
    EXPECT_EQ(Walk.FullPools, 0u);
    EXPECT_EQ(Walk.Pools, 2u);
    EXPECT_EQ(Allocate(32768), A);

    // A freed block is a run of one at the head of its pool's free list.
    void* Small = Allocate(100);
    void* Other = Allocate(100);
    Free(Small);
    EXPECT_EQ(Allocate(100), Small);
    for (void* Block : {A, B, C, Small, Other})
        Free(Block);
    Walk = Alloc.WalkPools();
    EXPECT_EQ(Walk.Pools + Walk.FullPools, 0u);
    EXPECT_EQ(Walk.Faults, 0u);
}

TEST_F(WindowsAllocatorTest, LargeBlockReallocationKeepsTheAddressWithinTwoThirds)
{
    if (plat::GetSystemPageSize() != 4096)
        GTEST_SKIP() << "the figures assume 4 KiB pages";
    struct FCase
    {
        size_t NewSize;
        bool Kept;
    };
    // 100,000 bytes take 102,400 (25 pages).
    const FCase Cases[] = {{102400, true}, {68267, true},   {100000, true},
                           {68266, false}, {102401, false}, {40000, false}};
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.NewSize);
        void* Block = Allocate(100000);
        ASSERT_EQ(Info(Block).SystemSize, 102400u);
        Fill(Block, 100000, 1);
        void* Resized = Reallocate(Block, Case.NewSize);
        ASSERT_NE(Resized, nullptr);
        EXPECT_EQ(Resized == Block, Case.Kept);
        EXPECT_EQ(Info(Resized).Kind, EBlockKind::Large);
        EXPECT_EQ(Info(Resized).UsableSize, Case.NewSize);
        EXPECT_TRUE(Holds(Resized, std::min<size_t>(Case.NewSize, 100000), 1));
        if (!Case.Kept)
        {
            EXPECT_EQ(Info(Block).Kind, EBlockKind::Foreign); // unmapped and forgotten
        }
        Free(Resized);
    }
    EXPECT_EQ(Alloc.WalkPools().LargeBlocks, 0u);
}

TEST_F(WindowsAllocatorTest, PooledReallocationStaysOnlyWithinItsClass)
{
    struct FCase
    {
        size_t OldSize;
        size_t NewSize;
        bool Kept;
    };
    const FCase Cases[] = {
        {9, 10, true},         {10, 9, true},
        {10, 11, false},       {10, 8, false}, // a shrink into a smaller class moves
        {100, 112, true},      {1000, 100, false},
        {32768, 32769, false}, {60, 50000, false},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(testing::Message() << Case.OldSize << " -> " << Case.NewSize);
        void* Block = Allocate(Case.OldSize);
        Fill(Block, Case.OldSize, 5);
        void* Resized = Reallocate(Block, Case.NewSize);
        ASSERT_NE(Resized, nullptr);
        EXPECT_EQ(Resized == Block, Case.Kept);
        EXPECT_TRUE(Holds(Resized, std::min(Case.OldSize, Case.NewSize), 5));
        const FWindowsAllocator::FBlockInfo Described = Info(Resized);
        if (Case.NewSize <= FWindowsAllocator::MaxPooledSize)
        {
            EXPECT_EQ(Described.SizeClass, FWindowsAllocator::SizeClassOf(Case.NewSize));
        }
        else
        {
            EXPECT_EQ(Described.Kind, EBlockKind::Large);
        }
        Free(Resized);
    }
    // A large block shrunk below the pool limit moves into a pool.
    void* Large = Allocate(40000);
    Fill(Large, 40000, 8);
    void* Small = Reallocate(Large, 3000);
    EXPECT_EQ(Info(Small).Kind, EBlockKind::Pooled);
    EXPECT_TRUE(Holds(Small, 3000, 8));
    Free(Small);
    const FWindowsAllocator::FPoolWalk Walk = Alloc.WalkPools();
    EXPECT_EQ(Walk.Pools + Walk.FullPools + Walk.LargeBlocks, 0u);
    EXPECT_EQ(Walk.Faults, 0u);
}

TEST_F(WindowsAllocatorTest, SystemHeapBlocksAreRecognisedAndHandedBack)
{
    // Blocks the system heap handed out before the switch: freeing one goes
    // back to the heap, resizing one moves it into this allocator.
    FMemoryAllocator& Heap = SystemHeapAllocator();
    void* Early = Heap.Allocate(64, u"Early");
    EXPECT_EQ(Info(Early).Kind, EBlockKind::Foreign);
    Free(Early); // the leak checker and the heap's own checks see a proper free

    void* Moved = Heap.Allocate(300, u"Early");
    Fill(Moved, 300, 4);
    void* Grown = Reallocate(Moved, 5000);
    EXPECT_EQ(Info(Grown).Kind, EBlockKind::Pooled);
    EXPECT_TRUE(Holds(Grown, 300, 4));
    Free(Grown);

    void* Shrunk = Reallocate(Heap.Allocate(300, u"Early"), 16);
    EXPECT_EQ(Info(Shrunk).SizeClass, FWindowsAllocator::SizeClassOf(16));
    Free(Shrunk);

    void* ToLarge = std::malloc(200000);
    Fill(ToLarge, 200000, 2);
    void* Large = Reallocate(ToLarge, 300000);
    EXPECT_EQ(Info(Large).Kind, EBlockKind::Large);
    EXPECT_TRUE(Holds(Large, 200000, 2));
    Free(Large);

    EXPECT_EQ(Reallocate(std::malloc(10), 0), nullptr);
}

TEST_F(WindowsAllocatorTest, BlocksAreAlignedToTheLargestPowerOfTwoDividingTheirSize)
{
    std::vector<void*> Blocks;
    for (size_t Size = 1; Size <= 4096; Size += (Size < 256 ? 1 : 37))
    {
        void* Block = Allocate(Size);
        Blocks.push_back(Block);
        const size_t Natural = std::min<size_t>(Size & (~Size + 1), 65536);
        ASSERT_EQ(uintptr_t(Block) % Natural, 0u) << Size;
        if (Size % 8 == 0)
        {
            ASSERT_EQ(uintptr_t(Block) % 8, 0u) << Size;
        }
    }
    for (size_t Size : {size_t(8192), size_t(16384), size_t(32768)})
    {
        void* Block = Allocate(Size);
        Blocks.push_back(Block);
        EXPECT_EQ(uintptr_t(Block) % Size, 0u);
    }
    for (void* Block : Blocks)
        Free(Block);
}

TEST_F(WindowsAllocatorTest, WalkAgreesWithARandomWorkload)
{
    std::mt19937 Random(77);
    std::map<void*, std::pair<size_t, uint8_t>> Live;
    for (int Step = 0; Step < 20000; ++Step)
    {
        const int Action = int(Random() % 10);
        if (Action < 5 || Live.empty())
        {
            const size_t Size = size_t(1) << (Random() % 17);
            const size_t Jitter = Random() % Size;
            void* Block = Allocate(Size + Jitter);
            ASSERT_NE(Block, nullptr);
            ASSERT_EQ(Live.count(Block), 0u);
            Fill(Block, std::min<size_t>(Size + Jitter, 64), uint8_t(Step));
            Live[Block] = {Size + Jitter, uint8_t(Step)};
        }
        else
        {
            auto It = Live.begin();
            std::advance(It, Random() % Live.size());
            ASSERT_TRUE(Holds(It->first, std::min<size_t>(It->second.first, 64), It->second.second));
            if (Action < 8)
            {
                Free(It->first);
                Live.erase(It);
            }
            else
            {
                const size_t NewSize = 1 + Random() % 70000;
                const auto [OldSize, Seed] = It->second;
                void* Resized = Reallocate(It->first, NewSize);
                ASSERT_NE(Resized, nullptr);
                Live.erase(It);
                ASSERT_TRUE(Holds(Resized, std::min<size_t>({OldSize, NewSize, 64}), Seed));
                Fill(Resized, std::min<size_t>(NewSize, 64), Seed);
                Live[Resized] = {NewSize, Seed};
            }
        }
    }
    FWindowsAllocator::FPoolWalk Walk = Alloc.WalkPools();
    uint64_t Pooled = 0;
    uint64_t LargeBytes = 0;
    for (const auto& [Block, Entry] : Live)
    {
        // A large block shrunk in place may hold less than the pool limit.
        if (Info(Block).Kind == EBlockKind::Pooled)
            ++Pooled;
        else
            LargeBytes += Entry.first;
    }
    EXPECT_EQ(Walk.Faults, 0u);
    EXPECT_EQ(Walk.BlocksInUse, Pooled);
    EXPECT_EQ(Walk.LargeBlocks, Live.size() - Pooled);
    EXPECT_EQ(Walk.LargeBytes, LargeBytes);
    Alloc.VerifyPools();
    Alloc.VerifyPoolsLocked();

    for (const auto& [Block, Entry] : Live)
        Free(Block);
    Walk = Alloc.WalkPools();
    EXPECT_EQ(Walk.Pools + Walk.FullPools + Walk.LargeBlocks + Walk.BlocksInUse, 0u);
    EXPECT_EQ(Walk.Faults, 0u);
}

namespace
{
// Overwrites the run record inside a free block, as a stray write would.
#if MG_TEST_ASAN
__attribute__((no_sanitize_address))
#endif
void ScribbleOverFreeBlock(void* Block, uint32_t Length)
{
    auto* Bytes = static_cast<volatile uint8_t*>(Block);
    for (int Byte = 0; Byte < 4; ++Byte)
        Bytes[4 + Byte] = uint8_t(Length >> (8 * Byte));
}
} // namespace

TEST_F(WindowsAllocatorTest, WalkReportsABrokenFreeList)
{
    void* Keep = Allocate(64);
    void* Freed = Allocate(64);
    Free(Freed);
    EXPECT_EQ(Alloc.WalkPools().Faults, 0u);
    ScribbleOverFreeBlock(Freed, 5000); // a run that runs past the pool's end
    EXPECT_GT(Alloc.WalkPools().Faults, 0u);
    ScribbleOverFreeBlock(Freed, 1);
    EXPECT_EQ(Alloc.WalkPools().Faults, 0u);
    Free(Keep);
}

TEST(WindowsAllocatorLimits, RunningOutOfMemoryLeavesEverythingIntact)
{
    // Room for exactly three pools.
    FWindowsAllocator Alloc(3 * FWindowsAllocator::GranuleSize);
    std::vector<void*> Blocks;
    while (void* Block = Alloc.Allocate(32768, u"Test"))
    {
        Fill(Block, 32768, uint8_t(Blocks.size()));
        Blocks.push_back(Block);
        ASSERT_LE(Blocks.size(), 6u);
    }
    EXPECT_EQ(Blocks.size(), 6u);
    const FWindowsAllocator::FPoolWalk Before = Alloc.WalkPools();
    EXPECT_EQ(Alloc.Allocate(100, u"Test"), nullptr);
    const FWindowsAllocator::FPoolWalk After = Alloc.WalkPools();
    EXPECT_EQ(After.FullPools, Before.FullPools);
    EXPECT_EQ(After.Pools, Before.Pools);
    EXPECT_EQ(After.Faults, 0u);

    // A resize that needs a new pool fails and leaves the block as it was.
    EXPECT_EQ(Alloc.Reallocate(Blocks[0], 100, u"Test"), nullptr);
    EXPECT_TRUE(Holds(Blocks[0], 32768, 0));

    // Impossible large requests fail cleanly, also as resizes.
    EXPECT_EQ(Alloc.Allocate(SIZE_MAX - 100, u"Test"), nullptr);
    EXPECT_EQ(Alloc.Allocate(size_t(1) << 52, u"Test"), nullptr);
    EXPECT_EQ(Alloc.Reallocate(Blocks[1], size_t(1) << 52, u"Test"), nullptr);
    EXPECT_TRUE(Holds(Blocks[1], 32768, 1));
    void* Large = Alloc.Allocate(100000, u"Test");
    ASSERT_NE(Large, nullptr);
    Fill(Large, 100000, 6);
    EXPECT_EQ(Alloc.Reallocate(Large, SIZE_MAX / 2, u"Test"), nullptr);
    EXPECT_TRUE(Holds(Large, 100000, 6));
    Alloc.Deallocate(Large);

    // Emptying a pool gives its granule to the next pool of any class.
    Alloc.Deallocate(Blocks[4]);
    Alloc.Deallocate(Blocks[5]);
    void* Small = Alloc.Allocate(100, u"Test");
    ASSERT_NE(Small, nullptr);
    Alloc.Deallocate(Small);
    for (size_t Index = 0; Index < 4; ++Index)
    {
        EXPECT_TRUE(Holds(Blocks[Index], 32768, uint8_t(Index)));
        Alloc.Deallocate(Blocks[Index]);
    }
    EXPECT_EQ(Alloc.WalkPools().Faults, 0u);
    Alloc.ReleaseAllMemory();
}

TEST(WindowsAllocatorLimits, ProcessAllocatorIsStartedAndReservesItsArenaOnFirstUse)
{
    // The process's instance was started by a static initialiser and holds
    // nothing until something allocates from it.
    EXPECT_TRUE(GWindowsAllocator.IsStarted());
    EXPECT_EQ(GSystemPageSize, plat::GetSystemPageSize());

    // A default-sized arena (64 GiB of address space) is only reserved.
    FWindowsAllocator Alloc;
    void* Block = Alloc.Allocate(16, u"Test");
    ASSERT_NE(Block, nullptr);
    EXPECT_EQ(Alloc.DescribeBlock(Block).Kind, FWindowsAllocator::EBlockKind::Pooled);
    Alloc.Deallocate(Block);
    Alloc.ReleaseAllMemory();
}

TEST(WindowsAllocatorRetention, KeepsOnlyTheLatestEmptiedGranules)
{
    // Two granules may keep their pages; a third emptied pool pushes the
    // oldest kept one out, and new pools take the latest kept granule first.
    FWindowsAllocator Alloc(TestArena, 2);
    void* Blocks[4];
    for (int Class = 0; Class < 4; ++Class)
        Blocks[Class] = Alloc.Allocate(FWindowsAllocator::BlockSizeOfClass(uint32_t(40 + Class)), u"Test");
    const FWindowsAllocator::FBlockInfo Last = Alloc.DescribeBlock(Blocks[3]);
    for (void* Block : Blocks)
        Alloc.Deallocate(Block);
    FWindowsAllocator::FPoolWalk Walk = Alloc.WalkPools();
    EXPECT_EQ(Walk.Faults, 0u);
    EXPECT_EQ(Walk.RetainedGranules, 2u);
    EXPECT_EQ(Walk.FreeGranules, 2u);

    void* Reused = Alloc.Allocate(24, u"Test");
    EXPECT_EQ(Alloc.DescribeBlock(Reused).PoolBase, Last.PoolBase);
    Walk = Alloc.WalkPools();
    EXPECT_EQ(Walk.RetainedGranules, 1u);
    EXPECT_EQ(Walk.Faults, 0u);
    Alloc.Deallocate(Reused);

    // Without retention every emptied granule returns its pages at once.
    FWindowsAllocator Plain(TestArena);
    Plain.Deallocate(Plain.Allocate(24, u"Test"));
    Walk = Plain.WalkPools();
    EXPECT_EQ(Walk.RetainedGranules, 0u);
    EXPECT_EQ(Walk.FreeGranules, 1u);
    Plain.ReleaseAllMemory();
    Alloc.ReleaseAllMemory();
}

TEST(WindowsAllocatorThreads, ManyThreadsAllocateResizeAndFreeEachOthersBlocks)
{
    FWindowsAllocator Alloc(TestArena);
    constexpr int Threads = 8;
    constexpr int Steps = 20000;
    // Blocks handed from thread to thread through a shared mailbox.
    std::atomic<void*> Mailbox[64] = {};
    std::atomic<int> Bad{0};

    // Each block starts with its size and is filled with its owner's id.
    auto Stamp = [](void* Block, uint32_t Size, int Id)
    {
        std::memset(Block, Id, std::min<uint32_t>(Size, 256));
        std::memcpy(Block, &Size, sizeof(Size));
    };
    auto Intact = [](const void* Block, uint32_t Size, int Id)
    {
        uint32_t Stored = 0;
        std::memcpy(&Stored, Block, sizeof(Stored));
        return Stored == Size && static_cast<const uint8_t*>(Block)[std::min<uint32_t>(Size, 256) - 1] == uint8_t(Id);
    };

    auto Worker = [&](int Id)
    {
        std::mt19937 Random(uint32_t(Id) * 7919u);
        std::vector<std::pair<void*, uint32_t>> Mine;
        for (int Step = 0; Step < Steps; ++Step)
        {
            const uint32_t Pick = Random();
            // Grow the working set to about 300 blocks, then hold it there.
            if (Mine.empty() || (Mine.size() < 300 ? Pick % 4 != 0 : Pick % 3 == 0))
            {
                uint32_t Size = 8u << (Random() % 13);
                Size += Random() % Size;
                if ((Pick >> 4) % 97 == 0)
                    Size += 40000; // now and then a large block
                void* Block = Alloc.Allocate(Size, u"Thread");
                if (!Block)
                {
                    ++Bad;
                    continue;
                }
                Stamp(Block, Size, Id);
                Mine.emplace_back(Block, Size);
            }
            else
            {
                const size_t Index = Random() % Mine.size();
                const auto [Block, Size] = Mine[Index];
                if (!Intact(Block, Size, Id))
                    ++Bad;
                Mine[Index] = Mine.back();
                Mine.pop_back();
                switch ((Pick >> 8) % 3)
                {
                case 0: Alloc.Deallocate(Block); break;
                case 1:
                    // Leave it for another thread to free; free what was left there.
                    if (void* Previous = Mailbox[(Pick >> 16) % 64].exchange(Block))
                        Alloc.Deallocate(Previous);
                    break;
                default:
                    if (void* Resized = Alloc.Reallocate(Block, Size * 2, u"Thread"))
                    {
                        if (!Intact(Resized, Size, Id))
                            ++Bad;
                        Mine.emplace_back(Resized, Size);
                    }
                    else
                    {
                        ++Bad;
                    }
                    break;
                }
            }
        }
        for (auto& [Block, Size] : Mine)
            Alloc.Deallocate(Block);
    };

    std::vector<std::thread> Pool;
    for (int Id = 0; Id < Threads; ++Id)
        Pool.emplace_back(Worker, Id + 1);
    for (std::thread& Thread : Pool)
        Thread.join();
    for (std::atomic<void*>& Slot : Mailbox)
        Alloc.Deallocate(Slot.exchange(nullptr));

    EXPECT_EQ(Bad.load(), 0);
    const FWindowsAllocator::FPoolWalk Walk = Alloc.WalkPools();
    EXPECT_EQ(Walk.Faults, 0u);
    EXPECT_EQ(Walk.Pools + Walk.FullPools + Walk.LargeBlocks + Walk.BlocksInUse, 0u);
    Alloc.ReleaseAllMemory();
}

#if MG_TEST_ASAN
namespace
{
uint8_t ReadByte(const void* Block, size_t Offset)
{
    return static_cast<const volatile uint8_t*>(Block)[Offset];
}
} // namespace

TEST_F(WindowsAllocatorTest, AddressSanitizerSeesFreedAndOverrunPoolBlocks)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // An unsplit pool of 64-byte blocks hands out its last block, then the one before.
    uint32_t Counter = 0;
    while (SeedNextSplit(99u, Counter, 1024) != 0)
        ++Counter;
    SeedNextSplit(99u, Counter, 1024);
    void* Above = Allocate(64);
    void* Block = Allocate(64);
    ASSERT_EQ(static_cast<uint8_t*>(Above) - static_cast<uint8_t*>(Block), 64);
    Free(Above);
    EXPECT_DEATH(ReadByte(Above, 0), "use-after-poison");
    EXPECT_DEATH(Free(Above), "use-after-poison");
    EXPECT_DEATH(ReadByte(Block, 64), "use-after-poison");
    EXPECT_EQ(ReadByte(Block, 63), ReadByte(Block, 63));
    Free(Block);

    void* Large = Allocate(40000);
    EXPECT_EQ(ReadByte(Large, 39999), 0);
    EXPECT_DEATH(ReadByte(Large, 40000), "use-after-poison");
    Free(Large);
}

namespace
{
// Out of line, so that no copy of the pointer stays in the test's frame.
__attribute__((noinline)) void StoreHeapBlock(void*& Slot)
{
    Slot = std::malloc(48);
}
} // namespace

TEST_F(WindowsAllocatorTest, LeakCheckerFollowsPointersHeldInPoolsAndLargeBlocks)
{
    // System-heap blocks reachable only through this allocator's blocks are
    // not leaks.
    auto** Pooled = static_cast<void**>(Allocate(sizeof(void*) * 4));
    auto** Large = static_cast<void**>(Allocate(100000));
    StoreHeapBlock(Pooled[0]);
    StoreHeapBlock(Large[100]);
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
    std::free(Pooled[0]);
    std::free(Large[100]);
    Free(Pooled);
    Free(Large);
}
#endif
