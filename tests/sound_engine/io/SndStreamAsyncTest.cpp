/*
 * Drives the asynchronous stream reader with real files and real reader threads. A test starts the
 * module with a number of readers, creates streams, starts each on a byte range and then synchs
 * repeatedly until the status says the range is over. Delivery depends on thread timing, so the
 * tests poll with a bound and compare the bytes collected, not the moment they arrive. The fixture
 * also compares the count of live memory blocks before the start and after the stop, so a stream
 * that is never destroyed, or never released by its reader, fails the test.
 */
#include "sound_engine/SoundTestSupport.h"

#include "sound_engine/io/SndStreamAsync.h"

#include "platform/win32/Threads.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{

// A synch that waits (boundedly) while the reader has not delivered yet.
int32_t SynchWaiting(SndStreamHandle Stream, uint32_t Wanted, uint8_t* Out, uint32_t& Count)
{
    for (int Attempt = 0; Attempt < 20000; ++Attempt)
    {
        const int32_t Status = SND_fn_eSynchStreamAsyncSnd(Stream, Wanted, Out, &Count);
        if (Status != SndStreamNotReady)
            return Status;
        // The first hundred tries merely give up the time slice, and later ones sleep a
        // millisecond. A reader that never delivers thus ends in SndStreamNotReady after some
        // twenty seconds instead of hanging the run.
        plat::SleepMilliseconds(Attempt < 100 ? 0 : 1);
    }
    return SndStreamNotReady;
}

class SndStreamReader : public testing::Test
{
protected:
    void Start(uint32_t Readers)
    {
        // Counted before the module allocates anything, so the tear-down can expect the very same
        // number.
        BlocksBefore = SndTest::LiveBlocks();
        // The limit of 30 seconds is far above 0.7 seconds per reader, so these starts raise no
        // prefetch report. A failed assertion here leaves this helper, not the test that called
        // it.
        ASSERT_TRUE(SND_fn_bInitStreamAsyncSnd(Readers, 30.0f));
    }
    // Also called by hand between cases, and again by the framework afterwards, so stopping a
    // module that is already stopped has to be harmless. A negative BlocksBefore means Start never
    // ran and there is nothing to compare.
    void TearDown() override
    {
        SND_fn_vDesInitStreamAsyncSnd();
        SndResetStreamPrefetchLength();
        if (BlocksBefore >= 0)
        {
            EXPECT_EQ(SndTest::LiveBlocks(), BlocksBefore); // nothing of the streams is left
        }
    }

    // Reads a whole range in chunks of the given sizes (cycled), answering
    // the bytes and the statuses of the synchs that delivered.
    std::vector<uint8_t> ReadRange(SndStreamHandle Stream, uint32_t Offset, uint32_t Length,
                                   const std::vector<uint32_t>& Chunks, std::vector<int32_t>* Statuses = nullptr)
    {
        std::vector<uint8_t> Got;
        // Starting again on the same handle is allowed once the former range is finished, and
        // several tests reuse a stream this way.
        SND_fn_vStartStreamAsyncSnd(Stream, Offset, Length);
        for (size_t Step = 0;; ++Step)
        {
            const uint32_t Wanted = Chunks[Step % Chunks.size()];
            std::vector<uint8_t> Piece(Wanted);
            uint32_t Count = 0;
            const int32_t Status = SynchWaiting(Stream, Wanted, Piece.data(), Count);
            // Count can be smaller than Wanted on the last piece, so only the delivered part of
            // the buffer is kept.
            Got.insert(Got.end(), Piece.begin(), Piece.begin() + Count);
            if (Statuses)
                Statuses->push_back(Status);
            // The size test ends the loop when the range is complete, whatever the status.
            // SndStreamNotReady appears here after SynchWaiting has used up its tries, and leaves
            // a short result for the caller to notice.
            if (Status == SndStreamLastDelivered || Status == SndStreamEnded || Status == SndStreamNotReady ||
                Got.size() >= Length)
                break;
        }
        return Got;
    }

    SndTest::FTempFolder Folder;
    int64_t BlocksBefore = -1;
};

} // namespace

