// The wait for the other players at the start of a round: the player
// controller takes its pawn as its view, starts its team's mother drone
// views for the local player, then on its first player tick sends the pawn
// to its side's walking state.

#include "controller/core/StateMachine.h"
#include "controller/player/InputMapper.h"
#include "controller/states/StateBodies.h"
#include "engine/EngineGlobals.h"
#include "engine/EngineServices.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/ScriptMembers.h"
#include "engine/level/Level.h"
#include "game/actors/MotherDrone.h"
#include "pawn/core/PawnClasses.h"

#include <vector>

namespace
{
// The drones of the controller's team, gathered under the list's iteration
// lock (starting a view raises script events that may spawn actors).
std::vector<AMotherDrone*> TeamDronesOf(APlayerController* P)
{
    std::vector<AMotherDrone*> Drones;
    ULevel* Level = P->OwningLevel;
    if (!Level)
        return Drones;
    const int32_t Team = P->PlayerReplicationInfo ? P->PlayerReplicationInfo->TeamIndex : -1;
    FListIterationLock Lock(Level->Actors, ActorList_All);
    const FLevelActorList& All = Level->Actors[ActorList_All];
    for (int32_t I = 0; I < All.Actors.Num(); ++I)
    {
        auto* Drone = Cast<AMotherDrone>(All.Actors[I]);
        if (Drone && !Drone->IsBeingDestroyed() && Drone->iTeam == Team)
            Drones.push_back(Drone);
    }
    return Drones;
}

bool WaitForAllPlayers_BeginState(AController* C, const FStateEventArgs&)
{
    auto* P = Cast<APlayerController>(C);
    APawn* Pawn = P ? P->Pawn : nullptr;
    if (!Pawn)
        return false;
    P->IsSpy = Pawn->IsA(APawnSpy::StaticClass()) ? 1 : 0;
    P->DesiredFOV = P->DefaultFOV;
    if (GEngineServices.Controllers)
        GEngineServices.Controllers->ChangeViewTarget(P, Pawn);
    P->PlayerControllerFlags |= PCFlag::WalkingReady;
    // The server's copy of a remote player has no view of its own to start.
    if (P->msNetwork.RemoteRole != ROLE_AutonomousProxy)
        for (AMotherDrone* Drone : TeamDronesOf(P))
            StartCamView(Drone);
    P->StateFlags &= ~ControllerState_ControlledByServer;
    return false;
}

bool WaitForAllPlayers_PlayerTick(AController* C, const FStateEventArgs&)
{
    if (!C->Pawn)
        return false;
    SendChangeAction(C, 0);
    SendChangeState(C, C->IsSpy ? u"SpyWalking" : u"MercWalking");
    UObject** Camera = ScriptMembers::ObjectMember(C, u"m_RemoteCamera");
    if (Camera && Cast<AMotherDroneCam>(*Camera))
        SendChangeAction(C, MotherDroneAction_Wait, true);
    return false;
}

const FStateBodyRow Rows[] = {
    {u"WaitForAllPlayers", EStateEvent::BeginState, &WaitForAllPlayers_BeginState, true},
    {u"WaitForAllPlayers", EStateEvent::PlayerTick, &WaitForAllPlayers_PlayerTick, true},
};
} // namespace

const FStateBodyRow* GetRoundStartStateRows(int32_t& Count)
{
    Count = int32_t(sizeof(Rows) / sizeof(Rows[0]));
    return Rows;
}
