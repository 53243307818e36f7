// From death to respawn: Dead hands over to spectating (or the kill cam),
// the respawn waits for the side's delay and puts the pawn at a start spot,
// the view cycles through team mates, the kill cam ends on the player's quit
// and takes down the puppets the level's kill-cam list named.

#include "ControllerTestSupport.h"

#include "../engine/EngineTestSupport.h"

#include "controller/core/ControllerMath.h"
#include "controller/core/GeneralNatives.h"
#include "controller/player/InputMapper.h"
#include "controller/states/DamageDeath.h"
#include "controller/states/Spectating.h"
#include "engine/Engine.h"
#include "engine/EngineSubsystems.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/actor/KillCamActor.h"
#include "engine/actor/ScriptMembers.h"
#include "engine/maps/MapServices.h"
#include "game/GameClasses.h"
#include "game/camera/KillCam.h"
#include "game/gadgets/KillCamPawns.h"
#include "object/objects/NativeClassTable.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <vector>

// An audio subsystem that keeps the kill-cam modes it is told.
class UKillCamTestAudio : public UAudioSubsystem
{
    MG_DECLARE_CLASS(UKillCamTestAudio, UAudioSubsystem, u"KillCamTestAudio")

public:
    UKillCamTestAudio() = default;
    void SetKillCamMode(int32_t On) override { Modes.push_back(On); }
    std::vector<int32_t> Modes;
};
MG_IMPLEMENT_CLASS(UKillCamTestAudio)

namespace
{
using namespace Spectating;

class SpectatingTest : public ControllerTest
{
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        Info->Game = static_cast<AGameInfo*>(Spawn(AGameInfo::StaticClass()));
        for (UClass* Class : {SpyClass, MercClass})
            static_cast<APawn*>(Class->GetDefaultObject())->Health = 100;
    }
    APlayerStart* AddStart(uint8_t Team, const FVector& Location, int32_t Yaw)
    {
        auto* Start = static_cast<APlayerStart*>(Spawn(APlayerStart::StaticClass(), nullptr, Location));
        Start->TeamNumber = Team;
        Start->msPosition.Location = Location;
        Start->msPosition.Rotation = FRotator(1000, Yaw, 500);
        return Start;
    }
    APawn* SpawnListed(bool bSpy, float X, float Y, int32_t Team)
    {
        APawn* Pawn = SpawnPlayer(bSpy, X, Y);
        auto* Replication = static_cast<APlayerReplicationInfo*>(Spawn(APlayerReplicationInfo::StaticClass()));
        Replication->TeamIndex = Team;
        Pawn->Controller->PlayerReplicationInfo = Replication;
        AddController(Pawn->Controller);
        return Pawn;
    }
    void Kill(APawn* Pawn) { Pawn->Controller->TakeDamage(500, nullptr, FVector(), FVector(), 1, 0); }
};

TEST_F(SpectatingTest, AKilledMercenaryRespawnsAtItsTeamsStartAfterTheWait)
{
    APawn* Merc = SpawnListed(false, 0.0f, 0.0f, 1);
    ASSERT_NE(Merc, nullptr);
    APlayerStart* Start = AddStart(1, FVector(600.0f, 300.0f, 120.0f), 16384);
    AddStart(0, FVector(-600.0f, 0.0f, 120.0f), 0);
    Kill(Merc);
    ASSERT_EQ(StateOf(Merc), FName(u"Dead"));
    Tick(0.05f);
    ASSERT_EQ(StateOf(Merc), FName(u"Spectating"));
    AController* C = Merc->Controller;
    EXPECT_EQ(C->SpectateStartTime, LevelTimeOf(C));

    // The game ended: the spectator stays.
    C->ControllerFlags |= 1u;
    Tick(0.05f);
    EXPECT_EQ(StateOf(Merc), FName(u"Spectating"));
    C->ControllerFlags &= ~1u;

    Recorder.Trace.clear();
    ASSERT_TRUE(TryRespawn(C)); // what the next server tick runs
    EXPECT_EQ(StateOf(Merc), FName(u"MercWalking"));
    ASSERT_GE(Recorder.Trace.size(), 3u);
    EXPECT_EQ(std::vector<std::u16string>(Recorder.Trace.begin(), Recorder.Trace.begin() + 3),
              (std::vector<std::u16string>{u"#5", u"#250", u"MercWalking"}));
    EXPECT_TRUE(Traced(u"#152")) << "the special move ends";
    EXPECT_EQ(Merc->Health, 100);
    EXPECT_EQ(C->StartSpot, Start);
    EXPECT_EQ(C->SpectateStartTime, 0.0f);
    // On the floor under the spot, upright at its yaw.
    EXPECT_NEAR(Merc->msPosition.Location.X, 600.0f, 0.01f);
    EXPECT_NEAR(Merc->msPosition.Location.Y, 300.0f, 0.01f);
    EXPECT_NEAR(Merc->msPosition.Location.Z, MercStandHalf + 0.15f, 0.5f);
    EXPECT_EQ(Merc->msPosition.Rotation.Pitch, 0);
    EXPECT_EQ(Merc->msPosition.Rotation.Yaw & 0xFFFF, 16384);
    EXPECT_TRUE(static_cast<APlayerController*>(C)->PlayerControllerFlags & PCF_FreshRespawn);
}

