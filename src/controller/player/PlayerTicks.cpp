// The player controller's tick in its fixed order, and each movement
// state's player tick: the view turn and the desired acceleration the
// state's PawnMove uses, then PawnMove itself.

#include "controller/core/ControllerMath.h"
#include "controller/core/GeneralNatives.h"
#include "controller/net/ClientMoves.h"
#include "controller/player/AimAssist.h"
#include "controller/player/HackingCamera.h"
#include "controller/player/InputMapper.h"
#include "controller/player/PlayerFeedback.h"
#include "controller/player/PlayerTicks.h"

#include "controller/states/CoopMoves.h"
#include "controller/states/DamageDeath.h"
#include "controller/states/DownedStates.h"
#include "controller/states/GrabKnockOut.h"
#include "controller/states/InterestPointStates.h"
#include "controller/states/InventorySpawn.h"
#include "controller/states/Spectating.h"
#include "controller/states/StateBodies.h"
#include "controller/traversal/TraversalGraph.h"
#include "engine/EngineServices.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/level/Level.h"
#include "game/camera/PlayerCam.h"
#include "pawn/core/PawnPostTick.h"
#include "pawn/core/PawnTick.h"

#include <algorithm>
#include <cmath>

using namespace ControllerMath;

namespace
{
APlayerController* PlayerOf(AController* C)
{
    return Cast<APlayerController>(C);
}

void View(AController* C, float Dt, int32_t Lo, int32_t Hi)
{
    if (APlayerController* P = PlayerOf(C))
        UpdateViewRotation(P, Dt, Lo, Hi);
}

// DesiredAccel from the horizontal axes of R and the input (forward, strafe, magnitude).
void Accel(AController* C, const FRotator& R, float Forward, float Strafe, float Magnitude)
{
    const FVector F = FlatForward(R.Yaw), S = FlatRight(R.Yaw);
    const FVector A = (F * Forward + S * Strafe) * (Magnitude * 0.001f);
    C->DesiredAccel = FVector(A.X, A.Y, 0.0f);
}

bool Move(AController* C, float Dt)
{
    FStateEventArgs Args;
    Args.DeltaTime = Dt;
    RaiseStateEvent(C, EStateEvent::PawnMove, Args);
    return false;
}

bool SpyWalking_PlayerTick(AController* C, const FStateEventArgs& A)
{
    View(C, A.DeltaTime, 0, 0);
    if (APlayerController* P = PlayerOf(C))
        Accel(C, GetViewRotation(C), P->MoveInputCopy[0], P->MoveInputCopy[1], P->MoveInputCopy[2]);
    return Move(C, A.DeltaTime);
}

bool LiveAccelTick(AController* C, const FStateEventArgs& A)
{
    View(C, A.DeltaTime, 0, 0);
    Accel(C, GetViewRotation(C), C->InputForward, C->InputStrafe, C->InputMagnitude);
    return Move(C, A.DeltaTime);
}

bool WalkingHalfTurn_PlayerTick(AController* C, const FStateEventArgs& A)
{
    View(C, A.DeltaTime, 0, 0);
    if (APlayerController* P = PlayerOf(C))
    {
        P->MoveInputCopy[0] = C->InputForward;
        P->MoveInputCopy[1] = C->InputStrafe;
        P->MoveInputCopy[2] = C->InputMagnitude;
    }
    Accel(C, C->msPosition.Rotation, C->InputForward, C->InputStrafe, C->InputMagnitude);
    return Move(C, A.DeltaTime);
}

bool SpyWalkTo_PlayerTick(AController* C, const FStateEventArgs& A)
{
    View(C, A.DeltaTime, 0, 0);
    return C->ControlledByServer() ? false : Move(C, A.DeltaTime);
}

bool MercWalkTo_PlayerTick(AController* C, const FStateEventArgs& A)
{
    if (C->ControlledByServer())
        return false;
    ApplyControllerRotation(C);
    return Move(C, A.DeltaTime);
}

bool MercWalking_PlayerTick(AController* C, const FStateEventArgs& A)
{
    APlayerController* P = PlayerOf(C);
    if (!P || !P->Pawn)
        return false;
    UpdateMercenaryLook(P, A.DeltaTime);
    ApplyControllerRotation(P);
    const FRotator R = P->msPosition.Rotation;
    FVector V = (FlatForward(R.Yaw) * P->InputForward + FlatRight(R.Yaw) * P->InputStrafe) * P->InputMagnitude;
    if (SizeXY(V) < 1.0f)
        V = FVector();
    P->DesiredAccel = Flat(V) * 0.001f;
    Move(P, A.DeltaTime);
    // The breath of recovery after a sprint, once per step of the gauge.
    if (P->SprintStamina < 1.0f && P->SprintStamina > P->StaminaSoundLevel)
        P->StaminaSoundLevel = P->StaminaSoundStep + P->SprintStamina;
    return false;
}

bool SpyRoll_PlayerTick(AController* C, const FStateEventArgs& A)
{
    View(C, A.DeltaTime, 0, 0);
    Move(C, A.DeltaTime);
    if (C->ActionRequests & Request::Use)
        C->ActionRequests |= Request::UseLatch;
    return false;
}

bool SpyWaitLanding_PlayerTick(AController* C, const FStateEventArgs& A)
{
    View(C, A.DeltaTime, -12000, 13000);
    if (C->Pawn)
        C->Pawn->DesiredVelocity = FVector();
    if (C->ActionRequests & Request::Use)
        C->ActionRequests |= Request::UseLatch;
    return false;
}

bool MercWaitLanding_PlayerTick(AController* C, const FStateEventArgs&)
{
    if (APlayerController* P = PlayerOf(C))
        P->PlayerControllerFlags &= ~PCFlag::GestureAllowed;
    if (C->Pawn)
        C->Pawn->DesiredVelocity = FVector();
    return false;
}

bool ViewAndMove_PlayerTick(AController* C, const FStateEventArgs& A)
{
    View(C, A.DeltaTime, 0, 0);
    return Move(C, A.DeltaTime);
}

// Sprint steering: opponents within 1500 units, less than 150 above or
// below, inside 15 degrees of the look-ahead yaw.
constexpr float SprintTargetRange2 = 2250000.0f;
constexpr float SprintTargetHeight = 150.0f;
constexpr int32_t SprintTargetCone = 2730;
constexpr float SprintSteerRate = 32000.0f;

int32_t TeamOf(const APawn* Pawn, const AController* C)
{
    const APlayerReplicationInfo* Info = Pawn && Pawn->PlayerReplicationInfo ? Pawn->PlayerReplicationInfo
                                                                              : C->PlayerReplicationInfo;
    return Info ? Info->TeamIndex : -1;
}

// The nearest opponent ahead, walked over the level's pawns.
APawn* FindSprintTarget(APlayerController* P, int32_t AheadYaw)
{
    APawn* Own = P->Pawn;
    ULevel* Level = P->OwningLevel;
    if (!Own || !Level)
        return nullptr;
    const int32_t OwnTeam = TeamOf(Own, P);
    const FVector From = Own->msPosition.Location;
    float Best = SprintTargetRange2;
    APawn* Found = nullptr;
    FListIterationLock Lock(Level->Actors, ActorList_Pawns);
    const TArray<AActor*>& Pawns = Level->Actors[ActorList_Pawns].Actors;
    for (int32_t I = 0; I < Pawns.Num(); ++I)
    {
        auto* Other = Cast<APawn>(Pawns[I]);
        if (!Other || Other == Own || Other->IsBeingDeleted())
            continue;
        const APlayerReplicationInfo* Info = Other->PlayerReplicationInfo;
        if (!Info || Info->TeamIndex < 0 || Info->TeamIndex == OwnTeam)
            continue;
        const FVector D = Other->msPosition.Location - From;
        const float Distance2 = D.X * D.X + D.Y * D.Y;
        if (std::fabs(D.Z) >= SprintTargetHeight || Distance2 >= Best ||
            std::abs(Wrap16(int64_t(YawOf(D)) - AheadYaw)) >= SprintTargetCone)
            continue;
        Best = Distance2;
        Found = Other;
    }
    return Found;
}

// The view yaw turned toward the sprint's target, when it is alive, ahead
// and in sight from the camera; otherwise Yaw as the look turned it.
int32_t SteerTowardSprintTarget(APlayerController* P, int32_t AheadYaw, int32_t Yaw, float Dt)
{
    APawn* Own = P->Pawn;
    APawn* Target = P->SprintTarget;
    if (!Target || Target->Health < 1)
        return Yaw;
    const FVector D = Target->msPosition.Location - Own->msPosition.Location;
    if (std::fabs(D.Z) >= SprintTargetHeight)
        return Yaw;
    const int32_t TargetYaw = YawOf(D);
    if (std::abs(Wrap16(int64_t(TargetYaw) - AheadYaw)) >= SprintTargetCone)
        return Yaw;
    const FVector Eye = P->PlayerCamera ? P->PlayerCamera->msPosition.Location
                                        : Own->msPosition.Location + FVector(0.0f, 0.0f, Own->EyeHeight);
    if (!TraceClear(P, Eye + P->ViewDirection * 10.0f, Target->msPosition.Location, Target))
        return Yaw;
    const int32_t Step = int32_t(SprintSteerRate * Dt);
    const int32_t Turn = std::clamp(Wrap16(int64_t(TargetYaw) - P->ViewRotation.Yaw), -Step, Step);
    return P->ViewRotation.Yaw + Turn;
}

bool MercSprint_PlayerTick(AController* C, const FStateEventArgs& A)
{
    APlayerController* P = PlayerOf(C);
    if (!P)
        return false;
    const float Dt = A.DeltaTime;
    P->SprintTime += Dt;
    if (P->SprintStatCounted == 0.0f && P->SprintTime >= 1.5f)
        P->SprintStatCounted = 1.0f;
    if (!P->Pawn)
        return false;
    const float O = P->LookX * P->LookMagnitude * P->LookMagnitude * 0.001f;
    int32_t Yaw = P->ViewRotation.Yaw + int32_t(O * 0.3f * Dt * 32.0f);
    const int32_t Ahead = SprintLookAheadYaw(P->ViewRotation.Yaw, O);
    const int32_t Back = int32_t(32000.0f * Dt);
    const int32_t Pitch = std::clamp(0, P->ViewRotation.Pitch - Back, P->ViewRotation.Pitch + Back);
    P->DesiredAccel = FlatForward(P->msPosition.Rotation.Yaw);
    if (!P->SprintTarget)
        P->SprintTarget = FindSprintTarget(P, Ahead);
    Yaw = SteerTowardSprintTarget(P, Ahead, Yaw, Dt);
    P->ViewRotation = FRotator(Pitch, Yaw, P->ViewRotation.Roll);
    P->ViewDirection = ForwardOf(P->ViewRotation);
    return Move(P, Dt);
}

bool LevelView_PlayerTick(AController* C, const FStateEventArgs& A)
{
    // A view pointing down is levelled; one pointing up stays.
    FRotator R = C->msPosition.Rotation;
    if (Unsigned16(R.Pitch) > 32768)
        R.Pitch = 0;
    C->ViewRotation = R;
    C->ViewDirection = ForwardOf(R);
    ApplyControllerRotation(C);
    return Move(C, A.DeltaTime);
}

// Down on the floor or falling to it: the player still looks around (a
// spy between 13,000 up and 12,000 down); the falls and the ways down also
// run the pawn's move.
constexpr int32_t DownedSpyPitchUp = 13000;
constexpr int32_t DownedSpyPitchDown = -12000;

void DownedView(AController* C, float Dt)
{
    if (C->IsSpy == 1)
        View(C, Dt, DownedSpyPitchDown, DownedSpyPitchUp);
    else
        View(C, Dt, 0, 0);
}

bool Downed_PlayerTick(AController* C, const FStateEventArgs& A)
{
    DownedView(C, A.DeltaTime);
    return false;
}

bool DownedMove_PlayerTick(AController* C, const FStateEventArgs& A)
{
    DownedView(C, A.DeltaTime);
    return Move(C, A.DeltaTime);
}

// Dying in a grab, or taken down: the player looks around within the downed
// limits whatever its side, and the animation alone moves the pawn.
bool Finished_PlayerTick(AController* C, const FStateEventArgs& A)
{
    View(C, A.DeltaTime, DownedSpyPitchDown, DownedSpyPitchUp);
    return false;
}

// Dead, or holding a grabbed pawn (before or while waiting for its kill):
// the player looks around within the downed limits whatever its side, and
// the state's move runs (the dead pawn stands, the grab walks the held one).
bool FinishedMove_PlayerTick(AController* C, const FStateEventArgs& A)
{
    Finished_PlayerTick(C, A);
    return Move(C, A.DeltaTime);
}

// Shocked on the floor: a spy looks around within the downed limits (a
// mercenary's view stays); both run the pawn's move.
bool StickyShocked_PlayerTick(AController* C, const FStateEventArgs& A)
{
    if (C->IsSpy == 1)
        View(C, A.DeltaTime, DownedSpyPitchDown, DownedSpyPitchUp);
    return Move(C, A.DeltaTime);
}

// The stagger: a mercenary's view is levelled as in the bump, a spy's turns freely.
bool Striked_PlayerTick(AController* C, const FStateEventArgs& A)
{
    return C->IsSpy ? ViewAndMove_PlayerTick(C, A) : LevelView_PlayerTick(C, A);
}

bool Striked_BeginState(AController* C, const FStateEventArgs&)
{
    if (APlayerController* P = PlayerOf(C))
        P->PlayerControllerFlags &= ~PCFlag::ViewKeepsPawnPitch;
    return false;
}

bool SpyWalking2H_PlayerTick(AController* C, const FStateEventArgs& A)
{
    // The aim help of the device comes with the aim assistance; the walk follows the camera.
    View(C, A.DeltaTime, 0, 0);
    if (APlayerController* P = PlayerOf(C))
        P->msPosition.Rotation = FRotator(P->CameraPitch, P->CameraYaw, 0);
    Accel(C, C->msPosition.Rotation, C->InputForward, C->InputStrafe, C->InputMagnitude);
    return Move(C, A.DeltaTime);
}

// Hacking while walking: the look input only sets the camera's smoothed
// offsets (the view itself does not turn), which the after-physics step
// gathers into the player's hacking view.
bool SpyWalkHacking_PlayerTick(AController* C, const FStateEventArgs& A)
{
    if (APlayerCam* Cam = HackingCamera::PlayerCameraOf(C))
    {
        const float K = 50.0f * A.DeltaTime;
        const float Strength = C->LookMagnitude * K;
        Cam->TurnOffset = (C->LookX * Strength + Cam->TurnOffset) / (K + 1.0f);
        Cam->LookUpOffset = (C->LookY * Strength + Cam->LookUpOffset) / (K + 1.0f);
    }
    Accel(C, GetViewRotation(C), C->InputForward, C->InputStrafe, C->InputMagnitude);
    return Move(C, A.DeltaTime);
}

bool SpyWalkHacking_BeginState(AController* C, const FStateEventArgs&)
{
    if (APlayerController* P = PlayerOf(C))
        P->HackViewYaw = P->HackViewPitch = 0.0f;
    return false;
}

// The range of the gathered hacking view offsets, and how much of the
// camera's smoothed look each step adds to them.
constexpr float HackViewLimit = 1000.0f;
constexpr float HackViewYawGain = 0.1f;
constexpr float HackViewPitchGain = 0.08f;

// After physics the camera turns toward the hacked device, moved by the
// gathered offsets; once it looks back over the left shoulder (more than a
// half turn from the device, counted the other way), it slides aside and
// down so the body does not fill the view.
bool SpyWalkHacking_PostPhysics(AController* C, const FStateEventArgs& A)
{
    APlayerController* P = PlayerOf(C);
    APlayerCam* Cam = HackingCamera::PlayerCameraOf(C);
    FRotator Aim;
    if (!P || !Cam || !HackingCamera::AimAtHackedActor(C->Pawn, Aim))
        return false;
    P->HackViewYaw = std::clamp(P->HackViewYaw + Cam->TurnOffset * HackViewYawGain, -HackViewLimit, HackViewLimit);
    P->HackViewPitch =
        std::clamp(P->HackViewPitch + Cam->LookUpOffset * HackViewPitchGain, -HackViewLimit, HackViewLimit);
    HackingCamera::TurnToward(*Cam, int32_t(P->HackViewYaw * HackingCamera::TurnFactor + float(Aim.Yaw)),
                              int32_t(P->HackViewPitch * HackingCamera::LookUpFactor + float(Aim.Pitch)), A.DeltaTime);
    const uint32_t Behind = uint32_t(Cam->CamYaw - Aim.Yaw) & 0xFFFFu;
    if (Behind > 32768u)
    {
        const float Past = float(int32_t(Behind) - 65536);
        Cam->BoneOffset = FVector(Past * -0.0005f, 0.0f, Past * -0.0012f);
    }
    else
        Cam->BoneOffset = FVector();
    return false;
}

bool SpyWalking2H_EndState(AController* C, const FStateEventArgs&)
{
    if (APlayerController* P = PlayerOf(C))
        P->DesiredFOV = P->DefaultFOV;
    return false;
}

// The walking states walk at the body's running speed: the landing leaves
// the speed it touched down with in the walking limit.
void RestoreWalkSpeed(AController* C)
{
    if (C->Pawn && C->Pawn->RunSpeed > 0.0f)
        C->Pawn->GroundSpeed = C->Pawn->RunSpeed;
}

bool WalkSpeed_BeginState(AController* C, const FStateEventArgs&)
{
    RestoreWalkSpeed(C);
    return false;
}

bool SpyWalking_BeginState(AController* C, const FStateEventArgs&)
{
    RestoreWalkSpeed(C);
    C->HandsBusySince = LevelTimeOf(C);
    return false;
}

bool MercWalking_BeginState(AController* C, const FStateEventArgs&)
{
    RestoreWalkSpeed(C);
    if (APlayerController* P = PlayerOf(C))
    {
        P->PlayerControllerFlags &= ~PCFlag::ViewKeepsPawnPitch;
        P->PlayerControllerFlags |= PCFlag::WalkingReady | PCFlag::GestureAllowed;
        P->MercWalkReadyTime = LevelTimeOf(C) + 0.15f;
    }
    return false;
}

const FStateBodyRow Rows[] = {
    {u"SpyWalking", EStateEvent::PlayerTick, &SpyWalking_PlayerTick, true},
    {u"SpyWalking", EStateEvent::BeginState, &SpyWalking_BeginState, true},
    {u"SpyWalking", EStateEvent::BeginState, &WalkSpeed_BeginState},
    {u"MercWalking", EStateEvent::BeginState, &WalkSpeed_BeginState},
    {u"SpyHyperCrouch", EStateEvent::PlayerTick, &LiveAccelTick, true},
    {u"SpyWalking2H", EStateEvent::PlayerTick, &SpyWalking2H_PlayerTick, true},
    {u"SpyWalking2H", EStateEvent::EndState, &SpyWalking2H_EndState, true},
    {u"SpyWalkHacking", EStateEvent::PlayerTick, &SpyWalkHacking_PlayerTick, true},
    {u"SpyWalkHacking", EStateEvent::BeginState, &SpyWalkHacking_BeginState, true},
    {u"SpyWalkHacking", EStateEvent::PostPhysics, &SpyWalkHacking_PostPhysics, true},
    {u"WalkingHalfTurn", EStateEvent::PlayerTick, &WalkingHalfTurn_PlayerTick, true},
    {u"SpyWalkTo", EStateEvent::PlayerTick, &SpyWalkTo_PlayerTick, true},
    {u"MercWalkTo", EStateEvent::PlayerTick, &MercWalkTo_PlayerTick, true},
    {u"MercWalking", EStateEvent::PlayerTick, &MercWalking_PlayerTick, true},
    {u"MercWalking", EStateEvent::BeginState, &MercWalking_BeginState, true},
    {u"SpyRoll", EStateEvent::PlayerTick, &SpyRoll_PlayerTick, true},
    {u"SpyWaitLanding", EStateEvent::PlayerTick, &SpyWaitLanding_PlayerTick, true},
    {u"MercWaitLanding", EStateEvent::PlayerTick, &MercWaitLanding_PlayerTick, true},
    {u"SpyLowEscape", EStateEvent::PlayerTick, &ViewAndMove_PlayerTick, true},
    {u"MercSprint", EStateEvent::PlayerTick, &MercSprint_PlayerTick, true},
    {u"MercWaitForSprintBump", EStateEvent::PlayerTick, &LevelView_PlayerTick, true},
    {u"Striked", EStateEvent::PlayerTick, &Striked_PlayerTick, true},
    {u"KOOnTheFloor", EStateEvent::PlayerTick, &Downed_PlayerTick, true},
    {u"WakeUpAfterKOOnTheFloor", EStateEvent::PlayerTick, &Downed_PlayerTick, true},
    {u"Walk_To_FloorKO", EStateEvent::PlayerTick, &DownedMove_PlayerTick, true},
    {u"FallKO_To_FloorKO", EStateEvent::PlayerTick, &DownedMove_PlayerTick, true},
    {u"FallKO", EStateEvent::PlayerTick, &DownedMove_PlayerTick, true},
    {u"DropTechedOnTheFloor", EStateEvent::PlayerTick, &DownedMove_PlayerTick, true},
    {u"MercRotativeAttack", EStateEvent::PlayerTick, &ViewAndMove_PlayerTick, true},
    {u"GrabbedKilled", EStateEvent::PlayerTick, &Finished_PlayerTick, true},
    {u"SpyTermination", EStateEvent::PlayerTick, &Finished_PlayerTick, true},
    {u"StickyShockedOnTheFloor", EStateEvent::PlayerTick, &StickyShocked_PlayerTick, true},
    {u"Dead", EStateEvent::PlayerTick, &FinishedMove_PlayerTick, true},
    {u"SpyGrabbing", EStateEvent::PlayerTick, &FinishedMove_PlayerTick, true},
    {u"SpyWaitForGrabKill", EStateEvent::PlayerTick, &FinishedMove_PlayerTick, true},
    // The plain player tick of the traversal states: the view within the camera mode's limits, then the move.
    {u"HyperCrouchKO", EStateEvent::PlayerTick, &ViewAndMove_PlayerTick, true},
    {u"Striked", EStateEvent::BeginState, &Striked_BeginState, true},
    {u"DronePilot", EStateEvent::PlayerTick, &ViewAndMove_PlayerTick, true},
};
} // namespace

