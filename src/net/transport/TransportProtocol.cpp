/*
 * Converts the datagram header and the commands between their structs and the bytes on the wire. A
 * sender takes a command's fixed size from the table and encodes it; a receiver decodes the
 * datagram header, then for each command its header and after that its fields, which depend on the
 * command code just read. Every encoder has a decoder that must use the same offsets and widths,
 * so a layout change has to be made in both and in the size table. The functions keep no state and
 * check no buffer lengths: callers must provide enough bytes.
 */
#include "net/transport/TransportProtocol.h"

// Gives the fixed part of a command, its header included but not the packet data behind it. The
// table is indexed by command code, so its order must follow the codes. Code 0 and codes beyond
// the table give 0, which no real command has, so a caller can use it to recognise an invalid
// code.
uint32_t TransportCommandSize(uint8_t Command)
{
    static constexpr uint32_t Sizes[TRANSPORT_COMMAND_COUNT] = {0, 20, 52, 52, 12, 12, 12, 16, 32, 20, 24, 16, 12, 12};
    return Command < TRANSPORT_COMMAND_COUNT ? Sizes[Command] : 0;
}

// Fills 12 bytes: peer ID in 0 and 1, flags in 2, command count in 3, sent time in 4 to 7 and the
// challenge in 8 to 11.
void TransportEncodeHeader(const TransportProtocolHeader& Header, uint8_t Out[TRANSPORT_HEADER_SIZE])
{
    TransportWrite16(Out, Header.PeerID);
    Out[2] = Header.Flags;
    Out[3] = Header.CommandCount;
    TransportWrite32(Out + 4, Header.SentTime);
    // The challenge is opaque: stored as it was made.
    Out[8] = uint8_t(Header.Challenge);
    // Explicit shifts put the low byte first on any machine: 0x11223344 is stored as 44 33 22 11.
    Out[9] = uint8_t(Header.Challenge >> 8);
    Out[10] = uint8_t(Header.Challenge >> 16);
    Out[11] = uint8_t(Header.Challenge >> 24);
}

// Needs 12 readable bytes and takes the values as they come, without judging them.
void TransportDecodeHeader(const uint8_t In[TRANSPORT_HEADER_SIZE], TransportProtocolHeader& Out)
{
    Out.PeerID = TransportRead16(In);
    Out.Flags = In[2];
    Out.CommandCount = In[3];
    Out.SentTime = TransportRead32(In + 4);
    // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would be
    // shifted into the sign bit.
    Out.Challenge = uint32_t(In[8]) | uint32_t(In[9]) << 8 | uint32_t(In[10]) << 16 | uint32_t(In[11]) << 24;
}

// Out needs room for the size the table gives for this command. CommandLength is written as the
// caller set it, not worked out here.
void TransportEncodeCommand(const TransportCommand& Command, uint8_t* Out)
{
    const TransportCommandHeader& Header = Command.Header;
    Out[0] = Header.Command;
    Out[1] = Header.ChannelID;
    Out[2] = Header.Flags;
    Out[3] = Header.Reserved;
    TransportWrite32(Out + 4, Header.CommandLength);
    TransportWrite32(Out + 8, Header.ReliableSequenceNumber);
    uint8_t* Fields = Out + TRANSPORT_COMMAND_HEADER_SIZE;
    // The code selects the fields that follow the 12 header bytes. Ping, disconnect and reliable
    // sends have no case because the header already carries all they need.
    switch (Header.Command)
    {
    case TRANSPORT_COMMAND_ACKNOWLEDGE:
        TransportWrite32(Fields, Command.Acknowledge.ReceivedReliableSequenceNumber);
        TransportWrite32(Fields + 4, Command.Acknowledge.ReceivedSentTime);
        break;
    case TRANSPORT_COMMAND_CONNECT:
    // Both halves of the connection handshake share one layout: two 16-bit and nine 32-bit values,
    // 40 bytes, which with the header make the 52 in the size table.
    case TRANSPORT_COMMAND_VERIFY_CONNECT:
    {
        const TransportCommand::ConnectFields& C = Command.Connect;
        TransportWrite16(Fields, C.OutgoingPeerID);
        TransportWrite16(Fields + 2, C.MTU);
        TransportWrite32(Fields + 4, C.WindowSize);
        TransportWrite32(Fields + 8, C.ChannelCount);
        TransportWrite32(Fields + 12, C.IncomingBandwidth);
        TransportWrite32(Fields + 16, C.OutgoingBandwidth);
        TransportWrite32(Fields + 20, C.SlotTag1);
        TransportWrite32(Fields + 24, C.SlotTag2);
        TransportWrite32(Fields + 28, C.ThrottleInterval);
        TransportWrite32(Fields + 32, C.ThrottleAcceleration);
        TransportWrite32(Fields + 36, C.ThrottleDeceleration);
        break;
    }
    case TRANSPORT_COMMAND_SEND_UNRELIABLE: TransportWrite32(Fields, Command.UnreliableSequenceNumber); break;
    case TRANSPORT_COMMAND_SEND_UNSEQUENCED: TransportWrite32(Fields, Command.UnsequencedGroup); break;
    // Five 32-bit values bring the command to 32 bytes, the amount TransportPeer::Send sets aside
    // when it works out how much data fits in a fragment.
    case TRANSPORT_COMMAND_SEND_FRAGMENT:
        TransportWrite32(Fields, Command.Fragment.StartSequenceNumber);
        TransportWrite32(Fields + 4, Command.Fragment.FragmentCount);
        TransportWrite32(Fields + 8, Command.Fragment.FragmentNumber);
        TransportWrite32(Fields + 12, Command.Fragment.TotalLength);
        TransportWrite32(Fields + 16, Command.Fragment.FragmentOffset);
        break;
    case TRANSPORT_COMMAND_BANDWIDTH_LIMIT:
        TransportWrite32(Fields, Command.BandwidthLimit.IncomingBandwidth);
        TransportWrite32(Fields + 4, Command.BandwidthLimit.OutgoingBandwidth);
        break;
    case TRANSPORT_COMMAND_THROTTLE_CONFIGURE:
        TransportWrite32(Fields, Command.ThrottleConfigure.Interval);
        TransportWrite32(Fields + 4, Command.ThrottleConfigure.Acceleration);
        TransportWrite32(Fields + 8, Command.ThrottleConfigure.Deceleration);
        break;
    default: break;
    }
}

