/*
 * Builds, opens and closes the rows of a property tree and edits dynamic arrays through them. A
 * question that a plain row cannot answer climbs ParentItem until an override answers it, and with
 * no parent left the result is null or false. Property rows find their value by adding their own
 * offset to the base their parent reports. Child rows live only while their parent is open: a
 * collapse deletes them, so a pointer to one must not be used afterwards. Array edits work on one
 * object's array, rebuild the element rows from the changed memory and only then send
 * notifications.
 */
#include "window/property/PropertyItems.h"

#include "core/SettingsStore.h"
#include "object/objects/Class.h"
#include "object/objects/Object.h"
#include "object/objects/ObjectFlags.h"
#include "object/objects/Property.h"
#include "platform/win32/WindowState.h"
#include "window/property/PropertyWindow.h"

#include <algorithm>
#include <cstring>
#include <string_view>

// Sorts items by caption (case-insensitive, then exact), keeping equal ones in order.
void SortByCaption(std::vector<FPropertyTreeItem*>::iterator First, std::vector<FPropertyTreeItem*>::iterator Last)
{
    // Only the upper-cased captions are compared, so "Alpha" and "ALPHA" rank equal and the stable
    // sort leaves them in their incoming order.
    std::stable_sort(First, Last,
                     [](FPropertyTreeItem* A, FPropertyTreeItem* B)
                     {
                         const FString CA = A->GetCaption().UpperCased(), CB = B->GetCaption().UpperCased();
                         return std::u16string_view(*CA) < std::u16string_view(*CB);
                     });
}

FString LastNewObjectClass;

UArrayProperty* AsDynamicArray(UProperty* Property)
{
    return Property ? CastToArrayProperty(Property) : nullptr;
}

// ---------------------------------------------------------------------------

FPropertyTreeItem::FPropertyTreeItem(WPropertyWindow* InOwner, FPropertyTreeItem* InParent)
    : OwnerWindow(InOwner), ParentItem(InParent)
{
}

FPropertyTreeItem::~FPropertyTreeItem()
{
    // Buttons go first, while OwnerWindow can still take them over. Deleting the children runs
    // this same destructor for each of them, so a whole subtree goes with its top row.
    DeleteButtons();
    if (OwnerWindow)
        OwnerWindow->ForgetItem(this);
    for (FPropertyTreeItem* Child : Children)
        delete Child;
    Children.clear();
}

void FPropertyTreeItem::OnLoseFocus(bool)
{
    DeleteButtons();
    Redraw();
}

void FPropertyTreeItem::HookChar(WWindow*, char16_t Character)
{
    if (Character == u'\r' && CanExpand)
        ToggleOpen();
}

void FPropertyTreeItem::HookKeyDown(WWindow*, int32_t Key)
{
    if (OwnerWindow)
        OwnerWindow->ForwardNavigationKey(Key);
}

void FPropertyTreeItem::OnLeftMouseDown()
{
    if (CanExpand)
        ToggleOpen();
}

WinRect FPropertyTreeItem::GetRect() const
{
    return OwnerWindow ? OwnerWindow->GetRowRect(this) : WinRect();
}

void FPropertyTreeItem::Redraw()
{
    if (!OwnerWindow)
        return;
    OwnerWindow->RedrawRow(this);
    // Climbs one parent at a time and stops below the root, which is not repainted as a row.
    if (ParentItem && ParentItem != OwnerWindow->GetRoot())
        ParentItem->Redraw();
}

WCoolButton* FPropertyTreeItem::AddRowButton(const char16_t* Text, FWindowDelegate Click)
{
    if (!OwnerWindow || !OwnerWindow->Handle)
        return nullptr;
    const WinRect Row = GetRect();
    plat::SIZE Extent;
    const plat::HDC Dc = plat::GetDC(OwnerWindow->Handle);
    plat::GetTextExtentPoint32W(Dc, Text, int32_t(std::char_traits<char16_t>::length(Text)), Extent);
    plat::ReleaseDC(OwnerWindow->Handle, Dc);
    const int32_t Width = Extent.cx + 2;
    auto* Button = new WCoolButton(OwnerWindow, 0, std::move(Click));
    Buttons.push_back(Button);
    Button->OpenWindow(true, Text);
    Button->Hook = this;
    // ButtonsWidth is the width already taken at the right edge, so buttons line up leftwards.
    // With widths 30 and 40 the first starts at Right - 30 and the second at Right - 30 - 40 =
    // Right - 70.
    plat::MoveWindow(Button->Handle, Row.Right - ButtonsWidth - Width, Row.Top, Width, Row.Height(), true);
    ButtonsWidth += Width;
    return Button;
}

