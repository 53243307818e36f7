// The heat and EMF vision screens: the scene drawn for the vision mode into
// the second G-buffer colour target is blurred, kept as a fading after-image,
// and composed with a palette (heat) or a cell pattern (EMF), film noise,
// scan lines and levels. The HDR remanence of the normal view keeps fading
// underneath, so its after-glow is still there when the view switches back.

#include "render_d3d9/frame/D3DVisionScreens.h"

#include "core/Random.h"
#include "engine/EngineSubsystems.h"
#include "render_d3d9/context/D3DRenderContext.h"
#include "render_d3d9/device/D3DRenderDevice.h"
#include "render_d3d9/frame/D3DPostProcess.h"
#include "render_d3d9/frame/D3DScreenEffects.h"
#include "render_d3d9/frame/D3DScreenPass.h"
#include "render_d3d9/resources/D3DResources.h"
#include "render_base/materials/Material.h"

#include <algorithm>
#include <cmath>

using namespace plat::d3d9;

namespace
{
// This is the value of D3DBLEND_ONE; passed as both factors in the remanence pass, it adds source
// to destination.
constexpr int32_t BlendOne = 2;

// k and the offset of a colour-correction range, as fractions of 255.
void Levels(const FD3DColorRange& Range, float& K, float& Offset)
{
    const float Span = float(Range.InHigh) - float(Range.InLow);
    // An empty input range has no slope, so K falls back to 1 and the range becomes a plain shift.
    // For input 0 to 255 and output 51 to 204, K is 153 / 255 = 0.6 and Offset is 51 / 255 = 0.2,
    // so black becomes 0.2 and white 0.8.
    K = Span != 0.0f ? (float(Range.OutHigh) - float(Range.OutLow)) / Span : 1.0f;
    Offset = (float(Range.OutLow) - K * float(Range.InLow)) / 255.0f;
}

// Resolves a material to a Direct3D texture through a throwaway stage. The pointer is returned
// without adding a reference, so callers must not release it. With a null material or no texture
// the result is null and Size keeps what the caller had in it.
IDirect3DBaseTexture9* MaterialTexture(FD3DRenderContext& Context, UMaterial* Material, FD3DSurfaceSize* Size)
{
    if (!Material)
        return nullptr;
    FD3DPassStage Stage;
    Context.BindMaterialTexture(Stage, Material);
    if (!Stage.Texture || !Stage.Texture->Texture)
        return nullptr;
    if (Size)
    {
        // At least 1, because NoiseCoordinates and the scan-line repeat divide by these numbers.
        Size->Width = uint32_t(std::max(Stage.Texture->Width, 1));
        Size->Height = uint32_t(std::max(Stage.Texture->Height, 1));
    }
    return Stage.Texture->Texture;
}
} // namespace

// The weights belong to the taps at distances 1 to 7 on one side, and the centre tap weighs 1.
// With strength 6 the first three are about 0.687, 0.223 and 0.034, the fourth would be 0.0025 and
// is cut to 0, and Norm becomes 1 / (1 + 2 x 0.945), about 0.35.
void D3DGaussianWeights(float Strength, float (&Weights)[7], float& Norm)
{
    float Sum = 0.0f;
    for (int32_t I = 1; I <= 7; ++I)
    {
        const float W = std::exp(-Strength * (float(I) / 4.0f) * (float(I) / 4.0f));
        Weights[I - 1] = W < 0.025f ? 0.0f : W;
        Sum += Weights[I - 1];
    }
    Norm = 1.0f / (1.0f + 2.0f * Sum);
}

float D3DVisionFrameTime(double Now, double Previous, float Floor)
{
    const float Dt = float(Now - Previous);
    // The negated comparison also turns a NaN step into 1. A negative step, when Now lies behind
    // Previous, falls through to Floor.
    if (!(Dt < 1.0f))
        return 1.0f;
    return Dt > Floor ? Dt : Floor;
}

