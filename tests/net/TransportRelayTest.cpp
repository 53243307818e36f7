// Two transports over 127.0.0.1 through the seeded lossy relay: in one
// process, and in two processes (this test program started again on a
// hidden test that plays the sending side).

#include "LossyRelay.h"
#include "NetTestSupport.h"

#include "net/transport/TransportHost.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

// POSIX leaves it to the program to declare environ. The two-process test copies it so that the
// child keeps the parent's environment and gains one variable.
extern char** environ;

namespace
{
using Clock = std::chrono::steady_clock;

// Shared by both processes: the child sends this many messages and the parent answers "done" when
// it has counted as many. Both run the same binary, so a change here reaches both sides.
constexpr uint32_t ProcessMessageCount = 10000;
constexpr const char* RelayPortVariable = "MG_TRANSPORT_RELAY_PORT";

// Message I: its number, then bytes that depend on it; every 25th is large
// enough to travel as four fragments.
std::vector<uint8_t> MessageBytes(uint32_t Index)
{
    // Messages 0, 25, 50 and so on have 3000 bytes, the others 8 to 197: message 6 has 8 + 222 %
    // 190 = 40. The minimum of 8 leaves room for the four number bytes written next.
    const uint32_t Length = Index % 25 == 0 ? 3000 : 8 + (Index * 37) % 190;
    std::vector<uint8_t> Bytes(Length);
    // The number goes in low byte first: message 300 (0x012C) starts 2C 01 00 00.
    for (uint32_t I = 0; I < 4; ++I)
        Bytes[I] = uint8_t(Index >> (8 * I));
    // The sum wraps at 256: message 9 has 279 + 4 = 283, stored as 27, at position 4. The bytes
    // differ from one message to the next, so a mixed-up payload is noticed.
    for (uint32_t I = 4; I < Length; ++I)
        Bytes[I] = uint8_t(Index * 31 + I);
    return Bytes;
}

bool IsMessage(const NetPacket* Packet, uint32_t Index)
{
    const std::vector<uint8_t> Expected = MessageBytes(Index);
    // The lengths are compared first, so std::equal cannot read past the end of a packet that is
    // too short.
    return Packet->DataLength == Expected.size() && std::equal(Expected.begin(), Expected.end(), Packet->Data());
}

// Services a host for up to Milliseconds, handing each event to Handle.
template <class F>
void ServiceFor(TransportHost* Host, uint32_t Milliseconds, F&& Handle)
{
    TransportEvent Event;
    // Only this first call may wait. The calls in the loop pass a time-out of 0 and just collect
    // what is ready; zero or a negative result ends the loop.
    int Result = Host->Service(&Event, Milliseconds, false, 0);
    while (Result > 0)
    {
        // Handle takes over the event's packet, if it has one, and must destroy it; nothing here
        // does.
        Handle(Event);
        Result = Host->Service(&Event, 0, false, 0);
    }
}

FRelaySettings HarshRelay(uint32_t Seed)
{
    FRelaySettings Settings;
    Settings.Seed = Seed;
    Settings.Drop = 0.20;
    Settings.Duplicate = 0.05;
    Settings.Reorder = 0.10;
    Settings.MinDelayMs = 0;
    Settings.MaxDelayMs = 3;
    return Settings;
}
} // namespace

