#pragma once
// USystem: the configuration object that says where the program looks for
// its packages, where it saves, where it caches downloaded packages and
// where its localised files live. One object of the native class "System"
// (package "Core", super class "Subsystem", config name "System") exists
// from platform detection on, reachable through GSystem.
//
// Its configuration properties come from the system file (section
// "Core.System") and again from "..\Packages\MapPaths.ini" (LoadMapPaths).
// A search pattern such as "..\System\*.u" is a folder, '*' and an
// extension.

#include "core/Array.h"
#include "core/Guid.h"
#include "core/String.h"
#include "object/objects/Object.h"

#include <cstdint>

class FLogOutput;

// Which content folder belongs to which map: Directory replaces "_Common" in
// the common paths while that map is loaded.
struct FPathMapName
{
    FString Map;
    FString Directory;
};

inline constexpr int32_t PathsMapNameCount = 20;
inline constexpr int32_t NativePlatformValueCount = 4;

class USystem : public USubsystem
{
    MG_DECLARE_CLASS(USystem, USubsystem, u"System")

public:
    USystem();
    // Clears GSystem when it is this object.
    ~USystem() override;
    // Declares the configuration properties and the struct "PathMapName".
    static void StaticConstructor(UObject* Defaults);

    // The System object's command interface: 1 when the command was handled.
    int32_t ExecPlatformCommand(const char16_t* Command, FLogOutput& Output);

    // Configuration properties, in declaration order.
    int32_t PurgeCacheDays = 0;      // cache files older than this are deleted at start-up; 0 keeps them
    FString SavePath;                // folder of saved games
    FString CachePath;               // folder of the package cache
    FString CacheExt;                // extension of cached packages, with its dot
    FString LocalizePath;            // folder of the localised text files
    TArray<FString> SystemPaths;     // search patterns of system packages
    int32_t Platform = 0;            // 1 selects the platform-specific path variants
    TArray<FString> SpecificPackage; // platform-specific package names
    TArray<FString> CommonPaths;     // search patterns of common packages
    TArray<FString> PlatformPaths;   // path parts that mark a platform-specific folder
    FPathMapName PathsMapName[PathsMapNameCount];
    TArray<FString> ListOfMaps;    // the maps offered by the menus
    TArray<FString> ListOfServers; // the servers offered by the menus

    // Native members (not configurable).
    TArray<FString> MapPaths; // the common paths of the current map
    // Platform values engine code picks content by; -1 until set: the first
    // by platform detection, the second by the launcher, the third by
    // LoadMapPaths (to Platform).
    int32_t NativePlatformValues[NativePlatformValueCount];
};

// The System object; null before platform detection and after shut-down.
extern USystem* GSystem;

// Completes the search paths once after core start-up: reads the properties
// again from "..\Packages\MapPaths.ini", adds the "PC" variants when Platform
// is 1, sets the third native platform value and drops every common path
// that contains "/Maps/".
void LoadMapPaths(USystem* System);
// Appends, for every system path containing "System", the path with
// "System" followed by "/" and Word.
void AddPlatformSystemPaths(USystem* System, const char16_t* Word);
// Appends, for every common path containing a platform path P, the path with
// P followed by Word.
void AddPlatformCommonPaths(USystem* System, const char16_t* Word);
// Fills the map paths for a map named in PathsMapName: each common path with
// "_Common" replaced by the map's directory. Nothing for an unlisted map.
void SelectMapPaths(const char16_t* MapName, USystem* System);
void ClearMapPaths(USystem* System);

// The file of a package along the search paths (system paths, common paths,
// map paths, then the cache when a GUID is given): 1 with its path in
// OutPath, else 0. See PackageFileSearch.cpp for the search order.
int32_t LocatePackageFile(const char16_t* PackageName, const FGuid* Guid, FString& OutPath);
// The same into a buffer of Capacity characters; a path that does not fit
// counts as not found.
int32_t LocatePackageFile(const char16_t* PackageName, const FGuid* Guid, char16_t* OutPath, int32_t Capacity);
// Deletes the temporary files of the cache and, with PurgeCacheDays set, the
// cached packages older than that many days.
void PurgeCacheFiles();
// Whole days since the file was last modified (on the platform clock); 0
// when it cannot be read.
int32_t GetFileAgeInDays(const char16_t* Path);

// Starts the program again for "RELAUNCH" (parameters, working folder);
// tests install their own. The default starts the running executable.
using FRelaunchHook = bool (*)(const char16_t* Parameters, const char16_t* WorkingFolder);
extern FRelaunchHook GRelaunchProgram;
