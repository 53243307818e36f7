// The traversal probes: chains of cylinder sweeps that pick an action's variant.

#include "pawn/geometry/TraversalProbes.h"

#include "core/math/Geometry.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/collision/CollisionHash.h"
#include "engine/geometry/GeometryElement.h"
#include "engine/geometry/GeometryQueries.h"
#include "engine/level/Level.h"
#include "engine/level/LevelHits.h"
#include "mesh_anim/skeletal/SkeletalMeshInstance.h"
#include "mesh_anim/skeletal/asset/MeshAnimation.h"
#include "object/objects/Class.h"
#include "pawn/core/PawnMesh.h"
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
        // A leg of zero length meets nothing and keeps time 1, so the probes below see it as free.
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


// A window's collision switched off for one retry of a probe: its physics
// body is disabled and the collision hash stops meeting it; both come back
// as they were when the guard ends.
class FWindowOff
{
public:
    // The collide flag is remembered here because the destructor has to put back the state found,
    // not simply true.
    explicit FWindowOff(AActor* InWindow) : Window(InWindow), bCollided(InWindow->GetCollideActors())
    {
        if (FActorPhysicsBody* Body = Window->msPhysics.PhysicsObject)
            Body->SetEnabled(0);
        Window->SetCollideActors(false);
    }
    ~FWindowOff()
    {
        Window->SetCollideActors(bCollided);
        if (FActorPhysicsBody* Body = Window->msPhysics.PhysicsObject)
            Body->SetEnabled(1);
    }
    // A copy would switch the window on again when it died, while the first guard still needs it
    // off.
    FWindowOff(const FWindowOff&) = delete;
    FWindowOff& operator=(const FWindowOff&) = delete;

private:
    AActor* Window;
    bool bCollided;
};

// The sweep From-To retried past the breakable windows in its way: Blocked
// is the blocked sweep's hit. The first window is switched off and the sweep
// retried; when a second window blocks that retry (and bSecond allows it),
// it is switched off too for one more retry. True when the last retry is
// free, with the windows passed; every window is switched on again before
// the answer.
bool SweepPastWindows(const FProbe& Probe, const FPostureCylinder& Cylinder, const FVector& From, const FVector& To,
                      const FMoveHit& Blocked, bool bSecond, AActor*& OutFirst, AActor*& OutSecond)
{
    // Cleared before the first return, so both pointers are null whenever the answer is false.
    OutFirst = OutSecond = nullptr;
    if (!IsBreakableWindow(Blocked.Actor))
        return false;
    // This guard lives to the end of the function, so the first window is still off while the
    // second retry runs. The guards end in reverse order on every return path.
    const FWindowOff First(Blocked.Actor);
    FMoveHit Retry;
    if (Probe.Sweep(Cylinder, From, To, &Retry) >= 1.0f)
    {
        OutFirst = Blocked.Actor;
        return true;
    }
    // Meeting the same actor again means that switching it off did not clear the way, and a second
    // guard on it would gain nothing.
    if (!bSecond || Retry.Actor == Blocked.Actor || !IsBreakableWindow(Retry.Actor))
        return false;
    const FWindowOff Second(Retry.Actor);
    if (Probe.Sweep(Cylinder, From, To) < 1.0f)
        return false;
    OutFirst = Blocked.Actor;
    OutSecond = Retry.Actor;
    return true;
}

// tan of the angle between a normal and the Z axis.
float SlopeTangent(const FVector& Normal)
{
    // Rounding can push the dot product of two unit vectors slightly past 1, where acos gives NaN;
    // the clamp prevents that. A normal tilted 30 degrees from vertical gives about 0.577.
    const float Cos = std::clamp(Normal.NormalOrZero() | Up, -1.0f, 1.0f);
    return std::tan(std::acos(Cos));
}
} // namespace

// The game's window class is declared above the pawn: known by its name.
bool IsBreakableWindow(const AActor* Actor)
{
    static const FName WindowClass(u"BreakableWindow");
    // Climbing the superclass chain makes classes derived from the window class count too. A null
    // actor starts the loop with a null class and gives false.
    for (const UClass* Class = Actor ? Actor->GetClass() : nullptr; Class; Class = Class->GetSuperClass())
        if (Class->GetFName() == WindowClass)
            return true;
    return false;
}

