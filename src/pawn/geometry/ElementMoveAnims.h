#pragma once
// The hand-over-hand animations of a pawn moving along its current element:
// idle on the main channel when it hangs still, the move sequence on the pipe
// node (channel 4) when it moves.

#include "core/Names.h"

class APawn;

// The sequence names of the hand-over-hand set: the idle and the move, and
// the seven pipe action sequences during which the pawn counts as moving
// along the pipe already.
struct FElementMoveAnims
{
    FName Idle;
    FName Move;
    FName MovingActions[7];
};

// Prepares the pawn for moving along its current element (hang adjusting on,
// blend time 0.25, no target element, grab time 0) and, when Install is set
// and the pawn has an element, installs the hand-over-hand animations: the
// idle when it moves slower than 5 along the element, else the move on the
// pipe node, blended in unless a pipe action already plays.
void InstallElementMoveAnims(APawn& Pawn, bool Install, const FElementMoveAnims& Anims);

// The same with the pawn's own hand-over-hand set (AnimPipeHIdle,
// AnimPipeHMove and the pipe actions' sequences).
void InstallElementMoveAnims(APawn& Pawn, bool Install);
