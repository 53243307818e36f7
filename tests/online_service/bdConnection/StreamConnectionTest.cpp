/*
 * Drives the stream connection through a scripted socket and a manual clock, so that what the
 * socket accepts, returns or refuses, and how much time passes, is set by each test. Outgoing
 * messages become length-prefixed frames, plain or encrypted, which are compared byte by byte or
 * taken apart again; incoming bytes are handed over whole, in pieces or malformed, and the
 * dispatched message, the status and the listener's events are checked. Encryption needs the
 * session key to be set after connecting. The last test leaves the script behind and runs over a
 * real loopback socket with buffers supplied by the caller.
 */
#include "online_service/OnlineTestSupport.h"

#include "online_service/bdConnection/bdStreamConnection.h"
#include "online_service/bdCore/bdCrypto.h"
#include "platform/win32/Clock.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

using namespace online_test;

namespace
{
constexpr int64_t Second = 1'000'000'000;

struct FRecordingListener final : bdConnectionListener
{
    std::vector<std::string> Events;
    void onConnect(bdReference<bdConnection>) override { Events.push_back("connect"); }
    void onConnectFailed(bdReference<bdConnection>) override { Events.push_back("connect failed"); }
    void onDisconnect(bdReference<bdConnection>) override { Events.push_back("disconnect"); }
};

// The bytes count up from First and wrap from 255 to 0, so long sequences repeat after 256 bytes.
std::vector<uint8_t> Sequence(size_t Count, uint8_t First = 1)
{
    std::vector<uint8_t> Bytes(Count);
    std::iota(Bytes.begin(), Bytes.end(), First);
    return Bytes;
}

// A message whose payload is exactly these bytes.
bdReference<bdMessage> MessageOf(uint8_t Type, const std::vector<uint8_t>& Payload)
{
    // The bytes are passed as a received payload with its header included, so no header bit is put
    // in front and the frame carries them unchanged.
    return new bdMessage(Type, Payload.data(), uint32_t(Payload.size()), true, nullptr, 0);
}

std::vector<uint8_t> PayloadOf(const bdReference<bdMessage>& Message)
{
    // Asked for first because getPayload() makes a payload when there is none, which would turn a
    // message without one into a message with a header bit.
    if (!Message->hasPayload())
        return {};
    const bdReference<bdBitBuffer> Payload = Message->getPayload();
    return std::vector<uint8_t>(Payload->getData(), Payload->getData() + Payload->getDataSize());
}

// Each test starts with an unconnected connection on a new scripted socket. Several tests call
// TearDown() and SetUp() themselves to start again within one test, so everything that must be new
// for a case has to be renewed in SetUp().
class StreamConnectionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The manual clock goes in before the connection is made, so that the times it takes are
        // ones the test controls.
        plat::SetClock(&Clock);
        Listener.Events.clear();
        bdRandom::fill(Key, sizeof(Key));
        Socket = new FScriptedStreamSocket();
        Connection = new bdStreamConnection(new bdCommonAddr(bdAddr(bdInetAddr(0x7F000001), 3074)), Socket);
        Connection->registerListener(&Listener);
    }
    void TearDown() override
    {
        // The connection goes before the clock is reset, so it does not outlive the clock it was
        // running on.
        Connection.release();
        plat::ResetClock();
    }

    // Connected at once, keyed.
    void Connect()
    {
        // A failed ASSERT here leaves just this helper, not the test that called it.
        ASSERT_TRUE(Connection->connect());
        ASSERT_EQ(bdConnection::BD_CONNECTED, Connection->getStatus());
        Connection->setSessionKey(Key);
        // The connect event is dropped so that later checks can compare the list with exactly one
        // disconnect.
        Listener.Events.clear();
    }

    // Hands the bytes to the connection and answers what it made of them.
    bool Deliver(const std::vector<uint8_t>& Bytes, bdReference<bdMessage>& Message)
    {
        // The bytes are queued as one piece and the connection is asked once. The answer is true
        // if that call brought out a message; bytes of an unfinished frame stay with the
        // connection for the next call.
        Socket->Incoming.push_back(Bytes);
        return Connection->getMessageToDispatch(Message);
    }

    // The event list must hold a single disconnect and nothing else, so the caller has to clear
    // the connect event first.
    void ExpectClosedBy(const std::string& Line)
    {
        EXPECT_EQ(bdConnection::BD_DISCONNECTED, Connection->getStatus());
        EXPECT_TRUE(Socket->Closed);
        EXPECT_EQ(std::vector<std::string>{"disconnect"}, Listener.Events);
        EXPECT_TRUE(Log.Contains(Line)) << Line;
    }

    FLogCapture Log;
    plat::ManualClock Clock{100 * Second};
    uint8_t Key[bdStreamConnection::KeySize] = {};
    // Handed to the connection when it is made and not deleted here. The fixture keeps the pointer
    // to script the socket and to read what was sent.
    FScriptedStreamSocket* Socket = nullptr;
    FRecordingListener Listener;
    bdReference<bdStreamConnection> Connection;
};

