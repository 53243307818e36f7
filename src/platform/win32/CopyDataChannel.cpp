/*
 * Carries one WM_COPYDATA message per connection from a sender to a listener thread. SendCopyData
 * connects, writes the encoded request and waits for the status byte; Serve accepts connections,
 * lets ReadRequest gather their bytes, and a complete request goes through Deliver before Answer
 * writes the status. The sockets are non-blocking and waits are measured against absolute
 * deadlines, so partial progress does not extend them. The lock file, not the socket file, decides
 * who owns a name: Start takes it before touching the socket and Stop gives it up last.
 */
#include "platform/win32/CopyDataChannel.h"

#include "platform/win32/RuntimeFolder.h"
#include "platform/win32/WindowSystem.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace plat
{
namespace
{

using SteadyClock = std::chrono::steady_clock;

constexpr char Magic[4] = {'M', 'G', 'C', 'D'};
// Slices of the wait for the window's thread, so that Stop is noticed.
constexpr uint32_t DeliverySliceMs = 50;
// Connections whose requests are still coming in; past that many the oldest
// is dropped, so that stalled peers never keep a sender out.
constexpr size_t MaxPendingConnections = 64;
// A sender whose connect finds the listener's queue full tries again this often.
constexpr int ConnectRetryMs = 10;
// How long a starting listener waits out a sender's look at its lock.
constexpr int LockWaitMs = 200;

// Shifting makes the byte order independent of the machine: 0x1234 in two bytes goes out as 34 12.
void PutLittle(std::string& Out, uint64_t Value, int Bytes)
{
    for (int I = 0; I < Bytes; ++I)
        Out.push_back(char(uint8_t(Value >> (8 * I))));
}

uint64_t GetLittle(const uint8_t* In, int Bytes)
{
    uint64_t Value = 0;
    for (int I = Bytes - 1; I >= 0; --I)
        Value = (Value << 8) | In[I];
    return Value;
}

int RemainingMs(SteadyClock::time_point Deadline)
{
    // Fractions of a millisecond are dropped, so 0 may come back slightly before the deadline. The
    // upper clamp is for poll, which takes an int: 3'000'000'000 ms becomes INT32_MAX.
    const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - SteadyClock::now()).count();
    return Left <= 0 ? 0 : Left > INT32_MAX ? INT32_MAX : int(Left);
}

// Waits for the events until the deadline; false on time-out or error.
bool WaitFor(int Descriptor, short Events, SteadyClock::time_point Deadline)
{
    for (;;)
    {
        pollfd Poll = {Descriptor, Events, 0};
        // The time left is computed anew after a signal interrupts the wait, so interruptions do
        // not lengthen it. A hang-up or error also counts as ready; the caller's next recv or send
        // then reports it.
        const int Result = poll(&Poll, 1, RemainingMs(Deadline));
        if (Result > 0)
            return true;
        if (Result == 0)
            return false;
        if (errno != EINTR)
            return false;
    }
}

// Reads exactly Count bytes before the deadline (the socket is non-blocking).
bool ReadAll(int Descriptor, void* Buffer, size_t Count, SteadyClock::time_point Deadline)
{
    auto* Out = static_cast<uint8_t*>(Buffer);
    while (Count > 0)
    {
        const ssize_t Got = recv(Descriptor, Out, Count, 0);
        if (Got > 0)
        {
            Out += Got;
            Count -= size_t(Got);
            continue;
        }
        if (Got == 0)
            return false; // the peer closed early
        if (errno == EINTR)
            continue;
        if ((errno != EAGAIN && errno != EWOULDBLOCK) || !WaitFor(Descriptor, POLLIN, Deadline))
            return false;
    }
    return true;
}

bool WriteAll(int Descriptor, const void* Buffer, size_t Count, SteadyClock::time_point Deadline)
{
    auto* In = static_cast<const uint8_t*>(Buffer);
    while (Count > 0)
    {
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error; without it SIGPIPE would by
        // default end the process.
        const ssize_t Put = send(Descriptor, In, Count, MSG_NOSIGNAL);
        if (Put > 0)
        {
            In += Put;
            Count -= size_t(Put);
            continue;
        }
        if (Put < 0 && errno == EINTR)
            continue;
        if (Put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && WaitFor(Descriptor, POLLOUT, Deadline))
            continue;
        return false;
    }
    return true;
}

bool PeerIsSameUser(int Descriptor)
{
    ucred Peer = {};
    socklen_t Size = sizeof(Peer);
    // The kernel supplies these credentials, not the peer's data. A failed or odd-sized answer
    // counts as another user.
    if (getsockopt(Descriptor, SOL_SOCKET, SO_PEERCRED, &Peer, &Size) != 0 || Size != sizeof(Peer))
        return false;
    return Peer.uid == geteuid();
}

bool MakeAddress(const std::string& Path, sockaddr_un& Address)
{
    std::memset(&Address, 0, sizeof(Address));
    Address.sun_family = AF_UNIX;
    // The path must leave room for its terminating zero, which the copy below includes: with a
    // 108-byte sun_path, 107 characters fit and 108 do not. An empty path is how
    // CopyDataSocketPath reports failure.
    if (Path.empty() || Path.size() >= sizeof(Address.sun_path))
        return false;
    std::memcpy(Address.sun_path, Path.c_str(), Path.size() + 1);
    return true;
}

void CloseDescriptor(int& Descriptor)
{
    if (Descriptor >= 0)
        close(Descriptor);
    Descriptor = -1;
}

// Takes the publisher's lock. A sender that looks whether the lock is held
// holds it shared for a moment: that is waited out.
bool TakePublisherLock(int LockFile)
{
    const auto Deadline = SteadyClock::now() + std::chrono::milliseconds(LockWaitMs);
    for (;;)
    {
        if (flock(LockFile, LOCK_EX | LOCK_NB) == 0)
            return true;
        // The error is the same for a brief shared lock and a live publisher, so a name already
        // taken costs the full LockWaitMs before this gives up.
        if ((errno != EWOULDBLOCK && errno != EINTR) || RemainingMs(Deadline) == 0)
            return false;
        poll(nullptr, 0, 1);
    }
}

} // namespace

