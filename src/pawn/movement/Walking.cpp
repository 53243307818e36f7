/*
 * Carries a walking pawn through a frame in short sub-steps that keep it on the floor. Each
 * sub-step sweeps the pawn by its wanted move, resolves a block, then probes downward; the probe
 * lets the loop go on, undoes the whole step or starts a fall. Unless the step was undone, the
 * velocity is then set, normally from the distance covered. The wanted velocity comes from a
 * separate calculation that turns acceleration and friction into DesiredVelocity, which the
 * walking step reads.
 */
#include "pawn/movement/Walking.h"
#include "pawn/movement/WalkingGrabs.h"

#include "engine/actor/ControllerRecords.h"
#include "engine/level/Level.h"
#include "engine/level/LevelHits.h"
#include "pawn/core/PawnEvents.h"
#include "pawn/core/PawnPostures.h"
#include "pawn/movement/BlockedMoves.h"
#include "pawn/movement/PawnSweeps.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float FloorProbeDepth = 36.0f;
constexpr float MaxSubStepDistance = 30.0f;

bool Tiny(const FVector& V)
{
    return std::fabs(V.X) < 0.0001f && std::fabs(V.Y) < 0.0001f && std::fabs(V.Z) < 0.0001f;
}

// The old base is taken again after the pawn was put back, unless it is a
// mover that carries nothing.
void RestoreBase(APawn* Pawn, AActor* OldBase)
{
    if (!OldBase)
        return;
    const uint32_t Flags = OldBase->ActorFlags;
    if (!(Flags & 0x1000) && !(Flags & 0x40000) && (Flags & 0x10000000))
        return;
    Pawn->SetBase(OldBase, FVector(0.0f, 0.0f, 1.0f), 1);
}

// Stop has two meanings that bPutBack tells apart: after a put-back the caller returns at once,
// after a fall it still works out the velocity.
enum class EFloorResult
{
    Continue, // the sub-step found floor: go on
    Stop,     // the walking step ends here (put back, or falling)
};

// Puts the pawn back where the step began (an edge it may not walk off).
EFloorResult PutBack(APawn* Pawn, const FVector& OldLocation, AActor* OldBase)
{
    // OldLocation dates from the start of PhysWalking, so this undoes every sub-step made so far,
    // not just the last one.
    if (Pawn->OwningLevel)
        Pawn->OwningLevel->PlaceActorAt(Pawn, OldLocation);
    RestoreBase(Pawn, OldBase);
    return EFloorResult::Stop;
}

// The pawn walked off an edge it may leave: it falls.
EFloorResult StartFalling(APawn* Pawn)
{
    Pawn->MoveFlags &= ~MoveFlag_KeepDesiredVelocity;
    if (Pawn->Controller)
        PawnEvents::RaiseMyFalling(Pawn);
    return EFloorResult::Stop;
}

