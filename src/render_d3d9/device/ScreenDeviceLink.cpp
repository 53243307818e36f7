// The screen threads' way to the Direct3D 9 device: a new screen draws into
// the device of the render device (sized as the first viewport, in its
// window), a movie over the last game frame takes the frame the device
// captured, and the device is told nothing more when a screen takes it or
// gives it back (its own hand-over steps run around mode sets and resets).
// Before its first mode set it has no device: a screen asked for then waits
// for that mode set, which asks for it again.

#include "core/Localize.h"
#include "object/config/PublicRegistry.h"
#include "render/screens/ScreenManager.h"
#include "render_d3d9/device/D3DRenderDevice.h"

namespace
{
EScreenSetup FillFromRenderDevice(URenderDevice* RenderDevice, UViewport* Viewport, FScreenSetup& Setup)
{
    // A plain C++ check: devices made outside the object system (tests) too.
    UD3DRenderDevice* Device = dynamic_cast<UD3DRenderDevice*>(RenderDevice);
    if (!Device)
        return EScreenSetup::Never;
    // No device yet (or lost in a failed mode set): the screen waits for the
    // next mode set rather than opening a second device on the same window.
    if (!Device->Direct3DDevice)
        return EScreenSetup::Later;
    Setup.Device = Device->Direct3DDevice;
    const int32_t BufferWidth = int32_t(Device->PresentParameters.BackBufferWidth);
    const int32_t BufferHeight = int32_t(Device->PresentParameters.BackBufferHeight);
    Setup.Width = Viewport && Viewport->SizeX > 0 ? Viewport->SizeX : BufferWidth;
    Setup.Height = Viewport && Viewport->SizeY > 0 ? Viewport->SizeY : BufferHeight;
    if (Setup.Width <= 0 || Setup.Height <= 0)
        return EScreenSetup::Later;
    Setup.bFullScreen = Device->IsFullscreen ? 1 : 0;
    Setup.Window = Viewport && GD3DViewportHooks.GetWindow ? GD3DViewportHooks.GetWindow(Viewport)
                                                           : Device->PresentParameters.hDeviceWindow;
    Setup.RenderTargetCount = 1;
    Setup.Language = FString(LanguageExtension);
    Setup.LanguageIndex = GLanguageNumber;
    return EScreenSetup::Ready;
}

// The frame the device copied at its last presents since a capture was
// asked for; the capture ends with it, so later presents copy nothing.
plat::d3d9::IDirect3DTexture9* TakeFromRenderDevice(URenderDevice* RenderDevice)
{
    UD3DRenderDevice* Device = dynamic_cast<UD3DRenderDevice*>(RenderDevice);
    if (!Device)
        return nullptr;
    plat::d3d9::IDirect3DTexture9* Frame = Device->TakeScreenCapture();
    Device->CancelScreenCapture();
    return Frame;
}
} // namespace

void InstallScreenDeviceLink()
{
    GScreenDeviceLink.FillSetup = &FillFromRenderDevice;
    GScreenDeviceLink.TakeCapturedFrame = &TakeFromRenderDevice;
    GScreenDeviceLink.ScreenStarted = nullptr;
    GScreenDeviceLink.ScreenEnded = nullptr;
}
