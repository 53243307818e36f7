/*
 * Builds the pixel shaders that multiply a projected texture, and optionally effect, side and
 * floor textures, through a shadow map. The shader texts are assembled at build time from string
 * macros, and the choice between plain and YUV sampling is left to preprocessor macros passed at
 * compile time. Compile picks two texts for the device's kind of shadow map, then fetches the code
 * of each macro combination through a process-wide cache and creates a device shader from it. The
 * compiler's include requests are answered from memory. The shaders belong to the struct and go
 * with Release, while the cached code outlives them, so a later Compile with the same family skips
 * the compiler.
 */
#include "render_d3d9/shaders/ShadowProjectors.h"

#include "platform/d3dx9/D3DX9.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

using namespace plat::d3d9;

namespace
{
// The video-range BT.601 conversion of a movie texel carrying luma in red,
// Cr in green and Cb in blue.
#define MG_YUV_CONVERSION                                                                                              \
    "inline float4 fConvertYUVtRGB( float4 _colorYuv )\n"                                                              \
    "{\n"                                                                                                              \
    "  float4 t = float4(_colorYuv.r, _colorYuv.g, _colorYuv.b, 1.0f);\n"                                              \
    "  return float4(dot(float4(1.164123535f, 1.595794678f, 0.0f, -0.87065506f), t),\n"                                \
    "                dot(float4(1.164123535f, -0.813476563f, -0.391448975f, 0.529705048f), t),\n"                      \
    "                dot(float4(1.164123535f, 0.0f, 2.017822266f, -1.081668854f), t),\n"                               \
    "                _colorYuv.a);\n"                                                                                  \
    "}\n"

// Makes one pair of sampling functions whose names start with PREFIX, so "proj" yields projtex2D
// and projtex2Dproj. The shader bodies call these names without knowing the texture's format;
// MACRO picks the branch when the shader is compiled. Adjacent string literals join, which is why
// the pieces need no operator between them.
#define MG_WRAPPERS(PREFIX, TEXTURE, MACRO)                                                                            \
    "#if " MACRO " == 1\n"                                                                                             \
    "float4 " PREFIX "tex2D(float4 uv) { return fConvertYUVtRGB(tex2D(" TEXTURE ", uv.xy)); }\n"                       \
    "float4 " PREFIX "tex2Dproj(float4 uv) { return fConvertYUVtRGB(tex2Dproj(" TEXTURE ", uv)); }\n"                  \
    "#else\n"                                                                                                          \
    "float4 " PREFIX "tex2D(float4 uv) { return tex2D(" TEXTURE ", uv.xy); }\n"                                        \
    "float4 " PREFIX "tex2Dproj(float4 uv) { return tex2Dproj(" TEXTURE ", uv); }\n"                                   \
    "#endif\n"

// Holds just the wrappers for the two textures that the basic texts declare. A side or floor
// wrapper here would name a sampler the basic shader lacks and break its compilation.
const char BasicInclude[] = MG_YUV_CONVERSION MG_WRAPPERS("proj", "ProjectedTexture1", "ProjectedIsYuv")
    MG_WRAPPERS("eff", "EffectTexture1", "EffectIsYuv");
// Adds the side and floor wrappers, so a text including this must also declare SideTexture1 and
// FloorTexture1.
const char CompleteInclude[] = MG_YUV_CONVERSION MG_WRAPPERS("proj", "ProjectedTexture1", "ProjectedIsYuv")
    MG_WRAPPERS("eff", "EffectTexture1", "EffectIsYuv") MG_WRAPPERS("sid", "SideTexture1", "SideIsYuv")
        MG_WRAPPERS("flo", "FloorTexture1", "FloorIsYuv");

// These declarations come ahead of the #include in both families, because the included wrappers
// refer to the samplers by name. The register numbers are the stages on which the textures must be
// bound.
#define MG_SAMPLERS                                                                                                    \
    "sampler2D DepthTexture : register(s0);\n"                                                                         \
    "sampler2D ProjectedTexture1 : register(s1);\n"                                                                    \
    "sampler2D EffectTexture1 : register(s2);\n"
// Continues the numbering after s2, so the basic and complete shaders share the first three
// stages.
#define MG_SIDE_SAMPLERS                                                                                               \
    "sampler2D SideTexture1 : register(s3);\n"                                                                         \
    "sampler2D FloorTexture1 : register(s4);\n"
// Ends without a comma; the side inputs bring their own leading one, so an empty SIDE_INPUTS
// argument still leaves a valid parameter list.
#define MG_INPUTS                                                                                                      \
    "float4 inDiffuse : COLOR0, float4 DepthTextureCoords : TEXCOORD0, float4 ProjectedTextureCoords : TEXCOORD1, "    \
    "float4 EffectTextureCoords : TEXCOORD2"
#define MG_SIDE_INPUTS ", float4 SideEffectTextureCoords : TEXCOORD3, float4 FloorEffectTextureCoords : TEXCOORD4"
// Goes inside the lit branch of the comparing shaders. Both entry points use it, so the side and
// floor coordinates are sampled by xy with no division by w, even in ps_shadow_proj.
#define MG_SIDE_TERMS                                                                                                  \
    "    result.rgb *= sidtex2D(SideEffectTextureCoords).rgb * flotex2D(FloorEffectTextureCoords).rgb;\n"

// The comparing family: the shadow map holds depth in red.
#define MG_COMPARING(INCLUDE, SIDE_SAMPLERS, SIDE_INPUTS, SIDE_TERMS)                                                  \
    MG_SAMPLERS SIDE_SAMPLERS "#include\"" INCLUDE "\"\n"                                                              \
                              "float4 ps_shadow_ortho(" MG_INPUTS SIDE_INPUTS ") : COLOR0\n"                           \
                              "{\n"                                                                                    \
                              "  float4 result = float4(0.0f, 0.0f, 0.0f, 0.0f);\n"                                    \
                              "  float4 s = tex2D(DepthTexture, DepthTextureCoords.xy);\n"                             \
                              "  if (s.r >= DepthTextureCoords.z)\n"                                                   \
                              "  {\n"                                                                                  \
                              "    result.rgb = inDiffuse.rgb * projtex2D(ProjectedTextureCoords).rgb * "              \
                              "efftex2D(EffectTextureCoords).rgb;\n" SIDE_TERMS "    result.a = 1.0f;\n"               \
                              "  }\n"                                                                                  \
                              "  return result * ProjectedTextureCoords.z;\n"                                          \
                              "}\n"                                                                                    \
                              "float4 ps_shadow_proj(" MG_INPUTS SIDE_INPUTS ") : COLOR0\n"                            \
                              "{\n"                                                                                    \
                              "  float4 result = float4(0.0f, 0.0f, 0.0f, 0.0f);\n"                                    \
                              "  float4 s = tex2Dproj(DepthTexture, DepthTextureCoords);\n"                            \
                              "  if (s.r >= DepthTextureCoords.z / DepthTextureCoords.w)\n"                            \
                              "  {\n"                                                                                  \
                              "    result.rgb = inDiffuse.rgb * projtex2Dproj(ProjectedTextureCoords).rgb *\n"         \
                              "                 efftex2Dproj(EffectTextureCoords).rgb;\n" SIDE_TERMS                   \
                              "    result.a = 1.0f;\n"                                                                 \
                              "  }\n"                                                                                  \
                              "  return result * ProjectedTextureCoords.z;\n"                                          \
                              "}\n"

// The hardware family: sampling the depth texture gives the test's result.
#define MG_HARDWARE(INCLUDE, SIDE_SAMPLERS, SIDE_INPUTS, SIDE_TERMS)                                                   \
    MG_SAMPLERS SIDE_SAMPLERS                                                                                          \
        "#include\"" INCLUDE "\"\n"                                                                                    \
        "float4 ps_shadow_ortho(" MG_INPUTS SIDE_INPUTS ") : COLOR0\n"                                                 \
        "{\n"                                                                                                          \
        "  float4 result = inDiffuse * tex2D(DepthTexture, DepthTextureCoords.xy);\n"                                  \
        "  result.rgb *= projtex2D(ProjectedTextureCoords).rgb * efftex2D(EffectTextureCoords).rgb;\n" SIDE_TERMS      \
        "  return result * ProjectedTextureCoords.z;\n"                                                                \
        "}\n"                                                                                                          \
        "float4 ps_shadow_proj(" MG_INPUTS SIDE_INPUTS ") : COLOR0\n"                                                  \
        "{\n"                                                                                                          \
        "  float4 result = inDiffuse * tex2Dproj(DepthTexture, DepthTextureCoords);\n"                                 \
        "  result.rgb *= projtex2Dproj(ProjectedTextureCoords).rgb * "                                                 \
        "efftex2Dproj(EffectTextureCoords).rgb;\n" SIDE_TERMS "  return result * ProjectedTextureCoords.z;\n"          \
        "}\n"

// The same product as MG_SIDE_TERMS, indented for the hardware bodies, which have no branch around
// it.
#define MG_HW_SIDE_TERMS                                                                                               \
    "  result.rgb *= sidtex2D(SideEffectTextureCoords).rgb * flotex2D(FloorEffectTextureCoords).rgb;\n"

const char ComparingBasic[] = MG_COMPARING("basic.h", "", "", "");
// The include name must match one that ProjectorIncludeText knows, and the complete one is needed
// here for the side and floor wrappers.
const char ComparingComplete[] = MG_COMPARING("complete.h", MG_SIDE_SAMPLERS, MG_SIDE_INPUTS, MG_SIDE_TERMS);
// With no comparison in the text, the depth sample itself multiplies the diffuse colour. Alpha
// therefore carries the diffuse alpha times the sample's alpha, where the comparing family writes
// 1 for a lit pixel before the final scaling.
const char HardwareBasic[] = MG_HARDWARE("basic.h", "", "", "");
const char HardwareComplete[] = MG_HARDWARE("complete.h", MG_SIDE_SAMPLERS, MG_SIDE_INPUTS, MG_HW_SIDE_TERMS);

// Lets D3DX resolve the #include lines of the shader texts from the arrays above, so no header
// files are needed on disk. It holds no state, and one instance per compile is enough.
class FProjectorIncludes final : public ID3DXInclude
{
public:
    // Looks the text up by name alone; the include type and the parent data make no difference.
    HRESULT Open(D3DXINCLUDE_TYPE, const char* FileName, const void*, const void** Data, UINT* Bytes) override
    {
        const char* Text = ProjectorIncludeText(FileName);
        // An unknown name fails the include and with it the compile, which CompiledCode then
        // records as empty code.
        if (!Text || !Data || !Bytes)
            return D3DERR_NOTAVAILABLE;
        *Data = Text;
        *Bytes = UINT(std::strlen(Text));
        // The length leaves out the terminating zero, as the compiler takes a pointer and a byte
        // count.
        return D3D_OK;
    }
    // Nothing to free: Open handed out pointers to static arrays.
    HRESULT Close(const void*) override { return D3D_OK; }
};

// Compiled code by text, entry and macros: the texts never change, so every
// mode set after the first only creates the shaders. Empty code: the
// compilation failed.
std::vector<DWORD> CompiledCode(const char* Text, const D3DXMACRO* Defines, const char* Entry)
{
    // Guards Cache, which is shared by all callers and devices and keeps its entries until the
    // program ends.
    static std::mutex Lock;
    static std::map<std::string, std::vector<DWORD>> Cache;
    // The text's address stands for its content, which holds only for texts that stay in place
    // unchanged, like the static arrays here. A text in a temporary buffer could share an address
    // with an earlier one and get the wrong code.
    std::string Key = std::to_string(reinterpret_cast<uintptr_t>(Text)) + "/" + Entry;
    // Appends each macro until the entry with a null name. With a projected YUV texture alone, the
    // basic orthographic key is the address followed by
    // "/ps_shadow_ortho/ProjectedIsYuv=1/EffectIsYuv=0".
    for (const D3DXMACRO* Define = Defines; Define && Define->Name; ++Define)
        Key += std::string("/") + Define->Name + "=" + Define->Definition;
    {
        // The lock covers just the lookup, and the code is returned as a copy, so the caller's
        // vector doesn't depend on the map afterwards.
        std::lock_guard<std::mutex> Guard(Lock);
        auto Found = Cache.find(Key);
        if (Found != Cache.end())
            return Found->second;
    }
    // Must live until D3DXCompileShader returns, since the compiler calls back into it. The lock
    // isn't held during the compile; two threads missing the same key would both compile and store
    // equal results.
    FProjectorIncludes Includes;
    ID3DXBuffer* Code = nullptr;
    std::vector<DWORD> Words;
    if (D3DXCompileShader(Text, UINT(std::strlen(Text)), Defines, &Includes, Entry, "ps_3_0", 0, &Code, nullptr,
                          nullptr) == D3D_OK &&
        Code)
    {
        // The buffer size is in bytes, the code in 4-byte words: 400 bytes give 100 words. Words
        // takes a copy, so the buffer can be released afterwards.
        const auto* Begin = static_cast<const DWORD*>(Code->GetBufferPointer());
        Words.assign(Begin, Begin + Code->GetBufferSize() / sizeof(DWORD));
    }
    // Stands outside the success branch so that a buffer returned along with a failure is released
    // as well.
    if (Code)
        Code->Release();
    std::lock_guard<std::mutex> Guard(Lock);
    // Empty code is stored too, so a combination that failed to compile isn't tried again while
    // the program runs.
    Cache[Key] = Words;
    return Words;
}

// Joins the two lifetimes: the code comes from the shared cache, but the shader object belongs to
// this device and is created anew each time. The caller owns the returned reference; null means
// that either the compile or the creation failed.
IDirect3DPixelShader9* CompileOne(IDirect3DDevice9* Device, const char* Text, const D3DXMACRO* Defines,
                                  const char* Entry)
{
    const std::vector<DWORD> Code = CompiledCode(Text, Defines, Entry);
    IDirect3DPixelShader9* Shader = nullptr;
    // The emptiness test comes first so that the device isn't given a null code pointer. No length
    // is passed because Direct3D 9 shader code carries its own end token.
    if (Code.empty() || Device->CreatePixelShader(Code.data(), &Shader) != D3D_OK)
        return nullptr;
    return Shader;
}

// Takes the array by reference so that N is deduced, which lets the same code serve the tables of
// 4 and of 16.
template <size_t N>
void ReleaseAll(IDirect3DPixelShader9* (&Shaders)[N])
{
    for (IDirect3DPixelShader9*& Shader : Shaders)
        if (Shader)
        {
            Shader->Release();
            // Clearing the slot keeps a second Release from dropping the reference twice.
            Shader = nullptr;
        }
}
} // namespace

