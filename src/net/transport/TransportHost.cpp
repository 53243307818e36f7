// The transport host: process-wide set-up, packets, the socket layer, host
// creation, connecting, the service loop, datagram intake and the handling
// of each received command.

#include "net/transport/TransportHost.h"

#include "net/transport/TransportSendQueue.h"

#include "online_service/bdCore/bdCrypto.h"
#include "platform/win32/Clock.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace winsock;

// ---------------------------------------------------------------------------
// Process-wide set-up.

namespace
{
void* DefaultAllocate(size_t Size)
{
    return std::malloc(Size);
}
void DefaultRelease(void* Block)
{
    std::free(Block);
}
// Challenges come from the system's random source, never from a
// predictable generator.
uint32_t DefaultRandom()
{
    return bdRandom::nextUInt32() & 0x7FFFFFFFu;
}

// Process-wide table through which the transport gets memory, random numbers and datagram hooks.
// TransportHost::Create copies the hooks into the new host, while the allocation and random
// functions are read from here at each call.
TransportCallbacks Installed{&DefaultAllocate, &DefaultRelease, &DefaultRandom, {}};
} // namespace

// Returns 0 on success and -1 otherwise. A null Callbacks leaves the installed table as it is.
int TransportInitialize(uint32_t Version, const TransportCallbacks* Callbacks)
{
    if (Version != 1)
        return -1;
    if (Callbacks)
    {
        // The two must be given together or both left null, because a block from one allocator has
        // to go back through its own release function. One without the other is refused before
        // anything is stored.
        if ((Callbacks->Allocate == nullptr) != (Callbacks->Release == nullptr))
            return -1;
        if (Callbacks->Allocate)
        {
            Installed.Allocate = Callbacks->Allocate;
            Installed.Release = Callbacks->Release;
        }
        if (Callbacks->Random)
            Installed.Random = Callbacks->Random;
        // Unlike the function pointers above, the hooks are replaced even when the new ones are
        // empty.
        Installed.Hooks = Callbacks->Hooks;
    }
    WSADATA Data;
    if (WSAStartup(0x0101, &Data) != 0)
        return -1;
    // WSAStartup reports the version it settled on in wVersion. It has succeeded by this point, so
    // a version other than 1.1 needs the matching WSACleanup before giving up.
    if (Data.wVersion != 0x0101)
    {
        WSACleanup();
        return -1;
    }
    return 0;
}

void TransportResetCallbacks()
{
    // Hosts that already exist keep their own copy of the hooks. Blocks still held from a custom
    // allocator would from now on go to the default release, so they must be returned before this
    // call.
    Installed = TransportCallbacks{&DefaultAllocate, &DefaultRelease, &DefaultRandom, {}};
}

// Never returns null: running out of memory ends the process. Code that can recover from a failed
// allocation uses TransportTryAllocate instead.
void* TransportAllocate(size_t Size)
{
    // A request for zero bytes becomes one byte, because an allocator such as malloc may answer
    // zero with null, which would look like running out of memory here.
    void* Block = Installed.Allocate(Size ? Size : 1);
    if (!Block)
        std::abort();
    return Block;
}

// May return null, which the caller has to handle. NetPacket::Create uses it, so a packet size
// taken from the wire cannot end the process.
void* TransportTryAllocate(size_t Size)
{
    return Installed.Allocate(Size ? Size : 1);
}

// Null is ignored here, so an installed release function is never handed one.
void TransportRelease(void* Block)
{
    if (Block)
        Installed.Release(Block);
}

uint32_t TransportRandom()
{
    return Installed.Random();
}

// The 32-bit count wraps around, after about 49.7 days of milliseconds, so two times must be
// compared through the TransportTime helpers and not with a plain less-than.
uint32_t TransportTimeGet()
{
    return plat::ReadMillisecondTimer();
}

// ---------------------------------------------------------------------------
// Packets.

NetPacket* NetPacket::Create(const void* Data, uint32_t Length, uint32_t Flags)
{
    // The packet object and its bytes share one block, so a single release frees both.
    void* Block = TransportTryAllocate(sizeof(NetPacket) + size_t(Length));
    if (!Block)
        return nullptr;
    NetPacket* Packet = static_cast<NetPacket*>(Block);
    // Zero means that no queue holds the packet yet. QueueData and HandleSendFragment read this
    // count after a failed queueing to decide whether they must destroy the packet themselves.
    Packet->ReferenceCount = 0;
    Packet->Flags = Flags;
    Packet->DataLength = Length;
    // With null Data the bytes stay unset but the length is kept. HandleSendFragment uses this to
    // reserve room that later fragments fill in.
    if (Data && Length)
        std::memcpy(Packet->Data(), Data, Length);
    return Packet;
}

// Frees the packet without looking at ReferenceCount, so the caller must know that nobody else
// still holds it.
void NetPacket::Destroy(NetPacket* Packet)
{
    TransportRelease(Packet);
}

// ---------------------------------------------------------------------------
// The socket layer.

namespace
{
// Host is already in network byte order and is copied as it is, while Port is kept in host order
// and has to be converted. The receive path keeps to the same convention.
void ToSockaddr(const TransportAddress& Address, sockaddr_in& Out)
{
    std::memset(&Out, 0, sizeof(Out));
    Out.sin_family = AF_INET;
    Out.sin_port = htons(Address.Port);
    Out.sin_addr.s_addr = Address.Host;
}
} // namespace

// Opens a non-blocking UDP socket bound on all local interfaces. Of Address only the port is used,
// and a null Address lets the system choose one. On failure the half-made socket is closed and
// INVALID_SOCKET returned.
SOCKET TransportSocketCreate(const TransportAddress* Address, bool Broadcast)
{
    const SOCKET Socket = winsock::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (Socket == INVALID_SOCKET)
        return INVALID_SOCKET;
    // Non-blocking mode is essential: ReceiveIncomingCommands reads until the socket has nothing
    // left, and a blocking socket would hang on that last read.
    unsigned long NonBlocking = 1;
    // 256 KiB, so that datagrams arriving between two service calls can wait in the system instead
    // of being dropped.
    const int ReceiveBuffer = 262144;
    const int On = 1;
    if (winsock::ioctlsocket(Socket, FIONBIO, &NonBlocking) != 0 ||
        winsock::setsockopt(Socket, SOL_SOCKET, SO_RCVBUF, &ReceiveBuffer, sizeof(ReceiveBuffer)) != 0 ||
        (Broadcast && winsock::setsockopt(Socket, SOL_SOCKET, SO_BROADCAST, &On, sizeof(On)) != 0))
    {
        winsock::closesocket(Socket);
        return INVALID_SOCKET;
    }
    sockaddr_in Local{};
    Local.sin_family = AF_INET;
    Local.sin_addr.s_addr = htonl(INADDR_ANY);
    // Port 0 asks the system for a free port, which GetBoundPort can read back afterwards.
    Local.sin_port = Address ? htons(Address->Port) : 0;
    if (winsock::bind(Socket, reinterpret_cast<const sockaddr*>(&Local), sizeof(Local)) != 0)
    {
        winsock::closesocket(Socket);
        return INVALID_SOCKET;
    }
    return Socket;
}

