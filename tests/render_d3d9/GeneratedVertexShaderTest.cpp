// The generated vertex shaders: keys of passes over vertex layouts, the
// text of each key, that every text compiles, and the cache that a second
// device fills from the files the first one wrote.

#include "D3DDeviceFixture.h"
#include "ShaderCacheFolder.h"

#include "core/FileService.h"
#include "render_d3d9/shaders/GeneratedVertexShaders.h"
#include "render_d3d9/shaders/LightBeamShaders.h"
#include "render_d3d9/shaders/ShaderBinaryCache.h"

#include <filesystem>
#include <memory>
#include <optional>

using namespace d3d9test;

namespace
{
// Marks the listed elements as present and leaves the rest 0. The indices are not range-checked,
// so a case may only list slots the presence array has.
FD3DVertexLayoutPresence Layout(std::initializer_list<int> Present)
{
    FD3DVertexLayoutPresence L{};
    for (int Index : Present)
        L[size_t(Index)] = 1;
    return L;
}

// Builds a pass by hand, without a material: the entries become its texture coordinate stages in
// list order, and the five needs are copied one to one into Options. As the cases below show,
// Needs[3] asks for the diffuse colour (bit 0 of key word C), Needs[0] sets 8 there and Needs[4]
// sets 0x10. The number of entries is not checked against the room in TexCoords.
FD3DPassState PassWith(std::initializer_list<FD3DTexCoordEntry> Entries, std::array<int32_t, 5> Needs = {})
{
    FD3DPassState Pass;
    for (const FD3DTexCoordEntry& Entry : Entries)
        Pass.TexCoords[Pass.TexCoordCount++] = Entry;
    for (int32_t I = 0; I < 5; ++I)
        Pass.Options[I] = Needs[size_t(I)];
    return Pass;
}

// Components may carry D3DTexCoord_Projected added to the count, as in 2 + D3DTexCoord_Projected.
// Source is either a texture set number or one of the D3DTexSource values.
FD3DTexCoordEntry Entry(int32_t Source, int32_t Components, bool Matrix = false)
{
    FD3DTexCoordEntry E;
    E.Source = Source;
    E.Components = Components;
    E.HasMatrix = Matrix ? 1 : 0;
    return E;
}

// An exact substring search, so the expected parts depend on the generator's spacing and line
// breaks as well as on its names.
bool Has(const std::string& Text, const char* Part)
{
    return Text.find(Part) != std::string::npos;
}
} // namespace

