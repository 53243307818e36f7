// Payloads of the peer layer's events.

#include "net/peer/NetEvents.h"

#include "net/transport/TransportHost.h"

void SetNoneName(char16_t (&Name)[NetPeerNameLength])
{
    static constexpr char16_t None[] = u"None";
    for (uint32_t Index = 0; Index < NetPeerNameLength; ++Index)
        Name[Index] = Index < 4 ? None[Index] : u'\0';
}

NetPacket* NetPacketHolder::TakePacket()
{
    NetPacket* Taken = Packet;
    Packet = nullptr;
    return Taken;
}

NetPacketHolder::~NetPacketHolder()
{
    if (Packet)
        NetPacket::Destroy(Packet);
}

NetPeerInfo::NetPeerInfo()
{
    SetNoneName(Name);
}

NetPeerInfo::~NetPeerInfo()
{
    delete[] Data;
}

NetPeerSlotTable::NetPeerSlotTable()
{
    for (NetPeerSlotEntry& Entry : Entries)
        SetNoneName(Entry.Name);
}

void PostNetEvent(GameEventHub* Hub, int32_t Code, FEventPayload* Payload)
{
    // The reference takes the payload even when nobody listens, so an
    // unheard record is released here.
    const EventPayloadRef Reference(Payload);
    if (Hub)
        Hub->Broadcast(NetEventChannel, Code, Reference);
    else
        PostGameEvent(NetEventChannel, Code, Reference);
}
