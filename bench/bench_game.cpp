// The game rules' hot paths against their plain peers, in one run:
// - the interest point's transition lookup (the last entry of the state,
//   then the first matching event) through the class table's index and by
//   scanning the table, against a plain array
//   state machine (state x event -> next state) over the same table, and
//   against the lookup with a deep copy of the registry per event (what a
//   dispatch that copies its registry pays);
// - the progression save (temporary file, flush, rename) against a raw
//   write, fsync and rename of the same 420 bytes;
// - a bullet hit's decal in the pool of 50 (facing, merge, recycle and
//   placement) against a plain ring buffer of 50 decals given the same
//   facing and placement (goal: within 2x);
// - sixteen players firing once a frame each in a room where they stand: the
//   server's work per frame under the server-trace protocol and under the
//   reported-hit protocol (trace, hit resolution, damage through the
//   controller) against the same line checks issued alone (goal: within
//   1.5x), and, when Bullet is there, against btCollisionWorld::rayTest of
//   the same rays on the same room and bodies (reported);
// - the player camera's orbit update (APlayerCam::UpdateOrbitCamera) over a
//   pawn walking a loop past the room's walls and bodies, against the same
//   sphere sweeps issued alone through the physics layer's collision
//   (goal: within 1.5x; zero heap allocations per frame, counted), and,
//   when Bullet is there, against btCollisionWorld::convexSweepTest of the
//   same sweeps on the same room and bodies (reported);
// - the grenade launcher's trajectory prediction (twelve markers placed
//   along the throw) against a plain ballistic loop making the same marker
//   moves through the level (goal: within 1.5x; zero heap allocations per
//   prediction, counted), and against that loop with a line check per step
//   (reported: the prediction itself checks no collision);
// - a blast among 1,000 actors of the radius effects' list (100 pawns seen
//   through line checks, 900 objects) against a brute-force distance loop
//   over the same actors with the same line checks (reported);
// - a drone flying a circle under its pilot's input (control update and
//   simulation step a frame), and, when Bullet is there, a raw Bullet rigid
//   body given the same forces and stepped the same (reported);
// - the map registry: 1,000 map descriptions inserted in a shuffled order
//   and iterated in map-number order, against std::multimap doing the same
//   (goal: not slower);
// - actor templates: a template's stored form loaded (paths resolved, the
//   image rebuilt and its tagged values read), in MB/s against a raw read
//   of the same bytes (reported).

#include "BenchScratchFolder.h"
#include "CountingNew.h"
#include "ForwardingCollision.h"
#include "EngineObjectSystem.h"
#include "../tests/engine/TableStreamSupport.h"
#include "../tests/engine/model/ModelTestSupport.h"

#include "game/actors/InterestMachine.h"
#include "game/actors/InterestPlanning.h"
#include "game/actors/InterestTableIndex.h"
#include "game/versus/ProgressFile.h"
#include "game/weapons/DecalPool.h"
#include "game/GameClasses.h"
#include "game/camera/PlayerCam.h"
#include "game/gadgets/Drone.h"
#include "game/gadgets/Grenade.h"
#include "game/gadgets/GrenadeLauncher.h"
#include "game/devices/CircuitBreaker.h"
#include "game/devices/DeviceClasses.h"
#include "game/devices/Door.h"
#include "game/devices/HackingPanel.h"
#include "game/devices/Light.h"
#include "game/devices/AnimatedMesh.h"
#include "game/devices/ReactiveObjects.h"
#include "game/weapons/Weapon.h"
#include "render_base/curves/Curve.h"
#include "core/MemoryStack.h"
#include "engine/EngineServices.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/collision/CheckHit.h"
#include "core/LogOutput.h"
#include "engine/level/LevelHits.h"
#include "engine/model/Model.h"
#include "engine/maps/MapRegistry.h"
#include "engine/maps/MapServices.h"
#include "engine/records/ActorTemplate.h"
#include "engine/records/RecordClasses.h"
#include "physics/PhysicsManager.h"
#include "physics/PhysicsServices.h"
#include "physics/bodies/PhysicsObject.h"
#include "physics/scene/PhysicsScene.h"
#include "mesh_anim/static_mesh/PhysicsShapes.h"
#include "engine/actor/BodySettings.h"

#if MG_BENCH_BULLET
#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>
#endif

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
constexpr int32_t StateCount = 12;
constexpr int32_t SMSCount = 8;

struct FTables
{
    std::vector<FName> States;
    FTransitionTable Transitions;
    FRegistryTable Registry;
    FPredecessorIndex Predecessors;
    // The plain peer: next state index by (state, SMS id), -1 for none.
    std::vector<int32_t> Plain;
};

const FTables& Tables()
{
    static const FTables Built = []
    {
        FTables T;
        for (int32_t S = 0; S < StateCount; ++S)
        {
            const std::u16string Name = u"BenchState" + std::u16string(1, char16_t(u'A' + S));
            T.States.push_back(FName(Name.c_str()));
            InterestTables::AddInteractionTableEntry(T.Transitions, T.States.back());
            InterestTables::AddFirstPair(T.Registry, T.States.back(), IA_SendEvents, S);
            InterestTables::AddSecondPair(T.Registry, T.States.back(), IA_SetTimer, 0);
        }
        TArray<int32_t> SMS;
        for (int32_t Id = 1; Id <= SMSCount; ++Id)
            SMS.AddItem(Id);
        InterestTables::FillInteractionActionLists(T.Transitions, {31, 32}, SMS, {1, 2}, {4}, {}, {}, true);
        T.Plain.assign(size_t(StateCount * (SMSCount + 1)), -1);
        std::mt19937 Random(7);
        for (int32_t S = 0; S < StateCount; ++S)
            for (int32_t Id = 1; Id <= SMSCount; ++Id)
                if (Random() % 3 != 0)
                {
                    const int32_t To = int32_t(Random() % StateCount);
                    InterestTables::AddObjectInteraction(T.Transitions, T.Predecessors, T.States[size_t(S)], IE_SMS,
                                                         Id, T.States[size_t(To)]);
                    T.Plain[size_t(S * (SMSCount + 1) + Id)] = To;
                }
        return T;
    }();
    return Built;
}

// The varied events of a run: (state, SMS id) pairs.
std::vector<std::pair<int32_t, int32_t>> Events()
{
    std::mt19937 Random(11);
    std::vector<std::pair<int32_t, int32_t>> Out(4096);
    for (auto& Event : Out)
        Event = {int32_t(Random() % StateCount), int32_t(1 + Random() % SMSCount)};
    return Out;
}

// The class table's index, registered for the table as a class keeps it.
const FTables& IndexedTables()
{
    static const FInterestTableIndex Index(Tables().Transitions);
    return Tables();
}

// What a dispatch looks up: through the registered index.
FName LookUp(const FTables& T, int32_t State, int32_t Id)
{
    return InterestTables::FindTransitionTarget(T.Transitions, T.States[size_t(State)], IE_SMS, Id);
}

void BM_TableDispatchLookup(benchmark::State& State)
{
    const FTables& T = IndexedTables();
    const auto List = Events();
    size_t Next = 0;
    for (auto _ : State)
    {
        const auto& [From, Id] = List[Next++ & 4095];
        benchmark::DoNotOptimize(LookUp(T, From, Id));
    }
    State.SetItemsProcessed(State.iterations());
}
BENCHMARK(BM_TableDispatchLookup);

// The same lookup by scanning the table (what a table without an index pays).
void BM_TableDispatchScan(benchmark::State& State)
{
    const FTables& T = Tables();
    const auto List = Events();
    size_t Next = 0;
    for (auto _ : State)
    {
        const auto& [From, Id] = List[Next++ & 4095];
        benchmark::DoNotOptimize(
            InterestTables::ScanTransitionTarget(T.Transitions, T.States[size_t(From)], IE_SMS, Id));
    }
    State.SetItemsProcessed(State.iterations());
}
BENCHMARK(BM_TableDispatchScan);

void BM_TableDispatchWithRegistryCopy(benchmark::State& State)
{
    const FTables& T = IndexedTables();
    const auto List = Events();
    size_t Next = 0;
    for (auto _ : State)
    {
        const auto& [From, Id] = List[Next++ & 4095];
        FRegistryTable Copy(T.Registry);
        benchmark::DoNotOptimize(Copy.GetData());
        benchmark::DoNotOptimize(LookUp(T, From, Id));
    }
    State.SetItemsProcessed(State.iterations());
}
BENCHMARK(BM_TableDispatchWithRegistryCopy);

void BM_PlainArrayStateMachine(benchmark::State& State)
{
    const FTables& T = Tables();
    const auto List = Events();
    size_t Next = 0;
    for (auto _ : State)
    {
        const auto& [From, Id] = List[Next++ & 4095];
        const int32_t To = T.Plain[size_t(From * (SMSCount + 1) + Id)];
        benchmark::DoNotOptimize(To < 0 ? FName() : T.States[size_t(To)]);
    }
    State.SetItemsProcessed(State.iterations());
}
BENCHMARK(BM_PlainArrayStateMachine);

// A curve piece's value: the walk of the Bezier's points without storing them
// (the curve's evaluation), the polyline built and scanned per call (the
// evaluation before: one allocation per call), and a plain piecewise-linear
// loop over points made once (the floor).
FCurveSegment BenchCurvePiece()
{
    FCurveSegment Piece;
    Piece.Type = 1;
    Piece.Start = {0.0f, 0.0f};
    Piece.Control1 = {0.3f, 0.9f};
    Piece.Control2 = {0.6f, -0.2f};
    Piece.End = {1.0f, 1.0f};
    Piece.Steps = 16;
    return Piece;
}

std::vector<float> CurveInputs()
{
    std::mt19937 Random(5);
    std::vector<float> Out(4096);
    for (float& Input : Out)
        Input = float(Random() % 10000) / 10000.0f;
    return Out;
}

void BM_CurveEvaluateWalk(benchmark::State& State)
{
    const FCurveSegment Piece = BenchCurvePiece();
    const auto Inputs = CurveInputs();
    size_t Next = 0;
    for (auto _ : State)
        benchmark::DoNotOptimize(Piece.Evaluate(Inputs[Next++ & 4095], 0.0001f, 0.0001f));
}
BENCHMARK(BM_CurveEvaluateWalk);

