/*
 * Moves a pawn through the air for one time step and decides how its fall ends. PhysFalling bends
 * the desired velocity toward the controller's drop target, ComputeAirVelocity turns it into a
 * limited horizontal target, and MoveFalling works toward that target while adding gravity in
 * short sub-steps. When a sub-step's sweep hits something, the pawn lands, stops on another pawn
 * or slides. Landings are reported through TryLandOnHit or FinishFallOnFloor, and a pawn still
 * falling afterwards searches for something to catch. Two further functions set up and clear the
 * in-the-air state.
 */
#include "pawn/movement/Falling.h"

#include "pawn/movement/FallCatch.h"

#include "engine/actor/ControllerRecords.h"
#include "engine/level/LevelHits.h"
#include "pawn/core/PawnEffects.h"
#include "pawn/core/PawnEvents.h"
#include "pawn/core/PawnMesh.h"
#include "pawn/core/PawnPostures.h"
#include "pawn/movement/PawnSweeps.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float FallSpeedCap = 2500.0f;
// At a gravity of 1500 a pawn starting from rest reaches this cap after a third of a second,
// against about 1.67 s for the normal cap.
constexpr float StraightDropCap = 500.0f;
constexpr float AirHorizontalCap = 417.0f;

float SpeedCap(const APawn* Pawn)
{
    return (Pawn->PawnFlags & PawnFlag_StraightDrop) ? StraightDropCap : FallSpeedCap;
}

FVector CapLength(const FVector& V, float Cap)
{
    // The whole vector is scaled, so a fast fall loses sideways speed as well: (1400, 0, -4800)
    // has length 5000 and becomes (700, 0, -2400) under a cap of 2500.
    return V.SizeSquared() > Cap * Cap ? V.UnitCopy() * Cap : V;
}

bool IsFloor(const APawn* Pawn, const FVector& Normal)
{
    // The limit belongs to the pawn, and a normal exactly at it still counts as floor.
    return Normal.Z >= Pawn->WalkableFloorZ;
}

// The fall stops on another pawn: the controller hears of a live one.
void StopOnPawn(APawn* Pawn, APawn* Other)
{
    if (Other->Health > 0)
        PawnEvents::RaiseNotifyDropTech(Pawn->Controller, Other);
    // Just the velocity is cleared here; the physics mode is left to others.
    Pawn->msPhysics.Velocity = FVector();
}

// Moves by Delta; true when the move ended the fall (Landed set).
struct FFallStep
{
    APawn* Pawn;
    // Time of the step not yet simulated, in seconds; a landing passes it on with the
    // notification.
    float Remaining;
    bool Landed = false;

    // A further hit of a slide: the fall ends on ground it can stand on.
    bool EndsOnFloor(const FMoveHit& Hit, int32_t Kind, bool AnyKind)
    {
        // A hit must be of kind 3 to count, unless the slide itself began on a kind 3 hit, in
        // which case the caller sets AnyKind.
        if ((AnyKind || Kind == 3) && IsFloor(Pawn, Hit.Normal.NormalOrZero()))
        {
            FinishFallOnFloor(Pawn, Hit.Normal, Hit.Actor, Remaining);
            Landed = true;
        }
        return Landed;
    }
};
} // namespace

