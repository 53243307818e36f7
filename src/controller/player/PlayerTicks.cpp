// The player controller's tick in its fixed order, and each movement
// state's player tick: the view turn and the desired acceleration the
// state's PawnMove uses, then PawnMove itself.

#include "controller/core/ControllerMath.h"
#include "controller/player/InputMapper.h"
#include "controller/player/PlayerTicks.h"
#include "controller/states/StateBodies.h"
#include "engine/actor/ControllerRecords.h"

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
    (void)Ahead; // centres the target cone; the opponents' search comes with the game's teams
    const int32_t Back = int32_t(32000.0f * Dt);
    const int32_t Pitch = std::clamp(0, P->ViewRotation.Pitch - Back, P->ViewRotation.Pitch + Back);
    P->DesiredAccel = FlatForward(P->msPosition.Rotation.Yaw);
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

bool SpyWalking2H_PlayerTick(AController* C, const FStateEventArgs& A)
{
    // The aim help of the device comes with the aim assistance; the walk follows the camera.
    View(C, A.DeltaTime, 0, 0);
    if (APlayerController* P = PlayerOf(C))
        P->msPosition.Rotation = FRotator(P->CameraPitch, P->CameraYaw, 0);
    Accel(C, C->msPosition.Rotation, C->InputForward, C->InputStrafe, C->InputMagnitude);
    return Move(C, A.DeltaTime);
}

bool SpyWalkHacking_PlayerTick(AController* C, const FStateEventArgs& A)
{
    Accel(C, GetViewRotation(C), C->InputForward, C->InputStrafe, C->InputMagnitude);
    return Move(C, A.DeltaTime);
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
                        &GetRoundStartStateRows})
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
    if (P->ViewTargetPawn && P->ViewTargetPawn->Controller && !P->ViewTargetPawn->Controller->IsBeingDeleted())
        P->ViewTarget = P->ViewTargetPawn->Controller;

    // The gauge refills between sprints.
    if (P->msNetwork.RemoteRole != ROLE_AutonomousProxy && P->Pawn && P->Pawn->PawnState != 23 &&
        P->SprintStamina < 1.0f && ControllerStateName(P) != FName(u"MercSprint") && P->SprintRecoverTime > 0.0f)
        P->SprintStamina = std::clamp((LevelTimeOf(P) - P->SprintStartTime) / P->SprintRecoverTime, 0.0f, 1.0f);

    // The server's copy of a remote player runs no input of its own.
    if (P->msNetwork.RemoteRole == ROLE_AutonomousProxy && !IsLocalViewer(P))
        return;
    if (P->msNetwork.Role < ROLE_SimulatedProxy)
        return;
    if (IsLocalViewer(P))
    {
        UpdatePlayerInput(P, Dt);
        FStateEventArgs Args;
        Args.DeltaTime = Dt;
        RaiseStateEvent(P, EStateEvent::PlayerTick, Args);
    }
}
