/*
 * Turns loaded sample and multitrack records into what the stream tools need: a byte range to read
 * and the format to decode. Both describing functions refuse unusable records first, work out the
 * byte rate in 64 bits and write their outputs last, so a false return leaves the caller's
 * structures as they were. Record, name and data are passed on as pointers and must outlive the
 * descriptions.
 */
#include "sound_engine/streams/SndStreamedResources.h"

int32_t SndCodingOfFormatTag(uint32_t Tag)
{
    switch (Tag)
    {
    case 1: return SndCodingPcm;
    case 2: return SndCodingBlockAdpcm;
    case 0x11: return SndCodingImaAdpcm;
    // The 0 for an unknown tag is what makes SndDescribeStreamedSample refuse the sample.
    default: return (Tag >= 0x674F && Tag <= 0x6751) || (Tag >= 0x676F && Tag <= 0x6771) ? SndCodingVorbis : 0;
    }
}

bool SndDescribeStreamedSample(const _tdstBlockResourceMem* Mem, const char* FileName, SndStreamDesc& Desc,
                               SndStreamResource& Stream)
{
    if (!Mem || Mem->Type != SndResSample || !Mem->Loaded)
        return false;
    const SndSampleRecord& Sample = Mem->Sample;
    const int32_t Coding = SndCodingOfFormatTag(Sample.Format.Tag);
    const bool Streamed = Sample.Data.Streamed != 0;
    if (Coding == 0 || Sample.Format.Frequency == 0 || Sample.Format.Channels == 0 ||
        (Streamed && (!FileName || !*FileName)) || (!Streamed && !Sample.Data.Data))
        return false;
    // Bytes per second from the data's length over its duration (positions
    // at the sample rate), so compressed codings get their true rate.
    const uint64_t Positions = Sample.Data.LengthPositions;
    // 22,050 bytes holding 44,100 positions at 22,050 Hz last 2 s and give 11,025 bytes per
    // second. Without a position count the rate is that of plain PCM, taking 2 bytes per sample
    // when the bit depth is 0.
    const uint64_t Rate = Positions ? uint64_t(Sample.Data.LengthBytes) * Sample.Format.Frequency / Positions
                                    : uint64_t(Sample.Format.Frequency) * Sample.Format.Channels *
                                          (Sample.Format.Bits ? Sample.Format.Bits / 8 : 2);
    Desc = SndStreamDesc{};
    Desc.Resource = Streamed ? Mem : nullptr;
    Desc.NameOrData = Streamed ? static_cast<const void*>(FileName) : Sample.Data.Data;
    // Data in memory already begins at the sample, so only a streamed one needs an offset.
    Desc.Start = Streamed ? Sample.Data.StreamOffset : 0;
    Desc.BytesPerSecond = Rate > UINT32_MAX ? UINT32_MAX : uint32_t(Rate);
    Desc.Size = Sample.Data.LengthBytes;
    Stream = SndStreamResource{};
    Stream.Record = Mem;
    Stream.Name = Streamed ? FileName : "";
    Stream.Coding = Coding;
    Stream.Rate = Sample.Format.Frequency;
    Stream.Channels = Sample.Format.Channels;
    return true;
}

bool SndDescribeMultiTrack(const _tdstBlockResourceMem* Mem, SndStreamDesc& Desc, SndMultiTrackResource& Stream)
{
    if (!Mem || Mem->Type != SndResMultitrack || !Mem->Loaded)
        return false;
    const SndMultitrackRecord& Multi = Mem->Multitrack;
    const bool Streamed = Multi.Stream.Streamed != 0;
    if (Multi.TrackCount < SndMultiTrackMinTracks || Multi.TrackCount > SndMultiTrackMaxTracks || !Multi.Tracks ||
        (Streamed && !Multi.StreamFile[0]) || (!Streamed && !Multi.Stream.Data))
        return false;
    // Filled apart from Stream, so a bad track found halfway leaves the caller's description
    // untouched.
    SndMultiTrackResource Made;
    Made.Record = Mem;
    Made.Name = Streamed ? Multi.StreamFile : "";
    Made.Channel = Multi.DataKey;
    Made.TrackCount = Multi.TrackCount;
    for (uint32_t Index = 0; Index < Multi.TrackCount; ++Index)
    {
        const SndTrackRecord& Track = Multi.Tracks[Index];
        // The range test relies on the codings being numbered from PCM up to Vorbis.
        if (Track.Frequency == 0 || Track.Channels == 0 || Track.Coding < SndCodingPcm || Track.Coding > SndCodingVorbis)
            return false;
        Made.Tracks[Index] = SndMultiTrackFormat{Track.Frequency, Track.Bits ? Track.Bits : 16, Track.Channels,
                                                 int32_t(Track.Coding), Track.VolumeOffset,
                                                 Track.Routing == 3 ? 3u : 1u};
    }
    // Bytes per second: the stream's length over its duration.
    const uint64_t Rate = Multi.Frames && Multi.FrameRate
                              ? uint64_t(Multi.Stream.LengthBytes) * Multi.FrameRate / Multi.Frames
                              : uint64_t(Made.Tracks[0].Rate) * 2 * Multi.TrackCount;
    Desc = SndStreamDesc{};
    Desc.Resource = Streamed ? Mem : nullptr;
    Desc.NameOrData = Streamed ? static_cast<const void*>(Multi.StreamFile) : Multi.Stream.Data;
    Desc.Start = Streamed ? Multi.Stream.StreamOffset : 0;
    // A 10 s stream of 882,000 bytes gives 88,200. Without frames or a frame rate, each track
    // counts as 16-bit mono at the first track's rate. The result is held between 1 and the 32-bit
    // maximum.
    Desc.BytesPerSecond = Rate == 0 ? 1 : Rate > UINT32_MAX ? UINT32_MAX : uint32_t(Rate);
    Desc.Size = Multi.Stream.LengthBytes;
    Stream = Made;
    return true;
}
