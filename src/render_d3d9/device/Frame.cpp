// Frames: begin (with the rebuild after loss), end (with the letterbox and
// anti-aliasing copies), present (with the screen capture), the clear, the
// read-back of the back buffer and the gamma ramp.

#include "render_d3d9/device/D3DRenderDevice.h"
#include "render_d3d9/shaders/ShaderBinaryCache.h"

#include "platform/d3d9/Backend.h"
#include "platform/win32/Clock.h"
#include "render_base/device/NullRenderDevice.h"

#include <algorithm>
#include <chrono>
#include <cmath>

using namespace plat::d3d9;

namespace
{
IDirect3DSurface9* BackBuffer(IDirect3DDevice9* Device)
{
    IDirect3DSurface9* Back = nullptr;
    if (Device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &Back) != D3D_OK)
        return nullptr;
    return Back;
}

D3DSURFACE_DESC Describe(IDirect3DSurface9* Surface)
{
    D3DSURFACE_DESC Desc;
    if (Surface)
        Surface->GetDesc(&Desc);
    return Desc;
}

// The smallest gamma the ramp accepts; at or below 0 the exponent 1/g has no value.
constexpr float MinimumGamma = 0.01f;
} // namespace

uint16_t D3DGammaRampEntry(int32_t Index, float Brightness, float Contrast, float Gamma)
{
    return GammaRampEntry(Index, Brightness, Contrast, Gamma > MinimumGamma ? Gamma : MinimumGamma);
}

FRenderInterface* UD3DRenderDevice::BeginFrame(UViewport* Viewport, int32_t /*HitTesting*/, void* HitData)
{
    return BeginFrameInterface(Viewport, HitData, nullptr);
}

void UD3DRenderDevice::EndFrame(UViewport* Viewport)
{
    EndFrameInterface(ViewportInUse ? &RenderContext : nullptr);
    PresentFrame(Viewport);
    // The frames that built new shaders say how many were compiled and how
    // many came from the cache files.
    ReportShaderCacheUse();
}

FRenderInterface* UD3DRenderDevice::BeginFrameInterface(UViewport* Viewport, void* HitData, int32_t* HitSize)
{
    ++FrameCounter;
    if (!Viewport)
        return nullptr;
    if (!Direct3DDevice)
        ApplyDisplayMode(Viewport, Viewport->SizeX, Viewport->SizeY, IsFullscreen, 0, 1);
    if (!Direct3DDevice)
        return nullptr;
    const HRESULT State = Direct3DDevice->TestCooperativeLevel();
    if (State == D3DERR_DEVICELOST)
        return nullptr;
    if (State == D3DERR_DEVICENOTRESET)
    {
        int32_t W = Viewport->SizeX, H = Viewport->SizeY;
        if (UseLetterboxing)
            if (IDirect3DSurface9* Back = BackBuffer(Direct3DDevice))
            {
                const D3DSURFACE_DESC Desc = Describe(Back);
                Back->Release();
                W = int32_t(Desc.Width);
                H = int32_t(Desc.Height);
            }
        if (!ApplyDisplayMode(Viewport, W, H, IsFullscreen, 0, 1) || !Direct3DDevice)
            return nullptr;
    }
    ViewportInUse = Viewport;
    const uint32_t Width = uint32_t(std::max(Viewport->SizeX, 0));
    const uint32_t Height = uint32_t(std::max(Viewport->SizeY, 0));
    D3DVIEWPORT9 Rect;
    Rect.X = 0;
    Rect.Y = 0;
    Rect.Width = std::min(Width, PresentParameters.BackBufferWidth);
    Rect.Height = std::min(Height, PresentParameters.BackBufferHeight);
    Rect.MinZ = 0.0f;
    Rect.MaxZ = 1.0f;
    if (Direct3DDevice->SetViewport(&Rect) != D3D_OK)
    {
        ViewportInUse = nullptr;
        return nullptr;
    }
    Direct3DDevice->BeginScene();
    RenderContext.BeginScene(Viewport, HitData, HitSize);
    return &RenderContext;
}

