// The network thread's framed datagrams: sorting into the receive queues,
// compounds and trailing voice, refusal of malformed datagrams, merging of
// queued sends, pool exhaustion, a send that would block, and the packet
// transport running through two network threads.

#include "NetTestSupport.h"
#include "NetThreadOnSocket.h"

#include "net/NetworkThread.h"
#include "online_service/bdNet/bdNetImpl.h"
#include "platform/winsock/Winsock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
// Puts the first part's size, low byte first, ahead of it and appends the trailing bytes
// uncounted. Framed({3}, {9, 9, 9}) gives 1, 0, 3, 9, 9, 9: the length covers the type byte 3 but
// not the voice behind it.
std::vector<uint8_t> Framed(const std::vector<uint8_t>& FirstPart, const std::vector<uint8_t>& Trailing = {})
{
    std::vector<uint8_t> Bytes = {uint8_t(FirstPart.size()), uint8_t(FirstPart.size() >> 8)};
    Bytes.insert(Bytes.end(), FirstPart.begin(), FirstPart.end());
    Bytes.insert(Bytes.end(), Trailing.begin(), Trailing.end());
    return Bytes;
}

// The members stand in the order of the queue indices 0 to 3, which Counts relies on when it fills
// them by position.
struct FQueueCounts
{
    uint32_t Game, Transport, Control, Voice;
    bool operator==(const FQueueCounts&) const = default;
};

FQueueCounts Counts(NetworkThread& Thread)
{
    return {Thread.GetQueueCount(0), Thread.GetQueueCount(1), Thread.GetQueueCount(2), Thread.GetQueueCount(3)};
}

// Lets a failed EXPECT_EQ print the four counts; it has to stay in the same namespace as
// FQueueCounts for gtest to find it.
std::ostream& operator<<(std::ostream& Out, const FQueueCounts& C)
{
    return Out << "{" << C.Game << "," << C.Transport << "," << C.Control << "," << C.Voice << "}";
}

// A plain socket on 127.0.0.1 for watching what a thread sends.
struct FProbeSocket
{
    int Handle = -1;
    uint16_t Port = 0;
    FProbeSocket()
    {
        Handle = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        // Port 0 lets the system pick a free port, so tests running side by side do not collide;
        // getsockname then reads back which one it was.
        sockaddr_in Local = LoopbackAddress(0);
        ::bind(Handle, reinterpret_cast<sockaddr*>(&Local), sizeof(Local));
        socklen_t Length = sizeof(Local);
        ::getsockname(Handle, reinterpret_cast<sockaddr*>(&Local), &Length);
        Port = ntohs(Local.sin_port);
    }
    ~FProbeSocket() { ::close(Handle); }
    // The datagrams that arrive within the time-out.
    std::vector<std::vector<uint8_t>> Receive(int Count, int TimeoutMs = 2000)
    {
        std::vector<std::vector<uint8_t>> Result;
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
        // Returns as soon as Count datagrams are in, so a surplus one goes unnoticed; at the
        // deadline it returns what has come, perhaps nothing.
        while (int(Result.size()) < Count && std::chrono::steady_clock::now() < Deadline)
        {
            // Each wait lasts 10 ms at most, so the deadline is checked again even when nothing
            // arrives.
            pollfd Poll{Handle, POLLIN, 0};
            if (::poll(&Poll, 1, 10) <= 0)
                continue;
            // Larger than the 1,024 bytes a record holds, so a datagram from the thread is not cut
            // off here.
            uint8_t Buffer[2048];
            const ssize_t Got = ::recv(Handle, Buffer, sizeof(Buffer), 0);
            if (Got >= 0)
                Result.emplace_back(Buffer, Buffer + Got);
        }
        return Result;
    }
};

} // namespace

