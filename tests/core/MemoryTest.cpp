/*
 * Checks the null results the system heap allocator gives for zero sizes, and that freeing null is
 * accepted.
 */
#include "core/Memory.h"

#include <gtest/gtest.h>

TEST(SystemHeapAllocator, ZeroSizesGiveNullAndReleaseBlocks)
{
    FMemoryAllocator& Heap = SystemHeapAllocator();
    EXPECT_EQ(Heap.Allocate(0, u"Test"), nullptr);
    void* Block = Heap.Reallocate(nullptr, 16, u"Test");
    ASSERT_NE(Block, nullptr);
    EXPECT_EQ(Heap.Reallocate(Block, 0, u"Test"), nullptr);
    Heap.Deallocate(nullptr);
}
