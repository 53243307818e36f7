#include "sound_engine/streams/SndBlockAdpcmDecoder.h"

#include "sound_engine/SoundTestSupport.h"
#include "sound_engine/streams/DecoderTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace SndTest;

namespace
{
std::unique_ptr<TAdpcm> MakeDecoder(FMemoryInput& Input, uint32_t Channels)
{
    auto Decoder = MakeConnected<TAdpcm>(Input, Channels, SndDecoderResource{0x5A, "engine.adp"});
    EXPECT_TRUE(Decoder);
    return Decoder;
}
} // namespace

TEST(SndBlockAdpcm, DequantiserAndScaleFollowTheTables)
{
    struct FCase
    {
        bool SixBit;
        int32_t Y;
        uint32_t Code;
        int32_t Dq;
        int32_t NextY;
    } Cases[] = {
        {false, 5, 7, 0, 271},          // m = 0: Q4[0] gives nothing, W4[0] lowers y to its floor
        {false, 5, 15, 0, 271},         // m = 8: L below 256
        {false, 5, 0, -9, 565},         // m = -7: M[10] << 3 >> 10
        {false, 565, 0, -44, 1103},     // M[16] << 5 >> 10
        {false, 565, 14, 44, 1103},     // the positive code
        {false, 2560, 0, -10008, 2560}, // y held at its ceiling
        {true, 5, 0, -21, 271},         // m = -31: M[14] << 4 >> 10, W6[31] = 0
        {true, 271, 0, -43, 271},       {true, 271, 31, 0, 271}, // m = 0
    };
    for (const FCase& Case : Cases)
    {
        SndAdpcmChannelState State;
        State.Y = Case.Y;
        EXPECT_EQ(SndAdpcmDequantise(State, Case.Code, Case.SixBit), Case.Dq) << Case.Code << " at y " << Case.Y;
        EXPECT_EQ(State.Y, Case.NextY);
    }
    // Whatever the codes, y stays in 271..2560 after the first.
    for (bool SixBit : {false, true})
    {
        SndAdpcmChannelState State;
        uint32_t Seed = 99;
        for (int32_t Step = 0; Step < 5000; ++Step)
        {
            Seed = Seed * 1103515245u + 12345u;
            SndAdpcmDequantise(State, (Seed >> 16) % (SixBit ? 64 : 16), SixBit);
            ASSERT_GE(State.Y, 271);
            ASSERT_LE(State.Y, 2560);
        }
    }
}

TEST(SndBlockAdpcm, ReconstructsByTheCoders)
{
    // 4-bit: the first differences go through the predictor that adapts
    // after each one (b = -8, a1 = -12, a2 = -8 after the first).
    SndAdpcmChannelState Four;
    EXPECT_EQ(SndAdpcmDecode4(Four, 0), -9);
    EXPECT_EQ(Four.B[0], -8);
    EXPECT_EQ(Four.B[1], -8);
    EXPECT_EQ(Four.A[0], -12);
    EXPECT_EQ(Four.A[1], -8);
    EXPECT_EQ(SndAdpcmDecode4(Four, 0), -44);
    // 6-bit: sample = previous sample + previous difference + difference.
    SndAdpcmChannelState Six;
    EXPECT_EQ(SndAdpcmDecode6(Six, 0), -21);
    EXPECT_EQ(SndAdpcmDecode6(Six, 0), -85);
    // The pole coefficients stay within their limits whatever the codes.
    SndAdpcmChannelState Wild;
    uint32_t Seed = 5;
    for (int32_t Step = 0; Step < 5000; ++Step)
    {
        Seed = Seed * 1103515245u + 12345u;
        SndAdpcmDecode4(Wild, (Seed >> 16) % 16);
        ASSERT_LE(std::abs(Wild.A[1]), 768);
        ASSERT_LE(std::abs(Wild.A[0]), 960 - Wild.A[1]);
    }
    // The keyframe record keeps a state whole.
    uint8_t Record[SndAdpcmStateBytes];
    Wild.Store(Record);
    SndAdpcmChannelState Loaded;
    Loaded.Load(Record);
    EXPECT_EQ(SndAdpcmDecode4(Loaded, 3), SndAdpcmDecode4(Wild, 3));
}

