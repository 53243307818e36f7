// The post-process chain on the recording backend: the passes each view kind
// draws (shader and target of every draw), the frame-time and adaptation
// rules on an injected level time, the first chain's boost, the overlays'
// order and the final target.

#include "D3DDeviceFixture.h"

#include "render_d3d9/frame/D3DPostProcess.h"
#include "render_d3d9/frame/D3DScreenEffects.h"

#include <algorithm>
#include <cmath>

using namespace d3d9test;

namespace
{
struct FDrawn
{
    const void* Pixel = nullptr;
    const void* Target = nullptr;
};

std::vector<FDrawn> DrawsOf(IDirect3DDevice9* D)
{
    std::vector<FDrawn> Out;
    FDrawn Now;
    for (const FCommand& C : GetCommandLog(D))
    {
        if (C.Kind == ECommand::SetPixelShader)
            Now.Pixel = C.Object;
        else if (C.Kind == ECommand::SetRenderTarget && C.Args[0] == 0)
            Now.Target = C.Object;
        else if (C.Kind == ECommand::DrawPrimitive || C.Kind == ECommand::DrawPrimitiveUP)
            Out.push_back(Now);
    }
    return Out;
}

class PostProcessTest : public D3DDeviceTest
{
protected:
    UD3DRenderDevice& Start(bool FullHDR)
    {
        UD3DRenderDevice& D = Open(320, 240);
        D.UseFullHDR = FullHDR;
        EXPECT_NE(D.BeginFrame(&Viewport, 0, nullptr), nullptr);
        ClearCommandLog(D.Direct3DDevice);
        return D;
    }
    const void* PS(UD3DRenderDevice& D, int32_t Which) { return D.Targets.Shaders.Pixel[Which]; }
    const void* RT(UD3DRenderDevice& D, ED3DTarget Which) { return D.Targets.TextureSurfaces[Which]; }
    // The shaders of the draws, in order.
    std::vector<const void*> Shaders(UD3DRenderDevice& D)
    {
        std::vector<const void*> Out;
        for (const FDrawn& Draw : DrawsOf(D.Direct3DDevice))
            Out.push_back(Draw.Pixel);
        return Out;
    }
    static bool Has(const std::vector<const void*>& List, const void* What)
    {
        return What && std::find(List.begin(), List.end(), What) != List.end();
    }
};
} // namespace

TEST(ChainFrameTime, StepsAreClampedToTheirFloorAndCeiling)
{
    struct FCase
    {
        double Now, Previous;
        float Want;
    };
    const FCase Cases[] = {
        {5.0, 5.0, 0.01f},   // no time passed
        {4.0, 5.0, 0.01f},   // the level time jumped back
        {5.005, 5.0, 0.01f}, // under the floor
        {5.25, 5.0, 0.25f},  // a plain frame
        {5.999, 5.0, 0.999f},
        {6.0, 5.0, 1.0f},    // a whole second
        {12.0, 5.0, 1.0f},   // a jump of several seconds
    };
    for (const FCase& C : Cases)
        EXPECT_NEAR(D3DChainFrameTime(C.Now, C.Previous), C.Want, 1e-4f) << C.Now << " after " << C.Previous;
}

