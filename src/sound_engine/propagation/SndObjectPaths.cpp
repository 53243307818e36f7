// Object paths: the paths of one sound object to the microphone (same zone,
// stacked zones, through portals), the points placed on the portals, the
// height heard through a portal, the obstruction of a path and the virtual
// source the sound engine is given.
#include "sound_engine/base/SndError.h"
#include "sound_engine/propagation/SndPropagationManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

// Both ends of a GetPathInfo query are built here; fields other than the coordinates and zone keep
// their SNDNode defaults.
SNDNode PointOf(float X, float Y, SNDZone* Zone)
{
    SNDNode Node;
    Node.X = X;
    Node.Y = Y;
    Node.Zone = Zone;
    return Node;
}

// Z component of the 2D cross product. It is 0 for parallel vectors, and its sign tells on which
// side of A the vector B lies. The work is done in double so that differences of float coordinates
// lose less precision.
double Cross(double AX, double AY, double BX, double BY)
{
    return AX * BY - AY * BX;
}

// Where segments P1-P2 and Q1-Q2 meet (ends included).
bool SegmentsMeet(float P1X, float P1Y, float P2X, float P2Y, float Q1X, float Q1Y, float Q2X, float Q2Y, float* X,
                  float* Y)
{
    // Solves P1 + T*R = Q1 + U*S. For P (0,0)-(4,0) and Q (2,-1)-(2,3) the denominator is 16, T =
    // 8/16 = 0.5 and U = 4/16 = 0.25, so they meet at (2,0).
    const double RX = double(P2X) - P1X, RY = double(P2Y) - P1Y, SX = double(Q2X) - Q1X, SY = double(Q2Y) - Q1Y;
    const double Denominator = Cross(RX, RY, SX, SY);
    if (std::fabs(Denominator) < 1e-12)
        return false;
    const double T = Cross(double(Q1X) - P1X, double(Q1Y) - P1Y, SX, SY) / Denominator;
    const double U = Cross(double(Q1X) - P1X, double(Q1Y) - P1Y, RX, RY) / Denominator;
    // The point is written as soon as the lines are not parallel, even when the segments
    // themselves miss each other; PathObstruction reads it in that case too. Parallel lines leave
    // X and Y untouched, so callers initialise them. Y must be given whenever X is.
    if (X)
        *X = float(P1X + T * RX), *Y = float(P1Y + T * RY);
    return T >= 0 && T <= 1 && U >= 0 && U <= 1;
}

void ReportNoSameZonePath(const SNDSoundObject& Object, const SNDMicroState& Micro)
{
    SndReportFormatted(true, SndErrWarning,
                       "No path has been found between the following two points:\n\n    - "
                       "SoundObject(Id=%d,x=%f,y=%f,z=%f,ZoneId=%d)\n    - Micro(x=%f,y=%f,z=%f,ZoneId=%d)\n\nThe sound "
                       "object or the micro may be enclosed inside a closed surface.",
                       int(Object.GameHandle), double(Object.Position.X), double(Object.Position.Y), double(Object.Z),
                       SndIsRealZone(Object.Zone) ? int(Object.Zone->ZoneId) : -1, double(Micro.Position.X),
                       double(Micro.Position.Y), double(Micro.Z),
                       SndIsRealZone(Micro.Position.Zone) ? int(Micro.Position.Zone->ZoneId) : -1);
}

// The length set here means "no path": a compute method that finds nothing can return without
// touching it, and ComputeOutputs then mutes the object because of Path1.
void ResetPath(SNDObjectPath& Path)
{
    Path.Points.Empty();
    Path.Openings.Empty();
    Path.Length = SndNoPath;
    Path.Obstruction = 0.f;
}

} // namespace

// The path [object] + the way through Zone + [microphone]; its length, or
// 1e19 (reported when nothing connects).
static float PathThroughZone(SNDZone* Zone, SNDSoundObject& Object, SNDMicroState& Micro, SndPointList& Points)
{
    SndPointList Nodes;
    // The visible nodes of both ends are asked for this particular zone, so callers that switch to
    // another zone invalidate them first.
    const float Length = Zone->FindPath(Object.Position.X, Object.Position.Y, Object.GetVisibleNodes(Zone),
                                        Micro.Position.X, Micro.Position.Y, Micro.GetVisibleNodes(Zone), true, &Nodes);
    Points.Empty();
    Points.Add(Object.Position);
    Points.Append(Nodes);
    Points.Add(Micro.Position);
    // The search signals failure with -1, which would pass for a very short path in later
    // comparisons, so it becomes SndNoPath. The point list has been filled by then and keeps at
    // least the two ends.
    if (Length == -1.f)
    {
        ReportNoSameZonePath(Object, Micro);
        return SndNoPath;
    }
    return Length;
}

// Joins the two ends directly without looking at walls; callers decide beforehand that this is
// acceptable. The two-point list later makes VirtualPosition use the object's real position.
static void StraightPath(SNDSoundObject& Object, const SNDMicroState& Micro, SNDObjectPath& Path)
{
    Path.Points.Empty();
    Path.Points.Add(Object.Position);
    Path.Points.Add(Micro.Position);
    Path.Length = SndDistance(Object.Position, Micro.Position);
}

