#pragma once
// The window framework: every window of the program is an object of a class
// derived from WWindow. One window procedure (FrameworkWindowProc) serves
// every framework class; it finds the object of a window handle among the
// live windows and hands the message to the object's dispatcher, which calls
// a virtual handler per message. A handler stops the default processing of a
// message by throwing the wide text "NoRoute" (ThrowNoRoute).
//
// Window classes are named "%sOstrel%s" from the executable's base name and
// the framework class name ("WLog"). Windows asked to go away later are
// queued and deleted by the window manager's next tick (WindowManager.h).
//
// Everything here runs on the game thread, the thread that pumps messages.

#include "core/Array.h"
#include "core/Names.h"
#include "core/String.h"
#include "platform/win32/WindowsMessages.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class WWindow;
class WControl;

// A callback to a member function of a target that takes nothing. A
// delegate without a target does nothing when invoked.
class FWindowDelegate
{
public:
    FWindowDelegate() = default;
    template <class T>
    FWindowDelegate(T* InTarget, void (T::*InHandler)())
        : Target(InTarget),
          Handler(InTarget ? std::function<void()>([InTarget, InHandler] { (InTarget->*InHandler)(); })
                           : std::function<void()>())
    {
    }
    void operator()() const
    {
        if (Target && Handler)
            Handler();
    }
    bool IsBound() const { return Target != nullptr; }

private:
    void* Target = nullptr;
    std::function<void()> Handler;
};

// Sees selected input of a window before the window handles it. Point is x
// and y of the message's lParam (low and high word, unsigned).
class FControlHook
{
public:
    virtual void HookChar(WWindow* Source, char16_t Character) = 0;
    virtual void HookKeyDown(WWindow* Source, int32_t Key) = 0;
    virtual void HookLeftButtonDown(WWindow* Source, const int32_t (&Point)[2]) = 0;
    virtual void HookRightButtonDown(WWindow* Source, const int32_t (&Point)[2]) = 0;

protected:
    ~FControlHook() = default;
};

// Rectangles and points of the framework.
struct WinRect
{
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
    int32_t Width() const { return Right - Left; }
    int32_t Height() const { return Bottom - Top; }
};
struct WinPoint
{
    int32_t X = 0, Y = 0;
};
inline WinRect operator+(const WinRect& R, const WinPoint& P)
{
    return {R.Left + P.X, R.Top + P.Y, R.Right + P.X, R.Bottom + P.Y};
}
inline WinRect operator-(const WinRect& R, const WinPoint& P)
{
    return {R.Left - P.X, R.Top - P.Y, R.Right - P.X, R.Bottom - P.Y};
}
// The rightmost Width pixels of a rectangle.
inline WinRect RightPart(const WinRect& R, int32_t Width)
{
    return {R.Left > R.Right - Width ? R.Left : R.Right - Width, R.Top, R.Right, R.Bottom};
}

// Told when a window is destroyed (and, by property windows, of edits).
class FWindowNotify
{
public:
    virtual void WindowDestroyed(WWindow* Source) = 0;
    virtual void BeforeChange(WWindow*) {}
    virtual void AfterChange(WWindow*) {}
    virtual void ExecFrom(WWindow*, const char16_t*) {}

protected:
    ~FWindowNotify() = default;
};

// Window flags.
enum EWindowFlags : uint32_t
{
    WINDOW_Destroyed = 0x1, // set once, before the system window is destroyed
    WINDOW_IsMdiChild = 0x2,
};

inline constexpr int32_t WindowClassNameChars = 256;
// The text a handler throws to stop the default processing of its message.
inline constexpr const char16_t* NoRouteText = u"NoRoute";
[[noreturn]] void ThrowNoRoute();

// "%sOstrel%s" with the executable's base name and ClassName, at most
// MaxLength characters with the terminator.
void FormatFrameworkClassName(char16_t* Out, int32_t MaxLength, const char16_t* ClassName);

class WWindow
{
public:
    WWindow(FName InPositionName = FName(), WWindow* InOwner = nullptr);
    // Destroys the system window (DestroyNow) unless that happened already
    // and leaves the queue of windows to delete.
    virtual ~WWindow();
    WWindow(const WWindow&) = delete;
    WWindow& operator=(const WWindow&) = delete;

