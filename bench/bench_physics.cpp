// The physics layer against its peers on the same work: stepping a scene of
// 500 boxes on a floor, rays and capsule sweeps through a scene of 500 boxes
// (raw Bullet); the step's begin-to-join hand-off (a plain condition-variable
// hand-off); the swept sphere primitive (FCL's continuous collision, when
// built with it); the level mesh weld on a 100,000-vertex grid
// (meshoptimizer's vertex remap, when built with it); a 32 x 32 cloth
// patch held at two corners (a raw Bullet soft body of the same links,
// bending constraints, masses and iterations); capsule sweeps through the
// demo map's boxes (the uniform grid the level's collision used before);
// 1,000 particle spheres through the particle services (raw Bullet sphere
// bodies). The queries count their heap allocations (operator new) per query, after a first pass over
// the queries lets the layer's kept lists grow.

#include "CountingNew.h"
#include "EngineObjectSystem.h"

#include "physics/CookedMeshStream.h"
#include "engine/EngineServices.h"
#include "mesh_anim/MeshAnimClasses.h"
#include "mesh_anim/particles/Emitter.h"
#include "mesh_anim/particles/ParticleClasses.h"
#include "mesh_anim/particles/ParticleEmitter.h"
#include "mesh_anim/particles/ParticleServices.h"
#include "physics/PhysicsManager.h"
#include "physics/PhysicsParticleServices.h"
#include "physics/PhysicsServices.h"
#include "physics/particles/ParticlePhysicsObject.h"
#include "render_base/RenderBaseClasses.h"
#include "physics/queries/SweepTests.h"
#include "physics/rope/RopePhysicsObject.h"
#include "physics/softbody/SoftBody.h"
#include "physics/softbody/SoftBodyActor.h"
#include "physics/scene/LevelCollisionMesh.h"
#include "physics/scene/PhysicsScene.h"
#include "physics/scene/PhysicsSceneWrapper.h"
#include "physics/scene/SimulationThread.h"
#include "platform/physics_sdk/PhysicsSdk.h"
#include "tools/mapbuild/MapSource.h"

#include "BenchDemoMap.h"

#include <benchmark/benchmark.h>
#include <BulletSoftBody/btSoftBody.h>
#include <btBulletDynamicsCommon.h>
#ifdef MG_HAVE_FCL
#include <fcl/fcl.h>
#endif
#ifdef MG_HAVE_MESHOPT
#include <meshoptimizer.h>
#endif

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace
{

// Times pieces of the physics layer and, beside each, a peer doing like work. Scenes are usually
// built before the timed loop from fixed seeds or shared helpers such as BoxPositions, Rays and
// DemoMapSweeps, so the two sides start from like input. Raw SDK and Bullet scenes work in metres
// and engine-side code in units of a centimetre, hence the factors of 100, 0.01 and 0.005. The
// counters after a loop show whether both sides ended in a like state. The physics manager, object
// system and simulation thread are process-wide, so a benchmark that starts one must shut it down
// before the next runs.
constexpr int BoxCount = 500;

// Runs Query once per item of a warm-up pass, then under the benchmark's
// loop, and reports the heap allocations per query made in the loop.
template <class FQuery>
void RunCountingAllocations(benchmark::State& State, size_t Count, FQuery&& Query)
{
    // The warm-up calls are not part of State.iterations(), so a caller that sums results inside
    // Query must add Count to its divisor, as the two demo map benchmarks do for their hit share.
    for (size_t I = 0; I < Count; ++I)
        Query(I);
    // Read after the warm-up, so growth of kept buffers is left out. The counter is global:
    // allocations made by other threads during the loop would be counted too.
    const int64_t Before = GNewCount.load(std::memory_order_relaxed);
    // The loop wraps round the inputs, so Count must not be zero. With 256 rays, iteration 256
    // runs ray 0 again.
    size_t I = 0;
    for (auto _ : State)
        Query(I++ % Count);
    // The count is an average over the timed queries; max keeps the divisor at one or more when no
    // iteration ran.
    State.counters["allocs/query"] =
        double(GNewCount.load(std::memory_order_relaxed) - Before) / double(std::max<int64_t>(1, State.iterations()));
}

// Box positions on a 20 x 25 grid, three layers high with jitter (varied, repeatable).
std::vector<physdk::Vec3> BoxPositions()
{
    // The fixed seed gives FLayerScene, FBulletScene and the capsule scene the same boxes, which
    // their comparison rests on.
    std::mt19937 Random(7);
    std::uniform_real_distribution<float> Jitter(-0.1f, 0.1f);
    std::vector<physdk::Vec3> Out;
    // Each grid place holds one box, its height set by I % 3. Box 22 has X near 2 * 1.2 = 2.4, Y
    // near 1.2 and Z = 0.6 + 1.1 = 1.7. Boxes are 1 m wide, so with 1.2 m spacing and 0.1 m of
    // jitter either way neighbours can just touch but do not start overlapped.
    for (int I = 0; I < BoxCount; ++I)
        Out.emplace_back(float(I % 20) * 1.2f + Jitter(Random), float((I / 20) % 25) * 1.2f + Jitter(Random),
                         0.6f + float(I % 3) * 1.1f);
    return Out;
}

// Owns an SDK with one scene: a plane and the 500 boxes, built in the constructor. The destructor
// releases the SDK, so an instance must not be copied, or the SDK would be released twice.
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
        // Descriptors hold pointers to their shapes and body, so the pointed-to locals must live
        // until CreateActor has returned.
        FloorActor.Shapes = {&Floor};
        Scene->CreateActor(FloorActor);
        for (const physdk::Vec3& P : BoxPositions())
        {
            physdk::ShapeDesc Box;
            Box.Type = physdk::ShapeBox;
            // Half sizes, as btBoxShape takes them: the boxes are 1 m cubes on both sides.
            Box.Dimensions = physdk::Vec3(0.5f, 0.5f, 0.5f);
            physdk::BodyDesc Body;
            physdk::ActorDesc Actor;
            Actor.Shapes = {&Box};
            Actor.Body = &Body;
            // Density 100 over one cubic metre gives 100 kg, the mass FBulletScene passes
            // directly.
            Actor.Density = 100.0f;
            Actor.GlobalPose.t = P;
            Scene->CreateActor(Actor);
        }
    }
    ~FLayerScene() { Sdk->Release(); }
    physdk::Sdk* Sdk;
    physdk::Scene* Scene;
};

// The Bullet twin of FLayerScene: same plane, boxes, masses and gravity. Member order matters:
// World is built from pointers to the members above it, and all bodies share the two shapes.
// Bodies is declared last, so it is destroyed first, while the world and shapes still exist.
struct FBulletScene
{
    FBulletScene()
        : Dispatcher(&Configuration), World(&Dispatcher, &Broadphase, &Solver, &Configuration), Floor(btVector3(0, 0, 1), 0),
          Box(btVector3(0.5f, 0.5f, 0.5f))
    {
        World.setGravity(btVector3(0, 0, -9.81f));
        auto Ground = std::make_unique<btRigidBody>(0.0f, nullptr, &Floor);
        World.addRigidBody(Ground.get());
        // The ground is Bodies[0] and the boxes follow it. Users that want an empty world take out
        // and clear the whole list.
        Bodies.push_back(std::move(Ground));
        btVector3 Inertia;
        // One inertia serves all boxes, since they share shape and mass. Bullet does not work it
        // out from the mass by itself.
        Box.calculateLocalInertia(100.0f, Inertia);
        for (const physdk::Vec3& P : BoxPositions())
        {
            auto Body = std::make_unique<btRigidBody>(100.0f, nullptr, &Box, Inertia);
            // The place is set before addRigidBody, because Bullet computes the body's broadphase
            // bounds as it is added; with no motion state this transform is the body's only source
            // of position.
            Body->setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(P.x, P.y, P.z)));
            World.addRigidBody(Body.get());
            Bodies.push_back(std::move(Body));
        }
    }
    ~FBulletScene()
    {
        // The world keeps plain pointers. Bodies are freed before World is destroyed, and the
        // world's destructor walks its objects, so they must leave it first. If a benchmark has
        // already emptied the list, this does nothing.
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
        // Simulate runs between Lock and Unlock, and FetchResults then collects the step, so its
        // whole cost falls inside the iteration and no step is left open for the next one.
        Scene.Scene->Lock();
        Scene.Scene->Simulate(1.0f / 60.0f);
        Scene.Scene->Unlock();
        Scene.Scene->FetchResults(1, true);
    }
    // The bodies still awake at the end: sleeping bodies cost the step nothing.
    int Awake = 0;
    // The dynamic test keeps the floor out of the count, so the most it can reach is 500.
    for (uint32_t I = 0; I < Scene.Scene->GetNbActors(); ++I)
        Awake += Scene.Scene->GetActors()[I]->IsDynamic() && !Scene.Scene->GetActors()[I]->IsSleeping();
    State.counters["awake"] = Awake;
}
// Both steps cover the same ten simulated seconds from the same start: the
// boxes fall, settle and sleep in each.
BENCHMARK(StepLayer)->Unit(benchmark::kMillisecond)->Iterations(600);

void StepBullet(benchmark::State& State)
{
    FBulletScene Scene;
    // With zero substeps Bullet takes one step of exactly the given time. A positive count would
    // make it split time into fixed substeps and interpolate, which is different work from the
    // layer's single step.
    for (auto _ : State)
        Scene.World.stepSimulation(1.0f / 60.0f, 0, 1.0f / 60.0f);
    int Awake = 0;
    // The ground has zero mass and so zero inverse mass, which leaves it out of the count.
    for (const auto& Body : Scene.Bodies)
        Awake += Body->getInvMass() > 0.0f && Body->isActive();
    State.counters["awake"] = Awake;
}
// The iteration count must match StepLayer's: 600 steps of 1/60 s. Otherwise one side would spend
// more of its run on sleeping boxes and the averages could not be compared.
BENCHMARK(StepBullet)->Unit(benchmark::kMillisecond)->Iterations(600);

std::vector<physdk::Ray> Rays()
{
    // Its own fixed seed, so the layer, Bullet and the capsule sweeps made from these rays all use
    // the same list.
    std::mt19937 Random(11);
    std::uniform_real_distribution<float> Along(0.0f, 30.0f);
    std::vector<physdk::Ray> Out;
    for (int I = 0; I < 256; ++I)
    {
        const physdk::Vec3 From(Along(Random), Along(Random), 8.0f);
        // The ray starts 8 m up and heads for a random point of the 30 m square. Only X and Y of
        // this difference are kept, as Z is overwritten next.
        physdk::Vec3 Dir = physdk::Vec3(Along(Random), Along(Random), 0.0f) - physdk::Vec3(From.x, From.y, 8.0f);
        // A fixed fall of 6 m on the way to the target, so the ray passes over it at 2 m. It also
        // keeps the length at 6 or more, so the division below cannot be by zero. A target 8 m
        // away along X gives (8, 0, -6) / 10 = (0.8, 0, -0.6).
        Dir.z = -6.0f;
        Out.push_back({From, Dir * (1.0f / Dir.Length())});
    }
    return Out;
}

