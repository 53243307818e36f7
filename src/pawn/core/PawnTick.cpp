/*
 * Runs a pawn's frame: TickPawn settles ropes, lights and mesh animation, then picks one way to
 * move the pawn by its network roles and controller. Another machine's copy is smoothed, a locally
 * run pawn goes through its script and timers, a server-controlled one steps its physics here, and
 * a remote player's pawn plays out the move its controller holds. Look, aim, timed effects and the
 * post tick follow whichever path ran, unless the pawn was deleted on the way. The server paths
 * share the controller's ServerMoveTimeStamp, which marks the time up to which the pawn has
 * already been moved.
 */
#include "pawn/core/PawnTick.h"

#include "core/Random.h"
#include "engine/actor/ControllerHooks.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/level/Level.h"
#include "engine/level/LevelHits.h"
#include "pawn/core/PawnEvents.h"
#include "pawn/core/PawnLook.h"
#include "pawn/core/PawnPhysics.h"
#include "pawn/core/PawnPostTick.h"
#include "pawn/core/PawnSmoothing.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float DormantAfterSeconds = 5.0f;

// A 16-bit angle difference in -32768..32767.
int32_t AngleDelta(int32_t From, int32_t To)
{
    // The mask makes the difference wrap: from 65000 to 500 is -64500, which becomes 1036, the
    // short way across zero. The other direction gives 64500 and so -1036. Exactly half a turn
    // yields -32768.
    int32_t Delta = (To - From) & 0xFFFF;
    return Delta > 32767 ? Delta - 65536 : Delta;
}

// Turns From toward To by at most Step units along the shorter arc.
int32_t TurnToward(int32_t From, int32_t To, int32_t Step)
{
    // The result is not wrapped back into 16 bits: 65000 turned toward 500 with a large enough
    // Step gives 66036, the same angle as 500.
    const int32_t Delta = AngleDelta(From, To);
    return From + std::clamp(Delta, -Step, Step);
}

// Rotation goes through the level's move instead of being written to the pawn, and Delta lets a
// caller shift the pawn in the same move.
void TurnPawn(APawn* Pawn, const FRotator& Rotation, const FVector& Delta = FVector())
{
    if (!Pawn->OwningLevel)
        return;
    FMoveHit Hit;
    Pawn->OwningLevel->MoveActorAndAttached(Pawn, Delta, Rotation, Hit);
}

// The rope the pawn rides or threw lets go when the pawn leaves its modes.
void ReleaseRopes(APawn* Pawn)
{
    const uint8_t Mode = Pawn->msPhysics.Physics;
    // The zip-line rope is only forgotten here, not destroyed. Root motion keeps both ropes.
    if (Pawn->ZipLineRope && Mode != PawnPhysics::OnZipLine && Mode != PawnPhysics::RootMotion)
        Pawn->ZipLineRope = nullptr;
    if (Pawn->HookRope && Mode != PawnPhysics::Falling && Mode != PawnPhysics::RootMotion)
    {
        const FVector& V = Pawn->msPhysics.Velocity;
        const float Across = std::sqrt(V.X * V.X + V.Y * V.Y);
        // A walking pawn keeps its hook only at a horizontal speed of 50 or less and with the
        // straight-drop flag set; vertical speed does not count.
        const bool Holds = Mode == PawnPhysics::Walking && Across <= 50.0f && (Pawn->PawnFlags & PawnFlag_StraightDrop);
        if (!Holds && Pawn->HookActor)
        {
            // The pointer is cleared before the destruction, so the pawn no longer refers to a
            // hook that is going away. HookRope stays set, and the null HookActor is what stops a
            // second destruction in later frames.
            AActor* Hook = Pawn->HookActor;
            Pawn->HookActor = nullptr;
            if (Pawn->OwningLevel)
                Pawn->OwningLevel->DestroyLevelActor(Hook);
        }
    }
}
// Whether this is the copy of a pawn that another machine moves: a
// simulated proxy, or an autonomous one that no controller here drives (a
// client receives another player's pawn with the role the server gives its
// owner).
bool IsOtherMachinesCopy(const APawn* Pawn, const AActor* LocalPlayer)
{
    const uint8_t Role = Pawn->msNetwork.Role;
    if (Role == ROLE_SimulatedProxy)
        return true;
    if (Role != ROLE_AutonomousProxy || Pawn->Controller)
        return false;
    // The local player may already name this pawn as its own while the pawn's Controller is still
    // null; such a pawn is not treated as a copy.
    const auto* Local = Cast<AController>(LocalPlayer);
    return !(Local && Local->Pawn == Pawn);
}

