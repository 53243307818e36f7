/*
 * Wraps the system's controls in window classes whose notifications become delegate calls. A
 * constructor settles the control's id and the system window procedure behind it, and OpenWindow
 * then creates the actual window as a child of the owner, which should have its own handle by
 * then. Notifications reach InterceptCommand, which picks the delegate by code, while the setters
 * and getters send messages straight to the control, so the system control holds the text, items
 * and selection. The drag interceptor at the end is a temporary child window that holds the mouse
 * while a split bar is moved.
 */
#include "window/Controls.h"

#include "platform/win32/Gdi.h"
#include "platform/win32/SystemControls.h"
#include "platform/win32/WindowState.h"
#include "platform/win32/WindowSystem.h"

#include <algorithm>
#include <map>
#include <string>

using namespace plat;

namespace
{

// The map is allocated once and never freed, so controls destroyed during program exit can still
// look up their procedures.
std::map<std::u16string, WNDPROC>& SuperProcs()
{
    static std::map<std::u16string, WNDPROC>* const Procs = new std::map<std::u16string, WNDPROC>;
    return *Procs;
}

// An explicitly given procedure wins over the one registered for the class name; the result is
// null when there is neither.
WNDPROC ProcFor(const char16_t* ClassName, WNDPROC Given)
{
    return Given ? Given : SuperProcOf(ClassName);
}

void SetDefaultFont(HWND Window)
{
    if (Window)
        SendMessageW(Window, WM_SETFONT, GetStockObject(DEFAULT_GUI_FONT), 1);
}

uint16_t NotificationOf(WPARAM WParam)
{
    return HighWord(WParam);
}

} // namespace

WNDPROC SuperProcOf(const char16_t* FrameworkClassName)
{
    auto It = SuperProcs().find(FrameworkClassName ? FrameworkClassName : u"");
    return It == SuperProcs().end() ? nullptr : It->second;
}

// A second call for the same name replaces the entry, but controls built earlier keep the
// procedure they were constructed with. The name must not be null, as it becomes a map key.
void SetSuperProc(const char16_t* FrameworkClassName, WNDPROC Procedure)
{
    SuperProcs()[FrameworkClassName] = Procedure;
}

// ---------------------------------------------------------------------------

WControl::WControl(WWindow* InOwner, int32_t InId, WNDPROC InSuperProc)
    : WWindow(FName(), InOwner), SuperProc(InSuperProc)
{
    // Id 0 asks for the owner's next free number. Without an owner the id stays 0.
    if (InId == 0 && InOwner)
        InId = InOwner->NextChildId++;
    // Kept to 16 bits, the room WM_COMMAND has for a control id in its low word.
    ControlId = uint16_t(InId);
    if (InOwner)
        InOwner->Controls.AddItem(this);
}

WControl::~WControl()
{
    // The window goes while the WControl part still exists. Once this destructor is done, virtual
    // calls no longer reach WControl's overrides, and SuperProc is gone.
    DestroyFromDestructor();
    if (Owner)
        Owner->Controls.RemoveItem(this);
}

// Hands a message to the system control's own procedure. DispatchHandle stands in while Handle is
// not set; with no live window or no procedure the answer is 1 and nothing is called.
LRESULT WControl::DefaultMessage(UINT Message, WPARAM WParam, LPARAM LParam)
{
    const HWND Window = Handle ? Handle : DispatchHandle;
    if (!Window || !IsWindow(Window) || !SuperProc)
        return 1;
    return CallWindowProcW(SuperProc, Window, Message, WParam, LParam);
}

// ---------------------------------------------------------------------------

WLabel::WLabel(WWindow* InOwner, int32_t InId, WNDPROC InSuperProc)
    : WControl(InOwner, InId, ProcFor(u"WLabel", InSuperProc))
{
}

// The label is created empty and with no size, so its text and place have to be set afterwards.
bool WLabel::OpenWindow(bool Visible, uint32_t ExtraStyle)
{
    const bool Made = CreateHandle(0, u"", WS_CHILD | (Visible ? WS_VISIBLE : 0) | ExtraStyle, 0, 0, 0, 0,
                                   Owner ? Owner->Handle : nullptr, ControlId);
    SetDefaultFont(Handle);
    return Made;
}

