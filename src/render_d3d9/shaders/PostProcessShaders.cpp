// The post-process chain's shaders: eye adaptation, bright pass, glow and
// corona blurs, tone mapping, the screen effects, anti-aliasing and the
// depth exports. Remanence is kept in 16-bit unsigned targets scaled by
// 1/65535, so that its slow fade keeps its precision.

#include "render_d3d9/shaders/FixedShaders.h"

namespace
{
#define MG_REMANENCE_CODING                                                                                            \
    "float3 DecodeRemanence(float3 v) { return v * 65535.0f; }\n"                                                      \
    "float3 EncodeRemanence(float3 v) { return saturate(v / 65535.0f); }\n"

// Four bilinear taps at the diagonal half-texel offsets, summed into SUM.
#define MG_DIAGONAL_TAPS(SAMPLER, UV, STEP, SUM)                                                                       \
    "  float2 h_ = 0.5f * " STEP ";\n"                                                                                 \
    "  float4 " SUM " = tex2D(" SAMPLER ", " UV " + float2(-h_.x, -h_.y)) + tex2D(" SAMPLER ", " UV                    \
    " + float2(h_.x, -h_.y)) +\n"                                                                                      \
    "      tex2D(" SAMPLER ", " UV " + float2(-h_.x, h_.y)) + tex2D(" SAMPLER ", " UV " + float2(h_.x, h_.y));\n"

// The average of the four neighbouring texels, into AVERAGE.
#define MG_NEIGHBOUR_AVERAGE(SAMPLER, UV, STEP, AVERAGE)                                                               \
    "  float2 d_ = " STEP ";\n"                                                                                        \
    "  float4 " AVERAGE " = 0.25f * (tex2D(" SAMPLER ", " UV " + float2(d_.x, 0.0f)) + tex2D(" SAMPLER ", " UV         \
    " - float2(d_.x, 0.0f)) +\n"                                                                                       \
    "      tex2D(" SAMPLER ", " UV " + float2(0.0f, d_.y)) + tex2D(" SAMPLER ", " UV " - float2(0.0f, d_.y)));\n"

// 15 taps at -7..7 steps, weights rising to 1 in the middle, sum over 7.
#define MG_GLOW_BLUR15(SAMPLER, UV, STEP)                                                                              \
    "  static const float w[8] = {1.0f, 0.94f, 0.78f, 0.57f, 0.36f, 0.2f, 0.1f, 0.05f};\n"                             \
    "  float4 sum = tex2D(" SAMPLER ", " UV ");\n"                                                                     \
    "  for (int k = 1; k < 8; ++k)\n"                                                                                  \
    "    sum += w[k] * (tex2D(" SAMPLER ", " UV " + k * " STEP ") + tex2D(" SAMPLER ", " UV " - k * " STEP "));\n"

const char ComputeAdaptedLum[] = R"(
float4 adaptationDatas : register(c0);
float4 LimitD_LimitU_time : register(c1);
sampler2D texture0 : register(s0);
sampler2D texture1 : register(s1);
sampler2D hdrscale : register(s2);
float4 ps_main(float2 uv : TEXCOORD0) : COLOR0
{
  float scale = tex2D(hdrscale, float2(0.5f, 0.5f)).r;
  float L = clamp(dot(tex2D(texture0, uv).rgb, float3(0.3f, 0.59f, 0.11f)) / max(scale, 0.0001f),
                  LimitD_LimitU_time.x, LimitD_LimitU_time.y);
  float A = tex2D(texture1, uv).a;
  float t = LimitD_LimitU_time.z;
  float dark = adaptationDatas.z;
#ifdef NV_CURVE
  float adapted = lerp(L, A, pow(adaptationDatas.w, 30.0f * t));
#else
  float target = (L <= dark && A > dark) ? 0.85f * dark : L;
  float step = (1.0f - pow(adaptationDatas.w, 30.0f * t)) * (target - A);
  if (L < A && A < dark)
    step = min(step, adaptationDatas.y);
  float adapted = A + clamp(step, -adaptationDatas.x, adaptationDatas.x);
#endif
  if (t > 2.0f)
    adapted = L;
  float X = LimitD_LimitU_time.w > 0.0f ? LimitD_LimitU_time.w : adapted;
#ifdef NV_CURVE
  float K = 1.0f;
#else
  float K = lerp(554.518f * log2(0.06f * X + 120.0f) - 3788.0f, 46.2329f * log2(10.0f * X + 450.0f) - 402.82f,
                 saturate(0.0142857f * X - 2.571f));
#endif
  float E = clamp(5.54518f * log2(X + 5.0f) - 12.4f, 0.6f, 20.0f);
  return float4(0.0390625f / K, E * (0.00421f * E + 0.24579f), scale * K, adapted);
}
)";

