#pragma once
// bdDTLSAssociation protects the online kit's traffic between this machine
// and one remote address on the shared UDP socket. A four-way handshake
// (init, init ack carrying a signed stateless cookie, cookie echo, cookie
// ack) agrees a 24-byte key: the Tiger-192 digest of the elliptic-curve
// shared secret of the two key pairs followed by the 16-byte security key
// both sides hold for their common security ID. Data packets are then
// encrypted, authenticated and checked against a 32-wide replay window.
//
// The initiator is the side whose router found the peer's address and
// called connect; the responder is an association the router makes for an
// unknown source. A responder keeps no state for an init: it answers with a
// cookie and only becomes an association when a valid echo comes back.
//
// Owned and driven by the socket router only; no locks.

#include "online_service/bdCore/bdDHKey.h"
#include "online_service/bdCore/bdNonce.h"
#include "online_service/bdCore/bdReference.h"
#include "online_service/bdCore/bdSequenceNumber.h"
#include "online_service/bdCore/bdStopwatch.h"
#include "online_service/bdSocket/bdAddr.h"
#include "online_service/bdSocket/bdDTLSPackets.h"
#include "online_service/bdSocket/bdSecurityKeyMap.h"

#include <cstdint>

class bdAddrHandle;
class bdAddressMapImpl;
class bdSocket;

// The state of the route to a peer.
enum bdSocketStatus : int32_t
{
    BD_SOCKET_IDLE = 0,
    BD_SOCKET_PENDING = 1,
    BD_SOCKET_CONNECTED = 2,
    BD_SOCKET_LOST = 3,
};

// What the associations of one network object share: its socket, security
// key map, key pair and address map (none owned), and the secret that signs
// its cookies, drawn when the first association is made.
struct bdDTLSContext
{
    bdSocket* m_socket = nullptr;
    bdSecurityKeyMap* m_keyMap = nullptr;
    bdDHKey* m_keyPair = nullptr;
    bdAddressMapImpl* m_addressMap = nullptr;
    bdNonce<16> m_cookieSecret;
};

class bdDTLSAssociation
{
public:
    enum bdDTLSStatus : int32_t
    {
        BD_DTLS_CLOSED = 0,
        BD_DTLS_COOKIE_WAIT = 1,
        BD_DTLS_COOKIE_ECHOED = 2,
        BD_DTLS_ESTABLISHED = 3,
    };

    static constexpr float ReceiveTimeout = 30.0f;
    static constexpr float ResendInterval = 1.0f;
    // Inits and cookie echoes are sent at most this many times.
    static constexpr uint8_t MaxSends = 6;
    static constexpr uint32_t MaxPayload = 15359;
    static constexpr uint32_t MaxCookieAgeSeconds = 59;

    // Handle is empty for a responder made for a datagram from an unknown source.
    bdDTLSAssociation(bdDTLSContext* Context, const bdAddr& PeerAddr, const bdReference<bdAddrHandle>& Handle);
    virtual ~bdDTLSAssociation();
    bdDTLSAssociation(const bdDTLSAssociation&) = delete;
    bdDTLSAssociation& operator=(const bdDTLSAssociation&) = delete;

    // Protects and sends a payload ([P][P protected][T clear]); the socket's
    // result, -1 when not established, -6 when too large.
    virtual int32_t sendTo(const bdAddr& Address, const void* Data, uint32_t Size);
    // Handles one datagram. A data packet's payload lands in Buffer (which
    // may hold the datagram itself) and its size is answered with the
    // peer's handle; everything else answers -2.
    virtual int32_t receiveFrom(const bdAddr& Source, const uint8_t* Datagram, uint32_t Size,
                                bdReference<bdAddrHandle>& Handle, uint8_t* Buffer, uint32_t BufferSize);