// Picks one way of finding paths for the object, from the cheapest test to the dearest, and leaves
// the result in Path1, Path2 and Blend. Blend is the share of Path2, so 0 leaves Path1 alone. The
// whole choice runs under PathLock, since it reads zones and the microphone state together.
void SNDPropagationManager::ComputeObject(SNDSoundObject& Object)
{
    plat::ScopeLock Guard(PathLock);
    SNDMicroState& Micro = MicroB;
    // A zone removed since the object was taken is no zone.
    if (!HasZone(Object.Zone))
        Object.Zone = nullptr;
    // The position is copied into the paths as their first point, and PathObstruction picks the
    // zone of a leg from its points, so the two zone fields have to agree.
    Object.Position.Zone = Object.Zone;
    ResetPath(Object.Path1);
    ResetPath(Object.Path2);
    Object.Blend = 0.f;
    Object.PortalHeights = 0;
    // Distances are compared squared, which spares a root. An object out of earshot gets the
    // straight path without any search, even when its zone is invalid; its length stays finite, so
    // it is not treated as unreachable. An audible object with an invalid zone keeps the SndNoPath
    // set by ResetPath.
    const float Distance2 = SndDistance2(Object.Position.X, Object.Position.Y, Micro.Position.X, Micro.Position.Y);
    if (Distance2 >= Object.InaudibleDistance2 ||
        (Object.Zone == Micro.Position.Zone && SndIsRealZone(Object.Zone) &&
         Object.Zone->IsSegmentClear(Object.Position.X, Object.Position.Y, Micro.Position.X, Micro.Position.Y)))
        StraightPath(Object, Micro, Object.Path1);
    else if (!SndIsRealZone(Object.Zone) || !SndIsRealZone(Micro.Position.Zone))
        SND_fn_vDisplayErrorEx(SndErrWarning, "An invalid zone was given");
    else if (Object.Zone == Micro.Position.Zone)
        ComputeSameZonePaths(Object);
    else if (Object.Zone->Extern && Micro.Position.Zone->Extern && Object.Zone->IsStackedWith(Micro.Position.Zone))
        ComputeStackedPaths(Object);
    else
        ComputePortalPaths(Object);
    Object.Processed = 1;
    Object.UpToDate = 1;
}

// Path1 goes through the common zone. In an Extern zone, a microphone close to the floor or
// ceiling also gets a Path2 through the zone beyond it, so the sound can fade over as the
// microphone changes level.
bool SNDPropagationManager::ComputeSameZonePaths(SNDSoundObject& Object)
{
    SNDMicroState& Micro = MicroB;
    SNDZone* Zone = Object.Zone;
    Object.Path1.Length = PathThroughZone(Zone, Object, Micro, Object.Path1.Points);
    Object.Path2.Length = SndNoPath;
    if (!Zone->Extern)
        return true;
    // The neighbour matters only within a distance of 1 from the floor or ceiling; further away
    // Blend stays at 0.
    const float D = Zone->DistanceToFloorOrCeiling(Micro.Z);
    SNDZone* Vertical = D < 1.f ? Zone->GetVerticalNeighbour(Micro.Z) : nullptr;
    if (!Vertical)
        return true;
    // The visible nodes gathered so far belong to Zone and must not serve the search through
    // Vertical. They are dropped again at the end so that Vertical's do not outlive this call.
    Object.InvalidateVisible();
    Micro.InvalidateVisible();
    const float Distance2 = SndDistance2(Object.Position.X, Object.Position.Y, Micro.Position.X, Micro.Position.Y);
    if (Distance2 > Object.InaudibleDistance2 ||
        Vertical->IsSegmentClear(Object.Position.X, Object.Position.Y, Micro.Position.X, Micro.Position.Y))
        StraightPath(Object, Micro, Object.Path2);
    else
        Object.Path2.Length = PathThroughZone(Vertical, Object, Micro, Object.Path2.Points);
    // D = 0 gives 0.5, D = 0.5 gives 0.25, and D near 1 gives almost 0, so Path2 comes in without
    // a step at the limit.
    Object.Blend = (1.f - D) * 0.5f;
    Object.InvalidateVisible();
    Micro.InvalidateVisible();
    return true;
}

