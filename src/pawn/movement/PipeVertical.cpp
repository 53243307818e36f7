/*
 * Carries a pawn through one tick on a vertical pipe and works out where it may change to another
 * element. PhysOnPipeV makes one choice per tick: it walks to a chosen transfer, steps to a fixed
 * side, or pulls the pawn onto the hang circle and then climbs. The wish is gathered in an
 * FPipeVLook, MovePipeV carries it out against the level, and AfterMove judges the hits. A target
 * found by LookAhead stays in the pawn's TargetElementId and the controller's TransferKind, and
 * WalkToTransfer takes it up from the next tick on. ReplayPipeV uses MovePipeV alone, without
 * searching or letting go.
 */
#include "pawn/movement/PipeVertical.h"

#include "core/math/Geometry.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/geometry/GeometryElement.h"
#include "engine/geometry/GeometryQueries.h"
#include "engine/level/Level.h"
#include "engine/level/LevelHits.h"
#include "pawn/core/PawnEffects.h"
#include "pawn/movement/PawnSweeps.h"
#include "pawn/movement/PipeMoves.h"
#include "pawn/movement/PipeTypes.h"
#include "pawn/movement/PipeVTransfers.h"
#include "pawn/movement/SharedMoves.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float SpeedLimit = 1176.0f; // 980 x 1.2
constexpr float PullSpeed = 200.0f;
constexpr float PullTurnRate = 60000.0f;
constexpr float WalkSpeed = 140.0f;
constexpr float TurnSpeed = 30000.0f;
constexpr float SearchRadius = 150.0f;
constexpr int32_t SearchCapacity = 4;
constexpr float SlideFastest = -980.0f;
constexpr float SlideSlowest = -150.0f;
constexpr float BrakeRate = 1200.0f;
constexpr float TopWindow = 262.5f;

constexpr int32_t ActionLetGo = 54;
constexpr int32_t ActionSlideLanded = 69;
constexpr int32_t ActionStepOff = 297;
constexpr int32_t ActionToZipLine = 65;

const FVector Up(0.0f, 0.0f, 1.0f);

float FlatLength(const FVector& V)
{
    return std::sqrt(V.X * V.X + V.Y * V.Y);
}

// A full turn is 65536 units, so the mask folds negative and overlong yaws into one turn. A yaw of
// 16384 becomes a quarter turn and gives (0, 1, 0).
FVector YawDirection(int32_t Yaw)
{
    const float Angle = float(Yaw & 0xFFFF) * (6.2831853f / 65536.0f);
    return FVector(std::cos(Angle), std::sin(Angle), 0.0f);
}

int32_t YawOf(const FVector& V)
{
    // The factor is close to 65536 / 2 pi. The result is signed and truncated toward zero, so it
    // has to be masked, or compared through SameYaw, before it meets a yaw in 0..65535.
    return int32_t(std::atan2(V.Y, V.X) * 10430.06f);
}

// The yaw that faces along V, its two low bits cleared like every yaw the
// climb holds (so a held yaw and a target compare equal).
int32_t HeldYaw(const FVector& V)
{
    // A V along +Y gives 16383, which is held as 16380.
    return YawOf(V) & ~3;
}

bool IsFiniteVector(const FVector& V)
{
    return std::isfinite(V.X) && std::isfinite(V.Y) && std::isfinite(V.Z);
}

bool SameYaw(int32_t A, int32_t B)
{
    // The mask makes equal headings match across whole turns: -4 and 65532 differ by 65536, which
    // masks to 0.
    return ((A - B) & 0xFFFF) == 0;
}

// Turns From toward To by at most Step angle units, the short way round.
int32_t TurnToward(int32_t From, int32_t To, float Step)
{
    // The masked difference is 0..65535, and more than half a turn becomes a negative turn. From
    // 65000 to 500 the difference is 1036, so with a Step of 400 the result is 65400; the other
    // way round it is -1036.
    int32_t Delta = (To - From) & 0xFFFF;
    if (Delta > 32768)
        Delta -= 65536;
    const int32_t Limit = int32_t(Step);
    return (From + std::clamp(Delta, -Limit, Limit)) & 0xFFFF;
}

