// The peer manager: its transport host, the creation and release of peers,
// the frame's transport events and the look-ups.

#include "net/peer/NetPeerManager.h"

#include "core/LogOutput.h"
#include "engine/EngineGlobals.h"
#include "engine/EngineSubsystems.h"
#include "net/NetConnection.h"
#include "net/NetDriver.h"
#include "net/NetPlayerSlotTable.h"
#include "net/NetworkThread.h"
#include "net/SocketErrors.h"
#include "net/peer/NetEvents.h"
#include "net/peer/PeerTravelGlue.h"
#include "net/transport/TransportHost.h"
#include "online_service/bdCore/bdCrypto.h"
#include "online_service/bdSocket/bdAddressMap.h"

#include <arpa/inet.h>

#include <algorithm>

namespace
{
// Ties the packet transport and the online kit's connections to peer records, from connecting to
// release. Starting a transport creates the host and then the pool; until then the look-ups find
// nothing and no peer can be created. Tick drains the host's events, which may mark a peer lost,
// and then walks the active peers, runs their handlers and releases the lost ones whose waiting
// time is over. Game connections are matched to peers by session keys or address, and ReportedLost
// keeps a loss from being posted twice.
constexpr uint32_t PeerChannelCount = NetPeerChannelCount;
constexpr uint32_t PeerBandwidth = 65536;

bool KitConnectionAddress(const bdReference<bdConnection>& Connection, uint32_t& Address, uint16_t& Port)
{
    // On false the two outputs are left untouched, so callers must test the result before using
    // them.
    if (!Connection)
        return false;
    const bdReference<bdAddrHandle> Handle = Connection->getAddrHandle();
    if (!Handle)
        return false;
    Address = Handle->m_realAddr.getAddress().getNetworkOrder();
    Port = Handle->m_realAddr.getPort();
    return true;
}
} // namespace

sockaddr_in NetPeerSocketAddress(uint32_t Address, uint16_t Port)
{
    // Address is already in network order and is copied as it is; only the port is swapped. Port
    // 7777 (0x1E61) is stored as the bytes 1E 61 on any processor.
    sockaddr_in Result{};
    Result.sin_family = AF_INET;
    Result.sin_addr.s_addr = Address;
    Result.sin_port = htons(Port);
    return Result;
}

NetPeerManager::NetPeerManager()
{
    // The id that kit connections opened by this machine are filed under:
    // fresh for every manager, from the system's random source.
    uint8_t Bytes[bdSecurityID::Size];
    if (bdRandom::fill(Bytes, sizeof(Bytes)))
        SecurityID = bdSecurityID(Bytes);
    else
        FLogOutput::WriteLine(GLogOutput, u"PeerManager: the system's random source failed; default security id");
    Timers = std::make_unique<PeerTimerList>(*this);
}

NetPeerManager::~NetPeerManager()
{
    // Peers hold raw pointers to the host's transport peers, so the pool is destroyed before the
    // host and no record outlives what it points at.
    DestroyTravelObjects(*this);
    Timers.reset();
    if (Pool)
        for (NetPeer* Peer = Pool->GetActiveHead(); Peer; Peer = Peer->Next)
            Peer->KitConnection.release();
    Pool.reset();
    RetiredHandlers.clear();
    if (Host)
    {
        TransportHost::Destroy(Host);
        Host = nullptr;
    }
}