TEST_F(PostProcessTest, NormalViewWithFullHDRDrawsEveryStageIntoItsTarget)
{
    UD3DRenderDevice& D = Start(true);
    FD3DRenderContext& C = D.RenderContext;
    C.LevelTime = 1.0f;
    C.PostProcess.PostProcessNormal(nullptr);
    const std::vector<FDrawn> Drawn = DrawsOf(D.Direct3DDevice);
    const std::vector<const void*> List = Shaders(D);
    // Down-sampling, luminance, adaptation, bright pass, blurs, streaks, merge, tone map, exposure copy.
    const int32_t Expected[] = {D3DPS_Down44,       D3DPS_ComputeAdaptedLum, D3DPS_BrightPass,
                                D3DPS_GlowBlur15,   D3DPS_GlowBlurRemanence, D3DPS_CoronaStreak,
                                D3DPS_GlowBlur15Vertical, D3DPS_CoronaStreakExtend, D3DPS_QuadAverage4,
                                D3DPS_Merge,        D3DPS_ToneMap};
    size_t At = 0;
    for (int32_t Shader : Expected)
    {
        auto Found = std::find(List.begin() + long(At), List.end(), PS(D, Shader));
        ASSERT_NE(Found, List.end()) << "shader " << Shader << " missing or out of order";
        At = size_t(Found - List.begin());
    }
    EXPECT_TRUE(Has(List, D.Targets.LumIterationShader));
    EXPECT_TRUE(Has(List, D.Targets.LumFinalShader));
    // The tone map writes the frame's surface (no overlays), the last copy the exposure.
    ASSERT_GE(Drawn.size(), 2u);
    const FDrawn& Tone = Drawn[Drawn.size() - 2];
    EXPECT_EQ(Tone.Pixel, PS(D, D3DPS_ToneMap));
    EXPECT_EQ(Tone.Target, D.Targets.Surfaces[D3DSurface_FrameColor]);
    EXPECT_EQ(Drawn.back().Pixel, PS(D, D3DPS_Copy));
    EXPECT_EQ(Drawn.back().Target, RT(D, D3DTarget_Exposure));
    EXPECT_EQ(C.PostProcess.LastVisionKind, D3DView_Normal);
    // The chain's own count of its draws matches the device's.
    EXPECT_EQ(size_t(C.PostProcess.PassDraws), Drawn.size());
}

TEST_F(PostProcessTest, LowHDRSkipsCoronaWideGlowAndMerge)
{
    UD3DRenderDevice& D = Start(false);
    D.RenderContext.PostProcess.PostProcessNormal(nullptr);
    const std::vector<const void*> List = Shaders(D);
    EXPECT_TRUE(Has(List, PS(D, D3DPS_BrightPassLow)));
    for (int32_t Absent : {D3DPS_BrightPass, D3DPS_CoronaStreak, D3DPS_CoronaStreakExtend, D3DPS_Merge, D3DPS_Down44})
        EXPECT_FALSE(Has(List, PS(D, Absent))) << Absent;
}

TEST_F(PostProcessTest, NightVisionAdaptsAndTonesWithItsOwnShaders)
{
    UD3DRenderDevice& D = Start(true);
    D.RenderContext.PostProcess.PostProcessNightVision(320, 240);
    const std::vector<const void*> List = Shaders(D);
    EXPECT_TRUE(Has(List, PS(D, D3DPS_ComputeAdaptedLumNV)));
    EXPECT_TRUE(Has(List, PS(D, D3DPS_ToneMapNV)));
    EXPECT_FALSE(Has(List, PS(D, D3DPS_ComputeAdaptedLum)));
    EXPECT_NEAR(D.RenderContext.PostProcess.Tone.MidGrey, 0.72f, 1e-6f);
    EXPECT_EQ(D.RenderContext.PostProcess.LastVisionKind, D3DView_Night);
}

TEST_F(PostProcessTest, SwitchedOffTheSceneIsCopiedAndNothingElseRuns)
{
    UD3DRenderDevice& D = Start(true);
    FD3DPostProcess& P = D.RenderContext.PostProcess;
    P.View.PostProcessSwitch = 0;
    P.PostProcessNormal(nullptr);
    const std::vector<FDrawn> Drawn = DrawsOf(D.Direct3DDevice);
    ASSERT_EQ(Drawn.size(), 1u);
    EXPECT_EQ(Drawn[0].Pixel, PS(D, D3DPS_Copy));
    EXPECT_EQ(Drawn[0].Target, D.Targets.Surfaces[D3DSurface_FrameColor]);
    // The first chain has not completed: the boost stays.
    EXPECT_EQ(P.FirstFrameBoost, 40.0f);
}

