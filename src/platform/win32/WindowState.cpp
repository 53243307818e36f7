/*
 * Keeps window geometry, styles, focus, capture and activation as records in this process,
 * together with a modelled screen and cursor. Window calls look up the handle in the shared State
 * under its mutex; screen and cursor calls use FScreen, which has a mutex of its own. Calls that
 * notify a window first change the record under the lock, then leave the lock, and only then send
 * the message, because a window procedure may call back into these functions and the mutex is not
 * recursive.
 */
#include "platform/win32/WindowState.h"

#include "platform/win32/DisplayWindows.h"
#include "platform/win32/WindowSystem.h"
#include "platform/win32/WindowSystemLocal.h"

#include <unistd.h>

namespace plat
{
using namespace wsys;

namespace
{

// The one modelled screen, guarded by its own Mutex. Clip has a meaning only while Clipped is
// true; otherwise the limits are the screen's width and height. DisplayCount is the running total
// of ShowCursor calls.
struct FScreen
{
    std::mutex Mutex;
    int32_t Width = 1024;
    int32_t Height = 768;
    POINT Cursor;
    bool Clipped = false;
    RECT Clip;
    int32_t DisplayCount = 0;
    HCURSOR Current = 0;
};

FScreen& Screen()
{
    // Created on first use and never freed, so a call made while the program's statics are being
    // destroyed still finds it.
    static FScreen* const Instance = new FScreen;
    return *Instance;
}

// The frame a style adds around the client area.
RECT FrameOf(uint32_t Style)
{
    RECT Frame;
    if (Style & WS_CAPTION)
    {
        Frame.left = Frame.right = Frame.bottom = 3;
        Frame.top = 3 + 19;
    }
    // Comes on top of the caption's frame: both styles together give 4 left, 23 top, 4 right and 4
    // bottom.
    if (Style & WS_THICKFRAME)
    {
        ++Frame.left;
        ++Frame.top;
        ++Frame.right;
        ++Frame.bottom;
    }
    return Frame;
}

// The screen position of the window's client origin (lock held).
POINT ClientOriginLocked(State& S, Window* W)
{
    // A child's X and Y count from its parent's client area, so each level adds its position and
    // its frame. A plain child at 10,10 in a captioned parent at 100,100 has its client origin at
    // 10 + 100 + 3 = 113 and 10 + 100 + 22 = 132.
    POINT Origin;
    while (W)
    {
        const RECT Frame = FrameOf(W->Style);
        Origin.x += W->X + Frame.left;
        Origin.y += W->Y + Frame.top;
        W = W->Parent ? FindLocked(S, W->Parent) : nullptr;
    }
    return Origin;
}

// Sets a slot under the lock and answers the previous value.
HWND Exchange(HWND State::*Slot, HWND Value)
{
    // The pointer to member lets focus, capture, foreground and activation share this code.
    // Reading and writing under one lock means no other change can slip in between, so the answer
    // is exactly the value that was replaced.
    State& S = Global();
    std::lock_guard<std::mutex> Lock(S.Mutex);
    HWND Previous = S.*Slot;
    S.*Slot = Value;
    return Previous;
}

// The caller holds Sc.Mutex. Right and bottom are exclusive, so on a 1024 by 768 screen a cursor
// at 2000,-5 goes to 1023,0. The inner max serves an empty rectangle: std::clamp needs an upper
// bound that is not below the lower one.
void ClampToClip(FScreen& Sc)
{
    const RECT Area = Sc.Clipped ? Sc.Clip : RECT{0, 0, Sc.Width, Sc.Height};
    Sc.Cursor.x = std::clamp(Sc.Cursor.x, Area.left, std::max(Area.left, Area.right - 1));
    Sc.Cursor.y = std::clamp(Sc.Cursor.y, Area.top, std::max(Area.top, Area.bottom - 1));
}

} // namespace

// --- Geometry ----------------------------------------------------------------

bool GetWindowRect(HWND Handle, RECT& Out)
{
    State& S = Global();
    std::lock_guard<std::mutex> Lock(S.Mutex);
    Window* W = FindLocked(S, Handle);
    if (!W)
        return false;
    // The parent's client origin is added but not the window's own frame, which is part of the
    // rectangle. A window without a parent is already in screen coordinates.
    POINT Origin;
    if (W->Parent)
        if (Window* Parent = FindLocked(S, W->Parent))
            Origin = ClientOriginLocked(S, Parent);
    Out = {Origin.x + W->X, Origin.y + W->Y, Origin.x + W->X + W->Width, Origin.y + W->Y + W->Height};
    return true;
}

bool GetClientRect(HWND Handle, RECT& Out)
{
    State& S = Global();
    std::lock_guard<std::mutex> Lock(S.Mutex);
    Window* W = FindLocked(S, Handle);
    if (!W)
        return false;
    const RECT Frame = FrameOf(W->Style);
    // The client area starts at 0,0 by definition. A window smaller than its frame gets an empty
    // one: width 5 less 3 and 3 would be -1 and becomes 0.
    Out = {0, 0, std::max(0, W->Width - Frame.left - Frame.right), std::max(0, W->Height - Frame.top - Frame.bottom)};
    return true;
}

bool MoveWindow(HWND Handle, int32_t X, int32_t Y, int32_t Width, int32_t Height, bool)
{
    // SWP_NOZORDER makes the null InsertAfter meaningless, so a move leaves the topmost flag
    // alone.
    return SetWindowPos(Handle, nullptr, X, Y, Width, Height, SWP_NOZORDER);
}

// Works in two halves: under the lock it updates the record and notes what changed, and after the
// lock it shows the window and sends the messages. Only real changes count, so repeating the same
// position and size sends neither WM_MOVE nor WM_SIZE. An unknown handle is the one failure.
bool SetWindowPos(HWND Handle, HWND InsertAfter, int32_t X, int32_t Y, int32_t Width, int32_t Height, uint32_t Flags)
{
    State& S = Global();
    bool Moved = false, Sized = false, Show = false;
    RECT Client;
    int32_t NewX = 0, NewY = 0;
    {
        std::lock_guard<std::mutex> Lock(S.Mutex);
        Window* W = FindLocked(S, Handle);
        if (!W)
        {
            LastError = ERROR_INVALID_WINDOW_HANDLE;
            return false;
        }
        if (!(Flags & SWP_NOMOVE) && (W->X != X || W->Y != Y))
        {
            W->X = X;
            W->Y = Y;
            Moved = true;
        }
        // Compared in the form in which it is stored: a width of -5 is kept as 0, and asking for
        // it again is no change.
        if (!(Flags & SWP_NOSIZE) && (W->Width != std::max(Width, 0) || W->Height != std::max(Height, 0)))
        {
            W->Width = std::max(Width, 0);
            W->Height = std::max(Height, 0);
            Sized = true;
        }
        // Of the stacking order only the topmost flag is kept; other values of InsertAfter change
        // nothing here.
        if (!(Flags & SWP_NOZORDER))
        {
            if (InsertAfter == HWND_TOPMOST)
                W->Topmost = true;
            else if (InsertAfter == HWND_NOTOPMOST)
                W->Topmost = false;
        }
        Show = (Flags & SWP_SHOWWINDOW) && !W->Visible;
        const RECT Frame = FrameOf(W->Style);
        // Copied while the lock is held, since another call may alter the window before the
        // messages go out. They then report the values this call produced.
        Client = {0, 0, std::max(0, W->Width - Frame.left - Frame.right),
                  std::max(0, W->Height - Frame.top - Frame.bottom)};
        NewX = W->X;
        NewY = W->Y;
    }
    // From here on window procedures may run and take S.Mutex themselves; holding it would
    // deadlock.
    if (Show)
        ShowWindow(Handle, SW_SHOW);
    if (Moved)
        SendMessageW(Handle, WM_MOVE, 0, MakeLParam(NewX, NewY));
    if (Sized)
    {
        SyncDisplayWindow(Handle);
        // Carries the client size, not the outer one: a captioned window of 200 by 100 reports 194
        // by 75.
        SendMessageW(Handle, WM_SIZE, SIZE_RESTORED, MakeLParam(Client.right, Client.bottom));
    }
    return true;
}

// Grows a wanted client rectangle into the window rectangle around it. With a caption, 0,0,200,100
// becomes -3,-22,203,103; a menu takes another 19 at the top.
bool AdjustWindowRect(RECT& Rect, uint32_t Style, bool HasMenu)
{
    const RECT Frame = FrameOf(Style);
    Rect.left -= Frame.left;
    Rect.top -= Frame.top + (HasMenu ? 19 : 0);
    Rect.right += Frame.right;
    Rect.bottom += Frame.bottom;
    return true;
}

bool ClientToScreen(HWND Handle, POINT& Point)
{
    State& S = Global();
    std::lock_guard<std::mutex> Lock(S.Mutex);
    Window* W = FindLocked(S, Handle);
    if (!W)
        return false;
    const POINT Origin = ClientOriginLocked(S, W);
    Point.x += Origin.x;
    Point.y += Origin.y;
    return true;
}

// Subtracts the same origin that ClientToScreen adds, so the two undo each other as long as no
// window in the parent chain moves or changes style in between. On an unknown handle both leave
// the point as it was.
bool ScreenToClient(HWND Handle, POINT& Point)
{
    State& S = Global();
    std::lock_guard<std::mutex> Lock(S.Mutex);
    Window* W = FindLocked(S, Handle);
    if (!W)
        return false;
    const POINT Origin = ClientOriginLocked(S, W);
    Point.x -= Origin.x;
    Point.y -= Origin.y;
    return true;
}

bool IsIconic(HWND Handle)
{
    State& S = Global();
    std::lock_guard<std::mutex> Lock(S.Mutex);
    Window* W = FindLocked(S, Handle);
    return W && W->Minimized;
}

bool IsZoomed(HWND Handle)
{
    State& S = Global();
    std::lock_guard<std::mutex> Lock(S.Mutex);
    Window* W = FindLocked(S, Handle);
    return W && W->Maximized;
}

// This call, InvalidateRect and ValidateRect keep no record of areas to repaint; they only answer
// whether the handle names a window.
bool UpdateWindow(HWND Handle)
{
    return IsWindow(Handle);
}

bool InvalidateRect(HWND Handle, const RECT*, bool)
{
    return IsWindow(Handle);
}

bool ValidateRect(HWND Handle, const RECT*)
{
    return IsWindow(Handle);
}

// --- Longs, ids and children ---------------------------------------------------

intptr_t GetWindowLongPtrW(HWND Handle, int32_t Index)
{
    State& S = Global();
    std::lock_guard<std::mutex> Lock(S.Mutex);
    Window* W = FindLocked(S, Handle);
    if (!W)
        return 0;
    // An index without a case reads as 0, as does an unknown handle, so 0 alone does not show a
    // failure.
    switch (Index)
    {
    case GWLP_WNDPROC: return reinterpret_cast<intptr_t>(W->Procedure);
    case GWLP_ID: return intptr_t(W->ControlId);
    case GWL_STYLE: return intptr_t(W->Style);
    case GWL_EXSTYLE: return intptr_t(W->ExStyle);
    case GWLP_USERDATA: return W->UserData;
    case DWLP_MSGRESULT: return W->DialogResult;
    default: return 0;
    }
}

// Answers the old value, so a caller that replaces the window procedure can keep the previous one
// and pass messages on to it through CallWindowProcW. Only the record changes: a new style sends
// no message, but later geometry calls compute the frame from it.
intptr_t SetWindowLongPtrW(HWND Handle, int32_t Index, intptr_t Value)
{
    State& S = Global();
    std::lock_guard<std::mutex> Lock(S.Mutex);
    Window* W = FindLocked(S, Handle);
    if (!W)
        return 0;
    intptr_t Previous = 0;
    switch (Index)
    {
    case GWLP_WNDPROC:
        Previous = reinterpret_cast<intptr_t>(W->Procedure);
        W->Procedure = reinterpret_cast<WNDPROC>(Value);
        break;
    case GWLP_ID:
        Previous = intptr_t(W->ControlId);
        W->ControlId = uintptr_t(Value);
        break;
    case GWL_STYLE:
        Previous = intptr_t(W->Style);
        W->Style = uint32_t(Value);
        break;
    case GWL_EXSTYLE:
        Previous = intptr_t(W->ExStyle);
        W->ExStyle = uint32_t(Value);
        break;
    case GWLP_USERDATA:
        Previous = W->UserData;
        W->UserData = Value;
        break;
    case DWLP_MSGRESULT:
        Previous = W->DialogResult;
        W->DialogResult = Value;
        break;
    default: break;
    }
    return Previous;
}

int32_t GetDlgCtrlID(HWND Handle)
{
    return int32_t(GetWindowLongPtrW(Handle, GWLP_ID));
}

// Gathers the handles under the lock and calls back without it, so the procedure may itself use
// window functions. Returning false from the procedure ends the walk, yet the result is still
// true; false means only that no procedure was given.
bool EnumChildWindows(HWND Parent, WNDENUMPROC Procedure, LPARAM Param)
{
    if (!Procedure)
        return false;
    std::vector<HWND> Descendants;
    {
        State& S = Global();
        std::lock_guard<std::mutex> Lock(S.Mutex);
        // Ids grow with creation, and a child is made after its parent: one
        // pass in order finds every descendant.
        std::vector<HWND> Known{Parent};
        // Known grows during the pass: a child of Parent is added first, and its own child, met
        // later, then matches it. A null Parent finds nothing, because windows without a parent
        // are skipped.
        for (const auto& W : S.Windows)
            if (!W->Destroying && W->Parent && std::find(Known.begin(), Known.end(), W->Parent) != Known.end())
            {
                Known.push_back(HandleOf(W->Id));
                Descendants.push_back(HandleOf(W->Id));
            }
    }
    // An earlier callback may have destroyed a window further down the list, so each handle is
    // tested again just before its call.
    for (HWND Child : Descendants)
        if (IsWindow(Child) && !Procedure(Child, Param))
            break;
    return true;
}

// Looks at direct children only, unlike EnumChildWindows. If several share an id, the first in the
// window list wins; windows being destroyed do not count.
HWND FindChildById(HWND Parent, int32_t Id)
{
    State& S = Global();
    std::lock_guard<std::mutex> Lock(S.Mutex);
    if (!Parent)
        return nullptr;
    for (const auto& W : S.Windows)
        if (W->Parent == Parent && !W->Destroying && int32_t(W->ControlId) == Id)
            return HandleOf(W->Id);
    return nullptr;
}

LRESULT CallWindowProcW(WNDPROC Procedure, HWND Handle, UINT Message, WPARAM WParam, LPARAM LParam)
{
    return Procedure ? Procedure(Handle, Message, WParam, LParam) : 0;
}

bool EnableWindow(HWND Handle, bool Enable)
{
    bool WasDisabled = false;
    {
        State& S = Global();
        std::lock_guard<std::mutex> Lock(S.Mutex);
        Window* W = FindLocked(S, Handle);
        if (!W)
            return false;
        WasDisabled = !W->Enabled;
        W->Enabled = Enable;
    }
    // Equal exactly when the state flips: disabled before (true) and now enabled (true), or
    // enabled before (false) and now disabled (false). Setting the same state again sends nothing.
    if (WasDisabled == Enable)
        SendMessageW(Handle, WM_ENABLE, Enable ? 1 : 0, 0);
    // Tells whether the window was disabled before, not whether the call succeeded; an unknown
    // handle gives false as well.
    return WasDisabled;
}

bool IsWindowEnabled(HWND Handle)
{
    State& S = Global();
    std::lock_guard<std::mutex> Lock(S.Mutex);
    Window* W = FindLocked(S, Handle);
    return W && W->Enabled;
}

// A shared_ptr<void> remembers how to delete the object it was made with, so a window can own data
// of whatever type. New data replaces the window's reference to the old.
bool SetWindowOwnedData(HWND Handle, std::shared_ptr<void> Data)
{
    State& S = Global();
    std::lock_guard<std::mutex> Lock(S.Mutex);
    Window* W = FindLocked(S, Handle);
    if (!W)
        return false;
    W->OwnedData = std::move(Data);
    return true;
}

// The pointer carries no ownership: it is good only while the window, or another holder, keeps the
// data. Null means either no data or no such window.
void* GetWindowOwnedData(HWND Handle)
{
    State& S = Global();
    std::lock_guard<std::mutex> Lock(S.Mutex);
    Window* W = FindLocked(S, Handle);
    return W ? W->OwnedData.get() : nullptr;
}

// --- Focus, capture and activation ---------------------------------------------

HWND SetFocus(HWND Handle)
{
    if (Handle && !IsWindow(Handle))
        return nullptr;
    const HWND Previous = GetFocus();
    if (Previous == Handle)
        return Previous;
    // The focus changes before the messages go out, so a WM_KILLFOCUS handler that asks GetFocus
    // already gets the new window.
    Exchange(&State::Focus, Handle);
    if (Previous && IsWindow(Previous))
        SendMessageW(Previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(Handle), 0);
    // The WM_KILLFOCUS handler may have moved the focus elsewhere; WM_SETFOCUS is then left out,
    // as this window no longer has it.
    if (Handle && GetFocus() == Handle)
        SendMessageW(Handle, WM_SETFOCUS, reinterpret_cast<WPARAM>(Previous), 0);
    return Previous;
}

HWND GetFocus()
{
    State& S = Global();
    std::lock_guard<std::mutex> Lock(S.Mutex);
    return S.Focus;
}

HWND SetCapture(HWND Handle)
{
    if (Handle && !IsWindow(Handle))
        return nullptr;
    const HWND Previous = Exchange(&State::Capture, Handle);
    // Capturing again with the same window is no change and sends nothing. The window that loses
    // the capture gets the new holder in LParam, or 0 when ReleaseCapture ended it.
    if (Previous && Previous != Handle && IsWindow(Previous))
        SendMessageW(Previous, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(Handle));
    return Previous;
}

bool ReleaseCapture()
{
    const HWND Previous = Exchange(&State::Capture, nullptr);
    if (Previous && IsWindow(Previous))
        SendMessageW(Previous, WM_CAPTURECHANGED, 0, 0);
    return true;
}

HWND GetCapture()
{
    State& S = Global();
    std::lock_guard<std::mutex> Lock(S.Mutex);
    return S.Capture;
}

bool SetForegroundWindow(HWND Handle)
{
    if (!IsWindow(Handle))
        return false;
    // Recorded before the activation, so a WM_ACTIVATE handler already finds this window in the
    // foreground.
    Exchange(&State::Foreground, Handle);
    SetActiveWindow(Handle);
    return true;
}

HWND GetForegroundWindow()
{
    State& S = Global();
    std::lock_guard<std::mutex> Lock(S.Mutex);
    return S.Foreground;
}

// The old window hears WA_INACTIVE before the new one hears WA_ACTIVE, and each gets the other's
// handle in LParam. A null handle leaves no window active and sends only the first message.
HWND SetActiveWindow(HWND Handle)
{
    if (Handle && !IsWindow(Handle))
        return nullptr;
    const HWND Previous = Exchange(&State::Active, Handle);
    if (Previous == Handle)
        return Previous;
    if (Previous && IsWindow(Previous))
        SendMessageW(Previous, WM_ACTIVATE, MakeWParam(WA_INACTIVE, 0), reinterpret_cast<LPARAM>(Handle));
    if (Handle)
        SendMessageW(Handle, WM_ACTIVATE, MakeWParam(WA_ACTIVE, 0), reinterpret_cast<LPARAM>(Previous));
    return Previous;
}

HWND GetActiveWindow()
{
    State& S = Global();
    std::lock_guard<std::mutex> Lock(S.Mutex);
    return S.Active;
}

uint32_t GetWindowProcessId(HWND Handle)
{
    // The windows known here belong to this process, so an existing handle is answered with its
    // own id.
    return IsWindow(Handle) ? GetCurrentProcessId() : 0;
}

uint32_t GetCurrentProcessId()
{
    return uint32_t(getpid());
}

// --- Screen and cursor --------------------------------------------------------

int32_t GetSystemMetrics(int32_t Index)
{
    FScreen& Sc = Screen();
    std::lock_guard<std::mutex> Lock(Sc.Mutex);
    // The virtual screen is the same as the single screen, so both pairs of metrics give one size.
    // Other indexes answer 0.
    switch (Index)
    {
    case SM_CXSCREEN:
    case SM_CXVIRTUALSCREEN: return Sc.Width;
    case SM_CYSCREEN:
    case SM_CYVIRTUALSCREEN: return Sc.Height;
    default: return 0;
    }
}

void SetVirtualScreenForTests(int32_t Width, int32_t Height)
{
    FScreen& Sc = Screen();
    std::lock_guard<std::mutex> Lock(Sc.Mutex);
    // At least 1 by 1, so there is a pixel for the cursor. Without a clip rectangle, narrowing the
    // screen to 800 moves a cursor from x 900 to 799.
    Sc.Width = std::max(Width, 1);
    Sc.Height = std::max(Height, 1);
    ClampToClip(Sc);
}

bool GetCursorPos(POINT& Out)
{
    FScreen& Sc = Screen();
    std::lock_guard<std::mutex> Lock(Sc.Mutex);
    Out = Sc.Cursor;
    return true;
}

bool SetCursorPos(int32_t X, int32_t Y)
{
    FScreen& Sc = Screen();
    std::lock_guard<std::mutex> Lock(Sc.Mutex);
    Sc.Cursor = {X, Y};
    // A target outside the allowed area is not refused: the cursor stops at the nearest edge and
    // the call still gives true.
    ClampToClip(Sc);
    return true;
}

// Null lifts the clip. The rectangle is copied, so the caller's need not outlive the call, and the
// cursor is pulled inside at once rather than at its next move.
bool ClipCursor(const RECT* Rect)
{
    FScreen& Sc = Screen();
    std::lock_guard<std::mutex> Lock(Sc.Mutex);
    Sc.Clipped = Rect != nullptr;
    if (Rect)
        Sc.Clip = *Rect;
    ClampToClip(Sc);
    return true;
}

bool GetClipCursor(RECT& Out)
{
    FScreen& Sc = Screen();
    std::lock_guard<std::mutex> Lock(Sc.Mutex);
    Out = Sc.Clipped ? Sc.Clip : RECT{0, 0, Sc.Width, Sc.Height};
    return true;
}

int32_t ShowCursor(bool Show)
{
    FScreen& Sc = Screen();
    std::lock_guard<std::mutex> Lock(Sc.Mutex);
    // A counter, not a switch: from 0 two hides lead to -2, and it takes two shows to get back.
    Sc.DisplayCount += Show ? 1 : -1;
    return Sc.DisplayCount;
}

HCURSOR SetCursor(HCURSOR Cursor)
{
    FScreen& Sc = Screen();
    std::lock_guard<std::mutex> Lock(Sc.Mutex);
    const HCURSOR Previous = Sc.Current;
    Sc.Current = Cursor;
    return Previous;
}

HCURSOR GetCursor()
{
    FScreen& Sc = Screen();
    std::lock_guard<std::mutex> Lock(Sc.Mutex);
    return Sc.Current;
}

// Resource 5 becomes 65541, while 0 stays 0, the value that Current has before a cursor is set.
HCURSOR LoadCursorW(uintptr_t Resource)
{
    // The handle is the resource number moved out of the range of small numbers.
    return Resource ? HCURSOR(0x10000) + Resource : 0;
}

// Puts back only the screen's starting values; windows, focus and capture in State stay as they
// are. Clip may keep its old rectangle, because it is not read while Clipped is false.
void ResetWindowStateForTests()
{
    FScreen& Sc = Screen();
    std::lock_guard<std::mutex> Lock(Sc.Mutex);
    Sc.Width = 1024;
    Sc.Height = 768;
    Sc.Cursor = {};
    Sc.Clipped = false;
    Sc.DisplayCount = 0;
    Sc.Current = 0;
}

} // namespace plat
