// A level's physics scene without a level: the wrapper's set-up, the step
// clamp and the refused scene, ray queries with sorted hits, a body's fall
// and sleep ramp, and the simulation thread's protocol.

#include "physics/PhysicsManager.h"
#include "physics/PhysicsServices.h"
#include "physics/bodies/PhysicsObject.h"
#include "physics/queries/RaycastReport.h"
#include "physics/queries/SweepTests.h"
#include "physics/CookedMeshStream.h"
#include "physics/scene/PhysicsScene.h"
#include "physics/scene/PhysicsSceneWrapper.h"
#include "physics/scene/SimulationThread.h"

#include "engine/EngineServices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{

class PhysicsSceneTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        physdk::SetTestMode(true);
        ASSERT_TRUE(GPhysicsManager.Init(FPhysicsManagerParams()));
    }
    void TearDown() override
    {
        GPhysicsManager.Release();
        physdk::SetTestMode(false);
    }

    static int CountCalls(const std::string& Prefix)
    {
        const auto& Calls = physdk::TestCalls();
        return int(std::count_if(Calls.begin(), Calls.end(),
                                 [&](const std::string& C) { return C.rfind(Prefix, 0) == 0; }));
    }

    // A static box (engine units) as a bare SDK actor of the scene.
    static physdk::Actor* StaticBox(FPhysicsScene& Scene, const FVector& Center, const FVector& Half)
    {
        physdk::ShapeDesc Box;
        Box.Type = physdk::ShapeBox;
        Box.Dimensions = ToSdk(Half);
        Box.Groups = physdk::GroupsMask{0x7FFFF, 0, 0x7FFFF, 0};
        physdk::ActorDesc Desc;
        Desc.Shapes = {&Box};
        Desc.GlobalPose.t = ToSdk(Center);
        return Scene.GetWrapper()->GetScene()->CreateActor(Desc);
    }
};

TEST_F(PhysicsSceneTest, WrapperBuildsTheSceneAndClampsSteps)
{
    physdk::ClearTestCalls();
    FPhysicsScene Scene(nullptr);
    FPhysicsSceneWrapper* Wrapper = Scene.GetWrapper();
    ASSERT_NE(Wrapper, nullptr);
    ASSERT_NE(Wrapper->GetScene(), nullptr);
    // Without level geometry: no bounds, no boundary planes; the box stays empty.
    EXPECT_EQ(Wrapper->GetScene()->GetMaxBounds(), nullptr);
    EXPECT_EQ(Wrapper->GetScene()->GetNbActors(), 0u);
    EXPECT_TRUE(Wrapper->GetBounds().IsEmpty());
    float MaxStep;
    uint32_t Iterations;
    int32_t Method;
    Wrapper->GetScene()->GetTiming(MaxStep, Iterations, Method);
    // Fixed steps of 1/60 s, at most 8 a call: the frame rate does not change a body's path.
    EXPECT_FLOAT_EQ(MaxStep, 1.0f / 60.0f);
    EXPECT_EQ(Iterations, 8u);
    EXPECT_EQ(Method, 0);
    physdk::MaterialDesc Default;
    Wrapper->GetScene()->GetMaterialFromIndex(0)->SaveToDesc(Default);
    EXPECT_FLOAT_EQ(Default.DynamicFriction, 0.7f);
    EXPECT_FLOAT_EQ(Default.StaticFriction, 0.9f);
    EXPECT_FLOAT_EQ(Default.Restitution, 0.15f);
    EXPECT_EQ(Wrapper->GetScene()->GetActorGroupPairFlags(0, 1), 6u);

    for (const auto& [Asked, Stepped] : {std::pair{0.0001f, "0.0005"}, {0.1f, "0.05"}, {0.02f, "0.02"}})
    {
        physdk::ClearTestCalls();
        Scene.Simulate(Asked);
        // A second start before the fetch merges into the first.
        Scene.Simulate(Asked);
        EXPECT_EQ(CountCalls("Scene.Simulate"), 1);
        EXPECT_EQ(physdk::TestCalls()[0], std::string("Scene.Simulate ") + Stepped);
        EXPECT_TRUE(Scene.FetchResults());
        EXPECT_FALSE(Scene.FetchResults()); // nothing simulated since
    }
}

