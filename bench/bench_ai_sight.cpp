// The mercenaries' sight lines against Bullet's ray test on the same scene.
//
//   SightLine/Ours:   the perception's line check (IsSightLineClear: the
//                     level's MultiLineCheck over the BSP and the actors of
//                     the collision hash, stopping at the first blocking
//                     contact) for one eye-to-point ray.
//   SightLine/Bullet: btCollisionWorld::rayTest with the closest-hit
//                     callback on the same geometry: the level model's
//                     walls as one BVH triangle mesh, each crate's, shelf's
//                     and pillar's box as a btBoxShape turned as placed.
//
// Scenes (argument): 0 the demo map (data-src/maps/Depot_VS.txt), 1 a
// generated cluttered level of 3 x 3 rooms with walls between them, joined
// by doorways, with 60 crates, shelves and pillars a room. Every box is
// made solid, as the demo map's crates and shelf are: the line check meets
// it by its mesh's box. Rays go from an eye height in a room to a point
// of the same or another room (up to the sight range): some are clear, many
// stop on a crate or a wall. Figures are rays per second; the counter
// "blocked" is the share of rays that stop, and "disagree" the share whose
// answer differs between the two rows (grazing edges may differ).
//
//   Perception/Ours:   one mercenary's game-thread update
//                      (UpdateAIFromGameThread: the perception pass over the
//                      spies and the other mercenaries with their sight
//                      bones and the light on them, the look-ahead light,
//                      the known things' sight refresh and the open-space
//                      samples) on the same scene and navigation mesh. The
//                      mercenary stands in turn at the rays' eyes, looking
//                      along them, one update each 1/20 s of game time.
//   Perception/Bullet: the line checks one update made, replayed through
//                      btCollisionWorld::rayTest, the swept boxes through
//                      convexSweepTest with a btBoxShape of their size.
//
// Counters: "traces" the line checks per update, "us_per_trace" the time
// inside each, "trace_us" their product (the update's time in line checks,
// the figure the two rows compare); for ours also "box_share" the share of
// the checks that sweep a box, "lights" the light-level
// queries per update and "us_per_light" their time (each makes its own
// shadow checks, not counted as traces), and "light_cache_hits" the share
// of the pawn sightings the level's light cache answered.

#include "BenchDemoMap.h"
#include "BenchMapObjects.h"
#include "BenchScratchFolder.h"

#include "ai/AIServices.h"
#include "ai/controller/AIController.h"
#include "ai/controller/NPCPawn.h"
#include "ai/knowledge/KnowledgeBase.h"
#include "ai/knowledge/KnowledgeQueries.h"
#include "ai/nav/NavMesh.h"
#include "ai/perception/AIPerception.h"
#include "core/MemoryStack.h"
#include "engine/EngineServices.h"
#include "engine/actor/Actor.h"
#include "engine/actor/InfoActors.h"
#include "engine/collision/CheckHit.h"
#include "engine/collision/CollisionHash.h"
#include "engine/level/Level.h"
#include "engine/model/Model.h"
#include "object/objects/Class.h"
#include "object/packages/ObjectLoad.h"
#include "physics/PhysicsManager.h"
#include "physics/PhysicsServices.h"
#include "object/objects/Package.h"
#include "tools/mapbuild/MapNavMesh.h"
#include "tools/mapbuild/MapSource.h"
#include "tools/mapbuild/MapWrite.h"

#include <benchmark/benchmark.h>
#include <btBulletCollisionCommon.h>

#include <cctype>
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr int32_t RayCount = 4096;
constexpr float SightRange = 3000.0f;
constexpr float EyeHeight = 70.0f;

struct FRay
{
    FVector Start;
    FVector End;
};

