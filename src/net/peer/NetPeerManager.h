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
#include <string>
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
class UTravelServer;
class UTravelClient;
class FPeerTravelLayer;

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

// Hears LAN traffic as it arrives (the online layer); the events on the hub
// carry the same.
class FNetLanListener
{
public:
    // A query of more than 4 bytes while this machine hosts; an answer goes
    // out through TransportHost::ReplyToSender while the call runs.
    virtual void OnLanQuery(uint32_t Address, uint16_t Port, const uint8_t* Data, uint32_t Length) = 0;
    // A reply (or a query while not hosting); Data is null for an empty one.
    virtual void OnLanReply(uint32_t Address, uint16_t Port, const uint8_t* Data, uint32_t Length) = 0;

protected:
    ~FNetLanListener() = default;
};

// The port LAN queries are broadcast to and the transport host listens on.
inline constexpr uint16_t NetLanQueryPort = 8889;
// The game socket's port, which peers' transport datagrams reach.
inline constexpr uint16_t NetGamePort = 8888;
inline constexpr uint32_t NetLanPayloadCapacity = 128;
// The status code a server sends its other clients when one client's
// player is gone (they post it as event 18).
inline constexpr uint32_t NetStatusPlayerLeft = 0x4C454654; // "LEFT"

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

    // --- Hosting, joining and travel (PeerTravelGlue.cpp).
    // Hosts at the URL (map and options): a travel server that the peers
    // follow from map to map.
    void HostServer(const char16_t* URL, bool KeepPeers);
    // The server's map is up: new clients may connect and joining clients
    // hear that the server is ready.
    void OpenForJoiners();
    // The map the hosted game runs: the one joiners are sent to.
    void NoteHostedMap(const char16_t* Map);
    // Joins the server named by the URL's host (up to its first "?").
    void JoinServer(const char16_t* URL, bool KeepPeers, const char16_t* Options);
    void CreateTravelServer(const char16_t* URL);
    void CreateTravelClient(NetPeer* Peer, const char16_t* URL);
    // Loads the map the travel client was given; false when it could not.
    bool ClientTravel(UEngine* Engine);
    // TravelNow once every connected peer has travelled.
    void TravelWhenPeersReady(UEngine* Engine);
    // With a pending travel text in the level: either of the two above.
    void TravelIfPending(UEngine* Engine);
    // A hosted game with a travel server changes map: the peers enter
    // travel and the level's pending travel text has the engine frame load
    // the map once they all know where to. False (nothing done) without a
    // travel server or a level.
    bool BeginServerTravel(UEngine* Engine, const char16_t* URL);
    // Closes the net driver's game connections for a map change: their
    // peers stay (they follow the travel) and lose their game connection.
    void CloseGameConnectionsForTravel();
    // The same for one peer's game connection; a client's keys are taken
    // again for its next game connection.
    void CloseGameConnectionForTravel(NetPeer* Peer);
    // A joined client whose server reports its map not ready any more
    // follows the server: back to negotiating (state 6) from its join URL.
    void FollowServerTravel(NetPeer* Peer);
    // The peer's game connection (found by its keys) is bound: state 11 and
    // event 3 or 4; without one the peer is lost.
    void BindNetConnection(NetPeer* Peer);
    UTravelServer* GetTravelServer() const { return TravelServer.get(); }
    UTravelClient* GetTravelClient() const { return TravelClient.get(); }
    void DestroyTravelServer();
    void DestroyTravelClient();
    // The host text ("address[:port]") of the server the travel client joins.
    const std::u16string& GetJoinedHost() const { return JoinedHost; }
    // The URL (with options) the travel client joined with.
    const std::u16string& GetJoinedURL() const { return JoinedURL; }
    FPeerTravelLayer& GetTravelLayer();
    // Drops every peer (their game connections are reported lost).
    void DropAllPeers();
    // The port a joined server is reached at (the game socket's).
    uint16_t JoinPort = NetGamePort;
    // Clients a hosted game takes (0: no limit); one more is refused its join.
    uint32_t MaxClients = 0;
    // Half-open transport connections one source address may hold, and the
    // share of the peer slots (percent) all of them may take; 0: no cap. A
    // join costs its sender one datagram, so without these one machine could
    // keep every slot busy.
    uint32_t HalfOpenPerAddress = 4;
    uint32_t HalfOpenShare = 50;
    // Gives the host the caps above (at its start, and when settings change).
    void ApplyConnectLimits();
    // The travel client's result: 0 once its server peer connected, -1 before.
    int32_t ClientResult = -1;
    // A join, or a map change followed with the server, is under way: from
    // the join (or the server's "not ready") until the game connection is
    // bound.
    bool ClientTravelUnderway = false;
    // Joins left for a client whose server broke off its travel without
    // saying why (it changed map while this client was on its way); a bound
    // game connection, or a join asked for, renews them.
    static constexpr uint32_t MaxRejoins = 2;
    uint32_t RejoinsLeft = MaxRejoins;
    // The URL to join again at the end of this frame, or empty.
    std::u16string RejoinURL;

    // --- Set-up.
    void SetLocalIdentity(const NetLocalIdentity* Identity) { LocalIdentity = Identity; }
    const NetLocalIdentity* GetLocalIdentity() const { return LocalIdentity; }
    void SetEventHub(GameEventHub* Hub) { EventHub = Hub; }
    GameEventHub* GetEventHub() const { return EventHub; }
    void SetSlotTable(NetPlayerSlotTable* Table) { Slots = Table; }
    NetPlayerSlotTable* GetSlotTable() const { return Slots; }
    void SetKitConnectionFactory(FNetKitConnectionFactory Factory, void* Context);
    void SetLanListener(FNetLanListener* Listener) { LanListener = Listener; }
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
    // Connects the host refused for the half-open caps: one line when a
    // flood begins and one when it has been quiet for a while.
    void ReportRefusedConnects();
    uint32_t RefusedConnectsSeen = 0;
    uint32_t FloodRefused = 0;
    double FloodLastRefusal = -1.0;
    NetPeer* ReuseKnownPeer(NetPeer* Known);
    // Posts event 11 or 12 and marks the connection closed.
    void CloseGameConnection(UNetConnection* Connection, bool IsServerConnection);
    // A hosting server tells its other joined clients that a player left.
    void TellClientsPlayerLeft(const NetPeer* Gone);

    TransportHost* Host = nullptr;
    std::unique_ptr<NetPeerPool> Pool;
    const NetLocalIdentity* LocalIdentity = nullptr;
    std::unique_ptr<PeerTimerList> Timers;
    std::unique_ptr<UTravelServer> TravelServer;
    std::unique_ptr<UTravelClient> TravelClient;
    std::unique_ptr<FPeerTravelLayer> TravelLayer;
    // The host text of the server the travel client joins, and the URL
    // (with options) it joined with.
    std::u16string JoinedHost;
    std::u16string JoinedURL;
    // Set while game connections close for travel (their peers stay).
    bool KeepPeersOnClose = false;
    NetworkThread* Thread = nullptr;
    NetPlayerSlotTable* Slots = nullptr;
    GameEventHub* EventHub = nullptr;
    UNetDriver* NetDriver = nullptr;
    FNetKitConnectionFactory KitFactory = nullptr;
    FNetLanListener* LanListener = nullptr;
    void* KitFactoryContext = nullptr;
    uint16_t LanQueryPort = NetLanQueryPort;
    std::vector<std::unique_ptr<NetPeerChannelHandler>> RetiredHandlers;
    // Game connections reported lost (event 11 or 12) that the net driver
    // has not torn down yet: their tear-down reports nothing more.
    std::vector<const UNetConnection*> ReportedLost;
};

// The address of a peer as a socket address.
sockaddr_in NetPeerSocketAddress(uint32_t Address, uint16_t Port);
