// The device knows viewports only through the engine's base class; the
// client's viewports add a window and a resize that keeps the window, the
// hot keys and the saved size in step with a mode set.

#include "Launch/RenderDeviceHooks.h"

#include "render_d3d9/device/D3DRenderDevice.h"
#include "windows_client/WindowsViewport.h"

namespace
{
plat::d3d9::HWND ViewportWindow(UViewport* Viewport)
{
    auto* Windows = Cast<UWindowsViewport>(Viewport);
    return Windows ? Windows->GetWindow() : nullptr;
}

void ResizeViewport(UViewport* Viewport, int32_t Flags, int32_t Width, int32_t Height, int32_t Save)
{
    if (auto* Windows = Cast<UWindowsViewport>(Viewport))
        Windows->ApplyViewportSize(uint32_t(Flags), Width, Height, Save != 0);
    else if (Viewport)
    {
        Viewport->SizeX = Width;
        Viewport->SizeY = Height;
    }
}

bool DisplaySettings(UViewport* Viewport, float& Brightness, float& Contrast, float& Gamma)
{
    if (!Viewport || !Viewport->Client)
        return false;
    Brightness = Viewport->Client->Brightness;
    Contrast = Viewport->Client->Contrast;
    Gamma = Viewport->Client->Gamma;
    return true;
}
} // namespace

void InstallRenderDeviceHooks()
{
    GD3DViewportHooks.GetWindow = &ViewportWindow;
    GD3DViewportHooks.Resize = &ResizeViewport;
    GD3DViewportHooks.GetDisplaySettings = &DisplaySettings;
    // Presents are not paced to the display yet: at one frame per refresh a
    // walking spy stops at the plane of a doorway it passes at a higher frame
    // rate, so the walk still depends on the frame's length. Pacing returns
    // once that is mended.
    PaceD3DFramesToDisplay(false);
}
