// The reliable and unreliable windows of a unicast connection: the 128
// slots, when new data and retransmissions go out, the congestion window on
// losses, acknowledgements with gap blocks and round-trip samples, the
// receive credit, and the unreliable stream's ordering.

#include "online_service/KitTestSupport.h"
#include "online_service/OnlineTestSupport.h"
#include "online_service/bdConnection/bdWindows.h"

#include <gtest/gtest.h>

#include <vector>

using namespace kit_test;
using online_test::FLogCapture;

namespace
{
// A data chunk whose size estimate is Size bytes (8 of them overhead).
bdReference<bdDataChunk> ChunkOfSize(uint32_t Size, bool Reliable = true)
{
    const std::vector<uint8_t> Payload(Size - 8, 1);
    const bdReference<bdMessage> Message(new bdMessage(1, Payload.data(), uint32_t(Payload.size()), true, nullptr, 0));
    return bdReference<bdDataChunk>(
        new bdDataChunk(Message, Reliable ? bdDataChunk::BD_DC_RELIABLE : bdDataChunk::BD_DC_UNRELIABLE));
}

// The sequence numbers of the data chunks one packet takes.
std::vector<uint16_t> Send(bdReliableSendWindow& Window, uint32_t DatagramSize = 15360)
{
    bdPacket Packet(1, DatagramSize);
    Window.getDataToSend(Packet);
    std::vector<uint16_t> Numbers;
    bdReference<bdChunk> Chunk;
    while (Packet.getNextChunk(Chunk))
        Numbers.push_back(static_cast<bdDataChunk*>(Chunk.get())->getSequenceNumber());
    return Numbers;
}

bdSAckChunk Sack(uint16_t Cumulative, std::vector<std::pair<uint16_t, uint16_t>> Blocks = {}, int32_t Window = 1500)
{
    bdSAckChunk Ack(Cumulative, Window);
    for (const auto& [Start, End] : Blocks)
        Ack.addGapBlock(Start, End);
    return Ack;
}

class Windows : public ::testing::Test
{
protected:
    FClockScope Clock;
    FLogCapture Log;
};
} // namespace

TEST_F(Windows, At128UnacknowledgedChunksTheWindowIsFull)
{
    bdReliableSendWindow Window;
    for (int I = 0; I < 128; ++I)
        ASSERT_TRUE(Window.add(ChunkOfSize(20)));
    EXPECT_FALSE(Window.add(ChunkOfSize(20)));
    EXPECT_TRUE(Log.Contains("reliable message window is full."));
    EXPECT_FALSE(Window.isAllAcknowledged());
}

TEST_F(Windows, NewDataFollowsThePeerWindowAndThenOneChunkPerPacket)
{
    struct Case
    {
        uint32_t Size;
        bool RuleB;
    } Cases[] = {{1499, false}, {1500, true}};
    for (const Case& C : Cases)
    {
        bdReliableSendWindow Window;
        Window.add(ChunkOfSize(C.Size));
        Log.Clear();
        EXPECT_EQ(Send(Window).size(), 1u);
        EXPECT_EQ(Log.Contains("(rule b)"), C.RuleB) << C.Size;
    }
    // With the peer's 1500 bytes spent, one new chunk per packet.
    bdReliableSendWindow Window;
    for (int I = 0; I < 5; ++I)
        Window.add(ChunkOfSize(1000));
    EXPECT_EQ(Send(Window), (std::vector<uint16_t>{0, 1}));
    EXPECT_EQ(Send(Window), (std::vector<uint16_t>{2}));
    EXPECT_EQ(Send(Window), (std::vector<uint16_t>{3}));
    EXPECT_EQ(Window.getBytesInFlight(), 4000);
}

