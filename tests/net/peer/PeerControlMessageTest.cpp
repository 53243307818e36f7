// The control messages' bytes as the writer builds them, and the reader's
// limits.

#include "net/peer/ControlChannelHandler.h"
#include "net/peer/NetPeerManager.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Puts four bytes together with the lowest first, so {4, 3, 2, 1} gives 0x01020304 whatever the
// machine's own order or the pointer's alignment.
uint32_t Word(const uint8_t* Bytes)
{
    return uint32_t(Bytes[0]) | uint32_t(Bytes[1]) << 8 | uint32_t(Bytes[2]) << 16 | uint32_t(Bytes[3]) << 24;
}
} // namespace

TEST(PeerControlMessages, StatusAcceptAndIdentityHaveTheirExactBytes)
{
    uint8_t Buffer[NetPeerMessageCapacity] = {};
    PeerMessageWriter Status(Buffer, sizeof(Buffer));
    Status.WriteU32(0x01020304);
    Status.Finish(PEER_MESSAGE_STATUS);
    ASSERT_EQ(Status.GetLength(), 8u);
    // The header is a 16-bit sub-record count followed by the 16-bit message code, low byte first.
    // Read as one word it is code << 16 | count.
    EXPECT_EQ(std::vector<uint8_t>(Buffer, Buffer + 8), (std::vector<uint8_t>{0, 0, 8, 0, 4, 3, 2, 1}));

    PeerMessageWriter Accept(Buffer, sizeof(Buffer));
    Accept.Finish(PEER_MESSAGE_ACCEPT);
    EXPECT_EQ(Accept.GetLength(), 4u);
    EXPECT_EQ(Word(Buffer), 6u << 16);

    NetLocalIdentity Identity;
    Identity.Id = 0x0102030405060708ull;
    Identity.Value = 0x11;
    Identity.Name[0] = u'Q';
    PeerMessageWriter Hello(Buffer, sizeof(Buffer));
    WritePeerIdentity(Hello, &Identity, 0x1FF, 0x22);
    Hello.Finish(PEER_MESSAGE_MEMBER_HELLO);
    // Header, sub-header, id, value, flag, slot value, blob length and 64 name bytes.
    ASSERT_EQ(Hello.GetLength(), 4u + 4 + 8 + 4 + 4 + 4 + 2 + 64);
    EXPECT_EQ(Word(Buffer), 4u << 16 | 1);
    // A sub-record's length includes its own 4-byte header but not the message header: 94 - 4 =
    // 90.
    EXPECT_EQ(Word(Buffer + 4), 4u << 16 | (Hello.GetLength() - 4));
    EXPECT_EQ(Word(Buffer + 8), 0x05060708u);
    EXPECT_EQ(Word(Buffer + 12), 0x01020304u);
    EXPECT_EQ(Word(Buffer + 16), 0x11u);
    EXPECT_EQ(Word(Buffer + 20), 0xFFu); // the low byte of the flag
    EXPECT_EQ(Word(Buffer + 24), 0x22u);
    EXPECT_EQ(Buffer[28], 64);
    EXPECT_EQ(Buffer[30], 'Q');
}

TEST(PeerControlMessages, TheWriterCutsWhatDoesNotFitAndTheReaderRefusesOverruns)
{
    uint8_t Small[16] = {};
    PeerMessageWriter Writer(Small, sizeof(Small));
    Writer.WriteU64(1);
    // Header, 8 and 4 bytes fill the 16 exactly, which is not yet an overflow.
    Writer.WriteU32(2);
    EXPECT_FALSE(Writer.Overflowed());
    Writer.WriteU32(3); // 4 + 8 + 4 + 4 = 20 > 16
    Writer.BeginSubRecord(6);
    const uint8_t Data[8] = {};
    Writer.WriteBlob(Data, sizeof(Data));
    EXPECT_TRUE(Writer.Overflowed());
    Writer.Finish(PEER_MESSAGE_BLOB_SET);
    // Nothing after the first overflow leaves a trace: the length stays at 16, and the sub-record
    // begun afterwards is not counted.
    EXPECT_EQ(Writer.GetLength(), 16u);
    EXPECT_EQ(Writer.GetCount(), 0u);

    const uint8_t Message[] = {0, 0, 1, 0, 5, 0, 'a', 'b', 'c', 'd', 'e', 0xFF};
    PeerMessageReader Reader(Message, sizeof(Message));
    uint8_t Two[2] = {};
    uint32_t Length = 99;
    // The blob announces 5 bytes and the destination holds 2. The refusal sets the error and
    // leaves Length as it was, so a caller must test the result before using it.
    EXPECT_FALSE(Reader.ReadBlob(Two, sizeof(Two), Length)); // longer than the destination
    EXPECT_TRUE(Reader.HasError());
    EXPECT_EQ(Length, 99u);
    PeerMessageReader Again(Message, sizeof(Message));
    uint8_t Five[5] = {};
    ASSERT_TRUE(Again.ReadBlob(Five, sizeof(Five), Length));
    EXPECT_EQ(Length, 5u);
    // Header, length and blob take 4 + 2 + 5 = 11 of the 12 bytes, so a 32-bit read fails and
    // gives the caller's fallback.
    EXPECT_EQ(Again.ReadU32(42), 42u); // one byte left
    EXPECT_TRUE(Again.HasError());
}