const char GlowBlur15[] = R"(
float4 steps : register(c0);
sampler2D glow : register(s0);
float4 ps_main(float2 uv : TEXCOORD0) : COLOR0
{
)" MG_GLOW_BLUR15("glow", "uv", "steps.xy") R"(
  return sum * (1.0f / 7.0f);
}
)";

// Four bilinear taps at the diagonal half-texel offsets, averaged (or, for
// Down44, summed times steps.z).
const char QuadAverage4[] = R"(
float4 steps : register(c0);
sampler2D texture0 : register(s0);
float4 ps_main(float2 uv : TEXCOORD0) : COLOR0
{
)" MG_DIAGONAL_TAPS("texture0", "uv", "steps.xy", "sum") R"(
#ifdef GAIN
  return steps.z * sum;
#else
  return 0.25f * sum;
#endif
}
)";

// Thresholds from VS_BrightPasser: (glow, corona, remanence, history factor).
const char BrightPass[] = MG_REMANENCE_CODING R"(
float4 timeDatas : register(c1);
sampler2D texture0 : register(s0);
sampler2D texture1 : register(s1);
struct PS_OUT
{
  float4 Glow : COLOR0;
  float4 History : COLOR1;
#ifndef LOW
  float4 Corona : COLOR2;
  float4 WideGlow : COLOR3;
#endif
};
float3 Layer(float3 c, float y, float sum, float threshold)
{
  return (y > threshold && sum >= 0.00001f) ? c * (y - threshold) / sum : float3(0.0f, 0.0f, 0.0f);
}
PS_OUT ps_main(float2 uv : TEXCOORD0, float4 thresholds : TEXCOORD1)
{
  float3 c = tex2D(texture0, uv).rgb;
  float S = c.r + c.g + c.b;
  float y = dot(c, float3(0.3f, 0.59f, 0.11f));
  float3 history = DecodeRemanence(tex2D(texture1, uv).rgb);
  float3 glow = Layer(c, y, S, thresholds.x);
  float3 rem = Layer(c, y, S, thresholds.z);
  if (y > thresholds.z && thresholds.w * y >= dot(history, float3(0.3f, 0.59f, 0.11f)))
    history += timeDatas.z * rem;
  PS_OUT o;
  o.Glow = float4(glow + timeDatas.w * history, 1.0f);
  o.History = float4(EncodeRemanence(min(history, 65000.0f)), 1.0f);
#ifndef LOW
  o.Corona = float4(Layer(c, y, S, thresholds.y), 1.0f);
  o.WideGlow = float4(glow, 1.0f);
#endif
  return o;
}
)";

const char GlowBlurRemanence[] = MG_REMANENCE_CODING R"(
float4 steps : register(c0);
float4 remDatas : register(c3);
sampler2D glow : register(s0);
sampler2D remanence : register(s1);
struct PS_OUT
{
  float4 Glow : COLOR0;
  float4 History : COLOR1;
};
PS_OUT ps_main(float2 uv : TEXCOORD0)
{
  PS_OUT o;
)" MG_GLOW_BLUR15("glow", "uv", "steps.xy") R"(
  o.Glow = sum * (1.0f / 7.0f);
  float3 r = tex2D(remanence, uv).rgb * pow(remDatas.x, 30.0f * remDatas.z) + remDatas.y;
  o.History = float4(max(r, 0.0f), 1.0f);
  return o;
}
)";

