/*
 * Map descriptions add themselves to one shared registry after loading and take themselves out at
 * teardown, so loading a package is what makes its maps known. A scan fills the registry's list of
 * pending files, and the loaders then work through that list, either in one go or one file per
 * call. The registry's LoaderIndex carries the stepwise load from call to call. Opening the menu
 * map drives the immediate loads, while a rescan must come before the stepwise ones.
 */
#include "engine/maps/MapRegistry.h"

#include "core/FileService.h"
#include "core/LogOutput.h"
#include "core/SerializeTypes.h"
#include "core/Serializer.h"
#include "core/TextUtil.h"
#include "engine/Engine.h"
#include "engine/EngineGlobals.h"
#include "engine/level/Level.h"
#include "object/config/SystemObject.h"
#include "object/objects/Class.h"
#include "object/objects/GarbageCollection.h"
#include "object/objects/ObjectTable.h"
#include "object/packages/ObjectLoad.h"
#include "platform/win32/Text.h"

#include <algorithm>

MG_IMPLEMENT_CLASS(UMapDescription)

// ---------------------------------------------------------------------------
// The description object.

void UMapDescription::AfterLoad()
{
    // The base class finishes first. Insert reads MapId and IsDownloaded, so both must hold their
    // loaded values by now.
    UObject::AfterLoad();
    GetSortedObjectRegistry().Insert(this);
}

void UMapDescription::TearDown()
{
    // Leaves the registry before the base teardown, while the fields Remove reads are still intact
    // and before the listed pointer can dangle.
    GetSortedObjectRegistry().Remove(this);
    UObject::TearDown();
}

// Fields are matched by position alone, so moving, adding or dropping one shifts everything read
// after it.
void UMapDescription::SerializeContents(FSerializer& Ar)
{
    UObject::SerializeContents(Ar);
    // The stored order is not the declaration order: the loading screen's
    // value comes last.
    Ar << MapId;
    Ar.TransferObjectRef(TitleText);
    Ar << UnlockLevel;
    Ar.TransferObjectRef(SecondObject);
    Ar << FirstName << SecondName << MapName << IsDownloaded << LoadingScreenTextA << LoadingScreenTextB
       << LoadingScreenValue;
}

// ---------------------------------------------------------------------------
// The registry.

void FSortedObjectRegistry::SetEvolutionManager(UObject* Manager)
{
    EvolutionManager = Manager;
    // The index is noted while the object is known to be alive, because GetEvolutionManager must
    // later check the slot without dereferencing the pointer.
    EvolutionManagerIndex = Manager ? Manager->GetIndex() : -1;
}

UObject* FSortedObjectRegistry::GetEvolutionManager() const
{
    // The slot is checked without touching the object, which may be gone.
    return EvolutionManager && GetObjectAt(EvolutionManagerIndex) == EvolutionManager ? EvolutionManager : nullptr;
}

void FSortedObjectRegistry::Insert(UMapDescription* Map)
{
    if (!Map)
        return;
    // Comparing with the last element is enough while the list is in order: after 3 and 7, a 5
    // sets the flag but another 7 does not. Once set, the flag stays until GetMaps sorts, since
    // the last element need no longer be the largest.
    Unsorted = Unsorted || (Maps.Num() && Map->MapId < Maps[Maps.Num() - 1]->MapId);
    Maps.AddItem(Map);
    // Remove reads the same field to lower the count, so IsDownloaded must not change while the
    // description is listed.
    if (Map->IsDownloaded)
        ++DownloadedCount;
}

// Returns the live array, not a copy. Loading or tearing down a description during a walk over it
// changes the list underfoot.
const TArray<UMapDescription*>& FSortedObjectRegistry::GetMaps()
{
    if (Unsorted)
    {
        // Stable: equal numbers stay in their order of arrival.
        std::stable_sort(Maps.GetData(), Maps.GetData() + Maps.Num(),
                         [](const UMapDescription* A, const UMapDescription* B) { return A->MapId < B->MapId; });
        Unsorted = false;
    }
    return Maps;
}

void FSortedObjectRegistry::Remove(UMapDescription* Map)
{
    if (!Map)
        return;
    Maps.RemoveItem(Map);
    if (Map->IsDownloaded)
        --DownloadedCount;
}

FSortedObjectRegistry& GetSortedObjectRegistry()
{
    // Allocated once and never deleted, so descriptions torn down during process exit still find a
    // registry to leave.
    static auto* Registry = new FSortedObjectRegistry();
    return *Registry;
}

void ResetSortedObjectRegistry()
{
    // Assigns in place, so references to the registry obtained earlier stay valid.
    GetSortedObjectRegistry() = FSortedObjectRegistry();
}

// ---------------------------------------------------------------------------
// Add-on packages.

