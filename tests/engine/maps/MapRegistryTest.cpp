// The map registry: descriptions sorted by number as they load and leave as
// they go, add-on packages found along the search paths, and downloaded
// packages loaded one per frame.

#include "../LevelTestSupport.h"

#include "core/LogOutput.h"
#include "engine/maps/MapRegistry.h"
#include "object/MemoryFileService.h"
#include "object/config/SystemObject.h"
#include "object/objects/Class.h"
#include "object/objects/GarbageCollection.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "object/packages/Linker.h"
#include "object/packages/ObjectLoad.h"
#include "object/packages/PackageSave.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// Drives the process-wide registry of map descriptions through hand-made objects and through
// packages kept in an in-memory file service. A typical test writes packages with WritePackage,
// which also drops them from memory, points the path lists of a fresh GSystem at them, calls a
// scan or load function and compares Names() with the expected order. The registry, GFileService
// and GSystem outlive a test, so SetUp resets or replaces them and TearDown empties the registry
// and puts both pointers back.
class MapRegistryTest : public LevelTest
{
protected:
    void SetUp() override
    {
        LevelTest::SetUp();
        // The class has to be registered, and the pending registration processed, before Make can
        // create a description of it.
        RegisterNativeClass<UMapDescription>(FName(u"LevelTests"), 0, UObject::StaticClass());
        ProcessPendingRegistrations();
        ResetSortedObjectRegistry();
        // How often a menu map was opened is remembered between calls, and the first opening
        // behaves differently from the second, so each test starts that count over.
        ResetMenuMapOpenings();
        SavedFiles = GFileService;
        GFileService = &Files;
        SavedSystem = GSystem;
        GSystem = Cast<USystem>(UObject::CreateAndConstruct(USystem::StaticClass(), GetTransientPackage(), FName(), 0));
    }
    void TearDown() override
    {
        ResetSortedObjectRegistry();
        // Files is a member of the fixture and dies with it, so the global pointer must stop
        // referring to it here.
        GFileService = SavedFiles;
        GSystem = SavedSystem;
        LevelTest::TearDown();
    }

    // Sets the fields directly and leaves the registry alone: a test either inserts the result
    // itself or saves it and lets loading enter it. OF_Public is the flag WritePackage later saves
    // by.
    UMapDescription* Make(UPackage* Pkg, const char16_t* Name, uint32_t Id, int32_t Downloaded = 0)
    {
        auto* Map =
            Cast<UMapDescription>(UObject::MakeObject(UMapDescription::StaticClass(), Pkg, FName(Name), OF_Public));
        Map->MapId = Id;
        Map->IsDownloaded = Downloaded;
        Map->MapName = FString(Name);
        return Map;
    }

    // A package file holding one description per entry, then gone from memory.
    void WritePackage(const char16_t* Package, const char16_t* File,
                      std::vector<std::pair<const char16_t*, uint32_t>> Maps, int32_t Downloaded)
    {
        UPackage* Pkg = FindOrMakePackage(nullptr, FName(Package));
        for (auto [Name, Id] : Maps)
            Make(Pkg, Name, Id, Downloaded);
        // A failed ASSERT leaves only this helper, not the calling test, and the package then
        // stays in memory.
        ASSERT_EQ(1, SavePackageFile(Pkg, nullptr, OF_Public, File, GWarningOutput));
        // With the objects gone, a later load has to read them from the file. Pointers to the
        // descriptions made above are invalid from here on.
        PurgePackageFromMemory(Pkg);
    }

    std::vector<std::u16string> Names() const
    {
        std::vector<std::u16string> Out;
        for (UMapDescription* Map : GetSortedObjectRegistry().GetMaps())
            Out.emplace_back(Map->GetName());
        return Out;
    }

    FMemoryFileService Files;
    FFileService* SavedFiles = nullptr;
    USystem* SavedSystem = nullptr;
};