TEST_F(StreamConnectionTest, PlainFrameCarriesLengthFlagTypeAndPayload)
{
    Connect();
    const std::vector<uint8_t> Payload = Sequence(10, 0xA0);
    ASSERT_TRUE(Connection->send(MessageOf(0x21, Payload), false));
    // The length does not count its own two bytes: flag 1, type 1 and payload 10 make 12, or 0x0C,
    // low byte first. The flag 0 marks a plain frame.
    std::vector<uint8_t> Expected = {0x0C, 0x00, 0x00, 0x21};
    Expected.insert(Expected.end(), Payload.begin(), Payload.end());
    EXPECT_EQ(Expected, Socket->Sent);
    // Plain frames do not use up a send counter.
    EXPECT_EQ(0u, Connection->getSendCounter());
}

TEST_F(StreamConnectionTest, EncryptedFrameHoldsCheckValueTypePayloadAndZeroFiller)
{
    Connect();
    const std::vector<uint8_t> Payload = Sequence(10, 0x40);
    ASSERT_TRUE(Connection->send(MessageOf(0x05, Payload), true));
    // Check value 4, type 1 and payload 10 make 15, filled up to 16, two cipher blocks of 8. Flag
    // and counter add 5, which gives the length field 21, and the field's own two bytes make 23.
    ASSERT_EQ(23u, Socket->Sent.size());
    EXPECT_EQ(21, Socket->Sent[0] | Socket->Sent[1] << 8);
    EXPECT_EQ(1, Socket->Sent[2]);
    // Bytes 3 to 6 are the frame's counter, sent in clear, and the first encrypted frame has
    // counter 0.
    EXPECT_EQ(std::vector<uint8_t>({0, 0, 0, 0}),
              std::vector<uint8_t>(Socket->Sent.begin() + 3, Socket->Sent.begin() + 7));
    EXPECT_EQ(1u, Connection->getSendCounter());

    // A payload of 4 leaves 7 filler bytes: they are zero, not stale memory.
    ASSERT_TRUE(Connection->send(MessageOf(0x06, Sequence(4, 0xEE)), true));
    // Works on a copy, because TakeFrame() removes the frame it reads and the second call then
    // finds the next one.
    std::vector<uint8_t> Stream = Socket->Sent;
    FFrame Frame;
    std::vector<uint8_t> Plain;
    ASSERT_TRUE(TakeFrame(Stream, Key, Frame, &Plain));
    EXPECT_EQ(0x05, Frame.Type);
    ASSERT_TRUE(TakeFrame(Stream, Key, Frame, &Plain));
    EXPECT_EQ(1u, Frame.Counter);
    ASSERT_EQ(16u, Plain.size());
    // The check value stands low byte first at the start of the plain text. The fourth byte is
    // widened before the shift, since shifting it by 24 as an int could reach the sign bit.
    EXPECT_EQ(bdStreamConnection::CheckValue,
              uint32_t(Plain[0] | Plain[1] << 8 | Plain[2] << 16 | uint32_t(Plain[3]) << 24));
    EXPECT_EQ(0x06, Plain[4]);
    // The type is at 4 and the payload at 5 to 8, so the filler runs from 9 to 15.
    EXPECT_EQ(std::vector<uint8_t>(7, 0), std::vector<uint8_t>(Plain.begin() + 9, Plain.end()));
    EXPECT_EQ(2u, Connection->getSendCounter());
}

