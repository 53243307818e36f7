// The navigation mesh the map compiler makes of the rooms' floors: the
// written depot holds it, every room's floor is located on it in its own
// region, the rooms are reached from each other only through the doorways,
// the patrol points are its route points, the contested and window spots
// and costly ground are where the source puts them, and the two mercenaries
// stand in the level; faulty point statements are refused.

#include "DepotMapFixture.h"

#include "ai/controller/AIController.h"
#include "ai/nav/NavCostMap.h"
#include "ai/nav/NavHierarchicalSearch.h"
#include "ai/nav/NavMesh.h"
#include "ai/nav/NavMeshQueries.h"
#include "ai/nav/NavTriangleSearch.h"
#include "engine/actor/Actor.h"
#include "object/objects/Class.h"
#include "tools/mapbuild/MapNavMesh.h"

#include <array>
#include <set>

namespace
{
// Points inside each room of the depot (hall, store, office): the middle and
// near each corner.
std::vector<FVector> PointsOf(const FMapRoom& Room)
{
    const float X0 = Room.Min[0] + 10, X1 = Room.Max[0] - 10, Y0 = Room.Min[1] + 10, Y1 = Room.Max[1] - 10;
    const float Z = Room.Min[2] + 40;
    return {FVector((X0 + X1) * 0.5f, (Y0 + Y1) * 0.5f, Z), FVector(X0, Y0, Z), FVector(X1, Y0, Z), FVector(X0, Y1, Z),
            FVector(X1, Y1, Z)};
}

int32_t RoomCentreTriangle(const UNavMesh& Mesh, const FMapRoom& Room)
{
    return FindTriangle(Mesh, PointsOf(Room)[0], -1);
}

// The regions a triangle path from one room's middle to another's crosses, in order.
std::vector<int32_t> RegionsBetween(UNavMesh& Mesh, const FMapRoom& From, const FMapRoom& To, float& Length)
{
    FNavCostMap Map;
    TArray<int32_t> Path;
    Length = FindTrianglePath(Mesh, Map, 0, RoomCentreTriangle(Mesh, From), RoomCentreTriangle(Mesh, To), &Path,
                              nullptr, -1, 0.0f);
    std::vector<int32_t> Regions;
    for (int32_t Triangle : Path)
        if (Regions.empty() || Regions.back() != Mesh.Triangles[Triangle].Region)
            Regions.push_back(Mesh.Triangles[Triangle].Region);
    return Regions;
}

UNavMesh* MakeMesh()
{
    return static_cast<UNavMesh*>(
        UObject::CreateAndConstruct(UNavMesh::StaticClass(), GetTransientPackage(), FName(), 0));
}
} // namespace

