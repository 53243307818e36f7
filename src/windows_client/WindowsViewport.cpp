// The Windows viewport: construction, its window, the mode switches, the
// mouse capture and cursor, and its console commands.

#include "windows_client/WindowsViewport.h"

#include "core/CommandParse.h"
#include "core/LogOutput.h"
#include "core/Memory.h"
#include "core/PlatformServices.h"
#include "engine/CommandFiles.h"
#include "engine/Engine.h"
#include "engine/EngineGlobals.h"
#include "engine/actor/Actor.h"
#include "engine/level/Level.h"
#include "object/objects/Class.h"
#include "object/startup/CoreStartup.h"
#include "platform/win32/DisplayWindows.h"
#include "platform/win32/InputState.h"
#include "platform/win32/TextFormat.h"
#include "platform/win32/WindowState.h"
#include "platform/win32/WindowSystem.h"
#include "windows_client/WindowsClient.h"

using namespace plat;

MG_IMPLEMENT_CLASS(UWindowsViewport)

FViewportShellHooks GViewportShellHooks;

namespace
{

// The force-feedback presets: strength in percent and duration in seconds.
struct FPresetRow
{
    float Strength;
    float Duration;
};
constexpr FPresetRow PresetRows[ViewportForceEffectCount] = {
    {75.0f, 9.0f}, {90.0f, 0.2f},    {90.0f, 0.5f},    {100.0f, 0.8f}, {100.0f, 0.9f}, {50.0f, 0.2f}, {100.0f, 0.5f},
    {50.0f, 0.3f}, {50.0f, 9999.0f}, {50.0f, 9999.0f}, {50.0f, 0.5f},  {50.0f, 0.5f},  {80.0f, 0.5f}, {50.0f, 0.2f},
};

// UpdateCursor takes entries by position: 0 is the arrow it falls back to and 6 the wait cursor of
// a slow task, so the order must stay.
constexpr uintptr_t CursorResources[7] = {IDC_ARROW,    IDC_SIZEALL, IDC_SIZENESW, IDC_SIZENS,
                                          IDC_SIZENWSE, IDC_SIZEWE,  IDC_WAIT};

// A toggle is running (ToggleFullscreen does not nest).
bool GToggling = false;

// The viewport's engine: its client's, else the process's.
UEngine* EngineOf(const UViewport& Viewport)
{
    return Viewport.Client && Viewport.Client->Engine ? Viewport.Client->Engine : GEngine;
}

// The engine has finished starting: mode switches and queued commands may run.
bool EngineReady(const UViewport& Viewport)
{
    const UEngine* Engine = EngineOf(Viewport);
    return Engine && !Engine->bLoadingMap && Engine->StartupState >= StartupState_Done;
}

void ShowCursorUntil(bool Visible)
{
    // ShowCursor returns the counter after the change, and the cursor shows from 0 up. Each loop
    // stops at the first value on the wanted side: hiding from 2 takes three calls and ends at -1.
    if (Visible)
        while (ShowCursor(true) < 0)
        {
        }
    else
        while (ShowCursor(false) >= 0)
        {
        }
}

void NotifyViewChanged(UViewport* Viewport)
{
    if (GViewportShellHooks.ViewChanged)
        GViewportShellHooks.ViewChanged(Viewport);
}

// "W x H [x D] [W or F]": the numbers (missing ones 0) and the mode letter behind a depth.
struct FResolutionRequest
{
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t Depth = 0;
    char16_t Mode = 0;
};

// Reads one number at a time and stops at the first one that no x follows, so the parts not
// reached stay 0. The text 1024x768x32f gives 1024, 768, 32 and mode F, while 800x600 ends after
// the height with depth 0 and no mode. Null is read as empty text.
FResolutionRequest ParseResolution(const char16_t* Text)
{
    FResolutionRequest Request;
    const char16_t* Cursor = Text ? Text : u"";
    // Moves the cursor past leading blanks, one sign and the digits. Blanks behind the digits
    // stay, so an x has to follow the last digit directly.
    auto SkipNumber = [](const char16_t*& C)
    {
        while (*C == u' ' || *C == u'\t')
            ++C;
        if (*C == u'-' || *C == u'+')
            ++C;
        while (*C >= u'0' && *C <= u'9')
            ++C;
    };
    auto SkipX = [](const char16_t*& C)
    {
        if (*C == u'x' || *C == u'X')
        {
            ++C;
            return true;
        }
        return false;
    };
    Request.Width = ParseDecimalInt(Cursor);
    SkipNumber(Cursor);
    if (!SkipX(Cursor))
        return Request;
    Request.Height = ParseDecimalInt(Cursor);
    SkipNumber(Cursor);
    if (!SkipX(Cursor))
        return Request;
    Request.Depth = ParseDecimalInt(Cursor);
    SkipNumber(Cursor);
    if (*Cursor == u'w' || *Cursor == u'W' || *Cursor == u'f' || *Cursor == u'F')
        Request.Mode = char16_t(*Cursor & ~0x20);
    return Request;
}

} // namespace

