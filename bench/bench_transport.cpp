// The packet transport on 127.0.0.1: reliable messages per second and bytes
// per second for 64-byte and 1,200-byte messages, and the round trip of one
// 64-byte reliable message, next to ENet (when the build found it) on the
// same work and a raw sendto/recvfrom ping-pong as the limit; the round trip
// of one 1,200-byte message (two fragments) as well. The 64-byte round trip
// is measured again through a relay that drops none, a tenth or a quarter of
// the datagrams in each direction (seeded, so every contender loses the same
// share); at a quarter a resend is itself often lost, so the doubling of
// the resend interval shows.
//
// Both ends, and the relay, run in one thread, serviced in turn, for every
// contender.

#include "net/transport/TransportHost.h"
#include "platform/winsock/Winsock.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#if MG_HAVE_ENET
#include <enet/enet.h>
#endif

namespace
{
constexpr int BatchMessages = 512;

// ---------------------------------------------------------------------------
// A relay on 127.0.0.1 between a client and a server: the client sends to the
// front socket, the relay forwards from the back socket to the server and the
// replies the other way. Every datagram is dropped with the given chance.

struct FLossyRelay
{
    int Front = -1;
    int Back = -1;
    sockaddr_in Server{};
    sockaddr_in Client{};
    bool KnowsClient = false;
    uint32_t Seed = 0x2545F491u;
    uint32_t DropBelow = 0; // out of 65536

    FLossyRelay(uint16_t ServerPort, double DropChance)
    {
        DropBelow = uint32_t(DropChance * 65536.0);
        Server.sin_family = AF_INET;
        Server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        Server.sin_port = htons(ServerPort);
        for (int* Handle : {&Front, &Back})
        {
            *Handle = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            sockaddr_in Address{};
            Address.sin_family = AF_INET;
            Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ::bind(*Handle, reinterpret_cast<sockaddr*>(&Address), sizeof(Address));
        }
    }
    ~FLossyRelay()
    {
        ::close(Front);
        ::close(Back);
    }
    FLossyRelay(const FLossyRelay&) = delete;
    FLossyRelay& operator=(const FLossyRelay&) = delete;

    uint16_t FrontPort() const
    {
        sockaddr_in Address{};
        socklen_t Length = sizeof(Address);
        ::getsockname(Front, reinterpret_cast<sockaddr*>(&Address), &Length);
        return ntohs(Address.sin_port);
    }
    bool Drop()
    {
        Seed = Seed * 1664525u + 1013904223u;
        return (Seed >> 16) < DropBelow;
    }
    // Forwards whatever waits on both sockets.
    void Pump()
    {
        uint8_t Buffer[2048];
        for (;;)
        {
            sockaddr_in From{};
            socklen_t Length = sizeof(From);
            const ssize_t Size =
                ::recvfrom(Front, Buffer, sizeof(Buffer), 0, reinterpret_cast<sockaddr*>(&From), &Length);
            if (Size < 0)
                break;
            Client = From;
            KnowsClient = true;
            if (!Drop())
                ::sendto(Back, Buffer, size_t(Size), 0, reinterpret_cast<const sockaddr*>(&Server), sizeof(Server));
        }
        for (;;)
        {
            const ssize_t Size = ::recv(Back, Buffer, sizeof(Buffer), 0);
            if (Size < 0)
                break;
            if (KnowsClient && !Drop())
                ::sendto(Front, Buffer, size_t(Size), 0, reinterpret_cast<const sockaddr*>(&Client), sizeof(Client));
        }
    }
};

// ---------------------------------------------------------------------------
// The game's transport.

struct FTransportPair
{
    TransportHost* Server = nullptr;
    TransportHost* Client = nullptr;
    TransportPeer* ToServer = nullptr;
    TransportPeer* ToClient = nullptr;
    std::unique_ptr<FLossyRelay> Relay;

