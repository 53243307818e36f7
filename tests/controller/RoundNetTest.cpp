// A player's way into the round between a server and its client over real
// sockets on 127.0.0.1 through the seeded lossy relay: the server decides
// for a fresh body and tells the client to wait for it; the client says it
// is ready once its pawn and replication info arrived; the server then lets
// it wait for the others, the client enters its round and its walking state
// reaches the server. The server refuses a readiness word outside that wait.
// In the round, what the server decides for the player reaches its client:
// a kill through death, the kill cam (its record arrives first; the client
// quits it) and spectating to the respawn; the kill cam's scene (puppets and
// camera) on the client for the game's duration; a knock-out to the wake-up. The
// takedown's permission exchange grants a victim in reach and refuses one
// beyond it, and so does the grab's. A drift the client gave up on escalates
// to a resynchronisation; a teleport of the server's own making puts the
// client's pawn there (the client's standing reports never pull the server's
// pawn back to where it stood, and the client keeps its say); the client's
// reports carry its aim point and input bit; the spy's binoculars go up and
// down on both sides. While the server decides for a fresh body, its moves
// and actions reach the player's own pawn on the client, and stop once the
// player decides for itself.

#include "RoundNetTestSupport.h"

#include "controller/net/PawnCorrections.h"
#include "pawn/core/PawnServices.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

using namespace ControllerNet;

using RoundNetTest = RoundNetFixture;

TEST_F(RoundNetTest, SpawnReadinessLeadsTheClientIntoTheRoundThroughALossyRelay)
{
    ASSERT_TRUE(Join({.Seed = 91, .Drop = 0.1, .Duplicate = 0.05, .Reorder = 0.1, .MaxDelayMs = 4}));
    SpawnBody();
    // The server decides for the fresh body and tells its client to wait.
    EXPECT_EQ(StateOf(Player), FName(u"WaitForFirstSpawnToFinish"));
    EXPECT_TRUE(Player->ControlledByServer());
    ASSERT_TRUE(StepUntil([&] { return StateOf(Mine()) == FName(u"WaitForFirstSpawnToFinish"); }, 600));
    EXPECT_FALSE(Mine()->ControlledByServer()) << "the client decides nothing yet, but for itself";
    WatchFromViewport();

    // The body is there (its copy is the client's pawn before the client
    // can say it is ready, as in a game), the replication info not yet: the
    // client waits.
    ASSERT_TRUE(StepUntil([&] { return ClientCopy(Body) != nullptr; }, 600));
    Mine()->Pawn = Cast<APawn>(ClientCopy(Body));
    Mine()->PlayerControllerFlags |= SpawnReadiness::PCF_PawnReady;
    for (int32_t I = 0; I < 5; ++I)
    {
        ClientTick();
        Step();
    }
    EXPECT_EQ(StateOf(Mine()), FName(u"WaitForFirstSpawnToFinish"));
    EXPECT_EQ(StateOf(Player), FName(u"WaitForFirstSpawnToFinish"));

    // Both arrived: the client says so, and its own wait does not reach the
    // server, which decides for the player until then.
    Mine()->PlayerControllerFlags |= SpawnReadiness::PCF_PriReady;
    ClientTick();
    EXPECT_EQ(StateOf(Mine()), FName(u"SpawnClientReadyWaitForServer"));
    FName ServerSaw = StateOf(Player);
    ASSERT_TRUE(StepUntil(
        [&]
        {
            if (StateOf(Player) != FName(u"WaitForFirstSpawnToFinish") && ServerSaw == FName(u"WaitForFirstSpawnToFinish"))
                ServerSaw = StateOf(Player);
            return StateOf(Player) == FName(u"WaitForAllPlayers");
        },
        600));
    EXPECT_EQ(ServerSaw, FName(u"WaitForAllPlayers")) << "the client's own wait never reached the server";
    EXPECT_FALSE(Player->ControlledByServer()) << "the player decides for itself from now on";
    EXPECT_FALSE(Player->RoundFlags & PCRound_InRound) << "a remote player's round runs on its client";

    // The server's word reaches the client, which waits for the others too
    // and enters its round with its body.
    ASSERT_TRUE(StepUntil([&] { return StateOf(Mine()) == FName(u"WaitForAllPlayers"); }, 600));
    EXPECT_FALSE(Mine()->ControlledByServer());
    EXPECT_TRUE(Mine()->RoundFlags & PCRound_InRound);

    // Its first tick there sends it to its side's walk, on both sides now.
    ClientTick();
    const FName Walk = StateOf(Mine());
    EXPECT_TRUE(Walk == FName(u"MercWalking") || Walk == FName(u"MercInTheAir"));
    EXPECT_TRUE(StepUntil([&] { return StateOf(Player) == Walk; }, 600));
}

