// The sound output against its peers: one mixer period of the device (a
// 1,024-byte block of the 44.1 kHz stereo mix, 256 frames) with 8 and 32
// playing buffers against OpenAL Soft's loopback device rendering the same
// 32 sources for the same period; the asynchronous buffer write against
// memcpy of the same bytes; a buffer cache hit against making a fresh
// attack/loop pair. A period's share of the 10 ms pass is its time
// divided by 10 ms.

#include "sound_engine/base/SndMemory.h"
#include "sound_engine/output/DSBufferEx.h"
#include "sound_engine/output/SndVoiceInstances.h"

#include "platform/dsound8/DSound.h"

#include <benchmark/benchmark.h>

#if MG_BENCH_OPENAL
#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#endif

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace
{

constexpr uint32_t BlockFrames = 256;
// Indexed by I % 4 while the channel count is 1 + I % 2, so each rate has a fixed layout: 22050
// and 44100 are mono, 32000 and 48000 are stereo.
const uint32_t Rates[] = {22050, 32000, 44100, 48000};

void Start()
{
    // A static local runs its initialiser once, so the hooks are set a single time however many
    // benchmarks call this.
    static const bool Started = [] {
        SND_SetMemoryHooks(std::malloc, std::realloc, std::free);
        return true;
    }();
    (void)Started;
}

// One second of a varied tone at the rate.
std::vector<int16_t> Tone(uint32_t Rate, uint16_t Channels, uint32_t Seed)
{
    // The seed is the source index, which gives both mixer benchmarks the same two pitches for the
    // same source.
    std::mt19937 Random(Seed);
    std::uniform_real_distribution<double> Pitch(110.0, 1760.0);
    const double A = Pitch(Random), B = Pitch(Random);
    std::vector<int16_t> Out(size_t(Rate) * Channels);
    for (size_t I = 0; I < Out.size(); ++I)
    {
        // I / Channels is a whole frame number, so both channels of a frame share one time; in
        // stereo, I = 5 is frame 2, channel 1. The second channel's weaker tone is shifted by one
        // radian to make the channels differ. The peak is at most 9000 + 3000 = 12000, well inside
        // 16 bits.
        const double T = double(I / Channels) / Rate;
        Out[I] = int16_t(9000.0 * std::sin(6.283 * A * T) + 3000.0 * std::sin(6.283 * B * T + double(I % Channels)));
    }
    return Out;
}

void DeviceMix(benchmark::State& State)
{
    Start();
    const int Count = int(State.range(0));
    ds8::DeviceConfig Config;
    Config.Clock = ds8::DeviceConfig::EClock::Manual;
    ds8::Device* Device = nullptr;
    ds8::CreateDevice(Config, &Device);
    std::vector<ds8::SoundBuffer*> Buffers;
    for (int I = 0; I < Count; ++I)
    {
        const uint32_t Rate = Rates[I % 4];
        const uint16_t Channels = uint16_t(1 + I % 2);
        const auto Samples = Tone(Rate, Channels, uint32_t(I));
        const ds8::WaveFormat Wave = ds8::MakePcmFormat(Channels, Rate);
        ds8::BufferDesc Desc;
        Desc.Flags = ds8::DSBCAPS_CTRLVOLUME | ds8::DSBCAPS_CTRLPAN | ds8::DSBCAPS_CTRLFREQUENCY;
        // Two bytes per sample: one second of mono at 22050 Hz is 44100 bytes.
        Desc.BufferBytes = uint32_t(Samples.size() * 2);
        Desc.Format = &Wave;
        ds8::SoundBuffer* Buffer = nullptr;
        Device->CreateSoundBuffer(Desc, &Buffer, nullptr);
        void *P1, *P2;
        uint32_t N1, N2;
        // The lock starts at offset 0 and spans the whole buffer, so it does not wrap and the
        // first region takes all the samples.
        Buffer->Lock(0, Desc.BufferBytes, &P1, &N1, &P2, &N2, 0);
        std::memcpy(P1, Samples.data(), N1);
        Buffer->Unlock(P1, N1, P2, N2);
        // Volume is in hundredths of a decibel, from 0 down to -900, and pan runs from -2000 to
        // 1600. Source 3 gets -300, which is -3 dB.
        Buffer->SetVolume(-100 * (I % 10));
        Buffer->SetPan(-2000 + 400 * (I % 10));
        Buffer->Play(0, 0, ds8::DSBPLAY_LOOPING);
        Buffers.push_back(Buffer);
    }
    for (auto _ : State)
        Device->Advance(BlockFrames);
    for (ds8::SoundBuffer* Buffer : Buffers)
        Buffer->Release();
    Device->Release();
}
BENCHMARK(DeviceMix)->Arg(8)->Arg(32)->Unit(benchmark::kMicrosecond);

#if MG_BENCH_OPENAL
void OpenAlLoopback(benchmark::State& State)
{
    const int Count = int(State.range(0));
    ALCdevice* Device = alcLoopbackOpenDeviceSOFT(nullptr);
    if (!Device)
    {
        State.SkipWithError("no loopback device");
        return;
    }
    // A zero-terminated list of key and value pairs. It asks for 16-bit stereo at 44100 Hz, the
    // format of the Out buffer below, and turns HRTF off so its filtering is not part of the time.
    const ALCint Attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_SHORT_SOFT,
                                 ALC_FREQUENCY, 44100, ALC_HRTF_SOFT, ALC_FALSE, 0};
    ALCcontext* Context = alcCreateContext(Device, Attributes);
    alcMakeContextCurrent(Context);
    std::vector<ALuint> Sources(static_cast<size_t>(Count)), Buffers(static_cast<size_t>(Count));
    alGenSources(Count, Sources.data());
    alGenBuffers(Count, Buffers.data());
    for (int I = 0; I < Count; ++I)
    {
        const uint32_t Rate = Rates[I % 4];
        const uint16_t Channels = uint16_t(1 + I % 2);
        const auto Samples = Tone(Rate, Channels, uint32_t(I));
        // OpenAL copies the data during this call, so Samples may go out of scope at the end of
        // the iteration.
        alBufferData(Buffers[size_t(I)], Channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, Samples.data(),
                     ALsizei(Samples.size() * 2), ALsizei(Rate));
        alSourcei(Sources[size_t(I)], AL_BUFFER, ALint(Buffers[size_t(I)]));
        alSourcei(Sources[size_t(I)], AL_LOOPING, AL_TRUE);
        // Turns the decibel steps of DeviceMix into a linear gain: source 3 is 3 dB down,
        // 10^(-3/20), or about 0.708.
        alSourcef(Sources[size_t(I)], AL_GAIN, std::pow(10.0f, -float(I % 10) / 20.0f));
        alSource3f(Sources[size_t(I)], AL_POSITION, -0.2f + 0.04f * float(I % 10), 0.0f, -1.0f);
        alSourcePlay(Sources[size_t(I)]);
    }
    std::vector<int16_t> Out(BlockFrames * 2);
    for (auto _ : State)
        alcRenderSamplesSOFT(Device, Out.data(), BlockFrames);
    // Sources go before buffers, because OpenAL refuses to delete a buffer that is still attached
    // to a source. The context is then released from the thread before it is destroyed.
    alDeleteSources(Count, Sources.data());
    alDeleteBuffers(Count, Buffers.data());
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(Context);
    alcCloseDevice(Device);
}
BENCHMARK(OpenAlLoopback)->Arg(8)->Arg(32)->Unit(benchmark::kMicrosecond);
#endif

