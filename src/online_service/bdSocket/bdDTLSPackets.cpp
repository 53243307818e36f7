/*
 * Turns the association's handshake and data packets into bytes and back. Each serialize writes
 * the shared six-byte header and then its own fields at Offset, and each handshake deserialize
 * goes through ReadPacket, which reads them in the same order. An init ack is signed before it is
 * sent, and the cookie echo carries it back whole, so the signature can be checked from the
 * returned fields alone. Data packets need a key that has been set: the payload is padded,
 * encrypted and then authenticated, and reading undoes this in reverse. Failure is reported by a
 * false result.
 */
#include "online_service/bdSocket/bdDTLSPackets.h"

#include "online_service/bdCore/bdLog.h"
#include "online_service/bdCore/bdMemory.h"
#include "online_service/bdSocket/bdWireCursor.h"

#include <cstring>

namespace
{
constexpr const char* Area = "bdSocket/dtls";

// The one place that fixes the header layout: type, version, tag and counter, 1 + 1 + 2 + 2 = 6
// bytes. The data packet's MAC code relies on that length.
bool WriteHeader(bdWireWriter& Out, uint8_t Type, uint8_t Version, uint16_t Vtag, uint16_t Counter)
{
    return Out.writeUInt8(Type) && Out.writeUInt8(Version) && Out.writeUInt16(Vtag) && Out.writeUInt16(Counter);
}

// Ends a serialize: the new offset on success, the starting one otherwise.
bool Finish(const bdWireWriter& Out, uint32_t Offset, uint32_t& NewOffset)
{
    NewOffset = Out.ok() ? Out.getOffset() : Offset;
    return Out.ok();
}

bool Finish(const bdWireReader& In, uint32_t Offset, uint32_t& NewOffset)
{
    NewOffset = In.ok() ? In.getOffset() : Offset;
    return In.ok();
}

// Rounds up to the cipher's 8-byte step: 0 stays 0, 5 becomes 8 and 8 stays 8, so a length that
// already fits gets no padding.
uint32_t RoundUp8(uint32_t Value)
{
    return (Value + 7u) & ~7u;
}

// Reads the header, then the body with ReadBody; the position moves only
// when both are whole.
template <class F>
bool ReadPacket(bdDTLSHeader& Header, const uint8_t* Buffer, uint32_t Size, uint32_t Offset, uint32_t& NewOffset,
                F&& ReadBody)
{
    // Body is kept apart from NewOffset because a failed header read answers 0, not the starting
    // offset. If the body fails after a good header, the packet object keeps the new header
    // fields, so its contents count only when the result is true.
    uint32_t Body = 0;
    // The qualified name pins the call to the header's own reader. The derived packets'
    // deserialize functions come through here themselves, so dispatching to them would recurse.
    if (!Header.bdDTLSHeader::deserialize(Buffer, Size, Offset, Body))
    {
        NewOffset = Offset;
        return false;
    }
    bdWireReader In(Buffer, Size, Body);
    ReadBody(In);
    return Finish(In, Offset, NewOffset);
}
} // namespace

// --- Header.

bool bdDTLSHeader::serialize(uint8_t* Buffer, uint32_t Size, uint32_t Offset, uint32_t& NewOffset) const
{
    bdWireWriter Out(Buffer, Size, Offset);
    WriteHeader(Out, m_type, m_version, m_vtag, m_counter);
    return Finish(Out, Offset, NewOffset);
}

bool bdDTLSHeader::deserialize(const uint8_t* Buffer, uint32_t Size, uint32_t Offset, uint32_t& NewOffset)
{
    bdWireReader In(Buffer, Size, Offset);
    uint8_t Type = 0;
    uint8_t Version = 0;
    uint16_t Vtag = 0;
    uint16_t Counter = 0;
    // Reads into locals first, so a short buffer leaves the object's fields untouched.
    if (!(In.readUInt8(Type) && In.readUInt8(Version) && In.readUInt16(Vtag) && In.readUInt16(Counter)))
    {
        NewOffset = 0;
        return false;
    }
    m_type = Type;
    m_version = Version;
    m_vtag = Vtag;
    m_counter = Counter;
    NewOffset = In.getOffset();
    return true;
}

