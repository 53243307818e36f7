// The generic actor tick and its companions: the owner-first test, the
// script tick with state code, timer and life span, and the controller's own
// tick step.

#include "engine/actor/Actor.h"

#include "engine/actor/AIControllerTickHook.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/level/Level.h"

#include <algorithm>
#include <cmath>

namespace
{
// Seconds off screen after which a dormant actor of a standalone game skips its tick.
constexpr double DormantAfter = 5.0;
// A life span at or below this ends the actor.
constexpr float LifeSpanEnd = 0.0001f;

// An actor without a Level reads as time zero, so callers need no test of their own.
float TimeSecondsOf(const AActor* Actor)
{
    return Actor->Level ? Actor->Level->TimeSeconds : 0.0f;
}
} // namespace

// Returns 0 only when the actor was put off because its owner has not ticked; the other paths
// return 1, even when little or nothing was done. After the common checks the network roles pick
// one branch, with a RemoteRole of autonomous proxy tested before the actor's own Role.
int32_t AActor::TickActor(float DeltaSeconds, int32_t InTickType)
{
    ULevel* TickLevel = OwningLevel;
    if (!TickLevel)
        return 1;
    const uint8_t Physics = msPhysics.Physics;
    // All conditions must hold. With LevelTime 12.0 an actor last drawn at 6.5 is 5.5 seconds off
    // screen and skips; one drawn at 7.0 is at exactly 5.0 and still ticks.
    if ((ActorFlags2 & AF2_DormantTick) && (Physics == PHYS_None || Physics == PHYS_Stationary) &&
        TickLevel->LevelTime - double(LastDrawnTime) > DormantAfter && Level && Level->NetMode == NetMode_Standalone)
    {
        // Marked although skipped, because actors it owns wait in CheckOwnerTicked until their
        // owner is marked.
        MarkTickedIn(TickLevel);
        return 1;
    }
    // Must come before the mark: an actor that was put off has not ticked yet.
    if (!CheckOwnerTicked())
        return 0;
    MarkTickedIn(TickLevel);
    if (InTickType == LevelTick_ViewportsOnly && !ReservedQueryC())
        return 1;
    PlayMeshAnim(DeltaSeconds);

    if (msNetwork.RemoteRole == ROLE_AutonomousProxy)
    {
        APlayerController* Player = GetOwningPlayerController(this);
        if (Player && Player->IsLocalController())
            TickScriptAndTimers(DeltaSeconds);
        else
        {
            if (!IsBeingDestroyed())
                SendActorEvent(this, ActorEvents::Tick, DeltaSeconds);
            // The same order as in TickScriptAndTimers, but without the life span, and with
            // physics only when the player's last move time lies too far back.
            RunStateCode(DeltaSeconds);
            AdvanceTimer(this, DeltaSeconds);
            // The event, state code or timer can have deleted the actor, so this is tested before
            // it is moved.
            if (IsBeingDeleted())
                return 1;
            if (msPhysics.Physics != PHYS_None && Player)
            {
                const float Now = TimeSecondsOf(this);
                // With a ClientUpdateInterval of 0.1, a gap of 0.04 is left alone and a gap of
                // 0.06 is made up in one step. A move time of zero blocks the step.
                if (Now - Player->LastServerMoveTime > 0.5f * Player->ClientUpdateInterval &&
                    Player->LastServerMoveTime != 0.0f)
                {
                    if (!msPhysics.Velocity.IsNullVector())
                        PhysicsStep(Now - Player->LastServerMoveTime);
                    // Moved on even at zero velocity, so that idle time is not made up in one long
                    // step later.
                    Player->LastServerMoveTime = Now;
                }
            }
        }
    }
    else if (msNetwork.Role == ROLE_AutonomousProxy || msNetwork.Role == ROLE_Authority)
    {
        TickScriptAndTimers(DeltaSeconds);
        if (AsDeviceInterface())
        {
            AsDeviceInterfaceAlt();
            RunDueDelayedEvents(this, TimeSecondsOf(this));
        }
    }
    else if (msNetwork.Role == ROLE_SimulatedProxy)
        TickScriptAndTimersAgain(DeltaSeconds);
    else
    {
        if (IsBeingDeleted())
            return 1;
        // The remaining roles run no script or timers here; only these two physics modes are
        // stepped.
        if (msPhysics.Physics == PHYS_Falling || msPhysics.Physics == PHYS_Stationary)
            PhysicsStep(DeltaSeconds);
    }

    if (!IsBeingDeleted())
        ReservedHookB(DeltaSeconds);
    return 1;
}