// Owns a device for one scope. The benchmarks declare it first, so it is destroyed last, after the
// tools and caches that hold its buffers.
struct FDevice
{
    FDevice()
    {
        Start();
        ds8::DeviceConfig Config;
        Config.Clock = ds8::DeviceConfig::EClock::Manual;
        ds8::CreateDevice(Config, &Device);
    }
    ~FDevice() { Device->Release(); }
    ds8::Device* Device = nullptr;
};

void AsyncWrite(benchmark::State& State)
{
    FDevice Dev;
    const uint32_t Bytes = 200000;
    std::vector<uint8_t> Source(Bytes);
    for (size_t I = 0; I < Source.size(); ++I)
        Source[I] = uint8_t(I * 7 + I / 253);
    const ds8::WaveFormat Wave = ds8::MakePcmFormat(2, 44100);
    ds8::BufferDesc Desc;
    Desc.Flags = ds8::DSBCAPS_CTRLVOLUME;
    Desc.BufferBytes = Bytes;
    Desc.Format = &Wave;
    ds8::SoundBuffer* Plain = nullptr;
    Dev.Device->CreateSoundBuffer(Desc, &Plain, nullptr);
    DSBufferEx Tool;
    Tool.Attach(Plain, false, false);
    // Drops the local reference; from here on the buffer is reached through Tool.
    Plain->Release();
    for (auto _ : State)
    {
        SndDSBufferWriteJob* Job = Tool.BeginAsyncWrite(Source.data(), Bytes);
        // Polls for as long as 2 comes back, without sleeping, so a timer's granularity does not
        // enter the result. Any other value ends the wait.
        while (DSBufferEx::EndAsyncWrite(Job) == 2)
        {
        }
    }
    State.SetBytesProcessed(int64_t(State.iterations()) * Bytes);
}
BENCHMARK(AsyncWrite)->Unit(benchmark::kMicrosecond);

