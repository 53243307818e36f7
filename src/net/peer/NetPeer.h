#pragma once
// One remote machine of the game (NetPeer) and the fixed pool of 64 peer
// records (NetPeerPool). A peer is reached through the packet transport,
// through a connection of the online kit, or first through a kit connection
// (which only finds the path) and then through the transport. Each peer
// routes its transport channels 0 to 4 to handlers: 0, 1 and 2 to the travel
// handler, 3 to the control handler (peer control messages), 4 to a handler
// that ignores everything.

#include "net/peer/NetPeerState.h"
#include "online_service/bdConnection/bdConnection.h"
#include "online_service/bdCore/bdReference.h"

#include <cstdint>
#include <memory>

struct TransportPeer;
class UNetConnection;
class UEngine;
class NetPeer;
class NetPeerManager;
struct NetPeerSlotEntry;

inline constexpr uint32_t NetPeerChannelCount = 5;
inline constexpr uint8_t NetPeerControlChannel = 3;
inline constexpr uint32_t NetPeerMessageCapacity = 1024;

// Receives the packets of a peer's channels and runs once per frame.
class NetPeerChannelHandler
{
public:
    virtual ~NetPeerChannelHandler() = default;
    // 1 when handled.
    virtual int32_t Receive(NetPeer& Peer, uint8_t Channel, const uint8_t* Data, uint32_t Length, UEngine* Engine) = 0;
    virtual int32_t Tick(NetPeer& Peer, UEngine* Engine) = 0;
};

class NullChannelHandler final : public NetPeerChannelHandler
{
public:
    int32_t Receive(NetPeer&, uint8_t, const uint8_t*, uint32_t, UEngine*) override { return 1; }
    int32_t Tick(NetPeer&, UEngine*) override { return 1; }
};

class NetPeer
{
public:
    NetPeer() = default;
    NetPeer(const NetPeer&) = delete;
    NetPeer& operator=(const NetPeer&) = delete;

    // Through the manager's timer list, which restarts the peer's time-out.
    void SetState(uint32_t NewState);
    // Replaces the kit connection reference (the old one is released).
    void SetConnection(const bdReference<bdConnection>& NewConnection);
    bdReference<bdConnection> getConnectionRef() const { return KitConnection; }
    // Posts event 8, sets role and state 0 and destroys the handlers.
    void Clear();
    // Creates the three handlers and points the channels at them.
    void SetupHandlers();
    // Voice bytes to the peer's transport address through the network thread.
    void SendVoiceData(const uint8_t* Data, uint32_t Length);

    // --- Control messages (PeerControlMessages.cpp).
    // Hello: kind 3 from a server peer's side, kind 4 to a member.
    void SendControlMessage(uint32_t Flag);
    void SendAccept();
    void SendJoinInfo(const uint8_t* Data, uint32_t Length);
    // Count entries (NetPeerSlotEntrySize bytes each on the wire).
    void SendSlotTable(uint32_t Count, uint32_t Value, const NetPeerSlotEntry* Entries, uint64_t Value64);
    void SendStatusCode(uint32_t Code);
    void CompleteConnection(const uint8_t* Data, uint32_t Length);

    NetPeerManager* Manager = nullptr;
    uint32_t Address = 0; // IPv4, network order
    uint16_t Port = 0;    // host order
    TransportPeer* Transport = nullptr;
    UNetConnection* GameConnection = nullptr;
    NetPeer* Next = nullptr;
    uint32_t Role = NET_PEER_ROLE_NONE;
    uint32_t State = NET_PEER_STATE_FREE;
    NetPeerChannelHandler* Handlers[NetPeerChannelCount] = {};
    uint8_t MessageBuffer[NetPeerMessageCapacity] = {};
    uint8_t TravelFlag = 0;
    std::unique_ptr<NetPeerChannelHandler> TravelHandler;
    std::unique_ptr<NetPeerChannelHandler> ControlHandler;
    std::unique_ptr<NetPeerChannelHandler> NullHandler;
    uint32_t Key1 = 0;
    uint32_t Key2 = 0;
    double LastHeard = -1.0; // performance-counter seconds
    // A lost peer is released once this time passed (0: at once), so that
    // a refusal sent to it can still arrive.
    double ReleaseAfter = 0.0;
    uint32_t SessionSlotValue = 0;
    bdReference<bdConnection> KitConnection;
};

class NetPeerPool
{
public:
    static constexpr uint32_t Capacity = 64;

    explicit NetPeerPool(NetPeerManager* Manager);
    NetPeerPool(const NetPeerPool&) = delete;
    NetPeerPool& operator=(const NetPeerPool&) = delete;

    // Pops the free list onto the head of the active list; null when empty.
    NetPeer* Take();
    // Unlinks the peer from the active list onto the free list; a peer not
    // on the active list is left alone.
    void ReleasePeer(NetPeer* Peer);

    NetPeer* GetActiveHead() const { return ActiveHead; }
    uint32_t GetActiveCount() const { return ActiveCount; }
    bool Owns(const NetPeer* Peer) const;

private:
    NetPeer Records[Capacity];
    NetPeer* FreeHead = nullptr;
    NetPeer* ActiveHead = nullptr;
    uint32_t ActiveCount = 0;
};
