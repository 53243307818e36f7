/*
 * Supplies the vocabulary that window code and the headless layer share: handle and integer types,
 * the structs that travel with messages, and the constants for messages, styles, commands and
 * keys. A message is a number with two integers, wParam and lParam, which hold plain values,
 * packed 16-bit halves or a pointer to one of the structs. The helpers at the end pack and unpack
 * those halves. Nothing here keeps changing state, and the definitions are inline, so any number
 * of source files can include them.
 */
#pragma once
// The names, types and constants of the window and message interface that the
// engine's window code is written against. The headless implementation is in
// platform/win32/WindowSystem.h.

#include <cstdint>

namespace plat
{

// Only declared, to give HWND a pointer type of its own. The window layer stores an id number in
// the pointer (HandleOf, IdOf), so a handle must not be dereferenced.
struct WindowRecord;
using HWND = WindowRecord*;
using UINT = uint32_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using ATOM = uint16_t;
using UINT_PTR = uintptr_t;

using WNDPROC = LRESULT (*)(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam);
using TIMERPROC = void (*)(HWND Window, UINT Message, UINT_PTR Id, uint32_t Time);

struct POINT
{
    int32_t x = 0;
    int32_t y = 0;
};

// One entry of a thread's queue, filled in by PeekMessageW and GetMessageW and then passed to
// DispatchMessageW. hwnd is null for a message posted to a thread rather than a window.
struct MSG
{
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    // 32 bits of milliseconds wrap after about 49.7 days, so take an age as an unsigned difference
    // instead of comparing two times.
    uint32_t time = 0; // the millisecond timer when the message was posted
    POINT pt;
};

// The data of WM_COPYDATA: lParam points to it for the time of the call.
struct COPYDATASTRUCT
{
    uintptr_t dwData = 0;
    uint32_t cbData = 0; // bytes at lpData
    // Borrowed from the sender, who waits inside the send call; a receiver that needs the bytes
    // later must copy them.
    const void* lpData = nullptr;
};

// lParam of WM_NCCREATE and WM_CREATE.
struct CREATESTRUCTW
{
    // The CreateParam argument of CreateWindowExW, the usual way to hand an object to its window
    // procedure.
    void* lpCreateParams = nullptr;
    HWND hwndParent = nullptr;
    // Height comes before width and y before x, so an initialiser list without names must give
    // them in that order.
    int32_t cy = 0, cx = 0, y = 0, x = 0;
    uint32_t style = 0;
    const char16_t* lpszName = nullptr;
    const char16_t* lpszClass = nullptr;
    uint32_t dwExStyle = 0;
};

// Input of RegisterClassExW. The layer's ClassRecord holds the name as its own string.
struct WNDCLASSEXW
{
    uint32_t style = 0;
    WNDPROC lpfnWndProc = nullptr;
    const char16_t* lpszClassName = nullptr;
};

// Messages.
inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_ENABLE = 0x000A;
inline constexpr UINT WM_ERASEBKGND = 0x0014;
inline constexpr UINT WM_CANCELMODE = 0x001F;
inline constexpr UINT WM_SETCURSOR = 0x0020;
inline constexpr UINT WM_MOUSEACTIVATE = 0x0021;
inline constexpr UINT WM_GETMINMAXINFO = 0x0024;
inline constexpr UINT WM_DRAWITEM = 0x002B;
inline constexpr UINT WM_MEASUREITEM = 0x002C;
inline constexpr UINT WM_SETFONT = 0x0030;
inline constexpr UINT WM_GETFONT = 0x0031;
inline constexpr UINT WM_WINDOWPOSCHANGING = 0x0046;
inline constexpr UINT WM_POWER = 0x0048;
inline constexpr UINT WM_NOTIFY = 0x004E;
inline constexpr UINT WM_SETICON = 0x0080;
inline constexpr UINT WM_DISPLAYCHANGE = 0x007E;
inline constexpr UINT WM_SYSKEYDOWN = 0x0104;
inline constexpr UINT WM_SYSKEYUP = 0x0105;
inline constexpr UINT WM_SYSCHAR = 0x0106;
inline constexpr UINT WM_IME_COMPOSITION = 0x010F;
inline constexpr UINT WM_HSCROLL = 0x0114;
inline constexpr UINT WM_VSCROLL = 0x0115;
inline constexpr UINT WM_ENTERIDLE = 0x0121;
inline constexpr UINT WM_MOUSEMOVE = 0x0200;
inline constexpr UINT WM_LBUTTONUP = 0x0202;
inline constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
inline constexpr UINT WM_RBUTTONUP = 0x0205;
inline constexpr UINT WM_RBUTTONDBLCLK = 0x0206;
inline constexpr UINT WM_MBUTTONDOWN = 0x0207;
inline constexpr UINT WM_MBUTTONUP = 0x0208;
inline constexpr UINT WM_MBUTTONDBLCLK = 0x0209;
inline constexpr UINT WM_MOUSEWHEEL = 0x020A;
inline constexpr UINT WM_CAPTURECHANGED = 0x0215;
inline constexpr UINT WM_MDIDESTROY = 0x0221;
inline constexpr UINT WM_MDIACTIVATE = 0x0222;
inline constexpr UINT WM_ENTERSIZEMOVE = 0x0231;
inline constexpr UINT WM_EXITSIZEMOVE = 0x0232;
inline constexpr UINT WM_HOTKEY = 0x0312;
// The numbers start again from the low end here, so look through both runs before adding a
// message: two names with one value cannot both be cases of a switch.
inline constexpr UINT WM_CREATE = 0x0001;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_MOVE = 0x0003;
inline constexpr UINT WM_SIZE = 0x0005;
inline constexpr UINT WM_ACTIVATE = 0x0006;
inline constexpr UINT WM_SETFOCUS = 0x0007;
inline constexpr UINT WM_KILLFOCUS = 0x0008;
inline constexpr UINT WM_SETREDRAW = 0x000B;
inline constexpr UINT WM_SETTEXT = 0x000C;
inline constexpr UINT WM_GETTEXT = 0x000D;
inline constexpr UINT WM_GETTEXTLENGTH = 0x000E;
inline constexpr UINT WM_PAINT = 0x000F;
// A request only: DefWindowProcW answers it by destroying the window, so a procedure that handles
// it without passing it on keeps the window open.
inline constexpr UINT WM_CLOSE = 0x0010;
// GetMessageW answers 0 for this message, which is what ends a loop of the form "while GetMessageW
// is not 0".
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_SHOWWINDOW = 0x0018;
inline constexpr UINT WM_ACTIVATEAPP = 0x001C;
inline constexpr UINT WM_COPYDATA = 0x004A;
inline constexpr UINT WM_NCCREATE = 0x0081;
inline constexpr UINT WM_NCDESTROY = 0x0082;
inline constexpr UINT WM_NCACTIVATE = 0x0086;
inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_KEYUP = 0x0101;
inline constexpr UINT WM_CHAR = 0x0102;
inline constexpr UINT WM_INITDIALOG = 0x0110;
inline constexpr UINT WM_COMMAND = 0x0111;
inline constexpr UINT WM_SYSCOMMAND = 0x0112;
inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr UINT WM_LBUTTONDOWN = 0x0201;
inline constexpr UINT WM_RBUTTONDOWN = 0x0204;
inline constexpr UINT WM_CUT = 0x0300;
inline constexpr UINT WM_COPY = 0x0301;
inline constexpr UINT WM_PASTE = 0x0302;
inline constexpr UINT WM_UNDO = 0x0304;
// Start of the range private to a window class, up to 0x7FFF; the same number may mean something
// else to another class.
inline constexpr UINT WM_USER = 0x0400;
// Start of the application's own range, which ends at 0xBFFF, just below the registered messages.
inline constexpr UINT WM_APP = 0x8000;
// Messages registered by name (RegisterWindowMessageW) take numbers from here.
inline constexpr UINT FirstRegisteredMessage = 0xC000;

// PeekMessageW removal flags.
inline constexpr UINT PM_NOREMOVE = 0x0000;
// Without this bit the message stays queued, and the next matching peek finds it again.
inline constexpr UINT PM_REMOVE = 0x0001;

// SendMessageTimeoutW flags.
inline constexpr UINT SMTO_NORMAL = 0x0000;
inline constexpr UINT SMTO_BLOCK = 0x0001;
inline constexpr UINT SMTO_ABORTIFHUNG = 0x0002;

// ShowWindow commands.
inline constexpr int32_t SW_HIDE = 0;
// Commands are plain values, not bits: SW_MAXIMIZE (3) is not SW_SHOWNORMAL (1) combined with
// SW_SHOWMINIMIZED (2), so compare them with ==.
inline constexpr int32_t SW_SHOWNORMAL = 1;
inline constexpr int32_t SW_SHOWMINIMIZED = 2;
inline constexpr int32_t SW_MAXIMIZE = 3;
inline constexpr int32_t SW_SHOWNOACTIVATE = 4;
inline constexpr int32_t SW_SHOW = 5;
inline constexpr int32_t SW_MINIMIZE = 6;
inline constexpr int32_t SW_RESTORE = 9;

// WM_SIZE kinds.
inline constexpr uint32_t SIZE_RESTORED = 0;
inline constexpr uint32_t SIZE_MINIMIZED = 1;
inline constexpr uint32_t SIZE_MAXIMIZED = 2;

// WM_ACTIVATE states.
inline constexpr uint32_t WA_INACTIVE = 0;
// The state is in the low word of wParam; the high word tells whether the window is minimised, so
// take LowWord before comparing.
inline constexpr uint32_t WA_ACTIVE = 1;
inline constexpr uint32_t WA_CLICKACTIVE = 2;

// The size a window created with CW_USEDEFAULT gets.
inline constexpr int32_t DefaultWindowWidth = 640;
inline constexpr int32_t DefaultWindowHeight = 480;

// SetWindowPos flags.
inline constexpr uint32_t SWP_NOSIZE = 0x0001;
// The SWP_NO flags each leave out one part of the change, so a call with flags 0 moves, resizes
// and reorders the window.
inline constexpr uint32_t SWP_NOMOVE = 0x0002;
inline constexpr uint32_t SWP_NOZORDER = 0x0004;
inline constexpr uint32_t SWP_NOACTIVATE = 0x0010;
inline constexpr uint32_t SWP_SHOWWINDOW = 0x0040;
inline constexpr uint32_t SWP_NOSENDCHANGING = 0x0400;
inline HWND const HWND_TOP = nullptr;
// A marker, not a window. Window ids count up from 1, far from the top of the range where -1 and
// -2 land. The cast from an integer is not allowed in a constant expression, hence const and not
// constexpr.
inline HWND const HWND_TOPMOST = reinterpret_cast<HWND>(intptr_t(-1));
inline HWND const HWND_NOTOPMOST = reinterpret_cast<HWND>(intptr_t(-2));

// Window longs.
inline constexpr int32_t GWLP_WNDPROC = -4;
inline constexpr int32_t GWLP_ID = -12;
inline constexpr int32_t GWL_STYLE = -16;
inline constexpr int32_t GWL_EXSTYLE = -20;
inline constexpr int32_t GWLP_USERDATA = -21;
// Shares the index space of the negative values above; the layer keeps this one in
// Window::DialogResult.
inline constexpr int32_t DWLP_MSGRESULT = 0;

// System metrics.
inline constexpr int32_t SM_CXSCREEN = 0;
inline constexpr int32_t SM_CYSCREEN = 1;
// In Windows the virtual screen covers all monitors, and its origin may be negative when one lies
// left of or above the primary.
inline constexpr int32_t SM_XVIRTUALSCREEN = 76;
inline constexpr int32_t SM_YVIRTUALSCREEN = 77;
inline constexpr int32_t SM_CXVIRTUALSCREEN = 78;
inline constexpr int32_t SM_CYVIRTUALSCREEN = 79;

// Hit-test codes, power and system commands, mouse activation.
inline constexpr uint32_t HTCLIENT = 1;
inline constexpr uint32_t PWR_SUSPENDREQUEST = 1;
inline constexpr LRESULT MA_ACTIVATE = 1;
// Windows uses the low four bits of the WM_SYSCOMMAND wParam itself, so mask with 0xFFF0 before
// comparing with these codes.
inline constexpr uint32_t SC_MAXIMIZE = 0xF030;
inline constexpr uint32_t SC_NEXTWINDOW = 0xF040;
inline constexpr uint32_t SC_PREVWINDOW = 0xF050;
inline constexpr uint32_t SC_TASKLIST = 0xF130;
inline constexpr uint32_t SC_SCREENSAVE = 0xF140;
inline constexpr uint32_t SC_HOTKEY = 0xF150;
inline constexpr uint32_t SC_MONITORPOWER = 0xF170;

// Hot-key modifiers.
inline constexpr uint32_t MOD_ALT = 0x0001;
inline constexpr uint32_t MOD_CONTROL = 0x0002;

// Virtual keys the engine code names.
inline constexpr uint32_t VK_BACK = 0x08;
inline constexpr uint32_t VK_TAB = 0x09;
inline constexpr uint32_t VK_RETURN = 0x0D;
inline constexpr uint32_t VK_SHIFT = 0x10;
inline constexpr uint32_t VK_CONTROL = 0x11;
// The Alt key.
inline constexpr uint32_t VK_MENU = 0x12;
inline constexpr uint32_t VK_CAPITAL = 0x14;
inline constexpr uint32_t VK_ESCAPE = 0x1B;
inline constexpr uint32_t VK_PRIOR = 0x21;
inline constexpr uint32_t VK_NEXT = 0x22;
inline constexpr uint32_t VK_END = 0x23;
inline constexpr uint32_t VK_HOME = 0x24;
inline constexpr uint32_t VK_LEFT = 0x25;
inline constexpr uint32_t VK_UP = 0x26;
inline constexpr uint32_t VK_RIGHT = 0x27;
inline constexpr uint32_t VK_DOWN = 0x28;
inline constexpr uint32_t VK_INSERT = 0x2D;
inline constexpr uint32_t VK_DELETE = 0x2E;
inline constexpr uint32_t VK_LWIN = 0x5B;
inline constexpr uint32_t VK_RWIN = 0x5C;
// The digits follow one another, so digit n is VK_NUMPAD0 + n: 5 is 0x60 + 5 = 0x65, although it
// has no name here.
inline constexpr uint32_t VK_NUMPAD0 = 0x60;
inline constexpr uint32_t VK_NUMPAD1 = 0x61;
inline constexpr uint32_t VK_NUMPAD2 = 0x62;
inline constexpr uint32_t VK_NUMPAD3 = 0x63;
inline constexpr uint32_t VK_NUMPAD4 = 0x64;
inline constexpr uint32_t VK_NUMPAD6 = 0x66;
inline constexpr uint32_t VK_NUMPAD7 = 0x67;
inline constexpr uint32_t VK_NUMPAD8 = 0x68;
inline constexpr uint32_t VK_NUMPAD9 = 0x69;
inline constexpr uint32_t VK_DECIMAL = 0x6E;
inline constexpr uint32_t VK_F4 = 0x73;
inline constexpr uint32_t VK_NUMLOCK = 0x90;
inline constexpr uint32_t VK_SCROLL = 0x91;

// right and bottom lie just outside the rectangle, so the width is right - left: 10 to 650 is 640
// wide.
struct RECT
{
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

// Window styles.
inline constexpr uint32_t WS_OVERLAPPED = 0x00000000;
inline constexpr uint32_t WS_CHILD = 0x40000000;
inline constexpr uint32_t WS_VISIBLE = 0x10000000;
inline constexpr uint32_t WS_CLIPSIBLINGS = 0x04000000;
inline constexpr uint32_t WS_CLIPCHILDREN = 0x02000000;
// Two bits, one of them WS_BORDER. Test for a caption with (Style & WS_CAPTION) == WS_CAPTION,
// since a plain border also gives a non-zero result.
inline constexpr uint32_t WS_CAPTION = 0x00C00000;
inline constexpr uint32_t WS_SYSMENU = 0x00080000;
inline constexpr uint32_t WS_THICKFRAME = 0x00040000;
// 0x00C00000 caption, 0x00080000 system menu, 0x00040000 thick frame and 0x00030000 for the
// minimise and maximise boxes. The last part includes the WS_TABSTOP bit, which has that meaning
// for controls only.
inline constexpr uint32_t WS_OVERLAPPEDWINDOW = 0x00CF0000;
inline constexpr uint32_t WS_POPUP = 0x80000000;
inline constexpr uint32_t WS_MINIMIZE = 0x20000000;
inline constexpr uint32_t WS_DISABLED = 0x08000000;
inline constexpr uint32_t WS_MAXIMIZE = 0x01000000;
inline constexpr uint32_t WS_BORDER = 0x00800000;
inline constexpr uint32_t WS_VSCROLL = 0x00200000;
inline constexpr uint32_t WS_HSCROLL = 0x00100000;
inline constexpr uint32_t WS_TABSTOP = 0x00010000;
// Extended styles are a separate set of bits and belong in ExStyle: WS_EX_APPWINDOW has the same
// value as WS_THICKFRAME.
inline constexpr uint32_t WS_EX_TOPMOST = 0x00000008;
inline constexpr uint32_t WS_EX_MDICHILD = 0x00000040;
inline constexpr uint32_t WS_EX_TOOLWINDOW = 0x00000080;
inline constexpr uint32_t WS_EX_APPWINDOW = 0x00040000;
inline constexpr uint32_t WS_EX_CLIENTEDGE = 0x00000200;
// The smallest 32-bit integer, which no sensible position or size uses. Compare for equality
// before doing arithmetic with a co-ordinate.
inline constexpr int32_t CW_USEDEFAULT = int32_t(0x80000000u);

// Class styles.
inline constexpr uint32_t CS_DBLCLKS = 0x0008;
inline constexpr uint32_t CS_OWNDC = 0x0020;

// Error codes (GetLastError).
inline constexpr uint32_t ERROR_SUCCESS = 0;
inline constexpr uint32_t ERROR_INVALID_WINDOW_HANDLE = 1400;
inline constexpr uint32_t ERROR_CANNOT_FIND_WND_CLASS = 1407;
inline constexpr uint32_t ERROR_CLASS_ALREADY_EXISTS = 1410;
inline constexpr uint32_t ERROR_ALREADY_EXISTS = 183;
// Tells a time-out of SendMessageTimeoutW from its other failures, which also answer 0.
inline constexpr uint32_t ERROR_TIMEOUT = 1460;

// Packs two 16-bit halves, cutting off anything higher: Low 3 and High 0x1234 give 0x12340003.
inline constexpr uintptr_t MakeWParam(uint32_t Low, uint32_t High)
{
    return uintptr_t((Low & 0xFFFF) | ((High & 0xFFFF) << 16));
}
// Packs signed co-ordinates: -5 and 20 become 0xFFFB and 0x0014, together 0x0014FFFB. Going
// through uint32_t keeps the upper half of a 64-bit result zero even when High is negative.
inline constexpr intptr_t MakeLParam(int32_t Low, int32_t High)
{
    return intptr_t(uint32_t((uint32_t(Low) & 0xFFFF) | ((uint32_t(High) & 0xFFFF) << 16)));
}

// The half comes back unsigned, so a packed co-ordinate needs a cast to int16_t: 0xFFFB is 65531
// here and -5 after the cast.
inline constexpr uint16_t LowWord(uintptr_t Value)
{
    return uint16_t(Value & 0xFFFF);
}
// Bits 16 to 31 only; higher bits of a 64-bit value are ignored. A signed half, such as the wheel
// distance of WM_MOUSEWHEEL, needs the same cast to int16_t.
inline constexpr uint16_t HighWord(uintptr_t Value)
{
    return uint16_t((Value >> 16) & 0xFFFF);
}

} // namespace plat