// Forwards into target 0 and backwards into target 1: six taps (or seven at
// six-texel strides for the extension) weighted by powers of the decay.
const char CoronaStreak[] = R"(
float4 corBeginWeights : register(c1);
float4 corEndWeights : register(c2);
float4 coronaSteps : register(c4);
sampler2D texture0 : register(s0);
#ifdef EXTEND
sampler2D texture1 : register(s1);
#define TAPS 7
#define BACKWARD texture1
#else
#define TAPS 6
#define BACKWARD texture0
#endif
struct PS_OUT
{
  float4 Forward : COLOR0;
  float4 Backward : COLOR1;
};
PS_OUT ps_main(float2 uv : TEXCOORD0)
{
  float w[7] = {corBeginWeights.x, corBeginWeights.y, corBeginWeights.z, corBeginWeights.w,
                corEndWeights.x, corEndWeights.y, corEndWeights.z};
  float total = 0.0f;
  float4 f = 0.0f, b = 0.0f;
  for (int k = 0; k < TAPS; ++k)
  {
    f += w[k] * tex2D(texture0, uv + k * coronaSteps.xy);
    b += w[k] * tex2D(BACKWARD, uv + k * coronaSteps.zw);
    total += w[k];
  }
  PS_OUT o;
  o.Forward = f / max(total, 0.00001f);
  o.Backward = b / max(total, 0.00001f);
  return o;
}
)";

// The exposure scale comes from VS_ToneMaper in TEXCOORD2.x.
const char Merge[] = R"(
float4 weights : register(c0);
float4 weightPreToneMap : register(c1);
float4 weightNotPreToneMap : register(c2);
sampler2D glow : register(s0);
sampler2D coronaA : register(s1);
sampler2D coronaB : register(s2);
sampler2D wideGlow : register(s3);
float4 ps_main(float2 uv : TEXCOORD0, float4 exposure : TEXCOORD2) : COLOR0
{
  float3 g = weights.x * tex2D(glow, uv).rgb;
  float3 w = tex2D(wideGlow, uv).rgb;
  float3 c = weights.y * (tex2D(coronaA, uv).rgb + tex2D(coronaB, uv).rgb);
  float m = exposure.x * weights.z;
  float3 P = weightPreToneMap.x * g + weightPreToneMap.y * w + weightPreToneMap.z * c;
  float y = dot(P, float3(0.3f, 0.59f, 0.11f));
  float3 result = P * m * (1.0f - exp(-y / max(m, 0.00001f))) / (y + 0.00001f) +
                  weightNotPreToneMap.x * g + weightNotPreToneMap.y * w + weightNotPreToneMap.z * c;
  return float4(result, 1.0f);
}
)";