// For two stacked Extern zones, Path1 is searched in the upper zone and Path2 in the upper zone's
// vertical neighbour, when the end standing in the upper zone is near enough to it.
void SNDPropagationManager::ComputeStackedPaths(SNDSoundObject& Object)
{
    SNDMicroState& Micro = MicroB;
    // The higher ceiling decides which zone is the upper one; on equal ceilings it is the
    // microphone's.
    const bool MicroUpper = Micro.Position.Zone->CeilingHeight >= Object.Zone->CeilingHeight;
    SNDZone* Upper = MicroUpper ? Micro.Position.Zone : Object.Zone;
    // The height is that of the end that stands in Upper. The other end is about to be looked at
    // from a zone that is not its own, so its visible nodes are invalidated.
    const float UpperHeight = MicroUpper ? Micro.Z : Object.Z;
    (MicroUpper ? static_cast<SNDListeningPoint&>(Object) : Micro).InvalidateVisible();
    Object.PortalHeights = 0;
    Object.Path2.Length = SndNoPath;

    const float Distance2 = SndDistance2(Object.Position.X, Object.Position.Y, Micro.Position.X, Micro.Position.Y);
    const bool InRange = Distance2 <= Object.InaudibleDistance2;
    const bool ClearAbove = Upper->IsSegmentClear(Object.Position.X, Object.Position.Y, Micro.Position.X, Micro.Position.Y);
    bool Straight = false;
    if (!InRange || ClearAbove)
    {
        StraightPath(Object, Micro, Object.Path1);
        // Only a really clear line counts as straight here; a straight path taken merely because
        // of the distance does not.
        Straight = ClearAbove;
    }
    else
        Object.Path1.Length = PathThroughZone(Upper, Object, Micro, Object.Path1.Points);

    const float D = Upper->DistanceToFloorOrCeiling(UpperHeight);
    SNDZone* Vertical = D < 1.f ? Upper->GetVerticalNeighbour(UpperHeight) : nullptr;
    if (Vertical)
    {
        Object.InvalidateVisible();
        Micro.InvalidateVisible();
        // Three outcomes: a blocked line in the neighbour is searched for a way round, and Path2
        // gets a share only if one is found; when the upper line was already clear, Path2 adds
        // nothing; otherwise the direct line becomes Path2 beside the bent Path1.
        if (InRange && !Vertical->IsSegmentClear(Object.Position.X, Object.Position.Y, Micro.Position.X, Micro.Position.Y))
        {
            Object.Path2.Length = PathThroughZone(Vertical, Object, Micro, Object.Path2.Points);
            Object.Blend = Object.Path2.Length < SndNoPath ? (1.f - D) * 0.5f : 0.f;
        }
        else if (Straight)
            Object.Blend = 0.f;
        else
        {
            StraightPath(Object, Micro, Object.Path2);
            Object.Blend = Object.Path1.Length < SndNoPath ? (1.f - D) * 0.5f : 1.f;
        }
    }
    Object.InvalidateVisible();
    Micro.InvalidateVisible();
}

// Turns the best and second-best portal routes into Path1 and Path2, moves their portal points to
// better places, computes the height heard through the last portal and weighs the two by length.
void SNDPropagationManager::ComputePortalPaths(SNDSoundObject& Object)
{
    SNDMicroState& Micro = MicroB;
    SndPortalRoute Best, Second;
    if (!FindPortalRoute(Object, Micro, Best, Second))
    {
        // Path1 gets its two ends but keeps the length SndNoPath from ResetPath, which is what
        // ComputeOutputs goes by.
        SND_fn_vDisplayErrorEx(SndErrWarning, "There is no path connecting the micro and source zones");
        Object.Path1.Points.Add(Object.Position);
        Object.Path1.Points.Add(Micro.Position);
        return;
    }
    // Builds the path's end at the portal's centre. The marker zone and the owner are what
    // EndIndex and RefinePathEnds later recognise a portal point by.
    auto EndOf = [](const SNDPortal* Portal) {
        SNDNode End = Portal->Centre;
        End.Zone = SndPortalPointZone();
        End.Owner = const_cast<SNDPortal*>(Portal);
        End.OccluderId = Portal->OccluderId;
        return End;
    };
    Object.Path1.End = EndOf(Best.Portals.Last());
    Object.PortalHeights = 1;
    SNDNode SecondEnd;
    const SNDNode* SecondEndPointer = nullptr;
    // With two or more portals, the point on the last but one is refined as well. This is done for
    // the best route only; the second passes null.
    if (Best.Portals.Num() >= 2)
    {
        SecondEnd = EndOf(Best.Portals[Best.Portals.Num() - 2]);
        SecondEndPointer = &SecondEnd;
    }
    RefinePathEnds(Object, Best, Object.Path1, SecondEndPointer);
    // Finds the path's end again after refining, by owner and marker zone, since its coordinates
    // have moved. The search runs backwards because the wanted point is the one nearest the
    // microphone.
    auto EndIndex = [](const SNDObjectPath& Path) {
        for (int32_t Index = Path.Points.Num() - 1; Index >= 0; --Index)
            if (Path.Points[Index].Owner == Path.End.Owner && Path.Points[Index].Zone == SndPortalPointZone())
                return Index;
        return int32_t(0);
    };
    Object.Path1.Height =
        PathHeight(*Best.Portals.Last(), Object.Path1.Points, EndIndex(Object.Path1), Object.Z, Object.Path1.Length);
    if (Second.Total < SndNoPath)
    {
        Object.Path2.End = EndOf(Second.Portals.Last());
        // This call also sets Object.LastPortal to the second route's portal, so it has to be set
        // back to the best route's afterwards.
        RefinePathEnds(Object, Second, Object.Path2, nullptr);
        Object.Path2.Height = PathHeight(*Second.Portals.Last(), Object.Path2.Points, EndIndex(Object.Path2), Object.Z,
                                         Object.Path2.Length);
        // Path2 takes part only while it is shorter than 1.25 times Path1; beyond that Blend stays
        // 0.
        if (Object.Path2.Length * 0.8f < Object.Path1.Length)
        {
            // Lengths of 90 and 100 give (0.9 - 0.8) * 2.5, about 0.25; equal lengths give about
            // 0.5. The cap keeps Path2 from outweighing Path1 while Path1 is no longer than it.
            Object.Blend = (Object.Path1.Length / Object.Path2.Length - 0.8f) * 2.5000002f;
            if (Object.Path1.Length <= Object.Path2.Length)
                Object.Blend = std::min(Object.Blend, 0.5f);
        }
    }
    // The route's last portal: the virtual height is heard through it.
    Object.LastPortal = Best.Portals.Last();
}

