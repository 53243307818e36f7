// The depot's written package: its map description joins the game's map
// registry when the package loads, a broken mapid line is refused, and its
// rain volume comes back with its settings and lays sheets around a camera.

#include "tools/mapbuild/DepotMapFixture.h"

#include "engine/level/Level.h"
#include "engine/maps/MapRegistry.h"
#include "engine/render/RainVolume.h"
#include "object/objects/Class.h"

#include <gtest/gtest.h>

namespace
{
TEST_F(DepotFileTest, TheDepotsDescriptionIsRegisteredWhenItsPackageLoads)
{
    ULevel* Level = WriteAndLoad();
    ASSERT_NE(Level, nullptr);
    const UMapDescription* Depot = nullptr;
    for (const UMapDescription* Map : GetSortedObjectRegistry().GetMaps())
        if (Map->MapName == FString(u"Depot_VS"))
            Depot = Map;
    ASSERT_NE(Depot, nullptr);
    EXPECT_EQ(Level->LevelObjects[LevelObjectSlot_MapDescription], Depot);
    EXPECT_EQ(Depot->MapId, 3u);
    EXPECT_EQ(Depot->UnlockLevel, 0);
    EXPECT_EQ(Depot->IsDownloaded, 0);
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
    // The demo has no rain material: with one, sheets are laid.
    EXPECT_FALSE(Rain->BuildSheets(FVector(-960, 704, 100), FVector(1, 0, 0)));
    Rain->RainTexture = Rain;
    ASSERT_TRUE(Rain->BuildSheets(FVector(-960, 704, 100), FVector(1, 0, 0)));
    EXPECT_EQ(Rain->RainPrimitive->RainVertices.Num() % 6, 0);
    Rain->RainTexture = nullptr;
}
} // namespace
