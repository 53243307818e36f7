// The unicast connection's packets: the layout of the packet and its chunk
// records, encoded integers, every chunk body, the state cookie, and the
// reader's refusals of what does not fit inside the datagram.

#include "online_service/OnlineTestSupport.h"
#include "online_service/bdConnection/bdPacket.h"
#include "online_service/bdCore/bdCrypto.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace online_test;

namespace
{
using FBytes = std::vector<uint8_t>;

// Two digits make a byte. A single digit left at the end is dropped, and an empty text gives no
// bytes.
FBytes FromHex(const std::string& Text)
{
    FBytes Bytes;
    for (size_t I = 0; I + 1 < Text.size(); I += 2)
        Bytes.push_back(uint8_t(std::stoi(Text.substr(I, 2), nullptr, 16)));
    return Bytes;
}

// Each instance generates its own secret, which lets a test check a cookie under a secret other
// than the one that signed it.
struct FSecret
{
    bdCookieSecret Secret;
    FSecret() { Secret.generate(); }
};

// Writes a packet of the given chunks into a datagram of Size bytes.
std::string Write(std::initializer_list<bdChunk*> Chunks, uint32_t Size = 1200, uint32_t Tag = 0x12345678)
{
    // The size given here must be the one given to serialize() below, which logs a mismatch. Each
    // raw chunk pointer is put under a reference in the loop, so callers pass newly made chunks
    // and leave them alone afterwards.
    bdPacket Packet(Tag, Size);
    for (bdChunk* Chunk : Chunks)
        EXPECT_TRUE(Packet.addChunk(bdReference<bdChunk>(Chunk)));
    // The vector starts out zeroed, which the selective ack test relies on for the reserved byte
    // that serializing leaves untouched.
    FBytes Buffer(Size);
    const uint32_t Length = Packet.serialize(Buffer.data(), Size);
    return Hex(Buffer.data(), Length);
}

// Takes the chunks out one by one until none is left, so a packet can be listed once.
std::vector<uint32_t> TypesOf(bdPacket& Packet)
{
    std::vector<uint32_t> Types;
    bdReference<bdChunk> Chunk;
    while (Packet.getNextChunk(Chunk))
        Types.push_back(Chunk->getType());
    return Types;
}
} // namespace

// Values below 128 take one byte. Larger ones take two, high byte first, with the top bit set as
// the mark: 300 is 0x012C and becomes 81 2c. That leaves 15 bits, so 32767 is the largest value
// and 32768 is refused.
TEST(ConnectionPacket, EncodedIntegersTakeOneOrTwoBytes)
{
    struct Case
    {
        uint32_t Value;
        const char* Bytes;
    } Cases[] = {{0, "00"}, {127, "7f"}, {128, "8080"}, {300, "812c"}, {32767, "ffff"}};
    for (const Case& C : Cases)
    {
        uint8_t Buffer[2];
        uint32_t Written = 0;
        ASSERT_TRUE(bdPacket::appendEncodedInt(Buffer, 2, C.Value, Written));
        EXPECT_EQ(Hex(Buffer, Written), C.Bytes);
        uint32_t Value = 0;
        uint32_t Used = 0;
        ASSERT_TRUE(bdPacket::readEncodedInt(Buffer, Written, Value, Used));
        EXPECT_EQ(Value, C.Value);
        EXPECT_EQ(Used, Written);
    }
    FLogCapture Log;
    uint8_t Buffer[2];
    uint32_t Written = 0;
    EXPECT_FALSE(bdPacket::appendEncodedInt(Buffer, 2, 32768, Written));
    EXPECT_TRUE(Log.Contains("Integer is too big."));
    uint32_t Value = 0;
    // The top bit of 0x80 announces a second byte, but the length given is 1, so the read has to
    // fail rather than go past the end.
    EXPECT_FALSE(bdPacket::readEncodedInt(FromHex("80").data(), 1, Value, Written));
}

