// The deferred lighting shaders. The G-buffer holds the world-space normal
// packed into 0..1 with the material byte in alpha (s15), the albedo with its
// specular intensity in alpha (s14) and the packed device depth
// 65535 x (1 - z/w) with the emissive amount in its second channel (s13).
// A pixel's view position comes from its screen position u, v and that
// depth: (vec_mul x (u, 1 - v, z/w, z/w) + vec_add) divided by its w; the
// normal turns into view space through matWorldToCamera. Lights come out in
// the HDR scene's units: times the exposure the vertex shader passes.

#include "render_d3d9/shaders/FixedShaders.h"

#include <string>

namespace
{
const char DeferredLight[] = R"(
float4 vec_mul : register(c8);
float4 vec_add : register(c9);
float4 matWorldToCamera[3] : register(c12); // the rows of the world-to-view rotation
float4 LightPosition : register(c20);
float4 LightColor : register(c21);
float4 LightDirection : register(c22);
float4 LightAttenuationParams : register(c23);
float4 LightExtraParams : register(c24);
float4 LightSpotParams : register(c25);
row_major float4x4 matCameraToTexProj : register(c26);
row_major float4x4 matCameraToShadowTexProj : register(c30);
float4 ShadowMapSize : register(c34);
float4 fogColor : register(c35);
float4 fogDatas : register(c36);
float4 SoftShadowOffsets0 : register(c37);
float4 LightBiasParams : register(c38);
float4 SoftShadowOffsets1 : register(c39);
// Registers in rising order, as the OpenGL backend binds them.
sampler2D Sampler4 : register(s4);
sampler2D Sampler5 : register(s5);
sampler2D Sampler6 : register(s6);
sampler2D Sampler7 : register(s7);
sampler2D Sampler2 : register(s13);
sampler2D Sampler1 : register(s14);
sampler2D Sampler0 : register(s15);

struct FSurface
{
  float3 Position;
  float3 Normal;
  float4 Albedo;
  float Emissive;
  float Wrap;     // the diffuse model's wrap weight (0: one-sided)
  float Exponent; // the specular exponent
};

FSurface ReadSurface(float2 uv)
{
  FSurface s;
  float4 packedDepth = tex2D(Sampler2, uv);
  float z = 1.0f - packedDepth.r / 65535.0f;
  float4 p = vec_mul * float4(uv.x, 1.0f - uv.y, z, z) + vec_add;
  s.Position = p.xyz / p.w;
  float4 n = tex2D(Sampler0, uv);
  float3 w = n.xyz * 2.0f - 1.0f;
  s.Normal = normalize(w.x * matWorldToCamera[0].xyz + w.y * matWorldToCamera[1].xyz + w.z * matWorldToCamera[2].xyz);
  float m = floor(n.a * 255.0f + 0.5f);
  s.Wrap = floor(fmod(m, 128.0f) / 32.0f) * 0.25f;
  s.Exponent = max(exp2(floor(fmod(m, 32.0f) / 2.0f)), 1.0f);
  s.Emissive = packedDepth.g;
  s.Albedo = tex2D(Sampler1, uv);
  return s;
}

float3 Shade(FSurface s, float3 toLight, float attenuation)
{
  float facing = dot(s.Normal, toLight);
  float diffuse = saturate((facing + s.Wrap) / (1.0f + s.Wrap));
#ifdef FAST
  return LightColor.rgb * s.Albedo.rgb * diffuse * attenuation;
#else
  float3 h = normalize(toLight - normalize(s.Position));
  float specular = facing > 0.0f ? pow(saturate(dot(s.Normal, h)), s.Exponent) * LightAttenuationParams.w * s.Albedo.a
                                 : 0.0f;
  return LightColor.rgb * (s.Albedo.rgb * diffuse + specular) * attenuation;
#endif
}

float Attenuation(float d)
{
  float range = saturate(1.0f - d / max(LightAttenuationParams.z, 0.0001f));
#ifdef FAST
  return range;
#else
  float falloff = LightExtraParams.x;
  return range * pow(range, falloff) /
         (1.0f + LightAttenuationParams.x * d + LightAttenuationParams.y * d * d);
#endif
}

#if SHADOW_MODE >= 0
float ShadowTap(float4 sc, float2 offset)
{
  float4 at = sc + float4(offset * sc.w, 0.0f, 0.0f);
#ifdef HARDWARE_SHADOWS
  return tex2Dproj(Sampler5, at).r;
#else
  return tex2Dproj(Sampler5, at).r + LightBiasParams.x >= at.z / at.w ? 1.0f : 0.0f;
#endif
}

float Shadow(float3 position, float2 vpos)
{
  float4 sc = mul(float4(position, 1.0f), matCameraToShadowTexProj);
#if SHADOW_MODE == 0
  return ShadowTap(sc, float2(0.0f, 0.0f));
#elif SHADOW_MODE == 1
  float2 t = ShadowMapSize.xy;
  return 0.25f * (ShadowTap(sc, float2(-0.5f, -0.5f) * t) + ShadowTap(sc, float2(0.5f, -0.5f) * t) +
                  ShadowTap(sc, float2(-0.5f, 0.5f) * t) + ShadowTap(sc, float2(0.5f, 0.5f) * t));
#else
  float2 rotation = tex2D(Sampler7, vpos * ShadowMapSize.zw).rg * 2.0f - 1.0f;
  float2x2 r = float2x2(rotation.x, -rotation.y, rotation.y, rotation.x);
  float sum = ShadowTap(sc, mul(SoftShadowOffsets0.xy, r) * ShadowMapSize.xy) +
              ShadowTap(sc, mul(SoftShadowOffsets0.zw, r) * ShadowMapSize.xy) +
              ShadowTap(sc, mul(-SoftShadowOffsets0.xy, r) * ShadowMapSize.xy) +
              ShadowTap(sc, mul(-SoftShadowOffsets0.zw, r) * ShadowMapSize.xy);
#if SHADOW_MODE == 3
  sum += ShadowTap(sc, mul(SoftShadowOffsets1.xy, r) * ShadowMapSize.xy) +
         ShadowTap(sc, mul(SoftShadowOffsets1.zw, r) * ShadowMapSize.xy) +
         ShadowTap(sc, mul(-SoftShadowOffsets1.xy, r) * ShadowMapSize.xy) +
         ShadowTap(sc, mul(-SoftShadowOffsets1.zw, r) * ShadowMapSize.xy);
  return sum * 0.125f;
#else
  return sum * 0.25f;
#endif
#endif
}
#endif

#ifdef OMNI
// Paraboloid maps: the front half in s5, the back half in s6 (or nothing
// for a one-map light, light kind 9).
float OmniShadow(float3 lightSpace)
{
  float d = length(lightSpace);
  float3 v = lightSpace / max(d, 0.0001f);
  float depth = d / max(LightAttenuationParams.z, 0.0001f) - LightBiasParams.x;
  if (v.z >= 0.0f)
    return tex2D(Sampler5, v.xy / (1.0f + v.z) * 0.5f + 0.5f).r >= depth ? 1.0f : 0.0f;
  if (LightColor.w > 8.5f)
    return 1.0f;
  return tex2D(Sampler6, v.xy / (1.0f - v.z) * 0.5f + 0.5f).r >= depth ? 1.0f : 0.0f;
}
#endif

// Full-screen quads pass the pixel's texture coordinate, volumes its
// projective screen coordinates.
#if defined(FULLSCREEN) || defined(FOG) || defined(DIRECTIONAL)
float4 ps_main(float2 vpos : VPOS, float2 screenUV : TEXCOORD0, float4 exposure : TEXCOORD1) : COLOR0
{
  float2 uv = screenUV;
#else
float4 ps_main(float2 vpos : VPOS, float4 exposure : TEXCOORD1, float4 screen : TEXCOORD2) : COLOR0
{
  float2 uv = screen.xy / screen.w;
#endif
#ifdef BACKFACE_MARKER
  return float4(0.0f, 0.0f, 0.0f, 0.0f);
#else
  FSurface s = ReadSurface(uv);
  float3 result;
#if defined(FULLSCREEN)
  result = LightColor.rgb * s.Albedo.rgb;
#ifndef NO_EMISSIVE
  result += s.Albedo.rgb * s.Emissive;
#endif
#elif defined(FOG)
  float f = saturate((s.Position.z - fogDatas.x) / max(fogDatas.y - fogDatas.x, 0.0001f));
  return float4(fogColor.rgb * exposure.x, f);
#elif defined(DIRECTIONAL)
  result = Shade(s, -LightDirection.xyz, 1.0f);
#else
  float3 toLight = LightPosition.xyz - s.Position;
  float d = length(toLight);
  toLight /= max(d, 0.0001f);
  float attenuation = Attenuation(d);
#ifdef SPOT
  float cone = dot(-toLight, LightDirection.xyz);
  attenuation *= saturate((cone - LightSpotParams.x) / max(LightSpotParams.y - LightSpotParams.x, 0.0001f));
#endif
#ifdef PROJECTED
  float4 tc = mul(float4(s.Position, 1.0f), matCameraToTexProj);
  attenuation *= tc.w > 0.0f ? 1.0f : 0.0f;
#ifdef TEXTURED
  float4 projected = tex2Dproj(Sampler4, tc);
#ifdef OTHER_MODE
  attenuation *= projected.a;
#else
  attenuation *= dot(projected.rgb, float3(0.3f, 0.59f, 0.11f));
#endif
#endif
#endif
#if SHADOW_MODE >= 0
  attenuation *= Shadow(s.Position, vpos);
#endif
#ifdef OMNI
  float3 lightSpace = mul(float4(s.Position, 1.0f), matCameraToShadowTexProj).xyz;
#ifdef OMNI_SHADOW
  attenuation *= OmniShadow(lightSpace);
#endif
#ifdef TEXTURED
  float3 v = normalize(lightSpace);
  attenuation *= dot(tex2D(Sampler4, v.xy / (1.0f + abs(v.z)) * 0.5f + 0.5f).rgb, float3(0.3f, 0.59f, 0.11f));
#endif
#endif
  result = Shade(s, toLight, attenuation);
#ifdef SPY
  result = dot(result, float3(0.3f, 0.59f, 0.11f));
#endif
#endif
  return float4(result * exposure.x, 1.0f);
#endif
}
)";

// The textures of every surface shader, on the registers the variant's
// defines name (the specular mask and the normal map only where it has them);
// each text below follows them.
const char SurfaceTextureSamplers[] = R"(
sampler2D DiffuseAndMaskTexture : register(DIFFUSE_REGISTER);
#ifdef SPECULAR_REGISTER
sampler2D SpecularMaskTexture : register(SPECULAR_REGISTER);
#endif
#ifdef NORMAL_REGISTER
sampler2D NormalMap : register(NORMAL_REGISTER);
#endif
)";

