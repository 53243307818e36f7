/*
 * Keeps the visible rows of a property tree as a flat vector, mirrors that vector into an
 * owner-drawn list box and moves the editing focus from row to row. InsertChildRows and
 * RemoveChildRows change Rows, then SyncList refills the list box and places the row controls
 * again. Caret is the list's current row and Focused the row that holds the editing focus:
 * SelectRow moves both, while FocusRowEditor can drop Focused and later take it back from Caret.
 * The two derived windows hold their tree root as a member, so each collapses it in its own
 * destructor while the base class is still alive.
 */
#include "window/property/PropertyWindow.h"

#include "core/LogOutput.h"
#include "core/SettingsStore.h"
#include "object/objects/Object.h"
#include "object/objects/Property.h"
#include "platform/win32/Gdi.h"
#include "platform/win32/InputState.h"
#include "platform/win32/SystemControls.h"
#include "platform/win32/WindowState.h"
#include "platform/win32/WindowSystem.h"
#include "window/property/PropertyWindowOpeners.h"

#include <algorithm>

using namespace plat;

namespace
{
constexpr int32_t KeyReturn = 0x0D;
constexpr int32_t KeyEscape = 0x1B;
} // namespace

FActorTemplateAccess* GActorTemplates = nullptr;

// Keys typed into a row's controls, seen before the control handles them:
// Enter commits (and opens or closes the row), Escape shows the value
// again, the arrows and Tab move the list's selection.
class WPropertyWindow::FEditorHook final : public FControlHook
{
public:
    explicit FEditorHook(WPropertyWindow* InWindow) : Window(InWindow) {}
    void HookChar(WWindow*, char16_t) override {}
    void HookKeyDown(WWindow*, int32_t Key) override
    {
        if (Key == KeyReturn)
            Window->EnterPressed();
        else if (Key == KeyEscape)
            Window->RefreshRowEditor();
        else
            Window->ForwardNavigationKey(Key);
    }
    void HookLeftButtonDown(WWindow*, const int32_t (&)[2]) override {}
    void HookRightButtonDown(WWindow*, const int32_t (&)[2]) override {}

private:
    // Not owned. The window holds this hook through its EditorHook member, so the pointer stays
    // valid for the hook's whole life.
    WPropertyWindow* Window;
};

WPropertyWindow::WPropertyWindow(FName InPositionName, WWindow* InOwner)
    : WWindow(InPositionName, InOwner), List(this), EditorHook(std::make_unique<FEditorHook>(this))
{
    // Routes the list's key and mouse reports to this window's own Hook methods; the controls
    // inside a row use EditorHook instead.
    List.Hook = this;
    List.SelectionChangeDelegate = FWindowDelegate(this, &WPropertyWindow::ListSelectionChanged);
    List.DoubleClickDelegate = FWindowDelegate(this, &WPropertyWindow::ListDoubleClicked);
    // Only a named window has a settings key for its divider. When nothing is read, DividerX keeps
    // its default of 128.
    if (PositionName != FName() && GSettingsStore)
    {
        int32_t Saved = DividerX;
        if (GSettingsStore->ReadInt(WindowPositionsSection, *SplitKey(), Saved))
            DividerX = Saved;
    }
    GetPropertyWindows().push_back(this);
    AddReferenceHolder(this);
}

// Both global registrations made by the constructor are undone here. The row editor closes without
// committing, and the retired controls are deleted last so that any control retired by the earlier
// steps goes with them.
WPropertyWindow::~WPropertyWindow()
{
    RemoveReferenceHolder(this);
    DestroyFromDestructor();
    auto& Windows = GetPropertyWindows();
    Windows.erase(std::remove(Windows.begin(), Windows.end(), this), Windows.end());
    CloseRowEditor(EditedRow, false);
    delete DividerDrag;
    DeleteRetiredControls();
}

void WPropertyWindow::CollectReferences(FSerializer& Ar)
{
    Ar.TransferName(PositionName);
    if (FPropertyTreeItem* Root = GetRoot())
        Root->CollectReferences(Ar);
}

