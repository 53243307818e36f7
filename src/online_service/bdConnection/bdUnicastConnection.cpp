/*
 * Runs a message connection to one peer over datagrams, as a state machine with a cookie handshake
 * like that of SCTP. It touches no socket: the owner passes incoming datagrams to receive() and
 * asks getDataToSend() for outgoing ones, and all repeats and timeouts are checked inside those
 * two calls. Handlers answer by queueing control chunks, which getDataToSend() packs ahead of
 * acknowledgements and messages. Opening goes init, init ack, cookie echo, cookie ack; closing
 * goes shutdown, shutdown ack, shutdown complete. The local and peer tags tie packets to this
 * connection, and a cookie showing the old tags reveals a peer that restarted.
 */
#include "online_service/bdConnection/bdUnicastConnection.h"

#include "online_service/bdCore/bdCrypto.h"
#include "online_service/bdCore/bdLog.h"

#include <cmath>

namespace
{
constexpr const char* Area = "bdConnection/connections";
} // namespace

bdUnicastConnection::bdUnicastConnection(bdReference<bdCommonAddr> CommonAddr, const bdCookieSecret* Secret)
    : bdConnection(std::move(CommonAddr)), m_secret(Secret)
{
    reset();
}

bdUnicastConnection::bdUnicastConnection(const bdCookieSecret* Secret)
    : bdUnicastConnection(bdReference<bdCommonAddr>(), Secret)
{
}

bdUnicastConnection::~bdUnicastConnection()
{
    delete m_reliableSend;
    delete m_reliableReceive;
}

// Loops until the value is nonzero, since handleInit() and handleInitAck() refuse a tag of 0.
uint32_t bdUnicastConnection::drawTag() const
{
    // Tag 0 marks an init that is not one, so it is never drawn.
    uint32_t Tag = 0;
    while (Tag == 0)
        Tag = bdRandom::nextUInt32();
    return Tag;
}

// Drops all queued control chunks and messages in both directions and draws a new local tag.
// m_state, the common address and the handshake and shutdown stopwatches are left alone, so a
// caller that resets a running connection must set the state and tags itself.
void bdUnicastConnection::reset()
{
    m_controlChunks.clear();
    // The pointers are nulled because the reliable windows are created again on demand, by the
    // first reliable message sent or data chunk received.
    delete m_reliableSend;
    m_reliableSend = nullptr;
    delete m_reliableReceive;
    m_reliableReceive = nullptr;
    m_unreliableSend.reset();
    m_unreliableReceive.reset();
    m_lastSend.start();
    m_lastReceive.start();
    m_initSends = 0;
    m_cookieEchoSends = 0;
    m_shutdownSends = 0;
    m_localTag = drawTag();
    m_peerTag = 0;
    m_smoothedRTT = 0.0f;
    m_rttVariation = 0.0f;
}

// OwnPacket marks a chunk that must not share a datagram, because its packet needs another
// verification tag than m_peerTag; getDataToSend() hands it to writeOwnPacket().
void bdUnicastConnection::queueControl(const bdReference<bdChunk>& Chunk, bool OwnPacket)
{
    m_controlChunks.enqueue(bdControlChunkStore{Chunk, uint8_t(OwnPacket ? 1 : 0)});
}

// The known address is replaced only when the lookup succeeds, so a failed lookup keeps the
// previous one.
void bdUnicastConnection::refreshCommonAddr()
{
    if (!m_addrHandle)
        return;
    bdReference<bdCommonAddr> Address;
    bdSecurityID ID;
    if (bdAddressMapImpl::addrToCommonAddr(m_addrHandle, Address, ID))
        m_commonAddr = Address;
}

// Without a send window no reliable message was accepted since the last reset, so nothing can be
// outstanding.
bool bdUnicastConnection::isAllAcknowledged() const
{
    return !m_reliableSend || m_reliableSend->isAllAcknowledged();
}

bdConnection::Status bdUnicastConnection::getStatus() const
{
    switch (m_state)
    {
    case BD_UC_CLOSED: return BD_DISCONNECTED;
    case BD_UC_COOKIE_WAIT:
    case BD_UC_COOKIE_ECHOED: return BD_CONNECTING;
    case BD_UC_ESTABLISHED: return BD_CONNECTED;
    case BD_UC_SHUTDOWN_PENDING:
    case BD_UC_SHUTDOWN_SENT:
    case BD_UC_SHUTDOWN_RECEIVED:
    case BD_UC_SHUTDOWN_ACK_SENT: return BD_DISCONNECTING;
    }
    bdLogWarn(Area, "Unknown state");
    return BD_DISCONNECTED;
}

