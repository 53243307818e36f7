/*
 * Moves numbered data chunks between two peers whose packets may be lost or reordered: the
 * reliable half acknowledges, repeats and reorders, the unreliable half drops what comes late. The
 * reliable windows find a chunk's slot from its full sequence number, though the chunk carries
 * just the low 16 bits. When sending, add numbers a chunk, getDataToSend puts it in a packet and
 * handleAck frees its slot. When receiving, add stores a chunk and prepares an acknowledgement,
 * getNextToRead hands chunks out in order and getDataToSend ships the latest acknowledgement.
 */
#include "online_service/bdConnection/bdWindows.h"

#include "online_service/bdCore/bdLog.h"

namespace
{
constexpr const char* Area = "bdConnection/windows";

// Turns the 16 bits a chunk carries back into a full number close to Reference, so callers pass
// the nearest number they know. With 65535 read last, a low part of 0 has to come back as 65536,
// or getNextToRead would refuse the next chunk.
bdSequenceNumber Rebuild(const bdSequenceNumber& Reference, uint16_t Low)
{
    return bdSequenceNumber(Reference, Low, 16);
}

bdSequenceNumber Next(const bdSequenceNumber& Number)
{
    return Number + bdSequenceNumber(1);
}

int32_t Max(int32_t A, int32_t B)
{
    return A > B ? A : B;
}
} // namespace

// --- Reliable sending.

bool bdReliableSendWindow::add(const bdReference<bdDataChunk>& Chunk)
{
    // Slots are reused in a ring, so one still occupied here belongs to an older chunk without a
    // cumulative acknowledgement. The number advances only on success: a refused message leaves no
    // hole for the receiver to wait on.
    Slot& Entry = slotOf(m_nextSequence);
    if (!Chunk || Entry.m_chunk)
    {
        bdLogWarn(Area, "reliable message window is full.");
        return false;
    }
    Chunk->setSequenceNumber(uint16_t(m_nextSequence.getValue()));
    Entry.m_chunk = Chunk;
    Entry.m_sendTime = bdShortTimer();
    Entry.m_sendCount = 0;
    Entry.m_missCount = 0;
    Entry.m_gapAcked = 0;
    m_nextSequence++;
    return true;
}

bool bdReliableSendWindow::isAllAcknowledged() const
{
    // Chunks that were added but not yet sent count as unacknowledged too, since they hold their
    // slots from add onwards.
    for (bdSequenceNumber Number = m_ackPoint; Number < m_nextSequence; Number++)
        if (slotOf(Number).m_chunk)
            return false;
    return true;
}

// Only marks losses and adjusts the windows; sendChunks does the repeating. Each loss takes its
// size out of the bytes in flight, and addToPacket adds it again when the chunk goes out.
void bdReliableSendWindow::detectLosses(uint32_t Now)
{
    bool FastLoss = false;
    bool TimeoutLoss = false;
    for (bdSequenceNumber Number = Next(m_ackPoint); Number < m_nextSequence; Number++)
    {
        Slot& Entry = slotOf(Number);
        if (!Entry.m_chunk)
            continue;
        if (Rebuild(m_ackPoint, Entry.m_chunk->getSequenceNumber()) != Number)
            bdLogError(Area, "Window error");
        if (Entry.m_sendCount == 0)
            break;
        const int32_t Size = int32_t(Entry.m_chunk->getSerializedSize());
        if (Entry.m_missCount >= FastRetransmitThreshold && !Entry.m_fastRetransmitted)
        {
            FastLoss = true;
            m_bytesInFlight -= Size;
        }
        else if (!Entry.m_gapAcked && !Entry.m_timedOut && Entry.m_sendTime.elapsedSecondsAt(Now) > m_rto)
        {
            // Counted once: it leaves the bytes in flight until it is sent again.
            TimeoutLoss = true;
            Entry.m_timedOut = 1;
            m_bytesInFlight -= Size;
        }
    }
    if (FastLoss)
    {
        // Reports of later chunks show that packets still get through, so the window is halved and
        // not cut down to one Step as after a time-out.
        m_slowStartThreshold = m_congestionWindow = Max(m_congestionWindow / 2, MinLossWindow);
        m_partiallyAcked = 0;
    }
    // Losses found call after call belong to one time-out until that time
    // has passed again: backing off for each would take the time-out to its
    // maximum within a few calls.
    if (TimeoutLoss && (!m_backedOff || m_lastBackoff.elapsedSecondsAt(Now) > m_rto))
    {
        // The threshold remembers half the window at which the loss came, so growWindow climbs
        // quickly up to there and slowly beyond. If a fast loss was found in the same call, the
        // window has been halved already and this halves that result.
        m_slowStartThreshold = Max(m_congestionWindow / 2, MinLossWindow);
        m_congestionWindow = Step;
        m_partiallyAcked = 0;
        m_rto = m_rto * 2.0f > MaxRTO ? MaxRTO : m_rto * 2.0f;
        m_lastBackoff.startAt(Now);
        m_backedOff = true;
    }
}

