#include "core/MemoryCache.h"
#include "core/LogOutput.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

class FLineCollector final : public FLogOutput
{
public:
    void WriteWithPrefix(const char16_t*, const char16_t* Text) override { Lines.push_back(Text); }
    void WriteEvent(const char16_t* Text, FName) override { Lines.push_back(Text); }
    std::vector<std::u16string> Lines;
};

struct FItemView
{
    uint64_t Id;
    int64_t Size;
    bool Locked;
};

class MemoryCacheTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        PreviousLog = GLogOutput;
        GLogOutput = &Log;
    }
    void TearDown() override { GLogOutput = PreviousLog; }

    // The items in address order, checking that they tile the memory and
    // that no two free items of one segment touch.
    std::vector<FItemView> Items()
    {
        std::vector<FItemView> Out;
        const uint8_t* Expected = Cache->GetMemory();
        const FMemoryCacheItem* Previous = nullptr;
        for (const FMemoryCacheItem* Item = Cache->GetFirstItem(); Item != Cache->GetEndItem(); Item = Item->LinearNext)
        {
            EXPECT_EQ(Item->LinearPrev, Previous);
            if (Item->Data != Expected)
                ADD_FAILURE() << "gap or overlap before item " << Item->Id;
            if (Previous && Previous->Id == 0 && Item->Id == 0 && Previous->Segment == Item->Segment)
                ADD_FAILURE() << "two free neighbours";
            Out.push_back({Item->Id, Item->GetSize(), Item->IsLocked()});
            Expected = Item->Data + Item->GetSize();
            Previous = Item;
        }
        EXPECT_EQ(Expected, Cache->GetMemory() + Cache->GetMemorySize());
        return Out;
    }

    uint8_t* Create(uint64_t Id, int32_t Size, int32_t Alignment = 1, bool Unlock = true)
    {
        FMemoryCacheItem* Item = nullptr;
        uint8_t* Data = Cache->CreateItem(Id, Item, Size, Alignment);
        if (Data && Unlock)
            Item->Unlock();
        return Data;
    }

    std::unique_ptr<FMemoryCache> Cache = std::make_unique<FMemoryCache>();
    FLineCollector Log;
    FLogOutput* PreviousLog = nullptr;
};

} // namespace

TEST_F(MemoryCacheTest, FirstFrameInitialisesTenKilobytesAndAHundredRecords)
{
    EXPECT_FALSE(Cache->IsInitialised());
    Cache->AdvanceFrame();
    ASSERT_TRUE(Cache->IsInitialised());
    EXPECT_EQ(Cache->GetTime(), 1);
    EXPECT_EQ(Cache->GetMemorySize(), 10240);
    const auto View = Items();
    ASSERT_EQ(View.size(), 1u);
    EXPECT_EQ(View[0].Id, 0u);
    EXPECT_EQ(View[0].Size, 10240);
    EXPECT_EQ(Cache->CountSpareRecords(), 98); // one free item, one end marker
}

TEST_F(MemoryCacheTest, CreatedItemIsLockedAndTheRestStaysFree)
{
    Cache->AdvanceFrame();
    ASSERT_EQ(reinterpret_cast<uintptr_t>(Cache->GetMemory()) % 8, 0u);
    FMemoryCacheItem* Item = nullptr;
    uint8_t* Data = Cache->CreateItem(0x12345678ABull, Item, 292, 8);
    ASSERT_NE(Item, nullptr);
    EXPECT_EQ(Data, Cache->GetMemory());
    EXPECT_EQ(Item->Cost, 292 + MemoryCacheLockCost);
    const auto View = Items();
    ASSERT_EQ(View.size(), 2u);
    EXPECT_EQ(View[0].Id, 0x12345678ABull);
    EXPECT_EQ(View[0].Size, 292);
    EXPECT_TRUE(View[0].Locked);
    EXPECT_EQ(View[1].Id, 0u);
    EXPECT_EQ(View[1].Size, 9948);

    // The item used last is found again with a second lock.
    FMemoryCacheItem* Again = nullptr;
    EXPECT_EQ(Cache->Lookup(0x12345678ABull, Again, 8), Data);
    EXPECT_EQ(Again, Item);
    EXPECT_EQ(Item->Cost, 292 + 2 * MemoryCacheLockCost);

    // Another frame: found through the hash, by all 64 bits of the id.
    Item->Unlock();
    Item->Unlock();
    Cache->AdvanceFrame();
    EXPECT_EQ(Cache->Lookup(0x12345678ABull, Again), Data);
    EXPECT_EQ(Again, Item);
    EXPECT_EQ(Cache->Lookup(0x99345678ABull, Again), nullptr); // same low word
    EXPECT_EQ(Again, nullptr);
    EXPECT_EQ(Cache->Lookup(0, Again), nullptr);
}