void PaceD3DFramesToDisplay(bool On)
{
    plat::d3d9::SetPresentPacing(On ? &plat::d3d9::SleepUntilClock : nullptr);
}

void UD3DRenderDevice::EndFrameInterface(FRenderInterface* Interface)
{
    // No lock of the transient vertices outlives its frame.
    if (Resources.DynamicVertices)
        Resources.DynamicVertices->Unmap();
    if (Interface)
        RenderContext.EndScene();
    if (Direct3DDevice && ViewportInUse)
    {
        IDirect3DSurface9* Frame = Targets.Surfaces[D3DSurface_FrameColor];
        IDirect3DSurface9* Back = Targets.Surfaces[D3DSurface_BackBuffer];
        ResolveSceneTarget();
        const D3DSURFACE_DESC FrameDesc = Describe(Frame);
        const D3DSURFACE_DESC BackDesc = Describe(Back);
        if (Frame && Back && Frame != Back)
        {
            if (UseLetterboxing && FrameDesc.Height != BackDesc.Height)
            {
                Direct3DDevice->SetDepthStencilSurface(nullptr);
                Direct3DDevice->SetRenderTarget(0, Back);
                Direct3DDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
                const int32_t Top = (int32_t(BackDesc.Height) - int32_t(FrameDesc.Height)) >> 1;
                RECT Destination{0, Top, int32_t(FrameDesc.Width), Top + int32_t(FrameDesc.Height)};
                Direct3DDevice->StretchRect(Frame, nullptr, Back, &Destination, D3DTEXF_NONE);
                Direct3DDevice->SetRenderTarget(0, Frame);
                Direct3DDevice->SetDepthStencilSurface(Targets.Surfaces[D3DSurface_MainDepth]);
            }
            else if (UseLetterboxing || UseAntiAliasing)
                Direct3DDevice->StretchRect(Frame, nullptr, Back, nullptr, D3DTEXF_NONE);
        }
        StateCache.UnbindStreams();
        Direct3DDevice->EndScene();
    }
    ViewportInUse = nullptr;
}

// A lit view is drawn into the scene colour target, and the tone map of the
// frame effects is what brings it to the frame's colour surface. A frame that
// ends on the scene target without that pass has it copied across as it
// stands, and the scene target is cleared behind it: the next frame's normal
// view clears only depth and stencil and its canvas blends over what is
// there, so it starts from black instead of piling onto this one. A frame
// whose chain ran already holds its picture (and the HUD and menus drawn over
// it) in the colour surface: the scene copied again would wipe both. A frame
// drawn straight into its colour surface is left as it is, its scene target
// cleared all the same (a frame's draws into it would otherwise pile up under
// the next ones, and a recording device keeps every one of them alive).
// Either way the frame ends on its colour surface: the next frame's state
// stack starts from what the device has bound, and a scene target found there
// would be bound again by the frame's last restore, after its chain.
void UD3DRenderDevice::ResolveSceneTarget()
{
    IDirect3DSurface9* Scene = Targets.TextureSurfaces[D3DTarget_SceneHDR];
    IDirect3DSurface9* Frame = Targets.Surfaces[D3DSurface_FrameColor];
    if (!Direct3DDevice || !Scene || !Frame || Scene == Frame)
        return;
    IDirect3DSurface9* Bound = nullptr;
    if (Direct3DDevice->GetRenderTarget(0, &Bound) != D3D_OK || !Bound)
        return;
    Bound->Release();
    if (Bound == Scene && !RenderContext.PostProcess.FrameFinished)
        Direct3DDevice->StretchRect(Scene, nullptr, Frame, nullptr, D3DTEXF_NONE);
    // Whichever target the frame ended on, the next one starts from black:
    // what this frame drew into the scene target was either brought across
    // or read by its chain, and nothing reads it after the frame.
    Direct3DDevice->ColorFill(Scene, nullptr, 0xFF000000u);
    if (Bound == Scene)
        Direct3DDevice->SetRenderTarget(0, Frame);
}

