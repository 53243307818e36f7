/*
 * Runs a worker thread that draws full-screen frames into a Direct3D 9 device and gives that
 * device back to other threads on request. A request changes State under ScreenLock; the thread's
 * loop acts on it in ServiceState and moves State on, while the asking thread polls in
 * WaitStableState. ServiceState holds ScreenLock for its whole pass, drawing included, so a
 * request lands between frames. SaveDeviceState and RestoreDeviceState bracket the time the screen
 * uses the device, so the other user finds the saved states as it left them.
 */
#include "render/screens/FullScreenVideo.h"

#include "platform/win32/Clock.h"
#include "platform/win32/Threads.h"
#include "render/movies/MovieTexture.h"

#include <algorithm>
#include <thread>

using namespace plat::d3d9;

namespace
{
// The render states saved, in this order, and the sampler states per stage.
constexpr D3DRENDERSTATETYPE SavedRenderStates[FSavedDeviceState::StateCount] = {
    D3DRS_ZENABLE, D3DRS_ZWRITEENABLE, D3DRS_CULLMODE, D3DRS_ALPHABLENDENABLE,
    D3DRS_SRCBLEND, D3DRS_DESTBLEND, D3DRS_MULTISAMPLEANTIALIAS};
// Saving and restoring index these tables by the same positions, so a new entry needs the matching
// count in FSavedDeviceState raised with it.
constexpr D3DSAMPLERSTATETYPE SavedSamplerStates[FSavedDeviceState::SamplerCount] = {
    D3DSAMP_MAGFILTER, D3DSAMP_MINFILTER, D3DSAMP_ADDRESSU, D3DSAMP_ADDRESSV, D3DSAMP_ADDRESSW};

constexpr int64_t MinimumPassMs = 6;

// The states a screen draws with: no depth, counter-clockwise culling,
// alpha blending of source alpha over inverse source alpha.
void SetScreenStates(IDirect3DDevice9* Device)
{
    Device->SetRenderState(D3DRS_ZENABLE, 0);
    Device->SetRenderState(D3DRS_CULLMODE, 3);
    Device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    Device->SetRenderState(D3DRS_SRCBLEND, 5);
    Device->SetRenderState(D3DRS_DESTBLEND, 6);
    // A depth surface left bound could be smaller than the back buffer or differ in multisampling,
    // a pairing Direct3D 9 does not accept.
    Device->SetDepthStencilSurface(nullptr);
}

// Nulling the pointer makes a second release harmless; the destructor relies on this after
// ExitDevice has already released Device.
template <class T>
void ReleaseHeld(T*& Object)
{
    if (Object)
        Object->Release();
    Object = nullptr;
}
} // namespace

// The screen ends up owning one reference either way: one added to the device it is given, or the
// one from creating its own. Device stays null when creation fails.
FFullScreenVideo::FFullScreenVideo(const FScreenSetup& Setup)
{
    ScreenLock = new plat::CriticalSection;
    State = SS_Drawing;
    Device = Setup.Device;
    Width = Setup.Width;
    Height = Setup.Height;
    bFullScreen = Setup.bFullScreen;
    Window = Setup.Window;
    // RenderTargets has room for 4 surfaces, so a count of 6 becomes 4 and -1 becomes 0.
    RenderTargetCount = std::clamp(Setup.RenderTargetCount, 0, 4);
    EnsureVideoLibrarySetup();
    if (Device)
        Device->AddRef();
    else
        CreateOwnDevice();
    // This is not a stable state, so callers in WaitStableState wait until Run has begun.
    State = SS_Constructed;
}

// The thread and all callers lock ScreenLock, so they must be done with the object before it is
// destroyed.
FFullScreenVideo::~FFullScreenVideo()
{
    ReleaseHeld(Device);
    delete ScreenLock;
}

