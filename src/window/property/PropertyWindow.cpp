#include "window/property/PropertyWindow.h"

#include "core/LogOutput.h"
#include "object/objects/Object.h"
#include "object/objects/Property.h"
#include "platform/win32/WindowSystem.h"
#include "window/property/PropertyWindowOpeners.h"

#include <algorithm>

using namespace plat;

namespace
{
// Posted to a property window to delete the controls it retired.
constexpr UINT RetireControlsMessage = WM_USER + 0x135;
constexpr int32_t KeyReturn = 0x0D;
constexpr int32_t KeyEscape = 0x1B;
} // namespace

FActorTemplateAccess* GActorTemplates = nullptr;

// Enter commits and Escape restores, seen before the control handles the key.
class WPropertyWindow::FEditorHook final : public FControlHook
{
public:
    explicit FEditorHook(WPropertyWindow* InWindow) : Window(InWindow) {}
    void HookChar(WWindow*, char16_t) override {}
    void HookKeyDown(WWindow*, int32_t Key) override
    {
        if (Key == KeyReturn)
            Window->CommitRowEditor();
        else if (Key == KeyEscape)
            Window->RefreshRowEditor();
    }
    void HookLeftButtonDown(WWindow*, const int32_t (&)[2]) override {}
    void HookRightButtonDown(WWindow*, const int32_t (&)[2]) override {}

private:
    WPropertyWindow* Window;
};

WPropertyWindow::WPropertyWindow(FName InPositionName, WWindow* InOwner)
    : WWindow(InPositionName, InOwner), EditorHook(std::make_unique<FEditorHook>(this))
{
    GetPropertyWindows().push_back(this);
}

WPropertyWindow::~WPropertyWindow()
{
    DestroyFromDestructor();
    auto& Windows = GetPropertyWindows();
    Windows.erase(std::remove(Windows.begin(), Windows.end(), this), Windows.end());
    DeleteRetiredControls();
    delete EditControl;
    delete ComboControl;
}

bool WPropertyWindow::OpenWindow(HWND Parent, int32_t Width, int32_t Height)
{
    return CreateHandle(WS_EX_TOOLWINDOW, *Title, WS_CAPTION | WS_VISIBLE, 0, 0, Width, Height, Parent, 0);
}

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
}

void WPropertyWindow::RemoveChildRows(FPropertyTreeItem* Parent)
{
    for (FPropertyTreeItem* Child : Parent->Children)
    {
        RemoveChildRows(Child);
        const int32_t Index = FindRow(Child);
        if (Index >= 0)
        {
            if (Focused == Child)
                SelectRow(-1);
            Rows.erase(Rows.begin() + FindRow(Child));
        }
    }
}

void WPropertyWindow::ForgetItem(FPropertyTreeItem* Item)
{
    if (Focused == Item)
    {
        // Going away: its editor closes without committing.
        if (EditedRow == Item)
            CloseRowEditor(EditedRow, false);
        Focused = nullptr;
    }
    const int32_t Index = FindRow(Item);
    if (Index >= 0)
        Rows.erase(Rows.begin() + Index);
}

void WPropertyWindow::CollectExpanded(FPropertyTreeItem* Item, std::vector<uint64_t>& Ids) const
{
    for (FPropertyTreeItem* Child : Item->Children)
        if (Child->IsExpanded)
        {
            Ids.push_back(Child->GetId());
            CollectExpanded(Child, Ids);
        }
}

void WPropertyWindow::ReExpand(FPropertyTreeItem* Item, const std::vector<uint64_t>& Ids)
{
    const std::vector<FPropertyTreeItem*> Children = Item->Children;
    for (FPropertyTreeItem* Child : Children)
        if (Child->CanExpand && std::find(Ids.begin(), Ids.end(), Child->GetId()) != Ids.end())
        {
            Child->Expand();
            ReExpand(Child, Ids);
        }
}

void WPropertyWindow::RebuildList()
{
    FPropertyTreeItem* Root = GetRoot();
    if (!Root)
        return;
    SelectRow(-1);
    std::vector<uint64_t> Open;
    CollectExpanded(Root, Open);
    Root->Collapse();
    Root->Expand();
    ReExpand(Root, Open);
}

