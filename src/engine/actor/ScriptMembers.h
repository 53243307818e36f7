#pragma once
// Members that script classes declare on native records (replication infos,
// game infos, controllers): the natives find them by name on the object's
// class, so an object whose class lacks one (or has it of another kind) is
// left alone.

#include "core/Array.h"
#include "object/objects/Class.h"
#include "object/objects/Property.h"

#include <cstdint>

namespace ScriptMembers
{
template <class TProperty, class T>
T* MemberOf(UObject* Object, const char16_t* Name)
{
    if (!Object)
        return nullptr;
    auto* Property = Cast<TProperty>(FindNamedProperty(Object->GetClass(), Name));
    return Property && Property->ElementBytes == int32_t(sizeof(T))
               ? reinterpret_cast<T*>(Property->ElementIn(reinterpret_cast<uint8_t*>(Object)))
               : nullptr;
}

inline int32_t* IntMember(UObject* Object, const char16_t* Name)
{
    return MemberOf<UIntProperty, int32_t>(Object, Name);
}

// The value of a member declared as an int or as a byte (classes differ);
// 0 when the object has neither.
inline int32_t IntOrByteMember(UObject* Object, const char16_t* Name)
{
    if (const int32_t* Value = IntMember(Object, Name))
        return *Value;
    if (const uint8_t* Value = MemberOf<UByteProperty, uint8_t>(Object, Name))
        return *Value;
    return 0;
}

inline float* FloatMember(UObject* Object, const char16_t* Name)
{
    return MemberOf<UFloatProperty, float>(Object, Name);
}

inline UObject** ObjectMember(UObject* Object, const char16_t* Name)
{
    return MemberOf<UObjectProperty, UObject*>(Object, Name);
}

// A static array of floats: its first element and its dimension (0 without one).
inline float* FloatArrayMember(UObject* Object, const char16_t* Name, int32_t& Count)
{
    auto* Property = Object ? Cast<UFloatProperty>(FindNamedProperty(Object->GetClass(), Name)) : nullptr;
    Count = Property ? Property->ElementCount : 0;
    return Property ? reinterpret_cast<float*>(Property->ElementIn(reinterpret_cast<uint8_t*>(Object))) : nullptr;
}

// Whether a dynamic array of object references holds the object.
inline bool ObjectArrayMemberHolds(UObject* Object, const char16_t* Name, const UObject* Item)
{
    auto* Property = Object ? Cast<UArrayProperty>(FindNamedProperty(Object->GetClass(), Name)) : nullptr;
    if (!Property || !Item || !Cast<UObjectProperty>(Property->ElementProperty))
        return false;
    const uint8_t* Element = Property->ElementIn(reinterpret_cast<uint8_t*>(Object));
    const uint8_t* Data = UArrayProperty::ArrayData(Element, Property->IsShortForm());
    const int32_t Count = UArrayProperty::ArrayCount(Element, Property->IsShortForm());
    for (int32_t I = 0; Data && I < Count; ++I)
        if (reinterpret_cast<UObject* const*>(Data)[I] == Item)
            return true;
    return false;
}

inline bool BoolMember(UObject* Object, const char16_t* Name)
{
    auto* Property = Object ? Cast<UBoolProperty>(FindNamedProperty(Object->GetClass(), Name)) : nullptr;
    return Property && Property->GetValue(Property->ElementIn(reinterpret_cast<uint8_t*>(Object)));
}

inline void SetBoolMember(UObject* Object, const char16_t* Name, bool Value)
{
    if (auto* Property = Object ? Cast<UBoolProperty>(FindNamedProperty(Object->GetClass(), Name)) : nullptr)
        Property->SetValue(Property->ElementIn(reinterpret_cast<uint8_t*>(Object)), Value);
}

inline FString* StringMember(UObject* Object, const char16_t* Name)
{
    return MemberOf<UStrProperty, FString>(Object, Name);
}

// Whether the object's class, or one of its ancestors, has the name (a class
// that script declares, with no C++ record to test against).
inline bool IsOfClassNamed(const UObject* Object, FName Name)
{
    for (const UClass* Class = Object ? Object->GetClass() : nullptr; Class; Class = Class->GetSuperClass())
        if (Class->GetFName() == Name)
            return true;
    return false;
}
} // namespace ScriptMembers
