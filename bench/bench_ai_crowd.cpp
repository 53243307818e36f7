// The mercenaries' locomotion against Detour's crowd on the demo map's
// navigation mesh (the one the map compiler builds from
// data-src/maps/Depot_VS.txt), with 16 and 32 agents walking between the
// same start and goal places.
//
//   Crowd/Ours:   every agent's locomotion tick (TickAILocomotion: the path
//                 followed, speed, detour points, turning) with the moves a
//                 walking pawn makes: a step along the input that would put
//                 its cylinder into another pawn's stops short and is a bump,
//                 which the walk-around answers as the pawn's bump event does
//                 (WalkAround: a way round as detour points).
//   Crowd/Detour: dtCrowd::update over the same agents (corridors, steering,
//                 obstacle avoidance, separation and integration), each agent
//                 asked to the same goal.
//
// An agent that reaches its goal is given the next goal of the list, so the
// agents keep walking; one whose order ends short of its goal (another pawn
// stands on it) gets a new order to the same goal, as the thinking side
// would publish. Figures are agent-steps a second (one step is 1/20 s of
// game time); the counters "goals" (goals reached per agent over the run)
// and "replanned" (orders that ended short, per agent) tell how well the
// agents get through each other. A single agent is the baseline without
// any crowd.

#include "BenchDemoMap.h"
#include "BenchMapObjects.h"

#include "ai/AIServices.h"
#include "ai/controller/AIAvoidance.h"
#include "ai/controller/AIController.h"
#include "ai/controller/AILocomotion.h"
#include "ai/controller/AIOrder.h"
#include "ai/controller/NPCPawn.h"
#include "ai/knowledge/KnowledgeBase.h"
#include "ai/nav/NavCostMap.h"
#include "ai/nav/NavMesh.h"
#include "ai/nav/NavMeshQueries.h"
#include "ai/nav/NavPathSmoothing.h"
#include "ai/nav/NavTriangleSearch.h"
#include "controller/core/ControllerMath.h"
#include "engine/EngineServices.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/level/Level.h"
#include "object/objects/Class.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "tools/mapbuild/MapNavMesh.h"
#include "tools/mapbuild/MapWrite.h"

#include <benchmark/benchmark.h>

#if MG_BENCH_DETOUR
#include <DetourCrowd.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <DetourNavMeshQuery.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

namespace
{
constexpr float StepSeconds = 0.05f;
constexpr float AgentRadius = 30.0f;
constexpr float AgentHalfHeight = 46.0f;
constexpr float WalkSpeed = 200.0f;
constexpr int32_t MaxAgents = 32;

// The demo map's mesh and the agents' places on it.
struct FGround
{
    UNavMesh* Mesh = nullptr;
    std::vector<FVector> Starts; // MaxAgents places, apart from each other
    std::vector<FVector> Goals;  // walked in turn by every agent
};

const FGround* Ground()
{
    static FGround* Made = nullptr;
    if (Made)
        return Made->Mesh ? Made : nullptr;
    Made = new FGround;
    StartMapObjectSystemOnce();
    FMapSource Depot;
    std::string Error;
    if (!ReadDemoMapSource(Depot, Error, false))
    {
        std::fprintf(stderr, "Depot_VS: %s\n", Error.c_str());
        return nullptr;
    }
    auto* Mesh = Cast<UNavMesh>(UObject::MakeObject(UNavMesh::StaticClass(), GetTransientPackage(), FName(), 0));
    if (!Mesh || !BuildMapNavMesh(Depot, *Mesh, Error))
    {
        std::fprintf(stderr, "navigation mesh: %s\n", Error.c_str());
        return nullptr;
    }
    // Places at triangle centres all over the mesh: the starts at least
    // three radii apart, the goals anywhere.
    std::mt19937 Random(5);
    std::uniform_int_distribution<int32_t> Any(0, Mesh->NumTriangles() - 1);
    for (int32_t Tries = 0; Made->Starts.size() < size_t(MaxAgents) && Tries < 100000; ++Tries)
    {
        const FVector At = Mesh->Triangles[Any(Random)].Center;
        bool Apart = true;
        for (const FVector& Other : Made->Starts)
            Apart = Apart && ControllerMath::SizeXY(Other - At) > 3.0f * AgentRadius;
        if (Apart)
            Made->Starts.push_back(At);
    }
    for (int32_t I = 0; I < 64; ++I)
        Made->Goals.push_back(Mesh->Triangles[Any(Random)].Center);
    if (Made->Starts.size() < size_t(MaxAgents))
    {
        std::fprintf(stderr, "the mesh has room for only %d agents\n", int(Made->Starts.size()));
        return nullptr;
    }
    std::fprintf(stderr, "demo map navigation mesh: %d triangles\n", Mesh->NumTriangles());
    Made->Mesh = Mesh;
    return Made;
}

// Our side: a level with the mercenaries' bodies and controllers on the
// demo map's mesh.
struct FOurCrowd
{
    explicit FOurCrowd(const FGround& G, int32_t Count) : Mesh(*G.Mesh), Goals(G.Goals)
    {
        UObject* Map = UObject::MakeObject(UPackage::StaticClass(), nullptr, FName(u"CrowdMap", FNAME_Add), 0);
        AddToGlobalObjectList(Map);
        Level = static_cast<ULevel*>(UObject::MakeObject(ULevel::StaticClass(), Map, FName(), 0));
        AddToGlobalObjectList(Level);
        Info = static_cast<ALevelInfo*>(
            Level->SpawnActorOfClass(ALevelInfo::StaticClass(), FName(), FVector(), FRotator()));
        InstallAIServices();
        SetLevelNavMesh(Level, G.Mesh);
        BuildCostMap(Mesh, Costs, 0, false);
        for (int32_t I = 0; I < Count; ++I)
        {
            const FVector At = G.Starts[size_t(I)] + FVector(0, 0, AgentHalfHeight);
            auto* Pawn = static_cast<ANPCPawn*>(
                Level->SpawnActorOfClass(ANPCPawn::StaticClass(), FName(), At, FRotator()));
            auto* AI = static_cast<AAIController*>(
                Level->SpawnActorOfClass(AAIController::StaticClass(), FName(), At, FRotator()));
            if (!Pawn || !AI)
                continue;
            Pawn->Health = 100;
            Pawn->GroundSpeed = 400.0f;
            Pawn->SetCollisionRadius(AgentRadius);
            Pawn->SetCollisionHeight(AgentHalfHeight);
            AI->Pawn = Pawn;
            Pawn->Controller = AI;
            AI->NextController = Info->ControllerList;
            Info->ControllerList = AI;
            GEngineServices.AI->InitAIController(AI);
            GEngineServices.AI->InitControllerForLevel(AI, Level);
            AI->NativeStateName = FName(u"MercWalking");
            AI->AIFlags |= AIFlag_LocomotionStarted;
            AI->AIFlags &= ~AIFlag_Halted;
            AI->NavTriangle = FindTriangle(Mesh, G.Starts[size_t(I)], -1);
            Agents.push_back({AI, I, FVector()});
            Walk(Agents.back());
        }
    }

