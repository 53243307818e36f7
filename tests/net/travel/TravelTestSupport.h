#pragma once
// The travel tests' stand-in for the peer manager: it records the states
// and keys the negotiations give the peers and answers the server's
// questions (package signature, game connections, room for a player).

#include "net/travel/TravelNegotiation.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

class FFakePeerLayer final : public FTravelPeerLayer
{
public:
    void SetPeerState(TransportPeer* Peer, uint32_t State) override { States[Peer].push_back(State); }
    void ReportPeerLost(TransportPeer* Peer) override { Lost.push_back(Peer); }
    void SetPeerKeys(TransportPeer* Peer, uint32_t Key1, uint32_t Key2) override { Keys[Peer] = {Key1, Key2}; }
    bool GetPeerKeys(TransportPeer* Peer, uint32_t& Key1, uint32_t& Key2) override
    {
        auto It = Keys.find(Peer);
        if (It == Keys.end())
            return false;
        Key1 = It->second.first;
        Key2 = It->second.second;
        return true;
    }
    void ListPeers(std::vector<TransportPeer*>& Out) override { Out = Listed; }
    uint32_t GetPackageSignature() override { return Signature; }
    bool HasConnectionForKeys(uint32_t Key1, uint32_t Key2) override
    {
        for (const auto& [Peer, Pair] : Keys)
            if (Pair.first == Key1 && Pair.second == Key2)
                return HasConnections;
        return false;
    }
    bool SpawnPlayerForKeys(uint32_t, uint32_t, const std::string& Options) override
    {
        Spawned.push_back(Options);
        return SpawnSucceeds;
    }
    bool CanAcceptPlayer() override { return RoomForPlayers; }

    // The last state a peer was given (0 when none).
    uint32_t LastState(TransportPeer* Peer) const
    {
        auto It = States.find(Peer);
        return It == States.end() || It->second.empty() ? 0 : It->second.back();
    }

    std::map<TransportPeer*, std::vector<uint32_t>> States;
    std::map<TransportPeer*, std::pair<uint32_t, uint32_t>> Keys;
    std::vector<TransportPeer*> Lost;
    std::vector<TransportPeer*> Listed;
    std::vector<std::string> Spawned;
    uint32_t Signature = 0x1234ABCDu;
    bool HasConnections = true;
    bool SpawnSucceeds = true;
    bool RoomForPlayers = true;
};
