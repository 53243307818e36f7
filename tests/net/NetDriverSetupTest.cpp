// The net driver's set-up around the connections: its settings from the
// settings file, the server's spawn of a connection's player, and the event
// that tells the game a connection is being torn down.

#include "ReplicationTestSupport.h"

#include "core/SettingsStore.h"
#include "engine/EngineServices.h"
#include "engine/GameEventHub.h"
#include "engine/TravelURL.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/level/Level.h"
#include "net/NetConnection.h"
#include "net/NetDriverSettings.h"
#include "net/peer/NetEvents.h"

#include <string>

namespace
{
// Reads the settings from text parsed into a store of the test's own.
FNetDriverSettings ReadFromText(const char16_t* Text, int32_t& Refused)
{
    // Refused carries the reader's return value out, so a test can check how many entries were
    // turned down as well as what was kept.
    FIniSettingsStore Store;
    Store.ParseFileText(u"NetDriverTest.ini", true, FString(Text));
    FNetDriverSettings Settings;
    // The file name is the one the text was parsed under just above; the two have to agree for the
    // reader to find the keys.
    Refused = ReadNetDriverSettings(&Store, Settings, u"NetDriverTest.ini");
    return Settings;
}

// The level services of the test: the spawn of a play actor is the test's,
// everything else goes to the services that were installed.
class FSpawningLevelServices final : public FLevelServices
{
public:
    void BuildViewLists(ULevel* L) override { Previous->BuildViewLists(L); }
    void UpdateAttachments(ULevel* L) override { Previous->UpdateAttachments(L); }
    void UpdateTorchLights(ULevel* L) override { Previous->UpdateTorchLights(L); }
    void ResetPawnFrameState(ULevel* L) override { Previous->ResetPawnFrameState(L); }
    void SetDetailMode(ULevel* L, int32_t Mode) override { Previous->SetDetailMode(L, Mode); }
    void BuildStaticRenderData(ULevel* L, int32_t Flag) override { Previous->BuildStaticRenderData(L, Flag); }
    // Stands in for the game's login: it records what the driver passed, then either refuses with
    // a null actor and an error text, or spawns a bare player controller. The counter goes up
    // before the refusal check, so refused requests count too.
    AActor* SpawnPlayActor(ULevel* L, UViewport*, int32_t RemoteRole, const FTravelURL& URL, FString& Error) override
    {
        ++Calls;
        Role = RemoteRole;
        // From "Entry?Name=Bob?Team=0" this keeps "Bob"; a URL without the option leaves an empty
        // name.
        Name = URL.GetOption(u"Name=", u"");
        if (Refuse)
        {
            Error = u"the game refused the player";
            return nullptr;
        }
        return L->SpawnActorOfClass(APlayerController::StaticClass(), FName(), FVector(), FRotator());
    }
    int32_t ExecLevelCommand(ULevel* L, const char16_t* Command, FLogOutput& Output) override
    {
        return Previous->ExecLevelCommand(L, Command, Output);
    }
    AActor* CacheLocalController(ALevelInfo* Info) override { return Previous->CacheLocalController(Info); }

    // Must be set before this object is installed, because the forwarding overrides follow it
    // without a null check.
    FLevelServices* Previous = nullptr;
    bool Refuse = false;
    int32_t Calls = 0;
    int32_t Role = -1;
    std::u16string Name;
};

// Lets a test swap the global level services and event hub for objects of its own. Both pointers
// are saved after the base set-up, so they hold what the fixture runs with, and are put back
// before the base tear-down. By then the test body has returned and its local spawner or hub is
// destroyed, so the base class would otherwise work through a dangling global.
class NetDriverSetupTest : public ReplicationTest
{
protected:
    void SetUp() override
    {
        ReplicationTest::SetUp();
        SavedLevelServices = GEngineServices.Level;
        SavedHub = GGameEventHub;
    }
    void TearDown() override
    {
        GEngineServices.Level = SavedLevelServices;
        GGameEventHub = SavedHub;
        ReplicationTest::TearDown();
    }

    FLevelServices* SavedLevelServices = nullptr;
    GameEventHub* SavedHub = nullptr;
};
} // namespace

