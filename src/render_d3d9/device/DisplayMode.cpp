// Mode sets (the only place the Direct3D device is made), device loss,
// shutdown, the resource flush, the capability override, and the hand-over
// of the device to and from the screen player thread.

#include "render_d3d9/device/D3DRenderDevice.h"

#include "core/LogOutput.h"
#include "engine/Engine.h"
#include "engine/EngineGlobals.h"
#include "render_base/device/NullRenderDevice.h"
#include "render_base/device/ScreenPlayerLink.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

using namespace plat::d3d9;

// Creates, replaces and destroys the Direct3D device and keeps the screen player from using it in
// the meantime. ApplyDisplayMode flushes the cache, picks and checks a mode, takes the device back
// from the player, releases the old one, creates the new one and rebuilds targets, shaders,
// buffers and default state. CheckLostDevice recovers by running the same mode set again. Work
// that touches the shared device sits between PausePlayer and ResumePlayer, so each early exit in
// such a stretch has to resume the player too.
FD3DViewportHooks GD3DViewportHooks;
// Cleared by the first mode set that gets a device, so the loading screen is shown from here once
// per process.
bool GD3DFirstModeSet = true;

// Returns the index of the mode nearest in size, or -1 if none has the requested depth. For
// 1000x700, 1024x768 scores 24 + 68 = 92 and beats 800x600 with 200 + 100 = 300.
int32_t FindBestDisplayMode(const std::vector<D3DDISPLAYMODE>& Modes, int32_t Width, int32_t Height, int32_t ColorBits,
                            int32_t DesiredRefresh)
{
    int32_t Best = -1;
    int32_t BestScore = 0;
    for (size_t I = 0; I < Modes.size(); ++I)
    {
        const D3DDISPLAYMODE& Mode = Modes[I];
        const int32_t Bits = D3DFormatBits(Mode.Format);
        if (Bits != ColorBits)
            continue;
        const int32_t Score = std::abs(int32_t(Mode.Width) - Width) + std::abs(int32_t(Mode.Height) - Height) +
                              std::abs(Bits - ColorBits);
        // Best < 0 has to accept the first match, since BestScore starts at 0 and means nothing
        // yet. On a tie the earlier mode stays unless the later one has the desired refresh rate:
        // with 60 Hz and 75 Hz entries of one size and 75 desired, the second wins.
        if (Best < 0 || Score < BestScore || (Score == BestScore && int32_t(Mode.RefreshRate) == DesiredRefresh))
        {
            Best = int32_t(I);
            BestScore = Score;
        }
    }
    return Best;
}

// The limit lies midway between 4:3 and 16:9. 1280x1024 is 1.25 and counts as 4:3, written 16:12
// so that the numerator is the same for both; 1680x1050 is 1.6 and counts as 16:9. A zero height
// is taken as 1.
FAspectClass ClassifyAspect(uint32_t Width, uint32_t Height)
{
    FAspectClass Result;
    Result.Ratio = float(Width) / float(Height ? Height : 1);
    Result.Numerator = 16;
    if (Result.Ratio > 1.5555556f)
    {
        Result.Denominator = 9;
        Result.Nominal = 1.7777778f;
    }
    else
    {
        Result.Denominator = 12;
        Result.Nominal = 1.3333334f;
    }
    return Result;
}

// Gives the height of a 16:9 picture at this width, but no more than the height passed in:
// 1280x1024 gives 720, while 1920x1080 stays at 1080.
uint32_t LetterboxHeight(uint32_t Width, uint32_t Height)
{
    const float Boxed = std::floor(float(Width) * 0.5625f);
    return Boxed < float(Height) ? uint32_t(Boxed) : Height;
}

// The comparison is done in 64 bits so that a large unsigned maximum does not turn negative. A
// request of 16 with a maximum of 8 gives 8; 0 and negative requests give 1, which the mode set
// treats as no anisotropic filtering.
int32_t ClampAnisotropy(int32_t Requested, uint32_t AdapterMaximum)
{
    const int32_t Level = std::min<int64_t>(Requested, int64_t(AdapterMaximum));
    return Level < 2 ? 1 : Level;
}

