/*
 * Routes the sound engine's allocations to the installed hooks and builds aligned blocks on top of
 * them. An aligned block carries a header with its requested size and its raw address, which the
 * aligned release and reallocation read back, so plain and aligned blocks must each go to their
 * own release function. The ready flag is set after the processor check and only answers
 * SndIsMemoryReady; the allocation functions do not test it.
 */
#include "sound_engine/base/SndMemory.h"

#include "sound_engine/base/SndError.h"

#include "platform/win32/SystemInfo.h"

#include <atomic>
#include <cstring>

namespace
{

std::atomic<SndAllocateHook> GAllocateHook{nullptr};
std::atomic<SndReallocateHook> GReallocateHook{nullptr};
std::atomic<SndReleaseHook> GReleaseHook{nullptr};
std::atomic<uint32_t> GMemoryReady{0};

// The two header words in front of an aligned block.
struct AlignedHeader
{
    size_t Size;
    void* Raw;
};

AlignedHeader& HeaderOf(void* Block)
{
    return *(static_cast<AlignedHeader*>(Block) - 1);
}

} // namespace

// A block goes to whichever release hook is installed when it is freed, so the hooks should change
// only while no block from the earlier ones is in use.
void SND_SetMemoryHooks(SndAllocateHook Allocate, SndReallocateHook Reallocate, SndReleaseHook Release)
{
    GAllocateHook.store(Allocate);
    GReallocateHook.store(Reallocate);
    GReleaseHook.store(Release);
}

void* SND_fn_pvMallocSnd(size_t Size)
{
    const SndAllocateHook Hook = GAllocateHook.load(std::memory_order_relaxed);
    return Hook ? Hook(Size) : nullptr;
}

void* SND_fn_pvReAllocSnd(void* Block, size_t Size)
{
    const SndReallocateHook Hook = GReallocateHook.load(std::memory_order_relaxed);
    return Hook ? Hook(Block, Size) : nullptr;
}

void SND_fn_vFreeSnd(void* Block)
{
    const SndReleaseHook Hook = GReleaseHook.load(std::memory_order_relaxed);
    if (Hook)
        Hook(Block);
}

void* SND_fn_pvMallocSndAligned(size_t Size, size_t Alignment)
{
    if (Size == 0)
        return nullptr;
    // The alignment in whole 32-bit words, at least one word.
    const size_t Words = Alignment ? ((Alignment - 1) >> 2) + 1 : 1;
    const size_t Step = Words * 4;
    // Compared by subtraction because the sum passed to the allocator could wrap round to a small
    // size.
    if (Size > SIZE_MAX - Step - sizeof(AlignedHeader))
        return nullptr;
    void* Raw = SND_fn_pvMallocSnd(Size + Step + sizeof(AlignedHeader));
    if (!Raw)
        return nullptr;
    const uintptr_t First = reinterpret_cast<uintptr_t>(Raw) + sizeof(AlignedHeader);
    // Rounds up to a multiple of Step; the extra Step bytes in the raw block cover the shift. With
    // 8-byte pointers, Size 100 and Alignment 16, the raw block has 132 bytes. If it starts at
    // 0x1008, First is 0x1018, the block starts at 0x1020 and its header at 0x1010.
    const uintptr_t Aligned = (First + Step - 1) / Step * Step;
    void* Block = reinterpret_cast<void*>(Aligned);
    HeaderOf(Block) = {Size, Raw};
    return Block;
}

void SND_fn_vFreeSndAligned(void* Block, size_t)
{
    if (Block)
        SND_fn_vFreeSnd(HeaderOf(Block).Raw);
}

void* SND_fn_pvReAllocSndAligned(void* Block, size_t Size, size_t Alignment)
{
    if (Size == 0)
    {
        if (Block)
            SND_fn_vFreeSndAligned(Block, Alignment);
        return nullptr;
    }
    // The old block is still held here, so both exist at once while the contents are copied.
    void* Fresh = SND_fn_pvMallocSndAligned(Size, Alignment);
    if (Block)
    {
        if (Fresh)
        {
            const size_t OldSize = HeaderOf(Block).Size;
            // Growing from 64 to 100 bytes copies 64; shrinking to 40 copies 40.
            std::memcpy(Fresh, Block, Size < OldSize ? Size : OldSize);
        }
        // Released also when the new block could not be had: callers rely
        // on the old block being gone either way.
        SND_fn_vFreeSndAligned(Block, Alignment);
    }
    return Fresh;
}

bool SND_fn_bInitMallocSnd()
{
    plat::CpuIdResult Leaf0;
    // The mixing and streaming paths count on the MMX unit's 16-byte moves.
    if (!plat::ReadCpuId(0, Leaf0) || !plat::GetCpuInfo().HasMMX)
    {
        // The unchecked report is used, so it does not depend on SND_fn_vInitErrorSnd having run.
        SND_fn_vDisplayError(SndErrMachineUnsupported, "This game require support for Intel MMX instructions");
        return false;
    }
    GMemoryReady.store(1);
    return true;
}

void SND_fn_vDesInitMallocSnd()
{
    GMemoryReady.store(0);
}

bool SndIsMemoryReady()
{
    return GMemoryReady.load() != 0;
}

void SND_fn_vMemCopySnd(void* Destination, const void* Source, int32_t Count)
{
    // A negative count would turn into a huge size_t, so the sign is tested before the conversion.
    if (Count > 0)
        std::memcpy(Destination, Source, size_t(Count));
}

void SND_fn_vMemMoveSnd(void* Destination, const void* Source, int32_t Count)
{
    if (Count > 0)
        std::memmove(Destination, Source, size_t(Count));
}

void SND_fn_vMemsetSnd(void* Destination, int32_t Value, int32_t Count)
{
    if (Count > 0)
        std::memset(Destination, Value & 0xff, size_t(Count));
}

void* CRivoAllocator::operator new(size_t Size) noexcept
{
    return SND_fn_pvMallocSnd(Size);
}

void* CRivoAllocator::operator new[](size_t Size) noexcept
{
    return SND_fn_pvMallocSnd(Size);
}

void CRivoAllocator::operator delete(void* Block) noexcept
{
    SND_fn_vFreeSnd(Block);
}

void CRivoAllocator::operator delete[](void* Block) noexcept
{
    SND_fn_vFreeSnd(Block);
}

void SndFreeBlock(void* Block, int32_t Kind)
{
    if (Kind >= 0 && Kind <= 3 && Block)
        SND_fn_vFreeSnd(Block);
}

void SndFreeOwnedBlock(void** Holder)
{
    if (Holder && *Holder)
    {
        // Clearing the holder afterwards makes a second call do nothing.
        SND_fn_vFreeSnd(*Holder);
        *Holder = nullptr;
    }
}