FControlHook* WPropertyWindow::EditorHookOf()
{
    return EditorHook.get();
}

FString WPropertyWindow::SplitKey() const
{
    return PositionName.ToString() + u".Split";
}

bool WPropertyWindow::OpenWindow(HWND Parent, int32_t Width, int32_t Height)
{
    if (!Parent && Owner)
        Parent = Owner->Handle;
    if (!CreateHandle(WS_EX_TOOLWINDOW, *Title, WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_VISIBLE, 0, 0, Width,
                      Height, Parent, 0))
        return false;
    List.OpenWindow(true, true, LBS_OWNERDRAWVARIABLE | LBS_NOTIFY | WS_CLIPCHILDREN | WS_BORDER);
    // Rows may have been inserted before the list existed, when SyncList returns at once. Starting
    // with no focused row and syncing now brings the new list box up to date.
    Focused = nullptr;
    SyncList();
    return true;
}

// OnDragFinished posts RetireControlsMessage, so the deletion runs from the message loop, after
// the retired window's own handler has returned.
LRESULT WPropertyWindow::HandleMessage(UINT Message, WPARAM WParam, LPARAM LParam)
{
    if (Message == RetireControlsMessage)
    {
        DeleteRetiredControls();
        return 0;
    }
    return WWindow::HandleMessage(Message, WParam, LParam);
}

int32_t WPropertyWindow::FindRow(const FPropertyTreeItem* Item) const
{
    auto It = std::find(Rows.begin(), Rows.end(), Item);
    return It == Rows.end() ? -1 : int32_t(It - Rows.begin());
}

FPropertyTreeItem* WPropertyWindow::FindRowByCaption(const char16_t* Caption, const FPropertyTreeItem* Parent) const
{
    for (FPropertyTreeItem* Row : Rows)
        if ((!Parent || Row->ParentItem == Parent) && Row->GetCaption() == Caption)
            return Row;
    return nullptr;
}

// Children go directly behind their parent, which keeps Rows in display order. With rows A, B, C
// and A opening to x and y, Index is 0 and Position 1, giving A, x, y, B, C. The root has no row
// of its own, so its children start at position 0.
void WPropertyWindow::InsertChildRows(FPropertyTreeItem* Parent)
{
    size_t Position = 0;
    if (Parent != GetRoot())
    {
        const int32_t Index = FindRow(Parent);
        if (Index < 0)
            return; // a row that is not shown shows no children
        Position = size_t(Index) + 1;
    }
    Rows.insert(Rows.begin() + std::ptrdiff_t(Position), Parent->Children.begin(), Parent->Children.end());
    SyncList();
}

void WPropertyWindow::RemoveChildRows(FPropertyTreeItem* Parent)
{
    for (FPropertyTreeItem* Child : Parent->Children)
    {
        // Depth first: grandchildren leave before their parent does, so no open subtree stays
        // behind in Rows.
        RemoveChildRows(Child);
        const int32_t Index = FindRow(Child);
        if (Index >= 0)
        {
            if (Focused == Child)
                SelectRow(-1);
            if (Caret == Child)
                Caret = nullptr;
            // Looked up again instead of using Index, because SelectRow(-1) runs the row's
            // OnLoseFocus, which may change Rows.
            Rows.erase(Rows.begin() + FindRow(Child));
        }
    }
    SyncList();
}

// Unlike RemoveChildRows, this never calls OnLoseFocus on the item: it only clears the pointers to
// it, so nothing is committed from an item that is being destroyed.
void WPropertyWindow::ForgetItem(FPropertyTreeItem* Item)
{
    if (Focused == Item)
    {
        // Going away: its editor closes without committing.
        if (EditedRow == Item)
            CloseRowEditor(EditedRow, false);
        Focused = nullptr;
    }
    if (Caret == Item)
        Caret = nullptr;
    const int32_t Index = FindRow(Item);
    if (Index >= 0)
    {
        Rows.erase(Rows.begin() + Index);
        SyncList();
    }
}

