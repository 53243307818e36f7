// The pipes on a course built in code: a spy shuffles along a horizontal
// pipe to its end stop, crosses another pipe, changes at right angles onto a
// pipe that ends, onto a vertical pipe and onto a zip line; on a vertical
// pipe it climbs, slides, brakes, turns round it, steps off onto the floor
// and changes to a horizontal pipe, a ledge and a zip line. Blocked pulls
// and remote copies are covered too.

#include "ClimbTestSupport.h"

#include "engine/actor/InfoActors.h"
#include "engine/geometry/GeometryElement.h"
#include "engine/geometry/GeometryQueries.h"
#include "engine/level/LevelHits.h"
#include "pawn/core/PawnPhysics.h"
#include "pawn/movement/PipeHorizontal.h"
#include "pawn/movement/PipeTypes.h"
#include "pawn/movement/PipeVertical.h"
#include "pawn/movement/PipeVTransfers.h"
#include "pawn/movement/TraversalEntry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr float PipeZ = 300.0f;
constexpr float HangOffset = 100.0f;
constexpr float HangZ = PipeZ - HangOffset;
constexpr float VHang = 25.0f;

// The course, its floor at z 0, every horizontal pipe 300 high along x from
// -300 to 300 (one per lane):
// - lane y 0: a plain pipe; above it at x 50..100 a beam just over the pipe
//   (room for a hanging body, none for one in posture 4);
// - lane y 1000: a pipe crossed by another at x 200 running along y;
// - lane y 1500: a pipe ending at x 210 where another crosses it;
// - lane y 2000: a vertical pipe at x 150, 400 high, on the pipe's line;
// - lane y 3000: a zip line passing 20 below the pipe at x 150, down toward +y;
// - lane y 5000: a shelf 150 high below the hang point;
// vertical pipes 400 high: at (0, -2000) with a horizontal pipe crossing it at
// 300, at (0, -3000) with a zip line passing it heading back toward -x, at
// (0, -4000) with a wall's ledge 8 in front of it at 400, the wall reaching
// to 5 past the pipe, and a bare one at (0, -5000).
class PipeCourseTest : public ClimbTest
{
protected:
    void SetUp() override
    {
        ClimbTest::SetUp();
        Info->PipeHangOffset = HangOffset;
        Info->PipeHangOffsetPosture4 = HangOffset - 10.0f;
        Info->PipeHangOffsetPosture5 = HangOffset - 12.0f;
        Info->PipeTransferReach = 80.0f;
        Info->PipeCrossingReach = -40.0f;
        Info->PipeZipLineReach = 60.0f;
        Info->PipeToPipeVReach = -20.0f;
        Info->PipeToPipeVReachInside = -30.0f;
        Info->PipeOrthoForward = 30.0f;
        Info->PipeOrthoSide = 30.0f;
        Info->PipeVForward = 30.0f;
        Info->PipeVUp = 40.0f;
        Info->PipeVHangDistance = VHang;
        Info->PipeVToPipeHBelow = 60.0f;
        Info->PipeVToPipeHAbove = 10.0f;
        Info->PipeVLedgeReach = 80.0f;
        Info->ZipLineHangDrop = 90.0f;

        Hash->AddBox(FVector(-4000, -6000, -100), FVector(4000, 6000, 0), 3);
        Plain = Pipe(0.0f);
        Hash->AddBox(FVector(50, -30, PipeZ + 5.0f), FVector(100, 30, PipeZ + 40.0f), 3);
        Crossed = Pipe(1000.0f);
        Crossing = Add(GEK_HandOverHand, {200, 700, PipeZ}, {200, 1300, PipeZ}, {190, 700, PipeZ});
        Ending = Add(GEK_HandOverHand, {-300, 1500, PipeZ}, {210, 1500, PipeZ}, {-300, 1510, PipeZ});
        EndCross = Add(GEK_HandOverHand, {200, 1200, PipeZ}, {200, 1800, PipeZ}, {190, 1200, PipeZ});
        ToVertical = Pipe(2000.0f);
        VerticalOnLine = Add(GEK_Pipe, {150, 2000, 0}, {150, 2000, 400}, {140, 2000, 0});
        ToZip = Pipe(3000.0f);
        ZipUnder = Add(GEK_ZipLine, {150, 2600, 320}, {150, 3600, 220}, {160, 2600, 320});
        Shelved = Pipe(5000.0f);
        Hash->AddBox(FVector(-100, 4900, 150), FVector(100, 5100, 160), 3);

        VClimb = Add(GEK_Pipe, {0, -2000, 0}, {0, -2000, 400}, {10, -2000, 0});
        VCrossing = Add(GEK_HandOverHand, {-300, -2000, PipeZ}, {300, -2000, PipeZ}, {-300, -1990, PipeZ});
        VZip = Add(GEK_Pipe, {0, -3000, 0}, {0, -3000, 400}, {10, -3000, 0});
        ZipBack = Add(GEK_ZipLine, {50, -3000, 350}, {-800, -3000, 200}, {50, -2990, 350});
        VLedge = Add(GEK_Pipe, {0, -4000, 0}, {0, -4000, 400}, {10, -4000, 0});
        Hash->AddBox(FVector(8, -4300, 0), FVector(200, -3995, 400), 3, PlainMaterial);
        Ledge = Add(GEK_Ledge, {8, -4300, 400}, {8, -3995, 400}, {-2, -4300, 400});
        VBare = Add(GEK_Pipe, {0, -5000, 0}, {0, -5000, 400}, {10, -5000, 0});
    }

