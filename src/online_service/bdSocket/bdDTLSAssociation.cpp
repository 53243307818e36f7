/*
 * Runs a four-packet handshake with one peer, much like that of SCTP, and then carries data
 * protected by the key both sides derived. The initiator sends init and cookie echo, the responder
 * answers with init ack and cookie ack; receiveFrom hands each datagram to its handler, and
 * m_state decides what is accepted. Random tags tell one association from another. The pump must
 * be called regularly, since it does the repeats, the timeout and the check of the address handle.
 * Socket, address map, keys and cookie secret come from the context, and the handle is shared with
 * the address map.
 */
#include "online_service/bdSocket/bdDTLSAssociation.h"

#include "online_service/bdCore/bdCrypto.h"
#include "online_service/bdCore/bdLog.h"
#include "online_service/bdSocket/bdAddressMap.h"
#include "online_service/bdSocket/bdSocket.h"
#include "platform/win32/Clock.h"

#include <cstring>

namespace
{
constexpr const char* Area = "bdSocket/dtls";

// Holds the text as long as the object lives, so it can be passed to a log call.
struct AddrText
{
    explicit AddrText(const bdAddr& Address) { Address.toString(Text, sizeof(Text)); }
    char Text[bdAddr::TextSize];
};

uint16_t RandomTag()
{
    return uint16_t(bdRandom::nextUInt32());
}
} // namespace

// Judges by type, version and size alone. Tags, cookies and protected content are left to the
// association's handlers.
bool bdIsAssociationPacket(const uint8_t* Datagram, uint32_t Size, bool& IsData)
{
    IsData = false;
    if (!Datagram || Size < 6 || Datagram[1] != BD_DTLS_VERSION)
        return false;
    switch (Datagram[0])
    {
    case BD_DTLS_INIT: return Size == bdDTLSInit::Size;
    case BD_DTLS_INIT_ACK: return Size == bdDTLSInitAck::Size;
    case BD_DTLS_COOKIE_ECHO: return Size == bdDTLSCookieEcho::Size;
    case BD_DTLS_COOKIE_ACK: return Size == bdDTLSCookieAck::Size;
    case BD_DTLS_ERROR: return Size == 6 || Size == bdDTLSError::Size;
    case BD_DTLS_DATA:
    {
        if (Size < bdDTLSData::HeaderSize)
            return false;
        const uint32_t Protected = uint32_t(Datagram[14]) | uint32_t(Datagram[15]) << 8;
        // The protected part is padded to whole blocks of 8 bytes: 13 becomes 16, and 16 stays 16.
        // The datagram may be longer than that, but not shorter.
        const uint32_t Padded = (Protected + 7) / 8 * 8;
        IsData = bdDTLSData::HeaderSize + Padded <= Size;
        return IsData;
    }
    default: return false;
    }
}

bdDTLSAssociation::bdDTLSAssociation(bdDTLSContext* Context, const bdAddr& PeerAddr,
                                     const bdReference<bdAddrHandle>& Handle)
    : m_context(Context), m_peerAddr(PeerAddr), m_addrHandle(Handle)
{
    // The secret has to exist before the first init arrives, because without it no init ack is
    // sent and no cookie passes.
    if (m_context)
        m_context->m_cookieSecret.generate();
    reset();
}

bdDTLSAssociation::~bdDTLSAssociation()
{
    delete m_storedInitAck;
    m_storedInitAck = nullptr;
    m_addrHandle.release();
}

// Starts tags, counters and the sequence window afresh, but leaves the state, the shared key, the
// peer address and the handle as they are. A restart of the peer depends on this: the new key is
// made before the reset and must survive it.
void bdDTLSAssociation::reset()
{
    delete m_storedInitAck;
    m_storedInitAck = nullptr;
    m_initSends = 0;
    m_cookieEchoSends = 0;
    m_sendSequence = bdSequenceNumber(0);
    m_localTag = RandomTag();
    m_receiveTimer.start();
    m_peerTag = 0;
    m_replayMask = 0;
    // With -1 as the highest number seen, the first packet, number 0, counts as new.
    m_replayHighest = bdSequenceNumber(-1);
}

// Changes the state and nothing else: the peer is not told, and tags, key and handle stay. A null
// reason closes without a log line.
void bdDTLSAssociation::close(const char* Reason, bool Warn)
{
    if (Reason)
    {
        if (Warn)
            bdLogWarn(Area, "%s", Reason);
        else
            bdLogInfo(Area, "%s", Reason);
    }
    m_state = BD_DTLS_CLOSED;
}

