/*
 * Turns the HDR scene into the displayed picture: it shrinks the scene, measures its luminance,
 * adapts the exposure, extracts and blurs the bright parts, tone maps, and adds highlights and
 * overlays. The three entry points differ in the view kind and meet in EnterChain, which wraps the
 * chain in a saved render state. The steps hand results on through render targets and through
 * members such as Tone, GlowWeight and Overlays, and several targets are reused along the way, so
 * the order is fixed. The adapted luminance, the remanence history and the flash level carry over
 * from one frame to the next.
 */
#include "render_d3d9/frame/D3DPostProcess.h"

#include "core/LogOutput.h"
#include "core/Random.h"
#include "render/scene/LightInfo.h"
#include "render_d3d9/context/D3DRenderContext.h"
#include "render_d3d9/device/D3DRenderDevice.h"
#include "render_d3d9/frame/D3DScreenEffects.h"
#include "render_d3d9/resources/D3DResources.h"

#include <algorithm>
#include <cmath>

using namespace plat::d3d9;

namespace
{
constexpr int32_t CullNone = 1;
constexpr int32_t BlendZero = 1, BlendOne = 2;

// F is the flash level: 0 gives the level's own value, 1 the flash value.
float Lerp(float F, float Flash, float Level)
{
    return F * Flash + (1.0f - F) * Level;
}

// 0.01 ^ (1 / (30 x Seconds)): the per-30th-of-a-second factor that leaves
// 1 % after Seconds.
float DecayPerTick(float Seconds)
{
    return std::pow(0.01f, 1.0f / (30.0f * Seconds));
}
} // namespace

// Keeps the step between 0.01 and 1 second: 0.004 becomes 0.01, 0.016 passes, 3 becomes 1. A clock
// that ran backwards also gives 0.01. The negated comparison sends a NaN to 1 as well.
float D3DChainFrameTime(double Now, double Previous)
{
    const float Dt = float(Now - Previous);
    if (!(Dt < 1.0f))
        return 1.0f;
    return Dt > 0.01f ? Dt : 0.01f;
}

// ---------------------------------------------------------------------------
// Entry points.

void FD3DPostProcess::PostProcessNormal(void* Scene)
{
    EnterChain(D3DView_Normal, Scene);
}

// The size arguments are ignored, since the chain takes its size from the current viewport. No
// scene is needed either, because highlights are drawn in the normal view alone.
void FD3DPostProcess::PostProcessNightVision(int32_t, int32_t)
{
    EnterChain(D3DView_Night, nullptr);
}

void FD3DPostProcess::PostProcessAlternate(int32_t, int32_t)
{
    EnterChain(D3DView_Alternate, nullptr);
}

void FD3DPostProcess::EnterChain(int32_t Kind, void* Scene)
{
    // Downsample reads this member for the depth-of-field set, as it ignores its own argument.
    VisionKind = Kind;
    Context.PushState();
    ResetChainPass();
    RunPostProcessChain(Kind, Scene);
    // The first samplers filter as the device's settings ask again.
    UD3DRenderDevice* Device = Context.GetDevice();
    if (IDirect3DDevice9* D = Device->Direct3DDevice)
    {
        const DWORD Filter = Device->LevelOfAnisotropy > 1 ? D3DTEXF_ANISOTROPIC : D3DTEXF_LINEAR;
        // These are the samplers the chain's passes bind by number; the depth-of-field pass
        // restores 4 to 6 itself.
        for (DWORD S = 0; S < 4; ++S)
        {
            D->SetSamplerState(S, D3DSAMP_MAGFILTER, Filter);
            D->SetSamplerState(S, D3DSAMP_MINFILTER, Filter);
        }
    }
    Context.PopState();
}

// Starts from the default pass and switches off depth writes, blending and the alpha test, so that
// a full-screen quad simply replaces what its target holds. It runs again after the tracked
// actors, which change the pass.
void FD3DPostProcess::ResetChainPass()
{
    FD3DPassState& Pass = Context.Passes[0];
    CopyPassState(Pass, Context.DefaultPass);
    Pass.StageCount = 4;
    Pass.TexCoordCount = 4;
    Pass.DepthFunc = 0;
    Pass.DepthWrite = 0;
    Pass.TwoSided = 1;
    Pass.AlphaBlend = 0;
    Pass.AlphaTest = 0;
    Pass.SrcBlend = BlendOne;
    Pass.DestBlend = BlendZero;
    Context.PassCount = 1;
    Context.CommitPassState(Pass, Context.Current().CullMode);
}

