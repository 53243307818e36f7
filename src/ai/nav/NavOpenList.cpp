// The open list: a binary heap while every entry has one level, a chain of
// summarised blocks once levels mix (see NavOpenList.h for why both keep the
// insertion order of the plain list).

#include "ai/nav/NavOpenList.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace
{
// The level weights 1 + L^2 / 2, exact in float.
constexpr float LevelWeight[FNavOpenList::MaxLevel + 1] = {1.0f, 1.5f, 3.0f, 5.5f, 9.0f, 13.5f, 19.0f, 25.5f};
} // namespace

void FNavOpenList::Reset()
{
    // Only the entries still in the list need forgetting.
    for (const FHeapItem& Item : Heap)
        Entries[size_t(Item.Handle)].Where = -1;
    for (int32_t BlockIndex : Order)
    {
        const FBlock& Block = Blocks[size_t(BlockIndex)];
        for (int32_t I = 0; I < Block.Count; ++I)
            Entries[size_t(Block.Items[I])].Where = -1;
    }
    NextSequence = 0;
    ClearStructure();
}

void FNavOpenList::ClearStructure()
{
    Count = 0;
    UsingBlocks = false;
    HeapLevel = 0;
    Heap.clear();
    Blocks.clear();
    FreeBlocks.clear();
    Order.clear();
}

bool FNavOpenList::Stops(const FEntry& Y, const FEntry& X) const
{
    if (Y.Level == X.Level)
        return Y.F >= X.F;
    return Y.Level > X.Level && LevelWeight[Y.Level] * Y.F >= LevelWeight[X.Level] * X.F;
}

bool FNavOpenList::BlockMayStop(const FBlock& Block, const FEntry& X) const
{
    // Float products by a positive weight never reverse an order, so the
    // largest F of a level bounds what any entry of that level can do.
    const uint32_t Levels = Block.LevelMask >> X.Level;
    if (!Levels)
        return false;
    if ((Levels & 1) && Block.MaxF[X.Level] >= X.F)
        return true;
    const float Weighted = LevelWeight[X.Level] * X.F;
    for (int32_t L = X.Level + 1; L <= MaxLevel; ++L)
        if ((Block.LevelMask >> L) & 1)
            if (LevelWeight[L] * Block.MaxF[L] >= Weighted)
                return true;
    return false;
}

uint64_t FNavOpenList::HeapKey(const FEntry& Entry)
{
    // Float bits ordered as integers: negative values flipped whole, the
    // others above them; an undefined F (positive NaN bits) sorts last.
    // Adding zero turns -0 into +0, which compares equal to it.
    uint32_t Bits = std::bit_cast<uint32_t>(Entry.F + 0.0f);
    if (std::isnan(Entry.F))
        Bits = 0x7FFFFFFFu;
    const uint32_t Ordered = (Bits & 0x80000000u) ? ~Bits : (Bits | 0x80000000u);
    return (uint64_t(Ordered) << 32) | uint64_t(~Entry.Sequence);
}

void FNavOpenList::Insert(int32_t Handle, float F, int32_t Level)
{
    if (Handle < 0)
        return;
    if (Handle >= int32_t(Entries.size()))
        Entries.resize(size_t(Handle) + 1);
    FEntry& Entry = Entries[size_t(Handle)];
    if (Entry.Where >= 0)
        Remove(Handle);
    Entry.F = F;
    Entry.Level = Level < 0 ? 0 : (Level > MaxLevel ? MaxLevel : Level);
    Entry.Sequence = NextSequence++;

    if (!UsingBlocks)
    {
        if (Count == 0)
            HeapLevel = Entry.Level;
        if (Entry.Level == HeapLevel)
        {
            HeapInsert(Handle);
            ++Count;
            return;
        }
        SwitchToBlocks();
    }
    BlockInsert(Handle);
    ++Count;
}

int32_t FNavOpenList::PopFront()
{
    if (Count == 0)
        return -1;
    int32_t Handle;
    if (!UsingBlocks)
    {
        Handle = Heap[0].Handle;
        HeapRemoveSlot(0);
    }
    else
    {
        Handle = Blocks[size_t(Order[0])].Items[0];
        RemoveFromBlock(Order[0], 0);
    }
    Entries[size_t(Handle)].Where = -1;
    if (--Count == 0)
        ClearStructure();
    return Handle;
}