void LetGo(APawn* Pawn)
{
    // A pawn without health starts no transfer here, so it stays in its present state.
    if (Pawn->Health > 0)
        StartTransfer(Pawn, ActionLetGo, u"SpyInTheAir");
}

// The axis point of the pipe at height Z.
FVector AxisAt(const FVector& A, float Z)
{
    return FVector(A.X, A.Y, Z);
}

// Where and how turned the pawn goes to take the target element.
struct FTransferPlace
{
    FVector Place;
    int32_t Yaw = 0;
    bool bValid = false;
};

// Each result depends on the kind: a horizontal pipe sets its own height from the TransferKind
// chosen earlier, a ledge keeps the pawn's height, and a zip line is taken from where the pawn
// already is. bValid stays false for a combination that has no place, and WalkToTransfer then goes
// no further.
FTransferPlace PlaceFor(APawn* Pawn, const FVector& A, int32_t Kind, const FVector& P, const FVector& Q,
                        const FVector& G)
{
    const ALevelInfo& Info = *Pawn->Level;
    const AController& C = *Pawn->Controller;
    const FVector& L = Pawn->msPosition.Location;
    FTransferPlace T;
    switch (Kind)
    {
    case GEK_HandOverHand:
    {
        float Z;
        if (C.TransferKind == PipeVTransfer_PipeHBelow)
            Z = P.Z - Info.PipeVToPipeHBelow;
        else if (C.TransferKind >= PipeVTransfer_PipeHAboveLeft && C.TransferKind <= PipeVTransfer_PipeHDown)
            Z = P.Z + Info.PipeVToPipeHAbove;
        else
            return T;
        // Side 1 aims at the second end: the pawn hangs on the first end's side.
        const FVector N = HorizontalUnit(C.PipeVTransferSide == 1 ? P - Q : Q - P);
        // N points from the axis to the pawn's place on the hang circle, so the yaw along -N makes
        // the pawn face the pipe.
        T.Place = AxisAt(A, Z) + N * Info.PipeVHangDistance;
        T.Yaw = HeldYaw(N * -1.0f);
        T.bValid = true;
        return T;
    }
    case GEK_Ledge:
    {
        // The pawn faces the ledge from its open side, at its present height.
        const FVector N = HorizontalUnit(G);
        T.Place = AxisAt(A, L.Z) + N * Info.PipeVHangDistance;
        T.Yaw = HeldYaw(N * -1.0f);
        T.bValid = true;
        return T;
    }
    case GEK_ZipLine:
        T.Place = L;
        T.Yaw = Pawn->msPosition.Rotation.Yaw;
        T.bValid = true;
        return T;
    default: return T;
    }
}

// The action of a transfer by its kind; 0 for a kind that has none.
int32_t TransferAction(const APawn* Pawn, int32_t Kind)
{
    const AController& C = *Pawn->Controller;
    const bool bLeft = (C.TransferFlags & TransferFlag_Left) != 0;
    if (Kind == GEK_ZipLine)
        return ActionToZipLine;
    if (Kind == GEK_HandOverHand)
        switch (C.TransferKind)
        {
        case PipeVTransfer_PipeHBelow: return 55;
        case PipeVTransfer_PipeHAboveLeft: return 57;
        case PipeVTransfer_PipeHAboveRight: return 58;
        case PipeVTransfer_PipeHDown: return 56;
        default: return 0;
        }
    if (Kind == GEK_Ledge)
        switch (C.TransferKind)
        {
        case PipeVTransfer_LedgeTop: return 51;
        case PipeVTransfer_LedgeSideHigh: return bLeft ? 66 : 67;
        case PipeVTransfer_LedgeSide: return bLeft ? 59 : 60;
        case PipeVTransfer_LedgeRouteB: return bLeft ? 64 : 63;
        case PipeVTransfer_LedgeRouteA: return bLeft ? 62 : 61;
        default: return 0;
        }
    return 0;
}