// The prefetch is 0.7 seconds per reader, and the product is cut down to a multiple of 32. For one
// reader at 176400 bytes per second that is 123480, cut to 123456. The rate -2 works as 102400
// bytes per second, and results under 16000 are raised to 16000.
TEST_F(SndStreamReader, RingsAreThePrefetchTimesTheReadersTimesTheRate)
{
    const struct
    {
        uint32_t Readers;
        int32_t BytesPerSecond;
        bool Small;
        uint32_t Ring;
    } Cases[] = {
        {1, 100, false, 16000},    // below the smallest ring
        {1, -2, false, 71648},     // 0.7f * 102400 = 71679.9988, cut to 32
        {2, -2, false, 143328},
        {1, 176400, false, 123456},
        {1, -2, true, 16000},      // the editor's small prefetch
    };
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.Ring);
        Start(Case.Readers);
        if (Case.Small)
            SND_fn_vEnableSmallPrefetchForDaduvIzozuv();
        // The file does not exist, and the stream is created all the same: a missing file shows up
        // when the range is read.
        SndStreamHandle Stream = SND_fn_hCreateStreamAsyncSnd("none.bin", Case.BytesPerSecond);
        ASSERT_NE(Stream, SndInvalidStream());
        EXPECT_EQ(SndGetStreamRingSize(Stream), Case.Ring);
        SND_fn_vDestroyStreamAsyncSnd(Stream);
        // Stops the module and restores the prefetch length, so the next case can start with
        // another number of readers and without the small prefetch.
        TearDown();
    }
}

TEST_F(SndStreamReader, AShortStreamAnswersTheStatusSequenceOfItsEnd)
{
    Start(1);
    const std::vector<uint8_t> Bytes = SndTest::VariedBytes(100, 1);
    const std::string Path = Folder.Write("Short.bin", Bytes);
    SndStreamHandle Stream = SND_fn_hCreateStreamAsyncSnd(Path.c_str(), 100);
    ASSERT_NE(Stream, SndInvalidStream());

    std::vector<int32_t> Statuses;
    const std::vector<uint8_t> Got = ReadRange(Stream, 0, 100, {40}, &Statuses);
    // Chunks of 40 from 100 bytes: two full ones answer 0, then the remaining 20 come with 3,
    // since fewer arrived than were wanted.
    EXPECT_EQ(Statuses, (std::vector<int32_t>{0, 0, 3}));
    EXPECT_EQ(Got, Bytes);
    EXPECT_TRUE(SND_fn_bIsLastStreamAsyncDoneSnd(Stream));

    // Exactly the rest of a finished stream: the last bytes.
    Statuses.clear();
    EXPECT_EQ(ReadRange(Stream, 10, 80, {50, 30}, &Statuses),
              std::vector<uint8_t>(Bytes.begin() + 10, Bytes.begin() + 90));
    // Here 50 and 30 add up to the 80 asked for, so the last synch is filled completely and
    // answers 1 instead of 3.
    EXPECT_EQ(Statuses, (std::vector<int32_t>{0, 1}));

    // More than the ring holds: whatever is there (nothing while the read
    // is under way), with its own status.
    SND_fn_vStartStreamAsyncSnd(Stream, 0, 100);
    std::vector<uint8_t> Large(20000);
    uint32_t Count = 0;
    // The status is SndStreamRingTooSmall on every try, with or without data, so Count is the sign
    // that the read has arrived. 20000 is more than the ring's 16000 bytes.
    for (int Attempt = 0; Attempt < 20000 && Count == 0; ++Attempt)
    {
        ASSERT_EQ(SND_fn_eSynchStreamAsyncSnd(Stream, 20000, Large.data(), &Count), SndStreamRingTooSmall);
        if (Count == 0)
            plat::SleepMilliseconds(Attempt < 100 ? 0 : 1);
    }
    EXPECT_EQ(Count, 100u);
    EXPECT_EQ(std::memcmp(Large.data(), Bytes.data(), 100), 0);

    // Asking for nothing succeeds without touching the output pointer, which may then be null.
    EXPECT_EQ(SND_fn_eSynchStreamAsyncSnd(Stream, 0, nullptr, &Count), SndStreamDelivered);
    EXPECT_EQ(Count, 0u);
    SND_fn_vDestroyStreamAsyncSnd(Stream);

    // Starts from a value other than 0 to show that the call itself clears the count for an
    // invalid stream.
    Count = 99;
    EXPECT_EQ(SND_fn_eSynchStreamAsyncSnd(SndInvalidStream(), 10, Large.data(), &Count), SndStreamInvalid);
    EXPECT_EQ(Count, 0u);
    EXPECT_EQ(SND_fn_eSynchStreamAsyncSnd(nullptr, 10, Large.data(), &Count), SndStreamInvalid);
    SND_fn_vStartStreamAsyncSnd(SndInvalidStream(), 0, 10);
    SND_fn_vDestroyStreamAsyncSnd(SndInvalidStream());
    EXPECT_FALSE(SND_fn_bIsLastStreamAsyncDoneSnd(SndInvalidStream()));
}

