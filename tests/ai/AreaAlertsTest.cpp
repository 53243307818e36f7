// Area alerts on the two-room level: what is already believed about the
// enemy is kept, raised or forgotten by the ring; search points go to route
// points (five at most) and to wall points of triangles, unrecorded
// triangles before long-ago ones and never the latest; a weak alarm starts
// them half as sure; pending alert records become alerts whatever their band;
// the wall point of a triangle follows its border edges.

#include "AILevelTest.h"

#include "ai/knowledge/AreaAlerts.h"
#include "ai/knowledge/KnowledgeQueries.h"
#include "ai/nav/NavMeshQueries.h"

#include <algorithm>
#include <set>
#include <vector>

namespace
{
class AreaAlertsTest : public AILevelTest
{
protected:
    void SetUp() override
    {
        AILevelTest::SetUp();
        // Six more route points across room B, so route points can fill a budget.
        const auto Open = OpenCells(*Grid);
        for (int32_t I = 1; I <= 6; ++I)
        {
            const auto& Cell = Open[Open.size() - 1 - size_t(I)];
            FNavRoutePoint Point;
            Point.Location = Grid->CellCenter(Cell.first, Cell.second) + FVector(0, 0, 40);
            Mesh->RoutePoints.AddItem(Point);
        }
        Own = static_cast<ANPCPawn*>(Spawn(ANPCPawn::StaticClass(), nullptr, RoomA));
        Own->Health = 100;
        AI = MakeMerc(RoomA, Own);
        Kb = AI->KnowledgeBase;
        Kb->Now = 100.0f;
        Spy = MakePawn(RoomB, true);
    }
    FAIKBPawnEntry& Believed(const FVector& At, float Freshness, int32_t Flags)
    {
        const int32_t Index = CreateKnowledgeEntry(*Kb, Spy, AIKB_EnemyPawn, 0);
        auto& Entry = static_cast<FAIKBPawnEntry&>(*Kb->Entry(AIKB_EnemyPawn, Index));
        Entry.SetAwareness(true);
        Entry.Location = At;
        Entry.Freshness = Freshness;
        Entry.Confidence = Freshness;
        Entry.StimulusFlags = Flags;
        return Entry;
    }
    FAreaAlert AlertAt(const FVector& Point, float Outer, int32_t Flags) const
    {
        FAreaAlert Alert;
        Alert.Kb = Kb;
        Alert.Source = Spy;
        Alert.AlertPoint = Point;
        Alert.OuterRadius = Outer;
        Alert.Flags = Flags;
        Alert.Intensity = 1.0f;
        return Alert;
    }
    std::vector<FAIKBPawnEntry*> SpyEntries() const
    {
        std::vector<FAIKBPawnEntry*> Out;
        for (const auto& Entry : Kb->Rows[AIKB_EnemyPawn])
            if (Entry->Object == Spy && Entry->IsKnown())
                Out.push_back(static_cast<FAIKBPawnEntry*>(Entry.get()));
        return Out;
    }
    bool AtRoutePoint(const FAIKBPawnEntry& Entry) const
    {
        for (int32_t I = 0; I < Mesh->RoutePoints.Num(); ++I)
            if (Mesh->RoutePoints[I].Location == Entry.Location)
                return true;
        return false;
    }