    // Stores Visible and shows or hides the window.
    virtual void SetVisible(bool Show);
    // Tells Notify, destroys the system window (OnDestroy runs while the
    // object is whole) and leaves the live windows.
    virtual void DestroyNow();
    // The framework class name ("WLog"); the system class name is formed from it.
    virtual const char16_t* GetFrameworkClassName() const = 0;
    void FormatClassName(char16_t* Out, int32_t MaxLength) const;

    // The dispatcher (see the file comment).
    virtual plat::LRESULT HandleMessage(plat::UINT Message, plat::WPARAM WParam, plat::LPARAM LParam);
    virtual plat::LRESULT DefaultMessage(plat::UINT Message, plat::WPARAM WParam, plat::LPARAM LParam);

    virtual FString ReadText();
    virtual void WriteText(const char16_t* Text);
    virtual int32_t GetTextLength();

    // The package whose localized texts the window's dialogs use.
    virtual const char16_t* GetLocalizePackage() const { return u"Window"; }
    // A command or notification of the owner's message, offered to a
    // control first; non-zero stops the owner's processing.
    virtual int32_t InterceptCommand(plat::UINT, plat::WPARAM, plat::LPARAM) { return 0; }

    // Handlers: the base ones do nothing.
    virtual void OnCopyData(plat::WPARAM, const plat::COPYDATASTRUCT*) {}
    virtual void OnSetFocus(plat::HWND) {}
    virtual void OnKillFocus(plat::HWND) {}
    virtual void OnSize(uint32_t, int32_t, int32_t) {}
    virtual void OnWindowPosChanging(int32_t*, int32_t*, int32_t*, int32_t*) {}
    virtual void OnMove(int32_t, int32_t) {}
    virtual void OnCommand(int32_t) {}
    virtual int32_t OnSysCommand(int32_t) { return 0; }
    // Keeps the window on the virtual screen.
    virtual void OnActivate(bool Active);
    virtual void OnChar(char16_t) {}
    virtual void OnKeyDown(char16_t) {}
    virtual void OnKeyUp(plat::WPARAM, plat::LPARAM) {}
    virtual void OnCut() {}
    virtual void OnCopy() {}
    virtual void OnPaste() {}
    virtual void OnUndo() {}
    virtual void OnShowWindow(bool) {}
    virtual int32_t OnEraseBackground() { return 0; }
    virtual void OnVScroll(plat::WPARAM, plat::LPARAM) {}
    virtual void OnHScroll(plat::WPARAM, plat::LPARAM) {}
    virtual void OnPaint() {}
    virtual void OnCreate() {}
    virtual void OnDrawItem(void*) {}    // a DRAWITEMSTRUCT, on the control that owns the item
    virtual void OnMeasureItem(void*) {} // a MEASUREITEMSTRUCT
    virtual void OnInitDialog() {}
    virtual void OnEnterIdle() {}
    virtual void OnTimer() {}
    virtual void OnCaptureLost() {}
    virtual void OnMdiActivate(bool) {}
    virtual void OnMouseMove(int32_t, int32_t, int32_t) {}
    virtual void OnMouseWheel(int32_t, int32_t, int32_t) {}
    virtual void OnLeftButtonUp() {}
    virtual void OnLeftButtonDown() {}
    virtual void OnLeftButtonDoubleClick() {}
    virtual void OnMiddleButtonUp() {}
    virtual void OnMiddleButtonDown() {}
    virtual void OnMiddleButtonDoubleClick() {}
    virtual void OnRightButtonUp() {}
    virtual void OnRightButtonDown() {}
    virtual void OnRightButtonDoubleClick() {}
    // A drag interceptor owned by this window ended (WDragInterceptor).
    virtual void OnDragFinished(WWindow*, bool) {}
    virtual int32_t OnSetCursor() { return 0; }
    // Destroys the window (an MDI child asks its owner to); answers 1 (the
    // default processing that follows has nothing left to do).
    virtual int32_t OnClose();
    // Saves the position, leaves the live windows and forgets the handle.
    virtual void OnDestroy();

