// Bumps and walls: the knowledge learns of them, and detour points lead the
// pawn round.

#include "ai/controller/AIAvoidance.h"

#include "ai/controller/AILocomotion.h"
#include "ai/controller/AIOrder.h"
#include "ai/controller/NPCPawn.h"
#include "ai/knowledge/KnowledgeBase.h"
#include "ai/nav/NavMesh.h"
#include "ai/nav/NavMeshQueries.h"
#include "ai/nav/NavPathSmoothing.h"
#include "ai/nav/NavTriangleSearch.h"
#include "controller/core/ControllerMath.h"
#include "controller/core/StateMachine.h"
#include "core/Random.h"
#include "engine/EngineServices.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/ScriptMembers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>

using namespace ControllerMath;

namespace
{
// Works out local ways round whatever the pawn runs into. ReportBump turns a bump into a stimulus
// for the knowledge. SideStepWall, WalkAround and GiveWayOnLadder first rule out the cases they
// leave alone, then, under the order lock, rewrite Controller.DetourPoints, note the pawn's place
// in DetourGoal and return true. A non-empty DetourPoints also marks a controller as detouring,
// which WalkAround checks on the other pawn. WalkAround may change the order's speed and path
// points as well, and the LastBumpTime it sets keeps SideStepWall from adding wall detours shortly
// afterwards.
float Uniform()
{
    // Random bits fill the 23-bit mantissa under the exponent of 1.0, which gives a float in [1,
    // 2); taking 1 off leaves [0, 1). Mantissa bits 0x400000 make 1.5 and so return 0.5.
    const uint32_t Bits = (NextPseudoRandom() & 0x7FFFFFu) | 0x3F800000u;
    float F;
    std::memcpy(&F, &Bits, sizeof(F));
    return F - 1.0f;
}

float Now(const AAIController& Controller)
{
    return Controller.Level ? Controller.Level->TimeSeconds : 0.0f;
}

bool InState(const AAIController& Controller, const char16_t* State)
{
    return ControllerStateName(&Controller) == FName(State);
}

// Things the pawn owns are no obstacles to it, and all three handlers turn them down. A null Other
// is not owned, so SideStepWall goes on without a wall actor.
bool OwnedByOwnPawn(const AAIController& Controller, const AActor* Other)
{
    return Other && Controller.Pawn && Other->Owner == Controller.Pawn;
}

// A point the pawn can walk to: found on the mesh near its triangle.
bool Reachable(const UNavMesh& Mesh, int32_t From, const FVector& P)
{
    // The search starts from triangle From, so with an invalid one no point counts as reachable.
    int32_t Nearest = -1;
    return Mesh.IsValidTriangle(From) && FindTriangleNearby(Mesh, From, P, 500.0f, Nearest) >= 0;
}

// A bone's origin of the actor's skeleton; the actor's location without one.
FVector BoneOrigin(AActor& Actor, int32_t Bone)
{
    FMeshServices* Meshes = GEngineServices.Meshes;
    UObject* Instance = Meshes ? Meshes->GetSkeletalInstance(&Actor) : nullptr;
    return Instance ? Meshes->BoneCoords(Instance, Bone, true).Origin : Actor.msPosition.Location;
}

// Gives the other pawn's controller only if that pawn is a mercenary under AI control with detour
// points set; null otherwise.
const AAIController* DetouringController(const AActor* Other)
{
    const auto* NPC = Cast<ANPCPawn>(Other);
    const auto* AI = NPC ? Cast<AAIController>(NPC->Controller) : nullptr;
    return AI && !AI->DetourPoints.empty() ? AI : nullptr;
}

// Signed yaw from B to A, with 65536 units to a full turn: 16384 is 90 degrees and 25000 about
// 137. The subtraction is done in 64 bits so that it cannot overflow before the wrap.
int32_t YawDifference(const FVector& A, const FVector& B)
{
    return Wrap16(int64_t(YawOf(A)) - YawOf(B));
}
} // namespace

void ReportBump(AAIController& Controller, AActor* Other, int PawnFlags)
{
    UAIKnowledgeBase* Kb = Controller.KnowledgeBase;
    if (!Kb || !Other || !(Other->ActorFlags3 & AF3_AIListened))
        return;
    // PawnFlags counts for pawns only; other actors are posted with 4 whatever the caller passes.
    if (Cast<APawn>(Other))
        Kb->PostStimulus(Other, BoneOrigin(*Other, 3), 1.0f, PawnFlags);
    else
        Kb->PostStimulus(Other, Other->msPosition.Location, 1.0f, 4);
}