WCoolButton* FPropertyTreeItem::FindButton(const char16_t* Text) const
{
    for (WCoolButton* Button : Buttons)
        if (Button->ReadText() == Text)
            return Button;
    return nullptr;
}

void FPropertyTreeItem::DeleteButtons()
{
    // A button may be running its own click handler: it goes later.
    for (WCoolButton* Button : Buttons)
    {
        // A retired button can outlive this row, so its hook must not keep pointing here.
        Button->Hook = nullptr;
        if (OwnerWindow)
            OwnerWindow->RetireControl(Button);
        else
            delete Button;
    }
    Buttons.clear();
    ButtonsWidth = 0;
}

void FPropertyTreeItem::ListStateNames(std::vector<FName>& Names)
{
    if (ParentItem)
        ParentItem->ListStateNames(Names);
}

void FPropertyTreeItem::ListConditionNames(std::vector<FName>& Names)
{
    if (ParentItem)
        ParentItem->ListConditionNames(Names);
}

void FPropertyTreeItem::Expand()
{
    // Sorting comes before the rows are inserted, because the list shows them in the order of
    // Children. Overrides fill Children first and call this version last.
    if (SortChildren)
        SortByCaption(Children.begin(), Children.end());
    IsExpanded = true;
    if (OwnerWindow)
        OwnerWindow->InsertChildRows(this);
}

void FPropertyTreeItem::Collapse()
{
    // Works from the deepest level up: descendants drop their own rows before this row drops those
    // of its direct children.
    for (FPropertyTreeItem* Child : Children)
        Child->Collapse();
    if (OwnerWindow)
        OwnerWindow->RemoveChildRows(this);
    // RemoveChildRows still needs the filled list, so Children is emptied only after it. The swap
    // then leaves no pointer to a half-deleted child in Children while the destructors run.
    std::vector<FPropertyTreeItem*> Doomed;
    Doomed.swap(Children);
    for (FPropertyTreeItem* Child : Doomed)
        delete Child;
    IsExpanded = false;
}

void FPropertyTreeItem::ToggleOpen()
{
    // Read up front, so nothing after the switch depends on this item's members.
    WPropertyWindow* Window = OwnerWindow;
    if (CanExpand)
    {
        if (IsExpanded)
            Collapse();
        else
            Expand();
    }
    // The row under the list's caret has the focus again.
    if (Window)
        Window->FocusRowEditor(true);
}

uint8_t* FPropertyTreeItem::GetValueAddress(uint8_t* Base)
{
    // A row without a value of its own adds no offset. Rows that merely group others therefore
    // leave the addresses of the properties below them unchanged.
    return ParentItem ? ParentItem->GetChildBase(Base) : nullptr;
}

uint8_t* FPropertyTreeItem::GetSharedValueAddress(FPropertyItem* Row, bool SingleOnly)
{
    return ParentItem ? ParentItem->GetSharedValueAddress(Row, SingleOnly) : nullptr;
}

void FPropertyTreeItem::NotifyChange()
{
    if (ParentItem)
        ParentItem->NotifyChange();
}

bool FPropertyTreeItem::SetChildValue(FPropertyItem* Row, const char16_t* Text)
{
    return ParentItem ? ParentItem->SetChildValue(Row, Text) : false;
}

bool FPropertyTreeItem::AcceptsFlags(uint32_t PropertyFlags)
{
    return ParentItem ? ParentItem->AcceptsFlags(PropertyFlags) : false;
}

UObject* FPropertyTreeItem::GetFirstObject()
{
    return ParentItem ? ParentItem->GetFirstObject() : nullptr;
}

