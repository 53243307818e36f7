// The fixed shader set: every source compiles, the constant tables carry the
// registers the passes set, and a mode set creates exactly the fields whose
// conditions hold, with the variant the adapter calls for.

#include "D3DDeviceFixture.h"

#include "platform/d3dx9/D3DX9.h"
#include "render_d3d9/shaders/FixedShaders.h"
#include "render_d3d9/shaders/LightBeamShaders.h"

#include <cstring>

namespace d3d9test
{
namespace
{
// The first source of a field (of any condition) with these macros.
size_t FindSource(bool Pixel, int32_t Slot, const char* Defines = nullptr)
{
    // A null Defines accepts any macros, while a given one must equal the whole string. Pixel and
    // vertex fields are numbered separately, so the slot alone does not identify a source.
    const std::vector<FD3DShaderSource>& Sources = FixedShaderSources();
    for (size_t I = 0; I < Sources.size(); ++I)
        if (Sources[I].Text && Sources[I].Pixel == Pixel && Sources[I].Slot == Slot &&
            (!Defines || Sources[I].Defines == Defines))
            return I;
    // The failure is recorded without stopping the test, and index 0 merely gives the caller
    // something to return.
    ADD_FAILURE() << "no source for field " << Slot;
    return 0;
}

// One expected row of a constant table: the register set, the first register and how many follow
// on. A matrix at c4 with a count of 4 takes c4 to c7.
struct FConstant
{
    const char* Name;
    D3DXREGISTER_SET Set;
    UINT Register;
    UINT Count;
};
} // namespace

TEST(D3DFixedShaders, EverySourceCompiles)
{
    const std::vector<FD3DShaderSource>& Sources = FixedShaderSources();
    int32_t Compiled = 0;
    for (size_t I = 0; I < Sources.size(); ++I)
    {
        // Entries without text have nothing to compile, and are left out of the count as well.
        if (!Sources[I].Text)
            continue;
        std::string Log;
        const std::vector<DWORD>& Code = FixedShaderCode(I, &Log);
        EXPECT_FALSE(Code.empty()) << Sources[I].Name << " [" << Sources[I].Defines << "]\n" << Log;
        ++Compiled;
        // The code is kept: a second request hands out the same words.
        EXPECT_EQ(&FixedShaderCode(I), &Code);
    }
    // Without this check a list with no usable sources would pass, since the loop would test
    // nothing.
    EXPECT_GT(Compiled, 0);
}

// Looks each constant up by name in the compiled code and compares where the compiler put it with
// the registers written down here. The compiler drops constants a shader does not read, so the
// lookup also fails when a shader stops using one. The lists need not be complete: a constant that
// is not named here goes unnoticed.
TEST(D3DFixedShaders, ConstantTablesCarryTheRegistersThePassesSet)
{
    struct FCase
    {
        const char* What;
        size_t Source;
        std::vector<FConstant> Constants;
    };
    const D3DXREGISTER_SET C = D3DXRS_FLOAT4, S = D3DXRS_SAMPLER;
    const FCase Cases[] = {
        {"ToneMap",
         FindSource(true, D3DPS_ToneMap),
         {{"VECTOR_LUM_mG", C, 0, 1},
          {"Blue_Shift_Color_toOneCoeff", C, 1, 1},
          {"Mbs_bsAtt_toZero_none", C, 2, 1},
          {"colorOfWar", C, 3, 1},
          {"colorCorrector", C, 4, 1},
          {"texture0", S, 0, 1},
          {"texture2", S, 1, 1}}},
        {"ToneMapNV",
         FindSource(true, D3DPS_ToneMapNV),
         {{"colorWeight", C, 2, 1}, {"effetWeight", C, 3, 1}, {"colorCorrector", C, 4, 1}}},
        {"ComputeAdaptedLum",
         FindSource(true, D3DPS_ComputeAdaptedLum),
         {{"adaptationDatas", C, 0, 1},
          {"LimitD_LimitU_time", C, 1, 1},
          {"texture0", S, 0, 1},
          {"texture1", S, 1, 1},
          {"hdrscale", S, 2, 1}}},
        {"ComputeAdaptedLumNV", FindSource(true, D3DPS_ComputeAdaptedLumNV), {{"hdrscale", S, 2, 1}}},
        {"GlowBlur15", FindSource(true, D3DPS_GlowBlur15), {{"glow", S, 0, 1}, {"steps", C, 0, 1}}},
        {"QuadAverage4", FindSource(true, D3DPS_QuadAverage4), {{"texture0", S, 0, 1}, {"steps", C, 0, 1}}},
        {"GaussianBlur15",
         FindSource(true, D3DPS_GaussianBlur15),
         {{"source", S, 0, 1}, {"steps", C, 0, 1}, {"specificWeights1", C, 1, 1}, {"specificWeights2", C, 2, 1}}},
        {"HeatTransparencyExtra", FindSource(true, D3DPS_HeatTransparencyExtra), {{"Heat_Att_Cte_None", C, 0, 1}}},
        {"DS_RenderLight_Spot",
         FindSource(true, D3DPS_DS_RenderLight_Spot),
         {{"vec_mul", C, 8, 1},
          {"vec_add", C, 9, 1},
          {"matWorldToCamera", C, 12, 3},
          {"LightPosition", C, 20, 1},
          {"LightColor", C, 21, 1},
          {"LightDirection", C, 22, 1},
          {"LightAttenuationParams", C, 23, 1},
          {"LightExtraParams", C, 24, 1},
          {"LightSpotParams", C, 25, 1},
          {"Sampler0", S, 15, 1},
          {"Sampler1", S, 14, 1},
          {"Sampler2", S, 13, 1}}},
        {"a textured soft-shadowed projected light",
         FindSource(true, D3DPS_ShadowedLightFirst + 3, "SHADOW_MODE=2;PROJECTED;TEXTURED"),
         {{"matCameraToTexProj", C, 26, 4},
          {"matCameraToShadowTexProj", C, 30, 4},
          {"LightBiasParams", C, 38, 1},
          {"Sampler4", S, 4, 1},
          {"Sampler5", S, 5, 1},
          {"Sampler7", S, 7, 1}}},
        {"DS_RenderLight_Fog", FindSource(true, D3DPS_DS_RenderLight_Fog), {{"fogColor", C, 35, 1}, {"fogDatas", C, 36, 1}}},
        // The first four lay decals over the normal and albedo targets:
        // what lies under a pixel comes in on s15 and s14.
        {"the first surface shader",
         FindSource(true, D3DPS_SurfaceShaderFirst + 0),
         {{"DiffuseAndMaskTexture", S, 3, 1},
          {"NormalMap", S, 5, 1},
          {"SpecularMaskTexture", S, 4, 1},
          {"Sampler1", S, 14, 1},
          {"Sampler0", S, 15, 1},
          {"SpecularScale", C, 0, 1},
          {"DecalColor", C, 1, 1}}},
        // Projected images: the second and third textures, cut by the
        // surface's mask on s3 (the odd ones of 4-11 are the masked ones).
        {"the sixth surface shader",
         FindSource(true, D3DPS_SurfaceShaderFirst + 5),
         {{"DiffuseAndMaskTexture", S, 0, 1},
          {"SpecularMaskTexture", S, 1, 1},
          {"NormalMap", S, 2, 1},
          {"MaskBaseTexture", S, 3, 1}}},
        {"the last surface shader",
         FindSource(true, D3DPS_SurfaceShaderFirst + 15),
         {{"DiffuseAndMaskTexture", S, 0, 1}, {"MaskBaseTexture", S, 1, 1}, {"hdrscale", S, 12, 1}}},
        {"ParticleMaterial", FindSource(true, D3DPS_ParticleMaterial), {{"hdrscale", S, 12, 1}}},
        // The texture shaders with a vertex colour read no constant (their
        // passes set none); the colour shaders and the ones without a
        // vertex colour read c0.
        {"OneTexture", FindSource(true, D3DPS_OneTexture), {{"Texture0", S, 0, 1}, {"hdrscale", S, 12, 1}}},
        {"ConstantColor", FindSource(true, D3DPS_ConstantColor), {{"ConstantColor", C, 0, 1}, {"hdrscale", S, 12, 1}}},
        {"OneTextureNoDiffuse",
         FindSource(true, D3DPS_OneTextureNoDiffuse),
         {{"ConstantColor", C, 0, 1}, {"Texture0", S, 0, 1}, {"hdrscale", S, 12, 1}}},
        {"DS_VS_RenderLightVolume",
         FindSource(false, D3DVS_DS_RenderLightVolume),
         {{"matWorldViewProjection", C, 4, 4}, {"f2HalfRcpRenderTargetSize", C, 8, 1}, {"FrustumParam_0", C, 44, 1}}},
        {"CirclePlacer", FindSource(false, D3DVS_CirclePlacer), {{"circle", C, 0, 1}, {"targetSize", C, 1, 1}}},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.What);
        const std::vector<DWORD>& Code = FixedShaderCode(Case.Source);
        ASSERT_FALSE(Code.empty());
        ID3DXConstantTable* Table = nullptr;
        ASSERT_EQ(D3DXGetShaderConstantTable(Code.data(), &Table), D3D_OK);
        for (const FConstant& Expected : Case.Constants)
        {
            D3DXHANDLE Handle = Table->GetConstantByName(nullptr, Expected.Name);
            ASSERT_NE(Handle, nullptr) << Expected.Name;
            D3DXCONSTANT_DESC Desc;
            // Count goes in as the room available, one descriptor, and comes back as the number
            // filled in.
            UINT Count = 1;
            ASSERT_EQ(Table->GetConstantDesc(Handle, &Desc, &Count), D3D_OK);
            EXPECT_EQ(Desc.RegisterSet, Expected.Set) << Expected.Name;
            EXPECT_EQ(Desc.RegisterIndex, Expected.Register) << Expected.Name;
            EXPECT_EQ(Desc.RegisterCount, Expected.Count) << Expected.Name;
        }
        // The constant table is a COM object handed to the caller, so each case gives its own
        // back.
        Table->Release();
    }
    // The extra heat pass and the blank shader declare nothing else.
    for (const auto& [Slot, Constants] : {std::pair{D3DPS_HeatTransparencyExtra, 1u}, std::pair{D3DPS_BlankPixelShader, 0u}})
    {
        ID3DXConstantTable* Table = nullptr;
        ASSERT_EQ(D3DXGetShaderConstantTable(FixedShaderCode(FindSource(true, Slot)).data(), &Table), D3D_OK);
        D3DXCONSTANTTABLE_DESC Desc;
        Table->GetDesc(&Desc);
        // This compares the total number of constants, so an extra one fails here, which the
        // lookups by name above could not detect.
        EXPECT_EQ(Desc.Constants, Constants) << Slot;
        Table->Release();
    }
}

