// The player camera's modes and view step: switching with timed
// transitions, the orbit camera behind a pawn in a walled box, the view the
// controller records, the debug camera, and the view held while the menus
// show a page that suspends the game.

#include "CameraTestSupport.h"

#include "engine/EngineServices.h"
#include "engine/actor/InfoActors.h"
#include "game/camera/CameraMath.h"
#include "game/camera/PlayerView.h"
#include "menus/content/pages/MenuPage.h"
#include "menus/manager/MenuManager.h"
#include "menus/manager/MenuServices.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "pawn/actions/MoveAnimSets.h"

#include <cmath>

namespace
{
class PlayerCameraTest : public CameraTest
{
protected:
    // Frames of 1/30 s until the camera settles behind the pawn.
    void Settle(int32_t Frames = 90)
    {
        for (int32_t I = 0; I < Frames; ++I)
            Frame(1.0f / 30.0f);
    }
    // The camera's horizontal distance from the pawn's axis.
    float HorizontalDistance() const
    {
        return CameraMath::HorizontalLength(ViewLocation - Pawn->msPosition.Location);
    }
};
} // namespace

TEST_F(PlayerCameraTest, SwitchingModesStartsTheTransitionsTheTableAsksFor)
{
    const struct
    {
        uint8_t From, To;
        bool bTransition;
        float Duration;
        float Distance; // 0: left alone
    } Cases[] = {
        {0, 2, true, 0.3f, 0.0f},   {4, 2, true, 0.5f, 0.0f},   {2, 3, false, 0.0f, 0.0f},
        {2, 0, false, 0.0f, 50.0f}, {3, 27, false, 0.0f, 50.0f}, {0, 8, false, 0.0f, 0.0f},
        {9, 8, true, 0.5f, 0.0f},   {1, 9, true, 0.5f, 0.0f},   {16, 13, true, 0.5f, 0.0f},
        {5, 13, false, 0.0f, 0.0f}, {0, 12, true, 0.5f, 0.0f},  {3, 18, false, 0.0f, 0.0f},
        {11, 0, true, 0.5f, 0.0f},  {28, 1, true, 0.5f, 0.0f},  {4, 28, false, 0.0f, 0.0f},
    };
    Info->TimeSeconds = 10.0f;
    Camera->YawFollowTime = 1.5f;
    for (const auto& Case : Cases)
    {
        Camera->CamMode = Case.From;
        Camera->CamFlags = 0;
        Camera->CurrentDistance = 200.0f;
        Camera->YawFollowTimer = 0.0f;
        Camera->PitchCorrection = 77;
        Camera->SwitchMode(Case.To);
        EXPECT_EQ(Camera->CamMode, Case.To);
        const std::string Label = std::to_string(Case.From) + " -> " + std::to_string(Case.To);
        EXPECT_EQ((Camera->CamFlags & CamFlag::Transition) != 0, Case.bTransition) << Label;
        if (Case.bTransition)
        {
            EXPECT_FLOAT_EQ(Camera->TransitionDuration, Case.Duration) << Label;
            EXPECT_FLOAT_EQ(Camera->TransitionStart, 10.0f) << Label;
            EXPECT_EQ(Camera->PitchCorrection, 0) << Label;
            EXPECT_TRUE(Camera->CamFlags & CamFlag::Reset) << Label;
        }
        EXPECT_FLOAT_EQ(Camera->CurrentDistance, Case.Distance != 0.0f ? Case.Distance : 200.0f) << Label;
    }
    // The second-person modes and the modes entered from the look-at and
    // dead modes restart the yaw follow timer.
    Camera->CamMode = 28;
    Camera->YawFollowTimer = 0.0f;
    Camera->SwitchMode(0);
    EXPECT_FLOAT_EQ(Camera->YawFollowTimer, 1.5f);
}

TEST_F(PlayerCameraTest, TheBoneSetUpFollowsTheControllersCameraStyle)
{
    Controller->CameraStyle = 1;
    Camera->SwitchMode(2);
    EXPECT_TRUE(Camera->bBoneCamera);
    EXPECT_EQ(Camera->BoneName, FName(u"Camera2"));
    EXPECT_EQ(Camera->FallbackBoneName, FName(u"Camera_2"));
    Camera->SwitchMode(0);
    EXPECT_FALSE(Camera->bBoneCamera);
    EXPECT_EQ(Camera->BoneName, FName(u"Head"));
    Camera->CamParams[7].OffsetN = FVector(1.0f, 2.0f, 3.0f);
    Camera->SwitchMode(7);
    EXPECT_TRUE(Camera->bBoneCamera);
    EXPECT_EQ(Camera->FallbackBoneName, FName(u"R_Hand"));
    EXPECT_EQ(Camera->FallbackBoneOffset, FVector(1.0f, 2.0f, 3.0f));

    Controller->CameraStyle = 0;
    Camera->bBoneCamera = 1;
    Camera->SwitchMode(4);
    EXPECT_TRUE(Camera->bBoneCamera);
    Camera->SwitchMode(28);
    EXPECT_FALSE(Camera->bBoneCamera);
}

