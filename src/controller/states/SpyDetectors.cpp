// The spy's ground searches besides the rail: the floor edge it can climb
// down from (the ledge escape), the rail beside its path it jumps with the
// stick released, the obstacle it vaults at a run, the room to crawl under
// a low obstacle, and the ledge it catches when it walks off an edge.

#include "controller/core/ControllerMath.h"
#include "controller/player/InputMapper.h"
#include "controller/states/StateBodies.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/geometry/GeometryElement.h"
#include "engine/geometry/GeometryQueries.h"
#include "engine/level/LedgeQueries.h"
#include "engine/level/Level.h"
#include "engine/level/LevelHits.h"
#include "pawn/core/PawnPostures.h"
#include "pawn/geometry/TraversalProbes.h"
#include "pawn/movement/PawnSweeps.h"

#include <algorithm>
#include <cmath>

using namespace ControllerMath;

namespace
{
// The line checks of these searches: the world and blocking actors, down to
// a ten-thousandth of the way.
constexpr uint32_t SearchTraceFlags = 4;
constexpr float SearchTolerance = 0.0001f;

// The ledge escape: how far the sweeps over the edge go along it and rise,
// and how much room the spy needs beside the spot to turn before it backs in.
constexpr float EscapeAlongEdge = 40.0f;
constexpr float EscapeRise = 120.0f;
constexpr float TurnRoom = 20.0f;

// A vault clears obstacles between a step and the hands (a top at the hands
// is a rail), within this reach ahead of the spy's front.
constexpr float VaultLowest = 24.0f;
constexpr float VaultHighest = 90.0f;
constexpr float VaultReach = 64.0f;
constexpr float VaultDepth = 40.0f;

// The low passage: how far ahead the spy looks for one (running, running
// crouched, otherwise), where standing room beyond its face makes it a short
// passage (near) or one the spy comes out of (far), and how far the crawl
// must run clear for each escape.
constexpr float LowReachFast = 600.0f;
constexpr float LowReachFastCrouched = 350.0f;
constexpr float LowReachSlow = 250.0f;
constexpr float LowStandNear = 110.0f;
constexpr float LowStandFar = 235.0f;
constexpr float LowDiveThrough = 290.0f;
constexpr float LowLateHit = 0.81f;
constexpr float LowStandProbeRise = 100.0f;

// Walking off an edge: the ledges near the spy, the drop below its feet a
// ledge may lie at, and how far from the ledge line it hangs.
constexpr float FallLedgeRadius = 100.0f;
constexpr float FallLedgeDrop = 32.0f;
constexpr float FallHangDistance = 24.5f;
constexpr int32_t FallLedgeCapacity = 8;

ALevelInfo* InfoOf(const APawn* Pawn)
{
    return Pawn && Pawn->OwningLevel ? Pawn->OwningLevel->GetLevelInfoActor() : nullptr;
}

float FeetOf(const APawn* Pawn)
{
    return Pawn->msPosition.Location.Z - Pawn->msCollision.CollisionHeight;
}

// True when Cylinder swept from Start to End meets nothing.
bool Clear(APawn* Pawn, const FPostureCylinder& Cylinder, const FVector& Start, const FVector& End)
{
    FMoveHit Hit;
    return !LineCheckForMove(Pawn, Cylinder, Hit, End, Start, SearchTraceFlags, 0, SearchTolerance);
}

// The time (0..1) along Start..End at which Cylinder first meets something
// (1 when it meets nothing), and the hit's normal. A long probe goes in
// steps of ProbeStep: these probes graze the floor for their whole length
// (the crawl lies on it), and a sweep that advances by its distance to the
// nearest shape crawls along such a floor in tiny steps; short pieces keep
// each sweep well within its step budget.
constexpr float ProbeStep = 64.0f;
float SweepInSteps(APawn* Pawn, const FPostureCylinder& Cylinder, const FVector& Start, const FVector& End,
                   FVector* OutNormal = nullptr)
{
    const FVector Span = End - Start;
    const float Length = std::sqrt(Dot(Span, Span));
    const int32_t Steps = std::max(1, int32_t(std::ceil(Length / ProbeStep)));
    for (int32_t I = 0; I < Steps; ++I)
    {
        const FVector From = Start + Span * (float(I) / float(Steps));
        const FVector To = Start + Span * (float(I + 1) / float(Steps));
        FMoveHit Hit;
        if (LineCheckForMove(Pawn, Cylinder, Hit, To, From, SearchTraceFlags, 0, SearchTolerance) && Hit.Time < 1.0f)
        {
            if (OutNormal)
                *OutNormal = Hit.Normal;
            return (float(I) + Hit.Time) / float(Steps);
        }
    }
    return 1.0f;
}

// The unit normal of a ledge (towards its open side), horizontal.
FVector LedgeNormal(const FGeometryElement& Element)
{
    return SafeUnit(Flat(Element.CurrentPoint3 - Element.CurrentPoint1));
}

FVector NearestOnSegment(const FVector& A, const FVector& B, const FVector& Point)
{
    const FVector Span = B - A;
    const float Length2 = Dot(Span, Span);
    const float T = Length2 > 0.0f ? std::clamp(Dot(Point - A, Span) / Length2, 0.0f, 1.0f) : 0.0f;
    return A + Span * T;
}

// The walking ledge queries' tuning from the level info.
FLedgeTuning LedgeTuningOf(const ALevelInfo& Info)
{
    FLedgeTuning Tuning;
    Tuning.EndMargin = Info.LedgeEndMargin;
    Tuning.HangInset = Info.LedgeHangInset;
    Tuning.LowHangInset = Info.LedgeLowHangInset;
    Tuning.DropHeight = Info.LedgeDropHeight;
    Tuning.DropInset = Info.LedgeDropInset;
    return Tuning;
}

// The box spanned by a pawn-relative rectangle: Back behind to Ahead in front
// of Origin along Forward, Side to each side, from Bottom to Top.
void SearchBox(const FVector& Origin, const FVector& Forward, float Back, float Ahead, float Side, float Bottom,
               float Top, FVector& OutMin, FVector& OutMax)
{
    const FVector Across(-Forward.Y, Forward.X, 0.0f);
    OutMin = FVector(Origin.X, Origin.Y, Bottom);
    OutMax = FVector(Origin.X, Origin.Y, Top);
    for (const float Along : {-Back, Ahead})
        for (const float Off : {-Side, Side})
        {
            const FVector Corner = Origin + Forward * Along + Across * Off;
            OutMin = FVector(std::min(OutMin.X, Corner.X), std::min(OutMin.Y, Corner.Y), OutMin.Z);
            OutMax = FVector(std::max(OutMax.X, Corner.X), std::max(OutMax.Y, Corner.Y), OutMax.Z);
        }
}
} // namespace

