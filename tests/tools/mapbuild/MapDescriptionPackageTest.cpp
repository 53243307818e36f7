// The description package of the demo maps: the map compiler writes every
// demo map's number, title and description into one package, the game's map
// registry reads it as an add-on package, and the menus' map list shows the
// maps without any of them loaded. A package that is no package, or is cut
// short, is refused with the loader's warning while the good one still lists
// its maps; sources that cannot be listed are refused by the writer.

#include "tools/mapbuild/DepotMapFixture.h"

#include "core/LogOutput.h"
#include "engine/maps/MapRegistry.h"
#include "engine/maps/MapServices.h"
#include "menus/content/items/MenuItem.h"
#include "menus/glue/MenuMapList.h"
#include "object/config/SystemObject.h"
#include "tools/mapbuild/MapDescriptions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;

// Keeps every warning line.
class FWarningLines final : public FFeedbackOutput
{
public:
    void WriteWithPrefix(const char16_t*, const char16_t* Text) override { Lines.emplace_back(Text); }
    void WriteEvent(const char16_t* Text, FName) override { Lines.emplace_back(Text); }
    std::vector<std::u16string> Lines;
};

std::string Narrow(const FString& Text)
{
    std::string Out;
    for (const char16_t* Char = *Text; Char && *Char; ++Char)
        Out.push_back(*Char < 128 ? char(*Char) : '?');
    return Out;
}

class MapDescriptionPackageTest : public DepotFileTest
{
protected:
    void SetUp() override
    {
        DepotFileTest::SetUp();
        ResetSortedObjectRegistry();
        SetMenuMapRegistry(nullptr);
        SavedWarnings = GWarningOutput;
        GWarningOutput = &Warnings;
        SavedCommonPaths = GSystem->CommonPaths;
        GSystem->CommonPaths.Empty();
        GSystem->CommonPaths.AddItem(FString((Folder.string() + "/*.mcd").c_str()));
    }
    void TearDown() override
    {
        for (const char16_t* Name : {u"DemoMaps", u"Broken", u"Short"})
            UnloadPackage(Name);
        ResetSortedObjectRegistry();
        GSystem->CommonPaths = SavedCommonPaths;
        GWarningOutput = SavedWarnings;
        DepotFileTest::TearDown();
    }

    // The demo maps as the build describes them: every source of the tree.
    static std::vector<FDescribedMap> DemoMaps()
    {
        std::vector<FDescribedMap> Maps;
        for (const char* Name : {"Depot_VS", "Entry_VS", "Yard_VS"})
        {
            std::ifstream File(std::string(MG_SOURCE_DIR "/data-src/maps/") + Name + ".txt");
            std::stringstream Text;
            Text << File.rdbuf();
            FDescribedMap Map;
            Map.MapName = Name;
            std::string Error;
            EXPECT_TRUE(ParseMapSource(Text.str(), Map.Source, Error)) << Name << ": " << Error;
            Maps.push_back(std::move(Map));
        }
        return Maps;
    }

    std::string Write(const std::vector<FDescribedMap>& Maps, const char* FileName)
    {
        const std::string File = (Folder / FileName).string();
        std::string Error;
        WriteMapDescriptionPackage(Maps, std::u16string(File.begin(), File.end()), Error);
        return Error;
    }

    static bool IsLoaded(const char16_t* Package)
    {
        return UObject::FindObjectByName(UPackage::StaticClass(), nullptr, FName(), FName(),
                                         FName(Package, FNAME_Find), true) != nullptr;
    }

    bool Warned(const std::string& Words) const
    {
        for (const std::u16string& Line : Warnings.Lines)
            if (Narrow(FString(Line.c_str())).find(Words) != std::string::npos)
                return true;
        return false;
    }

    FWarningLines Warnings;
    FFeedbackOutput* SavedWarnings = nullptr;
    TArray<FString> SavedCommonPaths;
};