// Assembles the full point list of a route and then shifts portal points from the portals' centres
// to where the path would really pass. Path.Length remains the route's total and is not recomputed
// after the shifts.
void SNDPropagationManager::RefinePathEnds(SNDSoundObject& Object, SndPortalRoute& Route, SNDObjectPath& Path,
                                           const SNDNode* SecondEnd)
{
    SNDMicroState& Micro = MicroB;
    Path.Length = Route.Total;
    SndPointList& Points = Path.Points;
    Points.Empty();
    Points.Add(Object.Position);
    Points.Append(Route.FromNodes);
    Points.Append(Route.Points);
    // The index of the end stays valid to the bottom of the method, because later insertions go
    // behind it.
    int32_t EndIndex = Points.Num();
    Points.Add(Path.End);
    // The nodes on the microphone's side are stored in the opposite direction, so a copy is
    // reversed and the route itself is left alone.
    SndPointList Back = Route.ToNodes;
    Back.Reverse();
    Points.Append(Back);
    Points.Add(Micro.Position);
    SNDPortal* Last = Route.Portals.Last();
    Object.LastPortal = Last;
    // Both neighbours exist: the object's position is at the front of the list and the
    // microphone's at the back.
    AdjustOpeningPoint(*Last, Points[EndIndex], Points[EndIndex - 1], Points[EndIndex + 1]);
    // Path.End is a copy, so it has to follow the moved point.
    Path.End = Points[EndIndex];
    if (SecondEnd && Route.Portals.Num() >= 2)
    {
        const SNDPortal* Before = Route.Portals[Route.Portals.Num() - 2];
        // Looks for the point still lying exactly on the earlier portal's centre. The loop stops
        // short of the point directly before the end, against which the end has just been
        // adjusted.
        for (int32_t Index = 1; Index + 1 < EndIndex; ++Index)
            if (Points[Index].Zone == SndPortalPointZone() && Points[Index].Owner == Before &&
                Points[Index].X == Before->Centre.X && Points[Index].Y == Before->Centre.Y)
            {
                Points[Index] = *SecondEnd;
                AdjustOpeningPoint(*Before, Points[Index], Points[Index - 1], Points[Index + 1]);
                break;
            }
    }
    // A straight line from the opening to the next point may still cut a
    // wall of the microphone's zone: go round it (a few rounds at most).
    SNDZone* Zone = Micro.Position.Zone;
    // Each round tests only the leg leaving the opening. If node N is inserted, the list reads
    // End, N, After, and the next round tests End to N.
    for (int32_t Round = 0; Round < 4 && SndIsRealZone(Zone); ++Round)
    {
        const SNDNode& End = Points[EndIndex];
        const SNDNode& After = Points[EndIndex + 1];
        SndPointList Crossings;
        Zone->CollectWallCrossings(After.X, After.Y, End.X, End.Y, Crossings);
        bool Done = true;
        // The next point may itself lie on a wall, so a crossing at that very point does not block
        // the leg.
        for (const SNDNode& Crossing : Crossings)
            Done = Done && SndSamePoint(Crossing, After);
        if (Done)
            break;
        SndPointList Nodes;
        Zone->FindPathBetweenPoints(End.X, End.Y, After.X, After.Y, &Nodes);
        // Without a detour the straight leg is kept, and another round would change nothing.
        if (Nodes.IsEmpty())
            break;
        for (int32_t Index = 0; Index < Nodes.Num(); ++Index)
            Points.Insert(EndIndex + 1 + Index, Nodes[Index]);
    }
}

// Moves X to where the shortest way from Previous to Next touches the opening. For an opening
// (0,0)-(0,4), Previous (-2,1) and Next (2,3) it becomes (0,2). Owner and OccluderId are left
// alone, as later lookups depend on them.
void SNDPropagationManager::AdjustOpeningPoint(const SNDPortal& Portal, SNDNode& X, const SNDPosition& Previous,
                                               const SNDPosition& Next)
{
    const SNDNode& E1 = Portal.End1;
    const SNDNode& E2 = Portal.End2;
    const double DX = double(E2.X) - E1.X, DY = double(E2.Y) - E1.Y;
    // Gives -1, 0 or 1. A point exactly on the portal's line gives 0, and then no mirroring takes
    // place.
    auto Side = [&](const SNDPosition& P) {
        const double C = Cross(DX, DY, double(P.X) - E1.X, double(P.Y) - E1.Y);
        return C < 0 ? -1 : C > 0 ? 1 : 0;
    };
    float FromX = Previous.X, FromY = Previous.Y;
    if (Side(Previous) * Side(Next) > 0)
    {
        // Mirror the previous point across the portal's line.
        const double Length2 = DX * DX + DY * DY;
        // Both neighbours on one side means the path touches the opening and returns. With the
        // same opening, Previous (2,1) and Next (2,3), T is 0.25, the foot is (0,1) and the
        // mirrored point (-2,1), which again leads to (0,2). An opening of zero length has no line
        // to mirror across and would divide by zero.
        if (Length2 > 0)
        {
            const double T = ((double(Previous.X) - E1.X) * DX + (double(Previous.Y) - E1.Y) * DY) / Length2;
            const double FootX = E1.X + T * DX, FootY = E1.Y + T * DY;
            FromX = float(2 * FootX - Previous.X);
            FromY = float(2 * FootY - Previous.Y);
        }
    }
    float CrossX = 0.f, CrossY = 0.f;
    if (SegmentsMeet(FromX, FromY, Next.X, Next.Y, E1.X, E1.Y, E2.X, E2.Y, &CrossX, &CrossY))
    {
        X.X = CrossX;
        X.Y = CrossY;
    }
    else
    {
        // The lines' meeting point (or, parallel, the next point) picks the
        // nearer end of the opening.
        float LineX = Next.X, LineY = Next.Y;
        const double RX = double(Next.X) - FromX, RY = double(Next.Y) - FromY;
        const double Denominator = Cross(RX, RY, DX, DY);
        if (std::fabs(Denominator) > 1e-12)
        {
            const double T = Cross(double(E1.X) - FromX, double(E1.Y) - FromY, DX, DY) / Denominator;
            LineX = float(FromX + T * RX), LineY = float(FromY + T * RY);
        }
        // For an opening (0,0)-(0,4) and a line from (-2,6) to (2,8), the lines meet at (0,7), so
        // the end (0,4) is taken. On a tie the first end wins.
        const bool FirstNearer = SndDistance2(LineX, LineY, E1.X, E1.Y) <= SndDistance2(LineX, LineY, E2.X, E2.Y);
        X.X = FirstNearer ? E1.X : E2.X;
        X.Y = FirstNearer ? E1.Y : E2.Y;
    }
    X.Zone = SndPortalPointZone();
}

