#pragma once
// The player controller's tick: view-target upkeep, the sprint gauge's
// refill, and for a local player the input mapper and its state's player
// tick (which raises the state's PawnMove). The pawn's own tick then runs
// its physics on the move the state asked for.

class APlayerController;

void TickPlayerController(APlayerController* Player, float DeltaSeconds);