bool bdDTLSAssociation::sendPacket(const bdDTLSHeader& Packet, const bdAddr& To, int32_t* Result)
{
    uint8_t Buffer[BD_DTLS_MAX_DATAGRAM];
    uint32_t Length = 0;
    if (!Packet.serialize(Buffer, sizeof(Buffer), 0, Length))
    {
        bdLogMessage(bdLogType::Error, "bd/err", "assert", "Failed to serialize a packet.");
        return false;
    }
    // A missing socket counts as a failed send. Result is written just when the packet could be
    // built, so a caller should give it a starting value.
    const int32_t Sent = m_context && m_context->m_socket ? m_context->m_socket->sendTo(To, Buffer, Length)
                                                          : int32_t(BD_SOCKET_NOT_OPEN);
    if (Result)
        *Result = Sent;
    return Sent == int32_t(Length);
}

void bdDTLSAssociation::connect()
{
    // sendInit raises the counter and closes the association when the limit is reached. The count
    // from before the call tells the two outcomes apart, so that a closed state is not overwritten
    // with a waiting one. A failed send still leads to waiting, and the pump repeats it.
    const uint8_t SentBefore = m_initSends;
    sendInit();
    if (SentBefore < MaxSends)
        m_state = BD_DTLS_COOKIE_WAIT;
}

// --- Initiator side.

void bdDTLSAssociation::sendInit()
{
    if (m_initSends++ >= MaxSends)
    {
        close("sending init: too many retries, closing", false);
        return;
    }
    sendPacket(bdDTLSInit(m_localTag), m_peerAddr);
    m_initTimer.start();
    bdLogInfo(Area, "sending init: m_localTag: %d", int(m_localTag));
}

void bdDTLSAssociation::handleInitAck(const bdAddr& Source, const uint8_t* Datagram, uint32_t Size)
{
    // Once the echo is out the state has moved on, so a repeated init ack is dropped here.
    if (m_state != BD_DTLS_COOKIE_WAIT)
        return;
    bdDTLSInitAck Ack;
    uint32_t End = 0;
    if (!Ack.deserialize(Datagram, Size, 0, End))
        return;
    delete m_storedInitAck;
    // Kept whole, because the echo must return the signed cookie and the pump may have to repeat
    // it when this datagram is long gone.
    m_storedInitAck = new bdDTLSInitAck(Ack);
    if (Ack.getVtag() != m_localTag)
    {
        bdLogWarn(Area, "Received init ack with invalid vtag. Ignoring");
        return;
    }
    // The tag the responder offered. Packets to the peer carry it from now on, and the peer
    // compares it with its own.
    m_peerTag = Ack.getLocalTag();
    bdLogInfo(Area, "handling init ack: m_localTag/m_peerTag: %d/%d", int(m_localTag), int(m_peerTag));
    sendCookieEcho(Source);
    m_receiveTimer.start();
}

void bdDTLSAssociation::sendCookieEcho(const bdAddr& To)
{
    if (m_cookieEchoSends++ >= MaxSends)
    {
        close("sending cookie echo: too many retries, closing", false);
        return;
    }
    // Whatever stops the echo here, the state and its timer move on, so the
    // repeats and their limit still end the attempt.
    m_state = BD_DTLS_COOKIE_ECHOED;
    m_cookieEchoTimer.start();
    if (!m_storedInitAck || !m_context || !m_context->m_addressMap)
        return;
    bdReference<bdCommonAddr> Title;
    if (!m_context->m_addressMap->getTitleCommonAddr(Title))
    {
        bdLogMessage(bdLogType::Error, "bd/err", "assert", "could not retrieve Title CommonAddr");
        return;
    }
    bdReference<bdAddrHandle> Remote;
    // The handle is searched by socket address, so it must be registered and have its real address
    // written before the connection is opened. Its security ID tells the responder which security
    // key to use.
    if (!m_context->m_addressMap->getAddrHandle(m_peerAddr, Remote))
    {
        bdLogMessage(bdLogType::Error, "bd/err", "assert", "Failed to find remote address' handle.");
        return;
    }
    uint8_t CommonAddr[BD_COMMON_ADDR_SERIALIZED_SIZE];
    // This machine's own address goes along so that the responder can register the sender under
    // it.
    Title->serialize(CommonAddr);
    uint8_t PublicKey[BD_DTLS_PUBLIC_KEY_SIZE];
    if (!m_context->m_keyPair || !m_context->m_keyPair->exportKey(PublicKey))
    {
        bdLogWarn(Area, "problem with dh key");
        return;
    }
    sendPacket(bdDTLSCookieEcho(m_peerTag, *m_storedInitAck, CommonAddr, Remote->m_id, PublicKey), To);
    bdLogInfo(Area, "sending cookie echo: m_localTag/m_peerTag: %d/%d", int(m_localTag), int(m_peerTag));
}