uint32_t bdDTLSHeader::getSerializedSize()
{
    // Measured once by running WriteHeader on a writer with no buffer, so the size follows the
    // layout if a field is added. The values passed don't matter, only their widths.
    static const uint32_t Measured = []
    {
        bdWireWriter Count(nullptr, 0);
        WriteHeader(Count, 0, 2, 0, 0);
        return Count.getOffset();
    }();
    return Measured;
}

// --- Init.

bool bdDTLSInit::serialize(uint8_t* Buffer, uint32_t Size, uint32_t Offset, uint32_t& NewOffset) const
{
    bdWireWriter Out(Buffer, Size, Offset);
    // The chain's own result is dropped here and in the other serialize functions; Finish asks the
    // writer whether everything fitted.
    WriteHeader(Out, m_type, m_version, m_vtag, m_counter) && Out.writeUInt16(m_initTag);
    return Finish(Out, Offset, NewOffset);
}

bool bdDTLSInit::deserialize(const uint8_t* Buffer, uint32_t Size, uint32_t Offset, uint32_t& NewOffset)
{
    return ReadPacket(*this, Buffer, Size, Offset, NewOffset, [&](bdWireReader& In) { In.readUInt16(m_initTag); });
}

// --- Init ack.

bdDTLSInitAck::bdDTLSInitAck(uint16_t Vtag, uint32_t Timestamp, uint16_t LocalTag, uint16_t PeerTag,
                             uint16_t TieLocalTag, uint16_t TiePeerTag, const bdAddr& PeerAddr)
    : bdDTLSHeader(BD_DTLS_INIT_ACK, Vtag, 0), m_timestamp(Timestamp), m_localTag(LocalTag), m_localTag2(LocalTag),
      m_peerTag(PeerTag), m_tieLocalTag(TieLocalTag), m_tiePeerTag(TiePeerTag), m_peerAddr(PeerAddr)
{
}

bool bdDTLSInitAck::serialize(uint8_t* Buffer, uint32_t Size, uint32_t Offset, uint32_t& NewOffset) const
{
    bdWireWriter Out(Buffer, Size, Offset);
    // After the header come 4 + 4 + 5 * 2 + 6 bytes, 30 in all. Deserialize must keep this exact
    // order, and computeSignature must cover any field added here that the cookie has to protect.
    WriteHeader(Out, m_type, m_version, m_vtag, m_counter) && Out.writeUInt32(m_timestamp) &&
        Out.writeUInt32(m_signature) && Out.writeUInt16(m_localTag) && Out.writeUInt16(m_localTag2) &&
        Out.writeUInt16(m_peerTag) && Out.writeUInt16(m_tieLocalTag) && Out.writeUInt16(m_tiePeerTag) &&
        Out.writeAddr(m_peerAddr);
    return Finish(Out, Offset, NewOffset);
}

bool bdDTLSInitAck::deserialize(const uint8_t* Buffer, uint32_t Size, uint32_t Offset, uint32_t& NewOffset)
{
    return ReadPacket(*this, Buffer, Size, Offset, NewOffset,
                      [&](bdWireReader& In)
                      {
                          In.readUInt32(m_timestamp) && In.readUInt32(m_signature) && In.readUInt16(m_localTag) &&
                              In.readUInt16(m_localTag2) && In.readUInt16(m_peerTag) &&
                              In.readUInt16(m_tieLocalTag) && In.readUInt16(m_tiePeerTag) && In.readAddr(m_peerAddr);
                      });
}

