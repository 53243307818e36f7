// The spy's searches from the ground on code-built geometry: the floor edge
// it climbs down from and the one it catches walking off, the low gap it
// crawls into, the low wall it vaults at a run and the rail beside it that a
// jump with the stick released takes it over.

#include "ControllerTestSupport.h"

#include "controller/core/ControllerMath.h"
#include "controller/states/StateBodies.h"

#include "engine/geometry/GeometryElement.h"
#include "engine/geometry/GeometrySet.h"
#include "engine/level/Level.h"

#include <cmath>
#include <utility>
#include <vector>

namespace
{
class SpyGroundSearchTest : public ControllerTest
{
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        Level->GeometrySet.LevelActivationMask = &Info->GEActivationMask;
        Info->LedgeEndMargin = 40.0f;
        Info->LedgeDropHeight = -44.0f;
        Info->LedgeDropInset = 24.0f;
        Info->LedgeHangDistance = 20.0f;
        Info->LedgeHangDrop = 88.0f;
        Info->TraversalReach = 96.0f;
    }
    void TearDown() override
    {
        Level->GeometrySet.Clear();
        ControllerTest::TearDown();
    }
    // A ledge from A to B whose normal (toward its open side) is Normal.
    int32_t AddLedge(const FVector& A, const FVector& B, const FVector& Normal)
    {
        Level->GeometrySet.Elements.AddItem(CreateGeometryElement(GEK_Ledge, A, B, A + Normal * 10.0f));
        Level->GeometrySet.RebuildPartition();
        return Level->GeometrySet.Elements[Level->GeometrySet.Elements.Num() - 1]->GlobalIndex;
    }
    // A spy standing at X (lane Y, floor FloorZ) facing +X, at rest.
    APawn* SpyAt(float X, float Y, float FloorZ = 0.0f)
    {
        APawn* Pawn = SpawnPlayer(true, X, Y, FloorZ);
        Pawn->PawnFlags |= PawnStatus::MayInteract;
        return Pawn;
    }
};

// The platform of lane 900 (100 high, its edge at x 200) carries a ledge on
// its edge, open toward +x.
TEST_F(SpyGroundSearchTest, ASpyClimbsDownTheEdgeAheadAndCatchesTheOneHeWalksOff)
{
    const int32_t Edge = AddLedge(FVector(200, 820, 100), FVector(200, 980, 100), FVector(1, 0, 0));
    APawn* Pawn = SpyAt(150, 900, 100);
    ASSERT_NE(Pawn, nullptr);
    APlayerController* P = PlayerOf(Pawn);

    struct FCase
    {
        const char* Why;
        float X, Magnitude;
        int32_t MoveType;
        float SpotX;
    } const Cases[] = {
        // Slow: the nearest edge within 100, the spot 6.8 before it.
        {"a slow spy near the edge", 150, 0, 14, 193.2f},
        {"a slow spy too far from it", 50, 0, 0, 0},
        // Fast: along the run, the inset drop point wins when nearer.
        {"a running spy further back", 50, 900, 13, 176.2f},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Why);
        Pawn->msPosition.Location.X = Case.X;
        P->InputMagnitude = Case.Magnitude;
        P->WalkToDest = FVector();
        Pawn->TraversalElement = -1;
        EXPECT_EQ(DetectLedgeEscape(P, FVector(), FVector(1, 0, 0)), Case.MoveType);
        if (!Case.MoveType)
            continue;
        EXPECT_NEAR(P->WalkToDest.X, Case.SpotX, 0.05f);
        EXPECT_NEAR(P->WalkToDest.Y, 900.0f, 0.05f);
        EXPECT_EQ(ControllerMath::Unsigned16(P->WalkToYaw), 0);
        EXPECT_EQ(P->WalkToTolerance, 1.0f);
        EXPECT_EQ(Pawn->TraversalElement, Edge);
    }

    // The interact button walks him to the spot and down the edge.
    Pawn->msPosition.Location.X = 150;
    P->InputMagnitude = 0;
    Play(Pawn, {{{PIB_ButtonInteract}, 1}});
    EXPECT_EQ(StateOf(Pawn), FName(u"SpyWalkTo"));
    EXPECT_EQ(P->WalkToMoveType, 14);
    Play(Pawn, {{{}, 10}});
    ASSERT_GE(Recorder.Trace.size(), 2u);
    EXPECT_EQ(Recorder.Trace[1], u"#131") << "the climb down on arrival";

    // Walking off the edge: the ledge is caught and he faces back to it.
    Recorder.Trace.clear();
    P->EnterStateAtLabel(FName(u"SpyWalking"), FName(), 0);
    Pawn->msPosition.Location.X = 210;
    Pawn->msPhysics.Velocity = FVector(250, 0, 0);
    RaiseStateEvent(P, EStateEvent::MyFalling);
    EXPECT_TRUE(Traced(u"#20"));
    EXPECT_EQ(StateOf(Pawn), FName(u"SpyInTheAir"));
    EXPECT_EQ(P->FallLedgeElement, Edge);
    EXPECT_NEAR(ControllerMath::Wrap16(P->FallLedgeYaw), 0, 1);
    EXPECT_EQ(Pawn->msPhysics.Velocity, FVector());

    // A post beyond the edge where he would hang: no climb down, no catch.
    Hash->AddBox(FVector(205, 860, 0), FVector(240, 940, 90), 1);
    P->EnterStateAtLabel(FName(u"SpyWalking"), FName(), 0);
    Pawn->msPosition.Location.X = 150;
    EXPECT_EQ(DetectLedgeEscape(P, FVector(), FVector(1, 0, 0)), 0);
    Pawn->msPosition.Location.X = 210;
    Pawn->msPhysics.Velocity = FVector(250, 0, 0);
    RaiseStateEvent(P, EStateEvent::MyFalling);
    EXPECT_EQ(P->FallLedgeElement, -1);
    EXPECT_EQ(Pawn->msPhysics.Velocity, FVector(250, 0, 0));
}

