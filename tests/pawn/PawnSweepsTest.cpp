// The pawn's capsule checks, the turn check and the root-motion move.

#include "PawnTestSupport.h"

#include "engine/level/LevelHits.h"
#include "pawn/movement/PawnSweeps.h"

namespace
{
// Tests the checks on a pawn in the built course. Positions and expected gaps come from the
// course's boxes and SpawnPawn's 0.15 clearance.
class PawnSweepsTest : public PawnTest
{
protected:
    void SetUp() override
    {
        // The base must run first: it creates the Hash that BuildCourse fills.
        PawnTest::SetUp();
        BuildCourse();
    }
};

TEST_F(PawnSweepsTest, ACheckWithoutLengthReportsNothing)
{
    APawn* Pawn = SpawnPawn(true, -1000, 0);
    const int32_t Before = Hash->SweepCount;
    FMoveHit Hit;
    // Time and Item start with values no clean result has, so the later checks prove that the call
    // resets them.
    Hit.Time = 0.3f;
    Hit.Item = 7;
    const FVector At = Pawn->msPosition.Location;
    EXPECT_FALSE(LineCheckForMove(Pawn, Pawn->CollisionCylinder, Hit, At + FVector(0.00005f, 0, 0), At, 1, 4, 0.0001f));
    EXPECT_EQ(Hit.Time, 1.0f);
    EXPECT_EQ(Hit.Item, -1);
    EXPECT_EQ(Hash->SweepCount, Before) << "the collision world is not asked";
}

TEST_F(PawnSweepsTest, TheFloorProbeFindsTheFloorAndItsKind)
{
    // The centre stands at 18 + 46 + 0.15 = 64.15.
    APawn* Pawn = SpawnPawn(false, 300, 0, 18.0f); // on the step (kind 1)
    FMoveHit Hit;
    int32_t Kind = 0;
    const FVector At = Pawn->msPosition.Location;
    ASSERT_TRUE(LineCheckForMove(Pawn, Pawn->CollisionCylinder, Hit, At - FVector(0, 0, 36), At, 4, 4, 0.001f, &Kind));
    // The floor under the step is kind 3, so 1 shows that the step's top was met.
    EXPECT_EQ(Kind, 1);
    // Time is a fraction of the 36 unit probe. The 0.15 gap gives about 0.0042.
    EXPECT_NEAR(Hit.Time * 36.0f, 0.15f, 0.02f);
    EXPECT_NEAR(Hit.Normal.Z, 1.0f, 1e-3f);
}

TEST_F(PawnSweepsTest, ATurnOfALyingPawnIsCheckedAtBothEnds)
{
    APawn* Pawn = SpawnPawn(true, -1000, 0);
    FPostureCylinder Lying = Pawn->CollisionCylinder;
    Lying.Axis = FVector(1, 0, 0);
    Lying.CollisionHeight = 40.0f;
    Lying.CollisionRadius = 15.0f;
    FMoveHit Hit;
    FVector Rest(1, 2, 3);
    EXPECT_FALSE(SweepTurnEnds(Pawn, Lying, Hit, 0, Rest)) << "no turn, no hit";
    EXPECT_EQ(Hit.Time, 1.0f);
    // Beside the step lane's box: a quarter turn swings one end into it.
    Pawn->msPosition.Location = FVector(215, -130, 15.15f);
    // Lying along X, the capsule covers y -145 to -115, clear of the box side at y -100. Turned by
    // 16384 of 65536 units it lies along Y and reaches y -90, 10 units inside.
    EXPECT_TRUE(SweepTurnEnds(Pawn, Lying, Hit, 16384, Rest));
    EXPECT_LT(Hit.Time, 1.0f);
    EXPECT_GT(Rest.Length(), 0.0f);
}

TEST_F(PawnSweepsTest, RootMotionFollowsTheFloorAndGivesTheVelocity)
{
    APawn* Pawn = SpawnPawn(true, -1000, 0);
    Pawn->StoreBase(Info); // standing on the world
    Pawn->RootMotionVelocity = FVector();
    MoveByRootMotion(Pawn, 0.1f, 0);
    const float Gap = Pawn->msPosition.Location.Z - SpyStandHalf;
    EXPECT_GE(Gap, 0.0f);
    EXPECT_LE(Gap, 0.2f) << "never left hovering";
    EXPECT_EQ(Pawn->msPhysics.Velocity.X, 0.0f);

    Pawn->RootMotionVelocity = FVector(200, 0, 0);
    const float StartX = Pawn->msPosition.Location.X;
    MoveByRootMotion(Pawn, 0.12f, 0);
    // 200 units a second for 0.12 seconds make 24 units, and 24 / 0.12 gives the velocity checked
    // next.
    EXPECT_NEAR(Pawn->msPosition.Location.X - StartX, 24.0f, 0.01f);
    EXPECT_NEAR(Pawn->msPhysics.Velocity.X, 200.0f, 0.1f);
}
} // namespace