// --- Opening.

bool bdUnicastConnection::connect()
{
    // sendInit() runs before the state changes, so a failed attempt leaves the connection closed.
    if (m_state == BD_UC_CLOSED && sendInit())
    {
        m_state = BD_UC_COOKIE_WAIT;
        return true;
    }
    bdLogWarn(Area, "failed to connect!");
    return false;
}

// Serves the first init and its repeats, hence the two allowed states. The attempt is counted
// before the limit is tested, so MaxAttempts inits are queued and the next call fails, upon which
// retransmitControl() closes.
bool bdUnicastConnection::sendInit()
{
    if (m_state != BD_UC_CLOSED && m_state != BD_UC_COOKIE_WAIT)
    {
        bdLogError(Area, "invalid state to send init from.");
        return false;
    }
    if (++m_initSends > MaxAttempts)
        return false;
    m_initTimer.start();
    queueControl(bdReference<bdChunk>(new bdInitChunk(m_localTag, BD_CHUNK_WINDOW_VALUE)));
    bdLogInfo(Area, "uc::sending init: m_localTag: %d", int(m_localTag));
    return true;
}

// The packet's verification tag is not consulted, because a peer that is just opening cannot know
// this side's tag yet.
bool bdUnicastConnection::handleInit(const bdInitChunk& Init)
{
    refreshCommonAddr();
    if (Init.getInitTag() == 0)
    {
        bdLogWarn(Area, "handleInit: invalid init tag (%u)", Init.getInitTag());
        return false;
    }
    bdLogInfo(Area, "uc::handling init: m_localTag: %d", int(m_localTag));
    return sendInitAck(Init);
}

// The answer leaves m_state as it is. The tags both sides will use travel in the cookie and are
// taken over only when the peer echoes it, so an init alone does not disturb a running connection.
bool bdUnicastConnection::sendInitAck(const bdInitChunk& Init)
{
    uint32_t Offered = m_localTag;
    uint32_t OldLocal = 0;
    uint32_t OldPeer = 0;
    switch (m_state)
    {
    case BD_UC_CLOSED:
    case BD_UC_SHUTDOWN_ACK_SENT: m_peerTag = Init.getInitTag(); break;
    // Both sides sent an init at once. The tag already announced is offered again, so the cookie
    // will match m_localTag when it comes back.
    case BD_UC_COOKIE_WAIT: break;
    case BD_UC_COOKIE_ECHOED:
        OldLocal = m_localTag;
        OldPeer = m_peerTag;
        break;
    case BD_UC_ESTABLISHED:
    case BD_UC_SHUTDOWN_PENDING:
    case BD_UC_SHUTDOWN_SENT:
    case BD_UC_SHUTDOWN_RECEIVED:
        // The connection is in use, so a fresh tag is offered while the current pair goes into the
        // cookie as the old tags. handleCookieEcho() compares that pair to recognise a restarted
        // peer.
        Offered = drawTag();
        OldLocal = m_localTag;
        OldPeer = m_peerTag;
        break;
    default: bdLogWarn(Area, "bdUnicastConnection::sendInitAck(): Failed to send init ack."); return false;
    }
    const bdReference<bdCookie> Cookie(new bdCookie(Offered, Init.getInitTag(), OldLocal, OldPeer));
    // Sent in its own packet, because it must carry the tag from the peer's init, while m_peerTag
    // may still be 0 or belong to the earlier connection.
    queueControl(bdReference<bdChunk>(
                     new bdInitAckChunk(Offered, Cookie, BD_CHUNK_WINDOW_VALUE, Init.getInitTag(), m_secret)),
                 true);
    bdLogInfo(Area, "uc::sending init ack: m_localTag/localTag/m_peerTag: %d/%d/%d", int(m_localTag), int(Offered),
              int(m_peerTag));
    return true;
}

