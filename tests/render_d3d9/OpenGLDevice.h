#pragma once
// A render device on the OpenGL backend (EGL off screen) for read-back
// tests, or none when the machine has no OpenGL context.

#include "platform/d3d9/Backend.h"
#include "render_d3d9/device/D3DRenderDevice.h"

#include <new>

namespace d3d9test
{
class FOpenGLDevice
{
public:
    FOpenGLDevice() : Saved(plat::d3d9::GetGraphicsBackend())
    {
        plat::d3d9::SetGraphicsBackend(plat::d3d9::EGraphicsBackend::OpenGL);
        plat::d3d9::ClearAdapterProfile();
        Device = new (Storage) UD3DRenderDevice();
    }
    ~FOpenGLDevice()
    {
        if (Opened)
            Device->ShutdownDevice(&Viewport);
        Device->~UD3DRenderDevice();
        plat::d3d9::SetGraphicsBackend(Saved);
    }
    FOpenGLDevice(const FOpenGLDevice&) = delete;
    FOpenGLDevice& operator=(const FOpenGLDevice&) = delete;
    // Probes and sets a windowed mode; false without an OpenGL context.
    bool Open(int32_t Width, int32_t Height)
    {
        Viewport.SizeX = Width;
        Viewport.SizeY = Height;
        Device->ProbeHardware();
        Opened = Device->Direct3D && Device->ApplyDisplayMode(&Viewport, Width, Height, 0, 0, 0);
        return Opened;
    }
    UD3DRenderDevice& operator*() { return *Device; }
    UD3DRenderDevice* operator->() { return Device; }
    UViewport Viewport;

private:
    plat::d3d9::EGraphicsBackend Saved;
    alignas(UD3DRenderDevice) unsigned char Storage[sizeof(UD3DRenderDevice)];
    UD3DRenderDevice* Device;
    bool Opened = false;
};
} // namespace d3d9test
