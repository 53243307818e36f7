// The traversal probes on fixtures built for each: a low wall and a drop to
// cross, an opening in a wall to dive through, low ceilings to step under,
// room beside a ledge's end, and the spy's clearance at a hang position.

#include "PawnTestSupport.h"

#include "engine/geometry/GeometryElement.h"
#include "engine/level/Level.h"
#include "pawn/geometry/TraversalProbes.h"

namespace
{
class TraversalProbesTest : public PawnTest
{
protected:
    void SetUp() override
    {
        PawnTest::SetUp();
        BuildCourse();
        // A floor beyond the course's for the fixtures (y 1800 to 4000).
        Hash->AddBox(FVector(-2000, 1800, -100), FVector(2000, 4000, 0), 3);
        Spy = SpawnPawn(true, -1500, 3900);
        ASSERT_NE(Spy, nullptr);
        Spy->WalkableFloorZ = 0.7f;
    }
    static FVector Standing(float X, float Y, float Floor = 0.0f) { return FVector(X, Y, Floor + SpyStandHalf + 0.15f); }

    APawn* Spy = nullptr;
    const FRotator Ahead{0, 0, 0};
    const FRotator Behind{0, 32768, 0};
};

TEST_F(TraversalProbesTest, AnObstacleCrossingFindsItsVariant)
{
    // Lane 2000: a wall 40 high; lane 2400: a slab 100 high ending at x 100;
    // lane 2800: a wall 300 high.
    Hash->AddBox(FVector(100, 1900, 0), FVector(130, 2100, 40), 1);
    Hash->AddBox(FVector(-300, 2300, 0), FVector(100, 2500, 100), 3);
    Hash->AddBox(FVector(100, 2700, 0), FVector(130, 2900, 300), 1);
    const FRootMotion Onto{60.0f, 60.0f};
    const FRootMotion Over{120.0f, 60.0f};
    const FRootMotion ShortOnto{10.0f, 60.0f};
    const struct
    {
        const char* Name;
        FVector Start;
        FRotator Second;
        FRootMotion Onto;
        int32_t Variant;
    } Cases[] = {
        {"onto the low wall", Standing(50, 2000), Behind, Onto, 1},
        {"over the slab's edge and down", Standing(60, 2400, 100), Behind, ShortOnto, 2},
        {"the tall wall: back the other way", Standing(80, 2800), Behind, Onto, 3},
        {"the tall wall both ways", Standing(80, 2800), Ahead, Onto, 0},
    };
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        EXPECT_EQ(ProbeObstacleCross(Case.Start, *Info, Ahead, Case.Second, *Spy, Case.Onto, Over), Case.Variant);
    }
    // Rising into a ceiling: no crossing at all.
    Hash->AddBox(FVector(-100, 3500, 80), FVector(100, 3700, 200), 3);
    EXPECT_EQ(ProbeObstacleCross(Standing(0, 3600), *Info, Ahead, Behind, *Spy, Onto, Over), 0);
}

TEST_F(TraversalProbesTest, AWindowDiveGoesThroughAnOpeningAndLooksForTheLanding)
{
    // Lane 3200: a wall 20 thick at x 100 with an opening from 20 to 140
    // high and 100 wide; lane 3600: the same wall without the opening.
    Hash->AddBox(FVector(100, 3100, 0), FVector(120, 3300, 20), 1);
    Hash->AddBox(FVector(100, 3100, 140), FVector(120, 3300, 300), 1);
    Hash->AddBox(FVector(100, 3100, 20), FVector(120, 3150, 140), 1);
    Hash->AddBox(FVector(100, 3250, 20), FVector(120, 3300, 140), 1);
    Hash->AddBox(FVector(100, 3500, 0), FVector(120, 3700, 300), 1);
    Info->TraversalReach = 96.0f;
    Info->DiveRise = 20.0f;
    Info->DiveLandingDistance = 100.0f;
    const FVector Forward(1, 0, 0);
    // Landing high above the floor: a dive over a drop.
    EXPECT_EQ(ProbeWindowDive(Standing(40, 3200), Forward, *Info, *Spy), 2);
    // Landing within 10 units of the floor: onto ground.
    Info->DiveLandingHeight = -14.0f;
    EXPECT_EQ(ProbeWindowDive(Standing(40, 3200), Forward, *Info, *Spy), 1);
    EXPECT_EQ(ProbeWindowDive(Standing(40, 3600), Forward, *Info, *Spy), 0);
    // Too low to rise into the opening.
    Info->DiveRise = -30.0f;
    EXPECT_EQ(ProbeWindowDive(Standing(40, 3200), Forward, *Info, *Spy), 0);
}