// Writes the surfaces into the current state record as well as the device, so that the two agree
// for whatever is drawn after the chain.
void FD3DPostProcess::FinishFrame(int32_t Width, int32_t Height)
{
    UD3DRenderDevice* Device = Context.GetDevice();
    IDirect3DDevice9* D = Device->Direct3DDevice;
    if (!D)
        return;
    FD3DRenderStateRecord& R = Context.Current();
    R.RenderTarget = Device->Targets.Surfaces[D3DSurface_FrameColor];
    R.DepthStencil = Device->Targets.Surfaces[D3DSurface_MainDepth];
    // Direct3D 9 refuses a null render target in slot 0, whereas a null depth surface is allowed
    // and means no depth buffer.
    if (R.RenderTarget)
        D->SetRenderTarget(0, R.RenderTarget);
    D->SetDepthStencilSurface(R.DepthStencil);
    // Has to follow SetRenderTarget, which resets the viewport to the whole target.
    Context.SetViewport(0, 0, Width, Height);
    FrameFinished = true;
}

// Takes effect in the next chains: three runs of Adapt use the long step, and the remanence
// history is cleared before the next bright pass. Runs that skip adaptation do not use up a boost
// frame.
void FD3DPostProcess::RequestAdaptationReset()
{
    AdaptationBoostFrames = 3;
    Context.RemanenceClearPending = 1;
    Context.CancelFlash();
}

void FD3DPostProcess::SetNightAmbientActive(bool On)
{
    Context.AmbientBoost = On ? Context.NightAmbient : 0.0f;
}

// The pointers are dropped, not deleted. Until a new noise material is set, the tone map runs
// without noise.
void FD3DPostProcess::ForgetFrameObjects()
{
    NoiseMaterial = ScanLineMaterial = EMFCloudMaterial = EMFSecondaryMaterial = EMFCellMaterial = nullptr;
    TrackedActors.clear();
}

// The kind printed is that of the last full chain, because the plain copy path does not update it.
void FD3DPostProcess::LogFrameCounts() const
{
    if (!Chains)
        return;
    FLogOutput::WriteFormatted(GLogOutput,
                               u"D3D9: %i post-process chains; the last drew %i passes, lit %i lights (kind %i)",
                               Chains, PassDraws, Context.LightVolumes.DrawnLights, LastVisionKind);
}

// Derives the frame's parameters by blending the level's set towards fixed flash values.
// BrightPass, BlurAndStreak and ToneMap read the results, so this runs before them.
void FD3DPostProcess::UpdateToneParameters(float Dt, int32_t Kind)
{
    const FD3DPostProcessSet& Set = Level.Sets[Kind == D3DView_Night ? 1 : 0];
    const float F = Context.FlashLevel;
    Tone.GlowThresholdScale = Lerp(F, 300.0f, Set.FlashBlendGlow);
    Tone.RemanenceThresholdScale = Lerp(F, 4.0f, Set.FlashBlendRem);
    Tone.RemanenceTime = Lerp(F, 0.5f, Set.FlashBlendRemTime);
    // A level that sets no remanence time gets no remanence rather than an
    // infinite one.
    Tone.RemanenceRate = Tone.RemanenceTime > 0.0f ? Dt / Tone.RemanenceTime : 0.0f;
    // The decay time is capped at 20 seconds, a factor of about 0.992 per tick. A time of zero or
    // less gives a factor of 0 and keeps DecayPerTick from dividing by it.
    const float Decay = std::min(20.0f, Lerp(F, 15.0f, Set.FlashBlendDecay));
    Tone.RemanenceDecay = Decay > 0.0f ? DecayPerTick(Decay) : 0.0f;
    Tone.NoiseGain = Lerp(F, 1.5f, Set.FlashBlendNoise);
    Tone.MidGrey = Kind == D3DView_Night ? 0.72f : 0.36f;
    Tone.BlueShiftGain = 6.0f;
    Tone.LumWeights[0] = 0.3f;
    Tone.LumWeights[1] = 0.59f;
    Tone.LumWeights[2] = 0.11f;
    // The fade comes last, so this frame still uses the level it started with. A full flash takes
    // 5 seconds to die away unless it is held.
    if (!Context.FlashHold)
        Context.FlashLevel = std::max(0.0f, F - Dt / 5.0f);
}

IDirect3DBaseTexture9* FD3DPostProcess::NoiseTexture(FD3DSurfaceSize& Size)
{
    if (!NoiseMaterial)
        return nullptr;
    FD3DPassStage Stage;
    Context.BindMaterialTexture(Stage, NoiseMaterial);
    if (!Stage.Texture || !Stage.Texture->Texture)
        return nullptr;
    // Both sides are at least 1, because ToneMap divides the viewport by them.
    Size.Width = uint32_t(std::max(Stage.Texture->Width, 1));
    Size.Height = uint32_t(std::max(Stage.Texture->Height, 1));
    return Stage.Texture->Texture;
}

