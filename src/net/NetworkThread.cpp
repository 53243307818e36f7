/*
 * Moves game, transport, control and voice datagrams between callers' queues and one UDP socket.
 * Senders copy bytes into a record from a fixed pool and push it on SendQueue; Run's passes merge,
 * send and release those records. Received datagrams come back through the router hook into
 * AcceptDatagram, which splits them into one queue per type for the readers. A record sits in one
 * list or with one holder at a time, and goes back through ReleaseRecord. The socket has to be
 * opened and bound, and the network object ready, before a pass transfers anything.
 */
#include "net/NetworkThread.h"

#include "net/HostResolver.h"
#include "net/SocketErrors.h"
#include "online_service/bdNet/bdNetImpl.h"
#include "online_service/bdSocket/bdSocketRouter.h"
#include "platform/win32/Clock.h"

#include <arpa/inet.h>

using namespace winsock;

// May be null. PopReceived calls it on whichever thread is reading the queue, with the address of
// the peer whose record carried an error.
std::atomic<FNetConnectionLostHook> GNetConnectionLostHook{nullptr};

namespace
{
constexpr int SocketBufferBytes = 131072;

sockaddr_in ToSockaddr(const bdAddr& Address)
{
    sockaddr_in Out;
    Address.toSockaddr(Out);
    return Out;
}

// Errors a received record may carry that do not mean a lost peer.
bool IsHarmlessError(int32_t Error)
{
    return Error == 0 || Error == WSAEWOULDBLOCK || Error == WSAEINPROGRESS;
}
} // namespace

NetworkThread::NetworkThread(bdNetImpl* InNetwork) : Network(InNetwork ? InNetwork : &bdNetImpl::getInstance())
{
    // The pool is allocated once and doesn't grow. The queues only link into this array, so it has
    // to outlive everything that still holds a record.
    Records.reset(new NetDatagram[RecordCount]);
    for (uint32_t Index = 0; Index < RecordCount; ++Index)
        FreeRecords.PushBack(&Records[Index]);
    // Until a bind succeeds this is only the wish: the default port on any interface.
    LocalAddress.sin_family = AF_INET;
    LocalAddress.sin_port = htons(DefaultPort);
    LocalAddress.sin_addr.s_addr = 0;
}

NetworkThread::~NetworkThread()
{
    // The router holds a pointer to RouterHook, a member of this object, so the hook has to leave
    // before the object goes.
    UnregisterFromRouter();
    Socket.close();
}

// ---------------------------------------------------------------------------
// Socket start-up.

bool NetworkThread::InitSockets(const char16_t* CommandLine, uint32_t BindAddress)
{
    WSADATA Data;
    // WSAStartup returns its error code directly; 0x0101 asks for Winsock 1.1.
    if (const int Error = WSAStartup(0x0101, &Data))
    {
        SetLastError(FString::FromFormat(u"WSAStartup failed (%s)", SocketErrorName(Error)));
        return false;
    }
    // A socket that is already open is kept, so a repeated call only applies the options and the
    // address again.
    if (!Socket.isOpen() && !Socket.create(false, true))
    {
        SetLastError(FString::FromFormat(u"Winsock: can't open a socket (%s)", SocketErrorName(Socket.getLastError())));
        return false;
    }
    const SOCKET Handle = Socket.getHandle();
    for (const int Option : {SO_RCVBUF, SO_SNDBUF})
    {
        // Size is set afresh for each option because getsockopt overwrites it. A refused size does
        // not stop the start-up.
        int Size = SocketBufferBytes;
        winsock::setsockopt(Handle, SOL_SOCKET, Option, &Size, sizeof(Size));
        int Length = sizeof(Size);
        winsock::getsockopt(Handle, SOL_SOCKET, Option, &Size, &Length);
    }
    // Non-blocking mode lets SendQueued see WSAEWOULDBLOCK and keep its records, where a blocking
    // send would stall the pass with RouterLock held. A failure here is recorded but does not end
    // the start-up.
    if (!Socket.setNonBlocking(true))
        SetLastError(
            FString::FromFormat(u"Winsock: SetNonBlocking failed (%s)", SocketErrorName(Socket.getLastError())));
    LocalAddress.sin_family = AF_INET;
    if (BindAddress != 0)
        LocalAddress.sin_addr.s_addr = BindAddress;
    else
    {
        uint32_t Machine = 0;
        const ELocalAddressAnswer Answer = GetLocalHostAddress(Machine, CommandLine);
        // Only the BindToAddress answer pins the socket to one interface; with any other answer,
        // address 0 binds them all.
        LocalAddress.sin_addr.s_addr = Answer == ELocalAddressAnswer::BindToAddress ? Machine : 0;
    }
    return true;
}