bool bdUnicastConnection::handleInitAck(const bdReference<bdInitAckChunk>& InitAck, uint32_t PacketTag)
{
    if (m_state != BD_UC_COOKIE_WAIT)
        return false;
    // The peer must address the init ack with the tag that this side's init announced; another tag
    // means the answer belongs to a different attempt.
    if (PacketTag != m_localTag)
    {
        bdLogWarn(Area, "Invalid verification tag on init ack.");
        return false;
    }
    m_peerTag = InitAck->getTag();
    if (m_peerTag == 0)
    {
        bdLogWarn(Area, "handleInitAck: invalid init tag (%u)", m_peerTag);
        return false;
    }
    bdLogInfo(Area, "uc::handling init ack: m_localTag/m_peerTag: %d/%d", int(m_localTag), int(m_peerTag));
    if (!sendCookieEcho(InitAck))
        return false;
    // The init has been answered. From here the cookie echo stopwatch drives the repeats, and
    // leaving this one running would make retransmitControl() send inits again.
    m_initTimer.reset();
    m_state = BD_UC_COOKIE_ECHOED;
    return true;
}

bool bdUnicastConnection::sendCookieEcho(const bdReference<bdInitAckChunk>& InitAck)
{
    // Kept so that retransmitControl() can build the same echo again without another init ack.
    m_lastInitAck = InitAck;
    if (++m_cookieEchoSends > MaxAttempts)
        return false;
    if (InitAck && InitAck->getCookieBytes())
    {
        m_cookieEchoTimer.start();
        queueControl(bdReference<bdChunk>(new bdCookieEchoChunk(InitAck->getCookieBytes())));
        bdLogInfo(Area, "uc::sending cookie echo: m_localTag/m_peerTag: %d/%d", int(m_localTag), int(m_peerTag));
    }
    return true;
}

bool bdUnicastConnection::handleCookieAck(uint32_t PacketTag)
{
    if (PacketTag != m_localTag)
    {
        bdLogWarn(Area, "Invalid verification tag on cookie ack. (%u)", PacketTag);
        return false;
    }
    if (m_state != BD_UC_COOKIE_ECHOED)
    {
        bdLogWarn(Area, "Cookie ack received in invalid state.");
        return false;
    }
    bdLogInfo(Area, "uc::handling cookie ack: m_localTag/m_peerTag: %d/%d", int(m_localTag), int(m_peerTag));
    // Established before the listeners run, because send() refuses messages in any other state and
    // a listener may send from its handler.
    m_state = BD_UC_ESTABLISHED;
    callListenersConnect();
    m_cookieEchoTimer.reset();
    return true;
}

// Ends the opening on the side that answered the init. Three cases follow: a closed connection
// takes its tags from the cookie, a matching local tag means a repeated echo or a simultaneous
// open, and matching old tags mean the peer restarted.
bool bdUnicastConnection::handleCookieEcho(const bdCookieEchoChunk& Echo, uint32_t)
{
    const bdReference<bdCookie> Cookie = Echo.getCookie();
    if (!Cookie)
        return false;
    // The cookie was written by this side in sendInitAck(), so local and peer are already seen
    // from here: L is the tag offered, P the tag of the peer's init.
    const uint32_t L = Cookie->getLocalTag();
    const uint32_t P = Cookie->getPeerTag();
    if (m_state == BD_UC_CLOSED)
    {
        refreshCommonAddr();
        m_localTag = L;
        m_peerTag = P;
        bdLogInfo(Area, "uc::handling cookie echo: m_localTag/m_peerTag: %d/%d", int(m_localTag), int(m_peerTag));
        // Only queued here. The ack leaves under the m_peerTag set just above, since
        // getDataToSend() reads the tag when it builds the packet.
        if (!sendCookieAck())
            return false;
        m_state = BD_UC_ESTABLISHED;
        callListenersConnect();
        return true;
    }
    if (L == m_localTag)
    {
        // The cookie answers this side's own offer: a repeated echo.
        if (m_state != BD_UC_ESTABLISHED)
        {
            // When both sides opened at once, this side is still waiting for a cookie or its ack,
            // and the peer's echo completes the opening.
            m_state = BD_UC_ESTABLISHED;
            callListenersConnect();
        }
        m_peerTag = P;
        // Acknowledged again even when already established, because the earlier ack may have been
        // lost and the peer repeats its echo until one arrives.
        return sendCookieAck();
    }
    // Example: the tags here are 5 and 9, and the peer restarts with init tag 7. sendInitAck()
    // draws 6 and writes the cookie (6, 7, old 5, old 9). The echo then has L = 6, P = 7 and old
    // tags equal to the current pair, so it passes.
    if (P != m_peerTag && Cookie->getOldLocalTag() == m_localTag && Cookie->getOldPeerTag() == m_peerTag)
    {
        // The peer restarted: its new init was answered with this side's old tags.
        reset();
        // Must follow reset(), which empties the control queue. The random tag that reset() drew
        // is replaced by the cookie's below, as the peer already uses that one.
        if (!sendCookieAck())
            return false;
        bdLogInfo(Area, "uc::handling cookie echo (restart): m_localTag/m_peerTag: %d/%d", int(L), int(P));
        refreshCommonAddr();
        m_localTag = L;
        m_peerTag = P;
        m_state = BD_UC_ESTABLISHED;
        callListenersReconnect();
        return true;
    }
    return P != m_peerTag;
}