// ---------------------------------------------------------------------------
// The chain.

void FD3DPostProcess::RunPostProcessChain(int32_t Kind, void* Scene)
{
    UD3DRenderDevice* Device = Context.GetDevice();
    IDirect3DDevice9* D = Device->Direct3DDevice;
    if (!D)
        return;
    FD3DScreenPass S(*Device);
    ++Chains;
    // Each step counts draws in its own FD3DScreenPass and adds them here; this function adds its
    // own at the end.
    PassDraws = 0;
    // Stays at -1 when Adapt is skipped, which tells a frozen frame from an adapted one.
    LastAdaptationTime = -1.0f;

    // 1. A plain pass, no lights, one target.
    ResetChainPass();
    if (FD3DPassHandler* Handler = Context.CurrentHandler())
        Handler->ResetLights(Context, 0, 0, 0, 0);
    for (int32_t T = 1; T < 4; ++T)
        S.SetTarget(T, nullptr);

    // Taken before the passes change targets; the highlights in step 22 need this rectangle again.
    const int32_t ViewWidth = Context.Current().ViewportWidth;
    const int32_t ViewHeight = Context.Current().ViewportHeight;
    // The plain copy leaves the adaptation, the flash level and PreviousLevelTime alone. The first
    // full chain afterwards may see a long gap, which D3DChainFrameTime limits to 1 second.
    if (!View.PostProcessSwitch)
    {
        // 2. The scene as it stands.
        S.BindTexture(0, D3DTarget_SceneHDR, false);
        S.StepConstant(D3DTarget_SceneHDR);
        S.SetTarget(0, Device->Targets.Surfaces[D3DSurface_FrameColor]);
        S.Quad(S.Pixel(D3DPS_Copy), float(ViewWidth), float(ViewHeight));
    }
    else
    {
        // 3-4. Frame time and the derived parameters.
        const double Now = double(Context.LevelTime);
        const float Dt = D3DChainFrameTime(Now, PreviousLevelTime);
        PreviousLevelTime = Now;
        LastFrameTime = Dt;
        UpdateToneParameters(Dt, Kind);
        // 5. A cleared remanence history.
        if (Context.RemanenceClearPending)
        {
            Context.RemanenceClearPending = 0;
            // The clear must come before the bright pass, which samples this history.
            S.SetTarget(0, D3DTarget_RemanenceHistory);
            D->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        }
        // 6. The level's set; mercenaries and pawnless viewers black out the darkest pixels.
        const FD3DPostProcessSet& Set = Level.Sets[Kind == D3DView_Night ? 1 : 0];
        // Only the tone map's constants for the views other than night use this; Adapt receives it
        // but ignores it.
        const float DarkCut = View.DarkCut ? 0.05f : 0.0f;
        // 7. The EMP hits ripple the scene first.
        D3DApplyEMPDistortion(Context, 1, S.Texture(D3DTarget_SceneHDR), S.Surface(D3DTarget_SceneHDR));
        Downsample(Kind);
        MeasureLuminance();
        Adapt(Kind, Dt, DarkCut);
        BrightPass(Kind, Set, Dt);
        BlurAndStreak(Kind, Set, Dt);
        // Without full HDR there are no corona or wide glow layers to combine, and the tone map
        // reads the glow target directly.
        if (Device->UseFullHDR)
            Merge(Set);
        ToneMap(Kind, Set, DarkCut);
        // 22. The normal view's highlights, then the overlays.
        if (Kind == D3DView_Normal)
        {
            Context.SetViewport(0, 0, ViewWidth, ViewHeight);
            D3DDrawTrackedActors(Context, Scene, ViewWidth, ViewHeight);
        }
        // ToneMap left the mask at red, green and blue; the overlays write all four channels
        // again.
        D->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
        // ToneMap filled this list through D3DUpdateFinalTarget and has already drawn into the
        // target the first overlay reads.
        D3DApplyOverlays(Context, Overlays, Context.LevelTime);
        // 23. The first chain is over; the exposure for the next frame's shaders.
        FirstFrameBoost = 1.0f;
        // Reset only now, because the thresholds of the bright pass and the window of the tone map
        // were computed with this frame's scale.
        GHDRScale = 1.0f;
        // The scene's light records follow the device's scale.
        GRenderLightScale = GHDRScale;
        // A scene in display units is drawn at exposure 1, and so is what
        // draws over it after the chain (the HUD, the menus' letters): the
        // measured luminance needs no unscaling either.
        if (SceneAsDrawn && Kind != D3DView_Night)
        {
            // White fills every channel with 1, which is exposure 1.
            if (IDirect3DSurface9* Exposure = S.Surface(D3DTarget_Exposure))
                D->ColorFill(Exposure, nullptr, 0xFFFFFFFFu);
        }
        else
            S.Run(D3DPS_Copy, D3DTarget_AdaptedLum, D3DTarget_Exposure, false);
        if (View.Flags & D3DViewFlag_DebugTiles)
            D3DDrawDebugTiles(Context);
        LastVisionKind = Kind;
    }
    // 24.
    D->SetRenderState(D3DRS_ZENABLE, 1);
    D->SetRenderState(D3DRS_STENCILENABLE, 1);
    PassDraws += S.Draws;
}

