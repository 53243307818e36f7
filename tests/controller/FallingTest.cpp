// The air states: a body that arrives falling lands and walks, a walk off a
// platform's edge starts a fall, and the landing the controller chooses
// depends on the height fallen and the crouch asked in the air.

#include "ControllerTestSupport.h"

#include "controller/core/ControllerMath.h"
#include "controller/states/InventorySpawn.h"
#include "engine/EngineServices.h"
#include "engine/actor/ControllerRecords.h"
#include "pawn/core/PawnPhysics.h"

namespace
{
using FallingTest = ControllerTest;

// The course's platform: a block 100 high over x -400..200, y 800..1000.
constexpr float PlatformTop = 100.0f;

// A spy handed to its controller in the air over the platform: possession
// starts it falling in the air state.
APawn* DropSpy(APawn* Pawn, float Height)
{
    Pawn->msPosition.Location.Z += Height;
    Pawn->msPhysics.Physics = PawnPhysics::None;
    auto* Player = static_cast<APlayerController*>(Pawn->Controller);
    GEngineServices.Controllers->NotePossession(Player, Pawn);
    return Pawn;
}

TEST_F(FallingTest, ABodyThatArrivesFallingLandsWalksOffAnEdgeAndLandsAgain)
{
    APawn* Pawn = DropSpy(SpawnPawn(true, 100, 900, PlatformTop), 30.0f);
    Recorder.Trace.clear();
    ASSERT_EQ(StateOf(Pawn), FName(u"SpyInTheAir"));
    ASSERT_EQ(Pawn->msPhysics.Physics, PawnPhysics::Falling);

    // It lands on the platform: the short landing's action and the walking state and physics.
    Play(Pawn, {{{}, 20}});
    EXPECT_EQ(Recorder.Trace, (std::vector<std::u16string>{u"#19", u"SpyWalking"}));
    EXPECT_EQ(Pawn->msPhysics.Physics, PawnPhysics::Walking);
    EXPECT_NEAR(Pawn->msPosition.Location.Z - Pawn->CollisionCylinder.CollisionHeight, PlatformTop, 1.0f);

    // The keys walk it along +X off the platform's edge: it falls and lands on the floor walking.
    Recorder.Trace.clear();
    Play(Pawn, {{{PIB_KeyForward}, 30}, {{}, 20}});
    EXPECT_EQ(Recorder.Trace, (std::vector<std::u16string>{u"#20", u"SpyInTheAir", u"#19", u"SpyWalking"}));
    EXPECT_EQ(Pawn->msPhysics.Physics, PawnPhysics::Walking);
    EXPECT_GT(Pawn->msPosition.Location.X, 200.0f);
    EXPECT_NEAR(Pawn->msPosition.Location.Z - Pawn->CollisionCylinder.CollisionHeight, 0.0f, 1.0f);
}

TEST_F(FallingTest, TheLandingFollowsTheHeightFallenAndTheCrouchAskedInTheAir)
{
    struct FCase
    {
        float Drop;          // above the platform
        float SafeFall;
        bool bCrouchInAir;
        const char16_t* Action;
        const char16_t* State;
    };
    const FCase Cases[] = {
        {40, 448, false, u"#19", u"SpyWalking"},      // short: lands walking
        {40, 448, true, u"#140", u"SpyWaitLanding"},  // crouch asked in the air
        {30, 240, false, u"#19", u"SpyWalking"},      // about 30 fallen is still below 240 - 200
        {50, 240, false, u"#141", u"SpyWaitLanding"}, // about 50 is beyond it
        {60, 250, false, u"#141", u"SpyWaitLanding"}, // long: beyond safe fall - 200
        {60, 250, true, u"#142", u"SpyWaitLanding"},  // long with crouch asked
    };
    float X = -360;
    for (const FCase& Case : Cases)
    {
        APawn* Pawn = SpawnPawn(true, X, 900, PlatformTop);
        X += 85;
        Pawn->SafeFallHeight = Case.SafeFall;
        DropSpy(Pawn, Case.Drop);
        Recorder.Trace.clear();
        std::vector<FInputFrame> Frames;
        if (Case.bCrouchInAir)
            Frames.push_back({{PIB_SpyCrouch}, 1});
        Frames.push_back({{}, 20});
        Play(Pawn, Frames);
        ASSERT_GE(Recorder.Trace.size(), 2u) << "drop " << Case.Drop;
        EXPECT_EQ(Recorder.Trace[0], Case.Action) << "drop " << Case.Drop << " safe " << Case.SafeFall;
        EXPECT_EQ(Recorder.Trace[1], Case.State) << "drop " << Case.Drop << " safe " << Case.SafeFall;
    }
}

TEST_F(FallingTest, OnlyTheDecidingSideChoosesTheLanding)
{
    APawn* Pawn = DropSpy(SpawnPawn(true, 100, 900, PlatformTop), 0.0f);
    AController* C = Pawn->Controller;
    FStateEventArgs Landed;
    Landed.HitNormal = FVector(0, 0, 1);
    // A server-side copy of a remote player's controller leaves the landing to its client.
    C->msNetwork.RemoteRole = ROLE_AutonomousProxy;
    EXPECT_FALSE(RaiseStateEvent(C, EStateEvent::NotifyLanded, Landed));
    EXPECT_EQ(StateOf(Pawn), FName(u"SpyInTheAir"));
    C->msNetwork.RemoteRole = ROLE_None;
    EXPECT_TRUE(RaiseStateEvent(C, EStateEvent::NotifyLanded, Landed));
    EXPECT_EQ(StateOf(Pawn), FName(u"SpyWalking"));
    // Without a body the deciding side still answers handled.
    C->EnterStateAtLabel(FName(u"SpyInTheAir"), FName(), 0);
    C->Pawn = nullptr;
    EXPECT_TRUE(RaiseStateEvent(C, EStateEvent::NotifyLanded, Landed));
}

TEST_F(FallingTest, AMercenaryLandsWalkingAfterAShortFallAndWaitsAfterALongOne)
{
    for (const float Drop : {40.0f, 400.0f})
    {
        APawn* Pawn = SpawnPawn(false, Drop < 100 ? -300.0f : 0.0f, 900, PlatformTop);
        Pawn->msPosition.Location.Z += Drop;
        Pawn->msPhysics.Physics = PawnPhysics::None;
        GEngineServices.Controllers->NotePossession(Pawn->Controller, Pawn);
        ASSERT_EQ(StateOf(Pawn), FName(u"MercInTheAir"));
        Recorder.Trace.clear();
        Play(Pawn, {{{}, 30}});
        ASSERT_GE(Recorder.Trace.size(), 2u);
        EXPECT_EQ(Recorder.Trace[0], Drop < 100 ? u"#19" : u"#141");
        EXPECT_EQ(Recorder.Trace[1], Drop < 100 ? u"MercWalking" : u"MercWaitLanding");
    }
}

TEST_F(FallingTest, ASpyTurnsTowardACaughtLedgeTheShorterWayAndTheStickWaits)
{
    APawn* Pawn = DropSpy(SpawnPawn(true, 100, 900, PlatformTop), 200.0f);
    AController* C = Pawn->Controller;
    SetPawnYaw(Pawn, 1000);
    C->FallLedgeElement = 3;
    C->FallLedgeYaw = 60000; // 6536 the short way round (backwards)
    C->DesiredAccel = FVector(300, 0, 0);
    FStateEventArgs Move;
    Move.DeltaTime = 0.01f; // at most 1300 a step
    RaiseStateEvent(C, EStateEvent::PawnMove, Move);
    EXPECT_EQ(ControllerMath::Unsigned16(Pawn->msPosition.Rotation.Yaw), 65536 + 1000 - 1300);
    EXPECT_TRUE(Pawn->DesiredVelocity.IsNullVector()) << "the stick does not steer while turning";
    for (int32_t I = 0; I < 10; ++I)
        RaiseStateEvent(C, EStateEvent::PawnMove, Move);
    EXPECT_EQ(ControllerMath::Unsigned16(Pawn->msPosition.Rotation.Yaw), 60000);
    C->FallLedgeElement = -1;
    RaiseStateEvent(C, EStateEvent::PawnMove, Move);
    EXPECT_EQ(Pawn->DesiredVelocity, FVector(300, 0, 0));
}

TEST_F(FallingTest, TheLandingChoiceFollowsTheStateStanceAndHands)
{
    struct FCase
    {
        const char16_t* AirState;
        float Fallen; // with a safe fall height of 448: short below 248
        bool bCrouched;
        bool bRolling;
        uint8_t WeaponLoaded;
        const char16_t* Action;
        const char16_t* State;
    };
    const FCase Cases[] = {
        {u"SpyInTheAir", 100, false, false, 1, u"#19", u"SpyWalking"},
        {u"SpyInTheAir", 248, false, false, 1, u"#141", u"SpyWaitLanding"}, // exactly at the limit: long
        {u"SpyInTheAir", 100, true, false, 1, u"#140", u"SpyWaitLanding"},  // crouched: always 140
        {u"SpyInTheAir", 300, true, false, 1, u"#142", u"SpyWaitLanding"},
        {u"SpyInTheAir", 100, false, true, 1, u"#19", u"SpyRoll"},          // a roll goes on
        {u"SpyInTheAir", 100, false, false, 2, u"#19", u"SpyWalking2H"},    // two-handed
        {u"SpyInTheAir", 100, false, false, 4, u"#19", u"SpyWalking"},
        {u"MercInTheAir", 100, false, false, 1, u"#19", u"MercWalking"},
        {u"MercInTheAir", 248, false, false, 1, u"#141", u"MercWaitLanding"},
        {u"MercHookFall", 100, false, false, 1, u"MercWaitLanding", u"#254"}, // state first, then action
    };
    float X = -1000.0f;
    for (const FCase& Case : Cases)
    {
        const bool bSpy = Case.AirState[0] == u'S';
        APawn* Pawn = SpawnPawn(bSpy, X, 400);
        X += 90.0f;
        AController* C = Pawn->Controller;
        C->IsSpy = bSpy ? 1 : 0;
        C->EnterStateAtLabel(FName(Case.AirState), FName(), 0);
        Pawn->SafeFallHeight = 448.0f;
        Pawn->FallApexZ = Pawn->msPosition.Location.Z + Case.Fallen;
        Pawn->WeaponLoaded = Case.WeaponLoaded;
        if (Case.bCrouched)
            Pawn->Posture = Postures::Crouched;
        if (Case.bRolling)
            Pawn->PawnFlags |= PawnFlag_Rolling;
        Recorder.Trace.clear();
        FStateEventArgs Landed;
        Landed.HitNormal = FVector(0, 0, 1);
        EXPECT_TRUE(RaiseStateEvent(C, EStateEvent::NotifyLanded, Landed));
        ASSERT_GE(Recorder.Trace.size(), 2u);
        const std::string Tag = "case " + std::to_string(&Case - Cases);
        EXPECT_EQ(Recorder.Trace[0], Case.Action) << Tag;
        EXPECT_EQ(Recorder.Trace[1], Case.State) << Tag;
    }
}

TEST_F(FallingTest, AMercenaryDropsAMineAndItsRailJumpEndsInTheHookFall)
{
    APawn* Pawn = SpawnPawn(false, -1000, 400);
    AController* C = Pawn->Controller;
    C->IsSpy = 0;
    C->EnterStateAtLabel(FName(u"MercWalking"), FName(), 0);
    const auto End = [&](int32_t Channel, const char16_t* Sequence)
    {
        FStateEventArgs Args;
        Args.Channel = Channel;
        Args.NodeName = FName(u"RootNode");
        Args.SeqName = FName(Sequence);
        RaiseStateEvent(C, EStateEvent::CtrlSeqAnimEnd, Args);
    };
    Recorder.Trace.clear();
    EXPECT_TRUE(InventorySpawn::HandleInteractionRequest(C, 1));
    EXPECT_EQ(Recorder.Trace, (std::vector<std::u16string>{u"#21", u"MercDropMine"}));
    EXPECT_TRUE(InventorySpawn::HandleInteractionRequest(C, 2));
    EXPECT_EQ(StateOf(Pawn), FName(u"MercDropMineEnd"));
    End(1, u"Drop"); // another channel's end changes nothing
    EXPECT_EQ(StateOf(Pawn), FName(u"MercDropMineEnd"));
    End(0, u"Drop");
    EXPECT_EQ(StateOf(Pawn), FName(u"MercWalking"));

    // Only the jump's own sequence on the base channel ends the rail jump.
    Pawn->MercRailJumpAnim = FName(u"RailJump");
    C->EnterStateAtLabel(FName(u"MercRailJump"), FName(), 0);
    End(0, u"Other");
    EXPECT_EQ(StateOf(Pawn), FName(u"MercRailJump"));
    C->msNetwork.RemoteRole = ROLE_AutonomousProxy; // the client decides
    End(0, u"RailJump");
    EXPECT_EQ(StateOf(Pawn), FName(u"MercRailJump"));
    C->msNetwork.RemoteRole = ROLE_None;
    End(0, u"RailJump");
    EXPECT_EQ(StateOf(Pawn), FName(u"MercHookFall"));
}
} // namespace