// The generated level: rooms on a grid, a doorway to each neighbour, and
// crates, shelves and pillars scattered in every room.
FMapSource ClutteredLevel()
{
    constexpr int32_t Side = 3;
    constexpr float RoomSize = 1536.0f;
    constexpr float RoomHeight = 320.0f;
    constexpr int32_t PerRoom = 60;
    constexpr float Wall = 64.0f;
    constexpr float DoorHalfWidth = 64.0f;
    constexpr float DoorHeight = 224.0f;
    FMapSource Source;
    Source.Title = "Clutter";
    std::mt19937 Random(7);
    std::uniform_real_distribution<float> Unit(0.0f, 1.0f);
    const auto RoomName = [](int32_t X, int32_t Y) { return "R" + std::to_string(X) + "_" + std::to_string(Y); };
    // Rooms Wall units apart: the solid between them is a wall, and a
    // doorway (a small room touching both) joins each pair of neighbours.
    const float Pitch = RoomSize + Wall;
    for (int32_t Y = 0; Y < Side; ++Y)
        for (int32_t X = 0; X < Side; ++X)
        {
            FMapRoom Room;
            Room.Name = RoomName(X, Y);
            Room.Min = {float(X) * Pitch, float(Y) * Pitch, 0.0f};
            Room.Max = {float(X) * Pitch + RoomSize, float(Y) * Pitch + RoomSize, RoomHeight};
            Source.Rooms.push_back(Room);
        }
    const auto Doorway = [&](int32_t A, int32_t B, const std::array<float, 3>& Min, const std::array<float, 3>& Max)
    {
        FMapRoom Door;
        Door.Name = "D" + std::to_string(A) + "_" + std::to_string(B);
        Door.Min = Min;
        Door.Max = Max;
        const int32_t Index = int32_t(Source.Rooms.size());
        Source.Rooms.push_back(Door);
        Source.Portals.emplace_back(A, Index);
        Source.Portals.emplace_back(Index, B);
    };
    for (int32_t Y = 0; Y < Side; ++Y)
        for (int32_t X = 0; X < Side; ++X)
        {
            const int32_t Here = Y * Side + X;
            const float X0 = float(X) * Pitch, Y0 = float(Y) * Pitch, Mid = RoomSize * 0.5f;
            if (X + 1 < Side)
                Doorway(Here, Here + 1, {X0 + RoomSize, Y0 + Mid - DoorHalfWidth, 0.0f},
                        {X0 + Pitch, Y0 + Mid + DoorHalfWidth, DoorHeight});
            if (Y + 1 < Side)
                Doorway(Here, Here + Side, {X0 + Mid - DoorHalfWidth, Y0 + RoomSize, 0.0f},
                        {X0 + Mid + DoorHalfWidth, Y0 + Pitch, DoorHeight});
        }
    FMapActor Start;
    Start.ClassPath = "Engine.PlayerStart";
    Start.Name = "PlayerStart0";
    Start.Location = {100.0f, 100.0f, 40.0f};
    Start.Static = true;
    Source.Actors.push_back(Start);
    for (int32_t Room = 0; Room < Side * Side; ++Room)
        for (int32_t I = 0; I < PerRoom; ++I)
        {
            FMapActor Box;
            Box.ClassPath = "Engine.StaticMeshActor";
            Box.Name = "box_" + std::to_string(Room) + "_" + std::to_string(I);
            Box.Static = true;
            const int32_t Kind = I % 6;
            if (Kind < 4) // a crate
            {
                const float Half = 16.0f + Unit(Random) * 32.0f;
                Box.BoxHalfSize = {Half, Half, Half};
            }
            else if (Kind == 4) // a shelf
                Box.BoxHalfSize = {64.0f + Unit(Random) * 64.0f, 16.0f, 80.0f + Unit(Random) * 40.0f};
            else // a pillar up to the ceiling
                Box.BoxHalfSize = {24.0f, 24.0f, RoomHeight * 0.5f - 1.0f};
            const FMapRoom& In = Source.Rooms[size_t(Room)]; // the rooms come first, the doorways after
            const float Margin = 200.0f;
            Box.Location = {In.Min[0] + Margin + Unit(Random) * (RoomSize - 2.0f * Margin),
                            In.Min[1] + Margin + Unit(Random) * (RoomSize - 2.0f * Margin), Box.BoxHalfSize[2]};
            Box.Yaw = int(Unit(Random) * 65536.0f);
            Source.Actors.push_back(Box);
        }
    return Source;
}

// A room's point at a height above its floor.
FVector PointIn(const FMapRoom& Room, std::mt19937& Random, float Height)
{
    std::uniform_real_distribution<float> Unit(0.0f, 1.0f);
    const float Margin = 24.0f;
    return FVector(Room.Min[0] + Margin + Unit(Random) * (Room.Max[0] - Room.Min[0] - 2.0f * Margin),
                   Room.Min[1] + Margin + Unit(Random) * (Room.Max[1] - Room.Min[1] - 2.0f * Margin),
                   Room.Min[2] + Height);
}

