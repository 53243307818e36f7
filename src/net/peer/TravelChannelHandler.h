#pragma once
// The travel handler of a peer (transport channels 0, 1 and 2): hands the
// negotiation messages to the travel server or client and runs the client's
// travel steps each frame.

#include "net/peer/NetPeer.h"

class TravelChannelHandler final : public NetPeerChannelHandler
{
public:
    int32_t Receive(NetPeer& Peer, uint8_t Channel, const uint8_t* Data, uint32_t Length, UEngine* Engine) override;
    int32_t Tick(NetPeer& Peer, UEngine* Engine) override;
};
