#pragma once
// The level's set of interaction geometry elements: it owns them in two
// lists with one combined numbering (the main list Elements first, then
// ExtraElements), stores them in the level package and indexes them in space
// with a k-d partition, so that a box query returns the few elements near a
// pawn.
//
// The partition splits space in two at each node along one axis; its leaves
// hold ranges of PartitionElements (an element cut by split planes is listed
// in every leaf it reaches). Each leaf range is kept sorted by element
// address; a query joins the ranges of the leaves it meets into one list in
// address order without duplicates. Queries walk a compact copy of the
// partition (one array of cells, made whenever the partition is built or
// loaded) rather than the node objects.

#include "core/Array.h"
#include "core/math/Vector.h"
#include "engine/geometry/GeometryElement.h"

#include <cstdint>

class FGeometrySet;
class FSerializer;

enum EGeometryPartitionKind : int32_t
{
    GPK_None = 1, // the stored kind of a null node
    GPK_SplitX = 2,
    GPK_SplitY = 4,
    GPK_SplitZ = 8,
    GPK_Leaf = 16,
};

// Stored partitions deeper than this are refused.
inline constexpr int32_t GeometryPartitionMaxDepth = 100;

class FGeometryPartitionNode
{
public:
    FGeometryPartitionNode() = default;
    FGeometryPartitionNode(const FGeometryPartitionNode&) = delete;
    FGeometryPartitionNode& operator=(const FGeometryPartitionNode&) = delete;
    virtual ~FGeometryPartitionNode() = default;

    virtual void DrawPartition(const FVector& BoxMin, const FVector& BoxMax, FGeometryDrawInterface& Draw) = 0;
    virtual int32_t GetNodeKind() const = 0;
    // Sorts every leaf range of the set's PartitionElements by element address.
    virtual void SortLeaves(FGeometrySet& Set) = 0;
};

// A plane across one axis: Left holds what lies below SplitValue, Right what
// lies at or above it.
class FGeometrySplitNode : public FGeometryPartitionNode
{
public:
    FGeometrySplitNode(int32_t InAxis, float InSplitValue) : Axis(InAxis), SplitValue(InSplitValue) {}
    ~FGeometrySplitNode() override;

    void DrawPartition(const FVector& BoxMin, const FVector& BoxMax, FGeometryDrawInterface& Draw) override;
    int32_t GetNodeKind() const override { return GPK_SplitX << Axis; }
    void SortLeaves(FGeometrySet& Set) override;

    int32_t Axis = 0; // 0 X, 1 Y, 2 Z
    FGeometryPartitionNode* Left = nullptr;
    FGeometryPartitionNode* Right = nullptr;
    float SplitValue = 0.0f;
};

class FGeometryPartitionLeaf final : public FGeometryPartitionNode
{
public:
    FGeometryPartitionLeaf(int32_t InFirst, int32_t InLast) : First(InFirst), Last(InLast) {}

    void DrawPartition(const FVector&, const FVector&, FGeometryDrawInterface&) override {}
    int32_t GetNodeKind() const override { return GPK_Leaf; }
    void SortLeaves(FGeometrySet& Set) override;

    int32_t First = 0; // the range of PartitionElements, Last one past the end
    int32_t Last = 0;
};

// What a search needs of one PartitionElements entry, kept beside it in the
// same order: a search measures a leaf's entries in one sequential pass
// instead of visiting elements scattered over the heap. Made whenever the
// partition is built or loaded (and after a debug drawing squares elements
// up); code that moves an element's points or changes its flags after that
// calls RefreshEntryRecords.
struct FGeometryEntryRecord
{
    FVector Start; // the segment the element's distance is measured to
    FVector End;
    int32_t Kind = 0;
    int32_t Flags = 0;
    int32_t GlobalIndex = -1;
    uint8_t ActivationMask = 0;
};

class FGeometrySet
{
public:
    // A range of PartitionElements (and PartitionRecords), Last one past the end.
    struct FLeafRange
    {
        int32_t First = 0;
        int32_t Last = 0;
    };

    FGeometrySet() = default;
    FGeometrySet(const FGeometrySet&) = delete;
    FGeometrySet& operator=(const FGeometrySet&) = delete;
    // Destroys the partition and frees every element.
    ~FGeometrySet();

