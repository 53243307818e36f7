/*
 * Runs peer traffic over one UDP socket as a status machine. start picks a port and either becomes
 * ready at once or leaves pump to resolve the discovery hosts and question their addresses one by
 * one. Both paths bind the main socket and lead to becomeReady, which builds the connection store
 * that sendAll and receiveAndDispatchAll need. stop tears this down and returns to not started,
 * the one status from which start works.
 */
#include "online_service/bdNet/bdNetImpl.h"

#include "online_service/bdConnection/bdConnectionStore.h"
#include "online_service/bdCore/bdDHKey.h"
#include "online_service/bdCore/bdLog.h"
#include "online_service/bdNet/bdGetHostByName.h"
#include "online_service/bdSocket/bdDiscoveryClients.h"
#include "platform/win32/Threads.h"

namespace
{
constexpr const char* Area = "bdNet/net";
constexpr uint32_t PortTries = 101;
constexpr uint32_t StopPassMilliseconds = 20;
} // namespace

bdNetImpl::bdNetImpl() = default;

bdNetImpl::~bdNetImpl()
{
    // stop deletes the store first, because the store was given the key pair. On an object that
    // was never started it finds null pointers and skips them.
    stop();
    delete m_keyPair;
    m_portHolder.close();
}

bdNetImpl& bdNetImpl::getInstance()
{
    // The static holds a pointer, so the object is not destroyed at process exit.
    static bdNetImpl* Instance = new bdNetImpl();
    return *Instance;
}

bdSocketRouter* bdNetImpl::getSocketRouter() const
{
    // Null until becomeReady has built the store, and again after stop.
    return m_store;
}

uint16_t bdNetImpl::findFreePort(uint16_t Port)
{
    const uint32_t Tries = Port == 0 ? 1 : PortTries;
    // The sum is checked in 32 bits so that the port cannot wrap to 0: from 65500 only the 36
    // ports up to 65535 are tried, while 3074 gives the full range 3074 to 3174.
    for (uint32_t Try = 0; Try < Tries && uint32_t(Port) + Try <= 0xFFFF; ++Try)
    {
        bdSocket Probe;
        if (!Probe.create(false, true))
            return 0;
        if (Probe.bind(uint16_t(Port + Try)))
            return Port == 0 ? Probe.getBoundPort() : uint16_t(Port + Try);
    }
    return 0;
}

bool bdNetImpl::start(const bdNetStartParams& Params)
{
    // The failure statuses are refused too, so after a failed bind or discovery stop must run
    // before another start.
    if (m_status != BD_NET_NOT_STARTED)
    {
        bdLogWarn(Area, "bdNetImpl::start, bdNet subsystem already started");
        return false;
    }
    m_params = Params;
    const uint16_t Requested = Params.m_port;
    // A supplied socket that is bound already (the game's, bound to its
    // configured port) keeps that port.
    m_socketWasBound = Params.m_socket && Params.m_socket->getBoundPort() != 0;
    const uint16_t Port = m_socketWasBound ? Params.m_socket->getBoundPort() : findFreePort(Requested);
    if (Port == 0)
    {
        bdLogWarn(Area, "Failed to find a free port");
        m_status = BD_NET_BIND_FAILED;
        return false;
    }
    if (!m_socketWasBound)
    {
        // Occupies the chosen port while discovery resolves names; bindMainSocket closes this
        // holder just before the real socket takes the port.
        m_portHolder.create(false, true);
        m_portHolder.bind(Port);
    }
    m_params.m_port = Port;
    bdLogInfo(Area, "Requested port %u, using port %u", unsigned(Requested), unsigned(Port));

    if (Params.m_socket)
    {
        m_socket = Params.m_socket;
        m_ownsSocket = false;
    }
    else
    {
        m_socket = new bdSocket();
        m_ownsSocket = true;
        m_socket->create(false, true);
    }
    // The pair outlives stop and goes only with the object, so a restart reuses it.
    if (!m_keyPair)
    {
        m_keyPair = new bdDHKey();
        if (!m_keyPair->create())
            bdLogWarn(Area, "No key pair: secure associations cannot be made.");
    }
    m_mainSocketBound = false;

    if (Params.m_discovery && !Params.m_discoveryHosts.isEmpty())
    {
        m_status = BD_NET_DISCOVERING;
        m_serverIndex = 0;
        m_hostIndex = 0;
        m_upnpFinished = false;
        m_lookup = new bdGetHostByName();
        m_lookup->start(m_params.m_discoveryHosts[0].c_str(), m_params.m_lookupTimeout);
        return true;
    }
    // Without a discovery server nothing can be learnt: this machine is
    // known by its local addresses, as when discovery is off.
    if (Params.m_discovery)
        bdLogInfo(Area, "no discovery server: the public address and NAT type are not discovered.");

    // Set before the bind because bindMainSocket overwrites it with BD_NET_BIND_FAILED when the
    // bind fails.
    m_status = BD_NET_READY;
    if (!bindMainSocket())
        return true;
    becomeReady(bdAddr(), BD_NAT_OPEN, bdArray<bdAddr>());
    return true;
}

