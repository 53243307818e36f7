/*
 * Sets up what the viewports of the game share, creates and repaints them, and passes visibility
 * and focus changes on to their windows. Init has to run before viewports are opened or drawn: it
 * stores the engine that repainting draws with, registers the window class and publishes this
 * client in the globals. Later operations walk the inherited viewport list and act on the windows
 * of those entries that are Windows viewports. TearDown gives the shared state back and also runs
 * from the destructor.
 */
#include "windows_client/WindowsClient.h"

#include "core/CommandParse.h"
#include "core/LaunchOptions.h"
#include "core/LogOutput.h"
#include "core/PlatformServices.h"
#include "engine/Engine.h"
#include "engine/EngineGlobals.h"
#include "engine/ViewportCommandQueue.h"
#include "engine/actor/Actor.h"
#include "object/objects/Class.h"
#include "object/objects/Property.h"
#include "object/startup/CoreStartup.h"
#include "platform/win32/InputState.h"
#include "platform/win32/WindowState.h"
#include "platform/win32/WindowSystem.h"
#include "window/Window.h"
#include "windows_client/WindowsViewport.h"

using namespace plat;

MG_IMPLEMENT_CLASS(UWindowsClient)

UWindowsClient* GWindowsClient = nullptr;

namespace
{
constexpr const char16_t* HotKeyAtomNames[HOTKEY_Count] = {u"OstrelAltEsc", u"OstrelAltTab", u"OstrelCtrlEsc",
                                                           u"OstrelCtrlTab", u"OstrelAltF4"};

// Releases the mouse capture and the cursor clip (the clip first, so the
// cursor is free when the capture goes).
void ReleaseCaptureAndClip()
{
    ClipCursor(nullptr);
    ReleaseCapture();
}
} // namespace

UWindowsClient::UWindowsClient() = default;

UWindowsClient::~UWindowsClient()
{
    TearDownOnceInDestructor();
}

void UWindowsClient::StaticConstructor(UObject* Defaults)
{
    UClass* Class = Defaults->GetClass();
    auto* Client = static_cast<UWindowsClient*>(Defaults);
    DeclareProperty<UBoolProperty>(Class, u"UseJoystick", NativeMemberOffset(Client, &UWindowsClient::UseJoystick),
                                   PropConfig, FName(u"Display"));
    DeclareProperty<UBoolProperty>(Class, u"StartupFullscreen",
                                   NativeMemberOffset(Client, &UWindowsClient::StartupFullscreen), PropConfig,
                                   FName(u"Display"));
}

void UWindowsClient::TearDown()
{
    ReleaseCaptureAndClip();
    ReleaseViewportInputDevices();
    // Global atoms are counted system-wide, so each one added by Init is deleted once; the zeroed
    // slot keeps a second tear-down from deleting it again.
    for (ATOM& Atom : HotKeyAtoms)
        if (Atom)
        {
            GlobalDeleteAtom(Atom);
            Atom = 0;
        }
    // Another client may have taken the pointer over, so it is cleared only while it still names
    // this one.
    if (GWindowsClient == this)
        GWindowsClient = nullptr;
    UClientBase::TearDown();
}

namespace
{
// The menus' resolution change reaches a viewport of this client here.
bool QueueOnWindowsViewport(UViewport* Viewport, const char16_t* Command, FLogOutput& Output)
{
    auto* Windows = dynamic_cast<UWindowsViewport*>(Viewport);
    if (!Windows)
        return false;
    Windows->QueueCommand(Command, Output);
    return true;
}
} // namespace

void UWindowsClient::Init(UEngine* InEngine)
{
    Engine = InEngine;
    SetViewportCommandQueue(&QueueOnWindowsViewport);
    GWindowsClient = this;
    GCurrentClient = this;
    // Filled slots are skipped, so a repeated Init adds no second reference to an atom.
    for (int32_t I = 0; I < HOTKEY_Count; ++I)
        if (!HotKeyAtoms[I])
            HotKeyAtoms[I] = GlobalAddAtomW(HotKeyAtomNames[I]);

    char16_t ClassName[WindowClassNameChars];
    FormatFrameworkClassName(ClassName, WindowClassNameChars, u"WWindowsViewportWindow");
    if (!IsClassRegistered(ClassName))
    {
        WNDCLASSEXW Class;
        Class.style = CS_OWNDC;
        Class.lpfnWndProc = FrameworkWindowProc;
        Class.lpszClassName = ClassName;
        RegisterClassExW(Class);
    }
    // No input devices is no failure: messages still drive the keyboard and the mouse.
    CreateViewportInputDevices();
    NotifyPropertyChanged(0, nullptr, 0, -1);
    // Comes last so that the switch overrides sizes that are already configured.
    if (HasCommandSwitch(u"defaultres", GetCommandLineText()))
    {
        WindowedViewportX = FullscreenViewportX = 640;
        WindowedViewportY = FullscreenViewportY = 480;
    }
}

