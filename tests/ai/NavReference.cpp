/*
 * Computes triangle searches, smoothed paths and shortest-path costs on a UNavMesh with plain
 * vectors and linear scans, giving results that faster code can be compared with. ReferenceSearch
 * keeps its nodes in one growing vector and hands their indices to FReferenceOpenList, whose order
 * decides what is expanded next. ReferenceSmooth works in three stages: it chains the corridor's
 * boundary edges and picks out corners, emits candidate points triangle by triangle, then drops
 * the points that a straight shortcut can replace. DijkstraCosts stands apart from both and takes
 * its step costs from the caller.
 */
#include "NavReference.h"

#include "ai/nav/NavMeshQueries.h"
#include "ai/nav/NavTriangleSearch.h"
#include "core/math/MathUtil.h"

#include <cmath>
#include <limits>
#include <queue>

// ---------------------------------------------------------------------------
// Open list.

void FReferenceOpenList::Insert(int32_t Handle, float F, int32_t Level)
{
    // The weights for levels 0, 1 and 2 are 1, 1.5 and 3. A new level 0 item with F 100 goes
    // before a level 1 item with F 80 (120 >= 100) but passes one with F 60 (90 < 100).
    auto Weight = [](int32_t L) { return 1.0f + 0.5f * float(L) * float(L); };
    size_t At = 0;
    for (; At < Items.size(); ++At)
    {
        const FItem& Y = Items[At];
        // The scan never stops at an item of lower level, however large its F, so the list as a
        // whole is not sorted by F.
        if (Level < Y.Level && Weight(Y.Level) * Y.F >= Weight(Level) * F)
            break;
        // On equal F the newest item goes first, and this tie order can decide which path the
        // search returns.
        if (Level == Y.Level && Y.F >= F)
            break;
    }
    Items.insert(Items.begin() + std::ptrdiff_t(At), FItem{Handle, F, Level});
}

// Answers -1 on an empty list, which no node index can be.
int32_t FReferenceOpenList::PopFront()
{
    if (Items.empty())
        return -1;
    const int32_t Handle = Items.front().Handle;
    Items.erase(Items.begin());
    return Handle;
}

void FReferenceOpenList::Remove(int32_t Handle)
{
    for (size_t I = 0; I < Items.size(); ++I)
        if (Items[I].Handle == Handle)
        {
            Items.erase(Items.begin() + std::ptrdiff_t(I));
            return;
        }
}

std::vector<int32_t> FReferenceOpenList::Handles() const
{
    std::vector<int32_t> Result;
    for (const FItem& Item : Items)
        Result.push_back(Item.Handle);
    return Result;
}

// ---------------------------------------------------------------------------
// Triangle search.

