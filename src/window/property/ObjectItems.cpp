/*
 * Shows the properties of one or several objects as rows and writes edits back to all of them.
 * EditObjects() finds the closest class the objects share, and Expand() lists that class's
 * accepted properties flat or under category rows, which fill themselves when opened.
 * GetSharedValueAddress() gives a row a value only when the objects agree on it, while
 * SetChildValue() checks the text and every object before it writes and notifies. A further kind
 * of row creates an object by sending a command to the window. The text checks near the top also
 * serve the configuration rows.
 */
#include "object/objects/Class.h"
#include "object/objects/Object.h"
#include "object/objects/ObjectFlags.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Property.h"
#include "window/property/Expression.h"
#include "window/property/PropertyItems.h"
#include "window/property/PropertyWindow.h"

#include <algorithm>
#include <memory>
#include <string_view>

namespace
{

// A class whose properties are listed flat, grouped by category.
constexpr uint32_t ClassFlatCategories = 0x2000;
// A class that a new-object row may create.
constexpr uint32_t ClassEditInlineNew = 0x1000;

bool IsHiddenCategory(UClass* Class, FName Category)
{
    // The base classes are searched too, so a category hidden by a base class is hidden for every
    // class derived from it.
    for (UClass* C = Class; C; C = C->GetSuperClass())
        for (int32_t I = 0; I < C->HiddenCategories.Num(); ++I)
            if (C->HiddenCategories[I] == Category)
                return true;
    return false;
}

bool SameValues(UProperty* Property, const uint8_t* A, const uint8_t* B, int32_t Count)
{
    // Elements lie ElementBytes apart; a Count of 1 compares a single value.
    for (int32_t I = 0; I < Count; ++I)
        if (!Property->IdenticalValues(A + I * Property->ElementBytes, B + I * Property->ElementBytes))
            return false;
    return true;
}

// Every array element on the way from the root to Row (Row included) lies
// inside its array's current count in the block at Base.
bool RowInBounds(FPropertyItem* Row, uint8_t* Base)
{
    // The walk goes from the row upward and ends at the first item that is no property row. For a
    // row at A[3].B[2] it checks 2 against the count of B and 3 against the count of A.
    for (FPropertyTreeItem* Item = Row; Item && Item->IsPropertyItem(); Item = Item->ParentItem)
    {
        auto* Element = static_cast<FPropertyItem*>(Item);
        if (!Element->IsArrayElement())
            continue;
        auto* ArrayRow = static_cast<FPropertyItem*>(Element->ParentItem);
        uint8_t* Array = ArrayRow->GetValueAddress(Base);
        UArrayProperty* ArrayProperty = Element->GetOwningArray();
        // Indexes start at 0, so an array of 3 elements holds 0 to 2 and index 3 is refused.
        if (!Array || Element->ArrayIndex >= UArrayProperty::ArrayCount(Array, ArrayProperty->IsShortForm()))
            return false;
    }
    return true;
}

int32_t ArrayCountAt(FPropertyItem* ArrayRow, uint8_t* Base)
{
    UArrayProperty* Array = AsDynamicArray(ArrayRow->Property);
    uint8_t* Address = ArrayRow->GetValueAddress(Base);
    // -1 marks an array that cannot be reached, which keeps it apart from an empty one with count
    // 0.
    return Address ? UArrayProperty::ArrayCount(Address, Array->IsShortForm()) : -1;
}

} // namespace

// Imports the text into a zeroed scratch value and throws the result away, so callers learn
// whether a property takes the text before any real object is touched.
bool ImportsCleanly(UProperty* Property, const char16_t* Text)
{
    const size_t Bytes = size_t(std::max(Property->GetValueBytes(), Property->ElementBytes));
    // 64-bit words keep the scratch value aligned to 8 bytes. The size is rounded up with one
    // spare word: 12 bytes give 2 + 1 words, which is 24 bytes.
    std::unique_ptr<uint64_t[]> Scratch(new uint64_t[(Bytes + 7) / 8 + 1]());
    uint8_t* Value = reinterpret_cast<uint8_t*>(Scratch.get());
    const bool Taken = Property->ImportValueText(Text, Value, 1) != nullptr;
    // Releases whatever the import allocated inside the value, such as string storage, which
    // freeing the raw words would not do.
    Property->DestroyElements(Value);
    return Taken;
}