TEST_F(PlayerCameraTest, AnUnknownModeOrTheSameModeChangesNothing)
{
    Camera->CamMode = 0;
    Camera->CamFlags = 0;
    Camera->SwitchMode(0);
    EXPECT_EQ(Camera->CamFlags, 0u);
    Camera->SwitchMode(40);
    EXPECT_EQ(Camera->CamFlags & CamFlag::Transition, 0u);
}

TEST_F(PlayerCameraTest, TheOrbitCameraSettlesBehindThePawnAndFollowsItsWalk)
{
    Controller->msPosition.Rotation = FRotator();
    Settle();
    // Behind the pawn (it looks along +X) at the mode's distance, at the
    // height of its eyes.
    EXPECT_NEAR(ViewLocation.X, -199.8f, 1.0f);
    EXPECT_NEAR(ViewLocation.Y, 0.0f, 0.5f);
    EXPECT_NEAR(ViewLocation.Z, 180.0f, 1.0f);
    EXPECT_EQ(Controller->LastCameraLocation, ViewLocation);
    EXPECT_EQ(Controller->msPosition.Location, ViewLocation);
    EXPECT_EQ(Camera->msPosition.Location, ViewLocation); // where the listener hears from

    // A scripted walk along +X at 300 units a second: the lagged target
    // keeps the camera a little further back while it walks, then it closes
    // up again.
    std::vector<float> Gaps;
    for (int32_t I = 0; I < 30; ++I)
    {
        Pawn->SetVelocity(FVector(300.0f, 0.0f, 0.0f));
        Pawn->msPosition.Location.X += 10.0f;
        Frame(1.0f / 30.0f);
        Gaps.push_back(Pawn->msPosition.Location.X - ViewLocation.X);
    }
    for (float Gap : Gaps)
    {
        EXPECT_GE(Gap, 199.0f);
        EXPECT_LE(Gap, 200.0f + 10.0f);
    }
    Pawn->SetVelocity(FVector());
    Settle(30);
    EXPECT_NEAR(Pawn->msPosition.Location.X - ViewLocation.X, 199.8f, 1.0f);
}

TEST_F(PlayerCameraTest, AWallBehindThePawnKeepsTheCameraInFrontOfIt)
{
    Controller->msPosition.Rotation = FRotator();
    Pawn->msPosition.Location.X = 300.0f;
    Settle();
    EXPECT_NEAR(ViewLocation.X, 100.2f, 1.0f);
    // The pawn jumps back to 100 units from the box's back wall: its
    // camera would stand behind the wall and is pulled in at once, as the
    // way from where it was is blocked.
    Pawn->msPosition.Location.X = -900.0f;
    for (int32_t I = 0; I < 60; ++I)
    {
        Frame(1.0f / 30.0f);
        EXPECT_GE(ViewLocation.X, -1000.0f + 6.0f - 0.01f) << I;
        EXPECT_LT(ViewLocation.X, -900.0f) << I;
    }
    EXPECT_NEAR(ViewLocation.X, -994.0f, 1.0f);
    // Walking away from the wall, the camera backs out to its distance again.
    for (int32_t I = 0; I < 60; ++I)
    {
        Pawn->msPosition.Location.X += 5.0f;
        Frame(1.0f / 30.0f);
        EXPECT_GE(ViewLocation.X, -1000.0f + 6.0f - 0.01f) << I;
    }
    Settle(60);
    EXPECT_NEAR(Pawn->msPosition.Location.X - ViewLocation.X, 199.8f, 1.0f);
}

