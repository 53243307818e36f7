// Point location and area queries.

#include "ai/nav/NavMeshQueries.h"

#include "ai/nav/NavScratch.h"
#include "core/math/Geometry.h"

#include <cmath>

// Answers where a point lies on the navigation mesh, which edge point is near it, and which
// triangles surround it. Most point location comes down to IsPointOverTriangle, which drops a
// vertical ray from this height above the point. Searches try a hint triangle and its neighbours
// first, then fall back to the mesh's point index or to a full scan. The two flood fills,
// FindTriangleNearby and CollectUncached, share the thread's scratch marks and queue, so neither
// may run inside the other's loop.
float NavProbeHeight = 90.0f;

namespace
{
// Stands in for the normal of a degenerate triangle. It lies in the floor
// plane, so a vertical probe runs parallel to it and never hits.
constexpr FVector FallbackDirection{1.0f, 0.0f, 0.0f};

// The distance below which a border edge counts as reached.
constexpr float SnapDistance = 35.0f;

const FVector& VertexOf(const UNavMesh& Mesh, int32_t Triangle, int32_t Corner)
{
    return Mesh.Vertices[Mesh.Triangles[Triangle].Vertex[Corner]];
}

// The point where the horizontal segment from the triangle's centre to P
// crosses the edge A-B (Z along the edge), or the edge's midpoint when they do
// not cross; Crossed tells which.
FVector EdgePoint(const FVector& Center, const FVector& P, const FVector& A, const FVector& B, bool& Crossed)
{
    const float DX = P.X - Center.X, DY = P.Y - Center.Y;
    const float EX = B.X - A.X, EY = B.Y - A.Y;
    // Zero when the two lines are parallel, when P sits on the centre, or when the edge has no
    // horizontal length. Example: centre (0,0), P (10,0), A (5,-5) and B (5,5) give 100, then S =
    // 0.5 and T = 0.5, so the crossing is (5,0).
    const float Determinant = DX * EY - DY * EX;
    Crossed = false;
    if (std::fabs(Determinant) >= 0.001f)
    {
        const float AX = A.X - Center.X, AY = A.Y - Center.Y;
        const float S = (AX * EY - AY * EX) / Determinant; // along centre -> P
        const float T = (AX * DY - AY * DX) / Determinant; // along A -> B
        // Both fractions must lie within their segments. S above 1 means P has not reached the
        // edge, and T outside the range means the line passes beside it.
        if (S >= 0.0f && S <= 1.0f && T >= 0.0f && T <= 1.0f)
        {
            Crossed = true;
            return A + (B - A) * T;
        }
    }
    return (A + B) * 0.5f;
}

// One shared bit is enough to exclude a triangle; a mask of 0 excludes none.
bool Usable(const UNavMesh& Mesh, int32_t Triangle, int32_t ExcludeMask)
{
    return (Mesh.Triangles[Triangle].Flags & ExcludeMask) == 0;
}

// The first border edge of the triangle within the snap distance of P: its
// edge point (Z = P.Z when the centre line crosses it).
bool SnapToBorder(const UNavMesh& Mesh, int32_t Triangle, const FVector& P, FVector& OutPoint)
{
    const FNavTriangle& T = Mesh.Triangles[Triangle];
    for (int32_t Edge = 0; Edge < 3; ++Edge)
    {
        if (T.Neighbour[Edge] != NavNone)
            continue;
        const FVector& A = VertexOf(Mesh, Triangle, Edge);
        const FVector& B = VertexOf(Mesh, Triangle, (Edge + 1) % 3);
        // The point is the middle argument, between the two ends of the segment.
        if (DistanceToSegment(A, P, B) < SnapDistance)
        {
            bool Crossed = false;
            OutPoint = EdgePoint(T.Center, P, A, B, Crossed);
            if (Crossed)
                OutPoint.Z = P.Z;
            return true;
        }
    }
    return false;
}

// Looks at the corners only, so a large triangle that covers P does not count when all its corners
// lie farther away. A corner exactly at the radius does count.
bool HasVertexWithin(const UNavMesh& Mesh, int32_t Triangle, const FVector& P, float RadiusSquared)
{
    for (int32_t Corner = 0; Corner < 3; ++Corner)
        if ((VertexOf(Mesh, Triangle, Corner) - P).SizeSquared() <= RadiusSquared)
            return true;
    return false;
}

void CollectUncached(const UNavMesh& Mesh, const FVector& P, float Radius, int32_t HintTriangle, TArray<int32_t>& Out)
{
    const float RadiusSquared = Radius * Radius;
    int32_t Start = HintTriangle;
    // Without a hint the fill starts at the first triangle in index order that has a corner in
    // reach. It then spreads only through neighbours, so a separate patch of mesh within the
    // radius is not found.
    if (Start == NavNone)
    {
        for (int32_t T = 0; T < Mesh.NumTriangles() && Start == NavNone; ++T)
            if (HasVertexWithin(Mesh, T, P, RadiusSquared))
                Start = T;
        if (Start == NavNone)
            return;
    }
    if (!Mesh.IsValidTriangle(Start))
        return;

    FNavScratch& Scratch = NavThreadScratch();
    FNavMarkSet& Queued = Scratch.Marks;
    FNavMarkSet& InOutput = Scratch.SecondMarks;
    Queued.Begin(Mesh.NumTriangles());
    InOutput.Begin(Mesh.NumTriangles());
    // What the caller's array already holds counts as collected.
    for (int32_t Held : Out)
        if (Mesh.IsValidTriangle(Held))
            InOutput.Add(Held);

    std::vector<int32_t>& Queue = Scratch.Queue;
    Queue.clear();
    Queue.push_back(Start);
    Queued.Add(Start);
    // The queue grows during the walk, so it is visited by position; an iterator could be
    // invalidated by push_back.
    for (size_t Head = 0; Head < Queue.size(); ++Head)
    {
        const int32_t T = Queue[Head];
        // A triangle out of reach is neither collected nor expanded, which is what bounds the
        // fill.
        if (!HasVertexWithin(Mesh, T, P, RadiusSquared))
            continue;
        Out.AddItem(T);
        InOutput.Add(T);
        // Marking on entry to the queue keeps a triangle with several collected neighbours from
        // being queued twice. Triangles the caller already held are not queued either, so the fill
        // does not spread through them.
        for (int32_t Next : Mesh.Triangles[T].Neighbour)
            if (Next != NavNone && !Queued.Contains(Next) && !InOutput.Contains(Next))
            {
                Queued.Add(Next);
                Queue.push_back(Next);
            }
    }
}
} // namespace