void RaysLayer(benchmark::State& State)
{
    FLayerScene Scene;
    const auto List = Rays();
    RunCountingAllocations(State, List.size(),
                           [&](size_t I)
                           {
                               physdk::RaycastHit Hit;
                               // The direction has unit length, so 40 is a range in metres. A ray
                               // aimed at a point more than about 29 m away is shallow enough to
                               // end above the floor.
                               benchmark::DoNotOptimize(Scene.Scene->RaycastClosestShape(
                                   List[I], physdk::AllShapes, Hit, 0xFFFFFFFF, 40.0f, physdk::RC_Distance, nullptr));
                           });
}
BENCHMARK(RaysLayer);

void RaysBullet(benchmark::State& State)
{
    FBulletScene Scene;
    const auto List = Rays();
    RunCountingAllocations(State, List.size(),
                           [&](size_t I)
                           {
                               const physdk::Ray& R = List[I];
                               const btVector3 From(R.Origin.x, R.Origin.y, R.Origin.z);
                               // Bullet takes end points rather than a direction and range; the
                               // end lies at the 40 m that RaysLayer passes.
                               const btVector3 To = From + btVector3(R.Dir.x, R.Dir.y, R.Dir.z) * 40.0f;
                               // A fresh callback for each ray: it keeps the closest fraction
                               // found so far, so a reused one would turn down hits farther than
                               // the last ray's.
                               btCollisionWorld::ClosestRayResultCallback Result(From, To);
                               Scene.World.rayTest(From, To, Result);
                               benchmark::DoNotOptimize(Result.m_collisionObject);
                           });
}
BENCHMARK(RaysBullet);

// Capsules swept down through the 500 boxes: the level scene's sweep (the
// engine's units, its candidate query and per-shape tests) against Bullet's
// convexSweepTest on the same boxes.
struct FCapsuleSweep
{
    // A and B are the ends of the capsule's inner segment, the centres of its round caps, and
    // Delta is its travel, all in engine units.
    FVector A, B, Delta;
};
// In engine units: 30 here is the 0.3 m radius of the Bullet capsule.
constexpr float CapsuleRadius = 30.0f;

std::vector<FCapsuleSweep> CapsuleSweeps()
{
    std::vector<FCapsuleSweep> Out;
    for (const physdk::Ray& R : Rays())
    {
        // Metres to engine units; the boxes stay in metres in the SDK scene, so the scene's sweep
        // is given engine units and the Bullet side converts back.
        const FVector From(R.Origin.x * 100, R.Origin.y * 100, R.Origin.z * 100);
        // An upright segment of 60 units moved 1,200 units (12 m) along the ray. Direction (0.8,
        // 0, -0.6) gives 960 across and 720 down, so the lower cap's centre goes from height 800
        // to 80, past the tallest box tops at 330.
        Out.push_back({From, From + FVector(0, 0, 60), FVector(R.Dir.x, R.Dir.y, R.Dir.z) * 1200.0f});
    }
    return Out;
}

void CapsuleSweepsScene(benchmark::State& State)
{
    // The manager is brought up for this benchmark alone and released at its end, so the next one
    // starts without it.
    GPhysicsManager.Init(FPhysicsManagerParams());
    {
        // The inner block ends the scene's life before the manager is released below.
        FPhysicsScene Scene(nullptr);
        physdk::Scene* Sdk = Scene.GetWrapper()->GetScene();
        for (const physdk::Vec3& P : BoxPositions())
        {
            physdk::ShapeDesc Box;
            Box.Type = physdk::ShapeBox;
            Box.Dimensions = physdk::Vec3(0.5f, 0.5f, 0.5f);
            Box.Groups = physdk::GroupsMask{0x7FFFF, 0, 0x7FFFF, 0};
            physdk::ActorDesc Actor;
            Actor.Shapes = {&Box};
            // No body is given and the scene is not stepped, so the boxes stay where they are
            // placed, as the unstepped Bullet boxes do.
            Actor.GlobalPose.t = P;
            Sdk->CreateActor(Actor);
        }
        const auto List = CapsuleSweeps();
        RunCountingAllocations(State, List.size(),
                               [&](size_t I)
                               {
                                   const FCapsuleSweep& S = List[I];
                                   // Hit and Actor are outputs made afresh for each query, so no
                                   // result carries over to the next.
                                   FSweepHit Hit;
                                   AActor* Actor = nullptr;
                                   benchmark::DoNotOptimize(
                                       Scene.SweepCapsule(nullptr, Hit, Actor, S.A, S.B, CapsuleRadius, S.Delta, 1, 0));
                               });
    }
    GPhysicsManager.Release();
}
BENCHMARK(CapsuleSweepsScene);

void CapsuleSweepsBullet(benchmark::State& State)
{
    FBulletScene Scene;
    const auto List = CapsuleSweeps();
    // Bullet's capsule height is the distance between the cap centres: 0.6 m is the 60 units from
    // A to B, and the radius becomes 0.3 m.
    btCapsuleShapeZ Capsule(CapsuleRadius * 0.01f, 0.6f);
    RunCountingAllocations(State, List.size(),
                           [&](size_t I)
                           {
                               const FCapsuleSweep& S = List[I];
                               // Half the sum, then to metres: 0.5 * 0.01 = 0.005. Bullet places a
                               // capsule by its middle, so ends at heights 800 and 860 give 1660 *
                               // 0.005 = 8.3 m.
                               const FVector Mid = (S.A + S.B) * 0.005f;
                               const btVector3 From(Mid.X, Mid.Y, Mid.Z);
                               const btVector3 To = From + btVector3(S.Delta.X, S.Delta.Y, S.Delta.Z) * 0.01f;
                               btCollisionWorld::ClosestConvexResultCallback Result(From, To);
                               // Start and end have the same rotation, so the sweep is a pure
                               // translation like the layer's.
                               Scene.World.convexSweepTest(&Capsule, btTransform(btQuaternion::getIdentity(), From),
                                                           btTransform(btQuaternion::getIdentity(), To), Result);
                               benchmark::DoNotOptimize(Result.m_hitCollisionObject);
                           });
}
BENCHMARK(CapsuleSweepsBullet);

// Capsule sweeps through the demo map: the boxes of Depot_VS's source (each
// room's floor, ceiling and four walls as slabs, every actor with a box mesh
// at its place, and the pawns as standing boxes), swept by a pawn-sized
// capsule from varied places in the rooms. The level scene's sweep against
// the uniform grid the level's collision used before the physics layer: 256-unit
// cells over X and Y hashed into 4,096 buckets, a query stamp per entry, the
// cells walked along the segment's shadow padded by the capsule's reach, and
// the capsule's box swept against each entry's box.
struct FMapBox
{
    // Opposite corners in engine units. The scene converts them to half sizes in metres, while the
    // grid uses them as they are.
    FVector Min, Max;
};
// The half height counts the caps, so the inner segment reaches only 44 - 16 = 28 units from the
// centre each way.
constexpr float MapCapsuleRadius = 16.0f;
constexpr float MapCapsuleHalfHeight = 44.0f;

const FMapSource& DemoMap()
{
    // Read once on first use and kept for the whole run. The first call happens while a benchmark
    // prepares its input, so reading the file is not timed.
    static const FMapSource Map = []
    {
        FMapSource Out;
        std::string Error;
        // Without the map the demo benchmarks have nothing to measure, so a failed read ends the
        // whole program rather than skipping one benchmark.
        if (!ReadDemoMapSource(Out, Error, false))
            std::abort();
        return Out;
    }();
    return Map;
}

std::vector<FMapBox> DemoMapBoxes()
{
    constexpr float Wall = 16.0f;
    std::vector<FMapBox> Out;
    for (const FMapRoom& Room : DemoMap().Rooms)
    {
        const FVector Lo(Room.Min[0], Room.Min[1], Room.Min[2]), Hi(Room.Max[0], Room.Max[1], Room.Max[2]);
        // The floor and ceiling slabs reach one wall thickness past the room on every side, so
        // they cover the tops and bottoms of the walls.
        Out.push_back({FVector(Lo.X - Wall, Lo.Y - Wall, Lo.Z - Wall), FVector(Hi.X + Wall, Hi.Y + Wall, Lo.Z)});
        Out.push_back({FVector(Lo.X - Wall, Lo.Y - Wall, Hi.Z), FVector(Hi.X + Wall, Hi.Y + Wall, Hi.Z + Wall)});
        // The two X walls run the full depth with the corners, and the two Y walls below fit
        // between them, so the shell has no gap and its slabs share only faces. For a room from 0
        // to 100 in X and Y, this wall is X -16 to 0, Y -16 to 116.
        Out.push_back({FVector(Lo.X - Wall, Lo.Y - Wall, Lo.Z), FVector(Lo.X, Hi.Y + Wall, Hi.Z)});
        Out.push_back({FVector(Hi.X, Lo.Y - Wall, Lo.Z), FVector(Hi.X + Wall, Hi.Y + Wall, Hi.Z)});
        Out.push_back({FVector(Lo.X, Lo.Y - Wall, Lo.Z), FVector(Hi.X, Lo.Y, Hi.Z)});
        Out.push_back({FVector(Lo.X, Hi.Y, Lo.Z), FVector(Hi.X, Hi.Y + Wall, Hi.Z)});
    }
    for (const FMapActor& Actor : DemoMap().Actors)
    {
        const FVector At(Actor.Location[0], Actor.Location[1], Actor.Location[2]);
        FVector Half(Actor.BoxHalfSize[0], Actor.BoxHalfSize[1], Actor.BoxHalfSize[2]);
        // A case-sensitive search of the class path. A match replaces whatever box size the source
        // gives with the pawn's 16 x 16 x 44.
        if (Actor.ClassPath.find("Pawn") != std::string::npos)
            Half = FVector(MapCapsuleRadius, MapCapsuleRadius, MapCapsuleHalfHeight);
        // Actors with a zero or negative half size on some axis have no box to hit and add nothing
        // to the list.
        if (Half.X > 0.0f && Half.Y > 0.0f && Half.Z > 0.0f)
            Out.push_back({At - Half, At + Half});
    }
    return Out;
}

