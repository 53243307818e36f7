#pragma once
// Stand-ins between the sound engine and the sound output's nodes and
// tools, beside those of PendingOutput.h: the fade node, the synth's
// generators, mixer and filter, and the plain and routed in-memory
// multitrack tools, in their simplest correct form. The sound output's
// nodes and tools (issue S07) replace them and delete this file.

#include "sound_engine/PendingOutput.h"
#include "sound_engine/mix/SndNode.h"
#include "sound_engine/voice/SndVoiceTool.h"

#include <cstdint>

// A node with one input of its own format.
class SndFilterNode : public SndNode
{
public:
    ~SndFilterNode() override;
    int32_t AttachInput(SndNode* NewInput) override;
    int32_t DetachInput(int32_t Key) override;
    bool FormatMatches(const SndFormat& Other) const override;
    float PlayTime() const override { return Input ? Input->PlayTime() : -1.0f; }
    SndNode* GetInput() const { return Input; }

protected:
    // Reads the input; paused or without input it is silent. Ends with it.
    int32_t ReadInput(const SndReadRequest& Request, uint32_t& Produced);

    SndNode* Input = nullptr;
};

// Fades its input's level (16.16 amplitude, 1.0 unity) linearly to a target.
// The level record: current level, target level, frames left, curve.
class SndFadeNode : public SndFilterNode
{
public:
    static int32_t Create(SndFadeNode** Out, const SndFormat& Format);
    int32_t Read(const SndReadRequest& Request, uint32_t& Produced) override;
    // A zero duration sets the level at once.
    void Fade(SndReal Duration, int32_t Curve, SndReal Target);
    void GetLevelRecord(int32_t* Record) const;
    void SetLevelRecord(const int32_t* Record);

private:
    double Level = 1.0;
    double Step = 0;
    SndReal Target = SndRealOne;
    uint32_t FramesLeft = 0;
    int32_t Curve = 0;
};

// A one-pole low-pass filter.
class SndLowPassFilter : public SndFilterNode
{
public:
    static int32_t Create(SndLowPassFilter** Out, const SndFormat& Format);
    int32_t Read(const SndReadRequest& Request, uint32_t& Produced) override;
    void SetCutoff(float Hertz);
    float GetCutoff() const { return Cutoff; }

private:
    float Cutoff = 0;
    float Coefficient = 1.0f;
    float Memory[2] = {};
};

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

// An impact: noise whose envelope starts at the amplitude (0..1) and decays
// by the damping plus a floor per second; it ends when it falls below one LSB.
class SndImpactGenerator : public SndGeneratorNode
{
public:
    static int32_t Create(SndImpactGenerator** Out, const SndFormat& Format);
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
class SndImpactLayer : public SndImpactGenerator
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

// The in-memory multitrack tools. Each track plays its part of the
// multitrack's data (at the descriptor's data + the track's offset, its
// frames the multitrack's frames at the track's rate) through a resampler
// to the tool's frequency and a gain node that applies the block's volume
// and pan and the track's level.
class SndRoutedMultitrackTool : public CSndVoiceTool
{
public:
    // One output per track.
    static int32_t Create(CSndVoiceTool** Out, const SndSourceDescriptor& Descriptor, SndChannelFormats Formats,
                          const _tdstBlockResourceMem* Resource, const _SoundParam* Blocks);
    ~SndRoutedMultitrackTool() override;
    void Pause() override;
    void Resume() override;
    void Seek(SndReal) override {}
    void Fade(SndReal, int32_t, SndReal) override {}
    void SetFadeRecord(const int32_t*) override {}
    float PlayTime() const override;
    void GetGains(SndReal& Left, SndReal& Right) const override;
    SndNode* OutputNode(uint32_t Index) const override;
    void SetParameters(const _SoundParam& Block, uint32_t Track) override;
    void TrackLevelFade(SndReal Level, SndReal Duration, int32_t Curve, int32_t Track, uint32_t Group) override;
    void TrackSendFade(SndReal Level, SndReal Duration, int32_t Curve, int32_t Track, uint32_t Group) override;
    void GetLevelRecord(int32_t* Record) const override;
    void SetLevelRecord(const int32_t*) override {}

    // The stream tools' requests, per track: prepare the next pass (1 when
    // accepted) and restart a track on a descriptor.
    int32_t PrepareNext(const SndSourceDescriptor& Descriptor);
    int32_t SwitchToNext();
    void Restart(uint32_t Track, const SndSourceDescriptor& Descriptor);
    // The track's level in dB (16.16).
    SndReal TrackLevel(uint32_t Track) const;

protected:
    explicit SndRoutedMultitrackTool(uint32_t Outputs);
    struct Chain
    {
        SndMemorySource* Source = nullptr;
        SndResampler* Pitch = nullptr;
        SndGainNode* Gain = nullptr;
        _SoundParam Block;
        SndReal Level = 0;
        int32_t LastAngle = 0;
        uint32_t Index = 0;
    };
    bool BuildTracks(const SndSourceDescriptor& Descriptor, const SndFormat* Formats);
    void ApplyGains(Chain& Track);
    void LoadTrack(Chain& Track, const SndSourceDescriptor& Descriptor);

    Chain* Tracks = nullptr;
    uint32_t TrackCount = 0;
    SndSourceDescriptor Pending;
    bool HasPending = false;
};

// The plain multitrack: every track mixed into one output.
class SndMultitrackTool : public SndRoutedMultitrackTool
{
public:
    static int32_t Create(CSndVoiceTool** Out, const SndSourceDescriptor& Descriptor, SndChannelFormats Formats,
                          const _tdstBlockResourceMem* Resource, const _SoundParam* Blocks);
    ~SndMultitrackTool() override;
    SndNode* OutputNode(uint32_t Index) const override;
    // Every track has ended.
    bool HasFinished() const override;
    void SetParameters(const _SoundParam& Block, uint32_t Index) override;

private:
    SndMultitrackTool();
    SndMixBus* Bus = nullptr;
};
