#pragma once
// A controller's inventory: the manager it carries everything in, made anew
// each time the game gives the controller a body.

#include <cstdint>

class AActor;
class AController;
struct FNativeFunctionRow;

namespace InventorySpawn
{
// Destroys the controller's old inventory manager, spawns a new one at the
// controller (owned by it, instigated by its instigator), keeps it as the
// controller's manager and hands the manager's torch to the pawn. Returns the
// new manager (null when none could be spawned). A controller without the
// script member finds its manager by ownership.
AActor* SpawnInventory(AController* Controller);

const FNativeFunctionRow* GetNativeRows(int32_t& Count);
} // namespace InventorySpawn
