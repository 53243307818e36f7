// The allocator's pools, large blocks and walks, all under its lock. The
// lock-free paths through the threads' caches are in AllocatorThreadCache.cpp.

#include "Launch/WindowsAllocatorLocal.h"

#include "core/Random.h"
#include "platform/win32/VirtualMemory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <malloc.h>

using namespace AllocatorDetail;

namespace
{
// The process's allocator keeps the pages of up to 1,024 emptied pools
// (64 MiB): returning pages costs a system call that dwarfs the allocation
// itself, the first write to each returned page afterwards costs a fault in
// the kernel (or the hypervisor), and pools that empty tend to be refilled
// soon: a collection frees tens of megabytes that the next frames make again.
// When that many wait, the older half gives its pages back in one pass,
// merged into runs of neighbours.
constexpr uint32_t ProcessRetainedGranules = 1024;

// Storage that is constant-initialised and never destroyed: the allocator
// serves static destructors and threads that outlive main.
union FProcessAllocator
{
    FWindowsAllocator Value;
    constexpr FProcessAllocator() : Value(FWindowsAllocator::DefaultArenaSize, ProcessRetainedGranules) {}
    ~FProcessAllocator() {}
};
constinit FProcessAllocator GProcessAllocator;
} // namespace

constinit FWindowsAllocator& GWindowsAllocator = GProcessAllocator.Value;
FMemoryStats GAllocatorStats;

namespace
{
struct FStartAllocator
{
    FStartAllocator() { GWindowsAllocator.Startup(); }
};
__attribute__((init_priority(101))) FStartAllocator GStartAllocator;

// A run of free blocks is described inside its first block: the byte offset
// of the next run from the pool's base (NoRun for none) and the run's length
// in blocks. Eight bytes, so it fits the smallest block; blocks of 10, 12 and
// 14 bytes are only 2-byte aligned, so it is read and written bytewise.
constexpr uint32_t NoRun = 0xFFFFFFFFu;

struct FRun
{
    uint32_t Next;
    uint32_t Length;
};

#if MG_ASAN
// Free blocks are poisoned; the allocator's own reads of a run record must
// not trip over that, and must not go through the checked memcpy either.
MG_NO_ASAN FRun LoadRun(const uint8_t* At)
{
    uint32_t Words[2] = {0, 0};
    for (int Byte = 0; Byte < 8; ++Byte)
        Words[Byte / 4] |= uint32_t(At[Byte]) << (8 * (Byte % 4));
    return FRun{Words[0], Words[1]};
}

MG_NO_ASAN void StoreRun(uint8_t* At, FRun Run)
{
    const uint32_t Words[2] = {Run.Next, Run.Length};
    for (int Byte = 0; Byte < 8; ++Byte)
        At[Byte] = uint8_t(Words[Byte / 4] >> (8 * (Byte % 4)));
}

MG_NO_ASAN void StoreRunLength(uint8_t* At, uint32_t Length)
{
    for (int Byte = 0; Byte < 4; ++Byte)
        At[4 + Byte] = uint8_t(Length >> (8 * Byte));
}
#else
inline FRun LoadRun(const uint8_t* At)
{
    FRun Run;
    std::memcpy(&Run, At, sizeof(Run));
    return Run;
}

inline void StoreRun(uint8_t* At, FRun Run)
{
    std::memcpy(At, &Run, sizeof(Run));
}

inline void StoreRunLength(uint8_t* At, uint32_t Length)
{
    std::memcpy(At + 4, &Length, sizeof(Length));
}
#endif

inline size_t RoundUp(size_t Value, size_t Multiple)
{
    return (Value + Multiple - 1) & ~(Multiple - 1);
}

// Commits pages of a table reserved alongside the arena so that its first
// End bytes are usable; Committed tracks how far it is.
bool CommitTable(void* Table, size_t Reserved, size_t& Committed, size_t End)
{
    if (End <= Committed)
        return true;
    const size_t NewCommitted = std::min(RoundUp(End, FWindowsAllocator::GranuleSize), Reserved);
    if (!plat::CommitPages(static_cast<uint8_t*>(Table) + Committed, NewCommitted - Committed))
        return false;
    Committed = NewCommitted;
    return true;
}
} // namespace