UViewport* UWindowsClient::NewViewport(int32_t)
{
    return CreateViewport(FName());
}

UWindowsViewport* UWindowsClient::CreateViewport(FName Name)
{
    auto* Viewport =
        static_cast<UWindowsViewport*>(UObject::MakeObject(UWindowsViewport::StaticClass(), this, Name, 0));
    if (Viewport)
    {
        Viewport->Client = this;
        Viewport->ConstructViewport();
    }
    return Viewport;
}

void UWindowsClient::RepaintViewports()
{
    for (int32_t I = 0; I < Viewports.Num(); ++I)
    {
        auto* Viewport = dynamic_cast<UWindowsViewport*>(Viewports[I]);
        if (!Viewport)
            continue;
        // A window destroyed from outside takes its viewport with it.
        if (Viewport->WindowState != VWS_None && !IsWindow(Viewport->GetWindow()))
        {
            // The deletion may change Viewports under the loop, so the remaining viewports wait
            // for the next call.
            delete Viewport;
            return;
        }
        if ((Viewport->ContinuousRepaint || Viewport->RepaintRequest) && Viewport->SizeX && Viewport->SizeY)
        {
            // A request of -1 draws with Blit 0; a request of 1, or continuous repainting with a
            // request of 0, draws with Blit 1. The request is cleared before Draw, so one made
            // during drawing survives for the next pass.
            const int32_t Blit = Viewport->RepaintRequest != -1 ? 1 : 0;
            Viewport->RepaintRequest = 0;
            if (Engine)
                Engine->Draw(Viewport, Blit, 0, 0);
        }
    }
}

void UWindowsClient::ReleaseAfterFailure()
{
    ReleaseCaptureAndClip();
    // ShowCursor moves a counter and the cursor is visible from 0 up, so a counter at -3 takes
    // three calls.
    while (ShowCursor(true) < 0)
    {
    }
    for (int32_t I = Viewports.Num() - 1; I >= 0; --I)
        if (auto* Viewport = dynamic_cast<UWindowsViewport*>(Viewports[I]))
        {
            Viewport->SetMouseCapture(0, 0, 0);
            Viewport->BlockSystemKeys(true);
        }
}

void UWindowsClient::ShowViewports(uint32_t ActorFlags, bool Show)
{
    // All bits of the mask must be set: mask 6 accepts an actor with flags 7 but not one with 2,
    // and mask 0 accepts each Windows viewport that has an actor and a window.
    for (UViewport* Viewport : Viewports)
        if (auto* Windows = dynamic_cast<UWindowsViewport*>(Viewport))
            if (Windows->Actor && (Windows->Actor->ActorFlags & ActorFlags) == ActorFlags && Windows->GetWindow())
                ShowWindow(Windows->GetWindow(), Show ? SW_SHOW : SW_HIDE);
}

void UWindowsClient::EnableViewports(uint32_t ActorFlags, bool Enable)
{
    for (UViewport* Viewport : Viewports)
        if (auto* Windows = dynamic_cast<UWindowsViewport*>(Viewport))
            if (Windows->Actor && (Windows->Actor->ActorFlags & ActorFlags) == ActorFlags && Windows->GetWindow())
                EnableWindow(Windows->GetWindow(), Enable);
}

void UWindowsClient::MakeViewportCurrent(UViewport* Viewport)
{
    // The others lose the focus first, so no second viewport in the list keeps HasFocus. With null
    // they all lose it and CurrentViewport stays as it was.
    for (UViewport* Other : Viewports)
        if (Other != Viewport && Other && Other->HasFocus)
        {
            Other->HasFocus = 0;
            if (auto* Windows = dynamic_cast<UWindowsViewport*>(Other))
                Windows->UpdateWindowTitle();
        }
    if (!Viewport)
        return;
    CurrentViewport = Viewport;
    Viewport->HasFocus = 1;
    if (auto* Windows = dynamic_cast<UWindowsViewport*>(Viewport))
        Windows->UpdateWindowTitle();
}

void UWindowsClient::ConfigWindowDestroyed(WWindow* Window)
{
    if (Window != ConfigWindow)
        return;
    ConfigWindow = nullptr;
    if (ReturnToFullscreen && Viewports.Num() > 0)
    {
        // Cleared before the command runs, so one closed configuration window asks for one toggle.
        ReturnToFullscreen = 0;
        Viewports[0]->Exec(u"ToggleFullscreen", GLogOutput ? *GLogOutput : *NullLogOutput());
    }
}
