// The physics layer against raw Bullet on the same work: stepping a scene of
// 500 boxes on a floor, and rays through a scene of 500 boxes; the swept
// sphere primitive against a plain closed-form sphere-plane sweep; the
// level mesh weld on a 100,000-vertex grid.

#include "physics/queries/SweepTests.h"
#include "physics/scene/LevelCollisionMesh.h"
#include "platform/physics_sdk/PhysicsSdk.h"

#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace
{

constexpr int BoxCount = 500;

// Box positions on a 20 x 25 grid, three layers high with jitter (varied, repeatable).
std::vector<physdk::Vec3> BoxPositions()
{
    std::mt19937 Random(7);
    std::uniform_real_distribution<float> Jitter(-0.1f, 0.1f);
    std::vector<physdk::Vec3> Out;
    for (int I = 0; I < BoxCount; ++I)
        Out.emplace_back(float(I % 20) * 1.2f + Jitter(Random), float((I / 20) % 25) * 1.2f + Jitter(Random),
                         0.6f + float(I % 3) * 1.1f);
    return Out;
}

struct FLayerScene
{
    FLayerScene()
    {
        Sdk = physdk::CreatePhysicsSdk(physdk::SdkVersion, nullptr, nullptr, physdk::SdkDesc());
        physdk::SceneDesc Desc;
        Desc.Gravity = physdk::Vec3(0, 0, -9.81f);
        Desc.TimeStepMethod = 1;
        Scene = Sdk->CreateScene(Desc);
        physdk::ShapeDesc Floor;
        Floor.Type = physdk::ShapePlane;
        physdk::ActorDesc FloorActor;
        FloorActor.Shapes = {&Floor};
        Scene->CreateActor(FloorActor);
        for (const physdk::Vec3& P : BoxPositions())
        {
            physdk::ShapeDesc Box;
            Box.Type = physdk::ShapeBox;
            Box.Dimensions = physdk::Vec3(0.5f, 0.5f, 0.5f);
            physdk::BodyDesc Body;
            physdk::ActorDesc Actor;
            Actor.Shapes = {&Box};
            Actor.Body = &Body;
            Actor.Density = 100.0f;
            Actor.GlobalPose.t = P;
            Scene->CreateActor(Actor);
        }
    }
    ~FLayerScene() { Sdk->Release(); }
    physdk::Sdk* Sdk;
    physdk::Scene* Scene;
};

struct FBulletScene
{
    FBulletScene()
        : Dispatcher(&Configuration), World(&Dispatcher, &Broadphase, &Solver, &Configuration), Floor(btVector3(0, 0, 1), 0),
          Box(btVector3(0.5f, 0.5f, 0.5f))
    {
        World.setGravity(btVector3(0, 0, -9.81f));
        auto Ground = std::make_unique<btRigidBody>(0.0f, nullptr, &Floor);
        World.addRigidBody(Ground.get());
        Bodies.push_back(std::move(Ground));
        btVector3 Inertia;
        Box.calculateLocalInertia(100.0f, Inertia);
        for (const physdk::Vec3& P : BoxPositions())
        {
            auto Body = std::make_unique<btRigidBody>(100.0f, nullptr, &Box, Inertia);
            Body->setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(P.x, P.y, P.z)));
            World.addRigidBody(Body.get());
            Bodies.push_back(std::move(Body));
        }
    }
    ~FBulletScene()
    {
        for (auto& Body : Bodies)
            World.removeRigidBody(Body.get());
    }
    btDefaultCollisionConfiguration Configuration;
    btCollisionDispatcher Dispatcher;
    btDbvtBroadphase Broadphase;
    btSequentialImpulseConstraintSolver Solver;
    btDiscreteDynamicsWorld World;
    btStaticPlaneShape Floor;
    btBoxShape Box;
    std::vector<std::unique_ptr<btRigidBody>> Bodies;
};

void StepLayer(benchmark::State& State)
{
    FLayerScene Scene;
    for (auto _ : State)
    {
        Scene.Scene->Lock();
        Scene.Scene->Simulate(1.0f / 60.0f);
        Scene.Scene->Unlock();
        Scene.Scene->FetchResults(1, true);
    }
}
BENCHMARK(StepLayer)->Unit(benchmark::kMillisecond);

