// Streaming sources: memory ranges, file ranges through the stream reader,
// the stream limit and the read results.

#include "sound_engine/SoundTestSupport.h"
#include "sound_engine/base/SndThread.h"
#include "sound_engine/io/SndDataDirectories.h"
#include "sound_engine/io/SndToc.h"
#include "sound_engine/output/SndOutputSeams.h"
#include "sound_engine/streams/SndStreamSources.h"

#include "platform/win32/Threads.h"

#include <gtest/gtest.h>

#include <vector>

using namespace SndTest;

namespace
{

// The factor 31 is odd, so every block of 256 bytes holds each value once; I / 256 then shifts
// each block by one. Byte 0 is 0 and byte 256 is 1, so data misplaced by a whole block still shows
// up as different.
std::vector<uint8_t> Pattern(size_t Count)
{
    std::vector<uint8_t> Out(Count);
    for (size_t I = 0; I < Count; ++I)
        Out[I] = uint8_t(I * 31 + I / 256);
    return Out;
}

// The project asks for the limit through a plain function pointer, which cannot carry state, so
// the value sits in a global. It is 0 until a test sets it, and TearDown puts it back.
uint32_t MaxStreams = 0;
uint32_t AnswerMaxStreams()
{
    return MaxStreams;
}

// Reads until the reader has delivered (boundedly).
int32_t ReadWaiting(SndByteSource& Source, uint32_t Bytes, uint8_t* Out, uint32_t& Count, bool Strict = false)
{
    // The first 100 attempts only yield, and later ones sleep a millisecond each, so a reader that
    // never delivers fails the test after some 20 seconds or more instead of hanging it.
    for (int Attempt = 0; Attempt < 20000; ++Attempt)
    {
        const int32_t Result = Source.ReadBytes(Bytes, Out, Count, nullptr, Strict);
        // A not-ready result that still brought bytes goes back to the caller, because retrying
        // would overwrite them.
        if (Result != SndSourceNotReady || Count)
            return Result;
        plat::SleepMilliseconds(Attempt < 100 ? 0 : 1);
    }
    return SndSourceNotReady;
}

class SndStreamSourcesTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Counted before anything is set up, so that TearDown can expect exactly the same number
        // of live blocks.
        Live = LiveBlocks();
        SND_fn_vInitThreadSnd();
        QuitCriticalSectionTool();
        SND_fn_vQuitCriticalSectionThreadSnd();
        SND_fn_vSetMasterDirectory((Folder.Path().string() + "/").c_str());
        SndTocInit();
        Project.MaxStreams = &AnswerMaxStreams;
        // The engine is given the address of a member, so TearDown unregisters it before the
        // fixture is destroyed.
        SndSetOutputProject(&Project);
        ASSERT_TRUE(SND_fn_bInitStreamAsyncSnd(1, 30.0f));
        // The table names the only two files the tests stream. They are listed before they exist;
        // each test writes its file into the temporary folder before opening it.
        const std::vector<uint8_t> Toc = BuildSndToc({{"music.bin", false}, {"long.bin", false}});
        ASSERT_TRUE(SndTocLoad(Toc.data(), Toc.size()));
    }
    // The stream reader stops first, while the project, the table and the thread support it was
    // started with are still there. The two counts come last and fail if a test did not delete its
    // sources.
    void TearDown() override
    {
        SND_fn_vDesInitStreamAsyncSnd();
        SndSetOutputProject(nullptr);
        SndTocShutdown();
        SND_fn_vDesInitSndData();
        SND_fn_vDesInitThreadSnd();
        MaxStreams = 0;
        EXPECT_EQ(SndOpenStreamCount(), 0u);
        EXPECT_EQ(LiveBlocks(), Live);
    }
    // Name is kept as a pointer, so it has to outlive the descriptor; the tests pass string
    // literals.
    SndStreamDesc FileRange(const char* Name, uint32_t Start, uint32_t Size)
    {
        SndStreamDesc Desc;
        Desc.Resource = this;
        Desc.NameOrData = Name;
        Desc.Start = Start;
        Desc.Size = Size;
        Desc.BytesPerSecond = 1000;
        return Desc;
    }
    FTempFolder Folder;
    SndOutputProject Project;
    int64_t Live = 0;
};

} // namespace