struct FWindowsAllocator::FPool
{
    uint32_t Bytes;      // block size x blocks per pool
    uint32_t SystemSize; // Bytes rounded up to whole pages
    int32_t BlocksInUse; // blocks handed out, those waiting in a thread's cache included
    uint8_t* Base;
    FSizeClass* Owner; // null while the granule holds no pool
    uint8_t* FreeList; // first free run, null when the pool is full
    FPool* Next;       // next pool of the owner's list (or next free granule)
    FPool** Link;      // the field that points at this pool
};

FWindowsAllocator::~FWindowsAllocator()
{
    ReleaseAllMemory();
}

// ---------------------------------------------------------------------------
// Interface operations that need the lock throughout

void FWindowsAllocator::VerifyPoolsLocked()
{
    FlushThreadCache();
    FAllocatorScope Scope(Lock);
    VerifyPools();
}

void FWindowsAllocator::VerifyPools()
{
    // The walk reports nothing; WalkPools gives its findings to those who ask.
    (void)WalkPools();
}

void FWindowsAllocator::Startup()
{
    FAllocatorScope Scope(Lock);
    Started = 1;
    GSystemPageSize = uint32_t(PageSize());
    // The class records, the empty lists and the lock are constant-initialised;
    // a second start-up must not forget pools that hold live blocks.
}

void FWindowsAllocator::Shutdown()
{
    FAllocatorScope Scope(Lock);
    Started = 0;
}

void FWindowsAllocator::GetMemoryStats(FMemoryStats* Out)
{
    FAllocatorScope Scope(Lock);
    if (Out)
        *Out = Stats;
    GAllocatorStats = Stats;
}

void* FWindowsAllocator::AllocateSlow(size_t Size)
{
    FAllocatorScope Scope(Lock);
    return AllocateLocked(Size);
}

void FWindowsAllocator::DeallocateSlow(void* Block)
{
    FAllocatorScope Scope(Lock);
    FreeLocked(Block);
}

void* FWindowsAllocator::ReallocateLocked(void* Block, size_t NewSize)
{
    FAllocatorScope Scope(Lock);
    if (InArena(Block))
    {
        FPool* Pool = FindPool(Block);
        if (!Pool)
            return nullptr; // a block of a pool that no longer exists
        const FSizeClass& Class = *Pool->Owner;
        if (NewSize <= Class.BlockSize && SizeClassOf(NewSize) == Class.Index)
            return Block;
        void* Moved = AllocateLocked(NewSize);
        if (!Moved)
            return nullptr;
        std::memcpy(Moved, Block, NewSize < Class.BlockSize ? NewSize : Class.BlockSize);
        FreeToPool(Pool, Block);
        return Moved;
    }

    if (FLargeBlock* Record = LargeBlocks.Find(Block))
    {
        if (NewSize <= Record->SystemSize && 3 * NewSize >= 2 * Record->SystemSize)
        {
            uint8_t* Bytes = static_cast<uint8_t*>(Block);
            MG_UNPOISON(Bytes, NewSize);
            MG_POISON(Bytes + NewSize, Record->MappedSize - NewSize);
            Record->Bytes = NewSize;
            return Block;
        }
        const size_t OldBytes = Record->Bytes;
        void* Moved = AllocateLocked(NewSize);
        if (!Moved)
            return nullptr;
        std::memcpy(Moved, Block, NewSize < OldBytes ? NewSize : OldBytes);
        // Allocating may have grown the table, which moves its records.
        FreeLarge(LargeBlocks.Find(Block));
        return Moved;
    }

    // A block of the system heap: move it into this allocator.
    const size_t OldBytes = malloc_usable_size(Block);
    void* Moved = AllocateLocked(NewSize);
    if (!Moved)
        return nullptr;
    std::memcpy(Moved, Block, NewSize < OldBytes ? NewSize : OldBytes);
    std::free(Block);
    return Moved;
}

void FWindowsAllocator::FreeLocked(void* Block)
{
    if (InArena(Block))
    {
        // A block whose pool is gone was freed already; there is nothing to return.
        CheckBlockIsLive(Block);
        if (FPool* Pool = FindPool(Block))
            FreeToPool(Pool, Block);
        return;
    }
    if (FLargeBlock* Record = LargeBlocks.Find(Block))
    {
        FreeLarge(Record);
        return;
    }
    std::free(Block);
}

// ---------------------------------------------------------------------------
// Pools