// Payloads at and past the largest each kind of frame can carry: past it
// the send is refused before anything reaches the buffer (an encrypted
// payload of 65,524 bytes used to wrap its 16-bit length to 0).
TEST_F(StreamConnectionTest, OversizePayloadsAreRefusedAtTheSender)
{
    // LengthField is the value expected on the wire and counts for accepted sizes alone. The
    // largest is 65525: 2 + 65523 for a plain frame, and 5 + 4 + 1 + 65515 for an encrypted one,
    // whose last 65520 bytes are whole blocks. One byte more is refused in both kinds.
    struct FCase
    {
        bool Encrypt;
        uint32_t Size;
        bool Accepted;
        uint32_t LengthField;
    };
    const FCase Cases[] = {
        {false, 65523, true, 65525}, {false, 65524, false, 0}, {false, 65534, false, 0}, {true, 65515, true, 65525},
        {true, 65516, false, 0},     {true, 65524, false, 0},  {true, 65531, false, 0},
    };
    Connect();
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(testing::Message() << (Case.Encrypt ? "encrypted " : "plain ") << Case.Size);
        Socket->Sent.clear();
        // Cleared for each size, so that the refusal line must come from this case and not from an
        // earlier one.
        Log.Clear();
        const uint32_t Counter = Connection->getSendCounter();
        EXPECT_EQ(Case.Accepted, Connection->send(MessageOf(9, std::vector<uint8_t>(Case.Size, 0x5A)), Case.Encrypt));
        EXPECT_EQ(0u, Connection->getBufferedSendBytes());
        if (Case.Accepted)
        {
            ASSERT_EQ(Case.LengthField + 2, Socket->Sent.size());
            EXPECT_EQ(Case.LengthField, uint32_t(Socket->Sent[0] | Socket->Sent[1] << 8));
            FFrame Frame;
            std::vector<uint8_t> Stream = Socket->Sent;
            ASSERT_TRUE(TakeFrame(Stream, Key, Frame));
            EXPECT_EQ(std::vector<uint8_t>(Case.Size, 0x5A),
                      std::vector<uint8_t>(Frame.Payload.begin(), Frame.Payload.begin() + Case.Size));
        }
        else
        {
            EXPECT_TRUE(Socket->Sent.empty());
            // A refused message must not use up a counter, or the next encrypted frame would leave
            // a gap.
            EXPECT_EQ(Counter, Connection->getSendCounter());
            EXPECT_TRUE(Log.Contains("Message too big."));
        }
        EXPECT_EQ(bdConnection::BD_CONNECTED, Connection->getStatus());
    }
}

TEST_F(StreamConnectionTest, FullSendBufferRefusesTheMessageAndKeepsWhatItHolds)
{
    Connect();
    // The socket takes nothing, so each accepted frame stays in the send buffer: 2 * (30000 + 4) =
    // 60008 bytes.
    Socket->SendLimit = 0;
    ASSERT_TRUE(Connection->send(MessageOf(1, std::vector<uint8_t>(30000, 1)), false));
    ASSERT_TRUE(Connection->send(MessageOf(2, std::vector<uint8_t>(30000, 2)), false));
    EXPECT_EQ(60008u, Connection->getBufferedSendBytes());
    EXPECT_FALSE(Connection->send(MessageOf(3, std::vector<uint8_t>(10000, 3)), false));
    EXPECT_TRUE(Log.Contains("Not enough buffer space for the message."));
    EXPECT_EQ(60008u, Connection->getBufferedSendBytes());
    EXPECT_FALSE(Connection->send(MessageOf(3, std::vector<uint8_t>(5600, 3)), true));
    // The encrypted message was refused for lack of room, and the counter shows that this happened
    // without spending one.
    EXPECT_EQ(0u, Connection->getSendCounter());
    EXPECT_EQ(bdConnection::BD_CONNECTED, Connection->getStatus());
}

// Room in front of the used block is won back by moving the block: the
// frames still leave whole and in order.
TEST_F(StreamConnectionTest, SendBufferIsAlignedWhenTheRoomLiesBeforeTheUsedBlock)
{
    Connect();
    Socket->SendLimit = 0;
    ASSERT_TRUE(Connection->send(MessageOf(1, std::vector<uint8_t>(40000, 1)), false));
    Socket->SendLimit = -1;
    // The socket takes 30000 of the 40004 bytes and then stops, which leaves 10004 bytes in use
    // behind 30000 free ones.
    Socket->SendBudget = 30000;
    Connection->pump();
    Socket->SendBudget = 0;
    EXPECT_EQ(10004u, Connection->getBufferedSendBytes());
    // This frame needs 2 + 5 + 30008 = 30015 bytes. It does not fit behind the used block but does
    // fit in the buffer as a whole, so send() has to move the block first. The budget of 0 keeps
    // all of it in the buffer.
    ASSERT_TRUE(Connection->send(MessageOf(2, std::vector<uint8_t>(30000, 2)), true));
    Socket->SendBudget = -1;
    Connection->pump();
    std::vector<uint8_t> Stream = Socket->Sent;
    FFrame First;
    FFrame Second;
    ASSERT_TRUE(TakeFrame(Stream, Key, First));
    ASSERT_TRUE(TakeFrame(Stream, Key, Second));
    // Nothing may be left over: a stray or lost byte from the move would show here or in the
    // payloads.
    EXPECT_TRUE(Stream.empty());
    EXPECT_EQ(std::vector<uint8_t>(40000, 1), First.Payload);
    // The decrypted payload includes 3 filler bytes, so just the first 30000 are compared.
    EXPECT_EQ(std::vector<uint8_t>(30000, 2),
              std::vector<uint8_t>(Second.Payload.begin(), Second.Payload.begin() + 30000));
}