TEST_F(SndStreamSourcesTest, MemoryRangeSignalsHalfASecondLeftOnceAndEnds)
{
    const auto Data = Pattern(10000);
    SndStreamDesc Desc;
    Desc.NameOrData = Data.data();
    Desc.Size = 10000;
    Desc.BytesPerSecond = 4000; // half a second: 2,000 bytes
    SndByteSource* Source = nullptr;
    ASSERT_EQ(SndCreateStreamSource(&Source, Desc, "memory"), 0);
    uint8_t Out[10000];
    uint32_t Count = 0;
    struct FRead
    {
        uint32_t Bytes;
        int32_t Result;
        uint32_t Count;
    };
    const FRead Reads[] = {
        {5000, SndSourceData, 5000},
        {3000, SndSourceLastRequested, 3000}, // 2,000 left
        {1000, SndSourceData, 1000},          // signalled once only
        {1000, SndSourceEndOfStream, 1000},   // exactly to the end: 4, never 5
        {1000, SndSourceFinished, 0},
    };
    // The rows depend on each other, as every read continues where the last one stopped. At
    // follows the position and reaches 10,000 after the fourth row, one past the data, so the byte
    // check is skipped when nothing was read.
    uint32_t At = 0;
    for (const FRead& Read : Reads)
    {
        EXPECT_EQ(Source->ReadBytes(Read.Bytes, Out, Count, nullptr, false), Read.Result) << Read.Bytes;
        EXPECT_EQ(Count, Read.Count);
        if (Count)
        {
            EXPECT_EQ(Out[0], Data[At]);
        }
        At += Count;
    }
    // Once the source has finished, the position is a marker value and no longer a byte offset. A
    // seek makes it an offset again.
    EXPECT_EQ(Source->GetBytePosition(), -2 * SndRealOne);
    // Seeks: inside, just past the end, far past (reported, kept).
    Source->SeekToByte(100);
    EXPECT_EQ(Source->GetBytePosition(), 100);
    Source->SeekToByte(10400);
    EXPECT_EQ(Source->GetBytePosition(), 10000);
    // The recorder is created only now, so the single report counted below comes from this seek
    // and not from the one to 10,400.
    FReportRecorder Reports;
    Source->SeekToByte(20000);
    EXPECT_EQ(Source->GetBytePosition(), 10000);
    EXPECT_EQ(Reports.Count(SndErrFatal), 1u);
    // Paused: nothing.
    Source->SeekToByte(0);
    // The seek to 0 puts data ahead of the position again, so the empty read below is due to the
    // pause and not to the end of the range.
    Source->Pause();
    EXPECT_EQ(Source->ReadBytes(10, Out, Count, nullptr, false), SndSourcePaused);
    EXPECT_EQ(Count, 0u);
    SndNode* Node = Source;
    SndDeletePointer(Node);
    // No data: no source.
    SndStreamDesc Empty;
    // Source still holds the address of the node deleted through Node; the failing call must
    // overwrite it with null.
    EXPECT_EQ(SndCreateStreamSource(&Source, Empty, "none"), -1);
    EXPECT_EQ(Source, nullptr);
}

