/*
 * Keeps a pawn hanging below a ledge, moves it sideways and finds the ways off it: a corner, a
 * bar, a pipe or a fence. PhysHangingOnLedge resolves the current ledge, possibly joined with a
 * neighbour in line, and carries the pawn to its hang point before anything else.
 * SearchTransitions then looks around; a corner is taken within that step, while a bar or pipe
 * only leaves TargetElementId and the controller's TransferKind behind. Later steps see that
 * target, let StepTransferApproach carry the pawn to the start and end in ArriveAtTransfer. The
 * other public functions answer questions about routes, walls, heading and input.
 */
#include "pawn/movement/LedgeHanging.h"

#include "engine/actor/ControllerRecords.h"
#include "engine/geometry/GeometryElement.h"
#include "engine/geometry/GeometryQueries.h"
#include "engine/level/Level.h"
#include "engine/level/LevelHits.h"
#include "pawn/core/PawnEffects.h"
#include "pawn/core/PawnEvents.h"
#include "pawn/core/PawnPostures.h"
#include "pawn/geometry/TraversalProbes.h"
#include "pawn/movement/ClimbTypes.h"
#include "pawn/movement/FenceClimbing.h"
#include "pawn/movement/PawnSweeps.h"
#include "pawn/movement/SharedMoves.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float ApproachSpeed = 500.0f;
constexpr float ApproachCrossSpeed = 200.0f;
constexpr float ApproachTurnRate = 180000.0f;
constexpr float TransferSpeed = 140.0f;
constexpr float TransferArrival = 0.5f;
constexpr float SearchRadius = 200.0f;
constexpr int32_t SearchCapacity = 8;

// Actions of the ledge transitions.
constexpr int32_t ActionInnerCornerRight = 32;
constexpr int32_t ActionOuterCornerRight = 33;
constexpr int32_t ActionOuterCornerLeft = 34;
constexpr int32_t ActionInnerCornerLeft = 35;
// The pairs are indexed by the Side that ArriveAtTransfer computes.
constexpr int32_t ActionPipeRouteA[2] = {36, 37};
constexpr int32_t ActionPipeRouteB[2] = {38, 39};
constexpr int32_t ActionPipeDirect = 40;
constexpr int32_t ActionBar[2] = {44, 45};
constexpr int32_t ActionLedgeToFence = 123;

float HorizontalSize(const FVector& V)
{
    return std::sqrt(V.X * V.X + V.Y * V.Y);
}

// The current ledge as the hang works on it.
struct FLedgeLine
{
    FVector A, B, N, U;
    float Length = 0.0f;

    void Refresh()
    {
        // Must run again after A or B changes, or U and Length describe the old segment. A ledge
        // of no length gets a zero U, so Along gives 0 everywhere.
        const FVector D = B - A;
        Length = D.Length();
        U = Length > 0.0f ? D * (1.0f / Length) : FVector();
    }
    float Along(const FVector& P) const { return (P - A) | U; }
    float ClampedAlong(const FVector& P) const { return std::clamp(Along(P), 0.0f, Length); }
    FVector At(float T) const { return A + U * T; }
    // Distance to the nearer end: on a ledge of length 100, 30 gives 30 and 80 gives 20.
    float EndDistance(float T) const { return std::min(T, Length - T); }
};

struct FHangTuning
{
    float Distance, Drop, Margin;
};

FHangTuning TuningOf(const APawn* Pawn)
{
    const ALevelInfo* Info = Pawn->Level;
    if (!Info)
        return {0.0f, 0.0f, 0.0f};
    return {Info->LedgeHangDistance, Info->LedgeHangDrop, Info->LedgeEndMargin - Info->LedgeHangDistance};
}

// The point of the ledge a location hangs from (before projection).
FVector HangSource(const FVector& L, const FVector& N, const FHangTuning& T)
{
    // Inverse of HangLocation: feeding its result back gives the same ledge point.
    return L - N * T.Distance + FVector(0.0f, 0.0f, T.Drop);
}

// N points from the wall to the pawn, so the location lies out from the ledge by Distance and
// below it by Drop.
FVector HangLocation(const FVector& P, const FVector& N, const FHangTuning& T)
{
    return P + N * T.Distance - FVector(0.0f, 0.0f, T.Drop);
}

bool IsLocallyControlled(const APawn* Pawn)
{
    return Pawn->Controller && Pawn->Controller->msNetwork.RemoteRole != ROLE_AutonomousProxy;
}

