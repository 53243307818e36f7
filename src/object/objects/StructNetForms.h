#pragma once
// Network forms of struct values (see StructNetForms.cpp).

#include <cstdint>

class FSerializer;
class UPackageMap;
class UStructProperty;

// Network form of a struct value (full or member-by-member).
int32_t NetSerializeStructValue(UStructProperty* Property, FSerializer& Ar, UPackageMap* Map, uint8_t* Element,
                                int32_t Carried, int32_t MemberSlot);
