// The build of the geometry set's k-d partition.
//
// The build deepens a tree of build nodes pass by pass, one level a pass:
// each leaf with more than the minimum count of elements looks for the best
// split plane on each axis (one that lies near the middle of the leaf and
// cuts few elements) and splits when it finds one. Passes stop once every
// leaf is small enough, the depth limit is reached, or the memory the
// runtime tree would take reaches its budget (96 bytes per element) or stops
// growing. The runtime tree is then emitted: leaves become ranges of the
// set's PartitionElements.

#include "engine/geometry/GeometrySet.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace
{
// Turns the elements of a geometry set into a k-d partition, starting from RebuildPartition. That
// method passes the elements with finite end points to FPartitionBuilder, whose Build grows a
// temporary tree of FBuildNode by alternating Subdivide, which adds at most one level, with
// Gather, which recounts the whole tree to decide whether another pass runs. Emit then copies the
// finished tree into runtime nodes and writes the leaf lists into PartitionElements. Depth and the
// counters are members shared by the passes, and LeafSum is only meaningful once Build has
// returned. An element cut by a split plane is listed in the leaves on both sides.
float AxisValue(const FVector& V, int32_t Axis)
{
    return Axis == 0 ? V.X : Axis == 1 ? V.Y : V.Z;
}
void SetAxisValue(FVector& V, int32_t Axis, float Value)
{
    (Axis == 0 ? V.X : Axis == 1 ? V.Y : V.Z) = Value;
}

// The tuning of the build: a size unit of 100 world units.
struct FBuildTuning
{
    // A leaf holding this many elements or fewer is never split.
    int32_t MinLeafCount = 2;
    // An axis no longer than this is not split. It is also the thickness of the slab cut off at an
    // end of the axis when HasPeak finds elements crowded there.
    float MinCellSize = 10.0f; // unit x 0.1
    // Candidates this close to either end of the axis, or closer, are refused by ChooseBestSplit
    // and are the only ones HasPeak looks at.
    float SplitMargin = 1.0f;  // unit x 0.01
    float AxisWeight = 1.0f;
    float PositionWeight = 1.0f;
    float CountWeight = 1.0f;
    bool AxisOff[3] = {false, false, false};
    // The limit on splits along one path. FindGeometryElementsNear sizes its stack from
    // GeometryPartitionMaxDepth and passes over far sides that do not fit, so a larger value here
    // has to agree with that constant.
    int32_t MaxDepth = 100;
    int32_t BytesPerElement = 96;
};

// Axis and SplitValue mean something only once IsLeaf is false. A split node may have a null child
// where no element fell on that side.
struct FBuildNode
{
    FVector Min;
    FVector Max;
    std::vector<FGeometryElement*> Elements; // while a leaf
    std::unique_ptr<FBuildNode> Children[2];
    bool IsLeaf = true;
    int32_t Axis = 0;
    float SplitValue = 0.0f;
};

// A split candidate: a coordinate and the count of elements open there.
struct FCandidate
{
    float Position;
    int32_t Count;
};

class FPartitionBuilder
{
public:
    explicit FPartitionBuilder(const FBuildTuning& InTuning) : Tuning(InTuning) {}

    std::unique_ptr<FBuildNode> Build(const TArray<FGeometryElement*>& Elements, FVector& OutMin, FVector& OutMax)
    {
        auto Root = std::make_unique<FBuildNode>();
        FVector Min(1e20f, 1e20f, 1e20f);
        FVector Max(-1e20f, -1e20f, -1e20f);
        for (FGeometryElement* Element : Elements)
        {
            FVector ElementMin;
            FVector ElementMax;
            Element->GetBounds(ElementMin, ElementMax);
            for (int32_t Axis = 0; Axis < 3; ++Axis)
            {
                SetAxisValue(Min, Axis, std::fmin(AxisValue(Min, Axis), AxisValue(ElementMin, Axis)));
                SetAxisValue(Max, Axis, std::fmax(AxisValue(Max, Axis), AxisValue(ElementMax, Axis)));
            }
        }
        // An axis on which all bounds coincide is widened by 10, so a set lying flat at Z = 0 gets
        // a box from 0 to 10. That equals MinCellSize, so the axis is not split, and the widened
        // box is also what the caller receives.
        for (int32_t Axis = 0; Axis < 3; ++Axis)
            if (AxisValue(Max, Axis) == AxisValue(Min, Axis))
                SetAxisValue(Max, Axis, AxisValue(Min, Axis) + 10.0f);
        Root->Min = Min;
        Root->Max = Max;
        Root->Elements.assign(Elements.begin(), Elements.end());

        Depth = 1;
        // Larger than any expected leaf, so the first pass runs before anything has been counted.
        // Previous starts at -1 for the same reason, as it must differ from Estimate.
        LargestLeaf = 10000000;
        int64_t Estimate = 0;
        int64_t Previous = -1;
        const int64_t Budget = int64_t(Tuning.BytesPerElement) * Elements.Num();
        if (Budget > 0)
            while (LargestLeaf > Tuning.MinLeafCount && Depth <= Tuning.MaxDepth && Estimate != Previous)
            {
                const int64_t Started = Estimate;
                ResetStatistics();
                Subdivide(*Root, 0);
                Gather(*Root);
                ++Depth;
                // For example, 3 elements in an unsplit root give 2 * 20 + 4 * 3 = 52 against a
                // budget of 288. One split into two leaves of 2, with one element cut, gives 24 +
                // 60 + 16 = 100.
                Estimate = 24 * (Splits[0] + Splits[1] + Splits[2]) + 2 * (10 * Leaves + 10) + 4 * LeafSum;
                // The pass that reaches the budget is kept, not undone, so the estimate may end
                // above it.
                if (Estimate >= Budget)
                    break;
                // Holds the estimate from before this pass, so the loop ends when a pass changed
                // nothing and another would only repeat it.
                Previous = Started;
            }
        OutMin = Min;
        OutMax = Max;
        return Root;
    }

    int64_t LeafSum = 0; // the PartitionElements entries of the last pass

private:
    void ResetStatistics()
    {
        LargestLeaf = -1000000;
        SmallestLeaf = 1000000;
        Leaves = LeafSum = LeafSquares = 0;
        Splits[0] = Splits[1] = Splits[2] = 0;
    }

    // Walks the whole tree, not just the newest level, because ResetStatistics clears the totals
    // before each pass.
    void Gather(const FBuildNode& Node)
    {
        if (Node.IsLeaf)
        {
            const int64_t Count = int64_t(Node.Elements.size());
            ++Leaves;
            LeafSum += Count;
            LeafSquares += Count * Count;
            LargestLeaf = std::max(LargestLeaf, Count);
            SmallestLeaf = std::min(SmallestLeaf, Count);
            return;
        }
        ++Splits[Node.Axis];
        for (const auto& Child : Node.Children)
            if (Child)
                Gather(*Child);
    }

    // Descends through split nodes to the leaves and tries to split each one. A leaf that finds no
    // plane stays a leaf and is tried again on the next pass.
    void Subdivide(FBuildNode& Node, int32_t NodeDepth)
    {
        if (!Node.IsLeaf)
        {
            for (auto& Child : Node.Children)
                if (Child)
                    Subdivide(*Child, NodeDepth + 1);
            return;
        }
        // The depth test holds a pass to one level: on pass 1 the root at depth 0 may split, but
        // its new children at depth 1 return here, since 1 < 2.
        if (int32_t(Node.Elements.size()) <= Tuning.MinLeafCount || Depth < NodeDepth + 1)
            return;

        const FVector Extent = Node.Max - Node.Min;
        const float Largest = std::fmax(Extent.X, std::fmax(Extent.Y, Extent.Z));
        float Scores[3];
        float SplitValues[3] = {0.0f, 0.0f, 0.0f};
        for (int32_t Axis = 0; Axis < 3; ++Axis)
        {
            const float Size = AxisValue(Extent, Axis);
            // The share of the longest side favours cutting long axes. With sides 100 and 50 the
            // axes start at 1.0 and 0.5, so a split cost of 1.2 on the second (1.7) beats a peak's
            // 0.5 on the first (1.5).
            Scores[Axis] = Size / Largest * Tuning.AxisWeight;
            if (Size <= Tuning.MinCellSize || Tuning.AxisOff[Axis])
            {
                // -1 marks an axis that cannot be split. Usable scores are never negative, so the
                // mark cannot be mistaken for one.
                Scores[Axis] = -1.0f;
                continue;
            }
            const std::vector<FCandidate> Candidates = FindSplitCandidates(Node, Axis);
            float Cost = 0.0f;
            float Position = 0.0f;
            const float AxisMin = AxisValue(Node.Min, Axis);
            const float AxisMax = AxisValue(Node.Max, Axis);
            if (ChooseBestSplit(Candidates, AxisMin, AxisMax, Cost, Position))
            {
                Scores[Axis] += Cost;
                SplitValues[Axis] = Position;
            }
            else if (Size > 2.0f * Tuning.MinCellSize && HasPeak(Candidates, AxisMin, AxisMax, false))
            {
                Scores[Axis] += 0.5f;
                SplitValues[Axis] = AxisMin + Tuning.MinCellSize;
            }
            else if (Size > 2.0f * Tuning.MinCellSize && HasPeak(Candidates, AxisMin, AxisMax, true))
            {
                Scores[Axis] += 0.5f;
                SplitValues[Axis] = AxisMax - Tuning.MinCellSize;
            }
            else
            {
                Scores[Axis] = -1.0f;
            }
        }
        if (Scores[0] == -1.0f && Scores[1] == -1.0f && Scores[2] == -1.0f)
            return;
        int32_t Axis = 0;
        // The strict comparison gives a tie to the lower axis.
        for (int32_t I = 1; I < 3; ++I)
            if (Scores[I] > Scores[Axis])
                Axis = I;
        Node.Axis = Axis;
        Node.SplitValue = SplitValues[Axis];

        for (int32_t Side = 0; Side < 2; ++Side)
        {
            auto Child = std::make_unique<FBuildNode>();
            Child->Min = Node.Min;
            Child->Max = Node.Max;
            SetAxisValue(Side == 0 ? Child->Max : Child->Min, Axis, Node.SplitValue);
            // Elements are clipped again to the child's box, so what counts is the part inside it,
            // not the whole element.
            for (FGeometryElement* Element : Node.Elements)
            {
                FVector ClippedMin;
                FVector ClippedMax;
                if (!Element->ClipToBox(ClippedMin, ClippedMax, Child->Min, Child->Max))
                    continue;
                // Strict on the lower side and inclusive on the upper, so an element lying in the
                // plane goes to the upper child only. With a split at 50, one from 50 to 80 goes
                // up only and one from 30 to 70 goes to both.
                if (Side == 0 ? Node.SplitValue > AxisValue(ClippedMin, Axis)
                              : AxisValue(ClippedMax, Axis) >= Node.SplitValue)
                    Child->Elements.push_back(Element);
            }
            // An empty side stays null. Emit passes the null on, and the walk in
            // FindGeometryElementsNear checks for it.
            if (!Child->Elements.empty())
                Node.Children[Side] = std::move(Child);
        }
        Node.IsLeaf = false;
        // The list is released only after both sides have read it; from here on the children hold
        // the elements.
        Node.Elements.clear();
        Node.Elements.shrink_to_fit();
        for (auto& Child : Node.Children)
            if (Child)
                Subdivide(*Child, NodeDepth + 1);
    }

    // Candidates along one axis: at every distinct coordinate where an
    // element's clipped extent starts, ends or sits, the count of elements
    // open before, after its ends, after its points, and after it.
    std::vector<FCandidate> FindSplitCandidates(const FBuildNode& Node, int32_t Axis) const
    {
        enum EEvent : int32_t
        {
            Start,
            End,
            Point
        };
        struct FEvent
        {
            float Position;
            EEvent Kind;
        };
        std::vector<FEvent> Events;
        Events.reserve(Node.Elements.size() * 2);
        for (FGeometryElement* Element : Node.Elements)
        {
            FVector ClippedMin;
            FVector ClippedMax;
            if (!Element->ClipToBox(ClippedMin, ClippedMax, Node.Min, Node.Max))
                continue;
            const float Low = AxisValue(ClippedMin, Axis);
            const float High = AxisValue(ClippedMax, Axis);
            // An element with no extent along this axis becomes a single point event, as a start
            // and an end at the same place would cancel out in the count.
            if (Low != High)
            {
                Events.push_back({Low, Start});
                Events.push_back({High, End});
            }
            else
            {
                Events.push_back({Low, Point});
            }
        }
        std::stable_sort(Events.begin(), Events.end(),
                         [](const FEvent& A, const FEvent& B) { return A.Position < B.Position; });
        // (Positions are finite: only elements with finite bounds are placed.)
        std::vector<FCandidate> Candidates;
        int32_t Open = 0;
        for (size_t I = 0; I < Events.size();)
        {
            const float Position = Events[I].Position;
            int32_t Starts = 0;
            int32_t Ends = 0;
            int32_t Points = 0;
            // For extents 0 to 10 and 10 to 20, coordinate 10 yields the counts 1, 0 and 1. The 0
            // shows that a plane there cuts neither element.
            Candidates.push_back({Position, Open});
            for (; I < Events.size() && Events[I].Position == Position; ++I)
                (Events[I].Kind == Start ? Starts : Events[I].Kind == End ? Ends : Points) += 1;
            if (Ends)
                Candidates.push_back({Position, Open - Ends});
            Open += Starts - Ends;
            if (Points)
                Candidates.push_back({Position, Open + Points});
            Candidates.push_back({Position, Open});
        }
        return Candidates;
    }

    // The first candidate strictly inside the margins with the highest cost
    // above 0: near the middle and cutting few elements.
    bool ChooseBestSplit(const std::vector<FCandidate>& Candidates, float AxisMin, float AxisMax, float& OutCost,
                         float& OutPosition) const
    {
        // The highest count is taken over all candidates, including those in the margins, so the
        // count term stays between 0 and 1.
        int32_t Most = 0;
        for (const FCandidate& Candidate : Candidates)
            Most = std::max(Most, Candidate.Count);
        const float Half = (AxisMax - AxisMin) / 2.0f;
        const float Middle = AxisMin + Half;
        bool Found = false;
        float Best = 0.0f;
        for (const FCandidate& Candidate : Candidates)
        {
            if (!(Candidate.Position > AxisMin + Tuning.SplitMargin &&
                  Candidate.Position < AxisMax - Tuning.SplitMargin))
                continue;
            // On an axis from 0 to 100 with a highest count of 4, a candidate at 40 with count 1
            // costs 0.8 + 0.75 = 1.55, while one at 50 with count 4 costs only 1.0. Higher is
            // better here.
            const float Cost = (Half - std::fabs(Candidate.Position - Middle)) / Half * Tuning.PositionWeight +
                               (Most > 0 ? float(Most - Candidate.Count) / float(Most) * Tuning.CountWeight : 0.0f);
            if (Cost > 0.0f && Cost > Best)
            {
                Best = Cost;
                OutPosition = Candidate.Position;
                Found = true;
            }
        }
        OutCost = Best;
        return Found;
    }

    // A count rises above every count before it and falls back later, within
    // the margin of one end of the axis (FromMax: walking back from the last).
    bool HasPeak(const std::vector<FCandidate>& Candidates, float AxisMin, float AxisMax, bool FromMax) const
    {
        int32_t Highest = 0;
        bool Rose = false;
        const int32_t Count = int32_t(Candidates.size());
        for (int32_t Step = 0; Step < Count; ++Step)
        {
            const FCandidate& Candidate = Candidates[size_t(FromMax ? Count - 1 - Step : Step)];
            if (FromMax ? Candidate.Position < AxisMax - Tuning.SplitMargin
                        : Candidate.Position > AxisMin + Tuning.SplitMargin)
                break;
            if (Candidate.Count > Highest)
            {
                Highest = Candidate.Count;
                Rose = true;
            }
            else if (Rose && Candidate.Count < Highest)
            {
                return true;
            }
        }
        return false;
    }

    // A reference, so the tuning must outlive the builder; a temporary passed to the constructor
    // would be left dangling.
    const FBuildTuning& Tuning;
    int32_t Depth = 1;
    int64_t LargestLeaf = 0;
    int64_t SmallestLeaf = 0;
    int64_t Leaves = 0;
    int64_t LeafSquares = 0;
    int64_t Splits[3] = {0, 0, 0};
};

// Leaves are written depth first, lower side first, so each takes one unbroken range whose end is
// exclusive. Nodes come from plain new, so the caller takes them over, while the build tree still
// frees itself.
FGeometryPartitionNode* Emit(const FBuildNode* Node, TArray<FGeometryElement*>& PartitionElements)
{
    if (!Node)
        return nullptr;
    if (Node->IsLeaf)
    {
        const int32_t First = PartitionElements.Num();
        for (FGeometryElement* Element : Node->Elements)
            PartitionElements.AddItem(Element);
        return new FGeometryPartitionLeaf(First, PartitionElements.Num());
    }
    auto* Split = new FGeometrySplitNode(Node->Axis, Node->SplitValue);
    Split->Left = Emit(Node->Children[0].get(), PartitionElements);
    Split->Right = Emit(Node->Children[1].get(), PartitionElements);
    return Split;
}
} // namespace

