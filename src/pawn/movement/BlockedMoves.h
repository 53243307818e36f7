#pragma once
// Blocked walking moves: the rest of a blocked sub-step climbs a step, walks
// up a slope or slides along the wall; and the step detection of the floor
// probes. The resolution recurses through its partial moves, bounded by a
// process-wide depth counter.

#include "core/math/Vector.h"

#include <cstdint>

class APawn;
struct FMoveHit;

// Resolutions in progress (0 between walking steps).
int32_t GetBlockedMoveDepth();
// Back to 0 (tests).
void ResetBlockedMoveDepth();

void ResolveBlockedMove(APawn* Pawn, const FVector& Rest, const FMoveHit& Hit, int32_t SurfaceKind,
                        const FVector& FullMove);
void StepUp(APawn* Pawn, const FVector& Rest, const FMoveHit& Hit, float StepHeight, const FVector& FullMove);
void WalkUpSlope(APawn* Pawn, const FMoveHit& Hit, const FVector& Rest, const FVector& FullMove);
void SlideAlongWall(APawn* Pawn, const FMoveHit& Hit, const FVector& Rest, const FVector& FullMove);
void DetectSteps(APawn* Pawn, const FVector& FloorNormal, const FVector& FloorLocation);

// What a floor hit within reach of the feet tells the pawn: steps on a
// sloped floor of another kind than ground (when Wish does not point into
// it), or the slope of ground.
void NoteFloorShape(APawn* Pawn, const FVector& Normal, const FVector& Location, int32_t SurfaceKind,
                    const FVector& Wish);
