/*
 * Wraps one TCP socket handle and turns every outcome of connect, send and receive into a byte
 * count or a negative BD_NET code. create opens the handle and sets its blocking mode, close
 * releases it, and in between each call works on that one handle. An unopened or closed socket is
 * answered with BD_NET_INVALID_HANDLE before the system is asked. Errors go through one table, so
 * callers never see raw WSA numbers.
 */
#include "online_service/bdSocket/bdStreamSocket.h"

#include <netinet/tcp.h>

using namespace winsock;

// The qualified call fixes which close runs, since a derived override is already gone by now. An
// unopened socket passes through harmlessly because close tests the handle first.
bdStreamSocket::~bdStreamSocket()
{
    bdStreamSocket::close();
}

bool bdStreamSocket::create(bool Blocking)
{
    // Refusing a second create keeps the open handle from being overwritten and leaked.
    if (m_handle != INVALID_SOCKET)
        return false;
    m_handle = winsock::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (m_handle == INVALID_SOCKET)
        return false;
    // Frames are small and answered one by one: send them at once.
    const int On = 1;
    winsock::setsockopt(m_handle, IPPROTO_TCP, TCP_NODELAY, &On, sizeof(On));
    if (!setNonBlocking(!Blocking))
    {
        // A socket whose mode can't be set is closed again, so after a false result isOpen is
        // false and create may be retried.
        close();
        return false;
    }
    return true;
}

bool bdStreamSocket::setNonBlocking(bool NonBlocking)
{
    unsigned long Argument = NonBlocking ? 1 : 0;
    return m_handle != INVALID_SOCKET && winsock::ioctlsocket(m_handle, FIONBIO, &Argument) == 0;
}

int32_t bdStreamSocket::resultFromError(int Error)
{
    switch (Error)
    {
    case WSAEWOULDBLOCK: return BD_NET_WOULD_BLOCK;
    case WSAENETDOWN:
    case WSANOTINITIALISED:
    case WSASYSNOTREADY: return BD_NET_SUBSYTEM_ERROR;
    case WSAENOTCONN: return BD_NET_NOT_CONNECTED;
    case WSAECONNRESET:
    case WSAECONNABORTED:
    case WSAENETRESET:
    case WSAECONNREFUSED:
    case WSAETIMEDOUT:
    case WSAESHUTDOWN:
    case WSAEDISCON: return BD_NET_CONNECTION_RESET;
    case WSAEMSGSIZE: return BD_NET_MSG_SIZE;
    case WSAEADDRNOTAVAIL:
    case WSAEAFNOSUPPORT:
    case WSAEDESTADDRREQ:
    case WSAENETUNREACH:
    case WSAEHOSTUNREACH: return BD_NET_ADDRESS_INVALID;
    case WSAEINTR: return BD_NET_INTERRUPTED;
    case WSAEINVAL:
    case WSAEFAULT: return BD_NET_INVALID_ARGUMENT;
    case WSAENOTSOCK:
    case WSAEBADF: return BD_NET_INVALID_HANDLE;
    case WSAEALREADY:
    case WSAEINPROGRESS:
    case WSAEISCONN:
    case WSAENOBUFS: return BD_NET_BUSY;
    default: return BD_NET_ERROR;
    }
}

int32_t bdStreamSocket::connect(const bdAddr& Address)
{
    if (m_handle == INVALID_SOCKET)
        return BD_NET_INVALID_HANDLE;
    sockaddr_in To;
    Address.toSockaddr(To);
    // On a non-blocking socket the usual first answer is WSAEWOULDBLOCK, which becomes
    // BD_NET_WOULD_BLOCK: the connection is under way, not failed.
    if (winsock::connect(m_handle, reinterpret_cast<const sockaddr*>(&To), sizeof(To)) != 0)
        return resultFromError(WSAGetLastError());
    return BD_NET_CONNECTED;
}

int32_t bdStreamSocket::send(const void* Data, uint32_t Length)
{
    if (m_handle == INVALID_SOCKET)
        return BD_NET_INVALID_HANDLE;
    const int Sent = winsock::send(m_handle, Data, int(Length), 0);
    // A count below Length is a success too: the system took only that much and the caller must
    // send the rest.
    if (Sent < 0)
        return resultFromError(WSAGetLastError());
    return Sent;
}

int32_t bdStreamSocket::receive(void* Buffer, uint32_t Size)
{
    if (m_handle == INVALID_SOCKET)
        return BD_NET_INVALID_HANDLE;
    const int Received = winsock::recv(m_handle, Buffer, int(Size), 0);
    if (Received < 0)
        return resultFromError(WSAGetLastError());
    return Received;
}

bool bdStreamSocket::close()
{
    if (m_handle == INVALID_SOCKET)
        return false;
    const int Result = winsock::closesocket(m_handle);
    // The handle is forgotten even when closesocket fails, so it is never closed twice and create
    // can open a new one.
    m_handle = INVALID_SOCKET;
    return Result == 0;
}