// A scene drawn in display units (the program's, forward or deferred) is
// already its picture: the chain still measures, adapts and ends the first
// chain, but brings the scene across as drawn instead of tone-mapping it.
// A scene of exposure-scaled radiance goes through the tone map. The night
// view keeps its own curve either way.
TEST_F(PostProcessTest, ASceneInDisplayUnitsIsCopiedAcrossAfterTheChainMeasuresIt)
{
    struct FCase
    {
        bool DisplayUnits;
        bool Night;
        int32_t Composer; // the shader that writes the frame's colour surface
    };
    const FCase Cases[] = {
        {true, false, D3DPS_Copy},
        {false, false, D3DPS_ToneMap},
        {true, true, D3DPS_ToneMapNV},
    };
    UD3DRenderDevice& D = Start(true);
    FD3DRenderContext& C = D.RenderContext;
    EXPECT_TRUE(C.SceneInDisplayUnits) << "the program's scenes are in display units";
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(std::string(Case.DisplayUnits ? "display units" : "radiance") + (Case.Night ? ", night" : ""));
        C.SceneInDisplayUnits = Case.DisplayUnits;
        C.LevelTime += 0.1f;
        ClearCommandLog(D.Direct3DDevice);
        const int32_t Before = C.PostProcess.Chains;
        if (Case.Night)
            C.ComposeVisionA(320, 240);
        else
            C.ComposeNormal(nullptr);
        EXPECT_EQ(C.PostProcess.Chains, Before + 1);
        const std::vector<FDrawn> Drawn = DrawsOf(D.Direct3DDevice);
        ASSERT_GT(Drawn.size(), 1u) << "the whole chain ran";
        std::vector<const void*> IntoFrame;
        for (const FDrawn& Draw : Drawn)
            if (Draw.Target == D.Targets.Surfaces[D3DSurface_FrameColor])
                IntoFrame.push_back(Draw.Pixel);
        ASSERT_EQ(IntoFrame.size(), 1u);
        EXPECT_EQ(IntoFrame[0], PS(D, Case.Composer));
        EXPECT_EQ(Has(Shaders(D), PS(D, D3DPS_ToneMap)), Case.Composer == D3DPS_ToneMap);
        // The adaptation ran. Its exposure is what the next frame's shaders
        // draw with, unless the scene is in display units: then they draw at
        // exposure 1 (so the letters drawn after the chain keep their colour).
        bool Adapted = false, ExposureCopied = false, ExposureOne = false;
        for (const FCommand& Command : GetCommandLog(D.Direct3DDevice))
        {
            Adapted |= Command.Kind == ECommand::SetRenderTarget && Command.Object == RT(D, D3DTarget_AdaptedLum);
            ExposureCopied |= Command.Kind == ECommand::SetRenderTarget && Command.Object == RT(D, D3DTarget_Exposure);
            ExposureOne |= Command.Kind == ECommand::ColorFill && Command.Object == RT(D, D3DTarget_Exposure) &&
                           Command.Args[0] == 0xFFFFFFFFu;
        }
        EXPECT_TRUE(Adapted);
        const bool AsDrawn = Case.Composer == D3DPS_Copy;
        EXPECT_EQ(ExposureCopied, !AsDrawn);
        EXPECT_EQ(ExposureOne, AsDrawn);
        // The first chain is over whichever way the scene came across.
        EXPECT_EQ(C.PostProcess.FirstFrameBoost, 1.0f);
        EXPECT_FLOAT_EQ(GHDRScale, 1.0f);
    }
    C.SceneInDisplayUnits = true;
}