// VS_ToneMaper passes: TEXCOORD1 the noise coordinates, TEXCOORD2 (exposure
// g, white W, k, dark level), TEXCOORD3.x the blue-shift window.
const char ToneMap[] = R"(
float4 VECTOR_LUM_mG : register(c0);
float4 Blue_Shift_Color_toOneCoeff : register(c1);
#ifdef NIGHT
float4 colorWeight : register(c2);
float4 effetWeight : register(c3);
#else
float4 Mbs_bsAtt_toZero_none : register(c2);
float4 colorOfWar : register(c3);
#endif
float4 colorCorrector : register(c4);
sampler2D texture0 : register(s0);
sampler2D texture2 : register(s1);
#ifdef NOISE
sampler2D noise : register(s2);
#endif
float4 ps_main(float2 uv : TEXCOORD0, float2 noiseUV : TEXCOORD1, float4 curve : TEXCOORD2,
               float4 window : TEXCOORD3) : COLOR0
{
  float3 c = tex2D(texture0, uv).rgb;
  float3 glow = tex2D(texture2, uv).rgb;
  float y = dot(c, VECTOR_LUM_mG.rgb);
#ifdef NIGHT
  float3 shifted = dot(glow, VECTOR_LUM_mG.rgb) * effetWeight.rgb + y * colorWeight.rgb;
  float3 cut = shifted;
#else
  float3 shifted = c + min(window.x, saturate(y * curve.z + Mbs_bsAtt_toZero_none.x)) *
                           (y * Blue_Shift_Color_toOneCoeff.rgb - c);
  float3 cut = glow + shifted * saturate(1.0f - curve.w / (y + 0.0000001f));
#endif
  float g = curve.x;
  float3 result = saturate((1.0f - 1.0f / (1.0f + g * cut)) / (1.0f - 1.0f / (1.0f + g * curve.y)));
#ifndef NIGHT
  result = saturate(result + colorOfWar.w * (dot(result, VECTOR_LUM_mG.rgb) * colorOfWar.rgb - result));
#endif
  result = result * colorCorrector.x + colorCorrector.y;
#ifdef NOISE
  float3 n = tex2D(noise, noiseUV).rgb;
  result = result + colorCorrector.z * (2.0f * result * n - result);
#endif
  return float4(result, 1.0f);
}
)";

// The remanence overlay: the decoded history through the same curve, its
// brightness as alpha for the alpha test.
const char ToneMapRem[] = MG_REMANENCE_CODING R"(
float4 LumWeights_MidGrey : register(c0);
float4 BlueShift : register(c1);
float4 hdrDatas : register(c7);
sampler2D texture0 : register(s0);
float4 ps_main(float2 uv : TEXCOORD0, float4 curve : TEXCOORD2) : COLOR0
{
  float3 c = DecodeRemanence(tex2D(texture0, uv).rgb) * hdrDatas.y;
  float g = curve.x;
  float3 result = saturate((1.0f - 1.0f / (1.0f + g * c)) / (1.0f - 1.0f / (1.0f + g * curve.y)));
  return float4(result, saturate(255.0f * dot(result, LumWeights_MidGrey.rgb)));
}
)";

// The colour of c0 (also the stencil marking pass of the anti-aliased edges).
const char DrawColor[] = R"(
float4 color : register(c0);
float4 ps_main() : COLOR0
{
  return color;
}
)";

const char DrawWeightsAsGray[] = R"(
float4 weights : register(c0);
sampler2D texture0 : register(s0);
float4 ps_main(float2 uv : TEXCOORD0) : COLOR0
{
  float v = dot(tex2D(texture0, uv), weights);
  return float4(v, v, v, 1.0f);
}
)";

// The blurred quarter scene (s4) with an alpha that grows with the view
// depth (the G-buffer's stored depth in s13, turned back into a view depth;
// 30000 and beyond, the sky, count as 0) past the near distance and
// towards the screen's edge: textureStepRevamped = (height / width,
// 150 / (far - near), near / 150, 0), noisePower = (0, strength, edge start,
// 1 / edge width).
const char DepthOfField[] = R"(
float4 textureStepRevamped : register(c0);
float4 noisePower : register(c1);
sampler2D blurred : register(s4);
sampler2D depth : register(s13);
)" MG_GBUFFER_VIEW_DEPTH R"(
float4 ps_main(float2 uv : TEXCOORD0) : COLOR0
{
  float z = ViewDepth(tex2D(depth, uv).r);
  z = z >= 30000.0f ? 0.0f : z;
  float farTerm = saturate(saturate((z - 2.0f) / 15000.0f) - textureStepRevamped.z) * textureStepRevamped.y;
  float2 d = (uv - 0.5f) * float2(1.0f, textureStepRevamped.x);
  float edge = saturate((length(d) - noisePower.z) * noisePower.w);
  return float4(tex2D(blurred, uv).rgb, saturate(farTerm + edge * edge) * noisePower.y);
}
)";

