#pragma once
// Address space management: reserve a range, commit pages inside it, give
// pages back and release the range. Backed by mmap, mprotect and madvise.

#include <cstddef>
#include <cstdint>

namespace plat
{

// Reservations start on a multiple of this and cover whole multiples of it.
constexpr size_t AllocationGranularity = 65536;

// The size of a memory page, read once from the system.
uint32_t GetSystemPageSize();

// Reserves at least Size bytes of address space (rounded up to the
// granularity) starting on a multiple of Alignment, a power of two that is at
// least the granularity. Nothing in the range may be touched until it is
// committed. Null when the system refuses.
void* ReserveAddressSpace(size_t Size, size_t Alignment = AllocationGranularity);

// Makes whole pages of a reservation readable and writable; they read as zero
// until written. False when the system refuses (out of memory).
bool CommitPages(void* Address, size_t Size);

// Returns the pages' memory to the system and makes them inaccessible again;
// the addresses stay reserved and may be committed anew.
void DecommitPages(void* Address, size_t Size);

// Returns the pages' memory to the system but keeps them accessible: the
// system reclaims them when it needs memory, and a page that is written
// again before that keeps its frame. Contents become undefined (old bytes or
// zeros). The cheap way to hand back a region that is likely reused soon.
void DiscardPages(void* Address, size_t Size);

// Unmaps a whole reservation (or any whole-page part of one).
void ReleaseAddressSpace(void* Address, size_t Size);

// Reserves and commits Size bytes (rounded up to whole pages) anywhere, page
// aligned. Null when the system refuses. Released with ReleaseAddressSpace.
void* AllocatePages(size_t Size);

} // namespace plat