// The level's geometry as Bullet sees it.
struct FBulletScene
{
    FBulletScene() : Dispatcher(&Configuration), World(&Dispatcher, &Broadphase, &Configuration) {}
    ~FBulletScene()
    {
        for (auto& Object : Objects)
            World.removeCollisionObject(Object.get());
    }
    void Add(std::unique_ptr<btCollisionShape> Shape, const btTransform& Place)
    {
        auto Object = std::make_unique<btCollisionObject>();
        Object->setCollisionShape(Shape.get());
        Object->setWorldTransform(Place);
        World.addCollisionObject(Object.get());
        Shapes.push_back(std::move(Shape));
        Objects.push_back(std::move(Object));
    }

    btDefaultCollisionConfiguration Configuration;
    btCollisionDispatcher Dispatcher;
    btDbvtBroadphase Broadphase;
    btCollisionWorld World;
    btTriangleMesh Triangles;
    std::vector<std::unique_ptr<btCollisionShape>> Shapes;
    std::vector<std::unique_ptr<btCollisionObject>> Objects;
};

struct FScene
{
    FScene(const FMapSource& Source, const char* Name) : Source(Source)
    {
        const std::string File = Scratch.Path(std::string(Name) + ".mgx");
        const std::u16string WideFile(File.begin(), File.end());
        const std::u16string WideName(Name, Name + std::char_traits<char>::length(Name));
        std::string Error;
        if (!WriteMapPackage(Source, WideFile, Error))
        {
            std::fprintf(stderr, "%s: %s\n", Name, Error.c_str());
            return;
        }
        Level = Cast<ULevel>(UObject::LoadObjectFromPackage(ULevel::StaticClass(), nullptr, FName(WideName.c_str()),
                                                            FName(), FName(u"MyLevel"), WideFile.c_str(), 0));
        Model = Level ? Cast<UModel>(Level->Model) : nullptr;
        if (!Model || !Level->GetLevelInfoActor())
        {
            Level = nullptr;
            return;
        }
        // As the level's bring-up does: the level info answers for the BSP,
        // and the actors join the collision hash.
        Level->GetLevelInfoActor()->ActorFlags2 |= AF2_WorldGeometry;
        if (!Level->CollisionHash)
            Level->CollisionHash = GEngineServices.Physics->CreateCollisionHash(Level);
        std::map<std::string, const FMapActor*> Boxes;
        for (const FMapActor& Actor : Source.Actors)
            if (Actor.BoxHalfSize[0] > 0.0f)
                Boxes[Actor.Name] = &Actor;
        AddModel(*Model);
        for (AActor* Actor : Level->Actors[0].Actors)
        {
            if (!Actor)
                continue;
            // The map's actor names are plain ASCII.
            std::string ActorName;
            for (const char16_t* C = Actor->GetName(); *C; ++C)
                ActorName += char(*C);
            const auto Found = Boxes.find(ActorName);
            if (Found == Boxes.end())
                continue;
            // Every box blocks as a solid one of the map does (the depot's
            // climbing course is not solid in the map): the line check meets
            // the mesh's box, Bullet the same box.
            const FMapActor& Placed = *Found->second;
            Actor->msCollision.CollisionFlags |= CF_CollideActors | CF_BlockActors | CF_BlockPlayers;
            Level->CollisionHash->AddActor(Actor);
            AddBox(*Actor, Placed.BoxHalfSize);
        }
        // The level's physics scene holds the static meshes' collision, as
        // in a running level.
        GEngineServices.Physics->CreateLevelScene(Level);
        std::mt19937 Random(23);
        // The eyes and targets stand in the rooms proper, not in doorways.
        std::vector<FMapRoom> Rooms;
        for (const FMapRoom& Room : Source.Rooms)
            if (!(Room.Name.size() > 1 && Room.Name[0] == 'D' && std::isdigit(static_cast<unsigned char>(Room.Name[1]))))
                Rooms.push_back(Room);
        if (Rooms.empty())
            Rooms = Source.Rooms;
        std::uniform_int_distribution<size_t> AnyRoom(0, Rooms.size() - 1);
        std::uniform_real_distribution<float> Height(20.0f, 150.0f);
        while (Rays.size() < size_t(RayCount))
        {
            const size_t From = AnyRoom(Random);
            // Half the rays stay in the eye's room, half cross to another.
            const size_t To = Rays.size() % 2 ? From : AnyRoom(Random);
            const FVector Eye = PointIn(Rooms[From], Random, EyeHeight + 30.0f * float(Rays.size() % 3));
            const FVector Target = PointIn(Rooms[To], Random, Height(Random));
            if ((Target - Eye).Length() <= SightRange)
                Rays.push_back({Eye, Target});
        }
        Bullet.World.updateAabbs();
    }

