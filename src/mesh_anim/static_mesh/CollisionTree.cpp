// The collision tree: its build, packed node bounds and the three walks.

#include "mesh_anim/static_mesh/CollisionTree.h"

#include "core/StringFormat.h"
#include "core/math/MathUtil.h"
#include "engine/collision/CheckHit.h"
#include "mesh_anim/static_mesh/CylinderTests.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

// The walk's box tests take three axes at once where SSE2 is there (every x86-64).
#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define MG_COLLISION_SSE 1
#else
#define MG_COLLISION_SSE 0
#endif

namespace
{
// ---------------------------------------------------------------------------
// Tested-triangle stamps: one per triangle of the largest set queried.

std::vector<uint32_t> GStamps;
uint32_t GQueryCounter = 0;

// Starts a query over a set of Count triangles: the counter's next value.
uint32_t BeginStampedQuery(int32_t Count)
{
    if (int32_t(GStamps.size()) < Count)
        GStamps.resize(size_t(Count), 0);
    if (++GQueryCounter == 0)
    {
        std::fill(GStamps.begin(), GStamps.end(), 0);
        GQueryCounter = 1;
    }
    return GQueryCounter;
}

// Class of a convex polygon's corners against a plane, as ClassifyTriangle.
uint8_t ClassifyPoints(const FPlane& Plane, const FVector* Points, size_t Count)
{
    bool Front = false, Back = false;
    for (size_t I = 0; I < Count; ++I)
    {
        const float D = Plane.PlaneDot(Points[I]);
        if (D < -0.0001f)
            Back = true;
        else if (D >= 0.0001f)
            Front = true;
    }
    return uint8_t((Front ? 1 : 0) | (Back ? 2 : 0));
}

const FVector& Corner(const FCollisionSetView& Set, int32_t Face, int32_t K)
{
    return Set.Vertices[Set.Faces[Face].Indices[K]].Position;
}

float AxisOf(const FVector& V, int32_t Axis)
{
    return Axis == 0 ? V.X : (Axis == 1 ? V.Y : V.Z);
}

FVector Grown(const FVector& V, const FVector& By)
{
    return V + By;
}

FVector RotateNormal(const FMatrix& M, const FVector& N)
{
    const FPlane Rotated = M.TransformPlane(FPlane(N, 0.0f));
    return FVector(Rotated.X, Rotated.Y, Rotated.Z).NormalOrZero();
}

// The local direction with every component below 1e-6 in size pushed out to
// 1e-6 (keeping its sign), and its inverse.
void ClampedDirection(const FVector& Start, const FVector& End, FVector& Direction, FVector& Inverse)
{
    Direction = End - Start;
    float* C[3] = {&Direction.X, &Direction.Y, &Direction.Z};
    for (float* Value : C)
        if (std::fabs(*Value) < 1e-6f)
            *Value = *Value < 0.0f ? -1e-6f : 1e-6f;
    Inverse = FVector(1.0f / Direction.X, 1.0f / Direction.Y, 1.0f / Direction.Z);
}

FVector LocalHalfExtents(const FMatrix& WorldToLocal, const FVector& Extent)
{
    const FBox Box = FBox(-Extent, Extent).TransformedByCoords(WorldToLocal);
    return (Box.Max - Box.Min) * 0.5f;
}

// The box of a set's triangle grown by Half on every side.
FBox GrownTriangleBox(const FCollisionSetView& Set, int32_t Triangle, const FVector& Half)
{
    FBox Box;
    Box.MakeEmpty();
    for (int32_t K = 0; K < 3; ++K)
        Box.AddPoint(Corner(Set, Triangle, K));
    return FBox(Box.Min - Half, Box.Max + Half);
}

bool PointInBox(const FBox& Box, const FVector& P)
{
    return P.X >= Box.Min.X && P.X <= Box.Max.X && P.Y >= Box.Min.Y && P.Y <= Box.Max.Y && P.Z >= Box.Min.Z &&
           P.Z <= Box.Max.Z;
}

float PlaneReach(const FPlane& Plane, const FVector& HalfExtent)
{
    return std::fabs(Plane.X) * HalfExtent.X + std::fabs(Plane.Y) * HalfExtent.Y + std::fabs(Plane.Z) * HalfExtent.Z;
}

// UnpackNodeBounds, inlined into the walks.
inline FBox UnpackBoundsInline(const FBox& Parent, uint32_t Packed)
{
    const FVector Step = (Parent.Max - Parent.Min) * 0.032258064f;
    const FVector MinCode(float((Packed >> 27) & 31), float((Packed >> 22) & 31), float((Packed >> 17) & 31));
    const FVector MaxCode(float((Packed >> 11) & 31), float((Packed >> 6) & 31), float((Packed >> 1) & 31));
    return FBox(Parent.Min + MinCode * Step, Parent.Min + MaxCode * Step);
}

// A cached node's box.
FBox BoxOf(const FCollisionWalkNode& Node)
{
    return FBox(FVector(Node.Min[0], Node.Min[1], Node.Min[2]), FVector(Node.Max[0], Node.Max[1], Node.Max[2]));
}

// Four lanes holding X, Y, Z and X again, as the cached boxes do.
struct alignas(16) FLanes
{
    float V[4] = {0, 0, 0, 0};
    FLanes() = default;
    explicit FLanes(const FVector& P) : V{P.X, P.Y, P.Z, P.X} {}
};

#if MG_COLLISION_SSE
// Whether P lies in the cached box grown by Half on every side: the same
// comparisons as PointInBox on the grown box, four lanes at once.
bool LanesPointInBox(const FCollisionWalkNode& Node, const FLanes& Half, const FLanes& P)
{
    const __m128 Grow = _mm_load_ps(Half.V), Point = _mm_load_ps(P.V);
    const __m128 Low = _mm_sub_ps(_mm_load_ps(Node.Min), Grow), High = _mm_add_ps(_mm_load_ps(Node.Max), Grow);
    return _mm_movemask_ps(_mm_and_ps(_mm_cmpge_ps(Point, Low), _mm_cmple_ps(Point, High))) == 15;
}
#endif

// ---------------------------------------------------------------------------
// Build.
//
// A node's splitter is the candidate whose plane parts the list into the
// most compact sides: its score adds, over the back, front and coplanar
// sides, the side's triangle count times the half surface of the side's box
// (a spanning triangle counts on both sides, each side keeping only its own
// part of it, see FBuildItem), plus, for each spanning triangle, SpanWeight
// times the half surface of the whole list's box. That
// keeps spanning copies few (each is one more node towards the 32768 that
// 16-bit child indices reach) and the children's boxes small, so walks prune
// early; choosing by the
// fewest spanning triangles alone picks planes with everything on one side,
// which on terrain, turned boxes or tubes makes long chains of nodes whose
// boxes hold nearly the whole mesh. At most MaxCandidates candidates, spread
// evenly over the list, are scored; ties go to the earlier one.

constexpr size_t MaxCandidates = 32;
// The span weights tried in turn: the first makes the quickest walks; a tree
// that then needs more nodes than 16-bit indices reach is built again with
// the next, which trades some walk speed for fewer copies (on rolling terrain
// about 1.85 nodes a triangle instead of 2.1).
constexpr float SpanWeights[] = {1.0f, 3.0f};

float HalfSurface(const FBox& Box)
{
    const FVector Size = Box.Max - Box.Min;
    return Size.X * Size.Y + Size.Y * Size.Z + Size.Z * Size.X;
}

// The slab a fragment keeps beyond the plane it was cut by, wider than any
// query's tolerance at a plane, so a query that the walk sends to one side
// alone still finds every part of a triangle it can touch.
constexpr float FragmentSlab = 0.01f;

// A list entry: a triangle, or the part of it left inside the region its
// ancestors' planes bound (Fragment indexes the builder's fragments; -1 for
// the whole triangle). Entries are classified by that part alone, so a
// triangle cut by one plane is not copied again by planes that only its
// other part crosses.
struct FBuildItem
{
    uint16_t Triangle = 0;
    int32_t Fragment = -1;
};

struct FBuildFrame
{
    std::vector<uint32_t> List;
    std::vector<uint32_t> Back, Front, Coplanar;
    int32_t Node = -1;
    int32_t Stage = 0;
};

class FTreeBuilder
{
public:
    FTreeBuilder(const FCollisionSetView& InSet, TArray<FCollisionTreeNode>& InNodes, TArray<FBox>& InBoxes,
                 float InSpanWeight)
        : Set(InSet), Nodes(InNodes), Boxes(InBoxes), SpanWeight(InSpanWeight)
    {
        Corners.resize(size_t(Set.NumFaces) * 3);
        TriangleBoxes.resize(size_t(Set.NumFaces));
        for (int32_t F = 0; F < Set.NumFaces; ++F)
        {
            FBox& Box = TriangleBoxes[size_t(F)];
            Box.MakeEmpty();
            for (int32_t K = 0; K < 3; ++K)
            {
                Corners[size_t(F) * 3 + size_t(K)] = Corner(Set, F, K);
                Box.AddPoint(Corners[size_t(F) * 3 + size_t(K)]);
            }
        }
    }