// Sends the buffers as one datagram. Returns the bytes sent, 0 when the socket would block, in
// which case the datagram is not kept here for later, or -1 on failure.
int TransportSocketSend(SOCKET Socket, const TransportAddress& Address, const TransportBuffer* Buffers, size_t Count)
{
    WSABUF Gather[TRANSPORT_BUFFERS_PER_DATAGRAM];
    // Checked before the copy loop, which would otherwise write past the end of Gather.
    if (Count > TRANSPORT_BUFFERS_PER_DATAGRAM)
        return -1;
    for (size_t I = 0; I < Count; ++I)
    {
        Gather[I].len = Buffers[I].DataLength;
        // WSABUF has no const form, although a send only reads the bytes.
        Gather[I].buf = const_cast<char*>(reinterpret_cast<const char*>(Buffers[I].Data));
    }
    sockaddr_in To;
    ToSockaddr(Address, To);
    uint32_t Sent = 0;
    if (WSASendTo(Socket, Gather, uint32_t(Count), &Sent, 0, reinterpret_cast<const sockaddr*>(&To), sizeof(To)) ==
        SOCKET_ERROR)
        return WSAGetLastError() == WSAEWOULDBLOCK ? 0 : -1;
    return int(Sent);
}

namespace
{
// A failed receive as the host reads it: 0 when nothing (more) waits now, -1
// on a real failure.
int ReceiveFailure()
{
    const int Error = WSAGetLastError();
    // On a UDP socket WSAECONNRESET reports that an earlier send reached a closed port. That
    // concerns one remote address and not the socket, so it must not make the whole host fail.
    return Error == WSAEWOULDBLOCK || Error == WSAECONNRESET ? 0 : -1;
}
} // namespace

int TransportSocketReceive(SOCKET Socket, TransportAddress& Address, uint8_t* Buffer, size_t Size,
                           winsock::DatagramReceiveRing* Ring)
{
    if (Ring)
    {
        sockaddr_in From{};
        bool Truncated = false;
        const int Length = Ring->Receive(Socket, Buffer, uint32_t(Size), From, Truncated);
        if (Length == SOCKET_ERROR)
            return ReceiveFailure();
        // A datagram larger than the transport reads is not ours: skip it.
        if (Truncated)
            return -2;
        // The address stays in network order and the port goes to host order, mirroring
        // ToSockaddr, so a received address can be used unchanged for a reply.
        Address.Host = From.sin_addr.s_addr;
        Address.Port = ntohs(From.sin_port);
        return Length;
    }

    WSABUF Scatter{uint32_t(Size), reinterpret_cast<char*>(Buffer)};
    // Path without a ring: one system call for each datagram, with the same return values as
    // above, namely a length, 0 for nothing waiting, -1 for failure and -2 for a datagram to skip.
    sockaddr_in From{};
    int FromLength = sizeof(From);
    uint32_t Received = 0;
    uint32_t Flags = 0;
    if (WSARecvFrom(Socket, &Scatter, 1, &Received, &Flags, reinterpret_cast<sockaddr*>(&From), &FromLength) ==
        SOCKET_ERROR)
    {
        // A datagram larger than the transport reads is not ours: skip it.
        if (WSAGetLastError() == WSAEMSGSIZE && (Flags & MSG_PARTIAL))
            return -2;
        return ReceiveFailure();
    }
    Address.Host = From.sin_addr.s_addr;
    Address.Port = ntohs(From.sin_port);
    return int(Received);
}

// Condition works both ways: on entry it says what to wait for, on return what is ready. A timeout
// returns 0 with Condition cleared, so the caller must look at it and not just at the result.
int TransportSocketWait(SOCKET Socket, uint32_t& Condition, uint32_t TimeoutMs)
{
    if (Socket == INVALID_SOCKET || Socket >= FD_SETSIZE)
        return -1;
    fd_set ReadSet;
    fd_set WriteSet;
    FD_ZERO(&ReadSet);
    FD_ZERO(&WriteSet);
    if (Condition & TRANSPORT_SOCKET_WAIT_SEND)
        FD_SET(Socket, &WriteSet);
    if (Condition & TRANSPORT_SOCKET_WAIT_RECEIVE)
        FD_SET(Socket, &ReadSet);
    // Splits milliseconds into seconds and microseconds: 1500 becomes 1 second and 500000
    // microseconds.
    timeval Timeout{long(TimeoutMs / 1000), long((TimeoutMs % 1000) * 1000)};
    const int Result = winsock::select(Socket + 1, &ReadSet, &WriteSet, nullptr, &Timeout);
    if (Result < 0)
        return -1;
    // Cleared only after select succeeded, so on a failure the caller's request is left untouched.
    Condition = 0;
    if (Result == 0)
        return 0;
    if (FD_ISSET(Socket, &WriteSet))
        Condition |= TRANSPORT_SOCKET_WAIT_SEND;
    if (FD_ISSET(Socket, &ReadSet))
        Condition |= TRANSPORT_SOCKET_WAIT_RECEIVE;
    return 0;
}

void TransportSocketDestroy(SOCKET Socket)
{
    if (Socket != INVALID_SOCKET)
        winsock::closesocket(Socket);
}

// ---------------------------------------------------------------------------
// The host.

TransportHost* TransportHost::Create(const TransportAddress* Address, size_t PeerCount, uint32_t IncomingBandwidth,
                                     uint32_t OutgoingBandwidth, bool Broadcast, bool ExternalSocket, int8_t Prefix)
{
    // Slot indices serve as peer IDs on the wire. With at most TRANSPORT_PEER_ID_NONE slots the
    // highest index is one below that value, so no real peer can be mistaken for "no peer".
    if (PeerCount == 0 || PeerCount > TRANSPORT_PEER_ID_NONE)
        return nullptr;
    TransportHost* Host = new TransportHost();
    Host->Socket = TransportSocketCreate(Address, Broadcast);
    if (Host->Socket != INVALID_SOCKET)
    {
        // Both helpers exist only beside a socket of the host's own, so code that uses the ring
        // has to allow for a null pointer.
        Host->ReceiveRing = std::make_unique<DatagramReceiveRing>();
        Host->SendQueue = std::make_unique<TransportSendQueue>();
    }
    // A missing socket is fatal unless the caller said that datagrams travel elsewhere, in which
    // case the host runs on its hooks alone.
    if (Host->Socket == INVALID_SOCKET && !ExternalSocket)
    {
        delete Host;
        return nullptr;
    }
    Host->Peers = new TransportPeer[PeerCount];
    Host->PeerCount = PeerCount;
    if (Address)
        Host->Address = *Address;
    Host->IncomingBandwidth = IncomingBandwidth;
    Host->OutgoingBandwidth = OutgoingBandwidth;
    Host->Prefix = Prefix;
    Host->ExternalSocket = ExternalSocket;
    // A copy, so callbacks installed later affect new hosts but not this one.
    Host->Hooks = Installed.Hooks;
    // DispatchIncomingCommands steps forward before it looks, so the first scan starts at slot 1,
    // or at slot 0 when there is just one.
    Host->LastServicedPeer = Host->Peers;
    for (size_t Index = 0; Index < PeerCount; ++Index)
    {
        TransportPeer& Peer = Host->Peers[Index];
        Peer.Host = Host;
        // The slot index is the ID the remote side must put in its headers. HandleIncomingCommands
        // uses it directly as an index into Peers, so it has to stay equal to the position in the
        // array.
        Peer.IncomingPeerID = uint16_t(Index);
        Peer.Data = nullptr;
        // Creation and destruction of the host pass true, while a connection that ends during the
        // host's life passes false.
        Peer.Reset(true);
    }
    return Host;
}

