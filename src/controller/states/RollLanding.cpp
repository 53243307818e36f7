// The short states between walking and the traversals: the spy's roll, its
// crawl under low obstacles (hyper-crouch) and the landings.

#include "controller/core/ControllerMath.h"
#include "controller/player/InputMapper.h"
#include "controller/states/StateBodies.h"
#include "engine/actor/ControllerRecords.h"
#include "pawn/movement/Walking.h"

#include <algorithm>
#include <cmath>

using namespace ControllerMath;

namespace
{
bool SpyRoll_PawnMove(AController* C, const FStateEventArgs& Args)
{
    APawn* Pawn = C->Pawn;
    if (!Pawn)
        return false;
    const float Dt = Args.DeltaTime;
    // The press is kept as a queued jump, which SpyRoll_CtrlSeqAnimEnd acts on when the roll's
    // animation ends.
    if (C->ActionRequests & Request::Jump)
        C->ActionRequests |= Request::RollJumpQueued;
    if (C->ActionRequests & Request::Crouch)
        SendChangeAction(C, 149, false);
    // The roll runs along the facing (sliding along walls is the walking physics').
    const FVector D = FlatForward(Pawn->msPosition.Rotation.Yaw);
    Pawn->DesiredSpeed =
        Pawn->RollSpeed * ((Pawn->PawnFlags & PawnStatus::RolledFromCrouch) ? C->CrouchRollSpeedScale : C->RollSpeedScale);
    // Only the length of Shaped is used: if shaping cuts the unit vector to 0.5, the speed halves
    // while the roll still runs along D.
    FVector Shaped = D;
    ShapeWalkAccel(Pawn, Shaped, false);
    Pawn->DesiredSpeed *= std::sqrt(Dot(Shaped, Shaped));
    // No return here: this tick's acceleration and velocity are still set after the state change.
    if (!(Pawn->PawnFlags & PawnStatus::Rolling))
        SendChangeState(C, u"SpyWalking");
    Pawn->msPhysics.Acceleration = D * 1000.0f;
    CalcWalkVelocity(Pawn, D, Dt, Pawn->DesiredSpeed, 8.0f, 0, false);
    return false;
}

bool SpyRoll_CtrlSeqAnimEnd(AController* C, const FStateEventArgs& Args)
{
    APawn* Pawn = C->Pawn;
    if (!Pawn || C->msNetwork.RemoteRole == ROLE_AutonomousProxy || Args.Channel != 0)
        return false;
    Pawn->PawnFlags |= PawnStatus::MayInteract;
    if ((C->ActionRequests & Request::RollJumpQueued) && Pawn->GroundControl > 0.9f)
    {
        C->ActionRequests &= ~Request::RollJumpQueued;
        // With no room to stand the jump is dropped, since its queued bit is already cleared.
        if (IsCrouched(Pawn) && !CanStand(Pawn))
        {
            SendChangeState(C, u"SpyWalking");
            return false;
        }
        // Cleared before leaving, because SpyRoll_PawnMove takes a missing Rolling flag as the
        // sign to go to SpyWalking.
        Pawn->PawnFlags &= ~PawnStatus::Rolling;
        if (Pawn->WeaponLoaded == 3)
            SendChangeAction(C, 4, false);
        if (IsCrouched(Pawn))
            SendChangeAction(C, 1, false);
        SendChangeState(C, u"SpyInTheAir");
        SendChangeAction(C, 18, false);
        return false;
    }
    // A queued jump without ground control stays queued.
    SendChangeState(C, u"SpyWalking");
    return false;
}

bool SpyRoll_MyFalling(AController* C, const FStateEventArgs&)
{
    SendChangeAction(C, 20, false);
    SendChangeState(C, u"SpyInTheAir");
    return false;
}

// Starts the target yaw at the present facing, so the crawl begins without a turn.
bool SpyHyperCrouch_BeginState(AController* C, const FStateEventArgs&)
{
    if (C->Pawn)
        C->Pawn->HyperCrouchYaw = C->Pawn->msPosition.Rotation.Yaw;
    return false;
}

bool SpyHyperCrouch_PawnMove(AController* C, const FStateEventArgs& Args)
{
    APawn* Pawn = C->Pawn;
    if (!Pawn)
        return false;
    // Outside physics mode 14 the target yaw just follows the body, so no old turn is waiting when
    // the crawl takes over.
    if (Pawn->msPhysics.Physics != 14)
    {
        Pawn->HyperCrouchYaw = Pawn->msPosition.Rotation.Yaw;
        return false;
    }
    FVector P = C->DesiredAccel * (1000.0f * Pawn->GroundControl * Pawn->AccelScale);
    // The largest turn this tick: 0.05 s allows 1000 yaw units. The 1.6 s cap gives 32000, just
    // under the half turn of 32768, so the two limits below cannot overlap.
    const int32_t S = int32_t(std::min(Args.DeltaTime, 1.6f) * 20000.0f);
    const FVector F = FlatForward(Pawn->msPosition.Rotation.Yaw);
    FVector D = P;
    // Input more than about 107 degrees off the facing means crawling backward: the body turns
    // toward the opposite of P while P itself still drives the motion.
    if (Dot(F, P) < -0.3f * SizeXY(P))
        D = P * -1.0f;
    // Out of the crawl in place when standing fits.
    if (SizeXY(P) == 0.0f && CanStand(Pawn))
    {
        Pawn->PawnFlags |= PawnStatus::LowEscape;
        SendChangeAction(C, 298, false);
        SendChangeState(C, u"SpyWalking");
        return false;
    }
    if (SizeXY(D) > 0.0f)
    {
        // Delta is wrapped to 0..65535, and values above 32768 are turns the other way. From yaw
        // 1000 to 64536 Delta is 63536, a turn of -2000; with S at 1000 it becomes 64536, a turn
        // of -1000.
        int32_t Delta = Unsigned16(int64_t(YawOf(D)) - Pawn->msPosition.Rotation.Yaw);
        const bool bLimited = (Delta <= 32768 && Delta > S) || (Delta > 32768 && Delta < 65536 - S);
        if (Delta <= 32768 && Delta > S)
            Delta = S;
        else if (Delta > 32768 && Delta < 65536 - S)
            Delta = 65536 - S;
        // When almost still (under 10 units a second) and not yet able to face the wanted way this
        // tick, the pawn turns on the spot before it moves.
        if (bLimited && HorizontalSpeed(Pawn) * HorizontalSpeed(Pawn) < 100.0f)
            P = FVector();
        P.Z = 0.0f;
        Pawn->HyperCrouchYaw = Pawn->msPosition.Rotation.Yaw + Delta;
    }
    if (SizeXY(P) < 1.0f)
        P = FVector();
    // The factor 0.001 undoes the 1000 in P: a P of length 1000 gives 1.5 times HyperCrouchSpeed.
    Pawn->DesiredSpeed = Pawn->HyperCrouchSpeed * SizeXY(P) * 1.5f * 0.001f;
    if (Pawn->DesiredSpeed == 0.0f)
        P = FVector();
    Pawn->msPhysics.Acceleration = P;
    CalcWalkVelocity(Pawn, SafeUnit(P), Args.DeltaTime, Pawn->DesiredSpeed, 8.0f, 0, false);
    return false;
}

// A crouch request counts here only while the LowEscape flag, set on leaving the crawl, is still
// on.
bool SpyLowEscape_PawnMove(AController* C, const FStateEventArgs&)
{
    if (C->Pawn && (C->ActionRequests & Request::Crouch) && (C->Pawn->PawnFlags & PawnStatus::LowEscape))
        SendChangeAction(C, 148, false);
    return false;
}

// The state names must match the strings given to SendChangeState, since a body is tied to its
// state by name.
const FStateBodyRow Rows[] = {
    {u"SpyRoll", EStateEvent::PawnMove, &SpyRoll_PawnMove},
    {u"SpyRoll", EStateEvent::CtrlSeqAnimEnd, &SpyRoll_CtrlSeqAnimEnd},
    {u"SpyRoll", EStateEvent::MyFalling, &SpyRoll_MyFalling},
    {u"SpyHyperCrouch", EStateEvent::BeginState, &SpyHyperCrouch_BeginState},
    {u"SpyHyperCrouch", EStateEvent::PawnMove, &SpyHyperCrouch_PawnMove},
    {u"SpyLowEscape", EStateEvent::PawnMove, &SpyLowEscape_PawnMove},
};
} // namespace

const FStateBodyRow* GetRollLandingStateRows(int32_t& Count)
{
    Count = int32_t(sizeof(Rows) / sizeof(Rows[0]));
    return Rows;
}
