#pragma once
// Geometry, focus, capture, activation and the screen of the headless window
// layer (WindowSystem.h has the windows and messages themselves).
//
// There is one virtual screen (1024 x 768 at (0, 0) unless a test sets
// another) with one cursor. A window keeps its outer rectangle in its
// parent's client co-ordinates (screen co-ordinates at the top level); the
// frame a style adds is fixed: WS_CAPTION adds a 3-pixel border and a
// 19-pixel caption, WS_THICKFRAME one more pixel on every side.
//
// Focus, capture, foreground and activation send the messages a program
// sees: WM_KILLFOCUS to the window losing the focus and WM_SETFOCUS to the
// one gaining it (each with the other's handle), WM_CAPTURECHANGED to the
// window losing the capture, WM_ACTIVATE (WA_INACTIVE / WA_ACTIVE) on
// activation changes.

#include "platform/win32/WindowsMessages.h"

#include <cstdint>
#include <memory>

namespace plat
{

using WNDENUMPROC = bool (*)(HWND Window, LPARAM Param);

// --- Geometry ----------------------------------------------------------------

bool GetWindowRect(HWND Window, RECT& Out); // screen co-ordinates
bool GetClientRect(HWND Window, RECT& Out); // (0, 0, client width, client height)
// Moves the window (parent client co-ordinates); sends WM_MOVE and WM_SIZE
// when they change.
bool MoveWindow(HWND Window, int32_t X, int32_t Y, int32_t Width, int32_t Height, bool Repaint);
// SWP_NOMOVE, SWP_NOSIZE, SWP_NOZORDER, SWP_SHOWWINDOW; HWND_TOPMOST and
// HWND_NOTOPMOST set the topmost mark. WM_WINDOWPOSCHANGING is not sent.
bool SetWindowPos(HWND Window, HWND InsertAfter, int32_t X, int32_t Y, int32_t Width, int32_t Height, uint32_t Flags);
// Grows a client rectangle to the outer rectangle of the style.
bool AdjustWindowRect(RECT& Rect, uint32_t Style, bool HasMenu);
bool ClientToScreen(HWND Window, POINT& Point);
bool ScreenToClient(HWND Window, POINT& Point);
bool IsIconic(HWND Window);
bool IsZoomed(HWND Window);
// Nothing is drawn: these only answer whether the window exists.
bool UpdateWindow(HWND Window);
bool InvalidateRect(HWND Window, const RECT* Rect, bool Erase);
bool ValidateRect(HWND Window, const RECT* Rect);

// --- Longs, ids and children ---------------------------------------------------

intptr_t GetWindowLongPtrW(HWND Window, int32_t Index);
// The previous value. GWLP_WNDPROC replaces the window's procedure.
intptr_t SetWindowLongPtrW(HWND Window, int32_t Index, intptr_t Value);
int32_t GetDlgCtrlID(HWND Window);
// Calls Procedure(child, Param) for every descendant in order of creation
// (children of children included) until it answers false.
bool EnumChildWindows(HWND Parent, WNDENUMPROC Procedure, LPARAM Param);
// The first child with the id.
HWND FindChildById(HWND Parent, int32_t Id);
LRESULT CallWindowProcW(WNDPROC Procedure, HWND Window, UINT Message, WPARAM WParam, LPARAM LParam);
bool EnableWindow(HWND Window, bool Enable); // whether it was disabled before
bool IsWindowEnabled(HWND Window);

// Data kept with a window and released when its record goes (the state of
// the system controls and of dialogs): one slot per window.
bool SetWindowOwnedData(HWND Window, std::shared_ptr<void> Data);
void* GetWindowOwnedData(HWND Window);

// --- Focus, capture and activation ---------------------------------------------

HWND SetFocus(HWND Window); // the previous focus
HWND GetFocus();
HWND SetCapture(HWND Window);
bool ReleaseCapture();
HWND GetCapture();
bool SetForegroundWindow(HWND Window); // also makes it the active window
HWND GetForegroundWindow();
HWND SetActiveWindow(HWND Window);
HWND GetActiveWindow();
// Every window of this layer belongs to this process; the thread owning a
// window is its creator (GetWindowThreadId).
uint32_t GetWindowProcessId(HWND Window); // 0 for no window
uint32_t GetCurrentProcessId();

// --- Screen and cursor --------------------------------------------------------

int32_t GetSystemMetrics(int32_t Index);
void SetVirtualScreenForTests(int32_t Width, int32_t Height);
bool GetCursorPos(POINT& Out);
bool SetCursorPos(int32_t X, int32_t Y); // kept inside the clip rectangle
// Null frees the cursor.
bool ClipCursor(const RECT* Rect);
bool GetClipCursor(RECT& Out); // the whole virtual screen when not clipped
// The display count: up by one for true, down by one for false.
int32_t ShowCursor(bool Show);
using HCURSOR = uintptr_t;
HCURSOR SetCursor(HCURSOR Cursor); // the previous cursor
HCURSOR GetCursor();
// A cursor handle for a resource number (the standard cursors are the
// IDC_ values below); the same number gives the same handle.
HCURSOR LoadCursorW(uintptr_t Resource);
inline constexpr uintptr_t IDC_ARROW = 32512;
inline constexpr uintptr_t IDC_WAIT = 32514;
inline constexpr uintptr_t IDC_CROSS = 32515;
inline constexpr uintptr_t IDC_SIZENWSE = 32642;
inline constexpr uintptr_t IDC_SIZENESW = 32643;
inline constexpr uintptr_t IDC_SIZEWE = 32644;
inline constexpr uintptr_t IDC_SIZENS = 32645;
inline constexpr uintptr_t IDC_SIZEALL = 32646;

// The screen, cursor, clip and display count to their start (tests; the
// window records go with ResetWindowSystemForTests).
void ResetWindowStateForTests();

} // namespace plat