void TransportHost::Destroy(TransportHost* Host)
{
    if (!Host)
        return;
    // Whatever socket the host holds it made itself (its LAN socket when its
    // peers' datagrams travel through the hooks): a host without a socket of
    // its own still runs, but one it opened must not outlive it.
    TransportSocketDestroy(Host->Socket);
    Host->Socket = INVALID_SOCKET;
    // Peers are reset while the host object still exists, since each one points back to it. Peer
    // pointers handed out by Connect or in events are invalid once this function returns.
    for (size_t Index = 0; Index < Host->PeerCount; ++Index)
        Host->Peers[Index].Reset(true);
    delete[] Host->Peers;
    delete Host;
}

// Asks the system and not the Address member, because a host created with port 0 learns its real
// port only from the bound socket. Returns 0 when there is no socket or the query fails.
uint16_t TransportHost::GetBoundPort() const
{
    if (Socket == INVALID_SOCKET)
        return 0;
    sockaddr_in Local{};
    int Length = sizeof(Local);
    if (winsock::getsockname(Socket, reinterpret_cast<sockaddr*>(&Local), &Length) != 0)
        return 0;
    return ntohs(Local.sin_port);
}

namespace
{
// Zero bandwidth means unlimited and gives the largest window. Otherwise each whole scale unit of
// bandwidth earns one minimum window: 2.5 units count as 2 and give twice the minimum. Less than
// one unit divides to zero and is lifted to the minimum.
uint32_t WindowForBandwidth(uint32_t Bandwidth)
{
    uint32_t Window = Bandwidth == 0 ? TRANSPORT_MAXIMUM_WINDOW_SIZE
                                     : Bandwidth / TRANSPORT_PEER_WINDOW_SIZE_SCALE * TRANSPORT_MINIMUM_WINDOW_SIZE;
    if (Window < TRANSPORT_MINIMUM_WINDOW_SIZE)
        Window = TRANSPORT_MINIMUM_WINDOW_SIZE;
    if (Window > TRANSPORT_MAXIMUM_WINDOW_SIZE)
        Window = TRANSPORT_MAXIMUM_WINDOW_SIZE;
    return Window;
}

// Keeps windows that come from the wire, or are worked out from bandwidths on the wire, inside the
// supported range.
uint32_t ClampWindow(uint32_t Window)
{
    if (Window < TRANSPORT_MINIMUM_WINDOW_SIZE)
        return TRANSPORT_MINIMUM_WINDOW_SIZE;
    if (Window > TRANSPORT_MAXIMUM_WINDOW_SIZE)
        return TRANSPORT_MAXIMUM_WINDOW_SIZE;
    return Window;
}

// Applied to the remote side's MTU before it is narrowed to 16 bits for the peer.
uint32_t ClampMTU(uint32_t MTU)
{
    if (MTU < TRANSPORT_MINIMUM_MTU)
        return TRANSPORT_MINIMUM_MTU;
    if (MTU > TRANSPORT_MAXIMUM_MTU)
        return TRANSPORT_MAXIMUM_MTU;
    return MTU;
}

// Shared by Connect and HandleConnect, so both halves of the handshake carry the same fields.
// Window is passed separately because the verify-connect announces a different one from the peer's
// own WindowSize.
void FillConnectFields(TransportCommand& Command, const TransportPeer& Peer, uint32_t Window)
{
    const TransportHost& Host = *Peer.Host;
    TransportCommand::ConnectFields& C = Command.Connect;
    // Our incoming ID is the remote side's outgoing one: it is the number that side must write
    // into the headers of datagrams meant for this slot.
    C.OutgoingPeerID = Peer.IncomingPeerID;
    C.MTU = Peer.MTU;
    C.WindowSize = Window;
    C.ChannelCount = uint32_t(Peer.ChannelCount);
    C.IncomingBandwidth = Host.IncomingBandwidth;
    C.OutgoingBandwidth = Host.OutgoingBandwidth;
    C.SlotTag1 = Peer.SlotTag1;
    C.SlotTag2 = Peer.SlotTag2;
    // In a verify-connect these three are the values just copied from the connect, so they come
    // back unchanged and HandleVerifyConnect can compare them.
    C.ThrottleInterval = Peer.PacketThrottleInterval;
    C.ThrottleAcceleration = Peer.PacketThrottleAcceleration;
    C.ThrottleDeceleration = Peer.PacketThrottleDeceleration;
}
} // namespace

// Claims a free slot and queues a connect, but sends nothing itself: the command leaves with a
// later Flush or Service. The returned peer is still connecting, and success is reported by a
// connect event. Returns null when no free slot carries both tags.
TransportPeer* TransportHost::Connect(const TransportAddress& ToAddress, size_t ChannelCount, uint32_t Tag1,
                                      uint32_t Tag2)
{
    if (ChannelCount < TRANSPORT_MINIMUM_CHANNEL_COUNT)
        ChannelCount = TRANSPORT_MINIMUM_CHANNEL_COUNT;
    else if (ChannelCount > TRANSPORT_MAXIMUM_CHANNEL_COUNT)
        ChannelCount = TRANSPORT_MAXIMUM_CHANNEL_COUNT;

    TransportPeer* Peer = nullptr;
    // Both tags must match exactly, zero included. This differs from LockFreePeer, where a zero
    // tag matches any slot.
    for (size_t Index = 0; Index < PeerCount && !Peer; ++Index)
        if (Peers[Index].IsFree() && Peers[Index].SlotTag1 == Tag1 && Peers[Index].SlotTag2 == Tag2)
            Peer = &Peers[Index];
    if (!Peer)
        return nullptr;

    Peer->State = TRANSPORT_PEER_STATE_CONNECTING;
    Peer->Address = ToAddress;
    Peer->SetupChannels(ChannelCount);
    // The random number identifies this connection. Later datagrams for the slot are dropped
    // unless their header carries it, so stale traffic from an earlier connection in the same slot
    // is not taken for this one.
    Peer->Challenge = TransportRandom();
    // A first value from our own sending limit. The verify-connect can lower it but not raise it.
    Peer->WindowSize = WindowForBandwidth(OutgoingBandwidth);

    TransportCommand Command;
    Command.Header.Command = TRANSPORT_COMMAND_CONNECT;
    Command.Header.ChannelID = TRANSPORT_CONNECTION_CHANNEL;
    Command.Header.Flags = TRANSPORT_COMMAND_FLAG_ACKNOWLEDGE;
    Command.Header.CommandLength = TransportCommandSize(TRANSPORT_COMMAND_CONNECT);
    FillConnectFields(Command, *Peer, Peer->WindowSize);
    Peer->QueueOutgoingCommand(Command, nullptr, 0, 0);
    return Peer;
}

// Moves one free slot between the plain and the locked state: Mode LOCKED reserves a slot, Mode 0
// gives one back. HandleConnect takes only slots in exactly the plain DISCONNECTED state, so a
// reserved slot is not handed to an incoming connect.
TransportPeer* TransportHost::LockFreePeer(uint32_t Tag1, uint32_t Tag2, uint32_t Mode)
{
    if (Mode != 0 && Mode != TRANSPORT_PEER_STATE_LOCKED)
        return nullptr;
    const uint32_t Wanted = Mode | TRANSPORT_PEER_STATE_DISCONNECTED;
    for (size_t Index = 0; Index < PeerCount; ++Index)
    {
        TransportPeer& Peer = Peers[Index];
        // A slot already in the wanted state is passed over, so repeated calls each change a
        // further slot until none is left and null is returned.
        if (!Peer.IsFree() || Peer.State == Wanted || (Tag1 && Peer.SlotTag1 != Tag1) ||
            (Tag2 && Peer.SlotTag2 != Tag2))
            continue;
        Peer.State = Wanted;
        return &Peer;
    }
    return nullptr;
}

