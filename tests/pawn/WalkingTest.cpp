// Walking on the code-built course: steps, ramps, walls, edges, and the
// velocity the controllers ask for.

#include "PawnTestSupport.h"

#include "pawn/movement/BlockedMoves.h"
#include "pawn/movement/Walking.h"

#include <cmath>

namespace
{
class WalkingTest : public PawnTest
{
protected:
    void SetUp() override
    {
        PawnTest::SetUp();
        BuildCourse();
    }
    // Walks the pawn with a desired velocity for Seconds in frames of 0.05 s.
    void Walk(APawn* Pawn, const FVector& Desired, float Seconds)
    {
        for (float T = 0.0f; T < Seconds; T += 0.05f)
        {
            Pawn->DesiredVelocity = Desired;
            Tick(0.05f);
        }
    }
    float FeetZ(const APawn* Pawn) const
    {
        return Pawn->msPosition.Location.Z - Pawn->CollisionCylinder.CollisionHeight;
    }
};

TEST_F(WalkingTest, SpyAndMercenaryStepUpOntoAStep)
{
    for (bool bSpy : {true, false})
    {
        APawn* Pawn = SpawnPawn(bSpy, 100, bSpy ? -40.0f : 40.0f);
        ASSERT_NE(Pawn, nullptr);
        Walk(Pawn, FVector(300, 0, 0), 1.0f);
        EXPECT_GT(Pawn->msPosition.Location.X, 250.0f) << bSpy;
        EXPECT_NEAR(FeetZ(Pawn), 18.15f, 0.2f) << bSpy << ": stands on the step, just above it";
        EXPECT_EQ(Pawn->msPhysics.Physics, PawnPhysics::Walking);
        EXPECT_EQ(GetBlockedMoveDepth(), 0);
        Hash->RemoveActor(Pawn);
    }
}

TEST_F(WalkingTest, ClimbsTheRampAlongItsSlope)
{
    APawn* Pawn = SpawnPawn(true, 100, 300);
    Walk(Pawn, FVector(300, 0, 0), 1.5f);
    const float X = Pawn->msPosition.Location.X;
    ASSERT_GT(X, 300.0f);
    // The slope rises tan(20) per unit; the capsule's round foot rests on it
    // R (1 / cos 20 - 1) above the surface under its centre, lifted 0.15.
    const float Angle = 20.0f * 3.14159265f / 180.0f;
    const float SurfaceUnderCentre = (X - 200.0f) * std::tan(Angle);
    EXPECT_NEAR(FeetZ(Pawn), SurfaceUnderCentre + SpyRadius * (1.0f / std::cos(Angle) - 1.0f) + 0.15f, 0.3f);
    EXPECT_TRUE(Pawn->PawnFlags & PawnFlag_OnSlope);
    EXPECT_GT(Pawn->slopeNormal.Z, 0.9f);
    EXPECT_LT(Pawn->slopeNormal.Z, 0.99f);
}

TEST_F(WalkingTest, SlidesAlongAWallItMeetsAtAnAngle)
{
    APawn* Pawn = SpawnPawn(false, 100, 600);
    Walk(Pawn, FVector(300, 0, 0), 0.8f);
    const FVector& L = Pawn->msPosition.Location;
    // The wall runs along (1, 1): the pawn keeps in front of it and is carried up along it.
    const float Side = (L.X - 300.0f) * 0.7071f - (L.Y - 600.0f) * 0.7071f;
    EXPECT_LT(Side, -(MercRadius + 5.0f - 0.5f));
    EXPECT_GT(L.Y, 640.0f) << "the slide carries it along the wall";
    EXPECT_NEAR(FeetZ(Pawn), 0.15f, 0.1f);
    EXPECT_GT(ControllerEvents(Pawn, u"NotifyHitWall"), 0);
}

TEST_F(WalkingTest, StopsAtAnEdgeOrFallsWhenAllowed)
{
    APawn* Stopper = SpawnPawn(true, 0, 880, 100.0f);
    Walk(Stopper, FVector(300, 0, 0), 1.5f);
    EXPECT_LT(Stopper->msPosition.Location.X, 200.0f + SpyRadius) << "kept on the platform";
    // Its round foot may rest on the edge itself, a little lower than on the top.
    EXPECT_GT(FeetZ(Stopper), 95.0f);
    EXPECT_LT(FeetZ(Stopper), 100.3f);
    EXPECT_EQ(ControllerEvents(Stopper, u"MyFalling"), 0);

    APawn* Faller = SpawnPawn(false, 0, 940, 100.0f);
    Faller->MoveFlags |= MoveFlag_MayFallOffEdges;
    Walk(Faller, FVector(300, 0, 0), 1.5f);
    EXPECT_GT(ControllerEvents(Faller, u"MyFalling"), 0);
}

TEST_F(WalkingTest, PutBackAtAnEdgeLeavesThePawnWhereTheStepBegan)
{
    APawn* Pawn = SpawnPawn(true, 199.0f - SpyRadius, 900, 100.0f);
    // Already at the edge: a step over it is undone exactly.
    Walk(Pawn, FVector(300, 0, 0), 0.5f);
    const FVector Start = Pawn->msPosition.Location;
    const FVector Velocity = Pawn->msPhysics.Velocity;
    Pawn->DesiredVelocity = FVector(400, 0, 0);
    PhysWalking(Pawn, 0.05f, 0);
    EXPECT_EQ(Pawn->msPosition.Location, Start);
    EXPECT_EQ(Pawn->msPhysics.Velocity, Velocity) << "no velocity from an undone step";
}

TEST_F(WalkingTest, IdleOnTheFloorStaysAFractionAbove)
{
    APawn* Pawn = SpawnPawn(true, -800, 0);
    Pawn->msPosition.Location.Z += 0.35f; // 0.5 above the floor
    Walk(Pawn, FVector(), 0.2f);
    EXPECT_NEAR(FeetZ(Pawn), 0.15f, 0.02f);
    EXPECT_EQ(Pawn->msPhysics.Velocity, FVector());
}

TEST_F(WalkingTest, CalcWalkVelocityBrakesTurnsAndLimits)
{
    APawn* Pawn = SpawnPawn(true, -800, 0);
    // Braking from 200 with friction 8 over 0.05 s: slices of 0.03 and 0.02.
    Pawn->msPhysics.Velocity = FVector(200, 0, 0);
    Pawn->msPhysics.Acceleration = FVector();
    CalcWalkVelocity(Pawn, FVector(1, 0, 0), 0.05f, 400.0f, 8.0f, 0, true);
    EXPECT_NEAR(Pawn->DesiredVelocity.X, 90.688f, 0.01f);
    // Below 10 units a second the brake stops the pawn.
    Pawn->msPhysics.Velocity = FVector(12, 0, 0);
    CalcWalkVelocity(Pawn, FVector(1, 0, 0), 0.05f, 400.0f, 8.0f, 0, true);
    EXPECT_EQ(Pawn->DesiredVelocity, FVector());
    // Accelerating: never above the limit.
    Pawn->msPhysics.Velocity = FVector(390, 0, 0);
    Pawn->msPhysics.Acceleration = FVector(2000, 0, 0);
    CalcWalkVelocity(Pawn, FVector(1, 0, 0), 0.1f, 400.0f, 8.0f, 0, true);
    EXPECT_NEAR(Pawn->DesiredVelocity.Length(), 400.0f, 0.01f);
    // A velocity opposite to the acceleration is not turned by the projection.
    Pawn->msPhysics.Velocity = FVector(-100, 0, 0);
    Pawn->msPhysics.Acceleration = FVector(1, 0, 0);
    CalcWalkVelocity(Pawn, FVector(1, 0, 0), 0.0f, 400.0f, 8.0f, 0, false);
    EXPECT_NEAR(Pawn->DesiredVelocity.X, -100.0f, 0.01f);
}
} // namespace