void BM_CurveEvaluatePolylinePerCall(benchmark::State& State)
{
    const FCurveSegment Piece = BenchCurvePiece();
    const auto Inputs = CurveInputs();
    size_t Next = 0;
    for (auto _ : State)
    {
        const float Input = Inputs[Next++ & 4095];
        TArray<FVector> Points;
        Piece.BuildPolyline(Points, 0.0001f, 0.0001f);
        float Value = 0.0f;
        for (int32_t I = 0; I + 1 < Points.Num(); ++I)
            if (Input >= Points[I].X && Input < Points[I + 1].X)
            {
                const FVector& A = Points[I];
                const FVector& B = Points[I + 1];
                Value = A.Y + (B.Y - A.Y) * (Input - A.X) / (B.X - A.X);
                break;
            }
        benchmark::DoNotOptimize(Value);
    }
}
BENCHMARK(BM_CurveEvaluatePolylinePerCall);

void BM_CurvePlainPiecewiseLinear(benchmark::State& State)
{
    TArray<FVector> Points;
    BenchCurvePiece().BuildPolyline(Points, 0.0001f, 0.0001f);
    const std::vector<FVector> Plain(Points.begin(), Points.end());
    const auto Inputs = CurveInputs();
    size_t Next = 0;
    for (auto _ : State)
    {
        const float Input = Inputs[Next++ & 4095];
        float Value = 0.0f;
        for (size_t I = 0; I + 1 < Plain.size(); ++I)
            if (Input >= Plain[I].X && Input < Plain[I + 1].X)
            {
                Value = Plain[I].Y + (Plain[I + 1].Y - Plain[I].Y) * (Input - Plain[I].X) / (Plain[I + 1].X - Plain[I].X);
                break;
            }
        benchmark::DoNotOptimize(Value);
    }
}
BENCHMARK(BM_CurvePlainPiecewiseLinear);

// A planning query (the events of a state that lead to another) read through
// const references to the class table, as the queries do.
void BM_PlanningQuery(benchmark::State& State)
{
    const FTables& T = Tables();
    const auto List = Events();
    size_t Next = 0;
    TArray<FInterestEvent> Out;
    for (auto _ : State)
    {
        const auto& [From, Id] = List[Next++ & 4095];
        Out.Empty(8);
        benchmark::DoNotOptimize(CollectTransitions(
            T.Transitions, Out, T.States[size_t(From)], T.States[size_t(Id % StateCount)]));
    }
    State.SetItemsProcessed(State.iterations());
}
BENCHMARK(BM_PlanningQuery);

// The same query on a copy of the table made for it (a query that takes the
// table by value).
void BM_PlanningQueryOnTableCopy(benchmark::State& State)
{
    const FTables& T = Tables();
    const auto List = Events();
    size_t Next = 0;
    TArray<FInterestEvent> Out;
    for (auto _ : State)
    {
        const auto& [From, Id] = List[Next++ & 4095];
        Out.Empty(8);
        const FTransitionTable Copy(T.Transitions);
        benchmark::DoNotOptimize(CollectTransitions(Copy, Out, T.States[size_t(From)],
                                                                    T.States[size_t(Id % StateCount)]));
    }
    State.SetItemsProcessed(State.iterations());
}
BENCHMARK(BM_PlanningQueryOnTableCopy);

FProgressRecord VariedRecord(int32_t Seed)
{
    std::mt19937 Random{uint32_t(Seed)};
    FProgressRecord Record;
    Record.Reset(8);
    for (uint8_t& Counter : Record.Counters)
        Counter = uint8_t(Random());
    for (uint16_t& Score : Record.ChallengeScore)
        Score = uint16_t(Random());
    return Record;
}

void BM_ProgressSave(benchmark::State& State)
{
    FBenchScratchFolder Folder("progress");
    const std::string Path = Folder.Path("Evolution_Bench.dat");
    const FProgressRecord Records[2] = {VariedRecord(1), VariedRecord(2)};
    int32_t Turn = 0;
    for (auto _ : State)
        benchmark::DoNotOptimize(SaveProgressFileAt(FString(Path.c_str()), Records[Turn++ & 1]));
}
BENCHMARK(BM_ProgressSave)->UseRealTime();

void BM_RawWriteFsyncRename(benchmark::State& State)
{
    FBenchScratchFolder Folder("progress_raw");
    const std::string Path = Folder.Path("Evolution_Raw.dat");
    const std::string Temporary = Path + ".tmp";
    FProgressBytes Bytes[2];
    MakeProgressFileBytes(VariedRecord(1), Bytes[0]);
    MakeProgressFileBytes(VariedRecord(2), Bytes[1]);
    int32_t Turn = 0;
    for (auto _ : State)
    {
        const FProgressBytes& Data = Bytes[Turn++ & 1];
        const int File = ::open(Temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        benchmark::DoNotOptimize(::write(File, Data.data(), Data.size()));
        ::fsync(File);
        ::close(File);
        std::rename(Temporary.c_str(), Path.c_str());
    }
}
BENCHMARK(BM_RawWriteFsyncRename)->UseRealTime();
} // namespace

// Hits spread over a wall (some close enough to merge), from shots at
// varied angles; the same list for both peers.
struct FHitList
{
    std::vector<FVector> Hits;
    std::vector<FVector> Directions;
    FHitList()
    {
        std::mt19937 Random(7);
        std::uniform_real_distribution<float> Spot(-3000.0f, 3000.0f), Angle(-0.9f, 0.9f);
        for (int32_t I = 0; I < 4096; ++I)
        {
            Hits.emplace_back(0.0f, Spot(Random), Spot(Random) * 0.2f);
            const float A = Angle(Random);
            Directions.emplace_back(std::cos(A), std::sin(A), 0.0f);
        }
    }
};

const FHitList& Hits()
{
    static const FHitList List;
    return List;
}

void FillSizes(FPooledDecal* Decals)
{
    for (int32_t I = 0; I < DecalPoolSize; ++I)
        for (int32_t L = 0; L <= DecalMaxLevel; ++L)
            Decals[I].Sizes[L] = 0.5f * float(L + 1);
}

void BM_DecalPoolAddImpact(benchmark::State& State)
{
    FPooledDecal Sized[DecalPoolSize];
    FillSizes(Sized);
    FDecalPool Pool;
    for (int32_t I = 0; I < DecalPoolSize; ++I)
        Pool.Set(I, Sized[I]);
    const FHitList& List = Hits();
    const FVector Normal(-1, 0, 0), Player(-500, 0, 0);
    size_t At = 0;
    for (auto _ : State)
    {
        const FDecalFacing Facing = ComputeDecalFacing(Normal, List.Directions[At]);
        FDecalChoice Choice =
            ChooseDecalSlot(Pool, List.Hits[At], 0.5f / Facing.Cosine, Facing.Cosine, Player, !Facing.bMerge);
        for (int32_t Freed : Choice.Freed)
            Pool.Free(Freed);
        if (Choice.bPlace)
            Pool.Place(Choice.Slot, Choice.Center, Choice.Level, Facing);
        benchmark::DoNotOptimize(Choice.Slot);
        At = (At + 1) & 4095;
    }
}
BENCHMARK(BM_DecalPoolAddImpact);

void BM_DecalRingBuffer(benchmark::State& State)
{
    FPooledDecal Ring[DecalPoolSize];
    FillSizes(Ring);
    const FHitList& List = Hits();
    const FVector Normal(-1, 0, 0);
    size_t At = 0;
    int32_t Next = 0;
    for (auto _ : State)
    {
        const FDecalFacing Facing = ComputeDecalFacing(Normal, List.Directions[At]);
        PlaceDecal(Ring[Next], List.Hits[At], 0, Facing);
        benchmark::DoNotOptimize(Ring[Next]);
        Next = Next + 1 == DecalPoolSize ? 0 : Next + 1;
        At = (At + 1) & 4095;
    }
}
BENCHMARK(BM_DecalRingBuffer);

// ---------------------------------------------------------------------------
// Sixteen players firing.