void UD3DRenderDevice::PresentFrame(UViewport* Viewport)
{
    if (Direct3DDevice)
    {
        if (CaptureRequested)
            if (IDirect3DSurface9* Back = BackBuffer(Direct3DDevice))
            {
                const D3DSURFACE_DESC Desc = Describe(Back);
                if (!CaptureTexture &&
                    Direct3DDevice->CreateTexture(Desc.Width, Desc.Height, 1, D3DUSAGE_RENDERTARGET, Desc.Format,
                                                  D3DPOOL_DEFAULT, &CaptureTexture, nullptr) != D3D_OK)
                    CaptureTexture = nullptr;
                IDirect3DSurface9* Level = nullptr;
                if (CaptureTexture && CaptureTexture->GetSurfaceLevel(0, &Level) == D3D_OK && Level)
                {
                    Direct3DDevice->StretchRect(Back, nullptr, Level, nullptr, D3DTEXF_NONE);
                    Level->Release();
                }
                Back->Release();
            }
        if (!IsFullscreen && Viewport)
        {
            int32_t W = Viewport->SizeX, H = Viewport->SizeY;
            if (UseLetterboxing)
            {
                W = int32_t(PresentParameters.BackBufferWidth);
                H = int32_t(PresentParameters.BackBufferHeight);
                if (IDirect3DSurface9* Back = BackBuffer(Direct3DDevice))
                {
                    const D3DSURFACE_DESC Desc = Describe(Back);
                    Back->Release();
                    W = int32_t(Desc.Width);
                    H = int32_t(Desc.Height);
                }
            }
            RECT Area{0, 0, W, H};
            Direct3DDevice->Present(&Area, &Area, HWND(), nullptr);
        }
        else
            Direct3DDevice->Present(nullptr, nullptr, HWND(), nullptr);
    }
    if (IsNvidiaAdapter)
    {
        const double Now = double(plat::ReadPerformanceCounter()) / double(plat::PerformanceFrequency);
        if (Now - GLastHudRefreshTime > 1.0)
        {
            GLastHudRefreshTime = Now;
            HudRefreshRequested = 1;
        }
    }
}

void UD3DRenderDevice::ClearBuffers(bool ClearColor, uint32_t Color, bool ClearDepth, float Depth, bool ClearStencil,
                                    int32_t Stencil)
{
    if (!Direct3DDevice)
        return;
    DWORD Flags = 0;
    if (ClearColor)
        Flags |= D3DCLEAR_TARGET;
    if (ClearDepth)
        Flags |= D3DCLEAR_ZBUFFER;
    if (ClearStencil)
        Flags |= D3DCLEAR_STENCIL;
    if (Flags)
        Direct3DDevice->Clear(0, nullptr, Flags, Color, Depth, DWORD(Stencil) & 0xFF);
}

bool UD3DRenderDevice::RequestScreenCapture()
{
    if (CaptureTexture)
    {
        CaptureTexture->Release();
        CaptureTexture = nullptr;
    }
    CaptureRequested = 1;
    return true;
}

bool UD3DRenderDevice::CancelScreenCapture()
{
    const bool Was = CaptureRequested != 0;
    if (CaptureTexture)
    {
        CaptureTexture->Release();
        CaptureTexture = nullptr;
    }
    CaptureRequested = 0;
    return Was;
}

IDirect3DTexture9* UD3DRenderDevice::TakeScreenCapture()
{
    IDirect3DTexture9* Taken = CaptureTexture;
    CaptureTexture = nullptr;
    return Taken;
}

