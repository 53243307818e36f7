/*
 * Turns the chunks of a connection packet into bytes and back. The base methods check the pointer
 * and a minimum of 4 bytes and account for the type byte; the chunk classes then go on with a wire
 * writer or reader, whose offset leads to the size reported. In the handshake a responder signs a
 * bdCookie into its init ack, the initiator keeps it as plain bytes and echoes them, and the
 * responder checks the MAC under the same secret before it takes the tags. A failed serialize
 * gives 0, a failed deserialize false.
 */
#include "online_service/bdConnection/bdChunk.h"

#include "online_service/bdCore/bdCrypto.h"
#include "online_service/bdCore/bdLog.h"
#include "online_service/bdSocket/bdWireCursor.h"

#include <cstring>

namespace
{
constexpr const char* PacketArea = "bdConnection/packet";
constexpr const char* ChunkArea = "bdConnection/chunks";

// Type, flags and two zero bytes: the first four bytes of most chunks.
bool WriteChunkHead(bdWireWriter& Out, bdChunkTypes Type, uint8_t Flags)
{
    return Out.writeUInt8(uint8_t(Type)) && Out.writeUInt8(Flags) && Out.writeZeros(2);
}

// Turns a failure noted by the writer into size 0, which lets callers chain writes without testing
// each one.
uint32_t Written(const bdWireWriter& Out)
{
    return Out.ok() ? Out.getOffset() : 0;
}

enum class EBody
{
    Short, // taken as it is, unread
    Open,  // the type byte read, the rest to read
    Bad,
};

// Init and init ack: a body of 4 bytes or fewer carries nothing but is taken.
EBody OpenHandshakeBody(bdChunk& Chunk, const uint8_t* Buffer, uint32_t Length, uint32_t& Used)
{
    // This comes before the base check, which would refuse 0 to 3 bytes. Exactly 4 bytes also
    // count as short, and the chunk's fields then keep the values they had.
    if (Buffer && Length <= 4)
    {
        Used = Length;
        return EBody::Short;
    }
    // The qualified name avoids virtual dispatch: a plain call would reach the derived
    // deserialize, which calls this function again without end.
    return Chunk.bdChunk::deserialize(Buffer, Length, Used) ? EBody::Open : EBody::Bad;
}
} // namespace

// --- Base.

uint32_t bdChunk::serialize(uint8_t* Buffer, uint32_t Room) const
{
    // Four bytes are demanded though one is written, because this is the shared first check of the
    // derived chunks.
    if (!Buffer || Room < 4)
        return 0;
    Buffer[0] = uint8_t(m_type);
    return 1;
}

// Consumes the type byte without comparing it with m_type, so the caller must already have chosen
// the right class. Used is 0 when this check fails, but may be 1 when a derived read fails later;
// rely on it only after true.
bool bdChunk::deserialize(const uint8_t* Buffer, uint32_t Length, uint32_t& Used)
{
    Used = 0;
    if (!Buffer || Length <= 3)
        return false;
    Used = 1;
    return true;
}

// --- Control chunks.

uint32_t bdControlChunk::serialize(uint8_t* Buffer, uint32_t Room) const
{
    if (bdChunk::serialize(Buffer, Room) == 0)
        return 0;
    // The writer starts at offset 0, so the head writes the type byte a second time with the same
    // value.
    bdWireWriter Out(Buffer, Room);
    WriteChunkHead(Out, m_type, m_flags);
    return Written(Out);
}

bool bdControlChunk::deserialize(const uint8_t* Buffer, uint32_t Length, uint32_t& Used)
{
    if (!bdChunk::deserialize(Buffer, Length, Used))
        return false;
    bdWireReader In(Buffer, Length, Used);
    if (!In.readUInt8(m_flags) || !In.skip(2))
        return false;
    Used = In.getOffset();
    return true;
}

// --- Data.

const uint8_t* bdDataChunk::getUnencryptedData(uint32_t& Length) const
{
    // Zeroed before the checks so that getSerializedSize can add it even when null is returned.
    Length = 0;
    if (!m_message || !m_message->hasUnencryptedData())
        return nullptr;
    const bdReference<bdByteBuffer> Bytes = m_message->getUnencryptedData();
    Length = Bytes->getSize();
    return Bytes->getData();
}

