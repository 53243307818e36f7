#pragma once
// bdSocket: the online kit's UDP socket wrapper over the platform's sockets.
// Its operations are virtual so that a test can stand a scripted socket in
// its place.
//
// Results of sendTo and receiveFrom: the byte count, or one of the negative
// codes below.

#include "online_service/bdSocket/bdAddr.h"
#include "platform/winsock/Winsock.h"

#include <cstdint>

enum bdSocketResult : int32_t
{
    BD_SOCKET_OK = 0,
    BD_SOCKET_ERROR = -1,
    BD_SOCKET_WOULD_BLOCK = -2,
    BD_SOCKET_NOT_BOUND = -3,
    BD_SOCKET_NOT_OPEN = -4,
    BD_SOCKET_CONNECTION_RESET = -5,
    BD_SOCKET_MSG_SIZE = -6,
    BD_SOCKET_INTERRUPTED = -8,
};

class bdSocket
{
public:
    // The largest datagram the kit reads.
    static constexpr uint32_t MaxDatagramSize = 15384;

    bdSocket() = default;
    virtual ~bdSocket();
    bdSocket(const bdSocket&) = delete;
    bdSocket& operator=(const bdSocket&) = delete;

    // Opens a datagram socket; false when the system refuses one.
    virtual bool create(bool Blocking, bool Broadcast);
    // Binds to any local address at Port (0: an ephemeral port).
    virtual bool bind(uint16_t Port);
    virtual bool bind(const bdAddr& Address);
    virtual bool setNonBlocking(bool NonBlocking);
    virtual int32_t sendTo(const bdAddr& Address, const void* Data, uint32_t Length);
    // One datagram into Buffer, with its source.
    virtual int32_t receiveFrom(bdAddr& Source, void* Buffer, uint32_t Size);
    virtual bool close();
    // The bound port, 0 when the socket is not bound.
    virtual uint16_t getBoundPort() const;
    virtual bool isOpen() const { return m_handle != winsock::INVALID_SOCKET; }

    winsock::SOCKET getHandle() const { return m_handle; }
    // The WSA code of the last failure of this socket.
    int getLastError() const { return m_lastError; }

protected:
    winsock::SOCKET m_handle = winsock::INVALID_SOCKET;
    int m_lastError = 0;
};
