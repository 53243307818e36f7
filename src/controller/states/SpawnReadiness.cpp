#include "controller/states/SpawnReadiness.h"

#include "controller/core/ControllerMath.h"
#include "controller/core/StateMachine.h"
#include "controller/states/StateBodies.h"
#include "core/MemoryStack.h"
#include "engine/EngineServices.h"
#include "engine/actor/Actor.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/collision/CheckHit.h"
#include "engine/level/Level.h"
#include "engine/level/LevelActorLists.h"
#include "engine/level/LevelWorld.h"
#include "engine/maps/MapServices.h"
#include "pawn/core/PawnLimbs.h"
#include "platform/ad_client/AdClient.h"

#include <cmath>

namespace SpawnReadiness
{
namespace
{
// The most a falling pawn may drop onto a target, and reach across.
constexpr float DropReachDown = 1200.0f;
constexpr float DropReachAcross = 400.0f;

int32_t TeamOf(const APawn* Pawn)
{
    const APlayerReplicationInfo* Info = Pawn->PlayerReplicationInfo;
    if (!Info && Pawn->Controller)
        Info = Pawn->Controller->PlayerReplicationInfo;
    return Info ? Info->TeamIndex : -1;
}

// Until both the pawn and the replication info arrived the view follows
// the controller; then the server is told the client is ready.
bool WaitForFirstSpawnToFinish_PlayerTick(AController* C, const FStateEventArgs&)
{
    auto* P = static_cast<APlayerController*>(C);
    P->ViewRotation = FRotator(P->msPosition.Rotation.Pitch, P->msPosition.Rotation.Yaw, 0);
    const uint32_t Ready = PCF_PawnReady | PCF_PriReady;
    if ((P->PlayerControllerFlags & Ready) == Ready)
    {
        NativeChangeState(P, FName(u"SpawnClientReadyWaitForServer"), FName(), false);
        SendActorEvent(P, FName(u"ClientIsReadyAfterSpawn"));
    }
    return false;
}

// The client waits for the server's answer and does nothing meanwhile.
bool SpawnClientReadyWaitForServer_PlayerTick(AController*, const FStateEventArgs&)
{
    return false;
}

const FStateBodyRow Rows[] = {
    {u"WaitForFirstSpawnToFinish", EStateEvent::PlayerTick, &WaitForFirstSpawnToFinish_PlayerTick, true},
    {u"SpawnClientReadyWaitForServer", EStateEvent::PlayerTick, &SpawnClientReadyWaitForServer_PlayerTick, true},
};
} // namespace

bool FindDropTarget(APlayerController* Player, FVector& Point)
{
    APawn* Own = Player ? Player->Pawn : nullptr;
    ULevel* Level = Own ? Own->OwningLevel : nullptr;
    if (!Level)
        return false;
    const float Start = Own->GroundSpeed * Own->GroundSpeed;
    float Best = Start;
    const int32_t OwnTeam = TeamOf(Own);
    const FVector Here = Own->msPosition.Location;
    const float V = Own->msPhysics.Velocity.Z;
    FListIterationLock Lock(Level->Actors, ActorList_Pawns);
    const TArray<AActor*>& Pawns = Level->Actors[ActorList_Pawns].Actors;
    for (int32_t Index = 0; Index < Pawns.Num(); ++Index)
    {
        auto* S = Cast<APawn>(Pawns[Index]);
        if (!S || S == Own || S->IsBeingDeleted() || S->Health <= 0 || TeamOf(S) == OwnTeam)
            continue;
        // The free height between the own feet and the other's head.
        const float D = Here.Z - S->msPosition.Location.Z -
                        (Own->CollisionCylinder.CollisionHeight + S->CollisionCylinder.CollisionHeight);
        const FVector Offset = S->msPosition.Location - Here;
        if (!(D > 0.0f && D < DropReachDown) || std::hypot(Offset.X, Offset.Y) >= DropReachAcross)
            continue;
        // Nothing between: the target itself is what the sweep may meet.
        FCheckHit Hit;
        FMemoryStackMark Mark(GMemoryStack);
        Level->TraceFirstBlockingHit(Hit, Own, Here, S->msPosition.Location, Trace_Pawns | Trace_Level,
                                     FVector(16.0f, 16.0f, 30.0f), GMemoryStack);
        if (Hit.Time < 1.0f && Hit.Actor != S)
            continue;
        const float T = (V + std::sqrt(V * V + 3000.0f * D)) * 0.00066667f;
        if (!(T > 0.0f))
            continue;
        const FVector Landing = S->msPosition.Location + EffectiveVelocity(*S) * T;
        const float Speed = std::hypot(Landing.X - Here.X, Landing.Y - Here.Y) / T;
        if (Speed * Speed < Best)
        {
            Best = Speed * Speed;
            Point = FVector(Landing.X, Landing.Y, Here.Z - D);
        }
    }
    return Best < Start;
}

FAdSessionState& AdSessionState()
{
    static FAdSessionState State;
    return State;
}

void ResetAdSessionState()
{
    AdSessionState() = FAdSessionState();
}

void LeaveAdSession(APlayerController* Player)
{
    FAdSessionState& State = AdSessionState();
    if (!Player || !(State.Flags & AdSession_Enabled) || Player->msNetwork.RemoteRole == ROLE_AutonomousProxy)
        return;
    State.Flags &= ~AdSession_Enabled;
    if ((State.Flags & AdSession_Joined) && State.Counter < 1)
    {
        State.Counter = 0;
        State.Flags &= ~AdSession_Joined;
        CMassiveClientCore::Get().MPSessionLeave();
    }
}

void execPriIsReady(UObject* Object, void*, void*, uint32_t*)
{
    if (auto* P = Cast<APlayerController>(Object))
        P->PlayerControllerFlags |= PCF_PriReady;
}

void execPawnIsReady(UObject* Object, void*, void*, uint32_t*)
{
    if (auto* P = Cast<APlayerController>(Object))
        P->PlayerControllerFlags |= PCF_PawnReady;
}

void execClientIsReadyAfterSpawn(UObject* Object, void*, void*, uint32_t*)
{
    auto* P = Cast<APlayerController>(Object);
    if (!P)
        return;
    // Only a player still waiting after its spawn: a late or repeated word
    // from a client in the round would throw it back to the start.
    const FName State = ControllerStateName(P);
    if (State != FName(u"WaitForFirstSpawnToFinish") && State != FName(u"SpawnClientReadyWaitForServer"))
        return;
    // The server decides this change and its client follows it (the wait
    // for the others ends the server's say).
    P->StateFlags |= ControllerState_ControlledByServer;
    SendChangeState(P, u"WaitForAllPlayers");
}
} // namespace SpawnReadiness

