#pragma once
// bdStreamConnection: the connection to the online service's servers, a TCP
// stream of length-framed messages, optionally encrypted with Triple DES.
// Unlike the connections to peers it owns its socket and is pumped by its
// owner (the lobby service, the authentication client): connect, then send,
// getMessageToDispatch and pump, listening for its connect and disconnect.
//
// Frames (little-endian):
//   plain      L = P + 2 (16 bits), 0, type, payload (P bytes)
//   encrypted  L = E + 5 (16 bits), 1, send counter (32 bits), E bytes of
//              3DES-CBC ciphertext of: check value (32 bits), type, payload,
//              zero filler up to E = P + 5 rounded up to a multiple of 8;
//              the initial vector is derived from the send counter.
//   keep-alive L = 0 (the two zero bytes alone), after 40 s without sending.
// The payload is the message's bit stream, header bit included.
//
// Outgoing and incoming bytes are staged in two buffers of 65,535 bytes.
// A send that does not fit is refused; a frame the reader cannot take (a
// length the writer never produces, a wrong check value, an encrypted frame
// before the key is known) closes the connection.

#include "online_service/bdConnection/bdCircularBuffer.h"
#include "online_service/bdConnection/bdConnection.h"
#include "online_service/bdCore/bdStopwatch.h"
#include "online_service/bdSocket/bdStreamSocket.h"

#include <cstdint>

class bdStreamConnection final : public bdConnection
{
public:
    static constexpr uint32_t BufferSize = 65535;
    static constexpr uint32_t KeySize = 24;
    static constexpr float KeepAliveSeconds = 40.0f;
    static constexpr float TimeoutSeconds = 80.0f;
    // The largest payloads whose frames keep their length within 16 bits
    // and within what a reader takes.
    static constexpr uint32_t MaxPlainPayload = 65523;
    static constexpr uint32_t MaxEncryptedPayload = 65515;
    // The largest length field a reader takes.
    static constexpr uint32_t MaxFrameLength = 65525;
    static constexpr uint32_t PlainHeaderSize = 4;
    static constexpr uint32_t EncryptedHeaderSize = 7;
    // Opens every encrypted frame's plaintext; the server checks it too.
    static constexpr uint32_t CheckValue = 0xB6D7C4E5u;

    // Buffers of BufferSize bytes; a socket of the kit (or the given one,
    // which the connection then owns), made non-blocking.
    explicit bdStreamConnection(bdReference<bdCommonAddr> CommonAddr, bdStreamSocket* Socket = nullptr);
    // The caller's storage for both buffers, Size bytes each, not freed here.
    bdStreamConnection(bdReference<bdCommonAddr> CommonAddr, uint8_t* SendStorage, uint8_t* ReceiveStorage,
                       uint32_t Size);
    ~bdStreamConnection() override;

    // Connects to the common address's public address. True while the
    // connection is being made (status connecting) or when it was made at
    // once (status connected, onConnect); otherwise closes and answers false.
    bool connect() override;
    // The Triple DES key of every later encrypted frame, both ways.
    void setSessionKey(const uint8_t Key[KeySize]);
    bool hasSessionKey() const { return m_hasKey; }
    // Frames the message (encrypted or plain) into the send buffer and
    // sends what the socket takes. False: not connecting or connected, the
    // payload is too large, or the buffer has no room (the message is dropped).
    bool send(bdReference<bdMessage> Message, bool Encrypt) override;
    // The next whole received frame as a message; false when none is there.
    bool getMessageToDispatch(bdReference<bdMessage>& Message) override;
    // Sends buffered bytes, the keep-alive when due, and closes a connection
    // silent for too long. False after a send failure that closed it.
    bool pump();
    // The same as close.
    void disconnect() override;
    // Connecting: onConnectFailed; otherwise, unless already disconnected:
    // onDisconnect. Then disconnected, socket closed.
    void close() override;

    // Not used on a stream connection.
    bool receive(const uint8_t* Data, uint32_t Length) override;
    uint32_t getDataToSend(uint8_t* Buffer, uint32_t Size) override;

    uint32_t getSendCounter() const { return m_sendCounter; }
    uint32_t getBufferedSendBytes() const { return m_sendBuffer.getUsedBlockSize(); }
    uint32_t getBufferedReceiveBytes() const { return m_receiveBuffer.getUsedBlockSize(); }

private:
    void startSocket();
    bool isConnectingOrConnected() const { return m_status == BD_CONNECTING || m_status == BD_CONNECTED; }
    // Connected: restarts both stopwatches and tells the listeners.
    void becomeConnected();
    // Sends the buffered bytes; false after a failure (the connection may
    // then be closed).
    bool sendBufferedBytes();
    // Skips keep-alives and tells whether a whole frame is buffered; a
    // length no frame may have closes the connection.
    bool isWholeFrameBuffered();
    bool readFrame(bdReference<bdMessage>& Message);
    // Logs why a received frame is refused and closes the connection.
    bool refuseFrame(const char* Reason, uint32_t Value);

    bdStreamSocket* m_socket = nullptr;
    uint16_t m_pendingLength = 0;
    uint8_t m_key[KeySize] = {};
    bool m_hasKey = false;
    uint32_t m_sendCounter = 0;
    bdStopwatch m_lastSend;
    bdStopwatch m_lastReceive;
    bdCircularBuffer<uint8_t> m_sendBuffer;
    bdCircularBuffer<uint8_t> m_receiveBuffer;
};
