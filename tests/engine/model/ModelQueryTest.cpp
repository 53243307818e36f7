// Queries of the BSP model on the two-zone room: point, line and swept-box
// checks, the fast line check, zones and leaves, and agreement with a
// brute-force scan of the same polygons.

#include "../EngineTestSupport.h"
#include "ModelTestSupport.h"

#include "engine/LevelRecords.h"
#include "engine/collision/CheckHit.h"
#include "engine/model/Model.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"

#include <cmath>
#include <random>
#include <set>

namespace
{
// A seeded source of test points.
struct FTestRandom
{
    explicit FTestRandom(uint32_t Seed) : Engine(Seed) {}
    float FRand() { return std::uniform_real_distribution<float>(0.0f, 1.0f)(Engine); }
    FVector UnitVector()
    {
        std::normal_distribution<float> Normal;
        return FVector(Normal(Engine), Normal(Engine), Normal(Engine)).NormalOrZero();
    }
    std::mt19937 Engine;
};

class ModelQueryTest : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        Room = BuildTwoZoneRoom(GetTransientPackage());
    }

    int32_t PointIsEmpty(const FVector& Point) const
    {
        FCheckHit Hit;
        return Room.Model->CollidePoint(Hit, nullptr, Point, FVector(), 0);
    }

    FRoomFixture Room;
};

TEST_F(ModelQueryTest, TheFixtureIsASoundModel)
{
    FString Fault;
    EXPECT_TRUE(ValidateModel(*Room.Model, Fault)) << Str(Fault).size();
    EXPECT_GT(Room.Model->Nodes.Num(), 40);
    EXPECT_EQ(Room.Model->Zones.Num(), 3);
    // The root is the portal; the floors of each room form coplanar chains.
    const FModelNode& Root = Room.Model->Nodes[0];
    EXPECT_EQ(Root.NodeFlagBits & NodeFlag_NotCsg, NodeFlag_NotCsg);
    EXPECT_TRUE(Room.Model->Surfaces[Root.SurfaceIndex].SurfaceFlags & SurfaceFlag_Portal);
    int32_t Chained = 0;
    for (const FModelNode& Node : Room.Model->Nodes)
        Chained += Node.NodeLink != -1;
    EXPECT_GT(Chained, 3);
}

TEST_F(ModelQueryTest, PointChecksTellEmptyFromSolidSpace)
{
    const struct
    {
        FVector Point;
        int32_t Empty;
    } Cases[] = {
        {{256, 400, 100}, 1},  // room A
        {{900, 400, 100}, 1},  // room B
        {{520, 256, 50}, 1},   // the doorway, on the portal
        {{176, 176, 48}, 0},   // inside the box
        {{176, 176, 120}, 1},  // above the box
        {{256, 256, -10}, 0},  // under the floor
        {{520, 100, 100}, 0},  // inside the wall between the rooms
        {{840, 128, 20}, 0},   // under the ramp's slope (84 high there)
        {{840, 128, 90}, 1},   // above it
        {{2000, 0, 0}, 0},     // far outside
        {{1039, 511, 255}, 1}, // a corner of room B
    };
    for (const auto& Case : Cases)
        EXPECT_EQ(PointIsEmpty(Case.Point), Case.Empty) << Case.Point.X << " " << Case.Point.Y << " " << Case.Point.Z;
}

TEST_F(ModelQueryTest, ZoneAndLeafOfAPoint)
{
    const FPointRegion InA = Room.Model->LocatePointZone(nullptr, FVector(256, 400, 100));
    EXPECT_EQ(InA.ZoneNumber, 1);
    EXPECT_EQ(InA.Zone, Room.Zones[1]);
    ASSERT_GE(InA.iLeaf, 0);
    EXPECT_EQ(Room.Model->Leaves[InA.iLeaf].LeafZone, 1);

    const FPointRegion InB = Room.Model->LocatePointZone(nullptr, FVector(900, 100, 200));
    EXPECT_EQ(InB.ZoneNumber, 2);
    EXPECT_EQ(InB.Zone, Room.Zones[2]);

    // A point in solid space has no leaf; zone 0 has an actor of its own.
    const FPointRegion Solid = Room.Model->LocatePointZone(nullptr, FVector(256, 256, -50));
    EXPECT_EQ(Solid.iLeaf, -1);
    EXPECT_EQ(Solid.ZoneNumber, 0);
    EXPECT_EQ(Solid.Zone, Room.Zones[0]);

    // A point exactly on the portal's plane counts as in front of it: room B's side.
    EXPECT_EQ(Room.Model->LocatePointZone(nullptr, FVector(520, 256, 50)).ZoneNumber, 2);

    // A zone without an actor answers the default.
    Room.Model->Zones[2].ZoneActor = nullptr;
    AZoneInfo* Default = Room.Zones[0];
    EXPECT_EQ(Room.Model->LocatePointZone(Default, FVector(900, 100, 200)).Zone, Default);
}