// The result is false in every case, so a setter can report the refusal and return it in one
// statement.
bool RefuseValue(WPropertyWindow* Window, FPropertyItem* Row, const FString& Imported)
{
    if (Window)
        Window->ShowError(FString::FromFormat(u"%s does not take the value \"%s\"", Row->Name.GetText(), *Imported));
    return false;
}

// Numeric rows pass through the expression evaluator, so "2*(3+4)" is imported as "14.000000". The
// evaluator never reports failure: text such as "abc" arrives as 0 and is not refused here. Other
// rows keep their text unchanged.
FString ImportTextOf(FPropertyItem* Row, const char16_t* Text)
{
    if (!Row->IsNumeric())
        return FString(Text);
    float Value = 0.0f;
    EvaluateExpression(Text, Value);
    return FString::FromFormat(u"%f", double(Value));
}

// ---------------------------------------------------------------------------

FPropertyOwnerItem::FPropertyOwnerItem(WPropertyWindow* InOwner, FPropertyTreeItem* InParent, const char16_t* InCaption,
                                       uint32_t InAcceptMask)
    : FPropertyTreeItem(InOwner, InParent), Caption(InCaption ? InCaption : u""), AcceptMask(InAcceptMask)
{
    CanExpand = true;
}

uint64_t FPropertyOwnerItem::GetId() const
{
    // The id depends on the class and not on the row's address, so it stays the same when the row
    // is rebuilt for the same class.
    return uint64_t(reinterpret_cast<uintptr_t>(BaseClass)) + 4;
}

// Keeps the order of the property iterator, which the callers rely on when they group by category.
// The list is empty without a base class.
std::vector<UProperty*> FPropertyOwnerItem::ListedProperties()
{
    std::vector<UProperty*> Listed;
    if (!BaseClass)
        return Listed;
    for (FPropertyIterator It(BaseClass); It; ++It)
        if (AcceptsFlags(It->PropFlags) && !IsHiddenCategory(BaseClass, It->GroupName))
            Listed.push_back(*It);
    return Listed;
}

// ---------------------------------------------------------------------------

FObjectsItem::FObjectsItem(uint32_t InAcceptMask, WPropertyWindow* InOwner, const char16_t* InCaption,
                           FPropertyTreeItem* InParent, bool InShowCategories, bool InNotifyParent)
    : FPropertyOwnerItem(InOwner, InParent, InCaption, InAcceptMask), ShowCategories(InShowCategories),
      NotifyParent(InNotifyParent)
{
}

FString FObjectsItem::GetCaption() const
{
    // A caption given at construction wins over the generated ones, which change with the
    // selection, as in "Lamp Properties (3 selected)".
    if (!Caption.IsEmpty())
        return Caption;
    if (!BaseClass)
        return FString(u"Nothing Selected");
    if (Objects.Num() == 1)
        return FString::FromFormat(u"%s Properties", BaseClass->GetName());
    return FString::FromFormat(u"%s Properties (%i selected)", BaseClass->GetName(), Objects.Num());
}

// Replaces the edited objects, skipping null entries, and works out BaseClass anew. It may be
// called with no objects, which leaves BaseClass null and the row without properties.
void FObjectsItem::EditObjects(UObject* const* InObjects, int32_t Count)
{
    if (OwnerWindow && OwnerWindow->GetRoot() == this)
        OwnerWindow->FocusRowEditor(false);
    Objects.Empty();
    BaseClass = nullptr;
    for (int32_t I = 0; I < Count; ++I)
    {
        UObject* Object = InObjects[I];
        if (!Object)
            continue;
        if (!BaseClass)
            BaseClass = Object->GetClass();
        // Climbs until the current object fits. With a Door and a Lamp that both derive directly
        // from Actor, the class starts as Door and ends as Actor, so only properties that both
        // objects have are listed.
        while (BaseClass && !Object->IsA(BaseClass))
            BaseClass = BaseClass->GetSuperClass();
        Objects.AddItem(Object);
    }
    // The root row owns the window's title and whole list, while a nested row rebuilds just its
    // own children, and only when they are showing.
    if (OwnerWindow && OwnerWindow->GetRoot() == this)
    {
        OwnerWindow->SetTitle(*GetCaption());
        OwnerWindow->RebuildList();
    }
    else if (IsExpanded)
    {
        Collapse();
        Expand();
    }
}

