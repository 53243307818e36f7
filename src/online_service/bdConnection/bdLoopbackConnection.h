#pragma once
// bdLoopbackConnection: a connection to this machine itself. What it sends
// is queued and handed back by getMessageToDispatch; the connection store
// picks it up by its has-message flag and reports its status changes on
// each of its passes.

#include "online_service/bdConnection/bdConnection.h"

class bdLoopbackConnection final : public bdConnection
{
public:
    explicit bdLoopbackConnection(bdReference<bdCommonAddr> CommonAddr);

    bool receive(const uint8_t* Data, uint32_t Length) override;
    // Rewinds the payload for reading (just after its header bit), queues
    // the message and sets the has-message flag.
    bool send(bdReference<bdMessage> Message, bool Flag) override;
    bool getMessageToDispatch(bdReference<bdMessage>& Message) override;
    uint32_t getDataToSend(uint8_t* Buffer, uint32_t Size) override;

    // Connecting becomes connected (onConnect), disconnecting becomes
    // disconnected (onDisconnect); other states stay.
    void report();
    bool hasMessage() const { return m_hasMessage; }
    void clearHasMessage() { m_hasMessage = false; }

private:
    bdArray<bdReference<bdMessage>> m_queue;
    bool m_hasMessage = false;
};