// Runs the same shader twice with a step of one source texel, along x and then along y. Callers
// pass the first target as the second source, so the image ends in TargetB, while TargetA is
// overwritten with the half-blurred picture.
void FD3DVisionScreens::GaussianBlur(ED3DTarget TargetA, ED3DTarget SourceA, ED3DTarget TargetB, ED3DTarget SourceB,
                                     float Strength)
{
    FD3DScreenPass S(*Context.GetDevice());
    float W[7];
    float Norm = 1.0f;
    D3DGaussianWeights(Strength, W, Norm);
    S.PixelConstant(1, W[0], W[1], W[2], W[3]);
    S.PixelConstant(2, W[4], W[5], W[6], Norm);
    for (int32_t Pass = 0; Pass < 2; ++Pass)
    {
        const ED3DTarget Source = Pass ? SourceB : SourceA;
        const ED3DTarget Target = Pass ? TargetB : TargetA;
        const FD3DSurfaceSize In = S.SizeOf(Source);
        S.BindTexture(0, Source, true);
        S.PixelConstant(0, Pass ? 0.0f : 1.0f / float(In.Width), Pass ? 1.0f / float(In.Height) : 0.0f, 0, 0);
        S.SetTarget(0, Target);
        const FD3DSurfaceSize Out = S.SizeOf(Target);
        S.Quad(S.Pixel(D3DPS_GaussianBlur15), float(Out.Width), float(Out.Height));
    }
    Draws += S.Draws;
}

// Opens a vision screen and reports whether the chain was in another kind before, which makes
// AfterImage drop its history. The state pushed here is popped by End, so a caller that has begun
// must also reach End.
bool FD3DVisionScreens::Begin(int32_t Kind)
{
    UD3DRenderDevice* Device = Context.GetDevice();
    IDirect3DDevice9* D = Device->Direct3DDevice;
    FD3DPostProcess& Chain = Context.PostProcess;
    const bool First = Chain.VisionKind != Kind;
    Chain.VisionKind = Kind;
    Context.PushState();
    D->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    Chain.ResetChainPass();
    if (FD3DPassHandler* Handler = Context.CurrentHandler())
        Handler->ResetLights(Context, 0, 1, 0, 0);
    FD3DScreenPass S(*Device);
    // Targets 1 to 3 are detached because the blurs and composites draw into target 0 alone;
    // FadeRemanenceLayer attaches target 1 for itself and takes it off again.
    for (int32_t T = 1; T < 4; ++T)
        S.SetTarget(T, nullptr);
    return First;
}

// Mixes the image in GBuffer1 with the history in QuarterA into AfterImageB, blurs the mix, and
// stores it in QuarterA as the history of the next frame. The composites read the result from
// AfterImageB.
void FD3DVisionScreens::AfterImage(bool First, int32_t Shader, const float (&Weights)[4])
{
    FD3DScreenPass S(*Context.GetDevice());
    FD3DPostProcessView& View = Context.PostProcess.View;
    if (First || View.HistoryReset)
    {
        // Used once: the viewport's request is answered too.
        View.HistoryReset = 0;
        if (UViewport* Viewport = Context.SceneViewport)
            Viewport->PostProcess.HistoryReset = 0;
        S.SetTarget(0, D3DTarget_QuarterA);
        S.Native()->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        ++HistoryClears;
    }
    const FD3DSurfaceSize In = S.SizeOf(D3DTarget_GBuffer1);
    S.BindTexture(0, D3DTarget_GBuffer1, true);
    S.BindTexture(1, D3DTarget_QuarterA, false);
    S.PixelConstant(0, Weights[0], Weights[1], Weights[2], Weights[3]);
    S.PixelConstant(1, 1.0f / float(In.Width), 1.0f / float(In.Height), 0.0f, 0.0f);
    S.SetTarget(0, D3DTarget_AfterImageB);
    const FD3DSurfaceSize Out = S.SizeOf(D3DTarget_AfterImageB);
    S.Quad(S.Pixel(Shader), float(Out.Width), float(Out.Height));
    Draws += S.Draws;
    // Starts from AfterImageB, uses AfterImageA as scratch and comes back to AfterImageB. It has
    // to run before the copy below, so that the stored history carries the blur.
    GaussianBlur(D3DTarget_AfterImageA, D3DTarget_AfterImageB, D3DTarget_AfterImageB, D3DTarget_AfterImageA, 6.0f);
    FD3DScreenPass Copy(*Context.GetDevice());
    Copy.Run(D3DPS_Copy, D3DTarget_AfterImageB, D3DTarget_QuarterA, false);
    Draws += Copy.Draws;
}

