// The geometry element set: its stored form, its queries, its life cycle.
// The partition's build is in GeometryPartitionBuild.cpp.

#include "engine/geometry/GeometrySet.h"

#include "core/CompactIndex.h"
#include "core/SerializeMath.h"
#include "core/SerializeTypes.h"
#include "core/Serializer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace
{
// The set whose transfer is running, and (while saving) the combined index
// of each of its elements.
FGeometrySet* GSetInTransfer = nullptr;
// Null while loading and outside a transfer; a stored reference is then resolved through the set's
// own lists instead of this map.
const std::unordered_map<const FGeometryElement*, int32_t>* GIndexInTransfer = nullptr;

// Publishes the set, and while saving its index map, to SerializeGeometryElementRef, which has no
// parameter for them. The destructor resets both pointers to null instead of restoring earlier
// values, so two scopes must not overlap. The map is borrowed and has to outlive the scope.
class FTransferScope
{
public:
    FTransferScope(FGeometrySet* Set, const std::unordered_map<const FGeometryElement*, int32_t>* Index)
    {
        GSetInTransfer = Set;
        GIndexInTransfer = Index;
    }
    ~FTransferScope()
    {
        GSetInTransfer = nullptr;
        GIndexInTransfer = nullptr;
    }
};

// Bytes an element takes at the least in a stream (kind, flags, word, mask,
// two points), and a partition node (its kind).
constexpr int64_t MinElementBytes = 37;
// A split costs more than this, but a missing child is stored as its kind alone, so four bytes is
// the least a node can take.
constexpr int64_t MinNodeBytes = 4;

float AxisValue(const FVector& V, int32_t Axis)
{
    return Axis == 0 ? V.X : Axis == 1 ? V.Y : V.Z;
}
void SetAxisValue(FVector& V, int32_t Axis, float Value)
{
    (Axis == 0 ? V.X : Axis == 1 ? V.Y : V.Z) = Value;
}

// A stored count: refused when negative or when the stream cannot hold that
// many records of MinBytes.
bool CountFits(FSerializer& Ar, int64_t Count, int64_t MinBytes)
{
    // A negative answer is treated as an unknown stream length, in which case just the sign of the
    // count and the error flag are checked.
    const int64_t Left = StreamBytesLeft(Ar);
    return Count >= 0 && !Ar.Error && (Left < 0 || Count * MinBytes <= Left);
}

// Reads one partition node and what lies below it. False on a damaged node.
bool LoadPartitionNode(FSerializer& Ar, FGeometrySet& Set, FGeometryPartitionNode*& Node, int32_t Depth)
{
    int32_t Kind = 0;
    Ar << Kind;
    if (Ar.Error)
        return false;
    // An absent node leaves the caller's pointer as it was, which is null for a fresh child and
    // for the root after Clear.
    if (Kind == GPK_None)
        return true;
    // Tested after the absent case, so a missing child is still accepted at the limit while a leaf
    // or split there is refused. This bounds the recursion here and the depth of the tree that
    // FindLeafRanges walks with a fixed stack.
    if (Depth >= GeometryPartitionMaxDepth)
        return false;
    if (Kind == GPK_Leaf)
    {
        int32_t First = 0;
        int32_t Last = 0;
        Ar << First << Last;
        // The range is half open, so Last may equal the number of entries and First equal to Last
        // is an empty leaf. The check needs PartitionElements to be complete, which is why the
        // nodes are read after the references.
        if (Ar.Error || First < 0 || First > Last || Last > Set.PartitionElements.Num())
            return false;
        Node = new FGeometryPartitionLeaf(First, Last);
        return true;
    }
    if (Kind != GPK_SplitX && Kind != GPK_SplitY && Kind != GPK_SplitZ)
        return false;
    // Both children need at least a kind each, so a split with fewer than eight bytes left is
    // refused before anything is allocated.
    if (!CountFits(Ar, 1, MinNodeBytes * 2))
        return false;
    float SplitValue = 0.0f;
    Ar << SplitValue;
    auto* Split = new FGeometrySplitNode(Kind == GPK_SplitX ? 0 : Kind == GPK_SplitY ? 1 : 2, SplitValue);
    // Hooked into the tree before its children are read: if one of them fails, the partial tree
    // hangs from the root and DestroyPartition frees it.
    Node = Split;
    return LoadPartitionNode(Ar, Set, Split->Left, Depth + 1) && LoadPartitionNode(Ar, Set, Split->Right, Depth + 1);
}

// Writes the tree parent first, then left, then right, the order in which LoadPartitionNode reads
// it. A split with just a left leaf becomes: split kind, split value, leaf kind, First, Last,
// GPK_None.
void SavePartitionNode(FSerializer& Ar, FGeometryPartitionNode* Node)
{
    int32_t Kind = Node ? Node->GetNodeKind() : int32_t(GPK_None);
    Ar << Kind;
    if (!Node)
        return;
    if (Kind == GPK_Leaf)
    {
        auto* Leaf = static_cast<FGeometryPartitionLeaf*>(Node);
        Ar << Leaf->First << Leaf->Last;
        return;
    }
    auto* Split = static_cast<FGeometrySplitNode*>(Node);
    Ar << Split->SplitValue;
    SavePartitionNode(Ar, Split->Left);
    SavePartitionNode(Ar, Split->Right);
}

// std::less gives a total order over pointers to unrelated objects, which the built-in comparison
// does not promise.
inline bool ByAddress(const FGeometryElement* A, const FGeometryElement* B)
{
    return std::less<const FGeometryElement*>()(A, B);
}

// The compare-exchange pairs of Batcher's odd-even merge sorting network
// for N entries (N a power of two).
template <int32_t N>
struct FSortNetwork
{
    template <class FVisit>
    static constexpr void ForEachPair(FVisit&& Visit)
    {
        // P is the length of the sorted runs being merged and K the distance between compared
        // entries; the division test keeps both partners in the same block of 2 * P. For N = 4 the
        // pairs come out as (0,1), (2,3), (0,2), (1,3), (1,2).
        for (int32_t P = 1; P < N; P <<= 1)
            for (int32_t K = P; K >= 1; K >>= 1)
                for (int32_t J = K % P; J <= N - 1 - K; J += 2 * K)
                    for (int32_t I = 0; I <= std::min(K - 1, N - J - K - 1); ++I)
                        if ((I + J) / (2 * P) == (I + J + K) / (2 * P))
                            Visit(I + J, I + J + K);
    }
    // A first pass that just counts, because the pair arrays need their size at compile time.
    // Eight entries take 19 pairs.
    static constexpr int32_t CountPairs()
    {
        int32_t Count = 0;
        ForEachPair([&](int32_t, int32_t) { ++Count; });
        return Count;
    }
    static constexpr int32_t Count = CountPairs();
    struct FPairs
    {
        int32_t Low[Count];
        int32_t High[Count];
    };
    // Second pass over the same enumeration, storing the pairs in the order visited. That order
    // must be kept, as later exchanges rely on what earlier ones have settled.
    static constexpr FPairs MakePairs()
    {
        FPairs Pairs{};
        int32_t Next = 0;
        ForEachPair(
            [&](int32_t Low, int32_t High)
            {
                Pairs.Low[Next] = Low;
                Pairs.High[Next] = High;
                ++Next;
            });
        return Pairs;
    }
    static constexpr FPairs Pairs = MakePairs();

    // The fold over the comma operator expands to one exchange per pair, evaluated left to right,
    // so the network's order holds without a loop at run time.
    template <size_t... Index>
    static void Run(uintptr_t* Values, std::index_sequence<Index...>)
    {
        (CompareExchange(Values[Pairs.Low[Index]], Values[Pairs.High[Index]]), ...);
    }
    static void CompareExchange(uintptr_t& A, uintptr_t& B)
    {
        // Both results are taken before either store, since A and B refer to the slots being
        // overwritten.
        const uintptr_t Low = A < B ? A : B;
        const uintptr_t High = A < B ? B : A;
        A = Low;
        B = High;
    }
    // Sorts N values by a fixed sequence of compare-exchanges: no branches.
    static void Sort(uintptr_t* Values) { Run(Values, std::make_index_sequence<size_t(Count)>()); }
};

// Sorts the addresses in place. The few dozen entries of a query go
// through a sorting network (padded with the highest address, which sorts
// last and is not copied back): a mispredicted branch per step would cost
// more than the whole network. Longer lists go through std::sort.
void SortAddresses(FGeometryElement** First, int64_t Count)
{
    // Left uninitialized: a network touches just the first Size slots, and the lambda fills
    // exactly those.
    uintptr_t Padded[32];
    // Size must be at least Count. With 5 entries and Size 8, slots 5 to 7 are padding; after the
    // sort the addresses occupy slots 0 to 4 and are copied back.
    auto Network = [&](void (*Sort)(uintptr_t*), int64_t Size)
    {
        for (int64_t I = 0; I < Size; ++I)
            Padded[I] = I < Count ? reinterpret_cast<uintptr_t>(First[I]) : UINTPTR_MAX;
        Sort(Padded);
        for (int64_t I = 0; I < Count; ++I)
            First[I] = reinterpret_cast<FGeometryElement*>(Padded[I]);
    };
    if (Count <= 1)
        return;
    if (Count <= 8)
        Network(&FSortNetwork<8>::Sort, 8);
    else if (Count <= 16)
        Network(&FSortNetwork<16>::Sort, 16);
    else if (Count <= 32)
        Network(&FSortNetwork<32>::Sort, 32);
    else
        std::sort(First, First + Count, ByAddress);
}
} // namespace