TEST_F(TraversalProbesTest, AnAnimatedMoveMustEndOverADrop)
{
    // Lane 2000: a slab 100 high ending at x 100. Lane 2400: the same slab
    // with a wall on its left (+Y) side near the edge. Lane 3000: the floor
    // rising by a 10-unit step ahead.
    Hash->AddBox(FVector(30, 2900, 0), FVector(400, 3100, 10), 3);
    Hash->AddBox(FVector(-300, 1900, 0), FVector(100, 2100, 100), 3);
    Hash->AddBox(FVector(-300, 2300, 0), FVector(100, 2500, 100), 3);
    Hash->AddBox(FVector(-300, 2430, 100), FVector(200, 2450, 300), 1);
    Info->ObstacleRiseHeight = 40.0f;
    const FVector Forward(1, 0, 0);
    const struct
    {
        const char* Name;
        FVector Start;
        bool bDeep, bSideTry;
        int32_t Variant;
    } Cases[] = {
        {"straight over the edge", Standing(40, 2000, 100), false, false, 1},
        // A deep drop wants 245 units free: the floor is 100 below.
        {"straight over the edge, deep", Standing(40, 2000, 100), true, false, 0},
        // Ground within the rise height at the end: no drop.
        {"onto higher ground", Standing(0, 3000), false, false, 0},
        {"onto higher ground, sideways", Standing(0, 3000), false, true, 0},
        // The side pass (44 forward) ends over the drop: slipped left.
        {"sideways near the edge", Standing(90, 2000, 100), false, true, 3},
        {"sideways near the edge, a wall on the left", Standing(90, 2400, 100), false, true, 4},
        // The side pass ends on the slab: the plain pass follows.
        {"sideways back from the edge", Standing(40, 2000, 100), false, true, 1},
    };
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        EXPECT_EQ(ProbeAnimatedMove(Forward, *Info, Case.Start, *Spy, nullptr, nullptr, Case.bDeep, Case.bSideTry, 80.0f),
                  Case.Variant);
    }
}

TEST_F(TraversalProbesTest, AStepAsideStandsWhereItCanAndCrouchesUnderLowCeilings)
{
    // Lane 2000: a wall just ahead. Lane 2400: ceilings 70 high on both
    // sides. Lane 2800: walls on both sides.
    Hash->AddBox(FVector(80, 1900, 0), FVector(100, 2100, 300), 1);
    Hash->AddBox(FVector(20, 2300, 70), FVector(200, 2500, 200), 3);
    Hash->AddBox(FVector(-200, 2300, 70), FVector(-20, 2500, 200), 3);
    Hash->AddBox(FVector(20, 2700, 0), FVector(40, 2900, 300), 1);
    Hash->AddBox(FVector(-40, 2700, 0), FVector(-20, 2900, 300), 1);
    const struct
    {
        const char* Name;
        FVector Start;
        int32_t Variant;
    } Cases[] = {
        {"open floor", Standing(0, 3600), 1},
        {"a wall ahead", Standing(50, 2000), 3},
        {"low ceilings", Standing(0, 2400), 2},
        {"walls both sides", Standing(0, 2800), 0},
    };
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        EXPECT_EQ(ProbeStepDirections(*Spy, *Info, Case.Start, Ahead, Behind, true, 60.0f, 60.0f), Case.Variant);
    }
}