// Tries up to Tries ports, Step apart, and returns the bound port or 0. From 8888 with Tries 3 and
// Step 1 it tries 8888, 8889 and 8890. LocalAddress changes only on success, so the error text at
// the end names the port first asked for.
uint16_t NetworkThread::BindPort(int32_t Tries, int32_t Step)
{
    int LastSocketError = 0;
    uint32_t Port = ntohs(LocalAddress.sin_port);
    for (int32_t Try = 0; Try < Tries; ++Try)
    {
        sockaddr_in Local = LocalAddress;
        Local.sin_port = htons(uint16_t(Port));
        if (winsock::bind(Socket.getHandle(), reinterpret_cast<const sockaddr*>(&Local), sizeof(Local)) == 0)
        {
            // Port 0 let the system choose, so the real number has to be read back from the
            // socket.
            if (Port == 0)
            {
                sockaddr_in Bound{};
                int Length = sizeof(Bound);
                if (winsock::getsockname(Socket.getHandle(), reinterpret_cast<sockaddr*>(&Bound), &Length) != 0)
                    return 0;
                Port = ntohs(Bound.sin_port);
            }
            LocalAddress.sin_port = htons(uint16_t(Port));
            return uint16_t(Port);
        }
        LastSocketError = WSAGetLastError();
        // For bind, WSAEINVAL means the socket already has an address, so no other port can
        // succeed either.
        if (LastSocketError == WSAEINVAL)
            break;
        // The system has already looked for a free port itself; adding Step to 0 would ask for a
        // fixed low port instead.
        if (Port == 0)
            break;
        Port += uint32_t(Step);
        // Going on would wrap in the 16-bit cast: 65535 + 1 becomes 0, which asks for any free
        // port.
        if (Port > 0xFFFF)
            break;
    }
    if (LastSocketError == WSAEINVAL)
    {
        // Bound already (the kit's network object bound it): that port.
        const uint16_t Existing = Socket.getBoundPort();
        if (Existing)
            LocalAddress.sin_port = htons(Existing);
        return Existing;
    }
    SetLastError(FString::FromFormat(u"Can't bind UDP port %i (%s)", int(ntohs(LocalAddress.sin_port)),
                                     SocketErrorName(LastSocketError)));
    return 0;
}

bool NetworkThread::EnsureLanSocket(uint16_t Port)
{
    if (!Socket.isOpen() && !InitSockets(nullptr))
        return false;
    // Once bound, the socket keeps its port: a later call succeeds even when it names a different
    // one.
    if (Bound.load())
        return true;
    SetLocalPort(Port);
    // A single try, so a taken port is reported to the caller and not silently replaced by its
    // neighbour. With port 0, BindPort also returns 0 when the bind worked but the port could not
    // be read back; the socket's own answer then decides.
    const bool Ok = BindPort(1, 1) != 0 || (Port == 0 && Socket.getBoundPort() != 0);
    Bound = Ok;
    return Ok;
}

void NetworkThread::SetLocalPort(uint16_t Port)
{
    LocalAddress.sin_port = htons(Port);
}

uint16_t NetworkThread::GetLocalPort() const
{
    return ntohs(LocalAddress.sin_port);
}

FString NetworkThread::GetLastError()
{
    // Returns a copy made under the lock, since the worker thread may replace the text at any
    // moment.
    plat::ScopeLock Guard(ErrorLock);
    return LastError;
}

void NetworkThread::SetLastError(const FString& Text)
{
    plat::ScopeLock Guard(ErrorLock);
    LastError = Text;
}

// ---------------------------------------------------------------------------
// Records.

