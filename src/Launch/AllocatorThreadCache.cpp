// The allocator's lock-free paths: every thread keeps, per allocator it uses,
// a cache of free pooled blocks for each size class (a list linked through
// the blocks themselves). Allocating pops the class's list and releasing
// pushes onto it; the lock is taken only to refill an empty list with a batch
// from the pools, to give back half of a full one, and for large blocks.
//
// A thread holds caches for two allocators at once (the process's and, in
// tests, one more); a third takes the place of the older one, whose blocks go
// back first. A thread's caches go back to their pools when it ends, through
// a thread-exit hook; after that the thread takes the lock for every block.

#include "Launch/WindowsAllocatorLocal.h"

#include <cstring>
#include <pthread.h>

using namespace AllocatorDetail;

namespace
{
struct FThreadCaches
{
    static constexpr uint32_t SlotCount = 2;
    FWindowsAllocator::FThreadCache Slots[SlotCount];
    uint32_t NextEvicted = 0;
    bool ExitHookSet = false;
    bool Exiting = false;
};

// Constant-initialised and trivially destroyed: no per-thread constructor
// runs, and the storage stays valid while the thread-exit hook flushes it.
constinit thread_local FThreadCaches GThreadCaches;

pthread_key_t GExitKey;
pthread_once_t GExitKeyOnce = PTHREAD_ONCE_INIT;
bool GExitKeyMade = false;
} // namespace

struct FThreadCacheExit
{
    static void Run(void*) { FWindowsAllocator::OnThreadExit(); }
    static void MakeKey() { GExitKeyMade = pthread_key_create(&GExitKey, &Run) == 0; }
};

// ---------------------------------------------------------------------------
// The fast paths

// The calling thread's cache for this allocator, or null when it has none
// yet (the slow paths bind one).
inline FWindowsAllocator::FThreadCache* FWindowsAllocator::BoundCache()
{
    FThreadCaches& Caches = GThreadCaches;
    if (Caches.Slots[0].Owner.load(std::memory_order_relaxed) == this) [[likely]]
        return &Caches.Slots[0];
    if (Caches.Slots[1].Owner.load(std::memory_order_relaxed) == this)
        return &Caches.Slots[1];
    return nullptr;
}

// The fast paths make no call but tail calls, so they need no stack frame.
void* FWindowsAllocator::Allocate(size_t Size, const char16_t*)
{
    if (Size - 1 < MaxPooledSize) [[likely]] // 1 to 32,768 bytes
    {
        const uint32_t Class = ClassOfPooledSize(Size);
        FThreadCache* Cache = BoundCache();
        if (!Cache) [[unlikely]]
            return AllocateUnbound(Size);
        FCacheBin& Bin = Cache->Bins[Class];
        void* Block = Bin.Head;
        if (!Block) [[unlikely]]
            return RefillCache(Class, *Cache);
        const uint32_t BlockSize = ClassTable.BlockSize[Class];
        Bin.Head = LoadLink(Block);
        --Bin.Count;
        Cache->Bytes -= BlockSize;
        MG_UNPOISON(Block, BlockSize);
        return Block;
    }
    if (Size == 0)
        return nullptr;
    return AllocateSlow(Size);
}

void FWindowsAllocator::Deallocate(void* Block)
{
    const uintptr_t Offset = uintptr_t(Block) - FastArenaBase.load(std::memory_order_relaxed);
    if (Offset >= FastArenaUsed.load(std::memory_order_relaxed)) [[unlikely]]
    {
        // Large blocks and the system heap's.
        if (Block)
            DeallocateSlow(Block);
        return;
    }
    CheckBlockIsLive(Block);
    const uint32_t Class = GranuleClasses[Offset >> GranuleShift].load(std::memory_order_relaxed);
    // A block whose pool is gone was freed already; there is nothing to return.
    if (Class == NoClass) [[unlikely]]
        return;
    FThreadCache* Cache = BoundCache();
    if (!Cache) [[unlikely]]
        return DeallocateUnbound(Block);
    const uint32_t BlockSize = ClassTable.BlockSize[Class];
    FCacheBin& Bin = Cache->Bins[Class];
    MG_POISON(Block, BlockSize);
    StoreLink(Block, Bin.Head);
    Bin.Head = Block;
    Cache->Bytes += BlockSize;
    if (++Bin.Count > ClassTable.CacheLimit[Class] || Cache->Bytes > MaxThreadCacheBytes) [[unlikely]]
        return OverflowCache(Class, *Cache);
}

void* FWindowsAllocator::AllocateUnbound(size_t Size)
{
    return BindCache() ? Allocate(Size, nullptr) : AllocateSlow(Size);
}