    struct FAgent
    {
        AAIController* AI;
        int32_t NextGoal;
        FVector Goal;
    };

    // The order along the smoothed corridor to the agent's next goal (or
    // again to the same one), as the thinking side publishes it.
    void Walk(FAgent& Agent, bool NextGoal = true)
    {
        AAIController& AI = *Agent.AI;
        if (NextGoal)
            Agent.Goal = Goals[size_t(Agent.NextGoal++) % Goals.size()];
        const FVector Goal = Agent.Goal;
        const FVector From = AI.Pawn->msPosition.Location - FVector(0, 0, AgentHalfHeight);
        const int32_t Start = FindTriangle(Mesh, From, AI.NavTriangle);
        const int32_t End = FindTriangle(Mesh, Goal, -1);
        TArray<int32_t> Corridor;
        TArray<FVector> Points;
        if (Start >= 0 && End >= 0 && FindTrianglePath(Mesh, Costs, 0, Start, End, &Corridor, nullptr, -1, 0.0f) >= 0.0f)
            SmoothNavPath(Corridor, From, Points, Mesh, Goal);
        FAIOrder& O = *AI.Orders;
        O.PathPoints.assign(Points.begin(), Points.end());
        for (FVector& P : O.PathPoints)
            P.Z += AgentHalfHeight;
        O.Goal = O.PathPoints.empty() ? AI.Pawn->msPosition.Location : O.PathPoints.back();
        O.Speed = WalkSpeed;
        O.Reached = 0;
    }

