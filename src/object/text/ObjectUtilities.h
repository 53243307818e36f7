#pragma once
// Small utilities of the object system: colour and hue/saturation/brightness
// conversion, the memory-counting stream, a string split, the index-marker
// copy, lookups of objects of any class, the stream of the root set and of
// flagged objects, and the import of property values from a parameter text.

#include "core/Serializer.h"
#include "core/String.h"
#include "core/math/Color.h"
#include "object/objects/Object.h"

#include <cstdint>

// ---------------------------------------------------------------------------
// Hue, saturation and brightness.
struct FColorHSB
{
    float Brightness = 0.0f;   // 0 to 255
    uint8_t Hue = 0;           // 0 to 255 for 0 to 360 degrees
    uint8_t InvSaturation = 0; // 0 fully saturated, 255 grey
};

FColorHSB ColorToHSB(const FColor& Color);
// Alpha 255. Values outside their ranges give the nearest colour (no
// channel wraps around).
FColor HSBToColor(const FColorHSB& HSB);

// ---------------------------------------------------------------------------
// Counts the memory an object reports while it streams its contents: the
// bytes in use and the bytes allocated, summed over every memory account.
// Nothing else moves.
class FMemoryCountStream : public FSerializer
{
public:
    explicit FMemoryCountStream(UObject* Object);
    void AccountMemory(int32_t InUse, int32_t Allocated) override;

    uint32_t BytesInUse = 0;
    uint32_t BytesAllocated = 0;
};

// ---------------------------------------------------------------------------
// Text helpers.

// Splits Text at the first occurrence of Separator at or after Start
// (compared exactly): Left gets the text before it, Right the text after it
// (either may be null). False, and nothing written, when it does not occur
// there or the separator is empty.
bool SplitAtSubstring(const FString& Text, const char16_t* Separator, int32_t Start, FString* Left, FString* Right);

// When Source starts with an index marker ("§(" number ")"), copies it up to
// and including the ")" into Output at Position (keeping the output
// terminated), advances Position and returns the source after the marker.
// Otherwise, or when the marker has no ")" or does not fit Capacity
// characters (terminator included), returns Source and copies nothing.
const char16_t* CopyIndexMarker(const char16_t* Source, int32_t& Position, char16_t* Output, int32_t Capacity);

// ---------------------------------------------------------------------------
// Objects.

// An object of any class by name, with the outer rules of FindObjectByName
// (ANY_PACKAGE for any outer).
UObject* FindObjectAnyClass(UObject* InOuter, FName ObjectName, FName PackageName = FName(), FName GroupName = FName());

// Streams the root set (its memory account, its count as a compact index,
// then each member as an object reference), then a reference to every
// object, in object-array order, that has a bit of AnyMask and all bits of
// AllMask. For streams that do not load; the tables themselves never change.
void SerializeRootsAndFlaggedObjects(FSerializer& Ar, uint32_t AnyMask, uint32_t AllMask);

// For every property of the object's class chain that class Object does not
// declare: when Params holds "<name>=", its value is imported into element 0
// through the property's text import. Returns the number of values imported.
int32_t ImportPropertiesFromParams(UObject* Object, const char16_t* Params);
