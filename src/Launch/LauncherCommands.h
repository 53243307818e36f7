#pragma once
// The launcher's own console commands: showing, hiding and focusing the log
// window, focusing the game window, opening a property window on a class's
// defaults or on an actor, copying an actor as text to the clipboard, and the
// "Advanced Options" settings window. CreateAndInitEngine installs the hook
// as CommandHook; the engine's command chain reaches it after the object
// system's and the engine's own commands (ExecLauncherCommand).
//
// The property windows come with the property editor: until it installs its
// openers (GLauncherPropertyWindows), the commands find their target and
// say that no editor can show it.

#include "window/Terminal.h"
#include "window/Window.h"

#include <cstdint>

class UObject;

// How the launcher opens the property editor's windows.
struct FLauncherPropertyWindows
{
    // A property window ("EditActor", no title) on Target as a child of Parent; false when none opened.
    bool (*OpenObjectWindow)(UObject* Target, plat::HWND Parent) = nullptr;
    // The "Advanced Options" window ("Preferences") with the notify; null when none.
    WWindow* (*OpenPreferences)(plat::HWND Parent, FWindowNotify* Notify) = nullptr;
};
extern FLauncherPropertyWindows GLauncherPropertyWindows;

class FLauncherCommandHook final : public FCommandTarget, public FWindowNotify
{
public:
    // 1 when the command is one of the launcher's (also when it then finds
    // nothing to act on), else 0.
    int32_t Exec(const char16_t* Command, FLogOutput& Output) override;
    // Forgets the Preferences window when it goes.
    void WindowDestroyed(WWindow* Source) override;

    WWindow* PreferencesWindow = nullptr;
};

// The launcher's hook (built once, on first use).
FLauncherCommandHook& LauncherCommandHook();

// Routes the engine's command chain to CommandHook: installs, over the
// engine's command services, a layer whose launcher link is CommandHook and
// whose other links stay those of the services it covers. Once per process.
void RouteLauncherCommandsToHook();