// ---------------------------------------------------------------------------

WButton::WButton(WWindow* InOwner, int32_t InId, FWindowDelegate InClick, WNDPROC InSuperProc)
    : WControl(InOwner, InId, ProcFor(u"WButton", InSuperProc)), ClickDelegate(std::move(InClick))
{
}

bool WButton::OpenWindow(bool Visible, const char16_t* Text, uint32_t ExtraStyle)
{
    const bool Made = CreateHandle(0, Text, WS_CHILD | (Visible ? WS_VISIBLE : 0) | ExtraStyle, 0, 0, 0, 0,
                                   Owner ? Owner->Handle : nullptr, ControlId);
    SetDefaultFont(Handle);
    return Made;
}

// A click is the one handled code that returns 0. The other codes with a delegate return 1 after
// calling it, and losing the focus counts as being released.
int32_t WButton::InterceptCommand(UINT Message, WPARAM WParam, LPARAM)
{
    if (Message != WM_COMMAND)
        return 0;
    switch (NotificationOf(WParam))
    {
    case BN_CLICKED:
        // The owner hears of the click before the delegate runs, because OnClicked sends its
        // message synchronously.
        OnClicked();
        ClickDelegate();
        return 0;
    case BN_DOUBLECLICKED: DoubleClickDelegate(); return 1;
    case BN_PUSHED: PushDelegate(); return 1;
    case BN_UNPUSHED:
    case BN_KILLFOCUS: UnPushDelegate(); return 1;
    case BN_SETFOCUS: SetFocusDelegate(); return 1;
    default: return 0;
    }
}

void WButton::OnClicked()
{
    if (Owner && Owner->Handle)
        SendMessageW(Owner->Handle, WM_COMMAND, ButtonClickedCommand, LPARAM(ControlId));
}

// PushedLook follows the state even before the window exists, so the first drawing already shows
// it. A state other than BST_CHECKED gives the raised look.
void WButton::SetCheck(int32_t State)
{
    if (Handle)
        SendMessageW(Handle, BM_SETCHECK, WPARAM(State), 0);
    PushedLook = State == int32_t(BST_CHECKED) ? 1 : 0;
    if (Handle)
        InvalidateRect(Handle, nullptr, true);
}

// Paints from the back forwards: grey fill, bevel, then the picture. The button looks pressed
// while the system reports it selected or while PushedLook is set, which is how a checked button
// stays down after the mouse is released.
void WButton::OnDrawItem(void* Item)
{
    auto* Draw = static_cast<DRAWITEMSTRUCT*>(Item);
    if (!Draw)
        return;
    const bool Pressed = (Draw->itemState & ODS_SELECTED) || PushedLook;
    const RECT& R = Draw->rcItem;
    const HGDIOBJ Grey = CreateSolidBrush(0x808080);
    FillRect(Draw->hDC, R, Grey);
    DeleteObject(Grey);
    DrawBevel({R.left, R.top, R.right, R.bottom}, !Pressed);
    BITMAP Info;
    if (Bitmap && GetBitmapInfo(Bitmap, Info))
    {
        const HDC Memory = CreateCompatibleDC(Draw->hDC);
        const HGDIOBJ Previous = SelectObject(Memory, Bitmap);
        const int32_t Width = R.right - R.left, Height = R.bottom - R.top;
        // Centres the picture and moves it 2 pixels right and down when pressed. In a button 100
        // wide, a picture 32 wide starts at 50 - 16 = 34, or at 36 when pressed.
        BitBlt(Draw->hDC, Width / 2 + 2 * int32_t(Pressed) - Info.bmWidth / 2,
               Height / 2 + 2 * int32_t(Pressed) - Info.bmHeight / 2, Info.bmWidth, Info.bmHeight, Memory, 0, 0,
               SRCCOPY);
        SelectObject(Memory, Previous);
        DeleteDC(Memory);
    }
    if (Pressed)
    {
        const HGDIOBJ Pen = CreatePen(PS_SOLID, 1, 0xC6D291);
        const HGDIOBJ Previous = SelectObject(Draw->hDC, Pen);
        Rectangle(Draw->hDC, R.left + 1, R.top + 1, R.right - 1, R.bottom - 1);
        // The old pen goes back first, because a pen must not be deleted while it is selected into
        // a device context.
        SelectObject(Draw->hDC, Previous);
        DeleteObject(Pen);
    }
}

