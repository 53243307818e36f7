// The depot's written package: it carries no map description (the
// description package does), a broken mapid line is refused, and its
// rain volume comes back with its settings and its translucent surface and
// lays sheets around a camera; the surface statement's faults.

#include "tools/mapbuild/DepotMapFixture.h"

#include "engine/level/Level.h"
#include "engine/maps/MapRegistry.h"
#include "engine/render/RainVolume.h"
#include "object/objects/Class.h"
#include "render_base/materials/ModernMaterial.h"

#include <gtest/gtest.h>

namespace
{
TEST_F(DepotFileTest, TheDepotsPackageDescribesNoMap)
{
    // The map's description lives in the description package alone: a
    // loaded map adds no second row to the game's list of maps.
    ResetSortedObjectRegistry();
    ASSERT_NE(WriteAndLoad(), nullptr);
    EXPECT_EQ(GetSortedObjectRegistry().NumMaps(), 0);
}

TEST_F(DepotFileTest, AMapIdLineMustHoldANumberAndAnUnlockLevel)
{
    for (const char* Line : {"mapid\n", "mapid -1\n", "mapid 4294967296\n", "mapid 2 unlock=x\n",
                             "mapid 2 unlock=1001\n", "mapid 2 level=4\n"})
    {
        std::string Error;
        FMapSource Source;
        EXPECT_FALSE(ParseMapSource(std::string("room A 0 0 0 64 64 64\n") + Line, Source, Error)) << Line;
        EXPECT_NE(Error.find("mapid"), std::string::npos) << Error;
    }
    std::string Error;
    FMapSource Source;
    ASSERT_TRUE(ParseMapSource("room A 0 0 0 64 64 64\nmapid 7 unlock=12\n", Source, Error)) << Error;
    EXPECT_EQ(Source.MapId, 7);
    EXPECT_EQ(Source.UnlockLevel, 12);
}

TEST_F(DepotFileTest, TheDepotsRainVolumeLaysSheetsAroundACamera)
{
    ULevel* Level = WriteAndLoad();
    ASSERT_NE(Level, nullptr);
    ASSERT_EQ(Level->RainVolumes.Num(), 1);
    auto* Rain = Cast<AERainVolume>(Level->RainVolumes[0]);
    ASSERT_NE(Rain, nullptr);
    EXPECT_EQ(Rain->RainExtent, FVector(60, 40, 256));
    EXPECT_FLOAT_EQ(Rain->SheetSpacing, 40.0f);
    ASSERT_NE(Rain->GetPrimitive(), nullptr);
    EXPECT_TRUE(Level->IsPointInRainVolume(FVector(-960, 704, 100)));
    EXPECT_FALSE(Level->IsPointInRainVolume(FVector(-960, 704, -5)));
    // Its sheets' surface is the map package's translucent material.
    auto* Sheets = Cast<UTranspBasicModernMaterial>(Rain->RainTexture);
    ASSERT_NE(Sheets, nullptr);
    EXPECT_EQ(Sheets->GetFName(), FName(u"RainSheets", FNAME_Find));
    EXPECT_EQ(Sheets->GetOuter(), Level->GetOuter());
    EXPECT_FLOAT_EQ(Sheets->Opacity, 0.35f);
    EXPECT_EQ(Sheets->DiffuseColor, FColor(190, 200, 215, 255));
    EXPECT_TRUE(Sheets->IsTranslucent());
    ASSERT_TRUE(Rain->BuildSheets(FVector(-960, 704, 100), FVector(1, 0, 0)));
    EXPECT_GT(Rain->RainPrimitive->RainVertices.Num(), 0);
    EXPECT_EQ(Rain->RainPrimitive->RainVertices.Num() % 6, 0);
}

// The surface statement: a named material of the package, translucent with
// an opacity; its faults are refused with the statement's name.
TEST_F(DepotFileTest, SurfaceStatementsNameAMaterialOnceWithAColour)
{
    const std::string Room = "room A 0 0 0 64 64 64\n";
    for (const char* Line : {"surface\n", "surface Sheets\n", "surface Sheets color=1,2\n",
                             "surface Sheets color=1,2,300\n", "surface Sheets color=1,2,3 opacity=1.5\n",
                             "surface Sheets color=1,2,3 opacity=-0.1\n", "surface Sheets color=1,2,3 shine=2\n",
                             "surface Bad.Name color=1,2,3\n", "surface Sheets color=1,2,3\nsurface Sheets color=4,5,6\n"})
    {
        std::string Error;
        FMapSource Source;
        EXPECT_FALSE(ParseMapSource(Room + Line, Source, Error)) << Line;
        EXPECT_NE(Error.find("surface"), std::string::npos) << Error;
    }
    // A room's material takes no opacity.
    std::string Error;
    FMapSource Source;
    EXPECT_FALSE(ParseMapSource(Room + "material A color=1,2,3 opacity=0.5\n", Source, Error));
    Source = FMapSource();
    ASSERT_TRUE(ParseMapSource(Room + "surface Glass color=1,2,3 opacity=0.25 specular=0.5\nsurface Matte color=4,5,6\n",
                               Source, Error))
        << Error;
    ASSERT_EQ(Source.Surfaces.size(), 2u);
    EXPECT_EQ(Source.Surfaces[0].Name, "Glass");
    EXPECT_FLOAT_EQ(Source.Surfaces[0].Opacity, 0.25f);
    EXPECT_FLOAT_EQ(Source.Surfaces[0].SpecularIntensity, 0.5f);
    EXPECT_LT(Source.Surfaces[1].Opacity, 0.0f) << "opaque without an opacity";
    EXPECT_EQ(Source.Surfaces[1].Color, (std::array<int, 3>{4, 5, 6}));

    // A surface may not take the name of a room's walls or an actor.
    for (const char* Line : {"material A color=1,2,3\nsurface AWalls color=1,2,3\n",
                             "actor Engine.Light lamp 8 8 8\nsurface lamp color=1,2,3\n"})
    {
        FMapSource Taken;
        ASSERT_TRUE(ParseMapSource(Room + Line, Taken, Error)) << Error;
        Error.clear();
        const std::string File = (Folder / "Taken.mgx").string();
        EXPECT_FALSE(WriteMapPackage(Taken, std::u16string(File.begin(), File.end()), Error)) << Line;
        EXPECT_NE(Error.find("takes the name"), std::string::npos) << Error;
    }
}
} // namespace