    // Creates the system window of this object; false when that failed. A
    // position saved under PositionName replaces X and Y (and, with
    // WS_THICKFRAME, the size); each live window of the same name moves it
    // 16 pixels further.
    bool CreateHandle(uint32_t ExStyle, const char16_t* Title, uint32_t Style, int32_t X, int32_t Y, int32_t Width,
                      int32_t Height, plat::HWND Parent, uintptr_t MenuOrId);

    // The window rectangle on the screen, or in the owner's client area.
    WinRect GetWindowRectIn(bool OwnerRelative) const;
    void Resize(int32_t Width, int32_t Height, bool Repaint);
    void MoveTo(const WinRect& Rect, bool Repaint);
    // A window that left the virtual screen (more than 4 pixels) comes back to 0.
    void ClampToVirtualScreen();
    WinPoint GetCursorPosition() const;
    WinRect ToScreen(const WinRect& Rect) const;
    WinRect ToClient(const WinRect& Rect) const;
    // A one-pixel bevel: (159,159,159) top-left and (106,106,106)
    // bottom-right when raised, swapped otherwise.
    void DrawBevel(const WinRect& Rect, bool Raised);

    plat::HWND Handle = nullptr;
    FName PositionName;
    uint16_t ControlId = 0;
    uint16_t NextChildId = 8192;
    uint32_t Flags = 0;
    WWindow* Owner = nullptr;
    FWindowNotify* Notify = nullptr;
    FControlHook* Hook = nullptr;
    TArray<WControl*> Controls; // not owned
    int32_t Visible = 1;
    plat::WPARAM LastWParam = 0;
    plat::LPARAM LastLParam = 0;
    int32_t PrivateResult = 0; // the answer to message 0x8034

protected:
    // The first destructor of the family to run destroys the system window,
    // so the handlers that run meanwhile are those of a whole object; every
    // derived destructor with handlers of its own calls it first.
    void DestroyFromDestructor();

    plat::HWND DispatchHandle = nullptr; // the handle of the message being dispatched
    // Cleared by the destructor: a dispatch whose handler deleted the window
    // (a control removed by its own delegate) touches nothing of it after.
    std::shared_ptr<int32_t> LifeToken = std::make_shared<int32_t>(1);
};

// A change made through a window (null: none): the window's notify hook hears
// of it when the scope opens and again when it closes.
class FWindowChangeScope
{
public:
    explicit FWindowChangeScope(WWindow* InWindow) : Window(InWindow), Notify(InWindow ? InWindow->Notify : nullptr)
    {
        if (Notify)
            Notify->BeforeChange(Window);
    }
    ~FWindowChangeScope()
    {
        if (Notify)
            Notify->AfterChange(Window);
    }
    FWindowChangeScope(const FWindowChangeScope&) = delete;
    FWindowChangeScope& operator=(const FWindowChangeScope&) = delete;

private:
    WWindow* Window;
    FWindowNotify* Notify;
};

// Every framework window that is being created or has a system window, in
// order of creation; and the windows the next tick deletes.
TArray<WWindow*>& GetLiveWindows();
TArray<WWindow*>& GetPendingDeleteWindows();
// Queues a window for deletion by the window manager's next tick.
void DeleteWindowLater(WWindow* Window);
// The live window of a handle, or null.
WWindow* FindLiveWindow(plat::HWND Handle);

// The process's critical-error flag (the launcher points it at its own):
// while it is set, framework windows get only the default processing, so
// the error report never re-enters engine code.
extern std::atomic<const std::atomic<int32_t>*> GFrameworkCriticalErrorFlag;

// The class procedure of every framework class and the dialog procedure of
// every framework dialog.
plat::LRESULT FrameworkWindowProc(plat::HWND Handle, plat::UINT Message, plat::WPARAM WParam, plat::LPARAM LParam);

// Modal dialog loops running (DialogWindow.h); while above 0 windows skip
// their activation handling.
extern int32_t ModalCount;
// The last wParam of WM_ACTIVATEAPP.
extern int32_t AppActive;
// Told when the focus moves between this process and another (the client
// installs it): true when the application gained the focus.
extern void (*GAppFocusChanged)(bool Gained);
// The private message answered with PrivateResult.
inline constexpr plat::UINT PrivateResultMessage = 0x8034;
// Section of the system ini that keeps window positions.
inline constexpr const char16_t* WindowPositionsSection = u"WindowPositions";