// ---------------------------------------------------------------------------
// Partition nodes.

FGeometrySplitNode::~FGeometrySplitNode()
{
    // A split owns its children, so deleting the root releases the whole tree; a missing child is
    // null, which delete accepts.
    delete Left;
    delete Right;
}

void FGeometrySplitNode::DrawPartition(const FVector& BoxMin, const FVector& BoxMax, FGeometryDrawInterface& Draw)
{
    static const FPlane Colors[3] = {FPlane(0.7f, 0.7f, 1.0f, 0.5f), FPlane(0.5f, 0.5f, 1.0f, 0.5f),
                                     FPlane(0.25f, 0.25f, 1.0f, 0.5f)};
    // The plane's rectangle across the box: the other two axes run round it.
    const int32_t U = (Axis + 1) % 3;
    const int32_t V = (Axis + 2) % 3;
    FVector Corners[4];
    // The corners run round the rectangle, so the quad does not cross itself. For Axis 0, U is Y
    // and V is Z, and the corners take (min, min), (max, min), (max, max), (min, max) in Y and Z.
    for (int32_t I = 0; I < 4; ++I)
    {
        SetAxisValue(Corners[I], Axis, SplitValue);
        SetAxisValue(Corners[I], U, AxisValue((I == 1 || I == 2) ? BoxMax : BoxMin, U));
        SetAxisValue(Corners[I], V, AxisValue(I >= 2 ? BoxMax : BoxMin, V));
    }
    Draw.DrawQuad(nullptr, Corners[0], Corners[1], Corners[2], Corners[3], Colors[Axis]);
    // Each child is drawn in its own half of the box: the left one ends at the split plane and the
    // right one begins there.
    FVector LeftMax = BoxMax;
    FVector RightMin = BoxMin;
    SetAxisValue(LeftMax, Axis, SplitValue);
    SetAxisValue(RightMin, Axis, SplitValue);
    if (Left)
        Left->DrawPartition(BoxMin, LeftMax, Draw);
    if (Right)
        Right->DrawPartition(RightMin, BoxMax, Draw);
}

