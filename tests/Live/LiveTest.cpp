// The online layer for LAN play: start, update and shut-down of Live and its
// services, LAN sign-in, hosting, discovery and joining through a stand-in
// peer manager, the session's six peers, the "not available" answers of the
// online services, challenge definitions and the usage-tracking log.

#include "Live/Live.h"
#include "Live/LivePeerLink.h"
#include "Live/LiveServices.h"
#include "Live/UsageTracking.h"
#include "Live/VersusMenuFlow.h"
#include "core/LogOutput.h"
#include "core/SettingsStore.h"
#include "core/TaskProfiler.h"
#include "engine/EngineServices.h"
#include "engine/GameEventHub.h"
#include "net/NetworkServices.h"
#include "net/NetworkThread.h"
#include "platform/FreeUdpPort.h"
#include "platform/winsock/Winsock.h"
#include "render/screens/ScreenRequest.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{

// Sends nothing and records what the layer asks of its peer manager. Broadcasts and addresses keep
// their last value, while replies pile up so that a test can count them.
class FFakeLink final : public FLivePeerLink
{
public:
    bool IsReady() override { return Ready; }
    void SetLanHosting(bool On) override { Hosting = On; }
    bool BroadcastLanQuery(const uint8_t* Payload, uint32_t Length) override
    {
        // Copies the bytes, so a test can compare them after the call has returned.
        Broadcast.assign(Payload, Payload + Length);
        return true;
    }
    bool ReplyToLanQuery(const uint8_t* Payload, uint32_t Length) override
    {
        Replies.emplace_back(Payload, Payload + Length);
        return true;
    }
    void HostServer(const char16_t* URL) override { Hosted = URL; }
    void HostLoadedLevel(const char16_t* URL) override { HostedLoaded = URL; }
    void JoinServer(const char16_t* URL, const char16_t* Options) override
    {
        Joined = URL;
        JoinOptions = Options;
    }
    uint32_t CountClients() override { return Clients; }
    void SetLocalIdentity(uint64_t Id, int32_t, const char16_t* Name) override
    {
        IdentityId = Id;
        IdentityName = Name;
    }

    // Set to false by a test to play a game whose network is off.
    bool Ready = true;
    bool Hosting = false;
    uint32_t Clients = 0;
    std::vector<uint8_t> Broadcast;
    std::vector<std::vector<uint8_t>> Replies;
    std::u16string Hosted;
    std::u16string HostedLoaded;
    std::u16string Joined;
    std::u16string JoinOptions;
    uint64_t IdentityId = 0;
    std::u16string IdentityName;
};

// Gives a test a fresh event hub, a listener on each of the two channels, and the recording link.
// The listeners subscribe before a test starts the layer, so events posted during the start are
// seen as well.
class LiveTest : public ::testing::Test
{
protected:
    FFakeLink Link;
    int32_t Listener = -1;
    int32_t VoiceListener = -1;

    void SetUp() override
    {
        GGameEventHub = new GameEventHub();
        Listener = GGameEventHub->GetChannel(LiveEventChannel)->Subscribe();
        VoiceListener = GGameEventHub->GetChannel(LiveVoiceChannel)->Subscribe();
        SetLivePeerLink(&Link);
    }
    // The order matters: the link is a member of this fixture and is withdrawn first, and the
    // layer is shut down while the hub still exists. Shutting down must be harmless without a
    // layer, since some tests have ended theirs already or never start one.
    void TearDown() override
    {
        SetLivePeerLink(nullptr);
        Live::shutdown();
        delete GGameEventHub;
        GGameEventHub = nullptr;
    }
    // The events of a channel: code and result (-1 without a result payload).
    std::vector<std::pair<int32_t, int32_t>> Events(int32_t Channel, int32_t Index)
    {
        std::vector<std::pair<int32_t, int32_t>> Out;
        int32_t Code = 0;
        EventPayloadRef Payload;
        // Drains the channel, so a second call returns just what was posted since the first. Some
        // tests call it and drop the result to start from an empty channel.
        while (GGameEventHub->GetChannel(Channel)->Pop(Index, Code, Payload))
        {
            Out.emplace_back(Code, Payload.IsEmpty() ? -1 : EventPayloadValue(Payload));
            // Let go before the next Pop, so the result of one event can't be taken for that of a
            // later event without a payload.
            Payload.Reset();
        }
        return Out;
    }
};

