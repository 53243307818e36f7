#pragma once
// Travel negotiations over the packet transport. Before a client opens its
// game connection, and whenever the server changes map, client and server
// run short text dialogues made of stages (TravelStage.h):
//   type 0 join         check versions, prove the peer, hand out two keys
//   type 1 pre-travel   ask for the map URL
//   type 2 post-travel  present the keys and the package signature, be spawned
// CTravelClient runs one negotiation at a time with its server peer;
// CTravelServer one per connected peer. Messages of type T travel reliably
// on transport channel T. Time-outs are measured on the caller's clock
// (seconds, the "now" of every call), so tests drive them by hand.
//
// The peer layer (the peer manager) owns the transport host and the peers'
// states; the negotiations reach it only through FTravelPeerLayer. All calls
// run on the game thread.

#include "net/peer/NetPeerState.h"
#include "net/travel/TravelStage.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

struct TransportHost;
struct TransportPeer;
struct NetPacket;

// Negotiation types.
inline constexpr uint8_t TRAVEL_NEGO_JOIN = 0;
inline constexpr uint8_t TRAVEL_NEGO_PRE_TRAVEL = 1;
inline constexpr uint8_t TRAVEL_NEGO_POST_TRAVEL = 2;
inline constexpr uint8_t TRAVEL_NEGO_NONE = 255;

// What the negotiations need of the peer layer; the peer manager implements
// it. Peers are named by their transport peer.
class FTravelPeerLayer
{
public:
    // Sets the net peer's state (NET_PEER_STATE_*) and updates its timers.
    virtual void SetPeerState(TransportPeer* Peer, uint32_t State) = 0;
    // The peer is disconnected and reported lost to the peer manager.
    virtual void ReportPeerLost(TransportPeer* Peer) = 0;
    // The net peer's session keys.
    virtual void SetPeerKeys(TransportPeer* Peer, uint32_t Key1, uint32_t Key2) = 0;
    virtual bool GetPeerKeys(TransportPeer* Peer, uint32_t& Key1, uint32_t& Key2) = 0;
    // Every peer of the peer layer's lists that has a transport peer.
    virtual void ListPeers(std::vector<TransportPeer*>& Out) = 0;
    // The package signature of the net driver's package map, computed anew.
    virtual uint32_t GetPackageSignature() = 0;
    // Server: whether a game connection with these keys exists, and
    // spawning its player with the options; true when the player was spawned.
    virtual bool HasConnectionForKeys(uint32_t Key1, uint32_t Key2) = 0;
    virtual bool SpawnPlayerForKeys(uint32_t Key1, uint32_t Key2, const std::string& Options) = 0;
    // Server: whether another player may join (false: the join is refused).
    virtual bool CanAcceptPlayer() { return true; }

protected:
    ~FTravelPeerLayer() = default;
};

// One negotiation.
struct CNego
{
    std::unique_ptr<CStage> HeadStage;
    float StartTime = 0.0f;
    float Timeout = 0.0f;
    uint8_t Type = TRAVEL_NEGO_NONE;

    bool IsRunning() const { return HeadStage != nullptr; }
    void Clear();
};

class CTraveller
{
public:
    CTraveller(TransportHost* InHost, FTravelPeerLayer* InPeers);
    virtual ~CTraveller();
    CTraveller(const CTraveller&) = delete;
    CTraveller& operator=(const CTraveller&) = delete;

    virtual void CheckTimeouts(float Now) = 0;
    virtual void CallbackDisconnectedEvent(TransportPeer* Peer, CNego& Nego);
    virtual void CallbackNegoTimeoutEvent(TransportPeer* Peer, CNego& Nego) = 0;
    virtual void CallbackNegoSuccessEvent(TransportPeer* Peer, CNego& Nego, void* Data) = 0;
    virtual void CallbackNegoAbortedEvent(TransportPeer* Peer, CNego& Nego) = 0;
    // A LAN query came in (source address in network order, port): empty here.
    virtual void CallbackQueryNotify(uint32_t Address, uint16_t Port, const NetPacket* Query);