// Each case builds a key from a pass, a vertex layout and the draw's switches, then compares its
// three words one by one, so that a failure names the case and the word that differs.
TEST(D3DVertexShaderKeys, KeysOfPassesOverLayouts)
{
    // Slot 4 is left out, and so is texture set 4, which one of the cases asks for in order to be
    // refused.
    const FD3DVertexLayoutPresence Full = Layout({0, 1, 2, 3, 5, 6});
    struct FCase
    {
        const char* Name;
        FD3DPassState Pass;
        FD3DVertexLayoutPresence L;
        int32_t UseDefault, Fog;
        bool Paraboloid;
        bool Made;
        // Compared only when Made is true; a refused case leaves it empty. In word A, bit 27
        // stands for the default lighting of the diffuse colour, 28 for the normal, 29 for the
        // tangent, 30 for the paraboloid and 31 for fog. The paraboloid case asks for fog and
        // diffuse too, yet bit 31 stays clear and C keeps only 8.
        FD3DVertexShaderKey Want;
    };
    // The low three bits of A hold the number of outputs less one, the bits from 3 a matrix flag
    // per output, and the bits from 11 two bits per output with its components less one. B holds
    // four bits per output for the source, 8 being the camera-space position. Two stages, set 0
    // with two components and the camera position with three, give A = 1 + 0x800 + 0x4000 = 0x4801
    // and B = 0x80. A projected pair counts as three components, and a pass without stages still
    // gets one output.
    const FCase Cases[] = {
        {"no stages", PassWith({}), Full, 0, 0, false, true, {0x800, 8, 0}},
        {"projected two components", PassWith({Entry(0, 2 + D3DTexCoord_Projected)}), Full, 0, 0, false, true,
         {2u << 11, 0, 0}},
        {"four projected stay four", PassWith({Entry(1, 4 + D3DTexCoord_Projected, true)}), Full, 0, 0, false, true,
         {(3u << 11) | 8u, 1, 0}},
        {"second stage from the camera", PassWith({Entry(0, 2), Entry(D3DTexSource_CameraPosition, 3)}), Full, 0, 0,
         false, true, {1u | (1u << 11) | (2u << 13), 0x80, 0}},
        {"a set the layout lacks", PassWith({Entry(4, 2)}), Full, 0, 0, false, false, {}},
        {"an unknown source", PassWith({Entry(0x40000, 2)}), Full, 0, 0, false, false, {}},
        {"reflection asks for the normal", PassWith({Entry(D3DTexSource_CameraReflection, 3)}), Full, 0, 0, false,
         true, {0x10000000u | (2u << 11), 10, 0}},
        {"diffuse with the default lighting", PassWith({}, {0, 0, 0, 1, 0}), Full, 1, 0, false, true,
         {0x08000800u, 8, 1}},
        {"diffuse without it", PassWith({}, {0, 0, 0, 1, 0}), Full, 0, 0, false, true, {0x800, 8, 1}},
        {"normals and tangents, fog", PassWith({}, {1, 1, 1, 0, 1}), Full, 0, 1, false, true,
         {0xB0000800u, 8, 2 | 6 | 8 | 0x10}},
        {"tangent the layout lacks", PassWith({}, {0, 1, 1, 0, 0}), Layout({0, 1}), 0, 0, false, true,
         {0x10000800u, 8, 6}},
        {"paraboloid", PassWith({}, {1, 1, 0, 1, 0}), Full, 1, 1, true, true, {0x58000800u, 8, 8}},
    };
    for (const FCase& Case : Cases)
    {
        FD3DVertexShaderKey Key;
        EXPECT_EQ(BuildVertexShaderKey(Case.Pass, Case.L, Case.UseDefault, Case.Fog, Case.Paraboloid, Key), Case.Made)
            << Case.Name;
        if (Case.Made)
        {
            EXPECT_EQ(Key.A, Case.Want.A) << Case.Name;
            EXPECT_EQ(Key.B, Case.Want.B) << Case.Name;
            EXPECT_EQ(Key.C, Case.Want.C) << Case.Name;
        }
    }
}

