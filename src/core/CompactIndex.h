#pragma once
// The compact index: a signed 32-bit integer in 1 to 5 bytes, the count and
// index form of package files and of every stream that loads or saves.
//
//   first byte   0x80 sign, 0x40 another byte follows, 0x3F bits 0-5 of |value|
//   bytes 2 to 4 0x80 another byte follows, 0x7F the next 7 bits (6-12, 13-19, 20-26)
//   fifth byte   bits 27-34 (no continuation bit)
//
// 0 is 00, 63 is 3F, -1 is 81, 64 is 40 01, 8,192 is 40 80 01. A stream that
// neither loads nor saves (a counter, a reference walk) gets the 4 raw bytes.

#include "core/Serializer.h"

#include <cstdint>

// Transfers Value. A loaded magnitude that does not fit a 32-bit signed value
// (a fifth byte above 0x0F, or above 0x10 for a negative value) sets the error
// flag and yields 0.
FSerializer& SerializeCompactIndex(FSerializer& Ar, int32_t& Value);

// The encoded form of Value in Out (at least 5 bytes); returns its length.
int32_t EncodeCompactIndex(int32_t Value, uint8_t* Out);

// Decodes the value that starts at Bytes, of which Count are at hand: the
// bytes it takes (1 to 5), or 0 when Count is too short for it. A magnitude
// that does not fit a 32-bit signed value gives Fits false and Value 0.
inline int32_t DecodeCompactIndex(const uint8_t* Bytes, int32_t Count, int32_t& Value, bool& Fits)
{
    if (Count < 1)
        return 0;
    int32_t Used = 1;
    const uint8_t First = Bytes[0];
    uint64_t Magnitude = First & 0x3F;
    if (First & 0x40)
    {
        int32_t Shift = 6;
        uint8_t Next = 0;
        for (int32_t Byte = 0; Byte < 3; ++Byte, Shift += 7)
        {
            if (Used >= Count)
                return 0;
            Next = Bytes[Used++];
            Magnitude |= uint64_t(Next & 0x7F) << Shift;
            if (!(Next & 0x80))
                break;
        }
        if (Next & 0x80)
        {
            if (Used >= Count)
                return 0;
            Magnitude |= uint64_t(Bytes[Used++]) << 27;
        }
    }
    const bool Negative = (First & 0x80) != 0;
    Fits = Magnitude <= (Negative ? 0x80000000ull : 0x7FFFFFFFull);
    Value = !Fits ? 0 : Negative ? int32_t(0u - uint32_t(Magnitude)) : int32_t(Magnitude);
    return Used;
}