bool HasHyperCrouchClearance(APawn* Pawn, const FVector& Point, const FVector& Direction)
{
    const ALevelInfo* Info = InfoOf(Pawn);
    if (!Info)
        return false;
    // The crawl cylinder lies on the floor along the crawl.
    FPostureCylinder Crawl = Info->Cylinder(EPostureCylinder::Lying);
    const FVector Along = SafeUnit(Flat(Direction));
    if (std::fabs(Crawl.Axis.Z) < 0.5f)
        Crawl.Axis = Along;
    const FVector Low(Point.X, Point.Y, Point.Z - Pawn->msCollision.CollisionHeight + Crawl.CollisionRadius + 0.15f);
    const float Length = Crawl.CollisionHeight + 10.0f - Pawn->msCollision.CollisionHeight;
    const FVector Far = Low + Along * Length;
    // The crawl body reaches past the point into the obstacle, and a sweep
    // that starts inside a shape does not see it: the first sweep comes from
    // a body's length behind, the second goes back from the far end.
    const FVector Behind = Low - Along * Crawl.CollisionHeight;
    return Clear(Pawn, Crawl, Behind, Far) && Clear(Pawn, Crawl, Far, Far - Along * (2.0f * Length));
}

bool TryHyperCrouchEntry(AController* C)
{
    APawn* Pawn = C->Pawn;
    if (!Pawn || C->DesiredAccel.IsNullVector())
        return false;
    // The pawn's own conditions first: the line check ahead is the costly part.
    if (!(Pawn->PawnFlags & PawnStatus::MayInteract) || Pawn->PawnCoop || Pawn->WeaponLoaded != 1 ||
        !IsCrouched(Pawn))
        return false;
    const FVector Start = Pawn->msPosition.Location;
    const FVector Reach = C->DesiredAccel * 50.0f;
    FMoveHit Hit;
    if (!LineCheckForMove(Pawn, Pawn->CollisionCylinder, Hit, Start + Reach, Start, SearchTraceFlags, 0,
                          SearchTolerance) ||
        Hit.Time >= 1.0f)
        return false;
    const FVector N = SafeUnit(Flat(Hit.Normal));
    const FVector F = FlatForward(Pawn->msPosition.Rotation.Yaw);
    const FVector A = SafeUnit(C->DesiredAccel);
    if (!(Dot(F, A) > 0.7f && Dot(A, N) < -0.7f && Dot(F, N) < -0.7f))
        return false;
    if (!HasHyperCrouchClearance(Pawn, Start + Reach * Hit.Time, N * -1.0f))
        return false;
    SetPawnYaw(Pawn, YawOf(N * -1.0f));
    SendChangeAction(C, 264, false);
    SendChangeState(C, u"SpyHyperCrouch");
    return true;
}