bool SideStepWall(AAIController& Controller, const FVector& HitNormal, AActor* Wall)
{
    APawn* Pawn = Controller.Pawn;
    UAIKnowledgeBase* Kb = Controller.KnowledgeBase;
    UNavMesh* Mesh = ControllerNavMesh(Controller);
    // Only the horizontal part of the normal is used, since the detour is laid out in the plane.
    const FVector N = SafeUnit(Flat(HitNormal));
    if (!Pawn || !Kb || !Mesh || OwnedByOwnPawn(Controller, Wall) || !InState(Controller, u"MercWalking"))
        return false;
    const FVector Here = Pawn->msPosition.Location;
    const float Radius = Pawn->GetCollisionRadius();
    // Within one collision radius of the portal point the wall is left alone. A zero PortalPoint
    // means none is set.
    if (!Controller.PortalPoint.IsNullVector() && SizeXY(Here - Controller.PortalPoint) < Radius)
        return false;
    // LastBumpTime comes from pawn bumps in WalkAround. After one at 10.0, a wall hit at 12.0
    // drops the detour and is not handled; at 12.5 the side-step is possible again.
    if (Now(Controller) - Controller.LastBumpTime < 2.5f)
    {
        Controller.DetourPoints.clear();
        return false;
    }
    FNavRuntimeScope Scope(*Mesh);
    int32_t Triangle = Controller.NavTriangle;
    if (Mesh->IsValidTriangle(Triangle) && (Mesh->Triangles[Triangle].Flags & NavTriFlag::JumpUp))
        return false;
    // Three searches, each tried only when the one before found nothing: near the controller's own
    // triangle, then without that start, then for the nearest point on the mesh.
    int32_t Nearest = -1;
    Triangle = Mesh->IsValidTriangle(Triangle) ? FindTriangleNearby(*Mesh, Triangle, Here, 500.0f, Nearest) : -1;
    if (Triangle < 0)
        Triangle = FindTriangle(*Mesh, Here, -1);
    if (Triangle < 0)
    {
        FVector OnMesh;
        Triangle = FindNearestPointOnMesh(*Mesh, Here, -1, 0.0f, 0, false, OnMesh);
    }
    if (Triangle < 0)
    {
        // No triangle means no place for a detour, so a standing pawn is sent action 2 and the hit
        // is reported as not handled.
        if (!IsCrouched(Pawn))
            SendChangeAction(&Controller, 2);
        return false;
    }
    if (Mesh->Triangles[Triangle].Flags & NavTriFlag::NoSideStep)
        return false;
    // Only walking into the wall, not along it.
    if (std::abs(YawDifference(Controller.MoveDirection, N)) < 25000)
        return false;

    // Held to the return, because the order's path points are edited below.
    plat::ScopeLock Lock(*Kb->OrderLock);
    Controller.LastBumpedActor = nullptr;
    Controller.DetourPoints.clear();
    auto& Points = Kb->Order.PathPoints;
    // Drops leading points less than one unit from their successor; the last point always stays.
    while (Points.size() >= 2 && (Points[0] - Points[1]).SizeSquared() < 1.0f)
        Points.erase(Points.begin());
    // The normal turned by a quarter turn, so it runs along the wall.
    const FVector Along(N.Y, -N.X, 0.0f);
    const float U = Uniform(), V = Uniform();
    // U and V place the point 15 to 25 units sideways and 10 to 20 units off the wall; with both
    // at 0.5 that is 20 and 15. Both candidates share the same U and V, so they mirror each other.
    const FVector Back = N * (10.0f * (1.0f + V));
    const FVector Candidates[] = {Here + Along * (15.0f + 10.0f * U) + Back, Here - Along * (15.0f + 10.0f * U) + Back};
    FVector Chosen = Here + Back; // straight back when neither side is open
    // The first reachable candidate wins, so the +Along side is preferred when both are open.
    for (const FVector& Candidate : Candidates)
        if (Reachable(*Mesh, Controller.NavTriangle, Candidate))
        {
            Chosen = Candidate;
            break;
        }
    Controller.DetourPoints.push_back(Chosen);
    Controller.DetourGoal = Here;
    UpdatePortalPoint(Controller);
    return true;
}

