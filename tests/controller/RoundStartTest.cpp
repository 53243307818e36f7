// The start of a round and the player's binding: waiting for the other
// players takes the side's field of view, makes the player's camera, starts
// the team's mother drone views, enters the round and then walks; binding a
// viewport moves it from its old controller to the new one with its HUD;
// a point that goes leaves the player's interaction choice.

#include "ControllerTestSupport.h"

#include "../engine/EngineTestSupport.h"

#include "../engine/EngineTestClient.h"

#include "controller/states/RoundStart.h"
#include "engine/EngineServices.h"
#include "engine/EngineSubsystems.h"
#include "engine/LevelRecords.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/maps/GameInfoEvents.h"
#include "object/script/ScriptEvents.h"
#include "engine/actor/PlayerBinding.h"
#include "engine/actor/PlayerInteractions.h"
#include "engine/level/Level.h"
#include "engine/Engine.h"
#include "engine/EngineGlobals.h"
#include "engine/actor/ScriptMembers.h"
#include "game/GameClasses.h"
#include "game/actors/InteractionManager.h"
#include "game/actors/InteractionMenuElement.h"
#include "hud/HudElements.h"
#include "hud/HudServices.h"
#include "game/actors/MotherDrone.h"
#include "object/objects/NativeClassTable.h"
#include "object/objects/Package.h"

#include <vector>

// An audio subsystem that records the round's start and end.
class URoundTestAudio : public UAudioSubsystem
{
    MG_DECLARE_CLASS(URoundTestAudio, UAudioSubsystem, u"RoundTestAudio")

public:
    URoundTestAudio() = default;
    void SetRoundActive(int32_t On) override { Rounds.push_back(On); }
    std::vector<int32_t> Rounds;
};
MG_IMPLEMENT_CLASS(URoundTestAudio)

namespace
{
class RoundStartTest : public ControllerTest
{
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        int32_t Count = 0;
        // The drone's camera is a remote camera: the camera classes first.
        const FNativeClassRow* Rows = GetCameraNativeRecords(Count);
        RegisterNativeClassRows(FName(u"LevelTests", FNAME_Add), Rows, Count);
        Rows = GetIngredientsNativeRecords(Count);
        RegisterNativeClassRows(FName(u"LevelTests", FNAME_Add), Rows, Count);
        RegisterNativeClass<AInteractionManager>(FName(u"LevelTests"), 0, UObject::StaticClass());
        RegisterNativeClass<URoundTestAudio>(FName(u"LevelTests"), 0, UObject::StaticClass());
        ProcessPendingRegistrations();
    }
    AMotherDrone* SpawnDrone(int32_t Team, float Y)
    {
        auto* Drone = static_cast<AMotherDrone*>(
            Level->SpawnActorOfClass(AMotherDrone::StaticClass(), FName(), FVector(0, Y, 300), FRotator()));
        if (!Drone)
            return nullptr;
        Drone->iTeam = Team;
        BeginMotherDrone(Drone);
        return Drone;
    }
    // The pawn's player as the level's local player, on team 1.
    APlayerController* LocalPlayer(APawn* Pawn)
    {
        APlayerController* P = PlayerOf(Pawn);
        auto* Replication = static_cast<APlayerReplicationInfo*>(Spawn(APlayerReplicationInfo::StaticClass()));
        Replication->TeamIndex = 1;
        P->PlayerReplicationInfo = Replication;
        Info->LocalPlayerController = P;
        return P;
    }
};

