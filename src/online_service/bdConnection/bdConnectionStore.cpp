/*
 * Maps peer address handles to connections and moves datagrams between them and the socket router.
 * Sending goes from flushAll through flush to the router's sendTo; receiving goes from the router
 * through receiveFrom into the connection found for the handle. A close elsewhere in the store,
 * apart from closeAll, only changes the connection: flushAll is the pass that takes it out of the
 * map and unregisters its address, so it has to be called regularly. Loopback connections share
 * the map but bypass the socket.
 */
#include "online_service/bdConnection/bdConnectionStore.h"

#include "online_service/bdConnection/bdLoopbackConnection.h"
#include "online_service/bdConnection/bdUnicastConnection.h"
#include "online_service/bdCore/bdLog.h"
#include "online_service/bdSocket/bdSocket.h"

namespace
{
constexpr const char* Area = "bdConnection/connectionstore";

bdLoopbackConnection* AsLoopback(bdConnection* Connection)
{
    return dynamic_cast<bdLoopbackConnection*>(Connection);
}
} // namespace

bdConnectionStore::bdConnectionStore(bdSocket* Socket, bdReference<bdCommonAddr> TitleAddr, bdSecurityKeyMap* KeyMap,
                                     bdDHKey* KeyPair, const bdArray<bdAddr>& Introducers)
    : bdSocketRouter(Socket, KeyMap, KeyPair, Introducers), m_titleAddr(std::move(TitleAddr))
{
    // One secret serves every unicast connection made here, so a cookie handed out by one
    // short-lived connection can be checked by the next one made for the same peer.
    m_cookieSecret.generate();
    getAddressMap().setTitleCommonAddr(m_titleAddr);
}

bdConnectionStore::~bdConnectionStore()
{
    // closeAll empties the map, so the flushAll after it has no connection to visit and only pumps
    // the router.
    closeAll();
    flushAll();
    m_listeners.clear();
    m_connections.clear();
    m_titleAddr.release();
}

void bdConnectionStore::giveListeners(bdConnection& Connection)
{
    for (bdConnectionListener* Listener : m_listeners)
        Connection.registerListener(Listener);
}

bdReference<bdConnection> bdConnectionStore::findConnection(const bdReference<bdAddrHandle>& Handle)
{
    bdReference<bdConnection> Found;
    // Keys hash and compare by the handle's m_random, so two handle objects with the same value
    // find the same connection. A null handle finds nothing.
    if (Handle)
        m_connections.get(bdAddrHandleHashmapWrapper{Handle}, Found);
    return Found;
}

bdReference<bdConnection> bdConnectionStore::create(const bdReference<bdCommonAddr>& CommonAddr,
                                                    const bdSecurityID& ID)
{
    if (!CommonAddr)
    {
        bdLogError(Area, "Common address is null.");
        return bdReference<bdConnection>();
    }
    bdReference<bdConnection> Connection;
    if (CommonAddr->isLoopback())
    {
        bdLogInfo(Area, "Creating new loopback connection.");
        Connection = new bdLoopbackConnection(CommonAddr);
    }
    else
    {
        bdLogInfo(Area, "Creating new unicast connection.");
        Connection = new bdUnicastConnection(CommonAddr, &m_cookieSecret);
    }
    // Listeners go in before the connection is returned, so they are in place when the caller
    // connects it.
    giveListeners(*Connection);
    bdReference<bdAddrHandle> Handle;
    getAddressMap().registerAddr(CommonAddr, ID, Handle);
    Connection->setAddrHandle(Handle);
    // The handle is known only after registerAddr, so the duplicate check comes this late. When a
    // connection exists, the new one is dropped on return without having been connected or put in
    // the map.
    if (bdReference<bdConnection> Existing = findConnection(Handle))
    {
        bdLogWarn(Area, "a connection already exists to host.");
        return Existing;
    }
    // This is the router's connect for the handle, not the connection's own, which is left to the
    // caller. A loopback connection needs none, because flushAll does not ask the router for its
    // status.
    if (!CommonAddr->isLoopback())
        connect(Handle);
    m_connections.put(bdAddrHandleHashmapWrapper{Handle}, Connection);
    return Connection;
}

