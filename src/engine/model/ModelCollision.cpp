// Collision queries of the BSP model: point checks (a point, or a box at a
// point), line checks (a segment, or a box swept along it), the fast boolean
// line check of visibility tests, the collision bounds, the polygon under a
// point and the nodes a projector reaches.
//
// Solidity is read from the path through the tree: going to the front of a
// node whose polygon blocks makes the space empty, going to its back makes
// it solid, and other nodes pass the state on. Box queries test the solid
// leaves' convex hulls (HullData), with each plane pushed out by the box's
// reach along its normal.
//
// The walks keep their pending work on an explicit stack in the order a
// recursive walk would take it, so they allocate nothing in ordinary trees
// and deep trees cannot exhaust the call stack. The loaded model's indices
// were checked once (ValidateModel), so the walks follow them freely.

#include "engine/model/Model.h"
#include "engine/model/ModelWalkStack.h"

#include "engine/collision/CheckHit.h"

#include <bit>
#include <cmath>

namespace
{
// Node flag masks of the queries.
constexpr uint32_t BlockingMask = NodeFlag_NotCsg | NodeFlag_NonBlocking; // 0x21
constexpr uint32_t TraceMaterialFlag = 0x1000;
// Widening makes a walk visit a few more leaves near a plane. It adds no hits by itself, because
// the hull tests afterwards use the plain extent.
constexpr float BoxReachScale = 1.1f;      // box walks widen the extent by 10%
constexpr float PointPushOutScale = 1.02f; // a box point check pushes out 2% beyond the plane
// Line walks treat a segment end this close to a plane as lying on either side, so a segment that
// merely touches the plane is not split there.
constexpr float SidePlaneEpsilon = 0.001f;

// A node without a polygon does not block, whatever its flags. Callers widen Mask with their extra
// node flags to let more nodes pass the solid state on unchanged.
bool IsBlocking(const FModelNode& Node, uint32_t Mask)
{
    return Node.VertexCount != 0 && (Node.NodeFlagBits & Mask) == 0;
}

// Half the box's width measured along Normal: a box whose centre is nearer to the plane than this
// touches it. Normal (0.6, 0, 0.8) with extent (10, 10, 20) gives 6 + 0 + 16 = 22.
float BoxReach(const FVector& Normal, const FVector& Extent)
{
    return std::fabs(Normal.X * Extent.X) + std::fabs(Normal.Y * Extent.Y) + std::fabs(Normal.Z * Extent.Z);
}

FPlane Flipped(const FPlane& Plane)
{
    // All four components change sign, so the plane stays where it is and its front and back sides
    // swap.
    return FPlane(-Plane.X, -Plane.Y, -Plane.Z, -Plane.W);
}

float Clamp01(float Value)
{
    return Value < 0.0f ? 0.0f : Value > 1.0f ? 1.0f : Value;
}

// The working record of one box query.
class FModelCheck
{
public:
    FModelCheck(const UModel& InModel, const FModelPlacement* InPlacement, FCheckHit& InHit, const FVector& InExtent)
        : Model(InModel), Placement(InPlacement), Hit(InHit), Extent(InExtent)
    {
        // Worked out once per query, since every node and hull plane that goes through
        // InQuerySpace needs it. Without a placement it stays unused.
        if (Placement)
            Cofactors = Placement->LocalToWorld.AffineInverse();
    }

    // A node's plane in the space of the query.
    FPlane PlaneOf(int32_t NodeIndex) const { return InQuerySpace(Model.Nodes[NodeIndex].Plane); }
    // Planes are brought to the query's space instead of moving the box into the model's, because
    // a box turned into model space would no longer be aligned with the axes that BoxReach
    // assumes.
    FPlane InQuerySpace(const FPlane& Plane) const
    {
        return Placement ? TransformNormalSafe(Placement->LocalToWorld, Plane, Cofactors) : Plane;
    }

