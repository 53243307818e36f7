#include "Launch/WindowsAllocator.h"

#include "core/Random.h"
#include "platform/win32/VirtualMemory.h"

#include <cstdlib>
#include <cstring>
#include <malloc.h>

#if defined(__SANITIZE_ADDRESS__)
#define MG_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MG_ASAN 1
#endif
#endif

#if MG_ASAN
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#define MG_NO_ASAN __attribute__((no_sanitize_address))
#define MG_POISON(Address, Size) ASAN_POISON_MEMORY_REGION(Address, Size)
#define MG_UNPOISON(Address, Size) ASAN_UNPOISON_MEMORY_REGION(Address, Size)
#else
#define MG_NO_ASAN
#define MG_POISON(Address, Size) ((void)(Address), (void)(Size))
#define MG_UNPOISON(Address, Size) ((void)(Address), (void)(Size))
#endif

// Keeps the pages of the 64 most recently emptied pools (4 MiB) instead of
// handing each back to the system the moment it empties: returning pages costs
// a system call that dwarfs the allocation itself, and pools that empty tend to
// be refilled soon.
constinit FWindowsAllocator GWindowsAllocator(FWindowsAllocator::DefaultArenaSize, 64);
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

// Reads a block the caller claims is live, so that a double free or the free
// of a stale block is reported as the access to freed memory it is.
void CheckBlockIsLive(const void* Block)
{
    (void)*static_cast<const volatile uint8_t*>(Block);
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

inline void CheckBlockIsLive(const void*)
{
}
#endif

inline size_t RoundUp(size_t Value, size_t Multiple)
{
    return (Value + Multiple - 1) & ~(Multiple - 1);
}
} // namespace

struct FWindowsAllocator::FPool
{
    uint32_t Bytes;      // block size x blocks per pool
    uint32_t SystemSize; // Bytes rounded up to whole pages
    int32_t BlocksInUse;
    uint8_t* Base;
    FSizeClass* Owner; // null while the granule holds no pool
    uint8_t* FreeList; // first free run, null when the pool is full
    FPool* Next;       // next pool of the owner's list (or next free granule)
    FPool** Link;      // the field that points at this pool
};

// ---------------------------------------------------------------------------
// Interface operations

void* FWindowsAllocator::Allocate(size_t Size, const char16_t*)
{
    if (Size == 0)
        return nullptr;
    FAllocatorScope Scope(Lock);
    return AllocateLocked(Size);
}

