// The transport's delivery engine: numbering and queueing commands,
// assembling one datagram per peer, acknowledgements, resends and
// time-outs, round-trip and loss statistics, the packet throttle and
// bandwidth limits, and the ordering, reassembly and delivery of received
// data commands.

#include "net/transport/TransportHost.h"
#include "net/transport/TransportSendQueue.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace
{
// Allocates raw memory with TransportAllocate and value-initializes a T in it, so fields without
// an initializer of their own start at zero. Such a record has to go back through FreeRecord;
// plain delete would hand the memory to the wrong allocator.
template <class T>
T* NewRecord()
{
    return new (TransportAllocate(sizeof(T))) T();
}

// Counterpart of NewRecord. The list node sits inside the record, so a linked record must be taken
// off its list before it comes here.
template <class T>
void FreeRecord(T* Record)
{
    Record->~T();
    TransportRelease(Record);
}

// Drops one reference and destroys the packet when the last one goes. Several commands may share a
// packet, as the fragments of one message do, so holders release it here and don't destroy it
// directly. Null is accepted for commands without data.
void ReleasePacket(NetPacket* Packet)
{
    if (Packet && --Packet->ReferenceCount == 0)
        NetPacket::Destroy(Packet);
}

// Empties a list of outgoing commands and gives back their packet references. It leaves
// ReliableDataInTransit as it is, unlike RemoveSentReliableCommand.
void FreeOutgoingList(TransportList& List)
{
    while (!List.IsEmpty())
    {
        TransportOutgoingCommand* Command =
            TransportListEntry<TransportOutgoingCommand>(TransportList::Remove(List.Front()));
        ReleasePacket(Command->Packet);
        FreeRecord(Command);
    }
}

// Number of 32-bit words needed for one bit per fragment, rounded up: 32 fragments take (32 + 31)
// / 32 = 1 word, 33 take 64 / 32 = 2.
uint32_t FragmentWords(uint32_t Count)
{
    return (Count + 31) / 32;
}
} // namespace

// ---------------------------------------------------------------------------
// Outgoing.

TransportOutgoingCommand* TransportPeer::QueueOutgoingCommand(const TransportCommand& Command, NetPacket* Packet,
                                                              uint32_t Offset, uint16_t Length)
{
    // Gives the command its sequence numbers, copies it into a record and appends it to one of the
    // two outgoing queues; nothing is sent until SendOutgoingCommands runs. The caller must have
    // set CommandLength and a channel that exists, as neither is checked here.
    TransportOutgoingCommand* Outgoing = NewRecord<TransportOutgoingCommand>();
    // Counted once, when queued, so resends add nothing. BandwidthThrottle compares this total
    // with the bandwidth and then zeroes it.
    OutgoingDataTotal += Command.Header.CommandLength + Length;

    const uint8_t ChannelID = Command.Header.ChannelID;
    // The connection channel has no entry in Channels; its counter lives on the peer, so this case
    // must be tested before Channels is indexed.
    if (ChannelID == TRANSPORT_CONNECTION_CHANNEL)
    {
        ++OutgoingReliableSequenceNumber;
        Outgoing->ReliableSequenceNumber = OutgoingReliableSequenceNumber;
        Outgoing->UnreliableSequenceNumber = 0;
    }
    else if (Command.Header.Flags & TRANSPORT_COMMAND_FLAG_ACKNOWLEDGE)
    {
        TransportChannel& Channel = Channels[ChannelID];
        // The counter goes up before it is used, so it holds the last number given out. The
        // receiving side likewise waits for its last delivered number plus one.
        ++Channel.OutgoingReliableSequenceNumber;
        Outgoing->ReliableSequenceNumber = Channel.OutgoingReliableSequenceNumber;
        Outgoing->UnreliableSequenceNumber = 0;
    }
    else if (Command.Header.Flags & TRANSPORT_COMMAND_FLAG_UNSEQUENCED)
    {
        // Unsequenced commands advance only the group counter. Both sequence numbers stay 0, since
        // nothing orders them against other traffic.
        ++OutgoingUnsequencedGroup;
        Outgoing->ReliableSequenceNumber = 0;
        Outgoing->UnreliableSequenceNumber = 0;
    }
    else
    {
        // An unreliable command carries the channel's current reliable number without advancing
        // it, which lets the receiver hold it until that reliable command has been delivered. With
        // the counters at 5 and 2, it gets reliable 5 and unreliable 3.
        TransportChannel& Channel = Channels[ChannelID];
        ++Channel.OutgoingUnreliableSequenceNumber;
        Outgoing->ReliableSequenceNumber = Channel.OutgoingReliableSequenceNumber;
        Outgoing->UnreliableSequenceNumber = Channel.OutgoingUnreliableSequenceNumber;
    }
    Outgoing->SentTime = 0;
    // Zero marks a command that has not been sent yet; SendReliableCommands then works out the
    // first time-out and its limit. A resend finds a nonzero value and keeps it.
    Outgoing->RoundTripTimeout = 0;
    Outgoing->RoundTripTimeoutLimit = 0;
    Outgoing->FragmentOffset = Offset;
    Outgoing->FragmentLength = Length;
    Outgoing->Packet = Packet;
    Outgoing->Command = Command;
    // The number is fixed in the stored command here, so a resend goes out under the same number
    // and the receiver can recognize a duplicate.
    Outgoing->Command.Header.ReliableSequenceNumber = Outgoing->ReliableSequenceNumber;
    // Each queued command holds its own reference, which keeps the data alive until the command is
    // acknowledged, sent unreliably or thrown away.
    if (Packet)
        ++Packet->ReferenceCount;

    // The acknowledge flag alone picks the queue, whatever the channel.
    TransportList& List = (Command.Header.Flags & TRANSPORT_COMMAND_FLAG_ACKNOWLEDGE) ? OutgoingReliableCommands
                                                                                      : OutgoingUnreliableCommands;
    TransportList::Insert(List.End(), &Outgoing->Link);
    return Outgoing;
}

