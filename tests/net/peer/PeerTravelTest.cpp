// Hosting and joining between two peer managers on 127.0.0.1: the greeting
// hands the client to the travel server, the join and pre-travel
// negotiations give both ends the same keys and the client the server's
// map, and the client then waits for the server to be ready.

#include "PeerTestSupport.h"

#include "../NetTestSupport.h"
#include "core/LogOutput.h"
#include "net/peer/PeerTravelGlue.h"
#include "platform/win32/TextConvert.h"

#include <string>
#include <vector>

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
    EXPECT_EQ(std::u16string(*A.Manager->TravelURL), u"127.0.0.1/Depot_VS?Name=Anna?Team=1");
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

TEST_F(PeerManagers, AJoinedClientFollowsTheServerToItsNextMapWhenItsMapIsNotReady)
{
    B.Manager->HostServer(u"Depot_VS", false);
    B.Manager->OpenForJoiners();
    A.Manager->JoinPort = B.Port;
    A.Manager->JoinServer(u"127.0.0.1?Name=Anna", false, u"Team=1");
    NetPeer* Server = A.Manager->GetPool()->GetActiveHead();
    ASSERT_TRUE(PumpUntil([&] { return Server->State == NET_PEER_STATE_TRAVEL_CONNECTING; }, 2000));
    NetPeer* Client = B.Manager->GetPool()->GetActiveHead();
    UTravelServer* Travel = B.Manager->GetTravelServer();
    UTravelClient* Traveller = A.Manager->GetTravelClient();

    // Both ends as after the post-travel negotiation and the bind (no game
    // connection here): joined, the client's last negotiation the post-travel.
    CNego PostTravel;
    PostTravel.Type = TRAVEL_NEGO_POST_TRAVEL;
    Travel->RemovePeer(Client->Transport); // the armed post-travel, finished
    Travel->CallbackNegoSuccessEvent(Client->Transport, PostTravel, nullptr);
    Traveller->CallbackNegoSuccessEvent(Server->Transport, PostTravel, nullptr);
    A.Slots.FreeEntry(B.Address(), 0);
    Client->SetState(NET_PEER_STATE_JOINED);
    Server->SetState(NET_PEER_STATE_JOINED);
    Pump(5);
    // The joined client watches the server's ready flag; no reply yet, or a
    // ready one, keeps it where it is.
    HeartbeatEntry* Ready = A.Slots.FindEntry(B.Address(), 0);
    ASSERT_NE(Ready, nullptr);
    EXPECT_EQ(Server->State, NET_PEER_STATE_JOINED);
    Ready->LastReply = HeartbeatNow();
    Ready->RemoteState = 3;
    Pump(5);
    EXPECT_EQ(Server->State, NET_PEER_STATE_JOINED);
    EXPECT_EQ(Client->State, NET_PEER_STATE_JOINED);

    // The server changes map: its flag goes down, its peers back to
    // negotiating; the last map's progress binds nothing.
    B.Manager->HostServer(u"Yard_VS?Listen", true);
    EXPECT_EQ(B.Slots.ReadyFlag.load(), 1);
    EXPECT_EQ(Client->State, NET_PEER_STATE_IN_SESSION);
    EXPECT_FALSE(Travel->AllTravelled());
    Pump(5);
    EXPECT_EQ(Client->State, NET_PEER_STATE_IN_SESSION);

    // The client hears "not ready": it asks for the new map (pre-travel),
    // loads it and waits for the server's map to be up.
    Ready->RemoteState = 1;
    ASSERT_TRUE(PumpUntil([&] { return Server->State == NET_PEER_STATE_TRAVEL_CONNECTING; }, 2000));
    EXPECT_EQ(std::u16string(*A.Manager->TravelURL), u"127.0.0.1/Yard_VS?Name=Anna?Team=1");
    EXPECT_EQ(Client->State, NET_PEER_STATE_TRAVEL_LOADING);
    EXPECT_EQ(Travel->FindTravelInfo(Client->Transport)->Progress, 1);
    EXPECT_TRUE(Travel->AllTravelled());
    // A fresh ready entry: the old "not ready" reply does not count.
    HeartbeatEntry* Again = A.Slots.FindEntry(B.Address(), 0);
    ASSERT_NE(Again, nullptr);
    EXPECT_LT(Again->LastReply, 0.0);
    EXPECT_EQ(Server->Key1, Client->Key1);
}