// Packs the timestamp, the five tags and the address, 4 + 10 + 6 = 20 bytes, and takes the first
// four bytes of their HMAC, lowest byte first: 78 56 34 12 becomes 0x12345678. The header and the
// signature field itself are left out, so the result is the same before and after signing.
uint32_t bdDTLSInitAck::computeSignature(bdHMacSHA1& Mac) const
{
    uint8_t Fields[4 + 5 * 2 + bdAddr::SerializedSize];
    bdWireWriter Out(Fields, sizeof(Fields));
    Out.writeUInt32(m_timestamp);
    Out.writeUInt16(m_localTag);
    Out.writeUInt16(m_localTag2);
    Out.writeUInt16(m_peerTag);
    Out.writeUInt16(m_tieLocalTag);
    Out.writeUInt16(m_tiePeerTag);
    Out.writeAddr(m_peerAddr);
    // The MAC object is reused between calls, so leftovers of an earlier message have to be
    // cleared before this one is fed in.
    Mac.reset();
    Mac.process(Fields, Out.getOffset());
    uint8_t Digest[4] = {};
    if (Mac.getData(Digest, sizeof(Digest)) < sizeof(Digest))
        bdLogMessage(bdLogType::Error, "bd/err", "assert", "HMAC signature returned is smaller than the field.");
    return uint32_t(Digest[0]) | uint32_t(Digest[1]) << 8 | uint32_t(Digest[2]) << 16 | uint32_t(Digest[3]) << 24;
}

// Call this last, once every signed field has its final value; changing a tag, the timestamp or
// the address afterwards makes verify fail.
void bdDTLSInitAck::sign(bdHMacSHA1& Mac)
{
    m_signature = computeSignature(Mac);
}

// Recomputes the signature from the fields as they stand, so Mac must hold the same secret that
// signed them. The age of the timestamp is not judged here.
bool bdDTLSInitAck::verify(bdHMacSHA1& Mac) const
{
    return computeSignature(Mac) == m_signature;
}

// --- Cookie echo.

bdDTLSCookieEcho::bdDTLSCookieEcho(uint16_t Vtag, const bdDTLSInitAck& InitAck,
                                   const uint8_t CommonAddr[BD_COMMON_ADDR_SERIALIZED_SIZE], const bdSecurityID& ID,
                                   const uint8_t PublicKey[BD_DTLS_PUBLIC_KEY_SIZE])
    : bdDTLSHeader(BD_DTLS_COOKIE_ECHO, Vtag, 0), m_initAck(InitAck), m_securityID(ID)
{
    std::memcpy(m_commonAddr, CommonAddr, sizeof(m_commonAddr));
    std::memcpy(m_publicKey, PublicKey, sizeof(m_publicKey));
}

bool bdDTLSCookieEcho::serialize(uint8_t* Buffer, uint32_t Size, uint32_t Offset, uint32_t& NewOffset) const
{
    bdWireWriter Out(Buffer, Size, Offset);
    uint32_t AckEnd = Offset;
    // The init ack is written by its own serialize straight into the same buffer, header included,
    // starting where the outer header ended.
    if (WriteHeader(Out, m_type, m_version, m_vtag, m_counter) &&
        m_initAck.serialize(Buffer, Size, Out.getOffset(), AckEnd))
    {
        // The nested serialize used its own writer, so this one has to be moved past the init ack
        // or the next fields would overwrite it.
        Out.setOffset(AckEnd);
        Out.writeBytes(m_commonAddr, sizeof(m_commonAddr)) &&
            Out.writeBytes(m_securityID.getBytes(), bdSecurityID::Size) &&
            Out.writeBytes(m_publicKey, sizeof(m_publicKey));
    }
    else
        Out.fail();
    return Finish(Out, Offset, NewOffset);
}

bool bdDTLSCookieEcho::deserialize(const uint8_t* Buffer, uint32_t Size, uint32_t Offset, uint32_t& NewOffset)
{
    return ReadPacket(*this, Buffer, Size, Offset, NewOffset,
                      [&](bdWireReader& In)
                      {
                          // The init ack as it was received, its own header included.
                          uint32_t AckEnd = 0;
                          // The nested read has its own reader, so the outer one skips the fixed
                          // init ack size. Comparing the two positions catches a layout that no
                          // longer matches bdDTLSInitAck::Size, which would shift every later
                          // field.
                          if (!m_initAck.deserialize(Buffer, Size, In.getOffset(), AckEnd) ||
                              !In.skip(bdDTLSInitAck::Size) || AckEnd != In.getOffset())
                          {
                              In.fail();
                              return;
                          }
                          // The ID goes through a local array and is assigned only when the
                          // address, the ID and the public key were all read.
                          uint8_t ID[bdSecurityID::Size];
                          if (In.readBytes(m_commonAddr, sizeof(m_commonAddr)) && In.readBytes(ID, sizeof(ID)) &&
                              In.readBytes(m_publicKey, sizeof(m_publicKey)))
                              m_securityID = bdSecurityID(ID);
                      });
}

