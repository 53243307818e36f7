#pragma once
// What the allocator's two halves share: the pools and large blocks
// (WindowsAllocator.cpp) and the threads' caches (AllocatorThreadCache.cpp).

#include "Launch/WindowsAllocator.h"

#include <cstddef>
#include <cstdint>

#if defined(__SANITIZE_ADDRESS__)
#define MG_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MG_ASAN 1
#endif
#endif

#if MG_ASAN
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#define MG_NO_ASAN __attribute__((no_sanitize_address))
// Blocks of the 10-, 12- and 14-byte classes share the sanitizer's 8-byte
// shadow granules with their neighbours, which other threads may own at the
// same moment. The sanitizer poisons and unpoisons a partly covered granule
// by reading and rewriting its shadow byte, so two threads freeing and taking
// neighbouring blocks could leave a live block's first bytes marked poisoned.
// Only the granules a block covers whole are poisoned, and every granule it
// touches is made addressable: a shared granule is only ever set addressable.
namespace AllocatorDetail
{
inline constexpr uintptr_t ShadowGranule = 8;
inline void PoisonWholeGranules(const volatile void* Address, size_t Size)
{
    const uintptr_t Begin = (uintptr_t(Address) + ShadowGranule - 1) & ~(ShadowGranule - 1);
    const uintptr_t End = (uintptr_t(Address) + Size) & ~(ShadowGranule - 1);
    if (End > Begin)
        ASAN_POISON_MEMORY_REGION(reinterpret_cast<void*>(Begin), End - Begin);
}
inline void UnpoisonTouchedGranules(const volatile void* Address, size_t Size)
{
    const uintptr_t Begin = uintptr_t(Address) & ~(ShadowGranule - 1);
    const uintptr_t End = (uintptr_t(Address) + Size + ShadowGranule - 1) & ~(ShadowGranule - 1);
    ASAN_UNPOISON_MEMORY_REGION(reinterpret_cast<void*>(Begin), End - Begin);
}
} // namespace AllocatorDetail
#define MG_POISON(Address, Size) AllocatorDetail::PoisonWholeGranules(Address, Size)
#define MG_UNPOISON(Address, Size) AllocatorDetail::UnpoisonTouchedGranules(Address, Size)
#else
#define MG_NO_ASAN
#define MG_POISON(Address, Size) ((void)(Address), (void)(Size))
#define MG_UNPOISON(Address, Size) ((void)(Address), (void)(Size))
#endif

namespace AllocatorDetail
{
// Block sizes and cache limits by class, as constants: the lock-free paths
// must not read the class records, whose lines the pools' lists share.
// The class of the commonest sizes is looked up rather than computed.
struct FClassTable
{
    static constexpr uint32_t LookedUpSizes = 1024;
    uint32_t BlockSize[FWindowsAllocator::NumSizeClasses];
    uint32_t CacheLimit[FWindowsAllocator::NumSizeClasses];
    uint8_t ClassOfSize[LookedUpSizes + 1];
    constexpr FClassTable() : BlockSize(), CacheLimit(), ClassOfSize()
    {
        for (uint32_t Class = 0; Class < FWindowsAllocator::NumSizeClasses; ++Class)
        {
            BlockSize[Class] = FWindowsAllocator::BlockSizeOfClass(Class);
            CacheLimit[Class] = FWindowsAllocator::CacheLimitOfClass(Class);
        }
        for (uint32_t Size = 0; Size <= LookedUpSizes; ++Size)
            ClassOfSize[Size] = uint8_t(FWindowsAllocator::SizeClassOf(Size));
    }
};
inline constexpr FClassTable ClassTable;

// The class of a pooled size (1 to MaxPooledSize bytes).
inline uint32_t ClassOfPooledSize(size_t Size)
{
    return Size <= FClassTable::LookedUpSizes ? ClassTable.ClassOfSize[Size] : FWindowsAllocator::SizeClassOf(Size);
}

// A free block waiting in a thread's cache holds the next one in its first
// eight bytes. Blocks of 10, 12 and 14 bytes are only 2-byte aligned, and
// free blocks are poisoned, so the link is read and written unaligned and
// out of the address checker's sight.
struct __attribute__((packed, may_alias)) FLinkWord
{
    void* Next;
};

MG_NO_ASAN inline void* LoadLink(const void* Block)
{
    return static_cast<const FLinkWord*>(Block)->Next;
}

MG_NO_ASAN inline void StoreLink(void* Block, void* Next)
{
    static_cast<FLinkWord*>(Block)->Next = Next;
}

#if MG_ASAN
// Reads a block the caller claims is live, so that a double free or the free
// of a stale block is reported as the access to freed memory it is.
inline void CheckBlockIsLive(const void* Block)
{
    (void)*static_cast<const volatile uint8_t*>(Block);
}
#else
inline void CheckBlockIsLive(const void*)
{
}
#endif
} // namespace AllocatorDetail