// Two bars across lane -300 over the open floor: one with a gap of 35 below
// it (room for the crawl), one with a gap of 20.
TEST_F(SpyGroundSearchTest, ACrouchedSpyPushingIntoALowGapCrawlsUnderIt)
{
    Hash->AddBox(FVector(300, -400, 35), FVector(500, -200, 200), 1);
    Hash->AddBox(FVector(-300, -400, 20), FVector(-100, -200, 200), 1);
    const auto Push = [&](APawn* Pawn)
    {
        Recorder.Trace.clear();
        Play(Pawn, {{{PIB_KeyForward}, 3}});
        return Traced(u"#264") && Traced(u"SpyHyperCrouch");
    };
    const auto Crouch = [&](APawn* Pawn)
    {
        Play(Pawn, {{{PIB_SpyDown}, 1}, {{PIB_SpyCrouch}, 1}, {{}, 1}});
        return Pawn->Posture == Postures::Crouched;
    };
    APawn* High = SpyAt(270, -300);
    ASSERT_NE(High, nullptr);
    EXPECT_FALSE(Push(High)) << "standing, he only bumps the bar";
    ASSERT_TRUE(Crouch(High));
    High->msPosition.Rotation.Yaw = 300; // not quite square to the bar
    EXPECT_TRUE(Push(High)) << "crouched, he crawls under it";
    EXPECT_NEAR(ControllerMath::Wrap16(High->msPosition.Rotation.Yaw), 0, 2) << "turned square to the bar";

    APawn* Low = SpyAt(-330, -300);
    ASSERT_NE(Low, nullptr);
    ASSERT_TRUE(Crouch(Low));
    EXPECT_FALSE(Push(Low)) << "no room for the crawl under the low bar";
}

