// The pawn's movement physics per step, in the physics layer's scene of
// the demo map's hall.
//
// The scene: the hall of data-src/maps/Depot_VS.txt (floor, ceiling and four
// walls) as the level's BSP model, met through the level's collision object
// of the physics layer (the one the program's levels use), and the same six
// slabs as static boxes of a raw Bullet collision world.
//
// WalkStep/N: N spies (1, 64) walking varied headings in the hall for one
// physics step each. FallStep/N: N spies falling from 300 units onto the
// hall floor (put back up when they land). RawSweeps/N: the same number of
// capsule sweeps through Bullet's convexSweepTest per step as the walking
// step made (counted on a calibration run), over the same slabs and the
// other pawns' capsules where they stand, with displacements of the same
// length. Goal: a walking step within 3x of its
// sweeps; zero heap allocations per step (counter "allocs/step").
//
// SeqAnimEndTable: the end-of-sequence chain's first-match walk of its
// channel-0 table per ended sequence; SeqAnimEndLookup: a hash lookup of the
// same outcomes, precomputed. Goal: the walk within 2x of the lookup, no
// heap allocations (counter "allocs/call").
//
// ClimbStep/K: a spy hanging and shimmying (0), climbing the north wall as a
// fence (1), climbing a ladder (2); ClimbRawQueries/K: the same collision
// queries asked directly. RunningJumpSearch against RunningJumpBruteForce
// among 1,000 ledges. Goals: the climbing step within 2x of its queries with
// no heap allocations; the search at least 5x faster than the scan.
// PipeVTopTransfer/K against PipeVTopTransferRaw/K: the vertical pipe's top
// test against its own queries (within 2x, no heap allocations).
//
// FootPlacement: one foot-placement update of a standing spy drawing the
// synthetic skeletal mesh (both feet trace the hall's floor). FootRawSweeps:
// the same capsule sweeps (recorded from one update) asked directly of the
// physics layer's collision object. Goal: zero heap allocations per update
// (counter "allocs/call").
//
// NetUpdates and NetUpdatesCopyFloor: the server's per-viewer pawn updates
// against copying the same records (described at the two benchmarks).

#include "../tests/engine/model/ModelTestSupport.h"
#include "../tests/mesh_anim/skeletal/SkeletalFixture.h"
#include "../tests/pawn/ClimbScene.h"
#include "CountingNew.h"
#include "EngineObjectSystem.h"
#include "ForwardingCollision.h"

#include "engine/EngineGlobals.h"
#include "engine/EngineServices.h"
#include "engine/actor/ControllerHooks.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/actor/PawnHooks.h"
#include "engine/actor/PawnTypes.h"
#include "engine/collision/CollisionHash.h"
#include "engine/geometry/GeometryElement.h"
#include "engine/geometry/GeometryQueries.h"
#include "engine/geometry/GeometrySet.h"
#include "engine/level/LevelHits.h"
#include "core/math/Geometry.h"
#include "engine/model/Model.h"
#include "mesh_anim/MeshAnimClasses.h"
#include "mesh_anim/MeshServices.h"
#include "mesh_anim/skeletal/SkeletalMeshInstance.h"
#include "mesh_anim/skeletal/asset/MeshAnimation.h"
#include "mesh_anim/skeletal/asset/SkeletalMesh.h"
#include "object/objects/Class.h"
#include "object/objects/NativeClassTable.h"
#include "object/objects/Package.h"
#include "pawn/actions/SequenceEnd.h"
#include "pawn/core/FootPlacement.h"
#include "pawn/actions/ActionDispatch.h"
#include "pawn/core/PawnBoneControllers.h"
#include "pawn/core/PawnClasses.h"
#include "pawn/core/PawnHooks.h"
#include "pawn/core/PawnMesh.h"
#include "pawn/core/PawnNetUpdates.h"
#include "pawn/core/PawnPostures.h"
#include "pawn/core/PawnPhysics.h"
#include "pawn/movement/LedgeHanging.h"
#include "pawn/movement/PipeVTransfers.h"
#include "pawn/movement/RunningJump.h"
#include "physics/PhysicsManager.h"
#include "physics/PhysicsServices.h"
#include "render_base/RenderBaseClasses.h"
#include "tools/mapbuild/MapSource.h"

#include "BenchDemoMap.h"

