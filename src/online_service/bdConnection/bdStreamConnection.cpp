/*
 * Carries framed messages over one non-blocking TCP socket, with a send buffer and a receive
 * buffer between the frames and the socket. send() builds a whole frame in the send buffer, and
 * pump() moves buffered bytes out and runs the keep-alive and silence checks.
 * getMessageToDispatch() pumps first, then reads the socket at most once per call and turns one
 * complete frame into a message. m_pendingLength passes the frame length from
 * isWholeFrameBuffered() to readFrame(), so those two must run in that order. Listeners may close
 * the connection from their callbacks, which is why the status is checked again after steps that
 * can call them.
 */
#include "online_service/bdConnection/bdStreamConnection.h"

#include "online_service/bdCore/bdCryptoUtils.h"
#include "online_service/bdCore/bdLog.h"

#include <cstring>
#include <strings.h>

namespace
{
constexpr const char* Area = "bdConnection/streamConnection";

void LogAssert(const char* Text)
{
    bdLogMessage(bdLogType::Error, "bd/err", Area, "%s", Text);
}

// Low byte first whatever the host's byte order: 300 becomes 0x2C, 0x01. Bits above the sixteenth
// are dropped, so callers must keep the value within 65535.
void StoreUInt16(uint8_t* Bytes, uint32_t Value)
{
    Bytes[0] = uint8_t(Value);
    Bytes[1] = uint8_t(Value >> 8);
}

void StoreUInt32(uint8_t* Bytes, uint32_t Value)
{
    for (uint32_t I = 0; I < 4; ++I)
        Bytes[I] = uint8_t(Value >> (8 * I));
}

// Each byte is widened to uint32_t before its shift; a plain uint8_t would promote to int, and a
// top byte of 0x80 or more would shift into the sign bit.
uint32_t LoadUInt32(const uint8_t* Bytes)
{
    return uint32_t(Bytes[0]) | uint32_t(Bytes[1]) << 8 | uint32_t(Bytes[2]) << 16 | uint32_t(Bytes[3]) << 24;
}

// E: the check value, the type and the payload, rounded up to whole blocks.
uint32_t EncryptedSize(uint32_t PayloadSize)
{
    // The 5 covers the check value and the type, and the 7 with the mask rounds up to a multiple
    // of 8. A payload of 3 gives 15 & ~7 = 8, one of 4 gives 16.
    return (PayloadSize + 5 + 7) & ~7u;
}
} // namespace

bdStreamConnection::bdStreamConnection(bdReference<bdCommonAddr> CommonAddr, bdStreamSocket* Socket)
    : bdConnection(std::move(CommonAddr)), m_socket(Socket), m_sendBuffer(BufferSize), m_receiveBuffer(BufferSize)
{
    if (!m_sendBuffer.isValid() || !m_receiveBuffer.isValid())
        LogAssert("Failed to allocate buffer");
    startSocket();
}

bdStreamConnection::bdStreamConnection(bdReference<bdCommonAddr> CommonAddr, uint8_t* SendStorage,
                                       uint8_t* ReceiveStorage, uint32_t Size)
    : bdConnection(std::move(CommonAddr)), m_sendBuffer(SendStorage, Size), m_receiveBuffer(ReceiveStorage, Size)
{
    startSocket();
}

bdStreamConnection::~bdStreamConnection()
{
    // No listener hears of it: the connection is going away with its owner.
    if (m_socket)
        m_socket->close();
    delete m_socket;
    // explicit_bzero rather than memset, because the compiler may drop a memset on an object that
    // is about to end.
    explicit_bzero(m_key, sizeof(m_key));
}

// Creates a socket only when the constructor was given none, so m_socket is set from here on and
// the other methods use it without a null check.
void bdStreamConnection::startSocket()
{
    if (!m_socket)
    {
        m_socket = new bdStreamSocket();
        m_socket->create(false);
    }
    m_socket->setNonBlocking(true);
}

bool bdStreamConnection::connect()
{
    m_status = BD_CONNECTING;
    const bdAddr Address = m_commonAddr.notNull() ? m_commonAddr->getPublicAddr() : bdAddr();
    const int32_t Result = m_socket->connect(Address);
    // The status stays connecting. Later socket traffic completes the step: a successful send, a
    // would-block answer to a read, or a whole received frame calls becomeConnected().
    if (Result == BD_NET_WOULD_BLOCK)
        return true;
    if (Result == BD_NET_CONNECTED)
    {
        becomeConnected();
        return true;
    }
    close();
    return false;
}

