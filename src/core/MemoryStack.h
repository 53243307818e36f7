#pragma once
// Mark-and-release scratch memory. Callers take a mark, allocate any number
// of blocks at the cost of an alignment and an addition, and return to the
// mark, which frees everything allocated since in one step. Memory comes in
// chunks from GAllocator (tag "MemChunk"); popped chunks go to a spare list
// and are reused first-fit, so a stack that has reached its working size
// makes no further allocator calls. Chunks go back to the allocator only in
// ReleaseAll (core shut-down) and the destructor.
//
// No lock: a stack belongs to one thread at a time. Marks nest; restore them
// in reverse order of taking them.

#include <cstddef>
#include <cstdint>

inline constexpr int32_t DefaultMemoryStackChunkSize = 65536;

// One chunk: this header, then DataSize data bytes in the same allocation.
struct FMemChunk
{
    FMemChunk* Next; // the chunk below this one, or the next spare chunk
    size_t DataSize;
    uint8_t* Data() { return reinterpret_cast<uint8_t*>(this + 1); }
};
static_assert(sizeof(FMemChunk) == 16);

class FMemoryStack;

// The state of a stack at one moment: restoring it frees everything
// allocated on the stack since.
struct FMemoryStackMark
{
    FMemoryStackMark() = default;
    explicit FMemoryStackMark(FMemoryStack& InStack);
    // Returns the stack to this mark.
    void Pop();

    FMemoryStack* Stack = nullptr;
    uint8_t* Top = nullptr;
    FMemChunk* TopChunk = nullptr;
};

class FMemoryStack
{
public:
    // DefaultChunkSize is the allocation size of a chunk, header included.
    constexpr explicit FMemoryStack(int32_t InDefaultChunkSize = DefaultMemoryStackChunkSize)
        : DefaultChunkSize(InDefaultChunkSize)
    {
    }
    FMemoryStack(const FMemoryStack&) = delete;
    FMemoryStack& operator=(const FMemoryStack&) = delete;
    ~FMemoryStack() { ReleaseAll(); }

    // Releases every chunk and starts over with the given chunk size.
    void Init(int32_t InDefaultChunkSize);

    // Count * Size bytes aligned to Align (a power of two); not zeroed.
    uint8_t* AllocateAligned(size_t Count, size_t Size, size_t Align)
    {
        const size_t Bytes = Count * Size;
        const uintptr_t Result = (uintptr_t(Top) + (Align - 1)) & ~uintptr_t(Align - 1);
        if (Result + Bytes > uintptr_t(End) || Result < uintptr_t(Top))
            return AllocateAlignedSlow(Bytes, Align);
        Top = reinterpret_cast<uint8_t*>(Result + Bytes);
        return reinterpret_cast<uint8_t*>(Result);
    }
    // Makes a chunk with at least MinSize data bytes the top chunk (a spare
    // one first-fit, else a new one of max(MinSize, default size - header));
    // returns its first data byte.
    uint8_t* AllocateChunk(size_t MinSize);
    // Pops chunks onto the spare list until Chunk is the top chunk (null pops
    // all); top and end then span the whole top chunk.
    void ReleaseTo(FMemChunk* Chunk);
    void RestoreMark(const FMemoryStackMark& Mark);
    // Pops every chunk and returns all of them to the allocator.
    void ReleaseAll();

    int32_t GetDefaultChunkSize() const { return DefaultChunkSize; }
    FMemChunk* GetTopChunk() const { return TopChunk; }
    FMemChunk* GetSpareChunks() const { return SpareChunks; }
    uint8_t* GetTop() const { return Top; }
    uint8_t* GetEnd() const { return End; }

private:
    friend struct FMemoryStackMark;
    uint8_t* AllocateAlignedSlow(size_t Bytes, size_t Align);

    uint8_t* Top = nullptr; // next free byte of the top chunk
    uint8_t* End = nullptr; // one past the last byte of the top chunk
    int32_t DefaultChunkSize;
    FMemChunk* TopChunk = nullptr;
    FMemChunk* SpareChunks = nullptr;
};

inline FMemoryStackMark::FMemoryStackMark(FMemoryStack& InStack)
    : Stack(&InStack), Top(InStack.Top), TopChunk(InStack.TopChunk)
{
}

inline void FMemoryStackMark::Pop()
{
    if (Stack)
        Stack->RestoreMark(*this);
}

// Uninitialised room for Count objects of T, aligned to at least 8 bytes.
template <class T>
T* AllocateOnStack(FMemoryStack& Stack, size_t Count = 1)
{
    constexpr size_t Align = alignof(T) > 8 ? alignof(T) : 8;
    return reinterpret_cast<T*>(Stack.AllocateAligned(Count, sizeof(T), Align));
}

// The core's scratch stack (used by the level tick, rendering, physics, mesh
// and network code) and the engine's own. Both start without chunks; start-up
// sets their chunk size with Init and shut-down frees them with ReleaseAll.
extern FMemoryStack& GMemoryStack;
extern FMemoryStack& GEngineMemoryStack;
