// The lying spy on the pawn test course: its turn (whole when free), its
// crawl under the low ceiling and along a wall, the floor it keeps to, the
// velocity it reports, and the room checks for lying down and getting up.

#include "PawnTestSupport.h"

#include "core/math/Coords.h"
#include "pawn/core/PawnPostures.h"
#include "pawn/movement/HyperCrouch.h"

#include <cmath>

namespace
{
class HyperCrouchTest : public PawnTest
{
protected:
    void SetUp() override
    {
        PawnTest::SetUp();
        BuildCourse();
    }
    APawn* LyingSpy(float X, float Y, int32_t Yaw = 0)
    {
        APawn* Pawn = SpawnPawn(true, X, Y);
        Pawn->msPosition.Rotation.Yaw = Yaw;
        SetPosture(Pawn, Postures::Lying);
        Pawn->msPhysics.Physics = PawnPhysics::HyperCrouching;
        Pawn->HyperCrouchYaw = Yaw;
        // Settle on the floor first.
        PhysHyperCrouching(Pawn, 0.05f);
        return Pawn;
    }
    static int32_t Yaw(const APawn* Pawn) { return Pawn->msPosition.Rotation.Yaw & 0xFFFF; }
};

TEST_F(HyperCrouchTest, AFreeTurnCompletesInOneStepWhicheverWayItIsShortest)
{
    struct
    {
        int32_t From, Target, Expected;
    } Cases[] = {
        {0, 16384, 16384},    // a quarter turn left
        {0, 49152, 49152},    // a quarter turn right, taken the short way
        {0, 32768, 32768},    // half a turn goes positive
        {1000, 1000, 1000},   // already there
    };
    float X = -1200.0f;
    for (const auto& C : Cases)
    {
        APawn* Pawn = LyingSpy(X += 150.0f, -300.0f, C.From);
        const FVector Before = Pawn->msPosition.Location;
        Pawn->HyperCrouchYaw = C.Target;
        PhysHyperCrouching(Pawn, 0.01f);
        EXPECT_EQ(Yaw(Pawn), C.Expected) << C.Target;
        // No crawl: only the turn (here free) and the floor move it.
        EXPECT_NEAR(Pawn->msPosition.Location.X, Before.X, 0.01f);
        EXPECT_NEAR(Pawn->msPosition.Location.Y, Before.Y, 0.01f);
    }
}

TEST_F(HyperCrouchTest, TheSpyCrawlsUnderTheLowCeilingOnTheFloor)
{
    APawn* Pawn = LyingSpy(0.0f, 1200.0f);
    const float Z = Pawn->msPosition.Location.Z;
    Pawn->DesiredVelocity = FVector(100.0f, 0.0f, 0.0f);
    for (int32_t Step = 0; Step < 40; ++Step)
        PhysHyperCrouching(Pawn, 0.05f);
    // 200 units on, past the ceiling's start at x 100, still at floor height.
    EXPECT_NEAR(Pawn->msPosition.Location.X, 200.0f, 0.5f);
    EXPECT_NEAR(Pawn->msPosition.Location.Z, Z, 0.06f);
    EXPECT_NEAR(Pawn->msPhysics.Velocity.X, 100.0f, 0.5f);
    EXPECT_EQ(Pawn->msPhysics.Velocity.Z, 0.0f);
    // A crouched spy fits under that ceiling, so it may get up; under one
    // lower than its crouched height it may not.
    EXPECT_TRUE(CanChangeHyperCrouch(Pawn, true));
    Hash->AddBox(FVector(-500, 1100, 50), FVector(-400, 1300, 200), 3);
    APawn* Low = LyingSpy(-450.0f, 1200.0f);
    EXPECT_FALSE(CanChangeHyperCrouch(Low, true));
}

TEST_F(HyperCrouchTest, ACrawlIntoAWallSlidesAlongIt)
{
    // The slanted wall of lane y 600 crosses x 300; crawling straight at it
    // the spy is turned aside along its face.
    APawn* Pawn = LyingSpy(150.0f, 600.0f);
    Pawn->DesiredVelocity = FVector(200.0f, 0.0f, 0.0f);
    for (int32_t Step = 0; Step < 30; ++Step)
        PhysHyperCrouching(Pawn, 0.05f);
    // It stays on its side of the wall's line y = x + 300, moved along it.
    const FVector& L = Pawn->msPosition.Location;
    EXPECT_GT(L.Y - L.X - 300.0f, 0.0f);
    EXPECT_GT(L.Y - 600.0f, 20.0f);
    EXPECT_GT(L.X, 150.0f);
}

TEST_F(HyperCrouchTest, TheFloorIsKeptAGapBelowAndTheVelocityFollowsTheInputWhenAsked)
{
    APawn* Pawn = LyingSpy(-300.0f, -300.0f);
    const float Resting = Pawn->msPosition.Location.Z;
    // Within the slack the pawn is left where it is.
    Pawn->msPosition.Location.Z = Resting + 0.04f;
    PhysHyperCrouching(Pawn, 0.05f);
    EXPECT_NEAR(Pawn->msPosition.Location.Z, Resting + 0.04f, 1e-4f);
    // Higher up it is brought down to the gap.
    Pawn->msPosition.Location.Z = Resting + 10.0f;
    PhysHyperCrouching(Pawn, 0.05f);
    EXPECT_NEAR(Pawn->msPosition.Location.Z, Resting, 0.02f);
    // Told to, the step reports the input as its velocity and forgets the request.
    Pawn->DesiredVelocity = FVector(30.0f, -40.0f, 99.0f);
    Pawn->MoveFlags |= MoveFlag_KeepDesiredVelocity;
    PhysHyperCrouching(Pawn, 0.05f);
    EXPECT_EQ(Pawn->msPhysics.Velocity, FVector(30.0f, -40.0f, 0.0f));
    EXPECT_FALSE(Pawn->MoveFlags & MoveFlag_KeepDesiredVelocity);
}

TEST_F(HyperCrouchTest, LyingDownNeedsRoomAheadAndAbove)
{
    // Open floor.
    APawn* Open = SpawnPawn(true, -600.0f, -300.0f);
    EXPECT_TRUE(CanChangeHyperCrouch(Open, false));
    // Facing the slanted wall close by: the first sweep is blocked.
    APawn* Wall = SpawnPawn(true, 260.0f, 600.0f);
    EXPECT_FALSE(CanChangeHyperCrouch(Wall, false));
    // Just before the low ceiling: the rise at 32 ahead is blocked.
    APawn* Ceiling = SpawnPawn(true, 80.0f, 1200.0f);
    EXPECT_FALSE(CanChangeHyperCrouch(Ceiling, false));
}
} // namespace
