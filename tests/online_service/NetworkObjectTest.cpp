// The kit's network object and socket router: start on a free port,
// refusal of a second start, a supplied socket that keeps its port, and
// the router's bookkeeping of peers it cannot reach yet.

#include "online_service/bdCore/bdLog.h"
#include "online_service/bdNet/bdNetImpl.h"
#include "online_service/bdSocket/bdSocket.h"
#include "online_service/bdSocket/bdSocketRouter.h"
#include "platform/win32/Clock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Capture is a plain function without a context argument, so the recorded text lives at namespace
// scope. SetUp empties it so that one test's lines can't satisfy the next test's Logged checks.
std::vector<std::string> Lines;
void Capture(bdLogType, const char*, const char*, const char* Text)
{
    Lines.emplace_back(Text);
}

class KitNetwork : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Lines.clear();
        bdSetLogSink(&Capture);
    }
    // Detaches the sink so that code running after this test stops appending to Lines.
    void TearDown() override { bdSetLogSink(nullptr); }
    // A substring match over everything logged since SetUp. Lines aren't consumed, so a text
    // logged early in a test still matches later on.
    static bool Logged(const std::string& Text)
    {
        for (const std::string& Line : Lines)
            if (Line.find(Text) != std::string::npos)
                return true;
        return false;
    }
    // 0x7F000001 is 127.0.0.1. With that as the local address, the test can expect a loopback
    // common address on whatever machine it runs.
    static bdNetStartParams Params(uint16_t Port)
    {
        bdNetStartParams P;
        P.m_port = Port;
        P.m_localAddresses.pushBack(bdInetAddr(0x7F000001u));
        return P;
    }
};
} // namespace

TEST_F(KitNetwork, StartsWithoutDiscoveryOnTheNextFreePortAndRefusesASecondStart)
{
    // Port 0 lets the system choose, and Busy keeps that port bound through the start below. The
    // requested port is therefore known to be taken.
    bdSocket Busy;
    ASSERT_TRUE(Busy.create(false, false));
    ASSERT_TRUE(Busy.bind(uint16_t(0)));
    const uint16_t Taken = Busy.getBoundPort();

    bdNetImpl Network;
    ASSERT_TRUE(Network.start(Params(Taken)));
    EXPECT_EQ(Network.getStatus(), BD_NET_READY);
    EXPECT_NE(Network.getPort(), Taken);
    EXPECT_TRUE(
        Logged("Requested port " + std::to_string(Taken) + ", using port " + std::to_string(Network.getPort())));
    ASSERT_NE(Network.getSocketRouter(), nullptr);
    EXPECT_TRUE(Network.getLocalCommonAddr()->isLoopback());
    EXPECT_EQ(Network.getLocalCommonAddr()->getNATType(), BD_NAT_OPEN);
    // Params names no discovery server, so no public address is learned, yet the NAT type is still
    // expected to read open.
    EXPECT_FALSE(Network.getLocalCommonAddr()->getPublicAddr().isValid());

    // The refusal must leave the running network usable: it still receives, sends and stops
    // normally afterwards.
    EXPECT_FALSE(Network.start(Params(Taken)));
    EXPECT_TRUE(Logged("bdNet subsystem already started"));
    Network.receiveAndDispatchAll();
    Network.sendAll();
    Network.stop();
    EXPECT_EQ(Network.getStatus(), BD_NET_NOT_STARTED);
}

TEST_F(KitNetwork, ASuppliedBoundSocketKeepsItsPortAndIsNotClosedAtStop)
{
    // The network gets a pointer to this socket, so Game is declared first and is destroyed after
    // it.
    bdSocket Game;
    ASSERT_TRUE(Game.create(false, true));
    ASSERT_TRUE(Game.bind(uint16_t(0)));
    const uint16_t Port = Game.getBoundPort();
    bdNetImpl Network;
    bdNetStartParams P = Params(8888);
    P.m_socket = &Game;
    ASSERT_TRUE(Network.start(P));
    EXPECT_EQ(Network.getStatus(), BD_NET_READY);
    EXPECT_EQ(Network.getPort(), Port);
    Network.stop();
    // The supplier keeps ownership: stop has to let go of the socket without closing it.
    EXPECT_TRUE(Game.isOpen());
}

TEST_F(KitNetwork, TheRouterTracksPeersItCannotReachYet)
{
    plat::ManualClock Clock{1'000'000'000'000};
    plat::SetClock(&Clock);
    bdSocket Socket;
    ASSERT_TRUE(Socket.create(false, false));
    ASSERT_TRUE(Socket.bind(bdAddr(bdInetAddr(0x7F000001u), 0)));
    // Bound but not read by this test, so datagrams to Nobody have a real destination and get no
    // answer. Holding the port also keeps another program from replying on it.
    bdSocket Silent;
    ASSERT_TRUE(Silent.create(false, false));
    ASSERT_TRUE(Silent.bind(bdAddr(bdInetAddr(0x7F000001u), 0)));
    const bdAddr Nobody(bdInetAddr(0x7F000001u), Silent.getBoundPort());
    bdSecurityKeyMap KeyMap;
    // Socket and KeyMap are passed by pointer and must outlive the router, hence their place above
    // it.
    bdSocketRouter Router(&Socket, &KeyMap, nullptr, bdArray<bdAddr>());
    bdReference<bdCommonAddr> Peer(new bdCommonAddr(Nobody));
    bdReference<bdAddrHandle> Handle(new bdAddrHandle(Peer, bdSecurityID()));
    EXPECT_EQ(Router.getStatus(Handle), BD_SOCKET_PENDING);
    // Without this machine's own address NAT traversal refuses the request.
    EXPECT_FALSE(Router.connect(Handle));
    EXPECT_TRUE(Logged("Address not resolved. Sending to NAT Trav."));
    EXPECT_TRUE(Logged("Couldn't get title addr!"));
    // A traversal result for it resolves the handle and starts an association.
    Router.onNATAddrDiscovery(Peer, Nobody);
    EXPECT_EQ(Handle->m_status, BD_ADDR_RESOLVED);
    // Two separate states: the address is resolved, but the handshake hasn't finished, so the
    // socket status stays pending.
    EXPECT_EQ(Router.getAssociationCount(), 1u);
    EXPECT_EQ(Router.getStatus(Handle), BD_SOCKET_PENDING);
    // Its inits go unanswered: it closes and the router removes it.
    for (int I = 0; I < 10 && Router.getAssociationCount(); ++I)
    {
        // Each round moves the manual clock before pumping, so the retries run out without real
        // waiting. The limit of ten rounds ends the test even if the association is not removed.
        Clock.Advance(1'100'000'000);
        Router.pump();
    }
    EXPECT_EQ(Router.getAssociationCount(), 0u);
    EXPECT_EQ(Handle->m_status, BD_ADDR_UNREGISTERED);
    // The same handle now reads lost instead of pending, which tells a peer that was tried and
    // given up from one not yet reached.
    EXPECT_EQ(Router.getStatus(Handle), BD_SOCKET_LOST);
    // A result nobody waits for is only reported.
    Router.onNATAddrDiscovery(Peer, Nobody);
    EXPECT_TRUE(Logged("address lookup failed."));
    // Sending to a lost handle has to report failure with -1.
    EXPECT_EQ(Router.sendTo(Handle, "x", 1), -1);
    plat::ResetClock();
}