bool bdReliableSendWindow::addToPacket(bdPacket& Packet, Slot& Entry, int32_t Size, uint32_t Now)
{
    if (!Packet.addChunk(Entry.m_chunk))
    {
        bdLogInfo(Area, "packet full.");
        return false;
    }
    // Send count, timer and bytes in flight change only once the packet has taken the chunk.
    // Clearing the miss count means that reports from before this sending no longer count against
    // it.
    ++Entry.m_sendCount;
    Entry.m_missCount = 0;
    Entry.m_timedOut = 0;
    Entry.m_sendTime.startAt(Now);
    m_bytesInFlight += Size;
    return true;
}

bool bdReliableSendWindow::sendChunks(bdPacket& Packet, uint32_t Now)
{
    bool Added = false;
    for (bdSequenceNumber Number = Next(m_ackPoint); Number < m_nextSequence; Number++)
    {
        Slot& Entry = slotOf(Number);
        if (!Entry.m_chunk)
            continue;
        const int32_t Size = int32_t(Entry.m_chunk->getSerializedSize());
        const uint16_t Low = Entry.m_chunk->getSequenceNumber();
        bool StopAfter = false;
        if (Entry.m_sendCount == 0)
        {
            // New data goes out while the peer's window holds it; past that,
            // one chunk per packet while the congestion window allows.
            const bool PeerRoom = m_peerWindow - m_bytesInFlight > Size;
            // The comparison is strict: with a peer window of 5000 and 4000 bytes in flight, a
            // chunk of 1000 has no room, one of 999 does.
            if (!PeerRoom)
            {
                if (m_bytesInFlight >= m_congestionWindow || Size >= Step)
                    continue;
                bdLogInfo(Area, "sent 1 new packet %u (rule b)", unsigned(Low));
                StopAfter = true;
            }
        }
        else if (Entry.m_missCount >= FastRetransmitThreshold && !Entry.m_fastRetransmitted)
        {
            bdLogInfo(Area, "sent retransmit (fast retransmit) %u", unsigned(Low));
            Entry.m_fastRetransmitted = 1;
        }
        else if (!Entry.m_gapAcked && (Entry.m_timedOut || Entry.m_sendTime.elapsedSecondsAt(Now) > m_rto) &&
                 m_bytesInFlight < m_congestionWindow)
        {
            // A chunk just found lost goes out now; the doubled time-out is
            // for its next round. One the receiver reported holding is not
            // lost, however long its acknowledgement takes.
            bdLogInfo(Area, "sent retransmit (rto timeout) %u", unsigned(Low));
            // A time-out starts a new round for the chunk, so later miss reports may trigger a
            // fast retransmit again.
            Entry.m_fastRetransmitted = 0;
        }
        else
            continue;
        if (!addToPacket(Packet, Entry, Size, Now))
            break;
        Added = true;
        if (StopAfter)
            break;
    }
    return Added;
}

void bdReliableSendWindow::getDataToSend(bdPacket& Packet)
{
    const uint32_t Now = bdShortTimer::now();
    // Must run before sendChunks, which relies on the time-out marks and the reduced bytes in
    // flight. Both get the same Now, so they judge a chunk's age alike.
    detectLosses(Now);
    if (sendChunks(Packet, Now))
        m_lastSend.startAt(Now);
    else if (m_lastSend.elapsedSecondsAt(Now) > 1.0)
    {
        // For each further second in which nothing goes out, the window halves again until it
        // reaches IdleWindow, so an old estimate does not release a large burst later.
        m_congestionWindow = Max(m_congestionWindow / 2, IdleWindow);
        m_partiallyAcked = 0;
        m_lastSend.startAt(Now);
    }
}

