/*
 * Takes the program from its first step to its exit code. LaunchMain offers the command line to a
 * running copy, starts the core services, opens the log window, has CreateAndInitEngine make the
 * engine, runs the frame loop and then takes it all down again. The settings store links the
 * stages: first-run detection and the resolution switches write to it before the engine is made,
 * and its last save comes before the log closes. The crash marker is written just ahead of the
 * engine's start and removed in the shutdown, so a run that dies between the two leaves it behind.
 */
#include "Launch/Launcher.h"

#include "Launch/CrashErrorOutput.h"
#include "Launch/FrameLoop.h"
#include "Launch/LaunchEngine.h"
#include "Launch/LaunchState.h"
#include "Launch/LauncherCommands.h"
#include "Launch/LogFileOutput.h"
#include "Launch/MessageBoxFeedback.h"
#include "Launch/RenderDeviceHooks.h"
#include "core/CommandParse.h"
#include "core/FileService.h"
#include "core/Localize.h"
#include "core/LogOutput.h"
#include "core/Names.h"
#include "core/PlatformServices.h"
#include "core/Serializer.h"
#include "core/SettingsStore.h"
#include "engine/EngineGlobals.h"
#include "menus/manager/ExitLauncher.h"
#include "object/config/SystemObject.h"
#include "object/objects/ObjectLog.h"
#include "object/objects/ObjectTable.h"
#include "object/script/ScriptVM.h"
#include "object/startup/CoreStartup.h"
#include "platform/win32/Dialogs.h"
#include "platform/win32/FatalSignals.h"
#include "platform/win32/FileSystem.h"
#include "platform/win32/NamedMutex.h"
#include "platform/win32/SystemInfo.h"
#include "platform/win32/TextConvert.h"
#include "platform/win32/TextFormat.h"
#include "platform/win32/WindowSystem.h"
#include "registration/NativeFunctionTable.h"
#include "render/screens/MovieScreens.h"
#include "registration/NativeRecords.h"
#include "registration/PackageRegistration.h"
#include "window/ConsoleInput.h"
#include "window/CrashBox.h"
#include "window/HandOff.h"
#include "window/LogWindow.h"
#include "window/WindowManager.h"
#include "window/WindowManagerClass.h"
#include "window/Wizard.h"
#include "window/property/ActorTemplateAccess.h"
#include "window/property/PropertyWindowOpeners.h"
#include "windows_client/WinDrvClasses.h"
#include "windows_client/WindowsClient.h"
#include "windows_client/WindowsViewport.h"

#include <csignal>
#include <cstdio>

#include <unistd.h>

// A fallback until LaunchMain copies the executable's base name over it.
char16_t AppName[AppNameChars] = u"Launch";
int32_t IsServer = 0;
// 1 for a dedicated server or when the Lazy option is given, else 0.
int32_t LazyLoad = 0;
// Made and deleted by LaunchMain; null before the window is made and again after the shutdown.
WLog* LogWindow = nullptr;
FCommandTarget* CommandHook = nullptr;
bool GIsATestVersion = false;
bool GIsAPlayTestVersion = false;
bool GIsAProductionVersion = false;
// While this is null no engine can be made: CreateAndInitEngine returns null and LaunchMain logs
// the reason and shuts down.
FLaunchEngineFactory GLaunchEngineFactory = nullptr;
plat::HWND SplashWindowHandle = nullptr;

namespace
{
int32_t RunProgramSafeModeWizard()
{
    return RunSafeModeWizard(plat::GetExecutablePath().c_str());
}

void ShowCrashBoxForError(const char16_t* Title, const char16_t* Text)
{
    ShowCrashBox(Title, Text);
}

// After a critical error the client lets go of the mouse, the cursor and
// the keyboard hook before the crash box shows.
void ReleaseClientAfterFailure()
{
    // An error may strike before the client exists, for instance while the core services start.
    if (GWindowsClient)
        GWindowsClient->ReleaseAfterFailure();
}
} // namespace

// Replaceable; a result of 0 ends the start, and a null pointer skips the wizard.
FSafeModeWizard GSafeModeWizard = &RunProgramSafeModeWizard;

// May be called again at any time: the handle is cleared here, and IsWindow covers a window that
// has already gone.
void DestroySplashWindow()
{
    if (SplashWindowHandle && plat::IsWindow(SplashWindowHandle))
        plat::DestroyWindow(SplashWindowHandle);
    SplashWindowHandle = nullptr;
}