    // False when the node limit is passed.
    bool Run()
    {
        std::vector<FBuildFrame> Stack;
        Stack.emplace_back();
        for (int32_t I = 0; I < Set.NumFaces; ++I)
        {
            Stack.back().List.push_back(uint32_t(Items.size()));
            Items.push_back({uint16_t(I), -1});
        }
        int32_t Returned = -1;
        while (!Stack.empty())
        {
            FBuildFrame& Frame = Stack.back();
            switch (Frame.Stage)
            {
            case 0:
            {
                if (Frame.List.empty())
                {
                    Returned = -1;
                    Stack.pop_back();
                    continue;
                }
                if (Nodes.Num() >= CollisionTreeMaxNodes)
                    return false;
                const uint32_t Splitter = ChooseSplitter(Frame.List);
                Frame.Node = Nodes.Num();
                FCollisionTreeNode Node;
                Node.TriangleIndex = Items[Splitter].Triangle;
                Nodes.AddItem(Node);
                Boxes.AddItem(FBox());
                Boxes.Last().MakeEmpty();
                Split(Frame, Splitter);
                Frame.Stage = 1;
                Push(Stack, std::move(Stack.back().Back));
                continue;
            }
            case 1:
                Nodes[Frame.Node].BackChild = int16_t(Returned);
                Frame.Stage = 2;
                Push(Stack, std::move(Frame.Front));
                continue;
            case 2:
                Nodes[Frame.Node].FrontChild = int16_t(Returned);
                Frame.Stage = 3;
                Push(Stack, std::move(Frame.Coplanar));
                continue;
            default:
            {
                FCollisionTreeNode& Node = Nodes[Frame.Node];
                Node.CoplanarChild = int16_t(Returned);
                FBox& Box = Boxes[Frame.Node];
                for (int16_t Child : {Node.BackChild, Node.FrontChild, Node.CoplanarChild})
                    if (Child >= 0)
                        ExpandBoxByBox(Box, Boxes[Child]);
                ExpandBoxByBox(Box, TriangleBoxes[Node.TriangleIndex]);
                Returned = Frame.Node;
                Stack.pop_back();
            }
            }
        }
        return true;
    }

private:
    static void Push(std::vector<FBuildFrame>& Stack, std::vector<uint32_t>&& List)
    {
        FBuildFrame Child;
        Child.List = std::move(List);
        Stack.push_back(std::move(Child));
    }

    // Class of an entry's part against the plane of another entry's triangle.
    uint8_t ClassOf(uint32_t Row, uint32_t Column) const
    {
        const FBuildItem& Item = Items[Column];
        const FPlane& Plane = Set.Planes[Items[Row].Triangle];
        if (Item.Fragment < 0)
        {
            const FVector* C = &Corners[size_t(Item.Triangle) * 3];
            return ClassifyTriangle(Plane, C[0], C[1], C[2]);
        }
        const std::vector<FVector>& Part = Fragments[size_t(Item.Fragment)];
        return ClassifyPoints(Plane, Part.data(), Part.size());
    }