FVector NavTriangleNormal(const UNavMesh& Mesh, int32_t Triangle)
{
    const FVector& A = VertexOf(Mesh, Triangle, 0);
    const FVector Normal = (VertexOf(Mesh, Triangle, 1) - A) ^ (VertexOf(Mesh, Triangle, 2) - A);
    const float SquaredLength = Normal.SizeSquared();
    // The length of the cross product is twice the area, so this catches triangles below about
    // 0.00005 square units. Normalizing them would divide by almost nothing.
    if (SquaredLength < 1e-8f)
        return FallbackDirection;
    return Normal * (1.0f / std::sqrt(SquaredLength));
}

bool NavRayDownHitsTriangle(const UNavMesh& Mesh, int32_t Triangle, const FVector& Origin, float& OutDistance)
{
    float U = 0.0f, V = 0.0f;
    return RayIntersectsTriangle(VertexOf(Mesh, Triangle, 0), VertexOf(Mesh, Triangle, 1), VertexOf(Mesh, Triangle, 2),
                                 NavTriangleNormal(Mesh, Triangle), Origin, FVector(0.0f, 0.0f, -1.0f), OutDistance, U,
                                 V);
}

bool IsPointOverTriangle(const UNavMesh& Mesh, int32_t Triangle, const FVector& P, float Tolerance)
{
    if (!Mesh.IsValidTriangle(Triangle))
        return false;
    float Distance = 0.0f;
    // Distance runs from the raised start of the ray, not from P. With a probe height of 90 and a
    // tolerance of 180, the floor may lie from 90 above P to just under 90 below it.
    return NavRayDownHitsTriangle(Mesh, Triangle, FVector(P.X, P.Y, P.Z + NavProbeHeight), Distance) &&
           Distance < Tolerance;
}

namespace
{
// The hint, then its neighbours in order: the first that passes.
int32_t TryHintAndNeighbours(const UNavMesh& Mesh, const FVector& P, int32_t Hint, float Tolerance)
{
    if (!Mesh.IsValidTriangle(Hint))
        return NavNone;
    // The hint is tested before its neighbours, so where several triangles pass, a caller that
    // moves in small steps keeps its current one.
    if (IsPointOverTriangle(Mesh, Hint, P, Tolerance))
        return Hint;
    for (int32_t Next : Mesh.Triangles[Hint].Neighbour)
        if (Next != NavNone && IsPointOverTriangle(Mesh, Next, P, Tolerance))
            return Next;
    return NavNone;
}
} // namespace

