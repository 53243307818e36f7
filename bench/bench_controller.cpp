// The controllers' per-tick cost.
//
// PlayerTick: a local player controller's tick (the input mapper, the
// walking state's player tick and its PawnMove) for a spy walking on a flat
// floor with varied keys, against PawnPhysicsStep: the pawn's physics step
// that the tick drives (its walking sub-steps, floor probe and sweeps).
// Goal: the controller's tick under a quarter of the physics step.
//
// AcceptMove: the server's acceptance of one reported move of a remote
// player (the report's checks, the replay through the pawn's physics and the
// error check) for a spy walking a varied path in 30 ms reports, against
// ReplayStep: one pawn physics step of the same 30 ms at the same speed.
// Argument 1 puts the client off by more than the error limit in one report
// of 17 (a correction and the catch-up replays follow).
// Goal: within 1.5x. The counter Share16 is the part of a 16.6 ms frame that
// sixteen clients reporting every 30 ms take (percent).
//
// MoveBytes, ActionBytes: the bytes a client puts on the wire for its move
// reports (unreliable, one every 30 ms) and its action reports (reliable),
// as remote calls of the player controller on a game connection, against
// ENet carrying the same records (every parameter at its fixed width, an
// object as a 4-byte handle) on an unreliable (1) and a reliable (2)
// channel. Counters: bytes per report and per second at one report every
// 30 ms. The game's connection is an acknowledged one here (no
// acknowledgements of its own come back); ENet's own acknowledgements are
// the server's and are not counted either. Reported.
//
// Dispatch: finding a state event's body by state name and event (the
// native state table) over 40 state names in varied order, against an
// absl::flat_hash_map lookup of the same keys (goal: not slower) and a
// direct call of the body (the floor).
//
// TransitionByTable, TransitionBySwitch: the next state of a traversal
// transition when one of its sequences ends (the row of the state, the
// sequence's group, the group's next state) over the 46 transitions of the
// ledge, ladder, fence, pipe and zip-line states in varied order, against a
// flat chain of name tests returning the same states. Goal: the table within
// 2x of the flat chain.

#include "../tests/pawn/AnalyticCollisionHash.h"
#include "BenchCountingPort.h"
#include "BenchUdpPeers.h"
#include "EngineObjectSystem.h"

#include "controller/ControllerWork.h"
#include "controller/net/ClientMoves.h"
#include "controller/net/RemoteFunctions.h"
#include "engine/EngineGlobals.h"
#include "net/NetConnection.h"
#include "net/PackageMapLevel.h"
#include "net/RemoteCalls.h"
#include "object/objects/Field.h"
#include "object/objects/Property.h"
#include "controller/core/StateMachine.h"
#include "controller/player/InputBytes.h"
#include "controller/player/PlayerTicks.h"
#include "controller/traversal/TraversalGraph.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/PawnHooks.h"
#include "engine/actor/InfoActors.h"
#include "engine/geometry/GeometryElement.h"
#include "engine/geometry/GeometrySet.h"
#include "pawn/core/PawnClasses.h"
#include "pawn/core/PawnHooks.h"
#include "pawn/core/PawnPostures.h"

#include <absl/container/flat_hash_map.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
class ABenchPlayer : public APlayerController
{
    MG_DECLARE_CLASS(ABenchPlayer, APlayerController, u"BenchPlayer")

public:
    ABenchPlayer() = default;
    int32_t IsLocalController() override { return 1; }
};
MG_IMPLEMENT_CLASS(ABenchPlayer)

// The server's copy of a remote player's controller.
class ABenchRemotePlayer : public APlayerController
{
    MG_DECLARE_CLASS(ABenchRemotePlayer, APlayerController, u"BenchRemotePlayer")

public:
    ABenchRemotePlayer() = default;
    int32_t IsLocalController() override { return 0; }
};
MG_IMPLEMENT_CLASS(ABenchRemotePlayer)

struct FWorld
{
    UPackage* Package = nullptr;
    ULevel* Level = nullptr;
    ALevelInfo* Info = nullptr;
    APawn* Pawn = nullptr;
    APlayerController* Player = nullptr;
};