void FFullScreenVideo::CreateOwnDevice()
{
    IDirect3D9* Direct3D = Direct3DCreate9(D3D_SDK_VERSION);
    if (!Direct3D)
        return;
    D3DPRESENT_PARAMETERS Parameters;
    Parameters.BackBufferWidth = UINT(Width);
    Parameters.BackBufferHeight = UINT(Height);
    Parameters.BackBufferFormat = D3DFMT_UNKNOWN;
    Parameters.BackBufferCount = bFullScreen ? 2 : 1;
    Parameters.MultiSampleType = D3DMULTISAMPLE_NONE;
    Parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
    Parameters.hDeviceWindow = Window;
    Parameters.Windowed = bFullScreen ? 0 : 1;
    Parameters.EnableAutoDepthStencil = 0;
    Parameters.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
    // Direct3D 9 requires a refresh rate of 0 in windowed mode.
    Parameters.FullScreen_RefreshRateInHz = bFullScreen ? 60 : 0;
    Parameters.PresentationInterval = D3DPRESENT_INTERVAL_ONE;
    if (Direct3D->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                               &Parameters, &Device) != D3D_OK)
        Device = nullptr;
    // A created device keeps its own reference to the Direct3D object, so this one can go at once.
    Direct3D->Release();
}

// DrawFrame implementations call this while ServiceState already holds ScreenLock on the same
// thread, so the lock must allow re-entry, as a Win32 critical section does.
bool FFullScreenVideo::IsFinishRequested()
{
    plat::ScopeLock Guard(*ScreenLock);
    return bFinishRequested != 0;
}

// ---------------------------------------------------------------------------
// Requests from other threads.

int32_t FFullScreenVideo::WaitStableState()
{
    for (;;)
    {
        {
            // The lock is taken anew for each poll; held across the loop it would keep
            // ServiceState from making the very change awaited.
            plat::ScopeLock Guard(*ScreenLock);
            const int32_t Now = State;
            if (Now == SS_Drawing || Now == SS_Idle || Now == SS_Ended)
                return Now;
        }
        // Leave the processor to the screen thread that must answer.
        std::this_thread::yield();
    }
}

int32_t FFullScreenVideo::Suspend()
{
    if (WaitStableState() == SS_Drawing)
    {
        plat::ScopeLock Guard(*ScreenLock);
        // The lock was free after the wait, so the state may have moved on and is checked again
        // before it is overwritten.
        if (State == SS_Drawing)
            State = SS_SuspendRequested;
    }
    return WaitStableState();
}

// Resuming after ReleaseDevice, with no new device handed over, ends the screen: ServiceState
// finds no Device and a state other than SS_Idle.
void FFullScreenVideo::Resume()
{
    if (WaitStableState() != SS_Idle)
        return;
    plat::ScopeLock Guard(*ScreenLock);
    if (State == SS_Idle)
        State = SS_ResumeRequested;
}

// Acts on a drawing screen. One that is already suspended answers SS_Idle straight away and keeps
// its device reference.
int32_t FFullScreenVideo::ReleaseDevice()
{
    if (WaitStableState() == SS_Drawing)
    {
        plat::ScopeLock Guard(*ScreenLock);
        if (State == SS_Drawing)
            State = SS_ReleaseRequested;
    }
    return WaitStableState();
}

void FFullScreenVideo::AcquireDevice(IDirect3DDevice9* NewDevice)
{
    if (WaitStableState() != SS_Idle || !NewDevice)
        return;
    plat::ScopeLock Guard(*ScreenLock);
    if (State != SS_Idle)
        return;
    // The new reference is taken before the old one is dropped, so handing over the device already
    // held cannot destroy it.
    NewDevice->AddRef();
    ReleaseHeld(Device);
    Device = NewDevice;
    State = SS_AcquireRequested;
}

// OptionalHook runs under ScreenLock. SS_HookDrawing is not stable, so after a non-zero answer the
// caller stays blocked until State leaves it, at the latest when ExitDevice sets SS_Ended.
int32_t FFullScreenVideo::CheckHook(int32_t Argument)
{
    if (WaitStableState() != SS_Drawing)
        return 0;
    {
        plat::ScopeLock Guard(*ScreenLock);
        if (State == SS_Drawing && OptionalHook(Argument))
            State = SS_HookDrawing;
    }
    return WaitStableState();
}

// Sets a flag and nothing more: DrawFrame has to look at it, or ServiceState does when there is no
// device.
void FFullScreenVideo::RequestFinish()
{
    plat::ScopeLock Guard(*ScreenLock);
    bFinishRequested = 1;
}

