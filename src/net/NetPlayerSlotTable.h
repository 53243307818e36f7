#pragma once
// The player heartbeat table: per remote player address up to four small
// heartbeat entries that exchange request and reply control messages on a
// schedule of their own, independent of the game connection. The game modes
// and the engine create, free and read entries; the network thread answers
// requests, takes replies and sends due requests in its control pass.
//
// Control message (the first part of a type 2 framed datagram):
//   byte 0: 2 (datagram type), byte 1: 0 request / 1 reply, byte 2: kind
//   0..3, byte 3: the value (replies of kinds 0 and 2 only).
//
// Everything runs under the table's lock; a caller that keeps an entry
// pointer reads it outside the lock.

#include "platform/win32/Sync.h"

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <vector>

inline constexpr uint8_t NET_DATAGRAM_CONTROL = 2;
inline constexpr int32_t HeartbeatKindCount = 4;

struct HeartbeatEntry
{
    int32_t Kind = 0;
    double LastSent = 0.0;   // performance-counter seconds
    double LastReply = -1.0; // -1 until the first reply
    // Kinds 0 and 2: 1 at creation, then the value of the last reply, 2 once expired.
    int32_t RemoteState = 1;
};

// The timing of the entries (seconds).
struct HeartbeatSettings
{
    float A = 2.0f; // kind 0 request interval
    float B = 5.0f; // kind 1 silence before expiry
    float C = 0.3f; // kind 1 request interval
    float D = 3.0f; // kind 2 silence before expiry
    float E = 1.0f; // kind 2 request interval
};

// Sends one control message to an address (the network thread's queue).
class FControlSender
{
public:
    virtual bool SendControl(const sockaddr_in& To, const uint8_t* Message, uint32_t Length) = 0;

protected:
    ~FControlSender() = default;
};

class NetPlayerSlotTable
{
public:
    NetPlayerSlotTable() = default;
    ~NetPlayerSlotTable();
    NetPlayerSlotTable(const NetPlayerSlotTable&) = delete;
    NetPlayerSlotTable& operator=(const NetPlayerSlotTable&) = delete;

    // An address with port 0 or address 0 is ignored by all of these.
    void AddAddress(const sockaddr_in& Address);
    void RemoveAddress(const sockaddr_in& Address);
    // The entry of that kind, created (with its slot) when missing.
    HeartbeatEntry* UseEntry(const sockaddr_in& Address, int32_t Kind);
    void FreeEntry(const sockaddr_in& Address, int32_t Kind);
    HeartbeatEntry* FindEntry(const sockaddr_in& Address, int32_t Kind);
    bool HasSlot(const sockaddr_in& Address);

    // Control pass: one received control message (the first part of a type 2
    // datagram, type byte included), then the schedule of every entry.
    void HandleMessage(const sockaddr_in& From, const uint8_t* Message, uint32_t Length, FControlSender& Sender);
    void Tick(double Now, FControlSender& Sender);

    plat::CriticalSection& GetLock() { return SlotLock; }

    HeartbeatSettings Settings;
    // Engine status bytes reported in replies of kinds 0 and 2.
    std::atomic<uint8_t> ReadyFlag{1};
    std::atomic<uint8_t> GameFlag{1};

private:
    struct Slot
    {
        sockaddr_in Address{};
        HeartbeatEntry* Entries[HeartbeatKindCount] = {};
    };
    Slot* FindSlot(const sockaddr_in& Address);
    static bool Usable(const sockaddr_in& Address);
    static void DestroyEntries(Slot& Record);

    plat::CriticalSection SlotLock;
    std::vector<Slot> Slots;
};

// Performance-counter seconds (the table's clock).
double HeartbeatNow();
