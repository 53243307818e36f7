// The ledge queries of walking pawns over ledge elements built in code.

#include "WorldTestSupport.h"

#include "engine/geometry/GeometryElement.h"
#include "engine/geometry/GeometrySet.h"
#include "engine/level/LedgeQueries.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
class LedgeQueryTest : public WorldTest
{
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        Pawn = SpawnPawn(FVector(0, 0, 0));
        ASSERT_NE(Pawn, nullptr);
        Tuning.EndMargin = 10.0f;
        Tuning.HangInset = 20.0f;
        Tuning.LowHangInset = 10.0f;
        Tuning.DropHeight = 0.0f;
        Tuning.DropInset = 30.0f;
    }

    // A ledge from P1 to P2 whose open side lies along Normal.
    FGeometryElement* Ledge(const FVector& P1, const FVector& P2, const FVector& Normal, bool FromBelow = false)
    {
        Owned.emplace_back(CreateGeometryElement(GEK_Ledge, P1, P2, P1 + Normal * 10.0f));
        if (FromBelow)
            Owned.back()->SetFlag(GEF_Excluded);
        Elements.AddItem(Owned.back().get());
        return Owned.back().get();
    }

    APawn* Pawn = nullptr;
    FLedgeTuning Tuning;
    std::vector<std::unique_ptr<FGeometryElement>> Owned;
    TArray<FGeometryElement*> Elements;
};

TEST_F(LedgeQueryTest, LedgeAheadFindsTheNearestFacingLedge)
{
    Ledge({-100, 80, 63}, {100, 80, 63}, {0, -1, 0}); // 33 below the probe: too low
    Ledge({-100, 70, 97}, {100, 70, 97}, {0, 1, 0});  // seen from behind
    Ledge({5, 40, 80}, {200, 40, 80}, {0, -1, 0});    // its nearest point is an end
    FGeometryElement* First = Ledge({-100, 50, 80}, {100, 50, 80}, {0, -1, 0});
    Ledge({-100, 50, 80}, {100, 50, 80}, {0, -1, 0}); // as near: the first stays
    float Distance = 100.0f;
    int32_t Yaw = 0;
    EXPECT_EQ(FindLedgeAhead(Elements, Tuning, FVector(), Pawn, FVector(0, 1, 0), Distance, &Yaw), First);
    EXPECT_NEAR(Distance, 50.0f, 1e-3f);
    EXPECT_NEAR(Yaw, 16384, 1); // facing the wall (angles truncate to whole units)
    // Walking away finds nothing and writes nothing.
    Distance = 100.0f;
    EXPECT_EQ(FindLedgeAhead(Elements, Tuning, FVector(), Pawn, FVector(0, -1, 0), Distance, &Yaw), nullptr);
    EXPECT_EQ(Distance, 100.0f);
}

TEST_F(LedgeQueryTest, GrabLedgePrefersAHighLedge)
{
    Ledge({-100, 30, 100}, {100, 30, 100}, {0, -1, 0}, true); // low and nearer
    FGeometryElement* High = Ledge({-100, 60, 150}, {100, 60, 150}, {0, -1, 0}, true);
    Ledge({-10, 20, 150}, {11, 20, 150}, {0, -1, 0}, true); // 2 x margin + 1 long: too short
    uint8_t Construction = 9, IsHigh = 9;
    int32_t Yaw = 0;
    FVector Point;
    EXPECT_EQ(
        FindGrabLedge(Elements, Tuning, Pawn, FVector(0, 1, 0), 400.0f, FVector(), Construction, IsHigh, Yaw, Point),
        High);
    EXPECT_EQ(IsHigh, 1);
    EXPECT_EQ(Construction, 1); // the straight construction, in front of the edge by the hang inset
    EXPECT_NEAR(Yaw, 16384, 1);
    EXPECT_NEAR(Point.Y, 40.0f, 1e-3f);
    // A reach of 300 or less never builds the point straight.
    EXPECT_EQ(
        FindGrabLedge(Elements, Tuning, Pawn, FVector(0, 1, 0), 300.0f, FVector(), Construction, IsHigh, Yaw, Point),
        High);
    EXPECT_EQ(Construction, 0);
    EXPECT_NEAR(Point.Y, 50.0f, 1e-3f);
}

TEST_F(LedgeQueryTest, DropLedgeUndirectedAndDirected)
{
    FGeometryElement* Edge = Ledge({-100, 50, 0}, {100, 50, 0}, {0, 1, 0});
    Ledge({-100, 150, 0}, {100, 150, 0}, {0, 1, 0}); // 100 or more away: never in undirected mode
    float Reach = 200.0f;
    int32_t Along = -1, Yaw = 0;
    uint8_t Behind = 9, Inset = 9;
    FVector Point;
    EXPECT_EQ(FindDropLedge(Elements, Tuning, FVector(), Pawn, FVector(0, 1, 0), Reach, Along, 0, Behind, Inset, &Yaw,
                            &Point),
              Edge);
    EXPECT_NEAR(Reach, 43.2f, 1e-3f);
    EXPECT_EQ(Along, 1);
    EXPECT_EQ(Inset, 0);
    EXPECT_EQ(Behind, 0);
    EXPECT_NEAR(Yaw, 16384, 1);
    // Facing the other way, the edge lies behind.
    Reach = 200.0f;
    EXPECT_EQ(FindDropLedge(Elements, Tuning, FVector(), Pawn, FVector(0, -1, 0), Reach, Along, 0, Behind, Inset, &Yaw,
                            &Point),
              Edge);
    EXPECT_EQ(Behind, 1);

    // Directed: the inset point, nearer than the edge point, wins.
    Reach = 200.0f;
    EXPECT_EQ(FindDropLedge(Elements, Tuning, FVector(), Pawn, FVector(0, 1, 0), Reach, Along, 1, Behind, Inset, &Yaw,
                            &Point),
              Edge);
    EXPECT_EQ(Inset, 1);
    EXPECT_EQ(Behind, 0);
    EXPECT_NEAR(Reach, 20.2f, 1e-3f);
    EXPECT_NEAR(Point.Y, 20.2f, 1e-3f);
    // A move along the edge never crosses its plane: nothing is found, nothing fails.
    Reach = 200.0f;
    EXPECT_EQ(FindDropLedge(Elements, Tuning, FVector(), Pawn, FVector(1, 0, 0), Reach, Along, 1, Behind, Inset, &Yaw,
                            &Point),
              nullptr);
}

TEST_F(LedgeQueryTest, FlagQueryByCombinedIndex)
{
    FGeometrySet Set;
    Set.Elements.AddItem(CreateGeometryElement(GEK_Ledge, {0, 0, 0}, {100, 0, 0}, {0, 10, 0}));
    Set.ExtraElements.AddItem(CreateGeometryElement(GEK_Ladder, {0, 0, 0}, {0, 0, 100}, {10, 0, 0}));
    Set.ExtraElements[0]->SetFlag(GEF_Flag08);
    EXPECT_EQ(GetGeometryElementFlagB(Set, 0), 0);
    EXPECT_EQ(GetGeometryElementFlagB(Set, 1), 1);
    EXPECT_EQ(GetGeometryElementFlagB(Set, 2), 0);
    EXPECT_EQ(GetGeometryElementFlagB(Set, -1), 0);
}
} // namespace
