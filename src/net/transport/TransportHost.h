#pragma once
// The UDP packet transport: a host owns a fixed table of peer slots and,
// optionally, a UDP socket of its own; each peer slot is one connection to a
// remote host with its channels, queues and statistics. One caller drives a
// host: it calls Service to exchange datagrams and collect events (connect,
// disconnect, received packet, LAN query, LAN query reply), and Send,
// Connect and Disconnect between services. Nothing here takes a lock.
//
// The game creates one host with 64 slots whose datagrams for peers travel
// through the network thread's shared socket (the send and receive hooks)
// behind a prefix byte of 1; LAN queries and their replies always use the
// host's own socket.

#include "net/transport/TransportList.h"
#include "net/transport/TransportProtocol.h"
#include "platform/winsock/Winsock.h"

#include <cstddef>
#include <cstdint>
#include <memory>

// ---------------------------------------------------------------------------
// Packets.

inline constexpr uint32_t NET_PACKET_FLAG_RELIABLE = 0x01;
inline constexpr uint32_t NET_PACKET_FLAG_UNSEQUENCED = 0x02;

// One allocation: the counts and flags, then the data bytes.
class TransportSendQueue;

struct NetPacket
{
    uint32_t ReferenceCount;
    uint32_t Flags;
    uint32_t DataLength;

    uint8_t* Data() { return reinterpret_cast<uint8_t*>(this + 1); }
    const uint8_t* Data() const { return reinterpret_cast<const uint8_t*>(this + 1); }

    // Copies Data when given (the bytes are left as they are otherwise);
    // the reference count starts at 0. Null only when the allocation failed.
    static NetPacket* Create(const void* Data, uint32_t Length, uint32_t Flags);
    static void Destroy(NetPacket* Packet);
};

// ---------------------------------------------------------------------------
// Process-wide set-up.

struct TransportAddress
{
    uint32_t Host = 0; // IPv4 in network order, as a socket address holds it
    uint16_t Port = 0; // host order
};

struct TransportBuffer
{
    uint32_t DataLength = 0;
    const uint8_t* Data = nullptr;
};

// Hands one datagram (its gather buffers, the prefix byte first) to the
// shared socket; the bytes accepted, or negative to fail the send step.
using TransportSendHook = int (*)(const TransportBuffer* Buffers, size_t Count, const sockaddr_in& To, void* Context);
// Fills Buffer with the next waiting datagram (prefix removed) and its
// source; its length, 0 when nothing waits, negative on error.
using TransportReceiveHook = int (*)(uint8_t* Buffer, size_t Size, sockaddr_in& From, void* Context);

struct TransportHooks
{
    TransportSendHook Send = nullptr;
    TransportReceiveHook Receive = nullptr;
    void* Context = nullptr;
};

struct TransportCallbacks
{
    void* (*Allocate)(size_t Size) = nullptr;
    void (*Release)(void* Block) = nullptr;
    // A non-negative random number (connection challenges).
    uint32_t (*Random)() = nullptr;
    // The hooks every host created afterwards starts with.
    TransportHooks Hooks;
};

// Version must be 1; Allocate and Release come together or not at all.
// Given callbacks replace the defaults (the C runtime's allocator and the
// system's random source). 0, or -1 when refused.
int TransportInitialize(uint32_t Version, const TransportCallbacks* Callbacks);
// Back to the defaults (tests).
void TransportResetCallbacks();

// Blocks from the transport's allocator; a failed allocation ends the process.
void* TransportAllocate(size_t Size);
// A block or null (for sizes that come from the wire).
void* TransportTryAllocate(size_t Size);
void TransportRelease(void* Block);
uint32_t TransportRandom();
// The transport's millisecond clock.
uint32_t TransportTimeGet();