TEST_F(MapRegistryTest, DescriptionsStandByUnsignedNumberInArrivalOrderAndLeaveWhenTornDown)
{
    UPackage* Pkg = FindOrMakePackage(nullptr, FName(u"Maps"));
    FSortedObjectRegistry& Registry = GetSortedObjectRegistry();
    UMapDescription* Five = Make(Pkg, u"FiveA", 5);
    UMapDescription* Two = Make(Pkg, u"Two", 2);
    UMapDescription* FiveB = Make(Pkg, u"FiveB", 5, 1);
    // Read as a signed number this would be -1 and stand before Two; its place at the end shows
    // that numbers compare as unsigned.
    UMapDescription* Top = Make(Pkg, u"Top", 0xFFFFFFFFu);
    for (UMapDescription* Map : {Five, Two, FiveB, Top})
        Registry.Insert(Map);
    EXPECT_EQ(Names(), (std::vector<std::u16string>{u"Two", u"FiveA", u"FiveB", u"Top"}));
    // Only FiveB was made with the downloaded flag.
    EXPECT_EQ(Registry.DownloadedCount, 1);

    // A second arrival of the same number still goes after the first ones.
    Registry.Insert(Five);
    EXPECT_EQ(Names(), (std::vector<std::u16string>{u"Two", u"FiveA", u"FiveB", u"FiveA", u"Top"}));
    // Removal takes every occurrence and keeps the others' order.
    Registry.Remove(Five);
    EXPECT_EQ(Names(), (std::vector<std::u16string>{u"Two", u"FiveB", u"Top"}));

    // A downloaded description that is not listed still lowers the count.
    Registry.Remove(FiveB);
    Registry.Remove(FiveB);
    // The count was 1 after the inserts, 0 after the first removal of FiveB and -1 after the
    // second; removing Five left it alone because Five is not downloaded.
    EXPECT_EQ(Registry.DownloadedCount, -1);
    EXPECT_EQ(Names(), (std::vector<std::u16string>{u"Two", u"Top"}));

    // A description torn down leaves the registry: nothing dangles.
    Two->SetFlags(OF_Unreachable);
    // Remove is not called for Two: the teardown itself has to take it out of the list.
    PurgeUnreachableObjects();
    EXPECT_EQ(Names(), (std::vector<std::u16string>{u"Top"}));
}

TEST_F(MapRegistryTest, LoadedDescriptionsKeepTheirFieldsAndEnterTheRegistry)
{
    UPackage* Pkg = FindOrMakePackage(nullptr, FName(u"Stored"));
    UMapDescription* Map = Make(Pkg, u"Depot", 12);
    // The title is a second description in the same package, so the load enters it too; its 99
    // sorts it after Depot's 12, which keeps Depot at index 0.
    Map->TitleText = Make(Pkg, u"Title", 99);
    Map->UnlockLevel = 4;
    Map->FirstName = FName(u"Spies");
    Map->LoadingScreenValue = 7;
    Map->LoadingScreenTextA = u"Depot";
    Map->LoadingScreenTextB = u"Night";
    ASSERT_EQ(1, SavePackageFile(Pkg, nullptr, OF_Public, u"Stored.u", GWarningOutput));
    // Neither making nor saving a description lists it, so the names found below can only come
    // from the load.
    EXPECT_TRUE(GetSortedObjectRegistry().GetMaps().Num() == 0);
    PurgePackageFromMemory(Pkg);

    ASSERT_NE(UObject::LoadPackageByName(nullptr, u"Stored.u", 0), nullptr);
    ASSERT_EQ(Names(), (std::vector<std::u16string>{u"Depot", u"Title"}));
    const UMapDescription* Loaded = GetSortedObjectRegistry().GetMaps()[0];
    EXPECT_EQ(Loaded->MapId, 12u);
    ASSERT_NE(Loaded->TitleText, nullptr);
    EXPECT_EQ(FString(Loaded->TitleText->GetName()), FString(u"Title"));
    EXPECT_EQ(Loaded->UnlockLevel, 4);
    EXPECT_EQ(Loaded->FirstName, FName(u"Spies"));
    EXPECT_EQ(Loaded->LoadingScreenValue, 7);
    EXPECT_EQ(Loaded->LoadingScreenTextA, FString(u"Depot"));
    EXPECT_EQ(Loaded->LoadingScreenTextB, FString(u"Night"));
}

TEST_F(MapRegistryTest, OnlyTheLastMatchingSearchEntryIsScannedInAnyCase)
{
    WritePackage(u"First", u"One\\First.mcd", {{u"FirstMap", 1}}, 0);
    WritePackage(u"Second", u"Two\\Second.mcd", {{u"SecondMap", 2}}, 0);
    WritePackage(u"Fetched", u"Two\\Fetched.mcddc", {{u"FetchedMap", 3}}, 1);
    GSystem->SystemPaths.AddItem(FString(u"One\\*.MCD"));
    GSystem->CommonPaths.AddItem(FString(u"Two\\*.mcd"));
    // The downloaded pattern is no add-on pattern.
    GSystem->CommonPaths.AddItem(FString(u"Two\\*.mcddc"));

    FSortedObjectRegistry& Registry = GetSortedObjectRegistry();
    LoadAddOnPackages(Registry);
    // Both .mcd patterns have a file behind them, yet FirstMap is absent because the entry for Two
    // comes later. FetchedMap is absent although its .mcddc entry is the last of all.
    EXPECT_EQ(Names(), (std::vector<std::u16string>{u"SecondMap"}));
    EXPECT_TRUE(Registry.PendingFiles.Num() == 0);
    EXPECT_EQ(Registry.LoaderIndex, -1);

    // No matching entry leaves the list as it was.
    GSystem->SystemPaths.Empty();
    GSystem->CommonPaths.Empty();
    // A hand-placed entry tells a list left untouched from one that was emptied and found nothing.
    Registry.PendingFiles.AddItem(FString(u"Kept"));
    ScanAddOnPackages(Registry, false);
    ASSERT_EQ(Registry.PendingFiles.Num(), 1);
    EXPECT_EQ(Registry.PendingFiles[0], FString(u"Kept"));
}

