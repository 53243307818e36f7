#pragma once
// The open list of the navigation searches: nodes waiting to be expanded, in
// the order the search takes them.
//
// The order is defined by insertion. A node X of cost level Lx (0 to 7) and
// estimate Fx = G + H goes in front of the first entry Y (level Ly, estimate
// Fy) that is
//   - of the same level with Fy >= Fx, or
//   - of a higher level with (1 + Ly^2 / 2) Fy >= (1 + Lx^2 / 2) Fx,
// and at the end when there is none: entries of a lower level are always
// passed over, and among equal values the newer node goes first. The search
// takes the front entry.
//
// Kept naively this is a list scanned on every insertion. Two facts make it
// cheap without changing the order: entries of one level always stay sorted
// by F (newest first among equals), so while every entry has one level the
// list is exactly a heap on (F, newest first); and an entry of a
// higher level only ever stands before one of a lower level whose weighted
// value is larger. With mixed levels the list is kept as a chain of small
// blocks, each with the largest F of every level it holds, so an insertion
// skips whole blocks that cannot stop it.

#include <cstddef>
#include <cstdint>
#include <vector>

class FNavOpenList
{
public:
    static constexpr int32_t MaxLevel = 7;

    // Empties the list (handles from earlier use are forgotten).
    void Reset();
    bool IsEmpty() const { return Count == 0; }
    int32_t Num() const { return Count; }

    // Inserts the entry Handle (a node index, 0 or more, not in the list).
    // Level is clamped to 0..7.
    void Insert(int32_t Handle, float F, int32_t Level);
    // Takes the front entry; -1 when the list is empty.
    int32_t PopFront();
    // Takes the entry out wherever it stands (it must be in the list).
    void Remove(int32_t Handle);
    bool Contains(int32_t Handle) const
    {
        return Handle >= 0 && Handle < int32_t(Entries.size()) && Entries[size_t(Handle)].Where >= 0;
    }

private:
    struct FEntry
    {
        float F = 0.0f;
        int32_t Level = 0;
        uint32_t Sequence = 0; // insertion order: larger is newer
        int32_t Where = -1;    // heap slot or block index; -1 when not in the list
    };

    struct FHeapItem
    {
        uint64_t Key;
        int32_t Handle;
    };

    static constexpr int32_t BlockCapacity = 64;
    struct FBlock
    {
        int32_t Count = 0;
        uint32_t LevelMask = 0;        // levels that may be present
        float MaxF[MaxLevel + 1] = {}; // per level an upper bound of F (valid where LevelMask has the level)
        int32_t Items[BlockCapacity] = {};
    };

    // Whether the entry Y stops the insertion of X.
    bool Stops(const FEntry& Y, const FEntry& X) const;
    // Whether some entry of the block may stop the insertion of X.
    bool BlockMayStop(const FBlock& Block, const FEntry& X) const;
    // The heap order as one integer, smaller first: F (as ordered bits, an
    // undefined F last), then the newer entry.
    static uint64_t HeapKey(const FEntry& Entry);

    void HeapInsert(int32_t Handle);
    void HeapSiftUp(int32_t Slot, FHeapItem Item);
    void HeapSiftDown(int32_t Slot, FHeapItem Item);
    void HeapRemoveSlot(int32_t Slot);

    void SwitchToBlocks();
    void BlockInsert(int32_t Handle);
    void InsertIntoBlock(int32_t OrderIndex, int32_t Position, int32_t Handle);
    void RemoveFromBlock(int32_t BlockIndex, int32_t Position);
    void RecomputeSummary(FBlock& Block) const;
    static void RaiseSummary(FBlock& Block, const FEntry& Entry);
    // Back to an empty heap; the entries' sequence numbers go on.
    void ClearStructure();
    int32_t NewBlock();

    std::vector<FEntry> Entries; // by handle
    int32_t Count = 0;
    uint32_t NextSequence = 0;

    // While every entry has the same level: a four-ary heap of handles.
    bool UsingBlocks = false;
    int32_t HeapLevel = 0;
    std::vector<FHeapItem> Heap;

    // With mixed levels: blocks in list order.
    std::vector<FBlock> Blocks;
    std::vector<int32_t> FreeBlocks;
    std::vector<int32_t> Order;
};
