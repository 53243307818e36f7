// The streams' Q12 resampler against libspeexdsp (quality 3) and
// libsamplerate's linear converter (when found), on the same varied
// stereo input: 22,050 to 44,100 Hz and 48,000 to 44,100 Hz, one mixer
// period (441 output frames) per iteration.

#include "sound_engine/base/SndError.h"
#include "sound_engine/base/SndMemory.h"
#include "sound_engine/streams/SndChainTools.h"

#include <benchmark/benchmark.h>
#include <speex/speex_resampler.h>
#if defined(MG_BENCH_SAMPLERATE)
#include <samplerate.h>
#endif

#include <cstdlib>
#include <vector>

namespace
{
constexpr uint32_t PeriodFrames = 441;

std::vector<int16_t> Varied(size_t Samples, uint32_t Seed)
{
    std::vector<int16_t> Out(Samples);
    uint32_t State = Seed;
    for (int16_t& Sample : Out)
    {
        State = State * 1664525u + 1013904223u;
        Sample = int16_t(State >> 17);
    }
    return Out;
}

// Endless varied stereo frames at a rate.
class FLoop final : public SndSourceNode
{
public:
    explicit FLoop(uint32_t Rate) : Data(Varied(1 << 16, Rate)) { SetFormat({1, 16, 2, Rate}); }
    int32_t Read(const SndReadRequest& Request, uint32_t& Produced) override
    {
        for (uint32_t Frame = 0; Frame < Request.Frames; ++Frame)
        {
            Request.Buffer[Frame * 2] = Data[At];
            Request.Buffer[Frame * 2 + 1] = Data[At + 1];
            At = (At + 2) & (Data.size() - 1);
        }
        Produced = Request.Frames;
        return SndReadData;
    }
    std::vector<int16_t> Data;
    size_t At = 0;
};

void Start()
{
    static const bool Started = [] {
        SND_SetMemoryHooks(std::malloc, std::realloc, std::free);
        SND_fn_vInitErrorSnd();
        return true;
    }();
    (void)Started;
}

void Q12(benchmark::State& State)
{
    Start();
    const uint32_t InRate = uint32_t(State.range(0));
    FLoop Input(InRate);
    SndQ12Resampler Resampler;
    Resampler.SetFormat({1, 16, 2, 44100});
    Resampler.AttachInput(&Input);
    std::vector<int16_t> Out(PeriodFrames * 2);
    for (auto _ : State)
    {
        uint32_t Produced = 0;
        benchmark::DoNotOptimize(Resampler.Read({PeriodFrames, Out.data()}, Produced));
        benchmark::ClobberMemory();
    }
    State.SetItemsProcessed(int64_t(State.iterations()) * PeriodFrames);
}

void Speex(benchmark::State& State)
{
    const uint32_t InRate = uint32_t(State.range(0));
    int Error = 0;
    SpeexResamplerState* Resampler = speex_resampler_init(2, InRate, 44100, 3, &Error);
    const std::vector<int16_t> In = Varied(1 << 16, InRate);
    std::vector<int16_t> Out(PeriodFrames * 2);
    size_t At = 0;
    for (auto _ : State)
    {
        spx_uint32_t InFrames = spx_uint32_t(uint64_t(PeriodFrames) * InRate / 44100 + 2);
        spx_uint32_t OutFrames = PeriodFrames;
        if (At + InFrames * 2 > In.size())
            At = 0;
        speex_resampler_process_interleaved_int(Resampler, In.data() + At, &InFrames, Out.data(), &OutFrames);
        At += InFrames * 2;
        benchmark::ClobberMemory();
    }
    State.SetItemsProcessed(int64_t(State.iterations()) * PeriodFrames);
    speex_resampler_destroy(Resampler);
}

#if defined(MG_BENCH_SAMPLERATE)
void SampleRateLinear(benchmark::State& State)
{
    const uint32_t InRate = uint32_t(State.range(0));
    int Error = 0;
    SRC_STATE* Converter = src_new(SRC_LINEAR, 2, &Error);
    const std::vector<int16_t> In16 = Varied(1 << 16, InRate);
    std::vector<float> In(In16.size());
    src_short_to_float_array(In16.data(), In.data(), int(In16.size()));
    std::vector<float> Out(PeriodFrames * 2);
    std::vector<int16_t> Out16(PeriodFrames * 2);
    size_t At = 0;
    for (auto _ : State)
    {
        SRC_DATA Data{};
        Data.input_frames = long(uint64_t(PeriodFrames) * InRate / 44100 + 2);
        if (At + size_t(Data.input_frames) * 2 > In.size())
            At = 0;
        Data.data_in = In.data() + At;
        Data.data_out = Out.data();
        Data.output_frames = PeriodFrames;
        Data.src_ratio = 44100.0 / InRate;
        src_process(Converter, &Data);
        // The same 16-bit output as the others.
        src_float_to_short_array(Out.data(), Out16.data(), int(Data.output_frames_gen * 2));
        At += size_t(Data.input_frames_used) * 2;
        benchmark::ClobberMemory();
    }
    State.SetItemsProcessed(int64_t(State.iterations()) * PeriodFrames);
    src_delete(Converter);
}
BENCHMARK(SampleRateLinear)->Arg(22050)->Arg(48000);
#endif
} // namespace

BENCHMARK(Q12)->Arg(22050)->Arg(48000);
BENCHMARK(Speex)->Arg(22050)->Arg(48000);
BENCHMARK_MAIN();
