/*
 * Runs the staged dialogues for both ends of a connection: it builds the stage chains, feeds them
 * incoming text, and ends them on success, failure, time-out or disconnection. A CNego counts as
 * running while it owns a chain, so clearing it is what makes room for the next one. The client
 * sends the first challenge, while the server arms a chain and waits for that challenge. Outcomes
 * go to the virtual callbacks, which see the negotiation before it is cleared, and failed peers
 * are ended through the peer layer.
 */
#include "net/travel/TravelNegotiation.h"

#include "net/transport/TransportHost.h"

void CNego::Clear()
{
    HeadStage.reset();
    StartTime = 0.0f;
    Timeout = 0.0f;
    Type = TRAVEL_NEGO_NONE;
}

// ---------------------------------------------------------------------------
// CTraveller

CTraveller::CTraveller(TransportHost* InHost, FTravelPeerLayer* InPeers) : Host(InHost), Peers(InPeers)
{
}

CTraveller::~CTraveller() = default;

void CTraveller::CallbackDisconnectedEvent(TransportPeer*, CNego&)
{
}

void CTraveller::CallbackQueryNotify(uint32_t, uint16_t, const NetPacket*)
{
}

// Leaves Timeout untouched for an unknown type, so callers start it at 0 and check for a null
// chain.
std::unique_ptr<CStage> CTraveller::SetupCallback(uint8_t Type, float& Timeout)
{
    std::unique_ptr<CStage> Head;
    switch (Type)
    {
    case TRAVEL_NEGO_JOIN:
        Head = std::make_unique<UJoinStage1>(this);
        Head->SetNext(std::make_unique<UJoinStage2>(this));
        Timeout = 5.0f;
        break;
    case TRAVEL_NEGO_PRE_TRAVEL:
        Head = std::make_unique<UPreTravelStage1>(this);
        Timeout = 5.0f;
        break;
    case TRAVEL_NEGO_POST_TRAVEL:
        Head = std::make_unique<UPostTravelStage2>(this);
        Timeout = 20.0f;
        break;
    default: break;
    }
    return Head;
}

// Statuses from STAGE_STATUS_DONE upwards count as over, whatever the clock says. Otherwise the
// limit itself is already too late: a join started at 10.0 with 5.0 seconds expires at 15.0.
bool CTraveller::NegoExpired(const CNego& Nego, float Now)
{
    return CStage::GetSequenceStatus(Nego.HeadStage.get()) >= STAGE_STATUS_DONE || Now - Nego.StartTime >= Nego.Timeout;
}

void CTraveller::EndNegoStages(CNego& Nego)
{
    // Finished stages keep their status: if the first join stage is done, ending starts at the
    // second.
    CStage* Current = Nego.HeadStage.get();
    while (Current && Current->GetStatus() == STAGE_STATUS_DONE)
        Current = Current->GetNext();
    if (Current)
        CStage::SetSequenceStatus(Current, STAGE_STATUS_ENDED);
}

void CTraveller::LosePeer(TransportPeer* Peer)
{
    if (Peer && Peers)
        Peers->SetPeerState(Peer, NET_PEER_STATE_LOST);
}

// ---------------------------------------------------------------------------
// CTravelClient

CTravelClient::CTravelClient(TransportHost* InHost, FTravelPeerLayer* InPeers) : CTraveller(InHost, InPeers)
{
}

bool CTravelClient::StartNegociation(uint8_t Type, float Now)
{
    // "not connected" / "another nego already in progress"
    if (!ServerPeer || ServerPeer->State != TRANSPORT_PEER_STATE_CONNECTED || Nego.IsRunning())
        return false;
    float Timeout = 0.0f;
    std::unique_ptr<CStage> Head = SetupCallback(Type, Timeout);
    if (!Head)
        return false;
    // The chain moves into Nego before Restart, so it is owned there when its first challenge goes
    // out.
    Nego.HeadStage = std::move(Head);
    Nego.Type = Type;
    Nego.StartTime = Now;
    Nego.Timeout = Timeout;
    return CStage::Restart(Nego.HeadStage.get(), ServerPeer, Type);
}

void CTravelClient::ReceiveNegociation(const NetPacket* Message)
{
    if (Message)
        ReceiveNegociation(reinterpret_cast<const char*>(Message->Data()), Message->DataLength);
}

