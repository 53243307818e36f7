/*
 * Answers pawn collision queries by measuring signed distance to a plain list of boxes and to the
 * capsules of registered actors. LineCheck and SweepCapsule both go through Sweep, a line being a
 * capsule of zero length and radius; OverlapCapsule compares distances directly. Sweep asks
 * ShapesFor for the candidates, SegmentDistance for their clearance and Gradient for the contact
 * normal, all resting on Distance. GatherActorHits stands apart: it cuts the boxes with slabs and
 * chains its hits. WorldActor is the actor reported for box hits, so it has to be set before hits
 * are read.
 */
#include "AnalyticCollisionHash.h"

#include "engine/actor/ControllerRecords.h"
#include "core/MemoryStack.h"
#include "engine/collision/CheckHit.h"
#include "engine/level/LevelHits.h"
#include "engine/level/LevelWorld.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace
{
constexpr float Skin = 0.01f;

// Negative inside, positive outside. With half sizes of 10, a point 13 along X and 14 along Y
// gives Q = 3, 4 and a negative, so the distance is 5; a point 8 along X from the centre gives -2.
// Axes must be unit length and perpendicular for this to hold.
float BoxDistance(const FAnalyticCollisionHash::FBoxShape& Box, const FVector& Point)
{
    const FVector P = Point - Box.Center;
    const float Q[3] = {std::fabs(P | Box.Axes[0]) - Box.Half.X, std::fabs(P | Box.Axes[1]) - Box.Half.Y,
                        std::fabs(P | Box.Axes[2]) - Box.Half.Z};
    const FVector Outside(std::max(Q[0], 0.0f), std::max(Q[1], 0.0f), std::max(Q[2], 0.0f));
    return Outside.Length() + std::min(std::max({Q[0], Q[1], Q[2]}), 0.0f);
}

float PointSegmentDistance(const FVector& P, const FVector& A, const FVector& B)
{
    const FVector AB = B - A;
    const float Len2 = AB.SizeSquared();
    // A segment of zero length, which a capsule no taller than its radius yields, would divide by
    // zero; T = 0 measures to A instead.
    const float T = Len2 > 0.0f ? std::clamp(((P - A) | AB) / Len2, 0.0f, 1.0f) : 0.0f;
    return (P - (A + AB * T)).Length();
}

// The capsule an actor collides with: the pawn's sized capsule, else its cylinder.
void ActorCapsule(AActor* Actor, FVector& A, FVector& B, float& Radius)
{
    float Half = Actor->msCollision.CollisionHeight;
    Radius = Actor->msCollision.CollisionRadius;
    FVector Centre = Actor->msPosition.Location;
    if (auto* Pawn = Cast<APawn>(Actor); Pawn && Pawn->CapsuleRadius > 0.0f)
    {
        Half = Pawn->CapsuleHalfHeight;
        Radius = Pawn->CapsuleRadius;
        Centre += Pawn->CapsuleOffset;
    }
    // The half height includes the round caps, so they are taken off to get the inner segment:
    // half 50 and radius 20 put A and B 30 below and above the centre. A half height below the
    // radius leaves a sphere.
    const float Core = std::max(Half - Radius, 0.0f);
    A = Centre - FVector(0, 0, Core);
    B = Centre + FVector(0, 0, Core);
}
} // namespace

// Min must not exceed Max on any axis, or the half size turns negative. The axes keep their
// world-aligned defaults.
void FAnalyticCollisionHash::AddBox(const FVector& Min, const FVector& Max, int32_t SurfaceKind, UObject* Material)
{
    FBoxShape Box;
    Box.Center = (Min + Max) * 0.5f;
    Box.Half = (Max - Min) * 0.5f;
    Box.SurfaceKind = SurfaceKind;
    Box.Material = Material;
    Boxes.push_back(Box);
}

void FAnalyticCollisionHash::AddTiltedBox(const FVector& Center, const FVector& Half, float PitchDegrees,
                                          int32_t SurfaceKind)
{
    const float R = PitchDegrees * std::numbers::pi_v<float> / 180.0f;
    FBoxShape Box;
    Box.Center = Center;
    Box.Half = Half;
    // At 30 degrees the box's own X axis is (0.866, 0, 0.5) and its Z axis (-0.5, 0, 0.866), still
    // unit length and perpendicular as BoxDistance needs.
    Box.Axes[0] = FVector(std::cos(R), 0.0f, std::sin(R));
    Box.Axes[1] = FVector(0.0f, 1.0f, 0.0f);
    Box.Axes[2] = FVector(-std::sin(R), 0.0f, std::cos(R));
    Box.SurfaceKind = SurfaceKind;
    Boxes.push_back(Box);
}