uint32_t bdConnectionStore::flush(const bdReference<bdConnection>& Connection)
{
    if (!Connection)
        return 0;
    const uint32_t Length = Connection->getDataToSend(m_sendBuffer, sizeof(m_sendBuffer));
    if (Length == 0)
        return 0;
    const int32_t Result = sendTo(Connection->getAddrHandle(), m_sendBuffer, Length);
    switch (Result)
    {
    // Closing does not touch the map here; the connection is removed by flushAll once its status
    // is BD_DISCONNECTED.
    case -7:
        bdLogInfo(Area, "Invalid address. Closing connection.");
        Connection->close();
        break;
    case -3: bdLogWarn(Area, "net subsystem error!"); break;
    case -2: bdLogWarn(Area, "would block."); break;
    case -4:
    case -5:
    case -6: break;
    default:
        if (Result < 0)
            bdLogWarn(Area, "unknown error.");
        break;
    }
    // The length is returned even when sendTo failed, so a caller looping on flush goes on until
    // the connection has nothing more to send.
    return Length;
}

bool bdConnectionStore::flushAll()
{
    // The router is pumped before getStatus is asked below, so this pass judges each connection by
    // the router's newest state.
    pump();
    // The connections are visited from a copy: a listener called on the way
    // may create connections.
    bdArray<bdReference<bdConnection>> Connections;
    m_connections.forEach([&](const bdAddrHandleHashmapWrapper&, bdReference<bdConnection>& Connection)
                          { Connections.pushBack(Connection); });
    bdArray<bdReference<bdConnection>> Gone;
    for (const bdReference<bdConnection>& Connection : Connections)
    {
        if (bdLoopbackConnection* Loopback = AsLoopback(Connection.get()))
        {
            // Reporting comes before the status check, so a loopback connection that finishes its
            // disconnect here is also removed in this pass.
            Loopback->report();
            if (Loopback->getStatus() == bdConnection::BD_DISCONNECTED)
                Gone.pushBack(Connection);
            continue;
        }
        const bdReference<bdAddrHandle> Handle = Connection->getAddrHandle();
        char Text[bdAddr::TextSize];
        switch (getStatus(Handle))
        {
        case BD_SOCKET_IDLE: bdLogWarn(Area, "bad socket status."); break;
        // Nothing is asked of the connection while the router is still pending; its data waits for
        // a later pass.
        case BD_SOCKET_PENDING: break;
        case BD_SOCKET_CONNECTED:
            for (uint32_t Turn = 0; Turn < MaxFlushesPerPass && flush(Connection) > 0; ++Turn)
            {
            }
            // The status is read after the flushes, so that closing datagrams get their chance to
            // go out and a close made inside flush is noticed in the same pass.
            if (Connection->getStatus() == bdConnection::BD_DISCONNECTED)
            {
                bdAddressMapImpl::getAddrString(Handle, Text, sizeof(Text));
                bdLogInfo(Area, "Connection state disconnected. Disconnecting %s.", Text);
                Gone.pushBack(Connection);
            }
            break;
        case BD_SOCKET_LOST:
            bdAddressMapImpl::getAddrString(Handle, Text, sizeof(Text));
            bdLogInfo(Area, "Socket router reports socket lost. Disconnecting %s.", Text);
            Gone.pushBack(Connection);
            break;
        }
    }
    // Removal waits until the walk is over. The Gone array and the local handle keep both objects
    // alive while the map entry and the address registration go.
    for (const bdReference<bdConnection>& Connection : Gone)
    {
        Connection->close();
        const bdReference<bdAddrHandle> Handle = Connection->getAddrHandle();
        m_connections.remove(bdAddrHandleHashmapWrapper{Handle});
        getAddressMap().unregisterAddr(Handle);
    }
    return true;
}

// The flag is cleared once per connection, not per message: three sends before this call give one
// report. The caller must therefore call getMessageToDispatch until it returns false.
bool bdConnectionStore::takeLoopbackMessage(bdReference<bdConnection>& Connection)
{
    bool Found = false;
    m_connections.forEach(
        [&](const bdAddrHandleHashmapWrapper&, bdReference<bdConnection>& Candidate)
        {
            bdLoopbackConnection* Loopback = AsLoopback(Candidate.get());
            // forEach visits every entry, so Found keeps later loopback connections from being
            // cleared as well; their flags stay set for the next call.
            if (!Found && Loopback && Loopback->hasMessage())
            {
                Loopback->clearHasMessage();
                Connection = Candidate;
                Found = true;
            }
        });
    return Found;
}