void CTravelClient::ReceiveNegociation(const char* Text, uint32_t Length)
{
    // Text that arrives when no stage is waiting for an answer is ignored and does not end the
    // connection.
    if (!Nego.IsRunning() || !CStage::GetHandler(Nego.HeadStage.get()))
        return;
    if (!CStage::HandleIncomingResponse(Nego.HeadStage.get(), ServerPeer, Nego.Type, Text, Length))
    {
        // Reported before disconnecting, because AttemptDisconnectFromServer raises the aborted
        // callback and clears the chain that holds the failed stage.
        CallbackStageFailed(Nego, StageMessageText(Text, Length));
        AttemptDisconnectFromServer();
        return;
    }
    if (Nego.IsRunning() && !CStage::GetHandler(Nego.HeadStage.get()) &&
        CStage::GetSequenceStatus(Nego.HeadStage.get()) == STAGE_STATUS_DONE)
    {
        CallbackNegoSuccessEvent(ServerPeer, Nego, nullptr);
        Nego.Clear();
    }
}

void CTravelClient::CheckTimeouts(float Now)
{
    if (!Nego.IsRunning() || !NegoExpired(Nego, Now))
        return;
    EndNegoStages(Nego);
    CallbackNegoTimeoutEvent(ServerPeer, Nego);
    // Cleared before disconnecting, so that the time-out is not followed by an aborted callback
    // for the same negotiation.
    Nego.Clear();
    AttemptDisconnectFromServer();
}

void CTravelClient::CallbackStageFailed(CNego&, std::string_view)
{
}

void CTravelClient::AttemptDisconnectFromServer()
{
    // Kept in a local, because DisconnectedFromServer resets ServerPeer and LosePeer still needs
    // the peer afterwards.
    TransportPeer* Peer = ServerPeer;
    if (!Peer)
        return;
    if (Peer->State & TRANSPORT_PEER_STATE_DISCONNECTED)
        DisconnectedFromServer(Peer);
    else if (Nego.IsRunning())
    {
        CallbackNegoAbortedEvent(Peer, Nego);
        Nego.Clear();
    }
    LosePeer(Peer);
}

void CTravelClient::DisconnectedFromServer(TransportPeer*)
{
    // The stored peer is used, not the argument. ServerPeer is already null when the callback
    // runs, so the peer is passed on from the local.
    TransportPeer* Peer = ServerPeer;
    ServerPeer = nullptr;
    if (Nego.IsRunning())
    {
        CallbackNegoAbortedEvent(Peer, Nego);
        Nego.Clear();
    }
}

// ---------------------------------------------------------------------------
// CTravelServer

CTravelServer::CTravelServer(TransportHost* InHost, FTravelPeerLayer* InPeers) : CTraveller(InHost, InPeers)
{
}

void CTravelServer::AddPeers()
{
    if (!Peers)
        return;
    std::vector<TransportPeer*> List;
    Peers->ListPeers(List);
    for (TransportPeer* Peer : List)
    {
        if (!Peer)
            continue;
        // An existing entry, even a running one, is left as it is, but the created callback runs
        // for it again on each call.
        Negociations.try_emplace(Peer);
        CallbackPeerCreatedNotify(Peer);
    }
}

void CTravelServer::Tick(TransportPeer* Peer)
{
    CNego& Nego = Negociations[Peer];
    if (Nego.IsRunning())
    {
        // A connecting peer already has a negotiation in progress: abort it.
        CallbackNegoAbortedEvent(Peer, Nego);
        Nego.Clear();
    }
    CallbackConnectedEvent(Peer);
}

// The entry stays in the map, emptied, so a peer that returns finds it again. A peer without an
// entry still gets its disconnected callback, with an empty negotiation.
void CTravelServer::RemovePeer(TransportPeer* Peer)
{
    auto It = Negociations.find(Peer);
    if (It == Negociations.end())
    {
        CNego None;
        CallbackDisconnectedEvent(Peer, None);
        return;
    }
    CallbackDisconnectedEvent(Peer, It->second);
    It->second.Clear();
}

// An unknown type is stored with a null chain; ReceiveNegociation then answers its text with
// EResult_Failure.
void CTravelServer::ArmNegociation(CNego& Nego, uint8_t Type, float Now)
{
    Nego.Clear();
    float Timeout = 0.0f;
    Nego.HeadStage = SetupCallback(Type, Timeout);
    Nego.Type = Type;
    Nego.StartTime = Now;
    Nego.Timeout = Timeout;
    if (Nego.HeadStage)
        CStage::SetSequenceStatus(Nego.HeadStage.get(), STAGE_STATUS_CURRENT);
}

// A null message becomes null text, which arms the type without handling a challenge.
int32_t CTravelServer::ReceiveNegociation(float Now, TransportPeer* Peer, uint8_t Type, const NetPacket* Message)
{
    return Message ? ReceiveNegociation(Now, Peer, Type, reinterpret_cast<const char*>(Message->Data()),
                                        Message->DataLength)
                   : ReceiveNegociation(Now, Peer, Type, nullptr, 0);
}

