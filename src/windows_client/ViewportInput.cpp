// How the Windows viewport turns window messages, the buffered mouse and the
// joystick into the engine's input events, and how it reacts to activation,
// focus, sizing and system commands.

#include "core/LogOutput.h"
#include "core/PlatformServices.h"
#include "engine/render/EngineRenderWorld.h"
#include "engine/Engine.h"
#include "engine/EngineGlobals.h"
#include "engine/EngineServices.h"
#include "engine/actor/Actor.h"
#include "engine/input/Input.h"
#include "platform/win32/InputState.h"
#include "platform/win32/WindowState.h"
#include "platform/win32/WindowSystem.h"
#include "window/WindowManager.h"
#include "windows_client/WindowsClient.h"
#include "windows_client/WindowsViewport.h"

#include <algorithm>
#include <memory>

using namespace plat;
using namespace plat::dinput;

HHOOK GViewportKeyboardHook = 0;

namespace
{

std::unique_ptr<FMouseDevice> GMouse;
std::unique_ptr<FJoystickDevice> GJoystick;
// The joystick buttons and axis keys held (0 up, 1 down), by engine key.
uint8_t GButtonStates[255] = {};

// The axes of the joystick as buttons: the value and the low key of its pair.
struct FAxisButtons
{
    int32_t DIJOYSTATE2::*Axis;
    int32_t LowKey;
};
// The high key is the low key plus 1, so lX drives 164 and 165. The sliders are array elements,
// which a pointer to member cannot name, so ReadJoystick passes them by hand with 176 and 178.
constexpr FAxisButtons AxisButtonRows[] = {
    {&DIJOYSTATE2::lX, 164},  {&DIJOYSTATE2::lY, 166},  {&DIJOYSTATE2::lZ, 168},
    {&DIJOYSTATE2::lRx, 170}, {&DIJOYSTATE2::lRy, 172}, {&DIJOYSTATE2::lRz, 174},
};

void SendInput(UWindowsViewport& Viewport, int32_t Key, int32_t Action, float Delta)
{
    if (Viewport.Client && Viewport.Client->Engine)
        Viewport.Client->Engine->InputEvent(&Viewport, 0, Key, Action, Delta);
}

// Press, hold or release a held key by its new state.
void DriveHeldKey(UWindowsViewport& Viewport, int32_t Key, bool Down)
{
    // Key indexes GButtonStates and must stay below 255. Polls that read down, down, up send a
    // press, a hold and a release; up on a key not held sends nothing.
    uint8_t& State = GButtonStates[Key];
    if (Down)
    {
        SendInput(Viewport, Key, State ? IST_Hold : IST_Press, 0.0f);
        State = 1;
    }
    else if (State)
    {
        SendInput(Viewport, Key, IST_Release, 0.0f);
        State = 0;
    }
}

void DriveAxisButtons(UWindowsViewport& Viewport, int32_t Value, int32_t LowKey)
{
    const int32_t HighKey = LowKey + 1;
    // Releases come before presses, so an axis thrown from one end to the other in a single poll
    // lets go of the old key first: with the low key held, 65000 releases it and then presses the
    // high key. From 1001 to 64534 neither key is down.
    if (Value < 64535 && GButtonStates[HighKey])
        DriveHeldKey(Viewport, HighKey, false);
    if (Value > 1000 && GButtonStates[LowKey])
        DriveHeldKey(Viewport, LowKey, false);
    if (Value > 64534)
        DriveHeldKey(Viewport, HighKey, true);
    if (Value <= 1000)
        DriveHeldKey(Viewport, LowKey, true);
}

int32_t HatKey(uint32_t Pov)
{
    // A centred hat is recognised by its low 16 bits, because some drivers report 0xFFFF and
    // others 0xFFFFFFFF.
    if ((Pov & 0xFFFF) == 0xFFFF)
        return 0;
    // Angles are hundredths of a degree clockwise from straight up, cut into quarters centred on
    // the four directions: 9000 gives 213, and 31500 or more wraps round to 212.
    if (Pov <= 4499)
        return 212;
    if (Pov <= 13499)
        return 213;
    if (Pov <= 22499)
        return 214;
    if (Pov < 31500)
        return 215;
    return 212;
}

void ReadJoystick(UWindowsViewport& Viewport, float Delta)
{
    UWindowsClient* Client = Viewport.GetWindowsClient();
    if (!GJoystick || !Client || !Client->UseJoystick)
        return;
    DIJOYSTATE2 State;
    // A failed read gives up this poll's input and tries to take the device back. An unplugged
    // stick is dropped until CreateViewportInputDevices runs again; otherwise the force effect is
    // started anew, since losing the device stops it.
    if (!Succeeded(GJoystick->Poll()) || !Succeeded(GJoystick->GetDeviceState(State)))
    {
        if (GJoystick->Acquire() == DIERR_UNPLUGGED || GJoystick->Poll() == DIERR_UNPLUGGED)
            GJoystick.reset();
        else if (Viewport.HasForceEffect)
            GJoystick->StartEffect();
        return;
    }
    for (int32_t Button = 0; Button < 16; ++Button)
        DriveHeldKey(Viewport, 200 + Button, (State.rgbButtons[Button] & 0x80) != 0);
    for (const FAxisButtons& Row : AxisButtonRows)
        DriveAxisButtons(Viewport, State.*(Row.Axis), Row.LowKey);
    DriveAxisButtons(Viewport, State.rglSlider[0], 176);
    DriveAxisButtons(Viewport, State.rglSlider[1], 178);

    const int32_t Hat = HatKey(State.rgdwPOV[0]);
    // The hat sends on a change only, without hold events. Turning from 212 to 213 releases 212
    // before 213 is pressed, and JoystickHatKey remembers the key to release next.
    if (Hat != Viewport.JoystickHatKey)
    {
        if (Viewport.JoystickHatKey)
            SendInput(Viewport, Viewport.JoystickHatKey, IST_Release, 0.0f);
        if (Hat)
            SendInput(Viewport, Hat, IST_Press, 0.0f);
        Viewport.JoystickHatKey = Hat;
    }

    if (UInput* Input = Viewport.Input)
    {
        const std::pair<int32_t, int32_t> Axes[] = {
            {240, State.lX},  {241, State.lY},  {242, State.lZ},           {243, State.lRx},
            {232, State.lRy}, {233, State.lRz}, {234, State.rglSlider[0]}, {235, State.rglSlider[1]},
        };
        // The raw range is centred on 32768: 0 becomes -1, 32768 becomes 0 and 49152 becomes 0.5.
        // These values go straight to Input and bypass the engine's InputEvent.
        for (const auto& [Key, Value] : Axes)
            Input->FeedAxis(Key, std::clamp((Value - 32768) / 32768.0f, -1.0f, 1.0f), Delta);
    }
    Viewport.UpdateForces();
}

void ReadMouse(UWindowsViewport& Viewport, bool Reset, bool (&Handled)[256])
{
    if (!GMouse)
        return;
    if (Reset)
        GMouse->Flush();
    // Button keys follow the Windows virtual key codes; 3 is VK_CANCEL, not a mouse button, and is
    // left out.
    static constexpr int32_t ButtonKeys[5] = {1, 2, 4, 5, 6};
    for (;;)
    {
        DIDEVICEOBJECTDATA Event;
        const HRESULT Result = GMouse->GetDeviceData(Event);
        // A lost mouse is acquired again for the next poll; leaving the loop here avoids spinning
        // on a device that stays lost.
        if (!Succeeded(Result))
        {
            GMouse->Acquire();
            break;
        }
        if (Result == DI_NOEVENT)
            break;
        const int32_t Value = int32_t(Event.dwData);
        switch (Event.dwOfs)
        {
        case DIMOFS_X: SendInput(Viewport, ViewportKey::MouseX, IST_Axis, float(Value)); break;
        // The device counts downward movement as positive, so the sign is turned to make upward
        // positive.
        case DIMOFS_Y: SendInput(Viewport, ViewportKey::MouseY, IST_Axis, float(-Value)); break;
        case DIMOFS_Z:
            SendInput(Viewport, ViewportKey::MouseWheel, IST_Axis, float(Value));
            if (Viewport.Actor && Value < 0)
            {
                SendInput(Viewport, ViewportKey::WheelDown, IST_Press, 0.0f);
                Viewport.WheelDownPressed = 1;
            }
            else if (Viewport.Actor && Value > 0)
            {
                SendInput(Viewport, ViewportKey::WheelUp, IST_Press, 0.0f);
                Viewport.WheelUpPressed = 1;
            }
            break;
        default:
            if (Event.dwOfs >= DIMOFS_BUTTON0 && Event.dwOfs <= DIMOFS_BUTTON4)
                SendInput(Viewport, ButtonKeys[Event.dwOfs - DIMOFS_BUTTON0],
                          (Event.dwData & 0x80) ? IST_Press : IST_Release, 0.0f);
            break;
        }
    }
    // Marks these keys as dealt with, so the key scan in PollDevices does not send them again or
    // release a wheel key, which GetKeyState does not report as down. Without a mouse device the
    // function has returned earlier and the scan covers the buttons.
    for (int32_t Key : ButtonKeys)
        Handled[Key] = true;
    Handled[ViewportKey::WheelUp] = Handled[ViewportKey::WheelDown] = true;
}

bool EngineTakesCharacter(UWindowsViewport& Viewport, int32_t Key, int32_t Character)
{
    return Viewport.Client && Viewport.Client->Engine &&
           Viewport.Client->Engine->KeyEvent(&Viewport, Key, Character) != 0;
}

} // namespace

