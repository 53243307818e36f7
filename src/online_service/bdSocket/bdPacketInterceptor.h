#pragma once
// Receivers that the socket router offers the datagrams that belong to no
// secure association: NAT traversal, QoS probes, and protocols that share
// the socket, such as the game's own datagrams.

#include "online_service/bdSocket/bdAddr.h"

#include <cstdint>

class bdSocket;

class bdPacketInterceptor
{
public:
    virtual ~bdPacketInterceptor() = default;
    // True when the interceptor consumed the datagram.
    virtual bool accept(bdSocket* Socket, bdAddr Source, const uint8_t* Datagram, uint32_t Size) = 0;

    // A protocol whose datagrams do not begin with a kit packet type (the
    // game's) says so here. The router then offers it the datagrams of the
    // peers it owns before the other interceptors, and the datagrams whose
    // first byte is 8 or less but that are no secure-association packet.
    virtual bool sharesSocket() const { return false; }
    // The peers this protocol talks to (only asked of one that shares the socket).
    virtual bool ownsPeer(const bdAddr&) { return false; }
};