// Gives the height at which the object should seem to be when heard through the portal: its own
// height when the direct line fits through the opening, otherwise the height on the line from the
// microphone over the nearer edge.
float SNDPropagationManager::PathHeight(const SNDPortal& Portal, const SndPointList& Path, int32_t Index, float Z,
                                        float Length) const
{
    const float MicroZ = MicroB.Z;
    float D = 0.f;
    if (Index + 1 < Path.Num())
    {
        // D is the remaining way from the opening to the microphone, starting at the portal's
        // centre and not at the shifted point.
        D = SndDistance(Portal.Centre, Path[Index + 1]);
        for (int32_t At = Index + 2; At < Path.Num(); ++At)
            D += SndDistance(Path[At - 1], Path[At]);
    }
    // In the plane (distance along the path, height): the object at
    // (D - Length, Z), the microphone at (D, MicroZ), the opening at 0.
    float AtOpening = Z;
    // Linear interpolation along the path: with Z = 0, MicroZ = 4, Length = 10 and D = 4, the line
    // passes the opening at 0.6 * 4 = 2.4.
    if (Length > 0.f)
        AtOpening = Z + (Length - D) / Length * (MicroZ - Z);
    if (AtOpening >= Portal.BottomHeight && AtOpening <= Portal.TopHeight)
        return Z;
    const float Edge = AtOpening > Portal.TopHeight ? Portal.TopHeight : Portal.BottomHeight;
    // Continuing that example with a top of 2: Ratio = 10 / 4 = 2.5 and the result is 4 + 2.5 * (2
    // - 4) = -1. With D = 0 the division is avoided and the edge's own height is returned.
    const float Ratio = D == 0.f ? 1.f : Length / D;
    return MicroZ + Ratio * (Edge - MicroZ);
}

// A crossed opening is recorded as a zone and an occluder id, so the zone is checked against the
// manager before it is used. The pointer returned leads into the zone's own array and lasts only
// as long as that array is unchanged.
const SNDDynamicOpening* SNDPropagationManager::ResolveOpening(const SNDCrossedOpening& Crossed) const
{
    if (!HasZone(Crossed.Zone))
        return nullptr;
    const int32_t Index = Crossed.Zone->FindOpeningByOccluder(Crossed.OccluderId);
    return Index >= 0 ? &Crossed.Zone->Openings[Index] : nullptr;
}