// Adding an actor twice keeps one entry. The raw pointer is dereferenced by each later query, so
// it must not be null and must be removed before the actor's memory goes.
void FAnalyticCollisionHash::AddActor(AActor* Actor)
{
    if (std::find(Actors.begin(), Actors.end(), Actor) == Actors.end())
        Actors.push_back(Actor);
}

void FAnalyticCollisionHash::RemoveActor(AActor* Actor)
{
    Actors.erase(std::remove(Actors.begin(), Actors.end(), Actor), Actors.end());
}

// Nothing to refresh: ActorCapsule reads the actor's position and size anew at each query.
void FAnalyticCollisionHash::UpdateActor(AActor*)
{
}

// Line traces meet the world's boxes (a slab test in each box's frame, the
// trace's extent widening the box); pawns are not traced.
FCheckHit* FAnalyticCollisionHash::GatherActorHits(FMemoryStack& Stack, FCheckHit* List, const FVector& Start,
                                                   const FVector& End, const FVector& Extent, uint32_t TraceFlags,
                                                   AActor*)
{
    if (!(TraceFlags & (Trace_Level | Trace_WorldGeometry)))
        return List;
    const FVector Delta = End - Start;
    for (const FBoxShape& Box : Boxes)
    {
        // Enter and Leave bound the part of the trace inside the slabs tested so far. A box half
        // 10 at the origin, traced along X from -30 to 10, gives T0 = (-10 + 30) / 40 = 0.5 and T1
        // = 1, so the hit is at 0.5 with normal -X.
        float Enter = 0.0f, Leave = 1.0f;
        int32_t EnterAxis = -1;
        float EnterSign = 0.0f;
        bool Missed = false;
        for (int32_t Axis = 0; Axis < 3 && !Missed; ++Axis)
        {
            const FVector& U = Box.Axes[Axis];
            const float Half = (&Box.Half.X)[Axis] + std::fabs(Extent | U);
            const float From = (Start - Box.Center) | U, Speed = Delta | U;
            // A trace parallel to the slab would divide by nearly zero; it either stays between
            // the two faces throughout or misses the box.
            if (std::fabs(Speed) < 1e-8f)
            {
                Missed = std::fabs(From) > Half;
                continue;
            }
            float T0 = (-Half - From) / Speed, T1 = (Half - From) / Speed;
            // The face met first looks against the motion, so its normal has the opposite sign to
            // the speed along this axis.
            const float Sign = Speed > 0.0f ? -1.0f : 1.0f;
            if (T0 > T1)
                std::swap(T0, T1);
            if (T0 > Enter)
            {
                Enter = T0;
                EnterAxis = Axis;
                EnterSign = Sign;
            }
            Leave = std::min(Leave, T1);
            Missed = Enter > Leave;
        }
        // A trace that starts inside a box does not hit it.
        if (Missed || EnterAxis < 0)
            continue;
        // The hit lives in the memory stack and lasts only as long as that stack's allocation.
        // Each new hit becomes the head, so the chain runs in reverse box order, not by time.
        auto* Hit = reinterpret_cast<FCheckHit*>(Stack.AllocateAligned(1, sizeof(FCheckHit), 8));
        InitCheckHit(*Hit, List, Enter);
        Hit->Actor = WorldActor;
        Hit->Location = Start + Delta * Enter;
        Hit->Normal = Box.Axes[EnterAxis] * EnterSign;
        List = Hit;
    }
    return List;
}

// One of Box and Actor is set in each FShapeRef that ShapesFor builds; Box is tested first, and
// without it Actor is dereferenced.
float FAnalyticCollisionHash::Distance(const FShapeRef& Shape, const FVector& Point) const
{
    if (Shape.Box)
        return BoxDistance(*Shape.Box, Point);
    FVector A, B;
    float Radius = 0.0f;
    ActorCapsule(Shape.Actor, A, B, Radius);
    return PointSegmentDistance(Point, A, B) - Radius;
}

