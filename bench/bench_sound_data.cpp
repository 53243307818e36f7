// The sound data readers against their plain peers, on the same work: bank
// and project loading against pread of the same files, the event-name
// look-up against std::unordered_map on 10,000 names, the name CRC against
// zlib's crc32, and the containers' choices per play.

#include "BenchScratchFolder.h"

#include "sound_engine/banks/SndBanks.h"
#include "sound_engine/base/SndBytes.h"
#include "sound_engine/base/SndMemory.h"
#include "sound_engine/base/SndThread.h"
#include "sound_engine/containers/SndContainerResources.h"
#include "sound_engine/plays/SndMultiLayer.h"
#include "sound_engine/io/SndDataDirectories.h"
#include "sound_engine/io/SndStreamAsync.h"
#include "sound_engine/io/SndToc.h"
#include "sound_engine/output/SndTransfer.h"
#include "sound_engine/project/SndEventNames.h"
#include "sound_engine/maps/SndMaps.h"
#include "sound_engine/plays/SndResourcePlay.h"
#include "sound_engine/project/SndProject.h"
#include "sound_engine/project/SndSettings.h"
#include "tools/soundbuild/SoundSource.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <fcntl.h>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace
{

// One folder serves the whole program: the benchmarks write their files into it, and FEngine makes
// it the engine's master directory, so a file written through Scratch.Path is one the engine can
// then open by its bare name.
FBenchScratchFolder Scratch("bench_sound_data");

// The seed is fixed, so the draws are the same in every run. The index at the end keeps the names
// distinct even when the part and the number repeat, so a table filled from them holds exactly
// Count entries.
std::vector<std::string> Names(size_t Count)
{
    std::mt19937 Random(5);
    std::vector<std::string> Out;
    const char* Parts[] = {"Footstep", "Door", "Alarm", "Ambience", "Impact", "Voice", "Weapon", "Gadget"};
    for (size_t Index = 0; Index < Count; ++Index)
        Out.push_back(std::string(Parts[Random() % 8]) + "_" + std::to_string(Random() % 100000) + "_" +
                      std::to_string(Index));
    return Out;
}

// Opening with "wb" truncates, so the benchmark library can call a benchmark function again and
// the file is simply replaced.
void Write(const std::string& Path, const std::vector<uint8_t>& Bytes)
{
    FILE* File = std::fopen(Path.c_str(), "wb");
    std::fwrite(Bytes.data(), 1, Bytes.size(), File);
    std::fclose(File);
}

// A bank of varied events, silences and a sub-block of Bytes.
std::vector<uint8_t> Bank(uint32_t Events, uint32_t SubBlockBytes)
{
    // The header is 28 bytes: version, event count, resource count and a sub-block count of one,
    // with the rest left zero. With 200 events the file takes 28 + 200 * 104 + 200 * 120 + 8 =
    // 44,836 bytes besides the sub-block, so a 64 KiB sub-block gives 110,372 bytes.
    std::vector<uint8_t> Out(28, 0);
    SndStore32(Out.data(), SndEngineVersionWord);
    SndStore32(Out.data() + 4, Events);
    SndStore32(Out.data() + 8, Events);
    SndStore32(Out.data() + 12, 1);
    for (uint32_t Event = 0; Event < Events; ++Event)
    {
        // The record is addressed by offset and Out.data() is taken afresh for each store, because
        // the resize may move the buffer.
        const size_t At = Out.size();
        Out.resize(At + 104, 0);
        SndStore32(Out.data() + At, 0x10000000 + Event);
        SndStore32(Out.data() + At + 4, 1);
        SndStore32(Out.data() + At + 8, Event);
    }
    // There are as many resource records as events, which is why the header stores Events twice.
    for (uint32_t Resource = 0; Resource < Events; ++Resource)
    {
        const size_t At = Out.size();
        Out.resize(At + 120, 0);
        SndStore32(Out.data() + At, 0x20000000 + Resource);
        SndStore32(Out.data() + At + 4, 8);
    }
    // The table is a single 8-byte entry whose first word stays zero and whose second is the size;
    // the data follows directly behind it.
    const size_t Table = Out.size();
    Out.resize(Table + 8 + SubBlockBytes);
    SndStore32(Out.data() + Table + 4, SubBlockBytes);
    // The multiplier is odd, so 256 consecutive bytes take each value once: 7, 138, 13 (269 less
    // 256) and so on.
    for (uint32_t Index = 0; Index < SubBlockBytes; ++Index)
        Out[Table + 8 + Index] = uint8_t(Index * 131 + 7);
    return Out;
}

// Process-wide engine setup, done by constructing the object. The benchmarks that need it hold it
// as a function-local static, so it runs on first entry and not again when the library re-enters
// the function with a larger iteration count. There is no teardown here.
struct FEngine
{
    FEngine()
    {
        // The memory hooks go in before the other engine calls, so whatever those allocate already
        // comes from malloc and goes back through free.
        SND_SetMemoryHooks(std::malloc, std::realloc, std::free);
        SND_fn_vInitThreadSnd();
        QuitCriticalSectionTool();
        SND_fn_vQuitCriticalSectionThreadSnd();
        SND_fn_vSetMasterDirectory((Scratch.Path("") ).c_str());
        SND_fn_bInitStreamAsyncSnd(2, 30.0f);
        SndTocInit();
    }
};

// Builds a table of contents in memory that lists one file, and hands it to the engine. The layout
// is 256 buckets, each a 4-byte count followed by that many 44-byte entries, so one name gives 256
// * 4 + 44 = 1,068 bytes.
void LoadToc(const char* Name)
{
    std::string Toc;
    std::string Entries[256];
    // The name overwrites the start of a zeroed 44-byte entry, and "Bench.SB0" leaves 35 zero
    // bytes behind it. A name longer than 44 characters would lengthen the entry and upset the
    // count taken from its size below.
    std::string Entry(44, '\0');
    Entry.replace(0, std::string(Name).size(), Name);
    // The bucket comes from the engine's own key function, since an entry filed under another
    // bucket would not be where that key points. The key must lie in 0 to 255 to index the array.
    Entries[SND_fn_lGenerateSndTocKey(Name)] = Entry;
    for (int Bucket = 0; Bucket < 256; ++Bucket)
    {
        const uint32_t Count = uint32_t(Entries[Bucket].size() / 44);
        // The count is written low byte first, whatever the byte order of the machine.
        for (int Byte = 0; Byte < 4; ++Byte)
            Toc.push_back(char(Count >> (8 * Byte)));
        Toc += Entries[Bucket];
    }
    SndTocLoad(Toc.data(), Toc.size());
}

// Times a bank from request to loaded state and its unloading. The file and its table entry are
// prepared before the loop, so only engine work is measured.
void BM_BankLoad(benchmark::State& State)
{
    static FEngine Engine;
    const uint32_t SubBlock = uint32_t(State.range(0));
    const std::vector<uint8_t> Bytes = Bank(200, SubBlock);
    Write(Scratch.Path("Bench.SB0"), Bytes);
    LoadToc("Bench.SB0");
    SndSetLoadMode(SndLoadModeBank);
    int64_t Steps = 0;
    for (auto _ : State)
    {
        BankSystemInit();
        SndBank* Bank = RequestBankLoad("Bench", 0);
        // Status 2 keeps the loop going and 3 is the loaded state; any other value ends the wait
        // and is reported as a failure. The loop has to pump the requests itself, and the number
        // of pumps becomes steps_per_bank.
        while (GetBankLoadStatus(Bank) == 2)
        {
            PumpBankRequests();
            ++Steps;
        }
        // SkipWithError records the error but does not leave the loop body, so the unload below
        // still runs for a bank that failed.
        if (GetBankLoadStatus(Bank) != 3)
            State.SkipWithError("the bank did not load");
        UnloadAllBanks();
    }
    State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(Bytes.size()));
    State.counters["steps_per_bank"] = double(Steps) / double(State.iterations());
}
// Wall-clock time is used because time spent waiting for data belongs to the load, and CPU time
// would leave it out.
BENCHMARK(BM_BankLoad)->Arg(64 << 10)->Arg(1 << 20)->Arg(8 << 20)->UseRealTime();

