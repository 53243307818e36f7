#pragma once
// The two display actors every versus game spawns for its players: the
// tooltips manager (the hints the local player may see) and the screen tint
// manager (the colour of the local player's screen as the match goes). What
// they show belongs to the HUD and the menus; until those exist the classes
// stand here so the game can spawn them, the replication info can name them
// and their natives answer as doing nothing.

#include "engine/actor/Actor.h"
#include "object/objects/NativeTables.h"

class AToolTips : public AActor
{
    MG_DECLARE_CLASS(AToolTips, AActor, u"ToolTips")

public:
    AToolTips() = default;
};

class ACowManager : public AActor
{
    MG_DECLARE_CLASS(ACowManager, AActor, u"CowManager")

public:
    ACowManager() = default;
};

// On the authority: spawns one of each at the origin (no owner, no name) and
// stores them in the game's replication info (ToolTipsManager,
// ColorOfWarManager); a slot that already holds one keeps it, and one the
// level already has (a saved game brings them back) is taken, not spawned again.
void SpawnMatchDisplayActors(AActor* Game);

const FNativeFunctionRow* GetMatchDisplayNativeRows(int32_t& Count);
