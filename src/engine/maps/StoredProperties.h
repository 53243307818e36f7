#pragma once
// Native properties that a package stores for a C++ member: a struct type
// of float or int members, a struct property of that type, and whether a
// class already declares a property of a name.

#include <cstdint>
#include <initializer_list>
#include <utility>

class UClass;
class UObject;
class UStruct;

// A struct of the given size whose members (name, offset) are all floats or
// all ints, kept in Owner.
UStruct* MakeStoredStruct(UObject* Owner, const char16_t* Name, int32_t Size,
                          std::initializer_list<std::pair<const char16_t*, int32_t>> Members, bool Floats);
void DeclareStruct(UClass* Class, const char16_t* Name, int32_t Offset, UStruct* Type);
bool HasProperty(UClass* Class, const char16_t* Name);