bool bdUnicastConnection::sendCookieAck()
{
    queueControl(bdReference<bdChunk>(new bdControlChunk(BD_CT_COOKIE_ACK)));
    bdLogInfo(Area, "uc::sending cookie ack: m_localTag/m_peerTag: %d/%d", int(m_localTag), int(m_peerTag));
    return true;
}

// --- Receiving.

bool bdUnicastConnection::receive(const uint8_t* Data, uint32_t Length)
{
    // The close guard starts when a shutdown begins and limits how long it may take, whatever the
    // peer still sends. The same test stands in getDataToSend(), so either call can end it.
    if (m_closeGuard.isRunning() && m_closeGuard.getElapsedTimeInSeconds() > CloseGuard)
    {
        close();
        return false;
    }
    bool Result = false;
    bdPacket Packet(m_secret);
    if (!Packet.deserialize(Data, Length))
        bdLogWarn(Area, "bdUnicastConnection::receive(): Invalid packet received.");
    else
    {
        const uint32_t Tag = Packet.getVerificationTag();
        bdReference<bdChunk> Chunk;
        // Opening chunks are recognised only as the first chunk of a packet. They are handled
        // before the general tag check because an init cannot carry the right tag; the init ack
        // and cookie ack handlers compare the tag themselves.
        if (Packet.getNextChunk(Chunk))
        {
            bool Consumed = false;
            switch (Chunk->getType())
            {
            case BD_CT_INIT: Consumed = handleInit(*static_cast<bdInitChunk*>(Chunk.get())); break;
            case BD_CT_INIT_ACK:
                Consumed = handleInitAck(bdReference<bdInitAckChunk>(static_cast<bdInitAckChunk*>(Chunk.get())), Tag);
                break;
            case BD_CT_COOKIE_ECHO:
                Consumed = handleCookieEcho(*static_cast<bdCookieEchoChunk*>(Chunk.get()), Tag);
                break;
            case BD_CT_COOKIE_ACK: Consumed = handleCookieAck(Tag); break;
            default: break;
            }
            Result = Consumed;
            // A consumed chunk is released so that the loop below starts with the next one. One
            // that was not consumed stays in Chunk and is looked at first.
            if (Consumed)
                Chunk.release();
        }
        // Compared after the opening chunk was handled, since a cookie echo may just have set
        // m_localTag. Data behind the echo in the same packet is then accepted.
        if (Tag == m_localTag)
        {
            for (bool More = bool(Chunk) || Packet.getNextChunk(Chunk); More; More = Packet.getNextChunk(Chunk))
            {
                // The last chunk handled decides Result, and with it whether the receive stopwatch
                // restarts below. Types without a case are dropped and leave Result as it was.
                switch (Chunk->getType())
                {
                case BD_CT_DATA:
                    Result = handleData(bdReference<bdDataChunk>(static_cast<bdDataChunk*>(Chunk.get())));
                    break;
                case BD_CT_SACK: Result = handleSAck(*static_cast<bdSAckChunk*>(Chunk.get())); break;
                case BD_CT_HEARTBEAT: Result = handleHeartbeat(); break;
                case BD_CT_HEARTBEAT_ACK:
                    m_lastReceive.start();
                    Result = true;
                    break;
                case BD_CT_SHUTDOWN: Result = handleShutdown(); break;
                case BD_CT_SHUTDOWN_ACK: Result = handleShutdownAck(); break;
                case BD_CT_SHUTDOWN_COMPLETE: Result = handleShutdownComplete(); break;
                default: break;
                }
                Chunk.release();
            }
        }
        if (Result)
            m_lastReceive.start();
    }
    // A datagram arriving while the shutdown is unanswered draws another shutdown at once instead
    // of after the interval. These repeats count toward MaxAttempts too, and exceeding it closes
    // the connection.
    if (m_state == BD_UC_SHUTDOWN_SENT && !sendShutdown())
        close();
    return Result;
}

