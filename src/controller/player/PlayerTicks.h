#pragma once
// The player controller's tick: view-target upkeep, the sprint gauge's
// refill, and for a local player the input mapper and its state's player
// tick (which raises the state's PawnMove). The pawn's own tick then runs
// its physics on the move the state asked for.

class APlayerController;

void TickPlayerController(APlayerController* Player, float DeltaSeconds);

// The pawn's pre-move update that its own tick leaves to the local player
// (IsAnimatedByLocalPlayer): advances the pawn's animation by DeltaSeconds.
// Nothing for any other pawn, which animates in its own tick.
void AdvanceOwnPawnAnimation(APlayerController* Player, float DeltaSeconds);

// The field of view closes on DesiredFOV by 0.9 of the gap a second, at
// least 7 degrees a step, and takes it once within 10 degrees; it holds
// while the menus are up. The view adjustment at the end of the pawn's
// eye-height update calls it; the local player's own tick calls it when no
// such update reaches the player (ViewEasedByOwnPawn false).
void UpdateFieldOfView(APlayerController* Player, float DeltaSeconds);
// Whether the player's own pawn's post-tick eases the player's view.
bool ViewEasedByOwnPawn(const APlayerController* Player);
