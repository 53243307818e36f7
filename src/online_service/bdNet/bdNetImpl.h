#pragma once
// bdNetImpl: the online kit's network object. It owns (or is given) the UDP
// socket of all online-service peer traffic, brings it into service on a
// free port, builds this machine's common address and the socket router,
// and afterwards sends and receives for everything that runs on the router.
//
// The game's network thread, once the status is ready, registers its packet
// interceptor with the router and calls sendAll and receiveAndDispatchAll on
// every pass. Not locked: callers serialise their use.

#include "online_service/bdCore/bdContainers.h"
#include "online_service/bdCore/bdReference.h"
#include "online_service/bdSocket/bdAddr.h"
#include "online_service/bdSocket/bdCommonAddr.h"
#include "online_service/bdSocket/bdSecurityKeyMap.h"
#include "online_service/bdSocket/bdSocket.h"

#include <cstdint>
#include <string>

class bdSocketRouter;

enum bdNetStatus : int32_t
{
    BD_NET_NOT_STARTED = 0,
    BD_NET_DISCOVERING = 1,
    BD_NET_READY = 2,
    BD_NET_DISCOVERY_FAILED = -2,
    BD_NET_BIND_FAILED = -3,
};

struct bdNetStartParams
{
    // Run address and NAT discovery before becoming ready.
    bool m_discovery = false;
    // The requested port; the network object stores the port it used.
    uint16_t m_port = 3074;
    // A socket supplied by the caller (not owned); none: the network object
    // makes its own. A supplied socket that is already bound keeps its port.
    bdSocket* m_socket = nullptr;
    // The discovery servers (and NAT-traversal introducers) and their port.
    bdArray<std::string> m_discoveryHosts;
    uint16_t m_discoveryPort = 3074;
    // This machine's own IPv4 addresses; required.
    bdArray<bdInetAddr> m_localAddresses;
    float m_lookupTimeout = 10.0f;
    uint32_t m_upnpDiscoveryTime = 3;
};

class bdNetImpl
{
public:
    bdNetImpl() = default;
    ~bdNetImpl();
    bdNetImpl(const bdNetImpl&) = delete;
    bdNetImpl& operator=(const bdNetImpl&) = delete;

    // The process's network object, made on first use.
    static bdNetImpl& getInstance();

    // False when already started or when no free port exists; true otherwise,
    // also when the later bind fails (the status then says so).
    bool start(const bdNetStartParams& Params);
    // Advances discovery while the status is discovering.
    void pump();
    bdNetStatus getStatus() const { return m_status; }
    // Flushes everything that runs on the router (and pumps the router).
    void sendAll();
    // Reads every waiting datagram through the router.
    void receiveAndDispatchAll();
    // Shuts everything down; a supplied socket is forgotten, not closed.
    void stop();

    bdSocketRouter* getSocketRouter() const { return m_router; }
    bdReference<bdCommonAddr> getLocalCommonAddr() const { return m_localCommonAddr; }
    bdSecurityKeyMap& getSecurityKeyMap() { return m_keyMap; }
    uint16_t getPort() const { return m_params.m_port; }

    // The first port from Port upward (at most 101 ports) that a new
    // non-blocking broadcast socket binds to; 0 when none. Port 0 asks for
    // an ephemeral port.
    static uint16_t findFreePort(uint16_t Port);

private:
    bool bindMainSocket();
    void becomeReady();

    bdNetStartParams m_params;
    bdNetStatus m_status = BD_NET_NOT_STARTED;
    bdReference<bdCommonAddr> m_localCommonAddr;
    bdSecurityKeyMap m_keyMap;
    bdSocketRouter* m_router = nullptr;
    bdSocket* m_socket = nullptr;
    bool m_ownsSocket = false;
    bool m_socketWasBound = false;
    bdSocket m_portHolder;
    // Datagrams are read into this block and decrypted in place.
    uint8_t m_receiveBuffer[bdSocket::MaxDatagramSize];
};