TEST_F(LiveTest, TheServicesStartUpdateAndShutTheLayerDown)
{
    // Kept because the install replaces a global pointer; the last check shows that uninstalling
    // puts exactly this one back.
    FOnlineServices* Before = GEngineServices.Online;
    InstallOnlineServices();
    FOnlineServices* Online = GEngineServices.Online;
    ASSERT_NE(Online, nullptr);
    EXPECT_EQ(Online->GetNetworkMode(), -1); // no layer yet
    EXPECT_EQ(OnlineConnectionKind(), 0);

    Online->Start();
    ASSERT_NE(Live::Get(), nullptr);
    EXPECT_EQ(Online->GetNetworkMode(), NETWORK_MODE_LAN);
    EXPECT_EQ(Live::Get()->Phase, Live::PHASE_STARTING);
    EXPECT_FALSE(Live::Get()->StartParams.m_discovery);
    // The port used when no game socket is there to give its own.
    EXPECT_EQ(Live::Get()->StartParams.m_port, 8888);
    // Without a game socket the layer is ready at once, for LAN play only.
    Online->Update();
    EXPECT_EQ(Live::Get()->Phase, Live::PHASE_READY);
    EXPECT_EQ(OnlineConnectionKind(), 1);

    Online->CreateMenuFlow();
    ASSERT_NE(VersusMenuFlow::Get(), nullptr);
    EXPECT_FALSE(Online->IsLevelFrozen());
    // Set directly on the flow to show that the service reads its answer from these flags and
    // keeps no copy.
    VersusMenuFlow::Get()->StateFlags |= VersusMenuFlow::StateLevelFrozen;
    EXPECT_TRUE(Online->IsLevelFrozen());
    Online->UpdateMenuFlow();
    FStringLogOutput Ignored;
    // 0 says the word was not taken, which leaves it to other command handlers.
    EXPECT_EQ(Online->ExecMenuFlowCommand(u"LOBBY", Ignored), 0);

    SetOnlineLoadingFlag(true);
    EXPECT_TRUE(OnlineLoadingFlag());
    SetOnlineLoadingFlag(false);

    // One call takes down both the layer and the menu flow, which were created by separate calls.
    Online->Shutdown();
    EXPECT_EQ(Live::Get(), nullptr);
    EXPECT_EQ(VersusMenuFlow::Get(), nullptr);
    EXPECT_EQ(Online->GetNetworkMode(), -1);
    UninstallOnlineServices();
    EXPECT_EQ(GEngineServices.Online, Before);
}

TEST_F(LiveTest, TheLayerUsesTheKitNetworkOnTheGamesSocket)
{
    // Keeps the test's real socket on this machine, whatever the settings say.
    winsock::SetLoopbackOnly(true);
    FIniSettingsStore Store;
    Store.Startup(u"LiveNetSystem.ini", u"LiveNetUser.ini");
    // Any free port: port 8888 may be taken on a shared machine.
    Store.ParseFileText(u"System", true, FString(u"[NetworkThread]\r\nPort=0\r\nBindAddress=127.0.0.1\r\n"));
    // The settings are text made up for the test, so they must not be written out as a file.
    Store.ResolveFile(u"System", false)->NeverSave = 1;
    FSettingsStore* Saved = GSettingsStore;
    GSettingsStore = &Store;
    FStringLogOutput Log;
    FLogOutput* SavedLog = GLogOutput;
    GLogOutput = &Log;

    InstallNetworkServices();
    // The thread has to run before the layer starts, because the layer takes its socket and port
    // from it.
    GEngineServices.Network->CreateAndStartThread();
    NetworkThread* Thread = GetNetworkThread();
    ASSERT_NE(Thread, nullptr);
    Live* Layer = Live::start(NETWORK_MODE_LAN);
    Layer->update();
    EXPECT_EQ(Layer->Phase, Live::PHASE_READY);
    EXPECT_TRUE(Layer->isKitNetworkUp());
    EXPECT_FALSE(Layer->StartParams.m_discovery);
    // The same socket object and not a second one: LAN play and the game traffic share one port.
    EXPECT_EQ(Layer->StartParams.m_socket, &Thread->GetSocket());
    EXPECT_EQ(Layer->StartParams.m_port, Thread->GetLocalPort());
    Live::shutdown();
    // The kit's network belongs to whoever started it: the network service here.
    EXPECT_EQ(bdNetImpl::getInstance().getStatus(), BD_NET_READY);
    UninstallNetworkServices();
    EXPECT_EQ(bdNetImpl::getInstance().getStatus(), BD_NET_NOT_STARTED);

    // The globals must stop pointing at Log and Store before these locals are destroyed.
    GLogOutput = SavedLog;
    GSettingsStore = Saved;
}

