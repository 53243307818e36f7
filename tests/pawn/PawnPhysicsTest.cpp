// The physics dispatch, the step's bookkeeping, the change of physics mode
// and the bounding of replayed inputs.

#include "PawnTestSupport.h"

#include "engine/actor/InfoActors.h"
#include "pawn/core/PawnPhysics.h"

#include <cmath>
#include <limits>

namespace
{
// Each case below lays its own course and spawns its own pawns, so no case depends on what another
// left behind.
class PawnPhysicsTest : public PawnTest
{
};

TEST_F(PawnPhysicsTest, DispatchSkipsTinyStepsAndRunawayIterations)
{
    BuildCourse();
    APawn* Pawn = SpawnPawn(true, -500, 0);
    ASSERT_NE(Pawn, nullptr);
    Pawn->DesiredVelocity = FVector(200, 0, 0);
    Info->TimeSeconds = 3.0f;
    // The rows sit on both sides of two limits: a delta of 0.0002 s is dropped while 0.0003 s
    // runs, and iteration 7 runs while 8 does not.
    struct
    {
        float Delta;
        int32_t Iterations;
        bool Runs;
    } Cases[] = {{0.0002f, 0, false}, {0.0003f, 0, true}, {0.01f, 7, true}, {0.01f, 8, false}};
    for (const auto& Case : Cases)
    {
        // Cleared for each row so that a stamp of 3.0 can only come from this row's dispatch, not
        // from an earlier one that ran.
        Pawn->LastPhysicsTime = 0.0f;
        const FVector Before = Pawn->msPosition.Location;
        DispatchPhysics(Pawn, Case.Delta, Case.Iterations);
        EXPECT_EQ(Pawn->LastPhysicsTime == 3.0f, Case.Runs) << Case.Delta << " " << Case.Iterations;
        EXPECT_EQ(Pawn->msPosition.Location.X > Before.X, Case.Runs) << Case.Delta << " " << Case.Iterations;
    }
}

TEST_F(PawnPhysicsTest, StepRecordsTheStartAndTheModeItBeganIn)
{
    BuildCourse();
    APawn* Pawn = SpawnPawn(false, -500, 0);
    const FVector Start = Pawn->msPosition.Location;
    Pawn->DesiredVelocity = FVector(100, 0, 0);
    StepPhysics(Pawn, 0.05f);
    EXPECT_EQ(Pawn->PreStepLocation, Start);
    EXPECT_EQ(Pawn->PreStepZ, Start.Z);
    EXPECT_TRUE(Pawn->MoveFlags & MoveFlag_WalkingOrFallingStep);
    EXPECT_EQ(Pawn->BumpedActors.Num(), 0);

    Pawn->msPhysics.Physics = PawnPhysics::RootMotion;
    const FVector Held = Pawn->msPosition.Location;
    // Only the movement is held back: the start location is still recorded, and the
    // walking-or-falling flag set by the step above is cleared.
    PerformMove(Pawn, 0.1f, FVector(300, 0, 0), false);
    EXPECT_EQ(Pawn->msPosition.Location, Held) << "a move never runs root motion";
    EXPECT_EQ(Pawn->PreStepLocation, Held);
    EXPECT_FALSE(Pawn->MoveFlags & MoveFlag_WalkingOrFallingStep);
}

TEST_F(PawnPhysicsTest, SetPhysicsKeepsTheChangeRecordAndPreparesAFall)
{
    BuildCourse();
    APawn* Pawn = SpawnPawn(true, -500, 0);
    APawn* Other = SpawnPawn(false, -800, 0);
    Pawn->HeldPawn = Other;
    Other->HoldingPawn = Pawn;
    Info->TimeSeconds = 7.5f;
    Pawn->msPosition.Rotation.Yaw = 1234;
    // Crouched: the fall reference is where a standing pawn's centre would be.
    Pawn->CollisionCylinder.CollisionHeight = SpyCrouchHalf;
    // Only the cylinder was shrunk and the posture was left alone, which is why the change record
    // below still reads Standing. The fall reference is raised by the difference of the two half
    // heights, while the apex starts at the real centre.
    const FVector Start = Pawn->msPosition.Location;

    Pawn->SetPhysics(PawnPhysics::Falling, nullptr, nullptr);
    EXPECT_EQ(Pawn->PreviousPhysics, PawnPhysics::Walking);
    EXPECT_EQ(Pawn->PhysicsChangeTime, 7.5f);
    EXPECT_EQ(Pawn->PhysicsChangeLocation, Start);
    EXPECT_EQ(Pawn->PostureAtPhysicsChange, Postures::Standing);
    EXPECT_EQ(Pawn->PhysicsChangeYaw, 1234);
    EXPECT_FLOAT_EQ(Pawn->FallReferenceLocation.Z, Start.Z + SpyStandHalf - SpyCrouchHalf);
    EXPECT_EQ(Pawn->FallApexZ, Start.Z);
    EXPECT_EQ(Pawn->HeldPawn, nullptr);
    EXPECT_EQ(Other->HoldingPawn, nullptr) << "both sides of the grab are let go";

    // The same mode again: only the yaw is refreshed.
    Info->TimeSeconds = 9.0f;
    Pawn->msPosition.Rotation.Yaw = 99;
    Pawn->SetPhysics(PawnPhysics::Falling, nullptr, nullptr);
    EXPECT_EQ(Pawn->PhysicsChangeTime, 7.5f);
    EXPECT_EQ(Pawn->PhysicsChangeYaw, 99);

    // Follow keeps the grab links.
    Pawn->HeldPawn = Other;
    // The fall cut both links, so they are joined again by hand before the change to Follow.
    Other->HoldingPawn = Pawn;
    Pawn->SetPhysics(PawnPhysics::Follow, nullptr, nullptr);
    EXPECT_EQ(Pawn->HeldPawn, Other);
}

TEST_F(PawnPhysicsTest, ReplayedInputsAreBoundedByTheirModesLimits)
{
    BuildCourse();
    APawn* Pawn = SpawnPawn(true, -500, 0);
    Pawn->GroundSpeed = 300.0f;
    Pawn->RunSpeed = 400.0f;
    const float Huge = 1e9f;
    // With RunSpeed 400, the walking limit of 480 is 1.2 times that speed. The input (100, 50, 0)
    // has length 111.8, under the limit, and keeps it. The zip line row is huge on two axes and
    // still ends at 840, so the limit holds for the whole vector and not for each axis.
    struct
    {
        uint8_t Mode;
        FVector Input;
        float MaxLength;
    } Cases[] = {
        {PawnPhysics::Walking, FVector(Huge, 0, 0), 480.0f},
        {PawnPhysics::Walking, FVector(100, 50, 0), 111.804f},
        {PawnPhysics::OnLadder, FVector(0, 0, Huge), 720.0f},
        {PawnPhysics::OnPipeV, FVector(0, 0, -Huge), 1176.0f},
        {PawnPhysics::OnZipLine, FVector(Huge, Huge, 0), 840.0f},
    };
    for (const auto& Case : Cases)
        EXPECT_NEAR(BoundReplayVelocity(Pawn, Case.Mode, Case.Input).Length(), Case.MaxLength, 0.01f)
            << int32_t(Case.Mode);
    // A fall is bounded in two parts: 500.4 sideways and 3000 downwards, so one part at its limit
    // does not shorten the other.
    const FVector Air = BoundReplayVelocity(Pawn, PawnPhysics::Falling, FVector(Huge, 0, -Huge));
    EXPECT_NEAR(Air.X, 417.0f * 1.2f, 0.01f);
    EXPECT_NEAR(Air.Z, -3000.0f, 0.01f);
    const float NaN = std::numeric_limits<float>::quiet_NaN();
    // NaN compares false with every number, so a plain test for "longer than the limit" would let
    // it through; the expected answer is a zero vector.
    EXPECT_EQ(BoundReplayVelocity(Pawn, PawnPhysics::Walking, FVector(NaN, 0, 0)), FVector());

    // A replayed walking move with an absurd input moves no faster than the bound.
    const float StartX = Pawn->msPosition.Location.X;
    // At 480 units per second, 0.05 s allows 24 units; the extra 0.01 is for rounding.
    PerformMove(Pawn, 0.05f, FVector(Huge, 0, 0), true);
    EXPECT_LE(Pawn->msPosition.Location.X - StartX, 480.0f * 0.05f + 0.01f);
}
} // namespace
