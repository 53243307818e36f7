// What a focused property row offers besides its text box: the entries of
// its list, the buttons at its right end, the divider under the mouse, and
// the buttons and class list of header and new-object rows.

#include "core/Localize.h"
#include "object/config/PublicRegistry.h"
#include "object/objects/Class.h"
#include "object/objects/Object.h"
#include "object/objects/ObjectFlags.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Property.h"
#include "platform/win32/WindowState.h"
#include "platform/win32/WindowSystem.h"
#include "window/property/PropertyItems.h"
#include "window/property/PropertyWindow.h"

#include <algorithm>
#include <string_view>

using namespace plat;

namespace
{

// How near the divider (in pixels) the mouse must be to grab it.
constexpr int32_t DividerGrab = 2;

// A null object counts as no match, so callers can pass an outer or a struct type without testing
// it first.
bool NamedNoCase(UObject* Object, const char16_t* Name)
{
    return Object && FString(Object->GetName()).MatchesNoCase(FString(Name));
}

bool NearDivider(FPropertyItem* Row)
{
    WPropertyWindow* Window = Row->OwnerWindow;
    if (!Window || !Window->GetList().Handle)
        return false;
    const WinPoint Mouse = Window->GetList().GetCursorPosition();
    const int32_t Divider = Row->GetRect().Left + Window->GetDividerX();
    // The grab zone includes both ends: with the divider at 128, mouse positions 126 to 130 hit
    // it, five pixels in all.
    return Mouse.X >= Divider - DividerGrab && Mouse.X <= Divider + DividerGrab;
}

// Appends to Names, walking from Class up through its superclasses, so the most derived class's
// states come first. A null Class adds nothing.
void AddStateNames(UClass* Class, std::vector<FName>& Names, bool EditableOnly)
{
    for (UClass* C = Class; C; C = C->GetSuperClass())
        for (UField* Field = C->FirstChild; Field; Field = Field->NextField)
        {
            // Classes are turned away explicitly, so a class found among the fields is not offered
            // as a state.
            if (!Field->IsA(UState::StaticClass()) || Field->IsA(UClass::StaticClass()))
                continue;
            if (EditableOnly && !(static_cast<UState*>(Field)->StateBits & StateEditable))
                continue;
            // A state that a subclass declares again under the same name was already added from
            // the subclass; this keeps it from being listed twice.
            if (std::find(Names.begin(), Names.end(), Field->GetFName()) == Names.end())
                Names.push_back(Field->GetFName());
        }
}

} // namespace

void FPropertyOwnerItem::ListStateNames(std::vector<FName>& Names)
{
    AddStateNames(BaseClass, Names, true);
}

void FPropertyOwnerItem::ListConditionNames(std::vector<FName>& Names)
{
    AddStateNames(BaseClass, Names, false);
}

// ---------------------------------------------------------------------------

bool FPropertyItem::IsSingleReadable()
{
    // A row without a parent has no place to read a value from, so it counts as unreadable.
    return ParentItem && ParentItem->GetSharedValueAddress(this, true) != nullptr;
}

bool FPropertyItem::IsClassReference() const
{
    return Property && Property->IsA(UClassProperty::StaticClass());
}

// Decides whether OpenRowEditor creates a combo box for the row. A kind of row added here also
// needs a branch in ListEntries, or its list opens empty.
bool FPropertyItem::IsListRow() const
{
    if (IsBool() || IsEnumByte() || IsClassReference())
        return true;
    return CastToNameProperty(Property) && (Name == FName(u"InitialState") || Name == FName(u"ConditionState"));
}