TEST_F(StreamConnectionTest, FramesReadBackAsTheMessagesSent)
{
    Connect();
    const std::vector<uint8_t> Plain = Sequence(37, 3);
    const std::vector<uint8_t> Secret = Sequence(300, 9);
    ASSERT_TRUE(Connection->send(MessageOf(0x31, Plain), false));
    ASSERT_TRUE(Connection->send(MessageOf(0x32, Secret), true));

    auto* PeerSocket = new FScriptedStreamSocket();
    const bdReference<bdStreamConnection> Peer(new bdStreamConnection(new bdCommonAddr(), PeerSocket));
    ASSERT_TRUE(Peer->connect());
    // Both ends need the same key, as it is never sent in the frames.
    Peer->setSessionKey(Key);
    // Delivered in three pieces that cut through both frames.
    const std::vector<uint8_t>& Bytes = Socket->Sent;
    // The plain frame is 41 bytes and the encrypted one 319. The cut at 5 falls inside the first
    // and the cut at 60 inside the second, so each has to be put together from two pieces.
    PeerSocket->Incoming = {std::vector<uint8_t>(Bytes.begin(), Bytes.begin() + 5),
                            std::vector<uint8_t>(Bytes.begin() + 5, Bytes.begin() + 60),
                            std::vector<uint8_t>(Bytes.begin() + 60, Bytes.end())};
    std::vector<bdReference<bdMessage>> Received;
    // More calls than pieces, because a call may take bytes in without completing a message.
    for (int Call = 0; Call < 6; ++Call)
    {
        bdReference<bdMessage> Message;
        if (Peer->getMessageToDispatch(Message))
            Received.push_back(Message);
    }
    ASSERT_EQ(2u, Received.size());
    EXPECT_EQ(0x31, Received[0]->getType());
    EXPECT_EQ(Plain, PayloadOf(Received[0]));
    EXPECT_EQ(0x32, Received[1]->getType());
    // The decrypted payload runs on through the zero filler of the last block.
    const std::vector<uint8_t> Got = PayloadOf(Received[1]);
    // The check value, type and 300 payload bytes make 305, filled to 312. Without the first 5
    // bytes that leaves 307.
    ASSERT_EQ(307u, Got.size());
    EXPECT_EQ(Secret, std::vector<uint8_t>(Got.begin(), Got.begin() + 300));
    EXPECT_EQ(std::vector<uint8_t>(Got.size() - 300, 0), std::vector<uint8_t>(Got.begin() + 300, Got.end()));
}

TEST_F(StreamConnectionTest, KeepAlivesAreSkippedAndPartialFramesWait)
{
    Connect();
    // Two keep-alives, each just a length of 0. The first 5 of the frame's 10 bytes follow, so the
    // call must skip the keep-alives and then wait.
    std::vector<uint8_t> Bytes = {0, 0, 0, 0};
    const std::vector<uint8_t> Frame = BuildFrame({false, 0x44, Sequence(6), 0});
    Bytes.insert(Bytes.end(), Frame.begin(), Frame.begin() + 5);
    bdReference<bdMessage> Message;
    EXPECT_FALSE(Deliver(Bytes, Message));
    EXPECT_TRUE(Message.isNull());
    EXPECT_TRUE(Deliver(std::vector<uint8_t>(Frame.begin() + 5, Frame.end()), Message));
    ASSERT_TRUE(Message.notNull());
    EXPECT_EQ(0x44, Message->getType());
    EXPECT_EQ(Sequence(6), PayloadOf(Message));
    // Both keep-alives and the whole frame have been taken out; a leftover byte would be read as
    // the start of the next length.
    EXPECT_EQ(0u, Connection->getBufferedReceiveBytes());
    EXPECT_EQ(bdConnection::BD_CONNECTED, Connection->getStatus());
}

