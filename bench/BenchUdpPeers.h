#pragma once
// UDP peers on 127.0.0.1 that the network benchmarks share: a relay that
// drops datagrams with a given chance, and (when the build found ENet) a
// connected ENet client and server.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <memory>

#if MG_HAVE_ENET
#include <enet/enet.h>
#endif

namespace BenchUdp
{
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
            const ssize_t Size = ::recvfrom(Front, Buffer, sizeof(Buffer), 0, reinterpret_cast<sockaddr*>(&From), &Length);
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

#if MG_HAVE_ENET
// ---------------------------------------------------------------------------
// An ENet client connected to an ENet server (through a relay that drops
// with the given chance, when one is given).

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
#endif
} // namespace BenchUdp
