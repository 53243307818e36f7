#pragma once
// What follows the end of a sequence the pawn's actions played: the mesh's
// end notice goes to the controller and to the pawn, whose end-of-sequence
// chain picks the next sequence, movement set, state, physics mode or
// action. Channel 0's rules are one ordered table (ended sequence, what
// follows): the first row naming the sequence acts.

#include "core/Names.h"

#include <cstdint>

class APawn;

// The mesh's notice that slot Slot of the pawn's node named Node ended its
// sequence: the controller's "CtrlSeqAnimEnd", then (for a living pawn) the
// pawn's "SeqAnimEnd" (its script's, else PawnSeqAnimEnd).
void RelayPawnAnimEnd(APawn* Pawn, FName Node, int32_t Slot);

// The pawn's end-of-sequence chain (the native body of "SeqAnimEnd").
void PawnSeqAnimEnd(APawn* Pawn, FName Node, int32_t Channel, FName Sequence);

// The channel-0 group that names Sequence for this pawn (1 to 60), 0 for none.
int32_t FindChannel0EndGroup(const APawn* Pawn, FName Sequence);
