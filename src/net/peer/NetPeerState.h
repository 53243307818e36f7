#pragma once
// The roles and states of a net peer. The travel negotiations set peer states
// too, so these live apart from the peer record.

#include <cstdint>

enum ENetPeerRole : uint32_t
{
    NET_PEER_ROLE_NONE = 0,     // released record
    NET_PEER_ROLE_INCOMING = 1, // the remote contacted this machine
    NET_PEER_ROLE_SERVER = 2,   // the server this machine joins
    NET_PEER_ROLE_DIRECT = 3,   // opened by the online layer; reported, not greeted
    NET_PEER_ROLE_CLIENT = 4,   // a client of the game this machine hosts
    NET_PEER_ROLE_MEMBER = 5,   // another member of the session
};

enum ENetPeerState : uint32_t
{
    NET_PEER_STATE_FREE = 0,
    NET_PEER_STATE_KIT_CONNECTING = 1,
    NET_PEER_STATE_KIT_ACCEPTED = 2,
    NET_PEER_STATE_TRANSPORT_CONNECTING = 3,
    NET_PEER_STATE_DIRECT_CONNECTED = 4,
    NET_PEER_STATE_CONNECTED = 5,
    NET_PEER_STATE_IN_SESSION = 6,
    NET_PEER_STATE_TRAVEL_LOADING = 7,
    NET_PEER_STATE_TRAVEL_CONNECTING = 8,
    NET_PEER_STATE_TRAVEL_BINDING = 9,
    NET_PEER_STATE_LOST = 10,
    NET_PEER_STATE_JOINED = 11,
    NET_PEER_STATE_CLOSING = 12,
};
