/*
 * Turns socket error codes and IPv4 addresses into text, through two independent functions that
 * keep no state of their own. The error lookup returns string literals, so callers never free the
 * result and it stays valid for the whole run. The address formatter builds a new string on each
 * call.
 */
#include "net/SocketErrors.h"

#include "platform/winsock/Winsock.h"

using namespace winsock;

const char16_t* SocketErrorName(int Code)
{
    // The thread's last error can be replaced by a later socket call, so a caller passing -1 must
    // do so straight after the call that failed.
    if (Code == -1)
        Code = WSAGetLastError();
    switch (Code)
    {
    case WSANO_ERROR: return u"WSANO_ERROR";
    case WSAEINTR: return u"WSAEINTR";
    case WSAEBADF: return u"WSAEBADF";
    case WSAEACCES: return u"WSAEACCES";
    case WSAEFAULT: return u"WSAEFAULT";
    case WSAEINVAL: return u"WSAEINVAL";
    case WSAEMFILE: return u"WSAEMFILE";
    case WSAEWOULDBLOCK: return u"WSAEWOULDBLOCK";
    case WSAEINPROGRESS: return u"WSAEINPROGRESS";
    case WSAEALREADY: return u"WSAEALREADY";
    case WSAENOTSOCK: return u"WSAENOTSOCK";
    case WSAEDESTADDRREQ: return u"WSAEDESTADDRREQ";
    case WSAEMSGSIZE: return u"WSAEMSGSIZE";
    case WSAEPROTOTYPE: return u"WSAEPROTOTYPE";
    case WSAENOPROTOOPT: return u"WSAENOPROTOOPT";
    case WSAEPROTONOSUPPORT: return u"WSAEPROTONOSUPPORT";
    case WSAESOCKTNOSUPPORT: return u"WSAESOCKTNOSUPPORT";
    case WSAEOPNOTSUPP: return u"WSAEOPNOTSUPP";
    case WSAEPFNOSUPPORT: return u"WSAEPFNOSUPPORT";
    case WSAEAFNOSUPPORT: return u"WSAEAFNOSUPPORT";
    case WSAEADDRINUSE: return u"WSAEADDRINUSE";
    case WSAEADDRNOTAVAIL: return u"WSAEADDRNOTAVAIL";
    case WSAENETDOWN: return u"WSAENETDOWN";
    case WSAENETUNREACH: return u"WSAENETUNREACH";
    case WSAENETRESET: return u"WSAENETRESET";
    case WSAECONNABORTED: return u"WSAECONNABORTED";
    case WSAECONNRESET: return u"WSAECONNRESET";
    case WSAENOBUFS: return u"WSAENOBUFS";
    case WSAEISCONN: return u"WSAEISCONN";
    case WSAENOTCONN: return u"WSAENOTCONN";
    case WSAESHUTDOWN: return u"WSAESHUTDOWN";
    case WSAETOOMANYREFS: return u"WSAETOOMANYREFS";
    case WSAETIMEDOUT: return u"WSAETIMEDOUT";
    case WSAECONNREFUSED: return u"WSAECONNREFUSED";
    case WSAELOOP: return u"WSAELOOP";
    case WSAENAMETOOLONG: return u"WSAENAMETOOLONG";
    case WSAEHOSTDOWN: return u"WSAEHOSTDOWN";
    case WSAEHOSTUNREACH: return u"WSAEHOSTUNREACH";
    case WSAENOTEMPTY: return u"WSAENOTEMPTY";
    case WSAEPROCLIM: return u"WSAEPROCLIM";
    case WSAEUSERS: return u"WSAEUSERS";
    case WSAEDQUOT: return u"WSAEDQUOT";
    case WSAESTALE: return u"WSAESTALE";
    case WSAEREMOTE: return u"WSAEREMOTE";
    case WSASYSNOTREADY: return u"WSASYSNOTREADY";
    case WSAVERNOTSUPPORTED: return u"WSAVERNOTSUPPORTED";
    case WSANOTINITIALISED: return u"WSANOTINITIALISED";
    case WSAEDISCON: return u"WSAEDISCON";
    case WSAHOST_NOT_FOUND: return u"WSAHOST_NOT_FOUND";
    case WSATRY_AGAIN: return u"WSATRY_AGAIN";
    case WSANO_RECOVERY: return u"WSANO_RECOVERY";
    case WSANO_DATA: return u"WSANO_DATA";
    // Unlisted codes share this one name, so the number is lost unless the caller logs it too. The
    // result is never null.
    default: return u"WSA_Unknown";
    }
}

FString FormatIpAddress(uint32_t NetworkOrderAddress, int32_t Port)
{
    // Reading the bytes in memory order needs no swap on any machine: on a little-endian one,
    // 0x04030201 yields 1, 2, 3, 4.
    const uint8_t* Bytes = reinterpret_cast<const uint8_t*>(&NetworkOrderAddress);
    FString Text = FString::FromFormat(u"%i.%i.%i.%i", int(Bytes[0]), int(Bytes[1]), int(Bytes[2]), int(Bytes[3]));
    // The port is printed as given, with no byte swap, so it must already be in host order: 80
    // appends ":80". Zero leaves the address alone, without a colon.
    if (Port != 0)
        Text += FString::FromFormat(u":%i", int(Port));
    return Text;
}
