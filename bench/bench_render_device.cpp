// The render device's hot paths against their floors, on the recording
// backend: the commit cache per draw against a memcmp of its two blocks,
// the resource lookup against absl::flat_hash_map on the same keys, and
// uploads into locked memory against memcpy of the same bytes.

#include "BenchRenderDevice.h"
#include "platform/d3d9/Backend.h"
#include "platform/d3d9/CommandLog.h"
#include "render_base/resources/RenderResource.h"
#include "render_d3d9/device/D3DRenderDevice.h"

#include <absl/container/flat_hash_map.h>
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <new>
#include <random>
#include <vector>

namespace
{
using namespace plat::d3d9;

// A vertex source held in system memory whose id, revision and bytes stay the same for its whole
// life. It declares one float3 position, 12 bytes, while the benchmarks give it a stride of 32, so
// the other 20 bytes of each vertex are copied but not described.
class FBenchStream final : public FVertexStream
{
public:
    FBenchStream(uint64_t InId, int32_t InStride, int32_t InBytes) : Id(InId), Stride(InStride), Data(size_t(InBytes))
    {
        // 131 is odd, so the pattern runs through all 256 byte values before it repeats: 7, 138,
        // then 269 wrapped to 13.
        for (size_t I = 0; I < Data.size(); ++I)
            Data[I] = uint8_t(I * 131 + 7);
    }
    uint64_t GetCacheId() override { return Id; }
    int32_t GetRevision() override { return 1; }
    int32_t GetStride() override { return Stride; }
    int32_t GetByteSize() override { return int32_t(Data.size()); }
    int32_t IsDynamic() override { return 0; }
    int32_t UsesPatches() override { return 0; }
    int32_t GetComponents(FVertexComponent* Out) override
    {
        // Writes a single entry and returns how many were written; Out must have room for it.
        Out[0] = {VCT_Float3, VU_Position};
        return 1;
    }
    // Destination must have room for GetByteSize() bytes.
    void CopyData(void* Destination) override { std::memcpy(Destination, Data.data(), Data.size()); }
    uint64_t Id;
    int32_t Stride;
    std::vector<uint8_t> Data;
};

// A square texture of one mip at 4 bytes a texel. Its content stays the same; a new version is
// signalled by raising the public Revision.
class FBenchTexture final : public FTexture
{
public:
    // The sizes are widened before multiplying. An InSize of 64 gives 16384 bytes, 256 gives
    // 262144.
    FBenchTexture(int32_t InSize) : Size(InSize), Texels(size_t(InSize) * size_t(InSize) * 4)
    {
        for (size_t I = 0; I < Texels.size(); ++I)
            Texels[I] = uint8_t(I * 17 + 3);
    }
    // Every instance reports this same id, so BM_MipUpload deletes its record at the end of a run
    // before the next run makes another under it.
    uint64_t GetCacheId() override { return 0x1234E0; }
    int32_t GetRevision() override { return Revision; }
    FTextureResource* GetBaseTexture() override { return this; }
    FTextureResource* GetCubemapInterface() override { return nullptr; }
    FTexture* GetTextureInterface() override { return this; }
    FFrameTexture* GetFrameTextureInterface() override { return nullptr; }
    FTextureResource* GetCompositeTextureInterface() override { return nullptr; }
    FRenderTarget* GetRenderTargetInterface() override { return nullptr; }
    int32_t GetWidth() override { return Size; }
    int32_t GetHeight() override { return Size; }
    int32_t GetFirstMip() override { return 0; }
    int32_t GetNumMips() override { return 1; }
    int32_t GetFormat() override { return 5; }
    void* GetRawTextureData(int32_t) override { return Texels.data(); }
    // As the engine's textures write a level: one copy when the rows meet.
    void GetTextureData(int32_t, void* Destination, int32_t Pitch, int32_t, int32_t) override
    {
        // Pitch is the distance in bytes between row starts in the destination. With Size 64 a row
        // is 256 bytes, so a pitch of 256 means no padding and the level goes over as one block of
        // 16384.
        if (Pitch == Size * 4)
        {
            std::memcpy(Destination, Texels.data(), Texels.size());
            return;
        }
        // With padding, the rows are placed one by one and the padding is left untouched. For Size
        // 64 and Pitch 512, row 2 is read at offset 512 and written at 1024.
        for (int32_t Y = 0; Y < Size; ++Y)
            std::memcpy(static_cast<uint8_t*>(Destination) + size_t(Y) * size_t(Pitch),
                        Texels.data() + size_t(Y) * size_t(Size) * 4, size_t(Size) * 4);
    }
    // Nothing to release: Texels lives as long as the object.
    void UnloadRawTextureData(int32_t) override {}
    int32_t Size;
    int32_t Revision = 1;
    std::vector<uint8_t> Texels;
};

void BM_CommitNoChange(benchmark::State& State)
{
    FD3DStateCache& Cache = Bench().Device->StateCache;
    // Commits whatever was still pending before the timing starts, so the loop measures a commit
    // with nothing new to apply.
    Cache.Commit();
    for (auto _ : State)
    {
        Cache.Commit();
        // Makes the compiler assume memory has changed, so each pass has to read the state again.
        benchmark::ClobberMemory();
    }
}

void BM_MemcmpBlocks(benchmark::State& State)
{
    FD3DStateCache& Cache = Bench().Device->StateCache;
    for (auto _ : State)
    {
        benchmark::DoNotOptimize(std::memcmp(&Cache.Pending, &Cache.Committed, sizeof(FD3DStateBlock)));
        benchmark::ClobberMemory();
    }
}

// Flips between two states that differ in blend, cull mode and texture, so each commit finds all
// three changed since the one before: 1, 2, Textures[1], then 0, 3, Textures[0].
void BM_CommitThreeChanges(benchmark::State& State)
{
    UD3DRenderDevice& D = *Bench().Device;
    FD3DStateCache& Cache = D.StateCache;
    IDirect3DBaseTexture9* Textures[2] = {D.Targets.Textures[D3DTarget_Glow], D.Targets.Textures[D3DTarget_GlowTemp]};
    Cache.Pending.StageCount = 1;
    int32_t Flip = 0;
    for (auto _ : State)
    {
        Flip ^= 1;
        Cache.Pending.AlphaBlend = Flip;
        Cache.Pending.CullMode = Flip ? 2 : 3;
        Cache.Pending.Textures[0] = Textures[Flip];
        Cache.Commit();
        // The recording backend keeps a log of every call: emptied outside the timing.
        if ((Flip & 1) == 0 && State.iterations() % 4096 == 0)
        {
            State.PauseTiming();
            ClearCommandLog(D.Direct3DDevice);
            State.ResumeTiming();
        }
    }
}

// The fixed seed gives the same ids on every run.
std::vector<uint64_t> MakeIds(size_t Count)
{
    // Ids as the engine draws them: a running counter times 256 plus the
    // type byte, from a varied start.
    std::vector<uint64_t> Ids;
    std::mt19937_64 Random(7);
    uint64_t Counter = 1000;
    for (size_t I = 0; I < Count; ++I)
    {
        // The step is 1 to 3, never 0, so the ids rise without duplicates. A counter of 1002
        // becomes 1002 * 256 + 225 = 256737.
        Counter += 1 + Random() % 3;
        Ids.push_back(Counter * 256 + 0xE1);
    }
    return Ids;
}

// The one set of keys and probes that both lookup benchmarks use, so their times differ by the
// container and not by the data.
struct FLookupSet
{
    FLookupSet()
    {
        UD3DRenderDevice& D = *Bench().Device;
        Ids = MakeIds(20000);
        for (uint64_t Id : Ids)
        {
            Records.push_back(new FD3DVertexStream(&D, Id));
            Map[Id] = Records.back();
        }
        // Probes are drawn from Ids, so the benchmarks measure hits only. Their count is a power
        // of two, which lets the loops wrap the index with a mask.
        std::mt19937 Random(11);
        for (int I = 0; I < 4096; ++I)
            Probes.push_back(Ids[Random() % Ids.size()]);
        // Read after the last record is made, so that the figures cover the full set.
        D.Resources.ChainStats(LongestChain, Total);
    }
    std::vector<uint64_t> Ids;
    std::vector<uint64_t> Probes;
    std::vector<FD3DResourceRecord*> Records;
    absl::flat_hash_map<uint64_t, FD3DResourceRecord*> Map;
    int32_t LongestChain = 0, Total = 0;
};

// Built by whichever lookup benchmark runs first, before its timed loop, and kept until the
// process ends; no destructor runs for it.
FLookupSet& Lookups()
{
    static FLookupSet* Made = new FLookupSet();
    return *Made;
}

void BM_FindResourceRecord(benchmark::State& State)
{
    FLookupSet& L = Lookups();
    FD3DRenderContext& C = Bench().Device->RenderContext;
    size_t I = 0;
    for (auto _ : State)
    {
        // The mask wraps the index: 4095 is followed by 4096 & 4095 = 0.
        benchmark::DoNotOptimize(C.FindResourceRecord(L.Probes[I++ & 4095]));
    }
    State.counters["longest_chain"] = L.LongestChain;
    // Divided by the number of buckets, so empty buckets count towards the mean too.
    State.counters["mean_chain"] = double(L.Total) / D3DResourceBuckets;
}

void BM_FlatHashMapFind(benchmark::State& State)
{
    FLookupSet& L = Lookups();
    size_t I = 0;
    for (auto _ : State)
    {
        benchmark::DoNotOptimize(L.Map.find(L.Probes[I++ & 4095]));
    }
}

void BM_AddVertices(benchmark::State& State)
{
    UD3DRenderDevice& D = *Bench().Device;
    FBenchStream Stream(0, 32, int32_t(State.range(0)));
    FD3DDynamicVertexStream* Dynamic = new FD3DDynamicVertexStream(&D, 0x20000);
    // No Unmap between appends, unlike BM_AddVerticesDrawnEach; the gap between the two is the
    // price of unmapping after each append.
    for (auto _ : State)
        benchmark::DoNotOptimize(Dynamic->AddVertices(&Stream));
    State.SetBytesProcessed(int64_t(State.iterations()) * State.range(0));
    delete Dynamic;
}

// Each append followed by the commit of a draw, which unlocks the buffer:
// the pattern of a frame that draws every transient stream on its own.
void BM_AddVerticesDrawnEach(benchmark::State& State)
{
    UD3DRenderDevice& D = *Bench().Device;
    FBenchStream Stream(0, 32, int32_t(State.range(0)));
    FD3DDynamicVertexStream* Dynamic = new FD3DDynamicVertexStream(&D, 0x20000);
    for (auto _ : State)
    {
        benchmark::DoNotOptimize(Dynamic->AddVertices(&Stream));
        Dynamic->Unmap();
    }
    State.SetBytesProcessed(int64_t(State.iterations()) * State.range(0));
    delete Dynamic;
}

// Copies into a plain buffer of the same 0x20000 bytes that the dynamic streams are given.
void BM_MemcpyVertices(benchmark::State& State)
{
    FBenchStream Stream(0, 32, int32_t(State.range(0)));
    std::vector<uint8_t> Target(0x20000);
    size_t Position = 0;
    for (auto _ : State)
    {
        // Starts over when the next copy would pass the end. At 12288 bytes ten copies reach
        // 122880, and an eleventh would need 135168 of the 131072, so it goes to 0.
        if (Position + Stream.Data.size() > Target.size())
            Position = 0;
        std::memcpy(Target.data() + Position, Stream.Data.data(), Stream.Data.size());
        Position += Stream.Data.size();
        benchmark::ClobberMemory();
    }
    State.SetBytesProcessed(int64_t(State.iterations()) * State.range(0));
}

void BM_MipUpload(benchmark::State& State)
{
    UD3DRenderDevice& D = *Bench().Device;
    FBenchTexture Texture(int32_t(State.range(0)));
    FD3DTexture* Record = new FD3DTexture(&D, Texture.GetCacheId());
    for (auto _ : State)
    {
        // Raised before each call so that Cache is offered a revision it has not seen from this
        // texture.
        ++Texture.Revision;
        Record->Cache(&Texture);
    }
    State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(Texture.Texels.size()));
    delete Record;
}

