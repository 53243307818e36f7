/*
 * Builds the HLSL text of a light beam's vertex shader, compiles it to shader words and turns
 * those into a Direct3D 9 shader on first use. Two switches shape the text: one adds the side and
 * floor texture coordinates, the other picks where the exposure value is read from. The wrapper
 * object passes its stored index and flag to the generator, hands the text to the compile helper
 * and keeps the result or a failure mark, so later requests do no compiling. Releasing clears
 * both, which lets the next request build again.
 */
#include "render_d3d9/shaders/LightBeamShaders.h"

#include "core/LogOutput.h"
#include "platform/d3dx9/D3DX9.h"
#include "render_d3d9/shaders/LuminanceFilter.h"

#include <utility>

using namespace plat::d3d9;

std::vector<DWORD> CompileShaderText(DWORD Flags, const char* Profile, const std::string& Text, const char* Entry)
{
    // Fills Out only on success, so after two failed attempts the vector is still empty, which is
    // how callers recognise failure.
    auto Try = [&](DWORD With, std::vector<DWORD>& Out)
    {
        ID3DXBuffer* Code = nullptr;
        const bool Made = D3DXCompileShader(Text.c_str(), UINT(Text.size()), nullptr, nullptr, Entry, Profile, With,
                                            &Code, nullptr, nullptr) == D3D_OK &&
                          Code;
        if (Made)
        {
            const auto* Begin = static_cast<const DWORD*>(Code->GetBufferPointer());
            // The buffer size is in bytes, the vector counts words: 400 bytes become 100 entries.
            // The copy must precede the release below, which may free the memory.
            Out.assign(Begin, Begin + Code->GetBufferSize() / sizeof(DWORD));
        }
        // Checked apart from the result, so a buffer handed out by a failed compile is released
        // too.
        if (Code)
            Code->Release();
        return Made;
    };
    std::vector<DWORD> Code;
    if (Try(Flags, Code))
        return Code;
    if (Flags & D3DXSHADER_PREFER_FLOW_CONTROL)
        Try((Flags & ~D3DXSHADER_PREFER_FLOW_CONTROL) | D3DXSHADER_AVOID_FLOW_CONTROL, Code);
    else if (Flags & D3DXSHADER_AVOID_FLOW_CONTROL)
        Try((Flags & ~D3DXSHADER_AVOID_FLOW_CONTROL) | D3DXSHADER_PREFER_FLOW_CONTROL, Code);
    return Code;
}

