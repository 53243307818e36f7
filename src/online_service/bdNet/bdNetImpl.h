#pragma once
// bdNetImpl: the online kit's network object. It owns (or is given) the UDP
// socket of all online-service peer traffic, brings it into service on a
// free port, learns this machine's public address and NAT type from the
// discovery servers (when asked to), builds this machine's common address
// and the connection store, and afterwards sends and receives for every
// connection and hands each received message to its dispatch interceptors.
//
// The game's network thread, once the status is ready, registers its packet
// interceptor with the store's router and calls sendAll and
// receiveAndDispatchAll on every pass. Not locked: callers serialise their
// use. Each network object keeps its own key pair, key map, address map and
// secrets, so two of them can talk to each other within one process.

#include "online_service/bdConnection/bdConnection.h"
#include "online_service/bdConnection/bdMessage.h"
#include "online_service/bdCore/bdContainers.h"
#include "online_service/bdCore/bdReference.h"
#include "online_service/bdSocket/bdAddr.h"
#include "online_service/bdSocket/bdCommonAddr.h"
#include "online_service/bdSocket/bdSecurityKeyMap.h"
#include "online_service/bdSocket/bdSocket.h"

#include <cstdint>
#include <string>

class bdConnectionStore;
class bdDHKey;
class bdGetHostByName;
class bdIPDiscoveryClient;
class bdNATTypeDiscoveryClient;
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
    // None are built in: without one, discovery ends at once and the machine
    // is known by its local addresses only.
    bdArray<std::string> m_discoveryHosts;
    uint16_t m_discoveryPort = 3074;
    // This machine's own IPv4 addresses; required.
    bdArray<bdInetAddr> m_localAddresses;
    float m_lookupTimeout = 10.0f;
    uint32_t m_upnpDiscoveryTime = 3;
};

// A received message and the connection it came from.
struct bdDispatchEvent
{
    bdReference<bdMessage> m_message;
    bdReference<bdConnection> m_connection;
};

class bdDispatchInterceptor
{
public:
    virtual ~bdDispatchInterceptor() = default;
    // True when the interceptor took the message.
    virtual bool accept(const bdDispatchEvent& Event) = 0;
};

class bdNetImpl
{
public:
    bdNetImpl();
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
    // Flushes every connection (and pumps the router).
    void sendAll();
    // Receives every waiting datagram and dispatches the messages.
    void receiveAndDispatchAll();
    // Disconnects and closes every connection and shuts everything down; a
    // supplied socket is forgotten, not closed.
    void stop();

    bdConnectionStore* getConnectionStore() const { return m_store; }
    // The store's router (the game's network thread registers with it).
    bdSocketRouter* getSocketRouter() const;
    bdReference<bdCommonAddr> getLocalCommonAddr() const { return m_localCommonAddr; }
    bdSecurityKeyMap& getSecurityKeyMap() { return m_keyMap; }
    uint16_t getPort() const { return m_params.m_port; }
    // Appends to the dispatch chain (not owned).
    void addDispatchInterceptor(bdDispatchInterceptor* Interceptor);
    void removeDispatchInterceptor(bdDispatchInterceptor* Interceptor);
    // The passes that stop gives the connections to shut down, 20 ms apart
    // (50 by default); the wait ends early once none is left.
    void setStopLingerPasses(uint32_t Passes) { m_stopLingerPasses = Passes; }

    // The first port from Port upward (at most 101 ports) that a new
    // non-blocking broadcast socket binds to; 0 when none. Port 0 asks for
    // an ephemeral port.
    static uint16_t findFreePort(uint16_t Port);

private:
    bool bindMainSocket();
    void becomeReady(const bdAddr& PublicAddr, bdNATType NatType, const bdArray<bdAddr>& Introducers);
    void stepLookups();
    void startDiscoveryClients();
    void finishDiscovery();
    void destroyDiscovery();

    bdNetStartParams m_params;
    bdNetStatus m_status = BD_NET_NOT_STARTED;
    bdReference<bdCommonAddr> m_localCommonAddr;
    bdDHKey* m_keyPair = nullptr;
    bdSecurityKeyMap m_keyMap;
    bdConnectionStore* m_store = nullptr;
    bdFastArray<bdDispatchInterceptor*> m_dispatchInterceptors;
    bdSocket* m_socket = nullptr;
    bool m_ownsSocket = false;
    bool m_socketWasBound = false;
    bdSocket m_portHolder;
    uint32_t m_stopLingerPasses = 50;

    // Discovery.
    bdIPDiscoveryClient* m_ipClient = nullptr;
    bdNATTypeDiscoveryClient* m_natClient = nullptr;
    bdGetHostByName* m_lookup = nullptr;
    bdArray<bdAddr> m_serverAddrs;
    uint32_t m_serverIndex = 0;
    uint32_t m_hostIndex = 0;
    bool m_upnpFinished = false;
    bool m_mainSocketBound = false;
};
