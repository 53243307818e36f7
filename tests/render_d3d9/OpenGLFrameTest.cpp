// A mode set and a cleared frame on the OpenGL backend (EGL off screen): the
// pixels come back from the GPU, on the thread that set the mode and on
// another one, as the engine's render task draws.

#include "D3DDeviceFixture.h"

#include <thread>

using namespace d3d9test;

namespace
{
// Clears a frame to Colour and reads back the green bytes of its first and
// last pixels and the blue byte of its first (0xAA when nothing was read).
struct FCleared
{
    uint8_t FirstGreen = 0xAA, LastGreen = 0xAA, FirstBlue = 0xAA;
};

FCleared ClearAndRead(UD3DRenderDevice& D, UViewport& Viewport, uint32_t Colour)
{
    FCleared Out;
    if (!D.BeginFrame(&Viewport, 0, nullptr))
        return Out;
    D.Direct3DDevice->SetRenderTarget(0, D.Targets.Surfaces[D3DSurface_BackBuffer]);
    D.ClearBuffers(true, Colour, false, 0, false, 0);
    std::vector<FColor> Pixels(160 * 120, FColor(0xAA, 0xAA, 0xAA, 0xAA));
    D.ReadBackBufferPixels(&Viewport, Pixels.data());
    D.EndFrame(&Viewport);
    Out.FirstGreen = Pixels[0].G;
    Out.LastGreen = Pixels[160 * 119 + 159].G;
    Out.FirstBlue = Pixels[0].B;
    return Out;
}
} // namespace

TEST(D3DOpenGLFrame, AModeSetAndClearedFramesOnTwoThreads)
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

        const FCleared Here = ClearAndRead(*D, Viewport, 0xFF00FF00u);
        EXPECT_EQ(Here.FirstGreen, 0xFF);
        EXPECT_EQ(Here.LastGreen, 0xFF);
        EXPECT_EQ(Here.FirstBlue, 0);

        // Another thread draws through a context that shares the device's objects.
        FCleared There;
        std::thread Render([&] { There = ClearAndRead(*D, Viewport, 0xFF0000FFu); });
        Render.join();
        EXPECT_EQ(There.FirstGreen, 0);
        EXPECT_EQ(There.LastGreen, 0);
        EXPECT_EQ(There.FirstBlue, 0xFF);

        D->ShutdownDevice(&Viewport);
        D->~UD3DRenderDevice();
    }
    SetGraphicsBackend(Saved);
}