// Two copies of the scene drifting apart: the quad's second and third
// coordinate sets read the two copies, which are averaged.
const char CrossEye[] = R"(
sampler2D scene : register(s0);
float4 ps_main(float2 uv : TEXCOORD0, float2 left : TEXCOORD1, float2 right : TEXCOORD2) : COLOR0
{
  return 0.5f * (tex2D(scene, left) + tex2D(scene, right));
}
)";

// A lens around the screen centre: the radius r becomes
// 0.75 (r + 0.2 (2.5 sat(r - 0.3))^2), blended in by weights.x.
const char FishEye[] = R"(
float4 weights : register(c0);
sampler2D scene : register(s0);
float4 ps_main(float2 uv : TEXCOORD0) : COLOR0
{
  float2 d = uv - 0.5f;
  float r = max(length(d), 0.00001f);
  float bend = 2.5f * saturate(r - 0.3f);
  float lens = 0.75f * (r + 0.2f * bend * bend);
  return tex2D(scene, lerp(uv, 0.5f + d / r * lens, weights.x));
}
)";

// Three taps towards the screen centre at 10, 20 and 30 times the blur
// amount sat(distance - 0.1) x speed x scale, in texels, averaged with the
// pixel: stepUV_cspeed = (1 / width, 1 / height, speed, scale).
const char SpeedBlur[] = R"(
float4 stepUV_cspeed : register(c0);
sampler2D scene : register(s0);
float4 ps_main(float2 uv : TEXCOORD0) : COLOR0
{
  float2 d = uv - 0.5f;
  float2 seen = d * float2(stepUV_cspeed.y / stepUV_cspeed.x, 1.0f);
  float amount = saturate(length(seen) - 0.1f) * stepUV_cspeed.z * stepUV_cspeed.w;
  float2 toCentre = -d / max(length(d), 0.00001f);
  float2 step = toCentre * amount * stepUV_cspeed.xy;
  float4 sum = tex2D(scene, uv) + tex2D(scene, uv + 10.0f * step) + tex2D(scene, uv + 20.0f * step) +
               tex2D(scene, uv + 30.0f * step);
  return sum * 0.25f;
}
)";

// Weights: the centre in specificWeights1.x, tap k (1..7) on each side in the
// following components.
const char GaussianBlur15[] = R"(
float4 steps : register(c0);
float4 specificWeights1 : register(c1);
float4 specificWeights2 : register(c2);
sampler2D source : register(s0);
float4 ps_main(float2 uv : TEXCOORD0) : COLOR0
{
  float w[8] = {specificWeights1.x, specificWeights1.y, specificWeights1.z, specificWeights1.w,
                specificWeights2.x, specificWeights2.y, specificWeights2.z, specificWeights2.w};
  float4 sum = w[0] * tex2D(source, uv);
  for (int k = 1; k < 8; ++k)
    sum += w[k] * (tex2D(source, uv + k * steps.xy) + tex2D(source, uv - k * steps.xy));
  return sum;
}
)";

// The new image (four bilinear taps at the diagonal offsets) blended with the
// history: (n a + o b) / (a + b), a = weights.z sat(n.g - weights.y),
// b = weights.w sat(weights.x o.g - 1/255) + 0.1.
const char AfterImage[] = R"(
float4 weights : register(c0);
float4 offset : register(c1);
sampler2D current : register(s0);
sampler2D history : register(s1);
float4 ps_main(float2 uv : TEXCOORD0) : COLOR0
{
)" MG_DIAGONAL_TAPS("current", "uv", "offset.xy", "sum") R"(
  float4 n = 0.25f * sum;
  float4 o = tex2D(history, uv);
  float a = weights.z * saturate(n.g - weights.y);
  float b = weights.w * saturate(weights.x * o.g - 1.0f / 255.0f) + 0.1f;
  float4 result = (n * a + o * b) / (a + b);
  if (weights.x * o.g <= 1.0f / 255.0f)
    result.b = n.b;
  return result;
}
)";

