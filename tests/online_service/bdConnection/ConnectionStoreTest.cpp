// The connection store on real loopback sockets, on a manual clock: peers
// found by NAT traversal, secure associations and unicast connections made
// through the routers, the stateless answer to an unknown peer, loopback
// connections, clean shutdown, thousands of messages through a lossy relay
// that reorders and repeats, replayed and forged datagrams, a silent peer
// and a restarted one.

#include "online_service/KitTestSupport.h"
#include "online_service/OnlineTestSupport.h"
#include "online_service/bdConnection/bdLoopbackConnection.h"
#include "online_service/bdConnection/bdUnicastConnection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kit_test;
using online_test::FLogCapture;

namespace
{
// Retries and timeouts follow the steps given to Run, not the speed of the machine. A test must
// therefore keep pumping every peer whose progress it waits for.
class ConnectionStore : public ::testing::Test
{
protected:
    FClockScope Clock;

    // Pumps every peer (and the relay) Steps times, Seconds apart.
    void Run(std::initializer_list<FStorePeer*> Peers, int Steps, double Seconds = 0.01, FKitRelay* Relay = nullptr)
    {
        for (int I = 0; I < Steps; ++I)
        {
            // Time moves once per step, before any pump, so all peers in a step work at the same
            // clock reading.
            Clock.Advance(Seconds);
            for (FStorePeer* Peer : Peers)
            {
                // The relay runs after each peer and not once per step, so what one peer has just
                // sent can be forwarded before the next one is pumped.
                Peer->Pump();
                if (Relay)
                    Relay->Pump();
            }
        }
    }
    // Pumps until the condition holds (at most Steps times); whether it did.
    template <class F>
    bool RunUntil(std::initializer_list<FStorePeer*> Peers, F&& Done, int Steps = 500, double Seconds = 0.01,
                  FKitRelay* Relay = nullptr)
    {
        // Done is asked before each step, so a condition that already holds costs no time. The
        // defaults allow 500 * 0.01 = 5 seconds on the manual clock.
        for (int I = 0; I < Steps && !Done(); ++I)
            Run(Peers, 1, Seconds, Relay);
        // Asked again because the last permitted step may have met the condition. Done can thus
        // run twice without a step in between and must tolerate that.
        return Done();
    }
};

// Both ends of the connection are up.
bool Connected(const bdReference<bdConnection>& Connection, FStorePeer& Other)
{
    // The caller holds just its own end, so the other side is judged by its connection count. This
    // fits only when Other has no further peers.
    return Connection->getStatus() == bdConnection::BD_CONNECTED && Other.GetStore().getConnectionCount() == 1;
}

// Reads back the number that Numbered stores. A payload too short to hold one gives ~0u, far above
// the numbers sent here.
uint32_t NumberOf(const FBytes& Payload)
{
    return Payload.size() < 4 ? ~0u
                              : uint32_t(Payload[0]) | uint32_t(Payload[1]) << 8 | uint32_t(Payload[2]) << 16 |
                                    uint32_t(Payload[3]) << 24;
}

FBytes Numbered(uint32_t Number, size_t Size = 24)
{
    // The filler depends on the number, so comparing whole payloads also finds mixed-up or damaged
    // contents: number 20 fills with 260 mod 256 = 4. Size must be at least 4, as the first four
    // bytes are overwritten with the number.
    FBytes Bytes(Size, uint8_t(Number * 13));
    for (int I = 0; I < 4; ++I)
        Bytes[I] = uint8_t(Number >> (8 * I));
    return Bytes;
}
} // namespace

