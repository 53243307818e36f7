#pragma once
// Starting the object system in a fuzz target: once per process, with the
// built-in names, the core package and the classes the target registers,
// and the engine's native class rows for the targets that need them.

#include "core/Names.h"
#include "core/Serializer.h"
#include "engine/EngineClasses.h"
#include "object/objects/NativeClassTable.h"
#include "object/objects/ObjectTable.h"
#include "object/startup/CoreClasses.h"

#include <cstdint>

// The first call registers the built-in names, the core package and what
// RegisterClasses registers, then starts the object table, and answers true;
// later calls do nothing and answer false. One call site per target.
template <typename FRegister>
bool StartFuzzObjectSystem(FRegister&& RegisterClasses)
{
    static bool Started = false;
    if (Started)
        return false;
    Started = true;
    RegisterBuiltInNames();
    RegisterCorePackage();
    RegisterClasses();
    InitObjectSystem(u"");
    return true;
}

// The engine's native class rows, in the Engine package.
inline void RegisterEngineNativeRows()
{
    int32_t Count = 0;
    const FNativeClassRow* Rows = GetEngineNativeRecords(Count);
    RegisterNativeClassRows(FName(u"Engine"), Rows, Count);
}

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
