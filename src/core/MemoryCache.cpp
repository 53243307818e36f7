/*
 * Caches blocks of data inside one memory range. Items form a list in address order, each reaching
 * up to the data of the next, and the marker Last closes the list; a hash finds them by id, and
 * unused records wait in a spare list. CreateItem evicts the cheapest run of neighbours that is
 * large enough, while Lookup raises an item's cost by a lock and AdvanceFrame lowers the cost of
 * unlocked items not used in the frame. LastId and LastItem shortcut repeated lookups and must be
 * cleared before their record is reused.
 */
#include "core/MemoryCache.h"

#include "core/CommandParse.h"
#include "core/LogOutput.h"
#include "core/Memory.h"
#include "core/NoDestroy.h"

#include <cstring>
#include <new>

namespace
{

// Rounds an address up to a multiple of Alignment (0 and 1: unchanged),
// as an integer so that no pointer beyond the memory is ever formed.
uintptr_t AlignUp(const uint8_t* Data, int32_t Alignment)
{
    const uintptr_t Address = reinterpret_cast<uintptr_t>(Data);
    if (Alignment <= 1)
        return Address;
    const uintptr_t A = uintptr_t(Alignment);
    // Division instead of a bit mask also serves alignments that are no power of two: address 100
    // with alignment 24 gives 123 / 24 * 24 = 120.
    return (Address + A - 1) / A * A;
}

// Accepts null, so callers need not test for the list's ends. The end marker also has id 0, but
// its segment number is its own, so it does not match a real segment.
bool IsFreeIn(const FMemoryCacheItem* Item, uint8_t Segment)
{
    return Item && Item->Id == 0 && Item->Segment == Segment;
}

// Sizes beyond this could not carry a few locks in a 32-bit cost.
constexpr int32_t LargestItem = 0x7FFFFFFF - 8 * MemoryCacheLockCost;

// Time stamps keep 16 bits of the cache time.
uint16_t TimeStamp(int32_t Time)
{
    return uint16_t(uint32_t(Time));
}

constinit TNoDestroy<FMemoryCache> CacheStorage;

} // namespace

FMemoryCache& GMemoryCache = CacheStorage.Value;

// Folds only the low 32 bits of the id; ids that differ only above them share a bucket, and the
// chain walk compares the full id. The mask requires HashCount to be a power of two.
uint32_t FMemoryCache::HashBucket(uint64_t Id)
{
    const uint32_t L = uint32_t(Id);
    return (L ^ (L >> 12) ^ (L >> 24)) & uint32_t(HashCount - 1);
}

