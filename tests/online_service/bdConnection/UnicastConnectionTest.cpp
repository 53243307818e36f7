// The unicast connection between two sides that hand each other their
// datagrams directly (the store's part is played by the harness: an
// unknown sender is answered by a connection that lives for one datagram),
// on a manual clock: the handshake and its odd cases, messages and their
// sizes, heartbeats, time-outs, retries, shutdown and a restarted peer.

#include "online_service/KitTestSupport.h"
#include "online_service/OnlineTestSupport.h"
#include "online_service/bdConnection/bdUnicastConnection.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

using namespace kit_test;
using online_test::FLogCapture;

namespace
{
// Writes each callback down as a word, so a test can compare both the order and the number of
// events with one vector. The connection argument is ignored, so the record stays readable after
// the connection is replaced or closed.
struct FRecorder final : bdConnectionListener
{
    std::vector<std::string> Events;
    void onConnect(bdReference<bdConnection>) override { Events.push_back("connect"); }
    void onConnectFailed(bdReference<bdConnection>) override { Events.push_back("failed"); }
    void onDisconnect(bdReference<bdConnection>) override { Events.push_back("disconnect"); }
};

// One end of the link. Flush moves datagrams from the connection into the peer's Inbox, and
// Receive feeds this side's own Inbox to the connection, so nothing arrives until the other side's
// Receive runs. Peer must be set before the first Flush that has something to send. On the
// answering side Connection stays empty until a handshake succeeds.
struct FSide
{
    // Shared by every connection this side makes, including those that live for one datagram: a
    // cookie issued by one of them has to be recognised by the next. Members are destroyed in
    // reverse order, so Connection lets go of its reference before Listener and Secret, whose
    // addresses it was given, are gone.
    bdCookieSecret Secret;
    FRecorder Listener;
    bdReference<bdUnicastConnection> Connection;
    std::deque<FBytes> Inbox;
    FSide* Peer = nullptr;
    // Drops what this side sends while it answers false.
    std::function<bool(const FBytes&)> Wire;
    // Counts what the connection produced, including datagrams that Wire then drops.
    int Sent = 0;

