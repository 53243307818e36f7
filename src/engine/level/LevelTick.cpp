// The level tick: pending actors join, the AI's game-thread updates, every
// actor ticks owners first (actors spawned or deferred meanwhile in repeated
// passes), the physics step starts, the local players' actions go to the
// server, and the server replicates. A paused level, and a client whose
// connection to the server is not open yet, run the limited tick, which reads
// the local players' input and ticks only the actors that tick while paused.
//
// Also the engine frame's special-tick passes over the actors that want one.

#include "engine/level/Level.h"

#include "core/MemoryStack.h"
#include "engine/Engine.h"
#include "engine/EngineGlobals.h"
#include "engine/EngineServices.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/level/ActorKinds.h"
#include "object/objects/Class.h"
#include "object/objects/Property.h"
#include "object/script/ScriptEvents.h"

#include <algorithm>
#include <cstring>

namespace
{
// The parameter block of "ReplicateActionsToServer".
struct FActionReplicationParms
{
    FVector Location;
    FVector Velocity;
    int32_t ActionValues[6];
    float TimeSeconds;
    int32_t Yaw;
    uint8_t ActionCount;
    uint8_t Fraction;
    uint8_t Pad[2];
    uint32_t Flag;
};
static_assert(sizeof(FActionReplicationParms) == 64);

// Property flag of the input properties a paused level zeroes.
constexpr uint32_t PropInput = 0x4;

// How many actors ahead the tick's walk fetches the flag words.
constexpr int32_t TickPrefetchDistance = 16;

// Seconds between two game-thread AI updates of one controller.
constexpr float AIUpdateInterval = 0.1f;

bool IsTickable(const AActor* Actor, const ULevel* Level)
{
    return Actor && !Actor->HasTickedIn(Level) && !Actor->IsBeingDeleted();
}

void SendActions(APlayerController* Controller, APawn* Pawn, float TimeSeconds)
{
    UFunction* Function = LookupScriptEvent(Controller, ActorEvents::ReplicateActionsToServer);
    if (!Function)
        return;
    FActionReplicationParms Parms{};
    Parms.Location = Pawn->msPosition.Location;
    Parms.Velocity = Pawn->msPhysics.Velocity;
    std::memcpy(Parms.ActionValues, Pawn->ActionValues, sizeof(Parms.ActionValues));
    Parms.TimeSeconds = TimeSeconds;
    Parms.Yaw = Pawn->msPosition.Rotation.Yaw;
    Parms.ActionCount = uint8_t(Pawn->ActionCount & 0xFF);
    Parms.Fraction = uint8_t(std::clamp(Pawn->ActionFraction, 0.0f, 1.0f) * 255.0f);
    Parms.Flag = Pawn->PawnFlags & 1u;
    TArray<uint8_t> Block;
    Block.AddZeroed(std::max<int32_t>(Function->ParamBlockSize, int32_t(sizeof(Parms))));
    std::memcpy(Block.GetData(), &Parms, sizeof(Parms));
    Controller->CallScriptFunction(Function, Block.GetData(), 0);
}

// The level's pass over its pawns that ends a frame: the actions run where
// each pawn's controller has authority have gone out (the server's network
// pass, or the world update that follows on a client), so that list starts
// empty and no action runs. A dedicated server has no world update of a
// client: without this pass its pawns would keep their action running for
// good, and their state change records would stand in for the action packets.
void EndPawnActionFrame(FLevelActorLists& Lists)
{
    FListIterationLock Lock(Lists, ActorList_Pawns);
    const TArray<AActor*>& Pawns = Lists[ActorList_Pawns].Actors;
    for (int32_t Index = 0; Index < Pawns.Num(); ++Index)
        if (auto* Pawn = Cast<APawn>(Pawns[Index]))
        {
            Pawn->AuthorityActionCount = 0;
            Pawn->MoveFlags &= ~MoveFlag_ActionRunning;
        }
}

// Zeroes the input properties of a controller.
void ClearInputProperties(AActor* Controller)
{
    for (UProperty* Property = Controller->GetClass()->PropertyChain; Property; Property = Property->NextLinked)
        if (Property->PropFlags & PropInput)
            std::memset(reinterpret_cast<uint8_t*>(Controller) + Property->ValueOffset, 0,
                        size_t(Property->GetValueBytes()));
}
} // namespace