// The first two bytes count the tag and the chunk records, low byte first, but neither themselves
// nor the trailing bytes. For the data chunk that is 4 for the tag, 1 for the prefix and 10 for
// the body: 15, or 0f00.
TEST(ConnectionPacket, ChunkBodiesHaveTheirBytes)
{
    FSecret S;
    const bdReference<bdMessage> Message(
        new bdMessage(9, FromHex("01aabb").data(), 3, true, reinterpret_cast<const uint8_t*>("hello"), 5));
    // Data: record prefix 05 (trailing bytes), body of 10, trailing "hello".
    EXPECT_EQ(Write({new bdDataChunk(Message, bdDataChunk::BD_DC_UNRELIABLE)}),
              "0f00" "78563412" "05" "0201" "0300" "09" "0000" "01aabb" "68656c6c6f");
    // The section is 4 + 1 + 8 = 13 bytes. The tag 0xCAFEBABE goes out low byte first, and the
    // 1500 passed in does not show in the bytes.
    EXPECT_EQ(Write({new bdInitChunk(0xCAFEBABE, 1500)}), "0d00" "78563412" "00" "03000000" "bebafeca");
    EXPECT_EQ(Write({new bdControlChunk(BD_CT_HEARTBEAT), new bdControlChunk(BD_CT_SHUTDOWN_COMPLETE)}),
              "0e00" "78563412" "00" "06000000" "00" "0b000000");
    bdSAckChunk* Ack = new bdSAckChunk(0x0102, -5);
    Ack->addGapBlock(2, 3);
    Ack->addGapBlock(5, 9);
    // The size is 15 bytes plus 4 for each of the 2 gap blocks: 23. With the tag and a one-byte
    // prefix the section comes to 28, or 1c00. The size is read before Write() puts the pointer
    // under a reference.
    EXPECT_EQ(Ack->getSerializedSize(), 23u);
    const std::string Sack = Write({Ack});
    // The reserved byte keeps what the buffer held (zero here).
    EXPECT_EQ(Sack, "1c00" "78563412" "00" "05000000" "00" "0201" "fbffffff" "0200" "0000" "02000300" "05000900");

    // The init ack carries a 40-byte cookie: its MAC over bytes 20 to 39
    // under the secret, then a zero word and the four tags.
    const bdReference<bdCookie> Cookie(new bdCookie(0x11, 0x22, 0x33, 0x44));
    bdPacket Packet(0x01, 200);
    Packet.addChunk(bdReference<bdChunk>(new bdInitAckChunk(0x11, Cookie, 1500, 0x22, &S.Secret)));
    uint8_t Buffer[200];
    const uint32_t Length = Packet.serialize(Buffer, sizeof(Buffer));
    ASSERT_EQ(Length, 6u + 1u + 8u + 40u);
    // Offset 7 skips the 2 length bytes, the 4 tag bytes and the 1-byte prefix. The 2800 is the
    // cookie's length, 40, and the cookie follows these 8 bytes.
    EXPECT_EQ(Hex(Buffer + 7, 8), "04002800" "11000000");
    const uint8_t* Body = Buffer + 15;
    // The four tags differ so that a swap would show. The last two are stored in the opposite
    // order to the constructor's: 0x44 comes before 0x33.
    EXPECT_EQ(Hex(Body + 20, 20), "00000000" "11000000" "22000000" "44000000" "33000000");
    // The MAC is worked out here separately from the chunk, over the 20 bytes behind it, so an
    // error in the chunk's own signing cannot hide.
    bdHMacSHA1 Mac(S.Secret.getData(), 20);
    Mac.process(Body + 20, 20);
    uint8_t Expected[20];
    Mac.getData(Expected, 20);
    EXPECT_EQ(Hex(Body, 20), Hex(Expected, 20));
}

