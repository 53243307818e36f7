// One climbing course built in code, walked part by part: a spy falling at
// a wall catches its ledge, shimmies over the join of two ledge elements,
// turns the outer corner at one end and the inner corner at the other (only
// with room beside it), climbs down from a fence's top ledge onto the fence
// and half-turns over it, climbs a ladder out onto a platform and steps off
// another at its bottom; a falling spy catches that ladder on a rung.

#include "ClimbTestSupport.h"

#include "engine/actor/InfoActors.h"
#include "engine/geometry/GeometryElement.h"
#include "pawn/core/PawnPhysics.h"
#include "pawn/movement/ClimbTypes.h"
#include "pawn/movement/FallCatch.h"
#include "pawn/movement/Falling.h"
#include "pawn/movement/FenceClimbing.h"
#include "pawn/movement/LadderClimbing.h"
#include "pawn/movement/LedgeHanging.h"

#include <gtest/gtest.h>

namespace
{
constexpr float HangDistance = 20.0f;
constexpr float HangDrop = 90.0f;
constexpr float LadderHang = 30.0f;
constexpr float WallTop = 300.0f;
// The hanging spy's location height: the hang point 90 below the ledge.
constexpr float HangZ = WallTop - HangDrop;

// The course, its floor at z 0:
// - a wall x 0..200, y -200..200, 300 high, climbed from -x: its top edge is
//   two collinear ledges joining at y 0; at y -200 the edge turns back along
//   the wall's side (an outer corner); at y 200 a shelf juts out toward -x
//   above the hanging body's height, its edge a perpendicular ledge (an
//   inner corner);
// - a fence x 0..10, y -700..-400, 300 high, of climbable material, its top
//   a fence top, its first 120 also a ledge;
// - a platform x 400..600 256 high with a ladder of four rungs up its -x face;
// - a free-standing ladder at x 800, 384 high, climbed from -x.
class ClimbingCourseTest : public ClimbTest
{
protected:
    void SetUp() override
    {
        ClimbTest::SetUp();
        Info->LedgeHangDistance = HangDistance;
        Info->LedgeHangDrop = HangDrop;
        Info->LedgeEndMargin = 40.0f; // the hang point stays 20 from either end
        Info->LadderHangDistance = LadderHang;
        Info->FenceHangDistance = 30.0f;
        Info->FenceTopOffset = 60.0f;
        Info->FenceLedgeOffset = 70.0f;

        Hash->AddBox(FVector(-2000, -2000, -100), FVector(2000, 2000, 0), 3);
        Hash->AddBox(FVector(0, -200, 0), FVector(200, 200, WallTop), 3, PlainMaterial);
        Hash->AddBox(FVector(-200, 200, WallTop - 20.0f), FVector(0, 240, WallTop), 3, PlainMaterial);
        LedgeA = Add(GEK_Ledge, {0, -200, WallTop}, {0, 0, WallTop}, {-10, -200, WallTop});
        LedgeB = Add(GEK_Ledge, {0, 0, WallTop}, {0, 200, WallTop}, {-10, 0, WallTop});
        Outer = Add(GEK_Ledge, {0, -200, WallTop}, {200, -200, WallTop}, {0, -210, WallTop});
        Inner = Add(GEK_Ledge, {0, 200, WallTop}, {-200, 200, WallTop}, {0, 190, WallTop});

        Hash->AddBox(FVector(0, -700, 0), FVector(10, -400, WallTop), 3, FenceMaterial);
        FenceLedge = Add(GEK_Ledge, {0, -700, WallTop}, {0, -580, WallTop}, {-10, -700, WallTop});
        FenceTop = Add(GEK_Fence, {0, -700, WallTop}, {0, -400, WallTop}, {-10, -700, WallTop});

        Hash->AddBox(FVector(400, -200, 0), FVector(600, 200, 256), 3, PlainMaterial);
        LadderUp = Add(GEK_Ladder, {400, 0, 0}, {400, 0, 256}, {390, 0, 0});
        LadderDown = Add(GEK_Ladder, {800, 0, 0}, {800, 0, 384}, {790, 0, 0});
    }

    // A spy hanging from Element at the hang location of (0, Y, 300), facing +x.
    APawn* Hanging(int32_t Element, float Y)
    {
        APawn* Pawn = SpawnPawn(true, -HangDistance, Y);
        Pawn->msPosition.Location = FVector(-HangDistance, Y, HangZ);
        Pawn->msPosition.Rotation = FRotator(0, LedgeHangYaw(FVector(-1, 0, 0)), 0);
        Pawn->msPhysics.Physics = PawnPhysics::OnLedge;
        Pawn->iCurrentGE = Element;
        Pawn->TargetElementId = -1;
        return Pawn;
    }

