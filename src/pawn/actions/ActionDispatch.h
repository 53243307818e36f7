#pragma once
// Numbered actions (0 to 399): the one entry that runs an action by its
// range's handler, and the two per-frame lists (six ids each) that carry
// actions between the owning client, the server and the other machines.

#include <cstdint>

class APawn;

// A handler of one range of fifty ids (a pair for 300-399).
using FPawnActionHandler = void (*)(APawn* Pawn, int32_t ActionId);
enum class EActionRange : int32_t
{
    Range0 = 0, // below 50, negative ids included
    Range50,
    Range100,
    Range150,
    Range200,
    Range250,
    Range300,
    Range350,
    Count
};
// Installs the handler of a range (null: the range does nothing). The
// ranges whose actions are not built yet start without one.
void SetActionHandler(EActionRange Range, FPawnActionHandler Handler);
FPawnActionHandler GetActionHandler(EActionRange Range);

void DispatchAction(APawn* Pawn, int32_t ActionId);
// Nothing for a dead (Health below 0) or deleted pawn.
void TryDispatchAction(APawn* Pawn, int32_t ActionId);
// Lists, runs and records the action; a full list drops it.
void QueueAuthorityAction(APawn* Pawn, int32_t ActionId);
void QueueClientAction(APawn* Pawn, int32_t ActionId);
void CancelQueuedActions(APawn* Pawn);

// The pawn's script natives.
void ChangeAction(APawn* Pawn, int32_t ActionId, bool bForce);
// Refuses ids outside 0..399: they come from a client.
void ServerChangeAction(APawn* Pawn, int32_t ActionId, bool bForce);
void ServerCallExecuteActionOnClient(APawn* Pawn, int32_t ActionId);

// The authority's list as the network updates send it: nine bits an id.
// Ids are masked to nine bits when packed.
uint64_t PackActions(const int32_t* Actions, int32_t Count);
void UnpackActions(uint64_t Packed, int32_t Count, int32_t* OutActions);
