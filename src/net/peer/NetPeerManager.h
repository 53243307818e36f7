#pragma once
// NetPeerManager: the game's registry of the remote machines it exchanges
// traffic with. It owns the packet transport's host and the pool of peers,
// routes received packets to each peer's channel handlers, keeps a state
// and a time-out per peer (PeerTimerList), sends and receives the peer
// control messages, answers and broadcasts LAN discovery queries, and
// reports what happens as numbered events on the network channel of the
// game event hub (NetEvents.h).
//
// One manager lives from engine start-up (after the network thread) to
// engine exit; the frame's online update ticks it. Everything runs on the
// game thread.

#include "core/String.h"
#include "net/peer/NetPeer.h"
#include "net/peer/PeerTimerList.h"
#include "online_service/bdSocket/bdSecurityKeyMap.h"

#include <netinet/in.h>

#include <cstdint>
#include <memory>
#include <vector>

struct TransportHost;
struct TransportEvent;
struct TransportAddress;
class NetworkThread;
class NetPlayerSlotTable;
class GameEventHub;
class UEngine;
class UNetConnection;
class UNetDriver;
class bdCommonAddr;

// This machine's identity as the online layer sets it (sent in hellos).
struct NetLocalIdentity
{
    uint64_t Id = 0;
    uint32_t Value = 0;
    char16_t Name[32] = {};
};

// Makes a kit connection to a common address (the online layer's connection
// store); null when it cannot.
using FNetKitConnectionFactory = bdReference<bdConnection> (*)(const bdReference<bdCommonAddr>& Address,
                                                               const bdSecurityID& ID, void* Context);

// The port LAN queries are broadcast to and the transport host listens on.
inline constexpr uint16_t NetLanQueryPort = 8889;
// The game socket's port, which peers' transport datagrams reach.
inline constexpr uint16_t NetGamePort = 8888;
inline constexpr uint32_t NetLanPayloadCapacity = 128;

class NetPeerManager
{
public:
    NetPeerManager();
    ~NetPeerManager();
    NetPeerManager(const NetPeerManager&) = delete;
    NetPeerManager& operator=(const NetPeerManager&) = delete;

    // The game's host: datagrams for peers through the network thread's
    // socket (prefix 1), LAN queries on a socket of its own at the thread's
    // address and port 8889. False when no host could be made.
    bool StartTransport(NetworkThread* Thread);
    // A host on a socket of its own at Address (port 0: ephemeral), without
    // network thread: tests and tools.
    bool StartOwnTransport(const TransportAddress& Address);

    void Tick(UEngine* Engine);
    // The timers' frame: expired deadlines, then silent peers.
    void TickTimers();

    NetPeer* ConnectToAddress(const sockaddr_in& Address, uint32_t Role, uint32_t Tag1, uint32_t Tag2);
    NetPeer* AddConnectionPeer(const bdReference<bdConnection>& Connection, uint32_t Role);
    void OnKitConnectionOpened(const bdReference<bdConnection>& Connection);
    void OnKitConnectionLost(const bdReference<bdConnection>& Connection);

    // Reports the peer's game connection lost and releases the peer.
    void NotifyPeerLost(NetPeer* Peer);
    void NotifyConnectionLost(const sockaddr_in& Address);
    void NotifyConnectionClosed(UNetConnection* Connection);
    void ReleasePeer(NetPeer* Peer);
    void Shutdown(bool KeepPeers);

    NetPeer* FindPeerByAddress(const sockaddr_in& Address) const;
    NetPeer* FindPeerByKeys(uint32_t Key1, uint32_t Key2) const;
    NetPeer* FindPeerByConnection(const bdReference<bdConnection>& Connection) const;
    NetPeer* FindPeerByTransport(const TransportPeer* Transport) const;

    // Kind 12: the data as one blob to Peer, or to every peer with a transport peer.
    void BroadcastBlob(const uint8_t* Data, uint32_t Length, NetPeer* Peer);