// B hosts Depot_VS; A joins it and takes the map: A waits for B's map to
// be ready (state 8), B for A's post-travel. Returns A's server peer.
class TravellingPeers : public PeerManagers
{
protected:
    NetPeer* JoinAndTakeTheMap(const char16_t* URL)
    {
        B.Manager->HostServer(u"Depot_VS", false);
        B.Manager->OpenForJoiners();
        A.Manager->JoinPort = B.Port;
        A.Manager->JoinServer(URL, false, nullptr);
        NetPeer* Server = A.Manager->GetPool()->GetActiveHead();
        if (!Server || !PumpUntil([&] { return Server->State == NET_PEER_STATE_TRAVEL_CONNECTING; }, 2000))
            return nullptr;
        return Server;
    }
};

TEST_F(TravellingPeers, TheServerEndsAClientWhoseNegotiationRanOutOfTime)
{
    NetPeer* Server = JoinAndTakeTheMap(u"127.0.0.1");
    ASSERT_NE(Server, nullptr);
    NetPeer* Client = B.Manager->GetPool()->GetActiveHead();
    ASSERT_NE(Client, nullptr);
    TransportPeer* Transport = Client->Transport;
    // After the pre-travel the server waits for the post-travel, which has
    // twenty seconds; the client never gets its map ready here.
    const CNego* PostTravel = B.Manager->GetTravelServer()->FindNego(Client->Transport);
    ASSERT_NE(PostTravel, nullptr);
    EXPECT_EQ(PostTravel->Type, TRAVEL_NEGO_POST_TRAVEL);
    AdvanceSeconds(19.0);
    Pump(5);
    EXPECT_EQ(B.Manager->GetPool()->GetActiveCount(), 1u) << "ended before its time";
    AdvanceSeconds(1.5);
    ASSERT_TRUE(PumpUntil([&] { return B.Manager->GetPool()->GetActiveCount() == 0; }));
    // The travel server forgot the peer's progress: it must join anew.
    const TravelInfo* Info = B.Manager->GetTravelServer()->FindTravelInfo(Transport);
    ASSERT_NE(Info, nullptr);
    EXPECT_EQ(Info->Progress, -1);
    EXPECT_EQ(Info->Accept, -1);
}

namespace
{
// Keeps the log's lines while installed.
class FLogCapture final : public FLogOutput
{
public:
    FLogCapture() : Previous(GLogOutput) { GLogOutput = this; }
    ~FLogCapture() override { GLogOutput = Previous; }
    void WriteWithPrefix(const char16_t*, const char16_t* Text) override { Lines.push_back(Text ? Text : u""); }
    void WriteEvent(const char16_t* Text, FName) override { Lines.push_back(Text ? Text : u""); }
    bool Has(const std::u16string& Part) const
    {
        for (const std::u16string& Line : Lines)
            if (Line.find(Part) != std::u16string::npos)
                return true;
        return false;
    }

    std::vector<std::u16string> Lines;

private:
    FLogOutput* Previous;
};
} // namespace

