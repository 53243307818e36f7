// QoS probes and the bandwidth bucket on an in-memory network with a
// manual clock: the bucket's refill rule, the request and reply packets,
// latency and advertised data, retries, refusals, probes through NAT
// traversal, and the byte rate the bucket allows.

#include "online_service/KitTestSupport.h"
#include "online_service/OnlineTestSupport.h"
#include "online_service/bdSocket/bdAddressMap.h"
#include "online_service/bdSocket/bdBandwidthBucket.h"
#include "online_service/bdSocket/bdQoSProbe.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace kit_test;
using online_test::FLogCapture;
using online_test::Hex;

namespace
{
// Each endpoint is an FQoSSide, whose probe and traversal client share one socket and one
// bandwidth bucket, and the sides exchange datagrams through the inboxes of a common FMemoryNet.
// Time moves only when a test advances the clock. Pumping lets a side send what its bucket allows,
// and receiving drains its inbox into the probe or the traversal client. Outcomes come back
// through FQoSResults, while the network's record of sent datagrams shows how many went out. A
// request must therefore be pumped out by one side and received by the other before an answer can
// be read.
const uint8_t IDBytes[8] = {0xA1, 0xB2, 0xC3, 0xD4, 5, 6, 7, 8};

struct FQoSResults final : bdQoSProbeListener
{
    std::vector<bdQoSProbeInfo> Successes;
    std::vector<std::string> Data;
    // These pointers own nothing, because the reference passed to the callback ends with it. They
    // serve for counting and should not be dereferenced.
    std::vector<bdCommonAddr*> Failures;
    void onQoSProbeSuccess(const bdQoSProbeInfo& Info) override
    {
        Successes.push_back(Info);
        // The payload is copied by its length, so zero bytes survive and a test need not rely on
        // m_data after the callback. Data[i] belongs to Successes[i].
        Data.emplace_back(reinterpret_cast<const char*>(Info.m_data), Info.m_dataSize);
    }
    void onQoSProbeFailed(bdReference<bdCommonAddr> CommonAddr) override { Failures.push_back(CommonAddr.get()); }
};

// One endpoint of the network. NatTrav and Probe hold raw pointers to Bucket, and NatTrav also to
// Map, so a side must stay at one address for its whole life.
struct FQoSSide
{
    FMemoryNet::FSocket& Socket;
    bdAddressMapImpl Map;
    bdBandwidthBucket Bucket;
    bdReference<bdCommonAddr> Title;
    // Declared after Bucket and Map and before Probe: members are destroyed in reverse, so Probe
    // goes first, then NatTrav, then the objects both point to.
    std::unique_ptr<bdNATTravClient> NatTrav;
    std::unique_ptr<bdQoSProbe> Probe;

    FQoSSide(FMemoryNet& Net, uint16_t Port, bdNATType Type = BD_NAT_OPEN) : Socket(Net.MakeSocket(Port))
    {
        Title = OwnCommonAddr({Socket.GetAddress()}, Socket.GetAddress(), Type);
        Map.setTitleCommonAddr(Title);
        NatTrav = std::make_unique<bdNATTravClient>(bdArray<bdAddr>(), &Socket, &Bucket, &Map);
        // The same bucket is handed to both clients, so traversal traffic and probe traffic draw
        // on one balance.
        Probe = std::make_unique<bdQoSProbe>(&Socket, NatTrav.get(), &Bucket);
    }
    bdReference<bdCommonAddr> Advertised(bdNATType Type) const
    {
        return RemoteCommonAddr({Socket.GetAddress()}, Socket.GetAddress(), Type);
    }
    void Pump()
    {
        NatTrav->pump();
        Probe->pump();
    }
    // Drains the inbox completely, including datagrams that arrive while earlier ones are being
    // handled.
    void Receive()
    {
        while (!Socket.Inbox.empty())
        {
            // The datagram is moved out and its slot popped before any handler runs, so a handler
            // that causes new deliveries cannot disturb the one in hand.
            auto [From, Bytes] = std::move(Socket.Inbox.front());
            Socket.Inbox.pop_front();
            // The probe gets the first look. Only a datagram it declines is offered to the
            // traversal client.
            if (!Probe->accept(&Socket, From, Bytes.data(), uint32_t(Bytes.size())))
                NatTrav->accept(&Socket, From, Bytes.data(), uint32_t(Bytes.size()));
        }
    }
};

class QoSProbe : public ::testing::Test
{
protected:
    FClockScope Clock;
    FLogCapture Log;
    // Must stay above A and B, whose initialisers already make their sockets in it.
    FMemoryNet Net;
    FQoSSide A{Net, 3001};
    FQoSSide B{Net, 3002};

