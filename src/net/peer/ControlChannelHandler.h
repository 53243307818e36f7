#pragma once
// Peer control messages on transport channel 3: greeting, accepting, join
// information, slot tables, status codes and opaque blobs for the online
// layer. All integers are little-endian.
//
//   header      u32: kind << 16 | number of sub-records
//   sub-record  u32: kind << 16 | bytes (sub-header included), then fields
//   blob        u16 length, then the bytes
//
// Kinds: 1 peer list, 3 client hello, 4 member hello, 5 join info, 6 accept,
// 7 slot table, 8 status code, 12 blob set. Identity sub-record (kind 4):
// u64 id, u32 value, u32 flag, u32 session slot value, the name as a blob
// of 64 bytes (32 UTF-16 code units).

#include "net/peer/NetPeer.h"

#include <cstdint>

enum EPeerMessageKind : uint32_t
{
    PEER_MESSAGE_PEER_LIST = 1,
    PEER_MESSAGE_CLIENT_HELLO = 3,
    PEER_MESSAGE_MEMBER_HELLO = 4,
    PEER_MESSAGE_JOIN_INFO = 5,
    PEER_MESSAGE_ACCEPT = 6,
    PEER_MESSAGE_SLOT_TABLE = 7,
    PEER_MESSAGE_STATUS = 8,
    PEER_MESSAGE_BLOB_SET = 12,
};

enum EPeerSubRecordKind : uint32_t
{
    PEER_SUBRECORD_KIT_ADDRESSES = 2, // peer list of online addresses
    PEER_SUBRECORD_IDENTITY = 4,
    PEER_SUBRECORD_BLOB = 6,
    PEER_SUBRECORD_JOIN_BLOB = 7,
};

inline constexpr uint32_t PeerIdentityNameBytes = 64;
inline constexpr uint32_t PeerKitAddressBytes = 25;
// Bytes of one address-and-port pair of a peer list.
inline constexpr uint32_t PeerListPairBytes = 6;

// Builds a message in a buffer; what does not fit sets the overflow flag
// and is left out.
class PeerMessageWriter
{
public:
    PeerMessageWriter(uint8_t* InBuffer, uint32_t InCapacity) : Buffer(InBuffer), Capacity(InCapacity) {}

    void BeginSubRecord(uint32_t Kind);
    void WriteU32(uint32_t Value);
    void WriteU64(uint64_t Value);
    void WriteBlob(const uint8_t* Data, uint32_t Length);
    // Closes the open sub-record and writes the header.
    void Finish(uint32_t Kind);
    // Finish, then one reliable packet on channel 3 when the peer has a
    // transport peer.
    void Send(NetPeer& Peer, uint32_t Kind);

    uint32_t GetLength() const { return Length; }
    uint32_t GetCount() const { return Count; }
    bool Overflowed() const { return Overflow; }
    bool WasSent() const { return Sent; }

private:
    void CloseSubRecord();
    void Put(uint64_t Value, uint32_t Size);

    uint8_t* Buffer;
    uint32_t Capacity;
    uint32_t Length = 4;
    int64_t OpenSubRecord = -1;
    uint32_t Count = 0;
    bool Overflow = false;
    bool Sent = false;
};

// Reads fields in sequence; a read that does not fit sets the error flag
// and leaves its destination unchanged.
class PeerMessageReader
{
public:
    PeerMessageReader(const uint8_t* InData, uint32_t InSize) : Data(InData), Size(InSize) {}

    uint32_t ReadU32(uint32_t Default = 0);
    uint16_t ReadU16(uint16_t Default = 0);
    uint64_t ReadU64(uint64_t Default = 0);
    bool ReadBytes(uint8_t* Destination, uint32_t Count);
    // Copies a blob into Destination; a blob longer than Capacity or than
    // the data left sets the error flag and copies nothing.
    bool ReadBlob(uint8_t* Destination, uint32_t Capacity, uint32_t& OutLength);
    // Bytes not read yet.
    uint32_t Remaining() const { return Offset <= Size ? Size - Offset : 0; }
    bool HasError() const { return Error; }

private:
    const uint8_t* Data;
    uint32_t Size;
    uint32_t Offset = 4;
    bool Error = false;
};

// Writes the identity sub-record (zeros and an empty name without identity).
struct NetLocalIdentity;
void WritePeerIdentity(PeerMessageWriter& Writer, const NetLocalIdentity* Identity, uint32_t Flag,
                       uint32_t SessionSlotValue);

class ControlChannelHandler final : public NetPeerChannelHandler
{
public:
    int32_t Receive(NetPeer& Peer, uint8_t Channel, const uint8_t* Data, uint32_t Length, UEngine* Engine) override;
    int32_t Tick(NetPeer&, UEngine*) override { return 1; }
};

// A peer that finished its greeting (peer lists are taken only from these).
bool IsGreetedPeer(const NetPeer& Peer);