TEST(ConnectionPacket, ReadingTakesRecordsUntilAnUnreadableOne)
{
    // A record that cannot be read ends the reading. If a good chunk came before it, the packet
    // stands with what was read, as with the heartbeat before the abort; if it comes first, the
    // packet is refused. Padding is passed over and not listed. Trailing bytes that no record
    // claims do no harm, but a record claiming more than there are, or a heartbeat claiming any,
    // makes the packet invalid.
    struct Case
    {
        const char* Name;
        std::string Bytes;
        bool Valid;
        std::vector<uint32_t> Types;
    } Cases[] = {
        {"tag only, with a trailing byte", "0400" "78563412" "ff", true, {}},
        {"six bytes", "0400" "78563412", false, {}},
        {"padding then a heartbeat", "0b00" "78563412" "0001" "0006000000", true, {BD_CT_HEARTBEAT}},
        {"heartbeat, abort, shutdown", "1000" "78563412" "0006000000" "0008" "0009000000", true, {BD_CT_HEARTBEAT}},
        {"unknown type", "0900" "78563412" "000f000000", false, {}},
        {"type 0", "0900" "78563412" "0000000000", false, {}},
        {"chunk section past the datagram", "2000" "78563412" "0006000000", false, {}},
        {"chunk section without a tag", "0300" "785634" "12", false, {}},
        {"trailing length past the trailing section", "0c00" "78563412" "06" "02000000000000" "aabbcc", false, {}},
        {"trailing bytes claimed by a heartbeat", "0900" "78563412" "0106000000" "aa", false, {}},
        {"payload length past the chunk section", "0e00" "78563412" "00" "02000900000000" "aabb", false, {}},
        {"a data chunk with its payload",
         "0e00" "78563412" "00" "02000200070500" "01cc" "77",
         true,
         {BD_CT_DATA}},
    };
    for (const Case& C : Cases)
    {
        const FBytes Bytes = FromHex(C.Bytes);
        bdPacket Packet;
        EXPECT_EQ(Packet.deserialize(Bytes.data(), uint32_t(Bytes.size())), C.Valid) << C.Name;
        // Tag and chunks are compared just for packets that were accepted; a refused one promises
        // nothing about its contents.
        if (C.Valid)
        {
            EXPECT_EQ(Packet.getVerificationTag(), 0x12345678u) << C.Name;
            EXPECT_EQ(TypesOf(Packet), C.Types) << C.Name;
        }
    }
}

TEST(ConnectionPacket, ADataChunkComesBackWithItsMessage)
{
    const bdReference<bdMessage> Message(
        new bdMessage(9, FromHex("01aabb").data(), 3, true, reinterpret_cast<const uint8_t*>("hello"), 5));
    bdReference<bdDataChunk> Sent(new bdDataChunk(Message, bdDataChunk::BD_DC_RELIABLE));
    // The value fills both bytes and has its top bit set, so a lost byte or a signed reading would
    // show.
    Sent->setSequenceNumber(0xBEEF);
    bdPacket Out(7, 300);
    ASSERT_TRUE(Out.addChunk(Sent));
    ASSERT_TRUE(Out.addChunk(bdReference<bdChunk>(new bdControlChunk(BD_CT_HEARTBEAT_ACK))));
    uint8_t Buffer[300];
    const uint32_t Length = Out.serialize(Buffer, sizeof(Buffer));
    bdPacket In;
    ASSERT_TRUE(In.deserialize(Buffer, Length));
    bdReference<bdChunk> Chunk;
    ASSERT_TRUE(In.getNextChunk(Chunk));
    // This has to be an ASSERT: the cast on the next line is valid for a data chunk alone.
    ASSERT_EQ(Chunk->getType(), BD_CT_DATA);
    const bdDataChunk& Data = *static_cast<bdDataChunk*>(Chunk.get());
    EXPECT_EQ(Data.getSequenceNumber(), 0xBEEF);
    EXPECT_FALSE(Data.isUnreliable());
    const bdReference<bdMessage> Got = Data.getMessage();
    EXPECT_EQ(Got->getType(), 9);
    EXPECT_TRUE(Got->isTypeChecked());
    // The payload comes back with its header byte 01 in front, the byte that makes the message
    // type checked.
    EXPECT_EQ(Hex(Got->getPayload()->getData(), Got->getPayload()->getDataSize()), "01aabb");
    ASSERT_TRUE(Got->hasUnencryptedData());
    EXPECT_EQ(Hex(Got->getUnencryptedData()->getData(), 5), Hex(reinterpret_cast<const uint8_t*>("hello"), 5));
    ASSERT_TRUE(In.getNextChunk(Chunk));
    EXPECT_EQ(Chunk->getType(), BD_CT_HEARTBEAT_ACK);
    EXPECT_FALSE(In.getNextChunk(Chunk));
}

