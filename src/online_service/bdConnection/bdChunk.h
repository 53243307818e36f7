#pragma once
// The chunks of a unicast connection's packets. A chunk body starts with
// its type byte; integers are little-endian.
//
//   code  chunk              body when written
//   1     padding            1 (a reader skips the byte)
//   2     data               7 + payload: flags (bit 0: unreliable), payload
//                            length, message type, sequence number, payload
//   3     init               8: flags, 2 zero bytes, the sender's tag
//   4     init ack           8 + 40: flags, cookie length, tag, cookie
//   5     selective ack      15 + 4 per gap block
//   6, 7  heartbeat (ack)    4
//   8     abort              not implemented
//   9-11  shutdown, shutdown ack, shutdown complete: 4
//   12    error              not implemented
//   13    cookie echo        4 + cookie bytes
//   14    cookie ack         4
//
// The state cookie (40 bytes) carries the responder's offered tag, the
// initiator's tag and the responder's old tags, authenticated with
// HMAC-SHA1 under the cookie secret of the responder's network object.

#include "online_service/bdConnection/bdMessage.h"
#include "online_service/bdCore/bdByteBuffer.h"
#include "online_service/bdCore/bdContainers.h"
#include "online_service/bdCore/bdNonce.h"
#include "online_service/bdCore/bdReference.h"

#include <cstdint>

enum bdChunkTypes : uint32_t
{
    BD_CT_INVALID = 0,
    BD_CT_PADDING = 1,
    BD_CT_DATA = 2,
    BD_CT_INIT = 3,
    BD_CT_INIT_ACK = 4,
    BD_CT_SACK = 5,
    BD_CT_HEARTBEAT = 6,
    BD_CT_HEARTBEAT_ACK = 7,
    BD_CT_ABORT = 8,
    BD_CT_SHUTDOWN = 9,
    BD_CT_SHUTDOWN_ACK = 10,
    BD_CT_SHUTDOWN_COMPLETE = 11,
    BD_CT_ERROR = 12,
    BD_CT_COOKIE_ECHO = 13,
    BD_CT_COOKIE_ACK = 14,
};

// The secret under which a network object's connections sign their state
// cookies.
using bdCookieSecret = bdNonce<20>;

// The window value put into init and init ack chunks.
inline constexpr uint32_t BD_CHUNK_WINDOW_VALUE = 1500;

class bdChunk : public bdReferencable
{
public:
    explicit bdChunk(bdChunkTypes Type) : m_type(Type) {}
    ~bdChunk() override = default;

    virtual bdChunkTypes getType() const { return m_type; }
    // Bytes written into Buffer, 0 when it does not fit.
    virtual uint32_t serialize(uint8_t* Buffer, uint32_t Room) const;
    // Reads the body from Buffer (Length bytes available); Used: its size.
    virtual bool deserialize(const uint8_t* Buffer, uint32_t Length, uint32_t& Used);
    // The bytes the chunk takes on the wire, as the packet estimates them.
    virtual uint32_t getSerializedSize() const = 0;

protected:
    bdChunkTypes m_type;
};

// Heartbeat, heartbeat ack, shutdown, shutdown ack, shutdown complete and
// cookie ack: type, flags and two zero bytes.
class bdControlChunk final : public bdChunk
{
public:
    explicit bdControlChunk(bdChunkTypes Type) : bdChunk(Type) {}
    uint32_t serialize(uint8_t* Buffer, uint32_t Room) const override;
    bool deserialize(const uint8_t* Buffer, uint32_t Length, uint32_t& Used) override;
    uint32_t getSerializedSize() const override { return 4; }

private:
    uint8_t m_flags = 0;
};

class bdDataChunk final : public bdChunk
{
public:
    enum Flags : uint8_t
    {
        BD_DC_RELIABLE = 0,
        BD_DC_UNRELIABLE = 1,
    };
    static constexpr uint32_t BodyHeaderSize = 7;

