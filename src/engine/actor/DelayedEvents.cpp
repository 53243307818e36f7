// Delayed named events on level time, and the physics module's open-entry flag.

#include "engine/actor/Actor.h"

#include "engine/level/Level.h"

void AActor::ScheduleDelayedEvent(int32_t* Counter, AActor* Actor, const FEventDelay& Pair, int32_t Value)
{
    // Counts the request before the null check, so a null Actor still raises the counter.
    if (Counter)
        ++*Counter;
    if (!Actor)
        return;
    // A zero or negative delay dispatches at once, inside this call, and never enters the list.
    if (Pair.Delay <= 0.0f)
    {
        DispatchNamedEvent(Pair.Event, Actor);
        return;
    }
    const double Clock = Actor->OwningLevel ? Actor->OwningLevel->LevelTime : 0.0;
    const float Due = float(double(Pair.Delay) + Clock);
    TArray<FDelayedEvent>& Events = Actor->msNetwork.DelayedEvents;
    int32_t Index = 0;
    // Keeps the list sorted by due time, because RunDueDelayedEvents tests only the front entry. A
    // delay of 2 at level time 10 is due at 12 and lands between entries due at 11 and 13.
    while (Index < Events.Num() && Events[Index].DueTime < Due)
        ++Index;
    Events.InsertItem(FDelayedEvent{Pair.Event, Due, Value}, Index);
}

void AActor::ScheduleDelayedEvents(AActor* Actor, const TArray<FEventDelay>& Pairs, int32_t* Counter, int32_t Value)
{
    for (const FEventDelay& Pair : Pairs)
        ScheduleDelayedEvent(Counter, Actor, Pair, Value);
}

void AActor::RunDueDelayedEvents(AActor* Actor, float Now)
{
    TArray<FDelayedEvent>& Events = Actor->msNetwork.DelayedEvents;
    // The record leaves the list before its dispatch, which may schedule more.
    while (Events.Num() && Now > Events[0].DueTime)
    {
        // Copied by value, since the entry is gone once Remove runs.
        const FName Event = Events[0].Event;
        Events.Remove(0);
        DispatchNamedEvent(Event, Actor);
    }
}

void AActor::RefreshOpenPhysicsEntriesFlag(AActor* Actor)
{
    uint32_t& Flags = Actor->msPhysics.PhysicsFlags;
    // Cleared first, so the flag stays off unless the scan finds an open entry.
    Flags &= ~PF_HasOpenPhysicsEntries;
    for (const TSArray<FPhysicsEntryRecord>& Records : Actor->msPhysics.PhysicsEntries)
        for (int32_t Index = 0; Index < Records.Num(); ++Index)
        {
            const FPhysicsEntryRecord& Record = Records.GetData()[Index];
            // An entry is open while it has no Reference and is not settled; one is enough to end
            // the scan.
            if (!Record.Reference && !(Record.Flags & PhysicsEntry_Settled))
            {
                Flags |= PF_HasOpenPhysicsEntries;
                return;
            }
        }
}