// ---------------------------------------------------------------------------
// The player hand-over.

void UD3DRenderDevice::PausePlayer()
{
    FScreenPlayerLink* Player = GScreenPlayerLink;
    if (!Player)
        return;
    // A request still being answered (a device just handed over) is waited
    // for first, so that a player that goes on playing is still paused.
    Player->WaitStableState();
    if (Player->GetState() == FScreenPlayerLink::StatePlaying)
        Player->RequestPlayerPause();
    // The pause is just a request, so it has to be answered before the device may be touched.
    Player->WaitStableState();
    BeforePlayerHandOver();
}

void UD3DRenderDevice::ResumePlayer()
{
    FScreenPlayerLink* Player = GScreenPlayerLink;
    if (!Player)
        return;
    // The reverse of PausePlayer: the hand-over ends before the player is told to go on. A player
    // in any other state than paused is not started.
    AfterPlayerHandOver();
    if (Player->GetState() == FScreenPlayerLink::StatePaused)
        Player->RequestPlayerResume();
}

// ---------------------------------------------------------------------------
// Mode set.

void UD3DRenderDevice::ReleaseDevice()
{
    if (!Direct3DDevice)
        return;
    // Whatever was made from the device goes first, while the device still exists.
    ReleaseRenderTargets();
    ReleaseFixedShaders();
    Resources.DeleteAll();
    HudRefreshRequested = 1;
    // Release returns the references left, and the loop runs until there are none, so the old
    // device is gone before ApplyDisplayMode creates the next one.
    while (Direct3DDevice->Release() != 0)
    {
    }
    Direct3DDevice = nullptr;
}

