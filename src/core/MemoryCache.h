#pragma once
// FMemoryCache: a fixed block of memory shared by cached items that can be
// rebuilt at any time (the renderer keeps derived data there, keyed by 64-bit
// ids). Items tile the memory in address order, free space included; a new
// item takes the cheapest run of neighbouring items that makes enough room,
// where an item's cost is its size decayed by its age. Locked items (cost of
// at least MemoryCacheLockCost) are never evicted.
//
// Locks last within one frame: Lookup and CreateItem lock the item, and the
// caller unlocks it (FMemoryCacheItem::Unlock) before the next AdvanceFrame.
// The cache belongs to the game thread.

#include <cstdint>

class FLogOutput;

inline constexpr int32_t MemoryCacheLockCost = 0x1000000;

struct FMemoryCacheItem
{
    uint64_t Id = 0;         // the owner's key; 0 for free space
    uint8_t* Data = nullptr; // first byte of the item in the cache memory
    uint16_t Time = 0;       // low 16 bits of the cache time of its last creation or lookup
    uint8_t Segment = 0;     // items never span segments
    int32_t Cost = 0;        // its value; MemoryCacheLockCost more for every lock
    FMemoryCacheItem* LinearNext = nullptr;
    FMemoryCacheItem* LinearPrev = nullptr;
    FMemoryCacheItem* HashNext = nullptr;

    // Bytes up to the next item.
    int64_t GetSize() const { return LinearNext ? LinearNext->Data - Data : 0; }
    bool IsLocked() const { return Cost >= MemoryCacheLockCost; }
    void Unlock() { Cost -= MemoryCacheLockCost; }
};

class FMemoryCache
{
public:
    static constexpr int32_t HashCount = 16384;

    constexpr FMemoryCache() = default;
    FMemoryCache(const FMemoryCache&) = delete;
    FMemoryCache& operator=(const FMemoryCache&) = delete;
    ~FMemoryCache() { Exit(); }

    // Sets the cache up over Memory (not owned) or, when it is null, over
    // Bytes of its own (tag "CacheMemory"), with MaxItems item records (tag
    // "CacheItems"). SegmentSize 0 makes one segment; otherwise a segment
    // starts at every multiple of it. A cache set up before is released
    // first. False, with a line in the log, for sizes it cannot hold (no
    // memory, fewer records than segments plus the end marker, more than 255
    // segments) or when memory is refused.
    bool Setup(uint8_t* Memory, int32_t Bytes, int32_t MaxItems, int32_t SegmentSize = 0);

    // Once per frame, before anything else uses the cache: initialises a
    // fresh cache (10,240 bytes, 100 records), forgets the last item, ages
    // every unlocked item not used in this frame by 1/32 of its cost, and
    // advances the time.
    void AdvanceFrame();

    // The item's data rounded up to Alignment, locked, or null when there is
    // no item with the id (OutItem null too).
    uint8_t* Lookup(uint64_t Id, FMemoryCacheItem*& OutItem, int32_t Alignment = 1);

    // Makes room and creates a locked item of Size bytes (plus SafetyPad
    // bytes that stay inside it) whose data is aligned to Alignment. Null,
    // with OutItem null, when no run of unlocked items can hold it (the
    // DUMPCACHE listing then goes to the log), for id 0, negative sizes or an
    // uninitialised cache.
    uint8_t* CreateItem(uint64_t Id, FMemoryCacheItem*& OutItem, int32_t Size, int32_t Alignment = 1,
                        int32_t SafetyPad = 0);

    // Flushes the item with exactly this id (Mask 0xFFFFFFFF), every item
    // whose low id word matches under Mask, or every item (Id 0). Locked
    // items keep their memory.
    void DropItems(uint64_t Id = 0, uint32_t Mask = 0xFFFFFFFF);

    // DUMPCACHE: lists every item ("%02X [%i]: %s", the low byte of its id,
    // its size, "Locked", "Empty", "Stale" or "Fresh") to Output, or to the
    // log when Output is null. False for any other command.
    bool HandleCommand(const char16_t* Command, FLogOutput* Output);
    void WriteListing(FLogOutput* Output) const;

    // Releases the records and the memory the cache owns; uninitialised again.
    void Exit();

    bool IsInitialised() const { return Initialised != 0; }
    int32_t GetTime() const { return Time; }
    uint8_t* GetMemory() const { return Memory; }
    int32_t GetMemorySize() const { return MemorySize; }
    FMemoryCacheItem* GetFirstItem() const { return First; }
    // The end marker after the last item (its data is the end of the memory).
    FMemoryCacheItem* GetEndItem() const { return Last; }
    int32_t CountSpareRecords() const;

private:
    static uint32_t HashBucket(uint64_t Id);
    FMemoryCacheItem* TakeSpare();
    void ReturnSpare(FMemoryCacheItem* Item);
    void Unlink(FMemoryCacheItem* Item);
    void Unhash(FMemoryCacheItem* Item);
    void MakeFree(uint8_t* Start, FMemoryCacheItem* Prev, FMemoryCacheItem* Next, uint8_t Segment);
    FMemoryCacheItem* FreeItem(FMemoryCacheItem* Item);

    int32_t Initialised = 0;
    int32_t Time = 0;
    uint64_t LastId = 0;
    FMemoryCacheItem* LastItem = nullptr;
    FMemoryCacheItem* ItemRecords = nullptr;
    FMemoryCacheItem* First = nullptr;
    FMemoryCacheItem* Last = nullptr;
    FMemoryCacheItem* SpareRecords = nullptr;
    FMemoryCacheItem* Hash[HashCount] = {};
    uint8_t* Memory = nullptr;
    int32_t MaxItems = 0;
    int32_t MemorySize = 0;
    bool OwnsMemory = false;
};

// The program's one cache: the engine advances it first thing every frame,
// empties it in its flush and when a game is saved, and forwards DUMPCACHE.
extern FMemoryCache& GMemoryCache;
