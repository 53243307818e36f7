// UProperty: the base of the property kinds, lookup, casts and native declarations.

#include "object/objects/Property.h"

#include "core/Serializer.h"
#include "object/objects/Class.h"
#include "object/objects/ObjectLog.h"
#include "object/objects/ObjectNames.h"
#include "object/objects/StreamForms.h"

#include <cstring>

// Supplies the fallback behaviour that property kinds inherit, plus lookup by name and the
// declaration of properties from native code. A property owns no values: linking gives it an
// element size and an offset, and the copy, compare and text operations then apply those to
// whatever block the caller passes. Linking therefore has to come before any use of a value,
// unless a native declaration supplied the offset. The base versions treat a value as raw bytes,
// or do nothing where only a concrete kind knows the format.
MG_IMPLEMENT_CLASS(UProperty)

UProperty::~UProperty()
{
    TearDownOnceInDestructor();
}

// Places the property at the end of the owner's current block. The owner's size is read but not
// advanced here, so the caller must grow it between properties or two of them would get the same
// offset.
int32_t UProperty::LinkAtAlignment(int32_t Bytes, int32_t Alignment)
{
    ElementBytes = Bytes;
    const int32_t Size =
        Outer && Outer->IsA(UField::StaticClass()) ? static_cast<UField*>(Outer)->GetValueBlockSize() : 0;
    // A parameter passed by address occupies a pointer in the parameter block.
    const bool ByAddress = (PropFlags & PropParameter) && !(PropFlags & PropReturnValue) &&
                           ((PropFlags & PropOutParameter) || ElementCount > 1);
    // The alignment is only ever raised, so a kind that needs more than a pointer's alignment
    // keeps its own.
    if (ByAddress && Alignment < int32_t(alignof(void*)))
        Alignment = int32_t(alignof(void*));
    // Rounds up by integer division: size 10 with alignment 4 gives (10 + 3) / 4 * 4 = 12 and
    // padding 2, while size 8 stays 8. Alignments of 1 or less skip the division, which also keeps
    // 0 from dividing.
    ValueOffset = Alignment > 1 ? (Size + Alignment - 1) / Alignment * Alignment : Size;
    return ValueOffset - Size;
}

void UProperty::SerializeContents(FSerializer& Ar)
{
    UField::SerializeContents(Ar);
    // The stream carries the count through a 32-bit local, while the member has 16 bits; the range
    // check below has to run before the narrowing.
    int32_t Count = ElementCount;
    ObjStream::Number(Ar, Count);
    if (Ar.IsLoading())
    {
        if (Count < 1 || Count > 0x7FFF)
        {
            Ar.Error = 1; // an element count no property can have
            Count = 1;
        }
        ElementCount = int16_t(Count);
    }
    ObjStream::Number(Ar, PropFlags);
    Ar.TransferName(GroupName);
    Ar.TransferName(ExtraName);
    // Still transferred although nobody keeps it, because leaving it out would shift whatever is
    // read next.
    FString Unused; // written empty, dropped on reading
    Ar << Unused;
    if (Ar.IsLoading())
    {
        // The offset is not part of the stream; a loaded property starts at 0 until linking works
        // it out from its owner.
        ValueOffset = 0;
        NextConstructed = nullptr;
    }
}

int32_t UProperty::ClearDestroyedReferences(uint8_t*)
{
    return 0;
}

int32_t UProperty::LinkValueOffset(FSerializer&, UProperty*)
{
    return LinkAtAlignment(ElementBytes, GetAlignment());
}

// Compares one element of ElementBytes bytes. With B null, each byte of A is held against 0, so an
// all-zero element counts as identical.
int32_t UProperty::IdenticalValues(const uint8_t* A, const uint8_t* B)
{
    for (int32_t I = 0; I < ElementBytes; ++I)
        if (A[I] != (B ? B[I] : 0))
            return 0;
    return 1;
}

void UProperty::SerializeValue(FSerializer&, uint8_t*, int32_t)
{
}

// Transfers nothing and still reports success by handing Carried back.
int32_t UProperty::NetSerializeValue(FSerializer&, UPackageMap*, uint8_t*, int32_t Carried, int32_t)
{
    return Carried;
}

void UProperty::ExportValueText(FString&, const uint8_t*, const uint8_t*, uint32_t)
{
}

const char16_t* UProperty::ImportValueText(const char16_t*, uint8_t*, uint32_t)
{
    return nullptr;
}

int32_t UProperty::ExportElementText(int32_t Index, FString& Out, const uint8_t* ValueBlock,
                                     const uint8_t* DefaultsBlock, uint32_t ExportFlags)
{
    // Cleared before the filters, so a caller that gets 0 also finds the text empty rather than
    // left over from an earlier element.
    Out.Empty();
    if ((ExportFlags & ExportEditableOnly) && !(PropFlags & PropEditable))
        return 0;
    // When both blocks are the same one, the comparison is skipped: each value would equal itself
    // and a defaults block could never be exported.
    if (DefaultsBlock && DefaultsBlock != ValueBlock && MatchesDefaults(ValueBlock, DefaultsBlock, Index))
        return 0;
    ExportValueText(Out, ElementIn(ValueBlock, Index), DefaultsBlock ? ElementIn(DefaultsBlock, Index) : nullptr,
                    ExportFlags);
    return 1;
}

void UProperty::CopyOneElement(uint8_t* Dest, const uint8_t* Source, UObject*, int32_t)
{
    std::memmove(Dest, Source, size_t(ElementBytes));
}

