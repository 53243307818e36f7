// The mercenary's jump over a rail: the search ahead of the view for a rail
// it can vault from where it stands, and its use in the walking state (the
// HUD's hint, or the walk to the jump spot when the grab button is down).
// Rails are the level's ledge elements; the jump's path is the animated-move
// probe of the traversal geometry.

#include "controller/core/ControllerMath.h"
#include "controller/core/StateMachine.h"
#include "controller/player/InputMapper.h"
#include "controller/states/StateBodies.h"
#include "core/MemoryStack.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/geometry/GeometryElement.h"
#include "engine/geometry/GeometryQueries.h"
#include "engine/level/Level.h"
#include "pawn/core/PawnPostures.h"
#include "pawn/geometry/TraversalProbes.h"

#include <algorithm>
#include <cmath>

using namespace ControllerMath;

namespace
{
// The search: how far the box reaches past the pawn's front and to each
// side, how far from the pawn a rail may lie, and the angle between the
// view's facing and the jump across the rail.
constexpr float SearchBehind = 10.0f;
constexpr float SearchAhead = 100.0f;
constexpr float SearchSide = 30.0f;
constexpr float SearchUpDown = 5.0f;
constexpr float SearchDistance = 80.0f;
constexpr float RailReachSlack = 32.0f;
constexpr float MaxJumpAngle = 0.93f; // radians
// The jump carries the pawn this far past its start (the jump animation's root motion).
constexpr float RailJumpForward = 96.0f;
constexpr uint8_t RailJumpMoveType = 20;

float HorizontalDistanceToSegment(const FVector& Point, const FVector& A, const FVector& B)
{
    const FVector Span = Flat(B - A);
    const float Length2 = Dot(Span, Span);
    float T = Length2 > 0.0f ? Dot(Flat(Point - A), Span) / Length2 : 0.0f;
    T = std::clamp(T, 0.0f, 1.0f);
    const FVector Nearest = A + Span * T;
    return SizeXY(Flat(Point - Nearest));
}
} // namespace

