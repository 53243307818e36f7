// The device knows viewports only through the engine's base class; the
// client's viewports add a window and a resize that keeps the window, the
// hot keys and the saved size in step with a mode set.

#include "Launch/RenderDeviceHooks.h"

#include "core/LogOutput.h"
#include "platform/win32/SharedDataFolder.h"
#include "render_d3d9/device/D3DRenderDevice.h"
#include "render_d3d9/shaders/ShaderBinaryCache.h"
#include "windows_client/WindowsViewport.h"

#include <cstdlib>
#include <string_view>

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
    // Every pass draws through the shaders the device generates (where its
    // backend runs shaders); MARROWGATE_GENERATED_SHADERS=0 keeps the fixed
    // pipeline, to tell a shader fault from another.
    const char* Generated = std::getenv("MARROWGATE_GENERATED_SHADERS");
    GD3DViewportHooks.GeneratedShaders = !Generated || std::string_view(Generated) != "0";
    // One frame per display refresh: more would only be drawn and never seen.
    PaceD3DFramesToDisplay(true);
    SetShaderCacheFolder();
}

void SetShaderCacheFolder()
{
    // The compiled shaders belong to the machine, not to a game folder: the
    // "vsb" and "psb" folders are made under the data folder on first write.
    const std::u16string Common = plat::GetCommonDataFolder();
    if (Common.empty())
    {
        GShaderCacheRoot.Empty();
        FLogOutput::WriteFormatted(GLogOutput, u"D3D9: no data folder; shader cache files stay in the working folder");
        return;
    }
    GShaderCacheRoot = FString(Common.c_str()) + u"\\ShaderCache";
    FLogOutput::WriteFormatted(GLogOutput, u"D3D9: shader cache files in %s", *GShaderCacheRoot);
}