TEST(SndBlockAdpcm, DecodesBlocksThroughTheStream)
{
    // Mono, 4-bit and 6-bit: the blocks give the coders' outputs in order.
    for (uint32_t Mode : {1u, 2u})
    {
        FAdpcmStream Stream;
        Stream.Mode = Mode;
        // Blocks fill whole 32-bit words of codes.
        Stream.BlockSamples = 16;
        uint32_t Seed = 11;
        for (int32_t Block = 0; Block < 3; ++Block)
        {
            std::vector<uint32_t> Codes;
            for (int32_t Sample = 0; Sample < 16; ++Sample)
            {
                Seed = Seed * 1103515245u + 12345u;
                Codes.push_back(Block == 0 && Sample < 2 ? 0 : (Seed >> 16) % (Mode == 1 ? 16 : 64));
            }
            Stream.Blocks.push_back(Codes);
        }
        std::vector<int16_t> Expected;
        SndAdpcmChannelState State;
        for (const auto& Block : Stream.Blocks)
            for (uint32_t Code : Block)
                Expected.push_back(Mode == 1 ? SndAdpcmDecode4(State, Code) : SndAdpcmDecode6(State, Code));
        EXPECT_EQ(Expected[0], Mode == 1 ? -9 : -21);
        // Mode 1 loads the first keyframe, whose stored sample (0 here)
        // is the first frame; the 6-bit mode 2 starts from the initial state.
        if (Mode == 1)
            Expected[0] = 0;
        for (uint32_t Chunk : {1u, 4u, 100u})
        {
            FMemoryInput Input(Stream.Build());
            Input.NotReadyReads = {2, 3};
            auto Decoder = MakeDecoder(Input, 1);
            const FDrain Drain = DrainDecoder(*Decoder, Chunk, 1);
            EXPECT_EQ(Drain.Final, SndDecode::EndOfStream);
            EXPECT_EQ(Drain.Samples, Expected) << "mode " << Mode << ", chunk " << Chunk;
        }
    }
}

TEST(SndBlockAdpcm, StereoLayouts)
{
    // Groups of 8 codes: 4 of the first channel, 4 of the second. The
    // second channel's code 7 is a difference of 0: silent.
    FAdpcmStream Stream;
    Stream.Channels = 2;
    Stream.BlockSamples = 16;
    Stream.Blocks = {{0, 1, 2, 3, 7, 7, 7, 7, 4, 5, 6, 0, 7, 7, 7, 7}};
    SndAdpcmChannelState First;
    std::vector<int16_t> Mid;
    for (uint32_t Code : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 0u})
        Mid.push_back(SndAdpcmDecode4(First, Code));
    for (uint32_t MidSide : {0u, 1u})
    {
        Stream.MidSide = MidSide;
        FMemoryInput Input(Stream.Build());
        auto Decoder = MakeDecoder(Input, 2);
        const FDrain Drain = DrainDecoder(*Decoder, 3, 2);
        ASSERT_EQ(Drain.Samples.size(), 16u);
        EXPECT_EQ(Drain.Samples[0], 0); // the first keyframe's stored samples
        EXPECT_EQ(Drain.Samples[1], 0);
        for (size_t Frame = 1; Frame < 8; ++Frame)
        {
            EXPECT_EQ(Drain.Samples[Frame * 2], Mid[Frame]);
            // Mid/side with a silent side plays the first channel on both sides.
            EXPECT_EQ(Drain.Samples[Frame * 2 + 1], MidSide ? Mid[Frame] : 0);
        }
    }
}