    // The stage factory: the chain of a negotiation type and its time-out
    // (none for an unknown type).
    std::unique_ptr<CStage> SetupCallback(uint8_t Type, float& Timeout);

    TransportHost* GetHost() const { return Host; }
    void SetHost(TransportHost* InHost) { Host = InHost; }
    FTravelPeerLayer* GetPeerLayer() const { return Peers; }

    virtual UTravelClient* AsTravelClient() { return nullptr; }
    virtual UTravelServer* AsTravelServer() { return nullptr; }

protected:
    // The chain finished, failed or ended, or its time is up.
    static bool NegoExpired(const CNego& Nego, float Now);
    // The stage not done yet and those after it end (status 6).
    static void EndNegoStages(CNego& Nego);
    // Ends a peer: NET_PEER_STATE_LOST through the peer layer.
    void LosePeer(TransportPeer* Peer);

    TransportHost* Host = nullptr;
    FTravelPeerLayer* Peers = nullptr;
};

class CTravelClient : public CTraveller
{
public:
    CTravelClient(TransportHost* InHost, FTravelPeerLayer* InPeers);

    void SetServerPeer(TransportPeer* Peer) { ServerPeer = Peer; }
    TransportPeer* GetServerPeer() const { return ServerPeer; }
    const CNego& GetNego() const { return Nego; }

    // Builds the chain of Type and sends its first challenge; false when the
    // server peer is not connected, a negotiation runs or the send failed.
    bool StartNegociation(uint8_t Type, float Now);
    // A message of the running negotiation from the server.
    void ReceiveNegociation(const NetPacket* Message);
    void ReceiveNegociation(const char* Text, uint32_t Length);
    void CheckTimeouts(float Now) override;
    void AttemptDisconnectFromServer();
    void DisconnectedFromServer(TransportPeer* Peer);
    // A stage of the running negotiation failed on the server's text
    // (a refusal, or a malformed answer).
    virtual void CallbackStageFailed(CNego& Failed, std::string_view Text);

protected:
    TransportPeer* ServerPeer = nullptr;
    CNego Nego;
};

class CTravelServer : public CTraveller
{
public:
    CTravelServer(TransportHost* InHost, FTravelPeerLayer* InPeers);

    virtual bool CallbackIsNegoAuthorized(TransportPeer* Peer, uint8_t Type) = 0;
    virtual void CallbackPeerCreatedNotify(TransportPeer* Peer) = 0;
    virtual void CallbackConnectedEvent(TransportPeer* Peer) = 0;

    // Every peer of the peer layer gets its negotiation entry.
    void AddPeers();
    // A peer connected.
    void Tick(TransportPeer* Peer);
    void RemovePeer(TransportPeer* Peer);
    // 2 going on or done, 4 refused, or the failing stage's result.
    int32_t ReceiveNegociation(float Now, TransportPeer* Peer, uint8_t Type, const char* Text, uint32_t Length);
    int32_t ReceiveNegociation(float Now, TransportPeer* Peer, uint8_t Type, const NetPacket* Message);
    void CheckTimeouts(float Now) override;
    void AbortAll();
    void DropUnconnected();

    const CNego* FindNego(TransportPeer* Peer) const;

protected:
    // A pre-travel negotiation armed after the join waits for the server's
    // next map change, however long that takes: it is not under way (no
    // time-out, not aborted) until the client's challenge comes in.
    static bool IsWaitingForTravel(const CNego& Nego);
    // Arms Type for the peer: the chain waits for the first challenge.
    void ArmNegociation(CNego& Nego, uint8_t Type, float Now);

    std::map<TransportPeer*, CNego> Negociations;
    // The caller's clock at the last call that carried one.
    float LastNow = 0.0f;
};
