#pragma once
// Starting the object system in a fuzz target (shared with the benchmark
// programs), and the tables a target's streams stand in for.

#include "../bench/ProgramObjectSystem.h"

#include "core/Serializer.h"

#include <cstdint>

// The entry Index of a target's table of Count objects or names that its
// stream stands in for the package's tables; an index outside the table sets
// the stream's error and answers the empty entry.
template <class T>
T FuzzTableEntry(FSerializer& Ar, int32_t Index, const T* Table, int32_t Count)
{
    if (Index >= 0 && Index < Count)
        return Table[Index];
    Ar.Error = 1;
    return T();
}
