/*
 * Registers the window classes of the framework under one window procedure, deletes windows queued
 * for later and routes quit requests to the game thread. Creating the manager registers the
 * classes and messages; each tick then drains the queue held in Window.h's pending list. Tear-down
 * clears the global pointer first, drains the queue a last time unless a critical error is set,
 * and empties both window lists. The quit routing is independent of the manager: it only shares an
 * atomic thread id with the callback it installs.
 */
#include "window/WindowManager.h"

#include "core/PlatformServices.h"
#include "platform/win32/SystemControls.h"
#include "platform/win32/WindowSystem.h"
#include "window/Controls.h"
#include "window/Window.h"

#include <atomic>

using namespace plat;

FWindowManager* ActiveWindowManager = nullptr;
UINT OpenMessage = 0;
UINT WheelMessage = 0;

namespace
{

// The framework classes that wrap a system class, in registration order.
struct FSubclassedClass
{
    const char16_t* Name;
    const char16_t* SystemClass;
};
// Several framework classes may wrap one system class: WListBox and WItemBox both take LISTBOX,
// and each name gets its own super procedure entry.
constexpr FSubclassedClass SubclassedClasses[] = {
    {u"WListBox", u"LISTBOX"},
    {u"WItemBox", u"LISTBOX"},
    {u"WCheckListBox", u"LISTBOX"},
    {u"WBitmapButton", u"BUTTON"},
    {u"WColorButton", u"BUTTON"},
    {u"WTabControl", u"SysTabControl32"},
    {u"WLabel", u"STATIC"},
    {u"WGroupBox", u"BUTTON"},
    {u"WCustomLabel", u"STATIC"},
    {u"WListView", u"SysListView32"},
    {u"WEdit", u"EDIT"},
    {u"WRichEdit", u"RICHEDIT"},
    {u"WComboBox", u"COMBOBOX"},
    {u"WEditTerminal", u"EDIT"},
    {u"WButton", u"BUTTON"},
    {u"WPropertySheet", u"STATIC"},
    {u"WToolTip", u"tooltips_class32"},
    {u"WCoolButton", u"BUTTON"},
    {u"WUrlButton", u"BUTTON"},
    {u"WCheckBox", u"BUTTON"},
    {u"WRadioButton", u"BUTTON"},
    {u"WScrollBar", u"SCROLLBAR"},
    {u"WTreeView", u"SysTreeView32"},
    {u"WTrackBar", u"msctls_trackbar32"},
    {u"WProgressBar", u"msctls_progress32"},
};

// The framework's own classes.
constexpr const char16_t* FrameworkClassNames[] = {
    u"WTerminal",          u"WLog",
    u"WCrashBoxDialog",    u"WProperties",
    u"WObjectProperties",  u"WTemplateProperties",
    u"WConfigProperties",  u"WClassProperties",
    u"WWizardDialog",      u"WWizardPage",
    u"WDragInterceptor",   u"WPictureButton",
    u"WUDNWindow",         u"WThinScrollBar",
    u"WTimeScrollBar",     u"WPropertyPage",
    u"WSplitter",          u"WSplitterPane",
    u"WSplitterContainer",
};
constexpr int32_t FrameworkClassCount = int32_t(sizeof(FrameworkClassNames) / sizeof(FrameworkClassNames[0]));

// Atomic because the thread that asks to quit need not be the one that set the route; 0 means no
// route.
std::atomic<ThreadId> QuitThread{0};

void PostQuitToGameThread()
{
    // One load serves both the test and the post, so a route cleared in between cannot turn the
    // target into thread 0.
    if (const ThreadId Thread = QuitThread.load())
        PostThreadMessageW(Thread, WM_QUIT, 0, 0);
}

bool IsWizardClass(const char16_t* Name)
{
    const char16_t* Wizard = u"WWizard";
    // A name shorter than the prefix ends the loop at its terminator, which differs from the
    // prefix letter, so nothing is read past it. "WLog" fails at index 1, 'L' against 'W'.
    for (int32_t I = 0; Wizard[I]; ++I)
        if (Name[I] != Wizard[I])
            return false;
    return true;
}

} // namespace