void bdDTLSAssociation::handleCookieAck(const bdAddr&, const uint8_t* Datagram, uint32_t Size)
{
    bdDTLSCookieAck Ack;
    uint32_t End = 0;
    if (!Ack.deserialize(Datagram, Size, 0, End))
        return;
    if (Ack.getVtag() != m_localTag)
    {
        bdLogWarn(Area, "Received cookie ack with invalid vtag. Ignoring");
        return;
    }
    bdReference<bdAddrHandle> Remote;
    bdReference<bdCommonAddr> RemoteAddr;
    bdSecurityID ID;
    bdDHKey PeerKey;
    // The order matters: the handle gives the security ID, and the peer's public key is imported
    // last. A failure anywhere leaves the association waiting, and the pump goes on repeating the
    // echo.
    const bool Found = m_context && m_context->m_addressMap &&
                       m_context->m_addressMap->getAddrHandle(m_peerAddr, Remote) &&
                       bdAddressMapImpl::addrToCommonAddr(Remote, RemoteAddr, ID) && PeerKey.importKey(Ack.getPublicKey());
    // The state is checked before the key is made, so a repeated ack does not touch the key of an
    // established association.
    if (!Found || m_state != BD_DTLS_COOKIE_ECHOED || !calculateSharedKey(PeerKey, ID))
        return;
    m_receiveTimer.start();
    m_state = BD_DTLS_ESTABLISHED;
    // No echo is repeated once established, so the stored ack has served its purpose.
    delete m_storedInitAck;
    m_storedInitAck = nullptr;
    bdLogInfo(Area, "handled cookie ack. DTLS established.");
    m_peerSecurityID = ID;
    m_hasPeerSecurityID = true;
}

// --- Responder side.

void bdDTLSAssociation::handleInit(const bdAddr& Source, const uint8_t* Datagram, uint32_t Size)
{
    bdDTLSInit Init;
    uint32_t End = 0;
    if (!Init.deserialize(Datagram, Size, 0, End))
    {
        bdLogWarn(Area, "bad init packet.");
        return;
    }
    bdLogInfo(Area, "handling init: m_localTag: %d, init->m_initTag: %d", int(m_localTag), int(Init.getInitTag()));
    // An init is answered in every state and does not by itself change the state. The decision
    // falls when the cookie comes back.
    sendInitAck(Source, Init);
    m_receiveTimer.start();
}

void bdDTLSAssociation::sendInitAck(const bdAddr& To, const bdDTLSInit& Init)
{
    uint16_t Offered = m_localTag;
    uint16_t TieLocal = 0;
    uint16_t TiePeer = 0;
    // The tie tags record the association that was there when the cookie was made, and stay zero
    // when there was none. They let the echo handler tell a restarted peer from two sides that
    // opened at once.
    switch (m_state)
    {
    case BD_DTLS_CLOSED: m_peerTag = Init.getInitTag(); break;
    case BD_DTLS_COOKIE_WAIT: break;
    case BD_DTLS_COOKIE_ECHOED:
        TieLocal = m_localTag;
        TiePeer = m_peerTag;
        break;
    case BD_DTLS_ESTABLISHED:
        // A fresh tag is offered so that the running association keeps its own until a valid echo
        // arrives. With tags 100 and 200 in use, the cookie may offer 300 and carries 100 and 200
        // as tie tags.
        Offered = RandomTag();
        TieLocal = m_localTag;
        TiePeer = m_peerTag;
        break;
    }
    // Time, tags and address travel in the ack and come back in the echo, so the responder can
    // take up the handshake from the cookie instead of from stored state.
    bdDTLSInitAck Ack(Init.getInitTag(), plat::ReadMillisecondTimer(), Offered, Init.getInitTag(), TieLocal, TiePeer,
                      To);
    const uint8_t* Secret = m_context ? m_context->m_cookieSecret.getData() : nullptr;
    if (!Secret)
        return;
    bdHMacSHA1 Mac(Secret, decltype(m_context->m_cookieSecret)::Size);
    // The signature is made with a secret this side keeps, and checkCookieValidity repeats it over
    // the returned cookie. All fields must be final by now.
    Ack.sign(Mac);
    if (!sendPacket(Ack, To))
        bdLogWarn(Area, "problem with socket?");
    bdLogInfo(Area, "sending init ack: m_localTag/localTag/m_peerTag: %d/%d/%d", int(m_localTag), int(Offered),
              int(m_peerTag));
}

