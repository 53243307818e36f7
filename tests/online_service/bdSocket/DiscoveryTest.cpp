// NAT type and public address discovery against the stand-in discovery
// server on 127.0.0.1, on a manual clock: the packets, the three NAT tests
// and their verdicts, the replies that are not taken, and the network
// object's start that runs them.

#include "online_service/KitTestSupport.h"
#include "online_service/OnlineTestSupport.h"
#include "online_service/bdConnection/bdConnectionStore.h"
#include "online_service/bdNet/bdNetImpl.h"
#include "online_service/bdSocket/bdDiscoveryClients.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace kit_test;
using online_test::FLogCapture;
using online_test::Hex;

namespace
{
// Clock and log capture are members, so they exist before a test body makes its clients and
// outlive them. The log keeps growing through a test; tests that need a message from one
// particular step clear it first.
class Discovery : public ::testing::Test
{
protected:
    FClockScope Clock;
    FLogCapture Log;

    // Pumps the clients and the server in 0.1 s steps until both are done.
    template <class... Clients>
    void Run(FFakeDiscoveryServer& Server, Clients&... Each)
    {
        // The step cap bounds a run at 200 * 0.1 = 20 s of manual time, so a client that never
        // finishes leads to a failed expectation instead of an endless loop.
        for (int Step = 0; Step < 200 && (Each.isRunning() || ...); ++Step)
        {
            // Time moves first, so a resend that has become due goes out in this pump. The server
            // then answers it, and the second client pump reads that answer within the same step.
            Clock.Advance(0.1);
            (Each.pump(), ...);
            Server.Pump();
            (Each.pump(), ...);
        }
    }
};
} // namespace

TEST(DiscoveryPackets, RequestsAndBothReplyFormsHaveTheirBytes)
{
    uint8_t Buffer[4];
    EXPECT_EQ(bdNATTypeDiscoveryPacket::serialize(bdNATTypeDiscoveryPacket::Test2, Buffer), 4u);
    // The type byte comes first, then the version 2 in little-endian order, then the test. Test2
    // travels as 03, so the wire value is not the number in its name.
    EXPECT_EQ(Hex(Buffer, 4), "14020003");
    EXPECT_EQ(bdIPDiscoveryPacket::serialize(Buffer), 3u);
    EXPECT_EQ(Hex(Buffer, 3), "1e0200");

    struct Case
    {
        // Hex digits, split into literals at the field borders. Addresses are in network order but
        // ports are little-endian: 901f is port 0x1F90 and 0c02 is 0x020C. The accepted forms are
        // 1+2+6+6 = 15 bytes and 1+1+2+6+2+6 = 18 bytes long.
        const char* Bytes;
        bool Parses;
    } NatCases[] = {
        {"15" "0200" "7f000001901f" "0a0000020c02", true},
        {"15" "00" "0100" "7f000001901f" "0000" "0a0000020c02", true},
        {"15" "0200" "7f000001901f" "0a0000020c", false},   // short
        {"15" "0300" "7f000001901f" "0a0000020c02", false}, // unknown version
        {"16" "0200" "7f000001901f" "0a0000020c02", false}, // not a reply
        {"15" "00" "0100" "7f000001901f" "0000" "0a0000020c", false},
    };
    for (const Case& C : NatCases)
    {
        const std::string Text = C.Bytes;
        std::vector<uint8_t> Bytes;
        // Takes two digits per byte, so "15" becomes 0x15.
        for (size_t I = 0; I + 1 < Text.size(); I += 2)
            Bytes.push_back(uint8_t(std::stoi(Text.substr(I, 2), nullptr, 16)));
        // A new reply object for each row keeps the addresses of an earlier row from satisfying
        // the checks below.
        bdNATTypeDiscoveryPacketReply Reply;
        ASSERT_EQ(Reply.deserialize(Bytes.data(), uint32_t(Bytes.size())), C.Parses) << C.Bytes;
        if (C.Parses)
        {
            EXPECT_EQ(Reply.getMappedAddress(), Loopback(0x1F90));
            EXPECT_EQ(Reply.getSecondaryAddress(), bdAddr(bdInetAddr(0x0A000002u), 0x020C));
        }
    }
    const uint8_t IpV2[] = {0x1F, 0x02, 0x00, 0x7F, 0, 0, 1, 0x90, 0x1F};
    // The longer form has one more byte before the version and two more after the port, 12 bytes
    // against 9.
    const uint8_t IpV1[] = {0x1F, 0x00, 0x01, 0x00, 0x7F, 0, 0, 1, 0x90, 0x1F, 0, 0};
    bdIPDiscoveryPacketReply Ip;
    ASSERT_TRUE(Ip.deserialize(IpV2, sizeof(IpV2)));
    EXPECT_EQ(Ip.getAddress(), Loopback(0x1F90));
    ASSERT_TRUE(Ip.deserialize(IpV1, sizeof(IpV1)));
    EXPECT_EQ(Ip.getAddress(), Loopback(0x1F90));
    // Each form only with its own size.
    EXPECT_FALSE(Ip.deserialize(IpV2, sizeof(IpV2) - 1));
    EXPECT_FALSE(Ip.deserialize(IpV1, sizeof(IpV1) - 1));
    // A valid 9-byte reply with one byte added. Extra data is refused, not ignored, because the
    // length has to match a form exactly.
    const uint8_t Padded[] = {0x1F, 0x02, 0x00, 0x7F, 0, 0, 1, 0x90, 0x1F, 0};
    EXPECT_FALSE(Ip.deserialize(Padded, sizeof(Padded)));
}

