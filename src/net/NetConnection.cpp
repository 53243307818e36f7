/*
 * Carries the bunches of many channels over numbered packets for one connection, and keeps those
 * channels alive for exactly as long as they are needed. Outgoing bunches and acknowledgements
 * gather in Out until FlushNet seals the packet and starts the next. Incoming packets are split
 * into acknowledgements, which release or resend queued bunches, and bunches, which are checked
 * and handed to their channel. Tick drives the timed work: repeated acknowledgements, delayed
 * packets, statistics and the flush. Many calls into a channel can destroy it, so loops here work
 * on snapshots or recheck. Shutdown detaches from driver, level and player before the object is
 * freed.
 */
#include "net/NetConnection.h"

#include "core/CommandParse.h"

#include "core/LogOutput.h"
#include "core/Random.h"
#include "engine/Engine.h"
#include "engine/EngineGlobals.h"
#include "engine/EngineSubsystems.h"
#include "engine/actor/Actor.h"
#include "engine/actor/ActorNetSlots.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/actor/PlayerBinding.h"
#include "engine/level/Level.h"
#include "engine/level/PendingActors.h"
#include "engine/maps/MapLoading.h"
#include "net/ActorChannel.h"
#include "net/NetChannel.h"
#include "net/NetDriver.h"
#include "net/PackageMapLevel.h"
#include "net/peer/NetEvents.h"
#include "net/peer/NetPeerManager.h"
#include "net/peer/PeerManagerServices.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/StreamForms.h"
#include "platform/win32/Clock.h"

#include <algorithm>
#include <bit>
#include <vector>

namespace
{
// Real time, unlike DriverTime, which is the driver's own Time. Frame times and simulated lag use
// this one; send, receive and statistics times use the driver's, so values of the two must not be
// mixed.
double ClockSeconds()
{
    return double(plat::ReadPerformanceCounter()) / double(plat::PerformanceFrequency);
}

// A 14-bit packet id extended against the last full id.
int32_t ExtendPacketId(uint32_t Wire, int32_t Reference)
{
    // Adds the signed wrapped distance to the reference. With a last id of 16380 and 2 on the
    // wire, the distance is 6 and the full id 16386. A late packet gives a negative distance and
    // so an id below the reference.
    return Reference + NetSequenceDelta(int32_t(Wire), Reference, NetMaxPacketId);
}

// The window whose player a client's own controller becomes.
UViewport* LocalViewport()
{
    return GEngine && GEngine->Client ? GEngine->Client->GetFirstViewport() : nullptr;
}
} // namespace

AActor* GetConnectionActor(UNetConnection* Connection)
{
    return Connection ? Connection->Actor : nullptr;
}

UActorChannel* FindActorChannel(UNetConnection* Connection, const AActor* Actor)
{
    FNetConnection* Net = FNetConnection::Of(Connection);
    if (!Net || !Actor)
        return nullptr;
    // The actor's own slots first: no hashing for the connections it keeps.
    const int32_t Slot = FindConnectionSlot(Actor, Connection);
    // A slot can exist with no channel in it, in which case the map still decides.
    if (Slot >= 0 && Actor->msNetwork.Slots[Slot].Channel)
        return static_cast<UActorChannel*>(Actor->msNetwork.Slots[Slot].Channel);
    auto Found = Net->ActorChannels.find(Actor);
    return Found == Net->ActorChannels.end() ? nullptr : Found->second;
}

FNetConnection::FNetConnection(UNetConnection* InOwner, UNetDriver* InDriver) : Owner(InOwner), Driver(InDriver)
{
    // All driver times start at now, so a new connection does not look as if it had been silent
    // since time zero.
    const double Now = DriverTime();
    LastReceiveTime = LastSendTime = LastTickTime = StatUpdateTime = Now;
    CreationTime = ClockSeconds();
    LastFrameClock = CreationTime;
    QueuedAcks.reserve(32);
    ResendAcks.reserve(32);
    // Packet id 0 is a real id, so an unused entry has to hold -1; a zero would match an
    // acknowledgement of packet 0 that has no send time.
    for (int32_t& Id : OutLagPacketId)
        Id = -1;
    InitOut();
}

void FNetConnection::SerializeReferences(FSerializer& Ar)
{
    ObjStream::TypedRef(Ar, PackageMap);
    for (UChannel*& Channel : Channels)
        if (Channel)
            ObjStream::TypedRef(Ar, Channel);
}

FNetConnection::~FNetConnection()
{
    // A connection that goes without its tear-down leaves the driver's lists
    // (a driver that went first has unlinked it).
    if (!InShutdown && Driver)
        if (FNetDriver* Net = GetDriver())
            Net->Detach(Owner);
    // The channels and the package map are objects of their own. The object
    // system's exit destroys every object in its own order, so they may be
    // gone already: it is left to destroy them.
    if (IsPurgingAll())
    {
        OpenChannels.clear();
        PackageMap = nullptr;
        return;
    }
    // A connection freed without its tear-down otherwise frees them here.
    for (UChannel* Channel : OpenChannels)
    {
        // The actor is let go and the back pointer cleared before the delete, so that the
        // channel's destructor cannot reach into a connection that is itself being destroyed.
        if (auto* ActorChannel = Cast<UActorChannel>(Channel))
            ActorChannel->DetachActor();
        Channel->Connection = nullptr;
        delete Channel;
    }
    OpenChannels.clear();
    FreePackageMap();
}