#include <benchmark/benchmark.h>
#include <btBulletCollisionCommon.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace
{
constexpr float StepSeconds = 1.0f / 60.0f;
constexpr float Radius = 16.0f;
constexpr float HalfHeight = 44.0f;
constexpr float Wall = 16.0f;

struct FBox
{
    FVector Min, Max;
};

// The hall of the demo map: its extent from the map's source.
FBox Hall()
{
    FMapSource Map;
    std::string Error;
    if (!ReadDemoMapSource(Map, Error, false))
        std::abort();
    const FMapRoom& Room = Map.Rooms.front();
    return {FVector(Room.Min[0], Room.Min[1], Room.Min[2]), FVector(Room.Max[0], Room.Max[1], Room.Max[2])};
}

// The hall's floor, ceiling and walls as slabs Wall thick outside its space.
std::vector<FBox> HallSlabs()
{
    const FBox H = Hall();
    const FVector Lo = H.Min, Hi = H.Max;
    return {
        {FVector(Lo.X - Wall, Lo.Y - Wall, Lo.Z - Wall), FVector(Hi.X + Wall, Hi.Y + Wall, Lo.Z)},
        {FVector(Lo.X - Wall, Lo.Y - Wall, Hi.Z), FVector(Hi.X + Wall, Hi.Y + Wall, Hi.Z + Wall)},
        {FVector(Lo.X - Wall, Lo.Y - Wall, Lo.Z), FVector(Lo.X, Hi.Y + Wall, Hi.Z)},
        {FVector(Hi.X, Lo.Y - Wall, Lo.Z), FVector(Hi.X + Wall, Hi.Y + Wall, Hi.Z)},
        {FVector(Lo.X, Lo.Y - Wall, Lo.Z), FVector(Hi.X, Lo.Y, Hi.Z)},
        {FVector(Lo.X, Hi.Y, Lo.Z), FVector(Hi.X, Hi.Y + Wall, Hi.Z)},
    };
}

// The level's collision object with a count of the capsule sweeps the pawns make.
class FCountingCollision final : public FForwardingCollision
{
public:
    using FForwardingCollision::FForwardingCollision;
    ~FCountingCollision() override { delete Inner; }
    int32_t LineCheck(AActor* Ignore, FCheckHit& Result, int32_t HitsWanted, const FVector& Start, const FVector& Delta,
                      uint32_t Flags, int32_t FlagB, int32_t FlagC) override
    {
        if (RecordedLines)
            RecordedLines->push_back({Ignore, HitsWanted, Start, Delta, Flags, FlagB, FlagC});
        return Inner->LineCheck(Ignore, Result, HitsWanted, Start, Delta, Flags, FlagB, FlagC);
    }
    bool SweepCapsule(AActor* Pawn, FMoveHit& Hit, const FCapsule& Capsule, const FVector& Delta, uint32_t TraceFlags,
                      int32_t IgnoreValue, float Tolerance) override
    {
        ++SweepCount;
        if (Recorded)
            Recorded->push_back({Pawn, Capsule, Delta, TraceFlags, IgnoreValue, Tolerance});
        return Inner->SweepCapsule(Pawn, Hit, Capsule, Delta, TraceFlags, IgnoreValue, Tolerance);
    }
    int64_t SweepCount = 0;
    // One sweep as it was asked for, to be asked again of the inner hash.
    struct FSweep
    {
        AActor* Pawn;
        FCapsule Capsule;
        FVector Delta;
        uint32_t TraceFlags;
        int32_t IgnoreValue;
        float Tolerance;
    };
    std::vector<FSweep>* Recorded = nullptr; // when set, every sweep is kept here
    // One line check as it was asked for.
    struct FLine
    {
        AActor* Ignore;
        int32_t HitsWanted;
        FVector Start, Delta;
        uint32_t Flags;
        int32_t FlagB, FlagC;
    };
    std::vector<FLine>* RecordedLines = nullptr; // when set, every line check is kept here
};

class ABenchPawnController : public AController
{
    MG_DECLARE_CLASS(ABenchPawnController, AController, u"BenchPawnController")

public:
    ABenchPawnController() = default;
};
MG_IMPLEMENT_CLASS(ABenchPawnController)

// The bench's controllers decide a landing as a player's in-air state does
// for a short fall: the landing action, which hands the pawn back to walking.
// Without an answer a landed pawn would stay in falling physics, since the
// choice of what follows a fall belongs to the controller.
class FBenchLanding final : public FControllerHooks
{
public:
    int32_t EnterStateAtLabel(AController*, FName, FName, bool) override { return 0; }
    void TickPlayer(APlayerController*, float) override {}
    bool NotifyLanded(AController* Controller, const FVector&) override
    {
        if (Controller->Pawn)
            DispatchAction(Controller->Pawn, 19);
        return true;
    }
};
FBenchLanding BenchLanding;

struct FWorld
{
    ULevel* Level = nullptr;
    ALevelInfo* Info = nullptr;
    FCountingCollision* Hash = nullptr;
    std::vector<APawn*> Pawns;
    UObject* NorthWallMaterial = nullptr; // the material of the hall's north wall, when asked for
};

// Where the pawns of a run stand at first: an 8-wide grid in the hall.
FVector GridPlace(int32_t Pawn, float Z)
{
    return FVector(-900.0f + float(Pawn % 8) * 100.0f, -400.0f + float(Pawn / 8) * 100.0f, Z);
}

// N spies in an 8-wide grid in the hall, standing (or high up to fall).
FWorld StartWorld(int32_t Count, bool bHigh, bool bNorthWallMaterial = false)
{
    StartEngineObjectsForRun(
        []
        {
            RegisterNativeClass<ABenchPawnController>(FName(u"Engine"), 0, UObject::StaticClass());
            RegisterNativeClass<APawnSpy>(FName(u"Engine"), 0, UObject::StaticClass());
        });
    InstallPawnHooks();
    GControllerHooks = &BenchLanding;
    FWorld World;
    const FBenchLevel Made = MakeBenchLevel(u"BenchPawnLevel");
    World.Level = Made.Level;
    World.Info = Made.Info;
    World.Info->ActorFlags2 |= AF2_WorldGeometry;
    // The hall as the level's model, met through the physics layer's collision object.
    const FBox H = Hall();
    auto* Room = static_cast<UModel*>(UObject::MakeObject(UModel::StaticClass(), Made.Package, FName(), 0));
    FBspFixtureBuilder Builder;
    Builder.AddRect(2, H.Min.Z, H.Min, H.Max, 1, nullptr);
    Builder.AddRect(2, H.Max.Z, H.Min, H.Max, -1, nullptr);
    Builder.AddRect(0, H.Min.X, H.Min, H.Max, 1, nullptr);
    Builder.AddRect(0, H.Max.X, H.Min, H.Max, -1, nullptr);
    Builder.AddRect(1, H.Min.Y, H.Min, H.Max, 1, nullptr);
    if (bNorthWallMaterial)
        World.NorthWallMaterial = UObject::MakeObject(UObject::StaticClass(), Made.Package, FName(), 0);
    Builder.AddRect(1, H.Max.Y, H.Min, H.Max, -1, World.NorthWallMaterial);
    Builder.Build(Room, nullptr, nullptr, nullptr);
    World.Level->Model = Room;
    InstallPhysicsServices();
    if (!GPhysicsManager.GetSdk())
        GPhysicsManager.Init(FPhysicsManagerParams());
    World.Hash = new FCountingCollision(GEngineServices.Physics->CreateCollisionHash(World.Level));
    World.Level->CollisionHash = World.Hash;
    FPostureCylinder Stand;
    Stand.CollisionHeight = HalfHeight;
    Stand.CollisionRadius = Radius;
    FPostureCylinder Crouch = Stand;
    Crouch.CollisionHeight = 30.0f;
    World.Info->PostureCylinders[int32_t(EPostureCylinder::SpyStand)] = Stand;
    World.Info->PostureCylinders[int32_t(EPostureCylinder::SpyCrouch)] = Crouch;
    for (int32_t I = 0; I < Count; ++I)
    {
        const FVector Location = GridPlace(I, bHigh ? 300.0f : HalfHeight + 0.15f);
        auto* Pawn = static_cast<APawn*>(
            World.Level->SpawnActorOfClass(APawnSpy::StaticClass(), FName(), Location, FRotator()));
        auto* Controller = static_cast<AController*>(
            World.Level->SpawnActorOfClass(ABenchPawnController::StaticClass(), FName(), FVector(), FRotator()));
        Pawn->Controller = Controller;
        Controller->Pawn = Pawn;
        Pawn->msNetwork.Role = ROLE_Authority;
        Pawn->Health = 100;
        Pawn->GroundSpeed = Pawn->RunSpeed = 400.0f;
        Pawn->AirSteerFactor = 1.0f;
        Pawn->AirSteerSpeed = 100.0f;
        Pawn->msCollision.CollisionFlags |= CF_CollideActors | CF_BlockActors | CF_BlockPlayers | CF_CollideWorld;
        Pawn->ActorFlags2 |= AF2_Movable;
        SetPosture(Pawn, Postures::Standing);
        Pawn->msPhysics.Physics = bHigh ? PawnPhysics::Falling : PawnPhysics::Walking;
        World.Hash->UpdateActor(Pawn);
        World.Pawns.push_back(Pawn);
    }
    return World;
}

void StopWorld()
{
    GControllerHooks = nullptr;
    RemovePawnHooks();
    ShutdownObjectSystem();
    ResetNativeTables();
}

// Varied headings: each pawn turns by its own step every 40 steps, back and
// forth, so the walks stay in the hall and meet its walls and crates.
FVector Heading(int32_t Pawn, int64_t Step)
{
    const float Angle = float(Pawn) * 0.7f + float((Step / 40) % 8) * 0.785398f;
    return FVector(std::cos(Angle), std::sin(Angle), 0.0f) * 400.0f;
}

void WalkStep(benchmark::State& State)
{
    const int32_t Count = int32_t(State.range(0));
    FWorld World = StartWorld(Count, false);
    int64_t Step = 0;
    const int64_t NewBefore = GNewCount.load();
    for (auto _ : State)
    {
        World.Info->TimeSeconds += StepSeconds;
        for (int32_t I = 0; I < Count; ++I)
        {
            APawn* Pawn = World.Pawns[size_t(I)];
            const FVector Want = Heading(I, Step);
            Pawn->DesiredVelocity = Want;
            Pawn->msPhysics.Acceleration = Want * 4.0f;
            GPawnHooks->StepPhysics(Pawn, StepSeconds);
        }
        ++Step;
    }
    State.counters["allocs/step"] =
        benchmark::Counter(double(GNewCount.load() - NewBefore) / double(std::max<int64_t>(1, Step * Count)));
    State.counters["sweeps/step"] = double(World.Hash->SweepCount) / double(std::max<int64_t>(1, Step * Count));
    State.counters["pawn steps"] = benchmark::Counter(double(Step * Count), benchmark::Counter::kIsRate);
    StopWorld();
}
BENCHMARK(WalkStep)->Arg(1)->Arg(64)->Unit(benchmark::kMicrosecond);

// The whole tick of each pawn (its timers, timed states, sequences and
// movement mix, then its physics with the actions the moves start) on the
// same walks, each pawn jumping now and then (its controller lands it).
void FullTick(benchmark::State& State)
{
    const int32_t Count = int32_t(State.range(0));
    FWorld World = StartWorld(Count, false);
    for (APawn* Pawn : World.Pawns)
        Pawn->HighJumpHeight = 48.0f;
    int64_t Step = 0;
    int64_t Jumps = 0, Landings = 0;
    for (auto _ : State)
    {
        World.Info->TimeSeconds += StepSeconds;
        World.Level->LevelTime += StepSeconds;
        for (int32_t I = 0; I < Count; ++I)
        {
            APawn* Pawn = World.Pawns[size_t(I)];
            const FVector Want = Heading(I, Step);
            Pawn->DesiredVelocity = Want;
            Pawn->msPhysics.Acceleration = Want * 4.0f;
            const bool bWasFalling = Pawn->msPhysics.Physics == PawnPhysics::Falling;
            if ((Step + I * 7) % 90 == 0 && Pawn->msPhysics.Physics == PawnPhysics::Walking)
            {
                DispatchAction(Pawn, 18);
                ++Jumps;
            }
            GPawnHooks->TickActor(Pawn, StepSeconds, LevelTick_All);
            GPawnHooks->StepPhysics(Pawn, StepSeconds);
            if (bWasFalling && Pawn->msPhysics.Physics == PawnPhysics::Walking)
                ++Landings;
        }
        ++Step;
    }
    State.counters["sweeps/step"] = double(World.Hash->SweepCount) / double(std::max<int64_t>(1, Step * Count));
    State.counters["jumps"] = double(Jumps);
    State.counters["landings"] = double(Landings);
    StopWorld();
}
BENCHMARK(FullTick)->Arg(64)->Unit(benchmark::kMicrosecond);

void FallStep(benchmark::State& State)
{
    const int32_t Count = int32_t(State.range(0));
    FWorld World = StartWorld(Count, true);
    int64_t Step = 0;
    const int64_t NewBefore = GNewCount.load();
    for (auto _ : State)
    {
        World.Info->TimeSeconds += StepSeconds;
        for (int32_t I = 0; I < Count; ++I)
        {
            APawn* Pawn = World.Pawns[size_t(I)];
            if (Pawn->msPhysics.Physics != PawnPhysics::Falling)
            {
                Pawn->msPosition.Location.Z = 300.0f;
                Pawn->msPhysics.Velocity = FVector();
                Pawn->msPhysics.Physics = PawnPhysics::Falling;
            }
            Pawn->msPhysics.Acceleration = Heading(I, Step) * 0.25f;
            GPawnHooks->StepPhysics(Pawn, StepSeconds);
        }
        ++Step;
    }
    State.counters["allocs/step"] =
        benchmark::Counter(double(GNewCount.load() - NewBefore) / double(std::max<int64_t>(1, Step * Count)));
    State.counters["sweeps/step"] = double(World.Hash->SweepCount) / double(std::max<int64_t>(1, Step * Count));
    StopWorld();
}
BENCHMARK(FallStep)->Arg(1)->Arg(64)->Unit(benchmark::kMicrosecond);

// --- Peer: raw Bullet sweeps ------------------------------------------------------

// Sweeps per walking step, measured on a calibration run of the walk.
double MeasuredSweepsPerStep(int32_t Count)
{
    FWorld World = StartWorld(Count, false);
    // Enough steps to meet the walls and to leave the crowded start behind.
    const int64_t Steps = 600;
    for (int64_t Step = 0; Step < Steps; ++Step)
    {
        World.Info->TimeSeconds += StepSeconds;
        for (int32_t I = 0; I < Count; ++I)
        {
            APawn* Pawn = World.Pawns[size_t(I)];
            const FVector Want = Heading(I, Step);
            Pawn->DesiredVelocity = Want;
            Pawn->msPhysics.Acceleration = Want * 4.0f;
            GPawnHooks->StepPhysics(Pawn, StepSeconds);
        }
    }
    const double PerStep = double(World.Hash->SweepCount) / double(Steps * Count);
    StopWorld();
    return PerStep;
}

struct FBulletScene
{
    btDefaultCollisionConfiguration Config;
    btCollisionDispatcher Dispatcher{&Config};
    btDbvtBroadphase Broadphase;
    btCollisionWorld World{&Dispatcher, &Broadphase, &Config};
    std::vector<std::unique_ptr<btCollisionShape>> Shapes;
    std::vector<std::unique_ptr<btCollisionObject>> Objects;
    std::vector<btCollisionObject*> Pawns;

    // The hall's slabs and, as the walk meets them, the pawns' capsules.
    explicit FBulletScene(int32_t PawnCount)
    {
        for (const FBox& Box : HallSlabs())
        {
            const FVector Half = (Box.Max - Box.Min) * 0.5f;
            const FVector Center = (Box.Max + Box.Min) * 0.5f;
            Shapes.push_back(std::make_unique<btBoxShape>(btVector3(Half.X, Half.Y, Half.Z)));
            auto Object = std::make_unique<btCollisionObject>();
            Object->setCollisionShape(Shapes.back().get());
            btTransform At;
            At.setIdentity();
            At.setOrigin(btVector3(Center.X, Center.Y, Center.Z));
            Object->setWorldTransform(At);
            World.addCollisionObject(Object.get());
            Objects.push_back(std::move(Object));
        }
        for (int32_t I = 0; I < PawnCount; ++I)
        {
            Shapes.push_back(std::make_unique<btCapsuleShapeZ>(Radius, 2.0f * (HalfHeight - Radius)));
            auto Object = std::make_unique<btCollisionObject>();
            Object->setCollisionShape(Shapes.back().get());
            btTransform At;
            At.setIdentity();
            const FVector Place = GridPlace(I, HalfHeight + 0.15f);
            At.setOrigin(btVector3(Place.X, Place.Y, Place.Z));
            Object->setWorldTransform(At);
            World.addCollisionObject(Object.get());
            Pawns.push_back(Object.get());
            Objects.push_back(std::move(Object));
        }
        World.updateAabbs();
    }
    ~FBulletScene()
    {
        for (auto& Object : Objects)
            World.removeCollisionObject(Object.get());
    }
};

// The nearest hit of a sweep, other than the sweeping pawn's own capsule.
struct FNotMeResult : btCollisionWorld::ClosestConvexResultCallback
{
    FNotMeResult(const btVector3& From, const btVector3& To, const btCollisionObject* InMe)
        : ClosestConvexResultCallback(From, To), Me(InMe)
    {
    }
    bool needsCollision(btBroadphaseProxy* Proxy) const override
    {
        return Proxy->m_clientObject != Me && ClosestConvexResultCallback::needsCollision(Proxy);
    }
    const btCollisionObject* Me;
};

void RawSweeps(benchmark::State& State)
{
    const int32_t Count = int32_t(State.range(0));
    const double PerStep = MeasuredSweepsPerStep(Count);
    const int32_t Sweeps = std::max(1, int32_t(std::lround(PerStep * double(Count))));
    FBulletScene Scene(Count);
    btCapsuleShapeZ Capsule(Radius, 2.0f * (HalfHeight - Radius));
    int64_t Step = 0;
    int64_t Hits = 0;
    for (auto _ : State)
    {
        for (int32_t S = 0; S < Sweeps; ++S)
        {
            const int32_t I = S % Count;
            const FVector Start = GridPlace(I, HalfHeight + 0.15f);
            const FVector Move = Heading(I, Step + S) * StepSeconds;
            btTransform From, To;
            From.setIdentity();
            To.setIdentity();
            From.setOrigin(btVector3(Start.X, Start.Y, Start.Z));
            To.setOrigin(btVector3(Start.X + Move.X, Start.Y + Move.Y, Start.Z + Move.Z));
            FNotMeResult Result(From.getOrigin(), To.getOrigin(), Scene.Pawns[size_t(I)]);
            Scene.World.convexSweepTest(&Capsule, From, To, Result);
            Hits += Result.hasHit() ? 1 : 0;
        }
        ++Step;
    }
    benchmark::DoNotOptimize(Hits);
    State.counters["sweeps/step"] = PerStep;
}
BENCHMARK(RawSweeps)->Arg(1)->Arg(64)->Unit(benchmark::kMicrosecond);

// ---------------------------------------------------------------------------
// The end of a sequence on channel 0: the first-match walk of the ordered
// table against a lookup precomputed from the same outcomes. The queries are
// every sequence a pawn names (each its own name) and a fifth as many names
// it does not have, in a fixed shuffled order.

struct FSeqEndQueries
{
    FWorld World;
    APawn* Pawn = nullptr;
    std::vector<FName> Names;
};

FSeqEndQueries StartSeqEnd()
{
    FSeqEndQueries Q;
    Q.World = StartWorld(1, false);
    Q.Pawn = Q.World.Pawns[0];
    int32_t Counter = 0;
    bool Record = true;
    auto Name = [&](FName& Field) {
        Field = FName((u"BenchSeq" + std::u16string(1, char16_t(0x100 + Counter++))).c_str());
        if (Record)
            Q.Names.push_back(Field);
    };
    auto All = [&](auto& Array) {
        for (FName& F : Array)
            Name(F);
    };
    auto NameAll = [&](APawn* P) {
        All(P->ActionAnims), All(P->FallCatchAnims), All(P->ReactAnims), All(P->KOAnims), All(P->TerminateAnims);
        All(P->RailEscAnims), All(P->RecoverAnims), All(P->Action255Anims), All(P->Action256Anims), All(P->LandAnims);
        All(P->JumpAnims), All(P->ShiftMoveAnims), All(P->CoopAnims), All(P->LadderAnims), All(P->Action259Anims);
        All(P->ZipLineToBarAnims), All(P->LedgeHangAltAnims), All(P->CoopMoveAnims), All(P->ObstacleAnims);
        for (FName* F : {&P->HookLandAnim, &P->AnimPipeH4PFireToFall, &P->AnimPipeH4PToFall, &P->AnimPipeH4PToPipeH,
                         &P->AnimPipeHToPipeH4P, &P->Action78Anim, &P->AnimPipeH4PToFire, &P->AnimPipeH4PFireToPipeH4P,
                         &P->Action86Anim, &P->Action76Anim, &P->Action75Anim, &P->Action87Anim, &P->Action55AnimA,
                         &P->Action55AnimB, &P->Action56AnimA, &P->Action56AnimB, &P->Action52Anim, &P->Action53Anim,
                         &P->Action94Anim, &P->Action94AnimCrouched, &P->Action95Anim, &P->Action95AnimCrouched,
                         &P->Action96Anim, &P->Action97Anim, &P->Action96AnimAlt, &P->Action97AnimAlt, &P->Action69Anim,
                         &P->Action64AnimB, &P->Action63AnimB, &P->Action62AnimB, &P->Action61AnimA, &P->Action61AnimB,
                         &P->Action51AnimA, &P->Action51AnimB})
            Name(*F);
    };
    // The class's defaults carry the same names, as a spawned pawn's do.
    NameAll(Q.Pawn);
    Counter = 0;
    Record = false;
    NameAll(static_cast<APawn*>(Q.Pawn->GetClass()->GetDefaultObject()));
    NoteSequenceNamesChanged();
    const size_t Listed = Q.Names.size();
    for (size_t I = 0; I < Listed / 5; ++I)
        Q.Names.push_back(FName((u"BenchOther" + std::u16string(1, char16_t(0x100 + I))).c_str()));
    // A fixed shuffle (a linear congruential walk), so no query order favours the table's front.
    uint32_t Seed = 12345;
    for (size_t I = Q.Names.size(); I > 1; --I)
    {
        Seed = Seed * 1664525u + 1013904223u;
        std::swap(Q.Names[I - 1], Q.Names[Seed % I]);
    }
    return Q;
}

void SeqAnimEndTable(benchmark::State& State)
{
    FSeqEndQueries Q = StartSeqEnd();
    size_t Next = 0;
    int64_t Calls = 0;
    FindChannel0EndGroup(Q.Pawn, Q.Names[0]); // the class's lookup is made once, before counting
    const int64_t NewBefore = GNewCount.load();
    for (auto _ : State)
    {
        benchmark::DoNotOptimize(FindChannel0EndGroup(Q.Pawn, Q.Names[Next]));
        Next = Next + 1 == Q.Names.size() ? 0 : Next + 1;
        ++Calls;
    }
    State.counters["allocs/call"] = double(GNewCount.load() - NewBefore) / double(std::max<int64_t>(1, Calls));
    StopWorld();
}
BENCHMARK(SeqAnimEndTable)->Unit(benchmark::kNanosecond);

// The ordered walk alone (what a pawn whose names differ from its class's pays).
void SeqAnimEndWalk(benchmark::State& State)
{
    FSeqEndQueries Q = StartSeqEnd();
    size_t Next = 0;
    for (auto _ : State)
    {
        benchmark::DoNotOptimize(FindChannel0EndGroupInOrder(Q.Pawn, Q.Names[Next]));
        Next = Next + 1 == Q.Names.size() ? 0 : Next + 1;
    }
    StopWorld();
}
BENCHMARK(SeqAnimEndWalk)->Unit(benchmark::kNanosecond);

void SeqAnimEndLookup(benchmark::State& State)
{
    FSeqEndQueries Q = StartSeqEnd();
    std::unordered_map<int32_t, int32_t> Lookup;
    for (FName Name : Q.Names)
        Lookup.emplace(Name.GetIndex(), FindChannel0EndGroup(Q.Pawn, Name));
    size_t Next = 0;
    for (auto _ : State)
    {
        const auto Found = Lookup.find(Q.Names[Next].GetIndex());
        benchmark::DoNotOptimize(Found == Lookup.end() ? 0 : Found->second);
        Next = Next + 1 == Q.Names.size() ? 0 : Next + 1;
    }
    StopWorld();
}
BENCHMARK(SeqAnimEndLookup)->Unit(benchmark::kNanosecond);
// One standing spy drawing the synthetic skeletal mesh in the hall, both
// foot controllers active and placement running, posed once.
struct FFootWorld
{
    FWorld World;
    APawn* Pawn = nullptr;
};

FFootWorld StartFootWorld()
{
    FFootWorld Foot;
    Foot.World = StartWorld(1, false);
    int32_t Count = 0;
    const FNativeClassRow* Rows = GetRenderBaseNativeRecords(Count);
    RegisterNativeClassRows(FName(u"Engine"), Rows, Count);
    Rows = GetMeshAnimNativeRecords(Count);
    RegisterNativeClassRows(FName(u"Engine"), Rows, Count);
    ProcessPendingRegistrations();
    InstallMeshServices();
    USkeletalMesh* Mesh = MakeTestSkeletalMesh();
    Mesh->DefaultAnimation = MakeTestAnimation(Mesh->Skeleton);
    APawn* Pawn = Foot.World.Pawns.front();
    Pawn->SetDrawType(DT_Mesh);
    Pawn->SetMesh(Mesh);
    Pawn->msDisplay.DrawScale = 1.0f;
    Pawn->msDisplay.DrawScale3D = FVector(1, 1, 1);
    for (int32_t& Index : Pawn->FootControllers)
    {
        Index = AddBoneController(Pawn);
        if (FLimbReach* Record = PawnBoneController(Pawn, Index))
        {
            Record->ReachFlags |= Reach_Active;
            Record->Weight = 1.0f;
        }
    }
    Pawn->FootFlags = 0x3;
    Pawn->FloorLocation = Pawn->msPosition.Location - FVector(0, 0, HalfHeight);
    ++GEngineFrameCounter;
    if (USkeletalMeshInstance* Instance = PawnSkeletalInstance(Pawn))
        Instance->BoneRefresh();
    Foot.Pawn = Pawn;
    return Foot;
}

void StopFootWorld()
{
    UninstallMeshServices();
    StopWorld();
}

// FootPlacement: one UpdateFootPlacement of a standing spy (both feet, each
// tracing the ground through the level's collision object).
// FootRawSweeps: the same sweeps (recorded from a call) asked directly of
// the physics layer's collision object.
void FootPlacement(benchmark::State& State)
{
    FFootWorld Foot = StartFootWorld();
    const int64_t SweepsBefore = Foot.World.Hash->SweepCount;
    const int64_t NewBefore = GNewCount.load();
    int64_t Calls = 0;
    for (auto _ : State)
    {
        UpdateFootPlacement(*Foot.Pawn);
        ++Calls;
    }
    State.counters["allocs/call"] =
        benchmark::Counter(double(GNewCount.load() - NewBefore) / double(std::max<int64_t>(1, Calls)));
    State.counters["sweeps/call"] =
        double(Foot.World.Hash->SweepCount - SweepsBefore) / double(std::max<int64_t>(1, Calls));
    StopFootWorld();
}
BENCHMARK(FootPlacement)->Unit(benchmark::kMicrosecond);

// Asks the collision object directly for recorded capsule sweeps and line
// checks, as the step or call that recorded them asked.
void ReplayQueries(FCollisionHash* Inner, const std::vector<FCountingCollision::FSweep>& Sweeps,
                   const std::vector<FCountingCollision::FLine>& Lines)
{
    for (const FCountingCollision::FSweep& Sweep : Sweeps)
    {
        FMoveHit Hit;
        benchmark::DoNotOptimize(Inner->SweepCapsule(Sweep.Pawn, Hit, Sweep.Capsule, Sweep.Delta, Sweep.TraceFlags,
                                                     Sweep.IgnoreValue, Sweep.Tolerance));
    }
    for (const FCountingCollision::FLine& Line : Lines)
    {
        FCheckHit Hit;
        benchmark::DoNotOptimize(Inner->LineCheck(Line.Ignore, Hit, Line.HitsWanted, Line.Start, Line.Delta,
                                                  Line.Flags, Line.FlagB, Line.FlagC));
    }
}

void FootRawSweeps(benchmark::State& State)
{
    FFootWorld Foot = StartFootWorld();
    std::vector<FCountingCollision::FSweep> Sweeps;
    Foot.World.Hash->Recorded = &Sweeps;
    UpdateFootPlacement(*Foot.Pawn);
    Foot.World.Hash->Recorded = nullptr;
    FCollisionHash* Inner = Foot.World.Hash->GetInner();
    const std::vector<FCountingCollision::FLine> NoLines;
    for (auto _ : State)
        ReplayQueries(Inner, Sweeps, NoLines);
    State.counters["sweeps/call"] = double(Sweeps.size());
    StopFootWorld();
}
BENCHMARK(FootRawSweeps)->Unit(benchmark::kMicrosecond);

// ---------------------------------------------------------------------------
// Climbing steps in the hall: a spy hanging from a ledge along the west wall
// and shimmying back and forth (Arg 0), climbing the north wall as a fence
// (its surface climbable) sideways and up and down (Arg 1), climbing a
// ladder up and down between rungs (Arg 2), shuffling back and forth under a
// horizontal pipe (Arg 3), climbing and turning round a vertical pipe (Arg
// 4) and riding a zip line down the hall, put back at its top every cycle
// (Arg 5). ClimbRawQueries/K asks the
// physics layer's collision object directly for the same capsule sweeps and
// line checks (recorded from one cycle of steps of the same kind) and makes
// one element query of the ledge search's size per step.
// Goal: the step within 2x of its raw queries; zero heap allocations per
// step (counter "allocs/step").
constexpr int32_t ClimbCycle = 80;

struct FClimbWorld
{
    FWorld World;
    APawn* Pawn = nullptr;
    FClimbScene Scene;
    FSceneServices* SavedScene = nullptr;
    FVector Start;
    uint8_t Physics = 0;
};

int32_t AddElement(ULevel* Level, int32_t Kind, const FVector& A, const FVector& B, const FVector& C)
{
    FGeometrySet& Set = Level->GeometrySet;
    Set.Elements.AddItem(CreateGeometryElement(Kind, A, B, C));
    return Set.Elements.Num() - 1;
}

// The hall with the climbing elements and one spy placed for the kind.
void StartClimb(FClimbWorld& Climb, int32_t Kind)
{
    Climb.World = StartWorld(1, false, true);
    ALevelInfo* Info = Climb.World.Info;
    Info->LedgeHangDistance = 20.0f;
    Info->LedgeHangDrop = 90.0f;
    Info->LedgeEndMargin = 40.0f;
    Info->LadderHangDistance = 30.0f;
    Info->FenceHangDistance = 30.0f;
    Info->FenceTopOffset = 60.0f;
    Info->FenceLedgeOffset = 70.0f;
    ULevel* Level = Climb.World.Level;
    const int32_t Ledge =
        AddElement(Level, GEK_Ledge, {-1024, -300, 300}, {-1024, 300, 300}, {-1014, -300, 300});
    const int32_t Ladder = AddElement(Level, GEK_Ladder, {-200, 300, 0}, {-200, 300, 320}, {-210, 300, 0});
    const int32_t PipeH =
        AddElement(Level, GEK_HandOverHand, {-600, -300, 250}, {-600, 300, 250}, {-610, -300, 250});
    const int32_t PipeV = AddElement(Level, GEK_Pipe, {-300, -300, 0}, {-300, -300, 300}, {-290, -300, 0});
    const int32_t ZipLine = AddElement(Level, GEK_ZipLine, {-900, 400, 350}, {-100, 400, 150}, {-900, 410, 350});
    Info->PipeHangOffset = 96.0f;
    Info->PipeVHangDistance = 25.0f;
    Info->ZipLineHangDrop = 90.0f;
    Info->PipeTransferReach = 80.0f;
    Info->PipeCrossingReach = -40.0f;
    Info->PipeZipLineReach = 60.0f;
    Level->GeometrySet.RebuildPartition();

    // The north wall's material is the climbable one.
    Climb.Scene.ClimbableMaterial = Climb.World.NorthWallMaterial;
    Climb.SavedScene = GEngineServices.Scene;
    GEngineServices.Scene = &Climb.Scene;

    APawn* Pawn = Climb.World.Pawns.front();
    Climb.Pawn = Pawn;
    Pawn->TargetElementId = -1;
    Pawn->LadderTargetRung = -1;
    if (Kind == 0)
    {
        Climb.Start = FVector(-1004, 0, 300 - 90);
        Pawn->msPosition.Rotation = FRotator(0, LedgeHangYaw(FVector(1, 0, 0)), 0);
        Pawn->iCurrentGE = Ledge;
        Climb.Physics = PawnPhysics::OnLedge;
    }
    else if (Kind == 1)
    {
        Climb.Start = FVector(-500, 512 - 30, 150);
        Pawn->msPosition.Rotation = FRotator(0, 16384, 0);
        Climb.Physics = PawnPhysics::OnFence;
    }
    else if (Kind == 2)
    {
        Climb.Start = FVector(-230, 300, HalfHeight + 64);
        Pawn->msPosition.Rotation = FRotator();
        Pawn->iCurrentGE = Ladder;
        Climb.Physics = PawnPhysics::OnLadder;
    }
    else if (Kind == 3)
    {
        Climb.Start = FVector(-600, 0, 250 - 96);
        Pawn->msPosition.Rotation = FRotator(0, 16384, 0);
        Pawn->iCurrentGE = PipeH;
        Climb.Physics = PawnPhysics::OnPipeH;
    }
    else if (Kind == 4)
    {
        Climb.Start = FVector(-325, -300, 150);
        Pawn->msPosition.Rotation = FRotator();
        Pawn->iCurrentGE = PipeV;
        Climb.Physics = PawnPhysics::OnPipeV;
    }
    else
    {
        Climb.Start = FVector(-850, 400, 350 - 12.5f - 90);
        Pawn->msPosition.Rotation = FRotator();
        Pawn->iCurrentGE = ZipLine;
        Climb.Physics = PawnPhysics::OnZipLine;
    }
    Pawn->msPosition.Location = Climb.Start;
    Pawn->msPhysics.Physics = Climb.Physics;
    Climb.World.Hash->UpdateActor(Pawn);
}

void StopClimb(FClimbWorld& Climb)
{
    GEngineServices.Scene = Climb.SavedScene;
    StopWorld();
}

// One step of the climber: the input turns round every half cycle; a climber
// that left its mode (fell off, stepped off) is put back at its start.
void StepClimber(FClimbWorld& Climb, int32_t Kind, int64_t Step)
{
    APawn* Pawn = Climb.Pawn;
    Climb.World.Info->TimeSeconds += StepSeconds;
    if (Pawn->msPhysics.Physics != Climb.Physics || (Kind == 5 && Step % ClimbCycle == 0))
    {
        Pawn->msPosition.Location = Climb.Start;
        Pawn->msPhysics.Velocity = FVector();
        Pawn->msPhysics.Physics = Climb.Physics;
        Pawn->TargetElementId = -1;
        Pawn->LadderTargetRung = -1;
    }
    const float Sign = (Step / (ClimbCycle / 2)) % 2 == 0 ? 1.0f : -1.0f;
    if (Kind == 0)
        Pawn->DesiredVelocity = FVector(100.0f * Sign, 0, 0);
    else if (Kind == 1)
        Pawn->DesiredVelocity = FVector(0, 60.0f * Sign, 40.0f * Sign);
    else if (Kind == 2)
        Pawn->DesiredVelocity = FVector(0, 0, 150.0f * Sign);
    else if (Kind == 3)
        Pawn->DesiredVelocity = FVector(100.0f * Sign, 0, 0);
    else if (Kind == 4)
        Pawn->DesiredVelocity = FVector(4000.0f * Sign, 0, 100.0f * Sign);
    GPawnHooks->StepPhysics(Pawn, StepSeconds);
}

void ClimbStep(benchmark::State& State)
{
    const int32_t Kind = int32_t(State.range(0));
    FClimbWorld Climb;
    StartClimb(Climb, Kind);
    int64_t Step = 0;
    const int64_t SweepsBefore = Climb.World.Hash->SweepCount;
    const int64_t NewBefore = GNewCount.load();
    for (auto _ : State)
        StepClimber(Climb, Kind, Step++);
    State.counters["allocs/step"] =
        benchmark::Counter(double(GNewCount.load() - NewBefore) / double(std::max<int64_t>(1, Step)));
    State.counters["sweeps/step"] =
        double(Climb.World.Hash->SweepCount - SweepsBefore) / double(std::max<int64_t>(1, Step));
    State.counters["still climbing"] = Climb.Pawn->msPhysics.Physics == Climb.Physics ? 1.0 : 0.0;
    StopClimb(Climb);
}
BENCHMARK(ClimbStep)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);