void PhysFalling(APawn* Pawn, float DeltaTime)
{
    auto* Player = Cast<APlayerController>(Pawn->Controller);
    if (Player && Player->msNetwork.RemoteRole != ROLE_AutonomousProxy && Player->bDropTargetValid)
    {
        const FVector& Target = Player->DropTarget;
        const FVector& V = Pawn->msPhysics.Velocity;
        const FVector& L = Pawn->msPosition.Location;
        // Solves the fall time to the target's height under gravity 1500: T = (Vz + sqrt(Vz² + 2 ·
        // 1500 · drop)) / 1500. With no vertical speed and a drop of 600 that is about 0.89 s. A
        // target too high to reach makes the root negative, so it is clamped to zero.
        const float Under = V.Z * V.Z + 3000.0f * (L.Z - Target.Z);
        const float T = (V.Z + std::sqrt(std::max(Under, 0.0f))) / 1500.0f;
        // Too little time is left to steer, and dividing by such a small T would ask for huge
        // speeds, so the target is given up.
        if (T <= 0.05f)
            Player->bDropTargetValid = 0;
        else
        {
            FVector Desired((Target.X - L.X) / T, (Target.Y - L.Y) / T, 0.0f);
            if (Desired.SizeSquared() > Pawn->RunSpeed * Pawn->RunSpeed)
                Desired = Desired.UnitCopy() * Pawn->RunSpeed;
            // Gap reduces to DesiredVelocity minus half of Desired. The target takes over if the
            // player's wish lies within half a run speed of that midpoint. With Desired at full
            // run speed, a wish along the same direction passes and one pointing away is left
            // alone.
            const FVector Gap = Desired * 0.5f - (Desired - Pawn->DesiredVelocity);
            if (Gap.X * Gap.X + Gap.Y * Gap.Y < 0.25f * Pawn->RunSpeed * Pawn->RunSpeed)
                Pawn->DesiredVelocity = Desired;
        }
    }
    const FVector Target = ComputeAirVelocity(Pawn, DeltaTime);
    // A copy, not a reference, because the move changes Location and the catch search needs the
    // point where the step began.
    const FVector Start = Pawn->msPosition.Location;
    MoveFalling(Pawn, DeltaTime, Target);
    // Landing may have changed the physics mode during the move, so a pawn that is no longer
    // falling must not grab anything.
    if (Pawn->Controller && Pawn->msPhysics.Physics == PawnPhysics::Falling)
        SearchFallCatch(Pawn, Start);
}

FVector ComputeAirVelocity(APawn* Pawn, float DeltaTime)
{
    const FVector& V = Pawn->msPhysics.Velocity;
    const float Speed2D = std::sqrt(V.X * V.X + V.Y * V.Y);
    float Bound = Pawn->AirSteerFactor * Pawn->AirSteerSpeed;
    // A nearly motionless pawn gets extra allowance, enough to reach 10 units per second within
    // one step. From rest with a step of 0.02 s this adds 500 to the limit.
    if (Speed2D < 10.0f && Pawn->AirSteerSpeed > 0.0f)
        Bound = (10.0f - Speed2D) / DeltaTime + Bound;
    else if (Pawn->AirSteerSpeed <= 0.05f)
        Bound = 0.0f;
    // Closes a tenth of the gap to the desired velocity per call, whatever the step length: from 0
    // toward 400 the gain is 40, before Bound limits it.
    FVector Accel((Pawn->DesiredVelocity.X - V.X) * 0.1f / DeltaTime, (Pawn->DesiredVelocity.Y - V.Y) * 0.1f / DeltaTime,
                  0.0f);
    if (Accel.SizeSquared() > Bound * Bound)
        Accel = Accel.NormalOrZero() * Bound;
    FVector Result = IntegrateFallVelocity(Pawn, Accel, V, DeltaTime);
    if (Result.X * Result.X + Result.Y * Result.Y > AirHorizontalCap * AirHorizontalCap)
    {
        const FVector Across = FVector(Result.X, Result.Y, 0.0f).UnitCopy() * AirHorizontalCap;
        // The incoming vertical speed is put back, since this cap concerns horizontal motion;
        // MoveFalling reads X and Y alone from the result.
        Result = FVector(Across.X, Across.Y, V.Z);
    }
    return Result;
}

FVector IntegrateFallVelocity(const APawn* Pawn, const FVector& Acceleration, const FVector& Velocity,
                              float DeltaTime)
{
    // Gravity is not added here. It comes in only through Acceleration.Z, which ComputeAirVelocity
    // leaves at zero because MoveFalling applies gravity itself.
    FVector V = Velocity + Acceleration * DeltaTime;
    if (Pawn->PawnFlags & PawnFlag_StraightDrop)
        V.X = V.Y = 0.0f;
    return CapLength(V, SpeedCap(Pawn));
}

