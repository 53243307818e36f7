#pragma once
// The online kit's connection interface. Every connection (the unicast
// connection to a peer, the stream connection to a server, the loopback
// connection to this machine) is used through bdConnection, carries
// bdMessages and reports its life to the bdConnectionListeners added to it.
//
// Listeners are plain pointers, not owned, called in the order they were
// added; each call passes a new reference to the connection.

#include "online_service/bdConnection/bdMessage.h"
#include "online_service/bdCore/bdContainers.h"
#include "online_service/bdCore/bdReference.h"
#include "online_service/bdSocket/bdAddressMap.h"
#include "online_service/bdSocket/bdCommonAddr.h"

#include <cstdint>

class bdConnection;

class bdConnectionListener
{
public:
    virtual ~bdConnectionListener() = default;
    // The connection became connected.
    virtual void onConnect(bdReference<bdConnection> Connection);
    // A connection that was connecting was closed.
    virtual void onConnectFailed(bdReference<bdConnection> Connection);
    // A connected connection began or completed its disconnect.
    virtual void onDisconnect(bdReference<bdConnection> Connection);
    // The peer restarted and the connection was made again: by default a
    // disconnect followed by a connect.
    virtual void onReconnect(bdReference<bdConnection> Connection);
};

class bdConnection : public bdReferencable
{
public:
    enum Status : int32_t
    {
        BD_NOT_CONNECTED = 0,
        BD_CONNECTING = 1,
        BD_CONNECTED = 2,
        BD_DISCONNECTING = 3,
        BD_DISCONNECTED = 4,
    };

    explicit bdConnection(bdReference<bdCommonAddr> CommonAddr);
    ~bdConnection() override;

    // One received datagram.
    virtual bool receive(const uint8_t* Data, uint32_t Length) = 0;
    // Flag: reliable on a unicast connection, encrypted on a stream connection.
    virtual bool send(bdReference<bdMessage> Message, bool Flag) = 0;
    virtual bool getMessageToDispatch(bdReference<bdMessage>& Message) = 0;
    virtual Status getStatus() const { return m_status; }
    virtual bool connect();
    virtual void disconnect();
    virtual void close();
    // The length of the next datagram written into Buffer.
    virtual uint32_t getDataToSend(uint8_t* Buffer, uint32_t Size) = 0;

    bdReference<bdCommonAddr> getCommonAddr() const { return m_commonAddr; }
    bdReference<bdAddrHandle> getAddrHandle() const { return m_addrHandle; }
    void setAddrHandle(const bdReference<bdAddrHandle>& Handle) { m_addrHandle = Handle; }
    // Appends the listener; adding one twice makes it hear everything twice.
    void registerListener(bdConnectionListener* Listener) { m_listeners.pushBack(Listener); }

protected:
    void callListenersConnect();
    void callListenersConnectFailed();
    void callListenersDisconnect();
    void callListenersReconnect();
    void callListeners(void (bdConnectionListener::*Event)(bdReference<bdConnection>));

    bdReference<bdCommonAddr> m_commonAddr;
    bdReference<bdAddrHandle> m_addrHandle;
    bdFastArray<bdConnectionListener*> m_listeners;
    Status m_status = BD_NOT_CONNECTED;
};