TEST_F(PostProcessTest, FirstChainBoostsThresholdsAndBoostFramesSnapTheAdaptation)
{
    UD3DRenderDevice& D = Start(true);
    FD3DPostProcess& P = D.RenderContext.PostProcess;
    P.Level.Sets[0].RemanenceThreshold = 2.0f;
    EXPECT_FLOAT_EQ(GHDRScale, 1.0f / 1024.0f);
    D.RenderContext.LevelTime = 10.0f;
    P.PostProcessNormal(nullptr);
    // v = boost x HDRScale x threshold on the first chain.
    EXPECT_FLOAT_EQ(P.LastGlowThresholds[1], 40.0f * (1.0f / 1024.0f) * 2.0f);
    EXPECT_FLOAT_EQ(GHDRScale, 1.0f);
    EXPECT_EQ(P.FirstFrameBoost, 1.0f);
    EXPECT_FLOAT_EQ(P.LastAdaptationTime, 2.5f);
    const float Times[] = {10.1f, 10.2f, 10.45f};
    const float Want[] = {2.5f, 2.5f, 0.25f}; // three boost frames, then the frame time
    for (int32_t I = 0; I < 3; ++I)
    {
        D.RenderContext.LevelTime = Times[I];
        P.PostProcessNormal(nullptr);
        EXPECT_NEAR(P.LastAdaptationTime, Want[I], 1e-4f) << I;
        EXPECT_FLOAT_EQ(P.LastGlowThresholds[1], 2.0f) << I;
    }
    // A reset brings three boost frames back; frozen adaptation skips the step.
    P.RequestAdaptationReset();
    EXPECT_EQ(D.RenderContext.RemanenceClearPending, 1);
    D.RenderContext.LevelTime = 10.5f;
    P.PostProcessNormal(nullptr);
    EXPECT_FLOAT_EQ(P.LastAdaptationTime, 2.5f);
    EXPECT_EQ(D.RenderContext.RemanenceClearPending, 0);
    P.View.Flags |= D3DViewFlag_FreezeAdaptation;
    P.PostProcessNormal(nullptr);
    EXPECT_EQ(P.LastAdaptationTime, -1.0f);
}

TEST_F(PostProcessTest, ToneParametersFollowTheFlash)
{
    UD3DRenderDevice& D = Start(true);
    FD3DPostProcess& P = D.RenderContext.PostProcess;
    P.Level.Sets[0].FlashBlendGlow = 100.0f;
    P.Level.Sets[0].FlashBlendDecay = 40.0f;
    D.RenderContext.BeginFlash();
    D.RenderContext.ReleaseFlash();
    P.UpdateToneParameters(1.0f, D3DView_Normal);
    EXPECT_FLOAT_EQ(P.Tone.GlowThresholdScale, 300.0f);
    EXPECT_NEAR(D.RenderContext.FlashLevel, 0.8f, 1e-6f); // fades by dt / 5
    P.UpdateToneParameters(1.0f, D3DView_Normal);
    EXPECT_NEAR(P.Tone.GlowThresholdScale, 0.8f * 300.0f + 0.2f * 100.0f, 1e-3f);
    // The decay time is capped at 20 s.
    D.RenderContext.FlashLevel = 0.0f;
    P.UpdateToneParameters(1.0f, D3DView_Normal);
    EXPECT_NEAR(P.Tone.RemanenceDecay, std::pow(0.01f, 1.0f / 600.0f), 1e-6f);
    // Held, the flash does not fade.
    D.RenderContext.BeginFlash();
    P.UpdateToneParameters(1.0f, D3DView_Normal);
    EXPECT_EQ(D.RenderContext.FlashLevel, 1.0f);
}