TEST_F(RoundNetTest, AReadinessWordOutsideTheWaitAfterASpawnChangesNothingOnTheServer)
{
    ASSERT_TRUE(Join({.Seed = 92, .Drop = 0.1, .Reorder = 0.1, .MaxDelayMs = 4}));
    SpawnBody();
    // The player walks: a late or forged readiness word arrives, then the
    // client's own change of state (reliable, so after it).
    Player->StateFlags &= ~ControllerState_ControlledByServer;
    Player->EnterStateAtLabel(FName(u"MercWalking"), FName(), 0);
    Player->PlayerControllerFlags &= ~PCFlag::WalkingReady;
    const FName Air(u"MercInTheAir", FNAME_Add);
    OnClient(
        [&]
        {
            FScriptEventCall(Mine(), FName(ClientIsReadyAfterSpawn)).Call();
            FParamBlock Change(FindRemoteFunction(Mine(), ServerChangeState));
            ASSERT_TRUE(Change.IsValid());
            Change.SetInt(u"NewState", Air.GetIndex());
            Change.CallOn(Mine());
        });
    ASSERT_TRUE(StepUntil([&] { return StateOf(Player) == Air; }, 600));
    EXPECT_FALSE(Player->PlayerControllerFlags & PCFlag::WalkingReady) << "the server never waited for the others again";
    EXPECT_GT(Relay->Forwarded(), 0u);
}

TEST_F(RoundNetTest, AWaitDecidedBeforeTheConnectionIsBoundReachesTheClientOnceBound)
{
    ASSERT_TRUE(Join({.Seed = 93, .Drop = 0.1, .Reorder = 0.1, .MaxDelayMs = 4}));
    // A join spawns the body before it binds the connection to the player:
    // the server's word to wait has no connection to go to.
    UPlayer* Connection = Player->Player;
    ASSERT_NE(Connection, nullptr);
    Player->Player = nullptr;
    SpawnBody();
    EXPECT_EQ(StateOf(Player), FName(u"WaitForFirstSpawnToFinish"));
    for (int32_t I = 0; I < 40; ++I)
        Step();
    EXPECT_NE(StateOf(Mine()), FName(u"WaitForFirstSpawnToFinish"));

    // Bound now: the server copy's next tick tells the client, once.
    Player->Player = Connection;
    const auto ServerTick = [&]
    {
        GNetDriver = Server.Driver;
        AfterPlayerTick(Player, 0.03f);
        GNetDriver = nullptr;
    };
    ServerTick();
    ASSERT_TRUE(StepUntil([&] { return StateOf(Mine()) == FName(u"WaitForFirstSpawnToFinish"); }, 600));

    // The client moves on; a later server tick does not throw it back.
    Mine()->EnterStateAtLabel(FName(u"SpawnClientReadyWaitForServer"), FName(), 0);
    ServerTick();
    for (int32_t I = 0; I < 40; ++I)
        Step();
    EXPECT_EQ(StateOf(Mine()), FName(u"SpawnClientReadyWaitForServer"));
}

TEST_F(RoundNetTest, AKillTakesTheClientThroughDeathAndTheKillCamToItsRespawn)
{
    ASSERT_TRUE(Join({.Seed = 94, .Drop = 0.1, .Duplicate = 0.05, .Reorder = 0.1, .MaxDelayMs = 4}));
    EnterRoundOnBothSides();
    Player->PlayerControllerFlags |= 1u << 26; // the kill cam is on

    // The server kills the body: it decides for the dead from then on and
    // its client follows.
    GNetDriver = Server.Driver;
    Player->TakeDamage(500, nullptr, Body->msPosition.Location, FVector(), 1, 0, 1, nullptr);
    GNetDriver = nullptr;
    EXPECT_EQ(StateOf(Player), FName(u"Dead"));
    EXPECT_TRUE(Player->ControlledByServer());
    EXPECT_EQ(Player->LastKillCamInfos.Kind, 1);
    ASSERT_TRUE(StepUntil([&] { return StateOf(Mine()) == FName(u"Dead"); }, 600)) << "the client never died";

    // The record names a killer whose replication info every client has.
    APlayerReplicationInfo* KillerInfo = SpawnReplicatedPlayerInfo();
    ASSERT_NE(KillerInfo, nullptr);
    ASSERT_TRUE(StepUntil([&] { return ClientCopy(KillerInfo) != nullptr; }, 600));
    FKillCamInfos& Record = Player->LastKillCamInfos;
    Record.Killer = KillerInfo;
    // (vectors travel in whole units)
    Record.Victim.Location = FVector(10.0f, -20.0f, 30.0f);
    Record.Victim.Rotation = FRotator(0, 16384, 0);
    Record.Victim.WeaponLoaded = 3;
    Record.KillerView.Location = FVector(-300.0f, 40.0f, 60.0f);
    Record.KillerView.PawnKind = 2;
    Record.KillerVisionMode = 4;
    Record.HitLocation = FVector(11.0f, -19.0f, 70.0f);

    // The wait is over: the kill cam, on the client too.
    const auto ServerTick = [&]
    {
        GNetDriver = Server.Driver;
        RaiseStateEvent(Player, EStateEvent::Tick);
        GNetDriver = nullptr;
    };
    Step(0.5f);
    ServerTick();
    EXPECT_EQ(StateOf(Player), FName(u"KillCam_Spectating"));
    ASSERT_TRUE(StepUntil([&] { return StateOf(Mine()) == FName(u"KillCam_Spectating"); }, 600));
    EXPECT_TRUE(Mine()->ViewFlags & Spectating::ViewFlag_KillCamShowing) << "the client shows the kill cam";
    // The record arrived ahead of the change (both reliable), its killer
    // as the client's copy of the info.
    const FKillCamInfos& Got = Mine()->LastKillCamInfos;
    EXPECT_EQ(Got.Kind, 1);
    EXPECT_EQ(Got.Killer, ClientCopy(KillerInfo));
    EXPECT_EQ(Got.Victim.Location, Record.Victim.Location);
    EXPECT_EQ(Got.Victim.Rotation, Record.Victim.Rotation);
    EXPECT_EQ(Got.Victim.WeaponLoaded, 3);
    EXPECT_EQ(Got.KillerView.Location, Record.KillerView.Location);
    EXPECT_EQ(Got.KillerView.PawnKind, 2);
    EXPECT_EQ(Got.KillerVisionMode, 4);
    EXPECT_EQ(Got.HitLocation, Record.HitLocation);

    // The player quits the kill cam on its client: the server sends it on
    // to spectating, and the client follows.
    OnClient([&] { FScriptEventCall(Mine(), FName(ServerQuitKillCam)).Call(); });
    ASSERT_TRUE(StepUntil([&] { return StateOf(Player) == FName(u"Spectating"); }, 600));
    ASSERT_TRUE(StepUntil([&] { return StateOf(Mine()) == FName(u"Spectating"); }, 600));
    EXPECT_FALSE(Mine()->ViewFlags & Spectating::ViewFlag_KillCamShowing);

    // The respawn: the body lives again and the client walks.
    Step(0.5f);
    GNetDriver = Server.Driver;
    ASSERT_TRUE(Spectating::TryRespawn(Player));
    GNetDriver = nullptr;
    EXPECT_EQ(StateOf(Player), FName(u"MercWalking"));
    EXPECT_TRUE(StepUntil([&] { return StateOf(Mine()) == FName(u"MercWalking"); }, 600));
    EXPECT_GT(Relay->Forwarded(), 0u);
}