    // Loads replace the whole content. A load that meets damaged data (an
    // unknown element or node kind, a count the stream cannot hold, a leaf
    // range or element reference that does not resolve, a partition deeper
    // than GeometryPartitionMaxDepth) sets the stream's error and leaves the
    // set empty. Saving writes version 4 or later: an older set is upgraded
    // and its partition rebuilt first.
    void Serialize(FSerializer& Ar);

    // Appends the active elements of the leaves the box reaches to Result,
    // in ascending element address, each once.
    void CollectInBox(TArray<FGeometryElement*>& Result, const FVector& BoxMin, const FVector& BoxMax);

    // Replaces Out with the leaf ranges the box reaches (clamped to the
    // set's bounds), in the partition's depth-first order. An element cut by
    // split planes is listed in every range that holds it.
    void FindLeafRanges(TArray<FLeafRange>& Out, const FVector& BoxMin, const FVector& BoxMax) const;
    // Makes PartitionRecords again from the elements.
    void RefreshEntryRecords();

    // Rebuilds the partition from Elements (after removing duplicates).
    void RebuildPartition();
    // Frees every element of Elements equal (IsSameAs) to an earlier one.
    void RemoveDuplicates();
    // Destroys the partition and frees every element.
    void Clear();
    void DrawDebug(FGeometryDrawInterface& Draw, bool DrawPartition, bool DrawData);

    // The element of a combined index, or null.
    FGeometryElement* GetElement(int32_t CombinedIndex) const;
    int32_t GetCombinedCount() const { return Elements.Num() + ExtraElements.Num(); }
    // The element is active for the level's activation mask.
    bool IsActive(const FGeometryElement& Element) const
    {
        return Element.ActivationMask == 0 ||
               (LevelActivationMask && (Element.ActivationMask & *LevelActivationMask) != 0);
    }

    const uint8_t* LevelActivationMask = nullptr; // the level info's activation mask byte
    TArray<FGeometryElement*> Elements;           // owned
    TArray<FGeometryElement*> ExtraElements;      // owned
    int32_t SetVersion = 5;
    FGeometryPartitionNode* Partition = nullptr; // owned
    TArray<FGeometryElement*> PartitionElements; // the leaf ranges, end to end
    TArray<FGeometryEntryRecord> PartitionRecords; // one per PartitionElements entry
    FVector BoundsMin;
    FVector BoundsMax;

private:
    // One split of the partition's compact copy, in depth-first order. A
    // child reference is a split's cell index, -1 for none, or -2 - i for
    // leaf i of LeafRanges; RootRef refers to the root the same way.
    struct FCell
    {
        float SplitValue = 0.0f;
        int32_t Axis = 0;
        int32_t Left = -1;
        int32_t Right = -1;
    };
    // ListPosition and GlobalIndex from the lists' order.
    void Renumber();
    // Sorts the leaf ranges and makes the compact copy of the partition.
    void PreparePartition();
    // The reference of the node's compact copy.
    int32_t AddCells(const FGeometryPartitionNode* Node);
    void DestroyPartition();
    void FreeElements();
    bool LoadLegacy(FSerializer& Ar);
    bool LoadCurrent(FSerializer& Ar);
    void SaveCurrent(FSerializer& Ar);

    TArray<FCell> Cells;
    TArray<FLeafRange> LeafRanges;
    int32_t RootRef = -1;
    TArray<FGeometryElement*> QueryBuffer; // the sorted result of the last query
    TArray<FLeafRange> RangeBuffer;        // the leaf ranges of the last query

public:
    // The compact copy of the partition, for searches that walk it in an
    // order of their own (nearest side first): the splits in depth-first
    // order, the leaf ranges and the root's reference (see FCell). Valid
    // until the partition is built, loaded or cleared again.
    using FPartitionCell = FCell;
    const FPartitionCell* GetCells() const { return Cells.GetData(); }
    int32_t GetCellCount() const { return Cells.Num(); }
    const FLeafRange* GetLeafRanges() const { return LeafRanges.GetData(); }
    int32_t GetLeafRangeCount() const { return LeafRanges.Num(); }
    int32_t GetRootRef() const { return RootRef; }
};

// Element references of the set whose transfer is running (there is one at a
// time, on the game thread): a 32-bit combined index, -1 for none. An index
// that does not resolve loads as null.
void SerializeGeometryElementRef(FGeometryElement*& Element, FSerializer& Ar);