TEST_F(TraversalProbesTest, RoomBesideALedgeAndClearanceAtAHangPosition)
{
    Info->LedgeEndMargin = 40.0f;
    // Lane 2000: a wall across the second leg.
    Hash->AddBox(FVector(30, 2040, 0), FVector(90, 2060, 300), 1);
    EXPECT_EQ(ProbeLedgeSideRoom(Standing(0, 3000), FVector(1, 0, 0), *Info, FVector(0, 1, 0), *Spy), 1);
    EXPECT_EQ(ProbeLedgeSideRoom(Standing(0, 2000), FVector(1, 0, 0), *Info, FVector(0, 1, 0), *Spy), 0);
    EXPECT_EQ(ProbeLedgeSideRoom(Standing(0, 2000), FVector(0, 1, 0), *Info, FVector(1, 0, 0), *Spy), 0);

    // Lane 2400: a thin ceiling 100 high over x -50 to 50, between the
    // standing spy and its clearance (which rises 122 above it).
    Hash->AddBox(FVector(-50, 2300, 100), FVector(50, 2500, 105), 3);
    Info->SpyClearanceHeight = 200.0f;
    EXPECT_TRUE(CheckSpyClearance(*Spy, *Info, Standing(0, 3000), Standing(60, 3000)));
    EXPECT_FALSE(CheckSpyClearance(*Spy, *Info, Standing(0, 2400), Standing(0, 2430)));
    // A blocked way from A to B answers true.
    EXPECT_TRUE(CheckSpyClearance(*Spy, *Info, Standing(0, 2000), Standing(60, 2050)));
}
// A lift over a ledge (top 300, a plate from 280 to 300 running back from
// x 100) by the co-operative animation: 2 with room for a hanging spy below
// the ledge, 1 with a crate there, 0 when a ceiling stops the rise or a wall
// on the ledge stops the move over it.
TEST_F(TraversalProbesTest, ALiftOverALedgeFindsItsVariant)
{
    for (float Lane : {2000.0f, 2400.0f, 2800.0f, 3200.0f})
        Hash->AddBox(FVector(100, Lane - 100, 280), FVector(400, Lane + 100, 300), 3);
    Hash->AddBox(FVector(40, 2300, 0), FVector(90, 2500, 200), 1);   // the crate under the ledge
    Hash->AddBox(FVector(-100, 2700, 360), FVector(90, 2900, 500), 3); // the ceiling in front
    Hash->AddBox(FVector(160, 3100, 300), FVector(180, 3300, 500), 1); // the wall on the ledge
    Info->LedgeHangDistance = 20.0f;
    const FVector Forward(1, 0, 0);
    const FRootMotion Lift{100.0f, 40.0f};
    const FRootMotion ShortLift{60.0f, 40.0f};
    const struct
    {
        const char* Name;
        float Lane;
        int32_t Posture;
        FRootMotion Motion;
        int32_t Variant;
    } Cases[] = {
        {"free below the ledge", 2000, 10, Lift, 2},
        {"a crate below the ledge", 2400, 10, Lift, 1},
        {"from closer in", 2400, 9, Lift, 1},
        {"a ceiling over the rise", 2800, 10, Lift, 0},
        {"a wall in the way over the ledge", 3200, 10, Lift, 0},
        {"a wall beyond a short move over", 3200, 9, ShortLift, 2},
    };
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        const FVector A(100, Case.Lane - 100, 300), B(100, Case.Lane + 100, 300);
        EXPECT_EQ(ProbeTraversalWithAnim(*Spy, *Info, A, B, Forward, FVector(60, Case.Lane, 250), Case.Posture,
                                         Case.Motion),
                  Case.Variant);
    }
}
// Climbing from a hang on a ledge (top 300 at x 100, the spy hanging on the
// -x side): onto the top (also up a slope), standing up beyond it, stopped by a ceiling, or, with
// a wall on the top, up to a second ledge 96 above on the wall with room on
// one side or the other.
TEST_F(TraversalProbesTest, AClimbFromAHangFindsItsVariant)
{
    Info->LedgeHangDrop = 88.0f;
    Info->LedgeClimbForward = 40.0f;
    for (float Lane : {2000.0f, 2400.0f, 2800.0f, 3200.0f, 3600.0f})
        Hash->AddBox(FVector(100, Lane - 190, 200), FVector(400, Lane + 190, 300), 3);
    Hash->AddBox(FVector(60, 2300, 330), FVector(99, 2500, 400), 3); // a ceiling over the hang
    for (float Lane : {2800.0f, 3200.0f, 3600.0f})
    {
        Hash->AddBox(FVector(110, Lane - 190, 300), FVector(130, Lane + 190, 396), 1); // a wall on the top
        Level->GeometrySet.Elements.AddItem(CreateGeometryElement(
            GEK_Ledge, FVector(110, Lane - 150, 396), FVector(110, Lane + 150, 396), FVector(100, Lane - 150, 396)));
    }
    Hash->AddBox(FVector(60, 3240, 380), FVector(99, 3300, 460), 3); // a post on the +y side of the hang
    Hash->AddBox(FVector(60, 3500, 380), FVector(99, 3560, 460), 3); // and on both sides
    Hash->AddBox(FVector(60, 3640, 380), FVector(99, 3700, 460), 3);
    // Lane 4000: the top rises at 20 degrees from the ledge on (walkable).
    Hash->AddBox(FVector(100, 3810, 200), FVector(400, 4190, 300), 3);
    Hash->AddTiltedBox(FVector(100 + 300 * 0.9397f + 20 * 0.3420f, 4000, 300 + 300 * 0.3420f - 20 * 0.9397f),
                       FVector(300, 190, 20), 20.0f, 3);
    Level->GeometrySet.RebuildPartition();
    const FVector Back(-1, 0, 0);
    const FVector Rise(0, 0, 140);
    const struct
    {
        const char* Name;
        float Lane, ClimbHeight;
        int32_t Variant;
    } Cases[] = {
        {"onto the top", 2000, 90, 2},
        {"onto the top and standing up beyond", 2000, 180, 3},
        {"a ceiling over the hang", 2400, 180, 0},
        {"up to the ledge on the wall, room on +y", 2800, 90, 4},
        {"up to the ledge on the wall, room on -y", 3200, 90, 5},
        {"up to the ledge on the wall, no room", 3600, 90, 0},
        {"onto the top up a slope", 4000, 90, 6},
    };
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        Info->LedgeClimbHeight = Case.ClimbHeight;
        const FVector A(100, Case.Lane - 150, 300), B(100, Case.Lane + 150, 300);
        EXPECT_EQ(ProbeAnimRootPath(Back, *Info, A, B, FVector(60, Case.Lane, 250), *Spy, Rise), Case.Variant);
    }
}
// Lane 2000: a bar from 70 up across the way (a crouched pawn passes under
// it, a standing one does not); lane 2400: a wall; lane 2800: open floor.
TEST_F(TraversalProbesTest, TheWayAheadIsTestedWithTheCapsuleOfEachPostureAndStart)
{
    Hash->AddBox(FVector(100, 1900, 70), FVector(200, 2100, 300), 1);
    Hash->AddBox(FVector(100, 2300, 0), FVector(120, 2500, 300), 1);
    const auto Crouched = [](float X, float Y) { return FVector(X, Y, SpyCrouchHalf + 0.15f); };
    const struct
    {
        const char* Name;
        bool bStartCrouched, bCrouched;
        FVector Start, Target;
        int32_t Answer;
    } Cases[] = {
        {"standing under the bar", false, false, Standing(0, 2000), Standing(300, 2000), 0},
        {"standing up from a crouch under the bar", true, false, Crouched(0, 2000), Crouched(300, 2000), 0},
        {"crouched under the bar", true, true, Crouched(0, 2000), Crouched(300, 2000), 1},
        {"crouching from a stand under the bar", false, true, Standing(0, 2000), Standing(300, 2000), 1},
        {"crouching from a stand, ending under the bar", false, true, Standing(0, 2000), Standing(150, 2000), 0},
        {"standing into the wall", false, false, Standing(0, 2400), Standing(300, 2400), 0},
        {"crouched into the wall", true, true, Crouched(0, 2400), Crouched(300, 2400), 0},
        {"standing on open floor", false, false, Standing(0, 2800), Standing(300, 2800), 1},
        {"crouching from a stand on open floor", false, true, Standing(0, 2800), Standing(300, 2800), 1},
    };
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        EXPECT_EQ(ProbeTraversalAhead(Case.bStartCrouched, *Info, Case.Start, Case.bCrouched, Case.Target, *Spy),
                  Case.Answer);
    }
    // A mercenary's taller capsule meets a bar the spy's clears.
    Hash->AddBox(FVector(100, 3300, 92), FVector(200, 3500, 300), 1);
    APawn* Merc = SpawnPawn(false, -1500, 3700);
    ASSERT_NE(Merc, nullptr);
    EXPECT_EQ(ProbeTraversalAhead(false, *Info, Standing(0, 3400), false, Standing(300, 3400), *Spy), 1);
    EXPECT_EQ(ProbeTraversalAhead(false, *Info, FVector(0, 3400, MercStandHalf + 0.15f), false,
                                  FVector(300, 3400, MercStandHalf + 0.15f), *Merc),
              0);
}