    // The entry's part kept on one side of Plane (Sign 1 front, -1 back),
    // with FragmentSlab beyond it.
    uint32_t Clip(uint32_t Id, const FPlane& Plane, float Sign)
    {
        const FBuildItem Item = Items[Id];
        std::vector<FVector> In;
        if (Item.Fragment < 0)
        {
            const auto First = Corners.begin() + ptrdiff_t(Item.Triangle) * 3;
            In.assign(First, First + 3);
        }
        else
            In = Fragments[size_t(Item.Fragment)];
        std::vector<FVector> Out;
        for (size_t I = 0; I < In.size(); ++I)
        {
            const FVector& A = In[I];
            const FVector& B = In[(I + 1) % In.size()];
            const float DA = Sign * Plane.PlaneDot(A) + FragmentSlab;
            const float DB = Sign * Plane.PlaneDot(B) + FragmentSlab;
            if (DA >= 0.0f)
                Out.push_back(A);
            if ((DA >= 0.0f) != (DB >= 0.0f))
                Out.push_back(A + (B - A) * (DA / (DA - DB)));
        }
        // A cut that leaves too little to trust keeps the whole part.
        if (Out.size() < 3)
            return Id;
        Fragments.push_back(std::move(Out));
        Items.push_back({Item.Triangle, int32_t(Fragments.size() - 1)});
        return uint32_t(Items.size() - 1);
    }

    uint32_t ChooseSplitter(const std::vector<uint32_t>& List) const
    {
        const size_t Count = List.size();
        const size_t Candidates = std::min(Count, MaxCandidates);
        uint32_t Best = List[0];
        float BestScore = 0.0f;
        for (size_t C = 0; C < Candidates; ++C)
        {
            const uint32_t Candidate = List[C * Count / Candidates];
            FBox Sides[3]; // coplanar, front, back
            int32_t Counts[3] = {0, 0, 0};
            int32_t Spans = 0;
            for (FBox& Side : Sides)
                Side.MakeEmpty();
            for (const uint32_t Other : List)
            {
                if (Other == Candidate)
                    continue;
                const uint8_t Class = ClassOf(Candidate, Other);
                Spans += Class == 3 ? 1 : 0;
                for (int32_t Side = 0; Side < 3; ++Side)
                    if (Side == 0 ? Class == 0 : (Class & Side) != 0)
                    {
                        ExpandBoxByBox(Sides[Side], TriangleBoxes[Items[Other].Triangle]);
                        ++Counts[Side];
                    }
            }
            float Score = 0.0f;
            FBox All;
            All.MakeEmpty();
            for (int32_t Side = 0; Side < 3; ++Side)
                if (Counts[Side])
                {
                    Score += float(Counts[Side]) * HalfSurface(Sides[Side]);
                    ExpandBoxByBox(All, Sides[Side]);
                }
            Score += SpanWeight * float(Spans) * HalfSurface(All);
            if (C == 0 || Score < BestScore)
            {
                Best = Candidate;
                BestScore = Score;
            }
        }
        return Best;
    }

    void Split(FBuildFrame& Frame, uint32_t Splitter)
    {
        const FPlane& Plane = Set.Planes[Items[Splitter].Triangle];
        for (const uint32_t Other : Frame.List)
        {
            if (Other == Splitter)
                continue;
            const uint8_t Class = ClassOf(Splitter, Other);
            if (Class == 0)
                Frame.Coplanar.push_back(Other);
            else if (Class == 1)
                Frame.Front.push_back(Other);
            else if (Class == 2)
                Frame.Back.push_back(Other);
            else
            {
                Frame.Front.push_back(Clip(Other, Plane, 1.0f));
                Frame.Back.push_back(Clip(Other, Plane, -1.0f));
            }
        }
        Frame.List.clear();
        Frame.List.shrink_to_fit();
    }

    const FCollisionSetView& Set;
    TArray<FCollisionTreeNode>& Nodes;
    TArray<FBox>& Boxes;
    float SpanWeight = 1.0f;
    std::vector<FVector> Corners;
    std::vector<FBox> TriangleBoxes;
    std::vector<FBuildItem> Items;
    std::vector<std::vector<FVector>> Fragments;
};

// ---------------------------------------------------------------------------
// The walk shared by the three queries.
//
// A node whose plane the query lies wholly on one side of goes on into that
// child alone. A node it straddles is walked near child first, then its
// coplanar child, then its own triangle, then its far child. The query says
// how it meets boxes, planes and triangles:
//
//   bool Enters(const FBox& Box): whether anything under Box can be reached;
//   ESide Reach(const FPlane& Plane, bool& NearFront): the side(s) reached,
//       and, for both, whether the near one is the front;
//   bool Settled(const FPlane& Plane, bool NearFront): asked when the near
//       side found a hit; true ends the node there (nothing beyond can come
//       earlier);
//   EVisit Visit(int32_t Triangle, const FPlane& Plane, const FCollisionWalkTriangle* Cached):
//       the node's triangle (Cached: the cache's copy of it, or null).
//
// The walk keeps its own stack (trees over flat floors are chains thousands
// of nodes deep) and pushes only straddled nodes: a node walked on one side
// only, or the far child last, is gone into without a push.

enum class ESide : uint8_t
{
    Back,
    Front,
    Both,
};

enum class EVisit : uint8_t
{
    Miss,
    Hit,
};

// What every query reports to: the mesh, the set walked, the placement and the hit.
struct FQueryTarget
{
    const UStaticMesh& Mesh;
    const FCollisionSetView& Set;
    const FMeshPlacement& Placement;
    FCheckHit& Hit;
    // Whether the query reported a hit.
    bool Found = false;

    // Fills the hit's triangle, material, actor and primitive.
    void Report(int32_t Triangle) const
    {
        const int32_t MaterialIndex = Set.Faces[Triangle].MaterialIndex;
        Hit.Item = Triangle;
        Hit.SubItem = MaterialIndex;
        Hit.Material = Mesh.HitMaterial(Placement.Actor, MaterialIndex);
        Hit.Actor = Placement.Actor;
        Hit.Primitive = const_cast<UStaticMesh*>(&Mesh);
    }
};

// Where the walk reads nodes from. Both give a node's box, plane and
// children; FPackedSteps unpacks each stored box against its parent's box on
// the way down (Saved is the box a straddled node's children are packed in),
// FCachedSteps reads the mesh's walk cache, whose boxes were unpacked once
// the same way.
struct FPackedSteps
{
    const FCollisionSetView& Set;
    FBox Parent;
    using FSaved = FBox;

    const FCollisionTreeNode& Node(int32_t Index) const { return Set.Nodes[Index]; }
    const FPlane& PlaneOf(int32_t Index) const { return Set.Planes[Set.Nodes[Index].TriangleIndex]; }
    static const FCollisionWalkTriangle* CachedTriangle(int32_t) { return nullptr; }
    static void Prefetch(int32_t) {}