const char16_t* TransferState(const APawn* Pawn, int32_t Kind)
{
    if (Kind == GEK_ZipLine)
        return u"SpyOutFromPipeVToZipLine";
    if (Kind == GEK_HandOverHand)
        return u"SpyOutFromPipeVToPipeH";
    // WalkToTransfer has turned away kinds whose action is 0 before it asks for the state, so here
    // K is one of the five ledge transfers. The two side transfers share one state, and the top
    // and both routes share the other.
    const uint8_t K = Pawn->Controller->TransferKind;
    return (K == PipeVTransfer_LedgeSideHigh || K == PipeVTransfer_LedgeSide) ? u"SpyOutTopPipeV" : u"SpyOutLedgePipeV";
}

// The walk to a chosen transfer. True when the tick is over (the transfer
// began, or the target could not be walked to); otherwise Step is the move.
bool WalkToTransfer(APawn* Pawn, const FVector& A, float DeltaTime, FVector& Step)
{
    ULevel& Level = *Pawn->OwningLevel;
    FVector P, Q, G;
    const int32_t Kind = GetGeometryElementAt(Level, Pawn->TargetElementId);
    // An element whose segment can't be read drops the target and returns false with Step unset.
    // The caller therefore has to look at TargetElementId again before it uses Step.
    if (!GetGeometryElementSegment(Level, Pawn->TargetElementId, P, Q, G))
    {
        Pawn->TargetElementId = -1;
        return false;
    }
    const FTransferPlace T = PlaceFor(Pawn, A, Kind, P, Q, G);
    if (!T.bValid || TransferAction(Pawn, Kind) == 0)
        return true; // a kind with no transfer ends the tick at once
    // StepAroundPipeV turns the pawn itself but hands the translation back in Step, which the
    // caller passes on to MovePipeV. The transfer starts once both place and yaw are reached.
    if (!StepAroundPipeV(Pawn, AxisAt(A, T.Place.Z), Step, T.Yaw, DeltaTime, T.Place))
        return false;
    SetCurrentElement(Pawn, Pawn->TargetElementId);
    StartTransfer(Pawn, TransferAction(Pawn, Kind), TransferState(Pawn, Kind));
    return true;
}

// A zip line passing the pipe close by, heading away from the pawn's facing.
bool TryZipLine(APawn* Pawn, FPipeVLook& Look, int32_t Element, const FVector& P, const FVector& Q)
{
    const FVector& L = Pawn->msPosition.Location;
    if (SegmentSegmentDistance(P, Look.A, Q, Look.B) > 8.0f)
        return false;
    const FVector& High = P.Z >= Q.Z ? P : Q;
    const FVector& Low = P.Z >= Q.Z ? Q : P;
    const FVector Facing = RotatorToDirection(Pawn->msPosition.Rotation);
    // Downhill along the line has to point more than about 107 degrees away from the facing, so
    // the ride leads off behind the pawn's back. A vertical line has no horizontal direction,
    // gives 0 and is refused.
    if ((HorizontalUnit(Low - High) | Facing) >= -0.3f)
        return false;
    // The end farther from the pipe has to be more than 70 units away horizontally, or the line is
    // too short to leave along.
    const FVector& Far = FlatDistance(P, Look.A) >= FlatDistance(Q, Look.A) ? P : Q;
    if (FlatDistance(Far, Look.A) <= 70.0f)
        return false;
    // The line's height where it passes the pipe.
    const float Run = FlatDistance(High, Low);
    // The height is interpolated by horizontal distance from the higher end. With ends at 300 and
    // 100, a run of 400 and the pipe 100 from the high end, At is 0.25 and PassZ is 250. The test
    // on Run keeps a vertical line from dividing by zero.
    const float At = Run > 0.0f ? FlatDistance(High, Look.A) / Run : 0.0f;
    const float PassZ = High.Z + (Low.Z - High.Z) * At;
    // The pawn has to be within 60 units of the passing height and has to be giving some input, so
    // a pawn at rest doesn't change to a line by itself.
    if (std::fabs(PassZ - L.Z) > 60.0f || (Look.Input.X == 0.0f && Look.Input.Z == 0.0f))
        return false;
    Pawn->TargetElementId = Element;
    Pawn->Controller->TransferKind = PipeVTransfer_ZipLine;
    Look.LimitTo(PassZ - Pawn->Level->ZipLineHangDrop, L.Z);
    return true;
}