class BreakableWindowProbesTest : public TraversalProbesTest
{
protected:
    void SetUp() override
    {
        TraversalProbesTest::SetUp();
        WindowClass = MakeActorClass(u"BreakableWindow", {});
        PaneClass = MakeActorClass(u"LeadedPane", {}, {}, WindowClass);
        CrateClass = MakeActorClass(u"Crate", {});
    }
    // A thin upright pane of the class at (X, Y), from Bottom to Top.
    AActor* Pane(UClass* Class, float X, float Y, float Bottom, float Top)
    {
        AActor* Actor = Spawn(Class, nullptr, FVector(X, Y, (Bottom + Top) * 0.5f));
        Actor->SetCollisionRadius(4.0f);
        Actor->SetCollisionHeight((Top - Bottom) * 0.5f);
        Actor->SetCollideActors(true);
        Hash->AddActor(Actor);
        return Actor;
    }

    UClass* WindowClass = nullptr;
    UClass* PaneClass = nullptr;
    UClass* CrateClass = nullptr;
};

// The dive's lane 3200 of the dive test: an opening in a wall at x 100 to
// 120, with panes beyond it where the dive's third sweep meets them.
TEST_F(BreakableWindowProbesTest, ADiveGoesThroughWindowsButNotThroughOtherActors)
{
    Hash->AddBox(FVector(100, 3100, 0), FVector(120, 3300, 20), 1);
    Hash->AddBox(FVector(100, 3100, 140), FVector(120, 3300, 300), 1);
    Hash->AddBox(FVector(100, 3100, 20), FVector(120, 3150, 140), 1);
    Hash->AddBox(FVector(100, 3250, 20), FVector(120, 3300, 140), 1);
    Info->TraversalReach = 96.0f;
    Info->DiveRise = 20.0f;
    Info->DiveLandingDistance = 100.0f;
    const FVector Forward(1, 0, 0);
    AActor* First = Pane(WindowClass, 140, 3200, 20, 140);
    EXPECT_EQ(ProbeWindowDive(Standing(40, 3200), Forward, *Info, *Spy), 4);
    EXPECT_TRUE(First->GetCollideActors()) << "switched on again after the probe";
    Info->DiveLandingHeight = -14.0f;
    EXPECT_EQ(ProbeWindowDive(Standing(40, 3200), Forward, *Info, *Spy), 3);
    // A pane of a class derived from the window's passes the same way.
    Hash->RemoveActor(First);
    AActor* Leaded = Pane(PaneClass, 140, 3200, 20, 140);
    EXPECT_EQ(ProbeWindowDive(Standing(40, 3200), Forward, *Info, *Spy), 3);
    EXPECT_TRUE(Leaded->GetCollideActors());
    // A crate in the same place blocks the dive, and its collision is left alone.
    Hash->RemoveActor(Leaded);
    AActor* Crate = Pane(CrateClass, 140, 3200, 20, 140);
    EXPECT_EQ(ProbeWindowDive(Standing(40, 3200), Forward, *Info, *Spy), 0);
    EXPECT_TRUE(Crate->GetCollideActors());
}