// Writes the keys out by hand instead of building them from passes, so the generator is tested
// apart from BuildVertexShaderKey.
TEST(D3DVertexShaderKeys, TheTextOfAKeyAndThatEveryTextCompiles)
{
    const std::string None = GenerateVertexShaderText({0x800, 8, 0});
    EXPECT_TRUE(Has(None, "float2 TexCoord0: TEXCOORD0;"));
    EXPECT_TRUE(Has(None, "Out.TexCoord0 = CameraSpacePosition.xy;"));
    EXPECT_TRUE(Has(None, "CameraSpacePosition = mul(inVertex.Position, matWorldToCamera);"));
    EXPECT_TRUE(Has(None, "float4 FogParams : register(c49);"));

    const std::string Projected = GenerateVertexShaderText({2u << 11, 0, 0});
    EXPECT_TRUE(Has(Projected, "float3 TexCoord0: TEXCOORD0;"));
    EXPECT_TRUE(Has(Projected, "Out.TexCoord0 = inVertex.TexCoord0.xyz;"));
    EXPECT_TRUE(Has(Projected, "float4 TexCoord0: TEXCOORD0;\n};")) << "only the set that is read is an input";

    // Output 1 from set 3 through the matrix of output 1.
    const std::string Matrix = GenerateVertexShaderText({1u | (1u << 4) | (1u << 11) | (3u << 13), 0x30, 0});
    EXPECT_TRUE(Has(Matrix, "Out.TexCoord1 = mul(inVertex.TexCoord3, matTexCoordsTransform1)"));

    // Bit 31 without bit 28: the camera-space normal output is still declared, but with no normal
    // to transform its xyz is written as zero.
    const std::string Fog = GenerateVertexShaderText({0x80000800u, 8, 0});
    EXPECT_TRUE(Has(Fog, "float4 VNormalInCameraSpace: TEXCOORD5;\n"));
    EXPECT_FALSE(Has(Fog, "VNormalInWorldSpace"));
    EXPECT_TRUE(Has(Fog, "Out.VNormalInCameraSpace.xyz = float3(0,0,0);"));

    // The paraboloid parameters sit in c48, and the fog constants are not declared at all.
    const std::string Paraboloid = GenerateVertexShaderText({0x58000800u, 8, 8});
    EXPECT_FALSE(Has(Paraboloid, "FogParams"));
    EXPECT_FALSE(Has(Paraboloid, "Edge_AA"));
    EXPECT_FALSE(Has(Paraboloid, "Out.Diffuse"));
    EXPECT_TRUE(Has(Paraboloid, "regParaboloidParams : register(c48)"));

    // Spread over the flags and source codes. The last key has six outputs of two components each,
    // since its low bits hold 5, and B = 0xA98210 read from the lowest digit gives them the
    // sources 0, 1, 2, 8, 9 and 10.
    const FD3DVertexShaderKey Keys[] = {
        {0x800, 8, 0},
        {2u << 11, 0, 0},
        {(3u << 11) | 8u, 1, 0},
        {1u | (1u << 11) | (2u << 13), 0x80, 0},
        {1u | (1u << 4) | (1u << 11) | (3u << 13), 0x30, 0},
        {0x10000000u | (2u << 11), 10, 2},
        {0x10000000u | (1u << 11), 9, 0},
        {0x08000800u, 8, 1},
        {0x800, 8, 1},
        {0xB0000800u, 8, 2 | 6 | 8 | 0x10},
        {0x10000800u, 8, 6},
        {0x80000800u, 8, 0x10},
        {0x58000800u, 8, 8},
        {0x40000000u | (2u << 11), 10, 0x18},
        {5u | (1u << 11) | (1u << 13) | (1u << 15) | (1u << 17) | (1u << 19) | (1u << 21), 0xA98210, 0x1F},
    };
    for (const FD3DVertexShaderKey& Key : Keys)
    {
        // The text goes into the failure message with the key in hex, since an empty compile
        // result alone does not tell which line was wrong.
        const std::string Text = GenerateVertexShaderText(Key);
        EXPECT_FALSE(CompileShaderText(0, "vs_3_0", Text, "vs_main").empty())
            << std::hex << Key.A << " " << Key.B << " " << Key.C << "\n"
            << Text;
    }
}

// Gives each test its own shader cache folder, so that the counts of compiled shaders do not
// depend on files another test wrote.
class D3DVertexShaderCacheTest : public D3DDeviceTest
{
protected:
    // The folder is set up after the base fixture and taken down before it, which is why it is
    // held in an optional and not built with the class.
    void SetUp() override
    {
        D3DDeviceTest::SetUp();
        CacheFolder.emplace("mg_vs_cache_");
    }
    void TearDown() override
    {
        CacheFolder.reset();
        D3DDeviceTest::TearDown();
    }
    std::optional<FShaderCacheFolder> CacheFolder;
};

TEST_F(D3DVertexShaderCacheTest, AFirstCacheCompilesASecondReadsTheFiles)
{
    UD3DRenderDevice& D = Open(64, 48);
    const FD3DVertexShaderKey Keys[] = {{0x800, 8, 0}, {0x800, 8, 1}, {2u << 11, 0, 0}};
    // The counter is global and is read after the device is open, so only what the caches below
    // compile is counted.
    const int32_t CompiledBefore = GShaderCacheStats.Compiled;
    {
        // The inner scope destroys the first cache before the second is made, leaving the files as
        // the only link between them.
        FD3DVertexShaderCache Cache(&D.Direct3DDevice);
        for (const FD3DVertexShaderKey& Key : Keys)
        {
            IDirect3DVertexShader9* Shader = Cache.FindOrCreate(Key);
            ASSERT_NE(Shader, nullptr);
            EXPECT_EQ(Cache.FindOrCreate(Key), Shader) << "one shader per key";
        }
        EXPECT_EQ(Cache.Count(), 3) << "keys that differ only in word C are two shaders";
        EXPECT_EQ(GShaderCacheStats.Compiled, CompiledBefore + 3);
        // The file name is the key in eight-digit hex words in the order B, A, C: this one is
        // {0x800, 8, 1}.
        EXPECT_TRUE(std::filesystem::exists(CacheFolder->Root() / "vsb" / "00000008_00000800_00000001.vsb"));
        EXPECT_EQ(FD3DVertexShaderCache::Bucket({0x01020304, 0, 0}), 0x04);
    }
    FD3DVertexShaderCache Second(&D.Direct3DDevice);
    for (const FD3DVertexShaderKey& Key : Keys)
        EXPECT_NE(Second.FindOrCreate(Key), nullptr);
    EXPECT_EQ(GShaderCacheStats.Compiled, CompiledBefore + 3) << "the second cache compiles nothing";
}