    int32_t Pipe(float Y) { return Add(GEK_HandOverHand, {-300, Y, PipeZ}, {300, Y, PipeZ}, {-300, Y + 10, PipeZ}); }

    // A spy hanging under Element at (X, Y), facing +x.
    APawn* HangingAt(int32_t Element, float X, float Y)
    {
        APawn* Pawn = SpawnPawn(true, X, Y);
        Pawn->msPosition.Location = FVector(X, Y, HangZ);
        Pawn->msPosition.Rotation = FRotator(0, 0, 0);
        Pawn->msPhysics.Physics = PawnPhysics::OnPipeH;
        Pawn->iCurrentGE = Element;
        Pawn->TargetElementId = -1;
        return Pawn;
    }

    // A spy on the vertical pipe at (0, Y) at height Z, on its -x side facing it.
    APawn* ClimbingAt(int32_t Element, float Y, float Z)
    {
        APawn* Pawn = SpawnPawn(true, -VHang, Y);
        Pawn->msPosition.Location = FVector(-VHang, Y, Z);
        Pawn->msPosition.Rotation = FRotator(0, 0, 0);
        Pawn->msPhysics.Physics = PawnPhysics::OnPipeV;
        Pawn->iCurrentGE = Element;
        Pawn->TargetElementId = -1;
        return Pawn;
    }

    // Steps the horizontal pipe until an action starts (at most Steps).
    void Shuffle(APawn* Pawn, float Speed, int32_t Steps)
    {
        for (int32_t I = 0; I < Steps && Actions(Pawn).empty(); ++I)
            PhysOnPipeH(Pawn, 0.05f, FVector(Speed, 0, 0));
    }
    void Climb(APawn* Pawn, const FVector& Input, int32_t Steps, float Dt = 0.05f)
    {
        for (int32_t I = 0; I < Steps && Actions(Pawn).empty(); ++I)
            PhysOnPipeV(Pawn, Dt, Input);
    }

    int32_t Plain = -1, Crossed = -1, Crossing = -1, Ending = -1, EndCross = -1, ToVertical = -1, VerticalOnLine = -1;
    int32_t ToZip = -1, ZipUnder = -1, Shelved = -1, VClimb = -1, VCrossing = -1, VZip = -1, ZipBack = -1;
    int32_t VLedge = -1, Ledge = -1, VBare = -1;
};