float ReferenceSearch(int32_t Start, const UNavMesh& Mesh, int32_t Goal, const FNavCostMap& Map,
                      std::vector<int32_t>& Path, int32_t& Exposure, int32_t Region, float MaxCost)
{
    // One node per triangle reached, reused when a cheaper way in is found, so its index stays a
    // valid handle. Entry is the point StepCost gave for entering the triangle, and the next step
    // is measured from it.
    struct FNode
    {
        int32_t Triangle;
        int32_t Exposure;
        float G, H;
        int32_t Parent;
        FVector Entry;
    };
    // The low three bits give a level from 0 to 7. The bit of value 8 in the same entry is tested
    // separately below and keeps a triangle from being entered.
    auto Level = [&](int32_t T) { return NavCostEntry(Map.Levels, T) & 7; };
    Path.clear();
    if (Start == Goal)
    {
        Path.push_back(Goal);
        Exposure = Level(Start);
        return 0.0f;
    }
    // A limit of zero means practically unlimited, not that only free steps are allowed.
    if (MaxCost == 0.0f)
        MaxCost = 1000000000.0f;
    const FVector GoalCenter = Mesh.Triangles[Goal].Center;
    std::vector<FNode> Nodes;
    FReferenceOpenList Open;
    std::vector<int32_t> Closed;
    Nodes.push_back(FNode{Start, Level(Start), 0.0f, (GoalCenter - Mesh.Triangles[Start].Center).Length(), -1,
                          Mesh.Triangles[Start].Center});
    Open.Insert(0, Nodes[0].G + Nodes[0].H, Level(Start));
    while (!Open.IsEmpty())
    {
        const int32_t Current = Open.PopFront();
        // Copied, not referenced, because the push_back into Nodes below may move the vector's
        // storage while C is still in use.
        const FNode C = Nodes[size_t(Current)];
        // The goal is accepted when it is popped, not when first reached, so a cheaper way into it
        // can still replace its node while it waits. As the list weighs levels as well as F, the
        // cost returned need not be the lowest possible.
        if (C.Triangle == Goal)
        {
            Exposure = C.Exposure;
            for (int32_t N = Current; N >= 0; N = Nodes[size_t(N)].Parent)
                Path.insert(Path.begin(), Nodes[size_t(N)].Triangle);
            return C.G;
        }
        for (int32_t Edge = 0; Edge < 3; ++Edge)
        {
            const int32_t Next = Mesh.Triangles[C.Triangle].Neighbour[Edge];
            if (Next == -1 || Next == C.Triangle || (Mesh.Triangles[Next].Flags & 0x800000) ||
                (NavCostEntry(Map.Levels, Next) & 8))
                continue;
            // The goal is exempt from the region filter, so a path may end just outside Region,
            // but it is not exempt from the flag and level checks above.
            if (Region >= 0 && int32_t(Mesh.Triangles[Next].Region) != Region && Next != Goal)
                continue;
            FVector Entry;
            const float Step = StepCost(Mesh, Next, C.Triangle, C.Entry, Entry);
            const float G = C.G + Step;
            // Written as a negation so that a NaN cost is rejected too.
            if (!(G <= MaxCost))
                continue;
            // Exposure is cut to a whole number at every step, not once at the end: level 2, a
            // step of 10.6 and 5 so far give 26.2, stored as 26.
            const int32_t E = TruncateToInt(double(float(Level(Next)) * Step + float(C.Exposure)));
            int32_t Found = -1;
            bool InOpen = false;
            for (int32_t H : Open.Handles())
                if (Nodes[size_t(H)].Triangle == Next)
                {
                    Found = H;
                    InOpen = true;
                    break;
                }
            // Current is in neither list while its edges are expanded. A closed node is taken out
            // here and goes back to the open list only if the new G is strictly lower.
            if (Found < 0)
                for (size_t I = 0; I < Closed.size(); ++I)
                    if (Nodes[size_t(Closed[I])].Triangle == Next)
                    {
                        Found = Closed[I];
                        Closed.erase(Closed.begin() + std::ptrdiff_t(I));
                        break;
                    }
            if (Found >= 0)
            {
                if (G >= Nodes[size_t(Found)].G)
                {
                    if (!InOpen)
                        Closed.push_back(Found); // stays closed (order of the closed list does not matter)
                    continue;
                }
                // The item has to leave the list before its F changes, as its position was chosen
                // from the old value.
                if (InOpen)
                    Open.Remove(Found);
            }
            else
            {
                Found = int32_t(Nodes.size());
                Nodes.push_back(FNode{Next, 0, 0.0f, 0.0f, -1, FVector()});
            }
            FNode& Node = Nodes[size_t(Found)];
            Node.Parent = Current;
            Node.Entry = Entry;
            Node.Exposure = E;
            Node.G = G;
            Node.H = (GoalCenter - Mesh.Triangles[Next].Center).Length();
            Open.Insert(Found, Node.G + Node.H, Level(Next));
        }
        Closed.push_back(Current);
    }
    // On failure Path is left empty and Exposure keeps the caller's value.
    return -1.0f;
}

// ---------------------------------------------------------------------------
// Smoothing.

