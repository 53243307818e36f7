/*
 * Measures the round-trip time to peers and answers such measurements from them. A probe whose
 * peer is openly reachable goes straight to the active set. Any other waits, grouped by common
 * address, until NAT traversal delivers a usable socket address or reports failure. pump() then
 * sends timestamped requests to the active set, and the matching reply, which echoes the stamp and
 * may carry the listener's data, ends the probe. Requests and replies draw on one bandwidth bucket
 * that pump() refills, so pump() must be called regularly for anything to be sent. Entries are
 * heap objects held by one of the two maps until success, failure or cancellation frees them.
 */
#include "online_service/bdSocket/bdQoSProbe.h"

#include "online_service/bdCore/bdLog.h"
#include "online_service/bdCore/bdMemory.h"
#include "online_service/bdSocket/bdBandwidthBucket.h"
#include "online_service/bdSocket/bdSocket.h"
#include "online_service/bdSocket/bdWireCursor.h"
#include "platform/win32/Clock.h"

#include <cstring>

namespace
{
constexpr const char* Area = "bdSocket/qos";
// Charged on top of the payload for each datagram, so a 100-byte packet costs 128 of the bucket's
// credit.
constexpr int32_t DatagramOverhead = 28;

// Packs the first four bytes, lowest first: 01 02 03 04 gives 0x04030201. The prober sends this
// word as the target ID and the listener compares it with its own, so both ends must derive it in
// the same way.
uint32_t FirstWord(const bdSecurityID& ID)
{
    const uint8_t* Bytes = ID.getBytes();
    return uint32_t(Bytes[0]) | uint32_t(Bytes[1]) << 8 | uint32_t(Bytes[2]) << 16 | uint32_t(Bytes[3]) << 24;
}

// Shared by measuring and real serialisation, so the two cannot disagree on the layout. The field
// order must match the reads in bdQoSReplyPacket::deserialize.
bool WriteReplyHeader(bdWireWriter& Out, uint32_t ProbeID, uint64_t Timestamp, uint8_t Enabled, uint32_t DataSize)
{
    return Out.writeUInt8(BD_QOS_REPLY) && Out.writeUInt32(ProbeID) && Out.writeUInt64(Timestamp) &&
           Out.writeUInt8(Enabled) && Out.writeUInt32(DataSize);
}
} // namespace

// --- Packets.

bool bdQoSRequestPacket::serialize(uint8_t* Buffer, uint32_t Size, uint32_t Offset, uint32_t& NewOffset) const
{
    bdWireWriter Out(Buffer, Size, Offset);
    const bool Ok = Out.writeUInt8(BD_QOS_REQUEST) && Out.writeUInt64(m_timestamp) && Out.writeUInt32(m_probeID) &&
                    Out.writeUInt32(m_targetID);
    // On failure the caller gets its own offset back, although part of the buffer may already be
    // written.
    NewOffset = Ok ? Out.getOffset() : Offset;
    return Ok;
}

// Reads straight into the members, so after a false return they may be partly overwritten. Bytes
// left after the packet are not an error here; acceptPacket checks for them.
bool bdQoSRequestPacket::deserialize(const uint8_t* Buffer, uint32_t Size, uint32_t Offset, uint32_t& NewOffset)
{
    NewOffset = Offset;
    bdWireReader In(Buffer, Size, Offset);
    uint8_t Type = 0;
    if (!(In.readUInt8(Type) && Type == BD_QOS_REQUEST && In.readUInt64(m_timestamp) && In.readUInt32(m_probeID) &&
          In.readUInt32(m_targetID)))
        return false;
    NewOffset = In.getOffset();
    return true;
}

bdQoSReplyPacket::~bdQoSReplyPacket()
{
    bdDeallocate(m_data);
}