TEST_F(NetDriverSetupTest, SettingsAreReadFromTheirSectionAndBadValuesKeepTheirDefaults)
{
    int32_t Refused = 0;
    const FNetDriverSettings Defaults;
    const FNetDriverSettings Read = ReadFromText(u"[Engine.NetDriver]\r\n"
                                                 u"KeepAliveTime=0.5\r\n"
                                                 u"RelevantTimeout=7.5\r\n"
                                                 u"MaxClientRate=15000\r\n"
                                                 u"DefaultPktLoss=12\r\n"
                                                 u"DefaultPktLag=250\r\n"
                                                 u"CONFClientLanMaxNetSpeed=40000\r\n"
                                                 u"CONFClientInternetMinNetSpeed=3000\r\n"
                                                 u"CONFDedicatedServerMaxAllowedLag=1.5\r\n"
                                                 u"maxAcceptableUnAckBunch=64\r\n"
                                                 // refused: out of range, or a minimum above its maximum
                                                 u"DefaultPktDup=140\r\n"
                                                 u"ConnectionTimeout=-3\r\n"
                                                 u"CONFListenServerLanMinNetSpeed=900000\r\n"
                                                 u"[OtherSection]\r\n"
                                                 u"SpawnPrioritySeconds=9\r\n",
                                                 Refused);
    // The three are DefaultPktDup=140, ConnectionTimeout=-3 and the listen server's LAN minimum of
    // 900000. The key under OtherSection is not looked at, so it does not count as refused.
    EXPECT_EQ(Refused, 3);
    EXPECT_FLOAT_EQ(Read.KeepAliveTime, 0.5f);
    EXPECT_FLOAT_EQ(Read.RelevantTimeout, 7.5f);
    EXPECT_EQ(Read.MaxClientRate, 15000);
    EXPECT_EQ(Read.DefaultPktLoss, 12);
    EXPECT_EQ(Read.DefaultPktLag, 250);
    EXPECT_EQ(Read.Client.LanMax, 40000);
    EXPECT_EQ(Read.Client.InternetMin, 3000);
    EXPECT_FLOAT_EQ(Read.DedicatedServer.MaxAllowedLag, 1.5f);
    EXPECT_EQ(Read.MaxAcceptableUnAckBunch, 64);
    // Refused values and keys of another section leave the defaults.
    EXPECT_EQ(Read.DefaultPktDup, Defaults.DefaultPktDup);
    EXPECT_FLOAT_EQ(Read.ConnectionTimeout, Defaults.ConnectionTimeout);
    EXPECT_EQ(Read.ListenServer.LanMin, Defaults.ListenServer.LanMin);
    // The refused minimum leaves its partner alone as well: the maximum is not raised to make
    // 900000 fit.
    EXPECT_EQ(Read.ListenServer.LanMax, Defaults.ListenServer.LanMax);
    EXPECT_FLOAT_EQ(Read.SpawnPrioritySeconds, Defaults.SpawnPrioritySeconds);

    // No store: the defaults.
    FNetDriverSettings Untouched;
    // A null store is allowed and refuses nothing, so the count is 0 and the struct stays as
    // constructed.
    EXPECT_EQ(ReadNetDriverSettings(nullptr, Untouched), 0);
    EXPECT_EQ(Untouched.MaxClientRate, 25000);
}

TEST_F(NetDriverSetupTest, TheDriverTakesTheRangeOfItsRoleAndNewConnectionsTheDefaultSimulation)
{
    MakeSides(); // a dedicated server and a client
    FNetDriverSettings Settings;
    // Each role has figures of its own, so a wrong pick shows up in the number. As the checks
    // below read them, the first is the internet maximum, the second the LAN maximum, the third
    // the internet minimum, the sixth the lag to act on and the seventh the largest lag allowed.
    Settings.Client = {30000, 31000, 3000, 3100, 100, 0.4f, 1.1f};
    Settings.ListenServer = {50000, 51000, 5000, 5100, 100, 0.6f, 1.3f};
    Settings.DedicatedServer = {70000, 71000, 7000, 7100, 100, 0.7f, 1.7f};
    Settings.DefaultPktLoss = 5;
    Settings.DefaultPktDup = 6;
    Settings.DefaultPktOrder = 7;
    Settings.KeepAliveTime = 0.05f;
    // With the LAN flag off the server takes the internet pair, 70000 and 7000, and not 71000 and
    // 7100.
    Server.Net->IsLan = 0;
    // Both drivers need the settings before they listen or connect, since that is when a range is
    // chosen from them.
    Server.Net->ApplySettings(Settings);
    Client.Net->ApplySettings(Settings);
    Server.Net->InitListen(Server.Level, Server.Port->Address());
    EXPECT_EQ(Server.Net->NetSpeed, 70000); // the dedicated internet maximum
    EXPECT_EQ(Server.Net->ServerMinNetSpeed, 7000);
    EXPECT_FLOAT_EQ(Server.Net->MaxAllowedLag, 1.7f);
    // Every role steers toward the client's reference lag.
    EXPECT_FLOAT_EQ(Server.Net->LagToTakeAction, 0.4f);

    // The role is read from the level's net mode at each InitListen, so listening again after the
    // change moves the speed from 70000 to 50000.
    Server.Level->GetLevelInfoActor()->NetMode = NetMode_ListenServer;
    Server.Net->InitListen(Server.Level, Server.Port->Address());
    EXPECT_EQ(Server.Net->NetSpeed, 50000);
    Server.Level->GetLevelInfoActor()->NetMode = NetMode_DedicatedServer;

    ASSERT_TRUE(Connect());
    EXPECT_EQ(Client.Net->NetSpeed, 31000); // the client's LAN maximum (a LAN driver by default)
    EXPECT_FLOAT_EQ(Client.Net->MaxAllowedLag, 1.1f);
    FNetConnection* Made = ServerNet();
    ASSERT_NE(Made, nullptr);
    EXPECT_EQ(Made->PktLoss, 5);
    EXPECT_EQ(Made->PktDup, 6);
    EXPECT_EQ(Made->PktOrder, 7);
    // Lag is the one simulation value not set above, so the connection shows 0 for it.
    EXPECT_EQ(Made->PktLag, 0);
}