void FGeometrySplitNode::SortLeaves(FGeometrySet& Set)
{
    if (Left)
        Left->SortLeaves(Set);
    if (Right)
        Right->SortLeaves(Set);
}

// Orders this leaf's slice of PartitionElements by address. CollectInBox relies on it when one
// leaf answers a query, as it then skips its own sort. Entries change places, so the entry records
// must be refreshed afterwards.
void FGeometryPartitionLeaf::SortLeaves(FGeometrySet& Set)
{
    FGeometryElement** Range = Set.PartitionElements.GetData();
    std::sort(Range + First, Range + Last, ByAddress);
}

// ---------------------------------------------------------------------------
// The set.

FGeometrySet::~FGeometrySet()
{
    DestroyPartition();
    FreeElements();
}

// Combined indices number the main list first and the extra list after it. With 10 elements and 3
// extras, 9 is the last main element, 12 is extra 2, and 13 gives null.
FGeometryElement* FGeometrySet::GetElement(int32_t CombinedIndex) const
{
    if (CombinedIndex < 0)
        return nullptr;
    if (CombinedIndex < Elements.Num())
        return Elements[CombinedIndex];
    const int32_t Extra = CombinedIndex - Elements.Num();
    return Extra < ExtraElements.Num() ? ExtraElements[Extra] : nullptr;
}

// Frees the tree and the flat copy that queries walk, but leaves PartitionElements and
// PartitionRecords in place; Clear empties those.
void FGeometrySet::DestroyPartition()
{
    delete Partition;
    Partition = nullptr;
    Cells.Empty();
    LeafRanges.Empty();
    RootRef = -1;
}

// The set owns the elements of both lists. Pointers held elsewhere, such as in PartitionElements
// and QueryBuffer, dangle after this, so Clear empties those lists as well.
void FGeometrySet::FreeElements()
{
    for (FGeometryElement* Element : Elements)
        delete Element;
    for (FGeometryElement* Element : ExtraElements)
        delete Element;
    Elements.Empty();
    ExtraElements.Empty();
}