bool FindMercRailJump(AController* C, FVector& OutPoint, int32_t& OutYaw)
{
    APawn* Pawn = C ? C->Pawn : nullptr;
    ULevel* Level = Pawn ? Pawn->OwningLevel : nullptr;
    ALevelInfo* Info = Level ? Level->GetLevelInfoActor() : nullptr;
    if (!Info)
        return false;
    const FVector Location = Pawn->msPosition.Location;
    const float Radius = Pawn->msCollision.CollisionRadius;
    const float Height = Pawn->msCollision.CollisionHeight;
    const FVector Facing = FlatForward(C->ViewRotation.Yaw);
    const FVector Side(-Facing.Y, Facing.X, 0.0f);

    // The box ahead of the view at the rail's height.
    const FVector Base = Location - Facing * SearchBehind + FVector(0, 0, 96.0f - (Radius + 0.15f));
    FVector BoxMin = Base;
    FVector BoxMax = Base;
    for (const float Along : {Height - 1.0f, Height - 1.0f + SearchAhead})
        for (const float Across : {-SearchSide, SearchSide})
        {
            const FVector Corner = Base + Facing * Along + Side * Across;
            BoxMin = FVector(std::min(BoxMin.X, Corner.X), std::min(BoxMin.Y, Corner.Y), BoxMin.Z);
            BoxMax = FVector(std::max(BoxMax.X, Corner.X), std::max(BoxMax.Y, Corner.Y), BoxMax.Z);
        }
    BoxMin.Z -= SearchUpDown;
    BoxMax.Z += SearchUpDown;
    QueryGeometryElementsInIndexOrder(*Level, BoxMin, BoxMax);

    // The nearest rail within the search distance and the level's reach.
    const float Limit = std::min(SearchDistance, Info->MercRailReach + RailReachSlack);
    FGeometryElement* Rail = nullptr;
    float Best = Limit;
    for (FGeometryElement* Element : Level->GeometryQuery)
    {
        if (!Element || Element->GetKind() != GEK_Ledge || Element->TestFlag(GEF_Excluded))
            continue;
        FVector ClipMin;
        FVector ClipMax;
        if (!Element->ClipToBox(ClipMin, ClipMax, BoxMin, BoxMax))
            continue;
        FVector A;
        FVector B;
        Element->GetCurrentSegment(A, B);
        const float Distance = HorizontalDistanceToSegment(Location, A, B);
        if (Distance <= Best)
        {
            Best = Distance;
            Rail = Element;
        }
    }
    FVector A;
    FVector B;
    FVector ToReference;
    if (!Rail || !GetGeometryElementSegment(*Level, Rail->GlobalIndex, A, B, ToReference))
        return false;
    const FVector Span = Flat(B - A);
    const float Length = SizeXY(Span);
    if (Length <= 2.0f * Radius + 16.0f)
        return false;
    const FVector Along = Span * (1.0f / Length);

    // The rail's normal on the pawn's side; the jump goes across it, close
    // enough to the view's facing.
    FVector Normal(-Along.Y, Along.X, 0.0f);
    if (Dot(Flat(Location - A), Normal) < 0.0f)
        Normal = Normal * -1.0f;
    const FVector Jump = Normal * -1.0f;
    if (std::acos(std::clamp(Dot(Facing, Jump), -1.0f, 1.0f)) >= MaxJumpAngle)
        return false;

    // Where the facing line crosses the rail, clear of both its ends.
    const float Denominator = Facing.X * Along.Y - Facing.Y * Along.X;
    if (std::fabs(Denominator) < 1e-4f)
        return false;
    const FVector ToRail = Flat(A - Location);
    const float S = (Facing.X * ToRail.Y - Facing.Y * ToRail.X) / Denominator * -1.0f;
    if (S < Radius + 8.0f || Length - S < Radius + 8.0f)
        return false;
    const FVector Crossing = A + Along * S;
    const FVector Spot(Crossing.X + Normal.X * (Radius + 1.0f), Crossing.Y + Normal.Y * (Radius + 1.0f), Location.Z);

    // Nothing between the pawn and the spot, and a way over from it.
    FCheckHit Hit;
    if (!Level->TraceFirstBlockingHit(Hit, Pawn, Location, Spot, 4u, FVector(), GMemoryStack))
        return false;
    if (!ProbeAnimatedMove(Jump, *Info, Spot, *Pawn, nullptr, nullptr, false, false, RailJumpForward))
        return false;
    OutPoint = Spot;
    OutYaw = YawOf(Jump);
    return true;
}

bool UpdateMercRailJump(AController* C)
{
    APawn* Pawn = C->Pawn;
    Pawn->RailJumpAvailable = 0;
    Pawn->RailJumpHint = FVector();
    FVector Spot;
    int32_t Yaw = 0;
    if (!FindMercRailJump(C, Spot, Yaw))
        return false;
    if (!(C->ActionRequests & Request::GrabDownLatch))
    {
        // The HUD shows where the jump would start.
        Pawn->RailJumpHint = Spot;
        Pawn->RailJumpAvailable = 1;
        return false;
    }
    if (!TakeRailJumpPosture(C))
        return false;
    C->WalkToMoveType = RailJumpMoveType;
    C->WalkToDest = Spot;
    C->WalkToTolerance = 1.0f;
    C->WalkToCheckYaw = 1;
    C->WalkToYaw = Yaw;
    StartWalkTo(C);
    return true;
}

bool TakeRailJumpPosture(AController* C)
{
    APawn* Pawn = C->Pawn;
    if (IsCrouched(Pawn))
    {
        // The stand action, as for the ledge escape: it also puts back the
        // standing move set and camera.
        if (!CanStand(Pawn))
            return false;
        SendChangeAction(C, 1, false);
        return true;
    }
    SetPosture(Pawn, Postures::Standing);
    return true;
}
