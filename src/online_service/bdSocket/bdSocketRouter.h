#pragma once
// bdSocketRouter multiplexes the online kit's single UDP socket. Outgoing,
// it sends a connection's packet through the secure association of the
// peer's resolved address. Incoming, it reads datagrams and hands each to
// its receiver:
//   - a secure-association packet (first byte 8 or less, version 2, the
//     size of its type) goes to the association of its source address, and
//     a new responder association is tried for an unknown source;
//   - a datagram whose first byte is above 8 goes to the packet interceptors
//     in order (NAT traversal, QoS probes, then those added later), except
//     that an interceptor that shares the socket (the game's) is offered the
//     datagrams of its own peers first;
//   - any other datagram with a first byte of 8 or less is offered to the
//     interceptors that share the socket, and otherwise to an association.
// The game frames its datagrams behind their 16-bit length, so the low
// byte of that length lands where the kit expects a packet type; routing by
// the association packet's shape and by the game's own peers keeps each
// side's datagrams away from the other's handlers without changing either
// wire format.
//
// It keeps one association per remote address and removes those that
// closed; peers whose address is not known yet go to NAT traversal.
//
// The router also holds what the kit keeps per network object: the address
// map with this machine's own common address, and the secret that signs the
// associations' cookies. Two network objects in one process (two routers)
// share none of it.
//
// No lock: callers serialise their use (the game's network thread holds the
// game network layer's mutex around every pass).

#include "online_service/bdCore/bdContainers.h"
#include "online_service/bdSocket/bdAddressMap.h"
#include "online_service/bdSocket/bdBandwidthBucket.h"
#include "online_service/bdSocket/bdDTLSAssociation.h"
#include "online_service/bdSocket/bdNATTravClient.h"
#include "online_service/bdSocket/bdPacketInterceptor.h"
#include "online_service/bdSocket/bdQoSProbe.h"
#include "online_service/bdSocket/bdSecurityKeyMap.h"

#include <cstdint>

class bdSocket;
class bdDHKey;

class bdSocketRouter : public bdNATTravListener, public bdSecurityKeyMapListener
{
public:
    // Registers itself as the key map's listener. The introducers are the
    // NAT traversal servers.
    bdSocketRouter(bdSocket* Socket, bdSecurityKeyMap* KeyMap, bdDHKey* KeyPair, const bdArray<bdAddr>& Introducers);
    ~bdSocketRouter() override;
    bdSocketRouter(const bdSocketRouter&) = delete;
    bdSocketRouter& operator=(const bdSocketRouter&) = delete;

    void onNATAddrDiscovery(bdReference<bdCommonAddr> CommonAddr, const bdAddr& Address) override;
    void onNATAddrDiscoveryFailed(bdReference<bdCommonAddr> CommonAddr) override;
    virtual int32_t sendTo(const bdReference<bdAddrHandle>& Handle, const void* Data, uint32_t Size);
    // The size of the next payload for the caller with its sender's handle,
    // or a negative socket code when nothing (more) is to be read.
    virtual int32_t receiveFrom(bdReference<bdAddrHandle>& Handle, uint8_t* Buffer, uint32_t Size);

    void onSecurityIDRemoved(const bdSecurityID& ID) override;

    // Starts or confirms the route to a peer; false only when NAT traversal refuses.
    bool connect(const bdReference<bdAddrHandle>& Handle);
    void pump();
    bdSocketStatus getStatus(const bdReference<bdAddrHandle>& Handle);
    // Appends to the interceptor chain (not owned; remove it before it goes).
    void addPacketInterceptor(bdPacketInterceptor* Interceptor);
    void removePacketInterceptor(bdPacketInterceptor* Interceptor);

    bdSocket* getSocket() const { return m_socket; }
    uint32_t getAssociationCount() const { return m_dtlsAssociations.getSize(); }
    // The association of a remote address, null when there is none.
    bdDTLSAssociation* getAssociation(const bdAddr& Address);
    // Datagrams handed to associations so far (answered or not).
    uint64_t getAssociationDatagramCount() const { return m_associationDatagrams; }
    bdAddressMapImpl& getAddressMap() { return m_addressMap; }
    bdNATTravClient& getNATTravClient() { return *m_natTrav; }
    bdQoSProbe& getQoSProbe() { return *m_qosProbe; }
    bdBandwidthBucket& getBandwidthBucket() { return m_bucket; }

private:
    struct bdAddrHashing
    {
        static uint32_t getHash(const bdAddr& Address) { return Address.getHash(); }
    };
    struct bdPendingEntry
    {
        bdReference<bdCommonAddr> m_ca;
        bdReference<bdAddrHandle> m_handle;
    };

    // Offers a datagram to the interceptors; true when one took it.
    bool offerToInterceptors(const bdAddr& Source, const uint8_t* Datagram, uint32_t Length);
    bool offerToSharingInterceptors(const bdAddr& Source, const uint8_t* Datagram, uint32_t Length, bool OwnedOnly);
    // Hands a datagram to the association of its source (or a new responder).
    int32_t deliverToAssociation(const bdAddr& Source, const uint8_t* Datagram, uint32_t Length,
                                 bdReference<bdAddrHandle>& Handle, uint8_t* Buffer, uint32_t Size);

    bdSocket* m_socket = nullptr;
    bdAddressMapImpl m_addressMap;
    bdBandwidthBucket m_bucket;
    bdNATTravClient* m_natTrav = nullptr;
    bdSecurityKeyMap* m_keyMap = nullptr;
    bdDHKey* m_keyPair = nullptr;
    bdDTLSContext m_context;
    bdHashMap<bdAddr, bdDTLSAssociation*, bdAddrHashing> m_dtlsAssociations{4, 0.75f};
    bdHashMap<bdCommonAddrIdentity, bdPendingEntry, bdCommonAddrIdentityHashing> m_addrHandles{4, 0.75f};
    bdQoSProbe* m_qosProbe = nullptr;
    bdFastArray<bdPacketInterceptor*> m_interceptors;
    uint64_t m_associationDatagrams = 0;
};