TEST_F(PipeCourseTest, AShuffleStopsAtTheEndStopAtTheHangOffset)
{
    APawn* Pawn = HangingAt(Plain, -200.0f, 0.0f);
    PhysOnPipeH(Pawn, 0.1f, FVector(-100, 0, 0));
    EXPECT_NEAR(Pawn->msPosition.Location.X, -210.0f, 0.01f);
    EXPECT_NEAR(Pawn->msPhysics.Velocity.X, -100.0f, 0.1f);
    for (int32_t I = 0; I < 20; ++I)
        PhysOnPipeH(Pawn, 0.1f, FVector(-100, 0, 0));
    // The stop lies the pawn's radius short of the end.
    EXPECT_NEAR(Pawn->msPosition.Location.X, -300.0f + SpyRadius, 0.01f);
    EXPECT_NEAR(Pawn->msPosition.Location.Z, HangZ, 0.01f);
    EXPECT_EQ(Pawn->HangFlags & 1u, 0u);
    EXPECT_EQ(Pawn->ReleasedElementId, Plain);
    EXPECT_TRUE(Actions(Pawn).empty());
}

TEST_F(PipeCourseTest, APawnOffTheHangPointIsPulledThereFirst)
{
    APawn* Pawn = HangingAt(Plain, -200.0f, 0.0f);
    Pawn->msPosition.Location = FVector(-200, 10, HangZ - 10.0f);
    PhysOnPipeH(Pawn, 0.05f, FVector(100, 0, 0));
    // 10 of the 14 units are covered; the input waits for the arrival.
    EXPECT_EQ(Pawn->HangFlags & 1u, 1u);
    EXPECT_NEAR(Pawn->msPosition.Location.X, -200.0f, 0.01f);
    PhysOnPipeH(Pawn, 0.05f, FVector(100, 0, 0));
    EXPECT_EQ(Pawn->HangFlags & 1u, 0u);
    EXPECT_NEAR(Pawn->msPosition.Location.Y, 0.0f, 0.01f);
    EXPECT_NEAR(Pawn->msPosition.Location.Z, HangZ, 0.01f);
}

TEST_F(PipeCourseTest, InPostureFourTheBeamStopsTheMoveAndTheEndStopIsFurther)
{
    APawn* Pawn = HangingAt(Plain, -20.0f, 0.0f);
    EnterFourthPosture(Pawn);
    Pawn->msPosition.Location.Z = PipeZ - Info->PipeHangOffsetPosture4;
    for (int32_t I = 0; I < 20; ++I)
        PhysOnPipeH(Pawn, 0.05f, FVector(100, 0, 0));
    // The thin capsule along the pipe reaches 40 ahead: the beam at x 50 stops it past x 10.
    EXPECT_GE(Pawn->msPosition.Location.X, 4.99f);
    EXPECT_LE(Pawn->msPosition.Location.X, 10.01f);
    EXPECT_TRUE(CheckPipeH4PClearance(Pawn, FVector(20, 0, Pawn->msPosition.Location.Z), FVector(1, 0, 0),
                                      Info->PipeHangOffsetPosture4));

    // Toward the other end it stops the posture-4 height short of it.
    Pawn->msPosition.Rotation = FRotator(0, 32768, 0);
    for (int32_t I = 0; I < 80; ++I)
        PhysOnPipeH(Pawn, 0.05f, FVector(100, 0, 0));
    EXPECT_NEAR(Pawn->msPosition.Location.X, -300.0f + 40.0f, 0.01f);
}

TEST_F(PipeCourseTest, ACrossingPipeIsCrossedOver)
{
    APawn* Pawn = HangingAt(Crossed, 100.0f, 1000.0f);
    Shuffle(Pawn, 100.0f, 40);
    EXPECT_EQ(Pawn->TargetElementId, Crossing);
    EXPECT_EQ(Pawn->Controller->TransferKind, PipeHTransfer_Crossing);
    EXPECT_EQ(LastAction(Pawn), 86);
    EXPECT_EQ(LastState(Pawn), FName(u"SpyOnPipeH_Crossing"));
    // The transfer point lies the crossing reach before the crossing.
    EXPECT_NEAR(Pawn->msPosition.Location.X, 160.0f, 0.6f);
    EXPECT_EQ(Pawn->iCurrentGE, Crossed);
}