TransportAcknowledgement* TransportPeer::QueueAcknowledgement(const TransportCommand& Command, uint32_t SentTime)
{
    // Stores a copy of the received command and the sender's time until SendAcknowledgements
    // echoes the number, channel and time back.
    TransportAcknowledgement* Acknowledgement = NewRecord<TransportAcknowledgement>();
    OutgoingDataTotal += TransportCommandSize(TRANSPORT_COMMAND_ACKNOWLEDGE);
    Acknowledgement->SentTime = SentTime;
    Acknowledgement->Command = Command;
    TransportList::Insert(Acknowledgements.End(), &Acknowledgement->Link);
    return Acknowledgement;
}

// Takes a command off the sent list and returns its command code, or TRANSPORT_COMMAND_NONE when
// the list holds no match, as for a second acknowledgement of the same command. A command that
// CheckTimeouts moved back to the outgoing queue is not found here either.
uint8_t TransportPeer::RemoveSentReliableCommand(uint32_t ReliableSequenceNumber, uint8_t ChannelID)
{
    TransportOutgoingCommand* Found = nullptr;
    for (TransportListNode* Node = SentReliableCommands.Begin(); Node != SentReliableCommands.End(); Node = Node->Next)
    {
        TransportOutgoingCommand* Command = TransportListEntry<TransportOutgoingCommand>(Node);
        // Channels number their commands independently, so the number alone would not identify
        // one.
        if (Command->ReliableSequenceNumber == ReliableSequenceNumber && Command->Command.Header.ChannelID == ChannelID)
        {
            Found = Command;
            break;
        }
    }
    if (!Found)
        return TRANSPORT_COMMAND_NONE;
    // Read before the record is freed below.
    const uint8_t Code = Found->Command.Header.Command;
    TransportList::Remove(&Found->Link);
    if (Found->Packet)
    {
        // Opens the send window again by the size of this piece; SendReliableCommands stops when
        // the window is full.
        ReliableDataInTransit -= Found->FragmentLength;
        ReleasePacket(Found->Packet);
    }
    FreeRecord(Found);
    // NextTimeout follows the front of the sent list, which may just have changed. With an empty
    // list the old value can stay: it is looked at only while the list has entries, and the next
    // send into an empty list sets it anew.
    if (!SentReliableCommands.IsEmpty())
    {
        const TransportOutgoingCommand* First =
            TransportListEntry<TransportOutgoingCommand>(SentReliableCommands.Front());
        NextTimeout = First->SentTime + First->RoundTripTimeout;
    }
    return Code;
}

// Adjusts how many unreliable packets are let through, returning 1 when it loosened, -1 when it
// tightened and 0 otherwise. With a last round trip of 100 and a variance of 10, a sample of 90
// loosens, 115 changes nothing and 121 tightens, being above 100 + 2 * 10.
int TransportPeer::Throttle(uint32_t RoundTripSample)
{
    // The variance is as large as the round trip itself, so comparing samples says little; the
    // throttle simply opens up to its limit.
    if (LastRoundTripTime <= LastRoundTripTimeVariance)
    {
        PacketThrottle = PacketThrottleLimit;
        return 0;
    }
    if (RoundTripSample < LastRoundTripTime)
    {
        PacketThrottle += PacketThrottleAcceleration;
        // The limit is the ceiling that BandwidthThrottle sets for this peer.
        if (PacketThrottle > PacketThrottleLimit)
            PacketThrottle = PacketThrottleLimit;
        return 1;
    }
    if (RoundTripSample > LastRoundTripTime + 2 * LastRoundTripTimeVariance)
    {
        // The comparison keeps the unsigned value from wrapping below zero into a wide-open
        // throttle.
        PacketThrottle = PacketThrottle > PacketThrottleDeceleration ? PacketThrottle - PacketThrottleDeceleration : 0;
        return -1;
    }
    return 0;
}

// Smooths the round-trip time and its variance, from which SendReliableCommands derives the first
// resend time-out. Both are kept in fractions of a millisecond: in whole milliseconds, an eighth
// of any difference below 8 would truncate to 0 and the estimate would stop following.
void TransportPeer::UpdateRoundTripTime(uint32_t RoundTripSample)
{
    constexpr uint32_t Fraction = TRANSPORT_PEER_ROUND_TRIP_FRACTION;
    uint32_t& Estimate = RoundTripTimeEighths;
    uint32_t& Variance = RoundTripTimeVarianceEighths;
    if (!HasRoundTripSample)
    {
        // Averaging a fast link's samples into the 500 ms default takes
        // dozens of exchanges, while the variance the gap builds up keeps the
        // resend time-out near a second: a lost packet then stalls the link
        // for that long. The first sample is taken as it is instead (at least
        // 1 ms, with half of it as variance).
        const uint32_t First = std::max<uint32_t>(RoundTripSample, 1);
        // A first sample of 21 ms gives an estimate of 21 and a variance of 22 / 2 = 11, hence a
        // resend time-out of 21 + 4 * 11 = 65 ms.
        Estimate = First * Fraction;
        Variance = (First + 1) / 2 * Fraction;
        HasRoundTripSample = true;
    }
    else
    {
        // Samples beyond a minute are clamped so the products cannot wrap.
        const uint32_t Sample = std::min<uint32_t>(RoundTripSample, 60000) * Fraction;
        // The variance loses a quarter, then gains a quarter of the distance left after the
        // estimate has moved. In scaled units, estimate 800, variance 400 and sample 960 give
        // estimate 820 and variance 300 + 140 / 4 = 335. A nonzero variance can't decay to 0,
        // because below 4 the quarter truncates to nothing.
        Variance -= Variance / 4;
        if (Sample >= Estimate)
        {
            Estimate += (Sample - Estimate) / 8;
            Variance += (Sample - Estimate) / 4;
        }
        else
        {
            // Mirror of the case above; the separate branches keep the unsigned differences from
            // going negative.
            Estimate -= (Estimate - Sample) / 8;
            Variance += (Estimate - Sample) / 4;
        }
    }
    // The estimate to the nearest millisecond; the variance rounded up, as
    // the clock's millisecond steps are jitter of their own, so the resend
    // time-out stays at least 4 ms above the estimate.
    RoundTripTime = (Estimate + Fraction / 2) / Fraction;
    RoundTripTimeVariance = (Variance + Fraction - 1) / Fraction;
}