bool NetPeerManager::StartTransport(NetworkThread* InThread)
{
    // A manager has one host for its lifetime once started; a second start fails and leaves the
    // running one alone.
    if (Host || !InThread)
        return false;
    Thread = InThread;
    Slots = &Thread->GetSlots();
    Timers->Config.ApplyTo(Slots->Settings);
    TransportCallbacks Callbacks;
    Callbacks.Hooks = Thread->GetTransportHooks();
    if (TransportInitialize(1, &Callbacks) != 0)
        return false;
    // The LAN socket listens on every interface: a socket bound to one
    // address hears no broadcasts here.
    const TransportAddress Address{htonl(INADDR_ANY), LanQueryPort};
    Host = TransportHost::Create(&Address, NetPeerPool::Capacity, PeerBandwidth, PeerBandwidth, true, true, 1);
    if (Host && Host->Socket == winsock::INVALID_SOCKET)
    {
        // Another game on this machine has the port: this one still asks
        // and hears replies, from a port of its own, but answers no queries.
        const TransportAddress Any{htonl(INADDR_ANY), 0};
        Host->Socket = TransportSocketCreate(&Any, true);
        FLogOutput::WriteFormatted(GLogOutput, u"PeerManager: UDP port %i is taken; LAN queries are not answered",
                                   int(LanQueryPort));
    }
    return FinishTransport();
}

bool NetPeerManager::StartOwnTransport(const TransportAddress& Address)
{
    if (Host)
        return false;
    if (TransportInitialize(1, nullptr) != 0)
        return false;
    Host = TransportHost::Create(&Address, NetPeerPool::Capacity, PeerBandwidth, PeerBandwidth, true, false, 0);
    // This path sets neither Thread nor Slots. RegisterHeartbeat and ReleasePeer skip their slot
    // work while Slots is null.
    if (Host)
        Host->SetHooks(TransportHooks{});
    return FinishTransport();
}

bool NetPeerManager::FinishTransport()
{
    if (!Host)
    {
        FLogOutput::WriteLine(GLogOutput, u"PeerManager: the packet transport could not start");
        return false;
    }
    // The pool is created only after the host exists, which is why the walks over active peers
    // test Pool first.
    Pool = std::make_unique<NetPeerPool>(this);
    ApplyConnectLimits();
    return true;
}

void NetPeerManager::ApplyConnectLimits()
{
    if (!Host)
        return;
    Host->HalfOpenPerAddress = HalfOpenPerAddress;
    // A share that rounds to no slot still leaves one.
    const size_t Share = Host->PeerCount * (HalfOpenShare > 100 ? 100 : HalfOpenShare) / 100;
    Host->HalfOpenLimit = HalfOpenShare == 0 ? 0 : uint32_t(Share == 0 ? 1 : Share);
}

void NetPeerManager::ReportRefusedConnects()
{
    // A flood ends after this long without a refused connect.
    constexpr double QuietSeconds = 10.0;
    if (!Host)
        return;
    const double Now = HeartbeatNow();
    // The host's counter is a running total, so the difference is what was refused since the last
    // call.
    const uint32_t Refused = Host->RefusedConnects - RefusedConnectsSeen;
    RefusedConnectsSeen = Host->RefusedConnects;
    if (Refused != 0)
    {
        // One line is written when a flood starts and one when it ends, however many connects are
        // refused between. With 5 refused at second 0 and 3 more at second 4, the first line comes
        // at 0 and the second at 14, reporting 8; the count then returns to 0 and the next refusal
        // starts a new flood.
        if (FloodRefused == 0)
            FLogOutput::WriteFormatted(
                GLogOutput,
                u"PeerManager: refusing connects from %s: too many half-open connections (at most %i per address, "
                u"%i in all)",
                *FormatIpAddress(Host->LastRefusedAddress.Host, Host->LastRefusedAddress.Port),
                int32_t(Host->HalfOpenPerAddress), int32_t(Host->HalfOpenLimit));
        FloodRefused += Refused;
        FloodLastRefusal = Now;
    }
    else if (FloodRefused != 0 && Now - FloodLastRefusal >= QuietSeconds)
    {
        FLogOutput::WriteFormatted(GLogOutput, u"PeerManager: the flood of connects is over; %i refused",
                                   int32_t(FloodRefused));
        FloodRefused = 0;
    }
}

void NetPeerManager::SetKitConnectionFactory(FNetKitConnectionFactory Factory, void* Context)
{
    KitFactory = Factory;
    KitFactoryContext = Context;
}

bdReference<bdConnection> NetPeerManager::MakeKitConnection(const bdReference<bdCommonAddr>& Address)
{
    // Without a factory the result is an empty reference, which AddConnectionPeer turns into a
    // null peer.
    if (!KitFactory)
        return bdReference<bdConnection>();
    return KitFactory(Address, SecurityID, KitFactoryContext);
}

