/*
 * Mirrors window records as SDL windows and turns SDL input back into window messages, key state
 * and DirectInput data. AttachDisplayWindow starts the display on demand and pairs a window with
 * its SDL window; that list is what the other functions look windows up in. Changes run both ways:
 * SyncDisplayWindow carries size, title and visibility out to SDL, and PumpDisplayEvents brings
 * events in, on the thread that started the display. The Syncing flag keeps a resize that came
 * from SDL from being sent back. Without a display nothing is attached, and the remaining calls
 * have no effect.
 */
#include "platform/win32/DisplayWindows.h"

#include "platform/dinput8/DirectInput.h"
#include "platform/win32/InputState.h"
#include "platform/win32/WindowState.h"
#include "platform/win32/WindowSystem.h"

#include <SDL.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace plat
{
namespace
{

// One pairing. The SDL window is created by AttachDisplayWindow and destroyed by
// ForgetDisplayWindow.
struct FDisplayWindow
{
    HWND Window = nullptr;
    SDL_Window* Sdl = nullptr;
};

struct FDisplay
{
    std::mutex Mutex;
    // Set by the first HasDisplay call, which makes its answer final, a failure included.
    bool Tried = false;
    bool Available = false;
    std::vector<FDisplayWindow> Windows;
    SDL_GameController* Controller = nullptr;
    bool Syncing = false; // a change that came from the display: not sent back to it
    std::thread::id Owner; // the thread that started the display pumps its events
};

FDisplay& Display()
{
    static FDisplay* const Instance = new FDisplay;
    return *Instance;
}

// Lets callers skip the mutex while nothing has been attached. It is not cleared when the last
// window is forgotten.
std::atomic<bool> GAnyWindow{false};

SDL_Window* FindSdl(HWND Window)
{
    FDisplay& D = Display();
    std::lock_guard<std::mutex> Lock(D.Mutex);
    for (const FDisplayWindow& W : D.Windows)
        if (W.Window == Window)
            return W.Sdl;
    return nullptr;
}

// Gives null for an id no longer in the list, so the handlers drop events of a window that has
// been forgotten.
HWND FindWindowOf(uint32_t SdlId)
{
    FDisplay& D = Display();
    std::lock_guard<std::mutex> Lock(D.Mutex);
    for (const FDisplayWindow& W : D.Windows)
        if (SDL_GetWindowID(W.Sdl) == SdlId)
            return W.Window;
    return nullptr;
}

// Virtual keys by scan code (the US layout's keys, as virtual keys are).
uint32_t VirtualKey(SDL_Scancode Code)
{
    // Letters are consecutive in both numberings, so an offset is enough: F lies 5 after A and
    // gives 'A' + 5 = 'F'.
    if (Code >= SDL_SCANCODE_A && Code <= SDL_SCANCODE_Z)
        return 'A' + uint32_t(Code - SDL_SCANCODE_A);
    // SDL places 0 after 9, not before 1, so 0 has its own case below; the keypad digits are split
    // the same way.
    if (Code >= SDL_SCANCODE_1 && Code <= SDL_SCANCODE_9)
        return '1' + uint32_t(Code - SDL_SCANCODE_1);
    if (Code >= SDL_SCANCODE_F1 && Code <= SDL_SCANCODE_F12)
        return 0x70 + uint32_t(Code - SDL_SCANCODE_F1);
    if (Code >= SDL_SCANCODE_KP_1 && Code <= SDL_SCANCODE_KP_9)
        return 0x61 + uint32_t(Code - SDL_SCANCODE_KP_1);
    switch (Code)
    {
    case SDL_SCANCODE_0: return '0';
    case SDL_SCANCODE_RETURN: return 0x0D;
    case SDL_SCANCODE_ESCAPE: return 0x1B;
    case SDL_SCANCODE_BACKSPACE: return 0x08;
    case SDL_SCANCODE_TAB: return 0x09;
    case SDL_SCANCODE_SPACE: return 0x20;
    case SDL_SCANCODE_MINUS: return 0xBD;
    case SDL_SCANCODE_EQUALS: return 0xBB;
    case SDL_SCANCODE_LEFTBRACKET: return 0xDB;
    case SDL_SCANCODE_RIGHTBRACKET: return 0xDD;
    case SDL_SCANCODE_BACKSLASH: return 0xDC;
    case SDL_SCANCODE_SEMICOLON: return 0xBA;
    case SDL_SCANCODE_APOSTROPHE: return 0xDE;
    case SDL_SCANCODE_GRAVE: return 0xC0;
    case SDL_SCANCODE_COMMA: return 0xBC;
    case SDL_SCANCODE_PERIOD: return 0xBE;
    case SDL_SCANCODE_SLASH: return 0xBF;
    case SDL_SCANCODE_CAPSLOCK: return 0x14;
    case SDL_SCANCODE_PRINTSCREEN: return 0x2C;
    case SDL_SCANCODE_SCROLLLOCK: return 0x91;
    case SDL_SCANCODE_PAUSE: return 0x13;
    case SDL_SCANCODE_INSERT: return 0x2D;
    case SDL_SCANCODE_HOME: return 0x24;
    case SDL_SCANCODE_PAGEUP: return 0x21;
    case SDL_SCANCODE_DELETE: return 0x2E;
    case SDL_SCANCODE_END: return 0x23;
    case SDL_SCANCODE_PAGEDOWN: return 0x22;
    case SDL_SCANCODE_RIGHT: return 0x27;
    case SDL_SCANCODE_LEFT: return 0x25;
    case SDL_SCANCODE_DOWN: return 0x28;
    case SDL_SCANCODE_UP: return 0x26;
    case SDL_SCANCODE_NUMLOCKCLEAR: return 0x90;
    case SDL_SCANCODE_KP_DIVIDE: return 0x6F;
    case SDL_SCANCODE_KP_MULTIPLY: return 0x6A;
    case SDL_SCANCODE_KP_MINUS: return 0x6D;
    case SDL_SCANCODE_KP_PLUS: return 0x6B;
    case SDL_SCANCODE_KP_ENTER: return 0x0D;
    case SDL_SCANCODE_KP_0: return 0x60;
    case SDL_SCANCODE_KP_PERIOD: return 0x6E;
    // Left and right Ctrl, Shift and Alt each share the general virtual key. For Ctrl and Alt,
    // ExtendedKey still marks the right one.
    case SDL_SCANCODE_LCTRL:
    case SDL_SCANCODE_RCTRL: return 0x11;
    case SDL_SCANCODE_LSHIFT:
    case SDL_SCANCODE_RSHIFT: return 0x10;
    case SDL_SCANCODE_LALT:
    case SDL_SCANCODE_RALT: return 0x12;
    case SDL_SCANCODE_LGUI: return 0x5B;
    case SDL_SCANCODE_RGUI: return 0x5C;
    // 0 means no virtual key; HandleKey ignores such a key.
    default: return 0;
    }
}

// Tells which keys get bit 24 in the message's lParam. Keypad Enter and Return share a virtual
// key, and the scan code is derived from that virtual key, so this bit is what tells them apart.
bool ExtendedKey(SDL_Scancode Code)
{
    switch (Code)
    {
    case SDL_SCANCODE_INSERT:
    case SDL_SCANCODE_DELETE:
    case SDL_SCANCODE_HOME:
    case SDL_SCANCODE_END:
    case SDL_SCANCODE_PAGEUP:
    case SDL_SCANCODE_PAGEDOWN:
    case SDL_SCANCODE_LEFT:
    case SDL_SCANCODE_RIGHT:
    case SDL_SCANCODE_UP:
    case SDL_SCANCODE_DOWN:
    case SDL_SCANCODE_RCTRL:
    case SDL_SCANCODE_RALT:
    case SDL_SCANCODE_KP_ENTER:
    case SDL_SCANCODE_KP_DIVIDE: return true;
    default: return false;
    }
}

LPARAM PointParam(int32_t X, int32_t Y)
{
    // Y goes in the high word and X in the low one. The 16-bit casts stop a negative X from
    // spilling into Y: X = -1, Y = 2 gives 0x0002FFFF.
    return LPARAM((uint32_t(uint16_t(Y)) << 16) | uint16_t(X));
}

void ForceToRumble(int32_t Magnitude)
{
    FDisplay& D = Display();
    std::lock_guard<std::mutex> Lock(D.Mutex);
    if (!D.Controller)
        return;
    // Scales 0..10000 to SDL's 0..65535, clamping first: 5000 gives 32767, and a negative
    // magnitude gives 0. The largest product, 655350000, still fits in 32 bits.
    const uint16_t Strength = uint16_t(std::min<int32_t>(std::max(Magnitude, 0), 10000) * 65535 / 10000);
    // Both motors get the same strength for 1000 ms, so a force that is not sent again fades out
    // after a second. Strength 0 stops the rumble.
    SDL_GameControllerRumble(D.Controller, Strength, Strength, Strength ? 1000 : 0);
}

// Keeps the first controller that opens and turns down later ones while it is connected.
void OpenController(int32_t Index)
{
    FDisplay& D = Display();
    SDL_GameController* Opened = SDL_GameControllerOpen(Index);
    if (!Opened)
        return;
    bool Rumble = false;
    {
        std::lock_guard<std::mutex> Lock(D.Mutex);
        if (D.Controller)
        {
            // SDL counts opens of the same device, so if this is the controller already held,
            // closing only gives back the extra reference.
            SDL_GameControllerClose(Opened);
            return;
        }
        D.Controller = Opened;
        Rumble = SDL_GameControllerHasRumble(Opened) == SDL_TRUE;
    }
    // Called after the lock is released, since ForceToRumble takes the same mutex.
    dinput::AttachJoystick(Rumble, Rumble ? 2 : 0);
    dinput::SetForceFeedbackSink(&ForceToRumble);
}

// Copies the controller's whole current state on each pump instead of following single axis and
// button events.
void FeedController()
{
    FDisplay& D = Display();
    SDL_GameController* C = nullptr;
    {
        std::lock_guard<std::mutex> Lock(D.Mutex);
        C = D.Controller;
    }
    if (!C)
        return;
    // Shifts SDL's -32768..32767 to 0..65535, with a centred stick at 32768. SDL reports triggers
    // from 0 up, so they rest at 32768 and reach 65535.
    auto Axis = [C](SDL_GameControllerAxis A) { return int32_t(SDL_GameControllerGetAxis(C, A)) + 32768; };
    dinput::DIJOYSTATE2 State;
    State.lX = Axis(SDL_CONTROLLER_AXIS_LEFTX);
    State.lY = Axis(SDL_CONTROLLER_AXIS_LEFTY);
    State.lZ = Axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT);
    State.lRx = Axis(SDL_CONTROLLER_AXIS_RIGHTX);
    State.lRy = Axis(SDL_CONTROLLER_AXIS_RIGHTY);
    State.lRz = Axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
    // Stops before the directional pad, which is reported as the hat below. A pressed button is
    // 0x80, the high bit DirectInput uses.
    for (int32_t B = 0; B < SDL_CONTROLLER_BUTTON_DPAD_UP && B < 128; ++B)
        State.rgbButtons[B] = SDL_GameControllerGetButton(C, SDL_GameControllerButton(B)) ? 0x80 : 0;
    // Up wins over Down, and Right over Left, when opposites are held: Up with Right gives 4500,
    // Left alone 27000. With no direction held, the hat keeps the value State started with.
    const bool Up = SDL_GameControllerGetButton(C, SDL_CONTROLLER_BUTTON_DPAD_UP);
    const bool Down = SDL_GameControllerGetButton(C, SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    const bool Left = SDL_GameControllerGetButton(C, SDL_CONTROLLER_BUTTON_DPAD_LEFT);
    const bool Right = SDL_GameControllerGetButton(C, SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
    // The hat in hundredths of a degree, clockwise from up.
    if (Up || Down || Left || Right)
        State.rgdwPOV[0] = Up ? (Right ? 4500 : Left ? 31500 : 0)
                              : Down ? (Right ? 13500 : Left ? 22500 : 18000) : (Right ? 9000 : 27000);
    dinput::SetJoystickState(State);
}

void HandleKey(const SDL_KeyboardEvent& Key, bool Down)
{
    const HWND Window = FindWindowOf(Key.windowID);
    const uint32_t Vk = VirtualKey(Key.keysym.scancode);
    if (!Window || !Vk)
        return;
    // Set before the message is posted, so a handler that asks for the key state finds this change
    // already made.
    SetKeyDown(int32_t(Vk), Down);
    const uint32_t Scan = MapVirtualKeyToScanCode(Vk);
    // Repeat count 1 in the low word, the scan code from bit 16 and the extended flag in bit 24. A
    // release adds bits 30 and 31, an auto-repeated press only bit 30, and a first press neither.
    LPARAM Param = LPARAM(1 | (Scan << 16) | (ExtendedKey(Key.keysym.scancode) ? (1u << 24) : 0));
    if (!Down)
        Param |= LPARAM(0xC0000000u);
    else if (Key.repeat)
        Param |= LPARAM(0x40000000u);
    const bool Alt = (Key.keysym.mod & KMOD_ALT) != 0;
    PostMessageW(Window, Down ? (Alt ? WM_SYSKEYDOWN : WM_KEYDOWN) : (Alt ? WM_SYSKEYUP : WM_KEYUP), WPARAM(Vk), Param);
}

void HandleText(const SDL_TextInputEvent& Text)
{
    const HWND Window = FindWindowOf(Text.windowID);
    if (!Window)
        return;
    // UTF-8 to UTF-16 units, each a WM_CHAR.
    const auto* P = reinterpret_cast<const uint8_t*>(Text.text);
    while (*P)
    {
        uint32_t Code = *P++;
        // The lead byte tells how many continuation bytes follow, and the mask below strips its
        // length bits. For E2 82 AC, Extra is 2 and Code goes from 0x02 to 0x82 to 0x20AC.
        int Extra = Code >= 0xF0 ? 3 : Code >= 0xE0 ? 2 : Code >= 0xC0 ? 1 : 0;
        Code &= Extra == 3 ? 0x07 : Extra == 2 ? 0x0F : Extra == 1 ? 0x1F : 0x7F;
        // Stops at a byte that is not a continuation, the terminator included, so a cut-off
        // sequence does not run past the end of the text.
        for (; Extra > 0 && (*P & 0xC0) == 0x80; --Extra)
            Code = (Code << 6) | (*P++ & 0x3F);
        if (Code >= 0x10000)
        {
            // Above 0xFFFF a surrogate pair is needed: 0x1F600 less 0x10000 is 0xF600, giving
            // 0xD83D and then 0xDE00.
            Code -= 0x10000;
            PostMessageW(Window, WM_CHAR, WPARAM(0xD800 + (Code >> 10)), 1);
            PostMessageW(Window, WM_CHAR, WPARAM(0xDC00 + (Code & 0x3FF)), 1);
        }
        else
            PostMessageW(Window, WM_CHAR, WPARAM(Code), 1);
    }
}

void HandleWindowEvent(const SDL_WindowEvent& Event)
{
    const HWND Window = FindWindowOf(Event.windowID);
    if (!Window)
        return;
    FDisplay& D = Display();
    switch (Event.event)
    {
    case SDL_WINDOWEVENT_CLOSE: PostMessageW(Window, WM_CLOSE, 0, 0); break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        SetForegroundWindow(Window);
        SetFocus(Window);
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        // Focus is cleared only if this window still has it, so a loss handled after another
        // window gained focus does not take it away.
        if (GetFocus() == Window)
            SetFocus(nullptr);
        if (GetForegroundWindow() == Window)
            SetActiveWindow(nullptr);
        break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    {
        // The record follows the display's window; its WM_SIZE reaches the procedure.
        RECT Outer;
        GetWindowRect(Window, Outer);
        RECT Client{0, 0, Event.data1, Event.data2};
        // The event carries the client size but MoveWindow takes the outer one. The rectangle may
        // grow to a negative left and top, so the size is the difference: borders of 8 make 0..800
        // into -8..808, which is 816 wide.
        AdjustWindowRect(Client, uint32_t(GetWindowLongPtrW(Window, GWL_STYLE)), false);
        // While this is set, SyncDisplayWindow returns at once, so the move is not echoed to SDL
        // as another resize.
        D.Syncing = true;
        MoveWindow(Window, Outer.left, Outer.top, Client.right - Client.left, Client.bottom - Client.top, true);
        D.Syncing = false;
        break;
    }
    case SDL_WINDOWEVENT_EXPOSED: PostMessageW(Window, WM_PAINT, 0, 0); break;
    default: break;
    }
}

} // namespace

// Starts SDL on the first call; later calls only repeat the stored answer. Available stays false
// on each early return.
bool HasDisplay()
{
    FDisplay& D = Display();
    std::lock_guard<std::mutex> Lock(D.Mutex);
    if (D.Tried)
        return D.Available;
    D.Tried = true;
    const char* Headless = std::getenv("MG_HEADLESS");
    // Only the exact value "1" forces the display off; other values are ignored.
    if (Headless && std::strcmp(Headless, "1") == 0)
        return false;
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        return false;
    // Without this hint SDL would leave the screen saver off while we run.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
        return false;
    // The result is ignored on purpose of order: windows work without controllers, so a failure
    // here does not make the display unavailable.
    SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);
    std::fprintf(stderr, "Display: windows shown through SDL (%s)\n", SDL_GetCurrentVideoDriver());
    D.Available = true;
    // The calling thread becomes the one that pumps events, as SDL expects of the thread that set
    // up video. The first call therefore has to come from the thread that will run
    // PumpDisplayEvents.
    D.Owner = std::this_thread::get_id();
    return true;
}

// Attaching a window twice is harmless: the second call finds the existing pair and returns true.
bool AttachDisplayWindow(HWND Window)
{
    if (!IsWindow(Window) || !HasDisplay())
        return false;
    if (FindSdl(Window))
        return true;
    RECT Client;
    GetClientRect(Window, Client);
    char16_t Title[256] = {};
    GetWindowTextW(Window, Title, 256);
    std::string Utf8;
    // Units outside ASCII become '?', so a title of "Café" shows as "Caf?" and a surrogate pair as
    // two marks. At most 255 units are used.
    for (const char16_t* C = Title; *C; ++C)
        Utf8 += *C < 0x80 ? char(*C) : '?';
    // An empty client area is raised to 1 by 1, and the SDL window starts shown or hidden like its
    // record.
    SDL_Window* Made = SDL_CreateWindow(Utf8.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                        std::max(Client.right, 1), std::max(Client.bottom, 1),
                                        SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE |
                                            (IsWindowVisible(Window) ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN));
    if (!Made)
        return false;
    {
        FDisplay& D = Display();
        std::lock_guard<std::mutex> Lock(D.Mutex);
        D.Windows.push_back({Window, Made});
    }
    // Raised after the pair is in the list, so a thread that sees the flag can also find the
    // window.
    GAnyWindow = true;
    SDL_StartTextInput();
    // Covers controllers plugged in before the window was made, and tries only the first one. If
    // one is already held, OpenController keeps it.
    for (int32_t I = 0; I < SDL_NumJoysticks(); ++I)
        if (SDL_IsGameController(I))
        {
            OpenController(I);
            break;
        }
    return true;
}

// The SDL window as an untyped pointer, or null when the window has none. It must not be used
// after ForgetDisplayWindow.
void* GetDisplayWindowHandle(HWND Window)
{
    if (!GAnyWindow)
        return nullptr;
    return FindSdl(Window);
}

// Reports drawable pixels, which can exceed the window size on high-density screens. Without an
// SDL window both outputs are left as they were, so callers should set them beforehand.
void GetDisplayWindowSize(HWND Window, int32_t& Width, int32_t& Height)
{
    if (SDL_Window* Sdl = static_cast<SDL_Window*>(GetDisplayWindowHandle(Window)))
        SDL_GL_GetDrawableSize(Sdl, &Width, &Height);
}

void SetDisplayWindowFullscreen(HWND Window, bool Fullscreen)
{
    // Desktop fullscreen covers the screen at its current resolution instead of switching the
    // video mode; 0 returns to a window.
    if (SDL_Window* Sdl = static_cast<SDL_Window*>(GetDisplayWindowHandle(Window)))
        SDL_SetWindowFullscreen(Sdl, Fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
}

// Compares each property before setting it, so a call with nothing changed leaves the SDL window
// alone.
void SyncDisplayWindow(HWND Window)
{
    SDL_Window* Sdl = static_cast<SDL_Window*>(GetDisplayWindowHandle(Window));
    if (!Sdl || Display().Syncing)
        return;
    RECT Client;
    GetClientRect(Window, Client);
    int32_t Width = 0, Height = 0;
    SDL_GetWindowSize(Sdl, &Width, &Height);
    // An empty client area is not passed on, and the SDL window keeps its last size.
    if (Client.right > 0 && Client.bottom > 0 && (Width != Client.right || Height != Client.bottom))
        SDL_SetWindowSize(Sdl, Client.right, Client.bottom);
    char16_t Title[256] = {};
    GetWindowTextW(Window, Title, 256);
    std::string Utf8;
    for (const char16_t* C = Title; *C; ++C)
        Utf8 += *C < 0x80 ? char(*C) : '?';
    if (Utf8 != SDL_GetWindowTitle(Sdl))
        SDL_SetWindowTitle(Sdl, Utf8.c_str());
    const bool Shown = (SDL_GetWindowFlags(Sdl) & SDL_WINDOW_SHOWN) != 0;
    if (IsWindowVisible(Window) != Shown)
        IsWindowVisible(Window) ? SDL_ShowWindow(Sdl) : SDL_HideWindow(Sdl);
}

void ForgetDisplayWindow(HWND Window)
{
    if (!GAnyWindow)
        return;
    FDisplay& D = Display();
    std::lock_guard<std::mutex> Lock(D.Mutex);
    for (auto It = D.Windows.begin(); It != D.Windows.end(); ++It)
        if (It->Window == Window)
        {
            // Destroyed and removed under one lock, so later lookups cannot return the dead SDL
            // window. The loop must stop after the erase, which invalidates the iterator.
            SDL_DestroyWindow(It->Sdl);
            D.Windows.erase(It);
            break;
        }
}

// Drains the whole SDL queue. Keys, text and mouse input are posted, so window procedures see them
// when the message loop dispatches them.
void PumpDisplayEvents()
{
    if (!GAnyWindow || std::this_thread::get_id() != Display().Owner)
        return;
    SDL_Event Event;
    while (SDL_PollEvent(&Event))
    {
        switch (Event.type)
        {
        case SDL_KEYDOWN: HandleKey(Event.key, true); break;
        case SDL_KEYUP: HandleKey(Event.key, false); break;
        case SDL_TEXTINPUT: HandleText(Event.text); break;
        case SDL_MOUSEMOTION:
            if (const HWND Window = FindWindowOf(Event.motion.windowID))
            {
                POINT At{Event.motion.x, Event.motion.y};
                // The cursor position is in screen coordinates, while the message below carries
                // client ones.
                ClientToScreen(Window, At);
                SetCursorPos(At.x, At.y);
                PostMessageW(Window, WM_MOUSEMOVE, 0, PointParam(Event.motion.x, Event.motion.y));
                // DirectInput gets relative motion, one event per axis that moved.
                if (Event.motion.xrel)
                    dinput::InjectMouseEvent(dinput::DIMOFS_X, Event.motion.xrel);
                if (Event.motion.yrel)
                    dinput::InjectMouseEvent(dinput::DIMOFS_Y, Event.motion.yrel);
            }
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (const HWND Window = FindWindowOf(Event.button.windowID))
            {
                const bool Down = Event.type == SDL_MOUSEBUTTONDOWN;
                const uint8_t Button = Event.button.button;
                const UINT Message = Button == SDL_BUTTON_LEFT    ? (Down ? WM_LBUTTONDOWN : WM_LBUTTONUP)
                                     : Button == SDL_BUTTON_RIGHT ? (Down ? WM_RBUTTONDOWN : WM_RBUTTONUP)
                                                                  : (Down ? WM_MBUTTONDOWN : WM_MBUTTONUP);
                const int32_t Vk = Button == SDL_BUTTON_LEFT ? 1 : Button == SDL_BUTTON_RIGHT ? 2 : 4;
                SetKeyDown(Vk, Down);
                PostMessageW(Window, Message, 0, PointParam(Event.button.x, Event.button.y));
                // SDL numbers the middle button 2 and the right one 3, while DirectInput has right
                // at 1 and middle at 2, so the buttons are matched by name.
                const uint32_t Index = Button == SDL_BUTTON_LEFT ? 0 : Button == SDL_BUTTON_RIGHT ? 1
                                                                     : Button == SDL_BUTTON_MIDDLE ? 2 : 3;
                dinput::InjectMouseEvent(dinput::DIMOFS_BUTTON0 + Index, Down ? 0x80 : 0);
            }
            break;
        case SDL_MOUSEWHEEL:
            if (const HWND Window = FindWindowOf(Event.wheel.windowID))
            {
                const int32_t Delta = Event.wheel.y * 120;
                // One wheel step is 120, and the signed amount sits in the high word: a step of -1
                // gives -120, or 0xFF88, and so 0xFF880000.
                PostMessageW(Window, WM_MOUSEWHEEL, WPARAM(uint32_t(uint16_t(int16_t(Delta))) << 16), 0);
                dinput::InjectMouseEvent(dinput::DIMOFS_Z, Delta);
            }
            break;
        case SDL_WINDOWEVENT: HandleWindowEvent(Event.window); break;
        // Here the field is a device index, as SDL_GameControllerOpen needs; in the removal event
        // below it is an instance id, so that case compares ids instead.
        case SDL_CONTROLLERDEVICEADDED: OpenController(Event.cdevice.which); break;
        case SDL_CONTROLLERDEVICEREMOVED:
        {
            FDisplay& D = Display();
            bool Lost = false;
            {
                std::lock_guard<std::mutex> Lock(D.Mutex);
                if (D.Controller &&
                    SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(D.Controller)) == Event.cdevice.which)
                {
                    SDL_GameControllerClose(D.Controller);
                    D.Controller = nullptr;
                    Lost = true;
                }
            }
            if (Lost)
                dinput::UnplugJoystick();
            break;
        }
        default: break;
        }
    }
    // Read after the events, so a controller added or removed in this pass is already accounted
    // for.
    FeedController();
}

} // namespace plat
