// The static meshes' collision cache of a physics scene: sections welded
// once, one cooked set per distinct scale shared by actors near it, the
// mirrored winding made from the other, convexes per skin width, and a mesh
// without collision left without any.

#include "engine/world/WorldTestSupport.h"

#include "mesh_anim/static_mesh/StaticMesh.h"
#include "object/objects/Class.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "physics/PhysicsManager.h"
#include "physics/scene/PhysicsMeshCache.h"
#include "platform/physics_sdk/PhysicsSdk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace
{

class PhysicsMeshCacheTest : public WorldTest
{
protected:
    // A cube of half size 50 whose top face is section 1 and the rest
    // section 0; section 2 has collision switched off.
    UStaticMesh* CubeMesh(uint8_t CollisionType)
    {
        // The world tests register the engine's classes, not the meshes': once per test.
        if (!bRegistered)
        {
            RegisterNativeClass<UStaticMesh>(FName(u"Engine", FNAME_Add), 0x2040, UObject::StaticClass());
            ProcessPendingRegistrations();
            bRegistered = true;
        }
        auto* Mesh = static_cast<UStaticMesh*>(
            UObject::MakeObject(UStaticMesh::StaticClass(), GetTransientPackage(), FName(), 0));
        UObject::RunNativeConstructor(Mesh);
        Mesh->CollisionType = CollisionType;
        for (int32_t Enabled : {1, 1, 0})
        {
            FStaticMeshMaterial Material;
            Material.EnableCollision = Enabled;
            Mesh->Materials.AddItem(Material);
        }
        const float H = 50.0f;
        const FVector C[8] = {{-H, -H, -H}, {H, -H, -H}, {H, H, -H}, {-H, H, -H},
                              {-H, -H, H},  {H, -H, H},  {H, H, H},  {-H, H, H}};
        const int32_t Faces[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4},
                                     {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
        for (int32_t F = 0; F < 6; ++F)
            for (const auto& Corners : {std::array<int32_t, 3>{0, 1, 2}, std::array<int32_t, 3>{0, 2, 3}})
            {
                FStaticMeshSourceTriangle Triangle;
                for (int32_t K = 0; K < 3; ++K)
                    Triangle.Vertices[K] = C[Faces[F][Corners[size_t(K)]]];
                // A hair off the grid: welded back onto it.
                Triangle.Vertices[0].X += 0.0078f;
                Triangle.MaterialIndex = F == 1 ? 1 : (F == 5 ? 2 : -1);
                Mesh->CollisionSourceTriangles.AddItem(Triangle);
            }
        return Mesh;
    }
    bool bRegistered = false;
};

TEST_F(PhysicsMeshCacheTest, ScalesShareCookedSetsAndMirrorsSwapTheWinding)
{
    FPhysicsMeshCache Cache(GPhysicsManager.GetSdk(), GPhysicsManager.GetCooking());
    UStaticMesh* Mesh = CubeMesh(UseCollisionMeshAsPolySoup);

    FStaticMeshCollision& Entry = Cache.FindOrAddStaticMeshCollision(*Mesh, FVector(1, 1, 1), true);
    ASSERT_EQ(Entry.Sections.size(), 3u);
    // Section 0: three sides and the bottom (a negative section number counts as 0).
    EXPECT_EQ(Entry.Sections[0].Triangles[0].size(), 8u);
    EXPECT_EQ(Entry.Sections[0].Vertices.size(), 8u); // welded
    EXPECT_EQ(Entry.Sections[1].Triangles[0].size(), 2u);
    EXPECT_TRUE(Entry.Sections[2].Triangles[0].empty()); // collision off
    for (const FVector& V : Entry.Sections[0].Vertices)
        EXPECT_EQ(std::fabs(V.X), 50.0f);
    // The cooking winding is the source's with its last two corners swapped.
    const FCollisionTriangle First = Entry.Sections[1].Triangles[0][0];
    const std::vector<FVector>& Top = Entry.Sections[1].Vertices;
    EXPECT_EQ(Top[First.Indices[0]], FVector(-50, -50, 50));
    EXPECT_EQ(Top[First.Indices[1]], FVector(50, 50, 50));
    EXPECT_EQ(Top[First.Indices[2]], FVector(50, -50, 50));

    // The same mesh again at the same scale: one entry, one scale.
    EXPECT_EQ(&Cache.FindOrAddStaticMeshCollision(*Mesh, FVector(1, 1, 1), true), &Entry);
    EXPECT_EQ(Entry.Scales.size(), 1u);
    FScaledCollision* Unit = Cache.GetStaticMeshCollision(Entry, FVector(1, 1, 1), false, 0.0f);
    ASSERT_NE(Unit, nullptr);
    ASSERT_EQ(Unit->Elements.size(), 3u);
    EXPECT_NE(Unit->Elements[0].TriangleMesh, nullptr);
    EXPECT_NE(Unit->Elements[1].TriangleMesh, nullptr);
    EXPECT_EQ(Unit->Elements[2].TriangleMesh, nullptr);
    const int32_t Cooked = Cache.CookCount();
    EXPECT_EQ(Cooked, 2);
    // An actor within 2.0 of the scale shares the set; one farther has none.
    EXPECT_EQ(Cache.GetStaticMeshCollision(Entry, FVector(1, 1, 1.5f), false, 0.0f), Unit);
    EXPECT_EQ(Cache.CookCount(), Cooked);
    EXPECT_EQ(Cache.GetStaticMeshCollision(Entry, FVector(1, 1, 3.1f), false, 0.0f), nullptr);

    // A mirroring scale gets its own set, its triangles the other winding.
    Cache.FindOrAddStaticMeshCollision(*Mesh, FVector(-1, 1, 1), true);
    EXPECT_EQ(Entry.Scales.size(), 2u);
    ASSERT_EQ(Entry.Sections[1].Triangles[1].size(), Entry.Sections[1].Triangles[0].size());
    for (size_t T = 0; T < Entry.Sections[1].Triangles[0].size(); ++T)
    {
        const FCollisionTriangle& A = Entry.Sections[1].Triangles[0][T];
        const FCollisionTriangle& B = Entry.Sections[1].Triangles[1][T];
        EXPECT_EQ(B, (FCollisionTriangle{{A.Indices[0], A.Indices[2], A.Indices[1]}}));
    }
    FScaledCollision* Mirrored = Cache.GetStaticMeshCollision(Entry, FVector(-1, 1, 1), false, 0.0f);
    ASSERT_NE(Mirrored, nullptr);
    EXPECT_NE(Mirrored, Unit);
    EXPECT_EQ(Cache.CookCount(), Cooked + 2);
    Cache.Release();
    EXPECT_TRUE(Cache.GetStaticMeshes().empty());
}

TEST_F(PhysicsMeshCacheTest, ConvexesPerSkinWidthAndNoCollisionGivesNoMeshes)
{
    FPhysicsMeshCache Cache(GPhysicsManager.GetSdk(), GPhysicsManager.GetCooking());
    UStaticMesh* Mesh = CubeMesh(UseCollisionMeshAsConvex);
    FStaticMeshCollision& Entry = Cache.FindOrAddStaticMeshCollision(*Mesh, FVector(1, 1, 1), true);
    FScaledCollision* Thin = Cache.GetStaticMeshCollision(Entry, FVector(1, 1, 1), true, 0.0f);
    ASSERT_NE(Thin, nullptr);
    FScaledCollision* Thick = Cache.GetStaticMeshCollision(Entry, FVector(1, 1, 1), true, 200.0f);
    ASSERT_EQ(Thick, Thin);
    ASSERT_EQ(Thin->Elements[0].Convexes.size(), 2u);
    physdk::ConvexMesh* Plain = Thin->Elements[0].Convexes[0].ConvexMesh;
    physdk::ConvexMesh* Inflated = Thin->Elements[0].Convexes[1].ConvexMesh;
    ASSERT_NE(Plain, nullptr);
    ASSERT_NE(Inflated, nullptr);
    // Asked again: the same convexes, nothing cooked.
    const int32_t Cooked = Cache.CookCount();
    Cache.GetStaticMeshCollision(Entry, FVector(1, 1, 1), true, 200.0f);
    EXPECT_EQ(Cache.CookCount(), Cooked);
    // Skin width 200 units grows the hull by 2 m along the axes.
    const auto Reach = [](physdk::ConvexMesh* Convex)
    {
        float Far = 0.0f;
        for (const physdk::Vec3& P : Convex->Points())
            Far = std::max(Far, P.z);
        return Far;
    };
    EXPECT_NEAR(Reach(Plain), 0.5f, 0.001f);
    EXPECT_NEAR(Reach(Inflated), 2.5f, 0.05f);

    // Collision mode 0: no sections and no meshes.
    UStaticMesh* Bare = CubeMesh(NoMeshCollisions);
    FStaticMeshCollision& None = Cache.FindOrAddStaticMeshCollision(*Bare, FVector(1, 1, 1), true);
    EXPECT_TRUE(None.Sections.empty());
    FScaledCollision* Scaled = Cache.GetStaticMeshCollision(None, FVector(1, 1, 1), false, 0.0f);
    ASSERT_NE(Scaled, nullptr);
    EXPECT_TRUE(Scaled->Elements.empty());
}

// The flat proxy of a mesh's primitives: a box gives a quad through its two
// largest axes at 0.99 of its extents, a capsule two crossed planes; a
// sphere gives nothing, and a mesh with nothing to show is not tried again.
TEST_F(PhysicsMeshCacheTest, ProxyMeshesAreQuadsOfBoxesAndPlanesOfCapsules)
{
    FPhysicsMeshCache Cache(GPhysicsManager.GetSdk(), GPhysicsManager.GetCooking());
    UStaticMesh* Mesh = CubeMesh(UseCollisionMeshAsPolySoup);
    FPhysicsBox Box;
    Box.Extent = FVector(1000, 100, 500);
    Box.Rotation = FQuat(0, 0, 0, 1);
    Mesh->PhysicsShapes.Boxes.AddItem(Box);
    FPhysicsCapsule Capsule;
    Capsule.Center = FVector(0, 0, 300);
    Capsule.Rotation = FQuat(0, 0, 0, 1);
    Capsule.Radius = 100.0f;
    Capsule.Length = 200.0f;
    Mesh->PhysicsShapes.Capsules.AddItem(Capsule);
    FStaticMeshCollision& Entry = Cache.FindOrAddStaticMeshCollision(*Mesh, FVector(1, 1, 1), true);
    FScaledCollision& Unit = *Entry.Scales[0];
    physdk::TriangleMesh* Proxy = Cache.BuildProxyMesh(*Mesh, Unit);
    ASSERT_NE(Proxy, nullptr);
    // The quad (4 points, 4 triangles: both sides) and the capsule's 8 and 8.
    ASSERT_EQ(Proxy->Points().size(), 12u);
    EXPECT_EQ(Proxy->TriangleCount(), 12u);
    for (size_t I = 0; I < 4; ++I)
    {
        const physdk::Vec3& P = Proxy->Points()[I];
        EXPECT_NEAR(std::fabs(P.x), 9.9f, 1e-4f) << I;
        EXPECT_NEAR(P.y, 0.0f, 1e-4f) << I; // the smallest axis is dropped
        EXPECT_NEAR(std::fabs(P.z), 4.95f, 1e-4f) << I;
    }
    // The capsule's axis is its local Y: two crossed planes at 0.98 of its
    // radius, corners (+X+Z), (+X-Z), (-X+Z), (-X-Z) at the top, then the bottom.
    const float R = 0.6929647f;
    for (size_t I = 4; I < 12; ++I)
    {
        const physdk::Vec3& P = Proxy->Points()[I];
        EXPECT_NEAR(P.x, (I % 4) < 2 ? R : -R, 1e-4f) << I;
        EXPECT_NEAR(P.z - 3.0f, (I % 2) == 0 ? R : -R, 1e-4f) << I;
        EXPECT_NEAR(P.y, -Proxy->Points()[I < 8 ? I + 4 : I - 4].y, 1e-6f) << I;
        EXPECT_GT(I < 8 ? P.y : -P.y, 0.0f) << I;
    }
    // Asked again: the same mesh, nothing cooked.
    const int32_t Cooked = Cache.CookCount();
    EXPECT_EQ(Cache.BuildProxyMesh(*Mesh, Unit), Proxy);
    EXPECT_EQ(Cache.CookCount(), Cooked);

    // Equal extents keep X and Y; a mesh of spheres only gets no proxy, once.
    UStaticMesh* Cube = CubeMesh(UseCollisionMeshAsPolySoup);
    Box.Extent = FVector(100, 100, 100);
    Cube->PhysicsShapes.Boxes.AddItem(Box);
    FScaledCollision& CubeScale = *Cache.FindOrAddStaticMeshCollision(*Cube, FVector(1, 1, 1), true).Scales[0];
    physdk::TriangleMesh* Square = Cache.BuildProxyMesh(*Cube, CubeScale);
    ASSERT_NE(Square, nullptr);
    for (const physdk::Vec3& P : Square->Points())
        EXPECT_NEAR(P.z, 0.0f, 1e-4f);
    UStaticMesh* Triggers = CubeMesh(UseCollisionMeshAsPolySoup);
    FPhysicsSphere Sphere;
    Sphere.Radius = 50.0f;
    Triggers->PhysicsShapes.Spheres.AddItem(Sphere);
    FScaledCollision& TriggerScale =
        *Cache.FindOrAddStaticMeshCollision(*Triggers, FVector(1, 1, 1), true).Scales[0];
    const int32_t Before = Cache.CookCount();
    EXPECT_EQ(Cache.BuildProxyMesh(*Triggers, TriggerScale), nullptr);
    ASSERT_NE(TriggerScale.ProxyStream, nullptr);
    EXPECT_FALSE(TriggerScale.ProxyStream->HasData());
    EXPECT_EQ(Cache.BuildProxyMesh(*Triggers, TriggerScale), nullptr);
    EXPECT_EQ(Cache.CookCount(), Before);
}

TEST_F(PhysicsMeshCacheTest, BoxConvexesAreCookedOnceAndFoundByBisection)
{
    FPhysicsMeshCache Cache(GPhysicsManager.GetSdk(), GPhysicsManager.GetCooking());
    physdk::ConvexMesh* First = Cache.GetBoxConvex(FVector(0.5f, 0.5f, 0.5f), true);
    ASSERT_NE(First, nullptr);
    EXPECT_EQ(First->Points().size(), 8u);
    EXPECT_EQ(Cache.GetBoxConvex(FVector(0.5f, 0.5f, 0.5f), true), First);
    EXPECT_EQ(Cache.CookCount(), 1);
    // Inexact: within 0.01 on every axis is the same box; an exact request is not.
    EXPECT_EQ(Cache.GetBoxConvex(FVector(0.505f, 0.495f, 0.5f), false), First);
    EXPECT_EQ(Cache.CookCount(), 1);
    physdk::ConvexMesh* Near = Cache.GetBoxConvex(FVector(0.505f, 0.5f, 0.5f), true);
    EXPECT_NE(Near, First);
    // More sizes, asked out of order: the cache stays sorted and each is found again.
    const FVector Sizes[] = {{2, 1, 1}, {0.1f, 3, 1}, {1, 1, 2}, {1, 1, 0.5f}, {0.5f, 0.5f, 0.2f}};
    std::vector<physdk::ConvexMesh*> Made;
    for (const FVector& Size : Sizes)
        Made.push_back(Cache.GetBoxConvex(Size, true));
    const int32_t Cooked = Cache.CookCount();
    EXPECT_EQ(Cooked, 2 + int32_t(std::size(Sizes)));
    for (size_t I = 0; I < std::size(Sizes); ++I)
        EXPECT_EQ(Cache.GetBoxConvex(Sizes[I], true), Made[I]) << I;
    EXPECT_EQ(Cache.GetBoxConvex(FVector(0.5f, 0.5f, 0.5f), true), First);
    EXPECT_EQ(Cache.CookCount(), Cooked);
    const std::vector<FBoxConvex>& Boxes = Cache.GetBoxConvexes();
    for (size_t I = 1; I < Boxes.size(); ++I)
        EXPECT_TRUE(Boxes[I - 1].Extents.X < Boxes[I].Extents.X ||
                    (Boxes[I - 1].Extents.X == Boxes[I].Extents.X &&
                     (Boxes[I - 1].Extents.Y < Boxes[I].Extents.Y ||
                      (Boxes[I - 1].Extents.Y == Boxes[I].Extents.Y && Boxes[I - 1].Extents.Z < Boxes[I].Extents.Z))))
            << I;
}

} // namespace