std::vector<FCapsuleSweep> DemoMapSweeps()
{
    // The scene and the grid each call this function, and the fixed seed gives both the same 1,024
    // sweeps.
    std::mt19937 Random(11);
    std::vector<FCapsuleSweep> Out;
    const auto& Rooms = DemoMap().Rooms;
    std::uniform_real_distribution<float> Unit(0.0f, 1.0f);
    for (int I = 0; I < 1024; ++I)
    {
        // Rooms are taken in turn, so each gets nearly the same number of sweeps whatever its
        // size. The map must have at least one room.
        const FMapRoom& Room = Rooms[size_t(I) % Rooms.size()];
        // 17 units: the radius and one more, so a capsule starts clear of its room's walls. This
        // holds for rooms more than 34 units wide both ways.
        const float Margin = MapCapsuleRadius + 1.0f;
        // The height starts at 45 above the floor, the half height and one unit of clearance, and
        // varies by up to 40 more. Furniture is not looked at, so a start may overlap an actor's
        // box.
        const FVector Center(Room.Min[0] + Margin + Unit(Random) * (Room.Max[0] - Room.Min[0] - 2 * Margin),
                             Room.Min[1] + Margin + Unit(Random) * (Room.Max[1] - Room.Min[1] - 2 * Margin),
                             Room.Min[2] + MapCapsuleHalfHeight + 1.0f + Unit(Random) * 40.0f);
        const float Heading = Unit(Random) * 6.2831853f;
        const float Length = 100.0f + Unit(Random) * 900.0f;
        // Every fourth sweep also falls by up to 200 units, which brings floors into play; the
        // rest are level.
        const float Fall = I % 4 == 0 ? -Unit(Random) * 200.0f : 0.0f;
        // The segment ends lie 28 units below and above the centre; the 16-unit caps bring the
        // whole capsule to 44 each way.
        const FVector Axis(0, 0, MapCapsuleHalfHeight - MapCapsuleRadius);
        Out.push_back({Center - Axis, Center + Axis,
                       FVector(std::cos(Heading) * Length, std::sin(Heading) * Length, Fall)});
    }
    return Out;
}

void CapsuleSweepsDemoMapScene(benchmark::State& State)
{
    GPhysicsManager.Init(FPhysicsManagerParams());
    {
        FPhysicsScene Scene(nullptr);
        physdk::Scene* Sdk = Scene.GetWrapper()->GetScene();
        for (const FMapBox& B : DemoMapBoxes())
        {
            // Half the size or sum, then centimetres to metres, in one factor. A slab from 0 to
            // 200 units gets half size 1 m and centre 1 m.
            const FVector Half = (B.Max - B.Min) * 0.005f, Mid = (B.Max + B.Min) * 0.005f;
            physdk::ShapeDesc Box;
            Box.Type = physdk::ShapeBox;
            Box.Dimensions = physdk::Vec3(Half.X, Half.Y, Half.Z);
            Box.Groups = physdk::GroupsMask{0x7FFFF, 0, 0x7FFFF, 0};
            physdk::ActorDesc Actor;
            Actor.Shapes = {&Box};
            Actor.GlobalPose.t = physdk::Vec3(Mid.X, Mid.Y, Mid.Z);
            Sdk->CreateActor(Actor);
        }
        const auto List = DemoMapSweeps();
        // Counts hits in the warm-up pass as well as in the timed loop.
        int64_t Hits = 0;
        RunCountingAllocations(State, List.size(),
                               [&](size_t I)
                               {
                                   const FCapsuleSweep& S = List[I];
                                   FSweepHit Hit;
                                   AActor* Actor = nullptr;
                                   Hits += Scene.SweepCapsule(nullptr, Hit, Actor, S.A, S.B, MapCapsuleRadius,
                                                              S.Delta, 1, 0);
                               });
        // The divisor adds the 1,024 warm-up queries, as Hits holds theirs too. The grid reports
        // the same share, so a large gap between the two would show they are not doing like work.
        State.counters["hit share"] = double(Hits) / double(State.iterations() + int64_t(List.size()));
    }
    // Called only after the scene's block has closed, since the scene uses the manager's SDK.
    GPhysicsManager.Release();
}
BENCHMARK(CapsuleSweepsDemoMapScene);

// A hashed uniform grid over X and Y. Construction files each box's index in the bucket of every
// cell it covers, or in Oversize when it covers too many. Sweep then walks the cells under the
// path, tests each candidate box once and keeps the earliest impact. Sweep changes the stamps, so
// one instance cannot serve two threads at once.
class FGridHashPeer
{
public:
    // Stamps is sized from Boxes, not from the moved-from argument. This depends on Boxes being
    // declared before Stamps, because members are initialised in declaration order.
    explicit FGridHashPeer(std::vector<FMapBox> InBoxes) : Boxes(std::move(InBoxes)), Stamps(Boxes.size(), 0)
    {
        for (int32_t Slot = 0; Slot < int32_t(Boxes.size()); ++Slot)
        {
            const FMapBox& B = Boxes[size_t(Slot)];
            const int32_t X0 = CellOf(B.Min.X), Y0 = CellOf(B.Min.Y), X1 = CellOf(B.Max.X), Y1 = CellOf(B.Max.Y);
            // The product is taken in 64 bits so a huge box cannot overflow it. A box from 0 to
            // 4095 on both axes covers 16 x 16 = 256 cells and is still filed; one reaching 4096
            // covers 17 x 17 = 289 and goes to Oversize.
            if (int64_t(X1 - X0 + 1) * int64_t(Y1 - Y0 + 1) > MaxCells)
            {
                Oversize.push_back(Slot);
                continue;
            }
            for (int32_t X = X0; X <= X1; ++X)
                for (int32_t Y = Y0; Y <= Y1; ++Y)
                {
                    std::vector<int32_t>& Bucket = Buckets[BucketOf(X, Y)];
                    // Two cells of one box can hash to the same bucket, and this check keeps the
                    // box from being listed there twice.
                    if (std::find(Bucket.begin(), Bucket.end(), Slot) == Bucket.end())
                        Bucket.push_back(Slot);
                }
        }
    }

    // The capsule as its bounding box swept from Center over Delta; the
    // nearest time of impact in [0, 1], or false.
    bool Sweep(const FVector& Center, const FVector& Extent, const FVector& Delta, float& Time)
    {
        // A new number for each query makes all earlier stamps stale without clearing the array.
        // Stamps start at 0 and the first query uses 1, so no box looks visited at the start.
        ++Stamp;
        // Above the valid range of 0 to 1, so it means no hit yet and loses to any real time.
        Time = 2.0f;
        const auto Visit = [&](int32_t Slot)
        {
            // A box is met again in neighbouring cells, in the next step's overlapping block and
            // through hash collisions; the stamp lets only the first meeting pay for the test.
            if (Stamps[size_t(Slot)] == Stamp)
                return;
            Stamps[size_t(Slot)] = Stamp;
            float T;
            // Buckets can also hold boxes from far cells with the same hash. The exact test drops
            // them, so collisions cost time but do not change the answer.
            if (SweptBoxHit(Boxes[size_t(Slot)], Center, Extent, Delta, T) && T < Time)
                Time = T;
        };
        // Oversize boxes are in no bucket, so each query must test them all.
        for (int32_t Slot : Oversize)
            Visit(Slot);
        const FVector End = Center + Delta;
        const float Reach = std::fmax(Extent.X, Extent.Y);
        // Cells to look at on each side of the path. The pawn's reach of 16 over 256 rounds up to
        // 1, so each step reads a 3 x 3 block.
        const int32_t Pad = int32_t(std::ceil(Reach / CellSize));
        int32_t X = CellOf(Center.X), Y = CellOf(Center.Y);
        const int32_t EndX = CellOf(End.X), EndY = CellOf(End.Y);
        // From here the walk is measured in cells, with time running from 0 at Center to 1 at End.
        const float DX = Delta.X / CellSize, DY = Delta.Y / CellSize;
        const int32_t StepX = DX > 0.0f ? 1 : -1, StepY = DY > 0.0f ? 1 : -1;
        const float SX = Center.X / CellSize, SY = Center.Y / CellSize;
        constexpr float Never = 3.4e38f;
        // The time at which the path first crosses into the next X cell. From X = 100 with Delta.X
        // = 512: SX = 0.39 and DX = 2, so NextX = (1 - 0.39) / 2 = 0.305. Each further cell takes
        // StepTX = 0.5, so the next crossing is at 0.805. An axis without motion gets Never, so
        // the other one is stepped.
        float NextX = DX != 0.0f ? (StepX > 0 ? float(X + 1) - SX : SX - float(X)) / std::fabs(DX) : Never;
        float NextY = DY != 0.0f ? (StepY > 0 ? float(Y + 1) - SY : SY - float(Y)) / std::fabs(DY) : Never;
        const float StepTX = DX != 0.0f ? 1.0f / std::fabs(DX) : Never;
        const float StepTY = DY != 0.0f ? 1.0f / std::fabs(DY) : Never;
        // The number of cell crossings to the end, plus one. It bounds the walk in case rounding
        // takes a crossing in the wrong order and the end cell is missed.
        const int64_t Limit = std::abs(int64_t(EndX) - X) + std::abs(int64_t(EndY) - Y) + 1;
        for (int64_t Steps = 0; Steps <= Limit; ++Steps)
        {
            // The padding is needed because the walk follows only the centre, while the box's
            // sides can reach into cells beside it.
            for (int32_t PX = -Pad; PX <= Pad; ++PX)
                for (int32_t PY = -Pad; PY <= Pad; ++PY)
                    for (int32_t Slot : Buckets[BucketOf(X + PX, Y + PY)])
                        Visit(Slot);
            if (X == EndX && Y == EndY)
                break;
            // Steps over whichever border is crossed first; on a tie Y goes first and X follows on
            // the next step.
            if (NextX < NextY)
            {
                X += StepX;
                NextX += StepTX;
            }
            else
            {
                Y += StepY;
                NextY += StepTY;
            }
        }
        // False leaves Time at 2, so a caller should use Time only when this returns true.
        return Time <= 1.0f;
    }

private:
    static constexpr float CellSize = 256.0f;
    static constexpr int32_t BucketCount = 4096;
    static constexpr int64_t MaxCells = 256;