    // --- LAN discovery.
    void SetLanQueryPayload(const uint8_t* Data, uint32_t Length);
    // Clears the LAN hosting flag and broadcasts the payload (when any).
    void BroadcastLanQuery();
    void OnLanQuery(TransportEvent& Event);
    void OnLanReply(TransportEvent& Event);
    // Closes the game connections and browses to the level's pending travel
    // text, which it empties.
    void TravelNow(UEngine* Engine);

    // --- Set-up.
    void SetLocalIdentity(const NetLocalIdentity* Identity) { LocalIdentity = Identity; }
    const NetLocalIdentity* GetLocalIdentity() const { return LocalIdentity; }
    void SetEventHub(GameEventHub* Hub) { EventHub = Hub; }
    GameEventHub* GetEventHub() const { return EventHub; }
    void SetSlotTable(NetPlayerSlotTable* Table) { Slots = Table; }
    NetPlayerSlotTable* GetSlotTable() const { return Slots; }
    void SetKitConnectionFactory(FNetKitConnectionFactory Factory, void* Context);
    // The net driver whose connections lost peers close (GNetDriver when null).
    void SetNetDriver(UNetDriver* Driver) { NetDriver = Driver; }
    UNetDriver* GetNetDriver() const;

    TransportHost* GetHost() const { return Host; }
    NetPeerPool* GetPool() const { return Pool.get(); }
    PeerTimerList& GetTimers() { return *Timers; }
    NetworkThread* GetThread() const { return Thread; }
    uint16_t GetLanQueryPort() const { return LanQueryPort; }
    void SetLanQueryPort(uint16_t Port) { LanQueryPort = Port; }
    // Whether any peer is on the active list.
    bool HasPeers() const { return Pool && Pool->GetActiveHead() != nullptr; }

    // --- Inner steps (the control and travel handlers use them).
    NetPeer* TakePeer();
    void OnTransportConnect(TransportPeer* Transport);
    // Adds the peer's address to the heartbeat table with its kind 1 entry.
    void RegisterHeartbeat(NetPeer* Peer);
    void PostEvent(int32_t Code, class FEventPayload* Payload);
    // Keeps a handler of a cleared peer until the end of the frame (it may
    // be the one running).
    // The online layer's kit connection to a common address, or none.
    bdReference<bdConnection> MakeKitConnection(const bdReference<bdCommonAddr>& Address);
    void RetireHandler(std::unique_ptr<NetPeerChannelHandler> Handler);

    // Fields the online layer and the travel glue read and write.
    uint8_t LanPayload[NetLanPayloadCapacity] = {};
    uint32_t LanPayloadLength = 0;
    uint8_t BroadcastBuffer[NetPeerMessageCapacity] = {};
    FString TravelURL;
    uint8_t LanHosting = 0;
    uint8_t AutoAccept = 1;
    bdSecurityID SecurityID;

private:
    bool FinishTransport();
    NetPeer* ReuseKnownPeer(NetPeer* Known);
    // Posts event 11 or 12 and marks the connection closed.
    void CloseGameConnection(UNetConnection* Connection, bool IsServerConnection);

    TransportHost* Host = nullptr;
    std::unique_ptr<NetPeerPool> Pool;
    const NetLocalIdentity* LocalIdentity = nullptr;
    std::unique_ptr<PeerTimerList> Timers;
    NetworkThread* Thread = nullptr;
    NetPlayerSlotTable* Slots = nullptr;
    GameEventHub* EventHub = nullptr;
    UNetDriver* NetDriver = nullptr;
    FNetKitConnectionFactory KitFactory = nullptr;
    void* KitFactoryContext = nullptr;
    uint16_t LanQueryPort = NetLanQueryPort;
    std::vector<std::unique_ptr<NetPeerChannelHandler>> RetiredHandlers;
};

// The address of a peer as a socket address.
sockaddr_in NetPeerSocketAddress(uint32_t Address, uint16_t Port);