int32_t CTravelServer::ReceiveNegociation(float Now, TransportPeer* Peer, uint8_t Type, const char* Text,
                                          uint32_t Length)
{
    // Set before anything else, because a success callback may arm the next type with LastNow as
    // its start time.
    LastNow = Now;
    if (!CallbackIsNegoAuthorized(Peer, Type))
        return EResult_Failure;
    auto It = Negociations.find(Peer);
    if (It == Negociations.end())
        return EResult_Failure;
    CNego& Nego = It->second;
    // Text of the type already armed goes on with its chain; a new type replaces the old one,
    // which is aborted first if it was still running.
    if (Nego.Type != Type)
    {
        if (Nego.IsRunning())
            CallbackNegoAbortedEvent(Peer, Nego);
        ArmNegociation(Nego, Type, Now);
    }
    // Null text only arms the chain, which then waits for the client's challenge.
    if (!Text)
        return EResult_Success;
    if (!Nego.HeadStage)
        return EResult_Failure;
    const EResult Result = CStage::HandleIncomingChallenge(Nego.HeadStage.get(), Peer, Type, Text, Length);
    if (Result == EResult_Success)
    {
        if (!CStage::GetHandler(Nego.HeadStage.get()))
        {
            // Success may arm the peer's next type: it replaces this one.
            CNego Finished = std::move(Nego);
            // The move empties HeadStage but leaves Type behind. Without this reset, arming the
            // same type again would be skipped, and its text would meet a null chain.
            Nego.Clear();
            CallbackNegoSuccessEvent(Peer, Finished, nullptr);
        }
        return EResult_Success;
    }
    CallbackNegoAbortedEvent(Peer, Nego);
    Nego.Clear();
    LosePeer(Peer);
    return Result;
}

void CTravelServer::CheckTimeouts(float Now)
{
    LastNow = Now;
    // Peers are collected first, so that the callbacks and the peer layer are not called while the
    // map is being walked.
    std::vector<TransportPeer*> Expired;
    for (auto& [Peer, Nego] : Negociations)
    {
        if (!Nego.IsRunning())
            continue;
        if (IsWaitingForTravel(Nego))
            continue;
        if (NegoExpired(Nego, Now))
            Expired.push_back(Peer);
    }
    for (TransportPeer* Peer : Expired)
    {
        CNego& Nego = Negociations[Peer];
        EndNegoStages(Nego);
        CallbackNegoTimeoutEvent(Peer, Nego);
        Nego.Clear();
        LosePeer(Peer);
    }
}

void CTravelServer::AbortAll()
{
    std::vector<TransportPeer*> Running;
    for (auto& [Peer, Nego] : Negociations)
        if (Nego.IsRunning() && !IsWaitingForTravel(Nego))
            Running.push_back(Peer);
    for (TransportPeer* Peer : Running)
    {
        CNego& Nego = Negociations[Peer];
        CallbackNegoAbortedEvent(Peer, Nego);
        Nego.Clear();
        LosePeer(Peer);
    }
}

// Takes peers that are neither connected nor disconnected, such as those still connecting. The
// map's keys are dereferenced here, so each must still point to a live transport peer.
void CTravelServer::DropUnconnected()
{
    std::vector<TransportPeer*> Dropped;
    for (auto& [Peer, Nego] : Negociations)
        if (Peer->State != TRANSPORT_PEER_STATE_CONNECTED && !(Peer->State & TRANSPORT_PEER_STATE_DISCONNECTED))
            Dropped.push_back(Peer);
    for (TransportPeer* Peer : Dropped)
    {
        CallbackDisconnectedEvent(Peer, Negociations[Peer]);
        if (Peers)
            Peers->ReportPeerLost(Peer);
    }
}

bool CTravelServer::IsWaitingForTravel(const CNego& Nego)
{
    // ArmNegociation sets the chain to STAGE_STATUS_CURRENT, so this holds from arming until a
    // challenge changes that status.
    return Nego.Type == TRAVEL_NEGO_PRE_TRAVEL && Nego.HeadStage &&
           CStage::GetSequenceStatus(Nego.HeadStage.get()) == STAGE_STATUS_CURRENT;
}

// A non-null result does not mean that a negotiation runs, since entries outlive their chains; ask
// IsRunning.
const CNego* CTravelServer::FindNego(TransportPeer* Peer) const
{
    auto It = Negociations.find(Peer);
    return It == Negociations.end() ? nullptr : &It->second;
}
