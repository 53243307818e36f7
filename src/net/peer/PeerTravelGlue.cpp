// Hosting, joining and map travel: the peer manager's glue to the travel
// negotiation objects, the peers' travel handler and the travel layer the
// negotiations reach the peers through.

#include "net/peer/PeerTravelGlue.h"

#include "core/LogOutput.h"
#include "engine/Engine.h"
#include "engine/TravelURL.h"
#include "engine/actor/InfoActors.h"
#include "engine/level/Level.h"
#include "engine/maps/ClientMapLoad.h"
#include "net/NetConnection.h"
#include "net/NetDriver.h"
#include "net/NetPlayerSlotTable.h"
#include "net/NetworkThread.h"
#include "net/PackageMapLevel.h"
#include "net/peer/NetEvents.h"
#include "net/peer/NetPeerManager.h"
#include "net/peer/TravelChannelHandler.h"
#include "net/transport/TransportHost.h"
#include "object/config/SystemObject.h"
#include "object/packages/PackageMap.h"
#include "platform/win32/TextConvert.h"

#include <arpa/inet.h>

#include <cstdlib>

namespace
{
// The heartbeat kind whose reply tells a joining client that the server's
// map is ready (its value 3).
constexpr int32_t ServerReadyKind = 0;
constexpr uint8_t ServerReadyValue = 3;
// How long a refused peer is kept so that the refusal reaches it.
constexpr double RefusalGraceSeconds = 0.25;

UGameEngine* GameEngineOf(UEngine* Engine)
{
    return Engine ? Cast<UGameEngine>(Engine) : nullptr;
}

sockaddr_in PeerAddress(const NetPeer& Peer)
{
    return NetPeerSocketAddress(Peer.Address, Peer.Port);
}
} // namespace

float TravelNow()
{
    return float(HeartbeatNow());
}

// ---------------------------------------------------------------------------
// The travel layer.

void FPeerTravelLayer::SetPeerState(TransportPeer* Transport, uint32_t State)
{
    NetPeer* Peer = Manager.FindPeerByTransport(Transport);
    if (!Peer)
        return;
    // A joined client asking for the map again (it joins anew, or follows a
    // map change) leaves the game connection of the map it played on; it
    // opens a new one with its keys.
    if (State == NET_PEER_STATE_TRAVEL_LOADING && Peer->GameConnection && Manager.GetTravelServer())
        Manager.CloseGameConnectionForTravel(Peer);
    Peer->SetState(State);
}

void FPeerTravelLayer::ReportPeerLost(TransportPeer* Transport)
{
    if (NetPeer* Peer = Manager.FindPeerByTransport(Transport))
        Peer->SetState(NET_PEER_STATE_LOST);
    else if (Transport)
        Transport->Disconnect();
}

void FPeerTravelLayer::SetPeerKeys(TransportPeer* Transport, uint32_t Key1, uint32_t Key2)
{
    NetPeer* Peer = Manager.FindPeerByTransport(Transport);
    if (!Peer)
        return;
    Peer->Key1 = Key1;
    Peer->Key2 = Key2;
    if (Manager.GetTravelServer())
        if (FNetDriver* Driver = FNetDriver::Of(Manager.GetNetDriver()))
            Driver->AddExpectedPeer(PeerAddress(*Peer), Key1, Key2);
}

bool FPeerTravelLayer::GetPeerKeys(TransportPeer* Transport, uint32_t& Key1, uint32_t& Key2)
{
    NetPeer* Peer = Manager.FindPeerByTransport(Transport);
    if (!Peer)
        return false;
    Key1 = Peer->Key1;
    Key2 = Peer->Key2;
    return true;
}

void FPeerTravelLayer::ListPeers(std::vector<TransportPeer*>& Out)
{
    for (NetPeer* Peer = Manager.GetPool() ? Manager.GetPool()->GetActiveHead() : nullptr; Peer; Peer = Peer->Next)
        if (Peer->Transport)
            Out.push_back(Peer->Transport);
}