void ClimbRawQueries(benchmark::State& State)
{
    const int32_t Kind = int32_t(State.range(0));
    FClimbWorld Climb;
    StartClimb(Climb, Kind);
    // The queries of each step of one cycle, as the steps asked them.
    std::vector<std::vector<FCountingCollision::FSweep>> Sweeps(ClimbCycle);
    std::vector<std::vector<FCountingCollision::FLine>> Lines(ClimbCycle);
    for (int64_t Step = 0; Step < ClimbCycle; ++Step)
    {
        Climb.World.Hash->Recorded = &Sweeps[size_t(Step)];
        Climb.World.Hash->RecordedLines = &Lines[size_t(Step)];
        StepClimber(Climb, Kind, Step);
    }
    Climb.World.Hash->Recorded = nullptr;
    Climb.World.Hash->RecordedLines = nullptr;
    FCollisionHash* Inner = Climb.World.Hash->GetInner();
    ULevel& Level = *Climb.World.Level;
    int64_t Step = 0;
    size_t Total = 0;
    for (auto _ : State)
    {
        const size_t At = size_t(Step++ % ClimbCycle);
        ReplayQueries(Inner, Sweeps[At], Lines[At]);
        FGeometryElement* Near[8] = {};
        benchmark::DoNotOptimize(FindGeometryElementsNear(Level, Climb.Start, 200.0f,
                                                          GEK_HandOverHand | GEK_Ledge | GEK_Pipe | GEK_ZipLine, Near, 8, 0,
                                                          GEF_Excluded, 0));
        Total += Sweeps[At].size() + Lines[At].size();
    }
    State.counters["queries/step"] = double(Total) / double(std::max<int64_t>(1, Step));
    StopClimb(Climb);
}
BENCHMARK(ClimbRawQueries)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);

