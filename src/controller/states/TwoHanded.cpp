// The spy's walks with the two-handed device up: SpyWalking2H keeps the
// body within an aim cone about the camera yaw, so the spy can sidestep and
// back up while aiming; SpyWalkHacking is the same walk with a slower body
// turn while the device locks on a hackable object.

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
// The shared walk of both states; BodyRate is the body's turn a second.
// Returns false when the state was left before the move.
bool TwoHandedWalk(AController* C, float Dt, float BodyRate, bool bAimCone)
{
    APawn* Pawn = C->Pawn;
    const bool bCrouched = IsCrouched(Pawn);
    const int32_t CameraYaw = C->msPosition.Rotation.Yaw;
    if (bAimCone)
        KeepBodyWithinAimCone(C, CameraYaw, C->AimConeAngle, 32000.0f, Dt);
    if (!C->DesiredAccel.IsNullVector())
        ShapeWalkAccel(Pawn, C->DesiredAccel, false);
    FVector P = C->DesiredAccel * (1000.0f * Pawn->GroundControl * Pawn->AccelScale);
    if (SizeXY(P) < 1.0f)
        P = FVector();
    const float Speed =
        ApplyStartHysteresis(C, Pawn, Pawn->GroundSpeed2H * SizeXY(P) * 0.001f * (bCrouched ? 0.575f : 1.0f));
    Pawn->DesiredSpeed = Speed;
    if (Speed == 0.0f)
        P = FVector();

    if (SizeXY(P) > 0.0f)
    {
        // Outside the aim cone the body faces away from the walk; it never
        // turns across its back.
        const FVector Facing = FlatForward(Pawn->msPosition.Rotation.Yaw);
        const FVector T = Dot(Facing, P) / SizeXY(P) < -0.85f ? P * -1.0f : P;
        const int32_t PawnYaw = Pawn->msPosition.Rotation.Yaw;
        int32_t D = Wrap16(int64_t(YawOf(T)) - PawnYaw);
        const int32_t Cc = Wrap16(int64_t(YawOf(T)) - CameraYaw);
        const int32_t L = int32_t(Pawn->AimConeAngle2H * 182.04445f);
        if (Cc > L)
            D -= 32768;
        else if (Cc < -L)
            D += 32768;
        D = Wrap16(D);
        const int32_t Limit = int32_t(BodyRate * Dt);
        int32_t Step = std::clamp(D, -Limit, Limit);
        if (std::abs(Wrap16(int64_t(PawnYaw) + D / 2 - CameraYaw)) > L)
            Step = -Step;
        SetPawnYaw(Pawn, PawnYaw + Step);
    }

    if (!(C->ActionRequests & Request::Use) && Pawn->WeaponLoaded == 3)
    {
        SendChangeAction(C, 4, false);
        SendChangeState(C, u"SpyWalking");
        return false;
    }
    if ((C->ActionRequests & Request::Jump) && Pawn->GroundControl > 0.9f)
    {
        if (bCrouched && !CanStand(Pawn))
            C->ActionRequests &= ~Request::Jump;
        else
        {
            if (Pawn->WeaponLoaded == 3)
                SendChangeAction(C, 4, false);
            if (bCrouched)
                SendChangeAction(C, 1, false);
            SendChangeState(C, u"SpyInTheAir");
            SendChangeAction(C, 18, false);
            return false;
        }
    }
    if ((C->ActionRequests & Request::Crouch) && Pawn->WeaponLoaded != 4 && Pawn->WeaponLoaded != 5)
    {
        if (!bCrouched)
            SendChangeAction(C, 2, false);
        else if (CanStand(Pawn))
            SendChangeAction(C, 1, false);
    }
    Pawn->msPhysics.Acceleration = Flat(P);
    CalcWalkVelocity(Pawn, SafeUnit(Flat(P)), Dt, Pawn->DesiredSpeed, 8.0f, 0, false);
    return true;
}

bool SpyWalking2H_PawnMove(AController* C, const FStateEventArgs& Args)
{
    // The hack starts from the inventory's current item, which answers "none" until the inventory exists.
    if (C->Pawn)
        TwoHandedWalk(C, Args.DeltaTime, 80000.0f, true);
    return false;
}

bool SpyWalkHacking_PawnMove(AController* C, const FStateEventArgs& Args)
{
    if (!C->Pawn || !TwoHandedWalk(C, Args.DeltaTime, 20000.0f, false))
        return false;
    // Without a hacking item the hack ends (the walk of this tick is done).
    SendChangeAction(C, 48, false);
    SendChangeState(C, u"SpyWalking2H");
    return false;
}

bool SpyWalkHacking_EndState(AController* C, const FStateEventArgs&)
{
    if (C->msNetwork.RemoteRole != ROLE_AutonomousProxy && C->Pawn)
        SendChangeAction(C, 370, true);
    return false;
}

bool SpyWalking2H_MyFalling(AController* C, const FStateEventArgs&)
{
    APawn* Pawn = C->Pawn;
    if (!Pawn)
        return false;
    if (IsCrouched(Pawn) && CanStand(Pawn))
        SendChangeAction(C, 1, false);
    SendChangeAction(C, (Pawn->WeaponLoaded == 4 || Pawn->WeaponLoaded == 1) ? 20 : 258, false);
    SendChangeState(C, u"SpyInTheAir");
    return false;
}

const FStateBodyRow Rows[] = {
    {u"SpyWalking2H", EStateEvent::PawnMove, &SpyWalking2H_PawnMove},
    {u"SpyWalking2H", EStateEvent::MyFalling, &SpyWalking2H_MyFalling},
    {u"SpyWalkHacking", EStateEvent::PawnMove, &SpyWalkHacking_PawnMove},
    {u"SpyWalkHacking", EStateEvent::EndState, &SpyWalkHacking_EndState},
};
} // namespace

const FStateBodyRow* GetTwoHandedStateRows(int32_t& Count)
{
    Count = int32_t(sizeof(Rows) / sizeof(Rows[0]));
    return Rows;
}
