#pragma once
// Bunches: the bit streams that channels exchange inside a connection's
// packets. An out bunch is a writer with its header fields; an in bunch a
// reader with the header it arrived with. Reliable out bunches are kept
// (copied) on their channel until their packet is acknowledged; reliable in
// bunches that arrive ahead of their turn wait (copied) on their channel.
//
// Header on the wire (bit order of core/BitStream.h):
//   1 IsAck = 0, 1 bControl, [1 bOpen, 1 bClose when bControl], 1 bReliable,
//   1 bRelevant, 1 bPartial, 11 ChIndex (bound 2047), ActorId (bound
//   0xFFFFFFFF), [10 ChSequence (bound 1024) when bReliable], [1 ChType
//   (bound 2) when bReliable or bOpen], 13 data bits (bound 8120), data.
//
// Names and object references inside a bunch's data go through the package
// map of the bunch's connection: a name as its network index, an object as
// the map's reference form. A bunch without a connection (or whose
// connection has no map) moves neither.

#include "core/BitStream.h"

#include <cstdint>

class UChannel;
class UNetConnection;
class UPackageMapLevel;

inline constexpr int32_t NetMaxPacketBytes = 1015;
inline constexpr int32_t NetMaxPacketBits = NetMaxPacketBytes * 8; // 8120
inline constexpr int32_t NetPacketOverhead = 32;
inline constexpr int32_t NetMaxChannels = 2047;
inline constexpr int32_t NetMaxPacketId = 16384;
inline constexpr int32_t NetMaxChSequence = 1024;
inline constexpr int32_t NetChannelTypes = 2;
inline constexpr int32_t NetMaxBunchHeaderBits = 96;
inline constexpr int32_t NetMaxBunchBits = NetMaxPacketBits - 113; // 8007
// Queued reliable bunches a channel may hold (one more for its closing bunch).
inline constexpr int32_t NetReliableBuffer = 127;
// Reliable bunches that may wait for their turn on a channel; an honest
// sender never has more outstanding, so a peer that exceeds it is broken.
inline constexpr int32_t NetMaxInRec = NetReliableBuffer + 1;
// The longest text a received bunch may carry (characters with the zero).
inline constexpr int32_t NetMaxBunchString = 10000;

// Channel types.
inline constexpr int32_t CHTYPE_None = 0;
inline constexpr int32_t CHTYPE_Actor = 1;

// The signed difference of two sequence values that wrap at Max (a power of two).
inline int32_t NetSequenceDelta(int32_t A, int32_t B, int32_t Max)
{
    const int32_t Half = Max / 2;
    return ((A - B + Half) & (Max - 1)) - Half;
}

struct FOutBunch : public FBitStreamWriter
{
    // An empty bunch (the reusable bunch of a sender).
    FOutBunch();
    // A bunch for the channel; its error flag is set at once when the
    // channel's reliable queue is full (127 queued, 128 for a closing bunch).
    FOutBunch(UChannel* InChannel, bool InClose);
    FOutBunch(const FOutBunch& Other) = default;
    FOutBunch& operator=(const FOutBunch& Other) = default;

    // Empties the data and resets the flags for a new update on the channel.
    void Reset(UChannel* InChannel, bool InClose, bool InReliable, bool InPartial, uint32_t InActorId);

    FSerializer& TransferName(FName& Name) override;
    FSerializer& TransferObjectRef(UObject*& Object) override;

    FOutBunch* Next = nullptr;
    UChannel* Channel = nullptr;
    double Time = 0.0;
    int32_t ChIndex = 0;
    int32_t ChType = 0;
    int32_t ChSequence = 0;
    int32_t PacketId = 0;
    uint8_t bOpen = 0;
    uint8_t bClose = 0;
    uint8_t bReliable = 0;
    uint8_t bPartial = 0;
    uint8_t bReceivedAck = 0;
    uint32_t ActorId = 0;
};

// Copies the header fields and the data bits (reusing To's buffer).
void CopyOutBunch(FOutBunch& To, const FOutBunch& From);

// The package map of a connection (null without one).
UPackageMapLevel* ConnectionPackageMap(UNetConnection* Connection);

struct FInBunch : public FBitStreamReader
{
    explicit FInBunch(UNetConnection* InConnection = nullptr);
    FInBunch(const FInBunch& Other) = default;
    FInBunch& operator=(const FInBunch& Other) = default;

    FSerializer& TransferName(FName& Name) override;
    FSerializer& TransferObjectRef(UObject*& Object) override;

    FInBunch* Next = nullptr;
    UNetConnection* Connection = nullptr;
    int32_t ChIndex = 0;
    int32_t ChType = 0;
    int32_t ChSequence = 0;
    int32_t PacketId = 0;
    uint8_t bOpen = 0;
    uint8_t bClose = 0;
    uint8_t bReliable = 0;
    uint8_t bRelevant = 1;
    uint8_t bPartial = 0;
    uint32_t ActorId = 0;
};
