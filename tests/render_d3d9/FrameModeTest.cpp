// Whole frames on the recording backend, one per render mode, driven through
// the render interface's calls in the order the viewport makes them: the
// target the scene is drawn into, the lights over the G-buffer for the lit
// views, the chain or the vision screen that composes the picture and the
// frame's end in the frame colour surface.

#include "D3DDeviceFixture.h"

#include "render_d3d9/context/D3DPassHandler.h"
#include "render_d3d9/frame/D3DLightVolumes.h"
#include "render_d3d9/frame/D3DPostProcess.h"

#include <algorithm>
#include <string>

using namespace d3d9test;

namespace
{
struct FDrawn
{
    const void* Pixel = nullptr;
    const void* Target = nullptr;
    uint32_t StencilRef = 0;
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
        else if (C.Kind == ECommand::SetRenderState && C.Args[0] == D3DRS_STENCILREF)
            Now.StencilRef = C.Args[1];
        else if (C.Kind == ECommand::DrawPrimitive || C.Kind == ECommand::DrawPrimitiveUP ||
                 C.Kind == ECommand::DrawIndexedPrimitive)
            Out.push_back(Now);
    }
    return Out;
}

class FrameModeTest : public D3DDeviceTest
{
protected:
    FTestStream Stream{24};
    FTestIndices Indices{24};
};
} // namespace

TEST_F(FrameModeTest, EachRenderModeDrawsItsSceneTargetLightsAndComposition)
{
    struct FCase
    {
        int32_t Mode;
        bool Lit;            // the scene goes to the HDR target and is lit
        int32_t Composer;    // the pixel shader that writes the picture
        int32_t VisionKind;  // the chain's view kind (-1: a vision screen)
    };
    const FCase Cases[] = {
        {5, true, D3DPS_ToneMap, D3DView_Normal},
        {34, true, D3DPS_ToneMapNV, D3DView_Night},
        {37, true, D3DPS_ToneMap, D3DView_Alternate},
        {36, false, D3DPS_HeatScreenBlt, -1},
        {38, false, D3DPS_EMFScreenBlt, -1},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE("mode " + std::to_string(Case.Mode));
        UD3DRenderDevice& D = Open(320, 240);
        D.UseFullHDR = 1;
        ASSERT_NE(D.BeginFrame(&Viewport, 0, nullptr), nullptr);
        FD3DRenderContext& C = D.RenderContext;
        C.UseDeferredTargets = true;
        // The code-built G-buffer frame stands for exposure-scaled radiance.
        C.SceneInDisplayUnits = false;
        C.LevelTime = 2.0f;
        C.SetTransform(1, IdentityMatrix);
        C.SetTransform(2, D3DPerspectiveMatrix(10000.0f, 1.0f, 0.8f, 0.6f, 1.0f, 1.0f));
        C.LightVolumes.FindVolumeMesh = [this](const char*, FD3DLightVolumeMesh& Out)
        {
            Out = {&Stream, &Indices, 24, 8};
            return true;
        };
        IDirect3DDevice9* Dev = D.Direct3DDevice;
        ClearCommandLog(Dev);

        // The frame's start, as the viewport picks the target by mode.
        if (Case.Mode == 34)
            C.SetCaptureFlag(1);
        if (Case.Lit)
            C.BindMainTarget();
        else
            C.BindVisionTarget();
        const void* SceneTarget = Case.Lit ? D.Targets.TextureSurfaces[D3DTarget_SceneHDR]
                                           : D.Targets.TextureSurfaces[D3DTarget_GBuffer1];
        IDirect3DSurface9* Bound = nullptr;
        Dev->GetRenderTarget(0, &Bound);
        EXPECT_EQ(Bound, SceneTarget);
        if (Bound)
            Bound->Release();

        // The scene: a G-buffer filled by code, then one point light in view.
        FD3DLightRecord Light;
        Light.Type = D3DLight_Point;
        Light.Position = FVector(0, 0, 800);
        Light.Radius = 100.0f;
        FD3DLightListNode Node{&Light, nullptr};
        FD3DLightFrame Frame;
        const uint64_t Visible[2] = {~0ull, ~0ull};
        if (Case.Lit)
        {
            C.BindSceneTargets();
            Dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0x00808000u, 1.0f, 0);
            C.BindMainTarget();
            C.LightVolumes.RenderLights(&Node, Visible, Frame);
            EXPECT_EQ(C.LightVolumes.DrawnLights, 1);
        }
        const size_t LightDraws = DrawsOf(Dev).size();
        EXPECT_EQ(LightDraws, Case.Lit ? 3u : 0u) << "the ambient quad, the mark and the lit pass";
        for (const FDrawn& Draw : DrawsOf(Dev))
            EXPECT_EQ(Draw.Target, SceneTarget);

        // The composition and the frame's end.
        C.PostProcess.PassDraws = 0;
        C.Vision.Draws = 0;
        switch (Case.Mode)
        {
        case 34:
            C.ComposeVisionA(320, 240);
            C.SetCaptureFlag(0);
            break;
        case 37: C.ComposeVisionB(320, 240); break;
        case 5: C.ComposeNormal(nullptr); break;
        case 36: C.ComposeVisionC(320, 240, nullptr); break;
        case 38: C.ComposeVisionD(320, 240, nullptr); break;
        }
        C.BindFinalTarget(320, 240);

        const std::vector<FDrawn> Drawn = DrawsOf(Dev);
        const void* Composer = D.Targets.Shaders.Pixel[Case.Composer];
        auto Writes = std::find_if(Drawn.begin() + long(LightDraws), Drawn.end(),
                                   [&](const FDrawn& Draw) { return Draw.Pixel == Composer; });
        ASSERT_NE(Writes, Drawn.end()) << "the composing shader draws";
        EXPECT_EQ(Writes->Target, D.Targets.Surfaces[D3DSurface_FrameColor]) << "into the frame colour surface";
        if (Case.VisionKind >= 0)
        {
            EXPECT_EQ(C.PostProcess.LastVisionKind, Case.VisionKind);
            EXPECT_EQ(size_t(C.PostProcess.PassDraws), Drawn.size() - LightDraws) << "every later draw is the chain's";
        }
        else
        {
            EXPECT_EQ(C.PostProcess.PassDraws, 0) << "vision screens compose without the chain";
            EXPECT_GT(C.Vision.Draws, 0);
        }
        EXPECT_EQ(C.GetDepth(), 1) << "the frame restores every state it saved";
        RecordProperty("mode " + std::to_string(Case.Mode) + " draws", int(Drawn.size()));
        D.EndFrame(&Viewport);
    }
}