LRESULT ViewportKeyboardHook(int32_t Code, WPARAM WParam, LPARAM LParam)
{
    if (Code == HC_ACTION && LParam)
    {
        const auto& Event = *reinterpret_cast<const KBDLLHOOKSTRUCT*>(LParam);
        const bool Alt = (Event.flags & LLKHF_ALTDOWN) != 0;
        const bool Control = (GetAsyncKeyState(int32_t(VK_CONTROL)) & 0x8000) != 0;
        // Returning 1 swallows the event, presses and releases alike, before Windows can switch
        // tasks or open the Start menu.
        if ((Event.vkCode == VK_TAB && Alt) || (Event.vkCode == VK_ESCAPE && (Control || Alt)) ||
            Event.vkCode == VK_LWIN || Event.vkCode == VK_RWIN)
            return 1;
    }
    return CallNextHookEx(GViewportKeyboardHook, Code, WParam, LParam);
}

bool SlowTaskRunning()
{
    return GViewportShellHooks.SlowTaskFlag && GViewportShellHooks.SlowTaskFlag->load() != 0;
}

FMouseDevice* GetViewportMouseDevice()
{
    return GMouse.get();
}

FJoystickDevice* GetViewportJoystickDevice()
{
    // Ownership stays here: the pointer is stale once the devices are released or ReadJoystick
    // drops an unplugged stick.
    return GJoystick.get();
}

