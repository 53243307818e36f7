// Peer deadlines, expiry and silence.

#include "net/peer/PeerTimerList.h"

#include "core/LogOutput.h"
#include "net/NetPlayerSlotTable.h"
#include "net/SocketErrors.h"
#include "net/peer/NetEvents.h"
#include "net/peer/NetPeer.h"
#include "net/peer/NetPeerManager.h"
#include "net/travel/TravelObjects.h"

#include <algorithm>

void PeerTimerConfig::ApplyTo(HeartbeatSettings& Settings) const
{
    Settings.A = HeartbeatA;
    Settings.B = HeartbeatB;
    Settings.C = HeartbeatC;
    Settings.D = HeartbeatD;
    Settings.E = HeartbeatE;
}

void PeerTimerList::AddPeer(NetPeer* Peer)
{
    // The deadline of 0 is not due, as expiry needs one above 0; the first ProcessPeerTimerState
    // sees a changed state and sets the real one.
    Items.push_back(Item{Peer, 13, 0.0, 0.0});
}

void PeerTimerList::RemovePeer(NetPeer* Peer)
{
    // Erasing shifts the later items, so references and indexes into Items don't survive this
    // call; the loops below allow for that. A peer that isn't listed is ignored.
    auto Found = std::find_if(Items.begin(), Items.end(), [Peer](const Item& Entry) { return Entry.Peer == Peer; });
    if (Found != Items.end())
        Items.erase(Found);
}

// The result points into Items and holds only until a peer is added or removed.
const PeerTimerList::Item* PeerTimerList::FindItem(const NetPeer* Peer) const
{
    for (const Item& Entry : Items)
        if (Entry.Peer == Peer)
            return &Entry;
    return nullptr;
}

void PeerTimerList::OnStateChanged(NetPeer* Peer)
{
    // This may release peers and remove items, so the search for this peer's item starts after it.
    // During an expiry pass it returns at once, and the loop below does the update.
    ProcessExpiredPeerTimers();
    for (Item& Entry : Items)
        if (Entry.Peer == Peer)
        {
            ProcessPeerTimerState(Entry, HeartbeatNow());
            return;
        }
}

void PeerTimerList::ProcessPeerTimerState(Item& Entry, double Now)
{
    const uint32_t State = Entry.Peer->State;
    // An unchanged state keeps its deadline, so repeated calls don't extend it. With the default
    // SessionTimeout of 20, a peer seen entering IN_SESSION at 100 is due at 120, even if checked
    // again at 110.
    if (State == Entry.LastSeenState)
        return;
    Entry.LastSeenState = State;
    Entry.Stamp = Now;
    switch (State)
    {
    case NET_PEER_STATE_FREE:
    case NET_PEER_STATE_LOST: Entry.Deadline = Config.NoDeadline; break;
    case NET_PEER_STATE_KIT_CONNECTING:
    case NET_PEER_STATE_TRANSPORT_CONNECTING: Entry.Deadline = Now + Config.HandshakeTimeout; break;
    case NET_PEER_STATE_KIT_ACCEPTED:
    case NET_PEER_STATE_DIRECT_CONNECTED:
    case NET_PEER_STATE_CONNECTED: Entry.Deadline = Now + Config.ShortTimeout; break;
    case NET_PEER_STATE_IN_SESSION: Entry.Deadline = Now + Config.SessionTimeout; break;
    case NET_PEER_STATE_TRAVEL_LOADING:
    case NET_PEER_STATE_CLOSING: Entry.Deadline = Now + Config.LongTimeout; break;
    case NET_PEER_STATE_TRAVEL_CONNECTING: Entry.Deadline = Now + Config.ConnectTimeout; break;
    case NET_PEER_STATE_TRAVEL_BINDING: Entry.Deadline = Now + Config.BindTimeout; break;
    case NET_PEER_STATE_JOINED:
        Entry.Deadline = Config.NoDeadline;
        // Silence is counted from the join; an older LastHeard could have CheckSilentPeers drop
        // the peer right after it joined.
        Entry.Peer->LastHeard = Now;
        break;
    // A state not named above keeps the deadline of the state before it.
    default: break;
    }
}

