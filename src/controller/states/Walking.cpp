// The ground states: the spy's SpyWalking (turn toward the stick, speed with
// hysteresis, crouch, roll, jump, half turn), its WalkingHalfTurn, and the
// mercenary's MercWalking (the body within the aim cone, backwards walking,
// sprint and rotative attack starts).

#include "controller/core/ControllerMath.h"
#include "controller/player/InputMapper.h"
#include "controller/states/StateBodies.h"
#include "engine/actor/ControllerRecords.h"
#include "mesh_anim/skeletal/anim/AnimChannel.h"
#include "pawn/core/PawnMesh.h"
#include "pawn/movement/Walking.h"

#include <algorithm>
#include <cmath>

using namespace ControllerMath;

namespace
{
bool Has(const AController* C, uint32_t Bit)
{
    return (C->ActionRequests & Bit) != 0;
}

void CrouchToggle(AController* C, APawn* Pawn)
{
    if (IsCrouched(Pawn))
    {
        if (CanStand(Pawn))
            SendChangeAction(C, 1, false);
    }
    else
        SendChangeAction(C, 2, false);
}

// Fades slot Index of the pawn's mesh out over Time when the set has it.
void BlendChannelOut(APawn* Pawn, int32_t Index, float Time)
{
    FAnimChannels* Channels = PawnChannels(Pawn);
    if (Channels && Channels->Channels.Num() > Index)
        FAnimChannels::SetChannelBlend(Index, Channels, Time, 0.0f, false);
}

// --- SpyWalking ------------------------------------------------------------------

bool SpyWalking_PawnMove(AController* C, const FStateEventArgs& Args)
{
    APawn* Pawn = C->Pawn;
    if (!Pawn)
        return false;
    const float Dt = Args.DeltaTime;
    const float Now = LevelTimeOf(C);
    const bool bCrouched = IsCrouched(Pawn);

    // Hands: a spy whose hands stay busy for a second gets them back.
    if (Pawn->WeaponLoaded == 1)
        C->HandsBusySince = Now;
    else if (Now - C->HandsBusySince > 1.0f)
        Pawn->WeaponLoaded = 1;

    // Turn rate from the horizontal speed: fastest at rest.
    const float V = HorizontalSpeed(Pawn);
    const float K = V >= 80.0f ? 80000.0f : ((V * 0.0125f - 2.0f) * V * 0.0125f + 2.0f) * 80000.0f;
    int32_t Step = int32_t(std::min(K * Dt, 32000.0f));

    if (!C->DesiredAccel.IsNullVector())
        ShapeWalkAccel(Pawn, C->DesiredAccel, bCrouched);
    FVector P = C->DesiredAccel * (1000.0f * Pawn->GroundControl * Pawn->AccelScale);

    // A crouched spy pushing into a low obstacle crawls under it.
    if (TryHyperCrouchEntry(C))
        return false;

    if (Has(C, Request::HalfTurn) && Pawn->WeaponLoaded == 1 && !bCrouched)
    {
        C->HalfTurnStartYaw = Pawn->msPosition.Rotation.Yaw;
        SendChangeAction(C, 259, false);
        SendChangeState(C, u"WalkingHalfTurn");
        return false;
    }
    SetPawnRotation(Pawn, Pawn->msPosition.Rotation);

    if (ChooseSpyTraversal(C, Dt))
        return false;

    // A landing still playing on channel 1 holds the jump and the use back.
    const bool bLanding = ChannelPlays(Pawn, 1, Pawn->LandAnims[0], false);
    if (Has(C, Request::Jump) && Pawn->WeaponLoaded == 1 && Pawn->GroundControl > 0.9f && !bLanding)
    {
        FVector Spot;
        int32_t Yaw = 0;
        uint8_t MoveType = 0;
        int32_t Element = -1;
        const FVector Facing = FlatForward(Pawn->msPosition.Rotation.Yaw);
        if (C->InputMagnitude < 200.0f && FindRailJump(C, Spot, Yaw, MoveType) > 0 && TakeRailJumpPosture(C))
        {
            // With the stick released the jump goes over the rail beside the path.
            C->WalkToCheckYaw = 1;
            C->WalkToDest = Spot;
            C->WalkToYaw = Yaw;
            C->WalkToMoveType = MoveType;
            C->WalkToTolerance = 1.0f;
            C->WalkToTarget = nullptr;
            StartWalkTo(C);
            return false;
        }
        if (bCrouched && !CanStand(Pawn))
            C->ActionRequests &= ~Request::Jump;
        else if (!bCrouched && V > 0.4f * Pawn->GroundSpeed && FindVaultTarget(C, Facing, Spot, Element))
        {
            // At a run a low obstacle ahead is vaulted from the spot before it.
            C->WalkToDest = Spot;
            C->WalkToTolerance = 1.0f;
            C->WalkToYaw = YawOf(Facing);
            C->WalkToCheckYaw = 0;
            C->WalkToTarget = nullptr;
            C->ControllerFlags |= CtrlFlag::ForwardJump;
            Pawn->VaultElement = Element;
            C->WalkToMoveType = 32;
            StartWalkTo(C);
            return false;
        }
        else
        {
            if (!bCrouched)
            {
                // The jump keeps only the velocity along the facing.
                const FVector F = FlatForward(Pawn->msPosition.Rotation.Yaw);
                const float Along = Dot(Flat(Pawn->msPhysics.Velocity), F);
                Pawn->msPhysics.Velocity = FVector(F.X * Along, F.Y * Along, Pawn->msPhysics.Velocity.Z);
            }
            JumpFromGround(C, u"SpyInTheAir");
            return false;
        }
    }

    // Facing: toward the push, or backing up when slow and pulled behind.
    const FVector Facing = FlatForward(Pawn->msPosition.Rotation.Yaw);
    FVector Desired = P;
    if (bCrouched && SizeXY(C->DesiredAccel) * SizeXY(C->DesiredAccel) > 0.81f && Dot(P, Facing) < 0.0f)
        Step *= 2;
    const float BackLimit = bCrouched ? Pawn->CrouchBackSpeed : Pawn->StandBackSpeed;
    if (V < BackLimit && !Has(C, Request::HalfTurn) && Dot(Facing, P) < -0.3f * SizeXY(P))
        Desired = P * -1.0f;
    if (SizeXY(Desired) > 0.0f)
    {
        int32_t Delta = Unsigned16(int64_t(YawOf(Desired)) - Pawn->msPosition.Rotation.Yaw);
        if (Delta > Step && Delta < 32768)
        {
            Delta = Step;
            if (V < 10.0f)
                P = FVector();
        }
        else if (Delta >= 32768 && Delta < 65536 - Step)
        {
            Delta = -Step;
            if (V < 10.0f)
                P = FVector();
        }
        SetPawnYaw(Pawn, Pawn->msPosition.Rotation.Yaw + Delta);
    }

    // Speed with the start hysteresis.
    if (SizeXY(P) < 1.0f)
        P = FVector();
    const float Speed =
        ApplyStartHysteresis(C, Pawn, Pawn->GroundSpeed * SizeXY(P) * 0.001f * (bCrouched ? 0.575f : 1.0f));
    if (Speed == 0.0f)
        P = FVector();
    Pawn->DesiredSpeed = Speed;

    if (Has(C, Request::Use) && Pawn->WeaponLoaded == 1 && !ChannelPlays(Pawn, 1, Pawn->LandAnims[0], true))
        SendChangeAction(C, 3, false);
    if (Has(C, Request::Roll) && Pawn->WeaponLoaded != 4 && Pawn->WeaponLoaded != 5 && Pawn->GroundControl > 0.9f)
    {
        SendChangeAction(C, bCrouched ? 255 : 256, false);
        CountProgressA(C, bCrouched ? 9 : 8);
        SendChangeState(C, u"SpyRoll");
    }
    else if (Has(C, Request::Crouch) && Pawn->WeaponLoaded != 4 && Pawn->WeaponLoaded != 5)
        CrouchToggle(C, Pawn);

    Pawn->msPhysics.Acceleration = Flat(P) * 3.2f;
    CalcWalkVelocity(Pawn, SafeUnit(Flat(P)), Dt, Pawn->DesiredSpeed, 24.0f, 0, false);
    return false;
}

bool SpyWalking_MyFalling(AController* C, const FStateEventArgs&)
{
    APawn* Pawn = C->Pawn;
    if (!Pawn)
        return false;
    // The ledge the spy walked off is caught: the air state (which starts
    // with none) hangs it there.
    const int32_t Ledge = FindFallLedge(C);
    if (IsCrouched(Pawn) && CanStand(Pawn))
        SendChangeAction(C, 1, false);
    SendChangeAction(C, (Pawn->WeaponLoaded != 5 && Pawn->WeaponLoaded != 3) ? 20 : 258, false);
    SendChangeState(C, u"SpyInTheAir");
    if (Ledge != -1)
    {
        C->FallLedgeElement = Ledge;
        Pawn->msPhysics.Velocity = FVector();
    }
    return false;
}

// Leaving the walk drops the grab candidate's mark (the server's copy of a
// remote player leaves the mark to its owner).
bool SpyWalking_EndState(AController* C, const FStateEventArgs&)
{
    if (C->Pawn && C->msNetwork.RemoteRole != ROLE_AutonomousProxy)
    {
        C->Pawn->PawnFlags &= ~PawnStatus::HasGrabCandidate;
        BlendChannelOut(C->Pawn, 16, 0.3f);
    }
    return false;
}

// The end of the upper-body sequence on the root's channel 8 fades it out.
bool SpyWalking_CtrlSeqAnimEnd(AController* C, const FStateEventArgs& Args)
{
    if (C->Pawn && Args.NodeName == FName(u"RootNode") && Args.Channel == 8)
        BlendChannelOut(C->Pawn, 8, 0.1f);
    return false;
}

// --- WalkingHalfTurn -----------------------------------------------------------------

bool WalkingHalfTurn_PawnMove(AController* C, const FStateEventArgs& Args)
{
    APawn* Pawn = C->Pawn;
    if (!Pawn)
        return false;
    if (Has(C, Request::Jump) && Pawn->WeaponLoaded == 1 && JumpIfAble(C, u"SpyInTheAir"))
        return false;
    const FVector P = C->DesiredAccel * (1000.0f * Pawn->GroundControl * Pawn->AccelScale);
    if (SizeXY(P) > 0.0f)
    {
        // The animation turns the half; the base yaw follows the stick.
        const int32_t Target = YawOf(P) - 32768;
        const int32_t Limit = int32_t(220000.0f * Args.DeltaTime);
        const int32_t Delta = std::clamp(Wrap16(int64_t(Target) - C->HalfTurnStartYaw), -Limit, Limit);
        C->HalfTurnStartYaw += Delta;
        SetPawnYaw(Pawn, Pawn->msPosition.Rotation.Yaw + Delta);
    }
    return false;
}

bool WalkingHalfTurn_CtrlSeqAnimEnd(AController* C, const FStateEventArgs& Args)
{
    if (DecidesLocally(C) && Args.Channel == 0)
        SendChangeState(C, u"SpyWalking");
    return false;
}

// --- MercWalking ---------------------------------------------------------------------

bool MercWalking_PawnMove(AController* C, const FStateEventArgs& Args)
{
    APawn* Pawn = C->Pawn;
    if (!Pawn)
        return false;
    const float Dt = Args.DeltaTime;
    const float Now = LevelTimeOf(C);
    const bool bCrouched = IsCrouched(Pawn);
    const bool bBusy = (Pawn->PawnFlags & PawnStatus::Busy) != 0;
    C->ViewRotation.Pitch = std::clamp(C->ViewRotation.Pitch, -14000, C->MaxViewPitch);
    KeepBodyWithinAimCone(C, C->ViewRotation.Yaw, C->AimConeAngle, 64000.0f, Dt);
    ApplyControllerRotation(C);

    if (Has(C, Request::Grab) && !bBusy && StartTakedown(C))
        return false;
    if (!bBusy && UpdateMercRailJump(C))
        return false;
    if (Has(C, Request::Jump) && JumpIfAble(C, u"MercInTheAir"))
        return false;

    if (!C->DesiredAccel.IsNullVector())
        ShapeWalkAccel(Pawn, C->DesiredAccel, false);
    FVector P = C->DesiredAccel * (Pawn->GroundControl * Pawn->AccelScale * (bCrouched ? 0.79f : 1.0f));
    float Speed = SizeXY(P) * Pawn->GroundSpeed;
    if (Speed < (bCrouched ? 50.0f : 75.0f))
    {
        Speed = 0.0f;
        P = FVector();
    }
    Pawn->DesiredSpeed = Speed;

    if (SizeXY(P) > 0.0f)
    {
        // Backwards within a band of +-BackwardAngle degrees of hysteresis.
        if (C->BackwardThreshold == 0.0f)
            C->BackwardThreshold = -C->BackwardAngle;
        const FVector X = FlatForward(C->msPosition.Rotation.Yaw);
        const float Sin = std::sin(C->BackwardThreshold * kPi / 180.0f);
        FVector Target = P;
        if (SizeXY(P) * Sin > Dot(P, X))
        {
            Target = P * -1.0f;
            C->BackwardThreshold = C->BackwardAngle;
        }
        else
            C->BackwardThreshold = -C->BackwardAngle;
        SetPawnYaw(Pawn, TurnAngleToward(Pawn->msPosition.Rotation.Yaw, YawOf(Target), 32000.0f * Dt));
    }

    if (Has(C, Request::Crouch))
        CrouchToggle(C, Pawn);

    if (Has(C, Request::Sprint) && !bBusy && C->SprintStamina >= 1.0f && Pawn->GroundControl >= 1.0f)
    {
        if (!bCrouched || CanStand(Pawn))
        {
            if (bCrouched)
                SendChangeAction(C, 1, false);
            C->SprintStartTime = Now;
            SendChangeAction(C, 24, false);
            SendChangeState(C, u"MercSprint");
            return false;
        }
    }
    if (Has(C, Request::RotativeAttack) && Now - C->RotativeAttackTime > C->RotativeAttackDelay && !bBusy)
    {
        if (!bCrouched || CanStand(Pawn))
        {
            if (bCrouched)
                SendChangeAction(C, 1, false);
            SendChangeAction(C, 180, false);
            SendChangeState(C, u"MercRotativeAttack");
            return false;
        }
    }
    Pawn->msPhysics.Acceleration = Flat(P) * 1000.0f;
    CalcWalkVelocity(Pawn, SafeUnit(Flat(P)), Dt, Speed, 8.0f, 0, false);
    return false;
}

bool MercWalking_MyFalling(AController* C, const FStateEventArgs&)
{
    if (!C->Pawn)
        return false;
    if (IsCrouched(C->Pawn) && CanStand(C->Pawn))
        SendChangeAction(C, 1, false);
    SendChangeAction(C, 20, false);
    SendChangeState(C, u"MercInTheAir");
    return false;
}

bool ReturnTrue(AController*, const FStateEventArgs&)
{
    return true;
}

const FStateBodyRow Rows[] = {
    {u"SpyWalking", EStateEvent::PawnMove, &SpyWalking_PawnMove},
    {u"SpyWalking", EStateEvent::MyFalling, &SpyWalking_MyFalling},
    {u"SpyWalking", EStateEvent::EndState, &SpyWalking_EndState},
    {u"SpyWalking", EStateEvent::CtrlSeqAnimEnd, &SpyWalking_CtrlSeqAnimEnd},
    {u"WalkingHalfTurn", EStateEvent::PawnMove, &WalkingHalfTurn_PawnMove},
    {u"WalkingHalfTurn", EStateEvent::CtrlSeqAnimEnd, &WalkingHalfTurn_CtrlSeqAnimEnd},
    {u"MercWalking", EStateEvent::PawnMove, &MercWalking_PawnMove},
    {u"MercBinocular", EStateEvent::PawnMove, &MercWalking_PawnMove},
    {u"MercWalking", EStateEvent::MyFalling, &MercWalking_MyFalling},
    // Class-wide: the collision notifications count as handled.
    {nullptr, EStateEvent::NotifyBump, &ReturnTrue},
    {nullptr, EStateEvent::NotifyHitWall, &ReturnTrue},
    {nullptr, EStateEvent::NotifyLanded, &ReturnTrue},
};
} // namespace