    // Whether the query enters the node's box; on entry the box becomes the parent of what follows.
    template <typename FQuery>
    bool Enter(const FQuery& Query, int32_t Index)
    {
        const FBox Box = UnpackBoundsInline(Parent, Set.Nodes[Index].PackedBounds);
        if (!Query.Enters(Box))
            return false;
        Parent = Box;
        return true;
    }
    FSaved Save() const { return Parent; }
    void Restore(const FSaved& Box) { Parent = Box; }
};

struct FCachedSteps
{
    const FCollisionWalkNode* Nodes = nullptr;
    const FCollisionWalkTriangle* Triangles = nullptr;
    struct FSaved
    {
    };

    const FCollisionWalkNode& Node(int32_t Index) const { return Nodes[Index]; }
    const FPlane& PlaneOf(int32_t Index) const { return Nodes[Index].Plane; }
    const FCollisionWalkTriangle* CachedTriangle(int32_t Triangle) const { return &Triangles[Triangle]; }
    // Asks for a node the walk comes back to later (children after the back
    // child lie far from their parent).
    void Prefetch(int32_t Index) const
    {
#if MG_COLLISION_SSE
        if (Index >= 0)
            _mm_prefetch(reinterpret_cast<const char*>(&Nodes[Index]), _MM_HINT_T0);
#else
        (void)Index;
#endif
    }
    template <typename FQuery>
    bool Enter(const FQuery& Query, int32_t Index) const
    {
        return Query.Enters(Nodes[Index]);
    }
    static FSaved Save()
    {
        return {};
    }
    static void Restore(const FSaved&)
    {
    }
};

// Work the walk put off at a straddled node: after its near child (Stage 1)
// come its coplanar child, then (Stage 2) its own triangle and far child.
// Saved is what the steps need to go on below the node; HitsBefore the
// walk's hit count when its near child began.
template <typename FSaved>
struct FWalkTask
{
    [[no_unique_address]] FSaved Saved;
    int32_t Node = -1;
    uint32_t HitsBefore = 0;
    uint8_t Stage = 1;
    bool NearFront = false;
};

template <typename FQuery, typename FSteps>
void WalkCollisionTree(FSteps& Steps, FQuery& Query)
{
    using FTask = FWalkTask<typename FSteps::FSaved>;
    // Queries never overlap (see CollisionWalkCache.h): the stack's room is kept.
    static std::vector<FTask> Stack;
    Stack.clear();
    uint32_t Hits = 0;
    int32_t Next = 0;
    for (;;)
    {
        // Go down from Next while the query lies on one side of each plane;
        // a straddled node puts off the rest of its work and goes near side first.
        while (Next >= 0)
        {
            if (!Steps.Enter(Query, Next))
                break;
            const auto& Node = Steps.Node(Next);
            bool NearFront = false;
            const ESide Side = Query.Reach(Steps.PlaneOf(Next), NearFront);
            if (Side == ESide::Both)
            {
                Stack.push_back({Steps.Save(), Next, Hits, 1, NearFront});
                Steps.Prefetch(NearFront ? Node.BackChild : Node.FrontChild);
                Next = NearFront ? Node.FrontChild : Node.BackChild;
            }
            else
                Next = Side == ESide::Front ? Node.FrontChild : Node.BackChild;
        }
        if (Stack.empty())
            return;
        FTask& Task = Stack.back();
        const auto& Node = Steps.Node(Task.Node);
        const FPlane& Plane = Steps.PlaneOf(Task.Node);
        Steps.Restore(Task.Saved);
        if (Task.Stage == 1)
        {
            Next = -1;
            if (Hits != Task.HitsBefore && Query.Settled(Plane, Task.NearFront))
                Stack.pop_back();
            else
            {
                Task.Stage = 2;
                Next = Node.CoplanarChild;
            }
            continue;
        }
        const int32_t Triangle = Node.TriangleIndex;
        if (Query.Visit(Triangle, Plane, Steps.CachedTriangle(Triangle)) == EVisit::Hit)
            ++Hits;
        Next = Task.NearFront ? Node.BackChild : Node.FrontChild;
        Stack.pop_back();
    }
}

// Fills Cache from the set's nodes, each box unpacked against its parent's
// as the packed walk does (the root's against Root), and its triangles.
// Unusable when a child does not come after its parent, one node gets
// different boxes from two parents or a node's triangle is not in the set:
// the packed walk then stands.
void FillWalkCache(FCollisionWalkCache& Cache, const FCollisionSetView& Set, const FBox& Root)
{
    Cache.Reset();
    Cache.Source = Set.Nodes;
    Cache.NumNodes = Set.NumNodes;
    Cache.Root = Root;
    const int32_t Count = Set.NumNodes;
    std::vector<FBox> Boxes(static_cast<size_t>(Count));
    std::vector<uint8_t> Reached(static_cast<size_t>(Count), 0);
    Boxes[0] = UnpackBoundsInline(Root, Set.Nodes[0].PackedBounds);
    Reached[0] = 1;
    for (int32_t I = 0; I < Count; ++I)
    {
        if (!Reached[size_t(I)])
            continue;
        const FCollisionTreeNode& Node = Set.Nodes[I];
        if (Node.TriangleIndex >= Set.NumFaces)
            return;
        for (const int16_t Child : {Node.CoplanarChild, Node.BackChild, Node.FrontChild})
        {
            if (Child < 0)
                continue;
            if (Child <= I || Child >= Count)
                return;
            const FBox Box = UnpackBoundsInline(Boxes[size_t(I)], Set.Nodes[Child].PackedBounds);
            if (Reached[size_t(Child)] && std::memcmp(&Box, &Boxes[size_t(Child)], sizeof(FBox)) != 0)
                return;
            Boxes[size_t(Child)] = Box;
            Reached[size_t(Child)] = 1;
        }
    }
    Cache.Nodes.resize(size_t(Count));
    for (int32_t I = 0; I < Count; ++I)
    {
        // A node no walk reaches keeps no children.
        if (!Reached[size_t(I)])
            continue;
        const FCollisionTreeNode& Node = Set.Nodes[I];
        FCollisionWalkNode& Out = Cache.Nodes[size_t(I)];
        const FBox& Box = Boxes[size_t(I)];
        const FLanes Min(Box.Min), Max(Box.Max);
        std::memcpy(Out.Min, Min.V, sizeof(Out.Min));
        std::memcpy(Out.Max, Max.V, sizeof(Out.Max));
        Out.Plane = Set.Planes[Node.TriangleIndex];
        Out.CoplanarChild = Node.CoplanarChild;
        Out.BackChild = Node.BackChild;
        Out.FrontChild = Node.FrontChild;
        Out.TriangleIndex = Node.TriangleIndex;
    }
    Cache.Triangles.resize(size_t(Set.NumFaces));
    for (int32_t F = 0; F < Set.NumFaces; ++F)
    {
        FCollisionWalkTriangle& Out = Cache.Triangles[size_t(F)];
        for (int32_t K = 0; K < 3; ++K)
            Out.Corners[K] = Corner(Set, F, K);
        const FVector& P0 = Out.Corners[0];
        const FVector& P1 = Out.Corners[1];
        const FVector& P2 = Out.Corners[2];
        const FVector Min(std::min({P0.X, P1.X, P2.X}), std::min({P0.Y, P1.Y, P2.Y}), std::min({P0.Z, P1.Z, P2.Z}));
        const FVector Max(std::max({P0.X, P1.X, P2.X}), std::max({P0.Y, P1.Y, P2.Y}), std::max({P0.Z, P1.Z, P2.Z}));
        const FLanes MinLanes(Min), MaxLanes(Max);
        std::memcpy(Out.Min, MinLanes.V, sizeof(Out.Min));
        std::memcpy(Out.Max, MaxLanes.V, sizeof(Out.Max));
    }
    Cache.Usable = true;
}

// The mesh's cache of the set's tree, filled if need be; null when the set
// is not one of the mesh's own, the view asks for the packed walk or the
// tree cannot be cached.
const FCollisionWalkCache* WalkCacheOf(const UStaticMesh& Mesh, const FCollisionSetView& Set)
{
    if (!Set.UseWalkCache)
        return nullptr;
    const FCollisionSetView Own[2] = {GetVisualSet(Mesh), GetCollisionSet(Mesh)};
    FCollisionWalkCache* Cache = nullptr;
    for (int32_t I = 0; I < 2 && !Cache; ++I)
        if (Set.Nodes == Own[I].Nodes && Set.NumNodes == Own[I].NumNodes && Set.Planes == Own[I].Planes &&
            Set.Faces == Own[I].Faces && Set.NumFaces == Own[I].NumFaces && Set.Vertices == Own[I].Vertices)
            Cache = &Mesh.WalkCaches[I];
    if (!Cache)
        return nullptr;
    if (!Cache->Filled || Cache->Source != Set.Nodes || Cache->NumNodes != Set.NumNodes ||
        std::memcmp(&Cache->Root, &Mesh.BoundingBox, sizeof(FBox)) != 0)
    {
        FillWalkCache(*Cache, Set, Mesh.BoundingBox);
        Cache->Filled = true;
    }
    return Cache->Usable ? Cache : nullptr;
}

// A query of kind FQuery over the set, made from Args: 1 when it reported a hit.
template <typename FQuery, typename... FArgs>
int32_t RunCollisionQuery(const UStaticMesh& Mesh, const FCollisionSetView& Set, const FMeshPlacement& Placement,
                          FCheckHit& Hit, const FArgs&... Args)
{
    if (!Set.NumNodes)
        return 0;
    FQuery Query({Mesh, Set, Placement, Hit}, Args...);
    if (const FCollisionWalkCache* Cache = WalkCacheOf(Mesh, Set))
    {
        FCachedSteps Steps{Cache->Nodes.data(), Cache->Triangles.data()};
        WalkCollisionTree(Steps, Query);
    }
    else
    {
        FPackedSteps Steps{Set, Mesh.BoundingBox};
        WalkCollisionTree(Steps, Query);
    }
    return Query.Found ? 1 : 0;
}
} // namespace