// The signed distance of a convex shape along a segment is convex: a
// ternary search finds its least value.
float FAnalyticCollisionHash::SegmentDistance(const FShapeRef& Shape, const FVector& A, const FVector& B,
                                              FVector& Closest) const
{
    float Lo = 0.0f, Hi = 1.0f;
    // A segment this short counts as a point: the search is skipped and the midpoint is used.
    // Otherwise each round keeps two thirds of the range, so 60 rounds shrink it below float
    // precision.
    if ((B - A).SizeSquared() > 1e-8f)
        for (int32_t I = 0; I < 60; ++I)
        {
            const float M1 = Lo + (Hi - Lo) / 3.0f, M2 = Hi - (Hi - Lo) / 3.0f;
            if (Distance(Shape, A + (B - A) * M1) < Distance(Shape, A + (B - A) * M2))
                Hi = M2;
            else
                Lo = M1;
        }
    Closest = A + (B - A) * ((Lo + Hi) * 0.5f);
    return Distance(Shape, Closest);
}

// Central differences of the distance give the outward normal; the division by 2E is left out
// because the result is normalised. Where the differences cancel, as at a box's centre, it returns
// zero, which Sweep does not treat as blocking.
FVector FAnalyticCollisionHash::Gradient(const FShapeRef& Shape, const FVector& Point) const
{
    const float E = 0.01f;
    const FVector G(Distance(Shape, Point + FVector(E, 0, 0)) - Distance(Shape, Point - FVector(E, 0, 0)),
                    Distance(Shape, Point + FVector(0, E, 0)) - Distance(Shape, Point - FVector(0, E, 0)),
                    Distance(Shape, Point + FVector(0, 0, E)) - Distance(Shape, Point - FVector(0, 0, E)));
    FVector N = G.NormalOrZero();
    // Snap the tiny numerical noise of flat faces.
    for (float* C : {&N.X, &N.Y, &N.Z})
        if (std::fabs(*C) < 1e-4f)
            *C = 0.0f;
    return N.NormalOrZero();
}

// The references point into Boxes, so a list must not outlive a change to that vector; callers
// build a new one for each query.
std::vector<FAnalyticCollisionHash::FShapeRef> FAnalyticCollisionHash::ShapesFor(AActor* Mover, bool bIgnorePawns) const
{
    std::vector<FShapeRef> Shapes;
    for (const FBoxShape& Box : Boxes)
        Shapes.push_back({&Box, nullptr});
    for (AActor* Actor : Actors)
        if (Actor != Mover && !Actor->IsBeingDeleted() && Actor->GetCollideActors() &&
            !(bIgnorePawns && Cast<APawn>(Actor)))
            Shapes.push_back({nullptr, Actor});
    return Shapes;
}

