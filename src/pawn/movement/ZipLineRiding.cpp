/*
 * Moves a pawn along a zip line and decides when and how it leaves. Each PhysOnZipLine step reads
 * the ridden element into an FRide, pulls the pawn to its hang point under the cable, slides it
 * downhill, then looks for a bar, pipe or other line to transfer to before it considers dropping
 * off. The pull has to come first: it sets bAdjustingHang, which the bar test reads, and a blocked
 * pull ends the step. Only the local pawn computes its slide and takes exits; others follow
 * DesiredVelocity.
 */
#include "pawn/movement/ZipLineRiding.h"

#include "core/math/Geometry.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/geometry/GeometryElement.h"
#include "engine/geometry/GeometryQueries.h"
#include "engine/level/Level.h"
#include "engine/level/LevelHits.h"
#include "mesh_anim/skeletal/anim/AnimChannel.h"
#include "pawn/core/PawnEffects.h"
#include "pawn/core/PawnEvents.h"
#include "pawn/core/PawnMesh.h"
#include "pawn/core/PawnPostures.h"
#include "pawn/movement/PawnSweeps.h"
#include "pawn/movement/PipeMoves.h"
#include "pawn/movement/SharedMoves.h"
#include "pawn/movement/ZipLineChecks.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float FastLift = 30.0f;
constexpr float PullSpeed = 400.0f;
constexpr float PullTurnRate = 60000.0f;
constexpr float SlopeAcceleration = 1500.0f;
constexpr float ExitSearch = 150.0f;
constexpr int32_t ExitCapacity = 4;
constexpr float CrossingSlack = 8.0f;

constexpr int32_t ActionDrop = 201;
constexpr int32_t ActionBlocked = 202;
constexpr int32_t ActionToBar[2] = {207, 208}; // by the hand flag
constexpr int32_t ActionToPipe = 209;
constexpr int32_t ActionToLine = 210;

const FVector Up(0.0f, 0.0f, 1.0f);

// The ridden line as this step sees it.
struct FRide
{
    FVector Top, Bottom; // the upper and lower ends
    FVector D;           // down the line
    FVector Flat;        // its horizontal direction
    float FlatLength = 0.0f;
    bool bSags = false;

    // How far P lies from the top along the line's horizontal direction.
    float Along(const FVector& P) const { return (P - Top) | Flat; }
};

bool ReadRide(const APawn* Pawn, FRide& Ride)
{
    FVector P1, P2, Unused;
    if (!Pawn->OwningLevel || !GetGeometryElementSegment(*Pawn->OwningLevel, Pawn->iCurrentGE, P1, P2, Unused))
        return false;
    const FGeometryElement* Line = GetGeometryElementChecked(*Pawn->OwningLevel, Pawn->iCurrentGE);
    Ride.bSags = Line && Line->TestFlag(GEF_LinkedTarget);
    // Sorting the ends by height makes D point down or level, however the element stores them.
    Ride.Top = P1.Z >= P2.Z ? P1 : P2;
    Ride.Bottom = P1.Z >= P2.Z ? P2 : P1;
    Ride.D = (Ride.Bottom - Ride.Top).NormalOrZero();
    Ride.Flat = HorizontalUnit(Ride.D);
    Ride.FlatLength = FlatDistance(Ride.Top, Ride.Bottom);
    return true;
}

// The cable point above the pawn: its horizontal projection onto the cable
// shortened by the radius at each end, the height along the cable.
FVector CablePoint(const FRide& Ride, const FVector& L, float Radius)
{
    const FVector A = Ride.Top + Ride.D * Radius;
    const FVector B = Ride.Bottom - Ride.D * Radius;
    const float Span = FlatDistance(A, B);
    if (Span <= 0.0f)
        return A;
    const float T = ((L - A) | Ride.Flat) / Span;
    if (T <= 0.0f)
        return A;
    if (T >= 1.0f)
        return B;
    return A + (B - A) * T;
}

float HangDrop(const APawn* Pawn)
{
    const float Drop = Pawn->Level ? Pawn->Level->ZipLineHangDrop : 0.0f;
    // The fast posture hangs 30 units higher, matching the lift in EnterPosture9, so the next pull
    // does not drag the pawn back down.
    return (Pawn->bZipLineSlow & ZipLineFlag_Speed) ? Drop - FastLift : Drop;
}

