// Live zone info objects: their stored form and the list they enter on load.

#include "../LevelTestSupport.h"

#include "core/LogOutput.h"
#include "engine/maps/LiveZoneInfo.h"
#include "object/MemoryFileService.h"
#include "object/objects/Class.h"
#include "object/objects/GarbageCollection.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "object/packages/Linker.h"
#include "object/packages/ObjectLoad.h"
#include "object/packages/PackageSave.h"

#include <gtest/gtest.h>

namespace
{

// The fixture registers the zone class, swaps in a file service that keeps packages in memory, and
// empties the list at both ends, since the list is shared by the whole program and would carry
// entries from one test to another.
class LiveZoneInfoTest : public LevelTest
{
protected:
    void SetUp() override
    {
        LevelTest::SetUp();
        RegisterNativeClass<ULiveZoneInfo>(FName(u"LevelTests"), 0, UObject::StaticClass());
        ProcessPendingRegistrations();
        ResetLiveZoneInfoList();
        SavedFiles = GFileService;
        GFileService = &Files;
    }
    void TearDown() override
    {
        ResetLiveZoneInfoList();
        GFileService = SavedFiles;
        LevelTest::TearDown();
    }

    ULiveZoneInfo* Make(UPackage* Pkg, const char16_t* Name, uint32_t DefaultFlag, uint32_t Value)
    {
        // Public, because the test saves the package by that flag. Name slots 0 and 7 are filled
        // so that the loaded copy can be checked at both places.
        auto* Info = Cast<ULiveZoneInfo>(UObject::MakeObject(ULiveZoneInfo::StaticClass(), Pkg, FName(Name), OF_Public));
        Info->DefaultFlag = DefaultFlag;
        Info->Value = Value;
        Info->Names[0] = FName(u"Depot");
        Info->Names[7] = FName(u"Yard");
        return Info;
    }

    FMemoryFileService Files;
    FFileService* SavedFiles = nullptr;
};

TEST_F(LiveZoneInfoTest, LoadedObjectsEnterTheListAndSurviveACollection)
{
    UPackage* Pkg = FindOrMakePackage(nullptr, FName(u"LiveZones"));
    Make(Pkg, u"ZoneA", 0, 7);
    Make(Pkg, u"ZoneB", 0, 9);
    Make(Pkg, u"ZoneDefault", 1, 3);
    ASSERT_EQ(1, SavePackageFile(Pkg, nullptr, OF_Public, u"LiveZones.u", GWarningOutput));
    // Saving leaves the list alone.
    EXPECT_EQ(GetLiveZoneInfoList().Entries.Num(), 0);
    EXPECT_EQ(GetLiveZoneInfoList().Default, nullptr);
    // The saved objects must leave memory first, so that the load below builds them from the file.
    PurgePackageFromMemory(Pkg);

    ASSERT_NE(UObject::LoadPackageByName(nullptr, u"LiveZones.u", 0), nullptr);
    LiveZoneInfoList& List = GetLiveZoneInfoList();
    // Three objects were saved, but the one with DefaultFlag 1 becomes the default and is not
    // among the entries.
    ASSERT_EQ(List.Entries.Num(), 2);
    ASSERT_NE(List.Default, nullptr);
    EXPECT_EQ(List.Default->GetFName(), FName(u"ZoneDefault"));
    EXPECT_EQ(List.Default->Value, 3u);
    EXPECT_EQ(List.Entries[0]->Names[0], FName(u"Depot"));
    EXPECT_EQ(List.Entries[0]->Names[7], FName(u"Yard"));
    // The order of the entries is left open: the values are 7 and 9 either way, so they must
    // differ.
    EXPECT_NE(List.Entries[0]->Value, List.Entries[1]->Value);

    // Entered once however often it is added.
    LiveZoneInfoList::Add(List, List.Entries[0]);
    EXPECT_EQ(List.Entries.Num(), 2);

    // A collection that nothing else keeps them through leaves them listed and alive.
    ULiveZoneInfo* First = List.Entries[0];
    // The object's table index is kept, so that after the collection the same slot can be checked
    // for the same object.
    const int32_t Index = First->GetIndex();
    CollectGarbageOnRequest();
    ASSERT_EQ(List.Entries.Num(), 2);
    EXPECT_EQ(GetObjectAt(Index), First);
    EXPECT_EQ(List.Entries[0]->Names[0], FName(u"Depot"));
}

} // namespace