// Wrap-aware time: a difference of a day or more means "before".
inline constexpr uint32_t TRANSPORT_TIME_OVERFLOW = 86400000;
inline bool TransportTimeLess(uint32_t A, uint32_t B)
{
    return A - B >= TRANSPORT_TIME_OVERFLOW;
}
inline bool TransportTimeGreater(uint32_t A, uint32_t B)
{
    return B - A >= TRANSPORT_TIME_OVERFLOW;
}
inline bool TransportTimeLessEqual(uint32_t A, uint32_t B)
{
    return !TransportTimeGreater(A, B);
}
inline bool TransportTimeGreaterEqual(uint32_t A, uint32_t B)
{
    return !TransportTimeLess(A, B);
}
inline uint32_t TransportTimeDifference(uint32_t A, uint32_t B)
{
    return A - B >= TRANSPORT_TIME_OVERFLOW ? B - A : A - B;
}

// ---------------------------------------------------------------------------
// Queued commands.

struct TransportOutgoingCommand
{
    TransportListNode Link;
    uint32_t ReliableSequenceNumber = 0;
    uint32_t UnreliableSequenceNumber = 0;
    uint32_t SentTime = 0;
    uint32_t RoundTripTimeout = 0;
    uint32_t RoundTripTimeoutLimit = 0;
    uint32_t FragmentOffset = 0;
    uint16_t FragmentLength = 0;
    TransportCommand Command;
    NetPacket* Packet = nullptr;
};

struct TransportIncomingCommand
{
    TransportListNode Link;
    uint32_t ReliableSequenceNumber = 0;
    uint32_t UnreliableSequenceNumber = 0;
    TransportCommand Command;
    uint32_t FragmentCount = 0;
    uint32_t FragmentsRemaining = 0;
    uint32_t* Fragments = nullptr;
    NetPacket* Packet = nullptr;
};

struct TransportAcknowledgement
{
    TransportListNode Link;
    uint32_t SentTime = 0;
    TransportCommand Command;
};

// ---------------------------------------------------------------------------
// Peers.

enum ETransportPeerState : uint32_t
{
    TRANSPORT_PEER_STATE_DISCONNECTED = 0x01,
    TRANSPORT_PEER_STATE_CONNECTING = 0x02,
    TRANSPORT_PEER_STATE_ACKNOWLEDGING_CONNECT = 0x04,
    TRANSPORT_PEER_STATE_CONNECTED = 0x08,
    TRANSPORT_PEER_STATE_ACKNOWLEDGING_DISCONNECT = 0x20,
    TRANSPORT_PEER_STATE_ZOMBIE = 0x40,
    TRANSPORT_PEER_STATE_LOCKED = 0x80,
};

// Statistics and flow control.
inline constexpr uint32_t TRANSPORT_PEER_DEFAULT_ROUND_TRIP_TIME = 500;
inline constexpr uint32_t TRANSPORT_PEER_PACKET_THROTTLE_SCALE = 32;
inline constexpr uint32_t TRANSPORT_PEER_PACKET_THROTTLE_COUNTER = 7;
inline constexpr uint32_t TRANSPORT_PEER_PACKET_THROTTLE_ACCELERATION = 2;
inline constexpr uint32_t TRANSPORT_PEER_PACKET_THROTTLE_DECELERATION = 2;
inline constexpr uint32_t TRANSPORT_PEER_PACKET_THROTTLE_INTERVAL = 5000;
inline constexpr uint32_t TRANSPORT_PEER_PACKET_LOSS_SCALE = 65536;
inline constexpr uint32_t TRANSPORT_PEER_PACKET_LOSS_INTERVAL = 10000;
inline constexpr uint32_t TRANSPORT_PEER_WINDOW_SIZE_SCALE = 65536;
inline constexpr uint32_t TRANSPORT_PEER_PING_INTERVAL = 500;
// Sub-millisecond steps of the round-trip averaging.
inline constexpr uint32_t TRANSPORT_PEER_ROUND_TRIP_FRACTION = 8;
inline constexpr uint32_t TRANSPORT_PEER_UNSEQUENCED_WINDOW_SIZE = 128;
inline constexpr uint32_t TRANSPORT_HOST_BANDWIDTH_THROTTLE_INTERVAL = 1000;
// Bytes of not yet deliverable packets a peer may make us hold; commands
// beyond it are neither kept nor acknowledged, so the sender resends them.
inline constexpr uint32_t TRANSPORT_PEER_INCOMING_DATA_LIMIT = 4 * 1024 * 1024;

