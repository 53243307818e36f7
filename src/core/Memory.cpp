/*
 * Provides the allocator built on malloc, realloc and free and makes it the initial target of
 * GAllocator. The globals are constant-initialised, so they hold their values before any dynamic
 * initialiser runs.
 */
#include "core/Memory.h"

#include <cstdlib>
#include <unistd.h>

namespace
{
class FSystemHeapAllocator final : public FMemoryAllocator
{
public:
    // A null result for size 0 is not a failure.
    void* Allocate(size_t Size, const char16_t*) override { return Size ? std::malloc(Size) : nullptr; }
    void* Reallocate(void* Block, size_t NewSize, const char16_t*) override
    {
        // Handled here because realloc with size 0 behaves differently between C libraries.
        if (NewSize == 0)
        {
            std::free(Block);
            return nullptr;
        }
        return std::realloc(Block, NewSize);
    }
    void Deallocate(void* Block) override { std::free(Block); }
    void VerifyPoolsLocked() override {}
    void VerifyPools() override {}
    void Startup() override {}
    void Shutdown() override {}
    void GetMemoryStats(FMemoryStats* Out) override
    {
        if (Out)
            *Out = FMemoryStats{};
    }
};

// Constant-initialised, so it is usable from any static initialiser.
constinit FSystemHeapAllocator GHeapAllocator;
} // namespace

constinit FMemoryAllocator* GAllocator = &GHeapAllocator;
constinit uint32_t GSystemPageSize = 4096;

FMemoryAllocator& SystemHeapAllocator()
{
    return GHeapAllocator;
}
