#pragma once
// The voice tools of multitrack resources. One streaming source feeds one
// demultiplexer, and every track is decoded in its own decode chain.
// CMultiTrackTool mixes the tracks (at the highest track rate) and plays
// the mix as one voice through a converter (pitch), a gain stage (volume
// and pan) and an output stage (fades); CMultiTrack3DTool gives every
// track an output of its own so each can be a separately positioned voice.

#include "sound_engine/streams/SndDecodeChain.h"
#include "sound_engine/streams/SndMultiTrackDemux.h"
#include "sound_engine/streams/SndStreamSources.h"
#include "sound_engine/voice/SndVoiceTool.h"

#include <cstdint>

class SndQ12Resampler;
class SndGainStage;
class SndFadeTool;

inline constexpr uint32_t SndMultiTrackMinTracks = 2;
inline constexpr uint32_t SndMultiTrackMaxTracks = 11;

// What a track's decoder needs: its stored format and coding, the volume
// offset (16.16 dB) added to the voice's and whether it is positioned.
struct SndMultiTrackFormat
{
    uint32_t Rate = 0;
    uint32_t Bits = 16;
    uint32_t Channels = 1;
    int32_t Coding = SndCodingPcm;
    SndReal VolumeOffset = 0;
    uint32_t Kind = 3; // 3: not positioned
};

// A multitrack resource as its tools read it. Resources of one multitrack
// channel may follow one another in a transition.
struct SndMultiTrackResource
{
    const _tdstBlockResourceMem* Record = nullptr;
    const char* Name = "";
    uint32_t Channel = 0;
    uint32_t TrackCount = 0;
    SndMultiTrackFormat Tracks[SndMultiTrackMaxTracks];
};

// True when a track has a position of its own (its tool is the 3D one).
bool SndMultiTrackIsPositioned(const SndMultiTrackResource& Resource);

// The parts both tools share: source, demultiplexer and the tracks' chains.
class CMultiTrackToolBase : public CSndVoiceTool
{
public:
    ~CMultiTrackToolBase() override;

    void Seek(SndReal) override {}
    void SetLevelRecord(const int32_t*) override {}

    // A fade of one track's level (16.16 dB), when Group is the tool's
    // multitrack channel.
    void TrackLevelFade(SndReal Level, SndReal Duration, int32_t Curve, int32_t Track, uint32_t Group) override;
    void TrackSendFade(SndReal, SndReal, int32_t, int32_t, uint32_t) override {}

    // Opens the next range as a stream tool does: the current source again
    // for the same resource, else a second source. 1, or 0.
    int32_t PrepareNext(const SndStreamDesc& NextDesc, const SndMultiTrackResource& Next);

    uint32_t TrackCount() const { return Tracks; }
    // The range and resource the tool plays.
    const SndStreamDesc& Range() const { return Desc; }
    const SndMultiTrackResource& StreamResource() const { return Stream; }
    uint32_t Channel() const { return Stream.Channel; }
    SndDecodeChain* TrackChain(uint32_t Track) const { return Track < Tracks ? Chains[Track] : nullptr; }
    CMultiTrackDemux* Demux() const { return Demultiplexer; }
    // The track's volume (16.16 dB) after its offset, as its chain plays it.
    SndReal TrackVolume(uint32_t Track) const { return Track < Tracks ? AppliedVolumes[Track] : 0; }
    // Releases the whole pipeline: the voice ends.
    void Release();
    // The range and resource to play (false for a track count outside 2..11).
    bool TakeResource(const SndStreamDesc& NewDesc, const SndMultiTrackResource& NewResource);

protected:
    explicit CMultiTrackToolBase(uint32_t Outputs);
    // Source and demultiplexer made when missing, and connected.
    bool BuildSource();
    // The track's chain made or rebuilt for its record and connected to
    // the demultiplexer (not yet associated).
    bool BuildChain(uint32_t Track, const SndFormat& Output);
    void AssociateTracks();
    // Gives every chain pitch 1.0, pan 64 and the parameter volume plus the
    // track's offset, limited to -96..0 dB.
    void ApplyTrackVolumes();
    void PauseTracks();
    void ResumeTracks();