// Rebuilds the list box from Rows. Resetting the content loses the scroll position and the
// selection, so the top index is saved first and the selection is found again through Caret.
// Redrawing stays off during the refill to avoid flicker.
void WPropertyWindow::SyncList()
{
    if (!List.Handle)
        return;
    const LRESULT Top = SendMessageW(List.Handle, LB_GETTOPINDEX, 0, 0);
    SendMessageW(List.Handle, WM_SETREDRAW, 0, 0);
    SendMessageW(List.Handle, LB_RESETCONTENT, 0, 0);
    // The list box stores this pointer as the item's data. The static_cast to FItemBoxItem has to
    // come first, since the base subobject may lie at another address than the row itself.
    for (FPropertyTreeItem* Row : Rows)
        SendMessageW(List.Handle, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(static_cast<FItemBoxItem*>(Row)));
    SendMessageW(List.Handle, LB_SETTOPINDEX, WPARAM(std::max<LRESULT>(Top, 0)), 0);
    const int32_t Current = FindRow(Caret);
    if (Current >= 0)
        List.SetCurrent(Current, true);
    SendMessageW(List.Handle, WM_SETREDRAW, 1, 0);
    InvalidateRect(List.Handle, nullptr, false);
    FitListToWindow();
    PlaceRowControls();
}

WinRect WPropertyWindow::GetRowRect(const FPropertyTreeItem* Item)
{
    const int32_t Index = FindRow(Item);
    if (Index < 0 || !List.Handle)
        return {};
    return List.GetItemRect(Index);
}

void WPropertyWindow::RedrawRow(const FPropertyTreeItem* Item)
{
    if (!List.Handle)
        return;
    const WinRect Rect = GetRowRect(Item);
    const RECT Area{Rect.Left, Rect.Top, Rect.Right, Rect.Bottom};
    InvalidateRect(List.Handle, &Area, false);
    UpdateWindow(List.Handle);
}

// Adds up the row heights, lets AdjustWindowRect add the list's frame and caps the result at the
// client height. Three rows of 16 need 4 + 48 = 52 plus the frame; in a client area 40 high the
// list gets 40 and scrolls.
void WPropertyWindow::FitListToWindow()
{
    if (!Handle || !List.Handle)
        return;
    RECT Client;
    GetClientRect(Handle, Client);
    int32_t Needed = 4;
    for (FPropertyTreeItem* Row : Rows)
        Needed += Row->GetHeight();
    RECT Outer{0, 0, Client.right, Needed};
    AdjustWindowRect(Outer, uint32_t(GetWindowLongPtrW(List.Handle, GWL_STYLE)), false);
    MoveWindow(List.Handle, 0, 0, Client.right, std::min<int32_t>(Outer.bottom - Outer.top, Client.bottom), true);
}

int32_t WPropertyWindow::OpenAllRows()
{
    // Expanding a row puts its children behind I, so the loop reaches them too. The index and the
    // fresh size() matter here, as iterators would not survive the insertion.
    for (size_t I = 0; I < Rows.size(); ++I)
        if (Rows[I]->CanExpand && !Rows[I]->IsExpanded)
            Rows[I]->Expand();
    return int32_t(Rows.size());
}