NetDatagram* NetworkThread::TakeRecord()
{
    // Looks for a record in order of least harm: the free list, then voice received but not yet
    // read, then voice waiting to be sent. Null means the pool is used up by other traffic. A
    // record taken from a voice queue still has its old contents, so callers set the length,
    // address, error and first part themselves.
    if (NetDatagram* Record = FreeRecords.PopFront())
        return Record;
    // Voice is dropped first.
    if (NetDatagram* Record = VoiceQueue.PopFront())
        return Record;
    NetDatagram* Taken = nullptr;
    // The list is walked by hand, so senders have to stay out until the walk ends. The first voice
    // record found goes to the caller and the rest to the free list, which spares the next calls
    // this walk.
    plat::ScopeLock Guard(SendQueue.Lock);
    NetDatagram* Previous = nullptr;
    NetDatagram* Record = SendQueue.Head;
    while (Record)
    {
        // Read before the record moves, because pushing it on FreeRecords relinks Next.
        NetDatagram* Next = Record->Next;
        if (Record->Type() == NET_DATAGRAM_VOICE)
        {
            // The list is singly linked, so unlinking needs the predecessor. Previous therefore
            // stays where it is when a record is removed.
            SendQueue.UnlinkLocked(Previous, Record);
            if (Taken)
                FreeRecords.PushBack(Record);
            else
                Taken = Record;
        }
        else
            Previous = Record;
        Record = Next;
    }
    return Taken;
}

// The record must be off every queue by now, as it is linked into the free list here. Null is
// accepted.
void NetworkThread::ReleaseRecord(NetDatagram* Record)
{
    if (!Record)
        return;
    Record->Length = 0;
    Record->Error = 0;
    Record->SetFirstPartLength(0);
    FreeRecords.PushBack(Record);
}

// FirstPart starts with the type byte; only the two-byte length goes in front of it, so a first
// part of 10 bytes gives a record Length of 12. Returns null for an empty or oversized part or
// when no record can be had. The caller holds the record until it queues it.
NetDatagram* NetworkThread::MakeRecord(const sockaddr_in& Address, const uint8_t* FirstPart, uint32_t Length)
{
    if (Length == 0 || Length + 2 > NET_FRAMED_DATAGRAM_MAXIMUM)
        return nullptr;
    NetDatagram* Record = TakeRecord();
    if (!Record)
        return nullptr;
    Record->SetFirstPartLength(uint16_t(Length));
    std::memcpy(Record->Framed + 2, FirstPart, Length);
    Record->Length = Length + 2;
    Record->Address = Address;
    Record->Error = 0;
    return Record;
}

uint32_t NetworkThread::GetQueueCount(uint8_t Type)
{
    switch (Type)
    {
    case NET_DATAGRAM_GAME: return GameQueue.GetCount();
    case NET_DATAGRAM_TRANSPORT: return TransportQueue.GetCount();
    case NET_DATAGRAM_CONTROL_TYPE: return ControlQueue.GetCount();
    case NET_DATAGRAM_VOICE: return VoiceQueue.GetCount();
    default: return 0;
    }
}

// ---------------------------------------------------------------------------
// Game thread side.

int32_t NetworkThread::SendGameDatagram(const sockaddr_in& Address, const uint8_t* Data, uint32_t Length)
{
    // The caller supplies the type byte as the first byte. The result is the number of bytes
    // queued, not sent; 0 means nothing was queued.
    if (!Data || Length == 0 || Data[0] != NET_DATAGRAM_GAME)
        return 0;
    NetDatagram* Record = MakeRecord(Address, Data, Length);
    if (!Record)
        return 0;
    SendQueue.PushBack(Record);
    return int32_t(Length);
}

int32_t NetworkThread::SendVoiceDatagram(const sockaddr_in& Address, const uint8_t* Data, uint32_t Length)
{
    if (!Data || Length == 0 || Length + 3 > NET_FRAMED_DATAGRAM_MAXIMUM)
        return 0;
    NetDatagram* Record = TakeRecord();
    if (!Record)
        return 0;
    // In a voice record the first part is the type byte alone and the voice follows it from offset
    // 3, so 100 bytes of voice give a Length of 103.
    Record->SetFirstPartLength(1);
    Record->SetType(NET_DATAGRAM_VOICE);
    std::memcpy(Record->Framed + 3, Data, Length);
    Record->Length = Length + 3;
    Record->Address = Address;
    Record->Error = 0;
    SendQueue.PushBack(Record);
    return int32_t(Length);
}

bool NetworkThread::SendControl(const sockaddr_in& To, const uint8_t* Message, uint32_t Length)
{
    // Message has to begin with its type byte, which the receiving side sorts by. It leaves with
    // the next transfer pass.
    NetDatagram* Record = MakeRecord(To, Message, Length);
    if (!Record)
        return false;
    SendQueue.PushBack(Record);
    return true;
}

