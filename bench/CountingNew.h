#pragma once
// Counts every heap allocation of a benchmark program: the process's
// operator new and the engine's allocator (through FCountingAllocator).
// The replacement operators are definitions: include this header in exactly
// one source file of a benchmark program.

#include "CountingAllocator.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

inline std::atomic<int64_t> GNewCount{0};

void* operator new(size_t Size)
{
    GNewCount.fetch_add(1, std::memory_order_relaxed);
    if (void* Block = std::malloc(Size ? Size : 1))
        return Block;
    throw std::bad_alloc();
}
// The no-throw form too (standard algorithms' temporary buffers use it), so
// that every block the deletes below free came from malloc.
void* operator new(size_t Size, const std::nothrow_t&) noexcept
{
    GNewCount.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(Size ? Size : 1);
}
// The compiler cannot see that every block reaching these came from the malloc above.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* Block) noexcept
{
    std::free(Block);
}
void operator delete(void* Block, size_t) noexcept
{
    std::free(Block);
}
void operator delete(void* Block, const std::nothrow_t&) noexcept
{
    std::free(Block);
}
#pragma GCC diagnostic pop

// The engine's allocator wrapped with a count, made on first use.
inline FCountingAllocator& CountingAllocator()
{
    static FCountingAllocator Counting(GAllocator);
    return Counting;
}

// Allocations so far, through either path.
inline int64_t Allocations()
{
    return GNewCount.load(std::memory_order_relaxed) + CountingAllocator().Count;
}
