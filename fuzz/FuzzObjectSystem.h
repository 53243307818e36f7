#pragma once
// Starting the object system in a fuzz target (shared with the benchmark
// programs), and the tables a target's streams stand in for.

#include "../bench/ProgramObjectSystem.h"

#include "core/CompactIndex.h"
#include "core/Names.h"
#include "core/Serializer.h"

#include <cstdint>

class UObject;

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

// An entry of such a table through a stream: its index (0 when the table
// does not hold it) as a compact index; a loading stream reads the entry.
template <class T>
void TransferFuzzTableEntry(FSerializer& Ar, T& Entry, const T* Table, int32_t Count)
{
    int32_t Index = 0;
    for (int32_t I = 1; I < Count; ++I)
        if (Entry == Table[I])
            Index = I;
    SerializeCompactIndex(Ar, Index);
    if (Ar.IsLoading())
        Entry = FuzzTableEntry(Ar, Index, Table, Count);
}

// A stream whose references go through a target's tables: Tables names its
// arrays Objects and Names with their counts ObjectCount and NameCount.
template <class Base, class Tables>
class TFuzzTableStream : public Base
{
public:
    using Base::Base;
    FSerializer& TransferObjectRef(UObject*& Object) override
    {
        TransferFuzzTableEntry(*this, Object, Tables::Objects, Tables::ObjectCount);
        return *this;
    }
    FSerializer& TransferName(FName& Name) override
    {
        TransferFuzzTableEntry(*this, Name, Tables::Names, Tables::NameCount);
        return *this;
    }
};
