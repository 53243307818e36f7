// The interim orders of the thinking step (see the header).

#include "ai/decision_network/InterimOrders.h"

#include "ai/decision_network/AIBrain.h"
#include "ai/decision_network/SelectionOrders.h"
#include "ai/knowledge/KnowledgeBase.h"
#include "engine/actor/ControllerRecords.h"

void PublishInterimOrders(FAIBrain& Brain)
{
    UAIKnowledgeBase& Kb = Brain.KnowledgeBase;
    FAIKBEntry* Best = nullptr;
    for (const auto& Entry : Kb.Rows[AIKB_EnemyPawn])
        if (Entry->IsConfirmed() && (!Best || Entry->Intensity > Best->Intensity))
            Best = Entry.get();
    LetGoOfPreviousTarget(Kb, Best);
    if (Best)
        ClaimSeenTarget(Kb, *Best);
    plat::ScopeLock Lock(*Kb.OrderLock);
    if (Best)
    {
        Kb.Order.Target = Best;
        Kb.Order.LookAt = Best;
        Kb.Order.Mode = 2;
        Kb.Order.SpeedFactor = 1.0f;
        Kb.Order.Goal = Best->GetLocation(); // where the pawn is believed to be
        return;
    }
    Kb.Order.Target = nullptr;
    Kb.Order.LookAt = nullptr;
    Kb.Order.Mode = 1;
    Kb.Order.SpeedFactor = 0.5f; // a patrol walks at half pace
    // Patrol: the route points in turn, the next one once this one is near.
    const auto& Route = Kb.Rows[AIKB_RoutePoint];
    if (Route.empty())
        return;
    Brain.PatrolIndex %= int32_t(Route.size());
    const FVector Goal = Route[size_t(Brain.PatrolIndex)]->GetNavLocation();
    const FVector Offset = Goal - Kb.Snapshot.SelfLocation;
    if (Offset.X * Offset.X + Offset.Y * Offset.Y < 100.0f * 100.0f)
        Brain.PatrolIndex = (Brain.PatrolIndex + 1) % int32_t(Route.size());
    Kb.Order.Goal = Route[size_t(Brain.PatrolIndex)]->GetNavLocation();
}