TEST_F(PhysicsSceneTest, WrapperBoundsAndPlanesFromLevelPoints)
{
    FPhysicsSceneWrapper Wrapper(nullptr, {FVector(-500, -200, 0), FVector(1000, 300, 400)});
    ASSERT_NE(Wrapper.GetScene(), nullptr);
    const physdk::Bounds3* Bounds = Wrapper.GetScene()->GetMaxBounds();
    ASSERT_NE(Bounds, nullptr);
    EXPECT_NEAR(Bounds->Min.x, -26.0f, 1e-4f);
    EXPECT_NEAR(Bounds->Max.z, 25.0f, 1e-4f);
    // Six planes 1 m outside the level, facing in: a point inside is clear of
    // all, one 2 m outside lies behind the nearest plane.
    ASSERT_EQ(Wrapper.GetScene()->GetNbActors(), 6u);
    const physdk::Sphere Inside{physdk::Vec3(0, 0, 1), 0.1f};
    EXPECT_EQ(Wrapper.GetScene()->OverlapSphereShapes(Inside, physdk::AllShapes, 0, nullptr, nullptr, 0xFFFFFFFF,
                                                      nullptr, true),
              0u);
    const physdk::Sphere Beyond{physdk::Vec3(12, 0, 1), 0.1f};
    EXPECT_EQ(Wrapper.GetScene()->OverlapSphereShapes(Beyond, physdk::AllShapes, 0, nullptr, nullptr, 0xFFFFFFFF,
                                                      nullptr, true),
              1u);
}

TEST_F(PhysicsSceneTest, RefusedSceneLeavesAnEmptyWrapperThatDoesNothing)
{
    physdk::ScriptFailure("Sdk.CreateScene");
    FPhysicsScene Scene(nullptr);
    ASSERT_NE(Scene.GetWrapper(), nullptr);
    EXPECT_EQ(Scene.GetWrapper()->GetScene(), nullptr);
    Scene.Simulate(0.016f);
    EXPECT_FALSE(Scene.FetchResults());
    FPhysicsHit Hits[2];
    EXPECT_EQ(Scene.RayCheck(nullptr, Hits, 2, FVector(), FVector(100, 0, 0), 0, 0, 0), 0);
    EXPECT_FALSE(Scene.CreateLevelBody());
    // A reset gets a scene again.
    Scene.ResetScene();
    EXPECT_NE(Scene.GetWrapper()->GetScene(), nullptr);
}

TEST_F(PhysicsSceneTest, ASceneOutlivingItsSdkIsLeftAlone)
{
    FPhysicsScene Scene(nullptr);
    ASSERT_NE(StaticBox(Scene, FVector(100, 0, 0), FVector(10, 10, 10)), nullptr);
    // The engine's shutdown may release the SDK before the last level goes.
    GPhysicsManager.Release();
    EXPECT_EQ(Scene.GetWrapper()->GetScene(), nullptr);
    Scene.Simulate(0.016f);
    EXPECT_FALSE(Scene.FetchResults());
    FPhysicsHit Hit;
    EXPECT_EQ(Scene.RayCheck(nullptr, &Hit, 1, FVector(), FVector(200, 0, 0), 0x7FFFF, 0, 0), 0);
    // A new SDK does not bring the old scene back.
    ASSERT_TRUE(GPhysicsManager.Init(FPhysicsManagerParams()));
    EXPECT_EQ(Scene.GetWrapper()->GetScene(), nullptr);
    Scene.ResetScene();
    EXPECT_NE(Scene.GetWrapper()->GetScene(), nullptr);
}

