// NAT traversal through introducers on an in-memory network with a manual
// clock: the 29-byte packet, the three stages and their retries, who may
// ask for an answer and which answers count, listeners, keep-alives and the
// bandwidth limit.

#include "online_service/KitTestSupport.h"
#include "online_service/OnlineTestSupport.h"
#include "online_service/bdCore/bdCrypto.h"
#include "online_service/bdSocket/bdAddressMap.h"
#include "online_service/bdSocket/bdBandwidthBucket.h"
#include "online_service/bdSocket/bdNATTravClient.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace kit_test;
using online_test::FLogCapture;
using online_test::Hex;

namespace
{
// Records callbacks so that tests can count them and see which peer and address they named.
struct FResults final : bdNATTravListener
{
    // The plain pointers serve to compare identity with the peer passed to connect(). They do not
    // keep the object alive, so they should not be dereferenced.
    std::vector<std::pair<bdCommonAddr*, bdAddr>> Found;
    std::vector<bdCommonAddr*> Failed;
    void onNATAddrDiscovery(bdReference<bdCommonAddr> CommonAddr, const bdAddr& Address) override
    {
        Found.emplace_back(CommonAddr.get(), Address);
    }
    void onNATAddrDiscoveryFailed(bdReference<bdCommonAddr> CommonAddr) override { Failed.push_back(CommonAddr.get()); }
};

// One machine on the memory network. The client holds pointers to the socket, bucket and map, so
// it is the last member and is destroyed first. The socket is a reference obtained from the
// network, which must outlive this object.
struct FNatSide
{
    FMemoryNet::FSocket& Socket;
    bdAddressMapImpl Map;
    bdBandwidthBucket Bucket;
    bdReference<bdCommonAddr> Title;
    std::unique_ptr<bdNATTravClient> Client;

    // Advertised: the local and public addresses others are told (the
    // socket's own address when not given).
    FNatSide(FMemoryNet& Net, uint16_t Port, const std::vector<bdAddr>& Introducers = {},
             const bdAddr* AdvertisedLocal = nullptr, const bdAddr& Public = bdAddr())
        : Socket(Net.MakeSocket(Port))
    {
        Title = OwnCommonAddr({AdvertisedLocal ? *AdvertisedLocal : Socket.GetAddress()}, Public);
        // The map learns the machine's own address before the client that uses the map is made.
        Map.setTitleCommonAddr(Title);
        bdArray<bdAddr> List;
        for (const bdAddr& Introducer : Introducers)
            List.pushBack(Introducer);
        // Making the client already sends a keep-alive to each introducer, so Net.Sent is not
        // empty for a side that has some. Tests that count datagrams must allow for this.
        Client = std::make_unique<bdNATTravClient>(List, &Socket, &Bucket, &Map);
    }
    // What a peer learns of this side: a copy of its common address.
    bdReference<bdCommonAddr> Advertised() const
    {
        // Each call returns a new reference, so a test that compares pointers keeps one result and
        // uses it throughout.
        return RemoteCommonAddr({Title->getLocalAddrs()[0]}, Title->getPublicAddr(), Title->getNATType());
    }
    void Receive()
    {
        while (!Socket.Inbox.empty())
        {
            // The datagram is moved out and removed before accept() runs, because accepting may
            // send an answer and so change inboxes while this loop is still going.
            auto [From, Bytes] = std::move(Socket.Inbox.front());
            Socket.Inbox.pop_front();
            Client->accept(&Socket, From, Bytes.data(), uint32_t(Bytes.size()));
        }
    }
};

// An introducer on the memory network: forwards type 10 to a route as 11.
struct FMemoryIntroducer
{
    FMemoryNet::FSocket& Socket;
    bdAddr RouteFrom;
    // Must be set before a request is to arrive anywhere. Left at its default, as in the test of
    // the stage limits, forwarded requests reach no side.
    bdAddr RouteTo;
    int KeepAlives = 0;
    int Requests = 0;
    FMemoryIntroducer(FMemoryNet& Net, uint16_t Port) : Socket(Net.MakeSocket(Port)) {}
    void Pump()
    {
        while (!Socket.Inbox.empty())
        {
            FBytes Bytes = std::move(Socket.Inbox.front().second);
            Socket.Inbox.pop_front();
            if (Bytes[0] == BD_NAT_TRAV_KEEP_ALIVE)
                ++KeepAlives;
            if (Bytes[0] != BD_NAT_TRAV_INTRO_REQUEST)
                continue;
            ++Requests;
            // Only the type byte changes. The MAC covers the identifier and the two addresses but
            // not the type, so it stays valid and the requester can still check it when the packet
            // comes back.
            Bytes[0] = BD_NAT_TRAV_INTRODUCED_REQUEST;
            Socket.sendTo(RouteTo, Bytes.data(), uint32_t(Bytes.size()));
        }
    }
};

class NatTraversal : public ::testing::Test
{
protected:
    FClockScope Clock;
    FLogCapture Log;
    FMemoryNet Net;

