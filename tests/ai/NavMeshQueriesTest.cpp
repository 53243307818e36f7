// Point location, nearest point, the nearby walk and the area query with its
// cache.

#include "NavMeshGenerator.h"
#include "NavTestSupport.h"

#include "ai/nav/NavMeshQueries.h"

#include <algorithm>
#include <set>
#include <thread>

namespace
{
// Adds a free-standing triangle (no neighbours) and returns its index.
int32_t AddTriangle(UNavMesh& Mesh, const FVector& A, const FVector& B, const FVector& C, int32_t Flags = 0)
{
    FNavTriangle T;
    T.Vertex[0] = Mesh.Vertices.AddItem(A);
    T.Vertex[1] = Mesh.Vertices.AddItem(B);
    T.Vertex[2] = Mesh.Vertices.AddItem(C);
    T.Center = (A + B + C) * (1.0f / 3.0f);
    T.Flags = Flags;
    return Mesh.Triangles.AddItem(T);
}

class NavQueryTest : public NavTest
{
protected:
    void SetUp() override
    {
        NavTest::SetUp();
        Grid.Build(Mesh);
    }
    FNavCellGrid Grid = MakeFieldGrid(4, 3, 1, 0.0);
    UNavMesh Mesh;
};

TEST_F(NavQueryTest, ProbeStartsNinetyAboveThePoint)
{
    const int32_t T = Grid.TriangleOf(1, 1);
    const FVector OnFloor = Mesh.Triangles[T].Center;
    float Distance = 0.0f;
    ASSERT_TRUE(NavRayDownHitsTriangle(Mesh, T, OnFloor + FVector(0, 0, NavProbeHeight), Distance));
    EXPECT_FLOAT_EQ(Distance, 90.0f);
    EXPECT_TRUE(IsPointOverTriangle(Mesh, T, OnFloor, 180.0f));
    EXPECT_FALSE(IsPointOverTriangle(Mesh, T, OnFloor, 90.0f));                        // strictly less
    EXPECT_FALSE(IsPointOverTriangle(Mesh, T, OnFloor - FVector(0, 0, 100), 1000.0f)); // the probe starts below
    EXPECT_FALSE(IsPointOverTriangle(Mesh, T + 1, OnFloor, 1000.0f));                  // beside the other half
}

TEST_F(NavQueryTest, PointAboveTheFloorIsFoundThroughTheHintOnly)
{
    const int32_t T = Grid.TriangleOf(2, 1);
    const FVector Above = Mesh.Triangles[T].Center + FVector(0, 0, 100); // probe hits at 190
    EXPECT_EQ(FindTriangle(Mesh, Above, T), T);
    EXPECT_EQ(FindTriangle(Mesh, Above, T + 1), T); // a neighbour of the hint
    EXPECT_EQ(FindTriangle(Mesh, Above, NavNone), NavNone);
    EXPECT_EQ(FindTriangle(Mesh, Mesh.Triangles[T].Center, NavNone), T);
    TArray<int32_t> List{0, T + 1, T};
    EXPECT_EQ(FindTriangleInList(Mesh, Mesh.Triangles[T].Center, List), T);
    EXPECT_EQ(FindTriangleInList(Mesh, Above, List), NavNone);
}

TEST_F(NavQueryTest, TriangleBelowPrefersTheNearestFloorUnderThePoint)
{
    // A second floor 60 above cell (1, 1), added after the grid; Q lies in
    // the cell's upper half and under the second floor.
    const FVector Base = Grid.CellCenter(1, 1);
    const int32_t Upper =
        AddTriangle(Mesh, Base + FVector(-80, -80, 60), Base + FVector(80, -80, 60), Base + FVector(0, 80, 60));
    const FVector Q = Base + FVector(-5, 10, 0);
    const int32_t Ground = Grid.TriangleOf(1, 1) + 1;
    FVector Center;
    EXPECT_EQ(FindTriangleBelow(Mesh, Q + FVector(0, 0, 400), NavNone, Center), Upper);
    EXPECT_EQ(Center, Mesh.Triangles[Upper].Center);
    // With a hint the hint wins when it passes.
    EXPECT_EQ(FindTriangleBelow(Mesh, Q + FVector(0, 0, 400), Ground, Center), Ground);
    // The plain lookup takes the first triangle in index order.
    EXPECT_EQ(FindTriangle(Mesh, Q + FVector(0, 0, 65), NavNone), Ground);
    // Below the second floor only the ground remains.
    EXPECT_EQ(FindTriangleBelow(Mesh, Q - FVector(0, 0, 40), NavNone, Center), Ground);
    FVector Untouched(1, 2, 3);
    EXPECT_EQ(FindTriangleBelow(Mesh, FVector(-500, -500, 0), NavNone, Untouched), NavNone);
    EXPECT_EQ(Untouched, FVector(1, 2, 3));
}

TEST_F(NavQueryTest, TrianglePairOfPointRetriesBesideTheMesh)
{
    Mesh.TrianglePairs.AddItem(FNavTrianglePair{5, 6});
    Mesh.TrianglePairs.AddItem(FNavTrianglePair{Grid.TriangleOf(0, 0), 7});
    EXPECT_EQ(FindTrianglePairOfPoint(Mesh, Grid.CellCenter(0, 0) + FVector(10, -10, 0)), 1);
    EXPECT_EQ(FindTrianglePairOfPoint(Mesh, FVector(10, -2, 0)), 1); // off the mesh by 2: retried 3 further
    EXPECT_EQ(FindTrianglePairOfPoint(Mesh, Grid.CellCenter(3, 2)), NavNone);
    EXPECT_EQ(FindTrianglePairOfPoint(Mesh, FVector(-50, -50, 0)), NavNone);
}

TEST_F(NavQueryTest, NearestPointSnapsToTheHintsWall)
{
    // 20 units left of the left wall, beside cell (0, 1).
    const FVector P(-20.0f, 150.0f, 7.0f);
    FVector Out;
    const int32_t Hint = Grid.TriangleOf(0, 1) + 1; // the upper half holds the left edge
    EXPECT_EQ(FindNearestPointOnMesh(Mesh, P, Hint, 0.0f, 0, false, Out), Hint);
    EXPECT_FLOAT_EQ(Out.X, 0.0f);
    EXPECT_EQ(Out.Z, 7.0f); // the centre line crossed the wall: Z of P
    // From the lower half the wall belongs to a neighbour.
    EXPECT_EQ(FindNearestPointOnMesh(Mesh, P, Hint - 1, 0.0f, 0, false, Out), Hint);
    // Excluded hints are not tried.
    Mesh.Triangles[Hint].Flags = 0x4;
    EXPECT_NE(FindNearestPointOnMesh(Mesh, P, Hint, 0.0f, 0x4, false, Out), Hint);
}

class NavNearestScanTest : public NavTest
{
protected:
    UNavMesh Mesh;
};

TEST_F(NavNearestScanTest, WithoutBoundTheFirstEdgeIsTheFirstBest)
{
    // Edge 0 lies 100 from P, edge 1 50.
    AddTriangle(Mesh, FVector(0, 0, 0), FVector(200, 0, 0), FVector(200, 200, 0));
    const FVector P(250, 100, 0);
    FVector Out;
    EXPECT_EQ(FindNearestPointOnMesh(Mesh, P, NavNone, 0.0f, 0, false, Out), 0);
    EXPECT_LT(Out.Y, 1.0f); // on edge 0 (y = 0): its midpoint, no crossing
    EXPECT_EQ(FindNearestPointOnMesh(Mesh, P, NavNone, 1000.0f, 0, false, Out), 0);
    EXPECT_LT(Out.Y, 1.0f);
    // A bound below edge 0's distance skips it and takes edge 1.
    EXPECT_EQ(FindNearestPointOnMesh(Mesh, P, NavNone, 60.0f, 0, false, Out), 0);
    EXPECT_FLOAT_EQ(Out.X, 200.0f);
    // A bound below every edge finds nothing and leaves the point.
    Out = FVector(9, 9, 9);
    EXPECT_EQ(FindNearestPointOnMesh(Mesh, P, NavNone, 10.0f, 0, false, Out), NavNone);
    EXPECT_EQ(Out, FVector(9, 9, 9));
}

TEST_F(NavNearestScanTest, ScanStopsAtTheFirstTriangleUnderSnapDistance)
{
    // The first triangle's first edge lies 25 from P, the second's 5.
    const int32_t First = AddTriangle(Mesh, FVector(-50, 100, 0), FVector(100, 100, 0), FVector(0, 0, 0));
    const int32_t Nearer = AddTriangle(Mesh, FVector(0, 130, 0), FVector(100, 130, 0), FVector(0, 230, 0), 0x2);
    const FVector P(20, 125, 0);
    FVector Out;
    EXPECT_EQ(FindNearestPointOnMesh(Mesh, P, NavNone, 0.0f, 0, false, Out), First);
    EXPECT_EQ(FindNearestPointOnMesh(Mesh, P, NavNone, 0.0f, 0x2, false, Out), First);
    Mesh.Triangles[First].Flags = 0x1;
    EXPECT_EQ(FindNearestPointOnMesh(Mesh, P, NavNone, 0.0f, 0x1, false, Out), Nearer);
}

TEST_F(NavNearestScanTest, CrossingInTheScanTakesTheCentresHeight)
{
    const int32_t T = AddTriangle(Mesh, FVector(0, 0, 30), FVector(300, 0, 30), FVector(0, 300, 30));
    FVector Out;
    EXPECT_EQ(FindNearestPointOnMesh(Mesh, FVector(100, -20, 500), NavNone, 0.0f, 0, true, Out), T);
    EXPECT_FLOAT_EQ(Out.Y, 0.0f);
    EXPECT_FLOAT_EQ(Out.Z, 30.0f);
}

TEST_F(NavQueryTest, NearbyWalkStaysWithinTheRadius)
{
    int32_t Nearest = 99;
    const int32_t Start = Grid.TriangleOf(0, 0);
    const FVector Far = Grid.CellCenter(3, 2) + FVector(10, -10, 0);
    EXPECT_EQ(FindTriangleNearby(Mesh, Start, Far, 150.0f, Nearest), NavNone);
    EXPECT_EQ(Nearest, NavNone);
    EXPECT_EQ(FindTriangleNearby(Mesh, Start, Far, 1000.0f, Nearest), FindTriangle(Mesh, Far, NavNone));
    // Off the mesh, 73 from a border triangle's centre.
    const FVector Beside(Mesh.Triangles[Start].Center.X, -40.0f, 0.0f);
    EXPECT_EQ(FindTriangleNearby(Mesh, Start, Beside, 1000.0f, Nearest), NavNone);
    EXPECT_EQ(Nearest, Start);
    EXPECT_EQ(FindTriangleNearby(Mesh, Start, FVector(-500, -500, 0), 1000.0f, Nearest), NavNone);
    EXPECT_EQ(Nearest, NavNone);
}

// Every triangle connected to Start through triangles with a vertex within R.
std::set<int32_t> FloodByHand(const UNavMesh& Mesh, int32_t Start, const FVector& P, float R)
{
    auto Near = [&](int32_t T)
    {
        for (int32_t V : Mesh.Triangles[T].Vertex)
            if ((Mesh.Vertices[V] - P).SizeSquared() <= R * R)
                return true;
        return false;
    };
    std::set<int32_t> Found, Seen{Start};
    std::vector<int32_t> Stack{Start};
    while (!Stack.empty())
    {
        const int32_t T = Stack.back();
        Stack.pop_back();
        if (!Near(T))
            continue;
        Found.insert(T);
        for (int32_t N : Mesh.Triangles[T].Neighbour)
            if (N != NavNone && Seen.insert(N).second)
                Stack.push_back(N);
    }
    return Found;
}

TEST_F(NavQueryTest, AreaFloodMatchesTheTrianglesWithAVertexInRange)
{
    FNavCellGrid Big = MakeMazeGrid(6, 5, 3, 0.2);
    Big.Build(Mesh);
    for (float R : {60.0f, 150.0f, 420.0f})
        for (int32_t Hint : {NavNone, 17})
        {
            const FVector P = Mesh.Triangles[17].Center + FVector(10, 5, 0);
            TArray<int32_t> Out;
            CollectTrianglesInRadius(Mesh, P, R, Hint, Out, false);
            const std::set<int32_t> Got(Out.begin(), Out.end());
            EXPECT_EQ(int32_t(Got.size()), Out.Num()); // no triangle twice
            int32_t Start = Hint;
            for (int32_t T = 0; Start == NavNone && T < Mesh.NumTriangles(); ++T)
                for (int32_t V : Mesh.Triangles[T].Vertex)
                    if ((Mesh.Vertices[V] - P).SizeSquared() <= R * R)
                        Start = T;
            EXPECT_EQ(Got, FloodByHand(Mesh, Start, P, R)) << "radius " << R << " hint " << Hint;
        }
    TArray<int32_t> None;
    CollectTrianglesInRadius(Mesh, FVector(-9000, 0, 0), 50.0f, NavNone, None, false);
    EXPECT_EQ(None.Num(), 0);
}

TEST_F(NavQueryTest, AreaFloodAppendsAndSkipsWhatTheOutputHolds)
{
    const FVector P = Grid.CellCenter(1, 1);
    const int32_t Start = Grid.TriangleOf(1, 1);
    TArray<int32_t> Plain;
    CollectTrianglesInRadius(Mesh, P, 80.0f, Start, Plain, false);
    ASSERT_GT(Plain.Num(), 2);
    TArray<int32_t> Held{Plain[1]};
    CollectTrianglesInRadius(Mesh, P, 80.0f, Start, Held, false);
    EXPECT_EQ(Held[0], Plain[1]);
    EXPECT_EQ(std::count(Held.begin(), Held.end(), Plain[1]), 1); // held triangles are not queued again
}

TEST_F(NavQueryTest, AreaCacheMatchesHintRadiusAndPoint)
{
    const FVector P = Grid.CellCenter(1, 1);
    const int32_t Hint = Grid.TriangleOf(1, 1);
    TArray<int32_t> First;
    CollectTrianglesInRadius(Mesh, P, 150.0f, Hint, First, true);
    ASSERT_EQ(Mesh.AreaCache.Num(), 1);

    // A smaller radius 40 away is answered from the cache: the same list.
    TArray<int32_t> Cached{123};
    CollectTrianglesInRadius(Mesh, P + FVector(40, 0, 0), 20.0f, Hint, Cached, true);
    EXPECT_EQ(Mesh.AreaCache.Num(), 1);
    ASSERT_EQ(Cached.Num(), First.Num());
    EXPECT_TRUE(std::equal(First.begin(), First.end(), Cached.begin()));

    // A larger radius, a point 50 away or another hint are not.
    TArray<int32_t> Other;
    CollectTrianglesInRadius(Mesh, P, 151.0f, Hint, Other, true);
    CollectTrianglesInRadius(Mesh, P + FVector(0, 50, 0), 100.0f, Hint, Other, true);
    CollectTrianglesInRadius(Mesh, P, 100.0f, NavNone, Other, true);
    EXPECT_EQ(Mesh.AreaCache.Num(), 4);
    // Hint -1 matches only entries stored with hint -1.
    Other.Empty();
    CollectTrianglesInRadius(Mesh, P, 100.0f, NavNone, Other, true);
    EXPECT_EQ(Mesh.AreaCache.Num(), 4);
}

TEST_F(NavQueryTest, AreaCacheKeepsItsFirstEntries)
{
    auto Query = [&](float X)
    {
        TArray<int32_t> Out;
        CollectTrianglesInRadius(Mesh, FVector(X, 150, 0), 60.0f, NavNone, Out, true);
    };
    Query(50);
    Mesh.AreaCacheKeep = 1;
    Query(150);
    Query(250);
    ASSERT_EQ(Mesh.AreaCache.Num(), 3);
    Query(350); // more than keep + 1 entries: the one after the kept one goes
    ASSERT_EQ(Mesh.AreaCache.Num(), 3);
    EXPECT_EQ(Mesh.AreaCache[0].Point.X, 50.0f);
    EXPECT_EQ(Mesh.AreaCache[1].Point.X, 250.0f);
    EXPECT_EQ(Mesh.AreaCache[2].Point.X, 350.0f);
    Mesh.AreaCacheKeep = 0; // nothing is evicted
    Query(1000);
    Query(2000);
    EXPECT_EQ(Mesh.AreaCache.Num(), 5);
}

// The reference both lookups must match: every triangle in index order.
int32_t FirstOverInIndexOrder(const UNavMesh& Mesh, const FVector& P)
{
    for (int32_t T = 0; T < Mesh.NumTriangles(); ++T)
        if (IsPointOverTriangle(Mesh, T, P, 2.0f * NavProbeHeight))
            return T;
    return NavNone;
}

int32_t NearestBelowInIndexOrder(const UNavMesh& Mesh, const FVector& P)
{
    float Best = 10000.0f;
    int32_t Found = NavNone;
    for (int32_t T = 0; T < Mesh.NumTriangles(); ++T)
    {
        const float Below = P.Z - Mesh.Triangles[T].Center.Z;
        if (Below < Best && IsPointOverTriangle(Mesh, T, P, 10000.0f))
        {
            Best = Below;
            Found = T;
        }
    }
    return Found;
}

// Point location without a hint goes through the floor-plan grid; it must
// give what a scan of every triangle in index order gives, on stacked floors,
// ramps, slivers, huge and degenerate triangles and at exact corners and
// edges, where a cell boundary or the box padding could drop a candidate.
TEST_F(NavQueryTest, PointLocationWithoutHintMatchesAScanInIndexOrder)
{
    FNavCellGrid Field = MakeFieldGrid(24, 17, 9, 0.2, 64.0f);
    Field.Build(Mesh);
    uint32_t State = 12345u;
    auto Next = [&State](float Range)
    {
        State = State * 1664525u + 1013904223u;
        return float(State >> 8) / float(1u << 24) * Range;
    };
    const float Width = 24 * 64.0f, Height = 17 * 64.0f;
    // Loose triangles over and under the field, some steep, some slivers.
    for (int32_t I = 0; I < 120; ++I)
    {
        const FVector A(Next(Width), Next(Height), Next(300.0f) - 100.0f);
        const float Size = I % 10 == 0 ? 600.0f : 80.0f;
        const FVector B = A + FVector(Next(Size) - Size / 2, Next(Size) - Size / 2, Next(I % 4 == 0 ? 300.0f : 20.0f));
        const FVector C = I % 7 == 0 ? A + (B - A) * 0.5f + FVector(0.01f, 0, 0) : A + FVector(Next(Size) - Size / 2,
                                                                                             Next(Size) - Size / 2, 0);
        AddTriangle(Mesh, A, B, C);
    }
    AddTriangle(Mesh, FVector(-2000, -2000, 50), FVector(4000, -2000, 50), FVector(-2000, 4000, 50)); // spans all
    AddTriangle(Mesh, FVector(10, 10, 0), FVector(10, 10, 0), FVector(10, 10, 0));                    // a point

    std::vector<FVector> Probes;
    for (int32_t I = 0; I < 3000; ++I)
        Probes.push_back(FVector(Next(Width + 400) - 200, Next(Height + 400) - 200, Next(400.0f) - 150.0f));
    for (int32_t V = 0; V < Mesh.Vertices.Num(); V += 3)
    {
        const FVector& Corner = Mesh.Vertices[V];
        Probes.push_back(Corner);
        Probes.push_back(Corner + FVector(0.0f, 0.0f, 30.0f));
        Probes.push_back((Corner + Mesh.Vertices[(V + 1) % Mesh.Vertices.Num()]) * 0.5f); // on an edge
    }
    Probes.push_back(FVector(NAN, 5, 0));
    Probes.push_back(FVector(1e30f, -1e30f, 0));

    int32_t Hits = 0;
    for (const FVector& P : Probes)
    {
        const int32_t Expected = FirstOverInIndexOrder(Mesh, P);
        ASSERT_EQ(FindTriangle(Mesh, P, NavNone), Expected) << P.X << " " << P.Y << " " << P.Z;
        FVector Center;
        ASSERT_EQ(FindTriangleBelow(Mesh, P, NavNone, Center), NearestBelowInIndexOrder(Mesh, P))
            << P.X << " " << P.Y << " " << P.Z;
        Hits += Expected != NavNone;
    }
    EXPECT_GT(Hits, int32_t(Probes.size()) / 2); // the probes mostly land on something
}

// The grid follows the mesh: triangles added after a lookup are found, and a
// mesh emptied and built again (the arrays may come back at the same address
// and size) answers from its new triangles.
TEST_F(NavQueryTest, PointLocationFollowsTheMeshWhenItChanges)
{
    const FVector Outside(900, 900, 0);
    EXPECT_EQ(FindTriangle(Mesh, Outside, NavNone), NavNone);
    const int32_t Added = AddTriangle(Mesh, FVector(850, 850, 0), FVector(950, 850, 0), FVector(900, 950, 0));
    EXPECT_EQ(FindTriangle(Mesh, Outside, NavNone), Added);

    FNavCellGrid Shifted = MakeFieldGrid(4, 3, 1, 0.0);
    Shifted.SetOrigin(FVector(1000, 0, 0));
    Shifted.Build(Mesh);
    EXPECT_EQ(FindTriangle(Mesh, Grid.CellCenter(1, 1), NavNone), NavNone);
    const FVector InUpperHalf = Shifted.CellCenter(1, 1) + FVector(-5, 10, 0);
    EXPECT_EQ(FindTriangle(Mesh, InUpperHalf, NavNone), Shifted.TriangleOf(1, 1) + 1);
    Mesh.EmptyNavigationData();
    EXPECT_EQ(FindTriangle(Mesh, InUpperHalf, NavNone), NavNone);
}

// The game thread and the thinking thread use the cache and the observation
// records at once; the mesh's lock keeps them whole.
TEST_F(NavQueryTest, RuntimeDataIsSafeUnderTwoThreads)
{
    FNavCellGrid Big = MakeMazeGrid(8, 8, 5, 0.3);
    Big.Build(Mesh);
    AddLevelPoints(Mesh, Big, 2, 6);
    auto Worker = [this](int32_t Seed)
    {
        APawn* Pawns[3];
        for (int32_t I = 0; I < 3; ++I)
            Pawns[I] = reinterpret_cast<APawn*>(uintptr_t(0x1000 * (Seed * 4 + I + 1)));
        uint32_t State = uint32_t(Seed) * 2654435761u + 1;
        for (int32_t I = 0; I < 3000; ++I)
        {
            State = State * 1664525u + 1013904223u;
            const int32_t T = int32_t(State % uint32_t(Mesh.NumTriangles()));
            TArray<int32_t> Out;
            CollectTrianglesInRadius(Mesh, Mesh.Triangles[T].Center, 120.0f + float(State % 7) * 40.0f,
                                     (State >> 8) % 2 ? T : NavNone, Out, true);
            FNavRuntimeScope Scope(Mesh);
            if (Mesh.AreaCache.Num() > 200)
                Mesh.AreaCache.Empty();
            FNavSpot& Spot = Mesh.Spots18[int32_t((State >> 12) % uint32_t(Mesh.Spots18.Num()))];
            FNavObservation* Seen = FindOrAddObservation(Spot.Observations, Pawns[(State >> 16) % 3]);
            Seen->Flags |= FNavObservation::Tested;
            Seen->Time = float(I);
        }
    };
    std::thread Game(Worker, 1), Thinking(Worker, 2);
    Game.join();
    Thinking.join();
    for (const FNavSpot& Spot : Mesh.Spots18)
    {
        std::set<APawn*> Pawns;
        for (const FNavObservation& O : Spot.Observations)
            EXPECT_TRUE(Pawns.insert(O.Pawn).second); // one record per pawn
        EXPECT_LE(Spot.Observations.Num(), 6);
    }
}
} // namespace
