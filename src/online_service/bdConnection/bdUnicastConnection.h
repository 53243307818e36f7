#pragma once
// bdUnicastConnection: a message connection to one peer over the secure
// association, built like an SCTP association:
//   - a four-way handshake (init, init ack with a state cookie, cookie
//     echo, cookie ack), so the answering side keeps no state until the
//     initiator proves it receives;
//   - verification tags that bind every packet to the association;
//   - a reliable and an unreliable message stream (see bdWindows.h);
//   - heartbeats after 1.8 s of send silence, a time-out after 9 s without
//     a packet, and a three-way shutdown (shutdown, shutdown ack, shutdown
//     complete) once everything sent is acknowledged.
// Control chunks are queued by the send operations and put on the wire by
// getDataToSend; the connection store owns every connection, feeds it its
// datagrams and flushes it. Used only from the thread that pumps the store.

#include "online_service/bdConnection/bdChunk.h"
#include "online_service/bdConnection/bdConnection.h"
#include "online_service/bdConnection/bdPacket.h"
#include "online_service/bdConnection/bdWindows.h"
#include "online_service/bdCore/bdContainers.h"
#include "online_service/bdCore/bdStopwatch.h"

#include <cstdint>

inline constexpr uint32_t BD_MAX_MESSAGE_SIZE = 15340;

class bdUnicastConnection final : public bdConnection
{
public:
    enum State : int32_t
    {
        BD_UC_CLOSED = 0,
        BD_UC_COOKIE_WAIT = 1,
        BD_UC_COOKIE_ECHOED = 2,
        BD_UC_ESTABLISHED = 3,
        BD_UC_SHUTDOWN_PENDING = 4,
        BD_UC_SHUTDOWN_SENT = 5,
        BD_UC_SHUTDOWN_RECEIVED = 6,
        BD_UC_SHUTDOWN_ACK_SENT = 7,
    };
    static constexpr uint8_t MaxAttempts = 5;
    static constexpr float RetransmitInterval = 0.5f;
    static constexpr float HeartbeatInterval = 1.8f;
    static constexpr float Timeout = 9.0f;
    static constexpr float CloseGuard = 5.0f;
    static constexpr float MinRTO = 0.02f;
    static constexpr float MaxRTO = 2.0f;

    // A connection this side opens. Secret: the network object's cookie
    // secret (not owned).
    bdUnicastConnection(bdReference<bdCommonAddr> CommonAddr, const bdCookieSecret* Secret);
    // A connection the store makes for an unknown sender.
    explicit bdUnicastConnection(const bdCookieSecret* Secret);
    ~bdUnicastConnection() override;

    bool receive(const uint8_t* Data, uint32_t Length) override;
    // Reliable when Flag is set.
    bool send(bdReference<bdMessage> Message, bool Flag) override;
    bool getMessageToDispatch(bdReference<bdMessage>& Message) override;
    Status getStatus() const override;
    bool connect() override;
    void disconnect() override;
    void close() override;
    uint32_t getDataToSend(uint8_t* Buffer, uint32_t Size) override;

    State getState() const { return m_state; }
    uint32_t getLocalTag() const { return m_localTag; }
    uint32_t getPeerTag() const { return m_peerTag; }
    float getSmoothedRoundTrip() const { return m_smoothedRTT; }
    float getRoundTripVariation() const { return m_rttVariation; }
    float getRTO() const { return m_reliableSend ? m_reliableSend->getRTO() : bdReliableSendWindow::InitialRTO; }
    const bdReliableSendWindow* getReliableSendWindow() const { return m_reliableSend; }
    // Takes a round-trip sample as an acknowledgement would.
    void updateRoundTrip(float Sample);
    // Whether the acknowledgement waiting to go out reports a hole: the
    // sender repairs it on three such reports, so they are worth sending at
    // once rather than with the next pass.
    bool hasHoleToReport() const;

private:
    struct bdControlChunkStore
    {
        bdReference<bdChunk> m_chunk;
        uint8_t m_ownPacket = 0;
    };

    void reset();
    void queueControl(const bdReference<bdChunk>& Chunk, bool OwnPacket = false);
    uint32_t drawTag() const;
    void refreshCommonAddr();
    bool isAllAcknowledged() const;

    bool sendInit();
    bool sendInitAck(const bdInitChunk& Init);
    bool sendCookieEcho(const bdReference<bdInitAckChunk>& InitAck);
    bool sendCookieAck();
    bool sendShutdown();
    bool sendShutdownAck();
    bool sendShutdownComplete();
    bool sendHeartbeatAck();

    bool handleInit(const bdInitChunk& Init);
    bool handleInitAck(const bdReference<bdInitAckChunk>& InitAck, uint32_t PacketTag);
    bool handleCookieEcho(const bdCookieEchoChunk& Echo, uint32_t PacketTag);
    bool handleCookieAck(uint32_t PacketTag);
    bool handleData(const bdReference<bdDataChunk>& Chunk);
    bool handleSAck(const bdSAckChunk& Ack);
    bool handleShutdown();
    bool handleShutdownAck();
    bool handleShutdownComplete();
    bool handleHeartbeat();

    // Repeats an unanswered init, cookie echo or shutdown.
    void retransmitControl();
    // Writes the first queued chunk that needs a packet of its own.
    uint32_t writeOwnPacket(const bdReference<bdChunk>& Chunk, bdPacket& Shared, uint8_t* Buffer, uint32_t Size);

    const bdCookieSecret* m_secret = nullptr;
    State m_state = BD_UC_CLOSED;
    uint32_t m_localTag = 0;
    uint32_t m_peerTag = 0;
    bdQueue<bdControlChunkStore> m_controlChunks;
    bdReliableSendWindow* m_reliableSend = nullptr;
    bdReliableReceiveWindow* m_reliableReceive = nullptr;
    bdUnreliableSendWindow m_unreliableSend;
    bdUnreliableReceiveWindow m_unreliableReceive;
    bdStopwatch m_lastSend;
    bdStopwatch m_lastReceive;
    bdStopwatch m_initTimer;
    bdStopwatch m_cookieEchoTimer;
    bdStopwatch m_shutdownTimer;
    bdStopwatch m_closeGuard;
    uint8_t m_initSends = 0;
    uint8_t m_cookieEchoSends = 0;
    uint8_t m_shutdownSends = 0;
    bdReference<bdInitAckChunk> m_lastInitAck;
    float m_smoothedRTT = 0.0f;
    float m_rttVariation = 0.0f;
};