// Adds up how sharply the path bends at its inner points and scales the sum to at most 1. On the
// way it collects in Counted, without duplicates, the dynamic openings the path passes through;
// these do not change the returned value.
float SNDPropagationManager::PathObstruction(const SndPointList& Path, SndPropArray<SNDCrossedOpening>& Counted)
{
    Counted.Empty();
    auto Count = [&](SNDZone* Zone, int32_t OccluderId) {
        const SNDCrossedOpening Record{Zone, OccluderId, 0};
        Counted.AddUnique(Record);
    };
    auto FindByOccluder = [this](int32_t OccluderId, SNDZone** Owner) -> const SNDDynamicOpening* {
        for (SNDZone* Zone : Zones)
        {
            const int32_t Index = Zone->FindOpeningByOccluder(OccluderId);
            if (Index >= 0)
            {
                *Owner = Zone;
                return &Zone->Openings[Index];
            }
        }
        return nullptr;
    };
    // Records the openings of one zone that the leg P-Q crosses, except the one set aside. A
    // negative node index means the opening has no usable end there, and it is passed over before
    // Nodes is indexed.
    auto Crossing = [&](SNDZone* Zone, const SNDDynamicOpening* Skip, const SNDPosition& P, const SNDPosition& Q) {
        if (!SndIsRealZone(Zone))
            return;
        for (const SNDDynamicOpening& Opening : Zone->Openings)
        {
            if (&Opening == Skip || Opening.NodeA < 0 || Opening.NodeB < 0)
                continue;
            const SNDNode& A = Zone->Nodes[Opening.NodeA];
            const SNDNode& B = Zone->Nodes[Opening.NodeB];
            if (SndSegmentCrossesOpening(A.X, A.Y, B.X, B.Y, P.X, P.Y, Q.X, Q.Y))
                Count(Zone, Opening.OccluderId);
        }
    };

    const int32_t N = Path.Num();
    float Total = 0.f;
    const SNDDynamicOpening* SetAside = nullptr;
    for (int32_t K = 1; K + 1 < N; ++K)
    {
        const SNDNode& Previous = Path[K - 1];
        const SNDNode& Point = Path[K];
        const SNDNode& Next = Path[K + 1];
        double InX = double(Point.X) - Previous.X, InY = double(Point.Y) - Previous.Y;
        double OutX = double(Next.X) - Point.X, OutY = double(Next.Y) - Point.Y;
        const double InLength = std::sqrt(InX * InX + InY * InY), OutLength = std::sqrt(OutX * OutX + OutY * OutY);
        // Cleared at each point, so that after the loop it belongs to the last inner point, as the
        // final leg needs it.
        SetAside = nullptr;
        const bool PortalPoint = Point.Zone == SndPortalPointZone();
        // For a point on a portal, an occluder id of 0 counts as no occluder, as SndUnsetId does.
        if (Point.OccluderId != SndUnsetId && !(PortalPoint && Point.OccluderId == 0))
        {
            SNDZone* Owner = nullptr;
            if (const SNDDynamicOpening* Door = FindByOccluder(Point.OccluderId, &Owner);
                Door && Door->NodeA >= 0 && Door->NodeB >= 0)
            {
                const SNDNode& A = Owner->Nodes[Door->NodeA];
                const SNDNode& B = Owner->Nodes[Door->NodeB];
                double DX = double(B.X) - A.X, DY = double(B.Y) - A.Y;
                const double DLength = std::sqrt(DX * DX + DY * DY);
                if (DLength > 0)
                    DX /= DLength, DY /= DLength;
                const double UInX = InLength > 0 ? InX / InLength : 0, UInY = InLength > 0 ? InY / InLength : 0;
                const double UOutX = OutLength > 0 ? OutX / OutLength : 0, UOutY = OutLength > 0 ? OutY / OutLength : 0;
                // Sum of the sines of the angles between the door and the two legs; it is near 0
                // when the path merely runs along the door. The outgoing leg is left out when it
                // ends at the microphone.
                double Turn = std::fabs(Cross(UInX, UInY, DX, DY));
                if (K + 1 != N - 1)
                    Turn += std::fabs(Cross(DX, DY, UOutX, UOutY));
                if (Turn > 0.00001)
                {
                    if (PortalPoint)
                        Count(Owner, Door->OccluderId);
                    else
                    {
                        // E is the door's far end when the path bends at the near one. Take Point
                        // (0,0), E (0,2) and Previous (-2,1): going on to (-2,2) cuts the line
                        // Previous-E, so the path stays on its side and the door is set aside;
                        // going on to (2,2) does not, so the door is counted.
                        const SNDNode& E = (A.X == Point.X && A.Y == Point.Y) ? B : A;
                        float MeetX = 0.f, MeetY = 0.f;
                        const bool Meets = SegmentsMeet(Previous.X, Previous.Y, E.X, E.Y, Point.X, Point.Y, Next.X,
                                                        Next.Y, &MeetX, &MeetY);
                        if (Meets || (MeetX == E.X && MeetY == E.Y))
                            SetAside = Door; // the path turns around the door's end
                        else
                            Count(Owner, Door->OccluderId);
                    }
                }
            }
        }
        // Points on portals carry only a marker zone, so a leg takes its zone from whichever end
        // has a real one, or, between two portals, from the zone they share.
        SNDZone* Zone = SndIsRealZone(Previous.Zone) ? Previous.Zone
                        : SndIsRealZone(Point.Zone) ? Point.Zone
                        : (Previous.Owner && Point.Owner) ? SharedZone(Previous.Owner, Point.Owner)
                                                          : nullptr;
        Crossing(Zone, SetAside, Previous, Point);
        double Cosine = 1;
        if (InLength > 0 && OutLength > 0)
            Cosine = (InX * OutX + InY * OutY) / (InLength * OutLength);
        // A straight passage adds 0, a right angle 1 and a full reversal 2. A leg of zero length
        // has no direction and keeps the cosine at 1.
        double Term = std::fabs(Cosine - 1);
        const double S = OutLength * OutLength;
        // A short outgoing leg weakens the bend: a right angle followed by a leg of length 1 adds
        // 1 * 1/2 = 0.5. The bend thus fades out smoothly as the microphone reaches the corner.
        if (S < 2)
            Term *= S / 2;
        Total += float(Term);
    }
    // The loop tests the leg leading into each inner point, so the leg into the last point
    // remains.
    if (N >= 2 && SndIsRealZone(Path[N - 1].Zone))
        Crossing(Path[N - 1].Zone, SetAside, Path[N - 2], Path[N - 1]);
    return std::min(Total / ObstructionScale, 1.f);
}