int32_t FPropertyTreeItem::GetDepth() const
{
    // Counting starts at -1 so that the root itself is not counted: a child of the root gives 0,
    // its child 1. The root has no parent, stays at -1 and is reported as 0.
    int32_t Depth = -1;
    for (const FPropertyTreeItem* Item = ParentItem; Item; Item = Item->ParentItem)
        ++Depth;
    return Depth < 0 ? 0 : Depth;
}

// ---------------------------------------------------------------------------

FPropertyItem::FPropertyItem(WPropertyWindow* InOwner, FPropertyTreeItem* InParent, UProperty* InProperty, FName InName,
                             int32_t InOffset, int32_t InArrayIndex)
    : FPropertyTreeItem(InOwner, InParent), Property(InProperty), Name(InName), Offset(InOffset),
      ArrayIndex(InArrayIndex)
{
    if (IsArrayHeader() || IsDynamicArray() || IsInlineObject())
        CanExpand = true;
    else if (CastToStructProperty(Property))
        CanExpand = true;
    else if (Property && Property->IsA(UFixedArrayProperty::StaticClass()) && ArrayIndex == -1)
        CanExpand = true;
}

uint64_t FPropertyItem::GetId() const
{
    // The upper half is set to 1 and the name index is added, so index 5 gives 4294967301. Array
    // elements carry the name of their array and therefore all share its id.
    return uint64_t(int64_t(Name.GetIndex())) + (uint64_t(1) << 32);
}

FString FPropertyItem::GetCaption() const
{
    if (ArrayIndex >= 0)
        return FString::FromFormat(u"[%i]", ArrayIndex);
    return FString(Name.GetText());
}

bool FPropertyItem::IsNumeric() const
{
    if (CastToFloatProperty(Property) || CastToIntProperty(Property) || CastToDoubleProperty(Property))
        return true;
    // A byte with an enumeration is picked from names, so it counts as an enum row and not as a
    // number.
    UByteProperty* Byte = CastToByteProperty(Property);
    return Byte && !Byte->EnumType;
}

bool FPropertyItem::IsBool() const
{
    return CastToBoolProperty(Property) != nullptr;
}

bool FPropertyItem::IsEnumByte() const
{
    UByteProperty* Byte = CastToByteProperty(Property);
    return Byte && Byte->EnumType;
}

bool FPropertyItem::IsDynamicArray() const
{
    // A fixed-size array whose elements are dynamic arrays is a header first. Only its element
    // rows, with an index of 0 or more, count as dynamic arrays.
    return AsDynamicArray(Property) != nullptr && !IsArrayHeader();
}

bool FPropertyItem::IsArrayHeader() const
{
    // Element rows of a plain fixed-size array keep the same Property as their header, so the
    // index alone tells them apart. Without this test each element would open into the whole array
    // again.
    if (ArrayIndex != -1 || !Property)
        return false;
    return Property->ElementCount > 1 || Property->IsA(UFixedArrayProperty::StaticClass());
}

UArrayProperty* FPropertyItem::GetOwningArray() const
{
    return Property ? AsDynamicArray(Property->GetOuter() && Property->GetOuter()->IsA(UProperty::StaticClass())
                                         ? static_cast<UProperty*>(Property->GetOuter())
                                         : nullptr)
                    : nullptr;
}

bool FPropertyItem::IsArrayElement() const
{
    // The parent test matters to EditableOwningArrayValue, which casts ParentItem to FPropertyItem
    // on the strength of this answer.
    return GetOwningArray() != nullptr && ParentItem && ParentItem->IsPropertyItem();
}

bool FPropertyItem::IsInlineObject() const
{
    UObjectProperty* Reference = CastToObjectProperty(Property);
    return Reference && !Property->IsA(UClassProperty::StaticClass()) && (Property->PropFlags & PropInstanced) &&
           !IsArrayHeader();
}

UProperty* FPropertyItem::GetTopProperty() const
{
    const FPropertyItem* Top = nullptr;
    // The climb ends at the first row that is not a property. Inside an inline object that is its
    // objects row, so properties of the outer object are not reached.
    for (FPropertyTreeItem* Item = ParentItem; Item && Item->IsPropertyItem(); Item = Item->ParentItem)
        Top = static_cast<const FPropertyItem*>(Item);
    return Top ? Top->Property : nullptr;
}