namespace
{
// The z part of the cross product: positive when B lies counterclockwise of A, with x to the right
// and y up.
float Cross(float AX, float AY, float BX, float BY)
{
    return AX * BY - AY * BX;
}

bool InTriangle(const UNavMesh& Mesh, int32_t T, int32_t V)
{
    const FNavTriangle& Tri = Mesh.Triangles[T];
    return Tri.Vertex[0] == V || Tri.Vertex[1] == V || Tri.Vertex[2] == V;
}
} // namespace

float ReferenceSmooth(const FVector& Goal, const UNavMesh& Mesh, const FVector& Start,
                      const std::vector<int32_t>& Corridor, std::vector<FNavPathPoint>& Out)
{
    Out.clear();
    if (Corridor.empty())
    {
        Out.push_back(FNavPathPoint{Start, 0});
        Out.push_back(FNavPathPoint{Goal, 0});
        return (Goal - Start).Length();
    }
    const FVector Lift(0, 0, NavProbeHeight);
    FVector PStart, PGoal;
    // The return value is ignored because a miss still yields a usable point, moved a little
    // inside the triangle.
    ProjectOntoTriangle(Mesh, Corridor.front(), Start + Lift, PStart);
    ProjectOntoTriangle(Mesh, Corridor.back(), Goal + Lift, PGoal);

    // Boundary edges, then the chain.
    std::vector<FNavWallEdge> Chain;
    const int32_t N = int32_t(Corridor.size());
    // An edge is on the boundary unless it leads to the triangle just before or after in the
    // corridor. Three distinct triangles in a row have 9 edges, of which 4 are the two shared ones
    // seen from both sides, leaving 5. Only edges with no neighbour at all count as walls.
    for (int32_t I = 0; I < N; ++I)
    {
        const FNavTriangle& T = Mesh.Triangles[Corridor[size_t(I)]];
        for (int32_t J = 0; J < 3; ++J)
        {
            const int32_t Nb = T.Neighbour[J];
            const bool Boundary = Nb == -1 || ((I == 0 || Nb != Corridor[size_t(I - 1)]) &&
                                               (I + 1 >= N || Nb != Corridor[size_t(I + 1)]));
            if (Boundary)
                Chain.push_back(FNavWallEdge{T.Vertex[J], T.Vertex[(J + 1) % 3], Corridor[size_t(I)],
                                             uint8_t(Nb == -1 ? 1 : 0), 0});
        }
    }
    // Orders the edges end to end by taking the first remaining edge that touches the previous
    // end, flipped if needed. From 1-2, 3-4, 3-2 the second step finds 3-2, turns it to 2-3 and
    // swaps it forward, giving 1-2, 2-3, 3-4.
    for (size_t P = 1; P < Chain.size(); ++P)
    {
        const int32_t V = Chain[P - 1].To;
        for (size_t Q = P; Q < Chain.size(); ++Q)
            if (Chain[Q].From == V || Chain[Q].To == V)
            {
                if (Chain[Q].From != V)
                    std::swap(Chain[Q].From, Chain[Q].To);
                std::swap(Chain[P], Chain[Q]);
                break;
            }
    }
    // Marks one side of the corridor: the edges met after leaving the first triangle, up to and
    // including the first edge of the last one. The way back stays unmarked, and the mark later
    // selects kind 2 over kind 1.
    for (FNavWallEdge& E : Chain)
    {
        if (E.Triangle == Corridor.back())
        {
            E.Marked = 1;
            break;
        }
        if (E.Triangle != Corridor.front())
            E.Marked = 1;
    }
    std::vector<FNavWallEdge> Corners;
    for (size_t I = 0; I < Chain.size(); ++I)
    {
        const FVector& Q = Mesh.Vertices[Chain[(I + Chain.size() - 1) % Chain.size()].From];
        const FVector& R = Mesh.Vertices[Chain[I].From];
        const FVector& S = Mesh.Vertices[Chain[I].To];
        // Keeps only left turns along the chain. For Q (0,0), R (1,0), S (1,1) the product is -1
        // and R is a corner. The index of Q wraps round, so the first edge is compared with the
        // last.
        if (!(Cross(Q.X - R.X, Q.Y - R.Y, S.X - R.X, S.Y - R.Y) < 0.0f))
            continue;
        FVector In(R.X - Q.X, R.Y - Q.Y, 0), Outgoing(S.X - R.X, S.Y - R.Y, 0);
        In = In.SizeSquared() < 1e-8f ? FVector() : In * (1.0f / std::sqrt(In.SizeSquared()));
        Outgoing = Outgoing.SizeSquared() < 1e-8f ? FVector() : Outgoing * (1.0f / std::sqrt(Outgoing.SizeSquared()));
        // Drops turns so slight that the unit vectors' dot product rounds to 1. An edge shorter
        // than 1e-4 becomes a zero vector, giving 0, so its corner stays.
        if (std::fabs(In.X * Outgoing.X + In.Y * Outgoing.Y) < 1.0f)
            Corners.push_back(Chain[I]);
    }

    // Pts, Tri, Corner and Kind run in parallel and must grow and shrink together. Corner holds
    // the mesh vertex a point lies on exactly, or -1 for ends, midpoints and clamped points.
    std::vector<FVector> Pts{PStart};
    std::vector<int32_t> Tri{Corridor.front()}, Corner{-1};
    std::vector<uint8_t> Kind{0};
    // The vertex last emitted unclamped, or -1 once a midpoint or clamped point follows it. It
    // lets later triangles see that the path already stands on a corner.
    int32_t R = -1;
    auto Emit = [&](const FVector& P, int32_t T, int32_t C, uint8_t K)
    {
        Pts.push_back(P);
        Tri.push_back(T);
        Corner.push_back(C);
        Kind.push_back(K);
    };
    const int32_t M = int32_t(Corners.size());
    for (int32_t I = 0; I < N; ++I)
    {
        const int32_t T = Corridor[size_t(I)];
        const int32_t Nx = I + 1 < N ? Corridor[size_t(I + 1)] : -1;
        // Unset for the first two triangles, and without it a later corner in the scan always
        // replaces the pending one.
        const int32_t Pv = I >= 2 ? Corridor[size_t(I - 1)] : -1;
        // One of these flags on either this triangle or the next is enough to use the middle of
        // their shared edge and skip the corner rules. The last triangle has no such edge and
        // emits nothing.
        if ((Mesh.Triangles[T].Flags | (Nx >= 0 ? Mesh.Triangles[Nx].Flags : 0)) & 0x724)
        {
            if (Nx >= 0)
                for (int32_t J = 0; J < 3; ++J)
                    if (Mesh.Triangles[T].Neighbour[J] == Nx)
                    {
                        Emit((Mesh.Vertices[Mesh.Triangles[T].Vertex[J]] +
                              Mesh.Vertices[Mesh.Triangles[T].Vertex[(J + 1) % 3]]) *
                                 0.5f,
                             T, -1, 0);
                        R = -1;
                        break;
                    }
            continue;
        }
        int32_t Pending = -1;
        bool Clamp = false;
        uint8_t PKind = 0;
        bool Finished = false;
        for (int32_t C = 0; C < M && !Finished; ++C)
        {
            const FNavWallEdge& E = Corners[size_t(C)];
            // Prev and Next are neighbours in the corner list, not in the chain, so they need not
            // touch E. With a single corner both are E itself.
            const FNavWallEdge& Prev = Corners[size_t((C + M - 1) % M)];
            const FNavWallEdge& Next = Corners[size_t((C + 1) % M)];
            const bool FromIn = InTriangle(Mesh, T, E.From), ToIn = InTriangle(Mesh, T, E.To);
            const uint8_t K = E.Marked ? 2 : 1;
            // The path stands on one end of this edge, so it moves along to the other end. This is
            // the only case that can emit in the last triangle, as the others need Nx.
            if (FromIn && ToIn && (E.From == R || E.To == R))
            {
                const int32_t V = E.From == R ? E.To : E.From;
                if (E.IsWall)
                {
                    Emit(ClampNearVertex(Mesh, V, Mesh.Triangles[T].Center), T, -1, uint8_t(K + 4));
                    R = -1;
                }
                else
                {
                    Emit(Mesh.Vertices[V], T, V, K);
                    R = V;
                }
                Finished = true;
            }
            else if (FromIn && ToIn && Nx >= 0)
            {
                // Prefers From as long as the next triangle still contains it.
                Pending = !InTriangle(Mesh, Nx, E.From) ? E.To : E.From;
                Clamp = E.IsWall || Prev.IsWall || Next.IsWall;
                PKind = uint8_t(K + (Pending == E.To && Clamp ? 4 : 0));
            }
            else if (FromIn && !ToIn && Nx >= 0)
            {
                // The path already stands on this corner and the next triangle touches it too, so
                // nothing is emitted, not even a pending corner. Otherwise the pending corner is
                // kept only if it touches the previous triangle while the new one also touches the
                // next.
                if (E.From == R && InTriangle(Mesh, Nx, E.From))
                    Finished = true;
                else if (!(Pending != -1 && Pv != -1 && InTriangle(Mesh, Nx, E.From) && InTriangle(Mesh, Pv, Pending)))
                {
                    Pending = E.From;
                    Clamp = E.IsWall || Prev.IsWall;
                    PKind = uint8_t(K + (Clamp ? 4 : 0));
                }
            }
            else if (ToIn && !FromIn && Nx >= 0)
            {
                if (E.To == R && InTriangle(Mesh, Nx, E.To))
                    Finished = true;
                else if (!(Pending != -1 && Pv != -1 && InTriangle(Mesh, Nx, E.To) && InTriangle(Mesh, Pv, Pending)))
                {
                    Pending = E.To;
                    Clamp = E.IsWall || Next.IsWall;
                    PKind = uint8_t(K + (Clamp ? 4 : 0));
                }
            }
        }
        if (!Finished && Pending != -1)
        {
            if (Clamp)
            {
                // Pulls the point off the vertex towards the triangle's centre, at most 70 units
                // away. It no longer lies on a vertex, hence the -1 for its corner and for R.
                Emit(ClampNearVertex(Mesh, Pending, Mesh.Triangles[T].Center), T, -1, PKind);
                R = -1;
            }
            else
            {
                Emit(Mesh.Vertices[Pending], T, Pending, PKind);
                R = Pending;
            }
        }
    }
    Emit(PGoal, Corridor.back(), -1, 0);

    const int32_t E = int32_t(Chain.size());
    // Tries to skip the point after V. A removal keeps V and tests the next shortcut from it,
    // while a blocked one moves V on, so every pass makes progress and the loop ends.
    for (size_t V = 0; V + 2 < Pts.size();)
    {
        int32_t First = -1;
        for (int32_t I = 0; I < E && First < 0; ++I)
            if (Chain[size_t(I)].Triangle == Tri[V])
                First = I;
        // The range runs from just after First to the end of the first run of edges belonging to
        // the target triangle. With First at 2 and that run at 6 and 7 it covers 3 to 7; with no
        // such run it reaches the end of the chain.
        int32_t End = E - 1;
        for (int32_t I = First + 1; I < E; ++I)
            if (Chain[size_t(I)].Triangle == Tri[V + 2])
            {
                End = I;
                while (End + 1 < E && Chain[size_t(End + 1)].Triangle == Tri[V + 2])
                    ++End;
                break;
            }
        const FVector& A = Pts[V];
        const FVector& B = Pts[V + 2];
        const int32_t C1 = Corner[V], C2 = Corner[V + 2];
        bool Blocked = false;
        for (int32_t I = 0; I < E && !Blocked; ++I)
        {
            const FNavWallEdge& W = Chain[size_t(I)];
            const FVector& F = Mesh.Vertices[W.From];
            const FVector& T = Mesh.Vertices[W.To];
            const bool Has1 = C1 >= 0 && (W.From == C1 || W.To == C1);
            const bool Has2 = C2 >= 0 && (W.From == C2 || W.To == C2);
            const bool InRange = I > First && I <= End;
            // A shortcut that starts or ends on a vertex of this edge would count as touching it
            // in the crossing test. Instead it is blocked when its other end lies left of the
            // edge, and only edges within the range are asked.
            if (Has1 || Has2)
            {
                if (!InRange)
                    continue;
                if (Has1 && Cross(T.X - F.X, T.Y - F.Y, B.X - F.X, B.Y - F.Y) > 0.0f)
                    Blocked = true;
                if (Has2 && Cross(T.X - F.X, T.Y - F.Y, A.X - F.X, A.Y - F.Y) > 0.0f)
                    Blocked = true;
                continue;
            }
            const float DX = B.X - A.X, DY = B.Y - A.Y, EX = T.X - F.X, EY = T.Y - F.Y;
            const float Det = Cross(DX, DY, EX, EY);
            // Nearly parallel edges never block, so a shortcut may run along a wall.
            if (std::fabs(Det) < 0.001f)
                continue;
            const float S = Cross(F.X - A.X, F.Y - A.Y, EX, EY) / Det;
            const float U = Cross(F.X - A.X, F.Y - A.Y, DX, DY) / Det;
            // Both ends are included, so touching an edge blocks as well. For A (0,0), B (4,0), F
            // (2,-1), T (2,1), Det is 8 and S and U are both 0.5. Edges that are not walls are
            // tested too, which keeps shortcuts inside the corridor.
            Blocked = S >= 0.0f && S <= 1.0f && U >= 0.0f && U <= 1.0f;
        }
        if (!Blocked)
        {
            Pts.erase(Pts.begin() + std::ptrdiff_t(V + 1));
            Tri.erase(Tri.begin() + std::ptrdiff_t(V + 1));
            Corner.erase(Corner.begin() + std::ptrdiff_t(V + 1));
            Kind.erase(Kind.begin() + std::ptrdiff_t(V + 1));
        }
        else
            ++V;
    }
    // Summed in float from front to back, since the tests compare this length for exact equality.
    float Length = 0.0f;
    for (size_t I = 0; I < Pts.size(); ++I)
    {
        if (I > 0)
            Length += (Pts[I] - Pts[I - 1]).Length();
        Out.push_back(FNavPathPoint{Pts[I], Kind[I]});
    }
    return Length;
}