FWorld StartWorld(bool bRemote = false)
{
    StartEngineObjectsForRun(
        []
        {
            RegisterNativeClass<ABenchPlayer>(FName(u"Engine"), 0, UObject::StaticClass());
            RegisterNativeClass<ABenchRemotePlayer>(FName(u"Engine"), 0, UObject::StaticClass());
            RegisterNativeClass<APawnSpy>(FName(u"Engine"), 0, UObject::StaticClass());
        });
    InstallPawnHooks();
    InstallControllerWork();
    FWorld World;
    const FBenchLevel Made = MakeBenchLevel(u"BenchControllerLevel");
    World.Package = Made.Package;
    World.Level = Made.Level;
    World.Info = Made.Info;
    World.Info->ActorFlags2 |= AF2_WorldGeometry;
    auto* Hash = new FAnalyticCollisionHash;
    Hash->WorldActor = World.Info;
    World.Level->CollisionHash = Hash;
    Hash->AddBox(FVector(-100000, -100000, -100), FVector(100000, 100000, 0), 3);
    FPostureCylinder Stand;
    Stand.CollisionHeight = 44.0f;
    Stand.CollisionRadius = 16.0f;
    FPostureCylinder Crouch = Stand;
    Crouch.CollisionHeight = 30.0f;
    World.Info->PostureCylinders[int32_t(EPostureCylinder::SpyStand)] = Stand;
    World.Info->PostureCylinders[int32_t(EPostureCylinder::SpyCrouch)] = Crouch;

    const FVector Location(0, 0, 44.15f);
    World.Pawn = static_cast<APawn*>(
        World.Level->SpawnActorOfClass(APawnSpy::StaticClass(), FName(), Location, FRotator()));
    World.Player = static_cast<APlayerController*>(World.Level->SpawnActorOfClass(
        bRemote ? ABenchRemotePlayer::StaticClass() : ABenchPlayer::StaticClass(), FName(), FVector(), FRotator()));
    APawn* Pawn = World.Pawn;
    Pawn->Controller = World.Player;
    World.Player->Pawn = Pawn;
    World.Player->IsSpy = 1;
    Pawn->msNetwork.Role = ROLE_Authority;
    World.Player->msNetwork.Role = ROLE_Authority;
    World.Player->msNetwork.RemoteRole = bRemote ? ROLE_AutonomousProxy : ROLE_None;
    Pawn->Health = 100;
    Pawn->GroundSpeed = Pawn->RunSpeed = 400.0f;
    Pawn->msCollision.CollisionFlags |= CF_CollideActors | CF_BlockActors | CF_BlockPlayers | CF_CollideWorld;
    Pawn->ActorFlags2 |= AF2_Movable;
    SetPosture(Pawn, Postures::Standing);
    Pawn->msPhysics.Physics = PawnPhysics::Walking;
    Hash->AddActor(Pawn);
    World.Player->EnterStateAtLabel(FName(u"SpyWalking"), FName(), 0);
    return World;
}

void StopWorld()
{
    RemoveControllerWork();
    RemovePawnHooks();
    ShutdownObjectSystem();
    ResetNativeTables();
}

// Varied input: a cycle of key sets held a few ticks each.
const std::vector<std::vector<EPlayerInputByte>> KeyCycle = {
    {PIB_KeyForward}, {PIB_KeyForward, PIB_KeyRight}, {PIB_KeyRight}, {PIB_KeyBack, PIB_KeyRight},
    {PIB_KeyBack},    {PIB_KeyLeft},                  {},             {PIB_KeyForward, PIB_KeyLeft},
};

void Hold(APlayerController* P, int64_t Tick)
{
    std::fill(std::begin(P->InputBytes), std::end(P->InputBytes), uint8_t(0));
    for (EPlayerInputByte Byte : KeyCycle[size_t(Tick / 7) % KeyCycle.size()])
        P->InputBytes[Byte] = 1;
}

void PlayerTick(benchmark::State& State)
{
    FWorld World = StartWorld();
    int64_t Tick = 0;
    for (auto _ : State)
    {
        Hold(World.Player, Tick++);
        World.Info->TimeSeconds += 0.016f;
        TickPlayerController(World.Player, 0.016f);
        benchmark::DoNotOptimize(World.Pawn->DesiredVelocity);
    }
    StopWorld();
}
BENCHMARK(PlayerTick);

// Times the physics step alone: the input and the controller's tick that
// drive it run untimed before each step.
void TimePhysicsSteps(benchmark::State& State, FWorld& World, void (*HoldInput)(APlayerController*, int64_t))
{
    int64_t Tick = 0;
    for (auto _ : State)
    {
        State.PauseTiming();
        HoldInput(World.Player, Tick++);
        World.Info->TimeSeconds += 0.016f;
        TickPlayerController(World.Player, 0.016f);
        State.ResumeTiming();
        GPawnHooks->StepPhysics(World.Pawn, 0.016f);
        benchmark::DoNotOptimize(World.Pawn->msPosition.Location);
    }
}