void WPropertyWindow::SelectRow(int32_t Index)
{
    FPropertyTreeItem* Next = Index >= 0 && Index < int32_t(Rows.size()) ? Rows[size_t(Index)] : nullptr;
    if (Next == Focused)
        return;
    if (FPropertyTreeItem* Previous = Focused)
    {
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

void WPropertyWindow::OpenRowEditor(FPropertyItem* Row)
{
    CloseRowEditor(EditedRow, false);
    if (Row->IsArrayHeader() || Row->IsDynamicArray() || CastToStructProperty(Row->Property))
        return; // the row's value is edited through its children
    EditedRow = Row;
    EditorEnabled = Row->IsEditable();
    if (Row->IsBool() || Row->IsEnumByte())
    {
        ComboControl = new WComboBox(this);
        ComboControl->OpenWindow(true, false);
        if (Row->IsBool())
        {
            ComboControl->AddString(u"False");
            ComboControl->AddString(u"True");
        }
        else
        {
            UEnum* Enum = static_cast<UByteProperty*>(Row->Property)->EnumType;
            for (int32_t I = 0; I < Enum->EnumNames.Num(); ++I)
                ComboControl->AddString(Enum->EnumNames[I].GetText());
        }
        ComboControl->Hook = EditorHook.get();
    }
    else
    {
        EditControl = new WEdit(this);
        EditControl->OpenWindow(true, false, false);
        EditControl->Hook = EditorHook.get();
    }
    RefreshRowEditor();
}

void WPropertyWindow::RefreshRowEditor()
{
    if (!EditedRow)
        return;
    uint8_t* Address = EditedRow->GetSharedValueAddress(EditedRow, false);
    if (EditControl)
    {
        FString Text = EditedRow->GetValueText();
        if (Address && EditedRow->IsNumeric() && !EditedRow->ValueText.IsEmpty())
            Text = EditedRow->ValueText;
        EditControl->WriteText(*Text);
        EditControl->SetSelection(0, -1);
        EditorStartText = Text;
    }
    if (ComboControl)
    {
        int32_t Entry = -1;
        if (Address && EditedRow->IsBool())
            Entry = (*reinterpret_cast<uint32_t*>(Address) & static_cast<UBoolProperty*>(EditedRow->Property)->Mask)
                        ? 1
                        : 0;
        else if (Address)
            Entry = *Address;
        ComboControl->SetCurrent(Entry);
        EditorStartText = Entry >= 0 ? ComboControl->GetString(Entry) : FString();
    }
}

bool WPropertyWindow::CommitRowEditor()
{
    if (!EditedRow)
        return false;
    FString Text;
    if (EditControl)
        Text = EditControl->ReadText();
    else if (ComboControl && ComboControl->GetCurrent() >= 0)
        Text = ComboControl->GetString(ComboControl->GetCurrent());
    else
        return false;
    if (Text == EditorStartText)
        return true; // nothing was changed
    if (!EditorEnabled)
    {
        ShowError(FString::FromFormat(u"%s is locked", EditedRow->Name.GetText()));
        RefreshRowEditor();
        return false;
    }
    FPropertyItem* Row = EditedRow;
    const bool Taken = Row->SetValueText(*Text);
    if (EditedRow != Row)
        return Taken;
    if (Taken && Row->IsInlineObject() && Row->IsExpanded)
        Row->Collapse();
    // A refused value shows the old one again.
    RefreshRowEditor();
    return Taken;
}

void WPropertyWindow::CloseRowEditor(FPropertyItem* Row, bool Commit)
{
    if (!Row || Row != EditedRow)
        return;
    if (Commit)
        CommitRowEditor();
    EditedRow = nullptr;
    RetireControl(EditControl);
    RetireControl(ComboControl);
    EditControl = nullptr;
    ComboControl = nullptr;
    EditorStartText = FString();
}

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
    std::vector<WControl*> Doomed;
    Doomed.swap(Retired);
    for (WControl* Control : Doomed)
        delete Control;
}

void WPropertyWindow::SetTitle(const char16_t* Text)
{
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

// ---------------------------------------------------------------------------

WObjectProperties::WObjectProperties(FName InPositionName, WWindow* InOwner, uint32_t AcceptMask, bool ShowCategories)
    : WPropertyWindow(InPositionName, InOwner), Root(AcceptMask, this, u"", nullptr, ShowCategories, false)
{
}

WObjectProperties::~WObjectProperties()
{
    DestroyFromDestructor();
    SelectRow(-1);
    Root.Collapse();
}

// ---------------------------------------------------------------------------

namespace
{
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

WConfigProperties::~WConfigProperties()
{
    DestroyFromDestructor();
    SelectRow(-1);
    Root.Collapse();
}
