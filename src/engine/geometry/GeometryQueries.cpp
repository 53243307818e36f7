// The level's element searches and per-index accessors.

#include "engine/geometry/GeometryQueries.h"

#include "core/math/Geometry.h"
#include "core/math/Plane.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/geometry/GeometryElement.h"
#include "engine/geometry/GeometrySet.h"
#include "engine/level/Level.h"
#include "engine/level/LevelSerialize.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>
#include <vector>

namespace
{
constexpr int32_t HalfTurn = 32768;
// A ledge is within reach of the hands when they are less than this above it
// (and less than one unit below it).
constexpr float HandReachAbove = 33.0f;
// The hands' height above the bottom of the pawn's cylinder.
constexpr float HandHeight = 96.0f;

float HorizontalLength(const FVector& V)
{
    return std::sqrt(V.X * V.X + V.Y * V.Y);
}

float HorizontalDot(const FVector& A, const FVector& B)
{
    return A.X * B.X + A.Y * B.Y;
}

ALevelInfo* InfoOf(ULevel& Level)
{
    return Level.LevelInfoCache ? Level.LevelInfoCache : Level.GetLevelInfoActor();
}

// One side of the ledge search: the grab point on the ledge line moved by
// Shift where the move line from Hands crosses its vertical plane, kept
// Margin (horizontally) away from either end. False when the move runs along
// the plane.
bool GrabPoint(const FVector& P1, const FVector& P2, const FVector& Span, float SpanLength, const FVector& Shift,
               const FVector& Hands, const FVector& Direction, float Margin, FVector& Out)
{
    const FPlane Plane =
        MakePlaneFromPoints(P1 + Shift + FVector(0.0f, 0.0f, 1.0f), P2 + Shift, P1 + Shift);
    const FVector Move = Direction * 100.0f;
    const float Along = Plane | Move;
    if (Along == 0.0f || !std::isfinite(Along))
        return false;
    Out = Hands + Move * ((Plane.W - (Plane | Hands)) / Along);
    if (!std::isfinite(Out.X) || !std::isfinite(Out.Y) || !std::isfinite(Out.Z))
        return false;
    const FVector Nearest = NearestPointOnSegment(P1, P2, Out);
    const float Rise = (P2.Z - P1.Z) / SpanLength;
    if (HorizontalLength(Nearest - P1) < Margin)
    {
        Out = P1 + Span * (Margin / SpanLength) + Shift;
        Out.Z = P1.Z + Margin * Rise + Shift.Z;
    }
    else if (HorizontalLength(Nearest - P2) < Margin)
    {
        Out = P2 - Span * (Margin / SpanLength) + Shift;
        Out.Z = P2.Z - Margin * Rise + Shift.Z;
    }
    return true;
}
} // namespace

void QueryGeometryElementsInIndexOrder(ULevel& Level, const FVector& BoxMin, const FVector& BoxMax)
{
    QueryGeometryElements(Level, BoxMin, BoxMax);
    TArray<FGeometryElement*>& Found = Level.GeometryQuery;
    std::sort(Found.begin(), Found.end(), [](const FGeometryElement* A, const FGeometryElement* B) {
        // Nulls (never produced by the set) would go last.
        if (!A || !B)
            return A && !B;
        return A->GlobalIndex < B->GlobalIndex;
    });
}

namespace
{
// Relative and absolute slack of the bounding-box test against the exact
// distance (squared units).
constexpr float BoundMargin = 1.001f;
constexpr float BoundSlack = 1e-3f;

// The squared distance from P to the axis-aligned box of segment A-B.
inline float BoxDistanceSquared(const FVector& A, const FVector& B, const FVector& P)
{
    // Without branches: the searches meet boxes on every side of the point.
    auto Axis = [](float U, float V, float X) {
        const auto Max = [](float A, float B) { return A > B ? A : B; };
        const auto Min = [](float A, float B) { return A < B ? A : B; };
        const float D = Max(Max(Min(U, V) - X, X - Max(U, V)), 0.0f);
        return D * D;
    };
    return Axis(A.X, B.X, P.X) + Axis(A.Y, B.Y, P.Y) + Axis(A.Z, B.Z, P.Z);
}
} // namespace