FNetDriver* FNetConnection::GetDriver() const
{
    return FNetDriver::Of(Driver);
}

double FNetConnection::DriverTime() const
{
    return Driver ? Driver->Time : 0.0;
}

// ---------------------------------------------------------------------------
// Packets out.

void FNetConnection::InitOut()
{
    // The buffer is reused once it has the right size; a new writer is made on the first call or
    // after MaxPacketBits changed.
    if (Out.GetMaxBits() == MaxPacketBits)
        Out.RewindTo(FBitStreamMark{});
    else
        Out = FBitStreamWriter(MaxPacketBits);
    // Fills the first 8 bits of the packet. A length of exactly 8 bits is how the rest of the code
    // recognises an empty packet: the packet id is written just before the first item, and
    // FlushNet does not send a packet that holds no more than this.
    Out.WriteBoundedInt(0, 256);
}

// Makes room for Bits more bits plus the end bit that FlushNet adds, then makes sure the packet
// starts with its id. The id comes after the possible flush, because a flush advances OutPacketId.
void FNetConnection::PreSend(int32_t Bits)
{
    if (Out.GetMaxBits() - Out.GetNumBits() < Bits + 1)
        FlushNet();
    if (Out.GetNumBits() == 8)
        Out.WriteBoundedInt(uint32_t(OutPacketId) & (NetMaxPacketId - 1), NetMaxPacketId);
}

// Writes one acknowledgement into the current packet. One sent for the first time is also queued,
// and FlushNet moves the queue to ResendAcks, so that it is repeated in a later packet in case the
// first is lost. Repeats pass FirstTime as false and are not queued again.
void FNetConnection::SendAck(int32_t AckPacketId, bool FirstTime)
{
    if (InternalAck)
        return;
    if (FirstTime)
    {
        std::vector<int32_t> Again;
        // Swapped out before the loop, because a nested SendAck can flush, and FlushNet appends to
        // ResendAcks; that would invalidate an iteration over the member itself.
        Again.swap(ResendAcks);
        for (int32_t Id : Again)
            SendAck(Id, false);
        ResendAcks.clear();
        QueuedAcks.push_back(AckPacketId);
    }
    // 16 bits are the item bit, the 14-bit packet id and the end bit of the packet.
    if (Out.GetMaxBits() - Out.GetNumBits() < 16)
        FlushNet();
    if (Out.GetNumBits() == 8)
        Out.WriteBoundedInt(uint32_t(OutPacketId) & (NetMaxPacketId - 1), NetMaxPacketId);
    Out.WriteBit(true);
    Out.WriteBoundedInt(uint32_t(AckPacketId) & (NetMaxPacketId - 1), NetMaxPacketId);
    // The acknowledgement now lies behind the last bunch in Out, so a following bunch is no longer
    // consecutive with it and cannot be merged into it.
    AllowMerge = false;
    if (Out.GetNumBits() == Out.GetMaxBits())
        FlushNet();
}

// Seals and sends the current packet, then starts a new one. An empty packet is not sent, except
// that a client whose last send is older than the keep-alive time sends one holding just the
// packet id. An overflowed packet is thrown away. The marks of the last bunch are reset first,
// since they point into the packet that is leaving.
void FNetConnection::FlushNet()
{
    LastStart = FBitStreamMark{};
    LastEnd = FBitStreamMark{};
    TimeSensitive = false;
    const double Now = DriverTime();
    bool Send = Out.GetNumBits() > 8;
    if (!Send && Driver && Driver->ServerConnection &&
        Now - LastSendTime > (GetDriver() ? GetDriver()->KeepAliveTime : 0.2f))
    {
        Send = true;
        Out.WriteBoundedInt(uint32_t(OutPacketId) & (NetMaxPacketId - 1), NetMaxPacketId);
    }
    if (Send && !Out.IsOverflowed())
    {
        // A single set bit ends the packet and zeros pad it to a whole byte, which lets the
        // receiver recover the exact bit count. A keep-alive has 8 + 14 = 22 bits, 23 with the end
        // bit, and leaves as 3 bytes.
        Out.WriteBit(true);
        while (Out.GetNumBits() & 7)
            Out.WriteBit(false);
        SendWithSimulation(Out.GetData(), Out.GetNumBytes());
        // Remembers the send time for the lag measurement in a ring of 256 entries. The full id is
        // stored beside it, so that an acknowledgement older than 256 packets is not matched with
        // a newer packet's time.
        OutLagPacketId[OutPacketId & 255] = OutPacketId;
        OutLagTime[OutPacketId & 255] = Now;
        OutPacketId = OutPacketId == 0x7FFFFFFF ? 0 : OutPacketId + 1;
        ++OutPackets;
        LastSendTime = Now;
        // Taken before InitOut, which rewinds the writer and with it the byte count.
        const int32_t Bytes = Out.GetNumBytes() + NetPacketOverhead;
        if (FNetDriver* Net = GetDriver())
            Net->SendBudget += Bytes;
        OutBytes += Bytes;
        InitOut();
    }
    else if (Out.IsOverflowed())
        InitOut();
    // The acknowledgements of the packet just finished become due for their one repeat, written by
    // the next first-time SendAck or by Tick.
    ResendAcks.insert(ResendAcks.end(), QueuedAcks.begin(), QueuedAcks.end());
    QueuedAcks.clear();
}

