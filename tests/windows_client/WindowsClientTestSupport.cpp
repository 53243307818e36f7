/*
 * Builds and tears down the world in which each Windows client test runs. SetUp resets the
 * headless platform layer, makes a scratch folder, swaps the global log, file service and settings
 * store for the fixture's own, then registers the native classes and starts the object system.
 * TearDown shuts that down and puts the saved globals back. OpenViewport has to come before Send
 * and TakeEvents, which dereference the Viewport and Engine pointers it fills in.
 */
#include "WindowsClientTestSupport.h"

#include "core/Names.h"
#include "engine/EngineClasses.h"
#include "engine/EngineGlobals.h"
#include "engine/actor/Actor.h"
#include "object/objects/Class.h"
#include "object/objects/NativeClassTable.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "object/startup/CoreClasses.h"
#include "object/startup/CoreStartup.h"
#include "platform/dinput8/DirectInput.h"
#include "platform/win32/DialogBoxes.h"
#include "platform/win32/FileSystem.h"
#include "platform/win32/Gdi.h"
#include "platform/win32/InputState.h"
#include "platform/win32/Shell.h"
#include "platform/win32/TextConvert.h"
#include "platform/win32/WindowState.h"
#include "platform/win32/WindowSystem.h"
#include "render_base/RenderBaseClasses.h"
#include "window/WindowManager.h"
#include "window/WindowManagerClass.h"
#include "windows_client/WinDrvClasses.h"

#include <cstdlib>

MG_IMPLEMENT_CLASS(UInputRecordingEngine)
MG_IMPLEMENT_CLASS(UModeRecordingDevice)

namespace
{
const FNativeClassRow TestRows[] = {
    NativeClassRow<UInputRecordingEngine>(0),
    NativeClassRow<UModeRecordingDevice>(0),
};

void ResetPlatform()
{
    plat::ResetWindowSystemForTests();
    plat::ResetWindowStateForTests();
    plat::ResetInputStateForTests();
    plat::dinput::ResetDirectInputForTests();
    plat::ResetDialogsForTests();
    plat::ResetShellForTests();
    plat::ResetGdiForTests();
    // These two switches follow the resets, so a reset cannot override them.
    plat::SetShellStartsPrograms(false);
    plat::SetDialogEcho(false);
    ResetViewportInputState();
    ReleaseViewportInputDevices();
    plat::EnsureThreadMessageQueue();
}
} // namespace

std::u16string Str(const FString& Text)
{
    return Text.CharsOrEmpty();
}

void WindowsClientTest::SetUp()
{
    // Names outlive a single test, so only the first SetUp in the process registers them.
    if (!NamesInitialized())
        RegisterBuiltInNames();
    ResetPlatform();
    // mkdtemp overwrites the six X characters in place, so it needs this writable buffer; Root is
    // taken from it only afterwards.
    std::string Template = (std::filesystem::temp_directory_path() / "mg_wc_XXXXXX").string();
    ASSERT_NE(mkdtemp(Template.data()), nullptr);
    Root = Template;
    std::filesystem::create_directories(Root / "System");
    SavedWorkingFolder = plat::GetWorkingDirectory();
    plat::SetWorkingDirectory(plat::FromUtf8((Root / "System").string()).c_str());

    SavedLog = GLogOutput;
    SavedWarning = GWarningOutput;
    GLogOutput = &Log;
    GWarningOutput = &Log;
    SavedFiles = GFileService;
    GFileService = &Files;
    // Owned by the fixture; GSettingsStore only borrows it until TearDown.
    Settings = new FIniSettingsStore();
    Settings->Startup(u"WcSystem.ini", u"WcUser.ini");
    Settings->ParseFileText(u"System", true, FString(u""));
    Settings->ParseFileText(u"User", true, FString(u""));
    Settings->ResolveFile(u"System", false)->NeverSave = 1;
    Settings->ResolveFile(u"User", false)->NeverSave = 1;
    SavedSettings = GSettingsStore;
    GSettingsStore = Settings;
    SetCommandLine(u"");

    RegisterCorePackage();
    // Each getter overwrites Count, so its rows must be registered before the next getter runs.
    int32_t Count = 0;
    const FNativeClassRow* EngineRows = GetEngineNativeRecords(Count);
    RegisterNativeClassRows(FName(u"Engine"), EngineRows, Count);
    const FNativeClassRow* RenderRows = GetRenderBaseNativeRecords(Count);
    RegisterNativeClassRows(FName(u"Engine"), RenderRows, Count);
    const FNativeClassRow* WinDrvRows = GetWinDrvNativeRecords(Count);
    RegisterNativeClassRows(FName(u"WinDrv"), WinDrvRows, Count);
    const FNativeClassRow* WindowRows = GetWindowNativeRecords(Count);
    RegisterNativeClassRows(FName(u"Window"), WindowRows, Count);
    RegisterNativeClassRows(FName(u"Engine"), TestRows);
    InitObjectSystem(u"");
    CreateWindowManager();
}