// The animated move's lane 2000 (a slab 100 high ending at x 100) with a
// pane standing on the slab in the way.
TEST_F(BreakableWindowProbesTest, AnAnimatedMovePassesWindowsOnlyWhenItMayReportThem)
{
    Hash->AddBox(FVector(-300, 1900, 0), FVector(100, 2100, 100), 3);
    Info->ObstacleRiseHeight = 40.0f;
    const FVector Forward(1, 0, 0);
    AActor* First = Pane(WindowClass, 66, 2000, 100, 250);
    AActor* Found1 = nullptr;
    AActor* Found2 = nullptr;
    // Without window outputs, or looking for a deep drop, the pane blocks.
    EXPECT_EQ(ProbeAnimatedMove(Forward, *Info, Standing(40, 2000, 100), *Spy, nullptr, nullptr, false, false, 80.0f),
              0);
    EXPECT_EQ(ProbeAnimatedMove(Forward, *Info, Standing(40, 2000, 100), *Spy, &Found1, &Found2, true, false, 80.0f),
              0);
    EXPECT_EQ(Found1, nullptr);
    EXPECT_EQ(ProbeAnimatedMove(Forward, *Info, Standing(40, 2000, 100), *Spy, &Found1, &Found2, false, false, 80.0f),
              2);
    EXPECT_EQ(Found1, First);
    EXPECT_EQ(Found2, nullptr);
    EXPECT_TRUE(First->GetCollideActors());
    // A second pane behind the first: reported only where it can be.
    AActor* Second = Pane(PaneClass, 74, 2000, 100, 250);
    Found1 = nullptr;
    EXPECT_EQ(ProbeAnimatedMove(Forward, *Info, Standing(40, 2000, 100), *Spy, &Found1, nullptr, false, false, 80.0f),
              0);
    EXPECT_EQ(ProbeAnimatedMove(Forward, *Info, Standing(40, 2000, 100), *Spy, &Found1, &Found2, false, false, 80.0f),
              2);
    EXPECT_EQ(Found1, First);
    EXPECT_EQ(Found2, Second);
    EXPECT_TRUE(Second->GetCollideActors());
}