// Answers 0 when nothing fits, 2 or 4 for crossing over along Rotation1 or Rotation2, and 1 or 3
// for getting onto the top along them. Both crossings are tried before either top, so a free
// crossing along Rotation2 wins over a top along Rotation1.
int32_t ProbeObstacleCross(const FVector& Start, ALevelInfo& Info, const FRotator& Rotation1, const FRotator& Rotation2,
                           APawn& Pawn, const FRootMotion& Onto, const FRootMotion& Over)
{
    const FPostureCylinder& Stand = Info.Cylinder(EPostureCylinder::SpyStand);
    const FPostureCylinder& Crouch = Info.Cylinder(EPostureCylinder::SpyCrouch);
    const FProbe Probe{Info, Pawn, 1, ProbeQueryFlags};
    // Start is a standing centre and U a crouched one. Taking off the difference of the two
    // heights leaves the cylinder's base exactly Onto.Rise higher: with heights 80 and 50 and a
    // rise of 60, the centre goes up by 30.
    const FVector U = Start + Up * (Onto.Rise - (Stand.CollisionHeight - Crouch.CollisionHeight));
    if (!Probe.Free(Crouch, Start, U))
        return 0;
    // Over and down the far side.
    const FRotator Rotations[2] = {Rotation1, Rotation2};
    for (int32_t Side = 0; Side < 2; ++Side)
    {
        const FVector V = U + RotatorToDirection(Rotations[Side]) * Over.Forward;
        // The drop beyond the obstacle must be open as well; with a crouched height of 50 the
        // cylinder has to sink 46 units unhindered.
        if (Probe.Free(Crouch, U, V) && Probe.Free(Crouch, V, V - Up * (96.0f - Crouch.CollisionHeight)))
            return Side == 0 ? 2 : 4;
    }
    // Onto the top, up a walkable slope if need be.
    for (int32_t Side = 0; Side < 2; ++Side)
    {
        FVector W = U + RotatorToDirection(Rotations[Side]) * Onto.Forward;
        FMoveHit Hit;
        const float Time = Probe.Sweep(Crouch, U, W, &Hit);
        // The full distance is not needed, just a radius and 8 units of it: with Forward 60 and
        // radius 20 the pawn needs 28, so a hit at time 0.5 (30 units) is enough. A free sweep
        // must pass the same test, so a sequence without forward motion never gives an onto
        // answer.
        if (Onto.Forward * Time >= Crouch.CollisionRadius + 8.0f)
            return Side == 0 ? 1 : 3;
        // The blocking surface is itself walkable, so the end point is lifted by the slope's rise
        // over the whole distance and the sweep repeated: 50 units forward on a 30 degree slope
        // lift it by about 28.9.
        if (Time < 1.0f && Hit.Normal.Z > Pawn.WalkableFloorZ)
        {
            W.Z += SlopeTangent(Hit.Normal) * Onto.Forward;
            if (Probe.Free(Crouch, U, W))
                return Side == 0 ? 1 : 3;
        }
    }
    return 0;
}

// Sweeps a crouched spy through three legs that together cover Info.TraversalReach horizontally,
// then tests the ground at the landing. With a reach of 200 and a radius of 20 the legs end at
// 120, 160 and 200. A contact on either of the first two legs ends the probe with 0; breakable
// windows are accepted on the last leg alone.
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
    FMoveHit Hit;
    bool bThroughWindows = false;
    if (Probe.Sweep(Crouch, E2, E3, &Hit) < 1.0f)
    {
        // Through breakable windows: the retries sweep back from the far side.
        AActor* First = nullptr;
        AActor* Second = nullptr;
        // Hit comes from the forward sweep and names the first window to switch off. The window
        // pointers stay local, as the caller learns just that windows were passed, not which ones.
        if (!SweepPastWindows(Probe, Crouch, E3, E2, Hit, true, First, Second))
            return 0;
        bThroughWindows = true;
    }
    // The landing: no ground within 10 units is a dive over a drop.
    const FVector Landing = E3 + Direction * (Info.DiveLandingDistance - R) +
                            Up * (Crouch.CollisionHeight + Info.DiveLandingHeight - Stand.CollisionHeight);
    const bool bDrop = Probe.Free(Crouch, Landing, Landing - Up * 10.0f);
    // The answer is 1, plus 1 for a drop at the landing, plus 2 for a way through windows.
    return bThroughWindows ? (bDrop ? 4 : 3) : (bDrop ? 2 : 1);
}