    static int32_t CellOf(float Coordinate)
    {
        // Floor rather than a plain cast, so -1 falls in cell -1 and not in cell 0 with the
        // positive side. The clamp keeps the value within what int32_t can hold, as converting a
        // larger float is undefined.
        return int32_t(std::fmax(std::fmin(std::floor(Coordinate / CellSize), 1e8f), -1e8f));
    }
    static size_t BucketOf(int32_t X, int32_t Y)
    {
        // Unsigned arithmetic lets negative cells and overflowing products wrap in a defined way.
        // The mask stands in for a modulo and needs BucketCount to be a power of two: cell (1, 0)
        // gives 73856093 & 4095 = 1117.
        return size_t((uint32_t(X) * 73856093u ^ uint32_t(Y) * 19349663u) & uint32_t(BucketCount - 1));
    }
    // The slab test of the segment against the box grown by the extent.
    static bool SweptBoxHit(const FMapBox& B, const FVector& Start, const FVector& Extent, const FVector& Delta,
                            float& Time)
    {
        // Growing the box by the moving box's half sizes lets the mover be treated as a point. A
        // box at X 100 to 132 with extent 16 becomes 84 to 148; from X = 0 with Delta.X = 200 it
        // is entered at 0.42 and left at 0.74.
        const float Lo[3] = {B.Min.X - Extent.X, B.Min.Y - Extent.Y, B.Min.Z - Extent.Z};
        const float Hi[3] = {B.Max.X + Extent.X, B.Max.Y + Extent.Y, B.Max.Z + Extent.Z};
        const float S[3] = {Start.X, Start.Y, Start.Z}, D[3] = {Delta.X, Delta.Y, Delta.Z};
        // Starting from the sweep's own span of 0 to 1 drops hits behind the start or past the
        // end, and a sweep that begins inside a box reports time 0.
        float Enter = 0.0f, Leave = 1.0f;
        for (int Axis = 0; Axis < 3; ++Axis)
        {
            // With almost no motion on an axis the division below would blow up. The start is then
            // either within the slab for the whole sweep or never in it.
            if (std::fabs(D[Axis]) < 1e-8f)
            {
                if (S[Axis] < Lo[Axis] || S[Axis] > Hi[Axis])
                    return false;
                continue;
            }
            float T0 = (Lo[Axis] - S[Axis]) / D[Axis], T1 = (Hi[Axis] - S[Axis]) / D[Axis];
            // Negative motion meets the high side first, so the times are put in order before they
            // narrow the span.
            if (T0 > T1)
                std::swap(T0, T1);
            Enter = std::fmax(Enter, T0);
            Leave = std::fmin(Leave, T1);
            // The path has left one slab before entering another, so it misses the box. Touching
            // at a single time still counts as a hit.
            if (Enter > Leave)
                return false;
        }
        Time = Enter;
        return true;
    }

    std::vector<FMapBox> Boxes;
    // For each box, the number of the query that last visited it.
    std::vector<uint32_t> Stamps;
    std::vector<int32_t> Oversize;
    std::vector<int32_t> Buckets[BucketCount];
    uint32_t Stamp = 0;
};

void CapsuleSweepsDemoMapGrid(benchmark::State& State)
{
    // Made on the heap: the object holds its 4,096 bucket vectors inside itself, which is a lot
    // for the stack.
    auto Grid = std::make_unique<FGridHashPeer>(DemoMapBoxes());
    const auto List = DemoMapSweeps();
    // The capsule's bounding box. Its square corners reach farther than the round capsule, so the
    // grid can report hits that the scene's capsule sweep does not.
    const FVector Extent(MapCapsuleRadius, MapCapsuleRadius, MapCapsuleHalfHeight);
    int64_t Hits = 0;
    RunCountingAllocations(State, List.size(),
                           [&](size_t I)
                           {
                               const FCapsuleSweep& S = List[I];
                               float Time;
                               // The grid wants the capsule's centre, the middle of A and B, in
                               // engine units.
                               Hits += Grid->Sweep((S.A + S.B) * 0.5f, Extent, S.Delta, Time);
                           });
    State.counters["hit share"] = double(Hits) / double(State.iterations() + int64_t(List.size()));
}
BENCHMARK(CapsuleSweepsDemoMapGrid);

// The game thread begins a step and joins it: the simulation thread's
// semaphore hand-off without a scene, against a condition-variable hand-off
// to a waiting thread that does as little.
void BeginToJoinThread(benchmark::State& State)
{
    // This thread object is shared by the whole process, so the benchmark stops it again when
    // done.
    auto& Thread = GetPhysicsSimulationThread();
    // Without a scene the thread has nothing to simulate, which leaves the hand-off itself as the
    // measured cost.
    Thread.SetScene(nullptr);
    Thread.Start();
    for (auto _ : State)
    {
        Thread.BeginStep(1.0 / 60.0);
        // Each BeginStep is joined before the next, so at most one step is under way.
        Thread.WaitForStep();
    }
    Thread.StopAndWait(true);
}
// Wall-clock time: most of the cost is spent waiting on another thread, which the calling thread's
// CPU time would leave out.
BENCHMARK(BeginToJoinThread)->UseRealTime();

void BeginToJoinConditionVariable(benchmark::State& State)
{
    std::mutex Lock;
    std::condition_variable Wake, Done;
    // The two flags and Served are read and written only while Lock is held.
    bool bRequested = false, bStop = false;
    uint64_t Served = 0;
    std::thread Worker(
        [&]
        {
            std::unique_lock<std::mutex> Guard(Lock);
            for (;;)
            {
                // The condition covers both false wake-ups and a request made before the worker
                // first reaches this wait, whose notification would otherwise be lost.
                Wake.wait(Guard, [&] { return bRequested || bStop; });
                if (bStop)
                    return;
                bRequested = false;
                ++Served;
                // Notified with Lock still held; the caller can go on only once the worker's next
                // wait gives the lock up.
                Done.notify_one();
            }
        });
    uint64_t Asked = 0;
    for (auto _ : State)
    {
        // The caller holds Lock until Done.wait releases it, so the worker cannot answer before
        // the caller is ready to listen.
        std::unique_lock<std::mutex> Guard(Lock);
        bRequested = true;
        ++Asked;
        Wake.notify_one();
        // Counters rather than a flag: Served reaches Asked only when this very request has been
        // taken, so a false wake-up cannot end the wait early.
        Done.wait(Guard, [&] { return Served == Asked; });
    }
    {
        std::lock_guard<std::mutex> Guard(Lock);
        // Set under the lock, so it cannot fall between the worker's check of the condition and
        // its going to sleep.
        bStop = true;
    }
    Wake.notify_one();
    // The worker uses this function's locals by reference, so it must have ended before they go
    // out of scope.
    Worker.join();
}
BENCHMARK(BeginToJoinConditionVariable)->UseRealTime();

void SweepSphereBoxPrimitive(benchmark::State& State)
{
    const FVector Axes[3] = {FVector(1, 0, 0), FVector(0, 1, 0), FVector(0, 0, 1)};
    std::mt19937 Random(5);
    std::uniform_real_distribution<float> Offset(-1.5f, 1.5f);
    std::vector<FSweptSphere> Sweeps;
    // Each sphere of radius 0.5 starts at X = -5 and travels 10, passing the 2-unit cube at the
    // origin. Offsets reach 1.5, the cube's half size of 1 plus the radius, so the list has near
    // misses and edge contacts as well as face hits.
    for (int I = 0; I < 256; ++I)
        Sweeps.push_back({FVector(-5, Offset(Random), Offset(Random)), FVector(10, Offset(Random), 0), 0.5f, 0});
    size_t I = 0;
    for (auto _ : State)
    {
        const FSweptSphere& S = Sweeps[I++ % Sweeps.size()];
        // Built inside the loop because it depends on the sweep's motion S.V, so its cost is part
        // of each measured query.
        const FSweepBox Box = BuildSweepBox(FVector(), FVector(1, 1, 1), Axes, S.V);
        FSweepHit Hit;
        benchmark::DoNotOptimize(SweepSphereBox(S, Box, nullptr, Hit));
    }
}
BENCHMARK(SweepSphereBoxPrimitive);

#ifdef MG_HAVE_FCL
// The same sweeps as FCL's continuous collision of a sphere moving past a box
// (FCL's float instantiation does not build: double, its own precision).
void SweepSphereBoxFcl(benchmark::State& State)
{
    std::mt19937 Random(5);
    std::uniform_real_distribution<double> Offset(-1.5f, 1.5f);
    struct FMove
    {
        fcl::Vector3d From, To;
    };
    std::vector<FMove> Moves;
    for (int I = 0; I < 256; ++I)
    {
        const fcl::Vector3d From(-5, Offset(Random), Offset(Random));
        // To is an end point, so the travel is added to the start, where FSweptSphere takes the
        // travel itself.
        Moves.push_back({From, From + fcl::Vector3d(10, Offset(Random), 0)});
    }
    auto Sphere = std::make_shared<fcl::Sphered>(0.5);
    // FCL takes full side lengths: 2 here is the same cube as half size 1 in the layer's version.
    auto Box = std::make_shared<fcl::Boxd>(2.0, 2.0, 2.0);
    const fcl::Transform3d Fixed = fcl::Transform3d::Identity();
    fcl::ContinuousCollisionRequestd Request;
    // Picks FCL's conservative advancement, which moves forward by distances known to be free of
    // contact, instead of the request's default solver.
    Request.ccd_solver_type = fcl::CCDC_CONSERVATIVE_ADVANCEMENT;
    size_t I = 0;
    for (auto _ : State)
    {
        const FMove& M = Moves[I++ % Moves.size()];
        fcl::Transform3d Begin = fcl::Transform3d::Identity(), End = fcl::Transform3d::Identity();
        Begin.translation() = M.From;
        End.translation() = M.To;
        fcl::ContinuousCollisionResultd Result;
        // The box gets the same pose for start and end, so only the sphere moves.
        benchmark::DoNotOptimize(
            fcl::continuousCollide(Sphere.get(), Begin, End, Box.get(), Fixed, Fixed, Request, Result));
    }
}
BENCHMARK(SweepSphereBoxFcl);
#endif

void WeldLevelGrid(benchmark::State& State)
{
    // A 316 x 316 grid of quads: about 100,000 vertices, each shared by four quads.
    constexpr int Side = 316;
    for (auto _ : State)
    {
        // A new mesh each time, since a second fill of the same one would find all its vertices
        // already there. Its growth and freeing are therefore timed too.
        FLevelCollisionMesh Mesh;
        for (int Y = 0; Y + 1 < Side; ++Y)
            for (int X = 0; X + 1 < Side; ++X)
            {
                FLevelPolygon Quad;
                Quad.Vertices = {FVector(float(X) * 64, float(Y) * 64, 0), FVector(float(X + 1) * 64, float(Y) * 64, 0),
                                 FVector(float(X + 1) * 64, float(Y + 1) * 64, 0),
                                 FVector(float(X) * 64, float(Y + 1) * 64, 0)};
                // The weld happens as polygons are added: 315 x 315 quads bring 396,900 corners,
                // which share 316 x 316 = 99,856 distinct places.
                Mesh.AddPolygon(Quad);
            }
        benchmark::DoNotOptimize(Mesh.Vertices.size());
    }
}
BENCHMARK(WeldLevelGrid)->Unit(benchmark::kMillisecond);

#ifdef MG_HAVE_MESHOPT
// The same grid's corners, two triangles per quad, welded by meshoptimizer.
void WeldLevelGridMeshopt(benchmark::State& State)
{
    constexpr int Side = 316;
    std::vector<float> Corners;
    for (int Y = 0; Y + 1 < Side; ++Y)
        for (int X = 0; X + 1 < Side; ++X)
        {
            const float Quad[4][2] = {{float(X), float(Y)}, {float(X + 1), float(Y)}, {float(X + 1), float(Y + 1)},
                                      {float(X), float(Y + 1)}};
            // The quad as two triangles sharing the diagonal 0-2, with every corner written out.
            // That makes 99,225 * 6 = 595,350 corners, built once before the timing.
            for (int Corner : {0, 1, 2, 0, 2, 3})
                Corners.insert(Corners.end(), {Quad[Corner][0] * 64, Quad[Corner][1] * 64, 0.0f});
        }
    const size_t Count = Corners.size() / 3;
    std::vector<unsigned int> Remap(Count);
    for (auto _ : State)
        benchmark::DoNotOptimize(
            meshopt_generateVertexRemap(Remap.data(), nullptr, Count, Corners.data(), Count, sizeof(float) * 3));
}
BENCHMARK(WeldLevelGridMeshopt)->Unit(benchmark::kMillisecond);
#endif

