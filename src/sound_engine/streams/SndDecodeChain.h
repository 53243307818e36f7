#pragma once
// The decode chain of a streamed voice: decoder -> converter (the Q12
// resampler, at the output's channel count and rate) -> gain stage -> fade
// tool. It turns the bytes of a streaming source into gain-controlled PCM
// at the output rate; the voice tools read its last tool.

#include "sound_engine/mix/SndNode.h"
#include "sound_engine/params/SndSoundParam.h"
#include "sound_engine/streams/SndDecoder.h"

#include <cstdint>

class SndQ12Resampler;
class SndGainStage;
class SndFadeTool;

class SndDecodeChain final : public CRivoAllocator
{
public:
    SndDecodeChain() = default;
    SndDecodeChain(const SndDecodeChain&) = delete;
    SndDecodeChain& operator=(const SndDecodeChain&) = delete;
    ~SndDecodeChain() { Destroy(); }

    // Both formats 16-bit PCM (tag 1) of 1 or 2 channels; 1, or 0 when a
    // format is refused or a tool cannot be made or connected.
    int32_t Init(const SndFormat& Output, const SndFormat& InputFormat, int32_t DecoderKind,
                 const SndDecoderResource& Resource);
    // Takes the chain to another resource: every tool reset; a new decoder
    // kind makes a new decoder, a new channel count a new converter.
    int32_t Reconfigure(const SndFormat& Output, const SndFormat& InputFormat, int32_t DecoderKind,
                        const SndDecoderResource& Resource);
    // The decoder's byte input (a streaming source or a demultiplexed track).
    int32_t ConnectInput(SndByteInput* Input);

    // Gains from volume and pan (or the Dolby angle), the converter's pitch.
    void SetParams(const _PrivateSoundParam& Params);
    // Seconds decoded less the chain's time offset, never below 0; -1 and -2 pass through.
    float GetTime() const;
    void GetGains(SndReal& Left, SndReal& Right) const;
    void StartFade(SndReal Duration, int32_t Curve, SndReal Target);
    void GetFadeState(int32_t* State) const;
    void SetFadeState(const int32_t* State);
    void Pause();
    void Resume();
    // The last tool present: fade, else gain, else decoder.
    SndNode* Output() const;
    void Destroy();

    TSndDecoder* GetDecoder() const { return Decoder; }
    SndQ12Resampler* GetConverter() const { return Converter; }
    SndGainStage* GetGainStage() const { return Gain; }
    SndFadeTool* GetFadeTool() const { return Fade; }
    void SetTimeOffset(float Seconds) { TimeOffset = Seconds; }

private:
    int32_t Build();
    void Disconnect();

    SndFormat OutputFormat;
    SndFormat InputFormat;
    int32_t DecoderKind = 0;
    SndDecoderResource Resource;
    TSndDecoder* Decoder = nullptr;
    SndQ12Resampler* Converter = nullptr;
    SndGainStage* Gain = nullptr;
    SndFadeTool* Fade = nullptr;
    int32_t FadeFromGain = -1;
    int32_t ConverterFromDecoder = -1;
    int32_t GainFromPrevious = -1;
    int32_t DolbyAngle = 0;
    float TimeOffset = 0.0f;
};

// Makes the chain when *Chain is null (time offset: the renderer's latency),
// then Init; 0, or -1 with the chain freed.
int32_t SndCreateDecodeChain(SndDecodeChain** Chain, const SndFormat& Output, const SndFormat& InputFormat,
                             int32_t DecoderKind, const SndDecoderResource& Resource);
