#pragma once
// Stand-ins between the sound engine and the parts of it still to come:
// each block names the module it stands for and goes when that module's
// issue brings the real one.

// ===== voices and mix stand-ins ==============================================
// The memory source, the gain and stream nodes and the sample tool in
// their simplest correct form (replaced by the output's nodes and
// tools, issue S07).

#include "sound_engine/mix/SndNode.h"
#include "sound_engine/params/SndSoundParam.h"
#include "sound_engine/voice/SndVoiceTool.h"

#include <cstdint>
#include <mutex>
#include <vector>

// Plays 16-bit PCM held in memory from a source descriptor.
class SndMemorySource : public SndSourceNode
{
public:
    static int32_t Create(SndNode** Out, const SndSourceDescriptor& Descriptor, const _tdstBlockResourceMem* Resource);
    int32_t Read(const SndReadRequest& Request, uint32_t& Produced) override;
    float PlayTime() const override;
    SndReal Position() const override;
    void Reset() override;
    // Plays the descriptor's data from its start again.
    void Restart(const SndSourceDescriptor& Descriptor);

    uint32_t Frames = 0;
    uint32_t Played = 0;
    uint32_t PositionsBefore = 0; // positions that precede the descriptor's data
};
int32_t SndCreateSourceNode(SndNode** Out, const SndSourceDescriptor& Descriptor, const _tdstBlockResourceMem* Resource);

// Applies left and right gains (16.16) and widens a mono input to its own
// channels.
class SndGainNode : public SndNode
{
public:
    static int32_t Create(SndGainNode** Out, const SndFormat& Format);
    ~SndGainNode() override;
    int32_t AttachInput(SndNode* NewInput) override;
    int32_t DetachInput(int32_t Key) override;
    bool FormatMatches(const SndFormat& Other) const override;
    int32_t Read(const SndReadRequest& Request, uint32_t& Produced) override;
    float PlayTime() const override { return Input ? Input->PlayTime() : -1.0f; }
    void SetGains(SndReal Left, SndReal Right);
    void GetGains(SndReal& Left, SndReal& Right) const;

private:
    SndNode* Input = nullptr;
    SndReal Gains[2] = {SndRealOne, SndRealOne};
    int16_t* Scratch = nullptr;
    uint32_t ScratchFrames = 0;
};

// Reads its one input; when the input's data ends it raises "next part
// needed" and "transition point reached" and goes on with whatever input
// it has then.
class SndStreamNode : public SndNode
{
public:
    using Callback = void (*)(void* Data);
    static int32_t Create(SndStreamNode** Out, const SndFormat& Format);
    int32_t AttachInput(SndNode* NewInput) override;
    int32_t DetachInput(int32_t Key) override;
    bool FormatMatches(const SndFormat& Other) const override;
    int32_t Read(const SndReadRequest& Request, uint32_t& Produced) override;
    float PlayTime() const override { return Input ? Input->PlayTime() : -1.0f; }
    void SetEvents(Callback NextPart, Callback Transition, void* Data);

    bool StreamToolNode = false;
    // An input that ended and was not replaced by the events leaves the
    // node playing silence rather than ending it (a looping voice's track
    // that waits for the others).
    bool HoldAtEnd = false;

private:
    SndNode* Input = nullptr;
    Callback NextPartNeeded = nullptr;
    Callback TransitionReached = nullptr;
    void* EventData = nullptr;
};

// The in-memory sample tool: source, resampler (rate and pitch), gain.
class SndSampleTool : public CSndVoiceTool
{
public:
    static int32_t Create(CSndVoiceTool** Out, const SndSourceDescriptor& Descriptor, SndChannelFormats Formats,
                          const _tdstBlockResourceMem* Resource, const _SoundParam* Blocks);
    SndSampleTool();
    ~SndSampleTool() override;
    void Pause() override;
    void Resume() override;
    void Seek(SndReal) override {}
    void Fade(SndReal, int32_t, SndReal) override {}
    void SetFadeRecord(const int32_t*) override {}
    float PlayTime() const override;
    void GetGains(SndReal& Left, SndReal& Right) const override;
    SndNode* OutputNode(uint32_t Index) const override;
    void SetParameters(const _SoundParam& Block, uint32_t Index) override;
    void GetLevelRecord(int32_t* Record) const override;
    void SetLevelRecord(const int32_t*) override {}
    // The stream tools' requests: play the descriptor from its start.
    void Restart(const SndSourceDescriptor& Descriptor);

    SndMemorySource* Source = nullptr;
    SndResampler* Pitch = nullptr;
    SndGainNode* Gain = nullptr;
    int32_t LastAngle = 0;
};

// ===== end of voices and mix stand-ins =========================================