FVector Facing(const APawn* Pawn)
{
    const FVector F = RotatorToDirection(Pawn->msPosition.Rotation);
    return FVector(F.X, F.Y, 0.0f).NormalOrZero();
}

// The controller's chosen transition and climb requests (none without one).
uint8_t TransferKindOf(const APawn* Pawn)
{
    return Pawn->Controller ? Pawn->Controller->TransferKind : LedgeTransfer_None;
}

uint32_t ClimbInputOf(const APawn* Pawn)
{
    return Pawn->Controller ? Pawn->Controller->MoveInputFlags : 0u;
}

void RequestState(APawn* Pawn, const char16_t* State)
{
    if (Pawn->Controller)
        PawnEvents::ChangeControllerState(Pawn->Controller, FName(State));
}

// Whether the last step of the move hit something; the controller lands the
// pawn on a floor it met.
void MoveHanging(APawn* Pawn, const FVector& Step, float DeltaTime)
{
    if (Step.IsNullVector())
        return;
    FMoveHit Hit;
    MovePawn(Pawn, Step, Hit);
    if (Hit.Time >= 1.0f)
        return;
    Pawn->MoveFlags |= MoveFlag_WalkingOrFallingStep;
    // The time left after the hit goes along: a hit at 0.25 of a 0.04 s step leaves 0.03 s.
    if (Hit.Normal.Z > 0.707f && Pawn->Controller)
        PawnEvents::CallNotifyLanded(Pawn, Pawn->Controller, Hit.Normal, (1.0f - Hit.Time) * DeltaTime, Hit.Actor);
}

void FinishVelocity(APawn* Pawn, const FVector& Start, float DeltaTime)
{
    Pawn->SetVelocity((Pawn->msPosition.Location - Start) * (1.0f / DeltaTime));
}

// The direction the pawn moves along the ledge for the side tests.
FVector MotionSide(const APawn* Pawn, const FLedgeLine& Line, float InputX)
{
    const FVector BtoA = Line.U * -1.0f;
    const FVector V = BtoA * (Pawn->msPhysics.Velocity | BtoA);
    if (V.X > 7.0f || V.Y > 7.0f)
        return V;
    // Gives the direction PhysHangingOnLedge steps in: with N (-1,0,0) and facing (1,0,0),
    // positive input yields (0,-1,0) in both. No input yields a zero vector, which fails the
    // strict side tests of TryBar and TryCorner.
    const float Sign = InputX > 0.0f ? 1.0f : (InputX < 0.0f ? -1.0f : 0.0f);
    return (Facing(Pawn) ^ FVector(0.0f, 0.0f, 1.0f)).NormalOrZero() * Sign;
}

// The arrival of a transition approach: the pawn takes the target element
// and plays the transfer its kind names.
void ArriveAtTransfer(APawn* Pawn, const FVector& M)
{
    // The element is taken even for a dead pawn or one without a controller; only the action and
    // state need both.
    SetCurrentElement(Pawn, Pawn->TargetElementId);
    if (Pawn->Health < 1 || !Pawn->Controller)
        return;
    const FVector F = Facing(Pawn);
    // Side 0 is the way of positive input: F (1,0) and M (0,-1) give 1.
    const int32_t Side = (F.Y * M.X - F.X * M.Y) >= 0.0f ? 0 : 1;
    switch (Pawn->Controller->TransferKind)
    {
    case LedgeTransfer_Bar:
        PawnEvents::ChangeAction(Pawn, ActionBar[Side], true);
        RequestState(Pawn, u"SpyLedgeToPipeH");
        return;
    case LedgeTransfer_PipeRouteA: PawnEvents::ChangeAction(Pawn, ActionPipeRouteA[Side], true); break;
    case LedgeTransfer_PipeRouteB: PawnEvents::ChangeAction(Pawn, ActionPipeRouteB[Side], true); break;
    case LedgeTransfer_PipeDirect: PawnEvents::ChangeAction(Pawn, ActionPipeDirect, true); break;
    default: return;
    }
    RequestState(Pawn, u"SpyLedgeToPipeV");
}

