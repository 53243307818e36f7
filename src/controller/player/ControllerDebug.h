#pragma once
// The controllers' debug display: the controller's own lines (its name,
// state and whether the server drives it) and, for a player, the line of
// the server's statistics of the moves it received from it.

#include "core/Array.h"
#include "engine/actor/ActorNatives.h"

#include <cstdint>

class AController;
class UObject;

namespace ControllerDebug
{
// Without a pawn: the actor's own lines. Otherwise the controller's three
// lines, then "     NO PLAYERREPLICATIONINFO" when it has no replication
// info (the replication info draws its own lines after them).
void BuildControllerLines(AController* Controller, TArray<FActorDebugLine>& Lines);
// The player's line of received-move statistics at level time Now.
FActorDebugLine MoveStatisticsLine(float Now);

void execControllerDisplayDebug(UObject* Object, void* Params, void* Result, uint32_t* Bits);
void execPlayerDisplayDebug(UObject* Object, void* Params, void* Result, uint32_t* Bits);
} // namespace ControllerDebug