TEST_F(MemoryCacheTest, ListingShowsLockedEmptyFreshAndStaleItems)
{
    Cache->AdvanceFrame();
    Create(0x101, 100);                      // unlocked, made this frame
    Create(0x2A2, 200, 1, /*Unlock*/ false); // locked
    Cache->AdvanceFrame();
    Create(0x3C3, 300); // fresh in the new frame
    Log.Lines.clear();
    FLineCollector Out;
    EXPECT_TRUE(Cache->HandleCommand(u"DUMPCACHE", &Out));
    EXPECT_FALSE(Cache->HandleCommand(u"DUMPCACHES", &Out));
    EXPECT_FALSE(Cache->HandleCommand(u"FLUSH", &Out));
    const std::vector<std::u16string> Expected = {u"01 [100]: Stale", u"A2 [200]: Locked", u"C3 [300]: Fresh",
                                                  u"00 [9640]: Empty"};
    EXPECT_EQ(Out.Lines, Expected);
    // Without a device the listing goes to the log.
    EXPECT_TRUE(Cache->HandleCommand(u"  dumpcache", nullptr));
    EXPECT_EQ(Log.Lines, Expected);
}

TEST_F(MemoryCacheTest, ItemsNotUsedInAFrameAgeByAThirtySecond)
{
    Cache->AdvanceFrame();
    FMemoryCacheItem* Used = nullptr;
    FMemoryCacheItem* Idle = nullptr;
    FMemoryCacheItem* Held = nullptr;
    Cache->CreateItem(1, Used, 3200);
    Cache->CreateItem(2, Idle, 3200);
    Cache->CreateItem(3, Held, 1000);
    Used->Unlock();
    Idle->Unlock();
    Cache->AdvanceFrame(); // both were made in the frame that ended: no change
    EXPECT_EQ(Used->Cost, 3200);
    EXPECT_EQ(Idle->Cost, 3200);

    FMemoryCacheItem* Found = nullptr;
    Cache->Lookup(1, Found);
    Found->Unlock();
    Cache->AdvanceFrame();
    EXPECT_EQ(Used->Cost, 3200);
    EXPECT_EQ(Idle->Cost, 3100);
    // A lock held across frames is not eaten into by ageing.
    EXPECT_EQ(Held->Cost, 1000 + MemoryCacheLockCost);

    // Past 65,536 frames an item used in the frame still counts as used.
    for (int32_t F = 0; F < 70000; ++F)
        Cache->AdvanceFrame();
    const int32_t Before = Used->Cost;
    Cache->Lookup(1, Found);
    Found->Unlock();
    Cache->AdvanceFrame();
    EXPECT_EQ(Used->Cost, Before);
    Held->Unlock();
}

TEST_F(MemoryCacheTest, NewItemsEvictTheCheapestRunOfItems)
{
    Cache->AdvanceFrame();
    for (uint64_t Id = 1; Id <= 5; ++Id)
        ASSERT_NE(Create(Id, 2048), nullptr);
    EXPECT_EQ(Items().size(), 5u);
    // Item 3 goes stale; the others are used every frame.
    for (int32_t F = 0; F < 10; ++F)
    {
        Cache->AdvanceFrame();
        for (uint64_t Id : {1, 2, 4, 5})
        {
            FMemoryCacheItem* Item = nullptr;
            Cache->Lookup(Id, Item);
            Item->Unlock();
        }
    }
    FMemoryCacheItem* Item = nullptr;
    uint8_t* Data = Cache->CreateItem(6, Item, 1000);
    ASSERT_NE(Data, nullptr);
    EXPECT_EQ(Data, Cache->GetMemory() + 2 * 2048);
    FMemoryCacheItem* Gone = nullptr;
    EXPECT_EQ(Cache->Lookup(3, Gone), nullptr);
    const auto View = Items();
    ASSERT_EQ(View.size(), 6u);
    EXPECT_EQ(View[2].Id, 6u);
    EXPECT_EQ(View[2].Size, 1000);
    EXPECT_EQ(View[3].Id, 0u);
    EXPECT_EQ(View[3].Size, 1048);
}

