// The fixed vertex shaders. matWorldViewProjection sits in c4..c7 (rows)
// for every shader that transforms a mesh. The exposure record (x: tone
// scale, y: glow exposure, z: exposure, w: adapted luminance) reaches the
// light and tone-map shaders either as a vertex texture in s0 or, on
// adapters that render to vertex buffers, through stream 1 (TEXCOORD1).

#include "render_d3d9/shaders/FixedShaders.h"

namespace
{
#define MG_EXPOSURE_INPUT                                                                                              \
    "#ifdef R2VB\n"                                                                                                    \
    "#define EXPOSURE_IN , float4 exposureIn : TEXCOORD1\n"                                                            \
    "#define EXPOSURE exposureIn\n"                                                                                    \
    "#else\n"                                                                                                          \
    "sampler2D exposureRecord : register(s0);\n"                                                                       \
    "#define EXPOSURE_IN\n"                                                                                            \
    "#define EXPOSURE tex2Dlod(exposureRecord, float4(0.5f, 0.5f, 0.0f, 0.0f))\n"                                      \
    "#endif\n"

// A cloaked object: its clip position and the same position as projective
// screen coordinates for the scene behind it.
const char StealthBlend[] = R"(
float4x4 matWorldViewProjection : register(c4); // uploaded transposed
struct VS_OUT
{
  float4 Position : POSITION;
  float4 Screen : TEXCOORD0;
  float2 UV : TEXCOORD1;
};
VS_OUT vs_main(float4 position : POSITION, float2 uv : TEXCOORD0)
{
  VS_OUT o;
  o.Position = mul(position, matWorldViewProjection);
  o.Screen = float4(0.5f * (o.Position.x + o.Position.w), 0.5f * (o.Position.w - o.Position.y), o.Position.z,
                    o.Position.w);
  o.UV = uv;
  return o;
}
)";

// A light volume (the unit volume scaled by FrustumParam_0),
// with the exposure; the pixel shaders find the pixel from VPOS.
const char RenderLightVolume[] = MG_EXPOSURE_INPUT R"(
float4x4 matWorldViewProjection : register(c4); // uploaded transposed
float4 f2HalfRcpRenderTargetSize : register(c8);
float4 FrustumParam_0 : register(c44);
struct VS_OUT
{
  float4 Position : POSITION;
  float4 Exposure : TEXCOORD1;
  float4 Screen : TEXCOORD2; // projective texture coordinates of the pixel's centre
};
VS_OUT vs_main(float4 position : POSITION EXPOSURE_IN)
{
  VS_OUT o;
  // The unit volume scaled to the light's reach (the stencil mark and the lit
  // pass must cover the same pixels); a frustum's far factor scales it whole.
  float4 p = position;
  p.xyz *= FrustumParam_0.xyz;
  if (FrustumParam_0.w > 0.0f)
    p.xyz *= FrustumParam_0.w;
  o.Position = mul(p, matWorldViewProjection);
  o.Screen = float4(0.5f * (o.Position.x + o.Position.w) + f2HalfRcpRenderTargetSize.x * o.Position.w,
                    0.5f * (o.Position.w - o.Position.y) + f2HalfRcpRenderTargetSize.y * o.Position.w,
                    o.Position.z, o.Position.w);
#ifdef STENCIL_ONLY
  o.Exposure = 0.0f;
#else
  o.Exposure = EXPOSURE.zzzz;
#endif
  return o;
}
)";

// A full-screen light quad in clip space; the night kind passes the glow
// exposure instead.
const char RenderLightFullScreen[] = MG_EXPOSURE_INPUT R"(
float4 f2HalfRcpRenderTargetSize : register(c8);
struct VS_OUT
{
  float4 Position : POSITION;
  float2 UV : TEXCOORD0;
  float4 Exposure : TEXCOORD1;
};
VS_OUT vs_main(float4 position : POSITION, float2 uv : TEXCOORD0 EXPOSURE_IN)
{
  VS_OUT o;
  o.Position = position;
  o.UV = uv + f2HalfRcpRenderTargetSize.xy;
#ifdef NIGHT
  o.Exposure = EXPOSURE.yyyy;
#else
  o.Exposure = EXPOSURE.zzzz;
#endif
  return o;
}
)";