// Leaves SetVersion and the bounds as they are; a load overwrites them from the stream.
void FGeometrySet::Clear()
{
    DestroyPartition();
    PartitionElements.Empty();
    PartitionRecords.Empty();
    FreeElements();
    QueryBuffer.Empty();
}

// Has to run again after either list changes. ListPosition counts from 1 and is set for main
// elements alone, while GlobalIndex is the combined index that GetElement takes. The entry records
// copy GlobalIndex, so refresh them after this.
void FGeometrySet::Renumber()
{
    for (int32_t I = 0; I < Elements.Num(); ++I)
    {
        Elements[I]->ListPosition = I + 1;
        Elements[I]->GlobalIndex = I;
    }
    for (int32_t I = 0; I < ExtraElements.Num(); ++I)
        ExtraElements[I]->GlobalIndex = Elements.Num() + I;
}

// Of two equal elements the one later in the list is deleted, and the survivors keep their order.
// Sorting by X lets each element be compared with its near neighbours instead of the whole list.
// Indices and partition entries are not updated here, so they must be built afterwards.
void FGeometrySet::RemoveDuplicates()
{
    // Equal elements agree within 0.1 on Point1.X, so only elements that
    // close along X are compared.
    const int32_t Count = Elements.Num();
    std::vector<int32_t> Order(static_cast<size_t>(Count));
    for (int32_t I = 0; I < Count; ++I)
        Order[size_t(I)] = I;
    // Damaged coordinates (NaN) sort last and match nothing.
    auto Key = [&](int32_t I)
    {
        // A NaN key would break the strict ordering that std::sort requires, so it is replaced by
        // infinity.
        const float X = Elements[I]->Point1.X;
        return std::isnan(X) ? INFINITY : X;
    };
    std::sort(Order.begin(), Order.end(), [&](int32_t A, int32_t B) { return Key(A) < Key(B); });
    // Matches are marked first and deleted later, because Order refers to positions in Elements
    // that a removal would shift.
    std::vector<uint8_t> Duplicate(size_t(Count), 0);
    for (size_t A = 0; A < Order.size(); ++A)
        for (size_t B = A + 1; B < Order.size(); ++B)
        {
            const FGeometryElement* First = Elements[Order[A]];
            const FGeometryElement* Second = Elements[Order[B]];
            // Negated so that infinity minus infinity, which is NaN, also ends the scan. With keys
            // 5.0, 5.05 and 5.3, the first is compared with the second and stops at the third;
            // what follows lies farther still.
            if (!(Key(Order[B]) - Key(Order[A]) < 0.1f))
                break;
            if (First->IsSameAs(*Second))
                Duplicate[size_t(std::max(Order[A], Order[B]))] = 1;
        }
    // Running backwards, a removal shifts just the positions already handled, so the remaining
    // marks still match their elements.
    for (int32_t I = Count - 1; I >= 0; --I)
        if (Duplicate[size_t(I)])
        {
            delete Elements[I];
            Elements.Remove(I);
        }
}

// Rebuilds what the box queries use from the node tree: sorted leaves, the flat cells and leaf
// ranges, and the reserved query buffer. It reorders PartitionElements, so RefreshEntryRecords
// must follow it.
void FGeometrySet::PreparePartition()
{
    Cells.Empty();
    LeafRanges.Empty();
    // Reserves room for every leaf entry once, so gathering leaves whose ranges do not overlap
    // needs no allocation.
    QueryBuffer.Empty(PartitionElements.Num());
    RootRef = -1;
    if (!Partition)
        return;
    Partition->SortLeaves(*this);
    RootRef = AddCells(Partition);
}

// Flattens the tree and returns a reference to the node: -1 for none, 0 and up for a cell, -2 and
// down for a leaf range. Range 0 becomes -2 and range 3 becomes -5, and -2 - Reference turns it
// back.
int32_t FGeometrySet::AddCells(const FGeometryPartitionNode* Node)
{
    if (!Node)
        return -1;
    if (Node->GetNodeKind() == GPK_Leaf)
    {
        const auto* Leaf = static_cast<const FGeometryPartitionLeaf*>(Node);
        return -2 - LeafRanges.AddItem(FLeafRange{Leaf->First, Leaf->Last});
    }
    const auto* Split = static_cast<const FGeometrySplitNode*>(Node);
    // The slot is taken before the children are added, so a parent comes before its descendants
    // and a split at the root gets index 0.
    const int32_t Index = Cells.Add();
    const int32_t Left = AddCells(Split->Left);
    const int32_t Right = AddCells(Split->Right);
    // Filled in by index after the recursion, because adding the children can move the storage of
    // Cells and would invalidate a reference taken earlier.
    Cells[Index] = FCell{Split->SplitValue, Split->Axis, Left, Right};
    return Index;
}

