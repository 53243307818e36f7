#pragma once
// Placeholders for the online kit's protocols that are not built yet. The
// socket router and the network object reach them through the classes
// below; nothing here does more than log and refuse.
//
//   placeholder                              replaced by
//   bdDTLSAssociation::create                the secure peer association and
//     (an association that drops every         its packet formats
//     datagram with a log line and never
//     connects)
//   bdNATTravClient                          NAT traversal through introducers
//   bdQoSProbe                               QoS probes and the bandwidth bucket
//   bdStartAddressDiscovery                  UPnP, discovery-server lookups, NAT
//                                            type and public address discovery
//
// Each protocol's own work deletes its placeholder here and gives the
// router the real object.

#include "online_service/bdCore/bdContainers.h"
#include "online_service/bdCore/bdReference.h"
#include "online_service/bdSocket/bdAddr.h"
#include "online_service/bdSocket/bdCommonAddr.h"
#include "online_service/bdSocket/bdPacketInterceptor.h"

#include <cstdint>

class bdSocket;

// Receives the results of NAT traversal (the socket router).
class bdNATTravListener
{
public:
    virtual void onNATAddrDiscovery(bdReference<bdCommonAddr> CommonAddr, const bdAddr& Address) = 0;
    virtual void onNATAddrDiscoveryFailed(bdReference<bdCommonAddr> CommonAddr) = 0;
    virtual ~bdNATTravListener() = default;
};

// Placeholder: takes no datagram and refuses every traversal request.
class bdNATTravClient final : public bdPacketInterceptor
{
public:
    bdNATTravClient(bdSocket* Socket, const bdArray<bdAddr>& Introducers);
    bool accept(bdSocket* Socket, bdAddr Source, const uint8_t* Datagram, uint32_t Size) override;
    // Starts traversal towards a peer; false: refused.
    bool connect(bdReference<bdCommonAddr> CommonAddr, bdNATTravListener* Listener, bool Throttled);
    void pump();
};

// Placeholder: takes no datagram and probes nothing.
class bdQoSProbe final : public bdPacketInterceptor
{
public:
    explicit bdQoSProbe(bdSocket* Socket);
    bool accept(bdSocket* Socket, bdAddr Source, const uint8_t* Datagram, uint32_t Size) override;
    void pump();
};

// Placeholder of the discovery the network object runs before it is ready:
// false (logged) so the start ends with discovery failed.
bool bdStartAddressDiscovery();