// The authority's own player: its pawn's physics step ran in the tick just
// made, and the player's after-physics work (its state's look, the pawn's
// view angles) follows it before the pawn's look and aim read them. (A
// client's own pawn is stepped, and followed likewise, in its player's tick.)
void AfterLocalPlayersStep(APawn* Pawn, float DeltaTime)
{
    auto* Player = Cast<APlayerController>(Pawn->Controller);
    if (GControllerHooks && Player && Pawn->msNetwork.Role == ROLE_Authority && Player->Pawn == Pawn &&
        Player->IsLocalController() && !Player->ControlledByServer() && !Pawn->IsBeingDeleted())
        GControllerHooks->AfterPawnPhysics(Player, DeltaTime);
}
} // namespace

bool IsAnimatedByLocalPlayer(const APawn* Pawn)
{
    const AActor* LocalPlayer = Pawn && Pawn->Level ? Pawn->Level->LocalPlayerController : nullptr;
    return LocalPlayer && LocalPlayer == Pawn->Controller && !Pawn->Controller->ControlledByServer();
}

void RunScriptTick(APawn* Pawn, float DeltaTime)
{
    // A pawn being destroyed gets no Tick event, but its state code and timer still advance.
    if (!Pawn->IsBeingDestroyed())
        SendActorEvent(Pawn, ActorEvents::Tick, DeltaTime);
    Pawn->RunStateCode(DeltaTime);
    AActor::AdvanceTimer(Pawn, DeltaTime);
}

// Returns 0 only when the owner has not ticked yet, before the pawn is marked or changed; every
// other exit returns 1.
int32_t TickPawn(APawn* Pawn, float DeltaTime, int32_t TickKind)
{
    ULevel* Level = Pawn->OwningLevel;
    if (!Level)
        return 1;
    // Only a standalone game skips pawns this way: one last drawn at 10 s does nothing once the
    // level time passes 15 s. It still counts as ticked.
    if ((Pawn->ActorFlags2 & AF2_DormantTick) && Level->LevelTime - double(Pawn->LastDrawnTime) > DormantAfterSeconds &&
        Pawn->Level && Pawn->Level->NetMode == NetMode_Standalone)
    {
        Pawn->MarkTickedIn(Level);
        return 1;
    }
    if (!Pawn->CheckOwnerTicked())
        return 0;
    Pawn->MarkTickedIn(Level);
    if (TickKind == LevelTick_ViewportsOnly && !Pawn->ReservedQueryC())
        return 1;
    // These run before this frame's movement, so they judge the physics mode and velocity the
    // previous frame left behind.
    ReleaseRopes(Pawn);
    UpdateGoggleLights(Pawn);
    FadeChannel10WhileMoving(Pawn);
    if (Pawn->msPhysics.Velocity.Length() > 15.0f && Pawn->msPhysics.Physics == PawnPhysics::Walking &&
        Pawn->WeaponGripMode == 0)
        Pawn->WeaponGripMode = 1;

    AActor* LocalPlayer = Pawn->Level ? Pawn->Level->LocalPlayerController : nullptr;
    // The local player's own pawn is left out, so that its animation is not advanced from here.
    if (!IsAnimatedByLocalPlayer(Pawn))
        Pawn->PlayMeshAnim(DeltaTime);

    // RemoteRole decides first. With an autonomous remote side but no owning player controller,
    // neither branch moves the pawn or runs its script, yet the look and timed work below still
    // happens.
    if (Pawn->msNetwork.RemoteRole != ROLE_AutonomousProxy)
    {
        if (IsOtherMachinesCopy(Pawn, LocalPlayer))
            TickSimulated(Pawn, DeltaTime);
        else if (Pawn->msNetwork.Role > ROLE_SimulatedProxy)
        {
            Pawn->TickScriptAndTimers(DeltaTime);
            AfterLocalPlayersStep(Pawn, DeltaTime);
        }
    }
    else if (APlayerController* Player = AActor::GetOwningPlayerController(Pawn))
    {
        if (Player->ControlledByServer())
        {
            if (Pawn->msNetwork.Role == ROLE_Authority)
                TickServerMoved(Pawn, DeltaTime);
            else
                Pawn->TickScriptAndTimersAgain(DeltaTime);
        }
        else if (Player->IsLocalController())
        {
            Pawn->TickScriptAndTimers(DeltaTime);
            AfterLocalPlayersStep(Pawn, DeltaTime);
        }
        else
            ProcessRemoteMoves(Pawn, DeltaTime);
    }
    // Script or movement above may have deleted the pawn, so this is tested again before anything
    // else uses it.
    if (Pawn->IsBeingDeleted())
        return 1;
    UpdateLookAndAim(Pawn);
    TickTimedStates(Pawn, DeltaTime);
    PostTick(Pawn, DeltaTime);
    return 1;
}

