/*
 * Runs many peer connections over one UDP socket. connect() hands an address to NAT traversal,
 * whose discovery callback creates a DTLS association keyed by the real address; sendTo and
 * getStatus then find that association through the handle. receiveFrom reads datagrams and steers
 * each one to packet interceptors or to an association, creating one for an unknown source that
 * completes a handshake. pump() drives traversal, probes and associations and removes the lost
 * ones. Associations also go when their security ID leaves the key map.
 */
#include "online_service/bdSocket/bdSocketRouter.h"

#include "online_service/bdCore/bdLog.h"
#include "online_service/bdSocket/bdSocket.h"

namespace
{
constexpr const char* Area = "bdSocket/socket";
} // namespace

bdSocketRouter::bdSocketRouter(bdSocket* Socket, bdSecurityKeyMap* KeyMap, bdDHKey* KeyPair,
                               const bdArray<bdAddr>& Introducers)
    : m_socket(Socket), m_keyMap(KeyMap), m_keyPair(KeyPair)
{
    // Associations receive a pointer to this context, not a copy, so they must be deleted while
    // the router still exists.
    m_context.m_socket = Socket;
    m_context.m_keyMap = KeyMap;
    m_context.m_keyPair = KeyPair;
    m_context.m_addressMap = &m_addressMap;
    m_natTrav = new bdNATTravClient(Introducers, Socket, &m_bucket, &m_addressMap);
    m_qosProbe = new bdQoSProbe(Socket, m_natTrav, &m_bucket);
    // Chain order is offer order: traversal sees a datagram before the probe, and both come before
    // interceptors added later.
    m_interceptors.pushBack(m_natTrav);
    m_interceptors.pushBack(m_qosProbe);
    if (m_keyMap)
        m_keyMap->registerListener(this);
}

bdSocketRouter::~bdSocketRouter()
{
    // Detached first, so that the key map cannot call back into a router that is being taken
    // apart.
    if (m_keyMap)
        m_keyMap->unregisterListener(this);
    m_dtlsAssociations.forEach([](const bdAddr&, bdDTLSAssociation*& Association) { delete Association; });
    m_dtlsAssociations.clear();
    m_socket = nullptr;
    m_keyMap = nullptr;
    m_keyPair = nullptr;
    m_interceptors.clear();
    // The probe was given a pointer to the traversal client, so it is deleted before the client
    // is.
    delete m_qosProbe;
    m_addrHandles.clear();
    delete m_natTrav;
    m_addressMap.clear();
}

bdDTLSAssociation* bdSocketRouter::getAssociation(const bdAddr& Address)
{
    bdDTLSAssociation* Association = nullptr;
    return m_dtlsAssociations.get(Address, Association) ? Association : nullptr;
}

// Starts address resolution for a handle. True means the handle is already resolved or the
// traversal client took the request; it does not mean that a connection is up, which getStatus
// reports. Handles that failed or were unregistered may be passed in again.
bool bdSocketRouter::connect(const bdReference<bdAddrHandle>& Handle)
{
    if (Handle.isNull())
        return false;
    char Info[1024];
    bdCommonAddrInfo::getInfo(Handle->m_ca.get(), Info, sizeof(Info));
    bdLogInfo(Area, "\tConnecting to address.");
    bdLogInfo(Area, "%s", Info);
    switch (Handle->m_status)
    {
    case BD_ADDR_RESOLVED: bdLogInfo(Area, "Address already resolved. Nothing to do."); return true;
    case BD_ADDR_ERROR: bdLogInfo(Area, "Address resolution failed. Trying again."); break;
    case BD_ADDR_UNREGISTERED: bdLogInfo(Area, "Address has been unregistered. Starting again."); break;
    case BD_ADDR_NOT_CONSTRUCTED:
    case BD_ADDR_NOT_RESOLVED: bdLogInfo(Area, "Address not resolved. Sending to NAT Trav."); break;
    default: return true;
    }
    if (Handle->m_ca.isNull())
        return false;
    // Entered before traversal starts, because both discovery callbacks reach the handle through
    // this entry and can do nothing without it.
    m_addrHandles.put(bdCommonAddrIdentity{Handle->m_ca.get()}, bdPendingEntry{Handle->m_ca, Handle});
    return m_natTrav->connect(Handle->m_ca, this, false);
}