uint8_t* FPropertyItem::GetValueAddress(uint8_t* Base)
{
    // Offsets add up along the tree: a struct at offset 64 with a member at offset 8 puts the
    // member at Base + 72. A null from above is passed on and never has an offset added.
    uint8_t* ParentBase = ParentItem ? ParentItem->GetChildBase(Base) : nullptr;
    return ParentBase ? ParentBase + Offset : nullptr;
}

uint8_t* FPropertyItem::GetChildBase(uint8_t* Base)
{
    uint8_t* Address = GetValueAddress(Base);
    if (Address && IsDynamicArray())
    {
        // Elements live in the array's separate storage, so their offsets count from the data
        // pointer and not from the array value inside the object.
        UArrayProperty* Array = AsDynamicArray(Property);
        return UArrayProperty::ArrayData(Address, Array->IsShortForm());
    }
    return Address;
}

FString FPropertyItem::GetValueText()
{
    // The value of such a row comes from the settings store, so the edited objects are not asked.
    // A missing store or entry shows as empty text.
    if (IsDriverReference())
    {
        const char16_t* Value =
            GSettingsStore ? GSettingsStore->ReadText(*DriverSection(Property), Property->GetName()) : nullptr;
        return Value ? DriverCaption(FString(Value)) : FString();
    }
    uint8_t* Address = GetSharedValueAddress(this, false);
    if (!Address)
        return FString();
    // Comes after the address test, so a header also stays blank when there is no shared address.
    if (IsArrayHeader())
        return FString(u"...");
    FString Out;
    Property->ExportValueText(Out, Address, nullptr, 0);
    return Out;
}

bool FPropertyItem::SetValueText(const char16_t* Text)
{
    return ParentItem ? ParentItem->SetChildValue(this, Text) : false;
}

bool FPropertyItem::IsEditable()
{
    if (Property && (Property->PropFlags & PropConst))
        return false;
    // Template locks matter only in an object window. A row with no window, or in another kind of
    // window, is editable unless its property is const.
    return !OwnerWindow || !OwnerWindow->IsObjectWindow() || !OwnerWindow->IsRowTemplateLocked(this);
}

void FPropertyItem::Expand()
{
    // Children are always built anew. Without this, expanding an open row would list its children
    // twice.
    Collapse();
    if (IsArrayHeader())
    {
        // Elements must stay in index order. Sorted by caption, "[10]" would come before "[2]".
        SortChildren = false;
        if (Property->IsA(UFixedArrayProperty::StaticClass()))
        {
            auto* Fixed = static_cast<UFixedArrayProperty*>(Property);
            if (Fixed->ElementProperty)
                for (int32_t I = 0; I < Fixed->FixedCount; ++I)
                    Children.push_back(new FPropertyItem(OwnerWindow, this, Fixed->ElementProperty, Name,
                                                         I * Fixed->ElementProperty->ElementBytes, I));
        }
        else
        {
            // The children reuse Property with an index, which stops them from being headers
            // themselves. With three elements of 4 bytes the offsets are 0, 4 and 8.
            for (int32_t I = 0; I < Property->ElementCount; ++I)
                Children.push_back(new FPropertyItem(OwnerWindow, this, Property, Name, I * Property->ElementBytes, I));
        }
    }
    else if (UArrayProperty* Array = IsDynamicArray() ? AsDynamicArray(Property) : nullptr)
    {
        SortChildren = false;
        // Without a shared address no elements are listed, but the row still ends up marked as
        // expanded.
        if (uint8_t* Address = GetSharedValueAddress(this, false); Address && Array->ElementProperty)
        {
            const int32_t Count = UArrayProperty::ArrayCount(Address, Array->IsShortForm());
            for (int32_t I = 0; I < Count; ++I)
                Children.push_back(new FPropertyItem(OwnerWindow, this, Array->ElementProperty, Name,
                                                     I * Array->ElementProperty->ElementBytes, I));
        }
    }
    else if (UStructProperty* Struct = CastToStructProperty(Property))
    {
        // SortChildren keeps its value of true here, so members appear by caption and not in
        // declaration order. The flag filter is answered further up, by the row that owns the
        // property list.
        if (Struct->StructType)
            for (FPropertyIterator It(Struct->StructType); It; ++It)
                if (AcceptsFlags(It->PropFlags))
                    Children.push_back(new FPropertyItem(OwnerWindow, this, *It, It->GetFName(), It->ValueOffset, -1));
    }
    else if (IsInlineObject())
    {
        uint8_t* Address = GetSharedValueAddress(this, false);
        // Leaves before the base version runs, so the row stays marked as collapsed.
        if (!Address)
            return;
        UObject* Inner = *reinterpret_cast<UObject**>(Address);
        if (Inner)
        {
            FString Caption(UObject::GetClassAndPath(Inner));
            auto* Objects = new FObjectsItem(PropEditable, OwnerWindow, *Caption, this, true, true);
            Children.push_back(Objects);
            Objects->EditObjects(&Inner, 1);
        }
        else
            Children.push_back(new FNewObjectItem(OwnerWindow, this, static_cast<UObjectProperty*>(Property)));
    }
    FPropertyTreeItem::Expand();
}

