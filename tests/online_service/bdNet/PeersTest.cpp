// Two network objects on 127.0.0.1 that start with address discovery
// against the stand-in discovery server (which also introduces), then find
// each other directly (stages 1 and 3) or through the introducer (stage 2),
// open a secure association through their routers and exchange messages
// over a unicast connection. All on a manual clock.

#include "online_service/KitTestSupport.h"
#include "online_service/OnlineTestSupport.h"
#include "online_service/bdConnection/bdConnectionStore.h"
#include "online_service/bdNet/bdNetImpl.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace kit_test;
using online_test::FLogCapture;

namespace
{
class FRecordingDispatch final : public bdDispatchInterceptor
{
public:
    std::vector<FBytes> Payloads;
    bool accept(const bdDispatchEvent& Event) override
    {
        Payloads.push_back(PayloadBytes(Event.m_message));
        return true;
    }
};

struct FMachine
{
    bdNetImpl Network;
    FRecordingDispatch Dispatch;
    bool Paused = false;

    void Start(const FFakeDiscoveryServer& Server)
    {
        bdNetStartParams Params;
        Params.m_port = 0;
        Params.m_discovery = true;
        Params.m_discoveryHosts.pushBack("127.0.0.1");
        Params.m_discoveryPort = Server.Primary().getPort();
        Params.m_localAddresses.pushBack(bdInetAddr(0x7F000001u));
        ASSERT_TRUE(Network.start(Params));
        Network.getSecurityKeyMap().put(TestSecurityID(), TestSecurityKey());
        Network.addDispatchInterceptor(&Dispatch);
        Network.setStopLingerPasses(0);
    }
    void Pump()
    {
        if (Paused)
            return;
        if (Network.getStatus() == BD_NET_DISCOVERING)
            Network.pump();
        if (Network.getStatus() != BD_NET_READY)
            return;
        Network.sendAll();
        Network.receiveAndDispatchAll();
    }
    bdAddr Address() { return Loopback(Network.getPort()); }
    // A copy of this machine's common address, as a peer learns it.
    bdReference<bdCommonAddr> Advertised()
    {
        uint8_t Bytes[BD_COMMON_ADDR_SERIALIZED_SIZE];
        Network.getLocalCommonAddr()->serialize(Bytes);
        bdReference<bdCommonAddr> Copy(new bdCommonAddr());
        Copy->deserialize(bdReference<bdCommonAddr>(), Bytes);
        return Copy;
    }
};

class Peers : public ::testing::Test
{
protected:
    FClockScope Clock;
    FLogCapture Log;
    FFakeDiscoveryServer Server{ENatBehaviour::Open};
    FMachine A;
    FMachine B;

    void SetUp() override
    {
        A.Start(Server);
        B.Start(Server);
        ASSERT_TRUE(RunUntil([&]
                             {
                                 return A.Network.getStatus() == BD_NET_READY &&
                                        B.Network.getStatus() == BD_NET_READY;
                             }));
        // Each machine knows its public address: its own socket's.
        ASSERT_EQ(A.Network.getLocalCommonAddr()->getPublicAddr(), A.Address());
    }
    template <class F>
    bool RunUntil(F&& Done, int Steps = 400, double Seconds = 0.05)
    {
        for (int I = 0; I < Steps && !Done(); ++I)
        {
            Clock.Advance(Seconds);
            A.Pump();
            Server.Pump();
            B.Pump();
            Server.Pump();
        }
        return Done();
    }
    // Connects A to Peer and has it say hello; true once B heard it.
    bool ConnectAndGreet(const bdReference<bdCommonAddr>& Peer, int Steps = 400)
    {
        Connection = A.Network.getConnectionStore()->create(Peer, TestSecurityID());
        if (!Connection || !Connection->connect())
            return false;
        if (!RunUntil([&] { return Connection->getStatus() == bdConnection::BD_CONNECTED; }, Steps))
            return false;
        Connection->send(MakeMessage(4, {'h', 'i'}), true);
        return RunUntil([&] { return !B.Dispatch.Payloads.empty(); });
    }
    bdReference<bdConnection> Connection;
};
} // namespace

TEST_F(Peers, MachinesFindEachOtherDirectlyAndTalkThroughTheirAssociation)
{
    ASSERT_TRUE(ConnectAndGreet(B.Advertised()));
    EXPECT_EQ(B.Dispatch.Payloads[0], (FBytes{'h', 'i'}));
    EXPECT_EQ(Connection->getAddrHandle()->m_realAddr, B.Address());
    EXPECT_FALSE(Log.Contains("Stage 1 failed"));
    EXPECT_EQ(A.Network.getConnectionStore()->getAssociationCount(), 1u);
    EXPECT_EQ(B.Network.getConnectionStore()->getAssociationCount(), 1u);
    // A disconnect from B ends the connection on both sides.
    B.Network.getConnectionStore()->disconnectAll();
    ASSERT_TRUE(RunUntil([&] { return A.Network.getConnectionStore()->getConnectionCount() == 0; }));
}

TEST_F(Peers, AMachineHiddenBehindItsAddressesIsReachedThroughTheIntroducer)
{
    // B is known by addresses nothing answers on; the introducer (the
    // discovery server) knows where B's socket really is.
    std::unique_ptr<bdSocket> Hole = OpenLoopbackSocket();
    const bdAddr Hidden = Loopback(Hole->getBoundPort());
    const bdReference<bdCommonAddr> Peer = RemoteCommonAddr({Hidden}, Hidden, BD_NAT_STRICT);
    Server.Route(Hidden, B.Address());
    ASSERT_TRUE(ConnectAndGreet(Peer));
    EXPECT_TRUE(Log.Contains("Stage 1 failed. Starting stage 2."));
    EXPECT_FALSE(Log.Contains("Stage 2 failed"));
    EXPECT_EQ(Server.Introductions, 1);
    EXPECT_EQ(Connection->getAddrHandle()->m_realAddr, B.Address());
}

TEST_F(Peers, AMachineThatAnswersLateIsFoundInStage3)
{
    // B answers nothing until A has given up on stages 1 and 2; what it
    // then reads of A's requests finds it.
    B.Paused = true;
    Server.Behaviour = ENatBehaviour::Silent;
    Connection = A.Network.getConnectionStore()->create(B.Advertised(), TestSecurityID());
    ASSERT_TRUE(Connection->connect());
    ASSERT_TRUE(RunUntil([&] { return Log.Contains("Stage 2 failed. Starting stage 3."); }));
    B.Paused = false;
    ASSERT_TRUE(RunUntil([&] { return Connection->getStatus() == bdConnection::BD_CONNECTED; }));
    EXPECT_FALSE(Log.Contains("NAT traversal failed."));
    Connection->send(MakeMessage(4, {'3'}), true);
    ASSERT_TRUE(RunUntil([&] { return !B.Dispatch.Payloads.empty(); }));
}