TEST_F(LiveTest, OnlineServicesAnswerNotAvailableThroughTheirEvents)
{
    // Asking for online mode is not an error: a layer is still created, and it runs in LAN mode.
    Live* Layer = Live::start(NETWORK_MODE_ONLINE);
    ASSERT_NE(Layer, nullptr);
    EXPECT_EQ(Layer->NetworkMode, NETWORK_MODE_LAN);
    Layer->signin(u"account", u"password", 1);
    Layer->requestLobby();
    Layer->requestFriends();
    Layer->requestStats(3);
    Layer->requestMessages();
    Layer->requestTeam();
    // One answer for each request, in the order of the calls. A caller waits for an event, so a
    // request without an answer would leave it waiting.
    const std::vector<std::pair<int32_t, int32_t>> Expected = {
        {LiveEvent_SigninResult, LIVE_RESULT_NOT_AVAILABLE},    {LiveEvent_LobbyResult, LIVE_RESULT_NOT_AVAILABLE},
        {LiveEvent_FriendsResult, LIVE_RESULT_NOT_AVAILABLE},   {LiveEvent_StatsResult, LIVE_RESULT_NOT_AVAILABLE},
        {LiveEvent_MessagingResult, LIVE_RESULT_NOT_AVAILABLE}, {LiveEvent_TeamsResult, LIVE_RESULT_NOT_AVAILABLE},
    };
    EXPECT_EQ(Events(LiveEventChannel, Listener), Expected);
    // The refused online sign-in leaves no half-signed-in state behind.
    EXPECT_EQ(Layer->Signin.State, LIVE_SIGNIN_NONE);

    // LAN sign-in works and hands the identity to the peer manager.
    EXPECT_TRUE(Layer->signinLan(u"Bob"));
    EXPECT_EQ(Layer->Signin.State, LIVE_SIGNIN_LOCAL);
    EXPECT_EQ(Link.IdentityName, u"Bob");
    // An id of 0 would be no use, as a session refuses to add such a peer.
    EXPECT_NE(Link.IdentityId, 0u);
    // An empty name is turned down with a result of its own, so the second event differs from the
    // "not available" answers above.
    EXPECT_FALSE(Layer->signinLan(u""));
    EXPECT_EQ(Events(LiveEventChannel, Listener),
              (std::vector<std::pair<int32_t, int32_t>>{{LiveEvent_SigninResult, LIVE_RESULT_OK},
                                                        {LiveEvent_SigninResult, LIVE_RESULT_BAD_ARGUMENT}}));
}

TEST_F(LiveTest, AHostAnswersLanQueriesAndAClientFindsAndJoinsIt)
{
    // One layer plays both sides: what the link recorded from the host is fed back to the same
    // object as if it had come over the network.
    Live* Host = Live::start(NETWORK_MODE_LAN);
    Host->signinLan(u"Alice");
    ASSERT_TRUE(Host->hostLan(u"Depot_VS?Game=2", 4));
    EXPECT_EQ(Link.Hosted, u"Depot_VS?Game=2");
    EXPECT_TRUE(Link.Hosting);
    ASSERT_NE(GLiveSession, nullptr);
    // The host is a peer of its own session, which is why the first answer reports one player with
    // no clients.
    EXPECT_EQ(GLiveSession->CountPeers(), 1);

    // A query of another program, or too short, gets no answer.
    const uint8_t Foreign[] = {'H', 'G', 'F', 'E'};
    Host->OnLanQuery(0, 0, Foreign, sizeof(Foreign));
    EXPECT_TRUE(Link.Replies.empty());
    const std::vector<uint8_t> Query = EncodeLanQuery();
    Host->OnLanQuery(0, 0, Query.data(), uint32_t(Query.size()));
    ASSERT_EQ(Link.Replies.size(), 1u);

    // The client side reads the answer into a found session and joins it.
    Host->discoverLan();
    // The client sends the same bytes the host has just answered, so both sides agree on the query
    // format.
    EXPECT_EQ(Link.Broadcast, Query);
    const uint32_t Address = htonl(0x7F000001u);
    Host->OnLanReply(Address, Link.Replies[0].data(), uint32_t(Link.Replies[0].size()));
    ASSERT_EQ(Host->getFoundSessions().size(), 1u);
    // Taken as a copy, because later replies may change the list it comes from.
    const LiveLanSession Found = Host->getFoundSessions()[0];
    EXPECT_EQ(std::u16string(*Found.HostName), u"Alice");
    // The host was given "Depot_VS?Game=2"; the options from the "?" on are not part of the
    // offered map name.
    EXPECT_EQ(std::u16string(*Found.MapName), u"Depot_VS");
    EXPECT_EQ(Found.PlayerCount, 1);
    EXPECT_EQ(Found.MaxPlayers, 4);
    EXPECT_EQ(Found.Port, 8888);
    // Clients the host took count, up to its limit.
    for (const auto& [Clients, Expected] : {std::pair{2u, 3}, std::pair{9u, 4}})
    {
        // The host counts itself as well: 2 clients give 3 players, and 9 give 10, which is cut to
        // the limit of 4.
        Link.Clients = Clients;
        Link.Replies.clear();
        Host->OnLanQuery(0, 0, Query.data(), uint32_t(Query.size()));
        ASSERT_EQ(Link.Replies.size(), 1u);
        LiveLanSession Counted;
        ASSERT_TRUE(DecodeLanReply(Link.Replies[0].data(), uint32_t(Link.Replies[0].size()), Counted));
        EXPECT_EQ(Counted.PlayerCount, Expected) << Clients;
    }
    Link.Clients = 0;
    // The same host answering again is one session.
    Host->OnLanReply(Address, Link.Replies[0].data(), uint32_t(Link.Replies[0].size()));
    EXPECT_EQ(Host->getFoundSessions().size(), 1u);

    ASSERT_TRUE(Host->joinLan(Found, u"Name=Bob"));
    // Joining another game ends the hosting, so the layer no longer offers a session it has left.
    EXPECT_FALSE(Link.Hosting);
    EXPECT_EQ(Link.Joined, u"127.0.0.1:8888");
    EXPECT_EQ(Link.JoinOptions, u"Name=Bob");
    // The overload for a typed address; the options may be null.
    EXPECT_TRUE(Host->joinLan(u"10.0.0.7:7777", nullptr));
    EXPECT_EQ(Link.Joined, u"10.0.0.7:7777");
    // An empty text, a host name instead of numbers, a port beyond 65,535, a missing port and a
    // port with a letter behind it are refused as a whole, not repaired.
    for (const char16_t* Bad : {u"", u"host.example", u"10.0.0.7:99999", u"10.0.0.7:", u"10.0.0.7:12a"})
        EXPECT_FALSE(Host->joinLan(Bad, nullptr)) << std::string(Bad, Bad + std::char_traits<char16_t>::length(Bad));

    // Without a peer manager nothing is hosted or joined.
    Link.Ready = false;
    EXPECT_FALSE(Host->hostLan(u"Depot_VS", 6));
    EXPECT_FALSE(Host->joinLan(u"127.0.0.1", nullptr));
    EXPECT_FALSE(Host->discoverLan());
}