TransportHooks NetworkThread::GetTransportHooks()
{
    TransportHooks Hooks;
    Hooks.Send = &NetworkThread::SendTransportBuffers;
    Hooks.Receive = &NetworkThread::ReceiveTransportDatagram;
    // A bare pointer to this object: whoever uses the hooks has to stop before the thread object
    // is destroyed.
    Hooks.Context = this;
    return Hooks;
}

int NetworkThread::SendTransportBuffers(const TransportBuffer* Buffers, size_t Count, const sockaddr_in& To,
                                        void* Context)
{
    NetworkThread& Self = *static_cast<NetworkThread*>(Context);
    size_t Total = 0;
    for (size_t Index = 0; Index < Count; ++Index)
        Total += Buffers[Index].DataLength;
    // No type byte is added here: the first byte gathered lands where the type is read. Only the
    // two length bytes count on top of Total.
    if (Total == 0 || Total + 2 > NET_FRAMED_DATAGRAM_MAXIMUM)
        return -1;
    NetDatagram* Record = Self.TakeRecord();
    if (!Record)
        return -1;
    uint8_t* Out = Record->Framed + 2;
    for (size_t Index = 0; Index < Count; ++Index)
    {
        // An empty buffer may have a null Data, which memcpy must not be given even for zero
        // bytes.
        if (Buffers[Index].DataLength)
            std::memcpy(Out, Buffers[Index].Data, Buffers[Index].DataLength);
        Out += Buffers[Index].DataLength;
    }
    Record->SetFirstPartLength(uint16_t(Total));
    Record->Length = uint32_t(Total + 2);
    Record->Address = To;
    Record->Error = 0;
    Self.SendQueue.PushBack(Record);
    return int(Total);
}

// Records that carry a real socket error do not reach the reader: the hook hears of the peer, the
// record is released and the next one is looked at. Null means the queue is empty; otherwise the
// caller has to release the record.
NetDatagram* NetworkThread::PopReceived(FDatagramQueue& Queue)
{
    for (;;)
    {
        NetDatagram* Record = Queue.PopFront();
        if (!Record || IsHarmlessError(Record->Error))
            return Record;
        if (FNetConnectionLostHook Hook = GNetConnectionLostHook.load())
            Hook(Record->Address);
        ReleaseRecord(Record);
    }
}

int NetworkThread::ReceiveTransportDatagram(uint8_t* Buffer, size_t Size, sockaddr_in& From, void* Context)
{
    NetworkThread& Self = *static_cast<NetworkThread*>(Context);
    NetDatagram* Record = Self.PopReceived(Self.TransportQueue);
    if (!Record)
        return 0;
    // The type byte counts in the first part but is not handed over: a first part of 51 bytes
    // yields 50, from offset 3. What exceeds Size is cut off.
    const uint32_t Length = Record->FirstPartLength() - 1u;
    const size_t Copy = Length < Size ? Length : Size;
    std::memcpy(Buffer, Record->Framed + 3, Copy);
    From = Record->Address;
    Self.ReleaseRecord(Record);
    return int(Copy);
}

NetGameDatagramView NetworkThread::ReceiveGameDatagram()
{
    NetGameDatagramView View;
    NetDatagram* Record = PopReceived(GameQueue);
    if (!Record)
        return View;
    // The view points into the record without copying, so the record may be released only when the
    // reader is done with the bytes. Until then the pool is one record short.
    View.Data = Record->Framed + 3;
    View.Length = Record->FirstPartLength() - 1u;
    View.Address = Record->Address;
    View.Error = Record->Error;
    View.Record = Record;
    return View;
}

int32_t NetworkThread::ReceiveVoiceDatagram(sockaddr_in& Address, uint8_t* Buffer, uint32_t Size)
{
    NetDatagram* Record = VoiceQueue.PopFront();
    if (!Record)
        return 0;
    // The first part holds only the type here, so the voice length comes from the whole record
    // less its 3 leading bytes. The test keeps the unsigned subtraction from wrapping.
    const uint32_t Length = Record->Length > 3 ? Record->Length - 3 : 0;
    const uint32_t Copy = Length < Size ? Length : Size;
    std::memcpy(Buffer, Record->Framed + 3, Copy);
    Address = Record->Address;
    ReleaseRecord(Record);
    return int32_t(Copy);
}