// Matches the exact, case-sensitive name. The returned text is static, so the caller must not free
// it.
const char* ProjectorIncludeText(const char* FileName)
{
    if (!FileName)
        return nullptr;
    if (std::strcmp(FileName, "complete.h") == 0)
        return CompleteInclude;
    if (std::strcmp(FileName, "basic.h") == 0)
        return BasicInclude;
    return nullptr;
}

// Returns one of four static arrays, so equal arguments give the same address, on which the key in
// CompiledCode relies.
const char* ProjectorShaderText(bool HardwareShadowMaps, bool Complete)
{
    if (HardwareShadowMaps)
        return Complete ? HardwareComplete : HardwareBasic;
    return Complete ? ComparingComplete : ComparingBasic;
}

// Fills both pairs of tables for one shadow map family: 4 combinations for the basic kind and 16
// for the complete one, each with two entry points, 40 shaders in all. A failure leaves its own
// slot null and doesn't stop the rest.
void FD3DShadowProjectors::Compile(IDirect3DDevice9* Device, bool HardwareShadowMaps)
{
    // Runs before the device check, so the old shaders are dropped even when Device is null, and
    // the tables are then left empty.
    Release();
    if (!Device)
        return;
    // Macro definitions must be strings, so the loop counters 0 and 1 pick their text here.
    static const char* const Values[2] = {"0", "1"};
    const char* Basic = ProjectorShaderText(HardwareShadowMaps, false);
    const char* Complete = ProjectorShaderText(HardwareShadowMaps, true);
    for (int32_t P = 0; P < 2; ++P)
        for (int32_t E = 0; E < 2; ++E)
        {
            // The empty last element has a null name and ends the list, both for D3DX and for the
            // key loop in CompiledCode.
            const D3DXMACRO Defines[] = {{"ProjectedIsYuv", Values[P]}, {"EffectIsYuv", Values[E]}, {}};
            // A YUV projected texture with a plain effect texture gives 2 * 1 + 0 = 2. Whoever
            // picks a shader must build the index the same way.
            const int32_t Index = 2 * P + E;
            BasicOrtho[Index] = CompileOne(Device, Basic, Defines, "ps_shadow_ortho");
            BasicProj[Index] = CompileOne(Device, Basic, Defines, "ps_shadow_proj");
        }
    for (int32_t P = 0; P < 2; ++P)
        for (int32_t E = 0; E < 2; ++E)
            for (int32_t S = 0; S < 2; ++S)
                for (int32_t F = 0; F < 2; ++F)
                {
                    const D3DXMACRO Defines[] = {{"ProjectedIsYuv", Values[P]},
                                                 {"EffectIsYuv", Values[E]},
                                                 {"SideIsYuv", Values[S]},
                                                 {"FloorIsYuv", Values[F]},
                                                 {}};
                    // Each flag is one bit, the projected texture highest: projected, side and
                    // floor in YUV with a plain effect give 8 + 0 + 2 + 1 = 11.
                    const int32_t Index = 8 * P + 4 * E + 2 * S + F;
                    CompleteOrtho[Index] = CompileOne(Device, Complete, Defines, "ps_shadow_ortho");
                    CompleteProj[Index] = CompileOne(Device, Complete, Defines, "ps_shadow_proj");
                }
}

// Drops the device objects but not the cached code. Empty slots are skipped, so it can be called
// before any Compile or twice in a row, though the device must still allow its shaders to be
// released.
void FD3DShadowProjectors::Release()
{
    ReleaseAll(BasicProj);
    ReleaseAll(BasicOrtho);
    ReleaseAll(CompleteProj);
    ReleaseAll(CompleteOrtho);
}