TEST_F(ModelQueryTest, LeavesTouchingABoxFollowTheZones)
{
    auto ZonesOf = [&](const FBox& Box, bool UseSphere)
    {
        TArray<int32_t> Leaves;
        Room.Model->FindLeavesTouchingBox(Box, Leaves, UseSphere);
        std::set<int32_t> Zones;
        for (const int32_t Leaf : Leaves)
            Zones.insert(Room.Model->Leaves[Leaf].LeafZone);
        return Zones;
    };
    EXPECT_EQ(ZonesOf(FBox(FVector(300, 300, 50), FVector(350, 350, 100)), false), (std::set<int32_t>{1}));
    EXPECT_EQ(ZonesOf(FBox(FVector(900, 300, 50), FVector(950, 350, 100)), true), (std::set<int32_t>{2}));
    EXPECT_EQ(ZonesOf(FBox(FVector(500, 240, 50), FVector(540, 280, 100)), false), (std::set<int32_t>{1, 2}));

    // A long thin box never takes the sphere reach: the sphere of this one
    // would reach into room B.
    EXPECT_EQ(ZonesOf(FBox(FVector(100, 250, 50), FVector(480, 252, 52)), true), (std::set<int32_t>{1}));
}

TEST_F(ModelQueryTest, LineChecksFindTheNearestWallAndBackOffHalfAUnit)
{
    struct FCase
    {
        FVector Start;
        FVector End;
        float HitAt; // distance along the segment; negative: clear
        FVector Normal;
        UObject* FRoomFixture::*Material;
    };
    const FCase Cases[] = {
        {{50, 400, 100}, {1000, 400, 100}, 462.0f, {-1, 0, 0}, &FRoomFixture::WallMaterial},    // the wall
        {{50, 256, 100}, {1000, 256, 100}, -1.0f, {}, nullptr},                                 // through the doorway
        {{176, 176, 200}, {176, 176, -50}, 104.0f, {0, 0, 1}, &FRoomFixture::BoxMaterial},      // onto the box
        {{1000, 400, 100}, {1000, 400, -100}, 100.0f, {0, 0, 1}, &FRoomFixture::FloorMaterial}, // onto B's floor
        {{1000, 128, 48}, {600, 128, 48}, 140.0f, {1, 0, 0}, &FRoomFixture::BoxMaterial},       // the ramp's back
    };
    for (const FCase& Case : Cases)
    {
        FCheckHit Hit;
        const int32_t Clear = Room.Model->CollideLine(Hit, nullptr, Case.End, Case.Start, FVector(), 0, 0x1000);
        const float Length = (Case.End - Case.Start).Length();
        if (Case.HitAt < 0.0f)
        {
            EXPECT_EQ(Clear, 1);
            continue;
        }
        ASSERT_EQ(Clear, 0) << Case.Start.X << " " << Case.Start.Y;
        EXPECT_NEAR(Hit.Time, (Case.HitAt - 0.5f) / Length, 1e-4f);
        EXPECT_NEAR((Hit.Location - (Case.Start + (Case.End - Case.Start) * Hit.Time)).Length(), 0.0f, 1e-3f);
        EXPECT_NEAR((Hit.Normal - Case.Normal).Length(), 0.0f, 1e-4f);
        EXPECT_EQ(Hit.Primitive, Room.Model);
        EXPECT_EQ(Hit.Material, Room.*Case.Material);
        ASSERT_GE(Hit.Item, 0);
        // The item is the node whose polygon holds the contact.
        EXPECT_EQ(
            Room.Model->FindPolygonAtPoint(Hit.Item, Case.Start + (Case.End - Case.Start) * (Case.HitAt / Length)),
            Hit.Item);
    }
}

