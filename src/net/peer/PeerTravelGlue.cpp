// The travel handler and the travel objects' glue.

#include "net/peer/PeerTravelGlue.h"

#include "net/peer/NetPeerManager.h"
#include "net/peer/TravelChannelHandler.h"

bool HasTravelServer(const NetPeerManager&)
{
    return false;
}

void TravelServerAddClient(NetPeerManager&, NetPeer*)
{
}

void ReleaseTravelPeer(NetPeerManager&, NetPeer*)
{
}

void DestroyTravelObjects(NetPeerManager&)
{
}

int32_t TravelChannelHandler::Receive(NetPeer&, uint8_t, const uint8_t*, uint32_t, UEngine*)
{
    return 1;
}

int32_t TravelChannelHandler::Tick(NetPeer&, UEngine*)
{
    return 1;
}