// The carry toward the transition's start. True when the step is over.
bool StepTransferApproach(APawn* Pawn, const FLedgeLine& Line, const FHangTuning& T, float DeltaTime,
                          const FVector& Start)
{
    ULevel& Level = *Pawn->OwningLevel;
    FVector P1, P2, Dir;
    if (!GetGeometryElementSegment(Level, Pawn->TargetElementId, P1, P2, Dir))
    {
        // A target that no longer names an element is dropped.
        Pawn->TargetElementId = -1;
        return true;
    }
    const FVector& L = Pawn->msPosition.Location;
    const float Toward = (P1 - L) | Line.U;
    const FVector M = Toward >= 0.0f ? Line.U : Line.U * -1.0f;
    FVector Y = P1;
    const uint8_t Kind = TransferKindOf(Pawn);
    // A range test on the enumeration, so Bar to PipeRouteB must stay consecutive. These kinds
    // start LedgePipeOffset beyond the target's first point; others start level with it.
    if (Kind >= LedgeTransfer_Bar && Kind <= LedgeTransfer_PipeRouteB)
        Y = Y + M * Pawn->Level->LedgePipeOffset;
    // The offset may reach past the ledge, so the point is clamped back onto it.
    Y = Line.At(Line.ClampedAlong(Y));
    FVector Step = HangLocation(Y, Line.N, T) - L;
    // Horizontal length sets the scale, and height shrinks with it: a step of 0.05 s allows 7, so
    // a distance of 21 is cut to a third.
    const float Flat = HorizontalSize(Step);
    const float Limit = DeltaTime * TransferSpeed;
    if (Flat > Limit)
        Step = Step * (Limit / Flat);
    if (HorizontalSize(Step) < TransferArrival)
    {
        ArriveAtTransfer(Pawn, M);
        return true;
    }
    MoveHanging(Pawn, Step, DeltaTime);
    FinishVelocity(Pawn, Start, DeltaTime);
    return true;
}

// Input of one search, built on the stack in PhysHangingOnLedge. Line is a reference and lives
// only as long as that step; Pawn must have a controller, because TryBar and TryPipe write to it
// untested.
struct FSearch
{
    APawn* Pawn;
    const FLedgeLine& Line;
    FVector Side;     // the direction the pawn moves along the ledge
    FVector HangAt;   // the pawn's hang point on the ledge
    float InputX;
};

// A hand-over-hand bar crossing the ledge within reach on the side the pawn
// moves to.
bool TryBar(const FSearch& S, const FGeometryElement& Bar)
{
    FVector P1, P2, Dir;
    if (!GetGeometryElementSegment(*S.Pawn->OwningLevel, Bar.GlobalIndex, P1, P2, Dir))
        return false;
    const FVector BarU = (P2 - P1).NormalOrZero();
    // Bars within about 45 degrees of the ledge's direction or more than 2 off its height do not
    // count as crossing.
    if (std::fabs(BarU | S.Line.U) > 0.7f || std::fabs(P1.Z - S.Line.A.Z) > 2.0f)
        return false;
    // Signed distances of the bar's ends from the ledge along N; opposite signs mean it passes
    // over the line, and 10 units of slack admit one that ends just short.
    const float D1 = (P1 - S.Line.A) | S.Line.N;
    const float D2 = (P2 - S.Line.A) | S.Line.N;
    if (!(std::fabs(D1) <= 10.0f || std::fabs(D2) <= 10.0f || D1 * D2 < 0.0f))
        return false;
    // Where the bar meets the ledge line.
    const float Span = D1 - D2;
    // Interpolates to distance zero: D1 30 and D2 -10 give 30 / 40, three quarters of the way to
    // P2. A bar parallel to the line would divide by zero and uses P1.
    const FVector Cross = std::fabs(Span) > 0.0001f ? P1 + (P2 - P1) * (D1 / Span) : P1;
    const FVector OnLine = S.Line.At(S.Line.Along(Cross));
    if (((OnLine - S.Pawn->msPosition.Location) | S.Side) <= 0.0f)
        return false;
    if (std::fabs(S.Line.Along(OnLine) - S.Line.Along(S.HangAt)) > S.Pawn->CollisionCylinder.CollisionRadius + 24.0f)
        return false;
    // Nothing moves toward the bar yet; the next step sees the target and starts the approach.
    S.Pawn->TargetElementId = Bar.GlobalIndex;
    S.Pawn->Controller->TransferKind = LedgeTransfer_Bar;
    return true;
}