    bdDataChunk() : bdChunk(BD_CT_DATA) {}
    bdDataChunk(bdReference<bdMessage> Message, uint8_t Flags) : bdChunk(BD_CT_DATA), m_message(Message), m_flags(Flags)
    {
    }

    uint32_t serialize(uint8_t* Buffer, uint32_t Room) const override;
    bool deserialize(const uint8_t* Buffer, uint32_t Length, uint32_t& Used) override;
    // Reads the body with the packet's trailing bytes that belong to it.
    bool deserialize(const uint8_t* Buffer, uint32_t Length, uint32_t& Used, const uint8_t* Unencrypted,
                     uint32_t UnencryptedLength);
    // 8 + payload bytes + unencrypted bytes.
    uint32_t getSerializedSize() const override;

    bdReference<bdMessage> getMessage() const { return m_message; }
    uint8_t getFlags() const { return m_flags; }
    bool isUnreliable() const { return (m_flags & BD_DC_UNRELIABLE) != 0; }
    uint16_t getSequenceNumber() const { return m_sequenceNumber; }
    void setSequenceNumber(uint16_t Sequence) { m_sequenceNumber = Sequence; }
    // The message's unencrypted bytes, null when it has none.
    const uint8_t* getUnencryptedData(uint32_t& Length) const;

private:
    bdReference<bdMessage> m_message;
    uint8_t m_flags = BD_DC_RELIABLE;
    uint16_t m_sequenceNumber = 0;
};

class bdInitChunk final : public bdChunk
{
public:
    bdInitChunk() : bdChunk(BD_CT_INIT) {}
    bdInitChunk(uint32_t InitTag, uint32_t Window) : bdChunk(BD_CT_INIT), m_initTag(InitTag), m_window(Window) {}
    // Needs at least 29 bytes of room.
    uint32_t serialize(uint8_t* Buffer, uint32_t Room) const override;
    bool deserialize(const uint8_t* Buffer, uint32_t Length, uint32_t& Used) override;
    uint32_t getSerializedSize() const override { return 8; }
    uint32_t getInitTag() const { return m_initTag; }
    // The window value the sender gave (kept in memory, not sent).
    uint32_t getWindow() const { return m_window; }

private:
    uint32_t m_initTag = 0;
    uint8_t m_flags = 0;
    uint32_t m_window = BD_CHUNK_WINDOW_VALUE;
};

class bdCookie : public bdReferencable
{
public:
    static constexpr uint32_t Size = 40;
    static constexpr uint32_t MacSize = 20;

    bdCookie() = default;
    bdCookie(uint32_t LocalTag, uint32_t PeerTag, uint32_t OldLocalTag, uint32_t OldPeerTag)
        : m_localTag(LocalTag), m_peerTag(PeerTag), m_oldLocalTag(OldLocalTag), m_oldPeerTag(OldPeerTag)
    {
    }
    // 40, or 0 when it does not fit or the secret is missing; with no
    // buffer it only counts.
    uint32_t serialize(uint8_t* Buffer, uint32_t Room, const bdCookieSecret* Secret) const;
    // The MAC covers everything from byte 20 to the end of what is given.
    bool deserialize(const uint8_t* Data, uint32_t Length, uint32_t& Used, const bdCookieSecret* Secret);

    uint32_t getLocalTag() const { return m_localTag; }
    uint32_t getPeerTag() const { return m_peerTag; }
    uint32_t getOldLocalTag() const { return m_oldLocalTag; }
    uint32_t getOldPeerTag() const { return m_oldPeerTag; }

private:
    uint32_t m_localTag = 0;
    uint32_t m_peerTag = 0;
    uint32_t m_oldLocalTag = 0;
    uint32_t m_oldPeerTag = 0;
};

class bdInitAckChunk final : public bdChunk
{
public:
    bdInitAckChunk() : bdChunk(BD_CT_INIT_ACK) {}
    bdInitAckChunk(uint32_t Tag, bdReference<bdCookie> Cookie, uint32_t Window, uint32_t InitTag,
                   const bdCookieSecret* Secret)
        : bdChunk(BD_CT_INIT_ACK), m_tag(Tag), m_cookie(Cookie), m_window(Window), m_initTag(InitTag), m_secret(Secret)
    {
    }
    uint32_t serialize(uint8_t* Buffer, uint32_t Room) const override;
    bool deserialize(const uint8_t* Buffer, uint32_t Length, uint32_t& Used) override;
    uint32_t getSerializedSize() const override { return 8 + bdCookie::Size; }