    explicit FTransportPair(double DropChance = -1.0)
    {
        winsock::SetLoopbackOnly(true);
        Server = TransportHost::Create(nullptr, 4, 0, 0, false, false, 0);
        Client = TransportHost::Create(nullptr, 4, 0, 0, false, false, 0);
        uint16_t Port = Server->GetBoundPort();
        if (DropChance >= 0.0)
        {
            Relay = std::make_unique<FLossyRelay>(Port, DropChance);
            Port = Relay->FrontPort();
        }
        ToServer = Client->Connect(TransportAddress{htonl(INADDR_LOOPBACK), Port}, 2, 0, 0);
        while (!ToClient || ToServer->State != TRANSPORT_PEER_STATE_CONNECTED)
        {
            Pump(Client, nullptr);
            PumpRelay();
            Pump(Server, &ToClient);
            PumpRelay();
        }
    }
    ~FTransportPair()
    {
        TransportHost::Destroy(Client);
        TransportHost::Destroy(Server);
    }
    void PumpRelay()
    {
        if (Relay)
            Relay->Pump();
    }
    // Services a host without waiting; counts received packets and echoes
    // them when asked.
    static int Pump(TransportHost* Host, TransportPeer** Connected, bool Echo = false)
    {
        int Received = 0;
        TransportEvent Event;
        while (Host->Service(&Event, 0, false, 0) > 0)
        {
            if (Connected && Event.Type == TRANSPORT_EVENT_CONNECT)
                *Connected = Event.Peer;
            if (Event.Type == TRANSPORT_EVENT_RECEIVE)
            {
                ++Received;
                if (Echo)
                {
                    Event.Peer->Send(Event.ChannelID, Event.Packet);
                    continue;
                }
            }
            if (Event.Packet)
                NetPacket::Destroy(Event.Packet);
        }
        return Received;
    }
};

void TransportThroughput(benchmark::State& State)
{
    const uint32_t Size = uint32_t(State.range(0));
    FTransportPair Pair;
    std::vector<uint8_t> Payload(Size, 0x5A);
    for (auto _ : State)
    {
        for (int I = 0; I < BatchMessages; ++I)
            Pair.ToServer->Send(1, NetPacket::Create(Payload.data(), Size, NET_PACKET_FLAG_RELIABLE));
        int Received = 0;
        while (Received < BatchMessages)
        {
            FTransportPair::Pump(Pair.Client, nullptr);
            Received += FTransportPair::Pump(Pair.Server, nullptr);
        }
    }
    State.SetItemsProcessed(State.iterations() * BatchMessages);
    State.SetBytesProcessed(State.iterations() * BatchMessages * int64_t(Size));
}

void TransportRoundTrip(benchmark::State& State)
{
    FTransportPair Pair;
    const size_t Size = size_t(State.range(0));
    std::vector<uint8_t> Payload(Size, 0x5A);
    for (auto _ : State)
    {
        Pair.ToServer->Send(1, NetPacket::Create(Payload.data(), Size, NET_PACKET_FLAG_RELIABLE));
        Pair.Client->Flush();
        while (FTransportPair::Pump(Pair.Server, nullptr, true) == 0)
        {
        }
        Pair.Server->Flush();
        while (FTransportPair::Pump(Pair.Client, nullptr) == 0)
        {
        }
    }
    State.SetItemsProcessed(State.iterations());
}

// The 64-byte round trip through the relay with the argument's loss in
// percent: a lost message or acknowledgement waits for its resend.
void TransportLossyRoundTrip(benchmark::State& State)
{
    FTransportPair Pair(double(State.range(0)) / 100.0);
    std::vector<uint8_t> Payload(64, 0x5A);
    for (auto _ : State)
    {
        Pair.ToServer->Send(1, NetPacket::Create(Payload.data(), 64, NET_PACKET_FLAG_RELIABLE));
        for (;;)
        {
            FTransportPair::Pump(Pair.Server, nullptr, true);
            Pair.PumpRelay();
            if (FTransportPair::Pump(Pair.Client, nullptr) > 0)
                break;
            Pair.PumpRelay();
        }
    }
    State.SetItemsProcessed(State.iterations());
}

// ---------------------------------------------------------------------------
// A raw datagram ping-pong: the limit of what the machine does.

struct FRawPair
{
    int A = -1;
    int B = -1;
    sockaddr_in AddressA{};
    sockaddr_in AddressB{};
    FRawPair()
    {
        for (auto [Handle, Address] : {std::pair{&A, &AddressA}, std::pair{&B, &AddressB}})
        {
            *Handle = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            Address->sin_family = AF_INET;
            Address->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ::bind(*Handle, reinterpret_cast<sockaddr*>(Address), sizeof(*Address));
            socklen_t Length = sizeof(*Address);
            ::getsockname(*Handle, reinterpret_cast<sockaddr*>(Address), &Length);
        }
    }
    ~FRawPair()
    {
        ::close(A);
        ::close(B);
    }
};

void RawPingPong(benchmark::State& State)
{
    const size_t Size = size_t(State.range(0));
    FRawPair Pair;
    std::vector<uint8_t> Buffer(Size, 0x5A);
    for (auto _ : State)
    {
        ::sendto(Pair.A, Buffer.data(), Size, 0, reinterpret_cast<sockaddr*>(&Pair.AddressB), sizeof(Pair.AddressB));
        ::recv(Pair.B, Buffer.data(), Size, 0);
        ::sendto(Pair.B, Buffer.data(), Size, 0, reinterpret_cast<sockaddr*>(&Pair.AddressA), sizeof(Pair.AddressA));
        ::recv(Pair.A, Buffer.data(), Size, 0);
    }
    State.SetItemsProcessed(State.iterations());
    State.SetBytesProcessed(State.iterations() * int64_t(Size));
}

#if MG_HAVE_ENET
// ---------------------------------------------------------------------------
// ENet on the same work.

struct FEnetPair
{
    ENetHost* Server = nullptr;
    ENetHost* Client = nullptr;
    ENetPeer* ToServer = nullptr;
    std::unique_ptr<FLossyRelay> Relay;
    explicit FEnetPair(double DropChance = -1.0)
    {
        static const bool Started = enet_initialize() == 0;
        (void)Started;
        ENetAddress Address{};
        Address.host = htonl(INADDR_LOOPBACK);
        Address.port = 0;
        Server = enet_host_create(&Address, 4, 2, 0, 0);
        sockaddr_in Bound{};
        socklen_t Length = sizeof(Bound);
        ::getsockname(Server->socket, reinterpret_cast<sockaddr*>(&Bound), &Length);
        Client = enet_host_create(nullptr, 4, 2, 0, 0);
        ENetAddress To{};
        To.host = htonl(INADDR_LOOPBACK);
        To.port = ntohs(Bound.sin_port);
        if (DropChance >= 0.0)
        {
            Relay = std::make_unique<FLossyRelay>(To.port, DropChance);
            To.port = Relay->FrontPort();
        }
        ToServer = enet_host_connect(Client, &To, 2, 0);
        bool ServerSaw = false;
        while (!ServerSaw || ToServer->state != ENET_PEER_STATE_CONNECTED)
        {
            Pump(Client);
            PumpRelay();
            ServerSaw = ServerSaw || Pump(Server, false, true) < 0;
            PumpRelay();
        }
    }
    void PumpRelay()
    {
        if (Relay)
            Relay->Pump();
    }
    ~FEnetPair()
    {
        enet_host_destroy(Client);
        enet_host_destroy(Server);
    }
    // Received packets; -1 when a connect was seen.
    static int Pump(ENetHost* Host, bool Echo = false, bool ReportConnect = false)
    {
        int Received = 0;
        bool Connected = false;
        ENetEvent Event;
        while (enet_host_service(Host, &Event, 0) > 0)
        {
            if (Event.type == ENET_EVENT_TYPE_CONNECT)
                Connected = true;
            if (Event.type == ENET_EVENT_TYPE_RECEIVE)
            {
                ++Received;
                if (Echo)
                {
                    enet_peer_send(Event.peer, Event.channelID, Event.packet);
                    continue;
                }
                enet_packet_destroy(Event.packet);
            }
        }
        return ReportConnect && Connected ? -1 : Received;
    }
};

void EnetThroughput(benchmark::State& State)
{
    const size_t Size = size_t(State.range(0));
    FEnetPair Pair;
    std::vector<uint8_t> Payload(Size, 0x5A);
    for (auto _ : State)
    {
        for (int I = 0; I < BatchMessages; ++I)
            enet_peer_send(Pair.ToServer, 1, enet_packet_create(Payload.data(), Size, ENET_PACKET_FLAG_RELIABLE));
        int Received = 0;
        while (Received < BatchMessages)
        {
            FEnetPair::Pump(Pair.Client);
            Received += FEnetPair::Pump(Pair.Server);
        }
    }
    State.SetItemsProcessed(State.iterations() * BatchMessages);
    State.SetBytesProcessed(State.iterations() * BatchMessages * int64_t(Size));
}

void EnetRoundTrip(benchmark::State& State)
{
    FEnetPair Pair;
    const size_t Size = size_t(State.range(0));
    std::vector<uint8_t> Payload(Size, 0x5A);
    for (auto _ : State)
    {
        enet_peer_send(Pair.ToServer, 1, enet_packet_create(Payload.data(), Size, ENET_PACKET_FLAG_RELIABLE));
        enet_host_flush(Pair.Client);
        while (FEnetPair::Pump(Pair.Server, true) == 0)
        {
        }
        enet_host_flush(Pair.Server);
        while (FEnetPair::Pump(Pair.Client) == 0)
        {
        }
    }
    State.SetItemsProcessed(State.iterations());
}

void EnetLossyRoundTrip(benchmark::State& State)
{
    FEnetPair Pair(double(State.range(0)) / 100.0);
    std::vector<uint8_t> Payload(64, 0x5A);
    for (auto _ : State)
    {
        enet_peer_send(Pair.ToServer, 1, enet_packet_create(Payload.data(), 64, ENET_PACKET_FLAG_RELIABLE));
        for (;;)
        {
            FEnetPair::Pump(Pair.Server, true);
            Pair.PumpRelay();
            if (FEnetPair::Pump(Pair.Client) > 0)
                break;
            Pair.PumpRelay();
        }
    }
    State.SetItemsProcessed(State.iterations());
}
#endif
} // namespace

BENCHMARK(TransportThroughput)->Arg(64)->Arg(1200)->Unit(benchmark::kMillisecond);
#if MG_HAVE_ENET
BENCHMARK(EnetThroughput)->Arg(64)->Arg(1200)->Unit(benchmark::kMillisecond);
#endif
BENCHMARK(TransportRoundTrip)->Arg(64)->Arg(1200)->Unit(benchmark::kMicrosecond);
#if MG_HAVE_ENET
BENCHMARK(EnetRoundTrip)->Arg(64)->Arg(1200)->Unit(benchmark::kMicrosecond);
#endif
BENCHMARK(TransportLossyRoundTrip)->Arg(0)->Arg(10)->Arg(25)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
#if MG_HAVE_ENET
BENCHMARK(EnetLossyRoundTrip)->Arg(0)->Arg(10)->Arg(25)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
#endif
BENCHMARK(RawPingPong)->Arg(64)->Arg(1200)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
