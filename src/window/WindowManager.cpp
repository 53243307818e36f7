#include "window/WindowManager.h"

#include "core/PlatformServices.h"
#include "platform/win32/WindowSystem.h"
#include "window/Window.h"

#include <atomic>

using namespace plat;

FWindowManager* ActiveWindowManager = nullptr;
UINT OpenMessage = 0;
UINT WheelMessage = 0;

namespace
{

// The framework's own classes. The control classes that wrap system controls
// have no system controls to wrap without a display and are not registered.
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

std::atomic<ThreadId> QuitThread{0};

void PostQuitToGameThread()
{
    if (const ThreadId Thread = QuitThread.load())
        PostThreadMessageW(Thread, WM_QUIT, 0, 0);
}

bool IsWizardClass(const char16_t* Name)
{
    const char16_t* Wizard = u"WWizard";
    for (int32_t I = 0; Wizard[I]; ++I)
        if (Name[I] != Wizard[I])
            return false;
    return true;
}

} // namespace

const char16_t* const* GetFrameworkClassNames(int32_t& Count)
{
    Count = FrameworkClassCount;
    return FrameworkClassNames;
}

FWindowManager::FWindowManager()
{
    for (const char16_t* Name : FrameworkClassNames)
    {
        char16_t ClassName[WindowClassNameChars];
        FormatFrameworkClassName(ClassName, WindowClassNameChars, Name);
        WNDCLASSEXW Class;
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
        WWindow* First = Pending[0];
        delete First;
        if (Pending.Num() > 0 && Pending[0] == First)
            Pending.Remove(0); // a window whose destructor kept it queued
    }
}

void FWindowManager::TearDown()
{
    if (Torn)
        return;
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
    FWindowManager* Manager = ActiveWindowManager;
    if (!Manager)
        return;
    Manager->TearDown();
    delete Manager;
}

void RouteQuitMessagesTo(ThreadId GameThread)
{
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
        GPostQuitMessage = nullptr;
    }
}
