/*
 * Lets a falling pawn catch level geometry during one movement step, either with its body on a
 * ledge it passes or with its hands on a bar, ledge, ladder, pipe or zip line. SearchFallCatch
 * runs after the step has moved the pawn: it turns away pawns that may not catch, packs the step
 * into an FCatch and tries the body catches before the reach. Each attempt takes nearby geometry
 * elements, reads their segments into an FLine and rejects them test by test. Heights are mostly
 * compared with the range the centre covered in the step, so a fast fall does not skip an edge
 * between two positions. The first success sets the pawn's current element, action and controller
 * state and ends the search.
 */
#include "pawn/movement/FallCatch.h"

#include "core/math/Coords.h"
#include "core/math/Geometry.h"
#include "core/math/Rotator.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/PlayerControllerClass.h"
#include "engine/geometry/GeometryElement.h"
#include "engine/geometry/GeometryQueries.h"
#include "engine/level/Level.h"
#include "engine/level/LevelHits.h"
#include "mesh_anim/skeletal/anim/AnimChannel.h"
#include "pawn/core/PawnEffects.h"
#include "pawn/core/PawnEvents.h"
#include "pawn/core/PawnMesh.h"
#include "pawn/geometry/TraversalProbes.h"
#include "pawn/movement/LedgeHanging.h"
#include "pawn/movement/PawnSweeps.h"

#include <algorithm>
#include <cmath>

