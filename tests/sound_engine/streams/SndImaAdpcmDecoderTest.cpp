/*
 * Checks the IMA-ADPCM decoder from a single nibble up to whole streams. Most tests encode a
 * stream together with its expected samples, put the bytes in a memory input, connect a decoder to
 * it and drain it in requests of a chosen size. The samples must not depend on the request size or
 * on reads that were not ready. Other tests damage or shorten the encoded bytes and look at the
 * final answer, the samples and the reports.
 */
#include "sound_engine/streams/SndImaAdpcmDecoder.h"

#include "sound_engine/SoundTestSupport.h"
#include "sound_engine/streams/DecoderTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace SndTest;

namespace
{
std::unique_ptr<TImaAdpcm> MakeDecoder(FMemoryInput& Input, uint32_t Channels)
{
    // The resource id 0x77 given here is the one the expected reports in RefusesMalformedHeaders
    // quote.
    auto Decoder = MakeConnected<TImaAdpcm>(Input, Channels, SndDecoderResource{0x77, "voice.ima"});
    EXPECT_TRUE(Decoder);
    return Decoder;
}
} // namespace

TEST(SndImaAdpcm, NibblesFollowTheStandardTables)
{
    // The difference is one product, (2 * magnitude + 1) * step >> 3, not a sum of shifted steps.
    // For step 7 and code 7 that is 105 >> 3 = 13, where adding 7 >> 3, 7, 7 >> 1 and 7 >> 2 would
    // give 11.
    struct FCase
    {
        int16_t Predictor;
        int8_t Index;
        uint8_t Code;
        int16_t Sample;
        int8_t NextIndex;
    } Cases[] = {
        {0, 0, 7, 13, 8},             // 7 * 15 / 8
        {0, 0, 15, -13, 8},           // the sign bit
        {0, 0, 0, 0, 0},              // the index stays at 0
        {32000, 88, 7, 32767, 88},    // limited above, index at the top
        {-32000, 88, 15, -32768, 88}, // limited below
        {1000, 10, 3, 1000 + ((19 * 7) >> 3), 9},
    };
    for (const FCase& Case : Cases)
    {
        // The state is both input and output: the call moves the step index on for the next
        // nibble, limited to 0..88.
        SndImaChannelState State{Case.Predictor, Case.Index};
        EXPECT_EQ(SndImaDecodeNibble(State, Case.Code), Case.Sample);
        EXPECT_EQ(State.StepIndex, Case.NextIndex);
    }
}

TEST(SndImaAdpcm, DecodesOurEncoderInAnyChunking)
{
    for (uint32_t Channels : {1u, 2u})
        for (bool LastFlag : {false, true})
        {
            const FImaStream Stream = EncodeIma(Channels, 2000, LastFlag);
            // Odd sizes make requests end between the two samples of a mono byte, and 5000 asks
            // for more than the whole stream.
            for (uint32_t Chunk : {1u, 3u, 7u, 10u, 64u, 5000u})
            {
                SCOPED_TRACE(testing::Message() << Channels << " channels, last " << LastFlag << ", chunk " << Chunk);
                FMemoryInput Input(Stream.Bytes);
                // Input reads count from 0. Reads 4 and 5 fail in a row, so a retry can fail as
                // well without losing or repeating a sample.
                Input.NotReadyReads = {1, 4, 5};
                auto Decoder = MakeDecoder(Input, Channels);
                const FDrain Drain = DrainDecoder(*Decoder, Chunk, Channels);
                EXPECT_EQ(Drain.Final, SndDecode::EndOfStream);
                EXPECT_EQ(Drain.Samples, Stream.Expected);
                EXPECT_FLOAT_EQ(Decoder->GetTime(), -2.0f);
                uint32_t Frames = 0;
                int16_t Buffer[4];
                EXPECT_EQ(Decoder->Read({1, Buffer}, Frames), SndDecode::Finished);
            }
        }
}

TEST(SndImaAdpcm, EndWithHeldAndLastSampleDueTakesTwoReads)
{
    // 10 plain frames + 4 decoded samples + the last one.
    const FImaStream Stream = EncodeIma(1, 14, true, -777);
    FMemoryInput Input(Stream.Bytes);
    auto Decoder = MakeDecoder(Input, 1);
    int16_t Buffer[16];
    uint32_t Frames = 0;
    // 10 plain frames and 3 decoded ones fill the request. The fourth sample shares a byte with
    // the third, so it is decoded already and has to wait.
    ASSERT_EQ(Decoder->Read({13, Buffer}, Frames), SndDecode::Data); // one sample held
    ASSERT_EQ(Frames, 13u);
    // The input ends: room for one of the held and the last sample.
    EXPECT_EQ(Decoder->Read({1, Buffer}, Frames), SndDecode::Data);
    // The answer above is still Data although the input is used up: EndOfStream here would make a
    // caller stop before the last sample, -777.
    EXPECT_EQ(Frames, 1u);
    EXPECT_EQ(Buffer[0], Stream.Expected[13]);
    EXPECT_EQ(Decoder->Read({4, Buffer}, Frames), SndDecode::EndOfStream);
    EXPECT_EQ(Frames, 1u);
    EXPECT_EQ(Buffer[0], -777);
    EXPECT_FLOAT_EQ(Decoder->GetTime(), -2.0f);
}

