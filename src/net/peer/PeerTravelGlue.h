#pragma once
// Where the peer manager meets the travel negotiation objects: the travel
// server of a hosting machine and the travel client of a joining one reach
// the peers through FPeerTravelLayer, and the manager's hosting, joining and
// travel steps drive them.

#include "net/peer/NetPeer.h"
#include "net/travel/TravelObjects.h"

class NetPeerManager;
class NetPeer;

// The peer layer as the negotiations see it (peers named by their transport
// peer).
class FPeerTravelLayer final : public FTravelPeerLayer
{
public:
    explicit FPeerTravelLayer(NetPeerManager& InManager) : Manager(InManager) {}
    ~FPeerTravelLayer() = default;

    void SetPeerState(TransportPeer* Peer, uint32_t State) override;
    void ReportPeerLost(TransportPeer* Peer) override;
    // The server announces the keys to its net driver, which then takes the
    // peer's "INIT CONN".
    void SetPeerKeys(TransportPeer* Peer, uint32_t Key1, uint32_t Key2) override;
    bool GetPeerKeys(TransportPeer* Peer, uint32_t& Key1, uint32_t& Key2) override;
    void ListPeers(std::vector<TransportPeer*>& Out) override;
    uint32_t GetPackageSignature() override;
    bool HasConnectionForKeys(uint32_t Key1, uint32_t Key2) override;
    bool SpawnPlayerForKeys(uint32_t Key1, uint32_t Key2, const std::string& Options) override;
    // False once the manager's client limit is reached (clients that were
    // given keys count).
    bool CanAcceptPlayer() override;

private:
    NetPeerManager& Manager;
};

bool HasTravelServer(const NetPeerManager& Manager);
// A greeted client joins the travel server's negotiation.
void TravelServerAddClient(NetPeerManager& Manager, NetPeer* Peer);
// The travel objects' part of releasing a peer.
// A client's transport slot is gone: the travel server drops its record.
void TravelServerRemovePeer(NetPeerManager& Manager, NetPeer* Peer);
void ReleaseTravelPeer(NetPeerManager& Manager, NetPeer* Peer);
void DestroyTravelObjects(NetPeerManager& Manager);
// The travel server and client end the negotiations whose time is up (a
// peer of an expired one is lost).
void CheckTravelTimeouts(NetPeerManager& Manager);
// A lost peer is about to be released: when it is the travel client's
// server and it broke off a travel under way without a refusal, the client
// joins again (at the end of the frame, RejoinBrokenOffTravel).
void NoteLostServerPeer(NetPeerManager& Manager, NetPeer* Peer);
void RejoinBrokenOffTravel(NetPeerManager& Manager);
// The negotiations' clock (seconds).
float TravelNow();