uint32_t FPeerTravelLayer::GetPackageSignature()
{
    FNetDriver* Driver = FNetDriver::Of(Manager.GetNetDriver());
    if (!Driver || !Driver->PackageMap || !Driver->PackageMap->Data)
        return 0;
    return Driver->PackageMap->Data->ComputeSignature();
}

bool FPeerTravelLayer::HasConnectionForKeys(uint32_t Key1, uint32_t Key2)
{
    FNetDriver* Driver = FNetDriver::Of(Manager.GetNetDriver());
    return Driver && Driver->FindConnectionByKeys(Key1, Key2);
}

bool FPeerTravelLayer::SpawnPlayerForKeys(uint32_t Key1, uint32_t Key2, const std::string& Options)
{
    FNetDriver* Driver = FNetDriver::Of(Manager.GetNetDriver());
    UNetConnection* Connection = Driver ? Driver->FindConnectionByKeys(Key1, Key2) : nullptr;
    if (!Connection)
        return false;
    return Driver->SpawnPlayer(Connection, FString(plat::FromUtf8(Options).c_str()));
}

bool FPeerTravelLayer::CanAcceptPlayer()
{
    if (Manager.MaxClients == 0)
        return true;
    uint32_t Clients = 0;
    for (NetPeer* Peer = Manager.GetPool() ? Manager.GetPool()->GetActiveHead() : nullptr; Peer; Peer = Peer->Next)
        if (Peer->Role == NET_PEER_ROLE_CLIENT && (Peer->Key1 || Peer->Key2))
            ++Clients;
    // The client asking was given its keys already: it counts.
    return Clients <= Manager.MaxClients;
}

// ---------------------------------------------------------------------------
// The manager's travel objects.

bool HasTravelServer(const NetPeerManager& Manager)
{
    return Manager.GetTravelServer() != nullptr;
}

void TravelServerAddClient(NetPeerManager& Manager, NetPeer* Peer)
{
    UTravelServer* Server = Manager.GetTravelServer();
    if (!Server || !Peer || !Peer->Transport)
        return;
    Server->CallbackPeerCreatedNotify(Peer->Transport);
    Server->Tick(Peer->Transport);
}

void TravelServerRemovePeer(NetPeerManager& Manager, NetPeer* Peer)
{
    if (UTravelServer* Server = Manager.GetTravelServer();
        Server && Peer && Peer->Role == NET_PEER_ROLE_CLIENT && Peer->Transport)
        Server->RemovePeer(Peer->Transport);
}

void ReleaseTravelPeer(NetPeerManager& Manager, NetPeer* Peer)
{
    TravelServerRemovePeer(Manager, Peer);
    if (UTravelClient* Client = Manager.GetTravelClient(); Client && Peer->Role == NET_PEER_ROLE_SERVER)
    {
        // The player is told why the join ended, when the server said.
        if (Client->GetRefusal() != TRAVEL_REFUSAL_NONE)
            FLogOutput::WriteFormatted(GLogOutput, u"Can't join '%s': %s", Manager.GetJoinedHost().c_str(),
                                       TravelRefusalText(Client->GetRefusal()));
        Client->DisconnectedFromServer(Peer->Transport);
        Manager.DestroyTravelServer();
        Manager.DestroyTravelClient();
    }
}

void DestroyTravelObjects(NetPeerManager& Manager)
{
    Manager.DestroyTravelServer();
    Manager.DestroyTravelClient();
}

void NoteLostServerPeer(NetPeerManager& Manager, NetPeer* Peer)
{
    UTravelClient* Client = Manager.GetTravelClient();
    if (!Client || !Peer || Peer->Role != NET_PEER_ROLE_SERVER || !Manager.ClientTravelUnderway)
        return;
    // A refusal or a time-out is the server's answer: joining again would
    // get the same one.
    const ETravelRefusal Refusal = Client->GetRefusal();
    if (Refusal != TRAVEL_REFUSAL_NONE && Refusal != TRAVEL_REFUSAL_ABORTED)
        return;
    // The server drops the peers on their way when it changes map; the
    // player is told, and the client joins again into the server's new map.
    Client->NoteRefusal(TRAVEL_REFUSAL_ABORTED);
    if (Manager.RejoinsLeft == 0 || Manager.GetJoinedURL().empty())
        return;
    Manager.RejoinURL = Manager.GetJoinedURL();
}

