// Datagrams from the wire through the game's network code: the socket
// router with the network thread's packet interceptor, the packet
// transport with an established peer, and the player heartbeat table.
//
// Input: a series of records, each a selector byte, a 16-bit little-endian
// length and that many bytes (a short last record takes what is left).
// Selector bits 0-1: 0 the router, 1 the transport, 2 the network thread's
// framing and control pass directly; bit 7 (transport): the datagram's
// peer ID and challenge are set to those of the established peer, so the
// commands reach the delivery engine.

#include "net/NetworkThread.h"
#include "net/transport/TransportHost.h"
#include "online_service/bdCore/bdLog.h"
#include "online_service/bdSocket/bdSocketRouter.h"
#include "platform/winsock/Winsock.h"

#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

namespace
{
// Runs every record of one input against objects built fresh for that input, so what one record
// leaves in the router, thread or transport is still there for the next record. The router pulls
// datagrams from FScriptedSocket, with the thread's hook installed before the first one.
// FTransportPair completes a handshake between two in-memory hosts first, and after that only host
// B is fed. Broken expectations end in an abort, which the fuzzer reports as a crash. Each record
// finishes by draining the receive queues, and the record count at the end relies on that.
void Check(bool Condition)
{
    if (!Condition)
        std::abort();
}

void Silent(bdLogType, const char*, const char*, const char*)
{
}

class FScriptedSocket final : public bdSocket
{
public:
    // Holds datagrams not yet read; the router case pushes one just before each receive.
    std::deque<std::vector<uint8_t>> Incoming;
    int32_t receiveFrom(bdAddr& Source, void* Buffer, uint32_t Size) override
    {
        if (Incoming.empty())
            return BD_SOCKET_WOULD_BLOCK;
        std::vector<uint8_t> Bytes = std::move(Incoming.front());
        Incoming.pop_front();
        // The length picks the source port, so senders vary without spending an input byte: 10
        // bytes give 10 % 3 = 1, port 7001.
        Source = bdAddr(bdInetAddr(0x7F000001u), uint16_t(7000 + Bytes.size() % 3));
        // A datagram longer than the buffer is cut and its tail lost, as with a UDP socket.
        const uint32_t Length = uint32_t(Bytes.size()) < Size ? uint32_t(Bytes.size()) : Size;
        // An empty vector may return a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (Length)
            std::memcpy(Buffer, Bytes.data(), Length);
        return int32_t(Length);
    }
    // Reports complete success and drops the bytes, so replies never fail and never come back as
    // input.
    int32_t sendTo(const bdAddr&, const void*, uint32_t Length) override { return int32_t(Length); }
};

// A host's datagrams in memory.
struct FWire
{
    std::deque<std::vector<uint8_t>> Incoming;
    std::vector<std::vector<uint8_t>> Sent;
    // Static because the hooks are plain function pointers; Context carries the FWire.
    static int Send(const TransportBuffer* Buffers, size_t Count, const sockaddr_in&, void* Context)
    {
        std::vector<uint8_t> Bytes;
        // Joins the scattered buffers, since the receiving side expects one contiguous datagram.
        for (size_t I = 0; I < Count; ++I)
            Bytes.insert(Bytes.end(), Buffers[I].Data, Buffers[I].Data + Buffers[I].DataLength);
        static_cast<FWire*>(Context)->Sent.push_back(std::move(Bytes));
        return 1;
    }
    static int Receive(uint8_t* Buffer, size_t Size, sockaddr_in& From, void* Context)
    {
        FWire& Wire = *static_cast<FWire*>(Context);
        if (Wire.Incoming.empty())
            return 0;
        std::vector<uint8_t> Bytes = std::move(Wire.Incoming.front());
        Wire.Incoming.pop_front();
        // Both wires use this function, so each host sees loopback port 7001 as the sender,
        // whichever port was dialled.
        From = sockaddr_in{};
        From.sin_family = AF_INET;
        From.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        From.sin_port = htons(7001);
        const size_t Length = Bytes.size() < Size ? Bytes.size() : Size;
        if (Length)
            std::memcpy(Buffer, Bytes.data(), Length);
        return int(Length);
    }
};

struct FTransportPair
{
    // The hooks keep the addresses of these wires, so a pair must not be copied or moved once
    // built.
    FWire WireA;
    FWire WireB;
    TransportHost* A = TransportHost::Create(nullptr, 2, 0, 0, false, true, 0);
    TransportHost* B = TransportHost::Create(nullptr, 2, 0, 0, false, true, 0);
    TransportPeer* OnB = nullptr;

