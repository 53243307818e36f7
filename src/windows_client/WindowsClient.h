#pragma once
// UWindowsClient: the client of a machine with windows. It owns the game's
// viewports (UWindowsViewport), the input devices they share and five global
// hot-key atoms; it repaints the open viewports for the engine's "Rendering"
// task and forwards a few operations to them. The engine's start-up creates
// it from "WinDrv.WindowsClient".

#include "render_base/viewport/ViewportBase.h"
#include "window/Window.h"

#include <cstdint>

class UWindowsViewport;

// The client's hot-key atoms, in order.
enum EClientHotKey : int32_t
{
    HOTKEY_AltEsc = 0,
    HOTKEY_AltTab,
    HOTKEY_CtrlEsc,
    HOTKEY_CtrlTab,
    HOTKEY_AltF4,
    HOTKEY_Count,
};

class UWindowsClient : public UClientBase
{
    MG_DECLARE_CLASS(UWindowsClient, UClient, u"WindowsClient")

public:
    // The viewport list empty, the notify set, the client pointer set and
    // the five atoms added.
    UWindowsClient();
    // Runs the tear-down first.
    ~UWindowsClient() override;

    // Releases the capture and the clip, the input devices and the atoms.
    void TearDown() override;
    // Stores the engine, registers the viewport window class, creates the
    // input devices, applies the display settings (clamped) and, with
    // "defaultres", makes both sizes 640 x 480.
    void Init(UEngine* InEngine) override;
    UViewport* NewViewport(int32_t Kind) override;
    // Repaints each viewport that asks for it; a viewport whose window was
    // destroyed from outside is deleted (and the pass ends).
    void RepaintViewports() override;

    // After a critical error: the capture and clip released, the cursor
    // shown, the viewports told to let go of what they hold.
    void ReleaseAfterFailure() override;
    // Shows (or enables) the windows of the viewports whose actor has all the flags.
    void ShowViewports(uint32_t ActorFlags, bool Show);
    void EnableViewports(uint32_t ActorFlags, bool Enable);
    UWindowsViewport* CreateViewport(FName Name);
    void MakeViewportCurrent(UViewport* Viewport);
    UViewport* GetCurrentViewport() const { return CurrentViewport; }
    // The configuration window is gone: forget it and return a viewport
    // that left full screen for it.
    void ConfigWindowDestroyed(WWindow* Window);

    // Declares UseJoystick and StartupFullscreen.
    static void StaticConstructor(UObject* Defaults);

    int32_t UseJoystick = 0;
    int32_t StartupFullscreen = 0;
    int32_t MovingOrSizing = 0;
    int32_t ReturnToFullscreen = 0;
    WWindow* ConfigWindow = nullptr;
    plat::ATOM HotKeyAtoms[HOTKEY_Count] = {};

private:
    class FClientNotify final : public FWindowNotify
    {
    public:
        explicit FClientNotify(UWindowsClient& InOwner) : Owner(InOwner) {}
        void WindowDestroyed(WWindow* Source) override { Owner.ConfigWindowDestroyed(Source); }

    private:
        UWindowsClient& Owner;
    };

public:
    FClientNotify Notify{*this};
};

// The process's Windows client (null when none).
extern UWindowsClient* GWindowsClient;