const char FadeRemanence[] = MG_REMANENCE_CODING R"(
float4 remDatas : register(c0);
sampler2D remanence : register(s0);
struct PS_OUT
{
  float4 History : COLOR0;
  float4 Faded : COLOR1;
};
PS_OUT ps_main(float2 uv : TEXCOORD0)
{
  float3 r = DecodeRemanence(tex2D(remanence, uv).rgb) * pow(remDatas.x, 30.0f * remDatas.z) + remDatas.y * 65535.0f;
  r = max(r, 0.0f);
  PS_OUT o;
  o.History = float4(EncodeRemanence(r), 1.0f);
  o.Faded = float4(r * remDatas.w, 1.0f);
  return o;
}
)";

// The animated texture's coordinates from the pixel: (px zero.x + zero.z,
// py zero.y + zero.w); its red and green move the scene lookup, its alpha
// (with one.x the movie's own weight) is the pass's alpha.
const char SceneDistorter[] = R"(
float4 zero : register(c10);
float4 one : register(c11);
float4 pixelDatas : register(c12);
sampler2D scene : register(s0);
sampler2D animated : register(s1);
float4 ps_main(float2 vpos : VPOS, float4 ring : TEXCOORD0) : COLOR0
{
  float2 uvAnim = float2(vpos.x * zero.x + zero.z, vpos.y * zero.y + zero.w);
  float4 a = tex2D(animated, uvAnim);
  float2 uv = vpos * pixelDatas.xy + pixelDatas.zw + ring.xy;
  float4 c = tex2D(scene, uv);
  c.rgb = lerp(c.rgb, a.rgb, one.x * a.a);
  c.a = ring.w;
  return c;
}
)";

// The texel of the same screen pixel, with one.x as alpha.
const char VposAlphaCopy[] = R"(
float4 one : register(c11);
float4 pixelDatas : register(c12);
sampler2D source : register(s0);
float4 ps_main(float2 vpos : VPOS) : COLOR0
{
  return float4(tex2D(source, vpos * pixelDatas.xy + pixelDatas.zw).rgb, one.x);
}
)";

const char Copy[] = R"(
sampler2D source : register(s0);
float4 ps_main(float2 uv : TEXCOORD0) : COLOR0
{
  return tex2D(source, uv);
}
)";

// The enlarged silhouette of a tracked object, in c0, where the scene in
// front (the G-buffer's alpha) does not cover it.
const char Tracker[] = R"(
float4 trackColor : register(c0);
float4 pixelDatas : register(c1);
sampler2D gbuffer : register(s15);
float4 ps_main(float2 vpos : VPOS) : COLOR0
{
  float cover = tex2D(gbuffer, vpos * pixelDatas.xy + pixelDatas.zw).a;
  return float4(trackColor.rgb, trackColor.a * (1.0f - cover));
}
)";

// Edges found by the luminance difference to the four neighbours (alpha),
// then blurred where marked.
const char AA_Detect[] = R"(
float4 steps : register(c0);
sampler2D source : register(s0);
float Lum(float2 uv) { return dot(tex2D(source, uv).rgb, float3(0.3f, 0.59f, 0.11f)); }
float4 ps_main(float2 uv : TEXCOORD0) : COLOR0
{
  float c = Lum(uv);
  float d = abs(Lum(uv + float2(steps.x, 0.0f)) - c) + abs(Lum(uv - float2(steps.x, 0.0f)) - c) +
            abs(Lum(uv + float2(0.0f, steps.y)) - c) + abs(Lum(uv - float2(0.0f, steps.y)) - c);
  return float4(tex2D(source, uv).rgb, saturate((d - steps.w) * steps.z));
}
)";

const char AA_Blur[] = R"(
float4 steps : register(c0);
sampler2D source : register(s0);
float4 ps_main(float2 uv : TEXCOORD0) : COLOR0
{
  float4 c = tex2D(source, uv);
)" MG_NEIGHBOUR_AVERAGE("source", "uv", "steps.xy", "n") R"(
  return float4(lerp(c.rgb, n.rgb, c.a), 1.0f);
}
)";

