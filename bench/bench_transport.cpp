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

#include "BenchUdpPeers.h"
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

namespace
{
using BenchUdp::FLossyRelay;
#if MG_HAVE_ENET
using BenchUdp::FEnetPair;
#endif

constexpr int BatchMessages = 512;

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
