/*
 * Runs one physics step for a pawn hanging from a pipe and picks the element it may change to.
 * PhysOnPipeH rebuilds an FPipeH from the held segment, pulls the pawn to its hang point and goes
 * no further until it has arrived. It then steps toward a chosen target, where TransferPoint gives
 * the goal and BeginTransfer hands over, or follows the input within the pipe's ends. LookAhead
 * comes last and stores a target for the next tick. The pawn's TargetElementId and the
 * controller's TransferKind and left bit link the choice to the later hand-over, so they must stay
 * consistent.
 */
#include "pawn/movement/PipeHorizontal.h"

#include "core/math/Geometry.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/geometry/GeometryElement.h"
#include "engine/geometry/GeometryQueries.h"
#include "engine/level/Level.h"
#include "engine/level/LevelHits.h"
#include "pawn/core/PawnEffects.h"
#include "pawn/geometry/TraversalOps.h"
#include "pawn/movement/PawnSweeps.h"
#include "pawn/movement/PipeMoves.h"
#include "pawn/movement/PipeTypes.h"
#include "pawn/movement/SharedMoves.h"

#include <cmath>

namespace
{
constexpr float PullSpeed = 200.0f;
constexpr float PullTurnRate = 60000.0f;
constexpr float ProbeAhead = 60.0f;
constexpr float ProbeRadius = 60.0f;
constexpr int32_t ProbeCapacity = 4;
constexpr int32_t LookAheadKinds = GEK_HandOverHand | GEK_Ledge | GEK_Pipe | GEK_ZipLine;
constexpr float SegmentSlack = 8.0f;

const FVector Up(0.0f, 0.0f, 1.0f);

// Actions and states of the transfers.
constexpr int32_t ActionLetGo = 71;
constexpr int32_t ActionToPipeV[2] = {74, 73};     // by the left bit
constexpr int32_t ActionToPipeOrtho[2] = {76, 75}; // by the left bit
constexpr int32_t ActionCrossPipe = 86;
constexpr int32_t ActionToZipLine[2] = {88, 89}; // by the side of the line's lower end
constexpr int32_t ActionCrossZipLine = 90;
constexpr int32_t ActionToLedge[2] = {92, 91}; // by the left bit

// Vectors shorter than 0.0001 give zero, so the dot products built on them become 0 instead of
// depending on noise.
FVector UnitOf(const FVector& V)
{
    return V.SizeSquared() < 1e-8f ? FVector() : V.NormalOrZero();
}

// Needs a controller. The callers are reached from PhysOnPipeH under its local test, which
// guarantees one.
bool IsLeft(const APawn* Pawn)
{
    return (Pawn->Controller->TransferFlags & TransferFlag_Left) != 0;
}

// The current pipe as this tick sees it.
struct FPipeH
{
    FVector A, B;        // the segment
    FVector InA, InB;    // its ends pulled in by the pawn's radius
    FVector Dir;         // along the pipe, the way the pawn faces
    FVector Side;        // Dir x up
    FVector Facing;
    float HangOffset = 0.0f;
    bool b4P = false, b5P = false;
    // The pawn's height before this tick's pull, used as the height of some transfer points.
    float StartZ = 0.0f;
};

// Where a line P-Q meets the vertical plane through Origin with normal N;
// P itself when the line runs along the plane.
FVector LineMeetsPlane(const FVector& P, const FVector& Q, const FVector& Origin, const FVector& N)
{
    const float Den = (Q - P) | N;
    if (std::fabs(Den) < 1e-6f)
        return P;
    // N need not be unit length, as its scale cancels out. With P (0,0), Q (10,0), Origin (4,5)
    // and N (1,0), Den is 10 and the numerator 4, so the result is (4,0). It may lie beyond P or
    // Q.
    return P + (Q - P) * (((Origin - P) | N) / Den);
}

// The nearest pipe point to the pawn, clamped to the pulled-in segment.
FVector NearestPipePoint(const FPipeH& Pipe, const FVector& L)
{
    const FVector& A = Pipe.A;
    const FVector& B = Pipe.B;
    const FVector& PA = Pipe.InA;
    const FVector& PB = Pipe.InB;
    FVector S;
    if (std::fabs(A.Z - B.Z) > 0.0001f)
    {
        // A sloped pipe: L into the pipe's vertical plane, then onto its line,
        // then its height along the pulled-in segment by the dominant axis.
        const FVector& N = Pipe.Side;
        // This is L minus its offset from the plane along N, written out per axis, and it relies
        // on Side being horizontal and of unit length. With N (0,1) it reduces to L.X and PA.Y.
        FVector Proj;
        Proj.X = L.X * N.Y * N.Y + PA.X * N.X * N.X - (L.Y - PA.Y) * N.Y * N.X;
        Proj.Y = PA.Y * N.Y * N.Y + L.Y * N.X * N.X - (L.X - PA.X) * N.Y * N.X;
        Proj.Z = L.Z;
        DistanceToLine(A, B, Proj, S);
        // The height is interpolated over the horizontal run. From (0,0,0) to (100,0,50), a foot
        // at X 40 gets a height of 20.
        const float DX = PB.X - PA.X, DY = PB.Y - PA.Y;
        if (DX > DY && DX > 0.0001f)
            S.Z = PA.Z + (PB.Z - PA.Z) * (S.X - PA.X) / DX;
        else if (DX < DY && DY > 0.0001f)
            S.Z = PA.Z + (PB.Z - PA.Z) * (S.Y - PA.Y) / DY;
        else
            DistanceToLine(A, B, L, S);
    }
    else
        DistanceToLine(A, B, L, S);
    // The first product is positive when S lies outside the two ends, the second tells which end
    // it passed. With PA at 0 and PB at 100, S at -10 gives 1100 and then 1000, so PA is taken; S
    // at 110 gives a negative second product, so PB is.
    if (((S - PA) | (S - PB)) > 0.0f)
        S = ((S - PA) | (PA - PB)) > 0.0f ? PA : PB;
    return S;
}

int32_t PipeYawOf(const FVector& Dir)
{
    // Converts radians to yaw units of 65536 per turn. The mask wraps negative angles into the
    // positive range and drops the two lowest bits: a direction of (0,1) gives 16383 and then
    // 16380, while (0,-1) gives -16383 and then 49152.
    return int32_t(std::atan2(Dir.Y, Dir.X) * 10430.06f) & 0xFFFC;
}

// The point of the current pipe's line where a candidate crossing it lies:
// the candidate's line meets the pipe's vertical plane, then its foot on the
// pipe's line.
FVector CrossingOnPipe(const FPipeH& Pipe, const FVector& P, const FVector& Q)
{
    FVector Foot;
    DistanceToLine(Pipe.A, Pipe.B, LineMeetsPlane(P, Q, Pipe.B, Pipe.Side), Foot);
    return Foot;
}

// The point where the transfer to the target element starts; false for a
// kind that has none.
bool TransferPoint(APawn* Pawn, const FPipeH& Pipe, int32_t Kind, const FVector& P, const FVector& Q, FVector& T)
{
    // Uses the position after this tick's pull toward the pipe, while StartZ is from before it.
    const ALevelInfo& Info = *Pawn->Level;
    const FVector& L = Pawn->msPosition.Location;
    switch (Kind)
    {
    case GEK_HandOverHand:
    case GEK_Ledge:
        T = CrossingOnPipe(Pipe, P, Q) + Pipe.Dir * Info.PipeCrossingReach;
        // Passing a crossing keeps the present height, so the step toward the point stays level.
        T.Z = (Kind == GEK_HandOverHand && Pawn->Controller->TransferKind == PipeHTransfer_Crossing) ? L.Z : Pipe.StartZ;
        return true;
    case GEK_Pipe:
    {
        // The goal moves along the pipe alone and keeps the pawn's sideways offset. For a vertical
        // pipe 50 ahead and a reach of -20, it lies 30 ahead.
        FVector D = HorizontalUnit(Pipe.A - Pipe.B);
        if ((Pipe.Facing | D) < 0.0f)
            D = D * -1.0f;
        // The left bit is clear when the room check found the pawn's height within the vertical
        // pipe's span, so the inside reach matches the one TryPipeV tested.
        const float Reach = IsLeft(Pawn) ? Info.PipeToPipeVReach : Info.PipeToPipeVReachInside;
        T = L + D * (((P - L) | D) + Reach);
        T.Z = L.Z;
        return true;
    }
    case GEK_ZipLine:
        // The plane is the vertical one holding the zip line, so the point found lies on the
        // pipe's line, not on the zip line.
        T = LineMeetsPlane(Pipe.A, Pipe.B, Q, (Q - P) ^ Up) + Pipe.Dir * Info.PipeCrossingReach;
        T.Z = L.Z;
        return true;
    default: return false;
    }
}

// The pawn stands at the transfer point: the change begins.
void BeginTransfer(APawn* Pawn, const FPipeH& Pipe, int32_t Kind, const FVector& P, const FVector& Q)
{
    AController& C = *Pawn->Controller;
    const int32_t Left = IsLeft(Pawn) ? 1 : 0;
    switch (Kind)
    {
    case GEK_HandOverHand:
        // Passing a crossing stays on the same pipe, so the current element is left as it is.
        if (C.TransferKind == PipeHTransfer_Crossing)
        {
            StartTransfer(Pawn, ActionCrossPipe, u"SpyOnPipeH_Crossing");
            return;
        }
        // The new element is made current before the action and controller state start, so both
        // begin with it already held.
        SetCurrentElement(Pawn, Pawn->TargetElementId);
        StartTransfer(Pawn, ActionToPipeOrtho[Left], u"SpyOnPipeH_ToPipeH_Ortho");
        return;
    case GEK_Ledge:
        SetCurrentElement(Pawn, Pawn->TargetElementId);
        StartTransfer(Pawn, ActionToLedge[Left], u"SpyOnPipeH_ToLedge");
        return;
    case GEK_Pipe:
        SetCurrentElement(Pawn, Pawn->TargetElementId);
        StartTransfer(Pawn, ActionToPipeV[Left], u"SpyOutFromPipeHToPipeV");
        return;
    case GEK_ZipLine:
    {
        if (C.TransferKind == PipeHTransfer_ZipLineCrossing)
        {
            StartTransfer(Pawn, ActionCrossZipLine, u"SpyOnPipeH_Crossing");
            return;
        }
        const FVector& Low = P.Z <= Q.Z ? P : Q;
        // A positive product puts the lower end on the side that Facing ^ Up points to.
        const bool bLowOnRight = ((Low - Pawn->msPosition.Location) | (Pipe.Facing ^ Up)) > 0.0f;
        SetCurrentElement(Pawn, Pawn->TargetElementId);
        StartTransfer(Pawn, ActionToZipLine[bLowOnRight ? 1 : 0], u"SpyOnPipeH_To_ZipLine");
        return;
    }
    default: return;
    }
}

// Both values are written together because BeginTransfer reads the kind to tell a change from a
// mere crossing. Setting the target also ends LookAhead's search.
void TakeCandidate(APawn* Pawn, int32_t Element, uint8_t Kind)
{
    Pawn->TargetElementId = Element;
    Pawn->Controller->TransferKind = Kind;
}

void SetLeftBit(APawn* Pawn, uint8_t Side)
{
    if (Side)
        Pawn->Controller->TransferFlags |= TransferFlag_Left;
    else
        Pawn->Controller->TransferFlags &= ~TransferFlag_Left;
}

// The candidate becomes the target when the room checks from T allow a
// transfer; the side they settle on goes into the left bit.
bool TakeIfRoom(APawn* Pawn, const FPipeH& Pipe, int32_t Element, const FVector& T, uint8_t Side)
{
    // Side is this function's own copy, passed by reference, and a vertical pipe overwrites it.
    // The left bit must therefore be set after the check. A refused candidate leaves the pawn and
    // controller untouched.
    const uint8_t Result = CheckPipeHTransition(Pawn, Pipe.Dir, Element, T, Side, Pawn->msPosition.Location);
    if (Result == 0)
        return false;
    TakeCandidate(Pawn, Element, Result);
    SetLeftBit(Pawn, Side);
    return true;
}

// A zip line passing 16 to 32 units below the pipe line, its high end well
// behind the crossing, ahead of the pawn.
bool TryZipLine(APawn* Pawn, const FPipeH& Pipe, int32_t Element, const FVector& P, const FVector& Q)
{
    const ALevelInfo& Info = *Pawn->Level;
    const AController& C = *Pawn->Controller;
    const FVector& L = Pawn->msPosition.Location;
    const FVector& High = P.Z >= Q.Z ? P : Q;
    const FVector& Low = P.Z >= Q.Z ? Q : P;
    const FVector Down = UnitOf(Low - High);
    // X is the point of the pipe's line in the zip line's vertical plane, and Gap below is its
    // distance in space to the zip line.
    const FVector X = LineMeetsPlane(Pipe.A, Pipe.B, High, Down ^ Up);
    FVector Foot;
    const float Gap = DistanceToLine(High, Low, X, Foot);
    if (Gap < 16.0f || Gap > 32.0f)
        return false;
    if (FlatDistance(High, X) <= 70.0f || (Pipe.Facing | (X - L)) < 0.0f)
        return false;
    const float Reach = FlatDistance(L, X);
    // A stated intent accepts the line from the longer PipeTransferReach. Without one the pawn
    // must be almost at the crossing: a PipeZipLineReach of -30 allows a distance up to 32.
    if (!((C.TransferIntent != 0 && Reach < Info.PipeTransferReach) || Reach <= std::fabs(Info.PipeZipLineReach) + 2.0f))
        return false;
    // Without an intent the candidate is just a crossing, and BeginTransfer then keeps the pawn on
    // its pipe.
    TakeCandidate(Pawn, Element, C.TransferIntent != 0 ? PipeHTransfer_ZipLine : PipeHTransfer_ZipLineCrossing);
    return true;
}

// Where two horizontal lines cross, seen from above; false when parallel.
bool FlatCrossing(const FVector& A, const FVector& B, const FVector& P, const FVector& Q, FVector& X)
{
    const float RX = B.X - A.X, RY = B.Y - A.Y, SX = Q.X - P.X, SY = Q.Y - P.Y;
    // The cross product of both directions, near zero when they are parallel. For (0,0)-(10,0) and
    // (4,-5)-(4,5) it is 100 and T is 0.4, giving X (4,0). T is not limited to 0 to 1, so the
    // caller checks the segments itself.
    const float Den = RX * SY - RY * SX;
    if (std::fabs(Den) < 1e-6f)
        return false;
    const float T = ((P.X - A.X) * SY - (P.Y - A.Y) * SX) / Den;
    X = A + (B - A) * T;
    return true;
}

// Whether X lies along From-To within the segment stretched by the slack.
bool WithinStretched(const FVector& From, const FVector& To, const FVector& X)
{
    const float Length = FlatDistance(From, To);
    const FVector U = HorizontalUnit(To - From);
    // The signed distance from From. A segment of length 100 accepts values from -8 to 108.
    const float At = (X - From) | U;
    return At >= -SegmentSlack && At <= Length + SegmentSlack;
}

// A pipe or ledge crossing the pipe line ahead.
bool TryCrossing(APawn* Pawn, const FPipeH& Pipe, int32_t Element, int32_t Kind, const FVector& P, const FVector& Q,
                 const FVector& Normal)
{
    const ALevelInfo& Info = *Pawn->Level;
    AController& C = *Pawn->Controller;
    const FVector& L = Pawn->msPosition.Location;
    const float R = Pawn->CollisionCylinder.CollisionRadius;
    // A ledge whose normal points the way the pawn is heading is refused.
    if (Kind == GEK_Ledge && (Normal | Pipe.Dir) > 0.0f)
        return false;
    if ((UnitOf(Q - P) | UnitOf(Pipe.A - Pipe.B)) > 0.7f)
        return false;
    // Both elements must be exactly level and less than 2 units apart in height, which lets the
    // crossing be computed seen from above.
    if (Pipe.A.Z != Pipe.B.Z || P.Z != Q.Z || std::fabs(Q.Z - Pipe.B.Z) >= 2.0f)
        return false;
    FVector X;
    if (!FlatCrossing(Pipe.A, Pipe.B, P, Q, X))
        return false;
    const float Reach = FlatDistance(L, X);
    const bool bAsked = C.TransferIntent == 1 || C.TransferIntent == 2;
    // Intents 1 and 2 are answered from farther away. Otherwise the pawn has to be within the
    // crossing reach plus 2 units.
    if (!((bAsked && Reach < Info.PipeTransferReach) || Reach <= std::fabs(Info.PipeCrossingReach) + 2.0f))
        return false;
    if ((Pipe.Facing | (X - L)) <= 0.0f)
        return false;
    if (!WithinStretched(Pipe.A, Pipe.B, X) || !WithinStretched(P, Q, X))
        return false;
    const FVector Right = UnitOf(Pipe.Facing ^ Up);
    const float SideP = Right | (P - L);
    const float SideQ = Right | (Q - L);
    const bool bFarP = std::fabs(SideP) >= R;
    const bool bFarQ = std::fabs(SideQ) >= R;
    // The hint decides when the element's ends lie on opposite sides of the pawn. When both lie on
    // one side, that side wins: offsets of 5 and 200 give 1, while -100 and 100 leave the hint.
    uint8_t Side = C.SideHint & 1;
    if ((SideP > 0.0f) == (SideQ > 0.0f))
        Side = SideP > 0.0f ? 1 : 0;
    const FVector& Ahead = ((Pipe.A - X) | Pipe.Facing) > 0.0f ? Pipe.A : Pipe.B;
    // True when more than one body radius of pipe remains beyond the crossing, so that the pawn
    // could go on along it.
    const bool bContinues = (Pipe.Facing | (Ahead - X)) > R;
    // At the pipe's end, with the element reaching out to both sides and no intent, nothing says
    // which way to turn, so no target is taken.
    if (bFarP && bFarQ && !bContinues && C.TransferIntent == 0)
        return false;
    // A change is tried when it is asked for and an end reaches out far enough, or when the pipe
    // gives no way on. Otherwise the element is taken as a crossing without a room check.
    if ((C.TransferIntent != 0 && (bFarP || bFarQ)) || !bContinues)
    {
        FVector T = X + Pipe.Dir * Info.PipeCrossingReach;
        T.Z = L.Z;
        return TakeIfRoom(Pawn, Pipe, Element, T, Side);
    }
    TakeCandidate(Pawn, Element, PipeHTransfer_Crossing);
    return true;
}

// A vertical pipe right ahead of the pawn.
bool TryPipeV(APawn* Pawn, const FPipeH& Pipe, int32_t Element, const FVector& P, const FVector& Q)
{
    const ALevelInfo& Info = *Pawn->Level;
    const FVector& L = Pawn->msPosition.Location;
    // The vertical pipe must be within the body radius plus 12 units, seen from above.
    if (FlatDistance(L, P) >= Pawn->CollisionCylinder.CollisionRadius + 12.0f)
        return false;
    if ((UnitOf(P - L) | Pipe.Facing) <= 0.0f || P.X != Q.X)
        return false;
    // The same height test as in CheckPipeHTransition, so the reach used here agrees with the side
    // chosen there. The hint passed below is replaced by that function.
    const bool bInside = Q.Z > L.Z && L.Z > P.Z;
    FVector T = P + Pipe.Dir * (bInside ? Info.PipeToPipeVReachInside : Info.PipeToPipeVReach);
    T.Z = Pipe.A.Z - Pipe.HangOffset;
    return TakeIfRoom(Pawn, Pipe, Element, T, Pawn->Controller->SideHint & 1);
}

void LookAhead(APawn* Pawn, const FPipeH& Pipe)
{
    ULevel& Level = *Pawn->OwningLevel;
    // The sphere is centred 60 ahead with a radius of 60, so at its own height it reaches from
    // above the pawn to 120 units ahead.
    const FVector Probe =
        Pawn->msPosition.Location + Pipe.Facing * ProbeAhead + Up * Pawn->CollisionCylinder.CollisionHeight;
    FGeometryElement* Found[ProbeCapacity] = {};
    const int32_t Count = FindGeometryElementsNear(Level, Probe, ProbeRadius, LookAheadKinds, Found, ProbeCapacity, 0,
                                                   GEF_Excluded, 0);
    // Candidates are tried in the order the query returns them, and the first one accepted ends
    // the loop.
    for (int32_t I = 0; I < Count && Pawn->TargetElementId == -1; ++I)
    {
        const int32_t Element = Found[I]->GlobalIndex;
        FVector P, Q, N;
        if (Element == Pawn->iCurrentGE || !GetGeometryElementSegment(Level, Element, P, Q, N))
            continue;
        switch (const int32_t Kind = Found[I]->GetKind())
        {
        case GEK_ZipLine: TryZipLine(Pawn, Pipe, Element, P, Q); break;
        case GEK_HandOverHand:
        case GEK_Ledge: TryCrossing(Pawn, Pipe, Element, Kind, P, Q, N); break;
        case GEK_Pipe: TryPipeV(Pawn, Pipe, Element, P, Q); break;
        default: break;
        }
    }
}

// The stop point of a move toward the end ahead: that end pulled in by the
// margin, at the hang offset below the pipe.
FVector ClampAtEnd(const APawn* Pawn, const FPipeH& Pipe, const FVector& Move)
{
    const FVector& L = Pawn->msPosition.Location;
    // In posture 4 the body lies along the pipe, so its half length is kept clear of the end
    // instead of its radius.
    const float Margin = Pipe.b4P && Pawn->Level ? Pawn->Level->Cylinder(EPostureCylinder::SpyPosture4).CollisionHeight
                                                 : Pawn->CollisionCylinder.CollisionRadius;
    const bool bTowardA = ((Pipe.A - L) | Move) > 0.0f;
    const FVector& End = bTowardA ? Pipe.A : Pipe.B;
    const FVector& Other = bTowardA ? Pipe.B : Pipe.A;
    const FVector Stop = End + UnitOf(Other - End) * Margin - Up * Pipe.HangOffset;
    // Just the sign matters: a positive product means the move would end past the stop point. With
    // the stop 10 ahead, a move of 15 is cut to 10 and one of 6 is kept. A pawn already beyond the
    // stop is brought back to it.
    if ((UnitOf(L + Move - Stop) | UnitOf(Move)) > 0.0f)
        return Stop - L;
    return Move;
}
} // namespace

