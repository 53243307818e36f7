#pragma once
// Starting the object system in a benchmark program once: the built-in
// names, the core package and the classes the program registers; it is shut
// down at the program's exit, before the static class records go.

#include "core/Names.h"
#include "object/objects/ObjectTable.h"
#include "object/startup/CoreClasses.h"

#include <cstdlib>

// The first call registers the built-in names, the core package and what
// RegisterClasses registers, then starts the object table (to be shut down
// at exit), and answers true;
// later calls do nothing and answer false. One call site per program.
template <typename FRegister>
bool StartBenchObjectSystemOnce(FRegister&& RegisterClasses)
{
    static bool Started = false;
    if (Started)
        return false;
    Started = true;
    RegisterBuiltInNames();
    RegisterCorePackage();
    RegisterClasses();
    InitObjectSystem(u"");
    std::atexit([] { ShutdownObjectSystem(); });
    return true;
}
