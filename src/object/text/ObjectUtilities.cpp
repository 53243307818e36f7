// Small utilities of the object system.

#include "object/text/ObjectUtilities.h"

#include "core/CommandParse.h"
#include "object/objects/Class.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Property.h"
#include "object/objects/StreamForms.h"

#include <cmath>
#include <utility>

// ---------------------------------------------------------------------------
// Hue, saturation and brightness.

namespace
{
// Truncation into a byte; below 0 (and NaN) gives 0, above 255 gives 255.
uint8_t TruncateToByte(float Value)
{
    // The test is negated so that NaN, which fails every comparison, also lands here; converting
    // NaN to an integer would be undefined.
    if (!(Value > 0.0f))
        return 0;
    if (Value >= 255.0f)
        return 255;
    return uint8_t(Value);
}
} // namespace

// Works on channels scaled to 0..1: the largest gives the brightness, the spread over the largest
// gives the saturation, and the position between the two strongest channels gives the hue.
// (255,128,0) has hue 0.502 * 60 = 30.1 degrees, stored as 21, with InvSaturation 0 and Brightness
// 255.
FColorHSB ColorToHSB(const FColor& Color)
{
    const float R = Color.R / 255.0f;
    const float G = Color.G / 255.0f;
    const float B = Color.B / 255.0f;
    const float Max = std::fmax(R, std::fmax(G, B));
    const float Min = std::fmin(R, std::fmin(G, B));
    const float Delta = Max - Min;

    float Hue = 0.0f;
    float Saturation = 0.0f;
    // Black skips both divisions and keeps hue 0 and saturation 0, so its InvSaturation is 255. A
    // grey has Delta 0 and keeps hue 0 as well.
    if (Max != 0.0f)
    {
        Saturation = Delta / Max;
        if (Delta != 0.0f)
        {
            // Each branch measures the hue in sixths of a turn from its own primary: red at 0,
            // green at 2, blue at 4. On a tie the earlier branch wins; yellow takes the red one
            // and gets 1, which is 60 degrees.
            if (R == Max)
                Hue = (G - B) / Delta;
            else if (G == Max)
                Hue = (B - R) / Delta + 2.0f;
            else
                Hue = (R - G) / Delta + 4.0f;
            Hue *= 60.0f;
            // Only the red branch can go negative, when blue exceeds green: (255,0,128) gives
            // -30.1 degrees, which becomes 329.9 and is stored as 233.
            if (Hue < 0.0f)
                Hue += 360.0f;
        }
    }
    FColorHSB Result;
    Result.Hue = TruncateToByte(Hue * 255.0f * (1.0f / 360.0f));
    Result.InvSaturation = TruncateToByte((1.0f - Saturation) * 255.0f);
    Result.Brightness = Max * 255.0f;
    return Result;
}

FColor HSBToColor(const FColorHSB& HSB)
{
    // Only the upper end is limited here. A negative or NaN brightness passes through the
    // arithmetic and becomes 0 in TruncateToByte.
    const float V = HSB.Brightness >= 255.0f ? 1.0f : HSB.Brightness / 255.0f;
    const float S = (255 - HSB.InvSaturation) / 255.0f;
    float R = V, G = V, B = V;
    if (S != 0.0f)
    {
        // Hue in sixths of a turn, 0 to 6: byte 21 gives 0.494, so sector 0, a bit less than
        // halfway from red to yellow.
        const float X = HSB.Hue * 360.0f / 255.0f / 60.0f;
        // The top hue byte is a full turn: its sector is the first one again
        // (red), not a sector past the last.
        float Sector = std::floor(X);
        // Taken before the sector wraps, so hue 255 has F = 0 and gives the same colour as hue 0.
        const float F = X - Sector;
        if (Sector >= 6.0f)
            Sector -= 6.0f;
        // P is the weakest channel, Q falls from V to P across a sector and T rises from P to V.
        // Neighbouring sectors therefore meet without a jump.
        const float P = (1.0f - S) * V;
        const float Q = (1.0f - F * S) * V;
        const float T = (1.0f - (1.0f - F) * S) * V;
        switch (int32_t(Sector))
        {
        case 0: R = V, G = T, B = P; break;
        case 1: R = Q, G = V, B = P; break;
        case 2: R = P, G = V, B = T; break;
        case 3: R = P, G = Q, B = V; break;
        case 4: R = T, G = P, B = V; break;
        default: R = V, G = P, B = Q; break;
        }
    }
    return FColor(TruncateToByte(R * 255.0f), TruncateToByte(G * 255.0f), TruncateToByte(B * 255.0f), 255);
}

// ---------------------------------------------------------------------------
// Memory counting.

FMemoryCountStream::FMemoryCountStream(UObject* Object)
{
    // The object reports back through AccountMemory while this constructor runs, so the totals are
    // ready once it returns. A class derived from this one would not get its own AccountMemory
    // called at this point. A null object leaves both totals at 0.
    if (Object)
        Object->SerializeContents(*this);
}

void FMemoryCountStream::AccountMemory(int32_t InUse, int32_t Allocated)
{
    // Unsigned sums: a total past 4 GB wraps instead of overflowing.
    BytesInUse += uint32_t(InUse);
    BytesAllocated += uint32_t(Allocated);
}