TEST_F(SndStreamReader, ManyStreamsOnFewReadersEachGetExactlyTheirBytes)
{
    Start(2);
    constexpr int Streams = 6;
    std::vector<std::vector<uint8_t>> Files;
    std::vector<SndStreamHandle> Handles;
    for (int Index = 0; Index < Streams; ++Index)
    {
        // File sizes run from 90000 to 278885 bytes and each has its own seed, so bytes handed to
        // the wrong stream would show in the comparison.
        Files.push_back(SndTest::VariedBytes(90000 + 37777 * size_t(Index), uint32_t(Index + 10)));
        const std::string Path = Folder.Write("Stream" + std::to_string(Index) + ".bin", Files.back());
        Handles.push_back(SND_fn_hCreateStreamAsyncSnd(Path.c_str(), 20000 + 9000 * Index));
        ASSERT_NE(Handles.back(), SndInvalidStream());
    }
    // Each stream reads a range of its file, all of them in turn, in chunks
    // of uneven sizes, so rings wrap at every place.
    std::vector<std::vector<uint8_t>> Got(Streams);
    std::vector<uint32_t> Offsets, Lengths;
    std::vector<bool> Done(Streams, false);
    for (int Index = 0; Index < Streams; ++Index)
    {
        // Ranges start at a different place in each file and, after the first, stop a little
        // before its end, so both the offset and the length are put to the test.
        Offsets.push_back(uint32_t(Index * 1001));
        Lengths.push_back(uint32_t(Files[size_t(Index)].size()) - Offsets.back() - uint32_t(Index * 13));
        SND_fn_vStartStreamAsyncSnd(Handles[size_t(Index)], Offsets.back(), Lengths.back());
    }
    // The largest chunk equals the smallest ring a stream can have, 16000 bytes, so none of these
    // requests can answer SndStreamRingTooSmall.
    const uint32_t Chunks[] = {4093, 1, 8192, 777, 16000, 3};
    int Remaining = Streams;
    for (int Round = 0; Remaining > 0 && Round < 400000; ++Round)
    {
        bool Progress = false;
        for (int Index = 0; Index < Streams; ++Index)
        {
            if (Done[size_t(Index)])
                continue;
            // Adding the index shifts the cycle, so neighbouring streams ask for different sizes
            // in the same round.
            const uint32_t Wanted = Chunks[(Round + Index) % 6];
            std::vector<uint8_t> Piece(Wanted);
            uint32_t Count = 0;
            const int32_t Status = SND_fn_eSynchStreamAsyncSnd(Handles[size_t(Index)], Wanted, Piece.data(), &Count);
            Got[size_t(Index)].insert(Got[size_t(Index)].end(), Piece.begin(), Piece.begin() + Count);
            Progress |= Count != 0;
            ASSERT_TRUE(Status == SndStreamDelivered || Status == SndStreamNotReady ||
                        Status == SndStreamLastDelivered || Status == SndStreamEnded)
                << Status;
            if (Status == SndStreamLastDelivered || Status == SndStreamEnded)
            {
                Done[size_t(Index)] = true;
                --Remaining;
            }
        }
        // Sleeping is left for rounds in which no stream moved; as long as one delivers, the loop
        // keeps going at full speed.
        if (!Progress)
            plat::SleepMilliseconds(Round < 1000 ? 0 : 1);
    }
    ASSERT_EQ(Remaining, 0);
    for (int Index = 0; Index < Streams; ++Index)
    {
        const auto& File = Files[size_t(Index)];
        const std::vector<uint8_t> Expected(File.begin() + Offsets[size_t(Index)],
                                            File.begin() + Offsets[size_t(Index)] + Lengths[size_t(Index)]);
        EXPECT_TRUE(Got[size_t(Index)] == Expected) << "stream " << Index;
        SND_fn_vDestroyStreamAsyncSnd(Handles[size_t(Index)]);
    }
}