TEST_F(PipeCourseTest, AtAPipeEndTheSpyChangesOntoTheCrossingPipeWhenAsked)
{
    APawn* Pawn = HangingAt(Ending, 100.0f, 1500.0f);
    Pawn->Controller->TransferIntent = 1;
    Shuffle(Pawn, 100.0f, 40);
    EXPECT_EQ(Pawn->Controller->TransferKind, PipeHTransfer_Ortho);
    EXPECT_EQ(Pawn->iCurrentGE, EndCross);
    EXPECT_EQ(LastAction(Pawn), 76);
    EXPECT_EQ(LastState(Pawn), FName(u"SpyOnPipeH_ToPipeH_Ortho"));
}

TEST_F(PipeCourseTest, AVerticalPipeOnTheLineIsTakenInsideItsHeight)
{
    APawn* Pawn = HangingAt(ToVertical, 60.0f, 2000.0f);
    Shuffle(Pawn, 100.0f, 40);
    EXPECT_EQ(Pawn->Controller->TransferKind, PipeHTransfer_PipeV);
    EXPECT_EQ(Pawn->Controller->TransferFlags & TransferFlag_Left, 0u);
    EXPECT_EQ(Pawn->iCurrentGE, VerticalOnLine);
    EXPECT_EQ(LastAction(Pawn), 74);
    EXPECT_EQ(LastState(Pawn), FName(u"SpyOutFromPipeHToPipeV"));
    EXPECT_NEAR(Pawn->msPosition.Location.X, 120.0f, 0.6f);
}

TEST_F(PipeCourseTest, AZipLineBelowThePipeIsTakenOrCrossed)
{
    struct
    {
        int32_t Intent;
        uint8_t Kind;
        int32_t Action;
        const char16_t* State;
    } const Cases[] = {{1, PipeHTransfer_ZipLine, 88, u"SpyOnPipeH_To_ZipLine"},
                       {0, PipeHTransfer_ZipLineCrossing, 90, u"SpyOnPipeH_Crossing"}};
    for (const auto& C : Cases)
    {
        APawn* Pawn = HangingAt(ToZip, 0.0f, 3000.0f);
        Pawn->Controller->TransferIntent = C.Intent;
        Shuffle(Pawn, 100.0f, 40);
        EXPECT_EQ(Pawn->TargetElementId, ZipUnder) << C.Intent;
        EXPECT_EQ(Pawn->Controller->TransferKind, C.Kind) << C.Intent;
        EXPECT_EQ(LastAction(Pawn), C.Action) << C.Intent;
        EXPECT_EQ(LastState(Pawn), FName(C.State)) << C.Intent;
        Hash->RemoveActor(Pawn); // out of the next rider's way
    }
}

TEST_F(PipeCourseTest, ARemoteCopyOnlyFollowsThePipe)
{
    APawn* Pawn = HangingAt(Crossed, 100.0f, 1000.0f);
    Pawn->Controller->msNetwork.RemoteRole = ROLE_AutonomousProxy;
    for (int32_t I = 0; I < 40; ++I)
        PhysOnPipeH(Pawn, 0.05f, FVector(100, 0, 0));
    EXPECT_EQ(Pawn->TargetElementId, -1);
    EXPECT_TRUE(Actions(Pawn).empty());
    EXPECT_NEAR(Pawn->msPosition.Location.X, 300.0f - SpyRadius, 0.01f);
}

TEST_F(PipeCourseTest, ABlockedPullLetsGo)
{
    APawn* Pawn = HangingAt(Shelved, 0.0f, 5000.0f);
    Pawn->msPosition.Location.Z = 100.0f;
    for (int32_t I = 0; I < 10 && Actions(Pawn).empty(); ++I)
        PhysOnPipeH(Pawn, 0.05f, FVector());
    EXPECT_EQ(LastAction(Pawn), 71);
    EXPECT_EQ(LastState(Pawn), FName(u"SpyInTheAir"));
}

