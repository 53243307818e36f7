// The pawn's movement physics per step, on the demo map's rooms.
//
// The scene: the rooms of data-src/maps/Depot_VS.txt (floor, ceiling and
// walls of each, with a doorway where two rooms meet) and its static crates,
// as exact boxes in the collision hash the pawns sweep through, and the same
// boxes as static objects of a raw Bullet collision world.
//
// WalkStep/N: N spies (1, 64) walking varied headings in the hall for one
// physics step each. FallStep/N: N spies falling from 300 units onto the
// hall floor (put back up when they land). RawSweeps/N: the same number of
// capsule sweeps through Bullet's convexSweepTest per step as the walking
// step made (counted on a calibration run), over the same boxes with
// displacements of the same length. Goal: a walking step within 3x of its
// sweeps; zero heap allocations per step (counter "allocs/step").

#include "../tests/pawn/AnalyticCollisionHash.h"
#include "CountingNew.h"
#include "EngineObjectSystem.h"

#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/actor/PawnHooks.h"
#include "engine/actor/PawnTypes.h"
#include "pawn/core/PawnClasses.h"
#include "pawn/core/PawnHooks.h"
#include "pawn/core/PawnPostures.h"
#include "tools/mapbuild/MapSource.h"

#include <benchmark/benchmark.h>
#include <btBulletCollisionCommon.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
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

// The rooms' floors, ceilings and walls; a wall a room shares with a room
// it has a portal to keeps a doorway 160 units wide in the middle of the
// shared span.
std::vector<FBox> DepotBoxes()
{
    std::ifstream File(std::string(MG_SOURCE_DIR) + "/data-src/maps/Depot_VS.txt");
    std::stringstream Text;
    Text << File.rdbuf();
    FMapSource Map;
    std::string Error;
    if (!ParseMapSource(Text.str(), Map, Error))
        std::abort();
    std::vector<FBox> Boxes;
    auto V = [](const std::array<float, 3>& A) { return FVector(A[0], A[1], A[2]); };
    for (const FMapRoom& Room : Map.Rooms)
    {
        const FVector Lo = V(Room.Min), Hi = V(Room.Max);
        Boxes.push_back({FVector(Lo.X - Wall, Lo.Y - Wall, Lo.Z - Wall), FVector(Hi.X + Wall, Hi.Y + Wall, Lo.Z)});
        Boxes.push_back({FVector(Lo.X - Wall, Lo.Y - Wall, Hi.Z), FVector(Hi.X + Wall, Hi.Y + Wall, Hi.Z + Wall)});
        // Walls along X (at the Y ends) and along Y (at the X ends).
        for (int Axis = 0; Axis < 2; ++Axis)
            for (int Side = 0; Side < 2; ++Side)
            {
                const float At = Axis == 0 ? (Side ? Hi.X : Lo.X) : (Side ? Hi.Y : Lo.Y);
                const float SpanLo = Axis == 0 ? Lo.Y : Lo.X, SpanHi = Axis == 0 ? Hi.Y : Hi.X;
                float GapLo = SpanHi, GapHi = SpanHi;
                for (const auto& [A, B] : Map.Portals)
                {
                    const FMapRoom* Other = nullptr;
                    if (&Map.Rooms[size_t(A)] == &Room)
                        Other = &Map.Rooms[size_t(B)];
                    else if (&Map.Rooms[size_t(B)] == &Room)
                        Other = &Map.Rooms[size_t(A)];
                    if (!Other)
                        continue;
                    const float OtherFace = Axis == 0 ? (Side ? Other->Min[0] : Other->Max[0])
                                                      : (Side ? Other->Min[1] : Other->Max[1]);
                    if (OtherFace != At)
                        continue;
                    const float Lo2 = std::max(SpanLo, Axis == 0 ? Other->Min[1] : Other->Min[0]);
                    const float Hi2 = std::min(SpanHi, Axis == 0 ? Other->Max[1] : Other->Max[0]);
                    if (Hi2 - Lo2 > 160.0f)
                    {
                        GapLo = (Lo2 + Hi2) * 0.5f - 80.0f;
                        GapHi = GapLo + 160.0f;
                    }
                }
                auto Piece = [&](float From, float To)
                {
                    if (To <= From)
                        return;
                    const float W0 = Side ? At : At - Wall, W1 = Side ? At + Wall : At;
                    if (Axis == 0)
                        Boxes.push_back({FVector(W0, From, Lo.Z), FVector(W1, To, Hi.Z)});
                    else
                        Boxes.push_back({FVector(From, W0, Lo.Z), FVector(To, W1, Hi.Z)});
                };
                Piece(SpanLo, GapLo);
                Piece(GapHi, SpanHi);
            }
    }
    for (const FMapActor& Actor : Map.Actors)
        if (Actor.ClassPath == "Engine.StaticMeshActor")
        {
            const FVector At(Actor.Location[0], Actor.Location[1], Actor.Location[2]);
            Boxes.push_back({At - FVector(24, 24, 0), At + FVector(24, 24, 48)});
        }
    return Boxes;
}

