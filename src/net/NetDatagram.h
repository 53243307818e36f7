#pragma once
// The network thread's datagram records and their queues.
//
// Framed datagram (one UDP payload of the game's socket, little-endian):
//   0      2  n: length of the first part
//   2      n  first part; its first byte is the datagram type
//   2 + n  ..  trailing voice data, when the datagram is longer than 2 + n
// Types: 0 game packet (and the connectionless handshake), 1 packet
// transport, 2 heartbeat control message, 3 voice (n = 1, the voice data
// trails), 4 compound (messages of a 16-bit length and bytes that begin with
// their own type), 5 a record merged into another (never on the wire).

#include "platform/win32/Sync.h"

#include <netinet/in.h>

#include <cstdint>
#include <cstring>

inline constexpr uint32_t NET_FRAMED_DATAGRAM_MAXIMUM = 1024;
inline constexpr uint8_t NET_DATAGRAM_GAME = 0;
inline constexpr uint8_t NET_DATAGRAM_TRANSPORT = 1;
inline constexpr uint8_t NET_DATAGRAM_CONTROL_TYPE = 2;
inline constexpr uint8_t NET_DATAGRAM_VOICE = 3;
inline constexpr uint8_t NET_DATAGRAM_COMPOUND = 4;
inline constexpr uint8_t NET_DATAGRAM_MERGED = 5;

struct NetDatagram
{
    NetDatagram* Next = nullptr;
    // Valid bytes of the framed datagram, from the first-part length on.
    uint32_t Length = 0;
    sockaddr_in Address{};
    // Socket error attached on receipt (0 when none).
    int32_t Error = 0;
    uint8_t Framed[NET_FRAMED_DATAGRAM_MAXIMUM] = {};

    uint16_t FirstPartLength() const { return uint16_t(Framed[0] | Framed[1] << 8); }
    void SetFirstPartLength(uint16_t Value)
    {
        Framed[0] = uint8_t(Value);
        Framed[1] = uint8_t(Value >> 8);
    }
    uint8_t Type() const { return Framed[2]; }
    void SetType(uint8_t Value) { Framed[2] = Value; }
    const uint8_t* FirstPart() const { return Framed + 2; }
    bool HasData() const { return Length > 2 && FirstPartLength() > 0; }
};

// A FIFO of records with its own lock and count.
class FDatagramQueue
{
public:
    FDatagramQueue() = default;
    FDatagramQueue(const FDatagramQueue&) = delete;
    FDatagramQueue& operator=(const FDatagramQueue&) = delete;

    void PushBack(NetDatagram* Record);
    void PushFront(NetDatagram* Record);
    NetDatagram* PopFront();
    uint32_t GetCount();

    // For walks under the queue's lock.
    plat::CriticalSection Lock;
    NetDatagram* Head = nullptr;
    NetDatagram* Tail = nullptr;
    uint32_t Count = 0;

    // Unlocked forms, for callers holding Lock.
    void PushBackLocked(NetDatagram* Record);
    NetDatagram* PopFrontLocked();
    // Unlinks Record (whose predecessor is Previous, null for the head).
    void UnlinkLocked(NetDatagram* Previous, NetDatagram* Record);
};

inline bool SameNetAddress(const sockaddr_in& A, const sockaddr_in& B)
{
    return A.sin_addr.s_addr == B.sin_addr.s_addr && A.sin_port == B.sin_port;
}