void NetworkThread::DrainGameQueue()
{
    while (NetDatagram* Record = GameQueue.PopFront())
        ReleaseRecord(Record);
}

void NetworkThread::DrainVoiceQueue()
{
    while (NetDatagram* Record = VoiceQueue.PopFront())
        ReleaseRecord(Record);
}

void NetworkThread::DrainReceiveQueues()
{
    // ControlQueue is left out; ControlPass empties it on the worker thread.
    for (FDatagramQueue* Queue : {&GameQueue, &TransportQueue, &VoiceQueue})
        while (NetDatagram* Record = Queue->PopFront())
            ReleaseRecord(Record);
}

void NetworkThread::SetTickRate(int32_t Hz)
{
    // Below 10 Hz counts as 10, so the period is at most 100 ms; 30 Hz gives 33 ms. Above 1000 Hz
    // the division yields 0, which SetPeriod raises to 1.
    SetPeriod(1000 / (Hz < 10 ? 10 : Hz));
}

void NetworkThread::SetPeriod(int32_t Milliseconds)
{
    // With a period of 0 Run would never wait and would keep a core busy. Run reads the value anew
    // on each pass.
    PeriodMs = Milliseconds < 1 ? 1 : Milliseconds;
}

void NetworkThread::Stop()
{
    // The request comes before the wake-up: in the other order the thread could wake, see no
    // request and go back to waiting.
    RequestStop();
    Wake.Set();
}

bool NetworkThread::StopAndWait(bool RequestStopFlag)
{
    if (RequestStopFlag)
    {
        // Waking the thread spares the caller the rest of the current period before the loop sees
        // the request.
        RequestStop();
        Wake.Set();
    }
    return FWorkerThread::StopAndWait(RequestStopFlag);
}

// ---------------------------------------------------------------------------
// Receiving.

void NetworkThread::QueueReceived(NetDatagram* Record)
{
    // Takes over the record whatever happens. A full queue drops the newcomer and keeps what is
    // already waiting; a type without a queue is dropped too.
    FDatagramQueue* Queue = nullptr;
    switch (Record->Type())
    {
    case NET_DATAGRAM_GAME: Queue = &GameQueue; break;
    case NET_DATAGRAM_TRANSPORT: Queue = &TransportQueue; break;
    case NET_DATAGRAM_CONTROL_TYPE: Queue = &ControlQueue; break;
    case NET_DATAGRAM_VOICE: Queue = &VoiceQueue; break;
    default: break;
    }
    if (!Queue || Queue->GetCount() >= ReceiveQueueLimit)
    {
        ReleaseRecord(Record);
        return;
    }
    Queue->PushBack(Record);
}

void NetworkThread::QueueVoice(const sockaddr_in& From, const uint8_t* Voice, uint32_t Length)
{
    // Length needs no check here: the voice starts at offset 3 or later in a datagram that
    // AcceptDatagram has already held to the maximum, so Length + 3 fits a record.
    NetDatagram* Record = TakeRecord();
    if (!Record)
        return;
    Record->SetFirstPartLength(1);
    Record->SetType(NET_DATAGRAM_VOICE);
    std::memcpy(Record->Framed + 3, Voice, Length);
    Record->Length = Length + 3;
    Record->Address = From;
    Record->Error = 0;
    QueueReceived(Record);
}