// The order of the entries is part of the contract. RefreshRowEditor selects bool and enum entries
// by number, so False must be 0 and True 1, and an enum byte of 2 selects the third name.
std::vector<FString> FPropertyItem::ListEntries()
{
    std::vector<FString> Entries;
    if (IsBool())
        return {FString(u"False"), FString(u"True")};
    if (IsEnumByte())
    {
        UEnum* Enum = static_cast<UByteProperty*>(Property)->EnumType;
        for (int32_t I = 0; I < Enum->EnumNames.Num(); ++I)
            Entries.emplace_back(Enum->EnumNames[I].GetText());
        return Entries;
    }
    if (CastToNameProperty(Property))
    {
        // InitialState gets the editable states alone; other name rows get every state that
        // ListConditionNames finds. "None" goes in first, and RefreshRowEditor relies on that when
        // it falls back to entry 0 for an InitialState that is not in the list.
        std::vector<FName> Names;
        if (Name == FName(u"InitialState"))
            ListStateNames(Names);
        else
            ListConditionNames(Names);
        Entries.emplace_back(u"None");
        for (FName State : Names)
            Entries.emplace_back(State.GetText());
        return Entries;
    }
    // This test has to come before the plain class test: a driver reference is a class reference
    // too, and would otherwise list class names instead of captions.
    if (IsDriverReference())
    {
        for (auto& [Path, Caption] : DriverEntries(Property))
            Entries.push_back(Caption);
        return Entries;
    }
    if (IsClassReference())
    {
        UClass* Meta = static_cast<UClassProperty*>(Property)->BaseClass;
        std::vector<std::u16string> Classes;
        // Without a base class on the property there is no filter, and the iterator's classes are
        // all listed.
        for (TObjectIterator<UClass> It; It; ++It)
            if (!Meta || It->IsChildOf(Meta))
                Classes.emplace_back(It->GetName());
        // Sorting happens before "None" is added, which keeps "None" at the top whatever the class
        // names are.
        std::sort(Classes.begin(), Classes.end());
        Entries.emplace_back(u"None");
        for (const std::u16string& Class : Classes)
            Entries.emplace_back(Class.c_str());
    }
    return Entries;
}

// Steps the row to its next list entry and commits it. Where the list is missing, disabled, empty
// or has nothing selected, it commits the editor as it stands and redraws.
void FPropertyItem::Advance()
{
    WComboBox* Combo = OwnerWindow ? OwnerWindow->GetComboControl() : nullptr;
    if (Combo && Combo->Handle && Combo->GetCurrent() >= 0 && IsWindowEnabled(Combo->Handle) && Combo->GetCount() > 0)
    {
        // The remainder wraps the last entry to the first: with three entries, index 2 becomes (2
        // + 1) % 3 = 0. The commit is called directly here instead of by way of
        // ComboSelectionChanged, so ComboChanged stays unset and the commit depends on the text
        // being different.
        Combo->SetCurrent((Combo->GetCurrent() + 1) % Combo->GetCount());
        if (OwnerWindow)
            OwnerWindow->CommitRowEditor();
        return;
    }
    if (OwnerWindow)
        OwnerWindow->CommitRowEditor();
    Redraw();
}