inline bool FWindowsAllocator::InArena(const void* Block) const
{
    return uintptr_t(Block) - uintptr_t(ArenaBase) < ArenaUsed;
}

inline FWindowsAllocator::FPool* FWindowsAllocator::FindPool(const void* Block) const
{
    FPool* Pool = &Descriptors[(uintptr_t(Block) - uintptr_t(ArenaBase)) >> GranuleShift];
    return Pool->Owner ? Pool : nullptr;
}

void* FWindowsAllocator::AllocateLocked(size_t Size)
{
    if (Size > MaxPooledSize)
        return AllocateLarge(Size);
    void* Block = AllocateFromPool(Size);
    if (!Block && FlushOwnCacheLocked())
        Block = AllocateFromPool(Size);
    return Block;
}

void* FWindowsAllocator::AllocateFromPool(size_t Size)
{
    FSizeClass& Class = Classes[SizeClassOf(Size)];
    FPool* Pool = Class.FreePools;
    if (!Pool)
    {
        Pool = CreatePool(Class);
        if (!Pool)
            return nullptr;
    }
    void* Block = TakeBlock(Class, Pool);
    MG_UNPOISON(Block, Class.BlockSize);
    return Block;
}

inline void* FWindowsAllocator::TakeBlock(FSizeClass& Class, FPool* Pool)
{
    uint8_t* Block = nullptr;
    TakeRun(Class, Pool, 1, Block);
    return Block;
}

inline uint32_t FWindowsAllocator::TakeRun(FSizeClass& Class, FPool* Pool, uint32_t Wanted, uint8_t*& Lowest)
{
    // Runs are consumed from their end; the first block, which holds the run
    // record, goes last. Taking several blocks at once reads and rewrites the
    // run record once for all of them.
    uint8_t* Run = Pool->FreeList;
    const FRun Record = LoadRun(Run);
    const uint32_t Count = Record.Length < Wanted ? Record.Length : Wanted;
    const uint32_t Remaining = Record.Length - Count;
    Pool->BlocksInUse += int32_t(Count);
    Lowest = Run + size_t(Remaining) * Class.BlockSize;
    if (Remaining != 0)
    {
        StoreRunLength(Run, Remaining);
    }
    else if (Record.Next != NoRun)
    {
        Pool->FreeList = Pool->Base + Record.Next;
    }
    else
    {
        // No free block left: the pool, the head of the free-pool list, moves
        // to the head of the full list.
        Pool->FreeList = nullptr;
        Class.FreePools = Pool->Next;
        if (Pool->Next)
            Pool->Next->Link = &Class.FreePools;
        Pool->Next = Class.FullPools;
        if (Pool->Next)
            Pool->Next->Link = &Pool->Next;
        Pool->Link = &Class.FullPools;
        Class.FullPools = Pool;
    }
    return Count;
}

void* FWindowsAllocator::TakeBatch(uint32_t ClassIndex, uint32_t Wanted, FCacheBin& Bin)
{
    // Blocks come in the order single allocations would get them; the first
    // goes to the caller and the rest wait in the (empty) bin in that order.
    // A new pool is made only when no pool has a free block, and then only
    // that pool is drawn from. Each run gives as many blocks as it can at
    // once: from its end downward, as single takes would.
    FSizeClass& Class = Classes[ClassIndex];
    const size_t BlockSize = Class.BlockSize;
    void* First = nullptr;
    uint8_t* Last = nullptr;
    uint32_t Taken = 0;
    while (Taken < Wanted)
    {
        FPool* Pool = Class.FreePools;
        if (!Pool)
        {
            if (Taken != 0)
                break;
            Pool = CreatePool(Class);
            if (!Pool)
                break;
        }
        uint8_t* Lowest = nullptr;
        const uint32_t Count = TakeRun(Class, Pool, Wanted - Taken, Lowest);
        // The highest block goes first; the bin's list links the rest in
        // the same order.
        for (uint32_t Index = Count; Index-- > 0;)
        {
            uint8_t* Block = Lowest + Index * BlockSize;
            if (!First)
                First = Block;
            else if (!Last)
                Bin.Head = Last = Block;
            else
            {
                StoreLink(Last, Block);
                Last = Block;
            }
        }
        Taken += Count;
    }
    if (Last)
        StoreLink(Last, nullptr);
    if (Taken > 1)
        Bin.Count = Taken - 1;
    if (First)
        MG_UNPOISON(First, Class.BlockSize);
    return First;
}

