// The secure association's datagrams: their exact sizes and fields, the
// signed cookie, and the protected data packet (padding, initial vector,
// what its MAC covers and what it does not).

#include "online_service/OnlineTestSupport.h"
#include "online_service/bdCore/bdCrypto.h"
#include "online_service/bdSocket/bdDTLSPackets.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace online_test;

namespace
{
using FBytes = std::vector<uint8_t>;

const uint8_t Key24[24] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                           13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};

struct FDataFixture
{
    bdDTLSDataKey Key;
    FDataFixture() { Key.set(Key24); }

    FBytes Build(uint32_t Protected, uint32_t Clear, int32_t Sequence = 7, uint16_t Vtag = 0x1234)
    {
        FBytes Payload(2 + Protected + Clear);
        Payload[0] = uint8_t(Protected);
        Payload[1] = uint8_t(Protected >> 8);
        for (size_t I = 2; I < Payload.size(); ++I)
            Payload[I] = uint8_t(I * 7);
        FBytes Packet(BD_DTLS_MAX_DATAGRAM);
        uint32_t End = 0;
        EXPECT_TRUE(bdDTLSData::serialize(Packet.data(), uint32_t(Packet.size()), 0, End, bdSequenceNumber(Sequence),
                                          Vtag, Key, Payload.data(), uint32_t(Payload.size())));
        Packet.resize(End);
        LastPayload = Payload;
        return Packet;
    }
    // The payload read back, empty when the packet is refused.
    FBytes Read(const FBytes& Packet, int32_t Reference = 0)
    {
        FBytes Out(BD_DTLS_MAX_DATAGRAM);
        uint32_t End = 0;
        uint32_t Size = 0;
        if (!bdDTLSData::deserialize(Packet.data(), uint32_t(Packet.size()), 0, End, bdSequenceNumber(Reference), Key,
                                     Out.data(), uint32_t(Out.size()), Size))
            return {};
        Out.resize(Size);
        return Out;
    }
    FBytes LastPayload;
};
} // namespace

TEST(AssociationPackets, HandshakePacketsHaveTheirSizesAndFields)
{
    EXPECT_EQ(bdDTLSHeader::getSerializedSize(), 6u);
    uint8_t Buffer[BD_DTLS_MAX_DATAGRAM];
    uint32_t End = 0;

    ASSERT_TRUE(bdDTLSInit(0xBEEF).serialize(Buffer, sizeof(Buffer), 0, End));
    EXPECT_EQ(Hex(Buffer, End), "010200000000efbe");

    const bdAddr Peer(bdInetAddr(0x0A000005u), 0x1F90);
    bdDTLSInitAck Ack(0xBEEF, 0x01020304, 0x1111, 0xBEEF, 0x2222, 0x3333, Peer);
    ASSERT_TRUE(Ack.serialize(Buffer, sizeof(Buffer), 0, End));
    EXPECT_EQ(End, 30u);
    // header, timestamp, signature (unsigned), local tag twice, peer tag, tie tags, address
    EXPECT_EQ(Hex(Buffer, End), "0202efbe0000" "04030201" "00000000" "11111111" "efbe" "2222" "3333" "0a000005901f");

    uint8_t CommonAddr[BD_COMMON_ADDR_SERIALIZED_SIZE] = {};
    uint8_t Key[BD_DTLS_PUBLIC_KEY_SIZE] = {};
    Key[0] = 0x30;
    ASSERT_TRUE(bdDTLSCookieEcho(0x4444, Ack, CommonAddr, bdSecurityID(), Key).serialize(Buffer, sizeof(Buffer), 0, End));
    EXPECT_EQ(End, 169u);
    bdDTLSCookieEcho Echo;
    uint32_t Read = 0;
    ASSERT_TRUE(Echo.deserialize(Buffer, End, 0, Read));
    EXPECT_EQ(Read, 169u);
    EXPECT_EQ(Echo.getVtag(), 0x4444);
    EXPECT_EQ(Echo.getInitAck().getPeerAddr(), Peer);
    EXPECT_EQ(Echo.getInitAck().getTieLocalTag(), 0x2222);
    EXPECT_EQ(Echo.getPublicKey()[0], 0x30);
    // One byte short is no echo.
    EXPECT_FALSE(Echo.deserialize(Buffer, End - 1, 0, Read));
    EXPECT_EQ(Read, 0u);

    ASSERT_TRUE(bdDTLSCookieAck(0x5555, Key).serialize(Buffer, sizeof(Buffer), 0, End));
    EXPECT_EQ(End, 106u);

    ASSERT_TRUE(bdDTLSError(0x6666, 0).serialize(Buffer, sizeof(Buffer), 0, End));
    EXPECT_EQ(Hex(Buffer, End), "05026666000000");
    // An error without its type byte reads as type 255.
    bdDTLSError Error;
    ASSERT_TRUE(Error.deserialize(Buffer, 6, 0, Read));
    EXPECT_EQ(Error.getErrorType(), 255);

    // Too little room writes nothing.
    EXPECT_FALSE(bdDTLSInit(1).serialize(Buffer, 7, 0, End));
    EXPECT_EQ(End, 0u);
}