void CreateViewportInputDevices()
{
    if (!GMouse)
        GMouse.reset(CreateMouseDevice());
    if (!GJoystick)
        GJoystick.reset(CreateJoystickDevice());
}

void ReleaseViewportInputDevices()
{
    GMouse.reset();
    GJoystick.reset();
}

void ResetViewportInputState()
{
    std::fill(std::begin(GButtonStates), std::end(GButtonStates), uint8_t(0));
}

int32_t MapKeypadKey(int32_t Key, LPARAM LParam)
{
    // Bit 24 marks an extended key, such as the separate arrow block. Without it the code came
    // from the number pad with Num Lock off: VK_HOME turns into VK_NUMPAD7, while VK_HOME with the
    // bit set stays as it is.
    if (uintptr_t(LParam) & (uintptr_t(1) << 24))
        return Key;
    switch (uint32_t(Key))
    {
    case VK_PRIOR: return int32_t(VK_NUMPAD9);
    case VK_NEXT: return int32_t(VK_NUMPAD3);
    case VK_END: return int32_t(VK_NUMPAD1);
    case VK_HOME: return int32_t(VK_NUMPAD7);
    case VK_LEFT: return int32_t(VK_NUMPAD4);
    case VK_UP: return int32_t(VK_NUMPAD8);
    case VK_RIGHT: return int32_t(VK_NUMPAD6);
    case VK_DOWN: return int32_t(VK_NUMPAD2);
    case VK_INSERT: return int32_t(VK_NUMPAD0);
    case VK_DELETE: return int32_t(VK_DECIMAL);
    default: return Key;
    }
}