// Loops over datagrams that give the caller nothing to read, such as handshakes from unknown
// peers, and returns at the first connection worth naming. Call it until it returns false to drain
// the socket.
bool bdConnectionStore::receiveFrom(bdReference<bdConnection>& Connection)
{
    for (;;)
    {
        bdReference<bdAddrHandle> Handle;
        const int32_t Received = bdSocketRouter::receiveFrom(Handle, m_receiveBuffer, sizeof(m_receiveBuffer));
        if (Received > 0)
        {
            if (bdReference<bdConnection> Existing = findConnection(Handle))
            {
                Existing->receive(m_receiveBuffer, uint32_t(Received));
                // An acknowledgement that reports a hole goes out now, not a
                // pass later: the sender repairs the hole on three reports,
                // and gets them while it still sends.
                const bdUnicastConnection* Unicast = dynamic_cast<const bdUnicastConnection*>(Existing.get());
                if (Unicast && Unicast->hasHoleToReport() && getStatus(Handle) == BD_SOCKET_CONNECTED)
                    flush(Existing);
                Connection = Existing;
                return true;
            }
            // An unknown peer: a connection that answers this one datagram,
            // kept only when it was a valid cookie echo.
            bdReference<bdConnection> Incoming(new bdUnicastConnection(&m_cookieSecret));
            giveListeners(*Incoming);
            // flush sends to the connection's address handle, so the handle must be set before the
            // reply below.
            Incoming->setAddrHandle(Handle);
            Incoming->receive(m_receiveBuffer, uint32_t(Received));
            if (Incoming->getStatus() == bdConnection::BD_CONNECTED)
            {
                bdLogInfo(Area, "New incoming connection created.");
                m_connections.put(bdAddrHandleHashmapWrapper{Handle}, Incoming);
                Connection = Incoming;
                return true;
            }
            // Sends at most one reply. The connection was not put in the map, so it is released
            // when this turn of the loop ends.
            flush(Incoming);
            continue;
        }
        if (Received == 0)
            continue;
        if (Received == BD_SOCKET_MSG_SIZE)
        {
            bdLogWarn(Area, "Couldn't receive message. Buffer too small?");
            continue;
        }
        if (Received == BD_SOCKET_CONNECTION_RESET)
        {
            bdLogInfo(Area, "Received 'connection reset'. Closing connection.");
            // The connection stays in the map after the close, until flushAll removes it.
            if (bdReference<bdConnection> Existing = findConnection(Handle))
                Existing->close();
            continue;
        }
        // These three results end the reading quietly; other errors are logged first, and both
        // ways lead to the loopback check.
        if (Received != BD_SOCKET_WOULD_BLOCK && Received != BD_SOCKET_INTERRUPTED && Received != -9)
            bdLogWarn(Area, "net error.");
        break;
    }
    // Loopback messages are looked for only when the socket has no more to give, so waiting
    // datagrams come first.
    return takeLoopbackMessage(Connection);
}

void bdConnectionStore::closeAll()
{
    bdLogInfo(Area, "Closing all connections.");
    bdArray<bdReference<bdConnection>> Connections;
    m_connections.forEach([&](const bdAddrHandleHashmapWrapper&, bdReference<bdConnection>& Connection)
                          { Connections.pushBack(Connection); });
    // The walk uses a copy because a close may call listeners that create connections; the clear
    // below drops those as well.
    for (const bdReference<bdConnection>& Connection : Connections)
        Connection->close();
    m_connections.clear();
}

void bdConnectionStore::disconnectAll()
{
    bdLogInfo(Area, "Disconnecting all connections.");
    bdArray<bdReference<bdConnection>> Connections;
    m_connections.forEach([&](const bdAddrHandleHashmapWrapper&, bdReference<bdConnection>& Connection)
                          { Connections.pushBack(Connection); });
    // The connections stay in the map, so later flushAll passes can send what a disconnect still
    // needs and remove each one when it is done.
    for (const bdReference<bdConnection>& Connection : Connections)
        Connection->disconnect();
}