TEST_F(LiveTest, TheVersusFlowSearchesTheLanJoinsARowAndAnswersThroughEvents)
{
    // Created before the layer on purpose, so that the first two steps run without one.
    VersusMenuFlow* Flow = VersusMenuFlow::Create();
    using Answers = std::vector<std::pair<int32_t, int32_t>>;
    // Without the layer the LAN search fails at once; online steps always do.
    Flow->StartStep(EVersusFlowStep::E);
    Flow->StartStep(EVersusFlowStep::A);
    EXPECT_EQ(Events(LiveVoiceChannel, VoiceListener), (Answers{{12, 1}, {12, 1}}));

    Live* Layer = Live::start(NETWORK_MODE_LAN);
    Layer->signinLan(u"Bob");
    // Throws away the event of the sign-in, so that the checks below see just what the search
    // posts.
    Events(LiveEventChannel, Listener);
    Flow->StartStep(EVersusFlowStep::E);
    EXPECT_EQ(Link.Broadcast, EncodeLanQuery());
    Flow->Update();
    // The search has gone out but has no answer yet; the flow stays silent instead of reporting an
    // empty list.
    EXPECT_TRUE(Events(LiveEventChannel, Listener).empty()); // nothing found yet

    // The offered game port is only data here, but a free one keeps the
    // test clear of any server on the machine should the link ever be real.
    const int OfferedPort = FreeUdpPort();
    ASSERT_NE(OfferedPort, 0);
    LiveLanSession Offered;
    Offered.PlayerCount = 1;
    Offered.MaxPlayers = 4;
    Offered.Port = uint16_t(OfferedPort);
    Offered.HostName = u"Alice";
    Offered.MapName = u"Depot_VS";
    const std::vector<uint8_t> Reply = EncodeLanReply(Offered);
    Layer->OnLanReply(htonl(0x7F000001u), Reply.data(), uint32_t(Reply.size()));
    Flow->Update();
    // OnLanReply stores the session in the layer; the flow's own row list is checked after its
    // Update has run.
    ASSERT_EQ(Flow->Servers.size(), 1u);
    EXPECT_EQ(std::u16string(*Flow->Servers[0].Name), u"Alice");
    EXPECT_EQ(Flow->Servers[0].Flags, 1);
    EXPECT_EQ(Events(LiveEventChannel, Listener), (Answers{{70, 0}, {6, 0}}));
    // Update runs again and again, so it must answer when something has changed and not each time
    // a session is known.
    Flow->Update(); // nothing new: no second answer
    EXPECT_TRUE(Events(LiveEventChannel, Listener).empty());

    // A row outside the list joins nothing; the found row is joined.
    Flow->JoinServer(3);
    EXPECT_EQ(Link.Joined, u"");
    EXPECT_EQ(Events(LiveVoiceChannel, VoiceListener), (Answers{{16, 1}}));
    Flow->JoinServer(0);
    const std::string Digits = std::to_string(OfferedPort);
    // Copying the digits one by one widens them to UTF-16, which works because they are plain
    // ASCII.
    EXPECT_EQ(Link.Joined, u"127.0.0.1:" + std::u16string(Digits.begin(), Digits.end()));
    EXPECT_EQ(Events(LiveVoiceChannel, VoiceListener), (Answers{{16, 0}}));
    EXPECT_EQ(std::u16string(*Flow->GetSessionName()), u"Alice");
    // The test created the flow itself, so it also destroys it.
    VersusMenuFlow::Destroy();
}

// Keeps what is written to it.
class FTextLog final : public FLogOutput
{
public:
    // Drops the prefix and keeps the text; a null text adds nothing.
    void WriteWithPrefix(const char16_t*, const char16_t* Text) override { All += Text ? Text : u""; }
    void WriteEvent(const char16_t* Text, FName) override { All += Text ? Text : u""; }
    std::u16string All;
};