void BM_BankPread(benchmark::State& State)
{
    const uint32_t SubBlock = uint32_t(State.range(0));
    const std::vector<uint8_t> Bytes = Bank(200, SubBlock);
    Write(Scratch.Path("Peer.SB0"), Bytes);
    // The destination is allocated once, outside the timing, so the peer pays for opening, reading
    // and closing only.
    std::vector<uint8_t> Into(Bytes.size());
    for (auto _ : State)
    {
        const int File = open(Scratch.Path("Peer.SB0").c_str(), O_RDONLY);
        size_t Done = 0;
        // Reads of at most 32 KiB: the 110,372-byte bank takes three full ones and a last one of
        // 12,068 bytes. A short read just advances Done by what arrived, while an error or an
        // early end of file stops the loop.
        while (Done < Into.size())
        {
            const ssize_t Got = pread(File, Into.data() + Done, std::min<size_t>(32768, Into.size() - Done), off_t(Done));
            if (Got <= 0)
                break;
            Done += size_t(Got);
        }
        close(File);
        benchmark::DoNotOptimize(Into.data());
    }
    State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(Bytes.size()));
}
BENCHMARK(BM_BankPread)->Arg(64 << 10)->Arg(1 << 20)->Arg(8 << 20)->UseRealTime();

// The demo project, compiled from its source into the scratch folder: the
// project, event table and MAPS files the map mode reads.
const std::vector<std::string>& DemoProjectFiles()
{
    // The static initialiser compiles the project once, and both project benchmarks share the
    // resulting list.
    static const std::vector<std::string> Read = [] {
        std::ifstream File(std::string(MG_DATA_SOURCE_DIR) + "/sound/SoundProject.txt");
        std::stringstream Text;
        Text << File.rdbuf();
        soundbuild::FSoundSource Source;
        soundbuild::FOutputFiles Files;
        std::string Error;
        // Without a compiled project neither benchmark has anything to load, so the program stops
        // here.
        if (!soundbuild::ParseSoundSource(Text.str(), Source, Error) ||
            !soundbuild::CompileSoundSource(Source, Files, Error))
            std::abort();
        std::vector<std::string> Out;
        for (const auto& [Name, Bytes] : Files)
        {
            Write(Scratch.Path(Name), Bytes);
            // All output files are written to disk, but those with ".bao", ".SB0" or "_Banks" in
            // their names are left out of the list. The list decides which bytes count towards the
            // throughput and which files the pread peer reads.
            if (Name.find(".bao") == std::string::npos && Name.find(".SB0") == std::string::npos &&
                Name.find("_Banks") == std::string::npos)
                Out.push_back(Scratch.Path(Name));
        }
        return Out;
    }();
    return Read;
}