void UD3DRenderDevice::ReadBackBufferPixels(UViewport* Viewport, FColor* Colours)
{
    if (!Direct3DDevice)
        return;
    IDirect3DSurface9* Back = BackBuffer(Direct3DDevice);
    if (!Back)
        return;
    const D3DSURFACE_DESC Desc = Describe(Back);
    const bool Whole = Viewport && Colours;
    RECT One{0, 0, 1, 1};
    D3DLOCKED_RECT Locked;
    if (Back->LockRect(&Locked, Whole ? nullptr : &One, D3DLOCK_READONLY) == D3D_OK)
    {
        const bool Known =
            Desc.Format == D3DFMT_X8R8G8B8 || Desc.Format == D3DFMT_A8R8G8B8 || Desc.Format == D3DFMT_R5G6B5;
        if (Whole && Known)
        {
            // Only what lies on both the viewport and the back buffer is read.
            const int32_t Rows = std::min<int32_t>(Viewport->SizeY, int32_t(Desc.Height));
            const int32_t Columns = std::min<int32_t>(Viewport->SizeX, int32_t(Desc.Width));
            const auto* Base = static_cast<const uint8_t*>(Locked.pBits);
            for (int32_t Y = 0; Y < Rows; ++Y)
            {
                const uint8_t* Row = Base + size_t(Y) * size_t(Locked.Pitch);
                FColor* Out = Colours + size_t(Y) * size_t(Viewport->SizeX);
                for (int32_t X = 0; X < Columns; ++X)
                {
                    if (Desc.Format == D3DFMT_R5G6B5)
                    {
                        const uint16_t P = uint16_t(Row[2 * X] | (Row[2 * X + 1] << 8));
                        Out[X].B = uint8_t((P & 0x1F) << 3);
                        Out[X].G = uint8_t(((P >> 5) << 2) & 0xFF);
                        Out[X].R = uint8_t((P >> 8) & 0xF8);
                        Out[X].A = 0xFF;
                    }
                    else
                    {
                        Out[X].B = Row[4 * X];
                        Out[X].G = Row[4 * X + 1];
                        Out[X].R = Row[4 * X + 2];
                        Out[X].A = Row[4 * X + 3];
                    }
                }
            }
        }
        Back->UnlockRect();
    }
    Back->Release();
}

void UD3DRenderDevice::ApplyGammaRamp(UViewport* Viewport)
{
    if (!Direct3DDevice || !(GD3DCaps.Caps2 & D3DCAPS2_FULLSCREENGAMMA))
        return;
    float Brightness = 0.5f, Contrast = 0.5f, Gamma = 1.0f;
    if (!GD3DViewportHooks.GetDisplaySettings ||
        !GD3DViewportHooks.GetDisplaySettings(Viewport, Brightness, Contrast, Gamma))
    {
        if (!Viewport || !Viewport->Client)
            return;
        Brightness = Viewport->Client->Brightness;
        Contrast = Viewport->Client->Contrast;
        Gamma = Viewport->Client->Gamma;
    }
    D3DGAMMARAMP Ramp;
    for (int32_t I = 0; I < 256; ++I)
    {
        const uint16_t V = D3DGammaRampEntry(I, Brightness, Contrast, Gamma);
        Ramp.red[I] = Ramp.green[I] = Ramp.blue[I] = V;
    }
    Direct3DDevice->SetGammaRamp(0, D3DSGR_CALIBRATE, &Ramp);
}

void UD3DRenderDevice::RestoreGammaRamp()
{
    if (!Direct3DDevice || !(GD3DCaps.Caps2 & D3DCAPS2_FULLSCREENGAMMA))
        return;
    D3DGAMMARAMP Ramp;
    for (int32_t I = 0; I < 256; ++I)
        Ramp.red[I] = Ramp.green[I] = Ramp.blue[I] = uint16_t(I * 256);
    Direct3DDevice->SetGammaRamp(0, D3DSGR_CALIBRATE, &Ramp);
}
