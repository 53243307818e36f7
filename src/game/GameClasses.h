#pragma once
// What the game folder offers the registration: the C++ records of the
// classes it defines (in the Engine and MGXSpecific packages), the bodies of
// their natives, and the services it installs in place of the engine's
// placeholders.

#include "object/objects/NativeClassTable.h"
#include "object/objects/NativeTables.h"

#include <cstdint>

// The records of the game's classes of package Engine.
const FNativeClassRow* GetGameEngineNativeRecords(int32_t& Count);
// The records of the game's classes of package MGXSpecific.
const FNativeClassRow* GetSpecificNativeRecords(int32_t& Count);
// The camera classes of the Engine and MGXSpecific packages together (each
// package's provider takes the rows of its own table).
const FNativeClassRow* GetCameraNativeRecords(int32_t& Count);
// The records of the game's classes of package MGXInventory.
const FNativeClassRow* GetInventoryNativeRecords(int32_t& Count);
// The records of the game's classes of package MGXIngredients.
const FNativeClassRow* GetGameIngredientsNativeRecords(int32_t& Count);
// The bodies of the game's natives.
const FNativeFunctionRow* GetGameNativeBodies(int32_t& Count);

// Installs the interest point rules, the spy's half of the pawn tick and the
// game actor services; removing puts back what was installed before.
void InstallGameServices();
void RemoveGameServices();