void FWindowsAllocator::DeallocateUnbound(void* Block)
{
    if (BindCache())
        Deallocate(Block);
    else
        DeallocateSlow(Block);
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
    const uintptr_t Offset = uintptr_t(Block) - FastArenaBase.load(std::memory_order_relaxed);
    if (Offset < FastArenaUsed.load(std::memory_order_relaxed))
    {
        CheckBlockIsLive(Block);
        const uint32_t Class = GranuleClasses[Offset >> GranuleShift].load(std::memory_order_relaxed);
        if (Class == NoClass)
            return nullptr; // a block of a pool that no longer exists
        const uint32_t BlockSize = ClassTable.BlockSize[Class];
        if (NewSize <= BlockSize && ClassOfPooledSize(NewSize) == Class)
            return Block;
        void* Moved = Allocate(NewSize, Tag);
        if (!Moved)
            return nullptr;
        std::memcpy(Moved, Block, NewSize < BlockSize ? NewSize : BlockSize);
        Deallocate(Block);
        return Moved;
    }
    // Large blocks and the system heap's.
    return ReallocateLocked(Block, NewSize);
}

// ---------------------------------------------------------------------------
// Refills, overflows and binding

void* FWindowsAllocator::RefillCache(uint32_t Class, FThreadCache& Cache)
{
    const uint32_t Wanted = ClassTable.CacheLimit[Class] / 2;
    FAllocatorScope Scope(Lock);
    void* Block = TakeBatch(Class, Wanted, Cache.Bins[Class]);
    // Out of memory: what this thread holds in its other lists may empty a
    // pool whose granule can serve this class.
    if (!Block && FlushOwnCacheLocked())
        Block = TakeBatch(Class, Wanted, Cache.Bins[Class]);
    if (Block)
        Cache.Bytes += size_t(Cache.Bins[Class].Count) * ClassTable.BlockSize[Class];
    return Block;
}

void FWindowsAllocator::OverflowCache(uint32_t Class, FThreadCache& Cache)
{
    FAllocatorScope Scope(Lock);
    TrimCacheLocked(Cache, Class);
}

bool FWindowsAllocator::FlushOwnCacheLocked()
{
    for (FThreadCache& Cache : GThreadCaches.Slots)
    {
        if (Cache.Owner.load(std::memory_order_relaxed) != this)
            continue;
        const bool Any = Cache.Bytes != 0;
        FlushCacheLocked(Cache);
        return Any;
    }
    return false;
}

void FWindowsAllocator::FlushThreadCache()
{
    for (FThreadCache& Cache : GThreadCaches.Slots)
    {
        if (Cache.Owner.load(std::memory_order_relaxed) != this)
            continue;
        FAllocatorScope Scope(Lock);
        if (Cache.Owner.load(std::memory_order_relaxed) == this)
            FlushCacheLocked(Cache);
        return;
    }
}

FWindowsAllocator::FThreadCache* FWindowsAllocator::BindCache()
{
    FThreadCaches& Caches = GThreadCaches;
    if (Caches.Exiting)
        return nullptr;
    if (!Caches.ExitHookSet)
    {
        // Without the hook a thread's cached blocks would stay behind when it
        // ends; such a thread goes through the lock instead.
        pthread_once(&GExitKeyOnce, &FThreadCacheExit::MakeKey);
        if (!GExitKeyMade || pthread_setspecific(GExitKey, &Caches) != 0)
            return nullptr;
        Caches.ExitHookSet = true;
    }

    FThreadCache* Slot = nullptr;
    for (FThreadCache& Candidate : Caches.Slots)
    {
        if (!Candidate.Owner.load(std::memory_order_relaxed))
        {
            Slot = &Candidate;
            break;
        }
    }
    if (!Slot)
    {
        // Both slots serve other allocators: the older binding gives its
        // blocks back and makes way.
        Slot = &Caches.Slots[Caches.NextEvicted];
        Caches.NextEvicted = (Caches.NextEvicted + 1) % FThreadCaches::SlotCount;
        if (FWindowsAllocator* Previous = Slot->Owner.load(std::memory_order_relaxed))
        {
            FAllocatorScope Scope(Previous->Lock);
            // Its allocator may have detached it meanwhile (ReleaseAllMemory).
            if (Slot->Owner.load(std::memory_order_relaxed) == Previous)
            {
                Previous->FlushCacheLocked(*Slot);
                Previous->UnbindCacheLocked(*Slot);
            }
        }
    }
    FAllocatorScope Scope(Lock);
    BindCacheLocked(*Slot);
    return Slot;
}

void FWindowsAllocator::OnThreadExit()
{
    FThreadCaches& Caches = GThreadCaches;
    Caches.Exiting = true;
    for (FThreadCache& Slot : Caches.Slots)
    {
        FWindowsAllocator* Owner = Slot.Owner.load(std::memory_order_relaxed);
        if (!Owner)
            continue;
        FAllocatorScope Scope(Owner->Lock);
        if (Slot.Owner.load(std::memory_order_relaxed) == Owner)
        {
            Owner->FlushCacheLocked(Slot);
            Owner->UnbindCacheLocked(Slot);
        }
    }
}