namespace
{

// A stored FirstRun below 220 gets the save slot migration. The engine start then stores at least
// 2110, so later starts skip it.
constexpr int32_t FirstRunMigrationBelow = 220;
constexpr int32_t FirstRunWritten = 2110;
constexpr const char16_t* ClientSection = u"WinDrv.WindowsClient";
constexpr const char16_t* RenderSection = u"D3DDrv.D3DRenderDevice";
constexpr const char16_t* LevelSection = u"Engine.LevelInfo";

// The single-instance mutex stays held until the process ends, so that other
// programs can see that a copy runs.
plat::NamedMutex& RunningMutex()
{
    // Allocated and never deleted, so no static destructor lets go of the mutex while the process
    // is still ending.
    static plat::NamedMutex* const Instance = new plat::NamedMutex;
    return *Instance;
}

// The log file behind the log window.
class FLauncherLogLink final : public FLogFileLink
{
public:
    FString GetLogFileName() override { return FString(LogFileDevice().GetFileName()); }
    void CloseLogFile() override
    {
        // Held over both steps, so a thread that takes the same lock cannot write between the
        // flush and the close.
        plat::ScopeLock Guard(LogFileDevice().Lock);
        LogFileDevice().Flush();
        LogFileDevice().CloseFile();
    }
};

// Cuts the text to Capacity - 1 characters and terminates it: "Launch" with a Capacity of 4 gives
// "Lau". A null Text gives an empty string; Capacity must be at least 1.
void CopyText(char16_t* Dest, int32_t Capacity, const char16_t* Text)
{
    int32_t Count = 0;
    for (; Text && Text[Count] && Count < Capacity - 1; ++Count)
        Dest[Count] = Text[Count];
    Dest[Count] = 0;
}

// Lets callers pass a log by reference even when no log is set.
FLogOutput& LogDevice()
{
    return GLogOutput ? *GLogOutput : *NullLogOutput();
}

// Without a settings store the value is dropped silently.
void WriteSetting(const char16_t* Section, const char16_t* Key, const char16_t* Value, const char16_t* File = nullptr)
{
    if (GSettingsStore)
        GSettingsStore->WriteText(Section, Key, Value, File);
}

// Both ends of a range count: 0x2A lies in 0x28 to 0x2F and is listed, 0x104 lies in no range.
bool IsListedNvidiaDevice(uint32_t Device)
{
    struct FRange
    {
        uint32_t First, Last;
    };
    constexpr FRange Ranges[] = {{0x20, 0x20},   {0x28, 0x2F},   {0x100, 0x103},
                                 {0x110, 0x113}, {0x150, 0x153}, {0x170, 0x179}};
    for (const FRange& Range : Ranges)
        if (Device >= Range.First && Device <= Range.Last)
            return true;
    return false;
}

void ReportFatalSignal(int, const char* Description)
{
    // The crash device's path: the message goes into the error history, the
    // log is flushed and the process ends with exit code 1. The shutdown
    // does not run, so "Running.ini" stays behind as the crash marker.
    char16_t Message[256];
    plat::FormatText(Message, 256, u"Fatal signal: %s", plat::FromUtf8(Description).c_str());
    if (GErrorOutput)
        GErrorOutput->WriteEvent(Message, NAME_Critical);
}

// The last save of the settings, made while the log is still open. A file
// that could not be written is named on standard error too (the log may be
// what could not be written); false then.
bool SaveSettingsForExit()
{
    // Having no store counts as success, because there is nothing to lose.
    if (!GSettingsStore || GSettingsStore->SaveFiles(false))
        return true;
    // Only the ini store can list its files; another kind of store still gives false, but without
    // names. A file still marked Modified after the save is one that was not written, unless
    // NeverSave keeps it out of saving.
    if (const auto* Store = dynamic_cast<const FIniSettingsStore*>(GSettingsStore))
        for (const auto& File : Store->GetFiles())
            if (File.Value.Modified && !File.Value.NeverSave)
                std::fprintf(stderr, "Failed to save settings file %s; its changes are lost\n",
                             plat::ToUtf8(File.Key.CharsOrEmpty()).c_str());
    std::fflush(stderr);
    return false;
}

} // namespace

