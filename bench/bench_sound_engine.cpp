// The sound engine's foundation against its plain peers, on the same work:
//
//   Stream/Reader/N: N streams of 4 MiB files (44.1 kHz stereo 16-bit
//       rates, so 1.5 MiB rings per stream at 16 readers), started together
//       and read to their end round-robin in 8 KiB pieces through the
//       asynchronous reader (N reader threads, as a project with N streams
//       has). MB/s of delivered bytes; first_us is the mean time from a
//       stream's start to its first bytes, stalls the share of synchs that
//       found the ring empty.
//   Stream/Pread/N: the same files read with pread in ring-sized blocks on
//       the calling thread and handed out in the same 8 KiB pieces (the
//       ceiling: one copy less and no thread hand-over).
//   Real/...: 16.16 products, quotients and the roll-off over 4096 varied
//       inputs, against the same formulas in float (items/s).
//   Map/...: the ordered map and std::map; the object manager's id look-up
//   and std::unordered_map; 10,000 ids each.
//
// Data: file bytes from a generator, distances spread over 0.1 to 500
// units, ids random 28-bit editor ids with their type bits.

#include "BenchScratchFolder.h"
#include "sound_engine/base/SndContainers.h"
#include "sound_engine/base/SndMemory.h"
#include "sound_engine/base/SndReal.h"
#include "sound_engine/io/SndStreamAsync.h"
#include "sound_engine/math/SndVolume3D.h"
#include "sound_engine/objects/SndObjectManager.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace
{

// A file is 4,194,304 bytes, a whole 512 pieces of 8 KiB.
constexpr size_t FileBytes = 4u << 20;
// The number of files written, and so the upper limit for the stream counts registered at the end:
// both stream benchmarks index Paths by stream number.
constexpr int MaxStreams = 16;
constexpr uint32_t Piece = 8192;
// 44,100 frames of two channels at two bytes each.
constexpr int32_t BytesPerSecond = 176400;

bool StartHooks()
{
    SND_SetMemoryHooks(std::malloc, std::realloc, std::free);
    return true;
}
// Initialising this constant installs the memory hooks before main, and so before any benchmark
// runs, including the map ones that never mention it.
const bool HooksReady = StartHooks();

// The stream files, written once per run in a scratch folder.
class FStreamFiles
{
public:
    // A single buffer is refilled for each file. The generator is not reseeded in between, so the
    // files differ from one another but are the same in every run.
    FStreamFiles()
    {
        std::mt19937 Random(11);
        std::vector<char> Bytes(FileBytes);
        for (int Index = 0; Index < MaxStreams; ++Index)
        {
            for (char& Each : Bytes)
                Each = char(Random());
            Paths.push_back(Folder.Path("stream" + std::to_string(Index) + ".bin"));
            std::ofstream(Paths.back(), std::ios::binary).write(Bytes.data(), std::streamsize(Bytes.size()));
        }
    }

    FBenchScratchFolder Folder{"mg_bench_sound"};
    std::vector<std::string> Paths;
};

// The files are made on the first call, 64 MiB in all. Both stream benchmarks call this before
// their timed loop, so the writing is not measured.
FStreamFiles& Files()
{
    static FStreamFiles Instance;
    return Instance;
}

double Microseconds(std::chrono::steady_clock::duration Span)
{
    return std::chrono::duration<double, std::micro>(Span).count();
}

// Plays the part of a mixer: it starts all streams, then goes round them asking for one piece at a
// time until each has reported its end. The handles are created once and started again for every
// iteration.
void StreamReader(benchmark::State& State)
{
    (void)HooksReady;
    const int Streams = int(State.range(0));
    FStreamFiles& Data = Files();
    // On failure it returns before a handle exists, so there is nothing to release.
    if (!SND_fn_bInitStreamAsyncSnd(uint32_t(Streams), 60.0f))
    {
        State.SkipWithError("the stream module did not start");
        return;
    }
    std::vector<SndStreamHandle> Handles;
    for (int Index = 0; Index < Streams; ++Index)
        Handles.push_back(SND_fn_hCreateStreamAsyncSnd(Data.Paths[size_t(Index)].c_str(), BytesPerSecond));
    std::vector<uint8_t> Out(Piece);
    double FirstTotal = 0;
    int64_t FirstCount = 0, Synchs = 0, Stalls = 0;
    for (auto _ : State)
    {
        // A single start time serves all the streams, so the first-byte time of a later stream
        // also includes the starting of those before it.
        const auto Started = std::chrono::steady_clock::now();
        for (SndStreamHandle Handle : Handles)
            SND_fn_vStartStreamAsyncSnd(Handle, 0, uint32_t(FileBytes));
        // Seen makes a stream count once towards first_us, and Done keeps a finished one from
        // being asked again, which could take Remaining down twice.
        std::vector<bool> Done(size_t(Streams), false), Seen(size_t(Streams), false);
        int Remaining = Streams;
        while (Remaining)
        {
            bool Progress = false;
            for (int Index = 0; Index < Streams; ++Index)
            {
                if (Done[size_t(Index)])
                    continue;
                uint32_t Count = 0;
                const int32_t Status = SND_fn_eSynchStreamAsyncSnd(Handles[size_t(Index)], Piece, Out.data(), &Count);
                ++Synchs;
                // Count is looked at before the status, because the call that reports the last
                // delivery can still bring bytes.
                if (Count && !Seen[size_t(Index)])
                {
                    Seen[size_t(Index)] = true;
                    FirstTotal += Microseconds(std::chrono::steady_clock::now() - Started);
                    ++FirstCount;
                }
                // The comparison adds 0 or 1, so Stalls / Synchs is the share of calls that came
                // back not ready.
                Stalls += Status == SndStreamNotReady;
                Progress |= Count != 0;
                if (Status == SndStreamLastDelivered || Status == SndStreamEnded)
                {
                    Done[size_t(Index)] = true;
                    --Remaining;
                }
            }
            // The thread gives way only after a whole round without a byte; while at least one
            // stream delivers, the polling goes straight on.
            if (!Progress)
                std::this_thread::yield();
            benchmark::DoNotOptimize(Out.data());
        }
    }
    // The handles are destroyed before the module that made them is shut down, and the next stream
    // count initialises it anew.
    for (SndStreamHandle Handle : Handles)
        SND_fn_vDestroyStreamAsyncSnd(Handle);
    SND_fn_vDesInitStreamAsyncSnd();
    State.SetBytesProcessed(int64_t(State.iterations()) * Streams * int64_t(FileBytes));
    // The mean covers all streams of all iterations, and the test avoids dividing by zero when
    // nothing was delivered.
    State.counters["first_us"] = FirstCount ? FirstTotal / double(FirstCount) : 0;
    State.counters["stalls"] = Synchs ? double(Stalls) / double(Synchs) : 0;
}

void StreamPread(benchmark::State& State)
{
    const int Streams = int(State.range(0));
    FStreamFiles& Data = Files();
    // The ring the reader would use, filled with one pread each time it runs dry.
    const size_t Block = size_t(0.7 * Streams * BytesPerSecond) & ~size_t(31);
    // Block grows with the number of streams and is rounded down to a multiple of 32. One stream
    // gives about 123,480, rounded to 123,456 bytes, so a file takes 33 full reads and one of
    // 120,256. A full block is handed out as 15 pieces of 8 KiB and one of 576 bytes.
    std::vector<int> Descriptors;
    // The files are opened once, outside the timing. pread takes its offset as an argument and
    // leaves the descriptor's position alone, so each iteration can begin at zero again.
    for (int Index = 0; Index < Streams; ++Index)
        Descriptors.push_back(open(Data.Paths[size_t(Index)].c_str(), O_RDONLY));
    std::vector<std::vector<uint8_t>> Rings(size_t(Streams), std::vector<uint8_t>(Block, 0));
    std::vector<uint8_t> Out(Piece);
    double FirstTotal = 0;
    int64_t FirstCount = 0;
    for (auto _ : State)
    {
        const auto Started = std::chrono::steady_clock::now();
        // Offset is how far the file has been read, Have the size of the block in the ring and
        // Taken how much of it was handed out. All start at zero, and Taken equal to Have is what
        // triggers the first read.
        std::vector<size_t> Offset(size_t(Streams), 0), Have(size_t(Streams), 0), Taken(size_t(Streams), 0);
        int Remaining = Streams;
        while (Remaining)
            for (int Index = 0; Index < Streams; ++Index)
            {
                const size_t At = size_t(Index);
                // A stream is finished only when the file has been read to its end and the last
                // block is used up too; either alone leaves bytes to deliver.
                if (Offset[At] >= FileBytes && Taken[At] == Have[At])
                    continue;
                if (Taken[At] == Have[At])
                {
                    const ssize_t Got = pread(Descriptors[At], Rings[At].data(), Block, off_t(Offset[At]));
                    // A read is made only while Offset is below FileBytes, so getting nothing here
                    // means an error or a file that is too short. Going on would loop forever.
                    if (Got <= 0)
                        std::abort();
                    // Only the first block starts at offset zero, so this adds one sample per
                    // stream and iteration, taken when the whole block has arrived.
                    if (Offset[At] == 0)
                    {
                        FirstTotal += Microseconds(std::chrono::steady_clock::now() - Started);
                        ++FirstCount;
                    }
                    Offset[At] += size_t(Got);
                    Have[At] = size_t(Got);
                    Taken[At] = 0;
                }
                const size_t Count = std::min<size_t>(Piece, Have[At] - Taken[At]);
                std::memcpy(Out.data(), Rings[At].data() + Taken[At], Count);
                Taken[At] += Count;
                // The same condition as the skip at the top, tested right after the last piece.
                // Later rounds skip the stream, so Remaining drops once for each.
                if (Offset[At] >= FileBytes && Taken[At] == Have[At])
                    --Remaining;
                benchmark::DoNotOptimize(Out.data());
            }
    }
    for (int Descriptor : Descriptors)
        close(Descriptor);
    State.SetBytesProcessed(int64_t(State.iterations()) * Streams * int64_t(FileBytes));
    State.counters["first_us"] = FirstCount ? FirstTotal / double(FirstCount) : 0;
}

constexpr int Inputs = 4096;

// Holds the same operands twice, as 16.16 and as float, so the fixed-point and float benchmarks
// work on equal values.
struct FRealInputs
{
    std::vector<SndReal> A, B;
    std::vector<float> FloatA, FloatB, Distances;
    FRealInputs()
    {
        std::mt19937 Random(5);
        // The divisors stay at least 0.01 away from zero, which is still 655 in 16.16. The largest
        // results are 120 * 90 = 10,800 and 120 / 0.01 = 12,000, both within the signed 16-bit
        // whole part.
        std::uniform_real_distribution<float> Value(-120.0f, 120.0f), Divisor(0.01f, 90.0f), Far(0.1f, 500.0f);
        for (int Index = 0; Index < Inputs; ++Index)
        {
            FloatA.push_back(Value(Random));
            // Odd indexes get a positive divisor and even ones a negative one, so the signs vary
            // on both sides.
            FloatB.push_back(Index % 2 ? Divisor(Random) : -Divisor(Random));
            // Scaling by 65536 turns 1.5 into 98,304; what lies below 1/65536 is cut off.
            A.push_back(SndReal(FloatA.back() * 65536.0f));
            B.push_back(SndReal(FloatB.back() * 65536.0f));
            Distances.push_back(Far(Random));
        }
    }
};

const FRealInputs& RealInputs()
{
    static FRealInputs Instance;
    return Instance;
}

// Applies Op to all 4096 inputs in each iteration and reports operations per second. The lambda's
// type is a template parameter, so the compiler can inline the call, and DoNotOptimize keeps each
// result from being thrown away.
template <class Operation>
void RunReal(benchmark::State& State, Operation Op)
{
    // The inputs are built on the first call, ahead of the timed loop.
    const FRealInputs& In = RealInputs();
    for (auto _ : State)
        for (int Index = 0; Index < Inputs; ++Index)
            benchmark::DoNotOptimize(Op(In, Index));
    State.SetItemsProcessed(int64_t(State.iterations()) * Inputs);
}

void RealMul(benchmark::State& State)
{
    RunReal(State, [](const FRealInputs& In, int I) { return SND_fn_rMulRealRealSnd(In.A[size_t(I)], In.B[size_t(I)]); });
}
void RealMulQuick(benchmark::State& State)
{
    RunReal(State,
            [](const FRealInputs& In, int I) { return SND_fn_rMulRealRealQuickSnd(In.A[size_t(I)], In.B[size_t(I)]); });
}
void FloatMul(benchmark::State& State)
{
    RunReal(State, [](const FRealInputs& In, int I) { return In.FloatA[size_t(I)] * In.FloatB[size_t(I)]; });
}
void RealDiv(benchmark::State& State)
{
    RunReal(State, [](const FRealInputs& In, int I) { return SND_fn_rDivRealRealSnd(In.A[size_t(I)], In.B[size_t(I)]); });
}
void RealDivQuick(benchmark::State& State)
{
    RunReal(State,
            [](const FRealInputs& In, int I) { return SND_fn_rDivRealRealQuickSnd(In.A[size_t(I)], In.B[size_t(I)]); });
}
void FloatDiv(benchmark::State& State)
{
    RunReal(State, [](const FRealInputs& In, int I) { return In.FloatA[size_t(I)] / In.FloatB[size_t(I)]; });
}

// The same four distances, 1, 200, 60 and 300, stand as literals in RollOffFloat; changing one
// side alone would make the two measure different laws.
const _RollOffParam BenchRollOff = {SndRealOne, 200 * SndRealOne, 60 * SndRealOne, 300 * SndRealOne};

void RollOff(benchmark::State& State)
{
    RunReal(State, [](const FRealInputs& In, int I) {
        return SND_fn_rDistanceToVolumeEx(In.Distances[size_t(I)], &BenchRollOff);
    });
}

// The same law in float: saturation, background, the logarithm, and the
// linear fade of the amplitude between transit and inaudible.
void RollOffFloat(benchmark::State& State)
{
    // The returns all have to be float, as the lambda's return type is deduced from them; a double
    // literal in one would not compile.
    RunReal(State, [](const FRealInputs& In, int I) {
        float Distance = In.Distances[size_t(I)];
        // Beyond 200 the volume stays at its value for 200: a distance of 400 gives an amplitude
        // of 1/60 * (1 - 140/240), about 0.0069, or -43.2 dB.
        if (Distance > 200.0f)
            Distance = 200.0f;
        if (Distance < 1.0f)
            return 0.0f;
        if (Distance >= 60.0f)
        {
            if (Distance >= 300.0f)
                return -96.0f;
            // At 60 the fade factor is one and the amplitude 1/60, about -35.6 dB, which is what
            // the logarithm below gives there, so the two pieces join without a step.
            const float Amplitude = 1.0f / 60.0f * (1.0f - (Distance - 60.0f) / 240.0f);
            return std::max(-96.0f, 20.0f * std::log10(Amplitude));
        }
        // Between 1 and 60 the volume falls by 20 dB for each tenfold distance: 10 units give -20
        // dB.
        return -20.0f * std::log10(Distance);
    });
}

constexpr int Ids = 10000;

// The mask keeps 28 random bits and the top four are set to 2, so the ids lie between 0x20000000
// and 0x2FFFFFFF. The fixed seed gives all the map benchmarks the same keys in the same order.
std::vector<uint32_t> MakeIds()
{
    std::mt19937 Random(3);
    std::vector<uint32_t> Result;
    for (int Index = 0; Index < Ids; ++Index)
        Result.push_back(0x20000000u | (Random() & 0x0FFFFFFFu));
    return Result;
}

const std::vector<uint32_t>& BenchIds()
{
    static const std::vector<uint32_t> Instance = MakeIds();
    return Instance;
}

// One iteration builds a map from nothing, finds every id and erases them all again. That makes
// three operations per id, or 30,000 items, and the figure is a mix of the three.
void OrderedMap(benchmark::State& State)
{
    const std::vector<uint32_t>& Keys = BenchIds();
    for (auto _ : State)
    {
        SndOrderedMap<uint32_t, uint32_t> Map;
        for (int Index = 0; Index < Ids; ++Index)
            Map.InsertUnique(Keys[size_t(Index)], uint32_t(Index));
        for (uint32_t Key : Keys)
            benchmark::DoNotOptimize(Map.Find(Key));
        // Erasing follows the order of insertion, which is random by key, so nodes are taken from
        // all over the map rather than from one end.
        for (uint32_t Key : Keys)
            Map.EraseKey(Key);
    }
    State.SetItemsProcessed(int64_t(State.iterations()) * Ids * 3);
}

void StdMap(benchmark::State& State)
{
    const std::vector<uint32_t>& Keys = BenchIds();
    for (auto _ : State)
    {
        // The same three phases as in OrderedMap, with the same keys and item count; the two must
        // stay alike for their rates to be compared.
        std::map<uint32_t, uint32_t> Map;
        for (int Index = 0; Index < Ids; ++Index)
            Map.emplace(Keys[size_t(Index)], uint32_t(Index));
        for (uint32_t Key : Keys)
            benchmark::DoNotOptimize(Map.find(Key));
        for (uint32_t Key : Keys)
            Map.erase(Key);
    }
    State.SetItemsProcessed(int64_t(State.iterations()) * Ids * 3);
}

void ManagerLookup(benchmark::State& State)
{
    const std::vector<uint32_t>& Keys = BenchIds();
    SndObjectManager* Manager = SndGetObjectManager();
    // The handles are acquired before the timing so that the manager knows the ids, and they are
    // kept until after the loop so that FindInfo looks up objects still held.
    std::vector<UnionFriendlyObjectHandle> Handles;
    for (uint32_t Key : Keys)
        Handles.push_back(Manager->AcquireHandle(Key, 0));
    for (auto _ : State)
        for (uint32_t Key : Keys)
            benchmark::DoNotOptimize(Manager->FindInfo(Key));
    // The manager is shared by the whole process, so the acquired handles are given back before
    // the function returns or is entered again.
    for (UnionFriendlyObjectHandle& Handle : Handles)
        Manager->ReleaseHandle(Handle);
    State.SetItemsProcessed(int64_t(State.iterations()) * Ids);
}

void UnorderedLookup(benchmark::State& State)
{
    const std::vector<uint32_t>& Keys = BenchIds();
    // The map is filled outside the timing, so only look-ups count and an item is one look-up, as
    // in ManagerLookup.
    std::unordered_map<uint32_t, uint32_t> Map;
    for (int Index = 0; Index < Ids; ++Index)
        Map.emplace(Keys[size_t(Index)], uint32_t(Index));
    for (auto _ : State)
        for (uint32_t Key : Keys)
            benchmark::DoNotOptimize(Map.find(Key));
    State.SetItemsProcessed(int64_t(State.iterations()) * Ids);
}

} // namespace

// Wall-clock time is needed because the reader's work happens on other threads, which the CPU time
// of the calling thread does not show. The pread peer is measured the same way to stay comparable.
BENCHMARK(StreamReader)->Name("Stream/Reader")->Arg(1)->Arg(4)->Arg(16)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(StreamPread)->Name("Stream/Pread")->Arg(1)->Arg(4)->Arg(16)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(RealMul)->Name("Real/MulExact");
BENCHMARK(RealMulQuick)->Name("Real/MulQuick");
BENCHMARK(FloatMul)->Name("Real/MulFloat");
BENCHMARK(RealDiv)->Name("Real/DivExact");
BENCHMARK(RealDivQuick)->Name("Real/DivQuick");
BENCHMARK(FloatDiv)->Name("Real/DivFloat");
BENCHMARK(RollOff)->Name("Real/RollOff");
BENCHMARK(RollOffFloat)->Name("Real/RollOffFloat");
BENCHMARK(OrderedMap)->Name("Map/OrderedMap");
BENCHMARK(StdMap)->Name("Map/StdMap");
BENCHMARK(ManagerLookup)->Name("Map/ManagerLookup");
BENCHMARK(UnorderedLookup)->Name("Map/UnorderedMapLookup");

BENCHMARK_MAIN();