bool ChannelPlays(APawn* Pawn, int32_t Index, FName Sequence, bool bTarget)
{
    FAnimChannels* Channels = PawnChannels(Pawn);
    const FAnimChannel* Channel = Channels ? Channels->GetChannel(Index) : nullptr;
    return Channel && Channels->ChannelAnimName(Index) == Sequence &&
           (bTarget ? Channel->TargetWeight : Channel->Weight) != 0.0f;
}

const FStateBodyRow* GetWalkingStateRows(int32_t& Count)
{
    Count = int32_t(sizeof(Rows) / sizeof(Rows[0]));
    return Rows;
}

void ShapeWalkAccel(APawn* Pawn, FVector& Accel, bool bCrouchCap)
{
    const float Len = std::sqrt(Dot(Accel, Accel));
    if (Len <= 0.0f)
        return;
    if ((Pawn->PawnFlags & PawnStatus::OnFloor) && Pawn->slopeNormal.Z >= Pawn->WalkableFloorZ)
    {
        const FVector A = Accel * (1.0f / Len);
        const float Cn = std::sqrt(Dot(Cross(A, Pawn->slopeNormal), Cross(A, Pawn->slopeNormal)));
        float F = std::max(0.5f, Cn * Cn);
        if (bCrouchCap && IsCrouched(Pawn) && Cn < 0.9f && F * Len > 0.45f)
            F = 0.45f / Len;
        Accel = Accel * F;
        return;
    }
    // On steps the walking physics keeps the step vector (one tread's run
    // across, its rise up); the flight of steps acts as the slope it makes:
    // t runs along the treads, u is the flight's normal, and the push up or
    // down the flight is damped as on a slope of that pitch. A step vector of
    // no more than 15 units across is a lone kerb, not a flight.
    const FVector& W = Pawn->StepVector;
    const float WLen = std::sqrt(Dot(W, W));
    if ((Pawn->PawnFlags & PawnFlag_ProbablyOnSteps) && W.X * W.X + W.Y * W.Y > 225.0f && WLen > 0.0f)
    {
        const FVector A = Accel * (1.0f / Len);
        const FVector T = SafeUnit(Cross(W, FVector(0.0f, 0.0f, 1.0f)));
        const FVector U = Cross(T, W) * (1.0f / WLen);
        const FVector UxA = Cross(U, A);
        const float C = std::sqrt(Dot(UxA, UxA));
        float F = std::max(0.5f, C * C);
        if (bCrouchCap && IsCrouched(Pawn) && F * Len > 0.45f)
            F = 0.45f / Len;
        Accel = Accel * F;
    }
}