// Opening at the end makes tellg return the size without reading. The files must exist, as tellg
// gives -1 for a stream that did not open.
int64_t FileBytes(const std::vector<std::string>& Paths)
{
    int64_t Total = 0;
    for (const std::string& Path : Paths)
    {
        std::ifstream File(Path, std::ios::binary | std::ios::ate);
        Total += int64_t(File.tellg());
    }
    return Total;
}

// The project in the map mode: its file, the map fix and one map with its
// submap fix, then the unload.
void BM_ProjectLoad(benchmark::State& State)
{
    static FEngine Engine;
    const std::vector<std::string>& Paths = DemoProjectFiles();
    SND_fn_vInitErrorSnd();
    SndSettingsInit();
    SndResetProject();
    SndRegisterMapModule();
    SndRegisterResourceModules();
    for (auto _ : State)
    {
        // The order matters and the || keeps it: the project file, then the "Fix" map, then
        // "Depot_VS". The first failure stops the rest from being tried.
        if (!SndLoadProjectFile("Mgx_online_SoundProject") || !SndLoadMap("Fix") || !SndLoadMap("Depot_VS"))
        {
            State.SkipWithError("the demo project did not load");
            // The explicit break is needed because SkipWithError does not end a ranged loop by
            // itself.
            break;
        }
        SndUnloadProject();
    }
    // Undoes the registrations and the settings made before the loop, since the library may enter
    // this function several times.
    SndUnregisterResourceModules();
    SndSettingsShutdown();
    SndResetProject();
    State.SetBytesProcessed(int64_t(State.iterations()) * FileBytes(Paths));
}
BENCHMARK(BM_ProjectLoad)->UseRealTime();

