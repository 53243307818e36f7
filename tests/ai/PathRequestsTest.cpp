// Path requests on the two-room level: goals placed on the mesh or found
// unreachable, one resolve a step, paths kept, trimmed and searched anew,
// the distance cache, and the Q15 shaping the decision network uses.

#include "AILevelTest.h"

#include "ai/controller/AIOrderPublishing.h"
#include "ai/knowledge/PathRequests.h"
#include "ai/nav/NavMeshQueries.h"

#include <algorithm>

namespace
{
class PathRequestsTest : public AILevelTest
{
protected:
    void SetUp() override
    {
        AILevelTest::SetUp();
        AI = MakeMerc(RoomA);
        Kb = AI->KnowledgeBase;
        Kb->Snapshot.SelfLocation = RoomA;
        Kb->Snapshot.NavTriangle = FindTriangle(*Mesh, RoomA, -1);
        Kb->Snapshot.PathGoalTriangle = -1;
    }
    // The first point from RoomA towards -X that has no triangle below.
    FVector MeshBorderWest() const
    {
        FVector P = RoomA;
        while (FindTriangle(*Mesh, P, -1) >= 0 && P.X > RoomA.X - 100000.0f)
            P.X -= 2.0f;
        return P;
    }

    AAIController* AI = nullptr;
    UAIKnowledgeBase* Kb = nullptr;
};
} // namespace

TEST_F(PathRequestsTest, GoalIsPlacedSearchedOnceAStepAndTrimmedAsThePawnAdvances)
{
    FAIPathInfo Info;
    ResolveAIPathRequest(*Kb, Info, RoomB);
    EXPECT_EQ(Info.Triangle, FindTriangle(*Mesh, RoomB, -1));
    EXPECT_EQ(Info.ReachablePoint, RoomB);
    ASSERT_GT(Info.PathLength, 0.0f);
    ASSERT_GT(Info.TrianglePath.Num(), 4);
    EXPECT_EQ(Info.TrianglePath[0], Kb->Snapshot.NavTriangle);
    EXPECT_GT(Info.PathLength, (RoomB - RoomA).Length() * 0.9f);

    // The same step: nothing more.
    const float Length = Info.PathLength;
    Info.PathLength = 12345.0f;
    ResolveAIPathRequest(*Kb, Info, RoomB + FVector(30, 0, 0));
    EXPECT_EQ(Info.PathLength, 12345.0f);
    Info.PathLength = Length;

    // The pawn walked a few triangles along the corridor: the part behind it
    // is dropped (up to the first triangle it stands on or beside) and the
    // length shrinks by what was walked.
    const int32_t Ahead = Info.TrianglePath[3];
    const int32_t Start = Info.TrianglePath[0];
    Kb->Snapshot.NavTriangle = Ahead;
    Kb->Snapshot.SelfLocation = Mesh->Triangles[Ahead].Center;
    Kb->Snapshot.PathGoalTriangle = Info.Triangle; // the published order goes there: no keeping
    Info.ResolvedThisStep = 0;
    ResolveAIPathRequest(*Kb, Info, RoomB);
    const int32_t First = Info.TrianglePath[0];
    const int32_t* Beside = Mesh->Triangles[First].Neighbour;
    EXPECT_TRUE(First == Ahead || Beside[0] == Ahead || Beside[1] == Ahead || Beside[2] == Ahead) << First;
    EXPECT_NE(First, Start) << "the walked part is gone";
    EXPECT_LT(Info.PathLength, Length);
    EXPECT_GT(Info.PathLength, 0.0f);

    // Far off the corridor: a new search from where the pawn is.
    const int32_t Elsewhere = FindTriangle(*Mesh, RoomB, -1);
    Kb->Snapshot.NavTriangle = Elsewhere;
    Kb->Snapshot.SelfLocation = RoomB;
    Info.ResolvedThisStep = 0;
    ResolveAIPathRequest(*Kb, Info, RoomA);
    EXPECT_EQ(Info.Triangle, FindTriangle(*Mesh, RoomA, -1));
    ASSERT_GT(Info.TrianglePath.Num(), 0);
    EXPECT_EQ(Info.TrianglePath[0], Elsewhere);
}

