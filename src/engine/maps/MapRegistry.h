#pragma once
// The playable maps the process knows: map description objects (loaded from
// content, add-on and downloaded packages) enter one process-wide registry
// sorted by map number when they load and leave it when they are torn down.
// The registry also finds add-on packages ("*.mcd") and downloaded packages
// ("*.mcddc") along the package search paths and loads them, the downloaded
// ones one per frame while the online layer waits.
//
// Game thread only.

#include "core/Array.h"
#include "core/Names.h"
#include "core/String.h"
#include "object/objects/Object.h"

#include <cstdint>

class UMapDescription : public UObject
{
    MG_DECLARE_CLASS(UMapDescription, UObject, u"MapDescription")

public:
    UMapDescription() = default;
    ~UMapDescription() override { TearDownOnceInDestructor(); }
    void AfterLoad() override;
    void TearDown() override;
    void SerializeContents(FSerializer& Ar) override;

    uint32_t MapId = 0;           // registry sort key
    UObject* TitleText = nullptr; // holds the display name the loading screen shows
    int32_t UnlockLevel = 0;      // progression level from which the menus offer the map
    UObject* SecondObject = nullptr;
    FName FirstName;
    FName SecondName;
    FString MapName;          // base name; the menus match it with or without "_VS"
    int32_t IsDownloaded = 0; // came with downloaded content
    int32_t LoadingScreenValue = 0;
    FString LoadingScreenTextA;
    FString LoadingScreenTextB;
};

struct FSortedObjectRegistry
{
    // Downloaded descriptions added minus those torn down.
    int32_t DownloadedCount = 0;
    // -1: the menus ask the progression manager; else the level they compare with.
    int32_t UnlockLevelOverride = -1;
    // -1 idle; else the index of the next pending file of the frame-by-frame load.
    int32_t LoaderIndex = -1;
    TArray<FString> PendingFiles; // found by the latest scan

    // The descriptions ascending by MapId (unsigned); equal numbers keep their
    // order of arrival. Not owned: a description leaves when it is torn down.
    const TArray<UMapDescription*>& GetMaps();
    int32_t NumMaps() const { return Maps.Num(); }

    // The local player's progression manager, set when it starts and cleared
    // when it goes; a manager that was freed in between reads as none.
    void SetEvolutionManager(UObject* Manager);
    UObject* GetEvolutionManager() const;
    // Whether one was set (it may be gone since): lets a frequent asker skip
    // the slot check when there is none.
    bool HasEvolutionManager() const { return EvolutionManager != nullptr; }

    void Insert(UMapDescription* Map);
    // Removes every occurrence. A downloaded description lowers the count
    // even when it was not listed.
    void Remove(UMapDescription* Map);

private:
    // Arrivals are appended and put in order (a stable sort by number) when
    // the list is next read: a package of many descriptions costs one sort.
    TArray<UMapDescription*> Maps;
    bool Unsorted = false;
    UObject* EvolutionManager = nullptr;
    int32_t EvolutionManagerIndex = -1;
};

// The one registry, made on first use and kept to the end of the process.
FSortedObjectRegistry& GetSortedObjectRegistry();
// Empties the registry and returns it to its first state (tests).
void ResetSortedObjectRegistry();

// Fills PendingFiles from the last search path entry (system, common, then
// map paths) whose pattern ends in "*.mcd" (or "*.mcddc" when Downloaded),
// any case. No matching entry leaves the list as it was.
void ScanAddOnPackages(FSortedObjectRegistry& Registry, bool Downloaded);
// Scans for add-on packages and loads every one found.
void LoadAddOnPackages(FSortedObjectRegistry& Registry);
// Start-up: scans for add-on packages and loads every one found for good
// (its objects rooted), so that the maps they describe stay listed when a
// travel purges what no level uses.
void LoadAddOnPackagesAtStart(FSortedObjectRegistry& Registry);
// Scans for downloaded packages and loads every one found at once.
void LoadDownloadedPackagesNow(FSortedObjectRegistry& Registry);
// Lets go of downloaded content that is loaded, rescans and starts the
// frame-by-frame load (the online layer then waits for LoaderIndex -1).
void RescanDownloadedPackages(FSortedObjectRegistry& Registry);
// One step of the frame-by-frame load: N files take N frames, and the
// loader returns to idle on the frame after the last.
void LoadNextDownloadedPackage(FSortedObjectRegistry& Registry);
// Loads one downloaded package by its file name (extension made "mcddc").
void LoadDownloadedPackage(const FString& FileName);

// Map opening: add-on packages load whenever the menu map opens, downloaded
// ones too except on the first opening of the process.
void LoadPackagesForMenuMap();
// Tests: the next menu map opening counts as the process's first.
void ResetMenuMapOpenings();

// The log lines listing the registered maps ("<number> <name>"), after a
// header with their count.
void LogRegisteredMaps();
