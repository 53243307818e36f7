/*
 * Checks that a coding number leads to the matching decoder class and that the PCM reader passes
 * frames through unchanged. The selection test walks over accepted and refused codings, then
 * compares the count of live blocks around refused formats. The PCM tests feed a reader from
 * memory: the format is set first, the input connected next, and frames are read last. Within a
 * test the steps build on each other, since each read continues from the position the step before
 * left.
 */
#include "sound_engine/streams/SndDecoder.h"

#include "sound_engine/SoundTestSupport.h"
#include "sound_engine/streams/DecoderTestSupport.h"
#include "sound_engine/streams/SndBlockAdpcmDecoder.h"
#include "sound_engine/streams/SndImaAdpcmDecoder.h"
#include "sound_engine/streams/SndVorbisReader.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace SndTest;

TEST(SndDecoderSelect, ChoosesByCodingAndRefusesTheRest)
{
    const SndFormat Stereo{1, 16, 2, 44100};
    struct FCase
    {
        int32_t Coding;
        bool Made;
    } Cases[] = {{0, false}, {1, true}, {2, true}, {3, true}, {4, true}, {5, false}, {-1, false}};
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Coding);
        FReportRecorder Reports;
        // Starts as a non-null dummy, so a refused coding passes only if the call itself writes
        // null.
        TSndDecoder* Decoder = reinterpret_cast<TSndDecoder*>(1);
        EXPECT_EQ(SndCreateDecoder(&Decoder, Case.Coding, SndDecoderResource{}, Stereo), Case.Made ? 0 : -1);
        ASSERT_EQ(Decoder != nullptr, Case.Made);
        EXPECT_EQ(Reports.Count(SndErrInvalidResourceType), Case.Made ? 0u : 1u);
        if (!Decoder)
            continue;
        const bool RightKind = (Case.Coding == 1 && dynamic_cast<TPcmReader*>(Decoder)) ||
                               (Case.Coding == 2 && dynamic_cast<TAdpcm*>(Decoder)) ||
                               (Case.Coding == 3 && dynamic_cast<TImaAdpcm*>(Decoder)) ||
                               (Case.Coding == 4 && dynamic_cast<TOggVorbisReader*>(Decoder));
        EXPECT_TRUE(RightKind);
        EXPECT_EQ(Decoder->GetFormat().Channels, 2u);
        SndNode* Node = Decoder;
        SndDeletePointer(Node);
    }
    // A format a decoder refuses makes nothing, and nothing is left behind.
    const int64_t Live = LiveBlocks();
    for (int32_t Coding = 1; Coding <= 4; ++Coding)
    {
        TSndDecoder* Decoder = nullptr;
        // Each format differs from the accepted one in bit depth or channel count: 8 bits instead
        // of 16, then 3 channels instead of 2.
        EXPECT_EQ(SndCreateDecoder(&Decoder, Coding, SndDecoderResource{}, SndFormat{1, 8, 2, 44100}), -1);
        EXPECT_EQ(SndCreateDecoder(&Decoder, Coding, SndDecoderResource{}, SndFormat{1, 16, 3, 44100}), -1);
        EXPECT_EQ(Decoder, nullptr);
    }
    EXPECT_EQ(LiveBlocks(), Live);
}

TEST(SndPcmReader, PassesFramesAndSeeksByBytes)
{
    // 100 frames of 4 bytes (two 16-bit samples), which is one second at the rate of 100 set
    // below.
    std::vector<uint8_t> Bytes(4 * 100);
    for (size_t Index = 0; Index < Bytes.size(); ++Index)
        Bytes[Index] = uint8_t(Index * 7);
    FMemoryInput Input(Bytes);
    TPcmReader Reader(SndDecoderResource{});
    ASSERT_EQ(Reader.SetFormat({1, 16, 2, 100}), 1);
    ASSERT_EQ(Reader.Connect(&Input), 0);
    int16_t Buffer[2 * 60];
    uint32_t Frames = 0;
    EXPECT_EQ(Reader.Read({40, Buffer}, Frames), SndDecode::Data);
    EXPECT_EQ(Frames, 40u);
    EXPECT_EQ(std::memcmp(Buffer, Bytes.data(), 160), 0);
    EXPECT_FLOAT_EQ(Reader.GetTime(), 0.4f);
    // Half a second in: frame 50, byte 200.
    Reader.SeekToTime(SndRealOne / 2);
    EXPECT_EQ(Input.Seeks.back(), 200u);
    EXPECT_FLOAT_EQ(Reader.GetTime(), 0.5f);
    // A request ending exactly at the input's end: 4, then finished.
    EXPECT_EQ(Reader.Read({50, Buffer}, Frames), SndDecode::EndOfStream);
    // The end is announced together with the last data: 200 + 50 * 4 = 400, the size of the input.
    // The read after it brings no frames.
    EXPECT_EQ(Frames, 50u);
    EXPECT_EQ(std::memcmp(Buffer, Bytes.data() + 200, 200), 0);
    EXPECT_EQ(Reader.Read({50, Buffer}, Frames), SndDecode::Finished);
    EXPECT_EQ(Frames, 0u);
    EXPECT_FLOAT_EQ(Reader.GetTime(), -2.0f);
    Reader.Pause();
    EXPECT_EQ(Reader.SetFormat({1, 8, 2, 100}), 0);
}

TEST(SndPcmReader, PausedReadsNothing)
{
    FMemoryInput Input(std::vector<uint8_t>(64, 1));
    TPcmReader Reader(SndDecoderResource{});
    ASSERT_EQ(Reader.SetFormat({1, 16, 1, 8000}), 1);
    ASSERT_EQ(Reader.Connect(&Input), 0);
    Reader.Pause();
    int16_t Buffer[4];
    // Preset to 3, so the check for 0 proves that a paused read writes the count.
    uint32_t Frames = 3;
    EXPECT_EQ(Reader.Read({4, Buffer}, Frames), SndDecode::Paused);
    EXPECT_EQ(Frames, 0u);
    EXPECT_EQ(Input.Position, 0u);
    Reader.Resume();
    // The input holds 32 mono frames, so taking 4 stays clear of its end and the answer is Data.
    EXPECT_EQ(Reader.Read({4, Buffer}, Frames), SndDecode::Data);
    EXPECT_EQ(Frames, 4u);
}
