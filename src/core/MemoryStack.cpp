/*
 * Supplies the stack's out-of-line parts: the slow path of an allocation, chunk handling and the
 * two global stacks. A request that does not fit the top chunk pushes another one, and restoring a
 * mark pops chunks onto the spare list for reuse. Live and spare chunks are linked through the
 * same Next field, so a chunk is on one list at a time.
 */
#include "core/MemoryStack.h"

#include "core/Array.h"
#include "core/Memory.h"

#include <new>

uint8_t* FMemoryStack::AllocateAlignedSlow(size_t Bytes, size_t Align)
{
    // Align extra bytes, so the block fits whatever the alignment of the new
    // chunk's data.
    AllocateChunk(Bytes + Align);
    const uintptr_t Result = (uintptr_t(Top) + (Align - 1)) & ~uintptr_t(Align - 1);
    Top = reinterpret_cast<uint8_t*>(Result + Bytes);
    return reinterpret_cast<uint8_t*>(Result);
}

uint8_t* FMemoryStack::AllocateChunk(size_t MinSize)
{
    FMemChunk* Chunk = nullptr;
    // Link addresses the pointer that leads to the chunk, so the first spare and a later one are
    // unlinked the same way.
    for (FMemChunk** Link = &SpareChunks; *Link; Link = &(*Link)->Next)
        if ((*Link)->DataSize >= MinSize)
        {
            Chunk = *Link;
            *Link = Chunk->Next;
            break;
        }
    if (!Chunk)
    {
        // With the default of 65536 and a 16-byte header this gives 65520 data bytes; a request
        // for 100000 gets a chunk of exactly that size.
        const size_t DefaultData =
            size_t(DefaultChunkSize) > sizeof(FMemChunk) ? size_t(DefaultChunkSize) - sizeof(FMemChunk) : 0;
        const size_t DataSize = MinSize > DefaultData ? MinSize : DefaultData;
        const size_t Bytes = DataSize + sizeof(FMemChunk);
        // The sum is not greater than DataSize only if it wrapped around; such a request takes the
        // out-of-memory path.
        void* Block = Bytes > DataSize ? AllocateMemory(Bytes, u"MemChunk") : nullptr;
        if (!Block)
            ArrayOutOfMemory(Bytes);
        Chunk = new (Block) FMemChunk{nullptr, DataSize};
    }
    Chunk->Next = TopChunk;
    TopChunk = Chunk;
    Top = Chunk->Data();
    End = Top + Chunk->DataSize;
    return Top;
}

void FMemoryStack::ReleaseTo(FMemChunk* Chunk)
{
    while (TopChunk != Chunk && TopChunk)
    {
        FMemChunk* Popped = TopChunk;
        TopChunk = Popped->Next;
        Popped->Next = SpareChunks;
        SpareChunks = Popped;
    }
    if (TopChunk)
    {
        // The fill level of an uncovered chunk is not stored, so Top goes to its start;
        // RestoreMark must set it afterwards.
        Top = TopChunk->Data();
        End = Top + TopChunk->DataSize;
    }
    else
    {
        Top = End = nullptr;
    }
}

void FMemoryStack::RestoreMark(const FMemoryStackMark& Mark)
{
    if (Mark.TopChunk != TopChunk)
        ReleaseTo(Mark.TopChunk);
    Top = Mark.Top;
}

void FMemoryStack::ReleaseAll()
{
    // Live chunks join the spares first, so the one loop below frees them all.
    ReleaseTo(nullptr);
    while (SpareChunks)
    {
        FMemChunk* Chunk = SpareChunks;
        SpareChunks = Chunk->Next;
        FreeMemory(Chunk);
    }
}

void FMemoryStack::Init(int32_t InDefaultChunkSize)
{
    ReleaseAll();
    DefaultChunkSize = InDefaultChunkSize;
}

namespace
{
// Never destroyed: the stacks may be used until the very end of the process,
// and their chunks are released by the core's shut-down, not by static
// destruction.
template <class T>
union TNeverDestroyed
{
    constexpr TNeverDestroyed() : Value() {}
    ~TNeverDestroyed() {}
    T Value;
};
constinit TNeverDestroyed<FMemoryStack> GCoreStackStorage;
constinit TNeverDestroyed<FMemoryStack> GEngineStackStorage;
} // namespace

constinit FMemoryStack& GMemoryStack = GCoreStackStorage.Value;
constinit FMemoryStack& GEngineMemoryStack = GEngineStackStorage.Value;