TEST_F(RoundNetTest, AKillShowsTheClientItsKillCamSceneForTheGamesDurationThenItSpectates)
{
    // The game's cameras and the kill cam's puppets.
    int32_t Count = 0;
    const FNativeClassRow* Rows = GetCameraNativeRecords(Count);
    RegisterNativeClassRows(FName(u"LevelTests", FNAME_Add), Rows, Count);
    ProcessPendingRegistrations();
    ASSERT_TRUE(Join({.Seed = 96, .Drop = 0.1, .Duplicate = 0.05, .Reorder = 0.1, .MaxDelayMs = 4}));
    EnterRoundOnBothSides();
    // The game's settings on the server: the kill cam lasts two seconds.
    UClass* GameClass = MakeActorClass(
        u"KillCamRoundGame", {}, [](ScriptAsm::FScriptClassBuilder& B) { B.Member<UFloatProperty>(u"KillCamDuration"); },
        AGameInfo::StaticClass());
    auto* Game = Cast<AGameInfo>(Server.Level->SpawnActorOfClass(GameClass, FName(), FVector(), FRotator()));
    ASSERT_NE(Game, nullptr);
    *ScriptMembers::FloatMember(Game, u"KillCamDuration") = 2.0f;
    Server.Info->Game = Game;
    Player->PlayerControllerFlags |= Spectating::PCF_KillCamEnabled;
    // The player's replication info on both sides: the kill camera is his.
    APlayerReplicationInfo* Own = SpawnReplicatedPlayerInfo();
    ASSERT_NE(Own, nullptr);
    ASSERT_TRUE(StepUntil([&] { return ClientCopy(Own) != nullptr; }, 600));
    Player->PlayerReplicationInfo = Own;
    Mine()->PlayerReplicationInfo = Cast<APlayerReplicationInfo>(ClientCopy(Own));

    GNetDriver = Server.Driver;
    Player->TakeDamage(500, nullptr, Body->msPosition.Location, FVector(), 1, 0, 1, nullptr);
    GNetDriver = nullptr;
    ASSERT_EQ(StateOf(Player), FName(u"Dead"));
    FKillCamInfos& Record = Player->LastKillCamInfos;
    Record.Victim.Location = FVector(10.0f, -20.0f, 30.0f);
    Record.Victim.Rotation = FRotator(0, 16384, 0);
    Record.Victim.Variant = 9; // no skin of that number: the puppet keeps its body
    Record.KillerView.Location = FVector(-300.0f, 40.0f, 60.0f);
    Record.KillerView.Rotation = FRotator(0, -16384, 0);
    Record.KillerView.Variant = 9;
    ASSERT_TRUE(StepUntil([&] { return StateOf(Mine()) == FName(u"Dead"); }, 600));

    // Past the wait the server hands over to the kill cam; its timer runs
    // with the server's level from then on.
    const auto ServerTick = [&]
    {
        GNetDriver = Server.Driver;
        RaiseStateEvent(Player, EStateEvent::Tick);
        GNetDriver = nullptr;
    };
    Step(0.5f);
    ServerTick();
    ASSERT_EQ(StateOf(Player), FName(u"KillCam_Spectating"));
    const float Began = Server.Info->TimeSeconds;
    EXPECT_FLOAT_EQ(Player->TimerRate, 2.0f);
    EXPECT_EQ(Record.Victim.Puppet, nullptr) << "a remote player's scene is built on its client only";

    // The client builds the scene from the record: a spy puppet for its
    // (plain) pawn, a mercenary puppet for a rifle kill, each where the
    // record saw it, and the kill camera it now looks through.
    ASSERT_TRUE(StepUntil([&] { return StateOf(Mine()) == FName(u"KillCam_Spectating"); }, 600));
    FKillCamInfos& Scene = Mine()->LastKillCamInfos;
    AActor* VictimPuppet = Scene.Victim.Puppet;
    AActor* KillerPuppet = Scene.KillerView.Puppet;
    ASSERT_NE(VictimPuppet, nullptr);
    ASSERT_NE(Cast<AKillCamPawnSpy>(VictimPuppet), nullptr);
    ASSERT_NE(Cast<AKillCamPawnMerc>(KillerPuppet), nullptr);
    EXPECT_EQ(VictimPuppet->OwningLevel, Client.Level);
    EXPECT_EQ(VictimPuppet->msPosition.Location, Record.Victim.Location);
    EXPECT_EQ(VictimPuppet->msPosition.Rotation.Yaw, 16384);
    EXPECT_EQ(KillerPuppet->msPosition.Location, Record.KillerView.Location);
    EXPECT_EQ(Scene.Victim.WeaponPuppet, nullptr) << "no list names a weapon puppet";
    auto* Camera = Cast<AKillCam>(Mine()->ViewTarget);
    ASSERT_NE(Camera, nullptr) << "the player looks through the kill camera";
    EXPECT_EQ(Camera->Owner, Mine());
    EXPECT_EQ(Camera->CurrentUser, Mine()->PlayerReplicationInfo);
    EXPECT_EQ(Camera->FocusStart, Record.Victim.Location);
    EXPECT_EQ(Camera->FocusEnd, Record.KillerView.Location);
    EXPECT_TRUE(Mine()->ViewFlags & Spectating::ViewFlag_KillCamShowing);
    std::vector<std::pair<AActor*, int32_t>> Made;
    for (AActor* Actor : {VictimPuppet, KillerPuppet, static_cast<AActor*>(Camera)})
        Made.emplace_back(Actor, Actor->GetIndex());

    // The duration passes on the server: it sends the player on to
    // spectating, not before, and the client's scene goes with it.
    float Ended = -1.0f;
    for (int32_t I = 0; I < 60 && Ended < 0.0f; ++I)
    {
        // The server's frame of the controller: its state's tick, then its timer.
        Step(0.1f);
        ServerTick();
        AActor::AdvanceTimer(Player, 0.1f);
        if (StateOf(Player) == FName(u"Spectating"))
            Ended = Server.Info->TimeSeconds;
        else
            ASSERT_EQ(StateOf(Player), FName(u"KillCam_Spectating"));
    }
    ASSERT_GE(Ended, 0.0f) << "the kill cam never ended";
    EXPECT_GE(Ended - Began, 2.0f - 0.01f);
    EXPECT_LT(Ended - Began, 2.0f + 0.5f);
    ASSERT_TRUE(StepUntil([&] { return StateOf(Mine()) == FName(u"Spectating"); }, 600));
    EXPECT_EQ(Scene.Victim.Puppet, nullptr);
    EXPECT_EQ(Scene.KillerView.Puppet, nullptr);
    EXPECT_EQ(Scene.KillCamera, nullptr);
    for (const auto& [Actor, Index] : Made)
    {
        // Gone from the object table, or still there only to be destroyed.
        UObject* Still = GetObjectAt(Index);
        EXPECT_TRUE(Still != Actor || Actor->IsBeingDestroyed());
    }
    EXPECT_NE(Mine()->ViewTarget, Camera) << "the view left the camera";
    EXPECT_FALSE(Mine()->ViewFlags & Spectating::ViewFlag_KillCamShowing);
}