TEST_F(ConnectionStore, APeerIsConnectedThroughTraversalAndItsAssociation)
{
    // Declared before the peers, so it also records what they log while being set up.
    FLogCapture Log;
    FStorePeer A;
    FStorePeer B;
    const bdReference<bdConnection> Connection = A.Connect(B.Advertised());
    ASSERT_TRUE(Connection);
    EXPECT_EQ(Connection->getStatus(), bdConnection::BD_CONNECTING);
    // B keeps no state for A's init: its map stays empty until the echo.
    bool AnsweredWithoutState = false;
    ASSERT_TRUE(RunUntil({&A, &B},
                         [&]
                         {
                             // The state to prove is short-lived: B has answered but holds no
                             // connection yet. It is sampled after every step and latched, because
                             // by the time the wait ends B's count has become 1.
                             if (Log.Contains("uc::sending init ack") && !AnsweredWithoutState)
                                 AnsweredWithoutState = B.GetStore().getConnectionCount() == 0;
                             return Connection->getStatus() == bdConnection::BD_CONNECTED &&
                                    B.GetStore().getConnectionCount() == 1;
                         }));
    EXPECT_TRUE(AnsweredWithoutState);
    // Exactly one of each: handshake messages that arrive again must not produce a second
    // connection or association.
    EXPECT_EQ(Log.Count("New incoming connection created."), 1);
    EXPECT_EQ(Log.Count("New incoming DTLS connection from"), 1);
    EXPECT_EQ(A.Events, (std::vector<std::string>{"connect"}));
    EXPECT_EQ(B.Events, (std::vector<std::string>{"connect"}));
    // The route went direct (stage 1) to B's own socket.
    EXPECT_EQ(Connection->getAddrHandle()->m_realAddr, B.Address());

    EXPECT_TRUE(Connection->send(MakeMessage(7, {1, 2, 3}), true));
    ASSERT_TRUE(RunUntil({&A, &B}, [&] { return !B.Received.empty(); }));
    EXPECT_EQ(B.Received[0].Type, 7);
    EXPECT_EQ(B.Received[0].Payload, (FBytes{1, 2, 3}));
    // The reply goes through the connection that B recorded as the sender. It must surface at A on
    // the very object that Connect returned, not on another one for the same peer.
    B.Received[0].From->send(MakeMessage(8, {4}), false);
    ASSERT_TRUE(RunUntil({&A, &B}, [&] { return !A.Received.empty(); }));
    EXPECT_EQ(A.Received[0].From.get(), Connection.get());
}

TEST_F(ConnectionStore, CreateGivesOneConnectionPerPeerAndNoneForANullAddress)
{
    FLogCapture Log;
    FStorePeer A;
    FStorePeer B;
    const bdReference<bdCommonAddr> Peer = B.Advertised();
    const bdReference<bdConnection> First = A.GetStore().create(Peer, TestSecurityID());
    const bdReference<bdConnection> Second = A.GetStore().create(B.Advertised(), TestSecurityID());
    // The pointers are compared: the second request must hand back the existing connection, not an
    // equal new one, and the count stays at 1.
    EXPECT_EQ(First.get(), Second.get());
    EXPECT_TRUE(Log.Contains("a connection already exists to host."));
    EXPECT_EQ(A.GetStore().getConnectionCount(), 1u);
    // A null address must give a null reference, which tests false, instead of a half-made
    // connection.
    EXPECT_FALSE(A.GetStore().create(bdReference<bdCommonAddr>(), TestSecurityID()));
    EXPECT_TRUE(Log.Contains("Common address is null."));
}

TEST_F(ConnectionStore, ALoopbackConnectionNeverTouchesTheSocket)
{
    FStorePeer A;
    const bdReference<bdConnection> Self = A.GetStore().create(A.GetStore().getTitleCommonAddr(), TestSecurityID());
    // The store itself has to recognise its own address and choose the loopback type; create is
    // called the same way as for a remote peer.
    ASSERT_TRUE(dynamic_cast<bdLoopbackConnection*>(Self.get()));
    Self->connect();
    A.Pump();
    EXPECT_EQ(A.Events, (std::vector<std::string>{"connect"}));
    EXPECT_TRUE(Self->send(MakeMessage(5, {9}), true));
    A.Pump();
    ASSERT_EQ(A.Received.size(), 1u);
    EXPECT_EQ(A.Received[0].Payload, FBytes{9});
    EXPECT_EQ(A.GetStore().getAssociationCount(), 0u);
    // Both counters are read after a full connect and send, so zero means that neither step went
    // through the secure association layer.
    EXPECT_EQ(A.GetStore().getAssociationDatagramCount(), 0u);
    Self->disconnect();
    A.Pump();
    EXPECT_EQ(A.Events, (std::vector<std::string>{"connect", "disconnect"}));
    EXPECT_EQ(A.GetStore().getConnectionCount(), 0u);
}

