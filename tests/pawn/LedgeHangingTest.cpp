// Hanging from a ledge: holding the hang pose, shimmying to the end margin,
// carrying over a join to a collinear element, turning an outer corner,
// finding a bar to cross onto, and refusing stale elements and short ledges.

#include "PawnTestSupport.h"

#include "engine/geometry/GeometryElement.h"
#include "engine/geometry/GeometrySet.h"
#include "pawn/core/PawnPhysics.h"
#include "pawn/movement/ClimbTypes.h"
#include "pawn/movement/LedgeHanging.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr float HangDistance = 20.0f;
constexpr float HangDrop = 90.0f;
constexpr float EndMargin = 40.0f; // the hang point stays 20 from either end

// A wall whose top edge runs along x 0 at z 200 from y -200 to y 200, the
// open side toward +x; the edge is split into two collinear ledge elements
// that join at y 0. At y 200 the wall turns back toward -x: a perpendicular
// ledge meets the edge there (an outer corner).
class LedgeHangingTest : public PawnTest
{
protected:
    void SetUp() override
    {
        PawnTest::SetUp();
        Info->LedgeHangDistance = HangDistance;
        Info->LedgeHangDrop = HangDrop;
        Info->LedgeEndMargin = EndMargin;
        Hash->AddBox(FVector(-200, -200, 0), FVector(0, 200, 200), 3);
        First = Add(GEK_Ledge, {0, -200, 200}, {0, 0, 200}, {10, -200, 200});
        Second = Add(GEK_Ledge, {0, 0, 200}, {0, 200, 200}, {10, 0, 200});
        Corner = Add(GEK_Ledge, {0, 200, 200}, {-200, 200, 200}, {0, 210, 200});
    }
    void TearDown() override
    {
        PawnTest::TearDown();
    }

    int32_t Add(int32_t Kind, const FVector& A, const FVector& B, const FVector& C)
    {
        FGeometrySet& Set = Level->GeometrySet;
        Set.Elements.AddItem(CreateGeometryElement(Kind, A, B, C));
        Set.RebuildPartition();
        return Set.Elements.Num() - 1;
    }

    // A spy hanging from the first element at the hang location of (0, Y, 200).
    APawn* Hang(float Y)
    {
        APawn* Pawn = SpawnPawn(true, HangDistance, Y, 200.0f - HangDrop - SpyStandHalf - 0.15f);
        Pawn->msPhysics.Physics = PawnPhysics::OnLedge;
        Pawn->msPosition.Rotation = FRotator(0, LedgeHangYaw(FVector(1, 0, 0)), 0);
        Pawn->iCurrentGE = First;
        Pawn->TargetElementId = -1;
        return Pawn;
    }

    int32_t First = -1, Second = -1, Corner = -1;
};

TEST_F(LedgeHangingTest, HangYawFacesTheWallAndIsAMultipleOfFour)
{
    const FVector Normals[] = {{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0.6f, -0.8f, 0}, {-0.28f, 0.96f, 0}};
    for (const FVector& N : Normals)
    {
        const int32_t Yaw = LedgeHangYaw(N);
        EXPECT_EQ(Yaw % 4, 0) << N.X << "," << N.Y;
        const float Exact = std::atan2(-N.Y, -N.X) * 10430.06f;
        EXPECT_LE(float(Yaw), Exact);
        EXPECT_GT(float(Yaw), Exact - 5.0f);
    }
    EXPECT_EQ(LedgeHangYaw(FVector(-1, 0, 0)), 0);
}

TEST_F(LedgeHangingTest, ShimmyMovesAlongTheLedgeAndStopsAtTheEndMargin)
{
    APawn* Pawn = Hang(-100.0f);
    const FVector Start = Pawn->msPosition.Location;
    // Facing the wall (-x), a positive input runs toward +y: here -100 runs toward -y.
    PhysHangingOnLedge(Pawn, 0.1f, FVector(-100, 0, 0));
    EXPECT_NEAR(Pawn->msPosition.Location.Y, Start.Y - 10.0f, 0.01f);
    EXPECT_NEAR(Pawn->msPosition.Location.X, HangDistance, 0.01f);
    EXPECT_NEAR(Pawn->msPhysics.Velocity.Y, -100.0f, 0.1f);
    EXPECT_EQ(Pawn->bAdjustingHang, 0);
    EXPECT_NE(Pawn->Controller->StateFlags & ControllerState_LedgeControlReady, 0u);

    // Toward the far end (y -200): it stops exactly 20 short of it.
    for (int32_t I = 0; I < 20; ++I)
        PhysHangingOnLedge(Pawn, 0.1f, FVector(-100, 0, 0));
    EXPECT_NEAR(Pawn->msPosition.Location.Y, -180.0f, 0.01f);
    PhysHangingOnLedge(Pawn, 0.1f, FVector(-100, 0, 0));
    EXPECT_NEAR(Pawn->msPosition.Location.Y, -180.0f, 0.01f);
    EXPECT_EQ(ControllerEvents(Pawn, u"NoGE"), 0);
}

