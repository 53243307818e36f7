/*
 * Passes UDP datagrams both ways between two loopback sockets and spoils some of them on the way.
 * The constructor opens the sockets and only then starts the one thread that uses them. That
 * thread reads what has arrived, lets a seeded generator decide each datagram's fate, queues the
 * survivors by due time and sends the due ones at the start of a later turn. The queue and the
 * client's address are local to the thread; the rest of the program sees only the stop flag and
 * the atomic counters. The destructor joins the thread before it closes the sockets.
 */
#include "LossyRelay.h"

#include "NetTestSupport.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <queue>
#include <vector>

namespace
{
// Binds to port 0 so that the system picks a free port, then reads it back into Port in host byte
// order. The socket does not block, which lets Run read until it is empty.
int OpenLoopbackSocket(uint16_t& Port)
{
    const int Handle = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in Local = LoopbackAddress(0);
    ::bind(Handle, reinterpret_cast<sockaddr*>(&Local), sizeof(Local));
    socklen_t Length = sizeof(Local);
    ::getsockname(Handle, reinterpret_cast<sockaddr*>(&Local), &Length);
    Port = ntohs(Local.sin_port);
    // Asks for 1,048,576 bytes each way, so that a burst is less likely to lose datagrams the
    // settings did not choose to drop.
    const int Buffer = 1 << 20;
    ::setsockopt(Handle, SOL_SOCKET, SO_RCVBUF, &Buffer, sizeof(Buffer));
    ::setsockopt(Handle, SOL_SOCKET, SO_SNDBUF, &Buffer, sizeof(Buffer));
    return Handle;
}

using Clock = std::chrono::steady_clock;

struct FPending
{
    Clock::time_point Due;
    uint64_t Order = 0;
    bool ToServer = false;
    std::vector<uint8_t> Bytes;
    // With std::greater this puts the earliest due datagram on top of the queue. Equal times fall
    // back to the arrival order, so only a delay can reorder.
    bool operator>(const FPending& Other) const { return Due != Other.Due ? Due > Other.Due : Order > Other.Order; }
};
} // namespace

FLossyRelay::FLossyRelay(const FRelaySettings& InSettings, uint16_t InServerPort)
    : Settings(InSettings), ServerPort(InServerPort)
{
    ClientFacing = OpenLoopbackSocket(ClientFacingPort);
    ServerFacing = OpenLoopbackSocket(ServerFacingPort);
    Worker = std::thread([this] { Run(); });
}

FLossyRelay::~FLossyRelay()
{
    // Run looks at the flag once per turn and polls for at most 1 ms, so the join is short.
    // Whatever is still queued is discarded.
    Stopping = true;
    Worker.join();
    ::close(ClientFacing);
    ::close(ServerFacing);
}

void FLossyRelay::Run()
{
    std::mt19937 Random(Settings.Seed);
    std::uniform_real_distribution<double> Unit(0.0, 1.0);
    std::priority_queue<FPending, std::vector<FPending>, std::greater<FPending>> Queue;
    uint64_t Order = 0;
    sockaddr_in Client{};
    bool HaveClient = false;
    const sockaddr_in Server = LoopbackAddress(ServerPort);
    uint8_t Buffer[65536];

    while (!Stopping.load())
    {
        const auto Now = Clock::now();
        while (!Queue.empty() && Queue.top().Due <= Now)
        {
            // A reference into the queue, so the pop has to wait until after the send.
            const FPending& Next = Queue.top();
            if (Next.ToServer)
                ::sendto(ServerFacing, Next.Bytes.data(), Next.Bytes.size(), 0,
                         reinterpret_cast<const sockaddr*>(&Server), sizeof(Server));
            else if (HaveClient)
                ::sendto(ClientFacing, Next.Bytes.data(), Next.Bytes.size(), 0,
                         reinterpret_cast<const sockaddr*>(&Client), sizeof(Client));
            ++ForwardedCount;
            Queue.pop();
        }
        // In milliseconds: even with no traffic the loop comes round in time to send what has
        // fallen due.
        int Timeout = 1;
        pollfd Polls[2] = {{ClientFacing, POLLIN, 0}, {ServerFacing, POLLIN, 0}};
        if (::poll(Polls, 2, Timeout) <= 0)
            continue;
        for (int Side = 0; Side < 2; ++Side)
        {
            if (!(Polls[Side].revents & POLLIN))
                continue;
            for (;;)
            {
                sockaddr_in From{};
                socklen_t FromLength = sizeof(From);
                const ssize_t Got = ::recvfrom(Polls[Side].fd, Buffer, sizeof(Buffer), 0,
                                               reinterpret_cast<sockaddr*>(&From), &FromLength);
                // The socket is empty. An empty datagram gives 0 and is still relayed.
                if (Got < 0)
                    break;
                const bool ToServer = Side == 0;
                if (ToServer)
                {
                    // Answers go to whoever sent last, so a client that changes its port keeps
                    // receiving.
                    Client = From;
                    HaveClient = true;
                }
                if (Unit(Random) < Settings.Drop)
                {
                    ++DroppedCount;
                    continue;
                }
                const int Copies = Unit(Random) < Settings.Duplicate ? 2 : 1;
                if (Copies == 2)
                    ++DuplicatedCount;
                for (int Copy = 0; Copy < Copies; ++Copy)
                {
                    uint32_t Delay = Settings.MinDelayMs;
                    // Each copy draws its own delay: with 10 to 30 ms and a draw of 0.5 it is 10 +
                    // 10 = 20 ms. The check above keeps the unsigned difference from wrapping when
                    // the maximum is below the minimum.
                    if (Settings.MaxDelayMs > Settings.MinDelayMs)
                        Delay += uint32_t(Unit(Random) * (Settings.MaxDelayMs - Settings.MinDelayMs));
                    if (Unit(Random) < Settings.Reorder)
                    {
                        Delay += Settings.ReorderDelayMs;
                        ++ReorderedCount;
                    }
                    FPending Pending;
                    Pending.Due = Clock::now() + std::chrono::milliseconds(Delay);
                    Pending.Order = Order++;
                    Pending.ToServer = ToServer;
                    // Copied because the next read overwrites Buffer.
                    Pending.Bytes.assign(Buffer, Buffer + Got);
                    Queue.push(std::move(Pending));
                }
            }
        }
    }
}