// Replaces Out with the leaf ranges the box reaches, in no particular order. Ranges are picked by
// the split planes alone; the elements in them are not tested against the box.
void FGeometrySet::FindLeafRanges(TArray<FLeafRange>& Out, const FVector& BoxMin, const FVector& BoxMax) const
{
    Out.Empty(Out.Capacity());
    if (!Partition || RootRef == -1)
        return;
    // The box within the set's bounds; nothing unless they overlap on every axis.
    const float QueryMin[3] = {BoxMin.X, BoxMin.Y, BoxMin.Z};
    const float QueryMax[3] = {BoxMax.X, BoxMax.Y, BoxMax.Z};
    const float Low[3] = {BoundsMin.X, BoundsMin.Y, BoundsMin.Z};
    const float High[3] = {BoundsMax.X, BoundsMax.Y, BoundsMax.Z};
    float Min[3];
    float Max[3];
    for (int32_t Axis = 0; Axis < 3; ++Axis)
    {
        // Strict on both sides and negated: a box that merely touches the bounds finds nothing,
        // and neither does one with a NaN coordinate. With bounds 0 to 100, a box from 100 to 120
        // is outside.
        if (!(QueryMin[Axis] < High[Axis] && QueryMax[Axis] > Low[Axis]))
            return;
        Min[Axis] = std::fmax(QueryMin[Axis], Low[Axis]);
        Max[Axis] = std::fmin(QueryMax[Axis], High[Axis]);
    }
    auto Gather = [&](int32_t Reference) { Out.AddItem(LeafRanges[-2 - Reference]); };

    // Left of a split while the split lies above the box's minimum, right
    // while the box's maximum reaches it. The stack holds one entry per split
    // on the current path, and no partition (built or loaded) is deeper than
    // GeometryPartitionMaxDepth + 1.
    if (RootRef < -1)
        Gather(RootRef);
    const FCell* Cell = Cells.GetData();
    int32_t Stack[2 * GeometryPartitionMaxDepth + 8];
    int32_t Depth = 0;
    if (RootRef >= 0)
        Stack[Depth++] = RootRef;
    while (Depth)
    {
        // The stack holds cell indices alone, since leaves are gathered as soon as they are met.
        int32_t Index = Stack[--Depth];
        for (;;)
        {
            const FCell& Current = Cell[Index];
            // The two tests differ at the plane itself. With a split at 50, a box from 50 to 60
            // goes right only, while one from 40 to 50 visits both sides.
            const bool Left = Current.Left != -1 && Current.SplitValue > Min[Current.Axis];
            const bool Right = Current.Right != -1 && Max[Current.Axis] >= Current.SplitValue;
            int32_t Next = -1;
            if (Right)
            {
                if (Current.Right < -1)
                    Gather(Current.Right);
                else
                    Next = Current.Right;
            }
            if (Left)
            {
                if (Current.Left < -1)
                    Gather(Current.Left);
                else
                {
                    // With two splits to follow, the right one waits on the stack and the walk
                    // goes on to the left. A right leaf is gathered before the left side, so the
                    // ranges do not come out in tree order.
                    if (Next >= 0)
                        Stack[Depth++] = Next;
                    Next = Current.Left;
                }
            }
            if (Next < 0)
                break;
            Index = Next;
        }
    }
}

// Fills one record per partition entry, at the same position. The records are copies: run this
// again whenever segments, flags, masks, numbering or the order of the entries change.
void FGeometrySet::RefreshEntryRecords()
{
    PartitionRecords.Empty(PartitionElements.Num());
    PartitionRecords.AddUninitialized(PartitionElements.Num());
    for (int32_t Entry = 0; Entry < PartitionElements.Num(); ++Entry)
    {
        FGeometryEntryRecord Record;
        // A null entry still takes up a record, which keeps records and entries aligned.
        if (const FGeometryElement* Element = PartitionElements[Entry])
        {
            Element->GetDistanceSegment(Record.Start, Record.End);
            Record.Kind = Element->GetKind();
            Record.Flags = Element->Flags;
            Record.GlobalIndex = Element->GlobalIndex;
            Record.ActivationMask = Element->ActivationMask;
        }
        PartitionRecords[Entry] = Record;
    }
}