// ---------------------------------------------------------------------------
// PipeVTopTransfer/K: the vertical pipe's top test (CheckPipeVTopTransfer)
// of the spy hanging on the hall's vertical pipe, toward a place in the open
// beside the pipe facing +x: K 0 keeps the side it is given, K 1 may try the
// other side too (the form the look-ahead uses for ledges it can reach from
// both sides). PipeVTopTransferRaw/K: the capsule sweeps and line checks
// of one call (recorded) asked of the collision object directly. Goal:
// within 2x of the raw queries; zero heap allocations per call (counter
// "allocs/call"); counter "kind" is the transfer the test chose.
struct FTopTest
{
    FVector Place = FVector(-325, -100, 60);
    FVector Facing = FVector(1, 0, 0);
};

uint8_t RunTopTest(APawn* Pawn, bool bOtherSide)
{
    const FTopTest T;
    uint8_t Side = 0;
    return CheckPipeVTopTransfer(Pawn, false, 1.0f, T.Place, T.Facing, T.Place, T.Facing, Side, bOtherSide,
                                 FVector());
}

void PipeVTopTransfer(benchmark::State& State)
{
    const bool bOtherSide = State.range(0) != 0;
    FClimbWorld Climb;
    StartClimb(Climb, 4);
    int64_t Calls = 0;
    uint8_t Kind = 0;
    const int64_t NewBefore = GNewCount.load();
    for (auto _ : State)
    {
        Kind = RunTopTest(Climb.Pawn, bOtherSide);
        benchmark::DoNotOptimize(Kind);
        ++Calls;
    }
    State.counters["allocs/call"] =
        benchmark::Counter(double(GNewCount.load() - NewBefore) / double(std::max<int64_t>(1, Calls)));
    State.counters["kind"] = double(Kind);
    StopClimb(Climb);
}
BENCHMARK(PipeVTopTransfer)->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);

