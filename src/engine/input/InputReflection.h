#pragma once
// Reads and writes members of script-declared classes by name: the input,
// the interactions and the profiles reach the player controller, its pawn,
// its replication info and its managers this way, so they need no C++
// record of those classes. A member that is missing, of another kind or
// outside the object answers as absent.

#include "core/String.h"

#include <cstdint>

class UObject;
class UProperty;

// The property of the object's class (or its supers) of that name that lies
// inside the object; null when none.
UProperty* FindMember(UObject* Object, const char16_t* Name);
// The address of element 0 of the member inside the object; null when absent.
uint8_t* MemberAddressOf(UObject* Object, UProperty* Property);

// An object reference member (null when absent or none).
UObject* ReadObjectMember(UObject* Object, const char16_t* Name);
// A bool member (false when absent).
bool ReadBoolMember(UObject* Object, const char16_t* Name);
// An int member; false (Value untouched) when absent.
bool ReadIntMember(UObject* Object, const char16_t* Name, int32_t& Value);
// A text member; null when absent.
FString* TextMember(UObject* Object, const char16_t* Name);