TEST_F(MemoryCacheTest, FullCacheRefusesWithANullItem)
{
    Cache->AdvanceFrame();
    FMemoryCacheItem* Whole = nullptr;
    ASSERT_NE(Cache->CreateItem(7, Whole, 10240), nullptr);
    Log.Lines.clear();

    FMemoryCacheItem* Item = reinterpret_cast<FMemoryCacheItem*>(1);
    EXPECT_EQ(Cache->CreateItem(8, Item, 16), nullptr);
    EXPECT_EQ(Item, nullptr);
    // The listing went to the log.
    ASSERT_EQ(Log.Lines.size(), 2u);
    EXPECT_EQ(Log.Lines[1], u"07 [10240]: Locked");

    // Too large for the cache at all, or nonsense requests.
    Whole->Unlock();
    EXPECT_EQ(Cache->CreateItem(9, Item, 10241), nullptr);
    EXPECT_EQ(Cache->CreateItem(0, Item, 16), nullptr);
    EXPECT_EQ(Cache->CreateItem(9, Item, -1), nullptr);
    // Once unlocked the space can be taken.
    EXPECT_NE(Cache->CreateItem(9, Item, 16), nullptr);
    EXPECT_EQ(Cache->Lookup(7, Item), nullptr);

    // An uninitialised cache creates nothing.
    FMemoryCache Fresh;
    EXPECT_EQ(Fresh.CreateItem(1, Item, 16), nullptr);
    EXPECT_EQ(Fresh.Lookup(1, Item), nullptr);
    Fresh.DropItems();
}

TEST_F(MemoryCacheTest, DroppingItemsFreesThemAndMergesFreeSpace)
{
    Cache->AdvanceFrame();
    Create(0x100000001ull, 1000);
    Create(0x200000002ull, 1000);
    Create(0x300000003ull, 1000);
    Create(0x400000013ull, 1000, 1, /*Unlock*/ false);
    Create(0x500000005ull, 1000);

    // Exactly one item.
    Cache->DropItems(0x200000002ull, 0xFFFFFFFF);
    FMemoryCacheItem* Item = nullptr;
    EXPECT_EQ(Cache->Lookup(0x200000002ull, Item), nullptr);
    EXPECT_NE(Cache->Lookup(0x100000001ull, Item), nullptr);
    Item->Unlock();
    // Freeing the item between two free ones leaves one free item.
    Cache->DropItems(0x100000001ull, 0xFFFFFFFF);
    auto View = Items();
    ASSERT_EQ(View.size(), 5u);
    EXPECT_EQ(View[0].Id, 0u);
    EXPECT_EQ(View[0].Size, 2000);

    // By the low id word under a mask: 3 and 0x13 match 0xF; 0x13 is locked.
    Cache->DropItems(0x3, 0xF);
    View = Items();
    ASSERT_EQ(View.size(), 4u);
    EXPECT_EQ(View[0].Size, 3000);
    EXPECT_EQ(View[1].Id, 0x400000013ull);

    // Everything that is not locked.
    Cache->DropItems();
    View = Items();
    ASSERT_EQ(View.size(), 3u);
    EXPECT_EQ(View[0].Id, 0u);
    EXPECT_EQ(View[1].Id, 0x400000013ull);
    EXPECT_EQ(View[2].Id, 0u);
    EXPECT_EQ(View[2].Size, 10240 - 4000);

    // A locked item dropped by id keeps its memory until it is flushed again.
    Cache->DropItems(0x400000013ull, 0xFFFFFFFF);
    EXPECT_EQ(Cache->Lookup(0x400000013ull, Item), nullptr);
    EXPECT_EQ(Items().size(), 3u);
    Cache->GetFirstItem()->LinearNext->Unlock();
    Cache->DropItems();
    View = Items();
    ASSERT_EQ(View.size(), 1u);
    EXPECT_EQ(View[0].Size, 10240);
    EXPECT_EQ(Cache->CountSpareRecords(), 98);
}