// Tries a crouched move over an obstacle along Direction and down behind it. Answers 0 for no
// room, 1 for a straight move, 2 for a straight move that needed windows switched off, and 3 or 4
// for a move with room on the +Side or -Side. With bSideTry the side variants come first and a
// straight move is the fallback.
int32_t ProbeAnimatedMove(const FVector& Direction, ALevelInfo& Info, const FVector& Start, APawn& Pawn,
                          AActor** OutWindow1, AActor** OutWindow2, bool bDeepDrop, bool bSideTry, float Forward)
{
    const FPostureCylinder& Stand = Info.Cylinder(EPostureCylinder::SpyStand);
    const FPostureCylinder& Crouch = Info.Cylinder(EPostureCylinder::SpyCrouch);
    const FProbe Probe{Info, Pawn, 1, 0};
    const float SideLength = 2.0f * Crouch.CollisionRadius + 12.0f;
    const FVector P = Start + Up * (Info.ObstacleRiseHeight + Crouch.CollisionHeight - Stand.CollisionHeight);
    if (!Probe.Free(Crouch, Start, P))
        return 0;
    const FVector Side = Up ^ Direction;
    // Counter steers the loop: 0 is the first pass, 1 asks for one more pass, and 2 marks that
    // pass as straight and last. The side test runs at 0 alone, and after the second pass Counter
    // is 2 or 3, so the loop ends after two passes at the latest. Without bSideTry it stays 0 and
    // there is a single pass.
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
            // The +Side direction is preferred when both are open. When neither is, Counter
            // becomes 1, which turns this same pass into a straight one with the full Forward
            // length and the shallower depth below.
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
        FMoveHit Hit;
        const float Time = Probe.Sweep(Crouch, P, S, &Hit);
        bool bReachedDrop = false;
        // A straight move may be cut short as long as it got past SideLength: with a crouched
        // radius of 20 that is 52, so a Forward of 100 stopped at time 0.6 goes on from 60 units
        // out. A side move has Length equal to SideLength and cannot pass here; it must be free or
        // go through windows.
        if (Time * Length > SideLength)
        {
            S = P + Direction * (Length * Time);
            bReachedDrop = true;
        }
        else if (Time >= 1.0f)
            bReachedDrop = true;
        else if (OutWindow1 && !bDeepDrop)
        {
            // Blocked short: through the breakable windows in the way.
            if (Answer == 1)
                Answer = 2;
            // Only the straight answer changes to 2 for windows; 3 and 4 stay as they are, so a
            // caller learns about windows on a side move from the pointers. Without OutWindow2 a
            // second window in the way blocks the move.
            AActor* First = nullptr;
            AActor* Second = nullptr;
            if (SweepPastWindows(Probe, Crouch, P, S, Hit, OutWindow2 != nullptr, First, Second))
            {
                *OutWindow1 = First;
                // The pointers are written before the drop is tested, so a window can be reported
                // although the answer turns out to be 0. Callers should go by the answer first.
                if (OutWindow2 && Second)
                    *OutWindow2 = Second;
                bReachedDrop = true;
            }
        }
        if (bReachedDrop)
        {
            // A side move must leave room to hang from a ledge 96 lower, hence the hang drop and a
            // standing height on top of it. A plain straight move just undoes the initial rise,
            // which brings the cylinder's base back to the level it had at Start.
            const float Depth = (bSideTry && Counter == 0)
                                    ? Stand.CollisionHeight + Info.LedgeHangDrop + 96.0f
                                    : (bDeepDrop ? 245.0f : Info.ObstacleRiseHeight);
            if (Probe.Free(Crouch, S, S - Up * Depth))
                return Answer;
            // The way was open but the drop was not. After a side pass this moves Counter from 0
            // to 1 and earns the straight retry; after a straight pass it moves Counter beyond 1
            // and ends the probe.
            if (bSideTry)
                ++Counter;
        }
        if (Counter != 1)
            return 0;
    }
}

// Answers 1 or 3 for a standing step along Rotation1 or Rotation2, 2 or 4 for a crouched one, 0
// for none. Both standing steps are tried first, so the pawn crouches only when it can stand in
// neither direction.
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
    // bSpyCrouch decides how far the centre is lowered, not which cylinder is swept: the sweeps
    // below use the spy's crouched one in both cases. With heights 80 and 50 the centre goes down
    // by 30, which keeps the base where it was.
    const float CrouchHeight =
        bSpyCrouch ? Crouch.CollisionHeight : Info.Cylinder(EPostureCylinder::MercCrouch).CollisionHeight;
    const FVector Low = Start - Up * (Stand.CollisionHeight - CrouchHeight);
    if (Probe.Free(Crouch, Low, Low + Dir1 * CrouchDistance))
        return 2;
    if (Probe.Free(Crouch, Low, Low + Dir2 * CrouchDistance))
        return 4;
    return 0;
}

