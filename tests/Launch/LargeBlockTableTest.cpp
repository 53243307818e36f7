/*
 * Runs a random mix of inserts, removals and lookups on a large-block table and checks it against
 * a std::map that holds the same records. Each insert comes after a reservation, and each removal
 * takes the record pointer that a lookup has just returned. The fixed seed gives the generator the
 * same draws on each run.
 */
#include "Launch/LargeBlockTable.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

TEST(LargeBlockTable, FindsEveryRecordThroughGrowthAndRemovals)
{
    FLargeBlockTable Table;
    EXPECT_EQ(Table.Find(reinterpret_cast<void*>(0x10000)), nullptr);
    EXPECT_EQ(Table.Find(nullptr), nullptr);

    std::map<uintptr_t, size_t> Expected;
    std::mt19937_64 Random(5);
    for (int Step = 0; Step < 20000; ++Step)
    {
        // About two steps in three try an insert, so the table tends to grow while removals keep
        // opening gaps in it.
        if (Expected.empty() || Random() % 3 != 0)
        {
            // Page addresses that crowd into few home slots, so chains wrap.
            const uintptr_t Address = ((Random() % 4096) + 1) << 12 | (uintptr_t(Random() % 4) << 40);
            if (Expected.count(Address))
                continue;
            ASSERT_TRUE(Table.ReserveOne());
            Table.Insert(FLargeBlock{Address, size_t(Step), size_t(Step) * 2});
            Expected[Address] = size_t(Step);
        }
        else
        {
            auto It = Expected.begin();
            std::advance(It, Random() % Expected.size());
            FLargeBlock* Record = Table.Find(reinterpret_cast<void*>(It->first));
            ASSERT_NE(Record, nullptr);
            Table.Remove(Record);
            Expected.erase(It);
        }
        if (Step % 1000 == 0)
        {
            for (const auto& [Address, Bytes] : Expected)
            {
                const FLargeBlock* Record = Table.Find(reinterpret_cast<void*>(Address));
                ASSERT_NE(Record, nullptr);
                ASSERT_EQ(Record->Bytes, Bytes);
            }
        }
    }
    EXPECT_EQ(Table.Count(), Expected.size());
    size_t Visited = 0;
    Table.ForEach([&](const FLargeBlock& Block) { Visited += Expected.count(Block.Address); });
    EXPECT_EQ(Visited, Expected.size());
    // Inserted page numbers run from 1 to 4096, so page 0x7777 (30583) was never in the table.
    EXPECT_EQ(Table.Find(reinterpret_cast<void*>(uintptr_t(0x7777) << 12)), nullptr);
    Table.ReleaseStorage();
    EXPECT_EQ(Table.Count(), 0u);
}
