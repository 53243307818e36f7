// The traversal probes: chains of cylinder sweeps that pick an action's variant.

#include "pawn/geometry/TraversalProbes.h"

#include "core/math/Geometry.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/level/LevelHits.h"
#include "pawn/geometry/CylinderSweeps.h"
#include "pawn/movement/PawnSweeps.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr uint32_t ProbeQueryFlags = 32768;
const FVector Up(0.0f, 0.0f, 1.0f);

// One probe's sweeps: a cylinder, a trace kind and query flags, the level
// info's world, the pawn left out.
struct FProbe
{
    ALevelInfo& Info;
    APawn& Pawn;
    uint8_t TraceKind = 1;
    uint32_t QueryFlags = 0;

    // The hit's time; 1 when free.
    float Sweep(const FPostureCylinder& Cylinder, const FVector& From, const FVector& To, FMoveHit* Out = nullptr) const
    {
        FMoveHit Hit;
        LineCheckAgainstCylinder(From, Cylinder, TraceKind, Hit, &Info, To, &Pawn, QueryFlags);
        if (Out)
            *Out = Hit;
        return Hit.Time;
    }
    bool Free(const FPostureCylinder& Cylinder, const FVector& From, const FVector& To) const
    {
        return Sweep(Cylinder, From, To) >= 1.0f;
    }
};

// tan of the angle between a normal and the Z axis.
float SlopeTangent(const FVector& Normal)
{
    const float Cos = std::clamp(Normal.NormalOrZero() | Up, -1.0f, 1.0f);
    return std::tan(std::acos(Cos));
}
} // namespace

int32_t ProbeObstacleCross(const FVector& Start, ALevelInfo& Info, const FRotator& Rotation1, const FRotator& Rotation2,
                           APawn& Pawn, const FRootMotion& Onto, const FRootMotion& Over)
{
    const FPostureCylinder& Stand = Info.Cylinder(EPostureCylinder::SpyStand);
    const FPostureCylinder& Crouch = Info.Cylinder(EPostureCylinder::SpyCrouch);
    const FProbe Probe{Info, Pawn, 1, ProbeQueryFlags};
    const FVector U = Start + Up * (Onto.Rise - (Stand.CollisionHeight - Crouch.CollisionHeight));
    if (!Probe.Free(Crouch, Start, U))
        return 0;
    // Over and down the far side.
    const FRotator Rotations[2] = {Rotation1, Rotation2};
    for (int32_t Side = 0; Side < 2; ++Side)
    {
        const FVector V = U + RotatorToDirection(Rotations[Side]) * Over.Forward;
        if (Probe.Free(Crouch, U, V) && Probe.Free(Crouch, V, V - Up * (96.0f - Crouch.CollisionHeight)))
            return Side == 0 ? 2 : 4;
    }
    // Onto the top, up a walkable slope if need be.
    for (int32_t Side = 0; Side < 2; ++Side)
    {
        FVector W = U + RotatorToDirection(Rotations[Side]) * Onto.Forward;
        FMoveHit Hit;
        const float Time = Probe.Sweep(Crouch, U, W, &Hit);
        if (Onto.Forward * Time >= Crouch.CollisionRadius + 8.0f)
            return Side == 0 ? 1 : 3;
        if (Time < 1.0f && Hit.Normal.Z > Pawn.WalkableFloorZ)
        {
            W.Z += SlopeTangent(Hit.Normal) * Onto.Forward;
            if (Probe.Free(Crouch, U, W))
                return Side == 0 ? 1 : 3;
        }
    }
    return 0;
}