// Appends to Result the active elements of the leaves the box reaches, each once per call and in
// address order. What Result already holds is kept and not checked for repeats. The set's own
// range and query buffers are the workspace, so calls on one set must not overlap, and Result must
// not be QueryBuffer.
void FGeometrySet::CollectInBox(TArray<FGeometryElement*>& Result, const FVector& BoxMin, const FVector& BoxMax)
{
    QueryBuffer.Empty(QueryBuffer.Capacity());
    FindLeafRanges(RangeBuffer, BoxMin, BoxMax);
    if (RangeBuffer.Num() == 0)
        return;

    // The leaf ranges the box reaches, gathered into the query buffer: it
    // has room for every leaf entry once; leaves whose ranges overlap (only a
    // loaded partition can have them) make it grow.
    FGeometryElement* const* Entries = PartitionElements.GetData();
    // Entries are written through raw pointers into reserved storage while the buffer's count
    // stays 0; the count is set once the number of unique elements is known.
    FGeometryElement** Start = QueryBuffer.GetData();
    FGeometryElement** Out = Start;
    int64_t Room = QueryBuffer.Capacity();
    for (const FLeafRange& Leaf : RangeBuffer)
    {
        const int32_t Count = Leaf.Last - Leaf.First;
        if (Count > Room - (Out - Start))
        {
            // Growing counts the entries already written, so that a move of the storage carries
            // them along. Start, Out and Room are then read afresh, and the count goes back to 0.
            const int32_t Used = int32_t(Out - Start);
            QueryBuffer.AddUninitialized(Used); // what is written so far moves with the storage
            QueryBuffer.AddUninitialized(Count);
            Start = QueryBuffer.GetData();
            Out = Start + Used;
            Room = QueryBuffer.Capacity();
            QueryBuffer.Empty(QueryBuffer.Capacity()); // the count is set below
        }
        for (int32_t Entry = Leaf.First; Entry < Leaf.Last; ++Entry)
            *Out++ = Entries[Entry];
    }

    // The sorted union of the leaf ranges (one range is sorted already),
    // then the active elements in that order.
    if (RangeBuffer.Num() > 1)
        SortAddresses(Start, Out - Start);
    // An element listed in several leaves appears once for each. The list is sorted, so its copies
    // are neighbours, which is what std::unique needs.
    Out = std::unique(Start, Out);
    const int32_t Unique = int32_t(Out - Start);
    QueryBuffer.AddUninitialized(Unique);
    // Result grows by the most that could be kept and is trimmed at the end. With 10 unique
    // elements of which 7 are active, the last 3 slots are removed.
    const int32_t First = Result.AddUninitialized(Unique);
    FGeometryElement** Kept = Result.GetData() + First;
    for (FGeometryElement* Element : QueryBuffer)
        if (IsActive(*Element))
            *Kept++ = Element;
    const int32_t Dropped = int32_t(Result.GetData() + Result.Num() - Kept);
    if (Dropped)
        Result.Remove(Result.Num() - Dropped, Dropped);
}

void FGeometrySet::DrawDebug(FGeometryDrawInterface& Draw, bool DrawPartition, bool DrawData)
{
    if (DrawPartition && Partition)
    {
        const FPlane White(1.0f, 1.0f, 1.0f, 0.5f);
        // The set's bounds are drawn as a bottom and a top quad joined by four upright edges, and
        // the split planes are then drawn inside them.
        const FVector& A = BoundsMin;
        const FVector& B = BoundsMax;
        Draw.DrawQuad(nullptr, FVector(A.X, A.Y, A.Z), FVector(B.X, A.Y, A.Z), FVector(B.X, B.Y, A.Z),
                      FVector(A.X, B.Y, A.Z), White);
        Draw.DrawQuad(nullptr, FVector(A.X, A.Y, B.Z), FVector(B.X, A.Y, B.Z), FVector(B.X, B.Y, B.Z),
                      FVector(A.X, B.Y, B.Z), White);
        Draw.DrawLine(nullptr, FVector(A.X, A.Y, A.Z), FVector(A.X, A.Y, B.Z), White);
        Draw.DrawLine(nullptr, FVector(B.X, A.Y, A.Z), FVector(B.X, A.Y, B.Z), White);
        Draw.DrawLine(nullptr, FVector(B.X, B.Y, A.Z), FVector(B.X, B.Y, B.Z), White);
        Draw.DrawLine(nullptr, FVector(A.X, B.Y, A.Z), FVector(A.X, B.Y, B.Z), White);
        Partition->DrawPartition(BoundsMin, BoundsMax, Draw);
    }
    if (DrawData)
    {
        // Drawing an element may change it, which is why the entry records are refreshed after
        // both lists.
        for (FGeometryElement* Element : Elements)
            Element->DrawDebug(Draw);
        for (FGeometryElement* Element : ExtraElements)
            Element->DrawDebug(Draw);
        // Poles and pipes may have been squared up.
        RefreshEntryRecords();
    }
}

