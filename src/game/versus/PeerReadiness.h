#pragma once
// The readiness probes of a versus game's peers: while the players' mother
// drone transitions play before a round, each joined peer has a probe in the
// network thread's heartbeat table whose state is 1 until the peer answers
// and then the value the peer reports (5 while it is still busy). The round
// waits while any probe waits; a peer without a probe counts as ready.

#include <cstdint>

class NetPeer;
class NetPlayerSlotTable;

// The heartbeat kind of the probes.
inline constexpr int32_t PeerReadinessKind = 2;

// The process's peer list and heartbeat table; false (and nulls) when the
// peer manager or its table does not exist.
bool FindPeerProbeTable(NetPlayerSlotTable*& Table, const NetPeer*& Peers);

// Peers without an address are skipped by all three.
void CreatePeerReadinessProbes(NetPlayerSlotTable& Table, const NetPeer* Peers);
// Whether a probe of a peer still waits (state 1 or 5).
bool IsAnyPeerWaiting(NetPlayerSlotTable& Table, const NetPeer* Peers);
void FreePeerReadinessProbes(NetPlayerSlotTable& Table, const NetPeer* Peers);