void WPropertyWindow::RebuildList()
{
    FPropertyTreeItem* Root = GetRoot();
    if (!Root)
        return;
    // Commits the pending edit while its row is still in the tree.
    FocusRowEditor(false);
    // What the user sees: the open rows (element rows by their index too),
    // the top row and the selected row, all by their ids.
    std::vector<std::pair<uint64_t, int32_t>> Open;
    uint64_t TopId = 0, CaretId = 0;
    if (!Rows.empty())
    {
        const LRESULT Top = List.Handle ? SendMessageW(List.Handle, LB_GETTOPINDEX, 0, 0) : 0;
        if (Top >= 0 && size_t(Top) < Rows.size())
            TopId = Rows[size_t(Top)]->GetId();
        if (Caret)
            CaretId = Caret->GetId();
        for (FPropertyTreeItem* Row : Rows)
            if (Row->IsExpanded)
            {
                const int32_t Index = Row->IsPropertyItem() ? static_cast<FPropertyItem*>(Row)->ArrayIndex : -1;
                Open.emplace_back(Row->GetId(), Index);
            }
    }
    // Cleared before the collapse so that the syncs it causes do not select a row that is about to
    // go.
    Caret = nullptr;
    Root->Collapse();
    Root->Expand();
    int32_t TopRow = -1, CaretRow = -1;
    // Rows grows while this runs: a reopened row inserts its children after I, and they are then
    // checked against Open in turn, which restores nested levels in one pass.
    for (size_t I = 0; I < Rows.size(); ++I)
    {
        FPropertyTreeItem* Row = Rows[I];
        const uint64_t Id = Row->GetId();
        const int32_t Index = Row->IsPropertyItem() ? static_cast<FPropertyItem*>(Row)->ArrayIndex : -1;
        const bool WasOpen = std::find(Open.begin(), Open.end(), std::make_pair(Id, Index)) != Open.end();
        if (Row->CanExpand && !Row->IsExpanded && WasOpen)
            Row->Expand();
        if (TopId && Id == TopId)
            TopRow = int32_t(I);
        if (CaretId && Id == CaretId)
            CaretRow = int32_t(I);
    }
    // The scroll position is set after all rows are back and the list has its final height, since
    // both limit how far it can scroll.
    FitListToWindow();
    if (TopRow >= 0 && List.Handle)
        SendMessageW(List.Handle, LB_SETTOPINDEX, WPARAM(TopRow), 0);
    if (CaretRow >= 0)
        SelectRow(CaretRow);
}

// An Index out of range counts as no row. The list box is only told when its selection differs,
// and a call for the row that already has the focus ends early, so a selection report arriving for
// the same row does no further work.
void WPropertyWindow::SelectRow(int32_t Index)
{
    FPropertyTreeItem* Next = Index >= 0 && Index < int32_t(Rows.size()) ? Rows[size_t(Index)] : nullptr;
    Caret = Next;
    if (List.Handle && FindRow(Next) != List.GetCurrent())
        List.SetCurrent(Next ? Index : -1, true);
    if (Next == Focused)
        return;
    if (FPropertyTreeItem* Previous = Focused)
    {
        // Focused is cleared before the callback, so code that runs during the commit finds no
        // focused row and cannot make the same row lose focus twice.
        Focused = nullptr;
        Previous->IsSelectedRow = false;
        Previous->OnLoseFocus(false);
    }
    Focused = Next;
    if (Next)
    {
        Next->IsSelectedRow = true;
        Next->OnFocus();
    }
}

// Caret is left alone when the focus is dropped. That lets OnSize and OnActivate close the editor
// with false and reopen it on the same row with true.
void WPropertyWindow::FocusRowEditor(bool Focus)
{
    if (FPropertyTreeItem* Previous = Focused)
    {
        Focused = nullptr;
        Previous->OnLoseFocus(false);
    }
    if (Focus && Caret && FindRow(Caret) >= 0)
    {
        Focused = Caret;
        Focused->IsSelectedRow = true;
        Focused->OnFocus();
    }
}

void WPropertyWindow::SetFocusedValue(const char16_t* Text)
{
    if (Focused && Focused->IsPropertyItem())
    {
        auto* Row = static_cast<FPropertyItem*>(Focused);
        Row->SetValueText(Text);
        // Shows what the row now holds, which can differ from the text passed in.
        RefreshRowEditor();
    }
}

void WPropertyWindow::ListSelectionChanged()
{
    SelectRow(List.GetCurrent());
}

void WPropertyWindow::ListDoubleClicked()
{
    if (Focused)
        Focused->OnDoubleClick();
}