    // Pumps and delivers in 0.3 s steps for Seconds.
    void Run(double Seconds, std::vector<FNatSide*> Sides, FMemoryIntroducer* Introducer = nullptr)
    {
        // Whole steps are taken, so the time can run slightly over: 8.0 s becomes 27 steps, or 8.1
        // s.
        for (double T = 0; T < Seconds; T += 0.3)
        {
            Clock.Advance(0.3);
            for (FNatSide* Side : Sides)
                Side->Client->pump();
            // Several rounds let a whole exchange finish without time passing. With sides A and B,
            // the introducer forwards A's request and B answers in the first round, and A reads
            // the answer in the second.
            for (int Round = 0; Round < 3; ++Round)
            {
                if (Introducer)
                    Introducer->Pump();
                for (FNatSide* Side : Sides)
                    Side->Receive();
            }
        }
    }
};
} // namespace

TEST(NatTraversalPacket, HasItsBytesAndItsMac)
{
    EXPECT_EQ(bdNATTraversalPacket::getSerializedSize(), 29u);
    bdNATTraversalPacket Packet(BD_NAT_TRAV_DIRECT_REQUEST, 0x11223344, Loopback(0x1F90),
                                bdAddr(bdInetAddr(0x0A000001u), 0x0C02));
    const uint8_t Secret[28] = {7};
    uint8_t Mac[10];
    ASSERT_TRUE(Packet.computeHMAC(Secret, sizeof(Secret), Mac));
    // The MAC: HMAC-SHA1 over identifier and both addresses, cut to 10 bytes.
    const uint8_t Fields[] = {0x44, 0x33, 0x22, 0x11, 0x7F, 0, 0, 1, 0x90, 0x1F, 0x0A, 0, 0, 1, 0x02, 0x0C};
    // Computes the MAC separately over bytes laid out by hand: the identifier 0x11223344 in
    // little-endian order, then two addresses of 4+2 bytes, 16 bytes in all.
    bdHMacSHA1 Reference(Secret, sizeof(Secret));
    Reference.process(Fields, sizeof(Fields));
    uint8_t Expected[10];
    Reference.getData(Expected, 10);
    EXPECT_EQ(Hex(Mac, 10), Hex(Expected, 10));

    FLogCapture Log;
    EXPECT_FALSE(Packet.setHMAC(Mac, 9));
    EXPECT_TRUE(Log.Contains("Trying to set HMAC of invalid length."));
    ASSERT_TRUE(Packet.setHMAC(Mac, 10));
    uint8_t Buffer[29];
    uint32_t End = 0;
    ASSERT_TRUE(Packet.serialize(Buffer, sizeof(Buffer), 0, End));
    // The layout is type, 2 bytes of version, 10 of MAC, 4 of identifier and twice 6 of address:
    // 1+2+10+4+12 = 29. The MAC therefore starts at byte 3 and the identifier at byte 13.
    EXPECT_EQ(Hex(Buffer, 3) + "/" + Hex(Buffer + 13, 16), "0d0200/443322117f000001901f0a000001020c");
    EXPECT_EQ(Hex(Buffer + 3, 10), Hex(Mac, 10));

    bdNATTraversalPacket Read;
    EXPECT_TRUE(Read.deserialize(Buffer, sizeof(Buffer), 0, End));
    EXPECT_FALSE(Read.deserialize(Buffer, 28, 0, End));
    for (uint8_t Version : {0, 1})
    {
        // Only the version changes in a packet that was just read successfully, so the version
        // must be the reason for the refusal.
        Buffer[1] = Version;
        EXPECT_FALSE(Read.deserialize(Buffer, sizeof(Buffer), 0, End)) << int(Version);
    }
}