TEST_F(LedgeHangingTest, TheJoinIsCrossedOntoTheNextElement)
{
    APawn* Pawn = Hang(-10.0f);
    // Toward +y, over the join at y 0.
    for (int32_t I = 0; I < 3; ++I)
        PhysHangingOnLedge(Pawn, 0.1f, FVector(100, 0, 0));
    EXPECT_NEAR(Pawn->msPosition.Location.Y, 20.0f, 0.01f);
    EXPECT_EQ(Pawn->iCurrentGE, Second);
    EXPECT_EQ(Pawn->iPreviousGE, First);
    EXPECT_GE(ControllerEvents(Pawn, u"SendGEToServer"), 1);
}

TEST_F(LedgeHangingTest, AnOuterCornerIsTakenAtTheEnd)
{
    APawn* Pawn = Hang(150.0f);
    Pawn->iCurrentGE = Second;
    for (int32_t I = 0; I < 10 && Pawn->iCurrentGE == Second; ++I)
        PhysHangingOnLedge(Pawn, 0.1f, FVector(100, 0, 0));
    EXPECT_EQ(Pawn->iCurrentGE, Corner);
    EXPECT_EQ(Pawn->TargetElementId, Corner);
    EXPECT_NEAR(Pawn->msPosition.Location.Y, 180.0f, 0.01f);
}

TEST_F(LedgeHangingTest, ABarCrossingTheLedgeBecomesTheTransferTarget)
{
    const int32_t Bar = Add(GEK_HandOverHand, {-5, -60, 200}, {150, -60, 200}, {-5, -50, 200});
    APawn* Pawn = Hang(-40.0f);
    // Moving toward -y, the bar 20 away lies ahead within reach.
    PhysHangingOnLedge(Pawn, 0.05f, FVector(-100, 0, 0));
    EXPECT_EQ(Pawn->TargetElementId, Bar);
    EXPECT_EQ(Pawn->Controller->TransferKind, LedgeTransfer_Bar);

    // The approach carries it at 140 a second to the bar, then onto it.
    const float Y0 = Pawn->msPosition.Location.Y;
    PhysHangingOnLedge(Pawn, 0.05f, FVector());
    EXPECT_NEAR(Pawn->msPosition.Location.Y, Y0 - 7.0f, 0.01f);
    for (int32_t I = 0; I < 20 && Pawn->iCurrentGE != Bar; ++I)
        PhysHangingOnLedge(Pawn, 0.05f, FVector());
    EXPECT_EQ(Pawn->iCurrentGE, Bar);
    EXPECT_NEAR(Pawn->msPosition.Location.Y, -60.0f, 0.5f);

    // A bar behind the pawn, or moving away from it, is not taken.
    APawn* Other = Hang(-20.0f);
    PhysHangingOnLedge(Other, 0.05f, FVector(100, 0, 0));
    EXPECT_EQ(Other->TargetElementId, -1);
}

TEST_F(LedgeHangingTest, StaleElementsAndShortLedgesMoveNothing)
{
    APawn* Pawn = Hang(-100.0f);
    const FVector Start = Pawn->msPosition.Location;
    for (int32_t Bad : {-1, 999})
    {
        Pawn->iCurrentGE = Bad;
        PhysHangingOnLedge(Pawn, 0.1f, FVector(-100, 0, 0));
        EXPECT_EQ(Pawn->msPosition.Location, Start);
        EXPECT_TRUE(LedgeInputFromAcceleration(Pawn, FVector(0, 50, 0)).IsNullVector());
    }

    // A ledge no longer than twice the margin cannot be held.
    const int32_t Short = Add(GEK_Ledge, {0, -40, 200}, {0, -10, 200}, {10, -40, 200});
    Pawn->iCurrentGE = Short;
    PhysHangingOnLedge(Pawn, 0.1f, FVector(100, 0, 0));
    EXPECT_EQ(Pawn->msPosition.Location, Start);
    EXPECT_EQ(ControllerEvents(Pawn, u"NoGE"), 1);
}