int32_t bdSocketRouter::sendTo(const bdReference<bdAddrHandle>& Handle, const void* Data, uint32_t Size)
{
    bdDTLSAssociation* Association = nullptr;
    // The key is the real address that onNATAddrDiscovery fills in, so sending on a handle still
    // being resolved normally ends in the error below. Its -1 equals BD_SOCKET_ERROR.
    if (Handle && m_dtlsAssociations.get(Handle->m_realAddr, Association) && Association)
        return Association->sendTo(Handle->m_realAddr, Data, Size);
    bdLogError(Area, "Not established! Call connect() first.");
    char Brief[256];
    bdCommonAddrInfo::getBriefInfo(Handle ? Handle->m_ca.get() : nullptr, Brief, sizeof(Brief));
    bdLogInfo(Area, "%s", Brief);
    return -1;
}

// Offers a datagram to the interceptors that share the socket, in chain order, until one accepts
// it. With OwnedOnly set, an interceptor must also claim Source as its own peer, which keeps it
// from taking a stranger's datagram.
bool bdSocketRouter::offerToSharingInterceptors(const bdAddr& Source, const uint8_t* Datagram, uint32_t Length,
                                                bool OwnedOnly)
{
    for (uint32_t I = 0; I < m_interceptors.getSize(); ++I)
    {
        bdPacketInterceptor* Interceptor = m_interceptors[I];
        if (!Interceptor->sharesSocket() || (OwnedOnly && !Interceptor->ownsPeer(Source)))
            continue;
        if (Interceptor->accept(m_socket, Source, Datagram, Length))
            return true;
    }
    return false;
}

bool bdSocketRouter::offerToInterceptors(const bdAddr& Source, const uint8_t* Datagram, uint32_t Length)
{
    // The peers of a protocol that shares the socket are its own first.
    if (offerToSharingInterceptors(Source, Datagram, Length, true))
        return true;
    // This pass has no sharing or ownership test, so an interceptor that declined above can be
    // asked a second time.
    for (uint32_t I = 0; I < m_interceptors.getSize(); ++I)
        if (m_interceptors[I]->accept(m_socket, Source, Datagram, Length))
            return true;
    return false;
}

int32_t bdSocketRouter::deliverToAssociation(const bdAddr& Source, const uint8_t* Datagram, uint32_t Length,
                                             bdReference<bdAddrHandle>& Handle, uint8_t* Buffer, uint32_t Size)
{
    // Counted before the lookup, so datagrams from unknown sources that leave no association
    // behind are included.
    ++m_associationDatagrams;
    bdDTLSAssociation* Association = nullptr;
    if (m_dtlsAssociations.get(Source, Association) && Association)
        return Association->receiveFrom(Source, Datagram, Length, Handle, Buffer, Size);

    // A responder for an unknown source keeps nothing unless the datagram
    // was a valid cookie echo that established it.
    bdDTLSAssociation* Responder = new bdDTLSAssociation(&m_context, Source, bdReference<bdAddrHandle>());
    const int32_t Result = Responder->receiveFrom(Source, Datagram, Length, Handle, Buffer, Size);
    // The responder has seen just this one datagram. If that did not connect it, it is deleted
    // here, so a flood of first packets from unknown sources does not grow the map.
    if (Responder->getStatus() != BD_SOCKET_CONNECTED)
    {
        delete Responder;
        return Result;
    }
    char Text[bdAddr::TextSize];
    Source.toString(Text, sizeof(Text));
    bdLogInfo(Area, "New incoming DTLS connection from %s.", Text);
    m_dtlsAssociations.put(Source, Responder);
    return Result;
}

