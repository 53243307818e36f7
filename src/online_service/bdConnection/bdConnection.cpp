/*
 * Keeps a connection's status and passes its events to the listeners. connect, disconnect and
 * close only set m_status here and call no listener; a derived connection reports a change through
 * the callListeners functions. The default callbacks do nothing, except that a reconnect is passed
 * on as two events.
 */
#include "online_service/bdConnection/bdConnection.h"

void bdConnectionListener::onConnect(bdReference<bdConnection>)
{
}

void bdConnectionListener::onConnectFailed(bdReference<bdConnection>)
{
}

void bdConnectionListener::onDisconnect(bdReference<bdConnection>)
{
}

void bdConnectionListener::onReconnect(bdReference<bdConnection> Connection)
{
    // Both calls are virtual, so a listener that overrides only onDisconnect and onConnect still
    // hears a reconnect.
    onDisconnect(Connection);
    onConnect(Connection);
}

bdConnection::bdConnection(bdReference<bdCommonAddr> CommonAddr) : m_commonAddr(std::move(CommonAddr))
{
}

bdConnection::~bdConnection() = default;

bool bdConnection::connect()
{
    m_status = BD_CONNECTING;
    return true;
}

void bdConnection::disconnect()
{
    m_status = BD_DISCONNECTING;
}

void bdConnection::close()
{
    m_status = BD_DISCONNECTED;
}

// A listener may add listeners or drop its own reference while it is
// called: the list is walked by index and the connection kept alive.
void bdConnection::callListeners(void (bdConnectionListener::*Event)(bdReference<bdConnection>))
{
    const bdReference<bdConnection> Self(this);
    // The size is read again on each turn, so a listener added during the walk hears this event
    // too.
    for (uint32_t Index = 0; Index < m_listeners.getSize(); ++Index)
        (m_listeners[Index]->*Event)(Self);
}

void bdConnection::callListenersConnect()
{
    callListeners(&bdConnectionListener::onConnect);
}

void bdConnection::callListenersConnectFailed()
{
    callListeners(&bdConnectionListener::onConnectFailed);
}

void bdConnection::callListenersDisconnect()
{
    callListeners(&bdConnectionListener::onDisconnect);
}

void bdConnection::callListenersReconnect()
{
    callListeners(&bdConnectionListener::onReconnect);
}