void PipeVTopTransferRaw(benchmark::State& State)
{
    const bool bOtherSide = State.range(0) != 0;
    FClimbWorld Climb;
    StartClimb(Climb, 4);
    std::vector<FCountingCollision::FSweep> Sweeps;
    std::vector<FCountingCollision::FLine> Lines;
    Climb.World.Hash->Recorded = &Sweeps;
    Climb.World.Hash->RecordedLines = &Lines;
    RunTopTest(Climb.Pawn, bOtherSide);
    Climb.World.Hash->Recorded = nullptr;
    Climb.World.Hash->RecordedLines = nullptr;
    FCollisionHash* Inner = Climb.World.Hash->GetInner();
    for (auto _ : State)
        ReplayQueries(Inner, Sweeps, Lines);
    State.counters["queries/call"] = double(Sweeps.size() + Lines.size());
    StopClimb(Climb);
}
BENCHMARK(PipeVTopTransferRaw)->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);

// ---------------------------------------------------------------------------
// RunningJumpSearch: FindRunningJumpLedge for a spy running +x at one of 16
// places in the hall, among 1,000 short ledges (a 40 x 25 grid facing -x, at
// heights a jump reaches or not). RunningJumpBruteForce: every ledge within
// 400 of the runner, facing it, each hang point put to the same take-off
// solver, the nearest take-off kept. Goal: the search at least 5x faster.
struct FJumpWorld
{
    FWorld World;
    APawn* Pawn = nullptr;
    std::vector<int32_t> Ledges;
};

