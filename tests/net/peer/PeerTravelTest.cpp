// Hosting and joining between two peer managers on 127.0.0.1: the greeting
// hands the client to the travel server, the join and pre-travel
// negotiations give both ends the same keys and the client the server's
// map, and the client then waits for the server to be ready.

#include "PeerTestSupport.h"

#include "../NetTestSupport.h"
#include "net/peer/PeerTravelGlue.h"

TEST_F(PeerManagers, AClientJoinsAHostThroughGreetingJoinAndPreTravel)
{
    B.Manager->HostServer(u"Depot_VS?Game=2", false);
    ASSERT_NE(B.Manager->GetTravelServer(), nullptr);
    // Travel mode locks the free slots until the server's map is up.
    B.Manager->OpenForJoiners();
    EXPECT_EQ(B.Slots.ReadyFlag.load(), 3);
    // The game's own LAN query is the four bytes "HGFE".
    ASSERT_EQ(B.Manager->LanPayloadLength, 4u);
    EXPECT_EQ(B.Manager->LanPayload[0], 0x48);

    A.Manager->JoinPort = B.Port;
    A.Manager->JoinServer(u"127.0.0.1?Name=Anna", false, u"Team=1");
    ASSERT_NE(A.Manager->GetTravelClient(), nullptr);
    NetPeer* Server = A.Manager->GetPool()->GetActiveHead();
    ASSERT_NE(Server, nullptr);
    EXPECT_EQ(Server->Role, NET_PEER_ROLE_SERVER);

    ASSERT_TRUE(PumpUntil([&] { return Server->State == NET_PEER_STATE_TRAVEL_CONNECTING; }, 2000));
    NetPeer* Client = B.Manager->GetPool()->GetActiveHead();
    ASSERT_NE(Client, nullptr);
    EXPECT_EQ(Client->Role, NET_PEER_ROLE_CLIENT);
    // The server's pre-travel stage marks its client as loading.
    EXPECT_EQ(Client->State, NET_PEER_STATE_TRAVEL_LOADING);
    EXPECT_NE(Server->Key1 | Server->Key2, 0u);
    EXPECT_EQ(Server->Key1, Client->Key1);
    EXPECT_EQ(Server->Key2, Client->Key2);
    EXPECT_EQ(std::u16string(*A.Manager->TravelURL), u"127.0.0.1/Depot_VS");
    const TravelInfo* Info = B.Manager->GetTravelServer()->FindTravelInfo(Client->Transport);
    ASSERT_NE(Info, nullptr);
    EXPECT_EQ(Info->Progress, 1);
    // The client waits on its server-ready heartbeat entry.
    HeartbeatEntry* Ready = A.Slots.FindEntry(B.Address(), 0);
    ASSERT_NE(Ready, nullptr);
    Ready->RemoteState = 3;
    ASSERT_TRUE(PumpUntil([&] { return Server->State == NET_PEER_STATE_TRAVEL_BINDING; }));
    EXPECT_EQ(A.Slots.FindEntry(B.Address(), 0), nullptr);

    // Joining the same host again keeps the client and its peer.
    A.Manager->JoinServer(u"127.0.0.1?Name=Anna", true, nullptr);
    EXPECT_EQ(A.Manager->GetPool()->GetActiveHead(), Server);
    EXPECT_EQ(Server->State, NET_PEER_STATE_IN_SESSION);
}

TEST_F(PeerManagers, HostingTwiceKeepsTheTravelServerAndARefusedNegotiationLosesThePeer)
{
    B.Manager->HostServer(u"Depot_VS", false);
    UTravelServer* First = B.Manager->GetTravelServer();
    B.Manager->HostServer(u"Entry_VS?Listen", true);
    EXPECT_EQ(B.Manager->GetTravelServer(), First);
    EXPECT_EQ(std::u16string(*First->GetTravelURL()), u"Entry_VS");
    B.Manager->OpenForJoiners();

    // A member greets the host, then sends a negotiation text the travel
    // server does not take: the peer is lost.
    NetPeer* ToB = A.Manager->ConnectToAddress(B.Address(), NET_PEER_ROLE_MEMBER, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return ToB->State == NET_PEER_STATE_JOINED; }));
    const char Junk[] = "NOT A STAGE";
    NetPacket* Packet = NetPacket::Create(Junk, sizeof(Junk), NET_PACKET_FLAG_RELIABLE);
    ASSERT_EQ(ToB->Transport->Send(0, Packet), 0);
    ASSERT_TRUE(PumpUntil([&] { return B.Manager->GetPool()->GetActiveCount() == 0; }));
}