bool UD3DRenderDevice::ApplyDisplayMode(UViewport* Viewport, int32_t Width, int32_t Height, int32_t Fullscreen,
                                        int32_t /*ColorHint*/, int32_t Save)
{
    FlushCachedResources(Viewport);
    Description = FString();
    if (!Direct3D)
        return false;
    const UINT Adapter = UINT(AdapterIndex);

    int32_t ColorBits = 32;
    // A window has to live with the desktop's depth. Clearing Save marks this mode as one not to
    // be stored, since the depth was forced and not chosen.
    if (!Fullscreen && DesktopBitsPerPixel != 32)
    {
        ColorBits = DesktopBitsPerPixel;
        Save = 0;
    }
    const D3DFORMAT Format = ColorBits == 32 ? D3DFMT_X8R8G8B8 : D3DFMT_R5G6B5;

    // Listed anew on each mode set because the format can change between them. The
    // SUPPORTEDRESOLUTION command searches the same list.
    DisplayModes.clear();
    DisplayModes.reserve(Direct3D->GetAdapterModeCount(Adapter, Format));
    for (UINT I = 0; I < Direct3D->GetAdapterModeCount(Adapter, Format); ++I)
    {
        D3DDISPLAYMODE Mode;
        if (Direct3D->EnumAdapterModes(Adapter, Format, I, &Mode) == D3D_OK)
            DisplayModes.push_back(Mode);
    }

    // At least 1, so that a zero or negative size does not become zero or a huge number in the
    // unsigned copies.
    uint32_t W = uint32_t(std::max(Width, 1));
    uint32_t H = uint32_t(std::max(Height, 1));
    D3DFORMAT AdapterFormat = Format;
    if (Fullscreen)
    {
        if (DisplayModes.empty())
            return false;
        const int32_t Best = FindBestDisplayMode(DisplayModes, Width, Height, ColorBits, DesiredRefreshRate);
        if (Best < 0)
            return false;
        const D3DDISPLAYMODE& Mode = DisplayModes[size_t(Best)];
        // From here on the size is that of the mode found, which can differ from the one asked
        // for.
        Width = int32_t(Mode.Width);
        Height = int32_t(Mode.Height);
        ColorBits = D3DFormatBits(Mode.Format);
        W = uint32_t(std::max(Width, 1));
        H = uint32_t(std::max(Height, 1));
        IsFullscreen = 1;
        AdapterFormat = Mode.Format;
        RefreshRate = Mode.RefreshRate;
    }
    else
    {
        D3DDISPLAYMODE Desktop;
        if (Direct3D->GetAdapterDisplayMode(Adapter, &Desktop) != D3D_OK)
            return false;
        // A window is shown in the desktop's format, which may differ from the back buffer's, so
        // the checks below need both.
        AdapterFormat = Desktop.Format;
        IsFullscreen = 0;
    }

    PresentParameters = D3DPRESENT_PARAMETERS();
    PresentParameters.BackBufferWidth = W;
    PresentParameters.BackBufferHeight = H;
    PresentParameters.Windowed = Fullscreen ? 0 : 1;
    PresentParameters.hDeviceWindow = GD3DViewportHooks.GetWindow ? GD3DViewportHooks.GetWindow(Viewport) : HWND();
    PresentParameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
    // No automatic depth buffer, because the main depth surface is bound explicitly at the end of
    // the mode set.
    PresentParameters.EnableAutoDepthStencil = 0;
    PresentParameters.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
    PresentParameters.BackBufferCount = Fullscreen && UseTripleBuffering ? 2 : 1;
    // Direct3D requires a rate of 0 for a windowed device.
    PresentParameters.FullScreen_RefreshRateInHz = Fullscreen ? RefreshRate : 0;
    PresentParameters.PresentationInterval =
        Fullscreen ? (UseVSync ? D3DPRESENT_INTERVAL_ONE : D3DPRESENT_INTERVAL_IMMEDIATE) : D3DPRESENT_INTERVAL_DEFAULT;
    PresentParameters.MultiSampleType = D3DMULTISAMPLE_NONE;
    DisplayFormat = Format;

    // These checks come before ReleaseDevice, so a refusal leaves the running device in place,
    // although the cache has been flushed and PresentParameters already describe the refused mode.
    if (Direct3D->CheckDeviceFormat(Adapter, D3DDEVTYPE_HAL, AdapterFormat, D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE,
                                    Format) != D3D_OK)
        return false;
    if (Fullscreen)
        AdapterFormat = Format;
    if (Direct3D->CheckDeviceFormat(Adapter, D3DDEVTYPE_HAL, AdapterFormat, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE,
                                    D3DFMT_D24S8) != D3D_OK)
        return false;
    if (Direct3D->CheckDepthStencilMatch(Adapter, D3DDEVTYPE_HAL, AdapterFormat, Format, D3DFMT_D24S8) != D3D_OK)
        return false;
    PresentParameters.BackBufferFormat = Format;
    DepthFormat = D3DFMT_D24S8;
    PresentParameters.AutoDepthStencilFormat = D3DFMT_D24S8;

    FScreenPlayerLink* Player = GScreenPlayerLink;
    // The player must let go of the old device before it is released, and each request is waited
    // for before the next step. BeforePlayerHandOver is matched by AfterPlayerHandOver on both the
    // failing and the successful path.
    if (Player)
    {
        Player->WaitStableState(); // the flush's resume answered first
        Player->RequestPlayerDeviceRelease();
        Player->WaitStableState();
        BeforePlayerHandOver();
    }

    ReleaseDevice();

    const D3DDEVTYPE Type = Viewport && Viewport->RefRastEnabled ? D3DDEVTYPE_REF : D3DDEVTYPE_HAL;
    // The multithreaded flag is needed because the player thread uses this device too, and
    // FPU_PRESERVE stops Direct3D from lowering the calling thread's floating-point precision.
    // Hardware vertex processing is required; there is no retry without it.
    if (Direct3D->CreateDevice(Adapter, Type, PresentParameters.hDeviceWindow,
                               D3DCREATE_FPU_PRESERVE | D3DCREATE_MULTITHREADED | D3DCREATE_HARDWARE_VERTEXPROCESSING,
                               &PresentParameters, &Direct3DDevice) != D3D_OK ||
        !Direct3DDevice)
    {
        // The old device is already gone here, so the pointer has to be null for the methods that
        // test it.
        Direct3DDevice = nullptr;
        FLogOutput::WriteFormatted(GLogOutput, u"D3D9: the device could not be created at %ux%u", unsigned(W),
                                   unsigned(H));
        if (Player)
            AfterPlayerHandOver();
        return false;
    }

    if (UseLetterboxing)
    {
        // Shrinks the recorded height after creation, while the real back buffer keeps its full
        // size. At 1280x1024 the aspect and the size told to the viewport go by 1280x720.
        const uint32_t Boxed = LetterboxHeight(PresentParameters.BackBufferWidth, PresentParameters.BackBufferHeight);
        if (Boxed < PresentParameters.BackBufferHeight)
        {
            PresentParameters.BackBufferHeight = Boxed;
            H = Boxed;
        }
    }
    const FAspectClass Aspect = ClassifyAspect(W, H);
    AspectRatio = Aspect.Ratio;
    AspectNumerator = Aspect.Numerator;
    AspectDenominator = Aspect.Denominator;
    NominalAspect = Aspect.Nominal;

    // Target 0 of a fresh device is its back buffer, so it is fetched before another target is
    // bound. The call adds a reference, which Targets then holds.
    Direct3DDevice->GetRenderTarget(0, &Targets.Surfaces[D3DSurface_FrameColor]);

    if (Player)
    {
        AfterPlayerHandOver();
        Player->HandPlayerNewDevice(Direct3DDevice);
    }
    if (GD3DFirstModeSet)
    {
        GD3DFirstModeSet = false;
        if (auto* Game = Cast<UGameEngine>(GEngine))
            Game->ShowLoadingScreen();
    }
    // With no player, one opaque black frame is presented so that the window is not left undefined
    // while the targets and shaders are made.
    if (!Player)
    {
        ClearBuffers(true, 0xFF000000u, false, 0.0f, false, 0);
        Direct3DDevice->Present(nullptr, nullptr, HWND(), nullptr);
    }

    CreateRenderTargets();
    CreateFixedShaders();
    // The player stays paused through the state setup below, until one of the two ResumePlayer
    // calls further down.
    PausePlayer();

    Direct3DDevice->SetRenderState(D3DRS_ZENABLE, 1);
    Direct3DDevice->SetRenderState(D3DRS_SHADEMODE, 2);
    Direct3DDevice->SetRenderState(D3DRS_DITHERENABLE, 1);
    Direct3DDevice->SetRenderState(D3DRS_NORMALIZENORMALS, 1);
    for (DWORD Sampler = 0; Sampler < 12; ++Sampler)
    {
        Direct3DDevice->SetSamplerState(Sampler, D3DSAMP_BORDERCOLOR, 0);
        SamplerCacheWords[Sampler] = 0;
    }
    // The clamped level is written back to the setting member, so later readers see what the
    // adapter can do.
    LevelOfAnisotropy = ClampAnisotropy(LevelOfAnisotropy, GD3DCaps.MaxAnisotropy);
    DWORD MipBias;
    // SetSamplerState takes a DWORD and expects the bits of the float in it: -0.5 has to arrive as
    // 0xBF000000, which a numeric conversion would not give.
    std::memcpy(&MipBias, &DefaultTexMipBias, sizeof(MipBias));
    const DWORD Filter = LevelOfAnisotropy > 1 ? D3DTEXF_ANISOTROPIC : D3DTEXF_LINEAR;
    const DWORD MipFilter = !MipMapping ? D3DTEXF_NONE : UseTrilinear ? D3DTEXF_LINEAR : D3DTEXF_POINT;
    for (DWORD Sampler = 0; Sampler < 12; ++Sampler)
    {
        Direct3DDevice->SetSamplerState(Sampler, D3DSAMP_MIPMAPLODBIAS, MipBias);
        Direct3DDevice->SetSamplerState(Sampler, D3DSAMP_MAGFILTER, Filter);
        Direct3DDevice->SetSamplerState(Sampler, D3DSAMP_MINFILTER, Filter);
        Direct3DDevice->SetSamplerState(Sampler, D3DSAMP_MIPFILTER, MipFilter);
        Direct3DDevice->SetSamplerState(Sampler, D3DSAMP_MAXANISOTROPY, DWORD(LevelOfAnisotropy));
    }

    int32_t ToldWidth = Width, ToldHeight = Height;
    if (UseLetterboxing)
    {
        ToldWidth = int32_t(PresentParameters.BackBufferWidth);
        ToldHeight = int32_t(PresentParameters.BackBufferHeight);
    }
    if (Viewport)
    {
        // Bit 0 of the flags says fullscreen. Without a hook the size is written straight into the
        // viewport.
        if (GD3DViewportHooks.Resize)
            GD3DViewportHooks.Resize(Viewport, 0x10 | (Fullscreen ? 1 : 0), ToldWidth, ToldHeight, Save);
        else
        {
            Viewport->SizeX = ToldWidth;
            Viewport->SizeY = ToldHeight;
        }
    }

    if (!CreateFixedVertexBuffers())
    {
        // Without this the player would stay paused after the failed mode set.
        ResumePlayer();
        return false;
    }
    // The states above went straight to the device and past the cache, so the cache has to forget
    // what it believed about the old one.
    StateCache.Reset();
    for (DWORD Stage = 0; Stage < GD3DCaps.MaxTextureBlendStages; ++Stage)
    {
        Direct3DDevice->SetTextureStageState(Stage, D3DTSS_TEXCOORDINDEX, Stage);
        Direct3DDevice->SetTextureStageState(Stage, D3DTSS_TEXTURETRANSFORMFLAGS, 0);
    }
    // A disabled stage ends the fixed-function chain, so turning off stage 0 turns off those after
    // it as well.
    Direct3DDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_DISABLE);
    Direct3DDevice->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);

    ApplyGammaRamp(Viewport);
    if (Viewport)
        Viewport->RepaintRequest = 0;
    // The scene colour target and the main depth surface are the frame's
    // first targets.
    if (IDirect3DSurface9* Scene = Targets.TextureSurfaces[D3DTarget_SceneHDR])
        Direct3DDevice->SetRenderTarget(0, Scene);
    if (Targets.Surfaces[D3DSurface_MainDepth])
        Direct3DDevice->SetDepthStencilSurface(Targets.Surfaces[D3DSurface_MainDepth]);
    ClearBuffers(true, 0xFF000000u, false, 0.0f, false, 0);

    ResumePlayer();
    FLogOutput::WriteFormatted(GLogOutput, u"D3D9: mode %ux%u %s (%s)", unsigned(PresentParameters.BackBufferWidth),
                               unsigned(PresentParameters.BackBufferHeight), Fullscreen ? u"fullscreen" : u"windowed",
                               GVideoCardName);
    return true;
}

