// Travel negotiations between two transport hosts on 127.0.0.1: the join,
// pre-travel and post-travel dialogues end to end, refusals with their
// reasons, time-outs on the caller's clock, and the per-peer order of types.

#include "../NetTestSupport.h"
#include "TravelTestSupport.h"

#include "net/transport/TransportHost.h"
#include "net/travel/TravelObjects.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>

namespace
{

class TravelLink : public ::testing::Test
{
protected:
    FFakePeerLayer ServerPeers;
    FFakePeerLayer ClientPeers;
    TransportHost* ServerHost = nullptr;
    TransportHost* ClientHost = nullptr;
    TransportPeer* ToServer = nullptr;   // on the client
    TransportPeer* FromClient = nullptr; // on the server
    std::unique_ptr<UTravelServer> Server;
    std::unique_ptr<UTravelClient> Client;
    // The negotiations' clock, in seconds: moved by hand.
    float Now = 100.0f;
    std::vector<std::string> ClientReceived;
    std::vector<std::string> QueryReplies;

    void SetUp() override
    {
        ServerHost = TransportHost::Create(nullptr, 4, 0, 0, false, false, 0);
        ClientHost = TransportHost::Create(nullptr, 1, 0, 0, false, false, 0);
        ASSERT_NE(ServerHost, nullptr);
        ASSERT_NE(ClientHost, nullptr);
        ToServer = ClientHost->Connect(LoopbackTransport(ServerHost->GetBoundPort()), 3, 0, 0);
        ASSERT_NE(ToServer, nullptr);
        Server = std::make_unique<UTravelServer>(ServerHost, &ServerPeers);
        Client = std::make_unique<UTravelClient>(ClientHost, &ClientPeers);
        Client->SetServerPeer(ToServer);
        Server->SetTravelURL(u"Entry_VS.mgx?Game=2");
        ASSERT_TRUE(PumpUntil([&] { return FromClient && ToServer->State == TRANSPORT_PEER_STATE_CONNECTED; }));
    }
    void TearDown() override
    {
        Client.reset();
        Server.reset();
        TransportHost::Destroy(ClientHost);
        TransportHost::Destroy(ServerHost);
    }

    // Services both hosts once, as the peer manager would: a connect on the
    // server is the travel server's Tick, received messages go to the
    // negotiations.
    void Pump()
    {
        TransportEvent Event;
        while (ServerHost->Service(&Event, 1, false, 0) > 0)
        {
            if (Event.Type == TRANSPORT_EVENT_CONNECT)
            {
                FromClient = Event.Peer;
                Server->Tick(FromClient);
            }
            else if (Event.Type == TRANSPORT_EVENT_RECEIVE)
                Server->ReceiveNegociation(Now, Event.Peer, Event.ChannelID, Event.Packet);
            else if (Event.Type == TRANSPORT_EVENT_QUERY)
                Server->CallbackQueryNotify(Event.Address.Host, Event.Address.Port, Event.Packet);
            if (Event.Packet)
                NetPacket::Destroy(Event.Packet);
        }
        while (ClientHost->Service(&Event, 1, false, 0) > 0)
        {
            if (Event.Type == TRANSPORT_EVENT_QUERY_REPLY && Event.Packet)
                QueryReplies.push_back(
                    std::string(reinterpret_cast<const char*>(Event.Packet->Data()), Event.Packet->DataLength));
            if (Event.Type == TRANSPORT_EVENT_RECEIVE)
            {
                ClientReceived.push_back(std::string(
                    StageMessageText(reinterpret_cast<const char*>(Event.Packet->Data()), Event.Packet->DataLength)));
                Client->ReceiveNegociation(Event.Packet);
            }
            if (Event.Packet)
                NetPacket::Destroy(Event.Packet);
        }
    }
    template <class F>
    bool PumpUntil(F Done)
    {
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!Done() && std::chrono::steady_clock::now() < Deadline)
            Pump();
        return Done();
    }
    // Starts a negotiation on the client and pumps until it ends.
    bool Negotiate(uint8_t Type)
    {
        if (!Client->StartCustomNegociation(Type, Now))
            return false;
        PumpUntil([&] { return !Client->GetNego().IsRunning(); });
        return Client->GetLastSuccessType() == Type;
    }
    // Sends a raw text (with its zero) from the client on a channel.
    void SendRaw(uint8_t Channel, const std::string& Text)
    {
        ASSERT_GE(SendData(ToServer, Channel, Text.c_str(), uint32_t(Text.size() + 1)), 0);
    }
};