// The keys are posted, not sent, so the list moves its selection only after the control that
// received the key has finished handling it. That move can close this very control. Tab counts as
// down and Shift+Tab as up; the high bit of GetKeyState means the key is held.
void WPropertyWindow::ForwardNavigationKey(int32_t Key)
{
    if (!List.Handle)
        return;
    if (Key == int32_t(VK_UP) || Key == int32_t(VK_DOWN))
        PostMessageW(List.Handle, WM_KEYDOWN, WPARAM(Key), 0);
    else if (Key == int32_t(VK_TAB))
        PostMessageW(List.Handle, WM_KEYDOWN, (GetKeyState(VK_SHIFT) & 0x8000) ? VK_UP : VK_DOWN, 0);
}

void WPropertyWindow::HookChar(WWindow* Source, char16_t Character)
{
    if (Focused)
        Focused->HookChar(Source, Character);
}

void WPropertyWindow::HookKeyDown(WWindow*, int32_t Key)
{
    if (Key == int32_t(VK_TAB))
        ForwardNavigationKey(Key);
}

namespace
{
int32_t RowAtPoint(WListBox& List, const int32_t (&Point)[2])
{
    return List.ItemFromPoint(Point[0], Point[1]);
}
} // namespace

// Focused is not touched here. The former row keeps the focus until ListSelectionChanged calls
// SelectRow, which commits it and focuses the new one.
void WPropertyWindow::HookLeftButtonDown(WWindow* Source, const int32_t (&Point)[2])
{
    if (Source != &List)
        return;
    const int32_t Index = RowAtPoint(List, Point);
    if (Index < 0 || size_t(Index) >= Rows.size())
        return;
    FPropertyTreeItem* Row = Rows[size_t(Index)];
    // The row becomes current quietly; the list's own handling announces it.
    Caret = Row;
    List.SetCurrent(Index, true);
    Row->OnLeftMouseDown();
}

void WPropertyWindow::HookRightButtonDown(WWindow* Source, const int32_t (&Point)[2])
{
    if (Source != &List)
        return;
    const int32_t Index = RowAtPoint(List, Point);
    if (Index < 0 || size_t(Index) >= Rows.size())
        return;
    Caret = Rows[size_t(Index)];
    List.SetCurrent(Index, true);
    Rows[size_t(Index)]->OnRightMouseDown();
}

void WPropertyWindow::OnSize(uint32_t, int32_t, int32_t)
{
    if (!List.Handle)
        return;
    // Commits and removes the controls before the list changes size; the matching call below opens
    // them again in the new geometry.
    FocusRowEditor(false);
    InvalidateRect(List.Handle, nullptr, false);
    FitListToWindow();
    FocusRowEditor(true);
}

void WPropertyWindow::OnActivate(bool Active)
{
    WWindow::OnActivate(Active);
    if (!List.Handle)
        return;
    if (Active)
    {
        SetFocus(List.Handle);
        // A row that still has the focus is left as it is, so its editor is not opened a second
        // time.
        if (!Focused)
            FocusRowEditor(true);
    }
    else
        FocusRowEditor(false); // the focused row commits its edit
}

void WPropertyWindow::OnPaint()
{
    PAINTSTRUCT Paint;
    const HDC Dc = BeginPaint(Handle, Paint);
    RECT Client;
    GetClientRect(Handle, Client);
    const WinRect Placed = List.Handle ? List.GetWindowRectIn(true) : WinRect();
    // The list covers the client area from the top, so only the strip below its last row needs
    // filling.
    if (Placed.Bottom < Client.bottom)
    {
        const HGDIOBJ Face = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
        FillRect(Dc, {0, Placed.Bottom, Client.right, Client.bottom}, Face);
        DeleteObject(Face);
    }
    EndPaint(Handle, Paint);
}