TEST_F(PipeCourseTest, ClimbingSlidingAndBrakingOnAVerticalPipe)
{
    APawn* Pawn = ClimbingAt(VBare, -5000.0f, 150.0f);
    PhysOnPipeV(Pawn, 0.1f, FVector(0, 0, 100));
    EXPECT_NEAR(Pawn->msPosition.Location.Z, 160.0f, 0.01f);
    EXPECT_NEAR(Pawn->msPhysics.Velocity.Z, 100.0f, 0.1f);
    // The top end holds the climb.
    Climb(Pawn, FVector(0, 0, 400), 40);
    EXPECT_NEAR(Pawn->msPosition.Location.Z, 400.0f, 0.01f);

    // A slide without input runs at least 150 down.
    Pawn->TraversalFlags |= TraversalFlag_SlidingPipe;
    Pawn->SetVelocity(FVector());
    PhysOnPipeV(Pawn, 0.1f, FVector());
    EXPECT_NEAR(Pawn->msPhysics.Velocity.Z, -150.0f, 0.1f);
    // Pushing down speeds it up, never past 980.
    for (int32_t I = 0; I < 10; ++I)
        PhysOnPipeV(Pawn, 0.02f, FVector(0, 0, -5000));
    EXPECT_GE(Pawn->msPhysics.Velocity.Z, -980.1f);
    EXPECT_LT(Pawn->msPhysics.Velocity.Z, -150.0f);

    // Braking from -150 stops within 0.125 s.
    Pawn->TraversalFlags = TraversalFlag_BrakingPipe;
    Pawn->msPosition.Location.Z = 300.0f;
    Pawn->SetVelocity(FVector(0, 0, -150));
    for (int32_t I = 0; I < 5; ++I)
        PhysOnPipeV(Pawn, 0.025f, FVector());
    const float Stopped = Pawn->msPosition.Location.Z;
    PhysOnPipeV(Pawn, 0.025f, FVector());
    EXPECT_FLOAT_EQ(Pawn->msPosition.Location.Z, Stopped);
    EXPECT_GT(Stopped, 300.0f - 10.0f);
}

TEST_F(PipeCourseTest, TurningGoesRoundThePipeFacingIt)
{
    APawn* Pawn = ClimbingAt(VBare, -5000.0f, 150.0f);
    for (int32_t I = 0; I < 20; ++I)
        PhysOnPipeV(Pawn, 0.05f, FVector(16384, 0, 0));
    const FVector& L = Pawn->msPosition.Location;
    EXPECT_NEAR(std::sqrt(L.X * L.X + (L.Y + 5000.0f) * (L.Y + 5000.0f)), VHang, 0.5f);
    // A quarter turn in a second: from the -x side round to the -y side.
    EXPECT_NEAR(L.X, 0.0f, 1.0f);
    EXPECT_LT(L.Y, -5000.0f);
    const FVector F = RotatorToDirection(Pawn->msPosition.Rotation);
    EXPECT_GT(F.Y, 0.99f);
}

TEST_F(PipeCourseTest, AFixedSidePipeIgnoresTheTurn)
{
    APawn* Pawn = ClimbingAt(VBare, -5000.0f, 150.0f);
    GetGeometryElementChecked(*Level, VBare)->SetFlag(GEF_PipeSideFixed);
    // The fixed side is the third point's (+x): the spy walks round to it.
    for (int32_t I = 0; I < 60; ++I)
        PhysOnPipeV(Pawn, 0.05f, FVector(16384, 0, 0));
    EXPECT_NEAR(Pawn->msPosition.Location.X, VHang, 0.5f);
    EXPECT_NEAR(Pawn->msPosition.Location.Y, -5000.0f, 0.5f);
}

