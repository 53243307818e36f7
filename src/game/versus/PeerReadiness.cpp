/*
 * Keeps a heartbeat entry per addressed peer so that a round can be held back until the peers have
 * reported. A caller fetches the table and peer list, creates the probes, polls for waiting ones
 * and finally frees them. Entries are found again by address and kind, so nothing is stored here
 * between the calls.
 */
#include "game/versus/PeerReadiness.h"

#include "net/NetPlayerSlotTable.h"
#include "net/peer/NetPeer.h"
#include "net/peer/NetPeerManager.h"
#include "net/peer/PeerManagerServices.h"

namespace
{
constexpr int32_t ProbeWaiting = 1;
constexpr int32_t ProbeBusy = 5;

template <class FVisit>
void ForEachAddressedPeer(const NetPeer* Peers, FVisit&& Visit)
{
    for (const NetPeer* Peer = Peers; Peer; Peer = Peer->Next)
        if (Peer->Address != 0 && Peer->Port != 0)
            Visit(NetPeerSocketAddress(Peer->Address, Peer->Port));
}
} // namespace

bool FindPeerProbeTable(NetPlayerSlotTable*& Table, const NetPeer*& Peers)
{
    NetPeerManager* Manager = GetPeerManager();
    Table = Manager ? Manager->GetSlotTable() : nullptr;
    // A table without a pool still counts as success; the null list then simply has no peers to
    // visit.
    Peers = Table && Manager->GetPool() ? Manager->GetPool()->GetActiveHead() : nullptr;
    return Table != nullptr;
}

void CreatePeerReadinessProbes(NetPlayerSlotTable& Table, const NetPeer* Peers)
{
    ForEachAddressedPeer(Peers, [&](const sockaddr_in& Address) { Table.UseEntry(Address, PeerReadinessKind); });
}

bool IsAnyPeerWaiting(NetPlayerSlotTable& Table, const NetPeer* Peers)
{
    bool bWaiting = false;
    // The network thread writes the states under the table's lock.
    plat::ScopeLock Lock(Table.GetLock());
    ForEachAddressedPeer(
        Peers,
        [&](const sockaddr_in& Address)
        {
            const HeartbeatEntry* Probe = Table.FindEntry(Address, PeerReadinessKind);
            // One waiting probe is enough, and later peers cannot clear the result.
            bWaiting = bWaiting || (Probe && (Probe->RemoteState == ProbeWaiting || Probe->RemoteState == ProbeBusy));
        });
    return bWaiting;
}

void FreePeerReadinessProbes(NetPlayerSlotTable& Table, const NetPeer* Peers)
{
    ForEachAddressedPeer(Peers, [&](const sockaddr_in& Address) { Table.FreeEntry(Address, PeerReadinessKind); });
}
