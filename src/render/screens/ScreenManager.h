#pragma once
// Turning the pending screen request into a running screen, and ending it:
// what the engine's loading-screen steps reach through the scene services.
// The render device supplies the device and sizes of a new screen and
// learns when a screen uses its device; it registers the link below. Until
// it does, no screen is started (the request is dropped). A request that
// comes before the render device has a device (a map loaded before the
// first mode set) waits for it: the first mode set starts it.

#include "render/screens/FullScreenVideo.h"
#include "render_base/device/ScreenPlayerLink.h"

#include <atomic>
#include <thread>

class UViewport;
class URenderDevice;

// What the render device can give a new screen.
enum class EScreenSetup
{
    Ready, // the set-up record is filled
    Later, // a device comes with the render device's first mode set
    Never, // no device for screens (no render device of this kind: a server)
};

struct FScreenDeviceLink
{
    // Fills the set-up record's device (one the screen may reference),
    // sizes, window and render-target count.
    EScreenSetup (*FillSetup)(URenderDevice* RenderDevice, UViewport* Viewport, FScreenSetup& Setup) = nullptr;
    // The screen now uses the device (it asks the screen to suspend, give up
    // and take back the device around its own use).
    void (*ScreenStarted)(URenderDevice* RenderDevice, FFullScreenVideo* Screen) = nullptr;
    // The device is the render device's own again.
    void (*ScreenEnded)(URenderDevice* RenderDevice) = nullptr;
    // The last game frame the render device captured, for a screen that
    // shows it behind its movies (the caller owns the one reference); the
    // device stops capturing. Null without a capture.
    plat::d3d9::IDirect3DTexture9* (*TakeCapturedFrame)(URenderDevice* RenderDevice) = nullptr;
};
extern FScreenDeviceLink GScreenDeviceLink;

// The screen kind the request answers, built around the set-up (the screen
// owns the request); null (the request deleted) when no kind of this
// program matches.
FFullScreenVideo* BuildScreen(const FScreenSetup& Setup, FScreenRequest* Request);

// Carries the render device's requests on the screen player link (pause,
// resume, give up and take a device) to a screen, and answers them: the
// running screen stands behind the link while it exists.
class FScreenLinkRelay
{
public:
    // Registers the link (drawing) and starts relaying.
    explicit FScreenLinkRelay(FFullScreenVideo* InScreen);
    // Stops relaying and unregisters the link (stopped).
    ~FScreenLinkRelay();
    FScreenLinkRelay(const FScreenLinkRelay&) = delete;
    FScreenLinkRelay& operator=(const FScreenLinkRelay&) = delete;

    FScreenPlayerLink Link;

private:
    void Relay();
    FFullScreenVideo* Screen;
    std::atomic<bool> bStop{false};
    std::thread Thread;
};

// Starts the pending request's screen; nothing without a request. A
// request whose device comes later stays pending.
void StartPendingScreen(UViewport* Viewport, URenderDevice* RenderDevice);
// Asks the running screen to finish, waits for its thread and deletes it.
void EndRunningScreen(URenderDevice* RenderDevice);
bool IsScreenRunning();
FFullScreenVideo* GetRunningScreen();
// Whether a producer that only covers a wait (a map load) may leave its
// request now: not while another request waits (it shows first) nor while
// a screen runs (it covers the wait, and a request left under it would show
// later, at an unrelated moment).
bool CanLeaveScreenRequest();
