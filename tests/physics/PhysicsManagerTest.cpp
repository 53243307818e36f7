// The physics manager's set-up and CCD skeleton cache, the cooked mesh
// stream, the collision group pool and the level collision mesh builder.

#include "physics/CookedMeshStream.h"
#include "physics/PhysicsManager.h"
#include "physics/bodies/PhysicsObject.h"
#include "physics/scene/LevelCollisionMesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// Drives the process-wide GPhysicsManager against the SDK's test mode, where calls are recorded
// and failures can be scripted, then checks the mesh stream, group pool and level mesh builder.
// The fixture only switches test mode; each test calls Init itself, because one needs a failure
// scripted beforehand. The manager, test mode and group pool outlive a single test, so whatever a
// test starts or takes is given back at its end. The mesh tests need none of this and use local
// objects.
class PhysicsManagerTest : public ::testing::Test
{
protected:
    void SetUp() override { physdk::SetTestMode(true); }
    void TearDown() override
    {
        // Release comes before test mode is switched off, so the SDK ends in the mode it was
        // created in. It also runs after tests that already released or whose Init failed, so a
        // repeated Release must do nothing.
        GPhysicsManager.Release();
        physdk::SetTestMode(false);
    }
};

TEST_F(PhysicsManagerTest, InitSetsTheParametersInOrderAndReleaseEndsAll)
{
    FPhysicsManagerParams Params; // the engine's 10, 0.1, 100
    ASSERT_TRUE(GPhysicsManager.Init(Params));
    std::vector<std::string> Parameters;
    // Calls are recorded as text. The name takes 16 characters and the space one more, so
    // "Sdk.SetParameter 9 0" is kept as "9 0".
    for (const std::string& Call : physdk::TestCalls())
        if (Call.rfind("Sdk.SetParameter", 0) == 0)
            Parameters.push_back(Call.substr(17));
    // Comparing whole vectors checks order and number too: a swapped, extra or missing call fails
    // like a wrong value.
    EXPECT_EQ(Parameters, (std::vector<std::string>{"9 0", "1 0", "70 0.0001", "66 1", "8 1", "2 0.01", "3 0.01",
                                                     "4 -1", "65 1"}));
    EXPECT_FLOAT_EQ(GPhysicsManager.GetSdk()->GetParameter(4), -1.0f);
    EXPECT_NE(GPhysicsManager.GetCooking(), nullptr);
    EXPECT_TRUE(GPhysicsManager.GetCooking()->GetParams().HintCollisionSpeed);
    EXPECT_FALSE(GPhysicsManager.UsesHardware());
    EXPECT_TRUE(GPhysicsManager.SetHardwareAllowed(false));
    EXPECT_FALSE(GPhysicsManager.SetHardwareAllowed(true));
    GPhysicsManager.Release();
    EXPECT_EQ(GPhysicsManager.GetSdk(), nullptr);
    // A second start after a release works: the SDK was really let go.
    EXPECT_TRUE(GPhysicsManager.Init(Params));
}

TEST_F(PhysicsManagerTest, FailedInitLeavesNothing)
{
    physdk::ScriptFailure("CreatePhysicsSdk");
    EXPECT_FALSE(GPhysicsManager.Init(FPhysicsManagerParams()));
    EXPECT_EQ(GPhysicsManager.GetSdk(), nullptr);
    EXPECT_EQ(GPhysicsManager.GetCooking(), nullptr);
    GPhysicsManager.Release(); // harmless
}

