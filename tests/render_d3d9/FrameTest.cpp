// Frames: the bracket and its viewport, the screen capture protocol, the
// read-back of the back buffer, the gamma ramp and the grid-cell helper.

#include "D3DDeviceFixture.h"

#include "core/math/Color.h"

#include <cmath>

using namespace d3d9test;

using D3DFrame = D3DDeviceTest;

TEST_F(D3DFrame, AViewportLargerThanTheBackBufferIsClamped)
{
    UD3DRenderDevice& D = Open(320, 240);
    Viewport.SizeX = 1000;
    Viewport.SizeY = 100;
    ASSERT_NE(D.BeginFrame(&Viewport, 0, nullptr), nullptr);
    EXPECT_EQ(D.ViewportInUse, &Viewport);
    D3DVIEWPORT9 Rect;
    D.Direct3DDevice->GetViewport(&Rect);
    EXPECT_EQ(Rect.Width, 320u);
    EXPECT_EQ(Rect.Height, 100u);
    D.EndFrame(&Viewport);
    EXPECT_EQ(D.ViewportInUse, nullptr);
}

TEST_F(D3DFrame, CaptureProtocolAndReadBack)
{
    UD3DRenderDevice& D = Open(64, 32);
    EXPECT_FALSE(D.HasScreenCapture());
    EXPECT_FALSE(D.CancelScreenCapture());
    EXPECT_TRUE(D.RequestScreenCapture());
    ASSERT_NE(D.BeginFrame(&Viewport, 0, nullptr), nullptr);
    D.Direct3DDevice->SetRenderTarget(0, D.Targets.Surfaces[D3DSurface_BackBuffer]);
    D.ClearBuffers(true, 0xFF102030u, false, 0, false, 0);
    // Read back before present: the back buffer holds the frame.
    std::vector<FColor> Pixels(64 * 32);
    D.ReadBackBufferPixels(&Viewport, Pixels.data());
    EXPECT_EQ(Pixels[5].R, 0x10);
    EXPECT_EQ(Pixels[5].G, 0x20);
    EXPECT_EQ(Pixels[5].B, 0x30);
    D.ReadBackBufferPixels(&Viewport, nullptr); // one pixel locked and unlocked, nothing written
    D.EndFrame(&Viewport);
    ASSERT_TRUE(D.HasScreenCapture());
    IDirect3DTexture9* Taken = D.TakeScreenCapture();
    ASSERT_NE(Taken, nullptr);
    EXPECT_FALSE(D.HasScreenCapture());
    D3DSURFACE_DESC Desc;
    Taken->GetLevelDesc(0, &Desc);
    EXPECT_EQ(Desc.Width, 64u);
    IDirect3DSurface9* Level = nullptr;
    Taken->GetSurfaceLevel(0, &Level);
    std::vector<uint32_t> Captured;
    uint32_t W = 0, H = 0;
    ReadSurfaceColours(Level, Captured, W, H);
    Level->Release();
    Taken->Release();
    EXPECT_EQ(Captured[0] & 0xFFFFFF, 0x102030u);
    // Requests go on until cancelled.
    D.PresentFrame(&Viewport);
    EXPECT_TRUE(D.HasScreenCapture());
    EXPECT_TRUE(D.CancelScreenCapture());
    EXPECT_FALSE(D.HasScreenCapture());
}

namespace
{
uint32_t FirstPixel(IDirect3DSurface9* Surface)
{
    std::vector<uint32_t> Pixels;
    uint32_t W = 0, H = 0;
    if (!Surface || !ReadSurfaceColours(Surface, Pixels, W, H) || Pixels.empty())
        return 0xDEADBEEFu;
    return Pixels[size_t(H / 2) * W + W / 2] & 0xFFFFFFu;
}
} // namespace