UNetDriver* NetPeerManager::GetNetDriver() const
{
    // A driver set on this manager takes precedence over the global one; the result can still be
    // null, and callers test it.
    return NetDriver ? NetDriver : GNetDriver;
}

void NetPeerManager::PostEvent(int32_t Code, FEventPayload* Payload)
{
    // The event takes ownership of the payload, so callers pass a fresh object and must not delete
    // it.
    PostNetEvent(EventHub, Code, Payload);
}

void NetPeerManager::RetireHandler(std::unique_ptr<NetPeerChannelHandler> Handler)
{
    // The handler lives on until Tick or TickTimers empties the list, so a handler that ends its
    // own peer can still return through its own code.
    if (Handler)
        RetiredHandlers.push_back(std::move(Handler));
}

// ---------------------------------------------------------------------------
// Creating peers.

NetPeer* NetPeerManager::TakePeer()
{
    NetPeer* Peer = Pool ? Pool->Take() : nullptr;
    if (!Peer)
        return nullptr;
    // Records are reused, so what the last peer left behind is wiped here. The handlers are not
    // set up; whoever takes a peer calls SetupHandlers.
    Peer->Transport = nullptr;
    Peer->GameConnection = nullptr;
    Peer->Role = NET_PEER_ROLE_NONE;
    // Written directly rather than through SetState, because the peer joins the timer list only at
    // AddPeer below.
    Peer->State = NET_PEER_STATE_FREE;
    Peer->Address = 0;
    Peer->Port = 0;
    Peer->Key1 = Peer->Key2 = 0;
    Peer->LastHeard = -1.0;
    Peer->ReleaseAfter = 0.0;
    Peer->SessionSlotValue = 0;
    Peer->KitConnection.release();
    Timers->AddPeer(Peer);
    return Peer;
}

NetPeer* NetPeerManager::ReuseKnownPeer(NetPeer* Known)
{
    // The server being joined again goes back in session; anyone else is
    // reported, and no second connection is opened.
    if (Known->Role == NET_PEER_ROLE_SERVER)
        Known->SetState(NET_PEER_STATE_IN_SESSION);
    else
        PostEvent(NET_EVENT_PEER_EXISTS, new NetPeerReference(Known));
    return Known;
}

NetPeer* NetPeerManager::ConnectToAddress(const sockaddr_in& Address, uint32_t Role, uint32_t Tag1, uint32_t Tag2)
{
    if (!Host)
        return nullptr;
    // For a known address the Role and tags passed in are ignored; the existing peer keeps its own
    // role.
    if (NetPeer* Known = FindPeerByAddress(Address))
        return ReuseKnownPeer(Known);
    // Take the record first, so a full pool opens no transport connection
    // that nothing would own.
    NetPeer* Peer = TakePeer();
    if (!Peer)
        return nullptr;
    const TransportAddress To{Address.sin_addr.s_addr, ntohs(Address.sin_port)};
    TransportPeer* Transport = Host->Connect(To, PeerChannelCount, Tag1, Tag2);
    // Connect can give null. The peer is returned all the same, with no transport and with Address
    // and Port 0, so a non-null result does not prove that a connection was opened.
    if (Transport)
    {
        Peer->Address = Transport->Address.Host;
        Peer->Port = Transport->Address.Port;
    }
    Peer->Transport = Transport;
    Peer->Role = Role;
    Peer->SetState(NET_PEER_STATE_TRANSPORT_CONNECTING);
    Peer->SetupHandlers();
    return Peer;
}

