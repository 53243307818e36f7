#include "window/Window.h"

#include "core/NoDestroy.h"
#include "core/PlatformServices.h"
#include "platform/win32/TextFormat.h"
#include "platform/win32/WindowSystem.h"

using namespace plat;

std::atomic<const std::atomic<int32_t>*> GFrameworkCriticalErrorFlag{nullptr};

namespace
{

struct FWindowLists
{
    TArray<WWindow*> Live;
    TArray<WWindow*> PendingDelete;
};

constinit TNoDestroy<FWindowLists> WindowLists;

bool CriticalErrorActive()
{
    const std::atomic<int32_t>* Flag = GFrameworkCriticalErrorFlag.load();
    return Flag && Flag->load() != 0;
}

void RemoveAll(TArray<WWindow*>& List, WWindow* Window)
{
    for (int32_t I = List.Num() - 1; I >= 0; --I)
        if (List[I] == Window)
            List.Remove(I);
}

} // namespace

void ThrowNoRoute()
{
    throw NoRouteText;
}

void FormatFrameworkClassName(char16_t* Out, int32_t MaxLength, const char16_t* ClassName)
{
    if (!Out || MaxLength < 1)
        return;
    if (FormatText(Out, size_t(MaxLength), u"%sOstrel%s", ::GetExecutableBaseName(), ClassName ? ClassName : u"") < 0)
        Out[MaxLength - 1] = 0;
}

TArray<WWindow*>& GetLiveWindows()
{
    return WindowLists.Value.Live;
}

TArray<WWindow*>& GetPendingDeleteWindows()
{
    return WindowLists.Value.PendingDelete;
}

void DeleteWindowLater(WWindow* Window)
{
    if (Window)
        GetPendingDeleteWindows().AddUniqueItem(Window);
}

WWindow* FindLiveWindow(HWND Handle)
{
    if (!Handle)
        return nullptr;
    for (WWindow* Window : GetLiveWindows())
        if (Window->Handle == Handle)
            return Window;
    return nullptr;
}

// ---------------------------------------------------------------------------

WWindow::WWindow(FName InPositionName, WWindow* InOwner) : PositionName(InPositionName), Owner(InOwner)
{
}

WWindow::~WWindow()
{
    DestroyFromDestructor();
    RemoveAll(GetPendingDeleteWindows(), this);
}

void WWindow::DestroyFromDestructor()
{
    if (Flags & WINDOW_Destroyed)
        return;
    Flags |= WINDOW_Destroyed;
    // Called from each destructor of the family, so the handlers that run
    // meanwhile are those of the class being destroyed.
    DestroyNow();
}

void WWindow::SetVisible(bool Show)
{
    Visible = Show ? 1 : 0;
    if (Handle)
        ShowWindow(Handle, Show ? SW_SHOW : SW_HIDE);
}

void WWindow::DestroyNow()
{
    if (Notify)
        Notify->WindowDestroyed(this);
    if (Handle)
        DestroyWindow(Handle);
    RemoveAll(GetLiveWindows(), this);
}

void WWindow::FormatClassName(char16_t* Out, int32_t MaxLength) const
{
    FormatFrameworkClassName(Out, MaxLength, GetFrameworkClassName());
}