    ANPCPawn* Own = nullptr;
    AAIController* AI = nullptr;
    UAIKnowledgeBase* Kb = nullptr;
    APawn* Spy = nullptr;
};

TEST_F(AreaAlertsTest, AnEnemyInSightOrDeadTakesNoAlert)
{
    FAIKBPawnEntry& Seen = Believed(RoomB, 1.0f, 1);
    Seen.PerceivedNow = 1;
    RaiseAreaAlert(AlertAt(RoomB, 1000.0f, AIAlert_Strong));
    EXPECT_EQ(SpyEntries().size(), 1u);
    EXPECT_EQ(Seen.StimulusFlags, 1);
    EXPECT_EQ(Seen.PerceivedNow, 1);

    Seen.PerceivedNow = 0;
    Spy->Health = 0;
    RaiseAreaAlert(AlertAt(RoomB, 1000.0f, AIAlert_Strong));
    EXPECT_EQ(SpyEntries().size(), 1u);
}

TEST_F(AreaAlertsTest, PlacesOutsideTheRingAreForgottenAndThoseInsideGrowSurer)
{
    FAIKBPawnEntry& Far = Believed(RoomB + FVector(3000, 0, 0), 0.5f, 1);
    FAIKBPawnEntry& Near = Believed(RoomB + FVector(300, 0, 0), 0.5f, 1);
    RaiseAreaAlert(AlertAt(RoomB, 1000.0f, AIAlert_Weak)); // outer bound 500 + 100 + 1000
    EXPECT_FALSE(Far.IsKnown());
    ASSERT_TRUE(Near.IsKnown());
    // No flag in common: max(0.85 x 0.5, min(0.95, 0.5 + 0.5 x 0.5)).
    EXPECT_FLOAT_EQ(Near.Confidence, 0.75f);
    EXPECT_FLOAT_EQ(Near.Freshness, 0.75f); // touched, then held to the new confidence
    EXPECT_EQ(Near.StimulusFlags, AIAlert_Weak);
    EXPECT_EQ(Near.Unseen, 1);
    // The kept place was not sure enough: search points joined it.
    EXPECT_GT(SpyEntries().size(), 1u);
    EXPECT_LE(SpyEntries().size(), size_t(AIAlertMaxPlaces));
}

TEST_F(AreaAlertsTest, WithNothingKnownSixSearchPointsGoOutFiveAtMostAtRoutePoints)
{
    struct FCase
    {
        int32_t Flags;
        float TriangleStart; // the confidence a triangle's search point starts with
    };
    for (const FCase& Case : {FCase{AIAlert_Strong, 0.8f}, FCase{AIAlert_Weak, 0.4f}})
    {
        Kb->Rows[AIKB_EnemyPawn].clear();
        for (int32_t I = 0; I < Mesh->RoutePoints.Num(); ++I)
            Mesh->RoutePoints[I].LastSeenTime = -99.0f;
        FAreaAlert Alert = AlertAt(RoomB + FVector(0, 0, 1), 1000.0f, Case.Flags);
        FVector Unused;
        Alert.AlertTriangle = FindTriangleBelow(*Mesh, RoomB, -1, Unused);
        ASSERT_GE(Alert.AlertTriangle, 0);
        RaiseAreaAlert(Alert);
        const auto Points = SpyEntries();
        ASSERT_EQ(Points.size(), size_t(AIAlertMaxPlaces)) << Case.Flags;
        int32_t AtRoutePoints = 0;
        for (const FAIKBPawnEntry* Point : Points)
        {
            EXPECT_EQ(Point->SearchReached, 1);
            EXPECT_EQ(Point->SearchTriangle, Alert.AlertTriangle);
            EXPECT_FLOAT_EQ(Point->SearchRadius, 1000.0f);
            EXPECT_EQ(Point->StimulusFlags, Case.Flags);
            if (AtRoutePoint(*Point))
                ++AtRoutePoints;
            else
            {
                EXPECT_GE(Point->Triangle, 0);
                EXPECT_FLOAT_EQ(Point->Confidence, Case.TriangleStart) << Case.Flags;
                EXPECT_FLOAT_EQ(Point->Freshness, Case.TriangleStart) << Case.Flags;
            }
        }
        EXPECT_EQ(AtRoutePoints, 5) << Case.Flags;
    }
}

TEST_F(AreaAlertsTest, TheLatestTriangleGetsNoSearchPointAndOldOnesComeAfterUnrecordedOnes)
{
    // A small ring around a corner of room B with no route point in it.
    const FVector Corner = RoomB + FVector(-150, -150, 0);
    Kb->Rows[AIKB_RoutePoint].clear();
    const float Outer = 150.0f;
    TArray<int32_t> Collected;
    CollectTrianglesInRadius(*Mesh, Corner, Outer + 400.0f, -1, Collected, false);
    std::vector<int32_t> Ring;
    for (int32_t I = 0; I < Collected.Num(); ++I)
    {
        const FNavTriangle& T = Mesh->Triangles[Collected[I]];
        float Least = 1e30f;
        for (const int32_t V : T.Vertex)
            Least = std::min(Least, (Mesh->Vertices[V] - Corner).SizeSquared());
        if (Least < Outer * Outer)
            Ring.push_back(Collected[I]);
    }
    ASSERT_GE(Ring.size(), 10u);
    // Recorded oldest first: the first counts as the latest (recency 1), the
    // back half long ago (recency below 0.5); two are left unrecorded.
    const std::set<int32_t> Unrecorded = {Ring[0], Ring[1]};
    std::vector<int32_t> Recorded(Ring.begin() + 2, Ring.end());
    Kb->ActorTriangles[Spy] = Recorded;
    std::set<int32_t> LongAgo;
    for (const int32_t T : Recorded)
        if (ActorTriangleRecency(*Kb, T, Spy) < 0.5f)
            LongAgo.insert(T);
    ASSERT_GE(LongAgo.size(), 4u);

    RaiseAreaAlert(AlertAt(Corner, Outer, AIAlert_Strong));
    const auto Points = SpyEntries();
    ASSERT_EQ(Points.size(), size_t(AIAlertMaxPlaces));
    std::set<int32_t> Searched;
    for (const FAIKBPawnEntry* Point : Points)
    {
        ASSERT_FALSE(AtRoutePoint(*Point));
        Searched.insert(Point->Triangle);
        EXPECT_NE(Point->Triangle, Recorded.front()); // the latest
        EXPECT_TRUE(Unrecorded.count(Point->Triangle) || LongAgo.count(Point->Triangle)) << Point->Triangle;
    }
    for (const int32_t T : Unrecorded)
        EXPECT_TRUE(Searched.count(T)) << T;
}

TEST_F(AreaAlertsTest, PendingRecordsBecomeAlertsOnceWhateverTheirBand)
{
    FAIKBAlertRecord Record;
    Record.Location = RoomB;
    Record.Subject = Spy;
    Record.Kind = 3; // one past the pawn's last band
    Record.Value = 1.0f;
    Kb->ActiveAlerts.push_back(Record);

    // No radii, or a level of 0: nothing is raised and the record waits.
    Own->AlertLevel = 2;
    RaisePendingAlerts(*Kb);
    EXPECT_EQ(Kb->ActiveAlerts[0].Active, 1);
    Own->AlertRadii = {200.0f, 600.0f, 1200.0f};
    Own->AlertLevel = 0;
    RaisePendingAlerts(*Kb);
    EXPECT_EQ(Kb->ActiveAlerts[0].Active, 1);
    EXPECT_TRUE(SpyEntries().empty());

    Own->AlertLevel = 1;
    RaisePendingAlerts(*Kb);
    EXPECT_EQ(Kb->ActiveAlerts[0].Active, 0);
    const size_t Placed = SpyEntries().size();
    EXPECT_GT(Placed, 0u);
    for (const FAIKBPawnEntry* Point : SpyEntries())
        EXPECT_EQ(Point->StimulusFlags, AIAlert_Weak);
    RaisePendingAlerts(*Kb);
    EXPECT_EQ(SpyEntries().size(), Placed);
}

TEST_F(AreaAlertsTest, TheWallPointFollowsTheBorderEdges)
{
    // A square split in two: each half has two wall edges meeting at a
    // corner. A fan of four around a centre: each has one wall edge.
    UNavMesh& Mesh = *Cast<UNavMesh>(
        UObject::MakeObject(UNavMesh::StaticClass(), GetTransientPackage(), FName(u"WallPointMesh", FNAME_Add), 0));
    for (const FVector& V : {FVector(0, 0, 0), FVector(100, 0, 0), FVector(100, 100, 0), FVector(0, 100, 0),
                             FVector(300, 0, 0), FVector(400, 0, 0), FVector(400, 100, 0), FVector(300, 100, 0),
                             FVector(350, 50, 0)})
        Mesh.Vertices.AddItem(V);
    auto Add = [&](int32_t A, int32_t B, int32_t C, int32_t NA, int32_t NB, int32_t NC) {
        FNavTriangle T;
        T.Vertex[0] = A, T.Vertex[1] = B, T.Vertex[2] = C;
        T.Neighbour[0] = NA, T.Neighbour[1] = NB, T.Neighbour[2] = NC;
        T.Center = (Mesh.Vertices[A] + Mesh.Vertices[B] + Mesh.Vertices[C]) / 3.0f;
        Mesh.Triangles.AddItem(T);
    };
    Add(0, 1, 2, -1, -1, 1); // 0
    Add(0, 2, 3, 0, -1, -1); // 1
    Add(8, 4, 5, 5, -1, 3);  // 2: fan, wall edge 4-5
    Add(8, 5, 6, 2, -1, 4);  // 3
    Add(8, 6, 7, 3, -1, 5);  // 4
    Add(8, 7, 4, 4, -1, 2);  // 5

    struct FCase
    {
        int32_t Triangle;
        EWallPointKind Kind;
        FVector Point;
    };
    const FCase Cases[] = {
        {0, EWallPointKind::Corner, FVector(100, 0, 0)},
        {1, EWallPointKind::Corner, FVector(0, 100, 0)},
        {2, EWallPointKind::Wall, FVector(350, 0, 0)},
        {4, EWallPointKind::Wall, FVector(350, 100, 0)},
        {-1, EWallPointKind::Centre, FVector()},
        {6, EWallPointKind::Centre, FVector()},
    };
    for (const FCase& Case : Cases)
    {
        FVector Point(1, 2, 3);
        EXPECT_EQ(WallPointOfTriangle(Mesh, Point, Case.Triangle), Case.Kind) << Case.Triangle;
        EXPECT_EQ(Point, Case.Point) << Case.Triangle;
    }

    // Inner triangles whose neighbours touch a wall at a shared corner take
    // that corner; a vertex index out of range is passed over.
    Mesh.Triangles[2].Neighbour[1] = 3;
    Mesh.Triangles[3].Neighbour[1] = 2;
    FVector Point;
    EXPECT_EQ(WallPointOfTriangle(Mesh, Point, 2), EWallPointKind::Wall);
    EXPECT_TRUE(Point == Mesh.Vertices[4] || Point == Mesh.Vertices[5]);
    Mesh.Triangles[0].Vertex[1] = 99;
    EXPECT_EQ(WallPointOfTriangle(Mesh, Point, 0), EWallPointKind::Wall);
}
} // namespace