void Memcpy(benchmark::State& State)
{
    const uint32_t Bytes = 200000;
    std::vector<uint8_t> Source(Bytes, 3), Target(Bytes);
    for (auto _ : State)
    {
        std::memcpy(Target.data(), Source.data(), Bytes);
        // Both barriers are needed: the pointer is made visible and memory counts as read, so the
        // copy cannot be dropped as a dead store.
        benchmark::DoNotOptimize(Target.data());
        benchmark::ClobberMemory();
    }
    State.SetBytesProcessed(int64_t(State.iterations()) * Bytes);
}
BENCHMARK(Memcpy)->Unit(benchmark::kMicrosecond);

// The result borrows Data's bytes, so the vector must outlive it. With 88200 bytes at 88200 bytes
// a second the sound lasts one second, and it loops from byte 20000 to the end, a loop of 68200
// bytes.
SndRendererResource Resource(const std::vector<uint8_t>& Data)
{
    SndRendererResource R;
    R.Sound.Data = Data.data();
    R.Sound.Size = uint32_t(Data.size());
    R.Sound.Loop = true;
    R.Sound.LoopStart = 20000;
    R.Sound.LoopEnd = uint32_t(Data.size());
    R.Sound.BytesPerSecond = 88200;
    return R;
}

void CacheHit(benchmark::State& State)
{
    FDevice Dev;
    const std::vector<uint8_t> Data(88200, 5);
    SndRendererResource R = Resource(Data);
    SndBufferCache Cache(2097152);
    // Filled before the timed loop so that the first Take already has a pair to find.
    Cache.Put(SndCreateBufferPair(Dev.Device, &R, 0), 0);
    uint32_t Frame = 1;
    for (auto _ : State)
    {
        SndBufferPair* Pair = Cache.Take(&R);
        benchmark::DoNotOptimize(Pair);
        // Handing the pair back lets the next iteration hit again. Frame starts at 1, after the 0
        // used above, and rises with each Put.
        Cache.Put(Pair, Frame++);
    }
}
BENCHMARK(CacheHit);

void FreshPair(benchmark::State& State)
{
    FDevice Dev;
    const std::vector<uint8_t> Data(88200, 5);
    SndRendererResource R = Resource(Data);
    for (auto _ : State)
    {
        SndBufferPair* Pair = SndCreateBufferPair(Dev.Device, &R, 0);
        benchmark::DoNotOptimize(Pair);
        // The caller owns the pair. Deleting it each time keeps buffers from piling up on the
        // device, and its cost is part of the measured time.
        delete Pair;
    }
}
BENCHMARK(FreshPair)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
