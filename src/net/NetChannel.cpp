/*
 * Carries bunches between channels and their connection, and gives reliable ones ordered delivery
 * and resending. SendBunch may merge a bunch into the one before it, numbers and queues a copy if
 * it is reliable, and then writes it to the packet; the copy stays in OutRec for ReceivedNak to
 * resend until ReleaseAckedBunches frees it. On the way in, ReceivedRawBunch hands reliable
 * bunches to the virtual ReceivedBunch in sequence order and parks early ones in InRec. The
 * sequence counters live on the connection, per channel index, and not on the channel.
 */
#include "net/NetChannel.h"

#include "net/NetConnection.h"
#include "net/NetDriver.h"
#include "net/PackageMapLevel.h"
#include "object/objects/Class.h"

MG_IMPLEMENT_CLASS(UChannel)

namespace
{
FChannelFactory GChannelFactories[NetChannelTypes] = {};
} // namespace

FChannelFactory GetChannelFactory(int32_t Type)
{
    // Null for a type out of range as well as for one that has no factory set.
    return Type >= 0 && Type < NetChannelTypes ? GChannelFactories[Type] : nullptr;
}

void SetChannelFactory(int32_t Type, FChannelFactory Factory)
{
    if (Type >= 0 && Type < NetChannelTypes)
        GChannelFactories[Type] = Factory;
}

// ---------------------------------------------------------------------------
// Bunches.

FOutBunch::FOutBunch() : FBitStreamWriter(0)
{
}

FOutBunch::FOutBunch(UChannel* InChannel, bool InClose) : FBitStreamWriter(NetMaxBunchBits)
{
    Channel = InChannel;
    ChIndex = InChannel->ChIndex;
    ChType = InChannel->ChType;
    bClose = InClose ? 1 : 0;
    ActorId = InChannel->GetActorId();
    // With 127 bunches queued an ordinary bunch starts with its error set, and SendBunch then
    // refuses it with -1; a closing bunch still fits.
    if (InChannel->NumOutRec >= NetReliableBuffer + (InClose ? 1 : 0))
        Error = 1;
}

void FOutBunch::Reset(UChannel* InChannel, bool InClose, bool InReliable, bool InPartial, uint32_t InActorId)
{
    // A default-constructed bunch has room for 0 bits and gets a full-sized writer here once;
    // later resets only rewind it and keep the buffer.
    if (MaxBits != NetMaxBunchBits)
        *static_cast<FBitStreamWriter*>(this) = FBitStreamWriter(NetMaxBunchBits);
    else
        RewindTo(FBitStreamMark{});
    Next = nullptr;
    Channel = InChannel;
    ChIndex = InChannel->ChIndex;
    ChType = InChannel->ChType;
    ChSequence = 0;
    PacketId = 0;
    bOpen = 0;
    bClose = InClose ? 1 : 0;
    bReliable = InReliable ? 1 : 0;
    bPartial = InPartial ? 1 : 0;
    bReceivedAck = 0;
    ActorId = InActorId;
    if (InChannel->NumOutRec >= NetReliableBuffer + (InClose ? 1 : 0))
        Error = 1;
}

void CopyOutBunch(FOutBunch& To, const FOutBunch& From)
{
    // Rewinding the target would otherwise wipe the source before its bits are read.
    if (&To == &From)
        return;
    // The data bits only: a bunch's buffer is far larger than what it holds.
    if (To.GetMaxBits() != From.GetMaxBits())
        static_cast<FBitStreamWriter&>(To) = FBitStreamWriter(From.GetMaxBits());
    else
        To.RewindTo(FBitStreamMark{});
    To.TransferBits(const_cast<uint8_t*>(From.GetData()), From.GetNumBits());
    To.Error = From.Error;
    // The copy belongs to no queue, whatever list the source is linked into.
    To.Next = nullptr;
    To.Channel = From.Channel;
    To.Time = From.Time;
    To.ChIndex = From.ChIndex;
    To.ChType = From.ChType;
    To.ChSequence = From.ChSequence;
    To.PacketId = From.PacketId;
    To.bOpen = From.bOpen;
    To.bClose = From.bClose;
    To.bReliable = From.bReliable;
    To.bPartial = From.bPartial;
    To.bReceivedAck = From.bReceivedAck;
    To.ActorId = From.ActorId;
}

