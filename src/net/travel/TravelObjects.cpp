/*
 * Adds the game's travel rules to the negotiation classes. The client splits the travel URL,
 * refuses to repeat the negotiation that last succeeded, and keeps the first reason for a failure
 * so it can be shown to the player. The server keeps a record per peer, with Progress (how far it
 * has come) and Accept (the one type it may negotiate next), and each success moves both on. Map
 * changes read and reset these records: EnterTravelMode readies the peers, and AllTravelled tells
 * when the connected ones have finished pre-travel. Constructors and destructors also switch the
 * global client and server flags.
 */
#include "net/travel/TravelObjects.h"

#include "engine/EngineGlobals.h"
#include "engine/maps/MapServices.h"

#include "net/transport/TransportHost.h"
#include "platform/win32/TextConvert.h"

#include <cstring>
#include <string>
#include <string_view>

namespace
{
FString ToFString(std::u16string_view Text)
{
    return FString(int32_t(Text.size()), Text.data());
}
} // namespace

const char16_t* TravelRefusalText(ETravelRefusal Refusal)
{
    switch (Refusal)
    {
    case TRAVEL_REFUSAL_NONE: return u"";
    case TRAVEL_REFUSAL_VERSION: return u"The server runs another version of the game.";
    case TRAVEL_REFUSAL_JOIN: return u"The server is full or refused to let you join.";
    case TRAVEL_REFUSAL_MAP: return u"The server is on a map it can't take you to (it loaded a saved game).";
    case TRAVEL_REFUSAL_LOAD: return u"This machine could not load the server's map.";
    case TRAVEL_REFUSAL_SPAWN: return u"The server could not place you in the game (its packages differ from yours).";
    case TRAVEL_REFUSAL_TIMEOUT: return u"The server did not answer in time.";
    case TRAVEL_REFUSAL_ABORTED: return u"The connection to the server broke off.";
    case TRAVEL_REFUSAL_PROTOCOL: return u"The server's answer could not be understood.";
    }
    return u"";
}

// ---------------------------------------------------------------------------
// UTravelClient

UTravelClient::UTravelClient(TransportHost* InHost, FTravelPeerLayer* InPeers) : CTravelClient(InHost, InPeers)
{
    GActingAsClient = true;
    GActingAsServer = false;
}

UTravelClient::~UTravelClient()
{
    // Both flags are set again once the object is gone, whichever role it had taken.
    GActingAsClient = true;
    GActingAsServer = true;
}

bool UTravelClient::StartCustomNegociation(uint8_t Type, float Now)
{
    // The same negotiation can't run more than once in a row.
    if (int32_t(Type) == LastSuccessType)
        return false;
    CustomNego = 1;
    LastSuccessType = -1;
    Refusal = TRAVEL_REFUSAL_NONE;
    return StartNegociation(Type, Now);
}

// For "host/Map?a=1?b=2", HostPart becomes "host" and Options "a=1?b=2". Without a slash before
// the first question mark, HostPart is empty. An empty URL replaces TravelURL and the port but
// leaves HostPart and Options as they were.
void UTravelClient::SetTravelURL(const char16_t* URL, int32_t Port)
{
    const std::u16string_view Url = URL ? std::u16string_view(URL) : std::u16string_view();
    TravelURL = ToFString(Url);
    this->Port = Port;
    if (Url.empty())
        return;
    const size_t Question = Url.find(u'?');
    std::u16string_view Before = Url.substr(0, Question);
    const size_t Slash = Before.find(u'/');
    HostPart = Slash == std::u16string_view::npos ? FString() : ToFString(Before.substr(0, Slash));
    Options = Question == std::u16string_view::npos ? FString() : ToFString(Url.substr(Question + 1));
}

// The first reason wins: a refused stage is followed by a disconnect whose aborted callback would
// otherwise overwrite the real cause.
void UTravelClient::NoteRefusal(ETravelRefusal InRefusal)
{
    if (Refusal == TRAVEL_REFUSAL_NONE)
        Refusal = InRefusal;
}

void UTravelClient::CallbackStageFailed(CNego& Failed, std::string_view Text)
{
    // The first failed stage in the chain is the one that the server's text answered.
    const CStage* Stage = Failed.HeadStage.get();
    while (Stage && Stage->GetStatus() != STAGE_STATUS_FAILED)
        Stage = Stage->GetNext();
    const std::string_view Name = Stage ? Stage->GetName() : std::string_view();
    // Only the stage's own refusal says why; anything else is a broken answer.
    if (!Stage || Text != std::string(Name) + " NOK")
        return NoteRefusal(TRAVEL_REFUSAL_PROTOCOL);
    // Reached only with an exact refusal: "TRAVEL_URL NOK" gives TRAVEL_REFUSAL_MAP. A stage name
    // not listed here counts as a spawn refusal.
    NoteRefusal(Name == "JOIN_HELLO"       ? TRAVEL_REFUSAL_VERSION
                : Name == "JOIN_CHALLENGE" ? TRAVEL_REFUSAL_JOIN
                : Name == "TRAVEL_URL"     ? TRAVEL_REFUSAL_MAP
                                           : TRAVEL_REFUSAL_SPAWN);
}

