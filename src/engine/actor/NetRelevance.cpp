#include "engine/actor/NetRelevance.h"

#include "engine/Engine.h"
#include "engine/EngineSubsystems.h"
#include "engine/actor/Actor.h"
#include "engine/actor/InfoActors.h"
#include "engine/level/Level.h"

#include <algorithm>
#include <vector>

namespace
{
// The relevance time of every actor, held as the one level time that can
// matter: a stamp older than the level's current time only ever answers
// "differs", so the actors stamped at the current time of one level are the
// whole record. It starts afresh when the level or its time moves on.
struct FRelevanceStamps
{
    const ULevel* Level = nullptr;
    float Time = 0.0f;
    std::vector<const AActor*> Actors;
};
FRelevanceStamps Stamps;

float LevelTime(const AActor* Actor)
{
    return Actor->Level ? Actor->Level->TimeSeconds : 0.0f;
}

bool IsCurrent(const AActor* Actor)
{
    return Stamps.Level == Actor->OwningLevel && Stamps.Time == LevelTime(Actor);
}

void Stamp(const AActor* Actor)
{
    if (!IsCurrent(Actor))
    {
        Stamps.Level = Actor->OwningLevel;
        Stamps.Time = LevelTime(Actor);
        Stamps.Actors.clear();
    }
    if (std::find(Stamps.Actors.begin(), Stamps.Actors.end(), Actor) == Stamps.Actors.end())
        Stamps.Actors.push_back(Actor);
}
} // namespace

bool RelevanceChangedNow(const AActor* Actor)
{
    return Actor && IsCurrent(Actor) &&
           std::find(Stamps.Actors.begin(), Stamps.Actors.end(), Actor) != Stamps.Actors.end();
}

void MakeActorIrrelevant(AActor* Actor, AController*)
{
    ULevel* Level = Actor ? Actor->OwningLevel : nullptr;
    if (!Level || (Actor->ActorFlags & AF_OutsideLists) || Actor->IsBeingDeleted())
        return;
    Actor->ActorFlags |= AF_OutsideLists;
    // A pending actor is in none of the lists; its release leaves it out
    // of them while the flag is set.
    if (!(Actor->msNetwork.NetFlags & NF_PendingActor))
    {
        int32_t Index = -1;
        {
            FListWriteGuard Guard(Level->Actors[ActorList_All]);
            Index = Level->Actors.FindDynamicActor(Actor);
        }
        // Holes, not removals: a walk of the lists in progress goes on.
        if (Index >= 0)
            Level->Actors.ClearActor(Actor, Index);
    }
    Level->SideActors.AddUniqueItem(Actor);
    Stamp(Actor);
    if (Level->Engine && Level->Engine->Audio)
        Level->Engine->Audio->NoteActorDestroyed(Actor);
    if (Actor->msNetwork.Role != ROLE_Authority)
        SendActorEvent(Actor, FName(u"ActorIsIrrelevant"));
}

void MakeActorRelevant(AActor* Actor)
{
    ULevel* Level = Actor ? Actor->OwningLevel : nullptr;
    if (!Level || Actor->IsBeingDeleted())
        return;
    if (Actor->ActorFlags & AF_OutsideLists)
    {
        Actor->ActorFlags &= ~AF_OutsideLists;
        Level->SideActors.RemoveItem(Actor);
        if (!RelevanceChangedNow(Actor) && !(Actor->msNetwork.NetFlags & NF_PendingActor))
            Level->PendingActors.AddPendingActor(Actor);
        // The pending set's release puts it in the lists; otherwise it goes
        // back at once.
        if (!(Actor->msNetwork.NetFlags & NF_PendingActor))
            Level->Actors.AddActor(Actor);
    }
    Stamp(Actor);
}