size_t TransportHost::CountConnectedPeers() const
{
    size_t Count = 0;
    for (size_t Index = 0; Index < PeerCount; ++Index)
        if (Peers[Index].State == TRANSPORT_PEER_STATE_CONNECTED)
            ++Count;
    return Count;
}

// Sends what is queued without waiting for Service. The clock is refreshed first because the last
// service call may be long past. Timeout checks are off and no event can be reported.
void TransportHost::Flush()
{
    ServiceTime = TransportTimeGet();
    SendOutgoingCommands(nullptr, false, 0);
}

namespace
{
// One connectionless datagram (peer ID none, challenge 0, one command)
// through the host's own socket.
int SendConnectionless(TransportHost* Host, uint8_t Code, const TransportAddress& To, NetPacket* Packet)
{
    // The packet is consumed on every path, including this one, so callers must not touch it after
    // the call.
    if (!Host)
    {
        if (Packet)
            NetPacket::Destroy(Packet);
        return -1;
    }
    const uint32_t PayloadLength = Packet ? Packet->DataLength : 0;
    TransportProtocolHeader Header;
    // With this ID the receiver looks up no peer, and without a peer it accepts only connects,
    // queries and query replies.
    Header.PeerID = TRANSPORT_PEER_ID_NONE;
    Header.CommandCount = 1;
    Header.SentTime = TransportTimeGet();
    Header.Challenge = 0;
    uint8_t HeaderBytes[TRANSPORT_HEADER_SIZE];
    TransportEncodeHeader(Header, HeaderBytes);
    TransportCommand Command;
    Command.Header.Command = Code;
    Command.Header.ChannelID = TRANSPORT_CONNECTION_CHANNEL;
    // The length covers the header as well as the payload. The receiver uses it to step to the
    // next command and subtracts the header size to find the payload length.
    Command.Header.CommandLength = TRANSPORT_COMMAND_HEADER_SIZE + PayloadLength;
    uint8_t CommandBytes[TRANSPORT_COMMAND_HEADER_SIZE];
    TransportEncodeCommand(Command, CommandBytes);
    TransportBuffer Buffers[3] = {{TRANSPORT_HEADER_SIZE, HeaderBytes},
                                  {TRANSPORT_COMMAND_HEADER_SIZE, CommandBytes},
                                  {PayloadLength, Packet ? Packet->Data() : nullptr}};
    // An empty payload leaves out the third buffer. The packet is destroyed only after the send,
    // since the buffer points into its bytes.
    const int Sent = TransportSocketSend(Host->Socket, To, Buffers, PayloadLength ? 3 : 2);
    if (Packet)
        NetPacket::Destroy(Packet);
    // A send that would have blocked returns 0 and so counts as success here: connectionless
    // messages are not repeated.
    return Sent < 0 ? -1 : 0;
}
} // namespace

// Reaches hosts on the local network that listen on Port. The host must have been created with
// Broadcast set, because the system refuses a broadcast from a socket without that option.
int TransportHost::BroadcastQuery(TransportHost* Host, uint16_t Port, NetPacket* Packet)
{
    TransportAddress To;
    To.Host = htonl(LimitedBroadcast);
    To.Port = Port;
    return SendConnectionless(Host, TRANSPORT_COMMAND_QUERY, To, Packet);
}

// Answers whoever sent the last received datagram. The next datagram overwrites ReceivedAddress,
// so the reply has to be made before the host is serviced again.
int TransportHost::ReplyToSender(TransportHost* Host, NetPacket* Packet)
{
    return SendConnectionless(Host, TRANSPORT_COMMAND_QUERY_REPLY, Host ? Host->ReceivedAddress : TransportAddress{},
                              Packet);
}

// ---------------------------------------------------------------------------
// Service.

int TransportHost::DispatchIncomingCommands(TransportEvent* Event)
{
    if (PeerCount == 0)
        return 0;
    TransportPeer* const First = Peers;
    TransportPeer* const Last = Peers + PeerCount;
    // Starts just after the peer that gave the last event, so one busy peer cannot starve the
    // others. With four slots and slot 1 served last, the order is 2, 3, 0, 1.
    TransportPeer* Current = LastServicedPeer;
    for (size_t Visited = 0; Visited < PeerCount; ++Visited)
    {
        if (++Current >= Last)
            Current = First;
        TransportPeer& Peer = *Current;
        // Zombie marks a connection that has ended but has not been reported. Here it becomes a
        // disconnect event and the slot is released.
        if (Peer.State == TRANSPORT_PEER_STATE_ZOMBIE)
        {
            RecalculateBandwidthLimits = 1;
            Event->Type = TRANSPORT_EVENT_DISCONNECT;
            Event->Peer = &Peer;
            // The address is copied before the reset, so the event still tells who left after the
            // slot has been cleared. Event->Peer only names the slot, which can soon serve another
            // connection.
            Event->Address = Peer.Address;
            Peer.Reset(false);
            LastServicedPeer = Current;
            return 1;
        }
        if (Peer.State != TRANSPORT_PEER_STATE_CONNECTED)
            continue;
        // Lower channels come first. A null from Receive means that the channel has nothing to
        // hand out yet, and the scan goes on to the next one.
        for (size_t Channel = 0; Channel < Peer.ChannelCount; ++Channel)
        {
            TransportChannel& C = Peer.Channels[Channel];
            if (C.IncomingReliableCommands.IsEmpty() && C.IncomingUnreliableCommands.IsEmpty())
                continue;
            if (NetPacket* Packet = Peer.Receive(uint8_t(Channel)))
            {
                Event->Type = TRANSPORT_EVENT_RECEIVE;
                Event->Peer = &Peer;
                Event->ChannelID = uint8_t(Channel);
                Event->Packet = Packet;
                LastServicedPeer = Current;
                return 1;
            }
        }
    }
    return 0;
}

// Reads datagrams until none waits, one produces an event, or a failure occurs. The receive hook
// is asked first, and the socket only when the hook has nothing, so both sources can feed one
// host.
int TransportHost::ReceiveIncomingCommands(TransportEvent* Event)
{
    for (;;)
    {
        int Length = 0;
        if (Hooks.Receive)
        {
            sockaddr_in From{};
            Length = Hooks.Receive(ReceivedData, sizeof(ReceivedData), From, Hooks.Context);
            if (Length > 0)
            {
                ReceivedAddress.Host = From.sin_addr.s_addr;
                ReceivedAddress.Port = ntohs(From.sin_port);
            }
        }
        if (Length == 0)
        {
            // A host that runs on hooks alone has nothing more to read.
            if (Socket == INVALID_SOCKET)
                return 0;
            Length = TransportSocketReceive(Socket, ReceivedAddress, ReceivedData, sizeof(ReceivedData),
                                            ReceiveRing.get());
            // An oversized datagram is dropped and reading goes on, because others may be waiting
            // behind it.
            if (Length == -2)
                continue;
        }
        if (Length < 0)
            return -1;
        if (Length == 0)
            return 0;
        ReceivedDataLength = size_t(Length);
        const int Result = HandleIncomingCommands(Event);
        if (Result != 0)
            return Result;
    }
}