void StartJump(FJumpWorld& Jump)
{
    Jump.World = StartWorld(1, false);
    ALevelInfo* Info = Jump.World.Info;
    Info->LedgeHangDistance = 20.0f;
    Info->LedgeHangDrop = 90.0f;
    ULevel* Level = Jump.World.Level;
    for (int32_t I = 0; I < 40; ++I)
        for (int32_t J = 0; J < 25; ++J)
        {
            const float X = -1000.0f + 24.0f * float(I), Y = -490.0f + 40.0f * float(J);
            const float Z = 230.0f + float((I * 7 + J * 3) % 10) * 10.0f;
            Jump.Ledges.push_back(AddElement(Level, GEK_Ledge, {X, Y, Z}, {X, Y + 36.0f, Z}, {X - 10.0f, Y, Z}));
        }
    Level->GeometrySet.RebuildPartition();
    Jump.Pawn = Jump.World.Pawns.front();
    Jump.Pawn->RunSpeed = 400.0f;
    Jump.Pawn->HighJumpHeight = 200.0f;
    Jump.Pawn->bIsSpy = 1;
}

FVector JumpStart(int64_t Query)
{
    return FVector(-1000.0f + 48.0f * float(Query % 16), -470.0f + 58.0f * float(Query % 16), HalfHeight + 0.15f);
}

