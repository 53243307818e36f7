// The voice side of the sound engine against its bandwidth limits and
// peers: the mix bus (2, 8 and 32 inputs of 441 stereo frames, one 10 ms
// period at 44.1 kHz) against memcpy of the same bytes and a bare SSE2
// saturating add; the linear resampler (22,050 to 44,100 Hz) against
// libspeexdsp at quality 0; the voice pool's re-placement against
// std::sort of the same keys.

#include "sound_engine/base/SndMemory.h"
#include "sound_engine/base/SndThread.h"
#include "sound_engine/mix/SndNode.h"
#include "sound_engine/streams/SndChainTools.h"
#include "sound_engine/voice/SndVoiceManager.h"
#include "sound_engine/voice/SndVoicePool.h"

#include <benchmark/benchmark.h>
#include <emmintrin.h>
#include <speex/speex_resampler.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace
{

// One period is 882 samples or 1,764 bytes in stereo, which the byte counts and the SSE2 loop's
// two-sample tail follow from.
constexpr uint32_t PeriodFrames = 441;
const SndFormat Stereo{1, 16, 2, 44100};

// Runs the engine setup once per process, through a function-local static, because the benchmark
// library may call a benchmark several times while it settles the iteration count. The memory
// hooks go in before the other engine calls.
void Start()
{
    static const bool Started = [] {
        SND_SetMemoryHooks(std::malloc, std::realloc, std::free);
        SND_fn_vInitThreadSnd();
        QuitCriticalSectionTool();
        SND_fn_vQuitCriticalSectionThreadSnd();
        return true;
    }();
    (void)Started;
}

// The same seed gives the same samples in the same order, so a peer's 882-sample source equals the
// first period of the FBlock with that seed.
std::vector<int16_t> Varied(size_t Samples, uint32_t Seed)
{
    std::mt19937 Random(Seed);
    // Two samples can add up to 40,000, past the 16-bit limit of 32,767, so mixing really has to
    // saturate.
    std::uniform_int_distribution<int> Value(-20000, 20000);
    std::vector<int16_t> Out(Samples);
    for (int16_t& Sample : Out)
        Sample = int16_t(Value(Random));
    return Out;
}

// A node that delivers its own varied block every read.
class FBlock : public SndNode
{
public:
    explicit FBlock(uint32_t Seed, uint32_t Channels = 2, uint32_t Rate = 44100)
        : Data(Varied(size_t(8192) * Channels, Seed))
    {
        SetFormat(SndFormat{1, 16, Channels, Rate});
    }
    int32_t Read(const SndReadRequest& Request, uint32_t& Produced) override
    {
        // With 441 stereo frames a read takes 882 of the 16,384 samples: 18 reads fit, and the
        // 19th would end at 16,758, so it starts over at 0. The wrap only resets At, so a single
        // request must not exceed 8,192 frames.
        const size_t Samples = size_t(Request.Frames) * Format.Channels;
        if (At + Samples > Data.size())
            At = 0;
        std::memcpy(Request.Buffer, Data.data() + At, Samples * 2);
        At += Samples;
        // The full request is delivered on each read, so an input never runs dry during a run.
        Produced = Request.Frames;
        return SndReadData;
    }

private:
    std::vector<int16_t> Data;
    size_t At = 0;
};

void MixBus(benchmark::State& State)
{
    Start();
    const int Inputs = int(State.range(0));
    SndMixBus* Bus = nullptr;
    SndMixBus::Create(&Bus, Stereo);
    std::vector<FBlock*> Nodes;
    for (int Index = 0; Index < Inputs; ++Index)
    {
        // Seeds start at 1 as in the peers. The nodes stay owned by this function, which deletes
        // them below.
        Nodes.push_back(new FBlock(uint32_t(Index + 1)));
        Bus->AddInput(Nodes.back());
    }
    std::vector<int16_t> Out(PeriodFrames * 2);
    for (auto _ : State)
    {
        uint32_t Produced = 0;
        benchmark::DoNotOptimize(Bus->Read(SndReadRequest{PeriodFrames, Out.data()}, Produced));
        benchmark::ClobberMemory();
    }
    // Counts input bytes, 4 per stereo frame, in all three mixing rows: 2 inputs make 3,528 bytes
    // per iteration.
    State.SetBytesProcessed(int64_t(State.iterations()) * Inputs * PeriodFrames * 4);
    // The inverted rate is seconds * 100 / iterations, the time of one period divided by 10 ms.
    // For example, 1,000 iterations in 0.05 s give 0.005, or half a percent of real time.
    State.counters["share_of_10ms"] =
        benchmark::Counter(double(State.iterations()) / 100.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // The bus goes first, so it never holds pointers to deleted nodes.
    delete Bus;
    for (FBlock* Node : Nodes)
        delete Node;
}

// The same bytes copied: each input's block into the output.
void MemcpyPeer(benchmark::State& State)
{
    const int Inputs = int(State.range(0));
    std::vector<std::vector<int16_t>> Sources;
    for (int Index = 0; Index < Inputs; ++Index)
        Sources.push_back(Varied(PeriodFrames * 2, uint32_t(Index + 1)));
    std::vector<int16_t> Out(PeriodFrames * 2);
    for (auto _ : State)
    {
        for (const auto& Source : Sources)
            std::memcpy(Out.data(), Source.data(), Source.size() * 2);
        benchmark::ClobberMemory();
    }
    State.SetBytesProcessed(int64_t(State.iterations()) * Inputs * PeriodFrames * 4);
}

// A bare SSE2 saturating add of every input into the output.
void Sse2Peer(benchmark::State& State)
{
    const int Inputs = int(State.range(0));
    std::vector<std::vector<int16_t>> Sources;
    for (int Index = 0; Index < Inputs; ++Index)
        Sources.push_back(Varied(PeriodFrames * 2, uint32_t(Index + 1)));
    std::vector<int16_t> Out(PeriodFrames * 2 + 8);
    for (auto _ : State)
    {
        // The first input is copied, which saves clearing Out and leaves Inputs - 1 adds. At least
        // one input is required.
        std::memcpy(Out.data(), Sources[0].data(), PeriodFrames * 4);
        for (int Index = 1; Index < Inputs; ++Index)
        {
            const int16_t* In = Sources[size_t(Index)].data();
            size_t At = 0;
            // Whole vectors cover 880 of the 882 samples (110 * 8); the scalar loop below does the
            // last two with the same saturation.
            for (; At + 8 <= PeriodFrames * 2; At += 8)
            {
                const __m128i A = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Out.data() + At));
                const __m128i B = _mm_loadu_si128(reinterpret_cast<const __m128i*>(In + At));
                // Saturation happens after each input, so order matters: 20000 + 20000 - 20000
                // ends at 12767, not 20000.
                _mm_storeu_si128(reinterpret_cast<__m128i*>(Out.data() + At), _mm_adds_epi16(A, B));
            }
            for (; At < PeriodFrames * 2; ++At)
                Out[At] = int16_t(std::clamp(Out[At] + In[At], -32768, 32767));
        }
        benchmark::ClobberMemory();
    }
    State.SetBytesProcessed(int64_t(State.iterations()) * Inputs * PeriodFrames * 4);
}

