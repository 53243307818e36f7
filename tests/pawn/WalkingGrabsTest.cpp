// The walking step's element checks: a spy on a beam 12 thick is pushed off
// toward the nearer side, one just beyond a ledge edge only past a unit, one
// standing by a low bar is pushed away from it; a spy walking at a ladder or
// a vertical pipe beside it grabs it (not a ladder it let go of less than
// half a second ago), and a mercenary with the wrong weapon grabs nothing.
// A pawn at a ladder's top or at a vertical pipe reaching down from the
// ledge it walks on is sent walking to the point its climb down starts from;
// where only a crouched body fits out of the ladder's top it crouches first.

#include "ClimbTestSupport.h"

#include "engine/actor/InfoActors.h"
#include "engine/geometry/GeometryElement.h"
#include "pawn/movement/WalkingGrabs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{
class WalkingGrabsTest : public ClimbTest
{
protected:
    void SetUp() override
    {
        ClimbTest::SetUp();
        Info->LadderHangDistance = 30.0f;
        Info->PipeVHangDistance = 25.0f;
        Info->LadderTopApproach = 40.0f;
        Info->PipeLedgeOffset = 40.0f;
        Info->PipeVLedgeReach = -4.0f;
        // A beam 12 thick and 300 high standing on nothing, its two top edges ledges.
        Hash->AddBox(FVector(-6, -200, 0), FVector(6, 200, 300), 3);
        Add(GEK_Ledge, {-6, -200, 300}, {-6, 200, 300}, {-16, -200, 300});
        Add(GEK_Ledge, {6, 200, 300}, {6, -200, 300}, {16, 200, 300});
        // A platform 100 high whose +x edge is a ledge.
        Hash->AddBox(FVector(-200, 1000, 0), FVector(0, 1400, 100), 3);
        Add(GEK_Ledge, {0, 1000, 100}, {0, 1400, 100}, {10, 1000, 100});
        // A floor with a bar 10 above it, a ladder and a vertical pipe.
        Hash->AddBox(FVector(-500, 2000, -100), FVector(500, 4000, 0), 3);
        Add(GEK_HandOverHand, {0, 2000, 10}, {0, 2400, 10}, {-10, 2000, 10});
        Ladder = Add(GEK_Ladder, {100, 3000, 0}, {100, 3000, 300}, {90, 3000, 0});
        Pipe = Add(GEK_Pipe, {100, 3500, 0}, {100, 3500, 300}, {90, 3500, 0});
        // A platform 200 high: a ladder down its +x face, and further along a
        // vertical pipe reaching down from its edge, a ledge 2 inside.
        Hash->AddBox(FVector(-300, 5000, 0), FVector(0, 6400, 200), 3);
        TopLadder = Add(GEK_Ladder, {2, 5200, 0}, {2, 5200, 200}, {12, 5200, 0});
        Add(GEK_Ledge, {-2, 5800, 200}, {-2, 6400, 200}, {8, 5800, 200});
        LedgePipe = Add(GEK_Pipe, {2, 6100, 0}, {2, 6100, 210}, {12, 6100, 0});
    }

    APawn* Standing(float X, float Y, float FloorZ, bool bSpy = true)
    {
        APawn* Pawn = SpawnPawn(bSpy, X, Y, FloorZ);
        Pawn->msPosition.Rotation = FRotator(0, 0, 0);
        Pawn->PawnFlags |= PawnFlag_AutoGrabAllowed;
        Pawn->WeaponLoaded = 1;
        Pawn->DesiredVelocity = FVector(100, 0, 0);
        return Pawn;
    }

    int32_t Ladder = -1, Pipe = -1, TopLadder = -1, LedgePipe = -1;
};