TEST_F(RoundStartTest, WaitingForThePlayersStartsTheTeamsDroneViewThenWalks)
{
    APawn* Pawn = SpawnPawn(true, 0, 0);
    APlayerController* P = LocalPlayer(Pawn);
    AMotherDrone* Own = SpawnDrone(1, 500);
    AMotherDrone* Other = SpawnDrone(0, -500);
    ASSERT_TRUE(Own && Other && Own->m_DroneCam && Other->m_DroneCam);
    UClass* CameraClass = MakeActorClass(u"MGXPlayerCam", {});
    ASSERT_NE(CameraClass, nullptr);
    P->IsSpy = 0;
    P->DefaultFOV = 75.0f;
    P->SpyDefaultFOV = 70.0f;
    P->MercDefaultFOV = 100.0f;
    P->DesiredFOV = 90.0f;
    P->msPosition.Location = FVector(10, 20, 30);
    P->StateFlags |= ControllerState_ControlledByServer;
    Recorder.Trace.clear();
    FStepRecorder Steps;

    P->EnterStateAtLabel(FName(u"WaitForAllPlayers"), FName(), 0);
    EXPECT_EQ(P->IsSpy, 1);
    // The spy's own field of view.
    EXPECT_FLOAT_EQ(P->DefaultFOV, 70.0f);
    EXPECT_FLOAT_EQ(P->DesiredFOV, 70.0f);
    // The player's camera starts where the controller stands, and follows it.
    ASSERT_NE(P->PlayerCamera, nullptr);
    EXPECT_EQ(P->PlayerCamera->GetClass(), CameraClass);
    EXPECT_EQ(P->PlayerCamera->Owner, P);
    EXPECT_EQ(P->PlayerCamera->msPosition.Location, FVector(10, 20, 30));
    // In the round: the usage log heard its mode and map once.
    EXPECT_NE(P->RoundFlags & PCRound_InRound, 0u);
    EXPECT_EQ(Steps.Count(u"Online.PostUsageEvent"), 2);
    EnterRound(P);
    EXPECT_EQ(Steps.Count(u"Online.PostUsageEvent"), 2);
    EXPECT_EQ(P->ViewTarget, Pawn);
    EXPECT_EQ(P->ViewTargetPawn, Pawn);
    EXPECT_NE(P->PlayerControllerFlags & PCFlag::WalkingReady, 0u);
    EXPECT_FALSE(P->ControlledByServer());
    // Only the own team's drone shows its camera to the local player.
    EXPECT_NE(Own->CamFlags & MDF_CamViewStarted, 0u);
    EXPECT_EQ(Own->m_DroneCam->m_ViewingController, P);
    EXPECT_EQ(Own->m_DroneCam->eCamPhase, MDC_Waiting);
    EXPECT_EQ(Other->CamFlags & MDF_CamViewStarted, 0u);
    EXPECT_EQ(Other->m_DroneCam->m_ViewingController, nullptr);

    // The first player tick resets the pawn's action and walks.
    Recorder.Trace.clear();
    Play(Pawn, {{{}, 1}});
    ASSERT_GE(Recorder.Trace.size(), 2u);
    EXPECT_EQ(Recorder.Trace[0], u"#0");
    EXPECT_EQ(Recorder.Trace[1], u"SpyWalking");
    EXPECT_EQ(StateOf(Pawn), FName(u"SpyWalking"));
}

TEST_F(RoundStartTest, TheServersCopyOfARemotePlayerStartsNoDroneView)
{
    APawn* Pawn = SpawnPawn(false, 0, 0);
    APlayerController* P = LocalPlayer(Pawn);
    P->msNetwork.RemoteRole = ROLE_AutonomousProxy;
    AMotherDrone* Own = SpawnDrone(1, 500);
    ASSERT_TRUE(Own && Own->m_DroneCam);

    MakeActorClass(u"MGXPlayerCam", {});
    P->MercDefaultFOV = 100.0f;

    P->EnterStateAtLabel(FName(u"WaitForAllPlayers"), FName(), 0);
    EXPECT_EQ(P->IsSpy, 0);
    EXPECT_FLOAT_EQ(P->DesiredFOV, 100.0f);
    EXPECT_EQ(P->ViewTarget, Pawn);
    // No camera and no round of its own: the remote player has both.
    EXPECT_EQ(P->PlayerCamera, nullptr);
    EXPECT_EQ(P->RoundFlags & PCRound_InRound, 0u);
    EXPECT_EQ(Own->CamFlags & MDF_CamViewStarted, 0u);
    EXPECT_EQ(Own->m_DroneCam->m_ViewingController, nullptr);
}

