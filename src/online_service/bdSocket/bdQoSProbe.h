#pragma once
// QoS probes. bdQoSProbe measures remote hosts: a small request to the
// host's address, answered by the host's own QoS listener, which echoes the
// request's timestamp (the latency) and adds a block of data the host
// advertises. It does both sides: it probes remote common addresses
// (opening NAT mappings through NAT traversal first when the host is not
// open) and, when listening, answers probes addressed to it. Requests and
// replies spend the bandwidth bucket, which the probe refills at 16 KB/s.
//
// The probe is a packet interceptor of the socket router, which owns it and
// pumps it. Not locked.

#include "online_service/bdCore/bdContainers.h"
#include "online_service/bdCore/bdReference.h"
#include "online_service/bdCore/bdStopwatch.h"
#include "online_service/bdSocket/bdAddr.h"
#include "online_service/bdSocket/bdCommonAddr.h"
#include "online_service/bdSocket/bdNATTravClient.h"
#include "online_service/bdSocket/bdPacketInterceptor.h"
#include "online_service/bdSocket/bdSecurityKeyMap.h"

#include <cstdint>

class bdBandwidthBucket;
class bdSocket;

enum bdQoSPacketType : uint8_t
{
    BD_QOS_REQUEST = 40,
    BD_QOS_REPLY = 41,
};

// 17 bytes: type 40, the prober's performance-counter timestamp, its probe
// ID, and the first 4 bytes of the probed host's security ID.
class bdQoSRequestPacket
{
public:
    static constexpr uint32_t Size = 17;
    bdQoSRequestPacket() = default;
    bdQoSRequestPacket(uint64_t Timestamp, uint32_t ProbeID, uint32_t TargetID)
        : m_timestamp(Timestamp), m_probeID(ProbeID), m_targetID(TargetID)
    {
    }
    bool serialize(uint8_t* Buffer, uint32_t Size, uint32_t Offset, uint32_t& NewOffset) const;
    bool deserialize(const uint8_t* Buffer, uint32_t Size, uint32_t Offset, uint32_t& NewOffset);
    uint64_t getTimestamp() const { return m_timestamp; }
    uint32_t getProbeID() const { return m_probeID; }
    uint32_t getTargetID() const { return m_targetID; }

private:
    uint64_t m_timestamp = 0;
    uint32_t m_probeID = 0;
    uint32_t m_targetID = 0;
};

// 18 + n bytes: type 41, the echoed probe ID and timestamp, enabled, n and
// the listener's n bytes of data (an owned copy).
class bdQoSReplyPacket
{
public:
    static constexpr uint32_t MaxDataSize = 15384 - 18;

    bdQoSReplyPacket() = default;
    ~bdQoSReplyPacket();
    bdQoSReplyPacket(const bdQoSReplyPacket&) = delete;
    bdQoSReplyPacket& operator=(const bdQoSReplyPacket&) = delete;

    bool serialize(uint8_t* Buffer, uint32_t Size, uint32_t Offset, uint32_t& NewOffset) const;
    // The size field must equal the bytes left in the datagram. The data is
    // read in place: it stays valid while the datagram does.
    bool deserialize(const uint8_t* Buffer, uint32_t Size, uint32_t Offset, uint32_t& NewOffset);
    // 18, measured once.
    static uint32_t getHeaderSize();
    // Header plus data, measured again only after the data changes.
    uint32_t getSerializedSize() const;
    // Copies the data (0 bytes frees it); false when it is too large or
    // cannot be had.
    bool setData(const uint8_t* Data, uint32_t Size);

    void setProbeID(uint32_t ProbeID) { m_probeID = ProbeID; }
    void setTimestamp(uint64_t Timestamp) { m_timestamp = Timestamp; }
    void setEnabled(bool Enabled) { m_enabled = Enabled ? 1 : 0; }
    uint32_t getProbeID() const { return m_probeID; }
    uint64_t getTimestamp() const { return m_timestamp; }
    bool isEnabled() const { return m_enabled != 0; }
    const uint8_t* getData() const { return m_received ? m_received : m_data; }
    uint32_t getDataSize() const { return m_dataSize; }

private:
    uint32_t m_probeID = 0;
    uint64_t m_timestamp = 0;
    uint8_t m_enabled = 1;
    uint8_t* m_data = nullptr;
    const uint8_t* m_received = nullptr;
    uint32_t m_dataSize = 0;
    mutable uint32_t m_measuredSize = 0;
};