    // One step of every agent: the locomotion tick, then the move its input
    // asks for, stopped (a bump) where it would enter another pawn.
    void Step()
    {
        Info->TimeSeconds += StepSeconds;
        for (FAgent& Agent : Agents)
        {
            AAIController& AI = *Agent.AI;
            TickAILocomotion(AI, StepSeconds, true, true);
            APawn& Pawn = *AI.Pawn;
            const FVector Here = Pawn.msPosition.Location;
            const FVector Step = AI.MoveDirection * (AI.CurrentSpeed * StepSeconds);
            // As the walking physics does: a step that would enter another
            // pawn's cylinder is a bump, and the rest of it slides along that
            // cylinder when that enters nobody.
            AActor* Bumped = BlockerOf(AI, Here + Step, Here);
            FVector Moved = Step;
            if (Bumped)
            {
                FVector Away = Here - Bumped->msPosition.Location;
                Away.Z = 0.0f;
                const float Length = Away.Length();
                if (Length > 0.0f)
                    Away = Away * (1.0f / Length);
                const float Into = Step | Away;
                Moved = Into < 0.0f ? Step - Away * Into : Step;
                if (BlockerOf(AI, Here + Moved, Here))
                    Moved = FVector();
                WalkAround(AI, Bumped);
            }
            Pawn.msPosition.Location = Here + Moved;
            AI.EyeLocation = Pawn.msPosition.Location;
            AI.msPosition.Rotation = AI.ViewRotation; // the controller turns as asked
            // A goal counts when the body stands at it; an order that ended
            // short of it (another pawn stood on the goal, or no path) is
            // replaced as the thinking side would publish a new one.
            const bool AtGoal = ControllerMath::SizeXY(Pawn.msPosition.Location - Agent.Goal) < 2.0f * AgentRadius;
            if (AI.Orders->Reached || (AI.Orders->PathPoints.empty() && AI.DetourPoints.empty()))
            {
                ++(AtGoal ? Reached : GivenUp);
                Walk(Agent, AtGoal);
            }
        }
    }

    // The pawn whose cylinder a body moving from Here to Next would enter.
    AActor* BlockerOf(const AAIController& AI, const FVector& Next, const FVector& Here) const
    {
        for (const FAgent& Other : Agents)
        {
            const FVector& There = Other.AI->Pawn->msPosition.Location;
            if (Other.AI != &AI && ControllerMath::SizeXY(There - Next) < 2.0f * AgentRadius &&
                ControllerMath::SizeXY(There - Next) < ControllerMath::SizeXY(There - Here))
                return Other.AI->Pawn;
        }
        return nullptr;
    }

    UNavMesh& Mesh;
    const std::vector<FVector>& Goals;
    FNavCostMap Costs;
    ULevel* Level = nullptr;
    ALevelInfo* Info = nullptr;
    std::vector<FAgent> Agents;
    int64_t Reached = 0;
    int64_t GivenUp = 0;
};

void BM_Crowd_Ours(benchmark::State& State)
{
    const FGround* G = Ground();
    if (!G)
    {
        State.SkipWithError("the demo map's mesh could not be built");
        return;
    }
    FOurCrowd Crowd(*G, int32_t(State.range(0)));
    for (auto _ : State)
        Crowd.Step();
    UninstallAIServices();
    State.counters["goals"] = double(Crowd.Reached) / double(Crowd.Agents.size());
    State.counters["replanned"] = double(Crowd.GivenUp) / double(Crowd.Agents.size());
    State.SetItemsProcessed(int64_t(State.iterations()) * int64_t(Crowd.Agents.size()));
}
BENCHMARK(BM_Crowd_Ours)->Arg(1)->Arg(16)->Arg(32);

#if MG_BENCH_DETOUR
// The same mesh as one Detour tile: a polygon per triangle (Detour's y is our z).
struct FDetourCrowd
{
    explicit FDetourCrowd(const FGround& G, int32_t Count) : Goals(G.Goals)
    {
        const UNavMesh& Nav = *G.Mesh;
        FVector Min = Nav.Vertices[0], Max = Nav.Vertices[0];
        for (const FVector& V : Nav.Vertices)
        {
            Min = FVector(std::min(Min.X, V.X), std::min(Min.Y, V.Y), std::min(Min.Z, V.Z));
            Max = FVector(std::max(Max.X, V.X), std::max(Max.Y, V.Y), std::max(Max.Z, V.Z));
        }
        std::vector<unsigned short> Verts, Polys, Flags;
        std::vector<unsigned char> Areas;
        for (const FVector& V : Nav.Vertices)
        {
            Verts.push_back((unsigned short)std::lround(V.X - Min.X));
            Verts.push_back((unsigned short)std::lround(V.Z - Min.Z));
            Verts.push_back((unsigned short)std::lround(V.Y - Min.Y));
        }
        for (const FNavTriangle& T : Nav.Triangles)
        {
            for (int32_t C = 0; C < 3; ++C)
                Polys.push_back((unsigned short)T.Vertex[C]);
            for (int32_t C = 0; C < 3; ++C)
                Polys.push_back(T.Neighbour[C] == NavNone ? 0xffff : (unsigned short)T.Neighbour[C]);
            Flags.push_back(1);
            Areas.push_back(0);
        }
        dtNavMeshCreateParams Params{};
        Params.verts = Verts.data();
        Params.vertCount = int(Nav.Vertices.Num());
        Params.polys = Polys.data();
        Params.polyFlags = Flags.data();
        Params.polyAreas = Areas.data();
        Params.polyCount = Nav.NumTriangles();
        Params.nvp = 3;
        Params.bmin[0] = Min.X;
        Params.bmin[1] = Min.Z;
        Params.bmin[2] = Min.Y;
        Params.bmax[0] = Max.X;
        Params.bmax[1] = Max.Z + 1.0f;
        Params.bmax[2] = Max.Y;
        Params.walkableHeight = 2.0f * AgentHalfHeight;
        Params.walkableRadius = AgentRadius;
        Params.walkableClimb = 20.0f;
        Params.cs = 1.0f;
        Params.ch = 1.0f;
        Params.buildBvTree = true;
        unsigned char* Data = nullptr;
        int DataSize = 0;
        Mesh = dtAllocNavMesh();
        Query = dtAllocNavMeshQuery();
        Crowd = dtAllocCrowd();
        if (!dtCreateNavMeshData(&Params, &Data, &DataSize) ||
            dtStatusFailed(Mesh->init(Data, DataSize, DT_TILE_FREE_DATA)) ||
            dtStatusFailed(Query->init(Mesh, 2048)) || !Crowd->init(MaxAgents, AgentRadius, Mesh))
        {
            std::fprintf(stderr, "the Detour mesh or crowd could not be made\n");
            return;
        }
        for (int32_t I = 0; I < Count; ++I)
        {
            dtCrowdAgentParams Agent{};
            Agent.radius = AgentRadius;
            Agent.height = 2.0f * AgentHalfHeight;
            Agent.maxAcceleration = 800.0f;
            Agent.maxSpeed = WalkSpeed;
            Agent.collisionQueryRange = AgentRadius * 12.0f;
            Agent.pathOptimizationRange = AgentRadius * 30.0f;
            Agent.separationWeight = 2.0f;
            Agent.updateFlags = DT_CROWD_ANTICIPATE_TURNS | DT_CROWD_OPTIMIZE_VIS | DT_CROWD_OPTIMIZE_TOPO |
                                DT_CROWD_OBSTACLE_AVOIDANCE | DT_CROWD_SEPARATION;
            Agent.obstacleAvoidanceType = 3;
            float At[3];
            ToDetour(G.Starts[size_t(I)], At);
            const int Index = Crowd->addAgent(At, &Agent);
            if (Index < 0)
                continue;
            Agents.push_back({Index, I});
            Walk(Agents.back());
        }
        Ready = true;
    }
    ~FDetourCrowd()
    {
        dtFreeCrowd(Crowd);
        dtFreeNavMeshQuery(Query);
        dtFreeNavMesh(Mesh);
    }

