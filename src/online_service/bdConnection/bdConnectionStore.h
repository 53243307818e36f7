#pragma once
// bdConnectionStore keeps every unicast connection of a network object, one
// per peer address handle, and moves datagrams between them and the socket
// router it is built on: flushAll sends what each connection has to send,
// receiveFrom reads datagrams, hands each to its connection and names the
// connection that has something to read, and create makes the connection
// for a peer. A handshake from a peer it does not know is answered by a
// connection that lives for that one datagram; the store keeps state for
// such a peer only once its valid cookie echo arrives.
//
// The network object makes the store when it is ready and pumps it; no
// locks inside (its callers serialise their use).

#include "online_service/bdConnection/bdChunk.h"
#include "online_service/bdConnection/bdConnection.h"
#include "online_service/bdCore/bdContainers.h"
#include "online_service/bdCore/bdReference.h"
#include "online_service/bdSocket/bdSocketRouter.h"

#include <cstdint>

class bdConnectionStore final : public bdSocketRouter
{
public:
    static constexpr uint32_t ReceiveBufferSize = 15384;
    static constexpr uint32_t SendBufferSize = 15360;
    // Datagrams one connection may send in one flushAll: a bound against a
    // connection that never runs dry.
    static constexpr uint32_t MaxFlushesPerPass = 256;

    // TitleAddr: this machine's own common address (set as the address
    // map's title address).
    bdConnectionStore(bdSocket* Socket, bdReference<bdCommonAddr> TitleAddr, bdSecurityKeyMap* KeyMap,
                      bdDHKey* KeyPair, const bdArray<bdAddr>& Introducers);
    ~bdConnectionStore() override;

    // Every connection made afterwards gets the listener (not owned).
    void registerListener(bdConnectionListener* Listener) { m_listeners.pushBack(Listener); }
    // The connection to a peer (the existing one when there is one), or
    // null for a null common address. The caller then connects it.
    bdReference<bdConnection> create(const bdReference<bdCommonAddr>& CommonAddr, const bdSecurityID& ID);
    // Sends the connection's next datagram; its size, 0 when it had none.
    uint32_t flush(const bdReference<bdConnection>& Connection);
    bool flushAll();
    // A connection with something to read (an acknowledgement that reports
    // a hole is sent at once); false when the socket has nothing more and no
    // loopback connection holds a message.
    bool receiveFrom(bdReference<bdConnection>& Connection);
    using bdSocketRouter::receiveFrom;
    void closeAll();
    void disconnectAll();

    uint32_t getConnectionCount() const { return m_connections.getSize(); }
    bdReference<bdCommonAddr> getTitleCommonAddr() const { return m_titleAddr; }
    const bdCookieSecret& getCookieSecret() const { return m_cookieSecret; }

private:
    struct bdAddrHandleHashmapWrapper
    {
        bdReference<bdAddrHandle> m_handle;
        bool operator==(const bdAddrHandleHashmapWrapper& Other) const
        {
            return m_handle && Other.m_handle && m_handle->m_random == Other.m_handle->m_random;
        }
    };
    struct bdHandleHashing
    {
        static uint32_t getHash(const bdAddrHandleHashmapWrapper& Key) { return Key.m_handle ? Key.m_handle->m_random : 0; }
    };

    void giveListeners(bdConnection& Connection);
    bdReference<bdConnection> findConnection(const bdReference<bdAddrHandle>& Handle);
    bool takeLoopbackMessage(bdReference<bdConnection>& Connection);

    bdReference<bdCommonAddr> m_titleAddr;
    bdCookieSecret m_cookieSecret;
    bdHashMap<bdAddrHandleHashmapWrapper, bdReference<bdConnection>, bdHandleHashing> m_connections{4, 0.75f};
    bdFastArray<bdConnectionListener*> m_listeners;
    uint8_t m_receiveBuffer[ReceiveBufferSize];
    uint8_t m_sendBuffer[SendBufferSize];
};