TEST_F(ConnectionStore, ADisconnectShutsBothSidesDownAndForgetsThePeer)
{
    FLogCapture Log;
    FStorePeer A;
    FStorePeer B;
    const bdReference<bdConnection> Connection = A.Connect(B.Advertised());
    ASSERT_TRUE(RunUntil({&A, &B}, [&] { return Connected(Connection, B); }));
    // Taken while the connection exists, because the handle's status is checked after both stores
    // have dropped the connection.
    const bdReference<bdAddrHandle> Handle = Connection->getAddrHandle();
    // Nothing is pumped between this send and disconnectAll, so the message is still on its way
    // when the shutdown begins. B must receive it all the same: a clean shutdown delivers reliable
    // data first.
    Connection->send(MakeMessage(1, {1}), true);
    A.GetStore().disconnectAll();
    ASSERT_TRUE(RunUntil({&A, &B},
                         [&]
                         {
                             return A.GetStore().getConnectionCount() == 0 &&
                                    B.GetStore().getConnectionCount() == 0;
                         }));
    EXPECT_EQ(B.Received.size(), 1u);
    EXPECT_TRUE(Log.Contains("uc::sending shutdown complete"));
    EXPECT_TRUE(Log.Contains("Connection state disconnected. Disconnecting"));
    EXPECT_EQ(Handle->m_status, BD_ADDR_UNREGISTERED);
    EXPECT_EQ(A.Events, (std::vector<std::string>{"connect", "disconnect"}));
    EXPECT_EQ(B.Events, (std::vector<std::string>{"connect", "disconnect"}));
    // The associations follow once their handles are gone.
    Run({&A, &B}, 5);
    EXPECT_EQ(A.GetStore().getAssociationCount(), 0u);
}

TEST_F(ConnectionStore, ADatagramLargerThanTheReceiveBufferIsDroppedWhole)
{
    FLogCapture Log;
    FStorePeer A;
    FStorePeer B;
    // 20,000 bytes: more than the 15,384 the store reads; the rest of the
    // datagram must never land past its buffer.
    std::unique_ptr<bdSocket> Sender = OpenLoopbackSocket();
    const FBytes Huge(20000, 0x06);
    // The full return value shows that the datagram left whole, so the loss logged below happens
    // on the receiving side.
    ASSERT_EQ(Sender->sendTo(B.Address(), Huge.data(), uint32_t(Huge.size())), 20000);
    B.Pump();
    EXPECT_TRUE(Log.Contains("Couldn't receive message. Buffer too small?"));
    // The part that did fit must not be handled as a datagram either, or it could start an
    // association.
    EXPECT_EQ(B.GetStore().getAssociationCount(), 0u);
    // What follows is read as usual.
    const bdReference<bdConnection> Connection = A.Connect(B.Advertised());
    ASSERT_TRUE(RunUntil({&A, &B}, [&] { return Connected(Connection, B); }));
}

