#pragma once
// The game's travel client and travel server: the negotiations of
// TravelNegotiation.h with the travel URL, the keys, and, on the server, the
// per-peer tracking of which negotiation a peer may start next:
//
//   finished     Progress  Accept (the type allowed next)
//   join (0)     0         1
//   pre (1)      1         2
//   post (2)     2         1
//
// so a peer runs join, then pre-travel, then post-travel, and after
// post-travel may pre-travel again for the next map.

#include "core/String.h"
#include "net/travel/TravelNegotiation.h"

#include <cstdint>
#include <map>
#include <string>

// Why a join failed, for the player.
enum ETravelRefusal : int32_t
{
    TRAVEL_REFUSAL_NONE = 0,
    TRAVEL_REFUSAL_VERSION = 1,  // the server refused our versions
    TRAVEL_REFUSAL_JOIN = 2,     // the server is full or refused the join
    TRAVEL_REFUSAL_MAP = 3,      // the server's map can't be followed (a saved game)
    TRAVEL_REFUSAL_SPAWN = 4,    // packages differ or no player was spawned
    TRAVEL_REFUSAL_TIMEOUT = 5,  // the server did not answer in time
    TRAVEL_REFUSAL_ABORTED = 6,  // the negotiation broke off
    TRAVEL_REFUSAL_PROTOCOL = 7, // the server's answer was malformed
    TRAVEL_REFUSAL_LOAD = 8,     // this machine could not load the map the server named
};
// The text shown to the player.
const char16_t* TravelRefusalText(ETravelRefusal Refusal);

class UTravelClient final : public CTravelClient
{
public:
    UTravelClient(TransportHost* InHost, FTravelPeerLayer* InPeers);
    ~UTravelClient() override;

    // Refuses the type that last succeeded; else clears LastSuccessType and starts.
    bool StartCustomNegociation(uint8_t Type, float Now);
    // Stores the URL and port; a non-empty URL also gives HostPart (before
    // the first "?", cut before its first "/"; empty without "/") and
    // Options (after the first "?").
    void SetTravelURL(const char16_t* URL, int32_t Port);

    void CallbackNegoTimeoutEvent(TransportPeer* Peer, CNego& Nego) override;
    void CallbackNegoSuccessEvent(TransportPeer* Peer, CNego& Nego, void* Data) override;
    void CallbackNegoAbortedEvent(TransportPeer* Peer, CNego& Nego) override;
    void CallbackStageFailed(CNego& Failed, std::string_view Text) override;
    UTravelClient* AsTravelClient() override { return this; }

    // A stage refused or failed: why (kept until the next start).
    void NoteRefusal(ETravelRefusal Refusal);
    ETravelRefusal GetRefusal() const { return Refusal; }

    int32_t GetLastSuccessType() const { return LastSuccessType; }
    uint8_t GetCustomNego() const { return CustomNego; }
    const FString& GetTravelURL() const { return TravelURL; }
    const FString& GetOptions() const { return Options; }
    const FString& GetHostPart() const { return HostPart; }
    int32_t GetPort() const { return Port; }

private:
    int32_t LastSuccessType = -1;
    uint8_t CustomNego = 0;
    FString TravelURL;
    FString Options;
    FString HostPart;
    int32_t Port = 0;
    ETravelRefusal Refusal = TRAVEL_REFUSAL_NONE;
};

struct TravelInfo
{
    int32_t Accept = -1;
    int32_t Progress = -1;
};

class UTravelServer final : public CTravelServer
{
public:
    UTravelServer(TransportHost* InHost, FTravelPeerLayer* InPeers);
    ~UTravelServer() override;

    // A non-empty URL splits at its first "?" into TravelURL and TravelOptions.
    void SetTravelURL(const char16_t* URL);
    void EnterTravelMode(bool Apply);
    void BlockTravel(bool Apply);
    void SetTravelMode(bool On);
    bool AllTravelled() const;
    // Whether a client can follow the server to its travel URL: a saved
    // game exists on this machine only (its path, and the "load" option,
    // are refused by every client), so peers are told they cannot.
    bool CanPeersFollow() const;
    // The peer finished its pre-travel for the map change under way.
    bool HasTravelled(TransportPeer* Peer) const;

    void CallbackDisconnectedEvent(TransportPeer* Peer, CNego& Nego) override;
    void CallbackNegoTimeoutEvent(TransportPeer* Peer, CNego& Nego) override;
    void CallbackNegoSuccessEvent(TransportPeer* Peer, CNego& Nego, void* Data) override;
    void CallbackNegoAbortedEvent(TransportPeer* Peer, CNego& Nego) override;
    // Answers a LAN query with the travel URL (its text and zero) to the
    // sender of the host's last datagram.
    void CallbackQueryNotify(uint32_t Address, uint16_t Port, const NetPacket* Query) override;
    bool CallbackIsNegoAuthorized(TransportPeer* Peer, uint8_t Type) override;
    void CallbackPeerCreatedNotify(TransportPeer* Peer) override;
    void CallbackConnectedEvent(TransportPeer* Peer) override;
    UTravelServer* AsTravelServer() override { return this; }

    const FString& GetTravelURL() const { return TravelURL; }
    const FString& GetTravelOptions() const { return TravelOptions; }
    bool GetTravelMode() const { return TravelMode != 0; }
    // Null for an unknown peer.
    const TravelInfo* FindTravelInfo(TransportPeer* Peer) const;

private:
    // Locks (0x80) or unlocks (0) every free transport slot.
    void ApplyAcceptMode(uint32_t Mode);

    FString TravelURL;
    FString TravelOptions;
    std::map<TransportPeer*, TravelInfo> Infos;
    uint8_t TravelMode = 0;
};
