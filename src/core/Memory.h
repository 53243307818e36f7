#pragma once
// The global allocator interface. Every engine allocation goes through
// GAllocator with a short tag text that names the request (statistics only).

#include <cstddef>
#include <cstdint>

struct FMemoryStats
{
    uint32_t Counters[4] = {0, 0, 0, 0};
};

class FMemoryAllocator
{
public:
    // Slot order is part of the interface; implementations keep it.
    virtual void* Allocate(size_t Size, const char16_t* Tag) = 0;
    virtual void* Reallocate(void* Block, size_t NewSize, const char16_t* Tag) = 0;
    virtual void Deallocate(void* Block) = 0;
    virtual void VerifyPoolsLocked() = 0;
    virtual void VerifyPools() = 0;
    virtual void Startup() = 0;
    virtual void Shutdown() = 0;
    virtual void GetMemoryStats(FMemoryStats* Out) = 0;

protected:
    ~FMemoryAllocator() = default;
};

// The process-wide allocator. Until the launcher installs its pooled
// allocator this points at the system-heap allocator below, so code that
// runs during static initialisation (and every library test) can allocate.
// The pooled allocator hands blocks it does not own back to the system heap,
// so blocks allocated before the switch may be freed after it.
extern FMemoryAllocator* GAllocator;

// The system page size, recorded by the allocator's start-up.
extern uint32_t GSystemPageSize;

// The plain system-heap allocator (malloc/realloc/free).
FMemoryAllocator& SystemHeapAllocator();

inline void* AllocateMemory(size_t Size, const char16_t* Tag)
{
    return GAllocator->Allocate(Size, Tag);
}
inline void* ReallocateMemory(void* Block, size_t Size, const char16_t* Tag)
{
    return GAllocator->Reallocate(Block, Size, Tag);
}
inline void FreeMemory(void* Block)
{
    GAllocator->Deallocate(Block);
}