TEST_F(NatTraversal, APeerThatAnswersDirectlyIsFoundInStage1)
{
    FNatSide A(Net, 4001);
    FNatSide B(Net, 4002);
    FResults Results;
    const bdReference<bdCommonAddr> Peer = B.Advertised();
    ASSERT_TRUE(A.Client->connect(Peer, &Results, false));
    // connect() sends the first request itself; neither a pump nor any passing of time is needed.
    // B advertises one address, so there is one datagram.
    EXPECT_EQ(Net.CountSent(A.Socket.GetAddress(), BD_NAT_TRAV_DIRECT_REQUEST), 1);
    // B has to read first: its answer is what A then finds in its inbox.
    B.Receive();
    A.Receive();
    ASSERT_EQ(Results.Found.size(), 1u);
    EXPECT_EQ(Results.Found[0].first, Peer.get());
    EXPECT_EQ(Results.Found[0].second, B.Socket.GetAddress());
    // A request is dropped once its result has been reported.
    EXPECT_EQ(A.Client->getRequestCount(), 0u);
    EXPECT_TRUE(Log.Contains("discovered addr for 127.0.0.1:4002: 127.0.0.1:4002"));
}

TEST_F(NatTraversal, ThePeerIsReachedThroughTheIntroducerOnceDirectRequestsFail)
{
    // B advertises addresses nothing answers on; the introducer knows where
    // B really is and B keeps alive with it.
    FMemoryIntroducer Introducer(Net, 4100);
    // No socket is made for this port, so datagrams sent there are never answered.
    const bdAddr Hidden = Loopback(4999);
    // A's public address is its real socket, so an answer sent to it arrives.
    FNatSide A(Net, 4001, {Introducer.Socket.GetAddress()}, nullptr, Loopback(4001));
    FNatSide B(Net, 4002, {Introducer.Socket.GetAddress()}, &Hidden, Hidden);
    Introducer.RouteTo = B.Socket.GetAddress();
    FResults Results;
    ASSERT_TRUE(A.Client->connect(B.Advertised(), &Results, false));
    // The time has to cover the four failing rounds of stage 1 and the introduction that follows.
    Run(8.0, {&A, &B}, &Introducer);
    ASSERT_EQ(Results.Found.size(), 1u);
    // The result is the address the answer came from, not one of those B advertised.
    EXPECT_EQ(Results.Found[0].second, B.Socket.GetAddress());
    EXPECT_TRUE(Log.Contains("Stage 1 failed. Starting stage 2."));
    // Four rounds to the hidden local and public address each, then one introduction.
    EXPECT_EQ(Net.CountSent(A.Socket.GetAddress(), BD_NAT_TRAV_DIRECT_REQUEST), 8);
    EXPECT_EQ(Introducer.Requests, 1);
    // One from each side when its client was made. The next would be due after 15 s, beyond this
    // run.
    EXPECT_GE(Introducer.KeepAlives, 2);
}