LRESULT WWindow::HandleMessage(UINT Message, WPARAM WParam, LPARAM LParam)
{
    LastWParam = WParam;
    LastLParam = LParam;
    DispatchHandle = Handle;
    try
    {
        switch (Message)
        {
        case WM_CREATE: OnCreate(); break;
        case WM_DESTROY: OnDestroy(); break;
        case WM_SIZE: OnSize(uint32_t(WParam), LowWord(uintptr_t(LParam)), HighWord(uintptr_t(LParam))); break;
        case WM_SETFOCUS: OnSetFocus(reinterpret_cast<HWND>(WParam)); break;
        case WM_KILLFOCUS: OnKillFocus(reinterpret_cast<HWND>(WParam)); break;
        case WM_CLOSE:
            if (!OnClose())
                return 0;
            break;
        case WM_SHOWWINDOW: OnShowWindow(WParam != 0); break;
        case WM_COPYDATA: OnCopyData(WParam, reinterpret_cast<const COPYDATASTRUCT*>(LParam)); break;
        case WM_COMMAND: OnCommand(int32_t(WParam)); break;
        case WM_KEYDOWN: OnKeyDown(char16_t(WParam)); break;
        case WM_CHAR: OnChar(char16_t(WParam)); break;
        case WM_TIMER: OnTimer(); break;
        case WM_CUT: OnCut(); break;
        case WM_COPY: OnCopy(); break;
        case WM_PASTE: OnPaste(); break;
        case WM_UNDO: OnUndo(); break;
        default: break;
        }
        // The handler may have destroyed the window: nothing is left to do.
        if (Message != WM_DESTROY && Handle != DispatchHandle)
            return 0;
        return DefaultMessage(Message, WParam, LParam);
    }
    catch (const char16_t*)
    {
        return 0; // "NoRoute": the handler stopped the message
    }
}

LRESULT WWindow::DefaultMessage(UINT Message, WPARAM WParam, LPARAM LParam)
{
    // During WM_DESTROY the object has let go of its handle already.
    return DefWindowProcW(Handle ? Handle : DispatchHandle, Message, WParam, LParam);
}

FString WWindow::ReadText()
{
    const int32_t Length = GetTextLength();
    if (Length <= 0 || !Handle)
        return FString();
    TArray<char16_t> Buffer;
    Buffer.AddZeroed(Length + 1);
    GetWindowTextW(Handle, Buffer.GetData(), Length + 1);
    return FString(Buffer.GetData());
}

void WWindow::WriteText(const char16_t* Text)
{
    if (Handle && IsWindow(Handle))
        SetWindowTextW(Handle, Text);
}

int32_t WWindow::GetTextLength()
{
    return Handle ? GetWindowTextLengthW(Handle) : 0;
}

int32_t WWindow::OnClose()
{
    if (Handle)
    {
        DestroyWindow(Handle);
        Handle = nullptr;
    }
    return 1;
}

void WWindow::OnDestroy()
{
    RemoveAll(GetLiveWindows(), this);
    Handle = nullptr;
}

bool WWindow::CreateHandle(uint32_t ExStyle, const char16_t* Title, uint32_t Style, int32_t X, int32_t Y, int32_t Width,
                           int32_t Height, HWND Parent, uintptr_t MenuOrId)
{
    GetLiveWindows().AddItem(this);
    char16_t ClassName[WindowClassNameChars];
    FormatClassName(ClassName, WindowClassNameChars);
    const HWND Made = CreateWindowExW(ExStyle, ClassName, Title, Style, X, Y, Width, Height, Parent, MenuOrId, this);
    if (!Made)
    {
        RemoveAll(GetLiveWindows(), this);
        Handle = nullptr;
        return false;
    }
    Handle = Made;
    return true;
}

// ---------------------------------------------------------------------------

LRESULT FrameworkWindowProc(HWND Handle, UINT Message, WPARAM WParam, LPARAM LParam)
{
    WWindow* Window = FindLiveWindow(Handle);
    if (!Window && Message == WM_NCCREATE && LParam)
    {
        auto* Candidate = static_cast<WWindow*>(reinterpret_cast<const CREATESTRUCTW*>(LParam)->lpCreateParams);
        int32_t Index = 0;
        if (Candidate && GetLiveWindows().FindItem(Candidate, Index))
        {
            Candidate->Handle = Handle;
            Window = Candidate;
        }
    }
    if (!Window || CriticalErrorActive())
        return DefWindowProcW(Handle, Message, WParam, LParam);
    return Window->HandleMessage(Message, WParam, LParam);
}
