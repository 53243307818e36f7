/*
 * Packs chunks into one datagram and takes them apart again. A datagram holds a two-byte section
 * length, a four-byte tag, the chunk records and then the unencrypted bytes of all data chunks, in
 * record order. Each record is an encoded count of its unencrypted bytes followed by the chunk
 * body. A sender calls addChunk until it refuses, then serialize; a receiver calls deserialize,
 * then getNextChunk until it returns false.
 */
#include "online_service/bdConnection/bdPacket.h"

#include "online_service/bdCore/bdLog.h"

#include <cstring>

namespace
{
constexpr const char* Area = "bdConnection/packet";

bdChunk* MakeChunk(uint32_t Type, const bdCookieSecret* Secret)
{
    switch (Type)
    {
    case BD_CT_DATA: return new bdDataChunk();
    case BD_CT_INIT: return new bdInitChunk();
    case BD_CT_INIT_ACK: return new bdInitAckChunk();
    case BD_CT_SACK: return new bdSAckChunk();
    case BD_CT_COOKIE_ECHO: return new bdCookieEchoChunk(Secret);
    case BD_CT_HEARTBEAT:
    case BD_CT_HEARTBEAT_ACK:
    case BD_CT_SHUTDOWN:
    case BD_CT_SHUTDOWN_ACK:
    case BD_CT_SHUTDOWN_COMPLETE:
    case BD_CT_COOKIE_ACK: return new bdControlChunk(bdChunkTypes(Type));
    // Null tells deserialize to reject the datagram: without the type, the length of the body is
    // unknown.
    default: return nullptr;
    }
}
} // namespace

// The capacity becomes 0 for a datagram smaller than the header, where the unsigned subtraction
// would wrap.
bdPacket::bdPacket(uint32_t VerificationTag, uint32_t DatagramSize)
    : m_verificationTag(VerificationTag), m_datagramSize(DatagramSize),
      m_capacity(DatagramSize > HeaderSize ? DatagramSize - HeaderSize : 0)
{
}

// Used for reading: the secret is passed on to the cookie echo chunks that deserialize makes.
bdPacket::bdPacket(const bdCookieSecret* Secret) : m_secret(Secret)
{
}

// On false the packet is unchanged, so the chunk can be offered to another one.
bool bdPacket::addChunk(const bdReference<bdChunk>& Chunk)
{
    if (!Chunk)
        return false;
    uint32_t Estimate = Chunk->getSerializedSize();
    const bool IsData = Chunk->getType() == BD_CT_DATA;
    // Room for the record prefix, estimated high: a data chunk of 200 bytes counts as 204,
    // although appendEncodedInt writes at most 2 bytes.
    if (IsData)
        Estimate += Estimate < 128 ? 1 : 4;
    // The reserve beyond the estimates would keep the largest message (whose
    // chunk comes within a few bytes of the datagram) out of every packet:
    // a chunk alone only has to fit the datagram (with its record prefix).
    const bool Alone = m_next >= m_chunks.getSize();
    const bool Fits = Estimate + m_usedBytes < m_capacity ||
                      (Alone && Estimate + (IsData ? 0 : 1) + m_usedBytes <= m_datagramSize);
    if (!Fits)
        return false;
    m_usedBytes += Estimate;
    m_chunks.pushBack(Chunk);
    return true;
}

bool bdPacket::getNextChunk(bdReference<bdChunk>& Chunk)
{
    if (m_next >= m_chunks.getSize())
        return false;
    // The chunk is moved out and its slot left empty, which is why takeChunks starts at m_next.
    Chunk = std::move(m_chunks[m_next++]);
    return true;
}

void bdPacket::takeChunks(bdArray<bdReference<bdChunk>>& Out)
{
    for (uint32_t I = m_next; I < m_chunks.getSize(); ++I)
        Out.pushBack(m_chunks[I]);
    m_chunks.clear();
    m_next = 0;
    m_usedBytes = HeaderSize;
}

