#pragma once
// The packet transport's wire format: a 12-byte protocol header (after an
// optional one-byte prefix), then up to 32 commands, each with a 12-byte
// command header and the fixed fields of its code. Every multi-byte integer
// is big-endian, except the header's challenge, an opaque value that the
// sender copies from its peer record and the receiver compares as stored
// (little-endian here, as the value is random).

#include <cstdint>

// Limits and defaults.
inline constexpr uint16_t TRANSPORT_PEER_ID_NONE = 0xFFFF;
inline constexpr uint32_t TRANSPORT_HEADER_SIZE = 12;
inline constexpr uint32_t TRANSPORT_COMMAND_HEADER_SIZE = 12;
// What a sender counts before the first command (prefix byte and header).
inline constexpr uint32_t TRANSPORT_COUNTED_HEADER_SIZE = 13;
inline constexpr uint32_t TRANSPORT_LARGEST_COMMAND_SIZE = 52;
inline constexpr uint32_t TRANSPORT_HOST_MTU = 1021;
inline constexpr uint32_t TRANSPORT_MINIMUM_MTU = 576;
inline constexpr uint32_t TRANSPORT_MAXIMUM_MTU = 1021;
// A receiver reads at most this many bytes of a datagram.
inline constexpr uint32_t TRANSPORT_RECEIVE_SIZE = 1021;
inline constexpr uint32_t TRANSPORT_MINIMUM_WINDOW_SIZE = 4096;
inline constexpr uint32_t TRANSPORT_MAXIMUM_WINDOW_SIZE = 32768;
inline constexpr uint32_t TRANSPORT_MINIMUM_CHANNEL_COUNT = 1;
inline constexpr uint32_t TRANSPORT_MAXIMUM_CHANNEL_COUNT = 255;
inline constexpr uint32_t TRANSPORT_COMMANDS_PER_DATAGRAM = 32;
inline constexpr uint32_t TRANSPORT_BUFFERS_PER_DATAGRAM = 65;
// When nobody checks time-outs a lost command is resent at doubling
// intervals, but never more than this far apart: a few losses in a row must
// not stall the connection for minutes (or let the interval wrap to zero).
inline constexpr uint32_t TRANSPORT_MAXIMUM_RESEND_INTERVAL_MS = 2000;
inline constexpr uint8_t TRANSPORT_CONNECTION_CHANNEL = 0xFF;
// A reassembled packet is never larger than this: fragment series that
// announce more are refused.
inline constexpr uint32_t TRANSPORT_MAXIMUM_PACKET_SIZE = 1024 * 1024;

enum ETransportCommand : uint8_t
{
    TRANSPORT_COMMAND_NONE = 0,
    TRANSPORT_COMMAND_ACKNOWLEDGE = 1,
    TRANSPORT_COMMAND_CONNECT = 2,
    TRANSPORT_COMMAND_VERIFY_CONNECT = 3,
    TRANSPORT_COMMAND_DISCONNECT = 4,
    TRANSPORT_COMMAND_PING = 5,
    TRANSPORT_COMMAND_SEND_RELIABLE = 6,
    TRANSPORT_COMMAND_SEND_UNRELIABLE = 7,
    TRANSPORT_COMMAND_SEND_FRAGMENT = 8,
    TRANSPORT_COMMAND_BANDWIDTH_LIMIT = 9,
    TRANSPORT_COMMAND_THROTTLE_CONFIGURE = 10,
    TRANSPORT_COMMAND_SEND_UNSEQUENCED = 11,
    TRANSPORT_COMMAND_QUERY = 12,
    TRANSPORT_COMMAND_QUERY_REPLY = 13,
    TRANSPORT_COMMAND_COUNT = 14,
};

inline constexpr uint8_t TRANSPORT_COMMAND_FLAG_ACKNOWLEDGE = 0x01;
inline constexpr uint8_t TRANSPORT_COMMAND_FLAG_UNSEQUENCED = 0x02;