TEST_F(Discovery, TheThreeTestsTellOpenModerateAndStrict)
{
    struct Case
    {
        ENatBehaviour Behaviour;
        uint16_t Version;
        // Needed beside the type because BD_NAT_STRICT is also what a client reports when test 1
        // got no reply. Strict and Silent expect the same type and differ in this flag alone.
        bool Succeeded;
        bdNATType Type;
        const char* Verdict;
    } Cases[] = {
        {ENatBehaviour::Open, 2, true, BD_NAT_OPEN, "Reply for test 2. Open NAT (or no NAT)."},
        {ENatBehaviour::Moderate, 2, true, BD_NAT_MODERATE, "Reply for test 3. Moderate NAT."},
        {ENatBehaviour::Strict, 1, true, BD_NAT_STRICT, "Reply for test 3. Strict NAT."},
        {ENatBehaviour::Silent, 2, false, BD_NAT_STRICT, "Test 1 failed. Not online."},
    };
    for (const Case& C : Cases)
    {
        FFakeDiscoveryServer Server(C.Behaviour, C.Version);
        bdNATTypeDiscoveryClient Client(Server.Primary());
        ASSERT_GT(Client.getLocalPort(), 1024);
        // Without this, a verdict logged for an earlier row could satisfy the check for this one.
        Log.Clear();
        EXPECT_TRUE(Client.startDiscovery());
        Run(Server, Client);
        // Shows that the client reached an end by itself and was not merely cut off by the step
        // cap in Run.
        EXPECT_FALSE(Client.isRunning());
        EXPECT_EQ(Client.succeeded(), C.Succeeded) << C.Verdict;
        EXPECT_EQ(Client.getNATType(), C.Type) << C.Verdict;
        EXPECT_TRUE(Log.Contains(C.Verdict)) << C.Verdict;
    }
}

TEST_F(Discovery, RequestsAreRepeatedHalfASecondApartWithinTheirLimits)
{
    // Only test 1 is answered: test 2 is sent 6 times, test 3 5 times, and
    // then the NAT counts as strict.
    FFakeDiscoveryServer Server(ENatBehaviour::Moderate);
    Server.Behaviour = ENatBehaviour::Open;
    bdNATTypeDiscoveryClient Client(Server.Primary());
    Client.startDiscovery();
    // One exchange by hand, with the clock standing still: the server answers test 1 and the
    // client's pump takes the reply and moves on to test 2.
    Server.Pump();
    Client.pump();
    ASSERT_EQ(Client.getState(), bdNATTypeDiscoveryClient::BD_NAT_DISC_TEST2);
    // The server has not pumped since test 2 began, so switching it here leaves every test 2
    // request unanswered. The remaining rounds, at half a second each, fit well into the 20 s of
    // Run.
    Server.Behaviour = ENatBehaviour::Silent;
    Run(Server, Client);
    EXPECT_TRUE(Log.Contains("Test 2 failed."));
    EXPECT_TRUE(Log.Contains("Test 3 failed. Strict NAT."));
    // These count log lines, not datagrams.
    EXPECT_EQ(Log.Count("Running test 2"), 5);
    EXPECT_EQ(Log.Count("Running test 3"), 5);
    // Test 1 was answered, and that is enough for success. Silence in tests 2 and 3 is itself a
    // result, the strict verdict.
    EXPECT_TRUE(Client.succeeded());
    EXPECT_EQ(Client.getNATType(), BD_NAT_STRICT);
}