// Const properties are refused, and so is a property found in the ListedProperties of any selected
// object's class or of its base classes. One such object is enough to block the edit for all.
bool FObjectsItem::CanEdit(UProperty* Property)
{
    if (!Property || (Property->PropFlags & PropConst))
        return false;
    for (int32_t I = 0; I < Objects.Num(); ++I)
        for (UClass* Class = Objects[I]->GetClass(); Class; Class = Class->GetSuperClass())
            for (int32_t J = 0; J < Class->ListedProperties.Num(); ++J)
                if (Class->ListedProperties[J] == Property)
                    return false;
    return true;
}

// Returns the address inside the first object when all objects agree on the row's value, and null
// when they differ or one of them lacks the row. Callers must treat null as "no common value", not
// as an error.
uint8_t* FObjectsItem::GetSharedValueAddress(FPropertyItem* Row, bool SingleOnly)
{
    if (!Objects.Num() || (SingleOnly && Objects.Num() > 1))
        return nullptr;
    auto Base = [this](int32_t I) { return reinterpret_cast<uint8_t*>(Objects[I]); };
    // Array indexes are checked in every object before any value is read, because reading an
    // element beyond an array's count would reach memory outside it.
    for (int32_t I = 0; I < Objects.Num(); ++I)
        if (!RowInBounds(Row, Base(I)))
            return nullptr;
    // Elements count as shared only when the arrays have the same length: with 3 elements in one
    // object and 4 in another, even an equal first element gives null.
    if (Row->IsArrayElement())
    {
        auto* ArrayRow = static_cast<FPropertyItem*>(Row->ParentItem);
        const int32_t Count = ArrayCountAt(ArrayRow, Base(0));
        for (int32_t I = 1; I < Objects.Num(); ++I)
            if (ArrayCountAt(ArrayRow, Base(I)) != Count)
                return nullptr;
    }
    uint8_t* Address = Row->GetValueAddress(Base(0));
    if (!Address)
        return nullptr;
    // For the array row itself only the lengths are compared. The contents may differ, and the
    // element rows find that out for themselves.
    if (Row->IsDynamicArray())
    {
        const int32_t Count = ArrayCountAt(Row, Base(0));
        for (int32_t I = 1; I < Objects.Num(); ++I)
            if (ArrayCountAt(Row, Base(I)) != Count)
                return nullptr;
        return Address;
    }
    // The header of a plain array member stands for all its elements, so each of them is compared.
    // A fixed-array property is compared as one value.
    const int32_t Elements = Row->IsArrayHeader() && !Row->Property->IsA(UFixedArrayProperty::StaticClass())
                                 ? Row->Property->ElementCount
                                 : 1;
    for (int32_t I = 1; I < Objects.Num(); ++I)
    {
        uint8_t* Other = Row->GetValueAddress(Base(I));
        if (!Other || !SameValues(Row->Property, Address, Other, Elements))
            return nullptr;
    }
    return Address;
}

// Tells the objects first and then the parent row, so a change in a nested object can travel up to
// the objects that hold it.
void FObjectsItem::NotifyChange()
{
    for (int32_t I = 0; I < Objects.Num(); ++I)
        Objects[I]->NotifyPropertyChanged(0, nullptr, 0, -1);
    if (NotifyParent && ParentItem)
        ParentItem->NotifyChange();
}

bool FObjectsItem::SetChildValue(FPropertyItem* Row, const char16_t* Text)
{
    UProperty* Property = Row->Property;
    // An array header has no text value of its own, so only its elements can be set.
    if (!Objects.Num() || !CanEdit(Property) || !Row->IsEditable() || Row->IsArrayHeader())
    {
        if (OwnerWindow)
            OwnerWindow->ShowError(FString::FromFormat(u"%s cannot be changed here", Row->Name.GetText()));
        return false;
    }
    // Numbers take an expression; the row keeps what was typed.
    const FString Imported = ImportTextOf(Row, Text);
    // Every object must hold the row and the property must take the text
    // before anything is written: a refused value changes nothing.
    for (int32_t I = 0; I < Objects.Num(); ++I)
        if (!RowInBounds(Row, reinterpret_cast<uint8_t*>(Objects[I])) ||
            !Row->GetValueAddress(reinterpret_cast<uint8_t*>(Objects[I])))
        {
            if (OwnerWindow)
                OwnerWindow->ShowError(FString::FromFormat(u"%s is not in every object", Row->Name.GetText()));
            return false;
        }
    if (!ImportsCleanly(Property, *Imported))
        return RefuseValue(OwnerWindow, Row, Imported);

    {
        // The block ends the change scope before the parent is notified below.
        FWindowChangeScope Change(OwnerWindow);
        if (Row->IsNumeric())
            Row->ValueText = FString(Text);
        for (int32_t I = 0; I < Objects.Num(); ++I)
        {
            UObject* Object = Objects[I];
            Property->ImportValueText(*Imported, Row->GetValueAddress(reinterpret_cast<uint8_t*>(Object)), 1);
            Object->NotifyPropertyChanged(1, Property, 0, -1);
        }
        // In an object window the root's objects also hear of an edit made deeper in the tree.
        // They get no property, since the changed one may belong to a nested object. When this row
        // is the root, its objects receive both notices.
        if (OwnerWindow && OwnerWindow->IsObjectWindow())
            if (auto* Root = OwnerWindow->GetRoot(); Root && Root->IsObjectsItem())
            {
                auto* RootObjects = static_cast<FObjectsItem*>(Root);
                for (int32_t I = 0; I < RootObjects->Objects.Num(); ++I)
                    RootObjects->Objects[I]->NotifyPropertyChanged(1, nullptr, 0, -1);
            }
    }
    if (NotifyParent && ParentItem)
        ParentItem->NotifyChange();
    return true;
}