int32_t FindGeometryElementsNear(ULevel& Level, const FVector& Point, const float& Radius, int32_t KindMask,
                                 FGeometryElement** Out, int32_t Capacity, int32_t Count, int32_t ExcludedFlags,
                                 int32_t RequiredFlags)
{
    if (!Out || Capacity < 1)
        return 0;
    const float R = Radius;
    int32_t Valid = std::clamp(Count, 0, Capacity);
    // Each entry's distance, measured once (an element's distance to the
    // point does not change during the search), and its rank among equally
    // near entries: the ones already in Out first, then the found ones by
    // combined index. So the answer is the same as walking the elements in
    // index order, whatever order the partition lists them in. Game thread
    // only, as the level's lists are.
    static std::vector<float> Distances;
    static std::vector<int32_t> Ranks;
    Distances.resize(size_t(Capacity));
    Ranks.resize(size_t(Capacity));
    for (int32_t Index = 0; Index < Valid; ++Index)
    {
        Distances[size_t(Index)] = Out[Index]->DistanceToPoint(Point);
        Ranks[size_t(Index)] = -1;
    }
    const FGeometrySet& Set = Level.GeometrySet;
    // The entries are measured on their compact records; an element itself
    // is only named once it is kept.
    const FGeometryEntryRecord* Records = Set.PartitionRecords.GetData();
    FGeometryElement* const* Entries = Set.PartitionElements.GetData();
    const int32_t EntryCount = std::min(Set.PartitionRecords.Num(), Set.PartitionElements.Num());
    const uint8_t LevelMask = Set.LevelActivationMask ? *Set.LevelActivationMask : 0;
    // Nothing farther than this can enter the output: the radius, or once
    // the output is full the distance of its farthest entry. Kept squared
    // (with the float slack) and renewed whenever the output changes.
    auto LimitSquared = [&] {
        const float Limit = Valid == Capacity ? std::min(R, Distances[size_t(Capacity - 1)]) : R;
        return Limit * Limit * BoundMargin + BoundSlack;
    };
    float Limit2 = LimitSquared();

    auto Consider = [&](int32_t Entry) {
        const FGeometryEntryRecord& Record = Records[Entry];
        if ((Record.Kind & KindMask) == 0)
            return;
        if (ExcludedFlags && (Record.Flags & ExcludedFlags))
            return;
        if (RequiredFlags && !(Record.Flags & RequiredFlags))
            return;
        if (Record.ActivationMask && !(Record.ActivationMask & LevelMask))
            return;
        // The distance to the segment's bounding box never exceeds the
        // distance to the segment: an entry whose box lies beyond the limit
        // is dropped before the exact measure.
        if (BoxDistanceSquared(Record.Start, Record.End, Point) > Limit2)
            return;
        const float Distance = DistanceToSegment(Record.Start, Point, Record.End);
        if (!(Distance < R))
            return;
        FGeometryElement* Element = Entries[Entry];
        if (!Element)
            return;
        const int32_t Rank = Record.GlobalIndex;
        auto After = [&](int32_t Index) {
            const float D = Distances[size_t(Index)];
            return D > Distance || (D == Distance && Ranks[size_t(Index)] > Rank);
        };
        if (Valid == Capacity && !After(Capacity - 1))
            return; // no nearer than the farthest of a full output
        // An element cut by split planes comes once per leaf: found already,
        // it sits among the entries as near as it.
        int32_t Position = 0;
        while (Position < Valid && !After(Position))
        {
            if (Out[Position] == Element && Ranks[size_t(Position)] == Rank)
                return;
            ++Position;
        }
        const int32_t Shift = std::min(Valid, Capacity - 1);
        for (int32_t Index = Shift; Index > Position; --Index)
        {
            Out[Index] = Out[Index - 1];
            Distances[size_t(Index)] = Distances[size_t(Index - 1)];
            Ranks[size_t(Index)] = Ranks[size_t(Index - 1)];
        }
        Out[Position] = Element;
        Distances[size_t(Position)] = Distance;
        Ranks[size_t(Position)] = Rank;
        Valid = std::min(Valid + 1, Capacity);
        Limit2 = LimitSquared();
    };

    // The partition walked nearest side first. Each pending node carries
    // its squared distance from the point and that distance's part along
    // each axis: the near side of a split is as far as the split's node, the
    // far side differs only along the split's axis, so a far side is
    // measured once, when it is met, and left behind when it lies beyond the
    // limit. An element lies in every leaf its segment reaches, so its
    // nearest point lies in a leaf no farther than the element: a node
    // beyond the limit holds nothing the output can take, and the limit
    // shrinks as the output fills.
    if (!Set.Partition)
        return Valid;
    struct FFrame
    {
        const FGeometryPartitionNode* Node;
        float Distance2;
        float Offset[3];
    };
    // One pending far side per split on the current path; no partition is
    // deeper than GeometryPartitionMaxDepth + 1.
    FFrame Stack[2 * GeometryPartitionMaxDepth + 8];
    int32_t Depth = 0;
    const float P[3] = {Point.X, Point.Y, Point.Z};
    {
        const float Low[3] = {Set.BoundsMin.X, Set.BoundsMin.Y, Set.BoundsMin.Z};
        const float High[3] = {Set.BoundsMax.X, Set.BoundsMax.Y, Set.BoundsMax.Z};
        FFrame Root{Set.Partition, 0.0f, {}};
        for (int32_t Axis = 0; Axis < 3; ++Axis)
        {
            const float D = P[Axis] < Low[Axis] ? Low[Axis] - P[Axis] : (P[Axis] > High[Axis] ? P[Axis] - High[Axis] : 0.0f);
            Root.Offset[Axis] = D;
            Root.Distance2 += D * D;
        }
        Stack[Depth++] = Root;
    }
    const std::type_info& LeafType = typeid(FGeometryPartitionLeaf);
    while (Depth)
    {
        FFrame Frame = Stack[--Depth];
        if (Frame.Distance2 > Limit2)
            continue; // the limit shrank since it was met
        const FGeometryPartitionNode* Node = Frame.Node;
        while (Node)
        {
            // The leaf class is final: its type answers without a call. The
            // type records are compared by address (the program is linked as
            // one image, so each has one): equality by value compares their
            // names whenever the types differ, at every split.
            if (&typeid(*Node) == &LeafType)
            {
                const auto* Leaf = static_cast<const FGeometryPartitionLeaf*>(Node);
                const int32_t Last = std::min(Leaf->Last, EntryCount);
                for (int32_t Entry = std::max(Leaf->First, 0); Entry < Last; ++Entry)
                    Consider(Entry);
                break;
            }
            const auto* Split = static_cast<const FGeometrySplitNode*>(Node);
            const int32_t Axis = std::clamp(Split->Axis, 0, 2);
            const float Across = P[Axis] - Split->SplitValue;
            const bool bLeftFirst = Across < 0.0f;
            const FGeometryPartitionNode* Far = bLeftFirst ? Split->Right : Split->Left;
            if (Far && Depth < int32_t(std::size(Stack)))
            {
                const float Old = Frame.Offset[Axis];
                const float New = std::fabs(Across);
                const float FarDistance2 = Frame.Distance2 - Old * Old + New * New;
                if (FarDistance2 <= Limit2)
                {
                    FFrame& Pending = Stack[Depth++];
                    Pending = Frame;
                    Pending.Node = Far;
                    Pending.Distance2 = FarDistance2;
                    Pending.Offset[Axis] = New;
                }
            }
            Node = bLeftFirst ? Split->Left : Split->Right;
        }
    }
    return Valid;
}

