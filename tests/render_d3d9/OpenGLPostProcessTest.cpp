// The post-process chain on the OpenGL backend (EGL off screen): frames are
// read back for coarse checks of what the shaders make of the scene.

#include "D3DDeviceFixture.h"
#include "OpenGLDevice.h"

#include "render_d3d9/frame/D3DPostProcess.h"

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