// Returns 1 with one event, 0 when the time is up without one, and -1 on failure. Each call
// reports at most one event, so callers repeat it until it returns 0.
int TransportHost::Service(TransportEvent* Event, uint32_t TimeoutMs, bool CheckTimeouts, uint32_t TimeoutLimitFactor)
{
    if (!Event)
        return -1;
    Event->Clear();
    // Events left from earlier datagrams are handed out before any network work, so a backlog
    // drains without touching the socket.
    if (DispatchIncomingCommands(Event) == 1)
        return 1;
    ServiceTime = TransportTimeGet();
    // The sum may wrap: 0xFFFFFFF0 plus 32 gives 0x10. The test below therefore uses
    // TransportTimeGreaterEqual.
    const uint32_t Deadline = ServiceTime + TimeoutMs;
    for (;;)
    {
        if (TransportTimeDifference(ServiceTime, BandwidthThrottleEpoch) >= TRANSPORT_HOST_BANDWIDTH_THROTTLE_INTERVAL)
            BandwidthThrottle();

        switch (SendOutgoingCommands(Event, CheckTimeouts, TimeoutLimitFactor))
        {
        case 1: return 1;
        case -1: std::perror("Error sending outgoing packets"); return -1;
        default: break;
        }
        switch (ReceiveIncomingCommands(Event))
        {
        case 1: return 1;
        case -1: std::perror("Error receiving incoming packets"); return -1;
        default: break;
        }
        // A second send in the same pass, so that acknowledgements and verify-connects queued by
        // the receive step go out now and not after the wait.
        switch (SendOutgoingCommands(Event, CheckTimeouts, TimeoutLimitFactor))
        {
        case 1: return 1;
        case -1: std::perror("Error sending outgoing packets"); return -1;
        default: break;
        }
        // Received data is only queued by the step above. This call turns it into a receive event.
        switch (DispatchIncomingCommands(Event))
        {
        case 1: return 1;
        case -1: std::perror("Error dispatching incoming packets"); return -1;
        default: break;
        }

        ServiceTime = TransportTimeGet();
        // With TimeoutMs 0 the deadline has been reached by now, so the loop makes exactly one
        // pass. A host without a socket depends on this, because the wait below returns -1 for it.
        if (TransportTimeGreaterEqual(ServiceTime, Deadline))
            return 0;
        // Datagrams already read in a batch need no wait.
        if (ReceiveRing && ReceiveRing->Pending())
            continue;
        uint32_t Condition = TRANSPORT_SOCKET_WAIT_RECEIVE;
        if (TransportSocketWait(Socket, Condition, TransportTimeDifference(Deadline, ServiceTime)) != 0)
            return -1;
        // Time has passed in the wait. The next pass measures round trips and timeouts against
        // this clock, so it must be current.
        ServiceTime = TransportTimeGet();
        // A timeout leaves Condition cleared, which ends the call without an event.
        if (Condition != TRANSPORT_SOCKET_WAIT_RECEIVE)
            return 0;
    }
}

// ---------------------------------------------------------------------------
// Handling a received datagram.

