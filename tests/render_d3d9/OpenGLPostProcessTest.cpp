// The post-process chain on the OpenGL backend (EGL off screen): frames are
// read back for coarse checks of what the shaders make of the scene.

#include "D3DDeviceFixture.h"
#include "OpenGLDevice.h"

#include "render_d3d9/context/D3DPassHandler.h"
#include "render_d3d9/frame/D3DPostProcess.h"
#include "render_d3d9/frame/D3DScreenEffects.h"

using namespace d3d9test;

namespace
{
// The green byte of the frame's middle pixel after a chain over a scene
// cleared to Grey.
int32_t ChainFrame(UD3DRenderDevice& D, UViewport& Viewport, uint8_t Grey, float Time)
{
    if (!D.BeginFrame(&Viewport, 0, nullptr))
        return -1;
    FD3DRenderContext& C = D.RenderContext;
    D.Direct3DDevice->SetRenderTarget(0, D.Targets.TextureSurfaces[D3DTarget_SceneHDR]);
    D.Direct3DDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u | (Grey << 16) | (Grey << 8) | Grey, 1.0f, 0);
    C.LevelTime = Time;
    C.PostProcess.PostProcessNormal(nullptr);
    C.PostProcess.FinishFrame(Viewport.SizeX, Viewport.SizeY);
    std::vector<uint32_t> Pixels;
    uint32_t W = 0, H = 0;
    int32_t Green = -1;
    if (ReadSurfaceColours(D.Targets.Surfaces[D3DSurface_FrameColor], Pixels, W, H) && W && H)
        Green = int32_t((Pixels[(H / 2) * W + W / 2] >> 8) & 0xFF);
    D.EndFrame(&Viewport);
    return Green;
}
} // namespace

TEST(D3DOpenGLPostProcess, ABrightFrameDrivesTheExposureDownOverFrames)
{
    FOpenGLDevice D;
    if (!D.Open(64, 48))
        GTEST_SKIP() << "no OpenGL context on this machine";
    D->UseFullHDR = 1;
    // Both generated beam shaders compile and are made on this backend.
    EXPECT_NE(D->Targets.LightBeamShaders[0].Get(), nullptr);
    EXPECT_NE(D->Targets.LightBeamShaders[1].Get(), nullptr);
    // Settle on a dim scene (the boost frames snap the adaptation).
    float Time = 1.0f;
    std::vector<int32_t> Dim;
    for (int32_t Frame = 0; Frame < 5; ++Frame)
        Dim.push_back(ChainFrame(*D, D.Viewport, 0x10, Time += 0.1f));
    // Then a bright scene: the first frame comes out brighter than the ones
    // after the eye has adapted to it.
    std::vector<int32_t> Bright;
    for (int32_t Frame = 0; Frame < 20; ++Frame)
        Bright.push_back(ChainFrame(*D, D.Viewport, 0xFF, Time += 0.1f));
    for (int32_t Value : Dim)
        EXPECT_GE(Value, 0);
    EXPECT_GT(Bright.front(), Bright.back());
    EXPECT_GE(Bright.front(), Dim.back());
    std::string Trace;
    for (int32_t Value : Dim)
        Trace += std::to_string(Value) + " ";
    Trace += "| ";
    for (int32_t Value : Bright)
        Trace += std::to_string(Value) + " ";
    RecordProperty("frames", Trace);
}

// Depth of field over a G-buffer whose left half is near and right half far,
// as the material shaders store depth (65535 x (1 - z/w)): the blurred
// image (white) covers the far half, the near half keeps the scene (black).
TEST(D3DOpenGLPostProcess, DepthOfFieldBlursWhatTheStoredDepthPutsFar)
{
    FOpenGLDevice D;
    if (!D.Open(64, 48))
        GTEST_SKIP() << "no OpenGL context on this machine";
    ASSERT_NE(D->BeginFrame(&D.Viewport, 0, nullptr), nullptr);
    FD3DRenderContext& C = D->RenderContext;
    IDirect3DDevice9* Dev = D->Direct3DDevice;
    // A near plane such that a stored depth of 1 lies about 80 units away and
    // one of 1/255 about 12000 (both below the sky's 30000).
    const FMatrix Projection = D3DPerspectiveMatrix(32765.0f, 0.0012f, 0.785398f, 0.785398f, 0.75f, 1.0f);
    C.GBufferProjection[0] = Projection.M[0][0];
    C.GBufferProjection[1] = Projection.M[1][1];
    C.GBufferProjection[2] = Projection.M[2][2];
    C.GBufferProjection[3] = Projection.M[3][2];
    Dev->SetRenderTarget(0, D->Targets.TextureSurfaces[D3DTarget_GBuffer2]);
    const RECT Left = {0, 0, 32, 48}, Right = {32, 0, 64, 48};
    Dev->Clear(1, &Left, D3DCLEAR_TARGET, 0x00FF0000u, 1.0f, 0);
    Dev->Clear(1, &Right, D3DCLEAR_TARGET, 0x00010000u, 1.0f, 0);
    Dev->SetRenderTarget(0, D->Targets.TextureSurfaces[D3DTarget_QuarterB]);
    Dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFFFFFFu, 1.0f, 0);
    IDirect3DSurface9* Scene = D->Targets.TextureSurfaces[D3DTarget_SceneHDR];
    Dev->SetRenderTarget(0, Scene);
    Dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);

    auto& Set = C.PostProcess.Level.Sets[0];
    Set.FocusNear = 0.0f;
    Set.FocusFar = 150.0f;
    Set.FarBlurStrength = 255;
    Set.PeripheralBlur = 0;
    D3DDepthOfFieldPass(C, D3DView_Normal, Scene);

    std::vector<uint32_t> Pixels;
    uint32_t W = 0, H = 0;
    ASSERT_TRUE(ReadSurfaceColours(Scene, Pixels, W, H));
    ASSERT_EQ(W, 64u);
    auto Green = [&](uint32_t X, uint32_t Y) { return int32_t((Pixels[size_t(Y) * W + X] >> 8) & 0xFF); };
    for (uint32_t Y : {4u, 24u, 44u})
    {
        EXPECT_LE(Green(8, Y), 8) << "near, row " << Y;
        EXPECT_LE(Green(24, Y), 8) << "near, row " << Y;
        EXPECT_GE(Green(40, Y), 64) << "far, row " << Y;
        EXPECT_GE(Green(56, Y), 64) << "far, row " << Y;
    }
    D->EndFrame(&D.Viewport);
}
