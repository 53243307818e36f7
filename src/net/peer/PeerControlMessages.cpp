// Building, sending and handling the peer control messages.

#include "core/LogOutput.h"
#include "net/peer/ControlChannelHandler.h"
#include "net/peer/NetEvents.h"
#include "net/peer/NetPeerManager.h"
#include "net/peer/PeerTravelGlue.h"
#include "net/transport/TransportHost.h"
#include "online_service/bdNet/bdNetImpl.h"
#include "online_service/bdSocket/bdCommonAddr.h"

#include <arpa/inet.h>

#include <cstring>

// ---------------------------------------------------------------------------
// Writer and reader.

void PeerMessageWriter::Put(uint64_t Value, uint32_t Size)
{
    // Low byte first, whatever the machine's own byte order: Put(0x00050008, 4) stores 08 00 05
    // 00. Nothing here checks the room left, so each caller compares Length with Capacity first.
    for (uint32_t Index = 0; Index < Size; ++Index)
        Buffer[Length + Index] = uint8_t(Value >> (8 * Index));
    Length += Size;
}

// Fills in the length half of the open sub-record's header, which could not be known when the
// sub-record began. The length counts the 4 header bytes too: a sub-record of kind 5 begun at
// offset 4 and holding one u32 ends at 12, so the word is 0x00050008.
void PeerMessageWriter::CloseSubRecord()
{
    // A negative OpenSubRecord means none is open, so BeginSubRecord and Finish can call this
    // without asking first.
    if (OpenSubRecord < 0)
        return;
    const uint32_t Start = uint32_t(OpenSubRecord);
    // BeginSubRecord stored the kind in the upper half of a little-endian word, which puts it in
    // bytes 2 and 3.
    const uint32_t Kind = uint32_t(Buffer[Start + 2]) | uint32_t(Buffer[Start + 3]) << 8;
    const uint32_t Word = Kind << 16 | ((Length - Start) & 0xFFFF);
    for (uint32_t Index = 0; Index < 4; ++Index)
        Buffer[Start + Index] = uint8_t(Word >> (8 * Index));
    OpenSubRecord = -1;
}

void PeerMessageWriter::BeginSubRecord(uint32_t Kind)
{
    // Sub-records do not nest: beginning one ends the one before, and its length must be taken
    // before the new header moves Length.
    CloseSubRecord();
    // The bound is strict, unlike the one in WriteU32: a sub-header that would exactly fill the
    // buffer could hold no content, so it counts as an overflow.
    if (Length + 4 < Capacity)
    {
        OpenSubRecord = Length;
        // The length half stays zero until CloseSubRecord rewrites the word.
        Put(Kind << 16, 4);
        ++Count;
    }
    else
        Overflow = true;
}

void PeerMessageWriter::WriteU32(uint32_t Value)
{
    if (Length + 4 <= Capacity)
        Put(Value, 4);
    else
        Overflow = true;
}

void PeerMessageWriter::WriteU64(uint64_t Value)
{
    if (Length + 8 <= Capacity)
        Put(Value, 8);
    else
        Overflow = true;
}

void PeerMessageWriter::WriteBlob(const uint8_t* Data, uint32_t BlobLength)
{
    // A length with no bytes behind it cannot be written: it is an overflow
    // like any other blob the message cannot hold.
    if ((!Data && BlobLength) || BlobLength > 0xFFFF || Length + BlobLength + 2 > Capacity)
    {
        // The blob is left out whole, its length prefix included, and Length does not move. The
        // caller gets no result; the flag shows up when Send logs it.
        Overflow = true;
        return;
    }
    // A 3-byte blob takes 5 bytes on the wire: 03 00, then the data. ReadBlob expects the same
    // 16-bit prefix.
    Put(BlobLength, 2);
    // An empty blob may come with a null Data, which memcpy must not be given even for zero bytes.
    if (BlobLength)
        std::memcpy(Buffer + Length, Data, BlobLength);
    Length += BlobLength;
}

// Completes the message in place: the last sub-record is closed, then the first four bytes of the
// buffer receive the kind (upper half) and the number of sub-records (lower half). Fields written
// outside a sub-record are not counted, so the receiver has to know them from the kind.
void PeerMessageWriter::Finish(uint32_t Kind)
{
    CloseSubRecord();
    const uint32_t Header = Kind << 16 | (Count & 0xFFFF);
    for (uint32_t Index = 0; Index < 4; ++Index)
        Buffer[Index] = uint8_t(Header >> (8 * Index));
    Sent = true;
}

