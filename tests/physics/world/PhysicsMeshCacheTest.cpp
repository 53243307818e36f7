// The static meshes' collision cache of a physics scene: sections welded
// once, one cooked set per distinct scale shared by actors near it, the
// mirrored winding made from the other, convexes per skin width, and a mesh
// without collision left without any.

#include "engine/world/WorldTestSupport.h"

#include "engine/EngineServices.h"
#include "mesh_anim/static_mesh/StaticMesh.h"
#include "object/objects/Class.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "physics/PhysicsManager.h"
#include "physics/PhysicsMaterial.h"
#include "physics/PhysicsServices.h"
#include "physics/bodies/PhysicsObject.h"
#include "physics/scene/PhysicsScene.h"
#include "physics/scene/PhysicsSceneWrapper.h"
#include "physics/scene/PhysicsMeshCache.h"
#include "platform/physics_sdk/PhysicsSdk.h"
#include "render_base/materials/Material.h"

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

// Actors with a static mesh collide through its cooked sections: triangle
// meshes for a static actor of a polygon-soup mesh, convexes for a convex
// mesh or any moving actor (the flat top section has no hull and gives
// none), nothing for a mesh without collision. Actors of one scale share
// the cooked meshes, and a falling convex cube lands on the floor and on a
// static polygon-soup cube.
TEST_F(PhysicsMeshCacheTest, ActorsCollideThroughTheirMeshesCookedSections)
{
    GEngineServices.Physics->CreateLevelScene(Level);
    GEngineServices.Physics->BeginPlayStage(Level, 1);
    FPhysicsScene* Scene = GetLevelPhysicsScene(Level);
    ASSERT_NE(Scene, nullptr);
    FPhysicsMeshCache& Cache = Scene->GetWrapper()->CookingCache;
    const auto Place = [&](const FVector& Where, UStaticMesh* Mesh, uint8_t PhysicsType)
    {
        AActor* Actor = SpawnMover(Where, 50.0f, 50.0f);
        Actor->msDisplay.DrawScale = 1.0f;
        Actor->msDisplay.DrawScale3D = FVector(1, 1, 1);
        Actor->PhysicsType = PhysicsType;
        Actor->SetStaticMesh(Mesh);
        GEngineServices.Physics->InitActorPhysics(Actor);
        return Actor;
    };
    struct FCase
    {
        uint8_t CollisionType;
        uint8_t PhysicsType;
        int32_t ShapeType; // -1: no body
        uint32_t Shapes;
    };
    const FCase Cases[] = {
        {UseCollisionMeshAsPolySoup, PT_Static, physdk::ShapeMesh, 2},
        {UseCollisionMeshAsPolySoup, PT_Simulated, physdk::ShapeConvex, 1},
        {UseCollisionMeshAsPolySoup, PT_Kinematic, physdk::ShapeConvex, 1},
        {UseCollisionMeshAsConvex, PT_Static, physdk::ShapeConvex, 1},
        {NoMeshCollisions, PT_Static, -1, 0},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(testing::Message() << "collision type " << int(Case.CollisionType) << " physics type "
                                        << int(Case.PhysicsType));
        AActor* Actor = Place(FVector(300, 300, 400), CubeMesh(Case.CollisionType), Case.PhysicsType);
        FPhysicsObject* Object = FPhysicsScene::GetPhysicsObject(Actor);
        ASSERT_EQ(Object != nullptr, Case.ShapeType >= 0);
        if (Object)
        {
            physdk::Actor* Sdk = Object->GetSDKActor(0);
            ASSERT_NE(Sdk, nullptr);
            ASSERT_EQ(Sdk->GetNbShapes(), Case.Shapes);
            for (uint32_t I = 0; I < Sdk->GetNbShapes(); ++I)
                EXPECT_EQ(Sdk->GetShapes()[I]->GetType(), Case.ShapeType);
        }
        Level->DestroyLevelActor(Actor, 0);
    }

    // Two static cubes of one mesh and scale: the second cooks nothing.
    UStaticMesh* Soup = CubeMesh(UseCollisionMeshAsPolySoup);
    AActor* Block = Place(FVector(700, 300, 50), Soup, PT_Static);
    const int32_t Cooks = Cache.CookCount();
    AActor* Other = Place(FVector(300, 700, 50), Soup, PT_Static);
    EXPECT_EQ(Cache.CookCount(), Cooks);
    ASSERT_NE(FPhysicsScene::GetPhysicsObject(Other), nullptr);

    // Convex cubes fall onto the floor and onto the static cube's triangles.
    UStaticMesh* Convex = CubeMesh(UseCollisionMeshAsConvex);
    AActor* Crates[2] = {Place(FVector(250, 600, 300), Convex, PT_Simulated),
                         Place(FVector(700, 300, 300), Convex, PT_Simulated)};
    FBodyPhysicsObject* Bodies[2] = {FPhysicsScene::GetPhysicsObject(Crates[0])->AsBody(),
                                     FPhysicsScene::GetPhysicsObject(Crates[1])->AsBody()};
    for (int32_t Step = 0; Step < 600 && (Bodies[0]->IsAwake() || Bodies[1]->IsAwake()); ++Step)
    {
        Scene->Simulate(1.0f / 60.0f);
        ASSERT_TRUE(Scene->FetchResults());
        Scene->SyncActorBodies();
    }
    EXPECT_FALSE(Bodies[0]->IsAwake());
    EXPECT_NEAR(Crates[0]->msPosition.Location.Z, 50.0f, 2.0f);
    EXPECT_NEAR(Crates[1]->msPosition.Location.Z, 150.0f, 2.0f);
    EXPECT_NEAR(Block->msPosition.Location.Z, 50.0f, 0.01f);
}