// ---------------------------------------------------------------------------
// Text helpers.

bool SplitAtSubstring(const FString& Text, const char16_t* Separator, int32_t Start, FString* Left, FString* Right)
{
    // An empty separator would otherwise match at once at Start.
    if (!Separator || !*Separator)
        return false;
    const char16_t* Chars = Text.CharsOrEmpty();
    const int32_t Length = Text.Len();
    int32_t SeparatorLength = 0;
    while (Separator[SeparatorLength])
        ++SeparatorLength;
    if (Start < 0)
        Start = 0;
    // A separator longer than the remaining text never enters the loop. Start only limits the
    // search: splitting "a,b,c" at "," from 2 gives "a,b" and "c", so Left still begins at the
    // start of the text.
    for (int32_t At = Start; At + SeparatorLength <= Length; ++At)
    {
        int32_t I = 0;
        while (I < SeparatorLength && Chars[At + I] == Separator[I])
            ++I;
        if (I < SeparatorLength)
            continue;
        // Both results may be the text itself: read everything before writing.
        FString Before = Text.Prefix(At);
        FString After = Text.Substring(At + SeparatorLength, Length - At - SeparatorLength);
        if (Left)
            *Left = std::move(Before);
        if (Right)
            *Right = std::move(After);
        return true;
    }
    return false;
}

const char16_t* CopyIndexMarker(const char16_t* Source, int32_t& Position, char16_t* Output, int32_t Capacity)
{
    if (!Source || *Source != IndexMarkerChar || !Output || Position < 0)
        return Source;
    int32_t Length = 1;
    while (Source[Length] && Source[Length] != u')')
        ++Length;
    if (Source[Length] != u')')
        return Source; // no closing ")": not a marker
    ++Length;
    // Using >= keeps one character for the terminator: a marker of 4 characters at Position 5
    // needs a Capacity of at least 10. The 64-bit sum cannot overflow.
    if (int64_t(Position) + Length >= int64_t(Capacity))
        return Source;
    for (int32_t I = 0; I < Length; ++I)
        Output[Position + I] = Source[I];
    // Position ends on the terminator, so the next append overwrites it.
    Position += Length;
    Output[Position] = 0;
    return Source + Length;
}

// ---------------------------------------------------------------------------
// Objects.

UObject* FindObjectAnyClass(UObject* InOuter, FName ObjectName, FName PackageName, FName GroupName)
{
    return UObject::FindObjectByName(nullptr, InOuter, PackageName, GroupName, ObjectName, false);
}

void SerializeRootsAndFlaggedObjects(FSerializer& Ar, uint32_t AnyMask, uint32_t AllMask)
{
    if (Ar.IsLoading())
        return;
    const TArray<UObject*>& Roots = GetRootSet();
    Ar.AccountMemory(int32_t(Roots.Num() * sizeof(UObject*)), int32_t(Roots.Capacity() * sizeof(UObject*)));
    int32_t Count = Roots.Num();
    SerializeCompactIndex(Ar, Count);
    // Copies: a stream that clears references must not leave holes in the tables.
    for (int32_t I = 0; I < Roots.Num(); ++I)
    {
        UObject* Reference = Roots[I];
        Ar.TransferObjectRef(Reference);
    }
    TArray<FObjectSlot>& Objects = GetObjectArray();
    for (int32_t I = 0; I < Objects.Num(); ++I)
    {
        UObject* Object = Objects[I].Object;
        // An AnyMask of 0 selects no object, while an AllMask of 0 adds no condition. With AnyMask
        // 6 and AllMask 1, flags 3 pass and flags 2 do not.
        if (Object && (Object->ObjectFlags & AnyMask) && (Object->ObjectFlags & AllMask) == AllMask)
            Ar.TransferObjectRef(Object);
    }
}

int32_t ImportPropertiesFromParams(UObject* Object, const char16_t* Params)
{
    if (!Object || !Object->GetClass() || !Params)
        return 0;
    constexpr int32_t ValueCapacity = 4096;
    FString Key;
    FString Value;
    // One buffer serves every property; ReadParamString is given its full size as the limit.
    Value.AddZeroed(ValueCapacity);
    int32_t Imported = 0;
    UClass* ObjectClass = UObject::StaticClass();
    for (FPropertyIterator It(Object->GetClass()); It; ++It)
    {
        UProperty* Property = *It;
        // Properties declared by UObject itself cannot be set from the parameter text, and a
        // property without elements has no element 0 to write to.
        if (Property->GetOuter() == ObjectClass || Property->ElementCount < 1)
            continue;
        Key = Property->GetName();
        Key += u"=";
        if (!ReadParamString(Key.CharsOrEmpty(), Params, Value.GetData(), ValueCapacity))
            continue;
        // Any non-null position counts as imported. That includes an enum value UByteProperty does
        // not know, which it reports and skips while leaving the element as it was.
        if (Property->ImportValueText(Value.GetData(), Property->ElementIn(reinterpret_cast<uint8_t*>(Object)), 1))
            ++Imported;
    }
    return Imported;
}