TEST_F(RoundStartTest, TheRoundStartsAndEndsOnceEachAndTheAudioFollowsIt)
{
    APlayerController* P = LocalPlayer(SpawnPawn(true, 0, 0));
    GEngine = MakeEngine();
    auto* Audio =
        static_cast<URoundTestAudio*>(UObject::MakeObject(URoundTestAudio::StaticClass(), Package, FName(), 0));
    ASSERT_TRUE(GEngine && Audio);
    GEngine->Audio = Audio;

    // Outside a round the special view has nothing to leave.
    ExitSpecialView(P);
    EXPECT_TRUE(Audio->Rounds.empty());
    EnterRound(P);
    EnterRound(P);
    EXPECT_NE(P->RoundFlags & PCRound_InRound, 0u);
    ExitSpecialView(P);
    EXPECT_EQ(P->RoundFlags & PCRound_InRound, 0u);
    ExitSpecialView(P);
    EXPECT_EQ(Audio->Rounds, (std::vector<int32_t>{1, 0}));
    // The next round starts again.
    EnterRound(P);
    EXPECT_EQ(Audio->Rounds, (std::vector<int32_t>{1, 0, 1}));
    EXPECT_NE(P->RoundFlags & PCRound_InRound, 0u);

    GEngine->Audio = nullptr;
    GEngine = nullptr;
}

TEST_F(RoundStartTest, BindingAViewportMovesItAndItsHudToTheNewController)
{
    APlayerController* First = PlayerOf(SpawnPawn(true, 0, 0));
    APlayerController* Second = PlayerOf(SpawnPawn(false, 300, 0));
    auto* Client = static_cast<UClient*>(
        UObject::MakeObject(UEngineTestClient::StaticClass(), GetTransientPackage(), FName(), 0));
    ASSERT_NE(Client, nullptr);
    auto* Made = static_cast<UViewport*>(UObject::MakeObject(UEngineTestViewport::StaticClass(), Client, FName(), 0));
    ASSERT_NE(Made, nullptr);
    UViewport& Viewport = *Made;
    auto* Hud = static_cast<AHUD*>(Spawn(AHUD::StaticClass()));
    ASSERT_NE(Hud, nullptr);
    Viewport.HudActor = Hud;
    InstallHudServices();

    BindPlayer(&Viewport, First);
    EXPECT_EQ(First->Player, &Viewport);
    EXPECT_EQ(Viewport.Actor, First);
    EXPECT_EQ(Hud->PlayerOwner, First);
    EXPECT_EQ(Hud->Owner, First);
    // The HUD starts as the bound player's own.
    EXPECT_EQ(Hud->HudMode, 1);
    UninstallHudServices();

    BindPlayer(&Viewport, Second);
    EXPECT_EQ(First->Player, nullptr);
    EXPECT_EQ(Second->Player, &Viewport);
    EXPECT_EQ(Viewport.Actor, Second);
    EXPECT_EQ(Hud->PlayerOwner, Second);
    EXPECT_EQ(Hud->Owner, Second);

    // Binding again to the same controller keeps it bound; nothing is bound to nobody.
    BindPlayer(&Viewport, Second);
    EXPECT_EQ(Second->Player, &Viewport);
    BindPlayer(&Viewport, nullptr);
    EXPECT_EQ(Viewport.Actor, Second);
    Viewport.Actor = nullptr;
    Second->Player = nullptr;
}