    // Runs one full round at a single clock time. B receives before A, so a request pumped out by
    // A can be answered by B and the reply read by A within the same step. A test that wants a
    // measurable latency has to advance the clock between pumping and receiving.
    void Step(double Seconds = 0.05)
    {
        Clock.Advance(Seconds);
        A.Pump();
        B.Pump();
        B.Receive();
        A.Receive();
    }
};
} // namespace

TEST(BandwidthBucket, CreditIsAddedOnlyBelowTwoRefillsAndAfterUse)
{
    struct Case
    {
        int32_t Start;
        bool Used;
        int32_t Expected;
    } Cases[] = {{0, false, 3276}, {3276, false, 3276}, {3276, true, 6552}, {6551, true, 9827},
                 {6552, true, 6552}, {-100, true, 3176}, {1, false, 1},       {0, true, 3276}};
    for (const Case& C : Cases)
    {
        bdBandwidthBucket Bucket;
        if (C.Start > 0)
            Bucket.addCredit(C.Start); // an empty bucket takes it, and is not used
        // Consuming from an empty bucket drives the balance below zero. The debt is paid from the
        // next refill: -100 + 3276 = 3176.
        if (C.Start < 0)
            Bucket.consume(-C.Start);
        // Consuming nothing marks the bucket as used without changing its balance.
        if (C.Used)
            Bucket.consume(0);
        ASSERT_EQ(Bucket.getBalance(), C.Start);
        Bucket.addCredit(3276);
        EXPECT_EQ(Bucket.getBalance(), C.Expected) << C.Start << (C.Used ? " used" : "");
    }
    bdBandwidthBucket Bucket;
    EXPECT_FALSE(Bucket.hasCredit());
    Bucket.addCredit(1);
    // One unit is enough. The question is whether the balance is positive, not whether it covers a
    // packet, which is how a send can overdraw.
    EXPECT_TRUE(Bucket.hasCredit());
}

TEST(QoSPackets, RequestAndReplyHaveTheirBytes)
{
    uint8_t Buffer[64];
    uint32_t End = 0;
    ASSERT_TRUE(bdQoSRequestPacket(0x0102030405060708ull, 9, 0xD4C3B2A1).serialize(Buffer, sizeof(Buffer), 0, End));
    // Numbers are written low byte first: 1 type byte, 8 of timestamp, 4 of probe ID and 4 for the
    // last value, 17 in all.
    EXPECT_EQ(Hex(Buffer, End), "28" "0807060504030201" "09000000" "a1b2c3d4");

    EXPECT_EQ(bdQoSReplyPacket::getHeaderSize(), 18u);
    bdQoSReplyPacket Reply;
    ASSERT_TRUE(Reply.setData(reinterpret_cast<const uint8_t*>("abc"), 3));
    Reply.setProbeID(9);
    Reply.setTimestamp(0x0102030405060708ull);
    EXPECT_EQ(Reply.getSerializedSize(), 21u);
    ASSERT_TRUE(Reply.serialize(Buffer, sizeof(Buffer), 0, End));
    // The reply puts the probe ID before the timestamp, the reverse of the request. Its header is
    // 1 + 4 + 8 + 1 + 4 = 18 bytes, and the three data bytes make 21.
    EXPECT_EQ(Hex(Buffer, End), "29" "09000000" "0807060504030201" "01" "03000000" "616263");

    // The size field must match the bytes that follow.
    bdQoSReplyPacket Read;
    EXPECT_TRUE(Read.deserialize(Buffer, End, 0, End));
    FLogCapture Log;
    // Offset 14 = 1 + 4 + 8 + 1 is the low byte of the size field, which now claims 4 bytes where
    // 3 follow. The next call passes 21 literally because End is also an output of the call
    // before.
    Buffer[14] = 4;
    EXPECT_FALSE(Read.deserialize(Buffer, 21, 0, End));
    EXPECT_TRUE(Log.Contains("Received a packet with invalid dataSize!"));

    // One byte over the limit: 15366 data bytes and the 18 byte header make the largest reply,
    // 15384.
    std::vector<uint8_t> Large(15367, 1);
    EXPECT_FALSE(Reply.setData(Large.data(), uint32_t(Large.size())));
    EXPECT_TRUE(Log.Contains("Attempted to set more data then available."));
    EXPECT_TRUE(Reply.setData(Large.data(), 15366));
    EXPECT_EQ(Reply.getSerializedSize(), 15384u);
}

