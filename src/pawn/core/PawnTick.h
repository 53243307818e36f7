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
// Whether the local player's controller, not the pawn's own tick, advances
// the pawn's animation: the pawn is the level's local player's and that
// player (not the server) drives it. The controller's tick then advances it
// after the player's input and state code (on a client, just before it moves
// the pawn); every other copy advances in its own tick. Exactly one of the
// two runs for any pawn in a frame.
bool IsAnimatedByLocalPlayer(const APawn* Pawn);