    uint32_t getTag() const { return m_tag; }
    // The initiator's init tag, kept in memory only: the packet carrying
    // this chunk is tagged with it.
    uint32_t getInitTag() const { return m_initTag; }
    uint32_t getWindow() const { return m_window; }
    bdReference<bdByteBuffer> getCookieBytes() const { return m_cookieBytes; }

private:
    uint32_t m_tag = 0;
    uint8_t m_flags = 0;
    bdReference<bdByteBuffer> m_cookieBytes;
    bdReference<bdCookie> m_cookie;
    uint32_t m_window = BD_CHUNK_WINDOW_VALUE;
    uint32_t m_initTag = 0;
    const bdCookieSecret* m_secret = nullptr;
};

class bdCookieEchoChunk final : public bdChunk
{
public:
    // For reading: the secret checks the cookie.
    explicit bdCookieEchoChunk(const bdCookieSecret* Secret = nullptr) : bdChunk(BD_CT_COOKIE_ECHO), m_secret(Secret)
    {
    }
    // For sending the cookie bytes of an init ack unchanged.
    explicit bdCookieEchoChunk(bdReference<bdByteBuffer> CookieBytes)
        : bdChunk(BD_CT_COOKIE_ECHO), m_cookieBytes(CookieBytes)
    {
    }
    // For sending a cookie object, signed with Secret.
    bdCookieEchoChunk(bdReference<bdCookie> Cookie, const bdCookieSecret* Secret)
        : bdChunk(BD_CT_COOKIE_ECHO), m_cookie(Cookie), m_secret(Secret)
    {
    }
    uint32_t serialize(uint8_t* Buffer, uint32_t Room) const override;
    bool deserialize(const uint8_t* Buffer, uint32_t Length, uint32_t& Used) override;
    uint32_t getSerializedSize() const override { return 100; }
    bdReference<bdCookie> getCookie() const { return m_cookie; }

private:
    uint8_t m_flags = 0;
    bdReference<bdCookie> m_cookie;
    bdReference<bdByteBuffer> m_cookieBytes;
    const bdCookieSecret* m_secret = nullptr;
};

class bdSAckChunk final : public bdChunk
{
public:
    struct bdGapAckBlock
    {
        uint16_t m_start = 0;
        uint16_t m_end = 0;
    };
    static constexpr uint32_t HeaderSize = 15;
    // Blocks a reader takes at most: more cannot fit a datagram.
    static constexpr uint32_t MaxGapBlocks = 3840;

    bdSAckChunk() : bdChunk(BD_CT_SACK) {}
    bdSAckChunk(uint16_t CumulativeAck, int32_t Window) : bdChunk(BD_CT_SACK), m_cumulativeAck(CumulativeAck), m_window(Window) {}
    uint32_t serialize(uint8_t* Buffer, uint32_t Room) const override;
    bool deserialize(const uint8_t* Buffer, uint32_t Length, uint32_t& Used) override;
    uint32_t getSerializedSize() const override { return HeaderSize + 4 * m_gapBlocks.getSize(); }

    void addGapBlock(uint16_t Start, uint16_t End) { m_gapBlocks.pushBack(bdGapAckBlock{Start, End}); }
    uint16_t getCumulativeAck() const { return m_cumulativeAck; }
    int32_t getWindow() const { return m_window; }
    void setWindow(int32_t Window) { m_window = Window; }
    const bdFastArray<bdGapAckBlock>& getGapBlocks() const { return m_gapBlocks; }

private:
    uint8_t m_flags = 0;
    uint16_t m_cumulativeAck = 0;
    bdFastArray<bdGapAckBlock> m_gapBlocks;
    int32_t m_window = 0;
};
