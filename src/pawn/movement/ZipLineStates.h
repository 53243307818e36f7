#pragma once
// The zip-line state's natives beside its physics: the end of the state,
// the animation mix with the sparks at the hand, and the hand notifies that
// take and let go of the line's rope.

class APawn;

void PawnOnZipLineEndState(APawn* Pawn);
void PawnOnZipLineMix(APawn* Pawn, float DeltaTime);
void NotifyZipLineLeftCatch(APawn* Pawn);
void NotifyZipLineRightCatch(APawn* Pawn);
void NotifyZipLineLeftRelease(APawn* Pawn);
void NotifyZipLineRightRelease(APawn* Pawn);