void PawnPhysicsStep(benchmark::State& State)
{
    // The same varied walk the controller asks for, then the physics step it drives.
    FWorld World = StartWorld();
    TimePhysicsSteps(State, World, &Hold);
    StopWorld();
}
BENCHMARK(PawnPhysicsStep);

// --- A spy on a vertical pipe ---------------------------------------------------------

// The spy holding a pipe 100000 high beside it, climbing up and down by the
// held keys and turning round it: the controller's hold state and the pipe's
// physics together, against the physics step alone.
void StartOnPipe(FWorld& World)
{
    FGeometrySet& Set = World.Level->GeometrySet;
    Set.Elements.AddItem(CreateGeometryElement(GEK_Pipe, {25, 0, 0}, {25, 0, 100000}, {15, 0, 0}));
    Set.RebuildPartition();
    World.Info->PipeVHangDistance = 25.0f;
    World.Pawn->msPosition.Location.Z = 50000.0f;
    World.Pawn->iCurrentGE = Set.Elements.Num() - 1;
    World.Pawn->TargetElementId = -1;
    World.Pawn->msPhysics.Physics = PawnPhysics::OnPipeV;
    World.Player->EnterStateAtLabel(FName(u"SpyOnPipeV"), FName(), 0);
}

void HoldOnPipe(APlayerController* P, int64_t Tick)
{
    static const std::vector<EPlayerInputByte> Keys = {PIB_KeyForward, PIB_KeyLeft, PIB_KeyBack, PIB_KeyRight};
    std::fill(std::begin(P->InputBytes), std::end(P->InputBytes), uint8_t(0));
    P->InputBytes[Keys[size_t(Tick / 7) % Keys.size()]] = 1;
}

void PipeVControllerAndPhysics(benchmark::State& State)
{
    FWorld World = StartWorld();
    StartOnPipe(World);
    int64_t Tick = 0;
    for (auto _ : State)
    {
        HoldOnPipe(World.Player, Tick++);
        World.Info->TimeSeconds += 0.016f;
        TickPlayerController(World.Player, 0.016f);
        GPawnHooks->StepPhysics(World.Pawn, 0.016f);
        benchmark::DoNotOptimize(World.Pawn->msPosition.Location);
    }
    StopWorld();
}
BENCHMARK(PipeVControllerAndPhysics);

void PipeVPhysicsStep(benchmark::State& State)
{
    FWorld World = StartWorld();
    StartOnPipe(World);
    TimePhysicsSteps(State, World, &HoldOnPipe);
    StopWorld();
}
BENCHMARK(PipeVPhysicsStep);

// --- Move acceptance ---------------------------------------------------------------

constexpr float ReportInterval = 0.03f;

// The walk the client reports: a direction that changes every few reports.
FVector ReportedVelocity(int64_t Report)
{
    static const FVector Directions[] = {FVector(1, 0, 0),  FVector(0.7f, 0.7f, 0), FVector(0, 1, 0),
                                         FVector(-0.7f, 0.7f, 0), FVector(-1, 0, 0), FVector(0, -1, 0)};
    return Directions[size_t(Report / 5) % 6] * 400.0f;
}