TEST_F(QoSProbe, AnOpenHostIsProbedDirectlyAndAnswersWithLatencyAndData)
{
    ASSERT_TRUE(B.Probe->listen(bdSecurityID(IDBytes), reinterpret_cast<const uint8_t*>("lobby:7"), 7));
    FQoSResults Results;
    const bdReference<bdCommonAddr> Host = B.Advertised(BD_NAT_OPEN);
    EXPECT_TRUE(A.Probe->probe(Host, bdSecurityID(IDBytes), bdSecurityKey(), &Results));
    // The advertised type is open, so no traversal is asked for.
    EXPECT_EQ(A.NatTrav->getRequestCount(), 0u);
    // The bucket starts empty: the first request waits for the first refill.
    Clock.Advance(0.1);
    A.Pump();
    EXPECT_EQ(Net.CountSent(A.Socket.GetAddress(), BD_QOS_REQUEST), 0);
    Clock.Advance(0.15);
    A.Pump();
    B.Pump();
    ASSERT_EQ(Net.CountSent(A.Socket.GetAddress(), BD_QOS_REQUEST), 1);
    // The answer arrives 40 ms later.
    Clock.Advance(0.04);
    // The request has been in B's inbox since the pump. Both receives happen at the same clock
    // time, so the 0.04 s just added is the whole latency.
    B.Receive();
    A.Receive();
    ASSERT_EQ(Results.Successes.size(), 1u);
    EXPECT_NEAR(Results.Successes[0].m_latency, 0.04, 1e-6);
    EXPECT_EQ(Results.Data[0], "lobby:7");
    EXPECT_EQ(Results.Successes[0].m_realAddr, B.Socket.GetAddress());
    // The result carries the very object passed to probe, so a listener can match results to hosts
    // by pointer.
    EXPECT_EQ(Results.Successes[0].m_addr.get(), Host.get());
    EXPECT_FALSE(Results.Successes[0].m_disabled);
    EXPECT_EQ(A.Probe->getProbeCount(), 0u);

    // New data is what the next probe sees.
    B.Probe->updateListenData(reinterpret_cast<const uint8_t*>("lobby:8"), 7);
    A.Probe->probe(Host, bdSecurityID(IDBytes), bdSecurityKey(), &Results);
    for (int I = 0; I < 10 && Results.Successes.size() < 2; ++I)
        Step();
    ASSERT_EQ(Results.Data.size(), 2u);
    EXPECT_EQ(Results.Data[1], "lobby:8");
}

TEST_F(QoSProbe, FourUnansweredRequestsEndInFailure)
{
    FQoSResults Results;
    // Refuses delivery of every datagram. The network still counts them as sent, which is what
    // lets the four requests be counted below.
    Net.Filter = [](FMemoryNet::FDatagram&) { return false; };
    A.Probe->probe(B.Advertised(BD_NAT_OPEN), bdSecurityID(IDBytes), bdSecurityKey(), &Results);
    for (int I = 0; I < 100 && Results.Failures.empty(); ++I)
        Step(0.1);
    ASSERT_EQ(Results.Failures.size(), 1u);
    EXPECT_EQ(Net.CountSent(A.Socket.GetAddress(), BD_QOS_REQUEST), 4);
    EXPECT_EQ(A.Probe->getProbeCount(), 0u);
}

