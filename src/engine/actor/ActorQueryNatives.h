#pragma once
// The actor's query natives (PlayerCanSeeMe, GetMapName, GetURLMap,
// SuggestFallVelocity) and the steps behind them.

#include "core/Array.h"
#include "core/String.h"
#include "object/objects/NativeTables.h"

#include <cstdint>

class AActor;

const FNativeFunctionRow* GetActorQueryNativeRows(int32_t& Count);

// Standalone and on a client: the actor was drawn within the last second.
// On a server: a player controller of the level has it in view (close
// enough for its size, within 60 degrees of its view axis, in its line of
// sight) or views through it.
bool PlayerCanSeeActor(AActor* Actor);
// The map files of the package search paths whose pattern is "*.<MapExt>"
// that begin with Prefix: file names without folder, each once (any case),
// by name.
TArray<FString> ListMapFiles(const FString& Prefix);
// The map Direction steps from Current in that list (wrapping at both ends),
// its first map when Current is not in it, empty when it is empty.
FString NextMapName(const FString& Prefix, const FString& Current, int32_t Direction);