TEST(NetworkThreadFraming, DatagramsAreSortedByTypeAndMalformedOnesAreRefused)
{
    // Neither given a socket nor started: the test hands the bytes to AcceptDatagram itself, and
    // no other thread touches the queues.
    TWorkerThread<NetworkThread> Thread;
    const sockaddr_in From = LoopbackAddress(5000);
    // Claimed is the expected return value, Queued the queue counts afterwards. A claimed datagram
    // may still queue nothing, as with a lone type byte. In a compound, a two-byte length precedes
    // each inner message: after the 4, "2, 0" introduces {0, 5} for the game queue and "3, 0"
    // introduces {2, 0, 1} for control. In the one cut short, the second length says 9 with two
    // bytes left, so only the first message is queued.
    struct Case
    {
        const char* Name;
        std::vector<uint8_t> Bytes;
        bool Claimed;
        FQueueCounts Queued;
    } Cases[] = {
        {"game", Framed({0, 'p', 'k', 't'}), true, {1, 0, 0, 0}},
        {"transport", Framed({1, 0xFF, 0xFF}), true, {0, 1, 0, 0}},
        {"control", Framed({2, 0, 1}), true, {0, 0, 1, 0}},
        {"voice only", Framed({3}, {9, 9, 9}), true, {0, 0, 0, 1}},
        {"game with voice", Framed({0, 1}, {7, 7}), true, {1, 0, 0, 1}},
        {"only a type byte", Framed({0}), true, {0, 0, 0, 0}},
        {"compound", Framed({4, 2, 0, 0, 5, 3, 0, 2, 0, 1}), true, {1, 0, 1, 0}},
        {"compound with voice", Framed({4, 2, 0, 1, 5}, {1, 2}), true, {0, 1, 0, 1}},
        {"compound cut short", Framed({4, 2, 0, 0, 5, 9, 0, 2, 0}), true, {1, 0, 0, 0}},
        {"compound with an empty message", Framed({4, 0, 0, 2, 0, 0, 5}), true, {0, 0, 0, 0}},
        {"compound inner voice or compound", Framed({4, 1, 0, 3, 1, 0, 4}), true, {0, 0, 0, 0}},
        {"first part of zero bytes", {0, 0, 0, 1, 2}, false, {0, 0, 0, 0}},
        {"first part past the end", {9, 0, 0, 1}, false, {0, 0, 0, 0}},
        {"one byte", {1}, false, {0, 0, 0, 0}},
        {"unknown type", Framed({6, 1}), false, {0, 0, 0, 0}},
    };
    for (const Case& C : Cases)
    {
        EXPECT_EQ(Thread.AcceptDatagram(From, C.Bytes.data(), uint32_t(C.Bytes.size())), C.Claimed) << C.Name;
        EXPECT_EQ(Counts(Thread), C.Queued) << C.Name;
        // Each case compares absolute counts, so the queues must be empty again before the next
        // one.
        Thread.DrainReceiveQueues();
        while (Thread.GetQueueCount(2))
            Thread.ControlPass();
        // Nothing held but the replies waiting to be sent.
        EXPECT_EQ(Thread.GetFreeRecordCount() + Thread.GetSendQueueCount(), NetworkThread::RecordCount) << C.Name;
    }

    // More than a record holds.
    std::vector<uint8_t> Large = Framed(std::vector<uint8_t>(1023, 0));
    // 1,023 bytes and the two of the length make 1,025, one too many; 1,022 make exactly 1,024 and
    // are accepted below.
    EXPECT_FALSE(Thread.AcceptDatagram(From, Large.data(), uint32_t(Large.size())));
    std::vector<uint8_t> Largest = Framed(std::vector<uint8_t>(1022, 0));
    EXPECT_TRUE(Thread.AcceptDatagram(From, Largest.data(), uint32_t(Largest.size())));
    NetGameDatagramView View = Thread.ReceiveGameDatagram();
    ASSERT_NE(View.Record, nullptr);
    // The view leaves out the type byte: 1,022 less one.
    EXPECT_EQ(View.Length, 1021u);
    // The caller holds the record until it releases it; without this the pool check at the end
    // would come out one short.
    Thread.ReleaseRecord(View.Record);

    // Every cut of a valid compound: no crash, nothing kept beyond the pool.
    const std::vector<uint8_t> Valid = Framed({4, 3, 0, 0, 1, 2, 4, 0, 1, 9, 9, 9}, {5, 5});
    // The whole datagram has 16 bytes. Cuts below 14 end within the length or the first part, 14
    // drops the voice, 15 keeps one byte of it, and 16 is the valid datagram.
    for (size_t Cut = 0; Cut <= Valid.size(); ++Cut)
    {
        Thread.AcceptDatagram(From, Valid.data(), uint32_t(Cut));
        Thread.DrainReceiveQueues();
    }
    // Checked once after all the cuts, since a record lost in any of them would still be missing
    // here.
    EXPECT_EQ(Thread.GetFreeRecordCount() + Thread.GetSendQueueCount(), NetworkThread::RecordCount);
}

