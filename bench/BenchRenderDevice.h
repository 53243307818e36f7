#pragma once
// One render device on the recording backend with a 640 by 480 mode set,
// shared by the benchmarks of a run. It is never destroyed: the device's
// teardown is not what the benchmarks measure.

#include "platform/d3d9/Backend.h"
#include "render_d3d9/device/D3DRenderDevice.h"

#include <new>

struct FBenchDevice
{
    FBenchDevice()
    {
        plat::d3d9::SetGraphicsBackend(plat::d3d9::EGraphicsBackend::Recording);
        Device = new (Storage) UD3DRenderDevice();
        Device->ProbeHardware();
        Viewport.SizeX = 640;
        Viewport.SizeY = 480;
        Device->ApplyDisplayMode(&Viewport, 640, 480, 0, 0, 0);
    }
    alignas(UD3DRenderDevice) unsigned char Storage[sizeof(UD3DRenderDevice)];
    UD3DRenderDevice* Device;
    UViewport Viewport;
};

inline FBenchDevice& Bench()
{
    static FBenchDevice* Made = new FBenchDevice();
    return *Made;
}