    // The planes of the hull of a node's back leaf, then the six planes of
    // the hull's box, with their plane references (-1 for the box planes).
    // The plane count, or -1 when the node has no hull.
    int32_t GatherHull(int32_t NodeIndex)
    {
        // The hull belongs to the node's back leaf, so the index to pass is the last node crossed
        // before a solid leaf, which WalkTree supplies.
        const int32_t Start = Model.Nodes[NodeIndex].BoundRef0;
        if (Start < 0)
            return -1;
        const TArray<int32_t>& Data = Model.HullData;
        int32_t Position = Start;
        int32_t Count = 0;
        for (;;)
        {
            const int32_t Reference = Data[Position];
            // This test must come before the flag is masked off: -1 has every bit set, so it would
            // otherwise read as a flipped plane reference.
            if (Reference == -1)
            {
                ++Position;
                break;
            }
            if (Count == HullMaxPlanes)
                break;
            // The low bits are the node index and HullPlaneFlipped only chooses the facing.
            // 0x40000005 means the plane of node 5, turned round.
            const FPlane Plane = PlaneOf(Reference & ~HullPlaneFlipped);
            Planes[Count] = (Reference & HullPlaneFlipped) ? Flipped(Plane) : Plane;
            References[Count] = Reference & ~HullPlaneFlipped;
            ++Count;
            ++Position;
        }
        // The six ints after the terminator are float bit patterns, so they are reinterpreted bit
        // by bit; a numeric conversion would give meaningless coordinates.
        float Box[6];
        for (int32_t I = 0; I < 6; ++I)
            Box[I] = std::bit_cast<float>(Data[Position + I]);
        // The box planes, each at the stated coordinate.
        const FPlane BoxPlanes[6] = {
            FPlane(-1.0f, 0.0f, 0.0f, -(Box[0] - 0.1f)), FPlane(1.0f, 0.0f, 0.0f, Box[3] - 0.1f),
            FPlane(0.0f, -1.0f, 0.0f, -(Box[1] - 0.1f)), FPlane(0.0f, 1.0f, 0.0f, Box[4] - 0.1f),
            FPlane(0.0f, 0.0f, -1.0f, -(Box[2] - 0.1f)), FPlane(0.0f, 0.0f, 1.0f, Box[5] + 0.1f)};
        // The box is stored in model space, so its planes need the same transform as the node
        // planes. They cut off the sharp corners that appear when slanted hull planes are pushed
        // out by a box's reach.
        for (const FPlane& Plane : BoxPlanes)
        {
            Planes[Count] = InQuerySpace(Plane);
            References[Count] = -1;
            ++Count;
        }
        return Count;
    }

    // One pending walk of the tree: the node to visit, the last node passed
    // and whether the space there is empty.
    struct FWalk
    {
        // Node may be -1 in a pushed walk, when the side to visit later is already a leaf. Last
        // then names the node it hangs from, which is where the leaf's hull is found.
        int32_t Node = 0;
        int32_t Last = -1;
        bool Outside = false;
    };
    using FWalkStack = TModelWalkStack<FWalk>;

    // Walks the tree for the box: Step (node, plane, reach, walk, stack)
    // moves the walk on to a child, pushing a side to visit later, and
    // answers false to end this path; AtSolidLeaf (node) runs at every leaf
    // reached in solid space, with the last node passed.
    template <class FStep, class FAtSolidLeaf>
    void WalkTree(FStep&& Step, FAtSolidLeaf&& AtSolidLeaf)
    {
        // The walk begins at node 0 without a check, so the model must have nodes; CollidePoint
        // and CollideLine answer for an empty model before they get here.
        FWalkStack Stack;
        Stack.Push({0, -1, Model.IsOutsideEmpty()});
        while (!Stack.IsEmpty())
        {
            FWalk Walk = Stack.Pop();
            bool Reached = true;
            while (Walk.Node != -1 && Reached)
            {
                const FPlane Plane = PlaneOf(Walk.Node);
                const float Reach = BoxReach(Plane, Extent * BoxReachScale);
                // Last is set before Step runs because Step overwrites Walk.Node with the child.
                Walk.Last = Walk.Node;
                Reached = Step(Model.Nodes[Walk.Node], Plane, Reach, Walk, Stack);
            }
            // A path that Step has ended did not arrive at a leaf, so its state says nothing about
            // solidity and it is dropped.
            if (Reached && !Walk.Outside && Walk.Last >= 0)
                AtSolidLeaf(Walk.Last);
        }
    }

    // The material of a node's surface, or none.
    UObject* MaterialOf(int32_t NodeIndex) const
    {
        if (NodeIndex < 0)
            return nullptr;
        const int32_t Surface = Model.Nodes[NodeIndex].SurfaceIndex;
        return Surface >= 0 ? Model.Surfaces[Surface].Material : nullptr;
    }