TEST_F(Windows, ThreeReportsOfAHoleGiveAFastRetransmission)
{
    bdReliableSendWindow Window;
    for (int I = 0; I < 5; ++I)
        Window.add(ChunkOfSize(100));
    ASSERT_EQ(Send(Window).size(), 5u);
    float RoundTrip = 0;
    // 0 arrived, 1 is missing, 2 to 4 arrived: three times.
    for (int I = 0; I < 3; ++I)
        ASSERT_TRUE(Window.handleAck(Sack(0, {{2, 4}}), RoundTrip));
    Log.Clear();
    EXPECT_EQ(Send(Window), (std::vector<uint16_t>{1}));
    EXPECT_TRUE(Log.Contains("sent retransmit (fast retransmit) 1"));
    EXPECT_EQ(Window.getCongestionWindow(), 30768);
    EXPECT_EQ(Window.getSlowStartThreshold(), 30768);
    // The miss count starts again: the next packet repeats nothing, and
    // further reports while the copy travels send it no second time; its
    // time-out does.
    EXPECT_TRUE(Send(Window).empty());
    for (int I = 0; I < 3; ++I)
        ASSERT_TRUE(Window.handleAck(Sack(0, {{2, 4}}), RoundTrip));
    EXPECT_TRUE(Send(Window).empty());
    Clock.Advance(0.31);
    Log.Clear();
    EXPECT_EQ(Send(Window), (std::vector<uint16_t>{1}));
    EXPECT_TRUE(Log.Contains("sent retransmit (rto timeout) 1"));
    // Gap-acknowledged chunks are not resent on time-out before their time.
    EXPECT_TRUE(Window.handleAck(Sack(4), RoundTrip));
    EXPECT_TRUE(Window.isAllAcknowledged());
}

TEST_F(Windows, ATimeOutDoublesTheRetransmissionTimeOutUpTo2Seconds)
{
    bdReliableSendWindow Window;
    Window.setRTO(1.5f);
    Window.add(ChunkOfSize(100));
    ASSERT_EQ(Send(Window).size(), 1u);
    Clock.Advance(1.4);
    EXPECT_TRUE(Send(Window).empty());
    // The loss is seen after 1.5 s: the chunk goes out again at once, the
    // time-out doubles (to 2.0, not 3.0) and the congestion window drops to
    // one step.
    Clock.Advance(0.2);
    Log.Clear();
    EXPECT_EQ(Send(Window), (std::vector<uint16_t>{0}));
    EXPECT_TRUE(Log.Contains("sent retransmit (rto timeout) 0"));
    EXPECT_FLOAT_EQ(Window.getRTO(), 2.0f);
    EXPECT_EQ(Window.getCongestionWindow(), 15384);
    EXPECT_EQ(Window.getSlowStartThreshold(), 30768);
    EXPECT_EQ(Window.getBytesInFlight(), 100);
    // The next round waits the doubled time-out.
    Clock.Advance(1.9);
    EXPECT_TRUE(Send(Window).empty());
    Clock.Advance(0.2);
    EXPECT_EQ(Send(Window), (std::vector<uint16_t>{0}));
}

TEST_F(Windows, WhatTheReceiverReportedHoldingIsNotResentAndOneTimeOutBacksOffOnce)
{
    bdReliableSendWindow Window;
    for (int I = 0; I < 5; ++I)
        Window.add(ChunkOfSize(100));
    ASSERT_EQ(Send(Window).size(), 5u);
    float RoundTrip = 0;
    Clock.Advance(0.01);
    ASSERT_TRUE(Window.handleAck(Sack(0), RoundTrip));
    EXPECT_NEAR(RoundTrip, 0.01f, 1e-4);
    // No new cumulative point: the first chunk reported in a gap block
    // (sent once) gives the sample.
    Clock.Advance(0.01);
    ASSERT_TRUE(Window.handleAck(Sack(0, {{2, 4}}), RoundTrip));
    EXPECT_NEAR(RoundTrip, 0.02f, 1e-4);
    // Past the time-out only the hole goes out again.
    Clock.Advance(0.35);
    EXPECT_EQ(Send(Window), (std::vector<uint16_t>{1}));
    EXPECT_FLOAT_EQ(Window.getRTO(), 0.6f);

    // Chunks found lost one call after another within one time-out back
    // off once.
    bdReliableSendWindow Later;
    Later.setRTO(0.1f);
    Later.add(ChunkOfSize(100));
    Send(Later);
    Clock.Advance(0.05);
    Later.add(ChunkOfSize(100));
    EXPECT_EQ(Send(Later), (std::vector<uint16_t>{1}));
    Clock.Advance(0.07);
    EXPECT_EQ(Send(Later), (std::vector<uint16_t>{0}));
    EXPECT_FLOAT_EQ(Later.getRTO(), 0.2f);
    Clock.Advance(0.14);
    EXPECT_EQ(Send(Later), (std::vector<uint16_t>{1}));
    EXPECT_FLOAT_EQ(Later.getRTO(), 0.2f);
}