TEST_F(RoundStartTest, BindingTheFirstViewportShowsThePlayersInteractionChoiceOnItsHud)
{
    UClass* PlayerClass = MakeActorClass(
        u"ChoosingController", {},
        [](ScriptAsm::FScriptClassBuilder& B)
        { B.Member<UObjectProperty>(u"InteractionManager")->ObjectClass = AActor::StaticClass(); },
        APlayerController::StaticClass());
    auto* Player = static_cast<APlayerController*>(Spawn(PlayerClass));
    auto* Manager = static_cast<AInteractionManager*>(Spawn(AInteractionManager::StaticClass(), Player));
    auto* Hud = static_cast<AHUD*>(Spawn(AHUD::StaticClass()));
    ASSERT_TRUE(Player && Manager && Hud);
    *ScriptMembers::ObjectMember(Player, u"InteractionManager") = Manager;

    GEngine = MakeEngine();
    auto* Client = static_cast<UClient*>(
        UObject::MakeObject(UEngineTestClient::StaticClass(), GetTransientPackage(), FName(), 0));
    GEngine->Client = Client;
    auto* Viewport =
        static_cast<UViewport*>(UObject::MakeObject(UEngineTestViewport::StaticClass(), Client, FName(), 0));
    Client->Viewports.AddItem(Viewport);
    Viewport->HudActor = Hud;

    BindPlayer(Viewport, Player);
    ASSERT_NE(Manager->MenuElement, nullptr);
    EXPECT_EQ(FindHudElement(Hud, HudElement_InteractionMenu), Manager->MenuElement);
    // Binding again keeps the one element.
    FHudElement* Element = Manager->MenuElement;
    BindPlayer(Viewport, Player);
    EXPECT_EQ(Manager->MenuElement, Element);

    Viewport->Actor = nullptr;
    Player->Player = nullptr;
    GEngine = nullptr;
}

TEST_F(RoundStartTest, APointThatGoesLeavesThePlayersInteractionChoice)
{
    auto* Manager = static_cast<AInteractionManager*>(Spawn(AInteractionManager::StaticClass()));
    auto* Kept = static_cast<APlayerInteractions*>(Spawn(APlayerInteractions::StaticClass()));
    auto* Gone = static_cast<APlayerInteractions*>(Spawn(APlayerInteractions::StaticClass()));
    ASSERT_TRUE(Manager && Kept && Gone);
    for (APlayerInteractions* Point : {Kept, Gone})
    {
        FDetectedInteraction Record;
        Record.Point = Point;
        Manager->Detected.AddItem(Record);
    }
    Manager->SelectedRecord = 1;

    GEngineServices.Controllers->RemoveInteractionPoint(Manager, Gone);
    ASSERT_EQ(Manager->Detected.Num(), 1);
    EXPECT_EQ(Manager->Detected[0].Point, Kept);
    EXPECT_EQ(Manager->SelectedRecord, -1);
    // Without a manager (a player that has none yet) nothing happens.
    GEngineServices.Controllers->RemoveInteractionPoint(nullptr, Kept);
    EXPECT_EQ(Manager->Detected.Num(), 1);
}
} // namespace