void RunningJumpSearch(benchmark::State& State)
{
    FJumpWorld Jump;
    StartJump(Jump);
    int64_t Query = 0, Found = 0;
    for (auto _ : State)
    {
        int32_t Element = -1;
        FVector TakeOff, Direction;
        FindRunningJumpLedge(Jump.Pawn, Element, TakeOff, Direction, JumpStart(Query++), FVector(1, 0, 0));
        Found += Element >= 0 ? 1 : 0;
    }
    State.counters["found"] = double(Found) / double(std::max<int64_t>(1, Query));
    StopWorld();
}
BENCHMARK(RunningJumpSearch)->Unit(benchmark::kMicrosecond);

void RunningJumpBruteForce(benchmark::State& State)
{
    FJumpWorld Jump;
    StartJump(Jump);
    ULevel& Level = *Jump.World.Level;
    const ALevelInfo& Info = *Jump.World.Info;
    const FVector V(1, 0, 0);
    const FJumpArc Arc = RunningJumpArc(Jump.Pawn, V);
    int64_t Query = 0, Found = 0;
    for (auto _ : State)
    {
        const FVector P0 = JumpStart(Query++);
        float Best = 1e30f;
        for (const int32_t Id : Jump.Ledges)
        {
            FVector S, B, D;
            if (!GetGeometryElementSegment(Level, Id, S, B, D) || (D | V) >= -0.707f)
                continue;
            const FVector G = NearestPointOnSegment(S, B, P0);
            if (FVector(G.X - P0.X, G.Y - P0.Y, 0.0f).SizeSquared() > 400.0f * 400.0f)
                continue;
            const FVector X = G + D * Info.LedgeHangDistance - FVector(0, 0, Info.LedgeHangDrop);
            FVector TakeOff, Direction;
            if (SolveJumpTakeOff(X, Jump.Pawn, P0, P0.Z, Arc.Slope, Arc.Curvature, TakeOff, Direction))
                Best = std::min(Best, (TakeOff - P0).SizeSquared());
        }
        Found += Best < 1e30f ? 1 : 0;
    }
    State.counters["found"] = double(Found) / double(std::max<int64_t>(1, Query));
    StopWorld();
}
BENCHMARK(RunningJumpBruteForce)->Unit(benchmark::kMicrosecond);
} // namespace

