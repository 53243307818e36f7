#include "platform/win32/VirtualMemory.h"

#include <sys/mman.h>
#include <unistd.h>

namespace plat
{

namespace
{
constexpr int AnonymousFlags = MAP_PRIVATE | MAP_ANONYMOUS;

bool IsPowerOfTwo(size_t Value)
{
    return Value != 0 && (Value & (Value - 1)) == 0;
}

// Rounds up to a multiple of a power of two; 0 when the result does not fit.
size_t RoundUp(size_t Value, size_t Multiple)
{
    if (Value > SIZE_MAX - (Multiple - 1))
        return 0;
    return (Value + Multiple - 1) & ~(Multiple - 1);
}
} // namespace

uint32_t GetSystemPageSize()
{
    static const uint32_t PageSize = []
    {
        const long Value = sysconf(_SC_PAGESIZE);
        return Value > 0 ? uint32_t(Value) : 4096u;
    }();
    return PageSize;
}

void* ReserveAddressSpace(size_t Size, size_t Alignment)
{
    if (Size == 0 || !IsPowerOfTwo(Alignment) || Alignment < AllocationGranularity)
        return nullptr;
    Size = RoundUp(Size, AllocationGranularity);
    if (Size == 0 || Size > SIZE_MAX - Alignment)
        return nullptr;
    // Over-reserve by the alignment and trim both ends, so the start lands on
    // the alignment whatever address the system picks.
    const size_t Span = Size + Alignment;
    void* Raw = mmap(nullptr, Span, PROT_NONE, AnonymousFlags | MAP_NORESERVE, -1, 0);
    if (Raw == MAP_FAILED)
        return nullptr;
    const uintptr_t Start = uintptr_t(Raw);
    const uintptr_t Aligned = (Start + Alignment - 1) & ~uintptr_t(Alignment - 1);
    const size_t Head = Aligned - Start;
    const size_t Tail = Span - Head - Size;
    if (Head)
        munmap(Raw, Head);
    if (Tail)
        munmap(reinterpret_cast<void*>(Aligned + Size), Tail);
    return reinterpret_cast<void*>(Aligned);
}

bool CommitPages(void* Address, size_t Size)
{
    if (Size == 0)
        return true;
    return mprotect(Address, Size, PROT_READ | PROT_WRITE) == 0;
}

void DecommitPages(void* Address, size_t Size)
{
    if (Size == 0)
        return;
    // Mapping fresh inaccessible pages over the range drops the old frames
    // and their contents in one step and keeps the addresses reserved.
    mmap(Address, Size, PROT_NONE, AnonymousFlags | MAP_NORESERVE | MAP_FIXED, -1, 0);
}

void DiscardPages(void* Address, size_t Size)
{
    if (Size == 0)
        return;
#ifdef MADV_FREE
    if (madvise(Address, Size, MADV_FREE) == 0)
        return;
#endif
    madvise(Address, Size, MADV_DONTNEED);
}

void ReleaseAddressSpace(void* Address, size_t Size)
{
    if (Address && Size)
        munmap(Address, Size);
}

void* AllocatePages(size_t Size)
{
    Size = RoundUp(Size, GetSystemPageSize());
    if (Size == 0)
        return nullptr;
    void* Block = mmap(nullptr, Size, PROT_READ | PROT_WRITE, AnonymousFlags, -1, 0);
    return Block == MAP_FAILED ? nullptr : Block;
}

} // namespace plat