int32_t FindTriangle(const UNavMesh& Mesh, const FVector& P, int32_t HintTriangle)
{
    // The hint gets a wider tolerance than the search below: 225 against 180 at the default
    // height, which lets the floor lie up to 135 below P instead of 90.
    const int32_t Near = TryHintAndNeighbours(Mesh, P, HintTriangle, 2.5f * NavProbeHeight);
    if (Near != NavNone)
        return Near;
    // Only the triangles whose floor box holds P can be hit; their list is in
    // index order, so the first hit is the first of the whole mesh.
    const float Tolerance = 2.0f * NavProbeHeight;
    for (int32_t T : Mesh.PointIndex().Candidates(P.X, P.Y))
        if (IsPointOverTriangle(Mesh, T, P, Tolerance))
            return T;
    return NavNone;
}

int32_t FindTriangleInList(const UNavMesh& Mesh, const FVector& P, const TArray<int32_t>& Triangles)
{
    const float Tolerance = 2.0f * NavProbeHeight;
    for (int32_t T : Triangles)
        if (IsPointOverTriangle(Mesh, T, P, Tolerance))
            return T;
    return NavNone;
}

int32_t FindTriangleBelow(const UNavMesh& Mesh, const FVector& P, int32_t HintTriangle, FVector& OutCenter)
{
    constexpr float Tolerance = 10000.0f;
    // A hit on the hint or a neighbour is final and is not compared with other floors. With this
    // tolerance and the default probe height, the floor may be almost 9910 below P.
    int32_t Found = TryHintAndNeighbours(Mesh, P, HintTriangle, Tolerance);
    if (Found == NavNone)
    {
        float Best = 10000.0f;
        for (int32_t T : Mesh.PointIndex().Candidates(P.X, P.Y))
        {
            // Measured to the triangle's centre, so the highest floor under the probe wins. For P
            // at height 100 and centres at 80 and 20, the values are 20 and 80 and the first is
            // kept. The cheap comparison comes first and spares the ray test for floors that
            // cannot win.
            const float Below = P.Z - Mesh.Triangles[T].Center.Z;
            if (Below < Best && IsPointOverTriangle(Mesh, T, P, Tolerance))
            {
                Best = Below;
                Found = T;
            }
        }
    }
    // OutCenter keeps its old value when nothing is found.
    if (Found != NavNone)
        OutCenter = Mesh.Triangles[Found].Center;
    return Found;
}

int32_t FindTrianglePairOfPoint(const UNavMesh& Mesh, const FVector& P)
{
    int32_t Triangle = FindTriangle(Mesh, P, NavNone);
    // A point that hits no triangle gets one more try, moved 3 units along both X and Y.
    if (Triangle == NavNone)
        Triangle = FindTriangle(Mesh, FVector(P.X + 3.0f, P.Y + 3.0f, P.Z), NavNone);
    if (Triangle == NavNone)
        return NavNone;
    for (int32_t I = 0; I < Mesh.TrianglePairs.Num(); ++I)
        if (Mesh.TrianglePairs[I].A == Triangle || Mesh.TrianglePairs[I].B == Triangle)
            return I;
    return NavNone;
}

int32_t FindNearestPointOnMesh(const UNavMesh& Mesh, const FVector& P, int32_t HintTriangle, float MaxDistance,
                               int32_t ExcludeMask, bool BorderOnly, FVector& OutPoint)
{
    // This shortcut accepts only border edges within the snap distance, whatever BorderOnly says,
    // and does not consult MaxDistance.
    if (Mesh.IsValidTriangle(HintTriangle) && Usable(Mesh, HintTriangle, ExcludeMask))
    {
        if (SnapToBorder(Mesh, HintTriangle, P, OutPoint))
            return HintTriangle;
        for (int32_t Next : Mesh.Triangles[HintTriangle].Neighbour)
            if (Next != NavNone && Usable(Mesh, Next, ExcludeMask) && SnapToBorder(Mesh, Next, P, OutPoint))
                return Next;
    }

    float Best = MaxDistance;
    int32_t BestTriangle = NavNone, BestEdge = 0;
    for (int32_t T = 0; T < Mesh.NumTriangles(); ++T)
    {
        if (!Usable(Mesh, T, ExcludeMask))
            continue;
        const FNavTriangle& Triangle = Mesh.Triangles[T];
        for (int32_t Edge = 0; Edge < 3; ++Edge)
        {
            if (BorderOnly && Triangle.Neighbour[Edge] != NavNone)
                continue;
            const float Distance = DistanceToSegment(VertexOf(Mesh, T, Edge), P, VertexOf(Mesh, T, (Edge + 1) % 3));
            // A MaxDistance of 0 means no limit, because the first edge tested is then accepted at
            // any distance. Otherwise an edge must be strictly closer than the best so far.
            if (Best == 0.0f || Best > Distance)
            {
                Best = Distance;
                BestTriangle = T;
                BestEdge = Edge;
                break;
            }
        }
        // The first triangle that comes this close ends the scan, even when a
        // later one would be nearer.
        if (BestTriangle != NavNone && Best < SnapDistance)
            break;
    }
    if (BestTriangle == NavNone)
        return NavNone;
    const FNavTriangle& Triangle = Mesh.Triangles[BestTriangle];
    bool Crossed = false;
    // The result is where the line from the centre to P crosses the edge, or the edge's midpoint,
    // and not the closest point of the edge. A crossing takes the height of the triangle's centre
    // here, while SnapToBorder uses that of P.
    OutPoint = EdgePoint(Triangle.Center, P, VertexOf(Mesh, BestTriangle, BestEdge),
                         VertexOf(Mesh, BestTriangle, (BestEdge + 1) % 3), Crossed);
    if (Crossed)
        OutPoint.Z = Triangle.Center.Z;
    return BestTriangle;
}