void BM_ProjectPread(benchmark::State& State)
{
    const std::vector<std::string>& Paths = DemoProjectFiles();
    std::vector<uint8_t> Into(size_t(FileBytes(Paths)));
    for (auto _ : State)
    {
        // At runs on across the files, so they land one behind the other in Into, while Offset
        // starts again at zero for each file.
        size_t At = 0;
        for (const std::string& Path : Paths)
        {
            const int File = open(Path.c_str(), O_RDONLY);
            off_t Offset = 0;
            ssize_t Got = 0;
            // The length is capped by the room left. When the last file has filled the buffer, the
            // next request is for zero bytes, returns 0 and ends the loop just as an end of file
            // does.
            while ((Got = pread(File, Into.data() + At, std::min<size_t>(32768, Into.size() - At), Offset)) > 0)
                At += size_t(Got), Offset += Got;
            close(File);
        }
        benchmark::DoNotOptimize(Into.data());
    }
    State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(Into.size()));
}
BENCHMARK(BM_ProjectPread)->UseRealTime();

const std::vector<std::string>& LookupNames()
{
    static const std::vector<std::string> All = Names(10000);
    return All;
}

void BM_EventNameConverter(benchmark::State& State)
{
    static FEngine Engine;
    CEventNameConverter Converter;
    const auto& All = LookupNames();
    // The converter stores only the key made from the name, with the index as its value; the names
    // themselves stay in LookupNames.
    for (size_t Index = 0; Index < All.size(); ++Index)
        Converter.Insert(SndEventNameKey(All[Index].c_str()), uint32_t(Index));
    size_t At = 0;
    for (auto _ : State)
    {
        // The key is computed inside the timed loop, as the peer map also has to hash its string
        // on each look-up.
        benchmark::DoNotOptimize(Converter.GetEditorIdByKey(SndEventNameKey(All[At].c_str())));
        // 7919 shares no factor with 10,000, so the walk 0, 7919, 5838, 3757 visits all the names
        // before it repeats, and neighbours in the list are not looked up in turn.
        At = (At + 7919) % All.size();
    }
}
BENCHMARK(BM_EventNameConverter);

void BM_EventNameUnorderedMap(benchmark::State& State)
{
    std::unordered_map<std::string, uint32_t> Map;
    const auto& All = LookupNames();
    for (size_t Index = 0; Index < All.size(); ++Index)
        Map.emplace(All[Index], uint32_t(Index));
    size_t At = 0;
    for (auto _ : State)
    {
        // The look-up starts from a C string as the converter's does, so it includes building a
        // temporary std::string.
        benchmark::DoNotOptimize(Map.find(All[At].c_str()));
        At = (At + 7919) % All.size();
    }
}
BENCHMARK(BM_EventNameUnorderedMap);

void BM_NameCrc(benchmark::State& State)
{
    const auto& All = LookupNames();
    size_t At = 0;
    for (auto _ : State)
    {
        // Only a pointer is passed, without a length, whereas zlib's peer below is given the size
        // the std::string already knows.
        benchmark::DoNotOptimize(SndEventNameKey(All[At].c_str()));
        At = (At + 1) % All.size();
    }
}
BENCHMARK(BM_NameCrc);

void BM_NameZlibCrc32(benchmark::State& State)
{
    const auto& All = LookupNames();
    size_t At = 0;
    for (auto _ : State)
    {
        const std::string& Name = All[At];
        benchmark::DoNotOptimize(crc32(0, reinterpret_cast<const Bytef*>(Name.c_str()), uInt(Name.size())));
        At = (At + 1) % All.size();
    }
}
BENCHMARK(BM_NameZlibCrc32);