struct TransportChannel
{
    uint32_t OutgoingReliableSequenceNumber = 0;
    uint32_t OutgoingUnreliableSequenceNumber = 0;
    uint32_t IncomingReliableSequenceNumber = 0;
    uint32_t IncomingUnreliableSequenceNumber = 0;
    TransportList IncomingReliableCommands;
    TransportList IncomingUnreliableCommands;
};

struct TransportHost;

struct TransportPeer
{
    TransportHost* Host = nullptr;
    uint16_t OutgoingPeerID = TRANSPORT_PEER_ID_NONE;
    uint16_t IncomingPeerID = 0;
    uint32_t Challenge = 0;
    uint32_t SlotTag1 = 0;
    uint32_t SlotTag2 = 0;
    TransportAddress Address;
    void* Data = nullptr; // the caller's; never touched by the transport
    uint32_t State = TRANSPORT_PEER_STATE_DISCONNECTED;
    TransportChannel* Channels = nullptr;
    size_t ChannelCount = 0;
    uint32_t IncomingBandwidth = 0;
    uint32_t OutgoingBandwidth = 0;
    uint32_t IncomingBandwidthThrottleEpoch = 0;
    uint32_t OutgoingBandwidthThrottleEpoch = 0;
    uint32_t IncomingDataTotal = 0;
    uint32_t OutgoingDataTotal = 0;
    uint32_t LastSendTime = 0;
    uint32_t LastReceiveTime = 0;
    uint32_t NextTimeout = 0;
    uint32_t PacketLossEpoch = 0;
    uint32_t PacketsSent = 0;
    uint32_t PacketsLost = 0;
    uint32_t PacketLoss = 0;
    uint32_t PacketLossVariance = 0;
    uint32_t PacketThrottle = 0;
    uint32_t PacketThrottleLimit = 0;
    uint32_t PacketThrottleCounter = 0;
    uint32_t PacketThrottleEpoch = 0;
    uint32_t PacketThrottleAcceleration = 0;
    uint32_t PacketThrottleDeceleration = 0;
    uint32_t PacketThrottleInterval = 0;
    uint32_t LastRoundTripTime = 0;
    uint32_t LowestRoundTripTime = 0;
    uint32_t LastRoundTripTimeVariance = 0;
    uint32_t HighestRoundTripTimeVariance = 0;
    uint32_t RoundTripTime = 0;
    uint32_t RoundTripTimeVariance = 0;
    // False until the first acknowledgement: that one sets the estimate
    // outright instead of averaging into the 500 ms default, so the resend
    // time-out fits the link from the first exchange on.
    bool HasRoundTripSample = false;
    // The same estimate and variance in eighths of a millisecond, which the
    // averaging runs on. In whole milliseconds the steps of an eighth (and a
    // quarter) truncate to nothing whenever the estimate lies within 8 ms of
    // the samples: it then never comes down to a fast link's round trip and
    // the variance never decays, which keeps the resend time-out many times
    // the round trip. The millisecond fields above follow from these.
    uint32_t RoundTripTimeEighths = 0;
    uint32_t RoundTripTimeVarianceEighths = 0;
    uint16_t MTU = 0;
    uint32_t WindowSize = 0;
    uint32_t ReliableDataInTransit = 0;
    uint32_t OutgoingReliableSequenceNumber = 0;
    TransportList Acknowledgements;
    TransportList SentReliableCommands;
    TransportList SentUnreliableCommands;
    TransportList OutgoingReliableCommands;
    TransportList OutgoingUnreliableCommands;
    uint32_t IncomingUnsequencedGroup = 0;
    uint32_t OutgoingUnsequencedGroup = 0;
    uint32_t UnsequencedWindow[TRANSPORT_PEER_UNSEQUENCED_WINDOW_SIZE / 32] = {};
    // Bytes of packets waiting in the channels' incoming lists.
    uint32_t IncomingDataHeld = 0;

    TransportPeer() = default;
    TransportPeer(const TransportPeer&) = delete;
    TransportPeer& operator=(const TransportPeer&) = delete;