TEST_F(StreamConnectionTest, LargeFramesAreReassembledAcrossTheBufferEnd)
{
    Connect();
    const std::vector<uint8_t> First = BuildFrame({false, 1, std::vector<uint8_t>(40000, 0x11), 0});
    // The frames take 40004 and 40015 bytes, 80019 together, so the second may need several calls
    // to come in whole. Its counter is 7 although no encrypted frame came before it: the receiver
    // does not ask for counters to start at 0.
    const std::vector<uint8_t> Second = BuildFrame({true, 2, std::vector<uint8_t>(40000, 0x22), 7}, Key);
    std::vector<uint8_t> Bytes = First;
    Bytes.insert(Bytes.end(), Second.begin(), Second.end());
    Socket->Incoming.push_back(Bytes);
    bdReference<bdMessage> Message;
    ASSERT_TRUE(Connection->getMessageToDispatch(Message));
    EXPECT_EQ(std::vector<uint8_t>(40000, 0x11), PayloadOf(Message));
    bool Got = false;
    for (int Call = 0; Call < 4 && !Got; ++Call)
        Got = Connection->getMessageToDispatch(Message);
    ASSERT_TRUE(Got);
    EXPECT_EQ(2, Message->getType());
    const std::vector<uint8_t> Payload = PayloadOf(Message);
    // The first 40000 bytes are compared because 3 filler bytes follow them.
    EXPECT_EQ(std::vector<uint8_t>(40000, 0x22), std::vector<uint8_t>(Payload.begin(), Payload.begin() + 40000));
}

// Frames the writer never produces, or that fail their check, are refused
// and the connection is closed: after such a frame the stream's framing
// cannot be trusted.
TEST_F(StreamConnectionTest, MalformedShortAndWronglyPaddedFramesCloseTheConnection)
{
    struct FCase
    {
        const char* Name;
        std::vector<uint8_t> Bytes;
        const char* Line;
    };
    // Builds a frame whose header agrees with its size but whose contents are just filler. Of the
    // length, 5 bytes are flag and counter and the rest is cipher text: 12 leaves 7, 5 leaves 0,
    // 14 leaves 9 and 22 leaves 17, none of them whole blocks of 8. With 21 there are 16, so the
    // frame passes the length check and fails in decryption.
    auto Encrypted = [](uint32_t Length)
    {
        std::vector<uint8_t> Bytes = {uint8_t(Length), uint8_t(Length >> 8), 1};
        Bytes.resize(Length + 2, 0x3C);
        return Bytes;
    };
    std::vector<FCase> Cases = {
        {"length field past the largest frame", {0xF6, 0xFF, 0, 1}, "Message received is too large"},
        {"plain frame without a type", {1, 0, 0}, "Plain frame without a message type."},
        {"encrypted frame shorter than one block", Encrypted(12), "no writer produces"},
        {"encrypted frame of no length at all", Encrypted(5), "no writer produces"},
        {"encrypted frame not a whole number of blocks", Encrypted(14), "no writer produces"},
        {"encrypted frame one byte past a block", Encrypted(22), "no writer produces"},
        {"wrong check value", {}, "Decryption failed."},
        {"garbage ciphertext", Encrypted(21), "Decryption failed."},
    };
    // This row was left empty in the table and is found by its position, counted from 0. Adding or
    // moving rows before it means changing the index.
    Cases[6].Bytes = BuildEncryptedFrame(3, Sequence(8), Key, 0, bdStreamConnection::CheckValue ^ 1);
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        // A refused frame closes the connection for good, so the next case needs a new one.
        TearDown();
        SetUp();
        Connect();
        std::vector<uint8_t> Bytes = Case.Bytes;
        // A good frame behind the bad one must not be dispatched either.
        const std::vector<uint8_t> Good = BuildFrame({false, 9, Sequence(3), 0});
        Bytes.insert(Bytes.end(), Good.begin(), Good.end());
        bdReference<bdMessage> Message;
        EXPECT_FALSE(Deliver(Bytes, Message));
        // The second call makes sure that the good frame is not still waiting in the buffer after
        // the close.
        EXPECT_FALSE(Connection->getMessageToDispatch(Message));
        EXPECT_TRUE(Message.isNull());
        ExpectClosedBy(Case.Line);
    }
}