// Reads until one datagram yields a result for the caller or the socket reports an error.
// Datagrams taken by interceptors, empty ones and those an association rejects are consumed
// silently. On a non-blocking socket the usual end is BD_SOCKET_WOULD_BLOCK, so a caller can
// repeat the call until it sees that code.
int32_t bdSocketRouter::receiveFrom(bdReference<bdAddrHandle>& Handle, uint8_t* Buffer, uint32_t Size)
{
    for (;;)
    {
        bdAddr Source;
        const int32_t Received = m_socket ? m_socket->receiveFrom(Source, Buffer, Size) : BD_SOCKET_NOT_OPEN;
        // An empty datagram carries nothing for anyone (and a payload of 0
        // bytes is what an association answers for a keep-alive).
        if (Received == 0)
            continue;
        if (Received < 1)
        {
            // The reset stems from an earlier send to one unreachable peer. Returning it would
            // interrupt reception for the other peers on this socket.
            if (Received == BD_SOCKET_CONNECTION_RESET)
            {
                bdLogInfo(Area, "Connection reset packet received. Ignoring.");
                continue;
            }
            if (Received != BD_SOCKET_WOULD_BLOCK && Received != BD_SOCKET_MSG_SIZE && Received != 0)
                bdLogInfo(Area, "Unknown error code: %d.", Received);
            return Received;
        }
        const uint32_t Length = uint32_t(Received);
        // Datagram and Buffer are the same memory. An association gets it as both input and
        // output, so code that still needs datagram bytes must read them before the payload is
        // written.
        const uint8_t* Datagram = Buffer;

        bool IsData = false;
        const bool AssociationShaped = bdIsAssociationPacket(Datagram, Length, IsData);
        bdDTLSAssociation* Existing = nullptr;
        const bool HasAssociation = m_dtlsAssociations.get(Source, Existing) && Existing;
        // A data packet only makes sense inside an established association:
        // without one, a sharing protocol's own peer keeps its datagram.
        const bool Shared = AssociationShaped && IsData && !HasAssociation &&
                            offerToSharingInterceptors(Source, Datagram, Length, true);
        if (Shared)
            continue;
        if (!AssociationShaped)
        {
            // Length is at least 1 here, so the first byte exists. A type above the DTLS range is
            // finished after this offer: if no interceptor takes it, it is dropped instead of
            // reaching an association.
            if (Datagram[0] > BD_DTLS_MAX_PACKET_TYPE)
            {
                offerToInterceptors(Source, Datagram, Length);
                continue;
            }
            // The first byte is in the DTLS range but the packet does not have an association's
            // shape, so sharing protocols may claim it without owning the peer. If none does, the
            // association code judges it.
            if (offerToSharingInterceptors(Source, Datagram, Length, false))
                continue;
        }
        const int32_t Result = deliverToAssociation(Source, Datagram, Length, Handle, Buffer, Size);
        // Negative results are dropped and reading goes on, so one bad datagram does not end the
        // call. 0 is returned, so it does not mean that the socket is drained.
        if (Result >= 0)
            return Result;
    }
}

void bdSocketRouter::onNATAddrDiscovery(bdReference<bdCommonAddr> CommonAddr, const bdAddr& Address)
{
    bdPendingEntry Pending;
    const bdCommonAddrIdentity Key{CommonAddr.get()};
    if (!m_addrHandles.get(Key, Pending))
    {
        bdLogError(Area, "address lookup failed.");
        char Brief[256];
        bdCommonAddrInfo::getBriefInfo(CommonAddr.get(), Brief, sizeof(Brief));
        bdLogInfo(Area, "%s", Brief);
        return;
    }
    // Removed before the handle is used, so a repeated callback for this address takes the failed
    // lookup above and cannot create a second association. Pending still holds the handle.
    m_addrHandles.remove(Key);
    Pending.m_handle->m_realAddr = Address;
    Pending.m_handle->m_status = BD_ADDR_RESOLVED;
    char Text[bdAddr::TextSize];
    Address.toString(Text, sizeof(Text));
    // The peer may have connected to us first, or two common addresses may lead to one endpoint.
    // The handle is already resolved to this address, so sendTo finds the existing association and
    // a new one would displace it.
    if (m_dtlsAssociations.containsKey(Address))
    {
        bdLogWarn(Area, "already connected.");
        return;
    }
    bdLogInfo(Area, "Address lookup succeeded. Creating DTLS conn to %s.", Text);
    bdDTLSAssociation* Association = new bdDTLSAssociation(&m_context, Address, Pending.m_handle);
    Association->connect();
    m_dtlsAssociations.put(Address, Association);
}

void bdSocketRouter::onNATAddrDiscoveryFailed(bdReference<bdCommonAddr> CommonAddr)
{
    char Info[1024];
    bdCommonAddrInfo::getInfo(CommonAddr.get(), Info, sizeof(Info));
    bdLogInfo(Area, "Address lookup failed");
    bdLogInfo(Area, "%s", Info);
    const bdCommonAddrIdentity Key{CommonAddr.get()};
    bdPendingEntry Pending;
    if (!m_addrHandles.get(Key, Pending))
    {
        bdLogError(Area, "address lookup failed.");
        return;
    }
    // A handle in another state keeps it. BD_ADDR_ERROR makes getStatus answer BD_SOCKET_LOST and
    // lets connect() try again.
    if (Pending.m_handle && Pending.m_handle->m_status == BD_ADDR_NOT_RESOLVED)
        Pending.m_handle->m_status = BD_ADDR_ERROR;
    m_addrHandles.remove(Key);
}