TEST_F(ModelQueryTest, CoplanarChainsFindThePolygonUnderAPoint)
{
    // Room B's floor is four coplanar pieces round the ramp: the hit node is
    // the piece under the point, wherever the tree met the plane first.
    FCheckHit Hit;
    ASSERT_EQ(Room.Model->CollideLine(Hit, nullptr, FVector(1000, 400, -10), FVector(1000, 400, 50), FVector(), 0, 0),
              0);
    const FModelNode& Node = Room.Model->Nodes[Hit.Item];
    const FBox Box = Room.Model->NodeBoxes[Node.BoundRef1];
    EXPECT_EQ(Box.Min.X, 860.0f);
    EXPECT_EQ(Box.Max.X, 1040.0f);
    // Points off every polygon of the chain give -1.
    EXPECT_EQ(Room.Model->FindPolygonAtPoint(Hit.Item, FVector(780, 128, 0)), -1);
}

TEST_F(ModelQueryTest, ZeroExtentLineChecksAgreeWithABruteForceScan)
{
    FTestRandom Random(1234);
    int32_t Hits = 0;
    for (int32_t I = 0; I < 400; ++I)
    {
        auto RandomIn = [&](float MinX, float MaxX)
        {
            return FVector(MinX + Random.FRand() * (MaxX - MinX), 8.0f + Random.FRand() * 496.0f,
                           8.0f + Random.FRand() * 240.0f);
        };
        const FVector Start = RandomIn(8.0f, 1032.0f);
        if (!PointIsEmpty(Start))
            continue;
        const FVector End = Start + Random.UnitVector() * (200.0f + Random.FRand() * 800.0f);
        float Time = 0.0f;
        FVector Normal;
        const bool Expected = BruteForceFirstHit(Room.Blocking, Start, End, Time, Normal);
        FCheckHit Hit;
        const int32_t Clear = Room.Model->CollideLine(Hit, nullptr, End, Start, FVector(), 0, 0);
        ASSERT_EQ(Clear == 0, Expected) << I;
        if (!Expected)
            continue;
        ++Hits;
        const float Length = (End - Start).Length();
        EXPECT_NEAR(Hit.Time, std::fmax(0.0f, Time - 0.5f / Length), 0.02f / Length) << I;
        EXPECT_NEAR((Hit.Normal - Normal).Length(), 0.0f, 1e-3f) << I;
    }
    EXPECT_GT(Hits, 100);
}

TEST_F(ModelQueryTest, SolidStartsAndTheEmptyModel)
{
    FCheckHit Hit;
    // From inside the box out into the room: a hit at the start, unless the
    // caller says a start in solid is no hit.
    EXPECT_EQ(Room.Model->CollideLine(Hit, nullptr, FVector(176, 176, 200), FVector(176, 176, 48), FVector(), 0, 0), 0);
    EXPECT_EQ(Hit.Time, 0.0f);
    EXPECT_EQ(Room.Model->CollideLine(Hit, nullptr, FVector(176, 176, 200), FVector(176, 176, 48), FVector(),
                                      NodeFlag_SolidStart, 0),
              1);
    // ... but reaching solid space again after leaving it is a hit.
    EXPECT_EQ(Room.Model->CollideLine(Hit, nullptr, FVector(176, 176, 300), FVector(176, 176, 48), FVector(),
                                      NodeFlag_SolidStart, 0),
              0);

    UModel* Empty = static_cast<UModel*>(UObject::MakeObject(UModel::StaticClass(), GetTransientPackage(), FName(), 0));
    for (const int32_t Outside : {0, 1})
    {
        Empty->ModelValueA = Outside;
        EXPECT_EQ(Empty->CollidePoint(Hit, nullptr, FVector(1, 2, 3), FVector(), 0), Outside);
        EXPECT_EQ(Empty->CollidePoint(Hit, nullptr, FVector(1, 2, 3), FVector(4, 4, 4), 0), Outside);
        EXPECT_EQ(Empty->CollideLine(Hit, nullptr, FVector(9, 9, 9), FVector(1, 2, 3), FVector(), 0, 0), Outside);
        EXPECT_EQ(Empty->CollideLine(Hit, nullptr, FVector(9, 9, 9), FVector(1, 2, 3), FVector(4, 4, 4), 0, 0),
                  Outside);
        EXPECT_EQ(Empty->QuickCollideLine(FVector(9, 9, 9), FVector(1, 2, 3)), Outside);
    }
    const FPointRegion Region = Empty->LocatePointZone(Room.Zones[1], FVector());
    EXPECT_EQ(Region.Zone, Room.Zones[1]);
    EXPECT_EQ(Region.iLeaf, -1);
    EXPECT_EQ(Region.ZoneNumber, 0);
    TArray<int32_t> Leaves;
    Leaves.AddItem(7);
    Empty->FindLeavesTouchingBox(FBox(FVector(), FVector(1, 1, 1)), Leaves, false);
    EXPECT_EQ(Leaves.Num(), 0);
    EXPECT_EQ(Leaves.Capacity(), 0);
}