// The constant table check above, for code in hand.
void ExpectConstants(const std::vector<DWORD>& Code, const std::vector<FConstant>& Constants)
{
    // A fatal check in a helper returns from the helper alone, so the calling test goes on with
    // its next variant.
    ASSERT_FALSE(Code.empty());
    ID3DXConstantTable* Table = nullptr;
    ASSERT_EQ(D3DXGetShaderConstantTable(Code.data(), &Table), D3D_OK);
    for (const FConstant& Expected : Constants)
    {
        D3DXHANDLE Handle = Table->GetConstantByName(nullptr, Expected.Name);
        ASSERT_NE(Handle, nullptr) << Expected.Name;
        D3DXCONSTANT_DESC Desc;
        UINT Count = 1;
        Table->GetConstantDesc(Handle, &Desc, &Count);
        EXPECT_EQ(Desc.RegisterSet, Expected.Set) << Expected.Name;
        EXPECT_EQ(Desc.RegisterIndex, Expected.Register) << Expected.Name;
    }
    Table->Release();
}

// Covers the four combinations of side effects and exposure source. The generated text is searched
// for the declarations each variant needs, then compiled, and the registers are read from the
// result.
TEST(D3DLightBeamShaders, TheTextFollowsTheVariantAndCompiles)
{
    const D3DXREGISTER_SET C = D3DXRS_FLOAT4, S = D3DXRS_SAMPLER;
    for (const bool Side : {false, true})
        for (const bool R2VB : {false, true})
        {
            SCOPED_TRACE(std::string(Side ? "side and floor" : "plain") + (R2VB ? ", stream 1" : ", vertex texture"));
            const std::string Text = GenerateLightBeamVertexShader(Side, R2VB);
            // The exposure comes either as a vertex input or as a sampler, never both.
            EXPECT_EQ(Text.find(" sampler2D hdrscale : register(s0); ") != std::string::npos, !R2VB);
            EXPECT_EQ(Text.find("float hdrscale : TEXCOORD1;") != std::string::npos, R2VB);
            EXPECT_EQ(Text.find("SideEffectTextureCoords : TEXCOORD3") != std::string::npos, Side);
            EXPECT_NE(Text.find("VS_OUT vs_main( VS_IN inp ) "), std::string::npos);
            // Shader model 3 is needed because the variant without stream 1 samples a texture in
            // the vertex shader.
            const std::vector<DWORD> Code = CompileShaderText(0, "vs_3_0", Text, "vs_main");
            // These are common to the four variants. The matrices take four registers each and
            // follow on without a gap: c4, c8, c12 and c16, so the last ends at c19.
            std::vector<FConstant> Expected = {{"matWorldView", C, 4, 4},      {"matSpotTexProj", C, 8, 4},
                                               {"matTexTransf0", C, 12, 4},    {"EffectTransf", C, 16, 4},
                                               {"param0", C, 44, 1},           {"maxDiffInt", C, 46, 1},
                                               {"camPosInLight", C, 47, 1}};
            // The side and floor matrices continue the run at c20 to c23 and c24 to c27, which the
            // plain variant leaves unused.
            if (Side)
                Expected.insert(Expected.end(), {{"SideEffectTransf", C, 20, 4}, {"FloorEffectTransf", C, 24, 4}});
            // The exposure needs a sampler register in the vertex texture variant alone; from
            // stream 1 it is a vertex input and has no entry in the constant table.
            if (!R2VB)
                Expected.push_back({"hdrscale", S, 0, 1});
            ExpectConstants(Code, Expected);
        }
}