// ---------------------------------------------------------------------------

FCollisionSetView GetVisualSet(const UStaticMesh& Mesh)
{
    FCollisionSetView Set;
    Set.Nodes = Mesh.VisualCollisionNodes.GetData();
    Set.NumNodes = Mesh.VisualCollisionNodes.Num();
    Set.Planes = Mesh.VisualCollisionPlanes.GetData();
    Set.Faces = Mesh.VisualCollisionTriangles.GetData();
    Set.NumFaces = Mesh.VisualCollisionTriangles.Num();
    Set.Vertices = Mesh.RenderVertices.Vertices.GetData();
    Set.NumVertices = Mesh.RenderVertices.Vertices.Num();
    return Set;
}

FCollisionSetView GetCollisionSet(const UStaticMesh& Mesh)
{
    FCollisionSetView Set;
    Set.Nodes = Mesh.CollisionTree.GetData();
    Set.NumNodes = Mesh.CollisionTree.Num();
    Set.Planes = Mesh.CollisionPlanes.GetData();
    Set.Faces = Mesh.CollisionFaces.GetData();
    Set.NumFaces = Mesh.CollisionFaces.Num();
    Set.Vertices = Mesh.CollisionVertices.Vertices.GetData();
    Set.NumVertices = Mesh.CollisionVertices.Vertices.Num();
    return Set;
}

FCollisionSetView GetQuerySet(const UStaticMesh& Mesh)
{
    return Mesh.CollisionTree.Num() ? GetCollisionSet(Mesh) : GetVisualSet(Mesh);
}

int64_t GetCollisionWalkCacheBytes(const UStaticMesh& Mesh)
{
    int64_t Bytes = 0;
    for (const FCollisionWalkCache& Cache : Mesh.WalkCaches)
        Bytes += int64_t(Cache.Nodes.capacity() * sizeof(FCollisionWalkNode) +
                         Cache.Triangles.capacity() * sizeof(FCollisionWalkTriangle));
    return Bytes;
}

int32_t GetCollisionStampCapacity()
{
    return int32_t(GStamps.size());
}

uint8_t ClassifyTriangle(const FPlane& Plane, const FVector& A, const FVector& B, const FVector& C)
{
    const FVector Points[3] = {A, B, C};
    return ClassifyPoints(Plane, Points, 3);
}