// ---------------------------------------------------------------------------

EHandOffResult HandOffToRunningCopy(const char16_t* ProcessCommandLine)
{
    // A missing command line, or one that asks to skip the hand-off, lets this start go on as a
    // copy of its own.
    if (!ProcessCommandLine || CommandLineSkipsHandOff(ProcessCommandLine))
        return EHandOffResult::NoRunningCopy;
    return SendToRunningCopy(SkipProgramName(ProcessCommandLine), HandOffTimeoutMs);
}

bool ApplyResolutionSwitches(const char16_t* CommandLine)
{
    // Parses the given text anew; LaunchMain passes its already parsed options to ApplyResolution
    // instead.
    return ApplyResolution(ParseLaunchOptions(CommandLine));
}

bool ApplyResolution(const FLaunchOptions& Options)
{
    // The width alone decides: when it is empty neither key is touched and the stored resolution
    // stands.
    if (Options.ResolutionWidth.IsEmpty())
        return false;
    WriteSetting(ClientSection, u"FullscreenViewportX", Options.ResolutionWidth.CharsOrEmpty());
    WriteSetting(ClientSection, u"FullscreenViewportY", Options.ResolutionHeight.CharsOrEmpty());
    return true;
}

FFirstRunFacts MeasureFirstRunFacts()
{
    FFirstRunFacts Facts;
    // GCycleSeconds is the length of one cycle, so 1e-9 gives 1e-6 / 1e-9 = 1000 MHz. An
    // unmeasured clock gives 0, which DetectFirstRunDetail treats as the slowest class.
    Facts.CpuMHz = GCycleSeconds > 0.0 ? float(1e-6 / GCycleSeconds) : 0.0f;
    // Bytes to megabytes: 536870912 >> 20 is 512. The clamp keeps a huge value from wrapping to a
    // small one in 32 bits.
    const uint64_t Megabytes = GPhysicalMemory >> 20;
    Facts.PhysicalMB = Megabytes > UINT32_MAX ? UINT32_MAX : uint32_t(Megabytes);
    // The video memory, vendor and device keep the defaults of FFirstRunFacts, since nothing here
    // measures them.
    return Facts;
}

void DetectFirstRunDetail(const FFirstRunFacts& Facts)
{
    // One texture detail level for each entry of TextureKeys below, matched by position; a change
    // to the order of one must be made in the other.
    const char16_t* Row[6];
    const auto Fill = [&Row](const char16_t* A, const char16_t* B, const char16_t* C, const char16_t* D,
                             const char16_t* E, const char16_t* F)
    { Row[0] = A, Row[1] = B, Row[2] = C, Row[3] = D, Row[4] = E, Row[5] = F; };
    // The first match wins, so video memory of 64 MB or less takes the lowest row however much
    // main memory there is. With 128 MB of video memory and 256 MB of main memory the first two
    // tests fail and the third gives "Higher".
    if (Facts.VideoMB <= 64)
    {
        Fill(u"Normal", u"Normal", u"Lower", u"Normal", u"Lower", u"Normal");
        WriteSetting(RenderSection, u"SuperHighDetailActors", u"False");
    }
    else if (Facts.PhysicalMB <= 128)
        Fill(u"Normal", u"Normal", u"Lower", u"Normal", u"Normal", u"Normal");
    else if (Facts.VideoMB <= 128)
        Fill(u"Higher", u"Higher", u"Higher", u"Higher", u"Higher", u"Higher");
    else
        Fill(u"UltraHigh", u"UltraHigh", u"UltraHigh", u"UltraHigh", u"UltraHigh", u"UltraHigh");
    // The order follows Row: in the lowest row the third entry, "Lower", goes to
    // TextureDetailPlayerSkin.
    constexpr const char16_t* TextureKeys[6] = {u"TextureDetailInterface",  u"TextureDetailWeaponSkin",
                                                u"TextureDetailPlayerSkin", u"TextureDetailWorld",
                                                u"TextureDetailRenderMap",  u"TextureDetailLightmap"};
    for (int32_t I = 0; I < 6; ++I)
        WriteSetting(ClientSection, TextureKeys[I], Row[I]);

    // Exactly 700 MHz falls in the middle class; from 1000 MHz up the physics detail is left as it
    // is stored.
    if (Facts.CpuMHz < 700.0f)
    {
        WriteSetting(ClientSection, u"Coronas", u"False");
        WriteSetting(ClientSection, u"Decals", u"False");
        WriteSetting(ClientSection, u"DecoLayers", u"False");
        WriteSetting(ClientSection, u"NoFractalAnim", u"True");
        // This one goes to the "User" settings, unlike its neighbours, which name no file.
        WriteSetting(u"OstrelGame.OstrelPawn", u"bPlayerShadows", u"False", u"User");
        WriteSetting(LevelSection, u"PhysicsDetailLevel", u"PDL_Low");
        WriteSetting(RenderSection, u"HighDetailActors", u"False");
        WriteSetting(RenderSection, u"SuperHighDetailActors", u"False");
    }
    else if (Facts.CpuMHz < 1000.0f)
    {
        WriteSetting(LevelSection, u"PhysicsDetailLevel", u"PDL_Medium");
    }

    // The second vendor's cards must also be on the device list; its other cards keep their
    // DecoLayers setting unless a slow processor has already turned it off above.
    if (Facts.VendorId == 0x121A)
    {
        WriteSetting(ClientSection, u"FullScreenViewportX", u"640");
        WriteSetting(ClientSection, u"FullScreenViewportY", u"480");
        WriteSetting(ClientSection, u"Projectors", u"False");
    }
    else if (Facts.VendorId == 0x10DE && IsListedNvidiaDevice(Facts.DeviceId))
    {
        WriteSetting(ClientSection, u"DecoLayers", u"False");
    }

    // Strictly below 128, while the texture choice includes 128: a machine with exactly 128 MB can
    // get the reduced textures and still keep its sound settings.
    if (Facts.PhysicalMB < 128)
    {
        WriteSetting(u"UNIAudio.UNIAudioSubsystem", u"LowQualitySound", u"True");
        WriteSetting(LevelSection, u"bLowSoundDetail", u"True");
    }
}