namespace
{
// The datagram being put together for one peer. It works in the host's own command and buffer
// arrays, so only one can be under construction at a time, and the buffers point at memory that
// must stay valid until the datagram has been handed over.
struct FDatagramWriter
{
    TransportHost& Host;
    TransportPeer& Peer;

    bool CommandRoom() const { return Host.CommandCount < TRANSPORT_COMMANDS_PER_DATAGRAM; }
    // Encodes a command into the next command slot as a buffer of Size bytes.
    void WriteCommand(const TransportCommand& Command, uint32_t Size)
    {
        // Callers check CommandRoom and the buffer count first; no bound is checked here. Size
        // covers only the command itself, and any packet data follows as a buffer of its own.
        uint8_t* Slot = Host.Commands[Host.CommandCount++];
        TransportEncodeCommand(Command, Slot);
        Host.Buffers[Host.BufferCount++] = TransportBuffer{Size, Slot};
        Host.PacketSize += Size;
    }
};

// Moves waiting acknowledgements into the datagram until slots, buffers or bytes run out; the rest
// wait for the peer's next datagram. An acknowledgement carries no data, so one free buffer is
// enough, while the data senders ask for two.
void SendAcknowledgements(FDatagramWriter& Writer)
{
    TransportHost& Host = Writer.Host;
    TransportPeer& Peer = Writer.Peer;
    const uint32_t Size = TransportCommandSize(TRANSPORT_COMMAND_ACKNOWLEDGE);
    while (!Peer.Acknowledgements.IsEmpty() && Writer.CommandRoom() &&
           Host.BufferCount < TRANSPORT_BUFFERS_PER_DATAGRAM && Peer.MTU - Host.PacketSize >= Size)
    {
        TransportAcknowledgement* Acknowledgement =
            TransportListEntry<TransportAcknowledgement>(TransportList::Remove(Peer.Acknowledgements.Front()));
        TransportCommand Command;
        Command.Header.Command = TRANSPORT_COMMAND_ACKNOWLEDGE;
        Command.Header.ChannelID = Acknowledgement->Command.Header.ChannelID;
        Command.Header.CommandLength = Size;
        // Acknowledgements are not themselves acknowledged or resent, so they take no number of
        // their own.
        Command.Header.ReliableSequenceNumber = 0;
        Command.Acknowledge.ReceivedReliableSequenceNumber = Acknowledgement->Command.Header.ReliableSequenceNumber;
        Command.Acknowledge.ReceivedSentTime = Acknowledgement->SentTime;
        Writer.WriteCommand(Command, Size);
        // Once the peer's disconnect has been answered there is nothing more to say. The datagram
        // under construction still leaves, and later passes of QueueOutgoingCommands skip zombies.
        if (Acknowledgement->Command.Header.Command == TRANSPORT_COMMAND_DISCONNECT)
            Peer.State = TRANSPORT_PEER_STATE_ZOMBIE;
        FreeRecord(Acknowledgement);
    }
}

// 1 when a time-out disconnected the peer (the event is set).
int CheckTimeouts(TransportHost& Host, TransportPeer& Peer, TransportEvent* Event, bool Check)
{
    // Walks the sent commands and puts each one whose time-out has run out back into the outgoing
    // queue, where SendReliableCommands picks it up for the same datagram.
    TransportListNode* Node = Peer.SentReliableCommands.Begin();
    while (Node != Peer.SentReliableCommands.End())
    {
        TransportOutgoingCommand* Command = TransportListEntry<TransportOutgoingCommand>(Node);
        // Advanced first, because the command may be moved to another list below.
        Node = Node->Next;
        if (TransportTimeDifference(Host.ServiceTime, Command->SentTime) < Command->RoundTripTimeout)
            continue;
        // The limit is a multiple of the first time-out. With a first time-out of 100 ms and a
        // factor of 4, the command waits 100, 200 and 400 ms, and the peer is dropped at the third
        // expiry, after 700 ms in all.
        if (Check && Command->RoundTripTimeout >= Command->RoundTripTimeoutLimit)
        {
            // The event is optional and is filled in before the reset, while the peer still has
            // its address. The peer is reset either way.
            if (Event)
            {
                Event->Type = TRANSPORT_EVENT_DISCONNECT;
                Event->Peer = &Peer;
                Event->Address = Peer.Address;
            }
            Peer.Reset(false);
            return 1;
        }
        // The piece counts as no longer in transit; sending it again adds it back. Without this
        // the window would shrink with each loss.
        if (Command->Packet)
            Peer.ReliableDataInTransit -= Command->FragmentLength;
        ++Peer.PacketsLost;
        // With time-outs checked the doubling runs into the limit and drops
        // the peer; without, the interval stops growing at the cap.
        if (Check)
            Command->RoundTripTimeout *= 2;
        else if (Command->RoundTripTimeout < TRANSPORT_MAXIMUM_RESEND_INTERVAL_MS)
            Command->RoundTripTimeout = std::min(Command->RoundTripTimeout * 2, TRANSPORT_MAXIMUM_RESEND_INTERVAL_MS);
        // Resends go ahead of commands that were never sent. Several expiring together end up in
        // reverse order, 5 and 6 as 6 and 5, which the receiver puts right by number.
        TransportList::Insert(Peer.OutgoingReliableCommands.Begin(), TransportList::Remove(&Command->Link));
        // True only when the command just moved was the front of the sent list; the deadline then
        // passes to the new front.
        if (Node == Peer.SentReliableCommands.Begin() && !Peer.SentReliableCommands.IsEmpty())
        {
            const TransportOutgoingCommand* First = TransportListEntry<TransportOutgoingCommand>(Node);
            Peer.NextTimeout = First->SentTime + First->RoundTripTimeout;
        }
    }
    return 0;
}

// Moves reliable commands from the outgoing queue into the datagram and onto the sent list, where
// they stay until acknowledged or timed out. Slots, buffers, the MTU and the peer's window each
// limit how many go.
void SendReliableCommands(FDatagramWriter& Writer, uint32_t TimeoutLimitFactor)
{
    // How far the datagram looks past pieces too large for the room left.
    constexpr uint32_t MaximumSkipped = 16;
    uint32_t Skipped = 0;
    TransportHost& Host = Writer.Host;
    TransportPeer& Peer = Writer.Peer;
    TransportListNode* Node = Peer.OutgoingReliableCommands.Begin();
    while (Node != Peer.OutgoingReliableCommands.End() && Writer.CommandRoom() &&
           Host.BufferCount + 1 < TRANSPORT_BUFFERS_PER_DATAGRAM)
    {
        TransportOutgoingCommand* Command = TransportListEntry<TransportOutgoingCommand>(Node);
        const uint32_t CommandSize = TransportCommandSize(Command->Command.Header.Command);
        // Unsigned, so PacketSize must not have passed the MTU. The size checks before each write
        // keep it so.
        const uint32_t Room = Peer.MTU - uint32_t(Host.PacketSize);
        if (Room < CommandSize)
            break;
        // The window limits unacknowledged data. With a window of 4000 and 3500 in transit, a
        // piece of 600 waits until an acknowledgement or a time-out makes room. Commands without
        // data aren't measured against it, but they wait too when they stand behind a piece that
        // is held back.
        if (Command->Packet && Peer.ReliableDataInTransit + Command->FragmentLength > Peer.WindowSize)
            break;
        Node = Node->Next;
        // A piece of data that does not fit the room left waits for the next
        // datagram while smaller ones behind it fill the room (the receiver
        // orders reliable commands by number, so a datagram may carry them
        // in any order).
        if (Command->Packet && uint16_t(Room) < uint16_t(CommandSize + Command->FragmentLength))
        {
            // Stops when not even one byte of data would fit, or at the sixteenth piece too large,
            // so a long queue isn't scanned for every datagram.
            if (Room <= CommandSize || ++Skipped == MaximumSkipped)
                break;
            continue;
        }

        // Only on the first send. A round trip of 50 with a variance of 10 gives 50 + 4 * 10 = 90
        // ms; resends keep the value that CheckTimeouts has raised.
        if (Command->RoundTripTimeout == 0)
        {
            Command->RoundTripTimeout = Peer.RoundTripTime + 4 * Peer.RoundTripTimeVariance;
            Command->RoundTripTimeoutLimit = TimeoutLimitFactor * Command->RoundTripTimeout;
        }
        // Must run before the insert below: it is the empty list that shows this command will be
        // the front, whose deadline NextTimeout holds.
        if (Peer.SentReliableCommands.IsEmpty())
            Peer.NextTimeout = Host.ServiceTime + Command->RoundTripTimeout;
        TransportList::Insert(Peer.SentReliableCommands.End(), TransportList::Remove(&Command->Link));
        Command->SentTime = Host.ServiceTime;

        // A copy, since only the length on the wire includes the data; the stored command stays as
        // queued for a possible resend.
        TransportCommand Wire = Command->Command;
        Wire.Header.CommandLength = CommandSize + Command->FragmentLength;
        Writer.WriteCommand(Wire, CommandSize);
        if (Command->Packet)
        {
            // Points into the packet without copying it. The command on the sent list still holds
            // its reference, so the memory outlives the send.
            Host.Buffers[Host.BufferCount++] =
                TransportBuffer{Command->FragmentLength, Command->Packet->Data() + Command->FragmentOffset};
            Host.PacketSize += Command->FragmentLength;
            Peer.ReliableDataInTransit += Command->FragmentLength;
        }
        // Counts reliable commands, resends included, not datagrams. It is the divisor for
        // PacketsLost in UpdatePacketLoss.
        ++Peer.PacketsSent;
    }
}

// Sends the unreliable queue in order, dropping some packets when the throttle is below full
// scale. Nothing here is resent.
void SendUnreliableCommands(FDatagramWriter& Writer)
{
    TransportHost& Host = Writer.Host;
    TransportPeer& Peer = Writer.Peer;
    TransportListNode* Node = Peer.OutgoingUnreliableCommands.Begin();
    while (Node != Peer.OutgoingUnreliableCommands.End() && Writer.CommandRoom() &&
           Host.BufferCount + 1 < TRANSPORT_BUFFERS_PER_DATAGRAM)
    {
        TransportOutgoingCommand* Command = TransportListEntry<TransportOutgoingCommand>(Node);
        const uint32_t CommandSize = TransportCommandSize(Command->Command.Header.Command);
        const uint32_t Room = Peer.MTU - uint32_t(Host.PacketSize);
        // A packet that does not fit ends the loop, so later ones never overtake it.
        if (Room < CommandSize || (Command->Packet && Room < CommandSize + Command->Packet->DataLength))
            break;
        Node = Node->Next;

        if (Command->Packet)
        {
            // The counter steps round the scale and a packet goes only while the counter is at or
            // below the throttle, which spreads the drops out. If the step were 7, the scale 32
            // and the throttle 16, counters 7 and 14 would send, 21 and 28 drop, and 3 send again.
            // At full scale nothing is dropped, as the counter stays below the scale.
            Peer.PacketThrottleCounter = (Peer.PacketThrottleCounter + TRANSPORT_PEER_PACKET_THROTTLE_COUNTER) %
                                         TRANSPORT_PEER_PACKET_THROTTLE_SCALE;
            if (Peer.PacketThrottleCounter > Peer.PacketThrottle)
            {
                // The dropped command's sequence number stays used. The receiver doesn't wait for
                // it, since any higher unreliable number is accepted.
                TransportList::Remove(&Command->Link);
                ReleasePacket(Command->Packet);
                FreeRecord(Command);
                continue;
            }
        }
        TransportList::Remove(&Command->Link);
        TransportCommand Wire = Command->Command;
        const uint32_t DataLength = Command->Packet ? Command->Packet->DataLength : 0;
        Wire.Header.CommandLength = CommandSize + DataLength;
        Writer.WriteCommand(Wire, CommandSize);
        // The datagram points at the packet's data, so the command is parked on the sent list to
        // keep its reference until the datagram has been handed over. Without a packet, the
        // encoded slot is all that is needed and the record can go.
        if (Command->Packet)
        {
            Host.Buffers[Host.BufferCount++] = TransportBuffer{DataLength, Command->Packet->Data()};
            Host.PacketSize += DataLength;
            TransportList::Insert(Peer.SentUnreliableCommands.End(), &Command->Link);
        }
        else
            FreeRecord(Command);
    }
}

// Once per interval, turns the counts of reliable commands sent and lost into a smoothed loss
// ratio, with the same weights as UpdateRoundTripTime: an eighth for the mean and a quarter for
// the variance.
void UpdatePacketLoss(TransportHost& Host, TransportPeer& Peer)
{
    // Zero means no interval has begun; the first call only starts one.
    if (Peer.PacketLossEpoch == 0)
    {
        Peer.PacketLossEpoch = Host.ServiceTime;
        return;
    }
    // The second test also guards the division below. With nothing sent the interval simply runs
    // on.
    if (TransportTimeDifference(Host.ServiceTime, Peer.PacketLossEpoch) < TRANSPORT_PEER_PACKET_LOSS_INTERVAL ||
        Peer.PacketsSent == 0)
        return;
    // Widened to 64 bits because the scaled count could overflow 32.
    const uint32_t Loss = uint32_t(uint64_t(Peer.PacketsLost) * TRANSPORT_PEER_PACKET_LOSS_SCALE / Peer.PacketsSent);
    Peer.PacketLossVariance -= Peer.PacketLossVariance / 4;
    if (Loss >= Peer.PacketLoss)
    {
        Peer.PacketLoss += (Loss - Peer.PacketLoss) / 8;
        Peer.PacketLossVariance += (Loss - Peer.PacketLoss) / 4;
    }
    else
    {
        Peer.PacketLoss -= (Peer.PacketLoss - Loss) / 8;
        Peer.PacketLossVariance += (Peer.PacketLoss - Loss) / 4;
    }
    Peer.PacketLossEpoch = Host.ServiceTime;
    Peer.PacketsSent = 0;
    Peer.PacketsLost = 0;
}
} // namespace