namespace
{

bool PatternEndsEntry(const FString& Entry, const char16_t* Pattern)
{
    const int32_t Length = int32_t(plat::TextLength(Pattern));
    const FString Tail = Entry.Len() > Length ? Entry.Suffix(Length) : Entry;
    return Tail.MatchesTextNoCase(Pattern);
}

void LoadPendingWith(FSortedObjectRegistry& Registry, void (*Load)(const FString&))
{
    // A copy: a package that loads may scan again and replace the list.
    const TArray<FString> Files = Registry.PendingFiles;
    for (const FString& File : Files)
        Load(File);
    // Also drops whatever a nested scan put in the list during the loop.
    Registry.PendingFiles.Empty();
}

void LoadAddOnPackage(const FString& FileName)
{
    // A failed load is reported by the loader; the next file still loads.
    UObject::LoadPackageByName(nullptr, *FileName, 0);
}

void LoadAddOnPackageForGood(const FString& FileName)
{
    UObject::LoadPackageByName(nullptr, *FileName, LOAD_RootExports);
}

bool GMenuMapOpenedBefore = false;

} // namespace

void ScanAddOnPackages(FSortedObjectRegistry& Registry, bool Downloaded)
{
    if (!GSystem || !GFileService)
        return;
    const char16_t* Pattern = Downloaded ? u"*.mcddc" : u"*.mcd";
    for (const TArray<FString>* Paths : {&GSystem->SystemPaths, &GSystem->CommonPaths, &GSystem->MapPaths})
        for (const FString& Entry : *Paths)
            if (PatternEndsEntry(Entry, Pattern))
            {
                // Only the last matching entry's files remain.
                TArray<FString> Found;
                GFileService->ListFiles(Found, *Entry, 1, 0, 1);
                Registry.PendingFiles = std::move(Found);
            }
}

void LoadAddOnPackages(FSortedObjectRegistry& Registry)
{
    ScanAddOnPackages(Registry, false);
    LoadPendingWith(Registry, &LoadAddOnPackage);
}

void LoadAddOnPackagesAtStart(FSortedObjectRegistry& Registry)
{
    ScanAddOnPackages(Registry, false);
    LoadPendingWith(Registry, &LoadAddOnPackageForGood);
}

void LoadDownloadedPackage(const FString& FileName)
{
    FString PackageFile;
    ChangeFileExtension(*FileName, u"mcddc", PackageFile);
    // Judgement kept: downloaded packages load with their script; whether
    // they may is decided by the online layer that fetched them.
    UObject::LoadPackageByName(nullptr, *PackageFile, 0);
    // Textures and materials of the new content reach the render device
    // afresh on their next use.
    if (GEngine)
        GEngine->Flush(0);
}

void LoadDownloadedPackagesNow(FSortedObjectRegistry& Registry)
{
    ScanAddOnPackages(Registry, true);
    LoadPendingWith(Registry, &LoadDownloadedPackage);
}

void RescanDownloadedPackages(FSortedObjectRegistry& Registry)
{
    // With no downloaded description listed there is nothing to let go, and the costly collection
    // is skipped.
    if (Registry.NumMaps() && Registry.DownloadedCount > 0)
    {
        // Runs before the collection, so that what the level releases here can be collected in the
        // same pass.
        if (ULevel* Level = GEngine ? GEngine->GetLevel() : nullptr)
            Level->CleanupDestroyedActors(1);
        CollectGarbageOnRequest();
    }
    ScanAddOnPackages(Registry, true);
    // Zero starts the stepwise load at the first file; an empty scan goes straight to idle, so a
    // waiting caller is not held up.
    Registry.LoaderIndex = Registry.PendingFiles.Num() ? 0 : -1;
}

void LoadNextDownloadedPackage(FSortedObjectRegistry& Registry)
{
    if (Registry.LoaderIndex < 0)
        return;
    // With two files, the first call loads file 0, the second loads file 1 and leaves the index at
    // 2, and the third finds no file and goes idle.
    if (Registry.LoaderIndex < Registry.PendingFiles.Num())
    {
        // Copied out because loading may replace the pending list and free the string.
        const FString File = Registry.PendingFiles[Registry.LoaderIndex];
        LoadDownloadedPackage(File);
        ++Registry.LoaderIndex;
        return;
    }
    Registry.LoaderIndex = -1;
    Registry.PendingFiles.Empty();
}

void LoadPackagesForMenuMap()
{
    FSortedObjectRegistry& Registry = GetSortedObjectRegistry();
    LoadAddOnPackages(Registry);
    // The flag is read before it is set below, so the first opening skips downloaded packages and
    // later ones load them.
    if (GMenuMapOpenedBefore)
        LoadDownloadedPackagesNow(Registry);
    GMenuMapOpenedBefore = true;
}

void ResetMenuMapOpenings()
{
    GMenuMapOpenedBefore = false;
}

void LogRegisteredMaps()
{
    // Reading through GetMaps sorts any late arrivals first, so the log lists maps by ascending
    // number.
    const TArray<UMapDescription*>& Maps = GetSortedObjectRegistry().GetMaps();
    FLogOutput::WriteFormatted(GLogOutput, u"Registered maps: %i", Maps.Num());
    for (const UMapDescription* Map : Maps)
        FLogOutput::WriteFormatted(GLogOutput, u"  map %u %s", Map->MapId, *Map->MapName);
}
