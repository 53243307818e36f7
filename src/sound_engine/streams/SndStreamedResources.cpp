#include "sound_engine/streams/SndStreamedResources.h"

int32_t SndCodingOfFormatTag(uint32_t Tag)
{
    switch (Tag)
    {
    case 1: return SndCodingPcm;
    case 2: return SndCodingBlockAdpcm;
    case 0x11: return SndCodingImaAdpcm;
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
    const uint64_t Rate = Positions ? uint64_t(Sample.Data.LengthBytes) * Sample.Format.Frequency / Positions
                                    : uint64_t(Sample.Format.Frequency) * Sample.Format.Channels *
                                          (Sample.Format.Bits ? Sample.Format.Bits / 8 : 2);
    Desc = SndStreamDesc{};
    Desc.Resource = Streamed ? Mem : nullptr;
    Desc.NameOrData = Streamed ? static_cast<const void*>(FileName) : Sample.Data.Data;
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