// Runs the whole send pass and then flushes the queue for the own socket. Returns 1 when a
// time-out disconnected a peer, -1 when sending failed and 0 otherwise. The flush also runs after
// a 1, so datagrams queued before the time-out still leave.
int TransportHost::SendOutgoingCommands(TransportEvent* Event, bool CheckTimeoutsFlag, uint32_t TimeoutLimitFactor)
{
    const int Result = QueueOutgoingCommands(Event, CheckTimeoutsFlag, TimeoutLimitFactor);
    // Whatever the pass queued for the own socket leaves now, in one go.
    if (SendQueue && SendQueue->Flush(Socket) < 0)
        return -1;
    return Result;
}

int TransportHost::QueueOutgoingCommands(TransportEvent* Event, bool CheckTimeoutsFlag, uint32_t TimeoutLimitFactor)
{
    // Position of the protocol header in Buffers: 1 when a prefix byte takes the first place,
    // otherwise 0.
    const size_t HeaderBuffer = Prefix > 0 ? 1 : 0;
    // Each round builds at most one datagram per peer and rounds repeat until one sends nothing,
    // so a peer with a long queue can't hold up the others.
    for (;;)
    {
        int SentDatagrams = 0;
        for (size_t Index = 0; Index < PeerCount; ++Index)
        {
            TransportPeer& Peer = Peers[Index];
            if (Peer.IsFree() || Peer.State == TRANSPORT_PEER_STATE_ZOMBIE)
                continue;
            CommandCount = 0;
            // Leaves the places for the prefix and header empty; they are filled in at the end,
            // when the command count is known. PacketSize starts with the header's share, so the
            // MTU checks include it.
            BufferCount = HeaderBuffer + 1;
            PacketSize = TRANSPORT_COUNTED_HEADER_SIZE;
            FDatagramWriter Writer{*this, Peer};

            if (!Peer.Acknowledgements.IsEmpty())
                SendAcknowledgements(Writer);
            // Runs before the reliable commands are written, so whatever expired can leave in this
            // datagram. A disconnect ends the pass at once to report its event, and the peers
            // behind this one wait for the next call.
            if (Writer.CommandRoom() && !Peer.SentReliableCommands.IsEmpty() &&
                TransportTimeGreaterEqual(ServiceTime, Peer.NextTimeout) &&
                CheckTimeouts(*this, Peer, Event, CheckTimeoutsFlag) == 1)
                return 1;
            // A ping is added only when no reliable command is queued or awaiting acknowledgement
            // and the peer has been silent for the ping interval; reliable traffic already tests
            // the link by itself.
            if (!Peer.OutgoingReliableCommands.IsEmpty())
                SendReliableCommands(Writer, TimeoutLimitFactor);
            else if (Peer.SentReliableCommands.IsEmpty() &&
                     TransportTimeDifference(ServiceTime, Peer.LastReceiveTime) >= TRANSPORT_PEER_PING_INTERVAL &&
                     Peer.MTU - PacketSize >= TransportCommandSize(TRANSPORT_COMMAND_PING))
            {
                Peer.Ping();
                SendReliableCommands(Writer, TimeoutLimitFactor);
            }
            if (Writer.CommandRoom() && !Peer.OutgoingUnreliableCommands.IsEmpty())
                SendUnreliableCommands(Writer);
            if (CommandCount == 0)
                continue;

            UpdatePacketLoss(*this, Peer);

            TransportProtocolHeader Header;
            Header.PeerID = Peer.OutgoingPeerID;
            Header.Flags = 0;
            Header.CommandCount = uint8_t(CommandCount);
            Header.SentTime = ServiceTime;
            Header.Challenge = Peer.Challenge;
            TransportEncodeHeader(Header, HeaderData);
            if (Prefix > 0)
            {
                // Stored in the host, as the buffer keeps a pointer to it until the send.
                PrefixByte = uint8_t(Prefix);
                Buffers[0] = TransportBuffer{1, &PrefixByte};
            }
            Buffers[HeaderBuffer] = TransportBuffer{TRANSPORT_HEADER_SIZE, HeaderData};

            Peer.LastSendTime = ServiceTime;
            ++SentDatagrams;

            int Sent = 0;
            // Hooks take precedence over the host's own socket and are the only route that gets
            // the prefix byte.
            if (Hooks.Send)
            {
                sockaddr_in To{};
                To.sin_family = AF_INET;
                // Only the port is converted, so Address.Port is in host order while Address.Host
                // already has network order.
                To.sin_port = htons(Peer.Address.Port);
                To.sin_addr.s_addr = Peer.Address.Host;
                Sent = Hooks.Send(Buffers, BufferCount, To, Hooks.Context);
            }
            else if (SendQueue)
                // The host's own socket never carries the prefix byte.
                Sent = SendQueue->Add(Socket, Peer.Address, Buffers + HeaderBuffer, BufferCount - HeaderBuffer);
            else
                Sent = -1; // no socket and no hooks: nowhere to send

            // The data has been handed over, so the unreliable packets can go, even after a failed
            // send. This comes before the flush and the scratch arrays are reused for the next
            // peer, so Hooks.Send and SendQueue->Add must not keep the pointers they were given.
            FreeOutgoingList(Peer.SentUnreliableCommands);
            // One failure ends the pass for all peers. Reliable commands are already on the sent
            // list and go out again when they time out.
            if (Sent < 0)
                return -1;
        }
        if (SentDatagrams == 0)
            return 0;
    }
}