TEST_F(LiveTest, TheLanConsoleWordsDiscoverAndJoinWhatWasFoundAndAServerHostsItsLoadedMap)
{
    Live* Layer = Live::start(NETWORK_MODE_LAN);
    FTextLog Output;
    // A dedicated server offers the map it runs without loading it again.
    Layer->signinLan(u"Server");
    // The last argument picks the link's HostLoadedLevel instead of HostServer, so the running map
    // is offered and not opened afresh.
    ASSERT_TRUE(Layer->hostLan(u"Depot_VS", 2, true));
    EXPECT_EQ(Link.HostedLoaded, u"Depot_VS");
    EXPECT_EQ(Link.Hosted, u"");
    EXPECT_TRUE(Link.Hosting);

    // The command must match as a whole word: "DISCOVERY" starts with "DISCOVER" but is left alone
    // and returns 0.
    EXPECT_EQ(Layer->Exec(u"DISCOVERY", Output), 0); // not the word
    // Without a number the word means session 0. The return value is 1 although the join fails,
    // since it says that the word was taken and not that it worked.
    EXPECT_EQ(Layer->Exec(u"JOINLAN", Output), 1);
    EXPECT_NE(Output.All.find(u"no LAN session 0 was found"), std::u16string::npos);
    EXPECT_EQ(Link.Joined, u"");

    // Lower case is accepted, too.
    EXPECT_EQ(Layer->Exec(u"discover", Output), 1);
    EXPECT_EQ(Link.Broadcast, EncodeLanQuery());
    LiveLanSession First;
    First.Port = 7001;
    First.MaxPlayers = 2;
    First.HostName = FString(u"One");
    First.MapName = FString(u"Depot_VS");
    // Differs from First in the port alone, which is enough to make it a session of its own: two
    // servers on one machine share an address.
    LiveLanSession Second = First;
    Second.Port = 7002;
    for (const LiveLanSession& Session : {First, Second})
    {
        const std::vector<uint8_t> Reply = EncodeLanReply(Session);
        Layer->OnLanReply(htonl(0x7F000001u), Reply.data(), uint32_t(Reply.size()));
    }
    ASSERT_EQ(Layer->getFoundSessions().size(), 2u);
    // Two sessions have the indices 0 and 1, so 2 is the first number out of range.
    EXPECT_EQ(Layer->Exec(u"JOINLAN 2", Output), 1);
    EXPECT_EQ(Link.Joined, u"");
    EXPECT_EQ(Layer->Exec(u"JOINLAN 1", Output), 1);
    EXPECT_EQ(Link.Joined, u"127.0.0.1:7002");
    EXPECT_FALSE(Link.Hosting); // joining ended the hosted session

    Link.Ready = false;
    // Emptied so that the search below can't find text from an earlier command.
    Output.All.clear();
    EXPECT_EQ(Layer->Exec(u"DISCOVER", Output), 1);
    EXPECT_NE(Output.All.find(u"the game's network is off"), std::u16string::npos);
}

TEST_F(LiveTest, MalformedLanRepliesAreIgnored)
{
    LiveLanSession Session;
    Session.Port = 8888;
    Session.PlayerCount = 2;
    Session.MaxPlayers = 6;
    Session.HostName = FString(u"Host");
    Session.MapName = FString(u"Dam");
    const std::vector<uint8_t> Good = EncodeLanReply(Session);
    LiveLanSession Out;
    // The untouched reply must decode first; otherwise the refusals below would prove nothing
    // about the changes made to it.
    ASSERT_TRUE(DecodeLanReply(Good.data(), uint32_t(Good.size()), Out));

    std::vector<std::vector<uint8_t>> Bad;
    // Runs from no bytes at all to one byte short, so a missing length check at any field is hit.
    for (size_t Cut = 0; Cut < Good.size(); ++Cut)
        Bad.emplace_back(Good.begin(), Good.begin() + Cut); // every truncation
    std::vector<uint8_t> Longer = Good;
    Longer.push_back(0); // a byte too many
    Bad.push_back(Longer);
    // The remaining cases change a single byte of the good reply, so the refusal can be put down
    // to that byte.
    std::vector<uint8_t> Overlong = Good;
    Overlong[9] = 200; // a name length beyond the datagram
    Bad.push_back(Overlong);
    std::vector<uint8_t> Crowded = Good;
    // The reply offers room for 6, so 7 is the smallest count that contradicts it.
    Crowded[5] = 7; // more players than room
    Bad.push_back(Crowded);
    std::vector<uint8_t> OtherVersion = Good;
    OtherVersion[4] = LiveLanVersion + 1;
    Bad.push_back(OtherVersion);
    for (const std::vector<uint8_t>& Bytes : Bad)
        EXPECT_FALSE(DecodeLanReply(Bytes.data(), uint32_t(Bytes.size()), Out)) << Bytes.size();

    // The same bytes now go through the layer, as they would from the network: no row may appear,
    // not even a partly filled one.
    Live* Layer = Live::start(NETWORK_MODE_LAN);
    for (const std::vector<uint8_t>& Bytes : Bad)
        Layer->OnLanReply(1, Bytes.data(), uint32_t(Bytes.size()));
    EXPECT_TRUE(Layer->getFoundSessions().empty());
}