// Projected images (surface shaders 4 to 15). Texture coordinate 0 is the
// projector's coordinate of the pixel (projective); 1, with a mask, the
// surface's own coordinates, whose mask alpha under a half cuts the image
// where the surface itself has holes.
// Into the G-buffer (4 to 11) they pack as the material shaders do: target
// 0 the world normal (tilted by the third texture through the tangent
// frame) in 0..1 with a material byte of 0, target 1 the image times the
// colour (c1) and colour scale (c0.x) with the second texture's specular
// mask, target 2 the stored depth 65535 x (1 - z/w) with no emissive.
// Over the lit frame (12 to 15, FORWARD) they give one colour: the image,
// which the pass multiplies the frame by, or, with hdrscale, adds at the
// scale c0 and the exposure.
const char SurfaceShader[] = R"(
#ifdef MASK_REGISTER
sampler2D MaskBaseTexture : register(MASK_REGISTER);
#endif
#ifdef HDRSCALE
sampler2D hdrscale : register(s12);
#endif
#if defined(HDRSCALE) || !defined(FORWARD)
float4 ProjectorScale : register(c0);
#endif
#ifndef FORWARD
float4 ProjectorColor : register(c1);
#endif
struct PS_IN
{
  float4 Projected : TEXCOORD0;
#ifdef MASK_REGISTER
  float2 Surface : TEXCOORD1;
#endif
#ifndef FORWARD
  float4 Depth : TEXCOORD4;
  float3 Normal : TEXCOORD6;
#ifdef NORMAL_REGISTER
  float4 Tangent : TEXCOORD7;
#endif
#endif
};
#ifdef FORWARD
float4 ps_main(PS_IN i) : COLOR0
#else
struct PS_OUT
{
  float4 Normal : COLOR0;
  float4 Albedo : COLOR1;
  float4 Depth : COLOR2;
};
PS_OUT ps_main(PS_IN i)
#endif
{
  float4 image = tex2Dproj(DiffuseAndMaskTexture, i.Projected);
  float cover = 1.0f;
#ifdef MASK_REGISTER
  cover = tex2D(MaskBaseTexture, i.Surface).a;
  clip(cover - 0.5f);
#endif
#ifdef FORWARD
#ifdef HDRSCALE
  float3 light = image.rgb * ProjectorScale.rgb * tex2D(hdrscale, float2(0.5f, 0.5f)).r;
  return float4(light, cover);
#else
  return float4(image.rgb, cover);
#endif
#else
  float3 n = normalize(i.Normal);
#ifdef NORMAL_REGISTER
  float3 t = normalize(i.Tangent.xyz);
  float3 b = cross(n, t);
  float3 m = tex2Dproj(NormalMap, i.Projected).xyz * 2.0f - 1.0f;
  n = normalize(m.x * t + m.y * b + m.z * n);
#endif
  float specular = 1.0f;
#ifdef SPECULAR_REGISTER
  specular = tex2Dproj(SpecularMaskTexture, i.Projected).r;
#endif
  PS_OUT o;
  o.Albedo = float4(image.rgb * ProjectorColor.rgb * ProjectorScale.x, specular);
  o.Normal = float4(n * 0.5f + 0.5f, 0.0f);
  o.Depth = float4(65535.0f - 65535.0f * (i.Depth.z / i.Depth.w), 0.0f, 0.0f, 0.0f);
  return o;
#endif
}
)";