// The procedure is resolved in two steps: one found for WCoolButton is passed on as given, and
// when there is none the WButton constructor falls back to the procedure registered for WButton.
WCoolButton::WCoolButton(WWindow* InOwner, int32_t InId, FWindowDelegate InClick, int32_t InCoolStyle,
                         WNDPROC InSuperProc)
    : WButton(InOwner, InId, std::move(InClick), ProcFor(u"WCoolButton", InSuperProc)), CoolStyle(InCoolStyle)
{
}

WCheckBox::WCheckBox(WWindow* InOwner, int32_t InId, FWindowDelegate InClick, WNDPROC InSuperProc)
    : WButton(InOwner, InId, std::move(InClick), ProcFor(u"WCheckBox", InSuperProc))
{
}

void WCheckBox::OnCreate()
{
    CheckFlag = 0;
}

// The message goes to the actual parent window rather than through Owner, so it also works for a
// check box without an owner object.
void WCheckBox::OnRightButtonDown()
{
    if (Handle)
        if (HWND Parent = GetParent(Handle))
            SendMessageW(Parent, WM_COMMAND, CheckBoxRightClickCommand, LPARAM(ControlId));
}

void WCheckBox::OnClicked()
{
    WButton::OnClicked();
    // Read after the base call, so a check state the owner changes while handling the click is the
    // one shown. Without TogglesLook a click leaves the box looking raised.
    PushedLook = TogglesLook ? (IsChecked() ? 1 : 0) : 0;
}

bool WCheckBox::IsChecked() const
{
    return Handle && SendMessageW(Handle, BM_GETCHECK, 0, 0) == LRESULT(BST_CHECKED);
}

// ---------------------------------------------------------------------------

WComboBox::WComboBox(WWindow* InOwner, int32_t InId, WNDPROC InSuperProc)
    : WControl(InOwner, InId, ProcFor(u"WComboBox", InSuperProc))
{
}

// For a combo box the height of 384 includes the dropped list, not just the field; ResizeDropDown
// later fits it to the number of entries.
bool WComboBox::OpenWindow(bool Visible, bool Editable)
{
    const bool Made = CreateHandle(
        0, u"", WS_CHILD | WS_VSCROLL | (Visible ? WS_VISIBLE : 0) | (Editable ? CBS_DROPDOWN : CBS_DROPDOWNLIST), 0, 0,
        64, 384, Owner ? Owner->Handle : nullptr, ControlId);
    SetDefaultFont(Handle);
    return Made;
}

int32_t WComboBox::InterceptCommand(UINT Message, WPARAM WParam, LPARAM)
{
    if (Message != WM_COMMAND)
        return 0;
    switch (NotificationOf(WParam))
    {
    case CBN_DBLCLK: DoubleClickDelegate(); return 1;
    case CBN_DROPDOWN:
        // Sized before the delegate runs, so the height comes from the entries present at that
        // moment.
        ResizeDropDown();
        DropDownDelegate();
        return 1;
    case CBN_CLOSEUP: CloseUpDelegate(); return 1;
    case CBN_EDITCHANGE: EditChangeDelegate(); return 1;
    case CBN_EDITUPDATE: EditUpdateDelegate(); return 1;
    case CBN_SETFOCUS: SetFocusDelegate(); return 1;
    case CBN_KILLFOCUS: KillFocusDelegate(); return 1;
    case CBN_SELCHANGE: SelectionChangeDelegate(); return 1;
    case CBN_SELENDOK: SelectionEndOkDelegate(); return 1;
    case CBN_SELENDCANCEL: SelectionEndCancelDelegate(); return 1;
    default: return 0;
    }
}

