/*
 * Encodes short sounds to Ogg Vorbis in memory, pulls them through the streaming reader and
 * compares the samples with a reference decode. A voice couples a memory input with a reader
 * connected to it; the input can hold data back or signal its last request, and it records seeks.
 * The drain helper collects the samples and the result of the pulls until the stream ends or
 * fails. The later tests check the order of disconnect, reset and reconnect, and the results, time
 * and report that follow a refused or damaged stream.
 */
#include "sound_engine/streams/SndVorbisReader.h"

#include "sound_engine/SoundTestSupport.h"
#include "sound_engine/streams/DecoderTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

using namespace SndTest;

namespace
{
struct FVorbisVoice
{
    FVorbisVoice(std::vector<uint8_t> Stream, uint32_t Channels, uint32_t Rate = 22050)
        : Input(std::move(Stream)),
          Reader(MakeConnected<TOggVorbisReader>(Input, Channels, SndDecoderResource{0x42, "music.ogg"}, Rate))
    {
        EXPECT_TRUE(Reader);
    }
    // Declared before Reader because members are built in this order and destroyed in reverse: the
    // reader is connected to this input and must not outlive it.
    FMemoryInput Input;
    std::unique_ptr<TOggVorbisReader> Reader;
};

void ExpectWithinOneLsb(const std::vector<int16_t>& Got, const std::vector<int16_t>& Golden)
{
    // The sizes are settled first because the loop indexes Golden with the positions of Got. A
    // failed ASSERT here leaves this helper, not the test that called it.
    ASSERT_EQ(Got.size(), Golden.size());
    int32_t Worst = 0;
    for (size_t Index = 0; Index < Got.size(); ++Index)
        Worst = std::max(Worst, std::abs(int32_t(Got[Index]) - Golden[Index]));
    EXPECT_LE(Worst, 1);
}
} // namespace

TEST(SndVorbisReader, DecodesWithinOneLsbOfLibvorbisInAnyChunking)
{
    for (uint32_t Channels : {1u, 2u})
    {
        const std::vector<uint8_t> Stream = EncodeVorbis(Channels, 22050, 30000);
        const std::vector<int16_t> Golden = DecodeVorbisGolden(Stream);
        // Guards against a reference that is empty or far too short, which a silent reader could
        // match. For stereo the floor is 40000 interleaved samples.
        ASSERT_GT(Golden.size(), 20000u * Channels);
        for (uint32_t Chunk : {1u, 97u, 4096u})
        {
            SCOPED_TRACE(testing::Message() << Channels << " channels, chunk " << Chunk);
            FVorbisVoice Voice(Stream, Channels);
            // Every third pull finds the data not yet there: nothing is lost.
            for (uint32_t Read = 2; Read < 400; Read += 3)
                Voice.Input.NotReadyReads.insert(Read);
            const FDrain Drain = DrainDecoder(*Voice.Reader, Chunk, Channels);
            EXPECT_EQ(Drain.Final, SndDecode::EndOfStream);
            ExpectWithinOneLsb(Drain.Samples, Golden);
            // The byte count equals the stream's size although a third of the early reads came
            // back not ready, so a retried read is not counted twice.
            EXPECT_EQ(Voice.Reader->BytesRead(), Stream.size());
            // After the end: still the decoded time, until finished.
            EXPECT_FLOAT_EQ(Voice.Reader->GetTime(), float(Golden.size() / Channels) / 22050.0f);
        }
    }
}

TEST(SndVorbisReader, PassesTheLastDataSignalOnceAndOnlyWhenItCame)
{
    const std::vector<uint8_t> Stream = EncodeVorbis(1, 22050, 20000);
    for (bool Signal : {true, false})
    {
        FVorbisVoice Voice(Stream, 1);
        if (Signal)
            Voice.Input.LastRequestedAt = 2000;
        const FDrain Drain = DrainDecoder(*Voice.Reader, 256, 1);
        // Counted over the results of the whole drain, so a repeated signal fails the test just as
        // one that the input never raised.
        EXPECT_EQ(std::count(Drain.Results.begin(), Drain.Results.end(), SndDecode::LastRequested), Signal ? 1 : 0);
        EXPECT_EQ(Drain.Final, SndDecode::EndOfStream);
    }
}