bool FMemoryCache::Setup(uint8_t* InMemory, int32_t Bytes, int32_t InMaxItems, int32_t SegmentSize)
{
    // An existing cache is closed before the arguments are checked, so a refused call leaves no
    // cache at all.
    if (Initialised)
        Exit();
    // Rounds up, so the last segment may be short: 1,000 bytes in segments of 300 make 4, the last
    // of 100 bytes. Segment size 0 means a single segment.
    const int64_t Segments = SegmentSize > 0 ? (int64_t(Bytes) + SegmentSize - 1) / SegmentSize : 1;
    // Each segment needs one record and the end marker one more. The marker uses the number
    // Segments, which must fit the 8-bit field, hence the limit of 255.
    if (Bytes <= 0 || SegmentSize < 0 || Segments > 255 || InMaxItems < Segments + 1)
    {
        FLogOutput::WriteFormatted(GLogOutput, u"Memory cache: cannot set up %i bytes in %i records, segment size %i",
                                   Bytes, InMaxItems, SegmentSize);
        return false;
    }

    uint8_t* NewMemory = InMemory;
    if (!NewMemory)
        NewMemory = static_cast<uint8_t*>(AllocateMemory(size_t(Bytes), u"CacheMemory"));
    FMemoryCacheItem* Records = NewMemory ? static_cast<FMemoryCacheItem*>(AllocateMemory(
                                                size_t(InMaxItems) * sizeof(FMemoryCacheItem), u"CacheItems"))
                                          : nullptr;
    if (!Records)
    {
        // Memory passed in by the caller stays the caller's, here and in Exit.
        if (NewMemory && !InMemory)
            FreeMemory(NewMemory);
        FLogOutput::WriteFormatted(GLogOutput, u"Memory cache: out of memory for %i bytes", Bytes);
        return false;
    }

    Memory = NewMemory;
    OwnsMemory = InMemory == nullptr;
    MemorySize = Bytes;
    MaxItems = InMaxItems;
    LastId = 0;
    LastItem = nullptr;
    ItemRecords = Records;
    for (int32_t I = 0; I < MaxItems; ++I)
        new (&Records[I]) FMemoryCacheItem;
    for (int32_t I = 0; I + 1 < MaxItems; ++I)
        Records[I].LinearNext = &Records[I + 1];
    SpareRecords = &Records[0];

    // One free item per segment, then the end marker in a segment of its own
    // so that no window can reach it.
    First = nullptr;
    FMemoryCacheItem* Previous = nullptr;
    for (int64_t S = 0; S <= Segments; ++S)
    {
        // Cannot come back null, because InMaxItems was checked against Segments + 1.
        FMemoryCacheItem* Item = TakeSpare();
        Item->Id = 0;
        Item->Cost = 0;
        Item->Time = 0;
        Item->Segment = uint8_t(S);
        // The marker sits at the true end of the memory, not at a multiple of the segment size: at
        // 1,000 in the example above, not at 1,200.
        Item->Data = Memory + (S == Segments ? int64_t(Bytes) : S * SegmentSize);
        Item->HashNext = nullptr;
        Item->LinearPrev = Previous;
        Item->LinearNext = nullptr;
        if (Previous)
            Previous->LinearNext = Item;
        else
            First = Item;
        Previous = Item;
    }
    Last = Previous;

    std::memset(Hash, 0, sizeof(Hash));
    Initialised = 1;
    return true;
}

// Ends the validity of every item pointer, and of data pointers too when the memory is owned. A
// second call finds null pointers and frees nothing.
void FMemoryCache::Exit()
{
    if (ItemRecords)
        FreeMemory(ItemRecords);
    if (Memory && OwnsMemory)
        FreeMemory(Memory);
    ItemRecords = nullptr;
    Memory = nullptr;
    OwnsMemory = false;
    First = Last = SpareRecords = nullptr;
    LastId = 0;
    LastItem = nullptr;
    MaxItems = 0;
    MemorySize = 0;
    std::memset(Hash, 0, sizeof(Hash));
    Initialised = 0;
}

void FMemoryCache::AdvanceFrame()
{
    // A cache not yet set up gets a default one of 10,240 bytes, 100 records and a single segment.
    if (!Initialised)
        Setup(nullptr, 10240, 100, 0);
    // The shortcut in Lookup does not refresh the time stamp. Forgetting the last item here sends
    // the first lookup of the new frame through the hash, which does.
    LastId = 0;
    LastItem = nullptr;
    // An item used in this frame carries this frame's stamp; comparing the
    // 16-bit stamps keeps that true after the time passes 65,535. A locked
    // item keeps its cost: ageing it would eat into its lock.
    const uint16_t Now = TimeStamp(Time);
    for (FMemoryCacheItem* Item = First; Item && Item != Last; Item = Item->LinearNext)
        if (Item->Id != 0 && Item->Time != Now && !Item->IsLocked())
            Item->Cost -= Item->Cost >> 5;
    // Counts in unsigned arithmetic, where wrapping is defined.
    Time = int32_t(uint32_t(Time) + 1);
}