// A balcony (floor at 0 ending at x 106) behind a rail whose top (96) is a
// ledge facing the spy; the balcony floor's edge is a second ledge, 96
// below, facing out over a drop to the ground at -300.
class LedgeGrabFromWalkTest : public TraversalProbesTest
{
protected:
    void SetUp() override
    {
        TraversalProbesTest::SetUp();
        Hash->AddBox(FVector(-300, 5000, -100), FVector(106, 5400, 0), 3);
        Hash->AddBox(FVector(100, 5000, 0), FVector(106, 5400, 96), 1);
        Hash->AddBox(FVector(-300, 5000, -400), FVector(600, 5400, -300), 3);
        Info->ObstacleRiseHeight = 60.0f;
        Info->LedgeHangDistance = 20.0f;
        Info->LedgeHangDrop = 88.0f;
    }
    void AddLedges(bool bSecond)
    {
        Level->GeometrySet.Elements.AddItem(CreateGeometryElement(GEK_Ledge, FVector(100, 5050, 96),
                                                                  FVector(100, 5350, 96), FVector(90, 5050, 96)));
        if (bSecond)
            Level->GeometrySet.Elements.AddItem(CreateGeometryElement(GEK_Ledge, FVector(106, 5050, 0),
                                                                      FVector(106, 5350, 0), FVector(116, 5050, 0)));
        Level->GeometrySet.RebuildPartition();
    }
    int32_t Probe(float X, FVector& Grab, int32_t& Yaw, int32_t& Action, int32_t& Ledge)
    {
        Spy->msPosition.Location = Standing(X, 5200);
        Spy->msPosition.Rotation = Ahead;
        return ProbeLedgeGrabFromWalk(*Info, Grab, Yaw, Action, Ledge, *Spy);
    }
};