// Passes a packet on through the simulated network faults. Reordering takes precedence over lag,
// and duplication applies when neither is set. Held packets are copied, because the caller rewinds
// its buffer right after this call.
void FNetConnection::SendWithSimulation(const uint8_t* Data, int32_t Count)
{
    // PktLoss is a percentage: 25 drops about one packet in four.
    const auto Lost = [this] { return PktLoss > 0 && RandomUnitFloat() * 100.0f < float(PktLoss); };
    if (PktOrder)
    {
        // A send time of 0 is already past, so whatever the draws below leave behind goes out in
        // the next Tick.
        DelayedPackets.push_back({std::vector<uint8_t>(Data, Data + Count), 0.0});
        // Each held packet has an even chance to leave now, which mixes the order. Running from
        // the back keeps the remaining indices valid after an erase.
        for (int32_t Index = int32_t(DelayedPackets.size()) - 1; Index >= 0; --Index)
            if (RandomUnitFloat() < 0.5f)
            {
                if (!Lost())
                    LowLevelSend(DelayedPackets[size_t(Index)].Bytes.data(),
                                 int32_t(DelayedPackets[size_t(Index)].Bytes.size()));
                DelayedPackets.erase(DelayedPackets.begin() + Index);
            }
        return;
    }
    if (PktLag)
    {
        if (!Lost())
            DelayedPackets.push_back({std::vector<uint8_t>(Data, Data + Count), ClockSeconds() + PktLag / 1000.0});
        return;
    }
    if (Lost())
        return;
    LowLevelSend(Data, Count);
    if (PktDup > 0 && RandomUnitFloat() * 100.0f < float(PktDup))
        LowLevelSend(Data, Count);
}

// Does nothing without a driver, a port or any bytes, and reports nothing back: FlushNet has
// counted the packet as sent either way, and a reliable bunch in it depends on acknowledgement.
void FNetConnection::LowLevelSend(const uint8_t* Data, int32_t Count)
{
    FNetDriver* Net = GetDriver();
    if (Net && Net->Port && Count > 0)
        Net->Port->Send(RemoteAddr, Data, uint32_t(Count));
}

// Writes a bunch as header plus payload and returns the id of the packet it went into. The order
// and conditions of the header fields must match ReceivedBunchItem exactly, since nothing on the
// wire marks where a field begins.
int32_t FNetConnection::SendRawBunch(FOutBunch& Bunch, bool InAllowMerge)
{
    ++OutBunches;
    TimeSensitive = true;
    // The header is built in a writer of its own, because its length varies and has to be known
    // before deciding whether the bunch still fits the current packet.
    HeaderWriter.RewindTo(FBitStreamMark{});
    HeaderWriter.WriteBit(false); // not an acknowledgement
    const bool Control = Bunch.bOpen || Bunch.bClose;
    HeaderWriter.WriteBit(Control);
    if (Control)
    {
        HeaderWriter.WriteBit(Bunch.bOpen != 0);
        HeaderWriter.WriteBit(Bunch.bClose != 0);
    }
    HeaderWriter.WriteBit(Bunch.bReliable != 0);
    HeaderWriter.WriteBit(Bunch.Channel ? Bunch.Channel->GetRelevantBit() != 0 : true);
    HeaderWriter.WriteBit(Bunch.bPartial != 0);
    HeaderWriter.WriteBoundedInt(uint32_t(Bunch.ChIndex), NetMaxChannels);
    HeaderWriter.WriteBoundedInt(Bunch.ActorId, 0xFFFFFFFFu);
    if (Bunch.bReliable)
        HeaderWriter.WriteBoundedInt(uint32_t(Bunch.ChSequence), NetMaxChSequence);
    if (Bunch.bReliable || Bunch.bOpen)
        HeaderWriter.WriteBoundedInt(uint32_t(Bunch.ChType), NetChannelTypes);
    HeaderWriter.WriteBoundedInt(uint32_t(Bunch.GetNumBits()), uint32_t(MaxPacketBits));

    const int32_t Needed = HeaderWriter.GetNumBits() + Bunch.GetNumBits();
    // The extra 15 bits cover a 14-bit packet id, which an empty packet still lacks, and the end
    // bit.
    if (Out.GetMaxBits() - Out.GetNumBits() < Needed + 14 + 1)
        FlushNet();
    if (Out.GetNumBits() == 8)
        Out.WriteBoundedInt(uint32_t(OutPacketId) & (NetMaxPacketId - 1), NetMaxPacketId);
    AllowMerge = InAllowMerge;
    // Stamped after the possible flush, so it names the packet that really carries the bunch.
    // ReceivedAck matches on this id, and a resend through here replaces it.
    Bunch.PacketId = OutPacketId;
    Bunch.Time = DriverTime();
    LastStart = Out.GetMark();
    Out.TransferBits(HeaderWriter.GetData(), HeaderWriter.GetNumBits());
    Out.TransferBits(Bunch.GetData(), Bunch.GetNumBits());
    if (Out.GetNumBits() == Out.GetMaxBits())
        FlushNet();
    // Not OutPacketId, which the flush just above may already have advanced.
    return Bunch.PacketId;
}

