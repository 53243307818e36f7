/*
 * Answers the messages of the standard controls from state kept in memory beside each window. Each
 * procedure offers a message to CommonMessage first, then fetches the state, runs its own switch
 * and leaves the rest to DefWindowProcW, which also holds the window text. User actions reach the
 * parent as WM_COMMAND or scroll messages, and owner-drawn parts as WM_DRAWITEM. Combo boxes reuse
 * the list's item code by translating message numbers. EnsureSystemControlClasses ties the
 * procedures to their class names and belongs before the first window of those classes.
 */
#include "platform/win32/SystemControls.h"

#include "platform/win32/Clipboard.h"
#include "platform/win32/Gdi.h"
#include "platform/win32/WindowState.h"
#include "platform/win32/WindowSystem.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace plat
{
namespace
{

// One row of a list or combo box. The value given at insertion lands in Text or in Data, as
// HasStrings decides; LB_SETITEMDATA can set Data later for either kind.
struct FItem
{
    std::u16string Text;
    uintptr_t Data = 0;
    bool Selected = false;
    int32_t Height = 0; // an owner-drawn variable item's own height; 0: the list's
};

// Everything a control keeps besides its window text.
struct FControlState
{
    // Edit.
    int32_t SelStart = 0;
    // May be smaller than SelStart, as EM_SETSEL stores both ends unsorted; code that needs a
    // range sorts them first. Equal ends are a bare caret.
    int32_t SelEnd = 0;
    bool ReadOnly = false;
    // The longest text that an insertion may produce; WM_SETTEXT is not held to it. EM_LIMITTEXT
    // with 0 brings this default back.
    int32_t Limit = 0x7FFFFFFE;
    // Buttons.
    WPARAM Check = BST_UNCHECKED;
    // Set by a mouse press until the release, or by BM_SETSTATE.
    bool Pushed = false;
    // Images of static controls and buttons.
    uintptr_t Image = 0;
    // Lists and combo boxes.
    std::vector<FItem> Items;
    // The chosen row, -1 for none. Inserting and deleting rows shift it so that it stays with the
    // same item.
    int32_t Current = -1;
    int32_t Caret = 0;
    // The first row shown: its upper edge is 0 in the client area, and TopOf and ItemAt both
    // measure from it.
    int32_t Top = 0;
    // The height of each row that has no height of its own.
    int32_t ItemHeight = FixedFontHeight;
    // No list window is opened here; the flag pairs each CBN_DROPDOWN with a later CBN_CLOSEUP.
    bool Dropped = false;
    // Track bars.
    int32_t Minimum = 0;
    int32_t Maximum = 100;
    int32_t Position = 0;
    int32_t PageSize = 20;
    // True from the mouse press to the release; mouse moves at other times are ignored.
    bool Tracking = false;
    uintptr_t Font = 0;
};

// The control's state, made on first use (a control taken over from
// another procedure never saw its creation here).
FControlState* StateOf(HWND Window)
{
    if (auto* State = static_cast<FControlState*>(GetWindowOwnedData(Window)))
        return State;
    if (!IsWindow(Window))
        return nullptr;
    auto Made = std::make_shared<FControlState>();
    // Taken before the move below, which leaves Made empty.
    FControlState* State = Made.get();
    // The style bit only seeds the flag. From then on EM_SETREADONLY changes the flag, and the
    // style is not read for it again.
    State->ReadOnly = (uint32_t(GetWindowLongPtrW(Window, GWL_STYLE)) & ES_READONLY) != 0;
    SetWindowOwnedData(Window, std::move(Made));
    return State;
}

uint32_t StyleOf(HWND Window)
{
    return uint32_t(GetWindowLongPtrW(Window, GWL_STYLE));
}

void Notify(HWND Control, uint32_t Code)
{
    // The parent gets the control's id in the low word, the code in the high word and the control
    // itself in LPARAM. Its handler runs before SendMessageW returns and may query the control, so
    // what it sees depends on the state stored before this call. Without a parent nothing is sent.
    if (HWND Parent = GetParent(Control))
        SendMessageW(Parent, WM_COMMAND, MakeWParam(uint32_t(GetDlgCtrlID(Control)), Code),
                     reinterpret_cast<LPARAM>(Control));
}

std::u16string TextOfWindow(HWND Window)
{
    // Goes to DefWindowProcW directly, past the control's own procedure. The buffer has one
    // character more than the text for the terminator, which the final resize cuts off again.
    const int32_t Length = int32_t(DefWindowProcW(Window, WM_GETTEXTLENGTH, 0, 0));
    std::u16string Text(size_t(Length) + 1, u'\0');
    DefWindowProcW(Window, WM_GETTEXT, WPARAM(Length + 1), reinterpret_cast<LPARAM>(Text.data()));
    Text.resize(size_t(Length));
    return Text;
}

void StoreText(HWND Window, const std::u16string& Text)
{
    // Skips the control's own procedure, so the selection reset in EditProc's WM_SETTEXT case does
    // not run for changes the control makes itself.
    DefWindowProcW(Window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(Text.c_str()));
}

// Messages every control answers the same way; true when handled.
bool CommonMessage(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam, LRESULT& Result)
{
    switch (Message)
    {
    case WM_NCCREATE:
        StateOf(Window);
        Result = DefWindowProcW(Window, Message, WParam, LParam);
        return true;
    case WM_SETFONT:
        // The font is only remembered for WM_GETFONT; row heights do not follow it.
        if (FControlState* State = StateOf(Window))
            State->Font = uintptr_t(WParam);
        Result = 0;
        return true;
    case WM_GETFONT: Result = StateOf(Window) ? LRESULT(StateOf(Window)->Font) : 0; return true;
    default: return false;
    }
}

// --- EDIT -------------------------------------------------------------------------

void EditReplaceSelection(HWND Window, FControlState& State, const std::u16string& With, bool Notifies)
{
    std::u16string Text = TextOfWindow(Window);
    // The stored ends may be reversed, hence min and max. Holding them to the present text keeps
    // the replace below in range.
    const int32_t Start = std::clamp(std::min(State.SelStart, State.SelEnd), 0, int32_t(Text.size()));
    const int32_t End = std::clamp(std::max(State.SelStart, State.SelEnd), 0, int32_t(Text.size()));
    std::u16string Insert = With;
    // The characters about to be replaced count as free. With Limit 10, a text of 9 and 2 of them
    // selected, Room is 10 - (9 - 2) = 3, so "abcd" is cut to "abc". A text already over the limit
    // can make Room negative; then nothing is inserted, but the selection is still removed.
    const int32_t Room = State.Limit - (int32_t(Text.size()) - (End - Start));
    if (int32_t(Insert.size()) > Room)
        Insert.resize(size_t(std::max(Room, 0)));
    Text.replace(size_t(Start), size_t(End - Start), Insert);
    StoreText(Window, Text);
    // The caret goes behind the inserted text, and before the notification, so the parent finds
    // text and selection in step.
    State.SelStart = State.SelEnd = Start + int32_t(Insert.size());
    if (Notifies)
        Notify(Window, EN_CHANGE);
}

LRESULT EditProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam)
{
    LRESULT Result = 0;
    if (CommonMessage(Window, Message, WParam, LParam, Result))
        return Result;
    FControlState* State = StateOf(Window);
    if (!State)
        return DefWindowProcW(Window, Message, WParam, LParam);
    // Fetched anew for each message, because the text lives with DefWindowProcW and only the
    // selection is kept in the state.
    const int32_t Length = int32_t(DefWindowProcW(Window, WM_GETTEXTLENGTH, 0, 0));
    switch (Message)
    {
    // The new text may be shorter than the old one, so the caret goes back to 0.
    case WM_SETTEXT: State->SelStart = State->SelEnd = 0; return DefWindowProcW(Window, Message, WParam, LParam);
    case EM_GETSEL:
        // Either pointer may be null. The packed answer has only 16 bits for each end, so a long
        // text needs the pointers.
        if (WParam)
            *reinterpret_cast<uint32_t*>(WParam) = uint32_t(State->SelStart);
        if (LParam)
            *reinterpret_cast<uint32_t*>(LParam) = uint32_t(State->SelEnd);
        return MakeLParam(State->SelStart, State->SelEnd);
    case EM_SETSEL:
    {
        const int32_t Start = int32_t(intptr_t(WParam));
        const int32_t End = int32_t(LParam);
        // A negative start drops the selection and leaves the caret at its stored end: with
        // SelStart 2 and SelEnd 5, the caret lands on 5.
        if (Start < 0)
        {
            State->SelStart = State->SelEnd = std::clamp(State->SelEnd, 0, Length);
            return 0;
        }
        State->SelStart = std::clamp(Start, 0, Length);
        // A negative end means the end of the text, so 0 and -1 select everything.
        State->SelEnd = End < 0 ? Length : std::clamp(End, 0, Length);
        return 0;
    }
    case EM_REPLACESEL:
        // The program's own replacement sends no EN_CHANGE. It also works on a read-only edit,
        // since ReadOnly is tested only in the typing, clipboard and clear cases.
        EditReplaceSelection(Window, *State, LParam ? reinterpret_cast<const char16_t*>(LParam) : u"", false);
        return 0;
    case EM_SCROLLCARET: return 1;
    case EM_GETLINECOUNT:
    {
        const std::u16string Text = TextOfWindow(Window);
        // Lines are told apart by '\n' alone: "a\r\nb" has 2 lines and an empty text has 1.
        return LRESULT(std::count(Text.begin(), Text.end(), u'\n') + 1);
    }
    case EM_LINEINDEX:
    {
        const std::u16string Text = TextOfWindow(Window);
        int32_t Line = int32_t(intptr_t(WParam));
        // A negative line number asks for the line of the caret, which is the number of '\n'
        // before SelEnd.
        if (Line < 0)
            Line = int32_t(
                std::count(Text.begin(), Text.begin() + std::min<size_t>(size_t(State->SelEnd), Text.size()), u'\n'));
        int32_t Index = 0;
        for (int32_t L = 0; L < Line; ++L)
        {
            const size_t Next = Text.find(u'\n', size_t(Index));
            if (Next == std::u16string::npos)
                return -1;
            Index = int32_t(Next) + 1;
        }
        return Index;
    }
    case EM_LINEFROMCHAR:
    {
        const std::u16string Text = TextOfWindow(Window);
        // A negative position stands for the caret. Positions past the end are clamped below, so
        // they give the last line.
        const int32_t At = int32_t(intptr_t(WParam)) < 0 ? State->SelEnd : int32_t(WParam);
        return LRESULT(std::count(Text.begin(), Text.begin() + std::clamp<size_t>(size_t(At), 0, Text.size()), u'\n'));
    }
    case EM_SETREADONLY: State->ReadOnly = WParam != 0; return 1;
    case EM_LIMITTEXT: State->Limit = WParam ? int32_t(WParam) : 0x7FFFFFFE; return 0;
    case WM_CHAR:
    {
        const char16_t Character = char16_t(WParam);
        // These three are the control characters of Ctrl+C, Ctrl+V and Ctrl+X. They come before
        // the read-only test so that copying still works there; WM_PASTE and WM_CUT test the flag
        // themselves.
        if (Character == 3)
            return SendMessageW(Window, WM_COPY, 0, 0);
        if (Character == 22)
            return SendMessageW(Window, WM_PASTE, 0, 0);
        if (Character == 24)
            return SendMessageW(Window, WM_CUT, 0, 0);
        if (State->ReadOnly)
            return 0;
        if (Character == 8)
        {
            // Without a selection, backspace first selects the character before the caret, which
            // the replacement then removes. With "abc" and the caret at 2, the range is 1 to 2 and
            // "ac" remains.
            if (State->SelStart == State->SelEnd && State->SelStart > 0)
                --State->SelStart;
            EditReplaceSelection(Window, *State, u"", true);
        }
        else if (Character == 13)
        {
            // A single-line edit swallows Enter without a change.
            if (StyleOf(Window) & ES_MULTILINE)
                EditReplaceSelection(Window, *State, u"\r\n", true);
        }
        else if (Character >= 32)
            EditReplaceSelection(Window, *State, std::u16string(1, Character), true);
        return 0;
    }
    case WM_KEYDOWN:
        switch (uint32_t(WParam))
        {
        case VK_DELETE:
            if (!State->ReadOnly)
            {
                // The mirror of backspace: the range grows by the character after the caret, so
                // "abc" with the caret at 1 also becomes "ac". At the end of the text there is
                // nothing to take in.
                if (State->SelStart == State->SelEnd && State->SelEnd < Length)
                    ++State->SelEnd;
                EditReplaceSelection(Window, *State, u"", true);
            }
            break;
        case VK_LEFT:
            // Left and Right drop a selection and step outward from its nearer end: from 2 to 5,
            // Left goes to 1 and Right to 6, within the text.
            State->SelStart = State->SelEnd = std::max(std::min(State->SelStart, State->SelEnd) - 1, 0);
            break;
        case VK_RIGHT:
            State->SelStart = State->SelEnd = std::min(std::max(State->SelStart, State->SelEnd) + 1, Length);
            break;
        case VK_HOME: State->SelStart = State->SelEnd = 0; break;
        case VK_END: State->SelStart = State->SelEnd = Length; break;
        default: break;
        }
        return 0;
    case WM_COPY:
    case WM_CUT:
    {
        const std::u16string Text = TextOfWindow(Window);
        const int32_t Start = std::clamp(std::min(State->SelStart, State->SelEnd), 0, Length);
        const int32_t End = std::clamp(std::max(State->SelStart, State->SelEnd), 0, Length);
        // An empty selection leaves the clipboard as it was.
        if (End > Start)
            SetClipboardText(std::u16string_view(Text).substr(size_t(Start), size_t(End - Start)));
        // Cutting from a read-only edit still copies; only the removal is left out.
        if (Message == WM_CUT && !State->ReadOnly && End > Start)
            EditReplaceSelection(Window, *State, u"", true);
        return 0;
    }
    case WM_PASTE:
    {
        std::u16string Pasted;
        // When no clipboard text is to be had, the selection stays in place instead of being
        // replaced by nothing.
        if (!State->ReadOnly && GetClipboardText(Pasted))
            EditReplaceSelection(Window, *State, Pasted, true);
        return 0;
    }
    case WM_CLEAR:
        if (!State->ReadOnly)
            EditReplaceSelection(Window, *State, u"", true);
        return 0;
    // No history of edits is kept, so 0 reports that nothing was undone.
    case WM_UNDO: return 0;
    case WM_SETFOCUS: Notify(Window, EN_SETFOCUS); return 0;
    case WM_KILLFOCUS: Notify(Window, EN_KILLFOCUS); return 0;
    default: return DefWindowProcW(Window, Message, WParam, LParam);
    }
}

// --- BUTTON -----------------------------------------------------------------------

void DrawOwnerDrawnButton(HWND Window, FControlState& State)
{
    HWND Parent = GetParent(Window);
    if (!Parent)
        return;
    DRAWITEMSTRUCT Item;
    Item.CtlType = ODT_BUTTON;
    Item.CtlID = uint32_t(GetDlgCtrlID(Window));
    Item.itemState = State.Pushed ? ODS_SELECTED : 0;
    Item.hwndItem = Window;
    Item.hDC = GetDC(Window);
    GetClientRect(Window, Item.rcItem);
    // The parent draws during this call, while Item and its device context are still valid; that
    // is why the release comes after it.
    SendMessageW(Parent, WM_DRAWITEM, WPARAM(Item.CtlID), reinterpret_cast<LPARAM>(&Item));
    ReleaseDC(Window, Item.hDC);
}

void ClickButton(HWND Window, FControlState& State)
{
    if (!IsWindowEnabled(Window))
        return;
    const uint32_t Kind = StyleOf(Window) & BS_TYPEMASK;
    // Only this kind flips its own mark; for the others the parent has to send BM_SETCHECK. The
    // mark changes before BN_CLICKED, so a handler that asks with BM_GETCHECK gets the new value.
    if (Kind == BS_AUTOCHECKBOX)
        State.Check = State.Check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
    Notify(Window, BN_CLICKED);
}

LRESULT ButtonProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam)
{
    LRESULT Result = 0;
    if (CommonMessage(Window, Message, WParam, LParam, Result))
        return Result;
    FControlState* State = StateOf(Window);
    if (!State)
        return DefWindowProcW(Window, Message, WParam, LParam);
    switch (Message)
    {
    case BM_GETCHECK: return LRESULT(State->Check);
    case BM_SETCHECK: State->Check = WParam; return 0;
    // The pushed bit is added to the check value: checked (1) and pushed (4) give 5.
    case BM_GETSTATE: return LRESULT(State->Check | (State->Pushed ? 0x4 : 0));
    case BM_SETSTATE: State->Pushed = WParam != 0; return 0;
    case BM_CLICK: ClickButton(Window, *State); return 0;
    case BM_GETIMAGE: return LRESULT(State->Image);
    case BM_SETIMAGE:
    {
        // The former image goes back to the caller, as nothing here frees either one.
        const uintptr_t Previous = State->Image;
        State->Image = uintptr_t(LParam);
        return LRESULT(Previous);
    }
    case WM_LBUTTONDOWN:
        State->Pushed = true;
        // With the capture, the release comes to this button even if the mouse has left it, so
        // Pushed can't stay set for that reason.
        SetCapture(Window);
        return 0;
    case WM_LBUTTONUP:
    {
        // A release without an earlier press is no click. Pushed is cleared before ClickButton, so
        // the parent's handler finds the button up again.
        const bool WasPushed = State->Pushed;
        State->Pushed = false;
        if (GetCapture() == Window)
            ReleaseCapture();
        if (WasPushed)
            ClickButton(Window, *State);
        return 0;
    }
    case WM_LBUTTONDBLCLK: Notify(Window, BN_DOUBLECLICKED); return 0;
    case WM_KEYDOWN:
        // Space (0x20) and Enter click when the key goes down; the pushed state is not involved.
        if (WParam == 0x20 || WParam == VK_RETURN)
            ClickButton(Window, *State);
        return 0;
    case WM_PAINT:
        // Other kinds of button draw nothing here.
        if ((StyleOf(Window) & BS_TYPEMASK) == BS_OWNERDRAW)
            DrawOwnerDrawnButton(Window, *State);
        return 0;
    default: return DefWindowProcW(Window, Message, WParam, LParam);
    }
}