    void AddModel(const UModel& Model)
    {
        // The walls the BSP's solid leaves stand behind: every node polygon
        // but the invisible splitting markers and the doorways' portals.
        for (const FModelNode& Node : Model.Nodes)
            if (Node.SurfaceIndex >= 0 &&
                !(Model.Surfaces[Node.SurfaceIndex].SurfaceFlags & (SurfaceFlag_Invisible | SurfaceFlag_Portal)))
            for (int32_t I = 2; I < int32_t(Node.VertexCount); ++I)
            {
                const auto Corner = [&](int32_t K)
                {
                    const FVector& P = Model.Positions[Model.VertexPool[Node.FirstVertex + K]];
                    return btVector3(P.X, P.Y, P.Z);
                };
                Bullet.Triangles.addTriangle(Corner(0), Corner(I - 1), Corner(I));
            }
        Bullet.Add(std::make_unique<btBvhTriangleMeshShape>(&Bullet.Triangles, true),
                   btTransform(btQuaternion::getIdentity(), btVector3(0, 0, 0)));
    }

    void AddBox(const AActor& Actor, const std::array<float, 3>& Half)
    {
        const FVector& At = Actor.msPosition.Location;
        // A yaw of 65536 is a full turn about Z.
        const float Turn = float(Actor.msPosition.Rotation.Yaw) * 6.28318531f / 65536.0f;
        Bullet.Add(std::make_unique<btBoxShape>(btVector3(Half[0], Half[1], Half[2])),
                   btTransform(btQuaternion(btVector3(0, 0, 1), Turn), btVector3(At.X, At.Y, At.Z)));
    }

    bool OursClear(const FRay& Ray) const
    {
        return GetAIPerceptionWorld().IsSightLineClear(Level, Ray.Start, Ray.End, nullptr, nullptr);
    }
    bool BulletClear(const FRay& Ray) const
    {
        const btVector3 From(Ray.Start.X, Ray.Start.Y, Ray.Start.Z), To(Ray.End.X, Ray.End.Y, Ray.End.Z);
        btCollisionWorld::ClosestRayResultCallback Result(From, To);
        Bullet.World.rayTest(From, To, Result);
        return !Result.hasHit();
    }

    // Whether Bullet finds nothing in the way of a box of half size Extent
    // swept along the ray (not turned).
    bool BulletSweepClear(const FRay& Ray, const FVector& Extent) const
    {
        const btBoxShape Box(btVector3(Extent.X, Extent.Y, Extent.Z));
        const btTransform From(btQuaternion::getIdentity(), btVector3(Ray.Start.X, Ray.Start.Y, Ray.Start.Z));
        const btTransform To(btQuaternion::getIdentity(), btVector3(Ray.End.X, Ray.End.Y, Ray.End.Z));
        btCollisionWorld::ClosestConvexResultCallback Result(From.getOrigin(), To.getOrigin());
        Bullet.World.convexSweepTest(&Box, From, To, Result);
        return !Result.hasHit();
    }

    FBenchScratchFolder Scratch{"bench_ai_sight"};
    FMapSource Source;
    ULevel* Level = nullptr;
    UModel* Model = nullptr;
    mutable FBulletScene Bullet;
    std::vector<FRay> Rays;
};