// A perpendicular ledge meeting this one at the end the pawn moves to: an
// outer corner is turned at once, an inner one when there is room beside it.
bool TryCorner(const FSearch& S, const FGeometryElement& Other)
{
    APawn* Pawn = S.Pawn;
    FVector O1, O2, ON;
    if (!GetGeometryElementSegment(*Pawn->OwningLevel, Other.GlobalIndex, O1, O2, ON))
        return false;
    const FVector OU = (O2 - O1).NormalOrZero();
    if (std::fabs(OU | S.Line.U) >= 0.087f)
        return false;
    const bool FirstNearer = (O1 - S.HangAt).SizeSquared() <= (O2 - S.HangAt).SizeSquared();
    const FVector& Near = FirstNearer ? O1 : O2;
    const FVector& Far = FirstNearer ? O2 : O1;
    if (HorizontalSize(Near - S.HangAt) >= Pawn->CollisionCylinder.CollisionRadius + 8.0f)
        return false;
    if (((Near - Pawn->msPosition.Location) | S.Side) <= 0.0f)
        return false;
    // The corner must be a real joint: the other ledge's near end lies within 1 of an end of this
    // one, not only near the hang point.
    const FVector& Shared = (Near - S.Line.A).SizeSquared() <= (Near - S.Line.B).SizeSquared() ? S.Line.A : S.Line.B;
    if ((Near - Shared).SizeSquared() >= 1.0f)
        return false;
    // A ledge running away from the pawn's side goes back round the wall and is an outer corner;
    // one running out toward that side is an inner corner.
    const bool Outer = (((Far - Near).NormalOrZero()) | S.Line.N) <= 0.0f;
    int32_t Action;
    if (Outer)
        Action = S.InputX > 0.0f ? ActionOuterCornerRight : ActionOuterCornerLeft;
    else
    {
        const FVector ToShared = (Shared - S.HangAt).NormalOrZero();
        if (!Pawn->Level || ProbeLedgeSideRoom(Pawn->msPosition.Location, ToShared, *Pawn->Level, Facing(Pawn), *Pawn) != 1)
            return false;
        Action = S.InputX > 0.0f ? ActionInnerCornerRight : ActionInnerCornerLeft;
    }
    RequestState(Pawn, u"SpyLedgeCorner");
    SetCurrentElement(Pawn, Other.GlobalIndex);
    PawnEvents::ChangeAction(Pawn, Action, true);
    // A target equal to the new element, rather than -1, keeps the end margin and a further search
    // out of PhysHangingOnLedge.
    Pawn->TargetElementId = Pawn->iCurrentGE;
    return true;
}

// The side of the pipe as seen facing the wall: set when it lies to the left.
bool PipeOnLeft(const APawn* Pawn, const FVector& Pipe)
{
    const FVector F = Facing(Pawn);
    const FVector To = Pipe - Pawn->msPosition.Location;
    return F.X * To.Y - F.Y * To.X > 0.0f;
}

// Whether the ledge end the pawn moves to turns: another ledge meets it at
// an angle.
bool EndTurns(const FSearch& S)
{
    APawn* Pawn = S.Pawn;
    const FVector& L = Pawn->msPosition.Location;
    const FVector& End = (((S.Line.A - L).NormalOrZero()) | S.Side) >= 0.0f ? S.Line.A : S.Line.B;
    FGeometryElement* Near[4] = {};
    const int32_t Count = FindGeometryElementsNear(*Pawn->OwningLevel, End, 8.0f, GEK_Ledge, Near, 4, 0, GEF_Excluded, 0);
    for (int32_t I = 0; I < Count; ++I)
    {
        FVector P1, P2, PN;
        // Below 0.01 the two normals stand at about a right angle or wider, so a neighbour
        // continuing the same wall does not count.
        if (Near[I]->GlobalIndex != Pawn->iCurrentGE &&
            GetGeometryElementSegment(*Pawn->OwningLevel, Near[I]->GlobalIndex, P1, P2, PN) && (PN | S.Line.N) < 0.01f)
            return true;
    }
    return false;
}