void FD3DPostProcess::Downsample(int32_t)
{
    UD3DRenderDevice* Device = Context.GetDevice();
    FD3DScreenPass S(*Device);
    // 8. Quarter size: a 4x4 box with full HDR, a plain copy without.
    S.BindTexture(0, D3DTarget_SceneHDR, true);
    S.StepConstant(D3DTarget_SceneHDR, 0.25f);
    S.SetTarget(0, D3DTarget_QuarterA);
    const FD3DSurfaceSize Quarter = S.SizeOf(D3DTarget_QuarterA);
    S.Quad(S.Pixel(Device->UseFullHDR ? D3DPS_Down44 : D3DPS_Copy), float(Quarter.Width), float(Quarter.Height));
    // 9. The blurred quarter and the depth of field over the scene.
    if (Device->UseDOF)
    {
        // The quarter copy was taken before the blur is laid over the scene, so luminance and glow
        // come from the sharp picture. The depth-of-field pass samples QuarterB and therefore has
        // to come second.
        S.Run(D3DPS_QuadAverage4, D3DTarget_QuarterA, D3DTarget_QuarterB, true);
        D3DDepthOfFieldPass(Context, VisionKind, S.Surface(D3DTarget_SceneHDR));
    }
    // 10.
    S.Run(D3DPS_Copy, D3DTarget_QuarterA, D3DTarget_Eighth, true);
    PassDraws += S.Draws;
}

// Reduces the eighth-size picture in two steps to a single value in LumAverage, which Adapt reads
// next.
void FD3DPostProcess::MeasureLuminance()
{
    UD3DRenderDevice* Device = Context.GetDevice();
    FD3DScreenPass S(*Device);
    // 11. A box filter down to the reduction target, then one pixel.
    S.BindTexture(0, D3DTarget_Eighth, false);
    S.StepConstant(D3DTarget_Eighth);
    S.SetTarget(0, D3DTarget_LumReduce);
    const FD3DSurfaceSize Reduce = S.SizeOf(D3DTarget_LumReduce);
    S.Quad(Device->Targets.LumIterationShader, float(Reduce.Width), float(Reduce.Height));
    S.BindTexture(0, D3DTarget_LumReduce, false);
    S.StepConstant(D3DTarget_LumReduce);
    S.SetTarget(0, D3DTarget_LumAverage);
    Device->StateCache.Pending.PixelShader = Device->Targets.LumFinalShader;
    Device->StateCache.Pending.VertexShader = nullptr;
    Device->DrawScreenLine(0.5f, 0.5f, 1.0f);
    // The one-pixel line bypasses the counter of S, hence the extra 1.
    PassDraws += S.Draws + 1;
}

void FD3DPostProcess::Adapt(int32_t Kind, float Dt, float DarkThreshold)
{
    (void)DarkThreshold;
    // When frozen or held by a flash, both luminance targets keep their last contents and the
    // later passes go on using them.
    if ((View.Flags & D3DViewFlag_FreezeAdaptation) || Context.FlashHold)
        return;
    UD3DRenderDevice* Device = Context.GetDevice();
    FD3DScreenPass S(*Device);
    // 12. The adaptation record of this frame from the average and the last one.
    S.BindTexture(0, D3DTarget_LumAverage, false);
    S.BindTexture(1, D3DTarget_PrevAdaptedLum, false);
    S.BindTexture(2, D3DTarget_Exposure, false);
    // A time that is zero or negative becomes 1 second, since DecayPerTick divides by it; 1 second
    // gives a factor of about 0.858.
    const float AdaptationTime = Level.AdaptationTime > 0.0f ? Level.AdaptationTime : 1.0f;
    S.PixelConstant(0, 1000.0f * Dt, -Level.DarkeningSpeed * Dt, Level.DarkThreshold, DecayPerTick(AdaptationTime));
    float T = Dt;
    if (AdaptationBoostFrames > 0)
    {
        // After a reset the shader is given 2.5 seconds instead of the frame time, so the exposure
        // catches up within a few frames.
        T = 2.5f;
        --AdaptationBoostFrames;
    }
    static constexpr float Forced[4] = {0.0f, 0.01f, 40.0f, 1000.0f};
    // Values 1 to 3 select 0.01, 40 or 1000; any other value passes 0.
    const float Force = View.ForcedAdaptation >= 1 && View.ForcedAdaptation <= 3 ? Forced[View.ForcedAdaptation] : 0.0f;
    S.PixelConstant(1, 0.0001f, 10000.0f, T, Force);
    LastAdaptationTime = T;
    S.SetTarget(0, D3DTarget_AdaptedLum);
    S.Quad(S.Pixel(Kind == D3DView_Night ? D3DPS_ComputeAdaptedLumNV : D3DPS_ComputeAdaptedLum), 1.0f, 1.0f);
    // The record is copied because a target cannot be sampled while it is written: the next frame
    // reads this copy as the previous value.
    S.Run(D3DPS_Copy, D3DTarget_AdaptedLum, D3DTarget_PrevAdaptedLum, false);
    PassDraws += S.Draws;
}