// Gives each save file that has no stored slot name a default one. Running it again changes
// nothing for slots already named.
void MigrateSaveSlotNames()
{
    if (!GFileService || !GSettingsStore)
        return;
    TArray<FString> Names;
    GFileService->ListFiles(Names, u"..\\Save\\*.usa", 1, 0, 0);
    for (const FString& Name : Names)
    {
        // The slot number begins after "Save": "Save12.usa" is slot 12.
        const int32_t Slot = Name.Len() > 4 ? ParseDecimalInt(*Name + 4) : 0;
        // Slot 12 gives the key "SlotNames[12]". A file name of four characters or fewer has no
        // number part and counts as slot 0.
        char16_t Key[64];
        plat::FormatText(Key, 64, u"SlotNames[%i]", Slot);
        const char16_t* Existing = GSettingsStore->ReadText(u"OstrelShare.OstrelSlotMenu", Key, u"User");
        // A name already stored is kept; an empty one counts as missing.
        if (!Existing || !Existing[0])
            GSettingsStore->WriteText(u"OstrelShare.OstrelSlotMenu", Key, u"Saved game", u"User");
    }
}

// The file's presence is the whole message, so it is opened and closed with nothing written to it.
// False when there is no file service or the file cannot be opened.
bool CreateCrashMarker()
{
    if (!GFileService)
        return false;
    FSerializer* Marker = GFileService->OpenForWriting(CrashMarkerName, 0, NullFeedback());
    delete Marker;
    return Marker != nullptr;
}

// LaunchMain also gets here when CreateAndInitEngine returned before writing a marker, so one left
// by an earlier run is cleared as well.
void RemoveCrashMarker()
{
    if (GFileService)
        GFileService->RemoveFile(CrashMarkerName, 1, 0);
}