// The floor probe of one sub-step and what follows from it.
EFloorResult ProbeFloor(APawn* Pawn, const FVector& DesiredMove, const FVector& OldLocation, AActor* OldBase,
                        uint32_t MoveOptions, bool& bPutBack)
{
    const uint32_t Trace = Pawn->PawnTraceFlags();
    const FVector Probe(0.0f, 0.0f, -FloorProbeDepth);
    FVector Location = Pawn->msPosition.Location;
    FMoveHit F;
    int32_t FK = 0;
    LineCheckForMove(Pawn, Pawn->CollisionCylinder, F, Location + Probe, Location, Trace, 4, 0.001f, &FK);
    const float Bottom = Location.Z - Pawn->CollisionCylinder.CollisionHeight;
    const float FloorDistance = F.Time * FloorProbeDepth;
    // N and FloorDistance keep the first probe's result. F is overwritten by some of the moves
    // below, and the floor test after the branches reads that newer F.
    const FVector N = F.Normal;
    bool bDone = false; // a push-off or a slide already placed the pawn
    if (F.Time < 1.0f)
    {
        Pawn->FloorLocation = F.Location;
        Pawn->FloorItem = F.Item;
        if (F.Location.Z <= Bottom + 35.0f)
            NoteFloorShape(Pawn, N, F.Location, FK, Pawn->DesiredVelocity);
        const bool NearFeet = F.Location.Z >= Bottom && F.Location.Z <= Bottom + 35.0f;
        // Walking downhill over an edge: nothing under the leading side.
        if (!(Pawn->MoveFlags & MoveFlag_MayFallOffEdges) && N.Z < 0.98f && NearFeet && FK != 3 &&
            (DesiredMove | N) > 0.0f)
        {
            // The horizontal part of a floor's normal points downhill. With radius 20 and a normal
            // leaning toward +X, the check ends 20 further along X and 32 lower.
            const FVector D = HorizontalUnit(N);
            const float R = Pawn->CollisionCylinder.CollisionRadius;
            FMoveHit Edge;
            const FVector End(Location.X + D.X * R, Location.Y + D.Y * R, Location.Z - 32.0f);
            if (!LineCheckForMove(Pawn, Pawn->CollisionCylinder, Edge, End, Location, Trace, 4, 0.0001f))
            {
                bPutBack = true;
                return PutBack(Pawn, OldLocation, OldBase);
            }
        }
        // In plain walking DesiredMove is the flat part of DesiredVelocity, so the product is the
        // squared horizontal speed and reaches zero only when the pawn wants to stand still.
        if (N.Z < Pawn->WalkableFloorZ && NearFeet && (DesiredMove | Pawn->DesiredVelocity) <= 0.0f && FK != 3)
        {
            // Standing on a floor too steep to stand on: slide down its plane.
            const FVector Drop(0.0f, 0.0f, 34.0f);
            // P is the upward vector laid into the floor plane, so -P runs downhill. For N (0.8,
            // 0, 0.6), P is (-16.32, 0, 21.76) and the pawn slides by (16.32, 0, -21.76).
            const FVector P = Drop - N * (Drop | N);
            MovePawn(Pawn, -P, F, nullptr, MoveOptions);
            if (F.Actor != OldBase && F.Time < 1.0f)
                Pawn->SetBase(F.Actor, F.Normal, 1);
            bDone = true;
        }
        else if ((N.Z < Pawn->WalkableFloorZ && FK == 3) || Cast<APawn>(F.Actor))
        {
            // Pushed off steep ground or another pawn's head.
            F.Normal.Z = 0.0f;
            // With F.Normal.Z now zero, the floor test after the branches fails, so a pushed pawn
            // still has to pass the narrower probes or be put back or fall.
            const FVector D = HorizontalUnit(N);
            FPostureCylinder Narrow = Pawn->CollisionCylinder;
            Narrow.CollisionRadius -= 2.0f;
            const FVector Push(0.8f * D.X, 0.8f * D.Y, -2.4f);
            FMoveHit G;
            int32_t GK = 0;
            // Nothing under the push means a fall, even for a pawn without
            // MoveFlag_MayFallOffEdges.
            if (!LineCheckForMove(Pawn, Narrow, G, Location + Push, Location, Trace, 4, 0.0001f, &GK))
                return StartFalling(Pawn);
            NoteFloorShape(Pawn, G.Normal, G.Location, GK, Pawn->DesiredVelocity);
            Pawn->FloorItem = G.Item;
            FMoveHit Ignored;
            MovePawn(Pawn, Push * G.Time, Ignored, nullptr, MoveOptions);
            MovePawn(Pawn, FVector(0.0f, 0.0f, 0.15f), Ignored, nullptr, MoveOptions);
            bDone = true;
        }
        else
        {
            // Keeps a gap of about 0.15 above the floor. A new base or a larger distance drops the
            // pawn onto the floor and lifts it again, 0.1 to 0.2 is left alone, and a distance of
            // 0.04 is raised by 0.11.
            if (F.Actor != OldBase || FloorDistance > 0.2f)
            {
                MovePawn(Pawn, Probe, F, nullptr, MoveOptions);
                if (F.Actor != OldBase && F.Time < 1.0f)
                    Pawn->SetBase(F.Actor, F.Normal, 1);
                FMoveHit Lift;
                MovePawn(Pawn, FVector(0.0f, 0.0f, 0.15f), Lift, nullptr, MoveOptions);
            }
            else if (FloorDistance < 0.1f)
            {
                FMoveHit Lift;
                MovePawn(Pawn, FVector(0.0f, 0.0f, 0.15f - FloorDistance), Lift, nullptr, MoveOptions);
            }
        }
    }
    // A fixed limit of about 45 degrees, separate from the pawn's own WalkableFloorZ.
    if (F.Time < 1.0f && F.Normal.Z >= 0.7f)
        return EFloorResult::Continue;
    (void)bDone;

    // No usable floor: a narrower probe, then a short one along the floor's slope.
    Location = Pawn->msPosition.Location;
    if (F.Time < 1.0f || FloorDistance <= 32.0f)
    {
        if (FloorDistance <= 32.0f)
        {
            FPostureCylinder Half = Pawn->CollisionCylinder;
            Half.CollisionRadius *= 0.5f;
            FMoveHit Narrow;
            // Half the radius looks for ground nearer the pawn's middle, and a hit counts here
            // whatever its slope.
            if (LineCheckForMove(Pawn, Half, Narrow, Location + Probe, Location, Trace, 16, 0.0001f))
                return EFloorResult::Continue;
        }
        if (F.Time < 1.0f)
        {
            // Looks 10 units away from the surface that was met. A hit there means the pawn is
            // held between two surfaces, so it neither falls nor is put back.
            const FVector D = HorizontalUnit(F.Normal);
            FMoveHit Side;
            if (LineCheckForMove(Pawn, Pawn->CollisionCylinder, Side, Location + D * 10.0f, Location, Trace, 16,
                                 0.0001f))
                return EFloorResult::Continue;
        }
    }
    if (!(Pawn->MoveFlags & MoveFlag_MayFallOffEdges))
    {
        bPutBack = true;
        return PutBack(Pawn, OldLocation, OldBase);
    }
    return StartFalling(Pawn);
}
} // namespace

