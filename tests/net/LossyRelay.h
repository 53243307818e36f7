#pragma once
// A test-only UDP relay on 127.0.0.1 between a client and a server: what
// the client sends to ClientPort() reaches the server from the relay's
// other socket, and the server's answers come back the same way. Each
// datagram is dropped, delayed, held back (so later ones overtake it) or
// duplicated by a seeded generator, so a run is repeatable in its choices.

#include <atomic>
#include <cstdint>
#include <random>
#include <thread>

struct FRelaySettings
{
    uint32_t Seed = 1;
    double Drop = 0.0;
    double Duplicate = 0.0;
    double Reorder = 0.0;
    uint32_t MinDelayMs = 0;
    uint32_t MaxDelayMs = 0;
    // Extra delay of a datagram held back for reordering.
    uint32_t ReorderDelayMs = 15;
};

class FLossyRelay
{
public:
    FLossyRelay(const FRelaySettings& Settings, uint16_t ServerPort);
    ~FLossyRelay();
    FLossyRelay(const FLossyRelay&) = delete;
    FLossyRelay& operator=(const FLossyRelay&) = delete;

    uint16_t ClientPort() const { return ClientFacingPort; }
    // The port the server sees the relayed datagrams come from.
    uint16_t ServerSidePort() const { return ServerFacingPort; }
    uint64_t Forwarded() const { return ForwardedCount.load(); }
    uint64_t Dropped() const { return DroppedCount.load(); }
    uint64_t Duplicated() const { return DuplicatedCount.load(); }
    uint64_t Reordered() const { return ReorderedCount.load(); }

private:
    void Run();

    FRelaySettings Settings;
    uint16_t ServerPort = 0;
    int ClientFacing = -1;
    int ServerFacing = -1;
    uint16_t ClientFacingPort = 0;
    uint16_t ServerFacingPort = 0;
    std::atomic<bool> Stopping{false};
    std::atomic<uint64_t> ForwardedCount{0};
    std::atomic<uint64_t> DroppedCount{0};
    std::atomic<uint64_t> DuplicatedCount{0};
    std::atomic<uint64_t> ReorderedCount{0};
    std::thread Worker;
};