void RejoinBrokenOffTravel(NetPeerManager& Manager)
{
    if (Manager.RejoinURL.empty())
        return;
    const std::u16string URL = std::move(Manager.RejoinURL);
    Manager.RejoinURL.clear();
    const uint32_t Left = Manager.RejoinsLeft - 1;
    FLogOutput::WriteFormatted(GLogOutput, u"PeerManager: joining %s again", URL.c_str());
    Manager.JoinServer(URL.c_str(), true, nullptr);
    Manager.RejoinsLeft = Left;
}

void CheckTravelTimeouts(NetPeerManager& Manager)
{
    const float Now = TravelNow();
    if (UTravelServer* Server = Manager.GetTravelServer())
        Server->CheckTimeouts(Now);
    if (UTravelClient* Client = Manager.GetTravelClient())
        Client->CheckTimeouts(Now);
}

FPeerTravelLayer& NetPeerManager::GetTravelLayer()
{
    if (!TravelLayer)
        TravelLayer = std::make_unique<FPeerTravelLayer>(*this);
    return *TravelLayer;
}

void NetPeerManager::DestroyTravelServer()
{
    TravelServer.reset();
}

void NetPeerManager::DestroyTravelClient()
{
    TravelClient.reset();
    ClientTravelUnderway = false;
}

void NetPeerManager::DropAllPeers()
{
    while (NetPeer* Head = Pool ? Pool->GetActiveHead() : nullptr)
    {
        const uint32_t Before = Pool->GetActiveCount();
        NotifyPeerLost(Head);
        // Released records stay listed while auto-accept is off.
        if (Pool->GetActiveCount() == Before)
            Pool->ReleasePeer(Head);
    }
}

void NetPeerManager::HostServer(const char16_t* URL, bool KeepPeers)
{
    if (!KeepPeers)
        DropAllPeers();
    DestroyTravelClient();
    if (TravelServer)
    {
        // Joined clients hear through their heartbeat that the server's map
        // is not ready any more, and follow it.
        if (Slots)
            Slots->ReadyFlag = 1;
        TravelServer->EnterTravelMode(true);
        TravelServer->SetTravelURL(URL);
        for (NetPeer* Peer = Pool ? Pool->GetActiveHead() : nullptr; Peer && Peer->State != NET_PEER_STATE_LOST;
             Peer = Peer->Next)
            Peer->SetState(NET_PEER_STATE_IN_SESSION);
        return;
    }
    static constexpr uint8_t GameQuery[] = {0x48, 0x47, 0x46, 0x45};
    SetLanQueryPayload(GameQuery, sizeof(GameQuery));
    TravelServer = std::make_unique<UTravelServer>(Host, &GetTravelLayer());
    TravelServer->SetTravelURL(URL);
    TravelServer->AddPeers();
    TravelServer->EnterTravelMode(true);
}

void NetPeerManager::OpenForJoiners()
{
    // Travel mode locks the free transport slots while peers follow the
    // server; once its map is up new clients may connect again.
    if (Host)
        for (size_t Guard = 0; Guard <= Host->PeerCount; ++Guard)
            if (!Host->LockFreePeer(0, 0, 0))
                break;
    if (Slots)
        Slots->ReadyFlag = ServerReadyValue;
}

void NetPeerManager::NoteHostedMap(const char16_t* Map)
{
    if (TravelServer && Map && *Map)
        TravelServer->SetTravelURL(Map);
}