FGeometryElement* FindTraversalGeometryForPawn(ULevel& Level, const FVector& BoxMin, const FVector& BoxMax,
                                               const FVector& Offset, const FVector& Direction, float& DistanceLimit,
                                               const APawn& Pawn, int32_t& OutSide,
                                               int32_t* OutYaw, FVector* OutGrabPoint)
{
    const ALevelInfo* Info = InfoOf(Level);
    if (!Info)
        return nullptr;
    QueryGeometryElementsInIndexOrder(Level, BoxMin, BoxMax);
    FVector Hands = Pawn.msPosition.Location + Offset;
    Hands.Z += HandHeight - Pawn.CollisionCylinder.CollisionHeight;
    const float R = Info->Cylinder(EPostureCylinder::SpyStand).CollisionRadius;
    const bool bCrouched = (Pawn.MoveFlags & MoveFlag_IsCrouched) != 0;

    struct FCandidate
    {
        FGeometryElement* Element = nullptr;
        float Distance = 0.0f;
        int32_t Yaw = 0;
        FVector Point;
    };
    FCandidate Front;
    FCandidate Back;
    Front.Distance = Back.Distance = DistanceLimit + R + 17.0f;

    for (FGeometryElement* Element : Level.GeometryQuery)
    {
        if (!Element || Element->GetKind() != GEK_Ledge || Element->TestFlag(GEF_Excluded))
            continue;
        FVector P1;
        FVector P2;
        FVector Normal;
        if (!GetGeometryElementSegment(Level, Element->GlobalIndex, P1, P2, Normal))
            continue;
        const float Rise = Hands.Z - P1.Z;
        if (!(Rise > -1.0f && Rise < HandReachAbove))
            continue;
        const FVector Span(P2.X - P1.X, P2.Y - P1.Y, 0.0f);
        const float SpanLength = HorizontalLength(Span);
        if (!(SpanLength > 2.0f * (R + 1.0f)))
            continue;
        const float Facing = Normal | Direction;
        const float Side = Normal | (Hands - P1);
        const float Margin = R + 2.0f;
        FVector Grab;
        if (Facing < -0.17f)
        {
            // Towards the wall from the open side.
            if (!(Side > 0.0f) ||
                !GrabPoint(P1, P2, Span, SpanLength, Normal * (R + 1.0f), Hands, Direction, Margin, Grab))
                continue;
            const FVector ToGrab = Grab - Hands;
            const float M = HorizontalLength(ToGrab);
            if (M < Front.Distance && (std::fabs(HorizontalDot(ToGrab, Direction)) >= 0.87f * M || M < 1.0f))
                Front = {Element, M, Normal.ToYaw() + HalfTurn, Grab};
        }
        else if (Facing > 0.17f && !bCrouched)
        {
            // Off the top, reaching back down to the line.
            if (!(Side < 0.0f) || !GrabPoint(P1, P2, Span, SpanLength, Normal * -(Info->TraversalReach - 1.0f), Hands,
                                             Direction, Margin, Grab))
                continue;
            const FVector ToGrab = Grab - Hands;
            const float M = HorizontalLength(ToGrab);
            if (M < Back.Distance && HorizontalDot(ToGrab, Direction) >= 0.87f * M &&
                HorizontalDot(ToGrab, Normal) >= 0.707f * M)
                Back = {Element, M, Normal.ToYaw(), Grab};
        }
    }

    const FCandidate* Chosen = nullptr;
    if (Back.Element && (!Front.Element || Back.Distance < Front.Distance))
    {
        Chosen = &Back;
        OutSide = 0;
    }
    else if (Front.Element)
    {
        Chosen = &Front;
        OutSide = 1;
    }
    if (!Chosen)
        return nullptr;
    DistanceLimit = Chosen->Distance;
    if (OutYaw)
        *OutYaw = Chosen->Yaw;
    if (OutGrabPoint)
        *OutGrabPoint = Chosen->Point;
    return Chosen->Element;
}