// The mercenary looks through the view rotation: the camera turns it and
// the body follows within the aim cone.
void UpdateMercenaryLook(APlayerController* P, float Dt)
{
    P->CameraYaw = P->ViewRotation.Yaw;
    P->CameraPitch = P->ViewRotation.Pitch;
    UpdateViewRotation(P, Dt, -14000, P->MaxViewPitch);
    P->ViewRotation = FRotator(P->CameraPitch, P->CameraYaw, P->ViewRotation.Roll);
    // A stick player's turn is drawn towards an enemy near the aim.
    constexpr uint32_t PCF_MouseLook = 1u << 16;
    if (!(P->PlayerControllerFlags & PCF_MouseLook))
    {
        AimAssist::AssistMercenaryLook(P, Dt);
        P->CameraYaw = P->ViewRotation.Yaw;
        P->CameraPitch = P->ViewRotation.Pitch;
    }
    P->ViewDirection = ForwardOf(P->ViewRotation);
}

const FStateBodyRow* GetPlayerTickRows(int32_t& Count)
{
    Count = int32_t(sizeof(Rows) / sizeof(Rows[0]));
    return Rows;
}

void RegisterMovementStates()
{
    using FGetter = const FStateBodyRow* (*)(int32_t&);
    for (FGetter Get : {&GetWalkingStateRows, &GetWalkToStateRows, &GetRollLandingStateRows, &GetSprintDroneStateRows,
                        &GetTwoHandedStateRows, &GetInTheAirStateRows, &GetPlayerTickRows,
                        &GetRoundStartStateRows, &GetBinocularStateRows,
                        &GetSpawnReadinessStateRows, &DamageDeath::GetStateRows,
                        &Spectating::GetStateRows, &GetTakedownStateRows,
                        &GrabKnockOut::GetStateRows, &DownedStates::GetStateRows, &Traversal::GetStateRows,
                        &InventorySpawn::GetStateRows, &InterestPointStates::GetStateRows,
                        &CoopMoves::GetStateRows})
    {
        int32_t Count = 0;
        const FStateBodyRow* Rows = Get(Count);
        RegisterStateBodies(Rows, Count);
    }
}