bool bdUnicastConnection::handleData(const bdReference<bdDataChunk>& Chunk)
{
    if (Chunk->isUnreliable())
        return m_unreliableReceive.add(Chunk);
    if (!m_reliableReceive)
        m_reliableReceive = new bdReliableReceiveWindow();
    if (!m_reliableReceive->add(Chunk))
    {
        bdLogWarn(Area, "receive window full.");
        return false;
    }
    return true;
}

// Smooths the measured round trips into the retransmission timeout of the reliable window. A first
// sample of 0.2 s gives a mean of 0.2, a variation of 0.1 and a timeout of 0.4; a second of 0.3 s
// gives 0.2125, 0.1 and 0.4125, each before the limits are applied.
void bdUnicastConnection::updateRoundTrip(float Sample)
{
    // handleSAck() passes 0 when the window measured nothing for this acknowledgement, and that
    // must not pull the mean down.
    if (Sample <= 0.0f)
        return;
    if (m_smoothedRTT == 0.0f && m_rttVariation == 0.0f)
    {
        m_smoothedRTT = Sample;
        m_rttVariation = Sample * 0.5f;
    }
    else
    {
        // Updated before the mean, because the deviation is taken from the old mean.
        m_rttVariation = 0.75f * m_rttVariation + 0.25f * std::fabs(m_smoothedRTT - Sample);
        m_smoothedRTT = 0.875f * m_smoothedRTT + 0.125f * Sample;
    }
    if (m_rttVariation == 0.0f)
        m_rttVariation = 100.0f;
    // This local hides the class constant Timeout, which getDataToSend() uses as the limit for
    // silence.
    float Timeout = m_smoothedRTT + 2.0f * m_rttVariation;
    Timeout = Timeout < MinRTO ? MinRTO : (Timeout > MaxRTO ? MaxRTO : Timeout);
    if (m_reliableSend)
        m_reliableSend->setRTO(Timeout);
}

// Gap blocks in the pending acknowledgement mean that chunks arrived beyond a missing one.
bool bdUnicastConnection::hasHoleToReport() const
{
    const bdReference<bdSAckChunk> Pending = m_reliableReceive ? m_reliableReceive->getPendingSAck() : nullptr;
    return Pending && Pending->getGapBlocks().getSize() > 0;
}

bool bdUnicastConnection::handleSAck(const bdSAckChunk& Ack)
{
    if (!m_reliableSend)
    {
        bdLogWarn(Area, "invalid stream id.");
        return false;
    }
    float Sample = 0.0f;
    // An acknowledgement the window refuses starts an orderly shutdown through disconnect() rather
    // than an immediate close.
    if (!m_reliableSend->handleAck(Ack, Sample))
    {
        bdLogWarn(Area, "Unable to handle ack. disconnecting connection.");
        disconnect();
        return false;
    }
    updateRoundTrip(Sample);
    return true;
}

bool bdUnicastConnection::handleHeartbeat()
{
    m_lastReceive.start();
    return sendHeartbeatAck();
}

bool bdUnicastConnection::sendHeartbeatAck()
{
    // Queued only if nothing else is due to go out. A waiting control chunk or unacknowledged
    // reliable data will reach the peer anyway and shows just as well that this side is alive.
    if (m_controlChunks.isEmpty() && isAllAcknowledged())
        queueControl(bdReference<bdChunk>(new bdControlChunk(BD_CT_HEARTBEAT_ACK)));
    return true;
}

// --- Messages.