// Follows an L-shaped path, one margin along Direction1 and then one along Direction2 from the
// corner, so both legs have to be free for a 1.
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
    // The cylinder is raised until its top is SpyClearanceHeight + 10 above the base it had at A,
    // hence the two standing heights taken off: a clearance of 200 and a height of 80 give a lift
    // of 50.
    const FVector Raised = A + Up * (Info.SpyClearanceHeight + 10.0f - 2.0f * Stand.CollisionHeight);
    return !LineCheckForMove(&Pawn, Stand, Hit, A, Raised, 1, 0, 0.0001f);
}

// Follows a crouched mercenary up to the ledge A-B, forward and up by the given motion. Answers 0
// when that path is blocked, 1 when it is free, and 2 when a spy also has room below the ledge.
// Postures other than 9 and 10 start at the ledge itself with no motion.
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
    // A vertical sweep that starts with the crouched base 6 units lower than a standing
    // mercenary's would be if centred at Front, and ends with the base at Front's height. With
    // heights 80 and 50 it runs from 36 below Front to 50 above it.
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
    // The sweep runs against Direction, from one spy radius past the ledge line to the hanging
    // side. With a radius of 20 and a hang distance of 30 it goes from 20 on one side to 70 on the
    // other.
    const FVector Under = C - Direction * (Info.LedgeHangDistance + 80.0f - SpyStand.CollisionRadius);
    return Probe.Free(SpyStand, C, Under) ? 2 : 1;
}

namespace
{
// The second ledge the climb may reach instead, about 96 above the first.
constexpr float UpperLedgeLow = 90.0f, UpperLedgeHigh = 102.0f;
constexpr int32_t UpperLedgeExcluded = 0x100;

// Whether Point projects strictly inside the segment P1-P2.
bool ProjectsInside(const FVector& P1, const FVector& P2, const FVector& Point)
{
    float Param = 0.0f;
    DistanceToSegmentWithParam(P1, P2, Point, Param);
    return Param > 0.0f && Param < 1.0f;
}
} // namespace

