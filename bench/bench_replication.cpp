// The server's replication pass.
//
// ReplicationPass: one pass of the server over 16 client connections and 500
// replicated actors (12 replicated members each: eight ints, four floats),
// 10 % of the actors changed before each pass, the connections flushed into
// a port that drops what it is given. Reported as time per frame, and as
// bytes put on the wire per changed member (against the member's 4 bytes).
//
// CompareAndCopyFloor: the same amount of detection done as plainly as it
// can be: for every connection and actor, memcmp of the actor's replicated
// block with the connection's copy and memcpy where it differs. No packets.
//
// SimulatedSmoothing / LinearInterpolationPeer: a client's copy of another
// player's walking pawn (6.4 s of walks, turns and stops) from position
// records sent every 0.1 s, one in five lost, each arriving 50 ms late; the
// client draws 60 frames a second. The copy either goes on at the received
// velocity and works the error off with the pawn's smoothing step, or
// interpolates linearly from where it is shown to each received position
// over the record interval. Reported: mean and largest distance from the
// pawn's true place per frame, and the time per frame step.

#include "engine/ActorScriptMirror.h"
#include "object/ScriptAssembler.h"

#include "BenchCountingPort.h"
#include "EngineObjectSystem.h"

#include "core/LogOutput.h"
#include "core/Names.h"
#include "engine/EngineClasses.h"
#include "engine/EngineGlobals.h"
#include "engine/LevelRecords.h"
#include "engine/PendingSubsystems.h"
#include "engine/actor/ActorNatives.h"
#include "engine/actor/ControllerRecords.h"
#include "net/NetConnection.h"
#include "net/NetDriver.h"
#include "net/PackageMapLevel.h"
#include "net/ReplicationPass.h"
#include "object/objects/NativeClassTable.h"
#include "object/objects/NativeTables.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "object/objects/Property.h"
#include "object/script/ScriptVM.h"
#include "object/startup/CoreClasses.h"
#include "object/startup/CoreNatives.h"
#include "pawn/core/PawnSmoothing.h"

#include <arpa/inet.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

using namespace ScriptAsm;