TEST_F(Windows, AcknowledgementsGiveRoundTripsOnlyForChunksSentOnce)
{
    bdReliableSendWindow Window;
    Window.add(ChunkOfSize(100));
    Window.add(ChunkOfSize(100));
    Send(Window);
    Clock.Advance(0.25);
    float RoundTrip = 0;
    ASSERT_TRUE(Window.handleAck(Sack(0), RoundTrip));
    EXPECT_NEAR(RoundTrip, 0.25f, 1e-4);
    // Number 1 goes out a second time; its acknowledgement gives no sample.
    Clock.Advance(0.4);
    ASSERT_EQ(Send(Window), (std::vector<uint16_t>{1}));
    ASSERT_TRUE(Window.handleAck(Sack(1), RoundTrip));
    EXPECT_EQ(RoundTrip, 0.0f);
    // A stale acknowledgement is accepted and changes nothing; one for
    // something never sent is refused.
    EXPECT_TRUE(Window.handleAck(Sack(0), RoundTrip));
    EXPECT_EQ(Window.getAckPoint().getValue(), 1);
    EXPECT_FALSE(Window.handleAck(Sack(5), RoundTrip));
    EXPECT_TRUE(Log.Contains("Acking unsent chunk."));
    // A gap block over slots never filled is an error.
    Window.add(ChunkOfSize(100));
    Send(Window);
    EXPECT_FALSE(Window.handleAck(Sack(1, {{2, 3}}), RoundTrip));
    EXPECT_TRUE(Log.Contains("Shouldn't be null!"));
}

TEST_F(Windows, TheCongestionWindowGrowsAStepPerWindowAcknowledgedAndDecaysWhenIdle)
{
    bdReliableSendWindow Window;
    float RoundTrip = 0;
    // The peer opens its window wide.
    Window.add(ChunkOfSize(1000));
    Send(Window);
    ASSERT_TRUE(Window.handleAck(Sack(0, {}, 200000), RoundTrip));
    for (int I = 0; I < 100; ++I)
        Window.add(ChunkOfSize(1000));
    while (!Send(Window).empty())
    {
    }
    ASSERT_EQ(Window.getBytesInFlight(), 100000);
    // Above the slow-start threshold (1500) the window grows by one step
    // once a whole window's bytes are acknowledged, and only while what
    // stays in flight fills it.
    ASSERT_TRUE(Window.handleAck(Sack(9, {}, 200000), RoundTrip));
    EXPECT_EQ(Window.getCongestionWindow(), 30768);
    ASSERT_TRUE(Window.handleAck(Sack(39, {}, 200000), RoundTrip));
    EXPECT_EQ(Window.getCongestionWindow(), 30768 + 15384);
    ASSERT_TRUE(Window.handleAck(Sack(90, {}, 200000), RoundTrip));
    EXPECT_EQ(Window.getCongestionWindow(), 30768 + 15384);

    // Idle for more than a second: halved, but never below 4 steps.
    bdReliableSendWindow Idle;
    Send(Idle);
    Clock.Advance(1.1);
    Send(Idle);
    EXPECT_EQ(Idle.getCongestionWindow(), 61536);
}

TEST_F(Windows, TheReceiverAcknowledgesRunsAndDeliversInOrder)
{
    bdReliableReceiveWindow Window;
    std::vector<bdReference<bdDataChunk>> Chunks;
    for (uint16_t I = 0; I < 5; ++I)
    {
        Chunks.push_back(ChunkOfSize(100));
        Chunks.back()->setSequenceNumber(I);
    }
    for (int I : {0, 1, 3, 4})
        ASSERT_TRUE(Window.add(Chunks[I]));
    bdReference<bdSAckChunk> Ack = Window.getPendingSAck();
    ASSERT_TRUE(Ack);
    EXPECT_EQ(Ack->getCumulativeAck(), 1);
    ASSERT_EQ(Ack->getGapBlocks().getSize(), 1u);
    EXPECT_EQ(Ack->getGapBlocks()[0].m_start, 2);
    EXPECT_EQ(Ack->getGapBlocks()[0].m_end, 3);
    EXPECT_EQ(Ack->getWindow(), 1500 - 400);
    EXPECT_EQ(Window.getNextToRead().get(), Chunks[0].get());
    EXPECT_EQ(Window.getNextToRead().get(), Chunks[1].get());
    EXPECT_FALSE(Window.getNextToRead());
    EXPECT_EQ(Ack->getWindow(), 1500 - 200);
    // A duplicate is taken without change; the hole filled closes the run.
    EXPECT_TRUE(Window.add(Chunks[3]));
    EXPECT_TRUE(Window.add(Chunks[2]));
    EXPECT_EQ(Window.getPendingSAck()->getCumulativeAck(), 4);
    EXPECT_EQ(Window.getPendingSAck()->getGapBlocks().getSize(), 0u);
    for (int I = 2; I < 5; ++I)
        EXPECT_EQ(Window.getNextToRead().get(), Chunks[I].get());
    // A chunk already delivered is a duplicate.
    EXPECT_TRUE(Window.add(Chunks[0]));
    // One packet carries the acknowledgement once.
    bdPacket Packet(1, 1500);
    Window.getDataToSend(Packet);
    EXPECT_FALSE(Packet.isEmpty());
    EXPECT_FALSE(Window.getPendingSAck());
}