void NetPeerManager::JoinServer(const char16_t* URL, bool KeepPeers, const char16_t* Options)
{
    if (!KeepPeers)
        DropAllPeers();
    RejoinsLeft = MaxRejoins;
    const std::u16string Text = URL ? URL : u"";
    const std::u16string HostText = Text.substr(0, Text.find(u'?'));
    DestroyTravelServer();
    NetPeer* ServerPeer = TravelClient ? FindPeerByTransport(TravelClient->GetServerPeer()) : nullptr;
    if (TravelClient && ServerPeer && JoinedHost == HostText)
        ServerPeer->SetState(NET_PEER_STATE_IN_SESSION);
    else
    {
        DestroyTravelClient();
        if (Thread)
            Thread->EnsureLanSocket(NetGamePort);
        // "address[:port][/map]": the port defaults to the game socket's.
        const std::u16string Server = HostText.substr(0, HostText.find(u'/'));
        const size_t Colon = Server.find(u':');
        uint16_t Port = JoinPort;
        if (Colon != std::u16string::npos)
        {
            const int64_t Given = std::strtoll(plat::ToUtf8(Server.substr(Colon + 1)).c_str(), nullptr, 10);
            if (Given > 0 && Given <= 0xFFFF)
                Port = uint16_t(Given);
        }
        const uint32_t Address = inet_addr(plat::ToUtf8(Server.substr(0, Colon)).c_str());
        if (Address == INADDR_NONE)
        {
            FLogOutput::WriteFormatted(GLogOutput, u"PeerManager: can't join \"%s\": no IPv4 address",
                                       HostText.c_str());
            return;
        }
        sockaddr_in To{};
        To.sin_family = AF_INET;
        To.sin_addr.s_addr = Address;
        To.sin_port = htons(Port);
        ServerPeer = ConnectToAddress(To, NET_PEER_ROLE_SERVER, 0, 0);
        if (!ServerPeer)
            return;
        TravelClient = std::make_unique<UTravelClient>(Host, &GetTravelLayer());
        TravelClient->SetServerPeer(ServerPeer->Transport);
        JoinedHost = HostText;
    }
    // A joining client has no result yet (-1) until its server peer connected.
    ClientResult = ServerPeer->Transport && ServerPeer->Transport->State == TRANSPORT_PEER_STATE_CONNECTED ? 0 : -1;
    // The options join the url's own as one more "?" part.
    const std::u16string WithOptions = Options && *Options ? Text + (*Options == u'?' ? u"" : u"?") + Options : Text;
    JoinedURL = WithOptions;
    ClientTravelUnderway = true;
    TravelClient->SetTravelURL(WithOptions.c_str(), JoinPort);
}

void NetPeerManager::CreateTravelServer(const char16_t* URL)
{
    DestroyTravelServer();
    TravelServer = std::make_unique<UTravelServer>(Host, &GetTravelLayer());
    TravelServer->AddPeers();
    for (NetPeer* Peer = Pool ? Pool->GetActiveHead() : nullptr; Peer; Peer = Peer->Next)
        Peer->Role = NET_PEER_ROLE_CLIENT;
    TravelServer->SetTravelURL(URL);
    TravelServer->SetTravelMode(true);
}

void NetPeerManager::CreateTravelClient(NetPeer* Peer, const char16_t* URL)
{
    if (!Peer)
        return;
    DestroyTravelServer();
    DestroyTravelClient();
    TravelClient = std::make_unique<UTravelClient>(Host, &GetTravelLayer());
    TravelClient->SetServerPeer(Peer->Transport);
    Peer->Role = NET_PEER_ROLE_SERVER;
    Peer->SetState(NET_PEER_STATE_IN_SESSION);
    ClientResult = -1;
    ClientTravelUnderway = true;
    TravelClient->SetTravelURL(URL, JoinPort);
}

