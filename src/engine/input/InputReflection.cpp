/*
 * Turns a member name into a typed value inside an object. FindMember resolves the name through
 * the object's class and keeps the property only if MemberAddressOf finds it within the object's
 * bounds; the typed readers then check the property's kind before they touch memory.
 */
#include "engine/input/InputReflection.h"

#include "object/objects/Class.h"
#include "object/objects/Property.h"

UProperty* FindMember(UObject* Object, const char16_t* Name)
{
    if (!Object || !Object->GetClass() || !Name)
        return nullptr;
    UProperty* Property = FindNamedProperty(Object->GetClass(), Name);
    return MemberAddressOf(Object, Property) ? Property : nullptr;
}

uint8_t* MemberAddressOf(UObject* Object, UProperty* Property)
{
    if (!Object || !Property || !Object->GetClass())
        return nullptr;
    // Summed in 64 bits so that a large offset plus size cannot wrap and pass the bounds test.
    const int64_t End = int64_t(Property->ValueOffset) + Property->GetValueBytes();
    // Offsets below sizeof(UObject) would land in the C++ base part of the object.
    if (Property->ValueOffset < int32_t(sizeof(UObject)) || End > Object->GetClass()->GetAllocationSize())
        return nullptr;
    return reinterpret_cast<uint8_t*>(Object) + Property->ValueOffset;
}

UObject* ReadObjectMember(UObject* Object, const char16_t* Name)
{
    UProperty* Property = FindMember(Object, Name);
    if (!CastToObjectProperty(Property))
        return nullptr;
    return ValueAt<UObject*>(MemberAddressOf(Object, Property));
}

bool ReadBoolMember(UObject* Object, const char16_t* Name)
{
    UBoolProperty* Property = CastToBoolProperty(FindMember(Object, Name));
    return Property && Property->GetValue(MemberAddressOf(Object, Property));
}

bool ReadIntMember(UObject* Object, const char16_t* Name, int32_t& Value)
{
    UProperty* Property = FindMember(Object, Name);
    if (!CastToIntProperty(Property))
        return false;
    // Written only after the kind check, so callers can preset a default.
    Value = ValueAt<int32_t>(MemberAddressOf(Object, Property));
    return true;
}

FString* TextMember(UObject* Object, const char16_t* Name)
{
    UProperty* Property = FindMember(Object, Name);
    if (!Property || !Property->IsA(UStrProperty::StaticClass()))
        return nullptr;
    return &ValueAt<FString>(MemberAddressOf(Object, Property));
}