void ULevel::Tick(int32_t InTickType, float DeltaSeconds)
{
    TickType = InTickType;
    ALevelInfo* Info = GetLevelInfoActor();
    FMemoryStackMark GeneralMark(GMemoryStack);
    FMemoryStackMark EngineMark(GEngineMemoryStack);
    BeginSpawnRecords();
    RecordSpawns = 1;

    PendingActors.FlushPendingActors(Actors);

    const float Delta = ClampTickDelta(DeltaSeconds * (Info ? Info->TimeDilation : 1.0f));

    // At most one AI controller completes its game-thread update per tick,
    // the one that waited longest.
    int32_t AIControllers = 0;
    TArray<AAIController*> DueAI;
    int32_t Steps = 0;
    for (AController* Controller = Info ? Info->ControllerList : nullptr; Controller && Steps < 65536;
         Controller = Controller->NextController, ++Steps)
    {
        auto* AI = Cast<AAIController>(Controller);
        if (!AI)
            continue;
        ++AIControllers;
        // A controller already synchronised waits for its thinking half.
        if (!AI->bNoAIUpdate && !(AI->ThinkState.load() & 2) && LevelTime - double(AI->LastAIUpdateTime) > double(AIUpdateInterval))
            DueAI.AddItem(AI);
    }
    std::stable_sort(DueAI.begin(), DueAI.end(),
                     [](const AAIController* A, const AAIController* B)
                     { return A->LastAIUpdateTime < B->LastAIUpdateTime; });
    int32_t Budget = 1;
    for (AAIController* AI : DueAI)
    {
        if (!Budget)
            break;
        if (GEngineServices.AI && GEngineServices.AI->UpdateAIFromGameThread(AI))
            --Budget;
    }
    if (AIControllers >= 1 && GEngineServices.Network->IsTransportUp())
    {
        const TArray<AActor*>& Pawns = Actors[ActorList_Pawns].Actors;
        for (int32_t Index = 0; Index < Pawns.Num(); ++Index)
        {
            auto* Pawn = Cast<APawn>(Pawns[Index]);
            if (!GEngineServices.AI || !Pawn || IsNPCPawn(Pawn) || !Pawn->PlayerReplicationInfo || Pawn->PlayerReplicationInfo->TeamIndex != 1)
                continue;
            GEngineServices.AI->ProcessNavMeshTimeSlice(this, Pawn);
            GEngineServices.AI->RefreshNavMeshNearPawn(Pawn, this);
        }
    }

    UNetConnection* Server = GNetDriver ? GNetDriver->ServerConnection : nullptr;
    const bool FullTick = TickType != LevelTick_TimeOnly &&
                          (!IsPaused() || (Info && (Info->LevelFlags & LevelInfoFlag_StepWhilePaused))) &&
                          (!Server || Server->State == NetConnection_Open) && Info && Info->HasTickDriver();

    if (FullTick)
    {
        if (GEngineServices.Controllers)
            GEngineServices.Controllers->ExpirePendingKnockouts(this);
        SpawnRecord = nullptr;
        int32_t Sum = 0;
        // An actor has ticked when its parity flag equals the level's.
        const bool Ticked = TickParity != 0;
        // Actors spawned meanwhile are appended and met by this walk, or by
        // the deferred passes through the spawn record.
        for (int32_t Index = Actors.StaticEnd; Index < Actors[ActorList_All].Actors.Num(); ++Index)
        {
            const TArray<AActor*>& All = Actors[ActorList_All].Actors;
            // The tick parity lies far into each record: fetch it a few actors ahead.
            if (Index + TickPrefetchDistance < All.Num())
                if (const AActor* Ahead = All[Index + TickPrefetchDistance])
                    __builtin_prefetch(&Ahead->ActorFlags2);
            // An actor of list 0 is never being destroyed: destruction leaves a hole.
            AActor* Actor = All[Index];
            if (Actor && ((Actor->ActorFlags2 & AF2_TickParity) != 0) != Ticked)
                Sum += Actor->TickActor(Delta, TickType);
        }
        while (SpawnRecord && Sum)
        {
            FSpawnRecordNode* Chain = SpawnRecord;
            SpawnRecord = nullptr;
            Sum = 0;
            for (FSpawnRecordNode* Node = Chain; Node; Node = Node->Next)
                if (IsTickable(Node->Actor, this))
                    Sum += Node->Actor->TickActor(Delta, TickType);
        }
        UpdateProjectors();

        if (GEngineServices.Physics)
            GEngineServices.Physics->StartSimulationStep(double(Delta));

        {
            FListIterationLock Lock(Actors, ActorList_PlayerControllers);
            const TArray<AActor*>& Controllers = Actors[ActorList_PlayerControllers].Actors;
            for (int32_t Index = 0; Index < Controllers.Num(); ++Index)
            {
                auto* Controller = Cast<APlayerController>(Controllers[Index]);
                if (Controller && Controller->msNetwork.RemoteRole == ROLE_Authority && Controller->Pawn &&
                    Controller->Pawn->ActionCount > 0)
                    SendActions(Controller, Controller->Pawn, Info ? Info->TimeSeconds : 0.0f);
            }
        }
        if (Info)
            Info->LevelFlags &= ~LevelInfoFlag_StepWhilePaused;
    }
    else
    {
        SpawnRecord = nullptr;
        FListIterationLock Lock(Actors, ActorList_All);
        for (int32_t Index = Actors.StaticEnd; Index < Actors[ActorList_All].Actors.Num(); ++Index)
        {
            AActor* Actor = Actors[ActorList_All].Actors[Index];
            if (!Actor)
                continue;
            auto* Controller = Cast<APlayerController>(Actor);
            UViewport* Viewport = Controller ? Cast<UViewport>(Controller->Player) : nullptr;
            if (Viewport)
            {
                Viewport->ReadInput(Delta);
                if (Controller->PlayerInputHandler)
                {
                    FScriptEventCall Call(Controller->PlayerInputHandler, ActorEvents::PlayerInput);
                    Call.Add(FScriptEventValue(Delta)).Call();
                }
                ClearInputProperties(Controller);
                if (Controller->bRequestStep && Info)
                    Info->LevelFlags |= LevelInfoFlag_StepWhilePaused;
                Controller->MarkTickedIn(this);
            }
            else if ((Actor->ActorFlags3 & AF3_TickWhilePaused) && !Actor->IsBeingDeleted())
                Actor->TickActor(Delta, TickType);
            else
                Actor->MarkTickedIn(this);
        }
        int32_t Sum = 1;
        while (SpawnRecord && Sum)
        {
            FSpawnRecordNode* Chain = SpawnRecord;
            SpawnRecord = nullptr;
            Sum = 0;
            for (FSpawnRecordNode* Node = Chain; Node; Node = Node->Next)
            {
                AActor* Actor = Node->Actor;
                if (!IsTickable(Actor, this))
                    continue;
                if (Actor->ActorFlags3 & AF3_TickWhilePaused)
                    Sum += Actor->TickActor(Delta, TickType);
                else
                    Actor->MarkTickedIn(this);
            }
        }
    }

    if (GNetDriver && GEngineServices.NetDriver)
    {
        if (!GNetDriver->ServerConnection)
            GEngineServices.NetDriver->TickNetServer(this, Delta);
        GEngineServices.NetDriver->FlushConnections(GNetDriver);
    }
    EndPawnActionFrame(Actors);

    RecordSpawns = 0;
    TickParity = TickParity ? 0 : 1;
    EngineMark.Pop();
    GeneralMark.Pop();
}