void PeerMessageWriter::Send(NetPeer& Peer, uint32_t Kind)
{
    Finish(Kind);
    // An overflow does not stop the message: it still goes out, without the fields that did not
    // fit, and the receiver's own bounds checks decide what becomes of it.
    if (Overflow)
        FLogOutput::WriteFormatted(GLogOutput, u"PeerManager: control message of kind %u cut to %u bytes", Kind,
                                   Length);
    // A peer without a transport peer gets nothing, and the caller is not told.
    if (!Peer.Transport)
        return;
    NetPacket* Packet = NetPacket::Create(Buffer, Length, NET_PACKET_FLAG_RELIABLE);
    // A result other than 0 means the transport did not take the packet, so it is still ours to
    // destroy. After a 0 it belongs to the transport and must not be touched.
    if (Packet && Peer.Transport->Send(NetPeerControlChannel, Packet) != 0)
        NetPacket::Destroy(Packet);
}

// On a short message this sets Error, leaves Offset where it was and returns Default. None of the
// read methods here clears Error, so a caller can read several fields in a row and test HasError
// once at the end.
uint32_t PeerMessageReader::ReadU32(uint32_t Default)
{
    if (Remaining() < 4)
    {
        Error = true;
        return Default;
    }
    const uint8_t* P = Data + Offset;
    Offset += 4;
    // Each byte is widened to unsigned before its shift; a plain uint8_t would become a signed
    // int, and a high byte shifted by 24 could overflow it.
    return uint32_t(P[0]) | uint32_t(P[1]) << 8 | uint32_t(P[2]) << 16 | uint32_t(P[3]) << 24;
}

uint16_t PeerMessageReader::ReadU16(uint16_t Default)
{
    if (Remaining() < 2)
    {
        Error = true;
        return Default;
    }
    const uint8_t* P = Data + Offset;
    Offset += 2;
    return uint16_t(P[0] | P[1] << 8);
}

bool PeerMessageReader::ReadBytes(uint8_t* Destination, uint32_t Count)
{
    if (Remaining() < Count)
    {
        Error = true;
        return false;
    }
    std::memcpy(Destination, Data + Offset, Count);
    Offset += Count;
    return true;
}

uint64_t PeerMessageReader::ReadU64(uint64_t Default)
{
    if (Remaining() < 8)
    {
        Error = true;
        return Default;
    }
    // All 8 bytes were checked above, so neither half can fail alone. The low half comes first, as
    // Put writes it.
    const uint64_t Low = ReadU32();
    const uint64_t High = ReadU32();
    return Low | High << 32;
}

// Reads a 16-bit length and that many bytes. Both the bytes left and the room in Destination are
// checked before anything moves, so on failure Destination, OutLength and Offset are unchanged.
bool PeerMessageReader::ReadBlob(uint8_t* Destination, uint32_t Capacity, uint32_t& OutLength)
{
    if (Remaining() < 2)
    {
        Error = true;
        return false;
    }
    const uint32_t BlobLength = uint32_t(Data[Offset]) | uint32_t(Data[Offset + 1]) << 8;
    // The subtraction cannot wrap, since at least 2 bytes were found above. With 10 bytes
    // remaining, a length of 8 passes and 9 is refused.
    if (BlobLength > Remaining() - 2 || BlobLength > Capacity)
    {
        Error = true;
        return false;
    }
    Offset += 2;
    if (BlobLength)
        std::memcpy(Destination, Data + Offset, BlobLength);
    Offset += BlobLength;
    OutLength = BlobLength;
    return true;
}

// ---------------------------------------------------------------------------
// Senders.