// Each hit adds one more lock cost, so locks nest. The address is aligned afresh from the item's
// start, which may lie before the aligned data, so pass the Alignment used at creation to get the
// same pointer.
uint8_t* FMemoryCache::Lookup(uint64_t Id, FMemoryCacheItem*& OutItem, int32_t Alignment)
{
    OutItem = nullptr;
    if (!Initialised || Id == 0)
        return nullptr;
    if (Id == LastId && LastItem)
    {
        LastItem->Cost += MemoryCacheLockCost;
        OutItem = LastItem;
        return reinterpret_cast<uint8_t*>(AlignUp(LastItem->Data, Alignment));
    }
    FMemoryCacheItem* Item = Hash[HashBucket(Id)];
    while (Item && Item->Id != Id)
        Item = Item->HashNext;
    if (!Item)
        return nullptr;
    LastItem = Item;
    LastId = Id;
    Item->Cost += MemoryCacheLockCost;
    Item->Time = TimeStamp(Time);
    OutItem = Item;
    return reinterpret_cast<uint8_t*>(AlignUp(Item->Data, Alignment));
}

// Returns a new item that already holds one lock, or null. The id is not looked up first: a second
// item under the same id would go to the front of its bucket and hide the older one.
uint8_t* FMemoryCache::CreateItem(uint64_t Id, FMemoryCacheItem*& OutItem, int32_t Size, int32_t Alignment,
                                  int32_t SafetyPad)
{
    OutItem = nullptr;
    if (!Initialised || Id == 0 || Size < 0 || SafetyPad < 0 || Alignment < 0 || Size > LargestItem)
        return nullptr;
    const int64_t Needed = int64_t(Size) + SafetyPad;

    // Best fit over windows of consecutive items: each item enters and leaves
    // the window once; a window holding a locked item never wins.
    int64_t Sum = 0;
    // Starting at the cost of one lock means a window wins only if its items together cost less
    // than that; ties keep the earlier window.
    int64_t BestCost = MemoryCacheLockCost;
    FMemoryCacheItem* BestFirst = nullptr;
    FMemoryCacheItem* BestLast = nullptr;
    FMemoryCacheItem* WindowStart = First;
    for (FMemoryCacheItem* WindowEnd = First; WindowEnd != Last; WindowEnd = WindowEnd->LinearNext)
    {
        Sum += WindowEnd->Cost;
        const uintptr_t End = reinterpret_cast<uintptr_t>(WindowEnd->LinearNext->Data);
        // Drops items from the front while the rest is still large enough. For 150 bytes over
        // sizes 100, 50, 200 with costs 100, 0, 10, the first two items qualify at cost 100, then
        // the last two win at cost 10. The difference is signed because an aligned start can lie
        // beyond End.
        while (WindowStart != WindowEnd->LinearNext &&
               int64_t(End) - int64_t(AlignUp(WindowStart->Data, Alignment)) >= Needed)
        {
            // Segment numbers never fall along the list, so comparing both ends covers the whole
            // window.
            if (Sum < BestCost && WindowStart->Segment == WindowEnd->Segment)
            {
                BestFirst = WindowStart;
                BestLast = WindowEnd;
                BestCost = Sum;
            }
            Sum -= WindowStart->Cost;
            WindowStart = WindowStart->LinearNext;
        }
    }
    // Nothing has been evicted at this point, so a failed request leaves the items as they were.
    if (!BestFirst)
    {
        FLogOutput::WriteFormatted(GLogOutput, u"Memory cache: no room for %i bytes", Size);
        WriteListing(GLogOutput);
        return nullptr;
    }

    // The first item of the window takes the whole window.
    for (FMemoryCacheItem* Item = BestLast; Item != BestFirst;)
    {
        // Read first, because ReturnSpare overwrites the links.
        FMemoryCacheItem* Previous = Item->LinearPrev;
        if (Item->Id != 0)
            Unhash(Item);
        Unlink(Item);
        ReturnSpare(Item);
        Item = Previous;
    }
    // The first record is reused with its start address, so creating an item needs no spare
    // record.
    FMemoryCacheItem* Item = BestFirst;
    if (Item->Id != 0)
        Unhash(Item);

    Item->Time = TimeStamp(Time);
    Item->Id = Id;
    // Once the lock is taken off, the size remains as the cost, so large items are dearer to
    // evict. The limit LargestItem leaves room for further locks.
    Item->Cost = Size + MemoryCacheLockCost;
    const uint32_t Bucket = HashBucket(Id);
    Item->HashNext = Hash[Bucket];
    Hash[Bucket] = Item;

    const uintptr_t Aligned = AlignUp(Item->Data, Alignment);
    uint8_t* const AlignedData = Item->Data + (Aligned - reinterpret_cast<uintptr_t>(Item->Data));
    // The rest of the window after the item (and its safety pad) is free space.
    uint8_t* const ItemEnd = AlignedData + Needed;
    // Without a spare record the remainder simply stays part of this item.
    if (SpareRecords && ItemEnd < Item->LinearNext->Data)
        MakeFree(ItemEnd, Item, Item->LinearNext, Item->Segment);
    // So is a large alignment gap before it.
    if (SpareRecords && AlignedData - Item->Data >= 256)
    {
        // The gap is handed over before Data moves. If the item before is already free, MakeFree
        // adds nothing, and moving Data forward is what enlarges that item.
        MakeFree(Item->Data, Item->LinearPrev, Item, Item->Segment);
        Item->Data = AlignedData;
    }

    OutItem = Item;
    LastItem = Item;
    LastId = Id;
    return AlignedData;
}

