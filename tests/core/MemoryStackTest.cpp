#include "core/MemoryStack.h"

#include "core/RecordingAllocator.h"

#include <gtest/gtest.h>

#include <cstdint>

using MemoryStack = RecordingAllocatorTest;

namespace
{
constexpr size_t ChunkHeader = sizeof(FMemChunk);
constexpr size_t DefaultData = DefaultMemoryStackChunkSize - ChunkHeader;

bool InChunk(const FMemChunk* Chunk, const uint8_t* Block, size_t Bytes)
{
    const uint8_t* Data = reinterpret_cast<const uint8_t*>(Chunk + 1);
    return Block >= Data && Block + Bytes <= Data + Chunk->DataSize;
}
} // namespace

TEST_F(MemoryStack, FirstAllocationMakesOneDefaultChunk)
{
    FMemoryStack Stack;
    EXPECT_EQ(Stack.GetTop(), nullptr);
    uint8_t* Block = Stack.AllocateAligned(1, 16, 16);
    EXPECT_EQ(Recorder.Take(), (FEvents{Alloc(DefaultMemoryStackChunkSize, u"MemChunk")}))
        << "a default chunk occupies exactly the default size";
    ASSERT_NE(Stack.GetTopChunk(), nullptr);
    EXPECT_EQ(Stack.GetTopChunk()->DataSize, DefaultData);
    EXPECT_EQ(uintptr_t(Block) % 16, 0u);
    EXPECT_TRUE(InChunk(Stack.GetTopChunk(), Block, 16));
    EXPECT_EQ(Stack.GetTop(), Block + 16);

    // Later pushes are 8-byte aligned and contiguous.
    double* Values = AllocateOnStack<double>(Stack, 3);
    EXPECT_EQ(uintptr_t(Values) % 8, 0u);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(Values), Block + 16);
    uint8_t* Wide = Stack.AllocateAligned(1, 1, 64);
    EXPECT_EQ(uintptr_t(Wide) % 64, 0u);
    EXPECT_TRUE(Recorder.Take().empty());

    Stack.ReleaseAll();
    EXPECT_EQ(Recorder.Take(), (FEvents{Freed()}));
    EXPECT_EQ(Stack.GetTopChunk(), nullptr);
    EXPECT_EQ(Stack.GetSpareChunks(), nullptr);
}

TEST_F(MemoryStack, LargeBlocksGetAChunkOfTheirOwn)
{
    FMemoryStack Stack;
    uint8_t* Block = Stack.AllocateAligned(100000, 1, 8);
    EXPECT_EQ(Recorder.Take(), (FEvents{Alloc(100000 + 8 + ChunkHeader, u"MemChunk")}));
    EXPECT_EQ(Stack.GetTopChunk()->DataSize, 100008u);
    EXPECT_TRUE(InChunk(Stack.GetTopChunk(), Block, 100000));
}

TEST_F(MemoryStack, RestoringAMarkParksChunksForReuse)
{
    FMemoryStack Stack;
    Stack.AllocateAligned(1, 100, 8);
    FMemoryStackMark Mark(Stack);
    uint8_t* const MarkTop = Stack.GetTop();
    FMemChunk* const First = Stack.GetTopChunk();

    // Two more chunks of their own size.
    Stack.AllocateAligned(1, 70000, 8);
    FMemChunk* const Second = Stack.GetTopChunk();
    Stack.AllocateAligned(1, 70000, 8);
    FMemChunk* const Third = Stack.GetTopChunk();
    EXPECT_NE(Second, First);
    EXPECT_NE(Third, Second);
    EXPECT_EQ(Recorder.Take().size(), 3u);

    Mark.Pop();
    EXPECT_EQ(Stack.GetTopChunk(), First);
    EXPECT_EQ(Stack.GetTop(), MarkTop);
    // Popped from the top down, each to the head of the spare list: the
    // chunk popped last (the older one) heads it.
    EXPECT_EQ(Stack.GetSpareChunks(), Second);
    EXPECT_EQ(Second->Next, Third);

    // A request too large for the rest of the first chunk but fitting either
    // spare chunk takes the head.
    Stack.AllocateAligned(1, 66000, 8);
    EXPECT_EQ(Stack.GetTopChunk(), Second);
    EXPECT_EQ(Stack.GetSpareChunks(), Third);
    EXPECT_TRUE(Recorder.Take().empty());

    // Once the working set is reached, mark, fill, restore makes no allocator calls.
    for (int32_t Round = 0; Round < 10; ++Round)
    {
        if (Round == 1)
            Recorder.Take();
        FMemoryStackMark Inner(Stack);
        for (int32_t I = 0; I < 3; ++I)
            Stack.AllocateAligned(1, 50000, 8);
        Inner.Pop();
    }
    EXPECT_TRUE(Recorder.Take().empty());
}

TEST_F(MemoryStack, SpareChunksAreTakenFirstFit)
{
    FMemoryStack Stack;
    FMemoryStackMark Empty(Stack);
    Stack.AllocateAligned(1, 10, 8);     // a default chunk
    Stack.AllocateAligned(1, 200000, 8); // a big chunk above it
    FMemChunk* const Big = Stack.GetTopChunk();
    Empty.Pop();
    EXPECT_EQ(Stack.GetTop(), nullptr);
    EXPECT_EQ(Stack.GetTopChunk(), nullptr);
    // The default chunk was popped last and heads the spare list.
    ASSERT_NE(Stack.GetSpareChunks(), nullptr);
    EXPECT_EQ(Stack.GetSpareChunks()->DataSize, DefaultData);
    EXPECT_EQ(Stack.GetSpareChunks()->Next, Big);
    Recorder.Take();

    // Too large for the head: the big chunk further down is taken.
    Stack.AllocateAligned(1, 100000, 8);
    EXPECT_EQ(Stack.GetTopChunk(), Big);
    EXPECT_EQ(Stack.GetSpareChunks()->Next, nullptr);
    EXPECT_TRUE(Recorder.Take().empty());
}

TEST_F(MemoryStack, InitStartsOverWithANewChunkSize)
{
    FMemoryStack Stack(4096);
    Stack.AllocateAligned(1, 10, 8);
    EXPECT_EQ(Recorder.Take(), (FEvents{Alloc(4096, u"MemChunk")}));
    Stack.Init(8192);
    EXPECT_EQ(Recorder.Take(), (FEvents{Freed()}));
    Stack.AllocateAligned(1, 10, 8);
    EXPECT_EQ(Recorder.Take(), (FEvents{Alloc(8192, u"MemChunk")}));
}

TEST(MemoryStackGlobals, StartWithoutChunks)
{
    EXPECT_EQ(GMemoryStack.GetDefaultChunkSize(), DefaultMemoryStackChunkSize);
    EXPECT_EQ(GEngineMemoryStack.GetDefaultChunkSize(), DefaultMemoryStackChunkSize);
    EXPECT_NE(&GMemoryStack, &GEngineMemoryStack);
    FMemoryStackMark Mark(GMemoryStack);
    void* Block = GMemoryStack.AllocateAligned(4, 4, 8);
    EXPECT_NE(Block, nullptr);
    Mark.Pop();
    GMemoryStack.ReleaseAll();
    EXPECT_EQ(GMemoryStack.GetTopChunk(), nullptr);
}
