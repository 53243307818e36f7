/*
 * Turns readable specifications into stored resource records, loads them, and runs the sound
 * engine without its own mixer thread. The builders write fields at fixed offsets and append
 * tables and PCM, and FLoadedResource keeps the loaded bytes for its own lifetime. FVoiceFixture
 * builds on FSoundEngineFixture: options and device settings come first, then the voice manager,
 * and teardown shuts the manager down before the base cleans up. FMixDriver pulls the mix in
 * passes, on the caller's thread or its own; MixerMutex guards the pass count and flags shared
 * with that thread, PcmMutex the PCM it collects.
 */
#include "sound_engine/voice/VoiceTestSupport.h"

#include "sound_engine/streams/SndDecoder.h"
#include "sound_engine/streams/SndMultiTrackDemux.h"

#include "sound_engine/base/SndThread.h"
#include "sound_engine/io/SndDataDirectories.h"
#include "sound_engine/io/SndOptions.h"
#include "sound_engine/objects/SndNotifications.h"

#include <cmath>
#include <cstring>

namespace SndTest
{
namespace
{

// Stores the float's bit pattern, so 1.0f goes out as 0x3F800000; a cast to an integer would store
// 1.
void PutFloat(std::vector<uint8_t>& Bytes, size_t Offset, float Value)
{
    uint32_t Raw;
    std::memcpy(&Raw, &Value, sizeof(Raw));
    PutLittle32(Bytes, Offset, Raw);
}

} // namespace

// Lays out the fixed record, the PCM, then the marker table and its names. Channels must not be
// zero. 1000 values in stereo give 500 frames and 2000 bytes of data.
std::vector<uint8_t> BuildSampleRecord(const FSampleSpec& Spec)
{
    const uint32_t Frames = uint32_t(Spec.Pcm.size() / Spec.Channels);
    const uint32_t DataBytes = uint32_t(Spec.Pcm.size() * 2);
    std::vector<uint8_t> Bytes(SndResourceRecordBytes + DataBytes);
    PutLittle32(Bytes, 0, Spec.Id);
    PutLittle32(Bytes, 4, SndResSample);
    PutLittle32(Bytes, 24, 1);
    PutLittle32(Bytes, 28, 16);
    PutLittle32(Bytes, 32, Spec.Channels);
    PutLittle32(Bytes, 36, Spec.Rate);
    PutLittle32(Bytes, 40, Spec.Loop);
    PutLittle32(Bytes, 48, Spec.Software);
    PutLittle32(Bytes, 56, 0);
    PutLittle32(Bytes, 68, DataBytes);
    PutLittle32(Bytes, 72, Frames);
    PutLittle32(Bytes, 76, Spec.LoopStart * Spec.Channels * 2);
    PutLittle32(Bytes, 80, Spec.LoopStart);
    PutLittle32(Bytes, 84, uint32_t(-1));
    PutLittle32(Bytes, 96, 1);
    PutLittle32(Bytes, 100, Spec.NotifyValue != 0);
    PutLittle32(Bytes, 104, Spec.NotifyValue);
    for (size_t Index = 0; Index < Spec.Pcm.size(); ++Index)
    {
        Bytes[SndResourceRecordBytes + Index * 2] = uint8_t(uint16_t(Spec.Pcm[Index]));
        Bytes[SndResourceRecordBytes + Index * 2 + 1] = uint8_t(uint16_t(Spec.Pcm[Index]) >> 8);
    }
    if (!Spec.Markers.empty())
    {
        // Offsets inside the data count from the end of the fixed record, so the table right after
        // the PCM starts at DataBytes.
        const uint32_t Table = DataBytes;
        PutLittle32(Bytes, 88, Table);
        PutLittle32(Bytes, 92, uint32_t(Spec.Markers.size()));
        // Room for the whole table comes before any name, so names land behind it and their
        // offsets are final. Entries are addressed by offset since appending a name may move the
        // buffer.
        Bytes.resize(Bytes.size() + Spec.Markers.size() * SndMarkerRecordBytes);
        for (size_t Index = 0; Index < Spec.Markers.size(); ++Index)
        {
            const uint32_t NameOffset = uint32_t(Bytes.size() - SndResourceRecordBytes);
            Bytes.insert(Bytes.end(), Spec.Markers[Index].Name.begin(), Spec.Markers[Index].Name.end());
            Bytes.push_back(0);
            const size_t Entry = SndResourceRecordBytes + Table + Index * SndMarkerRecordBytes;
            PutLittle32(Bytes, Entry, NameOffset);
            PutFloat(Bytes, Entry + 4, Spec.Markers[Index].Seconds);
        }
    }
    return Bytes;
}

std::vector<uint8_t> BuildSilenceRecord(uint32_t Id, float Seconds)
{
    std::vector<uint8_t> Bytes(SndResourceRecordBytes);
    PutLittle32(Bytes, 0, Id);
    PutLittle32(Bytes, 4, SndResSilence);
    PutFloat(Bytes, 24, Seconds);
    return Bytes;
}

std::vector<uint8_t> BuildMultitrackRecord(uint32_t Id, bool Is3D, const std::vector<FTrackSpec>& Tracks)
{
    std::vector<uint8_t> Bytes(SndResourceRecordBytes + Tracks.size() * SndTrackRecordBytes);
    PutLittle32(Bytes, 0, Id);
    PutLittle32(Bytes, 4, SndResMultitrack);
    PutLittle32(Bytes, 24, uint32_t(Tracks.size()));
    PutLittle32(Bytes, 28, Is3D);
    PutLittle32(Bytes, 32, 0);
    PutLittle32(Bytes, 48, 1); // streamed: no data in the block
    PutLittle32(Bytes, 68, 44100);
    PutLittle32(Bytes, 72, 44100);
    PutLittle32(Bytes, 76, 1);
    for (size_t Index = 0; Index < Tracks.size(); ++Index)
    {
        const size_t At = SndResourceRecordBytes + Index * SndTrackRecordBytes;
        PutLittle32(Bytes, At, Tracks[Index].Frequency);
        PutLittle32(Bytes, At + 4, 16);
        PutLittle32(Bytes, At + 8, Tracks[Index].Channels);
        PutLittle32(Bytes, At + 12, Tracks[Index].Kind);
        PutLittle32(Bytes, At + 16, Tracks[Index].Routing);
    }
    return Bytes;
}

// Starts from the streamed record of BuildMultitrackRecord and overwrites the fields that differ
// for data held in the block. Needs at least one track, as the length and rate come from the
// first.
std::vector<uint8_t> BuildPlayableMultitrack(uint32_t Id, bool Loop, const std::vector<FPlayableTrack>& Tracks,
                                             uint32_t GroupKey)
{
    std::vector<FTrackSpec> Specs;
    std::vector<std::vector<uint8_t>> Coded;
    for (const FPlayableTrack& Track : Tracks)
    {
        Specs.push_back(Track.Track);
        std::vector<uint8_t>& Bytes = Coded.emplace_back();
        for (int16_t Value : Track.Pcm)
        {
            Bytes.push_back(uint8_t(uint16_t(Value)));
            Bytes.push_back(uint8_t(uint16_t(Value) >> 8));
        }
    }
    std::vector<uint8_t> Bytes = BuildMultitrackRecord(Id, false, Specs);
    // Measured while the bytes end at the track table, so it is where the stream appended below
    // will begin, counted from the end of the fixed record.
    const uint32_t DataStart = uint32_t(Bytes.size() - SndResourceRecordBytes);
    for (size_t Index = 0; Index < Tracks.size(); ++Index)
    {
        const size_t At = SndResourceRecordBytes + Index * SndTrackRecordBytes;
        PutLittle32(Bytes, At + 44, uint32_t(Tracks[Index].VolumeOffset));
        PutLittle32(Bytes, At + 48, SndCodingPcm);
    }
    const std::vector<uint8_t> Stream = SndWriteMultiTrackStream(Coded, 8);
    Bytes.insert(Bytes.end(), Stream.begin(), Stream.end());
    const uint32_t Frames = uint32_t(Tracks[0].Pcm.size() / Tracks[0].Track.Channels);
    PutLittle32(Bytes, 36, Loop);
    PutLittle32(Bytes, 48, 0);
    PutLittle32(Bytes, 52, DataStart);
    PutLittle32(Bytes, 64, uint32_t(Stream.size()));
    PutLittle32(Bytes, 68, Frames);
    PutLittle32(Bytes, 72, Tracks[0].Track.Frequency);
    PutLittle32(Bytes, 80, GroupKey);
    return Bytes;
}

std::vector<uint8_t> BuildSynthRecord(const FSynthSpec& Spec)
{
    std::vector<uint8_t> Bytes(SndResourceRecordBytes + Spec.Surfaces.size() * SndSurfaceRecordBytes);
    PutLittle32(Bytes, 0, Spec.Id);
    PutLittle32(Bytes, 4, SndResSynth);
    PutLittle32(Bytes, 24, Spec.Flags);
    PutLittle32(Bytes, 28, 16);
    PutLittle32(Bytes, 32, 1);
    PutLittle32(Bytes, 36, Spec.Rate);
    PutFloat(Bytes, 40, Spec.MaxForce);
    PutLittle32(Bytes, 44, 0x10000);
    PutFloat(Bytes, 52, Spec.BaseDamping);
    PutFloat(Bytes, 72, Spec.LayerGain);
    PutLittle32(Bytes, 84, Spec.CutoffLow);
    PutLittle32(Bytes, 88, Spec.CutoffHigh);
    PutLittle32(Bytes, 92, 0);
    PutLittle32(Bytes, 96, uint32_t(Spec.Surfaces.size()));
    PutLittle32(Bytes, 100, 1);
    for (size_t Index = 0; Index < Spec.Surfaces.size(); ++Index)
    {
        const size_t At = SndResourceRecordBytes + Index * SndSurfaceRecordBytes;
        PutLittle32(Bytes, At, uint32_t(Spec.Surfaces[Index].first));
        PutLittle32(Bytes, At + 4, Spec.Surfaces[Index].second);
    }
    return Bytes;
}

// The phase is worked out from the index in double precision, so no error builds up. 441 Hz at
// 44100 repeats every 100 frames and peaks at frame 25. Amplitude must not pass 32767, the limit
// of the 16-bit result.
std::vector<int16_t> Sine(uint32_t Rate, float Frequency, float Amplitude, uint32_t Frames)
{
    std::vector<int16_t> Pcm(Frames);
    for (uint32_t Index = 0; Index < Frames; ++Index)
        Pcm[Index] = int16_t(std::lround(Amplitude * std::sin(2.0 * 3.14159265358979323846 * Frequency * Index / Rate)));
    return Pcm;
}

FLoadedResource::FLoadedResource(const std::vector<uint8_t>& Bytes)
{
    Result = SndCreateResourceBlock(Bytes.data(), uint32_t(Bytes.size()), &Block, nullptr);
}

FLoadedResource::~FLoadedResource()
{
    SndDestroyResourceBlock(Block);
}

_SoundParam FlatParams(SndReal VolumeDb, uint8_t Pan)
{
    _SoundParam Params;
    Params.Volume = VolumeDb;
    Params.Pan = Pan;
    Params.Flags = SndParamNotPositioned | SndParamNoDoppler;
    return Params;
}

void FSoundEngineFixture::SetUp()
{
    // The engine's handle table keeps the slots it once grew (sample data
    // moves through transfer handles): grown before the live blocks are counted.
    SndWarmHandleTable();
    LiveAtStart = LiveBlocks();
    SND_fn_vSetSoftDirectory(Folder.Path().string().c_str());
    SND_fn_vInitThreadSnd();
    // The test body must start outside both locks; FMixDriver takes the tool lock itself for its
    // passes.
    QuitCriticalSectionTool();
    SND_fn_vQuitCriticalSectionThreadSnd();
}

// The count is compared last, after the engine's own state is released, so derived fixtures clean
// up before calling this.
void FSoundEngineFixture::TearDown()
{
    SndDestroyNotificationRegistries();
    SND_fn_vDesInitThreadSnd();
    SndResetOptionsState();
    SND_fn_vSetSoftDirectory("");
    EXPECT_EQ(LiveBlocks(), LiveAtStart) << "sound engine memory left behind";
}

void FSoundEngineFixture::WriteOptions(const std::string& Text)
{
    Folder.Write("RIVO.INI", Text);
}

// Appends 441 stereo frames, 10 ms at 44100 Hz; the caller holds the tool lock. With no renderer,
// no data or an error it appends silence, so the PCM length keeps pace with the passes.
void FMixDriver::Pass()
{
    const uint32_t Frames = 441;
    std::vector<int16_t> Block(Frames * 2, 0);
    if (RDSound3D* Renderer = RDSound3D::Current)
    {
        uint32_t Produced = 0;
        const int32_t Status = Renderer->SndOutputDevice::Read(SndReadRequest{Frames, Block.data()}, Produced);
        if (Status == SndReadNoData || Status < 0)
            std::fill(Block.begin(), Block.end(), int16_t(0));
    }
    std::lock_guard Guard(PcmMutex);
    Pcm.insert(Pcm.end(), Block.begin(), Block.end());
}

// Runs whole 10 ms steps and drops the rest: 25 ms gives two passes, 9 ms none.
void FMixDriver::Advance(uint32_t Milliseconds)
{
    for (uint32_t Done = 0; Done + 10 <= Milliseconds; Done += 10)
    {
        {
            SndToolLockScope Lock;
            Pass();
        }
        // Pumped after the scope has given up the tool lock, so notification handlers do not run
        // inside it.
        SndNotifyQueue::Pump();
    }
}

void FMixDriver::StartMixerThread()
{
    if (Mixer.joinable())
        return;
    StopEvent = std::make_unique<plat::WaitableEvent>(true);
    Mixer = std::thread([this] { Loop(); });
}

void FMixDriver::StopMixerThread()
{
    if (!Mixer.joinable())
        return;
    // The thread may wait for the tool lock our caller holds: the stop
    // event ends that wait.
    {
        // Set under the mutex so that Loop cannot miss it between testing its condition and going
        // to sleep. The join comes after the release, as Loop may need this mutex again before it
        // leaves.
        std::lock_guard Guard(MixerMutex);
        StopMixer = true;
    }
    StopEvent->Set();
    MixerWake.notify_all();
    Mixer.join();
}

void FMixDriver::PostPasses(uint32_t Passes)
{
    {
        std::lock_guard Guard(MixerMutex);
        PendingPasses += Passes;
    }
    MixerWake.notify_all();
}

// Zero pending passes is not enough, since Loop counts a pass off before running it; MixerBusy
// covers that gap. The caller must not hold the tool lock, or the pass it waits for cannot run.
void FMixDriver::WaitIdle()
{
    std::unique_lock Guard(MixerMutex);
    MixerWake.wait(Guard, [this] { return (PendingPasses == 0 && !MixerBusy) || StopMixer; });
}

void FMixDriver::Loop()
{
    std::unique_lock Guard(MixerMutex);
    for (;;)
    {
        MixerWake.wait(Guard, [this] { return PendingPasses > 0 || StopMixer; });
        if (StopMixer)
            return;
        --PendingPasses;
        MixerBusy = true;
        Guard.unlock();
        // False means the stop event ended the wait: the pass is dropped, yet MixerBusy is cleared
        // and waiters are woken before the thread leaves.
        const bool Locked = SndEnterToolLockOrObject(*StopEvent);
        if (Locked)
        {
            Pass();
            QuitCriticalSectionTool();
            SndNotifyQueue::Pump();
        }
        Guard.lock();
        MixerBusy = false;
        MixerWake.notify_all();
        if (!Locked)
            return;
    }
}

std::vector<int16_t> FMixDriver::TakePcm()
{
    std::lock_guard Guard(PcmMutex);
    std::vector<int16_t> Out;
    Out.swap(Pcm);
    return Out;
}

size_t FMixDriver::PcmFrames() const
{
    std::lock_guard Guard(PcmMutex);
    return Pcm.size() / 2;
}

void FVoiceFixture::SetUp()
{
    FSoundEngineFixture::SetUp();
    WriteOptions("[Sound Manager Options]\r\nNB_AUDIBLE_VOICES=20\r\n");
    Sink = std::make_shared<ds8::NullSink>(true);
    ds8::DeviceConfig Config;
    Config.Clock = ds8::DeviceConfig::EClock::Manual;
    Config.Output = Sink;
    ds8::SetDefaultDeviceConfig(Config);
    RDSound3D::SetMixerThreadEnabled(false);
    // Init comes after the options, the device settings and the mixer switch, so that they are in
    // place when it runs. It returns 0 on success; the format is the 44100 Hz stereo that Pass
    // counts on.
    ASSERT_EQ(g_SndVoiceManager.Init(SndFormat{1, 16, 2, 44100}, nullptr), 0);
}

void FVoiceFixture::TearDown()
{
    // The thread is joined first, so no pass of its own reads the renderer while the manager shuts
    // down.
    Mix.StopMixerThread();
    g_SndVoiceManager.Shutdown();
    RDSound3D::SetMixerThreadEnabled(true);
    ds8::ResetDefaultDeviceConfig();
    FSoundEngineFixture::TearDown();
}

} // namespace SndTest
