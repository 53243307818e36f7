/*
 * Hands sent messages back in the order they were sent, through a queue instead of the socket.
 * connect and disconnect only set a transitional status, and report completes it.
 */
#include "online_service/bdConnection/bdLoopbackConnection.h"

bdLoopbackConnection::bdLoopbackConnection(bdReference<bdCommonAddr> CommonAddr) : bdConnection(std::move(CommonAddr))
{
}

bool bdLoopbackConnection::receive(const uint8_t*, uint32_t)
{
    return true;
}

bool bdLoopbackConnection::send(bdReference<bdMessage> Message, bool)
{
    if (Message.isNull())
        return false;
    // hasPayload is asked first, because getPayload would create a payload for a message that has
    // none.
    if (Message->hasPayload())
        Message->getPayload()->setReadPosition(BD_BB_NUM_HEADER_BITS);
    m_queue.pushBack(Message);
    m_hasMessage = true;
    return true;
}

bool bdLoopbackConnection::getMessageToDispatch(bdReference<bdMessage>& Message)
{
    if (m_queue.isEmpty())
        return false;
    Message = m_queue[0];
    m_queue.removeAt(0);
    return true;
}

uint32_t bdLoopbackConnection::getDataToSend(uint8_t*, uint32_t)
{
    return 0;
}

void bdLoopbackConnection::report()
{
    if (m_status == BD_CONNECTING)
    {
        // The status changes before the call, so listeners already see the new one.
        m_status = BD_CONNECTED;
        callListenersConnect();
    }
    else if (m_status == BD_DISCONNECTING)
    {
        m_status = BD_DISCONNECTED;
        callListenersDisconnect();
    }
}
