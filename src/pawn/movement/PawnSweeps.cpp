/*
 * Sweeps the pawn's capsule through the level and moves the pawn by its root motion while keeping
 * it near the floor. The moves and checks reset their hit record before doing anything else, so a
 * hit time of 1 means nothing was in the way. MoveByRootMotion builds on the others: it advances
 * in short ticks through MovePawn, hands blocked remainders to ResolveBlockedMove, then probes
 * downward with LineCheckForMove to correct the height.
 */
#include "pawn/movement/PawnSweeps.h"

#include "core/math/Coords.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/collision/CollisionHash.h"
#include "engine/level/Level.h"
#include "engine/level/LevelHits.h"
#include "pawn/movement/BlockedMoves.h"

#include <algorithm>
#include <cmath>

namespace
{
bool Tiny(const FVector& V)
{
    return std::fabs(V.X) < 0.0001f && std::fabs(V.Y) < 0.0001f && std::fabs(V.Z) < 0.0001f;
}
} // namespace

void ResetPawnHit(FMoveHit& Hit)
{
    Hit = FMoveHit{};
}

FVector HorizontalUnit(const FVector& V)
{
    return FVector(V.X, V.Y, 0.0f).NormalOrZero();
}

// The result is the level's own and does not tell whether the move was cut short; for that,
// callers read Hit.Time. Kind is nonzero only for a blocked move.
bool MovePawn(APawn* Pawn, const FVector& Delta, FMoveHit& Hit, int32_t* Kind, uint32_t Options)
{
    ResetPawnHit(Hit);
    if (Kind)
        *Kind = 0;
    if (!Pawn->OwningLevel)
        return false;
    int32_t Extra = 0;
    const bool Moved =
        Pawn->OwningLevel->MoveActorAndAttached(Pawn, Delta, Pawn->msPosition.Rotation, Hit, Options, nullptr, &Extra);
    if (Kind)
        *Kind = Hit.Time < 1.0f ? Extra : 0;
    return Moved;
}

// SurfaceKind is written only on a hit, so the caller must give it a starting value.
bool LineCheckForMove(APawn* Pawn, const FPostureCylinder& Cylinder, FMoveHit& Hit, const FVector& End,
                      const FVector& Start, uint32_t TraceFlags, uint32_t AxisMode, float Tolerance,
                      int32_t* SurfaceKind, uint32_t QueryFlags)
{
    if (Pawn->msPhysics.PhysicsObject && !Pawn->msPhysics.PhysicsObject->IsAwake())
        QueryFlags |= 0x1 | 0x4;
    const FVector Delta = End - Start;
    ResetPawnHit(Hit);
    if (Tiny(Delta))
        return false;
    FCollisionHash* Hash = Pawn->OwningLevel ? Pawn->OwningLevel->CollisionHash : nullptr;
    if (!Hash)
        return false;
    const FCapsule Capsule =
        MakeCapsuleFromCylinder(Start, Cylinder.Axis, Cylinder.CollisionHeight, Cylinder.CollisionRadius, AxisMode);
    if (!Hash->SweepCapsule(Pawn, Hit, Capsule, Delta, TraceFlags, int32_t(QueryFlags), Tolerance))
        return false;
    if (SurfaceKind)
        *SurfaceKind = Hit.Extra;
    return true;
}

// A yaw change moves the capsule's ends only when its axis is tilted; for an upright one D is zero
// and nothing is swept. Each end follows the straight chord of its turn, not the arc. OutRest is
// written only when the result is true.
bool SweepTurnEnds(APawn* Pawn, const FPostureCylinder& Cylinder, FMoveHit& Hit, int32_t YawChange, FVector& OutRest)
{
    FCollisionHash* Hash = Pawn->OwningLevel ? Pawn->OwningLevel->CollisionHash : nullptr;
    const FRotator Rotation = Pawn->msPosition.Rotation;
    const FCoords Before = UnitCoords.InverseRotatedBy(Rotation);
    const FCoords After =
        UnitCoords.InverseRotatedBy(FRotator(Rotation.Pitch, Rotation.Yaw + YawChange, Rotation.Roll));
    // The capsule's centre in the world: the offset turned with the pawn.
    const FVector Centre = Pawn->msPosition.Location + TransformVectorByCoords(Before, Cylinder.Center);
    const FVector Axis0 = TransformPointByCoords(Before, Cylinder.Axis);
    const FVector Axis1 = TransformPointByCoords(After, Cylinder.Axis);
    // From the capsule's centre to the centre of an end sphere: height 80 and radius 30 give 50.
    const float H = Cylinder.CollisionHeight - Cylinder.CollisionRadius;
    const FVector Top = Centre + Axis0 * H;
    const FVector Bottom = Centre - Axis0 * H;
    const FVector D = (Axis1 - Axis0) * H;
    FMoveHit TopHit, BottomHit;
    ResetPawnHit(TopHit);
    ResetPawnHit(BottomHit);
    if (Hash && !Tiny(D))
    {
        // A capsule whose two ends coincide is a sphere. The bottom end sits opposite the top one,
        // so it travels by -D.
        Hash->SweepCapsule(Pawn, TopHit, FCapsule{Top, Top, Cylinder.CollisionRadius, 0}, D, 1, 0, 0.0001f);
        Hash->SweepCapsule(Pawn, BottomHit, FCapsule{Bottom, Bottom, Cylinder.CollisionRadius, 0}, -D, 1, 0, 0.0001f);
    }
    if (BottomHit.Time > TopHit.Time)
    {
        Hit = TopHit;
        // If the top end hits at time 0.25 of a displacement 8 long, 6 remains.
        OutRest = D * (1.0f - TopHit.Time);
        return true;
    }
    if (TopHit.Time > BottomHit.Time)
    {
        Hit = BottomHit;
        OutRest = -D * (1.0f - BottomHit.Time);
        return true;
    }
    Hit.Time = 1.0f;
    return false;
}

