// The player heartbeat table: answers, replies, schedules and expiry, on
// the table itself with a chosen clock, and between two network threads.

#include "NetTestSupport.h"

#include "net/NetPlayerSlotTable.h"
#include "net/NetworkThread.h"
#include "online_service/bdNet/bdNetImpl.h"
#include "platform/win32/Clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace
{
// Keeps a copy of the bytes and the address, because a test compares them long after the table's
// call has returned. It reports success for each message, so the table never meets a failed send
// here.
struct FRecordingSender final : public FControlSender
{
    struct Message
    {
        sockaddr_in To;
        std::vector<uint8_t> Bytes;
    };
    std::vector<Message> Sent;
    bool SendControl(const sockaddr_in& To, const uint8_t* Bytes, uint32_t Length) override
    {
        Sent.push_back({To, std::vector<uint8_t>(Bytes, Bytes + Length)});
        return true;
    }
};
} // namespace

TEST(HeartbeatTable, RequestsAreAnsweredWithTheEngineFlagsAndRepliesUpdateEntries)
{
    NetPlayerSlotTable Table;
    FRecordingSender Sender;
    const sockaddr_in Peer = LoopbackAddress(8888);
    // The two flags show up as the fourth byte of an answer: GameFlag 3 in the answer to kind 2,
    // ReadyFlag 0 in the answer to kind 0. Kinds 1 and 3 are answered with three bytes.
    Table.GameFlag = 3;
    Table.ReadyFlag = 0;
    for (uint8_t Kind = 0; Kind < 4; ++Kind)
    {
        // The second byte tells a request (0) from a reply (1), and the third is the kind, which
        // the answer repeats.
        const uint8_t Request[] = {2, 0, Kind};
        Table.HandleMessage(Peer, Request, 3, Sender);
    }
    ASSERT_EQ(Sender.Sent.size(), 4u);
    EXPECT_EQ(Sender.Sent[0].Bytes, (std::vector<uint8_t>{2, 1, 0, 0}));
    EXPECT_EQ(Sender.Sent[1].Bytes, (std::vector<uint8_t>{2, 1, 1}));
    EXPECT_EQ(Sender.Sent[2].Bytes, (std::vector<uint8_t>{2, 1, 2, 3}));
    EXPECT_EQ(Sender.Sent[3].Bytes, (std::vector<uint8_t>{2, 1, 3}));

    // A reply for a kind without an entry is ignored; with one it counts.
    const uint8_t Reply[] = {2, 1, 2, 7};
    Table.HandleMessage(Peer, Reply, 4, Sender);
    EXPECT_EQ(Table.FindEntry(Peer, 2), nullptr);
    // The reply above made no entry; UseEntry does, and its RemoteState starts at 1 until a reply
    // brings another value.
    HeartbeatEntry* Entry = Table.UseEntry(Peer, 2);
    ASSERT_NE(Entry, nullptr);
    EXPECT_EQ(Entry->RemoteState, 1);
    // The same four bytes now find an entry, so the last one, 7, becomes its RemoteState.
    Table.HandleMessage(Peer, Reply, 4, Sender);
    EXPECT_EQ(Entry->RemoteState, 7);
    EXPECT_GT(Entry->LastReply, 0.0);
    // Creating a kind 0 entry sets the ready flag.
    Table.UseEntry(Peer, 0);
    EXPECT_EQ(Table.ReadyFlag.load(), 1);

    // Short, unknown and foreign messages change nothing.
    const std::vector<std::vector<uint8_t>> Junk = {{2}, {2, 1}, {2, 1, 9, 1}, {2, 7, 1}, {3, 0, 1}, {2, 1, 0}};
    const size_t Before = Sender.Sent.size();
    // In turn: two messages too short to hold a kind, an unknown kind 9, a second byte that is
    // neither request nor reply, a foreign first byte, and a kind 0 reply without its fourth byte.
    for (const std::vector<uint8_t>& Bytes : Junk)
        Table.HandleMessage(Peer, Bytes.data(), uint32_t(Bytes.size()), Sender);
    EXPECT_EQ(Sender.Sent.size(), Before);
    // Port 0 or address 0 is no player.
    EXPECT_EQ(Table.UseEntry(LoopbackAddress(0), 1), nullptr);
}

