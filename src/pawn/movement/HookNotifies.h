#pragma once
// The notifies of the hook animations: the hook is spawned in the left hand
// with its rope, put on the ledge, and let go of; the hands catch and let go
// of the rope on the way down.

class APawn;

void NotifyHookSpawnHook(APawn* Pawn);
void NotifyHookPutHook(APawn* Pawn);
void NotifyHookReleaseHook(APawn* Pawn);
void NotifyHookLeftCatch(APawn* Pawn);
void NotifyHookRightCatch(APawn* Pawn);
void NotifyHookLeftRelease(APawn* Pawn);
void NotifyHookRightRelease(APawn* Pawn);
