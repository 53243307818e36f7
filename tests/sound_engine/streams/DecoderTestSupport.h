#pragma once
// What the decoders' tests share: a byte input over memory that can answer
// "not ready" on chosen reads and signal its last bytes, a reader that
// drains a decoder in chunks, an Ogg Vorbis encoder for fixtures and the
// golden decode through plain libvorbis.

#include "sound_engine/streams/SndDecoder.h"

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

namespace SndTest
{

class FMemoryInput final : public SndByteInput
{
public:
    explicit FMemoryInput(std::vector<uint8_t> InData) : Data(std::move(InData)) {}

    int32_t ReadBytes(uint32_t Bytes, void* Buffer, uint32_t& Count, void* Caller, bool Strict) override;
    void SeekToByte(uint32_t Byte) override;
    int32_t GetBytePosition() const override { return int32_t(Position); }
    uint32_t FormatTag() const override { return Tag; }

    std::vector<uint8_t> Data;
    uint32_t Position = 0;
    uint32_t Tag = SndDecode::EncodedTag;
    // Reads (counted from 0) that answer 6 with nothing.
    std::set<uint32_t> NotReadyReads;
    // Answers 5 once, on the first read that leaves at most this many bytes.
    int64_t LastRequestedAt = -1;
    uint32_t Reads = 0;
    std::vector<uint32_t> Seeks;

private:
    bool Signalled = false;
};

// A decoder of the given kind, formatted (tag 1, 16 bits) and connected.
template <class TDecoder>
std::unique_ptr<TDecoder> MakeConnected(SndByteInput& Input, uint32_t Channels, SndDecoderResource Resource,
                                        uint32_t Rate = 22050)
{
    auto Decoder = std::make_unique<TDecoder>(Resource);
    if (Decoder->SetFormat({1, 16, Channels, Rate}) != 1 || Decoder->Connect(&Input) != 0)
        return nullptr;
    return Decoder;
}

struct FDrain
{
    std::vector<int16_t> Samples;
    std::vector<int32_t> Results;
    int32_t Final = 0;
};
// Reads Chunk frames at a time until a result other than 0, 5 and 6 (at most Limit reads).
FDrain DrainDecoder(SndNode& Decoder, uint32_t Chunk, uint32_t Channels, uint32_t Limit = 100000);

// Our IMA-ADPCM encoder: the 28-byte header, ten plain frames, then
// nibbles chosen against the decoder's own state, so the expected output is
// what it tracked.
struct FImaStream
{
    std::vector<uint8_t> Bytes;
    std::vector<int16_t> Expected; // interleaved frames a decoder must give
};
FImaStream EncodeIma(uint32_t Channels, uint32_t Frames, bool LastFlag, int16_t LastSample = 1234,
                     int8_t StartIndex = 20);

// A sweep encoded by libvorbisenc (quality 0.3).
std::vector<uint8_t> EncodeVorbis(uint32_t Channels, uint32_t Rate, uint32_t Frames);
// Every sample of the stream through plain libvorbis's file reader.
std::vector<int16_t> DecodeVorbisGolden(const std::vector<uint8_t>& Stream);

// Writes a little-endian 32-bit word into the bytes.
void PutLe32(std::vector<uint8_t>& Bytes, size_t Offset, uint32_t Value);

// A block ADPCM stream built by hand: its header, and blocks of the given
// codes, a keyframe (all zero states unless given) before every group of
// blocks.
struct FAdpcmStream
{
    uint32_t Channels = 1;
    uint32_t Mode = 1; // 4-bit
    uint32_t MidSide = 0;
    uint32_t BlockSamples = 8;
    uint32_t BlocksPerKeyframe = 2;
    std::vector<std::vector<uint32_t>> Blocks;
    std::vector<std::vector<uint8_t>> Keyframes; // by keyframe index; missing: zero states with y = 5

    uint32_t Bits() const { return Mode == 1 ? 4 : 6; }
    std::vector<uint8_t> Build(uint32_t Version = 8) const;
};

} // namespace SndTest
