#pragma once
// The pawn's replicated properties for one channel update, and its answers
// when a client starts or stops receiving it.
//
// The pawn's properties are the script side's: each is found once by name
// in the pawn's class, so a class that does not declare one simply never
// lists it. Two bits of the actor decide the groups: net-dirty (the
// channel's change group: grab partners, hand positions, traversal and
// root-motion state) and net owner (Owner and Controller go only to the
// owning connection). The health, vision and effect group goes with every
// authority update.

#include <cstdint>

class APawn;
class FRepReferenceContext;

// The actor's list followed by the pawn's own rows; answers the new end.
int32_t* BuildPawnReplicationList(APawn* Pawn, const uint8_t* Recent, int32_t* Cursor, FRepReferenceContext* Context);

// A client starts receiving the pawn: it is placed at its replicated
// InitLocation, joins the collision world and starts with no action running.
void PawnActorIsRelevant(APawn* Pawn);
// A client stops receiving the pawn: it leaves the collision world and lets
// go of its hook rope, hook and zip line rope.
void PawnActorIsIrrelevant(APawn* Pawn);

// True when the pawn has a controller and that controller is a local player's.
bool ControllerIsLocalPlayer(const APawn* Pawn);
