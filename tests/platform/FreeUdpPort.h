#pragma once
// A UDP port of 127.0.0.1 free at the moment (0 when none could be had):
// bound, read back and released. Tests take their ports from here rather
// than naming one, so another program on the machine never collides with
// them.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

inline int FreeUdpPort()
{
    const int Socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in Address{};
    Address.sin_family = AF_INET;
    Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t Length = sizeof(Address);
    int Port = 0;
    if (Socket >= 0 && ::bind(Socket, reinterpret_cast<const sockaddr*>(&Address), sizeof(Address)) == 0 &&
        ::getsockname(Socket, reinterpret_cast<sockaddr*>(&Address), &Length) == 0)
        Port = ntohs(Address.sin_port);
    if (Socket >= 0)
        ::close(Socket);
    return Port;
}
