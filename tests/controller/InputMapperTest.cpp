// The input mapper: keys and sticks to the move and look values, the
// buttons to request bits, the running spy's roll delay on the level clock.

#include "ControllerTestSupport.h"

#include "controller/player/InputMapper.h"
#include "engine/actor/InfoActors.h"
#include "engine/actor/ScriptMembers.h"

#include "../object/ScriptAssembler.h"

#include <cmath>

namespace
{
class InputMapperTest : public ControllerTest
{
protected:
    // Runs the mapper once with the bytes held and the stick at (Forward, Strafe).
    void Map(APlayerController* P, std::initializer_list<EPlayerInputByte> Held, float Forward = 0.0f,
             float Strafe = 0.0f)
    {
        std::fill(std::begin(P->InputBytes), std::end(P->InputBytes), uint8_t(0));
        for (EPlayerInputByte Byte : Held)
            P->InputBytes[Byte] = 1;
        P->RawAxes[0] = Forward;
        P->RawAxes[1] = Strafe;
        UpdatePlayerInput(P, 0.05f);
    }
};

TEST_F(InputMapperTest, KeysAndSticksBecomeTheMoveVector)
{
    APawn* Pawn = SpawnPlayer(false, 0, -300);
    APlayerController* P = PlayerOf(Pawn);
    struct FCase
    {
        std::initializer_list<EPlayerInputByte> Held;
        float Stick;
        float Forward, Strafe, Magnitude;
    };
    const FCase Cases[] = {
        {{PIB_KeyForward}, 0.0f, 1.0f, 0.0f, 1000.0f},
        {{PIB_KeyForward, PIB_KeyBack}, 0.0f, 0.0f, 0.0f, 0.0f},              // opposite keys cancel
        {{PIB_KeyForward, PIB_KeyRight}, 0.0f, 0.707f, 0.707f, 999.8f},       // diagonal: 1000, not 1414
        {{}, 0.19f * 500.0f, 0.0f, 0.0f, 0.0f},                               // inside the dead zone
        {{}, 0.9f * 500.0f, 900.0f / 500.0f, 0.0f, 1000.0f},                  // 90 % of the range: full
    };
    for (const FCase& Case : Cases)
    {
        Map(P, Case.Held, Case.Stick);
        EXPECT_NEAR(P->InputForward, Case.Forward, 0.001f) << Case.Stick;
        EXPECT_NEAR(P->InputStrafe, Case.Strafe, 0.001f);
        EXPECT_NEAR(P->InputMagnitude, Case.Magnitude, 0.5f);
    }
}

TEST_F(InputMapperTest, TheSlowBindingScalesTheMoveAndTheThresholds)
{
    APawn* Pawn = SpawnPlayer(true, 0, -300);
    APlayerController* P = PlayerOf(Pawn);
    Map(P, {PIB_SpyDown});
    EXPECT_FLOAT_EQ(P->WalkSpeedScale, 0.55f);
    Map(P, {PIB_KeyForward});
    EXPECT_NEAR(P->InputMagnitude, 550.0f, 0.01f);
    // Walking forward at the slow scale still counts as a forward push (500 x 0.55).
    EXPECT_TRUE(P->ActionRequests & Request::Up);
    Map(P, {PIB_SpyUp});
    EXPECT_FLOAT_EQ(P->WalkSpeedScale, 1.0f);
}

TEST_F(InputMapperTest, ARunningSpyRollsOnlyAfterItsDelay)
{
    APawn* Pawn = SpawnPlayer(true, 0, -300);
    APlayerController* P = PlayerOf(Pawn);
    P->RollDelay = 0.3f;
    struct FFrame
    {
        float Time;
        std::initializer_list<EPlayerInputByte> Held;
        bool Roll, Crouch;
    };
    // Running (full keys) with crouch held: no request until the delay has passed.
    const FFrame Frames[] = {
        {1.00f, {PIB_KeyForward}, false, false},
        {1.05f, {PIB_KeyForward, PIB_SpyCrouch}, false, false},
        {1.20f, {PIB_KeyForward, PIB_SpyCrouch}, false, false},
        {1.40f, {PIB_KeyForward, PIB_SpyCrouch}, true, false},
        // Released early on the next run: a crouch instead.
        {2.00f, {PIB_KeyForward, PIB_SpyCrouch}, false, false},
        {2.10f, {PIB_KeyForward}, false, true},
        // Walking slowly: crouch on the press.
        {3.00f, {PIB_KeyForward, PIB_SpyDown}, false, false},
        {3.05f, {PIB_KeyForward, PIB_SpyCrouch}, false, true},
    };
    for (const FFrame& Frame : Frames)
    {
        Info->TimeSeconds = Frame.Time;
        Map(P, Frame.Held);
        EXPECT_EQ((P->ActionRequests & Request::Roll) != 0, Frame.Roll) << Frame.Time;
        EXPECT_EQ((P->ActionRequests & Request::Crouch) != 0, Frame.Crouch) << Frame.Time;
    }
}

TEST_F(InputMapperTest, JumpIsAPressEdgeAndADeadPawnRequestsNothing)
{
    APawn* Pawn = SpawnPlayer(true, 0, -300);
    APlayerController* P = PlayerOf(Pawn);
    Map(P, {});
    Map(P, {PIB_SpyJump});
    EXPECT_TRUE(P->ActionRequests & Request::Jump);
    Map(P, {PIB_SpyJump});
    EXPECT_FALSE(P->ActionRequests & Request::Jump) << "held: no second jump";
    Pawn->Health = 0;
    Map(P, {PIB_ButtonUse, PIB_SpyCrouch, PIB_ButtonInteract});
    Map(P, {PIB_SpyJump, PIB_ButtonUse, PIB_ButtonInteract});
    EXPECT_EQ(P->ActionRequests & (Request::Use | Request::Jump | Request::Crouch | Request::Interact | Request::Roll),
              0u);
}

TEST_F(InputMapperTest, TheViewTurnsWithinItsPitchLimits)
{
    APawn* Pawn = SpawnPlayer(true, 0, -300);
    APlayerController* P = PlayerOf(Pawn);
    P->LookY = 1.0f;
    P->LookMagnitude = 1000.0f;
    for (int32_t I = 0; I < 40; ++I)
        UpdateViewRotation(P, 0.05f, -12000, 13000);
    EXPECT_EQ(P->CameraPitch, 13000);
    P->LookY = 0.0f;
    P->LookX = 1.0f;
    const int32_t Yaw0 = P->CameraYaw;
    UpdateViewRotation(P, 0.05f, 0, 0);
    EXPECT_NE(P->CameraYaw, Yaw0) << "no yaw limits: the yaw turns freely";
}
} // namespace