TEST(SndVorbisReader, LoopsThroughResetAndRewind)
{
    const std::vector<uint8_t> Stream = EncodeVorbis(2, 22050, 8000);
    FVorbisVoice Voice(Stream, 2);
    const FDrain First = DrainDecoder(*Voice.Reader, 500, 2);
    // The stream lasts about 0.36 s (8000 frames at 22050 Hz), so 3 s lies past its end. The input
    // still sees a single seek to byte 0: the time asked for is not turned into a byte position.
    Voice.Reader->SeekToTime(SndRealFromInt(3));
    EXPECT_EQ(Voice.Input.Seeks, std::vector<uint32_t>{0});
    // Disconnect has to come before Connect, because a reader that is still connected answers -1.
    Voice.Reader->Disconnect();
    Voice.Reader->Reset();
    ASSERT_EQ(Voice.Reader->Connect(&Voice.Input), 0);
    EXPECT_FALSE(Voice.Reader->HeadersParsed());
    // A chunk of 333 instead of 500 frames makes the comparison independent of how the pulls fall.
    const FDrain Second = DrainDecoder(*Voice.Reader, 333, 2);
    EXPECT_EQ(First.Samples, Second.Samples);
    EXPECT_EQ(Second.Final, SndDecode::EndOfStream);
}

TEST(SndVorbisReader, RefusesWhatIsNotVorbisWithItsReport)
{
    const std::vector<uint8_t> Stream = EncodeVorbis(1, 22050, 4000);
    const std::vector<uint8_t> Garbage = VariedBytes(600, 7);
    // The first page ends before byte 100; the headers' page goes on.
    const std::vector<uint8_t> HeadersCut(Stream.begin(), Stream.begin() + 200);
    struct FCase
    {
        const char* Name;
        std::vector<uint8_t> Data;
        uint32_t Channels;
        const char* Report; // null: no report
    } Cases[] = {
        {"garbage", Garbage, 1, "Input does not appear to be an Ogg bitstream."},
        {"short garbage", std::vector<uint8_t>(Garbage.begin(), Garbage.begin() + 100), 1, nullptr},
        {"cut in the headers", HeadersCut, 1, "End of file before finding all Vorbis headers!"},
        {"channel count of another voice", Stream, 2, "has 1 channels"},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        FReportRecorder Reports;
        FVorbisVoice Voice(Case.Data, Case.Channels);
        int16_t Buffer[64];
        // Starts at a value other than 0, so the check below proves that a failing Read writes the
        // count.
        uint32_t Frames = 7;
        EXPECT_EQ(Voice.Reader->Read({32, Buffer}, Frames), SndDecode::Error);
        EXPECT_EQ(Frames, 0u);
        // Error is answered once; the next pull gives Finished, and the time then reads -2.
        EXPECT_EQ(Voice.Reader->Read({32, Buffer}, Frames), SndDecode::Finished);
        EXPECT_FLOAT_EQ(Voice.Reader->GetTime(), -2.0f);
        if (Case.Report)
            EXPECT_TRUE(Reports.Has(SndErrReadFile, Case.Report));
        else
            EXPECT_EQ(Reports.Count(SndErrReadFile), 0u);
    }
}

TEST(SndVorbisReader, CorruptPageInsideTheStreamEndsTheVoiceWithItsReport)
{
    std::vector<uint8_t> Stream = EncodeVorbis(1, 22050, 40000);
    // Damage the capture pattern of a page in the middle.
    size_t Middle = Stream.size() / 2;
    // The bound keeps the four-byte comparison inside the vector. If no page starts in the second
    // half, the loop stops at the bound and the assertion below fails.
    while (Middle + 4 < Stream.size() && std::memcmp(Stream.data() + Middle, "OggS", 4) != 0)
        ++Middle;
    ASSERT_LT(Middle + 4, Stream.size());
    Stream[Middle + 1] = 'x';
    FReportRecorder Reports;
    FVorbisVoice Voice(Stream, 1);
    const FDrain Drain = DrainDecoder(*Voice.Reader, 512, 1, 2000);
    EXPECT_EQ(Drain.Final, SndDecode::Error);
    EXPECT_TRUE(Reports.Has(SndErrReadFile, "Corrupt or missing data in OggVorbis bitstream (resource 0x42)."));
    EXPECT_EQ(Reports.Count(SndErrReadFile), 1u);
    uint32_t Frames = 0;
    int16_t Buffer[8];
    EXPECT_EQ(Voice.Reader->Read({8, Buffer}, Frames), SndDecode::Finished);
}

TEST(SndVorbisReader, ConnectsOnceAndOnlyToEncodedBytes)
{
    FMemoryInput Frames({});
    Frames.Tag = 1;
    FMemoryInput Bytes({});
    TOggVorbisReader Reader(SndDecoderResource{});
    // The two calls answer differently: SetFormat gives 1 for accepted and 0 for refused, Connect
    // gives 0 for success and -1 for refusal.
    ASSERT_EQ(Reader.SetFormat({1, 16, 2, 44100}), 1);
    EXPECT_EQ(Reader.Connect(&Frames), -1);
    EXPECT_EQ(Reader.Connect(&Bytes), 0);
    EXPECT_EQ(Reader.Connect(&Bytes), -1);
    EXPECT_EQ(Reader.SetFormat({1, 16, 3, 44100}), 0);
}
