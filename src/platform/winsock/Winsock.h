#pragma once
// A small stand-in for Windows Sockets over the system's BSD sockets: the
// operations, types and error codes that the game's networking and the online
// kit use, with Windows semantics where the two differ (errors come from
// WSAGetLastError as WSA codes; an ICMP "port unreachable" shows up on a
// datagram receive as WSAECONNRESET; a truncated datagram is flagged
// MSG_PARTIAL and fails with WSAEMSGSIZE).
//
// Everything lives in namespace winsock and is called qualified, so the
// system's functions of the same names stay reachable.
//
// Test mode (process-wide): a loopback-only switch that refuses every send
// outside 127.0.0.0/8 and turns the limited broadcast address into
// 127.0.0.1, scripted host-name lookups, and an injected send fault.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>

#include <cstdint>

namespace winsock
{

using SOCKET = int;
inline constexpr SOCKET INVALID_SOCKET = -1;
inline constexpr int SOCKET_ERROR = -1;

// Error codes.
inline constexpr int WSANO_ERROR = 0;
inline constexpr int WSAEINTR = 10004;
inline constexpr int WSAEBADF = 10009;
inline constexpr int WSAEACCES = 10013;
inline constexpr int WSAEFAULT = 10014;
inline constexpr int WSAEINVAL = 10022;
inline constexpr int WSAEMFILE = 10024;
inline constexpr int WSAEWOULDBLOCK = 10035;
inline constexpr int WSAEINPROGRESS = 10036;
inline constexpr int WSAEALREADY = 10037;
inline constexpr int WSAENOTSOCK = 10038;
inline constexpr int WSAEDESTADDRREQ = 10039;
inline constexpr int WSAEMSGSIZE = 10040;
inline constexpr int WSAEPROTOTYPE = 10041;
inline constexpr int WSAENOPROTOOPT = 10042;
inline constexpr int WSAEPROTONOSUPPORT = 10043;
inline constexpr int WSAESOCKTNOSUPPORT = 10044;
inline constexpr int WSAEOPNOTSUPP = 10045;
inline constexpr int WSAEPFNOSUPPORT = 10046;
inline constexpr int WSAEAFNOSUPPORT = 10047;
inline constexpr int WSAEADDRINUSE = 10048;
inline constexpr int WSAEADDRNOTAVAIL = 10049;
inline constexpr int WSAENETDOWN = 10050;
inline constexpr int WSAENETUNREACH = 10051;
inline constexpr int WSAENETRESET = 10052;
inline constexpr int WSAECONNABORTED = 10053;
inline constexpr int WSAECONNRESET = 10054;
inline constexpr int WSAENOBUFS = 10055;
inline constexpr int WSAEISCONN = 10056;
inline constexpr int WSAENOTCONN = 10057;
inline constexpr int WSAESHUTDOWN = 10058;
inline constexpr int WSAETOOMANYREFS = 10059;
inline constexpr int WSAETIMEDOUT = 10060;
inline constexpr int WSAECONNREFUSED = 10061;
inline constexpr int WSAELOOP = 10062;
inline constexpr int WSAENAMETOOLONG = 10063;
inline constexpr int WSAEHOSTDOWN = 10064;
inline constexpr int WSAEHOSTUNREACH = 10065;
inline constexpr int WSAENOTEMPTY = 10066;
inline constexpr int WSAEPROCLIM = 10067;
inline constexpr int WSAEUSERS = 10068;
inline constexpr int WSAEDQUOT = 10069;
inline constexpr int WSAESTALE = 10070;
inline constexpr int WSAEREMOTE = 10071;
inline constexpr int WSASYSNOTREADY = 10091;
inline constexpr int WSAVERNOTSUPPORTED = 10092;
inline constexpr int WSANOTINITIALISED = 10093;
inline constexpr int WSAEDISCON = 10101;
inline constexpr int WSAHOST_NOT_FOUND = 11001;
inline constexpr int WSATRY_AGAIN = 11002;
inline constexpr int WSANO_RECOVERY = 11003;
inline constexpr int WSANO_DATA = 11004;

// The limited broadcast address (host order).
inline constexpr uint32_t LimitedBroadcast = 0xFFFFFFFFu;

struct WSADATA
{
    uint16_t wVersion = 0;
    uint16_t wHighVersion = 0;
};

// Grants the version asked for (up to 2.2); 0 on success.
int WSAStartup(uint16_t VersionRequested, WSADATA* Data);
int WSACleanup();

// The calling thread's last error, set by every failing operation here.
int WSAGetLastError();
void WSASetLastError(int Error);

// One element of a gather or scatter list.
struct WSABUF
{
    uint32_t len = 0;
    char* buf = nullptr;
};

// Set in a receive's flags when the datagram did not fit the buffers.
inline constexpr uint32_t MSG_PARTIAL = 0x8000;
// ioctlsocket command: non-blocking mode on (argument non-zero) or off.
inline constexpr long FIONBIO = 0x8004667E;

SOCKET socket(int Family, int Type, int Protocol);
int bind(SOCKET Socket, const sockaddr* Address, int AddressLength);
int closesocket(SOCKET Socket);
int ioctlsocket(SOCKET Socket, long Command, unsigned long* Argument);
int setsockopt(SOCKET Socket, int Level, int Name, const void* Value, int Length);
int getsockopt(SOCKET Socket, int Level, int Name, void* Value, int* Length);
int getsockname(SOCKET Socket, sockaddr* Address, int* AddressLength);
int sendto(SOCKET Socket, const void* Data, int Length, int Flags, const sockaddr* To, int ToLength);
int recvfrom(SOCKET Socket, void* Data, int Length, int Flags, sockaddr* From, int* FromLength);
// Sends the gather list as one datagram; 0 with the byte count in Sent.
int WSASendTo(SOCKET Socket, const WSABUF* Buffers, uint32_t Count, uint32_t* Sent, uint32_t Flags, const sockaddr* To,
              int ToLength);
// Receives one datagram into the scatter list; 0 with the byte count in
// Received. A datagram larger than the buffers fails with WSAEMSGSIZE and
// MSG_PARTIAL set in Flags (the part that fit is in the buffers).
int WSARecvFrom(SOCKET Socket, const WSABUF* Buffers, uint32_t Count, uint32_t* Received, uint32_t* Flags,
                sockaddr* From, int* FromLength);
// ---------------------------------------------------------------------------
// Batched datagrams (an extension: one system call for many datagrams where
// the system has one, one call per datagram where it has not).

// One outgoing datagram: a contiguous payload and its IPv4 destination.
struct OutgoingDatagram
{
    const char* Data = nullptr;
    uint32_t Length = 0;
    sockaddr_in To{};
};

// Sends Items in order until one fails. Answers how many went (at least 1),
// or SOCKET_ERROR with the last error set when the first one fails; the
// caller resumes after the ones that went. Each datagram passes the same
// destination checks and send fault as WSASendTo.
int SendDatagrams(SOCKET Socket, const OutgoingDatagram* Items, uint32_t Count);

// One slot of a batched receive: the caller's buffer in, the datagram out.
struct IncomingDatagram
{
    char* Data = nullptr;
    uint32_t Capacity = 0;
    uint32_t Length = 0;    // bytes received
    bool Truncated = false; // larger than Capacity (what fit is in Data)
    sockaddr_in From{};
};

// Receives up to Count waiting datagrams without blocking. Answers how many
// (at least 1), or SOCKET_ERROR with the last error (WSAEWOULDBLOCK when
// nothing waits; WSAECONNRESET for an ICMP "port unreachable").
int ReceiveDatagrams(SOCKET Socket, IncomingDatagram* Items, uint32_t Count);

// Datagrams handed out one by one from batched receives: a small ring that
// refills with one ReceiveDatagrams call when it runs empty.
class DatagramReceiveRing
{
public:
    static constexpr uint32_t Slots = 32;
    static constexpr uint32_t SlotSize = 2048;