bool BuildCollisionTree(const FCollisionSetView& Set, const FBox& Bounds, TArray<FCollisionTreeNode>& Nodes,
                        FString& Error)
{
    Nodes.Empty();
    if (Set.NumFaces > CollisionSetMaxTriangles)
    {
        Error = FString::FromFormat(u"%i collision triangles, more than the %i a collision tree can index",
                                    Set.NumFaces, CollisionSetMaxTriangles);
        return false;
    }
    TArray<FBox> Boxes;
    bool Built = false;
    for (const float Weight : SpanWeights)
    {
        Nodes.Empty();
        Boxes.Empty();
        FTreeBuilder Builder(Set, Nodes, Boxes, Weight);
        if ((Built = Builder.Run()))
            break;
    }
    if (!Built)
    {
        Error = FString::FromFormat(u"the collision tree of %i triangles needs more than %i nodes", Set.NumFaces,
                                    CollisionTreeMaxNodes);
        Nodes.Empty();
        return false;
    }
    PackSubtreeBounds(Nodes, Boxes, Bounds);
    return true;
}

// A code value clamped to 0 .. 31 (0 for what is not a number).
static float CodeOf(float Value)
{
    return Value >= 0.0f ? std::min(Value, 31.0f) : 0.0f;
}

uint32_t PackNodeBounds(const FBox& Parent, const FBox& Box)
{
    static constexpr int32_t MinShift[3] = {27, 22, 17};
    static constexpr int32_t MaxShift[3] = {11, 6, 1};
    uint32_t Packed = 0;
    for (int32_t Axis = 0; Axis < 3; ++Axis)
    {
        const float Low = AxisOf(Parent.Min, Axis);
        const float Size = AxisOf(Parent.Max, Axis) - Low;
        if (!(Size > 0.0f))
            continue;
        const float MinCode = CodeOf((AxisOf(Box.Min, Axis) - Low) / Size * 31.0f);
        const float MaxCode = CodeOf((AxisOf(Box.Max, Axis) - Low) / Size * 31.0f + 0.9999f);
        Packed |= uint32_t(int32_t(MinCode)) << MinShift[Axis];
        Packed |= uint32_t(int32_t(MaxCode)) << MaxShift[Axis];
    }
    return Packed;
}

FBox UnpackNodeBounds(const FBox& Parent, uint32_t Packed)
{
    return UnpackBoundsInline(Parent, Packed);
}

void PackSubtreeBounds(TArray<FCollisionTreeNode>& Nodes, const TArray<FBox>& Boxes, const FBox& Parent)
{
    // Each node is packed once, from its first parent; children come after
    // their parent (a damaged tree that breaks this is refused by the loader).
    std::vector<uint8_t> Packed(size_t(Nodes.Num()), 0);
    std::vector<std::pair<int32_t, FBox>> Stack;
    Stack.emplace_back(0, Parent);
    while (!Stack.empty())
    {
        const auto [Index, Box] = Stack.back();
        Stack.pop_back();
        if (Index < 0 || Index >= Nodes.Num() || Index >= Boxes.Num() || Packed[size_t(Index)])
            continue;
        Packed[size_t(Index)] = 1;
        FCollisionTreeNode& Node = Nodes[Index];
        Node.PackedBounds = PackNodeBounds(Box, Boxes[Index]);
        const FBox Unpacked = UnpackNodeBounds(Box, Node.PackedBounds);
        for (int16_t Child : {Node.BackChild, Node.CoplanarChild, Node.FrontChild})
            if (Child > Index)
                Stack.emplace_back(Child, Unpacked);
    }
}

float LineCheckPullBack(float Length)
{
    if (Length < 1.0f)
        return 0.1f / Length;
    if (Length < 10.0f)
        return 0.1f;
    return 1.0f / Length;
}

// ---------------------------------------------------------------------------
// Point check: the triangle a cylinder at the point overlaps least deeply.

namespace
{
struct FPointQuery : FQueryTarget
{
    FPointQuery(const FQueryTarget& Target, const FVector& WorldPoint, const FVector& Extent)
        : FQueryTarget(Target), Point(Placement.WorldToLocal.TransformPoint(WorldPoint)),
          Half(LocalHalfExtents(Placement.WorldToLocal, Extent)), Stamp(BeginStampedQuery(Set.NumFaces))
    {
    }

    FVector Point;
    FVector Half;
    FLanes PointLanes{Point};
    FLanes HalfLanes{Half};
    uint32_t Stamp = 0;
    float BestPenetration = 100000.0f;

    bool Enters(const FBox& Box) const { return PointInBox(FBox(Box.Min - Half, Grown(Box.Max, Half)), Point); }
    bool Enters(const FCollisionWalkNode& Node) const
    {
#if MG_COLLISION_SSE
        return LanesPointInBox(Node, HalfLanes, PointLanes);
#else
        return Enters(BoxOf(Node));
#endif
    }

    ESide Reach(const FPlane& Plane, bool& NearFront) const
    {
        const float D = Plane.PlaneDot(Point);
        const float R = PlaneReach(Plane, Half);
        if (D <= -R)
            return ESide::Back;
        if (D >= R)
            return ESide::Front;
        NearFront = D > 0.0f;
        return ESide::Both;
    }

    static bool Settled(const FPlane&, bool)
    {
        return false;
    }

    EVisit Visit(int32_t Triangle, const FPlane& Plane, const FCollisionWalkTriangle*)
    {
        if (GStamps[size_t(Triangle)] == Stamp)
            return EVisit::Miss;
        GStamps[size_t(Triangle)] = Stamp;
        // The cylinder test is conservative near a sloped triangle's corners:
        // the triangle's own box decides those cases, so the answer does not
        // hang on how large the boxes of the nodes walked were.
        if (!PointInBox(GrownTriangleBox(Set, Triangle, Half), Point))
            return EVisit::Miss;
        const FVector& P0 = Corner(Set, Triangle, 0);
        const FVector& P1 = Corner(Set, Triangle, 1);
        const FVector& P2 = Corner(Set, Triangle, 2);
        const FVector N = ((P2 - P1) ^ (P0 - P1)).NormalOrZero();
        const float S = CylinderSupport(N, Half.X, Half.Z);
        if (!(S > std::fabs((N | Point) - (N | P0)) && S < BestPenetration &&
              CylinderOverlapsTriangle(P0, P1, P2, Point, Half.X, Half.Z)))
            return EVisit::Miss;
        const float D = Plane.PlaneDot(Point);
        Hit.Location = Placement.LocalToWorld.TransformPoint(Point + static_cast<const FVector&>(Plane) * (S - D));
        Hit.Normal = RotateNormal(Placement.LocalToWorld, Plane);
        Report(Triangle);
        Found = true;
        BestPenetration = S;
        return EVisit::Hit;
    }
};
} // namespace

