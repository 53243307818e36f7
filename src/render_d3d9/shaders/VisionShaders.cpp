// Heat, thermal and EMF vision: the passes that write heat or depth into the
// vision targets, the screen composites that colour them, the particle
// materials and the EMF materials. Heat values travel in the green channel
// and depth in blue, which the composites read back.

#include "render_d3d9/shaders/FixedShaders.h"

namespace
{
// Heat of a source: heatDatas.x, attenuated by the depth in TEXCOORD0.z.
const char HeatSource[] = R"(
float4 heatDatas : register(c0);
float4 ps_main(float4 inDiffuse : COLOR0, float4 depth : TEXCOORD0) : COLOR0
{
  float d = depth.z / max(depth.w, 0.0001f);
  return float4(0.0f, heatDatas.x * inDiffuse.a, d, 1.0f);
}
)";

// The composite: green (heat) and blue (depth) of the scene and of the
// after-image, the after-image kept where it exceeds the scene, looked up in
// the palette, film noise, scan lines and levels (weights.z, weights.w).
const char HeatScreenBlt[] = R"(
float4 weights : register(c0);
float4 tileLines : register(c1);
sampler2D scene : register(s0);
sampler2D textNoise : register(s1);
sampler2D HeatCode : register(s2);
sampler2D blurredScene : register(s3);
sampler2D horlines : register(s4);
float4 ps_main(float2 uv : TEXCOORD0, float2 noiseUV : TEXCOORD1) : COLOR0
{
  float2 s = saturate(tex2D(scene, uv).gb);
  float2 a = saturate(tex2D(blurredScene, uv).gb);
  float2 pair = lerp(s, a, saturate(weights.x * (a - s)));
  float3 p = tex2D(HeatCode, pair).rgb;
  float3 n = tex2D(textNoise, noiseUV).rgb;
  p = p + weights.y * (2.0f * p * n - p);
  p *= tex2D(horlines, uv * tileLines.xy).rgb;
  return float4(saturate(p) * weights.z + weights.w, 1.0f);
}
)";

// The thermal depth passes: depth into blue, the heat of the surface (or of
// its texture) into green; the sprites cut by their texture's alpha.
const char ThermalZPass[] = R"(
float4 heatDatas : register(c0);
#ifdef TEXTURED
sampler2D Texture0 : register(s0);
#endif
float4 ps_main(float4 inDiffuse : COLOR0, float2 uv : TEXCOORD0, float4 depth : TEXCOORD1) : COLOR0
{
  float heat = heatDatas.x;
  float alpha = 1.0f;
#ifdef TEXTURED
  float4 t = tex2D(Texture0, uv);
  alpha = t.a;
#ifdef TEXTURE_HEAT
  heat *= t.r;
#endif
#endif
#ifdef TRANSLUCENT
  alpha *= inDiffuse.a;
#endif
  return float4(0.0f, heat, depth.z / max(depth.w, 0.0001f), alpha);
}
)";

// Transparent surfaces in heat vision: their heat (heatDatas.x) weighted by
// the texture (and by a mask), blended over the scene.
const char HeatTransparency[] = R"(
float4 heatDatas : register(c0);
sampler2D Texture0 : register(s0);
#ifdef MASKED
sampler2D Mask : register(s1);
#endif
float4 ps_main(float4 inDiffuse : COLOR0, float2 uv : TEXCOORD0) : COLOR0
{
  float4 t = tex2D(Texture0, uv);
  float a = t.a;
#ifdef SPRITE
  a *= inDiffuse.a;
#endif
#ifdef MASKED
  a *= tex2D(Mask, uv).a;
#endif
  return float4(0.0f, heatDatas.x * dot(t.rgb, float3(0.3f, 0.59f, 0.11f)), heatDatas.y, a);
}
)";

const char HeatTransparencyExtra[] = R"(
float4 Heat_Att_Cte_None : register(c0);
float4 ps_main(float4 inDiffuse : COLOR0) : COLOR0
{
  return float4(0.0f, Heat_Att_Cte_None.x * inDiffuse.a * Heat_Att_Cte_None.y + Heat_Att_Cte_None.z, 0.0f,
                inDiffuse.a);
}
)";