    // A spy on a ladder at X (climbed from -x) with its feet Height above the floor.
    APawn* OnLadder(int32_t Ladder, float X, float Height)
    {
        APawn* Pawn = SpawnPawn(true, X - LadderHang, 0, Height - 0.15f);
        Pawn->msPosition.Location.Z = SpyStandHalf + Height;
        Pawn->msPosition.Rotation = FRotator(0, 0, 0);
        Pawn->msPhysics.Physics = PawnPhysics::OnLadder;
        Pawn->iCurrentGE = Ladder;
        Pawn->LadderTargetRung = -1;
        return Pawn;
    }

    // A spy falling at Location with vertical speed VZ, facing +x, ready for catches.
    APawn* Falling(const FVector& Location, float VZ)
    {
        APawn* Pawn = SpawnPawn(true, Location.X, Location.Y);
        Pawn->msPosition.Location = Location;
        Pawn->msPosition.Rotation = FRotator(0, 0, 0);
        Pawn->msPhysics.Physics = PawnPhysics::Falling;
        Pawn->msPhysics.Velocity = FVector(0, 0, VZ);
        Pawn->PawnFlags |= PawnFlag_AutoGrabAllowed;
        Pawn->WeaponLoaded = 1;
        Pawn->FallReferenceLocation = Location + FVector(0, 0, 400.0f);
        Pawn->Controller->LeaveHeight = 1e10f;
        Pawn->Controller->GrabRefElementId = -1;
        return Pawn;
    }

    // Steps the ledge physics with a shimmy input until an action starts (at most Steps).
    void Shimmy(APawn* Pawn, float Input, int32_t Steps)
    {
        for (int32_t I = 0; I < Steps && Actions(Pawn).empty(); ++I)
            PhysHangingOnLedge(Pawn, 0.1f, FVector(Input, 0, 0));
    }

