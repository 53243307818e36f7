#include "engine/actor/Actor.h"
#include "object/objects/Class.h"
#include "object/objects/Property.h"
#include "window/property/PropertyItems.h"
#include "window/property/PropertyWindow.h"

namespace
{

void DispatchWithoutSender(FName Name)
{
    AActor::DispatchNamedEvent(Name, nullptr);
}

const char16_t* ReferencedClassName(UProperty* Property)
{
    UObjectProperty* Reference = CastToObjectProperty(Property);
    return Reference && Reference->ObjectClass ? Reference->ObjectClass->GetName() : u"Texture";
}

// The event name a message struct value carries: the member that starts
// the value, when that is a name.
bool EventNameOf(UStruct* Struct, const uint8_t* Value, FName& Out)
{
    for (FPropertyIterator It(Struct); It; ++It)
        if (It->ValueOffset == 0 && CastToNameProperty(*It))
        {
            Out = *reinterpret_cast<const FName*>(Value);
            return true;
        }
    return false;
}

} // namespace

void (*GSendNamedEvent)(FName Name) = &DispatchWithoutSender;

void FPropertyItem::PickColor()
{
    if (OwnerWindow)
        OwnerWindow->SendCommand(u"USECOLOR");
    Collapse();
}

void FPropertyItem::FindActor()
{
    if (OwnerWindow)
        OwnerWindow->SendCommand(u"FINDACTOR");
    Collapse();
}

void FPropertyItem::BrowseClass()
{
    if (OwnerWindow)
        OwnerWindow->SendCommand(*FString::FromFormat(u"BROWSECLASS CLASS=%s", ReferencedClassName(Property)));
}

void FPropertyItem::UseCurrent()
{
    if (OwnerWindow)
        OwnerWindow->SendCommand(*FString::FromFormat(u"USECURRENT CLASS=%s", ReferencedClassName(Property)));
    if (IsInlineObject())
    {
        Collapse();
        Expand();
        if (!Children.empty() && Children[0]->CanExpand)
            Children[0]->Expand();
    }
    if (OwnerWindow)
        OwnerWindow->RefreshRowEditor();
}

void FPropertyItem::ClearReference()
{
    SetValueText(u"None");
    if (IsInlineObject())
    {
        Collapse();
        Expand();
    }
    if (OwnerWindow)
        OwnerWindow->RefreshRowEditor();
}

int32_t FPropertyItem::SendEvents()
{
    uint8_t* Address = GetSharedValueAddress(this, true);
    if (!Address)
        return 0;
    int32_t Sent = 0;
    FName EventName;
    if (UStructProperty* Struct = CastToStructProperty(Property))
    {
        if (Struct->StructType && EventNameOf(Struct->StructType, Address, EventName))
        {
            GSendNamedEvent(EventName);
            ++Sent;
        }
        return Sent;
    }
    UArrayProperty* Array = IsDynamicArray() ? AsDynamicArray(Property) : nullptr;
    UStructProperty* Inner = Array ? CastToStructProperty(Array->ElementProperty) : nullptr;
    if (!Inner || !Inner->StructType)
        return 0;
    // Both stored forms keep their elements in place, one element size apart.
    const uint8_t* Data = UArrayProperty::ArrayData(Address, Array->IsShortForm());
    const int32_t Count = UArrayProperty::ArrayCount(Address, Array->IsShortForm());
    for (int32_t I = 0; I < Count; ++I)
        if (EventNameOf(Inner->StructType, Data + int64_t(I) * Inner->ElementBytes, EventName))
        {
            GSendNamedEvent(EventName);
            ++Sent;
        }
    return Sent;
}
