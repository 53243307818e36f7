/*
 * Generates the HLSL text of a KX by KY box filter and compiles it into a pixel shader.
 * LuminanceKernels turns the back buffer and grid sizes into two kernels, GenerateLuminanceFilter
 * writes the loops and the final division for one kernel through FShaderTextBuilder, and
 * CompileLuminanceFilter hands that text to the compiler and the device. Only this last step needs
 * a device, so sizes and text can be computed without one.
 */
#include "render_d3d9/shaders/LuminanceFilter.h"

#include "platform/d3dx9/D3DX9.h"
#include "render_d3d9/shaders/LightBeamShaders.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <vector>

using namespace plat::d3d9;

void FShaderTextBuilder::AppendFormat(const char* Format, ...)
{
    va_list Args;
    va_start(Args, Format);
    va_list Measure;
    va_copy(Measure, Args);
    // Measuring consumes the argument list, so it runs on the copy and leaves Args for the real
    // write. A result of 0 or below, an empty text or a format error, appends nothing.
    const int Needed = std::vsnprintf(nullptr, 0, Format, Measure);
    va_end(Measure);
    if (Needed > 0)
    {
        std::vector<char> Buffer(size_t(Needed) + 1);
        std::vsnprintf(Buffer.data(), Buffer.size(), Format, Args);
        Text_.append(Buffer.data(), size_t(Needed));
    }
    va_end(Args);
}

FLuminanceKernels LuminanceKernels(uint32_t Width, uint32_t Height, int32_t GridX, int32_t GridY)
{
    // The fraction is cut off: 1920 x 1080 with a 16 x 12 grid gives 240 / 16 = 15 and 135 / 12 =
    // 11.25, so an iteration kernel of 15 x 11.
    FLuminanceKernels K;
    // A back buffer smaller than the grid would give an empty kernel and a
    // weight of 0 (a division by zero in the shader): at least one texel.
    K.IterationX = std::max(1, int32_t((float(Width) * 0.125f) / float(std::max(GridX, 1))));
    K.IterationY = std::max(1, int32_t((float(Height) * 0.125f) / float(std::max(GridY, 1))));
    K.FinalX = std::max(1, GridX);
    K.FinalY = std::max(1, GridY);
    return K;
}

std::string GenerateLuminanceFilter(int32_t KX, int32_t KY, float* WeightOut)
{
    KX = std::max(KX, 1);
    KY = std::max(KY, 1);
    FShaderTextBuilder B;
    B.AppendText("half4 textureStep : register(c0);\n");
    B.AppendText("sampler2D texture0 : register(s0);\n");
    B.AppendText("float4 ps_main( half2 texcoord0 : TEXCOORD0 ) :COLOR0\n");
    B.AppendText("{\n");
    B.AppendText("  float4 result = float4(0.0f,0.0f,0.0f,0.0f);\n");
    B.AppendText("  half2 texdecal=0.0f;\n");
    const int32_t RX = KX % 2, HX = (KX - RX) / 2;
    const int32_t RY = KY % 2, HY = (KY - RY) / 2;
    // KX 15 gives HX 7 and RX 1: taps run from -6.5 in steps of 2 to 5.5. The extra 0.1 keeps that
    // last tap inside the strict comparison, and HX 0 makes an empty range.
    const float IStart = float(-(HX - 1)) - 0.5f * float(RX);
    const float IEnd = float(HX - 1) - 0.5f * float(RX) + 0.1f;
    const float JStart = float(-(HY - 1)) - 0.5f * float(RY);
    const float JEnd = float(HY - 1) - 0.5f * float(RY) + 0.1f;
    auto Sample = [&](const char* Indent, const char* X, const char* Y, const char* Factor)
    {
        B.AppendFormat("%stexdecal.xy = half2(%s, %s);\n", Indent, X, Y);
        B.AppendFormat("%stexdecal.xy *= textureStep.xy;\n", Indent);
        B.AppendFormat("%sresult += %stex2D(texture0, texcoord0 + texdecal);\n", Indent, Factor);
    };
    char HXText[32], HYText[32];
    std::snprintf(HXText, sizeof(HXText), "%ff", float(HX));
    std::snprintf(HYText, sizeof(HYText), "%ff", float(HY));
    float Weight = 0.0f;
    // Main block: one bilinear tap covers two texels per axis.
    B.AppendFormat("  for(half i = %ff ; i < %ff ; i+=2.0f)\n", IStart, IEnd);
    B.AppendText("  {\n");
    B.AppendFormat("    for(half j = %ff ; j < %ff ; j+=2.0f)\n", JStart, JEnd);
    B.AppendText("    {\n");
    Sample("      ", "i", "j", "");
    B.AppendText("    }\n");
    B.AppendText("  }\n");
    // A full tap averages four texels, so the total weight equals KX * KY / 4. For 15 x 11: 35 +
    // 2.5 + 3.5 + 0.25 = 41.25.
    Weight = float(HX * HY);
    if (RX >= 1)
    {
        B.AppendFormat("    for(half j = %ff ; j < %ff ; j+=2.0f)\n", JStart, JEnd);
        B.AppendText("    {\n");
        Sample("      ", HXText, "j", "0.500000f * ");
        B.AppendText("    }\n");
        Weight += 0.5f * float(HY);
    }
    if (RY >= 1)
    {
        B.AppendFormat("  for(half i = %ff ; i < %ff ; i+=2.0f)\n", IStart, IEnd);
        B.AppendText("  {\n");
        Sample("    ", "i", HYText, "0.500000f * ");
        B.AppendText("  }\n");
        Weight += 0.5f * float(HX);
    }
    if (RX * RY >= 1)
    {
        Sample("  ", HXText, HYText, "0.250000f * ");
        Weight += 0.25f;
    }
    B.AppendFormat("  result /= %ff;\n", Weight);
    B.AppendText("  return result;\n}\n");
    if (WeightOut)
        *WeightOut = Weight;
    return B.Text();
}

IDirect3DPixelShader9* CompileLuminanceFilter(IDirect3DDevice9* Device, int32_t KX, int32_t KY)
{
    if (!Device)
        return nullptr;
    const std::vector<DWORD> Code =
        CompileShaderText(D3DXSHADER_PREFER_FLOW_CONTROL, "ps_3_0", GenerateLuminanceFilter(KX, KY), "ps_main");
    IDirect3DPixelShader9* Shader = nullptr;
    if (Code.empty() || Device->CreatePixelShader(Code.data(), &Shader) != D3D_OK)
        return nullptr;
    // The caller holds the reference and has to release it.
    return Shader;
}