NetPeer* NetPeerManager::AddConnectionPeer(const bdReference<bdConnection>& Connection, uint32_t Role)
{
    if (!Connection)
        return nullptr;
    if (NetPeer* Known = FindPeerByConnection(Connection))
        return ReuseKnownPeer(Known);
    NetPeer* Peer = TakePeer();
    if (!Peer)
        return nullptr;
    Peer->SetupHandlers();
    // The reference and the state are set before connect() is called, so that a report about this
    // connection, even one made during the call, finds the peer through FindPeerByConnection.
    Peer->SetConnection(Connection);
    Peer->Role = Role;
    Peer->SetState(NET_PEER_STATE_KIT_CONNECTING);
    Connection->connect();
    return Peer;
}

void NetPeerManager::OnKitConnectionOpened(const bdReference<bdConnection>& Connection)
{
    if (!Connection)
        return;
    if (NetPeer* Peer = FindPeerByConnection(Connection))
    {
        uint32_t Address = 0;
        uint16_t Port = 0;
        TransportPeer* Transport = nullptr;
        // A transport is opened only if the peer has none yet and the kit connection knows its
        // address. The state moves on in either case, which also restarts the peer's time-out.
        if (Host && !Peer->Transport && KitConnectionAddress(Connection, Address, Port))
            Transport = Host->Connect(TransportAddress{Address, Port}, PeerChannelCount, 0, 0);
        if (Transport)
        {
            Peer->Address = Transport->Address.Host;
            Peer->Port = Transport->Address.Port;
            Peer->Transport = Transport;
        }
        Peer->SetState(NET_PEER_STATE_TRANSPORT_CONNECTING);
        return;
    }
    // No peer holds this connection, so the other side opened it. No transport is opened from
    // here: the peer waits in KIT_ACCEPTED until OnTransportConnect recognises its address.
    NetPeer* Peer = TakePeer();
    if (!Peer)
        return;
    Peer->Role = NET_PEER_ROLE_INCOMING;
    Peer->Address = 0;
    Peer->SetConnection(Connection);
    Peer->SetState(NET_PEER_STATE_KIT_ACCEPTED);
    Peer->SetupHandlers();
}

void NetPeerManager::OnKitConnectionLost(const bdReference<bdConnection>& Connection)
{
    // The peer is only marked; the walk in Tick releases it, so this can be called while the
    // active list is being walked.
    if (NetPeer* Peer = FindPeerByConnection(Connection))
        Peer->SetState(NET_PEER_STATE_LOST);
}

void NetPeerManager::RegisterHeartbeat(NetPeer* Peer)
{
    if (!Slots || !Peer)
        return;
    // Address and Port must be set before this call, and must stay as they are until ReleasePeer,
    // which removes the slot address by the same pair.
    const sockaddr_in Address = NetPeerSocketAddress(Peer->Address, Peer->Port);
    Slots->AddAddress(Address);
    Slots->UseEntry(Address, 1);
}

void NetPeerManager::OnTransportConnect(TransportPeer* Transport)
{
    if (!Transport)
        return;
    // Three cases follow: a transport that already belongs to a peer, one from the address of a
    // known peer, and one from a stranger.
    if (NetPeer* Peer = FindPeerByTransport(Transport))
    {
        Peer->Address = Transport->Address.Host;
        Peer->Port = Transport->Address.Port;
        RegisterHeartbeat(Peer);
        // A direct peer ends its set-up here: it gets its own state and event, and no hello is
        // sent.
        if (Peer->Role == NET_PEER_ROLE_DIRECT)
        {
            Peer->SetState(NET_PEER_STATE_DIRECT_CONNECTED);
            PostEvent(NET_EVENT_DIRECT_CONNECTED, new NetPeerReference(Peer));
            return;
        }
        Peer->SetState(NET_PEER_STATE_CONNECTED);
        // The hello is sent only for a transport that a peer already held, normally one opened
        // from here; the two cases below send nothing and leave the first message to the other
        // side.
        if (AutoAccept)
            Peer->SendControlMessage(0);
        else
            PostEvent(NET_EVENT_TRANSPORT_CONNECTED, new NetPeerReference(Peer));
        return;
    }
    const sockaddr_in From = NetPeerSocketAddress(Transport->Address.Host, Transport->Address.Port);
    if (NetPeer* Known = FindPeerByAddress(From))
    {
        // Only a peer waiting in KIT_ACCEPTED may adopt the new transport. In any other state this
        // is a second connection from the same address, and it is refused so that the existing
        // peer is not disturbed.
        if (Known->State != NET_PEER_STATE_KIT_ACCEPTED)
        {
            Transport->Disconnect();
            return;
        }
        Known->Transport = Transport;
        Known->Address = Transport->Address.Host;
        Known->Port = Transport->Address.Port;
        RegisterHeartbeat(Known);
        Known->SetState(NET_PEER_STATE_CONNECTED);
        return;
    }
    NetPeer* Peer = TakePeer();
    // With all 64 records in use the newcomer is disconnected, since no peer could receive its
    // packets.
    if (!Peer)
    {
        Transport->Disconnect();
        return;
    }
    Peer->Transport = Transport;
    Peer->Address = Transport->Address.Host;
    Peer->Port = Transport->Address.Port;
    RegisterHeartbeat(Peer);
    Peer->Role = NET_PEER_ROLE_INCOMING;
    Peer->SetState(NET_PEER_STATE_CONNECTED);
    Peer->SetupHandlers();
}