TEST_F(TravelLink, AClientJoinsTravelsAndIsSpawnedThroughTheThreeNegotiationsInTurn)
{
    // The server's own free port names it in the URLs, as a real join would.
    const uint16_t Port = ServerHost->GetBoundPort();
    const std::string Host = "127.0.0.1:" + std::to_string(Port);
    const std::u16string Host16(Host.begin(), Host.end());
    Client->SetTravelURL((Host16 + u"/Depot_VS?Name=Bob").c_str(), Port);

    // Join: versions, the proof, and the two keys both ends now share.
    ASSERT_TRUE(Negotiate(TRAVEL_NEGO_JOIN));
    ASSERT_EQ(ClientReceived, (std::vector<std::string>{
                                  "JOIN_HELLO OK",
                                  "JOIN_CHALLENGE KEY1=" + std::to_string(int32_t(ServerPeers.Keys[FromClient].first)) +
                                      " KEY2=" + std::to_string(int32_t(ServerPeers.Keys[FromClient].second))}));
    ASSERT_EQ(ClientPeers.Keys.count(ToServer), 1u);
    EXPECT_EQ(ClientPeers.Keys[ToServer], ServerPeers.Keys[FromClient]);
    EXPECT_NE(ServerPeers.Keys[FromClient].first, 0u);
    const TravelInfo* Info = Server->FindTravelInfo(FromClient);
    ASSERT_NE(Info, nullptr);
    EXPECT_EQ(Info->Progress, 0);
    EXPECT_EQ(Info->Accept, 1);
    // The pre-travel negotiation waits for the server's map change, however long.
    Server->CheckTimeouts(Now + 600.0f);
    EXPECT_EQ(ServerPeers.LastState(FromClient), 0u);

    // Pre-travel: the map name, the peer loading on the server.
    Now += 1.0f;
    ASSERT_TRUE(Negotiate(TRAVEL_NEGO_PRE_TRAVEL));
    EXPECT_EQ(ClientReceived.back(), "TRAVEL_URL MAP_NAME=Entry_VS.mgx");
    EXPECT_EQ(ServerPeers.LastState(FromClient), NET_PEER_STATE_TRAVEL_LOADING);
    EXPECT_EQ(std::u16string(*Client->GetTravelURL()), Host16 + u"/Depot_VS/Entry_VS.mgx?Name=Bob");
    EXPECT_EQ(std::u16string(*Client->GetHostPart()), Host16);
    EXPECT_EQ(Info->Progress, 1);
    EXPECT_EQ(Info->Accept, 2);

    // Post-travel: keys and package signature; the server spawns the player
    // with the options the client joined with.
    Now += 10.0f;
    ASSERT_TRUE(Negotiate(TRAVEL_NEGO_POST_TRAVEL));
    EXPECT_EQ(ServerPeers.Spawned, (std::vector<std::string>{Host + "?Name=Bob"}));
    EXPECT_EQ(Info->Progress, 2);
    EXPECT_EQ(Info->Accept, 1);
    EXPECT_TRUE(ServerPeers.Lost.empty());
    EXPECT_EQ(Client->GetRefusal(), TRAVEL_REFUSAL_NONE);

    // The same negotiation twice in a row is refused; the next map's pre-travel is not.
    EXPECT_FALSE(Client->StartCustomNegociation(TRAVEL_NEGO_POST_TRAVEL, Now));
    EXPECT_TRUE(Negotiate(TRAVEL_NEGO_PRE_TRAVEL));
}

TEST_F(TravelLink, TheServerAnswersAQueryWithItsTravelUrl)
{
    const char Ask[] = "URL?";
    ASSERT_EQ(
        TransportHost::BroadcastQuery(ClientHost, ServerHost->GetBoundPort(), NetPacket::Create(Ask, sizeof(Ask), 0)),
        0);
    ASSERT_TRUE(PumpUntil([&] { return !QueryReplies.empty(); }));
    // The text and its zero.
    EXPECT_EQ(QueryReplies[0], std::string("Entry_VS.mgx", 13));
}