void StepBullet(benchmark::State& State)
{
    FBulletScene Scene;
    for (auto _ : State)
        Scene.World.stepSimulation(1.0f / 60.0f, 0, 1.0f / 60.0f);
}
BENCHMARK(StepBullet)->Unit(benchmark::kMillisecond);

std::vector<physdk::Ray> Rays()
{
    std::mt19937 Random(11);
    std::uniform_real_distribution<float> Along(0.0f, 30.0f);
    std::vector<physdk::Ray> Out;
    for (int I = 0; I < 256; ++I)
    {
        const physdk::Vec3 From(Along(Random), Along(Random), 8.0f);
        physdk::Vec3 Dir = physdk::Vec3(Along(Random), Along(Random), 0.0f) - physdk::Vec3(From.x, From.y, 8.0f);
        Dir.z = -6.0f;
        Out.push_back({From, Dir * (1.0f / Dir.Length())});
    }
    return Out;
}

void RaysLayer(benchmark::State& State)
{
    FLayerScene Scene;
    const auto List = Rays();
    size_t I = 0;
    for (auto _ : State)
    {
        physdk::RaycastHit Hit;
        benchmark::DoNotOptimize(Scene.Scene->RaycastClosestShape(List[I++ % List.size()], physdk::AllShapes, Hit,
                                                                  0xFFFFFFFF, 40.0f, physdk::RC_Distance, nullptr));
    }
}
BENCHMARK(RaysLayer);

void RaysBullet(benchmark::State& State)
{
    FBulletScene Scene;
    const auto List = Rays();
    size_t I = 0;
    for (auto _ : State)
    {
        const physdk::Ray& R = List[I++ % List.size()];
        const btVector3 From(R.Origin.x, R.Origin.y, R.Origin.z);
        const btVector3 To = From + btVector3(R.Dir.x, R.Dir.y, R.Dir.z) * 40.0f;
        btCollisionWorld::ClosestRayResultCallback Result(From, To);
        Scene.World.rayTest(From, To, Result);
        benchmark::DoNotOptimize(Result.m_collisionObject);
    }
}
BENCHMARK(RaysBullet);

void SweepSphereBoxPrimitive(benchmark::State& State)
{
    const FVector Axes[3] = {FVector(1, 0, 0), FVector(0, 1, 0), FVector(0, 0, 1)};
    std::mt19937 Random(5);
    std::uniform_real_distribution<float> Offset(-1.5f, 1.5f);
    std::vector<FSweptSphere> Sweeps;
    for (int I = 0; I < 256; ++I)
        Sweeps.push_back({FVector(-5, Offset(Random), Offset(Random)), FVector(10, Offset(Random), 0), 0.5f, 0});
    size_t I = 0;
    for (auto _ : State)
    {
        const FSweptSphere& S = Sweeps[I++ % Sweeps.size()];
        const FSweepBox Box = BuildSweepBox(FVector(), FVector(1, 1, 1), Axes, S.V);
        FSweepHit Hit;
        benchmark::DoNotOptimize(SweepSphereBox(S, Box, nullptr, Hit));
    }
}
BENCHMARK(SweepSphereBoxPrimitive);

void WeldLevelGrid(benchmark::State& State)
{
    // A 316 x 316 grid of quads: about 100,000 vertices, each shared by four quads.
    constexpr int Side = 316;
    for (auto _ : State)
    {
        FLevelCollisionMesh Mesh;
        for (int Y = 0; Y + 1 < Side; ++Y)
            for (int X = 0; X + 1 < Side; ++X)
            {
                FLevelPolygon Quad;
                Quad.Vertices = {FVector(float(X) * 64, float(Y) * 64, 0), FVector(float(X + 1) * 64, float(Y) * 64, 0),
                                 FVector(float(X + 1) * 64, float(Y + 1) * 64, 0),
                                 FVector(float(X) * 64, float(Y + 1) * 64, 0)};
                Mesh.AddPolygon(Quad);
            }
        benchmark::DoNotOptimize(Mesh.Vertices.size());
    }
}
BENCHMARK(WeldLevelGrid)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
