// One mode set and one cleared frame on the OpenGL backend (EGL off screen):
// the pixels come back from the GPU.

#include "D3DDeviceFixture.h"

using namespace d3d9test;

TEST(D3DOpenGLFrame, AModeSetAndAClearedFrame)
{
    const EGraphicsBackend Saved = GetGraphicsBackend();
    SetGraphicsBackend(EGraphicsBackend::OpenGL);
    ClearAdapterProfile();
    {
        alignas(UD3DRenderDevice) unsigned char Storage[sizeof(UD3DRenderDevice)];
        auto* D = new (Storage) UD3DRenderDevice();
        UViewport Viewport;
        Viewport.SizeX = 160;
        Viewport.SizeY = 120;
        D->ProbeHardware();
        if (!D->Direct3D)
        {
            D->~UD3DRenderDevice();
            SetGraphicsBackend(Saved);
            GTEST_SKIP() << "no OpenGL context on this machine";
        }
        ASSERT_TRUE(D->ApplyDisplayMode(&Viewport, 160, 120, 0, 0, 0));
        EXPECT_EQ(GetDeviceBackend(D->Direct3DDevice), EGraphicsBackend::OpenGL);
        ASSERT_NE(D->BeginFrame(&Viewport, 0, nullptr), nullptr);
        D->Direct3DDevice->SetRenderTarget(0, D->Targets.Surfaces[D3DSurface_BackBuffer]);
        D->ClearBuffers(true, 0xFF00FF00u, false, 0, false, 0);
        std::vector<FColor> Pixels(160 * 120);
        D->ReadBackBufferPixels(&Viewport, Pixels.data());
        D->EndFrame(&Viewport);
        EXPECT_EQ(Pixels[0].G, 0xFF);
        EXPECT_EQ(Pixels[0].R, 0);
        EXPECT_EQ(Pixels[160 * 119 + 159].G, 0xFF);
        D->ShutdownDevice(&Viewport);
        D->~UD3DRenderDevice();
    }
    SetGraphicsBackend(Saved);
}
