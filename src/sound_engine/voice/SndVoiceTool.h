#pragma once
// A voice's playback tool: it builds the voice's piece of the mix graph and
// exposes one output node per channel, which the voice manager attaches to
// the main mix bus or to a renderer voice. The stream tools wrap an
// in-memory tool (the source tool) behind a stream node, restart it at the
// loop start when its data ends, and keep the play time continuous.

#include "sound_engine/mix/SndNode.h"
#include "sound_engine/params/SndSoundParam.h"

#include <cstdint>

class CSndVoiceTool : public CRivoAllocator
{
public:
    explicit CSndVoiceTool(uint32_t Outputs);
    CSndVoiceTool(const CSndVoiceTool&) = delete;
    CSndVoiceTool& operator=(const CSndVoiceTool&) = delete;
    virtual ~CSndVoiceTool();

    virtual bool FormatIsValid(const SndFormat& Other) const;
    virtual int32_t SetFormat(const SndFormat& NewFormat);
    virtual void Pause() = 0;
    virtual void Resume() = 0;
    virtual void Seek(SndReal Seconds) = 0;
    virtual void Fade(SndReal Duration, int32_t Curve, SndReal Target) = 0;
    virtual void SetFadeRecord(const int32_t* Record) = 0;
    virtual float PlayTime() const = 0;
    virtual void GetGains(SndReal& Left, SndReal& Right) const = 0;
    virtual SndNode* OutputNode(uint32_t Index) const = 0;
    virtual bool HasFinished() const;
    virtual void SetParameters(const _SoundParam& Block, uint32_t Index) = 0;
    virtual void TrackLevelFade(SndReal, SndReal, int32_t, int32_t, uint32_t) {}
    virtual void TrackSendFade(SndReal, SndReal, int32_t, int32_t, uint32_t) {}
    virtual void GetLevelRecord(int32_t* Record) const = 0;
    virtual void SetLevelRecord(const int32_t* Record) = 0;

    const _tdstBlockResourceMem* Resource = nullptr;
    SndFormat Format;
    uint32_t OutputCount;
};

// The left and right gains (16.16 amplitudes) a tool applies for private
// parameters: a mono tool takes the volume on both sides; otherwise pan
// gives left and right levels, an angle the Dolby coefficients of the
// surround angle (kept in LastAngle), a Dolby pan nothing.
void SndToolGains(const _PrivateSoundParam& Private, uint32_t Channels, int32_t& LastAngle, SndReal& Left,
                  SndReal& Right);

// The tool's channel formats: one per output.
using SndChannelFormats = const SndFormat*;

// The stream tool: one output; loops its source from the loop start.
class SndStreamTool : public CSndVoiceTool
{
public:
    SndStreamTool();
    ~SndStreamTool() override;

    void Pause() override;
    void Resume() override;
    void Seek(SndReal Seconds) override;
    void Fade(SndReal, int32_t, SndReal) override {}
    void SetFadeRecord(const int32_t*) override {}
    float PlayTime() const override;
    void GetGains(SndReal& Left, SndReal& Right) const override;
    SndNode* OutputNode(uint32_t Index) const override;
    bool HasFinished() const override;
    void SetParameters(const _SoundParam& Block, uint32_t Index) override;
    void TrackLevelFade(SndReal Level, SndReal Duration, int32_t Curve, int32_t Track, uint32_t Group) override;
    void TrackSendFade(SndReal Level, SndReal Duration, int32_t Curve, int32_t Track, uint32_t Group) override;
    void GetLevelRecord(int32_t* Record) const override;
    void SetLevelRecord(const int32_t*) override {}

    bool Build();
    static void PrepareNext(void* Tool);
    static void Restart(void* Tool);

    CSndVoiceTool* Source = nullptr;
    class SndStreamNode* Stream = nullptr;
    int32_t InputHandle = -1;
    int32_t Prepared = 0;
    int32_t Looped = 0;
    float LoopStart = 0;
    SndSourceDescriptor FirstPass;
    SndSourceDescriptor LoopPass;
    _SoundParam Params;
};

int32_t SndCreateStreamTool(CSndVoiceTool** Out, SndChannelFormats Formats, const _tdstBlockResourceMem* Resource,
                            const _SoundParam* Blocks);

// The three-dimensional multitrack stream tool: one output per track, each
// a stream node over the 3D multitrack tool's output for that track; the
// tracks loop together once every one has played the stream out.
class Snd3DMultitrackStreamTool : public CSndVoiceTool
{
public:
    explicit Snd3DMultitrackStreamTool(uint32_t Tracks);
    ~Snd3DMultitrackStreamTool() override;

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

    bool Build();
    static void PrepareNext(void* Hook);
    static void Restart(void* Hook);

    struct Track
    {
        SndFormat Format;
        _SoundParam Block;
        class SndStreamNode* Stream = nullptr;
        int32_t InputHandle = -1;
        int32_t Done = 0;
        int32_t Looped = 0;
        // The stream node's event data.
        struct Hook
        {
            uint32_t Index;
            Snd3DMultitrackStreamTool* Tool;
        } HookData{};
    };

    class CMultiTrack3DTool* Source = nullptr;
    Track* Tracks = nullptr;
    uint32_t TrackCount = 0;
    int32_t Prepared = 0;
    float LoopStart = 0;
    SndSourceDescriptor FirstPass;
    SndSourceDescriptor LoopPass;
};

int32_t SndCreate3DMultitrackStreamTool(CSndVoiceTool** Out, SndChannelFormats Formats,
                                        const _tdstBlockResourceMem* Resource, const _SoundParam* Blocks);