TEST_F(PhysicsSceneTest, RayHitsAreSortedBoundedAndResetPerSlot)
{
    FPhysicsScene Scene(nullptr);
    // Boxes along +X in creation order 5, 1, 4, 2, 3 (metres), one a sphere.
    for (float X : {500.0f, 100.0f, 400.0f, 200.0f})
        ASSERT_NE(StaticBox(Scene, FVector(X, 0, 0), FVector(10, 50, 50)), nullptr);
    physdk::ShapeDesc Sphere;
    Sphere.Type = physdk::ShapeSphere;
    Sphere.Radius = 0.1f;
    Sphere.Groups = physdk::GroupsMask{0x7FFFF, 0, 0x7FFFF, 0};
    physdk::ActorDesc Desc;
    Desc.Shapes = {&Sphere};
    Desc.GlobalPose.t = physdk::Vec3(3, 0, 0);
    ASSERT_NE(Scene.GetWrapper()->GetScene()->CreateActor(Desc), nullptr);

    FPhysicsHit Hits[3];
    EXPECT_EQ(Scene.RayCheck(nullptr, Hits, 3, FVector(), FVector(1000, 0, 0), 0x7FFFF, 0, PQ_Geometry), 3);
    EXPECT_NEAR(Hits[0].Distance, 90.0f, 1e-2f);
    EXPECT_NEAR(Hits[1].Distance, 190.0f, 1e-2f);
    EXPECT_NEAR(Hits[2].Distance, 290.0f, 1e-2f);
    EXPECT_EQ(Hits[0].Kind, 3);
    // The sphere's slot was a box's before the sort moved things: its fields are its own.
    EXPECT_EQ(Hits[2].Kind, 4);
    EXPECT_NEAR(Hits[2].GeometryA.X, 300.0f, 1e-2f);
    EXPECT_NEAR(Hits[2].GeometryRadius, 10.0f, 1e-3f);
    EXPECT_NEAR(Hits[0].Normal.X, -1.0f, 1e-4f);
    EXPECT_NEAR(Hits[0].Impact.X, 90.0f, 1e-2f);

    // Count only; too short; a ray vector below the threshold.
    EXPECT_EQ(Scene.RayCheck(nullptr, Hits, 0, FVector(), FVector(1000, 0, 0), 0x7FFFF, 0, 0), 1);
    EXPECT_EQ(Scene.RayCheck(nullptr, Hits, 3, FVector(), FVector(80, 0, 0), 0x7FFFF, 0, 0), 0);
    EXPECT_EQ(Scene.RayCheck(nullptr, Hits, 3, FVector(), FVector(0.00001f, 0, 0), 0x7FFFF, 0, 0), 0);
    // The groups filter drops shapes whose third mask word shares a bit.
    EXPECT_EQ(Scene.RayCheck(nullptr, Hits, 3, FVector(), FVector(1000, 0, 0), 0x7FFFF, 0x1, 0), 0);
}

