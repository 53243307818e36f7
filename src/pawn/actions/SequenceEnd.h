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
// A pawn whose names are its class's defaults is answered from a lookup built
// once per class; any other walks the table in order.
int32_t FindChannel0EndGroup(const APawn* Pawn, FName Sequence);

// The same answer by the ordered first-match walk alone.
int32_t FindChannel0EndGroupInOrder(const APawn* Pawn, FName Sequence);

// To be called after a pawn's sequence names (or a class's default names)
// change once it is playing: the per-class lookups and the cached verdict
// on whether a pawn's names are its class's are made again.
void NoteSequenceNamesChanged();