// Lanes 200 apart on a floor of their own, each with what stands in front of
// a spy at x 0 facing +x; bars leave a 35 gap under them (room for the crawl,
// 15 in radius), the spy's body (16) meets a face at x 100 at x 84.
TEST_F(SpyGroundSearchTest, ALowPassageIsDivedThroughCrawledOutOfOrCrawledInto)
{
    Hash->AddBox(FVector(-500, 2000, -100), FVector(1500, 4800, 0), 3);
    struct FCase
    {
        const char* Why;
        float Y;
        std::vector<std::pair<FVector, FVector>> Boxes;
        float Magnitude;
        int32_t MoveType;
    } const Cases[] = {
        {"a thin bar, open beyond", 2200, {{FVector(100, 2100, 35), FVector(120, 2300, 200)}}, 0, 34},
        {"a bar 150 deep: room only further on", 2400, {{FVector(100, 2300, 35), FVector(250, 2500, 200)}}, 0, 35},
        {"a slab 500 deep: the crawl is entered", 2600, {{FVector(100, 2500, 35), FVector(600, 2700, 200)}}, 0, 36},
        {"a thin bar, a wall late in the dive",
         2800,
         {{FVector(100, 2700, 35), FVector(120, 2900, 200)}, {FVector(380, 2700, 0), FVector(400, 2900, 200)}},
         0,
         35},
        {"a thin bar, a wall early in the dive",
         3000,
         {{FVector(100, 2900, 35), FVector(120, 3100, 200)}, {FVector(345, 2900, 0), FVector(365, 3100, 200)}},
         0,
         0},
        {"a wall with no gap under it", 3200, {{FVector(100, 3100, 0), FVector(120, 3300, 200)}}, 0, 0},
        {"a thin bar beyond a walker's reach", 3400, {{FVector(400, 3300, 35), FVector(420, 3500, 200)}}, 0, 0},
        {"the same bar for a runner", 3600, {{FVector(400, 3500, 35), FVector(420, 3700, 200)}}, 900, 34},
    };
    for (const FCase& Case : Cases)
        for (const auto& [Min, Max] : Case.Boxes)
            Hash->AddBox(Min, Max, 1);
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Why);
        APawn* Pawn = SpyAt(0, Case.Y);
        ASSERT_NE(Pawn, nullptr);
        APlayerController* P = PlayerOf(Pawn);
        Play(Pawn, {{{}, 1}}); // settled in his posture on the floor
        P->InputMagnitude = Case.Magnitude;
        Pawn->TraversalElement = 7;
        EXPECT_EQ(DetectLowEscape(P, FVector(), FVector(1, 0, 0)), Case.MoveType);
        if (!Case.MoveType)
            continue;
        const float Face = Case.Boxes.front().first.X;
        EXPECT_NEAR(P->WalkToDest.X, Face - SpyRadius, 0.5f);
        EXPECT_NEAR(P->WalkToDest.Y, Case.Y, 0.01f);
        EXPECT_EQ(ControllerMath::Unsigned16(P->WalkToYaw), 0);
        EXPECT_EQ(P->WalkToTolerance, 1.0f);
        EXPECT_EQ(Pawn->TraversalElement, -1) << "a passage is no element";
    }

    // The interact button walks him to the mouth of the passage, with the
    // camera of the move; arriving starts the escape.
    struct FWalk
    {
        float Y;
        int32_t MoveType;
        uint8_t Camera;
        const char16_t* Action;
    } const Walks[] = {{2200, 34, 23, u"#367"}, {2600, 36, 27, u"#264"}};
    for (const FWalk& Walk : Walks)
    {
        SCOPED_TRACE(Walk.MoveType);
        APawn* Pawn = SpyAt(60, Walk.Y + 30);
        ASSERT_NE(Pawn, nullptr);
        APlayerController* P = PlayerOf(Pawn);
        Play(Pawn, {{{}, 1}}); // on the floor: full ground control
        Recorder.Trace.clear();
        Play(Pawn, {{{PIB_ButtonInteract}, 1}});
        ASSERT_EQ(StateOf(Pawn), FName(u"SpyWalkTo"));
        EXPECT_EQ(P->WalkToMoveType, Walk.MoveType);
        EXPECT_EQ(Pawn->CameraMode, Walk.Camera);
        Play(Pawn, {{{}, 20}});
        EXPECT_TRUE(Traced(Walk.Action));
    }
}