// Null has several causes: a console command was run instead of the game, the wizard closed the
// program, there is no factory, or the factory itself gave null. In each case LaunchMain goes
// straight to its shutdown.
FLaunchEngine* CreateAndInitEngine(const FEngineStartRequest& Request)
{
    // Must be set before the command mode below, which runs its command through this hook.
    CommandHook = &LauncherCommandHook();
    GLauncherPropertyWindows = {&OpenObjectPropertyWindow, &OpenPreferencesWindow};
    InstallActorTemplateAccess();
    RouteLauncherCommandsToHook();
    RunningMutex().Create(u"OstrelIsRunning");

    if (GSettingsStore)
    {
        // Each version flag becomes true only when the read succeeds and yields true. Flag is
        // reset before each read so that no earlier answer carries over.
        bool Flag = false;
        GIsATestVersion = GSettingsStore->ReadBool(u"Engine.Engine", u"IsATestVersion", Flag) && Flag;
        Flag = false;
        GIsAPlayTestVersion = GSettingsStore->ReadBool(u"Engine.Engine", u"IsAPlayTestVersion", Flag) && Flag;
        Flag = false;
        GIsAProductionVersion = GSettingsStore->ReadBool(u"Engine.Engine", u"IsAProductionVersion", Flag) && Flag;
    }

    int32_t FirstRun = 0;
    if (GSettingsStore && !GSettingsStore->ReadInt(u"FirstRun", u"FirstRun", FirstRun))
        FirstRun = 0;
    // The option acts like a missing entry, so the slot migration runs even where it has been done
    // before.
    if (GetLaunchOptions().FirstRun)
        FirstRun = 0;
    if (FirstRun < FirstRunMigrationBelow)
        MigrateSaveSlotNames();

    // Command mode: one launcher command instead of the game.
    const FLaunchOptions& Options = GetLaunchOptions();
    // Leaves before the crash marker and the FirstRun entry are written, so a command run does not
    // count as the first start of the game.
    if (Options.HasConsoleCommand)
    {
        const FString& ConsoleCommand = Options.ConsoleCommand;
        if (CommandHook)
            CommandHook->Exec(ConsoleCommand.CharsOrEmpty(), LogDevice());
        else
            FLogOutput::WriteFormatted(GLogOutput, u"No launcher commands to run \"%s\"",
                                       ConsoleCommand.CharsOrEmpty());
        return nullptr;
    }

    if (plat::IsClientProcess() && (Options.Safe || Options.ReadIni))
    {
        // The safe-mode wizard replaces the splash window while it runs; a
        // headless run has nobody to answer it, so it closes (0).
        DestroySplashWindow();
        if (GSafeModeWizard && GSafeModeWizard() == 0)
            return nullptr;
        // The splash window comes back for the engine's start; LaunchMain takes it down once this
        // function returns.
        SplashWindowHandle = ShowSplashWindow(nullptr);
    }

    CreateCrashMarker();
    // The stored number never goes down: 0 becomes 2110, while 2200 stays 2200.
    if (GSettingsStore)
        GSettingsStore->WriteInt(u"FirstRun", u"FirstRun", FirstRun > FirstRunWritten ? FirstRun : FirstRunWritten);

    // The engine: class Engine.GameEngine in the transient package, the menu
    // manager, and the engine's start-up.
    if (!GLaunchEngineFactory)
        return nullptr;
    return GLaunchEngineFactory(Request);
}

void InstallFatalSignalReport()
{
    plat::InstallFatalSignalHandler(&ReportFatalSignal);
}

// ---------------------------------------------------------------------------