void bdSocketRouter::pump()
{
    // Traversal and probes run before the walk below, because a discovery callback inserts into
    // m_dtlsAssociations.
    m_natTrav->pump();
    m_qosProbe->pump();
    // Lost addresses are collected during the walk and removed after it, so the map does not
    // change under forEach.
    bdFastArray<bdAddr> Closed;
    m_dtlsAssociations.forEach(
        [&](const bdAddr& Address, bdDTLSAssociation*& Association)
        {
            Association->pump();
            const bdSocketStatus Status = Association->getStatus();
            if (Status == BD_SOCKET_IDLE)
                bdLogWarn(Area, "Invalid state!");
            else if (Status == BD_SOCKET_LOST)
            {
                char Text[bdAddr::TextSize];
                Address.toString(Text, sizeof(Text));
                bdLogInfo(Area, "DTLS closed. Removing to %s.", Text);
                // The test is needed because an association begun by a remote peer is constructed
                // with a null handle. Marking the handle unregistered lets connect() start over
                // with it.
                if (bdReference<bdAddrHandle> Handle = Association->getAddrHandle())
                    Handle->m_status = BD_ADDR_UNREGISTERED;
                Closed.pushBack(Address);
            }
        });
    for (const bdAddr& Address : Closed)
    {
        bdDTLSAssociation* Association = nullptr;
        if (!m_dtlsAssociations.get(Address, Association))
        {
            bdLogMessage(bdLogType::Error, "bd/err", "assert", "Couldn't find dlts connection in map.");
            continue;
        }
        delete Association;
        m_dtlsAssociations.remove(Address);
        char Text[bdAddr::TextSize];
        Address.toString(Text, sizeof(Text));
        bdLogInfo(Area, "removed dtls connection to %s", Text);
    }
}

// Derives the connection state from the handle first and asks the association only once the
// address is resolved. Unresolved is pending, failed or unregistered is lost, and a null handle is
// idle.
bdSocketStatus bdSocketRouter::getStatus(const bdReference<bdAddrHandle>& Handle)
{
    if (Handle.isNull())
        return BD_SOCKET_IDLE;
    char Text[bdAddr::TextSize];
    bdAddressMapImpl::getAddrString(Handle, Text, sizeof(Text));
    switch (Handle->m_status)
    {
    case BD_ADDR_NOT_RESOLVED: return BD_SOCKET_PENDING;
    case BD_ADDR_ERROR: bdLogInfo(Area, "Address handle error. Socket lost. %s", Text); return BD_SOCKET_LOST;
    case BD_ADDR_RESOLVED:
    {
        bdDTLSAssociation* Association = nullptr;
        if (m_dtlsAssociations.get(Handle->m_realAddr, Association) && Association)
            return Association->getStatus();
        // A resolved handle whose association is no longer in the map counts as lost, so the
        // caller does not wait on it.
        bdLogError(Area, "Invalid state! %s", Text);
        return BD_SOCKET_LOST;
    }
    case BD_ADDR_UNREGISTERED:
        bdLogInfo(Area, "Address handle unresolved. Socket lost. %s", Text);
        return BD_SOCKET_LOST;
    default: return BD_SOCKET_IDLE;
    }
}

void bdSocketRouter::addPacketInterceptor(bdPacketInterceptor* Interceptor)
{
    // The router does not own interceptors added here: its destructor clears the list without
    // deleting them. Remove an interceptor before destroying it, or the next datagram may be
    // offered to a dead object.
    if (Interceptor)
        m_interceptors.pushBack(Interceptor);
}

void bdSocketRouter::removePacketInterceptor(bdPacketInterceptor* Interceptor)
{
    for (uint32_t I = 0; I < m_interceptors.getSize(); ++I)
        if (m_interceptors[I] == Interceptor)
        {
            // Keep the order of the chain.
            for (uint32_t J = I; J + 1 < m_interceptors.getSize(); ++J)
                m_interceptors[J] = m_interceptors[J + 1];
            m_interceptors.setSize(m_interceptors.getSize() - 1);
            return;
        }
}

// Called by the key map's clear() for each ID it held. Drops the associations whose peer uses that
// ID, since their session has ended; several peers may share one. Their handles become
// unregistered, which getStatus reports as lost.
void bdSocketRouter::onSecurityIDRemoved(const bdSecurityID& ID)
{
    bdFastArray<bdAddr> Gone;
    m_dtlsAssociations.forEach(
        [&](const bdAddr& Address, bdDTLSAssociation*& Association)
        {
            if (Association->hasPeerSecurityID(ID))
            {
                if (bdReference<bdAddrHandle> Handle = Association->getAddrHandle())
                    Handle->m_status = BD_ADDR_UNREGISTERED;
                Gone.pushBack(Address);
            }
        });
    // Deletion waits until the walk is over, as in pump(), and each pointer is fetched and freed
    // before its map entry goes.
    for (const bdAddr& Address : Gone)
    {
        bdDTLSAssociation* Association = nullptr;
        if (m_dtlsAssociations.get(Address, Association))
            delete Association;
        m_dtlsAssociations.remove(Address);
    }
}
