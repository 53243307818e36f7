#pragma once
// The fixed shader set of a mode: every pixel and vertex shader the frame,
// the screen effects, the light volumes and the canvas draw with, written in
// HLSL with the constants and samplers each pass sets. The texts never
// change: each is compiled once per process and the code kept, so a mode set
// after the first only creates the shaders on the new device.

#include "platform/d3d9/D3D9.h"

#include <cstdint>
#include <string>
#include <vector>

// Pixel shader fields, in creation order.
enum ED3DPixelShader : int32_t
{
    // Heat and thermal vision.
    D3DPS_HeatSource,
    D3DPS_HeatScreenBlt,
    D3DPS_ThermalZPass,
    D3DPS_ThermalSpriteZPassTranslucent,
    D3DPS_ThermalSpriteZPassTexture,
    D3DPS_ThermalZPassTextureHeat,
    D3DPS_HeatTransparencySprite,
    D3DPS_HeatTransparency,
    D3DPS_HeatTransparencyMasked,
    D3DPS_HeatTransparencyExtra,
    // EMF vision.
    D3DPS_EMFScreenBlt,
    D3DPS_EMFClouder,
    // Particles.
    D3DPS_ParticleMaterial,
    D3DPS_ParticleMaterial_ZBlended,
    // Luminance and glow.
    D3DPS_ComputeAdaptedLum,
    D3DPS_ComputeAdaptedLumNV,
    D3DPS_GlowBlur15,
    D3DPS_QuadAverage4,
    D3DPS_BrightPass,
    D3DPS_BrightPassLow,
    D3DPS_GlowBlurRemanence,
    D3DPS_CoronaStreak,
    D3DPS_GlowBlur15Vertical, // the same code as GlowBlur15, for the vertical glow pass
    D3DPS_CoronaStreakExtend,
    D3DPS_Down44,
    D3DPS_Merge,
    // Tone mapping and display.
    D3DPS_ToneMap,
    D3DPS_ToneMapN,
    D3DPS_ToneMapNV,
    D3DPS_ToneMapRem,
    D3DPS_DrawColor,
    D3DPS_DrawWeightsAsGray,
    // Screen effects.
    D3DPS_DepthOfField,
    D3DPS_CrossEye,
    D3DPS_FishEye,
    D3DPS_SpeedBlur,
    D3DPS_GaussianBlur15,
    D3DPS_AfterImageEMF,
    D3DPS_AfterImageHeat,
    D3DPS_FadeRemanence,
    D3DPS_SceneDistorter,
    D3DPS_VposAlphaCopy,
    D3DPS_Copy,
    D3DPS_Tracker,
    // Anti-aliasing and depth.
    D3DPS_AA_Blur,
    D3DPS_AA_Detect,
    D3DPS_Edge_AA,
    D3DPS_Edge_AA_Smooth,
    D3DPS_ZExport,
    D3DPS_Div4_ZAndSceneExport, // only without HighDetailTransparency
    D3DPS_Div4_FinalMix,        // only without HighDetailTransparency
    // Deferred lights.
    D3DPS_DS_RenderLight_BackFaceMarker,
    D3DPS_DS_RenderLight_FullScreen,
    D3DPS_DS_RenderLight_FullScreenNoEmissive,
    D3DPS_DS_RenderLight_Point,
    D3DPS_DS_RenderLight_Point_FAST,
    D3DPS_DS_RenderLight_Point_Spy,
    D3DPS_DS_RenderLight_Spot,
    D3DPS_DS_RenderLight_Spot_FAST,
    D3DPS_DS_RenderLight_Directional,
    D3DPS_DS_RenderLight_Fog,
    D3DPS_SurfaceShaderFirst,
    D3DPS_ShadowedLightFirst = D3DPS_SurfaceShaderFirst + 16,
    // Simple materials.
    D3DPS_OneTexture = D3DPS_ShadowedLightFirst + 24,
    D3DPS_OneTextureProjected,
    D3DPS_ConstantColor,
    D3DPS_OneTextureNoDiffuse,
    D3DPS_OneTextureProjectedNoDiffuse,
    D3DPS_ConstantColorNoDiffuse,
    // OneTextureNoDiffuse without the exposure, for passes that write
    // colour into the albedo target (which holds unscaled colour).
    D3DPS_OneTextureNoDiffuseAlbedo,
    // Depth fill.
    D3DPS_ZfillingOrtho, // these four only with colour shadow maps or hardware shadow maps
    D3DPS_ZfillingOrtho_Masked,
    D3DPS_Zfilling,
    D3DPS_Zfilling_Masked,
    D3DPS_ZfillingParaboloid,
    D3DPS_ZfillingParaboloid_Masked,
    // EMF materials.
    D3DPS_StealthBlend,
    D3DPS_DefaultEMF,
    D3DPS_DefaultEMF_Z,
    D3DPS_PresetEMF_Z,
    D3DPS_PresetInvEMF_Z,
    D3DPS_PresetTranspEMF,
    D3DPS_TranspEMFNoMask,
    D3DPS_BlankPixelShader,
    D3DPS_Count
};
inline constexpr int32_t D3DSurfaceShaderCount = 16;
inline constexpr int32_t D3DShadowedLightShaderCount = 24;