void FD3DPostProcess::BrightPass(int32_t, const FD3DPostProcessSet& Set, float)
{
    UD3DRenderDevice* Device = Context.GetDevice();
    FD3DScreenPass S(*Device);
    const bool Full = Device->UseFullHDR != 0;
    const float Scale = GHDRScale;
    // 13. Thresholds.
    float U, V, W = 0.0f, L = 0.0f;
    // Loaded from the set on every run, so the factor 1.5 below does not build up over frames.
    // Merge uses the same member later.
    GlowWeight = Set.GlowWeight;
    if (Full)
    {
        U = Scale * Set.GlowThreshold;
        V = FirstFrameBoost * Scale * Set.RemanenceThreshold;
        W = Scale * Set.CoronaThreshold;
        L = FirstFrameBoost * Scale * Set.CoronaLimit;
    }
    else
    {
        // With two targets instead of four, glow and corona share one, so the lower threshold
        // counts: glow 2 and corona 1.5 give 1.5. Remanence takes the lower of its threshold and
        // the corona limit in the same way.
        U = Scale * std::min(Set.CoronaThreshold, Set.GlowThreshold);
        V = FirstFrameBoost * Scale * std::min(Set.RemanenceThreshold, Set.CoronaLimit);
        GlowWeight *= 1.5f;
    }
    // 14. The bright parts into glow, remanence (and corona).
    S.BindTexture(0, D3DTarget_Eighth, false);
    S.BindTexture(1, D3DTarget_RemanenceHistory, false);
    S.SetTarget(0, D3DTarget_Glow);
    S.SetTarget(1, D3DTarget_Remanence);
    if (Full)
    {
        // CoronaA feeds the streaks and GlowTemp the wide glow, both in BlurAndStreak.
        S.SetTarget(2, D3DTarget_CoronaA);
        S.SetTarget(3, D3DTarget_GlowTemp);
    }
    const float Thresholds[4] = {U, V, Scale * Tone.GlowThresholdScale,
                                 Tone.RemanenceThresholdScale * FirstFrameBoost * Scale};
    std::copy(Thresholds, Thresholds + 4, LastGlowThresholds);
    S.VertexConstant(0, U, V, Thresholds[2], Thresholds[3]);
    S.VertexConstant(1, W, L, 2.0f, 0.0f);
    const bool Glow = (View.Flags & D3DViewFlag_Glow) != 0;
    const float Noise = RandomUnitFloat();
    // The gain flickers with a fresh random number: an amount of 51 and a noise of 0.5 give 1 -
    // 0.5 x 0.2 = 0.9, times NoiseGain. Switching glow off zeroes the weight and the gain but
    // keeps the remanence rate.
    S.PixelConstant(1, 0.0f, Glow ? GlowWeight : 0.0f, Tone.RemanenceRate,
                    Glow ? (1.0f - Noise * float(Set.NoiseAmount) / 255.0f) * Tone.NoiseGain : 0.0f);
    S.BindExposureRecord(D3DTarget_AdaptedLum);
    S.RecordQuad(D3DBuffer_EighthScreenQuad, S.Vertex(D3DVS_BrightPasser),
                 S.Pixel(Full ? D3DPS_BrightPass : D3DPS_BrightPassLow));
    if (Full)
    {
        // The extra targets are released here because the next passes sample them, and a surface
        // must not be read and written at once.
        S.SetTarget(3, nullptr);
        S.SetTarget(2, nullptr);
    }
    S.SetTarget(1, nullptr);
    PassDraws += S.Draws;
}