// Forces a set number of compile failures and checks whether code still comes out. A flow control
// preference allows one more attempt with the opposite preference, so one failure is survived and
// two are not.
TEST(D3DLightBeamShaders, CompileRetriesWithTheOtherFlowControlPreference)
{
    const std::string Text = GenerateLightBeamVertexShader(false, false);
    struct FCase
    {
        DWORD Flags;
        uint32_t Failures;
        bool Made;
    };
    // In the first row the attempt that prefers flow control fails and the one that avoids it
    // succeeds. In the third both attempts fail. The last row shows that a compile without a
    // preference works when no failure is forced.
    const FCase Cases[] = {
        {D3DXSHADER_PREFER_FLOW_CONTROL, 1, true},
        {D3DXSHADER_AVOID_FLOW_CONTROL, 1, true},
        {D3DXSHADER_PREFER_FLOW_CONTROL, 2, false},
        {0, 1, false}, // no preference: no second try
        {0, 0, true},
    };
    for (const FCase& Case : Cases)
    {
        ForceShaderCompileFailuresForTests(Case.Failures);
        EXPECT_EQ(!CompileShaderText(Case.Flags, "vs_3_0", Text, "vs_main").empty(), Case.Made)
            << "flags " << Case.Flags << ", failures " << Case.Failures;
        // Back to zero, so that failures not used up cannot reach a later compile.
        ForceShaderCompileFailuresForTests(0);
    }
}