// The EMF composite: the scene's field (green) and the glow, a cell pattern,
// interference noise (steps.z) and levels (colorCorrector.xy).
const char EMFScreenBlt[] = R"(
float4 steps : register(c0);
float4 colorCorrector : register(c1);
sampler2D scene : register(s0);
sampler2D textNoise : register(s1);
sampler2D secondary : register(s2);
sampler2D glow : register(s3);
sampler2D beehave : register(s4);
float4 ps_main(float2 uv : TEXCOORD0, float2 noiseUV : TEXCOORD1) : COLOR0
{
  float field = saturate(tex2D(scene, uv).g * steps.x + tex2D(glow, uv).g * steps.y);
  float3 cells = tex2D(beehave, noiseUV).rgb;
  float3 c = tex2D(secondary, float2(field, 0.5f)).rgb * cells;
  float n = tex2D(textNoise, noiseUV).r;
  c = lerp(c, c * n, steps.z);
  return float4(saturate(c * colorCorrector.x + colorCorrector.y), 1.0f);
}
)";

// Moving clouds of the EMF screen: two noise layers at offsets c0.xy, c0.zw,
// thicker with the view depth the G-buffer's stored depth gives.
const char EMFClouder[] = R"(
float4 fogColor : register(c0);
)" MG_GBUFFER_VIEW_DEPTH R"(
float4 distancescaling : register(c41);
sampler2D cloudTexture : register(s0);
sampler2D depth : register(s13);
float4 ps_main(float2 uv : TEXCOORD0, float2 turned : TEXCOORD1) : COLOR0
{
  float cloud = tex2D(cloudTexture, uv).r * tex2D(cloudTexture, turned).r;
  float z = max(ViewDepth(tex2D(depth, uv).r), 0.0001f);
  float a = lerp(fogColor.a, 1.0f, saturate(distancescaling.x / z + distancescaling.y));
  return float4(fogColor.r, fogColor.gb * (0.4f * cloud + 0.8f), a);
}
)";

// Particles: texture times vertex colour, scaled into the HDR range; the
// z-blended kind fades where the particle nears the scene's depth.
const char ParticleMaterial[] = R"(
sampler2D Texture0 : register(s0);
sampler2D hdrscale : register(s12);
#ifdef ZBLENDED
float4 fadeDatas : register(c0);
sampler2D sceneDepth : register(s1);
#endif
float4 ps_main(float4 inDiffuse : COLOR0, float2 uv : TEXCOORD0, float4 screen : TEXCOORD1) : COLOR0
{
  float4 c = tex2D(Texture0, uv) * inDiffuse;
  c.rgb *= tex2D(hdrscale, float2(0.5f, 0.5f)).r;
#ifdef ZBLENDED
  float sceneZ = tex2Dproj(sceneDepth, screen).r;
  c.a *= saturate((sceneZ - screen.z) * fadeDatas.x);
#endif
  return c;
}
)";

// EMF materials: the field colour (c0) of an object, masked by its texture,
// with its depth in blue for the composites; the stealth blend distorts the
// scene behind a cloaked object.
const char StealthBlend[] = R"(
float4 stealthDatas : register(c0);
sampler2D scene : register(s0);
sampler2D distortion : register(s1);
float4 ps_main(float4 screen : TEXCOORD0, float2 uv : TEXCOORD1) : COLOR0
{
  float2 d = (tex2D(distortion, uv).rg * 2.0f - 1.0f) * stealthDatas.x;
  float4 c = tex2Dproj(scene, screen + float4(d * screen.w, 0.0f, 0.0f));
  return float4(c.rgb * stealthDatas.yyy, stealthDatas.z);
}
)";