TEST(ConnectionPacket, ACookieEchoIsValidOnlyUnalteredAndLast)
{
    FSecret S;
    const bdReference<bdCookie> Cookie(new bdCookie(5, 6, 7, 8));
    auto Echo = [&](bool Trailer)
    {
        bdPacket Out(1, 300);
        Out.addChunk(bdReference<bdChunk>(new bdCookieEchoChunk(Cookie, &S.Secret)));
        if (Trailer)
            Out.addChunk(bdReference<bdChunk>(new bdControlChunk(BD_CT_HEARTBEAT)));
        FBytes Buffer(300);
        // Trimmed to the length written, so that the last byte of the vector is the last byte of
        // the packet. The flip at size() - 1 below depends on this.
        Buffer.resize(Out.serialize(Buffer.data(), 300));
        return Buffer;
    };
    FBytes Good = Echo(false);
    // A packet that is to read a cookie echo gets the secret here, since deserialize() itself
    // checks the MAC.
    bdPacket In(&S.Secret);
    ASSERT_TRUE(In.deserialize(Good.data(), uint32_t(Good.size())));
    bdReference<bdChunk> Chunk;
    ASSERT_TRUE(In.getNextChunk(Chunk));
    const bdReference<bdCookie> Read = static_cast<bdCookieEchoChunk*>(Chunk.get())->getCookie();
    EXPECT_EQ(Read->getLocalTag(), 5u);
    EXPECT_EQ(Read->getPeerTag(), 6u);
    EXPECT_EQ(Read->getOldLocalTag(), 7u);
    EXPECT_EQ(Read->getOldPeerTag(), 8u);

    FLogCapture Log;
    for (size_t Offset : {size_t(11), size_t(30), Good.size() - 1})
    {
        FBytes Flipped = Good;
        Flipped[Offset] ^= 0x10;
        bdPacket Bad(&S.Secret);
        EXPECT_FALSE(Bad.deserialize(Flipped.data(), uint32_t(Flipped.size()))) << Offset;
    }
    // Three lines for three altered packets show that each one got as far as the MAC check and
    // failed there, not on its layout.
    EXPECT_EQ(Log.Count("cookie failed HMac test."), 3);
    // The cookie here is unaltered and correctly signed; the chunk after it is enough to have the
    // packet refused.
    const FBytes Followed = Echo(true);
    bdPacket Bad(&S.Secret);
    EXPECT_FALSE(Bad.deserialize(Followed.data(), uint32_t(Followed.size())));
    // Another network object's secret does not accept it either.
    FSecret Other;
    bdPacket Foreign(&Other.Secret);
    EXPECT_FALSE(Foreign.deserialize(Good.data(), uint32_t(Good.size())));
}

