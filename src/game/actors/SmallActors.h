#pragma once
// The natives of the engine's small game actors whose halves live in the
// game: the player start's switch by named event.

#include "object/objects/NativeTables.h"

#include <cstdint>

// A player start's begin play: on the authority it listens to its
// ActivateEvents (id 0) and DeactivateEvents (id 1).
void BeginPlayerStart(UObject* Start);
// A player start's onSMS: id 0 makes it active, id 1 inactive; others change nothing.
void SwitchPlayerStart(UObject* Start, int32_t Id);

const FNativeFunctionRow* GetSmallActorNativeRows(int32_t& Count);
