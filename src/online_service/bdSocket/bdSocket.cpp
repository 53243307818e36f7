/*
 * Wraps one Winsock UDP socket and turns its failures into the kit's negative result codes.
 * create() opens the handle and sets its mode, bind() is optional before sending, and sendTo and
 * receiveFrom each move one datagram. The handle doubles as the open state: INVALID_SOCKET makes
 * the other calls refuse early.
 */
#include "online_service/bdSocket/bdSocket.h"

#include <cstring>

using namespace winsock;

bdSocket::~bdSocket()
{
    close();
}

bool bdSocket::create(bool Blocking, bool Broadcast)
{
    // An open socket is refused rather than replaced, which would leak its handle; call close()
    // first.
    if (m_handle != INVALID_SOCKET)
        return false;
    m_handle = winsock::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (m_handle == INVALID_SOCKET)
    {
        m_lastError = WSAGetLastError();
        return false;
    }
    if (!setNonBlocking(!Blocking))
    {
        // close() does not write m_lastError, so the caller can still read why create() failed.
        close();
        return false;
    }
    if (Broadcast)
    {
        const int On = 1;
        if (winsock::setsockopt(m_handle, SOL_SOCKET, SO_BROADCAST, &On, sizeof(On)) != 0)
        {
            m_lastError = WSAGetLastError();
            close();
            return false;
        }
    }
    return true;
}

bool bdSocket::bind(uint16_t Port)
{
    return bind(bdAddr(bdInetAddr(0), Port));
}

bool bdSocket::bind(const bdAddr& Address)
{
    if (m_handle == INVALID_SOCKET)
        return false;
    sockaddr_in Local;
    Address.toSockaddr(Local);
    if (winsock::bind(m_handle, reinterpret_cast<const sockaddr*>(&Local), sizeof(Local)) != 0)
    {
        m_lastError = WSAGetLastError();
        return false;
    }
    return true;
}

bool bdSocket::setNonBlocking(bool NonBlocking)
{
    unsigned long Argument = NonBlocking ? 1 : 0;
    if (winsock::ioctlsocket(m_handle, FIONBIO, &Argument) != 0)
    {
        m_lastError = WSAGetLastError();
        return false;
    }
    return true;
}

int32_t bdSocket::sendTo(const bdAddr& Address, const void* Data, uint32_t Length)
{
    if (m_handle == INVALID_SOCKET)
        return BD_SOCKET_NOT_OPEN;
    sockaddr_in To;
    Address.toSockaddr(To);
    const int Sent =
        winsock::sendto(m_handle, Data, int(Length), 0, reinterpret_cast<const sockaddr*>(&To), sizeof(To));
    if (Sent < 0)
    {
        m_lastError = WSAGetLastError();
        if (m_lastError == WSAEWOULDBLOCK)
            return BD_SOCKET_WOULD_BLOCK;
        if (m_lastError == WSAEMSGSIZE)
            return BD_SOCKET_MSG_SIZE;
        return BD_SOCKET_ERROR;
    }
    return Sent;
}

int32_t bdSocket::receiveFrom(bdAddr& Source, void* Buffer, uint32_t Size)
{
    if (m_handle == INVALID_SOCKET)
        return BD_SOCKET_NOT_OPEN;
    sockaddr_in From{};
    int FromLength = sizeof(From);
    const int Received =
        winsock::recvfrom(m_handle, Buffer, int(Size), 0, reinterpret_cast<sockaddr*>(&From), &FromLength);
    if (Received < 0)
    {
        m_lastError = WSAGetLastError();
        switch (m_lastError)
        {
        case WSAEWOULDBLOCK: return BD_SOCKET_WOULD_BLOCK;
        // For UDP, Windows reports a reset here when an earlier send drew an ICMP port unreachable
        // reply. The socket itself stays usable, so these three codes share a result that the
        // router skips.
        case WSAECONNRESET:
        case WSAENETUNREACH:
        case WSAEHOSTUNREACH: return BD_SOCKET_CONNECTION_RESET;
        // The datagram was longer than Size; Winsock fills the buffer and discards the rest.
        case WSAEMSGSIZE: return BD_SOCKET_MSG_SIZE;
        case WSAEINTR: return BD_SOCKET_INTERRUPTED;
        default: return BD_SOCKET_ERROR;
        }
    }
    // Source is written on success alone. A result of 0 is an empty datagram, not a closed
    // connection.
    Source = bdAddr::fromSockaddr(From);
    return Received;
}

bool bdSocket::close()
{
    if (m_handle == INVALID_SOCKET)
        return false;
    const int Result = winsock::closesocket(m_handle);
    // Forgotten even when closesocket fails, so a second close() cannot hit a handle value the
    // system has since reused.
    m_handle = INVALID_SOCKET;
    return Result == 0;
}

uint16_t bdSocket::getBoundPort() const
{
    if (m_handle == INVALID_SOCKET)
        return 0;
    sockaddr_in Local{};
    int Length = sizeof(Local);
    // getsockname fails on a socket that has no local address yet, which gives the 0 for an
    // unbound socket.
    if (winsock::getsockname(m_handle, reinterpret_cast<sockaddr*>(&Local), &Length) != 0)
        return 0;
    return ntohs(Local.sin_port);
}