namespace
{

constexpr int32_t Shooters = 16;
constexpr float ArenaSide = 2048.0f;
constexpr float ArenaHeight = 384.0f;
constexpr float BodyRadius = 18.0f;
constexpr float BodyHalfHeight = 46.0f;
// The same flags as the guns' shot trace.
constexpr uint32_t FireTraceFlags = Trace_Level | Trace_Pawns | Trace_Actors | Trace_WorldGeometry;

// A controller that takes a shot's damage off its pawn's health (the game's
// controller rules are not part of this measure).
class ABenchFiringController : public AController
{
    MG_DECLARE_CLASS(ABenchFiringController, AController, u"BenchFiringController")

public:
    ABenchFiringController() = default;
    void TakeDamage(int32_t Damage, APawn*, const FVector&, const FVector&, uint8_t, uint8_t, uint8_t, AActor*) override
    {
        if (Pawn)
            Pawn->Health -= Damage;
    }
};
MG_IMPLEMENT_CLASS(ABenchFiringController)

// A controller that counts the blasts its pawn takes.
class ABenchBlastController : public AController
{
    MG_DECLARE_CLASS(ABenchBlastController, AController, u"BenchBlastController")

public:
    ABenchBlastController() = default;
    void ReceiveImpulse(int32_t Strength, AActor*, const FCheckHit&, const FVector&, uint8_t, int32_t, int32_t,
                        AActor*) override
    {
        Taken += Strength;
    }
    int64_t Taken = 0;
};
MG_IMPLEMENT_CLASS(ABenchBlastController)

// A pawn and a plain object of the radius effects' list (the kind flag is
// theirs from construction), and the explosive whose blast reaches them.
class ABenchBlastPawn : public APawn
{
    MG_DECLARE_CLASS(ABenchBlastPawn, APawn, u"BenchBlastPawn")

public:
    ABenchBlastPawn() { ActorFlags |= AF_KindC; }
};
MG_IMPLEMENT_CLASS(ABenchBlastPawn)

class ABenchBlastProp : public AActor
{
    MG_DECLARE_CLASS(ABenchBlastProp, AActor, u"BenchBlastProp")

public:
    ABenchBlastProp() { ActorFlags |= AF_KindC; }
    void ReceiveImpulse(int32_t Strength, AActor*, const FCheckHit&, const FVector&, uint8_t, int32_t, int32_t,
                        AActor*) override
    {
        Taken += Strength;
    }
    int64_t Taken = 0;
};
MG_IMPLEMENT_CLASS(ABenchBlastProp)

class ABenchExplosive : public AActor
{
    MG_DECLARE_CLASS(ABenchExplosive, AActor, u"BenchExplosive")

public:
    ABenchExplosive() = default;
    void* AsExplosiveInterface() override { return &Blast; }
    void* AsExplosiveInterfaceAlt() override { return &Blast; }
    FExplosiveRecord Blast;
};
MG_IMPLEMENT_CLASS(ABenchExplosive)

struct FShot
{
    FVector Start;
    FRotator Aim;
    FVector End;
    APawn* Target = nullptr;
};

// Registers the rows whose class no earlier row of this program registered.
// The game's tables share some classes (a class offered to two packages
// appears in both); a class record registered twice would be chained twice
// into the pending registrations, which then loops for ever.
void RegisterRowsOnce(const char16_t* Package, const FNativeClassRow* Rows, int32_t Count)
{
    static std::set<UClass* (*)()> Seen;
    for (int32_t I = 0; Rows && I < Count; ++I)
        if (Rows[I].Record && Seen.insert(Rows[I].Record).second)
            RegisterNativeClassRow(FName(Package, FNAME_Add), Rows[I]);
}

// The game's classes the benchmarks of this program use (the object system
// starts once, for whichever runs first).
void RegisterBenchGameClasses()
{
    int32_t Count = 0;
    const FNativeClassRow* Engine = GetEngineNativeRecords(Count);
    RegisterRowsOnce(u"Engine", Engine, Count);
    const FNativeClassRow* Rows = GetInventoryNativeRecords(Count);
    RegisterRowsOnce(u"MGXInventory", Rows, Count);
    RegisterNativeClass<ABenchFiringController>(FName(u"MGXInventory"), 0, UObject::StaticClass());
    RegisterNativeClass<ABenchBlastController>(FName(u"MGXInventory"), 0, UObject::StaticClass());
    RegisterNativeClass<ABenchBlastPawn>(FName(u"MGXInventory"), 0, UObject::StaticClass());
    RegisterNativeClass<ABenchBlastProp>(FName(u"MGXInventory"), 0, UObject::StaticClass());
    RegisterNativeClass<ABenchExplosive>(FName(u"MGXInventory"), 0, UObject::StaticClass());
    const FNativeClassRow* Small = GetGameEngineNativeRecords(Count);
    RegisterRowsOnce(u"Engine", Small, Count);
    const FNativeClassRow* Devices = GetDeviceNativeRecords(Count);
    RegisterRowsOnce(u"MGXIngredients", Devices, Count);
    const FNativeClassRow* Cameras = GetCameraNativeRecords(Count);
    RegisterRowsOnce(u"MGXSpecific", Cameras, Count);
    const FNativeClassRow* Maps = GetMapNativeRecords(Count);
    RegisterRowsOnce(u"Engine", Maps, Count);
    const FNativeClassRow* Records = GetEngineRecordNativeClasses(Count);
    RegisterRowsOnce(u"Engine", Records, Count);
}

// A level whose model is a closed room ArenaSide units square and
// ArenaHeight high, with the physics layer's collision hash.
FBenchLevel MakeWalledRoom(const char16_t* Name)
{
    const FBenchLevel Made = MakeBenchLevel(Name);
    auto* Room = static_cast<UModel*>(UObject::MakeObject(UModel::StaticClass(), Made.Package, FName(), 0));
    FBspFixtureBuilder Builder;
    Builder.AddRect(2, 0.0f, {0, 0, 0}, {ArenaSide, ArenaSide, 0}, 1, nullptr);
    Builder.AddRect(2, ArenaHeight, {0, 0, 0}, {ArenaSide, ArenaSide, 0}, -1, nullptr);
    Builder.AddRect(0, 0.0f, {0, 0, 0}, {0, ArenaSide, ArenaHeight}, 1, nullptr);
    Builder.AddRect(0, ArenaSide, {0, 0, 0}, {0, ArenaSide, ArenaHeight}, -1, nullptr);
    Builder.AddRect(1, 0.0f, {0, 0, 0}, {ArenaSide, 0, ArenaHeight}, 1, nullptr);
    Builder.AddRect(1, ArenaSide, {0, 0, 0}, {ArenaSide, 0, ArenaHeight}, -1, nullptr);
    Builder.Build(Room, nullptr, nullptr, nullptr);
    Made.Level->Model = Room;
    InstallPhysicsServices();
    if (!GPhysicsManager.GetSdk())
        GPhysicsManager.Init(FPhysicsManagerParams());
    Made.Level->CollisionHash = GEngineServices.Physics->CreateCollisionHash(Made.Level);
    return Made;
}

// A living, blocking body of the pawn class at At with a controller of the
// controller class, entered into the level's collision hash.
APawn* SpawnBodyWithController(ULevel* Level, UClass* PawnClass, UClass* ControllerClass, const FVector& At)
{
    auto* Pawn = static_cast<APawn*>(Level->SpawnActorOfClass(PawnClass, FName(), At, FRotator()));
    auto* Controller = static_cast<AController*>(Level->SpawnActorOfClass(ControllerClass, FName(), At, FRotator()));
    Pawn->msCollision.CollisionRadius = BodyRadius;
    Pawn->msCollision.CollisionHeight = BodyHalfHeight;
    Pawn->msCollision.CollisionFlags = CF_CollideActors | CF_BlockActors | CF_BlockPlayers;
    Level->CollisionHash->UpdateActor(Pawn);
    Pawn->Controller = Controller;
    Controller->Pawn = Pawn;
    Pawn->Health = 100;
    return Pawn;
}

// A walled room with sixteen armed players in it; each frame every player
// fires once at another (a quarter of the shots aimed to miss).
struct FFiringRoom
{
    FFiringRoom()
    {
        StartObjectSystemOnce(&RegisterBenchGameClasses, true);
        const FBenchLevel Made = MakeWalledRoom(u"BenchFiringRoom");
        Level = Made.Level;
        Info = Made.Info;

        std::mt19937 Random(16);
        std::uniform_real_distribution<float> Spot(200.0f, ArenaSide - 200.0f);
        for (int32_t I = 0; I < Shooters; ++I)
        {
            const FVector At(Spot(Random), Spot(Random), BodyHalfHeight + 1.0f);
            APawn* Pawn = SpawnBodyWithController(Level, APawn::StaticClass(), ABenchFiringController::StaticClass(), At);
            auto* Gun = static_cast<AMGXWeapon*>(
                Level->SpawnActorOfClass(AMGXWeapon::StaticClass(), FName(), At, FRotator(), nullptr, 0, Pawn, Pawn));
            Gun->OwnerPawn = Pawn;
            Gun->fRange = 4096.0f;
            Gun->iDamage = 1;
            Gun->iHitDamage = 1;
            Gun->DamageType = 1;
            Pawns.push_back(Pawn);
            Guns.push_back(Gun);
        }
        // Sixty-four frames of shots: from just in front of the shooter's
        // chest towards a target's body (or beside it).
        std::uniform_int_distribution<int32_t> Other(1, Shooters - 1);
        std::uniform_real_distribution<float> Unit(0.0f, 1.0f);
        for (int32_t Frame = 0; Frame < 64; ++Frame)
            for (int32_t I = 0; I < Shooters; ++I)
            {
                APawn* Target = Pawns[size_t((I + Other(Random)) % Shooters)];
                FVector Aim = Target->msPosition.Location + FVector(0, 0, 10.0f);
                if (Unit(Random) < 0.25f)
                    Aim = Aim + FVector(0, 0, 2.0f * BodyHalfHeight + 40.0f);
                const FVector From = Pawns[size_t(I)]->msPosition.Location + FVector(0, 0, 20.0f);
                const FVector Direction = (Aim - From) * (1.0f / (Aim - From).Length());
                FShot Shot;
                Shot.Start = From + Direction * (BodyRadius + 2.0f);
                Shot.Aim = Direction.ToRotator();
                if (Shot.Aim.Pitch == 0 && Shot.Aim.Yaw == 0 && Shot.Aim.Roll == 0)
                    Shot.Aim.Yaw = 1;
                Shot.End = Shot.Start + RotatorToDirection(Shot.Aim) * 4096.0f;
                Shot.Target = Target;
                Shots.push_back(Shot);
            }
    }
    // Nobody dies in the benchmark: health is topped up between frames.
    // Answers the damage the frame dealt.
    int32_t Heal()
    {
        int32_t Dealt = 0;
        for (APawn* Pawn : Pawns)
        {
            Dealt += 100 - Pawn->Health;
            Pawn->Health = 100;
        }
        return Dealt;
    }