// A mask of all ones drops the one item whose full 64-bit id matches. Other masks compare only low
// 32-bit parts and pass over locked items: id 0x1205 with mask 0xFF drops unlocked items whose id
// ends in 05. Id 0 turns the mask to 0, which matches every unlocked item.
void FMemoryCache::DropItems(uint64_t Id, uint32_t Mask)
{
    LastId = 0;
    LastItem = nullptr;
    if (!Initialised)
        return;
    if (Id == 0)
        Mask = 0;
    if (Mask == 0xFFFFFFFF)
    {
        FMemoryCacheItem* Item = Hash[HashBucket(Id)];
        while (Item && Item->Id != Id)
            Item = Item->HashNext;
        if (Item)
        {
            Unhash(Item);
            FreeItem(Item);
        }
        return;
    }
    const uint32_t Match = uint32_t(Id) & Mask;
    for (FMemoryCacheItem* Item = First; Item != Last;)
    {
        if (Item->Id != 0 && (uint32_t(Item->Id) & Mask) == Match && !Item->IsLocked())
        {
            Unhash(Item);
            // The record may have been merged away, so the walk goes on from the item FreeItem
            // returns.
            Item = FreeItem(Item);
        }
        else
        {
            Item = Item->LinearNext;
        }
    }
}

// Returns false for other commands, so the caller can offer them elsewhere; a null Output falls
// back to the global log.
bool FMemoryCache::HandleCommand(const char16_t* Command, FLogOutput* Output)
{
    const char16_t* Stream = Command;
    if (!TryConsumeCommand(u"DUMPCACHE", Stream))
        return false;
    WriteListing(Output ? Output : GLogOutput);
    return true;
}

void FMemoryCache::WriteListing(FLogOutput* Output) const
{
    if (!Initialised)
        return;
    const uint16_t Now = TimeStamp(Time);
    for (const FMemoryCacheItem* Item = First; Item != Last; Item = Item->LinearNext)
    {
        // The tests run in order of precedence: a lock hides the age, and only an unlocked item in
        // use is judged by whether its stamp is this frame's.
        const char16_t* State = Item->IsLocked()    ? u"Locked"
                                : Item->Id == 0     ? u"Empty"
                                : Item->Time != Now ? u"Stale"
                                                    : u"Fresh";
        FLogOutput::WriteFormatted(Output, u"%02X [%i]: %s", uint32_t(Item->Id & 0xFF), int32_t(Item->GetSize()),
                                   State);
    }
}