void FWindowsAllocator::FreeToPool(FPool* Pool, void* Address)
{
    FSizeClass& Class = *Pool->Owner;
    uint8_t* Block = static_cast<uint8_t*>(Address);
    uint32_t Next = NoRun;
    if (Pool->FreeList)
    {
        Next = uint32_t(Pool->FreeList - Pool->Base);
    }
    else
    {
        // The pool was full: unlink it and make it the first pool with room.
        *Pool->Link = Pool->Next;
        if (Pool->Next)
            Pool->Next->Link = Pool->Link;
        Pool->Next = Class.FreePools;
        if (Pool->Next)
            Pool->Next->Link = &Pool->Next;
        Pool->Link = &Class.FreePools;
        Class.FreePools = Pool;
    }
    MG_POISON(Block, Class.BlockSize);
    StoreRun(Block, FRun{Next, 1});
    Pool->FreeList = Block;
    if (--Pool->BlocksInUse == 0)
        ReleasePool(Pool);
}

void FWindowsAllocator::FlushBinLocked(FThreadCache& Cache, uint32_t Class, uint32_t Count)
{
    FCacheBin& Bin = Cache.Bins[Class];
    Count = std::min(Count, Bin.Count);
    for (uint32_t Index = 0; Index < Count; ++Index)
    {
        void* Block = Bin.Head;
        Bin.Head = LoadLink(Block);
        FreeToPool(&Descriptors[(uintptr_t(Block) - uintptr_t(ArenaBase)) >> GranuleShift], Block);
    }
    Bin.Count -= Count;
    Cache.Bytes -= size_t(Count) * ClassTable.BlockSize[Class];
}

void FWindowsAllocator::FlushCacheLocked(FThreadCache& Cache)
{
    // Smallest classes first: which pools empty, and so which granules are
    // reused first, follows from this order.
    for (uint32_t Class = 0; Class < NumSizeClasses; ++Class)
        if (Cache.Bins[Class].Count != 0)
            FlushBinLocked(Cache, Class, Cache.Bins[Class].Count);
}

void FWindowsAllocator::TrimCacheLocked(FThreadCache& Cache, uint32_t Class)
{
    const uint32_t Limit = ClassTable.CacheLimit[Class];
    if (Cache.Bins[Class].Count > Limit)
        FlushBinLocked(Cache, Class, Cache.Bins[Class].Count - Limit / 2);
    if (Cache.Bytes > MaxThreadCacheBytes)
    {
        // Too much memory idles in this thread: every class gives back half.
        for (uint32_t Other = 0; Other < NumSizeClasses; ++Other)
            FlushBinLocked(Cache, Other, (Cache.Bins[Other].Count + 1) / 2);
    }
}

void FWindowsAllocator::BindCacheLocked(FThreadCache& Cache)
{
    Cache.NextBound = BoundCaches;
    if (BoundCaches)
        BoundCaches->BoundLink = &Cache.NextBound;
    Cache.BoundLink = &BoundCaches;
    BoundCaches = &Cache;
    Cache.Owner.store(this, std::memory_order_relaxed);
}

void FWindowsAllocator::UnbindCacheLocked(FThreadCache& Cache)
{
    *Cache.BoundLink = Cache.NextBound;
    if (Cache.NextBound)
        Cache.NextBound->BoundLink = Cache.BoundLink;
    Cache.NextBound = nullptr;
    Cache.BoundLink = nullptr;
    Cache.Owner.store(nullptr, std::memory_order_relaxed);
}

void FWindowsAllocator::DetachAllCachesLocked()
{
    // The blocks these caches hold are about to vanish with the pools: the
    // caches are emptied, not flushed.
    while (FThreadCache* Cache = BoundCaches)
    {
        for (FCacheBin& Bin : Cache->Bins)
            Bin = FCacheBin{};
        Cache->Bytes = 0;
        UnbindCacheLocked(*Cache);
    }
}