bool bdUnicastConnection::send(bdReference<bdMessage> Message, bool Flag)
{
    // Messages are not held back until the connection opens: before that, and once a shutdown has
    // begun, they are refused.
    if (m_state != BD_UC_ESTABLISHED || !Message)
    {
        bdLogWarn(Area, "connection not established.");
        bdLogWarn(Area, "Message not sent.");
        return false;
    }
    const uint32_t Payload = Message->hasPayload() ? Message->getPayload()->getDataSize() : 0;
    const uint32_t Unencrypted = Message->hasUnencryptedData() ? Message->getUnencryptedData()->getSize() : 0;
    // The limit applies to both parts together, although the log line below shows the payload
    // alone.
    if (Payload + Unencrypted > BD_MAX_MESSAGE_SIZE)
    {
        bdLogWarn(Area, "message size (%u) > BD_MAX_MESSAGE_SIZE.", Payload);
        bdLogWarn(Area, "Message not sent.");
        return false;
    }
    // Flag chooses reliable delivery here, whereas bdStreamConnection takes the same parameter as
    // the choice to encrypt.
    const bdReference<bdDataChunk> Chunk(
        new bdDataChunk(Message, Flag ? bdDataChunk::BD_DC_RELIABLE : bdDataChunk::BD_DC_UNRELIABLE));
    if (!Flag)
    {
        m_unreliableSend.add(Chunk);
        return true;
    }
    if (!m_reliableSend)
        m_reliableSend = new bdReliableSendWindow();
    if (!m_reliableSend->add(Chunk))
    {
        bdLogWarn(Area, "Message not sent.");
        return false;
    }
    return true;
}

// Reliable messages go first; an unreliable one is handed out only when no reliable one is ready.
// The state is not asked, so messages received before a close can still be fetched.
bool bdUnicastConnection::getMessageToDispatch(bdReference<bdMessage>& Message)
{
    bdReference<bdDataChunk> Chunk;
    if (m_reliableReceive)
        Chunk = m_reliableReceive->getNextToRead();
    if (!Chunk)
        Chunk = m_unreliableReceive.getNext();
    if (!Chunk)
        return false;
    Message = Chunk->getMessage();
    return true;
}

// --- Sending.

void bdUnicastConnection::retransmitControl()
{
    // At most one kind of chunk is repeated per call. Each step resets its stopwatch when it is
    // answered, which takes it out of this chain. A sender that reports its attempts used up
    // closes the connection.
    bool Repeated = true;
    if (m_initTimer.getElapsedTimeInSeconds() > RetransmitInterval)
        Repeated = sendInit();
    else if (m_cookieEchoTimer.getElapsedTimeInSeconds() > RetransmitInterval)
        Repeated = sendCookieEcho(m_lastInitAck);
    else if (m_shutdownTimer.getElapsedTimeInSeconds() > RetransmitInterval)
    {
        if (m_state == BD_UC_SHUTDOWN_SENT)
            Repeated = sendShutdown();
        else if (m_state == BD_UC_SHUTDOWN_RECEIVED || m_state == BD_UC_SHUTDOWN_ACK_SENT)
            Repeated = sendShutdownAck();
    }
    if (!Repeated)
        close();
}

// Builds a datagram holding just this chunk. The chunks already moved into Shared go back to the
// end of the control queue, because the buffer can hold one packet per call.
uint32_t bdUnicastConnection::writeOwnPacket(const bdReference<bdChunk>& Chunk, bdPacket& Shared, uint8_t* Buffer,
                                             uint32_t Size)
{
    // What was already taken waits for the next packet, in order.
    bdArray<bdReference<bdChunk>> Waiting;
    Shared.takeChunks(Waiting);
    for (const bdReference<bdChunk>& Other : Waiting)
        queueControl(Other);
    // An init ack goes out under the tag of the init it answers, for the peer checks it against
    // the tag it announced.
    const uint32_t Tag = Chunk->getType() == BD_CT_INIT_ACK
                             ? static_cast<const bdInitAckChunk*>(Chunk.get())->getInitTag()
                             : m_peerTag;
    bdPacket Own(Tag, Size);
    if (!Own.addChunk(Chunk))
        return 0;
    return Own.serialize(Buffer, Size);
}

