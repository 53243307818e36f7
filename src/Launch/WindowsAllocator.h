#pragma once
// The launcher's global allocator.
//
// Requests up to 32,768 bytes come from pools of equal blocks, one pool per
// 64 KiB granule, in 49 size classes four to an octave (8, 10, 12, 14, 16,
// 20, ... 28,672, 32,768 bytes). Larger requests are mapped on their own,
// rounded up to whole pages. Blocks carry no header.
//
// Finding a block's pool covers the whole 64-bit address space: every pool
// lives in one address range reserved up front (64 GiB by default, aligned
// to 64 KiB, inaccessible until a granule is first used), and a flat array
// of pool descriptors, indexed by granule number, is committed alongside the
// granules in use. A pooled block's descriptor is therefore one subtraction
// and one shift away. Large blocks are found through a small hash table keyed
// by address. A block found in neither came from the system heap (allocated
// before this allocator was installed) and goes back to it, so the global
// allocator pointer can switch over while such blocks are alive.
//
// Alignment: a pooled block is aligned to the largest power of two that
// divides its block size, so any request whose size is a multiple of a power
// of two up to 64 KiB gets that alignment (sizeof is a multiple of alignof,
// so objects and arrays are always aligned). Blocks of 10, 12, 14, 20 and 28
// bytes get only 2 or 4; a variable-length record that needs 8 must round its
// size up. Large blocks are page aligned.
//
// One re-entrant lock guards every operation.

#include "Launch/AllocatorLock.h"
#include "Launch/LargeBlockTable.h"
#include "core/Memory.h"

#include <cstddef>
#include <cstdint>

class FWindowsAllocator final : public FMemoryAllocator
{
public:
    static constexpr uint32_t NumSizeClasses = 49;
    static constexpr size_t MaxPooledSize = 32768;
    static constexpr size_t GranuleSize = 65536;
    static constexpr uint32_t GranuleShift = 16;
    static constexpr size_t DefaultArenaSize = size_t(64) << 30;
    static constexpr uint32_t MaxRetainedGranules = 64;

    // ArenaSize: the address space reserved for pools (rounded to granules) on
    // first use. Tests pass small arenas to run out of it on purpose.
    // RetainedGranules (at most MaxRetainedGranules): how many of the most
    // recently emptied pools keep their pages for the next pools instead of
    // returning them to the system at once. 0, the default, returns every
    // emptied pool's memory at once.
    constexpr explicit FWindowsAllocator(size_t ArenaSize = DefaultArenaSize, uint32_t RetainedGranules = 0)
        : ArenaWanted((ArenaSize + GranuleSize - 1) & ~(GranuleSize - 1)),
          RetainLimit(RetainedGranules < MaxRetainedGranules ? RetainedGranules : MaxRetainedGranules)
    {
        for (uint32_t Index = 0; Index < NumSizeClasses; ++Index)
        {
            Classes[Index].BlockSize = BlockSizeOfClass(Index);
            Classes[Index].BlocksPerPool = uint32_t(GranuleSize / Classes[Index].BlockSize);
            Classes[Index].Index = Index;
        }
    }

    void* Allocate(size_t Size, const char16_t* Tag) override;
    void* Reallocate(void* Block, size_t NewSize, const char16_t* Tag) override;
    void Deallocate(void* Block) override;
    void VerifyPoolsLocked() override;
    void VerifyPools() override;
    void Startup() override;
    void Shutdown() override;
    void GetMemoryStats(FMemoryStats* Out) override;

    bool IsStarted() const { return Started != 0; }

    // The smallest class whose blocks hold Size bytes (Size at most MaxPooledSize).
    static constexpr uint32_t SizeClassOf(size_t Size)
    {
        if (Size < 8)
            return 0;
        const uint32_t Bit = uint32_t(63 - __builtin_clzll(Size));
        const size_t Rest = Size - (size_t(1) << Bit);
        const uint32_t Step = Bit - 2;
        return 4 * Bit - 12 + uint32_t(Rest >> Step) + ((Rest & ((size_t(1) << Step) - 1)) != 0 ? 1 : 0);
    }
    static constexpr uint32_t BlockSizeOfClass(uint32_t Class) { return ((Class % 4) + 4) << (Class / 4 + 1); }
    static constexpr uint32_t BlocksPerPoolOfClass(uint32_t Class)
    {
        return uint32_t(GranuleSize / BlockSizeOfClass(Class));
    }