TEST_F(PhysicsSceneTest, SweepsMeetMeshesBoxesAndSpheresInOrder)
{
    FPhysicsScene Scene(nullptr);
    physdk::Scene* Sdk = Scene.GetWrapper()->GetScene();
    // A floor of two triangles at z = 0 (engine units 2000 square), facing up.
    const float Floor[] = {-10, -10, 0, 10, -10, 0, 10, 10, 0, -10, 10, 0};
    const uint32_t Indices[] = {0, 1, 2, 0, 2, 3};
    physdk::TriangleMeshDesc MeshDesc;
    MeshDesc.NumVertices = 4;
    MeshDesc.NumTriangles = 2;
    MeshDesc.Points = Floor;
    MeshDesc.Triangles = Indices;
    FCookedMeshStream Cooked;
    ASSERT_TRUE(GPhysicsManager.GetCooking()->CookTriangleMesh(MeshDesc, Cooked));
    physdk::ShapeDesc Mesh;
    Mesh.Type = physdk::ShapeMesh;
    Mesh.Mesh = GPhysicsManager.GetSdk()->CreateTriangleMesh(Cooked);
    ASSERT_NE(Mesh.Mesh, nullptr);
    physdk::ActorDesc Ground;
    Ground.Shapes = {&Mesh};
    ASSERT_NE(Sdk->CreateActor(Ground), nullptr);
    ASSERT_NE(StaticBox(Scene, FVector(300, 0, 100), FVector(50, 50, 100)), nullptr);

    struct FCase
    {
        const char* Name;
        bool bCapsule;
        FVector Start, Delta;
        float Radius;
        float Time;
        int32_t Kind;
    };
    const FCase Cases[] = {
        {"sphere onto the floor", false, FVector(0, 0, 200), FVector(0, 0, -400), 50, 150.0f / 400.0f, 3},
        {"sphere into the box side", false, FVector(0, 0, 100), FVector(600, 0, 0), 50, 200.0f / 600.0f, 3},
        {"sphere over the box", false, FVector(0, 0, 300), FVector(600, 0, 0), 50, 1.0f, 0},
        {"capsule into the box side", true, FVector(0, 0, 100), FVector(600, 0, 0), 40, 210.0f / 600.0f, 0},
        {"capsule onto the floor", true, FVector(-500, 0, 300), FVector(0, 0, -400), 40, 200.0f / 400.0f, 3},
    };
    for (const FCase& Case : Cases)
    {
        FSweepHit Hit;
        AActor* HitActor = nullptr;
        const bool Found =
            Case.bCapsule
                ? Scene.SweepCapsule(nullptr, Hit, HitActor, Case.Start - FVector(0, 0, 60), Case.Start + FVector(0, 0, 60),
                                     Case.Radius, Case.Delta, 0, 0)
                : Scene.SweepSphere(nullptr, Hit, HitActor, Case.Start, Case.Radius, Case.Delta, 0, 0);
        EXPECT_EQ(Found, Case.Time < 1.0f) << Case.Name;
        EXPECT_NEAR(Hit.Time, Case.Time, 1e-3f) << Case.Name;
        if (Case.Kind)
        {
            EXPECT_EQ(Hit.FeatureKind, Case.Kind) << Case.Name;
        }
    }
    // Overlaps: the box's shape, not the floor's, near the box; a yes/no capsule check.
    std::vector<FPhysicsScene::FOverlap> Found;
    EXPECT_TRUE(Scene.OverlapSphere(0, Found, FVector(300, 0, 100), 60, false));
    ASSERT_EQ(Found.size(), 1u);
    EXPECT_NEAR(Found[0].Position.X, 300.0f, 1e-2f);
    EXPECT_FALSE(Scene.OverlapSphere(0x7FFFF, Found, FVector(300, 0, 100), 60, false)); // filtered
    EXPECT_TRUE(Found.empty());
    EXPECT_TRUE(Scene.OverlapCapsule(nullptr, nullptr, FVector(0, 0, 30), FVector(0, 0, 90), 40, 0, false));
    EXPECT_FALSE(Scene.OverlapCapsule(nullptr, nullptr, FVector(0, 0, 50), FVector(0, 0, 90), 40, 0, false));
    std::vector<FPhysicsScene::FOverlap> First;
    EXPECT_TRUE(Scene.OverlapCapsule(nullptr, &First, FVector(0, 0, 30), FVector(400, 0, 30), 40, 0, true));
    EXPECT_TRUE(First.empty()); // the first shape ends the query unrecorded

    // A zero sweep finds nothing.
    FSweepHit Hit;
    AActor* HitActor = nullptr;
    EXPECT_FALSE(Scene.SweepSphere(nullptr, Hit, HitActor, FVector(0, 0, 40), 50, FVector(), 0, 0));
}