bool FindLowPassage(APawn* Pawn, const FVector& Origin, const FVector& Direction, float Reach, FLowPassage& Out)
{
    if (!InfoOf(Pawn))
        return false;
    const FVector Ahead = SafeUnit(Flat(Direction));
    if (Ahead.IsNullVector())
        return false;
    // The face: the spy's own body swept ahead meets an obstacle square on.
    const FVector Start = Origin - Ahead * 0.2f;
    FVector Normal;
    const float Time = SweepInSteps(Pawn, Pawn->CollisionCylinder, Start, Start + Ahead * Reach, &Normal);
    if (Time >= 1.0f)
        return false;
    const FVector N = SafeUnit(Flat(Normal));
    if (Dot(Ahead, N) >= -0.7f)
        return false;
    const FVector Into = N * -1.0f;
    const FVector Entry = Start + Ahead * (Reach * Time);
    // Low: the crawl fits under the face and back out.
    if (!HasHyperCrouchClearance(Pawn, Entry, Into))
        return false;
    // Standing room beyond the face: a body of the standing width, short
    // enough to lie under the passage's roof, rises from the floor there to
    // the standing height without meeting anything.
    const FPostureCylinder Stand = StandCylinder(Pawn);
    FPostureCylinder Rising = Stand;
    Rising.CollisionHeight = Stand.CollisionRadius + 1.0f;
    const float Feet = Entry.Z - Pawn->msCollision.CollisionHeight;
    const auto RoomToStand = [&](float Beyond)
    {
        const FVector At = Entry + Into * Beyond;
        const FVector From(At.X, At.Y, Feet + Rising.CollisionHeight + 0.15f);
        const FVector To(At.X, At.Y, Feet + 2.0f * Stand.CollisionHeight - Rising.CollisionHeight);
        return SweepInSteps(Pawn, Rising, From, To) >= 1.0f;
    };
    Out.Entry = Entry;
    Out.Yaw = YawOf(Into);
    Out.bOpensFar = RoomToStand(LowStandFar);
    Out.bOpensNear = RoomToStand(LowStandNear);
    return true;
}