TEST_F(SndStreamSourcesTest, FileStreamsKeepToTheProjectsLimit)
{
    const auto Data = Pattern(40000);
    Folder.Write("music.bin", Data);
    FReportRecorder Reports;
    SndByteSource* First = nullptr;
    // No project limit yet: every file stream is refused.
    EXPECT_EQ(SndCreateStreamSource(&First, FileRange("music.bin", 0, 30000), "music"), -1);
    EXPECT_TRUE(Reports.Has(SndErrWarning, "Too Many Streaming ::SStream"));

    MaxStreams = 1;
    // The range covers bytes 5,000 to 34,999 of a 40,000 byte file, so a wrong start or a read
    // past its end would change what is compared below.
    ASSERT_EQ(SndCreateStreamSource(&First, FileRange("music.bin", 5000, 30000), "music"), 0);
    EXPECT_EQ(SndOpenStreamCount(), 1u);
    SndByteSource* Second = nullptr;
    EXPECT_EQ(SndCreateStreamSource(&Second, FileRange("music.bin", 0, 1000), "music"), -1);

    std::vector<uint8_t> Got;
    uint8_t Piece[4000];
    uint32_t Count = 0;
    int32_t Result = SndSourceData;
    bool SawLastRequested = false;
    // Small pieces: the last read of the range is issued while bytes remain.
    for (int Step = 0; Step < 200 && Result != SndSourceEndOfStream; ++Step)
    {
        Result = ReadWaiting(*First, 500, Piece, Count);
        Got.insert(Got.end(), Piece, Piece + Count);
        if (Result == SndSourceLastRequested)
        {
            SawLastRequested = true;
            // The slot is free while the first still drains.
            EXPECT_EQ(SndOpenStreamCount(), 0u);
            // The limit is 1, so this open succeeds only because the first source has given up its
            // slot. The second source then holds it, so a repeated last-requested result would
            // fail the count above.
            ASSERT_EQ(SndCreateStreamSource(&Second, FileRange("music.bin", 0, 1000), "music"), 0);
        }
    }
    EXPECT_TRUE(SawLastRequested);
    EXPECT_EQ(Result, SndSourceEndOfStream);
    ASSERT_EQ(Got.size(), 30000u);
    EXPECT_TRUE(std::equal(Got.begin(), Got.end(), Data.begin() + 5000));
    // After the end: 4 with nothing, and the position starts again at 0.
    EXPECT_EQ(First->ReadBytes(100, Piece, Count, nullptr, false), SndSourceEndOfStream);
    EXPECT_EQ(Count, 0u);
    EXPECT_EQ(First->GetBytePosition(), 0);
    SndNode* Node = First;
    SndDeletePointer(Node);
    Node = Second;
    SndDeletePointer(Node);
}

TEST_F(SndStreamSourcesTest, RequestLargerThanTheRingWaitsOrEndsWhenStrict)
{
    Folder.Write("long.bin", Pattern(60000));
    MaxStreams = 2;
    for (const bool Strict : {false, true})
    {
        // A new recorder for each pass keeps the strict pass from counting reports of the other
        // one.
        FReportRecorder Reports;
        SndByteSource* Source = nullptr;
        ASSERT_EQ(SndCreateStreamSource(&Source, FileRange("long.bin", 0, 60000), "long"), 0);
        std::vector<uint8_t> Out(20000); // the ring holds 16,000
        uint32_t Count = 0;
        int32_t Result = SndSourceNotReady;
        // 20,000 bytes can never be in the ring at once, so waiting cannot satisfy this request.
        // The loop ends when the result changes or when a not-ready read brings some bytes.
        for (int Attempt = 0; Attempt < 20000 && Result == SndSourceNotReady; ++Attempt)
        {
            Result = Source->ReadBytes(20000, Out.data(), Count, nullptr, Strict);
            if (Result == SndSourceNotReady && Count)
                break;
            plat::SleepMilliseconds(Attempt < 100 ? 0 : 1);
        }
        if (Strict)
        {
            // A strict request that cannot be met ends the stream: one read error is reported, and
            // the slot is released while the source object still exists.
            EXPECT_EQ(Result, SndSourceEndOfStream);
            EXPECT_EQ(Reports.Count(SndErrReadFile), 1u);
            EXPECT_FALSE(static_cast<SStream*>(Source)->HoldsSlot());
        }
        else
        {
            EXPECT_EQ(Result, SndSourceNotReady);
            EXPECT_EQ(Reports.Count(SndErrReadFile), 0u);
        }
        SndNode* Node = Source;
        SndDeletePointer(Node);
    }
}
