/*
 * Ties system windows to WWindow objects and turns their messages into handler calls. CreateHandle
 * lists the object as live and creates the window; FrameworkWindowProc finds the object by its
 * handle, or binds it during creation, and passes messages to HandleMessage, which runs the hook
 * and the matching handler before the default handling. Handlers may destroy or delete their own
 * window, so HandleMessage holds a share of LifeToken and the handle it started with to tell when
 * to stop. Destruction runs through DestroyNow and OnDestroy, which take the object off the live
 * list.
 */
#include "window/Window.h"

#include "core/CommandParse.h"
#include "core/NoDestroy.h"
#include "core/PlatformServices.h"
#include "core/SettingsStore.h"
#include "platform/win32/Gdi.h"
#include "platform/win32/SystemControls.h"
#include "platform/win32/TextFormat.h"
#include "platform/win32/WindowState.h"
#include "platform/win32/WindowSystem.h"
#include "window/Controls.h"

#include <string>
#include <string_view>

using namespace plat;

// Null, or pointing to zero, in normal running. Once the flag is non-zero, FrameworkWindowProc
// gives messages to the default handling and the handlers no longer run.
std::atomic<const std::atomic<int32_t>*> GFrameworkCriticalErrorFlag{nullptr};
int32_t ModalCount = 0;
int32_t AppActive = 0;
// Optional; called when the focus moves between a window here and one of another process, with
// true for gained.
void (*GAppFocusChanged)(bool Gained) = nullptr;

namespace
{

struct FWindowLists
{
    TArray<WWindow*> Live;
    TArray<WWindow*> PendingDelete;
};

// constinit makes the lists ready before dynamic initialisation, so a window created by another
// static object's constructor can use them.
constinit TNoDestroy<FWindowLists> WindowLists;

bool CriticalErrorActive()
{
    const std::atomic<int32_t>* Flag = GFrameworkCriticalErrorFlag.load();
    return Flag && Flag->load() != 0;
}

void RemoveAll(TArray<WWindow*>& List, WWindow* Window)
{
    // Walks backwards because Remove shifts later items down; going forwards would skip the item
    // after each removal.
    for (int32_t I = List.Num() - 1; I >= 0; --I)
        if (List[I] == Window)
            List.Remove(I);
}

} // namespace

void ThrowNoRoute()
{
    // For handlers running under HandleMessage, which catches const char16_t* and returns 0
    // without the default handling. Code after a call is not reached.
    throw NoRouteText;
}

void FormatFrameworkClassName(char16_t* Out, int32_t MaxLength, const char16_t* ClassName)
{
    if (!Out || MaxLength < 1)
        return;
    // A base name of Game and the class WLog give "GameOstrelWLog". CreateHandle creates windows
    // by this name, so the class must be registered under the same text.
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
    // Only queues the window, once however often it is asked; the destructor takes it off the list
    // again.
    if (Window)
        GetPendingDeleteWindows().AddUniqueItem(Window);
}

