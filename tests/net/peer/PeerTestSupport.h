#pragma once
// Peer managers on 127.0.0.1 over real sockets, each with its own event hub
// (one listener on the network channel) and heartbeat table, and a bare
// transport host that sends hand-made control messages. The clock is a
// test clock that moves only when a test moves it.

#include "engine/GameEventHub.h"
#include "net/NetPlayerSlotTable.h"
#include "net/peer/NetEvents.h"
#include "net/peer/NetPeerManager.h"
#include "net/transport/TransportHost.h"
#include "platform/win32/Clock.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

struct FPeerSide
{
    GameEventHub Hub;
    NetPlayerSlotTable Slots;
    NetLocalIdentity Identity;
    std::unique_ptr<NetPeerManager> Manager;
    int32_t Listener = -1;
    uint16_t Port = 0;

    // Starts a manager on its own socket at 127.0.0.1 (an ephemeral port).
    bool Start(const char16_t* Name, uint64_t Id);
    // Pops every waiting event of the network channel.
    std::vector<GameEventEntry> Events();
    sockaddr_in Address() const;
};

// The events of one code.
std::vector<GameEventEntry> WithCode(const std::vector<GameEventEntry>& Events, int32_t Code);

class PeerManagers : public ::testing::Test
{
protected:
    plat::ManualClock Clock{1'000'000'000'000};
    FPeerSide A;
    FPeerSide B;
    // A plain transport host (prefix 0, own socket), and its events.
    TransportHost* Raw = nullptr;
    std::vector<TransportEvent> RawEvents;

    void SetUp() override;
    void TearDown() override;

    // Ticks both managers (and the raw host) until Done or the budget runs out.
    bool PumpUntil(const std::function<bool()>& Done, int Steps = 400);
    void Pump(int Steps = 20);
    void ServiceRaw();
    // Connects the raw host to a manager; its transport peer once connected.
    TransportPeer* ConnectRaw(const FPeerSide& To);
    // Sends bytes on the control channel of the raw host's peer.
    void SendRaw(TransportPeer* Peer, const std::vector<uint8_t>& Bytes);
    void AdvanceSeconds(double Seconds) { Clock.Advance(int64_t(Seconds * 1e9)); }
};

// A little-endian message builder for hand-made control messages.
struct FMessageBytes
{
    std::vector<uint8_t> Bytes;
    FMessageBytes& U16(uint16_t Value);
    FMessageBytes& U32(uint32_t Value);
    FMessageBytes& U64(uint64_t Value);
    FMessageBytes& Raw(const std::vector<uint8_t>& Data);
    static FMessageBytes Header(uint32_t Kind, uint32_t SubRecords)
    {
        return FMessageBytes().U32(Kind << 16 | SubRecords);
    }
};