TEST_F(NetDriverSetupTest, SpawningAConnectionsPlayerOpensItOnlyWhenTheLevelGivesOne)
{
    MakeSides();
    ASSERT_TRUE(Connect());
    // The connection of the fixture was handed a player by the test itself.
    ASSERT_NE(ServerToClient()->Actor, nullptr);
    // A connection that already has its player gets no second one, as the repeated request below
    // shows. The fixture's player is taken off here and the state set back to pending, so that the
    // first request reaches the spawner.
    ServerToClient()->Actor = nullptr;
    FSpawningLevelServices Spawner;
    // The installed services are remembered before being replaced; in the other order the spawner
    // would forward to itself without end.
    Spawner.Previous = GEngineServices.Level;
    GEngineServices.Level = &Spawner;
    UNetConnection* Connection = ServerToClient();
    ASSERT_NE(Connection, nullptr);
    Connection->State = USOCK_Pending;

    Spawner.Refuse = true;
    EXPECT_FALSE(Server.Net->SpawnPlayer(Connection, FString(u"Entry?Name=Ann?Team=1")));
    EXPECT_EQ(Connection->State, USOCK_Pending);
    // The flag reads 1 after a refusal too, yet the next request still goes through, so it is not
    // what holds back a repeat.
    EXPECT_EQ(ServerNet()->PlayerSpawned, 1);

    Spawner.Refuse = false;
    EXPECT_TRUE(Server.Net->SpawnPlayer(Connection, FString(u"Entry?Name=Bob?Team=0")));
    // One call for the refused request and one for this one: a refusal leaves the connection free
    // to try again.
    EXPECT_EQ(Spawner.Calls, 2);
    EXPECT_EQ(Spawner.Role, int32_t(ROLE_AutonomousProxy));
    EXPECT_EQ(Spawner.Name, u"Bob");
    // The request's URL is kept on the connection, where its options can still be read after the
    // spawn.
    EXPECT_EQ(std::u16string(ServerNet()->URL.GetOption(u"Team=", u"")), u"0");
    EXPECT_EQ(Connection->State, USOCK_Open);
    auto* Player = Cast<APlayerController>(Connection->Actor);
    ASSERT_NE(Player, nullptr);
    // The link runs both ways: the connection's Actor is the controller, and the controller's
    // Player is the connection.
    EXPECT_EQ(Player->Player, Connection);

    // A repeated request spawns no second player.
    EXPECT_FALSE(Server.Net->SpawnPlayer(Connection, FString(u"Entry?Name=Bob")));
    // The count stays at 2 because the repeat is turned away before it gets to the level services.
    EXPECT_EQ(Spawner.Calls, 2);
    EXPECT_EQ(Connection->Actor, Player);

    // Nothing to spawn into without a connection.
    EXPECT_FALSE(Server.Net->SpawnPlayer(nullptr, FString(u"Entry")));
}