namespace
{
// The level may name a reference pipe: hanging from it, crouch changes the
// grip and nothing lets go; on any other pipe crouch lets go and jump held
// changes the grip.
TEST_F(InputMapperTest, OnTheLevelsReferencePipeCrouchChangesTheGripAndNothingLetsGo)
{
    UClass* InfoClass = MakeActorClass(
        u"ReferencePipeInfo", {}, [](ScriptAsm::FScriptClassBuilder& B) { B.Member<UIntProperty>(u"ReferencePipe"); },
        ALevelInfo::StaticClass());
    ASSERT_NE(InfoClass, nullptr);
    auto* Own = Cast<ALevelInfo>(Spawn(InfoClass));
    ASSERT_NE(Own, nullptr);
    int32_t* Reference = ScriptMembers::IntMember(Own, u"ReferencePipe");
    ASSERT_NE(Reference, nullptr);
    *Reference = 4;
    APawn* Pawn = SpawnPlayer(true, -1500, 1500);
    APlayerController* P = PlayerOf(Pawn);
    Pawn->msPhysics.Physics = PawnPhysics::OnPipeH;
    ALevelInfo* Saved = Pawn->Level;
    Pawn->Level = Own;
    constexpr uint32_t LetGo = 1u << 1, Grip = 1u << 3;
    struct FCase
    {
        const char* Name;
        int32_t Pipe;
        EPlayerInputByte Held;
        uint32_t Expected;
    };
    const FCase Cases[] = {
        {"reference pipe: crouch grips", 4, PIB_SpyCrouch, Grip},
        {"reference pipe: jump does nothing", 4, PIB_SpyJump, 0},
        {"other pipe: crouch lets go", 5, PIB_SpyCrouch, LetGo},
        {"other pipe: jump held grips", 5, PIB_SpyJump, Grip},
    };
    for (const FCase& Case : Cases)
    {
        Pawn->iCurrentGE = Case.Pipe;
        Map(P, {});
        Map(P, {Case.Held});
        EXPECT_EQ(P->InputStateFlags & (LetGo | Grip), Case.Expected) << Case.Name;
    }
    Pawn->Level = Saved;
}
} // namespace