    // The next datagram: its length (what fit in Size; Truncated set when the
    // datagram was larger than the ring's slot or Size), or SOCKET_ERROR with
    // the last error set as ReceiveDatagrams sets it.
    int Receive(SOCKET Socket, uint8_t* Data, uint32_t Size, sockaddr_in& From, bool& Truncated);
    // Datagrams already read from the socket and not handed out yet.
    uint32_t Pending() const { return Count - Next; }
    void Clear() { Next = Count = 0; }

private:
    IncomingDatagram Items[Slots];
    char Storage[Slots][SlotSize];
    uint32_t Next = 0;
    uint32_t Count = 0;
};

// The system's select (socket descriptors below FD_SETSIZE only).
int select(int Count, fd_set* Read, fd_set* Write, fd_set* Except, timeval* Timeout);

// Stream sockets. connect on a non-blocking socket fails with
// WSAEWOULDBLOCK while the connection is being made; a refused connection
// then shows up on the next send or receive (WSAECONNREFUSED). A receive on a
// socket whose connection is not made yet fails with WSAENOTCONN, and a
// receive answers 0 when the peer closed its side. A send to a peer that
// reset the connection fails with WSAECONNRESET.
int connect(SOCKET Socket, const sockaddr* Address, int AddressLength);
int listen(SOCKET Socket, int Backlog);
// The accepted socket takes the listening socket's blocking mode.
SOCKET accept(SOCKET Socket, sockaddr* Address, int* AddressLength);
int send(SOCKET Socket, const void* Data, int Length, int Flags);
int recv(SOCKET Socket, void* Data, int Length, int Flags);

int gethostname(char* Name, int Length);

// A host-name lookup's answer: up to 8 IPv4 addresses in network order.
struct HostEntry
{
    int AddressCount = 0;
    uint32_t Addresses[8] = {};
};
// Looks a name up (IPv4 only); 0, or a WSA error (WSAHOST_NOT_FOUND,
// WSATRY_AGAIN, WSANO_RECOVERY, WSANO_DATA) that is also the last error.
// Safe to call from any thread.
int gethostbyname(const char* Name, HostEntry& Out);

// "a.b.c.d" in network order; INADDR_NONE when the text is no address.
uint32_t inet_addr(const char* Text);

// Whether the machine has a network link: an interface other than loopback
// that is up and running (the LAN cable is plugged in).
bool IsNetworkLinkUp();

// ---------------------------------------------------------------------------
// Test mode.

// Every send to an address outside 127.0.0.0/8 fails with WSAENETUNREACH,
// except the limited broadcast address, which goes to 127.0.0.1; so does
// every stream connect outside 127.0.0.0/8.
void SetLoopbackOnly(bool On);
bool IsLoopbackOnly();

// Scripted host-name lookups: answers instead of the system (null restores it).
using HostLookupHook = int (*)(const char* Name, HostEntry& Out);
void SetHostLookupHook(HostLookupHook Hook);
// The machine's name as gethostname answers it (null restores the system's).
void SetHostNameForTests(const char* Name);

// An injected send fault: when it returns a WSA error code, the send fails
// with that code instead of sending (0: send normally). Null removes it.
using SendFaultHook = int (*)(SOCKET Socket);
void SetSendFaultHook(SendFaultHook Hook);
// Caps how many datagrams one batched system call takes (0: no cap), so a
// test sees partial batches; a negative value turns batching off (one call
// per datagram, as on a system without the batched calls).
void SetDatagramBatchLimit(int Limit);
// The link state IsNetworkLinkUp answers (null asks the system again).
using LinkStateHook = bool (*)();
void SetLinkStateHook(LinkStateHook Hook);

} // namespace winsock