TEST_F(DepotFileTest, TheWrittenDepotHoldsANavigationMeshOverEveryRoomsFloor)
{
    ULevel* Level = WriteAndLoad();
    ASSERT_NE(Level, nullptr);
    // The level keeps it, and it is the one the AI takes for the level.
    auto* Mesh = Cast<UNavMesh>(Level->LevelObjects[LevelObjectSlot_NavMesh]);
    ASSERT_NE(Mesh, nullptr);
    EXPECT_EQ(GetLevelNavMesh(Level), Mesh);
    KeepOnlyLevelAIData(nullptr);
    ASSERT_GT(Mesh->NumTriangles(), 0);
    const FMapSource Source = Depot(true);
    // Every room's floor is located, in the room's own region, on the floor.
    for (size_t Room = 0; Room < Source.Rooms.size(); ++Room)
        for (const FVector& At : PointsOf(Source.Rooms[Room]))
        {
            const int32_t Triangle = FindTriangle(*Mesh, At, -1);
            ASSERT_GE(Triangle, 0) << Source.Rooms[Room].Name << " " << At.X << "," << At.Y;
            EXPECT_EQ(Mesh->Triangles[Triangle].Region, uint8_t(Room)) << Source.Rooms[Room].Name;
            EXPECT_FLOAT_EQ(Mesh->Triangles[Triangle].Center.Z, Source.Rooms[Room].Min[2]);
        }
    // Outside every room (beside the store, beside the office) there is no floor.
    for (const FVector& Outside : {FVector(400, 600, 40), FVector(-200, 800, 40), FVector(1000, 0, 40)})
        EXPECT_LT(FindTriangle(*Mesh, Outside, -1), 0) << Outside.X << "," << Outside.Y;

    // The patrol points, in order, with their tags.
    ASSERT_EQ(Mesh->RoutePoints.Num(), 3);
    EXPECT_EQ(Mesh->RoutePoints[0].Location, FVector(500, 100, 0));
    EXPECT_EQ(Mesh->RoutePoints[0].Tag, FName(u"Store"));
    EXPECT_EQ(Mesh->RoutePoints[2].Tag, FName(u"Office"));
    // The due spots, each on its room's floor, with weight, radius and period.
    ASSERT_EQ(Mesh->Spots18.Num(), 3);
    EXPECT_EQ(Mesh->Spots18[1].Location, FVector(-900, 350, 0));
    EXPECT_FLOAT_EQ(Mesh->Spots18[1].DueWeight(), 0.6f);
    EXPECT_FLOAT_EQ(Mesh->Spots18[1].DueRadius(), 150.0f);
    EXPECT_FLOAT_EQ(Mesh->Spots18[1].DuePeriod(), 60.0f);
    EXPECT_TRUE(std::u16string(*Mesh->Spots18[1].Label) == u"due 2");
    EXPECT_TRUE(std::u16string(*Mesh->RoutePoints[2].Label) == u"patrol 3");
    for (const FNavSpot& Spot : Mesh->Spots18)
        EXPECT_GE(FindTriangle(*Mesh, Spot.Location + FVector(0, 0, 40), -1), 0);
    // The frag spots, each naming its room's region: the hall's and the office's.
    ASSERT_EQ(Mesh->Zones.Num(), 2);
    EXPECT_EQ(Mesh->Zones[0].Location, FVector(-120, 100, 0));
    EXPECT_EQ(Mesh->Zones[0].Data[0], 0);
    EXPECT_EQ(Mesh->Zones[1].Data[0], 2);
    EXPECT_TRUE(std::u16string(*Mesh->Zones[1].Label) == u"frag 2");
    // Their regions' values are the speeds a throw from there leaves with.
    EXPECT_EQ(Mesh->RegionGroups[0][0].Value, 900);
    EXPECT_EQ(Mesh->RegionGroups[2][0].Value, 700);
    // The contested spots (list D: weight in hundredths, period and the
    // alternative period) and the office's window spot (list C: weight, hold
    // time, period), where the knowledge reads them.
    ASSERT_EQ(Mesh->Spots19.Num(), 2);
    EXPECT_EQ(Mesh->Spots19[1].Location, FVector(-760, 430, 0));
    EXPECT_EQ(Mesh->Spots19[1].Param1, 70);
    EXPECT_EQ(Mesh->Spots19[1].Param4, 25);
    EXPECT_EQ(Mesh->Spots19[1].Param2, 35);
    EXPECT_TRUE(std::u16string(*Mesh->Spots19[0].Label) == u"contested 1");
    ASSERT_EQ(Mesh->Spots20.Num(), 1);
    EXPECT_FLOAT_EQ(Mesh->Spots20[0].DueWeight(), 0.8f);
    EXPECT_EQ(Mesh->Spots20[0].Param2, 8);
    EXPECT_FLOAT_EQ(Mesh->Spots20[0].Param3, 30.0f);
    for (const FVector& At : {Mesh->Spots19[0].Location, Mesh->Spots19[1].Location, Mesh->Spots20[0].Location})
        EXPECT_GE(FindTriangle(*Mesh, At + FVector(0, 0, 40), -1), 0);
    // The costly corner by the spies' stock has cost level 1 and the floor
    // around it none; from inside it the nearest free floor lies outside it.
    FNavCostMap Costs;
    BuildCostMap(*Mesh, Costs, 0, false);
    const int32_t Corner = FindTriangle(*Mesh, FVector(-950, -450, 40), -1);
    ASSERT_GE(Corner, 0);
    EXPECT_EQ(NavCostLevel(Costs.Levels, Corner), 1);
    for (const FVector& Free : {FVector(-800, -300, 40), FVector(-500, 0, 40), FVector(500, 0, 40)})
        EXPECT_EQ(NavCostLevel(Costs.Levels, FindTriangle(*Mesh, Free, -1)), 0) << Free.X << "," << Free.Y;
    const int32_t Safe = FindNearestFreeTriangle(*Mesh, Costs, Corner);
    ASSERT_GE(Safe, 0);
    EXPECT_EQ(NavCostLevel(Costs.Levels, Safe), 0);
    const FVector SafeAt = Mesh->Triangles[Safe].Center;
    EXPECT_FALSE(SafeAt.X < -832 && SafeAt.Y < -384) << SafeAt.X << "," << SafeAt.Y;

    // The two mercenaries stand in the level.
    std::set<std::string> Mercs;
    for (AActor* Actor : Level->Actors[0].Actors)
        if (Actor && std::u16string(Actor->GetClass()->GetName()) == u"NPCPawnMerc")
        {
            const std::u16string Name = Actor->GetName();
            Mercs.insert(std::string(Name.begin(), Name.end()));
        }
    EXPECT_EQ(Mercs, (std::set<std::string>{"merc_door", "merc_hall"}));

    // From the office to the store the way leads through the hall, and the
    // macro graph finds it too.
    float Length = 0.0f;
    EXPECT_EQ(RegionsBetween(*Mesh, Source.Rooms[2], Source.Rooms[1], Length), (std::vector<int32_t>{2, 0, 1}));
    EXPECT_GT(Length, 0.0f);
    FNavCostMap Map;
    TArray<int32_t> MacroPath;
    float MacroLength = -1.0f;
    int32_t MacroExposure = 0;
    EXPECT_TRUE(FindPath(*Mesh, RoomCentreTriangle(*Mesh, Source.Rooms[2]), RoomCentreTriangle(*Mesh, Source.Rooms[1]),
                         &MacroPath, nullptr, Map, &MacroLength, &MacroExposure, 0));
    EXPECT_GT(MacroPath.Num(), 0);
    EXPECT_GT(MacroLength, 0.0f);
}

