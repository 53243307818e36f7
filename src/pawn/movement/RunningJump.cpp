/*
 * Finds a ledge that a running jump can reach and the point on the ground where the pawn should
 * leave it. RunningJumpArc turns the run into a parabola, and FindRunningJumpLedge tries up to
 * four nearby ledges against it, first for hanging and then for crossing. For each arrival point
 * SolveJumpTakeOff works back along the parabola to a take-off and tests the way there. The first
 * ledge that passes is taken, and a last sweep from the start to the take-off gives the result.
 */
#include "pawn/movement/RunningJump.h"

#include "core/math/Geometry.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/collision/CheckHit.h"
#include "engine/collision/CollisionHash.h"
#include "engine/geometry/GeometryElement.h"
#include "engine/geometry/GeometryQueries.h"
#include "engine/level/Level.h"
#include "engine/level/LevelHits.h"
#include "pawn/geometry/CylinderSweeps.h"
#include "pawn/geometry/TraversalProbes.h"
#include "pawn/movement/LedgeHanging.h"
#include "pawn/movement/PawnSweeps.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{
constexpr float Tolerance = 0.0001f;
constexpr int32_t SearchCapacity = 4;
constexpr float SearchHalfSize = 250.0f;
const FVector Up(0.0f, 0.0f, 1.0f);

FVector FlatUnit(const FVector& V)
{
    return FVector(V.X, V.Y, 0.0f).NormalOrZero();
}

bool Blocked(APawn* Pawn, const FPostureCylinder& Body, const FVector& From, const FVector& To)
{
    FMoveHit Hit;
    return LineCheckForMove(Pawn, Body, Hit, To, From, Pawn->PawnTraceFlags(), 0, Tolerance);
}

bool FloorBelow(APawn* Pawn, const FVector& Point, float Depth)
{
    FCollisionHash* Hash = Pawn->OwningLevel ? Pawn->OwningLevel->CollisionHash : nullptr;
    FCheckHit Hit;
    return Hash && Hash->LineCheck(Pawn, Hit, 1, Point, FVector(0.0f, 0.0f, -Depth), 5, 0, 0) != 0;
}

struct FLedge
{
    int32_t Id = -1;
    FVector S, B, D;
};

// Nearly parallel ledges are tried higher first: a pass moves the first
// higher one found in front of each entry.
void OrderByHeight(FLedge* Ledges, int32_t Count)
{
    for (int32_t I = 0; I < Count; ++I)
        for (int32_t J = 0; J < Count; ++J)
            if (Ledges[J].Id != Ledges[I].Id && (Ledges[J].D | Ledges[I].D) > 0.9993f && Ledges[J].S.Z > Ledges[I].S.Z)
            {
                std::swap(Ledges[I], Ledges[J]);
                break;
            }
}

bool SideOfLedge(const FLedge& L, const FVector& T)
{
    const FVector Near = NearestPointOnSegment(L.S, L.B, T);
    // A point directly above or below the ledge has no horizontal direction, gives 0 and does not
    // count as being on its open side.
    return (FlatUnit(T - Near) | L.D) > 0.0f;
}
} // namespace

FJumpArc RunningJumpArc(const APawn* Pawn, const FVector& V)
{
    FJumpArc Arc;
    // The upward speed is the root of 2 x 1500 x height, which just reaches HighJumpHeight: a
    // height of 30 gives 300. A negative height counts as 0.
    Arc.Velocity = V * Pawn->RunSpeed + Up * std::sqrt(std::max(Pawn->HighJumpHeight * 3000.0f, 0.0f));
    Arc.Unit = Arc.Velocity.SizeSquared() < 1e-8f ? FVector() : Arc.Velocity.NormalOrZero();
    const float Theta = 1.5708f - std::acos(std::clamp(Arc.Unit | Up, -1.0f, 1.0f));
    const float Horizontal = Arc.Velocity.Length() * std::cos(Theta);
    // The arc's second-order coefficient: gravity (-1500) over twice the
    // horizontal speed squared, negative so that the arc comes back down.
    Arc.Curvature = Horizontal > 0.0f ? -750.0f / (Horizontal * Horizontal) : 0.0f;
    // Height over distance d is Slope x d + Curvature x d squared. With 300 forward and 300 up the
    // slope is 1 and the curvature -1/120, so the arc peaks 60 units out at a height of 30.
    Arc.Slope = std::tan(Theta);
    return Arc;
}

