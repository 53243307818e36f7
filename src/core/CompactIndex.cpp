#include "core/CompactIndex.h"

#include "core/SerializeTypes.h"

int32_t EncodeCompactIndex(int32_t Value, uint8_t* Out)
{
    // The magnitude as unsigned, so that the most negative value encodes as
    // 2^31 with the sign bit (and reads back as itself).
    const uint32_t Magnitude = Value < 0 ? 0u - uint32_t(Value) : uint32_t(Value);
    int32_t Length = 0;
    Out[Length++] = uint8_t((Value < 0 ? 0x80 : 0) | (Magnitude < 0x40 ? Magnitude : (Magnitude & 0x3F) | 0x40));
    if (Magnitude >= 0x40)
    {
        // Bytes 2 to 4 carry 7 bits each; the fifth the rest.
        uint32_t Rest = Magnitude >> 6;
        for (int32_t Byte = 0; Byte < 3 && Rest != 0; ++Byte, Rest >>= 7)
            Out[Length++] = uint8_t(Rest < 0x80 ? Rest : (Rest & 0x7F) | 0x80);
        if (Rest != 0)
            Out[Length++] = uint8_t(Rest);
    }
    return Length;
}

FSerializer& SerializeCompactIndex(FSerializer& Ar, int32_t& Value)
{
    if (!Ar.IsLoading() && !Ar.IsSaving())
        return SerializeLittleEndian(Ar, Value);

    if (!Ar.IsLoading())
    {
        uint8_t Bytes[5];
        const int32_t Length = EncodeCompactIndex(Value, Bytes);
        for (int32_t I = 0; I < Length; ++I)
            Ar << Bytes[I];
        return Ar;
    }

    // Byte by byte: a stream that runs dry yields zero bytes, which end the
    // value, so nothing is read beyond what the encoding asks for.
    uint8_t Bytes[5] = {};
    int32_t Count = 0;
    Ar << Bytes[Count++];
    if (Bytes[0] & 0x40)
        do
            Ar << Bytes[Count++];
        while (Count < 5 && (Bytes[Count - 1] & 0x80));
    bool Fits = true;
    DecodeCompactIndex(Bytes, Count, Value, Fits);
    if (!Fits)
        Ar.Error = 1;
    return Ar;
}