TEST_F(PhysicsSceneTest, TriangleCacheReusesEntriesInTurn)
{
    FPhysicsScene Scene(nullptr);
    physdk::Scene* Sdk = Scene.GetWrapper()->GetScene();
    const float Quad[] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    const uint32_t Indices[] = {0, 1, 2, 0, 2, 3};
    physdk::TriangleMeshDesc MeshDesc;
    MeshDesc.NumVertices = 4;
    MeshDesc.NumTriangles = 2;
    MeshDesc.Points = Quad;
    MeshDesc.Triangles = Indices;
    FCookedMeshStream Cooked;
    ASSERT_TRUE(GPhysicsManager.GetCooking()->CookTriangleMesh(MeshDesc, Cooked));
    physdk::ShapeDesc Mesh;
    Mesh.Type = physdk::ShapeMesh;
    Mesh.Mesh = GPhysicsManager.GetSdk()->CreateTriangleMesh(Cooked);
    std::vector<physdk::Actor*> Actors;
    for (int I = 0; I < 17; ++I)
    {
        physdk::ActorDesc Desc;
        Desc.Shapes = {&Mesh};
        Desc.GlobalPose.t = physdk::Vec3(float(I) * 2, 0, 0);
        Actors.push_back(Sdk->CreateActor(Desc));
    }
    FTriangleCache& Cache = Scene.GetWrapper()->MeshCache;
    const auto ShapeOf = [&](int I) { return Actors[size_t(I)]->GetShapes()[0]; };
    for (int I = 0; I < 16; ++I)
    {
        const FTriangleCache::FLocked Got = Cache.GetMeshTriangles(*ShapeOf(I), false);
        ASSERT_EQ(Got.Triangles->size(), 2u);
        EXPECT_FLOAT_EQ((*Got.Triangles)[0].A.X, float(I) * 2); // world space
        EXPECT_FLOAT_EQ((*Got.Triangles)[0].Normal.Z, 1.0f);
    }
    // Shape 0 is used again (no refill), yet the 17th still takes entry 0: turn order, not recency.
    Cache.GetMeshTriangles(*ShapeOf(0), false);
    EXPECT_EQ(Cache.Refills(), 16u);
    Cache.GetMeshTriangles(*ShapeOf(16), false);
    EXPECT_EQ(Cache.EntryShape(0), ShapeOf(16));
    EXPECT_EQ(Cache.EntryShape(1), ShapeOf(1));
    // The level's mesh keeps the reserved entry.
    Cache.GetMeshTriangles(*ShapeOf(3), true);
    EXPECT_EQ(Cache.EntryShape(FTriangleCache::EntryCount), nullptr); // shape 3 was cached already
    EXPECT_TRUE(Scene.GetWrapper()->ReleaseShapesFromCaches(*Actors[3]));
    EXPECT_FALSE(Scene.GetWrapper()->ReleaseShapesFromCaches(*Actors[3]));
    Cache.GetMeshTriangles(*ShapeOf(3), true);
    EXPECT_EQ(Cache.EntryShape(FTriangleCache::EntryCount), ShapeOf(3));

    // A dynamic convex is refilled on every use, in the reserved entry.
    std::vector<float> Corners;
    for (int C = 0; C < 8; ++C)
        Corners.insert(Corners.end(), {(C & 1) ? 0.5f : -0.5f, (C & 2) ? 0.5f : -0.5f, (C & 4) ? 0.5f : -0.5f});
    physdk::ConvexMeshDesc ConvexDesc;
    ConvexDesc.NumVertices = 8;
    ConvexDesc.Points = Corners.data();
    FCookedMeshStream Hull;
    ASSERT_TRUE(GPhysicsManager.GetCooking()->CookConvexMesh(ConvexDesc, Hull));
    physdk::ShapeDesc Convex;
    Convex.Type = physdk::ShapeConvex;
    Convex.Convex = GPhysicsManager.GetSdk()->CreateConvexMesh(Hull);
    physdk::BodyDesc Body;
    physdk::ActorDesc Moving;
    Moving.Shapes = {&Convex};
    Moving.Body = &Body;
    Moving.Density = 1.0f;
    physdk::Actor* Dynamic = Sdk->CreateActor(Moving);
    ASSERT_NE(Dynamic, nullptr);
    FTriangleCache& Convexes = Scene.GetWrapper()->ConvexCache;
    for (int I = 0; I < 3; ++I)
        EXPECT_EQ(Convexes.GetConvexTriangles(*Dynamic->GetShapes()[0]).Triangles->size(), 12u);
    EXPECT_EQ(Convexes.Refills(), 3u);
    EXPECT_EQ(Convexes.EntryShape(FTriangleCache::EntryCount), Dynamic->GetShapes()[0]);
}