TEST(AssociationPackets, TheCookieSignatureCoversTimestampTagsAndAddress)
{
    const uint8_t Secret[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
    bdHMacSHA1 Mac(Secret, sizeof(Secret));
    const bdAddr Peer(bdInetAddr(0x7F000001u), 3074);
    bdDTLSInitAck Ack(7, 1000, 0x1111, 7, 0, 0, Peer);
    Ack.sign(Mac);
    // The signature is the first 4 bytes of HMAC-SHA1 over the fields in order.
    const uint8_t Fields[] = {0xE8, 0x03, 0, 0, 0x11, 0x11, 0x11, 0x11, 7, 0, 0, 0, 0, 0, 0x7F, 0, 0, 1, 0x02, 0x0C};
    bdHMacSHA1 Reference(Secret, sizeof(Secret));
    Reference.process(Fields, sizeof(Fields));
    uint8_t Digest[4];
    ASSERT_EQ(Reference.getData(Digest, 4), 4u);
    EXPECT_EQ(Ack.getSignature(), uint32_t(Digest[0]) | uint32_t(Digest[1]) << 8 | uint32_t(Digest[2]) << 16 |
                                      uint32_t(Digest[3]) << 24);
    EXPECT_TRUE(Ack.verify(Mac));

    uint8_t Buffer[30];
    uint32_t End = 0;
    ASSERT_TRUE(Ack.serialize(Buffer, sizeof(Buffer), 0, End));
    // Any signed field altered (timestamp, each tag, the address) fails.
    for (uint32_t Offset : {6u, 14u, 16u, 18u, 20u, 22u, 24u, 29u})
    {
        uint8_t Altered[30];
        std::memcpy(Altered, Buffer, sizeof(Altered));
        Altered[Offset] ^= 0x40;
        bdDTLSInitAck Copy;
        ASSERT_TRUE(Copy.deserialize(Altered, sizeof(Altered), 0, End));
        EXPECT_FALSE(Copy.verify(Mac)) << Offset;
    }
    // Another secret does not verify it either.
    const uint8_t Other[16] = {};
    bdHMacSHA1 OtherMac(Other, sizeof(Other));
    EXPECT_FALSE(Ack.verify(OtherMac));
}

TEST(AssociationPackets, DataPacketsPadTheProtectedPartAndCarryTheClearTail)
{
    FDataFixture F;
    struct Case
    {
        uint32_t Protected;
        uint32_t Clear;
        uint32_t Size;
    } Cases[] = {{0, 0, 16}, {8, 0, 24}, {9, 0, 32}, {3, 5, 29}, {1500, 100, 16 + 1504 + 100}};
    for (const Case& C : Cases)
    {
        const FBytes Packet = F.Build(C.Protected, C.Clear);
        ASSERT_EQ(Packet.size(), C.Size) << C.Protected;
        EXPECT_EQ(Packet[0], 6);
        EXPECT_EQ(Packet[1], 2);
        EXPECT_EQ(Packet[2] | Packet[3] << 8, 0x1234);
        EXPECT_EQ(Packet[4] | Packet[5] << 8, 7);
        EXPECT_EQ(uint32_t(Packet[14] | Packet[15] << 8), C.Protected);
        // The tail travels clear behind the ciphertext.
        EXPECT_TRUE(std::equal(Packet.end() - C.Clear, Packet.end(), F.LastPayload.end() - C.Clear));
        EXPECT_EQ(F.Read(Packet), F.LastPayload) << C.Protected;
    }
    // The protected bytes are 3DES-CBC under the key with the first 8 bytes
    // of Tiger-192 of the sequence number as initial vector; the padding
    // bytes are 0x01.
    const FBytes Packet = F.Build(9, 0, 0x01020304);
    uint8_t Vector[8];
    ASSERT_TRUE(bdDTLSData::initialVector(bdSequenceNumber(0x01020304), Vector));
    const uint8_t Seed[4] = {4, 3, 2, 1};
    uint8_t Digest[24];
    ASSERT_TRUE(bdHashTiger192::hash(Seed, 4, Digest));
    EXPECT_EQ(Hex(Vector, 8), Hex(Digest, 8));
    uint8_t Plain[16];
    ASSERT_TRUE(bdCypher3Des::decrypt(Key24, Vector, Packet.data() + 16, Plain, 16));
    EXPECT_TRUE(std::equal(Plain, Plain + 9, F.LastPayload.begin() + 2));
    EXPECT_EQ(Hex(Plain + 9, 7), "01010101010101");
}

TEST(AssociationPackets, TheMacCoversHeaderCiphertextAndTailButNotTheLength)
{
    FDataFixture F;
    const FBytes Packet = F.Build(16, 6);
    ASSERT_FALSE(F.Read(Packet).empty());
    // A flip in the header (before the MAC), the ciphertext or the tail fails.
    for (size_t Offset : {size_t(0), size_t(2), size_t(5), size_t(16), size_t(31), size_t(32), Packet.size() - 1})
    {
        FBytes Altered = Packet;
        Altered[Offset] ^= 0x01;
        EXPECT_TRUE(F.Read(Altered).empty()) << Offset;
    }
    // The length field is outside the MAC: 16 -> 8 passes, moving the split
    // between decrypted part and clear tail; 16 -> 24 runs past the end.
    FBytes Shorter = Packet;
    Shorter[14] = 8;
    const FBytes Moved = F.Read(Shorter);
    ASSERT_EQ(Moved.size(), 8u + 14u + 2u);
    EXPECT_EQ(Moved[0], 8);
    EXPECT_TRUE(std::equal(Moved.begin() + 2, Moved.begin() + 10, F.LastPayload.begin() + 2));
    FBytes Longer = Packet;
    Longer[14] = 24;
    FLogCapture Log;
    EXPECT_TRUE(F.Read(Longer).empty());
    EXPECT_TRUE(Log.Contains("Truncated packet."));
}

TEST(AssociationPackets, BadPayloadsAndShortBuffersAreRefused)
{
    FDataFixture F;
    FLogCapture Log;
    uint8_t Buffer[64];
    uint32_t End = 99;
    const uint8_t TooLong[] = {5, 0, 1, 2};
    EXPECT_FALSE(bdDTLSData::serialize(Buffer, sizeof(Buffer), 0, End, bdSequenceNumber(0), 1, F.Key, TooLong, 4));
    EXPECT_EQ(End, 0u);
    EXPECT_FALSE(bdDTLSData::serialize(Buffer, sizeof(Buffer), 0, End, bdSequenceNumber(0), 1, F.Key, TooLong, 1));
    EXPECT_EQ(Log.Count("Packet format is invalid."), 2);
    // 40 protected bytes need 16 + 40 bytes of room.
    FBytes Big(42, 0);
    Big[0] = 40;
    EXPECT_FALSE(bdDTLSData::serialize(Buffer, 55, 0, End, bdSequenceNumber(0), 1, F.Key, Big.data(), 42));
    EXPECT_TRUE(Log.Contains("Insufficient space in the destination buffer."));
    EXPECT_TRUE(bdDTLSData::serialize(Buffer, 56, 0, End, bdSequenceNumber(0), 1, F.Key, Big.data(), 42));
    EXPECT_EQ(End, 56u);

    // A destination that cannot hold P + T + 10 bytes refuses the packet.
    const FBytes Packet = F.Build(8, 4);
    uint8_t Small[8 + 4 + 9];
    uint32_t Size = 7;
    EXPECT_FALSE(bdDTLSData::deserialize(Packet.data(), uint32_t(Packet.size()), 0, End, bdSequenceNumber(0), F.Key,
                                         Small, sizeof(Small), Size));
    EXPECT_EQ(Size, 0u);
    // Shorter than a header and a length: refused.
    EXPECT_TRUE(F.Read(FBytes(Packet.begin(), Packet.begin() + 15)).empty());
}

TEST(AssociationPackets, APayloadIsRebuiltInTheDatagramsOwnBuffer)
{
    // The router reads a datagram into its buffer and decrypts it there.
    FDataFixture F;
    FBytes Packet = F.Build(37, 11);
    Packet.resize(BD_DTLS_MAX_DATAGRAM);
    uint32_t End = 0;
    uint32_t Size = 0;
    ASSERT_TRUE(bdDTLSData::deserialize(Packet.data(), 16 + 40 + 11, 0, End, bdSequenceNumber(0), F.Key, Packet.data(),
                                        uint32_t(Packet.size()), Size));
    ASSERT_EQ(Size, 2u + 37u + 11u);
    EXPECT_TRUE(std::equal(Packet.begin(), Packet.begin() + Size, F.LastPayload.begin()));
}