TEST_F(WalkingGrabsTest, EdgesAndLowBarsPushThePawnOff)
{
    const struct
    {
        float X, Y, FloorZ, Pushed;
    } Cases[] = {
        {2.0f, 0.0f, 300.0f, 10.0f},   // the beam: toward its nearer side
        {-2.0f, 100.0f, 300.0f, -10.0f},
        {0.5f, 1200.0f, 100.0f, 0.0f}, // half a unit beyond the edge stays
        {1.5f, 1300.0f, 100.0f, 10.0f},
        {10.0f, 2200.0f, 0.0f, 10.0f}, // by the low bar: away from it
    };
    for (const auto& C : Cases)
    {
        APawn* Pawn = Standing(C.X, C.Y, C.FloorZ);
        Pawn->PawnFlags &= ~PawnFlag_AutoGrabAllowed;
        WalkingElementChecks(Pawn, 0.05f);
        EXPECT_NEAR(Pawn->msPosition.Location.X, C.X + C.Pushed, 0.01f) << C.X << "," << C.Y;
        Hash->RemoveActor(Pawn);
    }
}

TEST_F(WalkingGrabsTest, ASpyWalkingAtALadderOrAPipeGrabsIt)
{
    APawn* Climber = Standing(80.0f, 3000.0f, 0.0f);
    WalkingElementChecks(Climber, 0.05f);
    EXPECT_EQ(Climber->iCurrentGE, Ladder);
    EXPECT_EQ(LastAction(Climber), 184);
    EXPECT_EQ(LastState(Climber), FName(u"GrabLadder_FromWalk"));

    APawn* Piper = Standing(70.0f, 3500.0f, 0.0f);
    WalkingElementChecks(Piper, 0.05f);
    EXPECT_EQ(Piper->iCurrentGE, Pipe);
    EXPECT_EQ(LastAction(Piper), 52);
    EXPECT_EQ(LastState(Piper), FName(u"SpyGrabPipeV"));

    // Walking away from it grabs nothing.
    Hash->RemoveActor(Climber);
    APawn* Away = Standing(80.0f, 3000.0f, 0.0f);
    Away->DesiredVelocity = FVector(-100, 0, 0);
    WalkingElementChecks(Away, 0.05f);
    EXPECT_TRUE(Actions(Away).empty());
}

TEST_F(WalkingGrabsTest, ALadderLetGoOfWaitsHalfASecond)
{
    APawn* Pawn = Standing(80.0f, 3000.0f, 0.0f);
    Pawn->ReleasedElementId = Ladder;
    Pawn->ReleasedElementTime = Pawn->LevelTimeSeconds();
    WalkingElementChecks(Pawn, 0.05f);
    EXPECT_TRUE(Actions(Pawn).empty());
    Info->TimeSeconds += 0.6f;
    WalkingElementChecks(Pawn, 0.05f);
    EXPECT_EQ(Pawn->ReleasedElementId, -1);
    EXPECT_EQ(LastAction(Pawn), 184);
}

