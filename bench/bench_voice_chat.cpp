// Voice chat: pre-processing and encoding one 20 ms wideband frame through
// the voice manager's capture pass (taken from the microphone, cut into a
// frame, cleaned, encoded and offered to five peers) against bare Speex
// calls on the same frames (the ceiling).

#include "engine/GameEventHub.h"
#include "sound_engine/engine_audio/PCVoiceManager.h"

#include <benchmark/benchmark.h>
#include <speex/speex.h>
#include <speex/speex_preprocess.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace
{
// 320 samples at 16,000 a second are 20 ms, one wideband Speex frame. The 64 frames together hold
// 20,480 samples, or 1.28 s of sound, which both benchmarks replay in a loop.
constexpr int32_t FrameSamples = 320;
constexpr int32_t FrameCount = 64;

// Speech-like frames: two tones under noise, their level varying.
std::vector<int16_t> MakeFrames()
{
    // The fixed seed gives both benchmarks the same samples, so their times compare the same work.
    std::mt19937 Random(7);
    std::normal_distribution<float> Noise(0.f, 600.f);
    std::vector<int16_t> Samples(size_t(FrameSamples) * FrameCount);
    for (size_t Index = 0; Index < Samples.size(); ++Index)
    {
        const float T = float(Index) / 16000.f;
        // The level swings between 0 and 1 with a period of about 2.1 s, longer than the clip: it
        // starts at 0.5, peaks near 0.52 s and is down to about 0.18 at the end.
        const float Level = 0.5f + 0.5f * std::sin(T * 3.f);
        const float Value = Level * (5000.f * std::sin(2.f * 3.14159265f * 220.f * T) +
                                     2500.f * std::sin(2.f * 3.14159265f * 1370.f * T)) +
                            Noise(Random);
        // The clamp comes before the cast because converting an out-of-range float to int16_t is
        // undefined. The tones reach 7,500 at most, so only extreme noise could need it.
        Samples[Index] = int16_t(std::max(-32768.f, std::min(32767.f, Value)));
    }
    return Samples;
}

// A microphone that holds at most one prepared frame. The benchmark sets Next and Count before
// each capture pass; Read lowers Count but leaves Next where it is.
struct FFrameCapture final : FVoiceCapture
{
    const int16_t* Next = nullptr;
    uint32_t Count = 0;
    void Start() override {}
    void Stop() override {}
    uint32_t Available() const override { return Count; }
    uint32_t Read(int16_t* Out, uint32_t Wanted) override
    {
        // Never hands out more than is left, so after the whole frame is taken Available reports 0
        // and a further Read copies nothing.
        const uint32_t Read = std::min(Wanted, Count);
        std::memcpy(Out, Next, Read * sizeof(int16_t));
        Count -= Read;
        return Read;
    }
};

// A session whose network costs nothing: Send only adds up packet sizes and Receive never has a
// packet, so the sending side alone is timed.
struct FFivePeers final : FVoiceSession
{
    uint64_t Bytes = 0;
    bool HasSession() const override { return true; }
    void GetPeers(FVoiceSessionPeer (&Peers)[VoicePeerCapacity], int32_t& Local) const override
    {
        for (int32_t Index = 0; Index < VoicePeerCapacity; ++Index)
            Peers[Index] = {uint64_t(10 + Index), 0, true, 0x7f000001u, uint16_t(4000 + Index)};
        Local = 0;
    }
    void Send(const FVoiceSessionPeer&, const uint8_t*, uint32_t Size) override { Bytes += Size; }
    bool Receive(uint8_t*, uint32_t, uint32_t&, uint32_t&, uint16_t&, uint64_t&) override { return false; }
    uint64_t PeerIdOf(const EventPayloadRef&) const override { return 0; }
};

void VoiceManagerFrame(benchmark::State& State)
{
    const std::vector<int16_t> Frames = MakeFrames();
    FFivePeers Session;
    SetVoiceSession(&Session);
    ds8::DeviceConfig Config;
    Config.Clock = ds8::DeviceConfig::EClock::Manual;
    ds8::Device* Device = nullptr;
    ds8::CreateDevice(Config, &Device);
    auto Owned = std::make_unique<FFrameCapture>();
    // The pointer is taken before the move empties Owned; the loop needs it to refill the capture
    // that the manager now holds.
    FFrameCapture* Capture = Owned.get();
    PCVoiceManager& Manager = PCVoiceManager::GetInstance();
    Manager.Initialize(nullptr, std::move(Owned), Device);
    // Starts at 1 because GetPeers names slot 0 as the local player.
    for (int32_t Peer = 1; Peer < VoicePeerCapacity; ++Peer)
        Manager.AddPeer(uint64_t(10 + Peer));
    int32_t Frame = 0;
    for (auto _ : State)
    {
        Capture->Next = Frames.data() + size_t(Frame) * FrameSamples;
        Capture->Count = FrameSamples;
        Manager.CapturePass();
        Frame = (Frame + 1) % FrameCount;
    }
    benchmark::DoNotOptimize(Session.Bytes);
    State.SetItemsProcessed(State.iterations());
    // The manager is released while the session and the device still exist; Session lives on this
    // stack frame, so it must also be unregistered before the function returns.
    PCVoiceManager::ReleaseInstance();
    SetVoiceSession(nullptr);
    Device->Release();
}
BENCHMARK(VoiceManagerFrame);

void BareSpeexFrame(benchmark::State& State)
{
    const std::vector<int16_t> Frames = MakeFrames();
    SpeexBits Bits;
    speex_bits_init(&Bits);
    void* Encoder = speex_encoder_init(&speex_wb_mode);
    // The average bit rate in bits per second: over a 20 ms frame 13,000 comes to 260 bits, about
    // 33 bytes. Each control call reads its setting through the pointer, so Value can be reused.
    spx_int32_t Value = 13000;
    speex_encoder_ctl(Encoder, SPEEX_SET_ABR, &Value);
    Value = 1;
    speex_encoder_ctl(Encoder, SPEEX_SET_DTX, &Value);
    Value = 10;
    speex_encoder_ctl(Encoder, SPEEX_SET_QUALITY, &Value);
    SpeexPreprocessState* Pre = speex_preprocess_state_init(FrameSamples, 16000);
    spx_int32_t On = 1;
    speex_preprocess_ctl(Pre, SPEEX_PREPROCESS_SET_DENOISE, &On);
    float Level = 6000.f;
    speex_preprocess_ctl(Pre, SPEEX_PREPROCESS_SET_AGC_LEVEL, &Level);
    speex_preprocess_ctl(Pre, SPEEX_PREPROCESS_SET_VAD, &On);
    speex_preprocess_ctl(Pre, SPEEX_PREPROCESS_SET_DEREVERB, &On);
    std::vector<int16_t> Work(FrameSamples);
    char Packet[128];
    int32_t Frame = 0;
    uint64_t Bytes = 0;
    for (auto _ : State)
    {
        // The preprocessor rewrites its input in place, so it gets a copy; otherwise the second
        // lap over the frames would clean sound already cleaned.
        std::memcpy(Work.data(), Frames.data() + size_t(Frame) * FrameSamples, FrameSamples * sizeof(int16_t));
        // Without the reset each frame's bits would be appended to those of the frames before.
        speex_bits_reset(&Bits);
        speex_preprocess_run(Pre, Work.data());
        speex_encode_int(Encoder, Work.data(), &Bits);
        Bytes += uint64_t(speex_bits_write(&Bits, Packet, sizeof(Packet)));
        Frame = (Frame + 1) % FrameCount;
    }
    benchmark::DoNotOptimize(Bytes);
    State.SetItemsProcessed(State.iterations());
    speex_preprocess_state_destroy(Pre);
    speex_encoder_destroy(Encoder);
    speex_bits_destroy(&Bits);
}
BENCHMARK(BareSpeexFrame);
} // namespace

BENCHMARK_MAIN();
