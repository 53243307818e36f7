#pragma once
// Bit runs in byte buffers. Stream bit n lives in byte n / 8 at the bit whose
// value is 1 << (n % 8): the first bit of a buffer is the least significant
// bit of its first byte. Every bit stream and bit field of the wire uses this
// order.

#include <cstdint>

// The single-bit masks (1 << i) and the masks of the bits below bit i
// ((1 << i) - 1), shared by all bit code.
inline constexpr uint8_t BitMasks[8] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80};
inline constexpr uint8_t LowBitMasks[8] = {0x00, 0x01, 0x03, 0x07, 0x0F, 0x1F, 0x3F, 0x7F};

// Copies Count bits from Source starting at bit SourceBit to Dest starting at
// bit DestBit. Destination bits outside the Count target bits keep their
// values; only the bytes that hold source bits are read and only the bytes
// that hold target bits are written. The two runs must not overlap. Nothing
// happens for Count <= 0; offsets must not be negative.
void CopyBits(uint8_t* Dest, int32_t DestBit, const uint8_t* Source, int32_t SourceBit, int32_t Count);
