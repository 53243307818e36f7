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
// Threads: each thread keeps a small cache of free blocks per size class, so
// most allocations and releases of pooled blocks touch no shared state. The
// allocator's lock guards the pools and the large blocks; a thread takes it
// to refill an empty cache with a batch of blocks or to give back a batch
// when its cache is full, and for every large block. A freed block waits in
// the cache of the thread that freed it and is the next one that thread gets
// for the same class. A thread's cache goes back to the pools when the thread
// ends, when the thread walks the pools, and when a refill finds no memory.
// An allocator other than the process's must outlive every thread that used
// it (or see it end) before it is destroyed.
//
// Memory goes back to the system in bounded batches: emptied pools keep their
// pages up to a budget of granules (the older half returns its pages in one
// pass when the budget is full), and freed large mappings are kept, up to a
// budget of bytes, for the next large block that fits them.

#include "Launch/AllocatorLock.h"
#include "Launch/LargeBlockTable.h"
#include "core/Memory.h"

#include <atomic>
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
    static constexpr uint32_t MaxRetainedGranules = 1024;
    // Freed large mappings kept for reuse by default: at most this many bytes
    // in at most MaxCachedMappings mappings, none larger than a quarter of it.
    static constexpr size_t DefaultMappingBudget = size_t(64) << 20;

    // ArenaSize: the address space reserved for pools (rounded to granules) on
    // first use. Tests pass small arenas to run out of it on purpose.
    // RetainedGranules (at most MaxRetainedGranules): how many emptied pools
    // keep their pages for the next pools instead of returning them to the
    // system at once; 0, the default, returns every emptied pool's memory at
    // once. MappingBudget: the bytes of freed large mappings kept for reuse.
    constexpr explicit FWindowsAllocator(size_t ArenaSize = DefaultArenaSize, uint32_t RetainedGranules = 0,
                                         size_t MappingBudget = DefaultMappingBudget)
        : ArenaWanted((ArenaSize + GranuleSize - 1) & ~(GranuleSize - 1)),
          RetainLimit(RetainedGranules < MaxRetainedGranules ? RetainedGranules : MaxRetainedGranules),
          Mappings(MappingBudget)
    {
        for (uint32_t Index = 0; Index < NumSizeClasses; ++Index)
        {
            Classes[Index].BlockSize = BlockSizeOfClass(Index);
            Classes[Index].BlocksPerPool = uint32_t(GranuleSize / Classes[Index].BlockSize);
            Classes[Index].Index = Index;
        }
    }
    // Gives every page back and detaches the threads' caches (see ReleaseAllMemory).
    ~FWindowsAllocator();
    FWindowsAllocator(const FWindowsAllocator&) = delete;
    FWindowsAllocator& operator=(const FWindowsAllocator&) = delete;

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

    // How many free blocks of a class a thread's cache holds at most; a refill
    // brings half of that, and a full cache gives half of it back.
    static constexpr uint32_t CacheLimitOfClass(uint32_t Class)
    {
        const uint32_t Blocks = uint32_t(CacheBytesPerClass / BlockSizeOfClass(Class));
        return Blocks < MinCachedBlocks ? MinCachedBlocks : Blocks > MaxCachedBlocks ? MaxCachedBlocks : Blocks;
    }
    // A thread's cache holds at most this many bytes over all classes.
    static constexpr size_t MaxThreadCacheBytes = size_t(4) << 20;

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
        size_t SystemSize = 0;          // the pool's or the request's page-rounded size
        const void* PoolBase = nullptr; // pooled
        int32_t PoolBlocksInUse = 0;    // pooled; blocks waiting in a thread's cache count as in use
    };
    FBlockInfo DescribeBlock(const void* Block);

    // A consistency walk over every list the allocator keeps. The calling
    // thread's cached blocks go back to their pools first, so that on a single
    // thread the figures describe every block handed out and nothing else;
    // blocks cached by other threads count as in use.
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
        uint32_t CachedMappings = 0; // freed large mappings kept for reuse
        uint64_t CachedMappingBytes = 0;
        uint32_t ThreadCaches = 0; // threads holding a cache of this allocator
        uint32_t Faults = 0;       // broken links, runs out of bounds or overlapping, wrong counts
    };
    FPoolWalk WalkPools();

    // Returns the calling thread's cached blocks to their pools.
    void FlushThreadCache();

    // Unmaps every pool, large block and table, detaches every thread's cache
    // and returns to the constructed state. Every block handed out becomes
    // invalid. For tests and for a process that owns nothing any more; no
    // other thread may be using the allocator meanwhile.
    void ReleaseAllMemory();

    // One thread's cache of free blocks for one allocator (thread-local
    // storage; see AllocatorThreadCache.cpp).
    struct FCacheBin
    {
        void* Head = nullptr; // free blocks linked through their first bytes
        uint32_t Count = 0;
    };
    struct FThreadCache
    {
        std::atomic<FWindowsAllocator*> Owner{nullptr};
        size_t Bytes = 0;
        FThreadCache* NextBound = nullptr; // the owner's list of bound caches
        FThreadCache** BoundLink = nullptr;
        FCacheBin Bins[NumSizeClasses];
    };