// A 32 x 32 particle sheet, one metre wide, flat at two metres; the first
// row's two ends are held.
constexpr int ClothSide = 32;
// Both cloths run this fixed count, ten seconds at 1/60 s, so their lowest_z counters describe the
// same moment.
constexpr int ClothSteps = 600;

// The points and triangles that both cloth benchmarks build from. Points run row by row, so
// particle (X, Y) has index Y * 32 + X, and neighbours are 1/31 m apart.
struct FClothSheet
{
    std::vector<physdk::Vec3> Points;
    std::vector<uint16_t> Triangles;
    FClothSheet()
    {
        for (int Y = 0; Y < ClothSide; ++Y)
            for (int X = 0; X < ClothSide; ++X)
                Points.emplace_back(float(X) / (ClothSide - 1), float(Y) / (ClothSide - 1), 2.0f);
        for (int Y = 0; Y + 1 < ClothSide; ++Y)
            for (int X = 0; X + 1 < ClothSide; ++X)
            {
                // The four corners of a cell, split along A-D. The first cell has A = 0, B = 1, C
                // = 32, D = 33 and gives triangles (0, 1, 33) and (0, 33, 32). The highest index
                // is 1023, so 16 bits are enough.
                const uint16_t A = uint16_t(Y * ClothSide + X), B = uint16_t(A + 1), C = uint16_t(A + ClothSide),
                               D = uint16_t(C + 1);
                Triangles.insert(Triangles.end(), {A, B, D, A, D, C});
            }
    }
};

void ClothLayer(benchmark::State& State)
{
    const FClothSheet Sheet;
    physdk::Sdk* Sdk = physdk::CreatePhysicsSdk(physdk::SdkVersion, nullptr, nullptr, physdk::SdkDesc());
    physdk::SceneDesc SceneDesc;
    SceneDesc.Gravity = physdk::Vec3(0, 0, -9.81f);
    SceneDesc.TimeStepMethod = 1;
    physdk::Scene* Scene = Sdk->CreateScene(SceneDesc);
    physdk::ClothMeshDesc MeshDesc;
    MeshDesc.NumVertices = uint32_t(Sheet.Points.size());
    MeshDesc.NumTriangles = uint32_t(Sheet.Triangles.size() / 3);
    // Three 16-bit indices per triangle; this must agree with the index type flag set below.
    MeshDesc.TriangleStrideBytes = 6;
    MeshDesc.Points = Sheet.Points.data();
    MeshDesc.Triangles = Sheet.Triangles.data();
    MeshDesc.Flags = physdk::MF_16BitIndices;
    FCookedMeshStream Cooked;
    physdk::GetCookingLib(physdk::SdkVersion)->CookClothMesh(MeshDesc, Cooked);
    // Cooking leaves the stream at its end, so it is wound back for CreateClothMesh to read from
    // the start.
    Cooked.Rewind();
    // These arrays and the two counts are handed to the cloth by address as its output, so they
    // must keep their size and outlive it. They do, as the SDK is released before the function
    // returns.
    std::vector<physdk::Vec3> Positions(Sheet.Points.size()), Normals(Sheet.Points.size());
    std::vector<uint16_t> Indices(Sheet.Triangles.size());
    uint32_t NumVertices = 0, NumIndices = 0;
    physdk::ClothDesc Desc;
    Desc.Mesh = Sdk->CreateClothMesh(Cooked);
    Desc.Flags = physdk::CLF_Gravity | physdk::CLF_Bending | physdk::CLF_Damping;
    Desc.SleepLinearVelocity = 0.0f; // never sleeps: both columns step every particle
    Desc.MeshData.VerticesPos = Positions.data();
    Desc.MeshData.VerticesNormal = Normals.data();
    Desc.MeshData.MaxVertices = uint32_t(Positions.size());
    Desc.MeshData.NumVerticesPtr = &NumVertices;
    Desc.MeshData.Indices = Indices.data();
    Desc.MeshData.IndicesStride = 2;
    Desc.MeshData.MaxIndices = uint32_t(Indices.size());
    Desc.MeshData.NumIndicesPtr = &NumIndices;
    Desc.MeshData.Flags = physdk::CMD_16BitIndices;
    physdk::Cloth* Cloth = Scene->CreateCloth(Desc);
    // Particles 0 and 31 are the two ends of the first row, fixed where they start; ClothBullet
    // gives the same two a mass of zero.
    Cloth->AttachVertexToGlobalPosition(0, Sheet.Points[0]);
    Cloth->AttachVertexToGlobalPosition(ClothSide - 1, Sheet.Points[ClothSide - 1]);
    for (auto _ : State)
    {
        Scene->Lock();
        Scene->Simulate(1.0f / 60.0f);
        Scene->Unlock();
        Scene->FetchResults(1, true);
    }
    // Read before the SDK, and the cloth with it, is released.
    State.counters["lowest_z"] = Cloth->GetWorldBounds().Min.z;
    Sdk->Release();
}
BENCHMARK(ClothLayer)->Unit(benchmark::kMicrosecond)->Iterations(ClothSteps);

void ClothBullet(benchmark::State& State)
{
    const FClothSheet Sheet;
    btSoftBodyWorldInfo Info;
    Info.m_gravity = btVector3(0, 0, -9.81f);
    Info.m_sparsesdf.Initialize();
    std::vector<btVector3> Points;
    for (const physdk::Vec3& P : Sheet.Points)
        Points.emplace_back(P.x, P.y, P.z);
    // Null masses give each node a mass of 1 for now; the real total is set once the faces exist.
    btSoftBody Body(&Info, int(Points.size()), Points.data(), nullptr);
    std::vector<std::pair<int, int>> Edges;
    btScalar Area = 0;
    for (size_t I = 0; I + 2 < Sheet.Triangles.size(); I += 3)
    {
        const int V[3] = {Sheet.Triangles[I], Sheet.Triangles[I + 1], Sheet.Triangles[I + 2]};
        for (int K = 0; K < 3; ++K)
        {
            // The smaller index goes first, so an edge shared by two triangles compares equal from
            // either side and gets one link. A second link would make that edge stiffer than the
            // rest.
            const std::pair<int, int> Edge(std::min(V[K], V[(K + 1) % 3]), std::max(V[K], V[(K + 1) % 3]));
            if (std::find(Edges.begin(), Edges.end(), Edge) == Edges.end())
            {
                Edges.push_back(Edge);
                Body.appendLink(Edge.first, Edge.second);
            }
        }
        Body.appendFace(V[0], V[1], V[2]);
        // Half the length of the cross product is the triangle's area; over the whole sheet this
        // adds up to about 1 square metre.
        Area += (Points[size_t(V[1])] - Points[size_t(V[0])]).cross(Points[size_t(V[2])] - Points[size_t(V[0])]).length() *
                btScalar(0.5);
    }
    btSoftBody::Material* Bend = Body.appendMaterial();
    Bend->m_kLST = 1.0f;
    // Adds links between nodes two links apart, which resist folding. It works from the links
    // already there, so it must follow the loop above.
    Body.generateBendingConstraints(2, Bend);
    Body.m_cfg.piterations = 5;
    Body.m_cfg.kDP = 0.5f;
    Body.m_cfg.kDF = 0.5f;
    Body.getCollisionShape()->setMargin(0.01f);
    // 0.01 kg per square metre, so about 0.01 kg in all, shared out by face area. This recomputes
    // every node's mass, so the two pins must be set after it.
    Body.setTotalMass(std::max(Area * btScalar(0.01), btScalar(1e-4)), true);
    // Zero mass means an infinitely heavy node in Bullet, which neither gravity nor links can
    // move.
    Body.setMass(0, 0);
    Body.setMass(ClothSide - 1, 0);
    for (auto _ : State)
    {
        // The body belongs to no Bullet world, so the loop runs the solver's stages itself, in the
        // order a world would.
        Body.predictMotion(1.0f / 60.0f);
        Body.solveConstraints();
        Body.integrateMotion();
        Info.m_sparsesdf.GarbageCollect();
    }
    btScalar Lowest = 1e30f;
    for (int I = 0; I < Body.m_nodes.size(); ++I)
        Lowest = std::min(Lowest, Body.m_nodes[I].m_x.z());
    State.counters["lowest_z"] = float(Lowest);
}
BENCHMARK(ClothBullet)->Unit(benchmark::kMicrosecond)->Iterations(ClothSteps);

// A rope of 20 capsule segments of 0.25 m (radius 0.02 m) hanging from a
// world joint at its start, swinging from horizontal: the rope object's
// joints (positions locked, swings free, twist locked) against the same
// chain of Bullet capsules with point-to-point joints and a twist limit.
constexpr int RopeSegments = 20;
constexpr int RopeSteps = 600;
constexpr float RopeSegmentLength = 0.25f;
constexpr float RopeRadius = 0.02f;