// OpenRowEditor calls this twice: with true for an editable row that is not a class reference,
// then with false for every row. The message buttons belong to the false pass, so they also appear
// on rows that cannot be edited.
void FPropertyItem::AddButtons(bool Editing)
{
    if (!Editing)
    {
        if (!IsSingleReadable())
            return;
        // Send and Receive look at the name of the object that contains the property, while Send
        // all looks at the property's group, so one row can receive buttons from both tests.
        UObject* Declarer = Property->GetOuter();
        if (NamedNoCase(Declarer, u"MsgOut"))
            AddRowButton(u"Send", FWindowDelegate(this, &FPropertyItem::SendEventsClicked));
        if (NamedNoCase(Declarer, u"MsgIn"))
            AddRowButton(u"Receive", FWindowDelegate(this, &FPropertyItem::ReceiveClicked));
        if (FString(Property->GroupName.GetText()).MatchesNoCase(FString(u"MsgOut")))
            AddRowButton(u"Send all", FWindowDelegate(this, &FPropertyItem::SendEventsClicked));
        return;
    }
    const bool Single = IsSingleReadable();
    // Add and Empty change the array's length, so an array flagged as fixed in size or constant
    // does not get them. The edited value must also be readable as a single one.
    if (UArrayProperty* Array = IsDynamicArray() ? AsDynamicArray(Property) : nullptr;
        Array && Single && !(Array->PropFlags & (PropEditFixedSize | PropConst)))
    {
        AddRowButton(u"Add", FWindowDelegate(this, &FPropertyItem::AddClicked));
        AddRowButton(u"Empty", FWindowDelegate(this, &FPropertyItem::EmptyClicked));
    }
    // An element row checks the flags of the array that owns it, not its own, because Insert and
    // Delete alter that array.
    if (UArrayProperty* Owning = IsArrayElement() ? GetOwningArray() : nullptr;
        Owning && Single && !(Owning->PropFlags & (PropEditFixedSize | PropConst)))
    {
        AddRowButton(u"Insert", FWindowDelegate(this, &FPropertyItem::InsertClicked));
        AddRowButton(u"Delete", FWindowDelegate(this, &FPropertyItem::DeleteClicked));
    }
    if (UStructProperty* Struct = CastToStructProperty(Property))
    {
        if (NamedNoCase(Struct->StructType, u"Color"))
        {
            AddRowButton(u"...", FWindowDelegate(this, &FPropertyItem::OpenColorDialog));
            AddRowButton(u"Pick", FWindowDelegate(this, &FPropertyItem::PickColor));
        }
        else if (NamedNoCase(Struct->StructType, u"ColorHsl"))
        {
            AddRowButton(u"...", FWindowDelegate(this, &FPropertyItem::OpenHslColorDialog));
            AddRowButton(u"Pick", FWindowDelegate(this, &FPropertyItem::PickColor));
        }
    }
    // Class references are excluded here, and so is the header row of an array, which stands for
    // several values instead of one reference.
    if (CastToObjectProperty(Property) && !IsClassReference() && !IsArrayHeader())
    {
        // This passes false where IsSingleReadable passes true, so the two answers are not
        // interchangeable.
        const bool Readable = ParentItem && ParentItem->GetSharedValueAddress(this, false);
        if ((Property->PropFlags & PropFindable) && Readable)
        {
            AddRowButton(u"Clear", FWindowDelegate(this, &FPropertyItem::ClearReference));
            AddRowButton(u"Find", FWindowDelegate(this, &FPropertyItem::FindActor));
            AddRowButton(u"Use", FWindowDelegate(this, &FPropertyItem::UseCurrent));
        }
        else
        {
            AddRowButton(u"...", FWindowDelegate(this, &FPropertyItem::BrowseClass));
            // An ordinary reference gets Use straight away. An inline object gets it when its
            // property carries PropInlineUse and the value can be read.
            if (!IsInlineObject() || ((Property->PropFlags & PropInlineUse) && Readable))
                AddRowButton(u"Use", FWindowDelegate(this, &FPropertyItem::UseCurrent));
            AddRowButton(u"Clear", FWindowDelegate(this, &FPropertyItem::ClearReference));
        }
    }
}

// Returns true when it has set the sizing cursor, and false when it left the cursor alone.
bool FPropertyItem::UpdateCursor()
{
    if (!NearDivider(this))
        return false;
    SetCursor(LoadCursorW(IDC_SIZEWE));
    return true;
}

void FPropertyItem::OnLeftMouseDown()
{
    if (NearDivider(this))
    {
        // The drag takes the mouse; the list does not see the click.
        OwnerWindow->BeginDividerDrag();
        ThrowNoRoute();
    }
    if (CanExpand)
        ToggleOpen();
}

// The value area runs from the divider to the row's buttons. In a row from 0 to 400 with the
// divider at 128 and 60 pixels of buttons, it spans 128 to 340. The fallback of 128 for a row
// without a window matches the one used in Draw.
WinRect FPropertyItem::GetValueRect() const
{
    const WinRect Row = GetRect();
    const int32_t Divider = OwnerWindow ? OwnerWindow->GetDividerX() : 128;
    return {Row.Left + Divider, Row.Top, Row.Right - ButtonsWidth, Row.Bottom};
}

// ---------------------------------------------------------------------------

