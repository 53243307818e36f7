// The mercenary's sprint with its stamina gauge, the sprint bump, and the
// drone pilot, in which the pawn stands still while the player steers.

#include "controller/core/ControllerMath.h"
#include "controller/core/GeneralNatives.h"
#include "controller/player/InputMapper.h"
#include "controller/states/StateBodies.h"
#include "engine/actor/ControllerRecords.h"
#include "object/script/ScriptEvents.h"
#include "pawn/movement/Walking.h"

#include <algorithm>
#include <cmath>

using namespace ControllerMath;

namespace
{
// Moves SprintStartTime back so that the time since it, divided by SprintRecoverTime, equals the
// given stamina: with a recover time of 10 and stamina 0.3, the start lies 3 behind the level
// time. MercSprint_PawnMove reads the same field as the start of the drain over SprintDuration, so
// a sprint that ends must convert it here.
void RefillFrom(AController* C, float Stamina)
{
    C->SprintStartTime = LevelTimeOf(C) - C->SprintRecoverTime * Stamina;
}

bool MercSprint_BeginState(AController* C, const FStateEventArgs&)
{
    C->SprintTarget = nullptr;
    if (auto* P = Cast<APlayerController>(C))
    {
        P->PlayerControllerFlags &= ~(PCFlag::GestureAllowed | PCFlag::ViewKeepsPawnPitch);
        P->SprintTime = 0.0f;
        P->SprintStatCounted = 0.0f;
    }
    return false;
}

// One movement step of the sprint: limits the view, ramps the speed, turns the body towards the
// wanted direction, then recomputes the stamina and leaves the state when the sprint can't go on.
bool MercSprint_PawnMove(AController* C, const FStateEventArgs& Args)
{
    APawn* Pawn = C->Pawn;
    if (!Pawn)
        return false;
    const float Dt = Args.DeltaTime;
    // A full turn is 65536 units, so this holds the pitch to about 77 degrees up or down.
    C->ViewRotation.Pitch = std::clamp(C->ViewRotation.Pitch, -14000, 14000);
    KeepBodyWithinAimCone(C, C->ViewRotation.Yaw, 0.0f, 32000.0f, Dt);
    ApplyControllerRotation(C);
    C->ActionRequests &= ~Request::Jump;
    if (!C->DesiredAccel.IsNullVector())
        ShapeWalkAccel(Pawn, C->DesiredAccel, false);
    FVector P = C->DesiredAccel * Pawn->GroundControl;
    const float T = std::sqrt(Dot(P, P)) * C->SprintSpeed;
    const float Ramp = 400.0f * Dt;
    // The speed moves towards T by at most 400 per second but never drops below 300: at Dt 0.05,
    // 350 with a target of 600 becomes 370, while 310 with no input stops at 300 instead of 290.
    Pawn->DesiredSpeed = std::max(Pawn->DesiredSpeed + std::clamp(T - Pawn->DesiredSpeed, -Ramp, Ramp), 300.0f);
    if (T == 0.0f)
        P = FVector();
    if (SizeXY(P) > 0.0f)
    {
        const int32_t S = int32_t(80000.0f * Dt);
        // Delta is the turn taken modulo 65536, so values from 32768 up mean turning the other
        // way. With S at 4000, a difference of 6536 is cut to 4000, and one of -10000 wraps to
        // 55536 and is raised to 61536, which is -4000.
        int32_t Delta = Unsigned16(int64_t(YawOf(P)) - Pawn->msPosition.Rotation.Yaw);
        if (Delta < 32768 && Delta > S)
            Delta = S;
        else if (Delta >= 32768 && Delta < 65536 - S)
            Delta = 65536 - S;
        SetPawnYaw(Pawn, Pawn->msPosition.Rotation.Yaw + Delta);
        P.Z = 0.0f;
    }
    C->ActionRequests &= ~Request::Crouch;
    Pawn->msPhysics.Acceleration = P * 1000.0f;
    CalcWalkVelocity(Pawn, T == 0.0f ? FVector() : SafeUnit(P), Dt, Pawn->DesiredSpeed, 8.0f, 0, false);

    // Stamina drains linearly from the start time: 6 seconds into a SprintDuration of 8 leaves
    // 0.25.
    C->SprintStamina = std::max(0.0f, 1.0f - (LevelTimeOf(C) - C->SprintStartTime) / C->SprintDuration);
    if (C->SprintStamina <= 0.0f || !(C->ActionRequests & Request::Sprint) || Pawn->GroundControl < 1.0f)
    {
        // Must follow the stamina update above, since it turns that value into the recovery's
        // start time.
        RefillFrom(C, C->SprintStamina);
        SendChangeAction(C, 297, false);
        SendChangeState(C, u"MercWalking");
    }
    return false;
}

bool MercSprint_MyFalling(AController* C, const FStateEventArgs&)
{
    RefillFrom(C, C->SprintStamina);
    SendChangeAction(C, 20, false);
    SendChangeState(C, u"MercInTheAir");
    return false;
}

bool MercSprint_EndState(AController* C, const FStateEventArgs&)
{
    // Even the shortest sprint costs one StaminaSoundStep: with a step of 0.1, leaving at 0.97
    // stores 0.9. The refill is repeated because the cap may have changed the value.
    C->SprintStamina = std::min(C->SprintStamina, 1.0f - C->StaminaSoundStep);
    RefillFrom(C, C->SprintStamina);
    C->StaminaSoundLevel = C->SprintStamina;
    return false;
}

bool MercSprint_NotifyHitWall(AController* C, const FStateEventArgs& Args)
{
    APawn* Pawn = C->Pawn;
    if (C->msNetwork.RemoteRole == ROLE_AutonomousProxy)
        return false;
    if (!Pawn)
        return true;
    const FVector N = SafeUnit(Flat(Args.HitNormal));
    const FVector F = FlatForward(Pawn->msPosition.Rotation.Yaw);
    const float V = HorizontalSpeed(Pawn);
    // Bumps only when the pawn faces within about 30 degrees of straight into the wall, or has
    // almost stopped (below about 3.2 units per second). A glancing touch at speed lets the sprint
    // go on.
    if (Dot(F, N) < -0.866f || V * V < 10.0f)
    {
        // Kept before the state change because MercSprint_EndState can lower SprintStamina; the
        // refill below then starts from the uncapped value.
        const float Before = C->SprintStamina;
        SendChangeAction(C, 124, true);
        SendChangeState(C, u"MercWaitForSprintBump");
        RefillFrom(C, Before);
    }
    return true;
}

bool MercSprint_NotifyBump(AController* C, const FStateEventArgs& Args)
{
    if (C->msNetwork.RemoteRole == ROLE_AutonomousProxy)
        return true;
    auto* Other = Cast<APawn>(Args.Other);
    if (!Other || (Other->ActorFlags & AF_DeleteMe))
        return true;
    const FVector To = Other->msPosition.Location - C->msPosition.Location;
    // A pawn level with or behind this one doesn't stop the sprint.
    if (Dot(To, FlatForward(C->msPosition.Rotation.Yaw)) <= 0.0f)
        return true;
    FScriptEventCall Call(C, FName(u"tellServerForSprintBump"));
    // A script version of the event takes precedence; the native call is the fallback.
    if (Call.IsFound())
        Call.Add(FScriptEventValue(static_cast<UObject*>(Other))).Call();
    else
        TellServerForSprintBump(C, Other);
    SendChangeAction(C, 139, true);
    SendChangeState(C, u"MercWaitForSprintBump");
    return true;
}

bool DronePilot_BeginState(AController* C, const FStateEventArgs&)
{
    if (C->Pawn && C->msNetwork.RemoteRole != ROLE_AutonomousProxy)
        C->Pawn->DesiredVelocity = FVector();
    return false;
}

bool DronePilot_EndState(AController* C, const FStateEventArgs&)
{
    if (DecidesLocally(C))
        SendChangeAction(C, 249, false);
    if (C->msNetwork.RemoteRole != ROLE_AutonomousProxy)
    {
        FScriptEventCall Call(C, FName(u"ClientStopRemoteCamView"));
        Call.Add(FScriptEventValue(static_cast<UObject*>(nullptr))).Call();
    }
    return false;
}

// Repeated on each move, so a velocity set after BeginState doesn't carry the pawn along.
bool DronePilot_PawnMove(AController* C, const FStateEventArgs&)
{
    // The pawn stands while its player steers the drone.
    if (C->Pawn)
        C->Pawn->DesiredVelocity = FVector();
    return false;
}

// The end of the bump's animation on the root's channel 0 ends the wait:
// back to walking (the server's copy of a remote player follows its owner).
bool MercWaitForSprintBump_CtrlSeqAnimEnd(AController* C, const FStateEventArgs& Args)
{
    if (C->msNetwork.RemoteRole == ROLE_AutonomousProxy || Args.Channel != 0 || Args.NodeName != FName(u"RootNode"))
        return false;
    SendChangeState(C, u"MercWalking");
    return false;
}

// The handlers above are local to this source and reached only through this table, so a new one
// needs its own row. The state names must match those given to SendChangeState.
const FStateBodyRow Rows[] = {
    {u"MercSprint", EStateEvent::BeginState, &MercSprint_BeginState},
    {u"MercSprint", EStateEvent::PawnMove, &MercSprint_PawnMove},
    {u"MercSprint", EStateEvent::MyFalling, &MercSprint_MyFalling},
    {u"MercSprint", EStateEvent::EndState, &MercSprint_EndState},
    {u"MercSprint", EStateEvent::NotifyHitWall, &MercSprint_NotifyHitWall},
    {u"MercSprint", EStateEvent::NotifyBump, &MercSprint_NotifyBump},
    {u"DronePilot", EStateEvent::BeginState, &DronePilot_BeginState},
    {u"DronePilot", EStateEvent::EndState, &DronePilot_EndState, true},
    {u"DronePilot", EStateEvent::PawnMove, &DronePilot_PawnMove},
    {u"MercWaitForSprintBump", EStateEvent::CtrlSeqAnimEnd, &MercWaitForSprintBump_CtrlSeqAnimEnd},
};
} // namespace

const FStateBodyRow* GetSprintDroneStateRows(int32_t& Count)
{
    Count = int32_t(sizeof(Rows) / sizeof(Rows[0]));
    return Rows;
}

// The look-ahead yaw of the sprint: the view yaw moved by the look input.
// The product leaves 32 bits for strong input, so it is taken in 64 bits
// and reduced to one turn.
int32_t SprintLookAheadYaw(int32_t ViewYaw, float Look)
{
    // A Look of 600 already gives 2457000000, past the 32-bit limit. From yaw 0, a Look of 1 gives
    // 4095000, which reduces to 31768.
    const int64_t Offset = int64_t(double(Look) * 4095000.0);
    return Unsigned16(int64_t(ViewYaw) + Offset);
}