// True means blocked, which is why the caller skips the move on true. Without a level the answer
// is false.
bool CheckPipeH4PClearance(APawn* Pawn, const FVector& NewLocation, const FVector& Dir, float HangOffset)
{
    if (!Pawn->Level)
        return false;
    const float Height4 = Pawn->Level->Cylinder(EPostureCylinder::SpyPosture4).CollisionHeight;
    FPostureCylinder Body;
    Body.Axis = Dir;
    Body.CollisionRadius = 10.0f;
    // A half length of (height - 10) between the end centres: the capsule
    // reaches the posture-4 height either way along the pipe.
    Body.CollisionHeight = Height4;
    const FVector Across = Dir ^ Up;
    // NewLocation plus HangOffset is the pipe's height, so the sweep starts 8 below it and 20 to
    // one side. The legs then rise to 12 above, cross over to 20 on the other side and come down
    // again, arching around the pipe.
    const FVector Start = NewLocation + Across * 20.0f + Up * (HangOffset - 8.0f);
    const FVector Legs[3] = {Up * 20.0f, Across * -40.0f, Up * -20.0f};
    return !SweepChainFree(Pawn, Body, Start, Legs, 3);
}

uint8_t CheckPipeHTransition(APawn* Pawn, const FVector& Dir, int32_t Candidate, const FVector& Target, uint8_t& Side,
                             const FVector& Location)
{
    if (!Pawn->OwningLevel || !Pawn->Level)
        return 0;
    const ALevelInfo& Info = *Pawn->Level;
    FVector P, Q, N;
    if (!GetGeometryElementSegment(*Pawn->OwningLevel, Candidate, P, Q, N))
        return 0;
    FPostureCylinder Body = Pawn->CollisionCylinder;
    Body.Axis = Up;
    const FVector Across = Dir ^ Up;
    FVector Legs[2];
    uint8_t Result = 0;
    switch (GetGeometryElementAt(*Pawn->OwningLevel, Candidate))
    {
    case GEK_Pipe:
        // The pawn's height is within the vertical pipe's span, so the change is allowed without
        // any sweep.
        if (Q.Z > Location.Z && Location.Z > P.Z)
        {
            Side = 0;
            return PipeHTransfer_PipeV;
        }
        Side = 1;
        Legs[0] = Dir * Info.PipeVForward;
        Legs[1] = Up * Info.PipeVUp;
        Result = PipeHTransfer_PipeV;
        break;
    case GEK_HandOverHand:
        Legs[0] = Dir * Info.PipeOrthoForward;
        // The side byte mirrors the second leg, so just the side the pawn would turn to is
        // checked.
        Legs[1] = Across * (Side ? Info.PipeOrthoSide : -Info.PipeOrthoSide);
        Result = PipeHTransfer_Ortho;
        break;
    case GEK_Ledge:
    {
        FVector Motion;
        // The legs come from the motion of the sequence for that side, Y along the pipe and X
        // across it, so the sweep covers the ground the animation travels.
        SequenceTotalMotion(Pawn, Side ? Pawn->Action91Anim : Pawn->Action92Anim, Motion);
        Legs[0] = Dir * Motion.Y;
        Legs[1] = Across * Motion.X;
        Result = PipeHTransfer_Ortho;
        break;
    }
    default: return 0;
    }
    FVector End;
    if (!SweepChainFree(Pawn, Body, Target, Legs, 2, &End))
        return 0;
    // A last sweep runs straight from the chain's end back to the pawn, which rejects a place that
    // is cut off from it.
    const FVector Back = Location - End;
    return SweepChainFree(Pawn, Body, End, &Back, 1) ? Result : 0;
}

