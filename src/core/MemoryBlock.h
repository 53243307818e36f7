#pragma once
// The engine's bulk byte copy and fill. The library routines already pick
// vector and non-temporal paths by size, so these stay thin; the guards keep
// zero-length calls with null pointers well defined.

#include <cstddef>
#include <cstring>

// Copies Count bytes forward; source and destination must not overlap.
inline void CopyMemoryBlock(void* Dest, const void* Src, size_t Count)
{
    if (Count)
        std::memcpy(Dest, Src, Count);
}

// Sets Count bytes to zero.
inline void ZeroMemoryBlock(void* Dest, size_t Count)
{
    if (Count)
        std::memset(Dest, 0, Count);
}