TEST_F(SpectatingTest, TheKillCamRunsUntilThePlayerQuitsIt)
{
    APawn* Spy = SpawnListed(true, 0.0f, 0.0f, 0);
    APawn* Merc = SpawnListed(false, 300.0f, 0.0f, 1);
    ASSERT_TRUE(Spy && Merc);
    APlayerController* P = PlayerOf(Spy);
    Info->LocalPlayerController = P;
    P->PlayerControllerFlags |= 1u << 26; // the kill cam is enabled
    Spy->Controller->TakeDamage(500, Merc, Spy->msPosition.Location, FVector(), 1, 0, 1, Merc);
    ASSERT_EQ(StateOf(Spy), FName(u"Dead"));
    EXPECT_EQ(P->LastKillCamInfos.Kind, 1);
    Tick(0.05f);
    ASSERT_EQ(StateOf(Spy), FName(u"KillCam_Spectating"));
    EXPECT_TRUE(P->ViewFlags & ViewFlag_KillCamShowing);
    EXPECT_TRUE(P->ViewFlags & ViewFlag_KillCamHighlight);
    EXPECT_EQ(Spy->CurrentVisionMode, 5);
    // No duration set: no timer, the kill cam stays.
    Run(20, 0.1f);
    EXPECT_EQ(StateOf(Spy), FName(u"KillCam_Spectating"));
    QuitKillCam(P);
    EXPECT_FALSE(P->ViewFlags & (ViewFlag_KillCamShowing | ViewFlag_KillCamHighlight));
    EXPECT_NE(StateOf(Spy), FName(u"KillCam_Spectating"));
}

TEST_F(SpectatingTest, TheAudioFollowsTheLocalPlayersKillCamInAndOut)
{
    RegisterNativeClass<UKillCamTestAudio>(FName(u"LevelTests", FNAME_Add), 0, UObject::StaticClass());
    ProcessPendingRegistrations();
    UGameEngine* Engine = MakeEngine();
    auto* Audio =
        static_cast<UKillCamTestAudio*>(UObject::MakeObject(UKillCamTestAudio::StaticClass(), Package, FName(), 0));
    Engine->Audio = Audio;
    Level->Engine = Engine;

    APawn* Spy = SpawnListed(true, 0.0f, 0.0f, 0);
    APawn* Merc = SpawnListed(false, 300.0f, 0.0f, 1);
    APawn* Other = SpawnListed(true, -300.0f, 0.0f, 0);
    ASSERT_TRUE(Spy && Merc && Other);
    APlayerController* P = PlayerOf(Spy);
    Info->LocalPlayerController = P;
    for (APawn* Victim : {Spy, Other})
        PlayerOf(Victim)->PlayerControllerFlags |= PCF_KillCamEnabled;

    // Another player's kill cam (a remote player's copy) leaves the audio alone.
    Other->Controller->TakeDamage(500, Merc, Other->msPosition.Location, FVector(), 1, 0, 1, Merc);
    Tick(0.05f);
    ASSERT_EQ(StateOf(Other), FName(u"KillCam_Spectating"));
    EXPECT_TRUE(Audio->Modes.empty());

    Spy->Controller->TakeDamage(500, Merc, Spy->msPosition.Location, FVector(), 1, 0, 1, Merc);
    Tick(0.05f);
    ASSERT_EQ(StateOf(Spy), FName(u"KillCam_Spectating"));
    EXPECT_EQ(Audio->Modes, std::vector<int32_t>{1});
    QuitKillCam(P);
    EXPECT_EQ(Audio->Modes, (std::vector<int32_t>{1, 0}));
    // The respawn's own step switches it off again (a kill cam left any other way).
    OnRespawn(P);
    EXPECT_EQ(Audio->Modes, (std::vector<int32_t>{1, 0, 0}));

    Level->Engine = nullptr;
    Engine->Audio = nullptr;
}