bool bdDTLSAssociation::checkCookieValidity(const bdAddr& Source, const bdDTLSCookieEcho& Echo)
{
    const bdDTLSInitAck& Cookie = Echo.getInitAck();
    // Whole seconds, rounded down: 1999 ms counts as 1. A cookie is refused once it is a full
    // second past the limit.
    const uint32_t Age = (plat::ReadMillisecondTimer() - Cookie.getTimestamp()) / 1000u;
    if (Age > MaxCookieAgeSeconds)
    {
        bdLogWarn(Area, "Cookie expired. Age: %us", Age);
        return false;
    }
    // The cookie is bound to the address it was issued to. The port counts too, so an echo from
    // another port of the same machine is refused.
    if (Cookie.getPeerAddr() != Source)
    {
        bdLogWarn(Area, "Wrong peer address");
        return false;
    }
    const uint8_t* Secret = m_context ? m_context->m_cookieSecret.getData() : nullptr;
    bdHMacSHA1 Mac;
    // Time and address above were read from the peer's packet, so they mean something only
    // together with this check.
    if (!Secret || !Mac.setKey(Secret, decltype(m_context->m_cookieSecret)::Size) || !Cookie.verify(Mac))
    {
        bdLogWarn(Area, "HMac Verification failed.");
        return false;
    }
    return true;
}

void bdDTLSAssociation::handleCookieEcho(const bdAddr& Source, const uint8_t* Datagram, uint32_t Size)
{
    bdDTLSCookieEcho Echo;
    uint32_t End = 0;
    // No state changes and no key work is done until the cookie has passed.
    if (!Echo.deserialize(Datagram, Size, 0, End) || !checkCookieValidity(Source, Echo))
    {
        bdLogWarn(Area, "Received bad cookie. Ignoring.");
        return;
    }
    bdReference<bdCommonAddr> Title;
    if (m_context && m_context->m_addressMap)
        m_context->m_addressMap->getTitleCommonAddr(Title);
    bdReference<bdCommonAddr> SenderAddr(new bdCommonAddr());
    bdDHKey PeerKey;
    // Deserializing also computes the hash under which the sender is registered, and marks the
    // address as loopback when it equals this machine's own.
    if (!SenderAddr->deserialize(Title, Echo.getCommonAddr()) || !PeerKey.importKey(Echo.getPublicKey()))
        return;

    const bdDTLSInitAck& Cookie = Echo.getInitAck();
    if (m_state != BD_DTLS_CLOSED)
    {
        handleEchoOfOpenAssociation(Source, Echo, SenderAddr, PeerKey);
        return;
    }
    // The tags are taken from the cookie, not from the members: another init may have replaced
    // m_peerTag since this cookie was made.
    m_peerTag = Cookie.getPeerTag();
    m_localTag = Cookie.getLocalTag2();
    const bdSecurityID& ID = Echo.getSecurityID();
    if (!m_context || !m_context->m_keyMap || !m_context->m_keyMap->contains(ID))
    {
        bdLogWarn(Area, "secID not in keymap.");
        // The error carries m_peerTag, and the peer ignores errors without its own tag. That is
        // why the tags are set before the ID is looked up.
        sendError(Source, bdDTLSError::BD_DTLS_ERROR_BAD_SECID);
        return;
    }
    if (!calculateSharedKey(PeerKey, ID))
    {
        bdLogWarn(Area, "Failed to generate shared secret");
        return;
    }
    // The key comes first, so a failure there leaves the address map and the handle unchanged.
    bindToSender(Source, SenderAddr, ID);
    bdLogInfo(Area, "handling cookie echo (expected): m_localTag/m_peerTag: %d/%d", int(m_localTag), int(m_peerTag));
    sendCookieAck(Source);
    establish(ID);
    m_receiveTimer.start();
}