void NetPeerManager::BindNetConnection(NetPeer* Peer)
{
    FNetDriver* Driver = FNetDriver::Of(GetNetDriver());
    UNetConnection* Connection = Driver ? Driver->FindConnectionByKeys(Peer->Key1, Peer->Key2) : nullptr;
    if (!Connection)
    {
        FLogOutput::WriteLine(GLogOutput, u"PeerManager: no game connection carries the peer's keys; peer lost");
        Peer->SetState(NET_PEER_STATE_LOST);
        return;
    }
    Peer->GameConnection = Connection;
    FLogOutput::WriteFormatted(GLogOutput, u"PeerManager: game connection of %s bound",
                               Peer->Role == NET_PEER_ROLE_CLIENT ? u"a client" : u"the server");
    Peer->SetState(NET_PEER_STATE_JOINED);
    if (Peer->Role == NET_PEER_ROLE_SERVER)
    {
        ClientTravelUnderway = false;
        RejoinsLeft = MaxRejoins;
    }
    PostEvent(Peer->Role == NET_PEER_ROLE_CLIENT ? NET_EVENT_CLIENT_BOUND : NET_EVENT_SERVER_BOUND,
              new NetConnectionReference(Connection));
}

bool NetPeerManager::ClientTravel(UEngine* Engine)
{
    if (!TravelClient)
        return false;
    UGameEngine* Game = GameEngineOf(Engine);
    // The map the server named, with this client's options, on the server's host.
    const FString& Map = TravelClient->GetTravelURL();
    const FTravelURL URL(Game ? &Game->LastURL : nullptr, *Map, TRAVEL_Absolute);
    TravelURL = Map;
    if (Game && Game->CurrentLevel && !Map.IsEmpty())
    {
        FString Error;
        // The server's map comes up as a client's level from its start.
        const FServerMapLoadScope AsClient;
        const bool Loaded = Game->Browse(URL, nullptr, Error);
        if (!Loaded)
            FLogOutput::WriteFormatted(GLogOutput, u"PeerManager: can't load the server's map %s: %s", *Map, *Error);
        TravelClient->SetTravelURL(u"", JoinPort);
        return Loaded;
    }
    return true;
}

void NetPeerManager::TravelWhenPeersReady(UEngine* Engine)
{
    if (TravelServer && TravelServer->AllTravelled())
        TravelNow(Engine);
}

// ---------------------------------------------------------------------------
// The travel handler.

int32_t TravelChannelHandler::Receive(NetPeer& Peer, uint8_t Channel, const uint8_t* Data, uint32_t Length, UEngine*)
{
    NetPeerManager* Manager = Peer.Manager;
    if (!Manager || !Peer.Transport)
        return 1;
    const char* Text = reinterpret_cast<const char*>(Data);
    if (UTravelServer* Server = Manager->GetTravelServer())
    {
        if (Server->ReceiveNegociation(TravelNow(), Peer.Transport, Channel, Text, Length) != 2)
        {
            // The refusal the stage sent goes out before the peer is dropped.
            Peer.ReleaseAfter = HeartbeatNow() + RefusalGraceSeconds;
            Peer.SetState(NET_PEER_STATE_LOST);
        }
    }
    else if (UTravelClient* Client = Manager->GetTravelClient())
        Client->ReceiveNegociation(Text, Length);
    return 1;
}