    const UModel& Model;
    const FModelPlacement* Placement;
    FCheckHit& Hit;
    FVector Extent;
    FMatrix Cofactors;
    // Overwritten by each GatherHull call, so the planes hold for one hull at a time. There is
    // room for the longest hull plus its six box planes.
    FPlane Planes[HullMaxPlanes + 6];
    int32_t References[HullMaxPlanes + 6];
};

// ---------------------------------------------------------------------------
// Box point check.

class FBoxPointCheck : public FModelCheck
{
public:
    // The extra flags join the blocking mask for every node of this walk, whether the box
    // straddles the node or lies to one side of it.
    FBoxPointCheck(const UModel& InModel, const FModelPlacement* InPlacement, FCheckHit& InHit, const FVector& InPoint,
                   const FVector& InExtent, uint32_t ExtraNodeFlags)
        : FModelCheck(InModel, InPlacement, InHit, InExtent), Point(InPoint), Mask(BlockingMask | ExtraNodeFlags)
    {
    }

    int32_t Run()
    {
        int32_t Result = 1;
        WalkTree(
            [&](const FModelNode& Node, const FPlane& Plane, float Reach, FWalk& Walk, FWalkStack& Stack)
            {
                // With a reach of 11, a distance of 20 visits the front alone, -20 the back alone,
                // and 5 both.
                const float Distance = Plane.PlaneDot(Point);
                const bool Blocking = IsBlocking(Node, Mask);
                if (Distance > -Reach)
                {
                    // The push has to come before the two assignments below, because the back side
                    // starts from the state and node as they were on arrival.
                    if (Distance <= Reach) // the back side follows the front side
                        Stack.Push({Node.BackChild, Walk.Node, Walk.Outside && !Blocking});
                    Walk.Outside = Walk.Outside || Blocking;
                    Walk.Node = Node.FrontChild;
                }
                else
                {
                    Walk.Outside = Walk.Outside && !Blocking;
                    Walk.Node = Node.BackChild;
                }
                return true;
            },
            [&](int32_t LeafNode)
            {
                // The walk goes on after an overlap, so that a later hull can still offer a nearer
                // face as the way out.
                if (HullOverlaps(LeafNode))
                    Result = 0;
            });
        return Result;
    }

private:
    bool HullOverlaps(int32_t LeafNode)
    {
        const int32_t Count = GatherHull(LeafNode);
        if (Count < 0)
            return false;
        // The hull is the space behind all its planes, so a single plane with the whole box in
        // front of it is enough to separate the two.
        for (int32_t I = 0; I < Count; ++I)
            if (!PlaneOverlaps(Planes[I], References[I]))
                return false;
        return true;
    }

    // The box overlaps the plane's solid side; the nearest face so far is
    // recorded as the way out.
    bool PlaneOverlaps(const FPlane& Plane, int32_t Reference)
    {
        // A centre on or behind the plane gives no push-out direction here; it simply counts as
        // overlapping this plane. A positive distance below the reach means the centre is outside
        // but the box cuts in.
        const float Distance = Plane.PlaneDot(Point);
        const float Reach = BoxReach(Plane, Extent);
        if (Distance > 0.0f && Distance < BestDistance)
        {
            if (Distance >= Reach)
                return false;
            BestDistance = Distance;
            // The push moves the centre just past touching distance. With distance 3 and reach 5
            // it is 1.02 * 2 = 2.04, which leaves the box 5.04 from the plane.
            Hit.Location = Point + FVector(Plane) * (PointPushOutScale * (Reach - Distance));
            Hit.Normal = Plane;
            Hit.Actor = Placement ? Placement->Actor : nullptr;
            Hit.Primitive = const_cast<UModel*>(&Model);
            // This is the node whose plane was used, or -1 when the nearest face is one of the
            // hull's box planes.
            Hit.Item = Reference;
            Hit.Time = 0.0f;
            return true;
        }
        return Distance < Reach;
    }

    FVector Point;
    uint32_t Mask;
    // Distance of the face recorded in Hit. It carries over from plane to plane and hull to hull
    // within one Run, and only a smaller positive distance replaces it.
    float BestDistance = 100000.0f;
};

// ---------------------------------------------------------------------------
// Swept box check.

class FSweptBoxCheck : public FModelCheck
{
public:
    FSweptBoxCheck(const UModel& InModel, const FModelPlacement* InPlacement, FCheckHit& InHit, const FVector& InStart,
                   const FVector& InEnd, const FVector& InExtent)
        : FModelCheck(InModel, InPlacement, InHit, InExtent), Start(InStart), End(InEnd)
    {
    }