uint32_t bdQoSReplyPacket::getHeaderSize()
{
    // A writer without a buffer only counts. The field values passed do not matter, and the static
    // makes the pass run once.
    static const uint32_t Measured = []
    {
        bdWireWriter Count(nullptr, 0);
        WriteReplyHeader(Count, 0, 0, 1, 0);
        return Count.getOffset();
    }();
    return Measured;
}

uint32_t bdQoSReplyPacket::getSerializedSize() const
{
    // Zero means not measured yet. setData and deserialize reset it because they change the
    // payload length; a new probe ID or timestamp leaves the size as it is.
    if (m_measuredSize == 0)
    {
        bdWireWriter Count(nullptr, 0);
        if (!WriteReplyHeader(Count, m_probeID, m_timestamp, m_enabled, m_dataSize) ||
            !Count.writeBytes(getData(), m_dataSize))
            bdLogMessage(bdLogType::Error, "bd/err", "assert", "Size measurement failed.");
        m_measuredSize = Count.getOffset();
    }
    return m_measuredSize;
}

bool bdQoSReplyPacket::setData(const uint8_t* Data, uint32_t Size)
{
    if (Size > MaxDataSize)
    {
        bdLogWarn(Area, "Attempted to set more data then available.");
        return false;
    }
    // The copy is made before the old data is released, so a refused or failed call leaves the
    // packet as it was. Size 0 is valid and leaves the packet without data.
    uint8_t* Copy = nullptr;
    if (Size)
    {
        Copy = static_cast<uint8_t*>(bdAllocate(Size));
        if (!Copy)
        {
            bdLogWarn(Area, "Failed to allocate data buffer.");
            return false;
        }
        std::memcpy(Copy, Data, Size);
    }
    bdDeallocate(m_data);
    m_data = Copy;
    m_received = nullptr;
    m_dataSize = Size;
    m_measuredSize = 0;
    return true;
}

bool bdQoSReplyPacket::serialize(uint8_t* Buffer, uint32_t Size, uint32_t Offset, uint32_t& NewOffset) const
{
    bdWireWriter Out(Buffer, Size, Offset);
    const bool Ok =
        WriteReplyHeader(Out, m_probeID, m_timestamp, m_enabled, m_dataSize) && Out.writeBytes(getData(), m_dataSize);
    NewOffset = Ok ? Out.getOffset() : Offset;
    return Ok;
}

bool bdQoSReplyPacket::deserialize(const uint8_t* Buffer, uint32_t Size, uint32_t Offset, uint32_t& NewOffset)
{
    NewOffset = Offset;
    bdWireReader In(Buffer, Size, Offset);
    uint8_t Type = 0;
    uint32_t ProbeID = 0;
    uint64_t Timestamp = 0;
    uint8_t Enabled = 0;
    uint32_t DataSize = 0;
    if (!(In.readUInt8(Type) && Type == BD_QOS_REPLY && In.readUInt32(ProbeID) && In.readUInt64(Timestamp) &&
          In.readUInt8(Enabled) && In.readUInt32(DataSize)))
        return false;
    // The payload must fill the rest of the buffer exactly; a length that is too short is refused
    // just like one that is too long.
    if (DataSize != In.remaining())
    {
        bdLogWarn(Area, "Received a packet with invalid dataSize!");
        return false;
    }
    // Members change only from here on, after every check has passed. The payload is not copied:
    // m_received points into Buffer, which must outlive any use of the data.
    bdDeallocate(m_data);
    m_data = nullptr;
    m_probeID = ProbeID;
    m_timestamp = Timestamp;
    m_enabled = Enabled;
    m_received = In.current();
    m_dataSize = DataSize;
    m_measuredSize = 0;
    NewOffset = Size;
    return true;
}

// --- Probe.

bdQoSProbe::bdQoSProbe(bdSocket* Socket, bdNATTravClient* NatTrav, bdBandwidthBucket* Bucket)
    : m_socket(Socket), m_natTrav(NatTrav), m_bucket(Bucket)
{
    if (m_bucket)
        m_bucket->reset();
    m_refillTimer.start();
}