void LookAhead(APawn* Pawn, FPipeVLook& Look, float TopZ)
{
    const FVector& L = Pawn->msPosition.Location;
    const float VZ = Pawn->msPhysics.Velocity.Z;
    // Heading for the top means rising faster than 5 with less than 262.5 left, or standing still
    // with upward input. With the top at 500, a rising pawn at 250 counts and one at 230 does not.
    Look.bTowardTop = (VZ > 5.0f && TopZ - L.Z < TopWindow) || (VZ == 0.0f && Look.Input.Z > 0.0f);
    // Ledges join the search when the controller has a transfer intent or the pawn is heading for
    // the top. Otherwise horizontal pipes and zip lines are looked for.
    const bool bLedges = Pawn->Controller->TransferIntent != 0 || Look.bTowardTop;
    const int32_t Kinds = bLedges ? (GEK_HandOverHand | GEK_Ledge | GEK_ZipLine) : (GEK_HandOverHand | GEK_ZipLine);
    FGeometryElement* Found[SearchCapacity] = {};
    ULevel& Level = *Pawn->OwningLevel;
    const int32_t Count = FindGeometryElementsNear(Level, L, SearchRadius, Kinds, Found, SearchCapacity, 0,
                                                   bLedges ? GEF_Excluded : 0, 0);
    // The first candidate that sets TargetElementId ends the loop, so the order of Found decides
    // between several that would do.
    for (int32_t I = 0; I < Count && Pawn->TargetElementId == -1; ++I)
    {
        const int32_t Element = Found[I]->GlobalIndex;
        FVector P, Q, G;
        // The pipe being climbed can turn up in its own search and must not become its own target.
        if (Element == Pawn->iCurrentGE || !GetGeometryElementSegment(Level, Element, P, Q, G))
            continue;
        switch (Found[I]->GetKind())
        {
        case GEK_HandOverHand: TryPipeVToPipeH(Pawn, Look, Element, P, Q); break;
        case GEK_Ledge: TryPipeVToLedge(Pawn, Look, Element, P, Q, G); break;
        case GEK_ZipLine: TryZipLine(Pawn, Look, Element, P, Q); break;
        default: break;
        }
    }
}

// The vertical move of the tick from the climb input, the slide and the brake.
float VerticalMove(const APawn* Pawn, const FVector& Input, float DeltaTime)
{
    // Without a slide or a brake the input is itself the speed. With either flag the move starts
    // from the velocity that the last tick left behind.
    const uint32_t Flags = Pawn->TraversalFlags;
    const bool bSliding = (Flags & TraversalFlag_SlidingPipe) != 0;
    const bool bBraking = (Flags & TraversalFlag_BrakingPipe) != 0;
    if (!bSliding && !bBraking)
        return Input.Z * DeltaTime;
    float V = Pawn->msPhysics.Velocity.Z;
    // In a slide the input acts as an acceleration, bounded to -980..200, and the speed is held
    // between -980 and -150. From -150 with an input of -600 over 0.1 s the speed becomes -210 and
    // the move -21. A slide from rest starts at -150 at once.
    if (bSliding)
        V = std::clamp(V + std::clamp(Input.Z, -980.0f, 200.0f) * DeltaTime, SlideFastest, SlideSlowest);
    if (bBraking)
    {
        // The brake works upward on the speed after any slide clamp. At -300 over 0.1 s it leaves
        // -180, a move of -18; at -100 it would turn into a climb, so the move is cut to 0
        // instead.
        V += BrakeRate * DeltaTime;
        if (V > 0.0f)
            return 0.0f;
    }
    return V * DeltaTime;
}

