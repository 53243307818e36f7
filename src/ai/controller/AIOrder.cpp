// Publishing the order: the selection of the thinking step becomes a path
// on the navigation mesh, smoothed into points, under OrderLock.

#include "ai/controller/AIOrder.h"

#include "ai/controller/AILocomotion.h"
#include "ai/controller/AIOrderPublishing.h"
#include "ai/knowledge/KnowledgeBase.h"
#include "ai/knowledge/PathRequests.h"
#include "ai/nav/NavHierarchicalSearch.h"
#include "ai/nav/NavMesh.h"
#include "ai/nav/NavMeshQueries.h"
#include "ai/nav/NavPathSmoothing.h"
#include "ai/nav/NavTriangleSearch.h"

#include <algorithm>

// Turns the goal chosen by the thinking step into the triangles and smoothed points the locomotion
// walks, and plans them again when the blocked triangles change. Publishing tries the pursued
// entry's own corridor, then the path already being walked, then a new search, and otherwise
// leaves a straight line with an empty Path. Replanning goes through the macro nodes, so its
// corridor may stop short of the goal. Both hold OrderLock throughout, because the game thread
// reads the same order and sets Reached.
void ResetAIOrder(FAIOrder& Order)
{
    // Goal, Direction, the look vectors, Serial and PublishTime are left as they were. The emptied
    // path is enough to make the next publication plan afresh.
    Order.Target = nullptr;
    Order.LookAt = nullptr;
    Order.ActionEntry = nullptr;
    Order.Mode = 0;
    Order.Action = 0;
    Order.ModeArg = 0;
    Order.ModeDone = 0;
    Order.Stance = 0;
    Order.StanceArg = 0;
    Order.SpeedFactor = 0.0f;
    Order.Speed = 0.0f;
    Order.Path.clear();
    Order.PathPoints.clear();
    Order.PathGoalTriangle = -1;
    Order.PathNextMacroNode = -1;
    Order.Reached = 0;
}

// Called with OrderLock still held, so a slow log function also keeps the game thread waiting for
// the order.
FAIOrderLog GAIOrderLog = nullptr;