void FNewObjectItem::OnFocus()
{
    // An existing list means the row already has its controls; going on would add a second button
    // and lose the pointer to the first list.
    if (ClassList || !OwnerWindow || !OwnerWindow->Handle)
        return;
    // The button is added before the list is placed, because ButtonsWidth sets the list's right
    // edge below.
    AddRowButton(u"New", FWindowDelegate(this, &FNewObjectItem::CreateNewObject));
    const WinRect Row = GetRect();
    const int32_t Left = Row.Left + OwnerWindow->GetDividerX();
    const int32_t Right = Row.Right - ButtonsWidth;
    ClassList = new WComboBox(OwnerWindow);
    ClassList->OpenWindow(true, false);
    // For a drop-down combo box, Windows counts the opened list in this height, so it is not the
    // height of the row.
    MoveWindow(ClassList->Handle, Left, Row.Top, std::max(0, Right - Left), 384, true);
    for (UClass* Class : CreatableClasses())
        ClassList->AddString(Class->GetName());
    // A class that is not in the list gives a negative index, and the first entry is selected
    // instead. ChosenClass keeps its old text until a pick is made or the row loses focus without
    // an abort.
    const int32_t Chosen = ClassList->FindStringExact(*ChosenClass);
    ClassList->SetCurrent(Chosen >= 0 ? Chosen : 0);
    // The delegate is attached after the initial selection, so filling the list cannot run
    // ClassChosen.
    ClassList->SelectionChangeDelegate = FWindowDelegate(this, &FNewObjectItem::ClassChosen);
    ClassList->Hook = this;
    SetFocus(ClassList->Handle);
}

void FNewObjectItem::ClassChosen()
{
    if (!ClassList || ClassList->GetCurrent() < 0)
        return;
    ChosenClass = ClassList->GetString(ClassList->GetCurrent());
    // LastNewObjectClass is updated on a pick alone; OnLoseFocus stores its selection in
    // ChosenClass and leaves this one as it was.
    LastNewObjectClass = ChosenClass;
    Redraw();
}

void FNewObjectItem::OnLoseFocus(bool Abort)
{
    if (ClassList)
    {
        // On an abort the selection is not read, though a class already stored by ClassChosen
        // stays.
        if (!Abort && ClassList->GetCurrent() >= 0)
            ChosenClass = ClassList->GetString(ClassList->GetCurrent());
        // The hook points at this row, so it is cleared before the list is handed over and may
        // outlive the row. RetireControl hides the list now and deletes it later; without a window
        // there is no one to hand it to, so it is deleted here.
        ClassList->Hook = nullptr;
        if (OwnerWindow)
            OwnerWindow->RetireControl(ClassList);
        else
            delete ClassList;
        ClassList = nullptr;
    }
    FPropertyTreeItem::OnLoseFocus(Abort);
}

// ---------------------------------------------------------------------------

void FObjectConfigItem::OnFocus()
{
    // Focus can come more than once, and this test keeps a second button from being added.
    if (Buttons.empty())
        AddRowButton(u"Reset To Defaults", FWindowDelegate(this, &FObjectConfigItem::ResetToDefaults));
}

// Covers a row destroyed while it still has its list. The steps are those of OnLoseFocus without
// reading the selection; leaving the hook set would have the list point at a freed row.
FNewObjectItem::~FNewObjectItem()
{
    if (!ClassList)
        return;
    ClassList->Hook = nullptr;
    if (OwnerWindow)
        OwnerWindow->RetireControl(ClassList);
    else
        delete ClassList;
}

// ---------------------------------------------------------------------------
// What the rows keep alive through a garbage collection.

namespace
{
// A T*& cannot bind to the UObject*& that the serializer takes, so the pointer travels through a
// local. Writing it back matters: the serializer may have changed it or set it to null.
template <class T>
void TransferAs(FSerializer& Ar, T*& Object)
{
    UObject* Reference = Object;
    Ar.TransferObjectRef(Reference);
    Object = static_cast<T*>(Reference);
}
} // namespace