void bdStreamConnection::setSessionKey(const uint8_t Key[KeySize])
{
    std::memcpy(m_key, Key, KeySize);
    m_hasKey = true;
}

// The status changes before the listeners run, so a listener may call send() from its handler.
// Such a handler may also close the connection, so callers that go on must look at the status
// again.
void bdStreamConnection::becomeConnected()
{
    m_status = BD_CONNECTED;
    m_lastSend.reset();
    m_lastSend.start();
    m_lastReceive.reset();
    m_lastReceive.start();
    callListenersConnect();
}

void bdStreamConnection::disconnect()
{
    close();
}

void bdStreamConnection::close()
{
    const Status Old = m_status;
    // Disconnected before the listeners hear of it, so one that closes
    // again from its handler finds nothing more to do.
    m_status = BD_DISCONNECTED;
    m_socket->close();
    if (Old == BD_CONNECTING)
        callListenersConnectFailed();
    else if (Old != BD_DISCONNECTED)
        callListenersDisconnect();
}

bool bdStreamConnection::receive(const uint8_t*, uint32_t)
{
    LogAssert("Should never be called.");
    return false;
}

uint32_t bdStreamConnection::getDataToSend(uint8_t*, uint32_t)
{
    LogAssert("Should never be called.");
    return 0;
}

// Loops because the socket may take only part of the block. The status is part of the condition
// since becomeConnected() can run a listener that closes the connection. True means the loop ended
// without a socket error, not that the connection is still open.
bool bdStreamConnection::sendBufferedBytes()
{
    while (m_sendBuffer.getUsedBlockSize() > 0 && isConnectingOrConnected())
    {
        const int32_t Result = m_socket->send(m_sendBuffer.getUsedBlock(), m_sendBuffer.getUsedBlockSize());
        if (Result > 0)
        {
            // Taken off before a listener may send again from onConnect.
            m_sendBuffer.freeBlock(uint32_t(Result));
            m_lastSend.start();
            if (m_status == BD_CONNECTING)
                becomeConnected();
            continue;
        }
        // Would-block, not-connected and busy leave the bytes in the buffer for the next pump; the
        // other results close the connection.
        switch (Result)
        {
        case BD_NET_WOULD_BLOCK:
        case BD_NET_NOT_CONNECTED:
        case BD_NET_BUSY: break;
        case BD_NET_ADDRESS_INVALID:
            bdLogInfo(Area, "Invalid address. Closing connection.");
            close();
            break;
        case BD_NET_SUBSYTEM_ERROR:
            bdLogWarn(Area, "net subsystem error!");
            close();
            break;
        case BD_NET_INVALID_HANDLE:
            bdLogWarn(Area, "invalid handle.");
            close();
            break;
        case BD_NET_CONNECTION_RESET:
        case BD_NET_MSG_SIZE: close(); break;
        default:
            bdLogWarn(Area, "unknown error.");
            close();
            break;
        }
        return false;
    }
    return true;
}

bool bdStreamConnection::pump()
{
    // Bytes that could not be sent end the pump here, so the keep-alive below is written only when
    // the send buffer is empty.
    if (!sendBufferedBytes())
        return isConnectingOrConnected();
    if (isConnectingOrConnected() && m_lastSend.getElapsedTimeInSeconds() > KeepAliveSeconds)
    {
        // The keep-alive goes through the (empty) send buffer, so a socket
        // that takes only part of it cannot split the stream's framing.
        static const uint8_t KeepAlive[2] = {0, 0};
        // Reclaims the space in front of the used block, so the two bytes find room wherever the
        // previous frames ended.
        m_sendBuffer.alignUsedBlock();
        m_sendBuffer.appendBuffer(KeepAlive, sizeof(KeepAlive));
        sendBufferedBytes();
        // Restarted even when the socket took nothing. The two bytes then wait in the buffer, and
        // no second keep-alive is due for another full interval.
        m_lastSend.start();
    }
    if (isConnectingOrConnected() && m_lastReceive.getElapsedTimeInSeconds() > TimeoutSeconds)
    {
        bdLogMessage(bdLogType::Warning, "bd/warn/", "warn", "Connection timed out\n");
        close();
    }
    // True is also the answer after a timeout closed the connection, so send() and
    // getMessageToDispatch() test the status instead of relying on this result.
    return true;
}