// ---------------------------------------------------------------------------
// The frame.

void NetPeerManager::Tick(UEngine* Engine)
{
    TransportEvent Event;
    // The time-out of 0 makes this a poll: the loop handles what has already arrived and ends as
    // soon as Service reports no further event.
    while (Host && Host->Service(&Event, 0, false, uint32_t(Timers->Config.ServiceTimeoutFactor)) > 0)
    {
        switch (Event.Type)
        {
        case TRANSPORT_EVENT_CONNECT: OnTransportConnect(Event.Peer); break;
        case TRANSPORT_EVENT_DISCONNECT:
            if (NetPeer* Peer = FindPeerByTransport(Event.Peer))
            {
                // The slot is free again and may take a new connection before
                // this peer is released: the peer lets go of it now, and the
                // travel server forgets what it knew of it (its release later
                // has no slot to name).
                TravelServerRemovePeer(*this, Peer);
                Peer->Transport = nullptr;
                Peer->SetState(NET_PEER_STATE_LOST);
            }
            break;
        case TRANSPORT_EVENT_RECEIVE:
        {
            NetPeer* Peer = FindPeerByTransport(Event.Peer);
            // The channel is checked because it indexes Handlers: 0 to 4 are valid. Packets on
            // other channels or from unknown transports are dropped, and do not count as a sign of
            // life.
            if (Peer && Event.ChannelID < NetPeerChannelCount && Event.Packet)
            {
                Peer->LastHeard = HeartbeatNow();
                if (NetPeerChannelHandler* Handler = Peer->Handlers[Event.ChannelID])
                    Handler->Receive(*Peer, Event.ChannelID, Event.Packet->Data(), Event.Packet->DataLength, Engine);
            }
            // The packet is destroyed whether or not a handler saw it, so a handler must copy any
            // bytes it wants to keep after Receive returns.
            if (Event.Packet)
                NetPacket::Destroy(Event.Packet);
            break;
        }
        case TRANSPORT_EVENT_QUERY:
            if (LanHosting)
                OnLanQuery(Event);
            else
                OnLanReply(Event);
            break;
        case TRANSPORT_EVENT_QUERY_REPLY:
            // A hosting machine has no use for replies and frees the packet itself.
            if (LanHosting)
            {
                if (Event.Packet)
                    NetPacket::Destroy(Event.Packet);
            }
            else
                OnLanReply(Event);
            break;
        default: break;
        }
        Event.Clear();
    }

    ReportRefusedConnects();
    // Negotiations that ran out of time end their peers, which the walk
    // below then releases.
    CheckTravelTimeouts(*this);
    for (NetPeer* Peer = Pool ? Pool->GetActiveHead() : nullptr; Peer;)
    {
        // Read before anything can release the peer: a released record's Next leads into the free
        // list, and the walk would go on there.
        NetPeer* Next = Peer->Next;
        if (Peer->TravelHandler)
            Peer->TravelHandler->Tick(*Peer, Engine);
        if (Peer->ControlHandler)
            Peer->ControlHandler->Tick(*Peer, Engine);
        if (Peer->NullHandler)
            Peer->NullHandler->Tick(*Peer, Engine);
        // A ReleaseAfter of 0 releases the peer in this frame. With 105.0 and a clock at 104.9 it
        // stays, and its handlers keep ticking, until a frame at 105.0 or later.
        if (Peer->State == NET_PEER_STATE_LOST && (Peer->ReleaseAfter <= 0.0 || HeartbeatNow() >= Peer->ReleaseAfter))
        {
            // Has to come before NotifyPeerLost, whose release clears the peer's role and state.
            NoteLostServerPeer(*this, Peer);
            NotifyPeerLost(Peer);
        }
        Peer = Next;
    }
    RejoinBrokenOffTravel(*this);
    // No handler called by this frame is still running, so the retired ones can be destroyed.
    RetiredHandlers.clear();
}