// ---------------------------------------------------------------------------
// Stored form.

void SerializeGeometryElementRef(FGeometryElement*& Element, FSerializer& Ar)
{
    // A reference is stored as a combined index, with -1 for null or for an element outside the
    // set. It can be resolved just while a transfer scope names the set; without one, loading
    // yields null.
    FGeometrySet* Set = GSetInTransfer;
    int32_t Index = -1;
    if (!Ar.IsLoading())
    {
        if (Element && GIndexInTransfer)
        {
            const auto Found = GIndexInTransfer->find(Element);
            Index = Found != GIndexInTransfer->end() ? Found->second : -1;
        }
        else if (Element && Set)
        {
            // Without a map the lists are searched in turn. An extra is numbered after the main
            // list: position 2 in the extras behind 10 elements gives 12.
            const int32_t Main = Set->Elements.FindItemIndex(Element);
            const int32_t Extra = Set->ExtraElements.FindItemIndex(Element);
            Index = Main >= 0 ? Main : Extra >= 0 ? Set->Elements.Num() + Extra : -1;
        }
        Ar << Index;
        return;
    }
    Ar << Index;
    // GetElement refuses -1 and indices past the end, so a bad index arrives as null. Elements
    // must be loaded before the references to them.
    Element = Set ? Set->GetElement(Index) : nullptr;
}

void FGeometrySet::Serialize(FSerializer& Ar)
{
    if (Ar.IsLoading())
    {
        FTransferScope Scope(this, nullptr);
        Clear();
        if (!LoadCurrent(Ar))
        {
            // LoadCurrent also refuses data that the stream delivered without an error, so the
            // flag is raised here for the caller. The second Clear frees whatever was read before
            // the refusal.
            Ar.Error = 1;
            Clear();
        }
        return;
    }
    // A set loaded in the older form is saved as version 4. Its partition is dropped so that the
    // next step builds a new one to store.
    if (SetVersion < 4)
    {
        SetVersion = 4;
        DestroyPartition();
    }
    if (!Partition)
        RebuildPartition();
    // One pass gives each element its combined index, so saving a partition entry is a hash lookup
    // instead of a scan of both lists.
    std::unordered_map<const FGeometryElement*, int32_t> Index;
    for (int32_t I = 0; I < GetCombinedCount(); ++I)
        Index.emplace(GetElement(I), I);
    FTransferScope Scope(this, &Index);
    SaveCurrent(Ar);
}

// The order of reading matters: references are resolved against the loaded elements, and leaves
// are checked against the number of references. On false the set may be partly filled, and
// Serialize clears it.
bool FGeometrySet::LoadCurrent(FSerializer& Ar)
{
    Ar << SetVersion << BoundsMin << BoundsMax;
    if (Ar.Error)
        return false;
    if (SetVersion < 4)
    {
        // The older form yields elements but no usable partition, so one is built from them.
        if (!LoadLegacy(Ar))
            return false;
        RebuildPartition();
        return true;
    }
    auto LoadElements = [&](TArray<FGeometryElement*>& List)
    {
        int32_t Count = 0;
        SerializeCompactIndex(Ar, Count);
        // Checked before the list reserves its storage, so a damaged count cannot ask for far more
        // memory than the stream justifies. A count of 1000 needs at least 37000 bytes left.
        if (!CountFits(Ar, Count, MinElementBytes))
            return false;
        List.Empty(Count);
        for (int32_t I = 0; I < Count; ++I)
        {
            FGeometryElement* Element = nullptr;
            if (!SerializeGeometryElement(Ar, Element))
                return false;
            List.AddItem(Element);
        }
        return true;
    };
    if (!LoadElements(Elements) || (SetVersion >= 5 && !LoadElements(ExtraElements)))
        return false;

    int32_t RefCount = 0;
    SerializeCompactIndex(Ar, RefCount);
    // Each reference is one 32-bit index, hence four bytes.
    if (!CountFits(Ar, RefCount, 4))
        return false;
    PartitionElements.Empty(RefCount);
    for (int32_t I = 0; I < RefCount; ++I)
    {
        FGeometryElement* Element = nullptr;
        SerializeGeometryElementRef(Element, Ar);
        if (!Element || Ar.Error)
            return false; // a leaf entry that names no element
        PartitionElements.AddItem(Element);
    }
    if (!LoadPartitionNode(Ar, *this, Partition, 0))
        return false;
    // These three go in this order: sorting the leaves moves partition entries and Renumber sets
    // each GlobalIndex, and the records copy the results of both.
    PreparePartition();
    Renumber();
    RefreshEntryRecords();
    return !Ar.Error;
}