int32_t DetectLowEscape(AController* C, const FVector& Offset, const FVector& Direction)
{
    APawn* Pawn = C ? C->Pawn : nullptr;
    ALevelInfo* Info = InfoOf(Pawn);
    if (!Info)
        return 0;
    const FVector V = Pawn->msPhysics.Velocity;
    const bool bFast = C->InputMagnitude > 800.0f || Dot(V, V) > 90000.0f;
    const float Reach = bFast ? (IsCrouched(Pawn) ? LowReachFastCrouched : LowReachFast) : LowReachSlow;
    FLowPassage Passage;
    if (!FindLowPassage(Pawn, Pawn->msPosition.Location + Offset, Direction, Reach, Passage))
        return 0;
    if (!CanReachWalkToPoint(C, Pawn->msPosition.Location, Passage.Entry))
        return 0;
    // The crawl's own run from the entry along the passage decides the move:
    // a short passage dives through (or slides in when the far side is a
    // little short), a longer one is crawled out of, and one with no standing
    // room near its mouth is crawled into.
    FPostureCylinder Crawl = Info->Cylinder(EPostureCylinder::Lying);
    const FVector Into = FlatForward(Passage.Yaw);
    if (std::fabs(Crawl.Axis.Z) < 0.5f)
        Crawl.Axis = Into;
    const FVector Low(Passage.Entry.X, Passage.Entry.Y,
                      Passage.Entry.Z - Pawn->msCollision.CollisionHeight + Crawl.CollisionRadius + 0.15f);
    const auto CrawlHit = [&](float Length) { return SweepInSteps(Pawn, Crawl, Low, Low + Into * Length); };
    int32_t MoveType = 0;
    if (Passage.bOpensFar && Passage.bOpensNear)
    {
        const float T = CrawlHit(LowDiveThrough);
        MoveType = T >= 1.0f ? 34 : (T >= LowLateHit ? 35 : 0);
    }
    else if (Passage.bOpensFar)
        MoveType = CrawlHit(LowStandFar) >= 1.0f ? 35 : 0;
    else if (Passage.bOpensNear)
        MoveType = CrawlHit(LowStandNear) >= 1.0f ? 33 : 0;
    else
        MoveType = CrawlHit(LowStandNear) >= 1.0f ? 36 : 0;
    if (!MoveType)
        return 0;
    C->WalkToDest = Passage.Entry;
    C->WalkToYaw = Passage.Yaw;
    C->WalkToTolerance = 1.0f;
    C->WalkToTarget = nullptr;
    Pawn->TraversalElement = -1;
    return MoveType;
}