int32_t ProbeWindowDive(const FVector& Start, const FVector& Direction, ALevelInfo& Info, APawn& Pawn)
{
    const FPostureCylinder& Stand = Info.Cylinder(EPostureCylinder::SpyStand);
    const FPostureCylinder& Crouch = Info.Cylinder(EPostureCylinder::SpyCrouch);
    const FProbe Probe{Info, Pawn, 1, 0};
    const float R = Crouch.CollisionRadius;
    const FVector E1 = Start + Direction * (Info.TraversalReach - 4.0f * R) +
                       Up * ((Crouch.CollisionRadius - Stand.CollisionRadius) + Info.DiveRise);
    if (!Probe.Free(Crouch, Start, E1))
        return 0;
    const FVector E2 = E1 + Direction * (2.0f * R);
    if (!Probe.Free(Crouch, E1, E2))
        return 0;
    const FVector E3 = E2 + Direction * (2.0f * R);
    if (!Probe.Free(Crouch, E2, E3))
        return 0;
    // The landing: no ground within 10 units is a dive over a drop.
    const FVector Landing = E3 + Direction * (Info.DiveLandingDistance - R) +
                            Up * (Crouch.CollisionHeight + Info.DiveLandingHeight - Stand.CollisionHeight);
    return Probe.Free(Crouch, Landing, Landing - Up * 10.0f) ? 2 : 1;
}

int32_t ProbeAnimatedMove(const FVector& Direction, ALevelInfo& Info, const FVector& Start, APawn& Pawn,
                          bool bDeepDrop, bool bSideTry, float Forward)
{
    const FPostureCylinder& Stand = Info.Cylinder(EPostureCylinder::SpyStand);
    const FPostureCylinder& Crouch = Info.Cylinder(EPostureCylinder::SpyCrouch);
    const FProbe Probe{Info, Pawn, 1, 0};
    const float SideLength = 2.0f * Crouch.CollisionRadius + 12.0f;
    const FVector P = Start + Up * (Info.ObstacleRiseHeight + Crouch.CollisionHeight - Stand.CollisionHeight);
    if (!Probe.Free(Crouch, Start, P))
        return 0;
    const FVector Side = Up ^ Direction;
    int32_t Counter = 0;
    for (;;)
    {
        if (Counter == 1)
            Counter = 2;
        int32_t Answer = 1;
        float Length = Forward;
        if (bSideTry && Counter == 0)
        {
            const FVector A = P + Direction * Crouch.CollisionRadius;
            if (Probe.Free(Crouch, A, A + Side * 40.0f))
                Answer = 3;
            else if (Probe.Free(Crouch, A, A - Side * 40.0f))
                Answer = 4;
            else
                Counter = 1;
            if (Answer != 1)
                Length = SideLength;
        }
        FVector S = P + Direction * Length;
        const float Time = Probe.Sweep(Crouch, P, S);
        bool bReachedDrop = false;
        if (Time * Length > SideLength)
        {
            S = P + Direction * (Length * Time);
            bReachedDrop = true;
        }
        else if (Time >= 1.0f)
            bReachedDrop = true;
        // A blocked way (breakable windows are not passed through here).
        if (bReachedDrop)
        {
            const float Depth = (bSideTry && Counter == 0)
                                    ? Stand.CollisionHeight + Info.LedgeHangDrop + 96.0f
                                    : (bDeepDrop ? 245.0f : Info.ObstacleRiseHeight);
            if (Probe.Free(Crouch, S, S - Up * Depth))
                return Answer;
            if (bSideTry)
                ++Counter;
        }
        if (Counter != 1)
            return 0;
    }
}

int32_t ProbeStepDirections(APawn& Pawn, ALevelInfo& Info, const FVector& Start, const FRotator& Rotation1,
                            const FRotator& Rotation2, bool bSpyCrouch, float StandDistance, float CrouchDistance)
{
    const FPostureCylinder& Stand = Info.Cylinder(EPostureCylinder::SpyStand);
    const FPostureCylinder& Crouch = Info.Cylinder(EPostureCylinder::SpyCrouch);
    const FProbe Probe{Info, Pawn, Pawn.bIsSpy, ProbeQueryFlags};
    const FVector Dir1 = RotatorToDirection(Rotation1);
    const FVector Dir2 = RotatorToDirection(Rotation2);
    if (Probe.Free(Stand, Start, Start + Dir1 * StandDistance))
        return 1;
    if (Probe.Free(Stand, Start, Start + Dir2 * StandDistance))
        return 3;
    const float CrouchHeight =
        bSpyCrouch ? Crouch.CollisionHeight : Info.Cylinder(EPostureCylinder::MercCrouch).CollisionHeight;
    const FVector Low = Start - Up * (Stand.CollisionHeight - CrouchHeight);
    if (Probe.Free(Crouch, Low, Low + Dir1 * CrouchDistance))
        return 2;
    if (Probe.Free(Crouch, Low, Low + Dir2 * CrouchDistance))
        return 4;
    return 0;
}