// The four neighbours of a marked edge pixel averaged, blended by c1.y.
const char Edge_AA_Smooth[] = R"(
float4 steps : register(c0);
float4 smoothDatas : register(c1);
sampler2D source : register(s0);
float4 ps_main(float2 vpos : VPOS) : COLOR0
{
  float2 uv = (vpos + 0.5f) * steps.xy;
)" MG_NEIGHBOUR_AVERAGE("source", "uv", "steps.xy", "n") R"(
  return float4(lerp(tex2D(source, uv).rgb, n.rgb, smoothDatas.x + smoothDatas.y), smoothDatas.y);
}
)";

// The fill: one value (c0) over the whole target.
const char ZExport[] = R"(
float4 value : register(c0);
float4 ps_main(float2 uv : TEXCOORD0) : COLOR0
{
  return value;
}
)";

// Half-size depth for the low-detail transparency pass: the nearest of the
// four packed depths under a half-size texel (c0 holds the offsets to them),
// written as colour (an R32F target) and as depth (a depth texture).
const char Div4_ZAndSceneExport[] = R"(
float4 offsets : register(c0);
sampler2D packedDepth : register(s0);
struct PS_OUT
{
  float4 Color : COLOR0;
  float Depth : DEPTH;
};
PS_OUT ps_main(float2 uv : TEXCOORD0)
{
  float2 o[4] = {float2(offsets.x, offsets.z), float2(offsets.y, offsets.z), float2(offsets.x, offsets.w),
                 float2(offsets.y, offsets.w)};
  float nearest = 0.0f;
  for (int k = 0; k < 4; ++k)
    nearest = max(nearest, tex2D(packedDepth, uv + o[k]).r);
  PS_OUT r;
  r.Color = float4(nearest, 0.0f, 0.0f, 1.0f);
  r.Depth = saturate(1.0f - nearest / 65535.0f);
  return r;
}
)";

// The half-size transparency brought back: of the half-size texel and its
// four neighbours (c1 holds the steps) the one whose depth is nearest the
// full-size depth gives the colour, unless none is within the tolerance
// (c0.x, relative), where the plain texel is taken.
const char Div4_FinalMix[] = R"(
float4 limits : register(c0);
float4 steps : register(c1);
sampler2D fullDepth : register(s0);
sampler2D halfDepth : register(s1);
sampler2D halfColor : register(s2);
float4 ps_main(float2 uv : TEXCOORD0) : COLOR0
{
  float d = tex2D(fullDepth, uv).r;
  float2 best = uv;
  float bestDiff = abs(tex2D(halfDepth, uv).r - d);
  float2 o[4] = {float2(steps.x, 0.0f), float2(steps.y, 0.0f), float2(0.0f, steps.z), float2(0.0f, steps.w)};
  for (int k = 0; k < 4; ++k)
  {
    float diff = abs(tex2D(halfDepth, uv + 0.25f * o[k]).r - d);
    if (diff < bestDiff)
    {
      bestDiff = diff;
      best = uv + 0.25f * o[k];
    }
  }
  if (bestDiff > limits.x * max(d, 1.0f))
    best = uv;
  return tex2D(halfColor, best);
}
)";

} // namespace