    SndStreamDesc Desc;
    SndMultiTrackResource Stream;
    SndByteSource* Current = nullptr;
    SndByteSource* Next = nullptr;
    SndByteInputOf<SndByteSource>* SourceInput = nullptr;
    CMultiTrackDemux* Demultiplexer = nullptr;
    uint32_t Tracks = 0;
    SndDecodeChain* Chains[SndMultiTrackMaxTracks] = {};
    SndGainStage* Items[SndMultiTrackMaxTracks] = {};
    int32_t ItemLinks[SndMultiTrackMaxTracks] = {};
    SndReal ParameterVolumes[SndMultiTrackMaxTracks] = {};
    SndReal AppliedVolumes[SndMultiTrackMaxTracks] = {};
};

// Every track mixed into one voice.
class CMultiTrackTool final : public CMultiTrackToolBase
{
public:
    CMultiTrackTool() : CMultiTrackToolBase(1) {}
    ~CMultiTrackTool() override;

    void Pause() override;
    void Resume() override;
    void Fade(SndReal Duration, int32_t Curve, SndReal Target) override;
    void SetFadeRecord(const int32_t* Record) override;
    float PlayTime() const override;
    void GetGains(SndReal& Left, SndReal& Right) const override;
    SndNode* OutputNode(uint32_t Index) const override;
    void SetParameters(const _SoundParam& Block, uint32_t Index) override;
    void GetLevelRecord(int32_t* Record) const override;

    // Rebuilds the pipeline for the next resource of the same channel: 1,
    // or 0 with the pipeline released.
    int32_t SwitchToNext(const SndStreamDesc& NextDesc, const SndMultiTrackResource& Next);

    bool Build();
    uint32_t CommonRate() const { return Rate; }
    SndQ12Resampler* Converter() const { return Pitch; }
    SndGainStage* GainStage() const { return Gain; }

private:
    void ReleaseMix();
    void ApplyVolumeAndPan();

    uint32_t Rate = 0;
    SndMixBus* Mixer = nullptr;
    int32_t MixerKeys[SndMultiTrackMaxTracks] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    SndQ12Resampler* Pitch = nullptr;
    SndGainStage* Gain = nullptr;
    SndFadeTool* Output = nullptr;
    _PrivateSoundParam Converted;
    int32_t LastAngle = 0;
};

// Every track its own output.
class CMultiTrack3DTool final : public CMultiTrackToolBase
{
public:
    explicit CMultiTrack3DTool(uint32_t TrackCount) : CMultiTrackToolBase(TrackCount) {}

    void Pause() override;
    void Resume() override;
    void Fade(SndReal, int32_t, SndReal) override {}
    void SetFadeRecord(const int32_t*) override {}
    float PlayTime() const override;
    void GetGains(SndReal& Left, SndReal& Right) const override;
    // The gains of one track's chain.
    void GetTrackGains(uint32_t Track, SndReal& Left, SndReal& Right) const;
    SndNode* OutputNode(uint32_t Index) const override;
    void SetParameters(const _SoundParam& Block, uint32_t Track) override;
    void GetLevelRecord(int32_t* Record) const override;
    // Every track has ended.
    bool HasFinished() const override;

    int32_t SwitchToNext(const SndStreamDesc&, const SndMultiTrackResource&) { return 0; }
    // The looping voice's operations: open the source on the range again;
    // restart the demultiplexer and rebind the source to the range's start;
    // restart one track's chain (1, or 0 with the pipeline released).
    int32_t ReopenSource();
    int32_t RestartStream();
    int32_t RestartTrack(uint32_t Track);

    bool Build(const SndFormat* Formats);

private:
    void ApplyParameters(const _SoundParam& Block, uint32_t Track, const char* What);

    SndFormat TrackFormats[SndMultiTrackMaxTracks];
    friend int32_t SndCreateMultiTrack3DTool(CSndVoiceTool**, const SndStreamDesc&, const SndFormat*,
                                             const SndMultiTrackResource&, const _SoundParam*);
};

// 0 and the tool, or -1 (no resource, a track count outside 2..11, a
// refused format or a failed build).
int32_t SndCreateMultiTrackTool(CSndVoiceTool** Out, const SndStreamDesc& Desc, const SndFormat& Output,
                                const SndMultiTrackResource& Resource, const _SoundParam* Params);
// Formats and Params: one per track.
int32_t SndCreateMultiTrack3DTool(CSndVoiceTool** Out, const SndStreamDesc& Desc, const SndFormat* Formats,
                                  const SndMultiTrackResource& Resource, const _SoundParam* Params);