namespace
{
// What the handlers of one datagram share. Peer starts null for a connectionless datagram and is
// filled in when a connect is accepted, so later commands in the same datagram act on the new
// peer.
struct FDatagramContext
{
    TransportHost& Host;
    TransportEvent* Event;
    TransportPeer* Peer;
    // The sender's clock from the datagram header. It goes back with each acknowledgement, and the
    // sender subtracts it from its own time to measure the round trip.
    uint32_t SentTime;
};

void SetQueryEvent(FDatagramContext& Context, uint8_t Code, const uint8_t* Payload, uint32_t Length)
{
    TransportEvent* Event = Context.Event;
    if (!Event)
        return;
    // Only the last query of a datagram is reported: an earlier one's
    // packet is released here.
    if (Event->Packet)
    {
        NetPacket::Destroy(Event->Packet);
        Event->Packet = nullptr;
    }
    Event->Type = Code == TRANSPORT_COMMAND_QUERY ? TRANSPORT_EVENT_QUERY : TRANSPORT_EVENT_QUERY_REPLY;
    Event->Peer = nullptr;
    Event->ChannelID = TRANSPORT_CONNECTION_CHANNEL;
    Event->Address = Context.Host.ReceivedAddress;
    // A query without payload is reported with no packet, while an empty reply still gets a packet
    // of length zero.
    if (Code == TRANSPORT_COMMAND_QUERY && Length == 0)
        return;
    Event->Packet = NetPacket::Create(Payload, Length, 0);
}

// Whether a connect from the received address would pass the host's caps
// on half-open connections.
bool HalfOpenLimitReached(const TransportHost& Host)
{
    // Zero switches a cap off. With both off the scan over the peers is skipped.
    if (Host.HalfOpenPerAddress == 0 && Host.HalfOpenLimit == 0)
        return false;
    uint32_t FromAddress = 0;
    uint32_t InAll = 0;
    for (size_t Index = 0; Index < Host.PeerCount; ++Index)
    {
        const TransportPeer& Peer = Host.Peers[Index];
        if (Peer.State != TRANSPORT_PEER_STATE_ACKNOWLEDGING_CONNECT)
            continue;
        ++InAll;
        // Compares the host without the port, so several sockets on one machine count together.
        // With HalfOpenPerAddress at 3, three half-open slots from one address make the fourth
        // connect fail.
        FromAddress += Peer.Address.Host == Host.ReceivedAddress.Host;
    }
    return (Host.HalfOpenPerAddress != 0 && FromAddress >= Host.HalfOpenPerAddress) ||
           (Host.HalfOpenLimit != 0 && InAll >= Host.HalfOpenLimit);
}

// Accepts a connect from the wire and queues the verify-connect. Returns the new peer, or null
// when the connect is invalid, repeated, over the caps or without a matching slot. No event is
// raised yet: HandleAcknowledge does that once the remote side has confirmed.
TransportPeer* HandleConnect(FDatagramContext& Context, const TransportCommand& Command, uint32_t Challenge)
{
    TransportHost& Host = Context.Host;
    const TransportCommand::ConnectFields& C = Command.Connect;
    // An out-of-range count is refused here and not clamped as in Connect, because the remote side
    // expects its own number back and would reject a changed one.
    if (C.ChannelCount < TRANSPORT_MINIMUM_CHANNEL_COUNT || C.ChannelCount > TRANSPORT_MAXIMUM_CHANNEL_COUNT)
        return nullptr;
    for (size_t Index = 0; Index < Host.PeerCount; ++Index)
    {
        const TransportPeer& Peer = Host.Peers[Index];
        // Same address, port and challenge mean a repeat of a connect already being handled.
        // Without this test each repeat would take another slot. It comes before the caps, so
        // repeats are not counted as refusals.
        if (Peer.State != TRANSPORT_PEER_STATE_DISCONNECTED && Peer.Address.Host == Host.ReceivedAddress.Host &&
            Peer.Address.Port == Host.ReceivedAddress.Port && Peer.Challenge == Challenge)
            return nullptr;
    }
    if (HalfOpenLimitReached(Host))
    {
        ++Host.RefusedConnects;
        Host.LastRefusedAddress = Host.ReceivedAddress;
        return nullptr;
    }
    TransportPeer* Peer = nullptr;
    for (size_t Index = 0; Index < Host.PeerCount && !Peer; ++Index)
        if (Host.Peers[Index].State == TRANSPORT_PEER_STATE_DISCONNECTED && Host.Peers[Index].SlotTag1 == C.SlotTag1 &&
            Host.Peers[Index].SlotTag2 == C.SlotTag2)
            Peer = &Host.Peers[Index];
    if (!Peer)
        return nullptr;

    Peer->State = TRANSPORT_PEER_STATE_ACKNOWLEDGING_CONNECT;
    Peer->Challenge = Challenge;
    Peer->Address = Host.ReceivedAddress;
    Peer->OutgoingPeerID = C.OutgoingPeerID;
    Peer->IncomingBandwidth = C.IncomingBandwidth;
    Peer->OutgoingBandwidth = C.OutgoingBandwidth;
    Peer->PacketThrottleInterval = C.ThrottleInterval;
    Peer->PacketThrottleAcceleration = C.ThrottleAcceleration;
    Peer->PacketThrottleDeceleration = C.ThrottleDeceleration;
    Peer->SetupChannels(C.ChannelCount);
    Peer->MTU = uint16_t(ClampMTU(C.MTU));

    if (Host.OutgoingBandwidth == 0 && Peer->IncomingBandwidth == 0)
        Peer->WindowSize = TRANSPORT_MAXIMUM_WINDOW_SIZE;
    else
    {
        // The window for sending to this peer follows the smaller of our outgoing and its incoming
        // bandwidth, where zero stands for no limit. For example, 0 and 50000 give 50000, and
        // 80000 and 50000 also give 50000.
        const uint32_t Smaller =
            Host.OutgoingBandwidth == 0 ? Peer->IncomingBandwidth
            : Peer->IncomingBandwidth == 0
                ? Host.OutgoingBandwidth
                : (Host.OutgoingBandwidth < Peer->IncomingBandwidth ? Host.OutgoingBandwidth : Peer->IncomingBandwidth);
        Peer->WindowSize = ClampWindow(Smaller / TRANSPORT_PEER_WINDOW_SIZE_SCALE * TRANSPORT_MINIMUM_WINDOW_SIZE);
    }
    // The opposite direction: how much the remote side may send to us. It follows our incoming
    // bandwidth and is then held to the window the remote side offered.
    uint32_t ReplyWindow = Host.IncomingBandwidth == 0 ? TRANSPORT_MAXIMUM_WINDOW_SIZE
                                                       : Host.IncomingBandwidth / TRANSPORT_PEER_WINDOW_SIZE_SCALE *
                                                             TRANSPORT_MINIMUM_WINDOW_SIZE;
    if (ReplyWindow > C.WindowSize)
        ReplyWindow = C.WindowSize;
    ReplyWindow = ClampWindow(ReplyWindow);

    TransportCommand Verify;
    Verify.Header.Command = TRANSPORT_COMMAND_VERIFY_CONNECT;
    Verify.Header.ChannelID = TRANSPORT_CONNECTION_CHANNEL;
    Verify.Header.Flags = TRANSPORT_COMMAND_FLAG_ACKNOWLEDGE;
    Verify.Header.CommandLength = TransportCommandSize(TRANSPORT_COMMAND_VERIFY_CONNECT);
    FillConnectFields(Verify, *Peer, ReplyWindow);
    Peer->QueueOutgoingCommand(Verify, nullptr, 0, 0);
    return Peer;
}

// Finishes the connecting side of the handshake. The caller ignores the result and acknowledges
// the command either way, so a repeated verify-connect, sent because our acknowledgement was lost,
// is confirmed again without a second event.
bool HandleVerifyConnect(FDatagramContext& Context, const TransportCommand& Command)
{
    TransportPeer& Peer = *Context.Peer;
    if (Peer.State != TRANSPORT_PEER_STATE_CONNECTING)
        return false;
    const TransportCommand::ConnectFields& C = Command.Connect;
    // The reply must repeat what Connect proposed. On a difference the peer becomes a zombie, and
    // DispatchIncomingCommands reports it as a disconnect.
    if (C.ChannelCount != Peer.ChannelCount || C.ThrottleInterval != Peer.PacketThrottleInterval ||
        C.ThrottleAcceleration != Peer.PacketThrottleAcceleration ||
        C.ThrottleDeceleration != Peer.PacketThrottleDeceleration || C.SlotTag1 != Peer.SlotTag1 ||
        C.SlotTag2 != Peer.SlotTag2)
    {
        Peer.State = TRANSPORT_PEER_STATE_ZOMBIE;
        return false;
    }
    Peer.OutgoingPeerID = C.OutgoingPeerID;
    const uint32_t MTU = ClampMTU(C.MTU);
    // MTU and window can only shrink here, so both sides end with the smaller value. If ours is
    // 1400, a reply of 1200 lowers it and a larger one changes nothing.
    if (MTU < Peer.MTU)
        Peer.MTU = uint16_t(MTU);
    const uint32_t Window = ClampWindow(C.WindowSize);
    if (Window < Peer.WindowSize)
        Peer.WindowSize = Window;
    Peer.IncomingBandwidth = C.IncomingBandwidth;
    Peer.OutgoingBandwidth = C.OutgoingBandwidth;
    Context.Host.RecalculateBandwidthLimits = 1;
    Peer.State = TRANSPORT_PEER_STATE_CONNECTED;
    if (Context.Event)
    {
        Context.Event->Type = TRANSPORT_EVENT_CONNECT;
        Context.Event->Peer = &Peer;
    }
    return true;
}

void HandleDisconnect(FDatagramContext& Context, const TransportCommand& Command)
{
    TransportPeer& Peer = *Context.Peer;
    // Done first, because the acknowledgement of this disconnect is queued by the caller
    // afterwards and would be lost if the queues were emptied later.
    Peer.ResetQueues();
    // A connection that was never established, or is already ending, is released at once without
    // an event. A connected one first enters a state that lets the requested acknowledgement go
    // out, or becomes a zombie when none was requested.
    if (Peer.State != TRANSPORT_PEER_STATE_CONNECTED)
        Peer.Reset(false);
    else if (Command.Header.Flags & TRANSPORT_COMMAND_FLAG_ACKNOWLEDGE)
        Peer.State = TRANSPORT_PEER_STATE_ACKNOWLEDGING_DISCONNECT;
    else
        Peer.State = TRANSPORT_PEER_STATE_ZOMBIE;
}

void HandleAcknowledge(FDatagramContext& Context, const TransportCommand& Command)
{
    TransportHost& Host = Context.Host;
    TransportPeer& Peer = *Context.Peer;
    const uint32_t ReceivedSentTime = Command.Acknowledge.ReceivedSentTime;
    // A sent time ahead of our clock cannot be an echo of something we sent and would give a huge
    // round trip, so the whole acknowledgement is ignored.
    if (TransportTimeLess(Host.ServiceTime, ReceivedSentTime))
        return;
    Peer.LastReceiveTime = Host.ServiceTime;
    // A command sent at 10420 and acknowledged at 10500 gives a sample of 80 milliseconds.
    const uint32_t Sample = TransportTimeDifference(Host.ServiceTime, ReceivedSentTime);
    // Runs before the sample is merged into the averages below, so the throttle judges it against
    // the earlier round trips.
    Peer.Throttle(Sample);

    Peer.UpdateRoundTripTime(Sample);
    if (Peer.RoundTripTime < Peer.LowestRoundTripTime)
        Peer.LowestRoundTripTime = Peer.RoundTripTime;
    if (Peer.RoundTripTimeVariance > Peer.HighestRoundTripTimeVariance)
        Peer.HighestRoundTripTimeVariance = Peer.RoundTripTimeVariance;
    // Closes a measuring interval: its lowest round trip and highest variance are kept as the Last
    // values, and tracking restarts from the current ones. With a lowest of 70 and a current 85,
    // 70 is kept and 85 starts the next interval. A zero epoch means that no interval has begun.
    if (Peer.PacketThrottleEpoch == 0 ||
        TransportTimeDifference(Host.ServiceTime, Peer.PacketThrottleEpoch) >= Peer.PacketThrottleInterval)
    {
        Peer.LastRoundTripTime = Peer.LowestRoundTripTime;
        Peer.LastRoundTripTimeVariance = Peer.HighestRoundTripTimeVariance;
        Peer.LowestRoundTripTime = Peer.RoundTripTime;
        Peer.HighestRoundTripTimeVariance = Peer.RoundTripTimeVariance;
        Peer.PacketThrottleEpoch = Host.ServiceTime;
    }
    const uint8_t Removed =
        Peer.RemoveSentReliableCommand(Command.Acknowledge.ReceivedReliableSequenceNumber, Command.Header.ChannelID);
    // Completes the accepting side of the handshake. The code of the removed command shows that
    // our verify-connect arrived, which proves that the remote side receives at the address it
    // used.
    if (Peer.State == TRANSPORT_PEER_STATE_ACKNOWLEDGING_CONNECT && Removed == TRANSPORT_COMMAND_VERIFY_CONNECT)
    {
        Host.RecalculateBandwidthLimits = 1;
        Peer.State = TRANSPORT_PEER_STATE_CONNECTED;
        if (Context.Event)
        {
            Context.Event->Type = TRANSPORT_EVENT_CONNECT;
            Context.Event->Peer = &Peer;
        }
    }
}

// Queues the packet of a data command; false when the command must not be
// acknowledged (refused for lack of room).
bool QueueData(TransportPeer& Peer, const TransportCommand& Command, const uint8_t* Payload, uint32_t Length,
               uint32_t Flags)
{
    NetPacket* Packet = NetPacket::Create(Payload, Length, Flags);
    if (!Packet)
        return false;
    bool Refused = false;
    // Destroys the packet only when queueing failed and nothing refers to it. With a reference it
    // belongs to a queue, and freeing it here would leave that queue a dangling pointer.
    if (!Peer.QueueIncomingCommand(Command, Packet, 0, Refused) && Packet->ReferenceCount == 0)
        NetPacket::Destroy(Packet);
    // A command dropped for another reason than lack of room still returns true, so it is
    // acknowledged and the sender stops repeating it.
    return !Refused;
}

// Puts one fragment into the packet of its series. The first to arrive, whichever it is, creates
// an entry with a full-sized packet, and the others find it by the start sequence number. The
// result says whether to acknowledge: invalid and repeated fragments give true, so they are not
// sent again.
bool HandleSendFragment(TransportPeer& Peer, const TransportCommand& Command, const uint8_t* Payload, uint32_t Length)
{
    const TransportCommand::FragmentFields& F = Command.Fragment;
    TransportChannel& Channel = Peer.Channels[Command.Header.ChannelID];
    // The announced size and count come from the wire: a series larger than
    // a packet may be, or with more fragments than bytes, is refused.
    if (F.TotalLength == 0 || F.TotalLength > TRANSPORT_MAXIMUM_PACKET_SIZE || F.FragmentCount == 0 ||
        F.FragmentCount > F.TotalLength)
        return true;
    // The offset is checked first, so the subtraction cannot go below zero. With a total of 3000
    // and an offset of 2800, 200 bytes fit and 201 do not. A start number at or below the
    // channel's current one belongs to a series already dealt with.
    if (F.FragmentOffset >= F.TotalLength || Length > F.TotalLength - F.FragmentOffset ||
        F.FragmentNumber >= F.FragmentCount || F.StartSequenceNumber <= Channel.IncomingReliableSequenceNumber)
        return true;

    TransportIncomingCommand* Start = nullptr;
    TransportList& List = Channel.IncomingReliableCommands;
    // Searches from the newest entry backwards, since the series being received is most likely
    // near the end.
    for (TransportListNode* Node = List.Back(); Node != List.End(); Node = Node->Previous)
    {
        TransportIncomingCommand* Incoming = TransportListEntry<TransportIncomingCommand>(Node);
        if (Incoming->Command.Header.Command == TRANSPORT_COMMAND_SEND_FRAGMENT &&
            Incoming->Command.Fragment.StartSequenceNumber == F.StartSequenceNumber)
        {
            Start = Incoming;
            break;
        }
    }
    if (!Start)
    {
        TransportCommand Copy = Command;
        // The entry stands for the whole series, so it is queued under the first fragment's number
        // even when a later fragment arrived first.
        Copy.Header.ReliableSequenceNumber = F.StartSequenceNumber;
        NetPacket* Packet = NetPacket::Create(nullptr, F.TotalLength, NET_PACKET_FLAG_RELIABLE);
        if (!Packet)
            return true;
        bool Refused = false;
        Start = Peer.QueueIncomingCommand(Copy, Packet, F.FragmentCount, Refused);
        if (!Start)
        {
            if (Packet->ReferenceCount == 0)
                NetPacket::Destroy(Packet);
            return !Refused;
        }
    }
    else if (Start->Packet->DataLength != F.TotalLength || Start->FragmentCount != F.FragmentCount)
        return true;

    // One bit for each fragment: number 37 is bit 5 of word 1.
    const uint32_t Word = F.FragmentNumber / 32;
    const uint32_t Bit = 1u << (F.FragmentNumber % 32);
    // A repeat must stop here, or it would lower FragmentsRemaining twice and the packet would
    // seem complete with a gap in it.
    if (Start->Fragments[Word] & Bit)
        return true;
    Start->Fragments[Word] |= Bit;
    --Start->FragmentsRemaining;
    std::memcpy(Start->Packet->Data() + F.FragmentOffset, Payload, Length);
    return true;
}

// Unsequenced data may arrive in any order but must not be delivered twice. A window of group
// numbers remembers by bits which ones have been seen. The result says whether to acknowledge.
bool HandleSendUnsequenced(TransportPeer& Peer, const TransportCommand& Command, const uint8_t* Payload,
                           uint32_t Length)
{
    const uint32_t Group = Command.UnsequencedGroup;
    const uint32_t Index = Group % TRANSPORT_PEER_UNSEQUENCED_WINDOW_SIZE;
    // A group beyond the window moves the window forward to a multiple of its size and forgets the
    // old bits. With a window of W, group 2W + 5 has index 5, so the new base is 2W. Groups below
    // the base then count as old.
    if (Group >= Peer.IncomingUnsequencedGroup + TRANSPORT_PEER_UNSEQUENCED_WINDOW_SIZE)
    {
        Peer.IncomingUnsequencedGroup = Group - Index;
        std::memset(Peer.UnsequencedWindow, 0, sizeof(Peer.UnsequencedWindow));
    }
    else if (Group < Peer.IncomingUnsequencedGroup || (Peer.UnsequencedWindow[Index / 32] & (1u << (Index % 32))))
        return true;
    Peer.UnsequencedWindow[Index / 32] |= 1u << (Index % 32);
    return QueueData(Peer, Command, Payload, Length, NET_PACKET_FLAG_UNSEQUENCED);
}
} // namespace