void RopeLayer(benchmark::State& State)
{
    physdk::Sdk* Sdk = physdk::CreatePhysicsSdk(physdk::SdkVersion, nullptr, nullptr, physdk::SdkDesc());
    physdk::SceneDesc SceneDesc;
    SceneDesc.Gravity = physdk::Vec3(0, 0, -9.81f);
    SceneDesc.TimeStepMethod = 1;
    physdk::Scene* Scene = Sdk->CreateScene(SceneDesc);
    physdk::ShapeDesc Capsule;
    Capsule.Type = physdk::ShapeCapsule;
    Capsule.Radius = RopeRadius;
    // The length between the cap centres, without the caps, as btCapsuleShape also counts it.
    Capsule.Height = RopeSegmentLength;
    physdk::BodyDesc Body;
    Body.SleepLinearVelocity = 0.0f; // kept awake: both columns step every segment
    Body.SleepAngularVelocity = 0.0f;
    physdk::ActorDesc Desc;
    // One descriptor serves all the segments; only the position changes between CreateActor calls.
    Desc.Shapes = {&Capsule};
    Desc.Body = &Body;
    Desc.Density = 1000.0f;
    // Segments lie along +X (their long axis Y turned onto X).
    Desc.GlobalPose.M.Row[0] = physdk::Vec3(0, 1, 0);
    // With these rows, local Y (0, 1, 0) maps to (1, 0, 0): a turn of -90 degrees about Z, the
    // same as AlongX in RopeBullet.
    Desc.GlobalPose.M.Row[1] = physdk::Vec3(-1, 0, 0);
    std::vector<physdk::Actor*> Segments;
    for (int I = 0; I < RopeSegments; ++I)
    {
        // Segment centres lie at 0.125, 0.375 and so on to 4.875 m, so the rope spans X 0 to 5 at
        // a height of 3 m with its segments end to end.
        Desc.GlobalPose.t = physdk::Vec3((float(I) + 0.5f) * RopeSegmentLength, 0, 3.0f);
        Segments.push_back(Scene->CreateActor(Desc));
    }
    FRopeSettings Settings;
    const physdk::D6JointDesc Template = BuildRopeJointDesc(RopeSegmentLength, Settings);
    for (int I = 0; I + 1 < RopeSegments; ++I)
    {
        // A copy of the template for each joint, so that the limits are shared and only the pair
        // of actors differs.
        physdk::D6JointDesc Joint = Template;
        Joint.Actors[0] = Segments[size_t(I)];
        Joint.Actors[1] = Segments[size_t(I) + 1];
        Scene->CreateJoint(Joint);
    }
    physdk::D6JointDesc Hold = Template;
    // Actors[0] stays unset, which makes the world the first side; its anchor below is therefore a
    // world position, the free end of the first segment.
    Hold.Actors[1] = Segments[0];
    Hold.LocalAnchor[0] = physdk::Vec3(0, 0, 3.0f);
    // The world side takes the first segment's frame as it starts (the
    // rope object lines its attachments' frames up the same way).
    Hold.LocalAxis[0] = physdk::Vec3(1, 0, 0);
    Hold.LocalNormal[0] = physdk::Vec3(0, 0, 1);
    Scene->CreateJoint(Hold);
    for (auto _ : State)
    {
        Scene->Lock();
        Scene->Simulate(1.0f / 60.0f);
        Scene->Unlock();
        Scene->FetchResults(1, true);
    }
    // The height of the last segment's centre, which starts at 3 m; read before the release.
    State.counters["end_z"] = Segments.back()->GetGlobalPose().t.z;
    Sdk->Release();
}
BENCHMARK(RopeLayer)->Unit(benchmark::kMicrosecond)->Iterations(RopeSteps);

void RopeBullet(benchmark::State& State)
{
    FBulletScene Scene; // its floor and boxes are not part of this rope's run
    for (auto& Box : Scene.Bodies)
        Scene.World.removeRigidBody(Box.get());
    Scene.Bodies.clear();
    btCapsuleShape Capsule(RopeRadius, RopeSegmentLength);
    btVector3 Inertia;
    // Density 1,000 times the capsule's volume: the cylinder plus two half spheres, about 0.35 kg.
    // The SDK works its mass out from Density, so this has to follow the same shape.
    const float Mass = 1000.0f * float(M_PI) * RopeRadius * RopeRadius *
                       (RopeSegmentLength + 4.0f / 3.0f * RopeRadius);
    Capsule.calculateLocalInertia(Mass, Inertia);
    const btQuaternion AlongX(btVector3(0, 0, 1), -float(M_PI) * 0.5f);
    std::vector<std::unique_ptr<btTypedConstraint>> Joints;
    for (int I = 0; I < RopeSegments; ++I)
    {
        auto Body = std::make_unique<btRigidBody>(Mass, nullptr, &Capsule, Inertia);
        Body->setWorldTransform(btTransform(AlongX, btVector3((float(I) + 0.5f) * RopeSegmentLength, 0, 3.0f)));
        Body->setActivationState(DISABLE_DEACTIVATION);
        Scene.World.addRigidBody(Body.get());
        Scene.Bodies.push_back(std::move(Body));
    }
    // Local ends of a segment's long axis. After the turn onto X, Up is the end towards the next
    // segment, so each joint ties one segment's Up to the next one's Down.
    const btVector3 Up(0, RopeSegmentLength * 0.5f, 0), Down(0, -RopeSegmentLength * 0.5f, 0);
    for (int I = 0; I + 1 < RopeSegments; ++I)
    {
        btTransform A(btQuaternion::getIdentity(), Up), B(btQuaternion::getIdentity(), Down);
        auto Joint = std::make_unique<btConeTwistConstraint>(*Scene.Bodies[size_t(I)], *Scene.Bodies[size_t(I) + 1], A, B);
        Joint->setLimit(btScalar(1e30), btScalar(1e30), 0.0f); // swings free, twist held
        // The flag turns off collision between the two jointed bodies, whose caps overlap at the
        // joint and would otherwise push each other apart.
        Scene.World.addConstraint(Joint.get(), true);
        Joints.push_back(std::move(Joint));
    }
    // With one body given, Bullet fixes the pivot to the world point it has now, so the segments
    // must already be in place: here (0, 0, 3).
    auto Hold = std::make_unique<btPoint2PointConstraint>(*Scene.Bodies[0], Down);
    Scene.World.addConstraint(Hold.get());
    for (auto _ : State)
        Scene.World.stepSimulation(1.0f / 60.0f, 0, 1.0f / 60.0f);
    State.counters["end_z"] = float(Scene.Bodies.back()->getWorldTransform().getOrigin().z());
    // The world holds plain pointers, and Hold and Joints are destroyed before Scene, so the
    // constraints are taken out first, then the bodies they refer to.
    Scene.World.removeConstraint(Hold.get());
    for (auto& Joint : Joints)
        Scene.World.removeConstraint(Joint.get());
    for (auto& Body : Scene.Bodies)
        Scene.World.removeRigidBody(Body.get());
    Scene.Bodies.clear(); // before the capsule shape goes
}
BENCHMARK(RopeBullet)->Unit(benchmark::kMicrosecond)->Iterations(RopeSteps);

// Soft bodies: the engine's own solver stepping a 64-segment rope (16 units
// a segment) and a 32 x 32 patch (16 units a cell, its top row pinned),
// against Bullet's soft body built from the very same particles, links and
// pins with the same number of constraint iterations. Both step 1/60 s.
constexpr int SoftBodySteps = 600;

// Registers the native class rows each getter gives in the package.
using FNativeRowsGetter = const FNativeClassRow* (*)(int32_t&);
// Meant for use inside the start-up callback of StartEngineObjectsForRun, as both callers do. Each
// getter returns its table and writes the row count through its argument.
void RegisterRowsIn(const char16_t* Package, std::initializer_list<FNativeRowsGetter> Getters)
{
    for (FNativeRowsGetter Get : Getters)
    {
        int32_t Count = 0;
        const FNativeClassRow* Rows = Get(Count);
        RegisterNativeClassRows(FName(Package), Rows, Count);
    }
}

// Body points into the running object system, so it may be used only until ShutdownObjectSystem.
// It is null when the build made no body.
struct FEngineSoftBody
{
    UESoftBody* Body = nullptr;
};

// Starts the object system, spawns a patch or rope actor in a new level and has it build its body.
// The caller must call ShutdownObjectSystem afterwards, even when Body is null.
FEngineSoftBody BuildEngineSoftBody(bool bPatch)
{
    StartEngineObjectsForRun(
        []
        {
            RegisterRowsIn(u"Engine", {&GetSoftBodyEngineNativeRecords});
            RegisterRowsIn(u"SoftBody", {&GetSoftBodyPackageNativeRecords});
        });
    const FBenchLevel Made = MakeBenchLevel(bPatch ? u"BenchSoftPatch" : u"BenchSoftRope");
    FEngineSoftBody Out;
    if (bPatch)
    {
        auto* Patch = static_cast<AESBPatchActor*>(Made.Level->SpawnActorOfClass(
            AESBPatchActor::StaticClass(), FName(), FVector(0, 0, 600), FRotator()));
        // The sizes are set before BUILD, which creates the body; changing them afterwards would
        // not alter the body returned here.
        Patch->NumX = 32;
        Patch->NumY = 32;
        Patch->ExecSoftBodyCommand(u"BUILD");
        Out.Body = Patch->SoftBody;
    }
    else
    {
        auto* Rope = static_cast<AESBRopeActor*>(Made.Level->SpawnActorOfClass(
            AESBRopeActor::StaticClass(), FName(), FVector(0, 0, 1200), FRotator()));
        Rope->NumSegments = 64;
        Rope->SegmentLength = 16.0f;
        Rope->ExecSoftBodyCommand(u"BUILD");
        Out.Body = Rope->SoftBody;
    }
    return Out;
}

void SoftBodyEngine(benchmark::State& State, bool bPatch)
{
    FEngineSoftBody Made = BuildEngineSoftBody(bPatch);
    UESoftBody* Body = Made.Body;
    // Even without a body the object system is running, so this early way out has to shut it down
    // too.
    if (!Body)
    {
        State.SkipWithError("no soft body");
        ShutdownObjectSystem();
        return;
    }
    for (auto _ : State)
        Body->Step(1.0f / 60.0f);
    float Lowest = 1e30f;
    for (const FSBParticle& P : Body->Particles)
        Lowest = std::min(Lowest, P.Position.Z);
    State.counters["particles"] = Body->Particles.Num();
    State.counters["links"] = Body->Constraints.Num();
    State.counters["lowest_z"] = Lowest;
    ShutdownObjectSystem();
}

// Builds the engine's body first, copies what it needs into plain arrays, shuts the object system
// down and only then makes the Bullet body, so the engine is not running during the timed loop.
void SoftBodyBullet(benchmark::State& State, bool bPatch)
{
    // The engine's body gives the particles, links and pins, in metres.
    std::vector<btVector3> Points;
    std::vector<std::pair<int, int>> Links;
    std::vector<int> Pinned;
    int Iterations = 8;
    {
        FEngineSoftBody Made = BuildEngineSoftBody(bPatch);
        if (Made.Body)
        {
            for (const FSBParticle& P : Made.Body->Particles)
            {
                // Points.size() before the append is this particle's index. Keeping the order lets
                // the constraints' A and B serve directly as Bullet node indices.
                if (P.IsFixed())
                    Pinned.push_back(int(Points.size()));
                Points.emplace_back(P.Position.X * 0.01f, P.Position.Y * 0.01f, P.Position.Z * 0.01f);
            }
            for (const FSBConstraint& C : Made.Body->Constraints)
                Links.emplace_back(C.A, C.B);
            // Takes the owner's own iteration count so both solvers do the same number of passes;
            // the 8 above stands in only if the body has no owner.
            if (AESoftBodyActor* Owner = Made.Body->Owner)
                Iterations = Owner->ConstraintIterations;
        }
        ShutdownObjectSystem();
    }
    if (Points.empty())
    {
        State.SkipWithError("no soft body");
        return;
    }
    btSoftBodyWorldInfo Info;
    Info.m_gravity = btVector3(0, 0, -9.8f);
    Info.m_sparsesdf.Initialize();
    btSoftBody Body(&Info, int(Points.size()), Points.data(), nullptr);
    for (const auto& Link : Links)
        Body.appendLink(Link.first, Link.second);
    Body.m_cfg.piterations = Iterations;
    Body.m_cfg.kDP = 0.02f;
    // Scales the default node masses of 1 evenly, giving each particle 0.01 kg. The pins come
    // after it, so they do not change how the total is shared.
    Body.setTotalMass(btScalar(Points.size()) * btScalar(0.01), false);
    for (int Pin : Pinned)
        Body.setMass(Pin, 0);
    for (auto _ : State)
    {
        Body.predictMotion(1.0f / 60.0f);
        Body.solveConstraints();
        Body.integrateMotion();
        Info.m_sparsesdf.GarbageCollect();
    }
    btScalar Lowest = 1e30f;
    for (int I = 0; I < Body.m_nodes.size(); ++I)
        Lowest = std::min(Lowest, Body.m_nodes[I].m_x.z() * btScalar(100));
    // The nodes are in metres, and the factor of 100 brings the height back to the units
    // SoftBodyEngine reports.
    State.counters["particles"] = double(Points.size());
    State.counters["links"] = double(Links.size());
    State.counters["lowest_z"] = float(Lowest);
}

