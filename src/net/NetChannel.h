#pragma once
// UChannel: one of up to 2,047 numbered streams of bunches inside a net
// connection. Reliable bunches are numbered (10-bit sequences), kept until
// their packet is acknowledged, resent when it is negatively acknowledged
// and delivered in order; unreliable ones are sent once. Consecutive bunches
// of one channel in one packet merge into one.
//
// Life: created (opened locally by a sender, or by the first accepted bunch
// of a receiver) -> OpenAcked once the packet of its opening bunch is
// acknowledged -> Closing after its closing bunch was sent -> destroyed when
// that bunch is acknowledged, when a closing bunch is received in order, or
// when a temporary channel is acknowledged. Only the connection destroys
// channels (UNetConnection's body, NetConnection.h).

#include "net/NetBunch.h"
#include "object/objects/Object.h"

#include <cstdint>

class UNetConnection;
class FNetConnection;

// Channel flags (UChannel::ChFlags).
inline constexpr uint16_t CHF_OpenTemporary = 0x1;
inline constexpr uint16_t CHF_OpenedLocally = 0x2;
inline constexpr uint16_t CHF_Broken = 0x4;
inline constexpr uint16_t CHF_TornOff = 0x8;
inline constexpr uint16_t CHF_OpenAcked = 0x10;
inline constexpr uint16_t CHF_Closing = 0x20;

class UChannel : public UObject
{
    MG_DECLARE_CLASS(UChannel, UObject, u"Channel")

public:
    UChannel() = default;
    ~UChannel() override;

    // Virtual operations after the object's, in slot order.
    virtual void Init(UNetConnection* InConnection, int32_t InChIndex, bool InOpenedLocally);
    // Sends a reliable closing bunch (not while closing, nor on a connection
    // that is not pending or open).
    virtual void Close();
    virtual void SetClosingFlag();
    // Resends the reliable bunches of that packet that are not acknowledged.
    virtual void ReceivedNak(int32_t NakPacketId);
    // The kind's handling of one in-order bunch.
    virtual void ReceivedBunch(FInBunch& Bunch);

    // Sends a bunch (merged with the last one of this channel when allowed);
    // the packet id it went in, or -1 when it was refused.
    int32_t SendBunch(FOutBunch* Bunch, bool Merge);
    // Takes a bunch that passed the connection's checks: in order, or held
    // in InRec until its turn. False when the channel was destroyed by it.
    bool ReceivedRawBunch(FInBunch& Bunch);
    // Drops acknowledged bunches from the head of OutRec; false when the
    // channel was destroyed by it.
    bool ReleaseAckedBunches();
    // Sends the relevance bit in an empty reliable bunch.
    void SendRelevanceBunch();
    // The bit the bunch header carries as bRelevant (1 but for actor channels).
    virtual uint8_t GetRelevantBit() const { return 1; }
    // The actor identifier every bunch header of the channel carries.
    virtual uint32_t GetActorId() const { return 0; }

    // The connection's network state.
    FNetConnection* Net() const;
    bool HasFlag(uint16_t Flag) const { return (ChFlags & Flag) != 0; }

    UNetConnection* Connection = nullptr;
    int32_t ChIndex = 0;
    int32_t OpenPacketId = -1;
    int32_t NumInRec = 0;
    int32_t NumOutRec = 0;
    int32_t ConnectionValue = 0;
    FInBunch* InRec = nullptr;
    FOutBunch* OutRec = nullptr;
    uint16_t ChType = 0;
    uint16_t ChFlags = 0;

protected:
    // Frees the queued bunches.
    void FreeQueues();
};

// The class of each channel type (type 0 has none, type 1 is the actor
// channel); a test may register a class of its own for a type.
using FChannelFactory = UChannel* (*)(UNetConnection* Connection);
FChannelFactory GetChannelFactory(int32_t Type);
void SetChannelFactory(int32_t Type, FChannelFactory Factory);