void WComboBox::ResizeDropDown()
{
    if (!Handle)
        return;
    const int32_t ItemHeight = int32_t(SendMessageW(Handle, CB_GETITEMHEIGHT, 0, 0));
    const int32_t FieldHeight = int32_t(SendMessageW(Handle, CB_GETITEMHEIGHT, WPARAM(-1), 0));
    // Room for the entries, one spare row and the field, up to 384 pixels. With rows of 16 and a
    // field of 20, 5 entries give 16 * 6 + 20 = 116, while 30 entries would give 516 and are cut
    // to 384, leaving the rest to the scroll bar.
    const int32_t Height = std::min(ItemHeight * (GetCount() + 1) + FieldHeight, 384);
    const WinRect Rect = GetWindowRectIn(true);
    MoveWindow(Handle, Rect.Left, Rect.Top, Rect.Width(), Height, false);
}

LRESULT WComboBox::HandleMessage(UINT Message, WPARAM WParam, LPARAM LParam)
{
    // The up and down keys never reach the system control, even without a hook, so they do not
    // move the selection by themselves.
    if (Message == WM_KEYDOWN && (WParam == VK_UP || WParam == VK_DOWN))
    {
        if (Hook)
            Hook->HookKeyDown(this, int32_t(WParam));
        return 1;
    }
    return WControl::HandleMessage(Message, WParam, LParam);
}

void WComboBox::AddString(const char16_t* Text)
{
    SendMessageW(Handle, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Text ? Text : u""));
}

FString WComboBox::GetString(int32_t Index)
{
    const LRESULT Length = SendMessageW(Handle, CB_GETLBTEXTLEN, WPARAM(Index), 0);
    if (Length == CB_ERR || Length < 0)
        return FString();
    TArray<char16_t> Buffer;
    // One more than the length, for the terminating zero that the control writes and the FString
    // constructor needs.
    Buffer.AddZeroed(int32_t(Length) + 1);
    SendMessageW(Handle, CB_GETLBTEXT, WPARAM(Index), reinterpret_cast<LPARAM>(Buffer.GetData()));
    return FString(Buffer.GetData());
}

int32_t WComboBox::GetCount()
{
    return int32_t(SendMessageW(Handle, CB_GETCOUNT, 0, 0));
}

// A text that is not in the list gives index -1, which clears the selection.
void WComboBox::SetCurrentText(const char16_t* Text)
{
    SetCurrent(FindStringExact(Text));
}

void WComboBox::SetCurrent(int32_t Index)
{
    SendMessageW(Handle, CB_SETCURSEL, WPARAM(Index), 0);
}

int32_t WComboBox::GetCurrent()
{
    return int32_t(SendMessageW(Handle, CB_GETCURSEL, 0, 0));
}

int32_t WComboBox::FindString(const char16_t* Text)
{
    // Starting after entry -1 makes the search cover the list from its first entry. This one
    // matches the beginning of an entry, whereas FindStringExact needs the whole text.
    return int32_t(SendMessageW(Handle, CB_FINDSTRING, WPARAM(-1), reinterpret_cast<LPARAM>(Text)));
}

int32_t WComboBox::FindStringExact(const char16_t* Text)
{
    return int32_t(SendMessageW(Handle, CB_FINDSTRINGEXACT, WPARAM(-1), reinterpret_cast<LPARAM>(Text)));
}

// ---------------------------------------------------------------------------

WEdit::WEdit(WWindow* InOwner, int32_t InId, WNDPROC InSuperProc)
    : WControl(InOwner, InId, ProcFor(u"WEdit", InSuperProc))
{
}

bool WEdit::OpenWindow(bool Visible, bool Multiline, bool ReadOnly)
{
    const bool Made =
        CreateHandle(WS_EX_CLIENTEDGE, u"",
                     WS_CHILD | (Visible ? WS_VISIBLE : 0) | ES_AUTOHSCROLL |
                         (Multiline ? (ES_MULTILINE | ES_AUTOVSCROLL | WS_VSCROLL) : 0) | (ReadOnly ? ES_READONLY : 0),
                     0, 0, 0, 0, Owner ? Owner->Handle : nullptr, ControlId);
    SetDefaultFont(Handle);
    return Made;
}

int32_t WEdit::InterceptCommand(UINT Message, WPARAM WParam, LPARAM)
{
    if (Message != WM_COMMAND)
        return 0;
    switch (NotificationOf(WParam))
    {
    case EN_CHANGE: ChangeDelegate(); return 1;
    case EN_KILLFOCUS: KillFocusDelegate(); return 1;
    default: return 0;
    }
}

