// The named event tables and the dispatch of named events.

#include "engine/actor/NamedEvents.h"

#include "engine/actor/Actor.h"
#include "engine/actor/InterestPoint.h"
#include "object/script/ScriptEvents.h"

namespace
{
// Keeps tables that map event names to actors with a value, and delivers a named event to its
// listeners. A table is an array of entries plus hash buckets, chained by entry index, with -1
// ending a chain. Actors in a table carry a flag for it, which lets removal skip the others.
// Dispatch copies the matching listeners, publishes the sender for the duration and calls each
// one's script, or the native handler of an interest point.
constexpr int32_t InitialBuckets = 8;

// Set only while DispatchNamedEvent runs; null otherwise.
AActor* CurrentSender = nullptr;

// Adds every name of the list for the actor to the table, flagging the actor.
void AddToTable(FNamedEventTable& Table, uint32_t Flag, const TArray<FName>& Names, AActor* Actor, int32_t Value)
{
    if (!Actor)
        return;
    for (FName Name : Names)
    {
        // Tested for each name, so an actor under deletion gets neither the flag nor an entry.
        if (Actor->IsBeingDeleted())
            continue;
        Actor->ActorFlags |= Flag;
        Table.FindOrAdd(Name, Actor, Value);
    }
}

void RemoveFromTable(FNamedEventTable& Table, uint32_t Flag, AActor* Actor)
{
    // The flag spares a walk over the whole table for actors that were not added.
    if (!Actor || !(Actor->ActorFlags & Flag))
        return;
    Table.RemoveActor(Actor);
    Actor->ActorFlags &= ~Flag;
}
} // namespace

FNamedEventTable::FNamedEventTable()
{
    Reset();
}

void FNamedEventTable::Reset()
{
    Entries.Empty();
    Buckets.Empty();
    Buckets.AddUninitialized(InitialBuckets);
    for (int32_t& Bucket : Buckets)
        Bucket = -1;
}

// Only an exact repeat of key, actor and value is dropped. The same actor under the same name with
// another value gets a second entry and is called twice.
void FNamedEventTable::FindOrAdd(FName Key, AActor* Actor, int32_t Value)
{
    for (int32_t Index = Buckets[BucketOf(Key)]; Index != -1; Index = Entries[Index].Next)
    {
        const FNamedEventEntry& Entry = Entries[Index];
        if (Entry.Key == Key && Entry.Actor == Actor && Entry.Value == Value)
            return;
    }
    Add(Key, Actor, Value);
}

void FNamedEventTable::Add(FName Key, AActor* Actor, int32_t Value)
{
    const int32_t Index = Entries.AddItem(FNamedEventEntry{-1, Key, Actor, Value});
    const int32_t Bucket = BucketOf(Key);
    Entries[Index].Next = Buckets[Bucket];
    Buckets[Bucket] = Index;
    // With 8 buckets the limit is 24 entries, so the 25th doubles them to 16; the next growth
    // comes with the 41st.
    if (Entries.Num() > 2 * Buckets.Num() + 8)
        Rehash(Buckets.Num() * 2);
}

void FNamedEventTable::Rehash(int32_t NewBucketCount)
{
    Buckets.Empty(NewBucketCount);
    Buckets.AddUninitialized(NewBucketCount);
    for (int32_t& Bucket : Buckets)
        Bucket = -1;
    // Rebuilt in entry order, so each chain keeps the newest entries first.
    for (int32_t Index = 0; Index < Entries.Num(); ++Index)
    {
        const int32_t Bucket = BucketOf(Entries[Index].Key);
        Entries[Index].Next = Buckets[Bucket];
        Buckets[Bucket] = Index;
    }
}

// Runs from the end so that a removal doesn't disturb the indices still to visit.
int32_t FNamedEventTable::RemoveActor(const AActor* Actor)
{
    int32_t Removed = 0;
    for (int32_t Index = Entries.Num() - 1; Index >= 0; --Index)
        if (Entries[Index].Actor == Actor)
        {
            Entries.Remove(Index);
            ++Removed;
        }
    if (!Removed)
        return 0;
    int32_t Size = Buckets.Num();
    // Halves while the buckets far outnumber the entries: 64 buckets with 10 entries go to 32 and
    // then 16, where 28 < 16 fails.
    while (Size > InitialBuckets && 2 * Entries.Num() + 8 < Size)
        Size /= 2;
    // Needed even at an unchanged size, because removals shift entries and leave the Next links
    // and bucket heads pointing at wrong indices.
    Rehash(Size);
    return Removed;
}

void FNamedEventTable::Collect(FName Key, TArray<FNamedEventEntry>& Out) const
{
    for (int32_t Index = Buckets[BucketOf(Key)]; Index != -1; Index = Entries[Index].Next)
        if (Entries[Index].Key == Key)
            Out.AddItem(Entries[Index]);
}

FNamedEventTable& GetNamedEventListeners()
{
    static FNamedEventTable Table;
    return Table;
}

FNamedEventTable& GetNamedEventEntries()
{
    static FNamedEventTable Table;
    return Table;
}

AActor* GetNamedEventSender()
{
    return CurrentSender;
}

void ResetNamedEventTables()
{
    GetNamedEventListeners().Reset();
    GetNamedEventEntries().Reset();
    CurrentSender = nullptr;
}

// ---------------------------------------------------------------------------
// The actor's side.

void AActor::AddNamedEventListeners(const TArray<FName>& Names, AActor* Actor, int32_t Value)
{
    AddToTable(GetNamedEventListeners(), AF_InEventListeners, Names, Actor, Value);
}

void AActor::AddNamedEventEntries(const TArray<FName>& Names, AActor* Actor, int32_t Value)
{
    AddToTable(GetNamedEventEntries(), AF_InEventEntries, Names, Actor, Value);
}

void AActor::RemoveFromNamedEventListeners(AActor* Actor)
{
    RemoveFromTable(GetNamedEventListeners(), AF_InEventListeners, Actor);
}

void AActor::RemoveFromNamedEventEntries(AActor* Actor)
{
    RemoveFromTable(GetNamedEventEntries(), AF_InEventEntries, Actor);
}

void AActor::DispatchNamedEvent(FName Name, AActor* Sender)
{
    // Works on a copy, since a handler may add or remove listeners and so move the table's
    // entries. Listeners added meanwhile miss this event.
    TArray<FNamedEventEntry> Listeners;
    GetNamedEventListeners().Collect(Name, Listeners);
    // Saved because a handler may dispatch another event; when that inner call returns, the outer
    // sender is current again.
    AActor* PreviousSender = CurrentSender;
    CurrentSender = Sender;
    for (const FNamedEventEntry& Listener : Listeners)
    {
        // Checked right before each call, as an earlier handler may have begun deleting this
        // actor.
        if (!Listener.Actor || Listener.Actor->IsBeingDeleted())
            continue;
        FScriptEventCall Call(Listener.Actor, ActorEvents::onSMS);
        if (!Call.IsFound())
        {
            // A point whose script has no onSMS hears the message natively.
            if (AInterestPoint* Point = Cast<AInterestPoint>(Listener.Actor))
                Point->NotifySMS(Listener.Value);
            continue;
        }
        Call.Add(FScriptEventValue(Name.GetIndex())).Add(FScriptEventValue(Listener.Value)).Call();
    }
    CurrentSender = PreviousSender;
}
