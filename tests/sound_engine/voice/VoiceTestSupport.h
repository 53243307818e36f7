#pragma once
// What the voice tests share: stored resource records built from readable
// specifications (a sample's PCM, its loop and markers; silences;
// multitracks), and a fixture that starts the voice manager on the software
// renderer with a manual clock.

#include "sound_engine/SoundTestSupport.h"
#include "sound_engine/PendingOutput.h"
#include "sound_engine/voice/SndPlayBridge.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace SndTest
{

struct FMarkerSpec
{
    std::string Name;
    float Seconds;
};

struct FSampleSpec
{
    uint32_t Id = 0x20000001;
    uint32_t Rate = 44100;
    uint32_t Channels = 1;
    std::vector<int16_t> Pcm; // interleaved
    bool Software = true;
    bool Loop = false;
    uint32_t LoopStart = 0; // frames
    std::vector<FMarkerSpec> Markers;
    uint32_t NotifyValue = 0; // nonzero: the resource notifies
};

// The 120-byte record followed by its data block.
std::vector<uint8_t> BuildSampleRecord(const FSampleSpec& Spec);
std::vector<uint8_t> BuildSilenceRecord(uint32_t Id, float Seconds);

struct FTrackSpec
{
    uint32_t Frequency = 44100;
    uint32_t Channels = 1;
    uint32_t Kind = 0;
    uint32_t Routing = 0;
};
std::vector<uint8_t> BuildMultitrackRecord(uint32_t Id, bool Is3D, const std::vector<FTrackSpec>& Tracks);

// A multitrack held in the bank: each track's PCM (interleaved) follows the
// track table; the frame count is the first track's at its rate.
struct FPlayableTrack
{
    FTrackSpec Track;
    std::vector<int16_t> Pcm;
};
std::vector<uint8_t> BuildPlayableMultitrack(uint32_t Id, bool Loop, const std::vector<FPlayableTrack>& Tracks,
                                             uint32_t GroupKey = 0);

// A synth resource: mono at the rate, maximum force 10, its surfaces
// (id, mixer gain 16.16) with layer settings 0.
struct FSynthSpec
{
    uint32_t Id = 0x20000009;
    uint32_t Rate = 44100;
    uint32_t Flags = 0;
    float MaxForce = 10.0f;
    float BaseDamping = 0.05f;
    float LayerGain = 0;
    uint32_t CutoffLow = 500;
    uint32_t CutoffHigh = 8000;
    std::vector<std::pair<int32_t, uint32_t>> Surfaces = {{-1, 0x10000}};
};
std::vector<uint8_t> BuildSynthRecord(const FSynthSpec& Spec);

// A sine of the frequency at the amplitude, Frames long.
std::vector<int16_t> Sine(uint32_t Rate, float Frequency, float Amplitude, uint32_t Frames);

// A loaded resource that unloads with the object.
class FLoadedResource
{
public:
    explicit FLoadedResource(const std::vector<uint8_t>& Bytes);
    ~FLoadedResource();
    FLoadedResource(const FLoadedResource&) = delete;
    FLoadedResource& operator=(const FLoadedResource&) = delete;
    _tdstBlockResourceMem* Mem() const { return Block ? &Block->Mem : nullptr; }
    int32_t Result = 0;

private:
    SndResourceBlock* Block = nullptr;
};

// Parameters of a sound that is not positioned.
_SoundParam FlatParams(SndReal VolumeDb = 0, uint8_t Pan = 64);

// Locks ready and the options file in a folder of the test's.
class FSoundEngineFixture : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
    void WriteOptions(const std::string& Text);

    FTempFolder Folder;
    int64_t LiveAtStart = 0;
};

// The voice manager started at 44,100 Hz stereo.
class FVoiceFixture : public FSoundEngineFixture
{
protected:
    void SetUp() override;
    void TearDown() override;
    SoundRenderer& Renderer() { return *SoundRenderer::Instance; }
};

} // namespace SndTest