// Must write the same fields in the same order as LoadCurrent reads them. Partition entries go out
// in the address order of this run; loading sorts each leaf again because the addresses will
// differ.
void FGeometrySet::SaveCurrent(FSerializer& Ar)
{
    Ar << SetVersion << BoundsMin << BoundsMax;
    auto SaveElements = [&](TArray<FGeometryElement*>& List)
    {
        int32_t Count = List.Num();
        SerializeCompactIndex(Ar, Count);
        for (FGeometryElement*& Element : List)
            SerializeGeometryElement(Ar, Element);
    };
    SaveElements(Elements);
    // The same version test as in LoadCurrent: a version 4 stream has no extra list, and writing
    // one would shift everything after it.
    if (SetVersion >= 5)
        SaveElements(ExtraElements);
    int32_t RefCount = PartitionElements.Num();
    SerializeCompactIndex(Ar, RefCount);
    for (FGeometryElement*& Element : PartitionElements)
        SerializeGeometryElementRef(Element, Ar);
    SavePartitionNode(Ar, Partition);
}

// Reads the thirteen counts, checks that the stream can hold what they announce, creates the
// elements and then reads past the old partition. Counts[5] is read but brings no records with it.
bool FGeometrySet::LoadLegacy(FSerializer& Ar)
{
    // Counts of poles, fences, bars, ledges, ladders, (unused), pipes, zip
    // lines, then of the old partition's records c, a, b, d, e.
    int32_t Counts[13] = {};
    for (int32_t& Count : Counts)
        Ar << Count;
    if (Ar.Error)
        return false;
    struct FKindRecords
    {
        int32_t Kind;
        int32_t Count;
        bool ThreePoints;
    };
    // The rows are in the order the records have in the stream, so they must not be rearranged.
    const FKindRecords Kinds[] = {{GEK_Pole, Counts[0], false},         {GEK_Fence, Counts[1], false},
                                  {GEK_HandOverHand, Counts[2], false}, {GEK_Ledge, Counts[3], false},
                                  {GEK_Ladder, Counts[4], true},        {GEK_Pipe, Counts[6], true},
                                  {GEK_ZipLine, Counts[7], false}};
    const int64_t C = Counts[8], A = Counts[9], B = Counts[10], D = Counts[11], E = Counts[12];
    // Summed in 64 bits, so large 32-bit counts cannot overflow the total. A point takes 12 bytes,
    // so 10 poles and 2 ladders need 10 * 24 + 2 * 36 = 312.
    int64_t Needed = 0;
    for (const FKindRecords& Records : Kinds)
    {
        if (Records.Count < 0)
            return false;
        Needed += int64_t(Records.Count) * (Records.ThreePoints ? 36 : 24);
    }
    if (A < 0 || B < 0 || C < 0 || D < 0 || E < 0)
        return false;
    // The least the old partition can take: an integer and two flag bytes make 6 per A, B or C
    // record, one integer makes 4 per D, and two integers make 8 per E.
    Needed += (A + B + C) * 6 + D * 4 + E * 8;
    if (!CountFits(Ar, Needed, 1))
        return false;

    for (const FKindRecords& Records : Kinds)
        for (int32_t I = 0; I < Records.Count; ++I)
        {
            FVector Points[3];
            for (int32_t P = 0; P < (Records.ThreePoints ? 3 : 2); ++P)
                Ar << Points[P];
            if (Ar.Error)
                return false;
            // The set owns the element from here on, so a later failure frees it through Clear.
            Elements.AddItem(CreateGeometryElement(Records.Kind, Points[0], Points[1], Points[2]));
        }

    // The old partition's data, read and dropped: a value behind a flag byte
    // is present when the flag is set.
    auto SkipOptional = [&]
    {
        // Takes one byte when the value is absent and five when it is present.
        uint8_t Present = 0;
        Ar << Present;
        if (Present)
        {
            int32_t Value = 0;
            Ar << Value;
        }
    };
    auto SkipInt = [&]
    {
        int32_t Value = 0;
        Ar << Value;
    };
    // One optional value stands ahead of the records. The loops below also stop at the first
    // stream error, so a truncated stream does not run through the full counts.
    SkipOptional();
    for (int64_t I = 0; I < A + B + C && !Ar.Error; ++I)
    {
        SkipInt();
        SkipOptional();
        SkipOptional();
    }
    for (int64_t I = 0; I < D && !Ar.Error; ++I)
        SkipInt();
    for (int64_t I = 0; I < E && !Ar.Error; ++I)
    {
        SkipInt();
        SkipInt();
    }
    return !Ar.Error;
}
