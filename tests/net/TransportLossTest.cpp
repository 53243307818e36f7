// Recovery from loss over the in-memory wire with a hand-driven clock: each
// step services both hosts, carries their datagrams (dropping a seeded share
// of them) and moves the clock one millisecond, so a datagram takes one
// millisecond each way and every figure below counts simulated time only.

#include "NetTestSupport.h"

#include "net/transport/TransportHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace
{
struct FLossyLink
{
    FMemoryLink Link;
    TransportPeer* OnA = nullptr;
    TransportPeer* OnB = nullptr;
    std::mt19937 Random;
    double Drop = 0.0;
    uint64_t Dropped = 0;

    explicit FLossyLink(uint32_t Seed) : Random(Seed) {}

    bool Connect()
    {
        if (!Link.Connect(OnA, OnB))
            return false;
        Link.Clock.SetAutoAdvance(0);
        return true;
    }
    void CarryLossy()
    {
        std::uniform_real_distribution<double> Chance(0.0, 1.0);
        for (FMemoryWire::Datagram& D : Link.WireA.Sent)
            if (Chance(Random) >= Drop)
                Link.WireB.Deliver(D.Bytes, Link.AddressA);
            else
                ++Dropped;
        Link.WireA.Sent.clear();
        for (FMemoryWire::Datagram& D : Link.WireB.Sent)
            if (Chance(Random) >= Drop)
                Link.WireA.Deliver(D.Bytes, Link.AddressB);
            else
                ++Dropped;
        Link.WireB.Sent.clear();
    }
    // One step: A collects what came back, B echoes what it receives.
    int Step()
    {
        int Received = 0;
        TransportEvent Event;
        while (Link.A->Service(&Event, 0, false, 0) > 0)
            if (Event.Type == TRANSPORT_EVENT_RECEIVE)
            {
                ++Received;
                NetPacket::Destroy(Event.Packet);
            }
        while (Link.B->Service(&Event, 0, false, 0) > 0)
            if (Event.Type == TRANSPORT_EVENT_RECEIVE)
                Event.Peer->Send(Event.ChannelID, Event.Packet);
        CarryLossy();
        Link.Clock.AdvanceMilliseconds(1);
        return Received;
    }
    // Milliseconds of simulated time for each of Count echoed messages of
    // Size bytes, sent one after the other.
    std::vector<int> RoundTrips(int Count, uint32_t Size)
    {
        std::vector<int> Times;
        std::vector<uint8_t> Payload(Size, 0x5A);
        for (int I = 0; I < Count; ++I)
        {
            if (OnA->Send(1, NetPacket::Create(Payload.data(), Size, NET_PACKET_FLAG_RELIABLE)) != 0)
                return Times;
            int Elapsed = 0;
            while (Step() == 0 && Elapsed < 60000)
                ++Elapsed;
            Times.push_back(Elapsed + 1);
        }
        return Times;
    }
};
} // namespace

namespace
{
double Mean(const std::vector<int>& Times)
{
    double Sum = 0.0;
    for (int T : Times)
        Sum += T;
    return Times.empty() ? 0.0 : Sum / double(Times.size());
}

int Percentile(std::vector<int> Times, int Percent)
{
    std::sort(Times.begin(), Times.end());
    return Times.empty() ? 0 : Times[Times.size() * size_t(Percent) / 100];
}
} // namespace

TEST(TransportLoss, TheEstimateComesDownToTheLinkAfterASlowFirstSample)
{
    FTransportBlockCounter Blocks;
    {
        FLossyLink L(3);
        ASSERT_TRUE(L.Connect());
        // A first sample taken at a busy moment: the echo of a message
        // comes back 200 ms late.
        L.OnA->HasRoundTripSample = false;
        std::vector<uint8_t> Payload(64, 0x21);
        ASSERT_EQ(L.OnA->Send(1, NetPacket::Create(Payload.data(), 64, NET_PACKET_FLAG_RELIABLE)), 0);
        TransportEvent Event;
        while (L.Link.A->Service(&Event, 0, false, 0) > 0)
        {
        }
        L.Link.Clock.AdvanceMilliseconds(200);
        L.Link.Carry();
        int Steps = 0;
        while (L.Step() == 0 && ++Steps < 100)
        {
        }
        EXPECT_GE(L.OnA->RoundTripTime, 30u);
        // Then the link's own 3 ms, exchange after exchange: the estimate
        // reaches it instead of stopping 7 ms above, and the variance decays,
        // so a lost packet waits a few round trips, not dozens.
        const std::vector<int> Times = L.RoundTrips(150, 64);
        ASSERT_EQ(Times.size(), 150u);
        EXPECT_EQ(Times.back(), 3);
        EXPECT_LE(L.OnA->RoundTripTime, 4u);
        EXPECT_LE(L.OnA->RoundTripTime + 4 * L.OnA->RoundTripTimeVariance, 10u);
        EXPECT_GE(L.OnA->RoundTripTimeVariance, 1u) << "the millisecond clock's own jitter stays in the time-out";
    }
    EXPECT_EQ(Blocks.Live(), 0);
}