TEST_F(ConnectionStore, TenThousandMessagesCrossALossyRelayInOrder)
{
    FQuietLog Quiet;
    // B sits behind the relay, which drops, reorders and repeats datagrams
    // both ways: B advertises the relay's port as its address.
    FStorePeer B;
    FKitRelaySettings Settings;
    // A fixed seed keeps the relay's random choices repeatable from run to run.
    Settings.Seed = 46;
    Settings.Drop = 0.10;
    Settings.Reorder = 0.10;
    Settings.Duplicate = 0.02;
    FKitRelay Relay(Settings, B.Address());
    // Must come before A connects, since A takes the peer's address from Advertised and would
    // otherwise go around the relay.
    B.Readvertise(Loopback(Relay.ClientPort()));
    FStorePeer A;
    const bdReference<bdConnection> Connection = A.Connect(B.Advertised());
    // Lost handshake messages have to be repeated, so this wait allows 5000 * 0.005 = 25 seconds
    // on the manual clock instead of the usual 5.
    ASSERT_TRUE(RunUntil(
        {&A, &B}, [&] { return Connection->getStatus() == bdConnection::BD_CONNECTED; }, 5000, 0.005, &Relay));

    constexpr uint32_t Reliable = 10000;
    constexpr uint32_t Unreliable = 2000;
    uint32_t NextReliable = 0;
    uint32_t NextUnreliable = 0;
    uint32_t Delivered = 0;
    uint32_t UnreliableDelivered = 0;
    uint32_t LastUnreliable = 0;
    bool InOrder = true;
    bool NoRepeats = true;
    // NextUnreliable keeps counting after the last unreliable send, so the 50 extra steps, 0.1
    // seconds in all, leave time for late datagrams. The limit of 40000 steps, 80 seconds, ends a
    // stalled run.
    for (int Step = 0; Step < 40000 && (Delivered < Reliable || NextUnreliable < Unreliable + 50); ++Step)
    {
        // Sends until the connection refuses. The refused number is tried again in the next step,
        // so the reliable sequence has no gaps.
        while (NextReliable < Reliable && Connection->send(MakeMessage(1, Numbered(NextReliable)), true))
            ++NextReliable;
        // The result is ignored and the number moves on regardless, so a refused message simply
        // counts as lost.
        if (NextUnreliable < Unreliable)
            Connection->send(MakeMessage(2, Numbered(NextUnreliable)), false);
        ++NextUnreliable;
        Run({&A, &B}, 1, 0.002, &Relay);
        for (const FStorePeer::FReceived& Got : B.Received)
        {
            const uint32_t Number = NumberOf(Got.Payload);
            // The count so far is also the next number expected. After a first mismatch the short
            // circuit skips the increment, so Delivered stands still and its own check fails too.
            if (Got.Type == 1)
                InOrder = InOrder && Number == Delivered++ && Got.Payload == Numbered(Number);
            else
            {
                // Stricter than a check for repeats: 5, 7, 6 fails as well, so a late unreliable
                // message must be dropped and not delivered out of order. The first one is exempt
                // because its number may be 0, which isn't above the initial LastUnreliable.
                NoRepeats = NoRepeats && (UnreliableDelivered == 0 || Number > LastUnreliable);
                LastUnreliable = Number;
                ++UnreliableDelivered;
            }
        }
        // Received accumulates across pumps; without this, the next step would judge the same
        // messages again and report false disorder.
        B.Received.clear();
    }
    EXPECT_EQ(Delivered, Reliable);
    EXPECT_TRUE(InOrder);
    EXPECT_TRUE(NoRepeats);
    // Unreliable messages may be lost, never repeated.
    EXPECT_GT(UnreliableDelivered, Unreliable / 2);
    EXPECT_LE(UnreliableDelivered, Unreliable);
    // These counts prove that the relay really disturbed the traffic. Without them the test could
    // pass over an undisturbed path.
    EXPECT_GT(Relay.Dropped, 100u);
    EXPECT_GT(Relay.Reordered, 100u);
    EXPECT_GT(Relay.Duplicated, 10u);
    EXPECT_EQ(Connection->getStatus(), bdConnection::BD_CONNECTED);
}