TEST_F(ModelQueryTest, FastLineCheckSeesThroughTheDoorwayOnly)
{
    EXPECT_EQ(Room.Model->QuickCollideLine(FVector(1000, 256, 100), FVector(50, 256, 100)), 1);
    EXPECT_EQ(Room.Model->QuickCollideLine(FVector(1000, 400, 100), FVector(50, 400, 100)), 0);
    EXPECT_EQ(Room.Model->QuickCollideLine(FVector(300, 300, 100), FVector(176, 176, 120)), 1); // over the box
    EXPECT_EQ(Room.Model->QuickCollideLine(FVector(300, 300, 10), FVector(100, 100, 10)), 0);   // through the box
    FTestRandom Random(99);
    for (int32_t I = 0; I < 200; ++I)
    {
        const FVector Start(8 + Random.FRand() * 1024, 8 + Random.FRand() * 496, 8 + Random.FRand() * 240);
        const FVector End(8 + Random.FRand() * 1024, 8 + Random.FRand() * 496, 8 + Random.FRand() * 240);
        if (!PointIsEmpty(Start) || !PointIsEmpty(End))
            continue;
        FCheckHit Hit;
        const int32_t Clear = Room.Model->CollideLine(Hit, nullptr, End, Start, FVector(), 0, 0);
        EXPECT_EQ(Room.Model->QuickCollideLine(End, Start), Clear) << I;
    }
}

TEST_F(ModelQueryTest, SweptBoxesStopShortOfTheWalls)
{
    const FVector Extent(16, 16, 16);
    FCheckHit Hit;
    // Into the wall between the rooms: the box's face stops at x = 512.
    const FVector Start(50, 400, 100);
    const FVector End(1000, 400, 100);
    ASSERT_EQ(Room.Model->CollideLine(Hit, nullptr, End, Start, Extent, 0, 0), 0);
    const float Length = (End - Start).Length();
    const float Contact = (512.0f - 16.0f - 50.0f) / Length;
    EXPECT_LT(Hit.Time, Contact);
    EXPECT_NEAR(Hit.Time, Contact - std::fmin(4.0f / Length, 0.1f), 0.002f);
    EXPECT_NEAR(Hit.Normal.X, -1.0f, 1e-4f);
    EXPECT_NEAR((Hit.Location - (Start + (End - Start) * Hit.Time)).Length(), 0.0f, 1e-3f);
    EXPECT_EQ(Hit.Material, Room.WallMaterial);

    // Through the doorway's middle, clear of its sides.
    EXPECT_EQ(Room.Model->CollideLine(Hit, nullptr, FVector(1000, 256, 80), FVector(50, 256, 80), Extent, 0, 0), 1);
    // Down onto the box top: the face of the box stops 16 above it.
    ASSERT_EQ(Room.Model->CollideLine(Hit, nullptr, FVector(176, 176, 20), FVector(176, 176, 200), Extent, 0, 0), 0);
    EXPECT_NEAR(Hit.Location.Z, 96.0f + 16.0f + 180.0f * std::fmin(4.0f / 180.0f, 0.1f), 0.5f);
    EXPECT_NEAR(Hit.Normal.Z, 1.0f, 1e-4f);
    // Up the ramp's slope: the normal is the slope's.
    ASSERT_EQ(Room.Model->CollideLine(Hit, nullptr, FVector(900, 128, 40), FVector(600, 128, 40), Extent, 0, 0), 0);
    const FVector Slope = FVector(-96, 0, 160).NormalOrZero();
    EXPECT_NEAR((Hit.Normal - Slope).Length(), 0.0f, 1e-3f);
}