TEST_F(MapDescriptionPackageTest, TheDemoMapsAreListedFromTheirPackageWithoutLoadingThem)
{
    ASSERT_EQ(Write(DemoMaps(), "DemoMaps.mcd"), "");
    UnloadPackage(u"DemoMaps");
    ASSERT_EQ(GetSortedObjectRegistry().NumMaps(), 0);
    Warnings.Lines.clear(); // the writer's own lines

    LoadAddOnPackagesAtStart(GetSortedObjectRegistry());
    const TArray<UMapDescription*>& Maps = GetSortedObjectRegistry().GetMaps();
    struct FExpected
    {
        uint32_t Id;
        const char* MapName;
        const char* Title;
        const char* Description;
    };
    const FExpected Expected[] = {
        {3, "Depot_VS", "Depot", "A loading hall, a store room and a yard office under the rain."},
        {4, "Yard_VS", "Yard", "A gatehouse opening onto a walled yard, with a shed standing apart."},
        {5, "Entry_VS", "Entry", "One small lobby: where the program starts before it travels on."},
    };
    ASSERT_EQ(Maps.Num(), 3);
    for (int32_t I = 0; I < Maps.Num(); ++I)
    {
        const FExpected& Want = Expected[I];
        SCOPED_TRACE(Want.MapName);
        EXPECT_EQ(Maps[I]->MapId, Want.Id);
        EXPECT_EQ(Narrow(Maps[I]->MapName), Want.MapName);
        EXPECT_EQ(Maps[I]->UnlockLevel, 0);
        EXPECT_EQ(Maps[I]->IsDownloaded, 0);
        EXPECT_EQ(Narrow(Maps[I]->LoadingScreenTextA), Want.Description);
        const auto* Title = Cast<ULevelSummary>(Maps[I]->TitleText);
        ASSERT_NE(Title, nullptr);
        EXPECT_EQ(Narrow(Title->Title), Want.Title);
        // Read at start-up, they stay through the purge of a travel.
        EXPECT_TRUE(Maps[I]->HasAnyFlags(OF_Rooted));
        EXPECT_TRUE(Title->HasAnyFlags(OF_Rooted));
    }

    // The menus list them by number with their titles, and host them by
    // their base names; no map's own package was read for it.
    FMenuMapRegistry* Menu = GetMenuMapRegistry();
    ASSERT_EQ(GetMenuMapCount(Menu), 3);
    for (int32_t I = 0; I < 3; ++I)
    {
        const FMenuMapDescription* Map = GetMenuMap(I, Menu);
        ASSERT_NE(Map, nullptr);
        EXPECT_EQ(Map->Key, int32_t(Expected[I].Id));
        EXPECT_EQ(Narrow(MenuTextOf(Map->DisplayName)), Expected[I].Title);
    }
    EXPECT_EQ(Narrow(GetMapNameByKey(Menu, 4)), "Yard");
    EXPECT_EQ(FindMapEntry(Menu, u"entry_vs"), GetMenuMap(2, Menu));
    for (const char16_t* Package : {u"Depot_VS", u"Yard_VS", u"Entry_VS"})
        EXPECT_FALSE(IsLoaded(Package)) << Narrow(FString(Package));
    EXPECT_TRUE(Warnings.Lines.empty()) << Narrow(FString(Warnings.Lines[0].c_str()));

    // Read again (the menu map opens more than once), it lists each map once.
    LoadAddOnPackages(GetSortedObjectRegistry());
    EXPECT_EQ(GetSortedObjectRegistry().NumMaps(), 3);
    // Rooted for the process: the test lets them go itself.
    for (UMapDescription* Map : GetSortedObjectRegistry().GetMaps())
        if (UObject* Package = UObject::FindOutermost(Map))
            for (FAllObjectsIterator It; It; ++It)
                if (UObject::IsInside(*It, Package))
                    It->ClearFlags(OF_Rooted);
}

TEST_F(MapDescriptionPackageTest, ACorruptPackageIsRefusedAndTheOthersStillList)
{
    ASSERT_EQ(Write(DemoMaps(), "DemoMaps.mcd"), "");
    UnloadPackage(u"DemoMaps");
    // One file that is no package, one that is a package cut short.
    std::ofstream(Folder / "Broken.mcd", std::ios::binary) << "these are not the maps you are looking for";
    {
        std::ifstream Whole(Folder / "DemoMaps.mcd", std::ios::binary);
        std::string Bytes((std::istreambuf_iterator<char>(Whole)), std::istreambuf_iterator<char>());
        ASSERT_GT(Bytes.size(), 200u);
        std::ofstream(Folder / "Short.mcd", std::ios::binary) << Bytes.substr(0, Bytes.size() / 2);
    }

    Warnings.Lines.clear(); // the writer's own lines
    LoadAddOnPackages(GetSortedObjectRegistry());
    EXPECT_TRUE(Warned("Broken.mcd' contains unrecognizable data")) << Warnings.Lines.size();
    EXPECT_TRUE(Warned("Failed loading package")) << Warnings.Lines.size();
    EXPECT_TRUE(Warned("Short.mcd")) << Warnings.Lines.size();
    // The good package's three maps, each once.
    ASSERT_EQ(GetSortedObjectRegistry().NumMaps(), 3);
    for (const UMapDescription* Map : GetSortedObjectRegistry().GetMaps())
        EXPECT_EQ(FName(UObject::FindOutermost(const_cast<UMapDescription*>(Map))->GetName()), FName(u"DemoMaps"));
}

TEST_F(MapDescriptionPackageTest, TheWriterRefusesMapsItCannotList)
{
    const auto With = [](const std::function<void(std::vector<FDescribedMap>&)>& Change)
    {
        std::vector<FDescribedMap> Maps = DemoMaps();
        Change(Maps);
        return Maps;
    };
    const struct
    {
        std::vector<FDescribedMap> Maps;
        const char* Why;
    } Cases[] = {
        {{}, "no map to describe"},
        {With([](auto& Maps) { Maps[1].Source.MapId = -1; }), "Entry_VS: no mapid line"},
        {With([](auto& Maps) { Maps[2].Source.Title.clear(); }), "Yard_VS: no title line"},
        {With([](auto& Maps) { Maps[0].Source.Description.clear(); }), "Depot_VS: no description line"},
        {With([](auto& Maps) { Maps[2].Source.MapId = 3; }), "Yard_VS: map number 3 is taken"},
        {With([](auto& Maps) { Maps[2].MapName = "Depot_VS"; }), "Depot_VS: listed twice"},
    };
    for (const auto& Case : Cases)
    {
        const std::string Error = Write(Case.Maps, "Refused.mcd");
        EXPECT_NE(Error.find(Case.Why), std::string::npos) << Case.Why << " / " << Error;
        EXPECT_FALSE(fs::exists(Folder / "Refused.mcd")) << Case.Why;
    }

    // The description statement: a text of 1 .. 255 characters.
    for (const std::string& Line : {std::string("description\n"), "description " + std::string(256, 'x') + "\n"})
    {
        FMapSource Source;
        std::string Error;
        EXPECT_FALSE(ParseMapSource("room A 0 0 0 64 64 64\n" + Line, Source, Error)) << Line.size();
        EXPECT_NE(Error.find("description needs a text"), std::string::npos) << Error;
    }
    FMapSource Source;
    std::string Error;
    ASSERT_TRUE(ParseMapSource("room A 0 0 0 64 64 64\ndescription  Two  words \n", Source, Error)) << Error;
    EXPECT_EQ(Source.Description, "Two  words");
}

} // namespace