void WritePeerIdentity(PeerMessageWriter& Writer, const NetLocalIdentity* Identity, uint32_t Flag,
                       uint32_t SessionSlotValue)
{
    // The order of these fields is the contract with ReadPeerInfo, which reads them back by
    // position: u64, three u32, then the name blob. Change both together.
    Writer.BeginSubRecord(PEER_SUBRECORD_IDENTITY);
    Writer.WriteU64(Identity ? Identity->Id : 0);
    Writer.WriteU32(Identity ? Identity->Value : 0);
    // Only the low byte travels, and the reader reduces it to 0 or 1; a flag of 0x100 would arrive
    // as 0.
    Writer.WriteU32(Flag & 0xFF);
    Writer.WriteU32(SessionSlotValue);
    if (!Identity)
    {
        // An empty blob keeps the layout complete, so the reader succeeds and simply leaves the
        // name as it was.
        Writer.WriteBlob(nullptr, 0);
        return;
    }
    uint8_t Name[PeerIdentityNameBytes] = {};
    for (uint32_t Index = 0; Index < PeerIdentityNameBytes / 2; ++Index)
    {
        Name[2 * Index] = uint8_t(Identity->Name[Index]);
        Name[2 * Index + 1] = uint8_t(Identity->Name[Index] >> 8);
    }
    Writer.WriteBlob(Name, sizeof(Name));
}

void NetPeer::SendControlMessage(uint32_t Flag)
{
    // Incoming peers and clients wait for the other side's hello; a peer the
    // online layer opened directly is reported, never greeted.
    uint32_t Kind = 0;
    if (Role == NET_PEER_ROLE_SERVER)
        Kind = PEER_MESSAGE_CLIENT_HELLO;
    else if (Role == NET_PEER_ROLE_MEMBER)
        Kind = PEER_MESSAGE_MEMBER_HELLO;
    else
        return;
    PeerMessageWriter Writer(MessageBuffer, NetPeerMessageCapacity);
    WritePeerIdentity(Writer, Manager ? Manager->GetLocalIdentity() : nullptr, Flag, SessionSlotValue);
    Writer.Send(*this, Kind);
}

void NetPeer::SendAccept()
{
    // The message is a header and nothing else: the kind alone tells the other side it was
    // accepted.
    PeerMessageWriter Writer(MessageBuffer, NetPeerMessageCapacity);
    Writer.Send(*this, PEER_MESSAGE_ACCEPT);
}

void NetPeer::SendJoinInfo(const uint8_t* Data, uint32_t Length)
{
    PeerMessageWriter Writer(MessageBuffer, NetPeerMessageCapacity);
    // Receivers read the identity first, so it is always there (zeros
    // without a local identity) and a data blob is never taken for it.
    WritePeerIdentity(Writer, Manager ? Manager->GetLocalIdentity() : nullptr, 0, SessionSlotValue);
    // Null Data leaves the sub-record out, so the header counts one instead of two. The receiver
    // looks for a blob only when the count is above one.
    if (Data)
    {
        Writer.BeginSubRecord(PEER_SUBRECORD_JOIN_BLOB);
        Writer.WriteBlob(Data, Length);
    }
    Writer.Send(*this, PEER_MESSAGE_JOIN_INFO);
}

void NetPeer::SendSlotTable(uint32_t Count, uint32_t Value, const NetPeerSlotEntry* Entries, uint64_t Value64)
{
    PeerMessageWriter Writer(MessageBuffer, NetPeerMessageCapacity);
    // These fields stand outside any sub-record, and Receive reads them back in this same order
    // before the blob.
    Writer.WriteU32(Count);
    Writer.WriteU32(Value);
    Writer.WriteU64(Value64);
    Writer.WriteU32(SessionSlotValue);
    // The entries' wire form: three u32, the name (32 UTF-16 code units), a
    // flag byte and three bytes of padding.
    const uint32_t Bytes = Count * NetPeerSlotEntrySize;
    // Dividing the capacity, rather than trusting Bytes, holds even for a Count so large that the
    // product above wrapped. The null blob with a non-zero length is deliberate: WriteBlob turns
    // it into an overflow, so Send logs the cut and no entries are written.
    if (Count > NetPeerMessageCapacity / NetPeerSlotEntrySize)
        Writer.WriteBlob(nullptr, NetPeerMessageCapacity);
    else
    {
        // Zeroed so that the padding bytes are defined, and so that a null Entries sends Count
        // empty entries.
        uint8_t Wire[NetPeerMessageCapacity] = {};
        for (uint32_t Index = 0; Index < Count && Entries; ++Index)
        {
            uint8_t* Out = Wire + Index * NetPeerSlotEntrySize;
            const NetPeerSlotEntry& Entry = Entries[Index];
            for (uint32_t Word = 0; Word < 3; ++Word)
                for (uint32_t Byte = 0; Byte < 4; ++Byte)
                    Out[4 * Word + Byte] = uint8_t(Entry.Values[Word] >> (8 * Byte));
            for (uint32_t Char = 0; Char < NetPeerNameLength; ++Char)
            {
                Out[12 + 2 * Char] = uint8_t(Entry.Name[Char]);
                Out[13 + 2 * Char] = uint8_t(Entry.Name[Char] >> 8);
            }
            // The flag follows the 12 bytes of values and the 64 bytes of name: 12 + 2 * 32 = 76.
            // With the padding an entry comes to 80 bytes.
            Out[76] = Entry.Flag;
        }
        Writer.WriteBlob(Wire, Bytes);
    }
    Writer.Send(*this, PEER_MESSAGE_SLOT_TABLE);
}