WWindow* FindLiveWindow(HWND Handle)
{
    // Windows are on the live list before they have a handle, so a null lookup would match one of
    // those.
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

// The token is zeroed first: HandleMessage calls still on the stack hold a share of it and learn
// from the 0 that the object is gone.
WWindow::~WWindow()
{
    *LifeToken = 0;
    DestroyFromDestructor();
    RemoveAll(GetPendingDeleteWindows(), this);
}

void WWindow::DestroyFromDestructor()
{
    if (Flags & WINDOW_Destroyed)
        return;
    // Set before DestroyNow, so the same call from the base destructors that follow returns at
    // once.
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
    // The handle at entry. A different Handle after a handler means the window was destroyed
    // meanwhile; DefaultMessage also falls back on this one once OnDestroy has cleared Handle.
    DispatchHandle = Handle;
    // A shared copy outlives the object, so it can be read even after a handler has deleted the
    // window.
    const std::shared_ptr<int32_t> Life = LifeToken;
    const uint16_t Low = LowWord(uintptr_t(LParam));
    const uint16_t High = HighWord(uintptr_t(LParam));
    try
    {
        if (Hook)
        {
            const int32_t Point[2] = {Low, High};
            switch (Message)
            {
            case WM_CHAR: Hook->HookChar(this, char16_t(WParam)); break;
            case WM_KEYDOWN: Hook->HookKeyDown(this, int32_t(WParam)); break;
            case WM_LBUTTONDOWN: Hook->HookLeftButtonDown(this, Point); break;
            case WM_RBUTTONDOWN: Hook->HookRightButtonDown(this, Point); break;
            default: break;
            }
            // The hook destroyed (or deleted) the window: nothing is left to do.
            if (!*Life || Handle != DispatchHandle)
                return 0;
        }
        if (!(Flags & WINDOW_IsMdiChild) && ModalCount == 0)
        {
            if (Message == WM_ACTIVATEAPP)
            {
                // Stored before the send: when the program loses activation, AppActive is already
                // 0 as WM_NCACTIVATE arrives, and the check below lets it through to draw the
                // caption inactive.
                AppActive = int32_t(WParam);
                SendMessageW(Handle, WM_NCACTIVATE, WParam, 0);
                return DefaultMessage(Message, WParam, LParam);
            }
            // While the program is active, the caption stays drawn as active when another of its
            // windows takes over. Returning 1 permits the change, and skipping the default
            // handling avoids the repaint.
            if (Message == WM_NCACTIVATE && AppActive && !WParam)
                return 1;
        }
        switch (Message)
        {
        case WM_CREATE: OnCreate(); break;
        case WM_DESTROY: OnDestroy(); break;
        case WM_MOVE: OnMove(Low, High); break;
        case WM_SIZE: OnSize(uint32_t(WParam), Low, High); break;
        case WM_ACTIVATE: OnActivate(LowWord(WParam) != 0); break;
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
        {
            HWND Other = reinterpret_cast<HWND>(WParam);
            // WParam can be null when the focus goes to another program, so the foreground window
            // stands in for the one gaining it.
            if (!Other && Message == WM_KILLFOCUS)
                Other = GetForegroundWindow();
            if (GAppFocusChanged && Other && GetWindowProcessId(Other) != GetCurrentProcessId())
                GAppFocusChanged(Message == WM_SETFOCUS);
            if (Message == WM_SETFOCUS)
                OnSetFocus(reinterpret_cast<HWND>(WParam));
            else
                OnKillFocus(reinterpret_cast<HWND>(WParam));
            break;
        }
        case WM_PAINT: OnPaint(); break;
        case WM_CLOSE:
            // 0 stops the message; anything else goes on, and the check after the switch returns 0
            // if the window was destroyed.
            if (!OnClose())
                return 0;
            break;
        case WM_ERASEBKGND:
            if (OnEraseBackground())
                return 1;
            break;
        case WM_SHOWWINDOW: OnShowWindow(WParam != 0); break;
        case WM_SETCURSOR:
            if (OnSetCursor())
                return 1;
            break;
        case WM_DRAWITEM:
        {
            auto* Item = reinterpret_cast<DRAWITEMSTRUCT*>(LParam);
            for (WControl* Control : Controls)
                if (Item && Control->Handle == Item->hwndItem)
                {
                    Control->OnDrawItem(Item);
                    break;
                }
            return 1;
        }
        case WM_MEASUREITEM:
        {
            auto* Item = reinterpret_cast<MEASUREITEMSTRUCT*>(LParam);
            // Matched by id, because MEASUREITEMSTRUCT carries no window handle as DRAWITEMSTRUCT
            // does.
            for (WControl* Control : Controls)
                if (Item && Control->ControlId == Item->CtlID)
                {
                    Control->OnMeasureItem(Item);
                    break;
                }
            return 1;
        }
        case WM_WINDOWPOSCHANGING:
            if (auto* Position = reinterpret_cast<int32_t*>(LParam))
                OnWindowPosChanging(&Position[0], &Position[1], &Position[2], &Position[3]);
            break;
        case WM_COPYDATA: OnCopyData(WParam, reinterpret_cast<const COPYDATASTRUCT*>(LParam)); break;
        case WM_NOTIFY:
            for (int32_t I = 0; I < Controls.Num(); ++I)
                if (Controls[I]->ControlId == uint16_t(WParam) &&
                    Controls[I]->InterceptCommand(Message, WParam, LParam))
                    return 1;
            if (!*Life)
                return 0;
            OnCommand(int32_t(WParam));
            break;
        case WM_KEYDOWN: OnKeyDown(char16_t(WParam)); break;
        case WM_KEYUP: OnKeyUp(WParam, LParam); break;
        case WM_CHAR: OnChar(char16_t(WParam)); break;
        case WM_INITDIALOG: OnInitDialog(); break;
        case WM_SYSCOMMAND:
            if (OnSysCommand(int32_t(WParam)))
                return 1;
            break;
        case WM_TIMER: OnTimer(); break;
        case WM_HSCROLL:
        case WM_VSCROLL:
        case WM_COMMAND:
            // Scroll messages run their own handler and then, like WM_COMMAND, go to the control
            // named by LParam and, if it does not take them, to OnCommand. A menu command has
            // LParam 0, and the test of the control's handle keeps it from matching a control that
            // has none.
            if (Message == WM_HSCROLL)
                OnHScroll(WParam, LParam);
            else if (Message == WM_VSCROLL)
                OnVScroll(WParam, LParam);
            // A control deleted by an earlier one's delegate leaves the list:
            // the index walk stops at the end of what is left.
            for (int32_t I = 0; I < Controls.Num(); ++I)
                if (Controls[I]->Handle && Controls[I]->Handle == reinterpret_cast<HWND>(LParam) &&
                    Controls[I]->InterceptCommand(Message, WParam, LParam))
                    return 1;
            // *Life is tested first, since Handle lies inside the object and may not be read once
            // that is deleted.
            if (!*Life || Handle != DispatchHandle)
                return 0;
            OnCommand(int32_t(WParam));
            break;
        case WM_ENTERIDLE: OnEnterIdle(); break;
        case WM_MOUSEMOVE: OnMouseMove(int32_t(WParam), Low, High); break;
        case WM_MOUSEWHEEL: OnMouseWheel(int32_t(WParam), Low, High); break;
        case WM_LBUTTONUP: OnLeftButtonUp(); break;
        case WM_LBUTTONDOWN: OnLeftButtonDown(); break;
        case WM_LBUTTONDBLCLK: OnLeftButtonDoubleClick(); break;
        case WM_MBUTTONUP: OnMiddleButtonUp(); break;
        case WM_MBUTTONDOWN: OnMiddleButtonDown(); break;
        case WM_MBUTTONDBLCLK: OnMiddleButtonDoubleClick(); break;
        case WM_RBUTTONUP: OnRightButtonUp(); break;
        case WM_RBUTTONDOWN: OnRightButtonDown(); break;
        case WM_RBUTTONDBLCLK: OnRightButtonDoubleClick(); break;
        case WM_CAPTURECHANGED: OnCaptureLost(); break;
        case WM_MDIACTIVATE: OnMdiActivate(reinterpret_cast<HWND>(LParam) == Handle); break;
        case WM_CUT: OnCut(); break;
        case WM_COPY: OnCopy(); break;
        case WM_PASTE: OnPaste(); break;
        case WM_UNDO: OnUndo(); break;
        case PrivateResultMessage: return PrivateResult;
        default: break;
        }
        // The handler may have destroyed or deleted the window: nothing is
        // left to do.
        if (!*Life || (Message != WM_DESTROY && Handle != DispatchHandle))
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
    // One more than the length for the terminator: 10 characters need 11. Zeroing leaves a valid
    // empty text if GetWindowTextW copies nothing.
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
    // An MDI child is destroyed by its MDI client on WM_MDIDESTROY, not by DestroyWindow; Owner is
    // taken to be that client.
    if ((Flags & WINDOW_IsMdiChild) && Owner && Owner->Handle)
    {
        SendMessageW(Owner->Handle, WM_MDIDESTROY, reinterpret_cast<WPARAM>(Handle), 0);
        return 1;
    }
    if (Handle)
    {
        DestroyWindow(Handle);
        Handle = nullptr;
    }
    return 1;
}

void WWindow::OnDestroy()
{
    // Must run while the handle is valid. A maximised window is not saved, so the stored size
    // stays that of the normal state.
    if (PositionName != FName() && Handle && !IsZoomed(Handle) && GSettingsStore)
    {
        const WinRect Rect = GetWindowRectIn(true);
        char16_t Value[128];
        FormatText(Value, 128, u"(X=%i,Y=%i,XL=%i,YL=%i)", Rect.Left, Rect.Top, Rect.Width(), Rect.Height());
        GSettingsStore->WriteText(WindowPositionsSection, *PositionName.ToString(), Value);
    }
    // From here FindLiveWindow no longer finds the object, so late messages such as WM_NCDESTROY
    // go straight to DefWindowProcW.
    RemoveAll(GetLiveWindows(), this);
    Handle = nullptr;
}

void WWindow::OnActivate(bool)
{
    ClampToVirtualScreen();
}

namespace
{
// The integer after Key in a position text, when Key occurs.
bool ReadPositionValue(const char16_t* Text, const char16_t* Key, int32_t& Out)
{
    const std::u16string_view Value = Text;
    // In "(X=10,Y=20,XL=512,YL=256)" the key "X=" finds the 10 and cannot match "XL=". When the
    // key is absent, Out keeps the caller's value.
    const size_t At = Value.find(Key);
    if (At == std::u16string_view::npos)
        return false;
    Out = ParseDecimalInt(Text + At + std::char_traits<char16_t>::length(Key));
    return true;
}
} // namespace

bool WWindow::CreateHandle(uint32_t ExStyle, const char16_t* Title, uint32_t Style, int32_t X, int32_t Y, int32_t Width,
                           int32_t Height, HWND Parent, uintptr_t MenuOrId)
{
    if (PositionName != FName() && GSettingsStore)
    {
        if (const char16_t* Saved = GSettingsStore->ReadText(WindowPositionsSection, *PositionName.ToString()))
        {
            ReadPositionValue(Saved, u"X=", X);
            ReadPositionValue(Saved, u"Y=", Y);
            if (Style & WS_THICKFRAME)
            {
                ReadPositionValue(Saved, u"XL=", Width);
                ReadPositionValue(Saved, u"YL=", Height);
            }
        }
        for (WWindow* Other : GetLiveWindows())
            if (Other != this && Other->PositionName == PositionName)
            {
                // Windows sharing a position name cascade: with two others live, a saved (100,100)
                // becomes (132,132).
                X += 16;
                Y += 16;
            }
    }
    // Listed before CreateWindowExW, because messages arrive during that call and
    // FrameworkWindowProc binds only objects on the list. A failure takes the entry back.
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

WinRect WWindow::GetWindowRectIn(bool OwnerRelative) const
{
    RECT Rect;
    if (!Handle || !GetWindowRect(Handle, Rect))
        return WinRect();
    WinRect Result{Rect.left, Rect.top, Rect.right, Rect.bottom};
    if (OwnerRelative && Owner && Owner->Handle)
        Result = Owner->ToClient(Result);
    return Result;
}

void WWindow::Resize(int32_t Width, int32_t Height, bool Repaint)
{
    const WinRect Rect = GetWindowRectIn(true);
    if (Handle)
        MoveWindow(Handle, Rect.Left, Rect.Top, Width, Height, Repaint);
}

void WWindow::MoveTo(const WinRect& Rect, bool Repaint)
{
    if (Handle)
        MoveWindow(Handle, Rect.Left, Rect.Top, Rect.Width(), Rect.Height(), Repaint);
}

void WWindow::ClampToVirtualScreen()
{
    if (!Handle)
        return;
    RECT Rect;
    GetWindowRect(Handle, Rect);
    const int32_t Width = GetSystemMetrics(SM_CXVIRTUALSCREEN);
    const int32_t Height = GetSystemMetrics(SM_CYVIRTUALSCREEN);
    // Allows 4 pixels of overhang. With a width of 1920, left positions from -4 to 1923 stay, and
    // -5 or 1924 become 0. The right and bottom edges are not looked at.
    if (Rect.left >= Width + 4 || Rect.left < -4)
        Rect.left = 0;
    if (Rect.top >= Height + 4 || Rect.top < -4)
        Rect.top = 0;
    SetWindowPos(Handle, nullptr, Rect.left, Rect.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOSENDCHANGING);
}

WinPoint WWindow::GetCursorPosition() const
{
    POINT Cursor;
    GetCursorPos(Cursor);
    if (Handle)
        ScreenToClient(Handle, Cursor);
    return {Cursor.x, Cursor.y};
}

WinRect WWindow::ToScreen(const WinRect& Rect) const
{
    POINT A{Rect.Left, Rect.Top}, B{Rect.Right, Rect.Bottom};
    ClientToScreen(Handle, A);
    ClientToScreen(Handle, B);
    return {A.x, A.y, B.x, B.y};
}

WinRect WWindow::ToClient(const WinRect& Rect) const
{
    POINT A{Rect.Left, Rect.Top}, B{Rect.Right, Rect.Bottom};
    ScreenToClient(Handle, A);
    ScreenToClient(Handle, B);
    return {A.x, A.y, B.x, B.y};
}

void WWindow::DrawBevel(const WinRect& Rect, bool Raised)
{
    if (!Handle)
        return;
    const HDC Dc = GetDC(Handle);
    const COLORREF Light = RGBColor(159, 159, 159), Dark = RGBColor(106, 106, 106);
    const HGDIOBJ TopLeft = CreatePen(PS_SOLID, 1, Raised ? Light : Dark);
    const HGDIOBJ BottomRight = CreatePen(PS_SOLID, 1, Raised ? Dark : Light);
    const HGDIOBJ Previous = SelectObject(Dc, TopLeft);
    // Right and Bottom are exclusive: a rectangle from 0 to 10 has its far lines at 9. Both pens
    // draw one continuous path, and LineTo leaves out its end point, so the next line starts by
    // drawing the corner.
    MoveToEx(Dc, Rect.Left, Rect.Bottom - 1, nullptr);
    LineTo(Dc, Rect.Left, Rect.Top);
    LineTo(Dc, Rect.Right - 1, Rect.Top);
    SelectObject(Dc, BottomRight);
    LineTo(Dc, Rect.Right - 1, Rect.Bottom - 1);
    LineTo(Dc, Rect.Left, Rect.Bottom - 1);
    // The pens must be out of the device context before DeleteObject, which cannot delete a
    // selected pen.
    SelectObject(Dc, Previous);
    DeleteObject(TopLeft);
    DeleteObject(BottomRight);
    ReleaseDC(Handle, Dc);
}

// ---------------------------------------------------------------------------

LRESULT FrameworkWindowProc(HWND Handle, UINT Message, WPARAM WParam, LPARAM LParam)
{
    WWindow* Window = FindLiveWindow(Handle);
    static UINT QueryCancelAutoPlay = 0;
    if (!QueryCancelAutoPlay)
        QueryCancelAutoPlay = RegisterWindowMessageW(u"QueryCancelAutoPlay");
    if (Message == QueryCancelAutoPlay)
    {
        // AutoPlay is always cancelled, whatever the window.
        SetWindowLongPtrW(Handle, DWLP_MSGRESULT, 1);
        return 1;
    }
    if (!Window && (Message == WM_NCCREATE || Message == WM_INITDIALOG) && LParam)
    {
        WWindow* Candidate = nullptr;
        if (Message == WM_INITDIALOG)
            Candidate = reinterpret_cast<WWindow*>(LParam);
        else
        {
            const auto* Create = reinterpret_cast<const CREATESTRUCTW*>(LParam);
            Candidate = static_cast<WWindow*>(Create->lpCreateParams);
            if ((Create->dwExStyle & WS_EX_MDICHILD) && Create->lpCreateParams)
                Candidate = *static_cast<WWindow* const*>(Create->lpCreateParams);
        }
        int32_t Index = 0;
        // The pointer is only compared with the live list here and is dereferenced after a match,
        // so a parameter that is no live WWindow ends in DefWindowProcW.
        if (Candidate && GetLiveWindows().FindItem(Candidate, Index))
        {
            // Stored here so that messages sent during creation, WM_CREATE among them, already
            // find the object; CreateHandle sets it again after CreateWindowExW returns.
            Candidate->Handle = Handle;
            Window = Candidate;
        }
    }
    if (!Window || CriticalErrorActive())
        return DefWindowProcW(Handle, Message, WParam, LParam);
    return Window->HandleMessage(Message, WParam, LParam);
}
