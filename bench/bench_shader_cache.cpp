// The render device's draw path and its generated shaders against their
// peers, on the recording backend:
// - 10,000 draws of a frame through the pass handlers (handler, commit,
//   recording device) against a plain loop appending the same command
//   records;
// - the CRC-32/BZIP2 of generated shader text against boost::crc_optimal of
//   the same polynomial and zlib's crc32, per byte;
// - the generation of material pixel shader text against {fmt} format_to
//   writing the same lines;
// - the read of 500 shader cache files at level start against plain fread
//   of the same files.

#include "BenchScratchFolder.h"
#include "Launch/WindowsFileService.h"
#include "BenchRenderDevice.h"
#include "platform/d3d9/Backend.h"
#include "platform/d3d9/CommandLog.h"
#include "platform/win32/TextConvert.h"
#include "render_base/resources/RenderResource.h"
#include "render_d3d9/device/D3DRenderDevice.h"
#include "render_d3d9/shaders/MaterialPixelShaders.h"
#include "render_d3d9/shaders/ShaderBinaryCache.h"

#include <benchmark/benchmark.h>
#include <boost/crc.hpp>
#include <fmt/format.h>
#include <zlib.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>
#include <random>
#include <string>
#include <vector>

namespace
{
using namespace plat::d3d9;

// Sizes the draw list and is also the item count per iteration in both draw benchmarks, so their
// items per second compare directly.
constexpr int32_t DrawsPerFrame = 10000;

// Position-only stream of zeroed vertices, 12 bytes (three floats) each, so FBenchStream(600)
// holds 7,200 bytes. Stride, component list and buffer size must change together if the vertex
// gains a field.
class FBenchStream final : public FVertexStream
{
public:
    // All positions at the origin: the recording backend's rasteriser has
    // nothing to fill, so the frame measures the draw path, not the pixels.
    explicit FBenchStream(int32_t Vertices) : Id(MakeRenderCacheId(RCT_VertexStream)), Data(size_t(Vertices) * 12)
    {
    }
    // The id is made once in the constructor and the revision below stays 1, so the stream
    // presents itself as unchanged for its whole life.
    uint64_t GetCacheId() override { return Id; }
    int32_t GetRevision() override { return 1; }
    int32_t GetStride() override { return 12; }
    int32_t GetByteSize() override { return int32_t(Data.size()); }
    int32_t IsDynamic() override { return 0; }
    int32_t UsesPatches() override { return 0; }
    // Fills one element and returns the count, so the caller must offer room for at least one
    // component.
    int32_t GetComponents(FVertexComponent* Out) override
    {
        Out[0] = {VCT_Float3, VU_Position};
        return 1;
    }
    // Destination must have room for GetByteSize() bytes.
    void CopyData(void* Destination) override { std::memcpy(Destination, Data.data(), Data.size()); }
    uint64_t Id;
    std::vector<uint8_t> Data;
};

// Varied transforms and primitive counts of one frame.
struct FFrameDraws
{
    // The fixed seed makes a given build replay the same transforms and counts in each run, so
    // timings of two runs compare.
    FFrameDraws()
    {
        std::mt19937 Random(57);
        std::uniform_real_distribution<float> Where(-4000.0f, 4000.0f);
        for (int32_t I = 0; I < DrawsPerFrame; ++I)
        {
            FMatrix M = IdentityMatrix;
            // Only the translation row is varied; rotation and scale stay those of the identity.
            M.M[3][0] = Where(Random);
            M.M[3][1] = Where(Random);
            M.M[3][2] = Where(Random);
            World.push_back(M);
            // Random() % 200 gives 0 to 199, so counts run from 1 to 200 and no draw is empty. At
            // three vertices per triangle, 200 triangles use exactly the 600 vertices of the
            // benchmark stream.
            Primitives.push_back(1 + int32_t(Random() % 200));
        }
    }
    std::vector<FMatrix> World;
    std::vector<int32_t> Primitives;
};

// Built on the first call and shared afterwards, so both draw benchmarks replay the same frame.
const FFrameDraws& Draws()
{
    static const FFrameDraws Made;
    return Made;
}

// Records one frame on the device. The caller must set the vertex streams first and clear the
// command log afterwards, because this function does neither.
void DrawFrame(UD3DRenderDevice& D)
{
    FD3DRenderContext& C = D.RenderContext;
    // Shader draws, as the program makes them: the recording backend logs
    // them without rasterising (its software rasteriser is no part of the
    // draw path measured here).
    if (!C.GetVertexShaderCache())
        C.UseGeneratedVertexShaders(true);
    const FFrameDraws& F = Draws();
    // The pass changes at draws 0, 256, 512 and so on, 40 times in 10,000 draws. Draw 0 selects
    // handler 0, draw 256 selects 17 and draw 512 selects 0 again, so a frame starts in handler 0
    // whatever the previous one ended with.
    for (int32_t I = 0; I < DrawsPerFrame; ++I)
    {
        // Handler 0 and its opaque form 17 take turns.
        if ((I & 255) == 0)
            C.SetRenderPass((I & 256) ? 17 : 0);
        // Within a run of 256 draws only the matrix and the primitive count vary; the null
        // material is set again for each draw so that call is part of the measured path.
        C.SetTransform(0, F.World[size_t(I)]);
        C.SetMaterial(nullptr);
        // 599 is the last vertex of a 600-vertex stream, so a smaller FBenchStream needs a smaller
        // value here.
        C.DrawPrimitive(0, 0, F.Primitives[size_t(I)], 0, 599);
    }
}

void BM_DrawThroughHandlers(benchmark::State& State)
{
    UD3DRenderDevice& D = *Bench().Device;
    FBenchStream Stream(600);
    FVertexStream* Streams[] = {&Stream};
    // DrawFrame uses whatever streams the context holds, so this has to come before the loop.
    D.RenderContext.SetVertexStreams(Streams, 1);
    size_t Commands = 0;
    for (auto _ : State)
    {
        DrawFrame(D);
        // The log is emptied after each frame, outside the timing, or it would grow with the
        // iteration count. Its size is read before the clear, which leaves Commands with the count
        // of the last frame.
        State.PauseTiming();
        Commands = GetCommandLog(D.Direct3DDevice).size();
        ClearCommandLog(D.Direct3DDevice);
        State.ResumeTiming();
    }
    State.counters["commands"] = double(Commands);
    State.SetItemsProcessed(State.iterations() * DrawsPerFrame);
}

// The floor: the same number of command records per frame appended by a
// plain loop (a constant and a draw per draw, as the recording log keeps).
void BM_AppendCommandRecords(benchmark::State& State)
{
    UD3DRenderDevice& D = *Bench().Device;
    FBenchStream Stream(600);
    FVertexStream* Streams[] = {&Stream};
    D.RenderContext.SetVertexStreams(Streams, 1);
    // One untimed frame goes through the real draw path to obtain the records that the loop then
    // replays.
    DrawFrame(D);
    // Taken by value, so the records survive the clearing of the device log on the next line.
    const std::vector<FCommand> Frame = GetCommandLog(D.Direct3DDevice);
    ClearCommandLog(D.Direct3DDevice);
    std::vector<FCommand> Log;
    // clear() keeps the capacity, so with this reserve the timed loop appends without allocating.
    Log.reserve(Frame.size());
    for (auto _ : State)
    {
        Log.clear();
        for (const FCommand& C : Frame)
        {
            // Copied member by member and pushed singly, so the loop pays for each record instead
            // of one bulk copy of the vector.
            FCommand Copy;
            Copy.Kind = C.Kind;
            std::memcpy(Copy.Args, C.Args, sizeof(Copy.Args));
            Copy.Object = C.Object;
            Log.push_back(Copy);
        }
        benchmark::DoNotOptimize(Log.data());
        // Together with DoNotOptimize on the buffer, this makes the compiler treat the stored
        // records as read; otherwise it could drop the writes.
        benchmark::ClobberMemory();
    }
    State.counters["commands"] = double(Frame.size());
    State.SetItemsProcessed(State.iterations() * DrawsPerFrame);
}

// --- Shader text -----------------------------------------------------------------

// Shapes of every class, with and without their extra textures.
std::vector<FD3DMaterialShader*> MakeClasses()
{
    // Three variants per shader type, with 2, 4 and 7 slots and 5, 6 and 7 constants. The loop
    // counts from the first type to the last, so it relies on the enumerators between them being
    // contiguous.
    std::vector<FD3DMaterialShader*> Out;
    for (uint8_t Type = MaterialShaderDiffuse; Type <= MaterialShaderEvolved; ++Type)
        for (int32_t Variant = 0; Variant < 3; ++Variant)
        {
            FD3DMaterialShaderKey Key;
            Key.ConstantCount = 5 + Variant;
            Key.SlotSets = Variant == 0   ? std::vector<int32_t>{-1, 0}
                           : Variant == 1 ? std::vector<int32_t>{-1, 0, 0, 1}
                                          : std::vector<int32_t>{-1, 0, 1, 1, 1, 0, 0};
            // Kinds run parallel to SlotSets, so this must follow the choice of the sets. The two
            // projection entries below cover set numbers 0 and 1, the highest used above.
            Key.SlotKinds.assign(Key.SlotSets.size(), 0);
            Key.SetProjected.assign(2, 0);
            // Set for variant 1 alone, since 0 & 1 and 2 & 1 are both 0.
            Key.TwoSided = uint8_t(Variant & 1);
            if (FD3DMaterialShader* Shader = FindOrCreateShaderClass(Type, Key, {uint8_t(Variant), 0, 1, 1, 0, 0, 0, 0},
                                                                     nullptr))
                Out.push_back(Shader);
        }
    // A null result was left out above, so the list can be shorter than three per type.
    return Out;
}

// Generation and MakeFormatLines both walk this one list, in the same order and with the same two
// modes.
const std::vector<FD3DMaterialShader*>& Classes()
{
    static const std::vector<FD3DMaterialShader*> Made = MakeClasses();
    return Made;
}

// The checksum input: each class in deferred and then forward mode, followed by the fixed deferred
// shaders. Built once, so the checksum benchmarks hash identical bytes.
const std::vector<std::string>& Texts()
{
    static const std::vector<std::string> Made = []
    {
        std::vector<std::string> Out;
        for (FD3DMaterialShader* Shader : Classes())
            for (int32_t Mode : {MaterialShaderDeferred, MaterialShaderForward})
                Out.push_back(GenerateMaterialPixelShaderText(*Shader, Mode));
        for (int32_t I = 0; I < GeneratedFixed_Count; ++I)
            Out.push_back(GenerateFixedDeferredShaderText(I));
        return Out;
    }();
    return Made;
}

// In the checksum benchmarks one iteration walks Texts() once, so this sum times the iterations is
// the number of bytes hashed.
int64_t TextBytes()
{
    int64_t Bytes = 0;
    for (const std::string& Text : Texts())
        Bytes += int64_t(Text.size());
    return Bytes;
}

void BM_ShaderTextChecksum(benchmark::State& State)
{
    for (auto _ : State)
        for (const std::string& Text : Texts())
            benchmark::DoNotOptimize(ShaderTextChecksum(Text));
    State.SetBytesProcessed(State.iterations() * TextBytes());
}

void BM_ShaderTextChecksumPortable(benchmark::State& State)
{
    for (auto _ : State)
        for (const std::string& Text : Texts())
            benchmark::DoNotOptimize(ShaderTextChecksumPortable(Text.data(), Text.size()));
    State.SetBytesProcessed(State.iterations() * TextBytes());
}

void BM_BoostCrcOptimal(benchmark::State& State)
{
    for (auto _ : State)
        for (const std::string& Text : Texts())
        {
            // All-ones start value and final XOR with no bit reflection are the parameters of
            // CRC-32/BZIP2. The object accumulates over process_bytes calls, so each text needs a
            // new one.
            boost::crc_optimal<32, 0x04C11DB7, 0xFFFFFFFF, 0xFFFFFFFF, false, false> Crc;
            Crc.process_bytes(Text.data(), Text.size());
            benchmark::DoNotOptimize(Crc.checksum());
        }
    State.SetBytesProcessed(State.iterations() * TextBytes());
}

void BM_ZlibCrc32(benchmark::State& State)
{
    // zlib uses the bit-reflected form of the polynomial, so its values differ from the other
    // checksums and only the speed is comparable. 0 is the start value for a new checksum.
    for (auto _ : State)
        for (const std::string& Text : Texts())
            benchmark::DoNotOptimize(crc32(0L, reinterpret_cast<const Bytef*>(Text.data()), uInt(Text.size())));
    State.SetBytesProcessed(State.iterations() * TextBytes());
}

void BM_GenerateShaderText(benchmark::State& State)
{
    for (auto _ : State)
        for (FD3DMaterialShader* Shader : Classes())
            for (int32_t Mode : {MaterialShaderDeferred, MaterialShaderForward})
                benchmark::DoNotOptimize(GenerateMaterialPixelShaderText(*Shader, Mode));
    State.SetBytesProcessed(State.iterations() * TextBytes());
}

// The peer writes the same lines through fmt::format_to: each generated
// line split into its fixed text and the numbers it carries (register,
// slot and set numbers), formatted back.
struct FFormatLine
{
    // Literal braces are doubled here, because fmt reads a single brace as part of a field.
    std::string Pattern; // the line with each number replaced by {}
    std::vector<int32_t> Numbers;
};

// Returns one list of lines per class and mode. For example, "float4(1.0" becomes the pattern
// "float{}({}.0" with numbers 4 and 1.
std::vector<std::vector<FFormatLine>> MakeFormatLines()
{
    std::vector<std::vector<FFormatLine>> Out;
    for (FD3DMaterialShader* Shader : Classes())
        for (int32_t Mode : {MaterialShaderDeferred, MaterialShaderForward})
        {
            const std::string Text = GenerateMaterialPixelShaderText(*Shader, Mode);
            std::vector<FFormatLine> Lines;
            size_t Start = 0;
            while (Start < Text.size())
            {
                size_t End = Text.find('\n', Start);
                // End lies just past the newline, so the newline stays in the pattern; a last line
                // without one ends at the end of the text.
                End = End == std::string::npos ? Text.size() : End + 1;
                FFormatLine Line;
                for (size_t I = Start; I < End; ++I)
                {
                    // A run of digits becomes a field only after a letter or an opening
                    // parenthesis, and only while the line has fewer than four; other digits stay
                    // literal. The I > Start test keeps the look-back from leaving the line.
                    const char Ch = Text[I];
                    if (Ch == '{' || Ch == '}')
                        Line.Pattern += std::string(2, Ch);
                    else if (Ch >= '0' && Ch <= '9' && I > Start && Line.Numbers.size() < 4 &&
                             (std::isalpha(uint8_t(Text[I - 1])) || Text[I - 1] == '(' || Text[I - 1] == 'c'))
                    {
                        int32_t N = 0;
                        while (I < End && Text[I] >= '0' && Text[I] <= '9')
                            N = N * 10 + (Text[I++] - '0');
                        // The digit loop stops one past the number and the outer loop steps again,
                        // so without this the character after the number would be lost.
                        --I;
                        Line.Pattern += "{}";
                        Line.Numbers.push_back(N);
                    }
                    else
                        Line.Pattern += Ch;
                }
                Lines.push_back(std::move(Line));
                Start = End;
            }
            Out.push_back(std::move(Lines));
        }
    return Out;
}

void BM_FmtFormatToSameLines(benchmark::State& State)
{
    // Static, so the splitting is done once and before the timed loop, even when the library calls
    // this function again with another iteration count.
    static const std::vector<std::vector<FFormatLine>> Shaders = MakeFormatLines();
    for (auto _ : State)
        for (const std::vector<FFormatLine>& Lines : Shaders)
        {
            std::string Text;
            Text.reserve(8192);
            // The iterator returned by format_to can be ignored, because a back inserter only
            // refers to Text and stays valid as the string grows.
            auto Out = std::back_inserter(Text);
            for (const FFormatLine& Line : Lines)
            {
                const std::vector<int32_t>& N = Line.Numbers;
                // The patterns exist only at run time, so they must bypass fmt's compile-time
                // check; parsing them is therefore part of the measured cost.
                const auto Pattern = fmt::runtime(Line.Pattern);
                // The argument count is fixed at compile time, hence one call per count. The
                // default case means exactly four, the cap in MakeFormatLines; raising that cap
                // needs more cases here.
                switch (N.size())
                {
                case 0: fmt::format_to(Out, Pattern); break;
                case 1: fmt::format_to(Out, Pattern, N[0]); break;
                case 2: fmt::format_to(Out, Pattern, N[0], N[1]); break;
                case 3: fmt::format_to(Out, Pattern, N[0], N[1], N[2]); break;
                default: fmt::format_to(Out, Pattern, N[0], N[1], N[2], N[3]); break;
                }
            }
            benchmark::DoNotOptimize(Text);
        }
    State.SetBytesProcessed(State.iterations() * TextBytes());
}

// --- Cache files ---------------------------------------------------------------------

constexpr int32_t CacheFiles = 500;

struct FCacheFiles
{
    FCacheFiles() : Folder("bench_shader_cache")
    {
        // The writes below pass only a file name, so the file service and the root folder must be
        // in place first.
        GFileService = &GWindowsFileService;
        GShaderCacheRoot = FString(plat::FromUtf8(Folder.Path("ShaderCache")).c_str());
        std::mt19937 Random(500);
        for (int32_t I = 0; I < CacheFiles; ++I)
        {
            // Sizes of real shaders: 300 bytes to 6 KB of code.
            std::vector<DWORD> Code(75 + Random() % 1500);
            // With 75 to 1,574 words, a file carries 300 to 6,296 bytes of code. The contents are
            // random bits, which is enough as the benchmarks only load them.
            for (DWORD& Word : Code)
                Word = DWORD(Random());
            // The first two arguments repeat every 22 files; the random 32-bit number is what
            // tells the names apart.
            const FString Name = PixelShaderFileName(I % 11, I & 1, uint32_t(Random()));
            if (!WriteShaderBinary(Name, PixelShaderBinaryVersion, Code))
                std::abort();
            Names.push_back(Name);
            // The same file as a UTF-8 path for fopen, with backslashes turned into forward
            // slashes.
            std::string Path = plat::ToUtf8(*GShaderCacheRoot) + "/" + plat::ToUtf8(*Name);
            for (char& Ch : Path)
                if (Ch == '\\')
                    Ch = '/';
            Paths.push_back(Path);
        }
    }
    // Declared first because the constructor body builds its paths from it.
    FBenchScratchFolder Folder;
    std::vector<FString> Names;
    std::vector<std::string> Paths;
};

FCacheFiles& Files()
{
    // Allocated and not deleted, so no destructor runs for it at exit.
    static FCacheFiles* Made = new FCacheFiles();
    return *Made;
}

void BM_ReadShaderBinary500(benchmark::State& State)
{
    // Creates and writes the files before the loop on first use, which keeps the writing out of
    // the timing.
    FCacheFiles& F = Files();
    std::vector<DWORD> Code;
    for (auto _ : State)
        for (const FString& Name : F.Names)
        {
            if (!ReadShaderBinary(Name, PixelShaderBinaryVersion, Code))
                State.SkipWithError("a cache file was not read");
            benchmark::DoNotOptimize(Code.data());
        }
}

void BM_FreadSameFiles500(benchmark::State& State)
{
    FCacheFiles& F = Files();
    std::vector<uint8_t> Bytes;
    std::vector<DWORD> Code;
    for (auto _ : State)
        for (const std::string& Path : F.Paths)
        {
            std::FILE* File = std::fopen(Path.c_str(), "rb");
            if (!File)
            {
                State.SkipWithError("a file was not opened");
                // Leaves the path loop, because the calls below need an open file.
                break;
            }
            // The position at the end gives the size; without the seek back, the read would start
            // there and return nothing.
            std::fseek(File, 0, SEEK_END);
            const long Size = std::ftell(File);
            std::fseek(File, 0, SEEK_SET);
            Bytes.resize(size_t(Size));
            if (std::fread(Bytes.data(), 1, Bytes.size(), File) != Bytes.size())
                State.SkipWithError("short read");
            std::fclose(File);
            // One leading byte precedes the 32-bit words: 301 bytes give 75 words. The size must
            // be at least 1 or the subtraction wraps, which holds here as each file carries at
            // least 75 words.
            Code.resize((Bytes.size() - 1) / 4);
            // Copied rather than read in place, because the words start at an odd offset.
            std::memcpy(Code.data(), Bytes.data() + 1, Code.size() * 4);
            benchmark::DoNotOptimize(Code.data());
        }
}
} // namespace

BENCHMARK(BM_DrawThroughHandlers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppendCommandRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShaderTextChecksum);
BENCHMARK(BM_ShaderTextChecksumPortable);
BENCHMARK(BM_BoostCrcOptimal);
BENCHMARK(BM_ZlibCrc32);
BENCHMARK(BM_GenerateShaderText);
BENCHMARK(BM_FmtFormatToSameLines);
// One iteration reads the whole set, so the time shown is for 500 files, not for one.
BENCHMARK(BM_ReadShaderBinary500)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FreadSameFiles500)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
