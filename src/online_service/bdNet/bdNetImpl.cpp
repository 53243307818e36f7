#include "online_service/bdNet/bdNetImpl.h"

#include "online_service/PendingProtocols.h"
#include "online_service/bdCore/bdLog.h"
#include "online_service/bdSocket/bdAddressMap.h"
#include "online_service/bdSocket/bdSocketRouter.h"

namespace
{
constexpr const char* Area = "bdNet/net";
constexpr uint32_t PortTries = 101;
} // namespace

bdNetImpl::~bdNetImpl()
{
    stop();
}

bdNetImpl& bdNetImpl::getInstance()
{
    static bdNetImpl* Instance = new bdNetImpl();
    return *Instance;
}

uint16_t bdNetImpl::findFreePort(uint16_t Port)
{
    const uint32_t Tries = Port == 0 ? 1 : PortTries;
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
    uint16_t Port = m_socketWasBound ? Params.m_socket->getBoundPort() : findFreePort(Requested);
    if (Port == 0)
    {
        bdLogWarn(Area, "Failed to find a free port");
        m_status = BD_NET_BIND_FAILED;
        return false;
    }
    if (!m_socketWasBound)
    {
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

    if (Params.m_discovery)
    {
        m_status = BD_NET_DISCOVERING;
        if (Params.m_discoveryHosts.isEmpty() || !bdStartAddressDiscovery())
            m_status = BD_NET_DISCOVERY_FAILED;
        return true;
    }

    m_status = BD_NET_READY;
    if (!bindMainSocket())
        return true;
    becomeReady();
    return true;
}

bool bdNetImpl::bindMainSocket()
{
    m_portHolder.close();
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

void bdNetImpl::becomeReady()
{
    bdAssertMsg(!m_params.m_localAddresses.isEmpty(),
                "No local address specified when starting bdNet. See bdNetStartParams.");
    bdArray<bdAddr> Locals;
    for (const bdInetAddr& Local : m_params.m_localAddresses)
        if (Locals.getSize() < BD_MAX_LOCAL_ADDRS)
            Locals.pushBack(bdAddr(Local, m_params.m_port));
    m_localCommonAddr = new bdCommonAddr(Locals, bdAddr(), BD_NAT_OPEN);
    bdAddressMapImpl::getInstance().setTitleCommonAddr(m_localCommonAddr);
    m_router = new bdSocketRouter(m_socket, &m_keyMap, nullptr, bdArray<bdAddr>());
    m_status = BD_NET_READY;
}

void bdNetImpl::pump()
{
    // Discovery ends at once while its protocols are placeholders.
}

void bdNetImpl::sendAll()
{
    if (m_status != BD_NET_READY || !m_router)
    {
        bdLogMessage(bdLogType::Error, "bd/err", "assert", "bdNetImpl::sendAll: not ready to send");
        return;
    }
    m_router->pump();
}

void bdNetImpl::receiveAndDispatchAll()
{
    if (m_status != BD_NET_READY || !m_router)
    {
        bdLogMessage(bdLogType::Error, "bd/err", "assert", "bdNetImpl::receiveAndDispatchAll: not ready to work");
        return;
    }
    // Payloads of the online kit's connections have no receiver until the
    // connection layer runs on the router; the router still hands every
    // other datagram to its interceptors on the way.
    bdReference<bdAddrHandle> Handle;
    while (m_router->receiveFrom(Handle, m_receiveBuffer, sizeof(m_receiveBuffer)) >= 0)
        Handle.release();
}

void bdNetImpl::stop()
{
    delete m_router;
    m_router = nullptr;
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
    if (m_localCommonAddr)
    {
        bdReference<bdCommonAddr> Title;
        if (bdAddressMapImpl::getInstance().getTitleCommonAddr(Title) && Title == m_localCommonAddr)
            bdAddressMapImpl::getInstance().setTitleCommonAddr(bdReference<bdCommonAddr>());
    }
    m_status = BD_NET_NOT_STARTED;
    m_params.m_discoveryHosts.clear();
    m_params.m_localAddresses.clear();
    m_keyMap.clear();
}