TEST_F(SpectatingTest, TheLevelsKillCamListNamesThePuppetsAndTheMercenarysWeapon)
{
    UClass* Puppet = MakeActorClass(u"ListedPuppet", {}, {}, AKillCamActor::StaticClass());
    UClass* NotAPuppet = MakeActorClass(u"ListedProp", {});
    UClass* ListClass = MakeActorClass(
        u"KillCamList", {},
        [](ScriptAsm::FScriptClassBuilder& B)
        {
            for (const char16_t* Name : {u"SpyValue", u"MercValue", u"DroneValue", u"GrenadeValue", u"WeaponClass"})
                B.Member<UObjectProperty>(Name)->ObjectClass = UClass::StaticClass();
        },
        AKillCamActor::StaticClass());
    AActor* List = Spawn(ListClass);
    ASSERT_NE(List, nullptr);
    *ScriptMembers::ObjectMember(List, u"SpyValue") = NotAPuppet;
    *ScriptMembers::ObjectMember(List, u"MercValue") = Puppet;
    *ScriptMembers::ObjectMember(List, u"WeaponClass") = TestActorClass();

    APawn* Spy = SpawnListed(true, 0.0f, 0.0f, 0);
    APawn* Merc = SpawnListed(false, 300.0f, 0.0f, 1);
    ASSERT_TRUE(Spy && Merc);
    APlayerController* P = PlayerOf(Spy);
    Info->LocalPlayerController = P;
    P->PlayerControllerFlags |= PCF_KillCamEnabled;
    Spy->Controller->TakeDamage(500, Merc, Spy->msPosition.Location, FVector(), 1, 0, 1, Merc);
    FKillCamInfos& Record = P->LastKillCamInfos;
    Record.KillerView.WeaponLoaded = 3; // a rifle in the hand
    Record.KillerView.Location = FVector(250.0f, 10.0f, 40.0f);
    Tick(0.05f);
    ASSERT_EQ(StateOf(Spy), FName(u"KillCam_Spectating"));

    // The victim's entry is no kill-cam actor: no puppet, and nothing of it stays.
    EXPECT_EQ(Record.Victim.Puppet, nullptr);
    for (AActor* Actor : ListedActors())
        EXPECT_FALSE(Actor->IsA(NotAPuppet) && !Actor->IsBeingDestroyed()) << "a refused spawn is left behind";
    // The killer's: the listed puppet where the record saw him, holding the weapon.
    AActor* Killer = Record.KillerView.Puppet;
    ASSERT_NE(Killer, nullptr);
    EXPECT_TRUE(Killer->IsA(Puppet));
    EXPECT_EQ(Killer->msPosition.Location, Record.KillerView.Location);
    AActor* Weapon = Record.KillerView.WeaponPuppet;
    ASSERT_NE(Weapon, nullptr);
    EXPECT_TRUE(Weapon->IsA(TestActorClass()));

    // Leaving the kill cam takes the scene down.
    QuitKillCam(P);
    EXPECT_EQ(Record.KillerView.Puppet, nullptr);
    EXPECT_EQ(Record.KillerView.WeaponPuppet, nullptr);
    EXPECT_TRUE(Killer->IsBeingDestroyed());
    EXPECT_TRUE(Weapon->IsBeingDestroyed());
    EXPECT_FALSE(List->IsBeingDestroyed());
}