int32_t LaunchMain(const char16_t* ProcessCommandLine, FFileService* FileService)
{
    IsStarted = 1;
    GFileService = FileService;
    CopyText(AppName, AppNameChars, GetExecutableBaseName());
    // Both ways out of this function set the route back to 0.
    RouteQuitMessagesTo(plat::CurrentThreadId());
    // The flags' addresses are handed out, not their values, so the framework and the viewports
    // see each later change.
    GFrameworkCriticalErrorFlag = &CriticalError;
    GViewportShellHooks.SlowTaskFlag = &SlowTaskActive;
    // The crash device gets its box and its release step before anything larger starts, so an
    // error during the core start can already use them.
    CrashErrorDevice().SetCrashBoxFunction(&ShowCrashBoxForError);
    CrashErrorDevice().SetReleaseFunction(&ReleaseClientAfterFailure);
    // The box's title tells whether the error came before the settings existed.
    CrashErrorDevice().SetSettingsQuery([] { return GSettingsStore != nullptr; });

    // Asked before the signal handler, the core and the log exist, so a start that ends here has
    // only IsStarted and the quit route to undo.
    const EHandOffResult HandOff = HandOffToRunningCopy(ProcessCommandLine);
    if (HandOff != EHandOffResult::NoRunningCopy)
    {
        // A copy runs: this start never becomes a second one.
        if (HandOff == EHandOffResult::NotTaken)
            std::fputs("A running copy of the program did not take this command line; this start ends\n", stderr);
        IsStarted = 0;
        RouteQuitMessagesTo(0);
        return HandOff == EHandOffResult::HandedOff ? 0 : 1;
    }

    InstallFatalSignalReport();
    // A console that went away (output piped into a program that ended) must
    // not end the game without its shutdown.
    std::signal(SIGPIPE, SIG_IGN);
    // The intro movie's loading screen is the engine's; the system ini must
    // be writable.
    if (FileService && FileService->QueryFileSize(u"default.ini") >= 0)
        plat::SetReadOnly(u"default.ini", false);

    Guarded = 1;
    // A client is assumed until the core has started and the options can be asked; the real answer
    // is set further down.
    plat::SetClientProcess(true);
    RegisterBuiltInNames();
    // Core, then the packages in order, with the C++ records the subsystems offer.
    int32_t WinDrvCount = 0;
    const FNativeClassRow* WinDrvRows = GetWinDrvNativeRecords(WinDrvCount);
    // Both providers go in before RegisterAllNativeClasses, so that their records are at hand when
    // the packages are registered.
    RegisterNativeRecordProvider(u"WinDrv", WinDrvRows, WinDrvCount);
    int32_t WindowCount = 0;
    const FNativeClassRow* WindowRows = GetWindowNativeRecords(WindowCount);
    RegisterNativeRecordProvider(u"Window", WindowRows, WindowCount);
    RegisterAllNativeClasses();
    InstallRenderDeviceHooks();

    StartCoreServices(FileService, ProcessCommandLine, GAllocator, &LogFileDevice(), &CrashErrorDevice(),
                      &MessageBoxFeedbackDevice());
    // A C++ record that does not fit the class tree builds objects of the
    // wrong layout: stop before anything is made of it.
    FString RecordProblem;
    if (VerifyNativeRecordProviders(&RecordProblem) != 0)
        ObjectFatalError(u"Native class records disagree with the class tables: %s", *RecordProblem);
    if (GSystem)
    {
        GSystem->Platform = 1;
        GSystem->NativePlatformValues[0] = 1;
        GSystem->NativePlatformValues[1] = 1;
        LoadMapPaths(GSystem);
    }
    FLogOutput::WriteFormatted(GLogOutput, u"Core runtime started: %i names, %i objects, working folder %s",
                               CountNames(), GetObjectArray().Num(),
                               FileService ? FileService->GetWorkingFolder().CharsOrEmpty() : u"");
    FLogOutput::WriteFormatted(GLogOutput, u"%s; %s", GOperatingSystemText, GCpuDescription);
    FLogOutput::WriteFormatted(GLogOutput, u"Language %s; %i system paths, %i common paths", LanguageExtension,
                               GSystem ? GSystem->SystemPaths.Num() : 0, GSystem ? GSystem->CommonPaths.Num() : 0);
    FLogOutput::WriteFormatted(GLogOutput, u"Command line: %s", GetCommandLineText());

    IsServer = 1;
    const FLaunchOptions& Options = GetLaunchOptions();
    const bool Client = !Options.Server;
    // Must be settled before CreateAndInitEngine, which offers the safe-mode wizard to a client
    // process only.
    plat::SetClientProcess(Client);
    ScriptsEnabled = 1;
    LazyLoad = !Client || Options.Lazy ? 1 : 0;
    const bool ShowLog = Options.Log;

    int32_t FirstRun = 0;
    if (GSettingsStore && !GSettingsStore->ReadInt(u"FirstRun", u"FirstRun", FirstRun))
        FirstRun = 0;
    // Runs before the engine exists, so the engine starts with the detected values. Once
    // CreateAndInitEngine has stored its FirstRun number, later starts skip this.
    if (Client && FirstRun == 0)
        DetectFirstRunDetail(MeasureFirstRunFacts());

    FConsoleInputReader ConsoleInput;
    FLaunchEngine* Engine = nullptr;
    // Declared outside the block below because the log window keeps a pointer to it and must be
    // deleted first.
    FLauncherLogLink LogLink;
    // An exit may have been requested during the core start; then no window or engine is made and
    // only the closing steps after this block run.
    if (!RequestingExit.load())
    {
        CreateWindowManager();
        LogWindow = new WLog(FName(u"GameLog", FNAME_Add), nullptr, &LogLink);
        LogWindow->SetConsole(&StandardOutputConsole());
        LogWindow->SetEchoSlot(&LogEchoWindow);
        LogWindow->OpenWindow(false, ShowLog);
        LogWindow->WriteWithPrefix(u"Title", u"Start");
        if (Client)
            LogWindow->MarkAsBrowser();
        // Typed lines go to the log window's handle, so the reader starts after OpenWindow.
        ConsoleInput.Start(STDIN_FILENO, LogWindow->Handle);

        // Written before the engine is made, so that its client finds the new size in the
        // settings.
        ApplyResolution(Options);
        // Core's natives, the Engine's and the game packages', the launcher's row.
        RegisterAllNativeFunctions();

        // A client opens on the start-up screen when the intro movie is there;
        // the first mode set of the render device shows it.
        if (Client && LeaveStartupRequestIfIntroExists())
            FLogOutput::WriteLine(GLogOutput, u"Start-up screen requested: rating page, intros");
        FEngineStartRequest Request;
        Request.HasMenuPage = ReadParamString(u"MENUPAGE=", GetCommandLineText(), Request.MenuPage, MenuPageChars);
        Engine = CreateAndInitEngine(Request);
        DestroySplashWindow();
        if (Engine)
        {
            // The engine's input and drawing run while the launcher's loop runs.
            SetMainLoopRunningFlag(&MainLoopRunning);
            LogWindow->WriteWithPrefix(u"Title", u"Run");
            // One or the other: the menu is hosted by a command, while an engine that wants no
            // menu serves the map it started on.
            if (Engine->WantsFrontEndMenu())
                Engine->Exec(u"SERVER MENU_VS", LogDevice());
            else
                Engine->ServeStartLevel();
            FString ExecValue;
            const char16_t* CommandLine = GetCommandLineText();
            FCommandTarget* Viewport = Engine->GetFirstViewportCommandTarget();
            // With EXEC=setup.txt the viewport gets the command "exec setup.txt". Without a
            // viewport, as when there is no client, the command is dropped.
            if (ReadParamFString(ExecValue, CommandLine, u"EXEC="))
            {
                if (Viewport)
                    Viewport->Exec(*(FString(u"exec ") + ExecValue), LogDevice());
            }
            else if (FString(CommandLine).Prefix(7) == u"DOEXEC=")
            {
                // Skips the seven characters of the prefix and passes on the whole rest of the
                // line.
                if (Viewport)
                    Viewport->Exec(CommandLine + 7, LogDevice());
            }
            // The commands above may already have asked for the exit.
            if (!RequestingExit.load())
                RunFrameLoop(Engine);
        }
        else if (!GLaunchEngineFactory)
        {
            FLogOutput::WriteLine(GLogOutput, u"No game engine is built into this program; exiting.");
        }

        // Shutdown. The usage event and the menu manager belong to the engine.
        RemoveCrashMarker();
        // The reader was given the log window's handle, so it stops before that window is deleted.
        ConsoleInput.Stop();
        LogWindow->UnmarkBrowser();
        LogWindow->WriteWithPrefix(u"Title", u"Exit");
        {
            // Waits for a line that another thread is echoing right now. Once the slot is null no
            // thread can pick up the window, and it can be deleted.
            std::lock_guard<std::recursive_mutex> Lock(LogEchoLock);
            LogEchoWindow = nullptr;
        }
        delete LogWindow;
        LogWindow = nullptr;
        if (Engine)
        {
            // Exit must come first, because delete removes the launcher's view through which the
            // engine is reached.
            Engine->Exit();
            delete Engine;
            SetMainLoopRunningFlag(nullptr);
        }
        DestroyWindowManager();
    }

    ReleaseMemoryAndObjects();
    // A program the menus handed over to (the updater) starts now.
    if (GExitLauncher->HasCommand)
        GExitLauncher->RunCommand();
    // Settings that could not be written turn an otherwise normal end into exit code 1.
    const int32_t ExitCode = SaveSettingsForExit() ? 0 : 1;
    Guarded = 0;
    LogFileDevice().Shutdown();
    StopCoreServices();
    RouteQuitMessagesTo(0);
    // Removed after the core has stopped, so a crash during the shutdown is still caught by the
    // handler.
    plat::UninstallFatalSignalHandler();
    IsStarted = 0;
    return ExitCode;
}