// Expects Goal, Target, LookAt and SpeedFactor to be set already; the path, speed and look point
// are derived from them here.
bool PublishAIOrders(UAIKnowledgeBase& Kb)
{
    plat::ScopeLock Lock(*Kb.OrderLock);
    FAIOrder& Order = Kb.Order;
    // Pursuing or looking at an enemy lowers the bar of confirmation.
    const bool Alert = Order.Target && Order.Target->Type == AIKB_EnemyPawn;
    Kb.ConfirmThreshold = Alert ? Kb.AlertConfirmThreshold : Kb.RelaxedConfirmThreshold;
    // Taken before Goal can move to the reachable point below, so without a LookAt entry the look
    // stays on the goal as chosen.
    Order.LookPoint = Order.LookAt ? Order.LookAt->GetLocation() : Order.Goal;
    const FVector Start = Kb.Snapshot.SelfLocation;
    UNavMesh* Mesh = Kb.NavMesh;
    bool HasPath = false;
    bool Kept = false;
    // Friends read how far this AI still has to go to its destination.
    float TargetPathLength = -1.0f;
    if (Mesh && Mesh->NumTriangles() > 0)
    {
        // A pursued entry's own path request gives the corridor when it
        // reaches the goal; the smoothed points are made again only when
        // the corridor or the goal changed.
        if (Order.Target)
        {
            FAIPathInfo& Info = *Order.Target->GetPathInfo(Kb.RegistryIndex);
            ResolveAIPathRequest(Kb, Info, Order.Goal);
            TargetPathLength = Info.PathLength;
            const int32_t Count = Info.TrianglePath.Num();
            // A corridor that ends in another triangle covers only part of the way and is passed
            // over, leaving the choice to the steps below.
            if (Info.PathLength >= 0.0f && Count > 0 && Info.TrianglePath[Count - 1] == Info.Triangle)
            {
                const std::vector<int32_t> Corridor(Info.TrianglePath.begin(), Info.TrianglePath.end());
                const bool Same = Corridor == Order.Path && Order.PathGoalTriangle == Info.Triangle &&
                                  !Order.PathPoints.empty() &&
                                  (Order.PathPoints.back() - Info.ReachablePoint).SizeSquared() < 1.0f;
                // Moved even when the corridor is unchanged, so that the smoothing and later
                // same-goal tests work with the point that can be reached.
                Order.Goal = Info.ReachablePoint;
                if (!Same)
                {
                    FNavRuntimeScope Scope(*Mesh);
                    TArray<FVector> Points;
                    SmoothNavPath(Info.TrianglePath, Start, Points, *Mesh, Order.Goal);
                    Order.Path = Corridor;
                    Order.PathPoints.assign(Points.begin(), Points.end());
                    Order.PathGoalTriangle = Info.Triangle;
                }
                HasPath = true;
            }
        }
        FNavRuntimeScope Scope(*Mesh);
        // The same goal keeps the path the pawn is walking (the locomotion
        // consumes its points); a new goal is planned afresh.
        if (!HasPath && !Order.Path.empty() && !Order.PathPoints.empty() &&
            (Order.PathPoints.back() - Order.Goal).SizeSquared() < 1.0f)
        {
            HasPath = true;
            Kept = true;
        }
        // With a path in hand both stay -1, which skips the search.
        const int32_t From = HasPath ? -1 : FindTriangle(*Mesh, Start, Kb.Snapshot.NavTriangle);
        const int32_t To = HasPath ? -1 : FindTriangle(*Mesh, Order.Goal, Order.PathGoalTriangle);
        if (From >= 0 && To >= 0)
        {
            TArray<int32_t> Corridor;
            // Start and goal in one triangle need no search: from 12 to 12 the corridor stays
            // empty here and becomes {12} below. A negative cost means no way was found.
            if (From == To || FindTrianglePath(*Mesh, Kb.CostMap, 0, From, To, &Corridor, nullptr, -1, 0.0f) >= 0.0f)
            {
                if (Corridor.Num() == 0)
                    Corridor.AddItem(From);
                TArray<FVector> Points;
                SmoothNavPath(Corridor, Start, Points, *Mesh, Order.Goal);
                Order.Path.assign(Corridor.begin(), Corridor.end());
                Order.PathPoints.assign(Points.begin(), Points.end());
                Order.PathGoalTriangle = To;
                Order.Reached = 0;
                HasPath = true;
            }
        }
    }
    // Sent at each publication, as -1 without a pursued entry, so friends do not go on reading the
    // length of an abandoned pursuit.
    if (Mesh && Kb.Registered)
        SetAIPawnTargetPathLength(*Mesh, Kb.RegistryIndex, TargetPathLength);
    if (!HasPath)
    {
        // The empty Path makes the straight line fail the same-goal test, so the next publication
        // tries the mesh again.
        Order.Path.clear();
        Order.PathPoints = {Start, Order.Goal};
        Order.PathGoalTriangle = -1;
    }
    // The decision's share of the pawn's pace; a crawl is raised to 100.
    if (Order.SpeedFactor > -1.0f)
    {
        // At a ground speed of 400, a factor of 0.2 gives 80, raised to 100, while a factor of 0
        // stays 0 and stops the pawn. A factor of -1 or less skips this and keeps the earlier
        // Speed.
        Order.Speed = Kb.Snapshot.GroundSpeed * Order.SpeedFactor;
        if (Order.Speed > 0.0f && Order.Speed < 100.0f)
            Order.Speed = 100.0f;
    }
    // Must follow the speed calculation, which would otherwise set a pawn that has already arrived
    // walking again.
    if (Kept && Order.Reached)
        Order.Speed = 0.0f;
    if (!Kept && Kb.Controller)
        UpdatePortalPoint(*Kb.Controller);
    // The game thread reads the costs the order was planned with.
    Kb.PublishedCostMap = Kb.CostMap;
    ++Order.Serial;
    Order.PublishTime = Kb.Now;
    if (GAIOrderLog)
        GAIOrderLog(Kb, Order);
    return HasPath;
}