    int32_t Run()
    {
        // Starting beyond 1 lets ClipToHull keep a hull slightly past the end of the segment,
        // which the back-off below may still turn into a hit. When no hull is entered the 2
        // remains, so callers must go by the return value.
        Hit.Time = 2.0f;
        const float Length = (End - Start).Length();
        WalkTree(
            [&](const FModelNode& Node, const FPlane& Plane, float Reach, FWalk& Walk, FWalkStack& Stack)
            {
                const float DistStart = Plane.PlaneDot(Start);
                const float DistEnd = Plane.PlaneDot(End);
                const bool Blocking = IsBlocking(Node, BlockingMask);
                // A side is reached if either end of the sweep comes within the box's reach of it.
                // A sweep from 50 to -50 reaches both sides; one from 50 to 30 with reach 11
                // reaches the front alone.
                const bool BackReached = DistStart <= Reach || DistEnd <= Reach;
                const bool FrontReached = DistStart >= -Reach || DistEnd >= -Reach;
                // Both continuations are copied from Walk before it is overwritten, so each starts
                // from the state on arrival at this node.
                const FWalk Front{Node.FrontChild, Walk.Node, Walk.Outside || Blocking};
                const FWalk Back{Node.BackChild, Walk.Node, Walk.Outside && !Blocking};
                // The side the segment starts on first.
                const bool FrontFirst = DistStart >= DistEnd;
                const FWalk& First = FrontFirst ? Front : Back;
                const FWalk& Second = FrontFirst ? Back : Front;
                const bool FirstReached = FrontFirst ? FrontReached : BackReached;
                const bool SecondReached = FrontFirst ? BackReached : FrontReached;
                if (FirstReached && SecondReached)
                    Stack.Push(Second);
                // The reach is not negative, so an ordinary distance always reaches at least one
                // side. Both tests fail only when both distances are NaN, and the path then ends.
                if (!FirstReached && !SecondReached)
                    return false;
                Walk = FirstReached ? First : Second;
                return true;
            },
            [&](int32_t LeafNode) { ClipToHull(LeafNode); });
        // Leaving here also protects the division below: a segment of zero length enters no plane,
        // so Found stays false.
        if (!Found)
            return 1;
        const float Inverse = 1.0f / Length;
        // The back-off is a fraction of the segment. Length 100 gives 0.04, or 4 units; length 20
        // is capped at 0.1, or 2 units; length 0.5 gives 0.2, or 0.1 unit.
        const float BackOff = Inverse * 0.1f > 0.1f ? Inverse * 0.1f : std::fmin(Inverse * 4.0f, 0.1f);
        Hit.Time = Clamp01(Hit.Time - BackOff);
        Hit.Location = Start + (End - Start) * Hit.Time;
        // A contact that still lies at or past the end after the back-off counts as clear. At
        // length 100, an entry at 1.02 becomes 0.98 and is a hit, while 1.5 is clamped to 1 and is
        // not.
        return Hit.Time == 1.0f ? 1 : 0;
    }

private:
    // Clips the sweep against each plane pushed out by the box's reach. The box is in the hull
    // between the last plane it enters and the first it leaves.
    void ClipToHull(int32_t LeafNode)
    {
        const int32_t Count = GatherHull(LeafNode);
        if (Count < 0)
            return;
        float Entry = -1.0f;
        // Starting from the best time so far means a later hull replaces the hit only if it is
        // entered earlier; on a tie the first one found stays.
        float Exit = Hit.Time;
        FVector EntryNormal;
        int32_t EntryReference = -1;
        for (int32_t I = 0; I < Count; ++I)
        {
            const FPlane& Plane = Planes[I];
            const float A = Plane.PlaneDot(Start);
            const float B = Plane.PlaneDot(End);
            const float C = BoxReach(Plane, Extent);
            if (std::fabs(A - B) > 0.001f)
            {
                // The fraction of the segment at which the centre is exactly C from the plane. A =
                // 30, B = -10 and C = 10 give 20 / 40 = 0.5.
                float T = (A - C) / (A - B);
                if (A > B && A - C >= -C && A - C < 0.0f)
                    T = 0.0f; // starts inside the pushed-out plane: enters at once
                // A sweep heading towards the plane's front is leaving the solid side, so it can
                // only bring the exit forward. Otherwise the latest entry wins, and its plane
                // supplies the normal.
                if (A < B)
                    Exit = std::fmin(Exit, T);
                else if (T > Entry)
                {
                    Entry = T;
                    EntryNormal = Plane;
                    EntryReference = References[I];
                }
            }
            else if (A > C && B > C)
            {
                return; // runs beside the hull
            }
            // Once the interval is empty the remaining planes can only shrink it further, so the
            // hull is missed.
            if (Exit <= Entry)
                return;
        }
        // An entry still at -1 means no plane was crossed inwards late enough to count, and an
        // exit at or before 0 means the hull was already behind the start.
        if (Entry > -1.0f && Entry < Exit && Exit > 0.0f)
        {
            // Box planes have no node of their own, so the leaf's node stands in and the hit still
            // has a valid node for its item and material.
            const int32_t ItemNode = EntryReference >= 0 ? EntryReference : LeafNode;
            Hit.Time = Entry;
            Hit.Normal = EntryNormal;
            Hit.Actor = Placement ? Placement->Actor : nullptr;
            Hit.Primitive = const_cast<UModel*>(&Model);
            Hit.Item = ItemNode;
            // Filled for every swept hit, because the trace flags are not passed to this class.
            Hit.Material = MaterialOf(ItemNode);
            Found = true;
        }
    }