// False means the bytes do not have this framing, and nothing has been noted or queued. True means
// the datagram was taken, even if its contents were then dropped for lack of a record or queue
// space.
bool NetworkThread::AcceptDatagram(const sockaddr_in& From, const uint8_t* Data, uint32_t Size)
{
    // A framed datagram: a first part of at least its type byte that lies
    // inside the datagram, a known type, and no more than a record holds.
    if (!Data || Size <= 2 || Size > NET_FRAMED_DATAGRAM_MAXIMUM)
        return false;
    // The length is little-endian and counts the type byte but not itself.
    const uint32_t FirstPart = uint32_t(Data[0] | Data[1] << 8);
    if (FirstPart == 0 || FirstPart + 2 > Size)
        return false;
    const uint8_t Type = Data[2];
    if (Type > NET_DATAGRAM_COMPOUND)
        return false;
    // Noted only after the checks, so datagrams in another format do not push known peers out of
    // the table.
    NotePeer(From);

    // One past the first part, where voice begins: a first part of 5 bytes ends at offset 7.
    const uint32_t End = FirstPart + 2;
    if (Type == NET_DATAGRAM_COMPOUND)
    {
        // Messages start after the two length bytes and the compound type. With messages of 4 and
        // 6 bytes the first part is 15 and End 17; Offset goes from 3 to 9 to 17, where no further
        // length fits.
        uint32_t Offset = 3;
        // Messages that would run past the first part end the compound.
        while (Offset + 2 <= End)
        {
            const uint32_t Message = uint32_t(Data[Offset] | Data[Offset + 1] << 8);
            if (Message == 0 || Offset + 2 + Message > End)
                break;
            const uint8_t Inner = Data[Offset + 2];
            // Voice and nested compounds are not accepted as inner messages; they are stepped over
            // and the rest is still read.
            if (Inner == NET_DATAGRAM_GAME || Inner == NET_DATAGRAM_TRANSPORT || Inner == NET_DATAGRAM_CONTROL_TYPE)
            {
                if (NetDatagram* Record = MakeRecord(From, Data + Offset + 2, Message))
                    QueueReceived(Record);
            }
            Offset += 2 + Message;
        }
        if (Size > End)
            QueueVoice(From, Data + End, Size - End);
        return true;
    }

    if (Size > End)
        QueueVoice(From, Data + End, Size - End);
    // A first part of one byte is only a type, with no message to deliver; any voice behind it has
    // been queued above.
    if (FirstPart == 1 || Type == NET_DATAGRAM_VOICE)
        return true;
    if (NetDatagram* Record = MakeRecord(From, Data + 2, FirstPart))
        QueueReceived(Record);
    return true;
}

bool NetworkThread::FRouterHook::accept(bdSocket*, bdAddr Source, const uint8_t* Datagram, uint32_t Size)
{
    return Owner.AcceptDatagram(ToSockaddr(Source), Datagram, Size);
}

bool NetworkThread::FRouterHook::ownsPeer(const bdAddr& Source)
{
    return Owner.OwnsPeer(ToSockaddr(Source));
}

void NetworkThread::NotePeer(const sockaddr_in& Address)
{
    // Counted up first, so an entry in use has a LastUse above 0, and 0 marks a free one.
    ++PeerClock;
    FKnownPeer* Oldest = &KnownPeers[0];
    for (FKnownPeer& Peer : KnownPeers)
    {
        if (Peer.LastUse && Peer.Host == Address.sin_addr.s_addr && Peer.Port == Address.sin_port)
        {
            Peer.LastUse = PeerClock;
            return;
        }
        // Free entries have the lowest value and are filled first; after that the peer unused for
        // longest gives way. With values 7, 3 and 5 the entry at 3 is replaced.
        if (Peer.LastUse < Oldest->LastUse)
            Oldest = &Peer;
    }
    Oldest->Host = Address.sin_addr.s_addr;
    Oldest->Port = Address.sin_port;
    Oldest->LastUse = PeerClock;
}

bool NetworkThread::OwnsPeer(const sockaddr_in& Address) const
{
    // A peer that has been pushed out of the table counts as unknown until a datagram goes to it
    // or comes from it again.
    for (const FKnownPeer& Peer : KnownPeers)
        if (Peer.LastUse && Peer.Host == Address.sin_addr.s_addr && Peer.Port == Address.sin_port)
            return true;
    return false;
}

// ---------------------------------------------------------------------------
// The passes.