// What the pawn met after the move: a lost grip, a landing from a slide, a
// floor to step onto.
void AfterMove(APawn* Pawn, const FVector& A, const FMoveHit* Hits, int32_t SurfaceKind, bool bBlocked,
               bool bFixedSide, const FVector& Start, float DeltaTime)
{
    // Bit 0 of HangFlags says that the pawn has not yet reached its hang place this tick. If a
    // pipe with a fixed side is blocked before that place is reached, the grip is lost.
    if (bBlocked && bFixedSide && (Pawn->HangFlags & 1u))
    {
        LetGo(Pawn);
        return;
    }
    // The vertical part meets floors; the horizontal part walls.
    const FMoveHit& Floor = Hits[0];
    if (Floor.Time >= 1.0f || Floor.Normal.Z <= 0.0f)
        return;
    // A slide counts as landed when the whole tick moved the pawn at less than 15 units a second,
    // which over 0.05 s is less than 0.75 units.
    if ((Pawn->TraversalFlags & TraversalFlag_SlidingPipe) &&
        (Pawn->msPosition.Location - Start).Length() / DeltaTime < 15.0f)
        StartTransfer(Pawn, ActionSlideLanded, nullptr);
    // Another pawn underfoot is no floor to step onto and doesn't break the grip.
    if (Cast<APawn>(Floor.Actor))
        return;
    if (SurfaceKind == 1 || SurfaceKind == 2)
    {
        const FMoveHit& Further = Hits[1].Time < 1.0f ? Hits[1] : Hits[2];
        // The dot product is negative when the surface slopes away from the pipe. A level floor
        // has no horizontal normal, gives 0 and leaves the pawn holding on.
        if (Further.Time < 1.0f && (HorizontalUnit(A - Floor.Location) | HorizontalUnit(Floor.Normal)) < 0.0f)
            LetGo(Pawn);
    }
    else if (SurfaceKind == 3 && Floor.Normal.Z > Pawn->WalkableFloorZ && Pawn->Health > 0)
        StartTransfer(Pawn, ActionStepOff, u"SpyWalking");
}
} // namespace

// The pawn is turned here, while the translation is only returned in OutStep and has to be carried
// out by the caller. The hang distance comes from the level info, not from Place, whose radius
// decides which of the two phases applies.
bool StepAroundPipeV(APawn* Pawn, const FVector& PipePoint, FVector& OutStep, int32_t TargetYaw, float DeltaTime,
                     const FVector& Place)
{
    const float Hang = Pawn->Level ? Pawn->Level->PipeVHangDistance : 0.0f;
    const FVector& L = Pawn->msPosition.Location;
    const FVector Offset = L - PipePoint;
    const float Now = FlatLength(Offset);
    const float Wanted = FlatLength(Place - PipePoint);
    const float Scale = DeltaTime * Pawn->SlowMotion;
    FVector Goal;
    int32_t Yaw = Pawn->msPosition.Rotation.Yaw;
    // More than 0.1 farther out than Place, the pawn comes straight in on its own bearing and
    // keeps its yaw. Turning waits until it is at that radius, so that it doesn't cut across at a
    // distance.
    if (Now - Wanted > 0.1f)
        Goal = PipePoint + HorizontalUnit(Offset) * Hang;
    else
    {
        // Round the pipe: the pawn faces the pipe, so its place lies opposite its yaw.
        Yaw = TurnToward(Yaw, TargetYaw, Scale * TurnSpeed);
        Goal = PipePoint - YawDirection(Yaw) * Hang;
    }
    Goal.Z = Place.Z;
    OutStep = Goal - L;
    // The limit covers height as well as horizontal distance. At 0.05 s and a SlowMotion of 1 the
    // step is at most 7 units, and the turn above at most 1500 units, about 8 degrees.
    const float Limit = Scale * WalkSpeed;
    if (OutStep.Length() > Limit)
        OutStep = OutStep.NormalOrZero() * Limit;
    if (Yaw != Pawn->msPosition.Rotation.Yaw)
    {
        FMoveHit Hit;
        Pawn->OwningLevel->MoveActorAndAttached(Pawn, FVector(), FRotator(0, Yaw, 0), Hit);
    }
    return OutStep.Length() <= 0.1f && SameYaw(Yaw, TargetYaw);
}

