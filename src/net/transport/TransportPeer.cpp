// Transport peers: reset, sending packets (split into fragments when they
// do not fit a datagram), pings and disconnects.

#include "net/transport/TransportHost.h"

#include <cstring>

// Replaces the channel array with Count fresh channels, whose sequence numbers start at 0 and
// whose lists are empty. Deleting the old array does not release commands still linked in its
// incoming lists, since TransportList has no destructor, so those lists have to be emptied first.
// ChannelCount must change together with the array: Send relies on it as the bound for indexing.
void TransportPeer::SetupChannels(size_t Count)
{
    delete[] Channels;
    Channels = new TransportChannel[Count];
    ChannelCount = Count;
}

// Returns the slot to its unused state without telling the remote. Host, IncomingPeerID, the
// caller's Data and the channel array pointer are not assigned here.
void TransportPeer::Reset(bool ClearTags)
{
    OutgoingPeerID = TRANSPORT_PEER_ID_NONE;
    Challenge = 0;
    // With ClearTags false, the tags and a lock outlive the reset: a state of 0x80 becomes 0x81,
    // which IsFree still counts as free. A connected slot (0x08) simply becomes 0x01.
    if (ClearTags)
    {
        SlotTag1 = 0;
        SlotTag2 = 0;
        State = TRANSPORT_PEER_STATE_DISCONNECTED;
    }
    else
        State = TRANSPORT_PEER_STATE_DISCONNECTED | (State & TRANSPORT_PEER_STATE_LOCKED);
    Address = TransportAddress{};
    IncomingBandwidth = 0;
    OutgoingBandwidth = 0;
    IncomingBandwidthThrottleEpoch = 0;
    OutgoingBandwidthThrottleEpoch = 0;
    IncomingDataTotal = 0;
    OutgoingDataTotal = 0;
    LastSendTime = 0;
    LastReceiveTime = 0;
    NextTimeout = 0;
    PacketLossEpoch = 0;
    PacketsSent = 0;
    PacketsLost = 0;
    PacketLoss = 0;
    PacketLossVariance = 0;
    PacketThrottle = TRANSPORT_PEER_PACKET_THROTTLE_SCALE;
    PacketThrottleLimit = TRANSPORT_PEER_PACKET_THROTTLE_SCALE;
    PacketThrottleCounter = 0;
    PacketThrottleEpoch = 0;
    PacketThrottleAcceleration = TRANSPORT_PEER_PACKET_THROTTLE_ACCELERATION;
    PacketThrottleDeceleration = TRANSPORT_PEER_PACKET_THROTTLE_DECELERATION;
    PacketThrottleInterval = TRANSPORT_PEER_PACKET_THROTTLE_INTERVAL;
    LastRoundTripTime = TRANSPORT_PEER_DEFAULT_ROUND_TRIP_TIME;
    LowestRoundTripTime = TRANSPORT_PEER_DEFAULT_ROUND_TRIP_TIME;
    LastRoundTripTimeVariance = 0;
    HighestRoundTripTimeVariance = 0;
    RoundTripTime = TRANSPORT_PEER_DEFAULT_ROUND_TRIP_TIME;
    RoundTripTimeVariance = 0;
    HasRoundTripSample = false;
    // The averaging runs on this field, so it has to agree with RoundTripTime: 500 ms times 8
    // gives 4000 eighths.
    RoundTripTimeEighths = TRANSPORT_PEER_DEFAULT_ROUND_TRIP_TIME * TRANSPORT_PEER_ROUND_TRIP_FRACTION;
    RoundTripTimeVarianceEighths = 0;
    MTU = uint16_t(Host ? Host->MTU : TRANSPORT_HOST_MTU);
    ReliableDataInTransit = 0;
    OutgoingReliableSequenceNumber = 0;
    WindowSize = TRANSPORT_MAXIMUM_WINDOW_SIZE;
    IncomingUnsequencedGroup = 0;
    OutgoingUnsequencedGroup = 0;
    std::memset(UnsequencedWindow, 0, sizeof(UnsequencedWindow));
    ResetQueues();
}