bool bdNetImpl::bindMainSocket()
{
    m_portHolder.close();
    // Marks the attempt, not its success; a failure shows in the status, which also stops pump
    // from going on.
    m_mainSocketBound = true;
    if (m_socketWasBound)
        return true;
    if (!m_socket->bind(m_params.m_port))
    {
        bdLogWarn(Area, "Failed to bind");
        m_status = BD_NET_BIND_FAILED;
        return false;
    }
    return true;
}

void bdNetImpl::becomeReady(const bdAddr& PublicAddr, bdNATType NatType, const bdArray<bdAddr>& Introducers)
{
    bdAssertMsg(!m_params.m_localAddresses.isEmpty(),
                "No local address specified when starting bdNet. See bdNetStartParams.");
    bdArray<bdAddr> Locals;
    // Each local address is paired with the port in use; addresses beyond BD_MAX_LOCAL_ADDRS are
    // left out.
    for (const bdInetAddr& Local : m_params.m_localAddresses)
        if (Locals.getSize() < BD_MAX_LOCAL_ADDRS)
            Locals.pushBack(bdAddr(Local, m_params.m_port));
    m_localCommonAddr = new bdCommonAddr(Locals, PublicAddr, NatType);
    m_store = new bdConnectionStore(m_socket, m_localCommonAddr, &m_keyMap, m_keyPair, Introducers);
    m_status = BD_NET_READY;
}

// --- Discovery.

void bdNetImpl::stepLookups()
{
    if (!m_lookup)
        return;
    const bdGetHostByName::Status Status = m_lookup->getStatus();
    if (Status == bdGetHostByName::BD_LOOKUP_SUCCEEDED)
    {
        // Addresses from all hosts gather in one list, in host order: two hosts giving 3 and 1
        // addresses leave 4 servers to try. A host that fails adds none and does not end
        // discovery.
        for (uint32_t I = 0; I < m_lookup->getNumAddresses(); ++I)
            m_serverAddrs.pushBack(bdAddr(m_lookup->getAddressAt(I), m_params.m_discoveryPort));
        ++m_hostIndex;
    }
    else if (Status == bdGetHostByName::BD_LOOKUP_FAILED)
        ++m_hostIndex;
    if (m_lookup->getStatus() == bdGetHostByName::BD_LOOKUP_PENDING)
        return;
    if (m_hostIndex < m_params.m_discoveryHosts.getSize())
        m_lookup->start(m_params.m_discoveryHosts[m_hostIndex].c_str(), m_params.m_lookupTimeout);
    else
    {
        // The null pointer tells pump that the last host is done and the clients can start.
        delete m_lookup;
        m_lookup = nullptr;
    }
}

void bdNetImpl::startDiscoveryClients()
{
    // The clients of the previous server, if any, are replaced. Both new ones question the same
    // server, and since the IP client works on the main socket, pump binds that socket first.
    delete m_ipClient;
    delete m_natClient;
    m_ipClient = new bdIPDiscoveryClient(m_socket, m_serverAddrs[m_serverIndex]);
    m_natClient = new bdNATTypeDiscoveryClient(m_serverAddrs[m_serverIndex]);
    m_ipClient->startDiscovery();
    m_natClient->startDiscovery();
}

void bdNetImpl::destroyDiscovery()
{
    delete m_ipClient;
    m_ipClient = nullptr;
    delete m_natClient;
    m_natClient = nullptr;
    delete m_lookup;
    m_lookup = nullptr;
}

void bdNetImpl::finishDiscovery()
{
    // One server must satisfy both clients; a public address without a NAT type is discarded and
    // the next server is asked for both.
    if (m_ipClient->discovered() && m_natClient->succeeded())
    {
        // Copied out now because destroyDiscovery deletes the clients that hold these results.
        const bdAddr Public = m_ipClient->getPublicAddress();
        const bdNATType NatType = m_natClient->getNATType();
        // The server that answered becomes the first introducer.
        bdArray<bdAddr> Introducers = m_serverAddrs;
        // A swap, so no server is lost: with servers A, B, C and index 1 the introducers become B,
        // A, C.
        const bdAddr First = Introducers[0];
        Introducers[0] = Introducers[m_serverIndex];
        Introducers[m_serverIndex] = First;
        destroyDiscovery();
        becomeReady(Public, NatType, Introducers);
        return;
    }
    // With three servers, indexes 0 and 1 move on to the next one, and a failure at index 2 ends
    // discovery.
    if (m_serverIndex + 1 < m_serverAddrs.getSize())
    {
        bdLogInfo(Area, "Trying next IP address for IP and NAT discovery.");
        ++m_serverIndex;
        startDiscoveryClients();
        return;
    }
    for (const std::string& Host : m_params.m_discoveryHosts)
        bdLogWarn(Area, "Failed to do IP and NAT discovery using %s", Host.c_str());
    destroyDiscovery();
    m_status = BD_NET_DISCOVERY_FAILED;
}