TEST_F(RoundNetTest, AKnockOutDecidedOnTheServerLaysTheClientDownAndWakesItUp)
{
    ASSERT_TRUE(Join({.Seed = 95, .Drop = 0.1, .Duplicate = 0.05, .Reorder = 0.1, .MaxDelayMs = 4}));
    EnterRoundOnBothSides();

    // The server knocks the player out: the client lies down with it.
    GNetDriver = Server.Driver;
    GrabKnockOut::GetKO(Player, 1.0f);
    GNetDriver = nullptr;
    EXPECT_EQ(StateOf(Player), FName(u"DropTechedOnTheFloor"));
    EXPECT_TRUE(Player->ControlledByServer());
    ASSERT_TRUE(StepUntil([&] { return StateOf(Mine()) == FName(u"DropTechedOnTheFloor"); }, 600));

    // On the floor (where the fall ends), then awake once its time is over.
    GNetDriver = Server.Driver;
    SendChangeState(Player, u"KOOnTheFloor");
    GNetDriver = nullptr;
    ASSERT_TRUE(StepUntil([&] { return StateOf(Mine()) == FName(u"KOOnTheFloor"); }, 600));
    const auto ServerTick = [&]
    {
        GNetDriver = Server.Driver;
        RaiseStateEvent(Player, EStateEvent::Tick);
        GNetDriver = nullptr;
    };
    ServerTick();
    EXPECT_EQ(StateOf(Player), FName(u"KOOnTheFloor")) << "still within its time";
    Step(1.5f);
    ServerTick();
    EXPECT_EQ(StateOf(Player), FName(u"WakeUpAfterKOOnTheFloor"));
    EXPECT_TRUE(StepUntil([&] { return StateOf(Mine()) == FName(u"WakeUpAfterKOOnTheFloor"); }, 600));
}