void AcceptMove(benchmark::State& State)
{
    FWorld World = StartWorld(true);
    ControllerNet::ResetMoveStates();
    int64_t Report = 0;
    FVector ClientPlace = World.Pawn->msPosition.Location;
    for (auto _ : State)
    {
        State.PauseTiming();
        World.Info->TimeSeconds += ReportInterval;
        ControllerNet::FClientMoveReport R;
        R.Velocity = ReportedVelocity(Report);
        ClientPlace = ClientPlace + R.Velocity * ReportInterval;
        // With argument 1, now and then the client is off by more than the error limit.
        R.Location = ClientPlace + (State.range(0) && Report % 17 == 0 ? FVector(30.0f, 0.0f, 0.0f) : FVector());
        R.TimeStamp = float(++Report) * ReportInterval;
        R.DeltaTime = ReportInterval;
        R.Physics = PawnPhysics::Walking;
        R.PreviousPhysics = PawnPhysics::Walking;
        State.ResumeTiming();
        ControllerNet::AcceptClientMove(World.Player, R);
        benchmark::DoNotOptimize(World.Pawn->msPosition.Location);
    }
    State.counters["Refused"] = double(ControllerNet::MoveStateOf(World.Player).Refused);
    State.counters["Accepted"] = double(ControllerNet::MoveStateOf(World.Player).Accepted);
    // Sixteen clients each reporting every 30 ms: reports per 16.6 ms frame
    // times the cost of one, as a share of the frame.
    State.counters["Share16"] = benchmark::Counter(1.0 / (16.0 * (16.6 / 30.0) / 16.6e-3 * 100.0),
                                                   benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
    StopWorld();
}
BENCHMARK(AcceptMove)->Arg(0)->Arg(1);

void ReplayStep(benchmark::State& State)
{
    FWorld World = StartWorld(true);
    int64_t Step = 0;
    for (auto _ : State)
    {
        State.PauseTiming();
        World.Info->TimeSeconds += ReportInterval;
        World.Pawn->msPhysics.Velocity = ReportedVelocity(Step++);
        World.Pawn->msPhysics.Acceleration = World.Pawn->msPhysics.Velocity;
        State.ResumeTiming();
        GPawnHooks->StepPhysics(World.Pawn, ReportInterval);
        benchmark::DoNotOptimize(World.Pawn->msPosition.Location);
    }
    StopWorld();
}
BENCHMARK(ReplayStep);

// ---------------------------------------------------------------------------
// Report bytes.

// A dedicated server's connection to one client that plays the remote
// player: the calls go through the game's connection into a counting port.
struct FNetWire
{
    FCountedServer Server;
    UNetConnection* Connection = nullptr;
};

FNetWire StartWire(FWorld& World)
{
    RegisterNetClasses();
    ProcessPendingRegistrations();
    InstallNetDriverServices();
    World.Info->NetMode = NetMode_DedicatedServer;
    FNetWire Wire;
    Wire.Server = ListenCounted(World.Level, World.Package);
    Wire.Connection = JoinCounted(Wire.Server, 20000, 1, World.Player);
    // The bench's own player class finds the functions on itself (a lookup
    // of script functions, off while no script runs).
    ControllerNet::DeclareRemoteFunctions(World.Player->GetClass());
    ScriptsEnabled = 1;
    return Wire;
}

void StopWire()
{
    GNetDriver = nullptr;
    ScriptsEnabled = 0;
    StopWorld();
    UninstallNetDriverServices();
}

// The record's size at fixed widths: objects as 4-byte handles, flags as a byte.
size_t RecordBytes(UFunction* Function)
{
    size_t Bytes = 0;
    for (UField* Child = Function ? Function->FirstChild : nullptr; Child; Child = Child->NextField)
        if (IsPropertyField(Child))
        {
            auto* Property = static_cast<UProperty*>(Child);
            Bytes += Cast<UObjectProperty>(Property) ? 4 : Cast<UBoolProperty>(Property) ? 1 : size_t(Property->ElementBytes);
        }
    return Bytes;
}

// One report of the kind, varied a little each time.
void FillReport(ControllerNet::FParamBlock& Block, int64_t Report, bool bMove)
{
    const FVector Place(float(Report % 900), float(Report % 300) * 0.5f, 44.15f);
    if (bMove)
    {
        Block.SetVector(u"ClientLocation", Place);
        Block.SetVector(u"ClientVelocity", ReportedVelocity(Report));
        Block.SetFloat(u"TimeStamp", float(Report) * ReportInterval);
        Block.SetFloat(u"DeltaTime", ReportInterval);
        Block.SetInt(u"ClientPawnYaw", int32_t(Report * 97 % 65536));
        Block.SetByte(u"ClientPhysics", PawnPhysics::Walking);
        return;
    }
    Block.SetVector(u"ActionLocation", Place);
    Block.SetVector(u"ActionVelocity", ReportedVelocity(Report));
    Block.SetInt(u"ActionIds0", int32_t(Report % 300));
    Block.SetByte(u"ReportedActionCount", 1);
    Block.SetFloat(u"TimeStamp", float(Report) * ReportInterval);
}

void ReportBytes(benchmark::State& State, const char16_t* Name, bool bMove)
{
    FWorld World = StartWorld(true);
    FNetWire Wire = StartWire(World);
    UFunction* Function = ControllerNet::FindRemoteFunction(World.Player, Name);
    if (!Wire.Connection || !Function)
    {
        State.SkipWithError(Wire.Connection ? "no report function" : "no connection");
        StopWire();
        return;
    }
    const int64_t Transport = State.range(0);
    std::vector<uint8_t> Record(RecordBytes(Function), 0);
    int64_t Report = 0;
    uint64_t Sent = 0;
#if MG_HAVE_ENET
    std::unique_ptr<BenchUdp::FEnetPair> Pair;
    if (Transport != 0)
        Pair = std::make_unique<BenchUdp::FEnetPair>();
    const uint32_t Before = Pair ? Pair->Client->totalSentData : 0;
#else
    if (Transport != 0)
    {
        State.SkipWithError("built without ENet");
        StopWire();
        return;
    }
#endif
    const uint64_t WireBefore = Wire.Server.Port->Bytes;
    for (auto _ : State)
    {
        ++Report;
        if (Transport == 0)
        {
            ControllerNet::FParamBlock Block(Function);
            FillReport(Block, Report, bMove);
            SendRemoteCall(World.Player, Wire.Connection, Function, Block.GetData(), true);
            Wire.Server.Net->TickFlush();
            continue;
        }
#if MG_HAVE_ENET
        std::memcpy(Record.data(), &Report, std::min(Record.size(), sizeof(Report)));
        const uint32_t Flags = Transport == 2 ? ENET_PACKET_FLAG_RELIABLE : 0;
        enet_peer_send(Pair->ToServer, 0, enet_packet_create(Record.data(), Record.size(), Flags));
        enet_host_flush(Pair->Client);
        BenchUdp::FEnetPair::Pump(Pair->Server);
        enet_host_flush(Pair->Server);
        BenchUdp::FEnetPair::Pump(Pair->Client);
#endif
    }
#if MG_HAVE_ENET
    if (Pair)
        Sent = uint64_t(Pair->Client->totalSentData - Before);
#endif
    if (Transport == 0)
        Sent = Wire.Server.Port->Bytes - WireBefore;
    const double PerReport = State.iterations() > 0 ? double(Sent) / double(State.iterations()) : 0.0;
    State.counters["bytes_per_report"] = PerReport;
    State.counters["bytes_per_second"] = PerReport / ReportInterval;
    State.counters["record_bytes"] = double(Record.size());
    StopWire();
}

void MoveBytes(benchmark::State& State)
{
    ReportBytes(State, ControllerNet::SendMoveToServer, true);
}
BENCHMARK(MoveBytes)->Arg(0)->Arg(1)->Arg(2)->Iterations(2000);

void ActionBytes(benchmark::State& State)
{
    ReportBytes(State, ControllerNet::ReplicateActionsToServer, false);
}
BENCHMARK(ActionBytes)->Arg(0)->Arg(1)->Arg(2)->Iterations(2000);

// --- Dispatch ----------------------------------------------------------------------

bool CountingBody(AController*, const FStateEventArgs& Args)
{
    return Args.DeltaTime > 0.0f;
}

struct FDispatchSet
{
    std::vector<FName> Names;
    std::vector<int32_t> Order; // varied visiting order
};

FDispatchSet MakeDispatchSet()
{
    StartEngineObjectsForRun([] {});
    ClearStateBodies();
    FDispatchSet Set;
    static std::vector<std::u16string> Texts;
    Texts.clear();
    for (int32_t I = 0; I < 40; ++I)
        Texts.push_back(u"BenchState" + std::u16string(1, char16_t(u'A' + I % 26)) + std::u16string(1, char16_t(u'a' + I / 26)));
    static std::vector<FStateBodyRow> Rows;
    Rows.clear();
    for (const std::u16string& Text : Texts)
    {
        Rows.push_back({Text.c_str(), EStateEvent::PawnMove, &CountingBody});
        Set.Names.push_back(FName(Text.c_str()));
    }
    RegisterStateBodies(Rows.data(), int32_t(Rows.size()));
    uint32_t Seed = 12345;
    for (int32_t I = 0; I < 4096; ++I)
    {
        Seed = Seed * 1664525u + 1013904223u;
        Set.Order.push_back(int32_t((Seed >> 8) % Set.Names.size()));
    }
    return Set;
}

void DispatchByName(benchmark::State& State)
{
    const FDispatchSet Set = MakeDispatchSet();
    FStateEventArgs Args;
    Args.DeltaTime = 0.016f;
    size_t I = 0;
    for (auto _ : State)
    {
        const FStateBody Body = FindStateBody(Set.Names[size_t(Set.Order[I++ & 4095])], EStateEvent::PawnMove, false);
        benchmark::DoNotOptimize(Body(nullptr, Args));
    }
    ClearStateBodies();
    ShutdownObjectSystem();
}
BENCHMARK(DispatchByName);

void DispatchAbslMap(benchmark::State& State)
{
    const FDispatchSet Set = MakeDispatchSet();
    absl::flat_hash_map<uint64_t, FStateBody> Map;
    for (const FName& Name : Set.Names)
        Map[(uint64_t(uint32_t(Name.GetIndex())) << 8) | uint64_t(EStateEvent::PawnMove)] = &CountingBody;
    FStateEventArgs Args;
    Args.DeltaTime = 0.016f;
    size_t I = 0;
    for (auto _ : State)
    {
        const FName Name = Set.Names[size_t(Set.Order[I++ & 4095])];
        const auto Found = Map.find((uint64_t(uint32_t(Name.GetIndex())) << 8) | uint64_t(EStateEvent::PawnMove));
        benchmark::DoNotOptimize(Found->second(nullptr, Args));
    }
    ClearStateBodies();
    ShutdownObjectSystem();
}
BENCHMARK(DispatchAbslMap);

void DispatchDirect(benchmark::State& State)
{
    FStateEventArgs Args;
    Args.DeltaTime = 0.016f;
    FStateBody Volatile = &CountingBody;
    benchmark::DoNotOptimize(Volatile);
    for (auto _ : State)
        benchmark::DoNotOptimize(Volatile(nullptr, Args));
}
BENCHMARK(DispatchDirect);

// --- Transition lookup ---------------------------------------------------------------

// The same transitions as one flat chain of name tests (the spy's side).
struct FFlatNames
{
    FName FeetLedgeTr{u"FeetLedgeTr"};
    FName GrabLadder_FromFall{u"GrabLadder_FromFall"};
    FName GrabLadder_FromTop{u"GrabLadder_FromTop"};
    FName GrabLadder_FromWalk{u"GrabLadder_FromWalk"};
    FName GrabZipLine_FromFall{u"GrabZipLine_FromFall"};
    FName OnLadder{u"OnLadder"};
    FName OnLadder_HalfTurn{u"OnLadder_HalfTurn"};
    FName OnLadder_ToPlateform{u"OnLadder_ToPlateform"};
    FName OnLadder_ToWalk_Dn{u"OnLadder_ToWalk_Dn"};
    FName OnZipLine{u"OnZipLine"};
    FName OnZipLine_To_PipeH{u"OnZipLine_To_PipeH"};
    FName OnZipLine_To_PipeV{u"OnZipLine_To_PipeV"};
    FName SpyGrabFence_FromFall{u"SpyGrabFence_FromFall"};
    FName SpyGrabFence_FromWalk{u"SpyGrabFence_FromWalk"};
    FName SpyGrabLedge{u"SpyGrabLedge"};
    FName SpyGrabPipeH{u"SpyGrabPipeH"};
    FName SpyGrabPipeV{u"SpyGrabPipeV"};
    FName SpyGrabPipeV_FromTop{u"SpyGrabPipeV_FromTop"};
    FName SpyHangingOnLedge{u"SpyHangingOnLedge"};
    FName SpyInTheAir{u"SpyInTheAir"};
    FName SpyLedgeCorner{u"SpyLedgeCorner"};
    FName SpyLedgeToPipeH{u"SpyLedgeToPipeH"};
    FName SpyLedgeToPipeV{u"SpyLedgeToPipeV"};
    FName SpyLedge_To_Fence{u"SpyLedge_To_Fence"};
    FName SpyMidLedgeTr{u"SpyMidLedgeTr"};
    FName SpyOnFence{u"SpyOnFence"};
    FName SpyOnFenceHalfTurn{u"SpyOnFenceHalfTurn"};
    FName SpyOnFence_To_Ledge{u"SpyOnFence_To_Ledge"};
    FName SpyOnPipeH{u"SpyOnPipeH"};
    FName SpyOnPipeH4P{u"SpyOnPipeH4P"};
    FName SpyOnPipeH4PFire{u"SpyOnPipeH4PFire"};
    FName SpyOnPipeH4PFire_To_Fall{u"SpyOnPipeH4PFire_To_Fall"};
    FName SpyOnPipeH4PFire_To_PipeH4P{u"SpyOnPipeH4PFire_To_PipeH4P"};
    FName SpyOnPipeH4P_To_Fall{u"SpyOnPipeH4P_To_Fall"};
    FName SpyOnPipeH4P_To_PipeH{u"SpyOnPipeH4P_To_PipeH"};
    FName SpyOnPipeH4P_To_PipeH4PFire{u"SpyOnPipeH4P_To_PipeH4PFire"};
    FName SpyOnPipeHFire{u"SpyOnPipeHFire"};
    FName SpyOnPipeHFire_To_PipeH{u"SpyOnPipeHFire_To_PipeH"};
    FName SpyOnPipeH_Crossing{u"SpyOnPipeH_Crossing"};
    FName SpyOnPipeH_HalfTurn{u"SpyOnPipeH_HalfTurn"};
    FName SpyOnPipeH_ToLedge{u"SpyOnPipeH_ToLedge"};
    FName SpyOnPipeH_ToPipeH_Ortho{u"SpyOnPipeH_ToPipeH_Ortho"};
    FName SpyOnPipeH_To_PipeH4P{u"SpyOnPipeH_To_PipeH4P"};
    FName SpyOnPipeH_To_PipeHFire{u"SpyOnPipeH_To_PipeHFire"};
    FName SpyOnPipeH_To_ZipLine{u"SpyOnPipeH_To_ZipLine"};
    FName SpyOnPipeV{u"SpyOnPipeV"};
    FName SpyOutFromPipeHToPipeV{u"SpyOutFromPipeHToPipeV"};
    FName SpyOutFromPipeVToPipeH{u"SpyOutFromPipeVToPipeH"};
    FName SpyOutFromPipeVToZipLine{u"SpyOutFromPipeVToZipLine"};
    FName SpyOutLedgePipeV{u"SpyOutLedgePipeV"};
    FName SpyOutTopPipeV{u"SpyOutTopPipeV"};
    FName SpyRailEscape{u"SpyRailEscape"};
    FName SpyRailJump{u"SpyRailJump"};
    FName SpyTopLedgeTr{u"SpyTopLedgeTr"};
    FName SpyWalking{u"SpyWalking"};
};

FName FlatNextState(const FFlatNames& N, FName State, int32_t Slot)
{
    if (State == N.SpyGrabFence_FromWalk)
        return N.SpyOnFence;
    if (State == N.SpyGrabFence_FromFall)
        return N.SpyOnFence;
    if (State == N.SpyOnFenceHalfTurn)
        return N.SpyInTheAir;
    if (State == N.SpyOnFence_To_Ledge)
        return N.SpyHangingOnLedge;
    if (State == N.SpyLedge_To_Fence)
        return N.SpyOnFence;
    if (State == N.SpyGrabLedge)
        return N.SpyHangingOnLedge;
    if (State == N.SpyHangingOnLedge)
        return FName();
    if (State == N.SpyLedgeCorner)
        return N.SpyHangingOnLedge;
    if (State == N.SpyTopLedgeTr)
        return Slot < 4 ? N.SpyWalking : FName();
    if (State == N.SpyMidLedgeTr)
        return Slot < 1 ? N.SpyWalking : N.SpyInTheAir;
    if (State == N.FeetLedgeTr)
        return N.SpyWalking;
    if (State == N.SpyLedgeToPipeV)
        return N.SpyOnPipeV;
    if (State == N.SpyLedgeToPipeH)
        return N.SpyOnPipeH;
    if (State == N.SpyRailJump)
        return Slot < 2 ? N.SpyInTheAir : N.SpyHangingOnLedge;
    if (State == N.SpyRailEscape)
        return Slot < 2 ? N.SpyWalking : N.SpyInTheAir;
    if (State == N.GrabLadder_FromWalk)
        return N.OnLadder;
    if (State == N.GrabLadder_FromFall)
        return N.OnLadder;
    if (State == N.GrabLadder_FromTop)
        return N.OnLadder;
    if (State == N.OnLadder_HalfTurn)
        return N.OnLadder;
    if (State == N.OnLadder_ToPlateform)
        return N.SpyWalking;
    if (State == N.OnLadder_ToWalk_Dn)
        return N.SpyWalking;
    if (State == N.SpyGrabPipeH)
        return N.SpyOnPipeH;
    if (State == N.SpyOnPipeH_HalfTurn)
        return N.SpyOnPipeH;
    if (State == N.SpyOnPipeH_Crossing)
        return N.SpyOnPipeH;
    if (State == N.SpyOnPipeH_ToPipeH_Ortho)
        return N.SpyOnPipeH;
    if (State == N.SpyOnPipeH_ToLedge)
        return N.SpyHangingOnLedge;
    if (State == N.SpyOnPipeH_To_ZipLine)
        return N.OnZipLine;
    if (State == N.SpyOutFromPipeHToPipeV)
        return N.SpyOnPipeV;
    if (State == N.SpyOnPipeH_To_PipeH4P)
        return N.SpyOnPipeH4P;
    if (State == N.SpyOnPipeH4P_To_PipeH)
        return N.SpyOnPipeH;
    if (State == N.SpyOnPipeH4P_To_Fall)
        return N.SpyInTheAir;
    if (State == N.SpyOnPipeH_To_PipeHFire)
        return N.SpyOnPipeHFire;
    if (State == N.SpyOnPipeHFire_To_PipeH)
        return N.SpyOnPipeH;
    if (State == N.SpyOnPipeH4P_To_PipeH4PFire)
        return N.SpyOnPipeH4PFire;
    if (State == N.SpyOnPipeH4PFire_To_PipeH4P)
        return N.SpyOnPipeH4P;
    if (State == N.SpyOnPipeH4PFire_To_Fall)
        return N.SpyInTheAir;
    if (State == N.SpyGrabPipeV)
        return N.SpyOnPipeV;
    if (State == N.SpyGrabPipeV_FromTop)
        return N.SpyOnPipeV;
    if (State == N.SpyOutTopPipeV)
        return N.SpyWalking;
    if (State == N.SpyOutLedgePipeV)
        return N.SpyHangingOnLedge;
    if (State == N.SpyOutFromPipeVToPipeH)
        return N.SpyOnPipeH;
    if (State == N.SpyOutFromPipeVToZipLine)
        return N.OnZipLine;
    if (State == N.GrabZipLine_FromFall)
        return Slot < 1 ? N.OnZipLine : N.SpyInTheAir;
    if (State == N.OnZipLine)
        return N.SpyInTheAir;
    if (State == N.OnZipLine_To_PipeH)
        return N.SpyOnPipeH;
    if (State == N.OnZipLine_To_PipeV)
        return N.SpyOnPipeV;
    return FName();
}

struct FTransitionSet
{
    std::vector<std::pair<FName, int32_t>> Ends; // (state, sequence slot) in varied order
};

FTransitionSet MakeTransitionSet()
{
    StartEngineObjectsForRun([] {});
    FTransitionSet Set;
    std::vector<std::pair<FName, int32_t>> All;
    int32_t Count = 0;
    const Traversal::FAnimEndRow* Rows = Traversal::AnimEndRows(Count);
    for (int32_t R = 0; R < Count; ++R)
        if (Rows[R].Family != Traversal::Family::Fall && Rows[R].Family != Traversal::Family::Interest)
            for (int32_t S = 0; S < Rows[R].Groups[0].Count + Rows[R].Groups[1].Count; ++S)
                All.emplace_back(FName(Rows[R].State), S);
    uint32_t Seed = 777;
    for (int32_t I = 0; I < 4096; ++I)
    {
        Seed = Seed * 1664525u + 1013904223u;
        Set.Ends.push_back(All[(Seed >> 8) % All.size()]);
    }
    return Set;
}

FName TableNextState(FName State, int32_t Slot)
{
    int32_t Row = -1;
    const Traversal::FAnimEndRow* Found = Traversal::FindAnimEndRow(State, &Row);
    if (!Found)
        return FName();
    return Traversal::AnimEndNextState(1, Row, Slot < Found->Groups[0].Count ? 0 : 1);
}

void TransitionByTable(benchmark::State& State)
{
    const FTransitionSet Set = MakeTransitionSet();
    // Both forms answer alike.
    const FFlatNames Names;
    for (const auto& [Name, Slot] : Set.Ends)
        if (TableNextState(Name, Slot) != FlatNextState(Names, Name, Slot))
            State.SkipWithError("the table and the flat chain disagree");
    size_t I = 0;
    for (auto _ : State)
    {
        const auto& [Name, Slot] = Set.Ends[I++ & 4095];
        benchmark::DoNotOptimize(TableNextState(Name, Slot));
    }
    ShutdownObjectSystem();
}
BENCHMARK(TransitionByTable);

void TransitionBySwitch(benchmark::State& State)
{
    const FTransitionSet Set = MakeTransitionSet();
    const FFlatNames Names;
    size_t I = 0;
    for (auto _ : State)
    {
        const auto& [Name, Slot] = Set.Ends[I++ & 4095];
        benchmark::DoNotOptimize(FlatNextState(Names, Name, Slot));
    }
    ShutdownObjectSystem();
}
BENCHMARK(TransitionBySwitch);
} // namespace

BENCHMARK_MAIN();
