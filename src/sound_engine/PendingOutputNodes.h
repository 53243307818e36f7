#pragma once
// Stand-ins between the synth tool and the sound output's synthesis
// nodes: the synth's generators and mixer, in their simplest correct form.
// The output's impact synth and mixer replace them and delete this file.

#include "sound_engine/params/SndSoundParam.h"
#include "sound_engine/mix/SndNode.h"
#include "sound_engine/voice/SndVoiceTool.h"

#include <cstdint>

// Sums its inputs, each scaled by the first word of its two-word setting
// (a 16.16 gain), with 16-bit saturation. Silent without inputs; ended once
// every input it had has ended.
class SndGeneratorMixer : public SndNode
{
public:
    static int32_t Create(SndGeneratorMixer** Out, const SndFormat& Format);
    ~SndGeneratorMixer() override;
    int32_t AttachInput(SndNode* Input) override { return AddInput(Input, nullptr); }
    int32_t DetachInput(int32_t Key) override;
    bool FormatMatches(const SndFormat& Other) const override;
    int32_t Read(const SndReadRequest& Request, uint32_t& Produced) override;

    int32_t AddInput(SndNode* Input, const uint32_t* Setting);
    void SetInputSetting(int32_t Key, uint32_t Word, const uint32_t* Setting);
    SndReal InputGain(int32_t Key) const;

private:
    static constexpr uint32_t MaxInputs = 8;
    struct Entry
    {
        SndNode* Node = nullptr;
        SndReal Gain = SndRealOne;
    };
    Entry Inputs[MaxInputs];
    int16_t* Scratch = nullptr;
    uint32_t ScratchFrames = 0;
    int32_t* Sum = nullptr;
};

// The generators make mono noise or tone with a deterministic generator,
// so tests can replay them.
class SndGeneratorNode : public SndSourceNode
{
public:
    void Reset() override;

protected:
    int16_t Noise();
    uint32_t Seed = 0x1234567u;
};

// The synth tool's impact (its own model, not the output's damped-sine
// impact generator): noise whose envelope starts at the amplitude (0..1) and decays
// by the damping plus a floor per second; it ends when it falls below one LSB.
class SndNoiseImpactGenerator : public SndGeneratorNode
{
public:
    static int32_t Create(SndNoiseImpactGenerator** Out, const SndFormat& Format);
    int32_t Read(const SndReadRequest& Request, uint32_t& Produced) override;
    void Start(float Amplitude, float Damping);
    void Reset() override;
    float Envelope() const { return Level; }

protected:
    // The next sample at full level.
    virtual float Wave() { return float(Noise()); }

    float Level = 0;
    float Decay = 1.0f;
};

// The layer over an impact: a tone (first setting in Hz, 440 when 0) with
// the same envelope, scaled by the gain.
class SndImpactLayer : public SndNoiseImpactGenerator
{
public:
    static int32_t Create(SndImpactLayer** Out, const SndFormat& Format);
    void Start(float Gain, uint32_t FirstSetting, float Damping, uint32_t SecondSetting, const uint32_t* EntrySetting);

private:
    float Wave() override;

    float Phase = 0;
    float Step = 0;
};

// The motion of a rolling or scraping contact as the synth requests give it.
struct SndContactRequest
{
    int32_t SurfaceId = -1;
    int32_t TextureId = -1;
    float Speed = 0;
};

// Rolling and scraping: noise at a level that follows speed over maximum
// speed (times the texture's first factor), gliding over 10 ms. A target of
// -2 with zero motion fades it out and ends it.
class SndContactGenerator : public SndGeneratorNode
{
public:
    static int32_t Create(SndContactGenerator** Out, const SndFormat& Format, int32_t TextureId, float MaxSpeed);
    int32_t Read(const SndReadRequest& Request, uint32_t& Produced) override;
    void Start(const uint32_t* Setting, const SndContactRequest& Request);
    void Update(const uint32_t* Setting, const SndContactRequest& Request);
    // Fades out and ends.
    void Stop();
    float GetTarget() const { return Target; }
    float GetMotion() const { return Motion; }

private:
    float MaxSpeed = 1.0f;
    float Factor = 1.0f;
    float Level = 0;
    float Target = 0;
    float Motion = 0;
};