bool bdStreamConnection::send(bdReference<bdMessage> Message, bool Encrypt)
{
    if (Message.isNull() || !isConnectingOrConnected())
        return false;
    bdReference<bdBitBuffer> Payload;
    uint32_t PayloadSize = 0;
    if (Message->hasPayload())
    {
        Payload = Message->getPayload();
        PayloadSize = Payload->getDataSize();
    }
    // Refused here: a longer payload would wrap the 16-bit length field or
    // make a frame no reader takes.
    if (PayloadSize > (Encrypt ? MaxEncryptedPayload : MaxPlainPayload))
    {
        LogAssert("Message too big.");
        return false;
    }
    if (Encrypt && !m_hasKey)
    {
        LogAssert("No session key to encrypt the message with.");
        return false;
    }
    // Draining older frames first frees room for this one. The pump can also close the connection,
    // hence the second status check.
    pump();
    if (!isConnectingOrConnected())
        return false;

    // For a payload of 10 bytes the ciphertext is 16, so an encrypted frame needs 16 + 7 = 23
    // bytes and a plain one 10 + 4 = 14. The largest payloads of either kind need 65527 bytes,
    // which fits an empty buffer of BufferSize.
    const uint32_t Encrypted = Encrypt ? EncryptedSize(PayloadSize) : 0;
    const uint32_t Needed = Encrypt ? Encrypted + EncryptedHeaderSize : PayloadSize + PlainHeaderSize;
    // Counts the gap in front of the used block as well, since aligning can turn it into free
    // space. Only if both together are too small is the message refused.
    if (m_sendBuffer.getFreeBlockSize() + m_sendBuffer.getBytesBeforeUsedBlock() < Needed)
    {
        bdLogInfo(Area, "Not enough buffer space for the message.");
        return false;
    }
    if (m_sendBuffer.getFreeBlockSize() < Needed)
    {
        m_sendBuffer.alignUsedBlock();
        if (m_sendBuffer.getFreeBlockSize() < Needed)
        {
            LogAssert("Outgoing buffer align failed.");
            return false;
        }
    }

    // The whole frame is built in the free block and committed at once, so
    // a failure leaves nothing half-written behind.
    uint8_t* Frame = m_sendBuffer.getFreeBlock();
    const uint8_t* PayloadBytes = Payload.notNull() ? Payload->getData() : nullptr;
    if (!Encrypt)
    {
        // The length counts what follows the length field, here flag, type and payload: 12 for a
        // payload of 10.
        StoreUInt16(Frame, PayloadSize + 2);
        Frame[2] = 0;
        Frame[3] = Message->getType();
        if (PayloadSize)
            std::memcpy(Frame + PlainHeaderSize, PayloadBytes, PayloadSize);
    }
    else
    {
        // Here the 5 is the flag and the counter: 16 bytes of ciphertext give a length of 21.
        StoreUInt16(Frame, Encrypted + 5);
        Frame[2] = 1;
        // The counter stays outside the ciphertext because the receiver needs it to derive the
        // initial vector before it can decrypt.
        StoreUInt32(Frame + 3, m_sendCounter);
        uint8_t* Plain = Frame + EncryptedHeaderSize;
        StoreUInt32(Plain, CheckValue);
        Plain[4] = Message->getType();
        if (PayloadSize)
            std::memcpy(Plain + 5, PayloadBytes, PayloadSize);
        // Fills 0 to 7 bytes, one for a payload of 10. Without it, bytes left in the buffer by
        // earlier frames would be encrypted and sent along.
        std::memset(Plain + 5 + PayloadSize, 0, Encrypted - 5 - PayloadSize);
        uint8_t Vector[bdCryptoUtils::InitialVectorSize];
        if (!bdCryptoUtils::calculateInitialVector(m_sendCounter, Vector) ||
            !bdCryptoUtils::encrypt(m_key, Vector, Plain, Plain, Encrypted))
        {
            LogAssert("Encryption failed.");
            return false;
        }
        // Advanced only after a successful encryption, so the next encrypted frame derives its
        // vector from a new counter value.
        ++m_sendCounter;
    }
    // Until this call the frame lies in free space, and sendBufferedBytes() would not see it.
    if (!m_sendBuffer.protectBlock(Needed))
    {
        LogAssert("Failed to prepare the packet.");
        return false;
    }
    // Tries to send at once, but the result is not asked for: true from send() means the frame was
    // buffered, not that it left.
    pump();
    return true;
}