void bdReliableSendWindow::growWindow(int32_t Acknowledged)
{
    // A window that was not filled has not been tested by the network, so acknowledgements give no
    // reason to enlarge it.
    if (m_bytesInFlight < m_congestionWindow)
        return;
    if (m_congestionWindow <= m_slowStartThreshold)
    {
        m_congestionWindow += Acknowledged < Step ? Acknowledged : Step;
        return;
    }
    // Past the threshold the window gains one Step per window's worth of acknowledged bytes. If
    // Step were 1000, a window of 10000 with 11500 bytes collected would become 11000 and carry
    // 500 over; with 10500 collected, nothing is carried.
    m_partiallyAcked += Acknowledged;
    if (m_partiallyAcked >= m_congestionWindow)
    {
        m_congestionWindow += Step;
        m_partiallyAcked = m_congestionWindow >= m_partiallyAcked ? 0 : m_partiallyAcked - m_congestionWindow;
    }
}

bool bdReliableSendWindow::handleAck(const bdSAckChunk& Ack, float& RoundTrip)
{
    // Zero tells the caller that this acknowledgement gave no round-trip sample.
    RoundTrip = 0.0f;
    const uint32_t Now = bdShortTimer::now();
    const bdSequenceNumber Cumulative = Rebuild(m_ackPoint, Ack.getCumulativeAck());
    if (Cumulative > m_nextSequence - bdSequenceNumber(1))
    {
        bdLogWarn(Area, "Acking unsent chunk.");
        return false;
    }
    // An acknowledgement overtaken by a newer one is no error, but its window and gap blocks are
    // out of date and are ignored.
    if (Cumulative < m_ackPoint)
        return true;

    // A chunk a gap block already reported has had its send time restarted
    // then: the time since is the wait behind a hole, not a round trip.
    const Slot& Acked = slotOf(Cumulative);
    // Only a chunk sent once gives a sample: after a repeat, nobody can tell which sending is
    // being acknowledged. This has to be read before the loop below clears the slot.
    if (Cumulative != m_ackPoint && Acked.m_chunk && Acked.m_sendCount == 1 && !Acked.m_gapAcked)
        RoundTrip = float(Acked.m_sendTime.elapsedSecondsAt(Now));
    const bool SampleFromGap = RoundTrip == 0.0f;

    m_peerWindow = Ack.getWindow();
    m_bytesInFlight = 0;
    bdSequenceNumber Number = Next(Cumulative);
    for (uint32_t Count = 0; Count < BD_WINDOW_SLOTS && Number < m_nextSequence; ++Count, Number++)
    {
        const Slot& Entry = slotOf(Number);
        if (!Entry.m_chunk)
            break;
        // The count is rebuilt from the slots. A chunk sent twice weighs double, and one not yet
        // sent adds nothing because its send count is zero.
        m_bytesInFlight += int32_t(Entry.m_chunk->getSerializedSize()) * Entry.m_sendCount;
    }

    bool Result = true;
    int32_t Acknowledged = 0;
    for (Number = Next(m_ackPoint); Number <= Cumulative; Number++)
    {
        Slot& Entry = slotOf(Number);
        if (!Entry.m_chunk)
        {
            bdLogWarn(Area, "Invalid ack.");
            Result = false;
            continue;
        }
        Acknowledged += int32_t(Entry.m_chunk->getSerializedSize());
        // Resets every mark along with the chunk, so add finds a free slot with no history.
        Entry = Slot();
    }

    // Visit runs on across the blocks, which must come in ascending order; numbers skipped before
    // a block are the holes. With Cumulative 10 and blocks 3-4 and 6-6, chunks 11, 12 and 15 each
    // get a miss, while 13, 14 and 16 are marked as held. Chunks after the last block are left
    // alone.
    bdSequenceNumber Visit = Next(Cumulative);
    const bdFastArray<bdSAckChunk::bdGapAckBlock>& Blocks = Ack.getGapBlocks();
    for (uint32_t Block = 0; Block < Blocks.getSize() && Result; ++Block)
    {
        const bdSequenceNumber Start = Cumulative + bdSequenceNumber(Blocks[Block].m_start);
        const bdSequenceNumber End = Cumulative + bdSequenceNumber(Blocks[Block].m_end);
        for (; Visit <= End; Visit++)
        {
            Slot& Entry = slotOf(Visit);
            // A block never reaches past what was sent: such a slot is free.
            if (!Entry.m_chunk || !(Visit < m_nextSequence))
            {
                bdLogWarn(Area, "Shouldn't be null!");
                Result = false;
                break;
            }
            if (Entry.m_sendCount == 0)
            {
                bdLogWarn(Area, "Send count should be > 0");
                Result = false;
                break;
            }
            if (Visit < Start)
            {
                ++Entry.m_missCount;
                Entry.m_gapAcked = 0;
            }
            else
            {
                // Without a sample from the cumulative point, the first chunk
                // sent once and reported for the first time gives one.
                if (SampleFromGap && RoundTrip == 0.0f && !Entry.m_gapAcked && Entry.m_sendCount == 1)
                    RoundTrip = float(Entry.m_sendTime.elapsedSecondsAt(Now));
                Entry.m_gapAcked = 1;
                Entry.m_timedOut = 0;
                Entry.m_sendTime.startAt(Now);
                Acknowledged += int32_t(Entry.m_chunk->getSerializedSize());
            }
        }
    }
    growWindow(Acknowledged);
    // Moved last, because the freeing loop above starts from the old point.
    m_ackPoint = Cumulative;
    return Result;
}