int32_t ProbeLedgeSideRoom(const FVector& Start, const FVector& Direction1, ALevelInfo& Info,
                           const FVector& Direction2, APawn& Pawn)
{
    const FPostureCylinder& Stand = Info.Cylinder(EPostureCylinder::SpyStand);
    const FProbe Probe{Info, Pawn, 1, 0};
    const FVector E = Start + Direction1 * Info.LedgeEndMargin;
    if (!Probe.Free(Stand, Start, E))
        return 0;
    return Probe.Free(Stand, E, E + Direction2 * Info.LedgeEndMargin) ? 1 : 0;
}

bool CheckSpyClearance(APawn& Pawn, ALevelInfo& Info, const FVector& A, const FVector& B)
{
    const FPostureCylinder& Stand = Info.Cylinder(EPostureCylinder::SpyStand);
    FMoveHit Hit;
    if (LineCheckForMove(&Pawn, Stand, Hit, B, A, 1, 0, 0.0001f))
        return true;
    const FVector Raised = A + Up * (Info.SpyClearanceHeight + 10.0f - 2.0f * Stand.CollisionHeight);
    return !LineCheckForMove(&Pawn, Stand, Hit, A, Raised, 1, 0, 0.0001f);
}

int32_t ProbeTraversalWithAnim(APawn& Pawn, ALevelInfo& Info, const FVector& A, const FVector& B,
                               const FVector& Direction, const FVector& Point, int32_t Posture,
                               const FRootMotion& Motion)
{
    const FPostureCylinder& MercStand = Info.Cylinder(EPostureCylinder::MercStand);
    const FPostureCylinder& MercCrouch = Info.Cylinder(EPostureCylinder::MercCrouch);
    const FPostureCylinder& SpyStand = Info.Cylinder(EPostureCylinder::SpyStand);
    float Back = 0.0f;
    FRootMotion T;
    if (Posture == 10)
    {
        Back = MercStand.CollisionRadius + 36.0f;
        T = Motion;
    }
    else if (Posture == 9)
    {
        Back = MercStand.CollisionRadius + 12.0f;
        T = Motion;
    }
    const FProbe Probe{Info, Pawn, 0, ProbeQueryFlags};
    const FVector Q = NearestPointOnSegment(A, B, Point) + Up * 2.0f;
    const FVector Front = Q - Direction * Back;
    const FVector B1 = Front + Up * MercCrouch.CollisionHeight;
    if (!Probe.Free(MercCrouch, Front - Up * (MercStand.CollisionHeight + 6.0f - MercCrouch.CollisionHeight), B1))
        return 0;
    const FVector B2 = B1 + Direction * T.Forward;
    if (!Probe.Free(MercCrouch, B1, B2))
        return 0;
    if (!Probe.Free(MercCrouch, B2,
                    B2 + Up * (T.Rise - (MercStand.CollisionHeight - MercCrouch.CollisionHeight))))
        return 0;
    // The room a spy hanging from the ledge takes below it.
    const FVector C = Q + Direction * SpyStand.CollisionRadius - Up * (SpyStand.CollisionHeight + 132.0f);
    const FVector Under = C - Direction * (Info.LedgeHangDistance + 80.0f - SpyStand.CollisionRadius);
    return Probe.Free(SpyStand, C, Under) ? 2 : 1;
}