// --- STATIC -----------------------------------------------------------------------

LRESULT StaticProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam)
{
    LRESULT Result = 0;
    if (CommonMessage(Window, Message, WParam, LParam, Result))
        return Result;
    FControlState* State = StateOf(Window);
    if (!State)
        return DefWindowProcW(Window, Message, WParam, LParam);
    switch (Message)
    {
    case STM_GETIMAGE: return LRESULT(State->Image);
    case STM_SETIMAGE:
    {
        // Swaps the handles as the button does, leaving the old one to the caller.
        const uintptr_t Previous = State->Image;
        State->Image = uintptr_t(LParam);
        return LRESULT(Previous);
    }
    default: return DefWindowProcW(Window, Message, WParam, LParam);
    }
}

// --- Item lists (LISTBOX and COMBOBOX) ---------------------------------------------

bool SameNoCasePrefix(const std::u16string& Item, const char16_t* Text, bool Exact)
{
    // Only the letters a to z are folded, so accented letters must match exactly.
    auto Fold = [](char16_t C) { return C >= u'a' && C <= u'z' ? char16_t(C - 32) : C; };
    size_t I = 0;
    for (; Text[I]; ++I)
        if (I >= Item.size() || Fold(Item[I]) != Fold(Text[I]))
            return false;
    // Text has matched up to its end here. "LIST" fits the item "Listing" as a prefix, but not
    // exactly, since 4 characters were compared and the item has 7. An empty Text is a prefix of
    // every item.
    return !Exact || I == Item.size();
}