// Ages the HDR after-glow by one time step. The heat and EMF screens share FadeLevelTime, so
// switching between them does not distort the step; after a long gap it is capped at 1.
void FD3DVisionScreens::FadeRemanenceLayer()
{
    FD3DScreenPass S(*Context.GetDevice());
    const double Now = double(Context.LevelTime);
    const float Dt = D3DVisionFrameTime(Now, FadeLevelTime, 0.01f);
    FadeLevelTime = Now;
    // Copied first because the fade reads the old value while it writes the new one to
    // RemanenceHistory, and Direct3D 9 does not define sampling a surface that is also the current
    // target.
    S.Run(D3DPS_Copy, D3DTarget_RemanenceHistory, D3DTarget_Remanence, false);
    S.BindTexture(0, D3DTarget_Remanence, false);
    S.PixelConstant(0, Context.PostProcess.Tone.RemanenceDecay, -Dt * 0.0015259022f, Dt, GHDRScale);
    S.SetTarget(0, D3DTarget_RemanenceHistory);
    // The second output goes to GlowTemp, which the EMF screen blurs and adds on top of its
    // composite.
    S.SetTarget(1, D3DTarget_GlowTemp);
    const FD3DSurfaceSize Out = S.SizeOf(D3DTarget_RemanenceHistory);
    S.Quad(S.Pixel(D3DPS_FadeRemanence), float(Out.Width), float(Out.Height));
    S.SetTarget(1, nullptr);
    Draws += S.Draws;
}

// With no overlays the composite goes straight to the frame colour. Otherwise it goes to GBuffer0,
// which is free by then because the blurs leave their result in GBuffer1, and End applies the
// overlays afterwards.
IDirect3DSurface9* FD3DVisionScreens::CompositeTarget()
{
    UD3DRenderDevice* Device = Context.GetDevice();
    FD3DPostProcess& Chain = Context.PostProcess;
    D3DUpdateFinalTarget(Context, Chain.Overlays);
    return Chain.Overlays.empty() ? Device->Targets.Surfaces[D3DSurface_FrameColor]
                                  : Device->Targets.TextureSurfaces[D3DTarget_GBuffer0];
}

void FD3DVisionScreens::NoiseCoordinates(const FD3DSurfaceSize& Noise)
{
    // A random turn and offset of the noise, scaled to its texel size, for
    // the two coordinate sets of the final quad.
    const float A = RandomUnitFloat() * 6.2831853f;
    const float OX = RandomUnitFloat(), OY = RandomUnitFloat();
    // One noise texel covers one viewport pixel: a viewport 1280 pixels wide over a texture of 256
    // gives 5, so the wrapped texture repeats five times across.
    const float SX = float(Context.Current().ViewportWidth) / float(Noise.Width);
    const float SY = float(Context.Current().ViewportHeight) / float(Noise.Height);
    const float C = std::cos(A), Sn = std::sin(A);
    const float Unit[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int32_t I = 0; I < 4; ++I)
    {
        const float U = Unit[I][0] * SX, V = Unit[I][1] * SY;
        // Stored as u, v pairs, clockwise from the top left. Turning after the scaling keeps the
        // texels square on a viewport that is not.
        NoiseCorners[2 * I] = C * U - Sn * V + OX;
        NoiseCorners[2 * I + 1] = Sn * U + C * V + OY;
    }
}

// Overlays are drawn while the vision state is still pushed. Then the filters of samplers 0 to
// LastSampler are put back, and PopState comes last to match the push in Begin.
void FD3DVisionScreens::End(int32_t LastSampler)
{
    D3DApplyOverlays(Context, Context.PostProcess.Overlays, Context.LevelTime);
    for (int32_t Sampler = 0; Sampler <= LastSampler; ++Sampler)
        Context.RestoreSamplerFilters(Sampler);
    Context.Current().StreamCount = 1;
    Context.PopState();
}