namespace
{
// Width of the swept capsule in SweepClear, fixed whatever the pawn's own collision radius is; the
// distance tests use FCatch::Radius instead.
constexpr float CatchRadius = 35.0f;
constexpr uint32_t CatchAxisMode = 16;
constexpr float CatchTolerance = 0.0001f;
// Upper limit on the elements one search returns; candidates beyond it are not looked at in that
// step.
constexpr int32_t PassCapacity = 4;
constexpr float ReachRadius = 100.0f;
constexpr float RungHeight = 64.0f;
// Vertical speed at which ledges are no longer grabbed; below it ReachPipe stops scaling its
// limits and uses the widest ones.
constexpr float FastFall = -2000.0f;

// What one search knows about the step. It keeps references to the level objects and is built anew
// for each call, while the pawn's location is read live from Pawn.
struct FCatch
{
    APawn* Pawn;
    AController* Controller;
    ALevelInfo& Info;
    ULevel& Level;
    FVector Start;   // where the step began
    float LowZ, HighZ; // the centre's heights before and after the step, ordered
    FVector Facing;  // horizontal unit facing
    float Radius, Height;
};

// Shared ending of most catches. The element is set first, so the action and state changes already
// run with it in place. It neither moves the pawn nor touches its velocity; callers that need that
// do it themselves.
void Begin(APawn* Pawn, int32_t Element, int32_t Action, const char16_t* State)
{
    SetCurrentElement(Pawn, Element);
    PawnEvents::ChangeAction(Pawn, Action, true);
    if (Pawn->Controller)
        PawnEvents::ChangeControllerState(Pawn->Controller, FName(State));
}

// A capsule of radius 35 on HalfHeight swept from the pawn's location by Offset.
bool SweepClear(const FCatch& C, const FVector& Offset, float HalfHeight, uint32_t TraceFlags)
{
    FPostureCylinder Body;
    Body.CollisionHeight = HalfHeight;
    Body.CollisionRadius = CatchRadius;
    FMoveHit Hit;
    const FVector& L = C.Pawn->msPosition.Location;
    // The end point comes before the start in this call, and a reported hit means the way is
    // blocked, hence the negation.
    return !LineCheckForMove(C.Pawn, Body, Hit, L + Offset, L, TraceFlags, CatchAxisMode, CatchTolerance);
}

// Keeps a pawn that has just let go from catching again at once. The released element is refused
// by its id at any height. Other elements are refused too while the pawn's centre is less than
// Above below the release point: with a point at 500 and Above 100, a centre at 450 is refused and
// one at 400 is not. A null point or a centre above the point switches this second test off.
bool SkippedByRelease(const APawn* Pawn, const FGeometryElement& E, float Above)
{
    if (E.GlobalIndex == Pawn->ReleasedElementId)
        return true;
    const FVector& Point = Pawn->ReleasedElementPoint;
    if (Point.IsNullVector())
        return false;
    const float Rise = Point.Z - Pawn->msPosition.Location.Z;
    return Rise >= 0.0f && Rise < Above;
}

// The ledge line of an element: its ends and its outward normal.
struct FLine
{
    FVector A, B, N, U;
    float Length = 0.0f;
    bool Read(const ULevel& Level, int32_t Element)
    {
        if (!GetGeometryElementSegment(Level, Element, A, B, N))
            return false;
        const FVector D = B - A;
        Length = D.Length();
        // A segment of zero length gets a zero direction; Along then gives 0 and Inside answers
        // false, so no division by zero occurs.
        U = Length > 0.0f ? D * (1.0f / Length) : FVector();
        return true;
    }
    // Signed distance from A in units; negative before A, more than Length beyond B.
    float Along(const FVector& P) const { return (P - A) | U; }
    // Strictly inside the segment (not at an end).
    bool Inside(const FVector& P) const
    {
        const float T = Along(P);
        return T > 0.0f && T < Length;
    }
    float Top() const { return std::max(A.Z, B.Z) + 0.15f; }
};

// The ledge the fall started from: at most 32 above the feet at the fall's
// start, its nearest point within reach of that place.
bool IsFallStartLedge(const FCatch& C, const FLine& Line)
{
    const FVector& From = C.Pawn->FallReferenceLocation;
    const FVector Near = NearestPointOnSegment(Line.A, Line.B, From);
    if (Near.Z - (From.Z - C.Height) > 32.0f)
        return false;
    // Only the horizontal distance counts here and there is no lower height limit, so a ledge far
    // below the starting place still qualifies when it lies close enough in plan.
    const FVector Flat(Near.X - From.X, Near.Y - From.Y, 0.0f);
    return Flat.Length() <= C.Radius + 128.0f;
}

// Turns only the yaw towards Direction; the pawn keeps its pitch and roll.
FRotator FacingRotation(const APawn* Pawn, const FVector& Direction)
{
    const FRotator R = Direction.ToRotator();
    return FRotator(Pawn->msPosition.Rotation.Pitch, R.Yaw, Pawn->msPosition.Rotation.Roll);
}

// True when the move ran its full length; a Time below 1 means something stopped it on the way.
bool MoveTo(APawn* Pawn, const FVector& Target, const FRotator& Rotation)
{
    FMoveHit Hit;
    Pawn->OwningLevel->MoveActorAndAttached(Pawn, Target - Pawn->msPosition.Location, Rotation, Hit);
    return Hit.Time >= 1.0f;
}

// Passing a ledge with the body: onto its top.
bool CatchPassingLedge(const FCatch& C, float MidZ, float Reach)
{
    // The search is centred one radius ahead of the pawn at the middle height of the step, so
    // Reach covers the whole vertical stretch.
    APawn* Pawn = C.Pawn;
    const FVector Around = Pawn->msPosition.Location + C.Facing * C.Radius;
    FGeometryElement* Found[PassCapacity] = {};
    const int32_t Count = FindGeometryElementsNear(C.Level, FVector(Around.X, Around.Y, MidZ), Reach, GEK_Ledge, Found,
                                                   PassCapacity, 0, 0, 0);
    for (int32_t I = 0; I < Count; ++I)
    {
        const FGeometryElement& E = *Found[I];
        FLine Line;
        if (SkippedByRelease(Pawn, E, 100.0f) || !Line.Read(C.Level, E.GlobalIndex))
            continue;
        // The pawn must face the wall: with a horizontal normal, a dot product under -0.5 means
        // within 60 degrees of head-on. The ledge the fall began at is left out, or stepping off
        // it would lead straight back onto it.
        if ((C.Facing | Line.N) >= -0.5f || IsFallStartLedge(C, Line))
            continue;
        const FVector Near = NearestPointOnSegment(Line.A, Line.B, Pawn->msPosition.Location);
        if (!Line.Inside(Near))
            continue;
        // The ledge counts as passed when its top lies between the centre's heights before and
        // after the step. With a step from 600 to 560, a top at 580 is taken and one at 550 is
        // left for a later step.
        const float Top = Near.Z + 0.15f;
        if (Top < C.LowZ || Top > C.HighZ)
            continue;
        // One radius plus one unit behind the edge, so that the body's whole width lies past it.
        const FVector Target = FVector(Near.X, Near.Y, Top) - Line.N * (C.Radius + 1.0f);
        FRotator Rotation = FacingRotation(Pawn, Line.N * -1.0f);
        const int32_t Answer = ProbeObstacleCross(Target, C.Info, Rotation, Rotation, *Pawn);
        if (Answer == 0)
            continue;
        // Answers 3 and 4 fold onto kinds 1 and 2, which are all that the choice of action needs.
        const int32_t Kind = Answer >= 3 ? Answer - 2 : Answer;
        if (!MoveTo(Pawn, Target, Rotation))
            continue;
        // Measured after the move, positive when the pawn is now above the place the fall is
        // reckoned from. From a reference of 200, ending at 210 gives 10 and action 347, while
        // ending at 180 gives -20 and action 346.
        const float Fallen = Pawn->msPosition.Location.Z - Pawn->FallReferenceLocation.Z;
        const int32_t Action = Kind == 1 ? 345 : ((Fallen >= 0.0f && Fallen <= 16.0f) ? 347 : 346);
        Begin(Pawn, E.GlobalIndex, Action, u"SpyMidLedgeTr");
        Pawn->SetVelocity(FVector());
        return true;
    }
    return false;
}

// Feet first onto a ledge the legs pass.
bool CatchFeetFirst(const FCatch& C, float MidZ, float Reach)
{
    APawn* Pawn = C.Pawn;
    const FVector Around = Pawn->msPosition.Location + C.Facing * C.Radius;
    FGeometryElement* Found[1] = {};
    // Looks one half height lower than the body catch, around the feet, and takes a single
    // element; if that one fails a test, no other ledge is tried.
    if (FindGeometryElementsNear(C.Level, FVector(Around.X, Around.Y, MidZ - C.Height), Reach, GEK_Ledge, Found, 1, 0,
                                 0, 0) < 1)
        return false;
    const FGeometryElement& E = *Found[0];
    FLine Line;
    if (SkippedByRelease(Pawn, E, 100.0f) || !Line.Read(C.Level, E.GlobalIndex) || (C.Facing | Line.N) >= -0.5f)
        return false;
    const FVector& L = Pawn->msPosition.Location;
    const FVector Near = NearestPointOnSegment(Line.A, Line.B, L);
    if (!Line.Inside(Near))
        return false;
    const FPostureCylinder Stand = C.Info.Cylinder(EPostureCylinder::SpyStand);
    const FPostureCylinder Crouch = C.Info.Cylinder(EPostureCylinder::SpyCrouch);
    // Height of the centre when standing on the ledge, with a small gap added twice. For a half
    // height of 80 and a ledge at 100 this is 180.3, and the step must have crossed it.
    const float H = Near.Z + 0.15f + Stand.CollisionHeight + 0.15f;
    const bool bRising = Pawn->msPhysics.Velocity.Z > 0.0f;
    const bool bCrossed = H >= C.LowZ && H <= C.HighZ;
    // On the way up the centre must also have risen more than 24 above the fall's reference, so a
    // small hop does not put the feet on a ledge; on the way down that test does not apply.
    if (!bCrossed || (bRising && L.Z - Pawn->FallReferenceLocation.Z <= 24.0f))
        return false;
    const FVector Target = FVector(Near.X, Near.Y, H) - Line.N * (C.Radius + 1.0f);
    FRotator Rotation = FacingRotation(Pawn, Line.N * -1.0f);
    const int32_t Answer = ProbeStepDirections(*Pawn, C.Info, Target, Rotation, Rotation, Pawn->bIsSpy != 0);
    if (Answer == 0)
        return false;
    const int32_t Kind = Answer >= 3 ? Answer - 2 : Answer;
    // Kind 1 is checked with the standing height, the other with the crouched one. The sweep runs
    // straight up or down to H, before the move sideways over the ledge.
    const float HalfHeight = Kind == 1 ? Stand.CollisionHeight : Crouch.CollisionHeight;
    if (!SweepClear(C, FVector(0.0f, 0.0f, H - L.Z), HalfHeight, Pawn->bIsSpy ? 1u : 4u) || Pawn->Health <= 0)
        return false;
    PawnEvents::ChangeAction(Pawn, Kind == 1 ? 348 : 349, true);
    // The result is not consulted: the sweep and probe have already passed, and the element and
    // state are set wherever the move ends.
    MoveTo(Pawn, Target, Rotation);
    SetCurrentElement(Pawn, E.GlobalIndex);
    Pawn->SetVelocity(FVector());
    if (Pawn->Controller)
        PawnEvents::ChangeControllerState(Pawn->Controller, FName(u"FeetLedgeTr"));
    return true;
}

// ---------------------------------------------------------------------------
// Reaching with the hands.

struct FReach
{
    const FCatch& C;
    const FGeometryElement& E;
    FLine Line;
    FVector P;    // nearest point of the segment to the pawn
    FVector VDir; // horizontal unit direction of the velocity
};

FVector FlatUnit(const FVector& V)
{
    return FVector(V.X, V.Y, 0.0f).NormalOrZero();
}

// Across distance and along position of P on a line through the segment.
float Across(const FVector& From, const FVector& P, const FVector& U)
{
    // The horizontal perpendicular drops both height and the distance along the line. For U
    // (1,0,0), From at the origin and P (5,30,90) the result is 30.
    const FVector Perp = FlatUnit(FVector(-U.Y, U.X, 0.0f));
    return std::fabs((P - From) | Perp);
}

bool ReachBar(const FReach& R)
{
    const FCatch& C = R.C;
    APawn* Pawn = C.Pawn;
    const FVector& L = Pawn->msPosition.Location;
    const float Offset = C.Info.PipeHangOffset;
    // Only a nearly level bar qualifies, with its ends at most 8 apart in height.
    if (std::fabs(R.Line.A.Z - R.Line.B.Z) > 8.0f || Across(L, R.P, R.Line.U) > C.Radius + 16.0f)
        return false;
    if (!R.Line.Inside(R.P))
        return false;
    const float Z = L.Z + Offset;
    // The hands may be up to 35 below the bar or 15 above it. For a bar at 300 and an offset of
    // 90, the centre must lie between 175 and 225.
    if (Z < R.P.Z - 35.0f || Z > R.P.Z + 15.0f)
        return false;
    if ((R.VDir | FlatUnit(R.P - L)) < -0.1f)
        return false;
    // The sweep ends where the body would hang, Offset below the bar, so the whole way there must
    // be free.
    if (!SweepClear(C, R.P - FVector(0.0f, 0.0f, Offset) - L, C.Height, Pawn->PawnTraceFlags()))
        return false;
    Begin(Pawn, R.E.GlobalIndex, 87, u"SpyGrabPipeH");
    return true;
}

bool ReachLedge(const FReach& R)
{
    const FCatch& C = R.C;
    APawn* Pawn = C.Pawn;
    AController* Controller = C.Controller;
    const FVector& L = Pawn->msPosition.Location;
    FLine Line = R.Line;
    // The pending drop (reset to a huge value by every walking step) must
    // lie well above the ledge.
    if (Controller->LeaveHeight - Line.A.Z <= 30.0f || Controller->LeaveHeight - Line.B.Z <= 30.0f)
        return false;
    int32_t Current = R.E.GlobalIndex;
    // Works on the local copy of the line. The ends may differ afterwards, so length, direction
    // and nearest point are worked out again instead of taken from R; Begin still gets the element
    // that was found.
    FindAdjoiningLedge(Pawn, Current, Line.A, Line.B, Line.N);
    {
        const FVector D = Line.B - Line.A;
        Line.Length = D.Length();
        Line.U = Line.Length > 0.0f ? D * (1.0f / Line.Length) : FVector();
    }
    if (std::fabs(Line.A.Z - Line.B.Z) > 8.0f)
        return false;
    if (Controller->GrabRefElementId != -1)
    {
        FVector GA, GB, GN;
        // With a reference ledge set, a new one may be at most 8 above it: from 400, a ledge at
        // 408 passes and one at 409 does not. If the reference's segment cannot be read, this
        // limit does not apply.
        if (GetGeometryElementSegment(C.Level, Controller->GrabRefElementId, GA, GB, GN) &&
            Line.A.Z - std::max(GA.Z, GB.Z) > 8.0f)
            return false;
    }
    const FVector P = NearestPointOnSegment(Line.A, Line.B, L);
    if (Controller->bGrabRefAbove && IsFallStartLedge(C, Line))
        return false;
    // The ledge grabbed last is spared the facing and direction tests here and the 40 unit
    // horizontal limit below; the height, length and clearance tests still hold for it.
    const bool bLastGrab = R.E.GlobalIndex == Pawn->LastGrabElementId;
    if (!bLastGrab && ((C.Facing | Line.N) >= -0.5f || (R.VDir | (Line.N * -1.0f)) < 0.0f))
        return false;
    const float T = Line.Along(L);
    // The centre may be up to 8 past either end of the ledge.
    if (T < -8.0f || T > Line.Length + 8.0f)
        return false;
    if (Line.Length <= 2.0f * (C.Info.LedgeEndMargin - C.Info.LedgeHangDistance))
        return false;
    // Where the centre would hang: out from the wall along the normal and down from the edge. This
    // point, not the edge itself, must lie within the step's height range.
    const FVector Q = P + Line.N * C.Info.LedgeHangDistance - FVector(0.0f, 0.0f, C.Info.LedgeHangDrop);
    if (!bLastGrab && FVector(Q.X - L.X, Q.Y - L.Y, 0.0f).Length() > 40.0f)
        return false;
    if (Q.Z < C.LowZ || Q.Z > C.HighZ || Pawn->msPhysics.Velocity.Z <= FastFall)
        return false;
    const FPostureCylinder Stand = C.Info.Cylinder(EPostureCylinder::SpyStand);
    if (!SweepClear(C, Q - L, Stand.CollisionHeight, 1) || !CheckSpyClearance(*Pawn, C.Info, Q, L))
        return false;
    const bool bSlow = (Pawn->msPhysics.Velocity | (Line.N * -1.0f)) < 220.0f;
    // Action 26 needs at least 220 of speed towards the wall and no wall found below the ledge;
    // otherwise 27. The wall check runs only when the speed is high enough.
    const int32_t Action = (bSlow || IsWallBelowLedge(Line.A, Line.B, Pawn, Line.N, P)) ? 27 : 26;
    Begin(Pawn, R.E.GlobalIndex, Action, u"SpyGrabLedge");
    return true;
}

bool ReachLadder(const FReach& R)
{
    const FCatch& C = R.C;
    APawn* Pawn = C.Pawn;
    const FVector& L = Pawn->msPosition.Location;
    FVector N = FlatUnit(R.Line.N);
    // The normal is turned to the pawn's side, so the ladder can be caught from either side.
    if (((L - R.P) | N) < 0.0f)
        N = N * -1.0f;
    const FVector Hold = R.P + N * C.Info.LadderHangDistance;
    if (FVector(Hold.X - L.X, Hold.Y - L.Y, 0.0f).Length() > C.Radius + 16.0f)
        return false;
    const float Bottom = std::min(R.Line.A.Z, R.Line.B.Z), Top = std::max(R.Line.A.Z, R.Line.B.Z);
    // The whole body, head to feet, must lie within the ladder's height.
    if (L.Z + C.Height > Top || L.Z - C.Height < Bottom)
        return false;
    if ((C.Facing | FlatUnit(R.P - L)) < 0.0f || Pawn->msPhysics.Velocity.Z >= 100.0f)
        return false;
    if ((R.VDir | FlatUnit(Hold - L)) < 0.0f)
        return false;
    if (!SweepClear(C, Hold - L, C.Height, Pawn->PawnTraceFlags()) || L.Z - Bottom <= RungHeight)
        return false;
    // Position of the feet within a 128 unit climbing cycle, from 0 up to 1. Feet 200 above the
    // bottom give 72 / 128 = 0.5625. The second fmod keeps the result positive when the feet are
    // below the bottom.
    const auto Phase = [&](float Z) {
        const float Climbed = Z - Bottom - C.Height;
        return std::fmod(std::fmod(Climbed, 128.0f) + 128.0f, 128.0f) / 128.0f;
    };
    const float Now = Phase(L.Z), Before = Phase(C.Start.Z);
    // Catches a step that jumps over the middle of the cycle: feet going from 200 to 184 give
    // 0.5625 and 0.4375, on opposite sides of 0.5. Steps of 64 or more are excluded, since the
    // phases alone no longer tell what was crossed.
    const bool bCrossedHalf = (Now - 0.5f) * (Before - 0.5f) <= 0.0f && std::fabs(L.Z - C.Start.Z) < 64.0f;
    // Otherwise the feet must be within a fifth of a cycle, 25.6 units, of a multiple of 128 above
    // the bottom.
    if (!(bCrossedHalf || Now <= 0.2f || Now >= 0.8f))
        return false;
    Begin(Pawn, R.E.GlobalIndex, 185, u"GrabLadder_FromFall");
    return true;
}

bool ReachPipe(const FReach& R)
{
    const FCatch& C = R.C;
    APawn* Pawn = C.Pawn;
    const FVector& L = Pawn->msPosition.Location;
    const FVector& V = Pawn->msPhysics.Velocity;
    if (std::fabs(R.Line.U.Z) < 0.9f)
        return false; // a vertical pipe only
    const float Bottom = std::min(R.Line.A.Z, R.Line.B.Z), Top = std::max(R.Line.A.Z, R.Line.B.Z);
    if (L.Z + C.Height > Top || L.Z - C.Height < Bottom)
        return false;
    // Elements with this flag can be caught only from the side their normal points to.
    if (R.E.TestFlag(0x4) && ((L - R.P).NormalOrZero() | R.Line.N) < 0.0f)
        return false;
    const FCoords Axes = UnitCoords.InverseRotatedBy(Pawn->msPosition.Rotation);
    const FVector F = FlatUnit(Axes.XAxis), S = FlatUnit(Axes.YAxis);
    const FVector D = R.P - L;
    if (std::fabs(D | S) > C.Radius + 16.0f || V.Z > 300.0f)
        return false;
    const bool bFast = V.Z < FastFall;
    // The forward window widens and the facing cone opens as the fall speeds up. With a radius of
    // 35, a vertical speed of 300 gives a window of 51 and a cosine of 0.8; at -2000 they reach 86
    // and 0.2, the same values the fast branch uses, so there is no jump between the two.
    const float Window = bFast ? 2.0f * C.Radius + 16.0f : C.Radius + 16.0f + C.Radius * (300.0f - V.Z) / 2300.0f;
    const float Cone = bFast ? 0.2f : V.Z * 0.00026086956f + 0.7217391f;
    if (std::fabs(D | F) > Window || (F | D.NormalOrZero()) < Cone)
        return false;
    const FVector Toward = D.NormalOrZero();
    // A pawn drifting away from the pipe can still catch it, but only at up to 300 of horizontal
    // speed and, for a player, without steering away.
    if ((FlatUnit(V) | Toward) < 0.0f)
    {
        if (FVector(V.X, V.Y, 0.0f).Length() > 300.0f)
            return false;
        if (Cast<APlayerController>(C.Controller))
        {
            const FRotator View = C.Controller->ViewRotation;
            const FCoords ViewAxes = UnitCoords.InverseRotatedBy(FRotator(0, View.Yaw, 0));
            // The steering is taken relative to the view's yaw, not the pawn's. Only the sign
            // against Toward is used, and no input gives 0, which passes.
            const FVector Input = (FlatUnit(ViewAxes.XAxis) * C.Controller->InputForward +
                                   FlatUnit(ViewAxes.YAxis) * C.Controller->InputStrafe) *
                                  (C.Controller->InputMagnitude * Pawn->RunSpeed * 0.001f);
            if ((Input | Toward) < 0.0f)
                return false;
        }
    }
    // Stops the hang distance short of the pipe on the side the pawn comes from.
    if (!SweepClear(C, D - FlatUnit(D) * C.Info.PipeVHangDistance, C.Height, Pawn->PawnTraceFlags()))
        return false;
    Begin(Pawn, R.E.GlobalIndex, 53, u"SpyGrabPipeV");
    return true;
}

bool ReachZipLine(const FReach& R)
{
    const FCatch& C = R.C;
    APawn* Pawn = C.Pawn;
    const FVector& L = Pawn->msPosition.Location;
    // The line from its high end to its low end.
    const FVector High = R.Line.A.Z >= R.Line.B.Z ? R.Line.A : R.Line.B;
    const FVector Low = R.Line.A.Z >= R.Line.B.Z ? R.Line.B : R.Line.A;
    // Horizontal direction of the ride, downhill; the later tests refuse a pawn that moves against
    // it.
    const FVector Dir = FlatUnit(Low - High);
    const float Span = FVector(Low.X - High.X, Low.Y - High.Y, 0.0f).Length();
    const float Reach = 1.5f * C.Radius + 12.0f;
    if (Across(L, R.P, Dir) > Reach)
        return false;
    const float Along = (R.P - High) | Dir;
    // Leaves out the last 100 horizontal units before the low end, so a ride does not start right
    // at its finish.
    if (Along <= -Reach || Along >= Span - 100.0f)
        return false;
    const float Z = L.Z + C.Info.ZipLineHangDrop;
    if (Z < R.P.Z - 35.0f || Z > R.P.Z + 15.0f || (R.VDir | Dir) < 0.0f)
        return false;
    if (!SweepClear(C, R.P - FVector(0.0f, 0.0f, C.Info.ZipLineHangDrop) - L, C.Height, Pawn->PawnTraceFlags()))
        return false;
    Begin(Pawn, R.E.GlobalIndex, 200, u"GrabZipLine_FromFall");
    return true;
}

void CatchByReach(const FCatch& C)
{
    APawn* Pawn = C.Pawn;
    int32_t Kinds = 0;
    // A spy can reach for all five kinds, the other side only for ladders, and each only with its
    // own WeaponLoaded value.
    if (Pawn->bIsSpy && Pawn->WeaponLoaded == 1)
        Kinds = GEK_HandOverHand | GEK_Ledge | GEK_Ladder | GEK_Pipe | GEK_ZipLine;
    else if (!Pawn->bIsSpy && Pawn->WeaponLoaded == 3)
        Kinds = GEK_Ladder;
    if (!Kinds)
        return;
    const FCoords Axes = UnitCoords.InverseRotatedBy(Pawn->msPosition.Rotation);
    const FVector& L = Pawn->msPosition.Location;
    // Centred 20 ahead and 100 up along the pawn's own axes, around where the hands would reach.
    const FVector Around = L + Axes.XAxis * 20.0f + Axes.ZAxis * 100.0f;
    FGeometryElement* Found[PassCapacity] = {};
    const int32_t Count = FindGeometryElementsNear(C.Level, Around, ReachRadius, Kinds, Found, PassCapacity, 0, 0, 0);
    const FVector VDir = FlatUnit(Pawn->msPhysics.Velocity);
    // The target element is checked before each candidate, so nothing is caught while one is
    // already set.
    for (int32_t I = 0; I < Count && Pawn->TargetElementId == -1; ++I)
    {
        const FGeometryElement& E = *Found[I];
        if (SkippedByRelease(Pawn, E, 90.0f))
            continue;
        FReach R{C, E, FLine(), FVector(), VDir};
        if (!R.Line.Read(C.Level, E.GlobalIndex))
            continue;
        R.P = NearestPointOnSegment(R.Line.A, R.Line.B, L);
        bool bCaught = false;
        switch (E.GetKind())
        {
        case GEK_HandOverHand: bCaught = ReachBar(R); break;
        case GEK_Ledge: bCaught = ReachLedge(R); break;
        case GEK_Ladder: bCaught = ReachLadder(R); break;
        case GEK_Pipe: bCaught = ReachPipe(R); break;
        case GEK_ZipLine: bCaught = ReachZipLine(R); break;
        default: break;
        }
        if (bCaught)
            return;
    }
}

// True only while channel 13 plays with some weight; a pawn without channels, or without this one,
// counts as not playing.
bool Channel13Plays(APawn* Pawn)
{
    FAnimChannels* Root = PawnChannels(Pawn);
    const FAnimChannel* C = Root ? Root->GetChannel(13) : nullptr;
    return C && C->IsPlaying() && C->Weight > 0.0f;
}
} // namespace

