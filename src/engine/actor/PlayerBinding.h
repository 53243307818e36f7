#pragma once
// Binding a player (a viewport or a network connection) to its player
// controller: the player's previous controller lets go, the two point at
// each other, and a viewport's controller gets its input system and its HUD.
// Game thread only.

class APlayerController;
class UPlayer;

void BindPlayer(UPlayer* Player, APlayerController* Controller);