    FVector Start;
    FVector End;
    bool Found = false;
};

// ---------------------------------------------------------------------------
// Zero-extent line check, in the model's own space.

struct FLineResult
{
    // The other two members mean something only when this is false.
    bool Clear = true;
    FVector Location;
    int32_t HitNode = -1; // the last node crossed before the solid leaf
};

// Follows the segment leaf by leaf from Start to End and stops at the first solid one. Start and
// End must already be in model space, as the node planes are used untransformed.
FLineResult WalkLine(const UModel& Model, const FVector& Start, const FVector& End, uint32_t ExtraNodeFlags)
{
    const uint32_t Mask = BlockingMask | ExtraNodeFlags;
    // The solid-start flag bit counts only at nodes the segment is split by. A node the segment
    // lies wholly to one side of still sets the state, even if it carries that bit.
    const uint32_t SameSideMask = Mask & ~uint32_t(NodeFlag_SolidStart);
    struct FPending
    {
        int32_t Node = 0;
        FVector Start;
        FVector End;
        bool Outside = false;
        int32_t LastCrossed = -1;
    };
    TModelWalkStack<FPending, 64> Stack;
    Stack.Push({0, Start, End, Model.IsOutsideEmpty(), -1});
    bool SawEmpty = false;
    FLineResult Result;
    while (!Stack.IsEmpty())
    {
        FPending Walk = Stack.Pop();
        while (Walk.Node != -1)
        {
            const FModelNode& Node = Model.Nodes[Walk.Node];
            const float DistStart = Node.Plane.PlaneDot(Walk.Start);
            const float DistEnd = Node.Plane.PlaneDot(Walk.End);
            // When both ends lie within the epsilon of the plane this test and the next would both
            // pass, so the order here sends the segment to the front.
            if (DistStart > -SidePlaneEpsilon && DistEnd > -SidePlaneEpsilon)
            {
                if (IsBlocking(Node, SameSideMask))
                    Walk.Outside = true;
                Walk.Node = Node.FrontChild;
            }
            else if (DistStart < SidePlaneEpsilon && DistEnd < SidePlaneEpsilon)
            {
                if (IsBlocking(Node, SameSideMask))
                    Walk.Outside = false;
                Walk.Node = Node.BackChild;
            }
            else
            {
                // Here one end is at least the epsilon in front and the other at least as far
                // behind, so the divisor cannot be zero. Distances 2 and -2 give a factor of -0.5
                // on Start - End, which is the midpoint.
                const FVector Middle = Walk.Start + (Walk.Start - Walk.End) * (DistStart / (DistEnd - DistStart));
                const bool Blocking = IsBlocking(Node, Mask);
                const bool NearIsFront = DistStart > 0.0f;
                const bool FrontOutside = Walk.Outside || Blocking;
                const bool BackOutside = Walk.Outside && !Blocking;
                // The far part waits on the stack while the near part is walked, which keeps the
                // leaves in order along the segment. SawEmpty and the first-hit rule both depend
                // on that order. The far part also remembers this node as the one it crossed.
                Stack.Push({NearIsFront ? Node.BackChild : Node.FrontChild, Middle, Walk.End,
                            NearIsFront ? BackOutside : FrontOutside, Walk.Node});
                Walk.Outside = NearIsFront ? FrontOutside : BackOutside;
                Walk.Node = NearIsFront ? Node.FrontChild : Node.BackChild;
                Walk.End = Middle;
            }
        }
        if (Walk.Outside)
        {
            SawEmpty = true;
            continue;
        }
        if (!SawEmpty && (ExtraNodeFlags & NodeFlag_SolidStart))
            continue; // started in solid and has not left it: no hit
        Result.Clear = false;
        // The part's start is where the segment entered this leaf. If the very first leaf is
        // solid, that is the original start and HitNode stays -1.
        Result.Location = Walk.Start;
        Result.HitNode = Walk.LastCrossed;
        return Result;
    }
    return Result;
}
} // namespace