void bdDTLSAssociation::handleEchoOfOpenAssociation(const bdAddr& Source, const bdDTLSCookieEcho& Echo,
                                                    const bdReference<bdCommonAddr>& SenderAddr,
                                                    const bdDHKey& PeerKey)
{
    const bdDTLSInitAck& Cookie = Echo.getInitAck();
    // The first pair holds the tags the cookie offers, the second the tags of the association that
    // existed when it was made. The branches below compare both with the current tags.
    const uint16_t CL = Cookie.getLocalTag2();
    const uint16_t CP = Cookie.getPeerTag();
    const uint16_t TL = Cookie.getTieLocalTag();
    const uint16_t TP = Cookie.getTiePeerTag();
    const bdSecurityID& ID = Echo.getSecurityID();

    // With tags 100 and 200 in use, a restarted peer with the new tag 400 gets a cookie offering
    // 300 and 400 with the tie tags 100 and 200. Both offered tags differ from the current ones
    // and both tie tags match, so this branch is taken.
    if (m_localTag != CL && m_peerTag != CP && m_localTag == TL && m_peerTag == TP)
    {
        // A: the peer restarted and answers a cookie this side made while
        // the old association was up.
        if (!m_context || !m_context->m_keyMap || !m_context->m_keyMap->contains(ID))
        {
            // The restarted peer knows just its new tag, so the tags change before the error is
            // sent.
            m_peerTag = CP;
            m_localTag = CL;
            bdLogWarn(Area, "secID not in keymap.");
            sendError(Source, bdDTLSError::BD_DTLS_ERROR_BAD_SECID);
            m_state = BD_DTLS_CLOSED;
            return;
        }
        if (!calculateSharedKey(PeerKey, ID))
        {
            bdLogWarn(Area, "Failed to generate shared secret");
            return;
        }
        // Must follow the key, so that a failure keeps the running tags and sequence numbers, and
        // must precede the tags, since it draws a random local tag and clears the peer's.
        reset();
        m_peerTag = CP;
        m_localTag = CL;
        bindToSender(Source, SenderAddr, ID);
        sendCookieAck(Source);
        bdLogInfo(Area, "handling cookie echo (A): m_localTag/m_peerTag: %d/%d", int(m_localTag), int(m_peerTag));
        establish(ID);
    }
    else if (m_localTag == CL && (m_peerTag != CP || TP == 0))
    {
        // B: the echo answers this side's own offer (the two sides opened
        // at once). A key this side never computed is made from the echo,
        // so the association never runs on an empty key.
        if (!makeKeyFromEcho(Echo, PeerKey))
            return;
        if (m_state != BD_DTLS_ESTABLISHED)
            m_state = BD_DTLS_ESTABLISHED;
        bdAssertMsg(m_addrHandle && m_addrHandle->m_status == BD_ADDR_RESOLVED, "Invalid addr handle!");
        // When both sides open at once, this side waits with tag 100 and no peer tag. An init with
        // tag 200 is answered with a cookie holding 100, 200 and no tie tags, and its echo
        // supplies the missing 200 here. A repeated echo from a normal opening also takes this
        // branch, as its tie tag is 0, and gets its cookie ack again.
        m_peerTag = CP;
        bdLogInfo(Area, "handling cookie echo (B): m_localTag/m_peerTag: %d/%d", int(m_localTag), int(m_peerTag));
        sendCookieAck(Source);
        m_peerSecurityID = ID;
        m_hasPeerSecurityID = true;
    }
    else if (m_localTag != CL && m_peerTag == CP)
    {
        // The peer tag matches but the cookie belongs to another offer of this side. No ack is
        // sent, and state, tags and key stay.
        bdLogInfo(Area, "handling cookie echo (C): m_localTag/m_peerTag: %d/%d", int(m_localTag), int(m_peerTag));
    }
    else if (m_localTag == CL && m_peerTag == CP && TP != 0)
    {
        // Both tags match and the cookie has tie tags: it was made when this side had already sent
        // its own echo. The tags are right as they stand, so what may be missing is the key and
        // the state.
        if (!makeKeyFromEcho(Echo, PeerKey))
            return;
        m_state = BD_DTLS_ESTABLISHED;
        bdAssertMsg(m_addrHandle && m_addrHandle->m_status == BD_ADDR_RESOLVED, "Invalid addr handle!");
        bdLogInfo(Area, "handling cookie echo (D): m_localTag/m_peerTag: %d/%d", int(m_localTag), int(m_peerTag));
        sendCookieAck(Source);
        m_peerSecurityID = ID;
        m_hasPeerSecurityID = true;
    }
    else
    {
        bdLogInfo(Area, "handling cookie echo (E): m_localTag/m_peerTag: %d/%d", int(m_localTag), int(m_peerTag));
    }
    m_receiveTimer.start();
}

