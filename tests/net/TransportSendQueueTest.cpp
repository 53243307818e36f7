// The host's outgoing queue: datagrams queued during a pass leave in order
// at its end, a datagram the system cannot take right now is dropped alone
// (as a single send drops it), and any other failure fails the flush.

#include "net/transport/TransportSendQueue.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <atomic>
#include <cstring>
#include <vector>

using namespace winsock;

namespace
{
// The hook is a plain function without state of its own, so its counter and settings live here.
// Each case resets them before it installs the hook.
std::atomic<int> FaultCall{0};
std::atomic<int> FaultOnCall{0};
std::atomic<int> FaultCode{0};

int CountedFault(SOCKET)
{
    // Calls count from 1, and 0 means no fault. With FaultOnCall at 2, the calls return 0,
    // FaultCode, 0, 0.
    return ++FaultCall == FaultOnCall.load() ? FaultCode.load() : 0;
}

// A transport socket on an ephemeral port.
struct FLoopSocket
{
    // Handle must stay declared before Port: members are initialised in that order, and Port is
    // read from the open socket.
    SOCKET Handle = TransportSocketCreate(nullptr, false);
    uint16_t Port = PortOf(Handle);
    ~FLoopSocket() { TransportSocketDestroy(Handle); }
    static uint16_t PortOf(SOCKET Handle)
    {
        sockaddr_in Bound{};
        int Length = sizeof(Bound);
        // The port is returned in host byte order, or 0 if the socket's address cannot be read.
        return winsock::getsockname(Handle, reinterpret_cast<sockaddr*>(&Bound), &Length) == 0 ? ntohs(Bound.sin_port)
                                                                                              : 0;
    }
};

// The first byte of every datagram waiting on Handle (up to 5 s for the first).
std::vector<uint8_t> Drain(SOCKET Handle)
{
    std::vector<uint8_t> Firsts;
    fd_set Read;
    FD_ZERO(&Read);
    FD_SET(Handle, &Read);
    timeval Wait{5, 0};
    // Only the first datagram is waited for. If none comes within the time-out, the list is empty.
    if (winsock::select(Handle + 1, &Read, nullptr, nullptr, &Wait) != 1)
        return Firsts;
    DatagramReceiveRing Ring;
    uint8_t Buffer[TRANSPORT_MAXIMUM_MTU];
    sockaddr_in From{};
    bool Truncated = false;
    while (Ring.Receive(Handle, Buffer, sizeof(Buffer), From, Truncated) > 0)
        Firsts.push_back(Buffer[0]);
    return Firsts;
}
} // namespace

TEST(TransportSendQueue, QueuedDatagramsLeaveInOrderAndOnlyAFullBufferDropsOneQuietly)
{
    FLoopSocket Sender;
    FLoopSocket Receiver;
    const TransportAddress To{htonl(INADDR_LOOPBACK), Receiver.Port};
    const struct
    {
        int FaultOn; // the send call that fails (0: none)
        int Code;
        int FlushResult;
        std::vector<uint8_t> Arrived;
    } Cases[] = {
        {0, 0, 0, {0, 1, 2, 3}},
        {2, WSAEWOULDBLOCK, 0, {0, 2, 3}},
        {3, WSAENETDOWN, -1, {0, 1}},
    };
    // With a fault on call 2, datagram 1 is lost and 2 and 3 still leave. With the hard failure on
    // call 3, datagrams 0 and 1 are out, 2 fails and 3 is not tried.
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.FaultOn);
        FaultCall = 0;
        FaultOnCall = Case.FaultOn;
        FaultCode = Case.Code;
        SetSendFaultHook(Case.FaultOn ? &CountedFault : nullptr);
        auto Queue = std::make_unique<TransportSendQueue>();
        for (uint8_t Index = 0; Index < 4; ++Index)
        {
            // Two gather buffers per datagram, joined on the wire.
            const uint8_t Head[2] = {Index, 0xAA};
            std::vector<uint8_t> Tail(300 + Index, uint8_t(Index));
            const TransportBuffer Buffers[2] = {{2, Head}, {uint32_t(Tail.size()), Tail.data()}};
            // Add returns the joined length: 2 head bytes and 300 + Index tail bytes, so 302 to
            // 305.
            EXPECT_EQ(Queue->Add(Sender.Handle, To, Buffers, 2), int(302 + Index));
        }
        EXPECT_EQ(Queue->Size(), 4u);
        EXPECT_EQ(Queue->Flush(Sender.Handle), Case.FlushResult);
        // The queue is empty after a failed flush too, so the unsent rest does not leak into a
        // later one.
        EXPECT_EQ(Queue->Size(), 0u);
        SetSendFaultHook(nullptr);
        EXPECT_EQ(Drain(Receiver.Handle), Case.Arrived);
    }
}

TEST(TransportSendQueue, ADatagramLargerThanTheWireAllowsIsRefusedAndAFullQueueFlushesFirst)
{
    FLoopSocket Sender;
    FLoopSocket Receiver;
    const TransportAddress To{htonl(INADDR_LOOPBACK), Receiver.Port};
    auto Queue = std::make_unique<TransportSendQueue>();
    std::vector<uint8_t> Big(TRANSPORT_MAXIMUM_MTU + 1, 7);
    const TransportBuffer TooBig{uint32_t(Big.size()), Big.data()};
    // One byte above the maximum is enough to be refused, and a refused datagram takes no place in
    // the queue.
    EXPECT_EQ(Queue->Add(Sender.Handle, To, &TooBig, 1), -1);
    EXPECT_EQ(Queue->Size(), 0u);

    // The loop runs to Capacity inclusive, one datagram more than fits. The last Add finds the
    // queue full, sends the Capacity waiting ones and then queues its own.
    for (uint32_t Index = 0; Index <= TransportSendQueue::Capacity; ++Index)
    {
        const uint8_t Byte = uint8_t(Index);
        const TransportBuffer One{1, &Byte};
        ASSERT_EQ(Queue->Add(Sender.Handle, To, &One, 1), 1);
    }
    EXPECT_EQ(Queue->Size(), 1u);
    std::vector<uint8_t> Expected(TransportSendQueue::Capacity);
    for (uint32_t Index = 0; Index < TransportSendQueue::Capacity; ++Index)
        Expected[Index] = uint8_t(Index);
    // The full batch has arrived before any explicit Flush; the one datagram left over follows
    // after the Flush below.
    EXPECT_EQ(Drain(Receiver.Handle), Expected);
    EXPECT_EQ(Queue->Flush(Sender.Handle), 0);
    EXPECT_EQ(Drain(Receiver.Handle), std::vector<uint8_t>{uint8_t(TransportSendQueue::Capacity)});
}