// An estimate, not the result of serialize: with 10 payload and 5 unencrypted bytes this gives 23,
// while serialize writes 7 + 10 = 17 and leaves the unencrypted bytes out.
uint32_t bdDataChunk::getSerializedSize() const
{
    uint32_t Unencrypted = 0;
    getUnencryptedData(Unencrypted);
    const uint32_t Payload = m_message && m_message->hasPayload() ? m_message->getPayload()->getDataSize() : 0;
    return 8 + Payload + Unencrypted;
}

uint32_t bdDataChunk::serialize(uint8_t* Buffer, uint32_t Room) const
{
    if (bdChunk::serialize(Buffer, Room) == 0 || !m_message)
        return 0;
    const bdReference<bdBitBuffer> Payload = m_message->hasPayload() ? m_message->getPayload() : nullptr;
    const uint32_t PayloadSize = Payload ? Payload->getDataSize() : 0;
    bdWireWriter Out(Buffer, Room, 1);
    // The length field has 16 bits, so a larger payload is refused before the cast could cut it. A
    // message without payload is written with length 0.
    if (PayloadSize > 0xFFFF || !Out.writeUInt8(m_flags) || !Out.writeUInt16(uint16_t(PayloadSize)) ||
        !Out.writeUInt8(m_message->getType()) || !Out.writeUInt16(m_sequenceNumber) ||
        !Out.writeBytes(Payload ? Payload->getData() : nullptr, PayloadSize))
    {
        bdLogMessage(bdLogType::Error, "bd/err", "assert", "oops..");
        return 0;
    }
    return Out.getOffset();
}

bool bdDataChunk::deserialize(const uint8_t* Buffer, uint32_t Length, uint32_t& Used)
{
    return deserialize(Buffer, Length, Used, nullptr, 0);
}

bool bdDataChunk::deserialize(const uint8_t* Buffer, uint32_t Length, uint32_t& Used, const uint8_t* Unencrypted,
                              uint32_t UnencryptedLength)
{
    if (!bdChunk::deserialize(Buffer, Length, Used))
        return false;
    bdWireReader In(Buffer, Length, Used);
    uint16_t PayloadSize = 0;
    uint8_t MessageType = 0;
    // A payload length that runs past what is given refuses the chunk
    // before a byte of it is read.
    if (!In.readUInt8(m_flags) || !In.readUInt16(PayloadSize) || !In.readUInt8(MessageType) ||
        !In.readUInt16(m_sequenceNumber) || In.remaining() < PayloadSize)
        return false;
    // The reader now stands at byte 7, the first payload byte, and the check above has shown that
    // PayloadSize bytes follow.
    m_message = new bdMessage(MessageType, In.current(), PayloadSize, true, Unencrypted, UnencryptedLength);
    Used = BodyHeaderSize + PayloadSize;
    return true;
}

// --- Init.

uint32_t bdInitChunk::serialize(uint8_t* Buffer, uint32_t Room) const
{
    if (Room < 29 || bdChunk::serialize(Buffer, Room) == 0)
        return 0;
    bdWireWriter Out(Buffer, Room);
    WriteChunkHead(Out, m_type, m_flags) && Out.writeUInt32(m_initTag);
    return Written(Out);
}

// A short body succeeds with the tag unread, so a default-built chunk keeps tag 0. Lengths 5 to 7
// fail, because the tag ends at byte 8.
bool bdInitChunk::deserialize(const uint8_t* Buffer, uint32_t Length, uint32_t& Used)
{
    const EBody Body = OpenHandshakeBody(*this, Buffer, Length, Used);
    if (Body != EBody::Open)
        return Body == EBody::Short;
    bdWireReader In(Buffer, Length, Used);
    if (!In.readUInt8(m_flags) || !In.skip(2) || !In.readUInt32(m_initTag))
        return false;
    Used = In.getOffset();
    return true;
}

// --- Cookie.

namespace
{
// Fails without a secret, so a cookie can be neither signed nor accepted then.
bool CookieMac(const bdCookieSecret* Secret, const uint8_t* Data, uint32_t Length, uint8_t Out[bdCookie::MacSize])
{
    const uint8_t* Key = Secret ? Secret->getData() : nullptr;
    if (!Key)
        return false;
    bdHMacSHA1 Mac(Key, bdCookieSecret::Size);
    return Mac.process(Data, Length) && Mac.getData(Out, bdCookie::MacSize) == bdCookie::MacSize;
}
} // namespace