TEST(SndBlockAdpcm, SeeksLandOnKeyframes)
{
    // Eight blocks of 8 frames, a keyframe every 2 blocks; each keyframe
    // holds the states the blocks before it leave.
    FAdpcmStream Stream;
    Stream.BlockSamples = 8;
    Stream.BlocksPerKeyframe = 2;
    std::vector<int16_t> Full;
    SndAdpcmChannelState State;
    uint32_t Seed = 3;
    for (uint32_t Block = 0; Block < 8; ++Block)
    {
        if (Block % 2 == 0)
        {
            std::vector<uint8_t> Record(SndAdpcmStateBytes);
            State.Store(Record.data());
            Stream.Keyframes.push_back(Record);
        }
        std::vector<uint32_t> Codes;
        for (uint32_t Sample = 0; Sample < 8; ++Sample)
        {
            Seed = Seed * 1103515245u + 12345u;
            Codes.push_back((Seed >> 16) % 16);
            Full.push_back(SndAdpcmDecode4(State, Codes.back()));
        }
        Stream.Blocks.push_back(Codes);
    }
    const std::vector<uint8_t> Bytes = Stream.Build();
    const uint32_t BlockBytes = 8 * 4 / 8 + 1;
    struct FCase
    {
        uint32_t Frame;
        uint32_t SeekByte;
    } Cases[] = {
        {0, 56},                              // block 0: the first keyframe
        {17, 56 + 2 * BlockBytes + 52},       // inside block 2: its keyframe
        {31, 56 + 2 * BlockBytes + 52},       // block 3: back to block 2's keyframe
        {33, 56 + 4 * BlockBytes + 2 * 52},   // block 4
        {1000, 56 + 6 * BlockBytes + 3 * 52}, // past the end: the last group
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Frame);
        FMemoryInput Input(Bytes);
        auto Decoder = MakeDecoder(Input, 1);
        int16_t Buffer[8];
        uint32_t Frames = 0;
        ASSERT_EQ(Decoder->Read({2, Buffer}, Frames), SndDecode::Data);
        Decoder->SeekToTime(SndReal((int64_t(Case.Frame) << 16) / 22050 + 1));
        EXPECT_NEAR(Decoder->GetTime(), float(Case.Frame) / 22050.0f, 1e-4f);
        const FDrain Drain = DrainDecoder(*Decoder, 5, 1);
        EXPECT_EQ(Decoder->LastSeekByte(), Case.SeekByte);
        EXPECT_EQ(Drain.Final, SndDecode::EndOfStream);
        // Keyframe loading puts the stored sample first in its block: the
        // frames that follow the keyframe's first are the full decode's.
        const size_t From = std::min<size_t>(Case.Frame, Full.size());
        ASSERT_EQ(Drain.Samples.size(), Full.size() - From);
        for (size_t Index = 0; Index < Drain.Samples.size(); ++Index)
        {
            if ((From + Index) % 16 != 0)
            {
                EXPECT_EQ(Drain.Samples[Index], Full[From + Index]) << From + Index;
            }
        }
    }
}