void DropOff(APawn* Pawn)
{
    if (Pawn->Health > 0)
        StartTransfer(Pawn, ActionDrop, u"SpyInTheAir");
}

// Keeps the pawn at its hang point below the cable; false when the step
// is over (a blocked pull, or one that dropped the pawn).
bool HoldHang(APawn* Pawn, const FRide& Ride, float DeltaTime, bool bLocal)
{
    const FVector Hang = CablePoint(Ride, Pawn->msPosition.Location, Pawn->CollisionCylinder.CollisionRadius) -
                         Up * HangDrop(Pawn);
    const int32_t Yaw = Ride.Flat.ToYaw() & ~3;
    bool bArrived = false;
    if (!MoveTowardPoint(Pawn, Hang, Ride.D, DeltaTime, Yaw, PullSpeed, PullSpeed, PullTurnRate, bArrived))
    {
        if (bLocal)
        {
            DropOff(Pawn);
            return false;
        }
        return false;
    }
    Pawn->bAdjustingHang = bArrived ? 0 : 1;
    return true;
}

bool IsMounting(APawn* Pawn)
{
    if (Pawn->ZipLineMountAnim == FName())
        return false;
    FAnimChannels* Channels = PawnChannels(Pawn);
    const FAnimChannel* First = Channels ? Channels->GetChannel(0) : nullptr;
    return First && First->GetSequenceName() == Pawn->ZipLineMountAnim;
}

// Where the ridden line passes the vertical plane through Point with normal N.
FVector RideMeetsPlane(const FRide& Ride, const FVector& Point, const FVector& N)
{
    const FVector Span = Ride.Bottom - Ride.Top;
    // From a top at x = 0, z = 100 to a bottom at x = 1000, z = 0, a plane at x = 250 gives the
    // fraction 0.25 and the height 75. The point is not limited to the ride's ends; callers use
    // Passed for that.
    const float Den = Span | N;
    if (std::fabs(Den) < 1e-6f)
        return Ride.Top;
    return Ride.Top + Span * (((Point - Ride.Top) | N) / Den);
}

struct FExitContext
{
    APawn* Pawn;
    const FRide& Ride;
    float Before, After; // the pawn's place along the ride before and after the move
    // Set when the ride has run out. TryBar and TryLine clear it for an element whose crossing was
    // not passed in this step, and PhysOnZipLine reads it again afterwards to decide on the drop.
    bool bEnd;
};

bool Passed(const FExitContext& C, const FVector& X)
{
    const float At = C.Ride.Along(X);
    return At >= C.Before && At <= C.After;
}

// The hand a bar is caught with: the side both of its ends lie on.
uint8_t CatchHand(const APawn* Pawn, const FVector& P, const FVector& Q, uint8_t Start)
{
    const FVector N = (RotatorToDirection(Pawn->msPosition.Rotation) ^ Up).NormalOrZero();
    const FVector& L = Pawn->msPosition.Location;
    const float R = Pawn->CollisionCylinder.CollisionRadius;
    float A1 = N | (P - L), A2 = N | (Q - L);
    // An end closer than the radius to the pawn's centre plane has no clear side and takes the
    // other end's. With radius 40, offsets 10 and -200 become -200 twice, giving hand 0; ends on
    // opposite sides give Start.
    if (std::fabs(A1) < R)
        A1 = A2;
    if (std::fabs(A2) < R)
        A2 = A1;
    const auto Sign = [](float V) { return V > 0.0f ? 1 : (V < 0.0f ? -1 : 0); };
    if (Sign(A1) != Sign(A2))
        return Start;
    return Sign(A1) > 0 ? 1 : 0;
}