// ---------------------------------------------------------------------------
// Packets in.

void FNetConnection::ReceivedRawPacket(const uint8_t* Data, int32_t Count)
{
    ++InPackets;
    InBytes += Count + NetPacketOverhead;
    if (!Data || Count <= 0 || Count > NetMaxPacketBytes + 1)
        return;
    // The last byte must hold the end bit. A zero byte has none, so the length cannot be known and
    // the packet is dropped.
    const uint8_t Last = Data[Count - 1];
    if (Last == 0)
        return;
    // Counts the bits below the end bit. For 3 bytes ending in 0x40 there is one leading zero,
    // giving 24 - 1 - 1 = 22 bits.
    const int32_t Bits = Count * 8 - 1 - std::countl_zero(Last);
    FBitStreamReader Reader(Data, Bits);
    ReceivedPacket(Reader);
}

void FNetConnection::ReceivedPacket(FBitStreamReader& Reader)
{
    const double Now = DriverTime();
    LastReceiveTime = Now;
    const uint32_t Wire = Reader.ReadBoundedInt(NetMaxPacketId);
    if (Reader.Error)
        return;
    const int32_t PacketId = ExtendPacketId(Wire, InPacketId);
    // A jump ahead counts the ids in between as lost: after packet 10, packet 14 adds 3. A packet
    // at or below the highest id is counted in InOrder and still processed; the reliable sequences
    // sort out repeats.
    if (PacketId > InPacketId)
    {
        InPacketsLost += PacketId - InPacketId - 1;
        InPacketId = PacketId;
    }
    else
        ++InOrder;
    // Done before the contents are read, so an acknowledgement says that the packet arrived, not
    // that each bunch in it was accepted.
    SendAck(PacketId, true);

    // The state is checked for each item because a bunch can close the connection, after which the
    // rest of the packet must not be handled.
    while (!Reader.IsAtEnd() && Owner->State != USOCK_Closed && Owner->State != USOCK_Dead)
    {
        const bool IsAck = Reader.NextBit();
        if (Reader.Error)
            break;
        if (IsAck)
        {
            const uint32_t AckWire = Reader.ReadBoundedInt(NetMaxPacketId);
            if (Reader.Error)
                break;
            ReceivedAck(ExtendPacketId(AckWire, OutAckPacketId));
            continue;
        }
        const int32_t Before = Reader.GetPosBits();
        ReceivedBunchItem(Reader, PacketId);
        // An item that consumed nothing would otherwise repeat without end.
        if (Reader.Error || Reader.GetPosBits() == Before)
            break;
    }
}

// Handles the acknowledgement of one packet: ids skipped since the highest acknowledged one are
// reported to the channels as lost, then the bunches that travelled in this packet are marked and
// released. An id at or below the highest, such as a repeated acknowledgement, skips the first
// part.
void FNetConnection::ReceivedAck(int32_t AckPacketId)
{
    // Acknowledgements of packets never sent are a peer's fault.
    if (AckPacketId >= OutPacketId || AckPacketId < 0)
        return;
    if (AckPacketId > OutAckPacketId)
    {
        // Packets skipped in between were lost: their reliable bunches go again.
        const int32_t First = std::max(OutAckPacketId + 1, AckPacketId - 1024);
        for (int32_t Nak = First; Nak < AckPacketId; ++Nak)
        {
            ++OutPacketsLost;
            for (const FChannelRef& Ref : SnapshotChannels())
                if (UChannel* Channel = Live(Ref))
                    Channel->ReceivedNak(Nak);
        }
        OutAckPacketId = AckPacketId;
    }
    // Just the first acknowledgement of a packet is measured; clearing the entry keeps the repeat
    // from adding a longer, false lag. Half an average frame is taken off the measured time.
    if (OutLagPacketId[AckPacketId & 255] == AckPacketId)
    {
        const double Lag = DriverTime() - OutLagTime[AckPacketId & 255] - AverageFrameTime * 0.5;
        LagAcc += Lag;
        ++LagCount;
        OutLagPacketId[AckPacketId & 255] = -1;
    }
    // A fresh snapshot, since handling the losses above may have destroyed or changed channels.
    for (const FChannelRef& Ref : SnapshotChannels())
    {
        UChannel* Channel = Live(Ref);
        if (!Channel)
            continue;
        if (Channel->OpenPacketId == AckPacketId)
            Channel->ChFlags |= CHF_OpenAcked;
        // A bunch that was resent carries the id of its newer packet, so a late acknowledgement of
        // the old packet does not match it here.
        for (FOutBunch* Out = Channel->OutRec; Out; Out = Out->Next)
            if (Out->PacketId == AckPacketId)
            {
                Out->bReceivedAck = 1;
                if (Out->bOpen)
                    Channel->ChFlags |= CHF_OpenAcked;
            }
        // May destroy the channel, so it has to be the last use of the pointer.
        Channel->ReleaseAckedBunches();
    }
}

