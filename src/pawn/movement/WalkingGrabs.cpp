#include "pawn/movement/WalkingGrabs.h"

#include "core/math/Geometry.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/geometry/GeometryElement.h"
#include "engine/geometry/GeometryQueries.h"
#include "engine/level/Level.h"
#include "engine/level/LevelHits.h"
#include "object/script/ScriptVM.h"
#include "pawn/core/PawnEffects.h"
#include "pawn/core/PawnPostures.h"
#include "pawn/geometry/TraversalOps.h"
#include "pawn/movement/PawnSweeps.h"
#include "pawn/movement/PipeMoves.h"

#include <cmath>

namespace
{
constexpr float PushSpeed = 200.0f;
constexpr float ReleaseMemory = 0.5f;
constexpr uint32_t PawnFlag_GrabsDisabled = 0x4000000;
constexpr int32_t SearchCapacity = 10;
constexpr int32_t ActionGrabLadder = 184;
constexpr int32_t ActionGrabPipe = 52;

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

// A ladder standing beside the pawn.
bool TryLadder(APawn* Pawn, int32_t Element, const FVector& P, const FVector& Q, const FVector& N, const FVector& Z)
{
    const FVector& L = Pawn->msPosition.Location;
    const float H = Pawn->CollisionCylinder.CollisionHeight;
    const FVector& Top = P.Z >= Q.Z ? P : Q;
    const FVector& Bottom = P.Z >= Q.Z ? Q : P;
    if (!(Top.Z > L.Z + H && Bottom.Z < L.Z - H))
        return false;
    FVector Out = HorizontalUnit(N);
    if ((Out | (L - Z)) < 0.0f)
        Out = Out * -1.0f;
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

// A vertical pipe beside the pawn.
bool TryPipe(APawn* Pawn, const FGeometryElement& Pipe, const FVector& P, const FVector& Q, const FVector& N,
             const FVector& Z)
{
    const ALevelInfo& Info = *Pawn->Level;
    const FVector& L = Pawn->msPosition.Location;
    const float Hs = Info.Cylinder(EPostureCylinder::SpyStand).CollisionHeight;
    const float Hc = Info.Cylinder(EPostureCylinder::SpyCrouch).CollisionHeight;
    const bool bCrouched = (Pawn->MoveFlags & MoveFlag_IsCrouched) != 0;
    const float Offset = bCrouched ? Hs - Hc : 0.0f;
    const float TopZ = std::max(P.Z, Q.Z), BottomZ = std::min(P.Z, Q.Z);
    if (!(TopZ > L.Z + Offset + Hs && L.Z + Offset - Hs > BottomZ - 8.0f))
        return false; // the pipe reached down from a ledge is the walk-to's, not taken here
    if (bCrouched && !ProbeCollision(Pawn, false))
        return false;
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
        if (E.GetKind() == GEK_Pipe && TryPipe(Pawn, E, P, Q, N, Z))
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