    ULevel* Level = nullptr;
    ALevelInfo* Info = nullptr;
    std::vector<APawn*> Pawns;
    std::vector<AMGXWeapon*> Guns;
    std::vector<FShot> Shots;
};

FFiringRoom& FiringRoom()
{
    static std::unique_ptr<FFiringRoom> Made;
    if (!Made)
        Made = std::make_unique<FFiringRoom>();
    return *Made;
}

// One server frame of Shooters shots, starting at shot At.
template <typename FFire>
void RunFrames(benchmark::State& State, FFire&& Fire)
{
    FFiringRoom& Room = FiringRoom();
    size_t At = 0;
    int64_t Dealt = 0;
    Room.Heal();
    for (auto _ : State)
    {
        for (int32_t I = 0; I < Shooters; ++I)
            Fire(Room, size_t(I), Room.Shots[At + size_t(I)]);
        At = (At + Shooters) % Room.Shots.size();
        State.PauseTiming();
        Dealt += Room.Heal();
        State.ResumeTiming();
    }
    State.counters["shots/frame"] = Shooters;
    // One point of damage a hit on a body: the protocols' hits per frame.
    State.counters["hits/frame"] = double(Dealt) / double(std::max<int64_t>(State.iterations(), 1));
}

void BM_SixteenFireServerTrace(benchmark::State& State)
{
    RunFrames(State, [](FFiringRoom& Room, size_t I, const FShot& Shot)
              { Room.Guns[I]->ServerFireWeapon(Shot.Start, Shot.Aim); });
}
BENCHMARK(BM_SixteenFireServerTrace)->Unit(benchmark::kMicrosecond);

// The reported-hit protocol: the client names what it hit, the server
// traces again and checks the report before it damages.
void BM_SixteenFireReportedHits(benchmark::State& State)
{
    RunFrames(State, [](FFiringRoom& Room, size_t I, const FShot& Shot)
              { Room.Guns[I]->NewServerFireWeapon(Shot.Target, 0, Shot.Start, Shot.Aim); });
}
BENCHMARK(BM_SixteenFireReportedHits)->Unit(benchmark::kMicrosecond);

void BM_SixteenLineChecksAlone(benchmark::State& State)
{
    int64_t Contacts = 0, BodyContacts = 0;
    RunFrames(State,
              [&](FFiringRoom& Room, size_t I, const FShot& Shot)
              {
                  FMemoryStackMark Mark(GMemoryStack);
                  for (const FCheckHit* Hit = Room.Level->MultiLineCheck(GMemoryStack, Shot.Start, Shot.End, FVector(),
                                                                         Room.Info, FireTraceFlags, Room.Guns[I]);
                       Hit; Hit = Hit->Next)
                  {
                      ++Contacts;
                      BodyContacts += Cast<APawn>(Hit->Actor) ? 1 : 0;
                  }
                  Mark.Pop();
              });
    benchmark::DoNotOptimize(Contacts);
    State.counters["bodies hit/frame"] = double(BodyContacts) / double(std::max<int64_t>(State.iterations(), 1));
}
BENCHMARK(BM_SixteenLineChecksAlone)->Unit(benchmark::kMicrosecond);

#if MG_BENCH_BULLET
// The same room's six walls as boxes and the bodies as capsules in a Bullet
// collision world, and the same rays through rayTest's closest hit.
// The room's six walls as boxes and its bodies as capsules in a Bullet
// collision world.
struct FBulletRoom
{
    explicit FBulletRoom(const FFiringRoom& Room) : Dispatcher(&Configuration), World(&Dispatcher, &Broadphase, &Configuration)
    {
        const float Half = ArenaSide * 0.5f;
        Add(new btBoxShape(btVector3(Half, Half, 1)), btVector3(Half, Half, -1));
        Add(new btBoxShape(btVector3(Half, Half, 1)), btVector3(Half, Half, ArenaHeight + 1));
        Add(new btBoxShape(btVector3(1, Half, ArenaHeight)), btVector3(-1, Half, ArenaHeight * 0.5f));
        Add(new btBoxShape(btVector3(1, Half, ArenaHeight)), btVector3(ArenaSide + 1, Half, ArenaHeight * 0.5f));
        Add(new btBoxShape(btVector3(Half, 1, ArenaHeight)), btVector3(Half, -1, ArenaHeight * 0.5f));
        Add(new btBoxShape(btVector3(Half, 1, ArenaHeight)), btVector3(Half, ArenaSide + 1, ArenaHeight * 0.5f));
        for (APawn* Pawn : Room.Pawns)
        {
            const FVector& P = Pawn->msPosition.Location;
            Add(new btCapsuleShapeZ(BodyRadius, 2.0f * (BodyHalfHeight - BodyRadius)), btVector3(P.X, P.Y, P.Z));
        }
        World.updateAabbs();
    }
    ~FBulletRoom()
    {
        for (auto& Object : Objects)
            World.removeCollisionObject(Object.get());
    }
    void Add(btCollisionShape* Shape, const btVector3& At)
    {
        Shapes.emplace_back(Shape);
        auto Object = std::make_unique<btCollisionObject>();
        Object->setCollisionShape(Shape);
        Object->setWorldTransform(btTransform(btQuaternion::getIdentity(), At));
        World.addCollisionObject(Object.get());
        Objects.push_back(std::move(Object));
    }

    btDefaultCollisionConfiguration Configuration;
    btCollisionDispatcher Dispatcher;
    btDbvtBroadphase Broadphase;
    btCollisionWorld World;
    std::vector<std::unique_ptr<btCollisionShape>> Shapes;
    std::vector<std::unique_ptr<btCollisionObject>> Objects;
};

void BM_SixteenBulletRayTests(benchmark::State& State)
{
    FFiringRoom& Room = FiringRoom();
    FBulletRoom Bullet(Room);
    btCollisionWorld& World = Bullet.World;
    int64_t Hits = 0;
    RunFrames(State,
              [&](FFiringRoom&, size_t, const FShot& Shot)
              {
                  const btVector3 From(Shot.Start.X, Shot.Start.Y, Shot.Start.Z), To(Shot.End.X, Shot.End.Y, Shot.End.Z);
                  btCollisionWorld::ClosestRayResultCallback Result(From, To);
                  World.rayTest(From, To, Result);
                  Hits += Result.hasHit() ? 1 : 0;
              });
    benchmark::DoNotOptimize(Hits);
}
BENCHMARK(BM_SixteenBulletRayTests)->Unit(benchmark::kMicrosecond);
#endif

// ---------------------------------------------------------------------------
// The orbit camera.

constexpr int32_t CameraLoopFrames = 240;
constexpr float CameraFrameTime = 1.0f / 30.0f;

// One sphere sweep as the camera asked for it.
struct FCameraSweep
{
    FVector Start;
    FVector Delta;
    float Radius;
};

// The room's collision with every sweep written down (outside the timings).
class FRecordingHash final : public FForwardingCollision
{
public:
    using FForwardingCollision::FForwardingCollision;
    bool SweepCapsule(AActor* Source, FMoveHit& Hit, const FCapsule& Capsule, const FVector& Delta, uint32_t Flags,
                      int32_t IgnoreValue, float Tolerance) override
    {
        Sweeps.push_back({Capsule.A, Delta, Capsule.Radius});
        return Inner->SweepCapsule(Source, Hit, Capsule, Delta, Flags, IgnoreValue, Tolerance);
    }
    std::vector<FCameraSweep> Sweeps;
};

// A player's pawn in the firing room walking a loop that brushes the south
// wall and passes the bodies, with its orbit camera; the camera's sweeps of
// one loop recorded once.
struct FCameraWalk
{
    FCameraWalk() : Room(FiringRoom())
    {
        ULevel* Level = Room.Level;
        Controller = static_cast<APlayerController*>(
            Level->SpawnActorOfClass(APlayerController::StaticClass(), FName(), FVector(), FRotator()));
        Pawn = static_cast<APawn*>(Level->SpawnActorOfClass(APawn::StaticClass(), FName(), Spot(0), FRotator()));
        Pawn->msCollision.CollisionRadius = BodyRadius;
        Pawn->msCollision.CollisionHeight = BodyHalfHeight;
        Pawn->CrouchHeight = 30.0f;
        Pawn->Posture = 1;
        Pawn->Health = 100;
        Pawn->CameraStyle = 1;
        Pawn->Controller = Controller;
        Controller->Pawn = Pawn;
        Controller->ViewTarget = Pawn;
        Camera = static_cast<APlayerCam*>(
            Level->SpawnActorOfClass(APlayerCam::StaticClass(), FName(), FVector(), FRotator(), Controller));
        Camera->OwnerController = Controller;
        Camera->ViewPawn = Pawn;
        Controller->PlayerCamera = Camera;
        // An orbit at 220 behind and a little above the head, pulled in
        // after half a second unseen, with the side probes on.
        Camera->PostBeginPlay();
        ECamParam& Walk = Camera->CamParams[CamMode::Walking];
        Walk.Distance[0] = 220.0f;
        Walk.OffsetN = FVector(0.0f, 20.0f, 10.0f);
        Walk.interSpeed = 400.0f;
        Walk.offsetSpeed = 400.0f;
        Walk.targetZSmoothUpSpeed = Walk.targetZSmoothDownSpeed = 2000.0f;
        Walk.MaxTimeNotSeen = 0.5f;
        Walk.MaxPitchNotUsed = 100000;
        Walk.LimitRadialSpeed = 800.0f;
        Camera->SideProbeYaw = 3000;
        Camera->SideOffsetMax = 2000;
        Camera->CamMode = CamMode::Walking;
        // Two loops to settle, one recorded.
        for (int32_t I = 0; I < 2 * CameraLoopFrames; ++I)
            Step();
        FRecordingHash Recording(Level->CollisionHash);
        Level->CollisionHash = &Recording;
        for (int32_t I = 0; I < CameraLoopFrames; ++I)
        {
            Step();
            SweepsPerFrame.push_back(Recording.Sweeps.size());
        }
        Level->CollisionHash = Recording.GetInner();
        Sweeps = std::move(Recording.Sweeps);
    }
    // Where the pawn stands at frame F of the loop: round an ellipse whose
    // south side runs 40 units from the wall.
    static FVector Spot(int32_t F)
    {
        const double A = 2.0 * 3.14159265358979 * double(F % CameraLoopFrames) / double(CameraLoopFrames);
        return FVector(float(ArenaSide * 0.5 + 700.0 * std::cos(A)), float(ArenaSide * 0.5 + 984.0 * std::sin(A)),
                       BodyHalfHeight + 1.0f);
    }
    // One frame: the pawn steps, the camera turns with it, the orbit runs.
    void Step()
    {
        const FVector Next = Spot(Frame + 1);
        const FVector Velocity = (Next - Pawn->msPosition.Location) * (1.0f / CameraFrameTime);
        Pawn->SetVelocity(Velocity);
        Pawn->msPosition.Location = Next;
        Pawn->msPosition.Rotation.Yaw = Velocity.ToRotator().Yaw;
        Camera->CamYaw = Pawn->msPosition.Rotation.Yaw;
        ++Frame;
        Room.Level->LevelTime += CameraFrameTime;
        Room.Info->TimeSeconds = float(Room.Level->LevelTime);
        Room.Info->TickDelta = CameraFrameTime;
        FVector Location = Camera->LastLocation;
        FRotator Rotation = Camera->LastRotation;
        Camera->UpdateOrbitCamera(Location, Rotation);
        Camera->LastLocation = Location;
        Camera->LastRotation = Rotation;
    }