// ---------------------------------------------------------------------------

int32_t UModel::CollidePoint(FCheckHit& Hit, const FModelPlacement* Placement, const FVector& Point,
                             const FVector& Extent, uint32_t ExtraNodeFlags) const
{
    // A box and a point take different paths: the box is tested against the leaves' hulls, while
    // the point reads solidity straight from the tree.
    if (!Extent.IsNullVector())
    {
        if (!Nodes.Num())
            return IsOutsideEmpty() ? 1 : 0;
        return FBoxPointCheck(*this, Placement, Hit, Point, Extent, ExtraNodeFlags).Run();
    }

    Hit.Location = Point;
    Hit.Normal = FVector();
    Hit.Primitive = const_cast<UModel*>(this);
    Hit.Actor = Placement ? Placement->Actor : nullptr;
    Hit.Item = 0;
    bool Outside = IsOutsideEmpty();
    if (!Nodes.Num())
        return Outside ? 1 : 0;
    const FVector Local = Placement ? Placement->WorldToLocal.TransformPoint(Point) : Point;
    int32_t Node = 0;
    int32_t Last = 0;
    int32_t Side = 0;
    while (Node != -1)
    {
        const FModelNode& Current = Nodes[Node];
        const bool Blocking = IsBlocking(Current, BlockingMask);
        Last = Node;
        // A point exactly on the plane goes to the back.
        if (Current.Plane.PlaneDot(Local) > 0.0f)
        {
            Outside = Outside || Blocking;
            Side = 1;
            Node = Current.FrontChild;
        }
        else
        {
            Outside = Outside && !Blocking;
            Side = 0;
            Node = Current.BackChild;
        }
    }
    // Packs the last node and the side taken into one number: node 7 gives 15 for its front and 14
    // for its back. The line checks store a plain node index in Item instead.
    Hit.Item = Side + 2 * Last;
    return Outside ? 1 : 0;
}

int32_t UModel::CollideLine(FCheckHit& Hit, const FModelPlacement* Placement, const FVector& End, const FVector& Start,
                            const FVector& Extent, uint32_t ExtraNodeFlags, uint32_t TraceFlags) const
{
    if (!Nodes.Num())
        return IsOutsideEmpty() ? 1 : 0;
    if (!Extent.IsNullVector())
        return FSweptBoxCheck(*this, Placement, Hit, Start, End, Extent).Run();

    // The walk needs model space, but Hit is filled in the caller's space, so the original Start
    // and End are kept for the time and location below.
    const FVector LocalStart = Placement ? Placement->WorldToLocal.TransformPoint(Start) : Start;
    const FVector LocalEnd = Placement ? Placement->WorldToLocal.TransformPoint(End) : End;
    const FLineResult Line = WalkLine(*this, LocalStart, LocalEnd, ExtraNodeFlags);
    if (Line.Clear)
        return 1;

    // The contact backs off half a unit along the segment.
    const FVector Direction = End - Start;
    const float LengthSquared = Direction.SizeSquared();
    const FVector Contact = Placement ? Placement->LocalToWorld.TransformPoint(Line.Location) : Line.Location;
    // The contact is projected on the segment to get its fraction, then half a unit is taken off.
    // A contact 40 units along a segment of 100 gives 0.4 - 0.005 = 0.395. A contact at the start
    // is clamped to 0.
    Hit.Time = LengthSquared > 0.0f
                   ? Clamp01(((Contact - Start) | Direction) / LengthSquared - 0.5f / std::sqrt(LengthSquared))
                   : 0.0f;
    Hit.Location = Start + Direction * Hit.Time;
    Hit.Actor = Placement ? Placement->Actor : nullptr;
    Hit.Primitive = const_cast<UModel*>(this);
    Hit.Material = nullptr;
    Hit.Item = Line.HitNode;
    Hit.Normal = FVector();
    // Without a crossed node the segment began in solid space, so there is no face to report: the
    // normal stays zero, the material null and the item -1.
    if (Line.HitNode >= 0)
    {
        const FVector LocalLocation = Placement ? Placement->WorldToLocal.TransformPoint(Hit.Location) : Hit.Location;
        // The crossed node is just the first of its coplanar chain, so the chain is searched for
        // the polygon under the contact. If none contains it, the crossed node remains the item.
        const int32_t Polygon = FindPolygonAtPoint(Line.HitNode, LocalLocation);
        if (Polygon >= 0)
            Hit.Item = Polygon;
        if (TraceFlags & TraceMaterialFlag)
        {
            const int32_t Surface = Nodes[Hit.Item].SurfaceIndex;
            Hit.Material = Surface >= 0 ? Surfaces[Surface].Material : nullptr;
        }
        const FPlane& Plane = Nodes[Line.HitNode].Plane;
        Hit.Normal =
            Placement
                ? FVector(TransformNormalSafe(Placement->LocalToWorld, Plane, Placement->LocalToWorld.AffineInverse()))
                : FVector(Plane);
        // The segment may cross the plane from behind, so the normal is turned to face back
        // towards the start.
        if ((Hit.Normal | (Start - End)) < 0.0f)
            Hit.Normal = -Hit.Normal;
    }
    return 0;
}

