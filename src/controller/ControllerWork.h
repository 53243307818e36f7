#pragma once
// The controller work's start-up: the native state table, the hooks of the
// engine's controllers, the controller services and the bodies of the
// controller natives the registration binds.

#include "object/objects/NativeTables.h"

#include <cstdint>

// Idempotent; the registration calls it at start-up, the tests in their set-up.
void InstallControllerWork();
// Back to the engine's plain controllers (tests).
void RemoveControllerWork();

const FNativeFunctionRow* GetControllerNativeBodies(int32_t& Count);

class AController;
// The answer a natively run state gives to whether the pawn may use a weapon
// gadget (for controllers whose script does not answer): only the states that
// hold a weapon ready allow it, and only while the pawn's lock is clear.
bool NativeStateAllowsWeaponGadget(const AController* Controller);