// The scenes live until the process ends (the object system's shutdown at
// exit takes the levels).
FScene* Scene(int64_t Which)
{
    static FScene* Scenes[2] = {};
    FScene*& Slot = Scenes[Which == 0 ? 0 : 1];
    if (Slot)
        return Slot->Level ? Slot : nullptr;
    StartMapObjectSystemOnce();
    InstallPhysicsServices();
    if (!GPhysicsManager.GetSdk())
        GPhysicsManager.Init(FPhysicsManagerParams());
    if (Which == 0)
    {
        FMapSource Depot;
        std::string Error;
        if (!ReadDemoMapSource(Depot, Error, true))
            std::fprintf(stderr, "Depot_VS: %s\n", Error.c_str());
        Slot = new FScene(Depot, "Depot_VS");
    }
    else
    {
        FMapSource Clutter = ClutteredLevel();
        Slot = new FScene(Clutter, "Clutter");
    }
    if (!Slot->Level)
        return nullptr;
    int32_t Disagree = 0, Blocked = 0;
    for (const FRay& Ray : Slot->Rays)
    {
        const bool Ours = Slot->OursClear(Ray);
        Blocked += Ours ? 0 : 1;
        Disagree += Ours != Slot->BulletClear(Ray) ? 1 : 0;
    }
    std::fprintf(stderr, "scene %lld: %d rays, %d blocked, %d answered differently by Bullet\n",
                 static_cast<long long>(Which), RayCount, Blocked, Disagree);
    return Slot;
}

template <class F>
void RunRays(benchmark::State& State, F Check)
{
    FScene* S = Scene(State.range(0));
    if (!S)
    {
        State.SkipWithError("the scene did not load");
        return;
    }
    size_t Next = 0;
    int64_t Blocked = 0;
    for (auto _ : State)
    {
        const bool Clear = Check(*S, S->Rays[Next++ % S->Rays.size()]);
        Blocked += Clear ? 0 : 1;
        benchmark::DoNotOptimize(Clear);
    }
    int64_t Disagree = 0;
    for (const FRay& Ray : S->Rays)
        Disagree += S->OursClear(Ray) != S->BulletClear(Ray) ? 1 : 0;
    State.counters["blocked"] = double(Blocked) / double(State.iterations());
    State.counters["disagree"] = double(Disagree) / double(S->Rays.size());
    State.SetItemsProcessed(int64_t(State.iterations()));
}

void BM_SightLine_Ours(benchmark::State& State)
{
    RunRays(State, [](const FScene& S, const FRay& Ray) { return S.OursClear(Ray); });
}
BENCHMARK(BM_SightLine_Ours)->Arg(0)->Arg(1);

void BM_SightLine_Bullet(benchmark::State& State)
{
    RunRays(State, [](const FScene& S, const FRay& Ray) { return S.BulletClear(Ray); });
}
BENCHMARK(BM_SightLine_Bullet)->Arg(0)->Arg(1);
// A line check of the update: a ray, or a box of half size Extent swept
// along it.
struct FTrace
{
    FRay Ray;
    FVector Extent;
};

// The game's own world with every line check and light query counted and
// timed, and the update's rays kept so that Bullet can be given them.
class FCountingWorld final : public FAIPerceptionWorld
{
public:
    explicit FCountingWorld(FAIPerceptionWorld& Inner) : Inner(Inner) {}

    bool TraceFirstContact(ULevel* Level, const FVector& Start, const FVector& End, const FVector& Extent,
                           uint32_t Flags, AActor* Source, AActor* Ignore, FAITraceContact& Out) override
    {
        Boxes += Extent.IsNullVector() ? 0 : 1;
        return Timed(Start, End, Extent,
                     [&] { return Inner.TraceFirstContact(Level, Start, End, Extent, Flags, Source, Ignore, Out); });
    }
    int32_t TraceContacts(ULevel* Level, const FVector& Start, const FVector& End, const FVector& Extent,
                          uint32_t Flags, AActor* Source, FAITraceContact* Out, int32_t Max) override
    {
        Boxes += Extent.IsNullVector() ? 0 : 1;
        return Timed(Start, End, Extent,
                     [&] { return Inner.TraceContacts(Level, Start, End, Extent, Flags, Source, Out, Max); });
    }
    bool IsSightLineClear(ULevel* Level, const FVector& Start, const FVector& End, AActor* IgnoreA,
                          AActor* IgnoreB) override
    {
        return Timed(Start, End, FVector(),
                     [&] { return Inner.IsSightLineClear(Level, Start, End, IgnoreA, IgnoreB); });
    }
    FVector SightBonePoint(APawn& Pawn, int32_t Bone) override { return Inner.SightBonePoint(Pawn, Bone); }
    float LightAt(const FVector& Point, AActor* Viewer) override
    {
        const auto Began = std::chrono::steady_clock::now();
        const float Light = Inner.LightAt(Point, Viewer);
        LightNanos += (std::chrono::steady_clock::now() - Began).count();
        ++Lights;
        return Light;
    }

    void Reset() { Traces = Boxes = TraceNanos = Lights = LightNanos = 0; }