void NetPeerManager::TickTimers()
{
    Timers->ProcessExpiredPeerTimers();
    Timers->CheckSilentPeers(Slots);
    // This also destroys retired handlers, so TickTimers must not be called from inside a handler.
    RetiredHandlers.clear();
}

// ---------------------------------------------------------------------------
// Losing and releasing peers.

namespace
{
bool HasKeys(UNetConnection* Connection, uint32_t Key1, uint32_t Key2)
{
    const FNetConnection* Net = FNetConnection::Of(Connection);
    return Net && Net->Key1 == Key1 && Net->Key2 == Key2;
}
} // namespace

void NetPeerManager::CloseGameConnection(UNetConnection* Connection, bool IsServerConnection)
{
    // A loss can be noticed by peer, by address or at tear-down. The list lets the first of them
    // post the event; later calls only set the state to closed again.
    if (std::find(ReportedLost.begin(), ReportedLost.end(), Connection) == ReportedLost.end())
    {
        PostEvent(IsServerConnection ? NET_EVENT_SERVER_CONNECTION_LOST : NET_EVENT_CLIENT_CONNECTION_LOST,
                  new NetConnectionReference(Connection));
        ReportedLost.push_back(Connection);
    }
    Connection->State = USOCK_Closed;
}

void NetPeerManager::NotifyPeerLost(NetPeer* Peer)
{
    if (!Peer)
        return;
    // A peer that never got session keys has no game connection: keys of 0
    // match nothing.
    UNetDriver* Driver = GetNetDriver();
    if (Driver && (Peer->Key1 || Peer->Key2))
    {
        if (Driver->ServerConnection && HasKeys(Driver->ServerConnection, Peer->Key1, Peer->Key2))
            CloseGameConnection(Driver->ServerConnection, true);
        else
            for (int32_t Index = 0; Index < Driver->ClientConnections.Num(); ++Index)
                if (UNetConnection* Client = Driver->ClientConnections[Index];
                    Client && HasKeys(Client, Peer->Key1, Peer->Key2))
                {
                    CloseGameConnection(Client, false);
                    break;
                }
    }
    // Clear sets the role to NONE, so this test keeps a peer that was already released from being
    // released a second time.
    if (Peer->Role != NET_PEER_ROLE_NONE)
        ReleasePeer(Peer);
}

