#pragma once
// bdStreamSocket: the online kit's TCP socket wrapper over the platform's
// sockets, used by the stream connection to the online service's servers.
// Its operations are virtual so that a test can stand a scripted socket in
// its place.
//
// Results of connect, send and receive: a byte count (receive: 0 when the
// peer closed the stream; connect: 1 when connected at once), or one of the
// negative codes below.

#include "online_service/bdSocket/bdAddr.h"
#include "platform/winsock/Winsock.h"

#include <cstdint>

enum bdStreamSocketResult : int32_t
{
    BD_NET_CONNECTED = 1,
    BD_NET_PEER_CLOSED = 0,
    BD_NET_ERROR = -1,
    BD_NET_WOULD_BLOCK = -2,
    BD_NET_SUBSYTEM_ERROR = -3,
    // The connection is not made yet.
    BD_NET_NOT_CONNECTED = -4,
    BD_NET_CONNECTION_RESET = -5,
    BD_NET_MSG_SIZE = -6,
    BD_NET_ADDRESS_INVALID = -7,
    BD_NET_INTERRUPTED = -8,
    BD_NET_INVALID_ARGUMENT = -9,
    BD_NET_INVALID_HANDLE = -10,
    // An operation is already under way, or the system is out of buffers.
    BD_NET_BUSY = -11,
};

class bdStreamSocket
{
public:
    bdStreamSocket() = default;
    virtual ~bdStreamSocket();
    bdStreamSocket(const bdStreamSocket&) = delete;
    bdStreamSocket& operator=(const bdStreamSocket&) = delete;

    // Opens a stream socket; false when the system refuses one.
    virtual bool create(bool Blocking);
    virtual bool setNonBlocking(bool NonBlocking);
    // BD_NET_CONNECTED, BD_NET_WOULD_BLOCK (the connection is being made)
    // or a failure code.
    virtual int32_t connect(const bdAddr& Address);
    virtual int32_t send(const void* Data, uint32_t Length);
    virtual int32_t receive(void* Buffer, uint32_t Size);
    virtual bool close();
    virtual bool isOpen() const { return m_handle != winsock::INVALID_SOCKET; }

    // The code of a WSA error.
    static int32_t resultFromError(int Error);

protected:
    winsock::SOCKET m_handle = winsock::INVALID_SOCKET;
};