// The result of a probe, handed to its listener. Data is only valid during
// the call.
struct bdQoSProbeInfo
{
    bdReference<bdCommonAddr> m_addr;
    bdAddr m_realAddr;
    double m_latency = 0.0;
    const uint8_t* m_data = nullptr;
    uint32_t m_dataSize = 0;
    bool m_disabled = false;
};

class bdQoSProbeListener
{
public:
    virtual ~bdQoSProbeListener() = default;
    virtual void onQoSProbeSuccess(const bdQoSProbeInfo& Info) = 0;
    virtual void onQoSProbeFailed(bdReference<bdCommonAddr> CommonAddr) = 0;
};

// A host as a search result names it.
struct bdQoSRemoteAddr
{
    bdReference<bdCommonAddr> m_addr;
    bdSecurityID m_id;
    bdSecurityKey m_key;
};

class bdQoSProbe final : public bdNATTravListener, public bdPacketInterceptor
{
public:
    static constexpr int32_t Bandwidth = 16384;
    static constexpr float RefillInterval = 0.2f;
    static constexpr float ResendInterval = 0.9f;
    static constexpr uint32_t MaxRequests = 4;

    bdQoSProbe(bdSocket* Socket, bdNATTravClient* NatTrav, bdBandwidthBucket* Bucket);
    ~bdQoSProbe() override;
    bdQoSProbe(const bdQoSProbe&) = delete;
    bdQoSProbe& operator=(const bdQoSProbe&) = delete;

    bool probe(const bdReference<bdCommonAddr>& CommonAddr, const bdSecurityID& ID, const bdSecurityKey& Key,
               bdQoSProbeListener* Listener);
    bool probe(const bdQoSRemoteAddr& Remote, bdQoSProbeListener* Listener);
    // Answers probes that name this security ID with Data; false when the
    // data is refused.
    bool listen(const bdSecurityID& ID, const uint8_t* Data, uint32_t Size);
    bool updateListenData(const uint8_t* Data, uint32_t Size);
    void stopListening() { m_listening = 0; }
    bool isListening() const { return m_listening != 0; }
    // Forgets every probe (and its traversal) without telling anyone.
    void cancelProbes();
    void pump();
    bool acceptPacket(bdSocket* Socket, const bdAddr& Source, const uint8_t* Datagram, uint32_t Size);

    bool accept(bdSocket* Socket, bdAddr Source, const uint8_t* Datagram, uint32_t Size) override
    {
        return acceptPacket(Socket, Source, Datagram, Size);
    }
    void onNATAddrDiscovery(bdReference<bdCommonAddr> CommonAddr, const bdAddr& Address) override;
    void onNATAddrDiscoveryFailed(bdReference<bdCommonAddr> CommonAddr) override;

    uint32_t getProbeCount() const { return m_probes.getSize(); }
    uint32_t getWaitingCount() const { return m_waiting.getSize(); }

private:
    struct bdQoSProbeEntryWrapper
    {
        bdReference<bdCommonAddr> m_addr;
        bdSecurityID m_id;
        bdSecurityKey m_key;
        bdQoSProbeListener* m_listener = nullptr;
        bdAddr m_target;
        uint32_t m_requestsSent = 0;
        bdStopwatch m_lastRequest;
    };
    struct bdProbeIDHashing
    {
        static uint32_t getHash(uint32_t ID) { return ID; }
    };
    using bdEntryList = bdFastArray<bdQoSProbeEntryWrapper*>;

    void enterProbe(bdQoSProbeEntryWrapper* Entry);
    void handleRequest(const bdQoSRequestPacket& Request, const bdAddr& Source);
    void handleReply(const bdQoSReplyPacket& Reply, const bdAddr& Source);
    bool sendCounted(const uint8_t* Data, uint32_t Length, const bdAddr& To);

    bdSocket* m_socket = nullptr;
    bdNATTravClient* m_natTrav = nullptr;
    bdBandwidthBucket* m_bucket = nullptr;
    uint32_t m_probeIDCounter = 0;
    bdStopwatch m_refillTimer;
    uint32_t m_listenerID = 0;
    bdQoSReplyPacket m_reply;
    int32_t m_listening = 0;
    bdHashMap<bdCommonAddrIdentity, bdEntryList, bdCommonAddrIdentityHashing> m_waiting{4, 0.75f};
    bdHashMap<uint32_t, bdQoSProbeEntryWrapper*, bdProbeIDHashing> m_probes{4, 0.75f};
};