// The store and the office touch no other room than the hall; without the
// hall's doorway to the store the store's floor is cut off, although the
// two rooms' floors still lie side by side.
TEST_F(DepotMapTest, RoomsMeetOnlyThroughTheirDoorways)
{
    for (const bool Door : {true, false})
    {
        const FMapSource Source = Depot(Door);
        UNavMesh* Mesh = MakeMesh();
        std::string Error;
        ASSERT_TRUE(BuildMapNavMesh(Source, *Mesh, Error)) << Error;
        float Length = 0.0f;
        const std::vector<int32_t> Regions = RegionsBetween(*Mesh, Source.Rooms[0], Source.Rooms[1], Length);
        if (Door)
        {
            EXPECT_EQ(Regions, (std::vector<int32_t>{0, 1}));
            // About the straight way between the two middles (896 units) or more.
            EXPECT_GE(Length, 850.0f);
        }
        else
            EXPECT_LT(Length, 0.0f);
        // Triangles of two rooms are neighbours only across a doorway.
        for (const FNavTriangle& Triangle : Mesh->Triangles)
            for (int32_t Neighbour : Triangle.Neighbour)
                if (Neighbour >= 0 && Mesh->Triangles[Neighbour].Region != Triangle.Region)
                {
                    const std::set<int32_t> Pair = {Triangle.Region, Mesh->Triangles[Neighbour].Region};
                    EXPECT_TRUE(Pair == std::set<int32_t>({0, 2}) || (Door && Pair == std::set<int32_t>({0, 1})));
                }
    }
}