TEST_F(SndStreamReader, MissingAndShortFilesEndTheStreamWithTheirReports)
{
    SndTest::FReportRecorder Reports;
    Start(1);
    SndStreamHandle Missing = SND_fn_hCreateStreamAsyncSnd(Folder.Join("Absent.bin").c_str(), 1000);
    std::vector<int32_t> Statuses;
    // The failed open does not surface in the start call. It reaches the caller as an ended stream
    // without bytes, with one report for the open and one for the read.
    EXPECT_TRUE(ReadRange(Missing, 0, 500, {100}, &Statuses).empty());
    EXPECT_EQ(Statuses, std::vector<int32_t>{SndStreamEnded});
    EXPECT_TRUE(Reports.Has(13, "Cannot open file"));
    EXPECT_TRUE(Reports.Has(13, "cannot read expected number of bytes."));
    SND_fn_vDestroyStreamAsyncSnd(Missing);

    // A file shorter than the range asked: the read comes back short.
    Reports.Clear();
    const std::string Path = Folder.Write("Shorter.bin", SndTest::VariedBytes(1000, 3));
    SndStreamHandle Short = SND_fn_hCreateStreamAsyncSnd(Path.c_str(), 1000);
    Statuses.clear();
    // The 1000 bytes that do exist are not delivered either: a short read counts as a failure of
    // the whole read, and the stream ends empty.
    EXPECT_TRUE(ReadRange(Short, 0, 5000, {100}, &Statuses).empty());
    EXPECT_EQ(Statuses, std::vector<int32_t>{SndStreamEnded});
    EXPECT_TRUE(Reports.Has(13, "Error reading file " + Path + "; cannot read expected number of bytes."));
    SND_fn_vDestroyStreamAsyncSnd(Short);
}

TEST_F(SndStreamReader, AnAbortedStreamDropsItsReadAndStartsAgainElsewhere)
{
    Start(1);
    const std::vector<uint8_t> Bytes = SndTest::VariedBytes(300000, 5);
    const std::string Path = Folder.Write("Abort.bin", Bytes);
    SndStreamHandle Stream = SND_fn_hCreateStreamAsyncSnd(Path.c_str(), 44100);
    for (int Attempt = 0; Attempt < 5; ++Attempt)
    {
        // Abort at once (the first read may still be under way) or after a
        // little was taken.
        SND_fn_vStartStreamAsyncSnd(Stream, 0, 300000);
        // Odd attempts take 5000 bytes first, so the abort meets a ring already in use; even ones
        // abort straight after the start.
        if (Attempt % 2)
        {
            std::vector<uint8_t> Piece(5000);
            uint32_t Count = 0;
            ASSERT_EQ(SynchWaiting(Stream, 5000, Piece.data(), Count), SndStreamDelivered);
        }
        SND_fn_vAbortLastStreamAsyncSnd(Stream);
        // The state is 0 as soon as the abort returns, even if a reader is still busy with the old
        // read.
        EXPECT_EQ(SndGetStreamState(Stream), 0);
        // The new range starts at 1007, 2007 and so on, never where the aborted one did, so
        // leftovers of the dropped read would be caught as wrong bytes.
        const uint32_t Offset = 1000u * uint32_t(Attempt + 1) + 7;
        // The ring holds 30848 bytes at this rate, so 100000 bytes make it wrap several times
        // after the abort.
        const std::vector<uint8_t> Got = ReadRange(Stream, Offset, 100000, {3000, 4096});
        ASSERT_EQ(Got.size(), 100000u);
        EXPECT_TRUE(std::equal(Got.begin(), Got.end(), Bytes.begin() + Offset)) << Attempt;
    }
    // Destroyed while its next read may be under way: the reader finishes
    // and releases it.
    SND_fn_vStartStreamAsyncSnd(Stream, 0, 300000);
    SND_fn_vDestroyStreamAsyncSnd(Stream);
}

