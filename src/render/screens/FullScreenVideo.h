#pragma once
// Screen threads: worker threads that draw straight into the Direct3D 9
// device (the render device's, or one of their own) while the game thread is
// busy, and present their frames themselves. FFullScreenVideo owns the
// thread body, the state machine through which the render device and the
// engine borrow the device back, the saving and restoring of the device
// state around the screen's drawing, and the pacing (a pass takes at least
// 6 ms). The concrete screens implement DrawFrame and the device-object steps.
//
// States (EScreenState): 8 constructed; 0 drawing; 9 drawing (hook); 1 idle;
// 2 ended; 4 suspend, 5 resume, 6 give up the device and 7 take a device
// requested. Other threads change the state only under ScreenLock and only
// from a stable state (0, 1 or 2), so one thread at a time uses the device.

#include "core/WorkerThread.h"
#include "platform/d3d9/D3D9.h"
#include "platform/win32/Sync.h"
#include "render/screens/ScreenRequest.h"

#include <atomic>
#include <cstdint>

enum EScreenState : int32_t
{
    SS_Drawing = 0,
    SS_Idle = 1,
    SS_Ended = 2,
    SS_SuspendRequested = 4,
    SS_ResumeRequested = 5,
    SS_ReleaseRequested = 6,
    SS_AcquireRequested = 7,
    SS_Constructed = 8,
    SS_HookDrawing = 9,
};

// The device state a screen saves before it draws and writes back after.
struct FSavedDeviceState
{
    static constexpr int32_t StateCount = 7;
    static constexpr int32_t StageCount = 16;
    static constexpr int32_t SamplerCount = 5;
    uint32_t RenderStates[StateCount] = {};
    plat::d3d9::IDirect3DSurface9* RenderTargets[4] = {};
    plat::d3d9::IDirect3DSurface9* DepthStencil = nullptr;
    plat::d3d9::IDirect3DBaseTexture9* Textures[StageCount] = {};
    uint32_t SamplerStates[StageCount][SamplerCount] = {};
    plat::d3d9::IDirect3DVertexDeclaration9* Declaration = nullptr;
    plat::d3d9::IDirect3DVertexShader9* VertexShader = nullptr;
    plat::d3d9::IDirect3DPixelShader9* PixelShader = nullptr;
    bool bHeld = false;
};

class FFullScreenVideo : public FWorkerThread
{
public:
    void Run() override;
    int32_t GetStackSize() override { return 1048576; }

    virtual ~FFullScreenVideo();
    virtual void DrawFrame(plat::d3d9::IDirect3DDevice9* Device, int32_t Width, int32_t Height) = 0;
    virtual void Idle() {}
    virtual void OnSuspend(plat::d3d9::IDirect3DDevice9*) {}
    virtual void CreateDeviceObjects(plat::d3d9::IDirect3DDevice9*, int32_t, int32_t) {}
    virtual void ReleaseDeviceObjects(plat::d3d9::IDirect3DDevice9*) {}
    virtual void OnDeviceAcquired(plat::d3d9::IDirect3DDevice9*, int32_t, int32_t) {}
    virtual void OnDeviceReleased(plat::d3d9::IDirect3DDevice9*) {}
    // From another thread: when drawing and the optional hook answers
    // non-zero, state 9; answers the state after waiting (0 when not drawing).
    virtual int32_t CheckHook(int32_t Argument);
    virtual int32_t OptionalHook(int32_t) { return 0; }

    // The state once it is 0, 1 or 2 (yields between its polls).
    int32_t WaitStableState();
    // Drawing -> suspend requested; waits and answers the stable state.
    int32_t Suspend();
    // Idle -> resume requested; does not wait.
    void Resume();
    // Drawing -> give up the device; waits and answers the stable state.
    int32_t ReleaseDevice();
    // Idle -> take this device (a reference is taken); does not wait.
    void AcquireDevice(plat::d3d9::IDirect3DDevice9* NewDevice);
    // The engine's end request (under ScreenLock).
    void RequestFinish();
    // Used by screens: game audio back on and the thread's stop flag set.
    void FinishScreen();
    // A screen without a device (its own could not be made) ends at once
    // without drawing.
    bool HasDevice() const { return Device != nullptr; }

    int32_t bPresent = 1;
    int64_t LastPassMs = 0;
    int32_t bFinishRequested = 0;
    plat::CriticalSection* ScreenLock = nullptr;
    std::atomic<int32_t> State{SS_Constructed};
    plat::d3d9::IDirect3DDevice9* Device = nullptr;
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t RenderTargetCount = 1;
    int32_t bDeviceLost = 0;
    int32_t bFullScreen = 0;
    std::atomic<int32_t> bGameAudio{1};
    plat::d3d9::HWND Window = nullptr;
    FSavedDeviceState SavedState;

protected:
    explicit FFullScreenVideo(const FScreenSetup& Setup);
    // bFinishRequested, read under ScreenLock.
    bool IsFinishRequested();

private:
    void SaveDeviceState();
    void RestoreDeviceState();
    void DrawOneFrame();
    void CreateOwnDevice();
    // One pass of the loop body under ScreenLock; false once the screen ends.
    void ServiceState();
    void ExitDevice();
};
