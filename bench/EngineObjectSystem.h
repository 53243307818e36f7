#pragma once
// The object system with the engine's classes for a benchmark program:
// started once and shut down at its exit (before the class records go), or
// started for one run and given a level to work in.

#include "ProgramObjectSystem.h"

#include "core/LogOutput.h"
#include "core/Names.h"
#include "engine/EngineClasses.h"
#include "engine/LevelRecords.h"
#include "engine/actor/ActorNatives.h"
#include "engine/level/Level.h"
#include "object/objects/NativeClassTable.h"
#include "object/objects/NativeTables.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "object/script/ScriptVM.h"
#include "object/startup/CoreClasses.h"
#include "object/startup/CoreNatives.h"

#include <cstdlib>

// The engine's native class rows and the classes of the subsystems not built yet.
inline void RegisterBenchEngineClasses()
{
    RegisterEngineNativeRows();
}

inline void StartEngineObjectSystem()
{
    StartObjectSystemOnce([] { RegisterBenchEngineClasses(); }, true);
}

// Starts the object system with the engine's classes for one run, the log
// going nowhere; RegisterExtra registers the program's own classes before the
// object table starts. ShutdownObjectSystem ends the run.
template <typename FRegister>
void StartEngineObjectsForRun(FRegister&& RegisterExtra)
{
    if (!NamesInitialized())
        RegisterBuiltInNames();
    static FNullOutput Quiet;
    GLogOutput = &Quiet;
    RegisterCorePackage();
    RegisterBenchEngineClasses();
    RegisterExtra();
    InitObjectSystem(u"");
}

// Script code runs, with the core and actor natives installed afresh.
inline void EnableBenchScripts()
{
    ResetNativeTables();
    RegisterCoreNatives();
    RegisterActorNatives();
    ScriptsEnabled = 1;
}

// A level in a new package named PackageName, with its level info spawned
// and play begun.
struct FBenchLevel
{
    UPackage* Package = nullptr;
    ULevel* Level = nullptr;
    ALevelInfo* Info = nullptr;
};

inline FBenchLevel MakeBenchLevel(const char16_t* PackageName)
{
    FBenchLevel Made;
    Made.Package = FindOrMakePackage(nullptr, FName(PackageName));
    Made.Level = static_cast<ULevel*>(UObject::MakeObject(ULevel::StaticClass(), Made.Package, FName(u"Level"), 0));
    Made.Info = static_cast<ALevelInfo*>(
        Made.Level->SpawnActorOfClass(ALevelInfo::StaticClass(), FName(), FVector(), FRotator()));
    Made.Info->LevelFlags |= LevelInfoFlag_PlayBegun;
    return Made;
}
