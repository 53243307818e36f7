// A player's way into the round between a server and its client over real
// sockets on 127.0.0.1 through the seeded lossy relay: the server decides
// for a fresh body and tells the client to wait for it; the client says it
// is ready once its pawn and replication info arrived; the server then lets
// it wait for the others, the client enters its round and its walking state
// reaches the server. The server refuses a readiness word outside that wait.
// In the round, what the server decides for the player reaches its client:
// a kill through death, the kill cam (which the client quits) and
// spectating to the respawn; a knock-out to the wake-up. The takedown's
// permission exchange grants a victim in reach and refuses one beyond it.

#include "../engine/EngineTestClient.h"
#include "PlayerNetTestSupport.h"

#include "controller/ControllerWork.h"
#include "controller/core/StateMachine.h"
#include "controller/player/InputMapper.h"
#include "controller/net/NetPlay.h"
#include "controller/net/RemoteFunctions.h"
#include "controller/states/RoundStart.h"
#include "controller/states/SpawnReadiness.h"
#include "controller/states/Spectating.h"
#include "controller/states/GrabKnockOut.h"
#include "controller/states/StateBodies.h"
#include "../object/ScriptAssembler.h"
#include "pawn/core/PawnClasses.h"
#include "engine/EngineGlobals.h"
#include "engine/EngineServices.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/PawnTypes.h"
#include "engine/maps/GameInfoEvents.h"
#include "object/objects/NativeTables.h"
#include "object/objects/Package.h"
#include "object/script/ScriptEvents.h"

#include <gtest/gtest.h>

#include <memory>

using namespace ControllerNet;

namespace
{
class RoundNetTest : public PlayerNetFixture
{
protected:
    void SetUp() override
    {
        PlayerNetFixture::SetUp();
        InstallControllerWork();
        int32_t Count = 0;
        const FNativeFunctionRow* Rows = GetControllerNativeBodies(Count);
        RegisterNativeFunctionRows(Rows, Count);
        // The change of state and the readiness word take their bodies.
        DeclareRemoteFunctions(APlayerController::StaticClass());
    }
    void TearDown() override
    {
        PlayerNetFixture::TearDown();
        RemoveControllerWork();
    }

    // The game's spawn of the player's body on the server: the body is the
    // player's, and the player waits for its client.
    void SpawnBody()
    {
        Body = static_cast<APawn*>(
            Server.Level->SpawnActorOfClass(APawn::StaticClass(), FName(), FVector(0, 0, 50), FRotator()));
        ASSERT_NE(Body, nullptr);
        Body->Health = 100;
        Body->Controller = Player;
        Player->Pawn = Body;
        GNetDriver = Server.Driver;
        GEngineServices.Controllers->NotePossession(Player, Body);
        SendChangeStateEvent(Player, FName(u"WaitForFirstSpawnToFinish"));
        GNetDriver = nullptr;
    }

    // One player tick of the client's state (its body for the state).
    void ClientTick()
    {
        OnClient([&] { RaiseStateEvent(Mine(), EStateEvent::PlayerTick); });
    }

    static FName StateOf(AController* C) { return ControllerStateName(C); }

    // The player's body spawned and both sides in the round, where the
    // player decides for itself; the client watches through its viewport.
    void EnterRoundOnBothSides()
    {
        SpawnBody();
        ASSERT_TRUE(StepUntil([&] { return ClientCopy(Body) != nullptr; }, 600));
        WatchFromViewport();
        Client.Info->LocalPlayerController = Mine();
        Player->StateFlags &= ~ControllerState_ControlledByServer;
        Player->EnterStateAtLabel(FName(u"MercWalking"), FName(), 0);
        Mine()->Pawn = Cast<APawn>(ClientCopy(Body));
        Mine()->EnterStateAtLabel(FName(u"MercWalking"), FName(), 0);
    }

    // The client's player watches through its viewport (a local viewer).
    void WatchFromViewport()
    {
        auto* Viewer = static_cast<UClient*>(
            UObject::MakeObject(UEngineTestClient::StaticClass(), GetTransientPackage(), FName(), 0));
        ASSERT_NE(Viewer, nullptr);
        Mine()->Player =
            static_cast<UViewport*>(UObject::MakeObject(UEngineTestViewport::StaticClass(), Viewer, FName(), 0));
        ASSERT_TRUE(Mine()->IsLocalController());
    }

};
} // namespace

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
    const auto Ask = [&](APawn* Victim)
    {
        for (APlayerController* C : {Player, Mine()})
        {
            C->WalkToMoveType = 29;
            C->ControllerFlags &= ~CtrlFlag::WalkToGranted;
            C->EnterStateAtLabel(FName(u"MercWalkTo"), FName(), 0);
        }
        Mine()->Pawn->HeldPawn = Cast<APawn>(ClientCopy(Victim));
        OnClient(
            [&]
            {
                FScriptEventCall(Mine(), FName(ControllerNet::AskPermissionToTerminate))
                    .Add(FScriptEventValue(ClientCopy(Victim)))
                    .Call();
            });
    };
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