TEST_F(PlayerCameraTest, APawnHiddenBehindAPillarIsWaitedForThenTheCameraPullsIn)
{
    UseParameterFile(u"[ECM_Walking]\r\nDistance=(n=200)\r\ninterSpeed=(v=400)\r\nMaxPitchNotUsed=(v=100000)\r\n"
                     u"targetZSmoothUpSpeed=(v=4000)\r\ntargetZSmoothDownSpeed=(v=4000)\r\n"
                     u"MaxTimeNotSeen=(v=4)\r\nLimitRadialSpeed=(v=800)\r\n");
    Camera->PostBeginPlay();
    Controller->msPosition.Rotation = FRotator();
    Settle();
    const FVector Behind = ViewLocation;
    // A pillar between the pawn and its camera.
    Hash->bInnerWall = true;
    Hash->WallX = -100.0f;
    Hash->WallMinY = -50.0f;
    Hash->WallMaxY = 50.0f;
    const float Start = Info->TimeSeconds;
    float PulledAfter = -1.0f;
    for (int32_t I = 0; I < 90 && PulledAfter < 0.0f; ++I)
    {
        Frame(1.0f / 30.0f);
        if (ViewLocation.X > -150.0f)
            PulledAfter = Info->TimeSeconds - Start;
        else
            EXPECT_EQ(ViewLocation, Behind) << I;
    }
    // Kept while more than three seconds of the hidden time were left.
    EXPECT_GT(PulledAfter, 1.0f - 0.001f);
    EXPECT_LT(PulledAfter, 1.1f);
    EXPECT_GE(ViewLocation.X, -94.0f - 0.3f);
    EXPECT_TRUE(Camera->bViewClear);
}

TEST_F(PlayerCameraTest, ATransitionBlendsFromTheLastLocationWithACubicWeight)
{
    Controller->msPosition.Rotation = FRotator();
    Controller->CameraStyle = 2;
    Settle();
    const FVector Before = ViewLocation;
    Pawn->CameraMode = 2; // the pawn asks for the second-person view
    Frame(0.0f);           // no time has passed since the transition began
    EXPECT_TRUE(Camera->CamFlags & CamFlag::Transition);
    EXPECT_FLOAT_EQ(Camera->TransitionDuration, 0.3f);
    EXPECT_EQ(ViewLocation, Before);
    int32_t Frames = 0;
    while ((Camera->CamFlags & CamFlag::Transition) && Frames < 100)
    {
        Frame(0.05f);
        ++Frames;
    }
    // It ends on the frame that reaches 0.3 s (give or take the clock's rounding).
    const float Elapsed = Info->TimeSeconds - Camera->TransitionStart;
    EXPECT_GE(Elapsed, 0.3f - 0.001f);
    EXPECT_LT(Elapsed, 0.35f + 0.001f);
    EXPECT_GE(Frames, 6);
    Settle(30);
    EXPECT_NEAR(Pawn->msPosition.Location.X - ViewLocation.X, 99.8f, 1.0f);
    EXPECT_EQ(Pawn->CameraModeApplied, 2);
}

TEST_F(PlayerCameraTest, AutoYawKeepsTheYawInsideTheDeadZone)
{
    Camera->AutoAngleDeadZone = 0.1f;
    Camera->AutoAngleStrength = 1.0f;
    Camera->CamYaw = 1000;
    EXPECT_EQ(Camera->AutoYaw(1000), 1000);
    EXPECT_EQ(Camera->AutoYaw(1000 + 2000), 1000); // 2000 units is inside 0.1 of a half turn
    // Outside it the wanted yaw swings toward the pawn's side, the same
    // amount either way.
    const int32_t PawnRight = Camera->AutoYaw(1000 - 8192);
    const int32_t PawnLeft = Camera->AutoYaw(1000 + 8192);
    EXPECT_LT(PawnRight, 1000);
    EXPECT_GT(PawnLeft, 1000);
    EXPECT_EQ(1000 - PawnRight, PawnLeft - 1000);
    // sin(1.25 x (pi/4 - 0.1 pi)) x 0.5 x 32768, truncated.
    EXPECT_EQ(1000 - PawnRight, int32_t(std::sin(1.25 * (0.25 - 0.1) * 3.14159265358979) * 0.5 * 32768.0));
}