int TransportPeer::Send(uint8_t ChannelID, NetPacket* Packet)
{
    if (!Packet || State != TRANSPORT_PEER_STATE_CONNECTED || ChannelID >= ChannelCount)
        return -1;
    TransportChannel& Channel = Channels[ChannelID];
    // The payload limit is worked out for the fragment command, whose fixed part is 32 bytes, and
    // the same limit decides whether an unfragmented packet fits.
    const uint32_t FragmentLength =
        MTU - TRANSPORT_COUNTED_HEADER_SIZE - TransportCommandSize(TRANSPORT_COMMAND_SEND_FRAGMENT);

    if (Packet->DataLength > FragmentLength)
    {
        // Refused before the flags are altered, so the caller gets an oversized packet back
        // unchanged.
        if (Packet->DataLength > TRANSPORT_MAXIMUM_PACKET_SIZE)
            return -1;
        // Rounds up: 2500 bytes at 1000 per fragment give (2500 + 999) / 1000 = 3, sent as 1000,
        // 1000 and 500 bytes at offsets 0, 1000 and 2000.
        const uint32_t FragmentCount = (Packet->DataLength + FragmentLength - 1) / FragmentLength;
        // Read once before anything is queued, so all fragments of the packet name the same start
        // number.
        const uint32_t StartSequenceNumber = Channel.OutgoingReliableSequenceNumber + 1;
        // A packet that needs splitting turns reliable whatever the caller asked for, because one
        // lost fragment would make the rest useless. This changes the caller's own packet.
        Packet->Flags |= NET_PACKET_FLAG_RELIABLE;
        Packet->Flags &= ~NET_PACKET_FLAG_UNSEQUENCED;
        for (uint32_t Number = 0, Offset = 0; Offset < Packet->DataLength; ++Number, Offset += FragmentLength)
        {
            const uint32_t Length =
                Packet->DataLength - Offset < FragmentLength ? Packet->DataLength - Offset : FragmentLength;
            TransportCommand Command;
            Command.Header.Command = TRANSPORT_COMMAND_SEND_FRAGMENT;
            Command.Header.ChannelID = ChannelID;
            Command.Header.Flags = TRANSPORT_COMMAND_FLAG_ACKNOWLEDGE;
            Command.Header.CommandLength = TransportCommandSize(TRANSPORT_COMMAND_SEND_FRAGMENT);
            Command.Fragment.StartSequenceNumber = StartSequenceNumber;
            Command.Fragment.FragmentCount = FragmentCount;
            Command.Fragment.FragmentNumber = Number;
            Command.Fragment.TotalLength = Packet->DataLength;
            Command.Fragment.FragmentOffset = Offset;
            // Each command points at the same packet with its own offset and length; no data is
            // copied in this loop.
            QueueOutgoingCommand(Command, Packet, Offset, uint16_t(Length));
        }
        return 0;
    }

    TransportCommand Command;
    Command.Header.ChannelID = ChannelID;
    // Reliable wins when both flags are set. An empty packet also takes this path and goes out as
    // a command with no data.
    if (Packet->Flags & NET_PACKET_FLAG_RELIABLE)
    {
        Command.Header.Command = TRANSPORT_COMMAND_SEND_RELIABLE;
        Command.Header.Flags = TRANSPORT_COMMAND_FLAG_ACKNOWLEDGE;
    }
    else if (Packet->Flags & NET_PACKET_FLAG_UNSEQUENCED)
    {
        Command.Header.Command = TRANSPORT_COMMAND_SEND_UNSEQUENCED;
        Command.Header.Flags = TRANSPORT_COMMAND_FLAG_UNSEQUENCED;
        // Only the next group number is written here; this method does not advance the peer's
        // counter itself.
        Command.UnsequencedGroup = OutgoingUnsequencedGroup + 1;
    }
    else
    {
        Command.Header.Command = TRANSPORT_COMMAND_SEND_UNRELIABLE;
        Command.UnreliableSequenceNumber = Channel.OutgoingUnreliableSequenceNumber + 1;
    }
    Command.Header.CommandLength = TransportCommandSize(Command.Header.Command);
    QueueOutgoingCommand(Command, Packet, 0, uint16_t(Packet->DataLength));
    return 0;
}

// Queues an empty command that asks for an acknowledgement, and does nothing unless the peer is
// fully connected. It goes on the connection channel, so it needs none of the caller's channels.
void TransportPeer::Ping()
{
    if (State != TRANSPORT_PEER_STATE_CONNECTED)
        return;
    TransportCommand Command;
    Command.Header.Command = TRANSPORT_COMMAND_PING;
    Command.Header.ChannelID = TRANSPORT_CONNECTION_CHANNEL;
    Command.Header.Flags = TRANSPORT_COMMAND_FLAG_ACKNOWLEDGE;
    Command.Header.CommandLength = TransportCommandSize(TRANSPORT_COMMAND_PING);
    QueueOutgoingCommand(Command, nullptr, 0, 0);
}

void TransportPeer::Disconnect()
{
    if (IsFree())
        return;
    // A zombie is only reset; no disconnect command is sent for it.
    if (State == TRANSPORT_PEER_STATE_ZOMBIE)
    {
        Reset(false);
        return;
    }
    // Drops what was waiting, so that old traffic does not go out ahead of the disconnect.
    ResetQueues();
    TransportCommand Command;
    Command.Header.Command = TRANSPORT_COMMAND_DISCONNECT;
    Command.Header.ChannelID = TRANSPORT_CONNECTION_CHANNEL;
    Command.Header.Flags = TRANSPORT_COMMAND_FLAG_UNSEQUENCED;
    Command.Header.CommandLength = TransportCommandSize(TRANSPORT_COMMAND_DISCONNECT);
    QueueOutgoingCommand(Command, nullptr, 0, 0);
    // Has to run before Reset, which clears the address, the remote's peer ID and the queue
    // holding the command. The command does not ask for an acknowledgement, as the slot is given
    // up at once and could not wait for one.
    Host->Flush();
    Reset(false);
}