// A key that was already made is kept, so a repeated echo does not change it under data in flight.
// Callers must stop on false, before they change the state or send an ack.
bool bdDTLSAssociation::makeKeyFromEcho(const bdDTLSCookieEcho& Echo, const bdDHKey& PeerKey)
{
    if (m_keyComputed)
        return true;
    if (calculateSharedKey(PeerKey, Echo.getSecurityID()))
        return true;
    bdLogWarn(Area, "No shared key for the cookie echo: the association stays as it is.");
    return false;
}

void bdDTLSAssociation::bindToSender(const bdAddr& Source, const bdReference<bdCommonAddr>& SenderAddr,
                                     const bdSecurityID& ID)
{
    if (m_context && m_context->m_addressMap)
    {
        // registerAddr would return an existing handle with its old security ID. Removing the
        // entry first makes it create one with the ID from the echo.
        m_context->m_addressMap->unregisterCommonAddr(SenderAddr);
        m_context->m_addressMap->registerAddr(SenderAddr, ID, m_addrHandle);
    }
    else
        m_addrHandle = new bdAddrHandle(SenderAddr, ID);
    // A new handle is not resolved, and the pump closes an association with such a handle, so
    // address and status must both be written before the next pump.
    m_addrHandle->m_realAddr = Source;
    m_addrHandle->m_status = BD_ADDR_RESOLVED;
    m_peerAddr = Source;
}

void bdDTLSAssociation::establish(const bdSecurityID& ID)
{
    m_state = BD_DTLS_ESTABLISHED;
    bdLogInfo(Area, "DTLS established.");
    m_peerSecurityID = ID;
    m_hasPeerSecurityID = true;
}

void bdDTLSAssociation::sendCookieAck(const bdAddr& To)
{
    uint8_t PublicKey[BD_DTLS_PUBLIC_KEY_SIZE];
    // Without the public key no ack goes out; the initiator repeats its echo and so gives this
    // another chance.
    if (!m_context || !m_context->m_keyPair || !m_context->m_keyPair->exportKey(PublicKey))
    {
        bdLogWarn(Area, "problem with dh key");
        return;
    }
    sendPacket(bdDTLSCookieAck(m_peerTag, PublicKey), To);
    bdLogInfo(Area, "sending cookie ack: m_localTag/m_peerTag: %d/%d", int(m_localTag), int(m_peerTag));
}

// The key is the Tiger-192 hash of the Diffie-Hellman secret followed by the security key for the
// ID. The two sides get the same result only if they also hold the same security key.
bool bdDTLSAssociation::calculateSharedKey(const bdDHKey& PeerKey, const bdSecurityID& ID)
{
    uint8_t Material[bdDHKey::SecretSize + bdSecurityKey::Size];
    if (!m_context || !m_context->m_keyPair || !m_context->m_keyPair->generateSecret(PeerKey, Material))
    {
        bdLogWarn(Area, "couldn't generate shared key.");
        return false;
    }
    bdSecurityKey SecurityKey;
    // A security key that still has its default fill is treated like a missing one.
    if (!m_context->m_keyMap || !m_context->m_keyMap->get(ID, SecurityKey) || SecurityKey.isDefaultFill())
    {
        bdSecureZero(Material, sizeof(Material));
        bdLogWarn(Area, "secid not in keymap.");
        return false;
    }
    std::memcpy(Material + bdDHKey::SecretSize, SecurityKey.getBytes(), bdSecurityKey::Size);
    uint8_t Key[bdHashTiger192::HashSize];
    const bool Hashed = bdHashTiger192::hash(Material, sizeof(Material), Key);
    // Wiped before the result is looked at, so none of the exits below leaves the secret on the
    // stack.
    bdSecureZero(Material, sizeof(Material));
    if (!Hashed || !m_sharedKey.set(Key))
    {
        bdSecureZero(Key, sizeof(Key));
        bdLogWarn(Area, "unable to create hash.");
        return false;
    }
    bdSecureZero(Key, sizeof(Key));
    // Set once the key is really in place, because makeKeyFromEcho takes this flag as proof that
    // there is one.
    m_keyComputed = true;
    // The key itself never reaches the log: only whose it is.
    char Text[36];
    ID.toString(Text);
    bdLogInfo(Area, "Shared key made for security ID %s.", Text);
    return true;
}

// --- Errors.

void bdDTLSAssociation::sendError(const bdAddr& To, uint8_t ErrorType)
{
    sendPacket(bdDTLSError(m_peerTag, ErrorType), To);
    bdLogInfo(Area, "sending error: etype: %d", int(ErrorType));
}