TEST_F(TravelLink, AWrongVersionOrAFullServerIsRefusedWithAReasonAndThePeerEnds)
{
    // A hello with another engine version: the refusal, the peer ended.
    SendRaw(0, "JOIN_HELLO NETVER=2000 ENGVER=2111");
    ASSERT_TRUE(PumpUntil([&] { return !ClientReceived.empty(); }));
    EXPECT_EQ(ClientReceived, (std::vector<std::string>{"JOIN_HELLO NOK"}));
    EXPECT_EQ(ServerPeers.LastState(FromClient), NET_PEER_STATE_LOST);

    // The client that receives the hello's refusal reports the version.
    ASSERT_TRUE(Client->StartCustomNegociation(TRAVEL_NEGO_JOIN, Now));
    const char Refusal[] = "JOIN_HELLO NOK";
    Client->ReceiveNegociation(Refusal, sizeof(Refusal));
    EXPECT_FALSE(Client->GetNego().IsRunning());
    EXPECT_EQ(Client->GetLastSuccessType(), -1);
    EXPECT_EQ(Client->GetRefusal(), TRAVEL_REFUSAL_VERSION);
    EXPECT_EQ(ClientPeers.LastState(ToServer), NET_PEER_STATE_LOST);
    EXPECT_NE(std::u16string(TravelRefusalText(Client->GetRefusal())).find(u"version"), std::u16string::npos);
}

TEST_F(TravelLink, AMalformedAnswerEndsTheJoinAsBrokenNotAsARefusal)
{
    const std::string Answers[] = {
        std::string("JOIN_HELLO garbage", 19),
        std::string("JOIN_HELLO OKAY", 16),
    };
    for (const std::string& Answer : Answers)
    {
        ClientPeers.States.clear();
        ASSERT_TRUE(Client->StartCustomNegociation(TRAVEL_NEGO_JOIN, Now)) << Answer;
        Client->ReceiveNegociation(Answer.data(), uint32_t(Answer.size()));
        EXPECT_FALSE(Client->GetNego().IsRunning()) << Answer;
        EXPECT_EQ(Client->GetRefusal(), TRAVEL_REFUSAL_PROTOCOL) << Answer;
        EXPECT_EQ(ClientPeers.LastState(ToServer), NET_PEER_STATE_LOST) << Answer;
    }
    // A foreign text is not this stage's: the join goes on.
    ASSERT_TRUE(Client->StartCustomNegociation(TRAVEL_NEGO_JOIN, Now));
    const char Foreign[] = "JOIN_HELLOX OK";
    Client->ReceiveNegociation(Foreign, sizeof(Foreign));
    EXPECT_TRUE(Client->GetNego().IsRunning());
}

TEST_F(TravelLink, AFullServerRefusesTheJoinChallenge)
{
    ServerPeers.RoomForPlayers = false;
    ASSERT_TRUE(Client->StartCustomNegociation(TRAVEL_NEGO_JOIN, Now));
    PumpUntil([&] { return !Client->GetNego().IsRunning(); });
    EXPECT_EQ(ClientReceived.back(), "JOIN_CHALLENGE NOK");
    EXPECT_EQ(Client->GetRefusal(), TRAVEL_REFUSAL_JOIN);
    EXPECT_EQ(Client->GetLastSuccessType(), -1);
    EXPECT_EQ(ServerPeers.LastState(FromClient), NET_PEER_STATE_LOST);
    EXPECT_NE(std::u16string(TravelRefusalText(TRAVEL_REFUSAL_JOIN)).find(u"full"), std::u16string::npos);
}

TEST_F(TravelLink, APostTravelWithAnotherPackageSignatureIsRefused)
{
    ASSERT_TRUE(Negotiate(TRAVEL_NEGO_JOIN));
    ASSERT_TRUE(Negotiate(TRAVEL_NEGO_PRE_TRAVEL));
    ClientPeers.Signature = ServerPeers.Signature + 1;
    EXPECT_FALSE(Negotiate(TRAVEL_NEGO_POST_TRAVEL));
    EXPECT_EQ(ClientReceived.back(), "POST_TRAVEL NOK");
    EXPECT_EQ(Client->GetRefusal(), TRAVEL_REFUSAL_SPAWN);
    EXPECT_TRUE(ServerPeers.Spawned.empty());
    EXPECT_EQ(ServerPeers.LastState(FromClient), NET_PEER_STATE_LOST);
}