FInBunch::FInBunch(UNetConnection* InConnection) : Connection(InConnection)
{
    MaxStringLength = NetMaxBunchString;
}

UPackageMapLevel* ConnectionPackageMap(UNetConnection* Connection)
{
    FNetConnection* Net = FNetConnection::Of(Connection);
    return Net ? Net->PackageMap : nullptr;
}

namespace
{
UPackageMapLevel* BunchMap(UChannel* Channel)
{
    return Channel ? ConnectionPackageMap(Channel->Connection) : nullptr;
}
} // namespace

FSerializer& FOutBunch::TransferName(FName& Name)
{
    if (UPackageMapLevel* Map = BunchMap(Channel))
        Map->StreamName(*this, Name);
    return *this;
}

FSerializer& FOutBunch::TransferObjectRef(UObject*& Object)
{
    if (UPackageMapLevel* Map = BunchMap(Channel))
        Map->StreamObject(*this, nullptr, Object);
    return *this;
}

FSerializer& FInBunch::TransferName(FName& Name)
{
    if (UPackageMapLevel* Map = ConnectionPackageMap(Connection))
        Map->StreamName(*this, Name);
    return *this;
}

FSerializer& FInBunch::TransferObjectRef(UObject*& Object)
{
    if (UPackageMapLevel* Map = ConnectionPackageMap(Connection))
        Map->StreamObject(*this, nullptr, Object);
    return *this;
}

// ---------------------------------------------------------------------------
// Channels.

UChannel::~UChannel()
{
    FreeQueues();
}

void UChannel::FreeQueues()
{
    while (InRec)
    {
        FInBunch* Next = InRec->Next;
        delete InRec;
        InRec = Next;
    }
    while (OutRec)
    {
        FOutBunch* Next = OutRec->Next;
        delete OutRec;
        OutRec = Next;
    }
    NumInRec = 0;
    NumOutRec = 0;
}

FNetConnection* UChannel::Net() const
{
    return FNetConnection::Of(Connection);
}

// OpenPacketId -1 means that no opening bunch has gone out yet; together with CHF_OpenedLocally it
// makes SendBunch mark the first bunch as the opening one.
void UChannel::Init(UNetConnection* InConnection, int32_t InChIndex, bool InOpenedLocally)
{
    Connection = InConnection;
    ChIndex = InChIndex;
    OpenPacketId = -1;
    ChFlags = InOpenedLocally ? CHF_OpenedLocally : 0;
    ConnectionValue = 2000;
}

void UChannel::SetClosingFlag()
{
    // From here on Close and SendRelevanceBunch do nothing, and ReceivedRawBunch still counts
    // sequences but no longer delivers data.
    ChFlags |= CHF_Closing;
}

// Only starts the closing: SendBunch sets the closing flag once the bunch is written, and the
// channel stays alive until ReleaseAckedBunches sees that bunch acknowledged. A second call
// returns at once because of the flag.
void UChannel::Close()
{
    if (HasFlag(CHF_Closing) || !Connection || (Connection->State != USOCK_Pending && Connection->State != USOCK_Open))
        return;
    FOutBunch Bunch(this, true);
    Bunch.Error = 0; // the closing bunch goes regardless of the queue
    Bunch.bReliable = 1;
    SendBunch(&Bunch, false);
}

// Sends a reliable bunch without data, so that just its header reaches the peer. The error is
// cleared because a full queue must not hold it back.
void UChannel::SendRelevanceBunch()
{
    if (HasFlag(CHF_Closing) || !Connection || (Connection->State != USOCK_Pending && Connection->State != USOCK_Open))
        return;
    FOutBunch Bunch(this, false);
    Bunch.Error = 0;
    Bunch.bReliable = 1;
    SendBunch(&Bunch, true);
}

void UChannel::ReceivedBunch(FInBunch&)
{
}

