/*
 * Builds encoded streams in memory, serves them to decoders and collects the samples to compare.
 * EncodeIma and FAdpcmStream::Build lay out their bytes by hand, while EncodeVorbis and
 * DecodeVorbisGolden go through the Vorbis libraries. A test puts the bytes in an FMemoryInput,
 * connects a decoder and hands it to DrainDecoder, whose reads pull the bytes back through
 * ReadBytes. The input keeps its read counter, position and signal between calls, so a run that
 * must start afresh needs a new input.
 */
#include "sound_engine/streams/DecoderTestSupport.h"

#include "sound_engine/streams/SndBlockAdpcmDecoder.h"
#include "sound_engine/streams/SndImaAdpcmDecoder.h"

#include <vorbis/vorbisenc.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace SndTest
{

// With 100 bytes, LastRequestedAt 20 and reads of 30, the first two answer Data, the third leaves
// 10 bytes and answers LastRequested, and the fourth gets those 10 with EndOfStream.
int32_t FMemoryInput::ReadBytes(uint32_t Bytes, void* Buffer, uint32_t& Count, void*, bool)
{
    Count = 0;
    // Refused reads count too, so {2, 3} refuses two reads in a row. Position stays put, and a
    // later read gets the same bytes.
    if (NotReadyReads.count(Reads++))
        return SndDecode::NotReady;
    const uint32_t Size = uint32_t(Data.size());
    // Position is public and may lie past the end; the inner min makes that 0 bytes left, where a
    // plain subtraction would wrap to a huge count.
    Count = std::min(Bytes, Size - std::min(Position, Size));
    if (Count)
        std::memcpy(Buffer, Data.data() + Position, Count);
    Position += Count;
    // The read that takes the last byte answers the end even if it got all it asked for, so a
    // caller must use Count along with this code.
    if (Count < Bytes || Position >= Size)
        return SndDecode::EndOfStream;
    if (!Signalled && LastRequestedAt >= 0 && int64_t(Size - Position) <= LastRequestedAt)
    {
        Signalled = true;
        return SndDecode::LastRequested;
    }
    return SndDecode::Data;
}

void FMemoryInput::SeekToByte(uint32_t Byte)
{
    // Logged as asked, before the clamp. Signalled is not reset, so seeking back brings no second
    // LastRequested.
    Seeks.push_back(Byte);
    Position = std::min<uint32_t>(Byte, uint32_t(Data.size()));
}

// Channels must match the decoder's format, as Buffer is sized from it. Limit stops a decoder that
// keeps answering Data or NotReady.
FDrain DrainDecoder(SndNode& Decoder, uint32_t Chunk, uint32_t Channels, uint32_t Limit)
{
    FDrain Out;
    std::vector<int16_t> Buffer(size_t(Chunk) * Channels);
    for (uint32_t Read = 0; Read < Limit; ++Read)
    {
        uint32_t Frames = 0;
        const int32_t Result = Decoder.Read({Chunk, Buffer.data()}, Frames);
        Out.Results.push_back(Result);
        // Samples are kept before the result is judged, since the read that ends the stream can
        // still carry frames.
        Out.Samples.insert(Out.Samples.end(), Buffer.begin(), Buffer.begin() + size_t(Frames) * Channels);
        Out.Final = Result;
        if (Result != SndDecode::Data && Result != SndDecode::LastRequested && Result != SndDecode::NotReady)
            break;
    }
    return Out;
}

// Feeds at most 1024 frames at a time, then a write of 0 that marks the end: 2500 frames go in as
// 1024, 1024, 452 and 0. The last page then carries the end flag, which stops the loop.
std::vector<uint8_t> EncodeVorbis(uint32_t Channels, uint32_t Rate, uint32_t Frames)
{
    vorbis_info Info;
    vorbis_info_init(&Info);
    vorbis_encode_init_vbr(&Info, long(Channels), long(Rate), 0.3f);
    vorbis_comment Comment;
    vorbis_comment_init(&Comment);
    vorbis_dsp_state Dsp;
    vorbis_analysis_init(&Dsp, &Info);
    vorbis_block Block;
    vorbis_block_init(&Dsp, &Block);
    ogg_stream_state Stream;
    ogg_stream_init(&Stream, 1234);
    std::vector<uint8_t> Out;
    ogg_page Page;
    // A page points into libogg's own buffers, which later calls reuse, so its bytes are copied at
    // once.
    auto Append = [&](const ogg_page& Written)
    {
        Out.insert(Out.end(), Written.header, Written.header + Written.header_len);
        Out.insert(Out.end(), Written.body, Written.body + Written.body_len);
    };
    ogg_packet Headers[3];
    vorbis_analysis_headerout(&Dsp, &Comment, &Headers[0], &Headers[1], &Headers[2]);
    for (ogg_packet& Header : Headers)
        ogg_stream_packetin(&Stream, &Header);
    // Flushing forces the headers out now, because Vorbis audio has to begin on a fresh page.
    while (ogg_stream_flush(&Stream, &Page))
        Append(Page);

    uint32_t Done = 0;
    bool End = false;
    while (!End)
    {
        const uint32_t Take = std::min<uint32_t>(1024, Frames - Done);
        if (Take == 0)
            vorbis_analysis_wrote(&Dsp, 0);
        else
        {
            float** Buffer = vorbis_analysis_buffer(&Dsp, int(Take));
            for (uint32_t Frame = 0; Frame < Take; ++Frame)
                for (uint32_t Channel = 0; Channel < Channels; ++Channel)
                {
                    // The phase's derivative gives a pitch of 220 + 300 x channel + 800 x T Hz:
                    // after half a second 620 Hz on the first channel and 920 Hz on the second, so
                    // swapped channels show.
                    const double T = double(Done + Frame) / Rate;
                    Buffer[Channel][Frame] =
                        float(0.6 * std::sin(2 * M_PI * (220.0 + 300.0 * Channel + 400.0 * T) * T));
                }
            vorbis_analysis_wrote(&Dsp, int(Take));
            Done += Take;
        }
        while (vorbis_analysis_blockout(&Dsp, &Block) == 1)
        {
            vorbis_analysis(&Block, nullptr);
            vorbis_bitrate_addblock(&Block);
            ogg_packet Packet;
            while (vorbis_bitrate_flushpacket(&Dsp, &Packet))
            {
                ogg_stream_packetin(&Stream, &Packet);
                while (ogg_stream_pageout(&Stream, &Page))
                {
                    Append(Page);
                    if (ogg_page_eos(&Page))
                        End = true;
                }
            }
        }
    }
    // Torn down in reverse order of setup; Info goes last because the analysis state refers to it.
    ogg_stream_clear(&Stream);
    vorbis_block_clear(&Block);
    vorbis_dsp_clear(&Dsp);
    vorbis_comment_clear(&Comment);
    vorbis_info_clear(&Info);
    return Out;
}

namespace
{
struct FCursor
{
    const std::vector<uint8_t>* Data;
    size_t Position;
};
// Follows fread: a short count near the end and 0 once nothing is left, which vorbisfile takes as
// the end.
size_t ReadCallback(void* Target, size_t Size, size_t Count, void* Source)
{
    FCursor& Cursor = *static_cast<FCursor*>(Source);
    const size_t Take = std::min(Size * Count, Cursor.Data->size() - Cursor.Position);
    std::memcpy(Target, Cursor.Data->data() + Cursor.Position, Take);
    Cursor.Position += Take;
    return Size ? Take / Size : 0;
}
} // namespace

std::vector<int16_t> DecodeVorbisGolden(const std::vector<uint8_t>& Stream)
{
    FCursor Cursor{&Stream, 0};
    OggVorbis_File File;
    // Without a seek callback vorbisfile reads straight through, and without a close callback the
    // bytes stay the caller's.
    ov_callbacks Callbacks{ReadCallback, nullptr, nullptr, nullptr};
    std::vector<int16_t> Out;
    if (ov_open_callbacks(&Cursor, &File, nullptr, 0, Callbacks) != 0)
        return Out;
    // Plain libvorbis's floats, rounded to the nearest 16-bit step.
    float** Pcm = nullptr;
    int Section = 0;
    long Got;
    // Asked once, so the stream must keep one channel count throughout.
    const int32_t Channels = ov_info(&File, -1)->channels;
    while ((Got = ov_read_float(&File, &Pcm, 4096, &Section)) > 0)
        for (long Frame = 0; Frame < Got; ++Frame)
            for (int32_t Channel = 0; Channel < Channels; ++Channel)
                Out.push_back(int16_t(std::clamp(std::lrint(Pcm[Channel][Frame] * 32767.0f), -32768L, 32767L)));
    ov_clear(&File);
    return Out;
}

namespace
{
// Bit 3 is the sign and the low bits count quarter steps, capped at 7. With a step of 50, a
// difference of -30 gives 8, then 120 / 50 = 2, so code 10.
uint8_t EncodeSample(SndImaChannelState& State, int16_t Sample)
{
    const int32_t Step = SndImaStepTable[State.StepIndex];
    int32_t Difference = int32_t(Sample) - State.Predictor;
    uint8_t Code = 0;
    if (Difference < 0)
    {
        Code = 8;
        Difference = -Difference;
    }
    int32_t Magnitude = (Difference * 4) / Step;
    Code |= uint8_t(std::min(Magnitude, 7));
    // Advancing State as a decoder would makes the next difference start from the decoded value,
    // so rounding errors do not pile up.
    SndImaDecodeNibble(State, Code);
    return Code;
}
} // namespace

// Channels must be 1 or 2. Ten plain frames are written even if Frames is smaller, and mono codes
// come in pairs, so 13 mono frames become 14.
FImaStream EncodeIma(uint32_t Channels, uint32_t Frames, bool LastFlag, int16_t LastSample, int8_t StartIndex)
{
    FImaStream Out;
    auto Source = [&](uint32_t Frame, uint32_t Channel)
    { return int16_t(9000 * std::sin(0.05 * Frame * (Channel + 1)) + 3000 * std::sin(0.31 * Frame)); };
    std::vector<uint8_t>& B = Out.Bytes;
    B.assign(28, 0);
    B[0] = 5;
    B[12] = Channels == 2 ? 1 : 0;
    SndImaChannelState States[2];
    for (uint32_t Channel = 0; Channel < Channels; ++Channel)
    {
        // Nibbles start from these header values, 100 and 200, and not from the tenth plain frame.
        States[Channel].Predictor = int16_t(100 * (Channel + 1));
        States[Channel].StepIndex = StartIndex;
        B[16 + 4 * Channel] = uint8_t(States[Channel].Predictor);
        B[17 + 4 * Channel] = uint8_t(uint16_t(States[Channel].Predictor) >> 8);
        B[18 + 4 * Channel] = uint8_t(StartIndex);
    }
    B[24] = LastFlag ? 1 : 0;
    B[26] = uint8_t(LastSample);
    B[27] = uint8_t(uint16_t(LastSample) >> 8);
    for (uint32_t Frame = 0; Frame < 10; ++Frame)
        for (uint32_t Channel = 0; Channel < Channels; ++Channel)
        {
            const int16_t Sample = Source(Frame, Channel);
            B.push_back(uint8_t(Sample));
            B.push_back(uint8_t(uint16_t(Sample) >> 8));
            Out.Expected.push_back(Sample);
        }
    for (uint32_t Frame = 10; Frame < Frames; Frame += (Channels == 1 ? 2 : 1))
    {
        if (Channels == 1)
        {
            const uint8_t High = EncodeSample(States[0], Source(Frame, 0));
            Out.Expected.push_back(States[0].Predictor);
            const uint8_t Low = EncodeSample(States[0], Source(Frame + 1, 0));
            Out.Expected.push_back(States[0].Predictor);
            B.push_back(uint8_t(High << 4 | Low));
        }
        else
        {
            const uint8_t High = EncodeSample(States[0], Source(Frame, 0));
            const uint8_t Low = EncodeSample(States[1], Source(Frame, 1));
            Out.Expected.push_back(States[0].Predictor);
            Out.Expected.push_back(States[1].Predictor);
            B.push_back(uint8_t(High << 4 | Low));
        }
    }
    // This extra frame has no code bytes; its sample sits in header bytes 26 and 27.
    if (LastFlag)
        for (uint32_t Channel = 0; Channel < Channels; ++Channel)
            Out.Expected.push_back(LastSample);
    return Out;
}


void PutLe32(std::vector<uint8_t>& Bytes, size_t Offset, uint32_t Value)
{
    for (int32_t Index = 0; Index < 4; ++Index)
        Bytes[Offset + Index] = uint8_t(Value >> (8 * Index));
}

// BlocksPerKeyframe and Channels must not be 0, as both are divisors here. Header words not set
// below stay 0.
std::vector<uint8_t> FAdpcmStream::Build(uint32_t Version) const
{
    std::vector<uint8_t> Out(56, 0);
    PutLe32(Out, 8, Version);
    uint32_t Frames = 0;
    for (const auto& Block : Blocks)
        Frames += uint32_t(Block.size()) / Channels;
    PutLe32(Out, 12, Frames);
    PutLe32(Out, 16, uint32_t(Blocks.size()));
    PutLe32(Out, 20, Blocks.empty() ? 0 : uint32_t(Blocks.back().size()));
    PutLe32(Out, 24, BlockSamples);
    PutLe32(Out, 28, BlocksPerKeyframe);
    PutLe32(Out, 36, MidSide);
    PutLe32(Out, 44, Bits());
    PutLe32(Out, 48, Mode);
    PutLe32(Out, 52, Channels);
    for (size_t Block = 0; Block < Blocks.size(); ++Block)
    {
        if (Block % BlocksPerKeyframe == 0)
        {
            const size_t Key = Block / BlocksPerKeyframe;
            // A given record is copied whole, so it must already hold the states of all channels.
            if (Key < Keyframes.size())
                Out.insert(Out.end(), Keyframes[Key].begin(), Keyframes[Key].end());
            else
                for (uint32_t Channel = 0; Channel < Channels; ++Channel)
                {
                    uint8_t Record[SndAdpcmStateBytes];
                    SndAdpcmChannelState().Store(Record);
                    Out.insert(Out.end(), Record, Record + SndAdpcmStateBytes);
                }
        }
        // Codes most significant bit first in little-endian 32-bit words.
        const size_t Bytes = Blocks[Block].size() * Bits() / 8 + 1;
        // Rounded up to whole words plus a spare one, because a word's first bits go to its byte
        // 3, which can lie beyond Bytes.
        std::vector<uint8_t> Packed((Bytes + 3) / 4 * 4 + 4, 0);
        uint64_t Bit = 0;
        for (uint32_t Code : Blocks[Block])
            for (uint32_t Index = 0; Index < Bits(); ++Index, ++Bit)
                if (Code >> (Bits() - 1 - Index) & 1)
                {
                    // Bit 0 has shift 31, so it lands in byte 3 as 0x80. The first 4-bit code
                    // fills that byte's high half and the second its low half.
                    const size_t Word = size_t(Bit / 32);
                    const uint32_t Shift = 31 - uint32_t(Bit % 32);
                    Packed[Word * 4 + Shift / 8] |= uint8_t(1u << (Shift % 8));
                }
        Out.insert(Out.end(), Packed.begin(), Packed.begin() + Bytes);
    }
    return Out;
}

} // namespace SndTest