void FD3DPostProcess::BlurAndStreak(int32_t Kind, const FD3DPostProcessSet& Set, float Dt)
{
    UD3DRenderDevice* Device = Context.GetDevice();
    FD3DScreenPass S(*Device);
    const bool Full = Device->UseFullHDR != 0;
    const FD3DSurfaceSize Eighth = S.SizeOf(D3DTarget_Glow);
    const float EW = float(Eighth.Width), EH = float(Eighth.Height);
    // 15. The wide glow.
    if (Full)
    {
        S.BindTexture(0, D3DTarget_GlowTemp, true);
        S.StepConstant(D3DTarget_GlowTemp, Set.TinyGlowGain * 0.25f);
        S.SetTarget(0, D3DTarget_TinyGlowA);
        const FD3DSurfaceSize Tiny = S.SizeOf(D3DTarget_TinyGlowA);
        S.Quad(S.Pixel(D3DPS_Down44), float(Tiny.Width), float(Tiny.Height));
        // The first turn blurs A horizontally into B, the second B vertically back into A, so the
        // result ends in TinyGlowA, where Merge looks for it.
        for (int32_t Axis = 0; Axis < 2; ++Axis)
        {
            const ED3DTarget From = Axis ? D3DTarget_TinyGlowB : D3DTarget_TinyGlowA;
            S.BindTexture(0, From, true);
            S.BlackBorder(0);
            S.PixelConstant(0, Axis ? 0.0f : 1.0f / float(Tiny.Width), Axis ? 1.0f / float(Tiny.Height) : 0.0f, 0, 0);
            S.SetTarget(0, Axis ? D3DTarget_TinyGlowA : D3DTarget_TinyGlowB);
            S.Quad(S.Pixel(D3DPS_GlowBlur15), float(Tiny.Width), float(Tiny.Height));
        }
    }
    // 16. Horizontal glow blur and the remanence fade.
    S.BindTexture(0, D3DTarget_Glow, false);
    S.BlackBorder(0);
    S.BindTexture(1, D3DTarget_Remanence, false);
    S.BlackBorder(1);
    // Overwrites the bright pass's GlowTemp, which the wide glow above must have read by now. The
    // faded remanence goes to the history that the next frame's bright pass samples.
    S.SetTarget(0, D3DTarget_GlowTemp);
    S.SetTarget(1, D3DTarget_RemanenceHistory);
    S.PixelConstant(0, 1.0f / EW, 0.0f, 0.0f, 0.0f);
    S.PixelConstant(3, Tone.RemanenceDecay, -Dt * 0.0015259022f, Dt, 0.0f);
    S.Quad(S.Pixel(D3DPS_GlowBlurRemanence), EW, EH);
    // 17. The first corona streaks.
    const float R = Set.CoronaDecay;
    // Streaks run horizontally, but vertically in night vision. The shader gets the step and its
    // negative, one direction for each of the two targets.
    float StepX = Kind == D3DView_Night ? 0.0f : 1.0f / EW;
    float StepY = Kind == D3DView_Night ? 1.0f / EH : 0.0f;
    auto Streak = [&](int32_t Shader, const float (&Powers)[7], int32_t Taps, ED3DTarget Source0, ED3DTarget Source1,
                      ED3DTarget Target0, ED3DTarget Target1)
    {
        float Weights[7] = {};
        float Sum = 0.0f;
        for (int32_t I = 0; I < Taps; ++I)
            Sum += Weights[I] = std::pow(R, Powers[I]);
        // Scales the weights to a sum of 1; with a decay of 0.5 and six taps the first becomes 1 /
        // 1.96875, about 0.51. A decay of 0 makes all the extended powers 0, and the test then
        // avoids dividing by zero.
        if (Sum > 0.0f)
            for (float& Weight : Weights)
                Weight /= Sum;
        S.BindTexture(0, Source0, false);
        S.BindTexture(1, Source1, false);
        S.PixelConstant(1, Weights[0], Weights[1], Weights[2], Weights[3]);
        S.PixelConstant(2, Weights[4], Weights[5], Weights[6], 0.0f);
        S.PixelConstant(4, StepX, StepY, -StepX, -StepY);
        S.SetTarget(0, Target0);
        S.SetTarget(1, Target1);
        S.Quad(S.Pixel(Shader), EW, EH);
    };
    if (Full)
    {
        static constexpr float First[7] = {0, 1, 2, 3, 4, 5, 0};
        Streak(D3DPS_CoronaStreak, First, 6, D3DTarget_CoronaA, D3DTarget_CoronaA, D3DTarget_CoronaC,
               D3DTarget_CoronaD);
    }
    S.SetTarget(1, nullptr);
    // 18. The vertical glow blur.
    S.BindTexture(0, D3DTarget_GlowTemp, false);
    S.PixelConstant(0, 0.0f, 1.0f / EH, 0.0f, 0.0f);
    S.SetTarget(0, D3DTarget_Glow);
    S.Quad(S.Pixel(D3DPS_GlowBlur15Vertical), EW, EH);
    S.SetTarget(1, nullptr);
    // 19. The extended streaks, six texels apart.
    if (Full)
    {
        // The lambda captures the steps by reference, so the wider spacing reaches it. The powers
        // also rise by six and carry on after the 0 to 5 of the first pass, which keeps the
        // fall-off in line with distance.
        StepX *= 6.0f;
        StepY *= 6.0f;
        static constexpr float Extended[7] = {7, 13, 19, 25, 31, 37, 43};
        Streak(D3DPS_CoronaStreakExtend, Extended, 7, D3DTarget_CoronaC, D3DTarget_CoronaD, D3DTarget_CoronaA,
               D3DTarget_CoronaB);
        S.SetTarget(1, nullptr);
    }
    PassDraws += S.Draws;
}