int32_t FindTriangleNearby(const UNavMesh& Mesh, int32_t Start, const FVector& P, float Radius, int32_t& OutNearest)
{
    OutNearest = NavNone;
    if (!Mesh.IsValidTriangle(Start))
        return NavNone;
    const FVector Origin = Mesh.Triangles[Start].Center;
    const float Tolerance = 2.0f * NavProbeHeight;
    // The square of 90, compared with squared distances. It is fixed and does not follow
    // NavProbeHeight.
    float BestSquared = 8100.0f; // 90 units

    FNavScratch& Scratch = NavThreadScratch();
    FNavMarkSet& Seen = Scratch.Marks; // queued or visited
    Seen.Begin(Mesh.NumTriangles());
    std::vector<int32_t>& Queue = Scratch.Queue;
    Queue.clear();
    Queue.push_back(Start);
    Seen.Add(Start);
    for (size_t Head = 0; Head < Queue.size(); ++Head)
    {
        const int32_t T = Queue[Head];
        const FNavTriangle& Triangle = Mesh.Triangles[T];
        // The radius is measured from the centre of the start triangle, not from P. Triangles
        // beyond it are not tested, and the search does not continue through them.
        if ((Triangle.Center - Origin).Length() > Radius)
            continue;
        // The first hit in breadth-first order ends the search. OutNearest may by then name a
        // triangle visited earlier, so it serves as the fallback for a result of none.
        if (IsPointOverTriangle(Mesh, T, P, Tolerance))
            return T;
        const float Squared = (Triangle.Center - P).SizeSquared();
        if (Squared < BestSquared)
        {
            BestSquared = Squared;
            OutNearest = T;
        }
        for (int32_t Next : Triangle.Neighbour)
            if (Next != NavNone && Seen.AddNew(Next))
                Queue.push_back(Next);
    }
    return NavNone;
}

void CollectTrianglesInRadius(UNavMesh& Mesh, const FVector& P, float Radius, int32_t HintTriangle,
                              TArray<int32_t>& Out, bool UseCache)
{
    if (!UseCache)
    {
        CollectUncached(Mesh, P, Radius, HintTriangle, Out);
        return;
    }
    FNavRuntimeScope Scope(Mesh);
    // An entry serves when its hint is the same, its radius is at least as large and its point is
    // less than 50 units away. The list returned can therefore be wider than asked for, and it
    // replaces what Out held.
    for (const FNavAreaCacheEntry& Entry : Mesh.AreaCache)
        if (Entry.HintTriangle == HintTriangle && Entry.Radius >= Radius && (Entry.Point - P).SizeSquared() < 2500.0f)
        {
            Out = Entry.Triangles;
            return;
        }
    CollectUncached(Mesh, P, Radius, HintTriangle, Out);
    const int32_t Keep = Mesh.AreaCacheKeep;
    // With a keep count of 4, the removal starts once 6 entries are held. It takes out the one at
    // position 4, so the newer entries rotate behind the fixed ones. A count of 0 removes nothing
    // here.
    if (Keep > 0 && Mesh.AreaCache.Num() > Keep + 1) // the first Keep entries stay
        Mesh.AreaCache.Remove(Keep);
    FNavAreaCacheEntry& Stored = Mesh.AreaCache[Mesh.AreaCache.Add()];
    Stored.HintTriangle = HintTriangle;
    Stored.Radius = Radius;
    Stored.Point = P;
    Stored.Triangles = Out;
}