TEST_F(PhysicsManagerTest, SkeletonsAreSharedByReducedSize)
{
    ASSERT_TRUE(GPhysicsManager.Init(FPhysicsManagerParams()));
    physdk::ShapeDesc Sphere;
    Sphere.Type = physdk::ShapeSphere;
    Sphere.SkinWidth = 0.1f;
    Sphere.Radius = 1.0f;
    physdk::CcdSkeleton* First = GPhysicsManager.GetCCDSkeleton(Sphere, true);
    ASSERT_NE(First, nullptr);
    EXPECT_EQ(First->VertexCount(), 12u);
    EXPECT_EQ(First->TriangleCount(), 20u);
    // The radius loses a skin on both sides: 1.0 - 2 * 0.1 = 0.8. back() is the entry just made
    // only because this request was new to the cache.
    EXPECT_FLOAT_EQ(GPhysicsManager.GetSkeletons().back().Size[0], 0.8f);

    // 1.5 skins: one skin added back; one skin: the point skeleton.
    Sphere.Radius = 0.15f;
    GPhysicsManager.GetCCDSkeleton(Sphere, true);
    // 0.15 less two skins is -0.05, and one skin added back gives 0.05. At a radius of 0.1 the
    // same sum gives 0, so no volume is left.
    EXPECT_NEAR(GPhysicsManager.GetSkeletons().back().Size[0], 0.05f, 1e-6f);
    Sphere.Radius = 0.1f;
    physdk::CcdSkeleton* Point = GPhysicsManager.GetCCDSkeleton(Sphere, true);
    EXPECT_EQ(Point->VertexCount(), 1u);
    // Counted once the point skeleton exists, so the two requests that follow can be shown to add
    // no entry.
    const size_t Entries = GPhysicsManager.GetSkeletons().size();

    // Another shape kind, or a plain request, gets the same single point skeleton.
    physdk::ShapeDesc Plane;
    Plane.Type = physdk::ShapePlane;
    EXPECT_EQ(GPhysicsManager.GetCCDSkeleton(Plane, true), Point);
    Sphere.Radius = 1.0f;
    EXPECT_EQ(GPhysicsManager.GetCCDSkeleton(Sphere, false), Point);
    EXPECT_EQ(GPhysicsManager.GetSkeletons().size(), Entries);
    EXPECT_EQ(GPhysicsManager.GetCCDSkeleton(Sphere, true), First); // cached

    // A box with one half-extent below two skins loses one skin on every axis.
    physdk::ShapeDesc Box;
    Box.Type = physdk::ShapeBox;
    Box.SkinWidth = 0.1f;
    Box.Dimensions = physdk::Vec3(1.0f, 0.15f, 1.0f);
    physdk::CcdSkeleton* BoxSkeleton = GPhysicsManager.GetCCDSkeleton(Box, true);
    EXPECT_EQ(BoxSkeleton->TriangleCount(), 12u);
    const FCCDSkeletonEntry& Entry = GPhysicsManager.GetSkeletons().back();
    // 1.0 - 0.1 = 0.9, not 0.8: the thin axis decides for the wide ones as well.
    EXPECT_FLOAT_EQ(Entry.Size[0], 0.9f);
    EXPECT_NEAR(Entry.Size[1], 0.05f, 1e-6f);
    EXPECT_FLOAT_EQ(Entry.Size[2], 0.9f);

    physdk::ShapeDesc Capsule;
    Capsule.Type = physdk::ShapeCapsule;
    Capsule.SkinWidth = 0.1f;
    Capsule.Radius = 0.5f;
    Capsule.Height = 2.0f;
    EXPECT_EQ(GPhysicsManager.GetCCDSkeleton(Capsule, true)->VertexCount(), 5u);
    EXPECT_FLOAT_EQ(GPhysicsManager.GetSkeletons().back().Size[1], 1.9f);
}

TEST(CookedMeshStream, BytesOrderAndSafeReadsPastTheEnd)
{
    FCookedMeshStream Stream;
    Stream.StoreDword(0x01020304u);
    Stream.StoreByte(5);
    // The low byte is stored first, whatever the byte order of the machine.
    EXPECT_EQ(Stream.Bytes(), (std::vector<uint8_t>{4, 3, 2, 1, 5}));
    EXPECT_EQ(Stream.ReadDword(), 0x01020304u);
    EXPECT_EQ(Stream.ReadByte(), 5);
    EXPECT_FALSE(Stream.Failed());
    // Past the written bytes: 0, and the stream is failed from then on.
    EXPECT_EQ(Stream.ReadWord(), 0);
    EXPECT_TRUE(Stream.Failed());
    EXPECT_EQ(Stream.ReadByte(), 0);

    FCookedMeshStream Float;
    Float.StoreFloat(1.0f);
    // 1.0f in IEEE 754 has sign 0, biased exponent 127 and an empty fraction, which gives
    // 0x3F800000.
    EXPECT_EQ(Float.ReadDword(), 0x3F800000u);
    Float.StoreDouble(2.5);
    // Reading has its own position: the double stored after the first read is appended, and this
    // read goes on from byte 4.
    EXPECT_DOUBLE_EQ(Float.ReadDouble(), 2.5);

    // A cut cooked mesh is refused by the SDK instead of being read past its end.
    physdk::SetTestMode(true);
    ASSERT_TRUE(GPhysicsManager.Init(FPhysicsManagerParams()));
    const float Points[] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const uint32_t Indices[] = {0, 1, 2};
    physdk::TriangleMeshDesc Desc;
    Desc.NumVertices = 3;
    Desc.NumTriangles = 1;
    Desc.Points = Points;
    Desc.Triangles = Indices;
    FCookedMeshStream Whole;
    ASSERT_TRUE(GPhysicsManager.GetCooking()->CookTriangleMesh(Desc, Whole));
    EXPECT_NE(GPhysicsManager.GetSdk()->CreateTriangleMesh(Whole), nullptr);
    FCookedMeshStream Cut;
    // Bytes() still holds everything although the SDK has just read Whole to create a mesh. Only
    // the last three bytes are dropped, so the failed stream below shows that the reader ran out
    // of data.
    Cut.StoreBuffer(Whole.Bytes().data(), Whole.Bytes().size() - 3);
    EXPECT_EQ(GPhysicsManager.GetSdk()->CreateTriangleMesh(Cut), nullptr);
    EXPECT_TRUE(Cut.Failed());
    // A plain TEST has no TearDown, so the fixture's order is repeated by hand.
    GPhysicsManager.Release();
    physdk::SetTestMode(false);
}

