#pragma once
// The pawn's actor tick: dormancy, rope release, the dispatch by network
// role, the server's replay of a remote player's moves, the timed states
// and slow motion.

#include <cstdint>

class APawn;

// The script tick: the Tick event, the state code and the timer.
void RunScriptTick(APawn* Pawn, float DeltaTime);
int32_t TickPawn(APawn* Pawn, float DeltaTime, int32_t TickKind);
// The server's own tick of a player's pawn while the server drives it.
void TickServerMoved(APawn* Pawn, float DeltaTime);
// The server's processing of the moves a remote player sent.
void ProcessRemoteMoves(APawn* Pawn, float DeltaTime);
// The timed smoke and sticky-shock states, then slow motion.
void TickTimedStates(APawn* Pawn, float DeltaTime);