bool SolveJumpTakeOff(const FVector& X, APawn* Pawn, const FVector& P0, float A, float B, float C,
                      FVector& OutTakeOff, FVector& OutDirection)
{
    if (C == 0.0f)
        return false;
    // Solves A + B d + C d^2 = X.Z for the distance d before X. With A 0, B 1, C -1/120 and X.Z
    // 22.5 the discriminant is 0.25 and d is 30 on the way up or 90 on the way down. A negative
    // discriminant means that X lies above the peak.
    const float Disc = B * B - 4.0f * C * (A - X.Z);
    if (Disc < 0.0f)
        return false;
    float Distances[2];
    int32_t Count = 1;
    if (Disc == 0.0f)
        Distances[0] = -B / (2.0f * C);
    else
    {
        const float Root = std::sqrt(Disc);
        Distances[0] = (Root - B) / (2.0f * C);
        Distances[1] = (-B - Root) / (2.0f * C);
        Count = 2;
    }
    const FVector E = FlatUnit(X - P0);
    bool bFound = false;
    FVector T;
    for (int32_t I = 0; I < Count; ++I)
    {
        FVector Candidate = X - E * Distances[I];
        Candidate.Z = P0.Z;
        // A take-off at or behind the start would mean running back. Of those ahead the one
        // nearest the start wins: with X 200 ahead and distances of 30 and 90, that is the one 110
        // ahead.
        if (((Candidate - P0) | E) <= 0.0f)
            continue;
        if (!bFound || (Candidate - P0).SizeSquared() < (T - P0).SizeSquared())
            T = Candidate;
        bFound = true;
    }
    if (!bFound)
        return false;
    const FPostureCylinder& Body = Pawn->CollisionCylinder;
    // The jump and the run-up are both tested as straight sweeps with the pawn's cylinder, and the
    // take-off needs ground beneath it.
    if (Blocked(Pawn, Body, T, X) || Blocked(Pawn, Body, P0, T) || !FloorBelow(Pawn, T, Body.CollisionHeight + 8.0f))
        return false;
    OutTakeOff = T;
    OutDirection = FlatUnit(X - T);
    return true;
}

