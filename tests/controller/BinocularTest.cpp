// The binocular states: the turn rate at the binocular camera's zoom (and
// with a zoom range of zero width), the stick's dead zone, quadratic and
// smoothed response and the mouse that bypasses both, the spy's pitch
// brought into one turn, the mercenary's ceiling limit, and the flags the
// states set and clear on the way in and out.

#include "ControllerTestSupport.h"

#include "controller/player/InputMapper.h"
#include "controller/states/Binocular.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/ScriptMembers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
class BinocularTest : public ControllerTest
{
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        Binocular::ResetSway();
        CameraClass = MakeActorClass(u"BinocularRemoteCam", {},
                                     [](ScriptAsm::FScriptClassBuilder& B)
                                     {
                                         for (const char16_t* Name : {u"ZoomMin", u"ZoomMax", u"ZoomCurrent",
                                                                      u"TurnSpeedAtMin", u"TurnSpeedAtMax",
                                                                      u"TurnDamping"})
                                             B.Member<UFloatProperty>(Name);
                                     });
        ViewerClass = MakeActorClass(
            u"BinocularViewer", {},
            [](ScriptAsm::FScriptClassBuilder& B)
            { B.Member<UObjectProperty>(u"m_RemoteCamera")->ObjectClass = AActor::StaticClass(); },
            APlayerController::StaticClass());
    }
    void TearDown() override
    {
        Binocular::ResetSway();
        ControllerTest::TearDown();
    }
    AActor* Camera(float Min, float Max, float Current)
    {
        AActor* Cam = Spawn(CameraClass);
        *ScriptMembers::FloatMember(Cam, u"ZoomMin") = Min;
        *ScriptMembers::FloatMember(Cam, u"ZoomMax") = Max;
        *ScriptMembers::FloatMember(Cam, u"ZoomCurrent") = Current;
        *ScriptMembers::FloatMember(Cam, u"TurnSpeedAtMin") = 1000.0f;
        *ScriptMembers::FloatMember(Cam, u"TurnSpeedAtMax") = 3000.0f;
        *ScriptMembers::FloatMember(Cam, u"TurnDamping") = 4.0f;
        return Cam;
    }

    UClass* CameraClass = nullptr;
    UClass* ViewerClass = nullptr;
};

TEST_F(BinocularTest, TheTurnRateFollowsTheZoomAndAFixedZoomTurnsAtItsStartRate)
{
    auto* Viewer = static_cast<APlayerController*>(Spawn(ViewerClass));
    const struct
    {
        float Min, Max, Current, Speed;
    } Cases[] = {
        {1.0f, 5.0f, 1.0f, 1000.0f},
        {1.0f, 5.0f, 3.0f, 2000.0f},
        {1.0f, 5.0f, 5.0f, 3000.0f},
        // A range of zero width: no division by zero, the start rate.
        {2.0f, 2.0f, 2.0f, 1000.0f},
    };
    for (const auto& Case : Cases)
    {
        *ScriptMembers::ObjectMember(Viewer, u"m_RemoteCamera") = Camera(Case.Min, Case.Max, Case.Current);
        const Binocular::FTurnRate Rate = Binocular::TurnRateOf(Viewer);
        EXPECT_FLOAT_EQ(Rate.Speed, Case.Speed) << Case.Min << ".." << Case.Max << " at " << Case.Current;
        EXPECT_FLOAT_EQ(Rate.Damping, 4.0f);
    }
    // Another kind of camera, or none: the defaults.
    *ScriptMembers::ObjectMember(Viewer, u"m_RemoteCamera") = Spawn(TestActorClass());
    EXPECT_FLOAT_EQ(Binocular::TurnRateOf(Viewer).Speed, 18000.0f);
    *ScriptMembers::ObjectMember(Viewer, u"m_RemoteCamera") = nullptr;
    EXPECT_FLOAT_EQ(Binocular::TurnRateOf(Viewer).Speed, 18000.0f);
    EXPECT_FLOAT_EQ(Binocular::TurnRateOf(Viewer).Damping, 10.0f);
}