using D3DFixedShaderSet = D3DDeviceTest;

// Follows the two beam shaders from a mode set to shutdown. After a mode set they know their
// device but hold no shader object, Get makes the object on demand, and shutdown takes away both
// the object and the owner.
TEST_F(D3DFixedShaderSet, BeamShadersAreMadeOnFirstUseAndReleasedWithTheSet)
{
    UD3DRenderDevice& D = Open(800, 600);
    // A reference to the array itself, not a copy, so the checks after the second mode set and
    // after the shutdown see the current state.
    FD3DLightBeamShader(&Beams)[2] = D.Targets.LightBeamShaders;
    for (FD3DLightBeamShader& Beam : Beams)
    {
        EXPECT_TRUE(Beam.HasOwner());
        EXPECT_FALSE(Beam.Exists());
    }
    // The first Get creates the shader. Asking again must return the same pointer, and the other
    // beam shader must stay unmade.
    IDirect3DVertexShader9* Side = Beams[1].Get();
    ASSERT_NE(Side, nullptr);
    EXPECT_EQ(Beams[1].Get(), Side) << "made once";
    EXPECT_FALSE(Beams[0].Exists());
    // A mode set releases both and gives the new device's objects.
    ASSERT_TRUE(D.ApplyDisplayMode(&Viewport, 640, 480, 0, 0, 0));
    // The owner is kept through a mode set but the object is not, so the shader made earlier is
    // gone until Get is called again.
    EXPECT_FALSE(Beams[1].Exists());
    EXPECT_NE(Beams[0].Get(), nullptr);
    D.ShutdownDevice(&Viewport);
    EXPECT_FALSE(Beams[0].HasOwner());
    EXPECT_FALSE(Beams[0].Exists());
}