// The order matters: the distortion and the blur rewrite GBuffer1, the after-image is built from
// that, and the composite reads both. Without a Direct3D device it returns before Begin, so no
// state is left pushed.
void FD3DVisionScreens::RenderHeatVision(int32_t, int32_t, UObject* PaletteObject)
{
    UD3DRenderDevice* Device = Context.GetDevice();
    if (!Device->Direct3DDevice)
        return;
    UMaterial* Palette = Cast<UMaterial>(PaletteObject);
    Draws = 0;
    const bool First = Begin(3);
    FD3DScreenPass S(*Device);
    D3DApplyEMPDistortion(Context, 0, S.Texture(D3DTarget_GBuffer1), S.Surface(D3DTarget_GBuffer1));
    GaussianBlur(D3DTarget_GBuffer0, D3DTarget_GBuffer1, D3DTarget_GBuffer1, D3DTarget_GBuffer0, 1.0f);
    static constexpr float HeatWeights[4] = {0.9f, 0.25f, 10.0f, 4.0f};
    AfterImage(First, D3DPS_AfterImageHeat, HeatWeights);
    FadeRemanenceLayer();

    FD3DPostProcess& Chain = Context.PostProcess;
    FD3DSurfaceSize NoiseSize, LineSize;
    IDirect3DBaseTexture9* Noise = Chain.NoiseTexture(NoiseSize);
    NoiseCoordinates(NoiseSize);
    IDirect3DSurface9* Target = CompositeTarget();
    // Set after the blurs and the after-image, because those passes point target 0 at their own
    // surfaces.
    S.SetTarget(0, Target);
    S.BindTexture(0, D3DTarget_GBuffer1, false);
    S.BindTexture(1, Noise, false, D3DTADDRESS_WRAP);
    S.BindTexture(2, MaterialTexture(Context, Palette, nullptr), true);
    S.BindTexture(3, D3DTarget_AfterImageB, true);
    S.BindTexture(4, MaterialTexture(Context, Chain.ScanLineMaterial, &LineSize), false, D3DTADDRESS_WRAP);
    float K = 1.0f, Offset = 0.0f;
    Levels(Chain.Level.Ranges[D3DRange_Heat], K, Offset);
    S.PixelConstant(0, 10.0f, 0.5f, K, Offset);
    S.PixelConstant(1, float(Context.Current().ViewportWidth) / float(LineSize.Width),
                    float(Context.Current().ViewportHeight) / float(LineSize.Height), 0.0f, 0.0f);
    const FD3DSurfaceSize Out = FD3DScreenPass::SizeOf(Target);
    Device->StateCache.Pending.PixelShader = S.Pixel(D3DPS_HeatScreenBlt);
    Device->StateCache.Pending.VertexShader = nullptr;
    Device->DrawScreenQuad3(0.0f, 0.0f, float(Out.Width), float(Out.Height), NoiseCorners, NoiseCorners);
    // The extra 1 is the quad drawn directly through the device, which S does not count.
    Draws += S.Draws + 1;
    End(4);
}