void MovePipeV(APawn* Pawn, const FVector& Target, const FVector& PipePoint, FMoveHit* Hits, int32_t& SurfaceKind,
               bool bKeepTarget)
{
    // All three are reset because callers read them even when the horizontal move or its retry was
    // not made.
    for (int32_t I = 0; I < 3; ++I)
        ResetPawnHit(Hits[I]);
    SurfaceKind = 0;
    const FVector Start = Pawn->msPosition.Location;
    const FVector Delta = Target - Start;
    // The surface kind comes from the vertical part, so it belongs with Hits[0] when AfterMove
    // reads the two together.
    MovePawn(Pawn, FVector(0.0f, 0.0f, Delta.Z), Hits[0], &SurfaceKind);
    const FVector Flat(Delta.X, Delta.Y, 0.0f);
    if (!Flat.IsNullVector())
    {
        MovePawn(Pawn, Flat, Hits[1]);
        if (Hits[1].Time < 1.0f)
        {
            // Back onto the hang circle and again.
            const float Hang = Pawn->Level ? Pawn->Level->PipeVHangDistance : 0.0f;
            const FVector& L = Pawn->msPosition.Location;
            const FVector Wanted = L + Flat * (1.0f - Hits[1].Time);
            FVector OnCircle = PipePoint + HorizontalUnit(Wanted - PipePoint) * Hang;
            OnCircle.Z = L.Z;
            // Never farther than the part of the move the block took away: a
            // pawn away from its pipe (a copy that took the grab elsewhere) is
            // not flung onto it, and the move never outgrows what was asked.
            const float Rest = 1.0f - Hits[1].Time;
            // Squares are compared to save a root. If a horizontal move of 10 is stopped at time
            // 0.4, the retry may be at most 6 long, so the bound is 100 x 0.36 = 36.
            if ((OnCircle - L).SizeSquared() <= Flat.SizeSquared() * Rest * Rest)
                MovePawn(Pawn, OnCircle - L, Hits[2]);
        }
    }
    const bool bBlocked = Hits[0].Time < 1.0f || Hits[1].Time < 1.0f;
    const FVector& L = Pawn->msPosition.Location;
    // Either part standing still is enough: a blocked move that kept exactly its height, or
    // exactly its X and Y, gives up the target. PhysOnPipeV allows this, while the replay keeps
    // its target.
    if (!bKeepTarget && bBlocked && (L.Z == Start.Z || (L.X == Start.X && L.Y == Start.Y)))
        Pawn->TargetElementId = -1;
    const FVector ToPipe = PipePoint - L;
    // On the axis itself there is no direction to the pipe, so the yaw is left as it is.
    if (FlatLength(ToPipe) > 0.0001f)
    {
        FMoveHit Turn;
        // The low bits are cleared as the pull clears them, so that the pull
        // does not see a turn left to do on every other tick.
        Pawn->OwningLevel->MoveActorAndAttached(Pawn, FVector(), FRotator(0, HeldYaw(ToPipe), 0), Turn);
    }
}