// A vertical pipe by the ledge the pawn can move onto.
bool TryPipe(const FSearch& S, const FGeometryElement& Pipe, uint32_t Requests)
{
    APawn* Pawn = S.Pawn;
    FVector P1, P2, Dir;
    if (!GetGeometryElementSegment(*Pawn->OwningLevel, Pipe.GlobalIndex, P1, P2, Dir))
        return false;
    if (std::fabs((P2 - P1).NormalOrZero().Z) < 0.9f)
        return false; // a horizontal pipe: not reached from a ledge
    const FVector& Top = P1.Z >= P2.Z ? P1 : P2;
    const float BottomZ = std::min(P1.Z, P2.Z);
    const FLedgeLine& Line = S.Line;
    const float LedgeZ = Line.A.Z;
    // The pipe's top may be at most 40 below the ledge: top 250 passes for a ledge at 270 and
    // fails at 300. A pipe wholly above the ledge passes here, but its negative Depth fails later.
    if (LedgeZ - std::clamp(LedgeZ, BottomZ, Top.Z) > 40.0f)
        return false;
    const float AlongF = Line.Along(Top);
    if (AlongF < -10.0f || AlongF > Line.Length + 10.0f)
        return false;
    const FVector F = Line.At(AlongF);
    const float R = Pawn->CollisionCylinder.CollisionRadius;
    const float H = Pawn->CollisionCylinder.CollisionHeight;
    // Horizontal distance of the pipe from the ledge line, positive on the pawn's side and
    // negative behind the ledge.
    const float D = FVector(Top.X - Line.A.X, Top.Y - Line.A.Y, 0.0f) | Line.N;
    const float Delta = std::fabs(AlongF - Line.Along(S.HangAt));
    const float Depth = LedgeZ - BottomZ;
    const float Rise = Top.Z - LedgeZ;
    const bool bUp = (Requests & ClimbInput_Up) != 0;
    const bool bOnSide = ((F - Pawn->msPosition.Location) | S.Side) > 0.0f;
    const FVector Nearest = Line.At(Line.ClampedAlong(Top));
    const bool bEndsFar = HorizontalSize(Line.A - Top) > R && HorizontalSize(Line.B - Top) > R;
    AController& Climb = *Pawn->Controller;

    // A pipe well clear of both ledge ends is climbed onto from where the pawn hangs. It needs a
    // climb request, and a pipe in the -10 to -6 band that fails here is not tried by the route
    // branch below.
    if (((D > -18.0f && D < -14.0f) || (D > -10.0f && D < -6.0f)) && bEndsFar)
    {
        // Going up needs a pipe rising at least H above the ledge; either way it must reach 2H +
        // 32 below it: 192 for an H of 80.
        if (Requests == 0 || (bUp && Rise < H) || Depth < 2.0f * H + 32.0f)
            return false;
        if (HorizontalSize(S.HangAt - Top) > R)
            return false;
        const FVector Off = Top - Nearest;
        const float Out = Off | Line.N;
        if (Out < -20.0f || Out > -4.0f || std::fabs(Off | Line.U) > 20.0f)
            return false;
        Climb.TransferKind = LedgeTransfer_PipeDirect;
        Pawn->TargetElementId = Pipe.GlobalIndex;
        return true;
    }
    if (D > -10.0f && D < -6.0f && Delta < R + 24.0f)
    {
        if (bUp && Rise < H)
            return false;
        // Without a request, plain sideways motion is enough, unless the pipe lies the other way
        // or the end turns into another ledge, which leaves the way to TryCorner.
        if (Requests == 0 && (!bOnSide || EndTurns(S)))
            return false;
        if (Depth < 2.0f * H)
            return false;
    }
    else if (D > 6.0f && D < 10.0f)
    {
        if (Depth < 2.0f * H + 32.0f || !bOnSide || !(Delta < R + 24.0f))
            return false;
    }
    else
        return false;
    const FHangTuning T = TuningOf(Pawn);
    const uint8_t Kind = FindLedgeToPipeRoute(Pawn, HangLocation(Nearest, Line.N, T), Line.N, PipeOnLeft(Pawn, Top));
    // Written even when no route is clear, which wipes a kind set earlier.
    Climb.TransferKind = Kind;
    if (Kind == LedgeTransfer_None)
        return false;
    Pawn->TargetElementId = Pipe.GlobalIndex;
    return true;
}

// The search for a way off the ledge; true when it ended the step.
bool SearchTransitions(const FSearch& S, bool bReachedEnd)
{
    APawn* Pawn = S.Pawn;
    FGeometryElement* Found[SearchCapacity] = {};
    const int32_t Kinds = GEK_HandOverHand | GEK_Pipe | (bReachedEnd ? GEK_Ledge : 0);
    const int32_t Count = FindGeometryElementsNear(*Pawn->OwningLevel, Pawn->msPosition.Location, SearchRadius, Kinds,
                                                   Found, SearchCapacity, 0, GEF_Excluded, 0);
    for (int32_t I = 0; I < Count; ++I)
    {
        const FGeometryElement& E = *Found[I];
        if (E.GlobalIndex == Pawn->iCurrentGE)
            continue;
        switch (E.GetKind())
        {
        case GEK_HandOverHand:
            // False, though a bar was found: the step must still finish its velocity, and the
            // approach begins next step. A corner has already changed state and element, so it
            // ends the step.
            if (TryBar(S, E))
                return false;
            break;
        case GEK_Ledge:
            if (TryCorner(S, E))
                return true;
            break;
        case GEK_Pipe:
            if (TryPipe(S, E, Pawn->Controller->MoveInputFlags & (ClimbInput_Up | ClimbInput_Down)))
                return false;
            break;
        default: break;
        }
    }
    return false;
}
} // namespace