void NetPeer::SendStatusCode(uint32_t Code)
{
    PeerMessageWriter Writer(MessageBuffer, NetPeerMessageCapacity);
    Writer.WriteU32(Code);
    Writer.Send(*this, PEER_MESSAGE_STATUS);
}

// Takes the same steps as the member branch of HandleHello, with the caller's data added to the
// join info. The event carries only a reference to the peer, not an identity.
void NetPeer::CompleteConnection(const uint8_t* Data, uint32_t Length)
{
    SetState(NET_PEER_STATE_JOINED);
    SendJoinInfo(Data, Length);
    if (Manager)
        Manager->PostEvent(NET_EVENT_PEER_ACCEPTED, new NetPeerReference(this));
}

void NetPeerManager::BroadcastBlob(const uint8_t* Data, uint32_t Length, NetPeer* Peer)
{
    PeerMessageWriter Writer(BroadcastBuffer, NetPeerMessageCapacity);
    Writer.BeginSubRecord(PEER_SUBRECORD_JOIN_BLOB);
    Writer.WriteBlob(Data, Length);
    if (Peer)
    {
        Writer.Send(*Peer, PEER_MESSAGE_BLOB_SET);
        return;
    }
    // The message is the same for all receivers, so it is finished once and its bytes are reused
    // in the loop.
    Writer.Finish(PEER_MESSAGE_BLOB_SET);
    for (NetPeer* Each = GetPool() ? GetPool()->GetActiveHead() : nullptr; Each; Each = Each->Next)
        if (Each->Transport)
        {
            // Each peer needs a packet of its own, because a successful Send hands the packet over
            // to the transport.
            NetPacket* Packet = NetPacket::Create(BroadcastBuffer, Writer.GetLength(), NET_PACKET_FLAG_RELIABLE);
            if (Packet && Each->Transport->Send(NetPeerControlChannel, Packet) != 0)
                NetPacket::Destroy(Packet);
        }
}

// ---------------------------------------------------------------------------
// The receiver.

bool IsGreetedPeer(const NetPeer& Peer)
{
    // Relies on the order of ENetPeerState: the range covers 6 to 9 (in session and the three
    // travel states), while 11 is tested apart because 10, lost, lies between. State 5, connected,
    // is not enough; it takes a hello, accept or join info to get past it.
    return (Peer.State >= NET_PEER_STATE_IN_SESSION && Peer.State <= NET_PEER_STATE_TRAVEL_BINDING) ||
           Peer.State == NET_PEER_STATE_JOINED;
}