// ---------------------------------------------------------------------------
// Bandwidth.

void TransportHost::BandwidthThrottle()
{
    // Once per interval, fits each connected peer's throttle limit to the host's outgoing
    // bandwidth and to what that peer can take in and, when asked, tells the peers new bandwidth
    // limits.
    const uint32_t Now = TransportTimeGet();
    const uint32_t Elapsed = Now - BandwidthThrottleEpoch;
    if (Elapsed < TRANSPORT_HOST_BANDWIDTH_THROTTLE_INTERVAL)
        return;

    uint32_t PeersTotal = 0;
    uint32_t DataTotal = 0;
    for (size_t Index = 0; Index < PeerCount; ++Index)
        if (Peers[Index].State == TRANSPORT_PEER_STATE_CONNECTED)
        {
            ++PeersTotal;
            DataTotal += Peers[Index].OutgoingDataTotal;
        }
    // The epoch is not advanced here, so the first round with a connected peer measures the whole
    // time since the last completed one.
    if (PeersTotal == 0)
        return;

    uint32_t PeersRemaining = PeersTotal;
    // Bytes allowed for the elapsed time. A bandwidth of 0 means no limit and becomes the largest
    // value, which leaves the common throttle at full scale.
    uint32_t Bandwidth = OutgoingBandwidth == 0 ? ~0u : OutgoingBandwidth * Elapsed / 1000;
    uint32_t ThrottleValue = 0;
    bool NeedsAdjustment = true;
    while (PeersRemaining > 0 && NeedsAdjustment)
    {
        NeedsAdjustment = false;
        // The share of queued data that fits. If the scale were 32, with 50000 bytes allowed and
        // 80000 queued, it would be 50000 * 32 / 80000 = 20.
        ThrottleValue = DataTotal < Bandwidth ? TRANSPORT_PEER_PACKET_THROTTLE_SCALE
                                              : Bandwidth * TRANSPORT_PEER_PACKET_THROTTLE_SCALE / DataTotal;
        for (size_t Index = 0; Index < PeerCount; ++Index)
        {
            TransportPeer& Peer = Peers[Index];
            // Peers without a stated incoming limit take the common value further down. An epoch
            // equal to Now marks a peer already settled in this round.
            if (Peer.State != TRANSPORT_PEER_STATE_CONNECTED || Peer.IncomingBandwidth == 0 ||
                Peer.OutgoingBandwidthThrottleEpoch == Now)
                continue;
            const uint32_t PeerBandwidth = Peer.IncomingBandwidth * Elapsed / 1000;
            // Would the common throttle send this peer more than it takes? At 20 of 32, a peer
            // with 40000 bytes queued would get 25000; if it takes 10000, its own limit becomes
            // 10000 * 32 / 40000 = 8.
            if (ThrottleValue * Peer.OutgoingDataTotal / TRANSPORT_PEER_PACKET_THROTTLE_SCALE <= PeerBandwidth)
                continue;
            Peer.PacketThrottleLimit =
                Peer.OutgoingDataTotal ? PeerBandwidth * TRANSPORT_PEER_PACKET_THROTTLE_SCALE / Peer.OutgoingDataTotal
                                       : 1;
            // Integer division can round a slow peer down to 0; it keeps a minimum of 1.
            if (Peer.PacketThrottleLimit == 0)
                Peer.PacketThrottleLimit = 1;
            if (Peer.PacketThrottle > Peer.PacketThrottleLimit)
                Peer.PacketThrottle = Peer.PacketThrottleLimit;
            Peer.OutgoingBandwidthThrottleEpoch = Now;
            // A settled peer leaves the shared budget, so the common throttle is worked out again
            // for the rest. In the example 40000 allowed over 70000 queued gives 18, which may put
            // another peer over its limit. Each repeat settles at least one peer, so the loop
            // ends.
            NeedsAdjustment = true;
            --PeersRemaining;
            Bandwidth -= PeerBandwidth;
            DataTotal -= PeerBandwidth;
        }
    }
    // Peers not settled above share the last common throttle. Lowering the limit also pulls the
    // current throttle down at once, while raising it leaves the climb to Throttle.
    if (PeersRemaining > 0)
        for (size_t Index = 0; Index < PeerCount; ++Index)
        {
            TransportPeer& Peer = Peers[Index];
            if (Peer.State != TRANSPORT_PEER_STATE_CONNECTED || Peer.OutgoingBandwidthThrottleEpoch == Now)
                continue;
            Peer.PacketThrottleLimit = ThrottleValue;
            if (Peer.PacketThrottle > Peer.PacketThrottleLimit)
                Peer.PacketThrottle = Peer.PacketThrottleLimit;
        }

    // The incoming side is worked out only on request, since its result costs a reliable message
    // to each connected peer.
    if (RecalculateBandwidthLimits)
    {
        RecalculateBandwidthLimits = 0;
        PeersRemaining = PeersTotal;
        Bandwidth = IncomingBandwidth;
        uint32_t BandwidthLimit = 0;
        NeedsAdjustment = true;
        if (Bandwidth != 0)
            while (PeersRemaining > 0 && NeedsAdjustment)
            {
                NeedsAdjustment = false;
                BandwidthLimit = Bandwidth / PeersRemaining;
                for (size_t Index = 0; Index < PeerCount; ++Index)
                {
                    TransportPeer& Peer = Peers[Index];
                    if (Peer.State != TRANSPORT_PEER_STATE_CONNECTED || Peer.IncomingBandwidthThrottleEpoch == Now)
                        continue;
                    if (Peer.OutgoingBandwidth > 0 && Peer.OutgoingBandwidth < BandwidthLimit)
                        continue;
                    Peer.IncomingBandwidthThrottleEpoch = Now;
                    NeedsAdjustment = true;
                    --PeersRemaining;
                    Bandwidth -= Peer.OutgoingBandwidth;
                }
            }
        for (size_t Index = 0; Index < PeerCount; ++Index)
        {
            TransportPeer& Peer = Peers[Index];
            if (Peer.State != TRANSPORT_PEER_STATE_CONNECTED)
                continue;
            // The acknowledge flag makes this a reliable command on the connection channel. It is
            // only queued here and leaves with the next SendOutgoingCommands.
            TransportCommand Command;
            Command.Header.Command = TRANSPORT_COMMAND_BANDWIDTH_LIMIT;
            Command.Header.ChannelID = TRANSPORT_CONNECTION_CHANNEL;
            Command.Header.Flags = TRANSPORT_COMMAND_FLAG_ACKNOWLEDGE;
            Command.Header.CommandLength = TransportCommandSize(TRANSPORT_COMMAND_BANDWIDTH_LIMIT);
            Command.BandwidthLimit.OutgoingBandwidth = OutgoingBandwidth;
            Command.BandwidthLimit.IncomingBandwidth =
                Peer.IncomingBandwidthThrottleEpoch == Now ? Peer.OutgoingBandwidth : BandwidthLimit;
            Peer.QueueOutgoingCommand(Command, nullptr, 0, 0);
        }
    }

    // Starts the next measuring interval. The totals are cleared last because the whole
    // calculation above reads them.
    BandwidthThrottleEpoch = Now;
    for (size_t Index = 0; Index < PeerCount; ++Index)
    {
        Peers[Index].IncomingDataTotal = 0;
        Peers[Index].OutgoingDataTotal = 0;
    }
}