int32_t FindItem(const FControlState& State, WPARAM After, LPARAM Text, bool Exact)
{
    if (!Text)
        return -1;
    const int32_t Count = int32_t(State.Items.size());
    const int32_t Start = int32_t(intptr_t(After));
    for (int32_t Step = 1; Step <= Count; ++Step)
    {
        // The search begins behind the given row and wraps round, testing that row last: with 5
        // items and After 3 the order is 4, 0, 1, 2, 3. Any negative After starts at row 0.
        const int32_t Index = ((Start < 0 ? -1 : Start) + Step) % Count;
        if (SameNoCasePrefix(State.Items[size_t(Index)].Text, reinterpret_cast<const char16_t*>(Text), Exact))
            return Index;
    }
    return -1;
}

bool HasStrings(HWND Window)
{
    const uint32_t Style = StyleOf(Window);
    // An owner-drawn list without LBS_HASSTRINGS gets plain values from its caller. InsertItem
    // must not read those as text pointers.
    return !(Style & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) || (Style & LBS_HASSTRINGS);
}

int32_t InsertItem(HWND Window, FControlState& State, int32_t Index, LPARAM LParam)
{
    FItem Item;
    if (HasStrings(Window))
        Item.Text = LParam ? reinterpret_cast<const char16_t*>(LParam) : u"";
    else
        Item.Data = uintptr_t(LParam);
    // An owner-drawn list of variable items asks its parent for each item's height.
    if (StyleOf(Window) & LBS_OWNERDRAWVARIABLE)
        if (HWND Parent = GetParent(Window))
        {
            MEASUREITEMSTRUCT Measure;
            Measure.CtlType = ODT_LISTBOX;
            Measure.CtlID = uint32_t(GetDlgCtrlID(Window));
            // The row number the item is about to get; when appending (Index -1) that is the
            // present count.
            Measure.itemID = uint32_t(Index < 0 ? State.Items.size() : size_t(Index));
            // Filled in beforehand, so a parent that doesn't answer leaves the list's own height
            // in place.
            Measure.itemHeight = uint32_t(State.ItemHeight);
            Measure.itemData = Item.Data;
            SendMessageW(Parent, WM_MEASUREITEM, WPARAM(Measure.CtlID), reinterpret_cast<LPARAM>(&Measure));
            // At least 1, because HeightOf takes 0 as "use the list's height".
            Item.Height = std::max<int32_t>(1, int32_t(Measure.itemHeight));
        }
    // An index outside the list appends, which is how LB_ADDSTRING uses -1.
    if (Index < 0 || Index > int32_t(State.Items.size()))
        Index = int32_t(State.Items.size());
    State.Items.insert(State.Items.begin() + Index, Item);
    // The chosen item has moved down by one if the new row went in at or before it: Current 2 with
    // a row inserted at 2 becomes 3.
    if (State.Current >= Index)
        ++State.Current;
    return Index;
}