// Decodes ReceivedData: first the header and the peer it names, then each command in turn,
// queueing acknowledgements on the way. Returns 1 when Event was filled in, otherwise 0. A bad
// datagram is not an error, since it must not stop the service loop.
int TransportHost::HandleIncomingCommands(TransportEvent* Event)
{
    if (ReceivedDataLength < TRANSPORT_HEADER_SIZE)
        return 0;
    TransportProtocolHeader Header;
    TransportDecodeHeader(ReceivedData, Header);
    FDatagramContext Context{*this, Event, nullptr, Header.SentTime};

    if (Header.PeerID != TRANSPORT_PEER_ID_NONE)
    {
        if (Header.PeerID >= PeerCount)
            return 0;
        TransportPeer& Peer = Peers[Header.PeerID];
        // The slot must be in use, the address must match and the challenge must be the one agreed
        // at connect. A datagram that fails is dropped silently.
        if (Peer.IsFree() || Peer.State == TRANSPORT_PEER_STATE_ZOMBIE || Peer.Address.Host != ReceivedAddress.Host ||
            Peer.Challenge != Header.Challenge)
            return 0;
        // The port is not compared above but adopted, so a connection survives when an address
        // translator gives the peer a new port.
        Peer.Address.Port = ReceivedAddress.Port;
        Context.Peer = &Peer;
    }

    size_t Offset = TRANSPORT_HEADER_SIZE;
    bool Malformed = false;
    for (uint32_t Index = 0; Index < Header.CommandCount && Offset < ReceivedDataLength; ++Index)
    {
        const size_t Left = ReceivedDataLength - Offset;
        if (Left < TRANSPORT_COMMAND_HEADER_SIZE)
        {
            Malformed = true;
            break;
        }
        TransportCommand Command;
        TransportDecodeCommandHeader(ReceivedData + Offset, Command.Header);
        const uint32_t Length = Command.Header.CommandLength;
        // A length below the header size could leave Offset standing still, and one above Left
        // would let the handlers read past the received bytes.
        if (Length < TRANSPORT_COMMAND_HEADER_SIZE || Length > Left)
        {
            Malformed = true;
            break;
        }
        const uint8_t* CommandData = ReceivedData + Offset;
        // Moved on before the command is handled, so each continue below goes to the next command.
        Offset += Length;
        const uint8_t Code = Command.Header.Command;
        const uint32_t FixedSize = TransportCommandSize(Code);
        if (FixedSize == 0)
            continue; // an unknown code is skipped by its length

        // Without a peer the other handlers would dereference null, so the rest of the datagram is
        // given up here.
        if (!Context.Peer && Code != TRANSPORT_COMMAND_CONNECT && Code != TRANSPORT_COMMAND_QUERY &&
            Code != TRANSPORT_COMMAND_QUERY_REPLY)
            break;
        // Must come before the fields are decoded, since the decoder reads the whole fixed part of
        // the command.
        if (Length < FixedSize)
            continue;
        TransportDecodeCommandFields(CommandData, Command);

        // Cleared by a handler when the command was not taken and the sender should repeat it.
        bool Acknowledge = true;
        switch (Code)
        {
        case TRANSPORT_COMMAND_QUERY:
        case TRANSPORT_COMMAND_QUERY_REPLY:
            SetQueryEvent(Context, Code, CommandData + TRANSPORT_COMMAND_HEADER_SIZE,
                          Length - TRANSPORT_COMMAND_HEADER_SIZE);
            break;
        case TRANSPORT_COMMAND_CONNECT:
            if (Context.Peer)
                Acknowledge = false; // a connect inside an established connection means nothing
            else
                Context.Peer = HandleConnect(Context, Command, Header.Challenge);
            break;
        case TRANSPORT_COMMAND_ACKNOWLEDGE: HandleAcknowledge(Context, Command); break;
        case TRANSPORT_COMMAND_VERIFY_CONNECT: HandleVerifyConnect(Context, Command); break;
        case TRANSPORT_COMMAND_DISCONNECT: HandleDisconnect(Context, Command); break;
        case TRANSPORT_COMMAND_PING: break;
        case TRANSPORT_COMMAND_BANDWIDTH_LIMIT:
        {
            TransportPeer& Peer = *Context.Peer;
            Peer.IncomingBandwidth = Command.BandwidthLimit.IncomingBandwidth;
            Peer.OutgoingBandwidth = Command.BandwidthLimit.OutgoingBandwidth;
            // Same rule as in HandleConnect: the smaller non-zero bandwidth sets the window, and
            // two zeros give the largest one.
            if (Peer.IncomingBandwidth == 0 && OutgoingBandwidth == 0)
                Peer.WindowSize = TRANSPORT_MAXIMUM_WINDOW_SIZE;
            else
            {
                const uint32_t Smaller =
                    Peer.IncomingBandwidth == 0 ? OutgoingBandwidth
                    : OutgoingBandwidth == 0
                        ? Peer.IncomingBandwidth
                        : (Peer.IncomingBandwidth < OutgoingBandwidth ? Peer.IncomingBandwidth : OutgoingBandwidth);
                Peer.WindowSize =
                    ClampWindow(Smaller / TRANSPORT_PEER_WINDOW_SIZE_SCALE * TRANSPORT_MINIMUM_WINDOW_SIZE);
            }
            break;
        }
        case TRANSPORT_COMMAND_THROTTLE_CONFIGURE:
            Context.Peer->PacketThrottleInterval = Command.ThrottleConfigure.Interval;
            Context.Peer->PacketThrottleAcceleration = Command.ThrottleConfigure.Acceleration;
            Context.Peer->PacketThrottleDeceleration = Command.ThrottleConfigure.Deceleration;
            break;
        default:
        {
            // Data commands: only on an existing channel of a connected peer.
            TransportPeer& Peer = *Context.Peer;
            if (Peer.State == TRANSPORT_PEER_STATE_ACKNOWLEDGING_CONNECT)
            {
                // Data that overtook the acknowledgement of our verify-connect
                // is not kept: left unacknowledged, it is sent again.
                Acknowledge = false;
                break;
            }
            // Acknowledge stays true here, so data for an unknown channel or an ending connection
            // is dropped and not sent again.
            if (Command.Header.ChannelID >= Peer.ChannelCount || Peer.State != TRANSPORT_PEER_STATE_CONNECTED)
                break;
            const uint8_t* Payload = CommandData + FixedSize;
            const uint32_t PayloadLength = Length - FixedSize;
            // Commands without payload match none of these branches: they are acknowledged if
            // asked for, but nothing is queued.
            if (Code == TRANSPORT_COMMAND_SEND_RELIABLE && Length > FixedSize)
                Acknowledge = QueueData(Peer, Command, Payload, PayloadLength, NET_PACKET_FLAG_RELIABLE);
            else if (Code == TRANSPORT_COMMAND_SEND_UNRELIABLE && Length > FixedSize)
                QueueData(Peer, Command, Payload, PayloadLength, 0);
            else if (Code == TRANSPORT_COMMAND_SEND_UNSEQUENCED && Length > FixedSize)
                Acknowledge = HandleSendUnsequenced(Peer, Command, Payload, PayloadLength);
            else if (Code == TRANSPORT_COMMAND_SEND_FRAGMENT && Length > FixedSize)
                Acknowledge = HandleSendFragment(Peer, Command, Payload, PayloadLength);
            break;
        }
        }

        // Read after the switch, because an accepted connect has only just set it.
        TransportPeer* Peer = Context.Peer;
        // Once a disconnect is being acknowledged, nothing else is confirmed for that peer. A slot
        // freed by HandleDisconnect is skipped too, so its next user does not inherit an
        // acknowledgement.
        if (Acknowledge && Peer && (Command.Header.Flags & TRANSPORT_COMMAND_FLAG_ACKNOWLEDGE) &&
            !(Peer->State == TRANSPORT_PEER_STATE_ACKNOWLEDGING_DISCONNECT && Code != TRANSPORT_COMMAND_DISCONNECT) &&
            !Peer->IsFree())
            Peer->QueueAcknowledgement(Command, Context.SentTime);
    }

    if (Malformed && Event)
    {
        // A datagram that runs past its end reports nothing.
        if (Event->Packet)
            NetPacket::Destroy(Event->Packet);
        Event->Clear();
    }
    // Data commands leave Event empty, so a datagram with only data returns 0, and
    // DispatchIncomingCommands reports its packets later.
    return Event && Event->Type != TRANSPORT_EVENT_NONE ? 1 : 0;
}