    FFiringRoom& Room;
    APlayerController* Controller = nullptr;
    APawn* Pawn = nullptr;
    APlayerCam* Camera = nullptr;
    int32_t Frame = 0;
    std::vector<FCameraSweep> Sweeps;
    std::vector<size_t> SweepsPerFrame; // running totals, one a frame
};

FCameraWalk& CameraWalk()
{
    static std::unique_ptr<FCameraWalk> Made;
    if (!Made)
    {
        StartObjectSystemOnce(&RegisterBenchGameClasses, true);
        GAllocator = &CountingAllocator();
        Made = std::make_unique<FCameraWalk>();
    }
    return *Made;
}

void CameraCounters(benchmark::State& State, const FCameraWalk& Walk, int64_t Allocated)
{
    State.counters["sweeps/frame"] = double(Walk.Sweeps.size()) / double(CameraLoopFrames);
    State.counters["allocs/frame"] = double(Allocated) / double(std::max<int64_t>(State.iterations(), 1));
}

void BM_OrbitCameraFrame(benchmark::State& State)
{
    FCameraWalk& Walk = CameraWalk();
    const int64_t Before = Allocations();
    for (auto _ : State)
        Walk.Step();
    CameraCounters(State, Walk, Allocations() - Before);
}
BENCHMARK(BM_OrbitCameraFrame)->Unit(benchmark::kMicrosecond);

// The same sweeps alone through the level's collision, a frame's worth at a time.
void BM_OrbitCameraSweepsAlone(benchmark::State& State)
{
    FCameraWalk& Walk = CameraWalk();
    FCollisionHash* Hash = Walk.Room.Level->CollisionHash;
    size_t At = 0;
    int32_t Frame = 0;
    int64_t Hits = 0;
    const int64_t Before = Allocations();
    for (auto _ : State)
    {
        const size_t End = Walk.SweepsPerFrame[size_t(Frame)];
        for (; At < End; ++At)
        {
            const FCameraSweep& Sweep = Walk.Sweeps[At];
            FMoveHit Hit;
            Hits += Hash->SweepCapsule(Walk.Pawn, Hit, FCapsule{Sweep.Start, Sweep.Start, Sweep.Radius, 0}, Sweep.Delta,
                                       32, 0, 0.0001f)
                        ? 1
                        : 0;
        }
        if (++Frame == CameraLoopFrames)
            Frame = 0, At = 0;
    }
    benchmark::DoNotOptimize(Hits);
    CameraCounters(State, Walk, Allocations() - Before);
}
BENCHMARK(BM_OrbitCameraSweepsAlone)->Unit(benchmark::kMicrosecond);

#if MG_BENCH_BULLET
// The same sweeps as Bullet sphere casts through the same room and bodies.
void BM_OrbitCameraBulletSweeps(benchmark::State& State)
{
    FCameraWalk& Walk = CameraWalk();
    FBulletRoom Bullet(Walk.Room);
    size_t At = 0;
    int32_t Frame = 0;
    int64_t Hits = 0;
    for (auto _ : State)
    {
        const size_t End = Walk.SweepsPerFrame[size_t(Frame)];
        for (; At < End; ++At)
        {
            const FCameraSweep& Sweep = Walk.Sweeps[At];
            const btSphereShape Sphere(Sweep.Radius);
            const btVector3 From(Sweep.Start.X, Sweep.Start.Y, Sweep.Start.Z);
            const btVector3 To = From + btVector3(Sweep.Delta.X, Sweep.Delta.Y, Sweep.Delta.Z);
            btCollisionWorld::ClosestConvexResultCallback Result(From, To);
            Bullet.World.convexSweepTest(&Sphere, btTransform(btQuaternion::getIdentity(), From),
                                         btTransform(btQuaternion::getIdentity(), To), Result);
            Hits += Result.hasHit() ? 1 : 0;
        }
        if (++Frame == CameraLoopFrames)
            Frame = 0, At = 0;
    }
    benchmark::DoNotOptimize(Hits);
    State.counters["sweeps/frame"] = double(Walk.Sweeps.size()) / double(CameraLoopFrames);
}
BENCHMARK(BM_OrbitCameraBulletSweeps)->Unit(benchmark::kMicrosecond);
#endif
} // namespace

BENCHMARK_MAIN();

namespace
{
// Two hundred devices (doors with their team's pawns around them, panels
// being hacked, lights and breakers switched by the panels' outputs) and
// sixteen pawns: one level frame with the devices' ticks and events.
struct FDeviceFloor
{
    FDeviceFloor()
    {
        StartObjectSystemOnce(&RegisterBenchGameClasses, true);
        InstallInterestPointRules();
        BuildAllDeviceTables();
        const FBenchLevel Made = MakeBenchLevel(u"BenchDeviceFloor");
        Level = Made.Level;
        Info = Made.Info;
        Info->TimeDilation = 1.0f;
        Level->TickParity = 1; // as for a level the engine builds
        auto Spawn = [&](UClass* Class, const FVector& At)
        { return static_cast<AInterestPoint*>(Level->SpawnActorOfClass(Class, FName(), At, FRotator())); };
        for (int32_t I = 0; I < 50; ++I)
        {
            const FVector At(float(I % 10) * 400.0f, float(I / 10) * 400.0f, 0.0f);
            const std::u16string Key = u"Bench" + std::u16string(1, char16_t(u'A' + I % 20));
            auto* Door = static_cast<ADoor*>(Spawn(ADoor::StaticClass(), At));
            Door->Motion.fOpeningTime = Door->Motion.fClosingTime = 0.5f;
            Door->Motion.fDetectionMargin = 1.0f;
            auto* Panel = static_cast<AHackingPanel*>(Spawn(AHackingPanel::StaticClass(), At + FVector(100, 0, 0)));
            Panel->iHackTimeNeeded = 2;
            Outputs.push_back({FTimedEvent{FName(Key.c_str()), 0.0f}});
            Hears.push_back({FName(Key.c_str())});
            Panel->aOutputHacked = Outputs.back();
            auto* Lamp = static_cast<ALight*>(Spawn(ALight::StaticClass(), At + FVector(0, 100, 0)));
            Lamp->aInputEvents2 = Hears.back();
            auto* Breaker = static_cast<ACircuitBreaker*>(Spawn(ACircuitBreaker::StaticClass(), At + FVector(0, -100, 0)));
            Breaker->aInputEvents5 = Hears.back();
            for (AInterestPoint* Device : {static_cast<AInterestPoint*>(Door), static_cast<AInterestPoint*>(Panel),
                                           static_cast<AInterestPoint*>(Lamp), static_cast<AInterestPoint*>(Breaker)})
            {
                AActor::RemoveFromNamedEventListeners(Device);
                Device->ReceiveLinks.Empty();
                Device->SendLinks.Empty();
            }
            Door->bDeviceStarted = Panel->bDeviceStarted = Lamp->bDeviceStarted = Breaker->bDeviceStarted = false;
            Door->StartDevice();
            Panel->StartDevice();
            Lamp->StartDevice();
            Breaker->StartDevice();
            Panels.push_back(Panel);
            Devices.insert(Devices.end(), {Door, Panel, Lamp, Breaker});
        }
        for (int32_t I = 0; I < 16; ++I)
        {
            const FVector At(float(I % 10) * 400.0f + 60.0f, float(I / 10) * 400.0f, 0.0f);
            auto* Pawn = static_cast<APawn*>(Level->SpawnActorOfClass(APawn::StaticClass(), FName(), At, FRotator()));
            auto* Controller =
                static_cast<AController*>(Level->SpawnActorOfClass(AController::StaticClass(), FName(), At, FRotator()));
            auto* Player = static_cast<APlayerReplicationInfo*>(
                Level->SpawnActorOfClass(APlayerReplicationInfo::StaticClass(), FName(), At, FRotator()));
            Player->TeamIndex = I % 2;
            Controller->PlayerReplicationInfo = Player;
            Controller->Pawn = Pawn;
            Pawn->Controller = Controller;
            Pawns.push_back(Pawn);
        }
    }

    // One frame: a quarter of the panels get hack time, every pawn steps
    // (in and out of the doors' boxes), then every device ticks as the
    // level's actor tick runs it.
    void Frame(int32_t Number)
    {
        for (size_t I = size_t(Number & 3); I < Panels.size(); I += 4)
            Panels[I]->AddHackTime(1.0f / 30.0f);
        for (size_t I = 0; I < Pawns.size(); ++I)
            Pawns[I]->msPosition.Location.Y = float(I / 10) * 400.0f + ((Number / 30) % 2 ? 300.0f : 0.0f);
        Level->LevelTime += 1.0 / 30.0;
        Info->TimeSeconds = float(Level->LevelTime);
        for (AInterestPoint* Device : Devices)
            Device->TickScriptAndTimers(1.0f / 30.0f);
    }

