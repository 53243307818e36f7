#pragma once
// The room checks around a ladder: the way out over its top, the way round
// it to its other side, the drop below a climber; and the ladder state's
// start.

#include "core/Names.h"
#include "core/math/Rotator.h"
#include "core/math/Vector.h"

#include <cstdint>

class APawn;
class UObject;

// Whether the climb-out path from Start (along Rotation's forward axis by
// the climb-out animation's root motion) is clear. Out: 0 when a standing
// pawn fits (tried only from above), 1 when only a crouching one does.
bool CanClimbOutAtTop(const FRotator& Rotation, const FVector& Start, APawn* Pawn, int32_t& Out, bool bFromAbove);

// Whether the way round the ladder to its other side is clear: sideways to
// the side SideFlag names, forward past the ladder, back sideways.
bool CanStepAroundLadder(APawn* Pawn, bool bSideFlag);

// Nothing within 69 below the pawn's capsule; false while it climbs to a rung.
bool IsDropClear(APawn* Pawn);

void PawnOnLadderBeginState(APawn* Pawn);

// The ladder state's mix: the climbing cycle on channel 4 follows the
// pawn's height (one cycle for two rungs), the hand-side idle on channel 0.
void PawnOnLadderMix(APawn* Pawn, float DeltaTime);
// The rung sounds whose frames (of a cycle of FrameCount frames) lie
// between the normalised positions From and To, in frame order, into Out
// (room for four); their count. A sound the pawn lacks is skipped.
int32_t RungSoundsPassed(const APawn* Pawn, int32_t FrameCount, float From, float To, UObject** Out);
// Plays those of the climbing cycle Cycle (nothing without the mesh's sequence).
void PlayRungSounds(APawn* Pawn, FName Cycle, float From, float To);