// Vertex shader fields, in creation order. The five render-to-vertex-buffer
// fields hold the variant that receives the exposure through stream 1 when
// the adapter can render to a vertex buffer, else the one that reads it as a
// vertex texture.
enum ED3DVertexShader : int32_t
{
    D3DVS_Invalid,
    D3DVS_StealthBlend,
    D3DVS_DS_RenderLightVolume,
    D3DVS_DS_RenderLightFullScreen,
    D3DVS_DS_RenderLightFullScreen_Night,
    D3DVS_ToneMaper,
    D3DVS_BrightPasser,
    D3DVS_DS_RenderLightVolume_StencilOnly,
    D3DVS_WVProj_PassThrough,
    D3DVS_CirclePlacer,
    D3DVS_CircleDistorter,
    D3DVS_TrackedObjectEnlarger,
    D3DVS_Count
};

// When a source is compiled into its field.
enum class ED3DShaderCondition : uint8_t
{
    Always,
    WithoutHighDetailTransparency,
    DepthFill,      // colour shadow maps, or hardware shadow maps
    FloatShadows,   // shadow maps the shader compares itself
    HardwareShadows, // shadow maps whose sampling gives the test's result
    RenderToVertexBuffer,
    VertexTexture,
    LuminanceFilters, // the place of the generated luminance filters
};

struct FD3DShaderSource
{
    const char* Name = ""; // the source's name
    const char* Text = nullptr;
    std::string Defines;   // "NAME=VALUE;..." macros for this field
    bool Pixel = true;
    int32_t Slot = -1;     // ED3DPixelShader or ED3DVertexShader
    ED3DShaderCondition Condition = ED3DShaderCondition::Always;
    const char* ShaderModel = nullptr; // the profile when not the stage's 3.0 one
    const char* Profile() const { return ShaderModel ? ShaderModel : Pixel ? "ps_3_0" : "vs_3_0"; }
};

// Every source of the set in creation order; a field can have two sources of
// exclusive conditions.
const std::vector<FD3DShaderSource>& FixedShaderSources();

struct FD3DShaderOptions
{
    bool HighDetailTransparency = false;
    bool UsesDepthTextureShadows = false;
    bool HasHardwareShadowMaps = false;
    bool HasR2VB = false;
};
bool ShaderConditionHolds(ED3DShaderCondition Condition, const FD3DShaderOptions& Options);

// The compiled code of a source (empty when it does not compile), compiled on
// first use and kept for the process; Log receives the compiler's errors.
const std::vector<plat::d3d9::DWORD>& FixedShaderCode(size_t SourceIndex, std::string* Log = nullptr);

struct FD3DFixedShaders
{
    plat::d3d9::IDirect3DPixelShader9* Pixel[D3DPS_Count] = {};
    plat::d3d9::IDirect3DVertexShader9* Vertex[D3DVS_Count] = {};