TEST_F(PeerManagers, AJoinBeyondTheClientLimitIsRefusedAndThePlayerToldWhy)
{
    FLogCapture Log;
    FPeerSide C;
    ASSERT_TRUE(C.Start(u"Cleo", 0x9999));
    B.Manager->MaxClients = 1;
    B.Manager->HostServer(u"Depot_VS", false);
    B.Manager->OpenForJoiners();
    A.Manager->JoinPort = B.Port;
    C.Manager->JoinPort = B.Port;

    A.Manager->JoinServer(u"127.0.0.1", false, nullptr);
    NetPeer* FromA = A.Manager->GetPool()->GetActiveHead();
    ASSERT_TRUE(PumpUntil([&] { return FromA->State == NET_PEER_STATE_TRAVEL_CONNECTING; }, 2000));

    C.Manager->JoinServer(u"127.0.0.1", false, nullptr);
    auto Both = [&]
    {
        C.Manager->Tick(nullptr);
        return C.Manager->GetPool()->GetActiveCount() == 0;
    };
    ASSERT_TRUE(PumpUntil(Both, 2000));
    EXPECT_EQ(C.Manager->GetTravelClient(), nullptr);
    EXPECT_TRUE(Log.Has(u"Can't join '127.0.0.1': ")) << "no reason given";
    EXPECT_TRUE(Log.Has(TravelRefusalText(TRAVEL_REFUSAL_JOIN))) << [&]
    {
        std::string All;
        for (const std::u16string& Line : Log.Lines)
            All += plat::ToUtf8(Line) + "\n";
        return All;
    }();
    // The first client is not disturbed.
    EXPECT_EQ(FromA->State, NET_PEER_STATE_TRAVEL_CONNECTING);
    C.Manager.reset();
}

TEST_F(TravellingPeers, AClientOnItsWayWhenTheServerChangesMapIsToldAndJoinsTheNewMap)
{
    FLogCapture Log;
    // The client took the first map and waits for the server to be ready.
    NetPeer* Server = JoinAndTakeTheMap(u"127.0.0.1?Name=Anna");
    ASSERT_NE(Server, nullptr);
    // The options the client joined with stay with the map it travels to.
    ASSERT_EQ(std::u16string(*A.Manager->TravelURL), u"127.0.0.1/Depot_VS?Name=Anna");

    // The server changes map twice before its next map is up: the client,
    // on its way to the first, is dropped (its post-travel can't follow).
    B.Manager->HostServer(u"Yard_VS", true);
    B.Manager->HostServer(u"Dam_VS?Listen", true);
    EXPECT_EQ(std::u16string(*B.Manager->GetTravelServer()->GetTravelURL()), u"Dam_VS");
    ASSERT_TRUE(PumpUntil([&] { return Log.Has(u"joining 127.0.0.1?Name=Anna again"); }, 4000));
    EXPECT_TRUE(Log.Has(std::u16string(u"Can't join '127.0.0.1': ") + TravelRefusalText(TRAVEL_REFUSAL_ABORTED)));
    EXPECT_EQ(A.Manager->RejoinsLeft, NetPeerManager::MaxRejoins - 1);

    // The new map is up: the client's join goes through to it.
    B.Manager->OpenForJoiners();
    auto Waiting = [&]
    {
        NetPeer* Again = A.Manager->GetPool()->GetActiveHead();
        return Again && Again->State == NET_PEER_STATE_TRAVEL_CONNECTING;
    };
    for (int Round = 0; Round < 40 && !Waiting(); ++Round)
    {
        AdvanceSeconds(0.25); // the transport resends the refused connect
        PumpUntil(Waiting, 200);
    }
    ASSERT_TRUE(Waiting());
    EXPECT_EQ(std::u16string(*A.Manager->TravelURL), u"127.0.0.1/Dam_VS?Name=Anna");
    EXPECT_EQ(B.Manager->GetPool()->GetActiveCount(), 1u);
}

TEST_F(TravellingPeers, AClientRefusedOnItsWayDoesNotJoinAgain)
{
    FLogCapture Log;
    NetPeer* Server = JoinAndTakeTheMap(u"127.0.0.1");
    ASSERT_NE(Server, nullptr);
    // The server said why (its packages differ): that is its answer.
    A.Manager->GetTravelClient()->NoteRefusal(TRAVEL_REFUSAL_SPAWN);
    B.Manager->HostServer(u"Yard_VS", true);
    ASSERT_TRUE(PumpUntil([&] { return A.Manager->GetTravelClient() == nullptr; }, 4000));
    Pump(20);
    EXPECT_FALSE(Log.Has(u"again"));
    EXPECT_EQ(A.Manager->GetPool()->GetActiveCount(), 0u);
}