void ReplayPipeV(APawn* Pawn, float DeltaTime, const FVector& Velocity, bool bBoundVelocity)
{
    if (!Pawn->OwningLevel || DeltaTime <= 0.0f)
        return;
    // A velocity that is no number moves nothing (and leaves no NaN behind).
    FVector V = IsFiniteVector(Velocity) ? Velocity : FVector();
    if (bBoundVelocity && V.SizeSquared() > SpeedLimit * SpeedLimit)
        V = V.NormalOrZero() * SpeedLimit;
    FVector A, B, Unused;
    if (!GetGeometryElementSegment(*Pawn->OwningLevel, Pawn->iCurrentGE, A, B, Unused))
        return;
    float Remaining = DeltaTime;
    for (int32_t I = 0; I < 8 && Remaining > 0.0f; ++I)
    {
        // Longer times are cut into pieces of at most 0.05 s: 0.12 s runs as 0.05, 0.035 and
        // 0.035. Eight pieces cover at most 0.4 s, and time beyond that is not replayed.
        const float Tick = Remaining <= 0.05f ? Remaining : std::min(Remaining * 0.5f, 0.05f);
        Remaining -= Tick;
        const FVector Start = Pawn->msPosition.Location;
        FMoveHit Hits[3];
        int32_t Kind = 0;
        MovePipeV(Pawn, Start + V * Tick, AxisAt(A, Start.Z), Hits, Kind, true);
        const FVector Moved = (Pawn->msPosition.Location - Start) * (1.0f / Tick);
        // The velocity left behind comes from the distance really covered, so a blocked piece
        // slows it. It is bounded here even when the caller did not ask for the incoming velocity
        // to be.
        Pawn->SetVelocity(Moved.SizeSquared() > SpeedLimit * SpeedLimit ? Moved.NormalOrZero() * SpeedLimit : Moved);
    }
}

