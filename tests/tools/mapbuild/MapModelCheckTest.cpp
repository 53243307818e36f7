// The model the map compiler builds answers the level's line and point
// checks as its rooms say: space inside a room is empty, space outside every
// room solid; a line inside a room or through a doorway is clear, a line
// through a wall stops at the wall with the wall's normal turned towards the
// line's start; the fast visibility check agrees.

#include "RandomGridRooms.h"
#include "DepotMapFixture.h"
#include "engine/collision/CheckHit.h"
#include "engine/model/Model.h"
#include "object/objects/Package.h"
#include "tools/mapbuild/MapSource.h"
#include "tools/mapbuild/MapWrite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

namespace
{
class MapModelCheckTest : public DepotMapTest
{
protected:
    static UModel* Build(const FMapSource& Source) { return BuildModel(Source); }
    static FMapSource Parse(const std::string& Text) { return ParseSource(Text); }

    // Whether the point lies inside a room, more than Margin from its faces;
    // Solid: more than Margin outside every room.
    static bool InsideRoom(const FMapSource& Source, const FVector& P, float Margin)
    {
        for (const FMapRoom& Room : Source.Rooms)
            if (P.X > Room.Min[0] + Margin && P.X < Room.Max[0] - Margin && P.Y > Room.Min[1] + Margin &&
                P.Y < Room.Max[1] - Margin && P.Z > Room.Min[2] + Margin && P.Z < Room.Max[2] - Margin)
                return true;
        return false;
    }
    static bool OutsideRooms(const FMapSource& Source, const FVector& P, float Margin)
    {
        for (const FMapRoom& Room : Source.Rooms)
            if (P.X > Room.Min[0] - Margin && P.X < Room.Max[0] + Margin && P.Y > Room.Min[1] - Margin &&
                P.Y < Room.Max[1] + Margin && P.Z > Room.Min[2] - Margin && P.Z < Room.Max[2] + Margin)
                return false;
        return true;
    }