void WEdit::ScrollCaret()
{
    SendMessageW(Handle, EM_SCROLLCARET, 0, 0);
}

void WEdit::SetSelection(int32_t Start, int32_t End)
{
    SendMessageW(Handle, EM_SETSEL, WPARAM(intptr_t(Start)), LPARAM(End));
}

void WEdit::ReplaceSelection(const char16_t* Text)
{
    SendMessageW(Handle, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(Text ? Text : u""));
}

// ---------------------------------------------------------------------------

WTrackBar::WTrackBar(WWindow* InOwner, int32_t InId, WNDPROC InSuperProc)
    : WControl(InOwner, InId, ProcFor(u"WTrackBar", InSuperProc))
{
}

bool WTrackBar::OpenWindow(bool Visible)
{
    return CreateHandle(0, u"", WS_CHILD | (Visible ? WS_VISIBLE : 0), 0, 0, 100, 24, Owner ? Owner->Handle : nullptr,
                        ControlId);
}

// Track bars report through scroll messages instead of WM_COMMAND. Only TB_THUMBTRACK, sent while
// the thumb is dragged, goes to the tracking delegate; the other codes, such as keyboard steps or
// the end of a drag, count as a new position.
int32_t WTrackBar::InterceptCommand(UINT Message, WPARAM WParam, LPARAM)
{
    if (Message != WM_HSCROLL && Message != WM_VSCROLL)
        return 0;
    if (LowWord(WParam) == TB_THUMBTRACK)
        ThumbTrackDelegate();
    else
        ThumbPositionDelegate();
    return 1;
}

void WTrackBar::SetRange(int32_t Minimum, int32_t Maximum)
{
    // Both limits travel in one parameter, 16 bits each with the minimum in the low word, so
    // neither may need more than 16 bits.
    SendMessageW(Handle, TBM_SETRANGE, 1, MakeLParam(Minimum, Maximum));
}

void WTrackBar::SetPosition(int32_t Position)
{
    SendMessageW(Handle, TBM_SETPOS, 1, LPARAM(Position));
}

int32_t WTrackBar::GetPosition()
{
    return int32_t(SendMessageW(Handle, TBM_GETPOS, 0, 0));
}

// ---------------------------------------------------------------------------

WListBox::WListBox(WWindow* InOwner, int32_t InId, WNDPROC InSuperProc)
    : WControl(InOwner, InId, ProcFor(u"WListBox", InSuperProc))
{
}

bool WListBox::OpenWindow(bool Visible, bool NoIntegralHeight, uint32_t ExtraStyle)
{
    const bool Made = CreateHandle(0, u"",
                                   WS_CHILD | WS_VSCROLL | ExtraStyle | (Visible ? WS_VISIBLE : 0) |
                                       (NoIntegralHeight ? LBS_NOINTEGRALHEIGHT : 0),
                                   0, 0, 64, 384, Owner ? Owner->Handle : nullptr, ControlId);
    SetDefaultFont(Handle);
    return Made;
}

int32_t WListBox::InterceptCommand(UINT Message, WPARAM WParam, LPARAM)
{
    if (Message != WM_COMMAND)
        return 0;
    switch (NotificationOf(WParam))
    {
    case LBN_DBLCLK: DoubleClickDelegate(); return 1;
    case LBN_SELCHANGE: SelectionChangeDelegate(); return 1;
    case LBN_SELCANCEL: SelectionCancelDelegate(); return 1;
    case LBN_SETFOCUS: SetFocusDelegate(); return 1;
    case LBN_KILLFOCUS: KillFocusDelegate(); return 1;
    default: return 0;
    }
}

void WListBox::OnRightButtonDown()
{
    const WinPoint Cursor = GetCursorPosition();
    // The entry under the cursor is selected first, so the delegate can ask for the current entry
    // and get the one that was clicked.
    SetCurrent(ItemFromPoint(Cursor.X, Cursor.Y), true);
    RightClickDelegate();
}