void UTravelClient::CallbackNegoTimeoutEvent(TransportPeer*, CNego&)
{
    NoteRefusal(TRAVEL_REFUSAL_TIMEOUT);
    LastSuccessType = -1;
    CustomNego = 0;
}

void UTravelClient::CallbackNegoSuccessEvent(TransportPeer*, CNego& Nego, void*)
{
    LastSuccessType = Nego.Type;
    CustomNego = 0;
}

void UTravelClient::CallbackNegoAbortedEvent(TransportPeer*, CNego&)
{
    NoteRefusal(TRAVEL_REFUSAL_ABORTED);
    LastSuccessType = -1;
    CustomNego = 0;
}

// ---------------------------------------------------------------------------
// UTravelServer

UTravelServer::UTravelServer(TransportHost* InHost, FTravelPeerLayer* InPeers) : CTravelServer(InHost, InPeers)
{
    GActingAsClient = false;
    GActingAsServer = true;
}

UTravelServer::~UTravelServer()
{
    GActingAsClient = true;
    GActingAsServer = true;
}

// An empty or null URL keeps the current one. Otherwise "Map?a=1" is stored as "Map" and "a=1",
// without the question mark, which is the form CanPeersFollow expects.
void UTravelServer::SetTravelURL(const char16_t* URL)
{
    const std::u16string_view Url = URL ? std::u16string_view(URL) : std::u16string_view();
    if (Url.empty())
        return;
    const size_t Question = Url.find(u'?');
    TravelURL = ToFString(Url.substr(0, Question));
    TravelOptions = Question == std::u16string_view::npos ? FString() : ToFString(Url.substr(Question + 1));
}

void UTravelServer::ApplyAcceptMode(uint32_t Mode)
{
    if (!Host)
        return; // "not connected"
    // Locking takes free slots, unlocking locked ones, one at a time until none is left.
    for (size_t Guard = 0; Guard <= Host->PeerCount; ++Guard)
        if (!Host->LockFreePeer(0, 0, Mode))
            break;
}

// The order matters: running negotiations are aborted first, then connected peers that have not
// joined (Progress below 0) and half-open ones are dropped. Only then are the remaining connected
// peers allowed to ask for the map.
void UTravelServer::EnterTravelMode(bool Apply)
{
    AbortAll();
    std::vector<TransportPeer*> Disconnect;
    for (auto& [Peer, Info] : Infos)
        if (Peer->State == TRANSPORT_PEER_STATE_CONNECTED && Info.Progress < 0)
            Disconnect.push_back(Peer);
    for (TransportPeer* Peer : Disconnect)
        if (Peers)
            Peers->ReportPeerLost(Peer);
    DropUnconnected();
    for (auto& [Peer, Info] : Infos)
        if (Peer->State == TRANSPORT_PEER_STATE_CONNECTED)
            Info.Accept = TRAVEL_NEGO_PRE_TRAVEL;
    // Locks the free slots, so that no new peer takes one during the map change; BlockTravel
    // unlocks them.
    if (Apply)
        ApplyAcceptMode(TRANSPORT_PEER_STATE_LOCKED);
    TravelMode = 1;
}

void UTravelServer::BlockTravel(bool Apply)
{
    AbortAll();
    if (Apply)
        ApplyAcceptMode(0);
    TravelMode = 0;
}

void UTravelServer::SetTravelMode(bool On)
{
    TravelMode = On ? 1 : 0;
    if (!On)
        return;
    // Sends connected peers back to the start: each must join again before it may ask for a map.
    for (auto& [Peer, Info] : Infos)
        if (Peer->State == TRANSPORT_PEER_STATE_CONNECTED)
        {
            Info.Accept = TRAVEL_NEGO_JOIN;
            Info.Progress = -1;
        }
}

bool UTravelServer::AllTravelled() const
{
    if (!TravelMode || !Host)
        return false;
    // Only connected peers count: the record of a slot whose peer left (or
    // whose slot is being reused) must never hold a map change up.
    size_t Travelled = 0;
    for (const auto& [Peer, Info] : Infos)
        if (Info.Progress == 1 && Peer->State == TRANSPORT_PEER_STATE_CONNECTED)
            ++Travelled;
    // A connected peer at any other stage holds this back: with three connected and only two at
    // Progress 1, it is false. With nobody connected, 0 equals 0 and the server may go on.
    return Travelled == Host->CountConnectedPeers();
}