int32_t TravelChannelHandler::Tick(NetPeer& Peer, UEngine* Engine)
{
    NetPeerManager* Manager = Peer.Manager;
    if (!Manager || (Peer.Role != NET_PEER_ROLE_SERVER && Peer.Role != NET_PEER_ROLE_CLIENT))
        return 1;
    if (UTravelServer* Server = Manager->GetTravelServer(); Server && Peer.Role == NET_PEER_ROLE_CLIENT)
    {
        // The post-travel negotiation spawned the client's player: its game
        // connection is bound to the peer. A peer told of a map change
        // (state 6) shows the last map's progress until its pre-travel, so
        // only a peer that travelled (states 7 to 9) is bound.
        const TravelInfo* Info = Peer.Transport ? Server->FindTravelInfo(Peer.Transport) : nullptr;
        if (Info && Info->Progress == 2 && Peer.State >= NET_PEER_STATE_TRAVEL_LOADING &&
            Peer.State <= NET_PEER_STATE_TRAVEL_BINDING)
            Manager->BindNetConnection(&Peer);
        return 1;
    }
    UTravelClient* Client = Manager->GetTravelClient();
    if (!Client || Peer.Role != NET_PEER_ROLE_SERVER || Peer.Transport != Client->GetServerPeer())
        return 1;
    switch (Peer.State)
    {
    case NET_PEER_STATE_IN_SESSION:
    case NET_PEER_STATE_TRAVEL_BINDING:
    {
        const float Now = TravelNow();
        TransportPeer* ServerTransport = Client->GetServerPeer();
        if (!ServerTransport || ServerTransport->State != TRANSPORT_PEER_STATE_CONNECTED ||
            Client->GetNego().IsRunning())
            break;
        switch (Client->GetLastSuccessType())
        {
        case -1:
            if (Client->GetRefusal() == TRAVEL_REFUSAL_NONE)
            {
                Client->StartCustomNegociation(TRAVEL_NEGO_JOIN, Now);
                break;
            }
            // The server said no (or stopped answering): the peer goes, and
            // its release tells the player why.
            Peer.SetState(NET_PEER_STATE_LOST);
            break;
        case TRAVEL_NEGO_JOIN:
            Client->StartCustomNegociation(TRAVEL_NEGO_PRE_TRAVEL, Now);
            Peer.TravelFlag = 0;
            break;
        case TRAVEL_NEGO_PRE_TRAVEL:
            if (!Peer.TravelFlag)
            {
                FLogOutput::WriteFormatted(GLogOutput, u"PeerManager: joined the server; loading %s",
                                           *Client->GetTravelURL());
                Peer.SetState(NET_PEER_STATE_TRAVEL_LOADING);
                // The game connection of the last map (when following the
                // server) ends before the next map replaces its actors.
                Manager->CloseGameConnectionsForTravel();
                if (!Manager->ClientTravel(Engine))
                {
                    // Joining a map this machine does not have would end in
                    // the server's refusal of its packages: leave now, with
                    // the reason, and stay on the map it is on.
                    Client->NoteRefusal(TRAVEL_REFUSAL_LOAD);
                    Peer.SetState(NET_PEER_STATE_LOST);
                    break;
                }
                Peer.SetState(NET_PEER_STATE_TRAVEL_CONNECTING);
                if (NetPlayerSlotTable* Slots = Manager->GetSlotTable())
                    Slots->UseEntry(PeerAddress(Peer), ServerReadyKind);
                Peer.TravelFlag = 0;
                break;
            }
            switch (FNetDriver* Driver = FNetDriver::Of(Manager->GetNetDriver()); Driver ? Driver->InitResult : -1)
            {
            case NetInit_Waiting: break;
            case NetInit_Failed:
                FLogOutput::WriteLine(GLogOutput, u"PeerManager: the server did not answer the game connection");
                Peer.TravelFlag = 0;
                break;
            case NetInit_Acknowledged:
                Client->StartCustomNegociation(TRAVEL_NEGO_POST_TRAVEL, Now);
                Peer.TravelFlag = 0;
                break;
            default: Peer.TravelFlag = 0; break;
            }
            break;
        case TRAVEL_NEGO_POST_TRAVEL:
            if (Peer.State == NET_PEER_STATE_TRAVEL_BINDING)
                Manager->BindNetConnection(&Peer);
            else if (Peer.State == NET_PEER_STATE_IN_SESSION)
            {
                // Following the server to its next map: ask for it.
                Client->StartCustomNegociation(TRAVEL_NEGO_PRE_TRAVEL, Now);
                Peer.TravelFlag = 0;
            }
            break;
        default: break;
        }
        break;
    }
    case NET_PEER_STATE_JOINED:
    {
        // The server's ready flag, watched from the bind on (the server was
        // ready then): once it reports its map not ready it changes map.
        NetPlayerSlotTable* Slots = Manager->GetSlotTable();
        if (!Slots)
            break;
        const sockaddr_in Address = PeerAddress(Peer);
        const HeartbeatEntry* Entry = Slots->FindEntry(Address, ServerReadyKind);
        if (!Entry)
            Entry = Slots->UseEntry(Address, ServerReadyKind);
        if (Entry && Entry->LastReply >= 0.0 && Entry->RemoteState != ServerReadyValue)
            Manager->FollowServerTravel(&Peer);
        break;
    }
    case NET_PEER_STATE_TRAVEL_CONNECTING:
    {
        NetPlayerSlotTable* Slots = Manager->GetSlotTable();
        const HeartbeatEntry* Entry = Slots ? Slots->FindEntry(PeerAddress(Peer), ServerReadyKind) : nullptr;
        if (!Entry || Entry->RemoteState != ServerReadyValue)
            break;
        FLogOutput::WriteLine(GLogOutput, u"PeerManager: the server is ready; opening the game connection");
        Peer.SetState(NET_PEER_STATE_TRAVEL_BINDING);
        Slots->FreeEntry(PeerAddress(Peer), ServerReadyKind);
        UGameEngine* Game = GameEngineOf(Engine);
        FNetDriver* Driver = FNetDriver::Ensure(Manager->GetNetDriver());
        if (Driver && !Driver->Port && Manager->GetThread())
            Driver->Port = MakeNetworkThreadPort(Manager->GetThread());
        if (Driver)
            Driver->InitConnect(PeerAddress(Peer), Peer.Key1, Peer.Key2, Game ? Game->CurrentLevel : nullptr);
        Peer.TravelFlag = 1;
        break;
    }
    default: break;
    }
    return 1;
}