void MoveFalling(APawn* Pawn, float DeltaTime, const FVector& TargetVelocity)
{
    if (Pawn->MoveFlags & MoveFlag_IsCrouched)
        TryStandUp(Pawn, false, false);
    FVector V = Pawn->msPhysics.Velocity;
    FVector A;
    // Spreads the horizontal change over the whole step, so the sub-steps add up to it. Going from
    // 100 to 140 in 0.1 s gives an acceleration of 400.
    if (DeltaTime > 0.0f)
        A = FVector((TargetVelocity.X - V.X) / DeltaTime, (TargetVelocity.Y - V.Y) / DeltaTime, PawnGravity);
    FVector OldLocation = Pawn->msPosition.Location;
    FFallStep Step{Pawn, DeltaTime};
    bool Integrate = true;
    FVector Delta;
    for (int32_t Iteration = 0; DeltaTime > 0.0f && Step.Remaining > 0.0f && Iteration < 8; ++Iteration)
    {
        // Sub-steps last at most 0.03 s, and the rest is halved when that is shorter, which avoids
        // a tiny last piece: 0.05 s runs as 0.025 twice. Eight iterations therefore cover at most
        // 0.24 s.
        const float Tick = Step.Remaining <= 0.03f ? Step.Remaining : std::min(0.03f, Step.Remaining * 0.5f);
        Pawn->FallApexZ = std::max(Pawn->FallApexZ, Pawn->msPosition.Location.Z);
        if (Integrate)
        {
            V += A * Tick;
            if (Pawn->PawnFlags & PawnFlag_StraightDrop)
                V.X = V.Y = 0.0f;
            V = CapLength(V, SpeedCap(Pawn));
            Delta = V * Tick;
        }
        Integrate = true;
        Step.Remaining -= Tick;
        // Cleared before the sweep so that the later teleport checks see only a mark set by this
        // move.
        Pawn->SetTeleported(false);
        FMoveHit Hit;
        int32_t Kind = 0;
        MovePawn(Pawn, Delta, Hit, &Kind);
        // The move can leave the pawn marked for deletion, and then nothing more may be done with
        // it.
        if (Pawn->IsBeingDeleted())
            return;
        // Velocity is measured from the distance really covered, not from what was asked.
        if (Hit.Time >= 1.0f)
            V = (Pawn->msPosition.Location - OldLocation) / Tick;
        else if (IsFloor(Pawn, Hit.Normal.NormalOrZero()))
        {
            const FVector Normal = Hit.Normal.NormalOrZero();
            // Hit.Time is the fraction travelled, so the unused part goes back to Remaining: a hit
            // at 0.4 of a 0.03 s tick returns 0.018 s.
            Step.Remaining += Tick * (1.0f - Hit.Time);
            // Very short travel would make the division unstable, so the integrated velocity is
            // kept then. A hit at 0.12 of a 0.02 s tick covers 0.0024 s and is not measured.
            if (!Pawn->IsTeleported() && Hit.Time > 0.1f && Hit.Time * Tick > 0.003f)
            {
                V = (Pawn->msPosition.Location - OldLocation) / (Hit.Time * Tick);
                OldLocation = Pawn->msPosition.Location;
            }
            Pawn->GroundSpeed = std::sqrt(V.X * V.X + V.Y * V.Y);
            if (TryLandOnHit(Pawn, Normal, Hit.Actor, Step.Remaining))
            {
                Pawn->FloorItem = Hit.Item;
                return;
            }
            // Off the edge: slide along the floor's plane without gravity for a sub-step.
            Delta = (Delta - Normal * (Delta | Normal)) * (1.0f - Hit.Time);
            Step.Remaining += Tick * (1.0f - Hit.Time);
            const FVector Out = HorizontalUnit(Normal) * 0.3f;
            Delta += Out;
            OldLocation += Out;
            Integrate = false;
        }
        else if (auto* Other = Cast<APawn>(Hit.Actor); Other && Hit.Normal.Z > 0.25f)
        {
            StopOnPawn(Pawn, Other);
            return;
        }
        else
        {
            // A wall or steep ground: slide along it, once round a second wall.
            PawnEvents::HitWall(Pawn, Hit.Normal, Hit.Actor);
            FVector Normal = Hit.Normal;
            if (Kind != 3)
            {
                FMoveHit Push;
                const FVector Before = Pawn->msPosition.Location;
                MovePawn(Pawn, HorizontalUnit(Normal) * 0.1f, Push);
                // The small push away from the wall is added to OldLocation too, so it doesn't
                // show up as speed.
                OldLocation += Pawn->msPosition.Location - Before;
                // Against an outward-leaning surface a rising pawn slides as if the wall were
                // vertical, which keeps its upward motion out of the projection.
                if (Normal.Z > 0.0f && Delta.Z > 0.0f)
                    Normal = HorizontalUnit(Normal);
            }
            // Removes the part going into the surface and keeps the untravelled share. Delta (10,
            // 0, -10) against normal (-1, 0, 0) at time 0.4 leaves (0, 0, -6).
            FVector Slide = (Delta - Normal * (Delta | Normal)) * (1.0f - Hit.Time);
            if ((Slide | Delta) >= 0.0f)
            {
                FMoveHit Second;
                int32_t SecondKind = 0;
                MovePawn(Pawn, Slide, Second, &SecondKind);
                if (Second.Time < 1.0f && !Step.EndsOnFloor(Second, SecondKind, Kind == 3))
                {
                    PawnEvents::HitWall(Pawn, Second.Normal, Second.Actor);
                    const FVector SecondNormal = Second.Normal;
                    if ((Normal | SecondNormal) <= 0.0f)
                    {
                        // Two walls facing apart: follow their crease.
                        const FVector Crease = (Normal ^ SecondNormal).NormalOrZero();
                        Slide = Crease * (Crease | Slide) * (1.0f - Second.Time);
                        // The cross product may point either way along the crease, so the slide is
                        // flipped when it runs against the original move.
                        if ((Slide | Delta) < 0.0f)
                            Slide = -Slide;
                    }
                    else
                    {
                        Slide = (Slide - SecondNormal * (SecondNormal | Slide)) * (1.0f - Second.Time);
                        if ((Slide | Delta) < 0.0f)
                            Slide = FVector();
                    }
                    // Both surfaces lean upward, face each other and meet in a level crease. The
                    // pawn is wedged with nowhere lower to slide, so the fall ends here.
                    const bool Valley = Normal.Z > 0.0f && SecondNormal.Z > 0.0f && Slide.Z == 0.0f &&
                                        (Normal | SecondNormal) < 0.0f;
                    if (Valley)
                    {
                        if (auto* Below = Cast<APawn>(Second.Actor))
                            StopOnPawn(Pawn, Below);
                        else
                            FinishFallOnFloor(Pawn, SecondNormal, Second.Actor, Step.Remaining);
                        return;
                    }
                    FMoveHit Third;
                    int32_t ThirdKind = 0;
                    MovePawn(Pawn, Slide, Third, &ThirdKind);
                    if (Third.Time < 1.0f && ThirdKind == 3 && IsFloor(Pawn, Third.Normal.NormalOrZero()) &&
                        Slide.Z <= 0.0f)
                    {
                        FinishFallOnFloor(Pawn, Third.Normal, Third.Actor, Step.Remaining);
                        return;
                    }
                }
                if (Step.Landed)
                    return;
            }
            V = (Pawn->msPosition.Location - OldLocation) / Tick;
        }
        OldLocation = Pawn->msPosition.Location;
    }
    if (!Pawn->IsTeleported())
        V = CapLength(V, FallSpeedCap);
    Pawn->FallApexZ = std::max(Pawn->FallApexZ, Pawn->msPosition.Location.Z);
    // V is a local until this point; the returns above that end a fall don't store it.
    Pawn->msPhysics.Velocity = V;
}