void FPropertyItem::OnFocus()
{
    // Existing buttons mean the row is already set up, so a repeated focus does not open a second
    // editor.
    if (OwnerWindow && Buttons.empty())
        OwnerWindow->OpenRowEditor(this);
}

void FPropertyItem::OnLoseFocus(bool Abort)
{
    // The editor closes first, committing its text unless aborted, and the buttons go afterwards.
    if (OwnerWindow)
        OwnerWindow->CloseRowEditor(this, !Abort);
    FPropertyTreeItem::OnLoseFocus(Abort);
}

void FPropertyItem::OnDoubleClick()
{
    if (!IsBool() || !IsEditable())
        return;
    uint8_t* Address = GetSharedValueAddress(this, false);
    // A bool is one bit of a 32-bit word. With Mask 4 and a word of 6, 6 & 4 is nonzero, so the
    // row is on and "False" is written. A null address counts as off, so objects that disagree are
    // all sent "True".
    const bool On = Address && (*reinterpret_cast<uint32_t*>(Address) & static_cast<UBoolProperty*>(Property)->Mask);
    SetValueText(On ? u"False" : u"True");
    if (OwnerWindow)
        OwnerWindow->RefreshRowEditor();
}

namespace
{

// The array value of an element row's parent (or of an array row itself)
// for one edited object only.
uint8_t* SingleArrayAddress(FPropertyItem* ArrayRow)
{
    return ArrayRow->GetSharedValueAddress(ArrayRow, true);
}

void NotifyArrayChange(FPropertyItem* Row, UProperty* Changed, int32_t Index)
{
    // The object hears of the change before the rows above do. An Index of -1 is passed when no
    // remaining element can be named, as after emptying or deleting.
    if (UObject* First = Row->GetFirstObject())
        First->NotifyPropertyChanged(1, Changed, 0, Index);
    Row->NotifyChange();
}

bool LockedArray(UArrayProperty* Array)
{
    // A null array counts as locked, which also turns away rows that are not dynamic arrays.
    return !Array || (Array->PropFlags & PropConst);
}

// The value of the dynamic array an array row edits, for one edited object;
// null (nothing to change) when the array is locked or the row read-only.
uint8_t* EditableArrayValue(FPropertyItem& Row, UArrayProperty*& Array)
{
    Array = Row.IsDynamicArray() ? AsDynamicArray(Row.Property) : nullptr;
    if (LockedArray(Array) || !Row.IsEditable())
        return nullptr;
    return SingleArrayAddress(&Row);
}

// The same for the array an element row belongs to, with the array's row.
uint8_t* EditableOwningArrayValue(FPropertyItem& Element, UArrayProperty*& Array, FPropertyItem*& ArrayRow)
{
    Array = Element.GetOwningArray();
    if (LockedArray(Array) || !Element.IsArrayElement() || !Element.IsEditable())
        return nullptr;
    // The cast relies on IsArrayElement above having confirmed that the parent is a property row.
    ArrayRow = static_cast<FPropertyItem*>(Element.ParentItem);
    return SingleArrayAddress(ArrayRow);
}

} // namespace