void BM_MemcpyMip(benchmark::State& State)
{
    FBenchTexture Texture(int32_t(State.range(0)));
    std::vector<uint8_t> Target(Texture.Texels.size());
    for (auto _ : State)
    {
        std::memcpy(Target.data(), Texture.Texels.data(), Target.size());
        benchmark::ClobberMemory();
    }
    State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(Texture.Texels.size()));
}
} // namespace

// Google Benchmark by default runs these in the order registered, so in a full run BM_MemcmpBlocks
// follows a benchmark that ended on a Commit.
BENCHMARK(BM_CommitNoChange);
BENCHMARK(BM_MemcmpBlocks);
BENCHMARK(BM_CommitThreeChanges);
BENCHMARK(BM_FindResourceRecord);
BENCHMARK(BM_FlatHashMapFind);
// The argument is the bytes per append and should be a multiple of the stride of 32: 960 is 30
// vertices, 12288 is 384.
BENCHMARK(BM_AddVertices)->Arg(960)->Arg(12288);
BENCHMARK(BM_AddVerticesDrawnEach)->Arg(960)->Arg(12288);
BENCHMARK(BM_MemcpyVertices)->Arg(960)->Arg(12288);
// Here the argument is the edge in texels, not bytes.
BENCHMARK(BM_MipUpload)->Arg(64)->Arg(256);
BENCHMARK(BM_MemcpyMip)->Arg(64)->Arg(256);

BENCHMARK_MAIN();
