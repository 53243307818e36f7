// Cloth actors: the cooking cache's cloth sources and meshes, the cloth an
// actor with cloth settings gets (its attachment body, its render mesh,
// resting while not drawn, freezing), the ray pass over cloths and forces
// on cloth particles.

#include "engine/world/WorldTestSupport.h"

#include "engine/EngineGlobals.h"
#include "engine/EngineServices.h"
#include "engine/render/PhysicsMeshSource.h"
#include "mesh_anim/static_mesh/PhysicsShapes.h"
#include "mesh_anim/static_mesh/StaticMesh.h"
#include "object/objects/Class.h"
#include "object/objects/Package.h"
#include "physics/PhysicsServices.h"
#include "physics/cloth/PhysicsCloth.h"
#include "physics/queries/RaycastReport.h"
#include "physics/scene/PhysicsScene.h"
#include "physics/scene/PhysicsSceneWrapper.h"
#include "platform/physics_sdk/PhysicsSdk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

class AClothProbe : public AActor
{
    MG_DECLARE_CLASS(AClothProbe, AActor, u"ClothProbe")

public:
    AClothProbe() = default;
    const FClothSettings* GetClothSettings() const override { return &Settings; }
    FClothSettings Settings;
};
MG_IMPLEMENT_CLASS(AClothProbe)

namespace
{

// A flat square of N x N vertices, Size units wide, in the mesh's X-Y plane;
// every triangle has its own corners (the cache welds them).
UStaticMesh* SheetMesh(int32_t N, float Size)
{
    auto* Mesh = static_cast<UStaticMesh*>(
        UObject::MakeObject(UStaticMesh::StaticClass(), GetTransientPackage(), FName(), 0));
    UObject::RunNativeConstructor(Mesh);
    const auto Corner = [&](int32_t X, int32_t Y) { return FVector(Size * X / (N - 1), Size * Y / (N - 1), 0.0f); };
    for (int32_t Y = 0; Y + 1 < N; ++Y)
        for (int32_t X = 0; X + 1 < N; ++X)
        {
            const int32_t Quads[2][3][2] = {{{X, Y}, {X + 1, Y}, {X + 1, Y + 1}}, {{X, Y}, {X + 1, Y + 1}, {X, Y + 1}}};
            for (const auto& Tri : Quads)
            {
                FStaticMeshSourceTriangle T;
                T.NumUVs = 1;
                for (int32_t K = 0; K < 3; ++K)
                {
                    T.Vertices[K] = Corner(Tri[K][0], Tri[K][1]);
                    T.UVs[K][0] = FMeshUV{float(Tri[K][0]) / float(N - 1), float(Tri[K][1]) / float(N - 1)};
                }
                Mesh->SourceTriangles.AddItem(T);
            }
        }
    return Mesh;
}

class ClothActorTest : public WorldTest
{
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        RegisterNativeClass<AClothProbe>(FName(u"LevelTests"), 0, UObject::StaticClass());
        RegisterNativeClass<UStaticMesh>(FName(u"Engine", FNAME_Add), 0x2040, UObject::StaticClass());
        ProcessPendingRegistrations();
        GEngineServices.Physics->CreateLevelScene(Level);
        GEngineServices.Physics->BeginPlayStage(Level, 1);
        Scene = GetLevelPhysicsScene(Level);
        ASSERT_NE(Scene, nullptr);
        // Two small boxes at the sheet's corners (0, 0) and (100, 0).
        for (float X : {0.0f, 100.0f})
        {
            FPhysicsBox Box;
            Box.Center = FVector(X, 0, 0);
            Box.Extent = FVector(4, 4, 4);
            Box.Rotation = FQuat(0, 0, 0, 1);
            Holders.Boxes.AddItem(Box);
        }
    }

    // A cloth actor of the sheet at Location; held at two corners when bHeld.
    AClothProbe* SpawnCloth(const FVector& Location, bool bHeld, float TearFactor = 1.5f)
    {
        auto* Actor = static_cast<AClothProbe*>(Spawn(AClothProbe::StaticClass(), nullptr, Location));
        Actor->msPosition.Location = Location;
        Actor->msDisplay.DrawScale = 1.0f;
        Actor->msDisplay.DrawScale3D = FVector(1, 1, 1);
        Actor->msVisual.StaticMesh = Sheet ? Sheet : (Sheet = SheetMesh(5, 100.0f));
        Actor->PhysicsType = PT_Simulated;
        Actor->Settings.TearFactor = TearFactor;
        Actor->Settings.ClothFlags = 0x20 | 0x200; // bending, damping
        if (bHeld)
            Actor->PhysicsGroups.OwnPrimitives = &Holders;
        return Actor;
    }

