// The first-person camera's eye view and turn limit, the aim trace's
// refusals, and the view through a remote camera with its fly-in.

#include "CameraTestSupport.h"

#include "engine/actor/InfoActors.h"
#include "game/camera/PlayerView.h"
#include "game/camera/RemoteCam.h"

namespace
{
class FirstPersonAndRemoteTest : public CameraTest
{
};
} // namespace

TEST_F(FirstPersonAndRemoteTest, AFirstPersonPawnIsSeenFromItsEyesWithTheControllersTurn)
{
    Pawn->CameraStyle = 0;
    Pawn->EyeHeight = 70.0f;
    Controller->msPosition.Rotation = FRotator(1000, 2000, 3000);
    Frame(1.0f / 30.0f);
    EXPECT_EQ(ViewLocation, Pawn->msPosition.Location + FVector(0.0f, 0.0f, 70.0f));
    EXPECT_EQ(ViewRotation, FRotator(1000, 2000, 0));
    EXPECT_TRUE(Pawn->bFirstPersonShown);
    EXPECT_EQ(Controller->LastCameraLocation, ViewLocation);
    EXPECT_EQ(Camera->LastOutputRotation, FRotator(1000, 2000, 0));
}

TEST_F(FirstPersonAndRemoteTest, TheTurnLimitStepsAlongTheShorterArcAndSwitchesItselfOff)
{
    Info->TickDelta = 0.1f;
    Camera->TurnRate = 1000.0f; // 100 units this frame
    Camera->TurnFlags = 1;
    EXPECT_EQ(Camera->LimitTurn(65000, 100), 0);   // the short way back over zero
    EXPECT_EQ(Camera->LimitTurn(500, 100), 200);
    EXPECT_EQ(Camera->LimitTurn(150, 100), 150);
    EXPECT_EQ(Camera->TurnFlags & 1u, 1u);
    EXPECT_EQ(Camera->LimitTurn(150, 150), 150); // caught up: the limit ends
    EXPECT_EQ(Camera->TurnFlags & 1u, 0u);
    Camera->TurnFlags = 1;
    Camera->TurnHold = 1;
    Camera->LimitTurn(150, 150);
    EXPECT_EQ(Camera->TurnFlags & 1u, 1u);
}

TEST_F(FirstPersonAndRemoteTest, TheAimTraceRefusesOutsideTheAimingStates)
{
    Pawn->CameraStyle = 0;
    Pawn->AimedPawn = Pawn;
    Pawn->AimFlags = 0x2;
    Camera->CamFlags |= CamFlag::Aiming;
    Controller->PlayerControllerFlags |= PCF_AimAllowed;
    // The controller is in no state: nothing is aimed at.
    EXPECT_EQ(Camera->UpdateAimTrace(FVector()), nullptr);
    EXPECT_EQ(Pawn->AimedPawn, nullptr);
    EXPECT_EQ(Pawn->AimFlags & 0x2u, 0u);
    EXPECT_EQ(Camera->CamFlags & CamFlag::Aiming, 0u);
    // A third-person pawn only loses its aimed pawn.
    Pawn->CameraStyle = 1;
    Pawn->AimedPawn = Pawn;
    EXPECT_EQ(Camera->UpdateAimTrace(FVector()), nullptr);
    EXPECT_EQ(Pawn->AimedPawn, nullptr);
}

TEST_F(FirstPersonAndRemoteTest, ARemoteCameraViewFliesInThenAddsItsOffsets)
{
    auto* Remote = static_cast<ARemoteCam*>(Spawn(ARemoteCam::StaticClass(), nullptr, FVector(500.0f, 0.0f, 100.0f)));
    ASSERT_NE(Remote, nullptr);
    Remote->msPosition.Rotation = FRotator(0, 16384, 0);
    Remote->RemoteCamPostNetBeginPlay();
    EXPECT_EQ(Remote->initialRotation, FRotator(0, 16384, 0));
    Remote->SmoothMoveSpeed = 100.0f;
    Info->TimeSeconds = 5.0f;
    Remote->StartSmoothMove(FVector(0.0f, 0.0f, 100.0f));
    Controller->ViewTarget = Remote;

    // Each step goes (time since the last step + 1) x speed toward the camera.
    Frame(1.0f);
    EXPECT_NEAR(ViewLocation.X, 200.0f, 0.01f);
    EXPECT_EQ(ViewRotation, FRotator(0, 16384, 0));
    EXPECT_TRUE(Remote->bSmoothMove);
    Frame(0.5f);
    EXPECT_NEAR(ViewLocation.X, 350.0f, 0.01f);
    Frame(1.0f);
    EXPECT_FALSE(Remote->bSmoothMove);
    EXPECT_EQ(ViewLocation, FVector(500.0f, 0.0f, 100.0f));

    // An offset from the initial rotation stays put while the camera turns.
    Remote->bAddLocationOffset = 1;
    Remote->bOffsetFromInitialRotation = 1;
    Remote->LocationOffset = FVector(10.0f, 0.0f, 0.0f);
    Remote->msPosition.Rotation = FRotator(0, 0, 0);
    Frame(0.1f);
    EXPECT_NEAR(ViewLocation.X, 500.0f, 0.01f);
    EXPECT_NEAR(ViewLocation.Y, 10.0f, 0.01f);
    Remote->bOffsetFromInitialRotation = 0;
    Frame(0.1f);
    EXPECT_NEAR(ViewLocation.X, 510.0f, 0.01f);
    EXPECT_NEAR(ViewLocation.Y, 0.0f, 0.01f);
    EXPECT_EQ(Controller->LastCameraLocation, ViewLocation);
}