TEST_F(PipeCourseTest, SlidingOntoTheFloorStepsOff)
{
    APawn* Pawn = ClimbingAt(VBare, -5000.0f, 80.0f);
    Pawn->TraversalFlags |= TraversalFlag_SlidingPipe;
    Climb(Pawn, FVector(), 20);
    EXPECT_EQ(LastAction(Pawn), 297);
    EXPECT_EQ(LastState(Pawn), FName(u"SpyWalking"));
}

TEST_F(PipeCourseTest, TheReplayBoundsItsVelocityWhenAsked)
{
    for (const bool bBound : {true, false})
    {
        APawn* Pawn = bBound ? ClimbingAt(VBare, -5000.0f, 100.0f) : ClimbingAt(VZip, -3000.0f, 100.0f);
        ReplayPipeV(Pawn, 0.05f, FVector(0, 0, 2000), bBound);
        EXPECT_NEAR(Pawn->msPosition.Location.Z, 100.0f + (bBound ? 1176.0f : 2000.0f) * 0.05f, 0.01f) << bBound;
    }
}

TEST_F(PipeCourseTest, ClimbingUnderAHorizontalPipeChangesOntoIt)
{
    APawn* Pawn = ClimbingAt(VClimb, -2000.0f, 200.0f);
    Climb(Pawn, FVector(0, 0, 100), 30);
    EXPECT_EQ(Pawn->Controller->TransferKind, PipeVTransfer_PipeHBelow);
    EXPECT_EQ(Pawn->Controller->PipeVTransferSide, 1);
    EXPECT_EQ(Pawn->iCurrentGE, VCrossing);
    EXPECT_EQ(LastAction(Pawn), 55);
    EXPECT_EQ(LastState(Pawn), FName(u"SpyOutFromPipeVToPipeH"));
    // It stopped the change's depth below the pipe.
    EXPECT_NEAR(Pawn->msPosition.Location.Z, PipeZ - 60.0f, 0.01f);
}

TEST_F(PipeCourseTest, AZipLinePassingThePipeIsTaken)
{
    APawn* Pawn = ClimbingAt(VZip, -3000.0f, 300.0f);
    Climb(Pawn, FVector(0, 0, 50), 30);
    EXPECT_EQ(Pawn->Controller->TransferKind, PipeVTransfer_ZipLine);
    EXPECT_EQ(Pawn->iCurrentGE, ZipBack);
    EXPECT_EQ(LastAction(Pawn), 65);
    EXPECT_EQ(LastState(Pawn), FName(u"SpyOutFromPipeVToZipLine"));
}

TEST_F(PipeCourseTest, ALedgeInFrontOfThePipeTopIsTaken)
{
    APawn* Pawn = ClimbingAt(VLedge, -4000.0f, 300.0f);
    Climb(Pawn, FVector(0, 0, 100), 30);
    EXPECT_EQ(Pawn->iCurrentGE, Ledge);
    EXPECT_NE(Pawn->Controller->TransferKind, 0);
    const int32_t Action = LastAction(Pawn);
    EXPECT_TRUE(Action == 51 || (Action >= 59 && Action <= 67)) << Action;
    const FName State = LastState(Pawn);
    EXPECT_TRUE(State == FName(u"SpyOutLedgePipeV") || State == FName(u"SpyOutTopPipeV"));
}

TEST_F(PipeCourseTest, TheLedgeSideChoiceKeepsAUsableSide)
{
    APawn* Pawn = ClimbingAt(VBare, -5000.0f, 150.0f);
    // Along y through P: only the +y side has room for the pawn's width.
    const FVector P(0, 0, 0);
    uint8_t Side = 1, Changed = 0, Both = 1;
    ASSERT_TRUE(ChooseLedgeSide(Pawn, FRotator(0, 0, 0), FVector(0, -10, 0), FVector(0, 200, 0), P, Side, Changed,
                                false, Both));
    EXPECT_EQ(Both, 0);
    // Side 1 (toward -y, along X x up) is too short for the pawn: side 2 it is.
    EXPECT_EQ(Side, 0);
    EXPECT_EQ(Changed, 1);
    Side = 0;
    ASSERT_TRUE(ChooseLedgeSide(Pawn, FRotator(0, 0, 0), FVector(0, -100, 0), FVector(0, 10, 0), P, Side, Changed,
                                false, Both));
    EXPECT_EQ(Side, 1);
    EXPECT_EQ(Changed, 1);
    EXPECT_FALSE(ChooseLedgeSide(Pawn, FRotator(0, 0, 0), FVector(0, -10, 0), FVector(0, 10, 0), P, Side, Changed,
                                 false, Both));
}