TEST_F(D3DVertexShaderCacheTest, TheLastShaderFoundGoesWithAClear)
{
    UD3DRenderDevice& D = Open(64, 48);
    FD3DVertexShaderCache Cache(&D.Direct3DDevice);
    const FD3DVertexShaderKey First{0x800, 8, 0}, Second{0x800, 8, 1};
    IDirect3DVertexShader9* A = Cache.FindOrCreate(First);
    IDirect3DVertexShader9* B = Cache.FindOrCreate(Second);
    ASSERT_NE(A, nullptr);
    ASSERT_NE(B, nullptr);
    // Alternating keys: each find answers its own key, not the last one found.
    for (int32_t I = 0; I < 3; ++I)
    {
        // Asking twice covers both a repeated find and, with the next line, a change of key.
        EXPECT_EQ(Cache.Find(First), A);
        EXPECT_EQ(Cache.Find(First), A);
        EXPECT_EQ(Cache.Find(Second), B);
    }
    // Find only looks up. A key nobody created gives null and compiles nothing.
    EXPECT_EQ(Cache.Find({0x800, 8, 2}), nullptr);
    Cache.Clear();
    // Second was the last key found before the clear, so it is asked first: a remembered last
    // result would show up here. A and B must not be used from here on.
    EXPECT_EQ(Cache.Find(Second), nullptr) << "a cleared cache keeps no released shader";
    EXPECT_EQ(Cache.Find(First), nullptr);
}

// Draws through the render context and reads the shaders that reached the device from the state
// cache's committed values.
TEST_F(D3DVertexShaderCacheTest, PassesDrawWithTheGeneratedShaderOfTheirKey)
{
    UD3DRenderDevice& D = Open(64, 48);
    ASSERT_NE(D.BeginFrame(&Viewport, 0, nullptr), nullptr);
    FD3DRenderContext& C = D.RenderContext;
    FTestStream Stream(3);
    FVertexStream* Streams[] = {&Stream};
    C.SetVertexStreams(Streams, 1);
    // Slot 3 given a handler of the generic filler (its own draws heat).
    C.ReplacePassHandler(3, std::make_unique<FD3DPassHandler>());
    C.SetRenderPass(3);
    C.SetMaterial(nullptr);
    C.UseGeneratedVertexShaders(true);
    C.DrawPrimitive(0, 0, 1, 0, 2);
    ASSERT_NE(C.GetVertexShaderCache(), nullptr);
    // Find does not create, so a result here means the draw itself built the key and made the
    // shader.
    IDirect3DVertexShader9* Generated = C.GetVertexShaderCache()->Find({0x800, 8, 0});
    ASSERT_NE(Generated, nullptr) << "a pass without stages: key 0x800, 8, 0";
    EXPECT_EQ(D.StateCache.Committed.VertexShader, Generated);

    // A stage reading a texture set the stream lacks: the fallback shaders.
    C.Passes[0].TexCoordCount = 1;
    C.Passes[0].TexCoords[0].Source = 2;
    C.DrawPrimitive(0, 0, 1, 0, 2);
    EXPECT_EQ(D.StateCache.Committed.VertexShader, D.Targets.Shaders.Vertex[D3DVS_Invalid]);
    EXPECT_EQ(D.StateCache.Committed.PixelShader, D.Targets.Shaders.Pixel[D3DPS_BlankPixelShader]);
    D.EndFrame(&Viewport);
    // Switching the generated shaders off also drops the context's cache, so Generated must not be
    // used after this.
    C.UseGeneratedVertexShaders(false);
    EXPECT_EQ(C.GetVertexShaderCache(), nullptr);
}
