/*
 * Moves the basic values of menu data through a serializer, with the same call serving both
 * loading and saving. Counts get an extra step: once read, they pass through CheckLoadedCount,
 * which refuses impossible ones through RefuseMenuLoad. A refusal only sets the stream's error
 * flag and returns false, so callers must stop by themselves.
 */
#include "menus/content/MenuStreams.h"

#include "core/CompactIndex.h"
#include "core/LogEvents.h"
#include "core/SerializeMath.h"
#include "core/SerializeTypes.h"
#include "core/String.h"
#include "core/StringFormat.h"
#include "object/objects/ObjectLog.h"

#include <cstdarg>

bool RefuseMenuLoad(FSerializer& Ar, const char16_t* Format, ...)
{
    va_list Args;
    va_start(Args, Format);
    const FString Message = FormatToString(Format, Args);
    va_end(Args);
    // Report once: later steps of the same load stop on the flag.
    if (!Ar.Error)
        ObjectWarning(NAME_Warning, u"Menu data refused: %s", *Message);
    // Set after the test above, so the first refusal is reported and later ones on the same stream
    // stay silent.
    Ar.Error = 1;
    return false;
}

namespace
{
bool CheckLoadedCount(FSerializer& Ar, int32_t Count, int32_t MinBytesPerEntry, const char16_t* What)
{
    if (Ar.Error)
        return false;
    if (Count < 0)
        return RefuseMenuLoad(Ar, u"%s count %i is negative", What, Count);
    // A negative answer here switches off the size test, leaving only the check for a negative
    // count.
    const int64_t Left = StreamBytesLeft(Ar);
    // The product is taken in 64 bits: 2,000,000,000 entries of 6 bytes make 12,000,000,000, which
    // would overflow an int32. A minimum of 0 or less counts as 1, so a huge count can't pass as
    // needing no bytes.
    const int64_t Needed = int64_t(Count) * int64_t(MinBytesPerEntry > 0 ? MinBytesPerEntry : 1);
    if (Left >= 0 && Needed > Left)
        return RefuseMenuLoad(Ar, u"%s count %i is larger than the %i bytes left", What, Count, int32_t(Left));
    return true;
}
} // namespace

bool SerializeMenuCount(FSerializer& Ar, int32_t& Count, int32_t MinBytesPerEntry, const char16_t* What)
{
    Ar << Count;
    // The check is for loading only; a count being saved comes from a live list and has no bytes
    // behind it yet.
    return !Ar.IsLoading() || CheckLoadedCount(Ar, Count, MinBytesPerEntry, What);
}

bool SerializeMenuCompactCount(FSerializer& Ar, int32_t& Count, int32_t MinBytesPerEntry, const char16_t* What)
{
    SerializeCompactIndex(Ar, Count);
    return !Ar.IsLoading() || CheckLoadedCount(Ar, Count, MinBytesPerEntry, What);
}

void SerializeMenuInt(FSerializer& Ar, int32_t& Value)
{
    Ar << Value;
}

void SerializeMenuFloat(FSerializer& Ar, float& Value)
{
    Ar << Value;
}

void SerializeRetiredInt(FSerializer& Ar, int32_t Value)
{
    // Value is the function's own copy, so a number read into it is gone on return while the
    // stream has moved past its bytes.
    Ar << Value;
}

void SerializeRetiredString(FSerializer& Ar)
{
    FString Dropped;
    Ar << Dropped;
}

void SerializeMenuVector(FSerializer& Ar, FVector& Value)
{
    Ar << Value;
}

void SerializeMenuRotator(FSerializer& Ar, FRotator& Value)
{
    Ar << Value;
}

void SerializeColourRGB(FSerializer& Ar, FColor& Value)
{
    Ar << Value.R << Value.G << Value.B;
}

void SerializeColourRGBA(FSerializer& Ar, FColor& Value)
{
    Ar << Value.R << Value.G << Value.B << Value.A;
}