// On a flight of steps the walking physics keeps the step vector (a tread's
// run across, its rise up); a push up or down the flight is damped as on a
// slope of that pitch, one along the treads is not.
TEST_F(SpyGroundSearchTest, OnAFlightOfStepsAPushUpOrDownItIsDampedLikeOnASlope)
{
    APawn* Pawn = SpyAt(0, -300);
    ASSERT_NE(Pawn, nullptr);
    const float Flight = (30.0f * 30.0f) / (30.0f * 30.0f + 20.0f * 20.0f); // c² for a 30 run, 20 rise
    struct FCase
    {
        const char* Why;
        bool bOnSteps, bOnFlatFloor, bCrouched;
        FVector Step, Accel;
        float Factor;
    } const Cases[] = {
        {"up the flight", true, false, false, FVector(30, 0, 20), FVector(1, 0, 0), Flight},
        {"down the flight", true, false, false, FVector(30, 0, 20), FVector(-0.5f, 0, 0), Flight},
        {"along the treads", true, false, false, FVector(30, 0, 20), FVector(0, 1, 0), 1.0f},
        {"a steep flight: at most halved", true, false, false, FVector(16, 0, 40), FVector(1, 0, 0), 0.5f},
        {"a lone kerb is no flight", true, false, false, FVector(10, 0, 20), FVector(1, 0, 0), 1.0f},
        {"off the steps", false, false, false, FVector(30, 0, 20), FVector(1, 0, 0), 1.0f},
        {"crouched, capped", true, false, true, FVector(30, 0, 20), FVector(1, 0, 0), 0.45f},
        {"a flat floor under him is taken first", true, true, false, FVector(30, 0, 20), FVector(1, 0, 0), 1.0f},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Why);
        Pawn->PawnFlags &= ~(PawnFlag_ProbablyOnSteps | PawnStatus::OnFloor);
        if (Case.bOnSteps)
            Pawn->PawnFlags |= PawnFlag_ProbablyOnSteps;
        if (Case.bOnFlatFloor)
            Pawn->PawnFlags |= PawnStatus::OnFloor;
        Pawn->slopeNormal = FVector(0, 0, 1);
        Pawn->StepVector = Case.Step;
        Pawn->Posture = Case.bCrouched ? Postures::Crouched : Postures::Standing;
        FVector Accel = Case.Accel;
        ShapeWalkAccel(Pawn, Accel, true);
        EXPECT_NEAR(Accel.X, Case.Accel.X * Case.Factor, 1e-4f);
        EXPECT_NEAR(Accel.Y, Case.Accel.Y * Case.Factor, 1e-4f);
        EXPECT_NEAR(Accel.Z, 0.0f, 1e-6f);
    }
}

// A wall 50 high and 20 deep across lane -300 at x -1400, its top edge a
// ledge facing the spy.
TEST_F(SpyGroundSearchTest, AtARunTheSpyVaultsALowWall)
{
    Hash->AddBox(FVector(-1400, -400, 0), FVector(-1380, -200, 50), 1);
    const int32_t Top = AddLedge(FVector(-1400, -380, 50), FVector(-1400, -220, 50), FVector(-1, 0, 0));
    APawn* Pawn = SpyAt(-1470, -300);
    ASSERT_NE(Pawn, nullptr);
    APlayerController* P = PlayerOf(Pawn);
    struct FCase
    {
        const char* Why;
        float X;
        FVector Direction;
        bool bFound;
    } const Cases[] = {
        {"close, running at it", -1470, FVector(1, 0, 0), true},
        {"out of reach", -1600, FVector(1, 0, 0), false},
        {"running along it", -1470, FVector(0, 1, 0), false},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Why);
        Pawn->msPosition.Location.X = Case.X;
        FVector Spot;
        int32_t Element = -1;
        Pawn->VaultHeight = 0;
        EXPECT_EQ(FindVaultTarget(P, Case.Direction, Spot, Element), Case.bFound);
        if (!Case.bFound)
            continue;
        EXPECT_NEAR(Spot.X, -1400.0f - (SpyRadius + 1.0f), 0.01f);
        EXPECT_NEAR(Spot.Y, -300.0f, 0.01f);
        EXPECT_EQ(Element, Top);
        EXPECT_NEAR(Pawn->VaultHeight, 50.0f - 0.15f, 0.01f);
    }

    // Jumping at a run walks him to the spot and vaults from there.
    Pawn->msPosition.Location.X = -1470;
    Play(Pawn, {{{}, 1}}); // on the floor: full ground control
    Pawn->msPosition.Location.X = -1470;
    Pawn->msPhysics.Velocity = FVector(300, 0, 0);
    Play(Pawn, {{{PIB_KeyForward, PIB_SpyJump}, 1}});
    ASSERT_EQ(StateOf(Pawn), FName(u"SpyWalkTo"));
    EXPECT_EQ(P->WalkToMoveType, 32);
    EXPECT_TRUE(P->ControllerFlags & CtrlFlag::ForwardJump);
    EXPECT_EQ(Pawn->VaultElement, Top);
    for (int32_t I = 0; I < 20 && StateOf(Pawn) == FName(u"SpyWalkTo"); ++I)
        Play(Pawn, {{{PIB_KeyForward}, 1}});
    EXPECT_EQ(StateOf(Pawn), FName(u"SpyInTheAir"));
    EXPECT_TRUE(Traced(u"#18"));
    EXPECT_GT(Pawn->msPhysics.Velocity.Z, 250.0f) << "up by the wall's height";
}