TEST_F(BinocularTest, TheStickTurnsBeyondItsDeadZoneSmoothedAndTheMouseDirectly)
{
    APlayerController* P = PlayerOf(SpawnPlayer(true, 0.0f, 0.0f));
    float X = 0.0f, Y = 0.0f;

    // Beyond the dead zone: quadratic, filtered towards the stick.
    P->LookX = 0.6f;
    P->LookY = 0.8f;
    P->LookMagnitude = 1000.0f; // k = 1000: mx 0.6, my 0.8
    P->ViewRotation = FRotator();
    Binocular::TurnView(P, 0.02f); // w = 1, damping 10
    Binocular::GetSway(X, Y);
    EXPECT_NEAR(X, 0.36f / 11.0f, 1e-6f);
    EXPECT_NEAR(Y, 0.64f / 11.0f, 1e-6f);
    EXPECT_EQ(P->ViewRotation.Yaw, int32_t(X * 18000.0f * 0.02f));
    Binocular::TurnView(P, 0.02f);
    float X2 = 0.0f, Y2 = 0.0f;
    Binocular::GetSway(X2, Y2);
    EXPECT_NEAR(X2, (0.36f + X * 10.0f) / 11.0f, 1e-6f) << "the memory carries over";

    // In the dead zone: no turn, the memory cleared.
    const FRotator Before = P->ViewRotation;
    P->LookMagnitude = 200.0f;
    Binocular::TurnView(P, 0.02f);
    EXPECT_EQ(P->ViewRotation, Before);
    Binocular::GetSway(X, Y);
    EXPECT_EQ(X, 0.0f);
    EXPECT_EQ(Y, 0.0f);

    // The mouse: no dead zone, no smoothing.
    P->PlayerControllerFlags |= PCFlag::MouseLook;
    P->LookX = 1.0f;
    P->LookY = -0.5f;
    P->LookMagnitude = 100.0f;
    Binocular::TurnView(P, 0.1f);
    Binocular::GetSway(X, Y);
    EXPECT_FLOAT_EQ(X, 0.1f);
    EXPECT_FLOAT_EQ(Y, -0.05f);
    EXPECT_EQ(P->ViewRotation.Yaw, Before.Yaw + 180);
}

TEST_F(BinocularTest, TheSpysStateTakesTheViewIntoOneTurnAndTheBinocularsComeDownOnLeaving)
{
    APawn* Pawn = SpawnPlayer(true, 0.0f, 0.0f);
    APlayerController* P = PlayerOf(Pawn);
    P->CameraYaw = 12000;
    P->CameraPitch = 500;
    P->EnterStateAtLabel(FName(u"SpyBinocular"), FName(), 0);
    EXPECT_EQ(Pawn->bBinocularOn, 1);
    EXPECT_EQ(P->ViewRotation.Yaw, 12000) << "the view resumes where it was pointed";
    EXPECT_EQ(P->ViewRotation.Pitch, 500);
    EXPECT_TRUE(P->PlayerControllerFlags & PCFlag::WalkingReady);
    EXPECT_FALSE(P->PlayerControllerFlags & PCFlag::ViewKeepsPawnPitch);

    // A pitch word with its upper bits set is taken into one turn first.
    P->ViewRotation.Pitch = 0x1FFFF;
    P->LookMagnitude = 0.0f;
    P->InputForward = 1.0f;
    P->InputStrafe = 0.0f;
    P->InputMagnitude = 1000.0f;
    FStateEventArgs Args;
    Args.DeltaTime = 0.02f;
    FindStateBody(FName(u"SpyBinocular"), EStateEvent::PlayerTick, true)(P, Args);
    EXPECT_EQ(P->ViewRotation.Pitch, -1);
    EXPECT_EQ(P->CameraPitch, -1);
    EXPECT_EQ(P->CameraYaw, 12000);
    EXPECT_EQ(P->msPosition.Rotation, P->ViewRotation);
    EXPECT_NEAR(P->DesiredAccel.X, std::cos(12000.0f / 65536.0f * 6.2831853f), 1e-3f);
    EXPECT_NEAR(P->DesiredAccel.Y, std::sin(12000.0f / 65536.0f * 6.2831853f), 1e-3f);
    EXPECT_EQ(P->DesiredAccel.Z, 0.0f);

    P->EnterStateAtLabel(FName(u"SpyWalking"), FName(), 0);
    EXPECT_EQ(Pawn->bBinocularOn, 0);
}

