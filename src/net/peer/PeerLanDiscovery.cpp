// LAN discovery: the query this machine broadcasts, and the queries and
// replies the transport host receives.

#include "net/peer/NetEvents.h"
#include "net/peer/NetPeerManager.h"
#include "net/transport/TransportHost.h"

#include <cstring>

// The payload is kept whole or not at all: null data or a length above NetLanPayloadCapacity sets
// the length to 0, and BroadcastLanQuery then sends nothing.
void NetPeerManager::SetLanQueryPayload(const uint8_t* Data, uint32_t Length)
{
    LanPayloadLength = Data && Length <= NetLanPayloadCapacity ? Length : 0;
    if (LanPayloadLength)
        std::memcpy(LanPayload, Data, LanPayloadLength);
}

void NetPeerManager::BroadcastLanQuery()
{
    // Cleared ahead of the checks, so a call that ends up sending nothing clears it too.
    LanHosting = 0;
    if (!Host || LanPayloadLength == 0)
        return;
    NetPacket* Packet = NetPacket::Create(LanPayload, LanPayloadLength, NET_PACKET_FLAG_RELIABLE);
    if (Packet)
        TransportHost::BroadcastQuery(Host, LanQueryPort, Packet);
}

void NetPeerManager::OnLanQuery(TransportEvent& Event)
{
    NetPacket* Packet = Event.Packet;
    // Emptying the event leaves the packet in this method's hands: a short one is destroyed below,
    // a longer one goes into the NetLanQuery.
    Event.Packet = nullptr;
    // The four bytes of the game's own query carry nothing to answer.
    if (!Packet || Packet->DataLength <= 4)
    {
        if (Packet)
            NetPacket::Destroy(Packet);
        return;
    }
    // The listener reads the packet's bytes in place, so it runs before the packet is passed on.
    if (LanListener)
        LanListener->OnLanQuery(Event.Address.Host, Event.Address.Port, Packet->Data(), Packet->DataLength);
    PostEvent(NET_EVENT_LAN_QUERY, new NetLanQuery(Event.Address.Host, Event.Address.Port, Packet));
}

void NetPeerManager::OnLanReply(TransportEvent& Event)
{
    NetPacket* Packet = Event.Packet;
    Event.Packet = nullptr;
    // A reply without a packet is still reported, with null data and length 0.
    if (LanListener)
        LanListener->OnLanReply(Event.Address.Host, Event.Address.Port, Packet ? Packet->Data() : nullptr,
                                Packet ? Packet->DataLength : 0);
    PostEvent(NET_EVENT_LAN_REPLY, new NetPacketPayload(Packet, Event.Address.Host, Event.Address.Port));
}
