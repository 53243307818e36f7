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

class WWindow;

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

    // Handlers: the base ones do nothing.
    virtual void OnCopyData(plat::WPARAM, const plat::COPYDATASTRUCT*) {}
    virtual void OnSetFocus(plat::HWND) {}
    virtual void OnKillFocus(plat::HWND) {}
    virtual void OnSize(uint32_t, int32_t, int32_t) {}
    virtual void OnCommand(int32_t) {}
    virtual void OnChar(char16_t) {}
    virtual void OnKeyDown(char16_t) {}
    virtual void OnCut() {}
    virtual void OnCopy() {}
    virtual void OnPaste() {}
    virtual void OnUndo() {}
    virtual void OnShowWindow(bool) {}
    virtual void OnCreate() {}
    virtual void OnTimer() {}
    // Destroys the window; answers 1 (the default processing that follows
    // has nothing left to do).
    virtual int32_t OnClose();
    // Leaves the live windows and forgets the handle.
    virtual void OnDestroy();

    // Creates the system window of this object; false when that failed.
    bool CreateHandle(uint32_t ExStyle, const char16_t* Title, uint32_t Style, int32_t X, int32_t Y, int32_t Width,
                      int32_t Height, plat::HWND Parent, uintptr_t MenuOrId);

    plat::HWND Handle = nullptr;
    FName PositionName;
    uint16_t ControlId = 0;
    uint16_t NextChildId = 8192;
    uint32_t Flags = 0;
    WWindow* Owner = nullptr;
    FWindowNotify* Notify = nullptr;
    int32_t Visible = 1;
    plat::WPARAM LastWParam = 0;
    plat::LPARAM LastLParam = 0;

protected:
    // The first destructor of the family to run destroys the system window,
    // so the handlers that run meanwhile are those of a whole object; every
    // derived destructor with handlers of its own calls it first.
    void DestroyFromDestructor();

private:
    plat::HWND DispatchHandle = nullptr; // the handle of the message being dispatched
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

// The class procedure of every framework class.
plat::LRESULT FrameworkWindowProc(plat::HWND Handle, plat::UINT Message, plat::WPARAM WParam, plat::LPARAM LParam);
