#pragma once
// Small services around the platform's sockets: the names of socket error
// codes and the text form of an IPv4 address.

#include "core/String.h"

#include <cstdint>

// The standard name of a socket error code ("WSAEWOULDBLOCK"); -1 stands for
// the calling thread's last error, 0 is "WSANO_ERROR" and a code outside the
// list "WSA_Unknown".
const char16_t* SocketErrorName(int Code);

// "a.b.c.d" from a network-order address (its first byte first), with
// ":port" when the port is not 0.
FString FormatIpAddress(uint32_t NetworkOrderAddress, int32_t Port);
