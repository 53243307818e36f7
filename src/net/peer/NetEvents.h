#pragma once
// The numbered events the peer layer posts on the network channel of the
// game event hub, and their payloads. A reference payload points at an
// object it does not own (a peer of the pool, a game connection); a record
// payload is owned by the event and released with its last holder.

#include "engine/GameEventHub.h"

#include <cstdint>

class NetPeer;
class UNetConnection;
struct NetPacket;

// The event hub's channel of the network layer.
inline constexpr int32_t NetEventChannel = 1;

enum ENetEventCode : int32_t
{
    NET_EVENT_SERVER_BOUND = 3,            // game connection of a server peer bound (connection)
    NET_EVENT_CLIENT_BOUND = 4,            // game connection of a client peer bound (connection)
    NET_EVENT_HELLO_PENDING = 5,           // hello arrived, auto-accept off (NetPeerInfo)
    NET_EVENT_PEER_ACCEPTED = 6,           // hello accepted (NetPeerInfo) or connection completed (peer)
    NET_EVENT_PEER_JOINED = 7,             // accept arrived (peer) or join info arrived (NetPeerInfo)
    NET_EVENT_PEER_CLEARED = 8,            // a peer record was cleared (peer)
    NET_EVENT_PEER_EXISTS = 9,             // a connect asked for a known peer (peer)
    NET_EVENT_CONNECTION_TEAR_DOWN = 10,   // a game connection is being torn down (connection)
    NET_EVENT_SERVER_CONNECTION_LOST = 11, // (connection)
    NET_EVENT_CLIENT_CONNECTION_LOST = 12, // (connection)
    NET_EVENT_TIMEOUT_BEFORE_SESSION = 13, // (empty)
    NET_EVENT_TIMEOUT_IN_SESSION = 14,     // (empty)
    NET_EVENT_DIRECT_CONNECTED = 16,       // a role 3 peer's transport connected (peer)
    NET_EVENT_SLOT_TABLE = 17,             // (NetPeerSlotTable)
    NET_EVENT_STATUS = 18,                 // (NetPeerStatus)
    NET_EVENT_BLOB = 20,                   // blob of sub-record kind 6 (NetPeerBlob, tag 4)
    NET_EVENT_JOIN_BLOB = 21,              // blob of kind 7 or join-info data (NetPeerBlob, tag 5)
    NET_EVENT_TRANSPORT_CONNECTED = 26,    // a transport connected while auto-accept is off (peer)
    NET_EVENT_LAN_QUERY = 27,              // a LAN query arrived while hosting (NetLanQuery)
    NET_EVENT_LAN_REPLY = 28,              // a LAN reply, or a query while not hosting (NetPacketPayload)
};

// A reference to a peer of the pool.
class NetPeerReference final : public FEventPayload
{
public:
    explicit NetPeerReference(NetPeer* InPeer) : Peer(InPeer) {}
    NetPeer* const Peer;
};

// A reference to a game connection.
class NetConnectionReference final : public FEventPayload
{
public:
    explicit NetConnectionReference(UNetConnection* InConnection) : Connection(InConnection) {}
    UNetConnection* const Connection;
};

// A received transport packet that the listener takes over; one nobody
// took is destroyed with the payload.
class NetPacketHolder : public FEventPayload
{
public:
    // The packet, now the caller's (null when already taken or none).
    NetPacket* TakePacket();
    const NetPacket* GetPacket() const { return Packet; }

protected:
    explicit NetPacketHolder(NetPacket* InPacket) : Packet(InPacket) {}
    ~NetPacketHolder() override;

private:
    NetPacket* Packet = nullptr;
};

// A LAN query reply (or a query while not hosting), and where it came from.
class NetPacketPayload final : public NetPacketHolder
{
public:
    NetPacketPayload(NetPacket* InPacket, uint32_t InAddress, uint16_t InPort)
        : NetPacketHolder(InPacket), Address(InAddress), Port(InPort)
    {
    }

    const uint32_t Address; // IPv4, network order
    const uint16_t Port;    // host order
};

// A LAN query: its source and its packet.
class NetLanQuery final : public NetPacketHolder
{
public:
    NetLanQuery(uint32_t InAddress, uint16_t InPort, NetPacket* InPacket)
        : NetPacketHolder(InPacket), Address(InAddress), Port(InPort)
    {
    }

    const uint32_t Address; // IPv4, network order
    const uint16_t Port;    // host order
};

inline constexpr uint32_t NetPeerNameLength = 32;

// A greeting's identity (hello, join info).
class NetPeerInfo final : public FEventPayload
{
public:
    NetPeerInfo();
    const uint32_t Tag = 1;
    NetPeer* Peer = nullptr;
    uint64_t Id = 0;
    uint32_t Value = 0;
    char16_t Name[NetPeerNameLength] = {};
    uint32_t Flag = 0;
    // Extra data (released with the record); none here.
    uint8_t* Data = nullptr;
    uint32_t DataSize = 0;
    uint32_t SessionSlotValue = 0;

protected:
    ~NetPeerInfo() override;
};

struct NetPeerSlotEntry
{
    uint32_t Values[3] = {};
    char16_t Name[NetPeerNameLength] = {};
    uint8_t Flag = 0;
};
// Wire size of one slot entry.
inline constexpr uint32_t NetPeerSlotEntrySize = 80;
inline constexpr uint32_t NetPeerSlotEntryCount = 3;

class NetPeerSlotTable final : public FEventPayload
{
public:
    NetPeerSlotTable();
    const uint32_t Tag = 2;
    NetPeer* Peer = nullptr;
    uint64_t Value64 = 0;
    // As sent; readers use at most NetPeerSlotEntryCount entries.
    uint32_t Count = 0;
    uint32_t Value = 0;
    NetPeerSlotEntry Entries[NetPeerSlotEntryCount];
    uint32_t SessionSlotValue = 0;
};

class NetPeerStatus final : public FEventPayload
{
public:
    const uint32_t Tag = 3;
    NetPeer* Peer = nullptr;
    uint32_t Code = 0;
};

inline constexpr uint32_t NetPeerBlobCapacity = 1024;

class NetPeerBlob final : public FEventPayload
{
public:
    explicit NetPeerBlob(uint32_t InTag) : Tag(InTag) {}
    const uint32_t Tag; // 4 or 5
    NetPeer* Peer = nullptr;
    uint8_t Data[NetPeerBlobCapacity] = {};
    uint32_t DataLength = 0;
};

// Posts on the network channel of Hub (the process's hub when null).
void PostNetEvent(GameEventHub* Hub, int32_t Code, FEventPayload* Payload);

// Fills a 32-character name with "None".
void SetNoneName(char16_t (&Name)[NetPeerNameLength]);