TEST_F(RoundNetTest, TheTakedownPermissionExchangeGrantsAKnockedOutSpyInReachAndRefusesOneBeyond)
{
    ASSERT_TRUE(Join({.Seed = 96, .Drop = 0.1, .Duplicate = 0.05, .Reorder = 0.1, .MaxDelayMs = 4}));
    EnterRoundOnBothSides();
    Body->msPhysics.Physics = PHYS_Walking;
    Player->TakedownReach = 300.0f;
    // Two knocked-out bodies on the server: one in reach, one beyond 1.2 x the reach.
    UClass* KnockedOut = MakeActorClass(
        u"NetTakedownSpy", {}, [](ScriptAsm::FScriptClassBuilder& B) { B.State(u"PawnKO"); }, APawn::StaticClass());
    ASSERT_NE(KnockedOut, nullptr);
    const auto SpawnSpy = [&](float X)
    {
        auto* Spy = Cast<APawn>(Server.Level->SpawnActorOfClass(
            KnockedOut, FName(), Body->msPosition.Location + FVector(X, 0, 0), FRotator()));
        if (Spy)
        {
            Spy->Health = 100;
            Spy->msPhysics.Physics = PHYS_Walking;
            Spy->msNetwork.Role = ROLE_Authority;
            Spy->msNetwork.RemoteRole = ROLE_SimulatedProxy;
            Spy->EnterState(FName(u"PawnKO"));
        }
        return Spy;
    };
    APawn* Near = SpawnSpy(200.0f);
    APawn* Far = SpawnSpy(-450.0f);
    ASSERT_TRUE(Near && Far);
    ASSERT_TRUE(StepUntil([&] { return ClientCopy(Near) && ClientCopy(Far); }, 600));

    // The mercenary's client walks to a victim and asks; the server answers.
    const auto Ask = [&](APawn* Victim) { AskWhileWalkingTo(Victim, u"MercWalkTo", 29, ControllerNet::AskPermissionToTerminate); };
    Ask(Far);
    ASSERT_TRUE(StepUntil([&] { return StateOf(Mine()) == FName(u"MercWalking"); }, 600)) << "no refusal arrived";
    EXPECT_EQ(Mine()->Pawn->HeldPawn, nullptr) << "the refused victim is let go";
    EXPECT_NE(Far->HoldingPawn, Body);

    Ask(Near);
    ASSERT_TRUE(StepUntil([&] { return (Mine()->ControllerFlags & CtrlFlag::WalkToGranted) != 0; }, 600))
        << "no grant arrived";
    EXPECT_EQ(StateOf(Mine()), FName(u"MercWalkTo"));
    EXPECT_LT((Mine()->WalkToDest - Near->msPosition.Location).Length(), 0.01f) << "the spot to walk to";
    EXPECT_EQ(Mine()->Pawn->HeldPawn, ClientCopy(Near));
    EXPECT_EQ(Near->HoldingPawn, Body) << "the server holds the victim for the mercenary";
    EXPECT_EQ(Body->HeldPawn, Near);
}

TEST_F(RoundNetTest, TheGrabPermissionExchangeGrantsAMercenaryFromBehindAndRefusesOneBeyondReach)
{
    ASSERT_TRUE(Join({.Seed = 97, .Drop = 0.1, .Duplicate = 0.05, .Reorder = 0.1, .MaxDelayMs = 4}));
    EnterRoundOnBothSides();
    ReadyToGrab();
    // Two mercenaries ahead of the spy, their backs to it: one in reach,
    // one beyond 1.5 x the range.
    APawn* Near = SpawnMerc(100.0f);
    APawn* Far = SpawnMerc(200.0f);
    ASSERT_TRUE(Near && Far);
    ASSERT_TRUE(StepUntil([&] { return ClientCopy(Near) && ClientCopy(Far); }, 600));
    Step(0.5f); // past the mercenaries' grab cool-down

    // The spy's client walks to a mercenary, holding it as its candidate,
    // and asks; the server answers.
    const auto Ask = [&](APawn* Merc) { AskWhileWalkingTo(Merc, u"SpyWalkTo", 1, ControllerNet::AskPermissionToGrab); };
    Ask(Far);
    ASSERT_TRUE(StepUntil([&] { return StateOf(Mine()) == FName(u"SpyWalking"); }, 600)) << "no refusal arrived";
    EXPECT_EQ(Mine()->Pawn->HeldPawn, nullptr) << "a refused grab holds nobody";
    EXPECT_EQ(Far->HoldingPawn, nullptr);
    EXPECT_EQ(StateOf(Far->Controller), FName(u"MercWalking"));

    Ask(Near);
    ASSERT_TRUE(StepUntil([&] { return (Mine()->ControllerFlags & CtrlFlag::WalkToGranted) != 0; }, 600))
        << "no grant arrived";
    EXPECT_EQ(StateOf(Mine()), FName(u"SpyWalkTo"));
    EXPECT_LT((Mine()->WalkToDest - Near->msPosition.Location).Length(), 0.01f) << "the spot to walk to";
    EXPECT_EQ(Mine()->WalkToTarget, nullptr);
    EXPECT_EQ(Mine()->Pawn->HeldPawn, ClientCopy(Near));
    EXPECT_EQ(Near->HoldingPawn, Body) << "the server links the two pawns";
    EXPECT_EQ(Body->HeldPawn, Near);
    EXPECT_EQ(StateOf(Near->Controller), FName(u"Grabbed"));

    // Granted, the client walks on: at the spot it starts the grab itself,
    // and its change of state reaches the server, which keeps the link.
    APawn* Copy = Mine()->Pawn;
    Copy->Controller = Mine(); // as the client's player tick links its body
    Copy->msPosition.Location = Mine()->WalkToDest;
    FStateEventArgs Frame;
    Frame.DeltaTime = 0.03f;
    OnClient([&] { RaiseStateEvent(Mine(), EStateEvent::PawnMove, Frame); });
    EXPECT_EQ(StateOf(Mine()), FName(u"SpyGrabbing")) << "the grant started the grab on the client";
    EXPECT_EQ(Copy->LastQueuedAction, 260) << "the grab's start action";
    ASSERT_TRUE(StepUntil([&] { return StateOf(Player) == FName(u"SpyGrabbing"); }, 600))
        << "the server never followed";
    EXPECT_EQ(Body->HeldPawn, Near);
    EXPECT_EQ(Near->HoldingPawn, Body);
    EXPECT_GT(Relay->Forwarded(), 0u);
}

