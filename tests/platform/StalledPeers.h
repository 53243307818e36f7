#pragma once
// Local peers that connect to a listening socket and then send nothing, as a
// careless or hostile process of the same user would.

#include <cstring>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// Tries Count connections to the socket at Path without waiting; those that
// find the listen queue full give up. The connected descriptors, which the
// caller closes.
inline std::vector<int> ConnectStalledPeers(const std::string& Path, int Count)
{
    std::vector<int> Connected;
    sockaddr_un Address = {};
    Address.sun_family = AF_UNIX;
    if (Path.size() >= sizeof(Address.sun_path))
        return Connected;
    std::memcpy(Address.sun_path, Path.c_str(), Path.size() + 1);
    for (int I = 0; I < Count; ++I)
    {
        const int Socket = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (Socket >= 0 && connect(Socket, reinterpret_cast<sockaddr*>(&Address), sizeof(Address)) == 0)
            Connected.push_back(Socket);
        else if (Socket >= 0)
            close(Socket);
    }
    return Connected;
}