void bdNetImpl::pump()
{
    if (!m_params.m_discovery || m_status != BD_NET_DISCOVERING)
        return;
    // Taken before stepLookups advances the index, so the pass that settles the last host still
    // sees false and finishDiscovery waits for a later pump.
    const bool NamesDone = m_hostIndex == m_params.m_discoveryHosts.getSize();
    if (!m_upnpFinished)
    {
        // This program has no UPnP client: the gateway search finds none,
        // and the NAT type is the one measured below.
        bdLogInfo(Area, "no UPnP NATs found");
        m_upnpFinished = true;
    }
    stepLookups();
    // True once per discovery: after the names are settled and before the first clients exist.
    // Later servers are started by finishDiscovery.
    if (!m_lookup && !m_ipClient)
    {
        if (!m_mainSocketBound && !bindMainSocket())
            return;
        if (m_serverAddrs.isEmpty())
        {
            for (const std::string& Host : m_params.m_discoveryHosts)
                bdLogWarn(Area, "Failed to lookup address %s", Host.c_str());
            m_status = BD_NET_DISCOVERY_FAILED;
            return;
        }
        startDiscoveryClients();
    }
    if (m_ipClient)
    {
        m_ipClient->pump();
        m_natClient->pump();
        if (NamesDone && !m_ipClient->isRunning() && !m_natClient->isRunning())
            finishDiscovery();
    }
}

// --- Traffic.

void bdNetImpl::sendAll()
{
    if (m_status != BD_NET_READY || !m_store)
    {
        bdLogMessage(bdLogType::Error, "bd/err", "assert", "bdNetImpl::sendAll: not ready to send");
        return;
    }
    m_store->flushAll();
}

void bdNetImpl::receiveAndDispatchAll()
{
    if (m_status != BD_NET_READY || !m_store)
    {
        bdLogMessage(bdLogType::Error, "bd/err", "assert", "bdNetImpl::receiveAndDispatchAll: not ready to work");
        return;
    }
    // Works in two phases: first every waiting datagram is drained and each connection noted once,
    // then the messages are dispatched. The references in Ready keep the connections alive while
    // interceptors run.
    bdArray<bdReference<bdConnection>> Ready;
    bdReference<bdConnection> Connection;
    while (m_store->receiveFrom(Connection))
    {
        bool Listed = false;
        for (const bdReference<bdConnection>& Known : Ready)
            Listed = Listed || Known == Connection;
        if (!Listed)
            Ready.pushBack(Connection);
        Connection.release();
    }
    for (const bdReference<bdConnection>& From : Ready)
    {
        bdReference<bdMessage> Message;
        while (From->getMessageToDispatch(Message))
        {
            const bdDispatchEvent Event{Message, From};
            // Interceptors are asked in the order they were added and the first to accept ends the
            // search; a message that none accepts is dropped here.
            for (uint32_t I = 0; I < m_dispatchInterceptors.getSize(); ++I)
                if (m_dispatchInterceptors[I]->accept(Event))
                    break;
            Message.release();
        }
    }
}

void bdNetImpl::addDispatchInterceptor(bdDispatchInterceptor* Interceptor)
{
    if (Interceptor)
        m_dispatchInterceptors.pushBack(Interceptor);
}

void bdNetImpl::removeDispatchInterceptor(bdDispatchInterceptor* Interceptor)
{
    for (uint32_t I = 0; I < m_dispatchInterceptors.getSize(); ++I)
        if (m_dispatchInterceptors[I] == Interceptor)
        {
            // Closes the gap and keeps the order of the rest: removing A from A, B, C gives B, C,
            // C, then the size is cut to 2. Only the first match goes, so an interceptor added
            // twice needs two removals.
            for (uint32_t J = I; J + 1 < m_dispatchInterceptors.getSize(); ++J)
                m_dispatchInterceptors[J] = m_dispatchInterceptors[J + 1];
            m_dispatchInterceptors.setSize(m_dispatchInterceptors.getSize() - 1);
            return;
        }
}

void bdNetImpl::stop()
{
    if (m_store)
    {
        m_store->disconnectAll();
        // Traffic keeps flowing so that the disconnects can complete, which means interceptors may
        // still be called during stop. With 50 passes of 20 ms the wait is about one second at
        // most, plus the work itself.
        for (uint32_t Pass = 0; Pass < m_stopLingerPasses && m_store->getConnectionCount(); ++Pass)
        {
            receiveAndDispatchAll();
            sendAll();
            if (m_store->getConnectionCount())
                plat::SleepMilliseconds(StopPassMilliseconds);
        }
        m_store->closeAll();
        // The store was built on m_socket, so it goes before the socket is closed.
        delete m_store;
        m_store = nullptr;
    }
    if (m_socket)
    {
        if (m_ownsSocket)
        {
            m_socket->close();
            delete m_socket;
        }
        m_socket = nullptr;
        m_ownsSocket = false;
    }
    m_portHolder.close();
    destroyDiscovery();
    // Allows a new start. The dispatch interceptors and the linger setting are kept for it.
    m_status = BD_NET_NOT_STARTED;
    m_serverIndex = 0;
    m_hostIndex = 0;
    m_params.m_discoveryHosts.clear();
    m_params.m_localAddresses.clear();
    m_keyMap.clear();
    m_serverAddrs.clear();
}