void PhysWalking(APawn* Pawn, float DeltaTime, int32_t Iterations)
{
    if (!Pawn->Controller)
        return;
    const FVector OldLocation = Pawn->msPosition.Location;
    AActor* OldBase = Pawn->msPhysics.Base;
    FVector DesiredMove(Pawn->DesiredVelocity.X, Pawn->DesiredVelocity.Y, 0.0f);
    uint32_t MoveOptions = 0;
    if (Pawn->msPhysics.Physics == PawnPhysics::RootMotion && (Pawn->MoveFlags & MoveFlag_AnimDrivesMove))
    {
        DesiredMove = Pawn->RootMotionVelocity;
        MoveOptions = Pawn->MoveFlags & MoveFlag_RootMotionMoveFlag;
        if (Pawn->RootMotionVelocity.IsNullVector())
            Pawn->GroundSpeed = 0.0f;
    }
    if (Pawn->MoveFlags & MoveFlag_EnterCrouch)
        EnterSecondPosture(Pawn);
    // Cleared before the moves, so that the flag read at the end tells of a teleport during this
    // step.
    Pawn->SetTeleported(false);
    Pawn->Controller->LeaveHeight = 1e10f;

    float Remaining = DeltaTime;
    while (Remaining > 0.0f && Iterations < 8 && Pawn->Controller)
    {
        ++Iterations;
        // Halving avoids a tiny last slice: 0.06 s is split into 0.03 and 0.03, not 0.05 and 0.01.
        // Time still left when Iterations reaches 8 is dropped.
        float Tick = Remaining <= 0.05f ? Remaining : std::min(0.05f, Remaining * 0.5f);
        Remaining -= Tick;
        FVector Delta = DesiredMove * Tick;
        const float Across = std::sqrt(Delta.X * Delta.X + Delta.Y * Delta.Y);
        if (Across > MaxSubStepDistance)
        {
            // A move of 50 in 0.05 s is scaled by 0.6 to 30, and the unused 0.02 s goes back into
            // Remaining.
            const float Scale = MaxSubStepDistance / Across;
            Delta *= Scale;
            Remaining += Tick - Tick * Scale;
        }
        // A pawn at rest still gets one floor probe below, since its floor may have moved or gone.
        if (Tiny(Delta))
            Remaining = 0.0f;
        else
        {
            FMoveHit H;
            int32_t K = 0;
            MovePawn(Pawn, Delta, H, &K, MoveOptions);
            if (H.Time < 1.0f)
                ResolveBlockedMove(Pawn, Delta * (1.0f - H.Time), H, K, Delta);
        }
        if (Pawn->PawnFlags & PawnFlag_ProbablyOnSteps)
        {
            const FVector& L = Pawn->msPosition.Location;
            const float DX = L.X - Pawn->StepPoint.X, DY = L.Y - Pawn->StepPoint.Y;
            // 4096 is 64 squared: the flag is dropped once the pawn is more than 64 units from the
            // step, measured horizontally.
            if (DX * DX + DY * DY > 4096.0f)
                Pawn->PawnFlags &= ~PawnFlag_ProbablyOnSteps;
        }
        bool bPutBack = false;
        if (ProbeFloor(Pawn, DesiredMove, OldLocation, OldBase, MoveOptions, bPutBack) == EFloorResult::Stop)
        {
            if (bPutBack)
                return; // no velocity from a step that was undone
            break;
        }
    }
    if (DeltaTime > 0.0f)
    {
        if (Pawn->IsTeleported() || (Pawn->MoveFlags & MoveFlag_KeepDesiredVelocity))
            Pawn->msPhysics.Velocity = FVector(Pawn->DesiredVelocity.X, Pawn->DesiredVelocity.Y, 0.0f);
        else
        {
            FVector Moved = (Pawn->msPosition.Location - OldLocation) / DeltaTime;
            // Height gained or lost on steps and slopes is not vertical speed.
            Moved.Z = 0.0f;
            Pawn->msPhysics.Velocity = Moved;
        }
    }
    else
        Pawn->msPhysics.Velocity = FVector();
    Pawn->MoveFlags &= ~MoveFlag_KeepDesiredVelocity;
    // Physics is read again here because the events raised during the step may have changed it.
    if (Pawn->msPhysics.Physics == PawnPhysics::Walking)
        WalkingElementChecks(Pawn, DeltaTime);
}