// Gives up at the first solid leaf and reports no contact, so it can do without the ordering and
// the epsilon of WalkLine. Both points are in model space.
int32_t UModel::QuickCollideLine(const FVector& End, const FVector& Start) const
{
    if (!Nodes.Num())
        return IsOutsideEmpty() ? 1 : 0;
    struct FPending
    {
        int32_t Node = 0;
        FVector A;
        FVector B;
        bool Outside = false;
    };
    // Both parts of a split segment must be clear, in either order.
    TModelWalkStack<FPending, 64> Stack;
    Stack.Push({0, End, Start, IsOutsideEmpty()});
    while (!Stack.IsEmpty())
    {
        FPending Walk = Stack.Pop();
        while (Walk.Node != -1)
        {
            const FModelNode& Node = Nodes[Walk.Node];
            const float DistA = Node.Plane.PlaneDot(Walk.A);
            const float DistB = Node.Plane.PlaneDot(Walk.B);
            // The sign bit decides the side, so a distance of +0 is in front and -0 behind.
            const int32_t SideA = std::signbit(DistA) ? 0 : 1;
            const int32_t SideB = std::signbit(DistB) ? 0 : 1;
            const bool NotCsg = (Node.NodeFlagBits & NodeFlag_NotCsg) != 0;
            if (SideA != SideB)
            {
                const float Span = DistB - DistA;
                // Distances +0 and -0 land on different sides with a span of zero, hence the
                // guard. Otherwise distances 3 for A and -1 for B give -1 / -4 = 0.25 of the way
                // from B to A.
                const FVector Cross = Span != 0.0f ? Walk.B + (Walk.A - Walk.B) * (DistB / Span) : Walk.B;
                Stack.Push(
                    {SideA ? Node.FrontChild : Node.BackChild, Walk.A, Cross, NotCsg ? Walk.Outside : SideA != 0});
                Walk.A = Cross;
            }
            // Unlike IsBlocking, this looks at the NotCsg bit alone: neither a missing polygon nor
            // the non-blocking bit stops a node from setting the state.
            Walk.Outside = NotCsg ? Walk.Outside : SideB != 0;
            Walk.Node = SideB ? Node.FrontChild : Node.BackChild;
        }
        if (!Walk.Outside)
            return 0;
    }
    return 1;
}

FBox UModel::GetCollisionBounds(const FModelPlacement* Placement) const
{
    return Placement ? BoundingBox.TransformedByCoords(Placement->LocalToWorld) : BoundingBox;
}

void UModel::GetCenterAndExtent(const FModelPlacement* Placement, FVector& Center, FVector& Extent) const
{
    const FBox Bounds = GetCollisionBounds(Placement);
    Extent = (Bounds.Max - Bounds.Min) * 0.5f;
    Center = Bounds.Min + Extent;
}