// ---------------------------------------------------------------------------
// The window.

WWindowsViewportWindow::~WWindowsViewportWindow()
{
    DestroyFromDestructor();
}

// Without a viewport, the state TearDown leaves before it deletes the window, messages get the
// system's default handling and WM_DESTROY only runs the framework's OnDestroy.
LRESULT WWindowsViewportWindow::HandleMessage(UINT Message, WPARAM WParam, LPARAM LParam)
{
    LastWParam = WParam;
    LastLParam = LParam;
    if (Message == WM_DESTROY)
    {
        // The viewport's handler runs while the framework still knows the window.
        const LRESULT Result = Viewport ? Viewport->ViewportMessage(Message, WParam, LParam) : 0;
        OnDestroy();
        return Result;
    }
    return Viewport ? Viewport->ViewportMessage(Message, WParam, LParam)
                    : DefWindowProcW(Handle, Message, WParam, LParam);
}

// ---------------------------------------------------------------------------
// Construction and tear-down.

UWindowsViewport::~UWindowsViewport()
{
    TearDownOnceInDestructor();
}

UWindowsClient* UWindowsViewport::GetWindowsClient() const
{
    return dynamic_cast<UWindowsClient*>(Client);
}

void UWindowsViewport::ConstructViewport()
{
    InitializeViewport();
    Window = new WWindowsViewportWindow(this);
    ColorBytes = 4;
    // The headless desktop has 32 bits per pixel: windowed modes are allowed.
    FullscreenOnly = 0;
    // An x of -1 means that no cursor position is saved; SetMouseCapture restores and shows the
    // cursor only when x differs from it.
    SavedCursor = {-1, 0};
    for (int32_t I = 0; I < 7; ++I)
        Cursors[I] = LoadCursorW(CursorResources[I]);
    ResetViewportInputState();
    CreateViewportInputDevices();
    if (dinput::FJoystickDevice* Joystick = GetViewportJoystickDevice())
    {
        HasForceEffect = Joystick->HasForceFeedback() ? 1 : 0;
        ForceAxes = Joystick->GetForceAxes();
    }
    for (int32_t I = 0; I < ViewportForceEffectCount; ++I)
    {
        auto* Effect = static_cast<FForceEffect*>(AllocateMemory(sizeof(FForceEffect), u"ForceFeedbackPreset"));
        Effect->Index = I;
        Effect->Strength = PresetRows[I].Strength;
        Effect->Duration = PresetRows[I].Duration;
        ForceEffects[I] = Effect;
    }
}

// Destroy runs while the window still points to this viewport, so WM_DESTROY reaches
// ViewportMessage. Only then is the link cut, and before the delete, so that messages sent during
// the deletion no longer enter a viewport that is being torn down.
void UWindowsViewport::TearDown()
{
    UViewportBase::TearDown();
    TemporaryScreen.Empty();
    Destroy();
    if (WWindowsViewportWindow* Owned = Window)
    {
        Window = nullptr;
        Owned->Viewport = nullptr;
        delete Owned;
    }
    QueuedCommand = FString();
    QueuedOutput = nullptr;
}

void UWindowsViewport::Destroy()
{
    if (Window && Window->Handle && IsWindow(Window->Handle))
        DestroyWindow(Window->Handle);
}

void UWindowsViewport::CloseWindow()
{
    // Only a created window can be closed. The state moves to VWS_Closing before Destroy sends its
    // messages, so a handler that calls CloseWindow again returns at this test.
    if (WindowState != VWS_Created)
        return;
    HasImeContext = 0;
    WindowState = VWS_Closing;
    Destroy();
}

// ---------------------------------------------------------------------------
// Input and frames.

void UWindowsViewport::ReadInput(float DeltaSeconds)
{
    // Runs before the foreground test below, so a queued command is carried out even when another
    // window is in front.
    RunQueuedCommand();
    if (DeltaSeconds > 0.0f && Actor)
    {
        // The flag is cleared before the event, so it gives one release; with DeltaSeconds of 0 or
        // no actor it stays set for a later read.
        if (WheelUpPressed)
        {
            WheelUpPressed = 0;
            if (Client && Client->Engine)
                Client->Engine->InputEvent(this, 0, ViewportKey::WheelUp, IST_Release, 0.0f);
        }
        if (WheelDownPressed)
        {
            WheelDownPressed = 0;
            if (Client && Client->Engine)
                Client->Engine->InputEvent(this, 0, ViewportKey::WheelDown, IST_Release, 0.0f);
        }
    }
    if (!GetWindow() || GetForegroundWindow() != GetWindow())
        return;
    UViewportBase::ReadInput(DeltaSeconds);
}

void UWindowsViewport::ReadInputDevices(float DeltaSeconds)
{
    PollDevices(0, DeltaSeconds);
}