TEST_F(WalkingGrabsTest, AMercenaryGrabsLaddersOnlyWithItsWeaponReady)
{
    for (const uint8_t Weapon : {uint8_t(1), uint8_t(3)})
    {
        APawn* Pawn = Standing(70.0f, 3500.0f, 0.0f, false);
        Pawn->WeaponLoaded = Weapon;
        WalkingElementChecks(Pawn, 0.05f);
        EXPECT_TRUE(Actions(Pawn).empty()) << int(Weapon); // the pipe is a spy's
        Hash->RemoveActor(Pawn);
    }
    APawn* Merc = Standing(80.0f, 3000.0f, 0.0f, false);
    Merc->WeaponLoaded = 3;
    WalkingElementChecks(Merc, 0.05f);
    EXPECT_EQ(LastAction(Merc), 184);
}
TEST_F(WalkingGrabsTest, AtALadderTopOrAPipeBelowTheLedgeThePawnWalksToTheClimbDown)
{
    const struct
    {
        const char* Name;
        bool bSpy;
        float X, Y, FloorZ;
        int32_t* Element;
        uint8_t MoveType;       // 0: no walk-to
        FVector Destination;
        int32_t Yaw;
    } Cases[] = {
        // The ladder's top at the feet: 40 back from it, facing the way down.
        {"ladder top", true, -30.0f, 5200.0f, 200.0f, &TopLadder, 2, {-38.0f, 5200.0f, 244.0f}, 0},
        {"ladder top, mercenary", false, -30.0f, 5200.0f, 200.0f, &TopLadder, 2, {-38.0f, 5200.0f, 246.0f}, 0},
        // Its top 30 below the feet is no ladder top to walk to.
        {"ladder top too low", true, -30.0f, 5200.0f, 230.0f, &TopLadder, 0, {}, 0},
        // The pipe: along the ledge away from it, 2 above the ledge's height,
        // turned to the ledge's outward side, facing along the ledge; the
        // top test finds room beside the pipe on the first side (kind 3).
        {"pipe from the ledge", true, -20.0f, 6100.0f, 200.0f, &LedgePipe, 3, {-4.0f, 6140.0f, 246.0f}, 49152},
    };
    for (const auto& C : Cases)
    {
        APawn* Pawn = Standing(C.X, C.Y, C.FloorZ, C.bSpy);
        if (!C.bSpy)
            Pawn->WeaponLoaded = 3;
        AController* Ctrl = Pawn->Controller;
        Ctrl->WalkToTarget = Pawn; // a stale base the walk-to clears
        WalkingElementChecks(Pawn, 0.05f);
        EXPECT_TRUE(Actions(Pawn).empty()) << C.Name;
        if (C.MoveType == 0)
            EXPECT_EQ(Ctrl->WalkToMoveType, 0) << C.Name;
        else
        {
            EXPECT_EQ(Pawn->iCurrentGE, *C.Element) << C.Name;
            EXPECT_EQ(Ctrl->WalkToMoveType, C.MoveType) << C.Name;
            EXPECT_EQ(Ctrl->WalkToTarget, nullptr) << C.Name;
            EXPECT_NEAR(Ctrl->WalkToDest.X, C.Destination.X, 0.01f) << C.Name;
            EXPECT_NEAR(Ctrl->WalkToDest.Y, C.Destination.Y, 0.01f) << C.Name;
            EXPECT_NEAR(Ctrl->WalkToDest.Z, C.Destination.Z, 0.01f) << C.Name;
            EXPECT_NEAR(Ctrl->WalkToYaw, C.Yaw, 2) << C.Name;
            EXPECT_EQ(Ctrl->WalkToCheckYaw, 1) << C.Name;
        }
        Hash->RemoveActor(Pawn);
    }
}

TEST_F(WalkingGrabsTest, ALadderTopWithoutFloorBeforeItIsSkipped)
{
    // The approach overshoots the platform's far side: no floor to stop on.
    Info->LadderTopApproach = 320.0f;
    APawn* Pawn = Standing(-30.0f, 5200.0f, 200.0f);
    WalkingElementChecks(Pawn, 0.05f);
    EXPECT_EQ(Pawn->Controller->WalkToMoveType, 0);
    EXPECT_NE(Pawn->iCurrentGE, TopLadder);
}
TEST_F(WalkingGrabsTest, AStandingPawnCrouchesFirstWhereOnlyACrouchFitsOutOfTheLadderTop)
{
    // A beam across the ladder's shaft: the standing body settling onto the
    // hang below the top meets it, the crouched one (its feet higher) not.
    Hash->AddBox(FVector(16, 5180, 95), FVector(48, 5220, 101), 3);
    APawn* Pawn = Standing(-30.0f, 5200.0f, 200.0f);
    WalkingElementChecks(Pawn, 0.05f);
    AController* Ctrl = Pawn->Controller;
    ASSERT_EQ(Ctrl->WalkToMoveType, 2);
    EXPECT_EQ(Pawn->iCurrentGE, TopLadder);
    const std::vector<int32_t> Taken = Actions(Pawn);
    EXPECT_NE(std::find(Taken.begin(), Taken.end(), 2), Taken.end()) << "it crouches before it walks";
    // The walk ends where the crouched body's centre stands: the top plus
    // the crouched half height.
    EXPECT_NEAR(Ctrl->WalkToDest.X, -38.0f, 0.01f);
    EXPECT_NEAR(Ctrl->WalkToDest.Z, 200.0f + SpyCrouchHalf, 0.01f);
}
} // namespace