TEST_F(SpectatingTest, TheKillCameraIsThePlayersRemoteCameraUntilItsQuitFlagEndsTheKillCam)
{
    int32_t Count = 0;
    const FNativeClassRow* Rows = GetCameraNativeRecords(Count);
    RegisterNativeClassRows(FName(u"LevelTests", FNAME_Add), Rows, Count);
    ProcessPendingRegistrations();
    // A player class that keeps the camera it looks through.
    ControllerClass = MakeActorClass(
        u"KillCamViewer", {},
        [](ScriptAsm::FScriptClassBuilder& B)
        { B.Member<UObjectProperty>(u"m_RemoteCamera")->ObjectClass = AActor::StaticClass(); },
        ControllerClass);
    // Either side quits with the same key.
    float Y = 0.0f;
    for (bool bSpyVictim : {true, false})
    {
        SCOPED_TRACE(bSpyVictim ? "spy" : "mercenary");
        APawn* Victim = SpawnListed(bSpyVictim, 0.0f, Y, bSpyVictim ? 0 : 1);
        APawn* Killer = SpawnListed(!bSpyVictim, 300.0f, Y, bSpyVictim ? 1 : 0);
        Y += 400.0f;
        ASSERT_TRUE(Victim && Killer);
        APlayerController* P = PlayerOf(Victim);
        Info->LocalPlayerController = P;
        P->PlayerControllerFlags |= PCF_KillCamEnabled;
        Victim->Controller->TakeDamage(500, Killer, Victim->msPosition.Location, FVector(), 1, 0, 1, Killer);
        Tick(0.05f);
        ASSERT_EQ(StateOf(Victim), FName(u"KillCam_Spectating"));

        UObject** Remote = ScriptMembers::ObjectMember(P, u"m_RemoteCamera");
        ASSERT_NE(Remote, nullptr);
        auto* Camera = Cast<AKillCam>(*Remote);
        ASSERT_NE(Camera, nullptr) << "the kill camera is the player's remote camera";
        EXPECT_EQ(P->ViewTarget, Camera);
        EXPECT_EQ(P->LastKillCamInfos.KillCamera, nullptr) << "the record's word is cleared";
        // Puppets of the native classes stand in for both.
        if (bSpyVictim)
        {
            EXPECT_TRUE(Cast<AKillCamPawnSpy>(P->LastKillCamInfos.Victim.Puppet));
            EXPECT_TRUE(Cast<AKillCamPawnMerc>(P->LastKillCamInfos.KillerView.Puppet));
        }

        // The camera is not finished: the kill cam stays.
        RaiseStateEvent(P, EStateEvent::PlayerTick);
        EXPECT_EQ(StateOf(Victim), FName(u"KillCam_Spectating"));
        // The player presses the view-toggle key (the spy's, which a
        // mercenary watching the kill cam uses too): the camera takes the
        // quit, and the player leaves the kill cam, the camera goes with his
        // view of it and the view is his pawn's again.
        std::fill(std::begin(P->InputBytes), std::end(P->InputBytes), uint8_t(0));
        UpdatePlayerInput(P, 0.05f);
        EXPECT_FALSE(Camera->KillCamFlags & KillCamFlag_Finished);
        Tick(0.05f);
        P->InputBytes[PIB_SpyToggleView] = 1;
        UpdatePlayerInput(P, 0.05f);
        EXPECT_TRUE(Camera->KillCamFlags & KillCamFlag_Finished) << "the key quits the kill cam";
        RaiseStateEvent(P, EStateEvent::PlayerTick);
        EXPECT_NE(StateOf(Victim), FName(u"KillCam_Spectating"));
        EXPECT_EQ(*Remote, nullptr);
        EXPECT_TRUE(Camera->IsBeingDestroyed());
        EXPECT_NE(P->ViewTarget, Camera);
        P->InputBytes[PIB_SpyToggleView] = 0;
        UpdatePlayerInput(P, 0.05f);
    }
    // Out of the kill cam the key stays the spy's alone: a mercenary's
    // press gives no finish request.
    APawn* Walker = SpawnListed(false, 0.0f, Y, 1);
    APlayerController* W = PlayerOf(Walker);
    std::fill(std::begin(W->InputBytes), std::end(W->InputBytes), uint8_t(0));
    UpdatePlayerInput(W, 0.05f);
    W->InputBytes[PIB_SpyToggleView] = 1;
    UpdatePlayerInput(W, 0.05f);
    EXPECT_FALSE(W->InputStateFlags & (1u << 13));
}

