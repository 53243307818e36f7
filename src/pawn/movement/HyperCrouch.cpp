/*
 * Moves a lying pawn in three steps that each start from where the last one ended: turn toward the
 * wanted yaw, crawl by the desired velocity, then settle on the floor. Turning first lets the
 * crawl sweep the capsule in its new heading. The velocity is then read back from the distance
 * covered, so walls and pushes show in it. A separate probe sweeps spheres and a crouch capsule
 * through the collision hash to tell whether the posture can change.
 */
#include "pawn/movement/HyperCrouch.h"

#include "core/math/Coords.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/collision/CollisionHash.h"
#include "engine/level/Level.h"
#include "engine/level/LevelHits.h"
#include "pawn/core/PawnPostures.h"
#include "pawn/movement/PawnSweeps.h"

#include <cmath>

namespace
{
// A hit at time 0 uses up none of the remaining time, so without this bound a wedged pawn would
// loop forever.
constexpr int32_t MaxSubSteps = 8;
constexpr float FloorProbe = 32.0f;
constexpr float FloorGap = 0.15f;
constexpr float FloorSlack = 0.05f;
constexpr float Tolerance = 0.0001f;

// Drops the vertical part, so pushes and slides along the result stay level: (0.6, 0, 0.8) becomes
// (1, 0, 0). A straight up or down normal gives the zero vector, which makes them do nothing.
FVector FlatUnit(const FVector& Normal)
{
    const FVector N(Normal.X, Normal.Y, 0.0f);
    const float Size2 = N.SizeSquared();
    return Size2 < 1e-8f ? FVector() : N / std::sqrt(Size2);
}

void TurnTo(APawn* Pawn, int32_t Yaw, FMoveHit& Hit)
{
    FRotator Rotation = Pawn->msPosition.Rotation;
    Rotation.Yaw = Yaw;
    Pawn->OwningLevel->MoveActorAndAttached(Pawn, FVector(), Rotation, Hit);
}

// The turn toward HyperCrouchYaw: whole when the capsule's ends sweep
// free, else part of it with the ends pushed out of what they hit.
void Turn(APawn* Pawn, float DeltaTime)
{
    // The shorter way round, with 65536 units to a full turn. From 65000 to 500 the mask gives
    // 1036, a small turn onward; from 0 to 60000 it gives 60000, which becomes -5536.
    int32_t Error = (Pawn->HyperCrouchYaw - Pawn->msPosition.Rotation.Yaw) & 0xFFFF;
    if (Error > 32768)
        Error -= 65536;
    float Time = DeltaTime;
    for (int32_t Step = 0; Time > 0.0f && Error != 0 && Step < MaxSubSteps; ++Step)
    {
        FMoveHit Hit;
        FVector Rest;
        if (!SweepTurnEnds(Pawn, Pawn->CollisionCylinder, Hit, Error, Rest))
        {
            TurnTo(Pawn, Pawn->msPosition.Rotation.Yaw + Error, Hit);
            return;
        }
        const float H = Hit.Time;
        const FVector N = FlatUnit(Hit.Normal);
        // Cancels the part of Rest that runs along the normal: Rest (3, 4, 0) against N (-1, 0, 0)
        // gives a push of (-3, 0, 0).
        const FVector Push = N * -(Rest | N);
        TurnTo(Pawn, int32_t(float(Pawn->msPosition.Rotation.Yaw) + float(Error) * H * (1.0f - H) * Time), Hit);
        Pawn->OwningLevel->MoveActorAndAttached(Pawn, Push, Pawn->msPosition.Rotation, Hit);
        Time *= 1.0f - H;
        Error = int32_t(float(Error) * (1.0f - H));
    }
}

void Crawl(APawn* Pawn, float DeltaTime)
{
    const FVector& Wanted = Pawn->DesiredVelocity;
    if (Wanted.X == 0.0f && Wanted.Y == 0.0f && Wanted.Z == 0.0f)
        return;
    FVector Delta = Wanted * DeltaTime;
    float Time = DeltaTime;
    for (int32_t Step = 0; Time > 0.0f && Step < MaxSubSteps; ++Step)
    {
        FMoveHit Hit;
        MovePawn(Pawn, Delta, Hit);
        const float H = Hit.Time;
        if (H >= 1.0f)
            return;
        Time *= 1.0f - H;
        // A purely vertical normal has no level direction to slide along, so the crawl ends for
        // this step.
        if (Hit.Normal.X == 0.0f && Hit.Normal.Y == 0.0f)
            return;
        const FVector N = FlatUnit(Hit.Normal);
        // Takes out the part going into the wall and keeps the share not yet travelled. Delta (10,
        // 4, 0) stopped halfway by N (-1, 0, 0) leaves (0, 4, 0), halved to (0, 2, 0).
        Delta = (Delta - N * (Delta | N)) * (1.0f - H);
    }
}

// Keeps the lying pawn FloorGap above a walkable floor within reach.
void FollowFloor(APawn* Pawn)
{
    const FVector& Location = Pawn->msPosition.Location;
    FMoveHit Hit;
    LineCheckForMove(Pawn, Pawn->CollisionCylinder, Hit, Location - FVector(0.0f, 0.0f, FloorProbe), Location,
                     Pawn->PawnTraceFlags(), 4, Tolerance);
    if (Hit.Time >= 1.0f || Hit.Normal.Z <= 0.8f)
        return;
    Pawn->FloorItem = Hit.Item;
    // Distance to the floor less the gap to keep. A hit at time 0.01 gives 0.32 - 0.15 = 0.17, so
    // the pawn sinks by that; a hit at time 0 gives -0.15 and lifts it. Errors up to FloorSlack
    // are left alone, which spares tiny moves each step.
    const float Gap = FloorProbe * Hit.Time - FloorGap;
    if (std::fabs(Gap) > FloorSlack)
    {
        FMoveHit Moved;
        MovePawn(Pawn, FVector(0.0f, 0.0f, -Gap), Moved);
    }
}

// A sphere of Radius at Start swept by Delta: true when it stays free.
bool SphereFree(APawn* Pawn, const FVector& Start, float Radius, const FVector& Delta)
{
    FCollisionHash* Hash = Pawn->OwningLevel ? Pawn->OwningLevel->CollisionHash : nullptr;
    if (!Hash)
        return true;
    FMoveHit Hit;
    const bool bHit = Hash->SweepCapsule(Pawn, Hit, FCapsule{Start, Start, Radius, 0}, Delta, 1, 0, Tolerance);
    return !bHit || Hit.Time >= 1.0f;
}
} // namespace