    FTransportPair()
    {
        A->SetHooks(TransportHooks{&FWire::Send, &FWire::Receive, &WireA});
        B->SetHooks(TransportHooks{&FWire::Send, &FWire::Receive, &WireB});
        TransportPeer* OnA = A->Connect(TransportAddress{htonl(INADDR_LOOPBACK), 7002}, 4, 0, 0);
        // Stops when both ends are connected, or after 20 rounds. OnB can therefore still be null,
        // which is why the transport case tests it.
        for (int Step = 0; Step < 20 && !(OnB && OnA->State == TRANSPORT_PEER_STATE_CONNECTED); ++Step)
        {
            Pump(A, nullptr);
            for (std::vector<uint8_t>& D : WireA.Sent)
                WireB.Incoming.push_back(std::move(D));
            // Moved-from vectors are still elements; without the clear they would be delivered
            // again as stray datagrams next round.
            WireA.Sent.clear();
            Pump(B, &OnB);
            for (std::vector<uint8_t>& D : WireB.Sent)
                WireA.Incoming.push_back(std::move(D));
            WireB.Sent.clear();
        }
    }
    ~FTransportPair()
    {
        TransportHost::Destroy(A);
        TransportHost::Destroy(B);
    }
    // Services the host without waiting until it has no more events. Connected may be null when
    // the caller doesn't want the peer.
    static void Pump(TransportHost* Host, TransportPeer** Connected)
    {
        TransportEvent Event;
        while (Host->Service(&Event, 0, false, 0) > 0)
        {
            if (Connected && Event.Type == TRANSPORT_EVENT_CONNECT)
                *Connected = Event.Peer;
            // The packet of a received event belongs to the caller and would leak if not destroyed
            // here.
            if (Event.Packet)
                NetPacket::Destroy(Event.Packet);
        }
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    // The comma expression runs the process-wide setup once, on the first input.
    static const bool Ready = (bdSetLogSink(&Silent), winsock::SetLoopbackOnly(true), true);
    (void)Ready;

    // Declared before the router, so the thread and socket it points to are destroyed after it.
    TWorkerThread<NetworkThread> Thread;
    FScriptedSocket Socket;
    bdSecurityKeyMap KeyMap;
    bdSocketRouter Router(&Socket, &KeyMap, nullptr, bdArray<bdAddr>());
    Router.addPacketInterceptor(&Thread.GetRouterHook());
    FTransportPair Pair;

    size_t Offset = 0;
    while (Offset < Size)
    {
        const uint8_t Selector = Data[Offset++];
        size_t Length = Size - Offset;
        // With fewer than two bytes left there is no length field, and the zero or one remaining
        // byte is the datagram.
        if (Offset + 2 <= Size)
        {
            // Bytes 05 01 state 261; if only 10 bytes follow, the length becomes 10.
            const size_t Stated = size_t(Data[Offset] | Data[Offset + 1] << 8);
            Offset += 2;
            Length = Stated < Size - Offset ? Stated : Size - Offset;
        }
        std::vector<uint8_t> Datagram(Data + Offset, Data + Offset + Length);
        Offset += Length;

        switch (Selector & 3)
        {
        case 0:
        {
            Socket.Incoming.push_back(Datagram);
            uint8_t Buffer[bdSocket::MaxDatagramSize];
            bdReference<bdAddrHandle> Handle;
            // The key map stays empty and no association is set up, so no datagram may come out as
            // peer data or create an association.
            Check(Router.receiveFrom(Handle, Buffer, sizeof(Buffer)) < 0);
            Check(Router.getAssociationCount() == 0);
            Thread.ControlPass();
            break;
        }
        case 1:
        {
            if ((Selector & 0x80) && Pair.OnB && Datagram.size() >= TRANSPORT_HEADER_SIZE)
            {
                // The peer ID fills bytes 0 and 1 and the challenge bytes 8 to 11, hence the size
                // test above. The challenge is copied exactly as the peer stores it, without a
                // byte swap.
                TransportWrite16(Datagram.data(), Pair.OnB->IncomingPeerID);
                const uint32_t Challenge = Pair.OnB->Challenge;
                std::memcpy(Datagram.data() + 8, &Challenge, 4);
            }
            Pair.WireB.Incoming.push_back(Datagram);
            FTransportPair::Pump(Pair.B, nullptr);
            // Host A is not serviced any more, so B's replies are dropped instead of piling up.
            Pair.WireB.Sent.clear();
            break;
        }
        default:
        {
            sockaddr_in From{};
            From.sin_family = AF_INET;
            From.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            From.sin_port = htons(7003);
            Thread.AcceptDatagram(From, Datagram.data(), uint32_t(Datagram.size()));
            Thread.ControlPass();
            NetGameDatagramView View = Thread.ReceiveGameDatagram();
            if (View.Record)
            {
                Check(View.Length < NET_FRAMED_DATAGRAM_MAXIMUM);
                // A record that is not handed back would make the final count fall short.
                Thread.ReleaseRecord(View.Record);
            }
            uint8_t Transport[TRANSPORT_RECEIVE_SIZE];
            sockaddr_in Source;
            while (NetworkThread::ReceiveTransportDatagram(Transport, sizeof(Transport), Source, &Thread) > 0)
            {
            }
            break;
        }
        }
        Thread.DrainReceiveQueues();
    }
    // Every record must be free or waiting to be sent; one lost anywhere in the run shows up here.
    Check(Thread.GetFreeRecordCount() + Thread.GetSendQueueCount() == NetworkThread::RecordCount);
    Router.removePacketInterceptor(&Thread.GetRouterHook());
    return 0;
}