TEST(SndImaAdpcm, ReplaysFromTheHeaderAfterReset)
{
    const FImaStream Stream = EncodeIma(2, 500, false);
    FMemoryInput Input(Stream.Bytes);
    auto Decoder = MakeDecoder(Input, 2);
    const FDrain First = DrainDecoder(*Decoder, 100, 2);
    Decoder->Disconnect();
    Decoder->Reset();
    // The header stands at the front of the input, so the input has to be back at byte 0 before
    // the decoder reads again.
    Input.SeekToByte(0);
    ASSERT_EQ(Decoder->SetFormat({1, 16, 2, 22050}), 1);
    ASSERT_EQ(Decoder->Connect(&Input), 0);
    const FDrain Second = DrainDecoder(*Decoder, 33, 2);
    EXPECT_EQ(First.Samples, Second.Samples);
    EXPECT_EQ(Second.Samples, Stream.Expected);
}

TEST(SndImaAdpcm, RefusesMalformedHeaders)
{
    struct FCase
    {
        const char* Name;
        uint32_t Channels;
        // Offset of the one byte that is overwritten. Step indices are signed bytes, so 0xFF reads
        // as -1 and 0x80 as -128; 89 is the first value above the top index 88.
        size_t Offset;
        uint8_t Value;
        const char* Report;
    } Cases[] = {
        {"version 4", 1, 0, 4, "TImaAdpcm: IMA-ADPCM version seems to be too old (res id 0x77)."},
        {"stereo voice, mono flag", 2, 12, 0, "TImaAdpcm: Incoherency in IMA-ADPCM resource header (res id 0x77)."},
        {"mono voice, stereo flag", 1, 12, 1, "Incoherency"},
        {"left step index 89", 1, 18, 89, "Incoherency"},
        {"left step index -1", 1, 18, 0xFF, "Incoherency"},
        {"right step index -128", 2, 22, 0x80, "Incoherency"},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        FImaStream Stream = EncodeIma(Case.Channels, 200, false);
        Stream.Bytes[Case.Offset] = Case.Value;
        FReportRecorder Reports;
        FMemoryInput Input(Stream.Bytes);
        auto Decoder = MakeDecoder(Input, Case.Channels);
        // Connecting succeeds even with a bad header. The refusal shows up when reading, before
        // any sample is delivered.
        const FDrain Drain = DrainDecoder(*Decoder, 50, Case.Channels);
        EXPECT_EQ(Drain.Final, SndDecode::Error);
        EXPECT_TRUE(Drain.Samples.empty());
        EXPECT_TRUE(Reports.Has(SndErrWarning, Case.Report));
    }
}

TEST(SndImaAdpcm, StreamsThatEndEarlyStopCleanly)
{
    const FImaStream Stream = EncodeIma(1, 300, true);
    // 27 and 28 lie on either side of the limit that decides below whether the final sample is
    // compared.
    for (size_t Keep : {size_t(0), size_t(10), size_t(27), size_t(28), size_t(35), size_t(49), size_t(100)})
    {
        SCOPED_TRACE(Keep);
        FMemoryInput Input(std::vector<uint8_t>(Stream.Bytes.begin(), Stream.Bytes.begin() + Keep));
        auto Decoder = MakeDecoder(Input, 1);
        const FDrain Drain = DrainDecoder(*Decoder, 64, 1);
        EXPECT_NE(Drain.Final, SndDecode::Data);
        EXPECT_LE(Drain.Samples.size(), Stream.Expected.size());
        // What came before the end is what the full stream has there.
        const size_t Common = Drain.Samples.size() > 0 ? Drain.Samples.size() - (Keep >= 28 ? 1 : 0) : 0;
        // From 28 bytes on, the final sample delivered is left out: the stream's separate last
        // sample can follow wherever the cut falls, so it need not match the full stream at that
        // place.
        EXPECT_TRUE(std::equal(Drain.Samples.begin(), Drain.Samples.begin() + Common, Stream.Expected.begin()));
    }
}