// Goes through the virtual CopyOneElement, so a kind that overrides only that still copies whole
// arrays correctly. With 4-byte elements and a count of 3, the steps are at 0, 4 and 8.
void UProperty::CopyAllElements(uint8_t* Dest, const uint8_t* Source, UObject* Owner)
{
    for (int32_t I = 0; I < ElementCount; ++I)
        CopyOneElement(Dest + I * ElementBytes, Source + I * ElementBytes, Owner, -1);
}

void UProperty::DestroyElements(uint8_t*)
{
}

// Refuses a property with no bytes, such as one not linked yet, and the one named by NAME_Class.
// Native-only or transient properties are refused only while they have no group; a group name
// makes them exportable.
int32_t UProperty::IsExportable()
{
    if (ElementBytes * ElementCount == 0)
        return 0;
    if (GroupName.IsNone() && (PropFlags & (PropNativeOnly | PropTransient)))
        return 0;
    if (Name == FName(NAME_Class))
        return 0;
    return 1;
}

uint8_t UProperty::GetTypeId()
{
    return 0;
}

int32_t UProperty::GetAlignment()
{
    return 4;
}

// Turns whole blocks into element pointers before comparing. A missing defaults block must stay
// null here, since adding an offset to it would hide it from IdenticalValues.
int32_t UProperty::MatchesDefaults(const uint8_t* ValueBlock, const uint8_t* DefaultsBlock, int32_t Index)
{
    return IdenticalValues(ElementIn(ValueBlock, Index), DefaultsBlock ? ElementIn(DefaultsBlock, Index) : nullptr);
}

// ---------------------------------------------------------------------------
// Lookup.

UProperty* FindNamedProperty(UStruct* Struct, const char16_t* Text)
{
    if (!Text)
        return nullptr;
    for (FPropertyIterator It(Struct); It; ++It)
        if (TextEqualsNoCase(It->GetName(), Text))
            return *It;
    return nullptr;
}

// Fields of other kinds are passed over by the iterator, so a non-struct property with the same
// name does not end the search.
UStructProperty* FindStructPropertyByName(UStruct* Struct, const char16_t* Text)
{
    if (!Text)
        return nullptr;
    for (TFieldIterator<UStructProperty> It(Struct); It; ++It)
        if (TextEqualsNoCase(It->GetName(), Text))
            return *It;
    return nullptr;
}

// The downcast relies on the search being limited to UProperty; a failed search stays null through
// it.
UProperty* FindPropertyInClass(UClass* Outer, FName PropertyName)
{
    return static_cast<UProperty*>(
        UObject::FindObjectByName(UProperty::StaticClass(), Outer, FName(), FName(), PropertyName, false));
}

// This and the casts below yield null when the object is of another kind, so callers test the
// result instead of the type.
UProperty* CastToProperty(UObject* Object)
{
    return Cast<UProperty>(Object);
}
UBoolProperty* CastToBoolProperty(UObject* Object)
{
    return Cast<UBoolProperty>(Object);
}
UObjectProperty* CastToObjectProperty(UObject* Object)
{
    return Cast<UObjectProperty>(Object);
}
UArrayProperty* CastToArrayProperty(UObject* Object)
{
    return Cast<UArrayProperty>(Object);
}
UDelegateProperty* CastToDelegateProperty(UObject* Object)
{
    return Cast<UDelegateProperty>(Object);
}
UStructProperty* CastToStructProperty(UObject* Object)
{
    return Cast<UStructProperty>(Object);
}
UByteProperty* CastToByteProperty(UObject* Object)
{
    return Cast<UByteProperty>(Object);
}
UDoubleProperty* CastToDoubleProperty(UObject* Object)
{
    return Cast<UDoubleProperty>(Object);
}
UFloatProperty* CastToFloatProperty(UObject* Object)
{
    return Cast<UFloatProperty>(Object);
}
UIntProperty* CastToIntProperty(UObject* Object)
{
    return Cast<UIntProperty>(Object);
}
UNameProperty* CastToNameProperty(UObject* Object)
{
    return Cast<UNameProperty>(Object);
}

// ---------------------------------------------------------------------------
// Native declarations.

UProperty* DeclareNativeProperty(UClass* Kind, UField* Owner, const char16_t* PropertyName, int32_t Offset,
                                 uint32_t Flags, FName Group)
{
    if (!Kind || !Owner)
        return nullptr;
    // Declaring a name again rebuilds the old property in place (MakeObject
    // replaces an object of the same name). Take it out of the owner's own
    // field list first: prepended a second time while still linked, it would
    // close the list into a ring that every field walk then follows forever.
    const FName Name(PropertyName, FNAME_Add);
    // Link points at the pointer that leads to the field, so removing the head and removing a
    // later field are the same assignment. The walk stops at the first field with another Outer,
    // which keeps it from unlinking fields that belong to a different struct.
    if (auto* Struct = Cast<UStruct>(Owner))
        for (UField** Link = &Struct->FirstChild; *Link && (*Link)->Outer == Owner; Link = &(*Link)->NextField)
            if ((*Link)->GetFName() == Name)
            {
                UField* Old = *Link;
                *Link = Old->NextField;
                Old->NextField = nullptr;
                break;
            }
    UProperty* Property = static_cast<UProperty*>(UObject::MakeObject(Kind, Owner, Name, OF_Public));
    if (!Property)
        return nullptr;
    // Every value is assigned outright, because the object may be an earlier declaration rebuilt
    // in place.
    Property->ElementCount = 1;
    Property->BaseField = nullptr;
    Property->ExtraName = FName();
    Property->NextReference = nullptr;
    Property->ValueOffset = Offset;
    Property->GroupName = Group;
    Property->PropFlags = Flags;
    // Joined last, so AddChild receives a property whose offset, flags and group are already set.
    Owner->AddChild(Property);
    return Property;
}