// Picks the way up for a spy hanging at the ledge A-B. Answers 3 when it can climb up and stand
// beyond, 2 when just the crouched way forward is free, 6 for the same up a walkable slope, 4 or 5
// for a second ledge above with room on the +Y or -Y side, and 0 when nothing fits.
int32_t ProbeAnimRootPath(const FVector& Direction, ALevelInfo& Info, const FVector& A, const FVector& B,
                          const FVector& Point, APawn& Pawn, const FVector& T)
{
    const FPostureCylinder& Stand = Info.Cylinder(EPostureCylinder::SpyStand);
    FPostureCylinder Crouch = Info.Cylinder(EPostureCylinder::SpyCrouch);
    const FCoords Frame = UnitCoords.RotatedBy((Direction * -1.0f).ToRotator());
    const FVector X = Frame.XAxis, Y = Frame.YAxis;
    const FProbe Rising{Info, Pawn, 1, ProbeQueryFlags};
    const FProbe Probe{Info, Pawn, 1, 0};
    const float StandOverCrouch = Stand.CollisionHeight - Crouch.CollisionHeight;

    const FVector Q = NearestPointOnSegment(A, B, Point);
    // Direction points away from the ledge toward the hanging spy, which is why X, built from its
    // negative, leads back over the ledge. The centre hangs LedgeHangDrop below the ledge, with 2
    // units of play outward and upward.
    const FVector S = Q + Direction * (Stand.CollisionRadius + 2.0f) + Up * (2.0f - Info.LedgeHangDrop);
    const FVector Low = S - Up * StandOverCrouch;
    const FVector E1 = Low + Up * T.Z;
    if (!Rising.Free(Crouch, Low, E1))
        return 0;
    // T supplies the rise in Z and the sideways shift in X; the forward distance is a fixed 55
    // instead of T.Y.
    FVector E2 = E1 + X * 55.0f + Y * T.X;
    int32_t Answer = 0;
    FMoveHit Hit;
    if (Probe.Sweep(Crouch, E1, E2, &Hit) >= 1.0f)
        Answer = 2;
    else if (Hit.Normal.Z > Pawn.WalkableFloorZ)
    {
        E2.Z += SlopeTangent(Hit.Normal) * 55.0f;
        if (Probe.Free(Crouch, E1, E2))
            Answer = 6;
    }
    if (Answer)
    {
        // Standing up beyond the ledge.
        FPostureCylinder Climb = Crouch;
        Climb.CollisionHeight = 44.0f;
        // S already lies LedgeHangDrop - 2 below the ledge, so C0 is 47 above it and the cylinder
        // of height 44 starts with its base 3 units clear of the edge.
        const FVector C0 = S + Up * (Info.LedgeHangDrop + 45.0f);
        const FVector C1 = C0 + X * Info.LedgeClimbForward;
        const FVector C2(C1.X, C1.Y, S.Z + X.Z * Info.LedgeClimbForward + Info.LedgeClimbHeight - 43.0f);
        if (Probe.Free(Climb, C0, C1) && Probe.Free(Climb, C1, C2))
            return 3;
        return Answer;
    }

    // A second ledge above, with room beside the hang.
    if (!Pawn.OwningLevel)
        return 0;
    // At most two ledges are looked at, within 35 units of a point 210 above the hang.
    FGeometryElement* Found[2] = {};
    const int32_t Count = FindGeometryElementsNear(*Pawn.OwningLevel, S + X * 37.0f + Up * 210.0f, 35.0f, GEK_Ledge,
                                                   Found, 2, 0, UpperLedgeExcluded, 0);
    FPostureCylinder Tall = Crouch;
    Tall.CollisionHeight = Stand.CollisionHeight;
    for (int32_t I = 0; I < Count; ++I)
    {
        FVector P1, P2, Normal;
        if (!GetGeometryElementSegment(*Pawn.OwningLevel, Found[I]->GlobalIndex, P1, P2, Normal))
            continue;
        // The ledge being climbed can turn up in the search as well and is skipped by its end
        // points. Another one must differ in height by more than 90 and less than 102: 100 against
        // 196 passes with 96.
        const float Rise = std::fabs(A.Z - P1.Z);
        if ((P1 == A && P2 == B) || !(Rise > UpperLedgeLow && Rise < UpperLedgeHigh))
            continue;
        // The upper ledge has to reach at least 20 past the hang on one side and 90 on the other.
        // One reaching 30 and 100 passes; one reaching 50 both ways does not.
        const bool Left20 = ProjectsInside(P1, P2, S - Y * 20.0f), Right20 = ProjectsInside(P1, P2, S + Y * 20.0f);
        const bool Left90 = ProjectsInside(P1, P2, S - Y * 90.0f), Right90 = ProjectsInside(P1, P2, S + Y * 90.0f);
        if (!((Left20 && Right90) || (Right20 && Left90)))
            continue;
        // Chosen so that raising the centre by StandOverCrouch later puts a crouched base 2 units
        // above the upper ledge. With heights 80 and 50 and the ledge at 300, V is at 322 and the
        // raised centre at 352, so its base is at 302.
        const FVector V(S.X, S.Y, P1.Z + 2.0f * (Crouch.CollisionHeight + 1.0f) - Stand.CollisionHeight);
        if (!Probe.Free(Tall, S, V))
            continue;
        // Room beside the hang: the +Y side first.
        auto SideIsFree = [&](float Sign)
        {
            const FVector W = V + Y * (Sign * (90.0f - Stand.CollisionRadius));
            if (!Probe.Free(Tall, V, W))
                return false;
            const FVector Raised = W + Up * StandOverCrouch;
            return Probe.Free(Crouch, Raised, Raised + X * 95.0f);
        };
        bool SideMark = false;
        bool Room = false;
        // The reach test comes first, so no sweep is spent on a side where the ledge is too short.
        // SideMark is set for the +Y side alone and picks 4 over 5 below.
        if (Right90 && SideIsFree(1.0f))
            Room = SideMark = true;
        else if (Left90 && SideIsFree(-1.0f))
            Room = true;
        if (!Room)
            continue;
        const FVector Up1 = V + Up * StandOverCrouch;
        const FVector Fwd = Up1 + X * 95.0f;
        // The way straight ahead must be free too, not just the one beside the hang. The loop goes
        // on after a success, so a second fitting ledge replaces the first one's answer.
        if (Probe.Free(Crouch, Up1, Fwd) && Probe.Free(Crouch, Fwd, FVector(Fwd.X, Fwd.Y, S.Z + 183.0f)))
            Answer = SideMark ? 4 : 5;
    }
    return Answer;
}

