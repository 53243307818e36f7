#pragma once
// Stream forms the object system uses: fixed-width little-endian numbers, the
// compact index and the string form. The compact index and the string form
// are the core runtime's (declared here with the core's signatures); the
// number helpers move the bytes of a value least significant first.

#include "core/Serializer.h"
#include "core/String.h"

#include <bit>
#include <cstdint>
#include <type_traits>

// The 1-to-5-byte signed compact integer (4 raw bytes on a stream that
// neither loads nor saves).
FSerializer& SerializeCompactIndex(FSerializer& Ar, int32_t& Value);
// The string form: compact length counting the terminator (negated for
// 16-bit characters), then the characters.
FSerializer& operator<<(FSerializer& Ar, FString& Value);

namespace ObjStream
{
template <class T>
void Number(FSerializer& Ar, T& Value)
{
    static_assert(std::is_arithmetic_v<T> && !std::is_same_v<T, bool>);
    using U = std::conditional_t<sizeof(T) == 1, uint8_t,
              std::conditional_t<sizeof(T) == 2, uint16_t, std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>>;
    U Bits = std::bit_cast<U>(Value);
    uint8_t Bytes[sizeof(T)];
    for (size_t I = 0; I < sizeof(T); ++I)
        Bytes[I] = uint8_t(Bits >> (8 * I));
    Ar.TransferBytes(Bytes, int32_t(sizeof(T)));
    if (Ar.IsLoading())
    {
        U Loaded = 0;
        for (size_t I = 0; I < sizeof(T); ++I)
            Loaded = U(Loaded | U(U(Bytes[I]) << (8 * I)));
        Value = std::bit_cast<T>(Loaded);
    }
}

// Bytes a compact index takes in a package stream.
constexpr int32_t CompactIndexBytes(int32_t Value)
{
    const uint32_t M = Value < 0 ? uint32_t(0) - uint32_t(Value) : uint32_t(Value);
    return M < 0x40 ? 1 : M < 0x2000 ? 2 : M < 0x100000 ? 3 : M < 0x8000000 ? 4 : 5;
}

// Bytes the stream can still supply, or -1 when it cannot tell.
inline int64_t BytesLeft(FSerializer& Ar)
{
    const int32_t Position = Ar.GetPosition();
    const int32_t Total = Ar.GetTotalSize();
    if (Position < 0 || Total < 0)
        return -1;
    return Total > Position ? int64_t(Total) - Position : 0;
}
} // namespace ObjStream