bool bdStreamConnection::isWholeFrameBuffered()
{
    for (;;)
    {
        const uint32_t Used = m_receiveBuffer.getUsedBlockSize();
        if (Used < 2)
        {
            // The length field could not be completed behind the used bytes, so they are moved to
            // make room for the next receive.
            if (Used + m_receiveBuffer.getFreeBlockSize() < 2)
                m_receiveBuffer.alignUsedBlock();
            return false;
        }
        uint8_t Length[2];
        m_receiveBuffer.peekBuffer(Length, 2);
        m_pendingLength = uint16_t(Length[0] | Length[1] << 8);
        if (m_pendingLength != 0)
            break;
        // A keep-alive.
        m_receiveBuffer.freeBlock(2);
    }
    // The limit of 65525 plus the two length bytes is 65527, which still fits a receive buffer of
    // BufferSize. A longer frame could never become whole.
    if (m_pendingLength > MaxFrameLength)
    {
        bdLogWarn(Area, "Message received is too large to fit in the receive buffer.");
        close();
        return false;
    }
    const uint32_t Whole = uint32_t(m_pendingLength) + 2;
    const uint32_t Used = m_receiveBuffer.getUsedBlockSize();
    if (Used >= Whole)
        return true;
    // The frame would run past the end of the buffer. Aligning now lets the following receive
    // append the remainder behind the part already held.
    if (Used + m_receiveBuffer.getFreeBlockSize() < Whole)
        m_receiveBuffer.alignUsedBlock();
    return false;
}

bool bdStreamConnection::getMessageToDispatch(bdReference<bdMessage>& Message)
{
    if (m_status == BD_DISCONNECTED)
        return false;
    pump();
    if (!isConnectingOrConnected())
        return false;

    // Frames already buffered are served first; the socket is read only when none is complete. One
    // receive may bring several frames, and later calls hand them out one by one.
    bool Whole = isWholeFrameBuffered();
    // This starting value never reaches the switch below: an incomplete frame on a live connection
    // always goes through the receive, which sets Result.
    int32_t Result = BD_NET_PEER_CLOSED;
    bool Received = false;
    if (!Whole && isConnectingOrConnected())
    {
        const uint32_t Free = m_receiveBuffer.getFreeBlockSize();
        // With no free space the socket is not called, and the case is reported as
        // BD_NET_MSG_SIZE.
        Result = Free ? m_socket->receive(m_receiveBuffer.getFreeBlock(), Free) : int32_t(BD_NET_MSG_SIZE);
        if (Result > 0)
        {
            m_receiveBuffer.protectBlock(uint32_t(Result));
            // Any received bytes count as a sign of life, including keep-alives and parts of a
            // frame.
            m_lastReceive.reset();
            m_lastReceive.start();
            Received = true;
            Whole = isWholeFrameBuffered();
        }
    }
    if (!isConnectingOrConnected())
        return false;

    if (!Whole)
    {
        // Bytes came in but the frame is still incomplete. Result is then a byte count, not an
        // error code for the switch.
        if (Received)
            return false;
        switch (Result)
        {
        // An orderly end by the peer. Unlike in close(), the listeners run while the status is
        // disconnecting, and disconnected is set after them.
        case BD_NET_PEER_CLOSED:
            m_status = BD_DISCONNECTING;
            m_socket->close();
            callListenersDisconnect();
            m_status = BD_DISCONNECTED;
            break;
        // The socket has a separate answer for not being connected, so would-block on a connecting
        // socket is taken as a finished connect with no data yet.
        case BD_NET_WOULD_BLOCK:
            if (m_status == BD_CONNECTING)
                becomeConnected();
            break;
        case BD_NET_CONNECTION_RESET:
            bdLogInfo(Area, "Received 'connection reset'. Closing connection.");
            close();
            break;
        case BD_NET_MSG_SIZE: bdLogWarn(Area, "Couldn't receive message. Buffer too small?"); break;
        case BD_NET_INTERRUPTED:
        case BD_NET_INVALID_ARGUMENT:
        case BD_NET_NOT_CONNECTED:
        case BD_NET_BUSY: break;
        default: bdLogWarn(Area, "net error. status : %i", int(Result)); break;
        }
        return false;
    }

    // The first frame can arrive before any other sign of the connect. The listeners must hear of
    // the connection before its first message is handed out.
    if (m_status == BD_CONNECTING)
    {
        becomeConnected();
        if (!isConnectingOrConnected())
            return false;
    }
    return readFrame(Message);
}