TEST(TransportLoss, ALostMessageOrEchoComesBackWithinOneResendTimeOut)
{
    FTransportBlockCounter Blocks;
    {
        FLossyLink L(5);
        ASSERT_TRUE(L.Connect());
        ASSERT_EQ(L.RoundTrips(100, 64).size(), 100u); // settle the estimate on the link
        const uint32_t Timeout = L.OnA->RoundTripTime + 4 * L.OnA->RoundTripTimeVariance;
        ASSERT_LE(Timeout, 10u);
        // Drop the first datagram A sends (the message), then the first B
        // sends after it (its acknowledgement, so the echo still goes): each
        // round trip waits for one resend at most.
        for (FMemoryWire* Lossy : {&L.Link.WireA, &L.Link.WireB})
        {
            std::vector<uint8_t> Payload(64, 0x21);
            ASSERT_EQ(L.OnA->Send(1, NetPacket::Create(Payload.data(), 64, NET_PACKET_FLAG_RELIABLE)), 0);
            bool DroppedOne = false;
            int Elapsed = 1;
            TransportEvent Event;
            int Received = 0;
            while (Received == 0 && Elapsed < 1000)
            {
                while (L.Link.A->Service(&Event, 0, false, 0) > 0)
                    if (Event.Type == TRANSPORT_EVENT_RECEIVE)
                    {
                        ++Received;
                        NetPacket::Destroy(Event.Packet);
                    }
                while (L.Link.B->Service(&Event, 0, false, 0) > 0)
                    if (Event.Type == TRANSPORT_EVENT_RECEIVE)
                        Event.Peer->Send(Event.ChannelID, Event.Packet);
                if (!DroppedOne && !Lossy->Sent.empty())
                {
                    Lossy->Sent.erase(Lossy->Sent.begin());
                    DroppedOne = true;
                }
                L.CarryLossy();
                L.Link.Clock.AdvanceMilliseconds(1);
                ++Elapsed;
            }
            EXPECT_TRUE(DroppedOne);
            EXPECT_LE(Elapsed, int(3 + Timeout + 1)) << (Lossy == &L.Link.WireA ? "message lost" : "ack lost");
        }
        // Let the last resends settle before the hosts go.
        for (int I = 0; I < 100; ++I)
            L.Step();
    }
    EXPECT_EQ(Blocks.Live(), 0);
}

TEST(TransportLoss, RoundTripsUnderSeededLossStayCloseToTheLossFreeOnes)
{
    // Each datagram either way is lost with the given chance; the same seed
    // loses the same datagrams every run. Bounds in simulated milliseconds
    // (the link's round trip is 3): the resend time-out follows the link, so
    // a loss costs a few round trips, and only runs of losses cost more.
    struct FCase
    {
        double Drop;
        double MeanAtMost;
        int P90AtMost;
        int P99AtMost;
    };
    const FCase Cases[] = {
        {0.0, 3.0, 3, 3},
        {0.10, 6.5, 12, 40},
        {0.25, 30.0, 40, 400},
    };
    FTransportBlockCounter Blocks;
    for (const FCase& Case : Cases)
    {
        FLossyLink L(11);
        ASSERT_TRUE(L.Connect());
        L.Drop = Case.Drop;
        const std::vector<int> Times = L.RoundTrips(2000, 64);
        ASSERT_EQ(Times.size(), 2000u);
        EXPECT_LE(Mean(Times), Case.MeanAtMost) << "drop " << Case.Drop;
        EXPECT_LE(Percentile(Times, 90), Case.P90AtMost) << "drop " << Case.Drop;
        EXPECT_LE(Percentile(Times, 99), Case.P99AtMost) << "drop " << Case.Drop;
        EXPECT_EQ(Percentile(Times, 50), 3) << "drop " << Case.Drop;
        if (Case.Drop > 0.0)
        {
            EXPECT_GT(L.Dropped, 0u);
        }
    }
    EXPECT_EQ(Blocks.Live(), 0);
}
