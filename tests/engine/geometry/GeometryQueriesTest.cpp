// The level's element searches on levels built in code: the nearest-element
// search against a brute-force scan (same elements, same order), the ledge
// search's front and back cases and their limits, and the per-index
// accessors refusing indices that name no element.

#include "../LevelTestSupport.h"

#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/geometry/GeometryElement.h"
#include "engine/geometry/GeometryQueries.h"
#include "engine/geometry/GeometrySet.h"
#include "engine/level/Level.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace
{
const int32_t AllKinds[] = {GEK_Pole, GEK_Fence, GEK_HandOverHand, GEK_Ledge, GEK_Ladder, GEK_Pipe, GEK_ZipLine};

class GeometryQueriesTest : public LevelTest
{
protected:
    void SetUp() override
    {
        LevelTest::SetUp();
        MakeLevel();
        ASSERT_NE(Level, nullptr);
        Info->PostureCylinders[int32_t(EPostureCylinder::SpyStand)].CollisionRadius = 16.0f;
        Info->PostureCylinders[int32_t(EPostureCylinder::SpyStand)].CollisionHeight = 44.0f;
        Info->TraversalReach = 40.0f; // the back case's reach over the line
        Level->LevelInfoCache = Info;
        Level->GeometrySet.LevelActivationMask = &Info->GEActivationMask;
    }

    FGeometryElement* Add(int32_t Kind, const FVector& A, const FVector& B, const FVector& C)
    {
        FGeometryElement* Element = CreateGeometryElement(Kind, A, B, C);
        Level->GeometrySet.Elements.AddItem(Element);
        return Element;
    }
    // A ledge from P1 to P2 whose open side lies along Normal.
    FGeometryElement* Ledge(const FVector& P1, const FVector& P2, const FVector& Normal)
    {
        return Add(GEK_Ledge, P1, P2, P1 + Normal * 10.0f);
    }
    void Rebuild() { Level->GeometrySet.RebuildPartition(); }

    // A pawn whose cylinder (half height 44) stands on the floor at the origin:
    // its hands' probe point is at height 96.
    APawn* StandingPawn()
    {
        auto* Pawn = static_cast<APawn*>(Spawn(APawn::StaticClass(), nullptr, FVector(0, 0, 44)));
        if (Pawn)
        {
            Pawn->msPosition.Location = FVector(0, 0, 44);
            Pawn->CollisionCylinder.CollisionHeight = 44.0f;
            Pawn->CollisionCylinder.CollisionRadius = 16.0f;
        }
        return Pawn;
    }
};

struct FNearQuery
{
    FVector Point;
    float Radius = 0.0f;
    int32_t Kinds = GEK_All;
    int32_t Capacity = 8;
    int32_t Excluded = 0;
    int32_t Required = 0;
};

// What the search must answer: every qualifying element in combined-index
// order, stably sorted by distance, cut to the capacity.
std::vector<FGeometryElement*> BruteForceNear(const FGeometrySet& Set, const FNearQuery& Q)
{
    std::vector<FGeometryElement*> Found;
    for (int32_t I = 0; I < Set.GetCombinedCount(); ++I)
    {
        FGeometryElement* E = Set.GetElement(I);
        if (!Set.IsActive(*E) || !(E->GetKind() & Q.Kinds) || !(E->DistanceToPoint(Q.Point) < Q.Radius))
            continue;
        if ((Q.Excluded && E->TestFlag(Q.Excluded)) || (Q.Required && !E->TestFlag(Q.Required)))
            continue;
        Found.push_back(E);
    }
    std::stable_sort(Found.begin(), Found.end(), [&](FGeometryElement* A, FGeometryElement* B)
                     { return A->DistanceToPoint(Q.Point) < B->DistanceToPoint(Q.Point); });
    if (int32_t(Found.size()) > Q.Capacity)
        Found.resize(size_t(Q.Capacity));
    return Found;
}

std::vector<FGeometryElement*> Search(ULevel& Level, const FNearQuery& Q)
{
    std::vector<FGeometryElement*> Out(size_t(Q.Capacity), nullptr);
    const int32_t N =
        FindGeometryElementsNear(Level, Q.Point, Q.Radius, Q.Kinds, Out.data(), Q.Capacity, 0, Q.Excluded, Q.Required);
    Out.resize(size_t(std::max(N, 0)));
    return Out;
}

TEST_F(GeometryQueriesTest, NearestElementsEqualABruteForceScanInTheSameOrder)
{
    std::mt19937 Random(1234);
    std::uniform_real_distribution<float> Position(0.0f, 2000.0f);
    std::uniform_real_distribution<float> Offset(-120.0f, 120.0f);
    for (int32_t I = 0; I < 600; ++I)
    {
        const FVector A(Position(Random), Position(Random), Position(Random) * 0.25f);
        const FVector B = A + FVector(Offset(Random), Offset(Random), (I % 3) ? 0.0f : 100.0f);
        FGeometryElement* E = Add(AllKinds[Random() % 7], A, B, A + FVector(0, 10, 0));
        E->Flags = int32_t(Random() % 16) << 4; // some of 0x10, 0x20, 0x40, 0x80
        E->ActivationMask = uint8_t((Random() % 5 == 0) ? 2 : 0);
    }
    // Ties: poles at the same distance either side of a point, the later one
    // added first in memory order does not matter, the index does.
    Add(GEK_Pole, {1010, 1000, 0}, {1010, 1000, 100}, {1010, 1010, 0});
    Add(GEK_Pole, {990, 1000, 0}, {990, 1000, 100}, {990, 1010, 0});
    Add(GEK_Pole, {1000, 1010, 0}, {1000, 1010, 100}, {1000, 1020, 0});
    Info->GEActivationMask = 1; // the elements with mask 2 are inactive
    Rebuild();
    // Elements cut by split planes sit in several leaves: the search meets
    // them more than once and must answer each once.
    ASSERT_GT(Level->GeometrySet.PartitionElements.Num(), Level->GeometrySet.GetCombinedCount());

    std::vector<FNearQuery> Queries = {
        {{1000, 1000, 50}, 10.0f, GEK_All, 8},  // the ties: exactly at the radius, so none
        {{1000, 1000, 50}, 10.5f, GEK_All, 8},  // the three ties, by index
        {{1000, 1000, 50}, 10.5f, GEK_Pole, 2}, // a full output keeps the first two
        {{1000, 1000, 50}, 300.0f, GEK_All, 1},
        {{1000, 1000, 50}, 300.0f, GEK_Ledge | GEK_Pipe, 16},
        {{500, 1500, 100}, 400.0f, GEK_All, 64, 0x80, 0},
        {{500, 1500, 100}, 400.0f, GEK_All, 64, 0, 0x30},
        {{1500, 300, 200}, 600.0f, GEK_All, 256},
    };
    for (int32_t I = 0; I < 40; ++I)
        Queries.push_back({{Position(Random), Position(Random), 100.0f}, 50.0f + Position(Random) * 0.2f,
                           (int32_t(Random()) & GEK_All) | GEK_Fence, 1 + int32_t(Random() % 20),
                           (I % 3 == 1) ? 0x40 : 0, (I % 3 == 2) ? 0x20 : 0});
    for (const FNearQuery& Q : Queries)
    {
        SCOPED_TRACE(testing::Message() << "at " << Q.Point.X << "," << Q.Point.Y << " r " << Q.Radius << " kinds "
                                        << Q.Kinds << " cap " << Q.Capacity);
        EXPECT_EQ(Search(*Level, Q), BruteForceNear(Level->GeometrySet, Q));
    }
    // The three ties come back in index order.
    const std::vector<FGeometryElement*> Ties = Search(*Level, Queries[1]);
    ASSERT_EQ(Ties.size(), 3u);
    EXPECT_LT(Ties[0]->GlobalIndex, Ties[1]->GlobalIndex);
    EXPECT_LT(Ties[1]->GlobalIndex, Ties[2]->GlobalIndex);
}

TEST_F(GeometryQueriesTest, NearestElementsMergeIntoAnOutputAlreadySorted)
{
    FGeometryElement* Near = Add(GEK_Pole, {10, 0, 0}, {10, 0, 100}, {10, 10, 0});
    FGeometryElement* Middle = Add(GEK_Pole, {20, 0, 0}, {20, 0, 100}, {20, 10, 0});
    FGeometryElement* Far = Add(GEK_Pole, {40, 0, 0}, {40, 0, 100}, {40, 10, 0});
    FGeometryElement* Ladder = Add(GEK_Ladder, {30, 0, 0}, {30, 0, 100}, {30, 10, 0});
    Rebuild();
    const float Radius = 50.0f;
    // The ladders first, then the poles merged in by distance.
    FGeometryElement* Out[3] = {};
    int32_t N = FindGeometryElementsNear(*Level, FVector(0, 0, 50), Radius, GEK_Ladder, Out, 3, 0, 0, 0);
    ASSERT_EQ(N, 1);
    N = FindGeometryElementsNear(*Level, FVector(0, 0, 50), Radius, GEK_Pole, Out, 3, N, 0, 0);
    EXPECT_EQ(N, 3);
    EXPECT_EQ(Out[0], Near);
    EXPECT_EQ(Out[1], Middle);
    EXPECT_EQ(Out[2], Ladder); // the farthest pole fell off the full output
    (void)Far;
    // Capacity 1 keeps the nearest and answers 1 though several qualified;
    // capacity 0 answers nothing and writes nothing.
    FGeometryElement* One = nullptr;
    EXPECT_EQ(FindGeometryElementsNear(*Level, FVector(0, 0, 50), Radius, GEK_All, &One, 1, 0, 0, 0), 1);
    EXPECT_EQ(One, Near);
    FGeometryElement* Untouched = Far;
    EXPECT_EQ(FindGeometryElementsNear(*Level, FVector(0, 0, 50), Radius, GEK_All, &Untouched, 0, 0, 0, 0), 0);
    EXPECT_EQ(Untouched, Far);
}

// The search measures the set's per-entry records: they follow the level's
// activation mask as it changes, and an element changed after the partition
// was built is searched as it is once its records are refreshed.
TEST_F(GeometryQueriesTest, TheSearchFollowsTheLevelsMaskAndRefreshedElements)
{
    FGeometryElement* Switched = Add(GEK_Pole, {10, 0, 0}, {10, 0, 100}, {10, 10, 0});
    Switched->ActivationMask = 4;
    FGeometryElement* Pipe = Add(GEK_Pipe, {30, 0, 0}, {30, 0, 100}, {40, 0, 0});
    Rebuild();
    const FNearQuery Q{{0, 0, 50}, 50.0f, GEK_All, 4};
    EXPECT_EQ(Search(*Level, Q), (std::vector<FGeometryElement*>{Pipe}));
    Info->GEActivationMask = 4;
    EXPECT_EQ(Search(*Level, Q), (std::vector<FGeometryElement*>{Switched, Pipe}));

    // The pipe's working copy moves nearer than the pole; the pole is excluded.
    Pipe->SetCurrentPoints({5, 0, 0}, {5, 0, 100}, {15, 0, 0});
    Switched->SetFlag(GEF_Excluded);
    Level->GeometrySet.RefreshEntryRecords();
    const FNearQuery Excluding{{0, 0, 50}, 50.0f, GEK_All, 4, GEF_Excluded};
    EXPECT_EQ(Search(*Level, Excluding), BruteForceNear(Level->GeometrySet, Excluding));
    EXPECT_EQ(Search(*Level, Q), (std::vector<FGeometryElement*>{Pipe, Switched}));
    ASSERT_EQ(Level->GeometrySet.PartitionRecords.Num(), Level->GeometrySet.PartitionElements.Num());
}

TEST_F(GeometryQueriesTest, AccessorsRefuseIndicesThatNameNoElement)
{
    FGeometryElement* Zip = Add(GEK_ZipLine, {0, 0, 300}, {500, 0, 200}, {0, 0, 300});
    FGeometryElement* Plain = Add(GEK_ZipLine, {0, 100, 300}, {500, 100, 200}, {0, 100, 300});
    FGeometryElement* Ledge = this->Ledge({0, 0, 100}, {100, 0, 100}, {0, -1, 0});
    Rebuild();
    FGeometryElement* Extra = CreateGeometryElement(GEK_Pipe, {0, 0, 0}, {0, 0, 50}, {10, 0, 0});
    Level->GeometrySet.ExtraElements.AddItem(Extra);
    Extra->GlobalIndex = Level->GeometrySet.Elements.Num();
    AActor* Rope = Spawn(TestActorClass());
    Zip->SetLinkedActor(Rope);
    Zip->SetFlag(GEF_LinkedTarget);
    Plain->SetLinkedActor(Rope); // linked, but without the flag
    Ledge->SetLinkedActor(Rope);
    Ledge->SetFlag(GEF_LinkedTarget);

    const int32_t Count = Level->GeometrySet.GetCombinedCount();
    ASSERT_EQ(Count, 4);
    // The working points are what the segment reads.
    Ledge->SetCurrentPoints({5, 0, 100}, {95, 0, 100}, {5, -30, 100});
    FVector P1, P2, Dir;
    ASSERT_TRUE(GetGeometryElementSegment(*Level, Ledge->GlobalIndex, P1, P2, Dir));
    EXPECT_EQ(P1, FVector(5, 0, 100));
    EXPECT_EQ(P2, FVector(95, 0, 100));
    EXPECT_EQ(Dir, FVector(0, -1, 0));
    EXPECT_EQ(GetGeometryElementAt(*Level, Count - 1), GEK_Pipe); // the second list's element
    EXPECT_EQ(GetGeometryElementTarget(*Level, Zip->GlobalIndex), Rope);
    EXPECT_EQ(GetGeometryElementTarget(*Level, Plain->GlobalIndex), nullptr);
    EXPECT_EQ(GetGeometryElementTarget(*Level, Ledge->GlobalIndex), nullptr);

    for (const int32_t Bad : {-1, -2, Count, Count + 1, 1 << 30})
    {
        SCOPED_TRACE(Bad);
        EXPECT_EQ(GetGeometryElementChecked(*Level, Bad), nullptr);
        EXPECT_EQ(GetGeometryElementAt(*Level, Bad), 0);
        EXPECT_EQ(GetGeometryElementTarget(*Level, Bad), nullptr);
        FVector A(7, 7, 7), B(8, 8, 8), D(9, 9, 9);
        EXPECT_FALSE(GetGeometryElementSegment(*Level, Bad, A, B, D));
        EXPECT_EQ(A, FVector(7, 7, 7));
        EXPECT_EQ(B, FVector(8, 8, 8));
        EXPECT_EQ(D, FVector(9, 9, 9));
    }
}

struct FLedgeCase
{
    const char* Name;
    FVector P1, P2, Normal;
    FVector Offset;
    bool bCrouched = false;
    int32_t Side = -1; // -1: nothing found
    FVector Grab;
    int32_t Yaw = 0;
};

TEST_F(GeometryQueriesTest, LedgeSearchTakesTheFrontOrTheBackCase)
{
    APawn* Pawn = StandingPawn();
    ASSERT_NE(Pawn, nullptr);
    const FVector Down(0, 0, -80); // the hands' probe point at 16: for ledges on the floor
    const FLedgeCase Cases[] = {
        // The hands at 96 face a wall ahead; the grab line lies R + 1 = 17 in front of it.
        {"front", {-100, 50, 80}, {100, 50, 80}, {0, -1, 0}, {}, false, 1, {0, 33, 96}, 16384},
        // Its nearest point is within R + 2 of an end: pulled in along the ledge.
        {"front near an end", {-200, 50, 80}, {5, 50, 80}, {0, -1, 0}, {}, false, 1, {-13, 33, 80}, 16384},
        {"open side away from the pawn", {-100, -50, 80}, {100, -50, 80}, {0, -1, 0}, {}, false, -1, {}, 0},
        {"hands 33 above", {-100, 50, 63}, {100, 50, 63}, {0, -1, 0}, {}, false, -1, {}, 0},
        {"hands 32.5 above", {-100, 50, 63.5f}, {100, 50, 63.5f}, {0, -1, 0}, {}, false, 1, {0, 33, 96}, 16384},
        {"hands 1 below", {-100, 50, 97}, {100, 50, 97}, {0, -1, 0}, {}, false, -1, {}, 0},
        {"just too short", {-17, 50, 80}, {17, 50, 80}, {0, -1, 0}, {}, false, -1, {}, 0},
        {"just long enough", {-17.5f, 50, 80}, {17.5f, 50, 80}, {0, -1, 0}, {}, false, 1, {0.5f, 33, 80}, 16384},
        {"along the move", {0, -100, 80}, {0, 100, 80}, {-1, 0, 0}, {}, false, -1, {}, 0},
        // Walking off the top: the grab line lies the reach - 1 = 39 back over the edge.
        {"back", {-100, 50, 0}, {100, 50, 0}, {0, 1, 0}, Down, false, 0, {0, 11, 16}, 16384},
        {"back, crouched", {-100, 50, 0}, {100, 50, 0}, {0, 1, 0}, Down, true, -1, {}, 0},
    };
    for (const FLedgeCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        Level->GeometrySet.Clear();
        FGeometryElement* Expected = Ledge(Case.P1, Case.P2, Case.Normal);
        Ledge({-100, 500, 80}, {100, 500, 80}, {0, -1, 0}); // far beyond the limit
        Rebuild();
        Pawn->MoveFlags = Case.bCrouched ? MoveFlag_IsCrouched : 0;
        float Limit = 100.0f;
        int32_t Side = 7;
        int32_t Yaw = 0;
        FVector Grab(1, 2, 3);
        FGeometryElement* Found =
            FindTraversalGeometryForPawn(*Level, FVector(-300, -300, -100), FVector(300, 300, 300), Case.Offset,
                                         FVector(0, 1, 0), Limit, *Pawn, Side, &Yaw, &Grab);
        if (Case.Side < 0)
        {
            EXPECT_EQ(Found, nullptr);
            EXPECT_EQ(Limit, 100.0f);
            EXPECT_EQ(Side, 7);
            EXPECT_EQ(Grab, FVector(1, 2, 3));
            continue;
        }
        EXPECT_EQ(Found, Expected);
        EXPECT_EQ(Side, Case.Side);
        EXPECT_NEAR(Yaw, Case.Yaw, 1);
        EXPECT_NEAR(Grab.X, Case.Grab.X, 1e-3f);
        EXPECT_NEAR(Grab.Y, Case.Grab.Y, 1e-3f);
        EXPECT_NEAR(Grab.Z, Case.Grab.Z, 1e-3f);
        EXPECT_NEAR(Limit, std::sqrt((Grab.X * Grab.X) + (Grab.Y * Grab.Y)), 1e-3f);
    }
}

TEST_F(GeometryQueriesTest, LedgeSearchPrefersTheFrontAtEqualDistanceAndSkipsExcludedLedges)
{
    APawn* Pawn = StandingPawn();
    ASSERT_NE(Pawn, nullptr);
    const FVector Down(0, 0, -80);
    // A front ledge 11 away (its line at 28, grab line at 11) and a back one
    // just as far (line at 50, reach 39).
    FGeometryElement* Front = Ledge({-100, 28, 0}, {100, 28, 0}, {0, -1, 0});
    FGeometryElement* Back = Ledge({-100, 50, 0}, {100, 50, 0}, {0, 1, 0});
    Rebuild();
    float Limit = 100.0f;
    int32_t Side = -1;
    EXPECT_EQ(FindTraversalGeometryForPawn(*Level, FVector(-300, -300, -100), FVector(300, 300, 300), Down,
                                           FVector(0, 1, 0), Limit, *Pawn, Side, nullptr, nullptr),
              Front);
    EXPECT_EQ(Side, 1);
    // Excluded, the front ledge leaves the back one; one unit nearer, the back wins anyway.
    Front->SetFlag(GEF_Excluded);
    Limit = 100.0f;
    EXPECT_EQ(FindTraversalGeometryForPawn(*Level, FVector(-300, -300, -100), FVector(300, 300, 300), Down,
                                           FVector(0, 1, 0), Limit, *Pawn, Side, nullptr, nullptr),
              Back);
    EXPECT_EQ(Side, 0);
    Front->ClearFlag(GEF_Excluded);
    Back->SetCurrentPoints({-100, 49, 0}, {100, 49, 0}, {-100, 59, 0});
    Limit = 100.0f;
    EXPECT_EQ(FindTraversalGeometryForPawn(*Level, FVector(-300, -300, -100), FVector(300, 300, 300), Down,
                                           FVector(0, 1, 0), Limit, *Pawn, Side, nullptr, nullptr),
              Back);
    EXPECT_NEAR(Limit, 10.0f, 1e-3f);
}
} // namespace