void ULevel::RunSpecialTickPasses(float DeltaSeconds, int32_t InTickType)
{
    SpawnRecord = nullptr;
    int32_t Sum = 0;
    {
        FListIterationLock Lock(Actors, ActorList_SpecialTick);
        const TArray<AActor*>& Special = Actors[ActorList_SpecialTick].Actors;
        for (int32_t Index = 0; Index < Special.Num(); ++Index)
        {
            AActor* Actor = Special[Index];
            if (!Actor || Actor->IsBeingDeleted() || (Actor->ActorFlags & AF_OutsideLists))
                continue;
            int32_t Answer = Actor->IsReadyToTick();
            int32_t Steps = 0;
            for (AActor* Owner = Actor->Owner; !Answer && Owner && Steps < 1024; Owner = Owner->Owner, ++Steps)
            {
                if (Owner->WantsSpecialTick() || (Owner->ActorFlags & AF_OutsideLists))
                    break;
                Answer = Owner->TickActor(DeltaSeconds, InTickType);
            }
            Sum += Answer;
        }
    }
    while (SpawnRecord && Sum)
    {
        FSpawnRecordNode* Chain = SpawnRecord;
        SpawnRecord = nullptr;
        Sum = 0;
        for (FSpawnRecordNode* Node = Chain; Node; Node = Node->Next)
        {
            AActor* Actor = Node->Actor;
            if (!IsTickable(Actor, this) || (Actor->ActorFlags & AF_OutsideLists))
                continue;
            Sum += Actor->WantsSpecialTick() ? Actor->IsReadyToTick() : Actor->TickActor(DeltaSeconds, InTickType);
        }
    }
}