void SearchFallCatch(APawn* Pawn, const FVector& StartLocation)
{
    AController* Controller = Pawn->Controller;
    // A controller with this remote role is driven from another machine, so no search is made for
    // it here.
    if (!Controller || Controller->msNetwork.RemoteRole == ROLE_AutonomousProxy || Pawn->Health <= 0)
        return;
    if (!Pawn->OwningLevel || !Pawn->Level)
        return;
    if ((Pawn->PawnFlags & PawnFlag_StraightDrop) || !(Pawn->PawnFlags & PawnFlag_AutoGrabAllowed))
        return;
    if ((Pawn->MoveFlags & MoveFlag_IsCrouched) || Pawn->bBinocularOn || Pawn->PawnState == PawnStates::FallKO ||
        Channel13Plays(Pawn))
        return;
    const FVector& L = Pawn->msPosition.Location;
    const FVector F = RotatorToDirection(Pawn->msPosition.Rotation);
    // The values follow FCatch's member order. Falling puts the end height in LowZ, rising puts
    // the start there, so the range tests work both ways.
    const FCatch C{Pawn,
                   Controller,
                   *Pawn->Level,
                   *Pawn->OwningLevel,
                   StartLocation,
                   std::min(StartLocation.Z, L.Z),
                   std::max(StartLocation.Z, L.Z),
                   FVector(F.X, F.Y, 0.0f).NormalOrZero(),
                   Pawn->CollisionCylinder.CollisionRadius,
                   Pawn->CollisionCylinder.CollisionHeight};
    const float MidZ = 0.5f * (StartLocation.Z + L.Z);
    // Half the height covered, but at least the radius: a step from 600 to 400 searches 100 around
    // 500, while one of 20 units still searches a full radius.
    const float Reach = std::max(std::fabs(L.Z - MidZ), C.Radius);

    const bool bSpy = Pawn->bIsSpy != 0;
    // Body catches need a clear movement input. A spy must also have WeaponLoaded 1 and no
    // reference ledge, and with bGrabRefAbove set must be rising; the other side needs the input
    // alone.
    const bool bBodyCatches =
        Controller->InputMagnitude > 50.0f &&
        ((Controller->GrabRefElementId == -1 && (!Controller->bGrabRefAbove || Pawn->msPhysics.Velocity.Z > 0.0f)) ||
         !bSpy) &&
        !(bSpy && Pawn->WeaponLoaded != 1);
    if (bBodyCatches)
    {
        if (bSpy && CatchPassingLedge(C, MidZ, Reach))
            return;
        if (CatchFeetFirst(C, MidZ, Reach))
            return;
    }
    // Reaching does not depend on input strength as the body catches do, but it needs the falling
    // physics.
    if (Pawn->msPhysics.Physics == PawnPhysics::Falling)
        CatchByReach(C);
}
