// Actor template locks: the rows of properties that the edited actors'
// common template lists are locked. Nothing is cached, so a change of the
// actors' templates shows at the next question.

#include "object/objects/Object.h"
#include "object/objects/Property.h"
#include "window/property/PropertyWindow.h"

namespace
{

FPropertyItem* AsPropertyRow(FPropertyTreeItem* Item)
{
    return Item && Item->IsPropertyItem() ? static_cast<FPropertyItem*>(Item) : nullptr;
}

// The nearest objects item above a row, when the row sits in an inline object.
FObjectsItem* NestedObjectsItem(FPropertyTreeItem* Row)
{
    for (FPropertyTreeItem* Item = Row->ParentItem; Item; Item = Item->ParentItem)
        if (Item->IsObjectsItem())
            return Item->ParentItem ? static_cast<FObjectsItem*>(Item) : nullptr;
    return nullptr;
}

bool IsArrayInner(UProperty* Property)
{
    UObject* Outer = Property ? Property->GetOuter() : nullptr;
    return Outer && Outer->IsA(UArrayProperty::StaticClass());
}

} // namespace

FActorTemplate* WObjectProperties::GetCommonTemplate()
{
    if (!GActorTemplates || !Root.Objects.Num())
        return nullptr;
    FActorTemplate* Common = GActorTemplates->GetTemplate(Root.Objects[0]);
    for (int32_t I = 1; I < Root.Objects.Num() && Common; ++I)
        if (GActorTemplates->GetTemplate(Root.Objects[I]) != Common)
            return nullptr;
    return Common;
}

bool WObjectProperties::IsRowTemplateLocked(FPropertyItem* Row)
{
    FString Path;
    return IsTemplateLocked(Row->Property, AsPropertyRow(Row->ParentItem), NestedObjectsItem(Row), Path);
}

bool WObjectProperties::IsTemplateLocked(UProperty* Property, FPropertyItem* ParentRow, FObjectsItem* Objects,
                                         FString& Path)
{
    FActorTemplate* Template = GetCommonTemplate();
    if (!Template || !Property)
        return false;

    // Dynamic arrays lock as a whole: an element, or anything inside one,
    // takes the lock of the array's own row.
    UProperty* P = Property;
    FPropertyItem* R = ParentRow;
    while (R)
    {
        if (IsArrayInner(P))
            return IsTemplateLocked(R->Property, AsPropertyRow(R->ParentItem), Objects, Path);
        if (!AsPropertyRow(R->ParentItem))
            break;
        P = R->Property;
        R = AsPropertyRow(R->ParentItem);
    }

    // A locked struct locks its members.
    for (FPropertyItem* Ancestor = ParentRow; Ancestor; Ancestor = AsPropertyRow(Ancestor->ParentItem))
        if (CastToStructProperty(Ancestor->Property))
        {
            FString Fresh;
            if (IsTemplateLocked(Ancestor->Property, AsPropertyRow(Ancestor->ParentItem), NestedObjectsItem(Ancestor),
                                 Fresh))
                return true;
        }

    BuildTemplatePath(Property, ParentRow, Objects, Path);
    return Template->HasLockedPath(Path);
}

void WObjectProperties::BuildTemplatePath(UProperty* Property, FPropertyItem* ParentRow, FObjectsItem* Objects,
                                          FString& Path)
{
    Path = Path.IsEmpty() ? FString(Property->GetName()) : Path + u"." + Property->GetName();
    if (ParentRow)
    {
        FString ParentPath;
        BuildTemplatePath(ParentRow->Property, AsPropertyRow(ParentRow->ParentItem), Objects, ParentPath);
        Path = ParentPath + u"." + Path;
        return;
    }
    if (!Objects)
        return;
    // An inline object that is element H of an object array G is named by
    // the object the template's own array holds at that index.
    FPropertyItem* H = AsPropertyRow(Objects->ParentItem);
    FPropertyItem* G = H ? AsPropertyRow(H->ParentItem) : nullptr;
    if (!G || !AsDynamicArray(G->Property))
        return;
    FString ArrayPath;
    BuildTemplatePath(G->Property, AsPropertyRow(G->ParentItem), nullptr, ArrayPath);
    FActorTemplate* Template = GetCommonTemplate();
    UObject* Held = Template ? Template->GetArrayObject(ArrayPath, H->ArrayIndex) : nullptr;
    if (Held && Path.FindText(Held->GetName()) < 0)
        Path = FString(Held->GetName()) + u"@" + Path;
}