float HorizontalSpeed(const APawn* Pawn)
{
    return SizeXY(Pawn->msPhysics.Velocity);
}

void KeepBodyWithinAimCone(AController* C, int32_t AimYaw, float MaxAngleDeg, float Rate, float DeltaTime)
{
    APawn* Pawn = C->Pawn;
    if (!Pawn)
        return;
    const int32_t D = Wrap16(int64_t(AimYaw) - Pawn->msPosition.Rotation.Yaw);
    const int32_t L = int32_t(MaxAngleDeg * 182.04445f);
    const int32_t MaxTurn = int32_t(Rate * DeltaTime);
    int32_t Turn = 0;
    if (D > L)
        Turn = std::min(D - L, MaxTurn);
    else if (D < -L)
        Turn = std::max(D + L, -MaxTurn);
    if (Turn)
        SetPawnYaw(Pawn, Pawn->msPosition.Rotation.Yaw + Turn);
}

bool JumpIfAble(AController* C, const char16_t* AirState)
{
    if (IsCrouched(C->Pawn) && !CanStand(C->Pawn))
    {
        C->ActionRequests &= ~Request::Jump;
        return false;
    }
    JumpFromGround(C, AirState);
    return true;
}

float ApplyStartHysteresis(AController* C, APawn* Pawn, float Speed)
{
    const float Start = IsCrouched(Pawn) ? Pawn->CrouchStartSpeed : Pawn->StandStartSpeed;
    if (Speed < Start - C->SpeedHysteresis)
    {
        C->SpeedHysteresis = 0.0f;
        return 0.0f;
    }
    C->SpeedHysteresis = 10.0f;
    return Speed;
}

void JumpFromGround(AController* C, const char16_t* AirState)
{
    if (IsCrouched(C->Pawn))
        SendChangeAction(C, 1, false);
    SendChangeAction(C, 18, false);
    SendChangeState(C, AirState);
}