void* FWindowsAllocator::Reallocate(void* Block, size_t NewSize, const char16_t* Tag)
{
    if (!Block)
        return Allocate(NewSize, Tag);
    if (NewSize == 0)
    {
        Deallocate(Block);
        return nullptr;
    }

    FAllocatorScope Scope(Lock);
    CheckBlockIsLive(Block);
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
            MG_POISON(Bytes + NewSize, Record->SystemSize - NewSize);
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

void FWindowsAllocator::Deallocate(void* Block)
{
    if (!Block)
        return;
    FAllocatorScope Scope(Lock);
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

void FWindowsAllocator::VerifyPoolsLocked()
{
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
    return Size <= MaxPooledSize ? AllocateFromPool(Size) : AllocateLarge(Size);
}

inline void* FWindowsAllocator::AllocateFromPool(size_t Size)
{
    FSizeClass& Class = Classes[SizeClassOf(Size)];
    FPool* Pool = Class.FreePools;
    if (!Pool)
    {
        Pool = CreatePool(Class);
        if (!Pool)
            return nullptr;
    }
    ++Pool->BlocksInUse;

    // Runs are consumed from their end; the first block, which holds the run
    // record, goes last.
    uint8_t* Run = Pool->FreeList;
    const FRun Record = LoadRun(Run);
    const uint32_t Remaining = Record.Length - 1;
    uint8_t* Block = Run + size_t(Remaining) * Class.BlockSize;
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
    MG_UNPOISON(Block, Class.BlockSize);
    return Block;
}

inline void FWindowsAllocator::FreeToPool(FPool* Pool, void* Address)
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

FWindowsAllocator::FPool* FWindowsAllocator::CreatePool(FSizeClass& Class)
{
    FPool* Pool = TakeGranule();
    if (!Pool)
        return nullptr;
    const uint32_t BlockSize = Class.BlockSize;
    const uint32_t Blocks = Class.BlocksPerPool;
    uint8_t* Base = ArenaBase + size_t(Pool - Descriptors) * GranuleSize;
    Pool->Bytes = BlockSize * Blocks;
    Pool->SystemSize = uint32_t(RoundUp(Pool->Bytes, PageSize()));
    Pool->BlocksInUse = 0;
    Pool->Base = Base;
    Pool->Owner = &Class;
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
    const uint32_t SystemSize = Pool->SystemSize;
    *Pool = FPool{};
    Pool->SystemSize = SystemSize; // what the granule still holds, until returned

    // The memory goes back to the system now, unless the owner lets a few of
    // the latest emptied granules keep theirs. The granule keeps its address
    // range and becomes a later pool's.
    if (RetainLimit == 0)
    {
        ReturnGranulePages(Pool);
        return;
    }
    if (RetainedCount == RetainLimit)
    {
        ReturnGranulePages(Retained[RetainedFirst]);
        RetainedFirst = (RetainedFirst + 1) % RetainLimit;
        --RetainedCount;
    }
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
    const size_t DescriptorEnd = (Index + 1) * sizeof(FPool);
    if (DescriptorEnd > DescriptorsCommitted)
    {
        const size_t NewCommitted = RoundUp(DescriptorEnd, GranuleSize) < DescriptorsReserved
                                        ? RoundUp(DescriptorEnd, GranuleSize)
                                        : DescriptorsReserved;
        if (!plat::CommitPages(reinterpret_cast<uint8_t*>(Descriptors) + DescriptorsCommitted,
                               NewCommitted - DescriptorsCommitted))
            return nullptr;
        DescriptorsCommitted = NewCommitted;
    }
    if (!plat::CommitPages(ArenaBase + ArenaUsed, GranuleSize))
        return nullptr;
    ArenaUsed += GranuleSize;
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
        void* Base = plat::ReserveAddressSpace(Size);
        if (!Base)
            continue;
        const size_t DescriptorBytes = RoundUp((Size >> GranuleShift) * sizeof(FPool), GranuleSize);
        void* Table = plat::ReserveAddressSpace(DescriptorBytes);
        if (!Table)
        {
            plat::ReleaseAddressSpace(Base, Size);
            continue;
        }
        ArenaBase = static_cast<uint8_t*>(Base);
        ArenaReserved = Size;
        ArenaUsed = 0;
        Descriptors = static_cast<FPool*>(Table);
        DescriptorsReserved = DescriptorBytes;
        DescriptorsCommitted = 0;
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
    void* Block = plat::AllocatePages(SystemSize);
    if (!Block)
        return nullptr;
    LargeBlocks.Insert(FLargeBlock{uintptr_t(Block), Size, SystemSize});
    MG_POISON(static_cast<uint8_t*>(Block) + Size, SystemSize - Size);
#if MG_ASAN
    __lsan_register_root_region(Block, SystemSize);
#endif
    return Block;
}

void FWindowsAllocator::FreeLarge(FLargeBlock* Record)
{
    void* Block = reinterpret_cast<void*>(Record->Address);
    const size_t SystemSize = Record->SystemSize;
    LargeBlocks.Remove(Record);
#if MG_ASAN
    __lsan_unregister_root_region(Block, SystemSize);
#endif
    // The addresses may be mapped again by anyone; leave them clean.
    MG_UNPOISON(Block, SystemSize);
    plat::ReleaseAddressSpace(Block, SystemSize);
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
            Pool->Base != ArenaBase + size_t(Pool - Descriptors) * GranuleSize)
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
        if (++Seen > Granules || Pool->Owner || Pool->SystemSize)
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
    return Walk;
}

void FWindowsAllocator::ReleaseAllMemory()
{
    FAllocatorScope Scope(Lock);
    LargeBlocks.ForEach(
        [](const FLargeBlock& Block)
        {
            void* Address = reinterpret_cast<void*>(Block.Address);
#if MG_ASAN
            __lsan_unregister_root_region(Address, Block.SystemSize);
#endif
            MG_UNPOISON(Address, Block.SystemSize);
            plat::ReleaseAddressSpace(Address, Block.SystemSize);
        });
    LargeBlocks.ReleaseStorage();
    if (ArenaBase)
    {
#if MG_ASAN
        __lsan_unregister_root_region(ArenaBase, ArenaReserved);
#endif
        MG_UNPOISON(ArenaBase, ArenaUsed);
        plat::ReleaseAddressSpace(ArenaBase, ArenaReserved);
        plat::ReleaseAddressSpace(Descriptors, DescriptorsReserved);
    }
    ArenaBase = nullptr;
    ArenaReserved = 0;
    ArenaUsed = 0;
    Descriptors = nullptr;
    DescriptorsReserved = 0;
    DescriptorsCommitted = 0;
    FreeGranules = nullptr;
    RetainedFirst = 0;
    RetainedCount = 0;
    for (FSizeClass& Class : Classes)
    {
        Class.FreePools = nullptr;
        Class.FullPools = nullptr;
    }
}
