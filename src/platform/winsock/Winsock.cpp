/*
 * Offers Winsock-style calls on top of the system's POSIX sockets. Wrappers run the system call,
 * translate a failing errno to a WSA code in a per-thread variable and answer SOCKET_ERROR or
 * INVALID_SOCKET; the name lookup answers the code itself. Addressed sends first pass a
 * loopback-only check and then an optional fault hook, while connect makes its own loopback check.
 * Datagrams can also move in batches, with a lasting fallback to single calls when the system has
 * none, and a ring hands received batches out one by one. The switches and hooks are process-wide.
 */
#include "platform/winsock/Winsock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <mutex>
#include <netdb.h>
#include <string>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

namespace winsock
{

namespace
{

// Per thread, as in Winsock. Most successful calls leave it alone, so it means something only
// straight after a failure.
thread_local int LastError = 0;
std::atomic<bool> LoopbackOnly{false};
// Callers load a hook once into a local and then test and call that copy, so another thread
// clearing it in between cannot lead to a call through null.
std::atomic<HostLookupHook> LookupHook{nullptr};
std::atomic<SendFaultHook> FaultHook{nullptr};
std::atomic<LinkStateHook> LinkHook{nullptr};
// 0 leaves only MaxBatch as the limit, a positive value lowers it, and a negative one forces
// single calls.
std::atomic<int> BatchLimit{0};
// Set once the system answers that it has no batched datagram calls.
std::atomic<bool> BatchUnavailable{false};
// The most datagrams one batched call takes.
constexpr uint32_t MaxBatch = 64;
// Guards the two host name variables below, which have to change together.
std::mutex HostNameMutex;
std::string HostNameOverride;
// Kept apart from the string so that an empty name can be an override too.
bool HasHostNameOverride = false;

// Several errno values may share one WSA code, so the translation cannot be reversed. A caller
// that needs a different code for one errno tests for it before coming here, as connect and send
// do.
int ErrorFromErrno(int Errno)
{
    switch (Errno)
    {
    case 0: return WSANO_ERROR;
    case EINTR: return WSAEINTR;
    // A closed or invalid descriptor is simply "not a socket" to Winsock.
    case EBADF: return WSAENOTSOCK;
    case EACCES: return WSAEACCES;
    case EPERM: return WSAEACCES;
    case EFAULT: return WSAEFAULT;
    case EINVAL: return WSAEINVAL;
    case EMFILE:
    case ENFILE: return WSAEMFILE;
#if EAGAIN != EWOULDBLOCK
    // Where both names have one value, as on Linux, a second case label with it would not compile.
    case EAGAIN:
#endif
    case EWOULDBLOCK: return WSAEWOULDBLOCK;
    case EINPROGRESS: return WSAEINPROGRESS;
    case EALREADY: return WSAEALREADY;
    case ENOTSOCK: return WSAENOTSOCK;
    case EDESTADDRREQ: return WSAEDESTADDRREQ;
    case EMSGSIZE: return WSAEMSGSIZE;
    case EPROTOTYPE: return WSAEPROTOTYPE;
    case ENOPROTOOPT: return WSAENOPROTOOPT;
    case EPROTONOSUPPORT: return WSAEPROTONOSUPPORT;
    case ESOCKTNOSUPPORT: return WSAESOCKTNOSUPPORT;
    case EOPNOTSUPP: return WSAEOPNOTSUPP;
    case EPFNOSUPPORT: return WSAEPFNOSUPPORT;
    case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
    case EADDRINUSE: return WSAEADDRINUSE;
    case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
    case ENETDOWN: return WSAENETDOWN;
    case ENETUNREACH: return WSAENETUNREACH;
    case ENETRESET: return WSAENETRESET;
    case ECONNABORTED: return WSAECONNABORTED;
    case ECONNRESET: return WSAECONNRESET;
    case ENOBUFS:
    case ENOMEM: return WSAENOBUFS;
    case EISCONN: return WSAEISCONN;
    case ENOTCONN: return WSAENOTCONN;
    case ESHUTDOWN: return WSAESHUTDOWN;
    case ETOOMANYREFS: return WSAETOOMANYREFS;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case ECONNREFUSED: return WSAECONNREFUSED;
    case ELOOP: return WSAELOOP;
    case ENAMETOOLONG: return WSAENAMETOOLONG;
    case EHOSTDOWN: return WSAEHOSTDOWN;
    case EHOSTUNREACH: return WSAEHOSTUNREACH;
    case ENOTEMPTY: return WSAENOTEMPTY;
    case EUSERS: return WSAEUSERS;
    case EDQUOT: return WSAEDQUOT;
    case ESTALE: return WSAESTALE;
    case EREMOTE: return WSAEREMOTE;
    // Anything unlisted, EPIPE among them, ends up as WSAEINVAL.
    default: return WSAEINVAL;
    }
}

// Answers SOCKET_ERROR so that a wrapper can set the error and return in one statement.
int Fail(int Error)
{
    LastError = Error;
    return SOCKET_ERROR;
}

// Call it directly after the failing system call, since any library call in between may overwrite
// errno.
int FailFromErrno()
{
    return Fail(ErrorFromErrno(errno));
}

// A datagram receive reports an ICMP "port unreachable" the Windows way.
int FailFromReceiveErrno()
{
    // Only the datagram receives use this; connect and recv keep ECONNREFUSED as WSAECONNREFUSED.
    return Fail(errno == ECONNREFUSED ? WSAECONNRESET : ErrorFromErrno(errno));
}

// The destination a send really goes to under the loopback-only test mode;
// false (with the error set) when the send is refused.
bool CheckDestination(const sockaddr* To, int ToLength, sockaddr_in& Rewritten, const sockaddr*& Target)
{
    // Target is either the caller's address or points into Rewritten, so Rewritten has to stay
    // alive until the send is done.
    Target = To;
    // No address means a connected socket, whose peer connect has already checked if the mode was
    // on at that time.
    if (!LoopbackOnly.load() || !To)
        return true;
    // An address that cannot be read as IPv4 cannot be shown to be loopback, so it is refused.
    if (ToLength < int(sizeof(sockaddr_in)) || To->sa_family != AF_INET)
    {
        LastError = WSAENETUNREACH;
        return false;
    }
    std::memcpy(&Rewritten, To, sizeof(Rewritten));
    const uint32_t Host = ntohl(Rewritten.sin_addr.s_addr);
    // A broadcast goes to this machine instead, with the port unchanged, so a local listener on
    // that port can still get it.
    if (Host == LimitedBroadcast)
    {
        Rewritten.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        Target = reinterpret_cast<const sockaddr*>(&Rewritten);
        return true;
    }
    if ((Host >> 24) != 127)
    {
        LastError = WSAENETUNREACH;
        return false;
    }
    return true;
}

// The hook answers 0 to let the send through or the WSA code it should fail with. A hook may count
// its calls, so ask once for each send.
bool SendFault(SOCKET Socket)
{
    if (SendFaultHook Hook = FaultHook.load())
        if (const int Error = Hook(Socket))
        {
            LastError = Error;
            return true;
        }
    return false;
}

// How many of Count datagrams the next batched call may take.
uint32_t BatchSize(uint32_t Count)
{
    // For 100 datagrams, limit 0 gives 64, limit 10 gives 10 and limit -1 gives 1.
    const int Limit = BatchLimit.load();
    if (Limit < 0 || BatchUnavailable.load())
        return 1;
    if (Limit > 0)
        Count = std::min(Count, uint32_t(Limit));
    // The callers' stack arrays have MaxBatch entries, so this cap also keeps their indexes in
    // range.
    return std::min(Count, MaxBatch);
}

} // namespace

int WSAStartup(uint16_t VersionRequested, WSADATA* Data)
{
    // Reports by return value alone and leaves LastError untouched.
    if (!Data)
        return WSAEFAULT;
    const uint16_t Highest = 0x0202;
    // A version has its major number in the low byte, so the bytes are swapped before comparing.
    // 2.1 is 0x0102 and gives 2 * 256 + 1 = 513, below the 514 of 2.2, so it is granted as asked;
    // 3.0 gives 768 and is lowered to 2.2.
    const auto Order = [](uint16_t V) { return (V & 0xFF) * 256 + (V >> 8); };
    Data->wVersion = Order(VersionRequested) > Order(Highest) ? Highest : VersionRequested;
    Data->wHighVersion = Highest;
    return 0;
}

// Startup acquires nothing, so there is nothing to release; sockets that are still open stay open.
int WSACleanup()
{
    return 0;
}

int WSAGetLastError()
{
    return LastError;
}

void WSASetLastError(int Error)
{
    LastError = Error;
}

SOCKET socket(int Family, int Type, int Protocol)
{
    // The close-on-exec flag keeps the descriptor from leaking into programs this process starts.
    const int Handle = ::socket(Family, Type | SOCK_CLOEXEC, Protocol);
    if (Handle < 0)
    {
        FailFromErrno();
        return INVALID_SOCKET;
    }
    return Handle;
}

int bind(SOCKET Socket, const sockaddr* Address, int AddressLength)
{
    if (::bind(Socket, Address, socklen_t(AddressLength)) != 0)
        return FailFromErrno();
    return 0;
}

int closesocket(SOCKET Socket)
{
    // On Linux the descriptor is gone even when close reports EINTR; calling again could close a
    // descriptor another thread has just been given.
    if (::close(Socket) != 0)
        return FailFromErrno();
    return 0;
}

int ioctlsocket(SOCKET Socket, long Command, unsigned long* Argument)
{
    // Switching non-blocking mode is the only command supported.
    if (Command != FIONBIO || !Argument)
        return Fail(WSAEINVAL);
    // F_SETFL replaces all status flags at once, so the current ones are read first and a single
    // bit is changed.
    const int Flags = ::fcntl(Socket, F_GETFL, 0);
    if (Flags < 0)
        return FailFromErrno();
    const int Wanted = *Argument ? (Flags | O_NONBLOCK) : (Flags & ~O_NONBLOCK);
    if (::fcntl(Socket, F_SETFL, Wanted) != 0)
        return FailFromErrno();
    return 0;
}

int setsockopt(SOCKET Socket, int Level, int Name, const void* Value, int Length)
{
    // Level, Name and the bytes of Value go through untranslated, so they must have the form the
    // host system expects.
    if (::setsockopt(Socket, Level, Name, Value, socklen_t(Length)) != 0)
        return FailFromErrno();
    return 0;
}

int getsockopt(SOCKET Socket, int Level, int Name, void* Value, int* Length)
{
    // Length is the buffer size on entry and the size used on return; it is left as it was on
    // failure.
    socklen_t Size = Length ? socklen_t(*Length) : 0;
    if (::getsockopt(Socket, Level, Name, Value, &Size) != 0)
        return FailFromErrno();
    if (Length)
        *Length = int(Size);
    return 0;
}

int getsockname(SOCKET Socket, sockaddr* Address, int* AddressLength)
{
    socklen_t Size = AddressLength ? socklen_t(*AddressLength) : 0;
    if (::getsockname(Socket, Address, &Size) != 0)
        return FailFromErrno();
    if (AddressLength)
        *AddressLength = int(Size);
    return 0;
}

int sendto(SOCKET Socket, const void* Data, int Length, int Flags, const sockaddr* To, int ToLength)
{
    // Cast to size_t, a negative length would become a huge one.
    if (Length < 0)
        return Fail(WSAEINVAL);
    sockaddr_in Rewritten;
    const sockaddr* Target = nullptr;
    // The destination is checked first, so a refused one never reaches the fault hook.
    if (!CheckDestination(To, ToLength, Rewritten, Target) || SendFault(Socket))
        return SOCKET_ERROR;
    // MSG_NOSIGNAL turns a broken connection into an error code; otherwise SIGPIPE could end the
    // process.
    const ssize_t Sent = ::sendto(Socket, Data, size_t(Length), Flags | MSG_NOSIGNAL, Target, socklen_t(ToLength));
    if (Sent < 0)
        return FailFromErrno();
    return int(Sent);
}

int recvfrom(SOCKET Socket, void* Data, int Length, int Flags, sockaddr* From, int* FromLength)
{
    if (Length < 0)
        return Fail(WSAEINVAL);
    // recvmsg is used because its msg_flags tell whether the datagram was cut, which plain
    // recvfrom does not report here.
    iovec Vector{Data, size_t(Length)};
    msghdr Message{};
    Message.msg_name = From;
    Message.msg_namelen = FromLength ? socklen_t(*FromLength) : 0;
    Message.msg_iov = &Vector;
    Message.msg_iovlen = 1;
    const ssize_t Received = ::recvmsg(Socket, &Message, Flags);
    if (Received < 0)
        return FailFromReceiveErrno();
    if (FromLength)
        *FromLength = int(Message.msg_namelen);
    // Winsock treats a cut datagram as an error. The buffer and the sender's address are already
    // filled: of 1500 bytes received into 1000, the first 1000 are there and the rest are lost.
    if (Message.msg_flags & MSG_TRUNC)
        return Fail(WSAEMSGSIZE);
    return int(Received);
}

int WSASendTo(SOCKET Socket, const WSABUF* Buffers, uint32_t Count, uint32_t* Sent, uint32_t Flags, const sockaddr* To,
              int ToLength)
{
    constexpr uint32_t MaxBuffers = 128;
    // Bounds the array on the stack below. No buffers at all is allowed and sends an empty
    // datagram.
    if (Count > MaxBuffers || (Count && !Buffers))
        return Fail(WSAEINVAL);
    sockaddr_in Rewritten;
    const sockaddr* Target = nullptr;
    if (!CheckDestination(To, ToLength, Rewritten, Target) || SendFault(Socket))
        return SOCKET_ERROR;
    iovec Vectors[MaxBuffers];
    for (uint32_t Index = 0; Index < Count; ++Index)
        Vectors[Index] = iovec{Buffers[Index].buf, Buffers[Index].len};
    msghdr Message{};
    // msghdr serves both directions and so has no const; sendmsg does not write to the name.
    Message.msg_name = const_cast<sockaddr*>(Target);
    Message.msg_namelen = Target ? socklen_t(ToLength) : 0;
    Message.msg_iov = Vectors;
    Message.msg_iovlen = Count;
    const ssize_t Result = ::sendmsg(Socket, &Message, int(Flags) | MSG_NOSIGNAL);
    if (Result < 0)
        return FailFromErrno();
    // All buffers leave as one message, so this is their total. The function itself answers 0 for
    // success, unlike sendto.
    if (Sent)
        *Sent = uint32_t(Result);
    return 0;
}

int WSARecvFrom(SOCKET Socket, const WSABUF* Buffers, uint32_t Count, uint32_t* Received, uint32_t* Flags,
                sockaddr* From, int* FromLength)
{
    constexpr uint32_t MaxBuffers = 128;
    if (Count > MaxBuffers || (Count && !Buffers))
        return Fail(WSAEINVAL);
    // The system fills the buffers in order, moving to the next when one is full.
    iovec Vectors[MaxBuffers];
    for (uint32_t Index = 0; Index < Count; ++Index)
        Vectors[Index] = iovec{Buffers[Index].buf, Buffers[Index].len};
    msghdr Message{};
    Message.msg_name = From;
    Message.msg_namelen = FromLength ? socklen_t(*FromLength) : 0;
    Message.msg_iov = Vectors;
    Message.msg_iovlen = Count;
    const ssize_t Result = ::recvmsg(Socket, &Message, 0);
    if (Flags)
        *Flags = 0;
    if (Result < 0)
        return FailFromReceiveErrno();
    if (FromLength)
        *FromLength = int(Message.msg_namelen);
    // Stored before the truncation test, so the caller learns how many bytes arrived even when the
    // call fails with WSAEMSGSIZE.
    if (Received)
        *Received = uint32_t(Result);
    if (Message.msg_flags & MSG_TRUNC)
    {
        if (Flags)
            *Flags = MSG_PARTIAL;
        return Fail(WSAEMSGSIZE);
    }
    return 0;
}

// Answers how many datagrams from the front of Items were sent, which may be fewer than Count; the
// caller calls again with the rest. With 100 items and no limit set, one call takes 64 at most.
int SendDatagrams(SOCKET Socket, const OutgoingDatagram* Items, uint32_t Count)
{
    if (Count == 0 || !Items)
        return Fail(WSAEINVAL);
    // An injected fault counts sends one by one, so it sees one per call.
    const uint32_t Batch = FaultHook.load() ? 1 : BatchSize(Count);
    mmsghdr Messages[MaxBatch];
    iovec Vectors[MaxBatch];
    // One for each datagram, because every message may point to its own rewritten address until
    // the batch is sent.
    sockaddr_in Rewritten[MaxBatch];
    uint32_t Ready = 0;
    for (; Ready < Batch; ++Ready)
    {
        const OutgoingDatagram& Item = Items[Ready];
        const sockaddr* Target = nullptr;
        // A refusal ends the batch but does not cancel it: the datagrams before it still go out,
        // and the next call, starting with the refused one, reports the error.
        if (!CheckDestination(reinterpret_cast<const sockaddr*>(&Item.To), sizeof(Item.To), Rewritten[Ready], Target) ||
            SendFault(Socket))
            break;
        Vectors[Ready] = iovec{const_cast<char*>(Item.Data), Item.Length};
        Messages[Ready] = mmsghdr{};
        Messages[Ready].msg_hdr.msg_name = const_cast<sockaddr*>(Target);
        Messages[Ready].msg_hdr.msg_namelen = sizeof(sockaddr_in);
        Messages[Ready].msg_hdr.msg_iov = &Vectors[Ready];
        Messages[Ready].msg_hdr.msg_iovlen = 1;
    }
    // A refused first datagram: its error is already set.
    if (Ready == 0)
        return SOCKET_ERROR;
    if (Ready > 1)
    {
        // A partial batch counts as success with a smaller number.
        const int Sent = ::sendmmsg(Socket, Messages, Ready, MSG_NOSIGNAL);
        if (Sent > 0)
            return Sent;
        // errno means something only after a negative answer, so 0 gets a code of its own.
        if (Sent == 0 || errno != ENOSYS)
            return Sent == 0 ? Fail(WSAENOBUFS) : FailFromErrno();
        // Later calls skip the batched attempt. This one goes on below with the first datagram
        // alone.
        BatchUnavailable.store(true);
    }
    // Reached with a single datagram or after the fallback; answering 1 tells the caller that the
    // others are still to be sent.
    if (::sendmsg(Socket, &Messages[0].msg_hdr, MSG_NOSIGNAL) < 0)
        return FailFromErrno();
    return 1;
}

// Never waits, whatever mode the socket is in: an empty socket gives WSAEWOULDBLOCK. The caller
// sets Data and Capacity of each item, and the rest is filled in here.
int ReceiveDatagrams(SOCKET Socket, IncomingDatagram* Items, uint32_t Count)
{
    if (Count == 0 || !Items)
        return Fail(WSAEINVAL);
    const uint32_t Batch = BatchSize(Count);
    mmsghdr Messages[MaxBatch];
    iovec Vectors[MaxBatch];
    for (uint32_t Index = 0; Index < Batch; ++Index)
    {
        Items[Index].From = sockaddr_in{};
        Vectors[Index] = iovec{Items[Index].Data, Items[Index].Capacity};
        Messages[Index] = mmsghdr{};
        Messages[Index].msg_hdr.msg_name = &Items[Index].From;
        Messages[Index].msg_hdr.msg_namelen = sizeof(sockaddr_in);
        Messages[Index].msg_hdr.msg_iov = &Vectors[Index];
        Messages[Index].msg_hdr.msg_iovlen = 1;
    }
    int Received = -1;
    if (Batch > 1)
    {
        // Takes what is waiting, up to Batch, and returns without waiting for more.
        Received = ::recvmmsg(Socket, Messages, Batch, MSG_DONTWAIT, nullptr);
        if (Received < 0 && errno == ENOSYS)
            BatchUnavailable.store(true);
    }
    // With a batch of 1 the test stops before errno, which no call has set yet. Otherwise errno
    // still comes from recvmmsg.
    if (Batch == 1 || (Received < 0 && errno == ENOSYS))
    {
        const ssize_t Length = ::recvmsg(Socket, &Messages[0].msg_hdr, MSG_DONTWAIT);
        // recvmsg returns the length instead of storing it, so it is put where the loop below
        // reads it for both paths.
        if (Length >= 0)
            Messages[0].msg_len = unsigned(Length);
        Received = Length < 0 ? -1 : 1;
    }
    if (Received < 0)
        return FailFromReceiveErrno();
    if (Received == 0)
        return Fail(WSAEWOULDBLOCK);
    // Only the first Received items are valid; Length and Truncated of later ones keep their
    // earlier values.
    for (int Index = 0; Index < Received; ++Index)
    {
        IncomingDatagram& Item = Items[Index];
        Item.Truncated = (Messages[Index].msg_hdr.msg_flags & MSG_TRUNC) != 0;
        Item.Length = std::min(uint32_t(Messages[Index].msg_len), Item.Capacity);
    }
    return Received;
}

// Hands out one stored datagram per call and asks the socket only when none are left. Socket
// matters only then, so a ring should serve one socket. Stored datagrams have already left the
// socket and select does not see them, so read until WSAEWOULDBLOCK before waiting.
int DatagramReceiveRing::Receive(SOCKET Socket, uint8_t* Data, uint32_t Size, sockaddr_in& From, bool& Truncated)
{
    if (Next == Count)
    {
        Clear();
        for (uint32_t Index = 0; Index < Slots; ++Index)
        {
            // The system writes straight into the ring's own storage, one slot for each datagram.
            Items[Index].Data = Storage[Index];
            Items[Index].Capacity = SlotSize;
        }
        const int Received = ReceiveDatagrams(Socket, Items, Slots);
        if (Received == SOCKET_ERROR)
            return SOCKET_ERROR;
        Count = uint32_t(Received);
    }
    // The slot is used up here, even if the caller's buffer turns out to be too small.
    const IncomingDatagram& Item = Items[Next++];
    // A 1200-byte datagram read with Size 512 gives 512 bytes and Truncated set, and the rest is
    // dropped. Unlike recvfrom, this is not an error.
    const uint32_t Copy = std::min(Item.Length, Size);
    if (Copy)
        std::memcpy(Data, Item.Data, Copy);
    From = Item.From;
    Truncated = Item.Truncated || Item.Length > Size;
    return int(Copy);
}

int select(int Count, fd_set* Read, fd_set* Write, fd_set* Except, timeval* Timeout)
{
    // Count must be the highest descriptor plus one, a value Winsock ignores. Linux also writes
    // the remaining time into Timeout, so set it again before each call.
    const int Result = ::select(Count, Read, Write, Except, Timeout);
    if (Result < 0)
        return FailFromErrno();
    return Result;
}

int connect(SOCKET Socket, const sockaddr* Address, int AddressLength)
{
    // Checked here because send has no address to check later. Broadcast is not rewritten, only
    // refused.
    if (LoopbackOnly.load())
    {
        const auto* In = reinterpret_cast<const sockaddr_in*>(Address);
        // The null test comes first; In is not read until the length and family have passed.
        if (!Address || AddressLength < int(sizeof(sockaddr_in)) || Address->sa_family != AF_INET ||
            (ntohl(In->sin_addr.s_addr) >> 24) != 127)
            return Fail(WSAENETUNREACH);
    }
    // A non-blocking connect that has only started is WSAEWOULDBLOCK in Winsock, where the system
    // says EINPROGRESS.
    if (::connect(Socket, Address, socklen_t(AddressLength)) != 0)
        return Fail(errno == EINPROGRESS ? WSAEWOULDBLOCK : ErrorFromErrno(errno));
    return 0;
}

int listen(SOCKET Socket, int Backlog)
{
    if (::listen(Socket, Backlog) != 0)
        return FailFromErrno();
    return 0;
}

SOCKET accept(SOCKET Socket, sockaddr* Address, int* AddressLength)
{
    // In Winsock an accepted socket takes over the listener's non-blocking mode, but on Linux it
    // does not, so the mode is read here and passed to accept4.
    const int Flags = ::fcntl(Socket, F_GETFL, 0);
    if (Flags < 0)
    {
        FailFromErrno();
        return INVALID_SOCKET;
    }
    socklen_t Size = AddressLength ? socklen_t(*AddressLength) : 0;
    const int Handle = ::accept4(Socket, Address, Address ? &Size : nullptr,
                                 SOCK_CLOEXEC | ((Flags & O_NONBLOCK) ? SOCK_NONBLOCK : 0));
    if (Handle < 0)
    {
        FailFromErrno();
        return INVALID_SOCKET;
    }
    if (AddressLength)
        *AddressLength = int(Size);
    return Handle;
}

int send(SOCKET Socket, const void* Data, int Length, int Flags)
{
    if (Length < 0)
        return Fail(WSAEINVAL);
    if (SendFault(Socket))
        return SOCKET_ERROR;
    const ssize_t Sent = ::send(Socket, Data, size_t(Length), Flags | MSG_NOSIGNAL);
    // EPIPE means the connection can no longer be written to. Without this case it would come out
    // as WSAEINVAL.
    if (Sent < 0)
        return Fail(errno == EPIPE ? WSAECONNRESET : ErrorFromErrno(errno));
    // A stream may take only part of the data, so the caller has to send the remainder itself.
    return int(Sent);
}

int recv(SOCKET Socket, void* Data, int Length, int Flags)
{
    if (Length < 0)
        return Fail(WSAEINVAL);
    const ssize_t Received = ::recv(Socket, Data, size_t(Length), Flags);
    // 0 on a stream means that the peer has finished sending.
    if (Received >= 0)
        return int(Received);
    if (errno == EAGAIN || errno == EWOULDBLOCK)
    {
        // A connection still being made has no peer yet: Windows says so.
        sockaddr_in Peer{};
        socklen_t Size = sizeof(Peer);
        // Only success or ENOTCONN matters, so the address itself is not used. The call may change
        // errno, which is why the line below names its error outright.
        if (::getpeername(Socket, reinterpret_cast<sockaddr*>(&Peer), &Size) != 0 && errno == ENOTCONN)
            return Fail(WSAENOTCONN);
        return Fail(WSAEWOULDBLOCK);
    }
    return FailFromErrno();
}

int gethostname(char* Name, int Length)
{
    if (!Name || Length <= 0)
        return Fail(WSAEFAULT);
    {
        // Held for the override only; the system is asked after the lock is released.
        std::lock_guard<std::mutex> Guard(HostNameMutex);
        if (HasHostNameOverride)
        {
            // The terminator needs room too: a four-letter name needs Length 5. A name that does
            // not fit is refused, not cut.
            if (HostNameOverride.size() + 1 > size_t(Length))
                return Fail(WSAEFAULT);
            std::memcpy(Name, HostNameOverride.c_str(), HostNameOverride.size() + 1);
            return 0;
        }
    }
    if (::gethostname(Name, size_t(Length)) != 0)
        return Fail(WSAEFAULT);
    // POSIX leaves open whether a cut name is terminated, so the last byte is always set.
    Name[Length - 1] = 0;
    return 0;
}

// Answers 0 or the error code itself, not SOCKET_ERROR, and stores the same value for
// WSAGetLastError.
int gethostbyname(const char* Name, HostEntry& Out)
{
    // Cleared first, so a failed system lookup leaves no addresses from an earlier one.
    Out = HostEntry();
    if (!Name)
    {
        LastError = WSAEFAULT;
        return WSAEFAULT;
    }
    if (HostLookupHook Hook = LookupHook.load())
    {
        // The hook replaces the system lookup completely, including its result code.
        const int Error = Hook(Name, Out);
        LastError = Error;
        return Error;
    }
    addrinfo Hints{};
    Hints.ai_family = AF_INET;
    // With one socket type named, the system need not list every address again for each type.
    Hints.ai_socktype = SOCK_DGRAM;
    addrinfo* Results = nullptr;
    const int Code = ::getaddrinfo(Name, nullptr, &Hints, &Results);
    if (Code != 0)
    {
        // The code for any failure not told apart below.
        int Error = WSANO_RECOVERY;
        if (Code == EAI_NONAME)
            Error = WSAHOST_NOT_FOUND;
        else if (Code == EAI_AGAIN)
            Error = WSATRY_AGAIN;
#ifdef EAI_NODATA
        else if (Code == EAI_NODATA)
            Error = WSANO_DATA;
#endif
#ifdef EAI_ADDRFAMILY
        else if (Code == EAI_ADDRFAMILY)
            Error = WSANO_DATA;
#endif
        LastError = Error;
        return Error;
    }
    // At most 8 different addresses are taken; the order the system gave is kept.
    for (addrinfo* Entry = Results; Entry && Out.AddressCount < 8; Entry = Entry->ai_next)
        if (Entry->ai_family == AF_INET && Entry->ai_addr)
        {
            // Stays in network byte order.
            const uint32_t Address = reinterpret_cast<const sockaddr_in*>(Entry->ai_addr)->sin_addr.s_addr;
            // Skips repeats: A, B, A is stored as A, B.
            bool Seen = false;
            for (int Index = 0; Index < Out.AddressCount; ++Index)
                Seen = Seen || Out.Addresses[Index] == Address;
            if (!Seen)
                Out.Addresses[Out.AddressCount++] = Address;
        }
    ::freeaddrinfo(Results);
    // The lookup worked but gave no usable IPv4 address.
    if (Out.AddressCount == 0)
    {
        LastError = WSANO_DATA;
        return WSANO_DATA;
    }
    LastError = 0;
    return 0;
}

uint32_t inet_addr(const char* Text)
{
    in_addr Address{};
    if (!Text || ::inet_aton(Text, &Address) == 0)
        return INADDR_NONE;
    return Address.s_addr;
}

void SetLoopbackOnly(bool On)
{
    // Affects later connects and addressed sends; a connection made before can still send.
    LoopbackOnly.store(On);
}

bool IsLoopbackOnly()
{
    return LoopbackOnly.load();
}

void SetHostLookupHook(HostLookupHook Hook)
{
    LookupHook.store(Hook);
}

void SetHostNameForTests(const char* Name)
{
    std::lock_guard<std::mutex> Guard(HostNameMutex);
    // Null brings the system's name back. The text is copied, so the caller need not keep it.
    HasHostNameOverride = Name != nullptr;
    HostNameOverride = Name ? Name : "";
}

void SetSendFaultHook(SendFaultHook Hook)
{
    // While a hook is set, SendDatagrams sends one datagram per call.
    FaultHook.store(Hook);
}

void SetDatagramBatchLimit(int Limit)
{
    BatchLimit.store(Limit);
}

void SetLinkStateHook(LinkStateHook Hook)
{
    LinkHook.store(Hook);
}

// True when at least one interface other than loopback is both enabled and running; a machine with
// loopback alone counts as down.
bool IsNetworkLinkUp()
{
    if (LinkStateHook Hook = LinkHook.load())
        return Hook();
    ifaddrs* List = nullptr;
    // If the interfaces cannot be listed, the link is reported as down.
    if (::getifaddrs(&List) != 0)
        return false;
    bool Up = false;
    for (const ifaddrs* Entry = List; Entry && !Up; Entry = Entry->ifa_next)
    {
        const unsigned Flags = Entry->ifa_flags;
        // IFF_UP is the administrative setting, while IFF_RUNNING says the interface is
        // operational, so an enabled card without a cable does not normally count.
        Up = (Flags & IFF_UP) && (Flags & IFF_RUNNING) && !(Flags & IFF_LOOPBACK);
    }
    ::freeifaddrs(List);
    return Up;
}

} // namespace winsock
