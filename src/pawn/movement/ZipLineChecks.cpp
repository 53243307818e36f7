/*
 * Sweeps a capsule a short way down the zip line from the rider and reports an obstacle only when
 * the surface it hits faces the ride.
 */
#include "pawn/movement/ZipLineChecks.h"

#include "engine/actor/ControllerRecords.h"
#include "engine/collision/CollisionHash.h"
#include "engine/level/Level.h"
#include "pawn/movement/PawnSweeps.h"

namespace
{
constexpr float ProbeHalfHeight = 15.0f;
constexpr float ProbeRadius = 35.0f;
constexpr float ProbeReach = 20.0f;
constexpr uint32_t ProbeTraceFlags = 0x8005;
// A surface turned more than about 45 degrees against the ride blocks it.
constexpr float FacingLimit = -0.7f;
} // namespace

bool ZipLineBlockedAhead(const FVector& A, const FVector& B, APawn* Pawn, const FVector& C)
{
    FCollisionHash* Hash = Pawn && Pawn->OwningLevel ? Pawn->OwningLevel->CollisionHash : nullptr;
    if (!Hash)
        return false;
    const FVector Span = C - B;
    FVector Dir = (Span | Span) < 1e-8f ? FVector() : Span.NormalOrZero();
    // B and C may come in either order, since the direction is flipped to point downhill.
    if (Dir.Z > 0.0f)
        Dir = Dir * -1.0f;
    const FVector Up(0.0f, 0.0f, 1.0f);
    const FCapsule Probe{A + Up * ProbeHalfHeight, A - Up * ProbeHalfHeight, ProbeRadius, 0};
    FMoveHit Hit;
    ResetPawnHit(Hit);
    if (!Hash->SweepCapsule(Pawn, Hit, Probe, Dir * ProbeReach, ProbeTraceFlags, 0, 0.0001f))
        return false;
    // A surface square to the ride gives -1; one turned 30 degrees gives -0.87 and still blocks,
    // one turned 60 gives -0.5 and does not.
    return Hit.Time < 1.0f && Hit.Actor && (Hit.Normal | Dir) < FacingLimit;
}