void FFullScreenVideo::FinishScreen()
{
    bGameAudio = 1;
    if (IsRunning())
        RequestStop();
}

// ---------------------------------------------------------------------------
// The device state around the screen's drawing.

void FFullScreenVideo::SaveDeviceState()
{
    FSavedDeviceState& S = SavedState;
    for (int32_t I = 0; I < FSavedDeviceState::StateCount; ++I)
    {
        DWORD Value = 0;
        Device->GetRenderState(SavedRenderStates[I], &Value);
        S.RenderStates[I] = Value;
    }
    // The Get calls for surfaces, textures, shaders and the declaration add references, which
    // SavedState owns until RestoreDeviceState releases them.
    Device->GetDepthStencilSurface(&S.DepthStencil);
    for (int32_t I = 0; I < RenderTargetCount; ++I)
        if (Device->GetRenderTarget(DWORD(I), &S.RenderTargets[I]) != D3D_OK)
            S.RenderTargets[I] = nullptr;
    for (int32_t Stage = 0; Stage < FSavedDeviceState::StageCount; ++Stage)
    {
        Device->GetTexture(DWORD(Stage), &S.Textures[Stage]);
        for (int32_t I = 0; I < FSavedDeviceState::SamplerCount; ++I)
        {
            DWORD Value = 0;
            Device->GetSamplerState(DWORD(Stage), SavedSamplerStates[I], &Value);
            S.SamplerStates[Stage][I] = Value;
        }
    }
    Device->GetVertexDeclaration(&S.Declaration);
    Device->GetVertexShader(&S.VertexShader);
    Device->GetPixelShader(&S.PixelShader);
    S.bHeld = true;
    SetScreenStates(Device);
}

void FFullScreenVideo::RestoreDeviceState()
{
    FSavedDeviceState& S = SavedState;
    // Makes a second restore do nothing. ExitDevice calls this even when a suspend has already
    // restored the state.
    if (!S.bHeld || !Device)
        return;
    for (int32_t I = 0; I < FSavedDeviceState::StateCount; ++I)
        Device->SetRenderState(SavedRenderStates[I], S.RenderStates[I]);
    // Target 0 may not be null in Direct3D 9, so a failed save leaves it alone; a null for targets
    // 1 to 3 unbinds them.
    for (int32_t I = 0; I < RenderTargetCount; ++I)
        if (S.RenderTargets[I] || I > 0)
            Device->SetRenderTarget(DWORD(I), S.RenderTargets[I]);
    Device->SetDepthStencilSurface(S.DepthStencil);
    for (int32_t Stage = 0; Stage < FSavedDeviceState::StageCount; ++Stage)
    {
        Device->SetTexture(DWORD(Stage), S.Textures[Stage]);
        for (int32_t I = 0; I < FSavedDeviceState::SamplerCount; ++I)
            Device->SetSamplerState(DWORD(Stage), SavedSamplerStates[I], S.SamplerStates[Stage][I]);
    }
    Device->SetVertexDeclaration(S.Declaration);
    Device->SetVertexShader(S.VertexShader);
    Device->SetPixelShader(S.PixelShader);
    // The device now holds its own references to what was set, so the saved ones can be dropped.
    for (IDirect3DSurface9*& Target : S.RenderTargets)
        ReleaseHeld(Target);
    ReleaseHeld(S.DepthStencil);
    for (IDirect3DBaseTexture9*& Texture : S.Textures)
        ReleaseHeld(Texture);
    ReleaseHeld(S.Declaration);
    ReleaseHeld(S.VertexShader);
    ReleaseHeld(S.PixelShader);
    S.bHeld = false;
}

// ---------------------------------------------------------------------------
// The thread.