void NetPeerManager::TravelNow(UEngine* Engine)
{
    UGameEngine* Game = GameEngineOf(Engine);
    ALevelInfo* Info = Game && Game->CurrentLevel ? Game->CurrentLevel->GetLevelInfoActor() : nullptr;
    if (!Info || Info->PendingTravel.IsEmpty())
        return;
    // With a travel server the peers follow the server; without one they
    // go with their game connections.
    const bool TakingPeers = TravelServer != nullptr;
    if (TakingPeers)
        CloseGameConnectionsForTravel();
    else if (FNetDriver* Driver = FNetDriver::Of(GetNetDriver()))
        Driver->CloseAllNetConnections();
    // The pending text (a "?RESTART" included) is taken as it stands
    // relative to the base URL: the current URL's options are not carried.
    const FString Text = Info->PendingTravel;
    Info->PendingTravel = FString();
    FString Error;
    if (!Game->Browse(FTravelURL(&Game->LastURL, *Text, TRAVEL_Relative), nullptr, Error))
        FLogOutput::WriteFormatted(GLogOutput, u"PeerManager: travel to %s failed: %s", *Text, *Error);
    if (!TakingPeers)
        return;
    // The travelling clients open new game connections with their keys.
    uint32_t Following = 0;
    FNetDriver* Driver = FNetDriver::Of(GetNetDriver());
    for (NetPeer* Peer = Pool ? Pool->GetActiveHead() : nullptr; Peer; Peer = Peer->Next)
        if (Peer->Role == NET_PEER_ROLE_CLIENT && (Peer->Key1 || Peer->Key2) &&
            Peer->State >= NET_PEER_STATE_IN_SESSION && Peer->State <= NET_PEER_STATE_TRAVEL_BINDING)
        {
            ++Following;
            if (Driver)
                Driver->AddExpectedPeer(PeerAddress(*Peer), Peer->Key1, Peer->Key2);
        }
    // Joiners travel to the map the server has (the old one when the new
    // one could not be loaded).
    NoteHostedMap(*Game->LastURL.Map);
    OpenForJoiners();
    FLogOutput::WriteFormatted(GLogOutput, u"PeerManager: the server is on %s; %i client(s) follow", *Game->LastURL.Map,
                               int32_t(Following));
}

