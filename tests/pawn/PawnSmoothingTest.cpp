// The client's copy of another machine's pawn: how its tick works a received
// error off, places it when the error is large or blocked, keeps it moving
// with its received velocity and turns it; and received postures.

#include "PawnFrameTestSupport.h"

#include "engine/actor/InfoActors.h"
#include "pawn/core/PawnFrameState.h"
#include "pawn/core/PawnPostures.h"
#include "pawn/core/PawnSmoothing.h"

#include <iterator>
#include <vector>

namespace
{
class PawnSmoothingTest : public PawnFrameTest
{
protected:
    // A pawn as another machine's copy: simulated, no controller.
    APawn* SpawnCopy(bool bSpy, float X, float Y)
    {
        APawn* Pawn = SpawnPawn(bSpy, X, Y);
        Pawn->Controller->Pawn = nullptr;
        Pawn->Controller = nullptr;
        Pawn->msNetwork.Role = ROLE_SimulatedProxy;
        Pawn->msNetwork.RemoteRole = ROLE_Authority;
        return Pawn;
    }
};

TEST_F(PawnSmoothingTest, LargeOrBlockedErrorsArePlacedAndSmallOnesSmoothed)
{
    // 250 units: placed in one frame, 1 unit above the corrected spot.
    APawn* Pawn = SpawnCopy(true, -1500, 0);
    Pawn->msPhysics.Physics = PawnPhysics::Flying; // nothing pulls it back down
    const FVector Start = Pawn->msPosition.Location;
    Pawn->SmoothingError = FVector(250, 0, 0);
    Tick(0.02f);
    EXPECT_NEAR(Pawn->msPosition.Location.X, Start.X + 250.0f, 0.01f);
    EXPECT_NEAR(Pawn->msPosition.Location.Z, Start.Z + 1.0f, 0.01f);
    EXPECT_EQ(Pawn->SmoothingError, FVector());

    // 100 units through free space: smoothed at 400 a second, not placed.
    const FVector Here = Pawn->msPosition.Location;
    Pawn->SmoothingError = FVector(100, 0, 0);
    Tick(0.05f);
    EXPECT_NEAR(Pawn->msPosition.Location.X, Here.X + 20.0f, 0.01f);
    EXPECT_NEAR(Pawn->SmoothingError.X, 80.0f, 0.01f);

    // With a wall between: placed at once.
    const FVector Before = Pawn->msPosition.Location;
    Hash->AddBox(Before + FVector(40, -100, -100), Before + FVector(60, 100, 100), 3);
    Pawn->SmoothingError = FVector(100, 0, 0);
    Tick(0.05f);
    EXPECT_NEAR(Pawn->msPosition.Location.X, Before.X + 100.0f, 0.01f);
    EXPECT_EQ(Pawn->SmoothingError, FVector());
}

TEST_F(PawnSmoothingTest, APlacementOntoATakenSpotKeepsTheCorrectionUntilTheSpotIsFree)
{
    // A large error is placed at once, a medium one through free space is
    // smoothed until the copy rests against what stands there and is then
    // placed. Another pawn on the server's spot refuses both placements:
    // the correction must survive them and bring the copy there as soon as
    // the other pawn walks off.
    struct FCase
    {
        float Error;
        bool bBlocked;
    };
    const FCase Cases[] = {{250.0f, false}, {250.0f, true}, {100.0f, false}, {100.0f, true}};
    for (size_t I = 0; I < std::size(Cases); ++I)
    {
        const FCase& Case = Cases[I];
        SCOPED_TRACE(testing::Message() << "error " << Case.Error << (Case.bBlocked ? " blocked" : " free"));
        const float Y = -3000.0f + 300.0f * float(I);
        APawn* Pawn = SpawnCopy(true, -1500, Y);
        Pawn->msPhysics.Physics = PawnPhysics::Flying;
        const FVector Start = Pawn->msPosition.Location;
        const FVector Target = Start + FVector(Case.Error, 0, 0);
        APawn* Blocker = nullptr;
        if (Case.bBlocked)
        {
            Blocker = SpawnPawn(true, Target.X, Y);
            Blocker->msPhysics.Physics = PawnPhysics::None;
        }
        Pawn->SmoothingError = FVector(Case.Error, 0, 0);
        for (int32_t Frame = 0; Frame < 6 && Case.bBlocked; ++Frame)
        {
            Tick(0.05f);
            const FVector Aimed = Pawn->msPosition.Location + Pawn->SmoothingError;
            EXPECT_NEAR(Aimed.X, Target.X, 0.05f) << "frame " << Frame << ": the correction still reaches the spot";
            EXPECT_NEAR(Aimed.Y, Target.Y, 0.05f) << "frame " << Frame;
            EXPECT_GE(Blocker->msPosition.Location.X - Pawn->msPosition.Location.X, 2.0f * SpyRadius - 0.5f)
                << "frame " << Frame << ": not put inside the other pawn";
        }
        if (Blocker)
            Blocker->OwningLevel->PlaceActorAt(Blocker, Start - FVector(300, 0, 0));
        Run(8, 0.05f);
        EXPECT_NEAR(Pawn->msPosition.Location.X, Target.X, 0.05f);
        EXPECT_NEAR(Pawn->msPosition.Location.Y, Target.Y, 0.05f);
        EXPECT_EQ(Pawn->SmoothingError, FVector());
    }
}

TEST_F(PawnSmoothingTest, ACopyHeldByAWallWhileMovingWorksItsErrorOffByTheSmoothingAlone)
{
    // The received velocity presses the copy against a wall behind it while
    // the error points away from the wall, and the copy's move toward the
    // wall outruns the smoothing step: the wall holds the copy. The error is
    // worked off at the smoothing speed all the same and ends used up; no
    // placement moves the copy to the server's spot meanwhile (those are for
    // large or blocked errors and for a resting copy). Once the pawn rests,
    // the next received position brings the copy there.
    struct FCase
    {
        uint8_t Physics;
        const char* Name;
    };
    const FCase Cases[] = {{PawnPhysics::Flying, "flying"}, {PawnPhysics::Walking, "walking"}};
    for (size_t I = 0; I < std::size(Cases); ++I)
    {
        const FCase& Case = Cases[I];
        SCOPED_TRACE(Case.Name);
        APawn* Pawn = SpawnCopy(true, -1500, -3000.0f + 400.0f * float(I));
        Pawn->msPhysics.Physics = Case.Physics;
        const FVector Start = Pawn->msPosition.Location;
        Hash->AddBox(Start + FVector(-SpyRadius - 40, -100, -100), Start + FVector(-SpyRadius - 2, 100, 300), 3);
        const FVector Target = Start + FVector(40, 0, 0);
        Pawn->ReplicatedVelocity = FVector(-600, 0, 0);
        Pawn->SmoothingError = Target - Start;
        float Left = Pawn->SmoothingError.X;
        bool bShrank = false;
        for (int32_t Frame = 0; Frame < 40; ++Frame)
        {
            Tick(0.05f);
            const float X = Pawn->msPosition.Location.X;
            EXPECT_GT(X, Start.X - 2.5f) << "frame " << Frame << ": the wall holds the copy";
            EXPECT_LT(X, Start.X + 0.5f) << "frame " << Frame << ": neither placed nor smoothed away from the wall";
            EXPECT_LE(Pawn->SmoothingError.X, Left + 1e-4f) << "frame " << Frame;
            EXPECT_GE(Pawn->SmoothingError.X, 0.0f) << "frame " << Frame;
            bShrank = bShrank || Pawn->SmoothingError.X < Left;
            Left = Pawn->SmoothingError.X;
        }
        EXPECT_TRUE(bShrank);
        EXPECT_EQ(Pawn->SmoothingError, FVector()) << "used up by the smoothing";
        EXPECT_NEAR(Pawn->msPhysics.Velocity.X, 0.0f, 1.0f) << "held: the shown velocity is the copy's own";

        // The pawn rests now where the server has it; a fresh record says so.
        Pawn->ReplicatedVelocity = FVector();
        Pawn->SmoothingError = Target - Pawn->msPosition.Location;
        Run(40, 0.05f);
        EXPECT_NEAR(Pawn->msPosition.Location.X, Target.X, 0.05f);
        EXPECT_NEAR(Pawn->msPosition.Location.Y, Target.Y, 0.05f);
        EXPECT_EQ(Pawn->SmoothingError, FVector());
    }
}

TEST_F(PawnSmoothingTest, AWalkingCopysRampStartsAtZeroAndGrows)
{
    APawn* Pawn = SpawnCopy(true, -1500, 0);
    const FVector Start = Pawn->msPosition.Location;
    Pawn->SmoothingError = FVector(30, 0, 0);
    Tick(0.05f);
    EXPECT_NEAR(Pawn->msPosition.Location.X, Start.X, 0.01f) << "speed 0 in the first frame";
    float Last = 0.0f;
    for (int32_t Frame = 0; Frame < 3; ++Frame)
    {
        const float Before = Pawn->msPosition.Location.X;
        Tick(0.05f);
        const float Moved = Pawn->msPosition.Location.X - Before;
        EXPECT_GT(Moved, Last) << "frame " << Frame;
        Last = Moved;
    }
    Run(40, 0.05f);
    EXPECT_NEAR(Pawn->msPosition.Location.X, Start.X + 30.0f, 0.01f);
    EXPECT_LT(PawnFrameStateOf(Pawn).SmoothingRamp, 43 * 0.05f - 0.2f) << "reset when it caught up";
}

TEST_F(PawnSmoothingTest, AFallingCopyGainsGravityAndADeadOneStays)
{
    APawn* Pawn = SpawnCopy(false, -1500, 0);
    Pawn->msPhysics.Physics = PawnPhysics::Falling;
    Hash->RemoveActor(Pawn);
    Pawn->msPosition.Location.Z += 2000.0f;
    Hash->AddActor(Pawn);
    const float Top = Pawn->msPosition.Location.Z;
    Run(5, 0.02f);
    EXPECT_NEAR(Pawn->ReplicatedVelocity.Z, -150.0f, 0.01f);
    EXPECT_LT(Pawn->msPosition.Location.Z, Top - 5.0f);

    APawn* Dead = SpawnCopy(false, -1500, 300);
    Dead->msPhysics.Physics = PawnPhysics::Flying;
    Dead->Health = 0;
    Dead->ReplicatedVelocity = FVector(100, 0, 0);
    Dead->SmoothingError = FVector(20, 0, 0);
    const FVector Still = Dead->msPosition.Location;
    Run(5, 0.02f);
    EXPECT_EQ(Dead->msPosition.Location, Still);
}

TEST_F(PawnSmoothingTest, TheYawTurnsOnlyPastItsDeadZone)
{
    struct FCase
    {
        int32_t NetYaw;
        int32_t Expected;
    };
    const FCase Cases[] = {{99, 0}, {100, 100}, {-100, -100}, {20000, int32_t(0.02f * 131071)}};
    std::vector<APawn*> Pawns;
    for (const FCase& Case : Cases)
    {
        Pawns.push_back(SpawnCopy(true, -1500, -3000.0f + 200.0f * float(Pawns.size())));
        Pawns.back()->NetYaw = Case.NetYaw;
    }
    Tick(0.02f);
    for (size_t I = 0; I < Pawns.size(); ++I)
        EXPECT_EQ(Pawns[I]->msPosition.Rotation.Yaw & 0xFFFF, Cases[I].Expected & 0xFFFF) << Cases[I].NetYaw;
}

TEST_F(PawnSmoothingTest, ReceivedPosturesMoveTheCopyWhereTheyNeed)
{
    APawn* Pawn = SpawnCopy(true, -1500, 0);
    SetPostureWithCollision(Pawn, Postures::Crouched);
    EXPECT_EQ(Pawn->Posture, Postures::Crouched);
    const FVector Pivot = Pawn->msDisplay.PivotOffset;
    SetPostureWithCollision(Pawn, Postures::Crouched);
    EXPECT_EQ(Pawn->msDisplay.PivotOffset, Pivot) << "the same posture changes nothing";

    // Standing: 0.15 above the received Z, with the received yaw, and the
    // vertical part of the error gone.
    Pawn->CoopMoveStartLocation = FVector(-1500, 0, SpyStandHalf + 3.0f);
    Pawn->NetYaw = 16384;
    Pawn->SmoothingError = FVector(5, 6, 7);
    SetPostureWithCollision(Pawn, Postures::Standing);
    EXPECT_NEAR(Pawn->msPosition.Location.Z, SpyStandHalf + 3.15f, 0.01f);
    EXPECT_EQ(Pawn->msPosition.Rotation.Yaw, 16384);
    EXPECT_EQ(Pawn->SmoothingError, FVector(5, 6, 0));
    EXPECT_FLOAT_EQ(Pawn->CollisionCylinder.CollisionHeight, SpyStandHalf);

    // Lying: lowered by the drop from the old half height to the lying one,
    // then by the lying cylinder's from its half height to its radius.
    const float Z = Pawn->msPosition.Location.Z;
    SetPostureWithCollision(Pawn, Postures::Lying);
    EXPECT_NEAR(Pawn->msPosition.Location.Z, Z - (SpyStandHalf - LyingRadius), 0.01f);
}

TEST_F(PawnSmoothingTest, AReceivedPostureStartsFromTheClassPivotAndALyingCopyRestsOnTheFloor)
{
    const FPostureCylinder Lying = Info->Cylinder(EPostureCylinder::Lying);
    ASSERT_NE(Lying.CollisionHeight, Lying.CollisionRadius) << "the case tells the two apart";
    struct FCase
    {
        const char* What;
        uint8_t Before, Received;
        float PivotZ; // above the class default's
    };
    const FCase Cases[] = {
        {"stands up", Postures::Crouched, Postures::Standing, 0.0f},
        {"crouches", Postures::Standing, Postures::Crouched, SpyStandHalf - SpyCrouchHalf},
        {"lies down standing", Postures::Standing, Postures::Lying, 50.0f},
        {"lies down crouched", Postures::Crouched, Postures::Lying, 50.0f},
        {"hangs from a pipe", Postures::Crouched, Postures::PipeHang, 0.0f},
    };
    float Y = 0.0f;
    for (const FCase& C : Cases)
    {
        APawn* Pawn = SpawnCopy(true, -1500, Y += 300.0f);
        const float Floor = Pawn->msPosition.Location.Z - SpyStandHalf;
        SetPosture(Pawn, C.Before);
        if (C.Before == Postures::Crouched)
            Pawn->msPosition.Location.Z = Floor + SpyCrouchHalf;
        const float OldHalf = Pawn->CollisionCylinder.CollisionHeight;
        const float Z = Pawn->msPosition.Location.Z;
        Pawn->CoopMoveStartLocation = FVector(-1500, Y, Floor + SpyStandHalf);
        SetPostureWithCollision(Pawn, C.Received);
        EXPECT_EQ(Pawn->Posture, C.Received) << C.What;
        const FVector Pivot = DefaultPivot(Pawn);
        if (C.Received == Postures::Lying)
        {
            EXPECT_EQ(Pawn->msDisplay.PivotOffset, FVector(0, 0, 50)) << C.What;
            // Down by (old half - lying half) + (lying half - lying radius):
            // the side of the lying cylinder is on the floor.
            EXPECT_NEAR(Pawn->msPosition.Location.Z, Z - (OldHalf - Lying.CollisionRadius), 0.01f) << C.What;
            EXPECT_NEAR(Pawn->msPosition.Location.Z - Lying.CollisionRadius, Floor, 0.2f) << C.What;
        }
        else
            EXPECT_EQ(Pawn->msDisplay.PivotOffset, Pivot + FVector(0, 0, C.PivotZ)) << C.What;
    }
}

TEST_F(PawnSmoothingTest, MoveSimulatedSlidesAlongAWallButNotBack)
{
    APawn* Pawn = SpawnCopy(true, -1500, 0);
    Pawn->msPhysics.Physics = PawnPhysics::Flying;
    const FVector Start = Pawn->msPosition.Location;
    Hash->AddBox(Start + FVector(30, -300, -100), Start + FVector(60, 300, 100), 3);
    MoveSimulated(Pawn, FVector(40, 40, 0));
    EXPECT_LT(Pawn->msPosition.Location.X, Start.X + 30.0f - SpyRadius + 0.5f);
    EXPECT_GT(Pawn->msPosition.Location.Y, Start.Y + 20.0f) << "slid along the wall";
    const FVector AtWall = Pawn->msPosition.Location;
    MoveSimulated(Pawn, FVector(40, 0, 0));
    EXPECT_NEAR(Pawn->msPosition.Location.Y, AtWall.Y, 0.5f) << "straight into it: no slide";
}

TEST(PawnSmoothingStep, TheStepIsBoundedAndEndsTheRamp)
{
    struct FCase
    {
        bool bWalking;
        float Ramp, Error, Delta, ExpectedStep, ExpectedRamp;
    };
    const FCase Cases[] = {
        {false, 0.0f, 100.0f, 0.05f, 20.0f, 1.0f}, // 400 a second at once
        {false, 0.0f, 10.0f, 0.05f, 10.0f, 0.0f},  // the rest, and the ramp ends
        {true, 0.0f, 30.0f, 0.05f, 0.0f, 0.05f},   // the first frame stands still
        {true, 0.5f, 30.0f, 0.1f, 12.5f, 0.6f},    // half speed
        {true, 3.0f, 100.0f, 0.1f, 25.0f, 3.1f},   // at most 250 a second
        {true, 1.0f, 0.0f, 0.1f, 0.0f, 1.1f},      // no error, no step
    };
    for (const FCase& C : Cases)
    {
        FVector Error(C.Error, 0, 0);
        float Ramp = C.Ramp;
        const FVector Step = SmoothingStep(Error, Ramp, C.bWalking, C.Delta);
        EXPECT_NEAR(Step.X, C.ExpectedStep, 1e-4f) << C.Error << " " << C.Ramp;
        EXPECT_NEAR(Error.X, C.Error - C.ExpectedStep, 1e-4f);
        EXPECT_NEAR(Ramp, C.ExpectedRamp, 1e-5f);
    }
}
} // namespace