uint32_t bdCookie::serialize(uint8_t* Buffer, uint32_t Room, const bdCookieSecret* Secret) const
{
    if (!Buffer)
        return Size;
    if (Room < Size)
        return 0;
    // The fields go in first, behind the space for the MAC, because the MAC is computed from the
    // buffer itself: 20 bytes of MAC plus five 4-byte values make 40. The old peer tag precedes
    // the old local tag, the reverse of the constructor's order, and deserialize must match.
    bdWireWriter Out(Buffer, Room, MacSize);
    Out.writeUInt32(0);
    Out.writeUInt32(m_localTag);
    Out.writeUInt32(m_peerTag);
    Out.writeUInt32(m_oldPeerTag);
    Out.writeUInt32(m_oldLocalTag);
    if (!CookieMac(Secret, Buffer + MacSize, Size - MacSize, Buffer))
        return 0;
    return Size;
}

bool bdCookie::deserialize(const uint8_t* Data, uint32_t Length, uint32_t& Used, const bdCookieSecret* Secret)
{
    Used = 0;
    if (!Data || Length < MacSize + 1)
        return false;
    uint8_t Expected[MacSize];
    // The MAC is checked before any tag is read, so a refused cookie leaves the members unchanged.
    // A missing secret ends here too, with the same warning.
    if (!CookieMac(Secret, Data + MacSize, Length - MacSize, Expected) || std::memcmp(Expected, Data, MacSize) != 0)
    {
        bdLogWarn(PacketArea, "cookie failed HMac test.");
        return false;
    }
    bdWireReader In(Data, Length, MacSize);
    uint32_t Zero = 0;
    if (!In.readUInt32(Zero) || !In.readUInt32(m_localTag) || !In.readUInt32(m_peerTag) ||
        !In.readUInt32(m_oldPeerTag) || !In.readUInt32(m_oldLocalTag))
        return false;
    Used = Size;
    return true;
}

// --- Init ack.

uint32_t bdInitAckChunk::serialize(uint8_t* Buffer, uint32_t Room) const
{
    if (!m_cookie || Room <= 3 || bdChunk::serialize(Buffer, Room) == 0)
        return 0;
    bdWireWriter Out(Buffer, Room);
    // The length is filled in once the cookie is written behind the tag.
    if (!Out.writeUInt8(uint8_t(m_type)) || !Out.writeUInt8(m_flags) || !Out.skip(2) || !Out.writeUInt32(m_tag))
        return 0;
    // The cookie gets the room left after the 8 header bytes. Its 0 covers both too little room
    // and a missing secret.
    const uint32_t CookieSize = m_cookie->serialize(Buffer + Out.getOffset(), Room - Out.getOffset(), m_secret);
    if (CookieSize == 0)
        return 0;
    // Low byte first: a size of 40 is stored as 0x28, 0x00. The cookie went straight into Buffer,
    // so the writer's offset is still 8 and the result is 8 + 40 = 48.
    Buffer[2] = uint8_t(CookieSize);
    Buffer[3] = uint8_t(CookieSize >> 8);
    return Out.getOffset() + CookieSize;
}

bool bdInitAckChunk::deserialize(const uint8_t* Buffer, uint32_t Length, uint32_t& Used)
{
    const EBody Body = OpenHandshakeBody(*this, Buffer, Length, Used);
    if (Body != EBody::Open)
        return Body == EBody::Short;
    bdWireReader In(Buffer, Length, Used);
    uint16_t CookieSize = 0;
    if (!In.readUInt8(m_flags) || !In.readUInt16(CookieSize) || !In.readUInt32(m_tag) || In.remaining() < CookieSize)
        return false;
    // The cookie stays unparsed and its MAC unchecked, since this chunk has no secret when read; a
    // cookie echo can send the same bytes back.
    m_cookieBytes = new bdByteBuffer(CookieSize);
    m_cookieBytes->write(In.current(), CookieSize);
    Used = In.getOffset() + CookieSize;
    return true;
}

// --- Cookie echo.

