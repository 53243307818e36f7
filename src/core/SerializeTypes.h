#pragma once
// Stream forms of the shared types: fixed-width numbers (little-endian),
// strings, names, arrays and the name-table entry of package files.
//
// Loads refuse what the data cannot hold: a negative count, or a length the
// stream cannot supply when it knows its size, sets the error flag and leaves
// the variable as it was. Where the size cannot be checked in advance (a
// stream that does not know it, or records whose stored size varies), large
// loads go in bounded steps, so a hostile length never allocates much beyond
// what the stream delivers. A load that ends with the stream in error leaves
// an array or string empty.

#include "core/Array.h"
#include "core/CompactIndex.h"
#include "core/Names.h"
#include "core/Serializer.h"
#include "core/String.h"

#include <bit>
#include <cstdint>
#include <new>
#include <type_traits>

static_assert(std::endian::native == std::endian::little, "bulk transfers assume a little-endian host");

// Transfers the sizeof(T) bytes of an unsigned integer, least significant
// first. A loading stream that moves no data leaves the value as it was.
template <class T>
FSerializer& SerializeLittleEndian(FSerializer& Ar, T& Value)
{
    static_assert(std::is_integral_v<T> && !std::is_same_v<T, bool>);
    using U = std::make_unsigned_t<T>;
    uint8_t Bytes[sizeof(T)];
    const U Bits = U(Value);
    for (size_t I = 0; I < sizeof(T); ++I)
        Bytes[I] = uint8_t(Bits >> (8 * I));
    Ar.TransferBytes(Bytes, int32_t(sizeof(T)));
    if (Ar.IsLoading())
    {
        U Loaded = 0;
        for (size_t I = 0; I < sizeof(T); ++I)
            Loaded = U(Loaded | U(U(Bytes[I]) << (8 * I)));
        Value = T(Loaded);
    }
    return Ar;
}

inline FSerializer& operator<<(FSerializer& Ar, uint8_t& Value)
{
    Ar.TransferBytes(&Value, 1);
    return Ar;
}
inline FSerializer& operator<<(FSerializer& Ar, int8_t& Value)
{
    Ar.TransferBytes(&Value, 1);
    return Ar;
}
inline FSerializer& operator<<(FSerializer& Ar, uint16_t& Value)
{
    return SerializeLittleEndian(Ar, Value);
}
inline FSerializer& operator<<(FSerializer& Ar, int16_t& Value)
{
    return SerializeLittleEndian(Ar, Value);
}
inline FSerializer& operator<<(FSerializer& Ar, uint32_t& Value)
{
    return SerializeLittleEndian(Ar, Value);
}
inline FSerializer& operator<<(FSerializer& Ar, int32_t& Value)
{
    return SerializeLittleEndian(Ar, Value);
}
inline FSerializer& operator<<(FSerializer& Ar, uint64_t& Value)
{
    return SerializeLittleEndian(Ar, Value);
}
inline FSerializer& operator<<(FSerializer& Ar, int64_t& Value)
{
    return SerializeLittleEndian(Ar, Value);
}
// IEEE single and double precision, the bits little-endian.
inline FSerializer& operator<<(FSerializer& Ar, float& Value)
{
    uint32_t Bits = std::bit_cast<uint32_t>(Value);
    SerializeLittleEndian(Ar, Bits);
    Value = std::bit_cast<float>(Bits);
    return Ar;
}
inline FSerializer& operator<<(FSerializer& Ar, double& Value)
{
    uint64_t Bits = std::bit_cast<uint64_t>(Value);
    SerializeLittleEndian(Ar, Bits);
    Value = std::bit_cast<double>(Bits);
    return Ar;
}

// Names travel through the stream's own name transfer.
inline FSerializer& operator<<(FSerializer& Ar, FName& Name)
{
    return Ar.TransferName(Name);
}

// The length as a compact index L that counts the terminator, negated when a
// character is above 255; then L bytes (one per character) or -L 16-bit
// characters. On load: a length above MaxStringLength (when not 0) sets the
// error and critical error flags and leaves the string unchanged; a stored
// length of 0 or 1 gives the empty string without storage; the last loaded
// character is always the terminator.
FSerializer& operator<<(FSerializer& Ar, FString& Value);