// Reuses two targets whose contents are spent: GlowTemp, already read by the vertical blur, takes
// the enlarged wide glow, and CoronaC, already read by the extended streaks, takes the sum.
void FD3DPostProcess::Merge(const FD3DPostProcessSet& Set)
{
    UD3DRenderDevice* Device = Context.GetDevice();
    FD3DScreenPass S(*Device);
    // 20. The wide glow enlarged, then every layer into corona C.
    S.Run(D3DPS_QuadAverage4, D3DTarget_TinyGlowA, D3DTarget_GlowTemp, true);
    S.BindTexture(0, D3DTarget_Glow, true);
    S.BindTexture(1, D3DTarget_CoronaA, true);
    S.BindTexture(2, D3DTarget_CoronaB, true);
    S.BindTexture(3, D3DTarget_GlowTemp, true);
    const bool Glow = (View.Flags & D3DViewFlag_Glow) != 0;
    S.PixelConstant(0, Glow ? GlowWeight : 0.00001f, Glow ? Set.CoronaWeight : 0.00001f, 5.8f, 0.0f);
    S.PixelConstant(1, 0.0f, 1.0f, 1.0f, 0.0f);
    S.PixelConstant(2, 1.0f, 0.0f, 0.0f, 0.0f);
    S.SetTarget(0, D3DTarget_CoronaC);
    S.BindExposureRecord(D3DTarget_AdaptedLum);
    S.RecordQuad(D3DBuffer_EighthScreenQuad, S.Vertex(D3DVS_ToneMaper), S.Pixel(D3DPS_Merge));
    PassDraws += S.Draws;
}