TEST_F(StreamConnectionTest, SmallestFramesOfEachKindAreTaken)
{
    Connect();
    bdReference<bdMessage> Message;
    // The length 2 covers the flag and the type, so no byte is left for a payload and the message
    // has none.
    ASSERT_TRUE(Deliver({2, 0, 0, 0x17}, Message));
    EXPECT_EQ(0x17, Message->getType());
    EXPECT_FALSE(Message->hasPayload());
    ASSERT_TRUE(Deliver(BuildEncryptedFrame(0x18, {}, Key, 0, bdStreamConnection::CheckValue), Message));
    EXPECT_EQ(0x18, Message->getType());
    // With an empty payload the check value and type make 5 bytes, filled to one block of 8. The 3
    // filler bytes come back as payload, because the frame does not say where the real payload
    // ends.
    EXPECT_EQ(std::vector<uint8_t>({0, 0, 0}), PayloadOf(Message));
    // A flag other than 0 or 1 is read as a plain frame.
    ASSERT_TRUE(Deliver({3, 0, 7, 0x19, 0x01}, Message));
    EXPECT_EQ(0x19, Message->getType());
    EXPECT_EQ(std::vector<uint8_t>({0x01}), PayloadOf(Message));
    EXPECT_EQ(bdConnection::BD_CONNECTED, Connection->getStatus());
}

TEST_F(StreamConnectionTest, EncryptedFramesNeedTheSessionKey)
{
    // Connects directly, without the fixture's Connect(), because that would set the session key.
    ASSERT_TRUE(Connection->connect());
    EXPECT_FALSE(Connection->send(MessageOf(1, Sequence(4)), true));
    EXPECT_TRUE(Socket->Sent.empty());
    Listener.Events.clear();
    bdReference<bdMessage> Message;
    // The frame is correctly built, so the missing key is the sole reason for closing.
    EXPECT_FALSE(Deliver(BuildEncryptedFrame(3, Sequence(8), Key, 0, bdStreamConnection::CheckValue), Message));
    ExpectClosedBy("Encrypted frame before the session key.");
}

TEST_F(StreamConnectionTest, KeepAliveAfterFortySecondsWithoutSending)
{
    Connect();
    // The wait is tested from both sides: nothing after 39 seconds, and a keep-alive at 41.
    Clock.Advance(39 * Second);
    Connection->pump();
    EXPECT_TRUE(Socket->Sent.empty());
    Clock.Advance(2 * Second);
    Connection->pump();
    EXPECT_EQ(std::vector<uint8_t>({0, 0}), Socket->Sent);
    Clock.Advance(20 * Second);
    Connection->pump();
    // After 61 seconds in all but 20 since the keep-alive, no second one goes out: sending a
    // keep-alive restarts the wait too.
    EXPECT_EQ(2u, Socket->Sent.size());
    // A message restarts the wait.
    ASSERT_TRUE(Connection->send(MessageOf(1, Sequence(2)), false));
    const size_t AfterMessage = Socket->Sent.size();
    Clock.Advance(39 * Second);
    Connection->pump();
    // By now 59 seconds have passed since the last keep-alive, but just 39 since the message.
    EXPECT_EQ(AfterMessage, Socket->Sent.size());
}

TEST_F(StreamConnectionTest, SilentPeerTimesOutAfterEightySeconds)
{
    Connect();
    Clock.Advance(70 * Second);
    bdReference<bdMessage> Message;
    // The keep-alive gives no message but counts as a sign of life from the peer.
    EXPECT_FALSE(Deliver({0, 0}, Message));
    // This is 145 seconds after connecting but 75 after the keep-alive, so the connection still
    // stands. The 6 seconds below make it 81, past the limit.
    Clock.Advance(75 * Second);
    Connection->pump();
    EXPECT_EQ(bdConnection::BD_CONNECTED, Connection->getStatus());
    Clock.Advance(6 * Second);
    Connection->pump();
    ExpectClosedBy("Connection timed out");
}