bool bdStreamConnection::refuseFrame(const char* Reason, uint32_t Value)
{
    bdLogWarn(Area, "%s (%u) Closing connection.", Reason, Value);
    close();
    return false;
}

// Requires that isWholeFrameBuffered() has just answered true. A frame is consumed in full before
// true is returned; each failure path closes the connection, because the start of the next frame
// would be unknown.
bool bdStreamConnection::readFrame(bdReference<bdMessage>& Message)
{
    const uint32_t Length = m_pendingLength;
    uint8_t Header[3];
    if (!m_receiveBuffer.removeBuffer(Header, sizeof(Header)))
    {
        LogAssert("Preceeding operations should never fail.");
        close();
        return false;
    }
    const uint8_t Flag = Header[2];
    m_pendingLength = 0;

    if (Flag == 1)
    {
        // The writer's lengths: 5 bytes of header behind the length field and
        // at least one whole block of ciphertext.
        if (Length < 13 || (Length - 5) % 8 != 0)
            return refuseFrame("Encrypted frame of a length no writer produces.", Length);
        if (!m_hasKey)
            return refuseFrame("Encrypted frame before the session key.", Length);
        const uint32_t Encrypted = Length - 5;
        uint8_t Counter[4] = {};
        m_receiveBuffer.removeBuffer(Counter, sizeof(Counter));
        uint8_t Vector[bdCryptoUtils::InitialVectorSize];
        // The vector comes from the counter in the frame, not from m_sendCounter, so the two
        // directions count independently.
        if (!bdCryptoUtils::calculateInitialVector(LoadUInt32(Counter), Vector))
            return refuseFrame("No initial vector for the frame.", Length);
        if (m_receiveBuffer.getUsedBlockSize() < Encrypted)
        {
            LogAssert("Lost buffer alignment.");
            close();
            return false;
        }
        // Decrypted in place, so the plaintext lies in the receive buffer and the block may be
        // freed only after the message has been built from it.
        uint8_t* Plain = m_receiveBuffer.getUsedBlock();
        if (!bdCryptoUtils::decrypt(m_key, Vector, Plain, Plain, Encrypted))
        {
            LogAssert("Decryption failed.");
            close();
            return false;
        }
        if (LoadUInt32(Plain) != CheckValue)
        {
            // The rest of the frame cannot be trusted, nor can the framing
            // of what follows it.
            bdLogWarn(Area, "Decryption failed.");
            close();
            return false;
        }
        // The payload size includes the zero filler, as the frame does not carry the exact size:
        // 16 bytes of ciphertext give 11, though the writer may have had 10.
        Message = new bdMessage(Plain[4], Plain + 5, Encrypted - 5, true, nullptr, 0);
        m_receiveBuffer.freeBlock(Encrypted);
        return true;
    }

    // Any flag other than 1 is a plain frame, which holds at least its type.
    if (Length < 2)
        return refuseFrame("Plain frame without a message type.", Length);
    const uint8_t* Body = m_receiveBuffer.getUsedBlock();
    const uint32_t PayloadSize = Length - 2;
    Message = new bdMessage(Body[0], Body + 1, PayloadSize, true, nullptr, 0);
    // The flag went with the header, so the type and payload remain: for a length of 12 that is 11
    // bytes, and with the 3 removed before, the whole 14.
    m_receiveBuffer.freeBlock(Length - 1);
    return true;
}