namespace
{
void Refuse(const NetPeer& Peer, uint32_t Kind, const char16_t* Why)
{
    // Only logs. The caller must itself leave without acting on the message.
    FLogOutput::WriteFormatted(GLogOutput, u"PeerManager: control message of kind %u from peer %p refused: %s", Kind,
                               static_cast<const void*>(&Peer), Why);
}

// The identity of a hello or join info; false when the message ends early.
bool ReadPeerInfo(PeerMessageReader& Reader, NetPeer& Peer, NetPeerInfo& Info)
{
    Reader.ReadU32(); // the sub-header: its kind is not checked
    Info.Peer = &Peer;
    // The current value is passed as the default, so a message that ends early leaves the field as
    // it was constructed.
    Info.Id = Reader.ReadU64(Info.Id);
    Info.Value = Reader.ReadU32(Info.Value);
    Info.Flag = Reader.ReadU32(0) != 0 ? 1 : 0;
    Info.SessionSlotValue = Reader.ReadU32(Info.SessionSlotValue);
    uint8_t Name[PeerIdentityNameBytes];
    uint32_t NameLength = 0;
    // A name shorter than the array is filled up with zeros, and an odd last byte is dropped: with
    // 5 bytes, index 2 would need byte 5 and becomes zero. An empty or unreadable blob leaves
    // Info.Name alone; the unreadable one makes the final result false.
    if (Reader.ReadBlob(Name, sizeof(Name), NameLength) && NameLength)
        for (uint32_t Index = 0; Index < NetPeerNameLength; ++Index)
            Info.Name[Index] =
                2 * Index + 1 < NameLength ? char16_t(Name[2 * Index] | Name[2 * Index + 1] << 8) : u'\0';
    return !Reader.HasError();
}

// Kind 1: connects to the listed peers. Only greeted peers may steer this
// machine's connects; the count must fit in what the message holds, and
// the first bad entry ends the list.
void HandlePeerList(NetPeerManager& Manager, NetPeer& Peer, PeerMessageReader& Reader)
{
    if (!IsGreetedPeer(Peer))
    {
        Refuse(Peer, PEER_MESSAGE_PEER_LIST, u"the peer has not been greeted");
        return;
    }
    const uint32_t SubHeader = Reader.ReadU32();
    const uint32_t Count = Reader.ReadU32();
    if (Reader.HasError())
    {
        Refuse(Peer, PEER_MESSAGE_PEER_LIST, u"the message ends early");
        return;
    }
    // Any other sub-record kind is read as address and port pairs.
    const bool KitAddresses = (SubHeader >> 16) == PEER_SUBRECORD_KIT_ADDRESSES;
    const uint32_t EntryBytes = KitAddresses ? 2 + PeerKitAddressBytes : PeerListPairBytes;
    // Dividing avoids the wrap that Count * EntryBytes could have. If EntryBytes is 6 and 20 bytes
    // are left, the quotient is 3 and a count of 4 is refused.
    if (Count > Reader.Remaining() / EntryBytes)
    {
        Refuse(Peer, PEER_MESSAGE_PEER_LIST, u"the count is larger than the message");
        return;
    }
    for (uint32_t Index = 0; Index < Count; ++Index)
    {
        if (KitAddresses)
        {
            uint8_t Blob[PeerKitAddressBytes];
            uint32_t Length = 0;
            // Deserialize gets a bare pointer and no length, so a blob of any other size must not
            // reach it.
            if (!Reader.ReadBlob(Blob, sizeof(Blob), Length) || Length != PeerKitAddressBytes)
                break;
            bdReference<bdCommonAddr> Address(new bdCommonAddr());
            if (!Address->deserialize(bdNetImpl::getInstance().getLocalCommonAddr(), Blob))
                break;
            // An address that yields no connection is skipped and the list goes on, while a
            // malformed entry ends it.
            if (bdReference<bdConnection> Connection = Manager.MakeKitConnection(Address))
                Manager.AddConnectionPeer(Connection, NET_PEER_ROLE_MEMBER);
            continue;
        }
        // The address's bytes as a socket address holds them (network
        // order), then the port (host order, little-endian on the wire).
        uint8_t HostBytes[4];
        if (!Reader.ReadBytes(HostBytes, sizeof(HostBytes)))
            break;
        // The port goes through host order here and back to network order with htons below: 8888
        // (0x22B8) arrives as B8 22.
        const uint16_t Port = Reader.ReadU16();
        if (Reader.HasError())
            break;
        sockaddr_in To{};
        To.sin_family = AF_INET;
        std::memcpy(&To.sin_addr.s_addr, HostBytes, sizeof(HostBytes));
        To.sin_port = htons(Port);
        // Takes effect at once: peers connected for earlier entries stay when a later entry ends
        // the loop.
        Manager.ConnectToAddress(To, NET_PEER_ROLE_MEMBER, 0, 0);
    }
}
// Kinds 3 and 4: a client greets the machine it joins, a member another member.
void HandleHello(NetPeerManager& Manager, NetPeer& Peer, PeerMessageReader& Reader, uint32_t Kind)
{
    const bool FromClient = Kind == PEER_MESSAGE_CLIENT_HELLO;
    // A client greeting a machine that hosts nothing is ended.
    if (FromClient && !HasTravelServer(Manager))
    {
        // This releases the peer, so nothing may use it afterwards; hence the immediate return.
        Manager.NotifyPeerLost(&Peer);
        return;
    }
    // Hold keeps the payload alive for the whole function, through the refusal as well as the
    // events that share it.
    EventPayloadRef Hold(new NetPeerInfo());
    NetPeerInfo& Info = *static_cast<NetPeerInfo*>(Hold.Get());
    if (!ReadPeerInfo(Reader, Peer, Info))
    {
        Refuse(Peer, Kind, u"the message ends early");
        return;
    }
    // Set only once the identity has been read in full, so a refused hello leaves the role as it
    // was.
    Peer.Role = FromClient ? NET_PEER_ROLE_CLIENT : NET_PEER_ROLE_MEMBER;
    // Without automatic acceptance the peer gets a role but no new state and no reply; the pending
    // event is what tells listeners that somebody has to decide.
    if (!Manager.AutoAccept)
    {
        Manager.PostEvent(NET_EVENT_HELLO_PENDING, &Info);
        return;
    }
    if (FromClient)
    {
        // A client is only in session at this point. It still has to travel to the map, and
        // becomes joined when its game connection is bound.
        Peer.SetState(NET_PEER_STATE_IN_SESSION);
        TravelServerAddClient(Manager, &Peer);
        Peer.SendAccept();
    }
    else
    {
        // Members have no map to follow, so this side is joined at once, and the join info makes
        // the other side joined when it arrives.
        Peer.SetState(NET_PEER_STATE_JOINED);
        Peer.SendJoinInfo(nullptr, 0);
    }
    Manager.PostEvent(NET_EVENT_PEER_ACCEPTED, &Info);
}
} // namespace

