#pragma once
// Shared pieces of the network tests: every socket of these programs talks
// to 127.0.0.1 only (the stand-in's loopback-only mode is on for the whole
// run), loopback addresses, a counter of the transport's live blocks, an
// in-memory wire between transport hosts, and a seeded lossy relay.

#include "net/transport/TransportHost.h"
#include "platform/win32/Clock.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <vector>

inline sockaddr_in LoopbackAddress(uint16_t Port)
{
    sockaddr_in Address{};
    Address.sin_family = AF_INET;
    Address.sin_port = htons(Port);
    Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return Address;
}

inline TransportAddress LoopbackTransport(uint16_t Port)
{
    return TransportAddress{htonl(INADDR_LOOPBACK), Port};
}

// Counts the transport's live blocks while installed.
class FTransportBlockCounter
{
public:
    FTransportBlockCounter();
    ~FTransportBlockCounter();
    int64_t Live() const { return LiveBlocks.load(); }
    // The largest block asked for since installation.
    size_t Largest() const { return LargestBlock.load(); }

private:
    static void* Allocate(size_t Size);
    static void Release(void* Block);
    static std::atomic<int64_t> LiveBlocks;
    static std::atomic<size_t> LargestBlock;
};

// A host's datagrams in memory: what it sends is kept, what it receives is
// scripted. The host must be created with prefix 0.
struct FMemoryWire
{
    struct Datagram
    {
        std::vector<uint8_t> Bytes;
        sockaddr_in Address{};
    };
    std::deque<Datagram> Incoming;
    std::vector<Datagram> Sent;

    TransportHooks Hooks();
    void Deliver(const std::vector<uint8_t>& Bytes, const sockaddr_in& From) { Incoming.push_back({Bytes, From}); }

private:
    static int Send(const TransportBuffer* Buffers, size_t Count, const sockaddr_in& To, void* Context);
    static int Receive(uint8_t* Buffer, size_t Size, sockaddr_in& From, void* Context);
};

// Two hosts joined by memory wires; Step services both once (time-out 0)
// and carries their datagrams across, dropping each with the given odds.
struct FMemoryLink
{
    // The transport's clock moves by a millisecond at every reading, so
    // resend timers run out as steps go by.
    plat::ManualClock Clock{1'000'000'000'000};
    TransportHost* A = nullptr;
    TransportHost* B = nullptr;
    FMemoryWire WireA;
    FMemoryWire WireB;
    sockaddr_in AddressA = LoopbackAddress(40001);
    sockaddr_in AddressB = LoopbackAddress(40002);
    std::vector<TransportEvent> EventsA;
    std::vector<TransportEvent> EventsB;

    explicit FMemoryLink(size_t PeerCount = 4);
    ~FMemoryLink();
    void Step();
    // Steps until Done() or the step budget runs out; true when done.
    template <class F>
    bool StepUntil(F Done, int Steps = 200)
    {
        for (int I = 0; I < Steps; ++I)
        {
            if (Done())
                return true;
            Step();
        }
        return Done();
    }
    // Connects A to B; the two peers.
    bool Connect(TransportPeer*& OnA, TransportPeer*& OnB, size_t Channels = 4);
    void Carry();
    void DestroyEventPackets();
};

// The bytes of a transport datagram with one command after the header.
std::vector<uint8_t> MakeDatagram(uint16_t PeerID, uint32_t Challenge, const std::vector<TransportCommand>& Commands,
                                  const std::vector<std::vector<uint8_t>>& Payloads, uint32_t SentTime = 0);