    ULevel* Level = nullptr;
    ALevelInfo* Info = nullptr;
    std::vector<AHackingPanel*> Panels;
    std::vector<AInterestPoint*> Devices;
    std::vector<APawn*> Pawns;
    std::vector<TArray<FTimedEvent>> Outputs;
    std::vector<TArray<FName>> Hears;
};

void BM_TwoHundredDevicesFrame(benchmark::State& State)
{
    static FDeviceFloor Floor;
    int32_t Number = 0;
    for (auto _ : State)
        Floor.Frame(Number++);
    State.counters["devices"] = 200;
    // The panels the frames hacked (a check that the devices did tick).
    int32_t Hacked = 0;
    for (AHackingPanel* Panel : Floor.Panels)
        Hacked += Panel->GetCurrentStateName() == FName(u"sCOH_HackedNotByEcc") ? 1 : 0;
    State.counters["hacked"] = Hacked;

}
BENCHMARK(BM_TwoHundredDevicesFrame)->Unit(benchmark::kMicrosecond);

// ---------------------------------------------------------------------------
// The map registry against std::multimap.

constexpr int32_t RegistryMaps = 1000;

const std::vector<UMapDescription*>& ShuffledMaps()
{
    static std::vector<UMapDescription*> Maps = []
    {
        StartObjectSystemOnce(&RegisterBenchGameClasses, true);
        std::vector<UMapDescription*> Made;
        uint32_t Seed = 78;
        for (int32_t I = 0; I < RegistryMaps; ++I)
        {
            auto* Map = static_cast<UMapDescription*>(
                UObject::MakeObject(UMapDescription::StaticClass(), GetTransientPackage(), FName(), 0));
            Map->SetFlags(OF_Rooted);
            Seed = Seed * 1664525u + 1013904223u;
            Map->MapId = Seed >> 22; // numbers repeat, as add-ons share them
            Made.push_back(Map);
        }
        return Made;
    }();
    return Maps;
}

void BM_MapRegistryInsertAndIterate(benchmark::State& State)
{
    const std::vector<UMapDescription*>& Maps = ShuffledMaps();
    for (auto _ : State)
    {
        FSortedObjectRegistry Registry;
        for (UMapDescription* Map : Maps)
            Registry.Insert(Map);
        uint64_t Sum = 0;
        for (const UMapDescription* Map : Registry.GetMaps())
            Sum = Sum * 31 + Map->MapId;
        benchmark::DoNotOptimize(Sum);
    }
    State.counters["maps"] = RegistryMaps;
}
BENCHMARK(BM_MapRegistryInsertAndIterate)->Unit(benchmark::kMicrosecond);

void BM_MultimapInsertAndIterate(benchmark::State& State)
{
    const std::vector<UMapDescription*>& Maps = ShuffledMaps();
    for (auto _ : State)
    {
        std::multimap<uint32_t, UMapDescription*> Registry;
        for (UMapDescription* Map : Maps)
            Registry.emplace(Map->MapId, Map);
        uint64_t Sum = 0;
        for (const auto& Entry : Registry)
            Sum = Sum * 31 + Entry.second->MapId;
        benchmark::DoNotOptimize(Sum);
    }
    State.counters["maps"] = RegistryMaps;
}
BENCHMARK(BM_MultimapInsertAndIterate)->Unit(benchmark::kMicrosecond);

// ---------------------------------------------------------------------------
// Actor templates: loading their stored form against a raw read.

struct FStoredTemplate
{
    FStoredTemplate()
    {
        StartObjectSystemOnce(&RegisterBenchGameClasses, true);
        EnsureStoredActorProperties();
        auto Make = [](const char16_t* Name)
        {
            auto* Template = static_cast<UActorTemplate*>(
                UObject::MakeObject(UActorTemplate::StaticClass(), GetTransientPackage(), FName(Name), 0));
            Template->SetFlags(OF_Rooted);
            return Template;
        };
        UActorTemplate* Source = Make(u"BenchTemplate");
        Loaded = Make(u"BenchTemplateCopy");
        UClass* Class = APlayerStart::StaticClass();
        Source->TemplateClass = Class;
        Source->BuildDefaultsImage(Class);
        auto At = [&](const char16_t* Path)
        { return Source->GetImage() + UActorTemplate::PropertyPathOffset(Class, FString(Path)); };
        *reinterpret_cast<int32_t*>(At(u"YawOffset")) = 4096;
        *reinterpret_cast<float*>(At(u"DrawScale")) = 1.5f;
        *reinterpret_cast<float*>(At(u"Location.X")) = 320.0f;
        *reinterpret_cast<FName*>(At(u"Tag")) = FName(u"BenchStart");
        auto& Events = *reinterpret_cast<TArray<FName>*>(At(u"ActivateEvents"));
        for (int32_t I = 0; I < 2000; ++I)
            Events.AddItem(FName(I % 2 ? u"DoorOpened" : u"AlarmRaised"));
        for (const char16_t* Path : {u"YawOffset", u"DrawScale", u"Location.X", u"Tag", u"ActivateEvents"})
            Source->AddEditedPath(nullptr, FString(Path));
        FTableWriter Writer(Bytes, Table, 275);
        Source->SerializeContents(Writer);
    }
    FObjectTable Table;
    TArray<uint8_t> Bytes;
    UActorTemplate* Loaded = nullptr;
};

FStoredTemplate& StoredTemplate()
{
    static FStoredTemplate Stored;
    return Stored;
}

void BM_ActorTemplateLoad(benchmark::State& State)
{
    FStoredTemplate& Stored = StoredTemplate();
    for (auto _ : State)
    {
        FTableReader Reader(Stored.Bytes, Stored.Table, 275);
        Stored.Loaded->SerializeContents(Reader);
        if (Reader.Error || Stored.Loaded->EditedPaths.Num() != 5)
            State.SkipWithError("the template did not load");
    }
    State.SetBytesProcessed(int64_t(State.iterations()) * Stored.Bytes.Num());
    State.counters["bytes"] = Stored.Bytes.Num();
}
BENCHMARK(BM_ActorTemplateLoad)->Unit(benchmark::kMicrosecond);

void BM_ActorTemplateRawRead(benchmark::State& State)
{
    FStoredTemplate& Stored = StoredTemplate();
    std::vector<uint8_t> Target(size_t(Stored.Bytes.Num()));
    for (auto _ : State)
    {
        FMemoryReader Reader(Stored.Bytes);
        Reader.TransferBytes(Target.data(), Stored.Bytes.Num());
        benchmark::DoNotOptimize(Target.data());
    }
    State.SetBytesProcessed(int64_t(State.iterations()) * Stored.Bytes.Num());
}
BENCHMARK(BM_ActorTemplateRawRead)->Unit(benchmark::kMicrosecond);
} // namespace

// ---------------------------------------------------------------------------
// Two hundred reactive objects (pawns bumping some of them) and fifty animated
// meshes (a tenth of them ending an animation each frame): one frame of their
// own ticks, against a plain loop of the same objects' engine actor ticks.

namespace
{
struct FPropFloor
{
    FPropFloor()
    {
        StartObjectSystemOnce(&RegisterBenchGameClasses, true);
        InstallInterestPointRules();
        BuildAllDeviceTables();
        const FBenchLevel Made = MakeBenchLevel(u"BenchPropFloor");
        Level = Made.Level;
        Info = Made.Info;
        Info->TimeDilation = 1.0f;
        Level->TickParity = 1;
        auto* Bumper = static_cast<APawn*>(Level->SpawnActorOfClass(APawn::StaticClass(), FName(), FVector(), FRotator()));
        Bumper->msPhysics.Velocity = FVector(300, 0, 0);
        for (int32_t I = 0; I < 200; ++I)
        {
            const FVector At(float(I % 20) * 100.0f, float(I / 20) * 100.0f, 0.0f);
            auto* Prop = static_cast<AStandardReactiveObject*>(
                Level->SpawnActorOfClass(AStandardReactiveObject::StaticClass(), FName(), At, FRotator()));
            Prop->fBumpSpeed = 200.0f;
            Prop->iMaxHealth = Prop->iHealth = 100;
            FReactionEntry Entry;
            Entry.iWeight = 50;
            Prop->BumpTriggers.Entries.AddItem(Entry);
            Prop->BumpTriggers.Entries.AddItem(Entry);
            Props.push_back(Prop);
            All.push_back(Prop);
        }
        Bumper_ = Bumper;
        for (int32_t I = 0; I < 50; ++I)
        {
            auto* Mesh = static_cast<AAnimatedMesh*>(Level->SpawnActorOfClass(
                AAnimatedMesh::StaticClass(), FName(), FVector(float(I) * 50.0f, -500.0f, 0.0f), FRotator()));
            Mesh->aAnimations.AddItem(FName(u"BenchA", FNAME_Add));
            Mesh->aAnimations.AddItem(FName(u"BenchB", FNAME_Add));
            Mesh->AnimFlags = AMF_Chain | AMF_LoopList;
            Mesh->aLoopCounts.AddItem(1);
            Mesh->aLoopCounts.AddItem(1);
            Mesh->NotifySMS(0);
            Meshes.push_back(Mesh);
            All.push_back(Mesh);
        }
    }

    void Frame(int32_t Number)
    {
        // Every tenth prop gets a fast bump.
        for (size_t I = size_t(Number % 10); I < Props.size(); I += 10)
            Props[I]->msCollision.PhysicsContacts.AddItem(Bumper_);
        for (size_t I = size_t(Number % 10); I < Meshes.size(); I += 10)
            Meshes[I]->NotifyAnimEnd(Meshes[I]->PlayingAnim, 0);
        Level->LevelTime += 1.0 / 30.0;
        Info->TimeSeconds = float(Level->LevelTime);
        for (AActor* Actor : All)
            Actor->TickActor(1.0f / 30.0f, 0);
    }

    void PlainFrame()
    {
        Level->LevelTime += 1.0 / 30.0;
        Info->TimeSeconds = float(Level->LevelTime);
        for (AActor* Actor : All)
            Actor->AActor::TickActor(1.0f / 30.0f, 0);
    }

    ULevel* Level = nullptr;
    ALevelInfo* Info = nullptr;
    APawn* Bumper_ = nullptr;
    std::vector<AStandardReactiveObject*> Props;
    std::vector<AAnimatedMesh*> Meshes;
    std::vector<AActor*> All;
};

FPropFloor& PropFloor()
{
    static FPropFloor Floor;
    return Floor;
}

void BM_ReactiveAndAnimatedFrame(benchmark::State& State)
{
    FPropFloor& Floor = PropFloor();
    int32_t Number = 0;
    for (auto _ : State)
        Floor.Frame(Number++);
    State.counters["objects"] = double(Floor.All.size());
}
BENCHMARK(BM_ReactiveAndAnimatedFrame)->Unit(benchmark::kMicrosecond);

void BM_ReactiveAndAnimatedPlainTicks(benchmark::State& State)
{
    FPropFloor& Floor = PropFloor();
    for (auto _ : State)
        Floor.PlainFrame();
    State.counters["objects"] = double(Floor.All.size());
}
BENCHMARK(BM_ReactiveAndAnimatedPlainTicks)->Unit(benchmark::kMicrosecond);
} // namespace