int32_t WPropertyWindow::OnSetCursor()
{
    if (!List.Handle || Rows.empty())
        return 0;
    const WinPoint Cursor = List.GetCursorPosition();
    const int32_t Index = List.ItemFromPoint(Cursor.X, Cursor.Y);
    if (Index <= 0 || size_t(Index) >= Rows.size())
        return 0;
    return Rows[size_t(Index)]->UpdateCursor() ? 1 : 0;
}

void WPropertyWindow::BeginDividerDrag()
{
    // Closes the row's editor first, since the placement of its controls depends on the divider.
    FocusRowEditor(false);
    delete DividerDrag;
    RECT Client;
    GetClientRect(Handle, Client);
    const WinPoint Cursor = GetCursorPosition();
    DividerDrag = new WDragInterceptor(this, 0, -1, 64, 0, Client.right - 64, Client.bottom, 2, 0);
    // The drag starts from the divider's own X, not the cursor's, so the distance moved can be
    // added to DividerX when it ends.
    DividerDrag->DragPos = {DividerX, Cursor.Y};
    DividerDrag->BeginDrag();
}

void WPropertyWindow::OnDragFinished(WWindow* Drag, bool Success)
{
    if (Drag != DividerDrag || !DividerDrag)
        return;
    if (Success)
    {
        // Applies the distance dragged: with OldPos.X at 128 and DragPos.X at 158, DividerX grows
        // by 30. A cancelled drag skips this block and leaves both the divider and the saved
        // setting unchanged.
        DividerX += DividerDrag->DragPos.X - DividerDrag->OldPos.X;
        if (PositionName != FName() && GSettingsStore)
            GSettingsStore->WriteInt(WindowPositionsSection, *SplitKey(), DividerX);
        InvalidateRect(Handle, nullptr, false);
        InvalidateRect(List.Handle, nullptr, false);
        UpdateWindow(List.Handle);
        PlaceRowControls();
    }
    // The interceptor destroys its own window once this returns; the object goes later.
    Retired.push_back(DividerDrag);
    PostMessageW(Handle, RetireControlsMessage, 0, 0);
    // Ownership has passed to Retired. Clearing the pointer keeps the destructor and the next
    // BeginDividerDrag from deleting the object again.
    DividerDrag = nullptr;
}

// ---------------------------------------------------------------------------

WObjectProperties::WObjectProperties(FName InPositionName, WWindow* InOwner, uint32_t AcceptMask, bool ShowCategories)
    : WPropertyWindow(InPositionName, InOwner), Root(AcceptMask, this, u"", nullptr, ShowCategories, false)
{
}

void WObjectProperties::SetVisible(bool Show)
{
    // Recorded even when there is no system window yet.
    Visible = Show ? 1 : 0;
    if (!Handle)
        return;
    ShowWindow(Handle, !Show ? SW_HIDE : IsIconic(Handle) ? SW_RESTORE : SW_SHOW);
    if (Show)
        SetWindowPos(Handle, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

// Root is destroyed before the base destructor runs, and the rows in the base class point into its
// tree. Dropping the focus and collapsing here empties those pointers while both sides still
// exist.
WObjectProperties::~WObjectProperties()
{
    DestroyFromDestructor();
    SelectRow(-1);
    Root.Collapse();
}

// ---------------------------------------------------------------------------

namespace
{
// Builds the record that WConfigProperties gives its root item; only the caption is set, and a
// null caption becomes an empty one.
FRegistryShortRecord RootEntry(const char16_t* Caption)
{
    FRegistryShortRecord Entry;
    Entry.Caption = FString(Caption ? Caption : u"");
    return Entry;
}
} // namespace

WConfigProperties::WConfigProperties(FName InPositionName, WWindow* InOwner, const char16_t* Caption)
    : WPropertyWindow(InPositionName, InOwner), Root(this, nullptr, RootEntry(Caption))
{
    SetTitle(Caption ? Caption : u"");
}

// Follows the same order as ~WObjectProperties: the focus goes before the tree it points into, and
// both before the base class.
WConfigProperties::~WConfigProperties()
{
    DestroyFromDestructor();
    SelectRow(-1);
    Root.Collapse();
}