    FAIPerceptionWorld& Inner;
    std::vector<FTrace>* Rays = nullptr; // where the checks go while recording
    int64_t Traces = 0, Boxes = 0, TraceNanos = 0, Lights = 0, LightNanos = 0;

private:
    template <class F>
    auto Timed(const FVector& Start, const FVector& End, const FVector& Extent, F Trace) -> decltype(Trace())
    {
        if (Rays)
            Rays->push_back({{Start, End}, Extent});
        const auto Began = std::chrono::steady_clock::now();
        const auto Result = Trace();
        TraceNanos += (std::chrono::steady_clock::now() - Began).count();
        ++Traces;
        return Result;
    }
};

constexpr int32_t SpyCount = 6;
constexpr int32_t ListenedActorList = 4; // the level's list the senses walk
constexpr int32_t OtherMercCount = 3;
constexpr int32_t PlaceCount = 64;
constexpr float UpdateSeconds = 0.05f;

// One mercenary with its controller on the scene's level and navigation
// mesh, spies and other mercenaries the senses listen to, and the places
// it stands at in turn.
struct FPatrol
{
    explicit FPatrol(FScene& S) : Ground(S), Counting(GetAIPerceptionWorld())
    {
        InstallAIServices();
        Info = S.Level->GetLevelInfoActor();
        std::string Error;
        auto* Mesh = Cast<UNavMesh>(UObject::MakeObject(UNavMesh::StaticClass(), GetTransientPackage(), FName(), 0));
        if (!Mesh || !BuildMapNavMesh(S.Source, *Mesh, Error))
        {
            std::fprintf(stderr, "navigation mesh: %s\n", Error.c_str());
            return;
        }
        SetLevelNavMesh(S.Level, Mesh);
        const auto Listen = [&](AActor* Actor)
        {
            Actor->ActorFlags3 |= AIActorFlag_Listened | AIActorFlag_Perceivable;
            if (FindActorInList(S.Level->Actors[ListenedActorList], Actor) < 0)
                S.Level->Actors[ListenedActorList].Actors.AddItem(Actor);
        };
        // The others stand where the rays end: some in sight, many behind a
        // crate or a wall.
        for (int32_t I = 0; I < SpyCount + OtherMercCount; ++I)
        {
            const FVector At = S.Rays[size_t(I) * 7].End;
            UClass* Class = I < SpyCount ? APawn::StaticClass() : ANPCPawn::StaticClass();
            auto* Pawn = static_cast<APawn*>(S.Level->SpawnActorOfClass(Class, FName(), At, FRotator()));
            if (!Pawn)
                continue;
            Pawn->Health = 100;
            Pawn->bIsSpy = I < SpyCount ? 1 : 0;
            Listen(Pawn);
            Others.push_back(Pawn);
        }
        for (int32_t I = 0; I < PlaceCount; ++I)
            Places.push_back(S.Rays[size_t(I) * 5 + 1]);
        Own = static_cast<ANPCPawn*>(
            S.Level->SpawnActorOfClass(ANPCPawn::StaticClass(), FName(), Places[0].Start, FRotator()));
        AI = static_cast<AAIController*>(
            S.Level->SpawnActorOfClass(AAIController::StaticClass(), FName(), Places[0].Start, FRotator()));
        if (!Own || !AI)
            return;
        Own->Health = 100;
        AI->Pawn = Own;
        Own->Controller = AI;
        AI->NextController = Info->ControllerList;
        Info->ControllerList = AI;
        GEngineServices.AI->InitAIController(AI);
        GEngineServices.AI->InitControllerForLevel(AI, S.Level);
        if (!AI->KnowledgeBase)
            return;
        AI->KnowledgeBase->Mode = 3; // sight and hearing, as on patrol
        AI->SightRange = int32_t(SightRange);
        if (AI->ViewHalfYaw == 0)
            AI->ViewHalfYaw = 8192;
        if (AI->ViewHalfPitch == 0)
            AI->ViewHalfPitch = 5461;
        Ready = true;
        // One round over the places fills the knowledge and the caches as
        // a patrol would, and keeps each update's rays for Bullet.
        EmptyLevelCache();
        for (int32_t I = 0; I < PlaceCount; ++I)
        {
            Recorded.emplace_back();
            Counting.Rays = &Recorded.back();
            Update();
        }
        Counting.Rays = nullptr;
    }

