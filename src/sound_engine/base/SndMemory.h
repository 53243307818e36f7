#pragma once
// The sound engine's memory: every block of the engine, of its output layer
// and of its decoders comes from the three hooks the host installs before
// the engine starts; the engine never calls the standard allocator itself.
// Aligned blocks, copies and fills for the mixing and streaming paths, and
// the allocator base whose operators put engine objects in that memory.

#include <cstddef>
#include <cstdint>

using SndAllocateHook = void* (*)(size_t Size);
using SndReallocateHook = void* (*)(void* Block, size_t Size);
using SndReleaseHook = void (*)(void* Block);

// Stores the three hooks, replacing earlier ones; no check. The hooks are
// called from every sound thread at once and must be thread-safe.
void SND_SetMemoryHooks(SndAllocateHook Allocate, SndReallocateHook Reallocate, SndReleaseHook Release);
// The same under the sound engine's own name.
inline void SND_fn_vSetMemoryHooksSnd(SndAllocateHook Allocate, SndReallocateHook Reallocate, SndReleaseHook Release)
{
    SND_SetMemoryHooks(Allocate, Reallocate, Release);
}

// What the hooks answer: null when they fail or none is installed.
void* SND_fn_pvMallocSnd(size_t Size);
void* SND_fn_pvReAllocSnd(void* Block, size_t Size);
// Callers test for null first where the hook may not accept it.
void SND_fn_vFreeSnd(void* Block);

// Aligned blocks (Alignment a power of two). The block is carved from a raw
// block of Size + 4k + 2 header words (4k: the alignment rounded up to whole
// 32-bit words); the word just before the block holds the raw block's
// address and the one before that the requested size. The header words are
// pointer-sized, so 16-byte alignment of the hooks' blocks is kept.
void* SND_fn_pvMallocSndAligned(size_t Size, size_t Alignment);
// Block must not be null; the alignment is not needed.
void SND_fn_vFreeSndAligned(void* Block, size_t Alignment);
// Size 0 releases Block and answers null. Otherwise a new block gets
// min(new size, old size) bytes of the old one; the old block is released
// in every case, also when the new one cannot be had (null, contents gone).
void* SND_fn_pvReAllocSndAligned(void* Block, size_t Size, size_t Alignment);

// True when the processor has the identification instruction and MMX;
// otherwise reports code 5 and answers false. Sets the memory-ready word.
bool SND_fn_bInitMallocSnd();
void SND_fn_vDesInitMallocSnd();
bool SndIsMemoryReady();

// Copies and fills of Count bytes; a count of 0 or below does nothing.
// The copy's areas must not overlap; the move's may.
void SND_fn_vMemCopySnd(void* Destination, const void* Source, int32_t Count);
void SND_fn_vMemMoveSnd(void* Destination, const void* Source, int32_t Count);
// Fills with the low byte of Value.
void SND_fn_vMemsetSnd(void* Destination, int32_t Value, int32_t Count);

// Engine classes that derive from it live in sound engine memory. The
// operators may answer null (no constructor then runs): callers test.
class CRivoAllocator
{
public:
    static void* operator new(size_t Size) noexcept;
    static void* operator new[](size_t Size) noexcept;
    static void operator delete(void* Block) noexcept;
    static void operator delete[](void* Block) noexcept;
    // Placement forms stay usable for objects built in blocks of their own.
    static void* operator new(size_t, void* Place) noexcept { return Place; }
    static void operator delete(void*, void*) noexcept {}
};

// Releases Block (when not null) for the block kinds 0 to 3; other kinds own
// nothing here.
void SndFreeBlock(void* Block, int32_t Kind);
// Releases the block whose address the holder's first member holds, and
// clears it.
void SndFreeOwnedBlock(void** Holder);
