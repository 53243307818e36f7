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
// FootPlacement: one foot-placement update of a standing spy drawing the
// synthetic skeletal mesh (both feet trace the hall's floor). FootRawSweeps:
// the same capsule sweeps (recorded from one update) asked directly of the
// physics layer's collision object. Goal: zero heap allocations per update
// (counter "allocs/call").

#include "../tests/engine/model/ModelTestSupport.h"
#include "../tests/mesh_anim/skeletal/SkeletalFixture.h"
#include "CountingNew.h"
#include "EngineObjectSystem.h"

#include "engine/EngineGlobals.h"
#include "engine/EngineServices.h"
#include "engine/actor/ControllerHooks.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/actor/PawnHooks.h"
#include "engine/actor/PawnTypes.h"
#include "engine/collision/CollisionHash.h"
#include "engine/level/LevelHits.h"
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
#include "pawn/core/PawnPostures.h"
#include "physics/PhysicsManager.h"
#include "physics/PhysicsServices.h"
#include "render_base/RenderBaseClasses.h"
#include "tools/mapbuild/MapSource.h"

#include <benchmark/benchmark.h>
#include <btBulletCollisionCommon.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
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
    std::ifstream File(std::string(MG_SOURCE_DIR) + "/data-src/maps/Depot_VS.txt");
    std::stringstream Text;
    Text << File.rdbuf();
    FMapSource Map;
    std::string Error;
    if (!ParseMapSource(Text.str(), Map, Error) || Map.Rooms.empty())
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
class FCountingCollision final : public FCollisionHash
{
public:
    explicit FCountingCollision(FCollisionHash* InInner) : Inner(InInner) {}
    ~FCountingCollision() override { delete Inner; }
    void AddActor(AActor* Actor) override { Inner->AddActor(Actor); }
    void RemoveActor(AActor* Actor) override { Inner->RemoveActor(Actor); }
    void UpdateActor(AActor* Actor) override { Inner->UpdateActor(Actor); }
    FCheckHit* GatherActorHits(FMemoryStack& Stack, FCheckHit* List, const FVector& Start, const FVector& End,
                               const FVector& Extent, uint32_t TraceFlags, AActor* Source) override
    {
        return Inner->GatherActorHits(Stack, List, Start, End, Extent, TraceFlags, Source);
    }
    int32_t LineCheck(AActor* Ignore, FCheckHit& Result, int32_t HitsWanted, const FVector& Start, const FVector& Delta,
                      uint32_t Flags, int32_t FlagB, int32_t FlagC) override
    {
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
    bool OverlapCapsule(AActor* Pawn, const FCapsule& Capsule, uint32_t TraceFlags) override
    {
        return Inner->OverlapCapsule(Pawn, Capsule, TraceFlags);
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
    FCollisionHash* GetInner() const { return Inner; }

private:
    FCollisionHash* Inner;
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
};

// Where the pawns of a run stand at first: an 8-wide grid in the hall.
FVector GridPlace(int32_t Pawn, float Z)
{
    return FVector(-900.0f + float(Pawn % 8) * 100.0f, -400.0f + float(Pawn / 8) * 100.0f, Z);
}

// N spies in an 8-wide grid in the hall, standing (or high up to fall).
FWorld StartWorld(int32_t Count, bool bHigh)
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
    Builder.AddRect(1, H.Max.Y, H.Min, H.Max, -1, nullptr);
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

void FootRawSweeps(benchmark::State& State)
{
    FFootWorld Foot = StartFootWorld();
    std::vector<FCountingCollision::FSweep> Sweeps;
    Foot.World.Hash->Recorded = &Sweeps;
    UpdateFootPlacement(*Foot.Pawn);
    Foot.World.Hash->Recorded = nullptr;
    FCollisionHash* Inner = Foot.World.Hash->GetInner();
    for (auto _ : State)
        for (const FCountingCollision::FSweep& Sweep : Sweeps)
        {
            FMoveHit Hit;
            benchmark::DoNotOptimize(Inner->SweepCapsule(Sweep.Pawn, Hit, Sweep.Capsule, Sweep.Delta, Sweep.TraceFlags,
                                                         Sweep.IgnoreValue, Sweep.Tolerance));
        }
    State.counters["sweeps/call"] = double(Sweeps.size());
    StopFootWorld();
}
BENCHMARK(FootRawSweeps)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
