#pragma once
// The engine's own block ADPCM: 1 or 2 channels (4 and 6 in the format,
// which a voice of at most two channels cannot play), coded in blocks with
// a snapshot of every channel's decoder state (a keyframe) before every
// group of blocks, so that playback can start at a keyframe. Codes are
// 4 bits with an adaptive two-pole, four-zero predictor, or 6 bits with an
// integrating coder.
//
// Stream: 8 leading bytes, a header of twelve 32-bit little-endian words,
// then a keyframe before every group of blocks-per-keyframe blocks.

#include "sound_engine/streams/SndDecoder.h"

#include <cstdint>

inline constexpr uint32_t SndAdpcmLeadBytes = 8;
inline constexpr uint32_t SndAdpcmHeaderBytes = 48;
inline constexpr uint32_t SndAdpcmStateBytes = 52;
inline constexpr uint32_t SndAdpcmVersion = 8;
// The largest block a stream may declare (samples, all channels): a
// block's buffers are allocated as the header says.
inline constexpr uint32_t SndAdpcmMaxBlockSamples = 1u << 20;

struct SndAdpcmHeader
{
    uint32_t Version = 0;
    uint32_t Length = 0;
    uint32_t Blocks = 0;
    uint32_t LastBlockSamples = 0;
    uint32_t BlockSamples = 0;
    uint32_t BlocksPerKeyframe = 0;
    uint32_t MidSide = 0;
    uint32_t Bits = 0;
    uint32_t Mode = 0;
    uint32_t Channels = 0;

    // From the 48 header bytes.
    static SndAdpcmHeader Parse(const uint8_t* Bytes);
    uint64_t BlockBytes(uint32_t Samples) const { return uint64_t(Samples) * Bits / 8 + 1; }
    bool Predictive() const { return Mode == 1; }
};

// One channel's decoder state; its keyframe record (52 bytes) holds, little-
// endian: y (32), the last two pole-update sums p (16 each), a1, a2,
// b1..b4 (16 each), the last two reconstructed samples (16 each), the last
// five quantised differences (16 each), 2 bytes of padding, the 6-bit
// coder's last sample and last difference (32 each), 4 reserved bytes.
struct SndAdpcmChannelState
{
    int32_t Y = 5;
    int16_t P[2] = {};
    int16_t A[2] = {};
    int16_t B[4] = {};
    int16_t Sr[2] = {};
    int16_t Dq[5] = {};
    int32_t LastSample = 0;
    int32_t LastDq = 0;

    void Load(const uint8_t* Record);
    void Store(uint8_t* Record) const;
};

// The dequantiser and scale adaptation; the signed difference.
int32_t SndAdpcmDequantise(SndAdpcmChannelState& State, uint32_t Code, bool SixBit);
// One code through a channel; the output sample.
int16_t SndAdpcmDecode4(SndAdpcmChannelState& State, uint32_t Code);
int16_t SndAdpcmDecode6(SndAdpcmChannelState& State, uint32_t Code);

class TAdpcm final : public TSndDecoder
{
public:
    using TSndDecoder::TSndDecoder;
    ~TAdpcm() override;

    int32_t SetFormat(const SndFormat& NewFormat) override;
    int32_t Read(const SndReadRequest& Request, uint32_t& Produced) override;
    void SeekToTime(SndReal Time) override;
    float GetTime() const override;
    void Reset() override;

    const SndAdpcmHeader& GetHeader() const { return Header; }
    // Where the last seek asked the input to go (tests).
    uint32_t LastSeekByte() const { return SeekByte; }

private:
    // The header's checks and the buffers; a read result, or Data to go on.
    int32_t TakeHeader(const uint8_t* Bytes, bool& Failed);
    bool Grow(uint8_t*& Block, uint32_t& Capacity, uint64_t Bytes);
    void StartSeek();
    // Decodes the block in Codes into Decoded; the frames made.
    uint32_t DecodeBlock(uint32_t Samples);
    void FreeBuffers();

    SndAdpcmChannelState* States = nullptr;
    uint32_t StateCount = 0;
    SndAdpcmHeader Header;
    bool HeaderRead = false;
    bool KeyframeLoaded = false;
    bool StoredFirstFrame = false;
    int16_t KeyframeFirst[2] = {};
    bool SawLastRequested = false;
    uint32_t Block = 0;
    int64_t KeyframeReadFor = -1;
    uint8_t* Keyframe = nullptr;
    uint32_t KeyframeCapacity = 0;
    uint32_t KeyframeHave = 0;
    uint8_t* Codes = nullptr;
    uint32_t CodesCapacity = 0;
    int16_t* Decoded = nullptr;
    uint32_t DecodedCapacity = 0;
    uint32_t DecodedFrames = 0;
    uint32_t DecodedOffset = 0;
    uint32_t SkipFrames = 0;
    uint32_t Position = 0;
    bool SeekPending = false;
    uint32_t SeekTarget = 0;
    uint32_t SeekByte = 0;
};