bool WalkAround(AAIController& Controller, AActor* Other)
{
    APawn* Pawn = Controller.Pawn;
    UAIKnowledgeBase* Kb = Controller.KnowledgeBase;
    if (!Pawn || !Kb || !Other || OwnedByOwnPawn(Controller, Other))
        return false;
    // Posted before the checks below, so the knowledge also learns of doors and low things that
    // get no detour.
    ReportBump(Controller, Other, 4);
    if (ScriptMembers::IsOfClassNamed(Other, FName(u"Door")) || ScriptMembers::IsOfClassNamed(Other, FName(u"DoorSlave")))
        return false;
    const FVector Here = Pawn->msPosition.Location;
    // Low things are stepped over.
    if (ScriptMembers::IsOfClassNamed(Other, FName(u"Ingredients")) &&
        Other->msPosition.Location.Z + Other->GetCollisionHeight() - (Here.Z - Pawn->GetCollisionHeight()) < 32.0f)
        return false;
    // Points from the other actor towards this pawn, so adding it moves away from the other. It
    // keeps its vertical part.
    const FVector M = SafeUnit(Here - Other->msPosition.Location);
    // A running detour of two or more points is finished first; a single point may be replaced.
    if (Controller.DetourTimer > 0.0f && Controller.DetourPoints.size() > 1)
        return false;
    UNavMesh* Mesh = ControllerNavMesh(Controller);
    const float R = Pawn->GetCollisionRadius();
    auto* OtherPawn = Cast<APawn>(Other);

    plat::ScopeLock Lock(*Kb->OrderLock);
    FAIOrder& Order = Kb->Order;
    auto& Detours = Controller.DetourPoints;
    // The handled exits below go through here, so that DetourGoal is where the pawn stood at the
    // bump.
    const auto Done = [&]
    {
        Controller.DetourGoal = Here;
        return true;
    };
    // A different actor hit in the middle of a detour replaces the whole detour with one step of
    // two radii straight away from it. LastBumpedActor keeps the first one.
    if (!Detours.empty() && Controller.LastBumpedActor && Controller.LastBumpedActor != Other)
    {
        Detours = {Here + M * (2.0f * R)};
        return Done();
    }
    Controller.LastBumpedActor = Other;
    // Without a mesh no point counts as open.
    const auto Open = [&](const FVector& P) { return Mesh && Reachable(*Mesh, Controller.NavTriangle, P); };
    if (!OtherPawn)
    {
        // Hit nearly head-on, the pawn goes 50 units to one side, or to the other if the first is
        // not reachable; the second side is not tested. Hit at a flatter angle it goes 50 units
        // straight away. Either point goes before the detours already there.
        const FVector Flat_m = SafeUnit(Flat(M));
        if (std::abs(YawDifference(Controller.MoveDirection, Flat_m)) >= 25000)
        {
            const FVector Side(-Flat_m.Y, Flat_m.X, 0.0f);
            const FVector First = Here + Side * 50.0f;
            Detours.insert(Detours.begin(), Open(First) ? First : Here - Side * 50.0f);
        }
        else
            Detours.insert(Detours.begin(), Here + Flat_m * 50.0f);
        return Done();
    }
    // Set for pawns only; SideStepWall reads it.
    Controller.LastBumpTime = Now(Controller);
    // Positive when this pawn is the higher one. At 8 it steps aside in any case, at 3 only if the
    // other is already detouring.
    const float Height = Here.Z - Other->msPosition.Location.Z;
    if (Height > 5.0f || (std::fabs(Height) <= 10.0f && DetouringController(Other)))
    {
        // The upper (or the second) one steps aside onto a neighbouring triangle.
        if (Mesh && Mesh->IsValidTriangle(Controller.NavTriangle))
        {
            // Takes the neighbouring triangle whose centre is closest to a point two radii away
            // from the other. Squared distances are enough for the comparison.
            const FVector Aim = Here + M * (2.0f * R);
            int32_t Best = -1;
            float BestDistance = 0.0f;
            for (int32_t Neighbour : Mesh->Triangles[Controller.NavTriangle].Neighbour)
                if (Mesh->IsValidTriangle(Neighbour))
                {
                    const float Distance = (Mesh->Triangles[Neighbour].Center - Aim).SizeSquared();
                    if (Best < 0 || Distance < BestDistance)
                    {
                        Best = Neighbour;
                        BestDistance = Distance;
                    }
                }
            // Not final: the code goes on, and the checks below may still clear or replace this
            // point.
            if (Best >= 0)
            {
                Detours.insert(Detours.begin(), Mesh->Triangles[Best].Center);
                Order.Speed = Pawn->GroundSpeed * 0.6666667f;
            }
        }
    }
    // Seen from the other mercenary the height is above 5, so that one steps aside and this one
    // keeps to its path.
    if (Height < -5.0f && Cast<ANPCPawn>(Other))
    {
        Detours.clear();
        return Done();
    }
    auto& Points = Order.PathPoints;
    if (Points.empty() || SizeXY(Other->msPosition.Location - Points.back()) < Other->GetCollisionRadius())
    {
        // The other one stands where this one is going: it stops.
        Order.Speed = 0.0f;
        Points.clear();
        return Done();
    }
    // Signed yaw from the move direction to the other pawn; 90 degrees or more means it is not in
    // the way.
    const int32_t A = YawDifference(M * -1.0f, Controller.MoveDirection);
    if (std::abs(A) >= 16384)
        return Done(); // behind
    const FVector Dir = Controller.MoveDirection;
    // P is the side of growing yaw. Sigma picks the side away from the other pawn: if it stands
    // towards smaller yaw, A is negative and the way round is along +P.
    const FVector P(-Dir.Y, Dir.X, 0.0f);
    const float Sigma = A < 0 ? 1.0f : -1.0f;
    const FVector O = Other->msPosition.Location;
    // The distance between the two centres at which the pawns touch.
    const float S = R + Other->GetCollisionRadius();
    // The factor turns yaw units into radians. H is the sine of the angle to the other and tells
    // how far it already stands to one side, which shortens the step on the near side and
    // lengthens it on the far side.
    const float H = std::sin(float(std::abs(A)) * 9.58738e-5f);
    // With both radii 20, S is 40, so Near lies 50 units beside the other and 20 past it. At 45
    // degrees H is about 0.71, and the first step aside is only about 12 units.
    const FVector Near = O + P * (Sigma * (S + 10.0f)) + Dir * R;
    const FVector NearStart = Here + P * (Sigma * S * (1.0f - H));
    if (Open(NearStart) && Open(Near))
    {
        Detours = {NearStart, Near};
        return Done();
    }
    // The far way crosses in front of the other pawn, so it first goes to Behind, 3 units short of
    // touching, and then over to FarStart and past. At 45 degrees and S of 40 FarStart is about 68
    // units to the side.
    const FVector FarPoint = O - P * (Sigma * (S + 10.0f)) + Dir * R;
    const FVector FarStart = Here - P * (Sigma * S * (1.0f + H));
    const FVector Behind = O - Dir * (S + 3.0f);
    if (Open(FarPoint) && Open(FarStart) && Open(Behind))
    {
        Detours = {Behind, FarStart, FarPoint};
        return Done();
    }
    // Both ways are closed but the other is already detouring, so this pawn's detours stay as they
    // are.
    if (DetouringController(Other))
        return Done();
    // Last resort: straight away by two radii at full ground speed, or else back to the first path
    // point.
    Detours.clear();
    const FVector Away = Here + M * (2.0f * R);
    if (Open(Away))
    {
        Detours.push_back(Away);
        Order.Speed = Pawn->GroundSpeed;
    }
    else if (!Points.empty())
        Detours.push_back(Points.front());
    return Done();
}