TEST_F(PlayerCameraTest, TheRecordedViewAddsTheControllersOffsets)
{
    Settle(3);
    Controller->ViewLocationOffset = FVector(1.0f, 2.0f, 3.0f);
    Controller->ViewRotationOffset = FRotator(10, 20, 30);
    AActor* ViewActor = nullptr;
    FVector Location;
    FRotator Rotation;
    GetPlayerViewPoint(Controller, ViewActor, Location, Rotation);
    EXPECT_EQ(ViewActor, Pawn);
    EXPECT_EQ(Location, Controller->LastCameraLocation + FVector(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(Rotation, Controller->LastCameraRotation + FRotator(10, 20, 30));
}

TEST_F(PlayerCameraTest, ADeadPawnsCameraGoesToTheDeadMode)
{
    Settle(3);
    Pawn->Health = 0;
    Frame(1.0f / 30.0f);
    EXPECT_EQ(Camera->CamMode, 28);
    EXPECT_FALSE(Camera->bBoneCamera);
}

TEST_F(PlayerCameraTest, TheDebugCameraStaysTracksOrMovesAsItsModeSays)
{
    Settle(3);
    Camera->SetDebugCamMode(7);
    EXPECT_EQ(Camera->DebugCamMode, 0);
    Camera->SetDebugCamMode(4);
    EXPECT_EQ(Camera->DebugCamMode, 4);
    Camera->DebugMoveInput = FVector(5.0f, 0.0f, 0.0f);
    const FVector Start = Camera->DebugPosition;
    Frame(1.0f / 30.0f);
    EXPECT_EQ(ViewRotation, FRotator()); // no rotation input: the zero rotation
    EXPECT_EQ(ViewLocation, Start + FVector(5.0f, 0.0f, 0.0f));
    EXPECT_EQ(Camera->DebugMoveInput, FVector());

    Camera->SetDebugCamMode(1);
    Frame(1.0f / 30.0f);
    const FVector Tracked = Pawn->msPosition.Location + FVector(0.0f, 0.0f, 90.0f);
    const FRotator Toward = (Tracked - ViewLocation).NormalOrZero().ToRotator();
    EXPECT_EQ(ViewRotation, Toward);
}

TEST_F(PlayerCameraTest, APawnsModeRequestSwitchesItsPlayersCameraWithTheRemoteFallBack)
{
    Controller->CameraStyle = 2;
    Info->TimeSeconds = 3.0f;
    // A local player's pawn: the camera switches as asked; an immediate
    // request drops the transition.
    Controller->msNetwork.RemoteRole = ROLE_SimulatedProxy;
    SetPawnCameraMode(Pawn, 2, false);
    EXPECT_EQ(Pawn->CameraMode, 2);
    EXPECT_EQ(Camera->CamMode, 2);
    EXPECT_TRUE(Camera->CamFlags & CamFlag::Transition);
    SetPawnCameraMode(Pawn, 9, true);
    EXPECT_EQ(Camera->CamMode, 9);
    EXPECT_FALSE(Camera->CamFlags & CamFlag::Transition);
    // A remote player's pawn on the server gets the unarmed form.
    Controller->msNetwork.RemoteRole = ROLE_AutonomousProxy;
    SetPawnCameraMode(Pawn, 6, false);
    EXPECT_EQ(Pawn->CameraMode, 5);
    EXPECT_EQ(Camera->CamMode, 5);
    // The same request again changes nothing.
    Camera->CamFlags = 0;
    SetPawnCameraMode(Pawn, 5, false);
    EXPECT_EQ(Camera->CamFlags, 0u);
}

TEST_F(PlayerCameraTest, TheRailModeFollowsThePawnRaisedByTheLevelsRailHeight)
{
    Controller->msPosition.Rotation = FRotator();
    Pawn->CameraMode = CamMode::TopLedgeRail;
    // The walking set's speeds, so the pivot follows the target.
    Camera->CamParams[CamMode::TopLedgeRail] = Camera->CamParams[CamMode::Walking];
    // The level's setting lifts (or lowers) the followed point, and the
    // settled camera with it; nothing else moves.
    const float Heights[] = {0.0f, 40.0f, -30.0f};
    float BaseZ = 0.0f;
    for (float Height : Heights)
    {
        Info->RailCameraHeight = Height;
        Settle();
        ASSERT_EQ(Camera->CamMode, CamMode::TopLedgeRail);
        if (Height == 0.0f)
            BaseZ = ViewLocation.Z;
        EXPECT_NEAR(ViewLocation.Z - BaseZ, Height, 0.5f) << Height;
        EXPECT_NEAR(ViewLocation.Y, 0.0f, 0.5f) << Height;
    }
}

TEST_F(PlayerCameraTest, TheWalkingPawnsStepsAndSlopeAddTheirClimbSpeed)
{
    struct Row
    {
        const char* Name;
        uint8_t Physics;
        uint32_t Flags;
        FVector Step;
        float SlopeZ;
        float Expected;
    };
    const Row Rows[] = {
        {"steps: their steepness times half the catch-up", PHYS_Walking, CameraGround_FollowVector,
         FVector(3.0f, 4.0f, -2.0f), 1.0f, 20.0f},
        {"a step flat on the ground plane", PHYS_Walking, CameraGround_FollowVector, FVector(3.0f, 4.0f, 0.0f), 0.5f,
         0.0f},
        {"a vertical step off a slope", PHYS_Walking, CameraGround_FollowVector, FVector(0.0f, 0.0f, 1.0f), 0.5f,
         0.0f},
        {"a vertical step on a slope falls to the slope", PHYS_Walking,
         CameraGround_FollowVector | CameraGround_FollowFactor, FVector(0.0f, 0.0f, 1.0f), 0.25f, 75.0f},
        {"slope: the normal's missing part, sign ignored", PHYS_Walking, CameraGround_FollowFactor, FVector(), -0.25f,
         75.0f},
        {"steps on a slope: the steps win", PHYS_Walking, CameraGround_FollowVector | CameraGround_FollowFactor,
         FVector(3.0f, 4.0f, 10.0f), 0.5f, 100.0f},
        {"flat floor", PHYS_Walking, 0, FVector(3.0f, 4.0f, 10.0f), 0.5f, 0.0f},
        {"not walking", PHYS_Falling, CameraGround_FollowVector | CameraGround_FollowFactor,
         FVector(3.0f, 4.0f, 10.0f), 0.5f, 0.0f},
    };
    for (const Row& R : Rows)
    {
        Pawn->msPhysics.Physics = R.Physics;
        Pawn->PawnFlags = (Pawn->PawnFlags & ~(PawnFlag_ProbablyOnSteps | PawnFlag_OnSlope)) | R.Flags;
        Pawn->StepVector = R.Step;
        Pawn->slopeNormal = FVector(0.0f, 0.0f, R.SlopeZ);
        EXPECT_FLOAT_EQ(OrbitGroundClimbSpeed(Pawn, 100.0f), R.Expected) << R.Name;
    }
    EXPECT_EQ(OrbitGroundClimbSpeed(nullptr, 100.0f), 0.0f);
}

TEST_F(PlayerCameraTest, TheViewHoldsLevelledWhileActiveMenusShowAPageThatSuspendsIt)
{
    FMenuServices* Saved = GEngineServices.Menu;
    CreateMenuManager(nullptr, nullptr);
    ASSERT_NE(GMenuManager, nullptr);
    RegisterNativeClass<UMenuPage>(FName(u"MGXMenus", FNAME_Add), 0, UObject::StaticClass());
    ProcessPendingRegistrations();
    auto* Page = static_cast<UMenuPage*>(
        UObject::CreateAndConstruct(UMenuPage::StaticClass(), GetTransientPackage(), FName(), 0));
    ASSERT_NE(Page, nullptr);
    GMenuManager->CurrentPage = Page;
    const struct
    {
        const char* Why;
        int32_t Active;
        int32_t Suspends;
        bool bFrozen;
    } Cases[] = {
        {"both set", 1, 1, true},
        {"menus off", 0, 1, false},
        {"a page that lets the game run", 1, 0, false},
        {"neither", 0, 0, false},
    };
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.Why);
        GMenuManager->MenusActive = 0;
        Pawn->msPosition.Location = FVector(0.0f, 0.0f, 0.0f);
        Settle(3);
        // A tilted last view: the freeze levels it.
        Controller->LastCameraRotation = FRotator(1200, 5000, 300);
        const FVector Last = Controller->LastCameraLocation;
        GMenuManager->MenusActive = Case.Active;
        Page->SuspendsGameView = Case.Suspends;
        EXPECT_EQ(MenuSuspendsGameView(), Case.bFrozen);
        Pawn->msPosition.Location = FVector(300.0f, 0.0f, 0.0f);
        Frame(1.0f / 30.0f);
        if (Case.bFrozen)
        {
            EXPECT_EQ(ViewLocation, Last);
            EXPECT_EQ(ViewRotation, FRotator(0, 5000, 0));
            EXPECT_EQ(Controller->LastCameraRotation, FRotator(0, 5000, 0));
            EXPECT_EQ(Controller->LastCameraLocation, Last);
        }
        else
        {
            EXPECT_NE(ViewLocation, Last);
            EXPECT_EQ(Controller->LastCameraLocation, ViewLocation);
        }
    }
    GMenuManager->CurrentPage = nullptr;
    GMenuManager->MenusActive = 0;
    DestroyMenuManager();
    GEngineServices.Menu = Saved;
}