FGeometryElement* GetGeometryElementChecked(const ULevel& Level, int32_t CombinedIndex)
{
    // GetElement refuses a negative index and one past both lists before it
    // reads either list.
    return Level.GeometrySet.GetElement(CombinedIndex);
}

int32_t GetGeometryElementAt(const ULevel& Level, int32_t CombinedIndex)
{
    const FGeometryElement* Element = GetGeometryElementChecked(Level, CombinedIndex);
    return Element ? Element->GetKind() : 0;
}

bool GetGeometryElementSegment(const ULevel& Level, int32_t CombinedIndex, FVector& OutPoint1, FVector& OutPoint2,
                               FVector& OutDirection)
{
    const FGeometryElement* Element = GetGeometryElementChecked(Level, CombinedIndex);
    if (!Element)
        return false;
    OutPoint1 = Element->CurrentPoint1;
    OutPoint2 = Element->CurrentPoint2;
    OutDirection = (Element->CurrentPoint3 - Element->CurrentPoint1).NormalOrZero();
    return true;
}

bool GeometryElementAllowsSlide(const ULevel& Level, int32_t CombinedIndex)
{
    const FGeometryElement* Element = GetGeometryElementChecked(Level, CombinedIndex);
    return Element && Element->GetKind() == GEK_Ladder && !Element->TestFlag(GEF_NoSlide);
}

AActor* GetGeometryElementTarget(const ULevel& Level, int32_t CombinedIndex)
{
    const FGeometryElement* Element = GetGeometryElementChecked(Level, CombinedIndex);
    if (!Element || Element->GetKind() != GEK_ZipLine || !Element->TestFlag(GEF_LinkedTarget))
        return nullptr;
    return Element->LinkedActor;
}