// Places the virtual source at the path's full length from the microphone, in the direction from
// which the path arrives, and gathers the openings crossed and the obstruction on the way.
void SNDPropagationManager::VirtualPosition(SNDSoundObject& Object, SNDObjectPath& Path)
{
    Path.Openings.Empty();
    const int32_t N = Path.Points.Num();
    // Fewer than three points means a direct path or none, so the object's real position serves.
    // An empty Path2 ends here too, without a warning.
    if (N < 3)
    {
        Path.VirtualX = Object.Position.X;
        Path.VirtualY = Object.Position.Y;
        Path.Obstruction = 0.f;
        if (N == 2)
        {
            SNDZone* MicroZone = MicroB.Position.Zone;
            const float Distance2 =
                SndDistance2(Object.Position.X, Object.Position.Y, MicroB.Position.X, MicroB.Position.Y);
            const bool BothExtern = SndIsRealZone(Object.Zone) && SndIsRealZone(MicroZone) && Object.Zone->Extern &&
                                    MicroZone->Extern;
            // A direct path has no bends, but doors may still stand across it; those of the
            // microphone's zone are listed while the obstruction remains 0.
            if (SndIsRealZone(MicroZone) &&
                (Object.Zone == MicroZone || Distance2 >= Object.InaudibleDistance2 || BothExtern))
            {
                for (const SNDDynamicOpening& Opening : MicroZone->Openings)
                {
                    if (Opening.NodeA < 0 || Opening.NodeB < 0)
                        continue;
                    const SNDNode& A = MicroZone->Nodes[Opening.NodeA];
                    const SNDNode& B = MicroZone->Nodes[Opening.NodeB];
                    if (SndSegmentCrossesOpening(A.X, A.Y, B.X, B.Y, Path.Points[0].X, Path.Points[0].Y,
                                                 Path.Points[1].X, Path.Points[1].Y))
                        Path.Openings.AddUnique({MicroZone, Opening.OccluderId, 0});
                }
            }
            else
                SND_fn_vDisplayErrorEx(SndErrWarning, "There is no obstruction. Source and mic should be in the same zone");
        }
        return;
    }
    Path.Obstruction = PathObstruction(Path.Points, Path.Openings);
    const SNDNode& M = Path.Points[N - 1];
    const SNDNode& C = Path.Points[N - 2];
    const float L = Path.Length;
    const float F = SndDistance2(M.X, M.Y, C.X, C.Y);
    // With M at (0,0), G at (3,4) and L = 10, Scale is sqrt(100 / 25) = 2 and the result is (6,8).
    // G must differ from M, or this divides by zero; the callers check that first.
    auto Toward = [&](const SNDNode& G, float& X, float& Y) {
        const float Scale = std::sqrt(L * L / SndDistance2(M.X, M.Y, G.X, G.Y));
        X = M.X + Scale * (G.X - M.X);
        Y = M.Y + Scale * (G.Y - M.Y);
    };
    // The last corner coincides with the microphone and gives no direction, so the nearest earlier
    // point away from it is used; the object's position stands if there is none.
    if (F == 0.f)
    {
        Path.VirtualX = Object.Position.X;
        Path.VirtualY = Object.Position.Y;
        for (int32_t Index = N - 3; Index >= 0; --Index)
            if (SndDistance2(M.X, M.Y, Path.Points[Index].X, Path.Points[Index].Y) > 0.f)
            {
                Toward(Path.Points[Index], Path.VirtualX, Path.VirtualY);
                break;
            }
        return;
    }
    float X1 = 0.f, Y1 = 0.f;
    Toward(C, X1, Y1);
    // Close to the corner the direction turns gradually from the point before it to the corner
    // itself: F = 1 mixes both halves, and near F = 2 the corner alone counts. Without this the
    // source would jump as the microphone reaches the corner.
    if (F < 2.f && N >= 3 && SndDistance2(M.X, M.Y, Path.Points[N - 3].X, Path.Points[N - 3].Y) > 0.f)
    {
        float X0 = 0.f, Y0 = 0.f;
        Toward(Path.Points[N - 3], X0, Y0);
        Path.VirtualX = (1 - F / 2) * X0 + (F / 2) * X1;
        Path.VirtualY = (1 - F / 2) * Y0 + (F / 2) * Y1;
    }
    else
        Path.VirtualX = X1, Path.VirtualY = Y1;
}

// Turns the paths into what is heard. An object without Path1 is silenced once and has its volume
// restored when a path returns. The propagation lock is released before PathLock is taken, so this
// method does not hold both.
void SNDPropagationManager::ComputeOutputs(SNDSoundObject& Object)
{
    if (Object.Path1.Length >= SndNoPath)
    {
        // Done only on the change to muted; a second pass would save the already lowered volume
        // over the real one.
        if (!Object.Muted)
        {
            Object.Path1.VirtualX = Object.Position.X;
            Object.Path1.VirtualY = Object.Position.Y;
            {
                plat::ScopeLock Guard(*SndGetPropagationLock());
                // The object may have been released meanwhile: only a live
                // one is muted.
                if (void* Shared = SndGetHandleTable().Resolve(Object.Handle, SndPropagatedObjectHandleKind))
                {
                    Object.SavedVolume = SndEventEngine::GetObjectVolume(Shared, Object.Type->TypeId);
                    SndEventEngine::StopObjectEvent(Shared, Object.Type->TypeId, -96.f, 0.f, 0);
                }
            }
            Object.Path1.Obstruction = 0.f;
            Object.Muted = 1;
        }
        return;
    }
    if (Object.Muted)
    {
        {
            plat::ScopeLock Guard(*SndGetPropagationLock());
            if (void* Shared = SndGetHandleTable().Resolve(Object.Handle, SndPropagatedObjectHandleKind))
                SndEventEngine::StopObjectEvent(Shared, Object.Type->TypeId, Object.SavedVolume, 0.f, 0);
        }
        // The smoothed position and obstruction date from before the silence, so they start afresh
        // instead of gliding from the old place.
        Object.PositionSmoothing.Initialised = 0;
        Object.ObstructionInitialised = 0;
        Object.Muted = 0;
    }
    plat::ScopeLock Guard(PathLock);
    VirtualPosition(Object, Object.Path1);
    VirtualPosition(Object, Object.Path2);
}

