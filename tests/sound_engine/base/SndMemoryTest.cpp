/*
 * Exercises the sound memory functions, objects allocated through CRivoAllocator, and the two
 * linked lists. Nearly every test compares the live block count with the one at its start, which
 * shows both leaks and blocks released too early. Refused allocations are forced with
 * FailAllocationsAfter(0) and ended with -1.
 */
#include "sound_engine/SoundTestSupport.h"

#include "sound_engine/base/SndLists.h"
#include "sound_engine/base/SndMemory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{

// Mirrors the header stored directly in front of an aligned block. Order and types must match what
// the allocator writes, or the checks read the wrong bytes.
struct FAlignedHeaderView
{
    size_t Size;
    void* Raw;
};

FAlignedHeaderView HeaderOf(void* Block)
{
    FAlignedHeaderView View;
    // Copied out byte by byte, so the read needs no assumption about the header's alignment.
    std::memcpy(&View, static_cast<char*>(Block) - sizeof(View), sizeof(View));
    return View;
}

// Inherits its operator new and delete from CRivoAllocator, and counts constructor runs to show
// whether a refused allocation still constructs.
struct FCountedObject : CRivoAllocator
{
    static int Constructed;
    FCountedObject() { ++Constructed; }
    int Value = 7;
};
int FCountedObject::Constructed = 0;

} // namespace

TEST(SndMemory, AlignedBlocksKeepTheirSizeAndRawBlockInFrontAndStayAligned)
{
    const int64_t Before = SndTest::LiveBlocks();
    EXPECT_EQ(SND_fn_pvMallocSndAligned(0, 32), nullptr);
    EXPECT_EQ(SndTest::LiveBlocks(), Before); // the hook is not even asked

    // Alignment 4 is below the guaranteed 16 and shows that the lower bound still holds, while
    // 4096 needs far more padding than the header.
    for (size_t Alignment : {4, 16, 32, 64, 4096})
    {
        SCOPED_TRACE(Alignment);
        void* Block = SND_fn_pvMallocSndAligned(100, Alignment);
        ASSERT_NE(Block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(Block) % Alignment, 0u);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(Block) % 16, 0u); // the header never breaks 16-byte alignment
        const FAlignedHeaderView Header = HeaderOf(Block);
        EXPECT_EQ(Header.Size, 100u);
        // The distance must be at least the header's size, otherwise the header would lie before
        // the start of the raw block.
        EXPECT_GE(static_cast<char*>(Block) - static_cast<char*>(Header.Raw), ptrdiff_t(sizeof(Header)));
        std::memset(Block, 0xAB, 100); // the whole block is usable
        SND_fn_vFreeSndAligned(Block, Alignment);
    }
    EXPECT_EQ(SndTest::LiveBlocks(), Before);
}

TEST(SndMemory, AlignedReallocationCopiesTheSmallerSizeAndAlwaysReleasesTheOldBlock)
{
    const int64_t Before = SndTest::LiveBlocks();
    auto* Block = static_cast<uint8_t*>(SND_fn_pvMallocSndAligned(64, 32));
    ASSERT_NE(Block, nullptr);
    for (int Index = 0; Index < 64; ++Index)
        Block[Index] = uint8_t(Index);

    auto* Larger = static_cast<uint8_t*>(SND_fn_pvReAllocSndAligned(Block, 200, 32));
    ASSERT_NE(Larger, nullptr);
    // Only the 64 copied bytes are compared, since nothing has written the rest of the 200.
    for (int Index = 0; Index < 64; ++Index)
        EXPECT_EQ(Larger[Index], Index);
    auto* Smaller = static_cast<uint8_t*>(SND_fn_pvReAllocSndAligned(Larger, 10, 32));
    ASSERT_NE(Smaller, nullptr);
    EXPECT_EQ(HeaderOf(Smaller).Size, 10u);
    EXPECT_EQ(Smaller[9], 9);
    // Two reallocations leave one block, so each released the block it replaced.
    EXPECT_EQ(SndTest::LiveBlocks(), Before + 1);

    // The new block cannot be had: the old one is gone all the same.
    SndTest::FailAllocationsAfter(0);
    // Standard realloc keeps the old block when it fails. This one does not, so a caller must
    // neither use nor free the old pointer after a null answer.
    EXPECT_EQ(SND_fn_pvReAllocSndAligned(Smaller, 500, 32), nullptr);
    SndTest::FailAllocationsAfter(-1);
    EXPECT_EQ(SndTest::LiveBlocks(), Before);

    void* Again = SND_fn_pvMallocSndAligned(8, 32);
    EXPECT_EQ(SND_fn_pvReAllocSndAligned(Again, 0, 32), nullptr); // size 0 releases
    EXPECT_EQ(SND_fn_pvReAllocSndAligned(nullptr, 0, 32), nullptr);
    EXPECT_EQ(SndTest::LiveBlocks(), Before);
}