TEST_F(TravelLink, NegotiationsTimeOutOnTheCallersClock)
{
    // The server: a join under way times out after 5 seconds of silence.
    SendRaw(0, "JOIN_HELLO NETVER=2000 ENGVER=2110");
    ASSERT_TRUE(PumpUntil([&] { return Server->FindNego(FromClient) && Server->FindNego(FromClient)->IsRunning(); }));
    Server->CheckTimeouts(Now + 4.9f);
    EXPECT_TRUE(Server->FindNego(FromClient)->IsRunning());
    Server->CheckTimeouts(Now + 5.0f);
    EXPECT_FALSE(Server->FindNego(FromClient)->IsRunning());
    EXPECT_EQ(ServerPeers.LastState(FromClient), NET_PEER_STATE_LOST);
    EXPECT_EQ(Server->FindTravelInfo(FromClient)->Accept, -1);

    // The client: 5 seconds for a join that gets no answer.
    ASSERT_TRUE(Client->StartCustomNegociation(TRAVEL_NEGO_JOIN, Now));
    EXPECT_FALSE(Client->StartNegociation(TRAVEL_NEGO_JOIN, Now)); // one at a time
    Client->CheckTimeouts(Now + 4.9f);
    EXPECT_TRUE(Client->GetNego().IsRunning());
    Client->CheckTimeouts(Now + 5.0f);
    EXPECT_FALSE(Client->GetNego().IsRunning());
    EXPECT_EQ(Client->GetRefusal(), TRAVEL_REFUSAL_TIMEOUT);
    EXPECT_EQ(Client->GetLastSuccessType(), -1);
    EXPECT_EQ(ClientPeers.LastState(ToServer), NET_PEER_STATE_LOST);
}

TEST_F(TravelLink, APostTravelNegotiationWaitsTwentySecondsForTheClient)
{
    ASSERT_TRUE(Negotiate(TRAVEL_NEGO_JOIN));
    ASSERT_TRUE(Negotiate(TRAVEL_NEGO_PRE_TRAVEL));
    const CNego* Armed = Server->FindNego(FromClient);
    ASSERT_TRUE(Armed && Armed->IsRunning());
    EXPECT_EQ(Armed->Type, TRAVEL_NEGO_POST_TRAVEL);
    Server->CheckTimeouts(Now + 19.9f);
    EXPECT_TRUE(Server->FindNego(FromClient)->IsRunning());
    Server->CheckTimeouts(Now + 20.0f);
    EXPECT_FALSE(Server->FindNego(FromClient)->IsRunning());
    EXPECT_EQ(ServerPeers.LastState(FromClient), NET_PEER_STATE_LOST);
}

TEST_F(TravelLink, APeerRunsOnlyTheTypeItIsAllowedNext)
{
    // Before the join, a pre-travel challenge is refused (result 4) and nothing runs.
    EXPECT_EQ(Server->ReceiveNegociation(Now, FromClient, TRAVEL_NEGO_PRE_TRAVEL, "TRAVEL_URL GIVE_ME_MAP_NAME", 28),
              EResult_Failure);
    ASSERT_TRUE(Negotiate(TRAVEL_NEGO_JOIN));
    // After it, a second join challenge is refused.
    const char Hello[] = "JOIN_HELLO NETVER=2000 ENGVER=2110";
    EXPECT_EQ(Server->ReceiveNegociation(Now, FromClient, TRAVEL_NEGO_JOIN, Hello, sizeof(Hello)), EResult_Failure);
    // Travel mode: joined peers stay and may pre-travel; once all did, AllTravelled.
    Server->EnterTravelMode(true);
    EXPECT_TRUE(ServerPeers.Lost.empty());
    EXPECT_EQ(ServerPeers.LastState(FromClient), 0u);
    EXPECT_EQ(Server->FindTravelInfo(FromClient)->Accept, 1);
    EXPECT_FALSE(Server->AllTravelled());
    ASSERT_TRUE(Negotiate(TRAVEL_NEGO_PRE_TRAVEL));
    EXPECT_TRUE(Server->AllTravelled());
    // Every free slot was locked for the travel, and is free again after.
    EXPECT_EQ(ServerHost->LockFreePeer(0, 0, TRANSPORT_PEER_STATE_LOCKED), nullptr);
    Server->BlockTravel(true);
    EXPECT_NE(ServerHost->LockFreePeer(0, 0, TRANSPORT_PEER_STATE_LOCKED), nullptr);
}

} // namespace
