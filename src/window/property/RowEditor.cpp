// The editing controls of the focused property row: a text box, a list or
// a slider over the row's value area, and the row's buttons at its right
// end. A commit writes the control's text through the row; a refused text
// shows the old value again.

#include "core/LogOutput.h"
#include "object/objects/Class.h"
#include "object/objects/Object.h"
#include "object/objects/Property.h"
#include "platform/win32/InputState.h"
#include "platform/win32/SystemControls.h"
#include "platform/win32/WindowState.h"
#include "platform/win32/WindowSystem.h"
#include "window/property/PropertyWindow.h"

using namespace plat;

namespace
{

// Width in pixels of the text box in a byte row, where the slider takes the rest of the value
// area.
constexpr int32_t ByteTextWidth = 28;

// Decides whether the row gets a text box. InitialState can be set from its list alone, while
// ConditionState gets both a list and a box, so a name outside the list can be typed there.
bool TakesText(FPropertyItem* Row)
{
    if (Row->IsNumeric() || Row->Property->IsA(UStrProperty::StaticClass()))
        return true;
    if (CastToObjectProperty(Row->Property))
        return !Row->IsClassReference();
    return CastToNameProperty(Row->Property) && Row->Name != FName(u"InitialState");
}

// Accepts a null or unopened control, so PlaceRowControls can pass each control without asking
// which ones exist. Negative sizes from a very narrow row become zero.
void Place(WWindow* Control, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom)
{
    if (Control && Control->Handle)
        MoveWindow(Control->Handle, Left, Top, std::max(0, Right - Left), std::max(0, Bottom - Top), true);
}

} // namespace

void WPropertyWindow::OpenRowEditor(FPropertyItem* Row)
{
    // An editor still open is closed without a commit; a caller that wants to keep its text has to
    // commit first.
    CloseRowEditor(EditedRow, false);
    EditedRow = Row;
    EditorEnabled = Row->IsEditable();
    ComboChanged = false;
    // Two separate questions are asked: Editable decides whether controls are created at all, and
    // EditorEnabled whether those created respond to input.
    const bool Editable = !Row->IsArrayHeader() && !(Row->Property->PropFlags & PropConst) &&
                          (!Row->ParentItem || Row->ParentItem->AcceptsFlags(Row->Property->PropFlags));
    if (Editable)
    {
        // The range of the slider is that of the single byte that RefreshRowEditor reads from the
        // value's address.
        if (Row->IsNumeric() && CastToByteProperty(Row->Property))
        {
            Slider = new WTrackBar(this);
            Slider->OpenWindow(false);
            Slider->SetRange(0, 255);
            Slider->ThumbTrackDelegate = FWindowDelegate(this, &WPropertyWindow::SliderMoved);
            Slider->ThumbPositionDelegate = FWindowDelegate(this, &WPropertyWindow::SliderReleased);
            Slider->Hook = EditorHookOf();
        }
        if (Row->IsListRow())
        {
            ComboControl = new WComboBox(this);
            ComboControl->OpenWindow(false, false);
            for (const FString& Entry : Row->ListEntries())
                ComboControl->AddString(*Entry);
            ComboControl->SelectionChangeDelegate = FWindowDelegate(this, &WPropertyWindow::ComboSelectionChanged);
            ComboControl->CloseUpDelegate = FWindowDelegate(this, &WPropertyWindow::ComboClosed);
            ComboControl->Hook = EditorHookOf();
        }
        if (!Row->IsClassReference())
            Row->AddButtons(true);
        if (!Row->IsClassReference() && TakesText(Row))
        {
            EditControl = new WEdit(this);
            EditControl->OpenWindow(false, false, false);
            EditControl->Hook = EditorHookOf();
        }
    }
    Row->AddButtons(false);
    // The controls are filled and placed while still hidden and shown afterwards, so they do not
    // appear empty or in the wrong spot.
    RefreshRowEditor();
    PlaceRowControls();
    for (WWindow* Control : std::initializer_list<WWindow*>{EditControl, Slider, ComboControl})
        if (Control && Control->Handle)
        {
            EnableWindow(Control->Handle, EditorEnabled);
            ShowWindow(Control->Handle, SW_SHOW);
        }
    for (WCoolButton* Button : Row->Buttons)
        EnableWindow(Button->Handle, EditorEnabled);
    // The keyboard goes to the first control there is.
    if (WWindow* First = EditControl ? static_cast<WWindow*>(EditControl)
                         : Slider    ? static_cast<WWindow*>(Slider)
                                     : static_cast<WWindow*>(ComboControl))
        if (First->Handle)
            SetFocus(First->Handle);
    Row->Redraw();
}