TEST_F(StreamConnectionTest, ConnectResults)
{
    Socket->ConnectResult = BD_NET_WOULD_BLOCK;
    // Would block is not a failure here: connect() answers true and the listeners hear nothing
    // until the outcome is known.
    EXPECT_TRUE(Connection->connect());
    EXPECT_EQ(bdConnection::BD_CONNECTING, Connection->getStatus());
    EXPECT_TRUE(Listener.Events.empty());
    // A receive that would block means the connection is made.
    bdReference<bdMessage> Message;
    EXPECT_FALSE(Connection->getMessageToDispatch(Message));
    EXPECT_EQ(bdConnection::BD_CONNECTED, Connection->getStatus());
    EXPECT_EQ(std::vector<std::string>{"connect"}, Listener.Events);

    TearDown();
    SetUp();
    Socket->ConnectResult = BD_NET_ADDRESS_INVALID;
    // An outright failure is told to the listeners as a failed connect, not as a disconnect, since
    // there was no connection yet.
    EXPECT_FALSE(Connection->connect());
    EXPECT_EQ(bdConnection::BD_DISCONNECTED, Connection->getStatus());
    EXPECT_EQ(std::vector<std::string>{"connect failed"}, Listener.Events);
    EXPECT_FALSE(Connection->send(MessageOf(1, Sequence(2)), false));
}

TEST_F(StreamConnectionTest, FirstBytesSentWhileConnectingMakeTheConnection)
{
    Socket->ConnectResult = BD_NET_WOULD_BLOCK;
    ASSERT_TRUE(Connection->connect());
    EXPECT_TRUE(Connection->send(MessageOf(1, Sequence(2)), false));
    EXPECT_EQ(bdConnection::BD_CONNECTED, Connection->getStatus());
    EXPECT_EQ(std::vector<std::string>{"connect"}, Listener.Events);
    // Both payload bytes and the 4 bytes before them went out in the same call that made the
    // connection.
    EXPECT_EQ(6u, Socket->Sent.size());
}

TEST_F(StreamConnectionTest, PeerCloseAndResetEndTheConnection)
{
    Connect();
    Socket->ReceiveResult = BD_NET_PEER_CLOSED;
    bdReference<bdMessage> Message;
    EXPECT_FALSE(Connection->getMessageToDispatch(Message));
    EXPECT_EQ(bdConnection::BD_DISCONNECTED, Connection->getStatus());
    EXPECT_EQ(std::vector<std::string>{"disconnect"}, Listener.Events);
    // Asking again after the close must stay quiet: no message and no second disconnect.
    EXPECT_FALSE(Connection->getMessageToDispatch(Message));
    EXPECT_EQ(1u, Listener.Events.size());

    TearDown();
    SetUp();
    Connect();
    Socket->ReceiveResult = BD_NET_CONNECTION_RESET;
    EXPECT_FALSE(Connection->getMessageToDispatch(Message));
    ExpectClosedBy("Received 'connection reset'. Closing connection.");
}

TEST_F(StreamConnectionTest, SendFailuresByCode)
{
    // Line is null where no log line is checked.
    struct FCase
    {
        int32_t Code;
        bool Closes;
        const char* Line;
    };
    const FCase Cases[] = {
        {BD_NET_WOULD_BLOCK, false, nullptr},
        {BD_NET_NOT_CONNECTED, false, nullptr},
        {BD_NET_BUSY, false, nullptr},
        {BD_NET_ADDRESS_INVALID, true, "Invalid address. Closing connection."},
        {BD_NET_SUBSYTEM_ERROR, true, "net subsystem error!"},
        {BD_NET_ERROR, true, "unknown error."},
        {BD_NET_INVALID_HANDLE, true, "invalid handle."},
        {BD_NET_CONNECTION_RESET, true, nullptr},
        {BD_NET_MSG_SIZE, true, nullptr},
        {BD_NET_PEER_CLOSED, true, "unknown error."},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Code);
        TearDown();
        SetUp();
        Connect();
        Socket->SendError = Case.Code;
        // The result is left aside; what matters is whether the connection closes and whether the
        // frame is kept.
        Connection->send(MessageOf(1, Sequence(2)), false);
        EXPECT_EQ(Case.Closes ? bdConnection::BD_DISCONNECTED : bdConnection::BD_CONNECTED, Connection->getStatus());
        if (!Case.Closes)
        {
            // When the connection stays open, the 6 bytes of the frame remain buffered for a later
            // attempt.
            EXPECT_EQ(6u, Connection->getBufferedSendBytes());
        }
        if (Case.Line)
        {
            EXPECT_TRUE(Log.Contains(Case.Line));
        }
    }
}