// Withdraws the traversals still under way, which hold this object as their listener, and frees
// the remaining entries.
bdQoSProbe::~bdQoSProbe()
{
    cancelProbes();
}

bool bdQoSProbe::probe(const bdQoSRemoteAddr& Remote, bdQoSProbeListener* Listener)
{
    return probe(Remote.m_addr, Remote.m_id, Remote.m_key, Listener);
}

bool bdQoSProbe::probe(const bdReference<bdCommonAddr>& CommonAddr, const bdSecurityID& ID, const bdSecurityKey& Key,
                       bdQoSProbeListener* Listener)
{
    // A null address counts as accepted, but no entry is made and the listener is never called.
    if (!CommonAddr)
        return true;
    bdQoSProbeEntryWrapper* Entry = new bdQoSProbeEntryWrapper();
    Entry->m_addr = CommonAddr;
    Entry->m_id = ID;
    Entry->m_key = Key;
    Entry->m_listener = Listener;
    // An open peer with a valid public address needs no traversal, so the first request can go out
    // at the next pump().
    if (CommonAddr->getNATType() == BD_NAT_OPEN && CommonAddr->getPublicAddr().isValid())
    {
        Entry->m_target = CommonAddr->getPublicAddr();
        enterProbe(Entry);
        return true;
    }
    const bdCommonAddrIdentity Key2{CommonAddr.get()};
    // Probes for the same address share one list, so a single traversal result settles them all.
    if (bdEntryList* Waiting = m_waiting.find(Key2))
    {
        bdLogInfo(Area, "Got multiple probes for the same address.\n");
        Waiting->pushBack(Entry);
    }
    else
    {
        bdEntryList List;
        List.pushBack(Entry);
        m_waiting.put(Key2, List);
    }
    // The entry is already in m_waiting at this point, so a result arriving during the call would
    // find it.
    if (m_natTrav)
        m_natTrav->connect(CommonAddr, this, true);
    return true;
}

void bdQoSProbe::enterProbe(bdQoSProbeEntryWrapper* Entry)
{
    // The map takes over the entry. IDs come from a running counter, so a late reply to a finished
    // probe does not match a newer one.
    m_probes.put(m_probeIDCounter++, Entry);
}

bool bdQoSProbe::listen(const bdSecurityID& ID, const uint8_t* Data, uint32_t Size)
{
    // Data that cannot be stored leaves the previous listening state and reply untouched.
    if (!m_reply.setData(Data, Size))
        return false;
    m_reply.setEnabled(true);
    m_listenerID = FirstWord(ID);
    m_listening = 1;
    bdLogInfo(Area, "Enabled QoS listener.");
    return true;
}

bool bdQoSProbe::updateListenData(const uint8_t* Data, uint32_t Size)
{
    // Swaps only the payload; whether requests are answered, and for which ID, stays as listen()
    // left it.
    return m_reply.setData(Data, Size);
}

// Drops waiting and active probes alike without telling their listeners.
void bdQoSProbe::cancelProbes()
{
    m_waiting.forEach(
        [&](const bdCommonAddrIdentity&, bdEntryList& List)
        {
            // One cancel per list is enough since its entries share the address. It has to come
            // before the deletes, because the address is read from the first entry.
            if (List.getSize() && m_natTrav)
                m_natTrav->cancel(List[0]->m_addr);
            for (bdQoSProbeEntryWrapper* Entry : List)
                delete Entry;
        });
    m_waiting.clear();
    m_probes.forEach([](const uint32_t&, bdQoSProbeEntryWrapper*& Entry) { delete Entry; });
    m_probes.clear();
}

void bdQoSProbe::onNATAddrDiscovery(bdReference<bdCommonAddr> CommonAddr, const bdAddr& Address)
{
    const bdCommonAddrIdentity Key{CommonAddr.get()};
    bdEntryList List;
    if (!m_waiting.get(Key, List))
    {
        bdLogWarn(Area, "Received NAT Traversal success for unrecognized address.");
        return;
    }
    // List is a copy, so its entries survive the removal and move on to the active map.
    m_waiting.remove(Key);
    for (bdQoSProbeEntryWrapper* Entry : List)
    {
        Entry->m_target = Address;
        enterProbe(Entry);
    }
}

