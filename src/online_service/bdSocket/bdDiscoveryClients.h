#pragma once
// NAT type and public address discovery, run together against one
// discovery server by the network object before it is ready:
//   bdIPDiscoveryClient       asks the server (type 30) how it sees the
//                             network object's own socket: the public address;
//   bdNATTypeDiscoveryClient  runs three tests (type 20) from a socket of its
//                             own: test 1 learns the mapped address and the
//                             server's second endpoint; an answer to test 2
//                             from another port of that endpoint means an
//                             open NAT; otherwise test 3, sent to the second
//                             endpoint, tells moderate (the same mapping
//                             towards every destination) from strict.
// Requests are repeated every 0.5 s. A reply is only taken from the
// endpoint asked and only with the exact size of its version.

#include "online_service/bdCore/bdStopwatch.h"
#include "online_service/bdSocket/bdAddr.h"
#include "online_service/bdSocket/bdCommonAddr.h"

#include <cstdint>

class bdSocket;

enum bdDiscoveryPacketType : uint8_t
{
    BD_NAT_TYPE_DISCOVERY_REQUEST = 20,
    BD_NAT_TYPE_DISCOVERY_REPLY = 21,
    BD_IP_DISCOVERY_REQUEST = 30,
    // What the stand-in servers of this program answer; the client checks
    // the reply's source, version and size, not this byte.
    BD_IP_DISCOVERY_REPLY = 31,
};

// Request: type 20, version 2, the test byte (0 test 1, 3 test 2, 2 test 3).
// Reply (type 21): version 2 (15 bytes): mapped and secondary address;
// version 1 (18 bytes): a pad byte after the type, two after the mapped address.
class bdNATTypeDiscoveryPacket
{
public:
    static constexpr uint32_t Size = 4;
    static constexpr uint8_t Test1 = 0;
    static constexpr uint8_t Test2 = 3;
    static constexpr uint8_t Test3 = 2;
    static uint32_t serialize(uint8_t Test, uint8_t Buffer[Size]);
};

class bdNATTypeDiscoveryPacketReply
{
public:
    static constexpr uint32_t SizeV2 = 15;
    static constexpr uint32_t SizeV1 = 18;
    bool deserialize(const uint8_t* Buffer, uint32_t Size);
    // The version 2 form.
    static uint32_t serialize(const bdAddr& Mapped, const bdAddr& Secondary, uint8_t Buffer[SizeV2]);
    const bdAddr& getMappedAddress() const { return m_mapped; }
    const bdAddr& getSecondaryAddress() const { return m_secondary; }

private:
    bdAddr m_mapped;
    bdAddr m_secondary;
};

// Request: type 30, version 2. Reply: version 2 (9 bytes): type, version,
// public address; version 1 (12 bytes): type, a pad byte, version, public
// address, two pad bytes.
class bdIPDiscoveryPacket
{
public:
    static constexpr uint32_t Size = 3;
    static uint32_t serialize(uint8_t Buffer[Size]);
};

class bdIPDiscoveryPacketReply
{
public:
    static constexpr uint32_t SizeV2 = 9;
    static constexpr uint32_t SizeV1 = 12;
    bool deserialize(const uint8_t* Buffer, uint32_t Size);
    static uint32_t serialize(const bdAddr& Public, uint8_t Buffer[SizeV2]);
    const bdAddr& getAddress() const { return m_address; }

private:
    bdAddr m_address;
};

class bdNATTypeDiscoveryClient
{
public:
    enum State : int32_t
    {
        BD_NAT_DISC_IDLE = 0,
        BD_NAT_DISC_TEST1 = 1,
        BD_NAT_DISC_TEST2 = 2,
        BD_NAT_DISC_TEST3 = 3,
        BD_NAT_DISC_FINISHED = 4,
    };
    static constexpr float ResendInterval = 0.5f;
    static constexpr uint8_t MaxResends = 4;

    // Makes and binds its own socket on a random port above 1024.
    explicit bdNATTypeDiscoveryClient(const bdAddr& Server);
    ~bdNATTypeDiscoveryClient();
    bdNATTypeDiscoveryClient(const bdNATTypeDiscoveryClient&) = delete;
    bdNATTypeDiscoveryClient& operator=(const bdNATTypeDiscoveryClient&) = delete;

    bool startDiscovery();
    void pump();
    bool isRunning() const { return m_state != BD_NAT_DISC_FINISHED; }
    bool succeeded() const { return m_succeeded; }
    bdNATType getNATType() const { return m_natType; }
    State getState() const { return m_state; }
    uint16_t getLocalPort() const;

private:
    bool sendRequest(uint8_t Test, const bdAddr& To);
    void handleResponse(const bdAddr& Source, const bdNATTypeDiscoveryPacketReply& Reply);

    bdSocket* m_socket = nullptr;
    bdAddr m_server;
    bdAddr m_mapped;
    bdAddr m_secondary;
    bdNATType m_natType = BD_NAT_STRICT;
    bool m_succeeded = false;
    State m_state = BD_NAT_DISC_IDLE;
    uint8_t m_requests = 0;
    bdStopwatch m_timer;
};

class bdIPDiscoveryClient
{
public:
    static constexpr float ResendInterval = 0.5f;
    static constexpr uint8_t MaxResends = 5;

    // Socket: the network object's own (not owned), so the address found is
    // that socket's public mapping.
    bdIPDiscoveryClient(bdSocket* Socket, const bdAddr& Server);

    bool startDiscovery();
    void pump();
    bool isRunning() const { return !m_discovered && m_resends < MaxResends; }
    bool discovered() const { return m_discovered; }
    // Reported when discovery has not succeeded.
    bdAddr getPublicAddress() const;

private:
    bool sendRequest();

    bdSocket* m_socket = nullptr;
    bdAddr m_server;
    bdAddr m_public;
    bool m_discovered = false;
    uint8_t m_resends = 0;
    bdStopwatch m_timer;
};