    // Sends an init and waits for the cookie.
    void connect();
    void pump();
    bdSocketStatus getStatus() const;
    bdDTLSStatus getState() const { return m_state; }
    bdReference<bdAddrHandle> getAddrHandle() const { return m_addrHandle; }
    const bdSecurityID& getPeerSecurityID() const { return m_peerSecurityID; }
    bool hasPeerSecurityID(const bdSecurityID& ID) const { return m_hasPeerSecurityID && m_peerSecurityID == ID; }
    const bdAddr& getPeerAddr() const { return m_peerAddr; }
    uint16_t getLocalTag() const { return m_localTag; }
    uint16_t getPeerTag() const { return m_peerTag; }

    // The replay window's verdict on a received sequence number: 2 accepted
    // after a jump (the window starts again), 1 accepted as the newest, -1
    // accepted out of order, 0 a duplicate, -2 too old.
    int32_t updateReplayWindow(const bdSequenceNumber& Sequence);

private:
    void reset();
    bool sendPacket(const bdDTLSHeader& Packet, const bdAddr& To, int32_t* Result = nullptr);
    void sendInit();
    void sendInitAck(const bdAddr& To, const bdDTLSInit& Init);
    void sendCookieEcho(const bdAddr& To);
    void sendCookieAck(const bdAddr& To);
    void sendError(const bdAddr& To, uint8_t ErrorType);
    int32_t sendData(const bdAddr& To, const void* Data, uint32_t Size);

    void handleInit(const bdAddr& Source, const uint8_t* Datagram, uint32_t Size);
    void handleInitAck(const bdAddr& Source, const uint8_t* Datagram, uint32_t Size);
    void handleCookieEcho(const bdAddr& Source, const uint8_t* Datagram, uint32_t Size);
    void handleCookieAck(const bdAddr& Source, const uint8_t* Datagram, uint32_t Size);
    void handleError(const bdAddr& Source, const uint8_t* Datagram, uint32_t Size);
    int32_t handleData(const uint8_t* Datagram, uint32_t Size, bdReference<bdAddrHandle>& Handle, uint8_t* Buffer,
                       uint32_t BufferSize);

    bool checkCookieValidity(const bdAddr& Source, const bdDTLSCookieEcho& Echo);
    bool calculateSharedKey(const bdDHKey& PeerKey, const bdSecurityID& ID);
    // The cookie-echo cases of an association that is not closed.
    void handleEchoOfOpenAssociation(const bdAddr& Source, const bdDTLSCookieEcho& Echo,
                                     const bdReference<bdCommonAddr>& SenderAddr, const bdDHKey& PeerKey);
    // Binds the association to the sender of a valid echo: its common
    // address is registered under the security ID and resolved to Source.
    void bindToSender(const bdAddr& Source, const bdReference<bdCommonAddr>& SenderAddr, const bdSecurityID& ID);
    void establish(const bdSecurityID& ID);
    bool makeKeyFromEcho(const bdDTLSCookieEcho& Echo, const bdDHKey& PeerKey);
    void close(const char* Reason, bool Warn);

    bdDTLSContext* m_context = nullptr;
    bdDTLSDataKey m_sharedKey;
    bool m_keyComputed = false;
    bdAddr m_peerAddr;
    bdReference<bdAddrHandle> m_addrHandle;
    bdDTLSStatus m_state = BD_DTLS_CLOSED;
    bdStopwatch m_receiveTimer;
    bdStopwatch m_initTimer;
    bdStopwatch m_cookieEchoTimer;
    uint8_t m_initSends = 0;
    uint8_t m_cookieEchoSends = 0;
    uint16_t m_localTag = 0;
    uint16_t m_peerTag = 0;
    bdSequenceNumber m_sendSequence{0};
    uint32_t m_replayMask = 0;
    bdSequenceNumber m_replayHighest{-1};
    bdDTLSInitAck* m_storedInitAck = nullptr;
    bdSecurityID m_peerSecurityID;
    bool m_hasPeerSecurityID = false;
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