TEST_F(PathRequestsTest, GoalsBesideTheMeshAndUnreachableGoals)
{
    const FVector Border = MeshBorderWest();
    FAIPathInfo Near;
    ResolveAIPathRequest(*Kb, Near, Border - FVector(70, 0, 0));
    EXPECT_GE(Near.Triangle, 0) << "placed on the nearest border edge";
    EXPECT_NE(Near.ReachablePoint, UnreachablePoint);
    const FVector Offset = Near.ReachablePoint - Border;
    EXPECT_LT(Offset.X * Offset.X + Offset.Y * Offset.Y, 20.0f * 20.0f);

    FAIPathInfo Far;
    ResolveAIPathRequest(*Kb, Far, Border - FVector(130, 0, 0));
    EXPECT_EQ(Far.ReachablePoint, UnreachablePoint);
    EXPECT_EQ(Far.PathLength, -1.0f);
    EXPECT_EQ(Far.TrianglePath.Num(), 0);

    // A placed goal whose search found no path is searched again only when
    // it moved.
    FAIPathInfo Stuck;
    Stuck.Located = 1;
    Stuck.Triangle = FindTriangle(*Mesh, RoomB, -1);
    Stuck.ReachablePoint = RoomB;
    Stuck.PathLength = -1.0f;
    Stuck.Searched = 1;
    ResolveAIPathRequest(*Kb, Stuck, RoomB + FVector(5, 0, 0));
    EXPECT_EQ(Stuck.PathLength, -1.0f);
    EXPECT_EQ(Stuck.TrianglePath.Num(), 0);
    Stuck.ResolvedThisStep = 0;
    ResolveAIPathRequest(*Kb, Stuck, RoomB + FVector(8, 0, 0));
    EXPECT_GT(Stuck.PathLength, 0.0f);

    // A goal placed when the level's entries are made, at its own point and
    // never searched for, gets its path at the first request: its length of
    // -1 is no finding yet.
    FAIPathInfo Placed;
    Placed.Located = 1;
    Placed.Triangle = FindTriangle(*Mesh, RoomB, -1);
    Placed.ReachablePoint = RoomB;
    ResolveAIPathRequest(*Kb, Placed, RoomB);
    EXPECT_GT(Placed.PathLength, 0.0f);
    EXPECT_EQ(Placed.Searched, 1);
}

TEST_F(PathRequestsTest, DistancesBetweenGoalsAreCachedAndGiveDetourRatios)
{
    FAIPathInfo ToB, ToA;
    ResolveAIPathRequest(*Kb, ToB, RoomB);
    ResolveAIPathRequest(*Kb, ToA, RoomA + FVector(40, 0, 0));
    float Distance = 0.0f;
    MeasureCachedPathDistance(*Kb, ToB, ToA, Distance);
    EXPECT_GT(Distance, 0.0f);
    ASSERT_EQ(ToB.DistanceCache.size(), 1u);
    EXPECT_EQ(ToB.DistanceCache[0].Triangle, ToA.Triangle);
    float Again = 0.0f;
    ToB.DistanceCache[0].Distance = 777.0f; // the cache answers
    MeasureCachedPathDistance(*Kb, ToB, ToA, Again);
    EXPECT_EQ(Again, 777.0f);

    const struct
    {
        float LengthA, LengthB, AB;
        uint32_t RatioA;
    } Cases[] = {{100, 150, 50, 32768}, {100, 150, 100, 24576}, {100, 150, -1, 0}, {0, 150, 0, 32768}};
    for (const auto& Case : Cases)
    {
        FAIPathInfo A, B;
        A.Located = B.Located = 1;
        A.Triangle = 1;
        B.Triangle = 2;
        A.TrianglePath.AddItem(1);
        B.TrianglePath.AddItem(2);
        A.PathLength = Case.LengthA;
        B.PathLength = Case.LengthB;
        A.DistanceCache.push_back({2, Case.AB});
        B.DistanceCache.push_back({1, Case.AB});
        uint32_t RatioA = 1, RatioB = 1;
        PathDetourRatios(*Kb, A, B, RatioA, RatioB);
        EXPECT_EQ(RatioA, Case.RatioA) << Case.LengthA << " " << Case.AB;
    }
}

