#pragma once
// IMA-ADPCM, mono or stereo, in the engine's own layout: a 28-byte header
// with the decoder's starting state, ten frames of plain PCM, the nibbles
// (mono: two samples a byte, high nibble first; stereo: one frame a byte,
// high nibble left), and an optional last sample kept in the header.

#include "sound_engine/streams/SndDecoder.h"

#include <cstdint>

inline constexpr uint32_t SndImaHeaderBytes = 28;
inline constexpr uint32_t SndImaPlainFrames = 10;
inline constexpr uint8_t SndImaVersion = 5;

struct SndImaChannelState
{
    int16_t Predictor = 0;
    int8_t StepIndex = 0;
};

// One nibble through the channel's state; the decoded sample.
int16_t SndImaDecodeNibble(SndImaChannelState& State, uint8_t Code);
extern const int16_t SndImaStepTable[89];
extern const int8_t SndImaIndexTable[16];

class TImaAdpcm final : public TSndDecoder
{
public:
    using TSndDecoder::TSndDecoder;
    ~TImaAdpcm() override;

    int32_t SetFormat(const SndFormat& NewFormat) override;
    int32_t Read(const SndReadRequest& Request, uint32_t& Produced) override;
    // The stream is read from its start again through a reset.
    void SeekToTime(SndReal) override {}
    float GetTime() const override;
    void Reset() override;

private:
    bool GrowBuffer(uint32_t Bytes);
    // Checks the header and takes the starting state; false after a report.
    bool TakeHeader(const uint8_t* Header);

    uint32_t FrameShift = 0;
    bool Stereo = false;
    uint32_t Delivered = 0;
    uint32_t PlainLeft = SndImaPlainFrames;
    uint8_t* Buffer = nullptr;
    uint32_t Capacity = 0;
    SndImaChannelState Channels[2];
    uint8_t Header[SndImaHeaderBytes] = {};
    bool HeaderRead = false;
    int16_t HeldSample = 0;
    bool Held = false;
    bool EndPending = false;
};