bool TryBar(FExitContext& C, int32_t Element, const FVector& P, const FVector& Q)
{
    APawn* Pawn = C.Pawn;
    // Reach is tested from the pawn's location, which is not settled while the pawn is still being
    // pulled in.
    if (Pawn->bAdjustingHang)
        return false;
    const FVector X = RideMeetsPlane(C.Ride, P, ((Q - P) ^ Up).NormalOrZero());
    if (!Passed(C, X))
    {
        C.bEnd = false;
        return false;
    }
    FVector Y;
    DistanceToLine(P, Q, X, Y);
    if (Y.Z - X.Z < 16.0f || Y.Z - X.Z > 32.0f)
        return false;
    AController& Ctrl = *Pawn->Controller;
    const uint8_t Hand = CatchHand(Pawn, P, Q, Ctrl.ZipLineExitCode == 1 ? 1 : 0);
    Ctrl.ZipLineBarCode = CanZipLineReachBar(Element, Pawn, C.Ride.Flat, Hand);
    if (Ctrl.ZipLineBarCode != ZipLineBarReachable)
        return false;
    SetCurrentElement(Pawn, Element);
    StartTransfer(Pawn, ActionToBar[Hand], u"OnZipLine_To_PipeH");
    return true;
}

bool TryPipe(FExitContext& C, int32_t Element, const FVector& P, const FVector& Q)
{
    APawn* Pawn = C.Pawn;
    const FVector& L = Pawn->msPosition.Location;
    const float Reach = Pawn->Level ? std::fabs(Pawn->Level->ZipLinePipeReach) : 0.0f;
    // Pipes skip Passed: nearness to the pawn in plan is enough, so one can be taken before the
    // ride reaches it, provided its P end lies in front.
    if (((P - L) | RotatorToDirection(Pawn->msPosition.Rotation)) <= 0.0f)
        return false;
    if (SegmentSegmentDistance(P, C.Ride.Top, Q, C.Ride.Bottom) > CrossingSlack || FlatDistance(P, L) > Reach)
        return false;
    SetCurrentElement(Pawn, Element);
    StartTransfer(Pawn, ActionToPipe, u"OnZipLine_To_PipeV");
    return true;
}

bool TryLine(FExitContext& C, int32_t Element, const FVector& P, const FVector& Q)
{
    APawn* Pawn = C.Pawn;
    if (SegmentSegmentDistance(P, C.Ride.Top, Q, C.Ride.Bottom) > CrossingSlack)
        return false;
    // Where the other line crosses the ride, and which way it leads on.
    const FVector X = RideMeetsPlane(C.Ride, P, ((Q - P) ^ Up).NormalOrZero());
    if (!Passed(C, X))
    {
        C.bEnd = false;
        return false;
    }
    // The end farther from the crossing is where the pawn would ride to, and it must lead on
    // within about 45 degrees of the present direction in plan. A line branching at 30 degrees
    // gives 0.87 and passes, one at 60 gives 0.5 and does not.
    const FVector& Far = FlatDistance(P, X) >= FlatDistance(Q, X) ? P : Q;
    const FVector Away = HorizontalUnit(Far - X);
    if ((Away | C.Ride.Flat) < 0.7f)
        return false;
    const int32_t Exit = Pawn->Controller->ZipLineExitCode;
    // Before the end, a change of line needs exit code 1 or 2 and a pawn facing that way; at the
    // end, a line that leads on is enough.
    if (!C.bEnd && !((Exit == 1 || Exit == 2) && (Away | RotatorToDirection(Pawn->msPosition.Rotation)) > 0.0f))
        return false;
    SetCurrentElement(Pawn, Element);
    PawnEvents::ChangeAction(Pawn, ActionToLine, true);
    return true;
}