void bdQoSProbe::onNATAddrDiscoveryFailed(bdReference<bdCommonAddr> CommonAddr)
{
    const bdCommonAddrIdentity Key{CommonAddr.get()};
    bdEntryList List;
    if (!m_waiting.get(Key, List))
    {
        bdLogWarn(Area, "Received NAT Traversal failure for unrecognized address.");
        return;
    }
    // Removed before the callbacks, so a listener that probes the same address again starts a new
    // list instead of joining this one.
    m_waiting.remove(Key);
    for (bdQoSProbeEntryWrapper* Entry : List)
    {
        if (Entry->m_listener)
            Entry->m_listener->onQoSProbeFailed(CommonAddr);
        delete Entry;
    }
}

// True means the datagram was charged to the bucket, not that it was delivered: the result of
// sendTo is not looked at. Without a bucket nothing is sent.
bool bdQoSProbe::sendCounted(const uint8_t* Data, uint32_t Length, const bdAddr& To)
{
    if (!m_bucket || !m_bucket->hasCredit())
        return false;
    if (m_socket)
        m_socket->sendTo(To, Data, Length);
    m_bucket->consume(int32_t(Length) + DatagramOverhead);
    return true;
}

void bdQoSProbe::pump()
{
    if (m_refillTimer.getElapsedTimeInSeconds() > RefillInterval)
    {
        // One fixed portion per call, however late it comes: a pump() delayed by several intervals
        // does not make up for the missed ones.
        if (m_bucket)
            m_bucket->addCredit(int32_t(float(Bandwidth) * RefillInterval));
        m_refillTimer.start();
    }
    bdFastArray<uint32_t> Failed;
    // Without credit the whole pass is skipped, timeouts included, so a probe does not fail while
    // it has no chance to send.
    if (m_probes.getSize() && m_bucket && m_bucket->hasCredit())
    {
        bool Refused = false;
        m_probes.forEach(
            [&](const uint32_t& ID, bdQoSProbeEntryWrapper*& Entry)
            {
                if (Refused || !m_bucket->hasCredit())
                    return;
                // The first request goes out at once; later ones wait for ResendInterval. The same
                // wait follows the last permitted request, giving its reply time to arrive before
                // the probe fails.
                if (Entry->m_requestsSent != 0 && Entry->m_lastRequest.getElapsedTimeInSeconds() <= ResendInterval)
                    return;
                if (Entry->m_requestsSent >= MaxRequests)
                {
                    // Only noted here, as the map must not change while it is being walked.
                    Failed.pushBack(ID);
                    return;
                }
                // Each resend keeps the probe ID but takes a new stamp, so whichever request is
                // answered, the latency is counted from that request.
                const bdQoSRequestPacket Request(uint64_t(plat::ReadPerformanceCounter()), ID, FirstWord(Entry->m_id));
                uint8_t Buffer[bdQoSRequestPacket::Size];
                uint32_t Length = 0;
                if (!Request.serialize(Buffer, sizeof(Buffer), 0, Length))
                {
                    bdLogMessage(bdLogType::Error, "bd/err", "assert", "Failed to put the probe packet into a buffer.");
                    return;
                }
                if (!sendCounted(Buffer, Length, Entry->m_target))
                {
                    Refused = true;
                    return;
                }
                ++Entry->m_requestsSent;
                Entry->m_lastRequest.start();
            });
    }
    for (const uint32_t ID : Failed)
    {
        bdQoSProbeEntryWrapper* Entry = nullptr;
        // Looked up again because an earlier listener in this loop may have called cancelProbes(),
        // which frees the entries.
        if (!m_probes.get(ID, Entry))
            continue;
        m_probes.remove(ID);
        if (Entry->m_listener)
            Entry->m_listener->onQoSProbeFailed(Entry->m_addr);
        delete Entry;
    }
}