// --- Reliable receiving.

bool bdReliableReceiveWindow::add(const bdReference<bdDataChunk>& Chunk)
{
    if (!Chunk)
    {
        bdLogMessage(bdLogType::Error, "bd/err", "assert", "bdReliableReceiveWindow::add, null chunk.");
        return false;
    }
    const bdSequenceNumber Number = Rebuild(m_highest, Chunk->getSequenceNumber());
    const int32_t Size = int32_t(Chunk->getSerializedSize());
    bool Result = true;
    // The bound is on what waits behind a hole. A chunk behind newer ones
    // is a retransmission that needs no room; so is the next chunk in order,
    // which is read as soon as the datagram is; and an empty window takes
    // one chunk whatever its size.
    const bool InOrder = Number == Next(m_cumulativePoint > m_lastRead ? m_cumulativePoint : m_lastRead);
    // With 4 read last and a cumulative point of 7, chunk 8 is in order and passes even when the
    // buffer is full, whereas 10 would be refused.
    if (!(Number < m_highest) && !InOrder && m_bufferedBytes > 0 && m_bufferedBytes + Size > MaxBuffered)
    {
        bdLogInfo(Area, "Not enough recv window credit.");
        Result = false;
    }
    else if ((Number - m_lastRead).getValue() > int32_t(BD_WINDOW_SLOTS))
    {
        bdLogInfo(Area, "Window overflow (a) - info only");
        Result = false;
    }
    else if (Number > m_lastRead)
    {
        // A chunk at or below the last one read skips this branch and still returns true: it is a
        // duplicate. The same number already in its slot is ignored likewise.
        bdReference<bdDataChunk>& Slot = m_slots[uint32_t(Number.getValue()) % BD_WINDOW_SLOTS];
        if (!Slot)
        {
            Slot = Chunk;
            m_bufferedBytes += Size;
            if (Number > m_highest)
                m_highest = Number;
        }
        else if (Slot->getSequenceNumber() != Chunk->getSequenceNumber())
        {
            bdLogError(Area, "Window overflow (b) - error");
            Result = false;
        }
    }
    // Also runs for duplicates and refused chunks, so a peer that missed an acknowledgement gets
    // the current state again.
    buildSAck();
    return Result;
}