void UChannel::ReceivedNak(int32_t NakPacketId)
{
    FNetConnection* Net = this->Net();
    if (!Net)
        return;
    for (FOutBunch* Out = OutRec; Out; Out = Out->Next)
    {
        if (Out->PacketId != NakPacketId || Out->bReceivedAck)
            continue;
        // The bunch keeps its sequence but takes the new packet's id, so a loss of that packet is
        // matched in turn. A bunch last sent in packet 40 and resent in 52 answers to a report for
        // 52 only.
        Out->PacketId = Net->SendRawBunch(*Out, false);
    }
}

// Returns the id of the packet that carries the bunch, or -1 without sending when there is no
// connection or bunch or the bunch has its error set.
int32_t UChannel::SendBunch(FOutBunch* Bunch, bool Merge)
{
    FNetConnection* Net = this->Net();
    if (!Net || !Bunch || Bunch->Error)
        return -1;
    const bool FirstSend = OpenPacketId == -1 && HasFlag(CHF_OpenedLocally);
    if (FirstSend)
    {
        // An unreliable opening makes the channel temporary: ReleaseAckedBunches destroys it as
        // soon as the opening is acknowledged.
        Bunch->bOpen = 1;
        if (Bunch->bReliable)
            ChFlags &= uint16_t(~CHF_OpenTemporary);
        else
            ChFlags |= CHF_OpenTemporary;
    }

    // Merge with the last bunch of this channel when nothing followed it in
    // the packet. Only an unreliable last bunch merges (a reliable one keeps
    // its queued copy as it was sent); the merged bunch takes a sequence
    // when the new data is reliable.
    FOutBunch* OutBunch = Bunch;
    FOutBunch Merged;
    // Equal positions and packet ids prove that the last bunch still ends the current packet. The
    // room test counts the last bunch's bits although they will be rewound, so it errs on the
    // strict side: 200 old and 100 new bits need 397 free.
    if (Merge && Net->AllowMerge && Net->LastOut.Channel == this && Net->LastOut.ChIndex == ChIndex &&
        !Net->LastOut.bReliable && Net->LastEnd.Position != 0 && Net->LastEnd.Position == Net->Out.Position &&
        Net->LastOut.PacketId == Net->OutPacketId &&
        Net->Out.GetMaxBits() - Net->LastEnd.Position >= Bunch->GetNumBits() + Net->LastOut.GetNumBits() + 97 &&
        Net->LastOut.GetNumBits() + Bunch->GetNumBits() <= NetMaxBunchBits)
    {
        CopyOutBunch(Merged, Net->LastOut);
        Merged.TransferBits(Bunch->GetData(), Bunch->GetNumBits());
        // The packet is rewound only after the merge has worked; if it failed, the original bunch
        // goes out on its own behind the last one.
        if (!Merged.Error)
        {
            Merged.bOpen |= Bunch->bOpen;
            Merged.bClose |= Bunch->bClose;
            Merged.bReliable |= Bunch->bReliable;
            Merged.bPartial = Bunch->bPartial;
            Net->Out.RewindTo(Net->LastStart);
            --Net->OutBunches;
            OutBunch = &Merged;
        }
    }

    FOutBunch* Queued = nullptr;
    if (OutBunch->bReliable)
    {
        // Sequences wrap at 1024, so 1023 is followed by 0.
        Net->OutReliable[ChIndex] = (Net->OutReliable[ChIndex] + 1) & (NetMaxChSequence - 1);
        OutBunch->ChSequence = Net->OutReliable[ChIndex];
        ++NumOutRec;
        ++Net->UnackedReliable;
        // The channel owns this copy. Adding it at the tail keeps OutRec in sequence order, which
        // ReleaseAckedBunches relies on when it frees from the head.
        Queued = new FOutBunch(*OutBunch);
        Queued->Next = nullptr;
        FOutBunch** Tail = &OutRec;
        while (*Tail)
            Tail = &(*Tail)->Next;
        *Tail = Queued;
    }

    OutBunch->bReceivedAck = 0;
    const int32_t PacketId = Net->SendRawBunch(*OutBunch, true);
    OutBunch->PacketId = PacketId;
    if (Queued)
    {
        // The copy was made before the send, so it must be given the packet id by which
        // ReceivedNak finds it.
        Queued->PacketId = PacketId;
        Queued->Time = OutBunch->Time;
        Queued->bReceivedAck = 0;
    }
    if (FirstSend)
        OpenPacketId = PacketId;
    if (OutBunch->bClose)
        SetClosingFlag();
    CopyOutBunch(Net->LastOut, *OutBunch);
    Net->LastEnd = Net->Out.GetMark();
    // The caller's bunch may not be the one that was sent, so the merged bunch's results are
    // copied back to it.
    Bunch->PacketId = PacketId;
    Bunch->ChSequence = OutBunch->ChSequence;
    return PacketId;
}