// Reads one bunch and routes it to its channel, creating that channel on a client if needed.
// Setting Reader.Error makes ReceivedPacket give up the rest of the packet; a plain return drops
// this bunch alone.
void FNetConnection::ReceivedBunchItem(FBitStreamReader& Reader, int32_t PacketId)
{
    FInBunch Bunch(Owner);
    Bunch.PacketId = PacketId;
    const bool Control = Reader.NextBit();
    Bunch.bOpen = Control ? Reader.NextBit() : 0;
    Bunch.bClose = Control ? Reader.NextBit() : 0;
    Bunch.bReliable = Reader.NextBit();
    Bunch.bRelevant = Reader.NextBit();
    Bunch.bPartial = Reader.NextBit();
    Bunch.ChIndex = int32_t(Reader.ReadBoundedInt(NetMaxChannels));
    Bunch.ActorId = Reader.ReadBoundedInt(0xFFFFFFFFu);
    Bunch.ChSequence = Bunch.bReliable ? int32_t(Reader.ReadBoundedInt(NetMaxChSequence)) : 0;
    Bunch.ChType = (Bunch.bReliable || Bunch.bOpen) ? int32_t(Reader.ReadBoundedInt(NetChannelTypes)) : 0;
    const int32_t DataBits = int32_t(Reader.ReadBoundedInt(uint32_t(MaxPacketBits)));
    // The payload length comes from the peer, so it is compared with what is really left before
    // any of it is taken.
    if (Reader.Error || DataBits > Reader.GetBitsLeft() || Bunch.ChIndex >= NetMaxChannels)
    {
        Reader.Error = 1;
        return;
    }
    // Moves the reader past the payload, so the returns below leave it at the next item of the
    // packet.
    Bunch.TakeBitsFrom(Reader, DataBits);
    Bunch.MaxStringLength = NetMaxBunchString;
    if (Reader.Error)
        return;

    UChannel* Channel = Channels[Bunch.ChIndex];
    // A reliable bunch must lie ahead of the last sequence received; the wrapped distance makes
    // sequence 1 newer than 1022. An unreliable one needs a channel whose opening bunch has been
    // seen, unless it opens and closes the channel by itself.
    if (Bunch.bReliable)
    {
        if (NetSequenceDelta(Bunch.ChSequence, InReliable[Bunch.ChIndex], NetMaxChSequence) < 1)
            return; // already had it
    }
    else if (!(Bunch.bOpen && Bunch.bClose) && !(Channel && Channel->OpenPacketId != -1))
        return;

    if (!Channel)
    {
        // Actors come from the server: a client never opens a channel on it
        // (a late bunch for a channel the server closed is dropped).
        if (FNetDriver* Net = GetDriver(); Net && Net->IsServer())
        {
            if (Bunch.bOpen)
                CloseForFault(u"the client opened a channel");
            return;
        }
        if (!GetChannelFactory(Bunch.ChType))
        {
            // A type without a class: the rest of the packet cannot be trusted.
            Reader.Error = 1;
            return;
        }
        Channel = CreateChannel(Bunch.ChIndex, Bunch.ChType, false);
        if (!Channel)
        {
            Reader.Error = 1;
            return;
        }
    }
    else if (Bunch.bOpen && Bunch.ChType != Channel->ChType)
    {
        CloseForFault(u"a bunch opened a channel of another type");
        return;
    }
    // On the receiving side the opening needs no acknowledgement, so the channel counts as open at
    // once. Setting OpenPacketId is also what lets later unreliable bunches pass the check above.
    if (Bunch.bOpen)
    {
        Channel->ChFlags |= CHF_OpenAcked;
        Channel->OpenPacketId = PacketId;
    }
    ++InBunches;
    // The channel may be gone after this call, so what follows looks at the bunch and not at the
    // channel.
    Channel->ReceivedRawBunch(Bunch);
    if (Bunch.CriticalError && GetDriver() && GetDriver()->IsServer())
        CloseForFault(u"a text in a bunch was too long");
}

// ---------------------------------------------------------------------------
// Channels.

std::vector<FNetConnection::FChannelRef> FNetConnection::SnapshotChannels() const
{
    std::vector<FChannelRef> Refs;
    Refs.reserve(OpenChannels.size());
    for (UChannel* Channel : OpenChannels)
        Refs.push_back({Channel->ChIndex, Channel});
    return Refs;
}

UChannel* FNetConnection::Live(const FChannelRef& Ref) const
{
    // Compared, never followed: the channel may be gone.
    return Ref.Index >= 0 && Ref.Index < NetMaxChannels && Channels[Ref.Index] == Ref.Channel ? Ref.Channel : nullptr;
}

int32_t FNetConnection::FindFreeChannelIndex() const
{
    for (int32_t Index = 0; Index < NetMaxChannels; ++Index)
        if (!Channels[Index])
            return Index;
    return -1;
}