// Buttons follow the focused row and the editing controls follow EditedRow, which are tracked
// separately; a focused row without an editor still has its buttons placed.
void WPropertyWindow::PlaceRowControls()
{
    if (Focused)
    {
        // Buttons line up from the row's right end leftwards.
        const WinRect Rect = GetRowRect(Focused);
        int32_t Right = Rect.Right;
        for (WCoolButton* Button : Focused->Buttons)
        {
            const WinRect Own = Button->GetWindowRectIn(true);
            Place(Button, Right - Own.Width(), Rect.Top, Right, Rect.Bottom);
            // With a right end of 400 and buttons 40 and 50 wide, the first covers 360 to 400 and
            // the second 310 to 360.
            Right -= Own.Width();
        }
    }
    if (!EditedRow)
        return;
    const WinRect Rect = GetRowRect(EditedRow);
    const int32_t D = Rect.Left + DividerX;
    const int32_t V = Rect.Right - EditedRow->ButtonsWidth;
    if (Slider)
    {
        Place(Slider, D + ByteTextWidth, Rect.Top, Rect.Right, Rect.Bottom - 1);
        Place(EditControl, D + 1, Rect.Top, D + 1 + ByteTextWidth, Rect.Bottom);
    }
    else
        Place(EditControl, D + 1, Rect.Top, V, Rect.Bottom);
    Place(ComboControl, D, Rect.Top, V, Rect.Bottom);
}

// Loads the stored value into whichever controls exist and records the starting text that
// CommitRowEditor compares against. Typed text that was not committed is overwritten.
void WPropertyWindow::RefreshRowEditor()
{
    if (!EditedRow)
        return;
    ComboChanged = false;
    uint8_t* Address = EditedRow->GetSharedValueAddress(EditedRow, false);
    if (EditControl)
    {
        FString Text = EditedRow->GetValueText();
        // A numeric row prefers its kept ValueText, which is also what Draw shows, so the box and
        // the painted row agree.
        if (Address && EditedRow->IsNumeric() && !EditedRow->ValueText.IsEmpty())
            Text = EditedRow->ValueText;
        EditControl->WriteText(*Text);
        EditControl->SetSelection(0, -1);
        EditorStartText = Text;
    }
    if (Slider && Address)
        Slider->SetPosition(*Address);
    if (ComboControl)
    {
        // -1 means no entry. A bool is one bit in a 32-bit word: with a mask of 4, the word 6
        // gives 6 & 4 = 4, so entry 1, "True". An enum byte is itself the entry number, and the
        // remaining kinds are found by their text.
        int32_t Entry = -1;
        if (Address && EditedRow->IsBool())
            Entry = (*reinterpret_cast<uint32_t*>(Address) & static_cast<UBoolProperty*>(EditedRow->Property)->Mask)
                        ? 1
                        : 0;
        else if (Address && EditedRow->IsEnumByte())
            Entry = *Address;
        else if (EditedRow->IsDriverReference())
            Entry = ComboControl->FindStringExact(*EditedRow->GetValueText());
        else if (EditedRow->IsClassReference())
        {
            UClass* Class = Address ? *reinterpret_cast<UClass**>(Address) : nullptr;
            Entry = ComboControl->FindStringExact(Class ? Class->GetName() : u"None");
        }
        else if (CastToNameProperty(EditedRow->Property))
        {
            Entry = Address ? ComboControl->FindStringExact(reinterpret_cast<FName*>(Address)->GetText()) : -1;
            if (Entry < 0 && EditedRow->Name == FName(u"InitialState"))
                Entry = 0;
        }
        // A name that is not in the list leaves the list's selection alone; other kinds of row
        // pass -1 on, which clears it.
        if (Entry >= 0 || !CastToNameProperty(EditedRow->Property))
            ComboControl->SetCurrent(Entry);
        if (!EditControl)
            EditorStartText = Entry >= 0 ? ComboControl->GetString(Entry) : FString();
    }
}

// Returns true when the value was taken and also when there was nothing to change. False means no
// row or no usable control, a locked row, or a refused value.
bool WPropertyWindow::CommitRowEditor()
{
    if (!EditedRow)
        return false;
    FString Text;
    // The text box wins over the list when both exist, which is why ComboSelectionChanged copies
    // its choice into the box first.
    if (EditControl)
        Text = EditControl->ReadText();
    else if (ComboControl && ComboControl->GetCurrent() >= 0)
        Text = ComboControl->GetString(ComboControl->GetCurrent());
    else
        return false;
    // ComboChanged lets a pick from the list be written even when its text equals the starting
    // text.
    if (Text == EditorStartText && !ComboChanged)
        return true; // nothing was changed
    ComboChanged = false;
    if (!EditorEnabled)
    {
        ShowError(FString::FromFormat(u"%s is locked", EditedRow->Name.GetText()));
        RefreshRowEditor();
        return false;
    }
    // Setting the value can end up closing or replacing this editor. Row is kept so that the two
    // can be compared, and it is not dereferenced once they differ, since it may be gone.
    FPropertyItem* Row = EditedRow;
    const bool Taken = Row->SetValueText(*Text);
    if (EditedRow != Row)
        return Taken;
    // The open child rows were built for the object held before, so they are closed after a
    // change.
    if (Taken && Row->IsInlineObject() && Row->IsExpanded)
        Row->Collapse();
    // A refused value shows the old one again.
    RefreshRowEditor();
    Row->Redraw();
    return Taken;
}

