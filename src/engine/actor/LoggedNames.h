#pragma once
// How the game's event lines in the log name an object: its class and its
// name ("PawnSpy(DynamicObject#412)"), the object slot added for spawned
// actors, which all share one name, as the level listings print them.

#include "core/String.h"

class UObject;

// "None" for no object.
FString LoggedObjectName(const UObject* Object);
// The name alone as the listings print it ("heal_hall", "DynamicObject#412"),
// which names the object again in the console's commands; "None" for no object.
FString ListedObjectName(const UObject* Object);