int32_t TryLandOnHit(APawn* Pawn, const FVector& HitNormal, AActor* HitActor, float RemainingTime)
{
    if (auto* Other = Cast<APawn>(HitActor))
    {
        StopOnPawn(Pawn, Other);
        return 1;
    }
    // On too steep a normal the body is swept 0.3 units outward. If that is clear the fall goes
    // on; if it is blocked the pawn counts as landed.
    if (Pawn->WalkableFloorZ > HitNormal.Z)
    {
        FMoveHit Edge;
        const FVector& L = Pawn->msPosition.Location;
        if (!LineCheckForMove(Pawn, Pawn->CollisionCylinder, Edge, L + HorizontalUnit(HitNormal) * 0.3f, L,
                              Pawn->PawnTraceFlags(), 4, 0.0001f))
            return 0;
    }
    AController* Controller = Pawn->Controller;
    // When this test fails the fall still ends with 1, just without a notification from here.
    if (Controller && (Controller->msNetwork.RemoteRole != ROLE_AutonomousProxy ||
                       (Controller->msNetwork.Role == ROLE_Authority && Pawn->PawnState == PawnStates::FallKO)))
        PawnEvents::CallNotifyLanded(Pawn, Controller, HitNormal, RemainingTime, HitActor);
    return 1;
}

