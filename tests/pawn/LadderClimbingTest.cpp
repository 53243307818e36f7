// Climbing a ladder: whole rungs, holding on at the hang distance, climbing
// on to the next rung once the input is released, the stop below the top,
// the slide's speed bounds, the replayed move, and stale elements.

#include "PawnTestSupport.h"

#include "engine/geometry/GeometryElement.h"
#include "engine/geometry/GeometrySet.h"
#include "pawn/core/PawnPhysics.h"
#include "pawn/movement/ClimbTypes.h"
#include "pawn/movement/LadderClimbing.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr float HangDistance = 30.0f;

// A ladder at the origin 200 high (three whole rungs: 192), climbed from +x.
class LadderClimbingTest : public PawnTest
{
protected:
    void SetUp() override
    {
        PawnTest::SetUp();
        FGeometrySet& Set = Level->GeometrySet;
        Set.Elements.AddItem(CreateGeometryElement(GEK_Ladder, {0, 0, 0}, {0, 0, 200}, {10, 0, 0}));
        Set.RebuildPartition();
    }
    void TearDown() override
    {
        PawnTest::TearDown();
    }

    APawn* Climber(float Height)
    {
        APawn* Pawn = SpawnPawn(true, HangDistance, 0, Height - 0.15f);
        Pawn->msPosition.Location.Z = SpyStandHalf + Height;
        Pawn->msPosition.Rotation = FRotator(0, 32768, 0); // facing the ladder (-x)
        Pawn->msPhysics.Physics = PawnPhysics::OnLadder;
        Pawn->iCurrentGE = 0;
        Pawn->Level->LadderHangDistance = HangDistance;
        return Pawn;
    }
    static float HeightOf(const APawn* Pawn) { return Pawn->msPosition.Location.Z - SpyStandHalf; }
};

TEST_F(LadderClimbingTest, ClimbingUpStopsAtTheNextRungOnceTheInputIsReleased)
{
    APawn* Pawn = Climber(0.0f);
    PhysOnLadder(Pawn, 0.1f, FVector(0, 0, 100));
    EXPECT_NEAR(HeightOf(Pawn), 10.0f, 0.01f);
    EXPECT_NEAR(Pawn->msPosition.Location.X, HangDistance, 0.01f);
    EXPECT_NEAR(Pawn->msPhysics.Velocity.Z, 100.0f, 0.1f);
    // Faster input is held to 18 a step (180 a second).
    PhysOnLadder(Pawn, 0.1f, FVector(0, 0, 1000));
    EXPECT_NEAR(HeightOf(Pawn), 28.0f, 0.01f);
    // Released: it keeps climbing to the rung at 64 and stays there.
    for (int32_t I = 0; I < 10; ++I)
        PhysOnLadder(Pawn, 0.1f, FVector());
    EXPECT_NEAR(HeightOf(Pawn), 64.0f, 0.01f);
    EXPECT_NEAR(Pawn->msPhysics.Velocity.Z, 0.0f, 0.01f);
}

TEST_F(LadderClimbingTest, AClimberKeepsItsHeadTwelveBelowTheWholeRungTop)
{
    APawn* Pawn = Climber(64.0f);
    float Highest = 0.0f;
    // Climbing on at the top starts the climb-out action, which takes the
    // pawn off the ladder: only the steps made on the ladder count.
    for (int32_t I = 0; I < 30 && Pawn->msPhysics.Physics == PawnPhysics::OnLadder; ++I)
    {
        PhysOnLadder(Pawn, 0.1f, FVector(0, 0, 180));
        if (Pawn->msPhysics.Physics == PawnPhysics::OnLadder)
            Highest = std::max(Highest, Pawn->msPosition.Location.Z + SpyStandHalf);
    }
    // 200 high counts as 192: the head stops at 180, not at 188.
    EXPECT_LE(Highest, 180.0f + 0.01f);
    EXPECT_GT(Highest, 180.0f - 18.0f);
}

TEST_F(LadderClimbingTest, SlidingStaysBetween180And600)
{
    APawn* Pawn = SpawnPawn(true, HangDistance, 0, 0.0f);
    // A tall ladder for a long slide.
    FGeometrySet& Set = Level->GeometrySet;
    Set.Elements.AddItem(CreateGeometryElement(GEK_Ladder, {0, 500, 0}, {0, 500, 2048}, {10, 500, 0}));
    Set.RebuildPartition();
    Pawn->msPosition.Location = FVector(HangDistance, 500, SpyStandHalf + 1920.0f);
    Pawn->msPosition.Rotation = FRotator(0, 32768, 0);
    Pawn->msPhysics.Physics = PawnPhysics::OnLadder;
    Pawn->iCurrentGE = Set.Elements.Num() - 1;
    APawn& Climb = *Pawn;
    Pawn->Level->LadderHangDistance = HangDistance;
    Climb.bSpeedDown = 1;
    Climb.LadderSlideLimit = 4000;
    for (int32_t I = 0; I < 25; ++I)
    {
        PhysOnLadder(Pawn, 0.05f, FVector(0, 0, -600));
        const float Speed = -Pawn->msPhysics.Velocity.Z;
        EXPECT_GE(Speed, 180.0f - 0.5f) << I;
        EXPECT_LE(Speed, 600.0f + 0.5f) << I;
    }
    EXPECT_NEAR(Pawn->msPhysics.Velocity.Z, -600.0f, 0.5f);
}

TEST_F(LadderClimbingTest, TheReplayedMoveHoldsOnAndAStaleLadderMovesNothing)
{
    APawn* Pawn = Climber(64.0f);
    ReplayLadderMove(Pawn, 0.1f, FVector(0, 0, 100), true);
    EXPECT_NEAR(HeightOf(Pawn), 74.0f, 0.05f);
    EXPECT_NEAR(Pawn->msPosition.Location.X, HangDistance, 0.05f);
    EXPECT_EQ(Pawn->msPosition.Rotation.Yaw & 0xFFFF, 32768);
    // Capped at 720 a second.
    ReplayLadderMove(Pawn, 0.01f, FVector(0, 0, 5000), true);
    EXPECT_NEAR(HeightOf(Pawn), 81.2f, 0.05f);

    const FVector Before = Pawn->msPosition.Location;
    for (int32_t Bad : {-1, 7})
    {
        Pawn->iCurrentGE = Bad;
        PhysOnLadder(Pawn, 0.1f, FVector(0, 0, 100));
        ReplayLadderMove(Pawn, 0.1f, FVector(0, 0, 100), true);
        EXPECT_EQ(Pawn->msPosition.Location, Before);
    }
}
} // namespace
