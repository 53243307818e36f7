/*
 * Sends the kit's allocations and releases through one pair of hooks, looked up afresh on each
 * call. A block is released by whatever hook is current then, so change hooks only while no block
 * is outstanding.
 */
#include "online_service/bdCore/bdMemory.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace
{
void* DefaultAllocate(size_t Size)
{
    return std::malloc(Size);
}
void DefaultDeallocate(void* Block)
{
    std::free(Block);
}

struct FHooks
{
    bdAllocateHook Allocate = &DefaultAllocate;
    bdDeallocateHook Deallocate = &DefaultDeallocate;
};
std::atomic<const FHooks*> CurrentHooks{nullptr};
const FHooks DefaultHooks;
FHooks InstalledHooks;

const FHooks& Hooks()
{
    const FHooks* Current = CurrentHooks.load(std::memory_order_acquire);
    return Current ? *Current : DefaultHooks;
}
} // namespace

void bdSetMemoryHooks(bdAllocateHook Allocate, bdDeallocateHook Deallocate)
{
    if (Allocate && Deallocate)
    {
        // Both fields are filled before the release store; a thread that loads the pointer with
        // acquire therefore sees the complete pair.
        InstalledHooks.Allocate = Allocate;
        InstalledHooks.Deallocate = Deallocate;
        CurrentHooks.store(&InstalledHooks, std::memory_order_release);
    }
    else
        CurrentHooks.store(nullptr, std::memory_order_release);
}

void* bdAllocate(size_t Size)
{
    // malloc(0) may return null, which a caller would take for a failed allocation.
    return Hooks().Allocate(Size ? Size : 1);
}

void bdDeallocate(void* Block)
{
    if (Block)
        Hooks().Deallocate(Block);
}

void* bdMemoryCopy(void* Destination, const void* Source, size_t Size)
{
    if (Size)
        std::memmove(Destination, Source, Size);
    return Destination;
}
