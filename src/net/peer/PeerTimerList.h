#pragma once
// The peer timer list: every peer of the pool has a deadline that follows
// its state; peers whose deadline passed are reported (events 13 and 14)
// and dropped, and joined or loading peers that fell silent are dropped.
// It also holds the networking's time-out configuration. Times are seconds
// of the performance counter (HeartbeatNow), so a test clock moves them.
//
// The "INIT CONN" resend schedule (three sends, 20 seconds apart) is the net
// driver's own (FNetDriver::PendingInit); the interval and count here are
// the values it is configured with.

#include <cstddef>
#include <cstdint>
#include <vector>

class NetPeer;
class NetPeerManager;
class NetPlayerSlotTable;
struct HeartbeatSettings;

struct PeerTimerConfig
{
    float NoDeadline = -1.0f;
    float HandshakeTimeout = 15.0f; // states 1 and 3
    float ShortTimeout = 5.0f;      // states 2, 4 and 5
    float SessionTimeout = 20.0f;   // state 6
    float LongTimeout = 120.0f;     // states 7 and 12
    float ConnectTimeout = 60.0f;   // state 8
    float BindTimeout = 60.0f;      // state 9 (3 retries of 20 seconds)
    float RetryInterval = 20.0f;
    float ServiceTimeoutFactor = 92.0f; // the transport's time-out limit factor
    float HeartbeatA = 2.0f;
    float HeartbeatB = 5.0f;
    float HeartbeatC = 0.3f;
    float SilenceLimit = 5.0f; // joined and loading peers
    float OnlineValue = 5.0f;  // read by the online layer's network start
    float HeartbeatD = 3.0f;
    float HeartbeatE = 1.0f;
    int32_t RetryCount = 3;

    // The heartbeat table's timing from this configuration.
    void ApplyTo(HeartbeatSettings& Settings) const;
};

class PeerTimerList
{
public:
    struct Item
    {
        NetPeer* Peer = nullptr;
        uint32_t LastSeenState = 13; // no state yet
        double Stamp = 0.0;
        double Deadline = 0.0;
    };

    explicit PeerTimerList(NetPeerManager& InManager) : Manager(InManager) {}

    void AddPeer(NetPeer* Peer);
    void RemovePeer(NetPeer* Peer);
    // Expires due peers, then brings the peer's item up to date.
    void OnStateChanged(NetPeer* Peer);
    // Reports and drops every peer whose deadline passed.
    void ProcessExpiredPeerTimers();
    // Drops joined (11) and loading (7) peers silent for longer than the
    // silence limit; a reply of the peer's kind 1 heartbeat entry counts as
    // hearing from it.
    void CheckSilentPeers(NetPlayerSlotTable* Slots);

    const Item* FindItem(const NetPeer* Peer) const;
    size_t GetItemCount() const { return Items.size(); }

    PeerTimerConfig Config;

private:
    void ProcessPeerTimerState(Item& Entry, double Now);

    NetPeerManager& Manager;
    std::vector<Item> Items;
    // Set while expired peers are being dropped: the state changes that
    // dropping makes only update their items.
    bool Expiring = false;
};