void NetPeerManager::NotifyConnectionClosed(UNetConnection* Connection)
{
    if (!Connection)
        return;
    // The connection is being torn down: reported now unless it was
    // reported lost before, and forgotten either way.
    const auto Reported = std::find(ReportedLost.begin(), ReportedLost.end(), Connection);
    const bool AlreadyReported = Reported != ReportedLost.end();
    if (AlreadyReported)
        ReportedLost.erase(Reported);
    UNetDriver* Driver = GetNetDriver();
    if (!AlreadyReported && Driver)
    {
        if (Driver->ServerConnection == Connection)
            CloseGameConnection(Connection, true);
        else
            for (int32_t Index = 0; Index < Driver->ClientConnections.Num(); ++Index)
                if (Driver->ClientConnections[Index] == Connection)
                {
                    CloseGameConnection(Connection, false);
                    break;
                }
    }
    // CloseGameConnection may just have put the connection back on the list. It is removed again
    // because the pointer is about to go stale, and a later connection at the same address would
    // pass for already reported.
    ReportedLost.erase(std::remove(ReportedLost.begin(), ReportedLost.end(), Connection), ReportedLost.end());
    const FNetConnection* Net = FNetConnection::Of(Connection);
    // Connections closed for a map change leave their peers travelling.
    if (!Net || (!Net->Key1 && !Net->Key2) || KeepPeersOnClose)
        return;
    NetPeer* Peer = FindPeerByKeys(Net->Key1, Net->Key2);
    if (Peer && Peer->Role != NET_PEER_ROLE_NONE)
        ReleasePeer(Peer);
}

void NetPeerManager::NotifyConnectionLost(const sockaddr_in& Address)
{
    if (UNetDriver* Driver = GetNetDriver())
    {
        // Connections that are already closed do not match, so a repeated report for one address
        // does not close them again.
        auto Matches = [&](UNetConnection* Connection)
        {
            const FNetConnection* Net = FNetConnection::Of(Connection);
            return Net && Connection->State != USOCK_Closed && SameAddress(Net->RemoteAddr, Address);
        };
        if (Driver->ServerConnection && Matches(Driver->ServerConnection))
            CloseGameConnection(Driver->ServerConnection, true);
        else
            for (int32_t Index = 0; Index < Driver->ClientConnections.Num(); ++Index)
                if (UNetConnection* Client = Driver->ClientConnections[Index]; Client && Matches(Client))
                {
                    CloseGameConnection(Client, false);
                    break;
                }
    }
    for (NetPeer* Peer = Pool ? Pool->GetActiveHead() : nullptr; Peer; Peer = Peer->Next)
        if (Peer->Transport && Peer->Transport->Address.Host == Address.sin_addr.s_addr &&
            Peer->Transport->Address.Port == ntohs(Address.sin_port))
        {
            if (Peer->Role != NET_PEER_ROLE_NONE)
                ReleasePeer(Peer);
            // The walk must stop here, because the release may have moved the peer to the free
            // list and Next no longer follows the active one.
            return;
        }
}

void NetPeerManager::TellClientsPlayerLeft(const NetPeer* Gone)
{
    int32_t Told = 0;
    // Pool is not tested because ReleasePeer has done so before calling. Only joined clients with
    // a connected transport are told, and the leaving peer is left out.
    for (NetPeer* Other = Pool->GetActiveHead(); Other; Other = Other->Next)
        if (Other != Gone && Other->Role == NET_PEER_ROLE_CLIENT && Other->State == NET_PEER_STATE_JOINED &&
            Other->Transport && Other->Transport->State == TRANSPORT_PEER_STATE_CONNECTED)
        {
            Other->SendStatusCode(NetStatusPlayerLeft);
            ++Told;
        }
    FLogOutput::WriteFormatted(GLogOutput, u"PeerManager: the client at %s is gone; %i other clients told",
                               *FormatIpAddress(Gone->Address, Gone->Port), Told);
}

