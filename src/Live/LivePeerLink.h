#pragma once
// What the online layer asks of the game's peer manager for LAN play. The
// peer manager implements it and registers it with SetLivePeerLink; until it
// does, the online layer hosts, discovers and joins nothing (its operations
// report that no network is up). The peer manager hands LAN query traffic
// back through Live::OnLanQuery and Live::OnLanReply.

#include <cstdint>

class FLivePeerLink
{
public:
    // The peer manager and its transport host exist.
    virtual bool IsReady() = 0;
    // This machine answers LAN queries while set.
    virtual void SetLanHosting(bool On) = 0;
    // Broadcasts a LAN query with this payload (at most 128 bytes).
    virtual bool BroadcastLanQuery(const uint8_t* Payload, uint32_t Length) = 0;
    // Answers the sender of the last LAN query with these bytes.
    virtual bool ReplyToLanQuery(const uint8_t* Payload, uint32_t Length) = 0;
    // Hosts a game at the URL (the map and its options): the server travels there.
    virtual void HostServer(const char16_t* URL) = 0;
    // Hosts the game on the level that is loaded already (a dedicated
    // server's start map), which the URL names, without loading it again.
    virtual void HostLoadedLevel(const char16_t* URL) = 0;
    // Joins the server of the URL ("address[:port][/map][?options]").
    virtual void JoinServer(const char16_t* URL, const char16_t* Options) = 0;
    // Clients of the hosted game that joined it or are joining.
    virtual uint32_t CountClients() = 0;
    // The identity the peer manager sends in its hello messages.
    virtual void SetLocalIdentity(uint64_t Id, int32_t Value, const char16_t* Name) = 0;

protected:
    ~FLivePeerLink() = default;
};

// Null unregisters.
void SetLivePeerLink(FLivePeerLink* Link);
FLivePeerLink* GetLivePeerLink();
