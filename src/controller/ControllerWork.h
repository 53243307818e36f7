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
