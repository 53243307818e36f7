#pragma once
// The script face of the blast record that grenades and drones carry: a
// struct member whose fields script defaults and the collector see.

#include <cstdint>

class UClass;
class UField;

// Declares the record as a struct member named Name at Offset of the class.
void DeclareBlastParameters(UClass* Class, const char16_t* Name, int32_t Offset);
// Declares a class reference member (a class of actors) at Offset of a class or struct.
void DeclareClassReference(UField* Owner, const char16_t* Name, int32_t Offset);