    bool IsFree() const { return (State & TRANSPORT_PEER_STATE_DISCONNECTED) != 0; }

    // Queues the packet on a channel (fragments, reliable, unsequenced or
    // unreliable by its flags and size): 0, and the transport owns the packet;
    // -1 (the packet is still the caller's) unless the peer is connected and
    // the channel exists.
    int Send(uint8_t ChannelID, NetPacket* Packet);
    void Ping();
    // Immediate disconnect: the remote is told at once, no local event.
    void Disconnect();
    void Reset(bool ClearTags);

    // --- The delivery engine's steps (TransportDelivery.cpp).
    TransportOutgoingCommand* QueueOutgoingCommand(const TransportCommand& Command, NetPacket* Packet, uint32_t Offset,
                                                   uint16_t Length);
    TransportAcknowledgement* QueueAcknowledgement(const TransportCommand& Command, uint32_t SentTime);
    // Null when the command is discarded (a duplicate, too late, or over
    // the incoming data limit: Refused is then set).
    TransportIncomingCommand* QueueIncomingCommand(const TransportCommand& Command, NetPacket* Packet,
                                                   uint32_t FragmentCount, bool& Refused);
    // The next deliverable packet of a channel, or null.
    NetPacket* Receive(uint8_t ChannelID);
    void ResetQueues();
    // -1 slower, 1 faster, 0 unchanged.
    int Throttle(uint32_t RoundTripSample);
    // Averages a round-trip sample (ms) into the estimate and its variance.
    void UpdateRoundTripTime(uint32_t RoundTripSample);
    // The code of the removed command, or TRANSPORT_COMMAND_NONE.
    uint8_t RemoveSentReliableCommand(uint32_t ReliableSequenceNumber, uint8_t ChannelID);
    void SetupChannels(size_t Count);
};

// ---------------------------------------------------------------------------
// Events.

enum ETransportEventType : uint32_t
{
    TRANSPORT_EVENT_NONE = 0,
    TRANSPORT_EVENT_CONNECT = 1,
    TRANSPORT_EVENT_DISCONNECT = 2,
    TRANSPORT_EVENT_RECEIVE = 3,
    TRANSPORT_EVENT_QUERY = 4,
    TRANSPORT_EVENT_QUERY_REPLY = 5,
};

struct TransportEvent
{
    uint32_t Type = TRANSPORT_EVENT_NONE;
    TransportPeer* Peer = nullptr;
    uint8_t ChannelID = 0;
    // Receive, query and reply events hand their packet to the caller.
    NetPacket* Packet = nullptr;
    TransportAddress Address{0, 0xFFFF};

    void Clear() { *this = TransportEvent(); }
};

// ---------------------------------------------------------------------------
// The host.

struct TransportHost
{
    winsock::SOCKET Socket = winsock::INVALID_SOCKET;
    TransportAddress Address;
    uint32_t IncomingBandwidth = 0;
    uint32_t OutgoingBandwidth = 0;
    uint32_t BandwidthThrottleEpoch = 0;
    uint32_t MTU = TRANSPORT_HOST_MTU;
    int RecalculateBandwidthLimits = 0;
    TransportPeer* Peers = nullptr;
    size_t PeerCount = 0;
    TransportPeer* LastServicedPeer = nullptr;
    size_t PacketSize = 0;
    uint8_t Commands[TRANSPORT_COMMANDS_PER_DATAGRAM][TRANSPORT_LARGEST_COMMAND_SIZE] = {};
    size_t CommandCount = 0;
    TransportBuffer Buffers[TRANSPORT_BUFFERS_PER_DATAGRAM];
    size_t BufferCount = 0;
    TransportAddress ReceivedAddress;
    uint8_t ReceivedData[TRANSPORT_RECEIVE_SIZE] = {};
    size_t ReceivedDataLength = 0;
    int8_t Prefix = 0;
    bool ExternalSocket = false;
    TransportHooks Hooks;
    // Datagrams of the own socket: read in batches, sent in batches.
    std::unique_ptr<winsock::DatagramReceiveRing> ReceiveRing;
    std::unique_ptr<TransportSendQueue> SendQueue;
    uint32_t ServiceTime = 0;
    uint8_t PrefixByte = 0;
    uint8_t HeaderData[TRANSPORT_HEADER_SIZE] = {};
    // Half-open connections (a connect accepted, its verify-connect not yet
    // acknowledged) cost a slot and nothing to whoever sends the connect: a
    // flood of them from one machine would shut everyone else out. At most
    // HalfOpenPerAddress of them per source address and HalfOpenLimit in all
    // (0: no limit); the connects refused by either are counted, with the
    // address of the last one, for the owner to report.
    uint32_t HalfOpenPerAddress = 0;
    uint32_t HalfOpenLimit = 0;
    uint32_t RefusedConnects = 0;
    TransportAddress LastRefusedAddress;

