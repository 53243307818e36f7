#pragma once
// The program's start-up, run and shutdown (LaunchMain), and the launcher
// steps it is made of: the hand-off of a second start to the running copy,
// the first-run detection, the resolution switches, the crash marker
// "Running.ini", the creation of the engine and the order of the shutdown.
//
// The game engine comes in through GLaunchEngineFactory; without one the
// program starts the core, opens its log window and shuts down again.

#include "core/String.h"
#include "platform/win32/WindowsMessages.h"
#include "window/HandOff.h"

#include <cstdint>

struct FLaunchOptions;

class FCommandTarget;
class FFileService;
class FLaunchEngine;
class WLog;

// --- Launcher globals --------------------------------------------------------

inline constexpr int32_t AppNameChars = 256;
inline constexpr int32_t MenuPageChars = 256;
inline constexpr int32_t ConsoleCommandChars = 4096;

// The executable's base name ("Launch" until LaunchMain runs).
extern char16_t AppName[AppNameChars];
// Every process may act as a server.
extern int32_t IsServer;
// A dedicated server, or the switch "LAZY".
extern int32_t LazyLoad;
// The log window, from its creation at start-up until the shutdown.
extern WLog* LogWindow;
// The launcher's own console commands, reachable while the main loop runs
// (and by "consolecommand="); null when none are installed.
extern FCommandTarget* CommandHook;
// Version flags of section "Engine.Engine" (false when missing).
extern bool GIsATestVersion;
extern bool GIsAPlayTestVersion;
extern bool GIsAProductionVersion;

// --- What the launcher hands the engine --------------------------------------

struct FEngineStartRequest
{
    bool HasMenuPage = false;
    char16_t MenuPage[MenuPageChars] = {};
};

// Loads and constructs the game engine and its menu manager, starts the
// engine (client, devices, network, start map) and answers it; null when it
// could not be made. Installed by the engine's side of the program. The
// launcher deletes the object after the engine's exit at shutdown.
using FLaunchEngineFactory = FLaunchEngine* (*)(const FEngineStartRequest& Request);
extern FLaunchEngineFactory GLaunchEngineFactory;

// The safe-mode wizard: 1 to go on, 0 to end the program (the program's
// wizard by default; without one the program goes on).
using FSafeModeWizard = int32_t (*)();
extern FSafeModeWizard GSafeModeWizard;
// The splash window while the program starts (null when none is shown).
extern plat::HWND SplashWindowHandle;
void DestroySplashWindow();

// --- Steps --------------------------------------------------------------------

// Hands the command line (the whole process command line) to a running copy
// unless it holds "NewWindow", "changevideo" or "TestRenDev". This start runs
// the program only on NoRunningCopy.
EHandOffResult HandOffToRunningCopy(const char16_t* ProcessCommandLine);

// The resolution switches "320x240" ... "1600x1200" of the stored command
// line, in table order, the last one present winning: its width and height go
// to "FullscreenViewportX" and "FullscreenViewportY" of section
// "WinDrv.WindowsClient" of the system ini. False when none is present.
bool ApplyResolutionSwitches(const char16_t* CommandLine);
// The same from the launch options already read.
bool ApplyResolution(const FLaunchOptions& Options);

// What the first-run detection knows of the machine.
struct FFirstRunFacts
{
    static constexpr uint32_t UnknownVideoMemory = 2147483647;
    float CpuMHz = 0.0f;
    uint32_t PhysicalMB = 0;
    uint32_t VideoMB = UnknownVideoMemory; // unknown counts as more than any threshold
    uint32_t VendorId = 0;                 // 0: unknown adapter
    uint32_t DeviceId = 0;
};
// The machine as measured at start-up. There is no display adapter to ask:
// the video memory is unknown and the adapter's vendor 0.
FFirstRunFacts MeasureFirstRunFacts();
// Writes the detail settings the facts call for (system ini, one key of the
// user ini); nothing is flushed.
void DetectFirstRunDetail(const FFirstRunFacts& Facts);

// Gives every "..\Save\*.usa" save whose slot has no name in the user ini
// the name "Saved game".
void MigrateSaveSlotNames();

// "Running.ini", an empty file in the working folder that marks a running
// game; a file left at start-up tells that the last session did not end
// cleanly.
bool CreateCrashMarker();
void RemoveCrashMarker();
// The crash marker's name.
inline constexpr const char16_t* CrashMarkerName = u"Running.ini";

// The engine creation steps in order: the single-instance mutex, the version
// flags, "FirstRun" (the switch "FirstRun" forces 0) with the save-name
// migration below 220, "consolecommand=" (runs one launcher command and
// answers null), the safe-mode wizard on a client ("safe" or "readini"), the
// crash marker, "FirstRun" written back as at least 2110, then the engine
// (GLaunchEngineFactory). Null when the program is to end without running.
FLaunchEngine* CreateAndInitEngine(const FEngineStartRequest& Request);

// The program: start-up, main loop and shutdown over the given file service.
// Answers 0, or 1 when the settings could not be saved at the end (a
// critical error ends the process with exit code 1).
int32_t LaunchMain(const char16_t* ProcessCommandLine, FFileService* FileService);

// The fatal-signal report: the crash device's critical-error path (message,
// log flushed, exit code 1; "Running.ini" stays). Installed by LaunchMain.
void InstallFatalSignalReport();