// Peers can follow to a bare map name without a "load" option. For "a=1?Load=2" the keys "a" and
// "Load" are compared in turn, and the second matches regardless of case. A key such as "loader"
// does not match, as whole keys are compared.
bool UTravelServer::CanPeersFollow() const
{
    if (TravelURL.IsEmpty())
        return true;
    if (!IsBareMapName(TravelURL))
        return false;
    // Options are "a?b=c?..." (the first "?" is cut off already).
    std::u16string_view Rest(*TravelOptions, size_t(TravelOptions.Len()));
    while (!Rest.empty())
    {
        const size_t Question = Rest.find(u'?');
        const std::u16string_view Option = Rest.substr(0, Question);
        if (TextEqualsNoCase(std::u16string(Option.substr(0, Option.find(u'='))).c_str(), u"load"))
            return false;
        Rest = Question == std::u16string_view::npos ? std::u16string_view() : Rest.substr(Question + 1);
    }
    return true;
}

// True only between the end of pre-travel and the end of post-travel, which moves Progress on to
// 2.
bool UTravelServer::HasTravelled(TransportPeer* Peer) const
{
    const TravelInfo* Info = FindTravelInfo(Peer);
    return Info && Info->Progress == 1;
}

// The record is kept, but an Accept of -1 equals no type, so the peer's messages are refused until
// CallbackConnectedEvent opens the join again.
void UTravelServer::CallbackDisconnectedEvent(TransportPeer* Peer, CNego&)
{
    TravelInfo& Info = Infos[Peer];
    Info.Progress = -1;
    Info.Accept = -1;
}

void UTravelServer::CallbackNegoTimeoutEvent(TransportPeer* Peer, CNego&)
{
    TravelInfo& Info = Infos[Peer];
    Info.Progress = -1;
    Info.Accept = -1;
}

// Progress runs from 0 (joined) through 1 (has the map URL) to 2 (spawned).
void UTravelServer::CallbackNegoSuccessEvent(TransportPeer* Peer, CNego& Nego, void*)
{
    TravelInfo& Info = Infos[Peer];
    switch (Nego.Type)
    {
    case TRAVEL_NEGO_JOIN:
        Info.Progress = 0;
        // Accept must change before the call below, which asks CallbackIsNegoAuthorized and would
        // otherwise refuse to arm the type.
        Info.Accept = TRAVEL_NEGO_PRE_TRAVEL;
        ReceiveNegociation(LastNow, Peer, TRAVEL_NEGO_PRE_TRAVEL, static_cast<const char*>(nullptr), 0);
        break;
    case TRAVEL_NEGO_PRE_TRAVEL:
        Info.Progress = 1;
        Info.Accept = TRAVEL_NEGO_POST_TRAVEL;
        // The post-travel time-out runs from here, not from the client's first challenge: armed at
        // 100.0, it expires at 120.0.
        ReceiveNegociation(LastNow, Peer, TRAVEL_NEGO_POST_TRAVEL, static_cast<const char*>(nullptr), 0);
        break;
    case TRAVEL_NEGO_POST_TRAVEL:
        Info.Progress = 2;
        // Nothing is armed here; the client's next pre-travel challenge arms the chain itself.
        Info.Accept = TRAVEL_NEGO_PRE_TRAVEL;
        break;
    default: break;
    }
}

// Accept is left alone on purpose: ReceiveNegociation aborts an old negotiation just after
// authorizing the new type, which must stay allowed.
void UTravelServer::CallbackNegoAbortedEvent(TransportPeer*, CNego&)
{
}

void UTravelServer::CallbackQueryNotify(uint32_t, uint16_t, const NetPacket*)
{
    const std::string Url = plat::ToUtf8(*TravelURL);
    // The length includes the terminating zero, so a four-letter map name is sent as 5 bytes. The
    // options are not part of the reply.
    NetPacket* Reply = NetPacket::Create(Url.c_str(), uint32_t(Url.size() + 1), 0);
    if (Reply)
        TransportHost::ReplyToSender(Host, Reply);
}

bool UTravelServer::CallbackIsNegoAuthorized(TransportPeer* Peer, uint8_t Type)
{
    auto It = Infos.find(Peer);
    // A peer without a record is refused, and looking it up does not create one.
    return It != Infos.end() && It->second.Accept == int32_t(Type);
}

void UTravelServer::CallbackPeerCreatedNotify(TransportPeer* Peer)
{
    Infos.try_emplace(Peer);
}

void UTravelServer::CallbackConnectedEvent(TransportPeer* Peer)
{
    TravelInfo& Info = Infos[Peer];
    Info.Progress = -1;
    Info.Accept = TRAVEL_NEGO_JOIN;
}

const TravelInfo* UTravelServer::FindTravelInfo(TransportPeer* Peer) const
{
    auto It = Infos.find(Peer);
    return It == Infos.end() ? nullptr : &It->second;
}