TEST_F(SpectatingTest, TheViewCyclesThroughVisibleTeamMatesAndWraps)
{
    APawn* Own = SpawnListed(true, 0.0f, 0.0f, 0);
    APawn* MateA = SpawnListed(true, 200.0f, 0.0f, 0);
    APawn* Enemy = SpawnListed(false, 400.0f, 0.0f, 1);
    APawn* MateB = SpawnListed(true, 600.0f, 0.0f, 0);
    APawn* Hidden = SpawnListed(true, 800.0f, 0.0f, 0);
    ASSERT_TRUE(Own && MateA && Enemy && MateB && Hidden);
    Own->ActorFlags |= AF_Hidden;
    Hidden->ActorFlags |= AF_Hidden;
    APlayerController* P = PlayerOf(Own);
    P->EnterStateAtLabel(FName(u"Spectating"), FName(), 0);
    // The controller list runs newest first: Hidden, MateB, Enemy, MateA, Own.
    P->ViewTarget = MateB;
    AskServerForOtherViewTarget(P, true);
    EXPECT_EQ(P->ViewTargetPawn, MateA);
    AskServerForOtherViewTarget(P, true);
    EXPECT_EQ(P->ViewTargetPawn, MateB) << "past the last candidate the walk wraps";
    AskServerForOtherViewTarget(P, false);
    EXPECT_EQ(P->ViewTargetPawn, MateA);

    // Outside spectating nothing changes.
    P->EnterStateAtLabel(FName(u"SpyWalking"), FName(), 0);
    AskServerForOtherViewTarget(P, true);
    EXPECT_EQ(P->ViewTargetPawn, MateA);
}

TEST_F(SpectatingTest, TeleportPawnToStandsItUprightAndSetsTheNetTarget)
{
    APawn* Pawn = SpawnPlayer(true, 0.0f, 0.0f);
    ASSERT_NE(Pawn, nullptr);
    TeleportPawnTo(Pawn->Controller, Pawn, FVector(100.0f, 200.0f, 300.0f), FRotator(2000, 8000, 1000));
    EXPECT_NEAR(Pawn->msPosition.Location.Z, 299.0f, 0.01f);
    EXPECT_EQ(Pawn->msPosition.Rotation.Pitch, 0);
    EXPECT_EQ(Pawn->msPosition.Rotation.Roll, 0);
    EXPECT_EQ(Pawn->msPosition.Rotation.Yaw & 0xFFFF, 8000);
}
} // namespace

TEST_F(SpectatingTest, ADeadOrWatchingPlayersFallingBodyLeavesItsControllerInItsState)
{
    APawn* Own = SpawnListed(true, 0.0f, 0.0f, 0);
    ASSERT_NE(Own, nullptr);
    APlayerController* P = PlayerOf(Own);
    // The body still has its health on this machine, as on a client the
    // death can arrive before it.
    Own->Health = 100;
    for (const char16_t* State : {u"Dead", u"Spectating", u"KillCam_Spectating"})
    {
        P->EnterStateAtLabel(FName(State), FName(), 0);
        ASSERT_EQ(ControllerStateName(P), FName(State));
        RaiseStateEvent(P, EStateEvent::MyFalling);
        EXPECT_EQ(ControllerStateName(P), FName(State)) << "the fall took the controller into the air";
    }
    // A walking player's fall does.
    P->EnterStateAtLabel(FName(u"SpyWalking"), FName(), 0);
    RaiseStateEvent(P, EStateEvent::MyFalling);
    EXPECT_EQ(ControllerStateName(P), FName(u"SpyInTheAir"));
}