TEST_F(PeerManagers, AJoinTheServerLeavesUnansweredEndsOnTheClientWithoutJoiningAgain)
{
    FLogCapture Log;
    B.Manager->HostServer(u"Depot_VS", false);
    B.Manager->OpenForJoiners();
    A.Manager->JoinPort = B.Port;
    A.Manager->JoinServer(u"127.0.0.1", false, nullptr);
    // The server stops negotiating once the client's join is under way.
    ASSERT_TRUE(PumpUntil(
        [&] { return A.Manager->GetTravelClient() && A.Manager->GetTravelClient()->GetNego().IsRunning(); }, 2000));
    B.Manager->DestroyTravelServer();
    AdvanceSeconds(4.5);
    Pump(5);
    ASSERT_NE(A.Manager->GetTravelClient(), nullptr) << "ended before its time";
    AdvanceSeconds(1.0);
    ASSERT_TRUE(PumpUntil([&] { return A.Manager->GetTravelClient() == nullptr; }));
    EXPECT_TRUE(Log.Has(TravelRefusalText(TRAVEL_REFUSAL_TIMEOUT)));
    Pump(20);
    EXPECT_FALSE(Log.Has(u"again"));
}

TEST_F(TravellingPeers, AClientThatLeavesBeforeTheServersMapChangeDoesNotHoldItUp)
{
    NetPeer* Server = JoinAndTakeTheMap(u"127.0.0.1");
    ASSERT_NE(Server, nullptr);
    NetPeer* Client = B.Manager->GetPool()->GetActiveHead();
    ASSERT_NE(Client, nullptr);
    TransportPeer* Slot = Client->Transport;
    UTravelServer* Travel = B.Manager->GetTravelServer();
    ASSERT_EQ(Travel->FindTravelInfo(Slot)->Progress, 1);

    // The client goes away on its own: the server hears of it through its
    // transport first, and forgets what the client had done.
    A.Manager->DropAllPeers();
    ASSERT_TRUE(PumpUntil([&] { return B.Manager->GetPool()->GetActiveCount() == 0; }));
    EXPECT_EQ(Travel->FindTravelInfo(Slot)->Progress, -1);
    // Its next map change has nobody left to wait for.
    B.Manager->HostServer(u"Yard_VS", true);
    EXPECT_TRUE(Travel->AllTravelled());
}

TEST_F(PeerManagers, AClientIsToldItCannotFollowTheServerToASavedGameAndLeaves)
{
    FLogCapture Log;
    B.Manager->HostServer(u"..\\Save\\Save1.usa?load?Listen", false);
    B.Manager->OpenForJoiners();
    A.Manager->JoinPort = B.Port;
    A.Manager->JoinServer(u"127.0.0.1", false, nullptr);
    ASSERT_TRUE(PumpUntil(
        [&] { return A.Manager->GetPool()->GetActiveCount() == 0 && B.Manager->GetPool()->GetActiveCount() == 0; },
        2000));
    EXPECT_EQ(A.Manager->GetTravelClient(), nullptr);
    EXPECT_TRUE(Log.Has(std::u16string(u"Can't join '127.0.0.1': ") + TravelRefusalText(TRAVEL_REFUSAL_MAP)));
    EXPECT_TRUE(Log.Has(u"a client can't follow the server to ..\\Save\\Save1.usa"));
    // The server never waits on a client it sent away.
    EXPECT_TRUE(B.Manager->GetTravelServer()->AllTravelled());
}

TEST(TravelServerMaps, OnlyABareMapWithoutTheLoadOptionCanBeFollowed)
{
    const struct
    {
        const char16_t* URL;
        bool Followable;
    } Cases[] = {
        {u"Depot_VS", true},
        {u"Yard_VS.mgx?Listen?Game=2", true},
        {u"Depot_VS?Loaded=1", true},
        {u"..\\Save\\Save1.usa?load", false},
        {u"Save1.usa?LOAD?Listen", false},
        {u"Depot_VS?Listen?Load", false},
        {u"Depot_VS?load=1", false},
        {u"Maps/Depot_VS", false},
        {u"C:Depot_VS", false},
    };
    for (const auto& Case : Cases)
    {
        UTravelServer Server(nullptr, nullptr);
        Server.SetTravelURL(Case.URL);
        EXPECT_EQ(Server.CanPeersFollow(), Case.Followable) << plat::ToUtf8(Case.URL);
    }
}