void TickServerMoved(APawn* Pawn, float DeltaTime)
{
    RunScriptTick(Pawn, DeltaTime);
    StepPhysics(Pawn, DeltaTime);
    // Stamping the time here keeps ProcessRemoteMoves from stepping the same span again if the
    // player later takes control back.
    if (APlayerController* Player = AActor::GetOwningPlayerController(Pawn))
        Player->ServerMoveTimeStamp = Pawn->LevelTimeSeconds();
}

void ProcessRemoteMoves(APawn* Pawn, float DeltaTime)
{
    APlayerController* Pc = AActor::GetOwningPlayerController(Pawn);
    if (!Pc)
        return;
    const float Now = Pawn->LevelTimeSeconds();
    RunScriptTick(Pawn, DeltaTime);
    // The script tick just run can delete the pawn, and no move may follow then.
    if (Pawn->IsBeingDeleted())
        return;
    const uint8_t Mode = Pawn->msPhysics.Physics;
    if (Mode == PawnPhysics::RootMotion || Mode == PawnPhysics::Follow)
    {
        // The step covers the time since the last stamp, not DeltaTime, so time already simulated
        // for this pawn is not counted twice.
        StepPhysics(Pawn, Now - Pc->ServerMoveTimeStamp);
        Pc->ServerMoveTimeStamp = Now;
        return;
    }
    const float Pending = Pc->PendingMoveDuration - Pc->PendingMoveElapsed;
    if (Pending > 0.0001f && Mode != PawnPhysics::None && Mode != PawnPhysics::Falling)
    {
        // The slice never runs past the end of the pending move. With a duration of 0.1, 0.04
        // elapsed and 0.03 s since the stamp, Slice is 0.03 and Alpha 0.7; a yaw going from 65000
        // to 500 then stands at 65725, wrapped 189.
        const float Slice = std::min(Now - Pc->ServerMoveTimeStamp, Pending);
        const float Alpha = std::clamp((Pc->PendingMoveElapsed + Slice) / Pc->PendingMoveDuration, 0.0f, 1.0f);
        const FRotator& From = Pc->PendingMoveStartRotation;
        const FRotator& To = Pc->PendingMoveRotation;
        const FRotator Turned(int32_t(From.Pitch + Alpha * AngleDelta(From.Pitch, To.Pitch)),
                              int32_t(From.Yaw + Alpha * AngleDelta(From.Yaw, To.Yaw)),
                              int32_t(From.Roll + Alpha * AngleDelta(From.Roll, To.Roll)));
        Pc->msPosition.Rotation = Turned;
        if (!Pawn->bIsSpy)
        {
            Pc->AimYaw = Turned.Yaw;
            Pc->AimPitch = Turned.Pitch;
        }
        if (Mode == PawnPhysics::HyperCrouching)
            Pawn->HyperCrouchYaw = Turned.Yaw;
        else if (Mode != PawnPhysics::OnPipeV)
            TurnPawn(Pawn, FRotator(Pawn->msPosition.Rotation.Pitch, Turned.Yaw, 0));
        // A desired velocity slower than about 7 units a second counts as no wish to move.
        const FVector Wish =
            Pc->PendingMoveDesiredVelocity.SizeSquared() > 50.0f ? Pc->PendingMoveDesiredVelocity : FVector();
        PerformMove(Pawn, Slice, Wish, true);
        Pc->PendingMoveElapsed += Slice;
    }
    else if (Mode == PawnPhysics::Falling)
    {
        // A fall is not limited by the pending move's duration: it goes on for all the time since
        // the stamp.
        const float Slice = Now - Pc->ServerMoveTimeStamp;
        PerformMove(Pawn, Slice, Pc->PendingMoveDesiredVelocity, true);
        Pc->ServerMoveTimeTotal += Slice;
        Pc->ServerMoveTimeStamp = Now;
        const int32_t Yaw =
            TurnToward(Pawn->msPosition.Rotation.Yaw, Pc->PendingMoveRotation.Yaw, int32_t(DeltaTime * 131000.0f));
        // A tenth of the horizontal error is worked off per call, at no more than 100 units a
        // second. With a Slice of 0.05 an error of 80 asks for 8, is cut to 5 and leaves 75.
        // Height is left to the fall.
        FVector Correction(Pc->PendingLocationError.X * 0.1f, Pc->PendingLocationError.Y * 0.1f, 0.0f);
        if (Correction.SizeSquared() > Slice * Slice * 10000.0f)
            Correction = Correction.NormalOrZero() * (Slice * 100.0f);
        Pc->PendingLocationError -= Correction;
        TurnPawn(Pawn, FRotator(Pawn->msPosition.Rotation.Pitch, Yaw, 0), Correction);
    }
    else
    {
        // With no move time left, the final rotation is taken whole instead of blended.
        const FRotator& Target = Pc->PendingMoveRotation;
        Pc->msPosition.Rotation = Target;
        if (!Pawn->bIsSpy)
        {
            Pc->AimYaw = Target.Yaw;
            Pc->AimPitch = Target.Pitch;
        }
        if (Mode == PawnPhysics::HyperCrouching)
            Pawn->HyperCrouchYaw = Target.Yaw;
        if (Mode == PawnPhysics::OnPipeV)
        {
            // The move with a zero wish may change the velocity, so the value from before it is
            // put back.
            const FVector Velocity = Pawn->msPhysics.Velocity;
            PerformMove(Pawn, Now - Pc->ServerMoveTimeStamp, FVector(), true);
            Pawn->msPhysics.Velocity = Velocity;
        }
        else if (Mode != PawnPhysics::HyperCrouching)
            TurnPawn(Pawn, FRotator(Pawn->msPosition.Rotation.Pitch, Target.Yaw, 0));
    }
    Pc->ServerMoveTimeStamp = Now;
}