HRESULT UD3DRenderDevice::CheckLostDevice(UViewport* Viewport)
{
    if (!Direct3DDevice)
        return D3D_OK;
    const HRESULT State = Direct3DDevice->TestCooperativeLevel();
    // This result means that the device was lost and can now be restored, which is done by a full
    // mode set instead of a Reset. Other states are handed back for the caller to ask again later.
    // The state returned is the one from before the mode set, so a call that restores the device
    // still reports D3DERR_DEVICENOTRESET.
    if (State == D3DERR_DEVICENOTRESET)
    {
        IDirect3DSurface9* Back = nullptr;
        int32_t W = Viewport ? Viewport->SizeX : int32_t(PresentParameters.BackBufferWidth);
        int32_t H = Viewport ? Viewport->SizeY : int32_t(PresentParameters.BackBufferHeight);
        // With letterboxing the viewport and PresentParameters hold the reduced height, so the
        // real back buffer is asked: 1280x1024 is requested again and not 1280x720.
        if (UseLetterboxing && Direct3DDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &Back) == D3D_OK && Back)
        {
            D3DSURFACE_DESC Desc;
            Back->GetDesc(&Desc);
            Back->Release();
            W = int32_t(Desc.Width);
            H = int32_t(Desc.Height);
        }
        ApplyDisplayMode(Viewport, W, H, IsFullscreen, 0, 1);
    }
    return State;
}