TEST_F(NatTraversal, EachStageGivesUpAfterItsRounds)
{
    struct Case
    {
        bool PublicAddress;
        bool Introducer;
        // Four rounds to each known address: 4 with the local one alone, 8 with the public one as
        // well. With an introducer the peer is probed directly again after the introductions,
        // giving 8 + 8 = 16.
        int DirectRequests;
        int Introductions;
        // The text speaks of a missing public address in the second row too, where the address
        // exists and the introducer is what is missing.
        const char* Ending;
    } Cases[] = {
        {false, false, 4, 0, "Address lookup failed. (Stage 1 failed. No public address so finished.)"},
        {true, false, 8, 0, "Address lookup failed. (Stage 1 failed. No public address so finished.)"},
        {true, true, 16, 3, "NAT traversal failed. (Stage 3 failed)"},
    };
    for (const Case& C : Cases)
    {
        // A network of its own for each row starts the counts of sent datagrams from zero.
        FMemoryNet CaseNet;
        FMemoryIntroducer Introducer(CaseNet, 4100);
        std::vector<bdAddr> Introducers;
        if (C.Introducer)
            Introducers.push_back(Introducer.Socket.GetAddress());
        FNatSide A(CaseNet, 4001, Introducers);
        // Nobody lives at the peer's addresses.
        bdArray<bdAddr> Locals;
        Locals.pushBack(Loopback(4900));
        bdReference<bdCommonAddr> Peer(
            new bdCommonAddr(Locals, C.PublicAddress ? Loopback(4901) : bdAddr(), BD_NAT_STRICT));
        FResults Results;
        Log.Clear();
        ASSERT_TRUE(A.Client->connect(Peer, &Results, false));
        // Allows up to 50 s of manual time and stops at the first failure report.
        for (int Step = 0; Step < 100 && Results.Failed.empty(); ++Step)
        {
            Clock.Advance(0.5);
            A.Client->pump();
            // Introductions are taken and forwarded, but no route is set, so they bring no answer
            // and stage 3 has to fail.
            Introducer.Pump();
        }
        ASSERT_EQ(Results.Failed.size(), 1u);
        EXPECT_EQ(Results.Failed[0], Peer.get());
        EXPECT_EQ(CaseNet.CountSent(A.Socket.GetAddress(), BD_NAT_TRAV_DIRECT_REQUEST), C.DirectRequests);
        EXPECT_EQ(CaseNet.CountSent(A.Socket.GetAddress(), BD_NAT_TRAV_INTRO_REQUEST), C.Introductions);
        EXPECT_TRUE(Log.Contains(C.Ending)) << C.Ending;
        EXPECT_EQ(A.Client->getRequestCount(), 0u);
    }
}

TEST_F(NatTraversal, ASecondCallerSharesTheResultAndAThirdIsRefused)
{
    FNatSide A(Net, 4001);
    FNatSide B(Net, 4002);
    FResults First;
    FResults Second;
    FResults Third;
    const bdReference<bdCommonAddr> Peer = B.Advertised();
    ASSERT_TRUE(A.Client->connect(Peer, &First, false));
    // Joins the request already running for this peer. One request has room for two listeners, so
    // the next call is refused.
    EXPECT_TRUE(A.Client->connect(Peer, &Second, false));
    EXPECT_FALSE(A.Client->connect(Peer, &Third, false));
    EXPECT_TRUE(Log.Contains("Third connect request to"));
    B.Receive();
    A.Receive();
    // One answer from B serves both listeners.
    EXPECT_EQ(First.Found.size(), 1u);
    EXPECT_EQ(Second.Found.size(), 1u);
    EXPECT_TRUE(Third.Found.empty());

    // A cancelled request tells nobody.
    FResults Cancelled;
    // The earlier request is finished, so the same peer can be asked for again. B does not read
    // its inbox from here on, so no answer can arrive.
    ASSERT_TRUE(A.Client->connect(Peer, &Cancelled, false));
    A.Client->cancel(Peer);
    EXPECT_EQ(A.Client->getRequestCount(), 0u);
    // Long enough for the rounds of stage 1 to run out, so a request that had survived the cancel
    // would have reported its failure by now.
    Run(20.0, {&A});
    EXPECT_TRUE(Cancelled.Found.empty());
    EXPECT_TRUE(Cancelled.Failed.empty());
}