TEST(NetworkThreadFraming, AFloodOfOneKindNeverTakesThePool)
{
    TWorkerThread<NetworkThread> Thread;
    const std::vector<uint8_t> Game = Framed({0, 1, 2, 3});
    for (int I = 0; I < 1000; ++I)
        Thread.AcceptDatagram(LoopbackAddress(6000), Game.data(), uint32_t(Game.size()));
    EXPECT_EQ(Thread.GetQueueCount(0), NetworkThread::ReceiveQueueLimit);
    // The two length bytes are skipped because a send takes the type byte and the payload without
    // framing. The result 4 shows that a record was still to be had after the flood.
    EXPECT_EQ(Thread.SendGameDatagram(LoopbackAddress(6001), Game.data() + 2, 4), 4);
}

TEST(NetworkThreadFraming, WithEveryRecordInUseQueuedVoiceIsRecycledForANewSend)
{
    TWorkerThread<NetworkThread> Thread;
    const uint8_t Voice[] = {1, 2, 3};
    const uint8_t Game[] = {0, 42};
    // No pass runs in between, so each voice datagram stays queued and holds its record.
    for (uint32_t I = 0; I < NetworkThread::RecordCount; ++I)
        ASSERT_EQ(Thread.SendVoiceDatagram(LoopbackAddress(7000), Voice, 3), 3);
    EXPECT_EQ(Thread.GetFreeRecordCount(), 0u);
    // No record is free at this point, so the send can succeed only by taking one from the queued
    // voice.
    EXPECT_EQ(Thread.SendGameDatagram(LoopbackAddress(7000), Game, 2), 2);
    EXPECT_EQ(Thread.SendGameDatagram(LoopbackAddress(7000), Game, 2), 2);
}

TEST(NetworkThreadSending, DatagramsToOneAddressLeaveMergedUntilTheyFillARecord)
{
    // The thread is not started; everything is queued before the single TransferPass, which makes
    // the merging predictable.
    FThreadOnSocket Side;
    FProbeSocket Probe;
    const sockaddr_in To = LoopbackAddress(Probe.Port);
    const std::vector<uint8_t> Small = {0, 'a', 'b'};
    const std::vector<uint8_t> Big(1010, 0);
    const uint8_t Voice[] = {9, 8};
    ASSERT_EQ(Side.Thread.SendGameDatagram(To, Small.data(), 3), 3);
    ASSERT_EQ(Side.Thread.SendVoiceDatagram(To, Voice, 2), 2);
    ASSERT_EQ(Side.Thread.SendGameDatagram(To, Small.data(), 3), 3);
    ASSERT_EQ(Side.Thread.SendGameDatagram(To, Big.data(), uint32_t(Big.size())), 1010);
    Side.Thread.TransferPass();
    const std::vector<std::vector<uint8_t>> Got = Probe.Receive(2);
    // The compound's first part is the type byte and twice 2 + 3 bytes, 11 in all; with the frame
    // length that is 13, and the voice makes 15. The big message would add 2 + 1,010 bytes,
    // reaching 1,025 even without the voice. The voice was queued between the small messages but
    // goes behind both, without a type byte.
    ASSERT_EQ(Got.size(), 2u);
    // The two small ones as one compound with the voice behind it...
    EXPECT_EQ(Got[0], (std::vector<uint8_t>{11, 0, 4, 3, 0, 0, 'a', 'b', 3, 0, 0, 'a', 'b', 9, 8}));
    // ... and the big one alone, as it would pass 1,024 bytes in a compound with them.
    EXPECT_EQ(Got[1].size(), 1012u);
    EXPECT_EQ(Side.Thread.GetFreeRecordCount(), NetworkThread::RecordCount);
}

namespace
{
// Stands in for the outcome of a send on whichever socket is used, since the argument is ignored.
int WouldBlock(winsock::SOCKET)
{
    return winsock::WSAEWOULDBLOCK;
}
} // namespace

