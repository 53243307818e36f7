#include "platform/win32/CopyDataChannel.h"

#include "platform/win32/RuntimeFolder.h"
#include "platform/win32/WindowSystem.h"

#include <cerrno>
#include <chrono>
#include <cstring>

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
    const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - SteadyClock::now()).count();
    return Left <= 0 ? 0 : Left > INT32_MAX ? INT32_MAX : int(Left);
}

// Waits for the events until the deadline; false on time-out or error.
bool WaitFor(int Descriptor, short Events, SteadyClock::time_point Deadline)
{
    for (;;)
    {
        pollfd Poll = {Descriptor, Events, 0};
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
    if (getsockopt(Descriptor, SOL_SOCKET, SO_PEERCRED, &Peer, &Size) != 0 || Size != sizeof(Peer))
        return false;
    return Peer.uid == geteuid();
}

bool MakeAddress(const std::string& Path, sockaddr_un& Address)
{
    std::memset(&Address, 0, sizeof(Address));
    Address.sun_family = AF_UNIX;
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

} // namespace

std::string EncodeCopyDataRequest(uintptr_t DataWord, const void* Data, uint32_t Bytes)
{
    std::string Request(Magic, 4);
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
    if (LockFile < 0 || flock(LockFile, LOCK_EX | LOCK_NB) != 0)
    {
        CloseDescriptor(LockFile);
        SocketPath.clear();
        return false;
    }
    unlink(SocketPath.c_str());

    ListenSocket = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const bool Listening = ListenSocket >= 0 &&
                           bind(ListenSocket, reinterpret_cast<const sockaddr*>(&Address), sizeof(Address)) == 0 &&
                           listen(ListenSocket, 8) == 0 && pipe2(StopPipe, O_CLOEXEC) == 0;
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
    Stopping = true;
    if (StopPipe[1] >= 0)
    {
        const char Byte = 0;
        [[maybe_unused]] const ssize_t Ignored = write(StopPipe[1], &Byte, 1);
    }
    if (Worker.IsStarted())
        Worker.Join();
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
    while (!Self->Stopping)
    {
        pollfd Polls[2] = {{Self->ListenSocket, POLLIN, 0}, {Self->StopPipe[0], POLLIN, 0}};
        const int Ready = poll(Polls, 2, -1);
        if (Ready < 0 && errno == EINTR)
            continue;
        if (Ready < 0 || (Polls[1].revents & (POLLIN | POLLHUP | POLLERR)))
            return;
        if (!(Polls[0].revents & POLLIN))
            continue;
        const int Connection = accept4(Self->ListenSocket, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (Connection < 0)
            continue;
        Self->ServeConnection(Connection);
        close(Connection);
    }
}

void CopyDataListener::ServeConnection(int Connection)
{
    if (!PeerIsSameUser(Connection))
    {
        ++Refused;
        return; // another user's process learns nothing
    }
    const auto Deadline = SteadyClock::now() + std::chrono::milliseconds(RequestTimeout);
    const auto Answer = [&](uint8_t Status)
    {
        if (Status != CopyDataDelivered)
            ++Refused;
        WriteAll(Connection, &Status, 1, SteadyClock::now() + std::chrono::milliseconds(RequestTimeout));
    };

    uint8_t Header[CopyDataHeaderBytes];
    if (!ReadAll(Connection, Header, sizeof(Header), Deadline))
    {
        ++Refused;
        return;
    }
    const uint64_t Bytes = GetLittle(Header + 16, 4);
    if (std::memcmp(Header, Magic, 4) != 0 || GetLittle(Header + 4, 2) != CopyDataVersion || Bytes > MaxCopyDataBytes)
    {
        Answer(CopyDataRefused);
        return;
    }
    std::string Data(size_t(Bytes), '\0');
    if (Bytes && !ReadAll(Connection, Data.data(), Data.size(), Deadline))
    {
        ++Refused;
        return;
    }
    Answer(Deliver(uintptr_t(GetLittle(Header + 8, 8)), Data) ? CopyDataDelivered : CopyDataNotHandled);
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
        if (SendMessageTimeoutW(Target, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&Copy), SMTO_ABORTIFHUNG | SMTO_BLOCK,
                                Slice, &Result))
            return true;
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
    const auto Deadline = SteadyClock::now() + std::chrono::milliseconds(TimeoutMs);

    int Socket = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (Socket < 0)
        return ECopyDataResult::Failed;
    ECopyDataResult Result = ECopyDataResult::Failed;
    int Connected = connect(Socket, reinterpret_cast<const sockaddr*>(&Address), sizeof(Address));
    if (Connected != 0 && (errno == EAGAIN || errno == EINPROGRESS))
    {
        // The listener's backlog is full: wait for room until the deadline.
        int Error = 0;
        socklen_t Size = sizeof(Error);
        if (WaitFor(Socket, POLLOUT, Deadline) && getsockopt(Socket, SOL_SOCKET, SO_ERROR, &Error, &Size) == 0 &&
            Error == 0)
            Connected = 0;
        else if (RemainingMs(Deadline) == 0)
            Result = ECopyDataResult::TimedOut;
    }
    else if (Connected != 0 && (errno == ENOENT || errno == ECONNREFUSED))
    {
        Result = ECopyDataResult::NoReceiver;
    }

    if (Connected == 0)
    {
        const std::string Request = EncodeCopyDataRequest(DataWord, Data, Bytes);
        uint8_t Status = 0;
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
