#pragma once
// Little-endian reads of stored sound data, and the bounds check every
// stored offset and count goes through before it is used: a range is inside
// a block when offset + count x record size fits the block, computed in 64
// bits so that no product or sum wraps.

#include <cstdint>
#include <cstring>

inline uint32_t SndLoad32(const uint8_t* Bytes)
{
    return uint32_t(Bytes[0]) | uint32_t(Bytes[1]) << 8 | uint32_t(Bytes[2]) << 16 | uint32_t(Bytes[3]) << 24;
}

inline uint16_t SndLoad16(const uint8_t* Bytes)
{
    return uint16_t(Bytes[0] | Bytes[1] << 8);
}

inline float SndLoadFloat(const uint8_t* Bytes)
{
    const uint32_t Raw = SndLoad32(Bytes);
    float Value;
    std::memcpy(&Value, &Raw, sizeof(Value));
    return Value;
}

inline void SndStore32(uint8_t* Bytes, uint32_t Value)
{
    Bytes[0] = uint8_t(Value);
    Bytes[1] = uint8_t(Value >> 8);
    Bytes[2] = uint8_t(Value >> 16);
    Bytes[3] = uint8_t(Value >> 24);
}

// Count records of RecordBytes at Offset lie inside a block of BlockBytes.
inline bool SndRangeInside(uint64_t Offset, uint64_t Count, uint64_t RecordBytes, uint64_t BlockBytes)
{
    return Offset <= BlockBytes && Count * RecordBytes <= BlockBytes - Offset;
}