TEST_F(PipeCourseTest, TheDetourTestStepsAside)
{
    APawn* Pawn = ClimbingAt(VBare, -5000.0f, 150.0f);
    // A post in the straight way from (-100, -5000) to (100, -5000) at head height.
    Hash->AddBox(FVector(-10, -5010, 100), FVector(10, -4990, 200), 3);
    const FVector From(-100, -5000, 150), To(100, -5000, 150);
    // The pipe point lies to the side: the 45 step is still too short.
    EXPECT_TRUE(IsDetourBlocked(Pawn, From, To, FVector(0, -5000, 0)));
    EXPECT_FALSE(IsDetourBlocked(Pawn, From, FVector(-100, -4800, 150), FVector(0, -5000, 0)));
}
} // namespace

namespace
{
TEST_F(PipeCourseTest, ClimbingDownOntoAHorizontalPipeTakesItFromAbove)
{
    APawn* Pawn = ClimbingAt(VClimb, -2000.0f, 345.0f);
    Climb(Pawn, FVector(0, 0, -100), 30);
    EXPECT_EQ(Pawn->Controller->TransferKind, PipeVTransfer_PipeHAboveRight);
    EXPECT_EQ(Pawn->Controller->PipeVTransferSide, 1);
    EXPECT_EQ(Pawn->iCurrentGE, VCrossing);
    EXPECT_EQ(LastAction(Pawn), 58);
    EXPECT_EQ(LastState(Pawn), FName(u"SpyOutFromPipeVToPipeH"));
}

TEST_F(PipeCourseTest, TheTopTestTriesTheOtherSideWhenAllowed)
{
    // A walking spy facing +x; the place in the open, a wall on its +y side.
    APawn* Pawn = SpawnPawn(true, 2000.0f, -5700.0f);
    Pawn->msPosition.Rotation = FRotator(0, 0, 0);
    Hash->AddBox(FVector(1970, -5480, 0), FVector(2030, -5460, 300), 3);
    const FVector Place(2000, -5500, 100), Facing(1, 0, 0);
    uint8_t Side = 0;
    EXPECT_EQ(CheckPipeVTopTransfer(Pawn, false, 1.0f, Place, Facing, Place, Facing, Side, false, FVector()), 0);
    Side = 0;
    EXPECT_EQ(CheckPipeVTopTransfer(Pawn, false, 1.0f, Place, Facing, Place, Facing, Side, true, FVector()),
              PipeVTransfer_LedgeSide);
    EXPECT_EQ(Side, 1);
    // Something ahead on the other side too: only its forward sweep is blocked.
    Hash->AddBox(FVector(2040, -5560, 150), FVector(2080, -5500, 220), 3);
    Side = 0;
    EXPECT_EQ(CheckPipeVTopTransfer(Pawn, false, 1.0f, Place, Facing, Place, Facing, Side, true, FVector()),
              PipeVTransfer_LedgeRouteB);
    // Facing too far from the place's direction: nothing.
    Side = 0;
    EXPECT_EQ(CheckPipeVTopTransfer(Pawn, false, 0.5f, Place, Facing, Place, Facing, Side, true, FVector()), 0);
}
} // namespace