// Returns null when the type has no class, the index is out of range or taken, or no index is
// free; -1 asks for the lowest free one. A created channel is entered in both Channels and
// OpenChannels, which must stay in step, and DestroyChannel removes it from both.
UChannel* FNetConnection::CreateChannel(int32_t Index, int32_t Type, bool OpenedLocally)
{
    FChannelFactory Factory = GetChannelFactory(Type);
    if (!Factory)
        return nullptr;
    if (Index == -1)
        Index = FindFreeChannelIndex();
    if (Index < 0 || Index >= NetMaxChannels || Channels[Index])
        return nullptr;
    UChannel* Channel = Factory(Owner);
    if (!Channel)
        return nullptr;
    Channel->ChType = uint16_t(Type);
    Channel->Init(Owner, Index, OpenedLocally);
    Channels[Index] = Channel;
    OpenChannels.push_back(Channel);
    return Channel;
}

// Removes a channel from all the connection's records and deletes it; on a client its actor may go
// as well. The pointer is invalid for the caller afterwards.
void FNetConnection::DestroyChannel(UChannel* Channel)
{
    if (!Channel)
        return;
    // The slot is cleared only if it still holds this very channel, so another channel at the same
    // index keeps its place and its sequences.
    if (Channel->ChIndex >= 0 && Channel->ChIndex < NetMaxChannels && Channels[Channel->ChIndex] == Channel)
    {
        Channels[Channel->ChIndex] = nullptr;
        // A new channel at the index starts its sequences afresh.
        InReliable[Channel->ChIndex] = 0;
        OutReliable[Channel->ChIndex] = 0;
    }
    OpenChannels.erase(std::remove(OpenChannels.begin(), OpenChannels.end(), Channel), OpenChannels.end());
    // The reliable bunches still waiting go with the channel and must leave the connection's
    // total, or it would stay too high.
    UnackedReliable -= Channel->NumOutRec;
    if (LastOut.Channel == Channel)
        LastOut.Channel = nullptr;
    // Read out before DetachActor and the delete, because the steps below still need the actor.
    AActor* Gone = nullptr;
    if (auto* ActorChannel = Cast<UActorChannel>(Channel))
    {
        Gone = ActorChannel->Actor;
        ActorChannel->DetachActor();
    }
    Channel->Connection = nullptr;
    delete Channel;
    // A client's copy ends with its channel, unless the server tore it off:
    // then it lives on as this machine's own actor.
    if (Gone && Driver && Driver->ServerConnection == Owner && !Gone->IsBeingDeleted())
    {
        if (PackageMap)
            PackageMap->RemoveActor(Gone);
        if (Gone->msNetwork.NetFlags & NF_TearOff)
        {
            Gone->msNetwork.Role = ROLE_Authority;
            Gone->msNetwork.RemoteRole = ROLE_None;
        }
        else if (Gone->OwningLevel && ULevel::IsLive(Gone->OwningLevel))
            Gone->OwningLevel->DestroyLevelActor(Gone, 1);
    }
}

// Marks the connection closed without tearing anything down, since callers are still in the middle
// of a packet. Further faults are counted but neither logged nor acted on.
void FNetConnection::CloseForFault(const char16_t* Reason)
{
    ++FaultCount;
    if (Owner->State == USOCK_Closed || Owner->State == USOCK_Dead)
        return;
    FLogOutput::WriteFormatted(GLogOutput, u"NetConnection: closing the connection: %s", Reason);
    Owner->State = USOCK_Closed;
}

// Takes the connection out of the world; a second call does nothing. The order matters: events and
// the last flush need the connection still in place, and channels go before the player and level
// references are cleared. InShutdown also tells the destructor not to detach again.
void FNetConnection::Shutdown()
{
    if (InShutdown)
        return;
    InShutdown = true;
    // Listeners of the network channel learn that the connection goes away
    // before anything of it is taken down.
    PostGameEvent(NetEventChannel, NET_EVENT_CONNECTION_TEAR_DOWN, EventPayloadRef(new NetConnectionReference(Owner)));
    if (Owner->State == USOCK_Open || Owner->State == USOCK_Pending)
        FlushNet();
    // Listeners hear which connection went, and the peer that carried its
    // keys is released with it (while the driver still lists it).
    if (NetPeerManager* Peers = GetPeerManager())
        Peers->NotifyConnectionClosed(Owner);
    // Worked out before Detach, so the answer cannot depend on what that call changes in the
    // driver.
    const bool ClientOfServer = Driver && Driver->ServerConnection != Owner;
    if (FNetDriver* Net = GetDriver())
        Net->Detach(Owner);
    Owner->State = USOCK_Closed;
    // Ends because DestroyChannel removes the channel from OpenChannels on each pass.
    while (!OpenChannels.empty())
        DestroyChannel(OpenChannels.back());
    // On a server the client's player goes with its connection: the game
    // info hears that it left, and no controller keeps pointing here.
    if (FNetDriver* Net = GetDriver();
        ClientOfServer && Owner->Actor && Net && Net->Level && ULevel::IsLive(Net->Level))
    {
        AController* Player = Cast<AController>(Owner->Actor);
        // Cleared before the logout, so code reached from there no longer finds the player through
        // this connection. The sweep over the level's actors below drops the controller's own
        // pointer back.
        Owner->Actor = nullptr;
        ALevelInfo* Info = Net->Level->GetLevelInfoActor();
        if (Player && Info && Info->Game)
            GameInfoLogout(*Info->Game, Player);
        else if (auto* PlayerController = Cast<APlayerController>(Player))
            PlayerController->Player = nullptr;
    }
    if (FNetDriver* Net = GetDriver())
        if (Net->Level && ULevel::IsLive(Net->Level))
            for (AActor* Actor : Net->Level->Actors[ActorList_All].Actors)
                if (Actor)
                {
                    ClearConnectionEntry(Actor, Owner);
                    // The connection's player stays in the level (until the
                    // game removes it) and must not keep the freed connection.
                    if (auto* Controller = Cast<APlayerController>(Actor); Controller && Controller->Player == Owner)
                        Controller->Player = nullptr;
                }
    SentTemporaries.clear();
    LeaveOut.clear();
    ReleasePlayer();
}