// The item messages lists and combo boxes share (the combo box's numbers
// mapped onto the list's); true when handled.
bool ItemMessage(HWND Window, FControlState& State, UINT Message, WPARAM WParam, LPARAM LParam, LRESULT& Result)
{
    const int32_t Count = int32_t(State.Items.size());
    const int32_t Index = int32_t(intptr_t(WParam));
    // Worked out for every message, but meaningful only for those that carry a row number in
    // WParam.
    const bool Valid = Index >= 0 && Index < Count;
    switch (Message)
    {
    case LB_ADDSTRING: Result = InsertItem(Window, State, -1, LParam); return true;
    case LB_INSERTSTRING: Result = InsertItem(Window, State, Index, LParam); return true;
    case LB_DELETESTRING:
        if (!Valid)
        {
            Result = LB_ERR;
            return true;
        }
        State.Items.erase(State.Items.begin() + Index);
        // Deleting the chosen row leaves none chosen. Deleting an earlier one moves the choice up:
        // with Current 4, removing row 1 gives 3.
        if (State.Current == Index)
            State.Current = -1;
        else if (State.Current > Index)
            --State.Current;
        Result = LRESULT(State.Items.size());
        return true;
    case LB_RESETCONTENT:
        State.Items.clear();
        State.Current = -1;
        State.Top = 0;
        Result = 0;
        return true;
    case LB_GETCOUNT: Result = Count; return true;
    case LB_GETCURSEL: Result = State.Current; return true;
    case LB_GETTEXTLEN: Result = Valid ? LRESULT(State.Items[size_t(Index)].Text.size()) : LB_ERR; return true;
    case LB_GETTEXT:
        if (!Valid || !LParam)
        {
            Result = LB_ERR;
            return true;
        }
        {
            const std::u16string& Text = State.Items[size_t(Index)].Text;
            // The caller's buffer must have room for the text and a terminating null;
            // LB_GETTEXTLEN reports the length without that null.
            std::copy(Text.begin(), Text.end(), reinterpret_cast<char16_t*>(LParam));
            reinterpret_cast<char16_t*>(LParam)[Text.size()] = 0;
            Result = LRESULT(Text.size());
        }
        return true;
    case LB_GETITEMDATA: Result = Valid ? LRESULT(State.Items[size_t(Index)].Data) : LB_ERR; return true;
    case LB_SETITEMDATA:
        if (Valid)
            State.Items[size_t(Index)].Data = uintptr_t(LParam);
        Result = Valid ? 0 : LB_ERR;
        return true;
    case LB_FINDSTRING: Result = FindItem(State, WParam, LParam, false); return true;
    case LB_FINDSTRINGEXACT: Result = FindItem(State, WParam, LParam, true); return true;
    case LB_GETITEMHEIGHT: Result = State.ItemHeight; return true;
    case LB_SETITEMHEIGHT:
        // Only the low word counts, so the height lies between 1 and 65535. Rows measured on
        // insertion keep their own height.
        State.ItemHeight = std::max<int32_t>(1, int32_t(LowWord(uintptr_t(LParam))));
        Result = 0;
        return true;
    default: return false;
    }
}