// ---------------------------------------------------------------------------
// Dijkstra.

std::vector<double> DijkstraCosts(const UNavMesh& Mesh, int32_t Start,
                                  const std::function<double(int32_t From, int32_t To)>& Cost)
{
    // Triangles that cannot be reached keep this value in the result.
    const double Infinity = std::numeric_limits<double>::infinity();
    std::vector<double> Best(size_t(Mesh.NumTriangles()), Infinity);
    using FItem = std::pair<double, int32_t>;
    std::priority_queue<FItem, std::vector<FItem>, std::greater<FItem>> Queue;
    Best[size_t(Start)] = 0.0;
    Queue.push({0.0, Start});
    while (!Queue.empty())
    {
        const auto [D, T] = Queue.top();
        Queue.pop();
        // Improved triangles are queued again without removing the old entry. One queued at 7 and
        // then at 5 is settled at 5, and the entry at 7 is dropped here.
        if (D > Best[size_t(T)])
            continue;
        for (int32_t Next : Mesh.Triangles[T].Neighbour)
        {
            if (Next < 0)
                continue;
            const double Step = Cost(T, Next);
            // A negative cost is the caller's way of saying that the step is not allowed.
            if (Step < 0.0)
                continue;
            if (D + Step < Best[size_t(Next)])
            {
                Best[size_t(Next)] = D + Step;
                Queue.push({D + Step, Next});
            }
        }
    }
    return Best;
}