TEST(SndMemory, CopyAndFillTouchExactlyTheCountGiven)
{
    // The counts sit on and around 16, where a copy working in larger units would go wrong at its
    // tail: 33 is two sixteens and one byte.
    for (int32_t Count : {0, 1, 15, 16, 17, 33})
    {
        SCOPED_TRACE(Count);
        std::vector<uint8_t> Source = SndTest::VariedBytes(48, uint32_t(Count));
        // The filler shows any byte written past the count.
        std::vector<uint8_t> Target(48, 0xEE);
        SND_fn_vMemCopySnd(Target.data(), Source.data(), Count);
        for (int32_t Index = 0; Index < 48; ++Index)
            EXPECT_EQ(Target[size_t(Index)], Index < Count ? Source[size_t(Index)] : 0xEE);

        std::vector<uint8_t> Filled(48, 0x11);
        // As with memset, 0x1234 fills with 0x34.
        SND_fn_vMemsetSnd(Filled.data(), 0x1234, Count); // the low byte only
        for (int32_t Index = 0; Index < 48; ++Index)
            EXPECT_EQ(Filled[size_t(Index)], Index < Count ? 0x34 : 0x11);
    }
    uint8_t Untouched[4] = {1, 2, 3, 4};
    // Turned into an unsigned size, -5 would become an enormous count.
    SND_fn_vMemCopySnd(Untouched, "zzzz", -5); // a negative count copies nothing
    EXPECT_EQ(Untouched[0], 1);

    char Overlap[] = "abcdefgh";
    // Moves "abcde" two places up over itself. A plain forward copy would reread bytes it had just
    // written and give "abababah".
    SND_fn_vMemMoveSnd(Overlap + 2, Overlap, 5);
    EXPECT_STREQ(Overlap, "ababcdeh");
}

TEST(SndMemory, EngineObjectsComeFromTheHooksAndAFailedBlockConstructsNothing)
{
    const int64_t Before = SndTest::LiveBlocks();
    // The counter is static and keeps its value between runs, so it starts again from zero here.
    FCountedObject::Constructed = 0;
    auto* Object = new FCountedObject();
    ASSERT_NE(Object, nullptr);
    EXPECT_EQ(SndTest::LiveBlocks(), Before + 1);
    delete Object;
    EXPECT_EQ(SndTest::LiveBlocks(), Before);

    SndTest::FailAllocationsAfter(0);
    // The constructor is skipped on null only because the class's operator new is declared not to
    // throw. Without that, the language lets the constructor run on a null pointer.
    FCountedObject* Refused = new FCountedObject();
    SndTest::FailAllocationsAfter(-1);
    EXPECT_EQ(Refused, nullptr);
    EXPECT_EQ(FCountedObject::Constructed, 1);
}

TEST(SndMemory, TheMemoryCheckPassesOnProcessorsWithMmx)
{
    SndTest::FReportRecorder Reports;
    // The ready flag follows the pair of calls: set by the first, cleared by the second.
    EXPECT_TRUE(SND_fn_bInitMallocSnd());
    EXPECT_TRUE(SndIsMemoryReady());
    SND_fn_vDesInitMallocSnd();
    EXPECT_FALSE(SndIsMemoryReady());
    EXPECT_TRUE(Reports.Reports().empty());
}

TEST(SndMemory, ListsCountOnlyTheNodesTheyGotAndUnlinkInAnyOrder)
{
    const int64_t Before = SndTest::LiveBlocks();
    {
        SndPtrList List;
        int Values[4] = {10, 20, 30, 40};
        SndPtrNode* Nodes[4];
        for (int Index = 0; Index < 4; ++Index)
            Nodes[Index] = List.Append(&Values[Index]);
        EXPECT_EQ(List.Count, 4u);
        // The list goes from 10 20 30 40 to 20 30 40, then 20 30, then 30, so head, tail and a
        // head with one neighbour are each unlinked.
        List.Remove(Nodes[0]); // first
        List.Remove(Nodes[3]); // last
        List.Remove(Nodes[1]); // only-but-one
        ASSERT_EQ(List.Count, 1u);
        EXPECT_EQ(List.Head, Nodes[2]);
        EXPECT_EQ(List.Tail, Nodes[2]);
        // A node holds the caller's pointer, so the value is read from Values itself.
        EXPECT_EQ(*static_cast<int*>(List.Head->Data), 30);

        SndTest::FailAllocationsAfter(0);
        // The count may rise only once a node exists.
        EXPECT_EQ(List.NewNode(nullptr, nullptr), nullptr);
        SndTest::FailAllocationsAfter(-1);
        EXPECT_EQ(List.Count, 1u);

        SndPairList Pairs;
        int A = 1, B = 2;
        SndPairNode* Node = Pairs.Append(&A, &B);
        ASSERT_NE(Node, nullptr);
        EXPECT_EQ(Node->First, &A);
        EXPECT_EQ(Node->Second, &B);
        Pairs.Append(&B, &A);
        Pairs.Clear();
        EXPECT_EQ(Pairs.Count, 0u);
        EXPECT_EQ(Pairs.Head, nullptr);
    }
    // List still held one node when the block closed, so its destructor must have released it.
    EXPECT_EQ(SndTest::LiveBlocks(), Before);

    void* Owned = SND_fn_pvMallocSnd(12);
    // Takes the address of the pointer so that it can clear it after the release.
    SndFreeOwnedBlock(&Owned);
    EXPECT_EQ(Owned, nullptr);
    void* Kind4 = SND_fn_pvMallocSnd(12);
    SndFreeBlock(Kind4, 4); // kinds above 3 own nothing here
    EXPECT_EQ(SndTest::LiveBlocks(), Before + 1);
    // The block is still live after kind 4, and kind 2 gives it back.
    SndFreeBlock(Kind4, 2);
    EXPECT_EQ(SndTest::LiveBlocks(), Before);
}