void TickPlayerController(APlayerController* P, float Dt)
{
    // View-target upkeep: the player looks through its own pawn by default.
    if (!P->ViewTarget)
        P->ViewTarget = P;
    // A viewed pawn stands for its controller, except the player's own: its
    // camera follows a pawn view target only, so the own body stays the
    // view target (through its controller the camera would stop following).
    if (P->ViewTargetPawn && P->ViewTargetPawn->Controller && P->ViewTargetPawn->Controller != P &&
        !P->ViewTargetPawn->Controller->IsBeingDeleted())
        P->ViewTarget = P->ViewTargetPawn->Controller;

    // The gauge refills between sprints.
    if (P->msNetwork.RemoteRole != ROLE_AutonomousProxy && P->Pawn && P->Pawn->PawnState != 23 &&
        P->SprintStamina < 1.0f && ControllerStateName(P) != FName(u"MercSprint") && P->SprintRecoverTime > 0.0f)
        P->SprintStamina = std::clamp((LevelTimeOf(P) - P->SprintStartTime) / P->SprintRecoverTime, 0.0f, 1.0f);

    PlayerFeedback::TickViewShake(P, Dt);

    // A state of the native table has no script to run its tick: the
    // authority runs it here (the dead player's wait, the spectator's respawn).
    bool bStateTicked = false;
    if (P->msNetwork.Role == ROLE_Authority && !P->NativeStateName.IsNone() &&
        ControllerStateName(P) == P->NativeStateName)
        if (const FStateBody Body = FindStateBody(P->NativeStateName, EStateEvent::Tick, true))
        {
            FStateEventArgs Args;
            Args.DeltaTime = Dt;
            Body(P, Args);
            bStateTicked = true;
        }

    // While the server drives the player (a co-op move, a knock-out, a
    // grab), the server runs the state's server tick in place of the
    // player's input (once a frame: a state whose native tick already did
    // the server's work is not run twice).
    const bool bServerDriven = P->ControlledByServer() && P->msNetwork.Role == ROLE_Authority && !bStateTicked;
    FStateEventArgs TickArgs;
    TickArgs.DeltaTime = Dt;

    // The server's copy of a remote player runs no input of its own; its
    // timers run (the kill cam's, the grab's hold) as everywhere else.
    if (P->msNetwork.RemoteRole == ROLE_AutonomousProxy && !IsLocalViewer(P))
    {
        if (bServerDriven)
            RaiseStateEvent(P, EStateEvent::ServerTick, TickArgs);
        AActor::AdvanceTimer(P, Dt);
        return;
    }
    if (P->msNetwork.Role < ROLE_SimulatedProxy)
        return;
    if (IsLocalViewer(P))
    {
        UpdatePlayerInput(P, Dt);
        RaiseStateEvent(P, EStateEvent::PlayerTick, TickArgs);
        // The pawn looks where its player looks. The authority's own player
        // takes it here already, after the state's turn, so the pawn's own
        // tick that follows reads this frame's view from its script tick
        // on; it takes it again after its physics step and the state's
        // after-physics look (AfterPawnPhysics). A client's own pawn takes
        // it after its move, in the own-pawn tick.
        APawn* Pawn = P->Pawn;
        if (Pawn && P->msNetwork.Role == ROLE_Authority && !P->ControlledByServer() && !Pawn->IsBeingDeleted())
            ControllerNet::TakePlayersView(P, Pawn);
        // A pawned player's view eases after its pawn's eyes moved; a player
        // without a pawn (spectating, dead), or whose pawn does not update
        // its eyes (a local player without a connection), eases it here.
        if (!ViewEasedByOwnPawn(P))
            UpdateFieldOfView(P, Dt);
    }
    if (bServerDriven && !P->IsBeingDeleted())
        RaiseStateEvent(P, EStateEvent::ServerTick, TickArgs);
    AActor::AdvanceTimer(P, Dt);
    if (!P->IsBeingDeleted())
        AdvanceOwnPawnAnimation(P, Dt);
}

