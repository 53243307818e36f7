// The moves several traversal states share: the bounded approach toward a
// point and the corner fitting of a root-motion sequence.

#include "PawnTestSupport.h"

#include "pawn/core/PawnPhysics.h"
#include "pawn/movement/SharedMoves.h"

#include <cmath>

namespace
{
using SharedMovesTest = PawnTest;

TEST(FitRootMotionCorner, TheCornersAngleGivesTheYawCorrectionAndTheOffset)
{
    const FVector Origin(0, 0, 0);
    const FVector East(100, 0, 0);
    struct
    {
        const char* What;
        FVector D; // the second direction runs from the origin to D
        int32_t RootYaw;
        float Correction;
        float OffsetX;
    } Cases[] = {
        {"parallel, no turn in the sequence: nothing", FVector(-100, 0, 0), 0, 0.0f, 0.0f},
        // Parallel with a turn: a correction but no offset (the tangent is 0, not a division by it).
        {"parallel with a turning sequence", FVector(-100, 0, 0), 1000, 1000.0f, 0.0f},
        // 45 degrees to the left: angle -pi/4, yaw -8191; the offset is RootX / tan(angle) along A-B.
        {"a 45 degree corner", FVector(-100, -100, 0), 0, 8191.0f, 100.0f},
        // Directions equal but for rounding: the dot is clamped, no NaN.
        {"nearly the same direction", FVector(-100, 1e-6f, 0), 5, 5.0f, 0.0f},
    };
    for (const auto& C : Cases)
    {
        FVector Offset(1, 1, 1);
        float Correction = -1.0f;
        // A - B points west (the first direction), D - C as given.
        FitRootMotionCorner(100.0f, C.RootYaw, Origin, East, Origin, C.D, Offset, Correction);
        EXPECT_NEAR(Correction, C.Correction, 1.0f) << C.What;
        EXPECT_TRUE(std::isfinite(Offset.X) && std::isfinite(Offset.Y)) << C.What;
        EXPECT_NEAR(std::fabs(Offset.X), C.OffsetX, 0.01f) << C.What;
        EXPECT_NEAR(Offset.Y, 0.0f, 0.01f) << C.What;
    }
}

TEST_F(SharedMovesTest, AtThePointThePawnTurnsInPlaceAndArrivesWithItsYaw)
{
    BuildCourse();
    APawn* Pawn = SpawnPawn(true, -1000, -300);
    const FVector At = Pawn->msPosition.Location;
    bool bArrived = true;
    const bool Expected[] = {false, false, true};
    for (bool bShouldArrive : Expected)
    {
        EXPECT_TRUE(MoveTowardPoint(Pawn, At, FVector(1, 0, 0), 0.1f, 16384, 100.0f, 20.0f, 65536.0f, bArrived));
        EXPECT_EQ(bArrived, bShouldArrive) << "yaw " << Pawn->msPosition.Rotation.Yaw;
        EXPECT_NEAR((Pawn->msPosition.Location - At).Length(), 0.0f, 0.01f);
    }
    EXPECT_EQ(Pawn->msPosition.Rotation.Yaw & 0xFFFF, 16384);
}

TEST_F(SharedMovesTest, TheApproachIsBoundedAlongAndAcrossItsDirection)
{
    BuildCourse();
    APawn* Pawn = SpawnPawn(true, -1000, -300);
    const FVector Start = Pawn->msPosition.Location;
    bool bArrived = true;
    // Speed 100 along +X and up, 20 across: a tenth of a second covers 10 and 2.
    EXPECT_TRUE(
        MoveTowardPoint(Pawn, Start + FVector(50, 50, 0), FVector(1, 0, 0), 0.1f, 0, 100.0f, 20.0f, 0.0f, bArrived));
    EXPECT_FALSE(bArrived);
    const FVector Moved = Pawn->msPosition.Location - Start;
    EXPECT_NEAR(Moved.X, 10.0f, 0.05f);
    EXPECT_NEAR(Moved.Y, 2.0f, 0.05f);
    // Within reach: the last step lands on the point.
    const FVector Near = Pawn->msPosition.Location + FVector(0.05f, 0, 0);
    MoveTowardPoint(Pawn, Near, FVector(1, 0, 0), 0.1f, 0, 100.0f, 100.0f, 0.0f, bArrived);
    EXPECT_TRUE(bArrived);
}
TEST_F(SharedMovesTest, AFlyingPawnMovesByItsWishAndKeepsNoVerticalSpeed)
{
    BuildCourse();
    APawn* Pawn = SpawnPawn(true, -1000, -300);
    Pawn->msPhysics.Physics = PawnPhysics::Flying;
    const FVector Start = Pawn->msPosition.Location;
    // Straight up: it rises, but its velocity has no vertical part.
    Pawn->DesiredVelocity = FVector(0, 0, 200);
    PhysFlying(Pawn, 0.1f);
    EXPECT_NEAR(Pawn->msPosition.Location.Z, Start.Z + 20.0f, 0.05f);
    EXPECT_EQ(Pawn->msPhysics.Velocity.Z, 0.0f);
    // Level: the velocity is the distance covered over the step.
    Pawn->DesiredVelocity = FVector(300, 0, 0);
    PhysFlying(Pawn, 0.1f);
    EXPECT_NEAR(Pawn->msPhysics.Velocity.X, 300.0f, 0.5f);
    // Asked to keep the wish for one step: the wish is the velocity, then the flag is gone.
    Pawn->MoveFlags |= MoveFlag_KeepDesiredVelocity;
    Pawn->DesiredVelocity = FVector(0, 50, 0);
    PhysFlying(Pawn, 0.1f);
    EXPECT_EQ(Pawn->msPhysics.Velocity, FVector(0, 50, 0));
    EXPECT_FALSE(Pawn->MoveFlags & MoveFlag_KeepDesiredVelocity);
}

TEST_F(SharedMovesTest, TheRootMotionStateKeepsAnActionsCameraOnce)
{
    APawn* Pawn = SpawnPawn(true, -1000, -300);
    Pawn->CameraMode = 10;
    Pawn->PawnFlags |= 0x1000;
    PawnInRootMotionBeginState(Pawn);
    EXPECT_EQ(Pawn->PawnState, PawnStates::RootMotion);
    EXPECT_EQ(Pawn->CameraMode, 10);
    EXPECT_FALSE(Pawn->PawnFlags & 0x1000);
    PawnInRootMotionBeginState(Pawn);
    EXPECT_EQ(Pawn->CameraMode, 13);
}

} // namespace