TEST_F(ConnectionStore, ReplayedAndForgedDatagramsNeverReachTheConnection)
{
    FStorePeer B;
    FKitRelay Relay(FKitRelaySettings(), B.Address());
    B.Readvertise(Loopback(Relay.ClientPort()));
    FStorePeer A;
    const bdReference<bdConnection> Connection = A.Connect(B.Advertised());
    ASSERT_TRUE(RunUntil({&A, &B}, [&] { return Connected(Connection, B); }, 500, 0.01, &Relay));
    // Switched on after the handshake, so the recording covers just the exchange around the one
    // message below.
    Relay.Record = true;
    Connection->send(MakeMessage(3, {1, 2, 3, 4, 5, 6, 7, 8, 9}), true);
    ASSERT_TRUE(RunUntil({&A, &B}, [&] { return B.Received.size() == 1; }, 100, 0.01, &Relay));
    Relay.Record = false;
    FBytes Data;
    // Keeps the first recorded data datagram; the type byte and the size check pass over other
    // traffic.
    for (const FBytes& Bytes : Relay.Recorded)
        if (Bytes.size() > 16 && Bytes[0] == BD_DTLS_DATA && Data.empty())
            Data = Bytes;
    ASSERT_FALSE(Data.empty());

    // Created only now, so the rejections found below can't stem from the connection setup.
    FLogCapture Log;
    // An exact copy of a datagram that B has already accepted, so its sequence number is used up
    // and it must be refused as a replay.
    Relay.SendToServer(Data);
    FBytes Forged = Data;
    // Flipping a single bit must be enough to fail the integrity check.
    Forged[20] ^= 0x04;
    Relay.SendToServer(Forged);
    Run({&A, &B}, 3, 0.01, &Relay);
    EXPECT_EQ(B.Received.size(), 1u);
    EXPECT_TRUE(Log.Contains("invalid seq num."));
    EXPECT_TRUE(Log.Contains("HMAC invalid"));
    // Rejecting both datagrams must not cost the real peer its connection.
    EXPECT_EQ(B.GetStore().getConnectionCount(), 1u);
}

TEST_F(ConnectionStore, ASilentPeerTimesOutAndARestartedOneIsReachedAgain)
{
    FLogCapture Log;
    FStorePeer A;
    FStorePeer B;
    bdReference<bdConnection> Connection = A.Connect(B.Advertised());
    ASSERT_TRUE(RunUntil({&A, &B}, [&] { return Connected(Connection, B); }));

    // B's program restarts: its new store knows nothing of A.
    B.Restart();
    Connection->send(MakeMessage(1, {1}), true);
    // Steps of 0.1 seconds allow 200 * 0.1 = 20 seconds on the manual clock, room enough for A's
    // timeout to expire.
    ASSERT_TRUE(RunUntil(
        {&A, &B}, [&] { return A.GetStore().getConnectionCount() == 0; }, 200, 0.1));
    EXPECT_TRUE(Log.Contains("bdUnicastConnection: Connection timed out."));
    EXPECT_EQ(A.Events, (std::vector<std::string>{"connect", "disconnect"}));
    // The restarted store has no association with A, so the message sent under the old one must
    // not be delivered.
    EXPECT_TRUE(B.Received.empty());
    // The association goes after its connection, so a few more pumps are needed before the count
    // is checked.
    Run({&A, &B}, 3);
    EXPECT_EQ(A.GetStore().getAssociationCount(), 0u);

    // A reaches the restarted B again.
    Connection = A.Connect(B.Advertised());
    ASSERT_TRUE(RunUntil({&A, &B}, [&] { return Connection->getStatus() == bdConnection::BD_CONNECTED; }));
    Connection->send(MakeMessage(1, {2}), true);
    ASSERT_TRUE(RunUntil({&A, &B}, [&] { return !B.Received.empty(); }));
    // The first message had the payload 1. Finding 2 at the front shows that the old message
    // wasn't carried over into the new connection.
    EXPECT_EQ(B.Received[0].Payload, FBytes{2});
    EXPECT_EQ(A.Events, (std::vector<std::string>{"connect", "disconnect", "connect"}));
}