// --- Cookie ack.

bdDTLSCookieAck::bdDTLSCookieAck(uint16_t Vtag, const uint8_t PublicKey[BD_DTLS_PUBLIC_KEY_SIZE])
    : bdDTLSHeader(BD_DTLS_COOKIE_ACK, Vtag, 0)
{
    std::memcpy(m_publicKey, PublicKey, sizeof(m_publicKey));
}

bool bdDTLSCookieAck::serialize(uint8_t* Buffer, uint32_t Size, uint32_t Offset, uint32_t& NewOffset) const
{
    bdWireWriter Out(Buffer, Size, Offset);
    // The public key follows the header directly, which gives the 106-byte packet: 6 + 100.
    WriteHeader(Out, m_type, m_version, m_vtag, m_counter) && Out.writeBytes(m_publicKey, sizeof(m_publicKey));
    return Finish(Out, Offset, NewOffset);
}

bool bdDTLSCookieAck::deserialize(const uint8_t* Buffer, uint32_t Size, uint32_t Offset, uint32_t& NewOffset)
{
    return ReadPacket(*this, Buffer, Size, Offset, NewOffset,
                      [&](bdWireReader& In) { In.readBytes(m_publicKey, sizeof(m_publicKey)); });
}

// --- Error.

bool bdDTLSError::serialize(uint8_t* Buffer, uint32_t Size, uint32_t Offset, uint32_t& NewOffset) const
{
    bdWireWriter Out(Buffer, Size, Offset);
    WriteHeader(Out, m_type, m_version, m_vtag, m_counter) && Out.writeUInt8(m_errorType);
    return Finish(Out, Offset, NewOffset);
}

bool bdDTLSError::deserialize(const uint8_t* Buffer, uint32_t Size, uint32_t Offset, uint32_t& NewOffset)
{
    // Set before reading, so a six-byte error packet reports unknown rather than a value left from
    // earlier use of the object.
    m_errorType = BD_DTLS_ERROR_UNKNOWN;
    // The type byte is optional.
    return ReadPacket(*this, Buffer, Size, Offset, NewOffset,
                      [&](bdWireReader& In)
                      {
                          if (In.remaining())
                              In.readUInt8(m_errorType);
                      });
}

// --- Data key.

bool bdDTLSDataKey::set(const uint8_t Key[Size])
{
    std::memcpy(m_bytes, Key, Size);
    // The same key bytes serve both the cipher and the MAC. The key counts as set only when both
    // accept it, and data packets are refused until then.
    m_set = m_cipher.setKey(Key) && m_mac.setKey(Key, Size);
    return m_set;
}

bdDTLSDataKey::~bdDTLSDataKey()
{
    bdSecureZero(m_bytes, sizeof(m_bytes));
}

// --- Data.

bool bdDTLSData::initialVector(const bdSequenceNumber& Sequence, uint8_t Vector[8])
{
    const uint32_t Value = uint32_t(Sequence.getValue());
    const uint8_t Bytes[4] = {uint8_t(Value), uint8_t(Value >> 8), uint8_t(Value >> 16), uint8_t(Value >> 24)};
    uint8_t Digest[bdHashTiger192::HashSize];
    if (!bdHashTiger192::hash(Bytes, sizeof(Bytes), Digest))
        return false;
    std::memcpy(Vector, Digest, 8);
    return true;
}

