#include "pawn/movement/WalkingGrabs.h"

#include "core/math/Geometry.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/collision/CheckHit.h"
#include "engine/collision/CollisionHash.h"
#include "engine/geometry/GeometryElement.h"
#include "engine/geometry/GeometryQueries.h"
#include "engine/level/Level.h"
#include "engine/level/LevelHits.h"
#include "object/script/ScriptVM.h"
#include "pawn/core/PawnEffects.h"
#include "pawn/core/PawnEvents.h"
#include "pawn/core/PawnPostures.h"
#include "pawn/geometry/TraversalOps.h"
#include "pawn/geometry/TraversalProbes.h"
#include "pawn/movement/LadderChecks.h"
#include "pawn/movement/PawnSweeps.h"
#include "pawn/movement/PipeMoves.h"
#include "pawn/movement/PipeTypes.h"
#include "pawn/movement/PipeVTransfers.h"

#include <cmath>

namespace
{
constexpr float PushSpeed = 200.0f;
constexpr float ReleaseMemory = 0.5f;
constexpr uint32_t PawnFlag_GrabsDisabled = 0x4000000;
constexpr int32_t SearchCapacity = 10;
constexpr int32_t ActionGrabLadder = 184;
constexpr int32_t ActionGrabPipe = 52;
constexpr int32_t ActionCrouch = 2;
constexpr uint8_t WalkToLadderTop = 2;
constexpr uint8_t WalkToPipeFromLedge = 3; // 3 to 6: + 1 for the other side, + 2 for the high side route

const FVector Up(0.0f, 0.0f, 1.0f);

FVector FeetOf(const APawn* Pawn)
{
    const FVector& L = Pawn->msPosition.Location;
    return FVector(L.X, L.Y, L.Z - Pawn->CollisionCylinder.CollisionHeight);
}

// Whether the pawn may move by Push: no wall that way, and no floor within
// 15 below there.
bool CanBePushed(APawn* Pawn, const FVector& Push)
{
    FMoveHit Hit;
    const FVector& L = Pawn->msPosition.Location;
    if (LineCheckForMove(Pawn, Pawn->CollisionCylinder, Hit, L + Push, L, Pawn->PawnTraceFlags(), 4, 0.0001f))
        return false;
    const FVector Out = L + Push;
    return !LineCheckForMove(Pawn, Pawn->CollisionCylinder, Hit, Out - Up * 15.0f, Out, Pawn->PawnTraceFlags(), 4,
                             0.0001f);
}

void Nudge(APawn* Pawn, const FVector& N, float DeltaTime)
{
    FMoveHit Hit;
    MovePawn(Pawn, N * (PushSpeed * DeltaTime), Hit);
}

// The elements of the kinds within the pawn's radius of Centre.
int32_t ElementsAround(APawn* Pawn, const FVector& Centre, float Half, int32_t Kinds, FGeometryElement** Out,
                       int32_t Capacity, int32_t Excluded)
{
    return FindGeometryElementsNear(*Pawn->OwningLevel, Centre, Half, Kinds, Out, Capacity, 0, Excluded, 0);
}

void EdgePushes(APawn* Pawn, float DeltaTime)
{
    ULevel& Level = *Pawn->OwningLevel;
    const FVector Feet = FeetOf(Pawn);
    const float R = Pawn->CollisionCylinder.CollisionRadius;
    const FVector& L = Pawn->msPosition.Location;
    const FVector Centre(L.X, L.Y, L.Z - (Pawn->CollisionCylinder.CollisionHeight - R * 0.5f));
    FGeometryElement* Ledges[2] = {};
    const int32_t Count = ElementsAround(Pawn, Centre, R, GEK_Ledge, Ledges, 2, GEF_Excluded);
    FVector A[2], B[2], N[2];
    for (int32_t I = 0; I < Count; ++I)
        GetGeometryElementSegment(Level, Ledges[I]->GlobalIndex, A[I], B[I], N[I]);
    const auto AtFeet = [&](float Z) { return Z - Feet.Z > -3.0f && Z - Feet.Z < 16.0f; };
    if (Count == 2)
    {
        if (!AtFeet(A[0].Z) || (N[0] | N[1]) >= -0.98f || std::fabs((B[0] - B[1]) | N[0]) >= 17.0f)
            return;
        FVector Q[2];
        const float D0 = DistanceToLine(A[0], B[0], Feet, Q[0]);
        const float D1 = DistanceToLine(A[1], B[1], Feet, Q[1]);
        const int32_t I = D1 > D0 ? 0 : 1;
        const float D = I == 0 ? D0 : D1;
        const FVector& Out = N[I];
        const float Push = ((Q[I] - Feet) | Out) > 0.0f ? R + D + 0.2f : R + 0.2f - D;
        if (CanBePushed(Pawn, Out * Push))
            Nudge(Pawn, Out, DeltaTime);
        return;
    }
    if (Count == 1)
    {
        FVector Q;
        const float D = DistanceToLine(A[0], B[0], Feet, Q);
        if (AtFeet(A[0].Z) && ((Feet - Q) | N[0]) > 1.0f && CanBePushed(Pawn, N[0] * (R - D + 0.2f)))
            Nudge(Pawn, N[0], DeltaTime);
        return;
    }
    FGeometryElement* Thin[1] = {};
    if (ElementsAround(Pawn, Centre, R, GEK_Fence | GEK_HandOverHand | GEK_ZipLine, Thin, 1, 0) != 1)
        return;
    FVector P, Q, Unused;
    if (!GetGeometryElementSegment(Level, Thin[0]->GlobalIndex, P, Q, Unused))
        return;
    FVector Off = FVector(Q.Y - P.Y, -(Q.X - P.X), 0.0f).NormalOrZero();
    FVector Foot;
    if (!AtFeet(Q.Z) || DistanceToLine(P, Q, Feet, Foot) >= R + 0.2f)
        return;
    if ((Off | (Feet - Foot)) < 0.0f)
        Off = Off * -1.0f;
    Nudge(Pawn, Off, DeltaTime);
}

// Whether the pawn's wish points toward Dir. The player's walking input
// stands for its input direction; other controllers ask for no grab here.
bool WantsToward(const APawn* Pawn, const FVector& Dir)
{
    if (!Cast<APlayerController>(Pawn->Controller))
        return false;
    const FVector Wish = HorizontalUnit(Pawn->DesiredVelocity);
    return (Wish | Dir) >= 0.45f;
}

bool MayGrab(APawn* Pawn)
{
    if (!IsPipeLocal(Pawn) || Pawn->bBinocularOn || Pawn->PawnCoop || Pawn->Health <= 0)
        return false;
    if (!(Pawn->PawnFlags & PawnFlag_AutoGrabAllowed) || (Pawn->PawnFlags & PawnFlag_GrabsDisabled))
        return false;
    if (CurrentStateName(Pawn) == FName(u"SpyWalkTo"))
        return false;
    switch (Pawn->PawnState)
    {
    case 13: case 16: case 17: case 21: case 24: return false;
    default: return true;
    }
}

bool CapsuleFree(APawn* Pawn, float Radius, const FVector& To)
{
    FPostureCylinder Body;
    Body.CollisionRadius = Radius;
    Body.CollisionHeight = Pawn->CollisionCylinder.CollisionHeight;
    FMoveHit Hit;
    return !LineCheckForMove(Pawn, Body, Hit, To, Pawn->msPosition.Location, Pawn->PawnTraceFlags(), 0, 0.0001f);
}

void StartGrab(APawn* Pawn, int32_t Element, int32_t Action, const char16_t* State)
{
    SetCurrentElement(Pawn, Element);
    StartTransfer(Pawn, Action, State);
}

FVector WithZ(const FVector& V, float Z) { return FVector(V.X, V.Y, Z); }

bool FloorUnder(APawn* Pawn, const FVector& Point, float Depth, uint32_t TraceFlags)
{
    FCollisionHash* Hash = Pawn->OwningLevel ? Pawn->OwningLevel->CollisionHash : nullptr;
    FCheckHit Hit;
    return Hash && Hash->LineCheck(Pawn, Hit, 1, Point, FVector(0.0f, 0.0f, -Depth), TraceFlags, 0, 0) != 0;
}

// Sends the controller walking to the destination already written; the
// walk-to state starts the grab of its move type on arrival.
void StartWalkToGrab(APawn* Pawn, int32_t Element, uint8_t Kind)
{
    AController* C = Pawn->Controller;
    C->WalkToMoveType = Kind;
    // A base would make the destination relative to the base's location.
    C->WalkToTarget = nullptr;
    SetCurrentElement(Pawn, Element);
    C->EnterStateAtLabel(FName(Pawn->bIsSpy ? u"SpyWalkTo" : u"MercWalkTo"), FName(), 0);
}

void AimWalkTo(AController* C, const FVector& Destination, const FVector& Facing)
{
    C->WalkToDest = Destination;
    C->WalkToYaw = Facing.ToRotator().Yaw & 0xFFFF;
    C->WalkToCheckYaw = 1;
}

// A ladder whose top lies at the pawn's feet: the pawn walks to the top,
// turns its back to the way down and climbs onto it from there. When only
// a crouching body fits on the way out of the ladder's top, a standing
// pawn crouches first and walks there crouched.
bool TryLadderTop(APawn* Pawn, int32_t Element, const FVector& Top, const FVector& Out, const FVector& Z)
{
    const ALevelInfo& Info = *Pawn->Level;
    const FVector& L = Pawn->msPosition.Location;
    const float H = Pawn->CollisionCylinder.CollisionHeight;
    if (std::fabs(L.Z - H - Top.Z) >= 8.0f)
        return false;
    if (!IsPointAhead(*Pawn, Z, 0.984f, Pawn->bIsSpy ? 0.3f : 0.2f))
        return false;
    if (FlatDistance(L, Z) > 3.0f * Pawn->CollisionCylinder.CollisionRadius + 16.0f)
        return false;
    const float Hs = Info.Cylinder(Pawn->bIsSpy ? EPostureCylinder::SpyStand : EPostureCylinder::MercStand)
                         .CollisionHeight;
    const float Hc = Info.Cylinder(Pawn->bIsSpy ? EPostureCylinder::SpyCrouch : EPostureCylinder::MercCrouch)
                         .CollisionHeight;
    int32_t ClimbOut = 0;
    const FVector Hang = Top - Out * Info.LadderHangDistance - Up * (Hs + 12.0f);
    if (!CanClimbOutAtTop(Out.ToRotator(), Hang, Pawn, ClimbOut, true))
        return false;
    FVector Destination = Top + Out * Info.LadderTopApproach;
    const bool bCrouched = (Pawn->MoveFlags & MoveFlag_IsCrouched) != 0;
    ALevelInfo& Probe = *Pawn->Level;
    bool bCrouchFirst = false;
    if (ClimbOut == 1 && !bCrouched)
    {
        Destination.Z = Top.Z + Hc;
        if (!ProbeTraversalAhead(true, Probe, L - Up * (Hs - Hc), true, Destination, *Pawn))
            return false;
        bCrouchFirst = true;
    }
    else
    {
        Destination.Z = Top.Z + H;
        if (!ProbeTraversalAhead(bCrouched, Probe, L, bCrouched, Destination, *Pawn))
            return false;
    }
    if (!FloorUnder(Pawn, Destination, H + 8.0f, 5))
        return false;
    if (bCrouchFirst)
        PawnEvents::ChangeAction(Pawn, ActionCrouch, true);
    AimWalkTo(Pawn->Controller, Destination, Out * -1.0f);
    StartWalkToGrab(Pawn, Element, WalkToLadderTop);
    return true;
}

// The ledge the pawn stands on beside a vertical pipe reaching down from it:
// a found ledge at the feet within 32 of the pipe, the one whose normal
// agrees best with the pipe's (the pipe's normal points out of its wall, as
// the ledge's does), not above the feet.
int32_t LedgeByPipe(APawn* Pawn, FGeometryElement* const* Found, int32_t Count, const FVector& P, const FVector& Q,
                    const FVector& N, FVector& A, FVector& B)
{
    ULevel& Level = *Pawn->OwningLevel;
    const float FeetZ = FeetOf(Pawn).Z;
    float Best = -1.0f;
    int32_t Chosen = -1;
    for (int32_t I = 0; I < Count; ++I)
    {
        if (Found[I]->GetKind() != GEK_Ledge)
            continue;
        FVector E1, E2, En;
        if (!GetGeometryElementSegment(Level, Found[I]->GlobalIndex, E1, E2, En))
            continue;
        if (std::fabs(E1.Z - FeetZ) > 8.0f)
            continue;
        if (SegmentSegmentDistance(E1, P, E2, Q) >= 32.0f)
            continue;
        const float Agree = HorizontalUnit(En) | HorizontalUnit(N);
        if (Agree > Best || Chosen < 0)
        {
            Best = Agree;
            Chosen = Found[I]->GlobalIndex;
            A = E1;
            B = E2;
        }
    }
    if (Chosen >= 0 && A.Z > FeetZ)
        return -1;
    return Chosen;
}

// A vertical pipe reaching down from the ledge the pawn walks on: the pawn
// walks to a point on the ledge back from the pipe, faces along the ledge
// and climbs down onto the pipe from there.
//
// The side of the pipe: the hang point lies along the ledge on the side
// whose outward direction (Up x the ledge's direction) points away from the
// pawn, the other side when there is no floor under it; beyond that the top
// test may turn to the other side, and its side flag is what the walk-to's
// grab kind carries. The destination always keeps to the pawn's own side of
// the pipe (moved back along the ledge away from the pipe), so the walk
// never crosses the pipe.
bool TryPipeFromLedge(APawn* Pawn, int32_t Element, FGeometryElement* const* Found, int32_t Count, const FVector& P,
                      const FVector& Q, const FVector& N, const FVector& Z)
{
    const ALevelInfo& Info = *Pawn->Level;
    const FVector& L = Pawn->msPosition.Location;
    const float H = Pawn->CollisionCylinder.CollisionHeight;
    const float R = Pawn->CollisionCylinder.CollisionRadius;
    const float FeetZ = FeetOf(Pawn).Z;
    const float TopZ = std::max(P.Z, Q.Z), BottomZ = std::min(P.Z, Q.Z);
    if (!(TopZ > FeetZ && BottomZ <= FeetZ - 2.0f * H))
        return false;
    if (!IsPointAhead(*Pawn, Z, 0.984f, 0.406f) || FlatDistance(L, Z) > 2.0f * R + 16.0f)
        return false;
    FVector A, B;
    if (LedgeByPipe(Pawn, Found, Count, P, Q, N, A, B) < 0)
        return false;
    FVector G = HorizontalUnit(B - A);
    if (G.IsNullVector())
        return false;
    FVector OnLine;
    DistanceToLine(A, B, FVector(Z.X, Z.Y, A.Z), OnLine);
    if (((Up ^ G) | (L - OnLine)) > 0.0f)
        G = G * -1.0f;
    FVector Hang = WithZ(OnLine + G * Info.PipeVHangDistance, L.Z - Info.PipeVLedgeReach);
    if (!FloorUnder(Pawn, Hang, H + 8.0f, 1))
    {
        G = G * -1.0f;
        Hang = WithZ(OnLine + G * Info.PipeVHangDistance, L.Z - Info.PipeVLedgeReach);
    }
    uint8_t Side = 0;
    const FVector Facing = G * -1.0f;
    const uint8_t Kind = CheckPipeVTopTransfer(Pawn, false, 1.0f, Hang, Facing, Hang, Facing, Side, true, FVector());
    if (Kind != PipeVTransfer_LedgeSideHigh && Kind != PipeVTransfer_LedgeSide)
        return false;
    const FVector Along = HorizontalUnit(B - A);
    const FVector Back = ((L - OnLine) | Along) >= 0.0f ? Along : Along * -1.0f;
    const FVector Outward = HorizontalUnit(Up ^ G);
    const FVector Destination = WithZ(L + Back * Info.PipeLedgeOffset, A.Z + H + 2.0f) + Outward * R;
    FMoveHit Hit;
    if (LineCheckForMove(Pawn, Pawn->CollisionCylinder, Hit, Destination, L, Pawn->PawnTraceFlags(), 0, 0.0001f))
        return false;
    AimWalkTo(Pawn->Controller, Destination, G);
    StartWalkToGrab(Pawn, Element,
                    uint8_t(WalkToPipeFromLedge + (Side ? 1 : 0) + (Kind == PipeVTransfer_LedgeSideHigh ? 2 : 0)));
    return true;
}

// A ladder standing beside the pawn, or one whose top lies at the feet.
bool TryLadder(APawn* Pawn, int32_t Element, const FVector& P, const FVector& Q, const FVector& N, const FVector& Z)
{
    const FVector& L = Pawn->msPosition.Location;
    const float H = Pawn->CollisionCylinder.CollisionHeight;
    const FVector& Top = P.Z >= Q.Z ? P : Q;
    const FVector& Bottom = P.Z >= Q.Z ? Q : P;
    FVector Out = HorizontalUnit(N);
    if ((Out | (L - Z)) < 0.0f)
        Out = Out * -1.0f;
    if (!(Top.Z > L.Z + H && Bottom.Z < L.Z - H))
        return TryLadderTop(Pawn, Element, Top, Out, Z);
    if (!IsPointAhead(*Pawn, Z, 0.984f, Pawn->bIsSpy ? 0.7f : 0.5f))
        return false;
    if (FlatDistance(L, Z) > Pawn->CollisionCylinder.CollisionRadius + 16.0f)
        return false;
    if ((Pawn->MoveFlags & MoveFlag_IsCrouched) && !ProbeCollision(Pawn, false))
        return false;
    if (!CapsuleFree(Pawn, 35.0f, Z + Out * Pawn->Level->LadderHangDistance))
        return false;
    StartGrab(Pawn, Element, ActionGrabLadder, u"GrabLadder_FromWalk");
    return true;
}

// A vertical pipe beside the pawn, or one reaching down from the ledge the
// pawn walks on.
bool TryPipe(APawn* Pawn, const FGeometryElement& Pipe, const FVector& P, const FVector& Q, const FVector& N,
             const FVector& Z, FGeometryElement* const* Found, int32_t Count)
{
    const ALevelInfo& Info = *Pawn->Level;
    const FVector& L = Pawn->msPosition.Location;
    const float Hs = Info.Cylinder(EPostureCylinder::SpyStand).CollisionHeight;
    const float Hc = Info.Cylinder(EPostureCylinder::SpyCrouch).CollisionHeight;
    const bool bCrouched = (Pawn->MoveFlags & MoveFlag_IsCrouched) != 0;
    const float Offset = bCrouched ? Hs - Hc : 0.0f;
    const float TopZ = std::max(P.Z, Q.Z), BottomZ = std::min(P.Z, Q.Z);
    const bool bBeside = TopZ > L.Z + Offset + Hs && L.Z + Offset - Hs > BottomZ - 8.0f;
    if (!bBeside || (bCrouched && !ProbeCollision(Pawn, false)))
        return TryPipeFromLedge(Pawn, Pipe.GlobalIndex, Found, Count, P, Q, N, Z);
    if (!IsPointAhead(*Pawn, Z, 0.939f, 0.819f) || FlatDistance(L, Z) > 55.0f)
        return false;
    if (Pipe.TestFlag(GEF_PipeSideFixed) && ((L - Z) | N) <= 0.0f)
        return false;
    if (!CapsuleFree(Pawn, 35.0f, Z - (Z - L).NormalOrZero() * Info.PipeVHangDistance))
        return false;
    StartGrab(Pawn, Pipe.GlobalIndex, ActionGrabPipe, u"SpyGrabPipeV");
    return true;
}

void AutomaticGrabs(APawn* Pawn)
{
    if (!MayGrab(Pawn) || !Pawn->Level)
        return;
    uint32_t Kinds = 0;
    int32_t Excluded = 0;
    if (!Pawn->bIsSpy && Pawn->WeaponLoaded == 3)
        Kinds = GEK_Ladder;
    else if (Pawn->bIsSpy && Pawn->WeaponLoaded == 1)
    {
        Kinds = GEK_Ledge | GEK_Ladder | GEK_Pipe;
        Excluded = GEF_Excluded;
    }
    if (!Kinds)
        return;
    const FVector Ahead =
        Pawn->msPosition.Location + RotatorToDirection(Pawn->msPosition.Rotation) * 150.0f - Up * 30.0f;
    FGeometryElement* Found[SearchCapacity] = {};
    const int32_t Count = ElementsAround(Pawn, Ahead, 170.0f, int32_t(Kinds), Found, SearchCapacity, Excluded);
    ULevel& Level = *Pawn->OwningLevel;
    for (int32_t I = 0; I < Count; ++I)
    {
        const FGeometryElement& E = *Found[I];
        if (E.GlobalIndex == Pawn->ReleasedElementId)
            continue;
        FVector P, Q, N;
        if (!GetGeometryElementSegment(Level, E.GlobalIndex, P, Q, N))
            continue;
        const FVector Z = NearestPointOnSegment(P, Q, Pawn->msPosition.Location);
        if (!WantsToward(Pawn, HorizontalUnit(Z - Pawn->msPosition.Location)))
            continue;
        if (E.GetKind() == GEK_Ladder && TryLadder(Pawn, E.GlobalIndex, P, Q, N, Z))
            return;
        if (E.GetKind() == GEK_Pipe && TryPipe(Pawn, E, P, Q, N, Z, Found, Count))
            return;
    }
}
} // namespace

void WalkingElementChecks(APawn* Pawn, float DeltaTime)
{
    if (!Pawn->OwningLevel)
        return;
    if (IsPipeLocal(Pawn))
        EdgePushes(Pawn, DeltaTime);
    if (Pawn->ReleasedElementId != -1 && Pawn->LevelTimeSeconds() - Pawn->ReleasedElementTime > ReleaseMemory)
    {
        Pawn->ReleasedElementId = -1;
        Pawn->ReleasedElementPoint = FVector();
    }
    AutomaticGrabs(Pawn);
}