int32_t DetectLedgeEscape(AController* C, const FVector& Offset, const FVector& Direction)
{
    APawn* Pawn = C ? C->Pawn : nullptr;
    ULevel* Level = Pawn ? Pawn->OwningLevel : nullptr;
    ALevelInfo* Info = InfoOf(Pawn);
    if (!Info)
        return 0;
    // A crouched spy climbs down standing.
    if (IsCrouched(Pawn) && !CanStand(Pawn))
        return 0;
    const FVector Location = Pawn->msPosition.Location;
    const FVector Origin = Location + Offset;
    const FVector Ahead = SafeUnit(Flat(Direction));
    const FVector V = Pawn->msPhysics.Velocity;
    const bool bFast = C->InputMagnitude > 800.0f || Dot(V, V) > 90000.0f;
    // The edge lies at the drop probe's height (the level's escape height).
    const float ProbeZ = Origin.Z + Info->LedgeDropHeight - Pawn->ProbeHeightOffset;
    FVector BoxMin;
    FVector BoxMax;
    SearchBox(Origin, Ahead, 100.0f, bFast ? 500.0f : 200.0f, bFast ? 70.0f : 150.0f, ProbeZ - 10.0f, ProbeZ + 10.0f,
              BoxMin, BoxMax);
    QueryGeometryElementsInIndexOrder(*Level, BoxMin, BoxMax);
    float Reach = bFast ? 500.0f : 200.0f;
    int32_t AlongNormal = 0;
    uint8_t Behind = 0;
    uint8_t Inset = 0;
    int32_t Yaw = 0;
    FVector Point;
    FGeometryElement* Edge = FindDropLedge(Level->GeometryQuery, LedgeTuningOf(*Info), Offset, Pawn, Ahead, Reach,
                                           AlongNormal, uint8_t(bFast ? 1 : 0), Behind, Inset, &Yaw, &Point);
    if (!Edge)
        return 0;

    // Over the edge with the crouched cylinder: along the drop, then beyond it
    // by the traversal reach while rising.
    const FPostureCylinder& Crouch = Info->Cylinder(EPostureCylinder::SpyCrouch);
    const FPostureCylinder& Stand = Info->Cylinder(EPostureCylinder::SpyStand);
    const FVector N = LedgeNormal(*Edge);
    FVector P1;
    FVector P2;
    Edge->GetCurrentSegment(P1, P2);
    const FVector OnEdge = NearestOnSegment(P1, P2, Point);
    const FVector Over = OnEdge + FVector(0.0f, 0.0f, Crouch.CollisionHeight + 2.0f);
    const FVector Along = Over + N * EscapeAlongEdge;
    const float Beyond = Info->TraversalReach - Info->Cylinder(EPostureCylinder::Lying).CollisionRadius - 2.0f;
    if (!Clear(Pawn, Crouch, Over, Along) ||
        !Clear(Pawn, Crouch, Along, Along + N * Beyond + FVector(0.0f, 0.0f, EscapeRise)))
        return 0;
    // The hang below the edge with the standing cylinder: down from beside the edge.
    const FVector HangTop = OnEdge + N * (Stand.CollisionRadius + 2.0f) + FVector(0.0f, 0.0f, Stand.CollisionHeight + 2.0f);
    const FVector Hang = OnEdge + N * Info->LedgeHangDistance +
                         FVector(0.0f, 0.0f, Stand.CollisionHeight - Info->LedgeHangDrop);
    if (!Clear(Pawn, Stand, HangTop, FVector(Hang.X, Hang.Y, HangTop.Z)) ||
        !Clear(Pawn, Stand, FVector(Hang.X, Hang.Y, HangTop.Z), Hang))
        return 0;

    // The spot is reached standing.
    FVector From = Location;
    if (IsCrouched(Pawn))
        From.Z = FeetOf(Pawn) + Stand.CollisionHeight + 0.15f;
    const FVector Spot(Point.X, Point.Y, From.Z);
    if (!CanReachWalkToPoint(C, From, Spot))
        return 0;

    int32_t MoveType = 0;
    if (AlongNormal)
    {
        MoveType = Inset ? 13 : 14;
        C->WalkToCheckYaw = 0;
    }
    else
    {
        MoveType = Inset ? 11 : 12;
        // With room to turn at the spot the spy backs into it and turns there.
        const FVector Side(-N.Y, N.X, 0.0f);
        const bool bRoom = Clear(Pawn, Stand, Spot, Spot + Side * TurnRoom) &&
                           Clear(Pawn, Stand, Spot, Spot - Side * TurnRoom) &&
                           Clear(Pawn, Stand, Spot, Spot - N * TurnRoom);
        if (bRoom)
            MoveType += 4;
        C->WalkToCheckYaw = bRoom ? 1 : 0;
    }
    C->WalkToDest = Spot;
    C->WalkToYaw = Yaw;
    C->WalkToTolerance = 1.0f;
    C->WalkToTarget = nullptr;
    Pawn->TraversalElement = Edge->GlobalIndex;
    return MoveType;
}

int32_t FindRailJump(AController* C, FVector& OutPoint, int32_t& OutYaw, uint8_t& OutMoveType)
{
    APawn* Pawn = C ? C->Pawn : nullptr;
    ALevelInfo* Info = InfoOf(Pawn);
    if (!Info)
        return 0;
    FVector Point;
    int32_t Yaw = 0;
    int32_t Action = 0;
    int32_t Ledge = -1;
    if (!ProbeLedgeGrabFromWalk(*Info, Point, Yaw, Action, Ledge, *Pawn))
        return 0;
    OutPoint = Point;
    OutYaw = Yaw;
    OutMoveType = uint8_t(Action);
    Pawn->TraversalElement = Ledge;
    return 1;
}