TEST_F(SndStreamReader, AReadQueuedBesideACloseIsServedOnTheSameWake)
{
    // One reader: each round queues a close (a stream destroyed while its
    // read is out) and then a read of another stream. Nothing else wakes the
    // reader afterwards, so the read must not wait for a later wake.
    Start(1);
    const std::vector<uint8_t> Bytes = SndTest::VariedBytes(400000, 6);
    const std::string Path = Folder.Write("Shared.bin", Bytes);
    SndStreamHandle Kept = SND_fn_hCreateStreamAsyncSnd(Path.c_str(), 44100);
    for (int Round = 0; Round < 50; ++Round)
    {
        SndStreamHandle Dropped = SND_fn_hCreateStreamAsyncSnd(Path.c_str(), 44100);
        SND_fn_vStartStreamAsyncSnd(Dropped, 0, 400000);
        SND_fn_vDestroyStreamAsyncSnd(Dropped);
        const uint32_t Offset = uint32_t(Round) * 997;
        SND_fn_vStartStreamAsyncSnd(Kept, Offset, 1000);
        std::vector<uint8_t> Piece(1000);
        uint32_t Count = 0;
        // The single synch takes exactly the 1000 bytes of the range, hence
        // SndStreamLastDelivered. If the wake were lost, SynchWaiting would run out and answer
        // SndStreamNotReady.
        ASSERT_EQ(SynchWaiting(Kept, 1000, Piece.data(), Count), SndStreamLastDelivered) << Round;
        EXPECT_TRUE(std::equal(Piece.begin(), Piece.end(), Bytes.begin() + Offset)) << Round;
    }
    SND_fn_vDestroyStreamAsyncSnd(Kept);
}

TEST_F(SndStreamReader, AStartThatCannotHaveItsMemoryLeavesNothingAndCanBeTriedAgain)
{
    SndTest::FReportRecorder Reports;
    const int64_t Before = SndTest::LiveBlocks();
    // From here on allocations fail, starting with the first; -1 below lifts this again before
    // anything else needs memory.
    SndTest::FailAllocationsAfter(0);
    EXPECT_FALSE(SND_fn_bInitStreamAsyncSnd(4, 30.0f));
    SndTest::FailAllocationsAfter(-1);
    EXPECT_FALSE(SndIsStreamModuleRunning());
    EXPECT_TRUE(Reports.Has(8, "Cannot initialize streaming module."));
    // A failed start has to give back whatever it had taken, since no stop follows it. Starting
    // again right after proves that no half-built state blocks the module.
    EXPECT_EQ(SndTest::LiveBlocks(), Before);
    Start(4);
    EXPECT_TRUE(SndIsStreamModuleRunning());
}

TEST_F(SndStreamReader, StreamsLeftOpenAtTheStopEndAndCanStillBeDestroyed)
{
    Start(2);
    const std::string Path = Folder.Write("Open.bin", SndTest::VariedBytes(200000, 9));
    SndStreamHandle Reading = SND_fn_hCreateStreamAsyncSnd(Path.c_str(), 44100);
    SndStreamHandle Idle = SND_fn_hCreateStreamAsyncSnd(Path.c_str(), 44100);
    SND_fn_vStartStreamAsyncSnd(Reading, 0, 200000);
    // Stopped with one stream in the middle of its range and one never started. Both handles stay
    // usable after this, and their owner still has to destroy them.
    SND_fn_vDesInitStreamAsyncSnd();
    EXPECT_FALSE(SndIsStreamModuleRunning());

    SndTest::FReportRecorder Reports;
    std::vector<uint8_t> Piece(100);
    uint32_t Count = 0;
    // Once the module is gone a synch answers SndStreamEnded rather than SndStreamNotReady, so a
    // caller that polls does not wait for ever.
    EXPECT_EQ(SND_fn_eSynchStreamAsyncSnd(Reading, 100, Piece.data(), &Count), SndStreamEnded);
    EXPECT_EQ(Count, 0u);
    // These calls release what the streams still hold; the block count in the tear-down would show
    // anything left behind.
    SND_fn_vDestroyStreamAsyncSnd(Reading);
    SND_fn_vDestroyStreamAsyncSnd(Idle);
    EXPECT_EQ(SND_fn_hCreateStreamAsyncSnd(Path.c_str(), 44100), SndInvalidStream());
}

TEST(SndStreamReaderStart, NoReadersMeansNoModule)
{
    EXPECT_FALSE(SND_fn_bInitStreamAsyncSnd(0, 1.0f));
    EXPECT_FALSE(SndIsStreamModuleRunning());

    SndTest::FReportRecorder Reports;
    // The second argument is a limit for the total prefetch in seconds. Going over it gives a
    // report, yet the module starts, so it must be stopped again below.
    ASSERT_TRUE(SND_fn_bInitStreamAsyncSnd(3, 1.0f)); // 3 * 0.7 s above the maximum: reported, accepted
    EXPECT_TRUE(Reports.Has(8, "Current : 2.1 > Max : 1.0"));
    SND_fn_vDesInitStreamAsyncSnd();
}