// Decals laid over the normal and albedo targets (the screen-textured
// pass). Texture coordinate 0 is the pixel's position projected onto the
// screen's texels, 1 the decal's own coordinates. What lies under the pixel
// comes from copies of the two targets (s15 normal, s14 albedo); the
// decal's diffuse alpha times its colour's alpha says how much of it covers
// the surface. The albedo and specular mask blend toward the decal's; the
// normal keeps its material byte and, with a normal map, is tilted by the
// map's relief in a frame built around it (no tangents reach this pass).
const char SurfaceOverTargets[] = R"(
float4 SpecularScale : register(c0);
float4 DecalColor : register(c1);
sampler2D Sampler1 : register(s14);
sampler2D Sampler0 : register(s15);
struct PS_OUT
{
  float4 Normal : COLOR0;
  float4 Albedo : COLOR1;
};
PS_OUT ps_main(float4 screen : TEXCOORD0, float2 uv : TEXCOORD1)
{
  float2 pixel = screen.xy / screen.w;
  float4 underNormal = tex2D(Sampler0, pixel);
  float4 underAlbedo = tex2D(Sampler1, pixel);
  float4 diffuse = tex2D(DiffuseAndMaskTexture, uv) * DecalColor;
  float cover = saturate(diffuse.a);
  float specular = SpecularScale.x;
#ifdef SPECULAR_REGISTER
  specular *= tex2D(SpecularMaskTexture, uv).r;
#endif
  PS_OUT o;
  o.Albedo = lerp(underAlbedo, float4(diffuse.rgb, specular), cover);
  float3 n = underNormal.xyz * 2.0f - 1.0f;
#ifdef NORMAL_REGISTER
  float3 m = tex2D(NormalMap, uv).xyz * 2.0f - 1.0f;
  float3 helper = abs(n.z) < 0.999f ? float3(0.0f, 0.0f, 1.0f) : float3(1.0f, 0.0f, 0.0f);
  float3 t = normalize(cross(helper, n));
  float3 b = cross(n, t);
  n = normalize(lerp(n, m.x * t + m.y * b + m.z * n, cover));
#endif
  o.Normal = float4(n * 0.5f + 0.5f, underNormal.a);
  return o;
}
)";