// The tone map's per-frame terms from the exposure record: the noise
// coordinates through matNoiser, (exposure g, white W, k, dark level) and
// the blue-shift window.
const char ToneMaper[] = MG_EXPOSURE_INPUT R"(
row_major float4x4 matNoiser : register(c0);
float4 VECTOR_LUM_mG : register(c6);
float4 Blue_Shift_Color_toOneCoeff : register(c7);
float4 Mbs_bsAtt_toZero_none : register(c8);
struct VS_OUT
{
  float4 Position : POSITION;
  float2 UV : TEXCOORD0;
  float2 NoiseUV : TEXCOORD1;
  float4 Curve : TEXCOORD2;
  float4 Window : TEXCOORD3;
};
VS_OUT vs_main(float4 position : POSITION, float2 uv : TEXCOORD0 EXPOSURE_IN)
{
  float4 e = EXPOSURE;
  VS_OUT o;
  o.Position = position;
  o.UV = uv;
  o.NoiseUV = mul(float4(uv, 1.0f, 1.0f), matNoiser).xy;
  float x = max(e.x, 0.000001f);
  float k = Mbs_bsAtt_toZero_none.y / x;
  o.Curve = float4(e.z * Blue_Shift_Color_toOneCoeff.w, 1.0f / x, k, e.z * Mbs_bsAtt_toZero_none.z);
  o.Window = saturate(e.z * k + Mbs_bsAtt_toZero_none.x).xxxx;
  return o;
}
)";

// Thresholds of the bright pass from the exposure record (x, z).
const char BrightPasser[] = MG_EXPOSURE_INPUT R"(
float4 glowremT : register(c0);
float4 corT : register(c1);
struct VS_OUT
{
  float4 Position : POSITION;
  float2 UV : TEXCOORD0;
  float4 Thresholds : TEXCOORD1;
};
VS_OUT vs_main(float4 position : POSITION, float2 uv : TEXCOORD0 EXPOSURE_IN)
{
  float4 e = EXPOSURE;
  float x = max(e.x, 0.000001f);
  float r = e.z / x;
  VS_OUT o;
  o.Position = position;
  o.UV = uv;
  o.Thresholds = float4(x * clamp(r * glowremT.y, 1.0f, glowremT.x), x * clamp(r * corT.y, 1.0f, corT.x),
                        x * clamp(r * glowremT.w, 1.0f, glowremT.z), corT.z);
  return o;
}
)";

// The position through matWorldViewProjection alone (also the shader of an
// invalid material).
const char PassThrough[] = R"(
float4x4 matWorldViewProjection : register(c4); // uploaded transposed
float4 vs_main(float4 position : POSITION) : POSITION
{
  return mul(position, matWorldViewProjection);
}
)";

// The cone fan as a disc on screen: centre (c0.x, c0.y) and radius c0.z in
// pixels of a c1.x by c1.y target.
const char CirclePlacer[] = R"(
float4 circle : register(c0);
float4 targetSize : register(c1);
float4 vs_main(float3 position : POSITION) : POSITION
{
  float2 pixel = circle.xy + position.xy * circle.z;
  return float4(pixel.x / targetSize.x * 2.0f - 1.0f, 1.0f - pixel.y / targetSize.y * 2.0f, 0.0f, 1.0f);
}
)";

// The ring strip placed around a hit (UV_HPO.xy in clip units): the outer
// ring (radius 1) and inner ring (0.5) map through SVOV_STOT to radii and
// distortions; R_BS_CT gives the aspect, the noise and the hit's texel.
const char CircleDistorter[] = R"(
float4 UV_HPO : register(c0);
float4 SVOV_STOT : register(c1);
float4 R_BS_CT : register(c2);
struct VS_OUT
{
  float4 Position : POSITION;
  float4 Ring : TEXCOORD0;
};
VS_OUT vs_main(float3 position : POSITION)
{
  float len = length(position.xy);
  float2 dir = position.xy / max(len, 0.0001f);
  float radius = SVOV_STOT.x * len + SVOV_STOT.y;
  float distortion = SVOV_STOT.z * radius + SVOV_STOT.w;
  VS_OUT o;
  o.Position = float4(UV_HPO.xy + dir * radius * float2(1.0f, R_BS_CT.x), 0.0f, 1.0f);
  float2 offset = -dir * distortion * float2(0.5f, -0.5f * R_BS_CT.x);
  o.Ring = float4(offset * (1.0f + R_BS_CT.y * sin(dir.x * 37.0f)), 0.0f, saturate(len * 2.0f - 1.0f));
  return o;
}
)";