void PhysOnPipeV(APawn* Pawn, float DeltaTime, const FVector& Input)
{
    if (!Pawn->OwningLevel || !Pawn->Level || DeltaTime <= 0.0f)
        return;
    ULevel& Level = *Pawn->OwningLevel;
    const ALevelInfo& Info = *Pawn->Level;
    const bool bLocal = IsPipeLocal(Pawn);
    // The slide and the brake start from the velocity: one that is no number
    // would carry into every later step.
    if (!IsFiniteVector(Pawn->msPhysics.Velocity))
        Pawn->SetVelocity(FVector());
    if (Pawn->msPhysics.Velocity.SizeSquared() > SpeedLimit * SpeedLimit)
        Pawn->SetVelocity(Pawn->msPhysics.Velocity.NormalOrZero() * SpeedLimit);
    NoteHeldElement(Pawn);
    FVector A, B, SideDir;
    if (!GetGeometryElementSegment(Level, Pawn->iCurrentGE, A, B, SideDir))
        return;
    const FGeometryElement* Pipe = GetGeometryElementChecked(Level, Pawn->iCurrentGE);
    const bool bFixedSide = Pipe && (Pipe->Flags & GEF_PipeSideFixed) != 0;
    if (Pawn->msPhysics.Base)
        Pawn->SetBase(nullptr, Up, 1);
    const FVector Start = Pawn->msPosition.Location;
    const float Hang = Info.PipeVHangDistance;
    // The next tick's slide and brake start from this velocity, so it is taken from the real
    // displacement and not from the wish. Ten units down in 0.05 s leave -200, and a pawn stopped
    // by a floor is left with 0.
    const auto Finish = [&] { Pawn->SetVelocity((Pawn->msPosition.Location - Start) * (1.0f / DeltaTime)); };

    FPipeVLook Look;
    Look.A = A;
    Look.B = B;
    Look.Input = Input;
    Look.bFixedSide = bFixedSide;
    bool bTransferWalk = false;
    if (bLocal && Pawn->TargetElementId != -1 && Pawn->Health > 0)
    {
        FVector Step;
        if (WalkToTransfer(Pawn, A, DeltaTime, Step))
            return;
        // WalkToTransfer may have dropped an unreadable target; the tick then goes on as an
        // ordinary climb.
        if (Pawn->TargetElementId != -1)
        {
            bTransferWalk = true;
            Look.Move = FVector(Step.X, Step.Y, 0.0f);
            Look.Dz = Step.Z;
        }
    }
    if (!bTransferWalk)
    {
        bool bArrived = false;
        if (bFixedSide)
        {
            const FVector N = HorizontalUnit(SideDir);
            FVector Step;
            // On a fixed side the goal is one point of the hang circle, at the pawn's own height.
            // The step therefore has no vertical part, and it goes through MovePipeV below like
            // any other move.
            bArrived = StepAroundPipeV(Pawn, AxisAt(A, Start.Z), Step, HeldYaw(N * -1.0f), DeltaTime,
                                       AxisAt(A, Start.Z) + N * Hang);
            Look.Move = FVector(Step.X, Step.Y, 0.0f);
        }
        else
        {
            // H lies between the pipe's ends, so a pawn above or below them is pulled back to the
            // nearer end. A pawn exactly on the axis has no outward direction and takes the one
            // behind its back.
            const FVector H = NearestPointOnSegment(A, B, Start);
            FVector D = HorizontalUnit(Start - A);
            if (D.IsNullVector())
                D = HorizontalUnit(RotatorToDirection(Pawn->msPosition.Rotation)) * -1.0f;
            const bool bFree = MoveTowardPoint(Pawn, H + D * Hang, D, DeltaTime, HeldYaw(D * -1.0f), PullSpeed,
                                               PullSpeed, PullTurnRate, bArrived);
            if (!bFree && bLocal)
            {
                LetGo(Pawn);
                Finish();
                return;
            }
        }
        // AfterMove reads this bit later in the same tick, so it has to be settled before the
        // move.
        if (bArrived)
            Pawn->HangFlags &= ~1u;
        else
            Pawn->HangFlags |= 1u;
        // On a free pipe the pull has used up the tick, and climbing waits for arrival. On a fixed
        // side the step still has to be made below.
        if (!bArrived && !bFixedSide)
        {
            Finish();
            return;
        }
        if (bArrived)
        {
            const FVector& L = Pawn->msPosition.Location;
            if (!bFixedSide && Input.X != 0.0f)
            {
                // The angle is the pawn's bearing seen from the axis, moved on by whole units. An
                // Input.X of 8192 over 0.05 s adds 409, a little over 2 degrees. The new point is
                // measured from the axis at the full hang distance, so repeated turns don't drift
                // off the circle.
                const int32_t Angle = (YawOf(L - A) + int32_t(Input.X * DeltaTime)) & 0xFFFF;
                const FVector Round = AxisAt(A, L.Z) + YawDirection(Angle) * Hang - L;
                Look.Move = FVector(Round.X, Round.Y, 0.0f);
            }
            Look.Dz = VerticalMove(Pawn, Input, DeltaTime);
        }
    }

    bool bFound = false;
    if (bLocal && Pawn->TargetElementId == -1)
    {
        LookAhead(Pawn, Look, std::max(A.Z, B.Z));
        // Noted before the move because MovePipeV may drop the target again. A target found this
        // tick also skips AfterMove, so that letting go doesn't compete with the new transfer.
        bFound = Pawn->TargetElementId != -1;
    }
    const FVector& L = Pawn->msPosition.Location;
    // Without a target the climb ends at the pipe's ends: at 490 on a pipe up to 500, a wish of 20
    // becomes 10. With a target it is left alone, since a transfer place may lie beyond an end.
    if (Pawn->TargetElementId == -1)
        Look.Dz = std::clamp(L.Z + Look.Dz, std::min(A.Z, B.Z), std::max(A.Z, B.Z)) - L.Z;
    FMoveHit Hits[3];
    int32_t SurfaceKind = 0;
    MovePipeV(Pawn, L + Look.Move + FVector(0.0f, 0.0f, Look.Dz), AxisAt(A, L.Z), Hits, SurfaceKind, false);
    const bool bBlocked = Hits[0].Time < 1.0f || Hits[1].Time < 1.0f;
    if (bLocal && !bFound)
        AfterMove(Pawn, A, Hits, SurfaceKind, bBlocked, bFixedSide, Start, DeltaTime);
    Finish();
}