int32_t ControlChannelHandler::Receive(NetPeer& Peer, uint8_t, const uint8_t* Data, uint32_t Length, UEngine*)
{
    NetPeerManager* Manager = Peer.Manager;
    if (!Manager || !Data)
        return 1;
    // Must come before the header is put together, which reads four bytes of Data. The kind is not
    // known yet, so 0 is logged.
    if (Length < 4 || Length > NetPeerMessageCapacity)
    {
        Refuse(Peer, 0, Length < 4 ? u"shorter than its header" : u"longer than a control message may be");
        return 1;
    }
    PeerMessageReader Reader(Data, Length);
    const uint32_t Header =
        uint32_t(Data[0]) | uint32_t(Data[1]) << 8 | uint32_t(Data[2]) << 16 | uint32_t(Data[3]) << 24;
    // The reverse of Finish: 0x00030001 is kind 3 with one sub-record.
    const uint32_t Kind = Header >> 16;
    const uint32_t SubRecords = Header & 0xFFFF;
    // Messages whose fields run past the end are refused whole: nothing of
    // them changes a peer or reaches a listener.
    switch (Kind)
    {
    case PEER_MESSAGE_PEER_LIST: HandlePeerList(*Manager, Peer, Reader); break;
    case PEER_MESSAGE_CLIENT_HELLO:
    case PEER_MESSAGE_MEMBER_HELLO: HandleHello(*Manager, Peer, Reader, Kind); break;
    case PEER_MESSAGE_JOIN_INFO:
    {
        EventPayloadRef HoldInfo(new NetPeerInfo());
        NetPeerInfo& Info = *static_cast<NetPeerInfo*>(HoldInfo.Get());
        if (!ReadPeerInfo(Reader, Peer, Info))
        {
            Refuse(Peer, Kind, u"the message ends early");
            break;
        }
        EventPayloadRef HoldBlob;
        if (SubRecords > 1)
        {
            auto* Blob = new NetPeerBlob(5);
            // Handed to the holder before anything is read, so leaving on a bad blob does not leak
            // it.
            HoldBlob.Assign(Blob);
            Blob->Peer = &Peer;
            Reader.ReadU32();
            if (!Reader.ReadBlob(Blob->Data, NetPeerBlobCapacity, Blob->DataLength) || Reader.HasError())
            {
                Refuse(Peer, Kind, u"its data blob does not fit");
                break;
            }
        }
        // Both parts have been read by now, so a bad blob also keeps the identity from having any
        // effect. The join is posted before its data, so listeners know the peer first.
        Peer.SetState(NET_PEER_STATE_JOINED);
        Manager->PostEvent(NET_EVENT_PEER_JOINED, &Info);
        if (!HoldBlob.IsEmpty())
            Manager->PostEvent(NET_EVENT_JOIN_BLOB, HoldBlob.Get());
        break;
    }
    case PEER_MESSAGE_ACCEPT:
        // The same event as for a join info, but its payload is a plain peer reference; a listener
        // cannot count on finding an identity in it.
        Manager->PostEvent(NET_EVENT_PEER_JOINED, new NetPeerReference(&Peer));
        Peer.SetState(NET_PEER_STATE_IN_SESSION);
        break;
    case PEER_MESSAGE_SLOT_TABLE:
    {
        EventPayloadRef Hold(new NetPeerSlotTable());
        NetPeerSlotTable& Table = *static_cast<NetPeerSlotTable*>(Hold.Get());
        Table.Peer = &Peer;
        Table.Count = Reader.ReadU32();
        Table.Value = Reader.ReadU32();
        Table.Value64 = Reader.ReadU64();
        Table.SessionSlotValue = Reader.ReadU32();
        uint8_t Wire[NetPeerSlotEntryCount * NetPeerSlotEntrySize];
        uint32_t Bytes = 0;
        // The size of Wire caps the blob, so the loop below cannot produce more than
        // NetPeerSlotEntryCount entries.
        if (!Reader.ReadBlob(Wire, sizeof(Wire), Bytes) || Reader.HasError())
        {
            Refuse(Peer, Kind, u"the entries do not fit");
            break;
        }
        // The number of entries decoded follows from the bytes received, not from Table.Count,
        // which is kept as the sender gave it. A partial entry at the end is dropped: 200 bytes
        // give two entries of 80.
        for (uint32_t Index = 0; Index < Bytes / NetPeerSlotEntrySize; ++Index)
        {
            const uint8_t* In = Wire + Index * NetPeerSlotEntrySize;
            NetPeerSlotEntry& Entry = Table.Entries[Index];
            for (uint32_t Word = 0; Word < 3; ++Word)
                Entry.Values[Word] = uint32_t(In[4 * Word]) | uint32_t(In[4 * Word + 1]) << 8 |
                                     uint32_t(In[4 * Word + 2]) << 16 | uint32_t(In[4 * Word + 3]) << 24;
            for (uint32_t Char = 0; Char < NetPeerNameLength; ++Char)
                Entry.Name[Char] = char16_t(In[12 + 2 * Char] | In[13 + 2 * Char] << 8);
            // A wire name may use all 32 units, so the last one is given up to guarantee a
            // terminator.
            Entry.Name[NetPeerNameLength - 1] = u'\0';
            Entry.Flag = In[76];
        }
        Manager->PostEvent(NET_EVENT_SLOT_TABLE, &Table);
        break;
    }
    case PEER_MESSAGE_STATUS:
    {
        const uint32_t Code = Reader.ReadU32();
        if (Reader.HasError())
        {
            Refuse(Peer, Kind, u"the message ends early");
            break;
        }
        // This code only gets an extra log line; every code is posted as the same status event,
        // and listeners tell them apart by its value.
        if (Code == NetStatusPlayerLeft)
            FLogOutput::WriteLine(GLogOutput, u"PeerManager: the server says a player left the game");
        auto* Status = new NetPeerStatus();
        Status->Peer = &Peer;
        Status->Code = Code;
        Manager->PostEvent(NET_EVENT_STATUS, Status);
        break;
    }
    case PEER_MESSAGE_BLOB_SET:
        // Each counted sub-record is read in turn; the first that runs past
        // the end ends the message (what came before it was posted).
        for (uint32_t Index = 0; Index < SubRecords; ++Index)
        {
            const uint32_t SubKind = Reader.ReadU32() >> 16;
            if (Reader.HasError())
                break;
            if (SubKind != PEER_SUBRECORD_BLOB && SubKind != PEER_SUBRECORD_JOIN_BLOB)
                continue;
            // The constructor argument follows the kind: 5 for a join blob, as in the join info
            // case above, and 4 for the other.
            EventPayloadRef Hold(new NetPeerBlob(SubKind == PEER_SUBRECORD_BLOB ? 4 : 5));
            NetPeerBlob& Blob = *static_cast<NetPeerBlob*>(Hold.Get());
            Blob.Peer = &Peer;
            if (!Reader.ReadBlob(Blob.Data, NetPeerBlobCapacity, Blob.DataLength))
            {
                Refuse(Peer, Kind, u"a blob runs past the end");
                break;
            }
            Manager->PostEvent(SubKind == PEER_SUBRECORD_BLOB ? NET_EVENT_BLOB : NET_EVENT_JOIN_BLOB, &Blob);
        }
        break;
    default: break; // kinds 2, 9, 10, 11 and unknown kinds are ignored
    }
    return 1;
}