TEST_F(QoSProbe, RequestsForAnotherListenerAndSpoofedRepliesAreDropped)
{
    const uint8_t OtherID[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_TRUE(B.Probe->listen(bdSecurityID(OtherID), reinterpret_cast<const uint8_t*>("x"), 1));
    FQoSResults Results;
    A.Probe->probe(B.Advertised(BD_NAT_OPEN), bdSecurityID(IDBytes), bdSecurityKey(), &Results);
    // Six steps make 0.3 s, enough for the first refill and so for one request to reach B.
    for (int I = 0; I < 6; ++I)
        Step();
    EXPECT_TRUE(Log.Contains("Received a packet with invalid security ID. Dropping."));
    EXPECT_EQ(Net.CountSent(B.Socket.GetAddress(), BD_QOS_REPLY), 0);

    // A reply for the probe from another address leaves it running.
    FQoSSide C(Net, 3003);
    bdQoSReplyPacket Reply;
    // 0 is the ID of A's running probe, so only the sender's address is wrong here. With 77 below
    // it is the reverse: the right sender and an unknown ID.
    Reply.setProbeID(0);
    uint8_t Buffer[32];
    uint32_t End = 0;
    Reply.serialize(Buffer, sizeof(Buffer), 0, End);
    A.Socket.Inbox.emplace_back(C.Socket.GetAddress(), FBytes(Buffer, Buffer + End));
    A.Receive();
    EXPECT_TRUE(Log.Contains("Received probe reply with spoofed id?"));
    EXPECT_EQ(A.Probe->getProbeCount(), 1u);
    Reply.setProbeID(77);
    Reply.serialize(Buffer, sizeof(Buffer), 0, End);
    A.Socket.Inbox.emplace_back(B.Socket.GetAddress(), FBytes(Buffer, Buffer + End));
    A.Receive();
    EXPECT_TRUE(Log.Contains("Received probe reply with invalid id."));

    // Not listening: requests are taken and not answered.
    B.Probe->stopListening();
    const int Before = Net.CountSent(B.Socket.GetAddress(), BD_QOS_REPLY);
    A.Probe->cancelProbes();
    // This is the ID B was listening for, so only stopListening can explain the silence.
    // Cancelling first keeps the earlier probe's requests out of the count.
    A.Probe->probe(B.Advertised(BD_NAT_OPEN), bdSecurityID(OtherID), bdSecurityKey(), &Results);
    for (int I = 0; I < 6; ++I)
        Step();
    EXPECT_EQ(Net.CountSent(B.Socket.GetAddress(), BD_QOS_REPLY), Before);
    EXPECT_TRUE(Results.Successes.empty());
}

TEST_F(QoSProbe, AHostBehindANatIsProbedOnceTraversalFindsIt)
{
    ASSERT_TRUE(B.Probe->listen(bdSecurityID(IDBytes), reinterpret_cast<const uint8_t*>("n"), 1));
    FQoSResults Results;
    // Only the advertised type differs: B itself was built as open and stays reachable. The type
    // in the address is what sends A through traversal.
    const bdReference<bdCommonAddr> Host = B.Advertised(BD_NAT_MODERATE);
    // Two probes of one host wait for one traversal.
    A.Probe->probe(Host, bdSecurityID(IDBytes), bdSecurityKey(), &Results);
    A.Probe->probe(Host, bdSecurityID(IDBytes), bdSecurityKey(), &Results);
    EXPECT_TRUE(Log.Contains("Got multiple probes for the same address."));
    // Waiting entries are counted by host, not by probe, yet both probes report a success once the
    // traversal ends.
    EXPECT_EQ(A.Probe->getWaitingCount(), 1u);
    EXPECT_EQ(A.NatTrav->getRequestCount(), 1u);
    for (int I = 0; I < 60 && Results.Successes.size() < 2; ++I)
        Step();
    EXPECT_EQ(Results.Successes.size(), 2u);
    EXPECT_EQ(A.Probe->getWaitingCount(), 0u);

    // A traversal that fails fails its probes.
    FQoSResults Lost;
    bdArray<bdAddr> Nowhere;
    // No socket was made for this port, so nothing can answer the traversal.
    Nowhere.pushBack(Loopback(3999));
    A.Probe->probe(bdReference<bdCommonAddr>(new bdCommonAddr(Nowhere, bdAddr(), BD_NAT_STRICT)),
                   bdSecurityID(IDBytes), bdSecurityKey(), &Lost);
    for (int I = 0; I < 200 && Lost.Failures.empty(); ++I)
        Step();
    EXPECT_EQ(Lost.Failures.size(), 1u);
}

TEST_F(QoSProbe, ProbesAndRepliesStayWithinTheBucket)
{
    ASSERT_TRUE(B.Probe->listen(bdSecurityID(IDBytes), std::vector<uint8_t>(1000, 7).data(), 1000));
    FQoSResults Results;
    // Many hosts at once: requests go out only as the bucket refills.
    std::vector<std::unique_ptr<FQoSSide>> Hosts;
    for (uint16_t I = 0; I < 40; ++I)
    {
        // Held by pointer so that growth of the vector never moves a side.
        Hosts.push_back(std::make_unique<FQoSSide>(Net, uint16_t(3100 + I)));
        Hosts.back()->Probe->listen(bdSecurityID(IDBytes), std::vector<uint8_t>(1000, 7).data(), 1000);
        A.Probe->probe(Hosts.back()->Advertised(BD_NAT_OPEN), bdSecurityID(IDBytes), bdSecurityKey(), &Results);
    }
    const double Seconds = 4.0;
    for (double T = 0; T < Seconds; T += 0.05)
    {
        Step();
        for (auto& Host : Hosts)
        {
            Host->Pump();
            Host->Receive();
        }
        // The hosts answer after Step has already drained A's inbox. Without this second receive
        // their replies would wait for the next step and gain 0.05 s of latency.
        A.Receive();
    }
    uint64_t RequestBytes = 0;
    for (const FMemoryNet::FDatagram& Datagram : Net.Sent)
        if (Datagram.From == A.Socket.GetAddress())
            RequestBytes += Datagram.Bytes.size() + 28;
    // 16 KB/s, plus the first refill and one send of overdraw.
    EXPECT_LE(RequestBytes, uint64_t(16384 * Seconds + 3276 + 45));
    EXPECT_EQ(Results.Successes.size(), 40u);
    // Each host's replies (1018 bytes each) stay within its own bucket too.
    for (auto& Host : Hosts)
        EXPECT_LE(Net.CountSent(Host->Socket.GetAddress(), BD_QOS_REPLY), 4);
    for (const bdQoSProbeInfo& Info : Results.Successes)
        EXPECT_LT(Info.m_latency, 0.2);
}