int32_t HeightOf(const FControlState& State, int32_t Index)
{
    // An index outside the list gives 0 here and so ends up with the list's height.
    const int32_t Own = Index >= 0 && Index < int32_t(State.Items.size()) ? State.Items[size_t(Index)].Height : 0;
    return Own > 0 ? Own : State.ItemHeight;
}

// The top of an item in the list's client area (items above the top index are above 0).
int32_t TopOf(const FControlState& State, int32_t Index)
{
    int32_t Y = 0;
    // At most one of the two loops runs. With Top 2 and rows of 16, row 4 starts at 16 + 16 = 32
    // and row 0 at -32.
    for (int32_t I = State.Top; I < Index; ++I)
        Y += HeightOf(State, I);
    for (int32_t I = Index; I < State.Top; ++I)
        Y -= HeightOf(State, I);
    return Y;
}

// The item at Y of the client area; the item count when below the last one.
int32_t ItemAt(const FControlState& State, int32_t Y)
{
    int32_t Index = State.Top;
    // Adds up row heights until the lower edge passes Y. With Top 2 and rows of 16, Y 20 is past
    // row 2 (edge 16) but above the edge of row 3 (32), so the answer is 3. Y is expected to be 0
    // or more; the caller deals with points above the area.
    for (int32_t Top = 0; Index < int32_t(State.Items.size()); ++Index)
    {
        Top += HeightOf(State, Index);
        if (Y < Top)
            break;
    }
    return Index;
}

void DrawListItems(HWND Window, FControlState& State)
{
    HWND Parent = GetParent(Window);
    // Drawing is left wholly to the parent, so a list that is not owner-drawn paints nothing here.
    if (!Parent || !(StyleOf(Window) & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)))
        return;
    RECT Client;
    GetClientRect(Window, Client);
    const uintptr_t Dc = GetDC(Window);
    for (int32_t I = State.Top; I < int32_t(State.Items.size()); ++I)
    {
        const int32_t Y = TopOf(State, I);
        // This row and those after it lie below the visible area.
        if (Y >= Client.bottom)
            break;
        DRAWITEMSTRUCT Item;
        Item.CtlType = ODT_LISTBOX;
        Item.CtlID = uint32_t(GetDlgCtrlID(Window));
        Item.itemID = uint32_t(I);
        // The current row is shown as selected even when its own mark is off, which can happen in
        // a multiple-selection list.
        Item.itemState = (State.Items[size_t(I)].Selected || I == State.Current) ? ODS_SELECTED : 0;
        Item.hwndItem = Window;
        Item.hDC = Dc;
        Item.rcItem = {0, Y, Client.right, Y + HeightOf(State, I)};
        Item.itemData = State.Items[size_t(I)].Data;
        SendMessageW(Parent, WM_DRAWITEM, WPARAM(Item.CtlID), reinterpret_cast<LPARAM>(&Item));
    }
    ReleaseDC(Window, Dc);
}