TEST_F(Discovery, ATest2ReplyFromTheSecondEndpointsOwnPortProvesNothing)
{
    FFakeDiscoveryServer Server(ENatBehaviour::Moderate);
    // The server replies to test 2, but from a port that must not count as proof of an open NAT.
    // The client has to go on to test 3, which yields moderate.
    Server.Test2FromSecondaryPort = true;
    bdNATTypeDiscoveryClient Client(Server.Primary());
    Client.startDiscovery();
    Run(Server, Client);
    EXPECT_EQ(Client.getNATType(), BD_NAT_MODERATE);
    EXPECT_FALSE(Log.Contains("Open NAT"));
    EXPECT_EQ(Server.NatRequests[2], 1);
}

TEST_F(Discovery, ThePublicAddressIsTakenOnlyFromTheServerAsked)
{
    FFakeDiscoveryServer Server(ENatBehaviour::Open);
    // The test owns this socket and the client works on a plain pointer to it, so it is declared
    // first and destroyed last.
    std::unique_ptr<bdSocket> Socket = OpenLoopbackSocket();
    bdIPDiscoveryClient Client(Socket.get(), Server.Primary());
    EXPECT_FALSE(Client.discovered());
    EXPECT_TRUE(Client.startDiscovery());
    // A correct reply from elsewhere comes first; it is not taken.
    uint8_t Reply[9];
    // Port 9 marks the false reply: had it been taken, the address checked at the end would carry
    // 9 instead of the socket's own port.
    bdIPDiscoveryPacketReply::serialize(Loopback(9), Reply);
    // Sent before the server has pumped, so this is the one datagram waiting when the client
    // reads.
    Server.Stranger->sendTo(Loopback(Socket->getBoundPort()), Reply, sizeof(Reply));
    Client.pump();
    EXPECT_FALSE(Client.discovered());
    Run(Server, Client);
    ASSERT_TRUE(Client.discovered());
    // There is no NAT on loopback, so the address the server sees is the one the socket is bound
    // to.
    EXPECT_EQ(Client.getPublicAddress(), Loopback(Socket->getBoundPort()));
    EXPECT_TRUE(Log.Contains("Public IP discovered: 127.0.0.1:" + std::to_string(Socket->getBoundPort())));
}

TEST_F(Discovery, AnUnansweredAddressRequestGoesOutSixTimes)
{
    FFakeDiscoveryServer Server(ENatBehaviour::Silent);
    std::unique_ptr<bdSocket> Socket = OpenLoopbackSocket();
    bdIPDiscoveryClient Client(Socket.get(), Server.Primary());
    Client.startDiscovery();
    Run(Server, Client);
    EXPECT_FALSE(Client.discovered());
    // The counter numbers the retries, not the sends: the first request plus five retries makes
    // six.
    EXPECT_TRUE(Log.Contains("IP Discovery failed. Retrying. (5/5)"));
    EXPECT_FALSE(Log.Contains("(6/5)"));
    Log.Clear();
    // Called for its log message. Asking before an address is known is allowed but reported.
    Client.getPublicAddress();
    EXPECT_TRUE(Log.Contains("address resolution was not successful"));
}

namespace
{
bdNetStartParams DiscoveryParams(const std::vector<std::string>& Hosts, uint16_t ServerPort)
{
    bdNetStartParams Params;
    // Port 0 lets the system pick a free port, so tests ask the started network for the real one.
    Params.m_port = 0;
    Params.m_discovery = true;
    for (const std::string& Host : Hosts)
        Params.m_discoveryHosts.pushBack(Host);
    Params.m_discoveryPort = ServerPort;
    Params.m_localAddresses.pushBack(bdInetAddr(0x7F000001u));
    return Params;
}
} // namespace