TEST_F(StreamConnectionTest, CloseTellsListenersOnceByStatus)
{
    Socket->ConnectResult = BD_NET_WOULD_BLOCK;
    ASSERT_TRUE(Connection->connect());
    Connection->close();
    Connection->close();
    // Closing while still connecting is told as a failed connect, and the second close() adds
    // nothing.
    EXPECT_EQ(std::vector<std::string>{"connect failed"}, Listener.Events);

    TearDown();
    SetUp();
    Connect();
    Connection->disconnect();
    // disconnect() has already told the listeners, so this close() must not tell them again.
    Connection->close();
    EXPECT_EQ(std::vector<std::string>{"disconnect"}, Listener.Events);
    EXPECT_TRUE(Socket->Closed);
}

TEST_F(StreamConnectionTest, DatagramOperationsAreNotForStreams)
{
    uint8_t Byte = 0;
    // The datagram calls answer with false and 0 and log a line each, which gives the count of 2.
    EXPECT_FALSE(Connection->receive(&Byte, 1));
    EXPECT_EQ(0u, Connection->getDataToSend(&Byte, 1));
    EXPECT_EQ(2, Log.Count("Should never be called."));
}

// A connection over the kit's own socket and the caller's storage, to a
// listener on this machine.
TEST(StreamConnectionSocketTest, CallerStorageCarriesFramesOverLoopback)
{
    FLogCapture Log;
    winsock::SetLoopbackOnly(true);
    const winsock::SOCKET Listener = winsock::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    ASSERT_NE(winsock::INVALID_SOCKET, Listener);
    // Zeroed, so the port is 0 and the system picks a free one. getsockname() below reads it back
    // into the same structure, which then serves as the address to connect to.
    sockaddr_in Local{};
    Local.sin_family = AF_INET;
    Local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, winsock::bind(Listener, reinterpret_cast<sockaddr*>(&Local), sizeof(Local)));
    ASSERT_EQ(0, winsock::listen(Listener, 1));
    int Size = sizeof(Local);
    ASSERT_EQ(0, winsock::getsockname(Listener, reinterpret_cast<sockaddr*>(&Local), &Size));

    // Declared outside the inner block so that both buffers outlive the connection that works in
    // them.
    std::vector<uint8_t> SendStorage(256);
    std::vector<uint8_t> ReceiveStorage(256);
    {
        const bdReference<bdStreamConnection> Connection(new bdStreamConnection(
            new bdCommonAddr(bdAddr::fromSockaddr(Local)), SendStorage.data(), ReceiveStorage.data(), 256));
        ASSERT_TRUE(Connection->connect());
        // The pending connection waits in the listener's queue, which is why accepting after
        // connect() on the same thread works.
        const winsock::SOCKET Accepted = winsock::accept(Listener, nullptr, nullptr);
        ASSERT_NE(winsock::INVALID_SOCKET, Accepted);
        ASSERT_TRUE(Connection->send(MessageOf(0x2A, Sequence(5)), false));
        EXPECT_EQ(bdConnection::BD_CONNECTED, Connection->getStatus());
        uint8_t Received[16] = {};
        // Length 2, flag 1, type 1 and payload 5 make the 9 bytes.
        ASSERT_EQ(9, winsock::recv(Accepted, Received, sizeof(Received), 0));
        EXPECT_EQ(std::vector<uint8_t>({7, 0, 0, 0x2A, 1, 2, 3, 4, 5}), std::vector<uint8_t>(Received, Received + 9));
        // A frame larger than the caller's buffers cannot be taken.
        EXPECT_FALSE(Connection->send(MessageOf(0x2B, Sequence(253)), false));
        const std::vector<uint8_t> Answer = BuildFrame({false, 0x2C, Sequence(4), 0});
        ASSERT_EQ(int(Answer.size()), winsock::send(Accepted, Answer.data(), int(Answer.size()), 0));
        bdReference<bdMessage> Message;
        bool Got = false;
        // The bytes may not have arrived at the first call, so the connection is asked up to 200
        // times.
        for (int Try = 0; Try < 200 && !Got; ++Try)
            Got = Connection->getMessageToDispatch(Message);
        ASSERT_TRUE(Got);
        EXPECT_EQ(0x2C, Message->getType());
        EXPECT_EQ(Sequence(4), PayloadOf(Message));
        winsock::closesocket(Accepted);
    }
    // The caller's storage is the caller's to free.
    EXPECT_EQ(7, SendStorage[0]);
    winsock::closesocket(Listener);
    // The setting is not tied to this socket, so it is put back for the tests that follow.
    winsock::SetLoopbackOnly(false);
}
} // namespace