// One entry of a package name table into or from a work record: the text as
// a string (version 64 or later; cut to 63 characters) or, in older data, as
// zero-terminated 8-bit characters (at most 63 kept, the rest skipped), then
// the flags as 4 bytes.
void SerializeNameEntry(FSerializer& Ar, FNameEntryWorkRecord& Entry);

// ---------------------------------------------------------------------------
// Arrays: the count as a compact index, then the elements. Plain numbers move
// as one block; every other element type goes one by one through its own
// operator<<. On load, plain arrays are fitted to exactly the count (tag
// "operator<<(TArray)" for new storage, "TArray::Realloc" for existing); record
// arrays are emptied first and each element is default-constructed before it
// is read.

// Element types whose stored form is their in-memory bytes.
template <class T>
struct TIsBulkSerializable : std::bool_constant<std::is_arithmetic_v<T> && !std::is_same_v<T, bool>>
{
};

namespace SerializeDetail
{
// Transfers Bytes bytes in pieces that fit the stream's 32-bit count.
void TransferByteRun(FSerializer& Ar, void* Data, int64_t Bytes);
int32_t ClampToInt32(int64_t Value);

// Elements read per step when a stream cannot tell how much data it holds
// (about 64 KiB at a time).
template <class T>
constexpr int32_t LoadStep = sizeof(T) >= 65536 ? 1 : int32_t(65536 / sizeof(T));
} // namespace SerializeDetail

template <class T>
FSerializer& operator<<(FSerializer& Ar, TArray<T>& Array)
{
    using namespace SerializeDetail;
    constexpr bool Bulk = TIsBulkSerializable<T>::value;
    Ar.AccountMemory(ClampToInt32(int64_t(Array.Num()) * int64_t(sizeof(T))),
                     ClampToInt32(int64_t(Array.Capacity()) * int64_t(sizeof(T))));
    int32_t Count = Array.Num();
    SerializeCompactIndex(Ar, Count);

    if (!Ar.IsLoading())
    {
        if constexpr (Bulk)
            TransferByteRun(Ar, Array.GetData(), int64_t(Array.Num()) * int64_t(sizeof(T)));
        else
            for (T& Element : Array)
                Ar << Element;
        return Ar;
    }

    if (Count < 0)
    {
        Ar.Error = 1;
        return Ar;
    }
    // One exact step when the stream holds at least a byte per element (or
    // every byte of a plain array); otherwise bounded steps, so that memory
    // never runs far ahead of the data actually delivered.
    int32_t Step = LoadStep<T>;
    const int64_t Left = StreamBytesLeft(Ar);
    if constexpr (Bulk)
    {
        if (Left >= 0 && int64_t(Count) * int64_t(sizeof(T)) > Left)
        {
            Ar.Error = 1;
            return Ar;
        }
    }
    if (Left >= 0)
        Step = Count <= Left ? Count : (Left < Step ? int32_t(Left > 0 ? Left : 1) : Step);
    if constexpr (!Bulk)
        Array.Empty();
    if (Count == 0)
        Array.ResizeExact(0, sizeof(T), u"operator<<(TArray)", TypedArrayTags.Realloc);

    for (int32_t Done = 0; Done < Count;)
    {
        const int32_t Take = Count - Done < Step ? Count - Done : Step;
        Array.ResizeExact(Done + Take, sizeof(T), u"operator<<(TArray)", TypedArrayTags.Realloc);
        T* First = Array.GetData() + Done;
        if constexpr (Bulk)
        {
            TransferByteRun(Ar, First, int64_t(Take) * int64_t(sizeof(T)));
        }
        else
        {
            // All constructed before any is read, so an abandoned load (a
            // loader may throw) leaves only whole elements behind.
            for (int32_t I = 0; I < Take; ++I)
                new (First + I) T();
            for (int32_t I = 0; I < Take; ++I)
                Ar << First[I];
        }
        Done += Take;
        if (Ar.Error)
            break;
    }
    if (Ar.Error)
        Array.Empty();
    return Ar;
}