void FD3DVisionScreens::RenderEMFVision(int32_t, int32_t, UObject*)
{
    UD3DRenderDevice* Device = Context.GetDevice();
    if (!Device->Direct3DDevice)
        return;
    Draws = 0;
    const bool First = Begin(4);
    FD3DPostProcess& Chain = Context.PostProcess;
    FD3DScreenPass S(*Device);
    // 2-3. Its own frame time, floored at a thousandth, and the tone parameters.
    const double Now = double(Context.LevelTime);
    LastEMFFrameTime = D3DVisionFrameTime(Now, EMFLevelTime, 0.001f);
    EMFLevelTime = Now;
    Chain.UpdateToneParameters(LastEMFFrameTime, D3DView_Normal);
    // Set after UpdateToneParameters so that 0.36 replaces whatever that call left here; the
    // remanence pass below hands it on as the fourth component of Lum.
    Chain.Tone.MidGrey = 0.36f;

    // 4. The field clouds over the current image.
    const FD3DPostProcessView& View = Chain.View;
    // A distance scale of 0 gives 0 instead of a division by zero.
    const float Scale = View.EMFCloudDistanceScale != 0.0f ? 1.0f / View.EMFCloudDistanceScale : 0.0f;
    S.PixelConstant(41, Scale, 0.0f, 0.0f, 0.0f);
    Context.BindGBufferForReading();
    S.PixelConstant(0, 0.85f, 0.74f, 0.46f, View.EMFCloudAlphaBase);
    FD3DSurfaceSize CloudSize;
    S.BindTexture(0, MaterialTexture(Context, Chain.EMFCloudMaterial, &CloudSize), true, D3DTADDRESS_WRAP);
    S.AlphaTestedBlend(true);
    S.SetTarget(0, D3DTarget_GBuffer1);
    const FD3DSurfaceSize Image = S.SizeOf(D3DTarget_GBuffer1);
    // The second coordinate set: the clouds turned and moved at random.
    NoiseCoordinates(CloudSize);
    Device->StateCache.Pending.PixelShader = S.Pixel(D3DPS_EMFClouder);
    Device->StateCache.Pending.VertexShader = nullptr;
    Device->DrawScreenQuad3(0.0f, 0.0f, float(Image.Width), float(Image.Height), NoiseCorners, NoiseCorners);
    ++Draws;
    S.AlphaTestedBlend(false);
    Context.UnbindGBuffer();

    // 5-7. Ripples, blur, after-image, the remanence and its blur.
    D3DApplyEMPDistortion(Context, 0, S.Texture(D3DTarget_GBuffer1), S.Surface(D3DTarget_GBuffer1));
    GaussianBlur(D3DTarget_GBuffer0, D3DTarget_GBuffer1, D3DTarget_GBuffer1, D3DTarget_GBuffer0, 2.0f);
    static constexpr float EMFWeights[4] = {0.15f, 0.9f, 10.0f, 0.0f};
    AfterImage(First, D3DPS_AfterImageEMF, EMFWeights);
    FadeRemanenceLayer();
    // FadeRemanenceLayer has just written GlowTemp; the blur goes through Glow and back, so the
    // additive pass at the end finds the blurred version in GlowTemp.
    GaussianBlur(D3DTarget_Glow, D3DTarget_GlowTemp, D3DTarget_GlowTemp, D3DTarget_Glow, 1.0f);

    // 8. The composite.
    FD3DSurfaceSize NoiseSize;
    IDirect3DBaseTexture9* Noise = Chain.NoiseTexture(NoiseSize);
    IDirect3DSurface9* Target = CompositeTarget();
    const FD3DSurfaceSize Out = FD3DScreenPass::SizeOf(Target);
    S.SetTarget(0, Target);
    S.BindTexture(0, D3DTarget_GBuffer1, false);
    S.BindTexture(1, Noise, false, D3DTADDRESS_WRAP);
    S.BindTexture(2, MaterialTexture(Context, Chain.EMFSecondaryMaterial, nullptr), true, D3DTADDRESS_WRAP);
    S.BindTexture(3, D3DTarget_AfterImageB, true);
    S.BindTexture(4, MaterialTexture(Context, Chain.EMFCellMaterial, nullptr), true, D3DTADDRESS_WRAP);
    float K = 1.0f, Offset = 0.0f;
    Levels(Chain.Level.Ranges[D3DRange_EMF], K, Offset);
    // The second component is drawn anew for each frame, between 0.5 and 1.
    S.PixelConstant(0, 1.0f, 0.5f + 0.5f * RandomUnitFloat(), View.EMFInterference, 0.0f);
    S.PixelConstant(1, K, Offset, 2.0f / float(Out.Width), -0.5f * float(Out.Height));
    S.Quad(S.Pixel(D3DPS_EMFScreenBlt), float(Out.Width), float(Out.Height));

    // 9. The remanence, tone-mapped, added on top.
    S.AlphaTestedBlend(true, BlendOne, BlendOne);
    S.BindTexture(0, D3DTarget_GlowTemp, true);
    const float Hdr[4] = {GHDRScale, 1.0f / GHDRScale, Chain.FirstFrameBoost * GHDRScale, 0.0f};
    const float Lum[4] = {Chain.Tone.LumWeights[0], Chain.Tone.LumWeights[1], Chain.Tone.LumWeights[2],
                          Chain.Tone.MidGrey};
    S.PixelConstant(7, Hdr[0], Hdr[1], Hdr[2], Hdr[3]);
    S.PixelConstant(0, Lum[0], Lum[1], Lum[2], Lum[3]);
    S.PixelConstant(1, 0.0f, 0.0f, 0.0f, Chain.Tone.BlueShiftGain);
    S.VertexConstant(6, Lum[0], Lum[1], Lum[2], Lum[3]);
    S.VertexConstant(7, 0.0f, 0.0f, 0.0f, Chain.Tone.BlueShiftGain);
    S.BindExposureRecord(D3DTarget_AdaptedLum);
    S.RecordQuad(D3DBuffer_ScreenQuad, S.Vertex(D3DVS_ToneMaper), S.Pixel(D3DPS_ToneMapRem));
    S.Native()->SetTexture(D3DVERTEXTEXTURESAMPLER0, S.Texture(D3DTarget_Exposure));
    S.AlphaTestedBlend(false);
    Draws += S.Draws;
    End(3);
}
