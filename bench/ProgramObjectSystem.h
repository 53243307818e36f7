#pragma once
// Starting the object system in a benchmark program or a fuzz target: once
// per process, with the built-in names, the core package and the classes the
// program registers; and the engine's native class rows for those that need
// them.

#include "core/Names.h"
#include "engine/EngineClasses.h"
#include "object/objects/NativeClassTable.h"
#include "object/objects/ObjectTable.h"
#include "object/startup/CoreClasses.h"

#include <cstdint>
#include <cstdlib>

// The first call registers the built-in names, the core package and what
// RegisterClasses registers, then starts the object table, and answers true;
// later calls do nothing and answer false. With ShutDownAtExit the object
// system is shut down at exit, before the static class records go. One call
// site per program.
template <typename FRegister>
bool StartObjectSystemOnce(FRegister&& RegisterClasses, bool ShutDownAtExit)
{
    static bool Started = false;
    if (Started)
        return false;
    Started = true;
    RegisterBuiltInNames();
    RegisterCorePackage();
    RegisterClasses();
    InitObjectSystem(u"");
    if (ShutDownAtExit)
        std::atexit([] { ShutdownObjectSystem(); });
    return true;
}

// The engine's native class rows, in the Engine package.
inline void RegisterEngineNativeRows()
{
    int32_t Count = 0;
    const FNativeClassRow* Rows = GetEngineNativeRecords(Count);
    RegisterNativeClassRows(FName(u"Engine"), Rows, Count);
}