void PeerTimerList::ProcessExpiredPeerTimers()
{
    if (Expiring)
        return;
    Expiring = true;
    // One time serves the whole pass: a deadline set during it lies a time-out ahead of Now, so it
    // isn't due again and the rescanning ends.
    const double Now = HeartbeatNow();
    for (bool Found = true; Found;)
    {
        Found = false;
        for (Item& Entry : Items)
        {
            // Brought up to date first, so a peer that has just changed state is judged by its new
            // deadline and not the old one.
            ProcessPeerTimerState(Entry, Now);
            if (!(Entry.Deadline > 0.0 && Entry.Deadline <= Now))
                continue;
            NetPeer* Peer = Entry.Peer;
            const uint32_t State = Peer->State;
            // A peer in neither group, such as a client in CONNECTED or a peer in CLOSING, is
            // dropped without either time-out event.
            const bool BeforeSession = State == NET_PEER_STATE_TRANSPORT_CONNECTING ||
                                       State == NET_PEER_STATE_DIRECT_CONNECTED ||
                                       (State == NET_PEER_STATE_CONNECTED &&
                                        (Peer->Role == NET_PEER_ROLE_SERVER || Peer->Role == NET_PEER_ROLE_MEMBER));
            const bool InSession = State >= NET_PEER_STATE_IN_SESSION && State <= NET_PEER_STATE_TRAVEL_BINDING;
            if (BeforeSession)
                Manager.PostEvent(NET_EVENT_TIMEOUT_BEFORE_SESSION, nullptr);
            else if (InSession)
                Manager.PostEvent(NET_EVENT_TIMEOUT_IN_SESSION, nullptr);
            // A peer whose record stays listed (auto-accept off) must not
            // expire again: its item goes with the release, or here.
            Entry.Deadline = Config.NoDeadline;
            // The messages come before NotifyPeerLost, since that can release the peer they read
            // from.
            FLogOutput::WriteFormatted(GLogOutput, u"PeerManager: the peer at %s timed out in state %i; it is lost",
                                       *FormatIpAddress(Peer->Address, Peer->Port), int32_t(State));
            // A server that never answered the join: the player hears why.
            if (Peer->Role == NET_PEER_ROLE_SERVER && BeforeSession && Manager.GetTravelClient())
                FLogOutput::WriteFormatted(GLogOutput, u"Can't join '%s': %s", Manager.GetJoinedHost().c_str(),
                                           TravelRefusalText(TRAVEL_REFUSAL_TIMEOUT));
            Manager.NotifyPeerLost(Peer);
            // Entry may be gone once the peer is released, so the scan leaves the loop and starts
            // again from the front.
            Found = true;
            break;
        }
    }
    Expiring = false;
}

void PeerTimerList::CheckSilentPeers(NetPlayerSlotTable* Slots)
{
    const double Now = HeartbeatNow();
    for (size_t Index = 0; Index < Items.size();)
    {
        NetPeer* Peer = Items[Index].Peer;
        // Peers without a transport are left to their deadlines alone.
        if (!Peer->Transport)
        {
            ++Index;
            continue;
        }
        if (Slots)
            if (const HeartbeatEntry* Entry = Slots->FindEntry(NetPeerSocketAddress(Peer->Address, Peer->Port), 1))
                if (Entry->LastReply > Peer->LastHeard)
                    Peer->LastHeard = Entry->LastReply;
        // A joined peer has no deadline, so silence is what ends it here; a loading peer is held
        // to both LongTimeout and the silence limit.
        const bool Watched = Peer->State == NET_PEER_STATE_JOINED || Peer->State == NET_PEER_STATE_TRAVEL_LOADING;
        if (Watched && Now - Peer->LastHeard > Config.SilenceLimit)
        {
            FLogOutput::WriteFormatted(GLogOutput,
                                       u"PeerManager: no word from the peer at %s for %.1f seconds; it is lost",
                                       *FormatIpAddress(Peer->Address, Peer->Port), Now - Peer->LastHeard);
            // If the item at index 1 of three is removed, the third moves to index 1, so the index
            // must stay; if the count is unchanged, it must advance or the same peer would be
            // dropped again without end.
            const size_t Before = Items.size();
            Manager.NotifyPeerLost(Peer);
            // The release removed this item (or the peer stays): go on after it.
            if (Items.size() < Before)
                continue;
        }
        ++Index;
    }
}
