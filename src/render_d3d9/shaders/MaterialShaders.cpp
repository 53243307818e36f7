// The simple material shaders (a texture, a projected texture or a constant
// colour, with or without the vertex colour, scaled into the HDR range by
// hdrscale unless they write the albedo target) and the depth fills of the
// shadow maps.

#include "render_d3d9/shaders/FixedShaders.h"

namespace
{
const char SimpleMaterial[] = R"(
half4 ConstantColor : register(c0);
#if defined(TEXTURE) || defined(PROJECTED)
sampler2D Texture0 : register(s0);
#endif
#ifndef ALBEDO
sampler2D hdrscale : register(s12);
#endif
float4 ps_main(float4 inDiffuse : COLOR0, float4 texCoord0 : TEXCOORD0) : COLOR0
{
#if defined(DIFFUSE) && (defined(TEXTURE) || defined(PROJECTED))
  // A texture with the vertex colour: the passes that pick these set no
  // constant, so c0 holds whatever the previous pass left there.
  float4 c = inDiffuse;
#else
  float4 c = ConstantColor;
#ifdef DIFFUSE
  c *= inDiffuse;
#endif
#endif
#if defined(PROJECTED)
  c *= tex2Dproj(Texture0, texCoord0.xyzz);
#elif defined(TEXTURE)
  c *= tex2D(Texture0, texCoord0.xy);
#endif
#ifndef ALBEDO
  c.rgb *= tex2D(hdrscale, float2(0.5f, 0.5f)).r;
#endif
  return c;
}
)";

// Depth into red: z / w of a perspective or orthographic projection, or the
// distance over the radius of a paraboloid map (TEXCOORD1.x). The masked
// kinds cut by their texture's alpha.
const char DepthFill[] = R"(
#ifdef MASKED
sampler2D Texture0 : register(s0);
#endif
float4 ps_main(float2 uv : TEXCOORD0, float4 depth : TEXCOORD1) : COLOR0
{
#ifdef MASKED
  clip(tex2D(Texture0, uv).a - 0.5f);
#endif
#if defined(PARABOLOID)
  clip(depth.y);
  float z = depth.x;
#elif defined(ORTHO)
  float z = depth.z;
#else
  float z = depth.z / max(depth.w, 0.0001f);
#endif
  return float4(z, z, z, 1.0f);
}
)";
} // namespace

void AppendMaterialShaderSources(std::vector<FD3DShaderSource>& Out, int32_t)
{
    AddPixelShaderSource(Out, D3DPS_OneTexture, "OneTexture", SimpleMaterial, "TEXTURE;DIFFUSE");
    AddPixelShaderSource(Out, D3DPS_OneTextureProjected, "OneTextureProjected", SimpleMaterial, "PROJECTED;DIFFUSE");
    AddPixelShaderSource(Out, D3DPS_ConstantColor, "ConstantColor", SimpleMaterial, "DIFFUSE");
    AddPixelShaderSource(Out, D3DPS_OneTextureNoDiffuse, "OneTextureNoDiffuse", SimpleMaterial, "TEXTURE");
    AddPixelShaderSource(Out, D3DPS_OneTextureProjectedNoDiffuse, "OneTextureProjectedNoDiffuse", SimpleMaterial,
                         "PROJECTED");
    AddPixelShaderSource(Out, D3DPS_ConstantColorNoDiffuse, "ConstantColorNoDiffuse", SimpleMaterial, "");
    AddPixelShaderSource(Out, D3DPS_OneTextureNoDiffuseAlbedo, "OneTextureNoDiffuse", SimpleMaterial,
                         "TEXTURE;ALBEDO");
    const ED3DShaderCondition Fill = ED3DShaderCondition::DepthFill;
    AddPixelShaderSource(Out, D3DPS_ZfillingOrtho, "ZfillingOrtho", DepthFill, "ORTHO", Fill);
    AddPixelShaderSource(Out, D3DPS_ZfillingOrtho_Masked, "ZfillingOrtho_Masked", DepthFill, "ORTHO;MASKED", Fill);
    AddPixelShaderSource(Out, D3DPS_Zfilling, "Zfilling", DepthFill, "", Fill);
    AddPixelShaderSource(Out, D3DPS_Zfilling_Masked, "Zfilling_Masked", DepthFill, "MASKED", Fill);
    AddPixelShaderSource(Out, D3DPS_ZfillingParaboloid, "ZfillingParaboloid", DepthFill, "PARABOLOID");
    AddPixelShaderSource(Out, D3DPS_ZfillingParaboloid_Masked, "ZfillingParaboloid_Masked", DepthFill,
                         "PARABOLOID;MASKED");
}