// A copy that finds itself in mode 9 away from its pipe's hang place (a grab
// that one side of the network took and the other did not) is pulled there at
// the pull's speed and no faster, whatever the start; its moves never grow
// from one step to the next, and its velocity stays within the climb's limit.
TEST_F(PipeCourseTest, APullFromABadStartNeverOutrunsItsStep)
{
    const float Nan = std::nanf("");
    struct FCase
    {
        const char* Name;
        int32_t Pipe;
        FVector Start;
        FVector Velocity;
        uint32_t Flags;
        bool bRemote;
    };
    const FCase Cases[] = {
        {"far off", VBare, {-300, -5000, 150}, {}, 0, false},
        {"far off, remote", VBare, {-300, -5000, 150}, {}, 0, true},
        {"under the floor", VBare, {-25, -5000, -50}, {}, 0, true},
        {"over the top", VBare, {-200, -5000, 700}, {}, 0, true},
        {"on the axis", VBare, {0, -5000, 150}, {}, 0, true},
        {"inside the wall", VLedge, {60, -4000, 200}, {}, 0, true},
        {"stale fast velocity, braking", VBare, {-120, -5000, 150}, {900, 0, -5000}, TraversalFlag_BrakingPipe, true},
        {"stale fast velocity, sliding", VBare, {-120, -5000, 350}, {0, 0, -5000}, TraversalFlag_SlidingPipe, true},
        {"no velocity at all", VBare, {-120, -5000, 150}, {Nan, Nan, Nan}, TraversalFlag_SlidingPipe, true},
    };
    constexpr float Dt = 0.05f;
    constexpr float ClimbLimit = 1176.0f;
    for (const FCase& C : Cases)
    {
        APawn* Pawn = ClimbingAt(C.Pipe, C.Start.Y, C.Start.Z);
        Pawn->msPosition.Location = C.Start;
        if (C.bRemote)
            Pawn->Controller->msNetwork.RemoteRole = ROLE_AutonomousProxy;
        Pawn->msPhysics.Velocity = C.Velocity;
        Pawn->TraversalFlags = C.Flags;
        for (int32_t I = 0; I < 60 && Actions(Pawn).empty(); ++I)
        {
            const FVector Before = Pawn->msPosition.Location;
            const bool bArrived = (Pawn->HangFlags & 1u) == 0 && I > 0;
            PhysOnPipeV(Pawn, Dt, FVector());
            const float Moved = (Pawn->msPosition.Location - Before).Length();
            ASSERT_TRUE(std::isfinite(Moved)) << C.Name << " step " << I;
            // Until it hangs in place only the pull moves it; the slide and
            // the brake move a hanging pawn at most at the climb's limit.
            const float Limit = (bArrived && C.Flags ? ClimbLimit : 200.0f) * Dt;
            ASSERT_LE(Moved, Limit + 0.01f) << C.Name << " step " << I;
            ASSERT_LE(Pawn->msPhysics.Velocity.Length(), ClimbLimit + 0.1f) << C.Name << " step " << I;
        }
        Hash->RemoveActor(Pawn);
    }

    // The replay of a client's moves: a copy far from its pipe follows the
    // replayed velocity at most, step after step.
    for (const bool bRemote : {false, true})
    {
        APawn* Pawn = ClimbingAt(VLedge, -4000.0f, 200.0f);
        Pawn->msPosition.Location = FVector(-150, -4000, 200);
        if (bRemote)
            Pawn->Controller->msNetwork.RemoteRole = ROLE_AutonomousProxy;
        for (const FVector& V : {FVector(3000, 0, 0), FVector(-3000, 0, 0), FVector(0, 3000, 500), FVector(Nan, 0, 0)})
            for (int32_t I = 0; I < 10; ++I)
            {
                const FVector Before = Pawn->msPosition.Location;
                ReplayPipeV(Pawn, Dt, V, true);
                const float Moved = (Pawn->msPosition.Location - Before).Length();
                ASSERT_TRUE(std::isfinite(Moved)) << bRemote << " step " << I;
                ASSERT_LE(Moved, ClimbLimit * Dt + 0.01f) << bRemote << " step " << I;
                ASSERT_LE(Pawn->msPhysics.Velocity.Length(), ClimbLimit + 0.1f) << bRemote << " step " << I;
            }
        Hash->RemoveActor(Pawn);
    }
}