TEST_F(MemoryCacheTest, SegmentsKeepItemsApartAndAlignmentGapsBecomeFree)
{
    // Memory of our own, 16 bytes past a 1 KiB boundary.
    alignas(1024) static uint8_t Block[5 * 1024];
    ASSERT_TRUE(Cache->Setup(Block + 16, 4096, 20, 1024));
    auto View = Items();
    ASSERT_EQ(View.size(), 4u);
    for (const FItemView& Item : View)
        EXPECT_EQ(Item.Size, 1024);

    FMemoryCacheItem* Item = nullptr;
    EXPECT_EQ(Cache->CreateItem(1, Item, 1025), nullptr); // no segment holds it
    // Aligned to 512, the item starts 496 bytes into segment 0: that gap
    // becomes free space before it.
    uint8_t* Data = Cache->CreateItem(2, Item, 500, 512);
    EXPECT_EQ(Data, Block + 512);
    ASSERT_NE(Item, nullptr);
    EXPECT_EQ(Item->Data, Data);
    Item->Unlock();
    // Segment 0 has no room left for another; segment 1 takes it.
    Data = Cache->CreateItem(3, Item, 500, 512);
    EXPECT_EQ(Data, Block + 1536);
    Item->Unlock();
    View = Items();
    const std::vector<std::pair<uint64_t, int64_t>> Expected = {{0, 496}, {2, 500}, {0, 28},   {0, 496},
                                                                {3, 500}, {0, 28},  {0, 1024}, {0, 1024}};
    ASSERT_EQ(View.size(), Expected.size());
    for (size_t I = 0; I < Expected.size(); ++I)
    {
        EXPECT_EQ(View[I].Id, Expected[I].first) << I;
        EXPECT_EQ(View[I].Size, Expected[I].second) << I;
    }
    // A small alignment gap stays inside the item.
    Cache->DropItems();
    Data = Cache->CreateItem(4, Item, 100, 256);
    EXPECT_EQ(Data, Block + 256);
    EXPECT_EQ(Item->Data, Block + 16);
}

TEST_F(MemoryCacheTest, SafetyPadStaysInsideTheItem)
{
    Cache->AdvanceFrame();
    FMemoryCacheItem* Item = nullptr;
    ASSERT_NE(Cache->CreateItem(1, Item, 100, 1, 28), nullptr);
    EXPECT_EQ(Item->GetSize(), 128);
    EXPECT_EQ(Item->Cost, 100 + MemoryCacheLockCost);
}

TEST_F(MemoryCacheTest, SetupRefusesSizesItCannotHold)
{
    EXPECT_FALSE(Cache->Setup(nullptr, 0, 100));
    EXPECT_FALSE(Cache->Setup(nullptr, 4096, 4, 1024));     // 4 segments need 5 records
    EXPECT_FALSE(Cache->Setup(nullptr, 300 * 16, 400, 16)); // more than 255 segments
    EXPECT_FALSE(Cache->IsInitialised());
    EXPECT_TRUE(Cache->Setup(nullptr, 4096, 5, 1024));
    EXPECT_EQ(Cache->CountSpareRecords(), 0);
    // With no spare record the rest of the window stays inside the item.
    FMemoryCacheItem* Item = nullptr;
    ASSERT_NE(Cache->CreateItem(1, Item, 10), nullptr);
    EXPECT_EQ(Item->GetSize(), 1024);
    // Set up again: the first set-up is released.
    EXPECT_TRUE(Cache->Setup(nullptr, 2048, 10));
    EXPECT_EQ(Items().size(), 1u);
    Cache->Exit();
    EXPECT_FALSE(Cache->IsInitialised());
}