TEST(HeartbeatTable, EntriesSendOnTheirScheduleAndExpireWhenTheRemoteFallsSilent)
{
    // Time moves only through AdvanceMilliseconds, so the sends can be counted exactly. The inner
    // block destroys the table before the clock is reset, and the reset must come before this
    // local clock goes out of scope.
    plat::ManualClock Clock(1'000'000'000'000);
    plat::SetClock(&Clock);
    {
        NetPlayerSlotTable Table;
        FRecordingSender Sender;
        const sockaddr_in Peer = LoopbackAddress(8888);
        // One peer may hold an entry of each kind. The pointers are used after further UseEntry
        // calls, so adding an entry must not move the earlier ones.
        HeartbeatEntry* Fast = Table.UseEntry(Peer, 3);
        HeartbeatEntry* Silent = Table.UseEntry(Peer, 1);
        HeartbeatEntry* State = Table.UseEntry(Peer, 2);

        auto CountKind = [&](uint8_t Kind)
        {
            size_t Count = 0;
            for (const auto& M : Sender.Sent)
                Count += M.Bytes == std::vector<uint8_t>{2, 0, Kind};
            return Count;
        };
        // Every new entry asks at once.
        Table.Tick(HeartbeatNow(), Sender);
        EXPECT_EQ(CountKind(1), 1u);
        EXPECT_EQ(CountKind(2), 1u);
        EXPECT_EQ(CountKind(3), 1u);
        // The fast probe every 0.1 s.
        for (int Step = 0; Step < 10; ++Step)
        {
            // 101 ms is just past the 0.1 s interval, so each step makes the kind 3 entry due
            // once.
            Clock.AdvanceMilliseconds(101);
            Table.Tick(HeartbeatNow(), Sender);
        }
        // One request from the first tick and ten from the steps.
        EXPECT_EQ(CountKind(3), 11u);

        // Replies come in, then the remote falls silent.
        const uint8_t Replies[][4] = {{2, 1, 1, 0}, {2, 1, 2, 5}, {2, 1, 3, 0}};
        // Kinds 1 and 3 pass a length of 3: their fourth byte only fills the row of the array and
        // is not part of the message.
        Table.HandleMessage(Peer, Replies[0], 3, Sender);
        Table.HandleMessage(Peer, Replies[1], 4, Sender);
        Table.HandleMessage(Peer, Replies[2], 3, Sender);
        EXPECT_EQ(State->RemoteState, 5);
        Clock.AdvanceMilliseconds(3100); // past D = 3 s
        Table.Tick(HeartbeatNow(), Sender);
        // 2 is the state of an entry whose remote has fallen silent; it replaces the 5 from the
        // last reply.
        EXPECT_EQ(State->RemoteState, 2);
        // Kind 1 expires after B = 5 s and then sends nothing more.
        Clock.AdvanceMilliseconds(2000);
        // 3100 + 2000 = 5100 ms have passed since the replies, more than the 5000 ms allowed. The
        // count is taken after this tick, so only the later one must add nothing.
        Table.Tick(HeartbeatNow(), Sender);
        const size_t Kind1Sent = CountKind(1);
        Clock.AdvanceMilliseconds(1000);
        Table.Tick(HeartbeatNow(), Sender);
        EXPECT_EQ(CountKind(1), Kind1Sent);
        EXPECT_GT(Silent->LastReply, 0.0);
        (void)Fast;
    }
    plat::ResetClock();
}

TEST(HeartbeatTable, AKindOneEntryWithoutAnyReplyNeverExpires)
{
    plat::ManualClock Clock(1'000'000'000'000);
    plat::SetClock(&Clock);
    {
        NetPlayerSlotTable Table;
        FRecordingSender Sender;
        Table.UseEntry(LoopbackAddress(8888), 1);
        for (int Step = 0; Step < 100; ++Step)
        {
            Clock.AdvanceMilliseconds(1000);
            Table.Tick(HeartbeatNow(), Sender);
        }
        // One request for each step of 1000 ms, still going after 100 s, twenty times the 5 s
        // limit that applies once a reply has come.
        EXPECT_EQ(Sender.Sent.size(), 100u);
    }
    plat::ResetClock();
}

TEST(HeartbeatTable, TwoNetworkThreadsExchangeHeartbeatsAndASilentPlayerExpires)
{
    // Declared before the threads that hold pointers to them, so the kits are destroyed after the
    // threads.
    bdNetImpl KitA;
    bdNetImpl KitB;
    TWorkerThread<NetworkThread> A(&KitA);
    TWorkerThread<NetworkThread> B(&KitB);
    for (auto [Thread, Kit] : {std::pair{&A, &KitA}, std::pair{&B, &KitB}})
    {
        ASSERT_TRUE(Thread->InitSockets(nullptr, htonl(INADDR_LOOPBACK)));
        ASSERT_TRUE(Thread->EnsureLanSocket(0));
        bdNetStartParams Params;
        // The kit works on the thread's own socket, so that socket has to exist before the start;
        // the router is expected to be registered after one transfer pass.
        Params.m_socket = &Thread->GetSocket();
        Params.m_localAddresses.pushBack(bdInetAddr(0x7F000001u));
        ASSERT_TRUE(Kit->start(Params));
        Thread->TransferPass();
        ASSERT_TRUE(Thread->IsRouterRegistered());
    }
    // B answers a kind 2 request with this flag, so A's entry should reach RemoteState 4.
    B.GetSlots().GameFlag = 4;
    // Shortened from 3 s so that the silence below does not hold up the test.
    A.GetSlots().Settings.D = 0.3f;
    A.GetSlots().Settings.E = 0.05f;
    HeartbeatEntry* Entry = A.GetSlots().UseEntry(LoopbackAddress(B.GetLocalPort()), 2);
    ASSERT_NE(Entry, nullptr);

    auto Pass = [](NetworkThread& Thread)
    {
        Thread.ControlPass();
        Thread.TransferPass();
    };
    // One limit of 20 s for both loops together. A loop that runs out of time just ends, and the
    // expectation after it fails.
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (Entry->RemoteState != 4 && std::chrono::steady_clock::now() < Deadline)
    {
        Pass(A);
        Pass(B);
        std::this_thread::sleep_for(std::chrono::milliseconds(2)); // socket delivery
    }
    EXPECT_EQ(Entry->RemoteState, 4);
    // B stops answering: A's entry expires after D seconds of silence.
    while (Entry->RemoteState != 2 && std::chrono::steady_clock::now() < Deadline)
    {
        // Without passes for B nothing answers A's requests any more.
        Pass(A);
        std::this_thread::sleep_for(std::chrono::milliseconds(10)); // the entry's schedule runs on real time here
    }
    EXPECT_EQ(Entry->RemoteState, 2);
    KitA.stop();
    KitB.stop();
}
