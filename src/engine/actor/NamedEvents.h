#pragma once
// Named events: actors register under event names in two process-wide
// tables, and dispatching a name calls the script function "onSMS"(name,
// value) of every actor registered under it in the dispatch table (newest
// registration first). The second table is only read by the AI's knowledge
// code, which asks who is registered under a name.
//
// Each table is a hash multimap of {name, actor, value} entries whose bucket
// array starts at 8 and is a power of two: it doubles when the count exceeds
// twice its size plus 8 and is halved again after removals while twice the
// count plus 8 stays below its size.
//
// The actor's tear-down and the level's destroy remove an actor's entries
// (AActor::RemoveFromNamedEventListeners / ...Entries); registrations made
// during a dispatch are not seen by it, and an actor destroyed by an earlier
// "onSMS" of the same dispatch is skipped. Game thread only.

#include "core/Array.h"
#include "core/Names.h"

#include <cstdint>

class AActor;

struct FNamedEventEntry
{
    int32_t Next = -1; // the next entry of the bucket's chain
    FName Key;
    AActor* Actor = nullptr;
    int32_t Value = 0;
};

class FNamedEventTable
{
public:
    FNamedEventTable();
    FNamedEventTable(const FNamedEventTable&) = delete;
    FNamedEventTable& operator=(const FNamedEventTable&) = delete;

    // Adds the entry unless exactly that entry exists.
    void FindOrAdd(FName Key, AActor* Actor, int32_t Value);
    // Removes every entry of the actor; the number removed.
    int32_t RemoveActor(const AActor* Actor);
    // The entries of a key in chain order (the most recently added first).
    void Collect(FName Key, TArray<FNamedEventEntry>& Out) const;
    int32_t Num() const { return Entries.Num(); }
    int32_t BucketCount() const { return Buckets.Num(); }
    void Reset();

private:
    void Add(FName Key, AActor* Actor, int32_t Value);
    void Rehash(int32_t NewBucketCount);
    int32_t BucketOf(FName Key) const { return Key.GetIndex() & (Buckets.Num() - 1); }

    TArray<FNamedEventEntry> Entries;
    TArray<int32_t> Buckets; // entry indices, -1 for empty
};

// The dispatch table and the second table.
FNamedEventTable& GetNamedEventListeners();
FNamedEventTable& GetNamedEventEntries();
// The actor whose dispatch is running (null outside dispatches).
AActor* GetNamedEventSender();
// Empties both tables back to 8 buckets (tests).
void ResetNamedEventTables();
