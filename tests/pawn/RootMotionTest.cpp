// Root-motion physics: the animation root moving the pawn (driven moves that
// slide along walls, placed moves that spread an extra offset and turn over
// the sequence), the mercenary's aim catching up, and the hand-over to the
// next mode with its exit velocity.

#include "MeshPawnFixture.h"

#include "pawn/core/PawnPhysics.h"
#include "pawn/core/RootMotionPhysics.h"

#include <cmath>

namespace
{
class RootMotionTest : public MeshPawnTest
{
protected:
    // A pawn at (X, Y) in root motion playing Sequence on channel 0 from its start.
    APawn* RootMotionPawn(bool bSpy, float X, float Y, const char16_t* Sequence, uint32_t MoveFlags)
    {
        APawn* Pawn = MeshPawn(bSpy, Y);
        Pawn->msPosition.Location.X = X;
        Channels(Pawn)->PlayOnChannel(0, N(Sequence), 0, 0.0f, 1.0f, 0.0f, FName());
        Pawn->MoveFlags |= MoveFlags;
        Pawn->RootMotionMode = 1; // the instance holds its root-motion start
        SetPawnPhysics(Pawn, PawnPhysics::RootMotion, nullptr, nullptr);
        return Pawn;
    }
    // The level clock and channel 0 at Position (0..1), then one step.
    void StepAt(APawn* Pawn, float Time, float Position, float DeltaTime = 0.1f)
    {
        Info->TimeSeconds = Time;
        Channels(Pawn)->GetChannel(0)->SetPosition(Position);
        PhysRootMotion(Pawn, DeltaTime);
    }
};

TEST_F(RootMotionTest, ADrivenMoveFollowsTheRootAndGivesTheVelocityOncePerLevelTime)
{
    Info->TimeSeconds = 1.0f;
    // "Walk" carries its root 120 units along X over the sequence.
    APawn* Pawn = RootMotionPawn(true, -1500, 0, u"Walk", MoveFlag_AnimDrivesMove);
    const FVector Start = Pawn->msPosition.Location;
    StepAt(Pawn, 1.0f, 0.0f); // starts the root motion; no time has passed
    StepAt(Pawn, 1.5f, 0.5f);
    const float Moved = Pawn->msPosition.Location.X - Start.X;
    EXPECT_NEAR(Moved, 60.0f, 6.0f);
    EXPECT_NEAR(Pawn->msPosition.Location.Y, Start.Y, 0.5f);
    EXPECT_NEAR(Pawn->msPhysics.Velocity.X, Moved / 0.5f, 1.0f);
    EXPECT_FLOAT_EQ(Pawn->RootMotionStartTime, 1.5f);

    // A second step within the same level time changes nothing.
    const FVector Velocity = Pawn->msPhysics.Velocity;
    const FVector Here = Pawn->msPosition.Location;
    StepAt(Pawn, 1.5f, 0.8f);
    EXPECT_EQ(Pawn->msPosition.Location, Here);
    EXPECT_EQ(Pawn->msPhysics.Velocity, Velocity);
}

TEST_F(RootMotionTest, ADrivenMoveStopsAtAWall)
{
    // Lane y 600 has a wall across x 300 at 45 degrees to the lane.
    Info->TimeSeconds = 1.0f;
    APawn* Pawn = RootMotionPawn(true, 240, 600, u"Run", MoveFlag_AnimDrivesMove);
    const FVector Start = Pawn->msPosition.Location;
    StepAt(Pawn, 1.0f, 0.0f);
    StepAt(Pawn, 1.3f, 0.3f); // 90 units toward the wall
    EXPECT_LT(Pawn->msPosition.Location.X - Start.X, 90.0f);
    EXPECT_GT(Pawn->msPosition.Location.X - Start.X, 10.0f);
}

TEST_F(RootMotionTest, APlacedMoveSpreadsItsOffsetOverThePlayLengthAndNeverOvershoots)
{
    Info->TimeSeconds = 2.0f;
    APawn* Pawn = RootMotionPawn(true, -1500, 0, u"Base", 0);
    Pawn->RootMotionMode = 3; // the root's turn applies: the offset and turn are spread
    Pawn->RootMotionOffset = FVector(100, 0, 0);
    Pawn->RootMotionTurn = 1000.0f;
    // "Base" is 30 frames at 30 a second: (30 - 2) / 30 s of play.
    const float Length = RootMotionPlayLength(Pawn);
    ASSERT_NEAR(Length, 28.0f / 30.0f, 1e-5f);
    const FVector Start = Pawn->msPosition.Location;
    const int32_t Yaw = Pawn->msPosition.Rotation.Yaw;
    StepAt(Pawn, 2.0f, 0.0f); // the rebase
    StepAt(Pawn, 2.0f + Length / 2.0f, 0.0f);
    EXPECT_NEAR(Pawn->RootMotionOffsetDone.X, 50.0f, 0.1f);
    EXPECT_NEAR(Pawn->msPosition.Location.X - Start.X, 50.0f, 0.1f);
    EXPECT_NEAR(Pawn->msPosition.Rotation.Yaw - Yaw, 500, 2);
    StepAt(Pawn, 2.0f + Length * 3.0f, 0.0f);
    EXPECT_NEAR(Pawn->RootMotionOffsetDone.X, 100.0f, 0.01f);
    EXPECT_NEAR(Pawn->msPosition.Location.X - Start.X, 100.0f, 0.1f);
    EXPECT_NEAR(Pawn->RootMotionTurnDone, 1000.0f, 0.5f);
}

TEST_F(RootMotionTest, ASequenceWithoutAPlayLengthCountsAsElapsed)
{
    // Rates below one frame a second and two-frame sequences give no length.
    for (const auto& [Frames, Rate] : {std::pair{30, 0.5f}, std::pair{2, 30.0f}})
    {
        Animation->Data.Sequences[0].NumFrames = Frames;
        Animation->Data.Sequences[0].Rate = Rate;
        Info->TimeSeconds = 3.0f;
        APawn* Pawn = RootMotionPawn(true, -1500, 300 * Frames, u"Walk", 0);
        EXPECT_EQ(RootMotionPlayLength(Pawn), 0.0f);
        Pawn->RootMotionMode = 3;
        Pawn->RootMotionOffset = FVector(0, 40, 0);
        StepAt(Pawn, 3.0f, 0.0f);
        StepAt(Pawn, 3.1f, 0.0f);
        EXPECT_NEAR(Pawn->RootMotionOffsetDone.Y, 40.0f, 0.01f);
        EXPECT_TRUE(std::isfinite(Pawn->msPosition.Location.X));
    }
}

TEST_F(RootMotionTest, ASimulatedProxyPlacedByItsAnimationKeepsItsVelocity)
{
    Info->TimeSeconds = 1.0f;
    APawn* Pawn = RootMotionPawn(true, -1500, 0, u"Walk", 0);
    Pawn->msNetwork.Role = ROLE_SimulatedProxy;
    Pawn->msPhysics.Velocity = FVector(7, 8, 9);
    StepAt(Pawn, 1.0f, 0.0f);
    StepAt(Pawn, 1.5f, 0.5f);
    EXPECT_GT(Pawn->msPosition.Location.X, -1500.0f + 30.0f); // placed all the same
    EXPECT_EQ(Pawn->msPhysics.Velocity, FVector(7, 8, 9));
}

TEST_F(RootMotionTest, AMercenarysAimCatchesUpWithItsBodyAlongTheShorterArc)
{
    Info->TimeSeconds = 1.0f;
    APawn* Pawn = RootMotionPawn(false, -1500, 0, u"Base", 0);
    Pawn->Controller->AimYaw = 32768; // half a turn behind
    float Time = 1.0f;
    int32_t Steps = 0;
    while (Pawn->Controller->AimYaw != Pawn->msPosition.Rotation.Yaw && Steps < 20)
    {
        Time += 0.05f;
        StepAt(Pawn, Time, 0.0f, 0.05f);
        ++Steps;
    }
    // 32768 / 75000 per second = 0.44 s: nine frames of 0.05 s.
    EXPECT_EQ(Steps, 9);
}

TEST_F(RootMotionTest, LeavingRootMotionHandsOverTheExitVelocityAndClearsTheState)
{
    struct
    {
        const char* What;
        bool bStopAtEnd;
        FVector ExtraMove;
        uint8_t Role;
        bool bController;
        FVector Velocity; // afterwards
        FVector ExtraAfter;
    } Cases[] = {
        {"extra move", false, FVector(230, 0, 0), ROLE_Authority, true, FVector(230, 0, 0), FVector()},
        {"stop at end", true, FVector(230, 0, 0), ROLE_Authority, true, FVector(), FVector()},
        {"no exit", false, FVector(), ROLE_Authority, true, FVector(5, 0, 0), FVector()},
        {"simulated", false, FVector(230, 0, 0), ROLE_SimulatedProxy, true, FVector(5, 0, 0), FVector(230, 0, 0)},
        {"no controller", true, FVector(230, 0, 0), ROLE_Authority, false, FVector(5, 0, 0), FVector(230, 0, 0)},
    };
    float Y = 0;
    for (const auto& C : Cases)
    {
        SCOPED_TRACE(C.What);
        APawn* Pawn = RootMotionPawn(true, -1500, Y += 300, u"Walk", 0);
        Pawn->msNetwork.Role = C.Role;
        if (!C.bController)
            Pawn->Controller = nullptr;
        Pawn->msPhysics.Velocity = FVector(5, 0, 0);
        Pawn->RootMotionExtraMove = C.ExtraMove;
        if (C.bStopAtEnd)
            Pawn->PawnFlags |= PawnFlag_RootMotionStopAtEnd;
        Pawn->PawnFlags |= PawnFlag_RootMotionFromAnimRoot;
        Pawn->RootMotionOffset = FVector(1, 2, 3);
        Pawn->RootMotionOffsetDone = FVector(1, 1, 1);
        Pawn->RootMotionTurn = 300.0f;
        Pawn->RootMotionTurnDone = 100.0f;
        Pawn->MoveFlags |= MoveFlag_RootMotionMoveFlag;
        Pawn->AnimNotifyFlags = 0;
        const FVector Here = Pawn->msPosition.Location;
        SetPawnPhysics(Pawn, PawnPhysics::Falling, nullptr, nullptr);
        EXPECT_EQ(Pawn->msPhysics.Velocity, C.Velocity);
        EXPECT_EQ(Pawn->RootMotionExtraMove, C.ExtraAfter);
        EXPECT_EQ(Pawn->RootMotionOffset, FVector());
        EXPECT_EQ(Pawn->RootMotionOffsetDone, FVector());
        EXPECT_EQ(Pawn->RootMotionStartOffset, FVector());
        EXPECT_EQ(Pawn->RootMotionTurn, 0.0f);
        EXPECT_EQ(Pawn->RootMotionTurnDone, 0.0f);
        EXPECT_EQ(Pawn->RootMotionYawOffset, 0);
        EXPECT_EQ(Pawn->MoveFlags & MoveFlag_RootMotionMoveFlag, 0u);
        EXPECT_EQ(Pawn->AnimNotifyFlags & 0x1u, 0x1u);
        EXPECT_EQ(Pawn->PawnFlags & (PawnFlag_RootMotionStopAtEnd | PawnFlag_RootMotionFromAnimRoot), 0u);
        if (C.Role != ROLE_Authority || !C.bController)
        {
            EXPECT_EQ(Pawn->msPosition.Location, Here);
        }
    }
}

TEST_F(RootMotionTest, LeavingRootMotionPlacesThePawnWhereTheAnimationEndedRelativeToTheRebase)
{
    APawn* Pawn = RootMotionPawn(true, -1500, 0, u"Walk", 0);
    Pawn->RootMotionRebaseOffset = FVector(-1400, 20, 44.15f);
    Pawn->RootMotionRebaseYaw = 1000;
    Pawn->RootMotionYawOffset = 200;
    Pawn->RootMotionTurn = 50.7f;
    Pawn->RootMotionStartOffset = FVector(30, 0, 0);
    SetPawnPhysics(Pawn, PawnPhysics::Walking, nullptr, nullptr);
    EXPECT_EQ(Pawn->msPosition.Rotation, FRotator(0, 1250, 0)); // the integer part of 1200 + 50.7
    EXPECT_NEAR(Pawn->msPosition.Location.X, -1370.0f, 0.01f);
    EXPECT_NEAR(Pawn->msPosition.Location.Y, 20.0f, 0.01f);
}

TEST_F(RootMotionTest, APawnWithoutASkeletalMeshStopsInRootMotion)
{
    APawn* Pawn = SpawnPawn(true, -1500, 0);
    Pawn->msPhysics.Physics = PawnPhysics::RootMotion;
    Pawn->msPhysics.Velocity = FVector(100, 0, 0);
    Info->TimeSeconds = 4.0f;
    PhysRootMotion(Pawn, 0.1f);
    EXPECT_EQ(Pawn->msPhysics.Velocity, FVector());
}
} // namespace
