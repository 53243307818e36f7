#pragma once
// Whether an actor is still among the level's live actors (listed and not
// on its way out): what the tests of spawned and destroyed effects ask.

#include "engine/level/Level.h"

inline bool InLevel(ULevel* Level, const AActor* Actor)
{
    for (AActor* A : Level->Actors[ActorList_All].Actors)
        if (A == Actor && !A->IsBeingDestroyed())
            return true;
    return false;
}