void PhysHyperCrouching(APawn* Pawn, float DeltaTime)
{
    if (!Pawn || !Pawn->OwningLevel || DeltaTime <= 0.0f)
        return;
    const FVector Start = Pawn->msPosition.Location;
    Turn(Pawn, DeltaTime);
    Crawl(Pawn, DeltaTime);
    FollowFloor(Pawn);
    FVector& Velocity = Pawn->msPhysics.Velocity;
    // After a teleport the distance covered is no real speed, so the desired velocity is used. The
    // keep flag asks for the same, but for one step only, as it is cleared below.
    if (!Pawn->IsTeleported() && !(Pawn->MoveFlags & MoveFlag_KeepDesiredVelocity))
    {
        const FVector Moved = (Pawn->msPosition.Location - Start) / DeltaTime;
        Velocity = FVector(Moved.X, Moved.Y, 0.0f);
    }
    else
        Velocity = FVector(Pawn->DesiredVelocity.X, Pawn->DesiredVelocity.Y, 0.0f);
    Pawn->MoveFlags &= ~MoveFlag_KeepDesiredVelocity;
}

bool CanChangeHyperCrouch(APawn* Pawn, bool bGettingUp)
{
    if (!Pawn)
        return false;
    const FPostureCylinder Crouch = LevelCylinder(Pawn, EPostureCylinder::SpyCrouch);
    const float H = Crouch.CollisionHeight;
    const float R = Crouch.CollisionRadius;
    const FVector& Location = Pawn->msPosition.Location;
    // The distance between the centres of the crouch capsule's two end spheres: H 50 and R 30 give
    // 40. A sphere swept that far covers the whole capsule.
    const FVector Rise(0.0f, 0.0f, 2.0f * (H - R));
    if (bGettingUp)
        return SphereFree(Pawn, Location, R, Rise);
    const FVector Forward = UnitCoords.InverseRotatedBy(Pawn->msPosition.Rotation).XAxis * FloorProbe;
    if (!SphereFree(Pawn, Location, R, Forward))
        return false;
    if (!SphereFree(Pawn, Location + Forward, R, Rise))
        return false;
    FCollisionHash* Hash = Pawn->OwningLevel ? Pawn->OwningLevel->CollisionHash : nullptr;
    if (!Hash)
        return true;
    const float LyingRadius = LevelCylinder(Pawn, EPostureCylinder::Lying).CollisionRadius;
    // Puts the capsule's foot LyingRadius below Location, the height of the underside of a pawn
    // lying there. The sweep then runs from 32 to 64 units ahead.
    const FVector Centre = Location + Forward + FVector(0.0f, 0.0f, H - LyingRadius);
    FMoveHit Hit;
    const bool bHit =
        Hash->SweepCapsule(Pawn, Hit, MakeCapsuleFromCylinder(Centre, Crouch.Axis, H, R, 0), Forward, 1, 0, Tolerance);
    return !bHit || Hit.Time >= 1.0f;
}