// The order runs from users to owners: gamma and cache while the device is alive, then shaders,
// targets and records, then the device, and the Direct3D object last. Each pointer is cleared, so
// a second call finds nothing left to release.
void UD3DRenderDevice::ShutdownDevice(UViewport* Viewport)
{
    RenderContext.PostProcess.LogFrameCounts();
    RestoreGammaRamp();
    FlushCachedResources(Viewport);
    if (Direct3DDevice)
    {
        ReleaseFixedShaders();
        ReleaseRenderTargets();
        Resources.DeleteAll();
        Direct3DDevice->Release();
        Direct3DDevice = nullptr;
    }
    if (Direct3D)
    {
        Direct3D->Release();
        Direct3D = nullptr;
    }
}

void UD3DRenderDevice::FlushCachedResources(UViewport* /*Viewport*/)
{
    PausePlayer();
    if (Direct3DDevice)
        StateCache.Reset();
    ResumePlayer();
    // Cleared before the deletions so that neither pointer is left on a record that is about to
    // go.
    Resources.DynamicVertices = nullptr;
    Resources.DynamicIndices = nullptr;
    // Collected first and deleted afterwards, because a deleted record can no longer supply
    // NextInList.
    std::vector<FD3DResourceRecord*> Doomed;
    for (FD3DResourceRecord* Record = Resources.AllRecords; Record; Record = Record->NextInList)
        if (!Record->Keep)
            Doomed.push_back(Record);
    PausePlayer();
    for (FD3DResourceRecord* Record : Doomed)
        delete Record;
    // Each destructor has to unlink its record and move the list head on, or this loop and the
    // next would not end. Keep is not consulted for these two lists.
    while (FD3DVertexDeclarationRecord* Declaration = Resources.Declarations)
        delete Declaration;
    while (FD3DPixelShaderRecord* Shader = Resources.PixelShaders)
        delete Shader;
    ResumePlayer();
    // The cache has just been emptied, so precaching is asked for again if the setting wants it.
    PrecacheRequested = UsePrecaching;
}

void UD3DRenderDevice::SetCapabilityLevel(int32_t Level)
{
    if (!Direct3D)
        return;
    D3DCAPS9 Local;
    // Read afresh from the adapter, so an earlier override is undone first and a level other than
    // 1 or 2 brings back the adapter's own values, with stages capped at 6. The other fields of
    // GD3DCaps are not touched.
    Direct3D->GetDeviceCaps(UINT(AdapterIndex), D3DDEVTYPE_HAL, &Local);
    GD3DCaps.MaxTextureBlendStages = std::min<DWORD>(Local.MaxTextureBlendStages, 6);
    GD3DCaps.MaxSimultaneousTextures = Local.MaxSimultaneousTextures;
    if (Level == 1)
    {
        GD3DCaps.MaxSimultaneousTextures = 2;
        GD3DCaps.MaxTextureBlendStages = 3;
    }
    else if (Level == 2)
    {
        GD3DCaps.MaxSimultaneousTextures = 4;
        GD3DCaps.MaxTextureBlendStages = 4;
    }
    // Every viewport is marked for repaint so that the new limits show at once.
    for (TObjectIterator<UViewport> It; It; ++It)
        It->RepaintRequest = 1;
}