int32_t UModel::FindPolygonAtPoint(int32_t NodeIndex, const FVector& Point) const
{
    // A chain never holds more nodes than the model.
    for (int32_t Steps = 0; NodeIndex >= 0 && NodeIndex < Nodes.Num() && Steps < Nodes.Num(); ++Steps)
    {
        const FModelNode& Node = Nodes[NodeIndex];
        // Fewer than three vertices enclose no area, so the search moves on along the chain.
        if (Node.VertexCount >= 3)
        {
            const FVector Normal =
                Node.SurfaceIndex >= 0 ? FVector(Surfaces[Node.SurfaceIndex].Plane) : FVector(Node.Plane);
            const int32_t* Pool = VertexPool.GetData() + Node.FirstVertex;
            // Starting from the last vertex makes the first pass test the edge that closes the
            // polygon.
            FVector Previous = Positions[Pool[Node.VertexCount - 1]];
            // The point is inside when it is on the same side of every edge. Comparing signs with
            // each other, not with a fixed one, makes the test work for either winding.
            int32_t Sign = 0;
            bool Inside = true;
            for (int32_t I = 0; I < Node.VertexCount && Inside; ++I)
            {
                const FVector Current = Positions[Pool[I]];
                // The edge crossed with the normal lies in the polygon's plane, so height above
                // the plane does not matter. That suits CollideLine, whose contact has been backed
                // off the surface.
                const float Side = (Point - Previous) | ((Current - Previous) ^ Normal);
                const int32_t ThisSign = Side > 0.0f ? 1 : Side < 0.0f ? -1 : 0;
                // A point exactly on an edge's line gives zero, which does not count against it.
                if (ThisSign != 0)
                {
                    if (Sign != 0 && ThisSign != Sign)
                        Inside = false;
                    Sign = ThisSign;
                }
                Previous = Current;
            }
            if (Inside)
                return NodeIndex;
        }
        NodeIndex = Node.NodeLink;
    }
    return -1;
}

int32_t UModel::GatherProjectorNodes(TArray<int32_t>& OutNodes, const FBox& Box, const FPlane* Planes,
                                     int32_t PlaneCount, const FVector& Direction) const
{
    OutNodes.Empty(OutNodes.Capacity());
    if (!Nodes.Num())
        return 0;
    FVector Center;
    FVector Extent;
    Box.CenterAndHalfSize(Center, Extent);
    Extent *= BoxReachScale;

    TModelWalkStack<int32_t> Stack;
    Stack.Push(0);
    while (!Stack.IsEmpty())
    {
        int32_t Node = Stack.Pop();
        while (Node != -1)
        {
            const FModelNode& Current = Nodes[Node];
            const float Distance = Current.Plane.PlaneDot(Center);
            const float Reach = BoxReach(Current.Plane, Extent);
            // A box wholly in front of the plane cannot touch polygons lying in it, so nothing is
            // collected from this node; the same holds wholly behind.
            if (Distance > Reach)
            {
                Node = Current.FrontChild;
                continue;
            }
            if (Distance >= -Reach)
            {
                // All polygons in this plane are candidates, so the whole chain is taken, with the
                // step count bounding the loop. For a direction of (0, 0, -1), a floor with normal
                // (0, 0, 1) gives -1 and is kept, while a wall gives 0 and is not.
                for (int32_t Link = Node, Steps = 0; Link != -1 && Steps < Nodes.Num();
                     Link = Nodes[Link].NodeLink, ++Steps)
                    if ((FVector(Nodes[Link].Plane) | Direction) < -0.0001f)
                        OutNodes.AddItem(Link);
                Stack.Push(Current.BackChild);
                Node = Current.FrontChild;
                continue;
            }
            Node = Current.BackChild;
        }
    }

    // Keep the nodes with a vertex inside every plane (or whose surface is kept untested).
    for (int32_t I = OutNodes.Num() - 1; I >= 0; --I)
    {
        const FModelNode& Node = Nodes[OutNodes[I]];
        if (Node.SurfaceIndex >= 0 && (Surfaces[Node.SurfaceIndex].SurfaceFlags & SurfaceFlag_Invisible))
            continue;
        // With no planes given, each node that has a polygon passes.
        bool Keep = Node.VertexCount > 0;
        for (int32_t P = 0; P < PlaneCount && Keep; ++P)
        {
            // Different planes may be satisfied by different vertices, so a polygon near a corner
            // of the frustum can be kept without reaching it. One with all its vertices outside a
            // single plane is dropped.
            bool AnyInside = false;
            for (int32_t V = 0; V < Node.VertexCount && !AnyInside; ++V)
                AnyInside = Planes[P].PlaneDot(Positions[VertexPool[Node.FirstVertex + V]]) > 0.0f;
            Keep = AnyInside;
        }
        // The list is walked from its end, so taking an entry out does not shift those still to be
        // tested.
        if (!Keep)
            OutNodes.Remove(I);
    }
    return OutNodes.Num();
}