void NetPeerManager::ReleasePeer(NetPeer* Peer)
{
    if (!Peer || !Pool || !Pool->Owns(Peer))
        return;
    // A player of the hosted game leaves: the others hear of it.
    if (TravelServer && Peer->Role == NET_PEER_ROLE_CLIENT && Peer->State == NET_PEER_STATE_JOINED)
        TellClientsPlayerLeft(Peer);
    ReleaseTravelPeer(*this, Peer);
    // Clear changes the state and so calls into the timer list; the peer is taken off that list
    // only afterwards.
    Peer->Clear();
    Timers->RemovePeer(Peer);
    // Address and Port outlive the transport pointer, so the slot entry is removed even when a
    // disconnect event has already set Transport to null. Both being 0 means that no address was
    // ever recorded.
    if (Slots && (Peer->Address || Peer->Port))
        Slots->RemoveAddress(NetPeerSocketAddress(Peer->Address, Peer->Port));
    if (Peer->Transport)
    {
        // What was queued for the peer (a refusal telling it why) leaves
        // before the disconnect, which drops whatever is still queued.
        if (Host && Peer->Transport->State == TRANSPORT_PEER_STATE_CONNECTED)
            Host->Flush();
        Peer->Transport->Disconnect();
    }
    if (Peer->KitConnection)
    {
        Peer->KitConnection->close();
        Peer->KitConnection.release();
    }
    if (Peer->Transport)
    {
        Peer->Transport->Reset(true);
        // The host may give this transport slot to a new connection; a pointer left here would
        // make FindPeerByTransport return the old peer for it.
        Peer->Transport = nullptr;
    }
    Peer->GameConnection = nullptr;
    // With auto-accept off the cleared record stays on the active list with role NONE, which
    // callers test before releasing.
    if (AutoAccept)
        Pool->ReleasePeer(Peer);
}

void NetPeerManager::Shutdown(bool KeepPeers)
{
    if (!Pool)
        return;
    if (!KeepPeers)
        DropAllPeers();
    // Done after the peers are dropped, because ReleasePeer reads TravelServer and calls
    // ReleaseTravelPeer.
    DestroyTravelObjects(*this);
    for (NetPeer* Peer = Pool->GetActiveHead(); Peer && Peer->State != NET_PEER_STATE_LOST; Peer = Peer->Next)
    {
        Peer->Role = NET_PEER_ROLE_MEMBER;
        Peer->SetState(NET_PEER_STATE_CLOSING);
    }
}

// ---------------------------------------------------------------------------
// Look-ups.

NetPeer* NetPeerManager::FindPeerByAddress(const sockaddr_in& Address) const
{
    const uint16_t Port = ntohs(Address.sin_port);
    for (NetPeer* Peer = Pool ? Pool->GetActiveHead() : nullptr; Peer; Peer = Peer->Next)
    {
        // A peer with a transport is compared by the transport's address alone. The kit
        // connection's address counts only while there is no transport, which is how an incoming
        // transport finds the peer waiting in KIT_ACCEPTED.
        if (Peer->Transport)
        {
            if (Peer->Transport->Address.Host == Address.sin_addr.s_addr && Peer->Transport->Address.Port == Port)
                return Peer;
            continue;
        }
        uint32_t KitAddress = 0;
        uint16_t KitPort = 0;
        if (KitConnectionAddress(Peer->KitConnection, KitAddress, KitPort) && KitAddress == Address.sin_addr.s_addr &&
            KitPort == Port)
            return Peer;
    }
    return nullptr;
}

NetPeer* NetPeerManager::FindPeerByKeys(uint32_t Key1, uint32_t Key2) const
{
    // Keys of 0 and 0 would match the first peer that has not received any, so callers must rule
    // that pair out first, as NotifyConnectionClosed does.
    for (NetPeer* Peer = Pool ? Pool->GetActiveHead() : nullptr; Peer; Peer = Peer->Next)
        if (Peer->Key1 == Key1 && Peer->Key2 == Key2)
            return Peer;
    return nullptr;
}

NetPeer* NetPeerManager::FindPeerByConnection(const bdReference<bdConnection>& Connection) const
{
    if (!Connection)
        return nullptr;
    for (NetPeer* Peer = Pool ? Pool->GetActiveHead() : nullptr; Peer; Peer = Peer->Next)
        if (Peer->KitConnection.get() == Connection.get())
            return Peer;
    return nullptr;
}

NetPeer* NetPeerManager::FindPeerByTransport(const TransportPeer* Transport) const
{
    // Without this test null would match the first peer that has no transport, such as one whose
    // connection has just dropped.
    if (!Transport)
        return nullptr;
    for (NetPeer* Peer = Pool ? Pool->GetActiveHead() : nullptr; Peer; Peer = Peer->Next)
        if (Peer->Transport == Transport)
            return Peer;
    return nullptr;
}