void FFullScreenVideo::DrawOneFrame()
{
    D3DVIEWPORT9 Viewport;
    // Read before the target changes, because SetRenderTarget resets the viewport to the full size
    // of the new target.
    Device->GetViewport(&Viewport);
    // Set again for each frame, since a DrawFrame implementation may change these states.
    SetScreenStates(Device);
    IDirect3DSurface9* Back = nullptr;
    if (Device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &Back) == D3D_OK && Back)
    {
        Device->SetRenderTarget(0, Back);
        Back->Release();
    }
    Device->BeginScene();
    Device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    DrawFrame(Device, int32_t(Viewport.Width), int32_t(Viewport.Height));
    Device->EndScene();
    if (bPresent)
        Device->Present(nullptr, nullptr, bFullScreen ? nullptr : Window, nullptr);
}

void FFullScreenVideo::ServiceState()
{
    // Held until the pass ends, so the virtual steps below run under it and must not wait for a
    // thread that needs ScreenLock.
    plat::ScopeLock Guard(*ScreenLock);
    if (!Device)
    {
        // Given up the device and none handed back: the end request ends
        // the screen at once (nothing to draw with).
        if (bFinishRequested || State != SS_Idle)
            RequestStop();
        else
            Idle();
        return;
    }
    // A lost device is not reset here: the screen turns game audio back on and stops.
    if (Device->TestCooperativeLevel() != D3D_OK)
    {
        bDeviceLost = 1;
        bGameAudio = 1;
        RequestStop();
        return;
    }
    switch (State.load())
    {
    case SS_Drawing:
    case SS_HookDrawing:
        DrawOneFrame();
        break;
    case SS_Idle:
        Idle();
        break;
    case SS_SuspendRequested:
        // The hook runs first, while the screen's own states are still set. SS_Idle comes last, as
        // it tells the waiting thread that the device is free.
        OnSuspend(Device);
        RestoreDeviceState();
        State = SS_Idle;
        break;
    case SS_ReleaseRequested:
        OnSuspend(Device);
        RestoreDeviceState();
        OnDeviceReleased(Device);
        ReleaseHeld(Device);
        State = SS_Idle;
        break;
    case SS_AcquireRequested:
        // The hook runs before the save, so whatever it changes on the device becomes part of the
        // saved state.
        OnDeviceAcquired(Device, Width, Height);
        SaveDeviceState();
        State = SS_Drawing;
        break;
    case SS_ResumeRequested:
        SaveDeviceState();
        State = SS_Drawing;
        break;
    default:
        break;
    }
}

void FFullScreenVideo::ExitDevice()
{
    plat::ScopeLock Guard(*ScreenLock);
    if (Device)
    {
        OnSuspend(Device);
        RestoreDeviceState();
        OnDeviceReleased(Device);
    }
    // Called even when Device is null, after it was given up, so implementations must accept a
    // null device.
    ReleaseDeviceObjects(Device);
    ReleaseHeld(Device);
    bGameAudio = 1;
    // Set after the clean-up, so a thread waiting in WaitStableState sees SS_Ended once the device
    // reference is gone.
    State = SS_Ended;
}

void FFullScreenVideo::Run()
{
    {
        // Setup stays under one lock, so although State already says drawing, no waiting thread
        // can read it before the objects exist and the device state is saved.
        plat::ScopeLock Guard(*ScreenLock);
        State = SS_Drawing;
        if (!Device)
        {
            // No device of its own could be made: end without drawing.
            bGameAudio = 1;
            State = SS_Ended;
            return;
        }
        D3DVIEWPORT9 Viewport;
        Viewport.Width = DWORD(Width);
        Viewport.Height = DWORD(Height);
        Device->SetViewport(&Viewport);
        CreateDeviceObjects(Device, Width, Height);
        OnDeviceAcquired(Device, Width, Height);
        SaveDeviceState();
    }
    while (!IsStopRequested())
    {
        ServiceState();
        // Ticks become milliseconds, with the multiplication first to keep precision: 25,000 ticks
        // at 10,000,000 a second give 2 ms.
        const int64_t Now = plat::ReadPerformanceCounter() * 1000 / plat::PerformanceFrequency;
        const int64_t Since = Now - LastPassMs;
        LastPassMs = Now;
        // With 2 ms since the last reading it sleeps 4 ms. A negative interval is skipped, as it
        // would lengthen the sleep.
        if (Since >= 0 && Since < MinimumPassMs)
            plat::SleepMilliseconds(uint32_t(MinimumPassMs - Since));
    }
    ExitDevice();
}