// ---------------------------------------------------------------------------
// The per-frame poll.

void UWindowsViewport::PollDevices(int32_t Reset, float DeltaSeconds)
{
    bool Handled[256] = {};
    if (Reset)
    {
        // Only the lock keys and the modifiers keep their state.
        uint8_t Keys[256] = {};
        // 0x80 is the down bit and 1 the lock toggle, so Caps Lock on but not pressed is kept as
        // 1. The other keys are written as up, and the scan below then releases those Input still
        // holds.
        for (uint32_t Key : {VK_NUMLOCK, VK_CAPITAL, VK_SCROLL, VK_CONTROL, VK_SHIFT, VK_MENU})
            Keys[Key] = uint8_t((GetKeyState(int32_t(Key)) & 0x8000 ? 0x80 : 0) | (GetKeyState(int32_t(Key)) & 1));
        SetKeyboardState(Keys);
    }
    ReadJoystick(*this, DeltaSeconds);
    ReadMouse(*this, Reset != 0, Handled);
    if (!Input)
        return;
    const bool Focused = GetWindow() && GetFocus() == GetWindow();
    for (int32_t Key = 0; Key < 256; ++Key)
    {
        if (Handled[Key])
            continue;
        const bool HeldByInput = Input->KeyState[std::min(Key, InputKeyCount - 1)] != 0;
        const bool Down = (GetKeyState(Key) & 0x8000) != 0;
        // Catches releases whose message went to another window. Presses normally come from
        // WM_KEYDOWN, so the scan adds them only after a reset and with the focus here.
        if (HeldByInput && !Down)
            SendInput(*this, Key, IST_Release, 0.0f);
        else if (Reset && Focused && Down)
            SendInput(*this, Key, IST_Press, 0.0f);
    }
}

void UWindowsViewport::SetForce(float Strength)
{
    // Strength 1 becomes 100, and 100 or more reaches the cap of 10000. An unchanged magnitude is
    // not sent to the device again.
    const float Magnitude = std::min(Strength * 100.0f, 10000.0f);
    if (Magnitude == LastForceMagnitude)
        return;
    LastForceMagnitude = Magnitude;
    if (GJoystick)
        GJoystick->SetEffectMagnitude(int32_t(Magnitude));
}

void UWindowsViewport::UpdateForces()
{
    if (!HasForceEffect)
    {
        ActiveForceEffects.Empty();
        return;
    }
    float Sum = 0.0f;
    const bool Wanted = GViewportShellHooks.WantsForceFeedback && GViewportShellHooks.WantsForceFeedback(this);
    if (Wanted)
    {
        const float Now = float(ActiveRenderWorld().GetLevelTime(Actor ? Actor->OwningLevel : nullptr));
        // Runs backwards because Remove shifts the later entries down. An effect started at 10
        // with duration 2 still counts at 12 and goes after that. When feedback is not wanted, the
        // list is left alone and the sum of 0 stops the force.
        for (int32_t I = ActiveForceEffects.Num() - 1; I >= 0; --I)
        {
            const FForceEffectEntry& Entry = ActiveForceEffects[I];
            if (!Entry.Effect || Entry.StartTime + Entry.Effect->Duration < Now)
                ActiveForceEffects.Remove(I);
            else
                Sum += Entry.Effect->Strength;
        }
    }
    SetForce(Sum);
}

