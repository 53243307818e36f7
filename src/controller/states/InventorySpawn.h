#pragma once
// A controller's inventory: the manager it carries everything in, made anew
// each time the game gives the controller a body, the requests the
// controller passes to it and the mercenary's mine drop.

#include <cstdint>

class AActor;
class AController;
struct FNativeFunctionRow;
struct FStateBodyRow;

namespace InventorySpawn
{
// Destroys the controller's old inventory manager, spawns a new one at the
// controller (owned by it, instigated by its instigator), keeps it as the
// controller's manager and hands the manager's torch to the pawn. Returns the
// new manager (null when none could be spawned). A controller without the
// script member finds its manager by ownership.
AActor* SpawnInventory(AController* Controller);

// A request of the controller's interaction code: a spy passes it to its
// inventory manager (or, code 3 standing with free hands, takes action 23);
// a mercenary drops a mine (1), ends the drop (2) or asks the manager (3);
// code 6 is action 250 for both. Always true.
bool HandleInteractionRequest(AController* Controller, uint8_t Code);

const FNativeFunctionRow* GetNativeRows(int32_t& Count);
const FStateBodyRow* GetStateRows(int32_t& Count);
} // namespace InventorySpawn