// Chooses one of three layouts: properties in one list but grouped by category, one row per
// category, or a plain list without categories.
void FObjectsItem::Expand()
{
    Collapse();
    // The grouped layout turns sorting off so that the base expansion does not mix the groups by
    // caption. The row's own setting is put back at the end.
    const bool KeptSort = SortChildren;
    const std::vector<UProperty*> Listed = ListedProperties();
    if (ShowCategories && BaseClass && (BaseClass->ClassBits & ClassFlatCategories))
    {
        SortChildren = false;
        std::vector<FName> Categories;
        // The search keeps each category once, in order of first appearance, which an ordered set
        // would lose.
        for (UProperty* Property : Listed)
            if (std::find(Categories.begin(), Categories.end(), Property->GroupName) == Categories.end())
                Categories.push_back(Property->GroupName);
        for (FName Category : Categories)
            for (UProperty* Property : Listed)
                if (Property->GroupName == Category)
                    Children.push_back(new FPropertyItem(OwnerWindow, this, Property, Property->GetFName(),
                                                         Property->ValueOffset, -1));
    }
    else if (ShowCategories)
    {
        std::vector<FName> Categories;
        for (UProperty* Property : Listed)
            if (std::find(Categories.begin(), Categories.end(), Property->GroupName) == Categories.end())
                Categories.push_back(Property->GroupName);
        // Category rows receive the class and not the list, and filter its properties again when
        // they are opened.
        for (FName Category : Categories)
            Children.push_back(new FCategoryItem(OwnerWindow, this, Category, BaseClass));
    }
    else
    {
        for (UProperty* Property : Listed)
            if (Property->GetOuter() != UObject::StaticClass())
                Children.push_back(
                    new FPropertyItem(OwnerWindow, this, Property, Property->GetFName(), Property->ValueOffset, -1));
    }
    FPropertyTreeItem::Expand();
    SortChildren = KeptSort;
}

// ---------------------------------------------------------------------------

FCategoryItem::FCategoryItem(WPropertyWindow* InOwner, FPropertyTreeItem* InParent, FName InCategory, UClass* InClass)
    : FPropertyTreeItem(InOwner, InParent), Category(InCategory), CategoryClass(InClass)
{
    CanExpand = true;
    SortChildren = true;
}

uint64_t FCategoryItem::GetId() const
{
    // The id comes from the category's name, so a rebuilt row for the same category keeps it.
    return uint64_t(int64_t(Category.GetIndex())) + (uint64_t(2) << 32);
}