void FNetConnection::ReleasePlayer()
{
    // The player controller outlives its connection (a client's own, or a
    // server's not in a level any more): it must not keep driving input
    // from a connection that is gone.
    auto* Controller = Cast<APlayerController>(Owner->Actor);
    // Cleared only while it still names this connection: a client's controller is normally bound
    // to the viewport instead and must keep that.
    if (Controller && static_cast<UObject*>(Controller->Player) == static_cast<UObject*>(Owner))
        Controller->Player = nullptr;
}

void FNetConnection::FreePackageMap()
{
    if (PackageMap)
    {
        // Calls the level keeps for its pending actors read through this map.
        if (FNetDriver* Net = GetDriver())
            if (Net->Level && ULevel::IsLive(Net->Level))
                Net->Level->PendingActors.DropCallsOfPackageMap(PackageMap);
        PackageMap->Data = nullptr; // the driver's
        delete PackageMap;
        PackageMap = nullptr;
    }
}

// Answers a console query and returns 1, or 0 when the command is not one of its own.
int32_t FNetConnection::Exec(const char16_t* Command, FLogOutput& Output)
{
    const char16_t* Stream = Command;
    if (TryConsumeCommand(u"GETPING", Stream))
    {
        // Seconds become milliseconds, at least 5: an average lag of 0.25 prints 250 and one of
        // 0.002 prints 5. The upper bound keeps the conversion to int32_t in range.
        const double Milliseconds = std::clamp(double(AvgLag) * 1000.0, 5.0, 2147483647.0);
        FLogOutput::WriteFormatted(&Output, u" %i", int32_t(Milliseconds));
        return 1;
    }
    if (TryConsumeCommand(u"GETLOSS", Stream))
    {
        FLogOutput::WriteFormatted(&Output, u" %i", int32_t(std::clamp(InLoss, 0.0f, 100.0f)));
        return 1;
    }
    return 0;
}

// Makes a controller this connection's player and opens the connection. An actor that is not a
// player controller changes nothing, and the state stays as it was.
void FNetConnection::SetPlayer(AActor* PlayerController)
{
    auto* Controller = Cast<APlayerController>(PlayerController);
    if (!Controller)
        return;
    // A connection's controller is a player's: what it owns is net-owned
    // for that connection, and the player rules of collision apply to it.
    Controller->ActorFlags |= AF_PlayerCheck;
    const bool ClientSide = Driver && Driver->ServerConnection == Owner;
    if (!ClientSide)
    {
        // The server's copy is driven from the other side, and so is the
        // body it already possesses (later possessions see the connection).
        Controller->msNetwork.RemoteRole = ROLE_AutonomousProxy;
        if (APawn* Body = Controller->Pawn; Body && Body->msNetwork.Role == ROLE_Authority)
            Body->msNetwork.RemoteRole = ROLE_AutonomousProxy;
        BindPlayer(Owner, Controller);
    }
    else if (UViewport* Viewport = LocalViewport())
    {
        // A client's own controller takes over the local viewport (it reads
        // the input, the HUD draws for it, the old local controller is let
        // go); the connection still names it as its player.
        BindPlayer(Viewport, Controller);
        // Set by hand because the binding above was made with the viewport and not with this
        // connection.
        Owner->Actor = Controller;
        if (Controller->OwningLevel && ULevel::IsLive(Controller->OwningLevel))
            if (ALevelInfo* Info = Controller->OwningLevel->GetLevelInfoActor())
                Info->LocalPlayerController = Controller;
    }
    else
        BindPlayer(Owner, Controller); // no window (a bare client): the connection is its player
    Owner->State = USOCK_Open;
}

bool FNetConnection::IsNetReady() const
{
    FNetDriver* Net = GetDriver();
    const int32_t Budget = Net ? Net->SendBudget : 0;
    // Ready means that everything pending, in bytes, is covered by a negative budget. FlushNet
    // raises the budget by what it sends. As Out holds at least its first byte, a budget of -500
    // with nothing queued is ready, while 0 is not.
    return (Out.GetNumBits() + 7) / 8 + QueuedBytes + Budget <= 0;
}

// ---------------------------------------------------------------------------
// Tick.