TEST(TransportRelay, OneProcessDeliversEveryReliableMessageInOrderThroughALossyRelay)
{
    TransportHost* Server = TransportHost::Create(nullptr, 4, 0, 0, false, false, 0);
    ASSERT_NE(Server, nullptr);
    // The order of creation matters: the relay needs the server's port, and the client connects to
    // the relay's port instead of the server's, so that its traffic passes through the relay.
    FLossyRelay Relay(HarshRelay(7), Server->GetBoundPort());
    TransportHost* Client = TransportHost::Create(nullptr, 1, 0, 0, false, false, 0);
    ASSERT_NE(Client, nullptr);
    TransportPeer* ToServer = Client->Connect(LoopbackTransport(Relay.ClientPort()), 2, 0, 0);
    ASSERT_NE(ToServer, nullptr);

    constexpr uint32_t Count = 1500;
    uint32_t Next = 0;
    // Once false it stays false, so a single lost, repeated or swapped message fails the test even
    // if later ones match.
    bool Ordered = true;
    bool Sent = false;
    // Bounds the loop if messages stop arriving. Next then stays below Count and the check after
    // the loop fails.
    const auto Deadline = Clock::now() + std::chrono::seconds(90);
    while (Next < Count && Clock::now() < Deadline)
    {
        // The client's events do not matter here, but servicing it moves its handshake,
        // acknowledgements and resends along.
        ServiceFor(Client, 1,
                   [](TransportEvent& E)
                   {
                       if (E.Packet)
                           NetPacket::Destroy(E.Packet);
                   });
        if (!Sent && ToServer->State == TRANSPORT_PEER_STATE_CONNECTED)
        {
            // All messages are queued in one go, once the handshake is complete; Sent keeps later
            // passes from queuing them again.
            for (uint32_t I = 0; I < Count; ++I)
            {
                const std::vector<uint8_t> Bytes = MessageBytes(I);
                ASSERT_EQ(ToServer->Send(
                              1, NetPacket::Create(Bytes.data(), uint32_t(Bytes.size()), NET_PACKET_FLAG_RELIABLE)),
                          0);
            }
            Sent = true;
        }
        ServiceFor(Server, 1,
                   [&](TransportEvent& E)
                   {
                       if (E.Type == TRANSPORT_EVENT_RECEIVE)
                       {
                           // Compared before Next moves on, so Next is the number of the message
                           // expected now. It counts mismatching messages too.
                           Ordered = Ordered && IsMessage(E.Packet, Next);
                           ++Next;
                       }
                       if (E.Packet)
                           NetPacket::Destroy(E.Packet);
                   });
    }
    EXPECT_EQ(Next, Count);
    EXPECT_TRUE(Ordered);
    // Without these three checks the test could pass over a relay that disturbed nothing.
    EXPECT_GT(Relay.Dropped(), 0u);
    EXPECT_GT(Relay.Duplicated(), 0u);
    EXPECT_GT(Relay.Reordered(), 0u);
    TransportHost::Destroy(Client);
    TransportHost::Destroy(Server);
}

// The sending side of the two-process test; runs only when started by it.
TEST(TransportProcessChild, DISABLED_SendsTheMessagesThroughTheRelay)
{
    // The parent passes the relay's port in the environment. Started by hand without it, the test
    // stops here.
    const char* Port = std::getenv(RelayPortVariable);
    ASSERT_NE(Port, nullptr);
    TransportHost* Client = TransportHost::Create(nullptr, 1, 0, 0, false, false, 0);
    ASSERT_NE(Client, nullptr);
    TransportPeer* ToServer = Client->Connect(LoopbackTransport(uint16_t(std::atoi(Port))), 2, 0, 0);
    ASSERT_NE(ToServer, nullptr);
    bool Sent = false;
    bool Done = false;
    const auto Deadline = Clock::now() + std::chrono::seconds(240);
    // The child goes on servicing after it has queued everything, since lost messages still have
    // to be resent. It leaves on "done" or at the deadline.
    while (!Done && Clock::now() < Deadline)
    {
        ServiceFor(Client, 2,
                   [&](TransportEvent& E)
                   {
                       // The length is checked before the text, so that four bytes are there to
                       // read.
                       if (E.Type == TRANSPORT_EVENT_RECEIVE && E.Packet->DataLength == 4 &&
                           std::string(reinterpret_cast<const char*>(E.Packet->Data()), 4) == "done")
                           Done = true;
                       if (E.Packet)
                           NetPacket::Destroy(E.Packet);
                   });
        if (!Sent && ToServer->State == TRANSPORT_PEER_STATE_CONNECTED)
        {
            for (uint32_t I = 0; I < ProcessMessageCount; ++I)
            {
                const std::vector<uint8_t> Bytes = MessageBytes(I);
                ASSERT_EQ(ToServer->Send(
                              1, NetPacket::Create(Bytes.data(), uint32_t(Bytes.size()), NET_PACKET_FLAG_RELIABLE)),
                          0);
            }
            Sent = true;
        }
    }
    // An EXPECT, so the disconnect and clean-up below still run. A failure makes the child exit
    // with a non-zero status, which the parent checks.
    EXPECT_TRUE(Done);
    ToServer->Disconnect();
    TransportHost::Destroy(Client);
}

