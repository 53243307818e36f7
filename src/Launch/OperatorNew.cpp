// The program's global operator new and delete: every C++ allocation goes
// through GAllocator with the tag "new". Linked into the executable only; the
// libraries and their tests keep the runtime's own operators.
//
// GAllocator blocks are aligned for any fundamental type (16 bytes); requests
// for stronger alignment go to the system heap, and the aligned delete forms,
// which receive the same alignment, return them there.

#include "core/Memory.h"

#include <cstdlib>
#include <new>

namespace
{
constexpr std::size_t AllocatorAlignment = __STDCPP_DEFAULT_NEW_ALIGNMENT__;

void* AllocateOrNull(std::size_t Size)
{
    // A zero-size request still needs a distinct block.
    return GAllocator->Allocate(Size ? Size : 1, u"new");
}

void* AllocateOrThrow(std::size_t Size)
{
    void* Block = AllocateOrNull(Size);
    if (!Block)
        throw std::bad_alloc();
    return Block;
}

void* AllocateAlignedOrNull(std::size_t Size, std::align_val_t Alignment)
{
    const std::size_t Align = static_cast<std::size_t>(Alignment);
    if (Align <= AllocatorAlignment)
        return AllocateOrNull(Size);
    // aligned_alloc wants a size that is a multiple of the alignment.
    const std::size_t Rounded = ((Size ? Size : 1) + Align - 1) / Align * Align;
    return Rounded < Size ? nullptr : std::aligned_alloc(Align, Rounded);
}

void* AllocateAlignedOrThrow(std::size_t Size, std::align_val_t Alignment)
{
    void* Block = AllocateAlignedOrNull(Size, Alignment);
    if (!Block)
        throw std::bad_alloc();
    return Block;
}

void Release(void* Block) noexcept
{
    if (Block)
        GAllocator->Deallocate(Block);
}

void ReleaseAligned(void* Block, std::align_val_t Alignment) noexcept
{
    if (static_cast<std::size_t>(Alignment) <= AllocatorAlignment)
        Release(Block);
    else
        std::free(Block);
}
} // namespace

void* operator new(std::size_t Size)
{
    return AllocateOrThrow(Size);
}
void* operator new[](std::size_t Size)
{
    return AllocateOrThrow(Size);
}
void* operator new(std::size_t Size, const std::nothrow_t&) noexcept
{
    return AllocateOrNull(Size);
}
void* operator new[](std::size_t Size, const std::nothrow_t&) noexcept
{
    return AllocateOrNull(Size);
}

void* operator new(std::size_t Size, std::align_val_t Alignment)
{
    return AllocateAlignedOrThrow(Size, Alignment);
}
void* operator new[](std::size_t Size, std::align_val_t Alignment)
{
    return AllocateAlignedOrThrow(Size, Alignment);
}
void* operator new(std::size_t Size, std::align_val_t Alignment, const std::nothrow_t&) noexcept
{
    return AllocateAlignedOrNull(Size, Alignment);
}
void* operator new[](std::size_t Size, std::align_val_t Alignment, const std::nothrow_t&) noexcept
{
    return AllocateAlignedOrNull(Size, Alignment);
}

void operator delete(void* Block) noexcept
{
    Release(Block);
}
void operator delete[](void* Block) noexcept
{
    Release(Block);
}
void operator delete(void* Block, std::size_t) noexcept
{
    Release(Block);
}
void operator delete[](void* Block, std::size_t) noexcept
{
    Release(Block);
}
void operator delete(void* Block, const std::nothrow_t&) noexcept
{
    Release(Block);
}
void operator delete[](void* Block, const std::nothrow_t&) noexcept
{
    Release(Block);
}

void operator delete(void* Block, std::align_val_t Alignment) noexcept
{
    ReleaseAligned(Block, Alignment);
}
void operator delete[](void* Block, std::align_val_t Alignment) noexcept
{
    ReleaseAligned(Block, Alignment);
}
void operator delete(void* Block, std::size_t, std::align_val_t Alignment) noexcept
{
    ReleaseAligned(Block, Alignment);
}
void operator delete[](void* Block, std::size_t, std::align_val_t Alignment) noexcept
{
    ReleaseAligned(Block, Alignment);
}
void operator delete(void* Block, std::align_val_t Alignment, const std::nothrow_t&) noexcept
{
    ReleaseAligned(Block, Alignment);
}
void operator delete[](void* Block, std::align_val_t Alignment, const std::nothrow_t&) noexcept
{
    ReleaseAligned(Block, Alignment);
}