// Answers a one-off query between two points without touching any sound object. Pairs must have
// room for PairCount * 2 words. When it returns 0, Length is SndNoPath and Obstruction has not
// been written.
int32_t SNDPropagationManager::GetPathInfo(float X1, float Y1, SNDZone* Zone1, float X2, float Y2, SNDZone* Zone2,
                                           float* Length, float* Obstruction, uint32_t* Pairs, uint32_t PairCount)
{
    plat::ScopeLock Guard(PathLock);
    auto ZeroPairs = [&] {
        for (uint32_t Index = 0; Pairs && Index < PairCount * 2; ++Index)
            Pairs[Index] = 0;
    };
    // Clearing comes before the early returns, so entries that are not filled read as 0 on failure
    // as well.
    ZeroPairs();
    if (!HasZone(Zone1) || !HasZone(Zone2))
    {
        if (Length)
            *Length = SndNoPath;
        return 0;
    }
    const SNDNode A = PointOf(X1, Y1, Zone1), B = PointOf(X2, Y2, Zone2);
    SndPointList Path;
    Path.Add(A);
    float Total = 0.f;
    if (Zone1 == Zone2)
    {
        if (Zone1->IsSegmentClear(X1, Y1, X2, Y2))
            Total = SndDistance(A, B);
        else
        {
            SndPointList Nodes;
            Total = Zone1->FindPathBetweenPoints(X1, Y1, X2, Y2, &Nodes);
            Path.Append(Nodes);
        }
    }
    else
    {
        SndPortalRoute Best, Second;
        if (!FindPortalRouteBetweenPoints(A, B, Best, Second))
        {
            if (Length)
                *Length = SndNoPath;
            return 0;
        }
        Total = Best.Total;
        const SNDPortal* First = Best.Portals[0];
        const SNDPortal* Last = Best.Portals.Last();
        // The legs at both ends run to the portals' centres; nodes are added only where a wall
        // stands in between.
        if (!Zone1->IsSegmentClear(X1, Y1, First->Centre.X, First->Centre.Y))
        {
            SndPointList Nodes;
            Zone1->FindPathBetweenPoints(X1, Y1, First->Centre.X, First->Centre.Y, &Nodes);
            Path.Append(Nodes);
        }
        Path.Append(Best.Points);
        if (Best.Portals.Num() == 1)
            Path.Add(Last->Centre);
        if (!Zone2->IsSegmentClear(Last->Centre.X, Last->Centre.Y, X2, Y2))
        {
            SndPointList Nodes;
            Zone2->FindPathBetweenPoints(Last->Centre.X, Last->Centre.Y, X2, Y2, &Nodes);
            Path.Append(Nodes);
        }
    }
    Path.Add(B);
    if (Length)
        *Length = Total;
    uint32_t Filled = 0;
    auto Fill = [&](const SNDDynamicOpening& Opening) {
        // Each opening takes two words: its value, then the raw bits of its state, which the
        // reader has to copy back as a float. A state of 1.0 appears as 0x3F800000. Openings
        // beyond PairCount are dropped.
        if (Pairs && Filled < PairCount)
        {
            uint32_t StateBits;
            std::memcpy(&StateBits, &Opening.State, sizeof(StateBits));
            Pairs[Filled * 2] = Opening.OpeningValue;
            Pairs[Filled * 2 + 1] = StateBits;
            ++Filled;
        }
    };
    // Only A and B are in the list, so there is no bend to measure, and the openings are tested
    // against the one straight line.
    if (Path.Num() == 2)
    {
        if (Obstruction)
            *Obstruction = 0.f;
        for (const SNDDynamicOpening& Opening : Zone1->Openings)
        {
            if (Opening.NodeA < 0 || Opening.NodeB < 0)
                continue;
            const SNDNode& NA = Zone1->Nodes[Opening.NodeA];
            const SNDNode& NB = Zone1->Nodes[Opening.NodeB];
            if (SndSegmentCrossesOpening(NA.X, NA.Y, NB.X, NB.Y, X1, Y1, X2, Y2))
                Fill(Opening);
        }
        return 1;
    }
    SndPropArray<SNDCrossedOpening> Counted;
    const float Value = PathObstruction(Path, Counted);
    if (Obstruction)
        *Obstruction = Value;
    for (const SNDCrossedOpening& Crossed : Counted)
        if (const SNDDynamicOpening* Opening = ResolveOpening(Crossed))
            Fill(*Opening);
    return 1;
}