namespace
{
// The grenade launcher's predicted flight: its twelve markers placed along a
// throw by a player of the firing room, one of 64 aims a call.
constexpr int32_t TrajectoryAims = 64;

struct FTrajectoryThrows
{
    FTrajectoryThrows() : Room(FiringRoom())
    {
        APawn* Thrower = Room.Pawns[0];
        Launcher = static_cast<AGrenadeLauncher*>(Room.Level->SpawnActorOfClass(
            AFragLauncher::StaticClass(), FName(), Thrower->msPosition.Location, FRotator(), nullptr, 0, Thrower,
            Thrower));
        for (int32_t I = 0; I < TrajectoryMarkerCount; ++I)
        {
            AActor* Marker = Room.Level->SpawnActorOfClass(AActor::StaticClass(), FName(), Thrower->msPosition.Location,
                                                           FRotator());
            Marker->ActorFlags2 |= AF2_Movable;
            Marker->ActorFlags |= AF_Hidden;
            Launcher->TrajectoryMarkers.AddItem(Marker);
        }
        std::mt19937 Random(75);
        std::uniform_int_distribution<int32_t> Pitch(-2000, 8000);
        std::uniform_int_distribution<int32_t> Yaw(0, 65535);
        std::uniform_real_distribution<float> Speed(600.0f, 1400.0f);
        for (int32_t I = 0; I < TrajectoryAims; ++I)
            Throws.push_back({Thrower->msPosition.Location + FVector(0, 0, 40.0f), FRotator(Pitch(Random), Yaw(Random), 0),
                              Speed(Random)});
        const auto* Frag = static_cast<const AActor*>(AFragGrenade::StaticClass()->GetDefaultObject());
        Drag = Frag ? Frag->BodySettings.LinearDamping : 0.0f;
    }

    struct FThrow
    {
        FVector Start;
        FRotator Aim;
        float Speed = 0.0f;
    };

    // The same flight as a plain ballistic loop: the launcher's offsets, its
    // drag and gravity, every point handed to Step(from, to, marker).
    template <typename FStep>
    void Ballistic(const FThrow& Throw, FStep&& Step) const
    {
        const FCoords Axes = UnitCoords.RotatedBy(Throw.Aim);
        const float Keep = 1.0f - 0.15f * Drag;
        FVector Point = Throw.Start + Axes.XAxis + Axes.YAxis * 10.0f;
        FVector Velocity = Axes.XAxis * (Throw.Speed * 0.943f) * (1.0f - 0.03f * Drag);
        for (AActor* Marker : Launcher->TrajectoryMarkers)
        {
            const FVector Next = Point + Velocity * 0.15f;
            Velocity.X *= Keep;
            Velocity.Y *= Keep;
            Velocity.Z = Velocity.Z * Keep - 981.0f * 0.15f;
            Step(Point, Next, Marker);
            Point = Next;
        }
    }

    FFiringRoom& Room;
    AGrenadeLauncher* Launcher = nullptr;
    std::vector<FThrow> Throws;
    float Drag = 0.0f;
};

FTrajectoryThrows& TrajectoryThrows()
{
    static std::unique_ptr<FTrajectoryThrows> Made;
    if (!Made)
        Made = std::make_unique<FTrajectoryThrows>();
    return *Made;
}

void TrajectoryCounters(benchmark::State& State, int64_t Allocated)
{
    State.counters["markers"] = TrajectoryMarkerCount;
    State.counters["allocs/prediction"] = double(Allocated) / double(std::max<int64_t>(State.iterations(), 1));
}

void BM_GrenadeTrajectoryPrediction(benchmark::State& State)
{
    FTrajectoryThrows& Throws = TrajectoryThrows();
    size_t At = 0;
    const int64_t Before = Allocations();
    for (auto _ : State)
    {
        const FTrajectoryThrows::FThrow& Throw = Throws.Throws[At];
        Throws.Launcher->PlaceTrajectory(Throw.Start, Throw.Aim, Throw.Speed);
        At = (At + 1) % Throws.Throws.size();
    }
    TrajectoryCounters(State, Allocations() - Before);
}
BENCHMARK(BM_GrenadeTrajectoryPrediction)->Unit(benchmark::kMicrosecond);

// The plain loop: the same points, the same marker moves through the level.
void BM_GrenadeTrajectoryPlainLoop(benchmark::State& State)
{
    FTrajectoryThrows& Throws = TrajectoryThrows();
    ULevel* Level = Throws.Room.Level;
    size_t At = 0;
    const int64_t Before = Allocations();
    for (auto _ : State)
    {
        Throws.Ballistic(Throws.Throws[At],
                         [Level](const FVector& From, const FVector& To, AActor* Marker)
                         {
                             Level->TeleportActor(Marker, To, false, true, false);
                             Marker->msPosition.Rotation = (To - From).ToRotator();
                             Marker->ActorFlags &= ~AF_Hidden;
                         });
        At = (At + 1) % Throws.Throws.size();
    }
    TrajectoryCounters(State, Allocations() - Before);
}
BENCHMARK(BM_GrenadeTrajectoryPlainLoop)->Unit(benchmark::kMicrosecond);

// What a prediction that stopped at walls would add: every step's segment
// also checked through the level's collision (reported).
void BM_GrenadeTrajectorySweptLoop(benchmark::State& State)
{
    FTrajectoryThrows& Throws = TrajectoryThrows();
    ULevel* Level = Throws.Room.Level;
    APawn* Thrower = Throws.Room.Pawns[0];
    size_t At = 0;
    int64_t Hits = 0;
    const int64_t Before = Allocations();
    for (auto _ : State)
    {
        Throws.Ballistic(Throws.Throws[At],
                         [&](const FVector& From, const FVector& To, AActor* Marker)
                         {
                             FCheckHit Hit;
                             InitCheckHit(Hit, nullptr, 1.0f);
                             Hits += Level->CollisionHash->LineCheck(Thrower, Hit, 1, From, To - From, 0x15000, 0, 4);
                             Level->TeleportActor(Marker, To, false, true, false);
                             Marker->msPosition.Rotation = (To - From).ToRotator();
                             Marker->ActorFlags &= ~AF_Hidden;
                         });
        At = (At + 1) % Throws.Throws.size();
    }
    benchmark::DoNotOptimize(Hits);
    TrajectoryCounters(State, Allocations() - Before);
}
BENCHMARK(BM_GrenadeTrajectorySweptLoop)->Unit(benchmark::kMicrosecond);

// A blast among 1,000 actors of the radius effects' list in a room: 100
// living pawns with controllers and 900 plain objects, spread over the floor;
// the explosive goes off in the middle (outer radius 600, inner 150).
constexpr int32_t BlastActorCount = 1000;
constexpr int32_t BlastPawnCount = 100;
constexpr int32_t BlastOuterRadius = 600;
constexpr int32_t BlastInnerRadius = 150;
constexpr int32_t BlastDamage = 100;

struct FBlastFloor
{
    FBlastFloor()
    {
        StartObjectSystemOnce(&RegisterBenchGameClasses, true);
        const FBenchLevel Made = MakeWalledRoom(u"BenchBlastFloor");
        Level = Made.Level;
        std::mt19937 Random(1000);
        std::uniform_real_distribution<float> Spot(100.0f, ArenaSide - 100.0f);
        for (int32_t I = 0; I < BlastActorCount; ++I)
        {
            const FVector At(Spot(Random), Spot(Random), BodyHalfHeight + 1.0f);
            if (I < BlastPawnCount)
                Actors.push_back(SpawnBodyWithController(Level, ABenchBlastPawn::StaticClass(),
                                                         ABenchBlastController::StaticClass(), At));
            else
                Actors.push_back(Level->SpawnActorOfClass(ABenchBlastProp::StaticClass(), FName(), At, FRotator()));
        }
    }

    // A fresh explosive at the centre (the blast destroys its source).
    ABenchExplosive* Arm()
    {
        auto* Explosive = static_cast<ABenchExplosive*>(
            Level->SpawnActorOfClass(ABenchExplosive::StaticClass(), FName(), Center, FRotator()));
        Explosive->Blast.Radius = BlastOuterRadius;
        Explosive->Blast.InnerRadius = BlastInnerRadius;
        Explosive->Blast.Damage = BlastDamage;
        Explosive->Blast.DamageType = 2;
        return Explosive;
    }

    // The brute-force peer does the blast's own work without the level's
    // list: every actor's distance, then for a pawn in range the three line
    // checks from its middle, top and bottom towards the centre (bodies
    // switched off around them), a log line for each pawn reached, the same
    // falloff, and the explosive destroyed at the end.
    int64_t BruteForce(AActor* Source)
    {
        FCollisionHash* Hash = Level->CollisionHash;
        int64_t Reached = 0;
        const float Outer = float(BlastOuterRadius);
        const float Inner = float(BlastInnerRadius);
        for (AActor* Actor : Actors)
        {
            const FVector Away = Actor->msPosition.Location - Center;
            const float Distance = Away.Length();
            if (!(Distance < Outer))
                continue;
            const float Strength = Distance < Inner ? float(BlastDamage)
                                                    : (1.0f - (Distance - Inner) / (Outer - Inner)) * BlastDamage * 3.0f;
            FCheckHit Check;
            auto* Pawn = Cast<APawn>(Actor);
            if (!Pawn)
            {
                Check.Location = Actor->msPosition.Location;
                Actor->ReceiveImpulse(int32_t(Strength), nullptr, Check, Away, 2, -1, 0, nullptr);
                ++Reached;
                continue;
            }
            SwitchBodies(Pawn, Source, 0);
            const float Rise = 0.9f * Pawn->msCollision.CollisionHeight;
            const FVector Starts[3] = {Pawn->msPosition.Location, Pawn->msPosition.Location + FVector(0, 0, Rise),
                                       Pawn->msPosition.Location - FVector(0, 0, Rise)};
            for (const FVector& Start : Starts)
            {
                InitCheckHit(Check, nullptr, 1.0f);
                if (!Hash->LineCheck(Source, Check, 1, Start, Center - Start, 0x15000, 0, 4) || Check.Actor == Pawn)
                {
                    FLogOutput::WriteFormatted(GLogOutput, u"Blast: %s reaches %s: %d damage",
                                               Source->GetClass()->GetName(), Pawn->GetClass()->GetName(),
                                               int32_t(Strength));
                    Pawn->Controller->ReceiveImpulse(int32_t(Strength), nullptr, Check, Away, 2, 4, 1, Source);
                    ++Reached;
                    break;
                }
            }
            SwitchBodies(Pawn, Source, 1);
        }
        Level->DestroyLevelActor(Source, 0);
        return Reached;
    }