void bdDTLSAssociation::handleError(const bdAddr& Source, const uint8_t* Datagram, uint32_t Size)
{
    bdDTLSError Error;
    uint32_t End = 0;
    // An error counts only with this side's current tag, so a late one meant for an earlier
    // association does not close this one.
    if (!Error.deserialize(Datagram, Size, 0, End) || Error.getVtag() != m_localTag)
        return;
    const AddrText From(Source);
    if (Error.getErrorType() == bdDTLSError::BD_DTLS_ERROR_BAD_SECID)
    {
        bdLogInfo(Area, "Received bad_security_id error reset from %s. Closing the association.", From.Text);
        m_state = BD_DTLS_CLOSED;
    }
    else
        bdLogWarn(Area, "Received unrecognized error message from %s. Ignoring.", From.Text);
}

// --- Data.

int32_t bdDTLSAssociation::sendTo(const bdAddr& Address, const void* Data, uint32_t Size)
{
    if (m_state != BD_DTLS_ESTABLISHED)
    {
        bdLogWarn(Area, "not connected. Cannot send.");
        return -1;
    }
    return sendData(Address, Data, Size);
}

int32_t bdDTLSAssociation::sendData(const bdAddr& To, const void* Data, uint32_t Size)
{
    // A payload over the limit is refused whole, before a sequence number is spent on it.
    if (Size > MaxPayload)
        return BD_SOCKET_MSG_SIZE;
    uint8_t Buffer[BD_DTLS_MAX_DATAGRAM];
    uint32_t Length = 0;
    if (!bdDTLSData::serialize(Buffer, sizeof(Buffer), 0, Length, m_sendSequence, m_peerTag, m_sharedKey,
                               static_cast<const uint8_t*>(Data), Size))
    {
        bdLogWarn(Area, "Packet creation failed.");
        return -1;
    }
    // Advanced as soon as the packet is built, so a number is not used again even when the send
    // below fails.
    m_sendSequence++;
    bdAssertMsg(Length < BD_DTLS_MAX_DATAGRAM, "overflow.");
    return m_context && m_context->m_socket ? m_context->m_socket->sendTo(To, Buffer, Length)
                                            : int32_t(BD_SOCKET_NOT_OPEN);
}

int32_t bdDTLSAssociation::handleData(const uint8_t* Datagram, uint32_t Size, bdReference<bdAddrHandle>& Handle,
                                      uint8_t* Buffer, uint32_t BufferSize)
{
    if (m_state != BD_DTLS_ESTABLISHED)
        return -2;
    // The handle is given to the caller as the sender. One that was unregistered has no common
    // address any more and is refused.
    if (!m_addrHandle || !m_addrHandle->m_ca)
    {
        bdLogWarn(Area, "Receiving data before m_addrHandle is set!!");
        return -2;
    }
    bdDTLSHeader Header;
    bdSequenceNumber Sequence;
    uint32_t End = 0;
    uint32_t Output = 0;
    if (!bdDTLSData::deserialize(Datagram, Size, 0, End, m_replayHighest, m_sharedKey, Buffer, BufferSize, Output,
                                 &Header, &Sequence))
        return -2;
    if (Header.getVtag() != m_localTag)
    {
        bdLogWarn(Area, "vtag not the same as local tag.");
        return -2;
    }
    // The window moves after the packet was decoded and its tag matched, so a damaged or foreign
    // packet cannot shift it.
    const int32_t Verdict = updateReplayWindow(Sequence);
    // The verdict -1 means late but not seen before, and such a packet is accepted. A test for
    // negative values would drop it.
    if (Verdict == 0 || Verdict == -2)
        return -2;
    Handle = m_addrHandle;
    m_receiveTimer.start();
    return int32_t(Output);
}

// Answers 2 for a number far ahead, 1 for a new highest, -1 for a late one seen for the first
// time, 0 for a duplicate and -2 for one too old to judge. Bit n of the mask stands for the
// highest number minus n.
int32_t bdDTLSAssociation::updateReplayWindow(const bdSequenceNumber& Sequence)
{
    const int64_t S = Sequence.getValue();
    const int64_t H = m_replayHighest.getValue();
    int32_t Result = 0;
    if (S > H && S - H > 31)
    {
        bdLogInfo(Area, "New sequence number (%u) much larger than last (%u).", uint32_t(S), uint32_t(H));
        // A jump of more than 31 leaves nothing of the old window, and shifting a 32-bit value
        // that far is undefined in C++, so the mask starts again with the new number alone.
        m_replayMask = 1;
        m_replayHighest = Sequence;
        Result = 2;
    }
    else if (S > H)
    {
        // With highest 10 and mask binary 1, number 13 shifts the mask by 3 and gives 1001: 13 and
        // 10 have been seen.
        m_replayMask = (m_replayMask << uint32_t(S - H)) | 1u;
        m_replayHighest = Sequence;
        Result = 1;
    }
    else if (H - S > 31)
        Result = -2;
    else if (m_replayMask & (1u << uint32_t(H - S)))
        Result = 0;
    else
    {
        // Continuing that example, number 11 sets bit 2 and gives 1101. A second 11 finds the bit
        // set and is a duplicate.
        m_replayMask |= 1u << uint32_t(H - S);
        Result = -1;
    }
    if (Result == 0 || Result == -2)
        bdLogWarn(Area, "invalid seq num.");
    return Result;
}

