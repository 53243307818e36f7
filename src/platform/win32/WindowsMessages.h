#pragma once
// The names, types and constants of the window and message interface that the
// engine's window code is written against. The headless implementation is in
// platform/win32/WindowSystem.h.

#include <cstdint>

namespace plat
{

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

struct MSG
{
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    uint32_t time = 0; // the millisecond timer when the message was posted
    POINT pt;
};

// The data of WM_COPYDATA: lParam points to it for the time of the call.
struct COPYDATASTRUCT
{
    uintptr_t dwData = 0;
    uint32_t cbData = 0; // bytes at lpData
    const void* lpData = nullptr;
};

// lParam of WM_NCCREATE and WM_CREATE.
struct CREATESTRUCTW
{
    void* lpCreateParams = nullptr;
    HWND hwndParent = nullptr;
    int32_t cy = 0, cx = 0, y = 0, x = 0;
    uint32_t style = 0;
    const char16_t* lpszName = nullptr;
    const char16_t* lpszClass = nullptr;
    uint32_t dwExStyle = 0;
};

struct WNDCLASSEXW
{
    uint32_t style = 0;
    WNDPROC lpfnWndProc = nullptr;
    const char16_t* lpszClassName = nullptr;
};

// Messages.
inline constexpr UINT WM_NULL = 0x0000;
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
inline constexpr UINT WM_CLOSE = 0x0010;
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
inline constexpr UINT WM_USER = 0x0400;
inline constexpr UINT WM_APP = 0x8000;
// Messages registered by name (RegisterWindowMessageW) take numbers from here.
inline constexpr UINT FirstRegisteredMessage = 0xC000;

// PeekMessageW removal flags.
inline constexpr UINT PM_NOREMOVE = 0x0000;
inline constexpr UINT PM_REMOVE = 0x0001;

// SendMessageTimeoutW flags.
inline constexpr UINT SMTO_NORMAL = 0x0000;
inline constexpr UINT SMTO_BLOCK = 0x0001;
inline constexpr UINT SMTO_ABORTIFHUNG = 0x0002;

// ShowWindow commands.
inline constexpr int32_t SW_HIDE = 0;
inline constexpr int32_t SW_SHOWNORMAL = 1;
inline constexpr int32_t SW_SHOW = 5;
inline constexpr int32_t SW_RESTORE = 9;

// Window styles.
inline constexpr uint32_t WS_OVERLAPPED = 0x00000000;
inline constexpr uint32_t WS_CHILD = 0x40000000;
inline constexpr uint32_t WS_VISIBLE = 0x10000000;
inline constexpr uint32_t WS_CLIPSIBLINGS = 0x04000000;
inline constexpr uint32_t WS_CLIPCHILDREN = 0x02000000;
inline constexpr uint32_t WS_CAPTION = 0x00C00000;
inline constexpr uint32_t WS_SYSMENU = 0x00080000;
inline constexpr uint32_t WS_THICKFRAME = 0x00040000;
inline constexpr uint32_t WS_OVERLAPPEDWINDOW = 0x00CF0000;
inline constexpr uint32_t WS_EX_MDICHILD = 0x00000040;
inline constexpr uint32_t WS_EX_CLIENTEDGE = 0x00000200;
inline constexpr int32_t CW_USEDEFAULT = int32_t(0x80000000u);

// Class styles.
inline constexpr uint32_t CS_DBLCLKS = 0x0008;

// Error codes (GetLastError).
inline constexpr uint32_t ERROR_SUCCESS = 0;
inline constexpr uint32_t ERROR_INVALID_WINDOW_HANDLE = 1400;
inline constexpr uint32_t ERROR_CANNOT_FIND_WND_CLASS = 1407;
inline constexpr uint32_t ERROR_CLASS_ALREADY_EXISTS = 1410;
inline constexpr uint32_t ERROR_ALREADY_EXISTS = 183;
inline constexpr uint32_t ERROR_TIMEOUT = 1460;

inline constexpr uint16_t LowWord(uintptr_t Value)
{
    return uint16_t(Value & 0xFFFF);
}
inline constexpr uint16_t HighWord(uintptr_t Value)
{
    return uint16_t((Value >> 16) & 0xFFFF);
}

} // namespace plat