TEST_F(LiveTest, TheSessionHoldsSixPeersAndMarksTalkers)
{
    // Stands on its own, without a layer, as the peer list needs none.
    LiveSession Session;
    for (uint64_t Id = 1; Id <= 6; ++Id)
        EXPECT_NE(Session.AddPeer(Id, u"P", int32_t(Id % 2)), nullptr);
    EXPECT_EQ(Session.AddPeer(7, u"Seventh", 0), nullptr);
    EXPECT_EQ(Session.AddPeer(3, u"Again", 0), nullptr);
    // The id 0 stands for no peer and can't take a place.
    EXPECT_EQ(Session.AddPeer(0, u"Nobody", 0), nullptr);
    // Removing a peer frees its place: the seventh, refused a moment ago, now fits, and the count
    // is 6 again.
    EXPECT_TRUE(Session.RemovePeer(3));
    EXPECT_NE(Session.AddPeer(7, u"Seventh", 0), nullptr);
    EXPECT_EQ(Session.CountPeers(), 6);

    LiveSessionPeer* Talker = Session.FindPeer(5);
    // Sets the flag and the time of the last voice data, and posts an event. The events carry no
    // payload, hence the -1 in the expected list.
    MarkPeerTalking(Talker, true, 12.5);
    EXPECT_EQ(Talker->Talking, 1);
    EXPECT_EQ(Talker->LastVoiceTime, 12.5);
    MarkPeerTalking(Talker, false, 13.0);
    EXPECT_EQ(Talker->Talking, 0);
    EXPECT_EQ(Events(LiveVoiceChannel, VoiceListener),
              (std::vector<std::pair<int32_t, int32_t>>{{LiveEvent_PeerTalking, -1}, {LiveEvent_PeerSilent, -1}}));
}

TEST(LiveChallenges, DefinitionLinesAreParsedWithTheirBounds)
{
    ChallengeDefinition Out;
    // Twelve numbers make a full line, and spaces after the commas are allowed.
    ASSERT_TRUE(ChallengeDefinitions::ParseLine(u"2, 1, 3, 0, 600, 3, 2, 0, 1, 900, 600, 300", Out));
    EXPECT_EQ(Out.Type, 2);
    EXPECT_EQ(Out.TeamSlots, 3);
    EXPECT_EQ(Out.TimeLimit, 600);
    EXPECT_EQ(Out.Team1Lives, 2);
    EXPECT_EQ(Out.ExtraB, 1);
    EXPECT_EQ(Out.BronzeScore, 300);
    // Each line breaks one rule and is otherwise well formed, so a refusal points to that rule.
    const char16_t* Bad[] = {
        u"",
        u"2,1,3,0,600,3,2,0,1,900,600",        // a field short
        u"2,1,3,0,600,3,2,0,1,900,600,300,1",  // a field too many
        u"6,1,3,0,600,3,2,0,1,900,600,300",    // no such type
        u"2,256,3,0,600,3,2,0,1,900,600,300",  // beyond a byte
        u"2,1,3,0,99999999999,3,2,0,1,9,6,3",  // beyond 32 bits
        u"2,1,3,0,600,3,2,0,1,900,600,300abc", // trailing text
        u"2,1,3,0,600,3,2,0,1,900,600,300,",   // a comma with nothing after
        u"2,1,3,0,600,3,2,0,1,900,600,300,256,1", // availability beyond a byte
        u"2,1,3,0,600,3,2,0,1,900,600,300,1,2x",  // text glued to the medal type
    };
    for (const char16_t* Line : Bad)
        EXPECT_FALSE(ChallengeDefinitions::ParseLine(Line, Out)) << std::u16string(Line).size();
    // Read after the bad lines, so it also shows that those carrying extra fields left no value of
    // their own in Out.
    EXPECT_EQ(Out.Available, 1); // a line without the field offers its challenge
    EXPECT_EQ(Out.MedalType, 0);
}