// Refuses the frame without touching the base class when there is no live window, no size or no
// render device. InsideChange above 0 refuses it too, because a size or mode switch is then under
// way.
int32_t UWindowsViewport::Lock(int32_t InHitTesting, void* HitData)
{
    if (!IsWindow(GetWindow()) || InsideChange > 0 || !SizeX || !SizeY || !RenderDevice)
        return 0;
    return UViewportBase::Lock(InHitTesting, HitData);
}

void UWindowsViewport::Unlock()
{
    UViewportBase::Unlock();
    FrameDone = 1;
}

// Scales a reading around the centre 32768: 0 gives -1, 32768 gives 0 and 65535 gives just under
// 1. No joystick or a failed read counts as centred, 0.
float UWindowsViewport::JoystickAxisX()
{
    dinput::DIJOYSTATE2 State;
    dinput::FJoystickDevice* Joystick = GetViewportJoystickDevice();
    return Joystick && dinput::Succeeded(Joystick->GetDeviceState(State)) ? (State.lX - 32768) / 32768.0f : 0.0f;
}

// Same scale with the sign turned, so a reading of 0 gives 1 and 65535 gives just above -1;
// JoystickAxisRz does the same.
float UWindowsViewport::JoystickAxisY()
{
    dinput::DIJOYSTATE2 State;
    dinput::FJoystickDevice* Joystick = GetViewportJoystickDevice();
    return Joystick && dinput::Succeeded(Joystick->GetDeviceState(State)) ? -(State.lY - 32768) / 32768.0f : 0.0f;
}

float UWindowsViewport::JoystickAxisZ()
{
    dinput::DIJOYSTATE2 State;
    dinput::FJoystickDevice* Joystick = GetViewportJoystickDevice();
    return Joystick && dinput::Succeeded(Joystick->GetDeviceState(State)) ? (State.lZ - 32768) / 32768.0f : 0.0f;
}

float UWindowsViewport::JoystickAxisRz()
{
    dinput::DIJOYSTATE2 State;
    dinput::FJoystickDevice* Joystick = GetViewportJoystickDevice();
    return Joystick && dinput::Succeeded(Joystick->GetDeviceState(State)) ? -(State.lRz - 32768) / 32768.0f : 0.0f;
}

void UWindowsViewport::GetKeyNameText(int32_t Key, FString& Out)
{
    char16_t Name[64];
    // A key without a scan code and a key the system has no name for both give UNKNOWN.
    // GetKeyNameTextW expects the scan code from bit 16 up, so 0x1E is passed as 0x1E0000.
    const uint32_t Scan = MapVirtualKeyToScanCode(uint32_t(Key));
    if (Scan && GetKeyNameTextW(LPARAM(Scan << 16), Name, 64) > 0)
        Out = Name;
    else
        Out = u"UNKNOWN";
}

// ---------------------------------------------------------------------------
// The window and its modes.

void UWindowsViewport::OpenWindow(int32_t X, int32_t Y, int32_t Width, int32_t Height)
{
    OpenWindowEx(nullptr, false, Width, Height, X, Y);
}