TEST_F(MapRegistryTest, DownloadedPackagesLoadOnePerFrameAndTheLoaderThenGoesIdle)
{
    // The numbers 30, 10 and 20 disagree with the order of the file names, so the final B, C, A
    // order shows sorting by number and not by loading.
    WritePackage(u"DlA", u"Downloads\\DlA.mcddc", {{u"MapA", 30}}, 1);
    WritePackage(u"DlB", u"Downloads\\DlB.mcddc", {{u"MapB", 10}}, 1);
    WritePackage(u"DlC", u"Downloads\\DlC.mcddc", {{u"MapC", 20}}, 1);
    GSystem->MapPaths.AddItem(FString(u"Downloads\\*.mcddc"));

    FSortedObjectRegistry& Registry = GetSortedObjectRegistry();
    // Writing the packages tore their descriptions down, which counted them out.
    const int32_t Before = Registry.DownloadedCount;
    // Idle: a frame does nothing.
    LoadNextDownloadedPackage(Registry);
    EXPECT_TRUE(Names().empty());

    RescanDownloadedPackages(Registry);
    // Index 0 means the loader is started with nothing loaded yet; -1 means idle.
    EXPECT_EQ(Registry.LoaderIndex, 0);
    ASSERT_EQ(Registry.PendingFiles.Num(), 3);
    const size_t Expected[] = {1, 2, 3};
    for (size_t Loaded : Expected)
    {
        LoadNextDownloadedPackage(Registry);
        EXPECT_EQ(Names().size(), Loaded);
        // The index moves on by one with each load, and after the third it equals the list's
        // length of 3. It takes one more call to notice the end and clear the list.
        EXPECT_EQ(Registry.LoaderIndex, int32_t(Loaded));
    }
    // The fourth frame finds nothing more and goes idle.
    LoadNextDownloadedPackage(Registry);
    EXPECT_EQ(Registry.LoaderIndex, -1);
    EXPECT_TRUE(Registry.PendingFiles.Num() == 0);
    EXPECT_EQ(Names(), (std::vector<std::u16string>{u"MapB", u"MapC", u"MapA"}));
    EXPECT_EQ(Registry.DownloadedCount - Before, 3);

    // Nothing found: the loader does not start.
    GSystem->MapPaths.Empty();
    GSystem->MapPaths.AddItem(FString(u"Empty\\*.mcddc"));
    RescanDownloadedPackages(Registry);
    EXPECT_EQ(Registry.LoaderIndex, -1);
}

TEST_F(MapRegistryTest, TheFirstMenuMapOpeningLoadsAddOnsButNotDownloads)
{
    WritePackage(u"AddOn", u"AddOns\\AddOn.mcd", {{u"AddOnMap", 5}}, 0);
    WritePackage(u"Fetched", u"Downloads\\Fetched.mcddc", {{u"FetchedMap", 6}}, 1);
    GSystem->CommonPaths.AddItem(FString(u"AddOns\\*.mcd"));
    // The download pattern stands in CommonPaths here and in MapPaths in the test above; downloads
    // are found through either list.
    GSystem->CommonPaths.AddItem(FString(u"Downloads\\*.mcddc"));

    LoadPackagesForMenuMap();
    EXPECT_EQ(Names(), (std::vector<std::u16string>{u"AddOnMap"}));
    LoadPackagesForMenuMap();
    // The second opening brings in the download at once, with no per-frame call from the test, and
    // AddOnMap is still listed only once.
    EXPECT_EQ(Names(), (std::vector<std::u16string>{u"AddOnMap", u"FetchedMap"}));
}

TEST_F(MapRegistryTest, TheEvolutionManagerReadsAsNoneOnceItIsGone)
{
    FSortedObjectRegistry& Registry = GetSortedObjectRegistry();
    UPackage* Pkg = FindOrMakePackage(nullptr, FName(u"Managers"));
    // The registry takes any object as the manager, so a description serves here.
    UObject* Manager = Make(Pkg, u"Manager", 1);
    Registry.SetEvolutionManager(Manager);
    EXPECT_EQ(Registry.GetEvolutionManager(), Manager);
    Manager->SetFlags(OF_Unreachable);
    PurgeUnreachableObjects();
    // Manager now holds a stale address and must not be dereferenced; the getter has to answer
    // null instead of handing that address back.
    EXPECT_EQ(Registry.GetEvolutionManager(), nullptr);
}

} // namespace
