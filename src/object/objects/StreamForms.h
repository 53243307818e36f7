#pragma once
// Stream forms the object system uses: the core's fixed-width little-endian
// numbers, compact index and string form, and the compact index's size.

#include "core/CompactIndex.h"
#include "core/SerializeTypes.h"
#include "core/Serializer.h"
#include "object/objects/Object.h"

#include <bit>
#include <cstdint>
#include <type_traits>

namespace ObjStream
{
template <class T>
void Number(FSerializer& Ar, T& Value)
{
    Ar << Value;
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
    return StreamBytesLeft(Ar);
}

// A typed object reference: a loaded object that is not a T becomes none, so
// bad data never leaves a pointer of the wrong type behind.
template <class T>
void TypedRef(FSerializer& Ar, T*& Reference)
{
    UObject* Object = Reference;
    Ar.TransferObjectRef(Object);
    Reference = Cast<T>(Object);
}

// Every reference of an array of typed references.
template <class T>
void TypedRefs(FSerializer& Ar, TArray<T*>& References)
{
    for (T*& Reference : References)
        TypedRef(Ar, Reference);
}
} // namespace ObjStream