TEST_F(Windows, TheReceiverAdvertisesItsCreditAndHoldsBoundedDataBehindAHole)
{
    bdReliableReceiveWindow Window;
    auto Numbered = [](uint32_t Size, uint16_t Number)
    {
        bdReference<bdDataChunk> Chunk = ChunkOfSize(Size);
        Chunk->setSequenceNumber(Number);
        return Chunk;
    };
    // An empty window takes a chunk larger than the credit, and the next
    // chunk in order is taken whatever is held: the acknowledgement tells
    // the sender how far past the credit it is.
    EXPECT_TRUE(Window.add(Numbered(15348, 0)));
    EXPECT_EQ(Window.getPendingSAck()->getWindow(), 1500 - 15348);
    EXPECT_TRUE(Window.add(Numbered(100, 1)));
    EXPECT_EQ(Window.getPendingSAck()->getWindow(), 1500 - 15448);
    ASSERT_TRUE(Window.getNextToRead());
    ASSERT_TRUE(Window.getNextToRead());
    EXPECT_EQ(Window.getPendingSAck()->getWindow(), 1500);

    // Behind a hole (2 is missing) it holds up to 64 KiB, then refuses.
    for (uint16_t Number = 3; Number <= 8; ++Number)
        EXPECT_TRUE(Window.add(Numbered(10000, Number))) << Number;
    EXPECT_FALSE(Window.add(Numbered(10000, 9)));
    EXPECT_TRUE(Log.Contains("Not enough recv window credit."));
    EXPECT_EQ(Window.getBufferedBytes(), 60000);
    // The missing chunk is taken and everything held is read in order.
    EXPECT_TRUE(Window.add(Numbered(10000, 2)));
    for (int I = 2; I <= 8; ++I)
        EXPECT_TRUE(Window.getNextToRead()) << I;
    EXPECT_EQ(Window.getBufferedBytes(), 0);

    // Too far ahead of what was read.
    bdReliableReceiveWindow Fresh;
    EXPECT_FALSE(Fresh.add(Numbered(10, 200)));
    EXPECT_TRUE(Log.Contains("Window overflow (a) - info only"));
}

TEST_F(Windows, TheUnreliableStreamDropsStaleAndRepeatedChunks)
{
    bdUnreliableReceiveWindow Window;
    auto Numbered = [](uint16_t Number)
    {
        bdReference<bdDataChunk> Chunk = ChunkOfSize(20, false);
        Chunk->setSequenceNumber(Number);
        return Chunk;
    };
    for (uint16_t Number : {3, 3, 1, 5, 65535, 4})
        EXPECT_TRUE(Window.add(Numbered(Number)));
    std::vector<uint16_t> Got;
    while (bdReference<bdDataChunk> Chunk = Window.getNext())
        Got.push_back(Chunk->getSequenceNumber());
    EXPECT_EQ(Got, (std::vector<uint16_t>{3, 5}));
    // 65535 then 0 is the next number.
    bdUnreliableReceiveWindow Wrapping;
    Wrapping.add(Numbered(65535));
    Wrapping.add(Numbered(0));
    EXPECT_TRUE(Wrapping.getNext());
    EXPECT_TRUE(Wrapping.getNext());

    // The sender numbers chunks as packets take them and drops nothing.
    bdUnreliableSendWindow Sender;
    for (int I = 0; I < 3; ++I)
        Sender.add(ChunkOfSize(600, false));
    bdPacket Small(1, 1300);
    Sender.getDataToSend(Small);
    bdReference<bdChunk> Chunk;
    std::vector<uint16_t> Numbers;
    while (Small.getNextChunk(Chunk))
        Numbers.push_back(static_cast<bdDataChunk*>(Chunk.get())->getSequenceNumber());
    bdPacket Next(1, 1300);
    Sender.getDataToSend(Next);
    while (Next.getNextChunk(Chunk))
        Numbers.push_back(static_cast<bdDataChunk*>(Chunk.get())->getSequenceNumber());
    EXPECT_EQ(Numbers, (std::vector<uint16_t>{0, 1, 2}));
}