void TickTimedStates(APawn* Pawn, float DeltaTime)
{
    const float Now = Pawn->LevelTimeSeconds();
    AController* Controller = Pawn->Controller;
    const bool ServerDriven = Controller && Controller->ControlledByServer();
    // This must come before the authority's block below, which clears the smoke flag this test
    // reads. It also stands ahead of the role check, so it applies without authority too.
    if (Controller && !ServerDriven && Controller->msNetwork.RemoteRole != ROLE_AutonomousProxy &&
        (Pawn->TimedStateFlags & TimedState_InSmoke) && Now - Pawn->SmokeStartTime > Pawn->SmokeDuration)
        PawnEvents::ChangeAction(Pawn, 252, true);
    if (Pawn->msNetwork.Role != ROLE_Authority)
        return;
    if ((Pawn->TimedStateFlags & TimedState_StickyShocking) && Now - Pawn->StickyShockStartTime > Pawn->StickyShockDuration)
    {
        // Clearing the flag first makes the expiry fire once. A server-controlled pawn changes its
        // action directly; otherwise the client is told.
        Pawn->TimedStateFlags &= ~TimedState_StickyShocking;
        if (ServerDriven)
            PawnEvents::ChangeAction(Pawn, 113, true);
        else
            PawnEvents::TellClientEndStickyShocked(Pawn);
    }
    if ((Pawn->TimedStateFlags & TimedState_InSmoke) && Now - Pawn->SmokeStartTime > Pawn->SmokeDuration)
    {
        Pawn->TimedStateFlags &= ~TimedState_InSmoke;
        if (ServerDriven)
            PawnEvents::ChangeAction(Pawn, 252, true);
        else
            PawnEvents::ClientIsInSmoke(Pawn, false);
    }
    else if (Pawn->TimedStateFlags & TimedState_InSmoke)
    {
        // The timer counts down and, once at or below zero, restarts at half a second plus a
        // random part.
        if (Pawn->SmokeSoundTimer <= 0.0f)
            Pawn->SmokeSoundTimer = 0.5f + RandomUnitFloat();
        else
            Pawn->SmokeSoundTimer -= DeltaTime;
    }
    float Factor = 1.0f;
    bool Any = false;
    // The smallest factor among unexpired effects wins: 1.2 and 0.5 give 0.5, while 1.2 alone
    // gives 1.2, because the first one found is taken even above 1. With none left the speed
    // returns to 1.
    for (const FTimedEffect& Effect : Pawn->TimedEffects)
        if (Effect.EndTime > Now && (!Any || Effect.Factor < Factor))
        {
            Factor = Effect.Factor;
            Any = true;
        }
    if (!Any)
        Factor = 1.0f;
    // Comparing with the last applied factor means the client is told only when it changes,
    // including the return to 1.
    if (Factor != Pawn->AppliedSlowMotion)
    {
        Pawn->AppliedSlowMotion = Factor;
        Pawn->SlowMotion = Factor;
        PawnEvents::ClientChangeSlowMotion(Pawn, Factor);
    }
}