TEST(TransportRelay, TwoProcessesDeliverTenThousandMessagesCompleteAndInOrderAtTwentyPercentLoss)
{
    TransportHost* Server = TransportHost::Create(nullptr, 4, 0, 0, false, false, 0);
    ASSERT_NE(Server, nullptr);
    FLossyRelay Relay(HarshRelay(20240601), Server->GetBoundPort());

    const std::string PortText = std::string(RelayPortVariable) + "=" + std::to_string(Relay.ClientPort());
    std::vector<std::string> Environment;
    for (char** Entry = environ; *Entry; ++Entry)
        Environment.emplace_back(*Entry);
    Environment.push_back(PortText);
    // The pointers are taken after the last string is added: a growing vector moves its strings,
    // which would leave earlier pointers dangling.
    std::vector<char*> EnvironmentPointers;
    for (std::string& Text : Environment)
        EnvironmentPointers.push_back(Text.data());
    EnvironmentPointers.push_back(nullptr);
    std::string Program = "/proc/self/exe";
    // The filter names one test. Without it the child would run the whole program, this test
    // included, and start children of its own.
    std::string Filter = "--gtest_filter=TransportProcessChild.DISABLED_SendsTheMessagesThroughTheRelay";
    std::string Disabled = "--gtest_also_run_disabled_tests";
    char* Arguments[] = {Program.data(), Filter.data(), Disabled.data(), nullptr};
    pid_t Child = 0;
    // posix_spawn returns the error number itself, so 0 means that the child was started.
    ASSERT_EQ(posix_spawn(&Child, "/proc/self/exe", nullptr, nullptr, Arguments, EnvironmentPointers.data()), 0);

    uint32_t Next = 0;
    bool Ordered = true;
    TransportPeer* FromChild = nullptr;
    bool DoneSent = false;
    bool ChildLeft = false;
    const auto Deadline = Clock::now() + std::chrono::seconds(240);
    while (!ChildLeft && Clock::now() < Deadline)
    {
        ServiceFor(Server, 2,
                   [&](TransportEvent& E)
                   {
                       if (E.Type == TRANSPORT_EVENT_CONNECT)
                           FromChild = E.Peer;
                       else if (E.Type == TRANSPORT_EVENT_RECEIVE)
                       {
                           // The bound on Next makes a surplus message count as an error, even one
                           // whose bytes would fit the next number.
                           Ordered = Ordered && Next < ProcessMessageCount && IsMessage(E.Packet, Next);
                           ++Next;
                       }
                       else if (E.Type == TRANSPORT_EVENT_DISCONNECT)
                           ChildLeft = true;
                       if (E.Packet)
                           NetPacket::Destroy(E.Packet);
                   });
        if (Next == ProcessMessageCount && FromChild && !DoneSent)
        {
            FromChild->Send(0, NetPacket::Create("done", 4, NET_PACKET_FLAG_RELIABLE));
            DoneSent = true;
        }
        int Status = 0;
        // The child's disconnect can get lost in the relay, so its exit is watched for as well.
        // WNOHANG keeps the loop servicing the server.
        if (DoneSent && waitpid(Child, &Status, WNOHANG) == Child)
        {
            // Zero marks the child as reaped, so the block after the loop does not wait for it
            // again.
            Child = 0;
            ChildLeft = true;
            EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0);
        }
    }
    if (Child)
    {
        int Status = 0;
        const auto Wait = Clock::now() + std::chrono::seconds(30);
        // The server is still serviced while the child winds down, so that late traffic gets its
        // answers.
        while (waitpid(Child, &Status, WNOHANG) == 0 && Clock::now() < Wait)
            ServiceFor(Server, 5,
                       [](TransportEvent& E)
                       {
                           if (E.Packet)
                               NetPacket::Destroy(E.Packet);
                       });
        // If the loop above reaped the child, this call finds none and returns -1; Status still
        // holds the exit status for the else branch. A result of 0 means that the child is still
        // running.
        if (waitpid(Child, &Status, WNOHANG) == 0)
        {
            // SIGKILL cannot be caught or ignored, so the blocking wait that follows comes to an
            // end.
            kill(Child, SIGKILL);
            waitpid(Child, &Status, 0);
            ADD_FAILURE() << "the sending process did not end";
        }
        else
            EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0);
    }
    EXPECT_EQ(Next, ProcessMessageCount);
    EXPECT_TRUE(Ordered);
    EXPECT_GT(Relay.Dropped(), 1000u);
    EXPECT_GT(Relay.Duplicated(), 0u);
    EXPECT_GT(Relay.Reordered(), 0u);
    TransportHost::Destroy(Server);
}