TEST_F(LedgeGrabFromWalkTest, ASpyBesideARailGrabsTheLedgeBelowItSideways)
{
    AddLedges(true);
    // The shift move's forward distance comes from the pawn's sequence; the
    // grab needs only the sideways slips, which use their own length.
    FVector Grab;
    int32_t Yaw = -1, Action = -1, Ledge = -1;
    ASSERT_EQ(Probe(75, Grab, Yaw, Action, Ledge), 1);
    EXPECT_NEAR(Grab.X, 83.0f, 0.01f);
    EXPECT_NEAR(Grab.Y, 5200.0f, 0.01f);
    EXPECT_EQ(Ledge, 1);
    EXPECT_EQ(Action, 23);
    EXPECT_EQ(Yaw, 0);
    // A post on the +y side: the spy slips the other way.
    Hash->AddBox(FVector(90, 5220, 100), FVector(110, 5240, 200), 1);
    ASSERT_EQ(Probe(75, Grab, Yaw, Action, Ledge), 1);
    EXPECT_EQ(Action, 24);
    // And on both sides: no sideways slip, no grab.
    Hash->AddBox(FVector(90, 5160, 100), FVector(110, 5180, 200), 1);
    EXPECT_EQ(Probe(75, Grab, Yaw, Action, Ledge), 0);
}

TEST_F(LedgeGrabFromWalkTest, NoGrabWithoutTheSecondLedgeAControllerOrCloseEnoughToTheRail)
{
    FVector Grab;
    int32_t Yaw = -1, Action = -1, Ledge = -1;
    AddLedges(false);
    EXPECT_EQ(Probe(75, Grab, Yaw, Action, Ledge), 0);
    Level->GeometrySet.Elements.AddItem(CreateGeometryElement(GEK_Ledge, FVector(106, 5050, 0), FVector(106, 5350, 0),
                                                              FVector(116, 5050, 0)));
    Level->GeometrySet.RebuildPartition();
    EXPECT_EQ(Probe(75, Grab, Yaw, Action, Ledge), 1);
    // Too far from the rail for the hands to reach.
    EXPECT_EQ(Probe(55, Grab, Yaw, Action, Ledge), 0);
    // Facing away from it.
    Spy->msPosition.Location = Standing(75, 5200);
    Spy->msPosition.Rotation = Behind;
    EXPECT_EQ(ProbeLedgeGrabFromWalk(*Info, Grab, Yaw, Action, Ledge, *Spy), 0);
    // No controller to walk it there.
    AController* Controller = Spy->Controller;
    Spy->Controller = nullptr;
    Ledge = -1;
    EXPECT_EQ(Probe(75, Grab, Yaw, Action, Ledge), 0);
    Spy->Controller = Controller;
    EXPECT_EQ(Ledge, -1) << "a refused grab leaves the outputs";
}
} // namespace