// Values below 0x80 take one byte. Larger ones take two, high part first, with the top bit of the
// first byte as the mark: 300 (0x12C) becomes 0x81 0x2C. That leaves 15 bits, hence the limit of
// 0x7FFF.
bool bdPacket::appendEncodedInt(uint8_t* Buffer, uint32_t Room, uint32_t Value, uint32_t& Written)
{
    Written = 0;
    if (Value > 0x7FFF)
    {
        bdLogMessage(bdLogType::Error, "bd/err", "assert", "Integer is too big.");
        return false;
    }
    if (Value < 0x80)
    {
        if (Room < 1)
            return false;
        Buffer[0] = uint8_t(Value);
        Written = 1;
        return true;
    }
    if (Room < 2)
        return false;
    Buffer[0] = uint8_t(0x80 | (Value >> 8));
    Buffer[1] = uint8_t(Value);
    Written = 2;
    return true;
}

// The reverse of appendEncodedInt: 0x81 0x2C gives 1 << 8 | 0x2C, which is 300. Used is 0 on
// failure, and Value is then left as it was.
bool bdPacket::readEncodedInt(const uint8_t* Buffer, uint32_t Length, uint32_t& Value, uint32_t& Used)
{
    Used = 0;
    if (Length < 1)
        return false;
    if (!(Buffer[0] & 0x80))
    {
        Value = Buffer[0];
        Used = 1;
        return true;
    }
    if (Length < 2)
        return false;
    Value = uint32_t(Buffer[0] & 0x7F) << 8 | Buffer[1];
    Used = 2;
    return true;
}

// Writing moves the chunks out of the packet, so a packet can be serialized only once. Returns the
// datagram's length, or 0 when something does not fit.
uint32_t bdPacket::serialize(uint8_t* Buffer, uint32_t Size)
{
    if (Size != m_datagramSize)
        bdLogMessage(bdLogType::Error, "bd/err", "assert", "Size different to size specified in constructor!");
    if (!Buffer || Size < HeaderSize)
        return 0;
    const uint32_t Tag = m_verificationTag;
    // The tag goes in lowest byte first. Bytes 0 and 1 are filled at the end, when the section
    // length is known.
    Buffer[2] = uint8_t(Tag);
    Buffer[3] = uint8_t(Tag >> 8);
    Buffer[4] = uint8_t(Tag >> 16);
    Buffer[5] = uint8_t(Tag >> 24);
    uint32_t Position = HeaderSize;
    uint8_t Trailing[TrailingCapacity];
    uint32_t TrailingSize = 0;
    bdReference<bdChunk> Chunk;
    while (getNextChunk(Chunk))
    {
        uint32_t Unencrypted = 0;
        const uint8_t* Clear = nullptr;
        if (Chunk->getType() == BD_CT_DATA)
            Clear = static_cast<const bdDataChunk*>(Chunk.get())->getUnencryptedData(Unencrypted);
        // TrailingSize never exceeds TrailingCapacity, so the subtraction cannot wrap. The bytes
        // are collected aside because their place in the datagram is known only after the last
        // record.
        if (Unencrypted > TrailingCapacity - TrailingSize)
        {
            bdLogWarn(Area, "Packet too big to serialize.");
            return 0;
        }
        if (Unencrypted)
            std::memcpy(Trailing + TrailingSize, Clear, Unencrypted);
        TrailingSize += Unencrypted;
        uint32_t Prefix = 0;
        // A prefix that does not fit gives a body of 0, so both failures end in the one check
        // below.
        const uint32_t Body =
            appendEncodedInt(Buffer + Position, Size - Position, Unencrypted, Prefix)
                ? Chunk->serialize(Buffer + Position + Prefix, Size - Position - Prefix)
                : 0;
        if (Body == 0)
        {
            bdLogWarn(Area, "Packet too big to serialize.");
            return 0;
        }
        Position += Prefix + Body;
    }
    m_chunks.clear();
    m_next = 0;
    // The section length must fit its 16-bit field, and the collected bytes must fit behind the
    // records.
    if (Position - 2 > 0xFFFF || TrailingSize > Size - Position)
    {
        bdLogWarn(Area, "Packet too big to serialize.");
        return 0;
    }
    // The length field does not count itself: with Position at 100 the section is 98, written as
    // 0x62 0x00.
    const uint32_t ChunkSection = Position - 2;
    Buffer[0] = uint8_t(ChunkSection);
    Buffer[1] = uint8_t(ChunkSection >> 8);
    if (TrailingSize)
        std::memcpy(Buffer + Position, Trailing, TrailingSize);
    return Position + TrailingSize;
}