TEST_F(RoundNetTest, ADriftTheClientGaveUpOnEscalatesToAResynchronisationThatPutsItsPawnWhereTheServerHasIt)
{
    ASSERT_TRUE(Join({.Seed = 98, .Drop = 0.1, .Duplicate = 0.05, .Reorder = 0.1, .MaxDelayMs = 4}));
    EnterRoundOnBothSides();
    APawn* Copy = Mine()->Pawn;
    ASSERT_NE(Copy, nullptr);
    WalkOnBothSides();

    // The client gave up on its corrections: the server's next check is forced.
    OnClient(
        [&]
        {
            FParamBlock GiveUp(FindRemoteFunction(Mine(), PlayerNeedsReinit));
            GiveUp.SetBool(u"bReinit", false);
            GiveUp.CallOn(Mine());
        });
    ASSERT_TRUE(StepUntil([&] { return (Player->PlayerControllerFlags & PCF_ForcePositionCheck) != 0; }, 600));

    // The client's pawn drifted 400 units off the server's, and its reports
    // say so (unreliable: sent each frame until the server takes one).
    Copy->msPosition.Location = Body->msPosition.Location + FVector(0.0f, 400.0f, 0.0f);
    ASSERT_TRUE(StepUntil(
        [&]
        {
            if (Player->PlayerControllerFlags & PCF_ResyncRequested)
                return true;
            ReportStandingAt(Copy->msPosition.Location);
            return false;
        },
        600))
        << "no drifted report escalated";
    EXPECT_EQ(MoveStateOf(Player).Corrections, 0) << "a forced check asks for a resynchronisation instead";

    // The server's tick sends it: the client's pawn goes where the server
    // has it, and the client says it is in step.
    TickEscalationOnServer();
    EXPECT_EQ(MoveStateOf(Player).Resyncs, 1);
    const int32_t Accepted = MoveStateOf(Player).Accepted;
    ASSERT_TRUE(StepUntil([&] { return (Player->PlayerControllerFlags & PCF_SyncAcknowledged) != 0; }, 600))
        << "the client never said it is in step";
    EXPECT_EQ(MoveStateOf(Mine()).Resyncs, 1);
    EXPECT_LT((Copy->msPosition.Location - Body->msPosition.Location).Length(), 1.0f) << "the client's pawn moved";
    EXPECT_EQ(MoveStateOf(Player).Accepted, Accepted) << "nothing was taken while out of step";

    // In step again: the server's tick hands the decisions back through the
    // pawn's action 152, and the server takes the client's reports.
    EXPECT_TRUE(Player->ControlledByServer()) << "the server decided while out of step";
    TickEscalationOnServer();
    EXPECT_FALSE(Player->PlayerControllerFlags & PCF_SyncAcknowledged);
    EXPECT_EQ(Body->LastQueuedAction, 152) << "the hand-back action was queued";
    EXPECT_FALSE(Player->ControlledByServer()) << "the action handed the decisions back";
    EXPECT_TRUE(StepUntil(
        [&]
        {
            ReportStandingAt(Copy->msPosition.Location);
            return MoveStateOf(Player).Accepted > Accepted;
        },
        600));
    EXPECT_EQ(MoveStateOf(Player).Resyncs, 1);
    EXPECT_LT((Copy->msPosition.Location - Body->msPosition.Location).Length(), 1.0f);
}

TEST_F(RoundNetTest, TheSpysBinocularsRaisedOnItsClientGoUpOnTheServersCopyAndComeDownWithIt)
{
    ASSERT_TRUE(Join({.Seed = 99, .Drop = 0.1, .Duplicate = 0.05, .Reorder = 0.1, .MaxDelayMs = 4}));
    EnterRoundOnBothSides();
    for (APlayerController* C : {Player, Mine()})
    {
        C->IsSpy = 1;
        C->EnterStateAtLabel(FName(u"SpyWalking"), FName(), 0);
    }
    Mine()->CameraYaw = 9000;
    OnClient([&] { SendChangeState(Mine(), u"SpyBinocular"); });
    EXPECT_EQ(Mine()->Pawn->bBinocularOn, 1);
    EXPECT_EQ(Mine()->ViewRotation.Yaw, 9000) << "the view resumes where the binoculars pointed";
    ASSERT_TRUE(StepUntil([&] { return StateOf(Player) == FName(u"SpyBinocular"); }, 600));
    EXPECT_EQ(Body->bBinocularOn, 1) << "the server's copy raised them";

    OnClient([&] { SendChangeState(Mine(), u"SpyWalking"); });
    EXPECT_EQ(Mine()->Pawn->bBinocularOn, 0);
    ASSERT_TRUE(StepUntil([&] { return StateOf(Player) == FName(u"SpyWalking"); }, 600));
    EXPECT_EQ(Body->bBinocularOn, 0) << "and lowered them";
}

