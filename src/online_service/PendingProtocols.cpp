// Placeholders of the online kit's protocols not built yet (see
// PendingProtocols.h for what replaces each).

#include "online_service/PendingProtocols.h"

#include "online_service/bdCore/bdLog.h"
#include "online_service/bdSocket/bdAddressMap.h"
#include "online_service/bdSocket/bdDTLSAssociation.h"
#include "online_service/bdSocket/bdSecurityKeyMap.h"

namespace
{

// Drops every datagram with a log line and never connects, so the router
// discards a responder made for it at once and keeps no state.
class bdPendingAssociation final : public bdDTLSAssociation
{
public:
    // The address is kept only to name the peer in the log; the handle is handed back by
    // getAddrHandle.
    bdPendingAssociation(const bdAddr& InAddress, const bdReference<bdAddrHandle>& InHandle)
        : Address(InAddress), Handle(InHandle)
    {
    }
    // Fails at once instead of waiting: the status moves from pending to lost before the return,
    // so a later getStatus agrees with the false given here.
    bool connect() override
    {
        char Text[bdAddr::TextSize];
        Address.toString(Text, sizeof(Text));
        bdLogInfo("bdSocket/dtls", "Secure associations are not available yet: no connection to %s.", Text);
        Status = BD_SOCKET_LOST;
        return false;
    }
    int32_t sendTo(const bdAddr&, const void*, uint32_t) override { return -1; }
    // Returns -1 whatever arrives and leaves the handle and the output buffer untouched, so a
    // caller must not read them afterwards.
    int32_t receiveFrom(const bdAddr& Source, const uint8_t*, uint32_t Length, bdReference<bdAddrHandle>&, uint8_t*,
                        uint32_t) override
    {
        char Text[bdAddr::TextSize];
        Source.toString(Text, sizeof(Text));
        bdLogInfo("bdSocket/dtls", "Secure associations are not available yet: dropped %u bytes from %s.", Length,
                  Text);
        return -1;
    }
    void pump() override {}
    bdSocketStatus getStatus() const override { return Status; }
    bdReference<bdAddrHandle> getAddrHandle() const override { return Handle; }
    bool hasPeerSecurityID(const bdSecurityID&) const override { return false; }

private:
    bdAddr Address;
    bdReference<bdAddrHandle> Handle;
    // Stays pending until connect is called; no method sets it back from lost.
    bdSocketStatus Status = BD_SOCKET_PENDING;
};

} // namespace

// The socket, key map and key are ignored. Nothing here keeps the new object, so its lifetime is
// in the hands of whoever receives it.
bdDTLSAssociation* bdDTLSAssociation::create(bdSocket*, bdSecurityKeyMap*, bdDHKey*, const bdAddr& Address,
                                             const bdReference<bdAddrHandle>& Handle)
{
    return new bdPendingAssociation(Address, Handle);
}

bdNATTravClient::bdNATTravClient(bdSocket*, const bdArray<bdAddr>&)
{
}

bool bdNATTravClient::accept(bdSocket*, bdAddr, const uint8_t*, uint32_t)
{
    return false;
}

// The listener is never called, not even its failure callback: the false result is the only sign
// of refusal, and a caller must not wait for an answer.
bool bdNATTravClient::connect(bdReference<bdCommonAddr>, bdNATTravListener*, bool)
{
    bdLogInfo("bdSocket/nat", "NAT traversal is not available yet: request refused.");
    return false;
}

// Has nothing to advance, since connect stores no request.
void bdNATTravClient::pump()
{
}

bdQoSProbe::bdQoSProbe(bdSocket*)
{
}

// Answers false without looking at the datagram, so it counts as not taken.
bool bdQoSProbe::accept(bdSocket*, bdAddr, const uint8_t*, uint32_t)
{
    return false;
}

void bdQoSProbe::pump()
{
}

bool bdStartAddressDiscovery()
{
    bdLogWarn("bdNet/net", "Address and NAT discovery are not available yet.");
    return false;
}