namespace
{
TEST(RoundOutcome, TheUsageLogHearsWhetherThePlayersTeamWonWithItsSide)
{
    struct FCase
    {
        int32_t Team, Winner, Event;
        std::u16string Side;
    } Cases[] = {
        {0, 0, UsageEvent_TeamWon, u"SPY"},   // the spies win, the player is a spy
        {1, 1, UsageEvent_TeamWon, u"MERC"},
        {1, 0, UsageEvent_TeamLost, u"MERC"},
        {0, 1, UsageEvent_TeamLost, u"SPY"},
        {-1, 1, UsageEvent_TeamLost, u"SPY"}, // no team: not a mercenary
    };
    for (const FCase& C : Cases)
    {
        const FTeamOutcome Outcome = TeamOutcomeOf(C.Team, C.Winner);
        EXPECT_EQ(Outcome.Event, C.Event) << C.Team << " " << C.Winner;
        EXPECT_EQ(std::u16string(Outcome.Side), C.Side);
    }
}

TEST_F(RoundStartTest, AClientResetEndsTheAudiosRoundWithoutLeavingTheRound)
{
    APlayerController* P = LocalPlayer(SpawnPawn(true, 0, 0));
    GEngine = MakeEngine();
    auto* Audio =
        static_cast<URoundTestAudio*>(UObject::MakeObject(URoundTestAudio::StaticClass(), Package, FName(), 0));
    ASSERT_TRUE(GEngine && Audio);
    GEngine->Audio = Audio;
    EnterRound(P);
    ClientReset(P);
    EXPECT_EQ(Audio->Rounds, (std::vector<int32_t>{1, 0}));
    EXPECT_NE(P->RoundFlags & PCRound_InRound, 0u) << "the reset does not leave the round";
    ClientReset(nullptr);
    // Without a game replication info naming a winner nothing is reported.
    FStepRecorder Steps;
    ReportTeamOutcome(P);
    EXPECT_EQ(Steps.Count(u"Online.PostUsageEvent"), 0);
    GEngine->Audio = nullptr;
    GEngine = nullptr;
}
} // namespace

// The game info's change of state reaches a controller whose class has no
// script events: the native state change runs the round start's begin (its
// camera and view), and the player ticks keep the own pawn as the camera's
// view target while it walks.
TEST_F(RoundStartTest, TheGameInfosStateChangeRunsTheNativeRoundStartWithoutScriptEvents)
{
    APawn* Pawn = SpawnPawn(true, 0, 0);
    APlayerController* P = LocalPlayer(Pawn);
    ASSERT_NE(MakeActorClass(u"MGXPlayerCam", {}), nullptr);
    ASSERT_FALSE(FScriptEventCall(P, FName(u"ChangeState")).IsFound());
    P->msPosition.Location = FVector(10, 20, 30);

    SendChangeStateEvent(P, FName(u"WaitForAllPlayers"));
    EXPECT_EQ(StateOf(Pawn), FName(u"WaitForAllPlayers"));
    ASSERT_NE(P->PlayerCamera, nullptr);
    EXPECT_EQ(P->PlayerCamera->Owner, P);
    EXPECT_NE(P->RoundFlags & PCRound_InRound, 0u);
    EXPECT_EQ(P->ViewTarget, Pawn);

    Play(Pawn, {{{}, 1}, {{}, 1}});
    EXPECT_EQ(StateOf(Pawn), FName(u"SpyWalking"));
    EXPECT_EQ(P->ViewTarget, Pawn);
    EXPECT_EQ(P->ViewTargetPawn, Pawn);
    SendChangeStateEvent(nullptr, FName(u"SpyWalking")); // no controller: nothing
}


// The wait's first player tick sends a body that still falls onto the floor
// to its side's air state (whose landing makes it walk), a standing one to
// its walking state.
TEST_F(RoundStartTest, TheFirstPlayerTickSendsAFallingBodyToTheAirState)
{
    struct FCase
    {
        uint8_t Physics;
        const char16_t* State;
    };
    for (const FCase& Case : {FCase{PawnPhysics::Falling, u"SpyInTheAir"}, FCase{PawnPhysics::Walking, u"SpyWalking"}})
    {
        APawn* Pawn = SpawnPawn(true, 0, 0);
        APlayerController* P = LocalPlayer(Pawn);
        SendChangeStateEvent(P, FName(u"WaitForAllPlayers"));
        ASSERT_EQ(StateOf(Pawn), FName(u"WaitForAllPlayers"));
        Pawn->msPhysics.Physics = Case.Physics;
        FStateEventArgs Args;
        Args.DeltaTime = 0.03f;
        RaiseStateEvent(P, EStateEvent::PlayerTick, Args);
        EXPECT_EQ(StateOf(Pawn), FName(Case.State)) << int(Case.Physics);
    }
}
