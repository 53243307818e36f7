/*
 * Checks how a sample record becomes what a stream needs: a byte range to read and a description
 * of the audio in it. A helper builds a streamed record, which the tests then vary. They cover
 * data in a file, data held in memory, and records that must be refused.
 */
#include "sound_engine/streams/SndStreamedResources.h"
#include "sound_engine/plays/PlayTestSupport.h"

#include <gtest/gtest.h>

namespace
{

using namespace SndTest;

// Positions counts frames, so a second channel does not double it.
_tdstBlockResourceMem StreamedSample(uint32_t Tag, uint32_t Rate, uint32_t Channels, uint32_t Bytes, uint32_t Positions)
{
    _tdstBlockResourceMem Mem = HandMade(0x20000031, SndResSample);
    Mem.Sample.Format = SndFormat{Tag, 16, Channels, Rate};
    Mem.Sample.Data.Streamed = 1;
    Mem.Sample.Data.StreamOffset = 4096;
    Mem.Sample.Data.LengthBytes = Bytes;
    Mem.Sample.Data.LengthPositions = Positions;
    return Mem;
}

TEST(SndStreamedResourcesTest, ASampleGivesItsCodingFormatAndRange)
{
    // BytesPerSecond is the data size over the playing time: 44,100 positions at 22,050 Hz last
    // two seconds, so 45,000 bytes give 22,500.
    struct FCase
    {
        uint32_t Tag;
        int32_t Coding;
        uint32_t Bytes;
        uint32_t BytesPerSecond;
    };
    // Two seconds of stereo at 22,050 Hz in each coding.
    for (const FCase& Case :
         {FCase{1, SndCodingPcm, 176400, 88200}, FCase{2, SndCodingBlockAdpcm, 45000, 22500},
          FCase{0x11, SndCodingImaAdpcm, 44100, 22050}, FCase{0x6771, SndCodingVorbis, 40000, 20000}})
    {
        SCOPED_TRACE(Case.Tag);
        const _tdstBlockResourceMem Mem = StreamedSample(Case.Tag, 22050, 2, Case.Bytes, 44100);
        SndStreamDesc Desc;
        SndStreamResource Stream;
        ASSERT_TRUE(SndDescribeStreamedSample(&Mem, "Music.sbs", Desc, Stream));
        EXPECT_EQ(Stream.Coding, Case.Coding);
        EXPECT_EQ(Stream.Rate, 22050u);
        EXPECT_EQ(Stream.Channels, 2u);
        EXPECT_EQ(Stream.Record, &Mem);
        EXPECT_STREQ(Stream.Name, "Music.sbs");
        EXPECT_EQ(Desc.Start, 4096u);
        EXPECT_EQ(Desc.Size, Case.Bytes);
        EXPECT_EQ(Desc.BytesPerSecond, Case.BytesPerSecond);
        EXPECT_STREQ(static_cast<const char*>(Desc.NameOrData), "Music.sbs");
    }
}

TEST(SndStreamedResourcesTest, ASampleHeldInMemoryStreamsFromItsData)
{
    const uint8_t Pcm[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    _tdstBlockResourceMem Mem = StreamedSample(1, 44100, 1, 8, 4);
    // The record still carries offset 4,096, but data in memory are read from their own pointer,
    // so Start must be 0 and no file name is needed. Four positions take 8 bytes, hence 8 * 44,100
    // / 4 = 88,200 bytes per second.
    Mem.Sample.Data.Streamed = 0;
    Mem.Sample.Data.Data = Pcm;
    SndStreamDesc Desc;
    SndStreamResource Stream;
    ASSERT_TRUE(SndDescribeStreamedSample(&Mem, nullptr, Desc, Stream));
    EXPECT_EQ(Desc.Resource, nullptr);
    EXPECT_EQ(Desc.NameOrData, Pcm);
    EXPECT_EQ(Desc.Start, 0u);
    EXPECT_EQ(Desc.BytesPerSecond, 88200u);
}

TEST(SndStreamedResourcesTest, WhatCannotStreamIsRefused)
{
    SndStreamDesc Desc;
    SndStreamResource Stream;
    // The reasons for refusal are, in order: a format tag outside the four codings, a rate of 0,
    // data not loaded, and a type other than sample.
    _tdstBlockResourceMem Unknown = StreamedSample(0x55, 22050, 2, 100, 100);
    _tdstBlockResourceMem NoRate = StreamedSample(1, 0, 2, 100, 100);
    _tdstBlockResourceMem Unloaded = StreamedSample(1, 22050, 2, 100, 100);
    Unloaded.Loaded = 0;
    _tdstBlockResourceMem Silence = HandMade(0x20000008, SndResSilence);
    const _tdstBlockResourceMem Good = StreamedSample(1, 22050, 2, 100, 100);
    for (const _tdstBlockResourceMem* Mem : {&Unknown, &NoRate, &Unloaded, &Silence})
        EXPECT_FALSE(SndDescribeStreamedSample(Mem, "Music.sbs", Desc, Stream));
    EXPECT_FALSE(SndDescribeStreamedSample(&Good, nullptr, Desc, Stream)) << "a streamed sample names its file";
    EXPECT_FALSE(SndDescribeStreamedSample(nullptr, "Music.sbs", Desc, Stream));
}

} // namespace