    int32_t LedgeA = -1, LedgeB = -1, Outer = -1, Inner = -1;
    int32_t FenceLedge = -1, FenceTop = -1, LadderUp = -1, LadderDown = -1;
};

TEST_F(ClimbingCourseTest, AFallingSpyCatchesTheWallLedgeAndShimmiesOverTheJoin)
{
    // The step from 8 above the hang point passes it.
    APawn* Pawn = Falling(FVector(-HangDistance, -60, HangZ + 8.0f), -300.0f);
    PhysFalling(Pawn, 0.05f);
    EXPECT_EQ(LastAction(Pawn), 27);
    EXPECT_EQ(LastState(Pawn), FName(u"SpyGrabLedge"));
    ASSERT_EQ(Pawn->iCurrentGE, LedgeA);

    // The grab leaves the spy hanging; toward +y (a negative input, facing
    // +x) it crosses the join at y 0.
    Pawn->msPhysics.Physics = PawnPhysics::OnLedge;
    Pawn->TargetElementId = -1;
    for (int32_t I = 0; I < 10; ++I)
        PhysHangingOnLedge(Pawn, 0.1f, FVector(-100, 0, 0));
    EXPECT_EQ(Pawn->iCurrentGE, LedgeB);
    EXPECT_EQ(Pawn->iPreviousGE, LedgeA);
    EXPECT_NEAR(Pawn->msPosition.Location.Y, 40.0f, 0.5f);
    EXPECT_NEAR(Pawn->msPosition.Location.X, -HangDistance, 0.01f);
    EXPECT_NEAR(Pawn->msPosition.Location.Z, HangZ, 0.5f);
    EXPECT_EQ(Pawn->msPosition.Rotation.Yaw % 4, 0);
}

TEST_F(ClimbingCourseTest, BothEndsTurnTheirCorners)
{
    // Toward -y (a positive input) the edge turns back along the wall's
    // side: an outer corner.
    APawn* Left = Hanging(LedgeA, -150.0f);
    Shimmy(Left, 100.0f, 10);
    EXPECT_EQ(LastAction(Left), 33);
    EXPECT_EQ(LastState(Left), FName(u"SpyLedgeCorner"));
    EXPECT_EQ(Left->iCurrentGE, Outer);
    EXPECT_EQ(Left->TargetElementId, Outer);
    EXPECT_NEAR(Left->msPosition.Location.Y, -180.0f, 0.01f);

    // Toward +y the shelf's edge meets it: an inner corner, with room
    // beside the end for the body below the shelf.
    APawn* Right = Hanging(LedgeB, 150.0f);
    Shimmy(Right, -100.0f, 10);
    EXPECT_EQ(LastAction(Right), 35);
    EXPECT_EQ(LastState(Right), FName(u"SpyLedgeCorner"));
    EXPECT_EQ(Right->iCurrentGE, Inner);
    EXPECT_EQ(Right->iPreviousGE, LedgeB);
}

TEST_F(ClimbingCourseTest, AnInnerCornerWithoutRoomBesideItIsNotTurned)
{
    // A post beside the end, where the body would swing round.
    Hash->AddBox(FVector(-30, 205, 100), FVector(-10, 240, 250), 3, PlainMaterial);
    APawn* Pawn = Hanging(LedgeB, 150.0f);
    Shimmy(Pawn, -100.0f, 10);
    EXPECT_TRUE(Actions(Pawn).empty());
    EXPECT_EQ(Pawn->iCurrentGE, LedgeB);
    EXPECT_NEAR(Pawn->msPosition.Location.Y, 180.0f, 0.01f);
}

TEST_F(ClimbingCourseTest, ASpyDropsFromTheLedgeOntoTheFenceAndHalfTurnsOverIt)
{
    APawn* Pawn = Hanging(FenceLedge, -650.0f);
    PhysHangingOnLedge(Pawn, 0.1f, FVector());
    EXPECT_TRUE(Actions(Pawn).empty());
    Pawn->Controller->MoveInputFlags = ClimbInput_Down;
    PhysHangingOnLedge(Pawn, 0.1f, FVector());
    EXPECT_EQ(LastAction(Pawn), 123);
    EXPECT_EQ(LastState(Pawn), FName(u"SpyLedge_To_Fence"));

    // On the fence below its top, away from the ledge, climbing up finds the
    // way over it.
    APawn* Climber = SpawnPawn(true, -30.0f, -450.0f);
    Climber->msPosition.Location.Z = 232.0f;
    Climber->msPosition.Rotation = FRotator(0, 0, 0);
    Climber->msPhysics.Physics = PawnPhysics::OnFence;
    Climber->TargetElementId = -1;
    PhysOnFence(Climber, 0.1f, FVector(0, 0, 20));
    EXPECT_EQ(Climber->Controller->TransferKind, FenceTransfer_HalfTurn);
    EXPECT_EQ(Climber->TargetElementId, FenceTop);
    for (int32_t I = 0; I < 10 && Actions(Climber).empty(); ++I)
        PhysOnFence(Climber, 0.1f, FVector());
    EXPECT_EQ(LastAction(Climber), 117);
    EXPECT_EQ(LastState(Climber), FName(u"SpyOnFenceHalfTurn"));
}

TEST_F(ClimbingCourseTest, ALadderIsClimbedOutAtTheTopAndAnotherSteppedOffAtTheBottom)
{
    // Up the platform's ladder: rung by rung until the head nears the top,
    // where the way out over it is clear.
    APawn* Up = OnLadder(LadderUp, 400.0f, 64.0f);
    for (int32_t I = 0; I < 40 && Actions(Up).empty(); ++I)
        PhysOnLadder(Up, 0.1f, FVector(0, 0, 180));
    EXPECT_EQ(LastAction(Up), 189);
    EXPECT_EQ(LastState(Up), FName(u"OnLadder_ToPlateform"));
    EXPECT_LE(Up->msPosition.Location.Z + SpyStandHalf, 256.0f - 12.0f + 0.01f);
    EXPECT_NEAR(Up->msPosition.Location.X, 400.0f - LadderHang, 0.01f);

    // Down the free-standing ladder: the feet stop 12 above the floor and
    // pressing on steps off onto it.
    APawn* Down = OnLadder(LadderDown, 800.0f, 128.0f);
    for (int32_t I = 0; I < 40 && Actions(Down).empty(); ++I)
        PhysOnLadder(Down, 0.1f, FVector(0, 0, -180));
    EXPECT_EQ(LastAction(Down), 297);
    EXPECT_EQ(LastState(Down), FName(u"SpyWalking"));
    EXPECT_GE(Down->msPosition.Location.Z - SpyStandHalf, 12.0f - 0.01f);
}

TEST_F(ClimbingCourseTest, AFallingSpyCatchesTheLadderOnARung)
{
    // 10 above the fourth rung's hold height, falling slowly.
    APawn* Pawn = Falling(FVector(800.0f - LadderHang, 0, SpyStandHalf + 0.15f + 256.0f + 10.0f), -50.0f);
    SearchFallCatch(Pawn, Pawn->msPosition.Location);
    EXPECT_EQ(LastAction(Pawn), 185);
    EXPECT_EQ(LastState(Pawn), FName(u"GrabLadder_FromFall"));
    EXPECT_EQ(Pawn->iCurrentGE, LadderDown);
}
} // namespace