namespace
{
// Always answers false, so a caller can log, put the offset back and leave in one return
// statement.
bool DataFailure(const char* Text, uint32_t Offset, uint32_t& NewOffset)
{
    bdLogWarn(Area, "%s", Text);
    NewOffset = Offset;
    return false;
}

// The MAC over the header without its MAC field and everything from the
// end of the length field to the end of the packet.
bool ComputeDataMac(bdHMacSHA1& Mac, const uint8_t* Packet, uint32_t PacketSize, uint8_t Out[bdDTLSData::MacSize])
{
    Mac.reset();
    // These six bytes are the type, version, tag and counter. The second part takes in the
    // ciphertext and also the clear tail, so the tail is authenticated although it isn't
    // encrypted.
    Mac.process(Packet, 6);
    Mac.process(Packet + bdDTLSData::HeaderSize, PacketSize - bdDTLSData::HeaderSize);
    return Mac.getData(Out, bdDTLSData::MacSize) == bdDTLSData::MacSize;
}
} // namespace

// Payload starts with a two-byte length P, then P bytes to encrypt, then a clear tail. With P = 5
// and PayloadSize = 10 the tail is 3 and the padded part 8, so the packet takes 16 + 8 + 3 = 27
// bytes. Payload must not overlap the packet's place in Buffer, because the header and padding are
// written before the tail is read. A late failure restores NewOffset but leaves bytes in Buffer.
bool bdDTLSData::serialize(uint8_t* Buffer, uint32_t Size, uint32_t Offset, uint32_t& NewOffset,
                           const bdSequenceNumber& Sequence, uint16_t Vtag, bdDTLSDataKey& Key, const uint8_t* Payload,
                           uint32_t PayloadSize)
{
    NewOffset = Offset;
    if (!Buffer || !Payload || PayloadSize < 2)
        return DataFailure("Packet format is invalid.", Offset, NewOffset);
    const uint32_t Protected = uint32_t(Payload[0]) | uint32_t(Payload[1]) << 8;
    // This also keeps the tail subtraction below from wrapping around.
    if (Protected + 2 > PayloadSize)
        return DataFailure("Packet format is invalid.", Offset, NewOffset);
    const uint32_t Tail = PayloadSize - Protected - 2;
    const uint32_t Padded = RoundUp8(Protected);
    if (!Key.isSet())
        return DataFailure("Packet creation failed.", Offset, NewOffset);
    // Offset is compared first because Size - Offset is unsigned and would turn into a huge number
    // if Offset were past the end.
    if (Offset > Size || Size - Offset < HeaderSize + Padded + Tail)
        return DataFailure("Insufficient space in the destination buffer.", Offset, NewOffset);

    uint8_t* Packet = Buffer + Offset;
    bdWireWriter Out(Packet, HeaderSize);
    // Only the low 16 bits of the sequence travel, while the vector uses all 32; the receiver has
    // to rebuild the rest.
    WriteHeader(Out, BD_DTLS_DATA, 2, Vtag, uint16_t(Sequence.getValue()));
    // Holds the MAC's place at bytes 6 to 13. It can be filled in only after the body is
    // encrypted, since the MAC covers the ciphertext.
    Out.writeZeros(MacSize);
    Out.writeUInt16(uint16_t(Protected));

    uint8_t Vector[8];
    if (!initialVector(Sequence, Vector))
        return DataFailure("Failed to save seqnum", Offset, NewOffset);
    uint8_t* Body = Packet + HeaderSize;
    bdMemoryCopy(Body, Payload + 2, Protected);
    // The padding's value is never checked on arrival; the length field tells the receiver where
    // the protected bytes end.
    std::memset(Body + Protected, 0x01, Padded - Protected);
    bdMemoryCopy(Body + Padded, Payload + 2 + Protected, Tail);
    if (!Key.getCipher().encrypt(Vector, Body, Body, Padded))
        return DataFailure("Encrypted into unexpected space.", Offset, NewOffset);

    uint8_t Mac[MacSize];
    if (!ComputeDataMac(Key.getMac(), Packet, HeaderSize + Padded + Tail, Mac))
        return DataFailure("Failed to get HMAC!", Offset, NewOffset);
    std::memcpy(Packet + 6, Mac, MacSize);
    NewOffset = Offset + HeaderSize + Padded + Tail;
    return true;
}