TEST_F(PathRequestsTest, Q15ShapingByRatioAndDistance)
{
    const struct
    {
        uint32_t A, B, ValueA, ValueB, ExpectA, ExpectB;
    } Ramps[] = {
        {10000, 12000, 1000, 1000, 1000, 0},      // b = 1.2 a: A keeps all; a < 0.95 b: B none
        {10000, 9000, 1000, 1000, 0, 644},        // b < 0.95 a: A none; B ramps at 1.11
        {10000, 10000, 32768, 32768, 6553, 6553}, // equal: (1 - 0.95) x 131071.97
    };
    for (const auto& Case : Ramps)
    {
        uint32_t ValueA = Case.ValueA, ValueB = Case.ValueB;
        RatioRamp(Case.A, Case.B, ValueA, ValueB);
        EXPECT_EQ(ValueA, Case.ExpectA) << Case.A << "/" << Case.B;
        EXPECT_EQ(ValueB, Case.ExpectB) << Case.A << "/" << Case.B;
    }

    Kb->ObjectiveDistanceMin = 1000.0f;
    Kb->ObjectiveDistanceMid = 3000.0f;
    const struct
    {
        float Distance;
        uint32_t Expect;
    } Falloffs[] = {{0, 32768}, {500, 24576}, {1000, 16384}, {2000, 8192}, {3000, 0}, {-1, 0}};
    for (const auto& Case : Falloffs)
    {
        uint32_t Value = 32768, Other = 0;
        DistanceFalloff(*Kb, Case.Distance, 10.0f, Value, Other);
        EXPECT_EQ(Value, Case.Expect) << Case.Distance;
        EXPECT_EQ(Other, 0u) << "a zero value stays zero";
    }
}

TEST_F(PathRequestsTest, CostMapChangeRestartsEveryRequestAndReplansTheOrderAroundBlockedTriangles)
{
    FAIPathInfo& Info = *Kb->Entry(AIKB_RoutePoint, 0)->GetPathInfo(0);
    ResolveAIPathRequest(*Kb, Info, RoomB);
    ASSERT_GT(Info.TrianglePath.Num(), 3);
    FAIOrder& Order = Kb->Order;
    Order.Goal = RoomB;
    Order.Path.assign(Info.TrianglePath.begin(), Info.TrianglePath.end());
    Order.Reached = 1;

    // No change: nothing happens but the flag.
    Kb->CostMap.Dirty = 0;
    Kb->CostMap.Rebuilt = 1;
    ReplanAfterCostMapChange(*Kb, {});
    EXPECT_EQ(Kb->CostMap.Rebuilt, 0);
    EXPECT_EQ(Order.Reached, 1);
    EXPECT_GT(Info.PathLength, 0.0f);

    const int32_t Blocked = Order.Path[2];
    Kb->CostMap.Dirty = 1;
    ReplanAfterCostMapChange(*Kb, {Blocked});
    EXPECT_EQ(Kb->CostMap.Dirty, 0);
    EXPECT_EQ(Kb->CostMap.Rebuilt, 1);
    ASSERT_EQ(Kb->CostMap.BlockedTriangles.Num(), 1);
    EXPECT_EQ(Info.TrianglePath.Num(), 0);
    EXPECT_EQ(Info.PathLength, 0.0f);
    EXPECT_EQ(Info.ResolvedThisStep, 0);
    EXPECT_EQ(Order.Reached, 0);
    ASSERT_FALSE(Order.Path.empty());
    EXPECT_EQ(Order.Path.front(), Kb->Snapshot.NavTriangle);
    EXPECT_TRUE(std::find(Order.Path.begin(), Order.Path.end(), Blocked) == Order.Path.end());
    EXPECT_GE(Order.PathPoints.size(), 2u);
}
