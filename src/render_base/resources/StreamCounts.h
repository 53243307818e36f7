#pragma once
// Stored element counts that a load must not trust: a count is taken only
// when the data left in the stream can hold that many elements of their
// smallest stored size, so a damaged count never makes a huge allocation.

#include "core/Array.h"
#include "core/CompactIndex.h"
#include "core/Serializer.h"

#include <cstdint>

// Whether Count elements of at least BytesEach bytes fit in what the stream
// has left (any count does when the stream cannot tell); never a negative one.
inline bool StoredCountFits(FSerializer& Ar, int32_t Count, int64_t BytesEach)
{
    const int64_t Left = StreamBytesLeft(Ar);
    return Count >= 0 && (Left < 0 || int64_t(Count) * BytesEach <= Left);
}

// The array's count as a compact index. Loading, the array is emptied and
// then sized to the count read, zero-filled; a count that does not fit sets
// the stream's error and leaves the array empty. False on that error.
template <class T>
bool TransferArrayCount(FSerializer& Ar, TArray<T>& Array, int64_t BytesEach)
{
    int32_t Count = Array.Num();
    SerializeCompactIndex(Ar, Count);
    if (!Ar.IsLoading())
        return true;
    Array.Empty();
    if (!StoredCountFits(Ar, Count, BytesEach))
    {
        Ar.Error = 1;
        return false;
    }
    if (Count)
        Array.AddZeroed(Count);
    return true;
}