    static void SwitchBodies(AActor* Pawn, AActor* Source, int32_t On)
    {
        for (AActor* Actor : {Pawn, Source})
            if (Actor->msPhysics.PhysicsObject)
                Actor->msPhysics.PhysicsObject->SetEnabled(On);
    }

    ULevel* Level = nullptr;
    FVector Center{ArenaSide * 0.5f, ArenaSide * 0.5f, BodyHalfHeight + 1.0f};
    std::vector<AActor*> Actors;
};

FBlastFloor& BlastFloor()
{
    static std::unique_ptr<FBlastFloor> Made;
    if (!Made)
        Made = std::make_unique<FBlastFloor>();
    return *Made;
}

int64_t BlastTaken(const FBlastFloor& Floor)
{
    int64_t Taken = 0;
    for (AActor* Actor : Floor.Actors)
        if (auto* Pawn = Cast<APawn>(Actor))
            Taken += static_cast<ABenchBlastController*>(Pawn->Controller)->Taken;
        else
            Taken += static_cast<ABenchBlastProp*>(Actor)->Taken;
    return Taken;
}

void BM_BlastAmongAThousandActors(benchmark::State& State)
{
    FBlastFloor& Floor = BlastFloor();
    const int64_t Before = BlastTaken(Floor);
    for (auto _ : State)
    {
        State.PauseTiming();
        ABenchExplosive* Explosive = Floor.Arm();
        State.ResumeTiming();
        Floor.Level->ApplyBlastToActors(Explosive, nullptr, 1, FVector());
    }
    State.counters["actors"] = BlastActorCount;
    State.counters["damage/blast"] =
        double(BlastTaken(Floor) - Before) / double(std::max<int64_t>(State.iterations(), 1));
}
BENCHMARK(BM_BlastAmongAThousandActors)->Unit(benchmark::kMicrosecond);

void BM_BlastBruteForceLoop(benchmark::State& State)
{
    FBlastFloor& Floor = BlastFloor();
    const int64_t Before = BlastTaken(Floor);
    int64_t Reached = 0;
    for (auto _ : State)
    {
        State.PauseTiming();
        ABenchExplosive* Explosive = Floor.Arm();
        State.ResumeTiming();
        Reached += Floor.BruteForce(Explosive);
    }
    benchmark::DoNotOptimize(Reached);
    State.counters["actors"] = BlastActorCount;
    State.counters["damage/blast"] =
        double(BlastTaken(Floor) - Before) / double(std::max<int64_t>(State.iterations(), 1));
}
BENCHMARK(BM_BlastBruteForceLoop)->Unit(benchmark::kMicrosecond);
} // namespace

namespace
{
// A drone flying a circle under its pilot's input (forward and a right turn,
// the hover lift holding it up) in a level of its own with a physics scene:
// one control update and one simulation step a frame.
constexpr float DroneFrameSeconds = 1.0f / 60.0f;
// The pilot's turn goes round in about four seconds; every 2,048 frames the
// drone is put back where it started, so it never leaves the scene's range.
constexpr int32_t DroneFramesPerLap = 2048;

struct FDroneFlight
{
    FDroneFlight()
    {
        StartObjectSystemOnce(&RegisterBenchGameClasses, true);
        const FBenchLevel Made = MakeBenchLevel(u"BenchDroneFlight");
        Level = Made.Level;
        Info = Made.Info;
        InstallPhysicsServices();
        if (!GPhysicsManager.GetSdk())
            GPhysicsManager.Init(FPhysicsManagerParams());
        Level->CollisionHash = GEngineServices.Physics->CreateCollisionHash(Level);
        GEngineServices.Physics->CreateLevelScene(Level);
        GEngineServices.Physics->BeginPlayStage(Level, 1);
        Scene = GetLevelPhysicsScene(Level);
        Drone = static_cast<ADrone*>(Level->SpawnActorOfClass(ADrone::StaticClass(), FName(), Start, FRotator()));
        Drone->msDisplay.DrawScale = 1.0f;
        Drone->msDisplay.DrawScale3D = FVector(1, 1, 1);
        Drone->bNoSignalLimit = 1; // no pilot pawn to measure the range from
        Drone->ForwardForce = 100;
        Drone->StrafeForce = 100;
        Drone->LiftForce = 100;
        Drone->TurnTorque = 10;
        Drone->HoverForce = 981.0f; // cancels the scene's gravity
        Drone->fLastControlTime = Info->TimeSeconds;
        FPhysicsShapeSet Shape;
        FPhysicsBox Box;
        Box.Extent = FVector(10, 10, 10);
        Box.Rotation = FQuat(0, 0, 0, 1);
        Shape.Boxes.AddItem(Box);
        Scene->CreatePrimitiveBody(Drone, Shape, 2, FBodySettings());
        Input.Forward = 1.0f;
        Input.Turn = 1.0f;
    }

    // One frame; answers the forces the control update applied.
    FDroneForces Frame()
    {
        if (++Frames % DroneFramesPerLap == 0)
        {
            Drone->msPosition.Location = Start;
            GEngineServices.Physics->SetActorBodyPose(Drone);
        }
        Info->TimeSeconds += DroneFrameSeconds;
        const FDroneForces Forces = Drone->ControlUpdate(nullptr, Input);
        Scene->Simulate(DroneFrameSeconds);
        Scene->FetchResults();
        return Forces;
    }

    ULevel* Level = nullptr;
    ALevelInfo* Info = nullptr;
    FPhysicsScene* Scene = nullptr;
    ADrone* Drone = nullptr;
    FDroneInput Input;
    FVector Start{0, 0, 2000};
    int64_t Frames = 0;
};

FDroneFlight& DroneFlight()
{
    static std::unique_ptr<FDroneFlight> Made;
    if (!Made)
    {
        Made = std::make_unique<FDroneFlight>();
        // The level's scene lets go of the simulation thread at exit: before
        // the thread (made with the scene, so destroyed after this runs) and
        // before the object system takes the level down.
        std::atexit(
            []
            {
                ULevel* Level = DroneFlight().Level;
                delete Level->CollisionHash;
                Level->CollisionHash = nullptr;
            });
    }
    return *Made;
}

void BM_DroneFlightFrame(benchmark::State& State)
{
    FDroneFlight& Flight = DroneFlight();
    float Torque = 0.0f;
    for (auto _ : State)
        Torque += Flight.Frame().Torque;
    benchmark::DoNotOptimize(Torque);
}
BENCHMARK(BM_DroneFlightFrame)->Unit(benchmark::kMicrosecond);

#if MG_BENCH_BULLET
// The same flight as a raw Bullet rigid body: a box of the same size and
// mass in a world of the same gravity, given each frame the forces and the
// yaw torque that the drone's control update computed for that frame (taken
// from one recorded lap), then stepped once (reported).
void BM_DroneFlightRawBullet(benchmark::State& State)
{
    FDroneFlight& Flight = DroneFlight();
    std::vector<FDroneForces> Lap;
    for (int32_t I = 0; I < 240; ++I)
        Lap.push_back(Flight.Frame());
    FPhysicsObject* Object = FPhysicsScene::GetPhysicsObject(Flight.Drone);
    const float Mass = Object && Object->GetMass() > 0.0f ? Object->GetMass() : 1.0f;

    btDefaultCollisionConfiguration Configuration;
    btCollisionDispatcher Dispatcher(&Configuration);
    btDbvtBroadphase Broadphase;
    btSequentialImpulseConstraintSolver Solver;
    btDiscreteDynamicsWorld World(&Dispatcher, &Broadphase, &Solver, &Configuration);
    World.setGravity(btVector3(0, 0, -9.81f));
    btBoxShape Box(btVector3(0.1f, 0.1f, 0.1f));
    btVector3 Inertia(0, 0, 0);
    Box.calculateLocalInertia(Mass, Inertia);
    btDefaultMotionState Motion(btTransform(btQuaternion::getIdentity(), btVector3(0, 0, 20.0f)));
    btRigidBody Body(btRigidBody::btRigidBodyConstructionInfo(Mass, &Motion, &Box, Inertia));
    Body.setActivationState(DISABLE_DEACTIVATION);
    World.addRigidBody(&Body);
    size_t At = 0;
    for (auto _ : State)
    {
        const FDroneForces& Forces = Lap[At];
        const btMatrix3x3& Basis = Body.getWorldTransform().getBasis();
        const btVector3 Local(Forces.Force.X, Forces.Force.Y, Forces.Force.Z);
        Body.applyCentralForce(Basis * Local * 0.01f * Mass);
        Body.applyTorque(Basis.getColumn(2) * Forces.Torque * 0.01f * Mass);
        Body.applyCentralForce(btVector3(0, 0, 9.81f * Mass)); // the hover lift
        World.stepSimulation(DroneFrameSeconds, 0);
        At = (At + 1) % Lap.size();
    }
    World.removeRigidBody(&Body);
    benchmark::DoNotOptimize(Body.getLinearVelocity());
}
BENCHMARK(BM_DroneFlightRawBullet)->Unit(benchmark::kMicrosecond);
#endif
} // namespace
