#pragma once
// What the voice tests share: stored resource records built from readable
// specifications (a sample's PCM, its loop and markers; silences;
// multitracks), and a fixture that starts the voice manager on the sound
// output's renderer, its device on the manual clock, with a driver that
// pulls the mix in passes of 10 ms.

#include "sound_engine/SoundTestSupport.h"
#include "sound_engine/output/RDSound3D.h"
#include "sound_engine/voice/SndPlayBridge.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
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

// A multitrack held in the bank: a multitrack stream of the tracks' PCM
// follows the track table; the frame count is the first track's at its rate.
struct FPlayableTrack
{
    FTrackSpec Track;
    std::vector<int16_t> Pcm;
    SndReal VolumeOffset = 0; // dB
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

// The frames the renderer has committed (its frame counter), read when
// compared.
struct FCommittedFrames
{
    operator uint32_t() const { return RDSound3D::Current ? RDSound3D::Current->FrameCounter() : 0; }
    friend std::ostream& operator<<(std::ostream& Out, const FCommittedFrames& Frames)
    {
        return Out << uint32_t(Frames);
    }
};

// Drives the renderer's mix without its mixer thread: each pass reads the
// renderer's input, the mix exactly as the renderer feeds it to its device,
// for 10 ms of output frames under the tool lock, then runs the deferred
// notifications as the mixer does. The device's lead (the part written
// ahead of its play cursor) is left out, so the kept PCM starts at the mix's
// first frame.
class FMixDriver
{
public:
    ~FMixDriver() { StopMixerThread(); }
    // Passes on the calling thread for the milliseconds given.
    void Advance(uint32_t Milliseconds);
    // A thread of its own that runs the passes PostPasses hands it.
    void StartMixerThread();
    void PostPasses(uint32_t Passes);
    void WaitIdle();
    void StopMixerThread();

    // What the passes produced (interleaved 16-bit frames).
    std::vector<int16_t> TakePcm();
    size_t PcmFrames() const;

    FCommittedFrames CommittedFrames;

private:
    void Pass();
    void Loop();

    std::vector<int16_t> Pcm;
    mutable std::mutex PcmMutex;
    std::thread Mixer;
    std::mutex MixerMutex;
    std::condition_variable MixerWake;
    uint32_t PendingPasses = 0;
    bool MixerBusy = false;
    bool StopMixer = false;
    std::unique_ptr<plat::WaitableEvent> StopEvent;
};

// The voice manager started at 44,100 Hz stereo on the renderer, its device
// on the manual clock with a null output that keeps its PCM.
class FVoiceFixture : public FSoundEngineFixture
{
protected:
    void SetUp() override;
    void TearDown() override;
    FMixDriver& Renderer() { return Mix; }

    FMixDriver Mix;
    std::shared_ptr<ds8::NullSink> Sink;
};

} // namespace SndTest