int32_t CollisionPointWalk(const UStaticMesh& Mesh, const FCollisionSetView& Set, const FMeshPlacement& Placement,
                           FCheckHit& Hit, const FVector& WorldPoint, const FVector& Extent)
{
    return RunCollisionQuery<FPointQuery>(Mesh, Set, Placement, Hit, WorldPoint, Extent);
}

// ---------------------------------------------------------------------------
// Ray check: the earliest triangle the segment crosses.

namespace
{
struct FRayQuery : FQueryTarget
{
    FRayQuery(const FQueryTarget& Target, const FVector& WorldEnd, const FVector& WorldStart)
        : FQueryTarget(Target), Start(Placement.WorldToLocal.TransformPoint(WorldStart)),
          End(Placement.WorldToLocal.TransformPoint(WorldEnd))
    {
        ClampedDirection(Start, End, Dir, Inverse);
        ReachDir = Dir;
        ReachInverse = Inverse;
        ReachInverseLanes = FLanes(Inverse);
        Segment = End - Start;
        DirDot = Dir | Dir;
        Stamp = BeginStampedQuery(Set.NumFaces);
    }

    FVector Start;
    FVector End;
    FVector Dir;
    FVector Inverse;
    FVector Segment;
    float DirDot = 0.0f;
    uint32_t Stamp = 0;
    // The part of the segment still worth walking: up to the earliest
    // crossing found so far.
    FVector ReachEnd = End;
    FVector ReachDir;
    FVector ReachInverse;
    FLanes StartLanes{Start};
    FLanes ReachInverseLanes;

    // A slab test on the box grown by the 0.1 the general segment test
    // allows: it passes all that test passes, without its branches.
    bool Enters(const FBox& Box) const
    {
        float Near = 0.0f, Far = 1.0f;
        for (int32_t Axis = 0; Axis < 3; ++Axis)
        {
            const float S = AxisOf(Start, Axis), I = AxisOf(ReachInverse, Axis);
            const float T0 = (AxisOf(Box.Min, Axis) - 0.1f - S) * I;
            const float T1 = (AxisOf(Box.Max, Axis) + 0.1f - S) * I;
            Near = std::max(Near, std::min(T0, T1));
            Far = std::min(Far, std::max(T0, T1));
        }
        return Near <= Far;
    }

    // The same slab test on a cached box, the three axes at once: the same
    // operations per axis, and the largest near time against the smallest
    // far time.
    bool Enters(const FCollisionWalkNode& Node) const { return EntersLanes(Node.Min, Node.Max); }
    bool EntersLanes(const float* BoxMin, const float* BoxMax) const
    {
#if MG_COLLISION_SSE
        const __m128 Slack = _mm_set1_ps(0.1f), S = _mm_load_ps(StartLanes.V), I = _mm_load_ps(ReachInverseLanes.V);
        const __m128 T0 = _mm_mul_ps(_mm_sub_ps(_mm_sub_ps(_mm_load_ps(BoxMin), Slack), S), I);
        const __m128 T1 = _mm_mul_ps(_mm_sub_ps(_mm_add_ps(_mm_load_ps(BoxMax), Slack), S), I);
        __m128 Near = _mm_min_ps(T0, T1), Far = _mm_max_ps(T0, T1);
        Near = _mm_max_ps(Near, _mm_shuffle_ps(Near, Near, _MM_SHUFFLE(1, 0, 3, 2)));
        Far = _mm_min_ps(Far, _mm_shuffle_ps(Far, Far, _MM_SHUFFLE(1, 0, 3, 2)));
        Near = _mm_max_ss(Near, _mm_shuffle_ps(Near, Near, _MM_SHUFFLE(2, 3, 0, 1)));
        Far = _mm_min_ss(Far, _mm_shuffle_ps(Far, Far, _MM_SHUFFLE(2, 3, 0, 1)));
        Near = _mm_max_ss(Near, _mm_setzero_ps());
        Far = _mm_min_ss(Far, _mm_set_ss(1.0f));
        return (_mm_movemask_ps(_mm_cmple_ss(Near, Far)) & 1) != 0;
#else
        return Enters(FBox(FVector(BoxMin[0], BoxMin[1], BoxMin[2]), FVector(BoxMax[0], BoxMax[1], BoxMax[2])));
#endif
    }

    ESide Reach(const FPlane& Plane, bool& NearFront) const
    {
        const float DS = Plane.PlaneDot(Start);
        const float DE = Plane.PlaneDot(ReachEnd);
        if (DS > -0.001f && DE > -0.001f)
            return ESide::Front;
        if (DS < 0.001f && DE < 0.001f)
            return ESide::Back;
        NearFront = DS > -0.001f;
        return ESide::Both;
    }

    // A triangle spanning a plane sits on both of its sides, so a crossing
    // found on the near side may lie beyond the plane: only when the segment
    // up to it stays on the near side can nothing further be earlier.
    bool Settled(const FPlane& Plane, bool NearFront) const
    {
        const float DE = Plane.PlaneDot(ReachEnd);
        return NearFront ? DE > 0.001f : DE < -0.001f;
    }

    // The time along the segment it crosses the triangle at, or a negative value.
    float CrossingTime(const FVector& P0, const FVector& P1, const FVector& P2) const
    {
        const FVector Min(std::min({P0.X, P1.X, P2.X}), std::min({P0.Y, P1.Y, P2.Y}), std::min({P0.Z, P1.Z, P2.Z}));
        const FVector Max(std::max({P0.X, P1.X, P2.X}), std::max({P0.Y, P1.Y, P2.Y}), std::max({P0.Z, P1.Z, P2.Z}));
        // Only the part of the segment before the earliest crossing so far
        // can give a new hit, so the triangle's box is tested against that.
        if (!Enters(FBox(Min, Max)))
            return -1.0f;
        return CrossingTimeInBox(P0, P1, P2);
    }

    // The same from the cache's copy of the triangle's box and corners.
    float CachedCrossingTime(const FCollisionWalkTriangle& Triangle) const
    {
        if (!EntersLanes(Triangle.Min, Triangle.Max))
            return -1.0f;
        return CrossingTimeInBox(Triangle.Corners[0], Triangle.Corners[1], Triangle.Corners[2]);
    }