bool NetPeerManager::BeginServerTravel(UEngine* Engine, const char16_t* URL)
{
    UGameEngine* Game = GameEngineOf(Engine);
    ALevelInfo* Info = Game && Game->CurrentLevel ? Game->CurrentLevel->GetLevelInfoActor() : nullptr;
    if (!TravelServer || !Info || !URL || !*URL)
        return false;
    // Clients would be sent to a map that does not exist: the game goes on
    // where it is (without clients the load itself reports the failure).
    bool HasClients = false;
    for (NetPeer* Peer = Pool ? Pool->GetActiveHead() : nullptr; Peer && !HasClients; Peer = Peer->Next)
        HasClients = Peer->Role == NET_PEER_ROLE_CLIENT;
    const FTravelURL Target(&Game->LastURL, URL, TRAVEL_Relative);
    FString Found;
    if (HasClients && (!Target.Valid || Target.Map.IsEmpty() || !LocatePackageFile(*Target.Map, nullptr, Found)))
    {
        FLogOutput::WriteFormatted(GLogOutput, u"PeerManager: can't change map to %s: no such map", URL);
        return true;
    }
    // A change still under way gives way to this one: the clients that took
    // the earlier map are dropped by the travel server and join again.
    if (!Info->PendingTravel.IsEmpty())
        FLogOutput::WriteFormatted(GLogOutput, u"PeerManager: the change to %s gives way to %s", *Info->PendingTravel,
                                   URL);
    HostServer(URL, true);
    Info->PendingTravel = FString(URL);
    FLogOutput::WriteFormatted(GLogOutput, u"PeerManager: the server changes map to %s", URL);
    return true;
}

void NetPeerManager::CloseGameConnectionsForTravel()
{
    UNetDriver* Net = GetNetDriver();
    FNetDriver* Driver = FNetDriver::Of(Net);
    if (!Driver || (!Net->ServerConnection && Net->ClientConnections.Num() == 0))
        return;
    KeepPeersOnClose = true;
    Driver->CloseAllNetConnections();
    KeepPeersOnClose = false;
    for (NetPeer* Peer = Pool ? Pool->GetActiveHead() : nullptr; Peer; Peer = Peer->Next)
        Peer->GameConnection = nullptr;
}

void NetPeerManager::CloseGameConnectionForTravel(NetPeer* Peer)
{
    UNetDriver* Net = GetNetDriver();
    FNetDriver* Driver = FNetDriver::Of(Net);
    UNetConnection* Connection = Peer ? Peer->GameConnection : nullptr;
    if (!Driver || !Connection)
        return;
    Peer->GameConnection = nullptr;
    bool Listed = Net->ServerConnection == Connection;
    for (int32_t Index = 0; Index < Net->ClientConnections.Num() && !Listed; ++Index)
        Listed = Net->ClientConnections[Index] == Connection;
    if (!Listed)
        return;
    KeepPeersOnClose = true;
    FNetConnection::Of(Connection)->Shutdown();
    delete Connection;
    KeepPeersOnClose = false;
    if (Peer->Role == NET_PEER_ROLE_CLIENT)
        Driver->AddExpectedPeer(PeerAddress(*Peer), Peer->Key1, Peer->Key2);
}

void NetPeerManager::FollowServerTravel(NetPeer* Peer)
{
    if (!Peer || !TravelClient || Peer->Transport != TravelClient->GetServerPeer())
        return;
    FLogOutput::WriteLine(GLogOutput, u"PeerManager: the server is changing map; following it");
    if (Slots)
        Slots->FreeEntry(PeerAddress(*Peer), ServerReadyKind);
    Peer->TravelFlag = 0;
    // The next map's name is put after the joined host, as at the join.
    TravelClient->SetTravelURL(JoinedURL.c_str(), JoinPort);
    ClientTravelUnderway = true;
    Peer->SetState(NET_PEER_STATE_IN_SESSION);
}

void NetPeerManager::TravelIfPending(UEngine* Engine)
{
    UGameEngine* Game = GameEngineOf(Engine);
    ALevelInfo* Info = Game && Game->CurrentLevel ? Game->CurrentLevel->GetLevelInfoActor() : nullptr;
    if (!Info || Info->PendingTravel.IsEmpty())
        return;
    if (TravelServer)
        TravelWhenPeersReady(Engine);
    else
        TravelNow(Engine);
}