// Answers 1 when the pawn's capsule can travel from Start to Target and 0 when it cannot. The two
// flags tell the posture at the start and on the way, and decide which cylinder is swept and how
// its centre is shifted to keep the feet in place. With heights 80 and 50, standing up raises the
// centre by 30 and crouching lowers it by 30.
int32_t ProbeTraversalAhead(bool bStartCrouched, ALevelInfo& Info, const FVector& Start, bool bCrouched,
                            const FVector& Target, APawn& Pawn)
{
    FCollisionHash* Hash = Info.OwningLevel ? Info.OwningLevel->CollisionHash : nullptr;
    if (!Hash)
        return 1; // no collision world: nothing blocks
    const bool bSpy = Pawn.bIsSpy != 0;
    const FPostureCylinder& SpyStand = Info.Cylinder(EPostureCylinder::SpyStand);
    const FPostureCylinder& SpyCrouch = Info.Cylinder(EPostureCylinder::SpyCrouch);
    const FPostureCylinder& Stand = bSpy ? SpyStand : Info.Cylinder(EPostureCylinder::MercStand);
    const FPostureCylinder& Crouch = bSpy ? SpyCrouch : Info.Cylinder(EPostureCylinder::MercCrouch);
    const uint32_t TraceFlags = Pawn.PawnTraceFlags();
    constexpr uint32_t AxisMode = 16;
    // Keeps the capsule off the floor it stands on, which would otherwise count as a contact at
    // once.
    const FVector Lift = Up * 2.0f;
    // A crouched centre lies this much below the standing one (the spy's
    // crouch for a mercenary too).
    const float CrouchDrop = Stand.CollisionHeight - SpyCrouch.CollisionHeight;
    FCapsule Capsule;
    if (!bCrouched && !bStartCrouched)
        Capsule = MakeCapsuleFromCylinder(Start + Lift, Up, Stand.CollisionHeight, Stand.CollisionRadius, AxisMode);
    else if (!bCrouched)
        Capsule = MakeCapsuleFromCylinder(Start + Up * CrouchDrop + Lift, Up, SpyStand.CollisionHeight,
                                          SpyStand.CollisionRadius, AxisMode);
    else if (bStartCrouched)
        Capsule = MakeCapsuleFromCylinder(Start + Lift, Up, Crouch.CollisionHeight, SpyStand.CollisionRadius, AxisMode);
    else
    {
        // Crouching on the way from a standing start: the pawn must fit
        // standing where it arrives.
        const FCapsule Arrival =
            MakeCapsuleFromCylinder(Target, Up, Stand.CollisionHeight, Stand.CollisionRadius, AxisMode);
        if (Hash->OverlapCapsule(&Pawn, Arrival, TraceFlags))
            return 0;
        Capsule = MakeCapsuleFromCylinder(Start + Lift - Up * CrouchDrop, Up, Crouch.CollisionHeight,
                                          Crouch.CollisionRadius, AxisMode);
    }
    const FVector Delta = Target - Start;
    // No distance means nothing to sweep. The arrival test above has already run by then, so it
    // can still answer 0 for a pawn that crouches where it stands.
    if ((Delta | Delta) < 1e-8f)
        return 1;
    FMoveHit Hit;
    return Hash->SweepCapsule(&Pawn, Hit, Capsule, Delta, TraceFlags, 0, 0.0001f) && Hit.Time < 1.0f ? 0 : 1;
}

bool CanWalkBetween(APawn& Pawn, ALevelInfo& Info, const FVector& From, const FVector& To)
{
    constexpr float StepRetryLimit = 50.0f;
    constexpr float HeightLimit = 40.0f;
    FVector End, Normal;
    int32_t NoFloor = 0;
    if (!SweepCylinderAgainstGeometry(&Info, From, To, Pawn.bIsSpy ? 1 : 0, false, End, Normal, NoFloor,
                                      StepRetryLimit))
        return false;
    // The walk climbs small steps one after another, so reaching the target is not enough: from
    // height 100, an arrival at 145 is refused although each single step was allowed.
    return std::fabs(End.Z - From.Z) <= HeightLimit;
}