    FPhysicsCloth* ClothOf(AActor* Actor)
    {
        FPhysicsObject* Object = FPhysicsScene::GetPhysicsObject(Actor);
        return Object ? Object->AsOtherKind() : nullptr;
    }

    void Step(int32_t Frames)
    {
        for (int32_t I = 0; I < Frames; ++I)
        {
            Scene->Simulate(1.0f / 60.0f);
            ASSERT_TRUE(Scene->FetchResults());
        }
    }

    FPhysicsScene* Scene = nullptr;
    UStaticMesh* Sheet = nullptr;
    FPhysicsShapeSet Holders;
};

TEST_F(ClothActorTest, ClothSourcesWeldCornersAndCookOncePerNearbyScale)
{
    FPhysicsMeshCache& Cache = Scene->GetWrapper()->CookingCache;
    UStaticMesh* Mesh = SheetMesh(3, 100.0f);
    // The same triangle twice is kept once.
    Mesh->SourceTriangles.AddItem(Mesh->SourceTriangles[0]);
    FClothSource& Source = Cache.FindOrAddClothSource(*Mesh, FVector(1, 1, 1));
    ASSERT_EQ(Source.Vertices.size(), 9u);
    ASSERT_EQ(Source.Triangles[0].size(), 8u);
    EXPECT_TRUE(Source.Triangles[1].empty());
    // Corners a, b, c become (a, c, b).
    const FCollisionTriangle& First = Source.Triangles[0][0];
    EXPECT_EQ(Source.Vertices[First.Indices[0]], FVector(0, 0, 0));
    EXPECT_EQ(Source.Vertices[First.Indices[1]], FVector(50, 50, 0));
    EXPECT_EQ(Source.Vertices[First.Indices[2]], FVector(50, 0, 0));
    EXPECT_EQ(Source.UVs[First.Indices[1]], (std::array<float, 2>{0.5f, 0.5f}));

    physdk::ClothMesh* Cooked = Cache.GetClothMesh(Source, FVector(1, 1, 1));
    ASSERT_NE(Cooked, nullptr);
    EXPECT_EQ(Cooked->Points().size(), 9u);
    EXPECT_FLOAT_EQ(Cooked->Points()[First.Indices[1]].x, 0.5f); // metres
    const int32_t Cooks = Cache.CookCount();
    // A nearby scale shares the mesh; one 2.0 or more away has none.
    EXPECT_EQ(&Cache.FindOrAddClothSource(*Mesh, FVector(1, 1, 1)), &Source);
    EXPECT_EQ(Cache.GetClothMesh(Source, FVector(1.5f, 1, 1)), Cooked);
    EXPECT_EQ(Cache.GetClothMesh(Source, FVector(1, 1, 3.1f)), nullptr);
    EXPECT_EQ(Cache.CookCount(), Cooks);
    Cache.FindOrAddClothSource(*Mesh, FVector(2, 2, 2));
    EXPECT_EQ(Source.Scales.size(), 2u);
    physdk::ClothMesh* Doubled = Cache.GetClothMesh(Source, FVector(2, 2, 2));
    ASSERT_NE(Doubled, nullptr);
    EXPECT_NE(Doubled, Cooked);
    EXPECT_FLOAT_EQ(Doubled->Points()[First.Indices[1]].x, 1.0f);

    // 65,536 welded vertices or more: no cloth mesh.
    auto* Huge = static_cast<UStaticMesh*>(
        UObject::MakeObject(UStaticMesh::StaticClass(), GetTransientPackage(), FName(), 0));
    UObject::RunNativeConstructor(Huge);
    for (int32_t T = 0; T < 21846; ++T)
    {
        FStaticMeshSourceTriangle Tri;
        for (int32_t K = 0; K < 3; ++K)
            Tri.Vertices[K] = FVector(float(T), float(K), 0.0f);
        Huge->SourceTriangles.AddItem(Tri);
    }
    FClothSource& Big = Cache.FindOrAddClothSource(*Huge, FVector(1, 1, 1));
    EXPECT_EQ(Big.Vertices.size(), 65538u);
    EXPECT_EQ(Cache.GetClothMesh(Big, FVector(1, 1, 1)), nullptr);
}