private:
    static constexpr uint32_t CacheBytesPerClass = 65536;
    static constexpr uint32_t MinCachedBlocks = 16;
    static constexpr uint32_t MaxCachedBlocks = 256;
    static constexpr uint8_t NoClass = 0xFF;

    struct FPool;
    struct FSizeClass
    {
        FPool* FreePools = nullptr; // pools with at least one free block
        FPool* FullPools = nullptr;
        uint32_t BlockSize = 0;
        uint32_t BlocksPerPool = 0;
        uint32_t Index = 0;
    };

    // The threads' caches (AllocatorThreadCache.cpp).
    FThreadCache* BoundCache();
    FThreadCache* BindCache();
    void* AllocateUnbound(size_t Size);
    void DeallocateUnbound(void* Block);
    void* RefillCache(uint32_t Class, FThreadCache& Cache);
    void OverflowCache(uint32_t Class, FThreadCache& Cache);
    bool FlushOwnCacheLocked();
    static void OnThreadExit();
    friend struct FThreadCacheExit;

    // Under the lock (WindowsAllocator.cpp).
    void* AllocateSlow(size_t Size);
    void DeallocateSlow(void* Block);
    void* ReallocateLocked(void* Block, size_t NewSize);
    void* AllocateLocked(size_t Size);
    void* AllocateFromPool(size_t Size);
    void* TakeBlock(FSizeClass& Class, FPool* Pool);
    // Takes up to Wanted blocks off the pool's first free run (at least one):
    // answers how many, and in Lowest the lowest of them.
    uint32_t TakeRun(FSizeClass& Class, FPool* Pool, uint32_t Wanted, uint8_t*& Lowest);
    void* TakeBatch(uint32_t Class, uint32_t Wanted, FCacheBin& Bin);
    void* AllocateLarge(size_t Size);
    void FreeToPool(FPool* Pool, void* Block);
    void FreeLocked(void* Block);
    void FreeLarge(FLargeBlock* Record);
    void FlushBinLocked(FThreadCache& Cache, uint32_t Class, uint32_t Count);
    void FlushCacheLocked(FThreadCache& Cache);
    void TrimCacheLocked(FThreadCache& Cache, uint32_t Class);
    void BindCacheLocked(FThreadCache& Cache);
    void UnbindCacheLocked(FThreadCache& Cache);
    void DetachAllCachesLocked();
    bool ReleaseKeptMemory();
    FPool* FindPool(const void* Block) const;
    bool InArena(const void* Block) const;
    FPool* CreatePool(FSizeClass& Class);
    void ReleasePool(FPool* Pool);
    void ReturnGranulePages(FPool* Granule);
    void ReturnOldestRetained(uint32_t Count);
    FPool* TakeGranule();
    bool ReserveArena();
    size_t PageSize();
    void WalkPoolList(FSizeClass& Class, FPool* Head, bool Full, FPoolWalk& Walk);

    // Read without the lock on every pooled release, so kept on a line of
    // their own: the arena's range and the size class of each granule's pool
    // (NoClass for none), committed alongside the descriptors.
    alignas(64) std::atomic<uintptr_t> FastArenaBase{0};
    std::atomic<size_t> FastArenaUsed{0};
    std::atomic<uint8_t>* GranuleClasses = nullptr;

    alignas(64) FSizeClass Classes[NumSizeClasses];
    int Started = 0;
    FMemoryStats Stats;
    alignas(64) FAllocatorLock Lock;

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
    size_t GranuleClassesReserved = 0;
    size_t GranuleClassesCommitted = 0;
    // Emptied granules that kept their pages, oldest first from RetainedFirst;
    // the newest is reused first, and when the ring is full the older half
    // gives its pages back in one pass.
    FPool* Retained[MaxRetainedGranules] = {};
    uint32_t RetainLimit = 0;
    uint32_t RetainedFirst = 0;
    uint32_t RetainedCount = 0;
    uint32_t SystemPageSize = 0;

    FLargeBlockTable LargeBlocks;
    FMappingCache Mappings;
    // The threads' caches bound to this allocator.
    FThreadCache* BoundCaches = nullptr;
};

// The process's allocator, constant-initialised and started before any other
// static initialiser can allocate, and never destroyed; core start-up
// installs it as GAllocator.
extern FWindowsAllocator& GWindowsAllocator;

// The statistics copied out by the last GetMemoryStats (always zero here).
extern FMemoryStats GAllocatorStats;