// False leaves the datagram to other receivers. A well-formed request or reply counts as consumed
// even if its handler then drops it.
bool bdQoSProbe::acceptPacket(bdSocket*, const bdAddr& Source, const uint8_t* Datagram, uint32_t Size)
{
    if (!Datagram || Size == 0)
        return false;
    uint32_t End = 0;
    switch (Datagram[0])
    {
    case BD_QOS_REQUEST:
    {
        bdQoSRequestPacket Request;
        if (!Request.deserialize(Datagram, Size, 0, End) || End != Size)
            return false;
        handleRequest(Request, Source);
        return true;
    }
    case BD_QOS_REPLY:
    {
        bdQoSReplyPacket Reply;
        if (!Reply.deserialize(Datagram, Size, 0, End) || End != Size)
            return false;
        handleReply(Reply, Source);
        return true;
    }
    default:
        if (Datagram[0] > BD_QOS_REPLY && Datagram[0] <= 49)
            bdLogWarn(Area, "Got packet with invalid type.");
        return false;
    }
}

void bdQoSProbe::handleRequest(const bdQoSRequestPacket& Request, const bdAddr& Source)
{
    if (!m_listening)
        return;
    if (m_bucket && m_bucket->hasCredit() && Request.getTargetID() == m_listenerID && m_bucket->hasCredit())
    {
        // The stored reply serves every requester; only the echoed ID and stamp are replaced,
        // which let the prober find its entry and compute the latency.
        m_reply.setProbeID(Request.getProbeID());
        m_reply.setTimestamp(Request.getTimestamp());
        uint8_t Buffer[15384];
        uint32_t Length = 0;
        if (!m_reply.serialize(Buffer, sizeof(Buffer), 0, Length))
        {
            bdLogMessage(bdLogType::Error, "bd/err", "assert", "Failed to put the reply packet into a buffer.");
            return;
        }
        sendCounted(Buffer, Length, Source);
        return;
    }
    bdLogWarn(Area, "Received a packet with invalid security ID. Dropping.");
}

void bdQoSProbe::handleReply(const bdQoSReplyPacket& Reply, const bdAddr& Source)
{
    bdQoSProbeEntryWrapper* Entry = nullptr;
    if (!m_probes.get(Reply.getProbeID(), Entry))
    {
        bdLogWarn(Area, "Received probe reply with invalid id.");
        return;
    }
    // The reply must come from the address the request went to. This is checked before the
    // removal, so a reply from elsewhere leaves the probe running.
    if (Entry->m_target != Source)
    {
        bdLogWarn(Area, "Received probe reply with spoofed id?");
        return;
    }
    // Taken out before the callback, so a listener that calls cancelProbes() cannot free the entry
    // a second time. A duplicate reply no longer finds it and is dropped.
    m_probes.remove(Reply.getProbeID());
    bdQoSProbeInfo Info;
    Info.m_addr = Entry->m_addr;
    Info.m_realAddr = Source;
    // The echoed stamp is the peer's word: the difference wraps rather than overflows.
    const int64_t Ticks = int64_t(uint64_t(plat::ReadPerformanceCounter()) - Reply.getTimestamp());
    // The full round trip in seconds, not halved: 500,000 ticks at 10,000,000 per second give
    // 0.05.
    Info.m_latency = double(Ticks) / double(plat::PerformanceFrequency);
    // Points into the received datagram, so a listener that wants to keep the data must copy it
    // during the callback.
    Info.m_data = Reply.getData();
    Info.m_dataSize = Reply.getDataSize();
    Info.m_disabled = !Reply.isEnabled();
    if (Entry->m_listener)
        Entry->m_listener->onQoSProbeSuccess(Info);
    delete Entry;
}