LRESULT ListBoxProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam)
{
    LRESULT Result = 0;
    if (CommonMessage(Window, Message, WParam, LParam, Result))
        return Result;
    FControlState* State = StateOf(Window);
    if (!State)
        return DefWindowProcW(Window, Message, WParam, LParam);
    if (ItemMessage(Window, *State, Message, WParam, LParam, Result))
        return Result;
    const bool Notifies = (StyleOf(Window) & LBS_NOTIFY) != 0;
    const bool Multiple = (StyleOf(Window) & LBS_MULTIPLESEL) != 0;
    const int32_t Count = int32_t(State->Items.size());
    // Carries out a pick by mouse or keyboard. A single-selection list clears the other marks
    // first, while a multiple one flips the mark of the picked row and leaves the rest. Rows out
    // of range are ignored. The state is complete before LBN_SELCHANGE goes out, so the parent can
    // ask for the new row at once.
    auto Select = [&](int32_t Index, bool Notify_)
    {
        if (Index < -1 || Index >= Count)
            return;
        if (!Multiple)
            for (FItem& Item : State->Items)
                Item.Selected = false;
        State->Current = Index;
        if (Index >= 0)
        {
            State->Items[size_t(Index)].Selected = Multiple ? !State->Items[size_t(Index)].Selected : true;
            State->Caret = Index;
        }
        if (Notify_ && Notifies)
            Notify(Window, LBN_SELCHANGE);
    };
    switch (Message)
    {
    case LB_SETCURSEL:
        // Refused before anything changes, so the old selection survives. A choice made through
        // this message is not announced to the parent.
        if (int32_t(intptr_t(WParam)) >= Count)
            return LB_ERR;
        for (FItem& Item : State->Items)
            Item.Selected = false;
        State->Current = int32_t(intptr_t(WParam));
        if (State->Current >= 0)
            State->Items[size_t(State->Current)].Selected = true;
        // Clearing the selection with -1 answers LB_ERR too, so that value need not mean a
        // failure.
        return State->Current < 0 ? LB_ERR : State->Current;
    case LB_SETSEL:
    {
        const int32_t Index = int32_t(LParam);
        // The row comes in LParam and the wanted mark in WParam. Row -1 marks or unmarks every
        // item and leaves Current alone.
        if (Index == -1)
            for (FItem& Item : State->Items)
                Item.Selected = WParam != 0;
        else if (Index >= 0 && Index < Count)
        {
            State->Items[size_t(Index)].Selected = WParam != 0;
            if (WParam)
                State->Current = Index;
        }
        else
            return LB_ERR;
        return 0;
    }
    case LB_GETSEL: return int32_t(WParam) >= 0 && int32_t(WParam) < Count && State->Items[WParam].Selected ? 1 : 0;
    case LB_GETSELCOUNT:
        return LRESULT(
            std::count_if(State->Items.begin(), State->Items.end(), [](const FItem& I) { return I.Selected; }));
    case LB_SETCARETINDEX: State->Caret = int32_t(WParam); return 0;
    case LB_GETCARETINDEX: return State->Caret;
    case LB_GETTOPINDEX: return State->Top;
    // Held to an existing row, or to 0 in an empty list, so that drawing and hit tests start from
    // a sensible place.
    case LB_SETTOPINDEX: State->Top = std::clamp(int32_t(WParam), 0, std::max(Count - 1, 0)); return 0;
    case LB_GETITEMRECT:
    {
        const int32_t Index = int32_t(WParam);
        if (Index < 0 || Index >= Count || !LParam)
            return LB_ERR;
        RECT Client;
        GetClientRect(Window, Client);
        // The answer may lie outside the client area for rows that are scrolled out of view.
        const int32_t Y = TopOf(*State, Index);
        *reinterpret_cast<RECT*>(LParam) = {0, Y, Client.right, Y + HeightOf(*State, Index)};
        return 0;
    }
    case LB_ITEMFROMPOINT:
    {
        // The sign is needed for points above the list: -5 arrives as the word 65531.
        const int32_t Y = int16_t(HighWord(uintptr_t(LParam)));
        RECT Client;
        GetClientRect(Window, Client);
        const int32_t Index = Y >= 0 ? ItemAt(*State, Y) : State->Top - 1;
        // A miss answers the nearest row with 1 in the high word. Below the last of 3 rows ItemAt
        // gives 3, which becomes row 2; above the area it is the row before Top, but not below 0.
        // An empty list answers row 0 with the miss flag.
        if (Y < 0 || Index >= Count || Y >= Client.bottom)
            return MakeLParam(std::max(0, std::min(Index, Count - 1)), 1);
        return MakeLParam(Index, 0);
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    {
        const LRESULT Hit = SendMessageW(Window, LB_ITEMFROMPOINT, 0, LParam);
        // A high word of 0 means that a row was hit. A click on empty space keeps the selection
        // but still moves the focus.
        if (HighWord(uintptr_t(Hit)) == 0)
        {
            Select(LowWord(uintptr_t(Hit)), true);
            // The second press of a double click arrives as this message in place of
            // WM_LBUTTONDOWN, so it selects as well, and LBN_DBLCLK follows LBN_SELCHANGE.
            if (Message == WM_LBUTTONDBLCLK && Notifies)
                Notify(Window, LBN_DBLCLK);
        }
        SetFocus(Window);
        return 0;
    }
    case WM_KEYDOWN:
        // With no row chosen (-1), both keys pick row 0: Down gives 0 and Up gives -2, which is
        // clamped. At either end the row stays the same but is reported again.
        if (Count > 0 && (WParam == VK_UP || WParam == VK_DOWN))
            Select(std::clamp(State->Current + (WParam == VK_UP ? -1 : 1), 0, Count - 1), true);
        return 0;
    case WM_SETFOCUS:
        if (Notifies)
            Notify(Window, LBN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        if (Notifies)
            Notify(Window, LBN_KILLFOCUS);
        return 0;
    case WM_PAINT: DrawListItems(Window, *State); return 0;
    default: return DefWindowProcW(Window, Message, WParam, LParam);
    }
}

// --- COMBOBOX ---------------------------------------------------------------------

UINT ComboToList(UINT Message)
{
    // Lists just the messages that mean the same for both controls. Choosing a row is not among
    // them, since a combo box must change its text as well, nor are the height messages, where -1
    // has a meaning of its own. The 0 sends ComboBoxProc on to its own switch.
    switch (Message)
    {
    case CB_ADDSTRING: return LB_ADDSTRING;
    case CB_INSERTSTRING: return LB_INSERTSTRING;
    case CB_DELETESTRING: return LB_DELETESTRING;
    case CB_RESETCONTENT: return LB_RESETCONTENT;
    case CB_GETCOUNT: return LB_GETCOUNT;
    case CB_GETCURSEL: return LB_GETCURSEL;
    case CB_GETLBTEXTLEN: return LB_GETTEXTLEN;
    case CB_GETLBTEXT: return LB_GETTEXT;
    case CB_GETITEMDATA: return LB_GETITEMDATA;
    case CB_SETITEMDATA: return LB_SETITEMDATA;
    case CB_FINDSTRING: return LB_FINDSTRING;
    case CB_FINDSTRINGEXACT: return LB_FINDSTRINGEXACT;
    default: return 0;
    }
}

void ComboSelect(HWND Window, FControlState& State, int32_t Index)
{
    // Any index outside the list means no choice and empties the text. Nobody is notified, so
    // callers that act for the user do that themselves.
    State.Current = Index >= 0 && Index < int32_t(State.Items.size()) ? Index : -1;
    StoreText(Window, State.Current >= 0 ? State.Items[size_t(State.Current)].Text : std::u16string());
}

void ComboCloseUp(HWND Window, FControlState& State, bool Accept)
{
    if (!State.Dropped)
        return;
    // Cleared before the notifications, so a handler that closes the list again gets no second
    // pair. The outcome (accepted or cancelled) is sent before CBN_CLOSEUP.
    State.Dropped = false;
    Notify(Window, Accept ? CBN_SELENDOK : CBN_SELENDCANCEL);
    Notify(Window, CBN_CLOSEUP);
}

LRESULT ComboBoxProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam)
{
    LRESULT Result = 0;
    if (CommonMessage(Window, Message, WParam, LParam, Result))
        return Result;
    FControlState* State = StateOf(Window);
    if (!State)
        return DefWindowProcW(Window, Message, WParam, LParam);
    if (const UINT ListMessage = ComboToList(Message))
    {
        ItemMessage(Window, *State, ListMessage, WParam, LParam, Result);
        // The chosen item may just have gone, so the window text is set again from Current, or
        // emptied.
        if (ListMessage == LB_RESETCONTENT || ListMessage == LB_DELETESTRING)
            ComboSelect(Window, *State, State->Current);
        return Result;
    }
    const int32_t Count = int32_t(State->Items.size());
    switch (Message)
    {
    case CB_SETCURSEL:
        ComboSelect(Window, *State, int32_t(intptr_t(WParam)));
        return State->Current < 0 ? CB_ERR : State->Current;
    // Row -1 asks for the field that shows the choice, which is 6 higher than a row: rows of 16
    // give 22.
    case CB_GETITEMHEIGHT: return int32_t(intptr_t(WParam)) == -1 ? State->ItemHeight + 6 : State->ItemHeight;
    case CB_SETITEMHEIGHT:
        // The field's height follows the rows, so setting it on its own is accepted without
        // effect.
        if (int32_t(intptr_t(WParam)) != -1)
            State->ItemHeight = std::max<int32_t>(1, int32_t(LParam));
        return 0;
    case CB_GETDROPPEDSTATE: return State->Dropped ? 1 : 0;
    case CB_SHOWDROPDOWN:
        if (WParam && !State->Dropped)
        {
            // Sent before the flag is set, so the parent can fill the list first; during its
            // handler CB_GETDROPPEDSTATE still answers 0.
            Notify(Window, CBN_DROPDOWN);
            State->Dropped = true;
        }
        else if (!WParam)
            ComboCloseUp(Window, *State, true);
        return 1;
    case WM_KEYDOWN:
        if ((WParam == VK_UP || WParam == VK_DOWN) && Count > 0)
        {
            ComboSelect(Window, *State, std::clamp(State->Current + (WParam == VK_UP ? -1 : 1), 0, Count - 1));
            Notify(Window, CBN_SELCHANGE);
            // With the list closed there is no later close-up to confirm the choice, so it is
            // confirmed at once. With the list open, ComboCloseUp sends the outcome.
            if (!State->Dropped)
                Notify(Window, CBN_SELENDOK);
        }
        else if (WParam == VK_RETURN)
            ComboCloseUp(Window, *State, true);
        else if (WParam == VK_ESCAPE)
            ComboCloseUp(Window, *State, false);
        return 0;
    case WM_CHAR:
        // The low two style bits hold the kind of combo box, and only CBS_DROPDOWN takes typed
        // text here. Characters go to the end of the text, as no caret is kept for it; control
        // characters below 32 are dropped.
        if ((StyleOf(Window) & 0x3) == CBS_DROPDOWN && WParam >= 32)
        {
            std::u16string Text = TextOfWindow(Window);
            Text.push_back(char16_t(WParam));
            StoreText(Window, Text);
            Notify(Window, CBN_EDITUPDATE);
            Notify(Window, CBN_EDITCHANGE);
        }
        return 0;
    case WM_LBUTTONDBLCLK: Notify(Window, CBN_DBLCLK); return 0;
    case WM_SETFOCUS: Notify(Window, CBN_SETFOCUS); return 0;
    case WM_KILLFOCUS:
        // An open list is cancelled before the loss of focus is reported, so the parent hears of
        // the close first.
        ComboCloseUp(Window, *State, false);
        Notify(Window, CBN_KILLFOCUS);
        return 0;
    default: return DefWindowProcW(Window, Message, WParam, LParam);
    }
}

// --- TRACKBAR ---------------------------------------------------------------------

void TrackNotify(HWND Window, FControlState& State, uint32_t Code)
{
    // The style decides between vertical and horizontal scroll messages. The position travels in a
    // 16-bit word, so a parent with a larger range should ask with TBM_GETPOS.
    if (HWND Parent = GetParent(Window))
        SendMessageW(Parent, (StyleOf(Window) & TBS_VERT) ? WM_VSCROLL : WM_HSCROLL,
                     MakeWParam(Code, uint32_t(State.Position)), reinterpret_cast<LPARAM>(Window));
}

int32_t TrackPositionAt(HWND Window, const FControlState& State, LPARAM LParam)
{
    RECT Client;
    GetClientRect(Window, Client);
    const bool Vertical = (StyleOf(Window) & TBS_VERT) != 0;
    // Read as signed, because during a drag the captured mouse may be left of or above the
    // control.
    const int32_t Along = Vertical ? int16_t(HighWord(uintptr_t(LParam))) : int16_t(LowWord(uintptr_t(LParam)));
    // At least 1, so an empty client area can't cause a division by zero.
    const int32_t Length = std::max(1, Vertical ? Client.bottom : Client.right);
    const int32_t Range = State.Maximum - State.Minimum;
    // Half of Length is added to round to the nearest step. With a range of 0 to 100 and a length
    // of 200, Along 51 gives (5100 + 100) / 200 = 26. Points beyond the ends are clamped.
    return std::clamp(State.Minimum + (Along * Range + Length / 2) / Length, State.Minimum, State.Maximum);
}

LRESULT TrackBarProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam)
{
    LRESULT Result = 0;
    if (CommonMessage(Window, Message, WParam, LParam, Result))
        return Result;
    FControlState* State = StateOf(Window);
    if (!State)
        return DefWindowProcW(Window, Message, WParam, LParam);
    // std::clamp needs its bounds in order, but setting the two limits one after the other can
    // leave Minimum above Maximum for a while; the position is then Minimum.
    auto Clamp = [&](int32_t Value)
    { return std::clamp(Value, State->Minimum, std::max(State->Minimum, State->Maximum)); };
    switch (Message)
    {
    case TBM_GETPOS: return State->Position;
    case TBM_GETRANGEMIN: return State->Minimum;
    case TBM_GETRANGEMAX: return State->Maximum;
    case TBM_SETPOS: State->Position = Clamp(int32_t(LParam)); return 0;
    case TBM_SETRANGE:
        // Both limits are packed into one value as signed 16-bit numbers. Wider ranges need
        // TBM_SETRANGEMIN and TBM_SETRANGEMAX.
        State->Minimum = int16_t(LowWord(uintptr_t(LParam)));
        State->Maximum = int16_t(HighWord(uintptr_t(LParam)));
        State->Position = Clamp(State->Position);
        return 0;
    case TBM_SETRANGEMIN:
        State->Minimum = int32_t(LParam);
        State->Position = Clamp(State->Position);
        return 0;
    case TBM_SETRANGEMAX:
        State->Maximum = int32_t(LParam);
        State->Position = Clamp(State->Position);
        return 0;
    case TBM_SETPAGESIZE:
    {
        const int32_t Previous = State->PageSize;
        State->PageSize = int32_t(LParam);
        return Previous;
    }
    case WM_KEYDOWN:
    {
        uint32_t Code = TB_ENDTRACK;
        int32_t Position = State->Position;
        switch (uint32_t(WParam))
        {
        case VK_LEFT:
        case VK_UP:
            // "Up" here means towards Minimum, on a vertical bar as well as on a horizontal one.
            Code = TB_LINEUP;
            Position -= 1;
            break;
        case VK_RIGHT:
        case VK_DOWN:
            Code = TB_LINEDOWN;
            Position += 1;
            break;
        case VK_PRIOR:
            Code = TB_PAGEUP;
            Position -= State->PageSize;
            break;
        case VK_NEXT:
            Code = TB_PAGEDOWN;
            Position += State->PageSize;
            break;
        case VK_HOME:
            Code = TB_TOP;
            Position = State->Minimum;
            break;
        case VK_END:
            Code = TB_BOTTOM;
            Position = State->Maximum;
            break;
        default: return 0;
        }
        // The steps above may overshoot: from 10, a page of 20 up gives -10, which becomes 0 when
        // Minimum is 0. The parent is told even if the position did not change.
        State->Position = Clamp(Position);
        TrackNotify(Window, *State, Code);
        // A key press is a whole move in itself, so its end is reported straight away.
        TrackNotify(Window, *State, TB_ENDTRACK);
        return 0;
    }
    case WM_LBUTTONDOWN:
        State->Tracking = true;
        // Keeps the moves and the release coming while the mouse is outside the bar.
        SetCapture(Window);
        State->Position = TrackPositionAt(Window, *State, LParam);
        TrackNotify(Window, *State, TB_THUMBTRACK);
        return 0;
    case WM_MOUSEMOVE:
        if (State->Tracking)
        {
            State->Position = TrackPositionAt(Window, *State, LParam);
            TrackNotify(Window, *State, TB_THUMBTRACK);
        }
        return 0;
    case WM_LBUTTONUP:
        if (State->Tracking)
        {
            // Ended before the parent is told. The last position is taken from the point of
            // release and sent as TB_THUMBPOSITION, then TB_ENDTRACK closes the drag.
            State->Tracking = false;
            if (GetCapture() == Window)
                ReleaseCapture();
            State->Position = TrackPositionAt(Window, *State, LParam);
            TrackNotify(Window, *State, TB_THUMBPOSITION);
            TrackNotify(Window, *State, TB_ENDTRACK);
        }
        return 0;
    default: return DefWindowProcW(Window, Message, WParam, LParam);
    }
}