namespace
{
// A round over the lossy relay in which the client stands where the server
// has its pawn, walking, and the server takes its reports.
class RoundPlacementTest : public RoundNetTest
{
protected:
    void StandOnBothSides(uint32_t Seed)
    {
        ASSERT_TRUE(Join({.Seed = Seed, .Drop = 0.1, .Duplicate = 0.05, .Reorder = 0.1, .MaxDelayMs = 4}));
        EnterRoundOnBothSides();
        Copy = Mine()->Pawn;
        ASSERT_NE(Copy, nullptr);
        WalkOnBothSides();
        Copy->msPosition.Location = Body->msPosition.Location;
        ASSERT_TRUE(StepUntil(
            [&]
            {
                ReportStandingAt(Copy->msPosition.Location);
                return MoveStateOf(Player).Accepted > 0;
            },
            600));
    }

    // Reports the client's stand at Stood until the server has sent a placement.
    bool ReportUntilPlaced(const FVector& Stood)
    {
        return StepUntil(
            [&]
            {
                ReportStandingAt(Stood);
                return MoveStateOf(Player).Placements > 0;
            },
            600);
    }

    APawn* Copy = nullptr;
};
} // namespace

TEST_F(RoundPlacementTest, TheServersOwnTeleportOfTheClientsPawnPutsItThereAndNoReportPullsItBack)
{
    ASSERT_NO_FATAL_FAILURE(StandOnBothSides(97));

    // A posture's teleport moves the pawn up or down in place: the client's
    // reports are still taken.
    Server.Level->TeleportActor(Body, Body->msPosition.Location + FVector(0.0f, 0.0f, 30.0f), false, true, true);
    Copy->msPosition.Location = Body->msPosition.Location;
    const int32_t BeforeUp = MoveStateOf(Player).Accepted;
    ASSERT_TRUE(StepUntil(
        [&]
        {
            ReportStandingAt(Copy->msPosition.Location);
            return MoveStateOf(Player).Accepted > BeforeUp;
        },
        600));
    EXPECT_EQ(MoveStateOf(Player).Placements, 0);

    // The server places the pawn 200 units across; no key is pressed on the
    // client, whose reports say where it stood until it is told.
    const FVector Placed = Body->msPosition.Location + FVector(200.0f, 0.0f, 0.0f);
    Server.Level->TeleportActor(Body, Placed, false, true, true);
    const int32_t Accepted = MoveStateOf(Player).Accepted;
    const FVector Stood = Copy->msPosition.Location;
    ASSERT_TRUE(ReportUntilPlaced(Stood))
        << "the server followed its client's old place";
    for (int32_t I = 0; I < 5; ++I)
    {
        ReportStandingAt(Stood);
        Step();
    }
    EXPECT_EQ(MoveStateOf(Player).Placements, 1);
    EXPECT_EQ(MoveStateOf(Player).Accepted, Accepted) << "a report taken would pull the server's pawn back";
    EXPECT_LT((Body->msPosition.Location - Placed).Length(), 0.01f);

    // The client is corrected to where the server placed the pawn; its
    // reports from there are taken again, and the server took none of the
    // client's decisions.
    ASSERT_TRUE(StepUntil(
        [&]
        {
            ReportStandingAt(Copy->msPosition.Location);
            return MoveStateOf(Player).Accepted > Accepted;
        },
        600))
        << "no report from the server's place";
    EXPECT_FALSE(MoveStateOf(Player).bAwaitingPlacement);
    EXPECT_LT((Copy->msPosition.Location - Placed).Length(), 1.0f) << "the client's pawn is where the server put it";
    EXPECT_FALSE(Player->ControlledByServer());
    EXPECT_EQ(MoveStateOf(Player).Resyncs, 0);
    EXPECT_LT((Body->msPosition.Location - Placed).Length(), 1.0f);
    EXPECT_EQ(MoveStateOf(Player).Placements, 1) << "the client's place from the server is not a new placement";
}

