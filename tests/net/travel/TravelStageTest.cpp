// The stages of the travel negotiations without a network: format counting
// and bounded scanning, the chain's status rules, URL splitting, and the
// server's answers to malformed, foreign and oversized texts.

#include "../NetTestSupport.h"
#include "TravelTestSupport.h"

#include "engine/EngineGlobals.h"
#include "net/transport/TransportHost.h"
#include "net/travel/TravelObjects.h"
#include "net/travel/TravelStage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace
{

TEST(TravelStageFormats, ConversionsAreCountedAndScannedWithinBounds)
{
    struct Case
    {
        const char* Format;
        int32_t Count;
    };
    // "%%" is a literal percent sign and "%*d" reads a number without storing it, so neither
    // counts. "%*d %s" therefore gives 1, and a lone "%" at the end gives 0.
    const Case Counts[] = {
        {"NETVER=%d ENGVER=%d", 2}, {"OK", 0},          {"100%% sure %d", 1}, {"%*d %s", 1},
        {"ends with %", 0},         {"PACKSIG=%lu", 1}, {"%d%d%d%d%d%d", 6},
    };
    for (const Case& C : Counts)
        EXPECT_EQ(CountFormatConversions(C.Format), C.Count) << C.Format;

    struct Scan
    {
        std::string Text;
        const char* Format;
        // Conversions stored before the first mismatch, or -1 when the format itself is turned
        // down.
        int32_t Parsed;
    };
    // One character over the limit. The rows below use it whole, which must fail, and with
    // substr(1), which leaves exactly StageMaxWordLength characters and must pass.
    const std::string LongWord(StageMaxWordLength + 1, 'x');
    // A bad value stops the scan: "NETVER=abc ENGVER=2110" gives 0 although its second number is
    // good. "%lu" is held to 32 bits here, so 4294967295 passes while 4294967296 and -1 do not.
    const Scan Scans[] = {
        {"NETVER=2000 ENGVER=2110", "NETVER=%d ENGVER=%d", 2},
        {"NETVER=2000 ENGVER=", "NETVER=%d ENGVER=%d", 1},
        {"NETVER=abc ENGVER=2110", "NETVER=%d ENGVER=%d", 0},
        {"ID1=2147483648 ID2=1", "ID1=%d ID2=%d", 0},  // beyond a signed 32-bit value
        {"ID1=-2147483648 ID2=1", "ID1=%d ID2=%d", 2}, // the smallest one fits
        {"PACKSIG=4294967295", "PACKSIG=%lu", 1},
        {"PACKSIG=4294967296", "PACKSIG=%lu", 0},
        {"PACKSIG=-1", "PACKSIG=%lu", 0},
        {"MAP_NAME=" + LongWord, "MAP_NAME=%s", 0},
        {"MAP_NAME=" + LongWord.substr(1), "MAP_NAME=%s", 1},
        {"1 2 3 4 5 6", "%d %d %d %d %d %d", -1}, // six conversions never parse
        {"1 2 3 4 5", "%d %d %d %d %d", 5},
    };
    for (const Scan& S : Scans)
    {
        FStageValues Values;
        EXPECT_EQ(ScanStageText(S.Text, S.Format, Values), S.Parsed) << S.Text;
    }

    // A text is taken only when the whole format matched.
    const std::pair<std::string, bool> Wholes[] = {
        {"OK", true}, {"OK  ", true}, {"NOK", false}, {"OKAY", false}, {"", false}, {"garbage", false},
    };
    for (const auto& [Text, Whole] : Wholes)
    {
        FStageValues Values;
        // Starts as the opposite of the expected answer, so the check fails if the scan leaves the
        // flag unwritten.
        bool Complete = !Whole;
        // "OK" has no conversions, so the result is 0 for a match and a mismatch alike, and only
        // Complete tells them apart. Trailing spaces are accepted, other trailing text is not.
        EXPECT_EQ(ScanStageText(Text, "OK", Values, &Complete), 0);
        EXPECT_EQ(Complete, Whole) << Text;
    }
    {
        FStageValues Values;
        bool Complete = true;
        // Both numbers parse, hence 2, but the leftover "x" means the text as a whole did not
        // match. A caller that looked at the count alone would accept it.
        EXPECT_EQ(ScanStageText("KEY1=1 KEY2=2x", "KEY1=%d KEY2=%d", Values, &Complete), 2);
        EXPECT_FALSE(Complete);
    }

    std::string Out;
    // "%d" writes the low 32 bits as a signed number, so 0xFFFFFFFF comes out as -1. The key's
    // bits survive, and the text stays within the range that scanning "%d" accepts.
    EXPECT_TRUE(FormatStageText("KEY1=%d KEY2=%d", {int64_t(0xFFFFFFFFu), int64_t(7)}, 100, Out));
    EXPECT_EQ(Out, "KEY1=-1 KEY2=7");
    EXPECT_FALSE(FormatStageText("KEY1=%d KEY2=%d", {int64_t(1)}, 100, Out)); // a value missing
    // "MAP_NAME=" is 9 characters and the value 50, so the 59 needed exceed the bound of 40. The
    // call fails instead of reporting success for a shortened text.
    EXPECT_FALSE(FormatStageText("MAP_NAME=%s", {FStageValue(std::string(50, 'm'))}, 40, Out));
}

// A chain of three stages with the given statuses.
struct FChain
{
    // Owns the chain; Stages only points into it and is valid as long as Head lives.
    std::unique_ptr<CStage> Head;
    CStage* Stages[3] = {};

    // Statuses needs at least three entries, because the loop indexes 0 to 2 without a check.
    explicit FChain(const std::vector<int32_t>& Statuses)
    {
        // Join and pre-travel stages are mixed only to get three links; the tests look at statuses
        // and at which link is the handler.
        Head = std::make_unique<UJoinStage1>(nullptr);
        Head->SetNext(std::make_unique<UJoinStage2>(nullptr));
        Head->GetNext()->SetNext(std::make_unique<UPreTravelStage1>(nullptr));
        Stages[0] = Head.get();
        Stages[1] = Head->GetNext();
        Stages[2] = Stages[1]->GetNext();
        for (size_t I = 0; I < 3; ++I)
            Stages[I]->SetStatus(Statuses[I]);
    }
    std::vector<int32_t> Statuses() const
    {
        return {Stages[0]->GetStatus(), Stages[1]->GetStatus(), Stages[2]->GetStatus()};
    }
};

TEST(TravelStageChain, StatusesFollowTheSequenceRules)
{
    struct Case
    {
        int32_t Set;
        std::vector<int32_t> After;
    };
    // Setting 2, 3 or 4 touches the head and what follows it differently: 3 gives 3, 2, 1, so the
    // next stage becomes ready at 2 while the last stays at 1. Values 1, 5, 6 and 9 reach all
    // three stages.
    const Case Cases[] = {
        {1, {1, 1, 1}}, {2, {2, 1, 1}}, {3, {3, 2, 1}}, {4, {4, 2, 1}},
        {5, {5, 5, 5}}, {6, {6, 6, 6}}, {9, {9, 9, 9}}, // outside 1..6 passes unchanged
    };
    for (const Case& C : Cases)
    {
        // A new chain for each row, since setting a status overwrites the stages and would leak
        // into the next case.
        FChain Chain({1, 1, 1});
        CStage::SetSequenceStatus(Chain.Head.get(), C.Set);
        EXPECT_EQ(Chain.Statuses(), C.After) << "set " << C.Set;
    }

    struct Lookup
    {
        std::vector<int32_t> Statuses;
        int32_t Sequence;
        int32_t Handler; // index, -1 none
    };
    // In these rows the first stage that is not 4 decides the sequence: {4, 3, 1} gives 3 from
    // index 1, and {4, 4, 4} gives 4. That stage is the handler only when its status is 2 or 3;
    // otherwise there is none.
    const Lookup Lookups[] = {
        {{4, 4, 4}, 4, -1}, {{4, 2, 1}, 2, 1},  {{4, 3, 1}, 3, 1},  {{4, 4, 2}, 2, 2},
        {{1, 1, 1}, 1, -1}, {{4, 5, 5}, 5, -1}, {{6, 6, 6}, 6, -1},
    };
    for (const Lookup& L : Lookups)
    {
        FChain Chain(L.Statuses);
        EXPECT_EQ(CStage::GetSequenceStatus(Chain.Head.get()), L.Sequence);
        CStage* Handler = CStage::GetHandler(Chain.Head.get());
        EXPECT_EQ(Handler, L.Handler < 0 ? nullptr : Chain.Stages[L.Handler]);
    }
}

TEST(TravelUrls, TheClientSplitsItsUrlIntoHostPartAndOptions)
{
    FFakePeerLayer Peers;
    UTravelClient Client(nullptr, &Peers);
    EXPECT_FALSE(GActingAsServer);
    struct Case
    {
        const char16_t* Url;
        const char16_t* HostPart;
        const char16_t* Options;
    };
    // The host part is what stands before the slash. Without a slash it is empty, even though the
    // URL does hold an address. The options start after the "?" and leave the mark out.
    const Case Cases[] = {
        {u"10.0.0.5:7777/Dam?Name=Bob", u"10.0.0.5:7777", u"Name=Bob"},
        {u"10.0.0.5:7777?Name=Bob", u"", u"Name=Bob"},
        {u"10.0.0.5:7777/Dam", u"10.0.0.5:7777", u""},
    };
    // One client takes the URLs in turn, so the empty results also show that values from the row
    // before do not linger.
    for (const Case& C : Cases)
    {
        Client.SetTravelURL(C.Url, 7777);
        EXPECT_EQ(std::u16string(*Client.GetHostPart()), C.HostPart);
        EXPECT_EQ(std::u16string(*Client.GetOptions()), C.Options);
    }
    // An empty URL changes nothing but the URL and the port.
    Client.SetTravelURL(u"", 1);
    // Still the last row's host part. The port is kept apart from this text, which is why it can
    // be 1 while the host part says 7777.
    EXPECT_EQ(std::u16string(*Client.GetHostPart()), u"10.0.0.5:7777");
    EXPECT_EQ(Client.GetPort(), 1);

    UTravelServer Server(nullptr, &Peers);
    Server.SetTravelURL(u"Dam.mgx?Game=2?Listen");
    EXPECT_EQ(std::u16string(*Server.GetTravelURL()), u"Dam.mgx");
    // The server splits at the first "?" only; later ones stay inside the options.
    EXPECT_EQ(std::u16string(*Server.GetTravelOptions()), u"Game=2?Listen");
}

TEST(TravelRoles, TheTravelObjectsSetTheEngineRolesWhileTheyExist)
{
    FFakePeerLayer Peers;
    // The roles are globals, so this starting point holds only while no other travel object is
    // alive.
    EXPECT_TRUE(GActingAsClient && GActingAsServer) << "a game starts as its own server";
    {
        // The inner scope matters: its end runs the destructor, which must give both roles back
        // before the next check.
        UTravelClient Client(nullptr, &Peers);
        EXPECT_TRUE(GActingAsClient);
        EXPECT_FALSE(GActingAsServer);
    }
    EXPECT_TRUE(GActingAsClient && GActingAsServer);
    {
        UTravelServer Server(nullptr, &Peers);
        EXPECT_FALSE(GActingAsClient);
        EXPECT_TRUE(GActingAsServer);
    }
    EXPECT_TRUE(GActingAsClient && GActingAsServer);
}

// A travel server on one end of an in-memory link, its peer connected
// (answers are queued to it) and known to the server.
struct FServerOnLink
{
    // Members are destroyed in reverse order, so the server goes before the peer layer and the
    // link it points to. Keep Link and Peers declared above Server.
    FMemoryLink Link;
    TransportPeer* Remote = nullptr;
    TransportPeer* Peer = nullptr;
    FFakePeerLayer Peers;
    UTravelServer Server{nullptr, &Peers};
    // A constructor can't use the ASSERT macros, which return from the function, so the outcome is
    // kept here. Tests must check it before they dereference Peer.
    bool Connected = false;

    FServerOnLink()
    {
        Connected = Link.Connect(Remote, Peer);
        Server.SetHost(Link.B);
        // The order counts: the peer is listed first so that AddPeers can find it, and Tick then
        // stands for the connect event that lets the peer begin its join.
        Peers.Listed = {Peer};
        Server.AddPeers();
        Server.Tick(Peer);
    }
};

// Server answers to texts from a peer that may not send anything sensible.
TEST(TravelServerInput, MalformedForeignAndOversizedTextsAreRefusedWithoutHarm)
{
    struct Case
    {
        const char* What;
        uint8_t Type;
        std::string Bytes; // sent as they are (no zero added)
        int32_t Result;
    };
    // Longer than 65535, so a length squeezed into 16 bits would wrap to 4464.
    const std::string Huge(70000, 'A');
    const std::string LongSpawn(2000, 's');
    // The explicit lengths include the final zero: the plain hello is 34 characters, sent as 35
    // bytes. They also carry the zero inside a name, where a string built from the bare literal
    // would stop. A wrong stage name gives NotMine, while a known name with bad contents gives
    // Failure.
    const Case Cases[] = {
        {"another letter after the name", 0, std::string("JOIN_HELLOX NETVER=2000 ENGVER=2110", 36), EResult_NotMine},
        {"a number that is none", 0, std::string("JOIN_HELLO NETVER=x ENGVER=2110", 32), EResult_Failure},
        {"a number beyond 32 bits", 0, std::string("JOIN_HELLO NETVER=99999999999 ENGVER=2110", 42), EResult_Failure},
        {"the zero inside the name", 0, std::string("JOIN_\0HELLO NETVER=2000 ENGVER=2110", 36), EResult_NotMine},
        {"no terminating zero", 0, "JOIN_HELLO NETVER=2000 ENGVER=211", EResult_Failure},
        {"nothing at all", 0, std::string(), EResult_NotMine},
        {"a huge text", 0, Huge, EResult_NotMine},
        {"a spawn text beyond its bound", 2,
         std::string("POST_TRAVEL I_AM_HERE KEY1=1 KEY2=2 SPAWN_ME_AS=") + LongSpawn + " PACKSIG=1", EResult_Failure},
        {"an unknown type", 7, std::string("JOIN_HELLO NETVER=2000 ENGVER=2110", 35), EResult_Failure},
    };
    for (const Case& C : Cases)
    {
        // A refused text ends the peer, so each row needs its own link and server.
        FServerOnLink On;
        ASSERT_TRUE(On.Connected);
        TransportPeer& Peer = *On.Peer;
        FFakePeerLayer& Peers = On.Peers;
        UTravelServer& Server = On.Server;
        // Type 2 is allowed only after a join and a pre-travel. Without these steps the row would
        // fail on the order of types and never test the spawn text's bound.
        if (C.Type == 2)
        {
            // A joined and pre-travelled peer, as far as the server's tracking goes.
            const char Hello[] = "JOIN_HELLO NETVER=2000 ENGVER=2110";
            ASSERT_EQ(Server.ReceiveNegociation(0.0f, &Peer, 0, Hello, sizeof(Hello)), EResult_Success);
            // The proof is unsigned but ID2 is read with "%d", so it must be written as signed:
            // 3000000000 would have to go out as -1294967296.
            const std::string Id = "JOIN_CHALLENGE ID1=5 ID2=" + std::to_string(int32_t(UJoinStage2::Proof(5)));
            ASSERT_EQ(Server.ReceiveNegociation(0.0f, &Peer, 0, Id.c_str(), uint32_t(Id.size() + 1)), EResult_Success);
            const char Url[] = "TRAVEL_URL GIVE_ME_MAP_NAME";
            ASSERT_EQ(Server.ReceiveNegociation(0.0f, &Peer, 1, Url, sizeof(Url)), EResult_Success);
        }
        // The steps above may already have recorded states. Requiring the list to grow shows that
        // the LOST below came from this text.
        const int32_t Before = int32_t(Peers.States[&Peer].size());
        EXPECT_EQ(Server.ReceiveNegociation(0.0f, &Peer, C.Type, C.Bytes.data(), uint32_t(C.Bytes.size())), C.Result)
            << C.What;
        EXPECT_FALSE(Server.FindNego(&Peer)->IsRunning()) << C.What;
        if (C.Type != 7)
        {
            // The negotiation's failure ends the peer.
            ASSERT_GT(int32_t(Peers.States[&Peer].size()), Before) << C.What;
            EXPECT_EQ(Peers.LastState(&Peer), NET_PEER_STATE_LOST) << C.What;
        }
        EXPECT_TRUE(Peers.Spawned.empty()) << C.What;
    }
}

TEST(TravelServerInput, TheJoinProofAndTheKeysComeFromTheSystemRandomSource)
{
    FServerOnLink On;
    ASSERT_TRUE(On.Connected);
    TransportPeer& Peer = *On.Peer;
    UTravelServer& Server = On.Server;
    const char Hello[] = "JOIN_HELLO NETVER=2000 ENGVER=2110";
    ASSERT_EQ(Server.ReceiveNegociation(0.0f, &Peer, 0, Hello, sizeof(Hello)), EResult_Success);
    // A wrong proof is refused.
    const std::string Wrong = "JOIN_CHALLENGE ID1=5 ID2=" + std::to_string(int32_t(UJoinStage2::Proof(5) + 1));
    EXPECT_EQ(Server.ReceiveNegociation(0.0f, &Peer, 0, Wrong.c_str(), uint32_t(Wrong.size() + 1)), EResult_Failure);

    // Keys of many joins: non-zero and not repeating.
    std::vector<uint32_t> Seen;
    for (int I = 0; I < 64; ++I)
    {
        // A fresh peer layer and server let the same transport peer join again from the start,
        // with keys recorded for this round alone.
        FFakePeerLayer Fresh;
        UTravelServer Another(On.Link.B, &Fresh);
        Fresh.Listed = {&Peer};
        Another.AddPeers();
        Another.Tick(&Peer);
        ASSERT_EQ(Another.ReceiveNegociation(0.0f, &Peer, 0, Hello, sizeof(Hello)), EResult_Success);
        const std::string Id = "JOIN_CHALLENGE ID1=9 ID2=" + std::to_string(int32_t(UJoinStage2::Proof(9)));
        ASSERT_EQ(Another.ReceiveNegociation(0.0f, &Peer, 0, Id.c_str(), uint32_t(Id.size() + 1)), EResult_Success);
        const auto Keys = Fresh.Keys[&Peer];
        EXPECT_NE(Keys.first, 0u);
        EXPECT_NE(Keys.second, 0u);
        // Only the first key is compared. Among 64 random 32-bit values there are 2016 pairs, so a
        // chance repeat is about one in two million runs.
        Seen.push_back(Keys.first);
    }
    std::sort(Seen.begin(), Seen.end());
    // unique only finds equal neighbours, hence the sort before it; it returns the end when
    // nothing was repeated.
    EXPECT_EQ(std::unique(Seen.begin(), Seen.end()), Seen.end());
}

} // namespace