TEST_F(D3DFixedShaderSet, CircleFanDrawsTheStoredConeThroughCirclePlacer)
{
    UD3DRenderDevice& D = Open(800, 600);
    D.Direct3DDevice->BeginScene();
    // Dropping the commands recorded so far lets the log hold just the fan's own work, which the
    // count of exactly one draw depends on.
    ClearCommandLog(D.Direct3DDevice);
    D.DrawCircleFan(400.0f, 300.0f, 50.0f, 800, 600);
    D.Direct3DDevice->EndScene();
    // The committed state still describes the fan after EndScene, so the shader, declaration and
    // stream can be checked without searching the log.
    EXPECT_EQ(D.StateCache.Committed.VertexShader, D.Targets.Shaders.Vertex[D3DVS_CirclePlacer]);
    EXPECT_EQ(D.StateCache.Committed.Declaration, D.Targets.Declarations[D3DDecl_Position]);
    EXPECT_EQ(D.StateCache.Committed.Streams[0].Buffer, D.Targets.Buffers[D3DBuffer_ConeFan]);
    // Twelve bytes are three floats, which fits a vertex with nothing but a position.
    EXPECT_EQ(D.StateCache.Committed.Streams[0].Stride, 12);
    bool Constants = false, Drawn = false;
    for (const FCommand& C : GetCommandLog(D.Direct3DDevice))
    {
        // Two registers starting at c0 cover both inputs of the shader: circle in c0 and
        // targetSize in c1.
        if (C.Kind == ECommand::SetVertexShaderConstant && C.Args[0] == 0 && C.Args[1] == 0 && C.Args[2] == 2)
            Constants = true;
        if (C.Kind == ECommand::DrawPrimitive)
        {
            // The log is in call order, so the flag is set by now only if the constants were sent
            // before this draw.
            EXPECT_TRUE(Constants) << "the constants come before the draw";
            EXPECT_EQ(C.Args[0], uint32_t(D3DPT_TRIANGLEFAN));
            EXPECT_EQ(C.Args[1], 0u);
            // A fan of 360 triangles uses 362 vertices: the shared first one and 361 around it.
            EXPECT_EQ(C.Args[2], 360u);
            Drawn = true;
        }
    }
    EXPECT_TRUE(Drawn);
    EXPECT_EQ(CountCommands(D.Direct3DDevice, ECommand::DrawPrimitive), 1u);
}