// A balcony (floor at 0 ending at x 106) behind a rail topping out at 96, a
// ledge facing the spy; the balcony's edge is a second ledge 96 below it,
// over a drop to the ground at -300.
TEST_F(SpyGroundSearchTest, WithTheStickReleasedAJumpTakesTheRailBesideThePath)
{
    Hash->AddBox(FVector(-300, 5000, -100), FVector(106, 5400, 0), 3);
    Hash->AddBox(FVector(100, 5000, 0), FVector(106, 5400, 96), 1);
    Hash->AddBox(FVector(-300, 5000, -400), FVector(600, 5400, -300), 3);
    Info->ObstacleRiseHeight = 60.0f;
    AddLedge(FVector(100, 5050, 96), FVector(100, 5350, 96), FVector(-1, 0, 0));
    APawn* Pawn = SpyAt(75, 5200);
    ASSERT_NE(Pawn, nullptr);
    APlayerController* P = PlayerOf(Pawn);
    Play(Pawn, {{{}, 1}}); // on the floor: full ground control
    const FVector Start = Pawn->msPosition.Location;
    // Without the ledge below there is nothing to go over to: a plain jump.
    Play(Pawn, {{{PIB_SpyJump}, 1}});
    EXPECT_TRUE(Traced(u"#18"));
    EXPECT_TRUE(Traced(u"SpyInTheAir"));
    EXPECT_FALSE(Traced(u"SpyWalkTo"));

    const int32_t Below = AddLedge(FVector(106, 5050, 0), FVector(106, 5350, 0), FVector(1, 0, 0));
    Pawn->msPosition.Location = Start;
    Pawn->msPhysics.Velocity = FVector();
    Pawn->msPhysics.Physics = PawnPhysics::Walking;
    P->EnterStateAtLabel(FName(u"SpyWalking"), FName(), 0);
    Play(Pawn, {{{}, 1}});
    Pawn->msPosition.Location = Start;
    Recorder.Trace.clear();
    Play(Pawn, {{{PIB_SpyJump}, 1}});
    ASSERT_EQ(StateOf(Pawn), FName(u"SpyWalkTo"));
    EXPECT_EQ(P->WalkToMoveType, 23);
    EXPECT_NEAR(P->WalkToDest.X, 83.0f, 0.01f);
    EXPECT_NEAR(P->WalkToDest.Y, 5200.0f, 0.01f);
    EXPECT_EQ(P->WalkToCheckYaw, 1);
    EXPECT_EQ(ControllerMath::Unsigned16(P->WalkToYaw), 0);
    EXPECT_EQ(Pawn->TraversalElement, Below);
    EXPECT_FALSE(Traced(u"#18"));
    EXPECT_EQ(Pawn->Posture, Postures::Standing);

    // Crouched, he stands up for it: the jump is taken upright.
    P->EnterStateAtLabel(FName(u"SpyWalking"), FName(), 0);
    Play(Pawn, {{{PIB_SpyDown}, 1}, {{PIB_SpyCrouch}, 1}, {{}, 1}});
    ASSERT_EQ(Pawn->Posture, Postures::Crouched);
    Pawn->msPosition.Location.X = Start.X;
    Pawn->msPosition.Location.Y = Start.Y;
    Recorder.Trace.clear();
    Play(Pawn, {{{PIB_SpyJump}, 1}});
    ASSERT_EQ(StateOf(Pawn), FName(u"SpyWalkTo"));
    EXPECT_EQ(P->WalkToMoveType, 23);
    EXPECT_TRUE(Traced(u"#1"));
    EXPECT_EQ(Pawn->Posture, Postures::Standing);
}
} // namespace