// Returns the earliest contact as a fraction of Delta. When it returns false, which includes a
// zero move, the out parameters are left unwritten.
bool FAnalyticCollisionHash::Sweep(AActor* Mover, bool bIgnorePawns, const FVector& A, const FVector& B, float Radius,
                                   const FVector& Delta, float& OutTime, FVector& OutNormal, FVector& OutLocation,
                                   FShapeRef& OutShape) const
{
    const float Length = Delta.Length();
    if (Length <= 0.0f)
        return false;
    std::vector<FShapeRef> Shapes = ShapesFor(Mover, bIgnorePawns);
    // Shapes touched at the start block only a move into them.
    std::vector<FShapeRef> Live;
    for (const FShapeRef& Shape : Shapes)
    {
        FVector Closest;
        const float D = SegmentDistance(Shape, A, B, Closest) - Radius;
        if (D < Skin)
        {
            // A move along the surface (within the normal's own error) slides on.
            const FVector N = Gradient(Shape, Closest);
            if ((N | Delta) < -1e-3f * Length)
            {
                OutTime = 0.0f;
                OutNormal = N;
                // Closest lies on the capsule's inner segment, D + Radius from the surface, so
                // stepping back that far along the normal lands on the shape itself.
                OutLocation = Closest - N * (D + Radius);
                OutShape = Shape;
                return true;
            }
            continue;
        }
        Live.push_back(Shape);
    }
    // Each shape's clearance from the moving capsule is convex in the time
    // of the move (both shapes are convex): its least value says whether the
    // shape is met at all, and before that least value the clearance only
    // falls, so the first contact is found by halving. (Advancing the whole
    // capsule by its clearance to the nearest shape instead crawls in tiny
    // steps along a floor it grazes, and gives up before a wall far ahead.)
    const auto Clearance = [&](const FShapeRef& Shape, float Time, FVector& Closest)
    { return SegmentDistance(Shape, A + Delta * Time, B + Delta * Time, Closest) - Radius; };
    // Half the skin, so each shape in Live, which starts at least a full skin away, begins out of
    // contact. The halving below relies on that at time 0.
    const float Contact = Skin * 0.5f;
    // Any value above 1 means nothing was met, as real contact times end at 1.
    float Best = 2.0f;
    for (const FShapeRef& Shape : Live)
    {
        FVector Closest;
        // A shape farther than the move is long cannot be reached.
        if (Clearance(Shape, 0.0f, Closest) - Length >= Contact)
            continue;
        float Lo = 0.0f, Hi = 1.0f;
        for (int32_t I = 0; I < 50; ++I)
        {
            const float M1 = Lo + (Hi - Lo) / 3.0f, M2 = Hi - (Hi - Lo) / 3.0f;
            FVector C1, C2;
            if (Clearance(Shape, M1, C1) < Clearance(Shape, M2, C2))
                Hi = M2;
            else
                Lo = M1;
        }
        float Low = 0.0f, High = (Lo + Hi) * 0.5f;
        if (Clearance(Shape, High, Closest) >= Contact)
        {
            // The end of the move, which the search only nears.
            High = 1.0f;
            if (Clearance(Shape, High, Closest) >= Contact)
                continue;
        }
        // Low stays clear and High stays in contact throughout. A point 10 from a wall, moved 20
        // straight at it, settles at (10 - 0.005) / 20 = 0.49975.
        for (int32_t I = 0; I < 40; ++I)
        {
            const float Mid = (Low + High) * 0.5f;
            if (Clearance(Shape, Mid, Closest) < Contact)
                High = Mid;
            else
                Low = Mid;
        }
        if (High < Best)
        {
            Best = High;
            OutShape = Shape;
        }
    }
    if (Best > 1.0f)
        return false;
    FVector Closest;
    // Measured again because the loop's closest point belonged to whichever shape was tested
    // there, not to the winner.
    const float D = Clearance(OutShape, Best, Closest);
    OutTime = Best;
    OutNormal = Gradient(OutShape, Closest);
    OutLocation = Closest - OutNormal * (D + Radius);
    return true;
}

// Returns 1 for a hit and 0 for none, leaving Result untouched on 0. Unlike GatherActorHits it
// also meets the registered actors, except Ignore.
int32_t FAnalyticCollisionHash::LineCheck(AActor* Ignore, FCheckHit& Result, int32_t, const FVector& Start,
                                          const FVector& Delta, uint32_t, int32_t, int32_t)
{
    float Time = 1.0f;
    FVector Normal, Location;
    FShapeRef Shape;
    if (!Sweep(Ignore, false, Start, Start, 0.0f, Delta, Time, Normal, Location, Shape))
        return 0;
    Result = FCheckHit();
    Result.Time = Time;
    Result.Normal = Normal;
    Result.Location = Location;
    Result.Actor = Shape.Actor ? Shape.Actor : WorldActor;
    Result.Material = Shape.Box ? Shape.Box->Material : nullptr;
    return 1;
}

bool FAnalyticCollisionHash::SweepCapsule(AActor* Pawn, FMoveHit& Hit, const FCapsule& Capsule, const FVector& Delta,
                                          uint32_t, int32_t IgnoreValue, float)
{
    ++SweepCount;
    float Time = 1.0f;
    FVector Normal, Location;
    FShapeRef Shape;
    // Pawns are skipped only when both bits of 5 are set: 5 and 7 skip them, 1 and 4 do not.
    if (!Sweep(Pawn, (IgnoreValue & 5) == 5, Capsule.A, Capsule.B, Capsule.Radius, Delta, Time, Normal, Location,
               Shape))
        return false;
    Hit.Time = Time;
    Hit.Normal = Normal;
    Hit.Location = Location;
    Hit.Actor = Shape.Actor ? Shape.Actor : WorldActor;
    Hit.Extra = Shape.Box ? Shape.Box->SurfaceKind : 0;
    return true;
}

bool FAnalyticCollisionHash::OverlapCapsule(AActor* Pawn, const FCapsule& Capsule, uint32_t)
{
    for (const FShapeRef& Shape : ShapesFor(Pawn, false))
    {
        FVector Closest;
        // The skin plays no part here and the test is strict, so a capsule exactly touching a
        // surface does not overlap it.
        if (SegmentDistance(Shape, Capsule.A, Capsule.B, Closest) < Capsule.Radius)
            return true;
    }
    return false;
}