// Fills one datagram: control chunks first, then acknowledgements, reliable and unreliable
// messages. The shutdown steps and the heartbeat are considered only when the packet is still
// empty. The result is the length written, or 0 when there is nothing to send.
uint32_t bdUnicastConnection::getDataToSend(uint8_t* Buffer, uint32_t Size)
{
    bdPacket Packet(m_peerTag, Size);
    if (m_closeGuard.isRunning() && m_closeGuard.getElapsedTimeInSeconds() > CloseGuard)
    {
        close();
        return 0;
    }
    // Repeats are considered only with an empty queue, so a chunk that has not left yet is not
    // queued a second time.
    if (m_controlChunks.isEmpty())
        retransmitControl();
    while (!m_controlChunks.isEmpty())
    {
        bdControlChunkStore& First = m_controlChunks.peek();
        if (First.m_ownPacket)
        {
            // First refers to the queue's own entry, so the chunk is held by a reference of its
            // own before the entry is removed.
            const bdReference<bdChunk> Chunk = First.m_chunk;
            m_controlChunks.dequeue();
            const uint32_t Length = writeOwnPacket(Chunk, Packet, Buffer, Size);
            if (Length)
                m_lastSend.start();
            return Length;
        }
        // A chunk that does not fit stays at the head of the queue and opens the next datagram.
        if (!Packet.addChunk(First.m_chunk))
            break;
        m_controlChunks.dequeue();
    }
    // The range test relies on the order of the State enumerators; a state inserted between these
    // two would also exchange data and be subject to the timeout.
    if (m_state >= BD_UC_ESTABLISHED && m_state <= BD_UC_SHUTDOWN_RECEIVED)
    {
        if (m_lastReceive.getElapsedTimeInSeconds() > Timeout)
        {
            bdLogWarn(Area, "bdUnicastConnection: Connection timed out.");
            close();
        }
        else
        {
            // The order sets the priority for the remaining room: acknowledgements, then reliable
            // data, then unreliable messages in whatever is left.
            if (m_reliableReceive)
                m_reliableReceive->getDataToSend(Packet);
            if (m_reliableSend)
                m_reliableSend->getDataToSend(Packet);
            m_unreliableSend.getDataToSend(Packet);
        }
    }
    // The shutdown waits until every reliable message is acknowledged and nothing else is to be
    // written, so pending data is delivered first. sendShutdown() only queues the chunk; the
    // packet is still empty, this call returns 0 and the chunk leaves with the next one.
    if (m_state == BD_UC_SHUTDOWN_PENDING && Packet.isEmpty() && isAllAcknowledged())
    {
        if (sendShutdown())
            m_state = BD_UC_SHUTDOWN_SENT;
        else
            close();
    }
    else if (m_state == BD_UC_SHUTDOWN_RECEIVED && Packet.isEmpty() && isAllAcknowledged())
    {
        // The same wait on the side that received the shutdown: its own reliable data must be
        // acknowledged before it agrees to close.
        if (sendShutdownAck())
            m_state = BD_UC_SHUTDOWN_ACK_SENT;
        else
            close();
    }
    // Sent only when an established connection has been quiet for longer than the interval, to
    // keep the peer's receive timeout from running out.
    if (m_state == BD_UC_ESTABLISHED && Packet.isEmpty() && m_lastSend.getElapsedTimeInSeconds() > HeartbeatInterval)
    {
        bdLogInfo(Area, "Sending Heartbeat. Last send %.2fs ago.", double(m_lastSend.getElapsedTimeInSeconds()));
        Packet.addChunk(bdReference<bdChunk>(new bdControlChunk(BD_CT_HEARTBEAT)));
    }
    if (Packet.isEmpty())
        return 0;
    const uint32_t Length = Packet.serialize(Buffer, Size);
    if (Length > Size)
        bdLogError(Area, "buffer overflow!");
    m_lastSend.start();
    return Length;
}

// --- Shutdown.

void bdUnicastConnection::disconnect()
{
    // There is nothing to deliver while still opening, so the connection closes at once and the
    // listeners hear that the connect failed. In states other than opening and established the
    // call does nothing.
    if (m_state == BD_UC_COOKIE_WAIT || m_state == BD_UC_COOKIE_ECHOED)
        close();
    else if (m_state == BD_UC_ESTABLISHED)
    {
        m_state = BD_UC_SHUTDOWN_PENDING;
        m_closeGuard.start();
        // The listeners are told when the shutdown starts. close() stays silent for the shutdown
        // states, so the end of this sequence does not tell them again.
        callListenersDisconnect();
    }
}

