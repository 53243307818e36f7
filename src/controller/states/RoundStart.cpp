// The wait for the other players at the start of a round: the player
// controller takes its pawn as its view with its side's field of view, gets
// its camera, starts its team's mother drone views for the local player and
// enters the round; then on its first player tick it sends the pawn to its
// side's walking state (its air state while the body still falls).

#include "controller/states/RoundStart.h"

#include "controller/core/StateMachine.h"
#include "controller/player/InputMapper.h"
#include "controller/states/SpawnReadiness.h"
#include "controller/states/StateBodies.h"
#include "engine/Engine.h"
#include "engine/EngineGlobals.h"
#include "engine/EngineServices.h"
#include "engine/EngineSubsystems.h"
#include "engine/actor/InfoActors.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/ScriptMembers.h"
#include "engine/input/Input.h"
#include "engine/level/Level.h"
#include "object/objects/Class.h"
#include "object/script/ScriptEvents.h"
#include "game/actors/MotherDrone.h"
#include "game/camera/PlayerView.h"
#include "pawn/core/PawnClasses.h"
#include "controller/player/RemoteCameras.h"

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
    P->DefaultFOV = P->IsSpy ? P->SpyDefaultFOV : P->MercDefaultFOV;
    P->DesiredFOV = P->DefaultFOV;
    if (GEngineServices.Controllers)
        GEngineServices.Controllers->ChangeViewTarget(P, Pawn);
    P->PlayerControllerFlags |= PCFlag::WalkingReady;
    // The server's copy of a remote player has no view of its own to start.
    if (P->msNetwork.RemoteRole != ROLE_AutonomousProxy)
    {
        SpawnPlayerCamera(P);
        // A mercenary looks where the controller faces.
        if (!P->IsSpy)
            P->ViewRotation = FRotator(P->msPosition.Rotation.Pitch, P->msPosition.Rotation.Yaw, 0);
        for (AMotherDrone* Drone : TeamDronesOf(P))
            StartCamView(Drone);
        EnterRound(P);
    }
    P->StateFlags &= ~ControllerState_ControlledByServer;
    return false;
}

bool WaitForAllPlayers_PlayerTick(AController* C, const FStateEventArgs&)
{
    if (!C->Pawn)
        return false;
    SendChangeAction(C, 0);
    // A body still falling onto the floor goes to its side's air state:
    // only that state's landing gives it back its walking physics.
    const bool bFalling = C->Pawn->msPhysics.Physics == PawnPhysics::Falling;
    SendChangeState(C, C->IsSpy ? (bFalling ? u"SpyInTheAir" : u"SpyWalking")
                                : (bFalling ? u"MercInTheAir" : u"MercWalking"));
    if (Cast<AMotherDroneCam>(RemoteCameras::RemoteCameraOf(Cast<APlayerController>(C))))
        SendChangeAction(C, MotherDroneAction_Wait, true);
    return false;
}

// The viewport the level is heard through: the audio's, else the client's first.
UViewport* CurrentViewport()
{
    if (!GEngine)
        return nullptr;
    if (GEngine->Audio)
        if (UViewport* Heard = GEngine->Audio->GetViewport())
            return Heard;
    return GEngine->Client ? GEngine->Client->GetFirstViewport() : nullptr;
}

const FStateBodyRow Rows[] = {
    {u"WaitForAllPlayers", EStateEvent::BeginState, &WaitForAllPlayers_BeginState, true},
    {u"WaitForAllPlayers", EStateEvent::PlayerTick, &WaitForAllPlayers_PlayerTick, true},
};
} // namespace

// Lets go of what a player holds on its viewports: its own viewport's keys
// and, when another, the viewport the level is heard through.
static void ReleaseHeldInput(APlayerController* P)
{
    if (auto* Viewport = Cast<UViewport>(P->Player); Viewport && Viewport->Input)
        Viewport->Input->ClearInputState();
    if (UViewport* Current = CurrentViewport(); Current && Current->Input && Current != P->Player)
        Current->Input->ClearInputState();
}

static void SetAudioRound(int32_t On)
{
    if (GEngine && GEngine->Audio)
        GEngine->Audio->SetRoundActive(On);
}

void EnterRound(APlayerController* P)
{
    if (!P || (P->RoundFlags & PCRound_InRound))
        return;
    // Keys held before the round do not carry into it.
    if (P->IsLocalController())
        ReleaseHeldInput(P);
    if (FOnlineServices* Online = GEngineServices.Online)
    {
        // Every round this program plays is a versus round.
        Online->PostUsageEvent(UsageEvent_RoundMode, u"VERSUS", 0);
        const ALevelInfo* Info = P->Level;
        Online->PostUsageEvent(UsageEvent_RoundMap, Info ? Info->Title.CharsOrEmpty() : u"", 0);
    }
    SetAudioRound(1);
    P->RoundFlags |= PCRound_InRound;
}

void ExitSpecialView(APlayerController* P)
{
    if (!P || !(P->RoundFlags & PCRound_InRound))
        return;
    if (P->IsLocalController())
    {
        // A remote camera's view ends with the round.
        RemoteCameras::StopClientView(P);
        // Keys held at the end do not carry into the screens after it.
        ReleaseHeldInput(P);
        SpawnReadiness::LeaveAdSession(P);
    }
    SetAudioRound(0);
    P->RoundFlags &= ~PCRound_InRound;
}

void ClientReset(APlayerController* P)
{
    if (!P)
        return;
    if (auto* Viewport = Cast<UViewport>(P->Player); Viewport && Viewport->Input)
        if (UViewport* Current = CurrentViewport(); Current && Current->Input)
            Current->Input->ClearInputState();
    SetAudioRound(0);
}

void ReportTeamOutcome(APlayerController* P)
{
    FOnlineServices* Online = GEngineServices.Online;
    if (!P || !P->PlayerReplicationInfo || !Online)
        return;
    const int32_t* Winner = ScriptMembers::IntMember(P->GameReplicationInfo, u"WinningTeam");
    if (!Winner)
        return;
    const FTeamOutcome Outcome = TeamOutcomeOf(P->PlayerReplicationInfo->TeamIndex, *Winner);
    Online->PostUsageEvent(Outcome.Event, Outcome.Side, 0);
}

FTeamOutcome TeamOutcomeOf(int32_t Team, int32_t WinningTeam)
{
    return {Team == WinningTeam ? UsageEvent_TeamWon : UsageEvent_TeamLost, Team == 1 ? u"MERC" : u"SPY"};
}

void execClientReset(UObject* Object, void*, void*, uint32_t*)
{
    ClientReset(Cast<APlayerController>(Object));
}

const FStateBodyRow* GetRoundStartStateRows(int32_t& Count)
{
    Count = int32_t(sizeof(Rows) / sizeof(Rows[0]));
    return Rows;
}