uint8_t FindLedgeToPipeRoute(APawn* Pawn, const FVector& Target, const FVector& N, bool bSideFlag)
{
    if (!Pawn->Level)
        return LedgeTransfer_None;
    const FPostureCylinder Stand = Pawn->Level->Cylinder(EPostureCylinder::SpyStand);
    FMoveHit Hit;
    if (LineCheckForMove(Pawn, Stand, Hit, Target, Pawn->msPosition.Location, Pawn->PawnTraceFlags(), 0, 0.0001f))
        return LedgeTransfer_None;
    const FVector X = FVector(N.X, N.Y, 0.0f).NormalOrZero();
    const FVector Y(-X.Y, X.X, 0.0f);
    const FVector Z(0.0f, 0.0f, 1.0f);
    const struct
    {
        int32_t Anim;
        uint8_t Kind;
    } Routes[2] = {{bSideFlag ? 8 : 9, LedgeTransfer_PipeRouteA}, {bSideFlag ? 10 : 11, LedgeTransfer_PipeRouteB}};
    for (const auto& Route : Routes)
    {
        FVector M;
        SequenceTotalMotion(Pawn, Pawn->ActionAnims[Route.Anim], M);
        // The sequence's total motion is split into axis-parallel legs, each swept from where the
        // last ended. With N (1,0,0) and M (40,-12,0) they are 12 along +X, then 40 along +Y.
        const FVector Legs[3] = {X * -M.Y, Y * M.X, Z * M.Z};
        FVector From = Target;
        bool bClear = true;
        for (const FVector& Leg : Legs)
        {
            if (LineCheckForMove(Pawn, Stand, Hit, From + Leg, From, 1, 0, 0.0001f))
            {
                bClear = false;
                break;
            }
            From = From + Leg;
        }
        if (bClear)
            return Route.Kind;
    }
    return LedgeTransfer_None;
}

int32_t LedgeHangYaw(const FVector& N)
{
    // Faces against N, in rotator units of 65536 a turn. N (0,-1) gives a quarter turn, 16383, and
    // clearing the low two bits leaves 16380.
    const int32_t Yaw = static_cast<int32_t>(std::atan2(-N.Y, -N.X) * 10430.06f);
    return Yaw & ~3;
}

FVector LedgeInputFromAcceleration(const APawn* Pawn, const FVector& Acceleration)
{
    FVector A, B, N;
    if (!Pawn->OwningLevel || !GetGeometryElementSegment(*Pawn->OwningLevel, Pawn->iCurrentGE, A, B, N))
        return FVector();
    // The share of the acceleration along (-N.Y, N.X), the axis PhysHangingOnLedge steps on: N
    // (-1,0) and acceleration (0,-300) give 300.
    return FVector(Acceleration.Y * N.X - Acceleration.X * N.Y, 0.0f, 0.0f);
}