void NetworkThread::MergeSendQueue()
{
    // Joins records for the same address into fewer datagrams. The lock is held throughout because
    // records are rewritten in place; none is unlinked, so the walk stays valid.
    plat::ScopeLock Guard(SendQueue.Lock);
    for (NetDatagram* A = SendQueue.Head; A; A = A->Next)
    {
        if (!A->HasData() || A->Type() == NET_DATAGRAM_MERGED || A->Type() == NET_DATAGRAM_VOICE)
            continue;
        bool Compound = A->Type() == NET_DATAGRAM_COMPOUND;
        NetDatagram* Voice = nullptr;
        for (NetDatagram* B = A->Next; B; B = B->Next)
        {
            if (!B->HasData() || B->Type() == NET_DATAGRAM_MERGED || !SameNetAddress(A->Address, B->Address))
                continue;
            if (B->Type() == NET_DATAGRAM_VOICE)
            {
                // A datagram has room for one voice tail, so A takes the first voice record found
                // and leaves later ones in the queue.
                if (!Voice)
                    Voice = B;
                continue;
            }
            if (B->Type() == NET_DATAGRAM_COMPOUND)
                continue;
            // Turning A into a compound adds 3 bytes and B adds at most its own Length, so this
            // test makes sure that A is not converted without B fitting. With Lengths 12 and 8 it
            // tests 25, and the result is 12 + 3 + 8 = 23.
            if (!Compound && A->Length + B->Length + 5 <= NET_FRAMED_DATAGRAM_MAXIMUM)
            {
                // A's first part becomes the first message of a compound.
                const uint16_t OldLength = A->FirstPartLength();
                // The part moves up 3 bytes for the compound type and its own length. Source and
                // target overlap, hence memmove.
                std::memmove(A->Framed + 5, A->Framed + 2, OldLength);
                A->Framed[2] = NET_DATAGRAM_COMPOUND;
                A->Framed[3] = uint8_t(OldLength);
                A->Framed[4] = uint8_t(OldLength >> 8);
                A->SetFirstPartLength(uint16_t(OldLength + 3));
                A->Length += 3;
                Compound = true;
            }
            const uint16_t Message = B->FirstPartLength();
            if (Compound && A->Length + 2 + Message <= NET_FRAMED_DATAGRAM_MAXIMUM)
            {
                uint8_t* Out = A->Framed + A->Length;
                Out[0] = uint8_t(Message);
                Out[1] = uint8_t(Message >> 8);
                std::memcpy(Out + 2, B->Framed + 2, Message);
                A->SetFirstPartLength(uint16_t(A->FirstPartLength() + 2 + Message));
                A->Length += 2 + Message;
                // Overwrites B's type byte, so it comes after the copy. SendQueued releases such
                // records without sending them.
                B->SetType(NET_DATAGRAM_MERGED);
            }
        }
        // Equal lengths mean that nothing follows A's first part yet. The receiver takes
        // everything behind the first part as a single piece of voice, so a second tail would run
        // into the first.
        if (Voice && A->Length == uint32_t(A->FirstPartLength()) + 2)
        {
            // Only the voice itself moves over, without the 3 leading bytes of its own record.
            const uint32_t VoiceLength = Voice->Length - 3;
            if (A->Length + VoiceLength <= NET_FRAMED_DATAGRAM_MAXIMUM)
            {
                std::memcpy(A->Framed + A->Length, Voice->Framed + 3, VoiceLength);
                A->Length += VoiceLength;
                Voice->SetType(NET_DATAGRAM_MERGED);
            }
        }
    }
}

void NetworkThread::SendQueued()
{
    // The queue's records go out in batches: one system call for many
    // datagrams where the system allows it.
    constexpr uint32_t BatchCapacity = 32;
    NetDatagram* Batch[BatchCapacity];
    winsock::OutgoingDatagram Items[BatchCapacity];
    // Counted once, so records queued during the pass wait for the next one and a busy sender
    // cannot prolong this one.
    uint32_t Left = SendQueue.GetCount();
    while (Left)
    {
        uint32_t Count = 0;
        while (Left && Count < BatchCapacity)
        {
            NetDatagram* Record = SendQueue.PopFront();
            // The queue can shrink in the meantime, as TakeRecord may pull voice out of it.
            if (!Record)
            {
                Left = 0;
                break;
            }
            --Left;
            if (!Record->HasData() || Record->Type() == NET_DATAGRAM_MERGED)
            {
                ReleaseRecord(Record);
                continue;
            }
            // Items only points at the record's bytes, so the record stays in Batch until its send
            // is settled.
            Batch[Count] = Record;
            Items[Count].Data = reinterpret_cast<const char*>(Record->Framed);
            Items[Count].Length = Record->Length;
            Items[Count].To = Record->Address;
            ++Count;
        }
        uint32_t Done = 0;
        int Error = 0;
        while (Done < Count)
        {
            // A call may send fewer datagrams than it was given; the loop then goes on from Done.
            const int Sent = Socket.getHandle() == winsock::INVALID_SOCKET
                                 ? winsock::SOCKET_ERROR
                                 : winsock::SendDatagrams(Socket.getHandle(), Items + Done, Count - Done);
            if (Sent == winsock::SOCKET_ERROR)
            {
                Error = Socket.getHandle() == winsock::INVALID_SOCKET ? winsock::WSAENOTSOCK : winsock::WSAGetLastError();
                break;
            }
            for (int Index = 0; Index < Sent; ++Index)
            {
                // The address is read before the release, after which another thread may reuse the
                // record.
                NotePeer(Batch[Done]->Address);
                ReleaseRecord(Batch[Done++]);
            }
        }
        if (Done == Count)
            continue;
        // A full send buffer keeps the rest, in order, for the next pass; any
        // other failure drops the datagram that failed and stops this pass.
        uint32_t Keep = Done;
        if (Error != winsock::WSAEWOULDBLOCK)
        {
            const int32_t Code = Socket.getHandle() == winsock::INVALID_SOCKET ? BD_SOCKET_NOT_OPEN
                                 : Error == winsock::WSAEMSGSIZE              ? BD_SOCKET_MSG_SIZE
                                                                               : BD_SOCKET_ERROR;
            SetLastError(FString::FromFormat(u"DW err #%d - WSA err #%d(%s)", Code, Error, SocketErrorName(Error)));
            // Of 10 records with 4 sent, index 4 is dropped here and 5 to 9 go back; after a full
            // buffer 4 to 9 go back.
            ReleaseRecord(Batch[Keep++]);
        }
        // Runs from last to first because each PushFront goes ahead of the one before.
        for (uint32_t Index = Count; Index > Keep; --Index)
            SendQueue.PushFront(Batch[Index - 1]);
        break;
    }
}