TEST(LiveChallenges, DefinitionLinesMayCarryAvailabilityMedalTypeAndTexts)
{
    ChallengeDefinition Out;
    ASSERT_TRUE(ChallengeDefinitions::ParseLine(u"2,1,3,0,600,3,2,0,1,900,600,300,0,4", Out));
    // The two optional numbers follow the twelve; a line may stop here, and the texts are then
    // empty.
    EXPECT_EQ(Out.Available, 0);
    EXPECT_EQ(Out.MedalType, 4);
    EXPECT_TRUE(Out.NameText.IsEmpty());
    ASSERT_TRUE(ChallengeDefinitions::ParseLine(
        u"2,1,3,0,600,3,2,0,1,900,600,300,1,2,Dam run,Get in,Hack three terminals, then leave", Out));
    EXPECT_EQ(Out.BronzeScore, 300);
    EXPECT_EQ(std::u16string(*Out.NameText), u"Dam run");
    EXPECT_EQ(std::u16string(*Out.TitleText), u"Get in");
    // The description is the last field and takes the rest of the line, so a comma inside it
    // doesn't split it.
    EXPECT_EQ(std::u16string(*Out.DescriptionText), u"Hack three terminals, then leave");
    ASSERT_TRUE(ChallengeDefinitions::ParseLine(u"2,1,3,0,600,3,2,0,1,900,600,300,1,2,Only a name", Out));
    EXPECT_EQ(std::u16string(*Out.NameText), u"Only a name");
    // Out still held a title from the line before; a field the new line lacks must be cleared, not
    // carried over.
    EXPECT_TRUE(Out.TitleText.IsEmpty());
}

// Starts the layer for LAN play with the given text as its system settings
// (never saved) and its log going to Log.
Live* StartWithSystemSettings(const char16_t* SystemText, FStringLogOutput& Log)
{
    // Lives just for the length of this function, so the layer must have read its settings by the
    // time start returns. Both globals are set back before that for the same reason.
    FIniSettingsStore Store;
    Store.Startup(u"LiveSettingsSystem.ini", u"LiveSettingsUser.ini");
    Store.ParseFileText(u"System", true, FString(SystemText));
    Store.ResolveFile(u"System", false)->NeverSave = 1;
    FSettingsStore* Saved = GSettingsStore;
    GSettingsStore = &Store;
    FLogOutput* SavedLog = GLogOutput;
    GLogOutput = &Log;
    Live* Layer = Live::start(NETWORK_MODE_LAN);
    GLogOutput = SavedLog;
    GSettingsStore = Saved;
    return Layer;
}

// A plain function, since the hook is a function pointer. It gives the name in lower case while
// the settings say "Dam", so the lookup must ignore case.
FString DamMapName()
{
    return FString(u"dam");
}

TEST_F(LiveTest, TheMapListFollowsTheEnginesMapLoads)
{
    FStringLogOutput Log;
    Live* Layer = StartWithSystemSettings(u"[Live.Maps]\r\n"
                                          u"Map=3,Depot_VS,depot.dds\r\n"
                                          u"Map=7,Dam,dam.dds\r\n"
                                          u"Map=7,Again,again.dds\r\n"
                                          u"Map=x,Bad,bad.dds\r\n"
                                          u"Map=9,,nothing.dds\r\n"
                                          u"Map=10,Extra,a.dds,b.dds\r\n",
                                          Log);
    // Maps 3 and 7 remain. The others are dropped for a repeated id, an id that is no number, an
    // empty name and a field too many.
    ASSERT_EQ(Layer->Maps.Entries.size(), 2u);
    // No map is current until a load has finished, even though the list is filled.
    EXPECT_EQ(Layer->Maps.CurrentMapId, -1);

    FPerfMapNameHook SavedHook = GPerfMapNameHook;
    GPerfMapNameHook = &DamMapName;
    SetOnlineLoadingFlag(true);
    // The post alone is not enough; the layer's update must run while the hook is still installed,
    // as it asks for the map name then.
    PostGameEvent(1, GameEvent_BrowseFinished);
    Layer->update();
    GPerfMapNameHook = SavedHook;
    EXPECT_EQ(Layer->Maps.CurrentMapId, 7);
    ASSERT_NE(Layer->Maps.GetCurrent(), nullptr);
    // Of the two lines with id 7 the first one counts, otherwise this would be "again.dds".
    EXPECT_EQ(std::u16string(*Layer->Maps.GetCurrent()->PictureName), u"dam.dds");
    // The end of the map load also clears the loading flag set above.
    EXPECT_FALSE(OnlineLoadingFlag());
}

TEST(LiveChallenges, TheLayerReadsItsDefinitionsFromTheSettingsAndSkipsBadLines)
{
    // Runs without the fixture, so the layer has to start with neither the test's event hub nor a
    // link.
    FStringLogOutput Log;
    Live* Layer = StartWithSystemSettings(u"[Live.Challenges]\r\n"
                                          u"Challenge=1,0,3,0,300,2,2,0,0,500,300,100\r\n"
                                          u"Challenge=9,0,0,0,0,0,0,0,0,0,0,0\r\n"
                                          u"Other=1\r\n"
                                          u"Challenge=5,1,1,1,120,1,1,2,3,50,30,10\r\n",
                                          Log);
    // The type 9 is out of range and "Other" is a different key. The two good lines keep their
    // order, and the bad one between them doesn't end the reading.
    ASSERT_EQ(Layer->Challenges.Definitions.size(), 2u);
    EXPECT_EQ(Layer->Challenges.Definitions[0].TimeLimit, 300);
    EXPECT_EQ(Layer->Challenges.Definitions[1].Type, 5);
    EXPECT_NE(std::u16string(*Log.Collected).find(u"bad challenge line"), std::u16string::npos);
    // No fixture cleans up here, so the layer must be ended by hand or it would still be running
    // in the next test.
    Live::shutdown();
}