void WindowsClientTest::TearDown()
{
    // Cleared, not deleted: these objects were made through the object system, which is shut down
    // below.
    Viewport = nullptr;
    Client = nullptr;
    Engine = nullptr;
    ResetRenderBaseState();
    ShutdownObjectSystem();
    GEngine = nullptr;
    // Kept until the object system is down, so the manager still exists while objects are shut
    // down.
    DestroyWindowManager();
    ResetPlatform();
    // The global is pointed back first, so it never refers to the deleted store.
    GSettingsStore = SavedSettings;
    delete Settings;
    Settings = nullptr;
    GFileService = SavedFiles;
    GLogOutput = SavedLog;
    GWarningOutput = SavedWarning;
    // Leaves the scratch folder before it is removed.
    plat::SetWorkingDirectory(SavedWorkingFolder.c_str());
    // With an error code remove_all reports failure without throwing, so a leftover folder does
    // not fail the test.
    std::error_code Ignored;
    std::filesystem::remove_all(Root, Ignored);
    GViewportShellHooks = FViewportShellHooks();
}

void WindowsClientTest::SetCommandLine(const char16_t* Arguments)
{
    // The program name comes first, as on a real command line: u"-log" is stored as "Game.exe"
    // -log, with the quotes kept.
    const std::u16string Line = std::u16string(u"\"Game.exe\" ") + Arguments;
    StoreCommandLine(Line.c_str());
}

UWindowsViewport* WindowsClientTest::OpenViewport()
{
    Engine = static_cast<UInputRecordingEngine*>(
        UObject::MakeObject(UInputRecordingEngine::StaticClass(), GetTransientPackage(), FName(), 0));
    Client = static_cast<UWindowsClient*>(
        UObject::MakeObject(UWindowsClient::StaticClass(), GetTransientPackage(), FName(), 0));
    Engine->Client = Client;
    Client->Init(Engine);
    // Set after Init so that Init cannot replace the size, and before OpenWindow, which is given
    // only -1 values.
    Client->WindowedViewportX = 640;
    Client->WindowedViewportY = 480;
    Viewport = Client->CreateViewport(FName());
    Device = static_cast<UModeRecordingDevice*>(
        UObject::MakeObject(UModeRecordingDevice::StaticClass(), GetTransientPackage(), FName(), 0));
    Viewport->RenderDevice = Device;
    Viewport->Actor =
        static_cast<AActor*>(UObject::MakeObject(AActor::StaticClass(), GetTransientPackage(), FName(), 0));
    Viewport->OpenWindow(-1, -1, -1, -1);
    plat::SetForegroundWindow(Viewport->GetWindow());
    plat::SetFocus(Viewport->GetWindow());
    // Drops input recorded while opening and focusing the window; Device->Modes is not cleared, so
    // mode requests from opening stay visible.
    Engine->Events.clear();
    Engine->Characters.clear();
    return Viewport;
}

plat::LRESULT WindowsClientTest::Send(plat::UINT Message, plat::WPARAM WParam, plat::LPARAM LParam)
{
    return plat::SendMessageW(Viewport->GetWindow(), Message, WParam, LParam);
}

std::vector<FInputRecord> WindowsClientTest::TakeEvents()
{
    // Swapping with an empty vector drains the record: after two recorded events the first call
    // returns 2 and an immediate second call returns 0. Characters are left alone.
    std::vector<FInputRecord> Events;
    Events.swap(Engine->Events);
    return Events;
}