    // Every point of a grid over the rooms (and well beyond them) is free
    // inside a room and solid outside; the fast check sees from the first
    // room's middle to every free point of that room.
    static void ExpectSolidityFollowsRooms(const FMapSource& Source, const UModel& Model)
    {
        FVector Min(1e9f, 1e9f, 1e9f), Max(-1e9f, -1e9f, -1e9f);
        for (const FMapRoom& Room : Source.Rooms)
        {
            Min = FVector(std::fmin(Min.X, Room.Min[0]), std::fmin(Min.Y, Room.Min[1]), std::fmin(Min.Z, Room.Min[2]));
            Max = FVector(std::fmax(Max.X, Room.Max[0]), std::fmax(Max.Y, Room.Max[1]), std::fmax(Max.Z, Room.Max[2]));
        }
        const FMapRoom& First = Source.Rooms[0];
        const FVector Middle((First.Min[0] + First.Max[0]) * 0.5f, (First.Min[1] + First.Max[1]) * 0.5f,
                             (First.Min[2] + First.Max[2]) * 0.5f);
        int32_t Free = 0;
        int32_t Solid = 0;
        constexpr int Steps = 23;
        for (int I = 0; I <= Steps; ++I)
            for (int J = 0; J <= Steps; ++J)
                for (int K = 0; K <= Steps; ++K)
                {
                    const FVector P(Min.X - 300 + (Max.X - Min.X + 600) * float(I) / Steps,
                                    Min.Y - 300 + (Max.Y - Min.Y + 600) * float(J) / Steps,
                                    Min.Z - 300 + (Max.Z - Min.Z + 600) * float(K) / Steps);
                    FCheckHit Hit;
                    const int32_t Answer = Model.CollidePoint(Hit, nullptr, P, FVector(), 0);
                    if (InsideRoom(Source, P, 1.0f))
                    {
                        ++Free;
                        EXPECT_EQ(Answer, 1) << "free point " << P.X << " " << P.Y << " " << P.Z;
                        const bool InFirst = P.X > First.Min[0] && P.X < First.Max[0] && P.Y > First.Min[1] &&
                                             P.Y < First.Max[1] && P.Z > First.Min[2] && P.Z < First.Max[2];
                        if (InFirst)
                        {
                            EXPECT_EQ(Model.QuickCollideLine(P, Middle), 1)
                                << "sight to " << P.X << " " << P.Y << " " << P.Z;
                        }
                    }
                    else if (OutsideRooms(Source, P, 1.0f))
                    {
                        ++Solid;
                        EXPECT_EQ(Answer, 0) << "solid point " << P.X << " " << P.Y << " " << P.Z;
                    }
                }
        EXPECT_GT(Free, 0);
        EXPECT_GT(Solid, 0);
    }
};

const char* const ThreeRooms = ThreeRoomsSource;

TEST_F(MapModelCheckTest, SolidityFollowsTheRooms)
{
    struct FCase
    {
        const char* Name;
        std::string Text;
    };
    const FCase Cases[] = {
        {"one room", "room Box 0 0 0 512 512 256\n"},
        {"three rooms", ThreeRooms},
        {"rooms apart", "room A 0 0 0 256 256 256\nroom B 512 0 0 768 256 256\nroom C 0 512 64 256 768 320\n"},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        const FMapSource Source = Parse(Case.Text);
        ExpectSolidityFollowsRooms(Source, *Build(Source));
    }
    // Rooms of random boxes on a coarse grid (touching, overlapping or
    // apart, so that walls of different rooms share planes either way).
    std::mt19937 Random(1234);
    for (int Map = 0; Map < 40; ++Map)
    {
        std::string Text = RandomGridRooms(Random, 4);
        SCOPED_TRACE(Text);
        const FMapSource Source = Parse(Text);
        ExpectSolidityFollowsRooms(Source, *Build(Source));
        if (HasFailure())
            return;
    }
    SCOPED_TRACE("demo map");
    const FMapSource Depot = DepotMapTest::Depot(true);
    ExpectSolidityFollowsRooms(Depot, *Build(Depot));
}

TEST_F(MapModelCheckTest, LinesStopAtWallsAndPassDoorways)
{
    const FMapSource Source = Parse(ThreeRooms);
    const UModel& Model = *Build(Source);
    struct FCase
    {
        const char* Name;
        FVector Start;
        FVector End;
        bool Clear;
        FVector Contact; // the expected hit point (before the half-unit back-off)
        FVector Normal;
    };
    const FCase Cases[] = {
        {"across the hall", {100, 500, 100}, {900, 520, 300}, true, {}, {}},
        {"into the store through the doorway", {500, 500, 100}, {1400, 500, 100}, true, {}, {}},
        {"into the office through the doorway", {300, 600, 100}, {300, -300, 100}, true, {}, {}},
        {"the hall's +X wall beside the doorway",
         {500, 100, 100},
         {1400, 100, 100},
         false,
         {1024, 100, 100},
         {-1, 0, 0}},
        {"the hall's -X wall", {500, 700, 100}, {-400, 700, 100}, false, {0, 700, 100}, {1, 0, 0}},
        {"the hall's ceiling", {500, 500, 100}, {500, 500, 900}, false, {500, 500, 384}, {0, 0, -1}},
        {"the hall's floor", {500, 500, 100}, {500, 500, -200}, false, {500, 500, 0}, {0, 0, 1}},
        {"the store's far wall", {1200, 500, 100}, {1800, 500, 100}, false, {1536, 500, 100}, {-1, 0, 0}},
        {"over the store's doorway", {500, 500, 300}, {1400, 500, 300}, false, {1024, 500, 300}, {-1, 0, 0}},
        {"out of the office's -Y wall", {100, -100, 100}, {100, -1000, 100}, false, {100, -512, 100}, {0, 1, 0}},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        FCheckHit Hit;
        InitCheckHit(Hit, nullptr, 1.0f);
        const int32_t Answer = Model.CollideLine(Hit, nullptr, Case.End, Case.Start, FVector(), 0, 0);
        EXPECT_EQ(Answer == 1, Case.Clear);
        EXPECT_EQ(Model.QuickCollideLine(Case.End, Case.Start) == 1, Case.Clear);
        if (Case.Clear)
            continue;
        // The hit backs off half a unit towards the start.
        const FVector Toward = (Case.Start - Case.Contact).NormalOrZero();
        const FVector Expected = Case.Contact + Toward * 0.5f;
        EXPECT_NEAR(Hit.Location.X, Expected.X, 0.05f);
        EXPECT_NEAR(Hit.Location.Y, Expected.Y, 0.05f);
        EXPECT_NEAR(Hit.Location.Z, Expected.Z, 0.05f);
        EXPECT_NEAR(Hit.Normal.X, Case.Normal.X, 1e-4f);
        EXPECT_NEAR(Hit.Normal.Y, Case.Normal.Y, 1e-4f);
        EXPECT_NEAR(Hit.Normal.Z, Case.Normal.Z, 1e-4f);
        ASSERT_GE(Hit.Item, 0);
        EXPECT_NE(Model.Nodes[Hit.Item].VertexCount, 0) << "the hit names a wall polygon's node";
    }
    // A start in solid that never leaves it is no hit when the caller asks so.
    FCheckHit Hit;
    EXPECT_EQ(Model.CollideLine(Hit, nullptr, FVector(-900, 2000, 100), FVector(-800, 2000, 100), FVector(),
                                NodeFlag_SolidStart, 0),
              1);
    EXPECT_EQ(Model.CollideLine(Hit, nullptr, FVector(-900, 2000, 100), FVector(-800, 2000, 100), FVector(), 0, 0), 0);
}
} // namespace
