#pragma once
// The pieces every menu content class stores its data with: vectors,
// rotators and colours field by field, typed object references, and counts
// read from a package, which are checked against the bytes the object's data
// still holds before anything is made for them.
//
// A menu load that meets data it cannot take (a count larger than its data,
// commands nested deeper than the loader allows, a page without a model)
// refuses the object: the stream's error flag is set and a warning names the
// fault; the package loader then reports the object as bad data. Loading code
// tests the error flag and stops at once.

#include "core/Serializer.h"
#include "core/math/Color.h"
#include "core/math/Rotator.h"
#include "core/math/Vector.h"
#include "object/objects/Object.h"

#include <cstdint>

class FString;

// Deepest nesting of branch commands a load accepts (a branch inside a
// branch counts one level).
inline constexpr int32_t MaxMenuCommandNesting = 16;

// Sets the stream's error flag and writes the warning. Always false.
bool RefuseMenuLoad(FSerializer& Ar, const char16_t* Format, ...);

// A count of 4 bytes. On load a negative count, or one whose entries
// (each at least MinBytesPerEntry long) cannot fit in the bytes left,
// refuses the load and answers false; What names the list in the warning.
bool SerializeMenuCount(FSerializer& Ar, int32_t& Count, int32_t MinBytesPerEntry, const char16_t* What);
// The same for a compact count (the engine's array form).
bool SerializeMenuCompactCount(FSerializer& Ar, int32_t& Count, int32_t MinBytesPerEntry, const char16_t* What);

// 4-byte numbers in both directions.
void SerializeMenuInt(FSerializer& Ar, int32_t& Value);
void SerializeMenuFloat(FSerializer& Ar, float& Value);
// Reads and drops a 4-byte value on load; writes Value otherwise.
void SerializeRetiredInt(FSerializer& Ar, int32_t Value = 0);
// Reads and drops a string on load; writes an empty one otherwise.
void SerializeRetiredString(FSerializer& Ar);
// X, Y, Z floats.
void SerializeMenuVector(FSerializer& Ar, FVector& Value);
// Pitch, yaw, roll 32-bit.
void SerializeMenuRotator(FSerializer& Ar, FRotator& Value);
// Red, green, blue bytes; alpha is not stored and keeps its value.
void SerializeColourRGB(FSerializer& Ar, FColor& Value);
// Red, green, blue, alpha bytes.
void SerializeColourRGBA(FSerializer& Ar, FColor& Value);

// An object reference; a loaded reference to an object of another class
// than T (or a subclass) becomes null. A stream that changes the reference
// (the collector clearing references to destroyed objects) is obeyed too.
template <class T>
void SerializeMenuRef(FSerializer& Ar, T*& Reference)
{
    UObject* Object = Reference;
    Ar.TransferObjectRef(Object);
    if (Ar.IsLoading() || Object != static_cast<UObject*>(Reference))
        Reference = Object && Object->IsA(T::StaticClass()) ? static_cast<T*>(Object) : nullptr;
}
inline void SerializeMenuRef(FSerializer& Ar, UObject*& Reference)
{
    Ar.TransferObjectRef(Reference);
}