namespace
{
TEST_F(AreaAlertsTest, TheGameThreadUpdateSamplesSpaceRaisesAlertsAndRefreshesSight)
{
    Own->AlertRadii = {200.0f, 600.0f, 1200.0f};
    Own->AlertLevel = 2;
    FAIKBAlertRecord Record;
    Record.Location = RoomB;
    Record.Subject = Spy;
    Record.Kind = 1;
    Record.Value = 1.0f;
    Kb->ActiveAlerts.push_back(Record);
    AI->ThinkState.store(1);
    ASSERT_EQ(UpdateAIFromGameThread(*AI), 1);
    EXPECT_EQ(AI->ThinkState.load(), 3);
    // The first group of look directions was sampled, the record raised and
    // its search points are already being checked for sight.
    EXPECT_EQ(Kb->SpaceCursor, 4);
    for (int32_t I = 0; I < 4; ++I)
        EXPECT_GE(Kb->LookDirections[I].Weight, 0.0f) << I;
    EXPECT_EQ(Kb->ActiveAlerts[0].Active, 0);
    const auto Points = SpyEntries();
    ASSERT_FALSE(Points.empty());
    EXPECT_TRUE(std::any_of(Points.begin(), Points.end(),
                            [&](const FAIKBPawnEntry* P) { return P->IsClaimed(Kb->NavMesh, -1.0f, nullptr); }));
}
} // namespace