TEST_F(ModelQueryTest, BoxPointChecksPushOutOfTheNearestFace)
{
    FCheckHit Hit;
    const FVector Extent(16, 16, 16);
    EXPECT_EQ(Room.Model->CollidePoint(Hit, nullptr, FVector(300, 400, 20), Extent, 0), 1);
    ASSERT_EQ(Room.Model->CollidePoint(Hit, nullptr, FVector(300, 400, 10), Extent, 0), 0);
    // The nearest face is the top of the solid hull's box, 0.1 above the floor.
    EXPECT_NEAR(Hit.Normal.Z, 1.0f, 1e-5f);
    EXPECT_NEAR(Hit.Location.Z, 10.0f + 1.02f * 6.1f, 1e-3f);
    EXPECT_EQ(Hit.Time, 0.0f);
    // Against the box's side.
    ASSERT_EQ(Room.Model->CollidePoint(Hit, nullptr, FVector(235, 176, 48), Extent, 0), 0);
    EXPECT_NEAR(Hit.Normal.X, 1.0f, 1e-5f);
    EXPECT_NEAR(Hit.Location.X, 235.0f + 1.02f * 5.0f, 1e-3f);
    // In the doorway, clear of its sides.
    EXPECT_EQ(Room.Model->CollidePoint(Hit, nullptr, FVector(520, 256, 80), Extent, 0), 1);
}

TEST_F(ModelQueryTest, APlacedModelAnswersInWorldSpace)
{
    FModelPlacement Placement;
    Placement.LocalToWorld = MakeTranslationMatrix(FVector(5000, 0, 0));
    Placement.WorldToLocal = MakeTranslationMatrix(FVector(-5000, 0, 0));
    Placement.Actor =
        static_cast<AActor*>(UObject::MakeObject(AActor::StaticClass(), GetTransientPackage(), FName(), 0));
    FCheckHit Hit;
    ASSERT_EQ(
        Room.Model->CollideLine(Hit, &Placement, FVector(6000, 400, 100), FVector(5050, 400, 100), FVector(), 0, 0), 0);
    EXPECT_NEAR(Hit.Location.X, 5511.5f, 0.01f);
    EXPECT_EQ(Hit.Actor, Placement.Actor);
    ASSERT_EQ(Room.Model->CollideLine(Hit, &Placement, FVector(6000, 400, 100), FVector(5050, 400, 100),
                                      FVector(16, 16, 16), 0, 0),
              0);
    EXPECT_NEAR(Hit.Normal.X, -1.0f, 1e-4f);
    EXPECT_LT(Hit.Location.X, 5496.0f);
    EXPECT_EQ(Room.Model->CollidePoint(Hit, &Placement, FVector(5176, 176, 48), FVector(), 0), 0);
    EXPECT_EQ(Room.Model->CollidePoint(Hit, &Placement, FVector(176, 176, 48), FVector(), 0), 0);
    EXPECT_EQ(Room.Model->CollidePoint(Hit, &Placement, FVector(5300, 400, 100), FVector(), 0), 1);

    const FBox Bounds = Room.Model->GetCollisionBounds(&Placement);
    EXPECT_EQ(Bounds.Min.X, 5000.0f);
    EXPECT_EQ(Bounds.Max.X, 6040.0f);
    FVector Center;
    FVector Extent;
    Room.Model->GetCenterAndExtent(nullptr, Center, Extent);
    EXPECT_EQ(Center.X, 520.0f);
    EXPECT_EQ(Extent.Z, 128.0f);
}

TEST_F(ModelQueryTest, ProjectorGatheringKeepsFacingPolygonsInsideThePlanes)
{
    // A projector looking down on the box: the box top and the floor round it face it.
    TArray<int32_t> Nodes;
    const FBox Box(FVector(100, 100, -10), FVector(250, 250, 150));
    const int32_t Count = Room.Model->GatherProjectorNodes(Nodes, Box, nullptr, 0, FVector(0, 0, -1));
    ASSERT_GT(Count, 0);
    bool SawBoxTop = false;
    for (const int32_t Node : Nodes)
    {
        EXPECT_GT(Room.Model->Nodes[Node].Plane.Z, 0.0f);
        SawBoxTop |= Room.Model->Surfaces[Room.Model->Nodes[Node].SurfaceIndex].Material == Room.BoxMaterial;
    }
    EXPECT_TRUE(SawBoxTop);
    // A plane that keeps only what lies above z = 50 leaves the box top alone.
    const FPlane Above(0, 0, 1, 50);
    ASSERT_EQ(Room.Model->GatherProjectorNodes(Nodes, Box, &Above, 1, FVector(0, 0, -1)), 1);
    EXPECT_EQ(Room.Model->Surfaces[Room.Model->Nodes[Nodes[0]].SurfaceIndex].Material, Room.BoxMaterial);
}
} // namespace