const char16_t* const* GetFrameworkClassNames(int32_t& Count)
{
    // Lists the framework's own classes only; the control classes of SubclassedClasses are not in
    // it.
    Count = FrameworkClassCount;
    return FrameworkClassNames;
}

FWindowManager::FWindowManager()
{
    // Each control class runs the framework procedure over its system
    // class's procedure, which becomes the class's super procedure.
    for (const FSubclassedClass& Subclassed : SubclassedClasses)
    {
        WNDCLASSEXW System;
        // A system class that is not available is passed over: its framework class gets no super
        // procedure and is not registered here.
        if (!GetClassInfoExW(Subclassed.SystemClass, System))
            continue;
        SetSuperProc(Subclassed.Name, System.lpfnWndProc);
        char16_t ClassName[WindowClassNameChars];
        FormatFrameworkClassName(ClassName, WindowClassNameChars, Subclassed.Name);
        WNDCLASSEXW Class;
        // The control keeps the style of the class it wraps, so it behaves as the system control
        // does, double clicks included.
        Class.style = System.style;
        Class.lpfnWndProc = FrameworkWindowProc;
        Class.lpszClassName = ClassName;
        RegisterClassExW(Class);
    }
    for (const char16_t* Name : FrameworkClassNames)
    {
        char16_t ClassName[WindowClassNameChars];
        FormatFrameworkClassName(ClassName, WindowClassNameChars, Name);
        WNDCLASSEXW Class;
        // Wizard classes go without CS_DBLCLKS, so Windows sends them no double-click messages.
        Class.style = IsWizardClass(Name) ? 0 : CS_DBLCLKS;
        Class.lpfnWndProc = FrameworkWindowProc;
        Class.lpszClassName = ClassName;
        RegisterClassExW(Class); // a class left by an earlier manager stays as it is
    }
    OpenMessage = RegisterWindowMessageW(u"OstrelOpen");
    WheelMessage = RegisterWindowMessageW(u"MSWHEEL_ROLLMSG");
}

FWindowManager::~FWindowManager()
{
    TearDown();
}

void FWindowManager::Tick(float)
{
    TArray<WWindow*>& Pending = GetPendingDeleteWindows();
    // A window's destructor takes it out of the queue.
    while (Pending.Num() > 0)
    {
        // The head is read afresh each round because a destructor may remove or queue other
        // windows. With A and B queued, if deleting A queues C, the loop goes on with B and then
        // C.
        WWindow* First = Pending[0];
        delete First;
        // First is only compared as an address here; the object is already gone.
        if (Pending.Num() > 0 && Pending[0] == First)
            Pending.Remove(0); // a window whose destructor kept it queued
    }
}

void FWindowManager::TearDown()
{
    if (Torn)
        return;
    // Set before any window is deleted, so a nested call or the later destructor returns at once.
    Torn = true;
    if (ActiveWindowManager == this)
        ActiveWindowManager = nullptr;
    if (!GFrameworkCriticalErrorFlag.load() || !GFrameworkCriticalErrorFlag.load()->load())
        Tick(0.0f);
    GetLiveWindows().Empty();
    GetPendingDeleteWindows().Empty();
}

FWindowManager* CreateWindowManager()
{
    if (!ActiveWindowManager)
        ActiveWindowManager = new FWindowManager;
    return ActiveWindowManager;
}

void DestroyWindowManager()
{
    // TearDown clears the global pointer, so the local copy is what remains to delete.
    FWindowManager* Manager = ActiveWindowManager;
    if (!Manager)
        return;
    Manager->TearDown();
    delete Manager;
}

void RouteQuitMessagesTo(ThreadId GameThread)
{
    // Stored before the callback is installed, so a quit request arriving right after finds its
    // thread.
    QuitThread = GameThread;
    if (GameThread)
    {
        {
            // The thread's queue must exist before anyone posts to it.
            if (GameThread == CurrentThreadId())
                EnsureThreadMessageQueue();
        }
        GPostQuitMessage = &PostQuitToGameThread;
    }
    else if (GPostQuitMessage == &PostQuitToGameThread)
    {
        // Only this file's own callback is removed; one installed by someone else stays.
        GPostQuitMessage = nullptr;
    }
}
