// A lost peer closes the game connection that carries its session keys and
// tells the listeners which one (events 11 and 12), whether it was lost by
// a time-out, by the connection's own closing or by a dead address.

#include "../NetTestSupport.h"
#include "../ReplicationTestSupport.h"

#include "engine/GameEventHub.h"
#include "net/NetConnection.h"
#include "net/peer/NetEvents.h"
#include "net/peer/NetPeerManager.h"
#include "net/peer/PeerManagerServices.h"
#include "platform/win32/Clock.h"

#include <memory>

class PeerLostConnection : public ReplicationTest
{
protected:
    GameEventHub Hub;
    int32_t Listener = -1;
    std::unique_ptr<NetPeerManager> Manager;

    void SetUp() override
    {
        ReplicationTest::SetUp();
        MakeSides();
        ASSERT_TRUE(Connect());
        Manager = std::make_unique<NetPeerManager>();
        Manager->SetEventHub(&Hub);
        Listener = Hub.GetChannel(NetEventChannel)->Subscribe();
        ASSERT_TRUE(Manager->StartOwnTransport(LoopbackTransport(0)));
    }
    void TearDown() override
    {
        Manager.reset();
        ReplicationTest::TearDown();
    }
    // A peer of the manager (the fixture's by default) with the connection's keys.
    NetPeer* PeerWithKeys(uint32_t Role, NetPeerManager* On = nullptr)
    {
        NetPeer* Peer = (On ? On : Manager.get())->TakePeer();
        Peer->Role = Role;
        Peer->SetupHandlers();
        Peer->Key1 = Key1;
        Peer->Key2 = Key2;
        Peer->SetState(NET_PEER_STATE_IN_SESSION);
        return Peer;
    }
    // The connection of the first event with that code, or null.
    UNetConnection* ConnectionOf(int32_t Code)
    {
        int32_t Got = 0;
        EventPayloadRef Payload;
        while (Hub.GetChannel(NetEventChannel)->Pop(Listener, Got, Payload))
            if (Got == Code)
                if (auto* Reference = dynamic_cast<NetConnectionReference*>(Payload.Get()))
                    return Reference->Connection;
        return nullptr;
    }
};