TEST(LiveUsageTracking, TheWorkerWritesEveryAcceptedEventAndTheQueueStaysBounded)
{
    // The process id in the name keeps runs at the same time from writing to one file.
    const std::filesystem::path Path =
        std::filesystem::temp_directory_path() / ("usage_" + std::to_string(::getpid()) + ".log");
    // A file left from an earlier run would spoil the line count below.
    std::filesystem::remove(Path);
    uint64_t Accepted = 0;
    {
        // The block ends the tracker before the file is read, so nothing is still being written
        // then.
        UsageTracking Tracking(Path.string());
        Tracking.Start();
        EXPECT_TRUE(Tracking.PostEvent(1, u"", 0));
        // Empties the queue before the burst, so the first event has index 0 and the burst starts
        // with full room.
        Tracking.Flush();
        Accepted = 1;
        // A burst: whatever is accepted is written; never more than 8 wait.
        for (int32_t I = 0; I < 200; ++I)
            Accepted += Tracking.PostEvent(4, u"VERSUS\nline", 1) ? 1 : 0;
        Tracking.Flush();
        Tracking.Tick();
        EXPECT_EQ(Tracking.GetWritten(), Accepted);
        // One event plus the burst of 200: a refused event must be counted, not silently lost. How
        // many are refused depends on timing, so only the sum is fixed.
        EXPECT_EQ(Tracking.GetWritten() + Tracking.GetDropped(), 201u);
        // Indices start at 0 and are given to accepted events alone, so refused ones leave no gap
        // in the log.
        EXPECT_EQ(Tracking.GetLastIndex(), int32_t(Accepted) - 1);
    }
    std::ifstream File(Path);
    std::vector<std::string> Lines;
    for (std::string Line; std::getline(File, Line);)
        Lines.push_back(Line);
    ASSERT_EQ(Lines.size(), Accepted);
    // Index, event code, number and text, with spaces between; an empty text still leaves its
    // space at the end.
    EXPECT_EQ(Lines[0], "0 1 0 ");
    // The line break inside the text becomes a space. One event stays one line, and the count
    // above relies on that.
    EXPECT_EQ(Lines[1], "1 4 1 VERSUS line");
    std::filesystem::remove(Path);

    // A log that can't be written loses the events, counted, and nothing hangs.
    UsageTracking Broken((std::filesystem::temp_directory_path() / "no_such_folder_x" / "u.log").string());
    EXPECT_TRUE(Broken.PostEvent(2, u"", 0));
    // Accepting an event means that it was queued. The failed write is noticed later and moves it
    // to the dropped count, and Flush still has to return.
    Broken.Flush();
    EXPECT_EQ(Broken.GetWritten(), 0u);
    EXPECT_EQ(Broken.GetDropped(), 1u);
}

} // namespace

TEST_F(LiveTest, AMapLoadLeavesTheLoadingScreenRequestUnlessAnotherIsPending)
{
    FStringLogOutput Log;
    // The layer must have read its map list before a load begins, as the loading picture comes
    // from there.
    StartWithSystemSettings(u"[Live.Maps]\r\nMap=3,Depot_VS,depot.dds\r\n", Log);
    InstallOnlineServices();
    FOnlineServices* Online = GEngineServices.Online;
    // Taking the request also takes ownership. One left from an earlier test would count as
    // pending and block the request checked here; deleting null is harmless.
    delete TakePendingScreenRequest();

    Online->BeginMapLoad(u"Depot_VS");
    EXPECT_TRUE(OnlineLoadingFlag());
    // The pending slot is empty after the take, so the next part starts without a request.
    std::unique_ptr<FScreenRequest> Request(TakePendingScreenRequest());
    ASSERT_NE(Request, nullptr);
    FLoadingRequest* Loading = Request->AsLoadingRequest();
    ASSERT_NE(Loading, nullptr);
    EXPECT_EQ(std::u16string(*Loading->Title), u"Loading map ...");
    ASSERT_EQ(Loading->Tips.Num(), 1);
    // A fixed folder followed by the picture name from the settings line
    // "Map=3,Depot_VS,depot.dds".
    EXPECT_EQ(std::u16string(*Loading->Tips[0].Path), u"..\\Packages\\_Common\\LoadingScreen\\PC\\depot.dds")
        << "the map list's picture";
    Online->EndMapLoad();
    EXPECT_FALSE(OnlineLoadingFlag());

    // A request already pending (the start-up screen's) is kept.
    SetPendingScreenRequest(new FStartupRequest);
    // A load of a map that isn't in the list; the request set just before must still be the one
    // handed out.
    Online->BeginMapLoad(u"Yard_VS");
    Request.reset(TakePendingScreenRequest());
    ASSERT_NE(Request, nullptr);
    EXPECT_NE(Request->AsStartupRequest(), nullptr);
    Online->EndMapLoad();
    // Takes the services out before the fixture shuts the layer down.
    UninstallOnlineServices();
}