void NetworkThread::RegisterWithRouter()
{
    // Called with RouterLock held. When something is not ready yet it just returns, and the next
    // pass tries again.
    if (!Network || Network->getStatus() != BD_NET_READY || !Network->getSocketRouter() || Socket.getBoundPort() == 0)
        return;
    Network->getSocketRouter()->addPacketInterceptor(&RouterHook);
    // The network object may have bound the socket itself, so the port is taken from the socket.
    LocalAddress.sin_port = htons(Socket.getBoundPort());
    RouterRegistered = true;
}

void NetworkThread::UnregisterFromRouter()
{
    // Waits for a running pass to end, so the hook is not removed during a dispatch. The flag
    // makes a second call harmless.
    plat::ScopeLock Guard(RouterLock);
    if (RouterRegistered.load() && Network && Network->getSocketRouter())
        Network->getSocketRouter()->removePacketInterceptor(&RouterHook);
    RouterRegistered = false;
}

void NetworkThread::TransferPass()
{
    // Held for the whole pass: stopping the network object under the same lock cannot then happen
    // in the middle of it.
    plat::ScopeLock Guard(RouterLock);
    if (!RouterRegistered.load())
    {
        // The kit's network object finds its addresses before it is ready.
        if (Network && Network->getStatus() == BD_NET_DISCOVERING)
            Network->pump();
        // Even when this succeeds, the first transfer is left to the next pass; until then
        // outgoing records wait in SendQueue.
        RegisterWithRouter();
        return;
    }
    // Merging comes first, since SendQueued takes the records off the queue.
    MergeSendQueue();
    SendQueued();
    if (Network && Network->getStatus() == BD_NET_READY)
    {
        Network->sendAll();
        // Datagrams for this object come back through RouterHook into AcceptDatagram during this
        // call, on this thread.
        Network->receiveAndDispatchAll();
    }
}

void NetworkThread::ControlPass()
{
    // Runs after TransferPass, so messages received in this round are handled at once, and before
    // the slots' Tick. Anything the slots send goes to SendQueue and leaves with the next pass.
    while (NetDatagram* Record = ControlQueue.PopFront())
    {
        Slots.HandleMessage(Record->Address, Record->FirstPart(), Record->FirstPartLength(), *this);
        ReleaseRecord(Record);
    }
    Slots.Tick(HeartbeatNow(), *this);
}

void NetworkThread::Run()
{
    while (!IsStopRequested())
    {
        const uint32_t Start = plat::ReadMillisecondTimer();
        TransferPass();
        ControlPass();
        // Unsigned subtraction stays right when the timer wraps: from 0xFFFFFFF0 to 0x10 gives 32
        // ms.
        const uint32_t Spent = plat::ReadMillisecondTimer() - Start;
        const int32_t Period = PeriodMs.load();
        // The work counts towards the period: at 20 ms, a round that took 5 waits 15, and one that
        // took 20 or more starts the next without waiting.
        const uint32_t Rest = Spent < uint32_t(Period) ? uint32_t(Period) - Spent : 0;
        if (Rest)
            Wake.Wait(Rest);
    }
}