void FNavOpenList::Remove(int32_t Handle)
{
    if (!Contains(Handle))
        return;
    FEntry& Entry = Entries[size_t(Handle)];
    if (!UsingBlocks)
        HeapRemoveSlot(Entry.Where);
    else
    {
        const FBlock& Block = Blocks[size_t(Entry.Where)];
        int32_t Position = 0;
        while (Block.Items[Position] != Handle)
            ++Position;
        RemoveFromBlock(Entry.Where, Position);
    }
    Entry.Where = -1;
    if (--Count == 0)
        ClearStructure();
}

// ---------------------------------------------------------------------------
// Heap.

void FNavOpenList::HeapInsert(int32_t Handle)
{
    Heap.push_back(FHeapItem{});
    HeapSiftUp(int32_t(Heap.size()) - 1, FHeapItem{HeapKey(Entries[size_t(Handle)]), Handle});
}

// The heap is four-ary: a node's children sit side by side (a quarter of a
// cache line each), so the walk down from the top after every pop is half as
// deep as a binary one and reads one line per level. Keys are unique (the
// sequence breaks every tie), so the order taken is the same at any arity.
namespace
{
constexpr int32_t HeapArity = 4;

int32_t HeapParent(int32_t Slot)
{
    return (Slot - 1) / HeapArity;
}
} // namespace

// Places Item at Slot or above it, moving parents down.
void FNavOpenList::HeapSiftUp(int32_t Slot, FHeapItem Item)
{
    FHeapItem* Items = Heap.data();
    while (Slot > 0)
    {
        const int32_t Parent = HeapParent(Slot);
        if (Items[Parent].Key <= Item.Key)
            break;
        Items[Slot] = Items[Parent];
        Entries[size_t(Items[Slot].Handle)].Where = Slot;
        Slot = Parent;
    }
    Items[Slot] = Item;
    Entries[size_t(Item.Handle)].Where = Slot;
}

// Places Item at Slot or below it, moving the smallest child up.
void FNavOpenList::HeapSiftDown(int32_t Slot, FHeapItem Item)
{
    FHeapItem* Items = Heap.data();
    const int32_t Size = int32_t(Heap.size());
    for (;;)
    {
        const int32_t First = HeapArity * Slot + 1;
        if (First >= Size)
            break;
        int32_t Child = First;
        uint64_t ChildKey = Items[First].Key;
        const int32_t End = std::min(First + HeapArity, Size);
        for (int32_t Other = First + 1; Other < End; ++Other)
            if (Items[Other].Key < ChildKey)
            {
                Child = Other;
                ChildKey = Items[Other].Key;
            }
        if (Item.Key <= ChildKey)
            break;
        Items[Slot] = Items[Child];
        Entries[size_t(Items[Slot].Handle)].Where = Slot;
        Slot = Child;
    }
    Items[Slot] = Item;
    Entries[size_t(Item.Handle)].Where = Slot;
}

void FNavOpenList::HeapRemoveSlot(int32_t Slot)
{
    const FHeapItem Last = Heap.back();
    Heap.pop_back();
    if (Slot == int32_t(Heap.size()))
        return;
    // The last item fills the hole, going down or up as its key says.
    if (Slot > 0 && Last.Key < Heap[size_t(HeapParent(Slot))].Key)
        HeapSiftUp(Slot, Last);
    else
        HeapSiftDown(Slot, Last);
}

// ---------------------------------------------------------------------------
// Blocks.

void FNavOpenList::SwitchToBlocks()
{
    // With one level the list is the heap's entries sorted by its order.
    std::vector<FHeapItem> Sorted(Heap);
    std::sort(Sorted.begin(), Sorted.end(), [](const FHeapItem& A, const FHeapItem& B) { return A.Key < B.Key; });
    Heap.clear();
    UsingBlocks = true;
    constexpr int32_t Fill = BlockCapacity * 3 / 4; // room for later insertions
    for (size_t I = 0; I < Sorted.size(); ++I)
    {
        if (I % Fill == 0)
            Order.push_back(NewBlock());
        FBlock& Block = Blocks[size_t(Order.back())];
        const int32_t Handle = Sorted[I].Handle;
        const FEntry& Entry = Entries[size_t(Handle)];
        Block.Items[Block.Count++] = Handle;
        RaiseSummary(Block, Entry);
        Entries[size_t(Handle)].Where = Order.back();
    }
}