// A lit view drawn into the scene target reaches the back buffer at the end
// of its frame, with or without anti-aliasing; the scene target starts the
// next frame black, whichever target the frame ended on, and a frame drawn
// straight into the frame's colour surface is left as it is.
TEST_F(D3DFrame, TheSceneTargetReachesTheBackBufferAtTheFrameEnd)
{
    for (const int32_t AntiAliasing : {0, 1})
    {
        SCOPED_TRACE(AntiAliasing);
        UD3DRenderDevice& D = Make();
        D.UseAntiAliasing = AntiAliasing;
        D.ProbeHardware();
        Viewport.SizeX = 64;
        Viewport.SizeY = 32;
        ASSERT_TRUE(D.ApplyDisplayMode(&Viewport, 64, 32, 0, 0, 0));
        IDirect3DSurface9* Scene = D.Targets.TextureSurfaces[D3DTarget_SceneHDR];
        IDirect3DSurface9* Back = D.Targets.Surfaces[D3DSurface_BackBuffer];
        ASSERT_NE(Scene, nullptr);
        EXPECT_EQ(D.Targets.Surfaces[D3DSurface_FrameColor] != Back, AntiAliasing != 0);

        FRenderInterface* RI = D.BeginFrame(&Viewport, 0, nullptr);
        ASSERT_NE(RI, nullptr);
        RI->BindMainTarget();
        IDirect3DSurface9* Bound = nullptr;
        D.Direct3DDevice->GetRenderTarget(0, &Bound);
        EXPECT_EQ(Bound, Scene);
        if (Bound)
            Bound->Release();
        RI->Clear(1, FColor(0x40, 0x80, 0xC0, 0xFF), 1, 1.0f, 1, 0);
        D.EndFrameInterface(RI);
        EXPECT_EQ(FirstPixel(Back), 0x4080C0u);
        EXPECT_EQ(FirstPixel(Scene), 0u);
        D.PresentFrame(&Viewport);

        // Nothing drawn: the last frame does not come back.
        RI = D.BeginFrame(&Viewport, 0, nullptr);
        ASSERT_NE(RI, nullptr);
        RI->BindMainTarget();
        D.EndFrameInterface(RI);
        EXPECT_EQ(FirstPixel(Back), 0u);
        D.PresentFrame(&Viewport);

        // Drawn into the frame's own colour surface: kept.
        RI = D.BeginFrame(&Viewport, 0, nullptr);
        ASSERT_NE(RI, nullptr);
        RI->BindAlternateTarget();
        RI->Clear(1, FColor(0x10, 0x20, 0x30, 0xFF), 1, 1.0f, 1, 0);
        D.EndFrameInterface(RI);
        EXPECT_EQ(FirstPixel(Back), 0x102030u);
        D.PresentFrame(&Viewport);

        // Drawn into the scene target, then ended on the frame's own colour
        // surface: the scene target still starts the next frame black (its
        // draws would otherwise pile up under every later frame's).
        RI = D.BeginFrame(&Viewport, 0, nullptr);
        ASSERT_NE(RI, nullptr);
        RI->BindMainTarget();
        RI->Clear(1, FColor(0x50, 0x60, 0x70, 0xFF), 1, 1.0f, 1, 0);
        RI->BindAlternateTarget();
        D.EndFrameInterface(RI);
        EXPECT_EQ(FirstPixel(Scene), 0u);
        D.PresentFrame(&Viewport);
    }
}

TEST_F(D3DFrame, GammaRamp)
{
    EXPECT_EQ(D3DGammaRampEntry(0, 0.5f, 0.5f, 1.0f), 0);
    EXPECT_EQ(D3DGammaRampEntry(255, 0.5f, 0.5f, 1.0f), 65535);
    EXPECT_EQ(D3DGammaRampEntry(128, 0.5f, 0.5f, 1.0f), uint16_t(std::floor(128.0 / 255.0 * 65535.0 + 0.5)));
    // A gamma at or below 0 is the smallest accepted one, not a division by zero.
    for (float Gamma : {0.0f, -2.0f})
    {
        EXPECT_EQ(D3DGammaRampEntry(128, 0.5f, 0.5f, Gamma), D3DGammaRampEntry(128, 0.5f, 0.5f, 0.01f));
        EXPECT_EQ(D3DGammaRampEntry(255, 0.5f, 0.5f, Gamma), 65535);
    }
    UD3DRenderDevice& D = Open(64, 32);
    GD3DViewportHooks.GetDisplaySettings = [](UViewport*, float& B, float& C, float& G)
    {
        B = 0.5f;
        C = 0.5f;
        G = 1.0f;
        return true;
    };
    D.ApplyGammaRamp(&Viewport);
    GD3DViewportHooks.GetDisplaySettings = nullptr;
    D3DGAMMARAMP Ramp;
    D.Direct3DDevice->GetGammaRamp(0, &Ramp);
    EXPECT_EQ(Ramp.green[255], 65535);
    D.RestoreGammaRamp();
    D.Direct3DDevice->GetGammaRamp(0, &Ramp);
    EXPECT_EQ(Ramp.red[1], 256);
    EXPECT_EQ(Ramp.blue[255], 255 * 256);
}

TEST(D3DScreenHelpers, GridCellVertices)
{
    FD3DScreenTexVertex V[4];
    MakeGridCellVertices(V, 0, 0, 1, 1, 800, 600);
    EXPECT_EQ(V[0].X, 0.0f);
    EXPECT_EQ(V[2].X, 100.0f);
    EXPECT_EQ(V[2].Y, 75.0f);
    EXPECT_FLOAT_EQ(V[0].U, 0.005f);
    EXPECT_NEAR(V[0].V, 0.00666f, 1e-5f);
    EXPECT_FLOAT_EQ(V[2].U, 1.005f);
    EXPECT_NEAR(V[2].V, 1.00666f, 1e-5f);
    MakeGridCellVertices(V, 3, 2, 16, 12, 1024, 768);
    EXPECT_EQ(V[0].X, 384.0f);
    EXPECT_EQ(V[0].Y, 192.0f);
    EXPECT_EQ(V[0].U, 0.0f) << "several columns: no half-texel shift";
    EXPECT_FLOAT_EQ(V[1].U, 1.0f / 16.0f);
}

TEST_F(D3DFrame, GridCellHelper)
{
    UD3DRenderDevice& D = Open(800, 600);
    D.Direct3DDevice->SetRenderTarget(0, D.Targets.Surfaces[D3DSurface_BackBuffer]);
    D.Direct3DDevice->BeginScene();
    ClearCommandLog(D.Direct3DDevice);
    D.DrawGridCell(0, 0, 1, 1, 800, 600);
    D.Direct3DDevice->EndScene();
    EXPECT_EQ(Count(D.Direct3DDevice, ECommand::DrawPrimitiveUP), 1u);
    EXPECT_EQ(D.StateCache.Committed.Declaration, D.Targets.Declarations[D3DDecl_ScreenTex]);
}