// Checks whether a pawn walking up to a ledge can go over it and hang from a second ledge below.
// The cheap geometry tests come first and the sweeps later. Yaw, action and ledge index are
// written on success alone, but OutGrabPoint and the pawn's BreakWindows change as soon as their
// steps are reached, so a caller must go by the return value.
int32_t ProbeLedgeGrabFromWalk(ALevelInfo& Info, FVector& OutGrabPoint, int32_t& OutYaw, int32_t& OutAction,
                               int32_t& OutLedgeIndex, APawn& Pawn)
{
    ULevel* Level = Info.OwningLevel;
    if (!Level)
        return 0;
    constexpr float HandRise = 96.0f;
    constexpr float Lift = 0.15f;
    const FVector& Location = Pawn.msPosition.Location;
    const float Height = Pawn.CollisionCylinder.CollisionHeight;
    const float Radius = Pawn.CollisionCylinder.CollisionRadius;
    const FVector X = RotatorToDirection(Pawn.msPosition.Rotation);
    const FVector Across = FVector(X.Y, -X.X, 0.0f) * 70.0f;
    // Hands are taken as 96 above the feet: at a location height of 180 and a cylinder height of
    // 80 the feet are at 100 and the hands at 195.85.
    const float Hands = Location.Z + HandRise - (Height + Lift);

    // 1. The box beside the path at hand height: from just inside the
    // pawn's front to 15 beyond it, 70 to either side.
    FVector BoxMin(1e30f, 1e30f, 1e30f);
    // The inverted start values let the first corner set both bounds. The box is axis-aligned, so
    // it grows when the pawn is turned diagonally to the axes.
    FVector BoxMax(-1e30f, -1e30f, -1e30f);
    for (const float Reach : {Radius - 5.0f, Radius + 15.0f})
        for (const float Side : {1.0f, -1.0f})
        {
            FVector Corner = Location + X * Reach + Across * Side;
            Corner.Z = Hands + X.Z * Reach;
            BoxMin = FVector(std::min(BoxMin.X, Corner.X), std::min(BoxMin.Y, Corner.Y), std::min(BoxMin.Z, Corner.Z));
            BoxMax = FVector(std::max(BoxMax.X, Corner.X), std::max(BoxMax.Y, Corner.Y), std::max(BoxMax.Z, Corner.Z));
        }
    BoxMin.Z -= 20.0f;
    BoxMax.Z += 20.0f;

    // 2. A ledge in front of the hands.
    float DistanceLimit = 0.0f;
    int32_t Side = -1;
    int32_t Yaw = 0;
    FVector Grab;
    const FGeometryElement* Ledge = FindTraversalGeometryForPawn(*Level, BoxMin, BoxMax, FVector(0.0f, 0.0f, 0.0f), X,
                                                                 DistanceLimit, Pawn, Side, &Yaw, &Grab);
    if (!Ledge || Side != 1)
        return 0;
    FVector P1, P2, Normal;
    if (!GetGeometryElementSegment(*Level, Ledge->GlobalIndex, P1, P2, Normal))
        return 0;

    // 3. The pawn close beside the ledge with its hands at its height.
    FVector Foot;
    DistanceToLine(P1, P2, Location, Foot);
    const float Beside = std::sqrt((Location.X - Foot.X) * (Location.X - Foot.X) +
                                   (Location.Y - Foot.Y) * (Location.Y - Foot.Y));
    // Hand height minus ledge height: feet at 100 put the hands at 196, so a ledge at 195 gives 1
    // and passes. The negated form of the test also turns away a NaN.
    const float Rise = Location.Z + HandRise - Height - P1.Z;
    if (Beside > Radius + 24.0f || !(Rise > -1.0f && Rise < 2.0f))
        return 0;

    // 4. The controller must be able to walk there.
    OutGrabPoint = Grab;
    if (!Pawn.Controller)
        return 0;
    const FPostureCylinder& SpyStand = Info.Cylinder(EPostureCylinder::SpyStand);
    // Rebuilds a standing spy's centre above the pawn's present feet, because the walk sweeps a
    // standing cylinder even if the pawn is crouched now: location 150 and height 50 put the feet
    // at 100, and a standing height of 80 gives 180.15.
    const FVector Standing(Location.X, Location.Y, Location.Z - Height + SpyStand.CollisionHeight + Lift);
    if (!CanWalkBetween(Pawn, Info, Standing, Grab))
        return 0;

    // 5. Over the ledge sideways (through breakable windows if need be).
    const FVector Away = Normal * -1.0f;
    // ProbeAnimatedMove writes these only when it gets through a window, so pointers from an
    // earlier probe would survive without the reset.
    Pawn.BreakWindows[0] = nullptr;
    Pawn.BreakWindows[1] = nullptr;
    const int32_t Move = ProbeAnimatedMove(Away, Info, Grab, Pawn, &Pawn.BreakWindows[0], &Pawn.BreakWindows[1],
                                           false, true);
    // The probe falls back to a straight move when the side move fails; answers 1 and 2 are
    // therefore refused here.
    if (Move != 3 && Move != 4)
        return 0;

    // 6. A second ledge 96 below the first, with room to hang from it.
    FVector Below;
    DistanceToLine(P1, P2, Grab, Below);
    Below.Z -= HandRise;
    FGeometryElement* Found[1] = {};
    const float SecondReach = 10.0f;
    if (FindGeometryElementsNear(*Level, Below, SecondReach, GEK_Ledge, Found, 1, 0, GEF_Excluded, 0) < 1)
        return 0;
    FVector Q1, Q2, Normal2;
    if (!GetGeometryElementSegment(*Level, Found[0]->GlobalIndex, Q1, Q2, Normal2))
        return 0;
    FVector F;
    DistanceToLine(Q1, Q2, Grab, F);
    // Where the spy would hang: out from the second ledge along its normal and down by the hang
    // drop.
    const FVector Hang = F + Normal2 * Info.LedgeHangDistance - Up * Info.LedgeHangDrop;
    if (!CheckSpyClearance(Pawn, Info, Hang, Location))
        return 0;

    // 7. The grab.
    OutLedgeIndex = Found[0]->GlobalIndex;
    // The index reported is the lower ledge's, the one the pawn ends up hanging from, while the
    // yaw comes from the upper ledge.
    OutYaw = Away.ToYaw();
    OutAction = Move == 3 ? 23 : 24;
    return 1;
}