// A tracked object pushed out along its normals, the more the farther.
const char TrackedObjectEnlarger[] = R"(
float4x4 matWorldViewProjection : register(c4); // uploaded transposed
float4 enlargeDatas : register(c8);
float4 vs_main(float4 position : POSITION, float3 normal : NORMAL) : POSITION
{
  float4 p = position;
  p.xyz += normal * enlargeDatas.x;
  return mul(p, matWorldViewProjection);
}
)";

void Add(std::vector<FD3DShaderSource>& Out, int32_t Slot, const char* Name, const char* Text,
         const char* Defines = "", ED3DShaderCondition Condition = ED3DShaderCondition::Always)
{
    AddVertexShaderSource(Out, Slot, Name, Text, Defines, Condition);
}
} // namespace

void AppendVertexShaderSources(std::vector<FD3DShaderSource>& Out)
{
    Add(Out, D3DVS_Invalid, "VS_Invalid", PassThrough);
    Add(Out, D3DVS_StealthBlend, "StealthBlendVertexShader", StealthBlend);
    Out.back().ShaderModel = "vs_1_1";
    const auto R2VB = ED3DShaderCondition::RenderToVertexBuffer;
    const auto Texture = ED3DShaderCondition::VertexTexture;
    Add(Out, D3DVS_DS_RenderLightVolume, "DS_VS_RenderLightVolume", RenderLightVolume, "R2VB", R2VB);
    Add(Out, D3DVS_DS_RenderLightFullScreen, "DS_VS_RenderLightFullScreen_ATI", RenderLightFullScreen, "R2VB", R2VB);
    Add(Out, D3DVS_DS_RenderLightFullScreen_Night, "DS_VS_RenderLightFullScreen_Night_ATI", RenderLightFullScreen,
        "R2VB;NIGHT", R2VB);
    Add(Out, D3DVS_ToneMaper, "VS_ToneMaper_ATI", ToneMaper, "R2VB", R2VB);
    Add(Out, D3DVS_BrightPasser, "VS_BrightPasser_ATI", BrightPasser, "R2VB", R2VB);
    Add(Out, D3DVS_DS_RenderLightVolume, "DS_VS_RenderLightVolume_NVIDIA", RenderLightVolume, "", Texture);
    Add(Out, D3DVS_DS_RenderLightFullScreen, "DS_VS_RenderLightFullScreen_NVIDIA", RenderLightFullScreen, "",
        Texture);
    Add(Out, D3DVS_DS_RenderLightFullScreen_Night, "DS_VS_RenderLightFullScreen_Night_NVIDIA", RenderLightFullScreen,
        "NIGHT", Texture);
    Add(Out, D3DVS_ToneMaper, "VS_ToneMaper_NVIDIA", ToneMaper, "", Texture);
    Add(Out, D3DVS_BrightPasser, "VS_BrightPasser_NVIDIA", BrightPasser, "", Texture);
    Add(Out, D3DVS_DS_RenderLightVolume_StencilOnly, "DS_VS_RenderLightVolume_StencilOnly", RenderLightVolume,
        "STENCIL_ONLY");
    Add(Out, D3DVS_WVProj_PassThrough, "VS_WVProj_PassThrough", PassThrough);
    Add(Out, D3DVS_CirclePlacer, "CirclePlacer", CirclePlacer);
    Add(Out, D3DVS_CircleDistorter, "CircleDistorter", CircleDistorter);
    Add(Out, D3DVS_TrackedObjectEnlarger, "TrackedObjectEnlarger", TrackedObjectEnlarger);
}