// The classes that have only the default handling here.
LRESULT PlainControlProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam)
{
    LRESULT Result = 0;
    if (CommonMessage(Window, Message, WParam, LParam, Result))
        return Result;
    return DefWindowProcW(Window, Message, WParam, LParam);
}

struct FSystemClass
{
    const char16_t* Name;
    WNDPROC Procedure;
};
// A further class needs only a row here. Those with PlainControlProc keep a font and their text
// but have no behaviour of their own.
constexpr FSystemClass SystemClasses[] = {
    {u"EDIT", &EditProc},
    {u"BUTTON", &ButtonProc},
    {u"STATIC", &StaticProc},
    {u"LISTBOX", &ListBoxProc},
    {u"COMBOBOX", &ComboBoxProc},
    {u"msctls_trackbar32", &TrackBarProc},
    {u"SCROLLBAR", &PlainControlProc},
    {u"RICHEDIT", &PlainControlProc},
    {u"SysTabControl32", &PlainControlProc},
    {u"SysListView32", &PlainControlProc},
    {u"SysTreeView32", &PlainControlProc},
    {u"tooltips_class32", &PlainControlProc},
    {u"msctls_progress32", &PlainControlProc},
};

} // namespace

void EnsureSystemControlClasses()
{
    for (const FSystemClass& Class : SystemClasses)
    {
        // Makes repeated calls harmless and leaves alone a class that is already registered under
        // the same name.
        if (IsClassRegistered(Class.Name))
            continue;
        WNDCLASSEXW Description;
        // Windows of a class without this style get no double-click messages, which the button,
        // list and combo procedures handle.
        Description.style = CS_DBLCLKS;
        Description.lpfnWndProc = Class.Procedure;
        Description.lpszClassName = Class.Name;
        RegisterClassExW(Description);
    }
}

void PaintControl(HWND Control)
{
    // Sent rather than posted, so the control has handled the message when this returns; an
    // owner-drawn one has by then asked its parent to draw.
    SendMessageW(Control, WM_PAINT, 0, 0);
}

} // namespace plat
