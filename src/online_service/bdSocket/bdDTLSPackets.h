#pragma once
// The datagrams of the secure peer association. Every one starts with the
// 6-byte header: packet type (1 to 6), version (written as 2, never
// checked), the receiver's verification tag, and for data the low 16 bits
// of the sender's sequence number. Integers are little-endian; addresses
// take their 6-byte form.
//
//   type  packet          size  body
//   1     init               8  the sender's tag
//   2     init ack          30  the signed, stateless cookie
//   3     cookie echo      169  the init ack, the sender's common address,
//                               the security ID, the sender's public key
//   4     cookie ack       106  the sender's public key
//   5     error              7  the error type (0: bad security ID)
//   6     data        16+R+T    MAC, protected length P, 3DES ciphertext of
//                               P bytes padded to R, then T clear bytes
//
// A failed write or read leaves the position at the starting offset.

#include "online_service/bdCore/bdCrypto.h"
#include "online_service/bdCore/bdSequenceNumber.h"
#include "online_service/bdSocket/bdAddr.h"
#include "online_service/bdSocket/bdCommonAddr.h"
#include "online_service/bdSocket/bdSecurityKeyMap.h"

#include <cstdint>

enum bdDTLSPacketType : uint8_t
{
    BD_DTLS_INIT = 1,
    BD_DTLS_INIT_ACK = 2,
    BD_DTLS_COOKIE_ECHO = 3,
    BD_DTLS_COOKIE_ACK = 4,
    BD_DTLS_ERROR = 5,
    BD_DTLS_DATA = 6,
};

// The largest datagram of the kit: every sender builds its packet in a
// buffer of this size.
inline constexpr uint32_t BD_DTLS_MAX_DATAGRAM = 15384;
inline constexpr uint32_t BD_DTLS_PUBLIC_KEY_SIZE = 100;

class bdDTLSHeader
{
public:
    bdDTLSHeader() = default;
    bdDTLSHeader(uint8_t Type, uint16_t Vtag, uint16_t Counter) : m_type(Type), m_vtag(Vtag), m_counter(Counter) {}
    virtual ~bdDTLSHeader() = default;

    virtual bool serialize(uint8_t* Buffer, uint32_t Size, uint32_t Offset, uint32_t& NewOffset) const;
    // A failed header read sets NewOffset to 0.
    virtual bool deserialize(const uint8_t* Buffer, uint32_t Size, uint32_t Offset, uint32_t& NewOffset);
    // 6, measured once by a pass that only counts bytes.
    static uint32_t getSerializedSize();

    uint8_t getType() const { return m_type; }
    uint16_t getVtag() const { return m_vtag; }
    uint16_t getCounter() const { return m_counter; }

protected:
    uint8_t m_type = 0;
    uint8_t m_version = 2;
    uint16_t m_vtag = 0;
    uint16_t m_counter = 0;
};

class bdDTLSInit final : public bdDTLSHeader
{
public:
    static constexpr uint32_t Size = 8;
    bdDTLSInit() = default;
    explicit bdDTLSInit(uint16_t InitTag) : bdDTLSHeader(BD_DTLS_INIT, 0, 0), m_initTag(InitTag) {}
    bool serialize(uint8_t* Buffer, uint32_t Size, uint32_t Offset, uint32_t& NewOffset) const override;
    bool deserialize(const uint8_t* Buffer, uint32_t Size, uint32_t Offset, uint32_t& NewOffset) override;
    uint16_t getInitTag() const { return m_initTag; }

private:
    uint16_t m_initTag = 0;
};

// The cookie: the responder's tags and the initiator's address, stamped
// with the responder's millisecond tick count and signed with its cookie
// secret, so the responder keeps no state until the cookie comes back.
class bdDTLSInitAck final : public bdDTLSHeader
{
public:
    static constexpr uint32_t Size = 30;
    bdDTLSInitAck() = default;
    bdDTLSInitAck(uint16_t Vtag, uint32_t Timestamp, uint16_t LocalTag, uint16_t PeerTag, uint16_t TieLocalTag,
                  uint16_t TiePeerTag, const bdAddr& PeerAddr);
    bool serialize(uint8_t* Buffer, uint32_t Size, uint32_t Offset, uint32_t& NewOffset) const override;
    bool deserialize(const uint8_t* Buffer, uint32_t Size, uint32_t Offset, uint32_t& NewOffset) override;

    // Fills the signature field: the first 4 bytes of the MAC over the
    // timestamp, the five tags and the peer address.
    void sign(bdHMacSHA1& Mac);
    bool verify(bdHMacSHA1& Mac) const;

    uint32_t getTimestamp() const { return m_timestamp; }
    uint32_t getSignature() const { return m_signature; }
    uint16_t getLocalTag() const { return m_localTag; }
    uint16_t getLocalTag2() const { return m_localTag2; }
    uint16_t getPeerTag() const { return m_peerTag; }
    uint16_t getTieLocalTag() const { return m_tieLocalTag; }
    uint16_t getTiePeerTag() const { return m_tiePeerTag; }
    const bdAddr& getPeerAddr() const { return m_peerAddr; }

private:
    uint32_t computeSignature(bdHMacSHA1& Mac) const;

    uint32_t m_timestamp = 0;
    uint32_t m_signature = 0;
    uint16_t m_localTag = 0;
    uint16_t m_localTag2 = 0;
    uint16_t m_peerTag = 0;
    uint16_t m_tieLocalTag = 0;
    uint16_t m_tiePeerTag = 0;
    bdAddr m_peerAddr;
};