TEST_F(PeerLostConnection, AClientPeerThatTimesOutClosesItsClientConnection)
{
    plat::ManualClock Clock{2'000'000'000'000};
    plat::SetClock(&Clock);
    Manager->SetNetDriver(Server.Driver);
    NetPeer* Peer = PeerWithKeys(NET_PEER_ROLE_CLIENT);
    NetPeer* Other = Manager->TakePeer();
    Other->Role = NET_PEER_ROLE_CLIENT;
    Other->SetupHandlers();
    Other->Key1 = Key1 + 1;
    Other->Key2 = Key2;
    Other->SetState(NET_PEER_STATE_JOINED);

    Clock.Advance(21'000'000'000);
    Manager->TickTimers();
    plat::ResetClock();
    EXPECT_EQ(Manager->GetPool()->GetActiveCount(), 1u);
    EXPECT_EQ(Manager->GetPool()->GetActiveHead(), Other);
    EXPECT_EQ(Peer->Role, NET_PEER_ROLE_NONE);
    EXPECT_EQ(ConnectionOf(NET_EVENT_CLIENT_CONNECTION_LOST), ServerToClient());
    EXPECT_EQ(ServerToClient()->State, USOCK_Closed);
}

TEST_F(PeerLostConnection, TheServerPeerOfAClientReportsTheServerConnection)
{
    Manager->SetNetDriver(Client.Driver);
    NetPeer* Peer = PeerWithKeys(NET_PEER_ROLE_SERVER);
    Manager->NotifyPeerLost(Peer);
    EXPECT_EQ(ConnectionOf(NET_EVENT_SERVER_CONNECTION_LOST), ClientToServer());
    EXPECT_EQ(ClientToServer()->State, USOCK_Closed);
    EXPECT_EQ(Manager->GetPool()->GetActiveCount(), 0u);
}

TEST_F(PeerLostConnection, AClosingConnectionReleasesItsPeerAndPeersWithoutKeysCloseNothing)
{
    Manager->SetNetDriver(Server.Driver);
    NetPeer* Keyless = Manager->TakePeer();
    Keyless->Role = NET_PEER_ROLE_INCOMING;
    Keyless->SetupHandlers();
    Manager->NotifyPeerLost(Keyless);
    EXPECT_EQ(ConnectionOf(NET_EVENT_CLIENT_CONNECTION_LOST), nullptr);
    EXPECT_NE(ServerToClient()->State, USOCK_Closed);

    PeerWithKeys(NET_PEER_ROLE_CLIENT);
    UNetConnection* Connection = ServerToClient();
    Manager->NotifyConnectionClosed(Connection);
    EXPECT_EQ(ConnectionOf(NET_EVENT_CLIENT_CONNECTION_LOST), Connection);
    EXPECT_EQ(Manager->GetPool()->GetActiveCount(), 0u);
}

TEST_F(PeerLostConnection, AConnectionReportedLostIsNotReportedAgainWhenItIsTornDown)
{
    Manager->SetNetDriver(Server.Driver);
    UNetConnection* Connection = ServerToClient();
    Manager->NotifyPeerLost(PeerWithKeys(NET_PEER_ROLE_CLIENT));
    EXPECT_EQ(ConnectionOf(NET_EVENT_CLIENT_CONNECTION_LOST), Connection);
    // The driver's tear-down of the closed connection follows.
    Manager->NotifyConnectionClosed(Connection);
    EXPECT_EQ(ConnectionOf(NET_EVENT_CLIENT_CONNECTION_LOST), nullptr);

    // A later connection (here the same object, closed by itself) is
    // reported once again: nothing of the first report is kept.
    Connection->State = USOCK_Open;
    Manager->NotifyConnectionClosed(Connection);
    EXPECT_EQ(ConnectionOf(NET_EVENT_CLIENT_CONNECTION_LOST), Connection);
}
// The server closes game connections for travel: all of them before it
// loads its next map, or one client's when that client asks for the map
// again. The peers follow the travel and only lose their game connection.
// A closing connection tells the program's own manager.
class PeerClosedForTravel : public PeerLostConnection, public ::testing::WithParamInterface<bool>
{
};

TEST_P(PeerClosedForTravel, KeepsTheTravellingPeer)
{
    const bool OnlyThePeer = GetParam();
    ASSERT_TRUE(CreatePeerManager(nullptr));
    NetPeerManager* Program = GetPeerManager();
    Program->SetEventHub(&Hub);
    ASSERT_TRUE(Program->StartOwnTransport(LoopbackTransport(0)));
    Program->SetNetDriver(Server.Driver);
    NetPeer* Peer = PeerWithKeys(NET_PEER_ROLE_CLIENT, Program);
    UNetConnection* Connection = ServerToClient();
    Peer->GameConnection = Connection;
    Peer->Address = Client.Port->Address().sin_addr.s_addr;
    Peer->Port = ntohs(Client.Port->Address().sin_port);
    FNetDriver* Driver = FNetDriver::Of(Server.Driver);
    Driver->ExpectedPeers.clear();

    if (OnlyThePeer)
        Program->CloseGameConnectionForTravel(Peer);
    else
        Program->CloseGameConnectionsForTravel();
    EXPECT_EQ(ConnectionOf(NET_EVENT_CLIENT_CONNECTION_LOST), Connection);
    EXPECT_EQ(Server.Driver->ClientConnections.Num(), 0);
    EXPECT_EQ(Program->GetPool()->GetActiveCount(), 1u);
    EXPECT_EQ(Peer->Role, NET_PEER_ROLE_CLIENT);
    EXPECT_EQ(Peer->State, NET_PEER_STATE_IN_SESSION);
    EXPECT_EQ(Peer->GameConnection, nullptr);
    // The connection's player in the level no longer names the freed connection.
    EXPECT_EQ(Cast<APlayerController>(ServerPlayer)->Player, nullptr);
    if (OnlyThePeer)
    {
        // Its next "INIT CONN" with the same keys is taken.
        ASSERT_EQ(Driver->ExpectedPeers.size(), 1u);
        EXPECT_EQ(Driver->ExpectedPeers[0].Key1, Key1);
        EXPECT_EQ(Driver->ExpectedPeers[0].Key2, Key2);
    }

    // Any other closing still releases the peer of the keys.
    Program->SetNetDriver(Client.Driver);
    FNetConnection::Of(ClientToServer())->Shutdown();
    EXPECT_EQ(Program->GetPool()->GetActiveCount(), 0u);
    DestroyPeerManager();
}

INSTANTIATE_TEST_SUITE_P(AllOrOne, PeerClosedForTravel, ::testing::Bool());