void FD3DPostProcess::ToneMap(int32_t Kind, const FD3DPostProcessSet& Set, float DarkCut)
{
    UD3DRenderDevice* Device = Context.GetDevice();
    IDirect3DDevice9* D = Device->Direct3DDevice;
    FD3DScreenPass S(*Device);
    // 21. The scene, the glow result and the film noise.
    S.BindTexture(0, D3DTarget_SceneHDR, false);
    S.BindTexture(1, Device->UseFullHDR ? D3DTarget_CoronaC : D3DTarget_Glow, true);
    FD3DSurfaceSize NoiseSize;
    IDirect3DBaseTexture9* Noise = NoiseTexture(NoiseSize);
    // Without a noise material the tone map runs without its noise term.
    const bool UseNoise = Noise && Set.NoiseSwitch;
    S.BindTexture(2, Noise, false, D3DTADDRESS_WRAP);
    // Writes red, green and blue only and leaves the target's alpha as it is; RunPostProcessChain
    // restores the mask.
    D->SetRenderState(D3DRS_COLORWRITEENABLE, 0x7);
    // Must come before the target is chosen: it fills the overlay list and may move the frame
    // colour to another surface.
    D3DUpdateFinalTarget(Context, Overlays);
    S.SetTarget(0, Overlays.empty() ? Device->Targets.Surfaces[D3DSurface_FrameColor]
                                    : S.Surface(D3DTarget_GBuffer0));
    if (SceneAsDrawn && Kind != D3DView_Night)
    {
        // Already the picture: across as it stands, without glow or noise.
        S.StepConstant(D3DTarget_SceneHDR);
        S.Quad(S.Pixel(D3DPS_Copy), float(Context.Current().ViewportWidth), float(Context.Current().ViewportHeight));
        PassDraws += S.Draws;
        return;
    }

    const float Lum[4] = {0.3f, 0.59f, 0.11f, Tone.MidGrey};
    const float Intensity = Level.BlueShiftIntensity / 255.0f;
    // The level's colours are read from index 2 down to 0, so the last stored component lands in
    // the first channel.
    const float Blue[4] = {Level.BlueShiftColor[2] * Intensity, Level.BlueShiftColor[1] * Intensity,
                           Level.BlueShiftColor[0] * Intensity, Tone.BlueShiftGain};
    float C2[4] = {}, C3[4] = {};
    if (Kind == D3DView_Night)
    {
        const float CW = Level.NightColorIntensity / 255.0f, EW = Level.NightEffectIntensity / 255.0f;
        for (int32_t I = 0; I < 3; ++I)
        {
            C2[I] = Level.NightColorWeight[2 - I] * CW;
            C3[I] = Level.NightEffectWeight[2 - I] * EW;
        }
    }
    else
    {
        // Offset and scale form a line that maps black to 0 and white to 1. At HDR scale 1, black
        // 0.2 and white 0.7 give -0.4 and 2, so 0.7 becomes 1. An empty window counts as 1 wide.
        const float Window = Level.BlueShiftWhite - Level.BlueShiftBlack;
        const float Safe = Window != 0.0f ? Window : 1.0f;
        C2[0] = -Level.BlueShiftBlack / Safe;
        C2[1] = 1.0f / (Safe * GHDRScale);
        C2[2] = DarkCut;
        if (Kind == D3DView_Normal)
            std::copy(View.WarColor, View.WarColor + 4, C3);
    }
    const FD3DColorRange& Range =
        Level.Ranges[Kind == D3DView_Night ? D3DRange_Night : Kind == D3DView_Alternate ? D3DRange_Alternate
                                                                                         : D3DRange_Normal];
    // Remaps the input levels to the output levels. Input 16 to 235 and output 0 to 255 give K =
    // 255 / 219, about 1.164, and an offset of about -0.073. With an empty input span K is 1 and
    // just the difference of the high ends remains.
    const float InSpan = float(Range.InHigh) - float(Range.InLow);
    const float K = InSpan != 0.0f ? (float(Range.OutHigh) - float(Range.OutLow)) / InSpan : 1.0f;
    const float Offset = (float(Range.OutHigh) - K * float(Range.InHigh)) / 255.0f;
    D->SetPixelShaderConstantF(0, Lum, 1);
    D->SetPixelShaderConstantF(1, Blue, 1);
    D->SetPixelShaderConstantF(2, C2, 1);
    D->SetPixelShaderConstantF(3, C3, 1);
    S.PixelConstant(4, K, Offset, Noise ? float(Set.NoiseAmount) / 255.0f : 0.0f, 0.0f);
    D->SetVertexShaderConstantF(6, Lum, 1);
    D->SetVertexShaderConstantF(7, Blue, 1);
    D->SetVertexShaderConstantF(8, C2, 1);
    // The noise texture's placement: a random turn and offset.
    const float A = RandomUnitFloat() * 6.2831853f;
    const float OX = RandomUnitFloat(), OY = RandomUnitFloat();
    // Number of times the noise repeats across the view, so that one noise texel matches one
    // pixel: 1280 over 256 gives 5. The sampler has to wrap for this.
    const float SX = float(Context.Current().ViewportWidth) / float(NoiseSize.Width);
    const float SY = float(Context.Current().ViewportHeight) / float(NoiseSize.Height);
    // The first two constants are a rotation by A scaled by the repeats, the fourth a random
    // offset. New values on each run keep the grain from standing still.
    S.VertexConstant(0, SX * std::cos(A), SY * std::sin(A), 0.0f, 0.0f);
    S.VertexConstant(1, -SX * std::sin(A), SY * std::cos(A), 0.0f, 0.0f);
    S.VertexConstant(2, 0.0f, 0.0f, 1.0f, 0.0f);
    S.VertexConstant(3, OX, OY, 0.0f, 1.0f);
    // Night vision has a shader of its own and takes it whether or not there is noise.
    const int32_t Shader = Kind == D3DView_Night ? D3DPS_ToneMapNV : UseNoise ? D3DPS_ToneMapN : D3DPS_ToneMap;
    S.BindExposureRecord(D3DTarget_AdaptedLum);
    S.RecordQuad(D3DBuffer_ScreenQuad, S.Vertex(D3DVS_ToneMaper), S.Pixel(Shader));
    // Bound by reference, so vertex shaders that sample it later see the exposure that step 23
    // writes.
    D->SetTexture(D3DVERTEXTEXTURESAMPLER0, S.Texture(D3DTarget_Exposure));
    PassDraws += S.Draws;
}