// Separate from the fields so that a receiver can look at the code and length, and make sure
// enough bytes are left, before reading further. Needs 12 readable bytes.
void TransportDecodeCommandHeader(const uint8_t* In, TransportCommandHeader& Out)
{
    Out.Command = In[0];
    Out.ChannelID = In[1];
    Out.Flags = In[2];
    Out.Reserved = In[3];
    Out.CommandLength = TransportRead32(In + 4);
    Out.ReliableSequenceNumber = TransportRead32(In + 8);
}

// In points at the start of the command, not at its fields, and Out.Header must already be decoded
// since its code picks the case. A fragment, for example, is read up to byte 32.
void TransportDecodeCommandFields(const uint8_t* In, TransportCommand& Out)
{
    const uint8_t* Fields = In + TRANSPORT_COMMAND_HEADER_SIZE;
    switch (Out.Header.Command)
    {
    case TRANSPORT_COMMAND_ACKNOWLEDGE:
        Out.Acknowledge.ReceivedReliableSequenceNumber = TransportRead32(Fields);
        Out.Acknowledge.ReceivedSentTime = TransportRead32(Fields + 4);
        break;
    case TRANSPORT_COMMAND_CONNECT:
    case TRANSPORT_COMMAND_VERIFY_CONNECT:
    {
        TransportCommand::ConnectFields& C = Out.Connect;
        C.OutgoingPeerID = TransportRead16(Fields);
        C.MTU = TransportRead16(Fields + 2);
        C.WindowSize = TransportRead32(Fields + 4);
        C.ChannelCount = TransportRead32(Fields + 8);
        C.IncomingBandwidth = TransportRead32(Fields + 12);
        C.OutgoingBandwidth = TransportRead32(Fields + 16);
        C.SlotTag1 = TransportRead32(Fields + 20);
        C.SlotTag2 = TransportRead32(Fields + 24);
        C.ThrottleInterval = TransportRead32(Fields + 28);
        C.ThrottleAcceleration = TransportRead32(Fields + 32);
        C.ThrottleDeceleration = TransportRead32(Fields + 36);
        break;
    }
    case TRANSPORT_COMMAND_SEND_UNRELIABLE: Out.UnreliableSequenceNumber = TransportRead32(Fields); break;
    case TRANSPORT_COMMAND_SEND_UNSEQUENCED: Out.UnsequencedGroup = TransportRead32(Fields); break;
    // The values are copied independently; whether number, count, offset and total length fit
    // together is not checked at this point.
    case TRANSPORT_COMMAND_SEND_FRAGMENT:
        Out.Fragment.StartSequenceNumber = TransportRead32(Fields);
        Out.Fragment.FragmentCount = TransportRead32(Fields + 4);
        Out.Fragment.FragmentNumber = TransportRead32(Fields + 8);
        Out.Fragment.TotalLength = TransportRead32(Fields + 12);
        Out.Fragment.FragmentOffset = TransportRead32(Fields + 16);
        break;
    case TRANSPORT_COMMAND_BANDWIDTH_LIMIT:
        Out.BandwidthLimit.IncomingBandwidth = TransportRead32(Fields);
        Out.BandwidthLimit.OutgoingBandwidth = TransportRead32(Fields + 4);
        break;
    case TRANSPORT_COMMAND_THROTTLE_CONFIGURE:
        Out.ThrottleConfigure.Interval = TransportRead32(Fields);
        Out.ThrottleConfigure.Acceleration = TransportRead32(Fields + 4);
        Out.ThrottleConfigure.Deceleration = TransportRead32(Fields + 8);
        break;
    // For a command without fields, or an unknown code, Out keeps whatever it held beyond the
    // header.
    default: break;
    }
}