// Walks the whole subtree. Each override calls its base version before adding its own references;
// one that left out that call would drop the references of the rows beneath it.
void FPropertyTreeItem::CollectReferences(FSerializer& Ar)
{
    for (FPropertyTreeItem* Child : Children)
        Child->CollectReferences(Ar);
}

void FPropertyItem::CollectReferences(FSerializer& Ar)
{
    FPropertyTreeItem::CollectReferences(Ar);
    TransferAs(Ar, Property);
    // Names are handed over along with the objects, since the row keeps its own copy of the name.
    Ar.TransferName(Name);
}

void FPropertyOwnerItem::CollectReferences(FSerializer& Ar)
{
    FPropertyTreeItem::CollectReferences(Ar);
    TransferAs(Ar, BaseClass);
}

void FObjectsItem::CollectReferences(FSerializer& Ar)
{
    FPropertyOwnerItem::CollectReferences(Ar);
    // The references are transferred first, and those that came back null are then removed. The
    // second loop runs backwards because a removal shifts later entries down: in A, null, null a
    // forward loop would remove index 1 and then step past the second null.
    for (int32_t I = 0; I < Objects.Num(); ++I)
        Ar.TransferObjectRef(Objects[I]);
    for (int32_t I = Objects.Num() - 1; I >= 0; --I)
        if (!Objects[I])
            Objects.Remove(I);
}

void FCategoryItem::CollectReferences(FSerializer& Ar)
{
    FPropertyTreeItem::CollectReferences(Ar);
    Ar.TransferName(Category);
    TransferAs(Ar, CategoryClass);
}

void FObjectConfigItem::CollectReferences(FSerializer& Ar)
{
    FPropertyOwnerItem::CollectReferences(Ar);
    Ar.TransferName(Category);
    TransferAs(Ar, LoadedClass);
}

void FNewObjectItem::CollectReferences(FSerializer& Ar)
{
    FPropertyTreeItem::CollectReferences(Ar);
    // This row derives from the plain tree item, so its Property is not covered by FPropertyItem's
    // version.
    TransferAs(Ar, Property);
}

// ---------------------------------------------------------------------------
// Driver references.

FString DriverCaption(const FString& ClassPath)
{
    // Text with a dot is read as package and class: for "Pkg.Cls", Dot is 3, the prefix is "Pkg"
    // and the suffix takes 7 - 3 - 1 = 3 characters, "Cls". Text without a dot is looked up as a
    // language.
    const int32_t Dot = ClassPath.FindText(u".");
    if (Dot >= 0)
    {
        const FString Package = ClassPath.Prefix(Dot);
        const FString Class = ClassPath.Suffix(ClassPath.Len() - Dot - 1);
        return FString(LookupLocalizedText(nullptr, u"ClassCaption", *Class, *Package));
    }
    // A language: named in its own words.
    return FString(LookupLocalizedText(*ClassPath, u"Language", u"Language", u"Core"));
}

FString DriverSection(UProperty* Property)
{
    // A null property or one without an outer gives an empty section name.
    UObject* Declarer = Property ? Property->GetOuter() : nullptr;
    return Declarer ? FString(Declarer->GetPathText()) : FString();
}

// Each pair holds the registered name first and the caption shown to the user second. A property
// that is null or not a class reference gives an empty list.
std::vector<std::pair<FString, FString>> DriverEntries(UProperty* Property)
{
    std::vector<std::pair<FString, FString>> Entries;
    UClassProperty* Reference =
        Property && Property->IsA(UClassProperty::StaticClass()) ? static_cast<UClassProperty*>(Property) : nullptr;
    if (!Reference)
        return Entries;
    TArray<FRegistryRecord> Records;
    FindPublicObjectEntryForClass(0, Records, Reference->BaseClass, UClass::StaticClass());
    for (int32_t I = 0; I < Records.Num(); ++I)
        Entries.emplace_back(Records[I].Name, DriverCaption(Records[I].Name));
    return Entries;
}

bool FPropertyItem::IsDriverReference() const
{
    return IsClassReference() && FString(Property->GroupName.GetText()).MatchesNoCase(FString(u"Drivers"));
}