bool FPropertyItem::AddElement()
{
    UArrayProperty* Array = nullptr;
    uint8_t* Address = EditableArrayValue(*this, Array);
    if (!Address)
        return false;
    // The old element rows go before the array grows, since growing may move the storage they
    // describe.
    Collapse();
    const int32_t Count = UArrayProperty::ArrayCount(Address, Array->IsShortForm());
    if (!Array->GrowZeroed(Address, Count + 1))
        return false;
    Expand();
    NotifyArrayChange(this, Property, Count);
    if (OwnerWindow)
    {
        const int32_t Row = OwnerWindow->FindRow(this);
        // Freshly built elements take one row each. With the array at row 5 and three old elements
        // in rows 6 to 8, the new one is at 5 + 3 + 1 = 9.
        if (Row >= 0)
            OwnerWindow->SelectRow(Row + Count + 1);
    }
    // The last child is the new element. It is opened after the selection because its own rows go
    // below it and leave its index unchanged.
    if (!Children.empty() && Children.back()->CanExpand)
        Children.back()->Expand();
    return true;
}

bool FPropertyItem::EmptyElements()
{
    UArrayProperty* Array = nullptr;
    uint8_t* Address = EditableArrayValue(*this, Array);
    if (!Address)
        return false;
    Collapse();
    Array->EmptyArray(Address);
    Expand();
    NotifyArrayChange(this, Property, -1);
    return true;
}

bool FPropertyItem::InsertElement()
{
    UArrayProperty* Array = nullptr;
    FPropertyItem* ArrayRow = nullptr;
    uint8_t* Address = EditableOwningArrayValue(*this, Array, ArrayRow);
    if (!Address)
        return false;
    // Copied to a local because the collapse further down deletes this row. The new element takes
    // this index and the current one moves up by one.
    const int32_t Index = ArrayIndex;
    const size_t Bytes = size_t(Array->ElementProperty->ElementBytes);
    if (Array->IsShortForm())
        reinterpret_cast<FSArray*>(Address)->Insert(Index, 1, Bytes);
    else
        reinterpret_cast<FArray*>(Address)->Insert(Index, 1, Bytes);
    // Insert only opens a gap, which must be zeroed before the rebuilt rows read it as a value.
    // The data pointer is fetched again because inserting may move the storage. Index 1 with
    // 8-byte elements clears bytes 8 to 15.
    std::memset(UArrayProperty::ArrayData(Address, Array->IsShortForm()) + Index * Bytes, 0, Bytes);
    // This row is deleted by the parent's collapse: nothing of it is used after.
    ArrayRow->Collapse();
    ArrayRow->Expand();
    NotifyArrayChange(ArrayRow, Array, Index);
    return true;
}

bool FPropertyItem::DeleteElement()
{
    UArrayProperty* Array = nullptr;
    FPropertyItem* ArrayRow = nullptr;
    uint8_t* Address = EditableOwningArrayValue(*this, Array, ArrayRow);
    if (!Address)
        return false;
    // Must be read before the collapse, after which only locals and ArrayRow may be used.
    const int32_t Index = ArrayIndex;
    ArrayRow->Collapse(); // deletes this row
    UProperty* Inner = Array->ElementProperty;
    const size_t Bytes = size_t(Inner->ElementBytes);
    const bool Short = Array->IsShortForm();
    // An index past the current end removes nothing, but the rows are still rebuilt and the result
    // is still true.
    if (Index < UArrayProperty::ArrayCount(Address, Short))
    {
        // The element's value is destroyed while its bytes are still in place, because Remove then
        // closes the gap over them.
        Inner->DestroyElements(UArrayProperty::ArrayData(Address, Short) + Index * Bytes);
        if (Short)
        {
            // Removing the only element of a short-form array goes through Clear. With two or
            // more, Remove takes out just the one at Index.
            if (UArrayProperty::ArrayCount(Address, Short) == 1)
                reinterpret_cast<FSArray*>(Address)->Clear();
            else
                reinterpret_cast<FSArray*>(Address)->Remove(Index, 1, Bytes);
        }
        else
            reinterpret_cast<FArray*>(Address)->Remove(Index, 1, Bytes);
    }
    ArrayRow->Expand();
    // Sent through ArrayRow because this row no longer exists.
    NotifyArrayChange(ArrayRow, Array, -1);
    return true;
}