// The code a created shader was made from.
template <class T>
std::vector<uint8_t> FunctionOf(T* Shader)
{
    // GetFunction is called twice: with a null buffer it reports the size in bytes, and then it
    // fills a buffer of that size.
    UINT Size = 0;
    Shader->GetFunction(nullptr, &Size);
    std::vector<uint8_t> Bytes(Size);
    Shader->GetFunction(Bytes.data(), &Size);
    return Bytes;
}

// Turns compiled words into bytes so that they can be compared with what FunctionOf reads from a
// created shader; 10 words give 40 bytes.
std::vector<uint8_t> BytesOf(const std::vector<DWORD>& Code)
{
    std::vector<uint8_t> Bytes(Code.size() * sizeof(DWORD));
    std::memcpy(Bytes.data(), Code.data(), Bytes.size());
    return Bytes;
}

// Sets the adapter flags by hand, lets a mode set build the shaders and compares each field with
// the source whose condition holds for the same flags. Comparing the code itself, and not just
// that a shader exists, shows that the right variant was chosen where several sources share a
// field.
TEST_F(D3DFixedShaderSet, AModeSetCreatesTheFieldsWhoseConditionsHold)
{
    struct FCase
    {
        const char* What;
        bool HighDetailTransparency, DepthTextures, HardwareShadows, R2VB;
    };
    const FCase Cases[] = {
        {"float shadow maps, vertex textures", false, false, false, false},
        {"hardware shadow maps, render to vertex buffer, high detail transparency", true, true, true, true},
        {"depth textures without hardware shadow maps", false, true, false, false},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.What);
        UD3DRenderDevice& D = Probe();
        // The flags have to be changed between Probe and Open: the probe comes first, and Open's
        // mode set creates the shaders from them.
        D.HighDetailTransparency = Case.HighDetailTransparency;
        D.UsesDepthTextureShadows = Case.DepthTextures;
        D.HasHardwareShadowMaps = Case.HardwareShadows;
        D.HasR2VB = Case.R2VB;
        Open(800, 600);
        // Held by reference, so the checks after the second mode set and after shutdown look at
        // the same fields in their new state.
        const FD3DFixedShaders& Set = D.Targets.Shaders;
        // A separate copy of the case's flags, used to work out the expected set independently of
        // what the device did with its own.
        FD3DShaderOptions Options;
        Options.HighDetailTransparency = Case.HighDetailTransparency;
        Options.UsesDepthTextureShadows = Case.DepthTextures;
        Options.HasHardwareShadowMaps = Case.HardwareShadows;
        Options.HasR2VB = Case.R2VB;
        const std::vector<FD3DShaderSource>& Sources = FixedShaderSources();
        // Records which fields some source should have filled, so that the rest can be checked for
        // null afterwards.
        bool PixelMade[D3DPS_Count] = {}, VertexMade[D3DVS_Count] = {};
        for (size_t I = 0; I < Sources.size(); ++I)
        {
            const FD3DShaderSource& Source = Sources[I];
            if (!Source.Text || !ShaderConditionHolds(Source.Condition, Options))
                continue;
            const std::vector<uint8_t> Expected = BytesOf(FixedShaderCode(I));
            if (Source.Pixel)
            {
                // Fatal, because the next line calls through the pointer.
                ASSERT_NE(Set.Pixel[Source.Slot], nullptr) << Source.Name;
                EXPECT_EQ(FunctionOf(Set.Pixel[Source.Slot]), Expected) << Source.Name << " " << Source.Defines;
                PixelMade[Source.Slot] = true;
            }
            else
            {
                ASSERT_NE(Set.Vertex[Source.Slot], nullptr) << Source.Name;
                EXPECT_EQ(FunctionOf(Set.Vertex[Source.Slot]), Expected) << Source.Name;
                VertexMade[Source.Slot] = true;
            }
        }
        for (int32_t Slot = 0; Slot < D3DPS_Count; ++Slot)
        {
            if (!PixelMade[Slot])
            {
                EXPECT_EQ(Set.Pixel[Slot], nullptr) << "pixel field " << Slot;
            }
        }
        // In contrast to the pixel fields, each vertex field must be filled whatever the flags
        // are.
        for (int32_t Slot = 0; Slot < D3DVS_Count; ++Slot)
            EXPECT_TRUE(VertexMade[Slot]) << "vertex field " << Slot;
        EXPECT_EQ(PixelMade[D3DPS_Div4_FinalMix], !Case.HighDetailTransparency);
        // True for the first two cases and false for the third, where depth textures are used
        // without hardware shadow maps.
        EXPECT_EQ(PixelMade[D3DPS_Zfilling], !Case.DepthTextures || Case.HardwareShadows);
        EXPECT_TRUE(PixelMade[D3DPS_ZfillingParaboloid]);
        EXPECT_NE(D.Targets.LumIterationShader, nullptr);
        EXPECT_NE(D.Targets.Declarations[D3DDecl_PositionNormalLum], nullptr);

        // Hardware shadow maps filter modes 0 and 1 alike: one shader code.
        const bool SameCode = FunctionOf(Set.ShadowedLightShader(1)) == FunctionOf(Set.ShadowedLightShader(2));
        // The comparison works both ways: in the two cases without hardware shadow maps the codes
        // for modes 1 and 2 must differ.
        EXPECT_EQ(SameCode, Case.HardwareShadows);

        // A second mode set releases the set and makes it again.
        ASSERT_TRUE(D.ApplyDisplayMode(&Viewport, 640, 480, 0, 0, 0));
        EXPECT_NE(Set.Pixel[D3DPS_Copy], nullptr);
        D.ShutdownDevice(&Viewport);
        for (IDirect3DPixelShader9* Shader : Set.Pixel)
            EXPECT_EQ(Shader, nullptr);
        for (IDirect3DVertexShader9* Shader : Set.Vertex)
            EXPECT_EQ(Shader, nullptr);
        // The next case starts from a newly probed device, with none of this one's flags or
        // objects carried over.
        Device.reset();
    }
}
// The surface shaders the projector handlers pick all compile and read
// what their names say: 4-11 the masked ones on s3, 12-15 on s1.
TEST(D3DFixedShaders, TheMaskedSurfaceShadersReadTheSurfacesCut)
{
    // Starts at 4 because the first four are the decal shaders, which the parity rule below does
    // not describe.
    for (int32_t I = 4; I < D3DSurfaceShaderCount; ++I)
    {
        SCOPED_TRACE(I);
        // Odd numbers are the masked ones: 5, 7, 9 and 11 read the mask on s3, 13 and 15 on s1.
        const bool Masked = (I & 1) != 0;
        const std::vector<DWORD>& Code = FixedShaderCode(FindSource(true, D3DPS_SurfaceShaderFirst + I));
        ASSERT_FALSE(Code.empty());
        ID3DXConstantTable* Table = nullptr;
        ASSERT_EQ(D3DXGetShaderConstantTable(Code.data(), &Table), D3D_OK);
        D3DXHANDLE Mask = Table->GetConstantByName(nullptr, "MaskBaseTexture");
        // Checked in both directions: an even shader that reads the mask fails just as an odd one
        // without it does.
        EXPECT_EQ(Mask != nullptr, Masked);
        if (Mask)
        {
            D3DXCONSTANT_DESC Desc;
            UINT Count = 1;
            Table->GetConstantDesc(Mask, &Desc, &Count);
            EXPECT_EQ(Desc.RegisterIndex, I < 12 ? 3u : 1u);
        }
        Table->Release();
    }
}

} // namespace d3d9test
