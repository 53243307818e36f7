#pragma once
// The bodies of the pawn's script natives that the pawn work has built:
// the action requests, the in-the-air state and the animation notifies of
// the weapon and the stop-animation switch.

#include "core/Names.h"
#include "object/objects/NativeTables.h"

class AActor;

#include <cstdint>

const FNativeFunctionRow* GetPawnNativeBodies(int32_t& Count);

// The animation notifies (their natives call these).
void NotifyUndrawWeapon(class APawn* Pawn);
void NotifyDrawWeapon(class APawn* Pawn);

// The owner's answer to a notify of a figure that plays without scripts: the
// pawn's notify native of that name ("NotifyDrawWeapon"); false for another
// owner or name.
bool AnswerPawnNotify(AActor* Owner, FName Function);