TEST_F(PhysicsSceneTest, InsertHitSortedKeepsTheNearestInOrder)
{
    FPhysicsHit Hits[3];
    FPhysicsRaycastReport Report(Hits, 3, nullptr, 0, 0, nullptr);
    for (float D : {5.0f, 1.0f, 4.0f, 2.0f, 3.0f})
    {
        physdk::RaycastHit Hit;
        Hit.Distance = D;
        if (FPhysicsHit* Slot = Report.InsertHitSorted(Hit))
            Slot->Kind = int32_t(D); // what a later field fill would write
    }
    EXPECT_EQ(Report.GetCount(), 3);
    EXPECT_FLOAT_EQ(Hits[0].Distance, 100.0f);
    EXPECT_FLOAT_EQ(Hits[1].Distance, 200.0f);
    EXPECT_FLOAT_EQ(Hits[2].Distance, 300.0f);
    EXPECT_EQ(Hits[0].Kind, 1);
    EXPECT_EQ(Hits[1].Kind, 2);
    EXPECT_EQ(Hits[2].Kind, 3);
    // A new slot holds nothing of the hit that was there before.
    physdk::RaycastHit Nearer;
    Nearer.Distance = 0.5f;
    FPhysicsHit* Slot = Report.InsertHitSorted(Nearer);
    ASSERT_EQ(Slot, &Hits[0]);
    EXPECT_EQ(Slot->Kind, 0);
    EXPECT_EQ(Hits[1].Kind, 1);
}

TEST_F(PhysicsSceneTest, NeverSleepBodyRampsItsDampingThenSleeps)
{
    FPhysicsScene Scene(nullptr);
    ASSERT_NE(StaticBox(Scene, FVector(0, 0, -50), FVector(500, 500, 50)), nullptr);
    FBodySettings Settings;
    Settings.BodyFlags = BodyFlag_NeverSleep;
    Settings.WakeUpCounter = 2.0f;
    Settings.LinearDamping = 0.1f;
    Settings.SleepDamping = 0.5f;
    Settings.SleepLinearVelocity = 0.05f; // compared in SDK units, as stored
    Settings.SleepAngularVelocity = 0.05f;
    physdk::ShapeDesc Box;
    Box.Type = physdk::ShapeBox;
    Box.Dimensions = physdk::Vec3(0.25f, 0.25f, 0.25f);
    Box.Groups = physdk::GroupsMask{0x7FFFF, 0, 0x7FFFF, 0};
    const physdk::BodyDesc Body = BodyDescFromSettings(Settings);
    physdk::ActorDesc Desc;
    Desc.Shapes = {&Box};
    Desc.Body = &Body;
    Desc.Density = 1.0f;
    Desc.GlobalPose.t = physdk::Vec3(0, 0, 1.0f);
    FBodyPhysicsObject Crate(nullptr, Desc, Scene.GetWrapper(), 0, Settings);
    physdk::Actor* Sdk = Crate.GetSDKActor(0);
    ASSERT_NE(Sdk, nullptr);
    EXPECT_NEAR(Sdk->GetMass(), 125.0f, 0.1f); // 1000 kg/m³ of 0.125 m³
    EXPECT_EQ(Crate.GetMotionState(), 2);

    float MaxDamping = 0.0f;
    int Frames = 0;
    for (; Frames < 600 && !Sdk->IsSleeping(); ++Frames)
    {
        Scene.Simulate(1.0f / 30.0f);
        Scene.FetchResults();
        Crate.SyncWithActor(0);
        MaxDamping = std::max(MaxDamping, Sdk->GetLinearDamping());
    }
    EXPECT_TRUE(Sdk->IsSleeping());
    EXPECT_NEAR(Sdk->GetGlobalPose().t.z, 0.25f, 0.02f); // resting on the floor
    EXPECT_NEAR(MaxDamping, 0.6f, 0.02f);                 // LinearDamping + SleepDamping
    EXPECT_GT(Frames, 60);                                // two quiet seconds at least

    // A push wakes it for good.
    Crate.AddForce(FVector(0, 0, 10));
    EXPECT_FALSE(Sdk->IsSleeping());
    EXPECT_GT(Sdk->GetWakeCounter(), 1e30f);
    // Body-space velocity on a body turned 90 degrees about Z.
    physdk::Mat34 Turned = Sdk->GetGlobalPose();
    Turned.M.Row[0] = physdk::Vec3(0, -1, 0);
    Turned.M.Row[1] = physdk::Vec3(1, 0, 0);
    Sdk->SetGlobalPose(Turned);
    Crate.SetLinearVelocity(FVector(100, 0, 0), false);
    EXPECT_NEAR(Sdk->GetLinearVelocity().y, 1.0f, 1e-5f);
    EXPECT_NEAR(Crate.GetLinearVelocity().Y, 100.0f, 1e-3f);
}

