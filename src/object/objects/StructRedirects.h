#pragma once
// Member redirects of struct values that older data names the old way: actor
// members that moved into module structs ("msPosition", ...) are found inside
// them, and the light colour components that were folded into the
// "LightColor" struct of the light module are found there. Tagged loading and
// the struct text reader both use them.

#include "core/Array.h"
#include "core/Names.h"

#include <cstdint>

class UProperty;
class UStruct;
class UStructProperty;

// Module structs: the struct properties of actors that hold members older
// data names directly. The engine's registration fills the list; its order
// is the search order.
void ClearModuleNames();
void AddModuleName(FName ModuleName);
const TArray<FName>& GetModuleNames();

// The first member of the property's struct (and its supers) of that name
// whose value has bytes and that is exportable; null if none.
UProperty* FindExportableMember(UStructProperty* Property, FName MemberName);

// Struct member redirects: a member of that name inside a module struct
// property (ExtraOffset = that property's offset), or a colour component
// inside "LightColor" of "MS_Light".
UProperty* FindMemberInModules(UStruct* Struct, FName MemberName, int32_t& ExtraOffset);
UProperty* FindLightColorMember(UStruct* Struct, FName MemberName, int32_t& ExtraOffset);