void FCategoryItem::Expand()
{
    Collapse();
    if (!CategoryClass)
    {
        FPropertyTreeItem::Expand();
        return;
    }
    // A property with a sub-category shows under that sub-category's row,
    // which follows the category's own rows.
    const int32_t Depth = GetDepth();
    std::vector<FName> SubCategories;
    for (FPropertyIterator It(CategoryClass); It; ++It)
    {
        if (!AcceptsFlags(It->PropFlags))
            continue;
        const FName Sub = It->ExtraName;
        const bool HasSub = !Sub.IsNone();
        // At depth 0 a property with a sub-category is held back; at depth 1 the row named after
        // that sub-category picks it up. For example, a property in "Display" with sub-category
        // "Advanced" is missing from a top-level "Display" row and appears under "Advanced" inside
        // it. At other depths a matching group is enough.
        if ((It->GroupName == Category && (Depth != 0 || !HasSub)) || (Depth == 1 && HasSub && Sub == Category))
            Children.push_back(new FPropertyItem(OwnerWindow, this, *It, It->GetFName(), It->ValueOffset, -1));
        // A sub-category is noted once, and not at all when the class hides it, so its properties
        // then get no row below a top-level category.
        if (It->GroupName == Category && HasSub && !IsHiddenCategory(CategoryClass, Sub) &&
            std::find(SubCategories.begin(), SubCategories.end(), Sub) == SubCategories.end())
            SubCategories.push_back(Sub);
    }
    if (!SubCategories.empty())
    {
        // Properties and sub-categories are sorted as two separate ranges. With 5 property rows,
        // the first sort covers positions 0 to 4 and the second starts at 5. Sorting by the base
        // expansion is switched off because it would merge the two.
        SortByCaption(Children.begin(), Children.end());
        SortChildren = false;
        const size_t Properties = Children.size();
        for (FName Sub : SubCategories)
            Children.push_back(new FCategoryItem(OwnerWindow, this, Sub, CategoryClass));
        SortByCaption(Children.begin() + std::ptrdiff_t(Properties), Children.end());
    }
    FPropertyTreeItem::Expand();
}

// ---------------------------------------------------------------------------

FNewObjectItem::FNewObjectItem(WPropertyWindow* InOwner, FPropertyTreeItem* InParent, UObjectProperty* InProperty)
    : FPropertyTreeItem(InOwner, InParent), Property(InProperty)
{
    UClass* Class = Property ? Property->ObjectClass : nullptr;
    // The property's own class is the first choice when it can be created. Otherwise the last
    // class used is taken if it is among the candidates, and failing that the first candidate by
    // name. With no candidates the row still names the property's class.
    const bool Qualifies = Class && !(Class->ClassBits & CLASS_Abstract) && (Class->ClassBits & ClassEditInlineNew);
    const std::vector<UClass*> Classes = CreatableClasses();
    if (!Qualifies && !Classes.empty())
    {
        ChosenClass = FString(Classes.front()->GetName());
        for (UClass* Candidate : Classes)
            if (LastNewObjectClass == Candidate->GetName())
                ChosenClass = LastNewObjectClass;
    }
    else if (Class)
        ChosenClass = FString(Class->GetName());
}

uint64_t FNewObjectItem::GetId() const
{
    return uint64_t(reinterpret_cast<uintptr_t>(this)) + (uint64_t(4) << 32);
}

std::vector<UClass*> FNewObjectItem::CreatableClasses() const
{
    std::vector<UClass*> Classes;
    UClass* Base = Property ? Property->ObjectClass : nullptr;
    if (!Base)
        return Classes;
    // Only classes that exist as objects at this moment are found, so the result can grow as more
    // classes are loaded.
    for (TObjectIterator<UClass> It; It; ++It)
        if (It->IsChildOf(Base) && (It->ClassBits & ClassEditInlineNew) && !(It->ClassBits & CLASS_Abstract))
            Classes.push_back(*It);
    // Sorting by name makes the constructor's default choice independent of the order in which
    // classes were loaded.
    std::sort(Classes.begin(), Classes.end(),
              [](UClass* A, UClass* B)
              { return std::u16string_view(A->GetName()) < std::u16string_view(B->GetName()); });
    return Classes;
}

void FNewObjectItem::CreateNewObject()
{
    // Parent and window are copied to locals because this row's members are gone once the parent
    // collapses.
    FPropertyTreeItem* Parent = ParentItem;
    WPropertyWindow* Window = OwnerWindow;
    if (Window)
    {
        UObject* First = GetFirstObject();
        // The path stays empty when no object is edited, and the command is then sent with an
        // empty PARENT.
        char16_t Path[512] = {};
        if (First)
            First->WritePathName(nullptr, Path, 512);
        Window->SendCommand(*FString::FromFormat(u"NEWOBJECT CLASS=%s PARENT=%s", *ChosenClass, Path));
    }
    // The parent's collapse deletes this row: nothing of it is used after.
    if (Parent)
    {
        // Collapsing and expanding rebuilds the parent's rows from the current value, so a newly
        // created object can show up. The first child is opened as well when it can expand.
        Parent->Collapse();
        Parent->Expand();
        if (!Parent->Children.empty() && Parent->Children[0]->CanExpand)
            Parent->Children[0]->Expand();
    }
}
