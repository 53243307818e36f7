// Peer records and their pool.

#include "net/peer/NetPeer.h"

#include "net/NetworkThread.h"
#include "net/peer/ControlChannelHandler.h"
#include "net/peer/NetEvents.h"
#include "net/peer/NetPeerManager.h"
#include "net/peer/TravelChannelHandler.h"

// Keeps the state, channel handlers and list membership of the peer records. A state change is
// passed on to the manager's timer list, and old handlers go to the manager, so one that is still
// running outlives the clearing of its own peer. The pool threads its records through their single
// Next pointer, so a record is on the free list or the active list, not on both.
void NetPeer::SetState(uint32_t NewState)
{
    State = NewState;
    if (Manager)
        Manager->GetTimers().OnStateChanged(this);
}

void NetPeer::SetConnection(const bdReference<bdConnection>& NewConnection)
{
    KitConnection = NewConnection;
}

void NetPeer::Clear()
{
    if (Manager)
        Manager->PostEvent(NET_EVENT_PEER_CLEARED, new NetPeerReference(this));
    Role = NET_PEER_ROLE_NONE;
    SetState(NET_PEER_STATE_FREE);
    for (NetPeerChannelHandler*& Handler : Handlers)
        Handler = nullptr;
    // A handler may be the caller (a control message that ends its sender):
    // the manager frees them after the frame.
    if (Manager)
    {
        Manager->RetireHandler(std::move(TravelHandler));
        Manager->RetireHandler(std::move(ControlHandler));
        Manager->RetireHandler(std::move(NullHandler));
    }
    // With a manager the moves above have already emptied these pointers; the resets destroy the
    // handlers of a peer that has none.
    TravelHandler.reset();
    ControlHandler.reset();
    NullHandler.reset();
}

void NetPeer::SetupHandlers()
{
    if (Manager)
    {
        Manager->RetireHandler(std::move(TravelHandler));
        Manager->RetireHandler(std::move(ControlHandler));
        Manager->RetireHandler(std::move(NullHandler));
    }
    // Assigning over a handler would destroy it at once, perhaps while it runs, so the old ones
    // are retired first.
    TravelHandler = std::make_unique<TravelChannelHandler>();
    TravelFlag = 0;
    NullHandler = std::make_unique<NullChannelHandler>();
    ControlHandler = std::make_unique<ControlChannelHandler>();
    Handlers[0] = Handlers[1] = Handlers[2] = TravelHandler.get();
    Handlers[3] = ControlHandler.get();
    Handlers[4] = NullHandler.get();
}

void NetPeer::SendVoiceData(const uint8_t* Data, uint32_t Length)
{
    if (!Transport || !Manager || !Manager->GetThread())
        return;
    Manager->GetThread()->SendVoiceDatagram(NetPeerSocketAddress(Address, Port), Data, Length);
}

// ---------------------------------------------------------------------------

NetPeerPool::NetPeerPool(NetPeerManager* Manager)
{
    for (uint32_t Index = 0; Index < Capacity; ++Index)
    {
        Records[Index].Manager = Manager;
        // Record 63 gets null and ends the free list.
        Records[Index].Next = Index + 1 < Capacity ? &Records[Index + 1] : nullptr;
    }
    FreeHead = &Records[0];
}

NetPeer* NetPeerPool::Take()
{
    NetPeer* Peer = FreeHead;
    if (!Peer)
        return nullptr;
    FreeHead = Peer->Next;
    Peer->Next = ActiveHead;
    ActiveHead = Peer;
    ++ActiveCount;
    return Peer;
}

void NetPeerPool::ReleasePeer(NetPeer* Peer)
{
    // Link points at the pointer that leads to the record, so unlinking the head needs no case of
    // its own.
    for (NetPeer** Link = &ActiveHead; *Link; Link = &(*Link)->Next)
        if (*Link == Peer)
        {
            *Link = Peer->Next;
            Peer->Next = FreeHead;
            FreeHead = Peer;
            --ActiveCount;
            return;
        }
}

bool NetPeerPool::Owns(const NetPeer* Peer) const
{
    return Peer >= Records && Peer < Records + Capacity;
}
