#pragma once
// The send and receive windows of a unicast connection's two message
// streams.
//
// Reliable: 128 slots addressed by sequence number mod 128. The sender
// numbers data chunks, retransmits them after a time-out or after three
// acknowledgements that showed them in a hole, and limits what is in flight
// by the peer's advertised window and a congestion window (slow start and
// congestion avoidance in steps of 15384 bytes). The receiver delivers in
// order and answers each change with one selective acknowledgement: the
// cumulative point and gap blocks of what arrived beyond it.
//
// Unreliable: chunks are numbered only so the receiver drops stale and
// duplicate ones; nothing is retransmitted.
//
// Only the low 16 bits of a sequence number travel; a received number is
// rebuilt to the full number nearest a reference.

#include "online_service/bdConnection/bdChunk.h"
#include "online_service/bdConnection/bdPacket.h"
#include "online_service/bdCore/bdContainers.h"
#include "online_service/bdCore/bdReference.h"
#include "online_service/bdCore/bdSequenceNumber.h"

#include <cstdint>

inline constexpr uint32_t BD_WINDOW_SLOTS = 128;

class bdReliableSendWindow
{
public:
    static constexpr int32_t Step = 15384;
    static constexpr int32_t MinLossWindow = 2 * Step;
    static constexpr int32_t IdleWindow = 4 * Step;
    static constexpr float InitialRTO = 0.3f;
    static constexpr float MaxRTO = 2.0f;
    static constexpr uint8_t FastRetransmitThreshold = 3;

    bdReliableSendWindow() = default;

    // Takes a chunk for sending; false when its slot is still taken (128
    // chunks are unacknowledged).
    bool add(const bdReference<bdDataChunk>& Chunk);
    // Adds retransmissions and new chunks to the packet.
    void getDataToSend(bdPacket& Packet);
    // False when the acknowledgement cannot be right (the connection then
    // disconnects). RoundTrip: a sample in seconds, 0 when there is none.
    bool handleAck(const bdSAckChunk& Ack, float& RoundTrip);
    void setRTO(float Seconds) { m_rto = Seconds; }
    float getRTO() const { return m_rto; }
    bool isAllAcknowledged() const;

    int32_t getCongestionWindow() const { return m_congestionWindow; }
    int32_t getSlowStartThreshold() const { return m_slowStartThreshold; }
    int32_t getBytesInFlight() const { return m_bytesInFlight; }
    int32_t getPeerWindow() const { return m_peerWindow; }
    const bdSequenceNumber& getAckPoint() const { return m_ackPoint; }
    const bdSequenceNumber& getNextSequence() const { return m_nextSequence; }

private:
    struct Slot
    {
        bdReference<bdDataChunk> m_chunk;
        bdShortTimer m_sendTime;
        uint8_t m_sendCount = 0;
        uint8_t m_missCount = 0;
        uint8_t m_gapAcked = 0;
        // Found lost by its time-out and not sent again yet.
        uint8_t m_timedOut = 0;
        // Sent again on three reports of a hole: a second time only after a
        // time-out, however many more reports come while it travels.
        uint8_t m_fastRetransmitted = 0;
    };
    Slot& slotOf(const bdSequenceNumber& Number) { return m_slots[uint32_t(Number.getValue()) % BD_WINDOW_SLOTS]; }
    const Slot& slotOf(const bdSequenceNumber& Number) const
    {
        return m_slots[uint32_t(Number.getValue()) % BD_WINDOW_SLOTS];
    }
    void detectLosses(uint32_t Now);
    bool sendChunks(bdPacket& Packet, uint32_t Now);
    bool addToPacket(bdPacket& Packet, Slot& Entry, int32_t Size, uint32_t Now);
    void growWindow(int32_t Acknowledged);

    bdSequenceNumber m_ackPoint{-1};
    bdSequenceNumber m_nextSequence{0};
    float m_rto = InitialRTO;
    Slot m_slots[BD_WINDOW_SLOTS];
    int32_t m_peerWindow = 1500;
    int32_t m_bytesInFlight = 0;
    int32_t m_partiallyAcked = 0;
    int32_t m_slowStartThreshold = 1500;
    int32_t m_congestionWindow = MinLossWindow;
    bdShortTimer m_lastSend;
    // When the time-out last backed off: once per time-out, as one timer
    // would, however many chunks are found lost one call after another.
    bdShortTimer m_lastBackoff;
    bool m_backedOff = false;
};

class bdReliableReceiveWindow
{
public:
    // What the window advertises (the acknowledgements carry credit less
    // what is held).
    static constexpr int32_t Credit = 1500;
    // What it holds before it refuses new data. The sender's "rule b" sends
    // past the advertised credit by design, one chunk per packet; refusing
    // those only made holes that cost a retransmission time-out each, so
    // the bound on what is held is wider than what is advertised.
    static constexpr int32_t MaxBuffered = 64 * 1024;

    bdReliableReceiveWindow() = default;

    // False when the chunk is refused (too much held, or too far ahead). An
    // empty window always takes one chunk, so the largest message still
    // gets through, and so does the next chunk in order.
    bool add(const bdReference<bdDataChunk>& Chunk);
    // The next chunk in order, empty when it has not arrived.
    bdReference<bdDataChunk> getNextToRead();
    // Adds the pending acknowledgement (once per change).
    void getDataToSend(bdPacket& Packet);

    bdReference<bdSAckChunk> getPendingSAck() const { return m_pendingSAck; }
    int32_t getBufferedBytes() const { return m_bufferedBytes; }
    const bdSequenceNumber& getCumulativePoint() const { return m_cumulativePoint; }

private:
    void buildSAck();

    bdSequenceNumber m_highest{-1};
    bdSequenceNumber m_cumulativePoint{-1};
    bdSequenceNumber m_lastRead{-1};
    bdReference<bdDataChunk> m_slots[BD_WINDOW_SLOTS];
    int32_t m_bufferedBytes = 0;
    bdReference<bdSAckChunk> m_pendingSAck;
};

class bdUnreliableSendWindow
{
public:
    void add(const bdReference<bdDataChunk>& Chunk) { m_queue.enqueue(Chunk); }
    void getDataToSend(bdPacket& Packet);
    void reset();

private:
    uint16_t m_nextSequence = 0;
    bdQueue<bdReference<bdDataChunk>> m_queue;
};

class bdUnreliableReceiveWindow
{
public:
    // Always true: a stale or repeated chunk is dropped.
    bool add(const bdReference<bdDataChunk>& Chunk);
    bdReference<bdDataChunk> getNext();
    void reset();

private:
    bdSequenceNumber m_lastAccepted{-1};
    bdQueue<bdReference<bdDataChunk>> m_queue;
};
