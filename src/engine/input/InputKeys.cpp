// Key names, the key enumeration and the joystick half-axis keys.

#include "engine/input/InputKeys.h"

#include "engine/input/Interactions.h"
#include "object/objects/Class.h"
#include "object/objects/Field.h"

namespace
{
// Built-in index of "EInputKey" and of "IK_MAX" (code 255).
constexpr int32_t NAME_EInputKey = 214;
// One more than InputKeyCount: the enumeration also holds the closing "IK_MAX" entry at 255, which
// is no usable key.
constexpr int32_t KeyEnumValueCount = 256;
} // namespace

FName BuiltinKeyName(int32_t Key)
{
    if (Key < 0 || Key >= InputKeyCount)
        return FName();
    // The index is a plain offset, so Space (32) reads name 702 + 32 = 734.
    return FName(FirstInputKeyNameIndex + Key);
}

UEnum* FindKeyEnum()
{
    UClass* Interactions = UInteractions::StaticClass();
    if (!Interactions || !Interactions->IsRegistered())
        return nullptr;
    return static_cast<UEnum*>(
        UObject::FindObjectByName(UEnum::StaticClass(), Interactions, FName(), FName(), FName(NAME_EInputKey), false));
}

UEnum* MakeNativeKeyEnum(UClass* InteractionsClass)
{
    if (!InteractionsClass)
        return nullptr;
    // Looking first makes a second call harmless: the enumeration already in the class is returned
    // and no duplicate is made.
    if (UObject* Found = UObject::FindObjectByName(UEnum::StaticClass(), InteractionsClass, FName(), FName(),
                                                   FName(NAME_EInputKey), false))
        return static_cast<UEnum*>(Found);
    auto* Enum = static_cast<UEnum*>(
        UObject::MakeObject(UEnum::StaticClass(), InteractionsClass, FName(NAME_EInputKey), OF_Public));
    if (!Enum)
        return nullptr;
    // The position in EnumNames is the key code, so the names must go in by ascending code with no
    // gaps.
    for (int32_t Code = 0; Code < KeyEnumValueCount; ++Code)
        Enum->EnumNames.AddItem(FName(FirstInputKeyNameIndex + Code));
    return Enum;
}

FName KeyNameOf(const UEnum* KeyEnum, int32_t Key)
{
    if (Key < 0 || Key >= InputKeyCount)
        return FName();
    // The enumeration's own entry wins over the built-in name, so a package can rename a key.
    if (KeyEnum && Key < KeyEnum->EnumNames.Num())
        return KeyEnum->EnumNames[Key];
    return BuiltinKeyName(Key);
}

int32_t JoyAxisPairIndex(int32_t Key)
{
    if (Key < InputKey::JoyAxisFirst || Key > InputKey::JoyAxisLast)
        return -1;
    // Integer division folds both halves onto one axis: 166 and 167 give 2 / 2 and 3 / 2, both
    // axis 1.
    return (Key - InputKey::JoyAxisFirst) / 2;
}