int32_t FinishFallOnFloor(APawn* Pawn, const FVector& HitNormal, AActor* HitActor, float RemainingTime)
{
    FPostureCylinder Shape = Pawn->CollisionCylinder;
    Shape.CollisionHeight *= 0.9f;
    Shape.CollisionRadius *= 0.9f;
    const FVector& L = Pawn->msPosition.Location;
    // Looks below the feet for the floor item with a body shrunk to 90 percent, so walls it
    // touches are less likely to be hit. A height of 80 gives a reach of 24 units.
    const FVector End(L.X, L.Y, L.Z - (0.2f * Pawn->CollisionCylinder.CollisionHeight + 8.0f));
    FMoveHit Check;
    int32_t Kind = 0;
    LineCheckForMove(Pawn, Shape, Check, End, L, Pawn->PawnTraceFlags(), 4, 0.0001f, &Kind, 4);
    Pawn->FloorItem = Check.Item;
    if (Pawn->Controller)
        return PawnEvents::CallNotifyLanded(Pawn, Pawn->Controller, HitNormal, RemainingTime, HitActor);
    return Kind;
}

void PawnInTheAirBeginState(APawn* Pawn)
{
    Pawn->FallStartTime = Pawn->LevelTimeSeconds();
    Pawn->PawnState = PawnStates::InTheAir;
    // The speed needed to rise HighJumpHeight against gravity 1500; a height of 150 needs about
    // 671. The launch velocity must already be set when the state begins.
    const bool HighJump = Pawn->msPhysics.Velocity.Z > std::sqrt(std::max(Pawn->HighJumpHeight, 0.0f) * 3000.0f);
    const uint32_t Look = (Pawn->bIsSpy && Pawn->WeaponLoaded == 1) ? IK_HeadLook : IK_LookAnim;
    ReplaceLookControlFlags(Pawn, Look, HighJump ? 0.0f : 0.1f);
    FadeMeshChannels(Pawn, 1, 7);
    if (!(Pawn->PawnFlags & PawnFlag_AimGridHolds))
        Pawn->WeaponGripMode = 1;
}

void PawnInTheAirEndState(APawn* Pawn)
{
    // A grab remembered during this fall must not carry over into the next one.
    Pawn->LastGrabElementId = -1;
    Pawn->WeaponGripMode = 0;
}
