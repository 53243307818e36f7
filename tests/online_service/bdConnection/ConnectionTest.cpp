/*
 * Checks the message object, the listener's default reconnect, the loopback connection and the
 * circular buffer, each without a network. Messages are built either empty, to be written to, or
 * from received bytes, and their payload and header bit are then read back. The loopback tests
 * send messages and take them out again at the same connection, or call report() to move its
 * status on while a recording listener notes the order of events.
 */
#include "online_service/OnlineTestSupport.h"

#include "online_service/bdConnection/bdCircularBuffer.h"
#include "online_service/bdConnection/bdLoopbackConnection.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace online_test;

namespace
{
// onReconnect is not overridden, so the reconnect test sees what the base class makes of it.
struct FRecordingListener final : bdConnectionListener
{
    std::vector<std::string> Events;
    void onConnect(bdReference<bdConnection>) override { Events.push_back("connect"); }
    void onDisconnect(bdReference<bdConnection>) override { Events.push_back("disconnect"); }
};

TEST(MessageTest, PayloadIsMadeOnFirstUseWithTheMessagesTypeChecking)
{
    for (const bool Checked : {true, false})
    {
        const bdReference<bdMessage> Message(new bdMessage(7, Checked));
        EXPECT_FALSE(Message->hasPayload());
        const bdReference<bdBitBuffer> Payload = Message->getPayload();
        EXPECT_TRUE(Message->hasPayload());
        EXPECT_EQ(Payload.get(), Message->getPayload().get());
        // The one bit already written is the type-checking header, so an empty payload has a
        // length of 1 bit, not 0.
        EXPECT_EQ(1u, Payload->getWrittenLength());
        EXPECT_EQ(Checked, Payload->isTypeChecked());
        EXPECT_FALSE(Message->hasUnencryptedData());
    }
}

TEST(MessageTest, ReceivedPayloadTellsItsTypeCheckingByItsHeaderBit)
{
    const uint8_t Checked[] = {0x01, 0xFF};
    const uint8_t Unchecked[] = {0x00, 0xFF};
    const uint8_t Raw[] = {1, 2, 3};
    // The lowest bit of the first byte is the header bit: 0x01 reads as checked, 0x00 as
    // unchecked. The two bytes make the 16 written bits expected below, header included.
    const bdReference<bdMessage> First(new bdMessage(1, Checked, 2, true, Raw, 3));
    const bdReference<bdMessage> Second(new bdMessage(1, Unchecked, 2, true, nullptr, 0));
    EXPECT_TRUE(First->isTypeChecked());
    EXPECT_FALSE(Second->isTypeChecked());
    EXPECT_EQ(16u, First->getPayload()->getWrittenLength());
    ASSERT_TRUE(First->hasUnencryptedData());
    EXPECT_EQ(3u, First->getUnencryptedData()->getSize());
    EXPECT_EQ(0, std::memcmp(Raw, First->getUnencryptedData()->getData(), 3));
    // Without a header the bytes follow a header bit 0.
    const bdReference<bdMessage> Headless(new bdMessage(1, Checked, 2, false, nullptr, 0));
    // The low bit of 0x01 counts as data here, so it does not switch type checking on. The length
    // is 1 + 16 = 17 bits.
    EXPECT_FALSE(Headless->isTypeChecked());
    EXPECT_EQ(17u, Headless->getPayload()->getWrittenLength());
}

TEST(ConnectionListenerTest, ReconnectIsADisconnectThenAConnect)
{
    FRecordingListener Listener;
    const bdReference<bdConnection> Connection(new bdLoopbackConnection(new bdCommonAddr()));
    Listener.onReconnect(Connection);
    EXPECT_EQ(std::vector<std::string>({"disconnect", "connect"}), Listener.Events);
}

TEST(LoopbackConnectionTest, QueuesWhatItSendsAndRewindsPayloads)
{
    const bdReference<bdLoopbackConnection> Connection(new bdLoopbackConnection(new bdCommonAddr()));
    const bdReference<bdMessage> First(new bdMessage(4, true));
    First->getPayload()->writeUInt32(0xCAFE);
    uint32_t Value = 0;
    // This moves the read position past the value. Unless send() rewinds the payload, the read
    // after dispatch would find nothing left.
    First->getPayload()->readUInt32(Value);
    const bdReference<bdMessage> Second(new bdMessage(5, true));
    EXPECT_TRUE(Connection->send(First, false));
    EXPECT_TRUE(Connection->send(Second, true));
    EXPECT_TRUE(Connection->hasMessage());
    EXPECT_TRUE(Connection->receive(nullptr, 0));
    EXPECT_EQ(0u, Connection->getDataToSend(nullptr, 0));

    bdReference<bdMessage> Message;
    ASSERT_TRUE(Connection->getMessageToDispatch(Message));
    EXPECT_EQ(4, Message->getType());
    // Cleared so that the check cannot pass on the value left by the read before sending.
    Value = 0;
    EXPECT_TRUE(Message->getPayload()->readUInt32(Value));
    EXPECT_EQ(0xCAFEu, Value);
    ASSERT_TRUE(Connection->getMessageToDispatch(Message));
    EXPECT_EQ(5, Message->getType());
    EXPECT_FALSE(Connection->getMessageToDispatch(Message));
}

TEST(LoopbackConnectionTest, ReportMovesConnectingAndDisconnectingOn)
{
    FRecordingListener Listener;
    const bdReference<bdLoopbackConnection> Connection(new bdLoopbackConnection(new bdCommonAddr()));
    Connection->registerListener(&Listener);
    Connection->report();
    EXPECT_TRUE(Listener.Events.empty());
    EXPECT_TRUE(Connection->connect());
    Connection->report();
    EXPECT_EQ(bdConnection::BD_CONNECTED, Connection->getStatus());
    // A second report in the connected state must not repeat the connect event.
    Connection->report();
    EXPECT_EQ(std::vector<std::string>({"connect"}), Listener.Events);

    // Connected and disconnected again before the next pass: only the
    // disconnect is heard.
    Listener.Events.clear();
    const bdReference<bdLoopbackConnection> Other(new bdLoopbackConnection(new bdCommonAddr()));
    Other->registerListener(&Listener);
    Other->connect();
    Other->disconnect();
    Other->report();
    EXPECT_EQ(bdConnection::BD_DISCONNECTED, Other->getStatus());
    EXPECT_EQ(std::vector<std::string>({"disconnect"}), Listener.Events);
}

TEST(CircularBufferTest, CommitsTakesAndAlignsWithoutWrapping)
{
    FLogCapture Log;
    bdCircularBuffer<uint8_t> Buffer(8);
    const uint8_t Bytes[] = {1, 2, 3, 4, 5, 6};
    EXPECT_TRUE(Buffer.appendBuffer(Bytes, 6));
    EXPECT_FALSE(Buffer.appendBuffer(Bytes, 3));
    EXPECT_EQ(6u, Buffer.getUsedBlockSize());
    uint8_t Out[4] = {};
    EXPECT_TRUE(Buffer.removeBuffer(Out, 4));
    EXPECT_EQ(4, Out[3]);
    // Of 8 bytes 6 were filled and 4 taken from the front, so the 2 used bytes sit at offset 4.
    // The free size counts just the 2 bytes behind them; the 4 in front are reported separately.
    EXPECT_EQ(2u, Buffer.getFreeBlockSize());
    EXPECT_EQ(4u, Buffer.getBytesBeforeUsedBlock());
    // Three is one more than the 2 used bytes and one more than the 2 free ones, so all three
    // calls refuse and leave the contents alone.
    EXPECT_FALSE(Buffer.removeBuffer(Out, 3));
    EXPECT_FALSE(Buffer.protectBlock(3));
    EXPECT_FALSE(Buffer.freeBlock(3));
    EXPECT_TRUE(Log.Contains("Tried to put more data than allowed."));
    EXPECT_TRUE(Log.Contains("Tried to remove more data than available."));
    // Moving the used block to the front joins both gaps: 4 + 2 = 6 free bytes, with 5 and 6 still
    // in order.
    Buffer.alignUsedBlock();
    EXPECT_EQ(6u, Buffer.getFreeBlockSize());
    EXPECT_EQ(5, Buffer.getUsedBlock()[0]);
    EXPECT_EQ(6, Buffer.getUsedBlock()[1]);
}
} // namespace
