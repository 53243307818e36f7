#pragma once
// NAT traversal through introducers. For a peer known only by its common
// address, bdNATTravClient finds the one socket address at which the peer's
// own socket answers this machine, opening the NAT mappings on both sides
// on the way:
//   stage 1  direct requests (type 13) to every address of the peer;
//   stage 2  an introduction request (type 10) to the first introducer, a
//            server both peers keep a mapping with, which forwards it to
//            the peer (type 11);
//   stage 3  direct requests again.
// The peer answers (type 12) to wherever the request came from, and the
// address the answer comes from is the result. Requests carry a MAC only
// this machine can compute, so a forged answer is discarded. Introducers
// get a keep-alive (type 14) every 15 seconds.
//
// The client is a packet interceptor of the socket router; its results go
// to listeners (the router, the QoS probe). Not locked: driven by the
// router under the router's serialisation.

#include "online_service/bdCore/bdContainers.h"
#include "online_service/bdCore/bdNonce.h"
#include "online_service/bdCore/bdReference.h"
#include "online_service/bdCore/bdStopwatch.h"
#include "online_service/bdSocket/bdAddr.h"
#include "online_service/bdSocket/bdCommonAddr.h"
#include "online_service/bdSocket/bdPacketInterceptor.h"

#include <cstdint>

class bdAddressMapImpl;
class bdBandwidthBucket;
class bdSocket;

enum bdNATTraversalPacketType : uint8_t
{
    BD_NAT_TRAV_INTRO_REQUEST = 10,
    BD_NAT_TRAV_INTRODUCED_REQUEST = 11,
    BD_NAT_TRAV_REPLY = 12,
    BD_NAT_TRAV_DIRECT_REQUEST = 13,
    BD_NAT_TRAV_KEEP_ALIVE = 14,
};

// 29 bytes: type, version 2, a 10-byte MAC, the 32-bit identifier (the
// target peer's common-address hash) and two addresses.
class bdNATTraversalPacket
{
public:
    static constexpr uint32_t MacSize = 10;

    bdNATTraversalPacket() = default;
    bdNATTraversalPacket(uint8_t Type, uint32_t Identifier, const bdAddr& First, const bdAddr& Second)
        : m_type(Type), m_identifier(Identifier), m_first(First), m_second(Second)
    {
    }

    bool serialize(uint8_t* Buffer, uint32_t Size, uint32_t Offset, uint32_t& NewOffset) const;
    // Version 1 or lower does not parse.
    bool deserialize(const uint8_t* Buffer, uint32_t Size, uint32_t Offset, uint32_t& NewOffset);
    // 29, measured once by a pass that only counts bytes.
    static uint32_t getSerializedSize();

    // Exactly 10 bytes (anything else is reported and refused).
    bool setHMAC(const uint8_t* Mac, uint32_t Length);
    // The MAC over the identifier and both addresses under Secret.
    bool computeHMAC(const uint8_t* Secret, uint32_t SecretLength, uint8_t Out[MacSize]) const;

    uint8_t getType() const { return m_type; }
    void setType(uint8_t Type) { m_type = Type; }
    uint32_t getIdentifier() const { return m_identifier; }
    const uint8_t* getHMAC() const { return m_mac; }
    const bdAddr& getFirstAddr() const { return m_first; }
    const bdAddr& getSecondAddr() const { return m_second; }

private:
    uint8_t m_type = 0;
    uint16_t m_version = 2;
    uint8_t m_mac[MacSize] = {};
    uint32_t m_identifier = 0;
    bdAddr m_first;
    bdAddr m_second;
};

// Receives the results of NAT traversal; the base only lets go of the
// common address it is given.
class bdNATTravListener
{
public:
    virtual ~bdNATTravListener() = default;
    virtual void onNATAddrDiscovery(bdReference<bdCommonAddr> CommonAddr, const bdAddr& Address);
    virtual void onNATAddrDiscoveryFailed(bdReference<bdCommonAddr> CommonAddr);
};

class bdNATTravClient final : public bdPacketInterceptor
{
public:
    static constexpr float RetryInterval = 0.9f;
    static constexpr float KeepAliveInterval = 15.0f;
    static constexpr float LimitedPendingLimit = 20.0f;
    static constexpr uint32_t DirectRounds = 4;
    static constexpr uint32_t IntroStageLimit = 5;

    // Draws the secret and sends a first keep-alive. AddressMap gives this
    // machine's own common address.
    bdNATTravClient(const bdArray<bdAddr>& Introducers, bdSocket* Socket, bdBandwidthBucket* Bucket,
                    bdAddressMapImpl* AddressMap);
    ~bdNATTravClient() override;
    bdNATTravClient(const bdNATTravClient&) = delete;
    bdNATTravClient& operator=(const bdNATTravClient&) = delete;

    // Starts a traversal or joins a running one as its second listener;
    // false when it cannot (no own address, a third caller).
    bool connect(bdReference<bdCommonAddr> CommonAddr, bdNATTravListener* Listener, bool BandwidthLimited);
    // Forgets the request for the address without telling its listeners.
    void cancel(const bdReference<bdCommonAddr>& CommonAddr);
    void pump();
    void receiveFrom(const bdAddr& Source, bdNATTraversalPacket& Packet);
    bool accept(bdSocket* Socket, bdAddr Source, const uint8_t* Datagram, uint32_t Size) override;

    uint32_t getRequestCount() const { return m_requests.getSize(); }
    const bdArray<bdAddr>& getIntroducers() const { return m_introducers; }

private:
    struct bdNATTravClientData
    {
        int32_t m_stage = 1;
        bdReference<bdCommonAddr> m_ownAddr;
        bdReference<bdCommonAddr> m_peerAddr;
        bdNATTravListener* m_listener = nullptr;
        bdNATTravListener* m_secondListener = nullptr;
        uint32_t m_attempts = 0;
        bdStopwatch m_retryTimer;
        bool m_bandwidthLimited = false;
        bdStopwatch m_pendingTimer;
    };
    struct bdIdentifierHashing
    {
        static uint32_t getHash(uint32_t Identifier) { return Identifier; }
    };

    bool sendStage1(bdNATTravClientData& Request);
    bool sendStage2(bdNATTravClientData& Request);
    bool sendKeepAlive();
    // Whether a limited request may send now.
    bool hasBandwidth(const bdNATTravClientData& Request) const;
    bool sendPacket(bdNATTraversalPacket& Packet, const bdAddr& To, bool Limited);
    bool isIntroducer(const bdAddr& Address) const;
    // Takes the request out of the map, tells its listeners and frees it.
    void finish(uint32_t Identifier, const bdAddr* Found);

    bdBandwidthBucket* m_bucket = nullptr;
    bdArray<bdAddr> m_introducers;
    bdSocket* m_socket = nullptr;
    bdAddressMapImpl* m_addressMap = nullptr;
    bdHashMap<uint32_t, bdNATTravClientData*, bdIdentifierHashing> m_requests{4, 0.75f};
    bdStopwatch m_keepAliveTimer;
    bdNonce<28> m_secret;
};