TEST_F(Discovery, TheNetworkObjectLearnsItsPublicAddressAndNatType)
{
    for (ENatBehaviour Behaviour : {ENatBehaviour::Open, ENatBehaviour::Moderate, ENatBehaviour::Strict})
    {
        FFakeDiscoveryServer Server(Behaviour);
        bdNetImpl Network;
        ASSERT_TRUE(Network.start(DiscoveryParams({"127.0.0.1"}, Server.Primary().getPort())));
        // start() returns while discovery is still under way; the pumps below carry it to its end.
        EXPECT_EQ(Network.getStatus(), BD_NET_DISCOVERING);
        // At most 100 * 0.1 = 10 s. The server pumps last here, so its replies are read in the
        // following step.
        for (int Step = 0; Step < 100 && Network.getStatus() == BD_NET_DISCOVERING; ++Step)
        {
            Clock.Advance(0.1);
            Network.pump();
            Server.Pump();
        }
        ASSERT_EQ(Network.getStatus(), BD_NET_READY);
        const bdReference<bdCommonAddr> Own = Network.getLocalCommonAddr();
        EXPECT_EQ(Own->getPublicAddr(), Loopback(Network.getPort()));
        EXPECT_EQ(Own->getNATType(), Behaviour == ENatBehaviour::Open       ? BD_NAT_OPEN
                                     : Behaviour == ENatBehaviour::Moderate ? BD_NAT_MODERATE
                                                                            : BD_NAT_STRICT);
        ASSERT_NE(Network.getConnectionStore(), nullptr);
        // The discovery server is the introducer.
        ASSERT_EQ(Network.getConnectionStore()->getNATTravClient().getIntroducers().getSize(), 1u);
        EXPECT_EQ(Network.getConnectionStore()->getNATTravClient().getIntroducers()[0], Server.Primary());
        EXPECT_TRUE(Log.Contains("no UPnP NATs found"));
        Network.stop();
    }
}

TEST_F(Discovery, ASilentServerIsPassedOverForTheNextAddress)
{
    FFakeDiscoveryServer Silent(ENatBehaviour::Silent);
    // The second server listens on another loopback address at the same port.
    FFakeDiscoveryServer Answering(ENatBehaviour::Moderate, 2, bdInetAddr(0x7F000002u), Silent.Primary().getPort());
    // The parameters hold one discovery port for all hosts, so both servers must share it. A port
    // of 0 would mean the second server has no usable socket.
    ASSERT_NE(Answering.Primary().getPort(), 0);
    bdNetImpl Network;
    ASSERT_TRUE(Network.start(DiscoveryParams({"127.0.0.1", "127.0.0.2"}, Silent.Primary().getPort())));
    // Twice the steps of the single-server test, because the silent server has to be given up
    // before the second one is asked.
    for (int Step = 0; Step < 200 && Network.getStatus() == BD_NET_DISCOVERING; ++Step)
    {
        Clock.Advance(0.1);
        Network.pump();
        Silent.Pump();
        Answering.Pump();
    }
    ASSERT_EQ(Network.getStatus(), BD_NET_READY);
    EXPECT_TRUE(Log.Contains("Trying next IP address for IP and NAT discovery."));
    EXPECT_EQ(Network.getLocalCommonAddr()->getNATType(), BD_NAT_MODERATE);
    // The server that answered is the first introducer.
    const bdArray<bdAddr>& Introducers = Network.getConnectionStore()->getNATTravClient().getIntroducers();
    // The silent server stays in the list as an introducer, but behind the one that answered.
    ASSERT_EQ(Introducers.getSize(), 2u);
    EXPECT_EQ(Introducers[0], Answering.Primary());
    Network.stop();
}

TEST_F(Discovery, WithoutAServerTheStartEndsAtOnceOrFailsOnLookups)
{
    bdNetImpl Network;
    ASSERT_TRUE(Network.start(DiscoveryParams({}, 3074)));
    // With an empty host list there is nothing to wait for: the network is ready without a single
    // pump, but has no valid public address.
    EXPECT_EQ(Network.getStatus(), BD_NET_READY);
    EXPECT_TRUE(Log.Contains("no discovery server"));
    EXPECT_FALSE(Network.getLocalCommonAddr()->getPublicAddr().isValid());
    // Returns the object to a state from which it can be started again, as the second half does.
    Network.stop();

    // A name that never resolves: the lookup fails (at the latest at its
    // time-out) and so does discovery.
    ASSERT_TRUE(Network.start(DiscoveryParams({"discovery.invalid"}, 3074)));
    EXPECT_EQ(Network.getStatus(), BD_NET_DISCOVERING);
    for (int Step = 0; Step < 20 && Network.getStatus() == BD_NET_DISCOVERING; ++Step)
    {
        Clock.Advance(1.0);
        Network.pump();
    }
    EXPECT_EQ(Network.getStatus(), BD_NET_DISCOVERY_FAILED);
    EXPECT_TRUE(Log.Contains("Failed to lookup address discovery.invalid"));
    Network.stop();
    EXPECT_EQ(Network.getStatus(), BD_NET_NOT_STARTED);
}