bool FindAdjoiningLedge(APawn* Pawn, int32_t& Current, FVector& A, FVector& B, const FVector& N)
{
    if (!Pawn->OwningLevel)
        return false;
    const FVector D = B - A;
    const float Len2 = D.SizeSquared();
    if (Len2 <= 0.0f)
        return false;
    const FVector& L = Pawn->msPosition.Location;
    // Not clamped to the segment, so a pawn already past an end is still measured against that
    // end.
    const FVector Foot = A + D * (((L - A) | D) / Len2);
    const float Limit = 1.5f * Pawn->CollisionCylinder.CollisionRadius;
    for (FVector* End : {&A, &B})
    {
        if (HorizontalSize(Foot - *End) >= Limit)
            continue;
        FGeometryElement* Near[5] = {};
        const int32_t Count =
            FindGeometryElementsNear(*Pawn->OwningLevel, *End, 10.0f, GEK_Ledge, Near, 5, 0, GEF_Excluded, 0);
        for (int32_t I = 0; I < Count; ++I)
        {
            FVector P1, P2, PN;
            if (Near[I]->GlobalIndex == Current ||
                !GetGeometryElementSegment(*Pawn->OwningLevel, Near[I]->GlobalIndex, P1, P2, PN))
                continue;
            // Only a ledge facing the same way continues this one; a turn of more than about 2.5
            // degrees rules it out.
            if ((PN | N) <= 0.999f)
                continue;
            const bool FirstJoins = (P1 - *End).Length() < 4.0f;
            if (!FirstJoins && (P2 - *End).Length() >= 4.0f)
                continue;
            *End = FirstJoins ? P2 : P1;
            // The neighbour's far end has now replaced this end: 0 to 100 joined by 102 to 180
            // runs to 180. A pawn at 110 is 8 along the neighbour, which thus becomes Current.
            const FVector Span = P2 - P1;
            const float SpanLength = Span.Length();
            const float Inside = SpanLength > 0.0f ? ((L - P1) | Span) / SpanLength : 0.0f;
            if (Inside > 0.0f && Inside < SpanLength)
                Current = Near[I]->GlobalIndex;
            return true;
        }
    }
    return false;
}

bool IsWallBelowLedge(const FVector& A, const FVector& B, APawn* Pawn, const FVector& N, const FVector& Point)
{
    if (!Pawn->Level)
        return false;
    const ALevelInfo& Info = *Pawn->Level;
    const FPostureCylinder Stand = Info.Cylinder(EPostureCylinder::SpyStand);
    const FVector D = B - A;
    const float Len2 = D.SizeSquared();
    const FVector Foot = Len2 > 0.0f ? A + D * (((Point - A) | D) / Len2) : A;
    // The band tested runs from 32 below the ledge to the feet of a hanging pawn. With a standing
    // height of 80 and a drop of 50 it spans -32 to -130, a half-height of 49.
    const float Top = Foot.Z - 32.0f;
    const float Bottom = Foot.Z - (Stand.CollisionHeight + Info.LedgeHangDrop);
    FPostureCylinder Body;
    Body.Axis = FVector(0.0f, 0.0f, 1.0f);
    Body.CollisionRadius = Stand.CollisionRadius;
    Body.CollisionHeight = std::max(0.5f * (Top - Bottom), 0.0f);
    FVector Start = Foot + N * Info.LedgeHangDistance;
    Start.Z = 0.5f * (Top + Bottom);
    // Subtracting the radius stops the cylinder's front 80 behind the ledge line.
    const FVector End = Start - N * (Info.LedgeHangDistance + 80.0f - Stand.CollisionRadius);
    FMoveHit Hit;
    return LineCheckForMove(Pawn, Body, Hit, End, Start, 1, 0, 0.0001f);
}