    // CrossingTime past its box test.
    float CrossingTimeInBox(const FVector& P0, const FVector& P1, const FVector& P2) const
    {
        const FVector E = (P1 - P0).NormalOrZero();
        const FVector M = (P2 - P0) ^ E;
        const float Denominator = M | Segment;
        if (Denominator == 0.0f)
            return -1.0f;
        const float T = (M | (P0 - Start)) / Denominator;
        const FVector X = Start + Segment * T;
        const float Time = ((X - Start) | Dir) / DirDot;
        if (!(Time >= 0.0f && Time <= 1.0f))
            return -1.0f;
        // Each edge's inward test needs only the sign, so its vector is not
        // made unit length; one too short to have a direction fails as the
        // zero vector would.
        const FVector* Edges[3][2] = {{&P0, &P1}, {&P1, &P2}, {&P2, &P0}};
        for (const auto& Edge : Edges)
        {
            const FVector Across = M ^ (*Edge[1] - *Edge[0]);
            if (Across.SizeSquared() < kNormalizeThreshold || (Across | (X - *Edge[0])) >= 0.0f)
                return -1.0f;
        }
        return Time;
    }

    EVisit Visit(int32_t Triangle, const FPlane& Plane, const FCollisionWalkTriangle* Cached)
    {
        if (GStamps[size_t(Triangle)] == Stamp)
            return EVisit::Miss;
        GStamps[size_t(Triangle)] = Stamp;
        const float Time =
            Cached ? CachedCrossingTime(*Cached)
                   : CrossingTime(Corner(Set, Triangle, 0), Corner(Set, Triangle, 1), Corner(Set, Triangle, 2));
        if (Time < 0.0f || Time >= 1.0f || (Found && Time >= Hit.Time))
            return EVisit::Miss;
        Hit.Normal = RotateNormal(Placement.LocalToWorld, Plane);
        Hit.Time = Time;
        Report(Triangle);
        Found = true;
        ReachEnd = Start + Segment * Time;
        ClampedDirection(Start, ReachEnd, ReachDir, ReachInverse);
        ReachInverseLanes = FLanes(ReachInverse);
        return EVisit::Hit;
    }
};
} // namespace

int32_t CollisionRayWalk(const UStaticMesh& Mesh, const FCollisionSetView& Set, const FMeshPlacement& Placement,
                         FCheckHit& Hit, const FVector& WorldEnd, const FVector& WorldStart)
{
    return RunCollisionQuery<FRayQuery>(Mesh, Set, Placement, Hit, WorldEnd, WorldStart);
}

// ---------------------------------------------------------------------------
// Swept cylinder check: the earliest triangle the cylinder enters.

namespace
{
struct FExtentQuery : FQueryTarget
{
    FExtentQuery(const FQueryTarget& Target, const FVector& WorldEnd, const FVector& InWorldStart,
                 const FVector& InExtent)
        : FQueryTarget(Target), WorldStart(InWorldStart), WorldMotion(WorldEnd - InWorldStart), Extent(InExtent),
          Start(Placement.WorldToLocal.TransformPoint(InWorldStart)),
          End(Placement.WorldToLocal.TransformPoint(WorldEnd)), Half(LocalHalfExtents(Placement.WorldToLocal, Extent))
    {
        ClampedDirection(Start, End, Dir, Inverse);
    }

    FVector WorldStart;
    FVector WorldMotion;
    FVector Extent;
    FVector Start;
    FVector End;
    FVector Half;
    FVector Dir;
    FVector Inverse;
    float HitTime = 1.0f;

    bool Enters(const FBox& Box) const
    {
        return SegmentIntersectsBox(FBox(Box.Min - Half, Box.Max + Half), Start, Dir, Inverse);
    }
    bool Enters(const FCollisionWalkNode& Node) const { return Enters(BoxOf(Node)); }

    ESide Reach(const FPlane& Plane, bool& NearFront) const
    {
        const float R = PlaneReach(Plane, Half);
        const float DS = Plane.PlaneDot(Start);
        const float DE = Plane.PlaneDot(End);
        if (DS <= -R && DE <= -R)
            return ESide::Back;
        if (DS >= R && DE >= R)
            return ESide::Front;
        NearFront = DS >= DE;
        return ESide::Both;
    }

    // Whether the cylinder at the best hit so far is still wholly on the near side.
    bool Settled(const FPlane& Plane, bool NearFront) const
    {
        const float R = PlaneReach(Plane, Half);
        const float F = Plane.PlaneDot(Start + Dir * HitTime);
        return (NearFront && F > R) || (!NearFront && F < -R);
    }

    EVisit Visit(int32_t Triangle, const FPlane&, const FCollisionWalkTriangle*)
    {
        // As for points: the triangle's own grown box decides the corners.
        if (!SegmentIntersectsBox(GrownTriangleBox(Set, Triangle, Half), Start, Dir, Inverse))
            return EVisit::Miss;
        const FVector P0 = Placement.LocalToWorld.TransformPoint(Corner(Set, Triangle, 0));
        const FVector P1 = Placement.LocalToWorld.TransformPoint(Corner(Set, Triangle, 1));
        const FVector P2 = Placement.LocalToWorld.TransformPoint(Corner(Set, Triangle, 2));
        const FVector N = ((P2 - P1) ^ (P0 - P1)).NormalOrZero();
        FCylinderSweep Sweep;
        Sweep.ExitTime = HitTime;
        if (!SweepCylinderAgainstTriangle(WorldMotion, WorldStart, Extent.X, Extent.Z, Sweep, N, P0, P1, P2))
            return EVisit::Miss;
        HitTime = Sweep.EntryTime;
        Hit.Time = Sweep.EntryTime;
        Hit.Normal = Sweep.EnteringNormal;
        Hit.Normal.NormalizeIfLong();
        Report(Triangle);
        Found = true;
        return EVisit::Hit;
    }
};
} // namespace

int32_t CollisionExtentWalk(const UStaticMesh& Mesh, const FCollisionSetView& Set, const FMeshPlacement& Placement,
                            FCheckHit& Hit, const FVector& WorldEnd, const FVector& WorldStart, const FVector& Extent)
{
    return RunCollisionQuery<FExtentQuery>(Mesh, Set, Placement, Hit, WorldEnd, WorldStart, Extent);
}