void AdvanceOwnPawnAnimation(APlayerController* P, float Dt)
{
    // The pawn's own tick leaves this pawn's animation to its player, who
    // advances it before the pawn moves (on a client the move follows this
    // tick; on the authority it comes in the pawn's own tick).
    APawn* Pawn = P ? P->Pawn : nullptr;
    if (Pawn && Pawn->Controller == P && !Pawn->IsBeingDeleted() && IsAnimatedByLocalPlayer(Pawn))
        Pawn->PlayMeshAnim(Dt);
}

bool ViewEasedByOwnPawn(const APlayerController* P)
{
    const APawn* Pawn = P ? P->Pawn : nullptr;
    return Pawn && Pawn->Controller == P && PostTickAdjustsControllerView(Pawn);
}

void UpdateFieldOfView(APlayerController* P, float Dt)
{
    if (!P || P->FieldOfView == P->DesiredFOV)
        return;
    if (GEngineServices.Menu && GEngineServices.Menu->IsActive())
        return;
    const float Gap = P->FieldOfView - P->DesiredFOV;
    float Step = Gap * Dt * 0.9f;
    if (std::fabs(Step) < 7.0f)
        Step = Gap > 0.0f ? 7.0f : -7.0f;
    // A long frame never carries the view past its aim.
    if (std::fabs(Step) > std::fabs(Gap))
        Step = Gap;
    P->FieldOfView -= Step;
    if (std::fabs(P->FieldOfView - P->DesiredFOV) <= 10.0f)
        P->FieldOfView = P->DesiredFOV;
}