// Keeps the order of owner before owned. An actor that comes too early is handed to the level
// through PushSpawnRecord; without an owner or a level there is nothing to wait for.
int32_t AActor::CheckOwnerTicked()
{
    if (Owner && OwningLevel && !OwningLevel->HasTicked(Owner))
    {
        OwningLevel->PushSpawnRecord(this);
        return 0;
    }
    return 1;
}

void AActor::TickScriptAndTimers(float DeltaSeconds)
{
    if (!IsBeingDestroyed())
        SendActorEvent(this, ActorEvents::Tick, DeltaSeconds);
    RunStateCode(DeltaSeconds);
    AdvanceTimer(this, DeltaSeconds);
    // Zero means no limit. A span of 0.05 less a step of 0.1 gives -0.05 and ends the actor. The
    // actor ends in the same call, so a span that lands on exactly zero is not taken for unlimited
    // on the next tick.
    if (LifeSpan != 0.0f)
    {
        LifeSpan -= DeltaSeconds;
        if (LifeSpan <= LifeSpanEnd)
        {
            if (OwningLevel)
                OwningLevel->DestroyLevelActor(this, 0);
            return;
        }
    }
    if (!IsBeingDeleted() && msPhysics.Physics != PHYS_None && msNetwork.Role != ROLE_AutonomousProxy)
        PhysicsStep(DeltaSeconds);
}

FAIControllerTick GAIControllerTick = nullptr;

// Does not call the generic tick, so the owner test, state code, timer and physics steps above are
// not run from here.
int32_t AController::TickActor(float DeltaSeconds, int32_t)
{
    // Marked as ticked, so that its pawn (which waits for it) can tick.
    if (OwningLevel)
        MarkTickedIn(OwningLevel);
    const float Now = TimeSecondsOf(this);
    APlayerReplicationInfo* Info = PlayerReplicationInfo;
    if (msNetwork.Role == ROLE_Authority && Info && Pawn)
    {
        // Limits the mirror to five copies a second: at 10.3 seconds the stamp is 51, and the next
        // copy waits for 52 at 10.4 seconds.
        const int32_t Stamp = int32_t(std::trunc(Now * 5.0f));
        if (Info->PawnMirrorStamp < Stamp)
        {
            Info->PawnLocation = Pawn->msPosition.Location;
            Info->PawnZoneValue = Pawn->msPosition.ZoneRegion.ZoneNumber;
            Info->PawnValue = Pawn->PawnValue;
            Info->PawnStateA = Pawn->PawnState;
            Info->PawnStateB = Pawn->PawnSubState;
            Info->PawnMirrorStamp = Stamp;
            Info->msNetwork.NetFlags |= NF_NetDirty;
        }
    }
    // A progress started at 20 with a duration of 4 stands at 0.25 at time 21. Once it reaches 1
    // it is no longer recomputed.
    if (msNetwork.RemoteRole != ROLE_AutonomousProxy && Pawn && Pawn->PawnState != PawnState_ProgressHeld &&
        Progress < 1.0f)
    {
        // A progress without duration is complete.
        Progress = ProgressDuration > 0.0f ? std::clamp((Now - ProgressStart) / ProgressDuration, 0.0f, 1.0f) : 1.0f;
    }
    // Runs last, so the hook sees the progress of this tick.
    if (GAIControllerTick && !IsBeingDeleted())
        if (auto* AI = Cast<AAIController>(this))
            GAIControllerTick(AI, DeltaSeconds);
    return 1;
}