    // One update at the next place.
    void Update()
    {
        const FRay& Place = Places[size_t(Next++ % PlaceCount)];
        Own->msPosition.Location = Place.Start - FVector(0, 0, EyeHeight - 40.0f);
        AI->EyeLocation = Place.Start;
        AI->EyeDirection = (Place.End - Place.Start).NormalOrZero();
        Info->TimeSeconds += UpdateSeconds;
        // The bone search takes a pawn's light from the level's cache when
        // it was measured less than half a second ago.
        for (const APawn* Other : Others)
        {
            float Light = 0.0f;
            LightCacheHits += LookupLevelCache(Other, Info->TimeSeconds, Light) ? 1 : 0;
            ++Sightings;
        }
        SetAIPerceptionWorld(&Counting);
        RequestThink(*AI);
        UpdateAIFromGameThread(*AI);
        AI->ThinkState.store(0); // the thinking half is not run here
        SetAIPerceptionWorld(nullptr);
    }

    FScene& Ground;
    FCountingWorld Counting;
    ALevelInfo* Info = nullptr;
    ANPCPawn* Own = nullptr;
    AAIController* AI = nullptr;
    std::vector<APawn*> Others;
    std::vector<FRay> Places;
    int64_t Sightings = 0, LightCacheHits = 0;
    std::vector<std::vector<FTrace>> Recorded; // each update's checks, in order
    int64_t Next = 0;
    bool Ready = false;
};

FPatrol* Patrol(int64_t Which)
{
    static FPatrol* Patrols[2] = {};
    FPatrol*& Slot = Patrols[Which == 0 ? 0 : 1];
    if (!Slot)
        if (FScene* S = Scene(Which))
            Slot = new FPatrol(*S);
    return Slot && Slot->Ready ? Slot : nullptr;
}

void ReportTraces(benchmark::State& State, double Traces, double Nanos)
{
    const double Updates = double(State.iterations());
    State.counters["traces"] = Traces / Updates;
    State.counters["us_per_trace"] = Traces > 0.0 ? Nanos * 1e-3 / Traces : 0.0;
    State.counters["trace_us"] = Nanos * 1e-3 / Updates;
}

void BM_Perception_Ours(benchmark::State& State)
{
    FPatrol* P = Patrol(State.range(0));
    if (!P)
    {
        State.SkipWithError("the mercenary could not be set up");
        return;
    }
    P->Counting.Reset();
    P->Sightings = P->LightCacheHits = 0;
    for (auto _ : State)
        P->Update();
    ReportTraces(State, double(P->Counting.Traces), double(P->Counting.TraceNanos));
    State.counters["box_share"] = P->Counting.Traces > 0 ? double(P->Counting.Boxes) / double(P->Counting.Traces) : 0.0;
    State.counters["lights"] = double(P->Counting.Lights) / double(State.iterations());
    State.counters["us_per_light"] =
        P->Counting.Lights > 0 ? double(P->Counting.LightNanos) * 1e-3 / double(P->Counting.Lights) : 0.0;
    State.counters["light_cache_hits"] = P->Sightings > 0 ? double(P->LightCacheHits) / double(P->Sightings) : 0.0;
}
BENCHMARK(BM_Perception_Ours)->Arg(0)->Arg(1);

void BM_Perception_Bullet(benchmark::State& State)
{
    FPatrol* P = Patrol(State.range(0));
    if (!P)
    {
        State.SkipWithError("the mercenary could not be set up");
        return;
    }
    size_t Next = 0;
    int64_t Traces = 0, Nanos = 0;
    for (auto _ : State)
    {
        const std::vector<FTrace>& Rays = P->Recorded[Next++ % P->Recorded.size()];
        const auto Began = std::chrono::steady_clock::now();
        for (const FTrace& Check : Rays)
            benchmark::DoNotOptimize(Check.Extent.IsNullVector() ? P->Ground.BulletClear(Check.Ray)
                                                                 : P->Ground.BulletSweepClear(Check.Ray, Check.Extent));
        Nanos += (std::chrono::steady_clock::now() - Began).count();
        Traces += int64_t(Rays.size());
    }
    ReportTraces(State, double(Traces), double(Nanos));
}
BENCHMARK(BM_Perception_Bullet)->Arg(0)->Arg(1);
} // namespace

int main(int argc, char** argv)
{
    return RunMapObjectBenchmarks(argc, argv);
}