    FSide() { Secret.generate(); }
    void Open()
    {
        Connection = new bdUnicastConnection(bdReference<bdCommonAddr>(new bdCommonAddr(Loopback(1))), &Secret);
        Connection->registerListener(&Listener);
        // A failed ASSERT returns from Open only; the calling test carries on.
        ASSERT_TRUE(Connection->connect());
    }
    // Drains the connection until it reports 0 bytes. The limit of 256 datagrams keeps a
    // connection that always has something to send from hanging the test.
    void Flush(bdUnicastConnection& From)
    {
        uint8_t Buffer[15360];
        for (int I = 0; I < 256; ++I)
        {
            const uint32_t Length = From.getDataToSend(Buffer, sizeof(Buffer));
            if (Length == 0)
                return;
            ++Sent;
            FBytes Bytes(Buffer, Buffer + Length);
            // An empty std::function tests as false and would throw if called, so a side without a
            // Wire delivers everything. Wire sees the bytes before they are moved into the peer's
            // queue.
            if (!Wire || Wire(Bytes))
                Peer->Inbox.push_back(std::move(Bytes));
        }
    }
    void Flush()
    {
        if (Connection)
            Flush(*Connection);
    }
    // As the store does: a datagram from an unknown peer goes to a fresh
    // connection, kept only when it became connected.
    void Receive()
    {
        while (!Inbox.empty())
        {
            // The bytes are moved out before the pop, which destroys the queue's element.
            const FBytes Bytes = std::move(Inbox.front());
            Inbox.pop_front();
            if (Connection)
            {
                Connection->receive(Bytes.data(), uint32_t(Bytes.size()));
                continue;
            }
            // Only the secret is passed in, with no peer address. A connection that does not
            // become connected is flushed once, to send its answer, and released at the end of
            // this pass. One that does is kept, takes the rest of the Inbox, and sends its own
            // reply at the next Flush.
            bdReference<bdUnicastConnection> Fresh(new bdUnicastConnection(&Secret));
            Fresh->registerListener(&Listener);
            Fresh->receive(Bytes.data(), uint32_t(Bytes.size()));
            if (Fresh->getStatus() == bdConnection::BD_CONNECTED)
                Connection = Fresh;
            else
                Flush(*Fresh);
        }
    }
    // Takes out every message that is ready, so a second call returns only what came later;
    // without a connection the result is empty. The first payload byte is the header and is
    // skipped, so each payload must hold at least that byte.
    std::vector<std::string> Messages()
    {
        std::vector<std::string> Texts;
        bdReference<bdMessage> Message;
        while (Connection && Connection->getMessageToDispatch(Message))
        {
            const bdReference<bdBitBuffer> Payload = Message->getPayload();
            Texts.emplace_back(reinterpret_cast<const char*>(Payload->getData()) + 1, Payload->getDataSize() - 1);
        }
        return Texts;
    }
};

// The payload is one byte longer than Text: "one" makes 4 bytes. Clear adds that many unencrypted
// bytes beside the payload, and they count towards the message size but never show up in
// Messages().
bdReference<bdMessage> TextMessage(const std::string& Text, uint32_t Clear = 0)
{
    // A payload with its header byte, then the text.
    FBytes Payload = {0};
    Payload.insert(Payload.end(), Text.begin(), Text.end());
    const FBytes Unencrypted(Clear, 0x5A);
    return bdReference<bdMessage>(new bdMessage(3, Payload.data(), uint32_t(Payload.size()), true,
                                                Clear ? Unencrypted.data() : nullptr, Clear));
}

class UnicastConnection : public ::testing::Test
{
protected:
    FClockScope Clock;
    FLogCapture Log;
    FSide A;
    FSide B;
    void SetUp() override
    {
        A.Peer = &B;
        B.Peer = &A;
    }
    // In one round the clock steps, A sends, B handles and answers, and A handles the answer, so a
    // request and its reply fit in a single round. The handshake takes two: init and init ack,
    // then cookie echo and cookie ack. The default of six rounds leaves room to spare and moves
    // the clock by only 0.06 s.
    void Exchange(int Rounds = 6, double Step = 0.01)
    {
        for (int I = 0; I < Rounds; ++I)
        {
            Clock.Advance(Step);
            A.Flush();
            B.Receive();
            B.Flush();
            A.Receive();
        }
    }
    void Connect()
    {
        A.Open();
        Exchange();
        ASSERT_EQ(A.Connection->getState(), bdUnicastConnection::BD_UC_ESTABLISHED);
        ASSERT_TRUE(B.Connection);
        ASSERT_EQ(B.Connection->getState(), bdUnicastConnection::BD_UC_ESTABLISHED);
    }
};
} // namespace