TEST_F(PostProcessTest, SpeedBlurRunsBeforeFishEyeBetweenTheFinalTargets)
{
    UD3DRenderDevice& D = Start(false);
    FD3DPostProcess& P = D.RenderContext.PostProcess;
    P.View.SpeedBlurAmount = 3.0f;
    P.View.FishEyeAmount = 0.5f;
    P.PostProcessNormal(nullptr);
    ASSERT_EQ(P.Overlays.size(), 2u);
    EXPECT_EQ(P.Overlays[0], D3DOverlay_SpeedBlur);
    EXPECT_EQ(P.Overlays[1], D3DOverlay_FishEye);
    const std::vector<FDrawn> Drawn = DrawsOf(D.Direct3DDevice);
    auto Speed = std::find_if(Drawn.begin(), Drawn.end(),
                              [&](const FDrawn& X) { return X.Pixel == PS(D, D3DPS_SpeedBlur); });
    auto Fish = std::find_if(Drawn.begin(), Drawn.end(),
                             [&](const FDrawn& X) { return X.Pixel == PS(D, D3DPS_FishEye); });
    auto Tone = std::find_if(Drawn.begin(), Drawn.end(),
                             [&](const FDrawn& X) { return X.Pixel == PS(D, D3DPS_ToneMap); });
    ASSERT_NE(Speed, Drawn.end());
    ASSERT_NE(Fish, Drawn.end());
    ASSERT_NE(Tone, Drawn.end());
    EXPECT_LT(Tone, Speed);
    EXPECT_LT(Speed, Fish);
    EXPECT_EQ(Tone->Target, RT(D, D3DTarget_GBuffer0));
    EXPECT_EQ(Speed->Target, RT(D, D3DTarget_GBuffer1));
    EXPECT_EQ(Fish->Target, D.Targets.Surfaces[D3DSurface_FrameColor]);
    // Without letterboxing or anti-aliasing the final surface is the back buffer.
    EXPECT_EQ(D.Targets.Surfaces[D3DSurface_FrameColor], D.Targets.Surfaces[D3DSurface_BackBuffer]);
    // Cross-eye alone draws straight into the final surface.
    P.View.SpeedBlurAmount = P.View.FishEyeAmount = 0.0f;
    P.View.CrossEyeAmount = 1.0f;
    ClearCommandLog(D.Direct3DDevice);
    P.PostProcessNormal(nullptr);
    ASSERT_EQ(P.Overlays.size(), 1u);
    EXPECT_EQ(P.Overlays[0], D3DOverlay_CrossEye);
    const std::vector<FDrawn> Crossed = DrawsOf(D.Direct3DDevice);
    auto Cross = std::find_if(Crossed.begin(), Crossed.end(),
                              [&](const FDrawn& X) { return X.Pixel == PS(D, D3DPS_CrossEye); });
    ASSERT_NE(Cross, Crossed.end());
    EXPECT_EQ(Cross->Target, D.Targets.Surfaces[D3DSurface_FrameColor]);
    P.View.CrossEyeAmount = 0.0f;
    // A speed of exactly 1 collects nothing.
    P.View.SpeedBlurAmount = 1.0f;
    P.View.FishEyeAmount = 0.0f;
    D3DUpdateFinalTarget(D.RenderContext, P.Overlays);
    EXPECT_TRUE(P.Overlays.empty());
}

TEST_F(PostProcessTest, WithoutANoiseMaterialTheToneMapHasNoNoiseTerm)
{
    UD3DRenderDevice& D = Start(false);
    FD3DPostProcess& P = D.RenderContext.PostProcess;
    P.Level.Sets[0].NoiseSwitch = 1;
    P.Level.Sets[0].NoiseAmount = 200;
    P.PostProcessNormal(nullptr);
    const std::vector<const void*> List = Shaders(D);
    EXPECT_TRUE(Has(List, PS(D, D3DPS_ToneMap)));
    EXPECT_FALSE(Has(List, PS(D, D3DPS_ToneMapN)));
}

TEST(TrackerScale, ShrinksWithDistanceToItsFloor)
{
    EXPECT_FLOAT_EQ(D3DTrackerScale(0.0f), 1.0f);
    EXPECT_FLOAT_EQ(D3DTrackerScale(200.0f), 0.7f);
    EXPECT_FLOAT_EQ(D3DTrackerScale(400.0f), 0.4f);
    EXPECT_FLOAT_EQ(D3DTrackerScale(5000.0f), 0.4f);
}
