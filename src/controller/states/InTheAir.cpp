// The air states: SpyInTheAir and MercInTheAir steer a falling pawn, turn a
// spy toward the ledge it is about to catch, and choose the landing when
// the pawn touches the ground; MercHookFall is the mercenary's drop after a
// rail jump. The player's air ticks (the air control that fades after the
// take-off) sit here too.

#include "controller/core/ControllerMath.h"
#include "controller/core/GeneralNatives.h"
#include "controller/core/StateBodyNatives.h"
#include "controller/player/InputMapper.h"
#include "controller/states/StateBodies.h"
#include "engine/actor/ControllerRecords.h"
#include "game/versus/EvolutionManager.h"
#include "object/objects/NativeTables.h"
#include "pawn/movement/FenceClimbing.h"

#include <algorithm>
#include <cmath>

using namespace ControllerMath;

namespace
{
inline constexpr uint32_t CrouchInAir = 1u << 14; // ControllerFlags: crouch asked during this fall
inline constexpr uint32_t AirTurnFollowsBlend = 1u << 6; // ControllerFlags: the air turn follows the blend

bool CrouchWanted(const APawn* Pawn)
{
    return (Pawn->MoveFlags & MoveFlag_EnterCrouch) != 0;
}

// --- SpyInTheAir -------------------------------------------------------------------

bool SpyInTheAir_BeginState(AController* C, const FStateEventArgs&)
{
    C->ControllerFlags &= ~CrouchInAir;
    C->FallLedgeElement = -1;
    return false;
}

bool SpyInTheAir_PlayerBeginState(AController* C, const FStateEventArgs& Args)
{
    if (APawn* Pawn = C->Pawn)
        Pawn->CameraMode = (Pawn->WeaponLoaded == 1 || Pawn->WeaponLoaded == 4 || !C->IsSpy) ? 0 : 2;
    return SpyInTheAir_BeginState(C, Args);
}

bool SpyInTheAir_EndState(AController* C, const FStateEventArgs&)
{
    C->ControllerFlags &= ~CtrlFlag::ForwardJump;
    return false;
}

bool SpyInTheAir_PawnMove(AController* C, const FStateEventArgs& Args)
{
    if (C->ActionRequests & Request::Crouch)
        C->ControllerFlags |= CrouchInAir;
    APawn* Pawn = C->Pawn;
    if (!Pawn)
        return false;
    if (C->FallLedgeElement != -1)
    {
        // Turn toward the caught ledge the shorter way; the stick does not steer meanwhile.
        int32_t D = Unsigned16(int64_t(C->FallLedgeYaw) - Pawn->msPosition.Rotation.Yaw);
        const int32_t S = int32_t(130000.0f * Args.DeltaTime);
        D = D < 32768 ? std::min(D, S) : std::max(D, 65536 - S);
        if (D != 0)
            SetPawnYaw(Pawn, Pawn->msPosition.Rotation.Yaw + D);
        Pawn->DesiredVelocity = FVector();
    }
    else
        Pawn->DesiredVelocity = C->DesiredAccel;
    Pawn->msPhysics.Acceleration = C->DesiredAccel;
    return false;
}

// Landing: the side that decides picks the next state by the height fallen.
bool Air_NotifyLanded(AController* C, const FStateEventArgs&)
{
    if (!DecidesLocally(C))
        return false;
    APawn* Pawn = C->Pawn;
    if (!Pawn)
        return true;
    const float Fallen = Pawn->FallApexZ - Pawn->msPosition.Location.Z;
    const bool bShort = Pawn->SafeFallHeight - 200.0f > Fallen;
    const FName State = ControllerStateName(C);
    if (State == FName(u"MercHookFall"))
    {
        SendChangeState(C, u"MercWaitLanding");
        SendChangeAction(C, 254, false);
        return true;
    }
    if (State == FName(u"MercInTheAir"))
    {
        SendChangeAction(C, bShort ? 19 : 141, false);
        SendChangeState(C, bShort ? u"MercWalking" : u"MercWaitLanding");
        return true;
    }
    const bool bRolling = (Pawn->PawnFlags & PawnStatus::Rolling) != 0;
    const bool bCrouchAsked = (C->ControllerFlags & CrouchInAir) != 0 || CrouchWanted(Pawn);
    if (!bShort)
    {
        SendChangeAction(C, (bCrouchAsked || IsCrouched(Pawn)) ? 142 : 141, false);
        SendChangeState(C, u"SpyWaitLanding");
        return true;
    }
    if ((bCrouchAsked && !bRolling) || IsCrouched(Pawn))
    {
        SendChangeAction(C, 140, false);
        SendChangeState(C, u"SpyWaitLanding");
        return true;
    }
    SendChangeAction(C, 19, false);
    if (Pawn->WeaponLoaded == 1 || Pawn->WeaponLoaded == 4)
    {
        if (bRolling)
        {
            // The roll goes on after the landing, crouched when the player asked in the air.
            Pawn->PawnFlags = (Pawn->PawnFlags & ~PawnStatus::RollCrouchAsked) |
                              ((C->ControllerFlags & CrouchInAir) ? PawnStatus::RollCrouchAsked : 0u);
            SendChangeState(C, u"SpyRoll");
        }
        else
            SendChangeState(C, u"SpyWalking");
    }
    else
        SendChangeState(C, u"SpyWalking2H");
    return true;
}

// A wall in the air: a climbable fence met head-on is caught (a looser
// facing test than the walking state's grab, since the fall comes at it
// from any height).
bool SpyInTheAir_NotifyHitWall(AController* C, const FStateEventArgs& Args)
{
    APawn* Pawn = C->Pawn;
    if (!Pawn)
        return true;
    const FVector Forward = ForwardOf(Pawn->msPosition.Rotation);
    const FVector Normal = Dot(Args.HitNormal, Args.HitNormal) < 1e-8f ? FVector() : SafeUnit(Args.HitNormal);
    if (Dot(Forward, Normal) >= -0.4f)
        return true;
    FVector HitLocation;
    FVector SurfaceNormal;
    if (ProbeClimbTarget(Pawn, Pawn->msPosition.Location, HitLocation, SurfaceNormal) == ClimbTarget_Climbable)
    {
        SendChangeAction(C, 115, true);
        SendChangeState(C, u"SpyGrabFence_FromFall");
    }
    return true;
}

// --- MercRailJump ----------------------------------------------------------------------

// The end of the jump's own sequence on the base channel starts the hook
// fall; the side that does not decide waits for the state's replication.
bool MercRailJump_CtrlSeqAnimEnd(AController* C, const FStateEventArgs& Args)
{
    APawn* Pawn = C->Pawn;
    if (C->msNetwork.RemoteRole == ROLE_AutonomousProxy || !Pawn || Args.Channel != 0)
        return false;
    if (!Pawn->MercRailJumpAnim.IsNone() && Args.SeqName == Pawn->MercRailJumpAnim)
        SendChangeState(C, u"MercHookFall");
    return false;
}

// The player's view keeps the pawn's pitch during the jump; the jump counts
// in the local player's statistics.
bool MercRailJump_PlayerBeginState(AController* C, const FStateEventArgs&)
{
    if (auto* P = Cast<APlayerController>(C))
        P->PlayerControllerFlags |= PCFlag::ViewKeepsPawnPitch;
    if (IsLocalViewer(C))
        if (AEvolutionManager* Manager = EvolutionManagerOf(C))
            Manager->IncrementStatGroupE(4);
    return false;
}

// --- MercInTheAir and MercHookFall ----------------------------------------------------

// The pitch toward the view's, clamped to [-Range, Range], and the body within the aim cone.
void MercAirSteer(AController* C, float Dt, int32_t Range, float TurnRate)
{
    const int32_t Target = std::clamp(C->ViewRotation.Pitch, -Range, Range);
    int32_t Pitch = C->ViewRotation.Pitch;
    if (Target != Pitch)
    {
        Pitch &= 0xFFFF;
        if (Pitch > 32768)
            Pitch -= 65536;
        const int32_t Step = int32_t(50000.0f * Dt);
        Pitch += std::clamp(Target - Pitch, -Step, Step);
        C->ViewRotation.Pitch = Pitch;
    }
    KeepBodyWithinAimCone(C, C->ViewRotation.Yaw, 0.0f, TurnRate, Dt);
    ApplyControllerRotation(C);
}

bool MercInTheAir_PawnMove(AController* C, const FStateEventArgs& Args)
{
    if (!C->Pawn)
        return false;
    MercAirSteer(C, Args.DeltaTime, 14000, 120000.0f);
    C->Pawn->DesiredVelocity = C->DesiredAccel;
    return false;
}

bool MercHookFall_PawnMove(AController* C, const FStateEventArgs& Args)
{
    if (!C->Pawn)
        return false;
    MercAirSteer(C, Args.DeltaTime, 10, 32000.0f);
    C->Pawn->DesiredVelocity = FVector();
    return false;
}

// --- Player ticks ------------------------------------------------------------------------

void RaisePawnMove(AController* C, float Dt)
{
    FStateEventArgs Args;
    Args.DeltaTime = Dt;
    RaiseStateEvent(C, EStateEvent::PawnMove, Args);
}

// How much air control is left: 1 at the take-off, 0 once its time has run out.
float AirControlLeft(const AController* C, const APawn* Pawn)
{
    if (Pawn->AirControlDuration <= 0.0f)
        return 0.0f;
    const float U = 1.0f - (LevelTimeOf(C) - Pawn->AirControlStartTime) / Pawn->AirControlDuration;
    return std::clamp(U, 0.0f, 1.0f);
}

bool SpyInTheAir_PlayerTick(AController* C, const FStateEventArgs& Args)
{
    APawn* Pawn = C->Pawn;
    auto* P = Cast<APlayerController>(C);
    if (!Pawn || !P)
        return false;
    const float Dt = Args.DeltaTime;
    C->DesiredAccel = FVector();
    const FRotator View = GetViewRotation(C);
    const FVector F = FlatForward(View.Yaw), S = FlatRight(View.Yaw);
    const float K = Pawn->GroundSpeed * 0.001f;
    const float U = AirControlLeft(C, Pawn);
    if (C->ControllerFlags & CtrlFlag::ForwardJump)
    {
        // A forward jump goes along the view whatever the stick's direction.
        C->DesiredAccel = F * (C->InputMagnitude * K);
        if (Pawn->msPhysics.Velocity.Z < -50.0f)
            C->ControllerFlags &= ~CtrlFlag::ForwardJump;
    }
    else
    {
        const FVector A = (F * C->InputForward + S * C->InputStrafe) * (C->InputMagnitude * K);
        const float Blend = 0.6f * U;
        C->DesiredAccel = Flat(Pawn->msPhysics.Velocity * (1.0f - Blend) + A * Blend);
        const FVector D = (C->ControllerFlags & AirTurnFollowsBlend) ? C->DesiredAccel : Flat(A);
        if (C->FallLedgeElement == -1)
        {
            if (Pawn->WeaponLoaded == 1)
            {
                const float M = U * Dt * 130000.0f;
                if (SizeXY(D) > 0.0f && M > 1.0f)
                {
                    int32_t Diff = Unsigned16(int64_t(YawOf(D)) - Pawn->msPosition.Rotation.Yaw);
                    Diff = Diff < 32768 ? std::min(Diff, int32_t(M)) : std::max(Diff, 65536 - int32_t(M));
                    SetPawnYaw(Pawn, Pawn->msPosition.Rotation.Yaw + Diff);
                }
            }
            else
                SetPawnYaw(Pawn, C->msPosition.Rotation.Yaw);
        }
    }
    // Only the part along the body's facing steers the fall.
    const FVector Facing = FlatForward(Pawn->msPosition.Rotation.Yaw);
    C->DesiredAccel = Facing * Dot(C->DesiredAccel, Facing);
    if (Pawn->WeaponLoaded == 1)
    {
        UpdateViewRotation(P, Dt, -14000, 14000);
        RaisePawnMove(C, Dt);
        return false;
    }
    const int32_t Pitch =
        std::clamp(int32_t(C->msPosition.Rotation.Pitch + C->LookY * C->LookMagnitude * Dt * 32.0f), -14000, 14000);
    RaisePawnMove(C, Dt);
    C->msPosition.Rotation = FRotator(Pitch, C->msPosition.Rotation.Yaw, C->msPosition.Rotation.Roll);
    P->CameraYaw = Pawn->msPosition.Rotation.Yaw;
    return false;
}

bool MercInTheAir_PlayerTick(AController* C, const FStateEventArgs& Args)
{
    APawn* Pawn = C->Pawn;
    auto* P = Cast<APlayerController>(C);
    if (!Pawn || !P)
        return false;
    UpdateMercenaryLook(P, Args.DeltaTime);
    const FRotator R = C->msPosition.Rotation;
    const FVector A = (FlatForward(R.Yaw) * C->InputForward + FlatRight(R.Yaw) * C->InputStrafe) *
                      (C->InputMagnitude * Pawn->GroundSpeed * 0.001f);
    const float Blend = 0.6f * AirControlLeft(C, Pawn);
    const FVector V = Pawn->msPhysics.Velocity;
    C->DesiredAccel = FVector(V.X * (1.0f - Blend) + A.X * Blend, V.Y * (1.0f - Blend) + A.Y * Blend,
                              V.Z * (1.0f - Blend));
    RaisePawnMove(C, Args.DeltaTime);
    return false;
}

// The hook fall does not turn the view on the player's input.
bool MercHookFall_PlayerTick(AController* C, const FStateEventArgs& Args)
{
    if (!C->Pawn)
        return false;
    C->DesiredAccel = FVector();
    RaisePawnMove(C, Args.DeltaTime);
    return false;
}

// The class-wide start of a fall (a state without its own).
bool Controller_MyFalling(AController* C, const FStateEventArgs&)
{
    ControllerMyFalling(C);
    return false;
}

const FStateBodyRow Rows[] = {
    {nullptr, EStateEvent::MyFalling, &Controller_MyFalling},
    {u"SpyInTheAir", EStateEvent::BeginState, &SpyInTheAir_BeginState},
    {u"SpyInTheAir", EStateEvent::BeginState, &SpyInTheAir_PlayerBeginState, true},
    {u"SpyInTheAir", EStateEvent::EndState, &SpyInTheAir_EndState},
    {u"SpyInTheAir", EStateEvent::PawnMove, &SpyInTheAir_PawnMove},
    {u"SpyInTheAir", EStateEvent::NotifyLanded, &Air_NotifyLanded},
    {u"SpyInTheAir", EStateEvent::NotifyHitWall, &SpyInTheAir_NotifyHitWall},
    {u"SpyInTheAir", EStateEvent::PlayerTick, &SpyInTheAir_PlayerTick, true},
    {u"MercInTheAir", EStateEvent::PawnMove, &MercInTheAir_PawnMove},
    {u"MercInTheAir", EStateEvent::NotifyLanded, &Air_NotifyLanded},
    {u"MercInTheAir", EStateEvent::PlayerTick, &MercInTheAir_PlayerTick, true},
    {u"MercRailJump", EStateEvent::CtrlSeqAnimEnd, &MercRailJump_CtrlSeqAnimEnd},
    {u"MercRailJump", EStateEvent::BeginState, &MercRailJump_PlayerBeginState, true},
    {u"MercHookFall", EStateEvent::PawnMove, &MercHookFall_PawnMove},
    {u"MercHookFall", EStateEvent::NotifyLanded, &Air_NotifyLanded},
    {u"MercHookFall", EStateEvent::PlayerTick, &MercHookFall_PlayerTick, true},
};
const FNativeFunctionRow NativeRows[] = {
    {2010, &execSeqEndStateBody<&MercRailJump_CtrlSeqAnimEnd>, u"AController", u"execMercRailJump_CtrlSeqAnimEnd"},
    {2759, &execPlainStateBody<&MercRailJump_PlayerBeginState>, u"APlayerController",
     u"execMercRailJump_BeginState"},
};
} // namespace

const FNativeFunctionRow* GetInTheAirNativeRows(int32_t& Count)
{
    Count = int32_t(sizeof(NativeRows) / sizeof(NativeRows[0]));
    return NativeRows;
}

const FStateBodyRow* GetInTheAirStateRows(int32_t& Count)
{
    Count = int32_t(sizeof(Rows) / sizeof(Rows[0]));
    return Rows;
}