// The estimate is the payload plus 8. The need adds 1 for the record prefix below 128 and 4 from
// there on: 120 needs 121, 128 needs 132.
TEST(ConnectionPacket, AChunkIsTakenOnlyWhenItsEstimateFitsWithRoomToSpare)
{
    struct Case
    {
        uint32_t Payload;
        uint32_t Estimate;
        uint32_t Needs;
    } Cases[] = {{112, 120, 121}, {120, 128, 132}};
    for (const Case& C : Cases)
    {
        const FBytes Bytes(C.Payload, 1);
        const bdReference<bdMessage> Message(new bdMessage(1, Bytes.data(), uint32_t(Bytes.size()), true, nullptr, 0));
        const bdReference<bdChunk> Chunk(new bdDataChunk(Message, 0));
        ASSERT_EQ(Chunk->getSerializedSize(), C.Estimate);
        // Behind a heartbeat (4), the header (6) and the reserve (6) come on
        // top of what the chunk needs.
        const bdReference<bdChunk> First(new bdControlChunk(BD_CT_HEARTBEAT));
        // The 4, 6 and 6 make 16, and the sum must stay below the packet size. For a need of 121
        // that makes 138 bytes enough and 137 too few; for 132 it is 149 and 148.
        bdPacket Fits(1, C.Needs + 17);
        ASSERT_TRUE(Fits.addChunk(First));
        EXPECT_TRUE(Fits.addChunk(Chunk)) << C.Estimate;
        bdPacket Short(1, C.Needs + 16);
        ASSERT_TRUE(Short.addChunk(First));
        EXPECT_FALSE(Short.addChunk(Chunk)) << C.Estimate;
    }
    FLogCapture Log;
    bdPacket Packet(1, 100);
    Packet.addChunk(bdReference<bdChunk>(new bdControlChunk(BD_CT_HEARTBEAT)));
    uint8_t Buffer[100];
    // A wrong size is logged but does not stop the writing: 6 bytes of header and 5 for the
    // heartbeat record still come out.
    EXPECT_EQ(Packet.serialize(Buffer, 99), 11u);
    EXPECT_TRUE(Log.Contains("Size different to size specified in constructor!"));
}

TEST(ConnectionPacket, TheLargestMessageFitsTheDatagramAlone)
{
    // 15340 bytes of payload and clear data: the chunk comes within a few
    // bytes of the 15360-byte datagram, so it goes alone, without reserve.
    const FBytes Payload(15000, 1);
    const FBytes Clear(340, 2);
    const bdReference<bdMessage> Message(
        new bdMessage(1, Payload.data(), uint32_t(Payload.size()), true, Clear.data(), uint32_t(Clear.size())));
    const bdReference<bdChunk> Chunk(new bdDataChunk(Message, 0));
    bdPacket Packet(1, 15360);
    ASSERT_TRUE(Packet.addChunk(Chunk));
    EXPECT_FALSE(Packet.addChunk(bdReference<bdChunk>(new bdControlChunk(BD_CT_HEARTBEAT))));
    FBytes Buffer(15360);
    const uint32_t Length = Packet.serialize(Buffer.data(), 15360);
    // The record prefix holds the trailing length, and 340 is past 127, so it takes two bytes. The
    // sum is 15355, against an estimate of 15340 + 8 + 4 + 6 = 15358.
    EXPECT_EQ(Length, 6u + 2u + 7u + 15000u + 340u);
    bdPacket Read;
    EXPECT_TRUE(Read.deserialize(Buffer.data(), Length));
    // Its estimate (8 bytes over the message, 4 for the record prefix) must
    // fit the datagram: 15343 bytes do not.
    const FBytes Larger(15003, 1);
    const bdReference<bdMessage> Big(
        new bdMessage(1, Larger.data(), uint32_t(Larger.size()), true, Clear.data(), uint32_t(Clear.size())));
    // The estimate decides, not the bytes that would be written: 15343 + 8 + 4 + 6 = 15361 is one
    // too many, though the packet itself would take 15358.
    bdPacket Other(1, 15360);
    EXPECT_FALSE(Other.addChunk(bdReference<bdChunk>(new bdDataChunk(Big, 0))));
}