std::string GenerateLightBeamVertexShader(bool S, bool R2VB)
{
    FShaderTextBuilder B;
    B.AppendText("struct VS_OUT\n{\n"
                 "  float4 RastPosition : POSITION;\n"
                 "  float4 colorp : COLOR0;\n"
                 "  float4 DepthTextureCoords : TEXCOORD0;\n"
                 "  float4 ProjectedTextureCoords : TEXCOORD1;\n"
                 "  float4 EffectTextureCoords : TEXCOORD2;\n");
    if (S)
        B.AppendText("  float4 SideEffectTextureCoords : TEXCOORD3;\n"
                     "  float4 FloorEffectTextureCoords : TEXCOORD4;\n");
    B.AppendText("};\n"
                 "struct VS_IN\n{\n"
                 "  float4 LocalPosition : POSITION;\n"
                 "  float3 normal : NORMAL;\n");
    if (R2VB)
        B.AppendText("  float hdrscale : TEXCOORD1;\n");
    // Declared in register order: a backend that lays the constants out as
    // one block refuses members whose offsets go backwards.
    B.AppendText("};\n"
                 "float4 One : register(c1);\n"
                 "float4x4 matWorldView : register(c4);\n"
                 "float4x4 matSpotTexProj : register(c8);\n"
                 "float4x4 matTexTransf0 : register(c12);\n"
                 "float4x4 EffectTransf : register(c16);\n");
    if (S)
        B.AppendText("float4x4 SideEffectTransf : register(c20);\n"
                     "float4x4 FloorEffectTransf : register(c24);\n");
    B.AppendText("float4 param0 : register(c44);\n"
                 "float4 param1 : register(c45);\n"
                 "float4 maxDiffInt : register(c46);\n"
                 "float4 camPosInLight : register(c47);\n");
    // The name hdrscale is either a vertex input or this sampler, never both.
    if (!R2VB)
        B.AppendText(" sampler2D hdrscale : register(s0); \n");
    // Brightness rises over the first tenth of x and then falls to zero at 1: x = 0.05 gives 0.95
    // * 0.5 = 0.475. The cross-section scale runs from param0.w at x = 0 to 1 at x = 1; with
    // param0.w = 0.2, x = 0.5 gives 0.6.
    B.AppendText("VS_OUT vs_main( VS_IN inp ) \n{\n"
                 "  VS_OUT o;\n"
                 "  float4 local = inp.LocalPosition;\n"
                 "  float x = local.x;\n"
                 "  float4 colour = maxDiffInt * (1.0f - x) * saturate(10.0f * x);\n"
                 "  float depth = x;\n"
                 "  float s = x * (1.0f - param0.w) + param0.w;\n"
                 "  local.yz *= s;\n");
    // Has to come after the taper but before param0.xyz scales the position, as these coordinates
    // are taken in the unscaled space.
    if (S)
        B.AppendText("  float4 floorPos = float4(local.x, local.y + 0.5f, local.z + 0.5f, 1.0f);\n"
                     "  o.FloorEffectTextureCoords = mul(floorPos, FloorEffectTransf);\n"
                     "  float4 sidePos = floorPos;\n"
                     "  sidePos.y = floorPos.z;\n"
                     "  o.SideEffectTextureCoords = mul(sidePos, SideEffectTransf);\n");
    // The effect coordinates are derived from the projected ones before the exposure overwrites
    // the latter's z. The last factor fades faces seen edge-on: an absolute dot product of 0.5
    // gives 0.45, and anything below about 0.09 gives zero.
    B.AppendText("  local.xyz *= param0.xyz;\n"
                 "  local.w = 1.0f;\n"
                 "  o.RastPosition = mul(local, matWorldView);\n"
                 "  o.ProjectedTextureCoords = mul(local, matSpotTexProj);\n"
                 "  o.EffectTextureCoords = mul(o.ProjectedTextureCoords, EffectTransf);\n"
                 "  o.EffectTextureCoords.z = depth;\n"
                 "  o.DepthTextureCoords = mul(local, matTexTransf0);\n"
                 "  colour *= saturate(1.1f * abs(dot(normalize(local.xyz - camPosInLight.xyz), inp.normal)) - 0.1f);\n");
    if (R2VB)
        B.AppendText("  o.ProjectedTextureCoords.z = inp.hdrscale;\n");
    else
        B.AppendText("  o.ProjectedTextureCoords.z = tex2Dlod(hdrscale, float4(0.5f, 0.5f, 0.0f, 0.0f)).r;\n");
    B.AppendText("  o.colorp = colour;\n"
                 "  return o;\n"
                 "}\n");
    return B.Text();
}

// Also serves the move constructor, which relies on the default member values being set before
// Release runs. The source is left without owner or shader, so its Get returns null.
FD3DLightBeamShader& FD3DLightBeamShader::operator=(FD3DLightBeamShader&& Other) noexcept
{
    if (this != &Other)
    {
        Release();
        Owner = std::exchange(Other.Owner, nullptr);
        Index = Other.Index;
        RenderToVertexBuffer = Other.RenderToVertexBuffer;
        Failed = std::exchange(Other.Failed, false);
        Shader = std::exchange(Other.Shader, nullptr);
    }
    return *this;
}

// The returned pointer carries no extra reference and is valid only until this object releases or
// is assigned over.
IDirect3DVertexShader9* FD3DLightBeamShader::Get()
{
    if (Shader || Failed || !Owner)
        return Shader;
    const std::vector<DWORD> Code =
        CompileShaderText(0, "vs_3_0", GenerateLightBeamVertexShader(Index == 1, RenderToVertexBuffer), "vs_main");
    if (Code.empty() || Owner->CreateVertexShader(Code.data(), &Shader) != D3D_OK)
    {
        // The text is fixed: only a broken compiler or device gets here.
        Shader = nullptr;
        // Stops later calls from recompiling and logging again; Release resets it.
        Failed = true;
        FLogOutput::WriteFormatted(GLogOutput, u"D3D9: internal error: light beam shader %d could not be made",
                                   int(Index));
    }
    return Shader;
}

// Keeps the owner, so Get can create the shader anew afterwards.
void FD3DLightBeamShader::Release()
{
    if (Shader)
        Shader->Release();
    Shader = nullptr;
    Failed = false;
}
