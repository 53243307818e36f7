#pragma once
// The travel negotiation objects, for the peer layer. The travel headers
// declare the two peer states the negotiations set as constants of their
// own; here the peer's enumeration (NetPeer.h) holds those names, so the
// travel headers' copies are read under other names.

#define NET_PEER_STATE_TRAVEL_LOADING NET_PEER_STATE_TRAVEL_LOADING_SET_BY_TRAVEL
#define NET_PEER_STATE_LOST NET_PEER_STATE_LOST_SET_BY_TRAVEL
#include "net/travel/TravelObjects.h"
#undef NET_PEER_STATE_TRAVEL_LOADING
#undef NET_PEER_STATE_LOST

#include "net/peer/NetPeer.h"

static_assert(NET_PEER_STATE_TRAVEL_LOADING_SET_BY_TRAVEL == NET_PEER_STATE_TRAVEL_LOADING &&
                  NET_PEER_STATE_LOST_SET_BY_TRAVEL == NET_PEER_STATE_LOST,
              "the travel negotiations and the peers agree on the peer states");