void Light(std::vector<FD3DShaderSource>& Out, int32_t Slot, const char* Name, std::string Defines,
           ED3DShaderCondition Condition = ED3DShaderCondition::Always)
{
    AddPixelShaderSource(Out, Slot, Name, DeferredLight, "SHADOW_MODE=-1;" + std::move(Defines), Condition);
}
} // namespace

void AppendLightShaderSources(std::vector<FD3DShaderSource>& Out)
{
    Light(Out, D3DPS_DS_RenderLight_BackFaceMarker, "DS_RenderLight_BackFaceMarker", "BACKFACE_MARKER");
    Light(Out, D3DPS_DS_RenderLight_FullScreen, "DS_RenderLight_FullScreen", "FULLSCREEN");
    Light(Out, D3DPS_DS_RenderLight_FullScreenNoEmissive, "DS_RenderLight_FullScreenNoEmissive",
          "FULLSCREEN;NO_EMISSIVE");
    Light(Out, D3DPS_DS_RenderLight_Point, "DS_RenderLight_Point", "");
    Light(Out, D3DPS_DS_RenderLight_Point_FAST, "DS_RenderLight_Point_FAST", "FAST");
    Light(Out, D3DPS_DS_RenderLight_Point_Spy, "DS_RenderLight_Point_Spy", "SPY");
    Light(Out, D3DPS_DS_RenderLight_Spot, "DS_RenderLight_Spot", "SPOT");
    Light(Out, D3DPS_DS_RenderLight_Spot_FAST, "DS_RenderLight_Spot_FAST", "SPOT;FAST");
    Light(Out, D3DPS_DS_RenderLight_Directional, "DS_RenderLight_Directional", "DIRECTIONAL");
    Light(Out, D3DPS_DS_RenderLight_Fog, "DS_RenderLight_Fog", "FOG");

    // Surface shaders: registers of the diffuse, normal, specular and mask
    // base textures (-1: absent), and whether hdrscale is read. 4-11 are the
    // projected image with its second (s1) and third (s2) textures, the
    // second only, the third only, neither; each plain, then cut by the
    // surface's mask (s3).
    struct FSurfaceVariant
    {
        int8_t Diffuse, Normal, Specular, Mask;
        bool Hdr;
    };
    static const std::string OverTargetsText = std::string(SurfaceTextureSamplers) + SurfaceOverTargets;
    static const std::string ProjectedText = std::string(SurfaceTextureSamplers) + SurfaceShader;
    static const FSurfaceVariant Variants[D3DSurfaceShaderCount] = {
        {3, 5, 4, -1, false}, {3, 5, -1, -1, false}, {3, -1, 4, -1, false}, {3, -1, -1, -1, false},
        {0, 2, 1, -1, false}, {0, 2, 1, 3, false},  {0, -1, 1, -1, false}, {0, -1, 1, 3, false},
        {0, 2, -1, -1, false}, {0, 2, -1, 3, false}, {0, -1, -1, -1, false}, {0, -1, -1, 3, false},
        {0, -1, -1, -1, false}, {0, -1, -1, 1, false}, {0, -1, -1, -1, true}, {0, -1, -1, 1, true},
    };
    for (int32_t I = 0; I < D3DSurfaceShaderCount; ++I)
    {
        const FSurfaceVariant& V = Variants[I];
        std::string Defines = "DIFFUSE_REGISTER=s" + std::to_string(V.Diffuse);
        if (V.Normal >= 0)
            Defines += ";NORMAL_REGISTER=s" + std::to_string(V.Normal);
        if (V.Specular >= 0)
            Defines += ";SPECULAR_REGISTER=s" + std::to_string(V.Specular);
        if (V.Mask >= 0)
            Defines += ";MASK_REGISTER=s" + std::to_string(V.Mask);
        if (V.Hdr)
            Defines += ";HDRSCALE";
        if (I >= 12)
            Defines += ";FORWARD";
        // The first four draw over the frame's targets, the rest are
        // projected decals that pack the G-buffer themselves.
        AddPixelShaderSource(Out, D3DPS_SurfaceShaderFirst + I, "SurfaceShader",
                             I < 4 ? OverTargetsText.c_str() : ProjectedText.c_str(), Defines);
    }

    // Shadowed lights: four groups of five (textured plain mode, untextured
    // plain mode, textured other mode, untextured other mode; inside a group
    // no shadow map, then shadow modes 0 to 3), then the four omni lights
    // (index bit 0: a shadow map, bit 1: no projector texture). Shadow modes
    // come compiled for both kinds of shadow map; hardware maps filter modes
    // 0 and 1 alike, so both use the one-tap shader.
    for (int32_t Group = 0; Group < 4; ++Group)
    {
        std::string Base = "PROJECTED";
        if (Group % 2 == 0)
            Base += ";TEXTURED";
        if (Group >= 2)
            Base += ";OTHER_MODE";
        const int32_t First = D3DPS_ShadowedLightFirst + 5 * Group;
        AddPixelShaderSource(Out, First, "DS_RenderLight_Projected", DeferredLight, "SHADOW_MODE=-1;" + Base);
        for (int32_t Mode = 0; Mode < 4; ++Mode)
        {
            AddPixelShaderSource(Out, First + 1 + Mode, "DS_RenderLight_Projected", DeferredLight,
                                 "SHADOW_MODE=" + std::to_string(Mode) + ";" + Base,
                                 ED3DShaderCondition::FloatShadows);
            AddPixelShaderSource(Out, First + 1 + Mode, "DS_RenderLight_Projected", DeferredLight,
                                 "HARDWARE_SHADOWS;SHADOW_MODE=" + std::to_string(Mode == 1 ? 0 : Mode) + ";" + Base,
                                 ED3DShaderCondition::HardwareShadows);
        }
    }
    for (int32_t Omni = 0; Omni < 4; ++Omni)
    {
        std::string Defines = "SHADOW_MODE=-1;OMNI";
        if (Omni & 1)
            Defines += ";OMNI_SHADOW";
        if (!(Omni & 2))
            Defines += ";TEXTURED";
        AddPixelShaderSource(Out, D3DPS_ShadowedLightFirst + 20 + Omni, "DS_RenderLight_Omni", DeferredLight, Defines);
    }
}
