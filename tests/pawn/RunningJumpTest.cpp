// The running-jump ledge search: the arc of the jump, the take-off that
// reaches a high ledge's hang point, ledges along the run ignored, targets
// out of the arc's reach, and a take-off whose floor walk fails keeping its
// outputs.

#include "ClimbTestSupport.h"

#include "engine/actor/InfoActors.h"
#include "engine/geometry/GeometryElement.h"
#include "pawn/movement/RunningJump.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// A block x 300..500 whose edge at x 300, z 260 is a ledge facing -x. The
// runner starts at x 100 running toward +x with run speed 400 and jump
// height 200: the arc rises 1.9365 per unit run and reaches the hang point
// (280, 0, 172) 82.5 after taking off at x 197.5.
class RunningJumpTest : public ClimbTest
{
protected:
    void SetUp() override
    {
        ClimbTest::SetUp();
        Info->LedgeHangDistance = 20.0f;
        Info->LedgeHangDrop = 88.0f;
        Hash->AddBox(FVector(300, -300, 0), FVector(500, 300, 260), 3);
        Ledge = Add(GEK_Ledge, {300, -300, 260}, {300, 300, 260}, {290, -300, 260});
    }
    APawn* Runner(float JumpHeight = 200.0f)
    {
        APawn* Pawn = SpawnPawn(true, 100, 0);
        Pawn->RunSpeed = 400.0f;
        Pawn->HighJumpHeight = JumpHeight;
        return Pawn;
    }
    void Floor(float GapFrom = 0.0f, float GapTo = 0.0f)
    {
        if (GapTo > GapFrom)
        {
            Hash->AddBox(FVector(-1000, -1000, -100), FVector(GapFrom, 1000, 0), 3);
            Hash->AddBox(FVector(GapTo, -1000, -100), FVector(1000, 1000, 0), 3);
        }
        else
            Hash->AddBox(FVector(-1000, -1000, -100), FVector(1000, 1000, 0), 3);
    }
    int32_t Ledge = -1;
};

TEST_F(RunningJumpTest, TheArcFollowsTheRunSpeedAndJumpHeight)
{
    Floor();
    const FJumpArc Arc = RunningJumpArc(Runner(), FVector(1, 0, 0));
    EXPECT_NEAR(Arc.Slope, std::sqrt(600000.0f) / 400.0f, 0.001f);
    EXPECT_NEAR(Arc.Curvature, -750.0f / (400.0f * 400.0f), 1e-6f);
    // The highest point of the arc lies the jump height above the take-off.
    EXPECT_NEAR(-Arc.Slope * Arc.Slope / (4.0f * Arc.Curvature), 200.0f, 0.05f);
}

TEST_F(RunningJumpTest, AReachableHighLedgeGivesItsTakeOff)
{
    Floor();
    APawn* Pawn = Runner();
    const FVector P0 = Pawn->msPosition.Location;
    int32_t Element = -7;
    FVector TakeOff, Direction;
    EXPECT_TRUE(FindRunningJumpLedge(Pawn, Element, TakeOff, Direction, P0, FVector(1, 0, 0)));
    EXPECT_EQ(Element, Ledge);
    EXPECT_NEAR(TakeOff.X, 197.5f, 0.2f);
    EXPECT_NEAR(TakeOff.Y, 0.0f, 0.01f);
    EXPECT_NEAR(TakeOff.Z, P0.Z, 0.01f);
    // Coming at the ledge steeply enough: the jump's own direction.
    const FJumpArc Arc = RunningJumpArc(Pawn, FVector(1, 0, 0));
    EXPECT_NEAR(Direction.X, Arc.Unit.X, 0.001f);
    EXPECT_NEAR(Direction.Z, Arc.Unit.Z, 0.001f);

    // The take-off output may be the run direction itself.
    FVector Shared(1, 0, 0);
    EXPECT_TRUE(FindRunningJumpLedge(Pawn, Element, Shared, Direction, P0, Shared));
    EXPECT_NEAR(Shared.X, 197.5f, 0.2f);
}

TEST_F(RunningJumpTest, LedgesAlongTheRunOrOutOfReachAreNotTaken)
{
    Floor();
    int32_t Element = -7;
    FVector TakeOff(1, 2, 3), Direction;
    APawn* Pawn = Runner();
    EXPECT_FALSE(FindRunningJumpLedge(Pawn, Element, TakeOff, Direction, Pawn->msPosition.Location, FVector(0, 1, 0)));
    EXPECT_EQ(Element, -1);
    EXPECT_EQ(TakeOff, FVector(1, 2, 3));

    // A jump of 100 cannot lift the hang point's 128 above the take-off.
    APawn* Weak = Runner(100.0f);
    EXPECT_FALSE(FindRunningJumpLedge(Weak, Element, TakeOff, Direction, Weak->msPosition.Location, FVector(1, 0, 0)));
    EXPECT_EQ(Element, -1);
    const FJumpArc Arc = RunningJumpArc(Weak, FVector(1, 0, 0));
    EXPECT_FALSE(SolveJumpTakeOff(FVector(280, 0, 172), Weak, Weak->msPosition.Location, Weak->msPosition.Location.Z,
                                  Arc.Slope, Arc.Curvature, TakeOff, Direction));
}

TEST_F(RunningJumpTest, AFailedFloorWalkStillReportsTheTakenLedge)
{
    // A gap in the floor between the runner and the take-off point.
    Floor(130.0f, 170.0f);
    APawn* Pawn = Runner();
    Pawn->msPosition.Location.Z = 44.15f;
    int32_t Element = -7;
    FVector TakeOff, Direction;
    EXPECT_FALSE(FindRunningJumpLedge(Pawn, Element, TakeOff, Direction, Pawn->msPosition.Location, FVector(1, 0, 0)));
    EXPECT_EQ(Element, Ledge);
    EXPECT_NEAR(TakeOff.X, 197.5f, 0.2f);
}
} // namespace