bool FindRunningJumpLedge(APawn* Pawn, int32_t& OutElement, FVector& OutTakeOff, FVector& OutDirection,
                          const FVector& P0, const FVector& InV)
{
    const FVector V = InV; // the take-off output may share its storage
    OutElement = -1;
    if (!Pawn->OwningLevel || !Pawn->Level)
        return false;
    ULevel& Level = *Pawn->OwningLevel;
    ALevelInfo& Info = *Pawn->Level;
    const FJumpArc Arc = RunningJumpArc(Pawn, V);
    const float H = Pawn->CollisionCylinder.CollisionHeight;
    const float R = Pawn->CollisionCylinder.CollisionRadius;

    FGeometryElement* Found[SearchCapacity] = {};
    const int32_t Count = FindGeometryElementsNear(Level, P0 + V * 150.0f + Up * 150.0f, SearchHalfSize, GEK_Ledge,
                                                   Found, SearchCapacity, 0, GEF_Excluded, 0);
    FLedge Ledges[SearchCapacity];
    int32_t Valid = 0;
    for (int32_t I = 0; I < Count; ++I)
    {
        FLedge& L = Ledges[Valid];
        L.Id = Found[I]->GlobalIndex;
        // An entry whose segment can't be read is overwritten by the next one, because Valid moves
        // on only after success.
        if (GetGeometryElementSegment(Level, L.Id, L.S, L.B, L.D))
            ++Valid;
    }
    OrderByHeight(Ledges, Valid);

    for (int32_t K = 0; K < Valid; ++K)
    {
        FLedge L = Ledges[K];
        // D points to the ledge's open side, so the run has to head into the ledge within about 45
        // degrees of square.
        if ((L.D | V) >= -0.707f)
            continue;
        // Ledges from 96 to 320 above P0.Z - H pass, with 8 units to spare at both ends. With P0.Z
        // 100 and H 80 that is 108 to 348.
        if (L.S.Z < P0.Z + 96.0f - H - 8.0f || L.S.Z > P0.Z + 320.0f - H + 8.0f)
            continue;
        // A ledge narrower than the body may be extended by its neighbour. L is a copy and Current
        // a separate id, so the result still names the ledge that was found.
        if ((L.B - L.S).Length() < 2.0f * R + 1.0f)
        {
            int32_t Current = L.Id;
            FindAdjoiningLedge(Pawn, Current, L.S, L.B, L.D);
            if ((L.B - L.S).Length() < 2.0f * R + 1.0f)
                continue;
        }
        // Where the run line meets the ledge's plane, then onto the segment.
        const float Toward = V | L.D;
        const FVector Meet = std::fabs(Toward) > 1e-6f ? P0 + V * (((L.S - P0) | L.D) / Toward) : P0;
        FVector G = NearestPointOnSegment(L.S, L.B, Meet);
        const float Len = (L.B - L.S).Length();
        const FVector N = (L.B - L.S) * (1.0f / Len);
        const float S = (G - L.S) | N;
        // A run line that misses the ledge was clamped to one of its ends, so an end point is
        // refused.
        if (S <= 0.0f || S >= Len || G == L.S || G == L.B)
            continue;
        // A short ledge is taken at its middle, a longer one at least R + 1 from its ends. With R
        // 20 and a length of 200, a meeting point at 10 moves to 21.
        if (Len <= 5.0f * R)
            G = (L.S + L.B) * 0.5f;
        else if (S < R)
            G = L.S + N * (R + 1.0f);
        else if (S > Len - R)
            G = L.B - N * (R + 1.0f);

        FVector T, Direction;
        bool bTaken = false;
        // The upper band is tried as a hang. It overlaps the lower band by 16 units around 224,
        // where a failed hang may still become a crossing.
        if (G.Z >= P0.Z + 224.0f - H - 8.0f && G.Z <= P0.Z + 320.0f - H + 8.0f)
        {
            const FVector X = G + L.D * Info.LedgeHangDistance - Up * Info.LedgeHangDrop;
            FVector Dir;
            if (CheckSpyClearance(*Pawn, Info, X, P0) &&
                SolveJumpTakeOff(X, Pawn, P0, P0.Z, Arc.Slope, Arc.Curvature, T, Dir) && SideOfLedge(L, T))
            {
                Direction = (Arc.Unit | L.D) >= -0.4f ? L.D * -1.0f : Arc.Unit;
                const float Back = (P0 - T) | L.D;
                // The take-off has to be nearer the ledge than the start is, by less than 160
                // measured square to the ledge.
                bTaken = Back > 0.0f && Back < 160.0f;
            }
        }
        if (!bTaken && G.Z >= P0.Z + 96.0f - H - 8.0f && G.Z <= P0.Z + 224.0f - H + 8.0f)
        {
            const FVector X = G + L.D * (R + 1.0f) + Up * 0.15f;
            FVector Dir;
            if (SolveJumpTakeOff(X, Pawn, P0, P0.Z, Arc.Slope, Arc.Curvature, T, Dir))
            {
                const float Back = (P0 - T) | L.D;
                if (Back > 0.0f && Back < 180.0f && SideOfLedge(L, T) && (Arc.Velocity | L.D) < -0.4f)
                {
                    const int32_t Answer = ProbeObstacleCross(X, Info, Arc.Velocity.ToRotator(),
                                                              (L.D * -1.0f).ToRotator(), *Pawn);
                    if (Answer != 0)
                    {
                        // The probe's answer chooses the heading: 3 and 4 go square at the ledge,
                        // other nonzero answers follow the arc. The arc velocity is not of unit
                        // length.
                        Direction = (Answer == 3 || Answer == 4) ? L.D * -1.0f : Arc.Velocity;
                        bTaken = true;
                    }
                }
            }
        }
        if (!bTaken)
            continue;
        OutElement = L.Id;
        OutTakeOff = T;
        OutDirection = Direction;
        FVector End, Normal;
        int32_t NoFloor = 0;
        // The outputs are already filled when this sweep decides, so callers have to go by the
        // returned value. No further ledge is tried.
        return SweepCylinderAgainstGeometry(&Info, P0, T, Pawn->bIsSpy, false, End, Normal, NoFloor, 50.0f);
    }
    return false;
}