void BM_RandomContainerChoice(benchmark::State& State)
{
    std::vector<SndRandomEntry> Entries(8);
    // Eight entries at a tenth and a silence weight of a fifth add up to one, apart from the
    // rounding of the divisions. The third field alternates between 0 and 1.
    for (size_t Index = 0; Index < Entries.size(); ++Index)
        Entries[Index] = {nullptr, SndReal(SndRealOne / 10), Index % 2 ? 1u : 0u, 0};
    SndRandomRecord Random;
    Random.SilenceWeight = SndRealOne / 5;
    // The record points into Entries, so the vector must outlive it and must not be resized.
    Random.Entries = Entries.data();
    Random.EntryCount = uint32_t(Entries.size());
    Random.Shuffle = uint32_t(State.range(0));
    for (auto _ : State)
        benchmark::DoNotOptimize(SndRandomChoose(Random));
}
BENCHMARK(BM_RandomContainerChoice)->Arg(0)->Arg(1);

void BM_SequenceStep(benchmark::State& State)
{
    SndSequenceRecord Sequence;
    Sequence.LoopEnabled = 1;
    Sequence.LoopStart = 1;
    Sequence.LoopEnd = 6;
    Sequence.ChildCount = 8;
    // The cursor lives outside the loop, so a step carries on from the one before it instead of
    // timing the first step over and over.
    SndSequenceCursor Cursor;
    for (auto _ : State)
        benchmark::DoNotOptimize(SndSequenceNext(Sequence, Cursor));
}
BENCHMARK(BM_SequenceStep);

// A multi-layer's parameter evaluation per play: 16 layers of a volume,
// a pitch and a pan curve of 8 points each, at varied parameter values.
void BM_MultiLayerEvaluation(benchmark::State& State)
{
    std::vector<SndCurvePoint> Points(8);
    // The points lie at 0, 100 and so on to 700, with heights that cycle through -2, -1 and 0 in
    // units of SndRealOne; point 4 is at 400 with height -1.
    for (int32_t Index = 0; Index < 8; ++Index)
        Points[size_t(Index)] = {Index * 100, (Index % 3) * SndRealOne - 2 * SndRealOne};
    std::vector<SndCurvePoint> PanPoints = {{0, 0}, {700, 127}};
    const SndLayerCurve Curves[3] = {{SndCurveVolume, 0, Points.data(), 8},
                                     {SndCurvePitch, 1, Points.data(), 8},
                                     {SndCurvePan, 2, PanPoints.data(), 2}};
    const SndLayer Layer{nullptr, 4, 0, Curves, 3};
    SndParamValues Values;
    // Bit 4 matches the 4 stored in the layer above, so the two should be changed together.
    Values.Mask = 1u << 4;
    std::mt19937 Random(7);
    std::vector<int32_t> Draws(1024);
    for (int32_t& Draw : Draws)
        Draw = int32_t(Random() % 701);
    size_t At = 0;
    for (auto _ : State)
    {
        for (int32_t Each = 0; Each < 16; ++Each)
        {
            // An iteration uses 16 * 3 = 48 draws. As 1024 is not a multiple of 3, a second pass
            // through the draws hands each one to a different slot.
            Values.Values[0] = Draws[At++ % Draws.size()];
            Values.Values[1] = Draws[At++ % Draws.size()];
            Values.Values[2] = Draws[At++ % Draws.size()];
            // Fresh parameters for each layer keep one layer's result from feeding into the next.
            _SoundParam Params;
            Params.Pitch = SndRealOne;
            if (SndLayerEnabled(Layer, &Values))
                benchmark::DoNotOptimize(SndApplyLayerCurves(Layer, Params, &Values));
            benchmark::DoNotOptimize(Params);
        }
    }
}
BENCHMARK(BM_MultiLayerEvaluation);

} // namespace

BENCHMARK_MAIN();