void PhysOnPipeH(APawn* Pawn, float DeltaTime, const FVector& Input)
{
    // The step divides by DeltaTime to get velocities, so zero and negative times leave here.
    if (!Pawn->OwningLevel || !Pawn->Level || DeltaTime <= 0.0f)
        return;
    ULevel& Level = *Pawn->OwningLevel;
    const ALevelInfo& Info = *Pawn->Level;
    const bool bLocal = IsPipeLocal(Pawn);
    const FVector Start = Pawn->msPosition.Location;
    // Done on every step, so the record is recent however the pawn comes to leave the pipe.
    NoteHeldElement(Pawn);

    FPipeH Pipe;
    FVector Unused;
    if (!GetGeometryElementSegment(Level, Pawn->iCurrentGE, Pipe.A, Pipe.B, Unused))
        return; // a stale element ends the step; the controller's checks let go
    if (Pawn->msPhysics.Base)
        Pawn->SetBase(nullptr, Up, 1);

    const float Height = Pawn->CollisionCylinder.CollisionHeight;
    // The posture is recognised by exact equality with the table heights; a height that matches
    // neither uses the plain hang offset. Posture 5 is tested first when choosing that offset.
    Pipe.b4P = Height == Info.Cylinder(EPostureCylinder::SpyPosture4).CollisionHeight;
    Pipe.b5P = Height == Info.Cylinder(EPostureCylinder::SpyPosture5).CollisionHeight;
    Pipe.HangOffset =
        Pipe.b5P ? Info.PipeHangOffsetPosture5 : (Pipe.b4P ? Info.PipeHangOffsetPosture4 : Info.PipeHangOffset);
    Pipe.StartZ = Start.Z;

    Pipe.Facing = RotatorToDirection(Pawn->msPosition.Rotation);
    Pipe.Dir = Pipe.B - Pipe.A;
    if (Pipe.Dir.SizeSquared() >= 1e-8f)
        Pipe.Dir = Pipe.Dir.NormalOrZero();
    // Turned to the pawn's facing before Side, the yaw and the move are derived from it, so a
    // positive Input.X goes forward whichever end is stored first.
    if ((Pipe.Dir | Pipe.Facing) < 0.0f)
        Pipe.Dir = Pipe.Dir * -1.0f;
    Pipe.Side = UnitOf(Pipe.Dir ^ Up);
    const float Radius = Pawn->CollisionCylinder.CollisionRadius;
    // Each end moves inward by the radius: a pipe from 0 to 100 with a radius of 20 leaves 20 to
    // 80.
    Pipe.InA = Pipe.A - UnitOf(Pipe.A - Pipe.B) * Radius;
    Pipe.InB = Pipe.B - UnitOf(Pipe.B - Pipe.A) * Radius;

    // Hold the hang point below the pipe, facing along it.
    const FVector Hang = NearestPipePoint(Pipe, Start) - Up * Pipe.HangOffset;
    const int32_t PipeYaw = PipeYawOf(Pipe.Dir);
    bool bArrived = false;
    const bool bFree =
        MoveTowardPoint(Pawn, Hang, Pipe.Dir, DeltaTime, PipeYaw, PullSpeed, PullSpeed, PullTurnRate, bArrived);
    const FVector Elapsed = (Pawn->msPosition.Location - Start) * (1.0f / DeltaTime);
    // An obstructed pull makes a local pawn let go, keeping the speed it really had. A dead one
    // gets the velocity but no action, and a non-local copy carries on below.
    if (!bFree && bLocal)
    {
        Pawn->SetVelocity(Elapsed);
        if (Pawn->Health > 0)
            StartTransfer(Pawn, ActionLetGo, u"SpyInTheAir");
        return;
    }
    // Bit 0 means the hang point is not reached yet. PawnOnPipeHMix also waits on it, and here the
    // step ends before any movement along the pipe.
    if (bArrived)
        Pawn->HangFlags &= ~1u;
    else
    {
        Pawn->HangFlags |= 1u;
        Pawn->SetVelocity(Elapsed);
        return;
    }

    // The move along the pipe: toward a chosen transfer, else by the input.
    FVector Move;
    bool bMove = true;
    // While a target is set the input is ignored. Posture 4, death or lack of local control falls
    // through to the input branch.
    if (bLocal && Pawn->TargetElementId != -1 && !Pipe.b4P && Pawn->Health > 0)
    {
        FVector P, Q, N;
        const int32_t Kind = GetGeometryElementAt(Level, Pawn->TargetElementId);
        FVector T;
        // A target that has lost its segment or has no transfer point holds the pawn still for
        // this tick.
        if (!GetGeometryElementSegment(Level, Pawn->TargetElementId, P, Q, N) ||
            !TransferPoint(Pawn, Pipe, Kind, P, Q, T))
            bMove = false;
        else if (!StepTowardPoint(Pawn->msPosition.Location, T, Move, *Pawn, DeltaTime))
        {
            BeginTransfer(Pawn, Pipe, Kind, P, Q);
            return;
        }
    }
    else if (Input.X != 0.0f)
        Move = Pipe.Dir * (Input.X * DeltaTime * Pawn->SlowMotion);
    // Lack of room in posture 4 cancels the whole move instead of shortening it. An input of 100
    // over 0.02 seconds at a SlowMotion of 1 asks for 2 units.
    if (bMove && !Move.IsNullVector() &&
        !(Pipe.b4P && CheckPipeH4PClearance(Pawn, Pawn->msPosition.Location + Move, Pipe.Dir, Pipe.HangOffset)))
    {
        Move = ClampAtEnd(Pawn, Pipe, Move);
        const FRotator Rotation(0, PipeYaw, 0);
        FMoveHit Hit;
        Level.MoveActorAndAttached(Pawn, Move, Rotation, Hit);
    }

    // Runs after the move so distances are measured from the new place. Pushing backward alone
    // does not search, and an existing target is not replaced.
    if (bLocal && !Pipe.b4P && !Pipe.b5P && Pawn->TargetElementId == -1 && (Input.X > 0.0f || Input.Y != 0.0f))
        LookAhead(Pawn, Pipe);
    // Taken from the distance really covered, so a blocked pawn shows little or no speed and the
    // animation mixing treats it as still.
    Pawn->SetVelocity((Pawn->msPosition.Location - Start) * (1.0f / DeltaTime));
}
