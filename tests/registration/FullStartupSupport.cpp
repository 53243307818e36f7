/*
 * Runs the program's start-up and shut-down in the order Enter, Start, Stop, Leave. Enter and
 * Leave bracket process-wide state such as the file service, the clock and the native tables, so
 * that one run does not leak them into the next.
 */
#include "FullStartupSupport.h"

#include "core/Memory.h"
#include "core/Names.h"
#include "core/PlatformServices.h"
#include "object/objects/NativeClassTable.h"
#include "object/objects/NativeTables.h"
#include "object/startup/CoreClasses.h"
#include "object/startup/CoreNatives.h"
#include "object/startup/CoreStartup.h"
#include "registration/NativeFunctionTable.h"
#include "registration/PackageRegistration.h"

#include <filesystem>

void FFullStartup::Enter()
{
    std::filesystem::create_directories(Folder.GetPath() / "System");
    std::filesystem::create_directories(Folder.GetPath() / "Packages");
    std::filesystem::current_path(Folder.GetPath() / "System");
    // Kept so that Leave can put back the service that was current before this start-up.
    PreviousService = GFileService;
    Clock.SetAutoAdvance(1'000'000);
    plat::SetClock(&Clock);
    ResetNativeTables();
}

void FFullStartup::Leave()
{
    Stop();
    ResetNativeTables();
    plat::ResetClock();
    ResetPlatformDescription();
    RequestingExit.store(0);
    ResetGlobalOutputs();
    GFileService = PreviousService;
}

void FFullStartup::Start(bool WithNatives)
{
    // The built-in names may still be there from an earlier start in the same process, so they are
    // registered only once.
    if (!NamesInitialized())
        RegisterBuiltInNames();
    if (SubsystemOffers)
        RegisterAllNativeClasses();
    else
    {
        RegisterCorePackage();
        RegisterPackageClasses();
    }
    StartCoreServices(&Files, u"\"Game.exe\"", GAllocator, &Log, &Errors, &Feedback);
    Started = true;
    if (WithNatives && SubsystemOffers)
        RegisterAllNativeFunctions();
    else if (WithNatives)
    {
        RegisterCoreNatives();
        RegisterPackageNatives();
    }
}

void FFullStartup::Stop()
{
    // Makes a second call harmless: a test may stop the program itself, and Leave calls this
    // again.
    if (!Started)
        return;
    Started = false;
    ReleaseMemoryAndObjects();
    StopCoreServices();
}