void bdReliableReceiveWindow::buildSAck()
{
    // Slots up to the last read chunk have been emptied, so counting from below it would mistake
    // them for holes.
    if (m_lastRead > m_cumulativePoint)
        m_cumulativePoint = m_lastRead;
    while (m_cumulativePoint < m_highest &&
           m_slots[uint32_t(Next(m_cumulativePoint).getValue()) % BD_WINDOW_SLOTS])
        m_cumulativePoint++;
    // Without a chunk in order there is nothing to acknowledge, even if later ones are held; the
    // cast below would turn -1 into 65535.
    if (m_cumulativePoint.getValue() == -1)
        return;
    bdReference<bdSAckChunk> Ack(
        new bdSAckChunk(uint16_t(m_cumulativePoint.getValue()), Credit - m_bufferedBytes));
    bool InRun = false;
    int32_t RunStart = 0;
    const int32_t Base = m_cumulativePoint.getValue();
    // Blocks are offsets from the cumulative point: with 10 as the point and 13, 14 and 16 held,
    // they are 3-4 and 6-6. The run reaching m_highest meets no empty slot, so it is closed after
    // the loop.
    for (bdSequenceNumber Number = Next(m_cumulativePoint); Number <= m_highest; Number++)
    {
        const bool Held = bool(m_slots[uint32_t(Number.getValue()) % BD_WINDOW_SLOTS]);
        const int32_t Offset = Number.getValue() - Base;
        if (Held && !InRun)
        {
            InRun = true;
            RunStart = Offset;
        }
        else if (!Held && InRun)
        {
            InRun = false;
            Ack->addGapBlock(uint16_t(RunStart), uint16_t(Offset - 1));
        }
    }
    if (InRun)
        Ack->addGapBlock(uint16_t(RunStart), uint16_t(m_highest.getValue() - Base));
    m_pendingSAck = Ack;
}

bdReference<bdDataChunk> bdReliableReceiveWindow::getNextToRead()
{
    const bdSequenceNumber Wanted = Next(m_lastRead);
    bdReference<bdDataChunk>& Slot = m_slots[uint32_t(Wanted.getValue()) % BD_WINDOW_SLOTS];
    if (!Slot)
        return bdReference<bdDataChunk>();
    const bdSequenceNumber Held = Rebuild(m_lastRead, Slot->getSequenceNumber());
    if (Held != Wanted)
    {
        bdLogInfo(Area, "unexpected seq number. (%d != %d)", Held.getValue(), Wanted.getValue());
        return bdReference<bdDataChunk>();
    }
    bdReference<bdDataChunk> Chunk = std::move(Slot);
    m_lastRead = Wanted;
    m_bufferedBytes -= int32_t(Chunk->getSerializedSize());
    // Reading frees buffer space, so an acknowledgement still waiting is updated to offer the peer
    // the larger window.
    if (m_pendingSAck)
        m_pendingSAck->setWindow(Credit - m_bufferedBytes);
    else
        bdLogError(Area, "No SACK available");
    return Chunk;
}

void bdReliableReceiveWindow::getDataToSend(bdPacket& Packet)
{
    if (!m_pendingSAck)
        return;
    // One that does not fit stays pending for a later packet, unless add replaces it with a newer
    // one first.
    if (Packet.addChunk(m_pendingSAck))
        m_pendingSAck.release();
    else
        bdLogInfo(Area, "SACK chunk didn't fit in packet");
}

// --- Unreliable.

void bdUnreliableSendWindow::getDataToSend(bdPacket& Packet)
{
    while (!m_queue.isEmpty())
    {
        bdReference<bdDataChunk>& Chunk = m_queue.peek();
        // The chunk is numbered while still queued, and the number is used up only when the packet
        // takes it. One that does not fit gets the same number next time.
        Chunk->setSequenceNumber(m_nextSequence);
        if (!Packet.addChunk(Chunk))
            return;
        ++m_nextSequence;
        m_queue.dequeue();
    }
}

void bdUnreliableSendWindow::reset()
{
    m_nextSequence = 0;
    m_queue.clear();
}

bool bdUnreliableReceiveWindow::add(const bdReference<bdDataChunk>& Chunk)
{
    if (!Chunk)
        return true;
    const bdSequenceNumber Number = Rebuild(m_lastAccepted, Chunk->getSequenceNumber());
    // Only newer numbers pass: if 5, 7 and 6 arrive in that order, 6 is dropped. Dropping is
    // normal for this stream, so the result is true regardless.
    if (Number > m_lastAccepted)
    {
        m_queue.enqueue(Chunk);
        m_lastAccepted = Number;
    }
    return true;
}

bdReference<bdDataChunk> bdUnreliableReceiveWindow::getNext()
{
    bdReference<bdDataChunk> Chunk;
    m_queue.dequeue(Chunk);
    return Chunk;
}

void bdUnreliableReceiveWindow::reset()
{
    // One below 0, the first number a reset sender uses, so that its first chunk counts as newer.
    m_lastAccepted = bdSequenceNumber(-1);
    m_queue.clear();
}