bool TryExits(FExitContext& C)
{
    APawn* Pawn = C.Pawn;
    ULevel& Level = *Pawn->OwningLevel;
    // A sagging line offers pipes only, even at its end; other lines add bars and lines once an
    // exit code is set or the end is reached. This is fixed before the loop, so a later change of
    // bEnd does not alter the search.
    const bool bPipesOnly = C.Ride.bSags || (Pawn->Controller->ZipLineExitCode == 0 && !C.bEnd);
    const int32_t Kinds = bPipesOnly ? GEK_Pipe : (GEK_HandOverHand | GEK_Pipe | GEK_ZipLine);
    FGeometryElement* Found[ExitCapacity] = {};
    const int32_t Count =
        FindGeometryElementsNear(Level, Pawn->msPosition.Location, ExitSearch, Kinds, Found, ExitCapacity, 0, 0, 0);
    for (int32_t I = 0; I < Count; ++I)
    {
        const int32_t Element = Found[I]->GlobalIndex;
        FVector P, Q, Unused;
        if (Element == Pawn->iCurrentGE || !GetGeometryElementSegment(Level, Element, P, Q, Unused))
            continue;
        switch (Found[I]->GetKind())
        {
        case GEK_HandOverHand:
            if (TryBar(C, Element, P, Q))
                return true;
            break;
        case GEK_Pipe:
            if (TryPipe(C, Element, P, Q))
                return true;
            break;
        case GEK_ZipLine:
            if (TryLine(C, Element, P, Q))
                return true;
            break;
        default: break;
        }
    }
    return false;
}
} // namespace

float ZipLineSpeedCap(const APawn* Pawn)
{
    if (Pawn->bZipLineSlow & ZipLineFlag_Slow)
        return 300.0f;
    if (Pawn->bZipLineSlow & ZipLineFlag_Speed)
        return 700.0f;
    return 500.0f;
}

void ZipLineSlide(float S, float A, float Cap, float DeltaTime, float& OutDistance, float& OutSpeed)
{
    OutSpeed = S + A * DeltaTime;
    OutDistance = DeltaTime * (S + A * DeltaTime * 0.5f);
    if (OutSpeed <= Cap)
        return;
    // From 450 with an acceleration of 500 and a cap of 500, a step of 0.2 reaches the cap after
    // 0.1: 47.5 units while rising and 50 at the cap, 97.5 in all. A speed already above the cap
    // is cut to it at once.
    if (S < Cap && A > 0.0f)
    {
        // Accelerate until the cap, then ride the rest of the step at it.
        const float Rise = (Cap - S) / A;
        OutDistance = Rise * (S + Cap) * 0.5f + (DeltaTime - Rise) * Cap;
    }
    else
        OutDistance = DeltaTime * Cap;
    OutSpeed = Cap;
}

float ZipLineSagFactor(float Length)
{
    if (Length >= 2000.0f)
        return 1.0f;
    if (Length <= 500.0f)
        return 0.4f;
    // Joins both limits without a jump: 500 gives 0.4, 1000 gives 0.6 and 2000 gives 1.
    return Length * 0.0004f + 0.2f;
}

// Follows the transfer animation's total motion as three straight legs, along the ride, sideways
// and up, each starting where the last ended; a hit on any leg refuses the bar.
uint8_t CanZipLineReachBar(int32_t Element, APawn* Pawn, const FVector& Ride, uint8_t Hand)
{
    if (!Pawn->OwningLevel || GetGeometryElementAt(*Pawn->OwningLevel, Element) != GEK_HandOverHand)
        return 0;
    FVector M;
    SequenceTotalMotion(Pawn, Pawn->ZipLineToBarAnims[Hand ? 1 : 0], M);
    FPostureCylinder Body = Pawn->CollisionCylinder;
    Body.Axis = Up;
    const FVector Legs[3] = {Ride * M.Y, (Ride ^ Up) * M.X, Up * M.Z};
    FVector From = Pawn->msPosition.Location;
    FMoveHit Hit;
    for (const FVector& Leg : Legs)
    {
        if (LineCheckForMove(Pawn, Body, Hit, From + Leg, From, 1, 0, 0.0001f))
            return 0;
        From = From + Leg;
    }
    return ZipLineBarReachable;
}

namespace
{
void LiftRider(APawn* Pawn, float Z)
{
    if (Pawn->msNetwork.Role == ROLE_SimulatedProxy)
        return;
    FMoveHit Hit;
    MovePawn(Pawn, FVector(0.0f, 0.0f, Z), Hit);
}
} // namespace

// The flag guards against a second lift, so entering and leaving shift the pawn by the same 30
// units that HangDrop takes off. Returns false when the pawn is already in the fast posture.
bool EnterPosture9(APawn* Pawn)
{
    if (Pawn->bZipLineSlow & ZipLineFlag_Speed)
        return false;
    Pawn->bZipLineSlow |= ZipLineFlag_Speed;
    SetPosture(Pawn, Postures::ZipFast);
    LiftRider(Pawn, FastLift);
    return true;
}