// ---------------------------------------------------------------------------
// Incoming.

namespace
{
// Undoes QueueIncomingCommand for a command that won't be delivered: the held byte count, the
// packet reference, the fragment bits and the record. The command must already be off its list.
void FreeIncoming(TransportPeer& Peer, TransportIncomingCommand* Incoming)
{
    if (Incoming->Packet)
    {
        Peer.IncomingDataHeld -= Incoming->Packet->DataLength;
        ReleasePacket(Incoming->Packet);
    }
    TransportRelease(Incoming->Fragments);
    FreeRecord(Incoming);
}

void FreeIncomingList(TransportPeer& Peer, TransportList& List)
{
    while (!List.IsEmpty())
        FreeIncoming(Peer, TransportListEntry<TransportIncomingCommand>(TransportList::Remove(List.Front())));
}
} // namespace

TransportIncomingCommand* TransportPeer::QueueIncomingCommand(const TransportCommand& Command, NetPacket* Packet,
                                                              uint32_t FragmentCount, bool& Refused)
{
    // Files a received command in order until Receive delivers it. Null with Refused false means a
    // duplicate, an outdated unreliable command or an unknown code; null with Refused true means
    // the data limit was hit. The packet's reference count is untouched in both cases. Packet must
    // not be null and the channel must exist.
    Refused = false;
    TransportChannel& Channel = Channels[Command.Header.ChannelID];
    const uint8_t Code = Command.Header.Command;
    const uint32_t Reliable = Command.Header.ReliableSequenceNumber;
    uint32_t Unreliable = 0;
    TransportListNode* InsertAfter = nullptr;

    switch (Code)
    {
    case TRANSPORT_COMMAND_SEND_FRAGMENT:
    case TRANSPORT_COMMAND_SEND_RELIABLE:
    {
        // The list is kept in ascending order and searched from the back, where commands arriving
        // in order belong. Numbers that were already delivered are not turned away here; Receive
        // discards them.
        TransportList& List = Channel.IncomingReliableCommands;
        TransportListNode* Node = List.Back();
        for (; Node != List.End(); Node = Node->Previous)
        {
            const TransportIncomingCommand* Incoming = TransportListEntry<TransportIncomingCommand>(Node);
            if (Incoming->ReliableSequenceNumber <= Reliable)
            {
                if (Incoming->ReliableSequenceNumber == Reliable)
                    return nullptr;
                break;
            }
        }
        // The last command with a smaller number, or the list's end node when there is none, whose
        // Next is the front. With 4, 5 and 8 waiting, 7 goes in after 5.
        InsertAfter = Node;
        break;
    }
    case TRANSPORT_COMMAND_SEND_UNRELIABLE:
    {
        Unreliable = Command.UnreliableSequenceNumber;
        // Too late to be useful: either a newer reliable command has been delivered since it was
        // sent, or an unreliable one with the same or a higher number has.
        if (Reliable < Channel.IncomingReliableSequenceNumber || Unreliable <= Channel.IncomingUnreliableSequenceNumber)
            return nullptr;
        TransportList& List = Channel.IncomingUnreliableCommands;
        TransportListNode* Node = List.Back();
        for (; Node != List.End(); Node = Node->Previous)
        {
            const TransportIncomingCommand* Incoming = TransportListEntry<TransportIncomingCommand>(Node);
            if (Incoming->UnreliableSequenceNumber <= Unreliable)
            {
                if (Incoming->UnreliableSequenceNumber == Unreliable)
                    return nullptr;
                break;
            }
        }
        InsertAfter = Node;
        break;
    }
    case TRANSPORT_COMMAND_SEND_UNSEQUENCED: InsertAfter = Channel.IncomingUnreliableCommands.End(); break;
    default: return nullptr;
    }

    // Data held for later must stay bounded; the command that unblocks the
    // channel is always taken.
    const bool Next = (Code == TRANSPORT_COMMAND_SEND_RELIABLE || Code == TRANSPORT_COMMAND_SEND_FRAGMENT) &&
                      Reliable == Channel.IncomingReliableSequenceNumber + 1;
    // Added in 64 bits so the sum cannot wrap. A fragmented message counts with its packet's whole
    // length from the moment it is filed.
    if (!Next && uint64_t(IncomingDataHeld) + Packet->DataLength > TRANSPORT_PEER_INCOMING_DATA_LIMIT)
    {
        Refused = true;
        return nullptr;
    }

    TransportIncomingCommand* Incoming = NewRecord<TransportIncomingCommand>();
    Incoming->ReliableSequenceNumber = Reliable;
    Incoming->UnreliableSequenceNumber = Unreliable;
    Incoming->Command = Command;
    Incoming->FragmentCount = FragmentCount;
    // Receive holds the message back until this has reached 0.
    Incoming->FragmentsRemaining = FragmentCount;
    Incoming->Packet = Packet;
    if (FragmentCount > 0)
    {
        // One bit per fragment, cleared because none has been recorded yet.
        const size_t Bytes = sizeof(uint32_t) * FragmentWords(FragmentCount);
        Incoming->Fragments = static_cast<uint32_t*>(TransportAllocate(Bytes));
        std::memset(Incoming->Fragments, 0, Bytes);
    }
    // The list's own reference, given up again in Receive or FreeIncoming.
    ++Packet->ReferenceCount;
    IncomingDataHeld += Packet->DataLength;
    // Unsequenced commands carry number 0 and go to the front, so Receive takes them before any
    // sequenced one. Of several waiting, the latest arrival comes out first.
    if (Code == TRANSPORT_COMMAND_SEND_UNSEQUENCED)
        TransportList::Insert(Channel.IncomingUnreliableCommands.Begin(), &Incoming->Link);
    else
        TransportList::Insert(InsertAfter->Next, &Incoming->Link);
    return Incoming;
}