struct TransportProtocolHeader
{
    uint16_t PeerID = TRANSPORT_PEER_ID_NONE;
    uint8_t Flags = 0;
    uint8_t CommandCount = 0;
    uint32_t SentTime = 0;
    uint32_t Challenge = 0;
};

struct TransportCommandHeader
{
    uint8_t Command = TRANSPORT_COMMAND_NONE;
    uint8_t ChannelID = 0;
    uint8_t Flags = 0;
    uint8_t Reserved = 0;
    uint32_t CommandLength = 0;
    uint32_t ReliableSequenceNumber = 0;
};

// A command's header and fixed fields, in host order.
struct TransportCommand
{
    TransportCommandHeader Header;
    struct AcknowledgeFields
    {
        uint32_t ReceivedReliableSequenceNumber;
        uint32_t ReceivedSentTime;
    };
    struct ConnectFields
    {
        uint16_t OutgoingPeerID;
        uint16_t MTU;
        uint32_t WindowSize;
        uint32_t ChannelCount;
        uint32_t IncomingBandwidth;
        uint32_t OutgoingBandwidth;
        uint32_t SlotTag1;
        uint32_t SlotTag2;
        uint32_t ThrottleInterval;
        uint32_t ThrottleAcceleration;
        uint32_t ThrottleDeceleration;
    };
    struct FragmentFields
    {
        uint32_t StartSequenceNumber;
        uint32_t FragmentCount;
        uint32_t FragmentNumber;
        uint32_t TotalLength;
        uint32_t FragmentOffset;
    };
    struct BandwidthFields
    {
        uint32_t IncomingBandwidth;
        uint32_t OutgoingBandwidth;
    };
    struct ThrottleFields
    {
        uint32_t Interval;
        uint32_t Acceleration;
        uint32_t Deceleration;
    };
    union
    {
        AcknowledgeFields Acknowledge;
        ConnectFields Connect; // connect and verify-connect
        uint32_t UnreliableSequenceNumber;
        uint32_t UnsequencedGroup;
        FragmentFields Fragment;
        BandwidthFields BandwidthLimit;
        ThrottleFields ThrottleConfigure;
    };

    TransportCommand() : Connect{} {}
};

// Bytes of a command's header and fixed fields; 0 for an unknown code.
uint32_t TransportCommandSize(uint8_t Command);

// Writes the header and fixed fields (TransportCommandSize bytes). The
// command length written is the header's.
void TransportEncodeCommand(const TransportCommand& Command, uint8_t* Out);
// Reads a command header (12 bytes must be there).
void TransportDecodeCommandHeader(const uint8_t* In, TransportCommandHeader& Out);
// Reads the fixed fields of the command whose header is in Out (its fixed
// size must be there).
void TransportDecodeCommandFields(const uint8_t* In, TransportCommand& Out);

void TransportEncodeHeader(const TransportProtocolHeader& Header, uint8_t Out[TRANSPORT_HEADER_SIZE]);
void TransportDecodeHeader(const uint8_t In[TRANSPORT_HEADER_SIZE], TransportProtocolHeader& Out);

inline void TransportWrite16(uint8_t* Out, uint16_t Value)
{
    Out[0] = uint8_t(Value >> 8);
    Out[1] = uint8_t(Value);
}
inline void TransportWrite32(uint8_t* Out, uint32_t Value)
{
    Out[0] = uint8_t(Value >> 24);
    Out[1] = uint8_t(Value >> 16);
    Out[2] = uint8_t(Value >> 8);
    Out[3] = uint8_t(Value);
}
inline uint16_t TransportRead16(const uint8_t* In)
{
    return uint16_t(In[0] << 8 | In[1]);
}
inline uint32_t TransportRead32(const uint8_t* In)
{
    return uint32_t(In[0]) << 24 | uint32_t(In[1]) << 16 | uint32_t(In[2]) << 8 | In[3];
}