void PhysHangingOnLedge(APawn* Pawn, float DeltaTime, const FVector& Input)
{
    if (!Pawn->OwningLevel || !Pawn->Level || DeltaTime <= 0.0f)
        return;
    ALevelInfo& Info = *Pawn->Level;
    const FPostureCylinder Stand = Info.Cylinder(EPostureCylinder::SpyStand);
    if (Pawn->CollisionCylinder.CollisionHeight != Stand.CollisionHeight)
        TryStandUp(Pawn, false, false);
    const bool bLocal = IsLocallyControlled(Pawn);
    // Refreshed every step, so on leaving the ledge these already hold the last element, time and
    // place.
    Pawn->ReleasedElementId = Pawn->iCurrentGE;
    Pawn->ReleasedElementTime = Pawn->LevelTimeSeconds();
    Pawn->ReleasedElementPoint = Pawn->msPosition.Location;
    const FVector Start = Pawn->msPosition.Location;

    FLedgeLine Line;
    if (!GetGeometryElementSegment(*Pawn->OwningLevel, Pawn->iCurrentGE, Line.A, Line.B, Line.N))
        return; // a stale or missing element ends the step
    int32_t Current = Pawn->iCurrentGE;
    // Line.A and Line.B may move outward here, so Refresh has to follow before any use of U or
    // Length.
    FindAdjoiningLedge(Pawn, Current, Line.A, Line.B, Line.N);
    if (Current != Pawn->iCurrentGE)
        SetCurrentElement(Pawn, Current);
    Line.Refresh();
    if (Pawn->msPhysics.Base)
        Pawn->SetBase(nullptr, FVector(0.0f, 0.0f, 1.0f), 1);

    // Hold the hang pose below the ledge, clear of its ends.
    const FHangTuning T = TuningOf(Pawn);
    float HangT = Line.ClampedAlong(HangSource(Pawn->msPosition.Location, Line.N, T));
    // Without a target the hands keep clear of both ends; an approach may have to start nearer to
    // an end, so it is exempt.
    if (Pawn->TargetElementId == -1)
        HangT = std::clamp(HangT, std::min(T.Margin, Line.Length), std::max(Line.Length - T.Margin, 0.0f));
    const bool bTooShort = 2.0f * T.Margin >= Line.Length;
    if (bTooShort && bLocal)
    {
        PawnEvents::RaiseNoGE(Pawn->Controller);
        return;
    }
    bool bArrived = false;
    const bool bClear = MoveTowardPoint(Pawn, HangLocation(Line.At(HangT), Line.N, T), Line.N, DeltaTime,
                                        LedgeHangYaw(Line.N), ApproachSpeed, ApproachCrossSpeed, ApproachTurnRate,
                                        bArrived);
    if (!bClear && bLocal)
    {
        PawnEvents::RaiseNoGE(Pawn->Controller);
        return;
    }
    Pawn->bAdjustingHang = bArrived ? 0 : 1;
    if (bArrived && Pawn->Controller)
        Pawn->Controller->StateFlags |= ControllerState_LedgeControlReady;

    if (bLocal && Pawn->TargetElementId != -1)
    {
        StepTransferApproach(Pawn, Line, T, DeltaTime, Start);
        return;
    }

    // Shimmy along the ledge, stopping at the end margin.
    const FVector& L = Pawn->msPosition.Location;
    const float S = Input.X;
    FVector Step = FVector(-Line.N.Y, Line.N.X, 0.0f) * (S * DeltaTime);
    const float NowT = Line.ClampedAlong(HangSource(L, Line.N, T));
    const float NewT = Line.ClampedAlong(HangSource(L + Step, Line.N, T));
    const float NowEnd = Line.EndDistance(NowT);
    const float NewEnd = Line.EndDistance(NewT);
    bool bReachedEnd = false;
    // Moving away from an end stays possible inside the margin, as only a shrinking end distance
    // stops the step.
    if (NewEnd < NowEnd && NewEnd < T.Margin)
    {
        bReachedEnd = true;
        const float Moved = std::fabs(NewT - NowT);
        // Shortens the step to end exactly on the margin: margin 20, distance 25 and a move of 10
        // give half the step.
        if (NowEnd > T.Margin && Moved > 0.0f)
            Step = Step * ((NowEnd - T.Margin) / Moved);
        else
            Step = FVector();
    }
    if (!Step.IsNullVector())
    {
        // An obstacle within 50 above the destination cancels the step.
        const FVector To = L + Step;
        FMoveHit Check;
        if (LineCheckForMove(Pawn, Pawn->CollisionCylinder, Check, To + FVector(0.0f, 0.0f, 50.0f), To, 1, 16,
                             0.0001f))
            Step = FVector();
    }
    MoveHanging(Pawn, Step, DeltaTime);

    const bool bWantsMove = S != 0.0f || (ClimbInputOf(Pawn) & (ClimbInput_Up | ClimbInput_Down)) != 0;
    if (bLocal && Pawn->TargetElementId == -1 && Pawn->Health > 0 && (bReachedEnd || bWantsMove))
    {
        // Computed anew, because MoveHanging may have changed the location.
        const float HangNow = Line.ClampedAlong(HangSource(Pawn->msPosition.Location, Line.N, T));
        const FSearch Search{Pawn, Line, MotionSide(Pawn, Line, S), Line.At(HangNow), S};
        if (SearchTransitions(Search, bReachedEnd))
            return;
    }
    // Climbing down onto a fence below the ledge.
    if (bLocal && (ClimbInputOf(Pawn) & ClimbInput_Down) && Pawn->Health > 0)
    {
        FVector HitLocation, Normal;
        // Runs after the search, so turning a corner takes precedence over the fence.
        if (ProbeClimbTarget(Pawn, Pawn->msPosition.Location, HitLocation, Normal) == ClimbTarget_Climbable)
        {
            PawnEvents::ChangeAction(Pawn, ActionLedgeToFence, true);
            RequestState(Pawn, u"SpyLedge_To_Fence");
            return;
        }
    }
    FinishVelocity(Pawn, Start, DeltaTime);
}