const FStateBodyRow* GetSpawnReadinessStateRows(int32_t& Count)
{
    Count = int32_t(sizeof(SpawnReadiness::Rows) / sizeof(SpawnReadiness::Rows[0]));
    return SpawnReadiness::Rows;
}

namespace SpawnReadiness
{
void FaceStartSpot(APlayerController* Player, bool bSpy)
{
    AActor* Spot = Player ? Player->StartSpot : nullptr;
    if (!Spot || !Player->PlayerCamera)
        return;
    FRotator R = Spot->msPosition.Rotation;
    if (bSpy)
        if (auto* Start = Cast<APlayerStart>(Spot))
        {
            R.Yaw += Start->YawOffset;
            R.Pitch += Start->PitchOffset;
        }
    FMoveHit Hit;
    if (!Player->OwningLevel || !Player->OwningLevel->MoveActorSwept(Player, FVector(), R, Hit))
        Player->msPosition.Rotation = R; // a zero move turns a controller without collision all the same
    if (bSpy)
    {
        Player->CameraPitch = R.Pitch;
        Player->CameraYaw = R.Yaw;
        return;
    }
    Player->ViewRotation = R;
    Player->ViewDirection = ControllerMath::ForwardOf(R);
}

void RequestMenuOnServer(APlayerController* Player)
{
    if (Player && Player->msNetwork.Role == ROLE_Authority && GEngineServices.Menu)
        GEngineServices.Menu->RequestInGameMenu(0);
}
} // namespace SpawnReadiness