// Iterations is the count already used by the caller; at 8 no tick runs. Time cut off by that
// limit is dropped, yet the final velocity is still averaged over the full Time.
void MoveByRootMotion(APawn* Pawn, float Time, int32_t Iterations)
{
    const FVector Start = Pawn->msPosition.Location;
    AActor* StartBase = Pawn->msPhysics.Base;
    const FVector Probe(0.0f, 0.0f, -36.0f);
    FMoveHit Hit;
    MovePawn(Pawn, FVector(0.0f, 0.0f, 0.1f), Hit);
    float Remaining = Time;
    while (Time > 0.0f && Remaining > 0.0f && Iterations < 8)
    {
        ++Iterations;
        // A remainder just over 0.05 is halved rather than leaving a sliver: 0.08 runs as 0.04 and
        // 0.04, while 0.2 runs as four ticks of 0.05.
        const float Tick = Remaining <= 0.05f ? Remaining : std::min(Remaining * 0.5f, 0.05f);
        Remaining -= Tick;
        const FVector Delta = Pawn->RootMotionVelocity * Tick;
        // Without root motion this is the last pass, but the floor handling below still runs once.
        if (Tiny(Delta))
            Remaining = 0.0f;
        else
        {
            int32_t Kind = 0;
            MovePawn(Pawn, Delta, Hit, &Kind);
            if (Hit.Time < 1.0f)
                ResolveBlockedMove(Pawn, Delta * (1.0f - Hit.Time), Hit, Kind, Delta);
        }
        const FVector& Location = Pawn->msPosition.Location;
        if (Pawn->PawnFlags & PawnFlag_ProbablyOnSteps)
        {
            const float DX = Location.X - Pawn->StepPoint.X, DY = Location.Y - Pawn->StepPoint.Y;
            // 4096 is 64 squared: the flag lapses once the pawn is more than 64 units from the
            // step, measured horizontally.
            if (DX * DX + DY * DY > 4096.0f)
                Pawn->PawnFlags &= ~PawnFlag_ProbablyOnSteps;
        }
        FMoveHit Floor;
        int32_t FloorKind = 0;
        LineCheckForMove(Pawn, Pawn->CollisionCylinder, Floor, Location + Probe, Location, Pawn->PawnTraceFlags(), 4,
                         0.0001f, &FloorKind);
        // Without a hit the time is 1 and the distance 36, so neither correction below applies and
        // the pawn is not lowered.
        const float FloorDistance = Floor.Time * 36.0f;
        bool Snapped = false;
        if (Floor.Time < 1.0f)
        {
            Pawn->FloorLocation = Floor.Location;
            Pawn->FloorItem = Floor.Item;
            // With the pawn at height 100 and a collision height of 80, the capsule's bottom is at
            // 20 and contacts up to 55 count as floor.
            if (Floor.Location.Z <= Location.Z - Pawn->CollisionCylinder.CollisionHeight + 35.0f)
                NoteFloorShape(Pawn, Floor.Normal, Floor.Location, FloorKind, Pawn->msPhysics.Velocity);
            // The comparison is with the base held on entry, not the current one. A different
            // floor actor, or a gap above 0.2, sends the pawn down until the sweep stops it.
            if (Floor.Actor != StartBase || FloorDistance > 0.2f)
            {
                MovePawn(Pawn, Probe, Hit);
                Snapped = true;
            }
        }
        // Restores a small clearance: a gap of 0.04 is raised by 0.11 to 0.15. Gaps from 0.1 to
        // 0.2 over the same base are left alone, so the pawn does not jitter between the two
        // corrections.
        if (!Snapped && FloorDistance < 0.1f)
            MovePawn(Pawn, FVector(0.0f, 0.0f, 0.15f - FloorDistance), Hit);
    }
    // Taken from the distance really covered, so blocking, the initial lift and floor corrections
    // all show in it.
    if (Time > 0.0f)
        Pawn->msPhysics.Velocity = (Pawn->msPosition.Location - Start) / Time;
}
