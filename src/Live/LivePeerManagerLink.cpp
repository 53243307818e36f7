/*
 * Carries the online layer's LAN requests to the peer manager and brings the LAN traffic heard on
 * the network back to the layer. One static object plays both parts: it is the link the layer
 * calls and the listener that receives queries and replies. The manager, the engine's network
 * service and the layer are looked up at the time of each call, so a missing one makes the call do
 * nothing, return false or count zero. The local identity is the only state kept here.
 */
#include "Live/LivePeerManagerLink.h"

#include "Live/Live.h"
#include "Live/LivePeerLink.h"
#include "engine/EngineServices.h"
#include "net/peer/NetPeerManager.h"
#include "net/peer/PeerManagerServices.h"
#include "net/transport/TransportHost.h"

#include <string>
#include <string_view>

namespace
{
class FPeerManagerLink final : public FLivePeerLink, public FNetLanListener
{
public:
    bool IsReady() override
    {
        NetPeerManager* Manager = GetPeerManager();
        return Manager && Manager->GetHost();
    }
    void SetLanHosting(bool On) override
    {
        if (NetPeerManager* Manager = GetPeerManager())
            Manager->LanHosting = On ? 1 : 0;
    }
    bool BroadcastLanQuery(const uint8_t* Payload, uint32_t Length) override
    {
        NetPeerManager* Manager = GetPeerManager();
        // An empty or oversized payload is refused before the manager is touched, so a failed call
        // leaves the payload set earlier in place.
        if (!Manager || !Manager->GetHost() || Length == 0 || Length > NetLanPayloadCapacity)
            return false;
        // The broadcast takes no arguments, so the payload has to be set first.
        Manager->SetLanQueryPayload(Payload, Length);
        Manager->BroadcastLanQuery();
        return true;
    }
    bool ReplyToLanQuery(const uint8_t* Payload, uint32_t Length) override
    {
        NetPeerManager* Manager = GetPeerManager();
        if (!Manager || !Manager->GetHost())
            return false;
        NetPacket* Reply = NetPacket::Create(Payload, Length, 0);
        return Reply && TransportHost::ReplyToSender(Manager->GetHost(), Reply) == 0;
    }
    void HostServer(const char16_t* URL) override
    {
        // The server travels to the map with its peers and then takes joiners.
        if (GEngineServices.Network)
            GEngineServices.Network->EnterServerTravel(URL);
    }
    void HostLoadedLevel(const char16_t* URL) override
    {
        NetPeerManager* Manager = GetPeerManager();
        if (!Manager || !Manager->GetHost())
            return;
        Manager->HostServer(URL, true);
        // A null URL is read as empty text. "Arena?Lives=3" gives the map "Arena"; without a
        // question mark, find returns npos and substr keeps the whole text.
        const std::u16string_view Text(URL ? URL : u"");
        const std::u16string Map(Text.substr(0, Text.find(u'?')));
        Manager->NoteHostedMap(Map.c_str());
        Manager->OpenForJoiners();
    }
    void JoinServer(const char16_t* URL, const char16_t* Options) override
    {
        if (NetPeerManager* Manager = GetPeerManager())
            Manager->JoinServer(URL, false, Options);
    }
    uint32_t CountClients() override
    {
        NetPeerManager* Manager = GetPeerManager();
        uint32_t Count = 0;
        // Without a manager or a pool the walk starts at null and the count stays 0. The state
        // test relies on the order of the state values: a state placed between the two bounds is
        // counted as well.
        for (NetPeer* Peer = Manager && Manager->GetPool() ? Manager->GetPool()->GetActiveHead() : nullptr; Peer;
             Peer = Peer->Next)
            if (Peer->Role == NET_PEER_ROLE_CLIENT && Peer->State >= NET_PEER_STATE_IN_SESSION &&
                Peer->State <= NET_PEER_STATE_JOINED)
                ++Count;
        return Count;
    }
    void SetLocalIdentity(uint64_t Id, int32_t Value, const char16_t* Name) override
    {
        Identity.Id = Id;
        Identity.Value = uint32_t(Value);
        size_t Index = 0;
        // Stops one element short of the array's end, so a name that is too long is cut and still
        // terminated. A null name copies nothing.
        for (; Name && Name[Index] && Index + 1 < sizeof(Identity.Name) / sizeof(Identity.Name[0]); ++Index)
            Identity.Name[Index] = Name[Index];
        // Clears the whole tail, not just one terminator, so nothing of a longer earlier name
        // stays in the record.
        for (; Index < sizeof(Identity.Name) / sizeof(Identity.Name[0]); ++Index)
            Identity.Name[Index] = u'\0';
        if (NetPeerManager* Manager = GetPeerManager())
            Manager->SetLocalIdentity(&Identity);
    }

    void OnLanQuery(uint32_t Address, uint16_t Port, const uint8_t* Data, uint32_t Length) override
    {
        if (Live* Layer = Live::Get())
            Layer->OnLanQuery(Address, Port, Data, Length);
    }
    void OnLanReply(uint32_t Address, uint16_t, const uint8_t* Data, uint32_t Length) override
    {
        // A reply without data is dropped here, while a query is passed on even then. The layer
        // gets the sender's address but not its port.
        if (Live* Layer = Live::Get(); Layer && Data)
            Layer->OnLanReply(Address, Data, Length);
    }

private:
    NetLocalIdentity Identity;
};

FPeerManagerLink Link;
} // namespace

void InstallLivePeerManagerLink()
{
    SetLivePeerLink(&Link);
    SetPeerLanListener(&Link);
}

void UninstallLivePeerManagerLink()
{
    SetPeerLanListener(nullptr);
    // Another link may have been registered since; it is left in place.
    if (GetLivePeerLink() == &Link)
        SetLivePeerLink(nullptr);
}
