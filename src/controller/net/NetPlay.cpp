#include "controller/net/NetPlay.h"

#include "controller/core/ControllerMath.h"
#include "controller/core/StateMachine.h"
#include "controller/net/ActionReplication.h"
#include "controller/net/ClientMoves.h"
#include "controller/net/PawnCorrections.h"
#include "controller/net/PawnUpdates.h"
#include "controller/net/RemoteFunctions.h"
#include "controller/states/SpawnReadiness.h"
#include "engine/EngineServices.h"
#include "engine/EngineSubsystems.h"
#include "engine/actor/ControllerHooks.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/PlayerControllerClass.h"
#include "engine/actor/PawnTypes.h"
#include "engine/collision/CollisionHash.h"
#include "engine/level/Level.h"
#include "engine/maps/LevelCommandTable.h"
#include "pawn/core/PawnPostures.h"

#include <algorithm>

namespace ControllerNet
{
namespace
{
// The controller work's hooks with the network steps around the player tick.
class FNetPlayHooks final : public FForwardingControllerHooks
{
public:
    void TickPlayer(APlayerController* Controller, float DeltaSeconds) override
    {
        BeforePlayerTick(Controller);
        if (Inner)
            Inner->TickPlayer(Controller, DeltaSeconds);
        if (!Controller->IsBeingDeleted())
            AfterPlayerTick(Controller, DeltaSeconds);
    }
};

FNetPlayHooks Hooks;
FCompletePlayerControllerClass PreviousCompletion = nullptr;
bool GFunctionsBound = false;

void CompletePlayerControllerClass(UClass* Class)
{
    if (PreviousCompletion)
        PreviousCompletion(Class);
    DeclareRemoteFunctions(Class);
}

// Declared once the class exists; bound again once every native body has
// been offered (the first player tick comes after start-up).
void EnsureFunctions()
{
    if (GFunctionsBound)
        return;
    GFunctionsBound = true;
    DeclareRemoteFunctions(APlayerController::StaticClass());
}

// The client's own pawn: a local viewer's controller that is not the authority.
bool IsClientsOwnPawn(APlayerController* P)
{
    return P->Pawn && P->IsLocalController() && P->msNetwork.Role < ROLE_Authority &&
           P->msNetwork.Role >= ROLE_SimulatedProxy;
}

// The server's copy of a remote player's controller.
bool IsServerCopy(APlayerController* P)
{
    return P->msNetwork.Role == ROLE_Authority && P->msNetwork.RemoteRole == ROLE_AutonomousProxy &&
           !P->IsLocalController();
}

const FNativeFunctionRow Rows[] = {
    {1058, &execSendMoveToServer, u"APlayerController", u"execSendMoveToServer"},
    {1059, &execErrorOnPosition, u"APlayerController", u"execErrorOnPosition"},
    {1336, &execPlayerNeedsReinit, u"APlayerController", u"execPlayerNeedsReinit"},
    {1340, &execResynchronizePlayer, u"APlayerController", u"execResynchronizePlayer"},
    {1341, &execPlayerIsSyncronized, u"APlayerController", u"execPlayerIsSyncronized"},
    {1303, &execSendGEToServer, u"AController", u"execSendGEToServer"},
    {1297, &execReplicateActionsToServer, u"APlayerController", u"execReplicateActionsToServer"},
    {1332, &execReplicateActionsToServerWithBase, u"APlayerController", u"execReplicateActionsToServerWithBase"},
    {1054, &execReliableSendActions, u"APlayerController", u"execReliableSendActions"},
    {1057, &execUnReliableSendActions, u"APlayerController", u"execUnReliableSendActions"},
    {3439, &execReliableSendSTCR, u"APlayerController", u"execReliableSendSTCR"},
    {3442, &execUnReliableSendSTCR, u"APlayerController", u"execUnReliableSendSTCR"},
    {1053, &execSendPawnPosition, u"APlayerController", u"execSendPawnPosition"},
    {1337, &execSendPawnPositionWithBase, u"APlayerController", u"execSendPawnPositionWithBase"},
};

// The client notes what arrived for its player.
void NoteArrivals(APlayerController* P)
{
    // The replication info arrives on its own channel, before or after the body.
    if (P && P->PlayerReplicationInfo && P->msNetwork.Role < ROLE_Authority && P->IsLocalController())
        P->PlayerControllerFlags |= SpawnReadiness::PCF_PriReady;
}
} // namespace

void BeforePlayerTick(APlayerController* P)
{
    EnsureFunctions();
    NoteArrivals(P);
    if (!P || !IsClientsOwnPawn(P))
        return;
    APawn* Pawn = P->Pawn;
    // The body arrived from the server: the controller takes its side and,
    // in no state yet, the side's air or walking state (as the server's did).
    // (Its physics mode does not travel to the owner: a body that arrives
    // without one starts falling.)
    // Nor does the body's link back to its controller: the copy this
    // machine steps reports its landing and bumps to it.
    if (!Pawn->Controller)
        Pawn->Controller = P;
    FMoveState& S = MoveStateOf(P);
    if (!S.bPossessionNoted && GEngineServices.Controllers)
    {
        S.bPossessionNoted = true;
        GEngineServices.Controllers->NotePossession(P, Pawn);
        // The body is here; once its replication info is too, the client
        // tells the server it is ready (the server's word to wait for that
        // arrived with the spawn or once the connection was bound).
        P->PlayerControllerFlags |= SpawnReadiness::PCF_PawnReady;
        // Its size does not travel either: the body the server spawned
        // stands in its side's standing cylinder, and so must the copy this
        // machine steps, or it would sink into the floor.
        if (Pawn->CollisionCylinder.CollisionHeight <= 0.0f || Pawn->CollisionCylinder.CollisionRadius <= 0.0f)
        {
            Pawn->CollisionCylinder = StandCylinder(Pawn);
            Pawn->ApplyCollisionCylinder();
            if (Pawn->OwningLevel && Pawn->OwningLevel->CollisionHash)
                Pawn->OwningLevel->CollisionHash->UpdateActor(Pawn);
        }
    }
    // Last frame's actions went to the server with the level's report.
    Pawn->ActionCount = 0;
}

namespace
{
// The state the server decided before the connection was bound to its
// player reaches the client now.
void TellStateOnceBound(APlayerController* P)
{
    FMoveState& S = MoveStateOf(P);
    if (!S.bTellStateWhenBound || !Cast<UNetConnection>(P->Player))
        return;
    S.bTellStateWhenBound = false;
    const FName State = ControllerStateName(P);
    if (P->ControlledByServer() && !State.IsNone())
        TellClientState(P, State, FName(), false);
}
} // namespace

void AfterPlayerTick(APlayerController* P, float Dt)
{
    if (!P)
        return;
    if (IsServerCopy(P))
    {
        TellStateOnceBound(P);
        // A teleport of the server's making since the last look puts the
        // client's pawn where the server has it (the escalation below sends it).
        TakeServerPlacement(P);
        // The other clients hear of the pawn from its per-viewer updates
        // in the server's network pass, which empties the action lists.
        TickServerEscalation(P);
        return;
    }
    if (P->Pawn && P->ControlledByServer())
    {
        FMoveState& S = MoveStateOf(P);
        S.PendingMove.Delta = 0.0f;
        S.PendingMove.Displacement = FVector();
        return;
    }
    if (!IsClientsOwnPawn(P))
        return;
    TickOwnPawn(P, Dt);
    SendOwnActions(P);
}

void SendOwnActions(APlayerController* P)
{
    APawn* Pawn = P ? P->Pawn : nullptr;
    if (!Pawn || Pawn->ActionCount == 0)
        return;
    AActor* Base = Pawn->GetBase();
    const bool bBased = Base && !Base->IsWorldGeometry();
    UFunction* Function = FindRemoteFunction(P, bBased ? ReplicateActionsToServerWithBase : ReplicateActionsToServer);
    if (Function)
    {
        static constexpr const char16_t* IdNames[6] = {u"ActionIds0", u"ActionIds1", u"ActionIds2",
                                                       u"ActionIds3", u"ActionIds4", u"ActionIds5"};
        FParamBlock Block(Function);
        Block.SetVector(u"ActionLocation",
                        bBased ? Pawn->msPosition.Location - Base->msPosition.Location : Pawn->msPosition.Location);
        Block.SetVector(u"ActionVelocity", Pawn->msPhysics.Velocity);
        const int32_t Count = std::min<int32_t>(int32_t(Pawn->ActionCount), PawnActionListSize);
        for (int32_t I = 0; I < Count; ++I)
            Block.SetInt(IdNames[I], Pawn->ActionValues[I]);
        Block.SetFloat(u"TimeStamp", LevelTimeOf(P));
        Block.SetInt(u"ActionPawnYaw", Pawn->msPosition.Rotation.Yaw);
        Block.SetByte(u"ReportedActionCount", uint8_t(Count));
        Block.SetByte(u"GroundControlByte", uint8_t(std::clamp(Pawn->GroundControl, 0.0f, 1.0f) * 255.0f));
        Block.SetInt(u"ActionFlags", (Pawn->PawnFlags & PawnFlag_ActionSync) ? 1 : 0);
        if (bBased)
            Block.SetObject(u"ActionBase", Base);
        Block.CallOn(P);
    }
    // Sent here: the level's own report of the list finds it empty.
    Pawn->ActionCount = 0;
}

void InstallNetPlay()
{
    if (GControllerHooks != &Hooks)
    {
        Hooks.Inner = GControllerHooks;
        GControllerHooks = &Hooks;
    }
    if (GCompletePlayerControllerClass != &CompletePlayerControllerClass)
    {
        PreviousCompletion = GCompletePlayerControllerClass;
        GCompletePlayerControllerClass = &CompletePlayerControllerClass;
    }
    GFunctionsBound = false;
    GLevelPawnNetDetail = &DescribePositionRecords;
}

void RemoveNetPlay()
{
    if (GLevelPawnNetDetail == &DescribePositionRecords)
        GLevelPawnNetDetail = nullptr;
    if (GControllerHooks == &Hooks)
        GControllerHooks = Hooks.Inner;
    Hooks.Inner = nullptr;
    if (GCompletePlayerControllerClass == &CompletePlayerControllerClass)
        GCompletePlayerControllerClass = PreviousCompletion;
    PreviousCompletion = nullptr;
    GFunctionsBound = false;
    ResetMoveStates();
    ResetMoveReceiveStats();
    ResetPawnViewRecords();
}

const FNativeFunctionRow* GetNetPlayNativeBodies(int32_t& Count)
{
    Count = int32_t(sizeof(Rows) / sizeof(Rows[0]));
    return Rows;
}
} // namespace ControllerNet