// The bool picks the rope or the patch. Each engine and Bullet pair must use the same value and
// step count for its counters to be comparable.
BENCHMARK_CAPTURE(SoftBodyEngine, Rope64, false)->Unit(benchmark::kMicrosecond)->Iterations(SoftBodySteps);
BENCHMARK_CAPTURE(SoftBodyBullet, Rope64, false)->Unit(benchmark::kMicrosecond)->Iterations(SoftBodySteps);
BENCHMARK_CAPTURE(SoftBodyEngine, Patch32, true)->Unit(benchmark::kMicrosecond)->Iterations(SoftBodySteps);
BENCHMARK_CAPTURE(SoftBodyBullet, Patch32, true)->Unit(benchmark::kMicrosecond)->Iterations(SoftBodySteps);

// Particles that ask for physics: 1,000 spheres of 5 units' radius dropped
// in a 10 x 10 x 10 block onto a floor box, stepped 1/60 s, their positions
// read back each frame through the particle services; against raw Bullet
// sphere bodies of the same size, density and places on the same floor.
constexpr int ParticleSide = 10;
constexpr int ParticleCount = ParticleSide * ParticleSide * ParticleSide;
constexpr int ParticleSteps = 300;
constexpr float ParticleRadius = 5.0f;   // engine units
constexpr float ParticleSpacing = 15.0f; // engine units

// Fills X first, then Y, then Z. Particle 234 is at (4 * 15, 3 * 15, 100 + 2 * 15) = (60, 45,
// 130). Spheres are 10 units across, so 15 between centres leaves 5 free and none start in
// contact.
FVector ParticleStart(int I)
{
    return FVector(float(I % ParticleSide) * ParticleSpacing, float((I / ParticleSide) % ParticleSide) * ParticleSpacing,
                   100.0f + float(I / (ParticleSide * ParticleSide)) * ParticleSpacing);
}

void ParticlesLayer(benchmark::State& State)
{
    StartEngineObjectsForRun(
        [] { RegisterRowsIn(u"Engine", {&GetRenderBaseNativeRecords, &GetMeshAnimNativeRecords, &GetParticleNativeRecords}); });
    const FBenchLevel Made = MakeBenchLevel(u"BenchParticles");
    // The services go in before the level's collision hash and scene are made, because those are
    // created through GEngineServices.Physics.
    InstallPhysicsServices();
    InstallPhysicsParticleServices();
    // The manager may already have an SDK; it is started only if not.
    if (!GPhysicsManager.GetSdk())
        GPhysicsManager.Init(FPhysicsManagerParams());
    Made.Level->CollisionHash = GEngineServices.Physics->CreateCollisionHash(Made.Level);
    GEngineServices.Physics->CreateLevelScene(Made.Level);
    GEngineServices.Physics->BeginPlayStage(Made.Level, 1);
    // Can be null if no scene was made, which is why setup and release below both test it.
    FPhysicsScene* Scene = GetLevelPhysicsScene(Made.Level);
    AActor* Floor = Made.Level->SpawnActorOfClass(AActor::StaticClass(), FName(), FVector(70, 70, -50), FRotator());
    auto* Owner = static_cast<AEmitter*>(
        Made.Level->SpawnActorOfClass(AEmitter::StaticClass(), FName(), FVector(70, 70, 200), FRotator()));
    auto* Emitter =
        static_cast<UParticleEmitter*>(UObject::MakeObject(UParticleEmitter::StaticClass(), Owner, FName(), 0));
    int Registered = 0;
    if (Scene && Floor && Owner && Emitter)
    {
        // Half sizes in engine units. The floor actor stands at Z = -50, so a half height of 50
        // puts the top at 0.
        Scene->CreateBoxBody(Floor, FVector(1000, 1000, 50), false, FBodySettings(), 1.0f);
        Emitter->Owner = Owner;
        Emitter->ParticleCapacity = ParticleCount;
        // Both arrays get all 1,000 entries before any particle is registered, since particles are
        // addressed by index and the positions are written straight into the second array.
        Emitter->Particles.AddZeroed(ParticleCount);
        Emitter->PhysicsPositions.AddZeroed(ParticleCount);
        Owner->EmitterList.AddItem(Emitter);
        // Set before CreateActorPhysics, so that the call finds the actor already marked as
        // physics particles.
        Owner->PhysicsType = PT_ParticlePhysics;
        Scene->CreateActorPhysics(Owner, 0, false);
        for (int I = 0; I < ParticleCount; ++I)
        {
            FParticle& P = Emitter->Particles[I];
            P.Flags = PTF_Active | PTF_PhysicsDriven;
            P.Location = ParticleStart(I);
            P.Size = FVector(ParticleRadius, ParticleRadius, ParticleRadius);
            // Adds one for each particle accepted, so the total shows whether all 1,000 have a
            // body.
            Registered += ParticleServices().RegisterPhysicsParticle(Owner, Emitter, I);
        }
    }
    // A partly filled scene would be faster than the Bullet one and give a false result, so even
    // one refusal skips the run.
    if (Registered != ParticleCount)
        State.SkipWithError("particle spheres refused");
    else
        for (auto _ : State)
        {
            Scene->Simulate(1.0f / 60.0f);
            Scene->FetchResults();
            // Part of the timed work: a frame is not done until the positions are back in the
            // emitter, and the Bullet side copies its own out too.
            ParticleServices().ReadPhysicsPositions(Owner, Emitter, Emitter->PhysicsPositions.GetData());
            benchmark::DoNotOptimize(Emitter->PhysicsPositions.GetData());
        }
    int Touched = 0;
    float Lowest = 1e30f;
    // When setup failed the arrays may be empty, so they are read only after full registration;
    // lowest_z then stays at 1e30.
    if (Registered == ParticleCount)
        for (int I = 0; I < ParticleCount; ++I)
        {
            Touched += (Emitter->Particles[I].Flags & PTF_PhysicsContact) != 0;
            Lowest = std::min(Lowest, Emitter->PhysicsPositions[I].Z);
        }
    State.counters["touched"] = Touched;
    State.counters["lowest_z"] = Lowest;
    // The emitter's physics goes while the scene and the actor still exist, ahead of the object
    // system's shutdown.
    if (Scene && Owner)
        Scene->ReleaseActorPhysics(Owner);
    UninstallPhysicsParticleServices();
    ShutdownObjectSystem();
    // The layer's own scenes in the benchmarks after this one make their SDK afresh.
    GPhysicsManager.Release();
    // Last in the teardown, so the physics services stay installed while the object system shuts
    // down.
    UninstallPhysicsServices();
}
BENCHMARK(ParticlesLayer)->Unit(benchmark::kMicrosecond)->Iterations(ParticleSteps);

void ParticlesBullet(benchmark::State& State)
{
    FBulletScene Scene; // its floor plane and boxes give way to the floor box below
    for (auto& Box : Scene.Bodies)
        Scene.World.removeRigidBody(Box.get());
    Scene.Bodies.clear();
    // Half sizes in metres: the same floor as the layer's 1000 x 1000 x 50 units, placed so its
    // top is at height 0.
    btBoxShape FloorShape(btVector3(10.0f, 10.0f, 0.5f));
    btRigidBody Floor(0.0f, nullptr, &FloorShape);
    Floor.setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(0.7f, 0.7f, -0.5f)));
    Scene.World.addRigidBody(&Floor);
    const float Radius = ParticleRadius * 0.01f;
    btSphereShape Sphere(Radius);
    // A sphere of 5 cm radius at density 1,000: about 0.52 kg.
    const float Mass = 1000.0f * 4.0f / 3.0f * float(M_PI) * Radius * Radius * Radius;
    btVector3 Inertia;
    Sphere.calculateLocalInertia(Mass, Inertia);
    for (int I = 0; I < ParticleCount; ++I)
    {
        auto Body = std::make_unique<btRigidBody>(Mass, nullptr, &Sphere, Inertia);
        const FVector At = ParticleStart(I) * 0.01f;
        Body->setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(At.X, At.Y, At.Z)));
        // Bullet sweeps a sphere that moves more than this in one step. At 60 steps a second, 0.05
        // m is 3 m/s, which even the lowest layer passes in its fall of nearly a metre.
        Body->setCcdMotionThreshold(Radius);
        Body->setCcdSweptSphereRadius(Radius);
        Scene.World.addRigidBody(Body.get());
        Scene.Bodies.push_back(std::move(Body));
    }
    std::vector<FVector> Positions(ParticleCount);
    for (auto _ : State)
    {
        Scene.World.stepSimulation(1.0f / 60.0f, 0, 1.0f / 60.0f);
        for (int I = 0; I < ParticleCount; ++I)
        {
            const btVector3& At = Scene.Bodies[size_t(I)]->getWorldTransform().getOrigin();
            // Converted to engine units and copied out each step, to match the read-back in
            // ParticlesLayer.
            Positions[size_t(I)] = FVector(float(At.x()) * 100.0f, float(At.y()) * 100.0f, float(At.z()) * 100.0f);
        }
        benchmark::DoNotOptimize(Positions.data());
    }
    float Lowest = 1e30f;
    for (const FVector& P : Positions)
        Lowest = std::min(Lowest, P.Z);
    State.counters["lowest_z"] = Lowest;
    for (auto& Body : Scene.Bodies)
        Scene.World.removeRigidBody(Body.get());
    Scene.Bodies.clear(); // before the sphere shape goes
    // The floor is a local outside Bodies and is destroyed before Scene, so it needs its own
    // removal from the world.
    Scene.World.removeRigidBody(&Floor);
}
BENCHMARK(ParticlesBullet)->Unit(benchmark::kMicrosecond)->Iterations(ParticleSteps);

} // namespace

// Defines main. The benchmarks below it still run, because BENCHMARK registers them in static
// initialisers before main starts.
BENCHMARK_MAIN();

// A rag-doll of 16 spheres in a zigzag chain held by 15 six-degree-of-
// freedom joints (positions locked, twist and swings limited), falling onto
// a floor from two metres and kept awake; each step is followed by the pose
// exchange: every body's pose read back as an engine frame (engine units).
constexpr int RagdollBodies = 16;
constexpr int RagdollSteps = 600;