TEST(CollisionGroups, LowestFreeFromOneToThirtyOne)
{
    // The pool is shared by the process; groups left taken elsewhere would shift every number
    // below.
    ResetCollisionGroups();
    std::vector<uint32_t> Taken;
    for (int I = 0; I < 31; ++I)
        Taken.push_back(AllocateCollisionGroup());
    EXPECT_EQ(Taken.front(), 1u);
    EXPECT_EQ(Taken.back(), 31u);
    EXPECT_EQ(AllocateCollisionGroup(), 0u); // none free
    ReleaseCollisionGroup(7);
    ReleaseCollisionGroup(0);  // ignored
    ReleaseCollisionGroup(32); // ignored
    // Group 7 is the only one free, so the releases of 0 and 32 freed nothing.
    EXPECT_EQ(AllocateCollisionGroup(), 7u);
    // Bits 1 to 31 are set and bit 0 stays clear, since 0 is the answer for "none free".
    EXPECT_EQ(CollisionGroupMask(), 0xFFFFFFFEu);
    ResetCollisionGroups();
}

TEST(LevelCollisionMesh, WeldsToTheGridInFirstSeenOrder)
{
    // The grid step is 1/64 = 0.015625 and its half 0.0078125, so 0.0078 rounds down to 0 and
    // 0.0079 up to one step.
    EXPECT_EQ(WeldToGrid(0.0078f), 0.0f);
    EXPECT_EQ(WeldToGrid(0.0079f), 0.015625f);
    FLevelCollisionMesh Mesh;
    EXPECT_EQ(Mesh.Weld(FVector(1, 2, 3)), 0u);
    EXPECT_EQ(Mesh.Weld(FVector(4, 5, 6)), 1u);
    EXPECT_EQ(Mesh.Weld(FVector(1.001f, 2.0f, 3.0f)), 0u); // the same grid point
    EXPECT_EQ(Mesh.Weld(FVector(0.0f, -0.0f, 0.0f)), 2u);
    // 0.0 and -0.0 compare equal but differ in their bits; both must find vertex 2.
    EXPECT_EQ(Mesh.Weld(FVector(-0.0f, 0.0f, 0.0f)), 2u);
    EXPECT_EQ(Mesh.Vertices.size(), 3u);
}

TEST(LevelCollisionMesh, FansPolygonsWithoutCollinearSlivers)
{
    struct FCase
    {
        const char* Name;
        std::vector<FVector> Polygon;
        bool bTwoSided;
        // Indices into the mesh's welded vertices, not polygon corners. In "leading collinear" the
        // skipped corners take no index, so the three used ones become 0, 1, 2; in "straight run"
        // corner 2 is welded though no triangle uses it, so the last corner is 3.
        std::vector<std::array<uint32_t, 3>> Triangles;
    };
    const std::vector<FCase> Cases = {
        {"square", {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}, false, {{0, 1, 2}, {0, 2, 3}}},
        // Vertices 1 and 2 lie on the line from 0 to 3: the fan starts at 3.
        {"leading collinear",
         {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {3, 3, 0}},
         false,
         {{0, 1, 2}}},
        // The edges 1-2 and 2-3 run straight on: one triangle over 0, 1, 3.
        {"straight run", {{0, 0, 0}, {10, 0, 0}, {10, 5, 0}, {10, 10, 0}}, false, {{0, 1, 3}}},
        {"two sided", {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}}, true, {{0, 1, 2}, {0, 2, 1}}},
        {"degenerate", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, false, {}},
    };
    for (const FCase& Case : Cases)
    {
        // A new mesh for each case, so that welded indices start at 0.
        FLevelCollisionMesh Mesh;
        FLevelPolygon Polygon;
        Polygon.Vertices = Case.Polygon;
        Polygon.bTwoSided = Case.bTwoSided;
        Polygon.SurfaceIndex = 7;
        Mesh.AddPolygon(Polygon);
        EXPECT_EQ(Mesh.Triangles, Case.Triangles) << Case.Name;
        EXPECT_EQ(Mesh.TriangleSurfaces.size(), Case.Triangles.size()) << Case.Name;
        if (!Case.Triangles.empty())
        {
            EXPECT_EQ(Mesh.TriangleSurfaces[0], 7) << Case.Name;
        }
        // The same polygon again adds no triangle.
        Mesh.AddPolygon(Polygon);
        // The corners weld to the same indices, which makes the repeat recognisable. Winding still
        // counts: the two-sided case keeps both {0, 1, 2} and {0, 2, 1}.
        EXPECT_EQ(Mesh.Triangles.size(), Case.Triangles.size()) << Case.Name;
    }
}

} // namespace