TEST_F(NetDriverSetupTest, TearingAConnectionDownIsAnnouncedFirstOnTheNetworkChannel)
{
    GameEventHub Hub;
    GGameEventHub = &Hub;
    // The listener subscribes before any connection exists, and its events wait in the channel
    // until they are popped.
    const int32_t Listener = Hub.GetChannel(NetEventChannel)->Subscribe();
    ASSERT_GE(Listener, 0);

    MakeSides();
    ASSERT_TRUE(Connect());
    UNetConnection* Connection = ServerToClient();
    ASSERT_NE(Connection, nullptr);
    int32_t Code = 0;
    EventPayloadRef Payload;
    // Empties the queue of whatever connecting announced. Without this the single Pop after the
    // close could return an older event.
    while (Hub.GetChannel(NetEventChannel)->Pop(Listener, Code, Payload))
    {
    }

    // The server closes the connection; its next dispatch tears it down,
    // and the player controller it drove no longer points at it.
    auto* Player = Cast<APlayerController>(ServerPlayer);
    ASSERT_NE(Player, nullptr);
    EXPECT_EQ(static_cast<UObject*>(Player->Player), static_cast<UObject*>(Connection));
    Connection->Close();
    Step();
    EXPECT_EQ(ServerToClient(), nullptr);
    EXPECT_EQ(Player->Player, nullptr);
    // One Pop and no search: the tear-down has to be the first event since the queue was emptied.
    ASSERT_TRUE(Hub.GetChannel(NetEventChannel)->Pop(Listener, Code, Payload));
    EXPECT_EQ(Code, NET_EVENT_CONNECTION_TEAR_DOWN);
    // The cast only borrows the object held by Payload, so it must be used before the loop below
    // pops into Payload again.
    auto* Reference = dynamic_cast<NetConnectionReference*>(Payload.Get());
    ASSERT_NE(Reference, nullptr);
    EXPECT_EQ(Reference->Connection, Connection); // compared, never followed: it is gone
    // Announced once.
    while (Hub.GetChannel(NetEventChannel)->Pop(Listener, Code, Payload))
        EXPECT_NE(Code, NET_EVENT_CONNECTION_TEAR_DOWN);
    Payload = EventPayloadRef();
    Hub.GetChannel(NetEventChannel)->Unsubscribe(Listener);
}

TEST_F(NetDriverSetupTest, AClientConnectionThatGoesLogsItsPlayerOutOfTheServersGame)
{
    MakeSides();
    ASSERT_TRUE(Connect());
    auto* Player = Cast<APlayerController>(ServerPlayer);
    ASSERT_NE(Player, nullptr);
    auto* Game = static_cast<AGameInfo*>(
        Server.Level->SpawnActorOfClass(AGameInfo::StaticClass(), FName(), FVector(), FRotator()));
    ASSERT_NE(Game, nullptr);
    // A game on the level info is what makes the tear-down log the player out; the next test
    // leaves it null and the controller survives.
    Server.Info->Game = Game;
    // Starting from 2 tells a count lowered by one, giving 1, from a count reset to 0.
    Game->PlayerCount = 2; // this player and another
    AActor* Pawn = Server.Level->SpawnActorOfClass(APawn::StaticClass(), FName(), FVector(), FRotator());
    ASSERT_NE(Pawn, nullptr);
    // The pawn is hooked to the controller by hand, so that the tear-down finds it and deletes it
    // along with the player.
    Player->Pawn = static_cast<APawn*>(Pawn);

    // The client vanished: the server closes its connection, and the next
    // dispatch tears it down with its player.
    ServerToClient()->Close();
    Step();
    EXPECT_EQ(ServerToClient(), nullptr);
    EXPECT_EQ(Game->PlayerCount, 1);
    // Both actors are read after their deletion, which relies on them being marked at this point
    // and not yet freed.
    EXPECT_TRUE(Player->IsBeingDeleted());
    EXPECT_TRUE(Pawn->IsBeingDeleted());
    EXPECT_EQ(Player->Player, nullptr); // never left pointing at the freed connection
    Server.Info->Game = nullptr;
}

TEST_F(NetDriverSetupTest, WithoutAGameTheGoneConnectionsPlayerIsOnlyUnhooked)
{
    MakeSides();
    ASSERT_TRUE(Connect());
    auto* Player = Cast<APlayerController>(ServerPlayer);
    ASSERT_NE(Player, nullptr);
    // Guards the premise of the test: with a game present the controller would be deleted and the
    // check below would fail for another reason.
    ASSERT_EQ(Server.Info->Game, nullptr);
    ServerToClient()->Close();
    Step();
    EXPECT_EQ(ServerToClient(), nullptr);
    EXPECT_FALSE(Player->IsBeingDeleted());
    EXPECT_EQ(Player->Player, nullptr);
}