TEST_F(ClothActorTest, AClothActorHangsFromItsOwnShapesAndRestsWhileNotDrawn)
{
    // Invalid settings or no mesh: no cloth.
    AClothProbe* Bad = SpawnCloth(FVector(-400, 0, 300), false, 1.0f);
    Scene->CreateActorPhysics(Bad, 0, true);
    EXPECT_EQ(ClothOf(Bad), nullptr);
    AClothProbe* Bare = SpawnCloth(FVector(-400, 200, 300), false);
    Bare->msVisual.StaticMesh = nullptr;
    EXPECT_FALSE(Scene->CreateClothForActor(Bare, true));

    AClothProbe* Actor = SpawnCloth(FVector(0, 0, 300), true);
    Scene->CreateActorPhysics(Actor, 0, true);
    FPhysicsCloth* Cloth = ClothOf(Actor);
    ASSERT_NE(Cloth, nullptr);
    ASSERT_NE(Cloth->GetCloth(), nullptr);
    ASSERT_NE(Cloth->GetAttachmentBody(), nullptr);
    EXPECT_EQ(Cloth->GetAttachmentBody()->GetNbShapes(), 2u);
    FPhysicsRenderMesh& Mesh = Cloth->GetRenderMesh();
    // The renderer finds the cloth's mesh through the actor; other actors have none.
    EXPECT_EQ(GetActorRenderMesh(Actor), static_cast<FPhysicsMeshSource*>(&Mesh));
    EXPECT_EQ(GetActorRenderMesh(Bare), nullptr);
    // 25 vertices with tear factor 1.5 leave room for 62.
    EXPECT_EQ(Mesh.Positions.size(), 62u);
    EXPECT_EQ(Mesh.NumVertices, 25u);
    EXPECT_EQ(Mesh.Indices.size(), 32u * 3u);
    EXPECT_FLOAT_EQ(Mesh.UVs[24][0], 1.0f);

    Mesh.LastDrawnFrame = GEngineFrameCounter;
    for (int32_t Frame = 0; Frame < 120; ++Frame)
    {
        Step(1);
        Cloth->Update(0);
    }
    // The held corners stay; the far edge hangs about a sheet's length below.
    const auto Find = [&](const FVector& Local)
    {
        const physdk::Vec3 Want = ToSdk(Local + Actor->msPosition.Location);
        size_t Best = 0;
        for (size_t I = 0; I < 25; ++I)
            if ((physdk::Vec3(Mesh.Positions[I].X, Mesh.Positions[I].Y, Mesh.Positions[I].Z) - Want).Length() <
                (physdk::Vec3(Mesh.Positions[Best].X, Mesh.Positions[Best].Y, Mesh.Positions[Best].Z) - Want)
                    .Length())
                Best = I;
        return Best;
    };
    const size_t Held = Find(FVector(0, 0, 0));
    EXPECT_NEAR(Mesh.Positions[Held].Z, 3.0f, 1e-3f);
    EXPECT_LT(Mesh.Bounds.Min.Z, 250.0f);
    EXPECT_NEAR(Mesh.Bounds.Max.Z, 300.0f, 5.0f);
    const uint32_t Revision = Mesh.Revision;
    EXPECT_GE(Revision, 120u);

    // Not drawn for 20 frames: back to the particles it was made with, then static.
    GEngineFrameCounter += 20;
    Cloth->Update(0);
    EXPECT_TRUE(Cloth->GetFlags() & physdk::CLF_Static);
    EXPECT_NEAR(Mesh.Bounds.Min.Z, 300.0f, 0.5f);
    Step(1); // the particles reach the mesh with the next step
    const FVector Rested = Mesh.Positions[24];
    EXPECT_NEAR(Rested.Z, 3.0f, 1e-4f);
    Step(10);
    Cloth->Update(0);
    EXPECT_EQ(Mesh.Positions[24], Rested);
    EXPECT_EQ(Mesh.Revision, Revision + 1);
    // Drawn again: it simulates from the next update on.
    Mesh.LastDrawnFrame = GEngineFrameCounter - 19;
    Cloth->Update(0);
    EXPECT_FALSE(Cloth->GetFlags() & physdk::CLF_Static);
    Step(10);
    EXPECT_NE(Mesh.Positions[24], Rested);

    // Frozen: updates stop; unfrozen: they go on.
    Cloth->SetFrozen(0.0f);
    EXPECT_TRUE(Cloth->IsFrozen());
    const uint32_t FrozenRevision = Mesh.Revision;
    Cloth->Update(0);
    EXPECT_EQ(Mesh.Revision, FrozenRevision);
    Cloth->SetFrozen(1.0f);
    Cloth->Update(0);
    EXPECT_EQ(Mesh.Revision, FrozenRevision + 1);

    // Its physics goes with the cloth and the attachment body.
    physdk::Scene& Sdk = *Scene->GetWrapper()->GetScene();
    const uint32_t Actors = Sdk.GetNbActors();
    Scene->ReleaseActorPhysics(Actor);
    EXPECT_EQ(Sdk.GetNbCloths(), 0u);
    EXPECT_EQ(Sdk.GetNbActors(), Actors - 1);
}