void FNetConnection::Tick()
{
    const double Clock = ClockSeconds();
    // The index stays put after an erase, because the next packet has moved into that place.
    for (size_t Index = 0; Index < DelayedPackets.size();)
    {
        if (DelayedPackets[Index].SendTime <= Clock)
        {
            LowLevelSend(DelayedPackets[Index].Bytes.data(), int32_t(DelayedPackets[Index].Bytes.size()));
            DelayedPackets.erase(DelayedPackets.begin() + std::ptrdiff_t(Index));
        }
        else
            ++Index;
    }
    FrameTimeSum += Clock - LastFrameClock;
    LastFrameClock = Clock;
    ++FrameTicks;
    // The average is renewed about once a second; ReceivedAck takes half of it off each lag
    // sample.
    if (FrameTimeSum > 1.0)
    {
        AverageFrameTime = FrameTimeSum / FrameTicks;
        FrameTimeSum = 0.0;
        FrameTicks = 0;
    }

    // Calls that waited too long for the actors they name run without them.
    if (PackageMap && PackageMap->CountDeferredCalls() > 0)
        PackageMap->RunReadyCalls(PendingActorClockSeconds());

    const double Now = DriverTime();
    // Without acknowledgements from the other side, the connection plays that part itself: each
    // waiting bunch counts as received at once, and the receive time is kept current so that
    // silence is not mistaken for a lost peer.
    if (InternalAck)
    {
        LastReceiveTime = Now;
        // From the last to the first: a channel that goes leaves only
        // entries already visited behind it.
        for (size_t Index = OpenChannels.size(); Index-- > 0;)
        {
            // Releasing one channel can remove several, so the index may now lie beyond the end.
            if (Index >= OpenChannels.size())
                continue;
            UChannel* Channel = OpenChannels[Index];
            // Nothing is left to do for an opened channel with an empty queue, except a temporary
            // one, which still has to reach ReleaseAckedBunches to be destroyed.
            if (!Channel->OutRec && Channel->HasFlag(CHF_OpenAcked) && !Channel->HasFlag(CHF_OpenTemporary))
                continue;
            for (FOutBunch* Out = Channel->OutRec; Out; Out = Out->Next)
                Out->bReceivedAck = 1;
            Channel->ChFlags |= CHF_OpenAcked;
            Channel->ReleaseAckedBunches();
        }
    }
    if (Now - StatUpdateTime > StatPeriod)
        UpdateStatistics();
    // More than a second between two ticks means this side stalled. The lag figure is dropped and
    // the receive time renewed, so that the pause is not held against the peer.
    if (Now - LastTickTime > 1.0)
    {
        AvgLag = 0.0f;
        LastReceiveTime = Now;
    }
    LastTickTime = Now;
    // A connection can raise the driver's MaxLag but not lower it, up to 2 seconds, and does so
    // only if it was heard from within the last second.
    if (FNetDriver* Net = GetDriver())
        if (Now - LastReceiveTime < 1.0)
            Net->MaxLag = std::clamp(std::max(Net->MaxLag, AvgLag), 0.0f, 2.0f);
    std::vector<int32_t> Again;
    // Swapped out for the same reason as in SendAck: a flush inside the loop appends to
    // ResendAcks.
    Again.swap(ResendAcks);
    for (int32_t Id : Again)
        SendAck(Id, false);
    const float KeepAlive = GetDriver() ? GetDriver()->KeepAliveTime : 0.2f;
    // Bunches set TimeSensitive and leave in this tick, while acknowledgements alone wait for a
    // bunch or for the keep-alive time. On a server the flush of an empty packet sends nothing.
    if (TimeSensitive || Now - LastSendTime > KeepAlive)
        FlushNet();
}

// Turns the counters gathered since the last call into rates and loss percentages, then starts
// them again from zero. An empty period returns early, since the rates divide by it.
void FNetConnection::UpdateStatistics()
{
    const double Now = DriverTime();
    const double Period = Now - StatUpdateTime;
    if (Period <= 0.0)
        return;
    InRate = float(InBytes / Period);
    OutRate = float(OutBytes / Period);
    InPacketsPerSecond = float(InPackets / Period);
    OutPacketsPerSecond = float(OutPackets / Period);
    // Over a one-second period, 5 lost and 15 received packets give 5 / 20, or 25 percent. The
    // floor of 1 avoids a division by zero on an idle connection.
    InLoss = float(InPacketsLost) / std::max(float(InPacketsLost) + InPacketsPerSecond, 1.0f) * 100.0f;
    OutLoss = float(OutPacketsLost) / std::max(OutPacketsPerSecond, 1.0f) * 100.0f;
    // Without new samples the previous average stays.
    if (LagCount > 0)
        AvgLag = float(LagAcc / LagCount);
    // Runs before the counters are cleared, so the driver sees both the new rates and the raw
    // counts of the period.
    if (FNetDriver* Net = GetDriver())
        Net->AdaptSpeed(Owner);
    // Counts periods in a row with more than 20 percent loss in either direction; one better
    // period sets it back to 0.
    BadPeriods = (InLoss > 20.0f || OutLoss > 20.0f) ? BadPeriods + 1 : 0;
    InBytes = OutBytes = InPackets = OutPackets = InBunches = OutBunches = 0;
    InPacketsLost = OutPacketsLost = InOrder = LagCount = 0;
    LagAcc = 0.0;
    StatUpdateTime = Now;
}
