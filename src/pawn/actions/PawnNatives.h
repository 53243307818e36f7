#pragma once
// The bodies of the pawn's script natives that the pawn work has built:
// the action requests, the in-the-air state and the animation notifies of
// the weapon and the stop-animation switch.

#include "object/objects/NativeTables.h"

#include <cstdint>

const FNativeFunctionRow* GetPawnNativeBodies(int32_t& Count);

// The animation notifies (their natives call these).
void NotifyUndrawWeapon(class APawn* Pawn);
void NotifyDrawWeapon(class APawn* Pawn);
