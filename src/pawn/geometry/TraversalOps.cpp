// The movement modes' shared operations around interaction elements.

#include "pawn/geometry/TraversalOps.h"

#include "core/math/Rotator.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/geometry/GeometryQueries.h"
#include "engine/level/Level.h"

#include <algorithm>
#include <cmath>

namespace
{
// How fast the pipe physics moves a pawn toward a point, units a second.
constexpr float PipeStepSpeed = 140.0f;
constexpr float PointReached = 0.5f;

float HorizontalLength(const FVector& V)
{
    return std::sqrt(V.X * V.X + V.Y * V.Y);
}
} // namespace

bool IsPointAhead(const APawn& Pawn, const FVector& Point, float CosAtHalfSpeed, float CosAtFullSpeed)
{
    const FVector& Velocity = Pawn.msPhysics.Velocity;
    const float Speed = HorizontalLength(Velocity);
    const float HalfRun = 0.5f * Pawn.RunSpeed;
    // Linear between half and full run speed: at a run speed of 400, a speed of 300 lies halfway,
    // so cosines 0.5 and 0.9 give 0.5 + 100 * 0.4 / 200 = 0.7.
    float Threshold = CosAtHalfSpeed + (Speed - HalfRun) * (CosAtFullSpeed - CosAtHalfSpeed) / HalfRun;
    // A pawn without a run speed divides by zero: it counts as standing.
    if (!std::isfinite(Threshold))
        Threshold = CosAtHalfSpeed;
    // Speeds outside that range would run past the two cosines, so the result is held between
    // them; this needs CosAtHalfSpeed to be no greater than CosAtFullSpeed.
    Threshold = std::max(Threshold, CosAtHalfSpeed);
    Threshold = std::min(Threshold, CosAtFullSpeed);

    const FVector To = Point - Pawn.msPosition.Location;
    const FVector Flat(To.X, To.Y, 0.0f);
    // A point straight above or below has no horizontal direction; the zero vector makes the dot
    // product 0, which passes if the threshold is 0 or less.
    const FVector Direction = Flat.Length() < 0.0001f ? FVector() : Flat.NormalOrZero();
    FRotator Facing = Pawn.msPosition.Rotation;
    if (!Pawn.bIsSpy && Pawn.Controller)
        Facing = FRotator(0, Pawn.Controller->ViewRotation.Yaw, 0);
    return (RotatorToDirection(Facing) | Direction) >= Threshold;
}

FVector PipeInputFromAcceleration(const APawn& Pawn, const FVector& Acceleration)
{
    FVector A;
    FVector B;
    FVector Unused;
    if (!Pawn.OwningLevel || !GetGeometryElementSegment(*Pawn.OwningLevel, Pawn.iCurrentGE, A, B, Unused))
        return FVector();
    FVector Along = B - A;
    if (Along.SizeSquared() >= 1e-8f)
        Along = Along.NormalOrZero();
    // The segment's direction is not tied to the pawn's, so it is flipped to the pawn's facing; a
    // positive result then means forward.
    if ((Along | RotatorToDirection(Pawn.msPosition.Rotation)) < 0.0f)
        Along = Along * -1.0f;
    return FVector(Acceleration | Along, 0.0f, 0.0f);
}

bool StepTowardPoint(const FVector& From, const FVector& To, FVector& OutStep, const APawn& Pawn, float DeltaTime)
{
    OutStep = To - From;
    // At a DeltaTime of 0.05 and a SlowMotion of 1 the limit is 7 units.
    const float Limit = DeltaTime * Pawn.SlowMotion * PipeStepSpeed;
    if (HorizontalLength(OutStep) > Limit)
        OutStep = (To - From).NormalOrZero() * Limit;
    return !(HorizontalLength(OutStep) < PointReached);
}