class bdDTLSCookieEcho final : public bdDTLSHeader
{
public:
    static constexpr uint32_t Size = 169;
    bdDTLSCookieEcho() = default;
    bdDTLSCookieEcho(uint16_t Vtag, const bdDTLSInitAck& InitAck, const uint8_t CommonAddr[BD_COMMON_ADDR_SERIALIZED_SIZE],
                     const bdSecurityID& ID, const uint8_t PublicKey[BD_DTLS_PUBLIC_KEY_SIZE]);
    bool serialize(uint8_t* Buffer, uint32_t Size, uint32_t Offset, uint32_t& NewOffset) const override;
    bool deserialize(const uint8_t* Buffer, uint32_t Size, uint32_t Offset, uint32_t& NewOffset) override;

    const bdDTLSInitAck& getInitAck() const { return m_initAck; }
    const uint8_t* getCommonAddr() const { return m_commonAddr; }
    const bdSecurityID& getSecurityID() const { return m_securityID; }
    const uint8_t* getPublicKey() const { return m_publicKey; }

private:
    bdDTLSInitAck m_initAck;
    uint8_t m_commonAddr[BD_COMMON_ADDR_SERIALIZED_SIZE] = {};
    bdSecurityID m_securityID;
    uint8_t m_publicKey[BD_DTLS_PUBLIC_KEY_SIZE] = {};
};

class bdDTLSCookieAck final : public bdDTLSHeader
{
public:
    static constexpr uint32_t Size = 106;
    bdDTLSCookieAck() = default;
    bdDTLSCookieAck(uint16_t Vtag, const uint8_t PublicKey[BD_DTLS_PUBLIC_KEY_SIZE]);
    bool serialize(uint8_t* Buffer, uint32_t Size, uint32_t Offset, uint32_t& NewOffset) const override;
    bool deserialize(const uint8_t* Buffer, uint32_t Size, uint32_t Offset, uint32_t& NewOffset) override;
    const uint8_t* getPublicKey() const { return m_publicKey; }

private:
    uint8_t m_publicKey[BD_DTLS_PUBLIC_KEY_SIZE] = {};
};

class bdDTLSError final : public bdDTLSHeader
{
public:
    enum bdDTLSErrorType : uint8_t
    {
        BD_DTLS_ERROR_BAD_SECID = 0,
        BD_DTLS_ERROR_UNKNOWN = 255,
    };
    static constexpr uint32_t Size = 7;
    bdDTLSError() = default;
    bdDTLSError(uint16_t Vtag, uint8_t ErrorType) : bdDTLSHeader(BD_DTLS_ERROR, Vtag, 0), m_errorType(ErrorType) {}
    bool serialize(uint8_t* Buffer, uint32_t Size, uint32_t Offset, uint32_t& NewOffset) const override;
    // A missing error byte reads as type 255.
    bool deserialize(const uint8_t* Buffer, uint32_t Size, uint32_t Offset, uint32_t& NewOffset) override;
    uint8_t getErrorType() const { return m_errorType; }

private:
    uint8_t m_errorType = BD_DTLS_ERROR_UNKNOWN;
};

// The 24-byte key of an association's data packets with its Triple DES
// schedule and HMAC pads made once.
class bdDTLSDataKey
{
public:
    static constexpr uint32_t Size = 24;
    bool set(const uint8_t Key[Size]);
    bool isSet() const { return m_set; }
    const uint8_t* getBytes() const { return m_bytes; }
    bdCypher3DesKeyed& getCipher() { return m_cipher; }
    bdHMacSHA1& getMac() { return m_mac; }
    ~bdDTLSDataKey();

private:
    uint8_t m_bytes[Size] = {};
    bdCypher3DesKeyed m_cipher;
    bdHMacSHA1 m_mac;
    bool m_set = false;
};

// A data packet. Payloads have the form [P as u16][P protected bytes][T clear
// bytes]: the connection layer hands them over so, and a received packet is
// rebuilt so.
class bdDTLSData
{
public:
    static constexpr uint32_t HeaderSize = 16;
    static constexpr uint32_t MacSize = 8;

    // Builds a packet numbered by Sequence (its low 16 bits in the header's
    // counter) with the receiver's tag. NewOffset: the end of the packet.
    static bool serialize(uint8_t* Buffer, uint32_t Size, uint32_t Offset, uint32_t& NewOffset,
                          const bdSequenceNumber& Sequence, uint16_t Vtag, bdDTLSDataKey& Key, const uint8_t* Payload,
                          uint32_t PayloadSize);
    // Checks and decrypts a packet into Destination in payload form; the
    // sequence number is rebuilt against Reference. Destination may be the
    // datagram's own buffer (the payload is then rebuilt in place); it must
    // not start after the datagram. OutputSize: P + T + 2, or 0 on failure.
    static bool deserialize(const uint8_t* Buffer, uint32_t Size, uint32_t Offset, uint32_t& NewOffset,
                            const bdSequenceNumber& Reference, bdDTLSDataKey& Key, uint8_t* Destination,
                            uint32_t DestinationSize, uint32_t& OutputSize, bdDTLSHeader* Header = nullptr,
                            bdSequenceNumber* Sequence = nullptr);

    // The first 8 bytes of the Tiger-192 digest of the sequence number's
    // four little-endian bytes.
    static bool initialVector(const bdSequenceNumber& Sequence, uint8_t Vector[8]);
};