    plat::d3d9::IDirect3DPixelShader9* SurfaceShader(int32_t Index) const { return Pixel[D3DPS_SurfaceShaderFirst + Index]; }
    plat::d3d9::IDirect3DPixelShader9* ShadowedLightShader(int32_t Index) const { return Pixel[D3DPS_ShadowedLightFirst + Index]; }

    // Creates the sources whose conditions hold, in order; BeforeLuminance is
    // called at the luminance filters' place. A source that fails leaves its
    // field null.
    template <class F>
    void Create(plat::d3d9::IDirect3DDevice9* Device, const FD3DShaderOptions& Options, F&& AtLuminanceFilters);
    void ReleaseVertexShaders();
    void ReleasePixelShaders();
};

void AddPixelShaderSource(std::vector<FD3DShaderSource>& Out, int32_t Slot, const char* Name, const char* Text,
                          std::string Defines = "", ED3DShaderCondition Condition = ED3DShaderCondition::Always);
void AddVertexShaderSource(std::vector<FD3DShaderSource>& Out, int32_t Slot, const char* Name, const char* Text,
                           std::string Defines = "", ED3DShaderCondition Condition = ED3DShaderCondition::Always);

// HLSL shared by the screen passes that read the G-buffer's depth target:
// the view depth of a stored depth, 65535 x (1 - z/w), through the
// reconstruction constants the G-buffer binding sets in c8 and c9 (declared
// here: a shader places it between its lower and higher registers, as the
// OpenGL backend takes constants in rising register order).
#define MG_GBUFFER_VIEW_DEPTH                                                                                          \
    "float4 vec_mul : register(c8);\n"                                                                                 \
    "float4 vec_add : register(c9);\n"                                                                                 \
    "float ViewDepth(float packedDepth)\n"                                                                             \
    "{\n"                                                                                                              \
    "  float zw = 1.0f - packedDepth / 65535.0f;\n"                                                                    \
    "  return (vec_mul.z * zw + vec_add.z) / (vec_mul.w * zw + vec_add.w);\n"                                          \
    "}\n"

// The family texts, by family (one file each).
void AppendVisionShaderSources(std::vector<FD3DShaderSource>& Out, int32_t Part);
void AppendPostProcessShaderSources(std::vector<FD3DShaderSource>& Out, int32_t Part);
void AppendLightShaderSources(std::vector<FD3DShaderSource>& Out);
void AppendMaterialShaderSources(std::vector<FD3DShaderSource>& Out, int32_t Part);
void AppendVertexShaderSources(std::vector<FD3DShaderSource>& Out);

template <class F>
void FD3DFixedShaders::Create(plat::d3d9::IDirect3DDevice9* Device, const FD3DShaderOptions& Options,
                              F&& AtLuminanceFilters)
{
    const std::vector<FD3DShaderSource>& Sources = FixedShaderSources();
    for (size_t Index = 0; Index < Sources.size(); ++Index)
    {
        const FD3DShaderSource& Source = Sources[Index];
        if (!ShaderConditionHolds(Source.Condition, Options))
            continue;
        if (Source.Condition == ED3DShaderCondition::LuminanceFilters)
        {
            AtLuminanceFilters();
            continue;
        }
        if (!Device)
            continue;
        const std::vector<plat::d3d9::DWORD>& Code = FixedShaderCode(Index);
        if (Code.empty())
            continue;
        if (Source.Pixel)
        {
            plat::d3d9::IDirect3DPixelShader9*& Field = Pixel[Source.Slot];
            if (Device->CreatePixelShader(Code.data(), &Field) != plat::d3d9::D3D_OK)
                Field = nullptr;
        }
        else
        {
            plat::d3d9::IDirect3DVertexShader9*& Field = Vertex[Source.Slot];
            if (Device->CreateVertexShader(Code.data(), &Field) != plat::d3d9::D3D_OK)
                Field = nullptr;
        }
    }
}
