#pragma once
// The pawn's actions 300 to 399: a run mark, the head reaction, the second
// aim grid, the catches out of a fall (which the fall's grab search starts),
// the escapes over a rail, the hand items on the right hand and the idle
// variations on channel 8. Two handlers, one for 300-349 and one for 350-399.

#include <cstdint>

class APawn;

void RunCatchAction(APawn* Pawn, int32_t ActionId);
void RunHandItemAction(APawn* Pawn, int32_t ActionId);
// Installs both handlers for their ranges unless handlers are there.
void InstallHandItemActions();
void RemoveHandItemActions();
