#pragma once
// The online kit's memory hooks: every block the kit allocates for its
// buffers and containers comes from here. The online layer points the hooks
// at the engine's allocator; by default they are the C runtime's.

#include <cstddef>

using bdAllocateHook = void* (*)(size_t Size);
using bdDeallocateHook = void (*)(void* Block);

// Both hooks together, or null for both to restore the defaults.
void bdSetMemoryHooks(bdAllocateHook Allocate, bdDeallocateHook Deallocate);

// A block of Size bytes (a block of 1 byte for 0); null when the hook has none.
void* bdAllocate(size_t Size);
// Releases a block of bdAllocate; null does nothing.
void bdDeallocate(void* Block);
// Copies Size bytes, overlapping areas allowed; answers the destination.
void* bdMemoryCopy(void* Destination, const void* Source, size_t Size);