TEST(NetworkThreadSending, ASendThatWouldBlockKeepsTheDatagramAtTheHeadOfTheQueue)
{
    FThreadOnSocket Side;
    FProbeSocket Probe;
    const std::vector<uint8_t> Game = {0, 'x'};
    Side.Thread.SendGameDatagram(LoopbackAddress(Probe.Port), Game.data(), 2);
    winsock::SetSendFaultHook(&WouldBlock);
    Side.Thread.TransferPass();
    // Taken out before the next pass, which would otherwise be blocked as well.
    winsock::SetSendFaultHook(nullptr);
    EXPECT_EQ(Side.Thread.GetSendQueueCount(), 1u);
    // An empty result takes the full time-out, hence the short 50 ms.
    EXPECT_TRUE(Probe.Receive(1, 50).empty());
    Side.Thread.TransferPass();
    EXPECT_EQ(Side.Thread.GetSendQueueCount(), 0u);
    EXPECT_EQ(Probe.Receive(1).size(), 1u);
}

TEST(NetworkThreadTransport, TheTransportConnectsAndDeliversThroughTwoNetworkThreads)
{
    FThreadOnSocket Left;
    FThreadOnSocket Right;
    for (FThreadOnSocket* Side : {&Left, &Right})
    {
        Side->Thread.SetPeriod(2);
        // Already true before the start, because the constructor of FThreadOnSocket ran a
        // TransferPass.
        ASSERT_TRUE(Side->Thread.IsRouterRegistered());
        ASSERT_TRUE(Side->Thread.Start());
    }
    TransportHost* HostLeft = TransportHost::Create(nullptr, 4, 0, 0, false, true, 1);
    TransportHost* HostRight = TransportHost::Create(nullptr, 4, 0, 0, false, true, 1);
    // The hooks are in place before Connect, so the connection is made through the network threads
    // from its first packet.
    HostLeft->SetHooks(Left.Thread.GetTransportHooks());
    HostRight->SetHooks(Right.Thread.GetTransportHooks());
    TransportPeer* Peer = HostLeft->Connect(LoopbackTransport(Right.Thread.GetLocalPort()), 2, 0, 0);
    ASSERT_NE(Peer, nullptr);

    std::vector<std::string> Received;
    bool Sent = false;
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Both hosts are serviced in turn from the test's own thread while the network threads run.
    // The deadline turns a connection that never comes about into a failed check instead of a
    // hang.
    while (Received.size() < 40 && std::chrono::steady_clock::now() < Deadline)
    {
        TransportEvent Event;
        while (HostLeft->Service(&Event, 0, false, 0) > 0)
            if (Event.Packet)
                NetPacket::Destroy(Event.Packet);
        // The state advances as HostLeft is serviced above; Sent keeps the messages from being
        // queued again on later turns.
        if (!Sent && Peer->State == TRANSPORT_PEER_STATE_CONNECTED)
        {
            for (int I = 0; I < 40; ++I)
            {
                // The lengths grow from 9 bytes to 1,570. From message 26 on (10 + 1,040 bytes) a
                // text no longer fits in one 1,024-byte record.
                const std::string Text = "message " + std::to_string(I) + std::string(I * 40, '.');
                Peer->Send(1, NetPacket::Create(Text.data(), uint32_t(Text.size()), NET_PACKET_FLAG_RELIABLE));
            }
            Sent = true;
        }
        while (HostRight->Service(&Event, 0, false, 0) > 0)
        {
            // The bytes are copied out first, since the packet is destroyed right after.
            if (Event.Type == TRANSPORT_EVENT_RECEIVE)
                Received.emplace_back(reinterpret_cast<const char*>(Event.Packet->Data()), Event.Packet->DataLength);
            if (Event.Packet)
                NetPacket::Destroy(Event.Packet);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1)); // polling interval only
    }
    // Stops here on a wrong count, so the loop below does not index past the end; that loop then
    // checks order as well as content.
    ASSERT_EQ(Received.size(), 40u);
    for (int I = 0; I < 40; ++I)
        EXPECT_EQ(Received[size_t(I)], "message " + std::to_string(I) + std::string(size_t(I) * 40, '.'));
    // The hosts go while Left and Right still exist, as their hooks come from those threads.
    TransportHost::Destroy(HostLeft);
    TransportHost::Destroy(HostRight);
}