TEST_F(NatTraversal, OnlyAnswersThisMachineSignedCountAndFromWhereverTheyCome)
{
    FNatSide A(Net, 4001);
    FNatSide B(Net, 4002);
    FNatSide Elsewhere(Net, 4003);
    // Drops the datagram before B gets it, while Net.Sent still records it. The test can then
    // build the answers itself from the request's bytes.
    Net.Filter = [](FMemoryNet::FDatagram&) { return false; };
    FResults Results;
    const bdReference<bdCommonAddr> Peer = B.Advertised();
    ASSERT_TRUE(A.Client->connect(Peer, &Results, false));
    Net.Filter = nullptr;
    FBytes Request;
    // Keeps the last datagram A sent. A has no introducers, so no keep-alive can be mistaken for
    // the request.
    for (const FMemoryNet::FDatagram& Datagram : Net.Sent)
        if (Datagram.From == A.Socket.GetAddress())
            Request = Datagram.Bytes;
    ASSERT_EQ(Request.size(), 29u);

    // A reply with one MAC byte changed is discarded; the request runs on.
    FBytes Tampered = Request;
    Tampered[0] = BD_NAT_TRAV_REPLY;
    // Byte 5 lies within the MAC, which occupies bytes 3 to 12.
    Tampered[5] ^= 1;
    A.Socket.Inbox.emplace_back(B.Socket.GetAddress(), Tampered);
    A.Receive();
    EXPECT_TRUE(Log.Contains("Packet was tampered with, discarding."));
    EXPECT_EQ(A.Client->getRequestCount(), 1u);

    // The untouched request echoed from an address never probed is the answer.
    FBytes Reply = Request;
    Reply[0] = BD_NAT_TRAV_REPLY;
    // The source address is not compared with the probed ones, since a NAT may answer from
    // another. The MAC shows that the answer belongs to A's request, and the sender's address
    // becomes the result.
    A.Socket.Inbox.emplace_back(Elsewhere.Socket.GetAddress(), Reply);
    A.Receive();
    ASSERT_EQ(Results.Found.size(), 1u);
    EXPECT_EQ(Results.Found[0].second, Elsewhere.Socket.GetAddress());
    // A late second answer is only logged.
    A.Socket.Inbox.emplace_back(B.Socket.GetAddress(), Reply);
    A.Receive();
    // The first answer removed the request, so its identifier is no longer known and the listener
    // is not called twice.
    EXPECT_TRUE(Log.Contains("Failed to find identifier in callback table."));
    EXPECT_EQ(Results.Found.size(), 1u);
}