void FGeometrySet::RebuildPartition()
{
    DestroyPartition();
    PartitionElements.Empty();
    // Runs before Placed is filled, so the partition is built from the list as this call leaves
    // it.
    RemoveDuplicates();
    // An element whose points are not finite has no place in space.
    TArray<FGeometryElement*> Placed;
    auto Finite = [](const FVector& V) { return std::isfinite(V.X) && std::isfinite(V.Y) && std::isfinite(V.Z); };
    for (FGeometryElement* Element : Elements)
        if (Finite(Element->Point1) && Finite(Element->Point2))
            Placed.AddItem(Element);
    if (Placed.Num())
    {
        const FBuildTuning Tuning;
        FPartitionBuilder Builder(Tuning);
        FVector Min;
        FVector Max;
        std::unique_ptr<FBuildNode> Root = Builder.Build(Placed, Min, Max);
        // Build's last count equals the number of entries Emit will add, since the tree does not
        // change after it.
        PartitionElements.Empty(int32_t(Builder.LeafSum));
        Partition = Emit(Root.get(), PartitionElements);
        BoundsMin = Min;
        BoundsMax = Max;
        PreparePartition();
    }
    // These two also run when nothing was placed. The records come last because the near search
    // reads them side by side with PartitionElements, entry for entry.
    Renumber();
    RefreshEntryRecords();
}