// Gives the zero vector when the name is none or the pawn has no skeletal instance or animation.
// Probes that take their distance from it then sweep legs of zero length, which are free, so
// ProbeStepDirections would answer 1.
FVector PawnRootMotion(APawn& Pawn, const FName& Sequence)
{
    FVector Motion(0.0f, 0.0f, 0.0f);
    if (Sequence.IsNone())
        return Motion;
    USkeletalMeshInstance* Instance = PawnSkeletalInstance(&Pawn);
    if (!Instance)
        return Motion;
    if (UMeshAnimation* Animation = Instance->CurrentAnimation())
        Animation->SequenceTotalMotion(Sequence, Motion);
    return Motion;
}

namespace
{
FRootMotion MotionOf(APawn& Pawn, const FName& Sequence)
{
    // Y is the forward part and Z the rise; the sideways X is dropped. ProbeAnimRootPath needs
    // that part and calls PawnRootMotion directly.
    const FVector Motion = PawnRootMotion(Pawn, Sequence);
    return FRootMotion{Motion.Y, Motion.Z};
}
} // namespace

int32_t ProbeObstacleCross(const FVector& Start, ALevelInfo& Info, const FRotator& Rotation1,
                           const FRotator& Rotation2, APawn& Pawn)
{
    return ProbeObstacleCross(Start, Info, Rotation1, Rotation2, Pawn, MotionOf(Pawn, Pawn.FallCatchAnims[0]),
                              MotionOf(Pawn, Pawn.FallCatchAnims[2]));
}

int32_t ProbeAnimatedMove(const FVector& Direction, ALevelInfo& Info, const FVector& Start, APawn& Pawn,
                          AActor** OutWindow1, AActor** OutWindow2, bool bDeepDrop, bool bSideTry)
{
    return ProbeAnimatedMove(Direction, Info, Start, Pawn, OutWindow1, OutWindow2, bDeepDrop, bSideTry,
                             MotionOf(Pawn, Pawn.ShiftMoveAnims[0]).Forward);
}

int32_t ProbeStepDirections(APawn& Pawn, ALevelInfo& Info, const FVector& Start, const FRotator& Rotation1,
                            const FRotator& Rotation2, bool bSpyCrouch)
{
    return ProbeStepDirections(Pawn, Info, Start, Rotation1, Rotation2, bSpyCrouch,
                               MotionOf(Pawn, Pawn.FallCatchAnims[5]).Forward,
                               MotionOf(Pawn, Pawn.FallCatchAnims[3]).Forward);
}

int32_t ProbeTraversalWithAnim(APawn& Pawn, ALevelInfo& Info, const FVector& A, const FVector& B,
                               const FVector& Direction, const FVector& Point, int32_t Posture)
{
    // The same two postures are told apart in the overload called below; both places have to
    // change together if a posture is added.
    const FRootMotion Motion = Posture == 10  ? MotionOf(Pawn, Pawn.CoopMoveAnims[6])
                               : Posture == 9 ? MotionOf(Pawn, Pawn.CoopMoveAnims[4])
                                              : FRootMotion{};
    return ProbeTraversalWithAnim(Pawn, Info, A, B, Direction, Point, Posture, Motion);
}

int32_t ProbeAnimRootPath(const FVector& Direction, ALevelInfo& Info, const FVector& A, const FVector& B,
                          const FVector& Point, APawn& Pawn)
{
    return ProbeAnimRootPath(Direction, Info, A, B, Point, Pawn, PawnRootMotion(Pawn, Pawn.ActionAnims[0]));
}