    // What the allocator knows about a block (diagnostics and tests).
    enum class EBlockKind
    {
        Foreign, // not handed out by this allocator: the system heap's
        Pooled,
        Large,
    };
    struct FBlockInfo
    {
        EBlockKind Kind = EBlockKind::Foreign;
        uint32_t SizeClass = 0;         // pooled
        size_t UsableSize = 0;          // block size, or the large block's bytes
        size_t SystemSize = 0;          // the pool's or the mapping's page-rounded size
        const void* PoolBase = nullptr; // pooled
        int32_t PoolBlocksInUse = 0;    // pooled
    };
    FBlockInfo DescribeBlock(const void* Block);

    // A consistency walk over every list the allocator keeps.
    struct FPoolWalk
    {
        uint32_t Pools = 0; // pools with free blocks
        uint32_t FullPools = 0;
        uint32_t FreeGranules = 0;     // granules waiting for a new pool, pages returned
        uint32_t RetainedGranules = 0; // granules waiting for a new pool, pages kept
        uint64_t FreeBlocks = 0;
        uint64_t FreeRuns = 0;
        uint64_t BlocksInUse = 0;
        uint64_t LargeBlocks = 0;
        uint64_t LargeBytes = 0;
        uint32_t Faults = 0; // broken links, runs out of bounds or overlapping, wrong counts
    };
    FPoolWalk WalkPools();

    // Unmaps every pool, large block and table and returns to the constructed
    // state. Every block handed out becomes invalid. For tests and for a
    // process that owns nothing any more.
    void ReleaseAllMemory();

private:
    struct FPool;
    struct FSizeClass
    {
        FPool* FreePools = nullptr; // pools with at least one free block
        FPool* FullPools = nullptr;
        uint32_t BlockSize = 0;
        uint32_t BlocksPerPool = 0;
        uint32_t Index = 0;
    };

    void* AllocateLocked(size_t Size);
    void* AllocateFromPool(size_t Size);
    void* AllocateLarge(size_t Size);
    void FreeToPool(FPool* Pool, void* Block);
    void FreeLarge(FLargeBlock* Record);
    FPool* FindPool(const void* Block) const;
    bool InArena(const void* Block) const;
    FPool* CreatePool(FSizeClass& Class);
    void ReleasePool(FPool* Pool);
    void ReturnGranulePages(FPool* Granule);
    FPool* TakeGranule();
    bool ReserveArena();
    size_t PageSize();
    void WalkPoolList(FSizeClass& Class, FPool* Head, bool Full, FPoolWalk& Walk);

    FSizeClass Classes[NumSizeClasses];
    int Started = 0;
    FMemoryStats Stats;
    FAllocatorLock Lock;

    // The pool arena: granules [0, ArenaUsed) have been committed once;
    // emptied ones wait on FreeGranules for the next pool.
    size_t ArenaWanted = 0;
    uint8_t* ArenaBase = nullptr;
    size_t ArenaReserved = 0;
    size_t ArenaUsed = 0;
    FPool* Descriptors = nullptr; // one per granule of the reservation
    size_t DescriptorsReserved = 0;
    size_t DescriptorsCommitted = 0;
    FPool* FreeGranules = nullptr;
    // Emptied granules that kept their pages, oldest first from RetainedFirst;
    // the newest is reused first and the oldest gives its pages back when a
    // newer one needs the place.
    FPool* Retained[MaxRetainedGranules] = {};
    uint32_t RetainLimit = 0;
    uint32_t RetainedFirst = 0;
    uint32_t RetainedCount = 0;
    uint32_t SystemPageSize = 0;

    FLargeBlockTable LargeBlocks;
};

// The process's allocator, constant-initialised and started before any other
// static initialiser can allocate; core start-up installs it as GAllocator.
extern constinit FWindowsAllocator GWindowsAllocator;

// The statistics copied out by the last GetMemoryStats (always zero here).
extern FMemoryStats GAllocatorStats;