int32_t FNavOpenList::NewBlock()
{
    int32_t Index;
    if (!FreeBlocks.empty())
    {
        Index = FreeBlocks.back();
        FreeBlocks.pop_back();
    }
    else
    {
        Index = int32_t(Blocks.size());
        Blocks.emplace_back();
    }
    FBlock& Block = Blocks[size_t(Index)];
    Block.Count = 0;
    Block.LevelMask = 0;
    return Index;
}

void FNavOpenList::RecomputeSummary(FBlock& Block) const
{
    Block.LevelMask = 0;
    for (int32_t I = 0; I < Block.Count; ++I)
        RaiseSummary(Block, Entries[size_t(Block.Items[I])]);
}

void FNavOpenList::RaiseSummary(FBlock& Block, const FEntry& Entry)
{
    // An undefined estimate never stops an insertion; it only stands in for
    // the level until a real one arrives.
    const uint32_t Bit = 1u << Entry.Level;
    float& Max = Block.MaxF[Entry.Level];
    if (!(Block.LevelMask & Bit) || Entry.F > Max || std::isnan(Max))
        Max = Entry.F;
    Block.LevelMask |= Bit;
}

void FNavOpenList::BlockInsert(int32_t Handle)
{
    const FEntry& X = Entries[size_t(Handle)];
    for (int32_t OrderIndex = 0; OrderIndex < int32_t(Order.size()); ++OrderIndex)
    {
        FBlock& Block = Blocks[size_t(Order[size_t(OrderIndex)])];
        if (!BlockMayStop(Block, X))
            continue;
        for (int32_t Position = 0; Position < Block.Count; ++Position)
            if (Stops(Entries[size_t(Block.Items[Position])], X))
            {
                InsertIntoBlock(OrderIndex, Position, Handle);
                return;
            }
        // The summary was loose (entries left since it was made): tighten it.
        RecomputeSummary(Block);
    }
    if (Order.empty())
        Order.push_back(NewBlock());
    InsertIntoBlock(int32_t(Order.size()) - 1, Blocks[size_t(Order.back())].Count, Handle);
}

void FNavOpenList::InsertIntoBlock(int32_t OrderIndex, int32_t Position, int32_t Handle)
{
    int32_t BlockIndex = Order[size_t(OrderIndex)];
    if (Blocks[size_t(BlockIndex)].Count == BlockCapacity)
    {
        // Split: the upper half moves to a new block right after this one.
        const int32_t Upper = NewBlock(); // may move Blocks
        FBlock& Full = Blocks[size_t(BlockIndex)];
        FBlock& Split = Blocks[size_t(Upper)];
        constexpr int32_t Half = BlockCapacity / 2;
        std::memcpy(Split.Items, Full.Items + Half, sizeof(int32_t) * size_t(BlockCapacity - Half));
        Split.Count = BlockCapacity - Half;
        Full.Count = Half;
        for (int32_t I = 0; I < Split.Count; ++I)
            Entries[size_t(Split.Items[I])].Where = Upper;
        RecomputeSummary(Full);
        RecomputeSummary(Split);
        Order.insert(Order.begin() + OrderIndex + 1, Upper);
        if (Position > Half)
        {
            BlockIndex = Upper;
            Position -= Half;
        }
    }
    FBlock& Block = Blocks[size_t(BlockIndex)];
    std::memmove(Block.Items + Position + 1, Block.Items + Position, sizeof(int32_t) * size_t(Block.Count - Position));
    Block.Items[Position] = Handle;
    ++Block.Count;
    FEntry& Entry = Entries[size_t(Handle)];
    Entry.Where = BlockIndex;
    RaiseSummary(Block, Entry);
}

void FNavOpenList::RemoveFromBlock(int32_t BlockIndex, int32_t Position)
{
    FBlock& Block = Blocks[size_t(BlockIndex)];
    std::memmove(Block.Items + Position, Block.Items + Position + 1,
                 sizeof(int32_t) * size_t(Block.Count - Position - 1));
    if (--Block.Count > 0)
        return;
    Order.erase(std::find(Order.begin(), Order.end(), BlockIndex));
    FreeBlocks.push_back(BlockIndex);
}