void LinearResampler(benchmark::State& State)
{
    Start();
    SndResampler* Resampler = nullptr;
    SndCreateResampler(&Resampler);
    Resampler->SetFormat(SndFormat{1, 16, 2, 44100});
    // A local that the resampler reads from, so the resampler is deleted before the function
    // returns. Each 441-frame read needs about 220.5 input frames at half the rate.
    FBlock Input(7, 2, 22050);
    Resampler->AttachInput(&Input);
    std::vector<int16_t> Out(PeriodFrames * 2);
    for (auto _ : State)
    {
        uint32_t Produced = 0;
        benchmark::DoNotOptimize(Resampler->Read(SndReadRequest{PeriodFrames, Out.data()}, Produced));
        benchmark::ClobberMemory();
    }
    State.SetItemsProcessed(int64_t(State.iterations()) * PeriodFrames);
    delete Resampler;
}

void SpeexPeer(benchmark::State& State)
{
    int Error = 0;
    SpeexResamplerState* Speex = speex_resampler_init(2, 22050, 44100, 0, &Error);
    // Same length and seed as the FBlock in LinearResampler, so both resample the same signal.
    const std::vector<int16_t> In = Varied(8192 * 2, 7);
    std::vector<int16_t> Out(PeriodFrames * 2);
    size_t At = 0;
    for (auto _ : State)
    {
        // Offers (441 + 1) / 2 + 1 = 222 frames, a little over the 220.5 needed. The call
        // overwrites both counts with what it consumed and wrote, so they are set again each
        // iteration and At advances by the consumed count only.
        spx_uint32_t InFrames = (PeriodFrames + 1) / 2 + 1;
        spx_uint32_t OutFrames = PeriodFrames;
        if (At + InFrames * 2 > In.size())
            At = 0;
        speex_resampler_process_interleaved_int(Speex, In.data() + At, &InFrames, Out.data(), &OutFrames);
        At += InFrames * 2;
        benchmark::ClobberMemory();
    }
    State.SetItemsProcessed(int64_t(State.iterations()) * PeriodFrames);
    speex_resampler_destroy(Speex);
}