// ---------------------------------------------------------------------------
// The window's messages.

LRESULT UWindowsViewport::ViewportMessage(UINT Message, WPARAM WParam, LPARAM LParam)
{
    const HWND Handle = Window ? Window->Handle : nullptr;
    UWindowsClient* WindowsClient = GetWindowsClient();
    const bool Listed = Client && Client->Viewports.FindItemIndex(this) != INDEX_NONE;
    // While InsideChange is set, or before the viewport is listed and has an actor, the default
    // handling of Windows applies. The created state is still recorded, as WM_DESTROY moves just
    // that state on to VWS_Closing.
    if (InsideChange > 0 || !Listed || !Actor)
    {
        if (Message == WM_CREATE)
            WindowState = VWS_Created;
        return DefWindowProcW(Handle, Message, WParam, LParam);
    }
    if (WheelMessage && Message == WheelMessage)
    {
        Message = WM_MOUSEWHEEL;
        // WM_MOUSEWHEEL carries its delta in the high word: 120 becomes 7864320.
        WParam = WParam << 16;
    }
    UEngine* Engine = Client ? Client->Engine : nullptr;
    switch (Message)
    {
    case WM_CREATE:
        WindowState = VWS_Created;
        if (WindowsClient)
            WindowsClient->MakeViewportCurrent(this);
        SetFocus(Handle);
        return 0;
    case WM_DESTROY:
        if (IsFullscreen())
            EndFullscreen();
        SetFocusFlag(0);
        // A viewport whose window went is deleted by the client's next
        // repaint pass, never from inside its own window's message.
        if (WindowState == VWS_Created)
            WindowState = VWS_Closing;
        return 0;
    case WM_SIZE:
        if (WParam == SIZE_MAXIMIZED)
            SetMouseCapture(1, 1, 0);
        else if (WParam == SIZE_MINIMIZED)
            SetMouseCapture(0, 0, 0);
        // Fullscreen sizes are not taken from this message. In a window, the device is told
        // directly when it exists and a BLIT_DeviceResizes flag is set; ApplyViewportSize does the
        // work otherwise.
        if (!IsFullscreen())
        {
            if (RenderDevice && (BlitFlags & (BLIT_DeviceResizesA | BLIT_DeviceResizesB)))
                RenderDevice->SetDeviceMode(this, LowWord(uintptr_t(LParam)), HighWord(uintptr_t(LParam)),
                                            (FullscreenOnly || WParam == SIZE_MAXIMIZED) ? 1 : 0, 0, 1);
            else
                ApplyViewportSize(BlitFlags | BLIT_KeepPosition, LowWord(uintptr_t(LParam)),
                                  HighWord(uintptr_t(LParam)), true);
        }
        return 0;
    case WM_ACTIVATE:
        if (LowWord(WParam) == WA_INACTIVE)
        {
            if (GMouse)
                GMouse->Unacquire();
            if (GJoystick)
                GJoystick->Unacquire();
            SetFocusFlag(0);
            if (WindowsClient && Handle)
            {
                // The loop relies on the hot key values running without gaps from HOTKEY_AltEsc to
                // HOTKEY_AltF4. Unregistering one that was not registered just fails.
                for (int32_t I = HOTKEY_AltEsc; I <= HOTKEY_AltF4; ++I)
                    UnregisterHotKey(Handle, WindowsClient->HotKeyAtoms[I]);
            }
            // Posted, not sent, so the capture and the input state are cleared after this message
            // has finished.
            if (Handle)
                PostMessageW(Handle, WM_KILLFOCUS, 0, 0);
        }
        else if (LowWord(WParam) == WA_ACTIVE)
        {
            if (GMouse)
                GMouse->Acquire();
            if (GJoystick)
            {
                GJoystick->Acquire();
                if (HasForceEffect)
                    GJoystick->StartEffect();
            }
            if (WindowsClient && Handle)
            {
                // Fullscreen claims the task-switching keys so that WM_HOTKEY can swallow them;
                // Alt+F4 is claimed in a window too, because WM_SYSKEYDOWN does not reach the
                // default handler that would close the window.
                if (IsFullscreen())
                {
                    RegisterHotKey(Handle, WindowsClient->HotKeyAtoms[HOTKEY_AltEsc], MOD_ALT, VK_ESCAPE);
                    RegisterHotKey(Handle, WindowsClient->HotKeyAtoms[HOTKEY_AltTab], MOD_ALT, VK_TAB);
                    RegisterHotKey(Handle, WindowsClient->HotKeyAtoms[HOTKEY_CtrlEsc], MOD_CONTROL, VK_ESCAPE);
                    RegisterHotKey(Handle, WindowsClient->HotKeyAtoms[HOTKEY_CtrlTab], MOD_CONTROL, VK_TAB);
                }
                RegisterHotKey(Handle, WindowsClient->HotKeyAtoms[HOTKEY_AltF4], MOD_ALT, VK_F4);
            }
            if (Handle && IsIconic(Handle))
                ShowWindow(Handle, SW_RESTORE);
        }
        return 0;
    case WM_SETFOCUS:
        if (Engine && Engine->Audio)
            Engine->Audio->Exec(u"RESETSOUNDS", GLogOutput ? *GLogOutput : *NullLogOutput());
        // WM_KILLFOCUS left MouseCaptured as it was, so capture resumes here. Clearing the input
        // state drops keys that were let go while another window had the focus.
        if (MouseCaptured)
            SetMouseCapture(1, 1, 0);
        if (Input)
            Input->ClearInputState();
        if (GMouse)
            GMouse->Acquire();
        if (GJoystick)
        {
            GJoystick->Acquire();
            if (HasForceEffect)
                GJoystick->StartEffect();
        }
        if (WindowsClient)
            WindowsClient->MakeViewportCurrent(this);
        UpdateCursor();
        SetFocusFlag(1);
        return 0;
    case WM_KILLFOCUS:
    {
        const bool Captured = MouseCaptured != 0;
        SetMouseCapture(0, 0, 0);
        MouseCaptured = Captured ? 1 : 0; // captured again when the focus returns
        SetFocusFlag(0);
        if (Input)
            Input->ClearInputState();
        if (Client)
            Client->CurrentViewport = nullptr;
        return 0;
    }
    case WM_PAINT:
        // Drawing is put off to a later repaint. ValidateRect is needed because Windows keeps
        // sending WM_PAINT while part of the window is marked invalid.
        if (BlitFlags & (0x1 | BLIT_DeviceResizesA | BLIT_DeviceResizesB | 0x100))
        {
            RepaintRequest = 1;
            ValidateRect(Handle, nullptr);
            return 0;
        }
        return 1;
    case WM_ERASEBKGND:
    case WM_DISPLAYCHANGE: return 0;
    case WM_CANCELMODE: SetFocusFlag(0); return 0;
    case WM_POWER:
        if (WParam == PWR_SUSPENDREQUEST)
            return -1;
        if (WParam == 0)
            return 0;
        return DefWindowProcW(Handle, Message, WParam, LParam);
    case WM_SETCURSOR:
        // Over the client area the default handler would put back the class cursor; borders still
        // get their sizing arrows from it, unless a slow task is running.
        if (LowWord(uintptr_t(LParam)) == HTCLIENT || SlowTaskRunning())
            return 0;
        return DefWindowProcW(Handle, Message, WParam, LParam);
    case WM_MOUSEACTIVATE: return MA_ACTIVATE;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    {
        if (MouseCaptured)
            SetMouseCapture(1, 1, 0);
        const int32_t Key = MapKeypadKey(int32_t(WParam), LParam);
        if (Key >= 0 && Key <= 254)
            SendInput(*this, Key, IST_Press, 0.0f);
        return 0;
    }
    case WM_KEYUP:
    case WM_SYSKEYUP:
    {
        const int32_t Key = MapKeypadKey(int32_t(WParam), LParam);
        if (Key >= 0 && Key <= 254)
            SendInput(*this, Key, IST_Release, 0.0f);
        return 0;
    }
    case WM_CHAR:
    case WM_SYSCHAR:
        // Enter (13) is not offered as a character. An untaken WM_SYSCHAR goes on to the default
        // handler for menu shortcuts, an untaken WM_CHAR is dropped.
        if (WParam != 13 && EngineTakesCharacter(*this, int32_t(WParam), int32_t(WParam)))
            return 0;
        return Message == WM_SYSCHAR ? DefWindowProcW(Handle, Message, WParam, LParam) : 0;
    case WM_IME_COMPOSITION:
        if (LParam)
        {
            // lParam: the composed result text (the layer hands it over directly).
            for (const char16_t* C = reinterpret_cast<const char16_t*>(LParam); *C; ++C)
                EngineTakesCharacter(*this, ViewportKey::ImeCharacter, *C);
            return 0;
        }
        return DefWindowProcW(Handle, Message, WParam, LParam);
    case WM_SYSCOMMAND:
    {
        // Windows uses the low four bits of the command for itself, so they are masked off before
        // comparing.
        const uint32_t Command = uint32_t(WParam) & 0xFFF0u;
        if (Command == SC_SCREENSAVE || Command == SC_MONITORPOWER)
            return 0;
        if (Command == SC_MAXIMIZE)
        {
            ToggleFullscreen();
            return 0;
        }
        if (IsFullscreen() &&
            (Command == SC_NEXTWINDOW || Command == SC_PREVWINDOW || Command == SC_TASKLIST || Command == SC_HOTKEY))
            return 0;
        return DefWindowProcW(Handle, Message, WParam, LParam);
    }
    case WM_HOTKEY:
    {
        const uint32_t Key = HighWord(uintptr_t(LParam));
        // Alt+F4 just raises the exit flag, and not while a map loads or before startup is done.
        // The other hot keys end here without effect.
        if (Key == VK_F4 && Engine && !Engine->bLoadingMap && Engine->StartupState >= StartupState_Done)
            RequestingExit = 1;
        return 0;
    }
    case WM_MOUSEMOVE:
    {
        POINT Cursor;
        GetCursorPos(Cursor);
        if (!IsFullscreen() && Handle)
            ScreenToClient(Handle, Cursor);
        // The position goes to the client's first viewport, whichever window got the message: in
        // window coordinates, or screen coordinates when fullscreen.
        if (UViewport* First = Client ? Client->GetFirstViewport() : nullptr)
        {
            First->MouseX = float(Cursor.x);
            First->MouseY = float(Cursor.y);
        }
        if (ShowCursorFlag)
            UpdateCursor();
        return 0;
    }
    case WM_LBUTTONDBLCLK:
    case WM_MOUSEWHEEL: return 0;
    case WM_ENTERSIZEMOVE:
        if (WindowsClient)
            WindowsClient->MovingOrSizing = 1;
        SetFocusFlag(0);
        UpdateWindowTitle();
        // The devices are given back while Windows runs its own move or size loop; WM_EXITSIZEMOVE
        // acquires them again.
        if (GMouse)
            GMouse->Unacquire();
        if (GJoystick)
            GJoystick->Unacquire();
        return 0;
    case WM_EXITSIZEMOVE:
        if (WindowsClient)
            WindowsClient->MovingOrSizing = 0;
        if (GMouse)
            GMouse->Acquire();
        if (GJoystick)
        {
            GJoystick->Acquire();
            if (HasForceEffect)
                GJoystick->StartEffect();
        }
        return 0;
    default: return DefWindowProcW(Handle, Message, WParam, LParam);
    }
}