namespace
{
constexpr int32_t Connections = 16;
constexpr int32_t ActorCount = 500;
constexpr int32_t Changed = ActorCount / 10;
constexpr int32_t Members = 12;

struct FWorld
{
    ULevel* Level = nullptr;
    ALevelInfo* Info = nullptr;
    UClass* Class = nullptr;
    UNetDriver* Driver = nullptr;
    FNetDriver* Net = nullptr;
    FCountingPort* Port = nullptr;
    std::vector<AActor*> Actors;
    int32_t FirstOffset = 0; // of the replicated block
    int32_t BlockBytes = 0;
    std::vector<UProperty*> Ints;
};

FWorld StartWorld()
{
    StartEngineObjectsForRun([] {});
    RegisterNetClasses();
    ProcessPendingRegistrations();
    InstallNetDriverServices();
    EnableBenchScripts();
    DeclareActorScriptMirror();

    FWorld World;
    const FBenchLevel Made = MakeBenchLevel(u"BenchReplication");
    UPackage* Package = Made.Package;
    World.Level = Made.Level;
    World.Info = Made.Info;
    World.Info->NetMode = NetMode_DedicatedServer;

    FScriptClassBuilder B(Package, u"BenchRepActor", AActor::StaticClass());
    std::vector<UProperty*> Declared;
    for (int32_t I = 0; I < 8; ++I)
        World.Ints.push_back(
            B.Member<UIntProperty>((u"I" + std::u16string(1, char16_t(u'0' + I))).c_str(), PropReplicated));
    for (int32_t I = 0; I < 4; ++I)
        Declared.push_back(
            B.Member<UFloatProperty>((u"F" + std::u16string(1, char16_t(u'0' + I))).c_str(), PropReplicated));
    World.Class = B.Finish();
    Declared.insert(Declared.end(), World.Ints.begin(), World.Ints.end());
    World.FirstOffset = Declared[0]->ValueOffset;
    for (UProperty* P : Declared)
        World.FirstOffset = std::min(World.FirstOffset, P->ValueOffset);
    World.BlockBytes = Members * 4;
    auto* Defaults = static_cast<AActor*>(World.Class->GetDefaultObject());
    Defaults->msNetwork.Role = ROLE_Authority;
    Defaults->msNetwork.RemoteRole = ROLE_SimulatedProxy;
    Defaults->msNetwork.NetUpdateRate = 1000.0f;
    Defaults->msNetwork.NetFlags |= NF_AlwaysRelevant;

    FCountedServer Server = ListenCounted(World.Level, Package);
    World.Driver = Server.Driver;
    World.Net = Server.Net;
    World.Port = Server.Port;
    for (int32_t I = 0; I < Connections; ++I)
    {
        AActor* Player =
            World.Level->SpawnActorOfClass(APlayerController::StaticClass(), FName(), FVector(), FRotator());
        JoinCounted(Server, uint16_t(20000 + I), uint8_t(I + 1), Player);
    }
    for (int32_t I = 0; I < ActorCount; ++I)
        World.Actors.push_back(
            World.Level->SpawnActorOfClass(World.Class, FName(), FVector(float(I), 0.0f, 0.0f), FRotator()));
    return World;
}

void Frame(FWorld& World)
{
    World.Net->TickDispatch(1.0f / 30.0f);
    TickNetServer(World.Level, World.Driver);
    World.Net->TickFlush();
}

// One world for every run: building 8,000 channels and tearing them down
// again would otherwise outweigh what is measured in a profile. It goes
// when the runs are done (StopSharedWorld).
FWorld* World = nullptr;

FWorld& SharedWorld()
{
    if (!World)
    {
        World = new FWorld(StartWorld());
        for (int32_t I = 0; I < 5; ++I)
            Frame(*World); // channels opened and acknowledged
    }
    return *World;
}

void Mutate(FWorld& World, int32_t Round)
{
    for (int32_t I = 0; I < Changed; ++I)
    {
        AActor* Actor = World.Actors[size_t((Round * Changed + I) % ActorCount)];
        int32_t* Value =
            reinterpret_cast<int32_t*>(reinterpret_cast<uint8_t*>(Actor) + World.FirstOffset + (Round % 8) * 4);
        ++*Value;
    }
}

void ReplicationPass(benchmark::State& State)
{
    FWorld& World = SharedWorld();
    static int32_t Round = 0;
    const uint64_t BytesBefore = World.Port->Bytes;
    for (auto _ : State)
    {
        Mutate(World, Round++);
        Frame(World);
    }
    const double Bytes = double(World.Port->Bytes - BytesBefore);
    State.counters["frame_us"] =
        benchmark::Counter(double(State.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    State.counters["wire_bytes_per_changed_member"] =
        Bytes / (double(State.iterations()) * double(Changed) * double(Connections));
    State.counters["packed_member_bytes"] = 4.0;
}

void CompareAndCopyFloor(benchmark::State& State)
{
    FWorld& World = SharedWorld();
    std::vector<uint8_t> Shadows(size_t(Connections * ActorCount * World.BlockBytes), 0);
    static int32_t Round = 0;
    for (auto _ : State)
    {
        Mutate(World, Round++);
        int32_t Copied = 0;
        for (int32_t C = 0; C < Connections; ++C)
            for (int32_t A = 0; A < ActorCount; ++A)
            {
                uint8_t* Shadow = Shadows.data() + size_t((C * ActorCount + A) * World.BlockBytes);
                const uint8_t* Block = reinterpret_cast<const uint8_t*>(World.Actors[size_t(A)]) + World.FirstOffset;
                if (std::memcmp(Shadow, Block, size_t(World.BlockBytes)) != 0)
                {
                    std::memcpy(Shadow, Block, size_t(World.BlockBytes));
                    ++Copied;
                }
            }
        benchmark::DoNotOptimize(Copied);
    }
    State.counters["frame_us"] =
        benchmark::Counter(double(State.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The object system's purge takes the level, the driver and its
// connections down.
void StopSharedWorld()
{
    if (!World)
        return;
    GNetDriver = nullptr;
    ScriptsEnabled = 0;
    ShutdownObjectSystem();
    UninstallNetDriverServices();
    ResetNativeTables();
    delete World;
    World = nullptr;
}
// The walked path: velocity segments (seconds, velocity).
struct FWalkLeg
{
    float Seconds;
    FVector Velocity;
};
constexpr FWalkLeg WalkLegs[] = {{1.0f, {250, 0, 0}},  {0.8f, {0, 400, 0}},   {0.5f, {0, 0, 0}},
                                 {1.2f, {-300, 0, 0}}, {0.6f, {200, 200, 0}}, {0.3f, {0, 0, 0}},
                                 {1.0f, {0, -250, 0}}, {1.0f, {0, 0, 0}}};
constexpr float RecordInterval = 0.1f;
constexpr float RecordLatency = 0.05f;
constexpr float FrameTime = 1.0f / 60.0f;

// Where the pawn truly is at Time, and its velocity there.
FVector TruePlace(float Time, FVector* OutVelocity = nullptr)
{
    FVector Place;
    for (const FWalkLeg& Leg : WalkLegs)
    {
        const float Part = std::min(Time, Leg.Seconds);
        Place += Leg.Velocity * Part;
        if (OutVelocity)
            *OutVelocity = Leg.Velocity;
        Time -= Part;
        if (Time <= 0.0f)
            return Place;
    }
    if (OutVelocity)
        *OutVelocity = FVector();
    return Place;
}

float WalkSeconds()
{
    float Total = 0.0f;
    for (const FWalkLeg& Leg : WalkLegs)
        Total += Leg.Seconds;
    return Total;
}

struct FRecord
{
    float Arrival;
    FVector Location;
    FVector Velocity;
};

std::vector<FRecord> ReceivedRecords()
{
    std::vector<FRecord> Records;
    const int32_t Count = int32_t(WalkSeconds() / RecordInterval);
    for (int32_t I = 1; I <= Count; ++I)
    {
        if (I % 5 == 3) // lost
            continue;
        const float Sent = float(I) * RecordInterval;
        FVector Velocity;
        const FVector Location = TruePlace(Sent, &Velocity);
        Records.push_back({Sent + RecordLatency, Location, Velocity});
    }
    return Records;
}

// Runs the copy over the walk: OnRecord(Shown, Record) when a record
// arrives, then Step(Shown) each frame; sums the distance from the truth.
template <class TOnRecord, class TStep>
void RunCopy(benchmark::State& State, TOnRecord&& OnRecord, TStep&& Step)
{
    const std::vector<FRecord> Records = ReceivedRecords();
    const int32_t Frames = int32_t(WalkSeconds() / FrameTime);
    double ErrorSum = 0.0, ErrorMax = 0.0;
    int64_t Steps = 0;
    for (auto _ : State)
    {
        FVector Shown;
        size_t Next = 0;
        ErrorSum = ErrorMax = 0.0;
        for (int32_t Frame = 1; Frame <= Frames; ++Frame)
        {
            const float Now = float(Frame) * FrameTime;
            while (Next < Records.size() && Records[Next].Arrival <= Now)
                OnRecord(Shown, Records[Next++]);
            Step(Shown);
            const double Error = (Shown - TruePlace(Now)).Length();
            ErrorSum += Error;
            ErrorMax = std::max(ErrorMax, Error);
        }
        Steps += Frames;
        benchmark::DoNotOptimize(Shown);
    }
    State.counters["mean_error"] = ErrorSum / double(Frames);
    State.counters["max_error"] = ErrorMax;
    State.counters["step_time"] =
        benchmark::Counter(double(Steps), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void SimulatedSmoothing(benchmark::State& State)
{
    FVector Error, Velocity;
    float Ramp = 0.0f;
    RunCopy(
        State,
        [&](FVector& Shown, const FRecord& R) {
            Error = R.Location - Shown;
            Velocity = R.Velocity;
            if (Error.Length() > 200.0f)
            {
                Shown = R.Location;
                Error = FVector();
            }
        },
        [&](FVector& Shown) { Shown += Velocity * FrameTime + SmoothingStep(Error, Ramp, true, FrameTime); });
}

void LinearInterpolationPeer(benchmark::State& State)
{
    FVector From, To;
    float Alpha = 1.0f;
    RunCopy(
        State,
        [&](FVector& Shown, const FRecord& R) {
            From = Shown;
            To = R.Location;
            Alpha = 0.0f;
        },
        [&](FVector& Shown) {
            Alpha = std::min(Alpha + FrameTime / RecordInterval, 1.0f);
            Shown = From + (To - From) * Alpha;
        });
}
} // namespace

BENCHMARK(SimulatedSmoothing)->Unit(benchmark::kMicrosecond);
BENCHMARK(LinearInterpolationPeer)->Unit(benchmark::kMicrosecond);
BENCHMARK(ReplicationPass)->Unit(benchmark::kMicrosecond);
BENCHMARK(CompareAndCopyFloor)->Unit(benchmark::kMicrosecond);

int main(int Argc, char** Argv)
{
    benchmark::Initialize(&Argc, Argv);
    if (benchmark::ReportUnrecognizedArguments(Argc, Argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    StopSharedWorld();
    return 0;
}