uint32_t bdCookieEchoChunk::serialize(uint8_t* Buffer, uint32_t Room) const
{
    if ((!m_cookie && !m_cookieBytes) || bdChunk::serialize(Buffer, Room) == 0)
        return 0;
    bdWireWriter Out(Buffer, Room);
    if (!Out.writeUInt8(uint8_t(m_type)) || !Out.writeUInt8(m_flags) || !Out.skip(2))
        return 0;
    uint32_t CookieSize = 0;
    // Received bytes take precedence over a cookie object and are sent unaltered, as any change
    // would break their MAC. A 40-byte cookie gives a body of 44.
    if (m_cookieBytes)
    {
        CookieSize = m_cookieBytes->getSize();
        if (!Out.writeBytes(m_cookieBytes->getData(), CookieSize))
            return 0;
    }
    else
    {
        CookieSize = m_cookie->serialize(Buffer + Out.getOffset(), Room - Out.getOffset(), m_secret);
        if (CookieSize == 0)
            return 0;
    }
    Buffer[2] = uint8_t(CookieSize);
    Buffer[3] = uint8_t(CookieSize >> 8);
    return 4 + CookieSize;
}

bool bdCookieEchoChunk::deserialize(const uint8_t* Buffer, uint32_t Length, uint32_t& Used)
{
    if (!bdChunk::deserialize(Buffer, Length, Used))
        return false;
    bdWireReader In(Buffer, Length, Used);
    uint16_t CookieSize = 0;
    if (!In.readUInt8(m_flags) || !In.readUInt16(CookieSize))
        return false;
    bdReference<bdCookie> Cookie(new bdCookie());
    uint32_t CookieUsed = 0;
    // All remaining bytes go to the cookie and enter its MAC, so the echo must be the last thing
    // in Buffer. A successful read uses 40 bytes, hence the stated size must be 40 as well.
    if (!Cookie->deserialize(In.current(), In.remaining(), CookieUsed, m_secret) || CookieUsed != CookieSize)
    {
        bdLogWarn(PacketArea, "Invalid cookie echo.");
        return false;
    }
    // Stored only after both checks, so a failed read leaves an earlier cookie in place.
    m_cookie = Cookie;
    Used = In.getOffset() + CookieUsed;
    return true;
}

// --- Selective acknowledgement.

uint32_t bdSAckChunk::serialize(uint8_t* Buffer, uint32_t Room) const
{
    if (bdChunk::serialize(Buffer, Room) == 0)
        return 0;
    bdWireWriter Out(Buffer, Room);
    // The reserved byte keeps what the buffer held.
    WriteChunkHead(Out, m_type, m_flags) && Out.skip(1) && Out.writeUInt16(m_cumulativeAck) &&
        Out.writeUInt32(uint32_t(m_window)) && Out.writeUInt16(uint16_t(m_gapBlocks.getSize())) && Out.writeZeros(2);
    // Blocks start at byte 15, so two of them give 15 + 8 = 23 bytes. Write failures are left for
    // Written to report.
    for (const bdGapAckBlock& Block : m_gapBlocks)
        Out.writeUInt16(Block.m_start) && Out.writeUInt16(Block.m_end);
    return Written(Out);
}

bool bdSAckChunk::deserialize(const uint8_t* Buffer, uint32_t Length, uint32_t& Used)
{
    if (!bdChunk::deserialize(Buffer, Length, Used))
        return false;
    bdWireReader In(Buffer, Length, Used);
    uint32_t Window = 0;
    uint16_t Count = 0;
    // The three skipped bytes are the two zeros and the reserved one. The block count is checked
    // against the bytes left before anything is reserved: with 11 bytes left, 11 / 4 = 2, so a
    // count of 3 is refused.
    if (!In.readUInt8(m_flags) || !In.skip(3) || !In.readUInt16(m_cumulativeAck) || !In.readUInt32(Window) ||
        !In.readUInt16(Count) || !In.skip(2) || In.remaining() / 4 < Count)
        return false;
    m_window = int32_t(Window);
    // Clears blocks from an earlier read or addGapBlock, which would otherwise stay in front of
    // the new ones.
    m_gapBlocks.reset();
    m_gapBlocks.reserve(Count);
    for (uint32_t I = 0; I < Count; ++I)
    {
        bdGapAckBlock Block;
        In.readUInt16(Block.m_start);
        In.readUInt16(Block.m_end);
        bdLogInfo(ChunkArea, "gap ack: %hu-%hu", Block.m_start, Block.m_end);
        m_gapBlocks.pushBack(Block);
    }
    Used = In.getOffset();
    return In.ok();
}