// The state changes before the listeners run, so a listener that calls close() again finds the
// connection closed and triggers no second callback. The control queue is kept, and
// getDataToSend() still sends what is in it.
void bdUnicastConnection::close()
{
    const State Was = m_state;
    m_state = BD_UC_CLOSED;
    // A closed connection repeats nothing it was opening.
    m_initTimer.reset();
    m_cookieEchoTimer.reset();
    m_closeGuard.reset();
    if (Was == BD_UC_COOKIE_WAIT || Was == BD_UC_COOKIE_ECHOED)
        callListenersConnectFailed();
    else if (Was == BD_UC_ESTABLISHED)
        callListenersDisconnect();
}

bool bdUnicastConnection::sendShutdown()
{
    // The counter is shared with sendShutdownAck(), so shutdowns and shutdown acks together may
    // use up MaxAttempts.
    if (++m_shutdownSends > MaxAttempts)
        return false;
    bdLogInfo(Area, "uc::sending shutdown (%u/%u)", unsigned(m_shutdownSends), unsigned(MaxAttempts));
    queueControl(bdReference<bdChunk>(new bdControlChunk(BD_CT_SHUTDOWN)));
    m_shutdownTimer.start();
    return true;
}

bool bdUnicastConnection::sendShutdownAck()
{
    if (++m_shutdownSends > MaxAttempts)
        return false;
    bdLogInfo(Area, "uc::sending shutdown ack (%u/%u)", unsigned(m_shutdownSends), unsigned(MaxAttempts));
    queueControl(bdReference<bdChunk>(new bdControlChunk(BD_CT_SHUTDOWN_ACK)));
    m_shutdownTimer.start();
    return true;
}

// Sent once, without attempts or repeats: it is the last chunk of the exchange, and no answer to
// it is expected.
bool bdUnicastConnection::sendShutdownComplete()
{
    bdLogInfo(Area, "uc::sending shutdown complete");
    queueControl(bdReference<bdChunk>(new bdControlChunk(BD_CT_SHUTDOWN_COMPLETE)));
    m_shutdownTimer.reset();
    return true;
}

bool bdUnicastConnection::handleShutdown()
{
    // The peer wants to close. The ack is not sent here but by getDataToSend(), once this side's
    // reliable data is acknowledged.
    if (m_state == BD_UC_ESTABLISHED)
    {
        bdLogInfo(Area, "uc::handling shutdown (a)");
        m_state = BD_UC_SHUTDOWN_RECEIVED;
        bdLogInfo(Area, "uc::handling shutdown. Calling disconnect listeners.");
        callListenersDisconnect();
        m_closeGuard.start();
    }
    else if (m_state == BD_UC_SHUTDOWN_SENT)
    {
        bdLogInfo(Area, "uc::handling shutdown (b)");
        m_state = BD_UC_SHUTDOWN_RECEIVED;
        // Both sides shut down at once. The ack can be queued right away, since SHUTDOWN_SENT is
        // entered only after all reliable data was acknowledged and send() accepts nothing more.
        if (sendShutdownAck())
        {
            bdLogInfo(Area, "uc::handling shutdown. Calling disconnect listeners.");
            callListenersDisconnect();
            m_closeGuard.start();
        }
    }
    else
        bdLogWarn(Area, "uc::handling shutdown (c) - unexpected (%u)!", unsigned(m_state));
    return true;
}

bool bdUnicastConnection::handleShutdownAck()
{
    if (m_state == BD_UC_SHUTDOWN_SENT || m_state == BD_UC_SHUTDOWN_ACK_SENT)
    {
        bdLogInfo(Area, "uc::handling shutdown ack (%s)", m_state == BD_UC_SHUTDOWN_SENT ? "a" : "b");
        // Queued before close(), which leaves the control queue alone, so the next getDataToSend()
        // still delivers it from the closed state.
        sendShutdownComplete();
        close();
        m_shutdownTimer.reset();
        return true;
    }
    bdLogInfo(Area, "uc::handling shutdown ack (c) - unexpected (%u).", unsigned(m_state));
    return false;
}

bool bdUnicastConnection::handleShutdownComplete()
{
    // Accepted only after this side sent its shutdown ack. If the chunk is lost, the ack is
    // repeated until the attempts or the close guard run out.
    if (m_state == BD_UC_SHUTDOWN_ACK_SENT)
    {
        bdLogInfo(Area, "uc::handling shutdown complete (a)");
        m_shutdownTimer.reset();
        close();
        return true;
    }
    bdLogWarn(Area, "uc::handling shutdown complete (b) - unexpected!");
    return false;
}