void UWindowsViewport::OpenWindowEx(HWND Parent, bool Temporary, int32_t Width, int32_t Height, int32_t X, int32_t Y)
{
    // Odd widths go up to the next even one, 801 to 802. The -1 that asks for the stored width has
    // to be left out: -1 & 1 is 1, so it would become 0 and the stored width would no longer be
    // taken.
    if (Width != -1)
        Width += Width & 1;
    if (!Parent)
    {
        int32_t ParentValue = 0;
        if (ReadParamInt(u"HWND=", GetCommandLineText(), ParentValue) && ParentValue)
            Parent = reinterpret_cast<HWND>(intptr_t(ParentValue));
    }
    ParentWindow = Parent;
    if (Temporary)
    {
        // A temporary viewport gets no window and no device here, only a zeroed memory screen
        // sized for 2 bytes per pixel: 640 x 480 asks for 614400. Negative sizes count as 0 in the
        // product.
        BlitFlags = BLIT_Temporary;
        ColorBytes = 2;
        SizeX = Width;
        SizeY = Height;
        TemporaryScreen.Empty();
        TemporaryScreen.AddZeroed(std::max(Width, 0) * std::max(Height, 0) * 2);
        return;
    }
    BlitFlags = 0;
    if (Width == -1)
        Width = Client ? Client->WindowedViewportX : 640;
    if (Height == -1)
        Height = Client ? Client->WindowedViewportY : 480;
    const uint32_t Style = Parent ? (WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS) : (WS_VISIBLE | WS_CAPTION);
    // Width and Height mean the drawing area, so the frame of the style is added around it.
    // AdjustWindowRect can move left and top below 0, which is why the outer size is taken from
    // differences.
    RECT Outer{0, 0, Width, Height};
    AdjustWindowRect(Outer, Style, false);
    const int32_t OuterWidth = Outer.right - Outer.left, OuterHeight = Outer.bottom - Outer.top;
    if (GetWindow())
        SetWindowPos(GetWindow(), nullptr, X == -1 ? 0 : X, Y == -1 ? 0 : Y, OuterWidth, OuterHeight,
                     SWP_NOACTIVATE | SWP_NOZORDER | (X == -1 ? SWP_NOMOVE : 0));
    else if (Window)
    {
        Window->CreateHandle(WS_EX_APPWINDOW, u"", Style, X == -1 ? CW_USEDEFAULT : X, Y == -1 ? CW_USEDEFAULT : Y,
                             OuterWidth, OuterHeight, Parent, 0);
        // With a display the window is shown there, and the render device
        // presents its back buffer into it; without one nothing changes.
        if (GetWindow() && !Parent)
            AttachDisplayWindow(GetWindow());
    }
    if (GetWindow())
        ShowWindow(GetWindow(), SW_SHOWNOACTIVATE);
    SizeX = Width;
    SizeY = Height;

    // A device already present is kept. Otherwise the choice goes in order: the editor's device
    // for the viewport of that name, then the engine's shared one, then the one from D3DDrv. Each
    // step runs only if the one before left RenderDevice null.
    if (!RenderDevice)
    {
        if (GetFName() == FName(u"VisibiltyViewport"))
            OpenRenderDevice(u"Editor", u"VisibilityRenderDevice", Width, Height);
        UEngine* Engine = EngineOf(*this);
        if (!RenderDevice && Engine && Engine->RenderDevice)
        {
            // The engine's shared device draws this viewport.
            RenderDevice = Engine->RenderDevice;
            RenderDevice->SetDeviceMode(this, Width, Height, 0, 0, 1);
        }
        if (!RenderDevice)
            OpenRenderDevice(u"D3DDrv", u"D3DRenderDevice", Width, Height);
    }
    if (dinput::FMouseDevice* Mouse = GetViewportMouseDevice())
    {
        // DirectInput takes a new cooperative level only while the device is not acquired, hence
        // release, set, acquire. The level is tied to this window, so it is set again whenever a
        // window opens.
        Mouse->Unacquire();
        Mouse->SetCooperativeLevel(uintptr_t(GetWindow()), dinput::DISCL_NONEXCLUSIVE | dinput::DISCL_FOREGROUND);
        Mouse->Acquire();
    }
    if (dinput::FJoystickDevice* Joystick = GetViewportJoystickDevice())
    {
        Joystick->Unacquire();
        Joystick->SetCooperativeLevel(uintptr_t(GetWindow()), dinput::DISCL_EXCLUSIVE | dinput::DISCL_FOREGROUND);
        Joystick->Acquire();
        if (HasForceEffect)
            Joystick->StartEffect();
    }
    UpdateWindowTitle();
    HasImeContext = GetWindow() ? 1 : 0;
}

bool UWindowsViewport::OpenRenderDevice(const char16_t* Package, const char16_t* ClassName, int32_t Width,
                                        int32_t Height)
{
    // The viewport's own device goes; the engine's shared one stays.
    UEngine* Engine = EngineOf(*this);
    if (RenderDevice && (!Engine || RenderDevice != Engine->RenderDevice))
    {
        RenderDevice->ShutdownDevice(this);
        delete RenderDevice;
    }
    RenderDevice = nullptr;
    if (GetWindow() && GetForegroundWindow() != GetWindow())
        SetForegroundWindow(GetWindow());
    FullscreenOnly = 1;
    if (Width == -1)
        Width = Client ? Client->FullscreenViewportX : 640;
    if (Height == -1)
        Height = Client ? Client->FullscreenViewportY : 480;
    UClass* Class = LoadEngineServiceClass(URenderDevice::StaticClass(), Package, ClassName);
    if (!Class)
        return false;
    URenderDevice* Device = nullptr;
    // Asking for the class the engine already runs gives back the engine's device instead of a
    // second one of that class.
    const bool Shared = Engine && Engine->RenderDevice && Engine->RenderDevice->GetClass() == Class;
    if (Shared)
        Device = Engine->RenderDevice;
    else
        Device = static_cast<URenderDevice*>(UObject::MakeObject(Class, this, FName(), 0));
    if (!Device)
        return false;
    RenderDevice = Device;
    Device->SetDeviceMode(this, Width, Height, 1, 0, 1);
    // Detail is 2 when the device has super-high detail, else 1 for high, else 0. It is passed on
    // only while the main loop runs and the actor is in a level.
    if (Actor && Actor->OwningLevel && IsMainLoopRunning())
        Actor->OwningLevel->SetDetailMode(Device->SuperHighDetailActors ? 2 : Device->HighDetailActors ? 1 : 0);
    SizeX = Width;
    SizeY = Height;
    BlitFlags |= BLIT_Fullscreen;
    // The system can refuse the SetForegroundWindow above. The viewport then frees the mouse and
    // is minimised instead of covering the window in front.
    if (GetWindow() && GetForegroundWindow() != GetWindow())
    {
        SetMouseCapture(0, 0, 0);
        ShowWindow(GetWindow(), SW_MINIMIZE);
    }
    return true;
}