// A surface's physics material gives the shapes on it their friction and
// density: a solid convex cube of density 2.5 weighs 2.5 times its water
// volume; a shell 10 units thick keeps only the shell (the hull's corners
// moved inwards along their diagonals); a surface without one has the
// default material's values and density 1; a restitution above 1 is refused
// in favour of the default's values.
TEST_F(PhysicsMeshCacheTest, PhysicsMaterialsGiveShapesTheirDensityAndFriction)
{
    GEngineServices.Physics->CreateLevelScene(Level);
    GEngineServices.Physics->BeginPlayStage(Level, 1);
    FPhysicsScene* Scene = GetLevelPhysicsScene(Level);
    ASSERT_NE(Scene, nullptr);
    RegisterNativeClass<UMaterial>(FName(u"Engine", FNAME_Add), 0, UObject::StaticClass());
    RegisterNativeClass<UPhysicsMaterial>(FName(u"Engine", FNAME_Add), 0, UObject::StaticClass());
    ProcessPendingRegistrations();
    const auto Surface = [](float Density, float Shell, float Restitution, bool bPhysics)
    {
        auto* Material =
            static_cast<UMaterial*>(UObject::MakeObject(UMaterial::StaticClass(), GetTransientPackage(), FName(), 0));
        UObject::RunNativeConstructor(Material);
        if (bPhysics)
        {
            auto* Physics = static_cast<UPhysicsMaterial*>(
                UObject::MakeObject(UPhysicsMaterial::StaticClass(), GetTransientPackage(), FName(), 0));
            UObject::RunNativeConstructor(Physics);
            Physics->Density = Density;
            Physics->ShellThickness = Shell;
            Physics->Restitution = Restitution;
            Physics->DynamicFriction = 0.25f;
            Material->PhysicsMaterial = Physics;
        }
        return Material;
    };
    const float Inset = 1.0f - 0.2f / std::sqrt(3.0f); // a corner moved 0.1 m along its diagonal
    struct FCase
    {
        const char* Name;
        UMaterial* Material;
        float Mass;        // kg of the 1 m cube
        float Friction;    // dynamic friction of its SDK material
        float Restitution; // restitution of its SDK material
    };
    const FCase Cases[] = {
        {"solid", Surface(2.5f, 0.0f, 0.5f, true), 2500.0f, 0.25f, 0.5f},
        {"shell", Surface(2.5f, 10.0f, 0.5f, true), 2500.0f * (1.0f - Inset * Inset * Inset), 0.25f, 0.5f},
        {"none", Surface(0.0f, 0.0f, 0.0f, false), 1000.0f, 0.7f, 0.15f},
        {"bad restitution", Surface(2.0f, 0.0f, 1.5f, true), 2000.0f, 0.7f, 0.15f},
    };
    physdk::Scene& Sdk = *Scene->GetWrapper()->GetScene();
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        UStaticMesh* Mesh = CubeMesh(UseCollisionMeshAsConvex);
        Mesh->Materials[0].Material = Case.Material;
        AActor* Actor = SpawnMover(FVector(300, 300, 400), 50.0f, 50.0f);
        Actor->msDisplay.DrawScale = 1.0f;
        Actor->msDisplay.DrawScale3D = FVector(1, 1, 1);
        Actor->PhysicsType = PT_Simulated;
        Actor->SetStaticMesh(Mesh);
        GEngineServices.Physics->InitActorPhysics(Actor);
        FPhysicsObject* Object = FPhysicsScene::GetPhysicsObject(Actor);
        ASSERT_NE(Object, nullptr);
        physdk::Actor* Body = Object->GetSDKActor(0);
        ASSERT_EQ(Body->GetNbShapes(), 1u);
        EXPECT_NEAR(Body->GetMass(), Case.Mass, Case.Mass * 0.01f);
        const physdk::Shape& Shape = *Body->GetShapes()[0];
        EXPECT_NE(Shape.GetMaterial(), 0);
        const physdk::Material* Made = Sdk.GetMaterialFromIndex(Shape.GetMaterial());
        ASSERT_NE(Made, nullptr);
        EXPECT_EQ(Made->UserData, Case.Material);
        physdk::MaterialDesc Values;
        Made->SaveToDesc(Values);
        EXPECT_FLOAT_EQ(Values.DynamicFriction, Case.Friction);
        EXPECT_FLOAT_EQ(Values.Restitution, Case.Restitution);
        Level->DestroyLevelActor(Actor, 0);
    }
}

} // namespace