void AppendPostProcessShaderSources(std::vector<FD3DShaderSource>& Out, int32_t Part)
{
    if (Part == 0)
    {
        AddPixelShaderSource(Out, D3DPS_ComputeAdaptedLum, "ComputeAdaptedLum", ComputeAdaptedLum);
        AddPixelShaderSource(Out, D3DPS_ComputeAdaptedLumNV, "ComputeAdaptedLumNV", ComputeAdaptedLum, "NV_CURVE");
        AddPixelShaderSource(Out, D3DPS_GlowBlur15, "GlowBlur15", GlowBlur15);
        AddPixelShaderSource(Out, D3DPS_QuadAverage4, "QuadAverage4", QuadAverage4);
        AddPixelShaderSource(Out, D3DPS_BrightPass, "BrightPass", BrightPass);
        AddPixelShaderSource(Out, D3DPS_BrightPassLow, "BrightPassLow", BrightPass, "LOW");
        AddPixelShaderSource(Out, D3DPS_GlowBlurRemanence, "GlowBlurRemanence", GlowBlurRemanence);
        AddPixelShaderSource(Out, D3DPS_CoronaStreak, "CoronaStreak", CoronaStreak);
        AddPixelShaderSource(Out, D3DPS_GlowBlur15Vertical, "GlowBlur15", GlowBlur15);
        AddPixelShaderSource(Out, D3DPS_CoronaStreakExtend, "CoronaStreakExtend", CoronaStreak, "EXTEND");
        AddPixelShaderSource(Out, D3DPS_Down44, "Down44", QuadAverage4, "GAIN");
        AddPixelShaderSource(Out, D3DPS_Merge, "Merge", Merge);
        AddPixelShaderSource(Out, D3DPS_ToneMap, "ToneMap", ToneMap);
        AddPixelShaderSource(Out, D3DPS_ToneMapN, "ToneMapN", ToneMap, "NOISE");
        AddPixelShaderSource(Out, D3DPS_ToneMapNV, "ToneMapNV", ToneMap, "NIGHT;NOISE");
        AddPixelShaderSource(Out, D3DPS_ToneMapRem, "ToneMapRem", ToneMapRem);
        AddPixelShaderSource(Out, D3DPS_DrawColor, "DrawColor", DrawColor);
        AddPixelShaderSource(Out, D3DPS_DrawWeightsAsGray, "DrawWeightsAsGray", DrawWeightsAsGray);
        AddPixelShaderSource(Out, D3DPS_DepthOfField, "DepthOfField", DepthOfField);
        AddPixelShaderSource(Out, D3DPS_CrossEye, "CrossEye", CrossEye);
        AddPixelShaderSource(Out, D3DPS_FishEye, "FishEye", FishEye);
        AddPixelShaderSource(Out, D3DPS_SpeedBlur, "SpeedBlur", SpeedBlur);
        AddPixelShaderSource(Out, D3DPS_GaussianBlur15, "GaussianBlur15", GaussianBlur15);
        AddPixelShaderSource(Out, D3DPS_AfterImageEMF, "AfterImageEMF", AfterImage);
        AddPixelShaderSource(Out, D3DPS_AfterImageHeat, "AfterImageHeat", AfterImage);
        AddPixelShaderSource(Out, D3DPS_FadeRemanence, "FadeRemanence", FadeRemanence);
        AddPixelShaderSource(Out, D3DPS_SceneDistorter, "SceneDistorter", SceneDistorter);
        AddPixelShaderSource(Out, D3DPS_VposAlphaCopy, "VposAlphaCopy", VposAlphaCopy);
        AddPixelShaderSource(Out, D3DPS_Copy, "Copy", Copy);
        AddPixelShaderSource(Out, D3DPS_Tracker, "Tracker", Tracker);
        return;
    }
    AddPixelShaderSource(Out, D3DPS_AA_Blur, "AA_Blur", AA_Blur);
    AddPixelShaderSource(Out, D3DPS_AA_Detect, "AA_Detect", AA_Detect);
    AddPixelShaderSource(Out, D3DPS_Edge_AA, "Edge_AA", DrawColor);
    AddPixelShaderSource(Out, D3DPS_Edge_AA_Smooth, "Edge_AA_Smooth", Edge_AA_Smooth);
    AddPixelShaderSource(Out, D3DPS_ZExport, "ZExport", ZExport);
    AddPixelShaderSource(Out, D3DPS_Div4_ZAndSceneExport, "Div4_ZAndSceneExport", Div4_ZAndSceneExport, "",
        ED3DShaderCondition::WithoutHighDetailTransparency);
    AddPixelShaderSource(Out, D3DPS_Div4_FinalMix, "Div4_FinalMix", Div4_FinalMix, "",
        ED3DShaderCondition::WithoutHighDetailTransparency);
}