TEST_F(PhysicsSceneTest, SimulationThreadStepsAndJoins)
{
    FPhysicsScene Scene(nullptr);
    auto& Thread = GetPhysicsSimulationThread();
    ASSERT_TRUE(Thread.Start());
    const uint32_t Before = Thread.StepsRun();

    // Without a scene a step is answered and nothing is simulated.
    Thread.SetScene(nullptr);
    physdk::ClearTestCalls();
    Thread.BeginStep(0.016);
    Thread.WaitForStep();
    EXPECT_FALSE(Thread.IsBusy());
    EXPECT_EQ(CountCalls("Scene.Simulate"), 0);

    Thread.SetScene(&Scene);
    for (int I = 0; I < 3; ++I)
    {
        Thread.BeginStep(0.2);
        Thread.WaitForStep();
        EXPECT_FALSE(Thread.IsBusy());
        EXPECT_FALSE(Scene.GetWrapper()->IsSimulating()); // the join fetched
    }
    EXPECT_EQ(Thread.StepsRun() - Before, 3u);
    EXPECT_EQ(CountCalls("Scene.Simulate 0.05"), 3);
    EXPECT_EQ(CountCalls("Scene.FetchResults"), 3);

    // Stopping wakes the waiting thread, which ends without stepping.
    EXPECT_TRUE(Thread.StopAndWait(true));
    EXPECT_FALSE(Thread.IsRunning());
    Thread.SetScene(nullptr);
    // A join with no thread to run a begun step returns.
    Thread.BeginStep(0.016);
    Thread.WaitForStep();
    EXPECT_FALSE(Thread.IsBusy());
}

TEST_F(PhysicsSceneTest, ServicesStartAndStopTheManagerWithTheEngine)
{
    GPhysicsManager.Release();
    InstallPhysicsServices();
    FPhysicsServices* Services = GEngineServices.Physics;
    Services->StartSystem(0, 10.0f, 0.1f, 100.0f);
    EXPECT_NE(GPhysicsManager.GetSdk(), nullptr);
    Services->StartSimulationThread();
    EXPECT_TRUE(GetPhysicsSimulationThread().IsRunning());
    Services->StartSimulationStep(0.016);
    Services->WaitForSimulationStep();
    Services->StopSimulationThread();
    EXPECT_FALSE(GetPhysicsSimulationThread().IsRunning());
    Services->ShutdownSystem();
    EXPECT_EQ(GPhysicsManager.GetSdk(), nullptr);
    UninstallPhysicsServices();
}

} // namespace