// NetUpdates: one server frame (1/30 s) of the per-viewer updates of 32
// walking spies to 16 viewers (each viewing from one of the spies), every
// (pawn, viewer) pair asked once. NetUpdatesCopyFloor: the same pairs each
// copying the pawn's position record into the pair's last-sent copy.
// Counters: microseconds per pair against the floor (goal: within 3x), the
// records per second each client receives and their bytes per second at
// the records' packed sizes (position 47, teleport 18, state change 64,
// action words 10).
namespace
{
constexpr int32_t NetPawns = 32;
constexpr int32_t NetViewers = 16;
constexpr float ServerFrame = 1.0f / 30.0f;

struct FCountingSink final : public PawnNet::FUpdateSink
{
    void Position(APawn*, const ControllerNet::FPawnPositionUpdate&, float) override
    {
        ++Records;
        Bytes += 47;
    }
    void Teleport(APawn*, const FRotator&, const FVector&) override
    {
        ++Records;
        Bytes += 18;
    }
    void StateChange(APawn*, const ControllerNet::FPawnStateCorrection&, bool) override
    {
        ++Records;
        Bytes += 64;
    }
    void Actions(APawn*, const PawnNet::FActionWords&, int32_t, uint8_t) override
    {
        ++Records;
        Bytes += 10;
    }
    int64_t Records = 0;
    int64_t Bytes = 0;
};

struct FNetWorld
{
    FWorld World;
    std::vector<APlayerController*> Viewers;
};

FNetWorld StartNetWorld()
{
    FNetWorld Net{StartWorld(NetPawns, false), {}};
    for (int32_t V = 0; V < NetViewers; ++V)
    {
        auto* Viewer = static_cast<APlayerController*>(Net.World.Level->SpawnActorOfClass(
            APlayerController::StaticClass(), FName(), FVector(), FRotator()));
        APawn* Own = Net.World.Pawns[size_t(V * 2)];
        Viewer->Pawn = Own;
        Viewer->ViewTarget = Own;
        Viewer->ViewTargetPawn = Own;
        Viewer->msPosition.Rotation = FRotator(0, int32_t(V * 4096), 0);
        Net.Viewers.push_back(Viewer);
    }
    return Net;
}

// The spies walk on: positions and velocities change as a walk's would.
void MoveNetPawns(FWorld& World, int64_t Frame)
{
    for (int32_t I = 0; I < NetPawns; ++I)
    {
        APawn* Pawn = World.Pawns[size_t(I)];
        const FVector Velocity = Heading(I, Frame * 2);
        Pawn->msPhysics.Velocity = Velocity;
        Pawn->msPosition.Location = GridPlace(I, HalfHeight + 0.15f) + Velocity * (float(Frame % 60) * ServerFrame * 0.25f);
        Pawn->msPosition.Rotation.Yaw = int32_t(Frame * 300 + I * 1000) & 0xFFFF;
    }
}
} // namespace

void NetUpdates(benchmark::State& State)
{
    FNetWorld Net = StartNetWorld();
    std::vector<PawnNet::FChannelRecord> Records(size_t(NetPawns * NetViewers));
    FCountingSink Sink;
    int64_t Frame = 0;
    for (auto _ : State)
    {
        MoveNetPawns(Net.World, Frame);
        PawnNet::FViewerContext Context;
        Context.Now = float(Frame) * ServerFrame;
        for (int32_t V = 0; V < NetViewers; ++V)
        {
            Context.Viewer = Net.Viewers[size_t(V)];
            for (int32_t P = 0; P < NetPawns; ++P)
                PawnNet::SendNetUpdates(Net.World.Pawns[size_t(P)], Records[size_t(V * NetPawns + P)], Context, Sink);
        }
        ++Frame;
    }
    const double Seconds = double(Frame) * ServerFrame;
    State.counters["pairs/frame"] = double(NetPawns * NetViewers);
    State.counters["s/pair"] = benchmark::Counter(double(Frame) * NetPawns * NetViewers,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    State.counters["records/s/client"] = double(Sink.Records) / Seconds / NetViewers;
    State.counters["bytes/s/client"] = double(Sink.Bytes) / Seconds / NetViewers;
    StopWorld();
}
BENCHMARK(NetUpdates)->Unit(benchmark::kMicrosecond);

void NetUpdatesCopyFloor(benchmark::State& State)
{
    FNetWorld Net = StartNetWorld();
    std::vector<ControllerNet::FPawnPositionUpdate> Copies(size_t(NetPawns * NetViewers));
    int64_t Frame = 0;
    for (auto _ : State)
    {
        MoveNetPawns(Net.World, Frame);
        for (int32_t V = 0; V < NetViewers; ++V)
            for (int32_t P = 0; P < NetPawns; ++P)
            {
                const APawn* Pawn = Net.World.Pawns[size_t(P)];
                ControllerNet::FPawnPositionUpdate Record;
                Record.Location = Pawn->msPosition.Location;
                Record.Rotation = Pawn->msPosition.Rotation;
                Record.Velocity = Pawn->msPhysics.Velocity;
                std::memcpy(&Copies[size_t(V * NetPawns + P)], &Record, sizeof(Record));
            }
        benchmark::DoNotOptimize(Copies.data());
        ++Frame;
    }
    State.counters["s/pair"] = benchmark::Counter(double(Frame) * NetPawns * NetViewers,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    StopWorld();
}
BENCHMARK(NetUpdatesCopyFloor)->Unit(benchmark::kMicrosecond);


int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