void CalcWalkVelocity(APawn* Pawn, const FVector& Direction, float DeltaTime, float MaxSpeed, float Friction,
                      int32_t FluidFactor, bool bBrake)
{
    FVector V = Pawn->msPhysics.Velocity;
    const FVector& Accel = Pawn->msPhysics.Acceleration;
    if (!Accel.IsNullVector())
    {
        const FVector A = Accel.UnitCopy();
        FVector Along = A * (V | A);
        const FVector Rest = V - Along;
        // Speed along the acceleration is scaled by how well the two agree: at 60 degrees the
        // cosine is 0.5 and about 71% stays. A negative cosine flips the part pointing away, so it
        // turns toward the acceleration. A non-zero Rest also guarantees that V.Length() is not
        // zero.
        if (std::fabs(Rest.X) >= 0.0001f || std::fabs(Rest.Y) >= 0.0001f || std::fabs(Rest.Z) >= 0.0001f)
            Along *= std::sin(1.57f * (V | A) / V.Length());
        V = Rest + Along;
    }
    if (bBrake && Accel.X == 0.0f && Accel.Y == 0.0f && Accel.Z == 0.0f)
    {
        const FVector V0 = V;
        FVector Result;
        float Left = DeltaTime;
        while (Left > 0.0f)
        {
            // Slices of at most 0.03 s keep braking from depending strongly on the frame time.
            // Result gathers the time-weighted mean of V, leaving out slices in which V has
            // reversed.
            const float Slice = Left > 0.03f ? 0.03f : Left;
            Left -= Slice;
            V -= V * (2.0f * Slice * Friction);
            if ((V | V0) > 0.0f && DeltaTime > 0.0f)
                Result += V * (Slice / DeltaTime);
        }
        // A mean speed below 10 counts as stopped, so braking ends in a true zero.
        V = ((Result | V0) < 0.0f || Result.SizeSquared() < 100.0f) ? FVector() : Result;
    }
    else
        V -= (V - Direction * V.Length()) * (DeltaTime * Friction);
    V = V * (1.0f - float(FluidFactor) * DeltaTime * Friction) + Accel * DeltaTime;
    // The limit comes last, so acceleration cannot carry the result past MaxSpeed.
    if (V.SizeSquared() > MaxSpeed * MaxSpeed)
        V = V.UnitCopy() * MaxSpeed;
    Pawn->DesiredVelocity = V;
}