bool FindVaultTarget(AController* C, const FVector& Direction, FVector& OutPoint, int32_t& OutElement)
{
    APawn* Pawn = C ? C->Pawn : nullptr;
    ULevel* Level = Pawn ? Pawn->OwningLevel : nullptr;
    if (!InfoOf(Pawn))
        return false;
    const FVector Location = Pawn->msPosition.Location;
    const FVector Ahead = SafeUnit(Flat(Direction));
    const float Radius = Pawn->msCollision.CollisionRadius;
    const float Feet = FeetOf(Pawn);
    FVector BoxMin;
    FVector BoxMax;
    SearchBox(Location, Ahead, 0.0f, Radius + VaultReach, Radius, Feet + VaultLowest, Feet + VaultHighest, BoxMin,
              BoxMax);
    QueryGeometryElementsInIndexOrder(*Level, BoxMin, BoxMax);
    FGeometryElement* Best = nullptr;
    FVector BestTop;
    float BestDistance = 0.0f;
    for (FGeometryElement* Element : Level->GeometryQuery)
    {
        if (!Element || Element->GetKind() != GEK_Ledge || Element->TestFlag(GEF_Excluded))
            continue;
        FVector A;
        FVector B;
        Element->GetCurrentSegment(A, B);
        // The obstacle's near face looks at the spy.
        const FVector N = LedgeNormal(*Element);
        if (Dot(N, Ahead) > -0.7f || Dot(Flat(Location - A), N) <= 0.0f)
            continue;
        const FVector Top = NearestOnSegment(A, B, Location);
        const float Height = Top.Z - Feet;
        const float Distance = SizeXY(Top - Location);
        if (Height < VaultLowest || Height > VaultHighest || Distance > Radius + VaultReach)
            continue;
        if (!Best || Distance < BestDistance)
        {
            Best = Element;
            BestTop = Top;
            BestDistance = Distance;
        }
    }
    if (!Best)
        return false;
    const FVector N = LedgeNormal(*Best);
    const FVector Spot(BestTop.X + N.X * (Radius + 1.0f), BestTop.Y + N.Y * (Radius + 1.0f), Location.Z);
    const float Height = BestTop.Z - Feet;
    // The jump's path: up above the top, then over it and its depth.
    const FVector Up = Spot + FVector(0.0f, 0.0f, Height + 5.0f);
    const FVector Across = Up + N * (-(2.0f * Radius + VaultDepth));
    if (!CanReachWalkToPoint(C, Location, Spot) || !Clear(Pawn, Pawn->CollisionCylinder, Spot, Up) ||
        !Clear(Pawn, Pawn->CollisionCylinder, Up, Across))
        return false;
    OutPoint = Spot;
    OutElement = Best->GlobalIndex;
    Pawn->VaultHeight = Height;
    return true;
}

int32_t FindFallLedge(AController* C)
{
    APawn* Pawn = C ? C->Pawn : nullptr;
    ULevel* Level = Pawn ? Pawn->OwningLevel : nullptr;
    if (!InfoOf(Pawn))
        return -1;
    const FVector Location = Pawn->msPosition.Location;
    const float Feet = FeetOf(Pawn);
    FGeometryElement* Found[FallLedgeCapacity] = {};
    const float Radius = FallLedgeRadius;
    const int32_t Count =
        FindGeometryElementsNear(*Level, Location, Radius, GEK_Ledge, Found, FallLedgeCapacity, 0, GEF_Excluded, 0);
    int32_t Ledge = -1;
    for (int32_t I = 0; I < Count; ++I)
    {
        FVector A;
        FVector B;
        Found[I]->GetCurrentSegment(A, B);
        const FVector Q = NearestOnSegment(A, B, Location);
        if (Q.Z < Feet - FallLedgeDrop || Q.Z > Feet + 1.0f)
            continue;
        // The spy hangs on the open side, the edge at its hands.
        FVector Out = LedgeNormal(*Found[I]);
        if (Out.IsNullVector())
            Out = SafeUnit(Flat(Location - Q));
        const FVector Hang = Q + Out * FallHangDistance - FVector(0.0f, 0.0f, Pawn->msCollision.CollisionHeight);
        const FVector Beside(Hang.X, Hang.Y, Location.Z);
        if (!Clear(Pawn, Pawn->CollisionCylinder, Location, Beside) ||
            !Clear(Pawn, Pawn->CollisionCylinder, Beside, Hang))
            continue;
        Ledge = Found[I]->GlobalIndex;
        C->FallLedgeYaw = YawOf(Q - Location) + 32768;
    }
    return Ledge;
}