TEST(SndBlockAdpcm, RefusesMalformedHeaders)
{
    FAdpcmStream Good;
    Good.Blocks = {{1, 2, 3, 4, 5, 6, 7, 8}};
    struct FCase
    {
        const char* Name;
        uint32_t VoiceChannels;
        size_t Offset; // header word to change, or 0 for the version argument
        uint32_t Value;
        int32_t Result;
        int32_t Code;
        const char* Report;
    } Cases[] = {
        {"version 7", 1, 8, 7, SndDecode::Finished, SndErrReadFile,
         "ADPCM file used by ResId 5a (file=engine.adp) is too old."},
        {"6 channels of 6-bit codes", 1, 52, 6, SndDecode::Error, SndErrFatal,
         "Only adpcm 4 Bits Separate work with sounds having more than 2 channels"},
        {"3 channels", 1, 52, 3, SndDecode::Error, SndErrFatal,
         "Adpcm allows only sound files with 1, 2, 4 and 6 channels"},
        {"4 channels for a stereo voice", 2, 52, 4, SndDecode::Error, SndErrReadFile, "not valid"},
        {"stereo stream for a mono voice", 1, 52, 2, SndDecode::Error, SndErrReadFile, "not valid"},
        {"no blocks per keyframe", 1, 28, 0, SndDecode::Error, SndErrReadFile, "not valid"},
        {"no samples per block", 1, 24, 0, SndDecode::Error, SndErrReadFile, "not valid"},
        {"huge blocks", 1, 24, 0x40000000, SndDecode::Error, SndErrReadFile, "not valid"},
        {"last block larger than the others", 1, 20, 9, SndDecode::Error, SndErrReadFile, "not valid"},
        {"6-bit size for 4-bit codes", 1, 44, 6, SndDecode::Error, SndErrReadFile, "not valid"},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        std::vector<uint8_t> Bytes = Good.Build();
        PutLe32(Bytes, Case.Offset, Case.Value);
        if (std::string(Case.Name) == "6 channels of 6-bit codes")
            PutLe32(Bytes, 48, 2);
        FReportRecorder Reports;
        FMemoryInput Input(Bytes);
        auto Decoder = MakeDecoder(Input, Case.VoiceChannels);
        int16_t Buffer[16];
        uint32_t Frames = 9;
        EXPECT_EQ(Decoder->Read({4, Buffer}, Frames), Case.Result);
        EXPECT_EQ(Frames, 0u);
        EXPECT_TRUE(Reports.Has(Case.Code, Case.Report));
        EXPECT_EQ(Decoder->Read({4, Buffer}, Frames), SndDecode::Finished);
    }
}

TEST(SndBlockAdpcm, TruncatedStreamsEndWithoutOverreading)
{
    FAdpcmStream Stream;
    Stream.Channels = 2;
    Stream.BlockSamples = 12;
    Stream.Blocks = {std::vector<uint32_t>(12, 3), std::vector<uint32_t>(12, 9), std::vector<uint32_t>(12, 1)};
    const std::vector<uint8_t> Bytes = Stream.Build();
    for (size_t Keep = 0; Keep < Bytes.size(); Keep += 5)
    {
        FMemoryInput Input(std::vector<uint8_t>(Bytes.begin(), Bytes.begin() + Keep));
        auto Decoder = MakeDecoder(Input, 2);
        const FDrain Drain = DrainDecoder(*Decoder, 4, 2, 100);
        EXPECT_NE(Drain.Final, SndDecode::Data) << Keep;
        EXPECT_LE(Drain.Samples.size(), 36u);
    }
}

TEST(SndBlockAdpcm, LastDataSignalHoldsUntilTheEnd)
{
    FAdpcmStream Stream;
    Stream.BlockSamples = 8;
    for (int32_t Block = 0; Block < 6; ++Block)
        Stream.Blocks.push_back(std::vector<uint32_t>(8, uint32_t(Block + 1)));
    FMemoryInput Input(Stream.Build());
    Input.LastRequestedAt = 20; // within the last block but one
    auto Decoder = MakeDecoder(Input, 1);
    const FDrain Drain = DrainDecoder(*Decoder, 4, 1);
    ASSERT_EQ(Drain.Samples.size(), 48u);
    const auto First = std::find(Drain.Results.begin(), Drain.Results.end(), SndDecode::LastRequested);
    ASSERT_NE(First, Drain.Results.end());
    // Once the input said so, every read answers 5 until the end's 4.
    for (auto Result = First; Result + 1 != Drain.Results.end(); ++Result)
        EXPECT_EQ(*Result, SndDecode::LastRequested);
    EXPECT_EQ(Drain.Results.back(), SndDecode::EndOfStream);
}
