#pragma once
// The HUD as the game engine reaches it (its FHudServices): every tick it
// binds the HUD actor to the viewing player controller and the viewport's
// canvas, sets the HUD view from the player's camera and runs the HUD's
// elements, building their items in the HUD actor's level on the first
// tick; while a frame is drawn it draws the items' actors through the view
// (first list, then second) and their texts on the canvas.
//
// The HUD's display toggles and mode hiding have nothing to switch in this
// HUD: they answer neutrally and say so in the log. A dedicated server has
// no client and never reaches the HUD.

// Installs the HUD's services in GEngineServices (once; again is nothing).
void InstallHudServices();
// Restores the services installed before.
void UninstallHudServices();