    // Address: the port to bind (null: an ephemeral port). With
    // ExternalSocket set the host also runs when its socket cannot be made.
    // Destroy closes the socket the host holds, whichever way it was made.
    static TransportHost* Create(const TransportAddress* Address, size_t PeerCount, uint32_t IncomingBandwidth,
                                 uint32_t OutgoingBandwidth, bool Broadcast, bool ExternalSocket, int8_t Prefix);
    static void Destroy(TransportHost* Host);
    // One connectionless query to 255.255.255.255 at Port through the host's
    // own socket; the packet (or none) is destroyed on every path.
    static int BroadcastQuery(TransportHost* Host, uint16_t Port, NetPacket* Packet);
    // A query reply to the source of the last datagram taken in.
    static int ReplyToSender(TransportHost* Host, NetPacket* Packet);

    TransportPeer* Connect(const TransportAddress& Address, size_t ChannelCount, uint32_t Tag1, uint32_t Tag2);
    // Mode 0 unlocks, 0x80 locks one free slot; null when none is left.
    TransportPeer* LockFreePeer(uint32_t Tag1, uint32_t Tag2, uint32_t Mode);
    size_t CountConnectedPeers() const;
    // 1 with an event, 0 without, -1 on error.
    int Service(TransportEvent* Event, uint32_t TimeoutMs, bool CheckTimeouts, uint32_t TimeoutLimitFactor);
    void Flush();
    void SetHooks(const TransportHooks& NewHooks) { Hooks = NewHooks; }
    // The bound port of the host's own socket (0 without one).
    uint16_t GetBoundPort() const;

    // --- Steps of the service (TransportHost.cpp and TransportDelivery.cpp).
    int DispatchIncomingCommands(TransportEvent* Event);
    int ReceiveIncomingCommands(TransportEvent* Event);
    int HandleIncomingCommands(TransportEvent* Event);
    int SendOutgoingCommands(TransportEvent* Event, bool CheckTimeouts, uint32_t TimeoutLimitFactor);
    // The pass itself; own-socket datagrams wait in SendQueue for its end.
    int QueueOutgoingCommands(TransportEvent* Event, bool CheckTimeouts, uint32_t TimeoutLimitFactor);
    void BandwidthThrottle();
};

// The socket layer (over the platform's sockets).
winsock::SOCKET TransportSocketCreate(const TransportAddress* Address, bool Broadcast);
int TransportSocketSend(winsock::SOCKET Socket, const TransportAddress& Address, const TransportBuffer* Buffers,
                        size_t Count);
// Through Ring when given: datagrams read from the socket in batches.
int TransportSocketReceive(winsock::SOCKET Socket, TransportAddress& Address, uint8_t* Buffer, size_t Size,
                           winsock::DatagramReceiveRing* Ring = nullptr);
// Condition bits: 2 receive, 1 send; on return the ready ones (0 on time-out).
inline constexpr uint32_t TRANSPORT_SOCKET_WAIT_SEND = 1;
inline constexpr uint32_t TRANSPORT_SOCKET_WAIT_RECEIVE = 2;
int TransportSocketWait(winsock::SOCKET Socket, uint32_t& Condition, uint32_t TimeoutMs);
void TransportSocketDestroy(winsock::SOCKET Socket);