int32_t bdDTLSAssociation::receiveFrom(const bdAddr& Source, const uint8_t* Datagram, uint32_t Size,
                                       bdReference<bdAddrHandle>& Handle, uint8_t* Buffer, uint32_t BufferSize)
{
    bdDTLSHeader Header;
    uint32_t End = 0;
    if (!Header.deserialize(Datagram, Size, 0, End))
        return -2;
    switch (Header.getType())
    {
    case BD_DTLS_INIT: handleInit(Source, Datagram, Size); break;
    case BD_DTLS_INIT_ACK: handleInitAck(Source, Datagram, Size); break;
    case BD_DTLS_COOKIE_ECHO: handleCookieEcho(Source, Datagram, Size); break;
    case BD_DTLS_COOKIE_ACK: handleCookieAck(Source, Datagram, Size); break;
    case BD_DTLS_ERROR: handleError(Source, Datagram, Size); break;
    case BD_DTLS_DATA: return handleData(Datagram, Size, Handle, Buffer, BufferSize);
    default: break;
    }
    // Handshake and error packets end here too: -2 tells the caller that there is no payload, not
    // that something failed.
    return -2;
}

// --- Pump and status.

void bdDTLSAssociation::pump()
{
    char Text[bdAddr::TextSize];
    bdAddressMapImpl::getAddrString(m_addrHandle, Text, sizeof(Text));
    // Without a handle the status counts as not constructed, which closes the association below.
    const bdAddrHandleStatus Status = m_addrHandle ? m_addrHandle->m_status : BD_ADDR_NOT_CONSTRUCTED;
    switch (Status)
    {
    case BD_ADDR_RESOLVED: break;
    case BD_ADDR_NOT_RESOLVED:
        bdLogWarn(Area, "Address not resolved (%s). Shouldn't be here. Closing.", Text);
        m_state = BD_DTLS_CLOSED;
        return;
    case BD_ADDR_ERROR: close("Address error.", true); return;
    // unregisterAddr sets this status through the shared handle, and that is how the association
    // learns of it.
    case BD_ADDR_UNREGISTERED: close("Address unregistered. Closing DTLS.", false); return;
    default:
        bdLogWarn(Area, "Address not constructed (%s). Shouldn't be here. Closing.", Text);
        m_state = BD_DTLS_CLOSED;
        return;
    }
    // Checked before the repeats, so a peer that has been silent too long is given up instead of
    // being sent another packet.
    if (m_receiveTimer.getElapsedTimeInSeconds() > ReceiveTimeout)
    {
        close("DTLS receive timeout. Closing.", false);
        return;
    }
    // Each repeat restarts its own timer and counts towards its limit; when the limit is reached
    // the send function closes the association itself.
    if (m_state == BD_DTLS_COOKIE_WAIT && m_initTimer.getElapsedTimeInSeconds() > ResendInterval)
        sendInit();
    else if (m_state == BD_DTLS_COOKIE_ECHOED && m_cookieEchoTimer.getElapsedTimeInSeconds() > ResendInterval)
        sendCookieEcho(m_peerAddr);
}

bdSocketStatus bdDTLSAssociation::getStatus() const
{
    switch (m_state)
    {
    case BD_DTLS_CLOSED: return BD_SOCKET_LOST;
    case BD_DTLS_COOKIE_WAIT:
    case BD_DTLS_COOKIE_ECHOED: return BD_SOCKET_PENDING;
    case BD_DTLS_ESTABLISHED: return BD_SOCKET_CONNECTED;
    }
    // Reached when m_state holds none of the four values above; the association is then reported
    // as lost.
    char Text[bdAddr::TextSize];
    m_peerAddr.toString(Text, sizeof(Text));
    bdLogError(Area, "Bad state! %s", Text);
    return BD_SOCKET_LOST;
}