NetPacket* TransportPeer::Receive(uint8_t ChannelID)
{
    // Returns the channel's next deliverable packet, or null when there is none. Unreliable data
    // is tried first, then reliable data strictly by number.
    if (ChannelID >= ChannelCount)
        return nullptr;
    TransportChannel& Channel = Channels[ChannelID];
    TransportIncomingCommand* Deliver = nullptr;

    if (!Channel.IncomingUnreliableCommands.IsEmpty())
    {
        TransportIncomingCommand* First =
            TransportListEntry<TransportIncomingCommand>(Channel.IncomingUnreliableCommands.Front());
        // Number 0 means unsequenced, which waits for nothing.
        if (First->UnreliableSequenceNumber == 0)
            Deliver = First;
        else if (First->ReliableSequenceNumber <= Channel.IncomingReliableSequenceNumber)
        {
            // From here on, lower unreliable numbers are refused on arrival, so missing ones are
            // skipped for good. A front command still waiting for its reliable predecessor is left
            // in place, and the loop below may deliver that predecessor.
            Channel.IncomingUnreliableSequenceNumber = First->UnreliableSequenceNumber;
            Deliver = First;
        }
    }
    while (!Deliver && !Channel.IncomingReliableCommands.IsEmpty())
    {
        TransportIncomingCommand* First =
            TransportListEntry<TransportIncomingCommand>(Channel.IncomingReliableCommands.Front());
        // A missing number or an unfinished message blocks everything behind it, which is what
        // keeps reliable data in order.
        if (First->FragmentsRemaining > 0 || First->ReliableSequenceNumber > Channel.IncomingReliableSequenceNumber + 1)
            break;
        // Left over from a number already delivered, such as a late duplicate; it is discarded and
        // the search goes on.
        if (First->ReliableSequenceNumber <= Channel.IncomingReliableSequenceNumber)
        {
            TransportList::Remove(&First->Link);
            FreeIncoming(*this, First);
            continue;
        }
        Channel.IncomingReliableSequenceNumber = First->ReliableSequenceNumber;
        // A fragmented message uses one number per fragment. Starting at 10 with 4 fragments it
        // ends at 10 + 4 - 1 = 13, so the channel waits for 14 next.
        if (First->FragmentCount > 0)
            Channel.IncomingReliableSequenceNumber += First->FragmentCount - 1;
        Deliver = First;
    }
    if (!Deliver)
        return nullptr;

    TransportList::Remove(&Deliver->Link);
    NetPacket* Packet = Deliver->Packet;
    // Lowered directly instead of through ReleasePacket, which would destroy the packet at 0. The
    // caller receives it, possibly with no references left, and has to dispose of it.
    --Packet->ReferenceCount;
    IncomingDataHeld -= Packet->DataLength;
    Deliver->Packet = nullptr;
    TransportRelease(Deliver->Fragments);
    FreeRecord(Deliver);
    return Packet;
}

void TransportPeer::ResetQueues()
{
    // Frees everything queued in either direction, then the channels. A second call finds empty
    // lists and no channels and does nothing more.
    while (!Acknowledgements.IsEmpty())
        FreeRecord(TransportListEntry<TransportAcknowledgement>(TransportList::Remove(Acknowledgements.Front())));
    FreeOutgoingList(SentReliableCommands);
    FreeOutgoingList(SentUnreliableCommands);
    FreeOutgoingList(OutgoingReliableCommands);
    FreeOutgoingList(OutgoingUnreliableCommands);
    // The incoming lists live inside the channels, so they must be emptied before the array is
    // deleted.
    for (size_t Index = 0; Index < ChannelCount; ++Index)
    {
        FreeIncomingList(*this, Channels[Index].IncomingReliableCommands);
        FreeIncomingList(*this, Channels[Index].IncomingUnreliableCommands);
    }
    delete[] Channels;
    Channels = nullptr;
    // Cleared together with the array, so Receive answers null for any channel instead of indexing
    // a null pointer.
    ChannelCount = 0;
    IncomingDataHeld = 0;
}