bool bdPacket::deserialize(const uint8_t* Data, uint32_t Length)
{
    m_chunks.clear();
    m_next = 0;
    if (!Data || Length <= HeaderSize)
        return false;
    const uint32_t ChunkSection = uint32_t(Data[0]) | uint32_t(Data[1]) << 8;
    // The chunk section must hold the tag and lie inside the datagram.
    if (ChunkSection < 4 || ChunkSection > Length - 2)
        return false;
    const uint32_t SectionEnd = 2 + ChunkSection;
    const uint8_t* Trailing = Data + SectionEnd;
    const uint32_t TrailingSize = Length - SectionEnd;
    // The tag is only stored; comparing it with the expected one is left to the caller.
    m_verificationTag = uint32_t(Data[2]) | uint32_t(Data[3]) << 8 | uint32_t(Data[4]) << 16 | uint32_t(Data[5]) << 24;
    uint32_t Position = HeaderSize;
    uint32_t TrailingGiven = 0;
    // Padding counts as a record too, so MaxRecords also bounds the work for a datagram full of
    // padding.
    for (uint32_t Record = 0; Record < MaxRecords && Position < SectionEnd; ++Record)
    {
        uint32_t Unencrypted = 0;
        uint32_t Prefix = 0;
        if (!readEncodedInt(Data + Position, SectionEnd - Position, Unencrypted, Prefix))
            return false;
        // Claims are checked against what earlier records left over: with 50 trailing bytes and 30
        // given out, a claim of 21 is refused.
        if (Unencrypted > TrailingSize - TrailingGiven)
        {
            bdLogWarn(Area, "Incoming packet invalid. Unenc field too large.");
            return false;
        }
        const uint32_t BodyStart = Position + Prefix;
        // A prefix must be followed by at least the type byte, which is read next.
        if (BodyStart >= SectionEnd)
            return false;
        const uint32_t Type = Data[BodyStart];
        // Padding is a single type byte behind its prefix and yields no chunk.
        if (Type == BD_CT_PADDING)
        {
            Position = BodyStart + 1;
            continue;
        }
        if (Type == BD_CT_ABORT || Type == BD_CT_ERROR)
        {
            // Such a body has no known length: nothing behind it can be read.
            bdLogWarn(Area, Type == BD_CT_ABORT ? "Not implemented! (BD_CT_ABORT)" : "Not implemented! (BD_CT_ERROR)");
            // Chunks read before this one stay available, so the datagram still counts as read.
            return true;
        }
        bdChunk* Made = MakeChunk(Type, m_secret);
        if (!Made)
        {
            bdLogWarn(Area, "unknown chunk type.");
            return false;
        }
        // Takes ownership at once, so the early returns below release the chunk.
        const bdReference<bdChunk> Chunk(Made);
        // Only data owns trailing bytes; a record that claims some for
        // another chunk cannot come from a writer of this protocol.
        if (Unencrypted && Type != BD_CT_DATA)
        {
            bdLogWarn(Area, "couldn't deserialize chunk.");
            return false;
        }
        uint32_t Used = 0;
        // Unencrypted is above zero only for a data chunk at this point, which makes the cast
        // valid.
        const bool Read = Unencrypted ? static_cast<bdDataChunk*>(Made)->deserialize(
                                            Data + BodyStart, SectionEnd - BodyStart, Used,
                                            Trailing + TrailingGiven, Unencrypted)
                                      : Made->deserialize(Data + BodyStart, SectionEnd - BodyStart, Used);
        // Used must move the position forward and stay inside the section, as the next record is
        // read from there.
        if (!Read || Used == 0 || Used > SectionEnd - BodyStart)
        {
            bdLogWarn(Area, "couldn't deserialize chunk.");
            return false;
        }
        TrailingGiven += Unencrypted;
        // Chunks added before a later record fails remain in the list, so the caller must go by
        // the result.
        m_chunks.pushBack(Chunk);
        Position = BodyStart + Used;
    }
    return true;
}