    struct FAgent
    {
        int Index;
        int32_t NextGoal;
        float Goal[3] = {};
    };

    // The tile's vertices are stored from its corner; places are not.
    static void ToDetour(const FVector& V, float* Out)
    {
        Out[0] = V.X;
        Out[1] = V.Z;
        Out[2] = V.Y;
    }

    void Walk(FAgent& Agent)
    {
        ToDetour(Goals[size_t(Agent.NextGoal++) % Goals.size()], Agent.Goal);
        const float Extent[3] = {AgentRadius, 50.0f, AgentRadius};
        dtPolyRef Ref = 0;
        float Nearest[3];
        Query->findNearestPoly(Agent.Goal, Extent, Crowd->getFilter(0), &Ref, Nearest);
        if (Ref)
            Crowd->requestMoveTarget(Agent.Index, Ref, Nearest);
    }

    void Step()
    {
        Crowd->update(StepSeconds, nullptr);
        for (FAgent& Agent : Agents)
        {
            const float* At = Crowd->getAgent(Agent.Index)->npos;
            const float DX = At[0] - Agent.Goal[0], DZ = At[2] - Agent.Goal[2];
            if (DX * DX + DZ * DZ < 30.0f * 30.0f)
            {
                ++Reached;
                Walk(Agent);
            }
        }
    }

    const std::vector<FVector>& Goals;
    dtNavMesh* Mesh = nullptr;
    dtNavMeshQuery* Query = nullptr;
    dtCrowd* Crowd = nullptr;
    std::vector<FAgent> Agents;
    int64_t Reached = 0;
    bool Ready = false;
};

void BM_Crowd_Detour(benchmark::State& State)
{
    const FGround* G = Ground();
    if (!G)
    {
        State.SkipWithError("the demo map's mesh could not be built");
        return;
    }
    FDetourCrowd Crowd(*G, int32_t(State.range(0)));
    if (!Crowd.Ready)
    {
        State.SkipWithError("the Detour crowd could not be made");
        return;
    }
    for (auto _ : State)
        Crowd.Step();
    State.counters["goals"] = double(Crowd.Reached) / double(Crowd.Agents.size());
    State.SetItemsProcessed(int64_t(State.iterations()) * int64_t(Crowd.Agents.size()));
}
BENCHMARK(BM_Crowd_Detour)->Arg(1)->Arg(16)->Arg(32);
#endif
} // namespace

int main(int argc, char** argv)
{
    return RunMapObjectBenchmarks(argc, argv);
}