FWindowsAllocator::FPool* FWindowsAllocator::CreatePool(FSizeClass& Class)
{
    FPool* Pool = TakeGranule();
    if (!Pool)
        return nullptr;
    const uint32_t BlockSize = Class.BlockSize;
    const uint32_t Blocks = Class.BlocksPerPool;
    const size_t Granule = size_t(Pool - Descriptors);
    uint8_t* Base = ArenaBase + Granule * GranuleSize;
    Pool->Bytes = BlockSize * Blocks;
    Pool->SystemSize = uint32_t(RoundUp(Pool->Bytes, PageSize()));
    Pool->BlocksInUse = 0;
    Pool->Base = Base;
    Pool->Owner = &Class;
    GranuleClasses[Granule].store(uint8_t(Class.Index), std::memory_order_relaxed);
    MG_POISON(Base, GranuleSize);

    // One run of every block, split at a pseudo-random block so the pool's
    // first allocations start there.
    uint32_t Split = 0;
    if (Blocks > 1)
        Split = NextPseudoRandom() % Blocks;
    if (Split != 0)
    {
        StoreRun(Base, FRun{Split * BlockSize, Split});
        StoreRun(Base + size_t(Split) * BlockSize, FRun{NoRun, Blocks - Split});
    }
    else
    {
        StoreRun(Base, FRun{NoRun, Blocks});
    }
    Pool->FreeList = Base;

    Pool->Next = Class.FreePools;
    if (Pool->Next)
        Pool->Next->Link = &Pool->Next;
    Pool->Link = &Class.FreePools;
    Class.FreePools = Pool;
    return Pool;
}

void FWindowsAllocator::ReleasePool(FPool* Pool)
{
    *Pool->Link = Pool->Next;
    if (Pool->Next)
        Pool->Next->Link = Pool->Link;
    MG_POISON(Pool->Base, GranuleSize);
    GranuleClasses[Pool - Descriptors].store(NoClass, std::memory_order_relaxed);
    const uint32_t SystemSize = Pool->SystemSize;
    *Pool = FPool{};
    Pool->SystemSize = SystemSize; // what the granule still holds, until returned

    // The memory goes back to the system now, unless the owner lets some of
    // the latest emptied granules keep theirs. The granule keeps its address
    // range and becomes a later pool's.
    if (RetainLimit == 0)
    {
        ReturnGranulePages(Pool);
        return;
    }
    if (RetainedCount == RetainLimit)
        ReturnOldestRetained((RetainLimit + 1) / 2);
    Retained[(RetainedFirst + RetainedCount) % RetainLimit] = Pool;
    ++RetainedCount;
}

void FWindowsAllocator::ReturnGranulePages(FPool* Granule)
{
    plat::DiscardPages(ArenaBase + size_t(Granule - Descriptors) * GranuleSize, Granule->SystemSize);
    Granule->SystemSize = 0;
    Granule->Next = FreeGranules;
    FreeGranules = Granule;
}

void FWindowsAllocator::ReturnOldestRetained(uint32_t Count)
{
    // Neighbouring granules give their pages back together: one system call
    // per run of neighbours rather than one per granule.
    FPool* Oldest[MaxRetainedGranules / 2 + 1];
    Count = std::min({Count, RetainedCount, uint32_t(MaxRetainedGranules / 2 + 1)});
    for (uint32_t Index = 0; Index < Count; ++Index)
        Oldest[Index] = Retained[(RetainedFirst + Index) % RetainLimit];
    RetainedFirst = (RetainedFirst + Count) % RetainLimit;
    RetainedCount -= Count;
    std::sort(Oldest, Oldest + Count);
    for (uint32_t First = 0; First < Count;)
    {
        uint32_t End = First + 1;
        while (End < Count && Oldest[End] == Oldest[End - 1] + 1)
            ++End;
        const size_t Span = size_t(End - First - 1) * GranuleSize + Oldest[End - 1]->SystemSize;
        plat::DiscardPages(ArenaBase + size_t(Oldest[First] - Descriptors) * GranuleSize, Span);
        for (uint32_t Index = First; Index < End; ++Index)
        {
            Oldest[Index]->SystemSize = 0;
            Oldest[Index]->Next = FreeGranules;
            FreeGranules = Oldest[Index];
        }
        First = End;
    }
}