bool LeavePosture9(APawn* Pawn)
{
    if (!(Pawn->bZipLineSlow & ZipLineFlag_Speed))
        return false;
    Pawn->bZipLineSlow &= ~ZipLineFlag_Speed;
    LiftRider(Pawn, -FastLift);
    SetPosture(Pawn, Postures::Standing);
    return true;
}

void ClearFlagAndLeavePosture9(APawn* Pawn)
{
    Pawn->TraversalFlags &= ~1u;
    // Marks the hang as unsettled, so TryBar refuses bars until a pull arrives again.
    Pawn->bAdjustingHang = 1;
    LeavePosture9(Pawn);
}

// Only pulls the pawn to the line, without sliding; passing false for bLocal means a blocked pull
// does not drop it.
void PlaceOnZipLine(APawn* Pawn, float DeltaTime)
{
    FRide Ride;
    if (DeltaTime <= 0.0f || !ReadRide(Pawn, Ride))
        return;
    if (Pawn->msPhysics.Base)
        Pawn->SetBase(nullptr, Up, 1);
    HoldHang(Pawn, Ride, DeltaTime, false);
}

void PhysOnZipLine(APawn* Pawn, float DeltaTime)
{
    FRide Ride;
    if (DeltaTime <= 0.0f || !Pawn->Level || !ReadRide(Pawn, Ride))
        return;
    const bool bLocal = IsPipeLocal(Pawn);
    NoteHeldElement(Pawn);
    if (Pawn->msPhysics.Base)
        Pawn->SetBase(nullptr, Up, 1);
    if (!HoldHang(Pawn, Ride, DeltaTime, bLocal))
        return;
    if (IsMounting(Pawn))
    {
        Pawn->SetVelocity(FVector());
        return;
    }

    // The slide down the line.
    float S = Pawn->msPhysics.Velocity | Ride.D;
    if (S < 0.0f)
    {
        Pawn->SetVelocity(FVector());
        S = 0.0f;
    }
    FVector Move, NewVelocity;
    if (bLocal)
    {
        float Distance = 0.0f, Speed = 0.0f;
        // The steeper the line, the harder the pull: a D.Z of -0.2 gives 300 units per second
        // squared.
        ZipLineSlide(S, -Ride.D.Z * SlopeAcceleration, ZipLineSpeedCap(Pawn), DeltaTime, Distance, Speed);
        Move = Ride.D * Distance;
        NewVelocity = Ride.D * Speed;
    }
    else
    {
        Move = Pawn->DesiredVelocity * DeltaTime;
        NewVelocity = Pawn->DesiredVelocity;
    }
    if (Move.IsNullVector())
    {
        Pawn->SetVelocity(FVector());
        return;
    }
    // Read after the pull and before the slide, so Passed covers just the stretch slid in this
    // step.
    const float Before = Ride.Along(Pawn->msPosition.Location);
    FMoveHit Hit;
    MovePawn(Pawn, Move, Hit);
    const bool bBlocked = Hit.Time < 1.0f;
    Pawn->SetVelocity(NewVelocity);
    const bool bObstacle = ZipLineBlockedAhead(Pawn->msPosition.Location, Ride.Top, Pawn, Ride.Bottom);
    if (!bLocal || Pawn->Health <= 0)
        return;

    const float After = Ride.Along(Pawn->msPosition.Location);
    const float R = Pawn->CollisionCylinder.CollisionRadius;
    // With radius 40 and a flat length of 1000, the end counts from beyond 960, or from more than
    // 100 units behind the top.
    FExitContext C{Pawn, Ride, Before, After, After < -(2.0f * R + 20.0f) || After > Ride.FlatLength - R};
    // Exits come before the drop, so a pawn that is blocked or at the end of the line can still
    // transfer.
    if (TryExits(C))
        return;
    if (!C.bEnd && !bBlocked)
    {
        if (bObstacle)
            PawnEvents::ChangeAction(Pawn, ActionBlocked, false);
        return;
    }
    DropOff(Pawn);
}