// X switches between 0 and 0.15 m while Y and Z climb: body 3 is at (0.15, 0.15, 2.6). Neighbours
// are about 0.25 m apart, more than the 0.16 m diameter, so the chain starts without overlap.
physdk::Vec3 RagdollBodyPosition(int I)
{
    return physdk::Vec3(float(I % 2) * 0.15f, float(I) * 0.05f, 2.0f + float(I) * 0.2f);
}

// A pose in engine form: the origin in engine units, then the body's X, Y and Z axes in world
// space, three floats each.
struct FEngineFrame
{
    float Origin[3];
    float Axes[9];
};

void RagdollLayer(benchmark::State& State)
{
    physdk::Sdk* Sdk = physdk::CreatePhysicsSdk(physdk::SdkVersion, nullptr, nullptr, physdk::SdkDesc());
    physdk::SceneDesc SceneDesc;
    SceneDesc.Gravity = physdk::Vec3(0, 0, -9.81f);
    SceneDesc.TimeStepMethod = 1;
    physdk::Scene* Scene = Sdk->CreateScene(SceneDesc);
    physdk::ShapeDesc Floor;
    Floor.Type = physdk::ShapePlane;
    physdk::ActorDesc FloorActor;
    FloorActor.Shapes = {&Floor};
    Scene->CreateActor(FloorActor);
    std::vector<physdk::Actor*> Bodies;
    for (int I = 0; I < RagdollBodies; ++I)
    {
        physdk::ShapeDesc Sphere;
        Sphere.Type = physdk::ShapeSphere;
        Sphere.Radius = 0.08f;
        physdk::BodyDesc Body;
        // Never sleeps: both columns solve every body and joint each step
        // (the layer's sleep rule and Bullet's deactivation differ).
        Body.SleepLinearVelocity = 0.0f;
        Body.SleepAngularVelocity = 0.0f;
        Body.WakeUpCounter = 3.4028235e38f;
        physdk::ActorDesc Actor;
        Actor.Shapes = {&Sphere};
        Actor.Body = &Body;
        Actor.Density = 1000.0f;
        Actor.GlobalPose.t = RagdollBodyPosition(I);
        Bodies.push_back(Scene->CreateActor(Actor));
    }
    for (int I = 0; I + 1 < RagdollBodies; ++I)
    {
        physdk::D6JointDesc Joint;
        Joint.Actors[0] = Bodies[size_t(I)];
        Joint.Actors[1] = Bodies[size_t(I) + 1];
        // The joint sits halfway between the two bodies. Neither is turned at the start, so plain
        // differences of world positions serve as local anchors: for the first pair (0.075, 0.025,
        // 0.1) and its negative.
        const physdk::Vec3 Mid = (RagdollBodyPosition(I) + RagdollBodyPosition(I + 1)) * 0.5f;
        Joint.LocalAnchor[0] = Mid - RagdollBodyPosition(I);
        Joint.LocalAnchor[1] = Mid - RagdollBodyPosition(I + 1);
        // Both bodies get the same twist axis and normal, so the joint starts at zero angle, in
        // the middle of its limits.
        Joint.LocalAxis[0] = Joint.LocalAxis[1] = physdk::Vec3(0, 0, 1);
        Joint.LocalNormal[0] = Joint.LocalNormal[1] = physdk::Vec3(1, 0, 0);
        // Locking all three directions keeps the anchors together, and the limits below bound only
        // the turning, in radians.
        Joint.XMotion = Joint.YMotion = Joint.ZMotion = physdk::D6Locked;
        Joint.TwistMotion = Joint.Swing1Motion = Joint.Swing2Motion = physdk::D6Limited;
        Joint.TwistLimitLow.Value = -0.5f;
        Joint.TwistLimitHigh.Value = 0.5f;
        Joint.Swing1Limit.Value = Joint.Swing2Limit.Value = 0.7f;
        Joint.JointFlags = 0;
        Scene->CreateJoint(Joint);
    }
    std::vector<FEngineFrame> Frames(RagdollBodies);
    for (auto _ : State)
    {
        Scene->Lock();
        Scene->Simulate(1.0f / 60.0f);
        Scene->Unlock();
        Scene->FetchResults(1, true);
        for (int I = 0; I < RagdollBodies; ++I)
        {
            const physdk::Mat34 Pose = Bodies[size_t(I)]->GetGlobalPose();
            FEngineFrame& F = Frames[size_t(I)];
            F.Origin[0] = Pose.t.x * 100.0f;
            F.Origin[1] = Pose.t.y * 100.0f;
            F.Origin[2] = Pose.t.z * 100.0f;
            for (int C = 0; C < 3; ++C)
            {
                // Column C of the rotation is where the body's own axis C points in the world. It
                // has unit length and is copied without the factor of 100.
                const physdk::Vec3 Axis = Pose.M.Column(C);
                F.Axes[C * 3] = Axis.x;
                F.Axes[C * 3 + 1] = Axis.y;
                F.Axes[C * 3 + 2] = Axis.z;
            }
        }
        benchmark::DoNotOptimize(Frames.data());
    }
    // Lowest body centre after the last step, in engine units; a sphere resting on the floor has
    // its centre at 8.
    State.counters["lowest_z"] = std::min_element(Frames.begin(), Frames.end(), [](auto& A, auto& B) {
                                     return A.Origin[2] < B.Origin[2];
                                 })->Origin[2];
    int Awake = 0;
    for (physdk::Actor* Body : Bodies)
        Awake += !Body->IsSleeping();
    State.counters["awake"] = Awake;
    Sdk->Release();
}
BENCHMARK(RagdollLayer)->Unit(benchmark::kMicrosecond)->Iterations(RagdollSteps);

void RagdollBullet(benchmark::State& State)
{
    btDefaultCollisionConfiguration Configuration;
    btCollisionDispatcher Dispatcher(&Configuration);
    btDbvtBroadphase Broadphase;
    btSequentialImpulseConstraintSolver Solver;
    btDiscreteDynamicsWorld World(&Dispatcher, &Broadphase, &Solver, &Configuration);
    World.setGravity(btVector3(0, 0, -9.81f));
    // Fewer passes than Bullet's default of 10; the setting applies to contacts and joints alike,
    // so it directly sets the cost of a step.
    World.getSolverInfo().m_numIterations = 4;
    btStaticPlaneShape FloorShape(btVector3(0, 0, 1), 0);
    btRigidBody Floor(0.0f, nullptr, &FloorShape);
    World.addRigidBody(&Floor);
    btSphereShape Sphere(0.08f);
    // Density 1,000 times the volume of a sphere of 8 cm radius, about 2.14 kg, matching the
    // density given in RagdollLayer.
    const float Mass = 1000.0f * 4.0f / 3.0f * 3.14159265f * 0.08f * 0.08f * 0.08f;
    btVector3 Inertia;
    Sphere.calculateLocalInertia(Mass, Inertia);
    std::vector<std::unique_ptr<btRigidBody>> Bodies;
    for (int I = 0; I < RagdollBodies; ++I)
    {
        auto Body = std::make_unique<btRigidBody>(Mass, nullptr, &Sphere, Inertia);
        const physdk::Vec3 P = RagdollBodyPosition(I);
        Body->setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(P.x, P.y, P.z)));
        Body->setActivationState(DISABLE_DEACTIVATION);
        World.addRigidBody(Body.get());
        Bodies.push_back(std::move(Body));
    }
    // The frame basis: X the twist axis (0, 0, 1), Y the normal (1, 0, 0).
    const btMatrix3x3 Basis(0, 1, 0, 0, 0, 1, 1, 0, 0);
    // The basis is written by rows and its columns are the axes. The third column, (0, 1, 0), is
    // the cross product of the first two, which keeps the frame right-handed.
    std::vector<std::unique_ptr<btGeneric6DofSpring2Constraint>> Joints;
    for (int I = 0; I + 1 < RagdollBodies; ++I)
    {
        const physdk::Vec3 Mid = (RagdollBodyPosition(I) + RagdollBodyPosition(I + 1)) * 0.5f;
        const physdk::Vec3 A = Mid - RagdollBodyPosition(I), B = Mid - RagdollBodyPosition(I + 1);
        auto Joint = std::make_unique<btGeneric6DofSpring2Constraint>(
            *Bodies[size_t(I)], *Bodies[size_t(I) + 1], btTransform(Basis, btVector3(A.x, A.y, A.z)),
            btTransform(Basis, btVector3(B.x, B.y, B.z)), RO_XYZ);
        // Equal lower and upper limits lock an axis, so the two anchors stay together as with
        // D6Locked.
        Joint->setLinearLowerLimit(btVector3(0, 0, 0));
        Joint->setLinearUpperLimit(btVector3(0, 0, 0));
        // X is the twist axis of the joint frame, so it takes the 0.5 limit, and the two swing
        // axes take 0.7, as in the layer's joint.
        Joint->setAngularLowerLimit(btVector3(-0.5f, -0.7f, -0.7f));
        Joint->setAngularUpperLimit(btVector3(0.5f, 0.7f, 0.7f));
        // The flag switches off collision between the two joined bodies.
        World.addConstraint(Joint.get(), true);
        Joints.push_back(std::move(Joint));
    }
    std::vector<FEngineFrame> Frames(RagdollBodies);
    for (auto _ : State)
    {
        World.stepSimulation(1.0f / 60.0f, 0, 1.0f / 60.0f);
        for (int I = 0; I < RagdollBodies; ++I)
        {
            const btTransform& T = Bodies[size_t(I)]->getWorldTransform();
            FEngineFrame& F = Frames[size_t(I)];
            F.Origin[0] = float(T.getOrigin().x()) * 100.0f;
            F.Origin[1] = float(T.getOrigin().y()) * 100.0f;
            F.Origin[2] = float(T.getOrigin().z()) * 100.0f;
            for (int C = 0; C < 3; ++C)
            {
                const btVector3 Axis = T.getBasis().getColumn(C);
                F.Axes[C * 3] = float(Axis.x());
                F.Axes[C * 3 + 1] = float(Axis.y());
                F.Axes[C * 3 + 2] = float(Axis.z());
            }
        }
        benchmark::DoNotOptimize(Frames.data());
    }
    State.counters["lowest_z"] = std::min_element(Frames.begin(), Frames.end(), [](auto& A, auto& B) {
                                     return A.Origin[2] < B.Origin[2];
                                 })->Origin[2];
    int Awake = 0;
    // Deactivation is disabled for these bodies, so 16 is expected here, the same as in the layer
    // if its bodies stayed awake.
    for (const auto& Body : Bodies)
        Awake += Body->isActive();
    State.counters["awake"] = Awake;
    // Joints refer to bodies and the world to both by plain pointer, so joints leave first, then
    // bodies, then the floor, before the locals are destroyed.
    for (auto& Joint : Joints)
        World.removeConstraint(Joint.get());
    for (auto& Body : Bodies)
        World.removeRigidBody(Body.get());
    World.removeRigidBody(&Floor);
}
BENCHMARK(RagdollBullet)->Unit(benchmark::kMicrosecond)->Iterations(RagdollSteps);