// Stub callbacks with fixed results keep voice work out of the pool's timing. The table is static
// so that the pointer given to Pool.Init stays valid.
const SndVoiceCallbacks& NoVoices()
{
    static SndVoiceCallbacks Table{
        [](SndVoice*, const _tdstBlockResourceMem*, const _SoundParam*, int32_t, int32_t, const void*) { return 1; },
        [](int32_t, SndVoice*, int32_t) {},
        [](int32_t, SndVoice*, const _SoundParam*, const void*) { return 1; },
        [](int32_t, SndVoice*) { return 1; },
        [](int32_t, SndVoice*) { return 1; },
        [](int32_t, SndVoice*) { return 0.0f; },
        [](int32_t, SndVoice*) { return 1; },
        [](SndVoice*, const _tdstBlockResourceMem*) { return 1; },
        nullptr};
    return Table;
}

// Every entry's parameters change (a frame's updates): each is re-placed.
void PoolReplacement(benchmark::State& State)
{
    Start();
    const int Entries = int(State.range(0));
    SndVoicePool Pool;
    Pool.Init(&NoVoices(), 1000);
    _tdstBlockResourceMem Sample;
    Sample.Type = SndResSample;
    std::vector<SndPoolEntry*> Added;
    std::mt19937 Random(3);
    std::vector<_SoundParam> Params(size_t(Entries) * 4);
    for (size_t Index = 0; Index < Params.size(); ++Index)
    {
        Params[Index].Flags = SndParamNotPositioned;
        // Converted before negating, because the generator's result is unsigned.
        Params[Index].Volume = -SndReal(Random() % (40 * 65536));
    }
    for (int Index = 0; Index < Entries; ++Index)
        Added.push_back(Pool.Add(&Sample, nullptr, 1, &Params[size_t(Index)], int32_t(Random() % 4), 0, nullptr));
    size_t Round = 0;
    for (auto _ : State)
    {
        // The window into Params moves by one each round: with 20 entries and 80 parameter sets,
        // entry 5 takes set 5, then 6, and wraps after 79.
        for (int Index = 0; Index < Entries; ++Index)
            Pool.Update(Added[size_t(Index)], &Params[(Round + size_t(Index)) % Params.size()], nullptr);
        ++Round;
    }
    State.SetItemsProcessed(int64_t(State.iterations()) * Entries);
    for (SndPoolEntry* Entry : Added)
        Pool.Stop(Entry);
}

void SortPeer(benchmark::State& State)
{
    const int Entries = int(State.range(0));
    struct FKey
    {
        int32_t Priority;
        int32_t Level;
        int32_t Sequence;
    };
    std::mt19937 Random(3);
    std::vector<FKey> Keys(static_cast<size_t>(Entries));
    for (int Index = 0; Index < Entries; ++Index)
        Keys[size_t(Index)] = FKey{int32_t(Random() % 4), -int32_t(Random() % (40 * 65536)), Index};
    for (auto _ : State)
    {
        // Without new levels std::sort would receive the order it left last time. The drawing is
        // part of the timed loop.
        for (FKey& Key : Keys)
            Key.Level = -int32_t(Random() % (40 * 65536));
        // Higher priority first, then higher level, then later sequence: priority 3 at level -100
        // precedes priority 2 at level 0. Sequences are unique, so no two keys tie.
        std::sort(Keys.begin(), Keys.end(), [](const FKey& A, const FKey& B) {
            if (A.Priority != B.Priority)
                return A.Priority > B.Priority;
            if (A.Level != B.Level)
                return A.Level > B.Level;
            return A.Sequence > B.Sequence;
        });
        benchmark::ClobberMemory();
    }
    State.SetItemsProcessed(int64_t(State.iterations()) * Entries);
}

} // namespace

// The three mixing rows share their input counts, so they can be compared line by line.
BENCHMARK(MixBus)->Arg(2)->Arg(8)->Arg(32);
BENCHMARK(MemcpyPeer)->Arg(2)->Arg(8)->Arg(32);
BENCHMARK(Sse2Peer)->Arg(2)->Arg(8)->Arg(32);
BENCHMARK(LinearResampler);
BENCHMARK(SpeexPeer);
BENCHMARK(PoolReplacement)->Arg(20)->Arg(64)->Arg(256);
BENCHMARK(SortPeer)->Arg(20)->Arg(64)->Arg(256);
BENCHMARK_MAIN();