TEST_F(DepotMapTest, FaultyPointStatementsAreRefused)
{
    const struct
    {
        const char* Text;
        const char* Why;
    } Cases[] = {
        {"room A 0 0 0 256 256 128\npatrol 10 20\n", "line 2: patrol needs a point x y z"},
        {"room A 0 0 0 256 256 128\npatrol 10 20 0 colour=red\n", "line 2: unknown patrol option 'colour=red'"},
        {"room A 0 0 0 256 256 128\npatrol 10 20 nan\n", "line 2: patrol needs a point x y z"},
        {"room A 0 0 0 256 256 128\ndue 10 20\n", "line 2: due needs a point x y z"},
        {"room A 0 0 0 256 256 128\ndue 10 20 0 colour=red\n", "line 2: unknown due option 'colour=red'"},
        {"room A 0 0 0 256 256 128\ndue 10 20 0 weight=1.5\n", "line 2: due option 'weight=1.5' needs a number in [0, 1]"},
        {"room A 0 0 0 256 256 128\ndue 10 20 0 period=-3\n", "line 2: due option 'period=-3' needs a number >= 0"},
        {"room A 0 0 0 256 256 128\ndue 10 20 0 radius=\n", "line 2: due option 'radius=' needs a number >= 0"},
        {"room A 0 0 0 256 256 128\ndue 10 20 0 period=inf\n", "line 2: due option 'period=inf' needs a number >= 0"},
        {"room A 0 0 0 256 256 128\nfrag 10 20\n", "line 2: frag needs a point x y z"},
        {"room A 0 0 0 256 256 128\nfrag 10 20 0 region=1\n", "line 2: unknown frag option 'region=1'"},
        {"room A 0 0 0 256 256 128\nfrag 10 20 0 speed=-5\n",
         "line 2: frag option 'speed=-5' needs a whole number in [0, 100000]"},
        {"room A 0 0 0 256 256 128\nfrag 10 20 0 speed=9.5\n",
         "line 2: frag option 'speed=9.5' needs a whole number in [0, 100000]"},
        {"room A 0 0 0 256 256 128\ncontested 10 20 0 period=2.5\n",
         "line 2: contested option 'period=2.5' needs a whole number in [0, 100000]"},
        {"room A 0 0 0 256 256 128\ncontested 10 20 0 weight=-0.1\n",
         "line 2: contested option 'weight=-0.1' needs a number in [0, 1]"},
        {"room A 0 0 0 256 256 128\ncontested 10 20 0 radius=5\n", "line 2: unknown contested option 'radius=5'"},
        {"room A 0 0 0 256 256 128\nwindow 10 20\n", "line 2: window needs a point x y z"},
        {"room A 0 0 0 256 256 128\nwindow 10 20 0 hold=nan\n",
         "line 2: window option 'hold=nan' needs a whole number in [0, 100000]"},
        {"room A 0 0 0 256 256 128\nwindow 10 20 0 period=-1\n",
         "line 2: window option 'period=-1' needs a number >= 0"},
        {"room A 0 0 0 256 256 128\ncostly 0 0 100\n", "line 2: costly needs a rectangle x0 y0 x1 y1"},
        {"room A 0 0 0 256 256 128\ncostly 0 0 100 100 level=3\n", "line 2: costly takes no option 'level=3'"},
        {"room A 0 0 0 256 256 128\ncostly 100 0 0 100\n",
         "line 2: costly needs its first corner below and left of its second"},
    };
    for (const auto& Case : Cases)
    {
        FMapSource Source;
        std::string Error;
        EXPECT_FALSE(ParseMapSource(Case.Text, Source, Error)) << Case.Text;
        EXPECT_EQ(Error, Case.Why);
    }
    // Points over no floor, and frag spots of one room that disagree on
    // their speed, are refused when the mesh is made.
    const struct
    {
        const char* Text;
        const char* Error;
    } Refused[] = {
        {"patrol 100 100 0 tag=In\npatrol 300 100 0\n", "patrol point 2 lies over no room's floor"},
        {"due 100 100 0\ndue 300 100 0 period=5\n", "due spot 2 lies over no room's floor"},
        {"frag 100 100 0\nfrag 300 100 0\n", "frag spot 2 lies over no room's floor"},
        {"contested 100 100 0\nwindow 100 100 0\ncontested 300 100 0\n", "contested spot 2 lies over no room's floor"},
        {"window 300 100 0\n", "window spot 1 lies over no room's floor"},
        {"frag 50 50 0 speed=800\nfrag 100 100 0 speed=600\n",
         "frag spot 2 throws at another speed than frag spot 1 of its room"},
    };
    for (const auto& Case : Refused)
    {
        FMapSource Source;
        std::string Error;
        ASSERT_TRUE(ParseMapSource(std::string("room A 0 0 0 256 256 128\n") + Case.Text, Source, Error)) << Error;
        EXPECT_FALSE(BuildMapNavMesh(Source, *MakeMesh(), Error)) << Case.Text;
        EXPECT_EQ(Error, Case.Error);
    }
    // Spots without options take the defaults.
    FMapSource Source;
    std::string Error;
    ASSERT_TRUE(ParseMapSource("room A 0 0 0 256 256 128\ndue 100 100 0\ndue 200 100 0 period=5\n"
                               "contested 100 100 0\nwindow 100 100 0\n",
                               Source, Error));
    ASSERT_EQ(Source.DueSpots.size(), 2u);
    EXPECT_FLOAT_EQ(Source.DueSpots[0].Period, 30.0f);
    EXPECT_FLOAT_EQ(Source.DueSpots[0].Weight, 1.0f);
    EXPECT_FLOAT_EQ(Source.DueSpots[1].Period, 5.0f);
    ASSERT_EQ(Source.WindowSpots.size(), 1u);
    EXPECT_FLOAT_EQ(Source.WindowSpots[0].Hold, 10.0f);
    ASSERT_EQ(Source.ContestedSpots.size(), 1u);
    EXPECT_FLOAT_EQ(Source.ContestedSpots[0].AltPeriod, 30.0f);
    EXPECT_TRUE(BuildMapNavMesh(Source, *MakeMesh(), Error)) << Error;
}
