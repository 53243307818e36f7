#pragma once
// The two display actors every versus game spawns for its players: the
// tooltips manager (the hints the local player may see) and the screen tint
// manager (the colour of the local player's screen as the match goes). What
// they show is drawn by the HUD and the menus.

#include "game/versus/CowManager.h"
#include "game/versus/ToolTips.h"
#include "object/objects/NativeTables.h"

// On the authority: spawns one of each at the origin (no owner, no name) and
// stores them in the game's replication info (ToolTipsManager,
// ColorOfWarManager); a slot that already holds one keeps it, and one the
// level already has (a saved game brings them back) is taken, not spawned again.
void SpawnMatchDisplayActors(AActor* Game);

const FNativeFunctionRow* GetMatchDisplayNativeRows(int32_t& Count);
