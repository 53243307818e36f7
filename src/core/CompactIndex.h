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