void WPropertyWindow::EnterPressed()
{
    FPropertyItem* Row = EditedRow;
    if (!Row)
        return;
    // On an inline object Enter commits and moves to the next row, or to the previous one with
    // Shift held; bit 0x8000 of the key state means the key is down.
    if (Row->IsInlineObject())
    {
        CommitRowEditor();
        ForwardNavigationKey(int32_t((GetKeyState(VK_SHIFT) & 0x8000) ? VK_UP : VK_DOWN));
        return;
    }
    // A row with a list and no text box steps to its next entry, so Enter flips a bool.
    if (ComboControl && !EditControl)
        Row->Advance();
    else
        CommitRowEditor();
    // The commit may have moved the editor elsewhere, so Row is used again only if it is still the
    // edited row.
    if (EditedRow == Row && Row->CanExpand)
        Row->ToggleOpen();
}

// While the thumb is dragged only the text box follows; the value itself is written in
// SliderReleased.
void WPropertyWindow::SliderMoved()
{
    if (Slider && EditControl)
        EditControl->WriteText(*FString::FromFormat(u"%i", Slider->GetPosition()));
}

void WPropertyWindow::SliderReleased()
{
    // The last position must reach the text box first, because the commit reads its text from
    // there.
    SliderMoved();
    CommitRowEditor();
    if (EditControl && EditControl->Handle)
    {
        SetFocus(EditControl->Handle);
        EditControl->SetSelection(0, -1);
    }
}

void WPropertyWindow::ComboSelectionChanged()
{
    // With a text box beside the list, the chosen entry is what is committed.
    if (EditControl && ComboControl && ComboControl->GetCurrent() >= 0)
        EditControl->WriteText(*ComboControl->GetString(ComboControl->GetCurrent()));
    ComboChanged = true;
    CommitRowEditor();
}

void WPropertyWindow::ComboClosed()
{
    // Reloads the stored value, so an entry that was highlighted but not committed does not stay
    // on display.
    RefreshRowEditor();
}

void WPropertyWindow::CloseRowEditor(FPropertyItem* Row, bool Commit)
{
    // A null row or one that is no longer edited is ignored, so a late call cannot close another
    // row's editor.
    if (!Row || Row != EditedRow)
        return;
    if (Commit)
        CommitRowEditor();
    // Cleared after the commit, which needs it, and before the controls are hidden, so a commit
    // set off by hiding them returns at once.
    EditedRow = nullptr;
    RetireControl(EditControl);
    RetireControl(Slider);
    RetireControl(ComboControl);
    EditControl = nullptr;
    Slider = nullptr;
    ComboControl = nullptr;
    ComboChanged = false;
    EditorStartText = FString();
}

// The control may be in the middle of handling the message that led here, so it is hidden and
// unhooked now and deleted when the posted message arrives. Without a window handle it waits in
// Retired for the next DeleteRetiredControls.
void WPropertyWindow::RetireControl(WControl* Control)
{
    if (!Control)
        return;
    Control->Hook = nullptr;
    Control->SetVisible(false);
    Retired.push_back(Control);
    if (Handle)
        PostMessageW(Handle, RetireControlsMessage, 0, 0);
}

void WPropertyWindow::DeleteRetiredControls()
{
    std::vector<WWindow*> Doomed;
    // The list is emptied before the deletions, so a control retired during one of them joins a
    // fresh list and does not disturb the loop.
    Doomed.swap(Retired);
    for (WWindow* Control : Doomed)
        delete Control;
}

void WPropertyWindow::SetTitle(const char16_t* Text)
{
    // The title is kept even when no window exists yet.
    Title = FString(Text);
    if (Handle)
        SetWindowTextW(Handle, Text);
}

void WPropertyWindow::ShowError(const FString& Text)
{
    LastError = Text;
    if (GWarningOutput)
        FLogOutput::WriteLine(GWarningOutput, *Text);
}

void WPropertyWindow::SendCommand(const char16_t* Text)
{
    if (Notify)
        Notify->ExecFrom(this, Text);
}