int32_t FMemoryCache::CountSpareRecords() const
{
    int32_t Count = 0;
    for (const FMemoryCacheItem* Item = SpareRecords; Item; Item = Item->LinearNext)
        ++Count;
    return Count;
}

// Returns null when no record is left. The record keeps its old links, so the caller must fill in
// every field.
FMemoryCacheItem* FMemoryCache::TakeSpare()
{
    FMemoryCacheItem* Item = SpareRecords;
    if (Item)
        SpareRecords = Item->LinearNext;
    return Item;
}

// The item must already be out of the list and the hash, because its id and links are overwritten.
// Forgetting it as LastItem keeps Lookup from returning a recycled record.
void FMemoryCache::ReturnSpare(FMemoryCacheItem* Item)
{
    if (Item == LastItem)
    {
        LastItem = nullptr;
        LastId = 0;
    }
    Item->Id = 0;
    Item->Cost = 0;
    Item->HashNext = nullptr;
    Item->LinearPrev = nullptr;
    Item->LinearNext = SpareRecords;
    SpareRecords = Item;
}

// The item's bytes pass to the item before it, whose extent now reaches the following one. Last is
// not adjusted, so the end marker must not be unlinked.
void FMemoryCache::Unlink(FMemoryCacheItem* Item)
{
    if (Item->LinearPrev)
        Item->LinearPrev->LinearNext = Item->LinearNext;
    else
        First = Item->LinearNext;
    if (Item->LinearNext)
        Item->LinearNext->LinearPrev = Item->LinearPrev;
}

// Finds the bucket from the item's id, so call it before the id is cleared. Walking the links
// themselves treats the bucket head like any other position.
void FMemoryCache::Unhash(FMemoryCacheItem* Item)
{
    for (FMemoryCacheItem** Link = &Hash[HashBucket(Item->Id)]; *Link; Link = &(*Link)->HashNext)
    {
        if (*Link == Item)
        {
            *Link = Item->HashNext;
            Item->HashNext = nullptr;
            return;
        }
    }
}

// Turns the bytes from Start up to Next into free space, joining a free neighbour where there is
// one: 64 bytes before a free item of 200 make one of 264. With no neighbour to join and no spare
// record, the list stays unchanged.
void FMemoryCache::MakeFree(uint8_t* Start, FMemoryCacheItem* Prev, FMemoryCacheItem* Next, uint8_t Segment)
{
    if (IsFreeIn(Prev, Segment))
        return; // its size already reaches Next
    if (IsFreeIn(Next, Segment))
    {
        Next->Data = Start;
        return;
    }
    FMemoryCacheItem* Free = TakeSpare();
    if (!Free)
        return;
    Free->Id = 0;
    Free->Cost = 0;
    Free->Time = 0;
    Free->Segment = Segment;
    Free->Data = Start;
    Free->HashNext = nullptr;
    Free->LinearPrev = Prev;
    Free->LinearNext = Next;
    if (Prev)
        Prev->LinearNext = Free;
    else
        First = Free;
    if (Next)
        Next->LinearPrev = Free;
}

// Merges the item with free neighbours of its segment, so that free space does not stay split.
// Unhash must come first, since the id is cleared here. Returns the item after the merged space.
FMemoryCacheItem* FMemoryCache::FreeItem(FMemoryCacheItem* Item)
{
    if (Item->IsLocked())
        return Item->LinearNext;
    Item->Id = 0;
    Item->Cost = 0;
    FMemoryCacheItem* Previous = Item->LinearPrev;
    if (IsFreeIn(Previous, Item->Segment))
    {
        Unlink(Item);
        ReturnSpare(Item);
        Item = Previous;
    }
    FMemoryCacheItem* Next = Item->LinearNext;
    if (Next != Last && IsFreeIn(Next, Item->Segment))
    {
        Unlink(Next);
        ReturnSpare(Next);
    }
    return Item->LinearNext;
}