TEST_F(UnicastConnection, AFourWayHandshakeConnectsBothAndCarriesBothStreams)
{
    A.Open();
    EXPECT_EQ(A.Connection->getStatus(), bdConnection::BD_CONNECTING);
    Exchange();
    ASSERT_TRUE(B.Connection);
    EXPECT_EQ(A.Listener.Events, (std::vector<std::string>{"connect"}));
    EXPECT_EQ(B.Listener.Events, (std::vector<std::string>{"connect"}));
    // The answering side kept nothing for the init: its tags came back in the cookie.
    EXPECT_EQ(B.Connection->getLocalTag(), A.Connection->getPeerTag());
    EXPECT_EQ(B.Connection->getPeerTag(), A.Connection->getLocalTag());

    EXPECT_TRUE(A.Connection->send(TextMessage("one"), true));
    EXPECT_TRUE(A.Connection->send(TextMessage("two", 4), false));
    EXPECT_TRUE(B.Connection->send(TextMessage("back"), true));
    Exchange();
    EXPECT_EQ(B.Messages(), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(A.Messages(), (std::vector<std::string>{"back"}));
    EXPECT_TRUE(A.Connection->getReliableSendWindow()->isAllAcknowledged());
}

TEST_F(UnicastConnection, HandshakeChunksOutOfPlaceAreIgnored)
{
    Connect();
    const uint32_t PeerTag = A.Connection->getPeerTag();
    // An init ack in state 3 is ignored without a log line.
    bdPacket Out(A.Connection->getLocalTag(), 200);
    Out.addChunk(bdReference<bdChunk>(new bdInitAckChunk(99, bdReference<bdCookie>(new bdCookie(99, 1, 0, 0)), 1500,
                                                         A.Connection->getLocalTag(), &B.Secret)));
    uint8_t Buffer[200];
    uint32_t Length = Out.serialize(Buffer, sizeof(Buffer));
    Log.Clear();
    A.Connection->receive(Buffer, Length);
    EXPECT_EQ(A.Connection->getPeerTag(), PeerTag);
    EXPECT_TRUE(Log.Lines().empty());

    // An init with tag 0 is answered with nothing.
    bdReference<bdUnicastConnection> Fresh(new bdUnicastConnection(&B.Secret));
    bdPacket Zero(0, 200);
    Zero.addChunk(bdReference<bdChunk>(new bdInitChunk(0, 1500)));
    Length = Zero.serialize(Buffer, sizeof(Buffer));
    EXPECT_FALSE(Fresh->receive(Buffer, Length));
    EXPECT_TRUE(Log.Contains("handleInit: invalid init tag (0)"));
    EXPECT_EQ(Fresh->getDataToSend(Buffer, sizeof(Buffer)), 0u);
}

TEST_F(UnicastConnection, ARepeatedCookieEchoIsAckedAgainWithoutASecondConnect)
{
    A.Open();
    // Catch the cookie echo on its way.
    FBytes Echo;
    // Only looks at the traffic: it returns true for every datagram, so the handshake still
    // completes while a copy of the echo is kept. The packet is read with B's secret, because B is
    // the side that issued the cookie.
    A.Wire = [&](const FBytes& Bytes)
    {
        bdPacket Read(&B.Secret);
        bdReference<bdChunk> Chunk;
        if (Read.deserialize(Bytes.data(), uint32_t(Bytes.size())) && Read.getNextChunk(Chunk) &&
            Chunk->getType() == BD_CT_COOKIE_ECHO)
            Echo = Bytes;
        return true;
    };
    Exchange();
    ASSERT_FALSE(Echo.empty());
    // B has a connection by now, so the repeat goes to that one and not to a fresh one.
    B.Inbox.push_back(Echo);
    B.Receive();
    EXPECT_EQ(B.Connection->getState(), bdUnicastConnection::BD_UC_ESTABLISHED);
    EXPECT_EQ(B.Listener.Events, (std::vector<std::string>{"connect"}));
    // One line comes from the handshake and one from the repeat. B is not flushed after the
    // repeat, so the second line is written while the datagram is being received.
    EXPECT_EQ(Log.Count("uc::sending cookie ack"), 2);
}

TEST_F(UnicastConnection, MessagesUpTo15340BytesGoThroughOneAtATime)
{
    Connect();
    // Payload plus clear data: what one message may carry.
    struct Case
    {
        uint32_t Payload;
        uint32_t Clear;
        // The limit applies to the payload, header byte included, plus the clear data: 15000 + 340
        // = 15340 passes and 15000 + 341 = 15341 is refused.
        bool Accepted;
    } Cases[] = {{1500, 0, true}, {1501, 0, true}, {15000, 340, true}, {15000, 341, false}, {15340, 0, true},
                 {15341, 0, false}};
    for (const Case& C : Cases)
    {
        // TextMessage adds the header byte, so the text is one shorter than the payload wanted.
        const std::string Text(C.Payload - 1, 'x');
        Log.Clear();
        EXPECT_EQ(A.Connection->send(TextMessage(Text, C.Clear), true), C.Accepted) << C.Payload << "+" << C.Clear;
        if (!C.Accepted)
        {
            EXPECT_TRUE(Log.Contains("> BD_MAX_MESSAGE_SIZE."));
            continue;
        }
        Exchange(4);
        const std::vector<std::string> Got = B.Messages();
        ASSERT_EQ(Got.size(), 1u) << C.Payload;
        EXPECT_EQ(Got[0].size(), Text.size());
        EXPECT_FALSE(Log.Contains("receive window full."));
    }
    // Large messages in a row go in order, each past the credit.
    A.Connection->send(TextMessage(std::string(5000, 'a')), true);
    A.Connection->send(TextMessage(std::string(5000, 'b')), true);
    A.Connection->send(TextMessage(std::string(5000, 'c')), true);
    Exchange(4);
    const std::vector<std::string> Large = B.Messages();
    ASSERT_EQ(Large.size(), 3u);
    EXPECT_EQ(Large[2][0], 'c');
    EXPECT_TRUE(A.Connection->getReliableSendWindow()->isAllAcknowledged());
    EXPECT_EQ(A.Connection->getState(), bdUnicastConnection::BD_UC_ESTABLISHED);
}

TEST_F(UnicastConnection, SilenceBringsHeartbeatsAndAnAnswerWhenNothingIsPending)
{
    Connect();
    Exchange(1);
    Clock.Advance(1.9);
    Log.Clear();
    uint8_t Buffer[15360];
    const uint32_t Length = A.Connection->getDataToSend(Buffer, sizeof(Buffer));
    ASSERT_GT(Length, 0u);
    EXPECT_TRUE(Log.Contains("Sending Heartbeat."));
    bdPacket Read;
    ASSERT_TRUE(Read.deserialize(Buffer, Length));
    bdReference<bdChunk> Chunk;
    ASSERT_TRUE(Read.getNextChunk(Chunk));
    EXPECT_EQ(Chunk->getType(), BD_CT_HEARTBEAT);
    // The heartbeat travels alone in its packet.
    EXPECT_FALSE(Read.getNextChunk(Chunk));
    // With nothing else pending B answers with a heartbeat ack.
    B.Connection->receive(Buffer, Length);
    const uint32_t Answer = B.Connection->getDataToSend(Buffer, sizeof(Buffer));
    bdPacket Reply;
    ASSERT_TRUE(Reply.deserialize(Buffer, Answer));
    ASSERT_TRUE(Reply.getNextChunk(Chunk));
    EXPECT_EQ(Chunk->getType(), BD_CT_HEARTBEAT_ACK);
    // With reliable data unacknowledged it does not.
    B.Connection->send(TextMessage("pending"), true);
    // This datagram is never handed to A, so B's reliable data stays unacknowledged for the rest
    // of the test.
    B.Connection->getDataToSend(Buffer, sizeof(Buffer));
    Clock.Advance(1.9);
    const uint32_t Beat = A.Connection->getDataToSend(Buffer, sizeof(Buffer));
    B.Connection->receive(Buffer, Beat);
    Log.Clear();
    // A gets none of these packets, so B keeps retransmitting. Each pass moves the clock by 0.5 s,
    // and the loop ends when B has nothing to send or after a third time-out has been logged since
    // the Clear above.
    while (const uint32_t Next = B.Connection->getDataToSend(Buffer, sizeof(Buffer)))
    {
        bdPacket Check;
        ASSERT_TRUE(Check.deserialize(Buffer, Next));
        while (Check.getNextChunk(Chunk))
            EXPECT_NE(Chunk->getType(), BD_CT_HEARTBEAT_ACK);
        if (B.Connection->getReliableSendWindow()->isAllAcknowledged())
            break;
        Clock.Advance(0.5);
        if (Log.Count("rto timeout") > 2)
            break;
    }
}

TEST_F(UnicastConnection, APeerSilentFor9SecondsTimesOut)
{
    Connect();
    A.Wire = [](const FBytes&) { return false; };
    // Ten rounds of one second reach past the 9 s limit, and the loop stops as soon as B gives up.
    for (int I = 0; I < 10 && B.Connection->getStatus() == bdConnection::BD_CONNECTED; ++I)
        Exchange(1, 1.0);
    EXPECT_EQ(B.Connection->getStatus(), bdConnection::BD_DISCONNECTED);
    EXPECT_TRUE(Log.Contains("bdUnicastConnection: Connection timed out."));
    EXPECT_EQ(B.Listener.Events, (std::vector<std::string>{"connect", "disconnect"}));
}

TEST_F(UnicastConnection, FiveUnansweredInitsFailTheConnection)
{
    A.Open();
    A.Wire = [](const FBytes&) { return false; };
    for (int I = 0; I < 20 && A.Connection->getStatus() == bdConnection::BD_CONNECTING; ++I)
        Exchange(1, 0.51);
    EXPECT_EQ(A.Connection->getStatus(), bdConnection::BD_DISCONNECTED);
    // The dropped datagrams are counted too, so this is the number of inits tried. The event is
    // "failed" and not "disconnect" because the connection was never up.
    EXPECT_EQ(A.Sent, 5);
    EXPECT_EQ(A.Listener.Events, (std::vector<std::string>{"failed"}));
}

TEST_F(UnicastConnection, AShutdownWaitsForTheLastAcknowledgementAndCompletesBothSides)
{
    Connect();
    // Nothing B sends arrives for a while: A's data stays unacknowledged.
    bool Deaf = true;
    // Deaf is captured by reference, so clearing it later reopens the path without replacing Wire.
    B.Wire = [&](const FBytes&) { return !Deaf; };
    A.Connection->send(TextMessage("last words"), true);
    A.Connection->disconnect();
    EXPECT_EQ(A.Connection->getStatus(), bdConnection::BD_DISCONNECTING);
    Exchange(3);
    EXPECT_FALSE(Log.Contains("uc::sending shutdown (1/5)"));
    Deaf = false;
    // Two seconds in all, which leaves time for the unacknowledged data to be sent again before
    // the shutdown exchange can start.
    Exchange(20, 0.1);
    EXPECT_EQ(B.Messages(), (std::vector<std::string>{"last words"}));
    EXPECT_TRUE(Log.Contains("uc::sending shutdown (1/5)"));
    EXPECT_TRUE(Log.Contains("uc::sending shutdown complete"));
    EXPECT_EQ(A.Connection->getStatus(), bdConnection::BD_DISCONNECTED);
    EXPECT_EQ(B.Connection->getStatus(), bdConnection::BD_DISCONNECTED);
    EXPECT_EQ(A.Listener.Events, (std::vector<std::string>{"connect", "disconnect"}));
    EXPECT_EQ(B.Listener.Events, (std::vector<std::string>{"connect", "disconnect"}));

    // Unless the close guard ends it first: 5 s after the disconnect began.
    FSide C;
    FSide D;
    C.Peer = &D;
    D.Peer = &C;
    C.Open();
    // Exchange drives only A and B, so this pair is stepped by hand. The clock stands still here,
    // as the handshake needs no time to pass.
    for (int I = 0; I < 6; ++I)
    {
        C.Flush();
        D.Receive();
        D.Flush();
        C.Receive();
    }
    ASSERT_EQ(C.Connection->getStatus(), bdConnection::BD_CONNECTED);
    D.Wire = [](const FBytes&) { return false; };
    C.Connection->send(TextMessage("never acknowledged"), true);
    C.Connection->disconnect();
    // At most 60 steps of 0.1 s, or 6 s, which goes beyond the 5 s guard.
    for (int I = 0; I < 60 && C.Connection->getStatus() != bdConnection::BD_DISCONNECTED; ++I)
    {
        Clock.Advance(0.1);
        C.Flush();
        D.Receive();
        D.Flush();
    }
    EXPECT_EQ(C.Connection->getStatus(), bdConnection::BD_DISCONNECTED);
    EXPECT_FALSE(Log.Contains("never acknowledged"));
}

TEST_F(UnicastConnection, ARestartedPeerIsTakenBackAsAReconnect)
{
    Connect();
    // A's side restarts: a new connection (new tags) to the same peer.
    FRecorder Old = A.Listener;
    A.Connection->close();
    // Cleared after close(), so an event raised by closing is not mixed with those of the new
    // connection.
    A.Listener.Events.clear();
    A.Open();
    B.Listener.Events.clear();
    // B still holds its old connection, so the new init reaches that one and not a fresh one; the
    // reconnect is handled inside it.
    Exchange();
    EXPECT_EQ(A.Connection->getState(), bdUnicastConnection::BD_UC_ESTABLISHED);
    EXPECT_EQ(B.Connection->getState(), bdUnicastConnection::BD_UC_ESTABLISHED);
    // A listener that knows only connect and disconnect hears both, in order.
    EXPECT_EQ(B.Listener.Events, (std::vector<std::string>{"disconnect", "connect"}));
    EXPECT_EQ(B.Connection->getPeerTag(), A.Connection->getLocalTag());
    A.Connection->send(TextMessage("after restart"), true);
    Exchange();
    EXPECT_EQ(B.Messages(), (std::vector<std::string>{"after restart"}));
}

TEST_F(UnicastConnection, RoundTripSamplesSetTheRetransmissionTimeOut)
{
    Connect();
    A.Connection->send(TextMessage("make the window"), true);
    A.Connection->updateRoundTrip(0.1f);
    A.Connection->updateRoundTrip(0.1f);
    EXPECT_FLOAT_EQ(A.Connection->getSmoothedRoundTrip(), 0.1f);
    // With two equal samples the variation is three quarters of half the first: 0.75 * 0.05 =
    // 0.0375. The time-out is the smoothed time plus twice that: 0.1 + 0.075 = 0.175.
    EXPECT_FLOAT_EQ(A.Connection->getRoundTripVariation(), 0.0375f);
    EXPECT_FLOAT_EQ(A.Connection->getRTO(), 0.175f);
    A.Connection->updateRoundTrip(5.0f);
    // A single 5 s sample is enough to push the time-out to its 2 s ceiling.
    EXPECT_FLOAT_EQ(A.Connection->getRTO(), 2.0f);
}
