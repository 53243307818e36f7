#pragma once
// The voice tools of streamed and silent resources. CStreamTool owns the
// voice's streaming source and its decode chain, and can open the next
// resource of a sequence while the current one plays; CSilenceTool plays
// a silence of the resource's length, with an early notice half a second
// before its end, so pauses in sequences behave like sounds.

#include "sound_engine/streams/SndDecodeChain.h"
#include "sound_engine/streams/SndStreamSources.h"
#include "sound_engine/voice/SndVoiceTool.h"

#include <cstdint>

// What a stream tool needs of its resource beyond the record: the coding
// and the decoded format (rate and channel count).
struct SndStreamResource
{
    const _tdstBlockResourceMem* Record = nullptr;
    const char* Name = "";
    int32_t Coding = SndCodingPcm;
    uint32_t Rate = 0;
    uint32_t Channels = 0;
};

class CStreamTool final : public CSndVoiceTool
{
public:
    CStreamTool() : CSndVoiceTool(1) {}
    ~CStreamTool() override;

    void Pause() override;
    void Resume() override;
    void Seek(SndReal Seconds) override;
    void Fade(SndReal Duration, int32_t Curve, SndReal Target) override;
    void SetFadeRecord(const int32_t* Record) override;
    float PlayTime() const override;
    void GetGains(SndReal& Left, SndReal& Right) const override;
    SndNode* OutputNode(uint32_t Index) const override;
    void SetParameters(const _SoundParam& Block, uint32_t Index) override;
    void GetLevelRecord(int32_t* Record) const override;
    void SetLevelRecord(const int32_t* Record) override { SetFadeRecord(Record); }

    // Opens the next range: the current source again when it is the same
    // resource, else a second source. 1, or 0 without a current source or on failure.
    int32_t PrepareNext(const SndStreamDesc& Desc, const SndStreamResource& Next);
    // Plays the next range (the prepared source when there is one): 1, or 0
    // with the sources and chain released.
    int32_t SwitchToNext(const SndStreamDesc& Desc, const SndStreamResource& Next);

    bool Build();
    void Release();

    SndStreamDesc Desc;
    SndStreamResource Stream;
    int32_t ChainLink = -1;
    SndByteSource* Current = nullptr;
    SndByteSource* Next = nullptr;
    SndDecodeChain* Chain = nullptr;

private:
    // The decoder reads the current source through this adapter.
    SndByteInputOf<SndByteSource>* Input = nullptr;
};

int32_t SndCreateStreamTool(CSndVoiceTool** Out, const SndStreamDesc& Desc, const SndFormat& Output,
                            const SndStreamResource& Resource, const _SoundParam* Params);

// Silence of a given number of frames: 3 while playing, 8 once when less
// than half a second is left, 7 with the last frames.
class CSilenceSource final : public SndSourceNode
{
public:
    // 0 and the source, or -1 for a frame count of 0.
    static int32_t Create(CSilenceSource** Out, const SndFormat& Format, uint32_t Frames, uint32_t Rate);
    int32_t Read(const SndReadRequest& Request, uint32_t& Produced) override;
    void SeekToTime(SndReal Time) { Position = Time; }
    float PlayTime() const override;
    SndReal GetPosition() const { return Position; }

private:
    uint32_t Frames = 0;
    SndReal Duration = 0;
    SndReal Position = 0;
    uint32_t Rate = 0;
    bool NearEndSignalled = false;
    static constexpr SndReal LookAhead = 0x8000; // 0.5 s
};

class CSilenceTool final : public CSndVoiceTool
{
public:
    CSilenceTool() : CSndVoiceTool(1) {}
    ~CSilenceTool() override;

    void Pause() override;
    void Resume() override;
    void Seek(SndReal Seconds) override;
    void Fade(SndReal, int32_t, SndReal) override {}
    void SetFadeRecord(const int32_t*) override {}
    float PlayTime() const override;
    void GetGains(SndReal& Left, SndReal& Right) const override { Left = Right = SndRealOne; }
    SndNode* OutputNode(uint32_t Index) const override;
    void SetParameters(const _SoundParam&, uint32_t) override {}
    void GetLevelRecord(int32_t* Record) const override;
    void SetLevelRecord(const int32_t*) override {}

    int32_t PrepareNext() { return 1; }
    // Plays the silence of another resource.
    int32_t SwitchToNext(const _tdstBlockResourceMem* Next);

    bool Build();
    CSilenceSource* Source = nullptr;
};

int32_t SndCreateSilenceTool(CSndVoiceTool** Out, SndChannelFormats Formats, const _tdstBlockResourceMem* Resource,
                             const _SoundParam* Params);