TEST_F(NatTraversal, RequestsAreAnsweredOnlyForThisMachineAndIntroductionsOnlyFromIntroducers)
{
    FNatSide Introduced(Net, 4002, {Loopback(4100)});
    FNatSide Victim(Net, 4050);
    // A direct request naming another machine's identifier is ignored.
    bdNATTraversalPacket Other(BD_NAT_TRAV_DIRECT_REQUEST, Introduced.Title->getHash() + 1, Loopback(4001),
                               Loopback(4002));
    uint8_t Bytes[29];
    uint32_t End = 0;
    Other.serialize(Bytes, sizeof(Bytes), 0, End);
    Introduced.Socket.Inbox.emplace_back(Loopback(4001), FBytes(Bytes, Bytes + 29));
    Introduced.Receive();
    EXPECT_TRUE(Log.Contains("ignored request from 127.0.0.1:4001"));

    // An introduced request answers the address it names: only the
    // configured introducer may send one.
    bdNATTraversalPacket Introduction(BD_NAT_TRAV_INTRODUCED_REQUEST, 1, Victim.Socket.GetAddress(), Loopback(4002));
    Introduction.serialize(Bytes, sizeof(Bytes), 0, End);
    // Counted from here because the client already sent a keep-alive to its introducer when it was
    // made.
    const size_t Before = Net.Sent.size();
    Introduced.Socket.Inbox.emplace_back(Loopback(4666), FBytes(Bytes, Bytes + 29));
    Introduced.Receive();
    EXPECT_EQ(Net.Sent.size(), Before);
    EXPECT_TRUE(Log.Contains("which is no introducer"));
    // The same bytes as before, so the sender's address alone decides. No MAC was set on them
    // either: the answering side does not need one, as the requester is the one who checks it.
    Introduced.Socket.Inbox.emplace_back(Loopback(4100), FBytes(Bytes, Bytes + 29));
    Introduced.Receive();
    ASSERT_EQ(Net.Sent.size(), Before + 1);
    // The answer goes to the address inside the packet, not to the sender. That is why the sender
    // must be a configured introducer; otherwise anyone could direct answers at a third machine.
    EXPECT_EQ(Net.Sent.back().To, Victim.Socket.GetAddress());
    EXPECT_EQ(Net.Sent.back().Bytes[0], BD_NAT_TRAV_REPLY);

    // Datagrams that are no traversal packet are left to others.
    const uint8_t Game[] = {12, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    // Returning false tells the caller that the datagram was not consumed and may belong to
    // another receiver.
    EXPECT_FALSE(Introduced.Client->accept(&Introduced.Socket, Loopback(4001), Game, sizeof(Game)));
}

TEST_F(NatTraversal, KeepAlivesGoToEveryIntroducerEvery15Seconds)
{
    FNatSide A(Net, 4001, {Loopback(4100), Loopback(4101)});
    // The first round went out when the client was made, one datagram to each of the two
    // introducers.
    EXPECT_EQ(Net.CountSent(A.Socket.GetAddress(), BD_NAT_TRAV_KEEP_ALIVE), 2);
    Clock.Advance(14.9);
    A.Client->pump();
    EXPECT_EQ(Net.CountSent(A.Socket.GetAddress(), BD_NAT_TRAV_KEEP_ALIVE), 2);
    // 14.9 + 0.2 = 15.1 s, just past the interval. Passing time alone sends nothing; the pump
    // after it does.
    Clock.Advance(0.2);
    A.Client->pump();
    EXPECT_EQ(Net.CountSent(A.Socket.GetAddress(), BD_NAT_TRAV_KEEP_ALIVE), 4);
}

TEST_F(NatTraversal, ALimitedRequestWaitsForBandwidthAndFailsAfter20Seconds)
{
    FNatSide A(Net, 4001);
    bdArray<bdAddr> Locals;
    Locals.pushBack(Loopback(4900));
    bdReference<bdCommonAddr> Peer(new bdCommonAddr(Locals, bdAddr(), BD_NAT_STRICT));
    FResults Results;
    // No credit: nothing goes out, and the request still waits.
    ASSERT_TRUE(A.Client->connect(Peer, &Results, true));
    EXPECT_EQ(Net.CountSent(A.Socket.GetAddress(), BD_NAT_TRAV_DIRECT_REQUEST), 0);
    // Credit arrives: the next retry sends and takes the datagram's cost.
    A.Bucket.addCredit(100);
    Clock.Advance(1.0);
    A.Client->pump();
    EXPECT_EQ(Net.CountSent(A.Socket.GetAddress(), BD_NAT_TRAV_DIRECT_REQUEST), 1);
    // The 29 bytes of the packet are charged together with 28 more for the datagram: 100 - 57
    // leaves 43, too little for another.
    EXPECT_EQ(A.Bucket.getBalance(), 100 - 29 - 28);
    // Spent again: it waits until the pending limit fails it.
    A.Bucket.consume(1000);
    // One second has already passed, so up to 20 more bring the request to 21 s, past the limit of
    // 20.
    for (int I = 0; I < 20 && Results.Failed.empty(); ++I)
    {
        Clock.Advance(1.0);
        A.Client->pump();
    }
    ASSERT_EQ(Results.Failed.size(), 1u);
    EXPECT_TRUE(Log.Contains("has been pending for too long."));
    // Still the one datagram from before. The request ended by its waiting time and not by using
    // up its rounds, as the log message shows.
    EXPECT_EQ(Net.CountSent(A.Socket.GetAddress(), BD_NAT_TRAV_DIRECT_REQUEST), 1);
}