TEST_F(BinocularTest, AMercenaryLookingUpUnderALowCeilingHasItsPitchLimitEasedDown)
{
    APawn* Pawn = SpawnPawn(false, 0.0f, 0.0f);
    APlayerController* P = PlayerOf(Pawn);
    P->IsSpy = 0;
    P->EnterStateAtLabel(FName(u"MercBinocular"), FName(), 0);
    EXPECT_EQ(Pawn->bBinocularOn, 1);
    FStateEventArgs Args;
    Args.DeltaTime = 0.1f;
    const FStateBody Tick = FindStateBody(FName(u"MercBinocular"), EStateEvent::PlayerTick, true);
    ASSERT_NE(Tick, nullptr);

    // Open sky: the limit stays 14000.
    P->ViewRotation.Pitch = 8000;
    Tick(P, Args);
    EXPECT_EQ(P->MaxViewPitch, 14000);

    // A ceiling just above the head: eased towards 2000, 3000 a tick.
    const float Top = Pawn->msPosition.Location.Z + Pawn->CollisionCylinder.CollisionHeight;
    Hash->AddBox(FVector(-200.0f, -200.0f, Top + 5.0f), FVector(200.0f, 200.0f, Top + 40.0f), 3);
    Tick(P, Args);
    EXPECT_EQ(P->MaxViewPitch, 5000) << "min(8000, 14000) moved 3000 towards 2000";
    Tick(P, Args);
    EXPECT_EQ(P->MaxViewPitch, 2000);
    // Looking down restores it at once.
    P->ViewRotation.Pitch = -100;
    Tick(P, Args);
    EXPECT_EQ(P->MaxViewPitch, 14000);

    P->EnterStateAtLabel(FName(u"MercWalking"), FName(), 0);
    EXPECT_EQ(Pawn->bBinocularOn, 0);
}
} // namespace

namespace
{
TEST_F(BinocularTest, TheBinocularWalkIsSlowAndAMercenaryBelowItsStartSpeedStandsStill)
{
    APawn* Merc = SpawnPawn(false, 0.0f, 0.0f);
    APlayerController* P = PlayerOf(Merc);
    P->IsSpy = 0;
    P->EnterStateAtLabel(FName(u"MercBinocular"), FName(), 0);
    const FStateBody Move = FindStateBody(FName(u"MercBinocular"), EStateEvent::PawnMove, false);
    ASSERT_NE(Move, nullptr);
    FStateEventArgs Args;
    Args.DeltaTime = 0.05f;
    Merc->GroundControl = 1.0f;
    Merc->AccelScale = 1.0f;
    const struct
    {
        float Push;
        float Speed;
    } Cases[] = {
        {0.15f, 0.0f},  // 60 standing: below 75
        {0.5f, 200.0f}, // 200
    };
    for (const auto& Case : Cases)
    {
        P->DesiredAccel = FVector(Case.Push, 0.0f, 0.0f);
        Move(P, Args);
        EXPECT_NEAR(Merc->DesiredSpeed, Case.Speed, 0.01f) << Case.Push;
        EXPECT_EQ(Merc->msPhysics.Acceleration.IsNullVector(), Case.Speed == 0.0f) << Case.Push;
    }

    // The spy: the two-handed speed, a standing push under the start speed
    // does not move it either, and the body turns to the push.
    APawn* Spy = SpawnPlayer(true, 500.0f, 0.0f);
    APlayerController* S = PlayerOf(Spy);
    S->EnterStateAtLabel(FName(u"SpyBinocular"), FName(), 0);
    const FStateBody SpyMove = FindStateBody(FName(u"SpyBinocular"), EStateEvent::PawnMove, false);
    ASSERT_NE(SpyMove, nullptr);
    Spy->GroundControl = 1.0f;
    Spy->AccelScale = 1.0f;
    Spy->GroundSpeed2H = 200.0f;
    Spy->StandStartSpeed = 20.0f;
    S->SpeedHysteresis = 0.0f;
    S->msPosition.Rotation.Yaw = 16384; // looking along +Y
    S->DesiredAccel = FVector(0.0f, 0.5f, 0.0f);
    SpyMove(S, Args);
    EXPECT_GT(Spy->DesiredSpeed, 20.0f);
    EXPECT_LE(Spy->DesiredSpeed, 200.0f * 0.5f + 0.01f);
    S->DesiredAccel = FVector(0.0f, 0.05f, 0.0f);
    S->SpeedHysteresis = 0.0f;
    SpyMove(S, Args);
    EXPECT_EQ(Spy->DesiredSpeed, 0.0f) << "under the start speed";
}
} // namespace