void WListBox::SetCurrent(int32_t Index, bool PartialOk)
{
    if (MultiSelect)
    {
        // Index -1 with a zero flag deselects all entries, so the next message leaves just the
        // wanted one selected.
        SendMessageW(Handle, LB_SETSEL, 0, LPARAM(-1));
        SendMessageW(Handle, LB_SETSEL, 1, LPARAM(Index));
    }
    else
        SendMessageW(Handle, LB_SETCURSEL, WPARAM(intptr_t(Index)), 0);
    // Moving the caret also scrolls the entry into view; PartialOk accepts an entry that is only
    // partly visible.
    SendMessageW(Handle, LB_SETCARETINDEX, WPARAM(intptr_t(Index)), LPARAM(PartialOk ? 1 : 0));
}

int32_t WListBox::GetCurrent()
{
    return int32_t(SendMessageW(Handle, LB_GETCURSEL, 0, 0));
}

int32_t WListBox::ItemFromPoint(int32_t X, int32_t Y)
{
    const LRESULT Hit = SendMessageW(Handle, LB_ITEMFROMPOINT, 0, MakeLParam(X, Y));
    // The high word is nonzero when the point lies outside the client area, and the low word is
    // the nearest entry. So 0x00000004 gives 4, but 0x00010004 gives -1.
    return HighWord(uintptr_t(Hit)) == 0 ? LowWord(uintptr_t(Hit)) : -1;
}

WinRect WListBox::GetItemRect(int32_t Index)
{
    RECT Rect;
    SendMessageW(Handle, LB_GETITEMRECT, WPARAM(Index), reinterpret_cast<LPARAM>(&Rect));
    return {Rect.left, Rect.top, Rect.right, Rect.bottom};
}

int32_t WListBox::AddString(const char16_t* Text)
{
    return int32_t(SendMessageW(Handle, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Text ? Text : u"")));
}

FString WListBox::GetString(int32_t Index)
{
    const LRESULT Length = SendMessageW(Handle, LB_GETTEXTLEN, WPARAM(Index), 0);
    if (Length < 0)
        return FString();
    TArray<char16_t> Buffer;
    Buffer.AddZeroed(int32_t(Length) + 1);
    SendMessageW(Handle, LB_GETTEXT, WPARAM(Index), reinterpret_cast<LPARAM>(Buffer.GetData()));
    return FString(Buffer.GetData());
}

int32_t WListBox::GetCount()
{
    return int32_t(SendMessageW(Handle, LB_GETCOUNT, 0, 0));
}

// Entries draw themselves: the item data must be a pointer to a living FItemBoxItem, and zero data
// draws nothing. The selected state is passed on first so that Draw can use it.
void WItemBox::OnDrawItem(void* Item)
{
    auto* Draw = static_cast<DRAWITEMSTRUCT*>(Item);
    if (!Draw || !Draw->itemData)
        return;
    auto* Entry = reinterpret_cast<FItemBoxItem*>(Draw->itemData);
    Entry->SetSelected((Draw->itemState & ODS_SELECTED) != 0);
    Entry->Draw(Draw->hDC, Draw->rcItem);
}

void WItemBox::OnMeasureItem(void* Item)
{
    auto* Measure = static_cast<MEASUREITEMSTRUCT*>(Item);
    // Without item data the height already in the structure stands.
    if (Measure && Measure->itemData)
        Measure->itemHeight = uint32_t(reinterpret_cast<FItemBoxItem*>(Measure->itemData)->GetHeight());
}

void WItemBox::OnVScroll(WPARAM WParam, LPARAM LParam)
{
    if (Owner)
        Owner->OnVScroll(WParam, LParam);
}

// ---------------------------------------------------------------------------

WDragInterceptor::WDragInterceptor(WWindow* InOwner, int32_t DragIndexX, int32_t DragIndexY, int32_t ClampMinX,
                                   int32_t ClampMinY, int32_t ClampMaxX, int32_t ClampMaxY, int32_t DrawWidthX,
                                   int32_t DrawWidthY)
    : WWindow(FName(), InOwner), DragIndex{DragIndexX, DragIndexY}, DrawWidth{DrawWidthX, DrawWidthY},
      DragClamp{ClampMinX, ClampMinY, ClampMaxX, ClampMaxY}
{
}

WDragInterceptor::~WDragInterceptor()
{
    DestroyFromDestructor();
}

