#pragma once
// The object system with the engine's classes, started once for a benchmark
// program and shut down at its exit (before the class records go).

#include "core/Names.h"
#include "engine/EngineClasses.h"
#include "engine/PendingSubsystems.h"
#include "object/objects/NativeClassTable.h"
#include "object/objects/ObjectTable.h"
#include "object/startup/CoreClasses.h"

#include <cstdlib>

inline void StartEngineObjectSystem()
{
    static bool Started = false;
    if (Started)
        return;
    Started = true;
    RegisterBuiltInNames();
    RegisterCorePackage();
    int32_t Count = 0;
    const FNativeClassRow* Rows = GetEngineNativeRecords(Count);
    RegisterNativeClassRows(FName(u"Engine", FNAME_Add), Rows, Count);
    RegisterPendingEngineClasses();
    InitObjectSystem(u"");
    std::atexit([] { ShutdownObjectSystem(); });
}