// Moves the viewport to the given mode and size in a fixed order: the steps for leaving or
// entering full screen, then the flags and sizes, then the window or the mouse capture of the new
// mode. A Width or Height of -1 takes the size the client stored for the new mode.
void UWindowsViewport::ApplyViewportSize(uint32_t Flags, int32_t Width, int32_t Height, bool Save)
{
    UEngine* Engine = EngineOf(*this);
    UAudioSubsystem* Audio = Engine ? Engine->Audio : nullptr;
    UViewport* AudioViewport = Audio ? Audio->GetViewport() : nullptr;
    // On the way out of full screen the saved rectangle is used; on the way in the present
    // window's is taken and stored, so the window returns to where it was.
    RECT Rect = SavedWindowRect;
    if (GetWindow() && !(BlitFlags & BLIT_Fullscreen) && !(Flags & BLIT_KeepPosition))
        GetWindowRect(GetWindow(), Rect);
    const bool WasFullscreen = (BlitFlags & BLIT_Fullscreen) != 0;
    const bool NewFullscreen = (Flags & BLIT_Fullscreen) != 0;
    if (Width == -1)
        Width = Client ? (NewFullscreen ? Client->FullscreenViewportX : Client->WindowedViewportX) : 640;
    if (Height == -1)
        Height = Client ? (NewFullscreen ? Client->FullscreenViewportY : Client->WindowedViewportY) : 480;
    UWindowsClient* WindowsClient = GetWindowsClient();
    if (WasFullscreen && !NewFullscreen)
    {
        if (GetWindow())
            SetFocus(GetWindow());
        SetFocusFlag(0);
        // Takes back the four hot keys registered at full-screen entry below. The loop relies on
        // their enum order and stops before HOTKEY_AltF4, which is not registered there.
        if (WindowsClient && GetWindow())
            for (int32_t I = HOTKEY_AltEsc; I <= HOTKEY_CtrlTab; ++I)
                UnregisterHotKey(GetWindow(), WindowsClient->HotKeyAtoms[I]);
    }
    else if (!WasFullscreen && NewFullscreen)
    {
        SavedWindowRect = Rect;
        if (WindowsClient && WindowsClient->ConfigWindow)
        {
            // Cleared before the delete: the window's destruction can reach ConfigWindowDestroyed,
            // which would otherwise ask for a toggle in the middle of this switch.
            WindowsClient->ReturnToFullscreen = 0;
            delete WindowsClient->ConfigWindow;
            WindowsClient->ConfigWindow = nullptr;
        }
        // The mask clears the bits 0x00C40000, the caption and the sizing frame. StyleChanged
        // records this so that the way back adds the caption again.
        if (GetWindow())
            SetWindowLongPtrW(GetWindow(), GWL_STYLE, GetWindowLongPtrW(GetWindow(), GWL_STYLE) & 0xFF3BFFFF);
        StyleChanged = 1;
    }
    if (!(Flags & BLIT_Temporary))
        TemporaryScreen.Empty();
    Width += Width & 1;
    // BLIT_KeepPosition is an order for this call only and is not stored. The flags must be set
    // before SetMouseCapture below, which chooses its clip rectangle by BLIT_Fullscreen.
    BlitFlags = Flags & ~BLIT_KeepPosition;
    SizeX = Width;
    SizeY = Height;
    if (!NewFullscreen)
    {
        if (WasFullscreen)
            SetMouseCapture(MouseCaptured, 0, 0);
        if (!(Flags & (BLIT_Temporary | BLIT_KeepPosition)) && GetWindow())
        {
            uint32_t Style = uint32_t(GetWindowLongPtrW(GetWindow(), GWL_STYLE));
            if (StyleChanged)
            {
                Style |= WS_CAPTION;
                SetWindowLongPtrW(GetWindow(), GWL_STYLE, Style);
                StyleChanged = 0;
            }
            RECT Outer{0, 0, Width, Height};
            AdjustWindowRect(Outer, Style, false);
            // SetWindowPos sends its messages before it returns. The raised count makes Lock and
            // UpdateWindowTitle refuse calls that come from their handlers.
            ++InsideChange;
            SetWindowPos(GetWindow(), nullptr, Rect.left, Rect.top, Outer.right - Outer.left, Outer.bottom - Outer.top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
            --InsideChange;
            SetFocusFlag(0);
        }
    }
    else
    {
        SetFocusFlag(1);
        SetMouseCapture(1, 1, 0);
        if (WindowsClient && GetWindow())
        {
            RegisterHotKey(GetWindow(), WindowsClient->HotKeyAtoms[HOTKEY_AltEsc], MOD_ALT, VK_ESCAPE);
            RegisterHotKey(GetWindow(), WindowsClient->HotKeyAtoms[HOTKEY_AltTab], MOD_ALT, VK_TAB);
            RegisterHotKey(GetWindow(), WindowsClient->HotKeyAtoms[HOTKEY_CtrlEsc], MOD_CONTROL, VK_ESCAPE);
            RegisterHotKey(GetWindow(), WindowsClient->HotKeyAtoms[HOTKEY_CtrlTab], MOD_CONTROL, VK_TAB);
        }
    }
    if (WasFullscreen != NewFullscreen && GetWindow())
        SetDisplayWindowFullscreen(GetWindow(), NewFullscreen);
    if (Audio && Audio->GetViewport() != AudioViewport)
        Audio->SetViewport(AudioViewport);
    UpdateWindowTitle();
    // Each mode stores its own pair of sizes, and a size with a zero in it is not written to the
    // configuration.
    if (RenderDevice && Save && Client && Width && Height)
    {
        if (NewFullscreen)
        {
            Client->FullscreenViewportX = Width;
            Client->FullscreenViewportY = Height;
        }
        else
        {
            Client->WindowedViewportX = Width;
            Client->WindowedViewportY = Height;
        }
        Client->SaveConfigProperties(PropConfig);
    }
}

void UWindowsViewport::EndFullscreen()
{
    if (!EngineReady(*this) || !(BlitFlags & BLIT_Fullscreen) || FullscreenOnly || !RenderDevice)
        return;
    // With either flag the device carries out the resize through SetDeviceMode; otherwise the
    // viewport resizes itself without saving. Flags of 0 mean windowed, so the saved window
    // rectangle comes back. Without a client the present size is kept.
    if (BlitFlags & (BLIT_DeviceResizesA | BLIT_DeviceResizesB))
        RenderDevice->SetDeviceMode(this, Client ? Client->WindowedViewportX : SizeX,
                                    Client ? Client->WindowedViewportY : SizeY, 0, 0, 1);
    else
        ApplyViewportSize(0, Client ? Client->WindowedViewportX : SizeX, Client ? Client->WindowedViewportY : SizeY,
                          false);
    UpdateWindowTitle();
}

void UWindowsViewport::ToggleFullscreen()
{
    if (!EngineReady(*this) || GToggling)
        return;
    // One flag serves all viewports and stays up through NotifyViewChanged, so a toggle asked for
    // by the hook returns at once.
    GToggling = true;
    if (BlitFlags & BLIT_Fullscreen)
    {
        EndFullscreen();
        SetMouseCapture(MouseCaptured, 0, 0);
    }
    else
    {
        OpenRenderDevice(u"D3DDrv", u"D3DRenderDevice", -1, -1);
    }
    NotifyViewChanged(this);
    GToggling = false;
}

void UWindowsViewport::UpdateWindowTitle()
{
    if (InsideChange > 0 || !GetWindow() || (BlitFlags & (BLIT_Fullscreen | BLIT_Temporary)) || !Actor)
        return;
    SetWindowTextW(GetWindow(), u"Marrowgate X");
    // SendMessageW waits until the parent has handled its message, while PostMessageW only queues
    // the second one.
    if (HWND Parent = GetParent(GetWindow()))
    {
        SendMessageW(Parent, WM_CHAR, 0, 0);
        PostMessageW(Parent, WM_COMMAND, 32772, 0);
    }
}

void UWindowsViewport::UpdateCursor()
{
    // A running slow task wins, then come the modes that use the cross, then the table of cursor
    // resources; a mode in neither list, such as 3, gets the arrow. Without a GetCursorMode hook
    // the mode is 0, which shows the cross.
    static constexpr int32_t CrossModes[] = {0, 1, 21, 22, 29, 32, 50};
    if (SlowTaskRunning())
    {
        SetCursor(Cursors[6]);
        return;
    }
    const int32_t Mode = GViewportShellHooks.GetCursorMode ? GViewportShellHooks.GetCursorMode(this) : 0;
    for (int32_t Cross : CrossModes)
        if (Mode == Cross)
        {
            SetCursor(LoadCursorW(IDC_CROSS));
            return;
        }
    struct FModeCursor
    {
        int32_t Mode;
        int32_t Resource;
    };
    static constexpr FModeCursor AppCursors[] = {{2, 101},  {5, 104},  {8, 105},  {11, 113}, {13, 115}, {14, 114},
                                                 {18, 123}, {24, 125}, {25, 124}, {26, 126}, {27, 122}, {30, 128},
                                                 {31, 130}, {33, 138}, {35, 139}, {36, 124}, {37, 152}};
    for (const FModeCursor& Entry : AppCursors)
        if (Entry.Mode == Mode)
        {
            SetCursor(LoadCursorW(uintptr_t(Entry.Resource)));
            return;
        }
    SetCursor(Cursors[0]);
}

// Capture takes the mouse, Clip confines the cursor to the window even without a capture, and
// FocusOnly drops the request unless this window has the keyboard focus.
void UWindowsViewport::SetMouseCapture(int32_t Capture, int32_t Clip, int32_t FocusOnly)
{
    const HWND Handle = GetWindow();
    if (FocusOnly && (!Handle || GetFocus() != Handle))
        return;
    RECT ClipRect;
    if (Handle)
    {
        if (BlitFlags & BLIT_Fullscreen)
            GetWindowRect(Handle, ClipRect);
        else
        {
            // ClipCursor takes screen coordinates, but the client rectangle starts at 0,0 of the
            // window, so both corners are converted.
            GetClientRect(Handle, ClipRect);
            POINT TopLeft{ClipRect.left, ClipRect.top}, BottomRight{ClipRect.right, ClipRect.bottom};
            ClientToScreen(Handle, TopLeft);
            ClientToScreen(Handle, BottomRight);
            ClipRect = {TopLeft.x, TopLeft.y, BottomRight.x, BottomRight.y};
        }
    }
    const bool KeepsCursor = GViewportShellHooks.KeepsCursor && GViewportShellHooks.KeepsCursor(this);
    if (!Capture)
    {
        // The clip goes before the capture, so the cursor is free when the capture ends.
        if (!Clip)
            ClipCursor(nullptr);
        if (!(BlitFlags & BLIT_Fullscreen))
            ReleaseCapture();
        // Runs once for each saved position: x goes back to -1, so a second release neither moves
        // the cursor nor touches the show counter.
        if (SavedCursor.x != -1)
        {
            if (!KeepsCursor)
                SetCursorPos(SavedCursor.x, SavedCursor.y);
            SavedCursor.x = -1;
            ShowCursorUntil(true);
        }
    }
    else if (!MouseCaptured || GetCapture() != Handle)
    {
        if (Handle && GetForegroundWindow() != Handle)
            SetForegroundWindow(Handle);
        // Not reached while this window already holds the capture, so the saved position stays the
        // one from before the capture and not the centre the cursor is moved to. MouseX and MouseY
        // start from that position too.
        GetCursorPos(SavedCursor);
        MouseX = float(SavedCursor.x);
        MouseY = float(SavedCursor.y);
        // For a rectangle from 100,50 to 740,530 the centre is 420,290.
        if (!KeepsCursor)
            SetCursorPos((ClipRect.left + ClipRect.right) / 2, (ClipRect.top + ClipRect.bottom) / 2);
        if (Handle)
            SetCapture(Handle);
        ShowCursorUntil(ShowCursorFlag != 0);
    }
    if (Capture || Clip)
        ClipCursor(&ClipRect);
    MouseCaptured = Capture ? 1 : 0;
}

int32_t UWindowsViewport::BlockSystemKeys(bool Allow)
{
    extern HHOOK GViewportKeyboardHook;
    extern LRESULT ViewportKeyboardHook(int32_t Code, WPARAM WParam, LPARAM LParam);
    if (Allow)
    {
        // One keyboard hook serves the process: blocking twice installs one, and allowing without
        // a hook does nothing.
        if (GViewportKeyboardHook)
        {
            UnhookWindowsHookEx(GViewportKeyboardHook);
            GViewportKeyboardHook = 0;
        }
    }
    else if (!GViewportKeyboardHook)
        GViewportKeyboardHook = SetWindowsHookExW(WH_KEYBOARD_LL, &ViewportKeyboardHook, 0, 0);
    // The result is 0 while the hook is in place and 1 otherwise, which includes a hook that could
    // not be installed.
    return GViewportKeyboardHook ? 0 : 1;
}

void UWindowsViewport::QueueCommand(const char16_t* Command, FLogOutput& Output)
{
    // One command is held at a time, and a later one replaces it. Output is kept by address, so it
    // must live until RunQueuedCommand has used it or TearDown has dropped it.
    QueuedOutput = &Output;
    QueuedCommand = Command ? Command : u"";
}

void UWindowsViewport::RunQueuedCommand()
{
    if (!QueuedOutput || !EngineReady(*this))
        return;
    // Copied and cleared before Exec, so a command that queues another one does not lose it and
    // the same command does not run twice.
    FLogOutput* Output = QueuedOutput;
    const FString Command = QueuedCommand;
    QueuedOutput = nullptr;
    QueuedCommand = FString();
    Exec(*Command, *Output);
}

// ---------------------------------------------------------------------------
// Commands.

namespace
{

// Serves SETRES with Keep true and TEMPSETRES with Keep false. An incomplete size or a missing
// device changes nothing but still returns 1, so the command counts as handled and is not passed
// on.
int32_t ChangeResolution(UWindowsViewport& Viewport, const char16_t* Arguments, bool Keep)
{
    const FResolutionRequest Request = ParseResolution(Arguments);
    bool Fullscreen = Viewport.IsFullscreen() || Viewport.FullscreenOnly;
    if (Request.Mode == u'W')
        Fullscreen = false;
    else if (Request.Mode == u'F')
        Fullscreen = true;
    // Overrides even an explicit W, because the viewport may not go windowed while FullscreenOnly
    // is set.
    if (Viewport.FullscreenOnly)
        Fullscreen = true;
    if (!Request.Width || !Request.Height || !Viewport.RenderDevice)
        return 1;
    UClient* Client = Viewport.Client;
    // TEMPSETRES leaves the stored sizes of the present mode as they were.
    int32_t KeptX = 0, KeptY = 0;
    const bool WasFullscreen = Viewport.IsFullscreen() != 0;
    if (!Keep && Client)
    {
        KeptX = WasFullscreen ? Client->FullscreenViewportX : Client->WindowedViewportX;
        KeptY = WasFullscreen ? Client->FullscreenViewportY : Client->WindowedViewportY;
    }
    // 16 bits give 2 bytes, 24 and 32 both give 4, and other depths, a missing one included, give
    // 0. GETCURRENTCOLORDEPTH reports that 0 as 16.
    Viewport.ColorBytes = Request.Depth == 16 ? 2 : (Request.Depth == 24 || Request.Depth == 32) ? 4 : 0;
    ++Viewport.InsideChange;
    Viewport.RenderDevice->SetDeviceMode(&Viewport, Request.Width, Request.Height, Fullscreen ? 1 : 0,
                                         Viewport.ColorBytes, Keep ? 1 : 0);
    --Viewport.InsideChange;
    Viewport.SizeX = Request.Width;
    Viewport.SizeY = Request.Height;
    if (Fullscreen)
        Viewport.BlitFlags |= BLIT_Fullscreen;
    else
        Viewport.BlitFlags &= ~uint32_t(BLIT_Fullscreen);
    if (Keep)
    {
        if (Client)
        {
            (Fullscreen ? Client->FullscreenViewportX : Client->WindowedViewportX) = Request.Width;
            (Fullscreen ? Client->FullscreenViewportY : Client->WindowedViewportY) = Request.Height;
            Client->SaveConfigProperties(PropConfig);
        }
        NotifyViewChanged(&Viewport);
    }
    else if (Client)
    {
        (WasFullscreen ? Client->FullscreenViewportX : Client->WindowedViewportX) = KeptX;
        (WasFullscreen ? Client->FullscreenViewportY : Client->WindowedViewportY) = KeptY;
        Client->SaveConfigProperties(PropConfig);
    }
    return 1;
}

// Exec returns the handler's result as its own, so a handler returns 1 to mark the command as
// taken.
struct FWindowsViewportCommand
{
    const char16_t* Word;
    int32_t (*Handler)(UWindowsViewport& Viewport, const char16_t* Arguments, FLogOutput& Output);
};

const FWindowsViewportCommand WindowsViewportCommands[] = {
    {u"ENDFULLSCREEN",
     [](UWindowsViewport& V, const char16_t*, FLogOutput&)
     {
         if (V.IsFullscreen())
             V.EndFullscreen();
         return 1;
     }},
    {u"TOGGLEFULLSCREEN",
     [](UWindowsViewport& V, const char16_t*, FLogOutput&)
     {
         V.ToggleFullscreen();
         return 1;
     }},
    {u"GETCURRENTRES",
     [](UWindowsViewport& V, const char16_t*, FLogOutput& Output)
     {
         FLogOutput::WriteFormatted(&Output, u"%ix%i", V.SizeX, V.SizeY);
         return 1;
     }},
    {u"GETCURRENTCOLORDEPTH",
     [](UWindowsViewport& V, const char16_t*, FLogOutput& Output)
     {
         FLogOutput::WriteFormatted(&Output, u"%i", (V.ColorBytes ? V.ColorBytes : 2) * 8);
         return 1;
     }},
    {u"GETCOLORDEPTHS",
     [](UWindowsViewport&, const char16_t*, FLogOutput& Output)
     {
         FLogOutput::WriteLine(&Output, u"32");
         return 1;
     }},
    {u"GETCURRENTRENDERDEVICE",
     [](UWindowsViewport& V, const char16_t*, FLogOutput& Output)
     {
         // Zeroed, so that without a device an empty line is written.
         char16_t Path[256] = {};
         if (V.RenderDevice)
             V.RenderDevice->GetClass()->WritePathName(nullptr, Path, 256);
         FLogOutput::WriteLine(&Output, Path);
         return 1;
     }},
    {u"SETRES", [](UWindowsViewport& V, const char16_t* A, FLogOutput&) { return ChangeResolution(V, A, true); }},
    {u"TEMPSETRES", [](UWindowsViewport& V, const char16_t* A, FLogOutput&) { return ChangeResolution(V, A, false); }},
};

} // namespace

int32_t UWindowsViewport::Exec(const char16_t* Command, FLogOutput& Output)
{
    if (!Command)
        return 0;
    // The viewport's own words come first, then command files, then the base class and last the
    // engine; the first taker ends the search.
    for (const FWindowsViewportCommand& Row : WindowsViewportCommands)
    {
        // Each row starts from the whole command, because TryConsumeCommand moves Arguments past
        // the word it takes.
        const char16_t* Arguments = Command;
        if (TryConsumeCommand(Row.Word, Arguments))
            return Row.Handler(*this, Arguments, Output);
    }
    // Command files run line by line through this viewport (with the
    // engine's nesting and budget limits).
    if (ExecCommandFileCommand(*this, Command, Output))
        return 1;
    if (UViewportBase::Exec(Command, Output))
        return 1;
    // What no viewport command takes goes to the engine's chain.
    return Client && Client->Engine ? Client->Engine->Exec(Command, Output) : 0;
}