FWindowsAllocator::FPool* FWindowsAllocator::TakeGranule()
{
    if (RetainedCount != 0)
    {
        --RetainedCount;
        FPool* Pool = Retained[(RetainedFirst + RetainedCount) % RetainLimit];
        *Pool = FPool{};
        return Pool;
    }
    if (FPool* Pool = FreeGranules)
    {
        FreeGranules = Pool->Next;
        Pool->Next = nullptr;
        return Pool;
    }
    if (!ArenaBase && !ReserveArena())
        return nullptr;
    if (ArenaUsed + GranuleSize > ArenaReserved)
        return nullptr;

    const size_t Index = ArenaUsed >> GranuleShift;
    if (!CommitTable(Descriptors, DescriptorsReserved, DescriptorsCommitted, (Index + 1) * sizeof(FPool)) ||
        !CommitTable(GranuleClasses, GranuleClassesReserved, GranuleClassesCommitted, Index + 1))
        return nullptr;
    if (!plat::CommitPages(ArenaBase + ArenaUsed, GranuleSize))
        return nullptr;
    GranuleClasses[Index].store(NoClass, std::memory_order_relaxed);
    ArenaUsed += GranuleSize;
    FastArenaUsed.store(ArenaUsed, std::memory_order_release);
    return &Descriptors[Index];
}

