#include "platform/win32/VirtualMemory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

TEST(VirtualMemory, ReserveCommitDecommitAndRelease)
{
    const size_t Page = plat::GetSystemPageSize();
    ASSERT_GE(Page, 4096u);
    ASSERT_EQ(Page & (Page - 1), 0u);

    constexpr size_t Alignment = size_t(1) << 22;
    auto* Base = static_cast<uint8_t*>(plat::ReserveAddressSpace(3 * plat::AllocationGranularity + 1, Alignment));
    ASSERT_NE(Base, nullptr);
    EXPECT_EQ(uintptr_t(Base) % Alignment, 0u);

    // Four granules were reserved (rounded up); commit the last one.
    uint8_t* Last = Base + 3 * plat::AllocationGranularity;
    ASSERT_TRUE(plat::CommitPages(Last, plat::AllocationGranularity));
    EXPECT_EQ(Last[0], 0);
    std::memset(Last, 0xAB, plat::AllocationGranularity);

    // Discarded pages stay usable; their contents are old bytes or zeros.
    plat::DiscardPages(Last, Page);
    EXPECT_TRUE(Last[0] == 0xAB || Last[0] == 0);
    Last[0] = 1;
    EXPECT_EQ(Last[0], 1);

    // Decommitted pages come back as zeros.
    plat::DecommitPages(Last, plat::AllocationGranularity);
    ASSERT_TRUE(plat::CommitPages(Last, Page));
    EXPECT_EQ(Last[Page - 1], 0);
    plat::ReleaseAddressSpace(Base, 4 * plat::AllocationGranularity);

    // Refusals: nothing to reserve, bad alignments, sizes beyond any space.
    EXPECT_EQ(plat::ReserveAddressSpace(0), nullptr);
    EXPECT_EQ(plat::ReserveAddressSpace(4096, 4096), nullptr);
    EXPECT_EQ(plat::ReserveAddressSpace(4096, 3 * plat::AllocationGranularity), nullptr);
    EXPECT_EQ(plat::ReserveAddressSpace(SIZE_MAX - 10), nullptr);
    EXPECT_EQ(plat::AllocatePages(SIZE_MAX - 10), nullptr);
    EXPECT_EQ(plat::AllocatePages(0), nullptr);
}

TEST(VirtualMemory, AllocatedPagesArePageAlignedAndZero)
{
    const size_t Page = plat::GetSystemPageSize();
    auto* Block = static_cast<uint8_t*>(plat::AllocatePages(Page + 1));
    ASSERT_NE(Block, nullptr);
    EXPECT_EQ(uintptr_t(Block) % Page, 0u);
    EXPECT_EQ(Block[0], 0);
    EXPECT_EQ(Block[2 * Page - 1], 0); // the request was rounded to two pages
    Block[2 * Page - 1] = 7;
    plat::ReleaseAddressSpace(Block, Page + 1);
}