bool IsCopyDataNamePublished(const char16_t* Name)
{
    const std::string SocketPath = CopyDataSocketPath(Name);
    if (SocketPath.empty())
        return false;
    const int LockFile = open((SocketPath + ".lock").c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (LockFile < 0)
        return false;
    bool Held = false;
    // A shared lock lets several senders look at once without taking each other for the publisher;
    // EWOULDBLOCK means that someone holds it exclusively.
    if (flock(LockFile, LOCK_SH | LOCK_NB) == 0)
        flock(LockFile, LOCK_UN);
    else
        Held = errno == EWOULDBLOCK;
    close(LockFile);
    return Held;
}

std::string EncodeCopyDataRequest(uintptr_t DataWord, const void* Data, uint32_t Bytes)
{
    std::string Request(Magic, 4);
    // The fields land at offsets 4, 6, 8 and 16, where ReadRequest expects them; three data bytes
    // make a request of 20 + 3 = 23 bytes.
    PutLittle(Request, CopyDataVersion, 2);
    PutLittle(Request, 0, 2);
    PutLittle(Request, uint64_t(DataWord), 8);
    PutLittle(Request, Bytes, 4);
    if (Data && Bytes)
        Request.append(static_cast<const char*>(Data), Bytes);
    return Request;
}

std::string CopyDataSocketPath(const char16_t* Name)
{
    const std::string Folder = GetRuntimeFolder();
    const std::string File = RuntimeFileName(Name);
    if (Folder.empty() || File.empty())
        return std::string();
    std::string Path = Folder + File + ".sock";
    sockaddr_un Address;
    return MakeAddress(Path, Address) ? Path : std::string();
}

// --- Listener --------------------------------------------------------------

CopyDataListener::~CopyDataListener()
{
    Stop();
}

bool CopyDataListener::Start(const char16_t* Name, HWND InTarget, uint32_t DeliveryTimeoutMs, uint32_t RequestTimeoutMs)
{
    Stop();
    SocketPath = CopyDataSocketPath(Name);
    sockaddr_un Address;
    if (!MakeAddress(SocketPath, Address))
        return false;

    // The lock tells a live publisher from a socket a crashed one left behind.
    const std::string LockPath = SocketPath + ".lock";
    LockFile = open(LockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (LockFile < 0 || !TakePublisherLock(LockFile))
    {
        CloseDescriptor(LockFile);
        SocketPath.clear();
        return false;
    }
    // Holding the lock shows that no live listener owns this path, so a leftover socket can go;
    // bind would fail with EADDRINUSE if it stayed.
    unlink(SocketPath.c_str());

    ListenSocket = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const bool Listening = ListenSocket >= 0 &&
                           bind(ListenSocket, reinterpret_cast<const sockaddr*>(&Address), sizeof(Address)) == 0 &&
                           listen(ListenSocket, SOMAXCONN) == 0 && pipe2(StopPipe, O_CLOEXEC) == 0;
    // Serve reads these members from its own thread, so they are set before Worker starts.
    Target = InTarget;
    DeliveryTimeout = DeliveryTimeoutMs;
    RequestTimeout = RequestTimeoutMs;
    Stopping = false;
    ThreadOptions Options;
    Options.Name = u"CopyData Listener";
    Options.StackSize = 256 * 1024;
    if (!Listening || !Worker.Start(&CopyDataListener::Serve, this, Options))
    {
        Running = true; // so that Stop cleans up
        Stop();
        return false;
    }
    Running = true;
    return true;
}

void CopyDataListener::Stop()
{
    if (!Running)
        return;
    // The flag ends a delivery that is being retried; the byte wakes a poll that may have no
    // time-out. Both must come before Join.
    Stopping = true;
    if (StopPipe[1] >= 0)
    {
        const char Byte = 0;
        [[maybe_unused]] const ssize_t Ignored = write(StopPipe[1], &Byte, 1);
    }
    if (Worker.IsStarted())
        Worker.Join();
    // The socket file goes while the lock is still held. After the release a new listener may have
    // bound the same path, and unlink would remove its socket. The lock file itself stays:
    // deleting it could let two listeners lock different files under one name.
    if (ListenSocket >= 0 && !SocketPath.empty())
        unlink(SocketPath.c_str());
    CloseDescriptor(ListenSocket);
    CloseDescriptor(StopPipe[0]);
    CloseDescriptor(StopPipe[1]);
    CloseDescriptor(LockFile); // releases the lock
    SocketPath.clear();
    Target = nullptr;
    Running = false;
}

void CopyDataListener::Serve(void* Raw)
{
    auto* Self = static_cast<CopyDataListener*>(Raw);
    // Every connection is read as its bytes come in, so a peer that stalls
    // holds up no other; each has RequestTimeout to send its whole request.
    std::vector<FPendingRequest> Pending;
    std::vector<pollfd> Polls;
    while (!Self->Stopping)
    {
        // The two fixed entries come first, so Pending[I] matches Polls[I + 2]; the list is
        // rebuilt each round because Pending changes.
        Polls.assign({{Self->ListenSocket, POLLIN, 0}, {Self->StopPipe[0], POLLIN, 0}});
        auto Soonest = SteadyClock::time_point::max();
        for (const FPendingRequest& Request : Pending)
        {
            Polls.push_back({Request.Connection, POLLIN, 0});
            Soonest = std::min(Soonest, Request.Deadline);
        }
        // With nothing pending there is no deadline, so the wait is unlimited. Otherwise it is at
        // least 1 ms: RemainingMs gives 0 for the last fraction of a millisecond, and the loop
        // would spin until the deadline.
        const int Ready =
            poll(Polls.data(), nfds_t(Polls.size()), Pending.empty() ? -1 : std::max(RemainingMs(Soonest), 1));
        if (Ready < 0 && errno == EINTR)
            continue;
        if (Ready < 0 || (Polls[1].revents & (POLLIN | POLLHUP | POLLERR)))
            break;
        // Readable connections first (their entries follow the two fixed ones).
        std::vector<FPendingRequest> Waiting;
        for (size_t I = 0; I < Pending.size(); ++I)
        {
            FPendingRequest& Request = Pending[I];
            // Reading precedes the deadline check, so a complete request that poll reported is
            // still served when an earlier delivery in this round used up its time.
            if (Polls[I + 2].revents && !Self->ReadRequest(Request))
                close(Request.Connection); // answered, or refused
            else if (SteadyClock::now() >= Request.Deadline)
            {
                ++Self->Refused; // not complete in time
                close(Request.Connection);
            }
            else
                Waiting.push_back(std::move(Request));
        }
        Pending = std::move(Waiting);
        // Accepting comes last, since new entries in Pending have no counterpart in Polls until
        // the next round.
        if (Polls[0].revents & POLLIN)
            Self->AcceptConnections(Pending);
    }
    for (const FPendingRequest& Request : Pending)
        close(Request.Connection);
}

void CopyDataListener::AcceptConnections(std::vector<FPendingRequest>& Pending)
{
    for (;;)
    {
        const int Connection = accept4(ListenSocket, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (Connection < 0)
        {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return; // nothing more waiting (or no descriptors left for now)
        }
        if (!PeerIsSameUser(Connection))
        {
            ++Refused; // another user's process learns nothing
            close(Connection);
            continue;
        }
        // New connections are appended and Serve keeps their order, so the front is the oldest:
        // with 64 pending, a 65th closes the first.
        if (Pending.size() >= MaxPendingConnections)
        {
            ++Refused;
            close(Pending.front().Connection);
            Pending.erase(Pending.begin());
        }
        Pending.push_back({Connection, SteadyClock::now() + std::chrono::milliseconds(RequestTimeout), {}});
    }
}

bool CopyDataListener::ReadRequest(FPendingRequest& Request)
{
    uint8_t Buffer[4096];
    for (;;)
    {
        // Asks for the 20 header bytes first, then for the announced data too: with cbData 5,
        // Wanted becomes 25. Room never goes past Wanted, so the size meets it exactly and recv is
        // never asked for zero bytes.
        size_t Wanted = CopyDataHeaderBytes;
        if (Request.Bytes.size() >= CopyDataHeaderBytes)
        {
            const auto* Header = reinterpret_cast<const uint8_t*>(Request.Bytes.data());
            const uint64_t Bytes = GetLittle(Header + 16, 4);
            // Checked as soon as the header is in, so an announced length over the limit is
            // refused before its data is gathered.
            if (std::memcmp(Header, Magic, 4) != 0 || GetLittle(Header + 4, 2) != CopyDataVersion ||
                Bytes > MaxCopyDataBytes)
            {
                Answer(Request.Connection, CopyDataRefused);
                return false;
            }
            Wanted += size_t(Bytes);
            if (Request.Bytes.size() == Wanted)
            {
                const bool Delivered =
                    Deliver(uintptr_t(GetLittle(Header + 8, 8)), Request.Bytes.substr(CopyDataHeaderBytes));
                Answer(Request.Connection, Delivered ? CopyDataDelivered : CopyDataNotHandled);
                return false;
            }
        }
        const size_t Room = std::min(sizeof(Buffer), Wanted - Request.Bytes.size());
        const ssize_t Got = recv(Request.Connection, Buffer, Room, 0);
        if (Got > 0)
        {
            Request.Bytes.append(reinterpret_cast<const char*>(Buffer), size_t(Got));
            continue;
        }
        if (Got < 0 && errno == EINTR)
            continue;
        if (Got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true; // the rest comes later
        ++Refused;       // the peer closed early, or the connection failed
        return false;
    }
}

void CopyDataListener::Answer(int Connection, uint8_t Status)
{
    if (Status != CopyDataDelivered)
        ++Refused;
    // The outcome is ignored: a sender that has gone cannot use the answer, and the delivery
    // stands.
    WriteAll(Connection, &Status, 1, SteadyClock::now() + std::chrono::milliseconds(RequestTimeout));
}

bool CopyDataListener::Deliver(uintptr_t DataWord, const std::string& Data)
{
    COPYDATASTRUCT Copy;
    Copy.dwData = DataWord;
    Copy.cbData = uint32_t(Data.size());
    Copy.lpData = Data.empty() ? nullptr : Data.data();
    const auto Deadline = SteadyClock::now() + std::chrono::milliseconds(DeliveryTimeout);
    for (;;)
    {
        if (Stopping || !IsWindow(Target))
            return false;
        const int Left = RemainingMs(Deadline);
        const uint32_t Slice = Left < int(DeliverySliceMs) ? uint32_t(Left) : DeliverySliceMs;
        LRESULT Result = 0;
        // The short slices also let Stop run on the window's own thread: it waits in Join while
        // this call waits for that thread, until a slice ends and Stopping is seen. Success means
        // that the call completed; the value in Result is not passed on.
        if (SendMessageTimeoutW(Target, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&Copy), SMTO_ABORTIFHUNG | SMTO_BLOCK,
                                Slice, &Result))
            return true;
        // Tested after the send, so a delivery time-out of 0 still makes one try.
        if (Left == 0)
            return false;
    }
}

// --- Sender ----------------------------------------------------------------

ECopyDataResult SendCopyData(const char16_t* Name, uintptr_t DataWord, const void* Data, uint32_t Bytes,
                             uint32_t TimeoutMs)
{
    if (Bytes > MaxCopyDataBytes)
        return ECopyDataResult::Refused;
    sockaddr_un Address;
    if (!MakeAddress(CopyDataSocketPath(Name), Address))
        return ECopyDataResult::NoReceiver;
    // One deadline covers connecting, sending and waiting for the answer. TimedOut does not prove
    // that nothing was delivered: the listener may still deliver a complete request after the
    // sender has left.
    const auto Deadline = SteadyClock::now() + std::chrono::milliseconds(TimeoutMs);

    // A full queue (EAGAIN) is no refusal, and a name whose lock is held has
    // a listener that may not be listening yet: both are tried again.
    int Socket = -1;
    ECopyDataResult Result = ECopyDataResult::Failed;
    int Connected = -1;
    for (;;)
    {
        Socket = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (Socket < 0)
            return ECopyDataResult::Failed;
        do
            Connected = connect(Socket, reinterpret_cast<const sockaddr*>(&Address), sizeof(Address));
        while (Connected != 0 && errno == EINTR);
        if (Connected == 0)
            break;
        // Saved first, because the lock check makes system calls that can overwrite errno.
        const int Error = errno;
        const bool Absent = Error == ENOENT || Error == ECONNREFUSED;
        if (Error != EAGAIN && !(Absent && IsCopyDataNamePublished(Name)))
        {
            Result = Absent ? ECopyDataResult::NoReceiver : ECopyDataResult::Failed;
            break;
        }
        close(Socket);
        Socket = -1;
        if (RemainingMs(Deadline) == 0)
            return ECopyDataResult::TimedOut;
        poll(nullptr, 0, std::min(ConnectRetryMs, RemainingMs(Deadline)));
    }

    if (Connected == 0)
    {
        const std::string Request = EncodeCopyDataRequest(DataWord, Data, Bytes);
        uint8_t Status = 0;
        // Checked before writing, so the data is not sent to another user's listener.
        if (!PeerIsSameUser(Socket))
            Result = ECopyDataResult::Failed;
        else if (!WriteAll(Socket, Request.data(), Request.size(), Deadline) || !ReadAll(Socket, &Status, 1, Deadline))
            Result = RemainingMs(Deadline) == 0 ? ECopyDataResult::TimedOut : ECopyDataResult::Failed;
        else
            Result = Status == CopyDataDelivered ? ECopyDataResult::Delivered
                     : Status == CopyDataRefused ? ECopyDataResult::Refused
                                                 : ECopyDataResult::NotHandled;
    }
    close(Socket);
    return Result;
}

} // namespace plat