bool FWindowsAllocator::ReserveArena()
{
    // Ask for the wanted size; where the address space is limited, settle for
    // less (the smallest useful arena holds one pool per class).
    const size_t Smallest = NumSizeClasses * GranuleSize;
    for (size_t Size = ArenaWanted; Size >= GranuleSize; Size = Size > Smallest ? Size / 2 : 0)
    {
        Size &= ~(GranuleSize - 1);
        const size_t Granules = Size >> GranuleShift;
        const size_t DescriptorBytes = RoundUp(Granules * sizeof(FPool), GranuleSize);
        const size_t ClassBytes = RoundUp(Granules, GranuleSize);
        void* Base = plat::ReserveAddressSpace(Size);
        void* Table = Base ? plat::ReserveAddressSpace(DescriptorBytes) : nullptr;
        void* ClassTableBytes = Table ? plat::ReserveAddressSpace(ClassBytes) : nullptr;
        if (!ClassTableBytes)
        {
            if (Table)
                plat::ReleaseAddressSpace(Table, DescriptorBytes);
            if (Base)
                plat::ReleaseAddressSpace(Base, Size);
            continue;
        }
        ArenaBase = static_cast<uint8_t*>(Base);
        ArenaReserved = Size;
        ArenaUsed = 0;
        Descriptors = static_cast<FPool*>(Table);
        DescriptorsReserved = DescriptorBytes;
        DescriptorsCommitted = 0;
        GranuleClasses = static_cast<std::atomic<uint8_t>*>(ClassTableBytes);
        GranuleClassesReserved = ClassBytes;
        GranuleClassesCommitted = 0;
        FastArenaUsed.store(0, std::memory_order_relaxed);
        FastArenaBase.store(uintptr_t(ArenaBase), std::memory_order_release);
#if MG_ASAN
        // Pool blocks may hold the only pointers to system-heap blocks; let the
        // leak checker see them (it only scans the committed pages).
        __lsan_register_root_region(ArenaBase, ArenaReserved);
#endif
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Large blocks

size_t FWindowsAllocator::PageSize()
{
    if (SystemPageSize == 0)
        SystemPageSize = plat::GetSystemPageSize();
    return SystemPageSize;
}

void* FWindowsAllocator::AllocateLarge(size_t Size)
{
    const size_t Page = PageSize();
    if (Size > SIZE_MAX - (Page - 1))
        return nullptr;
    const size_t SystemSize = RoundUp(Size, Page);
    if (!LargeBlocks.ReserveOne())
        return nullptr;
    // A kept mapping that fits saves the mapping and its page faults.
    FMappingCache::FMapping Mapping = Mappings.Take(SystemSize);
    if (!Mapping.Address)
    {
        void* Fresh = plat::AllocatePages(SystemSize);
        if (!Fresh && ReleaseKeptMemory())
            Fresh = plat::AllocatePages(SystemSize);
        if (!Fresh)
            return nullptr;
        Mapping = FMappingCache::FMapping{uintptr_t(Fresh), SystemSize};
    }
    void* Block = reinterpret_cast<void*>(Mapping.Address);
    LargeBlocks.Insert(FLargeBlock{Mapping.Address, Size, SystemSize, Mapping.Size});
    MG_UNPOISON(Block, Size);
    MG_POISON(static_cast<uint8_t*>(Block) + Size, Mapping.Size - Size);
#if MG_ASAN
    __lsan_register_root_region(Block, Mapping.Size);
#endif
    return Block;
}

namespace
{
void UnmapKept(FMappingCache::FMapping Mapping)
{
    void* Address = reinterpret_cast<void*>(Mapping.Address);
    // The addresses may be mapped again by anyone; leave them clean.
    MG_UNPOISON(Address, Mapping.Size);
    plat::ReleaseAddressSpace(Address, Mapping.Size);
}
} // namespace

void FWindowsAllocator::FreeLarge(FLargeBlock* Record)
{
    const FMappingCache::FMapping Mapping{Record->Address, Record->MappedSize};
    LargeBlocks.Remove(Record);
    void* Block = reinterpret_cast<void*>(Mapping.Address);
#if MG_ASAN
    __lsan_unregister_root_region(Block, Mapping.Size);
#endif
    if (Mappings.Keep(Mapping, &UnmapKept))
    {
        MG_POISON(Block, Mapping.Size);
        return;
    }
    UnmapKept(Mapping);
}

bool FWindowsAllocator::ReleaseKeptMemory()
{
    const bool Any = Mappings.Count() != 0 || RetainedCount != 0;
    Mappings.ReleaseAll(&UnmapKept);
    if (RetainedCount != 0)
        ReturnOldestRetained(RetainedCount);
    return Any;
}

// ---------------------------------------------------------------------------
// Diagnostics

FWindowsAllocator::FBlockInfo FWindowsAllocator::DescribeBlock(const void* Block)
{
    FAllocatorScope Scope(Lock);
    FBlockInfo Info;
    if (!Block)
        return Info;
    if (InArena(Block))
    {
        if (const FPool* Pool = FindPool(Block))
        {
            Info.Kind = EBlockKind::Pooled;
            Info.SizeClass = Pool->Owner->Index;
            Info.UsableSize = Pool->Owner->BlockSize;
            Info.SystemSize = Pool->SystemSize;
            Info.PoolBase = Pool->Base;
            Info.PoolBlocksInUse = Pool->BlocksInUse;
        }
        return Info;
    }
    if (const FLargeBlock* Record = LargeBlocks.Find(Block))
    {
        Info.Kind = EBlockKind::Large;
        Info.UsableSize = Record->Bytes;
        Info.SystemSize = Record->SystemSize;
    }
    return Info;
}

void FWindowsAllocator::WalkPoolList(FSizeClass& Class, FPool* Head, bool Full, FPoolWalk& Walk)
{
    const size_t Granules = ArenaUsed >> GranuleShift;
    const uint32_t BlockSize = Class.BlockSize;
    const uint32_t Blocks = Class.BlocksPerPool;
    FPool** ExpectedLink = Full ? &Class.FullPools : &Class.FreePools;
    size_t Seen = 0;
    for (FPool* Pool = Head; Pool; Pool = Pool->Next)
    {
        // A list longer than the arena has granules is a cycle.
        if (Pool < Descriptors || Pool >= Descriptors + Granules || ++Seen > Granules)
        {
            ++Walk.Faults;
            return;
        }
        if (Pool->Owner != &Class || Pool->Link != ExpectedLink ||
            Pool->Base != ArenaBase + size_t(Pool - Descriptors) * GranuleSize ||
            GranuleClasses[Pool - Descriptors].load(std::memory_order_relaxed) != Class.Index)
            ++Walk.Faults;
        ExpectedLink = &Pool->Next;
        Full ? ++Walk.FullPools : ++Walk.Pools;
        Walk.BlocksInUse += uint64_t(Pool->BlocksInUse);

        // Every run must lie inside the pool on block boundaries, and no block
        // may be free twice.
        uint64_t FreeMap[GranuleSize / 8 / 64] = {};
        uint64_t FreeBlocks = 0;
        uint64_t Runs = 0;
        for (uint8_t* Run = Pool->FreeList; Run;)
        {
            const size_t Offset = size_t(Run - Pool->Base);
            if (Run < Pool->Base || Offset % BlockSize != 0 || Offset / BlockSize >= Blocks || ++Runs > Blocks)
            {
                ++Walk.Faults;
                break;
            }
            const FRun Record = LoadRun(Run);
            const size_t First = Offset / BlockSize;
            if (Record.Length == 0 || Record.Length > Blocks - First)
            {
                ++Walk.Faults;
                break;
            }
            bool Overlap = false;
            for (size_t Index = First; Index < First + Record.Length; ++Index)
            {
                uint64_t& Word = FreeMap[Index / 64];
                const uint64_t Bit = uint64_t(1) << (Index % 64);
                Overlap |= (Word & Bit) != 0;
                Word |= Bit;
            }
            if (Overlap)
            {
                ++Walk.Faults;
                break;
            }
            FreeBlocks += Record.Length;
            if (Record.Next == NoRun)
                break;
            Run = Pool->Base + Record.Next;
        }
        Walk.FreeBlocks += FreeBlocks;
        Walk.FreeRuns += Runs;
        if (Full != (Pool->FreeList == nullptr) || Pool->BlocksInUse <= 0 ||
            FreeBlocks + uint64_t(Pool->BlocksInUse) != Blocks)
            ++Walk.Faults;
    }
}

FWindowsAllocator::FPoolWalk FWindowsAllocator::WalkPools()
{
    FlushThreadCache();
    FAllocatorScope Scope(Lock);
    FPoolWalk Walk;
    for (FSizeClass& Class : Classes)
    {
        WalkPoolList(Class, Class.FreePools, false, Walk);
        WalkPoolList(Class, Class.FullPools, true, Walk);
    }
    const size_t Granules = ArenaUsed >> GranuleShift;
    size_t Seen = 0;
    for (FPool* Pool = FreeGranules; Pool; Pool = Pool->Next)
    {
        if (++Seen > Granules || Pool->Owner || Pool->SystemSize ||
            GranuleClasses[Pool - Descriptors].load(std::memory_order_relaxed) != NoClass)
        {
            ++Walk.Faults;
            break;
        }
        ++Walk.FreeGranules;
    }
    for (uint32_t Index = 0; Index < RetainedCount; ++Index)
    {
        const FPool* Pool = Retained[(RetainedFirst + Index) % RetainLimit];
        if (Pool->Owner || Pool->SystemSize == 0)
            ++Walk.Faults;
        ++Walk.RetainedGranules;
    }
    // Every granule ever committed holds a pool or waits for one.
    if (Walk.Pools + Walk.FullPools + Walk.FreeGranules + Walk.RetainedGranules != Granules)
        ++Walk.Faults;
    LargeBlocks.ForEach(
        [&Walk](const FLargeBlock& Block)
        {
            ++Walk.LargeBlocks;
            Walk.LargeBytes += Block.Bytes;
        });
    Walk.CachedMappings = Mappings.Count();
    Walk.CachedMappingBytes = Mappings.KeptBytes();
    for (const FThreadCache* Cache = BoundCaches; Cache; Cache = Cache->NextBound)
        ++Walk.ThreadCaches;
    return Walk;
}

void FWindowsAllocator::ReleaseAllMemory()
{
    FAllocatorScope Scope(Lock);
    DetachAllCachesLocked();
    FastArenaUsed.store(0, std::memory_order_relaxed);
    FastArenaBase.store(0, std::memory_order_relaxed);
    LargeBlocks.ForEach(
        [](const FLargeBlock& Block)
        {
#if MG_ASAN
            __lsan_unregister_root_region(reinterpret_cast<void*>(Block.Address), Block.MappedSize);
#endif
            UnmapKept(FMappingCache::FMapping{Block.Address, Block.MappedSize});
        });
    LargeBlocks.ReleaseStorage();
    Mappings.ReleaseAll(&UnmapKept);
    if (ArenaBase)
    {
#if MG_ASAN
        __lsan_unregister_root_region(ArenaBase, ArenaReserved);
#endif
        MG_UNPOISON(ArenaBase, ArenaUsed);
        plat::ReleaseAddressSpace(ArenaBase, ArenaReserved);
        plat::ReleaseAddressSpace(Descriptors, DescriptorsReserved);
        plat::ReleaseAddressSpace(GranuleClasses, GranuleClassesReserved);
    }
    ArenaBase = nullptr;
    ArenaReserved = 0;
    ArenaUsed = 0;
    Descriptors = nullptr;
    DescriptorsReserved = 0;
    DescriptorsCommitted = 0;
    GranuleClasses = nullptr;
    GranuleClassesReserved = 0;
    GranuleClassesCommitted = 0;
    FreeGranules = nullptr;
    RetainedFirst = 0;
    RetainedCount = 0;
    for (FSizeClass& Class : Classes)
    {
        Class.FreePools = nullptr;
        Class.FullPools = nullptr;
    }
}