TEST_F(ClothActorTest, RaysHitClothsUnlessStaticOnlyOrUnqueryableAndNearerClothsShortenTheRay)
{
    // Two flat sheets above each other, both crossed by a ray going down.
    AClothProbe* Upper = SpawnCloth(FVector(0, 0, 400), false);
    AClothProbe* Lower = SpawnCloth(FVector(0, 0, 300), false);
    const auto Cast = [&](FPhysicsHit* Hits, int32_t Capacity, uint32_t Flags)
    { return Scene->RayCheck(nullptr, Hits, Capacity, FVector(30, 30, 500), FVector(0, 0, -250), 0x7FFFF, 0, Flags); };

    // The farther sheet first in the scene's list: both are hit, nearer first.
    Scene->CreateActorPhysics(Lower, 0, false);
    Scene->CreateActorPhysics(Upper, 0, false);
    FPhysicsHit Hits[4];
    ASSERT_EQ(Cast(Hits, 4, PQ_Geometry), 2);
    EXPECT_EQ(Hits[0].Actor, Upper);
    EXPECT_EQ(Hits[1].Actor, Lower);
    EXPECT_EQ(Hits[0].Kind, 1);
    EXPECT_NEAR(Hits[0].Distance, 100.0f, 0.1f);
    EXPECT_NEAR(Hits[1].Distance, 200.0f, 0.1f);
    EXPECT_NEAR(Hits[0].Impact.Z, 400.0f, 0.1f);
    EXPECT_EQ(Hits[0].Normal, FVector(0, 0, 1)); // facing the ray
    // The particle at (25, 25), the welded vertex nearest the hit.
    const FClothSource& Source = *Scene->GetWrapper()->CookingCache.GetClothSources()[0];
    ASSERT_LT(size_t(Hits[0].Part), Source.Vertices.size());
    EXPECT_EQ(Source.Vertices[size_t(Hits[0].Part)], FVector(25, 25, 0));
    EXPECT_EQ(Hits[0].GeometryA, FVector(25, 25, 400));
    EXPECT_EQ(Hits[0].Face, -1);
    EXPECT_EQ(Cast(nullptr, 0, 0), 1);

    // Not for static-only queries, nor for an unqueryable cloth.
    EXPECT_EQ(Cast(Hits, 4, PQ_StaticOnly), 0);
    ClothOf(Upper)->SetQueryable(false);
    ASSERT_EQ(Cast(Hits, 4, 0), 1);
    EXPECT_EQ(Hits[0].Actor, Lower);
    ClothOf(Upper)->SetQueryable(true);

    // The nearer sheet first: the farther one lies beyond the shortened ray.
    Scene->ReleaseActorPhysics(Lower);
    Scene->CreateActorPhysics(Lower, 0, false);
    ASSERT_EQ(Cast(Hits, 4, 0), 1);
    EXPECT_EQ(Hits[0].Actor, Upper);
}

TEST_F(ClothActorTest, ClothVertexForcesFollowTheEngineModesAndUnits)
{
    AClothProbe* Actor = SpawnCloth(FVector(0, 0, 300), false);
    Actor->Settings.Tearing = 1.0f; // tearable
    Scene->CreateActorPhysics(Actor, 0, false);
    physdk::Cloth* Cloth = ClothOf(Actor)->GetCloth();
    ASSERT_NE(Cloth, nullptr);
    ASSERT_TRUE(Cloth->GetFlags() & physdk::CLF_Tearable);
    struct FCase
    {
        int32_t Mode;
        const char* Recorded;
    };
    const FCase Cases[] = {
        {0, "Cloth.AddForceAtVertex 0 0 1 3 0"},   // force, scaled
        {1, "Cloth.AddForceAtVertex 0 0 1 3 1"},   // impulse, scaled
        {2, "Cloth.AddForceAtVertex 0 0 100 3 2"}, // velocity change, as given
        {5, "Cloth.AddForceAtVertex 0 0 100 3 5"}, // acceleration, as given
        {9, "Cloth.AddForceAtVertex 0 0 1 3 0"},   // unknown: force
    };
    physdk::SetTestMode(true);
    for (const FCase& Case : Cases)
    {
        physdk::ClearTestCalls();
        AddClothVertexForce(Case.Mode, FVector(0, 0, 100), *Cloth, 3);
        const std::vector<std::string>& Calls = physdk::TestCalls();
        ASSERT_FALSE(Calls.empty()) << Case.Mode;
        EXPECT_EQ(Calls[0], Case.Recorded) << Case.Mode;
    }
    physdk::SetTestMode(false);
}

} // namespace