class ABenchPawnController : public AController
{
    MG_DECLARE_CLASS(ABenchPawnController, AController, u"BenchPawnController")

public:
    ABenchPawnController() = default;
};
MG_IMPLEMENT_CLASS(ABenchPawnController)

struct FWorld
{
    ULevel* Level = nullptr;
    ALevelInfo* Info = nullptr;
    FAnalyticCollisionHash* Hash = nullptr;
    std::vector<APawn*> Pawns;
};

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
    FWorld World;
    const FBenchLevel Made = MakeBenchLevel(u"BenchPawnLevel");
    World.Level = Made.Level;
    World.Info = Made.Info;
    World.Info->ActorFlags2 |= AF2_WorldGeometry;
    World.Hash = new FAnalyticCollisionHash;
    World.Hash->WorldActor = World.Info;
    World.Level->CollisionHash = World.Hash;
    for (const FBox& Box : DepotBoxes())
        World.Hash->AddBox(Box.Min, Box.Max, 3);
    FPostureCylinder Stand;
    Stand.CollisionHeight = HalfHeight;
    Stand.CollisionRadius = Radius;
    FPostureCylinder Crouch = Stand;
    Crouch.CollisionHeight = 30.0f;
    World.Info->PostureCylinders[int32_t(EPostureCylinder::SpyStand)] = Stand;
    World.Info->PostureCylinders[int32_t(EPostureCylinder::SpyCrouch)] = Crouch;
    for (int32_t I = 0; I < Count; ++I)
    {
        const FVector Location(-900.0f + float(I % 8) * 100.0f, -400.0f + float(I / 8) * 100.0f,
                               bHigh ? 300.0f : HalfHeight + 0.15f);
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
        World.Hash->AddActor(Pawn);
        World.Pawns.push_back(Pawn);
    }
    return World;
}

void StopWorld()
{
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
    // Enough steps to meet the walls; fewer for the crowd, whose steps are slow.
    const int64_t Steps = Count > 1 ? 40 : 600;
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
    std::vector<std::unique_ptr<btBoxShape>> Shapes;
    std::vector<std::unique_ptr<btCollisionObject>> Objects;

    FBulletScene()
    {
        for (const FBox& Box : DepotBoxes())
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
        World.updateAabbs();
    }
    ~FBulletScene()
    {
        for (auto& Object : Objects)
            World.removeCollisionObject(Object.get());
    }
};

void RawSweeps(benchmark::State& State)
{
    const int32_t Count = int32_t(State.range(0));
    const double PerStep = MeasuredSweepsPerStep(Count);
    const int32_t Sweeps = std::max(1, int32_t(std::lround(PerStep * double(Count))));
    FBulletScene Scene;
    btCapsuleShapeZ Capsule(Radius, 2.0f * (HalfHeight - Radius));
    int64_t Step = 0;
    int64_t Hits = 0;
    for (auto _ : State)
    {
        for (int32_t S = 0; S < Sweeps; ++S)
        {
            const int32_t I = S % Count;
            const FVector Start(-900.0f + float(I % 8) * 100.0f, -400.0f + float(I / 8) * 100.0f, HalfHeight + 0.15f);
            const FVector Move = Heading(I, Step + S) * StepSeconds;
            btTransform From, To;
            From.setIdentity();
            To.setIdentity();
            From.setOrigin(btVector3(Start.X, Start.Y, Start.Z));
            To.setOrigin(btVector3(Start.X + Move.X, Start.Y + Move.Y, Start.Z + Move.Z));
            btCollisionWorld::ClosestConvexResultCallback Result(From.getOrigin(), To.getOrigin());
            Scene.World.convexSweepTest(&Capsule, From, To, Result);
            Hits += Result.hasHit() ? 1 : 0;
        }
        ++Step;
    }
    benchmark::DoNotOptimize(Hits);
    State.counters["sweeps/step"] = PerStep;
}
BENCHMARK(RawSweeps)->Arg(1)->Arg(64)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