// Starts a drag from the present DragPos. The interceptor has no size and sits at the owner's
// origin, and the capture brings it the mouse messages wherever the cursor goes. OldPos keeps the
// starting position.
void WDragInterceptor::BeginDrag()
{
    CreateHandle(0, u"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, Owner ? Owner->Handle : nullptr, 0);
    const WinPoint Cursor = Owner ? Owner->GetCursorPosition() : WinPoint();
    LastMouse = Cursor;
    OldPos = DragPos;
    SetCapture(Handle);
    SetFocus(Handle);
    // Limits the cursor to the places where the bar stays inside DragClamp, keeping the distance
    // between cursor and bar. With a clamp of 50 to 200, the bar at 100 and the cursor at 103, the
    // cursor may move from 53 to 203.
    WinRect Clip{DragClamp.Left + Cursor.X - DragPos.X, DragClamp.Top + Cursor.Y - DragPos.Y,
                 DragClamp.Right + Cursor.X - DragPos.X, DragClamp.Bottom + Cursor.Y - DragPos.Y};
    if (Owner)
        Clip = Owner->ToScreen(Clip);
    const RECT ClipRect{Clip.Left, Clip.Top, Clip.Right, Clip.Bottom};
    ClipCursor(&ClipRect);
    ToggleDraw(0);
}

// Inverts the bar's pixels, so a second call at the same position restores them. Calls must
// therefore come in pairs: BeginDrag draws, each move erases and redraws, and OnCaptureLost
// erases. A context passed in stays the caller's, while 0 borrows one from the owner for this
// call.
void WDragInterceptor::ToggleDraw(uintptr_t Dc)
{
    if (!Owner || !Owner->Handle)
        return;
    const bool Own = Dc == 0;
    if (Own)
        Dc = GetDC(Owner->Handle);
    RECT Client;
    GetClientRect(Owner->Handle, Client);
    const HGDIOBJ Previous = SelectObject(Dc, GetStockObject(WHITE_BRUSH));
    // An index of -1 marks an axis that is not dragged: no bar is drawn for it and its position
    // does not change.
    if (DragIndex.X != -1)
        PatBlt(Dc, DragPos.X, 0, DrawWidth.X, Client.bottom, PATINVERT);
    if (DragIndex.Y != -1)
        PatBlt(Dc, 0, DragPos.Y, Client.right, DrawWidth.Y, PATINVERT);
    SelectObject(Dc, Previous);
    if (Own)
        ReleaseDC(Owner->Handle, Dc);
}

void WDragInterceptor::OnMouseMove(int32_t, int32_t X, int32_t Y)
{
    // Erases at the old position, so it has to come before DragPos changes. The bar then moves by
    // the mouse's step: from 100, with the mouse going from 103 to 110, it reaches 107.
    ToggleDraw(0);
    if (DragIndex.X != -1)
        DragPos.X = std::clamp(X + DragPos.X - LastMouse.X, DragClamp.Left, DragClamp.Right);
    if (DragIndex.Y != -1)
        DragPos.Y = std::clamp(Y + DragPos.Y - LastMouse.Y, DragClamp.Top, DragClamp.Bottom);
    ToggleDraw(0);
    LastMouse = {X, Y};
}

void WDragInterceptor::OnKeyDown(char16_t Key)
{
    if (Key == 27)
    {
        // Set before the release, because ReleaseCapture leads into OnCaptureLost before it
        // returns, and that reads Success.
        Success = 0;
        ReleaseCapture();
    }
}

void WDragInterceptor::OnLeftButtonUp()
{
    ReleaseCapture();
}

// The common end of a drag, whether by button, Escape or another window taking the capture. It
// frees the cursor and erases the bar before the owner is told, so the owner's response starts
// from a restored picture.
void WDragInterceptor::OnCaptureLost()
{
    if (Finished)
        return;
    // Set before anything else, so a further loss of capture during the steps below cannot erase
    // the bar or notify the owner twice.
    Finished = true;
    ClipCursor(nullptr);
    ToggleDraw(0);
    if (Owner)
        Owner->OnDragFinished(this, Success != 0);
    if (Handle)
        DestroyWindow(Handle);
}
