#pragma once
// The secure peer association as the socket router drives it: one per
// remote address, carrying the online kit's peer traffic protected by the
// session key of the peer's security ID. Its datagrams begin with the
// association header: packet type (1 to 6), version 2, verification tag and
// counter.

#include "online_service/bdCore/bdReference.h"
#include "online_service/bdSocket/bdAddr.h"

#include <cstdint>

class bdAddrHandle;
class bdDHKey;
class bdSecurityID;
class bdSecurityKeyMap;
class bdSocket;

// The state of the route to a peer.
enum bdSocketStatus : int32_t
{
    BD_SOCKET_IDLE = 0,
    BD_SOCKET_PENDING = 1,
    BD_SOCKET_CONNECTED = 2,
    BD_SOCKET_LOST = 3,
};

class bdDTLSAssociation
{
public:
    virtual ~bdDTLSAssociation() = default;

    // Starts the handshake towards the peer (an init is sent).
    virtual bool connect() = 0;
    // Protects and sends a payload; the bytes sent or a negative code.
    virtual int32_t sendTo(const bdAddr& Address, const void* Data, uint32_t Size) = 0;
    // Handles one received datagram. A data packet's payload lands in Buffer
    // and its size is answered with the peer's handle; handshake packets and
    // rejected datagrams answer a negative value.
    virtual int32_t receiveFrom(const bdAddr& Source, const uint8_t* Datagram, uint32_t Length,
                                bdReference<bdAddrHandle>& Handle, uint8_t* Buffer, uint32_t Size) = 0;
    virtual void pump() = 0;
    virtual bdSocketStatus getStatus() const = 0;
    virtual bdReference<bdAddrHandle> getAddrHandle() const = 0;
    virtual bool hasPeerSecurityID(const bdSecurityID& ID) const = 0;

    // An association towards Address; Handle is empty for a responder made
    // for a datagram from an unknown source.
    static bdDTLSAssociation* create(bdSocket* Socket, bdSecurityKeyMap* KeyMap, bdDHKey* KeyPair,
                                     const bdAddr& Address, const bdReference<bdAddrHandle>& Handle);
};

// Association header shape: the first byte is the packet type, the second
// the version (always written as 2).
inline constexpr uint8_t BD_DTLS_VERSION = 2;
inline constexpr uint8_t BD_DTLS_MAX_PACKET_TYPE = 8;

// Whether a datagram has the exact shape of an association packet: a type
// of 1 to 6, version 2, and the size of its type (8 init, 30 init ack, 169
// cookie echo, 106 cookie ack, 6 or 7 error, a data packet whose protected
// part fits). IsData is set for a data packet.
bool bdIsAssociationPacket(const uint8_t* Datagram, uint32_t Size, bool& IsData);
