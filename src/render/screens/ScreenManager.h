#pragma once
// Turning the pending screen request into a running screen, and ending it:
// what the engine's loading-screen steps reach through the scene services.
// The render device supplies the device and sizes of a new screen and
// learns when a screen uses its device; it registers the link below. Until
// it does, no screen is started (the request is dropped).

#include "render/screens/FullScreenVideo.h"
#include "render_base/device/ScreenPlayerLink.h"

#include <atomic>
#include <thread>

class UViewport;
class URenderDevice;

struct FScreenDeviceLink
{
    // Fills the set-up record's device (one the screen may reference),
    // sizes, window and render-target count; false when none can be had.
    bool (*FillSetup)(URenderDevice* RenderDevice, UViewport* Viewport, FScreenSetup& Setup) = nullptr;
    // The screen now uses the device (it asks the screen to suspend, give up
    // and take back the device around its own use).
    void (*ScreenStarted)(URenderDevice* RenderDevice, FFullScreenVideo* Screen) = nullptr;
    // The device is the render device's own again.
    void (*ScreenEnded)(URenderDevice* RenderDevice) = nullptr;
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

// Starts the pending request's screen; nothing without a request.
void StartPendingScreen(UViewport* Viewport, URenderDevice* RenderDevice);
// Asks the running screen to finish, waits for its thread and deletes it.
void EndRunningScreen(URenderDevice* RenderDevice);
bool IsScreenRunning();
FFullScreenVideo* GetRunningScreen();