// Returns false when the channel has been destroyed or its connection closed for a fault, so the
// caller must not go on using the channel; true otherwise, also for a parked or duplicate bunch.
bool UChannel::ReceivedRawBunch(FInBunch& Bunch)
{
    FNetConnection* Net = this->Net();
    if (!Net)
        return true;
    // The comparison survives the wrap: after 1023 the sequence 0 gives ((0 - 1024 + 512) & 1023)
    // - 512 = 0 and is in turn.
    if (Bunch.bReliable && NetSequenceDelta(Bunch.ChSequence, Net->InReliable[ChIndex] + 1, NetMaxChSequence) != 0)
    {
        FInBunch** Link = &InRec;
        // Finds the first parked bunch that is not older, which keeps InRec sorted so that only
        // its head needs checking later.
        while (*Link && NetSequenceDelta((*Link)->ChSequence, Bunch.ChSequence, NetMaxChSequence) < 0)
            Link = &(*Link)->Next;
        if (*Link && NetSequenceDelta((*Link)->ChSequence, Bunch.ChSequence, NetMaxChSequence) == 0)
            return true; // a duplicate
        if (NumInRec >= NetMaxInRec)
        {
            Net->CloseForFault(u"too many reliable bunches out of turn");
            return false;
        }
        FInBunch* Copy = new FInBunch(Bunch);
        Copy->Next = *Link;
        *Link = Copy;
        ++NumInRec;
        return true;
    }

    if (Bunch.bReliable)
        Net->InReliable[ChIndex] = Bunch.ChSequence;
    if (!HasFlag(CHF_Closing))
        ReceivedBunch(Bunch);
    // Handling the bunch may already have removed the channel from its slot, so the slot is
    // compared first and DestroyChannel is not called a second time.
    if (Bunch.bClose || Net->Channels[ChIndex] != this)
    {
        if (Net->Channels[ChIndex] == this)
            Net->DestroyChannel(this);
        return false;
    }

    // Delivers parked bunches whose turn has come: with 6 and 7 waiting after 4, the arrival of 5
    // releases both, while a gap stops the loop.
    while (InRec && NetSequenceDelta(InRec->ChSequence, Net->InReliable[ChIndex] + 1, NetMaxChSequence) == 0)
    {
        FInBunch* Head = InRec;
        // Unlinked before delivery, so that FreeQueues cannot delete the bunch while it is being
        // handled.
        InRec = Head->Next;
        --NumInRec;
        Net->InReliable[ChIndex] = Head->ChSequence;
        if (!HasFlag(CHF_Closing))
            ReceivedBunch(*Head);
        const bool Closes = Head->bClose != 0;
        delete Head;
        if (Closes || Net->Channels[ChIndex] != this)
        {
            if (Net->Channels[ChIndex] == this)
                Net->DestroyChannel(this);
            return false;
        }
    }
    return true;
}

bool UChannel::ReleaseAckedBunches()
{
    FNetConnection* Net = this->Net();
    if (!Net)
        return true;
    bool Destroy = false;
    // Frees from the head only: if 5 is unacknowledged and 6 acknowledged, both stay. A closing
    // bunch therefore ends the channel only after everything queued before it has arrived.
    while (OutRec && OutRec->bReceivedAck)
    {
        FOutBunch* Head = OutRec;
        OutRec = Head->Next;
        Destroy = Destroy || Head->bClose;
        delete Head;
        --NumOutRec;
        --Net->UnackedReliable;
    }
    if (Destroy || (HasFlag(CHF_OpenTemporary) && HasFlag(CHF_OpenAcked)))
    {
        Net->DestroyChannel(this);
        return false;
    }
    return true;
}
