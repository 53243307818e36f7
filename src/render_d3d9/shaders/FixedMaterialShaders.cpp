// The fixed deferred shaders: built from the same text pieces as the
// material shaders, so their G-buffer packing always matches.

#include "core/LogOutput.h"
#include "platform/d3dx9/D3DX9.h"
#include "render_d3d9/shaders/LightBeamShaders.h"
#include "render_d3d9/shaders/MaterialPixelShaders.h"

using namespace plat::d3d9;

namespace
{
// One row per generated shader. The flags choose which inputs ps_main declares, so they have to
// agree with the names the Albedo text reads: inDiffuse needs VertexColor, and Texture0 or
// texCoord0 needs Texture.
struct FFixedVariant
{
    bool Texture;
    bool VertexColor;
    // Read only when Texture is set. It widens texCoord0 to three components, whose z the .xyzz
    // swizzle hands to tex2Dproj as the divisor.
    bool Projected;
    const char* Albedo;
};

// Indexed by the shader number, so rows keep the enum's order. A missing row would compile but
// leave Albedo null, which cannot be appended to the text.
constexpr FFixedVariant Variants[GeneratedFixed_Count] = {
    {false, false, false, "  interface.Albedo = half3( 0.5f, 0.5f, 0.0f );\n"},
    {false, false, false, "  interface.Albedo = ConstantColor.xyz;\n"},
    {false, true, false, "  interface.Albedo = inDiffuse.xyz * ConstantColor.xyz;\n"},
    {true, false, false, "  interface.Albedo = tex2D(Texture0, texCoord0).xyz * ConstantColor.xyz;\n"},
    {true, true, false,
     "  half4 texel = tex2D(Texture0, texCoord0);\n"
     "  interface.Albedo = inDiffuse.xyz * texel.xyz * ConstantColor.xyz;\n"},
    {true, false, true, "  interface.Albedo = tex2Dproj(Texture0, texCoord0.xyzz).xyz * ConstantColor.xyz;\n"},
    {true, true, true,
     "  half4 texel = tex2Dproj(Texture0, texCoord0.xyzz);\n"
     "  interface.Albedo = inDiffuse.xyz * texel.xyz * ConstantColor.xyz;\n"},
};
} // namespace

std::string GenerateFixedDeferredShaderText(int32_t Which)
{
    if (Which < 0 || Which >= GeneratedFixed_Count)
        return {};
    const FFixedVariant& V = Variants[Which];
    std::string Text;
    Text.reserve(4096);
    // The GeneratedFixed_Albedo variant gets no constant or sampler declarations, so its row must
    // read neither.
    if (Which != GeneratedFixed_Albedo)
        Text += V.Texture ? "half4    ConstantColor : register(c0);\nsampler2D Texture0      : register(s0);\n"
                          : "half4 ConstantColor : register(c0);\n";
    Text += "struct PS_OUTPUT\n{\nhalf4 r0    : COLOR0;\nhalf4 r1    : COLOR1;\nfloat4 r2    : COLOR2;\n};\n";
    // The flags match those given to EmitInterfaceDefaults below; change both calls together.
    EmitInterfaceDeclaration(Text, false, false, true);
    EmitTargetPacking(Text, false);
    Text += "PS_OUTPUT ps_main(\nfloat4 VPosition:            TEXCOORD4,\nhalf4 VNormalInCameraSpace: TEXCOORD5,\n"
            "half3 VNormalInWorldSpace:TEXCOORD6,\nhalf4 VTangent:             TEXCOORD7 \n";
    // The parameter list so far ends without a comma, so each optional parameter brings its own in
    // front.
    if (V.VertexColor)
        Text += ",half4 inDiffuse : COLOR0\n";
    if (V.Texture)
        Text += V.Projected ? ",half3 texCoord0 : TEXCOORD0\n" : ",half2 texCoord0 : TEXCOORD0\n";
    Text += ")\n{\n  PS_INTERFACE interface;\n  PS_OUTPUT    output;\n  half3 vNormal  = VNormalInWorldSpace.xyz;\n"
            "  half4 vTangent = VTangent;\n";
    EmitInterfaceDefaults(Text, false, false, true);
    // Follows the defaults so that this albedo is the value the ComputeRT calls pack.
    Text += V.Albedo;
    Text += "  output.r0 = ComputeRT0( interface );\n  output.r1 = ComputeRT1( interface );\n"
            "  output.r2 = ComputeRT2( interface );\n  return output;\n}\n";
    return Text;
}

void FD3DGeneratedFixedShaders::Create(IDirect3DDevice9* Device)
{
    if (!Device)
        return;
    for (int32_t I = 0; I < GeneratedFixed_Count; ++I)
    {
        // A filled slot is kept, so a repeated call makes only the shaders that are still null.
        if (Shaders[I])
            continue;
        const std::vector<DWORD> Code =
            CompileShaderText(D3DXSHADER_PREFER_FLOW_CONTROL, "ps_3_0", GenerateFixedDeferredShaderText(I), "ps_main");
        if (Code.empty() || Device->CreatePixelShader(Code.data(), &Shaders[I]) != D3D_OK)
        {
            Shaders[I] = nullptr;
            FLogOutput::WriteFormatted(GLogOutput, u"D3D9: fixed deferred shader %i was not made", I);
        }
    }
}

void FD3DGeneratedFixedShaders::Release()
{
    for (IDirect3DPixelShader9*& Shader : Shaders)
    {
        if (Shader)
            Shader->Release();
        // Null marks the slot as unmade, which lets Create fill it again.
        Shader = nullptr;
    }
}