const char EMFMaterial[] = R"(
float4 emfColor : register(c0);
#ifdef MASK
sampler2D Texture0 : register(s0);
#endif
#ifdef PRESET
sampler2D emfTexture : register(s2);
#endif
float4 ps_main(float2 uv : TEXCOORD0, float4 depth : TEXCOORD1, float2 emfUV : TEXCOORD2) : COLOR0
{
  float4 c = emfColor;
#ifdef PRESET
  float4 e = tex2D(emfTexture, emfUV);
#ifdef INVERSE
  e.rgb = 1.0f - e.rgb;
#endif
  c.rgb *= e.rgb;
#endif
#ifdef MASK
  c.a *= tex2D(Texture0, uv).a;
#endif
#ifdef WITH_DEPTH
  c.b = depth.z / max(depth.w, 0.0001f);
#endif
  return c;
}
)";

const char BlankPixelShader[] = R"(
float4 ps_main() : COLOR0
{
  return float4(0.0f, 0.0f, 0.0f, 0.0f);
}
)";
} // namespace

void AppendVisionShaderSources(std::vector<FD3DShaderSource>& Out, int32_t Part)
{
    if (Part == 0)
    {
        AddPixelShaderSource(Out, D3DPS_HeatSource, "HeatSource", HeatSource);
        AddPixelShaderSource(Out, D3DPS_HeatScreenBlt, "HeatScreenBlt", HeatScreenBlt);
        AddPixelShaderSource(Out, D3DPS_ThermalZPass, "ThermalZPass", ThermalZPass);
        AddPixelShaderSource(Out, D3DPS_ThermalSpriteZPassTranslucent, "ThermalSpriteZPassTranslucent", ThermalZPass,
                             "TEXTURED;TRANSLUCENT");
        AddPixelShaderSource(Out, D3DPS_ThermalSpriteZPassTexture, "ThermalSpriteZPassTexture", ThermalZPass,
                             "TEXTURED");
        AddPixelShaderSource(Out, D3DPS_ThermalZPassTextureHeat, "ThermalZPassTextureHeat", ThermalZPass,
                             "TEXTURED;TEXTURE_HEAT");
        AddPixelShaderSource(Out, D3DPS_HeatTransparencySprite, "HeatTransparencySprite", HeatTransparency, "SPRITE");
        AddPixelShaderSource(Out, D3DPS_HeatTransparency, "HeatTransparency", HeatTransparency);
        AddPixelShaderSource(Out, D3DPS_HeatTransparencyMasked, "HeatTransparencyMasked", HeatTransparency, "MASKED");
        AddPixelShaderSource(Out, D3DPS_HeatTransparencyExtra, "HeatTransparencyExtra", HeatTransparencyExtra);
        AddPixelShaderSource(Out, D3DPS_EMFScreenBlt, "EMFScreenBlt", EMFScreenBlt);
        AddPixelShaderSource(Out, D3DPS_EMFClouder, "EMFClouder", EMFClouder);
        AddPixelShaderSource(Out, D3DPS_ParticleMaterial, "ParticleMaterial", ParticleMaterial);
        AddPixelShaderSource(Out, D3DPS_ParticleMaterial_ZBlended, "ParticleMaterial_ZBlended", ParticleMaterial,
                             "ZBLENDED");
        return;
    }
    AddPixelShaderSource(Out, D3DPS_StealthBlend, "StealthBlend", StealthBlend);
    AddPixelShaderSource(Out, D3DPS_DefaultEMF, "DefaultEMF", EMFMaterial, "MASK");
    AddPixelShaderSource(Out, D3DPS_DefaultEMF_Z, "DefaultEMF_Z", EMFMaterial, "MASK;WITH_DEPTH");
    AddPixelShaderSource(Out, D3DPS_PresetEMF_Z, "PresetEMF_Z", EMFMaterial, "MASK;PRESET;WITH_DEPTH");
    AddPixelShaderSource(Out, D3DPS_PresetInvEMF_Z, "PresetInvEMF_Z", EMFMaterial, "MASK;PRESET;INVERSE;WITH_DEPTH");
    AddPixelShaderSource(Out, D3DPS_PresetTranspEMF, "PresetTranspEMF", EMFMaterial, "MASK;PRESET");
    AddPixelShaderSource(Out, D3DPS_TranspEMFNoMask, "TranspEMFNoMask", EMFMaterial, "");
    AddPixelShaderSource(Out, D3DPS_BlankPixelShader, "BlankPixelShader", BlankPixelShader);
}