TEST_F(LedgeHangingTest, ReplayedAccelerationBecomesTheShimmyInput)
{
    APawn* Pawn = Hang(-100.0f);
    EXPECT_NEAR(LedgeInputFromAcceleration(Pawn, FVector(0, 50, 0)).X, 50.0f, 1e-4f);
    EXPECT_NEAR(LedgeInputFromAcceleration(Pawn, FVector(30, 0, 0)).X, 0.0f, 1e-4f);
    // Through the move replay: a -y acceleration runs toward -y.
    const float Y0 = Pawn->msPosition.Location.Y;
    PerformMove(Pawn, 0.1f, FVector(0, -100, 0), false);
    EXPECT_NEAR(Pawn->msPosition.Location.Y, Y0 - 10.0f, 0.01f);
}

TEST_F(LedgeHangingTest, AWallBelowTheLedgeIsFound)
{
    APawn* Pawn = Hang(-100.0f);
    EXPECT_TRUE(IsWallBelowLedge(FVector(0, -200, 200), FVector(0, 0, 200), Pawn, FVector(1, 0, 0),
                                 FVector(0, -100, 200)));
    // A ledge out in the open, 300 from any wall.
    EXPECT_FALSE(IsWallBelowLedge(FVector(300, -200, 200), FVector(300, 0, 200), Pawn, FVector(1, 0, 0),
                                  FVector(300, -100, 200)));
}
} // namespace

namespace
{
TEST_F(LedgeHangingTest, AVerticalPipeInFrontIsReachedByTheFirstFreeRoute)
{
    // In front of the ledge line (8 out), its top 10 below the ledge.
    const int32_t Pipe = Add(GEK_Pipe, {8, -60, 0}, {8, -60, 190}, {18, -60, 0});
    APawn* Pawn = Hang(-40.0f);
    PhysHangingOnLedge(Pawn, 0.05f, FVector(-100, 0, 0));
    EXPECT_EQ(Pawn->TargetElementId, Pipe);
    EXPECT_EQ(Pawn->Controller->TransferKind, LedgeTransfer_PipeRouteA);
    for (int32_t I = 0; I < 20 && Pawn->iCurrentGE != Pipe; ++I)
        PhysHangingOnLedge(Pawn, 0.05f, FVector());
    EXPECT_EQ(Pawn->iCurrentGE, Pipe);
    EXPECT_NEAR(Pawn->msPosition.Location.Y, -60.0f, 0.5f);

    // A pipe whose top lies more than 40 below the ledge is out of reach.
    APawn* Other = Hang(100.0f);
    Add(GEK_Pipe, {8, 80, 0}, {8, 80, 150}, {18, 80, 0});
    PhysHangingOnLedge(Other, 0.05f, FVector(-100, 0, 0));
    EXPECT_EQ(Other->TargetElementId, -1);
}

TEST_F(LedgeHangingTest, APipeBehindTheLedgeIsTakenDirectlyOnlyOnRequest)
{
    // 8 behind the ledge line, rising 60 above it, reaching down to 0.
    const int32_t Pipe = Add(GEK_Pipe, {-8, -105, 0}, {-8, -105, 260}, {-18, -105, 0});
    APawn* Pawn = Hang(-100.0f);
    PhysHangingOnLedge(Pawn, 0.05f, FVector());
    EXPECT_EQ(Pawn->TargetElementId, -1);
    Pawn->Controller->MoveInputFlags = ClimbInput_Up;
    PhysHangingOnLedge(Pawn, 0.05f, FVector());
    EXPECT_EQ(Pawn->TargetElementId, Pipe);
    EXPECT_EQ(Pawn->Controller->TransferKind, LedgeTransfer_PipeDirect);
}

TEST_F(LedgeHangingTest, ThePipeRouteNeedsAFreeSweepToTheApproach)
{
    APawn* Pawn = Hang(-100.0f);
    const FVector L = Pawn->msPosition.Location;
    EXPECT_EQ(FindLedgeToPipeRoute(Pawn, L + FVector(0, -20, 0), FVector(1, 0, 0), false), LedgeTransfer_PipeRouteA);
    // Into the wall: blocked.
    EXPECT_EQ(FindLedgeToPipeRoute(Pawn, L + FVector(-60, 0, 0), FVector(1, 0, 0), false), LedgeTransfer_None);
}
} // namespace
