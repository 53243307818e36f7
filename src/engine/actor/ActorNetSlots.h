#pragma once
// The six per-connection replication slots of an actor: which channel carries
// the actor on a connection and when the actor is next due for an update
// there. A seventh connection finds no slot (the slots answer -1 / none).

#include <cstdint>

class AActor;
class UObject;

// The slot of the connection, or -1 (also while the slots are not in use).
int32_t FindConnectionSlot(const AActor* Actor, const UObject* Connection);
// The actor's channel on the connection, or none.
UObject* FindConnectionEntry(const AActor* Actor, const UObject* Connection);
// Replaces the channel of the connection's slot, else takes the first free
// slot; the slot, or -1 when all six are held.
int32_t SetConnectionEntry(AActor* Actor, UObject* Connection, UObject* Channel);
// Empties the connection's slot (the next update time stays).
void ClearConnectionEntry(AActor* Actor, const UObject* Connection);
// Sets the slot's next update time to the latest point of the update grid
// anchored at the old time that is not after Now (Slot -1: the connection's
// slot, made without a channel when missing).
void AdvanceConnectionUpdateTime(AActor* Actor, int32_t Slot, UObject* Connection, float Now);
// The slot's next update time (0 without a slot).
float GetConnectionUpdateTime(const AActor* Actor, int32_t Slot);
// The actor's priority over Time: an always-relevant actor's also grows with its
// update rate (a tenth of it, at most 1).
float ScaleNetPriority(const AActor* Actor, float Time);