bool GiveWayOnLadder(AAIController& Controller, AActor* Other)
{
    APawn* Pawn = Controller.Pawn;
    UAIKnowledgeBase* Kb = Controller.KnowledgeBase;
    UNavMesh* Mesh = ControllerNavMesh(Controller);
    if (!Pawn || !Kb || !Mesh || !Other || OwnedByOwnPawn(Controller, Other))
        return false;
    const bool OtherIsMerc = Cast<ANPCPawn>(Other) != nullptr;
    // Someone who is not a mercenary does not disturb a detour already set.
    if (!OtherIsMerc && !Controller.DetourPoints.empty())
        return false;
    const FVector Here = Pawn->msPosition.Location;
    // The one above, or the one already on the ladder while the other
    // climbs onto it, stays: the other one gives way.
    const bool Climbing = InState(Controller, u"OnLadder");
    const auto* OtherController = OtherIsMerc ? Cast<AAIController>(static_cast<APawn*>(Other)->Controller) : nullptr;
    if ((Climbing && OtherController && ControllerStateName(OtherController) == FName(u"OnLadder")) ||
        Here.Z > Other->msPosition.Location.Z)
        return false;

    plat::ScopeLock Lock(*Kb->OrderLock);
    FNavRuntimeScope Scope(*Mesh);
    const auto IsLadder = [&](int32_t T) { return Mesh->IsValidTriangle(T) && (Mesh->Triangles[T].Flags & NavTriFlag::Ladder); };
    // The pawn's own triangle if it is a ladder, else the ladder on the order's path that is
    // nearest in the plane. More than 200 units away the meeting is not handled here.
    int32_t Ladder = IsLadder(Controller.NavTriangle) ? Controller.NavTriangle : -1;
    if (Ladder < 0)
    {
        float Best = 0.0f;
        for (int32_t T : Kb->Order.Path)
            if (IsLadder(T))
            {
                const float Distance = SizeXY(Mesh->Triangles[T].Center - Here);
                if (Ladder < 0 || Distance < Best)
                {
                    Ladder = T;
                    Best = Distance;
                }
            }
    }
    if (Ladder < 0 || SizeXY(Mesh->Triangles[Ladder].Center - Here) > 200.0f)
        return false;
    // The exits: edges to ground that is no ladder, the lower and the higher.
    int32_t LowEdge = -1, HighEdge = -1;
    const FNavTriangle& T = Mesh->Triangles[Ladder];
    // Edge 0 joins vertices 0 and 1, edge 2 joins 2 and 0; Neighbour[Edge] lies across that edge.
    const auto Middle = [&](int32_t Edge)
    { return (Mesh->Vertices[T.Vertex[Edge]] + Mesh->Vertices[T.Vertex[(Edge + 1) % 3]]) * 0.5f; };
    for (int32_t Edge = 0; Edge < 3; ++Edge)
        if (Mesh->IsValidTriangle(T.Neighbour[Edge]) && !IsLadder(T.Neighbour[Edge]))
        {
            if (LowEdge < 0 || Middle(Edge).Z < Middle(LowEdge).Z)
                LowEdge = Edge;
            if (HighEdge < 0 || Middle(Edge).Z > Middle(HighEdge).Z)
                HighEdge = Edge;
        }
    // No way off this ladder triangle. With a single exit, LowEdge and HighEdge are the same.
    if (LowEdge < 0)
        return false;
    // A pawn on the ladder leaves by the lower exit; one not yet on it takes the higher.
    const int32_t Edge = Climbing ? LowEdge : HighEdge;
    const int32_t Exit = T.Neighbour[Edge];
    auto& Detours = Controller.DetourPoints;
    Detours.insert(Detours.begin(), Middle(Edge));
    // Off the ladder and a good way on: the first triangle more than 500
    // units from the exit (else the farthest).
    std::vector<uint8_t> Seen(size_t(Mesh->NumTriangles()), 0);
    // A breadth-first walk outwards from the exit that never enters a ladder. Triangles are marked
    // when queued, so none is queued twice. With centres at 200, 450 and 520 units it stops at the
    // third.
    std::deque<int32_t> Open{Exit};
    Seen[size_t(Exit)] = 1;
    const FVector ExitPoint = Middle(Edge);
    int32_t Goal = Exit;
    float GoalDistance = 0.0f;
    while (!Open.empty())
    {
        const int32_t At = Open.front();
        Open.pop_front();
        const float Distance = (Mesh->Triangles[At].Center - ExitPoint).Length();
        if (Distance > GoalDistance)
        {
            Goal = At;
            GoalDistance = Distance;
            if (Distance > 500.0f)
                break;
        }
        for (int32_t Next : Mesh->Triangles[At].Neighbour)
            if (Mesh->IsValidTriangle(Next) && !Seen[size_t(Next)] && !IsLadder(Next))
            {
                Seen[size_t(Next)] = 1;
                Open.push_back(Next);
            }
    }
    TArray<int32_t> Corridor;
    // A negative result means no path; the exit point alone is then the detour, and the meeting
    // still counts as handled.
    if (FindTrianglePath(*Mesh, Kb->PublishedCostMap, 0, Exit, Goal, &Corridor, nullptr, -1, 0.0f) >= 0.0f)
    {
        TArray<FVector> Points;
        SmoothNavPath(Corridor, ExitPoint, Points, *Mesh, Mesh->Triangles[Goal].Center);
        // Goes in behind the exit point and before older detours. The first smoothed point is left
        // out, as the exit point already stands in its place; an empty result inserts nothing.
        Detours.insert(Detours.begin() + 1, Points.begin() + (Points.Num() > 0 ? 1 : 0), Points.end());
    }
    Controller.DetourGoal = Here;
    return true;
}