// Treats everything from Offset to Size as one packet, so the tail is whatever follows the padded
// part. Reference is the sequence number that the 16-bit counter is extended from. Type, version
// and tag are read but not judged, and no replay check is made; Header and Sequence hand these
// values to the caller.
bool bdDTLSData::deserialize(const uint8_t* Buffer, uint32_t Size, uint32_t Offset, uint32_t& NewOffset,
                             const bdSequenceNumber& Reference, bdDTLSDataKey& Key, uint8_t* Destination,
                             uint32_t DestinationSize, uint32_t& OutputSize, bdDTLSHeader* Header,
                             bdSequenceNumber* Sequence)
{
    OutputSize = 0;
    NewOffset = Offset;
    bdDTLSHeader Read;
    uint32_t Body = 0;
    // Besides the header there must be room for the MAC and the length field, as both are read at
    // fixed places just below.
    if (!Buffer || Offset > Size || !Read.deserialize(Buffer, Size, Offset, Body) || Size - Body < MacSize + 2)
        return DataFailure("Failed to deserialize header.", Offset, NewOffset);
    const uint8_t* Packet = Buffer + Offset;
    const uint32_t PacketSize = Size - Offset;
    uint8_t Mac[MacSize];
    std::memcpy(Mac, Packet + 6, MacSize);
    const uint32_t Protected = uint32_t(Packet[14]) | uint32_t(Packet[15]) << 8;
    const uint32_t Padded = RoundUp8(Protected);
    if (PacketSize < HeaderSize + Padded)
        return DataFailure("Truncated packet.", Offset, NewOffset);
    const uint32_t Tail = PacketSize - HeaderSize - Padded;
    // The decrypted block is written with its padding, at most 7 bytes beyond Protected, behind
    // the two length bytes. That needs up to Protected + 9 bytes even when there is no tail, which
    // the 10 covers.
    if (!Destination || DestinationSize < Protected + Tail + 10)
        return DataFailure("Insufficient space in the destination buffer.", Offset, NewOffset);
    if (!Key.isSet())
        return DataFailure("HMAC invalid", Offset, NewOffset);

    // Extends the 16-bit counter to the full number by means of Reference, because decryption
    // needs the vector the sender used.
    const bdSequenceNumber Full(Reference, Read.getCounter(), 16);
    uint8_t Vector[8];
    if (!initialVector(Full, Vector))
        return DataFailure("BUG: Hash produced unexpected amount of data.", Offset, NewOffset);
    uint8_t Expected[MacSize];
    // The MAC is checked before anything is written to Destination, so a rejected packet leaves a
    // shared datagram buffer as it was.
    if (!ComputeDataMac(Key.getMac(), Packet, PacketSize, Expected) || std::memcmp(Expected, Mac, MacSize) != 0)
        return DataFailure("HMAC invalid", Offset, NewOffset);

    // The ciphertext moves to its place behind the length field first, so the
    // payload can be rebuilt in the datagram's own buffer.
    bdMemoryCopy(Destination + 2, Packet + HeaderSize, Padded);
    if (!Key.getCipher().decrypt(Vector, Destination + 2, Destination + 2, Padded))
        return DataFailure("Decryption failed.", Offset, NewOffset);
    // The tail goes in after decryption because it belongs where the decrypted padding now lies.
    // With 5 protected bytes and a tail of 3, the block fills bytes 2 to 9 and the tail then
    // replaces bytes 7 to 9, giving an output of 10 bytes in the layout serialize was given.
    bdMemoryCopy(Destination + 2 + Protected, Packet + HeaderSize + Padded, Tail);
    Destination[0] = uint8_t(Protected);
    Destination[1] = uint8_t(Protected >> 8);
    OutputSize = Protected + Tail + 2;
    NewOffset = Size;
    // Both outputs are optional and are written only on success, so a caller must not read them
    // after a false result.
    if (Header)
        *Header = Read;
    if (Sequence)
        *Sequence = Full;
    return true;
}