void ReplanAfterCostMapChange(UAIKnowledgeBase& Kb, const std::vector<int32_t>& Blocked)
{
    plat::ScopeLock Lock(*Kb.OrderLock);
    FNavCostMap& Map = Kb.CostMap;
    if (!Map.Dirty)
    {
        Map.Rebuilt = 0;
        return;
    }
    // Compared before the old list is emptied. Order counts: {3, 7} against {7, 3} is a change.
    const bool Same = std::equal(Blocked.begin(), Blocked.end(), Map.BlockedTriangles.GetData(),
                                 Map.BlockedTriangles.GetData() + Map.BlockedTriangles.Num());
    Map.BlockedTriangles.Empty();
    Map.Rebuilt = 1;
    for (int32_t Triangle : Blocked)
        Map.BlockedTriangles.AddItem(Triangle);
    // The levels are computed again with the new blocked list; an unchanged
    // list keeps the searches remembered under it.
    if (Same)
        Map.BuiltFor = nullptr;
    else
        MarkCostMapChanged(Map);
    Map.Dirty = 0;
    for (auto& Row : Kb.Rows)
        for (auto& Entry : Row)
        {
            FAIPathInfo* Info = Entry->PathInfo.get();
            if (!Info)
                continue;
            // The emptied corridor is what stops PublishAIOrders from using this request, since a
            // length of 0 alone would pass its test.
            Info->TrianglePath.Empty();
            Info->PathLength = 0.0f;
            Info->NextMacroNode = -1;
            if (!Info->Located)
                Info->Triangle = -1;
            Info->ResolvedThisStep = 0;
        }

    FAIOrder& Order = Kb.Order;
    UNavMesh* Mesh = Kb.NavMesh;
    // A straight-line order has no triangles to search again; only the map and the requests change
    // for it.
    if (Order.Path.empty() || !Mesh)
        return;
    Order.Reached = 0;
    FNavRuntimeScope Scope(*Mesh);
    // Reads the old path's last triangle, so it has to come before the path is cleared.
    int32_t GoalTriangle = FindTriangle(*Mesh, Order.Goal, Order.Path.back());
    if (GoalTriangle < 0)
    {
        FVector OnMesh;
        GoalTriangle = FindNearestPointOnMesh(*Mesh, Order.Goal, -1, 90.0f, 0, true, OnMesh);
        // No mesh point near the goal: the old path and points stay in place.
        if (GoalTriangle < 0)
            return;
        Order.Goal = OnMesh;
    }
    Order.Path.clear();
    TArray<int32_t> Macro;
    TArray<int32_t> Corridor;
    float Length = -1.0f;
    int32_t Exposure = 0;
    // If no corridor comes back, Path and PathPoints both end up empty.
    FindPath(*Mesh, Kb.Snapshot.NavTriangle, GoalTriangle, &Macro, &Corridor, Map, &Length, &Exposure, 0);
    Order.Path.assign(Corridor.begin(), Corridor.end());
    Order.PathGoalTriangle = GoalTriangle;
    Order.PathNextMacroNode = Macro.Num() > 0 ? Macro[0] : -1;
    FVector End = Order.Goal;
    // With macro nodes {5, 9} left over, the points lead to the centre of node 5's triangle while
    // Goal stays put. Their end then normally differs from Goal, so the next publication does not
    // take this partial path for a finished one.
    if (Order.PathNextMacroNode != -1 && Mesh->IsValidTriangle(Mesh->MacroNodes[Order.PathNextMacroNode].Triangle))
        End = Mesh->Triangles[Mesh->MacroNodes[Order.PathNextMacroNode].Triangle].Center;
    TArray<FVector> Points;
    if (Corridor.Num() > 0)
        SmoothNavPath(Corridor, Kb.Snapshot.SelfLocation, Points, *Mesh, End);
    Order.PathPoints.assign(Points.begin(), Points.end());
}