// Two ways a placement went astray on a loaded machine: the server's pawn
// took a step (which clears its teleport flag) before the server looked for
// a placement, and a client whose pawn never gets there (each correction is
// a move on the client, stopped short by whatever is in the way).
TEST_F(RoundPlacementTest, APlacementSeenAfterThePawnsStepAndOneTheClientNeverReachesStillPutItThere)
{
    ASSERT_NO_FATAL_FAILURE(StandOnBothSides(98));

    // The placement, then the pawn's walking step, as when it follows the
    // client's last report before the server looks.
    const FVector Placed = Body->msPosition.Location + FVector(200.0f, 0.0f, 0.0f);
    Server.Level->TeleportActor(Body, Placed, false, true, true);
    Body->SetTeleported(false);
    const FVector Stood = Copy->msPosition.Location;
    ASSERT_TRUE(ReportUntilPlaced(Stood))
        << "the placement went unseen";
    EXPECT_LT((Body->msPosition.Location - Placed).Length(), 0.01f);

    // The client keeps reporting its old place, as though every correction
    // stopped short: the server resynchronises it, which puts it there.
    ASSERT_TRUE(StepUntil(
        [&]
        {
            ReportStandingAt(Stood);
            TickEscalationOnServer();
            return MoveStateOf(Player).Resyncs > 0;
        },
        2000))
        << "the server kept correcting a client that never arrived";
    EXPECT_LT((Body->msPosition.Location - Placed).Length(), 0.01f) << "the old place pulled the server's pawn back";
    ASSERT_TRUE(StepUntil([&] { return (Copy->msPosition.Location - Placed).Length() < 1.0f; }, 600))
        << "the client's pawn is not where the server put it";
    EXPECT_FALSE(MoveStateOf(Player).bAwaitingPlacement);
}

TEST_F(RoundNetTest, TheClientsReportsCarryItsAimPointAndInputBitToTheServersPawn)
{
    ASSERT_TRUE(Join({.Seed = 96, .Drop = 0.1, .Duplicate = 0.05, .Reorder = 0.1, .MaxDelayMs = 4}));
    EnterRoundOnBothSides();
    APawn* Copy = Mine()->Pawn;
    ASSERT_NE(Copy, nullptr);
    WalkOnBothSides();
    Copy->msPosition.Location = Body->msPosition.Location;
    // The client's frames: its own report of each 0.03 s interval.
    const auto ClientFrame = [&]
    {
        Client.Level->LevelTime += 0.03;
        Client.Info->TimeSeconds = float(Client.Level->LevelTime);
        OnClient(
            [&]
            {
                BeginFrameMove(Mine());
                EndFrameMove(Mine(), 0.03f);
            });
    };
    const struct
    {
        FVector AimPoint;
        bool bInput;
    } Cases[] = {{FVector(100.0f, 200.0f, 300.0f), true}, {FVector(-50.0f, 0.0f, 10.0f), false}};
    for (const auto& Case : Cases)
    {
        Copy->AimPoint = Case.AimPoint;
        Copy->PawnFlags = Case.bInput ? (Copy->PawnFlags | PawnFlag_ControllerInput)
                                      : (Copy->PawnFlags & ~PawnFlag_ControllerInput);
        EXPECT_TRUE(StepUntil(
            [&]
            {
                ClientFrame();
                return Body->AimPoint == Case.AimPoint;
            },
            600))
            << "the server's pawn never took the client's aim point";
        EXPECT_EQ((Body->PawnFlags & PawnFlag_ControllerInput) != 0, Case.bInput);
    }
}

TEST_F(RoundNetTest, WhileTheServerDecidesForTheFreshBodyTheClientsPawnFollowsItsMovesAndActions)
{
    // The pawn work sends each pawn's positions and actions to the players.
    InstallPawnServices();
    struct FRemove
    {
        ~FRemove() { RemovePawnServices(); }
    } Remove;
    ASSERT_TRUE(Join({.Seed = 98, .Drop = 0.1, .Duplicate = 0.05, .Reorder = 0.1, .MaxDelayMs = 4}));
    SpawnBody();
    ASSERT_TRUE(Player->ControlledByServer());
    ASSERT_TRUE(StepUntil([&] { return ClientCopy(Body) != nullptr; }, 600));
    auto* Copy = Cast<APawn>(ClientCopy(Body));
    Mine()->Pawn = Copy;
    Copy->Health = 100;
    for (APawn* Each : {Body, Copy})
        Each->ActorFlags2 |= AF2_Movable;
    const auto Apart = [&] { return (Copy->msPosition.Location - Body->msPosition.Location).Length(); };

    // The server moves its body 200 units across (no teleport): the client's
    // pawn goes there too.
    FMoveHit Hit;
    Server.Level->MoveActorAndAttached(Body, FVector(200.0f, 0.0f, 0.0f), Body->msPosition.Rotation, Hit);
    ASSERT_GT(Apart(), 150.0f);
    EXPECT_TRUE(StepUntil([&] { return Apart() < 1.0f; }, 600)) << "the client's pawn stayed where it was spawned";

    // An action the server starts for the body runs on the client's pawn.
    EXPECT_TRUE(StepUntil(
        [&]
        {
            GNetDriver = Server.Driver;
            ChangeAction(Body, 20, true);
            GNetDriver = nullptr;
            return PawnNetStateOf(Copy).LastAction == 20;
        },
        600))
        << "the server's action never reached the player's own pawn";

    // The player decides for itself again: after the pass that hands it
    // back, the server's moves of its body no longer reach the client,
    // whose own moves the body follows from then on.
    Player->StateFlags &= ~ControllerState_ControlledByServer;
    for (int32_t I = 0; I < 3; ++I)
        Step();
    const FVector Taken = Copy->msPosition.Location;
    Server.Level->MoveActorAndAttached(Body, FVector(0.0f, 150.0f, 0.0f), Body->msPosition.Rotation, Hit);
    for (int32_t I = 0; I < 60; ++I)
        Step();
    EXPECT_LT((Copy->msPosition.Location - Taken).Length(), 0.01f) << "the server moved the client's own pawn";
    EXPECT_GT(Relay->Forwarded(), 0u);
}
